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
  if (!written) return addContext(written.error(), "cannot write " + showPath(file));
  return {};
}

}  // namespace

result<std::optional<std::string>> readSmallFile(const fs::path& file) {
  auto content = readFileLimit(file, maxFileSize);
  if (content) return std::optional<std::string>(std::move(*content));
  const error& failed = content.error();
  if (failed.Kind == failure::notFound) return std::optional<std::string>();
  return addContext(
      failed.Kind == failure::tooLarge ? fail(failed.Kind, "larger than 1 MiB") : failed,
      "cannot read " + showPath(file));
}

result<void> replaceFile(const fs::path& file, std::string_view bytes, undoLog& log) {
  // What stood there is kept as it was, never read: it may be a link to another's file, a named
  // pipe that nobody writes, or anything else that only the undo may put back.
  auto kept = keepAside(file);
  if (!kept) return kept.error();
  undoStep step{(*kept ? "put back the former " : "remove ") + showPath(file),
                [file, former = *kept] { return restoreEntry(former, file); }};
  if (auto written = writeFile(file, bytes); !written) {
    // What was kept aside goes back at once; if it cannot, the undo tries again and says so.
    if (*kept && !restoreEntry(*kept, file)) log.Steps.push_back(std::move(step));
    return written;
  }
  if (*kept) step.Keep = [former = **kept] { (void)removeFile(former); };
  log.Steps.push_back(std::move(step));
  return {};
}

}  // namespace brenvale::registration
