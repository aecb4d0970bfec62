#include <iostream>
#include <string>
#include <vector>

#include "register/commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return brenvale::registration::registerMain(args, std::cout, std::cerr);
}
