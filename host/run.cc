/*
 * Takes one request through caller check, request reading, profile lookup and processing, in that
 * order. Each step first records its stage in underWay, and the first one that fails writes its
 * refusal and returns.
 */
#include "host/run.h"

#include "bridge/process.h"
#include "channel/frame.h"
#include "host/caller.h"

namespace brenvale {
namespace {

// The sentence depends on underWay as well as on the failure, so the stage must be set before this
// is called.
void refuse(byteSink& output, const progress& underWay, failure what) {
  (void)writeResponse(output, false, sentenceFor(underWay, fail(what, {})), std::nullopt);
}

}  // namespace

void run(const runInputs& inputs, progress& underWay) {
  underWay.Stage = stage::caller;
  auto executable = inputs.executablePath();
  const auto origin = inputs.origin();
  if (!executable || !origin || !permittedOrigin(*executable, *origin))
    return refuse(inputs.output, underWay, failure::refused);

  underWay.Stage = stage::request;
  auto asked = readRequest(inputs.input);
  if (!asked) return refuse(inputs.output, underWay, asked.error().Kind);

  underWay.Stage = stage::profile;
  auto configuration = inputs.configurationDirectory();
  if (!configuration) return refuse(inputs.output, underWay, configuration.error().Kind);

  const response outcome = process(asked->Mode, asked->Op, asked->ID, *configuration, underWay);

  underWay.Stage = stage::response;
  // Without a status, OK and Message are the whole answer, so both go into underWay before the
  // write starts.
  if (!outcome.Status) underWay = {stage::response, {}, true, outcome.OK, outcome.Message};
  (void)writeResponse(inputs.output, outcome.OK, outcome.Message, outcome.Status);
}

}  // namespace brenvale
