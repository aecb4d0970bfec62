#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "channel/messages.h"
#include "contract/deadlines.h"

namespace brenvale {

// An operation the browser may ask for, and how the bridge serves it. A new endpoint is one
// more row here.
struct operation {
  std::string_view Name;    // the request's op
  std::string_view Method;  // of the request to the bridge
  std::string_view Path;
  bool TakesAction;  // carries an action identifier, sent as the body {"id":...}
  // For the whole exchange, from connecting to the last byte of the answer's body; a fixed
  // action may have its own.
  std::chrono::seconds Deadline;
  std::string_view Unanswered;  // the sentence when the bridge gives no answer
  std::string_view Confirmed;   // the sentence when the application confirms
  bool Reports;                 // a confirmed answer is followed by the status record
};

inline constexpr std::array<operation, 2> operations{{
    {"status", "GET", "/v1/status", false, statusExchangeDeadline, messages::notReachable,
     messages::connected, true},
    {"action", "POST", "/v1/action", true, std::chrono::seconds(12), messages::actionUnconfirmed,
     messages::actionConfirmed, false},
}};

// A fixed action identifier, with the deadline it waits for when not the operation's.
struct fixedAction {
  std::string_view ID;
  std::chrono::seconds Deadline{0};  // 0: the operation's
};

// The two captures wait for the application to save a clip or a replay.
inline constexpr std::array<fixedAction, 5> fixedActions{{
    {"obs-clip", std::chrono::seconds(310)},
    {"obs-replay", std::chrono::seconds(310)},
    {"stop-effects"},
    {"pause-rewards"},
    {"sound-stop-all"},
}};

// The bridge's answer bodies are at most this long; the broadcast probe's at most the other.
inline constexpr std::int64_t maxAnswerSize = 1048576;

}  // namespace brenvale
