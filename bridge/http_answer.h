#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_stream.h"
#include "base/error.h"

// Reading an HTTP/1.1 answer from the bytes of a connection: the client reads the bridge's
// answers through it, and so can a test that makes up the bytes. Implemented in http_client.cc,
// the one unit that compiles the HTTP library.
namespace brenvale::http {

// What an answer may hold besides its body. Each is refused as soon as it is passed, however
// the bytes arrive, so that no answer makes the client keep more than these and its body limit.
struct answerLimits {
  std::size_t Head = 8192;       // the status line and the fields, through the empty line
  std::size_t ChunkLine = 4096;  // a chunk's size and extensions, through the line's end
  std::size_t Trailer = 8192;    // what follows the last chunk's line, through the empty line
};

// One answer read from connection, the head first and then, when asked for, the body. The
// connection must outlive the reader; the reader takes from it only what the answer holds, but
// in reads of its own size.
class answerReader {
 public:
  explicit answerReader(byteSource& connection, const answerLimits& limits = {});
  answerReader(answerReader&&) noexcept;
  answerReader& operator=(answerReader&&) noexcept;
  ~answerReader();

  // Reads the head of the final answer and gives its status code; interim answers (1xx other
  // than 101) before it are skipped. Fails with failure::endOfInput when the connection ends
  // before a head, with failure::malformed for what is not HTTP/1.0 or 1.1 or passes the head
  // limit, and as the connection fails. Called once.
  [[nodiscard]] result<int> readHead();

  // Reads the whole body after the head: at most limit bytes, else failure::tooLarge as soon as
  // that is known. Fails with failure::malformed for broken chunk framing or framing past its
  // limits, with failure::endOfInput for a body cut short, and as the connection fails. The text
  // lives as long as the reader; a second call gives it again.
  [[nodiscard]] result<std::string_view> readBody(std::int64_t limit);

  // The body after the head as it arrives, for a reader that keeps no more of it than it
  // needs: each read gives the next piece of it, 0 once the whole answer has been read, and
  // fails as readBody does, with failure::tooLarge as soon as more than limit bytes have come.
  // The source lives as long as the reader; only the first call's limit counts. Use either
  // this or readBody.
  [[nodiscard]] byteSource& body(std::int64_t limit);
  // The length the head gives the body, when it gives one; after readHead.
  [[nodiscard]] std::optional<std::uint64_t> bodyLength() const;

  struct state;

 private:
  std::unique_ptr<state> state_;
};

// A whole answer as answerReader reads it.
struct receivedAnswer {
  int StatusCode = 0;
  std::string Body;
};

// The head of one answer from connection, then its body of at most bodyLimit bytes, whatever
// its status code; fails as answerReader does.
[[nodiscard]] result<receivedAnswer> receiveAnswer(byteSource& connection, std::int64_t bodyLimit,
                                                   const answerLimits& limits = {});

}  // namespace brenvale::http
