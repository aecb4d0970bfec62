#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One child process with its three standard streams on pipes, ended by its pid. POSIX only.
namespace brenvale::testing {

using clock = std::chrono::steady_clock;

struct childOptions {
  std::vector<std::string> Argv{};  // Argv[0] is looked up on PATH when it holds no slash
  std::vector<std::string> Env{};   // NAME=value: the child's whole environment
  std::filesystem::path Cwd{};      // empty: the test's own
  std::string Input{};              // on stdin before the child starts
  bool CloseInput = true;           // false: stdin stays open, without end, until the child ends
  bool StdoutReaderGone = false;    // stdout is a pipe whose reading end is already closed
  std::optional<std::size_t> StdoutReadLimit{};  // the reading end is closed after this many bytes
  std::optional<std::size_t> AddressSpaceLimit{};  // bytes: RLIMIT_AS, set in the child before exec
  // Input is written only this long after the start, as a browser writes its message, into a
  // pipe whose reading end the child alone holds: the write fails once the child has gone.
  std::optional<std::chrono::milliseconds> InputAfter{};
};

struct childOutcome {
  bool Started = false;
  bool Exited = false;  // ended by itself, with ExitStatus
  int ExitStatus = -1;
  int Signal = 0;         // the signal that ended it, if one did
  bool TimedOut = false;  // killed at the time limit
  std::string Out;
  std::string Err;
  std::string Unread;                       // what the child left of its stdin
  bool InputRefused = false;                // the late input (InputAfter) could not be written
  std::chrono::duration<double> Elapsed{};  // from just before the start to the exit
  clock::time_point StartedAt{};            // just before the start
  // The child's largest resident set, from wait4. A child started by posix_spawn carries the
  // launching process's own peak over into it, so it is never less than that.
  long PeakRssKiB = 0;

  std::string describe() const;  // for failure messages
};

class child {
 public:
  explicit child(const childOptions& options);
  ~child();  // a child still running is killed by its pid and reaped
  child(const child&) = delete;
  child& operator=(const child&) = delete;

  bool started() const { return pid_ > 0 || reaped_; }
  const std::string& startProblem() const { return problem_; }

  // One line of stdout, without its line feed; none if stdout ends or the limit passes first.
  std::optional<std::string> readLine(std::chrono::milliseconds limit);

  // Collects stdout and stderr until the child ends; at the limit (counted from the start) it
  // is killed by its pid. Then reads what is left of stdin.
  childOutcome finish(std::chrono::milliseconds limit);
  // The same with the limit as a point in time, for a child that has already run a while.
  childOutcome finishBy(clock::time_point deadline);

  // False when the child has already been reaped or the signal could not be sent.
  bool sendSignal(int signal) const;

 private:
  bool readSome(int& fd, std::string& into, int timeoutMs);
  void closeAll();

  void writeLateInput(childOutcome& outcome);

  pid_t pid_ = -1;
  bool reaped_ = false;
  int inRead_ = -1;  // kept so that the bytes left unread can be read afterwards
  int inWrite_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outPending_;
  std::string errPending_;
  std::string problem_;
  std::optional<std::size_t> outLimit_;
  std::optional<std::chrono::milliseconds> inputAfter_;
  std::string lateInput_;
  bool closeLateInput_ = true;
  clock::time_point start_;
};

// Runs `program` with `args` and exactly the environment `env`, stdin at its end, until it
// ends: the exit status and both outputs. At the limit it is killed by its pid.
childOutcome runChild(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env,
                      std::chrono::milliseconds limit = std::chrono::minutes(2));

// This process's environment with some NAME=value entries set or replaced.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes);

// Whether outcome is a start that Wine itself failed: now and then (about one start in a few
// thousand, when address space layout randomisation has put something where Wine maps its
// shared data) it exits with status 1 and says so only when its messages are on. The programs
// the tests run under Wine never end so.
bool wineFailedToStart(const childOutcome& outcome);

// runChild("wine", args, env), made again once when Wine failed to start the program.
childOutcome runUnderWine(const std::vector<std::string>& args,
                          const std::vector<std::string>& env);

// The current environment's PATH, for a minimal child environment.
std::string pathVariable();

// A byte string with control and non-ASCII bytes shown as \xNN, shortened when long.
std::string printable(std::string_view bytes, std::size_t most = 2000);

}  // namespace brenvale::testing
