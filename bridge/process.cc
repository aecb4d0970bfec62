#include "bridge/process.h"

#include "bridge/admission.h"
#include "bridge/bridge_result.h"
#include "bridge/descriptor.h"
#include "bridge/exchange.h"
#include "bridge/status_report.h"

namespace brenvale {

response process(std::string_view mode, std::string_view op, std::string_view id,
                 const std::filesystem::path& configurationDirectory, progress& underWay) {
  const auto refusal = [&underWay](const error& failed) {
    return response{false, sentenceFor(underWay, failed), {}};
  };

  auto admitted = admit(mode, op, id, underWay);
  if (!admitted) return refusal(admitted.error());
  const operation& served = *admitted->Operation;
  underWay.Unanswered = served.Unanswered;

  underWay.Stage = stage::descriptor;
  auto bridge = loadDescriptor(configurationDirectory, admitted->Selection);
  if (!bridge) return refusal(bridge.error());

  // The answer holds its connection until process returns, after the probe's.
  underWay.Stage = stage::exchange;
  auto answered = exchange(*admitted, *bridge);
  if (!answered) return refusal(answered.error());

  underWay.Stage = stage::answer;
  auto confirmed = readBridgeResult(*answered);
  if (!confirmed) return refusal(confirmed.error());
  if (!served.Reports) return response{true, served.Confirmed, {}};

  underWay.Stage = stage::report;
  return response{true, served.Confirmed,
                  buildStatus(std::move(*confirmed), bridge->Port, bridge->Token)};
}

}  // namespace brenvale
