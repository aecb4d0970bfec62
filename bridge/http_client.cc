// The one translation unit that compiles the networking library.
//
// The HTTP is Beast's: its parser reads the answers. The requests, whose text is fixed, are put
// together in http_request.cc.
// The connection is a plain socket driven through Asio's portable socket operations, each wait
// for it one poll of the platform layer's bounded by the request's deadline (Asio's own waits
// are select on Windows, which costs each a few milliseconds more there). Asio's reactor, which
// its public sockets need for a wait with a time limit, costs an event queue, a timer and a
// wake-up descriptor per exchange and several system calls per read; a run makes two exchanges
// and then ends, so it has nothing to gain from one.
#include "bridge/http_client.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/detail/socket_ops.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <climits>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "base/platform.h"

namespace brenvale::http {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace socket_ops = boost::asio::detail::socket_ops;
using boost::system::error_code;

namespace {

// Room for a head and a small answer; a body of known length gets a buffer of its own size.
constexpr std::size_t firstBufferSize = 16384;

bool interim(int statusCode) { return statusCode / 100 == 1 && statusCode != 101; }

bool isHexDigit(char c) {
  const auto lower = static_cast<char>(c | 0x20);
  return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'f');
}

}  // namespace

// Beast's parser, which hands the pieces of a chunked body to the reader.
class answerParser final : public bhttp::basic_parser<false> {
 public:
  explicit answerParser(answerReader::state& owner);
  int Status = 0;
  // Where the last chunk's line ends, once it has been read: the trailer follows.
  const char* TrailerStart = nullptr;

 private:
  void on_request_impl(bhttp::verb, beast::string_view, beast::string_view, int,
                       error_code&) override {}
  void on_response_impl(int code, beast::string_view, int, error_code&) override { Status = code; }
  void on_field_impl(bhttp::field, beast::string_view, beast::string_view, error_code&) override {}
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  std::size_t on_body_impl(beast::string_view piece, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, beast::string_view extensions,
                            error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view piece, error_code& ec) override;
  void on_finish_impl(error_code&) override {}

  answerReader::state& owner_;
};

// How the body of the final answer is delimited.
enum class bodyFraming : std::uint8_t { none, length, chunked, untilClose };

// The bytes of one answer pass through one buffer: [0, Parsed) is what the parser has passed
// over, [Parsed, Filled) what it has yet to take, up to Capacity free room. The buffer holds a
// head and the framing of a chunked body, never the body itself: body bytes go straight to
// whoever reads the body, those of a body of known length or one that ends with the
// connection read into their buffer without a copy, the pieces of chunks copied out.
struct answerReader::state {
  state(byteSource& from, const answerLimits& limits)
      : Connection(from), Limits(limits), Stream(*this) {}

  // Reads more bytes, first making room: what the parser has passed over is dropped, else the
  // buffer grows. Sets Ended when the connection has ended instead.
  [[nodiscard]] result<void> fill();
  // Feeds the parser the head of the next answer, all of it within the head's limit.
  [[nodiscard]] result<void> parseHead();
  // Refuses framing that is still incomplete but already too long to fit its limit.
  [[nodiscard]] result<void> checkPendingFraming() const;
  // Checks a chunk's line, which ends where extensions end, against its limit.
  void checkChunkLine(beast::string_view extensions, error_code& ec) const;
  // Copies a piece of a chunk to where the body is read into, as far as there is room.
  std::size_t collect(beast::string_view piece, error_code& ec);

  // Starts reading the body of the final answer, at most limit bytes of it.
  [[nodiscard]] result<void> startBody(std::int64_t limit);
  // The next piece of the body into buffer, or 0 at its end; a failure is given again by
  // every later call.
  [[nodiscard]] result<std::size_t> bodyPart(std::span<char> buffer);
  // bodyPart for each framing.
  [[nodiscard]] result<std::size_t> delimitedPart(std::span<char> buffer);
  [[nodiscard]] result<std::size_t> chunkedPart(std::span<char> buffer);

  // The body as a byte source.
  class bodyStream final : public byteSource {
   public:
    explicit bodyStream(state& owner) : owner_(owner) {}
    result<std::size_t> read(std::span<char> buffer) override { return owner_.bodyPart(buffer); }

   private:
    state& owner_;
  };

  byteSource& Connection;
  answerLimits Limits;
  std::unique_ptr<char[]> Buffer;
  std::size_t Capacity = 0;
  std::size_t Parsed = 0;
  std::size_t Filled = 0;
  bool Ended = false;
  // Bytes of the head under way that the parser has taken: the head's limit counts them all,
  // however many reads they came in.
  std::size_t HeadTaken = 0;
  std::optional<answerParser> Parser;
  bool HeadRead = false;

  bodyFraming Framing = bodyFraming::none;
  bool BodyStarted = false;
  bool BodyDone = false;
  std::uint64_t BodyLimit = 0;
  std::uint64_t Delivered = 0;  // body bytes given out so far
  std::uint64_t Remaining = 0;  // bodyFraming::length: body bytes still to come
  std::optional<error> BodyFailed;
  std::optional<failure> Refused;  // why a callback stopped the parser
  // Where chunk pieces go while a chunked body is parsed.
  char* Out = nullptr;
  std::size_t OutRoom = 0;
  std::size_t OutGot = 0;
  // The parser wants a chunk's line, or the last one with its trailer, whole; once it has
  // seen the last line it takes no fewer than the five bytes of "0\r\n\r\n" (and asserts
  // so), which the smallest end of a chunked body has anyway.
  bool WaitingForLine = false;
  bodyStream Stream;
  // The whole body, for readBody.
  std::string Whole;
  std::optional<result<std::string_view>> Body;
};

answerParser::answerParser(answerReader::state& owner) : owner_(owner) {
  header_limit(static_cast<std::uint32_t>(
      std::min<std::size_t>(owner.Limits.Head, std::numeric_limits<std::uint32_t>::max())));
  // The reader applies its own limit to the body.
  body_limit(boost::none);
}

std::size_t answerParser::on_body_impl(beast::string_view piece, error_code& ec) {
  return owner_.collect(piece, ec);
}

std::size_t answerParser::on_chunk_body_impl(std::uint64_t, beast::string_view piece,
                                             error_code& ec) {
  return owner_.collect(piece, ec);
}

void answerParser::on_chunk_header_impl(std::uint64_t size, beast::string_view extensions,
                                        error_code& ec) {
  owner_.checkChunkLine(extensions, ec);
  if (size == 0) TrailerStart = extensions.data() + extensions.size() + 2;
}

std::size_t answerReader::state::collect(beast::string_view piece, error_code& ec) {
  if (Delivered + piece.size() > BodyLimit) {
    Refused = failure::tooLarge;
    ec = bhttp::error::body_limit;
    return 0;
  }
  const std::size_t taken = std::min(piece.size(), OutRoom);
  std::memcpy(Out + OutGot, piece.data(), taken);
  OutGot += taken;
  OutRoom -= taken;
  Delivered += taken;
  // The rest waits for the next read of the body.
  if (taken < piece.size()) ec = bhttp::error::need_buffer;
  return taken;
}

void answerReader::state::checkChunkLine(beast::string_view extensions, error_code& ec) const {
  // The line is the size's hex digits, then the extensions and its end; the digits are still
  // in the buffer just before the extensions.
  const char* const first = Buffer.get() + Parsed;
  const char* start = extensions.data();
  while (start > first && isHexDigit(start[-1])) --start;
  const auto length = static_cast<std::size_t>(extensions.data() - start) + extensions.size() + 2;
  if (length > Limits.ChunkLine) ec = bhttp::error::bad_chunk;
}

result<void> answerReader::state::checkPendingFraming() const {
  std::string_view pending(Buffer.get() + Parsed, Filled - Parsed);
  // The line end after the previous chunk's data is read with the next line.
  if (pending.starts_with("\r\n")) pending.remove_prefix(2);
  const std::size_t lineEnd = pending.find("\r\n");
  if (lineEnd == std::string_view::npos) {
    const std::size_t shortest = pending.size() + (pending.ends_with('\r') ? 1 : 2);
    if (shortest > Limits.ChunkLine) return fail(failure::malformed, "chunk line too long");
    return {};
  }
  // A whole line that the parser waits behind can only be the last chunk's, before its trailer.
  if (lineEnd + 2 > Limits.ChunkLine) return fail(failure::malformed, "chunk line too long");
  if (pending.size() - (lineEnd + 2) > Limits.Trailer)
    return fail(failure::malformed, "trailer too long");
  return {};
}

result<void> answerReader::state::fill() {
  if (Filled == Capacity) {
    if (Parsed > 0) {
      std::memmove(Buffer.get(), Buffer.get() + Parsed, Filled - Parsed);
      Filled -= Parsed;
      Parsed = 0;
    } else {
      // Whatever the parser waits behind is within a limit of its own, so this happens only
      // with limits larger than the buffer.
      auto bigger = std::make_unique_for_overwrite<char[]>(2 * Capacity);
      std::memcpy(bigger.get(), Buffer.get(), Filled);
      Buffer = std::move(bigger);
      Capacity *= 2;
    }
  }
  auto got = Connection.read(std::span<char>(Buffer.get() + Filled, Capacity - Filled));
  if (!got) return got.error();
  if (*got == 0) Ended = true;
  Filled += *got;
  return {};
}

result<void> answerReader::state::parseHead() {
  answerParser& parser = *Parser;
  parser.eager(false);
  HeadTaken = 0;
  for (;;) {
    if (Parsed < Filled) {
      // Beast's own header limit holds for what one put() is given, and counts the status line
      // apart from the fields: the parser is given no more of a head than the limit leaves, so
      // that it holds for the whole head however the bytes arrive.
      const std::size_t room = Limits.Head - HeadTaken;
      const std::size_t given = std::min(Filled - Parsed, room);
      error_code ec;
      const std::size_t taken = parser.put(asio::const_buffer(Buffer.get() + Parsed, given), ec);
      Parsed += taken;
      HeadTaken += taken;
      if (ec && ec != bhttp::error::need_more) return fail(failure::malformed, ec.message());
      if (parser.is_header_done()) return {};
      if (given == room) return fail(failure::malformed, "head too large");
    }
    if (Ended) {
      if (!parser.got_some()) return fail(failure::endOfInput, "closed without answer");
      return fail(failure::endOfInput, "head cut short");
    }
    if (auto more = fill(); !more) return more;
  }
}

result<void> answerReader::state::startBody(std::int64_t limit) {
  if (!Parser || !Parser->is_header_done()) return fail(failure::unexpected, "no head read");
  if (BodyStarted) return {};
  BodyStarted = true;
  if (limit < 0) {
    BodyFailed = fail(failure::invalidValue, "invalid limit");
    return *BodyFailed;
  }
  BodyLimit = static_cast<std::uint64_t>(limit);
  if (Framing == bodyFraming::length && Remaining > BodyLimit) {
    BodyFailed = fail(failure::tooLarge, "body too large");
    return *BodyFailed;
  }
  return {};
}

result<std::size_t> answerReader::state::bodyPart(std::span<char> buffer) {
  if (BodyFailed) return *BodyFailed;
  if (BodyDone || buffer.empty()) return 0;
  auto got = [&]() -> result<std::size_t> {
    switch (Framing) {
      case bodyFraming::length:
      case bodyFraming::untilClose:
        return delimitedPart(buffer);
      case bodyFraming::chunked:
        return chunkedPart(buffer);
      case bodyFraming::none:
        break;
    }
    return 0;
  }();
  if (!got) {
    BodyFailed = got.error();
  } else if (*got == 0) {
    BodyDone = true;
  }
  return got;
}

result<std::size_t> answerReader::state::delimitedPart(std::span<char> buffer) {
  const bool byLength = Framing == bodyFraming::length;
  // Up to the end of a body of known length; of one that ends with the connection, no more
  // than one byte past the limit.
  const std::uint64_t most = byLength ? Remaining : BodyLimit + 1 - Delivered;
  if (most == 0) return 0;
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), most));
  std::size_t got = 0;
  if (Parsed < Filled) {
    // Read with the head.
    got = std::min(wanted, Filled - Parsed);
    std::memcpy(buffer.data(), Buffer.get() + Parsed, got);
    Parsed += got;
  } else {
    auto read = Connection.read(buffer.first(wanted));
    if (!read) return read.error();
    got = *read;
    if (got == 0) {
      if (byLength) return fail(failure::endOfInput, "body cut short");
      return 0;
    }
  }
  Delivered += got;
  if (byLength) Remaining -= got;
  if (Delivered > BodyLimit) return fail(failure::tooLarge, "body too large");
  return got;
}

result<std::size_t> answerReader::state::chunkedPart(std::span<char> buffer) {
  answerParser& parser = *Parser;
  if (parser.is_done()) return 0;
  parser.eager(true);
  Out = buffer.data();
  OutRoom = buffer.size();
  OutGot = 0;
  for (;;) {
    if (Parsed < Filled && !(WaitingForLine && Filled - Parsed < 5)) {
      error_code ec;
      Parsed += parser.put(asio::const_buffer(Buffer.get() + Parsed, Filled - Parsed), ec);
      WaitingForLine = ec == bhttp::error::need_more;
      if (Refused) return fail(*Refused, "body too large");
      if (ec && ec != bhttp::error::need_more && ec != bhttp::error::need_buffer)
        return fail(failure::malformed, ec.message());
      if (parser.TrailerStart != nullptr && parser.is_done() &&
          static_cast<std::size_t>(Buffer.get() + Parsed - parser.TrailerStart) > Limits.Trailer)
        return fail(failure::malformed, "trailer too long");
      if (OutGot > 0 && (ec == bhttp::error::need_buffer || OutRoom == 0 || parser.is_done()))
        return OutGot;
      if (parser.is_done()) return 0;
      if (ec == bhttp::error::need_more)
        if (auto framing = checkPendingFraming(); !framing) return framing.error();
    }
    // What has come so far goes out before waiting for more.
    if (OutGot > 0) return OutGot;
    if (Ended) {
      error_code ec;
      parser.put_eof(ec);
      return fail(failure::endOfInput, ec ? ec.message() : "body cut short");
    }
    if (auto more = fill(); !more) return more.error();
  }
}

answerReader::answerReader(byteSource& connection, const answerLimits& limits)
    : state_(std::make_unique<state>(connection, limits)) {}
answerReader::answerReader(answerReader&&) noexcept = default;
answerReader& answerReader::operator=(answerReader&&) noexcept = default;
answerReader::~answerReader() = default;

result<int> answerReader::readHead() try {
  state& s = *state_;
  if (s.HeadRead) return fail(failure::unexpected, "head read twice");
  s.HeadRead = true;
  s.Capacity = std::max(firstBufferSize, s.Limits.Head + 1);
  s.Buffer = std::make_unique_for_overwrite<char[]>(s.Capacity);
  for (;;) {
    s.Parser.emplace(s);
    if (auto head = s.parseHead(); !head) return head.error();
    // An interim answer has no body: the final answer's head follows.
    if (!interim(s.Parser->Status)) break;
  }
  const answerParser& parser = *s.Parser;
  if (parser.is_done()) {
    s.Framing = bodyFraming::none;
  } else if (parser.chunked()) {
    s.Framing = bodyFraming::chunked;
  } else if (const auto length = parser.content_length()) {
    s.Framing = bodyFraming::length;
    s.Remaining = *length;
  } else {
    s.Framing = bodyFraming::untilClose;
  }
  return parser.Status;
} catch (const std::bad_alloc&) {
  return fail(failure::outOfMemory, {});
}

std::optional<std::uint64_t> answerReader::bodyLength() const {
  if (state_->Framing != bodyFraming::length) return std::nullopt;
  return state_->Parser->content_length().value_or(0);
}

byteSource& answerReader::body(std::int64_t limit) {
  (void)state_->startBody(limit);
  return state_->Stream;
}

result<std::string_view> answerReader::readBody(std::int64_t limit) try {
  state& s = *state_;
  if (s.Body) return *s.Body;
  if (!s.Parser || !s.Parser->is_header_done()) return fail(failure::unexpected, "no head read");
  const auto whole = [&]() -> result<std::string_view> {
    if (auto started = s.startBody(limit); !started) return started.error();
    // A body of known length into a buffer of its size, else one that grows.
    std::size_t filled = 0;
    s.Whole.resize(s.Framing == bodyFraming::length ? static_cast<std::size_t>(s.Remaining)
                                                    : firstBufferSize);
    for (;;) {
      if (filled == s.Whole.size()) {
        if (s.Framing == bodyFraming::length && s.Remaining == 0) break;
        // Room for a byte past the limit, which tells that the body is too large.
        s.Whole.resize(static_cast<std::size_t>(std::min<std::uint64_t>(
            std::max<std::size_t>(2 * filled, firstBufferSize), s.BodyLimit + 1)));
      }
      auto got = s.bodyPart(std::span<char>(s.Whole.data() + filled, s.Whole.size() - filled));
      if (!got) return got.error();
      if (*got == 0) break;
      filled += *got;
    }
    s.Whole.resize(filled);
    return std::string_view(s.Whole);
  }();
  s.Body = whole;
  return whole;
} catch (const std::bad_alloc&) {
  return fail(failure::outOfMemory, {});
}

result<receivedAnswer> receiveAnswer(byteSource& connection, std::int64_t bodyLimit,
                                     const answerLimits& limits) {
  answerReader reader(connection, limits);
  auto code = reader.readHead();
  if (!code) return code.error();
  auto body = reader.readBody(bodyLimit);
  if (!body) return body.error();
  return receivedAnswer{*code, std::string(*body)};
}

namespace {

// The milliseconds left until deadline, rounded up, or nullopt once it has passed.
std::optional<int> millisecondsLeft(clock::time_point deadline) {
  const auto left = deadline - clock::now();
  if (left <= clock::duration::zero()) return std::nullopt;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<std::chrono::milliseconds::rep>(ms, INT_MAX));
}

// A TCP connection to 127.0.0.1 whose every wait ends at one deadline. The socket is
// non-blocking; a read or write that would block waits for the socket first.
class loopbackConnection final : public byteSource {
 public:
  explicit loopbackConnection(clock::time_point deadline) : deadline_(deadline) {}
  loopbackConnection(const loopbackConnection&) = delete;
  loopbackConnection& operator=(const loopbackConnection&) = delete;
  ~loopbackConnection() override {
    if (socket_ == asio::detail::invalid_socket) return;
    error_code ignored;
    socket_ops::close(socket_, state_, true, ignored);
  }

  [[nodiscard]] result<void> connect(std::uint16_t port) {
    error_code ec;
#if defined(SOCK_NONBLOCK)
    // Made non-blocking with the socket itself: one system call fewer.
    socket_ =
        socket_ops::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP, ec);
    if (socket_ == asio::detail::invalid_socket) return failed("socket", ec);
    state_ = socket_ops::internal_non_blocking;
#else
    socket_ = socket_ops::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP, ec);
    if (socket_ == asio::detail::invalid_socket) return failed("socket", ec);
    if (!socket_ops::set_internal_non_blocking(socket_, state_, true, ec))
      return failed("socket", ec);
#endif
    const asio::ip::tcp::endpoint bridge(asio::ip::address_v4::loopback(), port);
    if (socket_ops::connect(socket_, bridge.data(), bridge.size(), ec) == 0) return {};
    if (ec != asio::error::in_progress && ec != asio::error::would_block)
      return failed("connect", ec);
    // On loopback the connection is mostly made by now; the first send tells, and only when it
    // cannot go yet is the connection waited for.
    connecting_ = true;
    return {};
  }

  [[nodiscard]] result<void> sendAll(std::string_view bytes) {
    while (!bytes.empty()) {
      error_code ec;
      const auto sent = socket_ops::send1(socket_, bytes.data(), bytes.size(), 0, ec);
      if (sent >= 0) {
        connecting_ = false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (connecting_ && (blocked(ec) || ec == asio::error::not_connected)) {
        if (auto made = finishConnecting(); !made) return made;
        continue;
      }
      if (!blocked(ec)) return failed("send", ec);
      if (auto ready = wait(false); !ready) return ready;
    }
    // The answer takes the bridge a moment: wait for it rather than ask for it in vain first.
    awaitAnswer_ = true;
    return {};
  }

  result<std::size_t> read(std::span<char> buffer) override {
    for (;;) {
      // Bytes that are always there must not outlast the deadline either: a bridge may send
      // interim answers faster than they are read, and forever.
      if (!millisecondsLeft(deadline_)) return fail(failure::unreachable, "deadline passed");
      if (awaitAnswer_) {
        awaitAnswer_ = false;
        if (auto ready = wait(true); !ready) return ready.error();
      }
      error_code ec;
      const auto got = socket_ops::recv1(socket_, buffer.data(), buffer.size(), 0, ec);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (!blocked(ec)) return failed("read", ec);
      awaitAnswer_ = true;
    }
  }

 private:
  static bool blocked(const error_code& ec) {
    return ec == asio::error::would_block || ec == asio::error::try_again ||
           ec == asio::error::interrupted;
  }

  static error failed(std::string_view what, const error_code& ec) {
    return fail(failure::unreachable, std::string(what) + ": " + ec.message());
  }

  // Until the connection begun by connect is made, or the deadline passes.
  [[nodiscard]] result<void> finishConnecting() {
    connecting_ = false;
    error_code ec;
    for (;;) {
      const auto left = millisecondsLeft(deadline_);
      if (!left) return fail(failure::unreachable, "connect: deadline passed");
      const int ready = socket_ops::poll_connect(socket_, *left, ec);
      if (ready > 0) break;
      if (ready < 0 && ec != asio::error::interrupted) return failed("connect", ec);
    }
    int problem = 0;
    std::size_t length = sizeof problem;
    if (socket_ops::getsockopt(socket_, state_, SOL_SOCKET, SO_ERROR, &problem, &length, ec) != 0)
      return failed("connect", ec);
    if (problem != 0)
      return failed("connect", error_code(problem, asio::error::get_system_category()));
    return {};
  }

  // Until the socket is ready for reading or writing, or the deadline passes.
  [[nodiscard]] result<void> wait(bool forReading) {
    for (;;) {
      const auto left = millisecondsLeft(deadline_);
      if (!left) return fail(failure::unreachable, "deadline passed");
      auto ready =
          platform::waitForSocket(static_cast<std::uintptr_t>(socket_), !forReading, *left);
      if (!ready) return fail(failure::unreachable, "wait: " + ready.error().Text);
      if (*ready) return {};
    }
  }

  clock::time_point deadline_;
  asio::detail::socket_type socket_ = asio::detail::invalid_socket;
  socket_ops::state_type state_ = 0;
  bool connecting_ = false;  // connect has begun and not been seen to end
  bool awaitAnswer_ = false;
};

// The request as Beast writes it.
}  // namespace

// An answer's body as answerReader gives it, with a deadline that passes told apart from a
// connection that fails: an answer that came makes a body that does not come unreadable.
class deadlineBody final : public byteSource {
 public:
  explicit deadlineBody(answerReader& reader) : reader_(reader) {}
  void start(std::int64_t limit) {
    if (body_ == nullptr) body_ = &reader_.body(limit);
  }
  result<std::size_t> read(std::span<char> buffer) override {
    auto got = body_->read(buffer);
    if (!got && got.error().Kind == failure::unreachable) got.error().Kind = failure::unreadable;
    return got;
  }

 private:
  answerReader& reader_;
  byteSource* body_ = nullptr;
};

// Everything one exchange needs, owned together so that nothing outlives what it uses.
struct answer::state {
  explicit state(clock::time_point deadline)
      : Connection(deadline), Reader(Connection), Body(Reader) {}
  loopbackConnection Connection;
  answerReader Reader;
  deadlineBody Body;
  int StatusCode = 0;
};

answer::answer(std::unique_ptr<state> s) : state_(std::move(s)) {}
answer::answer(answer&&) noexcept = default;
answer& answer::operator=(answer&&) noexcept = default;
answer::~answer() = default;

int answer::statusCode() const { return state_->StatusCode; }

std::optional<std::uint64_t> answer::bodyLength() const { return state_->Reader.bodyLength(); }

byteSource& answer::body(std::int64_t limit) {
  state_->Body.start(limit);
  return state_->Body;
}

result<std::string_view> answer::readBody(std::int64_t limit) {
  auto body = state_->Reader.readBody(limit);
  if (!body && body.error().Kind == failure::unreachable) body.error().Kind = failure::unreadable;
  return body;
}

result<answer> send(const outgoingRequest& request, clock::time_point deadline) try {
  auto s = std::make_unique<answer::state>(deadline);
  if (auto connected = s->Connection.connect(request.Port); !connected) return connected.error();
  if (auto sent = s->Connection.sendAll(wireText(request)); !sent) return sent.error();
  auto head = s->Reader.readHead();
  if (!head) {
    if (head.error().Kind == failure::outOfMemory) return head.error();
    return fail(failure::unreachable, "read head: " + head.error().Text);
  }
  s->StatusCode = *head;
  return answer(std::move(s));
} catch (const std::bad_alloc&) {
  return fail(failure::outOfMemory, {});
} catch (const std::exception&) {
  return fail(failure::unreachable, "send: exception");
}

}  // namespace brenvale::http
