#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "contract/frame_length.h"
#include "register/system/launch.h"
#include "register/system/system.h"

namespace brenvale::registration {
namespace {

using clock = std::chrono::steady_clock;

// How long the streams are watched for their last writer to go, once everything is ended.
constexpr std::chrono::milliseconds untilReleased{200};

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
error refusal(int code) {
  return platform::systemFailure(failure::refused, {}, static_cast<unsigned long>(code));
}

// Both ends, closed on exec, so that no other host started at the same time inherits them.
result<void> makePipe(ownedFd& read, ownedFd& write) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return addContext(refusal(errno), "cannot make a pipe");
  read.Fd = ends[0];
  write.Fd = ends[1];
  return {};
}

// The pipes of the host's standard streams; startHost closes the host's ends once it has them.
// The read ends of its output stay open after the run, to tell whether anything still holds
// the other ends.
struct hostStreams {
  ownedFd InRead, InWrite, OutRead, OutWrite, ErrRead, ErrWrite;
  ownedFd HeldOut, HeldErr;  // OutRead and ErrRead, once the host is no longer read
};

// The host as started: its process, the leader of a group of its own.
struct startedHost {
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
  // A group of its own, so that ending it ends whatever it started in the group too.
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
result<startedHost> startHost(const hostStart& start, hostStreams& s) {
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
  return startedHost{pid};
}

// The message goes in whole (it is far below a pipe's capacity); standard input then stays
// open, as the browser keeps it, until the answer.
void writeMessage(const ownedFd& in, std::string_view message) {
  for (std::string_view rest = message; !rest.empty();) {
    const ssize_t put = ::write(in.Fd, rest.data(), rest.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) break;  // the host has gone without reading: what it wrote says the rest
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
}

std::chrono::milliseconds millisecondsUntil(clock::time_point until) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()));
}

// Waits up to wait for what the open streams bring and keeps it; a stream that ends is closed.
// True when anything came, or a stream ended.
bool readStreams(hostStreams& s, std::chrono::milliseconds wait, hostEnd& end) {
  pollfd watched[2] = {{s.OutRead.Fd, POLLIN, 0}, {s.ErrRead.Fd, POLLIN, 0}};
  const int ready = ::poll(watched, 2, static_cast<int>(wait.count()));
  std::array<char, 65536> buffer;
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
  return ready > 0;
}

// Gives the host its message and keeps what it writes until its answer is complete, or both
// its streams have ended, or the deadline; true when it answered.
bool exchangeMessage(const hostStart& start, hostStreams& s, clock::time_point begun,
                     clock::time_point deadline, hostEnd& end) {
  writeMessage(s.InWrite, start.Input);
  while (s.OutRead.Fd >= 0 || s.ErrRead.Fd >= 0) {
    if (clock::now() >= deadline) {
      end.TimedOut = true;
      return false;
    }
    readStreams(s, millisecondsUntil(deadline), end);
    if (answerComplete(end.Output)) {
      end.Took = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - begun);
      return true;
    }
  }
  end.Took = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - begun);
  return false;
}

// True once the host has ended; its status is left to collect, so that its process group
// cannot go to another program meanwhile.
bool hasEnded(const startedHost& host) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(host.Pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == host.Pid;
}

// Once its answer is in, no more of the host's output is taken; the stream stays open, to tell
// later whether anything still holds it.
void stopTakingOutput(hostStreams& s) {
  if (s.HeldOut.Fd < 0) s.HeldOut.Fd = std::exchange(s.OutRead.Fd, -1);
}

// Waits until the host has ended by itself, or until `until`, keeping what it writes to
// standard error meanwhile, and what it wrote there before it ended; true when it ended.
bool awaitEnd(const startedHost& host, hostStreams& s, clock::time_point until, hostEnd& end) {
  stopTakingOutput(s);
  for (;;) {
    if (hasEnded(host)) {
      // What is there already; a program it started may hold the stream open for longer.
      while (s.ErrRead.Fd >= 0 && readStreams(s, std::chrono::milliseconds(0), end)) {
      }
      return true;
    }
    if (clock::now() >= until) return false;
    if (s.ErrRead.Fd >= 0)
      readStreams(s, std::min(millisecondsUntil(until), std::chrono::milliseconds(10)), end);
    else
      ::usleep(10000);
  }
}

std::string describeStatus(int status) {
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

// True when something still holds the other end of either kept stream after wait: it goes on
// writing, or keeps it open.
bool streamsHeld(hostStreams& s, std::chrono::milliseconds wait) {
  const clock::time_point until = clock::now() + wait;
  std::array<char, 65536> buffer;
  for (ownedFd* stream : {&s.HeldOut, &s.ErrRead}) {
    while (stream->Fd >= 0) {
      pollfd watched{stream->Fd, POLLIN, 0};
      if (::poll(&watched, 1, static_cast<int>(millisecondsUntil(until).count())) <= 0) return true;
      const ssize_t n = ::read(stream->Fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) stream->reset();
    }
  }
  return false;
}

// Ends the host's process group, collects the host's status, and says how it ended: by
// itself, or by the end of the group.
void endEverything(const startedHost& host, bool endedItself, hostStreams& s, hostEnd& end) {
  ::kill(-host.Pid, SIGKILL);
  int status = 0;
  while (::waitpid(host.Pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (endedItself && WIFEXITED(status))
    end.Exit = WEXITSTATUS(status);
  else if (endedItself)
    end.Ending = describeStatus(status);
  s.InWrite.reset();
  stopTakingOutput(s);
  end.Outlived = streamsHeld(s, untilReleased);
}

// Runs one host from its start to the end of its group.
result<hostEnd> runHost(const hostStart& start, hostStreams& streams) {
  const clock::time_point begun = clock::now();
  const clock::time_point deadline = begun + start.Limit;
  if (auto opened = openStreams(streams); !opened) return opened.error();
  auto host = startHost(start, streams);
  if (!host) return host.error();
  hostEnd end;
  bool ended = false;
  if (exchangeMessage(start, streams, begun, deadline, end)) {
    streams.InWrite.reset();  // as the browser closes it once it has the answer
    ended = awaitEnd(*host, streams, clock::now() + endingGrace, end);
  } else if (!end.TimedOut) {
    ended = awaitEnd(*host, streams, deadline, end);
    end.TimedOut = !ended;
  }
  endEverything(*host, ended, streams, end);
  return end;
}

// The children of this process: on Linux, as the system lists them for each of its threads.
std::vector<pid_t> listChildren() {
  std::vector<pid_t> children;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return children;
  while (const dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream list("/proc/self/task/" + std::string(task->d_name) + "/children");
    for (pid_t child; list >> child;) children.push_back(child);
  }
  ::closedir(tasks);
  return children;
}

// On Linux, programs that a host started and that lost their parent come to this process,
// rather than to the system's first one, even when they made sessions of their own.
void adoptOrphans() {
#if defined(__linux__)
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
}

// Ends the programs this process adopted, by their ids, and then those that they started and
// that came to it as they ended. Only hosts are ever started here, and each has been collected
// already: every child left is one of theirs.
void endAdopted() {
  for (int round = 0; round < 100; ++round) {
    const std::vector<pid_t> adopted = listChildren();
    if (adopted.empty()) return;
    for (const pid_t child : adopted) ::kill(child, SIGKILL);
    for (const pid_t child : adopted)
      while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
  }
}

}  // namespace

std::vector<result<hostEnd>> startLikeBrowser(std::span<const hostStart> starts) {
  // A host that ends before reading its message must cost a failed write, not this process.
  ::signal(SIGPIPE, SIG_IGN);
  adoptOrphans();
  std::vector<hostStreams> streams(starts.size());
  std::vector<std::future<result<hostEnd>>> runs;
  for (std::size_t i = 0; i < starts.size(); ++i)
    runs.push_back(
        std::async(std::launch::async, runHost, std::cref(starts[i]), std::ref(streams[i])));
  std::vector<result<hostEnd>> ends;
  for (auto& run : runs) ends.push_back(run.get());
  endAdopted();
  for (std::size_t i = 0; i < ends.size(); ++i)
    if (ends[i] && ends[i]->Outlived) ends[i]->Survived = streamsHeld(streams[i], untilReleased);
  return ends;
}

std::string describeStart(const hostStart& start) {
  return showPath(start.Program) + " " + start.Origin;
}

bool runnable(const std::filesystem::path& file) {
  struct stat st;
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

}  // namespace brenvale::registration
