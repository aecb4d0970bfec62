// A whole status run, cut short by exhausted memory at every allocation it makes in turn: each
// time the browser must get exactly one valid frame, with the sentence of the stage that ran
// out. Each run goes in a child process of its own, since a failure where no exception may pass
// ends the process through the terminate handler; the bridge is a small loopback server here.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <set>
#include <string>

#include "channel/frame.h"
#include "channel/messages.h"
#include "host/run.h"
#include "tests/support/fake_streams.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/temp_dir.h"

namespace {

// Allocation failure, armed only in the child processes.
struct allocationFault {
  bool Armed = false;
  long Countdown = 0;      // allocations left before the first failure
  bool Persistent = true;  // every allocation after the first failure fails too
  bool Failed = false;
  int StagePipe = -1;  // receives the stage under way at the first failure, one byte
  const brenvale::progress* UnderWay = nullptr;
};
allocationFault fault;

bool failThisAllocation() noexcept {
  if (!fault.Armed) return false;
  if (fault.Failed) return fault.Persistent;
  if (fault.Countdown-- > 0) return false;
  fault.Failed = true;
  const char at = fault.UnderWay ? static_cast<char>(fault.UnderWay->Stage) : char{-1};
  (void)!::write(fault.StagePipe, &at, 1);
  return true;
}

void* allocate(std::size_t size, std::size_t alignment = 0) noexcept {
  if (failThisAllocation()) return nullptr;
  if (size == 0) size = 1;
  if (alignment > alignof(std::max_align_t))
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  return std::malloc(size);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment = 0) {
  void* p = allocate(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, std::align_val_t a) {
  return allocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return allocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace brenvale {
namespace {

const std::string origin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";
const std::string token(64, 'e');

// Answers every connection with the status, probe or action answer its request line asks for.
// It is a process of its own, not a thread: each run forks this process, and a fork copies a
// lock that another thread holds (the allocator's, say) as held, for ever.
class loopbackBridge {
 public:
  loopbackBridge() {
    const testing::loopbackListener listening = testing::listenOnLoopback(64);
    if (listening.Socket < 0) return;
    listener_ = listening.Socket;
    server_ = ::fork();
    if (server_ == 0) {
      serve();
      std::_Exit(0);
    }
    if (server_ > 0) port_ = listening.Port;
  }
  ~loopbackBridge() {
    if (server_ > 0) {
      ::kill(server_, SIGKILL);
      ::waitpid(server_, nullptr, 0);
    }
    if (listener_ >= 0) ::close(listener_);
  }
  loopbackBridge(const loopbackBridge&) = delete;
  loopbackBridge& operator=(const loopbackBridge&) = delete;

  int port() const { return port_; }

 private:
  void serve() {
    for (;;) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0) break;
        head.append(buffer, static_cast<std::size_t>(got));
      }
      std::string body = R"({"ok":true})";
      if (head.starts_with("GET /v1/status "))
        body = R"({"ok":true,"version":"2.1","backend":"obs","shield":true,)"
               R"("actions":[{"id":"stream-transform:a","label":"A"}],)"
               R"("soundpads":[{"id":"sound:b","label":"B"},{"id":"sound:c","label":"C"}]})";
      else if (head.starts_with("GET /v1/obs-status "))
        body = R"({"ok":true,"stream":true})";
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
          "Connection: close\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body;
      (void)!::write(connection, answer.data(), answer.size());
      ::close(connection);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  pid_t server_ = -1;
};

// Standard output as the child has it: written straight to a pipe, allocating nothing.
class pipeSink final : public byteSink {
 public:
  explicit pipeSink(int fd) : fd_(fd) {}
  result<void> write(std::span<const char> data) override {
    while (!data.empty()) {
      const ssize_t put = ::write(fd_, data.data(), data.size());
      if (put <= 0) return fail(failure::unwritable, {});
      data = data.subspan(static_cast<std::size_t>(put));
    }
    return {};
  }

 private:
  int fd_;
};

std::string readAll(int fd) {
  std::string all;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return all;
    all.append(buffer, static_cast<std::size_t>(got));
  }
}

// What one run in a child gave.
struct childRun {
  int ExitStatus = -1;
  std::string Output;
  std::optional<stage> FailedAt;  // none: no allocation failed, the run went through
};

class LastResort : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(bridge.port(), 0);
    dir.write("com.okomari.brenvale.json",
              R"({"name":"com.okomari.brenvale","allowed_origins":[")" + origin + R"("]})");
    dir.write("config/Okomari Brenvale/Padlink/public.json", R"({"version":1,"port":)" +
                                                                 std::to_string(bridge.port()) +
                                                                 R"(,"token":")" + token + R"("})");
  }

  // One status run in a child process whose allocations fail from the n-th on (or only the
  // n-th, when not persistent).
  childRun runFailingAt(long n, bool persistent) {
    int out[2], stages[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(stages, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(out[0]);
      ::close(stages[0]);
      testing::memorySource input(testing::frame(R"({"mode":"public","op":"status"})"));
      pipeSink output(out[1]);
      const std::filesystem::path executable = dir.path() / "brenvale-host";
      const std::filesystem::path configuration = dir.path() / "config";
      const runInputs inputs{
          .executablePath = [&]() -> result<std::filesystem::path> { return executable; },
          .origin = [] { return std::optional<std::string>(origin); },
          .input = input,
          .output = output,
          .configurationDirectory = [&]() -> result<std::filesystem::path> {
            return configuration;
          },
      };
      static progress underWay;
      fault = {true, n, persistent, false, stages[1], &underWay};
      runGuarded(inputs, underWay);
      fault.Armed = false;
      std::_Exit(0);
    }
    ::close(out[1]);
    ::close(stages[1]);
    childRun ran;
    ran.Output = readAll(out[0]);
    const std::string failedAt = readAll(stages[0]);
    ::close(out[0]);
    ::close(stages[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) ran.ExitStatus = WEXITSTATUS(status);
    if (!failedAt.empty()) ran.FailedAt = static_cast<stage>(failedAt[0]);
    return ran;
  }

  loopbackBridge bridge;
  testing::tempDir dir;
};

// Bytes with everything but printable ASCII as \xNN, for failure messages.
std::string printable(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      shown.push_back(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
      shown += hex;
    }
  }
  return shown;
}

// The frame writeResponse makes of a refusal.
std::string refusalFrame(std::string_view sentence) {
  testing::recordingSink written;
  EXPECT_TRUE(writeResponse(written, false, sentence, std::nullopt));
  return written.all();
}

// True for one whole frame, its length right, of a response object with a fixed sentence.
bool oneValidFrame(const std::string& bytes) {
  if (bytes.size() < 4) return false;
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < 4; ++i)
    length |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  if (bytes.size() != 4 + length) return false;
  const std::string body = bytes.substr(4);
  return body.starts_with(R"({"ok":true,"message":")") ||
         body.starts_with(R"({"ok":false,"message":")");
}

TEST_F(LastResort, ExhaustedMemoryAtEveryAllocationOfAStatusRunGivesTheStagesSentence) {
  std::set<stage> reached;
  for (long n = 0;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    const childRun ran = runFailingAt(n, true);
    ASSERT_EQ(ran.ExitStatus, 0);
    if (!ran.FailedAt) {
      // Past the last allocation: the run went through.
      EXPECT_TRUE(ran.Output.substr(4).starts_with(
          R"({"ok":true,"message":"Connected to Brenvale.","status":{"version":"2.1")"));
      break;
    }
    progress at;
    at.Stage = *ran.FailedAt;
    at.Unanswered = messages::notReachable;
    EXPECT_EQ(printable(ran.Output), printable(refusalFrame(lastResortAnswer(at).Message)))
        << "stage " << static_cast<int>(at.Stage);
    reached.insert(at.Stage);
    ASSERT_LT(n, 100000);
  }
  for (const stage s : {stage::caller, stage::request, stage::profile, stage::descriptor,
                        stage::exchange, stage::answer, stage::report, stage::response})
    EXPECT_TRUE(reached.contains(s)) << "no allocation in stage " << static_cast<int>(s);
}

TEST_F(LastResort, OneFailedAllocationAnywhereStillGivesOneValidFrame) {
  for (long n = 0;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    const childRun ran = runFailingAt(n, false);
    ASSERT_EQ(ran.ExitStatus, 0);
    EXPECT_TRUE(oneValidFrame(ran.Output)) << printable(ran.Output);
    if (!ran.FailedAt) break;
    ASSERT_LT(n, 100000);
  }
}

}  // namespace
}  // namespace brenvale
