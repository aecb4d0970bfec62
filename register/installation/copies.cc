#include "register/installation/copies.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "base/bounded_read.h"
#include "base/platform.h"
#include "register/system/created.h"
#include "register/system/files.h"
#include "register/system/steps.h"
#include "register/system/system.h"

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
  return writeWhole(program, bytes, platform::readers::everyoneMayRun);
}

// OwnCopies or MachineCopies, where copy is in one of them; else null.
const fs::path* findApartFolder(const installation& here, const hostPlace& copy) {
  const fs::path above = copy.Program.parent_path().parent_path();
  for (const fs::path* folder : {&here.OwnCopies, &here.MachineCopies})
    if (!folder->empty() && samePath(above, *folder)) return folder;
  return nullptr;
}

}  // namespace

result<bool> writeCopy(const installation& here, const hostPlace& copy, undoLog& log) {
  const fs::path folder = copy.Program.parent_path();
  const fs::path* apart = findApartFolder(here, copy);
  // This user's own folder for copies or the machine's, and those above it (~/.local/share on
  // a new account), are made with a record, so that the last copy to go takes them along.
  std::vector<fs::path> made;
  if (apart != nullptr) {
    auto created = createFolders(*apart, log);
    if (!created) return created.error();
    made = std::move(*created);
  }
  std::error_code code;
  if (fs::create_directory(folder, code)) made.push_back(folder);
  // The machine's copies are run by every user, whatever the umask of the one who made them.
  if (apart == &here.MachineCopies)
    for (const fs::path& f : made) fs::permissions(f, fs::perms(0755), code);
  if (std::ranges::find(made, folder) != made.end()) {
    log.add({"remove the folder " + showPath(folder), [folder]() -> result<void> {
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
    if (*old == *bytes) return false;
    previous = std::move(*old);
  }
  auto written = writeProgram(copy.Program, *bytes);
  // A program that a browser runs cannot be replaced on Windows, but it can move aside, go on
  // running from there and go with a later run (register/leftovers.h).
  if (!written && previous) {
    auto kept = moveAside(copy.Program);
    if (!kept || !*kept) return written.error();
    if (auto again = writeProgram(copy.Program, *bytes); !again) {
      (void)restoreEntry(*kept, copy.Program);
      return again.error();
    }
    log.add({"put back the former " + showPath(copy.Program),
             [program = copy.Program, former = *kept] { return restoreEntry(former, program); },
             [former = **kept] { (void)removeFile(former); }});
    return true;
  }
  if (!written) return written.error();
  if (previous) {
    log.add({"put back the former " + showPath(copy.Program),
             [program = copy.Program, old = std::move(*previous)] {
               return writeProgram(program, old);
             }});
  } else {
    log.add({"remove " + showPath(copy.Program), [program = copy.Program]() -> result<void> {
               auto removed = removeFile(program);
               if (!removed) return removed.error();
               return {};
             }});
  }
  return true;
}

bool sameAsHost(const installation& here, const hostPlace& copy) {
  auto host = readProgram(here.Main.Program);
  auto copied = readProgram(copy.Program);
  return host && copied && *host == *copied;
}

void removeOwnCopiesFolder(const installation& here) {
  const fs::path record = platform::pathFromUtf8(createdRecordName());
  for (const fs::path& folder : {here.OwnCopies, here.MachineCopies}) {
    if (folder.empty()) continue;
    // Copies are left in it: it stays, with its record.
    std::error_code code;
    bool left = false;
    for (fs::directory_iterator entry(folder, code), last; !code && entry != last;
         entry.increment(code))
      left = left || entry->path().filename() != record;
    if (!left) removeCreatedFolders(findCreatedRecords(folder));
  }
}

result<void> removeCopy(const installation& here, const hostPlace& copy) {
  for (const fs::path& file : {copy.Manifest, copy.Program}) {
    auto removed = removeFile(file);
    if (!removed) return removed.error();
    if (*removed) noteStep("removed " + showPath(file));
  }
  const fs::path folder = copy.Program.parent_path();
  std::error_code code;
  fs::remove(folder, code);  // fails, and stays, when others' files are in it
  if (findApartFolder(here, copy) != nullptr) removeOwnCopiesFolder(here);
  return {};
}

}  // namespace brenvale::registration
