#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "tools/bridge-standin/answer.h"
#include "tools/bridge-standin/request.h"

namespace brenvale::standin {

struct serverHooks {
  // Once the socket listens; an error stops the server before it accepts anything.
  std::function<result<void>(std::uint16_t port)> Listening;
  // Once for each request read, before any byte of its answer is sent.
  std::function<answerPlan(const httpRequest&)> Answer;
  // For a request that could not be read, with what was wrong and the status answered (0: none).
  std::function<void(std::string_view problem, unsigned status)> Unreadable;
  // On SIGINT or SIGTERM, before serve() returns.
  std::function<void()> Stopping;
};

// Listens on 127.0.0.1:port and serves connections concurrently on one thread until SIGINT or
// SIGTERM. Returns an error only if it could not start.
[[nodiscard]] result<void> serve(std::uint16_t port, const serverHooks& hooks);

}  // namespace brenvale::standin
