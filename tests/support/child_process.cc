/*
 * Starts a child process with its standard streams on pipes, collects what it writes and reports
 * how it ended. The constructor makes the pipes, normally writes the input, and starts the program
 * through posix_spawnp, or through fork and exec when an address space limit is asked for.
 * readLine can then take lines while the child runs, and finishBy collects the rest, reaps the
 * child and fills the outcome. A descriptor of -1 means closed and a pid_ of -1 means there is no
 * process to signal or reap; the loops and the destructor rely on both. The free functions at the
 * end build on this to run programs, also under Wine.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace brenvale::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto drainGrace = 1s;  // for output still in the pipes once the child has ended

// Setting fd to -1 makes a second call harmless, so closeAll can run after some descriptors have
// already been closed, and the reading loops can take -1 as the end of a stream.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The program posix_spawnp would run: name itself when it holds a slash, else the first
// executable file of that name on this process's PATH.
std::string findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const std::string path = pathVariable();
  // The bound is <= so that an empty last entry is still looked at. With PATH "/bin:" the first
  // turn has at 0 and end 4, the second at 5 and end 5: an empty entry, which stands for the
  // current directory.
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find(':', at), path.size());
    const std::string folder = end > at ? path.substr(at, end - at) : ".";
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return name;
}

// posix_spawn cannot give the new program a resource limit of its own: fork, set it, exec. The
// child calls only what is safe after fork in a process with threads. Gives the pid, or -1
// with the reason in problem.
pid_t forkWithAddressSpaceLimit(const std::string& program, char* const* argv, char* const* envp,
                                const int (&streams)[3], const std::filesystem::path& cwd,
                                std::size_t limit, std::string& problem) {
  // The report pipe tells a failed start from a good one. It closes on exec, so a successful exec
  // leaves the parent reading end of file, while a failure before it sends errno through the pipe.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    problem = "pipe";
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (int target = 0; target < 3; ++target)
      if (::dup2(streams[target], target) < 0) _exit(127);
    // Exec puts caught signals back to their default but keeps ignored ones ignored, and the
    // signal mask is inherited as well, so both are reset here. The calls for SIGKILL and SIGSTOP
    // fail, which does no harm.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number) ::sigaction(number, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit bound{limit, limit};
    int failed = 0;
    // The directory changes before the exec, so a relative program path is resolved from cwd. The
    // first step that fails keeps its errno and the later ones are skipped.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) failed = errno;
    if (failed == 0 && ::setrlimit(RLIMIT_AS, &bound) != 0) failed = errno;
    if (failed == 0) {
      ::execve(program.c_str(), argv, envp);
      failed = errno;
    }
    (void)!::write(report[1], &failed, sizeof failed);
    _exit(127);
  }
  ::close(report[1]);
  if (pid < 0) {
    problem = std::string("fork: ") + std::strerror(errno);
    ::close(report[0]);
    return -1;
  }
  // The parent has closed its own writing end by now; otherwise this read would never see end of
  // file after a successful exec.
  int failed = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &failed, sizeof failed);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  // A whole int means that the program never ran: the forked child is reaped here, so that the
  // caller gets -1 and no zombie is left.
  if (got == sizeof failed) {
    ::waitpid(pid, nullptr, 0);
    problem = "exec " + program + ": " + std::strerror(failed);
    return -1;
  }
  return pid;
}

}  // namespace

// Does not report failure by itself: a problem leaves its reason in problem_ and pid_ at -1, so
// callers must look at started().
child::child(const childOptions& options) {
  if (options.Argv.empty()) {
    problem_ = "no program";
    return;
  }
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0) {
    problem_ = "pipe";
    return;
  }
  inRead_ = in[0];
  inWrite_ = in[1];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    problem_ = "pipe";
    closeAll();
    return;
  }
  out_ = out[0];
  err_ = err[0];
  // The writing ends are needed only for the start. The parent closes them afterwards, since a
  // copy left open here would keep stdout and stderr from ever reaching their end.
  int outWrite = out[1];
  int errWrite = err[1];

  // The input goes in whole before the start, so the pipe must hold it.
  if (options.Input.size() > 60000 &&
      ::fcntl(inWrite_, F_SETPIPE_SZ, static_cast<int>(options.Input.size() + 4096)) < 0) {
    problem_ = "stdin too large for a pipe";
  }
  // Late input is only stored here; writeLateInput sends it from finishBy, so inWrite_ stays open
  // until then.
  if (options.InputAfter) {
    inputAfter_ = options.InputAfter;
    lateInput_ = options.Input;
    closeLateInput_ = options.CloseInput;
  } else {
    if (problem_.empty() && !writeAll(inWrite_, options.Input)) problem_ = "writing stdin";
    if (options.CloseInput) closeFd(inWrite_);
  }
  // Closed before the start, so that even the child's first write to stdout finds no reader.
  if (options.StdoutReaderGone) closeFd(out_);
  outLimit_ = options.StdoutReadLimit;

  // The exec calls want arrays of char* ended by a null pointer. These copies own the characters
  // and must neither change nor go away before the start is done.
  std::vector<std::string> argv = options.Argv;
  std::vector<std::string> env = options.Env;
  std::vector<char*> argvPointers;
  for (std::string& a : argv) argvPointers.push_back(a.data());
  argvPointers.push_back(nullptr);
  std::vector<char*> envPointers;
  for (std::string& e : env) envPointers.push_back(e.data());
  envPointers.push_back(nullptr);

  // All the pipe ends close on exec, but a descriptor made by dup2 does not: the new program gets
  // the three streams and none of the other pipe ends.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inRead_, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outWrite, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errWrite, STDERR_FILENO);
  if (!options.Cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.Cwd.c_str());

  // The child starts as a browser would start it: every signal at its default, none blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without these flags the signal set and the mask given above would be ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  if (problem_.empty() && options.AddressSpaceLimit) {
    const int streams[3] = {inRead_, outWrite, errWrite};
    start_ = clock::now();
    // execve does not search PATH, so the program is looked up here, before the fork, where
    // allocating memory is still allowed.
    pid_ = forkWithAddressSpaceLimit(findProgram(argv[0]), argvPointers.data(), envPointers.data(),
                                     streams, options.Cwd, *options.AddressSpaceLimit, problem_);
  } else if (problem_.empty()) {
    start_ = clock::now();
    const int failed = ::posix_spawnp(&pid_, argv[0].c_str(), &actions, &attributes,
                                      argvPointers.data(), envPointers.data());
    if (failed != 0) {
      // After a failed spawn the value of pid_ is unspecified; the destructor would otherwise kill
      // and wait for whatever number it holds.
      pid_ = -1;
      problem_ = "posix_spawn " + argv[0] + ": " + std::strerror(failed);
    }
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(outWrite);
  ::close(errWrite);
  if (pid_ <= 0) closeAll();
  // Only the child holds the reading end now, as only the host holds a browser's pipe.
  if (inputAfter_) closeFd(inRead_);
}

// Blocks until the set time after the start, or goes on at once when that has passed. It runs
// before finishBy begins to collect output, and clearing inputAfter_ at the end keeps a second
// call from writing again.
void child::writeLateInput(childOutcome& outcome) {
  if (!inputAfter_) return;
  std::this_thread::sleep_until(start_ + *inputAfter_);
  // A pipe whose reader has gone raises SIGPIPE in the writer: here it is to fail the write.
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  outcome.InputRefused = !writeAll(inWrite_, lateInput_);
  ::signal(SIGPIPE, previous);
  if (closeLateInput_) closeFd(inWrite_);
  inputAfter_.reset();
}

child::~child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  closeAll();
}

void child::closeAll() {
  closeFd(inRead_);
  closeFd(inWrite_);
  closeFd(out_);
  closeFd(err_);
}

bool child::sendSignal(int signal) const { return pid_ > 0 && ::kill(pid_, signal) == 0; }

// Does at most one read and returns whether the caller may try again. False means nothing came in
// time, or the stream is finished; in the second case fd, a reference to the member, has become
// -1.
bool child::readSome(int& fd, std::string& into, int timeoutMs) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  char buffer[65536];
  std::size_t most = sizeof buffer;
  // The limit applies to stdout alone, recognised by the address of its member. With a limit of 10
  // and 4 bytes pending, at most 6 are read, and reaching 10 closes the reading end while the
  // child may still be writing.
  const bool limited = &fd == &out_ && outLimit_;
  if (limited) most = std::min(most, *outLimit_ - into.size());
  const ssize_t n = most == 0 ? 0 : ::read(fd, buffer, most);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) {
    closeFd(fd);
    return false;
  }
  into.append(buffer, static_cast<std::size_t>(n));
  if (limited && into.size() >= *outLimit_) {
    closeFd(fd);
    return false;
  }
  return true;
}

// Looks for a complete line before checking the time or the stream, so lines already buffered are
// still given after stdout has closed. A returned line leaves outPending_ and will not appear in
// the outcome's Out; an unfinished one stays there.
std::optional<std::string> child::readLine(std::chrono::milliseconds limit) {
  const auto end = clock::now() + limit;
  for (;;) {
    if (auto nl = outPending_.find('\n'); nl != std::string::npos) {
      std::string line = outPending_.substr(0, nl);
      outPending_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now());
    if (out_ < 0 || left.count() <= 0) return std::nullopt;
    readSome(out_, outPending_, static_cast<int>(left.count()));
  }
}

childOutcome child::finish(std::chrono::milliseconds limit) { return finishBy(start_ + limit); }

childOutcome child::finishBy(clock::time_point deadline) {
  childOutcome outcome;
  outcome.Started = started();
  if (!outcome.Started) return outcome;
  outcome.StartedAt = start_;
  writeLateInput(outcome);
  std::optional<clock::time_point> endedAt;
  // With WNOHANG this changes nothing while the child still runs; with 0 it waits for the end.
  // Elapsed runs to the moment the exit is noticed here, which can be slightly after the exit
  // itself.
  auto reap = [&](int options) {
    int status = 0;
    rusage usage{};
    pid_t got;
    do {
      got = ::wait4(pid_, &status, options, &usage);
    } while (got < 0 && errno == EINTR);
    if (got != pid_) return;
    endedAt = clock::now();
    outcome.PeakRssKiB = usage.ru_maxrss;
    outcome.Elapsed = *endedAt - start_;
    outcome.Exited = WIFEXITED(status);
    outcome.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Once reaped, the pid may be given to another process, so it is forgotten at once: sendSignal
    // and the destructor then leave it alone.
    pid_ = -1;
    reaped_ = true;
  };
  if (reaped_) endedAt = clock::now();
  for (;;) {
    // Reaping comes before the deadline check, so a child that has already ended is not reported
    // as timed out.
    if (!endedAt) reap(WNOHANG);
    if (!endedAt && clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      outcome.TimedOut = true;
      reap(0);
    }
    // Both streams at their end normally finish the loop. A process started by the child may hold
    // them open after it, so the wait stops once drainGrace has passed.
    if (endedAt && ((out_ < 0 && err_ < 0) || clock::now() - *endedAt > drainGrace)) break;
    pollfd fds[2];
    nfds_t count = 0;
    if (out_ >= 0) fds[count++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[count++] = {err_, POLLIN, 0};
    if (count == 0) {
      std::this_thread::sleep_for(5ms);
      continue;
    }
    // The short wait brings the loop back to check the child and the deadline even when no output
    // comes.
    if (::poll(fds, count, 10) <= 0) continue;
    // A zero wait: poll has just said which of them are ready.
    while (readSome(out_, outPending_, 0)) {
    }
    while (readSome(err_, errPending_, 0)) {
    }
  }
  outcome.Out = std::exchange(outPending_, "");
  outcome.Err = std::exchange(errPending_, "");

  closeFd(inWrite_);
  // Our writing end is closed first, so an emptied pipe reads as ended; without blocking, a copy
  // of that end held elsewhere cannot stall the read. After late input inRead_ is already closed,
  // and Unread stays empty.
  if (inRead_ >= 0) {
    ::fcntl(inRead_, F_SETFL, O_NONBLOCK);
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(inRead_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      outcome.Unread.append(buffer, static_cast<std::size_t>(n));
    }
  }
  return outcome;
}

std::string childOutcome::describe() const {
  std::string text;
  if (!Started) return "not started";
  text += Exited ? "exit status " + std::to_string(ExitStatus)
                 : "ended by signal " + std::to_string(Signal);
  if (TimedOut) text += " (killed at the time limit)";
  text += " after " + std::to_string(Elapsed.count()) + " s";
  text += "\n  stdout (" + std::to_string(Out.size()) + " bytes): " + printable(Out);
  text += "\n  stderr (" + std::to_string(Err.size()) + " bytes): " + printable(Err);
  return text;
}

childOutcome runChild(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, std::chrono::milliseconds limit) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  child process(childOptions{.Argv = std::move(argv), .Env = env});
  return process.finish(limit);
}

std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> all;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The name keeps its equals sign, so a change to "PATH=" replaces PATH but leaves an entry
    // such as PATHEXT alone.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& c : changes) replaced = replaced || c.starts_with(name);
    if (!replaced) all.push_back(entry);
  }
  all.insert(all.end(), changes.begin(), changes.end());
  return all;
}

std::string pathVariable() {
  const char* path = std::getenv("PATH");
  return path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
}

std::string printable(std::string_view bytes, std::size_t most) {
  std::string text;
  constexpr std::string_view hex = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (text.size() >= most) {
      text += "... (" + std::to_string(bytes.size()) + " bytes in all)";
      break;
    }
    const auto b = static_cast<unsigned char>(bytes[i]);
    // The backslash is escaped too, so that a printed \x0a can only mean the byte 0x0A and not
    // those four characters in the output.
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      text += static_cast<char>(b);
    } else {
      text += "\\x";
      text += hex[b >> 4];
      text += hex[b & 0x0F];
    }
  }
  return text;
}

bool wineFailedToStart(const childOutcome& outcome) {
  return outcome.Exited && outcome.ExitStatus == 1 && outcome.Out.empty() &&
         (outcome.Err.empty() ||
          outcome.Err.find("failed to map the shared user data") != std::string::npos);
}

childOutcome runUnderWine(const std::vector<std::string>& args,
                          const std::vector<std::string>& env) {
  childOutcome ran = runChild("wine", args, env);
  // Only one repeat: the second result stands whatever it is, so a lasting failure reaches the
  // caller.
  if (wineFailedToStart(ran)) ran = runChild("wine", args, env);
  return ran;
}

}  // namespace brenvale::testing
