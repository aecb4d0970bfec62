// Runs the built stand-in as a child and talks to it over 127.0.0.1.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/bridge-standin/catalogue.h"
#include "tools/bridge-standin/descriptor.h"
#include "tools/bridge-standin/files.h"

extern char** environ;

namespace brenvale::standin {
namespace {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

const std::string token = "5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e";

class tempDir {
 public:
  tempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "standin-process-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~tempDir() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  tempDir(const tempDir&) = delete;
  tempDir& operator=(const tempDir&) = delete;

  std::filesystem::path path;
};

// The child, ended by its pid if a test leaves it running.
class child {
 public:
  explicit child(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<std::string> all = {BRENVALE_STANDIN_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid, BRENVALE_STANDIN_PATH, &actions, nullptr, argv.data(), environ) != 0)
      pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out = fds[0];
  }
  ~child() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
  }
  child(const child&) = delete;
  child& operator=(const child&) = delete;

  // One line of stdout, without its newline; none if none came in time.
  std::optional<std::string> line(std::chrono::milliseconds limit = 10s) {
    auto end = clock::now() + limit;
    for (;;) {
      if (auto nl = pending.find('\n'); nl != std::string::npos) {
        std::string text = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return text;
      }
      if (!readSome(end)) return std::nullopt;
    }
  }

  // Everything left on stdout, once the child has closed it.
  std::string rest() {
    auto end = clock::now() + 10s;
    while (readSome(end)) {
    }
    return std::exchange(pending, "");
  }

  // The exit status, or -1 if it did not exit normally in time.
  int waitForExit(std::chrono::milliseconds limit = 10s) {
    auto end = clock::now() + limit;
    while (clock::now() < end) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

  pid_t pid = -1;

 private:
  bool readSome(clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
    pollfd p{out, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[4096];
    ssize_t n = ::read(out, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int out = -1;
  std::string pending;
};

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
    while (data.size() < most) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return data;
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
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

std::string header(const std::string& head, const std::string& status, std::size_t length) {
  return "HTTP/1.1 " + status +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) +
         "\r\nConnection: close\r\n\r\n" + head;
}

TEST(StandinProcessTest, ServesLogsInjectsFaultsAndCleansUp) {
  ::signal(SIGPIPE, SIG_IGN);
  tempDir dir;
  ASSERT_FALSE(dir.path.empty());
  std::ofstream(dir.path / "faults.json") << R"({
    "/v1/obs-status": {"silent": true},
    "/v1/action": {"byId": {"obs-replay": {"stallAfter": 4, "body": "{\"ok\":true}"}}},
    "/stream": {"endless": true, "ignoreToken": true}
  })";
  std::filesystem::path log = dir.path / "requests.jsonl";
  child standin({"--config-dir", (dir.path / "config").string(), "--token", token, "--log",
                 log.string(), "--scenario", (dir.path / "faults.json").string()});
  ASSERT_GT(standin.pid, 0);

  auto first = standin.line();
  ASSERT_TRUE(first);
  const std::string prefix = "Bridge stand-in listening on 127.0.0.1:";
  ASSERT_TRUE(first->starts_with(prefix)) << *first;
  std::string digits = first->substr(prefix.size());
  ASSERT_TRUE(!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos)
      << *first;
  auto port = static_cast<std::uint16_t>(std::stoi(digits));
  ASSERT_GT(port, 0);
  std::filesystem::path descriptor =
      dir.path / "config" / "Okomari Brenvale" / "Padlink" / "public.json";
  EXPECT_EQ(standin.line(), "Descriptor: " + descriptor.string());

  EXPECT_EQ(readWholeFile(descriptor), descriptorContent(port, token));
  struct stat info {};
  ASSERT_EQ(::stat(descriptor.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A silent answer holds its connection while the others are served.
  connection silent(port);
  ASSERT_TRUE(silent.send(request(port, "GET", "/v1/obs-status", "Bearer " + token)));

  connection status(port);
  ASSERT_TRUE(status.send(request(port, "GET", "/v1/status", "Bearer " + token)));
  std::string sample(sampleStatus());
  EXPECT_EQ(status.receive(), header(sample, "200 OK", sample.size()));
  EXPECT_TRUE(status.closed);

  connection refused(port);
  ASSERT_TRUE(refused.send(request(port, "GET", "/v1/status", "Bearer " + std::string(64, '0'))));
  EXPECT_EQ(refused.receive(), header(R"({"ok":false,"error":"Forbidden"})", "403 Forbidden", 32));

  connection stalled(port);
  ASSERT_TRUE(stalled.send(
      request(port, "POST", "/v1/action", "Bearer " + token, R"({"id":"obs-replay"})")));
  EXPECT_EQ(stalled.receive(300ms), header("{\"ok", "200 OK", 11));
  EXPECT_FALSE(stalled.closed);

  EXPECT_EQ(silent.receive(100ms), "");
  EXPECT_FALSE(silent.closed);

  {
    connection endless(port);
    ASSERT_TRUE(endless.send(request(port, "GET", "/stream", "")));
    std::string received = endless.receive(5s, 4 * 1024 * 1024);
    EXPECT_GE(received.size(), 4u * 1024 * 1024);
    EXPECT_TRUE(received.starts_with(header("", "200 OK", 1'000'000'000'000) + "    "));
  }

  // Every request was logged before its answer, and the token appears in no line.
  std::string logged = *readWholeFile(log);
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 5);
  EXPECT_EQ(logged.find(token), std::string::npos);
  EXPECT_NE(
      logged.find(
          R"({"method":"GET","target":"/v1/status","version":11,"headers":[["Host","127.0.0.1:)" +
          std::to_string(port) +
          R"("],["Authorization","Bearer <token>"]],"body":"","bodyHex":"","tokenValid":true})"
          "\n"),
      std::string::npos)
      << logged;
  EXPECT_NE(logged.find(
                R"(["Authorization","<wrong token>"]],"body":"","bodyHex":"","tokenValid":false})"),
            std::string::npos);

  // Stops with connections still held, and takes its descriptor along.
  ASSERT_EQ(::kill(standin.pid, SIGTERM), 0);
  EXPECT_EQ(standin.waitForExit(), 0);
  EXPECT_FALSE(std::filesystem::exists(descriptor));
  std::string printed = standin.rest();
  EXPECT_EQ(printed.find(token), std::string::npos);
  EXPECT_NE(printed.find("GET /v1/obs-status -> silent\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("    Authorization: <wrong token>\n"), std::string::npos) << printed;
}

TEST(StandinProcessTest, ExitStatusForHelpAndBadStarts) {
  tempDir dir;
  ASSERT_FALSE(dir.path.empty());
  std::ofstream(dir.path / "broken.json") << R"({"ok":true,)";
  struct startCase {
    std::vector<std::string> args;
    int exitStatus;
    std::string stdoutStart;
  };
  const std::vector<startCase> cases = {
      {{"--help"}, 0, "Usage: brenvale-bridge-standin"},
      {{"--port", "http"}, 2, ""},
      {{"--frobnicate"}, 2, ""},
      {{"--no-descriptor", "--status", (dir.path / "broken.json").string()}, 1, ""},
      {{"--no-descriptor", "--scenario", (dir.path / "missing.json").string()}, 1, ""},
  };
  for (const startCase& c : cases) {
    child standin(c.args);
    ASSERT_GT(standin.pid, 0);
    std::string printed = standin.rest();
    EXPECT_EQ(standin.waitForExit(), c.exitStatus) << c.args[0];
    EXPECT_TRUE(printed.starts_with(c.stdoutStart)) << printed;
    if (c.stdoutStart.empty()) {
      EXPECT_EQ(printed, "");
    }
  }
}

}  // namespace
}  // namespace brenvale::standin
