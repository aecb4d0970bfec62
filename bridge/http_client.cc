// The one translation unit that compiles the networking library.
#include "bridge/http_client.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <limits>
#include <new>
#include <string>

namespace brenvale::http {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using boost::system::error_code;

namespace {

// Runs one asynchronous operation to completion on the calling thread. The stream's deadline
// works only for asynchronous operations, hence this instead of the blocking calls.
template <class Start>
error_code complete(asio::io_context& io, Start&& start) {
  error_code outcome = asio::error::would_block;
  start([&outcome](error_code ec, auto&&...) { outcome = ec; });
  io.restart();
  io.run();
  return outcome;
}

error networkFailure(failure kind, std::string_view what, const error_code& ec) {
  return fail(kind, std::string(what) + ": " + ec.message());
}

}  // namespace

// Everything one exchange needs, owned together so that nothing outlives what it uses.
struct answer::state final : byteSource {
  state() : stream(io) {
    // Our own bounded read limits the body; the parser must not stop it earlier.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  }

  result<std::size_t> read(std::span<char> out) override try {
    if (parser.is_done()) return 0;
    auto& body = parser.get().body();
    body.data = out.data();
    body.size = out.size();
    error_code ec =
        complete(io, [&](auto handler) { bhttp::async_read(stream, buffer, parser, handler); });
    if (ec == bhttp::error::need_buffer) ec = {};
    if (ec) return networkFailure(failure::unreadable, "read body", ec);
    return out.size() - body.size;
  } catch (const std::bad_alloc&) {
    return fail(failure::outOfMemory, {});
  } catch (const std::exception&) {
    // The networking library reports some failures by throwing.
    return fail(failure::unreadable, "read body: exception");
  }

  asio::io_context io{1};
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::buffer_body> parser;
};

answer::answer(std::unique_ptr<state> s) : state_(std::move(s)) {}
answer::answer(answer&&) noexcept = default;
answer& answer::operator=(answer&&) noexcept = default;
answer::~answer() {
  if (state_) {
    error_code ignored;
    state_->stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    state_->stream.close();
  }
}

int answer::statusCode() const { return static_cast<int>(state_->parser.get().result_int()); }

byteSource& answer::body() { return *state_; }

result<answer> send(const outgoingRequest& request, clock::time_point deadline) try {
  auto s = std::make_unique<answer::state>();
  s->stream.expires_at(deadline);  // one deadline for connecting, sending and every read

  const asio::ip::tcp::endpoint bridge(asio::ip::address_v4::loopback(), request.Port);
  if (auto ec = complete(s->io, [&](auto handler) { s->stream.async_connect(bridge, handler); }))
    return networkFailure(failure::unreachable, "connect", ec);

  bhttp::request<bhttp::string_body> message{
      request.Method == "POST" ? bhttp::verb::post : bhttp::verb::get, request.Target, 11};
  message.set(bhttp::field::host, "127.0.0.1:" + std::to_string(request.Port));
  message.set(bhttp::field::authorization, request.Authorization);
  message.keep_alive(false);
  if (request.JsonBody) {
    message.set(bhttp::field::content_type, "application/json");
    message.body() = *request.JsonBody;
    message.prepare_payload();
  }
  if (auto ec =
          complete(s->io, [&](auto handler) { bhttp::async_write(s->stream, message, handler); }))
    return networkFailure(failure::unreachable, "send", ec);

  if (auto ec = complete(s->io, [&](auto handler) {
        bhttp::async_read_header(s->stream, s->buffer, s->parser, handler);
      }))
    return networkFailure(failure::unreachable, "read head", ec);
  return answer(std::move(s));
} catch (const std::bad_alloc&) {
  return fail(failure::outOfMemory, {});
} catch (const std::exception&) {
  return fail(failure::unreachable, "send: exception");
}

}  // namespace brenvale::http
