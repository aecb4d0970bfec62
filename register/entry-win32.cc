#include <windows.h>

#include <iostream>
#include <string>
#include <vector>

#include "base/platform.h"
#include "base/wide_text.h"
#include "register/commands.h"

// wmain: the arguments arrive as UTF-16, whatever the console's code page.
int wmain(int argc, wchar_t** argv) {
  // The messages are UTF-8; a console shows them right only when told so.
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(brenvale::utf8FromWide(argv[i]));
  return brenvale::registration::registerMain(args, std::cout, std::cerr);
}
