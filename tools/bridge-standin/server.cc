// The one translation unit that sees Asio and Beast: they are slow to compile.

#include "tools/bridge-standin/server.h"

#include <algorithm>
#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <limits>
#include <span>
#include <vector>

namespace brenvale::standin {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using namespace boost::asio::experimental::awaitable_operators;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr std::uint64_t bodyLimit = 1024 * 1024;
constexpr std::size_t pieceSize = 64 * 1024;
constexpr auto drainLimit = std::chrono::seconds(2);

// Keeps the fields in the order they came, names as sent, which Beast's own field container
// does not (it groups repeated names).
class recordingParser final : public http::basic_parser<true> {
 public:
  httpRequest Request;

 private:
  void on_request_impl(http::verb, boost::beast::string_view method,
                       boost::beast::string_view target, int version, error_code&) override {
    Request.Method = std::string(method);
    Request.Target = std::string(target);
    Request.Version = static_cast<unsigned>(version);
  }
  void on_response_impl(int, boost::beast::string_view, int, error_code&) override {}
  void on_field_impl(http::field, boost::beast::string_view name, boost::beast::string_view value,
                     error_code&) override {
    Request.Headers.push_back({std::string(name), std::string(value)});
  }
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
    if (length) Request.Body.reserve(static_cast<std::size_t>(*length));
  }
  std::size_t on_body_impl(boost::beast::string_view body, error_code&) override {
    Request.Body.append(body.data(), body.size());
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                 error_code&) override {
    Request.Body.append(body.data(), body.size());
    return body.size();
  }
  void on_finish_impl(error_code&) override {}
};

// Reads and drops whatever comes until the client closes or the connection fails.
asio::awaitable<void> holdUntilClosed(tcp::socket& socket) {
  std::array<char, 4096> sink;
  for (;;) {
    error_code ec;
    co_await socket.async_read_some(asio::buffer(sink),
                                    asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
  }
}

// Ends our side, then waits a little for the client's end: closing with its bytes unread would
// reset the connection and could destroy the answer before the client reads it. The wait ends
// with whichever comes first, and the other is over before this returns: a timer's handler of
// its own, which a client's end at the limit could leave to run after the connection is gone,
// once cancelled a socket that no longer existed and ended the stand-in.
asio::awaitable<void> finish(tcp::socket& socket) {
  error_code ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  if (ec) co_return;
  asio::steady_timer limit(socket.get_executor(), drainLimit);
  co_await (holdUntilClosed(socket) ||
            limit.async_wait(asio::redirect_error(asio::use_awaitable, ec)));
}

asio::awaitable<bool> send(tcp::socket& socket, std::string_view bytes) {
  error_code ec;
  co_await asio::async_write(socket, asio::buffer(bytes.data(), bytes.size()),
                             asio::redirect_error(asio::use_awaitable, ec));
  co_return !ec;
}

// Sends body bytes [0, limit) in pieces, each its own chunk when chunked; one buffer is reused,
// so an endless body costs no more memory than a short one.
asio::awaitable<bool> sendBody(tcp::socket& socket, const answerPlan& plan, std::uint64_t limit) {
  if (limit == 0) co_return true;
  std::vector<char> piece(static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, limit)));
  std::uint64_t sent = 0;
  while (sent < limit) {
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), limit - sent));
    copyBody(plan.Body, sent, std::span<char>(piece.data(), n));
    error_code ec;
    if (plan.Framing == bodyFraming::chunked) {
      char size[24];
      int length = std::snprintf(size, sizeof size, "%zx\r\n", n);
      std::array<asio::const_buffer, 3> buffers{
          asio::buffer(size, static_cast<std::size_t>(length)), asio::buffer(piece.data(), n),
          asio::buffer("\r\n", 2)};
      co_await asio::async_write(socket, buffers, asio::redirect_error(asio::use_awaitable, ec));
    } else {
      co_await asio::async_write(socket, asio::buffer(piece.data(), n),
                                 asio::redirect_error(asio::use_awaitable, ec));
    }
    if (ec) co_return false;
    sent += n;
  }
  co_return true;
}

// Sends the pieces of a raw answer; false when the client has gone.
asio::awaitable<bool> sendRaw(tcp::socket& socket, const rawAnswer& raw) {
  std::vector<char> piece;
  for (std::size_t i = 0; i < raw.Pieces.size(); ++i) {
    const bodySource& source = raw.Pieces[i];
    const bool endless = raw.Endless && i + 1 == raw.Pieces.size();
    const std::uint64_t size = endless ? std::numeric_limits<std::uint64_t>::max() : source.size();
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, size)));
    for (std::uint64_t sent = 0; sent < size;) {
      auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - sent));
      copyBody(source, sent, std::span<char>(piece.data(), n));
      if (!co_await send(socket, std::string_view(piece.data(), n))) co_return false;
      sent += n;
    }
  }
  co_return true;
}

asio::awaitable<void> respond(tcp::socket& socket, const answerPlan& plan) {
  if (!co_await send(socket, plan.Head)) co_return;
  std::uint64_t size = plan.Body.size();
  if (plan.Endless) {
    co_await sendBody(socket, plan, std::numeric_limits<std::uint64_t>::max());
    co_return;
  }
  if (plan.StallAfter) {
    if (co_await sendBody(socket, plan, std::min(*plan.StallAfter, size)))
      co_await holdUntilClosed(socket);
    co_return;
  }
  if (!co_await sendBody(socket, plan, size)) co_return;
  if (plan.Framing == bodyFraming::chunked && !co_await send(socket, "0\r\n\r\n")) co_return;
  co_await finish(socket);
}

asio::awaitable<void> carryOut(tcp::socket& socket, const answerPlan& plan) {
  if (plan.Delay.count() > 0) {
    asio::steady_timer timer(socket.get_executor(), plan.Delay);
    error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  switch (plan.Kind) {
    case answerKind::silent:
      co_await holdUntilClosed(socket);
      break;
    case answerKind::closeWithoutAnswer:
      co_await finish(socket);
      break;
    case answerKind::raw:
      if (co_await sendRaw(socket, plan.Raw)) co_await finish(socket);
      break;
    case answerKind::respond:
      co_await respond(socket, plan);
      break;
  }
}

bool clientWentAway(const error_code& ec) {
  return ec == http::error::end_of_stream || ec == asio::error::eof ||
         ec == asio::error::connection_reset || ec == http::error::partial_message;
}

asio::awaitable<void> serveConnection(tcp::socket socket, const serverHooks& hooks) {
  boost::beast::flat_buffer buffer;
  recordingParser parser;
  parser.body_limit(bodyLimit);
  error_code ec;
  co_await http::async_read(socket, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    if (clientWentAway(ec)) {
      if (ec == http::error::partial_message) hooks.Unreadable("request cut short", 0);
      co_return;
    }
    unsigned status = ec == http::error::body_limit     ? 413
                      : ec == http::error::header_limit ? 431
                                                        : 400;
    hooks.Unreadable(ec.message(), status);
    answerPlan plan = planErrorAnswer(status);
    co_await respond(socket, plan);
    co_return;
  }
  answerPlan plan = hooks.Answer(parser.Request);
  co_await carryOut(socket, plan);
}

void reportEscape(std::exception_ptr escaped) {
  if (!escaped) return;
  try {
    std::rethrow_exception(escaped);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "connection failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "connection failed\n");
  }
}

asio::awaitable<void> acceptConnections(tcp::acceptor& acceptor, const serverHooks& hooks) {
  for (;;) {
    error_code ec;
    tcp::socket socket =
        co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) {
      // Out of descriptors, most likely: wait instead of spinning.
      asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(100));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    asio::co_spawn(acceptor.get_executor(), serveConnection(std::move(socket), hooks),
                   reportEscape);
  }
}

}  // namespace

result<void> serve(std::uint16_t port, const serverHooks& hooks) {
  asio::io_context context(1);
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  tcp::acceptor acceptor(context);
  error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    return fail(failure::refused,
                "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());

  // Before anyone learns the port: a signal that comes later must find the handler in place.
  asio::signal_set signals(context, SIGINT, SIGTERM);
  signals.async_wait([&](const error_code& waited, int) {
    if (waited) return;
    hooks.Stopping();
    context.stop();
  });

  std::uint16_t bound = acceptor.local_endpoint(ec).port();
  if (ec) return fail(failure::unexpected, "cannot read the listening port: " + ec.message());
  if (auto ready = hooks.Listening(bound); !ready) return ready.error();

  asio::co_spawn(context, acceptConnections(acceptor, hooks), reportEscape);
  context.run();
  return {};
}

}  // namespace brenvale::standin
