/*
 * Serves planned bytes and pauses over loopback and notes which targets were asked for. The
 * accepting thread gives each connection a thread of its own, which reads one request, records it,
 * plays the matching part of the run and closes the socket. Those threads read the run through a
 * reference, so it must outlive this object. Setting stop_ ends them all: they wait in slices of
 * at most 20 ms and look at the flag between slices.
 */
#include "tests/blackbox/hostile_bridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "tests/support/loopback_listener.h"

namespace brenvale::blackbox {

using namespace std::chrono_literals;

hostileBridge::hostileBridge(const hostileRun& run) : run_(run) {
  const testing::loopbackListener listening = testing::listenOnLoopback(8);
  // On failure port_ stays 0, which listening() reports, and no thread starts.
  if (listening.Socket < 0) return;
  listener_ = listening.Socket;
  port_ = listening.Port;
  acceptor_ = std::thread([this] { accept(); });
}

// The listener is closed last, as the accepting thread polls it until joined.
hostileBridge::~hostileBridge() {
  stop_.store(true);
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  if (listener_ >= 0) ::close(listener_);
}

std::vector<arrival> hostileBridge::arrivals() const {
  std::lock_guard lock(mutex_);
  return arrivals_;
}

void hostileBridge::accept() {
  while (!stop_.load()) {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, 20) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    const auto connected = std::chrono::steady_clock::now();
    // Only this thread adds to the list, and the destructor joins it before the list.
    connections_.emplace_back([this, connection, connected] { serve(connection, connected); });
  }
}

void hostileBridge::serve(int connection, std::chrono::steady_clock::time_point connected) {
  // The request: its head, then as many body bytes as it announces.
  std::string request;
  char buffer[65536];
  const auto until = std::chrono::steady_clock::now() + 10s;
  std::size_t headEnd = std::string::npos;
  std::size_t wanted = 0;
  while (!stop_.load() && std::chrono::steady_clock::now() < until) {
    // headEnd now counts the blank line too: a 120-byte head announcing 30 body bytes is complete
    // at 150.
    if (headEnd != std::string::npos && request.size() >= headEnd + wanted) break;
    pollfd ready{connection, POLLIN, 0};
    if (::poll(&ready, 1, 20) <= 0) continue;
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
    // Searches all that has arrived, since the blank line may be split between two reads.
    if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
      headEnd += 4;
      std::string head = request.substr(0, headEnd);
      for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // The leading line end keeps a longer name such as x-content-length from matching. The
      // pattern is 17 characters long, so the number starts there; without the field, wanted stays
      // 0.
      if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
        wanted = std::strtoul(head.c_str() + at + 17, nullptr, 10);
    }
  }
  // "GET /v1/status HTTP/1.1" gives "/v1/status". With fewer than two spaces the target is empty,
  // yet it is still recorded and gets the main answer.
  const std::size_t from = request.find(' ');
  const std::size_t to = from == std::string::npos ? from : request.find(' ', from + 1);
  const std::string target =
      to == std::string::npos ? std::string() : request.substr(from + 1, to - from - 1);
  {
    // Recorded before playing, so a client that has its answer is already in the list.
    std::lock_guard lock(mutex_);
    arrivals_.push_back({target, connected});
  }
  if (target == "/v1/obs-status") {
    // Without a probe part the connection closes with no byte sent.
    if (run_.Probe) play(connection, *run_.Probe);
  } else {
    play(connection, run_.Answer);
  }
  ::close(connection);
}

bool hostileBridge::pause(std::chrono::milliseconds length) const {
  const auto until = std::chrono::steady_clock::now() + length;
  while (std::chrono::steady_clock::now() < until) {
    if (stop_.load()) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        5ms, until - std::chrono::steady_clock::now()));
  }
  return !stop_.load();
}

bool hostileBridge::sendAll(int connection, std::string_view bytes) const {
  while (!bytes.empty()) {
    if (stop_.load()) return false;
    pollfd ready{connection, POLLOUT, 0};
    if (::poll(&ready, 1, 20) <= 0) continue;
    // MSG_NOSIGNAL turns a vanished peer into an error instead of a signal that would end the
    // process; MSG_DONTWAIT keeps a large write from blocking past a stop.
    const ssize_t n = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void hostileBridge::waitForClose(int connection) const {
  char buffer[4096];
  while (!stop_.load()) {
    pollfd ready{connection, POLLIN, 0};
    if (::poll(&ready, 1, 20) <= 0) continue;
    if (::recv(connection, buffer, sizeof buffer, 0) <= 0) return;
  }
}

void hostileBridge::play(int connection, const connectionPlay& part) {
  bool going = true;
  for (const sendStep& step : part.Steps) {
    going = pause(step.Pause) && sendAll(connection, step.Bytes);
    if (!going) break;
  }
  // The endless part in blocks of some KiB: a unit of a few bytes sent on its own would make
  // the bridge's own writes, not the host, set the pace on a loaded machine.
  std::string block;
  while (!part.Endless.empty() && block.size() < 16384) block += part.Endless;
  // Only whole blocks go out: with blocks of 16384 and EndlessBytes of 20000, two are sent, 32768
  // bytes.
  for (std::size_t sent = 0; going && !block.empty() && sent < part.EndlessBytes;
       sent += block.size()) {
    going = sendAll(connection, block);
    if (going) endlessTaken_ += block.size();
  }
  if (!going) return;
  switch (part.End) {
    case ending::reset: {
      // Lingering for zero seconds makes the close in serve() send a reset and drop unsent bytes.
      const linger now{1, 0};
      ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &now, sizeof now);
      return;
    }
    case ending::close:
      ::shutdown(connection, SHUT_WR);
      // Reads until the peer closes, because closing with unread input could reset the connection
      // and lose the answer's tail.
      waitForClose(connection);
      return;
    case ending::hold:
      // No end is signalled here, so the peer has to give up first.
      waitForClose(connection);
      return;
  }
}

}  // namespace brenvale::blackbox
