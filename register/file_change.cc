#include <string>

#include "base/platform.h"
#include "register/system.h"

namespace brenvale::registration {

result<void> replaceFile(const std::filesystem::path& file, std::string_view bytes, undoLog& log) {
  auto previous = readSmallFile(file);
  if (!previous) return previous.error();
  if (auto put = putFile(file, bytes); !put) return put;
  const std::string shown = platform::pathToUtf8(file);
  if (*previous) {
    log.steps.push_back({"put back the former " + shown,
                         [file, old = std::move(**previous)] { return putFile(file, old); }});
  } else {
    log.steps.push_back({"remove " + shown, [file]() -> result<void> {
                           auto removed = removeFile(file);
                           if (!removed) return removed.error();
                           return {};
                         }});
  }
  return {};
}

}  // namespace brenvale::registration
