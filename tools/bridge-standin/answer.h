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
  raw,                 // `Raw` as it is, then closed (unless it never ends)
};

enum class bodyFraming { contentLength, chunked, untilClose };

// Everything the server needs to answer one request, decided before any byte is sent.
struct answerPlan {
  answerKind Kind = answerKind::respond;
  std::chrono::milliseconds Delay{0};
  std::string Head;  // status line and fields, through the empty line
  bodySource Body;
  bodyFraming Framing = bodyFraming::contentLength;
  bool Endless = false;                     // Body.Unit round and round until the client goes
  std::optional<std::uint64_t> StallAfter;  // send at most this many body bytes, then hold on
  rawAnswer Raw;
  std::string Summary;  // the outcome, as the console line shows it
};

struct answerContext {
  const statusDocument* Status = nullptr;
  const scenario* Faults = nullptr;
  std::string Token;
  std::uint16_t Port = 0;
  bool Live = false;
};

// The value given as Content-Length of an endless body.
inline constexpr std::uint64_t endlessLength = 1'000'000'000'000;

// The request's path: its target up to any query.
std::string_view extractPath(std::string_view target);

std::string_view lookUpReason(unsigned status);

answerPlan planAnswer(const httpRequest& request, const answerContext& context);

// The standard error answer, for requests that could not even be read.
answerPlan planErrorAnswer(unsigned status);

}  // namespace brenvale::standin
