#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "bridge/http_answer.h"

// The HTTP client, kept behind this header so that one translation unit alone compiles the
// networking library.
namespace brenvale::http {

using clock = std::chrono::steady_clock;

// A request ready to send to the bridge on 127.0.0.1.
struct outgoingRequest {
  std::string Method;  // "GET" or "POST"
  std::uint16_t Port = 0;
  std::string Target;  // the path, e.g. "/v1/status"
  std::string Authorization;
  std::optional<std::string> JsonBody;  // sent with Content-Type and Content-Length
};

// Builds a request for http://127.0.0.1:PORT/PATH carrying the token as its bearer
// credential. Fails with failure::invalidValue for a method other than GET and POST or a port
// outside 1 to 65535.
[[nodiscard]] result<outgoingRequest> buildRequest(std::string_view method, std::int64_t port,
                                                   std::string_view target, std::string_view token,
                                                   std::optional<std::string> jsonBody);

// The bytes of request on the wire: the request line, Host, Authorization and
// "Connection: close", then for a body its Content-Type and Content-Length and the body.
std::string wireText(const outgoingRequest& request);

// An answer whose head has been read. It owns its connection: the body is read through
// readBody, within the deadline the request was sent with, and the connection is closed, body
// read or not, when the answer is destroyed.
class answer {
 public:
  answer(answer&&) noexcept;
  answer& operator=(answer&&) noexcept;
  ~answer();

  int statusCode() const;
  // The whole body, as answerReader::readBody reads it; failure::unreadable once the deadline
  // passes. The text lives as long as the answer.
  [[nodiscard]] result<std::string_view> readBody(std::int64_t limit);
  // The body as it arrives, as answerReader::body gives it; failure::unreadable once the
  // deadline passes. The source lives as long as the answer.
  [[nodiscard]] byteSource& body(std::int64_t limit);
  // The length the head gives the body, when it gives one.
  [[nodiscard]] std::optional<std::uint64_t> bodyLength() const;

  struct state;

 private:
  friend result<answer> send(const outgoingRequest& request, clock::time_point deadline);
  explicit answer(std::unique_ptr<state> s);
  std::unique_ptr<state> state_;
};

// Plain HTTP/1.1 to the loopback address: a connection of its own for each request, announced
// to close after the answer; no proxy whatever the environment says, no redirect followed, no
// cookies, no retry, no time limit but the request's deadline. Connects, sends the request and
// reads the answer's head, skipping interim answers; fails with failure::unreachable once the
// deadline passes, or when nothing listens or the answer is not well-formed HTTP.
[[nodiscard]] result<answer> send(const outgoingRequest& request, clock::time_point deadline);

}  // namespace brenvale::http
