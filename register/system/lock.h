#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <utility>

#include "base/error.h"
#include "register/browsers/locations.h"

// One run at a time: a run that changes registrations holds locks for the whole of what it
// reads, changes and writes, and one that only looks holds them shared. There is a lock for
// each user, over that user's registrations and the copies of the host in that user's own
// folder; one for the machine, over the machine-wide registrations; and one for each folder of
// a host that several users may write into. The system gives a lock up when its run ends in
// any way, a kill included. No run ever waits on a lock that another user could hold: a lock
// file that is not this user's own is refused at once, saying whose it is. One implementation
// per system family: lock-posix.cc, lock-win32.cc.
namespace brenvale::registration {

// How long a run waits for another one to end before it gives up.
inline constexpr std::chrono::seconds lockWait{10};

// Whether a run changes what a lock covers (and holds it alone), or only looks at it (beside
// other runs that only look).
enum class lockUse { change, look };

// A lock held until it goes.
class runLock {
 public:
  runLock() = default;
  explicit runLock(std::function<void()> release) : release_(std::move(release)) {}
  runLock(runLock&& other) noexcept : release_(std::exchange(other.release_, {})) {}
  runLock& operator=(runLock&& other) noexcept {
    std::swap(release_, other.release_);
    return *this;
  }
  runLock(const runLock&) = delete;
  runLock& operator=(const runLock&) = delete;
  ~runLock() {
    if (release_) release_();
  }

 private:
  std::function<void()> release_;
};

// Takes the lock of this user (scope::user) or of the machine (scope::system), waiting until
// `until` while another run of this user (of root, for the machine's) holds it; then fails with
// failure::busy. Fails with failure::notFound when this user's lock has no place (no home
// folder), with failure::unwritable and a sentence naming the file and its owner when what
// stands there is not this user's own lock file, and with the system's reason, in context, when
// it cannot be taken.
// Linux and macOS: lock files, present only while a run holds them: this user's beside the home
// folder's and the configuration folder's contents (~/.com.okomari.brenvale.lock, and one in
// the folder above $XDG_CONFIG_HOME where that is elsewhere), the machine's in a folder of
// root's own, /run/com.okomari.brenvale (made with mode 0755 where it is missing). Windows:
// named mutexes, the user's named by the user's security identifier; one that another user
// made first is passed over, never waited on, and the run holds its folder locks alone.
[[nodiscard]] result<runLock> takeLock(scope where, lockUse use,
                                       std::chrono::steady_clock::time_point until);

// Takes the lock of a host's folder, a file in it (.com.okomari.brenvale.lock) present only
// while a run holds it, for runs of any user that may write there; waits and fails as takeLock.
// Gives a lock that holds nothing when this user cannot write into folder (no run of this
// user's changes anything there), or when it is one of the places of this user's own lock,
// which the run holds already.
[[nodiscard]] result<runLock> takeFolderLock(const std::filesystem::path& folder, lockUse use,
                                             std::chrono::steady_clock::time_point until);

}  // namespace brenvale::registration
