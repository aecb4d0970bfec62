#include "register/system/files.h"

#include <algorithm>
#include <cstdint>
#include <ranges>
#include <string>
#include <system_error>

#include "base/bounded_read.h"
#include "base/platform.h"
#include "base/scratch_name.h"
#include "register/system/created.h"
#include "register/system/steps.h"
#include "register/system/system.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

// Far above any manifest; a file beyond it is not one.
constexpr std::int64_t maxFileSize = 1 << 20;

result<void> writeFile(const fs::path& file, std::string_view bytes) {
  return writeWhole(file, bytes, platform::readers::everyone);
}

}  // namespace

result<void> writeWhole(const fs::path& file, std::string_view bytes, platform::readers access) {
  auto temporary = platform::writeTemporaryFile(file, bytes, access);
  if (!temporary) return addContext(temporary.error(), "cannot write " + showPath(file));
  noteStep("written " + showPath(*temporary) + ", to become " + showPath(file));
  auto placed = platform::putInPlace(*temporary, file);
  if (!placed) return addContext(placed.error(), "cannot write " + showPath(file));
  return {};
}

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
  log.add(std::move(step));
  return {};
}

namespace {

// The folders from folder up that do not exist, outermost first. Fails where a file stands in
// the way.
result<std::vector<fs::path>> findMissing(const fs::path& folder) {
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
    std::error_code code;
    const fs::file_status status = fs::status(p, code);
    if (fs::exists(status)) {
      if (!fs::is_directory(status))
        return fail(failure::unwritable, "cannot create the folder " + showPath(folder) + ": " +
                                             showPath(p) + " is a file, not a folder");
      break;
    }
    // A file higher up makes this "not a directory"; going on up finds it.
    if (code && code != std::errc::no_such_file_or_directory && code != std::errc::not_a_directory)
      return fail(failure::unwritable,
                  "cannot create the folder " + showPath(folder) + ": " + code.message());
    missing.push_back(p);
    if (p == p.parent_path() || p == p.root_path()) break;
  }
  std::ranges::reverse(missing);
  return missing;
}

// Makes the folders of missing under the scratch name of the outermost, with the record in the
// innermost; renamed into place only when all of it is there.
result<bool> makeAtOnce(const std::vector<fs::path>& missing, int attempt) {
  const fs::path& outer = missing.front();
  const fs::path scratch = outer.parent_path() / platform::pathFromUtf8(composeScratchName(
                                                     platform::pathToUtf8(outer.filename()),
                                                     platform::currentRunID(), attempt, "tmp"));
  std::error_code code;
  if (!fs::create_directory(scratch, code)) {
    if (!code) return false;  // the name is taken: another attempt
    return fail(failure::unwritable,
                "cannot create the folder " + showPath(outer) + ": " + code.message());
  }
  fs::path inner = scratch;
  std::vector<std::string> names;
  for (const fs::path& p : missing) {
    if (&p != &outer) inner /= p.filename();
    names.push_back(showPath(p));
  }
  auto made = [&]() -> result<void> {
    std::error_code failed;
    fs::create_directories(inner, failed);
    if (failed)
      return fail(failure::unwritable,
                  "cannot create the folder " + showPath(missing.back()) + ": " + failed.message());
    if (auto noted = writeWhole(inner / platform::pathFromUtf8(createdRecordName()),
                                composeCreatedRecord(names), platform::readers::everyone);
        !noted)
      return noted;
    noteStep("made " + showPath(scratch) + ", to become " + showPath(outer));
    fs::rename(scratch, outer, failed);
    if (failed)
      return fail(failure::unwritable,
                  "cannot create the folder " + showPath(outer) + ": " + failed.message());
    return {};
  }();
  if (made) return true;
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  // Made by another meanwhile: not this run's; the next attempt goes on from there.
  if (fs::is_directory(outer, ignored)) return false;
  return made.error();
}

}  // namespace

result<std::vector<fs::path>> createFolders(const fs::path& folder, undoLog& log) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto missing = findMissing(folder);
    if (!missing) return missing.error();
    if (missing->empty()) return missing;
    auto made = makeAtOnce(*missing, attempt);
    if (!made) return made.error();
    if (!*made) continue;
    // A folder that others have put files into since stays, and the undo says so.
    for (const fs::path& p : *missing)
      log.add({"remove the folder " + showPath(p), [p]() -> result<void> {
                 std::error_code code;
                 fs::remove(p, code);
                 if (code && code != std::errc::no_such_file_or_directory)
                   return fail(failure::unwritable, code.message());
                 return {};
               }});
    const fs::path record = folder / platform::pathFromUtf8(createdRecordName());
    log.add({"remove " + showPath(record), [record]() -> result<void> {
               auto removed = removeFile(record);
               if (!removed) return removed.error();
               return {};
             }});
    return missing;
  }
  return fail(failure::unwritable, "cannot create the folder " + showPath(folder) +
                                       ": no free name for it beside " +
                                       showPath(folder.parent_path()));
}

namespace {

fs::path locateCreatedRecord(const fs::path& folder) {
  return folder / platform::pathFromUtf8(createdRecordName());
}

// The folders a record in holder names, when it is one that names holder.
std::optional<std::vector<fs::path>> readCreatedFolders(const fs::path& holder) {
  auto text = readSmallFile(locateCreatedRecord(holder));
  if (!text || !*text) return std::nullopt;
  std::vector<fs::path> folders;
  for (const std::string& name : readCreatedRecord(**text))
    folders.push_back(platform::pathFromUtf8(name));
  if (std::ranges::none_of(folders, [&](const fs::path& f) { return samePath(f, holder); }))
    return std::nullopt;
  return folders;
}

// True when folder holds nothing, or nothing but a record of createFolders'.
bool holdsNothingElse(const fs::path& folder) {
  const fs::path record = platform::pathFromUtf8(createdRecordName());
  std::error_code code;
  for (fs::directory_iterator entry(folder, code), last; !code && entry != last;
       entry.increment(code))
    if (entry->path().filename() != record) return false;
  return !code;
}

bool contains(const std::vector<fs::path>& folders, const fs::path& folder) {
  return std::ranges::any_of(folders, [&](const fs::path& f) { return samePath(f, folder); });
}

// One record's folders that are left, and where the record is.
struct createdChain {
  fs::path Holder;
  std::vector<fs::path> Left;  // innermost first
};

// The last folder of a chain goes with its record at once: moved under a scratch name beside
// it first, which a later run clears where this one stops (register/leftovers.h).
bool removeWithRecord(const fs::path& folder) {
  std::error_code code;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path scratch =
        folder.parent_path() /
        platform::pathFromUtf8(composeScratchName(platform::pathToUtf8(folder.filename()),
                                                  platform::currentRunID(), attempt, "tmp"));
    if (fs::exists(fs::symlink_status(scratch, code))) continue;
    fs::rename(folder, scratch, code);
    if (code) return false;
    noteStep("moved the folder " + showPath(folder) + " aside as " + showPath(scratch) +
             ", to go with its record");
    fs::remove_all(scratch, code);
    if (code) return false;
    noteStep("removed " + showPath(scratch));
    return true;
  }
  return false;
}

// Takes the innermost folder of chain away if it holds nothing else; false when it cannot go
// yet. The record, which names every folder of the chain, moves up first where the folder above
// is one of them, so that it always stands in a folder that is left.
bool takeInnermost(createdChain& chain) {
  const fs::path folder = chain.Left.front();
  std::error_code code;
  if (!fs::exists(fs::symlink_status(folder, code))) {
    chain.Left.erase(chain.Left.begin());
    return true;
  }
  if (!holdsNothingElse(folder)) return false;
  if (samePath(chain.Holder, folder)) {
    const fs::path above = folder.parent_path();
    if (!contains(chain.Left, above)) {
      if (!removeWithRecord(folder)) return false;
      chain.Left.erase(chain.Left.begin());
      return true;
    }
    const fs::path record = locateCreatedRecord(folder);
    fs::rename(record, locateCreatedRecord(above), code);
    if (code) return false;
    noteStep("moved " + showPath(record) + " up into " + showPath(above));
    chain.Holder = above;
  }
  if (!fs::remove(folder, code) || code) return false;
  noteStep("removed the folder " + showPath(folder));
  chain.Left.erase(chain.Left.begin());
  return true;
}

}  // namespace

std::vector<fs::path> findCreatedRecords(const fs::path& folder) {
  std::vector<fs::path> holders;
  for (fs::path f = folder; !f.empty(); f = f.parent_path()) {
    if (readCreatedFolders(f)) holders.push_back(f);
    if (f == f.parent_path()) break;
  }
  return holders;
}

void removeCreatedFolders(const std::vector<fs::path>& holders) {
  std::vector<createdChain> chains;
  for (const fs::path& holder : holders) {
    if (std::ranges::any_of(chains, [&](const createdChain& c) { return samePath(c.Holder, holder); }))
      continue;
    auto folders = readCreatedFolders(holder);
    if (!folders) continue;
    // A folder's name is longer than those of the folders above it.
    std::ranges::sort(*folders, [](const fs::path& a, const fs::path& b) {
      return a.native().size() > b.native().size();
    });
    chains.push_back({holder, std::move(*folders)});
  }
  // Round after round, as long as some record's innermost folder can go.
  for (bool progress = true; progress;) {
    progress = false;
    for (createdChain& chain : chains)
      while (!chain.Left.empty() && takeInnermost(chain)) progress = true;
  }
  // A folder that holds what another has put there stays, and so do those above it: the
  // record has nothing more to name.
  for (const createdChain& chain : chains)
    if (!chain.Left.empty()) {
      const fs::path record = locateCreatedRecord(chain.Holder);
      if (auto removed = removeFile(record); removed && *removed)
        noteStep("removed " + showPath(record));
    }
}

}  // namespace brenvale::registration
