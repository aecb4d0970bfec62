/*
 * Makes, compares and removes copies of the host program, each in a folder of its own. writeCopy
 * takes the bytes of the installation's main program to the copy and, after each change that
 * succeeds, adds to the caller's log a step that reverses it; on failure it returns the error and
 * leaves the undoing to the caller. It writes no manifest, yet removeCopy deletes the one beside
 * the copy too.
 */
#include "register/copies.h"

#include <cstdint>
#include <string>
#include <system_error>

#include "base/bounded_read.h"
#include "base/platform.h"
#include "register/system.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

// Far above the host's size; a bigger file is not the host.
constexpr std::int64_t maxProgramSize = std::int64_t{256} << 20;

result<std::string> readProgram(const fs::path& program) {
  auto bytes = readFileLimit(program, maxProgramSize);
  if (!bytes) return addContext(bytes.error(), "cannot read " + showPath(program));
  return bytes;
}

result<void> writeProgram(const fs::path& program, std::string_view bytes) {
  auto written = platform::writeFileAtomically(program, bytes, platform::readers::everyoneMayRun);
  if (!written) return addContext(written.error(), "cannot write " + showPath(program));
  return {};
}

}  // namespace

result<void> writeCopy(const installation& here, const hostPlace& copy, undoLog& log) {
  const fs::path folder = copy.Program.parent_path();
  std::error_code code;
  // True only when the folder was made just now. One that stood there already gives false without
  // an error, and gets no undo step.
  if (fs::create_directory(folder, code)) {
    // This step removes only an empty folder, so it has an effect only if the program's step,
    // logged later, is undone before it.
    log.Steps.push_back({"remove the folder " + showPath(folder), [folder]() -> result<void> {
                           std::error_code ignored;
                           fs::remove(folder, ignored);  // only when empty: others' files stay
                           return {};
                         }});
  } else if (code) {
    return fail(failure::unwritable,
                "cannot create the folder " + showPath(folder) + ": " + code.message());
  }
  auto bytes = readProgram(here.Main.Program);
  if (!bytes) return bytes.error();
  std::optional<std::string> previous;
  if (fs::exists(copy.Program, code)) {
    auto old = readProgram(copy.Program);
    if (!old) return old.error();
    if (*old == *bytes) return {};
    // The former program is held in memory, up to 256 MiB, and moves into the undo step, which
    // lives as long as the log keeps it.
    previous = std::move(*old);
  }
  if (auto written = writeProgram(copy.Program, *bytes); !written) return written;
  if (previous) {
    log.Steps.push_back({"put back the former " + showPath(copy.Program),
                         [program = copy.Program, old = std::move(*previous)] {
                           return writeProgram(program, old);
                         }});
  } else {
    log.Steps.push_back(
        {"remove " + showPath(copy.Program), [program = copy.Program]() -> result<void> {
           auto removed = removeFile(program);
           if (!removed) return removed.error();
           return {};
         }});
  }
  return {};
}

bool sameAsHost(const installation& here, const hostPlace& copy) {
  auto host = readProgram(here.Main.Program);
  auto copied = readProgram(copy.Program);
  // A program that cannot be read counts as different: a missing copy gives false, not an error.
  return host && copied && *host == *copied;
}

result<void> removeCopy(const hostPlace& copy) {
  // The first failure ends the removal, so the folder is tried only after both files were dealt
  // with.
  for (const fs::path& file : {copy.Manifest, copy.Program})
    if (auto removed = removeFile(file); !removed) return removed.error();
  std::error_code code;
  fs::remove(copy.Program.parent_path(), code);  // fails, and stays, when others' files are in it
  return {};
}

}  // namespace brenvale::registration
