#pragma once

#include <chrono>
#include <functional>
#include <utility>

#include "base/error.h"
#include "register/browsers/locations.h"

// One run at a time: a run that changes registrations holds a lock for the whole of what it
// reads, changes and writes. There is one lock for each user, over that user's registrations
// and the copies of the host in that user's own folder, and one for the machine, over the
// machine-wide registrations. The system gives a lock up when its run ends in any way, a kill
// included. One implementation per system family: lock-posix.cc, lock-win32.cc.
namespace brenvale::registration {

// How long a run waits for another one to end before it gives up.
inline constexpr std::chrono::seconds lockWait{10};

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

// Takes the lock of this user (scope::user) or of the machine (scope::system), waiting at most
// wait while another run holds it; then fails with failure::busy. Fails with failure::notFound
// when this user's lock has no place (no home folder), and with the system's reason, in
// context, when it cannot be taken. Linux and macOS: a lock file, present only while a run
// holds it, in the user's home folder (without one, the configuration folder) or in /run/lock.
// Windows: a named mutex, the user's named by the user's security identifier.
[[nodiscard]] result<runLock> takeLock(scope where, std::chrono::milliseconds wait);

}  // namespace brenvale::registration
