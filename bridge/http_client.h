#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_stream.h"
#include "base/error.h"

// The HTTP client, kept behind this header so that one translation unit alone compiles the
// networking library.
namespace brenvale::http {

using clock = std::chrono::steady_clock;

// A request ready to send to the bridge on 127.0.0.1.
struct outgoingRequest {
  std::string method;  // "GET" or "POST"
  std::uint16_t port = 0;
  std::string target;  // the path, e.g. "/v1/status"
  std::string authorization;
  std::optional<std::string> jsonBody;  // sent with Content-Type and Content-Length
};

// Builds a request for http://127.0.0.1:PORT/PATH carrying the token as its bearer
// credential. Fails for a method other than GET and POST or a port outside 1 to 65535.
result<outgoingRequest> buildRequest(std::string_view method, std::int64_t port,
                                     std::string_view target, std::string_view token,
                                     std::optional<std::string> jsonBody);

// An answer whose head has been read. Its body is read through body(), within the deadline
// the request was sent with, and is closed, read or not, when the answer is destroyed. An
// answer must be destroyed before the client that sent it.
class answer {
 public:
  answer(answer&&) noexcept;
  answer& operator=(answer&&) noexcept;
  ~answer();

  int statusCode() const;
  byteSource& body();

  struct state;

 private:
  friend class client;
  explicit answer(std::unique_ptr<state> s);
  std::unique_ptr<state> state_;
};

// Plain HTTP/1.1 to the loopback address: a connection of its own for each request, announced
// to close after the answer; no proxy whatever the environment says, no redirect followed, no
// cookies, no retry, no time limit but each request's deadline. Nothing is pooled: a
// connection lives exactly as long as its answer, so no idle one is left to close.
class client {
 public:
  client();
  client(const client&) = delete;
  client& operator=(const client&) = delete;
  ~client();

  // Connects, sends the request and reads the answer's head, failing once deadline passes.
  result<answer> send(const outgoingRequest& request, clock::time_point deadline);

 private:
  struct context;
  std::unique_ptr<context> context_;
};

}  // namespace brenvale::http
