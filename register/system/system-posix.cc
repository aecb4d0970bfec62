/*
 * Registers the host on POSIX systems as a manifest file, whose path follows from browser and
 * scope, so that writing, finding and removing a registration all work on the same file. Removal
 * first keeps the entry under a second name and adds an undoLog entry that can rename it back.
 * Folders that an install recorded as its own are handed out through created, and removeCreated
 * takes them away in a later step. Throughout, errno tells an entry that is not there from a real
 * failure, so it is read right after the call that sets it.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ranges>
#include <vector>

#include "base/platform.h"
#include "base/scratch_name.h"
#include "channel/native_host.h"
#include "register/system/created.h"
#include "register/system/files.h"
#include "register/system/system.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

// ENOTDIR means that a part of the path above is a file, so nothing can stand below it: that
// counts as not there, too.
bool absent(int code) { return code == ENOENT || code == ENOTDIR; }

// Only the user's scope needs the configuration folder; for the system's, base stays empty when it
// goes to hostsFolder.
result<fs::path> locateFolder(const target& t) {
  fs::path base;
  if (t.Where == scope::user) {
    auto configuration = platform::configurationDirectory();
    if (!configuration)
      return addContext(configuration.error(), "cannot find your configuration folder");
    base = *configuration;
  }
  return hostsFolder(thisFamily, t.Where, t.Owner, base);
}

result<fs::path> locateFile(const target& t) {
  auto folder = locateFolder(t);
  if (!folder) return folder.error();
  return *folder / manifestFileName();
}

}  // namespace

fs::path machineCopiesFolder() {
  const fs::path base =
      thisFamily == osFamily::macos ? "/Library/Application Support" : "/var/lib";
  return base / std::string(hostName);
}

// Compares the text of the paths only: /a/x/../b and /a/b match, but a link and the folder it
// points to do not.
bool samePath(const fs::path& a, const fs::path& b) {
  return a.lexically_normal() == b.lexically_normal();
}

// Making or removing an entry takes both rights, to write to the folder and to search it. A
// missing folder gives false.
bool writableFolder(const fs::path& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

// A file that is not there belongs to nobody else, so it counts as this user's. lstat judges a
// link itself, not what it points to.
bool ownedByThisUser(const fs::path& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) != 0 || st.st_uid == ::geteuid();
}

// Uid 1000 with the account name ann gives "ann (uid 1000)"; without an account entry, or with one
// that does not fit into names, it is "uid 1000".
std::string describeOwnerOf(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return "somebody";
  if (st.st_uid == 0) return "root";
  struct passwd entry {};
  struct passwd* found = nullptr;
  char names[4096];
  if (::getpwuid_r(st.st_uid, &entry, names, sizeof(names), &found) == 0 && found != nullptr)
    return std::string(found->pw_name) + " (uid " + std::to_string(st.st_uid) + ")";
  return "uid " + std::to_string(st.st_uid);
}

// True when the file was removed, false when there was none, an error otherwise. Of a link, the
// link goes and its target stays.
result<bool> removeFile(const fs::path& file) {
  if (::unlink(file.c_str()) == 0) return true;
  if (absent(errno)) return false;
  return platform::lastSystemFailure(failure::unwritable, "cannot remove " + showPath(file));
}

// Gives the second name, or nullopt when nothing stands at file. Afterwards file may still be in
// place (linked) or gone (renamed), and callers must cope with both.
result<std::optional<fs::path>> keepAside(const fs::path& file) {
  struct stat st;
  if (::lstat(file.c_str(), &st) != 0) {
    if (absent(errno)) return std::optional<fs::path>();
    return platform::lastSystemFailure(failure::unwritable, "cannot write " + showPath(file));
  }
  if (S_ISDIR(st.st_mode))
    return fail(failure::unwritable, "cannot write " + showPath(file) + ": a folder stands there");
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The name lies in the same folder, since neither linkat nor rename can cross file systems.
    const fs::path kept =
        file.parent_path() /
        composeScratchName(file.filename().string(), platform::currentRunID(), attempt, "kept");
    // A second name for the entry itself: without AT_SYMLINK_FOLLOW a link is not followed.
    if (::linkat(AT_FDCWD, file.c_str(), AT_FDCWD, kept.c_str(), 0) == 0) return kept;
    if (errno == EEXIST) continue;
    // A file system without second names, or one refused for another's file: the entry moves
    // aside until the new file takes its place.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS)
      return platform::lastSystemFailure(failure::unwritable, "cannot write " + showPath(file));
    if (::rename(file.c_str(), kept.c_str()) != 0)
      return platform::lastSystemFailure(failure::unwritable, "cannot write " + showPath(file));
    return kept;
  }
  return fail(failure::unwritable, "cannot write " + showPath(file) + ": no free name beside it");
}

// Unlike keepAside, this frees the name in every case where it succeeds, and it takes folders as
// well.
result<std::optional<fs::path>> moveAside(const fs::path& file) {
  struct stat st;
  if (::lstat(file.c_str(), &st) != 0) {
    if (absent(errno)) return std::optional<fs::path>();
    return platform::lastSystemFailure(failure::unwritable, "cannot write " + showPath(file));
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path kept =
        file.parent_path() /
        composeScratchName(file.filename().string(), platform::currentRunID(), attempt, "kept");
    // rename would replace a file of that name without a word, so a name that is in use is passed
    // over.
    if (::lstat(kept.c_str(), &st) == 0) continue;
    if (::rename(file.c_str(), kept.c_str()) != 0)
      return platform::lastSystemFailure(failure::unwritable, "cannot write " + showPath(file));
    return kept;
  }
  return fail(failure::unwritable, "cannot write " + showPath(file) + ": no free name beside it");
}

// Without a kept entry nothing stood at file before, so going back means removing what stands
// there now. A file already gone counts as done.
result<void> restoreEntry(const std::optional<fs::path>& kept, const fs::path& file) {
  if (!kept) {
    if (::unlink(file.c_str()) != 0 && !absent(errno))
      return platform::lastSystemFailure(failure::unwritable);
    return {};
  }
  // rename replaces what stands at file in one step, so the name is never missing in between.
  if (::rename(kept->c_str(), file.c_str()) != 0)
    return platform::lastSystemFailure(failure::unwritable);
  // When file is still the kept entry itself, rename changes nothing and leaves both names.
  if (::unlink(kept->c_str()) != 0 && !absent(errno))
    return platform::lastSystemFailure(failure::unwritable);
  return {};
}

// Holds a folder whenever it succeeds; the optional is for systems where a registration lives in
// no folder.
result<std::optional<fs::path>> findRegistrationFolder(const target& t) {
  auto folder = locateFolder(t);
  if (!folder) return folder.error();
  return std::optional<fs::path>(std::move(*folder));
}

result<std::string> describeLocation(const target& t) {
  auto file = locateFile(t);
  if (!file) return file.error();
  return showPath(*file);
}

// The manifest's own path is not used here, as the registration is the manifest text itself. The
// folders come first, because the file is written into the last of them; both steps get log, so a
// caller can roll back after a failure in the second.
result<void> writeRegistration(const target& t, const fs::path&, std::string_view manifestText,
                               undoLog& log) {
  auto folder = locateFolder(t);
  if (!folder) return folder.error();
  auto created = createFolders(*folder, log);
  if (!created) return created.error();
  return replaceFile(*folder / manifestFileName(), manifestText, log);
}

// True when a registration was removed, false when there was none. created only gains names; the
// folders behind them are left alone here.
result<bool> removeRegistration(const target& t, std::vector<std::string>& created,
                                undoLog& log) {
  auto folder = locateFolder(t);
  if (!folder) return folder.error();
  const fs::path file = *folder / manifestFileName();
  // Kept under a second name until the run ends, so that an undo puts back the entry itself;
  // a run killed in between leaves it for the next, which puts it back (register/leftovers.h).
  // Where it cannot be kept (a folder that cannot be written), removing it fails as well, and
  // says why in its own words.
  auto kept = keepAside(file);
  if (!kept) return removeFile(file);
  if (!*kept) return false;
  // Only an error enters this branch. Where keepAside had to rename, file is already gone and
  // removeFile answers false, which still counts as success.
  if (auto removed = removeFile(file); !removed) {
    (void)restoreEntry(*kept, file);
    return removed;
  }
  // The first function puts the entry back, the second drops the kept name once it is no longer
  // needed. Both hold copies of the paths, since they run after this function has returned.
  log.add({"put back " + showPath(file),
           [file, former = *kept] { return restoreEntry(former, file); },
           [former = **kept] { (void)removeFile(former); }});
  // The record stays until its folders go: a run killed before leaves it for the next.
  for (const fs::path& holder : findCreatedRecords(*folder)) created.push_back(showPath(holder));
  return true;
}

// Looks for records only where the manifest is gone, because beside a manifest they belong to a
// registration still in use. symlink_status does not follow links, so a link that points nowhere
// counts as a manifest.
void findUnfinished(const target& t, std::vector<std::string>& created) {
  auto folder = locateFolder(t);
  std::error_code code;
  if (!folder || fs::exists(fs::symlink_status(*folder / manifestFileName(), code))) return;
  for (const fs::path& holder : findCreatedRecords(*folder)) created.push_back(showPath(holder));
}

// The names come as UTF-8 text, the form findUnfinished and removeRegistration put them in, and
// turn back into paths here.
void removeCreated(std::vector<std::string> created) {
  std::vector<fs::path> holders;
  for (const std::string& name : created) holders.push_back(platform::pathFromUtf8(name));
  removeCreatedFolders(holders);
}

// lstat lets a link that points nowhere count as a registration, so that it can still be found and
// removed. The place shown and the manifest are the same file here.
result<std::optional<registered>> findRegistration(const target& t) {
  auto file = locateFile(t);
  if (!file) return file.error();
  struct stat st;
  if (::lstat(file->c_str(), &st) != 0) {
    if (absent(errno)) return std::optional<registered>();
    return platform::lastSystemFailure(failure::unreadable, "cannot look at " + showPath(*file));
  }
  return std::optional<registered>(registered{showPath(*file), *file, true});
}

}  // namespace brenvale::registration
