#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/loopback_listener.h"

// Small pieces of TCP on 127.0.0.1 that the cases need besides the stand-in.
namespace brenvale::blackbox {

using brenvale::testing::refusingPort;

// Listens on 127.0.0.1 and counts the connections that reach it, each closed at once.
class connectionCounter {
 public:
  connectionCounter();
  ~connectionCounter();
  connectionCounter(const connectionCounter&) = delete;
  connectionCounter& operator=(const connectionCounter&) = delete;

  bool listening() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }
  int connections() const { return connections_.load(); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// GET `target` from 127.0.0.1:port with the Authorization value given; the answer's body,
// none if the exchange failed or the status was not 200.
std::optional<std::string> httpGetBody(std::uint16_t port, std::string_view target,
                                       std::string_view authorization);

}  // namespace brenvale::blackbox
