#include "host/run.h"

#include "bridge/process.h"
#include "channel/frame.h"
#include "channel/messages.h"
#include "host/caller.h"

namespace brenvale {
namespace {

void answer(byteSink& output, std::string_view sentence) {
  (void)writeResponse(output, false, sentence, std::nullopt);
}

}  // namespace

void run(const runInputs& inputs, std::string_view& lastResort) {
  lastResort = messages::notRegistered;
  auto executable = inputs.executablePath();
  if (!executable || !inputs.origin || !permittedOrigin(*executable, *inputs.origin))
    return answer(inputs.output, messages::notRegistered);

  lastResort = messages::invalidRequest;
  auto request = readRequest(inputs.input);
  if (!request) return answer(inputs.output, messages::invalidRequest);

  lastResort = messages::profileUnavailable;
  auto configuration = inputs.configurationDirectory();
  if (!configuration) return answer(inputs.output, messages::profileUnavailable);

  // An action cut short may still have been carried out; a status has nothing to show.
  lastResort = request->Op == "action" ? messages::actionUnconfirmed : messages::invalidResponse;
  const response outcome = process(request->Mode, request->Op, request->ID, *configuration);
  if (outcome.Status) lastResort = messages::invalidResponse;
  (void)writeResponse(inputs.output, outcome.OK, outcome.Message, outcome.Status);
}

}  // namespace brenvale
