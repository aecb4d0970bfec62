#include <optional>
#include <string>
#include <string_view>

#include "base/platform.h"
#include "base/wide_text.h"
#include "host/host_main.h"

namespace {

struct commandLine {
  int argc;
  wchar_t** argv;
};

// The browser passes the origin first; what follows (such as --parent-window=N) is not used.
std::optional<std::string> firstArgument(void* context) {
  const auto* line = static_cast<const commandLine*>(context);
  if (line->argc < 2 || line->argv[1] == nullptr) return std::nullopt;
  return brenvale::utf8FromWide(line->argv[1]);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  commandLine line{argc, argv};
  return brenvale::hostMain(firstArgument, &line);
}
