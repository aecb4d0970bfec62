// The host against a bridge that nobody wrote a table for: heads, framing, lengths, bytes and
// pauses chosen by a seeded generator (hostile_runs.h). Every run must end with exit status
// 0, one valid frame with a sentence that the operation can end with (the exact response
// where the generator knows it), nothing on standard error, the bridge's token nowhere in the
// output, within the deadline of the operation plus a second or more, and in bounded memory.
//
// A failure names its seed. BRENVALE_HOSTILE_SEED and BRENVALE_HOSTILE_RUNS, read when the
// tests run, choose the first seed and the number of runs (by default fixed ones):
//   BRENVALE_HOSTILE_SEED=1234 BRENVALE_HOSTILE_RUNS=1 host_blackbox_test --gtest_filter='Hostile*'

#include "tests/blackbox/hostile_bridge.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/blackbox/host_case.h"
#include "tests/support/sanitizers.h"

namespace brenvale::blackbox {
namespace {

using clock = std::chrono::steady_clock;

// Beyond what the host needs for an ordinary status, a run may take this much memory; a host
// whose buffers grow with what the bridge sends goes far past it, since the bridges without
// end send 256 MiB.
constexpr long memoryAllowanceKiB = 32 * 1024;

// This process's own peak resident set. A child started by posix_spawn inherits it as the
// least of its own peak (see childOutcome::PeakRssKiB), so the bound for a run starts there.
long ownPeakKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

// The cores this process may run on: under taskset fewer than the machine has.
std::size_t usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
}

std::uint64_t firstSeed(std::uint64_t fallback) {
  const char* value = std::getenv("BRENVALE_HOSTILE_SEED");
  return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

std::size_t runCount(std::size_t fallback) {
  const char* value = std::getenv("BRENVALE_HOSTILE_RUNS");
  return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

// What a run allows beyond a deadline: a second at least, more under a launcher.
std::chrono::milliseconds margin() {
  return std::max<std::chrono::milliseconds>(1000ms, hostLaunch::current().deadlineSlack());
}

// The most that a host which stops reading at its limits lets the bridge put into one
// connection: what it reads, an answer of the largest size its limits admit with the room to
// read it in (2 MiB is plenty), and what the socket buffers on both sides hold once it stops
// reading, which the system grows up to the largest sizes it is set to allow. A host reading on
// to its deadline takes the whole endless part, 256 MiB. A count of bytes, so that no load on
// the machine moves it.
std::size_t mostTakenWithinLimits() {
  const auto largest = [](const char* file) {  // the last number in it
    std::ifstream numbers(file);
    std::size_t value = 0;
    for (std::size_t n = 0; numbers >> n;) value = n;
    return value;
  };
  return (std::size_t{2} << 20) +
         std::max(largest("/proc/sys/net/ipv4/tcp_rmem"), largest("/proc/sys/net/core/rmem_max")) +
         std::max(largest("/proc/sys/net/ipv4/tcp_wmem"), largest("/proc/sys/net/core/wmem_max"));
}

struct runOutcome {
  hostileRun Run;  // without the bytes it sent
  childOutcome Host;
  std::vector<arrival> Arrivals;  // what reached the bridge
  clock::time_point Ended{};      // when the host ended
  long LauncherPeakKiB = 0;       // ownPeakKiB once the run is over
  std::size_t EndlessTaken = 0;   // hostileBridge::endlessBytesTaken
  std::string Problem;            // when the run could not be set up
};

std::string rerun(const hostileRun& run) {
  return "seed " + std::to_string(run.Seed) + " (" + run.Plan + ")";
}

// Everything a run must be held to; see the top of this file.
::testing::AssertionResult answeredWell(const runOutcome& outcome, long ordinaryKiB,
                                        long allowanceKiB = memoryAllowanceKiB) {
  const hostileRun& run = outcome.Run;
  const childOutcome& host = outcome.Host;
  const auto failed = [&](const std::string& problem) {
    return ::testing::AssertionFailure()
           << rerun(run) << ": " << problem << "\n  " << host.describe();
  };
  if (!outcome.Problem.empty()) return failed(outcome.Problem);
  if (!host.Exited || host.ExitStatus != 0) return failed("did not exit with status 0");
  if (!host.Err.empty()) return failed("wrote to standard error");
  if (host.Out.find(run.Token) != std::string::npos ||
      host.Err.find(run.Token) != std::string::npos)
    return failed("wrote out the token");

  std::string problem;
  const auto frame = splitResponse(host.Out, &problem);
  if (!frame) return failed(problem);
  boost::system::error_code ec;
  const boost::json::value parsed = boost::json::parse(frame->body, ec);
  if (ec || !parsed.is_object()) return failed("the body is not a JSON object");
  const boost::json::object& answer = parsed.get_object();
  const boost::json::value* ok = answer.if_contains("ok");
  const boost::json::value* message = answer.if_contains("message");
  if (ok == nullptr || !ok->is_bool() || message == nullptr || !message->is_string())
    return failed("no ok flag and message");
  const std::string said(message->get_string());
  const std::vector<std::string_view> allowed = {
      run.Status ? sentence::notReachable : sentence::actionUnconfirmed,
      sentence::sessionExpired,
      sentence::busy,
      sentence::notConfirmed,
      sentence::invalidResponse,
      sentence::offline,
      sentence::shieldMode,
      sentence::automationPaused,
      sentence::cooldown,
      sentence::resultUnconfirmed,
      sentence::replayUnavailable,
      sentence::actionNotConfirmed};
  const std::string_view confirmed = run.Status ? sentence::connected : sentence::actionConfirmed;
  if (ok->get_bool() ? said != confirmed
                     : std::find(allowed.begin(), allowed.end(), said) == allowed.end())
    return failed("a sentence this operation never ends with: " + said);
  const bool record = answer.contains("status");
  if (answer.size() != (record ? 3u : 2u) || record != (run.Status && ok->get_bool()))
    return failed("members other than ok, message and a status record after a connection");
  if (!run.Bodies.empty() &&
      std::find(run.Bodies.begin(), run.Bodies.end(), frame->body) == run.Bodies.end())
    return failed("another response than " + printable(run.Bodies.front()));

  const long memoryBoundKiB = std::max(ordinaryKiB, outcome.LauncherPeakKiB) + allowanceKiB;
  if (host.PeakRssKiB > memoryBoundKiB)
    return failed("took " + std::to_string(host.PeakRssKiB) + " KiB of memory, more than " +
                  std::to_string(memoryBoundKiB));

  const std::string_view path = run.Status ? "/v1/status" : "/v1/action";
  const auto asked = [&](std::string_view target) {
    return std::count_if(outcome.Arrivals.begin(), outcome.Arrivals.end(),
                         [&](const arrival& a) { return a.Target == target; });
  };
  if (asked(path) != 1 || asked("/v1/obs-status") > 1 ||
      asked(path) + asked("/v1/obs-status") != static_cast<long>(outcome.Arrivals.size())) {
    std::string list;
    for (const arrival& a : outcome.Arrivals) list += " " + a.Target;
    return failed("asked the bridge other than once, and once more for the probe:" + list);
  }

  // Deadlines count from the host's own start of the exchange, which is when the bridge takes
  // the connection, so that neither a slow start of the host nor the machine's load counts.
  using seconds = std::chrono::duration<double>;
  const auto since = [&](std::string_view target) {
    for (const arrival& a : outcome.Arrivals)
      if (a.Target == target) return seconds(outcome.Ended - a.Connected);
    return seconds(0);
  };
  const seconds most = seconds(run.Deadline + (run.Status ? 3000ms : 0ms) + margin());
  if (since(path) > most)
    return failed("answered " + std::to_string(since(path).count()) + " s after connecting");
  if (run.WaitsOutDeadline) {
    const seconds waited = since(run.WaitsInProbe ? "/v1/obs-status" : path);
    if (waited < seconds(run.WaitedDeadline - 500ms) ||
        waited > seconds(run.WaitedDeadline + margin()))
      return failed("answered " + std::to_string(waited.count()) + " s after the connection " +
                    "that stalled, not by its deadline of " +
                    std::to_string(seconds(run.WaitedDeadline).count()) + " s");
  }
  return ::testing::AssertionSuccess();
}

class HostileBridge : public hostCase {
 protected:
  // Runs the host against `count` bridges that make(index) plans, `parallel` runs at a time,
  // and holds each to answeredWell. Each run is planned only when its turn comes, so that
  // this process stays small: its size is the least that a child's peak memory can show.
  void expectAnsweredWell(std::size_t count, std::size_t parallel,
                          const std::function<hostileRun(std::size_t)>& make,
                          const std::function<void(const runOutcome&)>& more = {},
                          long allowanceKiB = memoryAllowanceKiB) {
    const long ordinary = ordinaryPeakKiB();
    // Under Wine each start takes a core for a while: more of them at once than the cores can
    // start would make the machine, not the host, miss the deadlines.
    if (hostLaunch::current().viaLauncher()) parallel = std::min(parallel, 2 * usableCores());
    std::vector<runOutcome> outcomes(count);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (std::size_t index = next++; index < count; index = next++)
        outcomes[index] = runOne(make(index));
    };
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < std::min(parallel, count); ++i) workers.emplace_back(work);
    for (std::thread& worker : workers) worker.join();
    for (const runOutcome& outcome : outcomes) {
      EXPECT_TRUE(answeredWell(outcome, ordinary, allowanceKiB));
      if (more) more(outcome);
    }
  }

  // Framing without end, sent until the host stops reading, must end the run at a limit of
  // the host's and not at its deadline: the host stops reading within mostTakenWithinLimits.
  void expectCutOff(const std::vector<endlessFraming>& framings) {
    const std::size_t most = mostTakenWithinLimits();
    // Two seeds for each: one status and one action request, as it happens.
    expectAnsweredWell(
        framings.size() * 2, 4,
        [&](std::size_t index) {
          return endlessRun(firstSeed(1) + index % 2, framings[index / 2]);
        },
        [most](const runOutcome& outcome) {
          ASSERT_FALSE(outcome.Arrivals.empty()) << rerun(outcome.Run);
          EXPECT_LE(outcome.EndlessTaken, most)
              << rerun(outcome.Run) << ": the host read on past its limits";
        });
  }

 private:
  // The peak memory of an ordinary status run, measured as the runs are.
  long ordinaryPeakKiB() {
    hostileRun ordinary;
    ordinary.Request = statusRequest();
    ordinary.Token = std::string(bridgeToken);
    ordinary.Status = true;
    ordinary.Deadline = 8000ms;
    const std::string body = R"({"ok":true,"backend":"none"})";
    ordinary.Answer.Steps = {{0ms, "HTTP/1.1 200 OK\r\nContent-Length: " +
                                       std::to_string(body.size()) + "\r\n\r\n" + body}};
    ordinary.Bodies = {connectedAnswer({.backend = "none"})};
    const runOutcome outcome = runOne(std::move(ordinary));
    EXPECT_TRUE(answered(outcome.Host, outcome.Run.Bodies.front()));
    return outcome.Host.PeakRssKiB;
  }

  runOutcome runOne(hostileRun run) {
    runOutcome outcome;
    {
      // Stopped before the run moves on: its threads play from the run.
      const hostileBridge player(run);
      if (player.listening()) {
        play(run, player, outcome);
      } else {
        outcome.Problem = "the bridge cannot listen";
      }
    }
    outcome.LauncherPeakKiB = ownPeakKiB();
    run.Answer = {};
    run.Probe.reset();
    outcome.Run = std::move(run);
    return outcome;
  }

  void play(const hostileRun& run, const hostileBridge& player, runOutcome& outcome) {
    const std::filesystem::path config = dir.path() / "runs" / std::to_string(++runsStarted_);
    dir.write(
        config.lexically_relative(dir.path()) / "Okomari Brenvale" / "Padlink" / "public.json",
        descriptorText(player.port(), run.Token));
    const hostLaunch& launch = hostLaunch::current();
    std::vector<std::string> env = launch.baseEnvironment();
    for (std::string& variable : launch.profileAt(config)) env.push_back(std::move(variable));
#if BRENVALE_TEST_ADDRESS_SANITIZER
    // AddressSanitizer keeps freed memory aside to catch a use after it is freed, by default up
    // to 256 MiB: a small quarantine keeps the memory bound about the host's own buffers.
    env.push_back("ASAN_OPTIONS=quarantine_size_mb=8");
#endif
    for (int attempt = 0; attempt < 2; ++attempt) {
      child process(childOptions{
          .Argv = launch.commandLine(host.host(), {std::string(allowedOrigin)}),
          .Env = env,
          .Cwd = host.dir(),
          .Input = requestFrame(run.Request),
      });
      if (!process.started()) outcome.Problem = process.startProblem();
      const auto started = clock::now();
      // Past the longest the host may take, so that a late answer is seen as late.
      const auto probe = run.Status ? 3000ms : 0ms;
      outcome.Host = process.finish(run.Deadline + probe + margin() + 5s);
      outcome.Ended = started + std::chrono::duration_cast<clock::duration>(outcome.Host.Elapsed);
      if (!launcherFailedToStart(outcome.Host)) break;
    }
    outcome.Arrivals = player.arrivals();
    outcome.EndlessTaken = player.endlessBytesTaken();
  }

  std::atomic<int> runsStarted_{0};
};

using HostileBridgeDeadline = HostileBridge;

TEST_F(HostileBridge, SeededAnswersGetOneFrameWithinTheDeadline) {
  const std::uint64_t first = firstSeed(1);
  const std::size_t count = runCount(300);
  std::cout << "seeds " << first << " to " << first + count - 1 << "\n";
  expectAnsweredWell(count, 8, [&](std::size_t index) { return quickRun(first + index); });
}

TEST_F(HostileBridgeDeadline, SeededStallsAreWaitedOutToTheDeadline) {
  const std::uint64_t first = firstSeed(1);
  const std::size_t count = runCount(16);
  std::cout << "seeds " << first << " to " << first + count - 1 << "\n";
  // All at once: they wait, and so the whole takes one deadline.
  expectAnsweredWell(count, count, [&](std::size_t index) { return stallingRun(first + index); });
}

TEST_F(HostileBridge, EndlessHeadOrBodyIsCutOffBeforeTheDeadline) {
  expectCutOff({endlessFraming::headerValue, endlessFraming::reasonPhrase,
                endlessFraming::bodyBytes, endlessFraming::chunkData, endlessFraming::smallChunks});
}

// Chunk lines and trailers have limits of their own: endless ones end the answer at once.
TEST_F(HostileBridge, EndlessChunkFramingIsCutOffBeforeTheDeadline) {
  expectCutOff(
      {endlessFraming::chunkExtension, endlessFraming::chunkSizeZeros, endlessFraming::trailer});
}

// A chunk line past its limit makes the answer invalid, whatever valid body follows.
TEST_F(HostileBridge, OversizedChunkExtensionIsInvalid) {
  expectAnsweredWell(2, 2, [](std::size_t index) {
    return oversizedRun(firstSeed(1) + index, oversized::chunkExtension);
  });
}

// A megabyte of empty catalogue entries: only the entries that are kept are built.
TEST_F(HostileBridge, AnswerWithinTheLimitsTakesAFewMiB) {
  expectAnsweredWell(
      1, 1, [](std::size_t) { return oversizedRun(firstSeed(1), oversized::emptyEntries); }, {},
      8 * 1024);
}

// The head's limit counts the whole head, whatever writes it comes in: one sentence a size.
TEST_F(HostileBridge, HeadLimitHoldsHoweverTheHeadIsWritten) {
  const std::size_t sizes[] = {8192, 8193, 12000};
  const writePattern patterns[] = {writePattern::whole, writePattern::halves,
                                   writePattern::of4000, writePattern::byByte};
  expectAnsweredWell(std::size(sizes) * std::size(patterns), 4, [&](std::size_t index) {
    return headRun(sizes[index / std::size(patterns)], patterns[index % std::size(patterns)]);
  });
}

// Interim answers are skipped, up to the deadline if they never end.
TEST_F(HostileBridgeDeadline, EndlessInterimAnswersEndByTheDeadline) {
  expectAnsweredWell(2, 2, [](std::size_t index) {
    return endlessRun(firstSeed(1) + index, endlessFraming::interimAnswers);
  });
}

}  // namespace
}  // namespace brenvale::blackbox
