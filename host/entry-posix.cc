#include <optional>
#include <string>

#include "host/host_main.h"

namespace {

struct commandLine {
  int argc;
  char** argv;
};

std::optional<std::string> firstArgument(void* context) {
  const auto* line = static_cast<const commandLine*>(context);
  if (line->argc < 2 || line->argv[1] == nullptr) return std::nullopt;
  return std::string(line->argv[1]);
}

}  // namespace

int main(int argc, char** argv) {
  commandLine line{argc, argv};
  return brenvale::hostMain(firstArgument, &line);
}
