#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace brenvale {

// The steps of a run, in the order in which they are taken. A run that stops answers with the
// sentence of the step it stopped in, chosen by sentenceFor.
enum class stage : std::uint8_t {
  caller,      // the caller's origin against the manifest beside the host
  request,     // reading the browser's request
  profile,     // finding the user's configuration directory
  selection,   // admission: the installation selection
  operation,   // admission: the operation
  action,      // admission: the action identifier
  descriptor,  // reading the selected installation's connection descriptor
  exchange,    // the request to the bridge, up to the head of its answer
  answer,      // reading and judging the body of the bridge's answer
  report,      // building the status record
  response,    // writing the response
};

// How far a run has come. Kept up to date as the run goes, so that a run cut short by an
// exception or exhausted memory can still be answered with the sentence that fits.
struct progress {
  stage Stage = stage::caller;
  // The admitted operation's sentence for a bridge that gives no answer.
  std::string_view Unanswered;
  // Once the outcome is known and carries no status record, a run cut short gives it.
  bool Settled = false;
  bool OK = false;
  std::string_view Message;
};

// The sentence for a run that stopped in run.Stage because of what. An error text of the
// application (failure::refused while judging the answer) is worded by safeError.
[[nodiscard]] std::string_view sentenceFor(const progress& run, const error& what);

// The user's sentence for an error text of the application, chosen by keywords that the text
// holds, regardless of letter case. The text itself is never shown.
[[nodiscard]] std::string_view safeError(std::string_view text);

// The flag and sentence of the answer to a run cut short; never allocates.
struct lastResort {
  bool OK = false;
  std::string_view Message;
};
[[nodiscard]] lastResort lastResortAnswer(const progress& run) noexcept;

}  // namespace brenvale
