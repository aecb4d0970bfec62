#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/blackbox/hostile_runs.h"

// The hostile bridge itself: it listens on 127.0.0.1 and plays a run (hostile_runs.h).
namespace brenvale::blackbox {

// A request that reached the bridge: its target, and when the bridge took its connection.
struct arrival {
  std::string Target;
  std::chrono::steady_clock::time_point Connected;
};

// The bridge on 127.0.0.1 that plays one run, a thread for each connection.
class hostileBridge {
 public:
  explicit hostileBridge(const hostileRun& run);
  ~hostileBridge();  // stops whatever is still playing
  hostileBridge(const hostileBridge&) = delete;
  hostileBridge& operator=(const hostileBridge&) = delete;

  bool listening() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }
  // The requests read, in order.
  std::vector<arrival> arrivals() const;
  // How many bytes of the endless parts the connections took, in whole blocks: what the host
  // read, and what the system's buffers held for it when it stopped reading.
  std::size_t endlessBytesTaken() const { return endlessTaken_.load(); }

 private:
  void accept();
  void serve(int connection, std::chrono::steady_clock::time_point connected);
  void play(int connection, const connectionPlay& part);
  bool pause(std::chrono::milliseconds length) const;  // false when stopped meanwhile
  bool sendAll(int connection, std::string_view bytes) const;
  void waitForClose(int connection) const;

  const hostileRun& run_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> endlessTaken_{0};
  mutable std::mutex mutex_;
  std::vector<arrival> arrivals_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace brenvale::blackbox
