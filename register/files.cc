#include "register/files.h"

#include <cstdint>
#include <string>

#include "base/bounded_read.h"
#include "base/platform.h"
#include "register/system.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

// Far above any manifest; a file beyond it is not one.
constexpr std::int64_t maxFileSize = 1 << 20;

result<void> writeFile(const fs::path& file, std::string_view bytes) {
  auto written = platform::writeFileAtomically(file, bytes, platform::readers::everyone);
  if (!written)
    return fail(written.error().Kind,
                "cannot write " + showPath(file) + ": " + written.error().Text);
  return {};
}

}  // namespace

result<std::optional<std::string>> readSmallFile(const fs::path& file) {
  auto content = readFileLimit(file, maxFileSize);
  if (content) return std::optional<std::string>(std::move(*content));
  const error& failed = content.error();
  if (failed.Kind == failure::notFound) return std::optional<std::string>();
  return fail(failed.Kind,
              "cannot read " + showPath(file) + ": " +
                  (failed.Kind == failure::tooLarge ? "larger than 1 MiB" : failed.Text));
}

result<void> replaceFile(const fs::path& file, std::string_view bytes, undoLog& log) {
  auto previous = readSmallFile(file);
  if (!previous) return previous.error();
  if (auto written = writeFile(file, bytes); !written) return written;
  if (*previous) {
    log.Steps.push_back({"put back the former " + showPath(file),
                         [file, old = std::move(**previous)] { return writeFile(file, old); }});
  } else {
    log.Steps.push_back({"remove " + showPath(file), [file]() -> result<void> {
                           auto removed = removeFile(file);
                           if (!removed) return removed.error();
                           return {};
                         }});
  }
  return {};
}

}  // namespace brenvale::registration
