#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace brenvale::testing {

// A listening TCP socket on 127.0.0.1 at a port the system chooses.
struct loopbackListener {
  int Socket = -1;         // -1 when it could not be made
  std::uint16_t Port = 0;  // in host byte order
};

// Listens on 127.0.0.1 with room for backlog connections; on failure gives Socket -1 and
// closes what it opened.
inline loopbackListener listenOnLoopback(int backlog) {
  loopbackListener made;
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return made;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(socket, backlog) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(socket);
    return made;
  }
  made.Socket = socket;
  made.Port = ntohs(address.sin_port);
  return made;
}

// A port on 127.0.0.1 that refuses connections for as long as this lives: bound, so that the
// system gives it to no other socket (another test's bridge, say), and not listening, so that a
// connection to it is refused at once. A port bound and closed again would be free for anyone.
class refusingPort {
 public:
  refusingPort() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ::close(socket_);
      socket_ = -1;
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~refusingPort() {
    if (socket_ >= 0) ::close(socket_);
  }
  refusingPort(const refusingPort&) = delete;
  refusingPort& operator=(const refusingPort&) = delete;

  std::uint16_t port() const { return port_; }  // 0 when none could be bound

 private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace brenvale::testing
