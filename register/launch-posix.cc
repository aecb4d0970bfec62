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
#include <utility>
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

// Why the system would not start the host: its own reason, for errno code.
error refusal(int code) { return fail(failure::refused, std::strerror(code)); }

// Both ends, closed on exec, so that no other host started at the same time inherits them.
result<void> makePipe(ownedFd& read, ownedFd& write) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return addContext(refusal(errno), "cannot make a pipe");
  read.Fd = ends[0];
  write.Fd = ends[1];
  return {};
}

// The pipes of the host's standard streams; startHost closes the host's ends once it has them.
struct hostStreams {
  ownedFd InRead, InWrite, OutRead, OutWrite, ErrRead, ErrWrite;
};

// The host as started: its process, the leader of a group of its own.
struct hostProcess {
  pid_t Pid = -1;
};

result<void> openStreams(hostStreams& s) {
  for (const auto& [reading, writing] :
       {std::pair{&s.InRead, &s.InWrite}, std::pair{&s.OutRead, &s.OutWrite},
        std::pair{&s.ErrRead, &s.ErrWrite}})
    if (auto made = makePipe(*reading, *writing); !made) return made;
  return {};
}

// In the child, between fork and exec: only calls that are safe in a child of a process with
// threads. The reason exec failed goes back through failWrite, which exec would have closed.
[[noreturn]] void becomeHost(const hostStreams& s, const ownedFd& failWrite, const char* program,
                             const char* folder, char* const* argv) {
  // A group of its own, so that ending it at the limit ends whatever it started too.
  ::setpgid(0, 0);
  ::dup2(s.InRead.Fd, STDIN_FILENO);
  ::dup2(s.OutWrite.Fd, STDOUT_FILENO);
  ::dup2(s.ErrWrite.Fd, STDERR_FILENO);
  ::signal(SIGPIPE, SIG_DFL);
  if (::chdir(folder) == 0) ::execv(program, argv);
  const int code = errno;
  (void)!::write(failWrite.Fd, &code, sizeof code);
  ::_exit(127);
}

// The program itself, with the origin as its one argument, in its own folder.
result<hostProcess> startHost(const hostStart& start, hostStreams& s) {
  ownedFd failRead, failWrite;
  if (auto made = makePipe(failRead, failWrite); !made) return made.error();
  // Everything the child needs is made before fork.
  const std::string program = start.Program.string();
  const std::string folder = start.Program.parent_path().string();
  std::vector<char*> argv{const_cast<char*>(program.c_str()),
                          const_cast<char*>(start.Origin.c_str()), nullptr};

  const pid_t pid = ::fork();
  if (pid < 0) return addContext(refusal(errno), "cannot start a process");
  if (pid == 0) becomeHost(s, failWrite, program.c_str(), folder.c_str(), argv.data());
  ::setpgid(pid, pid);  // as the child does, so that the group exists whichever runs first
  s.InRead.reset();
  s.OutWrite.reset();
  s.ErrWrite.reset();
  failWrite.reset();

  int code = 0;
  ssize_t got;
  do {
    got = ::read(failRead.Fd, &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof code)) {
    int ignored;
    ::waitpid(pid, &ignored, 0);
    return refusal(code);
  }
  return hostProcess{pid};
}

// The message goes in whole (it is far below a pipe's capacity); standard input then stays
// open, as the browser keeps it, until the host has ended.
void writeMessage(const ownedFd& in, std::string_view message) {
  for (std::string_view rest = message; !rest.empty();) {
    const ssize_t put = ::write(in.Fd, rest.data(), rest.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) break;  // the host has gone without reading: what it wrote says the rest
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
}

// Gives the host its message and keeps what it writes until both its streams end, or until the
// deadline.
void exchangeMessage(const hostStart& start, hostStreams& s, clock::time_point deadline,
                     hostEnd& end) {
  writeMessage(s.InWrite, start.Input);
  std::array<char, 65536> buffer;
  while (s.OutRead.Fd >= 0 || s.ErrRead.Fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) {
      end.TimedOut = true;
      break;
    }
    pollfd watched[2] = {{s.OutRead.Fd, POLLIN, 0}, {s.ErrRead.Fd, POLLIN, 0}};
    const int ready = ::poll(watched, 2, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (watched[i].revents == 0) continue;
      ownedFd& stream = i == 0 ? s.OutRead : s.ErrRead;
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
}

std::string describeStatus(int status) {
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

// Waits for the host to end by itself, its streams having ended, or ends its whole group at the
// limit; then says how it ended.
void awaitEnd(const hostProcess& host, clock::time_point deadline, hostEnd& end) {
  int status = 0;
  while (!end.TimedOut) {
    const pid_t done = ::waitpid(host.Pid, &status, WNOHANG);
    if (done == host.Pid) break;
    if (done < 0 && errno != EINTR) break;
    if (clock::now() >= deadline) {
      end.TimedOut = true;
      break;
    }
    ::usleep(10000);
  }
  if (end.TimedOut) {
    ::kill(-host.Pid, SIGKILL);
    while (::waitpid(host.Pid, &status, 0) < 0 && errno == EINTR) {
    }
  } else if (WIFEXITED(status)) {
    end.Exit = WEXITSTATUS(status);
  } else {
    end.Ending = describeStatus(status);
  }
}

}  // namespace

result<hostEnd> startLikeBrowser(const hostStart& start) {
  // A host that ends before reading its message must cost a failed write, not this process.
  ::signal(SIGPIPE, SIG_IGN);
  const clock::time_point begun = clock::now();
  const clock::time_point deadline = begun + start.Limit;
  hostStreams streams;
  if (auto opened = openStreams(streams); !opened) return opened.error();
  auto host = startHost(start, streams);
  if (!host) return host.error();
  hostEnd end;
  exchangeMessage(start, streams, deadline, end);
  awaitEnd(*host, deadline, end);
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
