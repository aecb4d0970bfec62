/*
 * Implements the operating system layer for Linux and macOS with POSIX calls, turning errno values
 * into the program's error kinds. Descriptors are wrapped as byte sources and sinks, so callers
 * read files and standard streams alike. Files are replaced in two steps: the bytes are written
 * and flushed to a temporary file beside the target, which is then renamed over it. User folders
 * are worked out from environment variables at each call. Errors are built from errno right after
 * the failing call, because a later cleanup call could overwrite it.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/platform.h"
#include "base/scratch_name.h"

#if defined(__APPLE__)
#include <limits.h>
#include <mach-o/dyld.h>
#include <stdlib.h>
#endif

namespace brenvale::platform {

// An empty context skips addContext, which would otherwise put a bare ": " before the system's
// sentence.
error systemFailure(failure kind, std::string_view context, unsigned long code) {
  error e = fail(kind, std::strerror(static_cast<int>(code)));
  return context.empty() ? e : addContext(std::move(e), context);
}

// Reads errno at the moment of the call, so nothing that may change errno can stand between the
// failed call and this one.
error lastSystemFailure(failure kind, std::string_view context) {
  return systemFailure(kind, context, static_cast<unsigned long>(errno));
}

namespace {

// ENOTDIR means that a leading part of the path is not a folder, so nothing can exist under that
// name either.
bool absent(int code) { return code == ENOENT || code == ENOTDIR; }

// A descriptor read with read(2) and nothing in between, so no byte beyond what was asked for
// is taken from the source.
class descriptorSource final : public byteSource {
 public:
  // With owned false the descriptor is only borrowed and stays open after destruction, as for
  // standard input.
  explicit descriptorSource(int fd, bool owned) : fd_(fd), owned_(owned) {}
  // A copy would close the same descriptor a second time, by then perhaps reused for another file.
  descriptorSource(const descriptorSource&) = delete;
  descriptorSource& operator=(const descriptorSource&) = delete;
  ~descriptorSource() override {
    if (owned_) ::close(fd_);
  }

  // A signal that interrupts the wait before any byte arrives gives EINTR, and the read is
  // repeated. A count below buffer.size() is a normal result, and 0 passes through as the end of
  // input.
  result<std::size_t> read(std::span<char> buffer) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return lastSystemFailure(failure::unreadable);
    }
  }

 private:
  int fd_;
  bool owned_;
};

class descriptorSink final : public byteSink {
 public:
  explicit descriptorSink(int fd) : fd_(fd) {}

  result<void> write(std::span<const char> data) override {
    // write(2) may take only part of the data: if 4 of 10 bytes go out, the next round offers the
    // remaining 6.
    while (!data.empty()) {
      const ssize_t put = ::write(fd_, data.data(), data.size());
      if (put < 0) {
        if (errno == EINTR) continue;
        return lastSystemFailure(failure::unwritable);
      }
      data = data.subspan(static_cast<std::size_t>(put));
    }
    return {};
  }

 private:
  int fd_;
};

// What stands at a name instead of a regular file, for the caller's message.
const char* describeNonFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder, not a file";
  if (S_ISFIFO(mode)) return "a named pipe, not a file";
  if (S_ISSOCK(mode)) return "a socket, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a file";
  return "not a regular file";
}

// An empty variable counts as unset. The pointer leads into the environment itself, so callers
// copy it into a path straight away.
const char* nonEmptyVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

// With the signal ignored, writing to a closed pipe fails with EPIPE, which descriptorSink::write
// returns as failure::unwritable.
void prepareProgram() {
  // A browser that has closed our standard output must not end the run with a signal.
  ::signal(SIGPIPE, SIG_IGN);
}

result<std::filesystem::path> executablePath() {
#if defined(__APPLE__)
  std::uint32_t size = 0;
  // Called without room on purpose: the call fails but stores the needed length in size.
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> raw(size + 1);
  if (_NSGetExecutablePath(raw.data(), &size) != 0)
    return fail(failure::notFound, "executable path");
  char resolved[PATH_MAX];
  if (::realpath(raw.data(), resolved) == nullptr) return lastSystemFailure(failure::notFound);
  return std::filesystem::path(resolved);
#else
  // The kernel's link names the program file itself, with every link already resolved.
  std::vector<char> buffer(256);
  for (;;) {
    // readlink cuts a long path without an error and adds no terminator. A result that fills the
    // buffer may therefore be cut: a path of 256 bytes fills the first buffer, and is accepted
    // only after the retry with 512.
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return lastSystemFailure(failure::notFound);
    if (static_cast<std::size_t>(length) < buffer.size())
      return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length)));
    buffer.resize(buffer.size() * 2);
  }
#endif
}

result<std::filesystem::path> configurationDirectory() {
#if defined(__APPLE__)
  const char* home = nonEmptyVariable("HOME");
  if (home == nullptr) return fail(failure::notFound, "no home directory");
  return std::filesystem::path(home) / "Library" / "Application Support";
#else
  // A relative XDG_CONFIG_HOME is ignored rather than refused, and HOME decides instead.
  if (const char* xdg = nonEmptyVariable("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
    return std::filesystem::path(xdg);
  const char* home = nonEmptyVariable("HOME");
  if (home == nullptr) return fail(failure::notFound, "no home directory");
  return std::filesystem::path(home) / ".config";
#endif
}

// Repeats the test of configurationDirectory(), so both must change together or messages would
// name the wrong variable.
std::string_view configurationVariable() {
#if !defined(__APPLE__)
  if (const char* xdg = nonEmptyVariable("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
    return "XDG_CONFIG_HOME";
#endif
  return "HOME";
}

result<std::filesystem::path> homeDirectory() {
  const char* home = nonEmptyVariable("HOME");
  // A relative HOME is refused here, while configurationDirectory() tests only that it is set and
  // not empty.
  if (home == nullptr || home[0] != '/') return fail(failure::notFound, "no home directory");
  return std::filesystem::path(home);
}

result<std::filesystem::path> userDataDirectory() {
#if defined(__APPLE__)
  return configurationDirectory();
#else
  if (const char* xdg = nonEmptyVariable("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
    return std::filesystem::path(xdg);
  const char* home = nonEmptyVariable("HOME");
  if (home == nullptr) return fail(failure::notFound, "no home directory");
  return std::filesystem::path(home) / ".local" / "share";
#endif
}

result<std::filesystem::path> localDataDirectory() { return configurationDirectory(); }

// The type and size come from the open descriptor, not from the path, so they describe the very
// file that will be read even if the name is replaced meanwhile.
result<regularFile> openRegularFile(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a named pipe waits for a writer, before any check could refuse it.
  int fd;
  do {
    // O_NOCTTY keeps a terminal from becoming the controlling terminal before the type check
    // refuses it; O_CLOEXEC keeps the descriptor out of programs started later.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return lastSystemFailure(absent(errno) ? failure::notFound : failure::unreadable);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Taken before close, which may change errno.
    auto failed = lastSystemFailure(failure::unreadable);
    ::close(fd);
    return failed;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(failure::unreadable, describeNonFile(st.st_mode));
  }
  // O_NONBLOCK changes nothing for a regular file, so it can stay.
  try {
    // Until the source object exists nothing owns fd, so a failed allocation has to close it by
    // hand.
    return regularFile{std::make_unique<descriptorSource>(fd, true),
                       static_cast<std::uint64_t>(st.st_size)};
  } catch (...) {
    ::close(fd);
    throw;
  }
}

namespace {

// On false, errno still holds the reason, which writeNewFile turns into its error.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// A new file holding bytes with the given mode, on disk before it is renamed into place. False
// when a file of that name exists already.
result<bool> writeNewFile(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
  // O_EXCL makes the check for an existing name and the creation one step, so two runs cannot both
  // take the same name.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    return lastSystemFailure(failure::unwritable);
  }
  // fchmod: the mode given to open is narrowed by the umask.
  bool written = writeAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  // The chain above stops at its first failing step, so errno here belongs to that step.
  auto outcome = written ? result<bool>(true) : lastSystemFailure(failure::unwritable);
  // Closing can report a late write error. It counts only when nothing failed earlier, so the
  // first cause is kept.
  if (::close(fd) != 0 && written) outcome = lastSystemFailure(failure::unwritable);
  // outcome is either true or an error at this point, so this removes the file on failure only.
  if (!outcome) ::unlink(file.c_str());
  return outcome;
}

}  // namespace

result<std::filesystem::path> writeTemporaryFile(const std::filesystem::path& file,
                                                 std::string_view bytes, readers access) {
  const mode_t mode = access == readers::owner ? 0600 : access == readers::everyone ? 0644 : 0755;
  // A taken name moves on to the next attempt number, while any other failure ends the loop at
  // once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path temporary =
        file.parent_path() /
        composeScratchName(file.filename().string(), currentRunID(), attempt, "tmp");
    auto written = writeNewFile(temporary, bytes, mode);
    if (!written) return written.error();
    if (*written) return temporary;
  }
  return fail(failure::unwritable, "no free name for a temporary file");
}

// rename replaces an existing file in one step, which needs both names on the same file system; a
// temporary file from writeTemporaryFile lies in the target's own folder.
result<void> putInPlace(const std::filesystem::path& temporary, const std::filesystem::path& file) {
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    auto failed = lastSystemFailure(failure::unwritable);
    ::unlink(temporary.c_str());
    return failed;
  }
  // The rename itself reaches the disk with the folder; where that cannot be asked for, the
  // file is in place all the same.
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::uint64_t currentRunID() { return static_cast<std::uint64_t>(::getpid()); }

bool runGoingOn(std::uint64_t runID) {
  // Ids that do not survive the conversion are refused: with a 32-bit pid_t, 4294967297 would
  // become 1 and ask about another process. Zero and negative values would address process groups.
  // Signal 0 below delivers nothing and only tests for existence.
  const auto pid = static_cast<pid_t>(runID);
  if (pid <= 0 || static_cast<std::uint64_t>(pid) != runID) return false;
  // EPERM: it goes on, as another user's.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

// One shared object, created at the first call; it does not own the descriptor.
byteSource& standardInput() {
  static descriptorSource input(STDIN_FILENO, false);
  return input;
}

byteSink& standardOutput() {
  static descriptorSink output(STDOUT_FILENO);
  return output;
}

void awaitStandardInput(int milliseconds) {
  pollfd ready{STDIN_FILENO, POLLIN, 0};
  // The deadline is fixed once, so interruptions do not lengthen the wait: of 500 ms, a signal
  // after 200 leaves about 300 for the next poll.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    // Readable, ended (POLLHUP) or not a descriptor at all (POLLNVAL): nothing more to wait for.
    if (::poll(&ready, 1, static_cast<int>(left.count())) >= 0 || errno != EINTR) return;
  }
}

result<bool> waitForSocket(std::uintptr_t socket, bool forWriting, int milliseconds) {
  pollfd ready{static_cast<int>(socket), static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  const int got = ::poll(&ready, 1, milliseconds);
  // An interrupted wait is not resumed: got is then -1, and the result below is false, as when
  // time runs out.
  if (got < 0 && errno != EINTR) return lastSystemFailure(failure::unreachable);
  return got > 0;
}

std::filesystem::path pathFromUtf8(std::string_view text) { return std::filesystem::path(text); }

std::string pathToUtf8(const std::filesystem::path& path) { return path.string(); }

}  // namespace brenvale::platform
