// The bridge's answer as the HTTP client reads it, head and body, with the client's own limits:
// the fuzzer's bytes are what a bridge on 127.0.0.1 sends back to the client's request, in
// writes of a size the input chooses, then the bridge ends its side. Whatever arrives, the
// client either fails as unreachable or gives a status code and a body that reads within its
// limit or fails. For answers in a plain, unambiguous form (a status line, a few distinct
// header fields, a Content-Length, simple chunks or a body up to the end) the code and body
// must be the ones a reading written out here finds.
//
// Input: one byte for the size of the writes, then the answer's bytes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "base/bounded_read.h"
#include "bridge/http_client.h"
#include "bridge/operation.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/loopback_listener.h"

namespace brenvale::fuzz {
namespace {

using namespace std::chrono_literals;

// What a plainly formed answer must give.
struct plainAnswer {
  int Code = 0;
  std::optional<std::string> Body;  // none: reading the body fails
};

bool tokenCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }

std::string lowerCase(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

// The next line up to CRLF; none when the bytes end first.
std::optional<std::string_view> takeLine(std::string_view& rest) {
  const auto end = rest.find("\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end + 2);
  return line;
}

// Reads `answer` when it keeps to a plain form that leaves no room for interpretation; none
// when it does not (then only the client's general promises are checked).
std::optional<plainAnswer> readPlainly(std::string_view answer) {
  std::string_view rest = answer;
  const auto status = takeLine(rest);
  if (!status || status->size() < 14 || !status->starts_with("HTTP/1.1 ") || (*status)[12] != ' ')
    return std::nullopt;
  const std::string_view digits = status->substr(9, 3);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int code = std::stoi(std::string(digits));
  // No interim answers, and none of the codes that never carry a body.
  if (code < 200 || code > 599 || code == 204 || code == 304) return std::nullopt;
  const std::string_view reason = status->substr(13);
  if (!std::all_of(reason.begin(), reason.end(),
                   [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == ' '; }))
    return std::nullopt;

  std::set<std::string> names;
  std::optional<std::size_t> length;
  bool chunked = false;
  for (;;) {
    const auto line = takeLine(rest);
    if (!line || line->size() > 200 || names.size() > 20) return std::nullopt;
    if (line->empty()) break;
    const auto colon = line->find(": ");
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view name = line->substr(0, colon);
    const std::string_view value = line->substr(colon + 2);
    if (!std::all_of(name.begin(), name.end(), tokenCharacter) || value.empty() ||
        value.front() == ' ' || value.back() == ' ' ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c > ' ' && c < 0x7F; }))
      return std::nullopt;
    const std::string lowered = lowerCase(name);
    if (!names.insert(lowered).second) return std::nullopt;
    // The fields whose values the client reads as lists of tokens: one plain token only.
    if ((lowered == "connection" || lowered == "proxy-connection" || lowered == "upgrade") &&
        !std::all_of(value.begin(), value.end(), tokenCharacter))
      return std::nullopt;
    if (lowered == "content-length") {
      if (value.size() > 7 || (value.size() > 1 && value.front() == '0') ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
      length = static_cast<std::size_t>(std::stoul(std::string(value)));
    } else if (lowered == "transfer-encoding") {
      if (value != "chunked") return std::nullopt;
      chunked = true;
    }
  }
  if (length && chunked) return std::nullopt;

  if (length) {
    if (rest.size() < *length) return plainAnswer{code, std::nullopt};
    return plainAnswer{code, std::string(rest.substr(0, *length))};
  }
  if (!chunked) return plainAnswer{code, std::string(rest)};
  std::string body;
  for (;;) {
    const auto line = takeLine(rest);
    if (!line) {
      // Cut short inside a size line that is plain so far: reading must fail.
      const bool plainSoFar = rest.size() <= 6 && std::all_of(rest.begin(), rest.end(), [](char c) {
                                return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                              });
      if (plainSoFar) return plainAnswer{code, std::nullopt};
      return std::nullopt;
    }
    if (line->empty() || line->size() > 6 || (line->size() > 1 && line->front() == '0') ||
        !std::all_of(line->begin(), line->end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
      return std::nullopt;
    const std::size_t size = std::stoul(std::string(*line), nullptr, 16);
    if (size == 0) {
      // The last chunk, and no trailer.
      if (rest.empty() || rest == "\r") return plainAnswer{code, std::nullopt};
      if (!rest.starts_with("\r\n")) return std::nullopt;
      return plainAnswer{code, body};
    }
    if (rest.size() < size + 2) {
      if (rest.size() <= size || rest.substr(size) == "\r") return plainAnswer{code, std::nullopt};
      return std::nullopt;
    }
    if (rest.substr(size, 2) != "\r\n") return std::nullopt;
    body.append(rest.substr(0, size));
    rest.remove_prefix(size + 2);
  }
}

// The bridge's side, on a thread of its own: takes each connection in turn, reads the
// request's head, sends the answer it was given, ends its side, and once the client is done
// resets the connection, so that no closed connection waits out TIME_WAIT on a port.
class loopbackBridge {
 public:
  loopbackBridge() {
    const testing::loopbackListener listening = testing::listenOnLoopback(4);
    if (listening.Socket < 0) finding("the loopback bridge cannot listen");
    listener_ = listening.Socket;
    port_ = listening.Port;
    std::thread([this] { serve(); }).detach();
  }

  std::uint16_t port() const { return port_; }

  // Hands the next connection its answer.
  void answerWith(std::string bytes, std::size_t piece) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(bytes);
    piece_ = piece;
    clientDone_ = false;
    closed_ = false;
    ready_ = true;
    changed_.notify_all();
  }

  // The client has finished with the connection: it may be reset now. Waits until it is.
  void finish() {
    std::unique_lock lock(mutex_);
    clientDone_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return closed_; });
  }

 private:
  void serve() {
    for (;;) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::string answer;
      std::size_t piece = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return ready_; });
        ready_ = false;
        answer = std::move(answer_);
        piece = piece_;
      }
      // Each write its own segment, at once: small writes would otherwise wait for
      // acknowledgements.
      const int noDelay = 1;
      ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
      readHead(connection);
      sendAll(connection, answer, piece);
      ::shutdown(connection, SHUT_WR);
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return clientDone_; });
      }
      const linger reset{1, 0};
      ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      ::close(connection);
      std::lock_guard lock(mutex_);
      closed_ = true;
      changed_.notify_all();
    }
  }

  static void readHead(int connection) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd ready{connection, POLLIN, 0};
      if (::poll(&ready, 1, 2000) <= 0) return;
      const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      head.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Gives up when the client stops taking bytes: it has already seen what it needed.
  void sendAll(int connection, std::string_view bytes, std::size_t piece) {
    while (!bytes.empty()) {
      pollfd ready{connection, POLLOUT, 0};
      if (::poll(&ready, 1, 100) <= 0) {
        std::lock_guard lock(mutex_);
        if (clientDone_) return;
        continue;
      }
      const ssize_t n = ::send(connection, bytes.data(), std::min(piece, bytes.size()),
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string answer_;
  std::size_t piece_ = 1;
  bool ready_ = false;
  bool clientDone_ = false;
  bool closed_ = false;
};

constexpr std::string_view token =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

void checkAnswer(std::string_view bytes, std::size_t piece) {
  static loopbackBridge bridge;
  bridge.answerWith(std::string(bytes), piece);
  const auto request = http::buildRequest("GET", bridge.port(), "/v1/status", token, std::nullopt);
  require(request.has_value(), "the request cannot be built");
  // Far beyond what one answer takes: every answer here ends with the bridge's side.
  auto answered = http::send(*request, http::clock::now() + 20s);
  std::optional<int> code;
  std::optional<result<std::string>> body;
  if (answered) {
    code = answered->statusCode();
    auto read = answered->readBody(maxAnswerSize);
    body = read ? result<std::string>(std::string(*read)) : result<std::string>(read.error());
  }
  bridge.finish();

  if (!answered) {
    require(answered.error().Kind == failure::unreachable, "an answer fails but as unreachable");
  } else {
    require(*code >= 0 && *code <= 999, "a status code of more than three digits");
    const failure kind = body->has_value() ? failure::unreadable : body->error().Kind;
    require(kind == failure::unreadable || kind == failure::tooLarge ||
                kind == failure::malformed || kind == failure::endOfInput,
            "a body fails but as unreadable, too large, malformed or cut short");
  }
  const auto plain = readPlainly(bytes);
  if (!plain) return;
  require(answered.has_value(), "a plain answer's head was not read", bytes);
  require(*code == plain->Code, "a plain answer's status code was read otherwise", bytes);
  if (plain->Body) {
    require(body->has_value() && **body == *plain->Body, "a plain answer's body was read otherwise",
            bytes);
  } else {
    require(!body->has_value(), "a body cut short was read as complete", bytes);
  }
}

}  // namespace
}  // namespace brenvale::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brenvale::fuzz::fuzzInput in(data, size);
  const std::uint8_t choice = in.byte();
  const std::size_t piece = choice < 64 ? 1 + choice : 1 << 16;
  brenvale::fuzz::checkAnswer(in.rest(), piece);
  return 0;
}
