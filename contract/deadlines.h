#pragma once

#include <chrono>

// How long the host waits for the bridge when it is asked for a status: the deadlines that the
// bridge client keeps, and that the registration tool's check waits out for the host's answer.
namespace brenvale {

// For the status request's whole exchange, from connecting to the last byte of the answer.
inline constexpr std::chrono::seconds statusExchangeDeadline{8};

// For the broadcast probe that follows a confirmed status, within its own time.
inline constexpr std::chrono::seconds broadcastProbeDeadline{3};

}  // namespace brenvale
