#include "bridge/outcome.h"

#include <array>
#include <optional>
#include <string>

#include "channel/messages.h"
#include "json/utf8.h"

namespace brenvale {
namespace {

// Where a row's sentence comes from.
enum class wording : std::uint8_t {
  fixed,      // the row's own
  operation,  // the admitted operation's sentence for a bridge that gives no answer
  keywords,   // the application's error text, by safeError
};

struct sentenceRow {
  stage At;
  std::optional<failure> What;  // none: whatever failed
  std::string_view Sentence;
  wording From = wording::fixed;
};

// Every sentence a run can stop with. For each stage the first row that names what failed
// applies, else the stage's row without a failure; every stage has one, so a run cut short by
// an exception or exhausted memory gets the sentence of the stage it was in.
constexpr sentenceRow sentenceRows[] = {
    {stage::caller, {}, messages::notRegistered},
    {stage::request, {}, messages::invalidRequest},
    {stage::profile, {}, messages::profileUnavailable},
    {stage::selection, {}, messages::invalidSelection},
    {stage::operation, {}, messages::unsupportedRequest},
    {stage::action, {}, messages::unsupportedAction},
    // A descriptor that cannot be read is missing; one that can is broken.
    {stage::descriptor, failure::malformed, messages::invalidConnection},
    {stage::descriptor, failure::trailingInput, messages::invalidConnection},
    {stage::descriptor, failure::invalidValue, messages::invalidConnection},
    {stage::descriptor, {}, messages::padlinkOff},
    {stage::exchange, failure::invalidValue, messages::invalidLocalRequest},
    {stage::exchange, failure::denied, messages::sessionExpired},
    {stage::exchange, failure::busy, messages::busy},
    {stage::exchange, failure::unconfirmed, messages::notConfirmed},
    {stage::exchange, {}, {}, wording::operation},
    {stage::answer, failure::refused, {}, wording::keywords},
    {stage::answer, {}, messages::invalidResponse},
    {stage::report, {}, messages::invalidResponse},
    {stage::response, {}, messages::invalidResponse},
};

const sentenceRow& rowFor(stage at, failure what) noexcept {
  const sentenceRow* fallback = &sentenceRows[0];
  for (const sentenceRow& row : sentenceRows) {
    if (row.At != at) continue;
    if (row.What == what) return row;
    if (!row.What) {
      fallback = &row;
      break;
    }
  }
  return *fallback;
}

std::string_view fixedSentence(const progress& run, const sentenceRow& row) noexcept {
  if (row.From == wording::operation)
    return run.Unanswered.empty() ? messages::notReachable : run.Unanswered;
  return row.Sentence;
}

struct keywordRow {
  std::array<std::string_view, 2> Keywords;
  std::string_view Sentence;
};

// Searched in this order; the first row with a keyword in the text gives the sentence.
constexpr std::array<keywordRow, 7> keywordRows{{
    {{"offline", {}}, messages::offline},
    {{"shield", {}}, messages::shieldMode},
    {{"paused", {}}, messages::automationPaused},
    {{"cooldown", "rate limit"}, messages::cooldown},
    {{"busy", {}}, messages::busy},
    {{"timed out", {}}, messages::resultUnconfirmed},
    {{"replay", {}}, messages::replayUnavailable},
}};

// Lower-cases text by the Unicode simple mapping as far as it matters for ASCII keywords:
// A-Z, U+0130 (to i) and U+212A KELVIN SIGN (to k) are the only characters whose lower case
// is ASCII. Every other character keeps its bytes, which are all non-ASCII and so can never
// form part of a keyword.
std::string keywordLowerCase(std::string_view text) {
  std::string lowered;
  lowered.reserve(text.size());
  while (!text.empty()) {
    const auto next = json::decodeFirst(text);
    if (next.codePoint >= 'A' && next.codePoint <= 'Z')
      lowered.push_back(static_cast<char>(next.codePoint - 'A' + 'a'));
    else if (next.codePoint == 0x130)
      lowered.push_back('i');
    else if (next.codePoint == 0x212A)
      lowered.push_back('k');
    else
      lowered.append(text.substr(0, next.length));
    text.remove_prefix(next.length);
  }
  return lowered;
}

}  // namespace

std::string_view sentenceFor(const progress& run, const error& what) {
  const sentenceRow& row = rowFor(run.Stage, what.Kind);
  if (row.From == wording::keywords) return safeError(what.Text);
  return fixedSentence(run, row);
}

std::string_view safeError(std::string_view text) {
  const std::string lowered = keywordLowerCase(text);
  for (const keywordRow& row : keywordRows)
    for (std::string_view keyword : row.Keywords)
      if (!keyword.empty() && lowered.find(keyword) != std::string::npos) return row.Sentence;
  return messages::actionNotConfirmed;
}

lastResort lastResortAnswer(const progress& run) noexcept {
  if (run.Settled) return {run.OK, run.Message};
  return {false, fixedSentence(run, rowFor(run.Stage, failure::unexpected))};
}

}  // namespace brenvale
