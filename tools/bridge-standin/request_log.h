#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "tools/bridge-standin/request.h"

namespace brenvale::standin {

// The console's account of one request: "METHOD TARGET [BODY] -> OUTCOME", then each field on an
// indented line. Authorization is masked and the token is cut out wherever else it appears;
// control characters are escaped and a long body is shortened. Ends with a newline.
std::string formatConsoleLines(const httpRequest& request, std::string_view token,
                               std::string_view outcome);

// One JSON line for --log: method, target, version, fields in order (Authorization masked), the
// body as text (invalid UTF-8 as U+FFFD) and as hex, whether the token was accepted, and when
// the request had been read, in microseconds of the steady clock (on Linux CLOCK_MONOTONIC,
// which every process shares), so that a test can time a deadline from it. Ends with a newline.
std::string formatLogLine(const httpRequest& request, std::string_view token,
                          std::chrono::steady_clock::time_point receivedAt);

}  // namespace brenvale::standin
