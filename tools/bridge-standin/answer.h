#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/bridge-standin/body.h"
#include "tools/bridge-standin/catalogue.h"
#include "tools/bridge-standin/request.h"
#include "tools/bridge-standin/scenario.h"

namespace brenvale::standin {

enum class answerKind {
  respond,             // head, then body
  silent,              // nothing, the connection held open
  closeWithoutAnswer,  // nothing, the connection closed
  raw,                 // `raw` as it is, then closed
};

enum class bodyFraming { contentLength, chunked, untilClose };

// Everything the server needs to answer one request, decided before any byte is sent.
struct answerPlan {
  answerKind kind = answerKind::respond;
  std::chrono::milliseconds delay{0};
  std::string head;  // status line and fields, through the empty line
  bodySource body;
  bodyFraming framing = bodyFraming::contentLength;
  bool endless = false;                     // body.unit round and round until the client goes
  std::optional<std::uint64_t> stallAfter;  // send at most this many body bytes, then hold on
  std::string raw;
  std::string summary;  // the outcome, as the console line shows it
};

struct answerContext {
  const statusDocument* status = nullptr;
  const scenario* faults = nullptr;
  std::string token;
  std::uint16_t port = 0;
  bool live = false;
};

// The value given as Content-Length of an endless body.
inline constexpr std::uint64_t endlessLength = 1'000'000'000'000;

// The request's path: its target up to any query.
std::string_view requestPath(std::string_view target);

std::string_view standardReason(unsigned status);

answerPlan planAnswer(const httpRequest& request, const answerContext& context);

// The standard error answer, for requests that could not even be read.
answerPlan errorAnswer(unsigned status);

}  // namespace brenvale::standin
