#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "base/platform.h"
#include "channel/native_host.h"
#include "register/system/lock.h"
#include "register/system/system.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

result<fs::path> locateLock(scope where) {
  const std::string name = std::string(hostName) + ".lock";
  if (where == scope::user) {
    // Without a home folder, the configuration folder that the registrations go into.
    auto home = platform::homeDirectory();
    if (home) return *home / ("." + name);
    auto configuration = platform::configurationDirectory();
    if (!configuration)
      return addContext(configuration.error(), "cannot find your configuration folder");
    return *configuration / ("." + name);
  }
  std::error_code code;
  return fs::path(fs::is_directory("/run/lock", code) ? "/run/lock" : "/tmp") / name;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The lock file, open: never a link, only a file of this user's, which another user cannot
// keep locked.
result<int> openLockFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0)
    return platform::lastSystemFailure(failure::unwritable,
                                       "cannot open the lock file " + showPath(file));
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (st.st_uid != ::geteuid() && ::geteuid() != 0)) {
    ::close(fd);
    return fail(failure::unwritable,
                "cannot use the lock file " + showPath(file) + ": it is not a file of yours");
  }
  return fd;
}

}  // namespace

// The file goes when its run ends, so that nothing is left of it. A run that waits may then hold
// the lock of a file that is gone, or one that has taken its place: it holds the lock only when
// the name still leads to its file once it is locked.
result<runLock> takeLock(scope where, std::chrono::milliseconds wait) {
  auto file = locateLock(where);
  if (!file) return file.error();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    auto fd = openLockFile(*file);
    if (!fd) return fd.error();
    while (::flock(*fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        auto failed =
            platform::lastSystemFailure(failure::unwritable, "cannot lock " + showPath(*file));
        ::close(*fd);
        return failed;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        ::close(*fd);
        return fail(failure::busy, "another run holds " + showPath(*file));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    struct stat held, named;
    if (::fstat(*fd, &held) == 0 && ::lstat(file->c_str(), &named) == 0 && sameFile(held, named))
      return runLock([fd = *fd, path = *file] {
        ::unlink(path.c_str());
        ::close(fd);
      });
    ::close(*fd);
  }
}

}  // namespace brenvale::registration
