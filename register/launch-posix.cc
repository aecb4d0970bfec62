#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "register/launch.h"
#include "register/system.h"

namespace brenvale::registration {
namespace {

using clock = std::chrono::steady_clock;

// A descriptor closed when it goes.
struct ownedFd {
  int Fd = -1;
  ownedFd() = default;
  explicit ownedFd(int fd) : Fd(fd) {}
  ownedFd(const ownedFd&) = delete;
  ownedFd& operator=(const ownedFd&) = delete;
  ~ownedFd() { reset(); }
  void reset() {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
  }
};

// Both ends, closed on exec, so that no other host started at the same time inherits them.
bool makePipe(ownedFd& read, ownedFd& write) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  read.Fd = ends[0];
  write.Fd = ends[1];
  return true;
}

std::string describeStatus(int status) {
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

}  // namespace

hostEnd startLikeBrowser(const hostStart& start) {
  // A host that ends before reading its message must cost a failed write, not this process.
  ::signal(SIGPIPE, SIG_IGN);
  hostEnd end;
  const clock::time_point begun = clock::now();
  const clock::time_point deadline = begun + start.Limit;

  ownedFd inRead, inWrite, outRead, outWrite, errRead, errWrite, failRead, failWrite;
  if (!makePipe(inRead, inWrite) || !makePipe(outRead, outWrite) || !makePipe(errRead, errWrite) ||
      !makePipe(failRead, failWrite)) {
    end.Problem = std::string("cannot make a pipe: ") + std::strerror(errno);
    return end;
  }
  // Everything the child needs is made before fork: after it, only calls that are safe in a
  // child of a process with threads.
  const std::string program = start.Program.string();
  const std::string folder = start.Program.parent_path().string();
  std::vector<char*> argv{const_cast<char*>(program.c_str()),
                          const_cast<char*>(start.Origin.c_str()), nullptr};

  const pid_t pid = ::fork();
  if (pid < 0) {
    end.Problem = std::string("cannot start a process: ") + std::strerror(errno);
    return end;
  }
  if (pid == 0) {
    // A group of its own, so that ending it at the limit ends whatever it started too.
    ::setpgid(0, 0);
    ::dup2(inRead.Fd, STDIN_FILENO);
    ::dup2(outWrite.Fd, STDOUT_FILENO);
    ::dup2(errWrite.Fd, STDERR_FILENO);
    ::signal(SIGPIPE, SIG_DFL);
    if (::chdir(folder.c_str()) == 0) ::execv(program.c_str(), argv.data());
    // The reason goes back through the pipe that exec would have closed.
    const int code = errno;
    (void)!::write(failWrite.Fd, &code, sizeof code);
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // as the child does, so that the group exists whichever runs first
  inRead.reset();
  outWrite.reset();
  errWrite.reset();
  failWrite.reset();

  int code = 0;
  ssize_t got;
  do {
    got = ::read(failRead.Fd, &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof code)) {
    int ignored;
    ::waitpid(pid, &ignored, 0);
    end.Problem = std::strerror(code);
    return end;
  }
  end.Started = true;

  // The message goes in whole (it is far below a pipe's capacity); standard input then stays
  // open, as the browser keeps it, until the host has ended.
  for (std::string_view rest = start.Input; !rest.empty();) {
    const ssize_t put = ::write(inWrite.Fd, rest.data(), rest.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) break;  // the host has gone without reading: what it wrote says the rest
    rest.remove_prefix(static_cast<std::size_t>(put));
  }

  std::array<char, 65536> buffer;
  while (outRead.Fd >= 0 || errRead.Fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) {
      end.TimedOut = true;
      break;
    }
    pollfd watched[2] = {{outRead.Fd, POLLIN, 0}, {errRead.Fd, POLLIN, 0}};
    const int ready = ::poll(watched, 2, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (watched[i].revents == 0) continue;
      ownedFd& stream = i == 0 ? outRead : errRead;
      std::string& kept = i == 0 ? end.Output : end.Errors;
      const std::size_t most = i == 0 ? outputKept : errorsKept;
      const ssize_t n = ::read(stream.Fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        stream.reset();
        continue;
      }
      const std::size_t room = most - std::min(most, kept.size());
      kept.append(buffer.data(), std::min(room, static_cast<std::size_t>(n)));
    }
  }

  int status = 0;
  if (!end.TimedOut) {
    // Both streams have ended; the host itself may still be on its way out.
    for (;;) {
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) break;
      if (clock::now() >= deadline) {
        end.TimedOut = true;
        break;
      }
      ::usleep(10000);
    }
  }
  if (end.TimedOut) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  } else if (WIFEXITED(status)) {
    end.Exit = WEXITSTATUS(status);
  } else {
    end.Ending = describeStatus(status);
  }
  end.Took = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - begun);
  return end;
}

std::string describeStart(const hostStart& start) {
  return showPath(start.Program) + " " + start.Origin;
}

bool runnable(const std::filesystem::path& file) {
  struct stat st;
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

}  // namespace brenvale::registration
