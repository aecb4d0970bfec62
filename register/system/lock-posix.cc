#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/platform.h"
#include "channel/native_host.h"
#include "register/system/lock.h"
#include "register/system/system.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

std::string lockName() { return "." + std::string(hostName) + ".lock"; }

std::string describeKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "no regular file";
}

// Where a lock file is, and what to tell someone who finds another's there.
struct lockPlace {
  fs::path Folder;
  bool Machine = false;  // only root's own folder and file will do
  bool Shared = false;   // a folder that several users may write into
  // A lock that runs of this user take where they can make it: where this user cannot make
  // files, no run of this user's can take it either.
  bool WhereWritable = false;
};

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What to do about a lock file of another's, for the end of the refusal.
std::string adviseOnOwner(const lockPlace& place, uid_t owner) {
  if (place.Machine) return "only root's own will do: remove it as root, then try again";
  if (place.Shared)
    return "a run of theirs may be under way there: try again once it has ended (if none is, "
           "they or root can remove it)";
  if (::geteuid() == 0)
    return "root's runs keep to root's own home folder: run as root with su - or sudo -H";
  if (owner == 0) return "a run as root with your home folder left it: remove it, then try again";
  return "remove it, then try again";
}

error refuse(const fs::path& file, const std::string& what) {
  return fail(failure::unwritable, "cannot use the lock file " + showPath(file) + ": " + what);
}

// Checks an open lock file: a regular file of this user's that nobody else may write.
result<void> checkLockFile(const lockPlace& place, const fs::path& file, const struct stat& st) {
  const uid_t me = ::geteuid();
  if (!S_ISREG(st.st_mode))
    return refuse(file, "it is " + describeKind(st.st_mode) + " of " + describeOwnerOf(file) +
                            "'s, not a lock file; a run never opens what another may have put "
                            "there: remove it, then try again");
  if (st.st_uid != me || (place.Machine && me != 0))
    return refuse(file, "it belongs to " + describeOwnerOf(file) + ", not to " +
                            (me == 0 ? std::string("root") : std::string("you")) +
                            ", and a run never waits on another's lock; " +
                            adviseOnOwner(place, st.st_uid));
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return refuse(file, "others may write it; remove it, then try again");
  return {};
}

// Opens the machine's folder for its lock, making it where it is missing: a folder of root's
// own that nobody else may write.
result<int> openMachineFolder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
    return platform::lastSystemFailure(
        failure::unwritable, "cannot make the folder for the machine's lock " + showPath(folder) +
                                 (errno == EACCES ? " (machine-wide changes need root)" : ""));
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) {
    struct stat st {};
    if ((errno == ELOOP || errno == ENOTDIR) && ::lstat(folder.c_str(), &st) == 0)
      return fail(failure::unwritable,
                  "cannot use the folder for the machine's lock " + showPath(folder) + ": it is " +
                      describeKind(st.st_mode) + " of " + describeOwnerOf(folder) +
                      "'s; only root's own folder will do: remove it as root, then try again");
    return platform::lastSystemFailure(failure::unwritable,
                                       "cannot open the folder for the machine's lock " +
                                           showPath(folder));
  }
  struct stat st {};
  if (::fstat(dir, &st) != 0 || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    const std::string what =
        st.st_uid != 0 ? "it belongs to " + describeOwnerOf(folder) : "others may write it";
    ::close(dir);
    return fail(failure::unwritable, "cannot use the folder for the machine's lock " +
                                         showPath(folder) + ": " + what +
                                         "; only root's own folder will do: remove it as root, "
                                         "then try again");
  }
  return dir;
}

result<int> openFolder(const lockPlace& place) {
  if (place.Machine) return openMachineFolder(place.Folder);
  const int dir = ::open(place.Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0)
    return platform::lastSystemFailure(failure::unwritable,
                                       "cannot open the folder " + showPath(place.Folder) +
                                           " for its lock");
  return dir;
}

// The lock file in place's folder, held. The file goes when the last run that holds it lets
// it go, so that nothing is left of it; a run that waits may then hold the lock of a file that
// is gone, or one that has taken its place: it holds the lock only when the name still leads
// to its file once it is locked.
result<runLock> lockIn(const lockPlace& place, lockUse use, clock::time_point until) {
  auto opened = openFolder(place);
  if (!opened) return opened.error();
  const int dir = *opened;
  const std::string name = lockName();
  const fs::path file = place.Folder / name;
  const int how = use == lockUse::change ? LOCK_EX : LOCK_SH;
  for (;;) {
    // Never a link, never a wait on opening (a named pipe), never a file of another's.
    const int fd = ::openat(dir, name.c_str(),
                            O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                            0600);
    struct stat st {};
    if (fd < 0) {
      const int code = errno;
      // Something stands at the name that this run may not open (a link, another user's file):
      // it is refused, never passed over. Only where nothing stands and this user may make no
      // file is there no lock to take.
      if ((code == ELOOP || code == EACCES || code == EPERM) &&
          ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        ::close(dir);
        if (auto fit = checkLockFile(place, file, st); !fit) return fit.error();
        return platform::systemFailure(failure::unwritable,
                                       "cannot open the lock file " + showPath(file),
                                       static_cast<unsigned long>(code));
      }
      ::close(dir);
      if (place.WhereWritable && (code == EACCES || code == EPERM || code == EROFS))
        return runLock();
      return platform::systemFailure(failure::unwritable,
                                     "cannot open the lock file " + showPath(file),
                                     static_cast<unsigned long>(code));
    }
    if (::fstat(fd, &st) != 0) st.st_mode = 0;
    if (auto fit = checkLockFile(place, file, st); !fit) {
      ::close(fd);
      ::close(dir);
      return fit.error();
    }
    while (::flock(fd, how | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      if (code != EWOULDBLOCK || clock::now() >= until) {
        ::close(fd);
        ::close(dir);
        if (code != EWOULDBLOCK)
          return platform::systemFailure(failure::unwritable, "cannot lock " + showPath(file),
                                         static_cast<unsigned long>(code));
        return fail(failure::busy, "another run holds " + showPath(file));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    struct stat named {};
    if (::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(st, named))
      return runLock([dir, fd, name, st] {
        // Only the last to hold it takes it away: one that only looks may share it.
        struct stat now {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(st, now))
          ::unlinkat(dir, name.c_str(), 0);
        ::close(fd);
        ::close(dir);
      });
    ::close(fd);
  }
}

// The folder a lock file goes into for folder, which may not be there yet: the nearest that is.
fs::path findExisting(fs::path folder) {
  std::error_code code;
  while (!folder.empty() && !fs::is_directory(folder, code) && folder != folder.parent_path())
    folder = folder.parent_path();
  return folder;
}

// This user's places: the home folder (without one, the configuration folder), and the folder
// above the configuration folder where that is elsewhere, so that runs with another home but
// the same registrations meet.
result<std::vector<lockPlace>> locateUserLocks() {
  std::vector<lockPlace> places;
  auto configuration = platform::configurationDirectory();
  auto home = platform::homeDirectory();
  if (home) {
    places.push_back({*home});
  } else if (configuration) {
    places.push_back({*configuration});
  } else {
    return addContext(configuration.error(), "cannot find your configuration folder");
  }
  if (configuration) {
    const fs::path above = findExisting(configuration->parent_path());
    if (!above.empty() && std::ranges::none_of(places, [&](const lockPlace& p) {
          return samePath(p.Folder, above);
        }))
      places.push_back({above, false, false, true});
  }
  std::ranges::sort(places, {}, &lockPlace::Folder);
  return places;
}

}  // namespace

result<runLock> takeLock(scope where, lockUse use, clock::time_point until) {
  if (where == scope::system) {
    std::error_code code;
    const fs::path run = fs::is_directory("/run", code) ? "/run" : "/var/run";
    return lockIn({run / std::string(hostName), true}, use, until);
  }
  auto places = locateUserLocks();
  if (!places) return places.error();
  auto held = std::make_shared<std::vector<runLock>>();
  for (const lockPlace& place : *places) {
    auto lock = lockIn(place, use, until);
    if (!lock) return lock.error();
    held->push_back(std::move(*lock));
  }
  return runLock([held] { held->clear(); });
}

result<runLock> takeFolderLock(const fs::path& folder, lockUse use, clock::time_point until) {
  if (!writableFolder(folder)) return runLock();
  // One of this user's own places: held with this user's lock already.
  if (auto places = locateUserLocks(); places && std::ranges::any_of(*places, [&](const lockPlace& p) {
        return samePath(p.Folder, folder);
      }))
    return runLock();
  return lockIn({folder, false, true, true}, use, until);
}

}  // namespace brenvale::registration
