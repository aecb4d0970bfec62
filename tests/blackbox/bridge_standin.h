#pragma once

#include <boost/json.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.h"

// The bridge stand-in as a child process: started with a configuration folder, a fault
// scenario and a request log, stopped with SIGTERM.
namespace brenvale::blackbox {

inline constexpr std::string_view bridgeToken =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

struct standinOptions {
  std::filesystem::path configDir{};  // where its descriptor goes
  std::string mode = "public";
  bool writeDescriptor = true;
  boost::json::object scenario{};  // request path to behaviour; empty: the normal answers
  bool live = false;               // /v1/obs-status reports a live stream
};

class bridgeStandin {
 public:
  // `workDir` receives the scenario file and the log.
  bridgeStandin(const std::filesystem::path& workDir, const standinOptions& options);
  ~bridgeStandin();
  bridgeStandin(const bridgeStandin&) = delete;
  bridgeStandin& operator=(const bridgeStandin&) = delete;

  bool running() const { return port_ != 0; }
  const std::string& startProblem() const { return problem_; }
  std::uint16_t port() const { return port_; }

  // The requests it has read, in order, one log object each: method, target, version,
  // headers ([name, value] pairs as sent, Authorization masked), body, bodyHex, tokenValid.
  std::vector<boost::json::object> requests() const;
  std::vector<boost::json::object> requestsTo(std::string_view target) const;
  // When it had read the first request to target, on this process's steady clock (the log's
  // receivedAt); none before such a request.
  std::optional<testing::clock::time_point> receivedAt(std::string_view target) const;

  void stop();

 private:
  std::unique_ptr<brenvale::testing::child> process_;
  std::filesystem::path log_;
  std::uint16_t port_ = 0;
  std::string problem_;
};

// The values of the header fields named `name` (letter case ignored), in order.
std::vector<std::string> headerValues(const boost::json::object& request, std::string_view name);

std::string text(const boost::json::value& value);  // a JSON string's text; "" for anything else

}  // namespace brenvale::blackbox
