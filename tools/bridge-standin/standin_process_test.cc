// Runs the built stand-in as a child and talks to it over 127.0.0.1.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/bridge-standin/catalogue.h"
#include "tools/bridge-standin/descriptor.h"
#include "tools/bridge-standin/files.h"

namespace brenvale::standin {
namespace {

using namespace std::chrono_literals;
using testing::child;
using testing::childOptions;
using testing::childOutcome;
using testing::clock;
using testing::environmentWith;
using testing::tempDir;

// Eight digits eight times over give the 64 lower-case hex digits that isWellFormedToken asks for.
// The first test also searches the log and the output for this text, to show that it was masked.
const std::string token = "5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e";

// The built stand-in with `args`, in the test's own environment.
childOptions standin(const std::vector<std::string>& args) {
  std::vector<std::string> argv{BRENVALE_STANDIN_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return {.Argv = std::move(argv), .Env = environmentWith({})};
}

// One client socket, owned by the object: the destructor closes it, and copying is deleted because
// two owners would close the same descriptor twice. A failed connect leaves fd at -1, so the
// caller learns of it when send returns false.
class connection {
 public:
  explicit connection(std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~connection() {
    if (fd >= 0) ::close(fd);
  }
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;

  // Loops because the kernel may take only part of the bytes at once. No flag holds back SIGPIPE,
  // which is why the tests that send ignore that signal first; a write to a closed peer then gives
  // false instead of ending the test.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd, bytes.data(), bytes.size(), 0);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads until the stand-in closes, `quiet` passes with nothing new, or `most` bytes came.
  std::string receive(std::chrono::milliseconds quiet = 5s, std::size_t most = SIZE_MAX) {
    std::string data;
    char buffer[65536];
    // `most` is where reading stops, not a cap: each recv takes up to a full buffer, so the result
    // can run up to 65,535 bytes past it. Callers that read an endless answer therefore compare
    // sizes with "at least".
    while (data.size() < most) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return data;
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // Zero is the orderly end of the stream and a negative value an error such as a reset; both
      // count as closed.
      if (n <= 0) {
        closed = true;
        return data;
      }
      data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
  }

  int fd = -1;
  bool closed = false;
};

// An empty `authorization` leaves the field out altogether, which differs from sending a wrong
// one. An empty body likewise sends neither Content-Type nor Content-Length.
std::string request(std::uint16_t port, const std::string& method, const std::string& target,
                    const std::string& authorization, const std::string& body = "") {
  std::string text =
      method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  if (!authorization.empty()) text += "Authorization: " + authorization + "\r\n";
  if (!body.empty())
    text +=
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

// The whole expected answer, with `head` as the start of the body after the blank line. `length`
// is separate from head.size() because stalled and endless answers announce more than they send.
std::string header(const std::string& head, const std::string& status, std::size_t length) {
  return "HTTP/1.1 " + status +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) +
         "\r\nConnection: close\r\n\r\n" + head;
}

TEST(StandinProcessTest, ServesLogsInjectsFaultsAndCleansUp) {
  ::signal(SIGPIPE, SIG_IGN);
  tempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // Faults are keyed by path, and under /v1/action by the "id" in the request's body. The entries
  // with ignoreToken are requested below without any Authorization field.
  std::ofstream(dir.path() / "faults.json") << R"({
    "/v1/obs-status": {"silent": true},
    "/v1/action": {"byId": {"obs-replay": {"stallAfter": 4, "body": "{\"ok\":true}"},
                            "obs-clip": {"endless": true, "ignoreToken": true},
                            "pause-rewards": {"raw": ["A", {"text": "bc", "count": 3}, "D"],
                                              "ignoreToken": true},
                            "sound-stop-all": {"raw": ["X", {"text": "0"}], "ignoreToken": true}}}
  })";
  std::filesystem::path log = dir.path() / "requests.jsonl";
  child process(
      standin({"--config-dir", (dir.path() / "config").string(), "--token", token, "--log",
               log.string(), "--scenario", (dir.path() / "faults.json").string()}));
  ASSERT_TRUE(process.started()) << process.startProblem();

  // No --port is passed, so this line is the only way the test learns the port. Waiting for it
  // also ensures that the socket listens before the first connect.
  auto first = process.readLine(10s);
  ASSERT_TRUE(first);
  const std::string prefix = "Bridge stand-in listening on 127.0.0.1:";
  ASSERT_TRUE(first->starts_with(prefix)) << *first;
  std::string digits = first->substr(prefix.size());
  // Checked before std::stoi, which would throw on text without digits and silently ignore
  // anything after them.
  ASSERT_TRUE(!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos)
      << *first;
  auto port = static_cast<std::uint16_t>(std::stoi(digits));
  ASSERT_GT(port, 0);
  std::filesystem::path descriptor =
      dir.path() / "config" / "Okomari Brenvale" / "Padlink" / "public.json";
  EXPECT_EQ(process.readLine(10s), "Descriptor: " + descriptor.string());

  EXPECT_EQ(readWholeFile(descriptor), descriptorContent(port, token));
  struct stat info {};
  ASSERT_EQ(::stat(descriptor.c_str(), &info), 0);
  // The mask drops the file type bits from st_mode; what is left must be read and write for the
  // owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A silent answer holds its connection while the others are served.
  connection silent(port);
  ASSERT_TRUE(silent.send(request(port, "GET", "/v1/obs-status", "Bearer " + token)));

  connection status(port);
  ASSERT_TRUE(status.send(request(port, "GET", "/v1/status", "Bearer " + token)));
  std::string sample(sampleStatus());
  EXPECT_EQ(status.receive(), header(sample, "200 OK", sample.size()));
  EXPECT_TRUE(status.closed);

  // The token here has the right length and form, so the refusal comes from its value. The body
  // expected is 32 bytes long: 12 for {"ok":false, then 8 for "error": then 11 for "Forbidden" and
  // 1 for the closing brace.
  connection refused(port);
  ASSERT_TRUE(refused.send(request(port, "GET", "/v1/status", "Bearer " + std::string(64, '0'))));
  EXPECT_EQ(refused.receive(), header(R"({"ok":false,"error":"Forbidden"})", "403 Forbidden", 32));

  // The scenario's body {"ok":true} has 11 bytes and stallAfter is 4, so the head announces 11
  // while only {"ok arrives.
  connection stalled(port);
  ASSERT_TRUE(stalled.send(
      request(port, "POST", "/v1/action", "Bearer " + token, R"({"id":"obs-replay"})")));
  // The head and the first bytes come at once, then nothing: waiting for them is not timed,
  // only the quiet after them.
  const std::string stalledPart = header("{\"ok", "200 OK", 11);
  EXPECT_EQ(stalled.receive(10s, stalledPart.size()), stalledPart);
  EXPECT_EQ(stalled.receive(300ms), "");
  EXPECT_FALSE(stalled.closed);

  // Looked at only now, after other connections have been answered, to show that the silent one
  // neither blocked them nor was dropped meanwhile.
  EXPECT_EQ(silent.receive(100ms), "");
  EXPECT_FALSE(silent.closed);

  {
    connection endless(port);
    ASSERT_TRUE(endless.send(request(port, "POST", "/v1/action", "", R"({"id":"obs-clip"})")));
    std::string received = endless.receive(5s, 4 * 1024 * 1024);
    EXPECT_GE(received.size(), 4u * 1024 * 1024);
    EXPECT_TRUE(received.starts_with(header("", "200 OK", 1'000'000'000'000) + "    "));
  }

  // A raw answer of pieces, one repeated, and one whose last piece never ends.
  connection pieces(port);
  ASSERT_TRUE(pieces.send(request(port, "POST", "/v1/action", "", R"({"id":"pause-rewards"})")));
  // "A", then "bc" three times, then "D". A raw answer is sent as it stands, without status line
  // or header fields.
  EXPECT_EQ(pieces.receive(), "AbcbcbcD");
  EXPECT_TRUE(pieces.closed);
  {
    connection zeros(port);
    ASSERT_TRUE(zeros.send(request(port, "POST", "/v1/action", "", R"({"id":"sound-stop-all"})")));
    std::string received = zeros.receive(5s, 1024 * 1024);
    EXPECT_GE(received.size(), 1024u * 1024);
    // The search starts at index 1 to pass over the "X"; the piece "0" has no count in the
    // scenario and repeats without end.
    EXPECT_EQ(received.find_first_not_of('0', 1), std::string::npos);
    EXPECT_TRUE(received.starts_with("X0"));
  }

  // Every request was logged before its answer, and the token appears in no line.
  std::string logged = *readWholeFile(log);
  // Seven requests were sent: silent, status, refused, stalled, endless, pieces and zeros. A new
  // request above changes this number.
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 7);
  EXPECT_EQ(logged.find(token), std::string::npos);
  // Pins the order of the keys as well as their values, and stops after "receivedAt": because the
  // time differs from run to run.
  EXPECT_NE(
      logged.find(
          R"({"method":"GET","target":"/v1/status","version":11,"headers":[["Host","127.0.0.1:)" +
          std::to_string(port) +
          R"("],["Authorization","Bearer <token>"]],"body":"","bodyHex":"","tokenValid":true,)"
          R"("receivedAt":)"),
      std::string::npos)
      << logged;
  EXPECT_NE(logged.find(
                R"(["Authorization","<wrong token>"]],"body":"","bodyHex":"","tokenValid":false,)"),
            std::string::npos);

  // Stops with connections still held, and takes its descriptor along.
  ASSERT_TRUE(process.sendSignal(SIGTERM));
  const childOutcome stopped = process.finishBy(clock::now() + 10s);
  EXPECT_EQ(stopped.ExitStatus, 0) << stopped.describe();
  EXPECT_FALSE(std::filesystem::exists(descriptor));
  const std::string& printed = stopped.Out;
  EXPECT_EQ(printed.find(token), std::string::npos);
  EXPECT_NE(printed.find("GET /v1/obs-status -> silent\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("    Authorization: <wrong token>\n"), std::string::npos) << printed;
}

// Clients that end their side just as the two seconds the stand-in waits for that run out, a
// little before or after: the stand-in goes on serving, where the end of its wait once outlived
// the connection and ended the stand-in.
TEST(StandinProcessTest, KeepsServingClientsThatCloseAsItStopsWaitingForThem) {
  ::signal(SIGPIPE, SIG_IGN);
  // Even with --quiet the listening line must be printed, as the port is read from it.
  child process(standin({"--no-descriptor", "--quiet", "--token", token}));
  ASSERT_TRUE(process.started()) << process.startProblem();
  const auto first = process.readLine(10s);
  ASSERT_TRUE(first && first->starts_with("Bridge stand-in listening on 127.0.0.1:")) << *first;
  const auto port = static_cast<std::uint16_t>(std::stoi(first->substr(first->rfind(':') + 1)));

  constexpr std::size_t count = 200;
  std::vector<std::unique_ptr<connection>> clients;
  for (std::size_t i = 0; i < count; ++i) {
    clients.push_back(std::make_unique<connection>(port));
    ASSERT_TRUE(clients.back()->send(request(port, "GET", "/v1/status", "Bearer " + token)));
  }
  // Each answer read to the stand-in's end, and the time its wait began.
  std::vector<clock::time_point> ended(count);
  for (std::size_t i = 0; i < count; ++i) {
    clients[i]->receive(10s);
    ASSERT_TRUE(clients[i]->closed);
    ended[i] = clock::now();
  }
  // Closed in order, each at its end and two seconds, give or take four milliseconds.
  std::vector<std::pair<clock::time_point, std::size_t>> closing;
  // The closes are spread 40 microseconds apart around the two seconds: client 0 at 4 ms before,
  // client 100 exactly on them, client 199 at 3.96 ms after.
  for (std::size_t i = 0; i < count; ++i)
    closing.emplace_back(ended[i] + 2s + std::chrono::microseconds(40 * i) - 4ms, i);
  // Pairs sort by time first. Without this, sleeping until a later time would delay closes that
  // were due earlier.
  std::ranges::sort(closing);
  for (const auto& [when, i] : closing) {
    std::this_thread::sleep_until(when);
    ::close(clients[i]->fd);
    // Keeps the destructor from closing this number again, when it may already belong to another
    // socket such as `after`.
    clients[i]->fd = -1;
  }
  std::this_thread::sleep_for(100ms);

  connection after(port);
  ASSERT_TRUE(after.send(request(port, "GET", "/v1/status", "Bearer " + token)));
  EXPECT_TRUE(after.receive(10s).starts_with("HTTP/1.1 200 OK\r\n"));
  ASSERT_TRUE(process.sendSignal(SIGTERM));
  const childOutcome outcome = process.finish(10s);
  EXPECT_TRUE(outcome.Exited && outcome.ExitStatus == 0) << outcome.describe();
  EXPECT_EQ(outcome.Err, "");
}

TEST(StandinProcessTest, ExitStatusForHelpAndBadStarts) {
  tempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string broken = (dir.path() / "broken.json").string();
  const std::string typo = (dir.path() / "typo.json").string();
  std::ofstream(broken) << "{\"ok\":true,\n";
  std::ofstream(typo) << R"({"/v1/satus": {"status": 500}})";
  struct startCase {
    std::vector<std::string> args;
    int exitStatus;
    std::string stdoutStart;
    std::string stderrText = "";  // when given, the whole of it
  };
  // A command line that cannot be understood exits with 2, a file that cannot be used with 1.
  const std::vector<startCase> cases = {
      {{"--help"}, 0, "Usage: brenvale-bridge-standin"},
      {{"--port", "http"}, 2, ""},
      {{"--frobnicate"}, 2, ""},
      {{"--no-descriptor", "--status", broken},
       1,
       "",
       "brenvale-bridge-standin: " + broken +
           ": status is not JSON: incomplete JSON at line 2, column 1\n"},
      {{"--no-descriptor", "--scenario", broken},
       1,
       "",
       "brenvale-bridge-standin: " + broken +
           ": scenario is not JSON: incomplete JSON at line 2, column 1\n"},
      {{"--no-descriptor", "--scenario", typo},
       1,
       "",
       "brenvale-bridge-standin: " + typo +
           R"(: "/v1/satus": is no path the stand-in answers: use "/v1/status", "/v1/action" )"
           "or \"/v1/obs-status\"\n"},
      {{"--no-descriptor", "--scenario", (dir.path() / "missing.json").string()}, 1, ""},
  };
  for (const startCase& c : cases) {
    child process(standin(c.args));
    ASSERT_TRUE(process.started()) << process.startProblem();
    // No signal is sent: each case must end by itself within the ten seconds.
    const childOutcome ended = process.finish(10s);
    const std::string& printed = ended.Out;
    EXPECT_EQ(ended.ExitStatus, c.exitStatus) << c.args[0];
    EXPECT_TRUE(printed.starts_with(c.stdoutStart)) << printed;
    // Every string starts with the empty one, so the check above proves nothing here and the
    // output is compared whole.
    if (c.stdoutStart.empty()) {
      EXPECT_EQ(printed, "");
    }
    if (!c.stderrText.empty()) {
      EXPECT_EQ(ended.Err, c.stderrText);
    }
  }
}

}  // namespace
}  // namespace brenvale::standin
