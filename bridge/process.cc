#include "bridge/process.h"

#include <string>

#include "bridge/admission.h"
#include "bridge/bridge_result.h"
#include "bridge/descriptor.h"
#include "bridge/exchange.h"
#include "bridge/http_client.h"
#include "bridge/status_report.h"
#include "channel/messages.h"
#include "base/bounded_read.h"

namespace brenvale {
namespace {

response refusal(std::string_view sentence) { return response{false, std::string(sentence), {}}; }

}  // namespace

response process(std::string_view mode, std::string_view op, std::string_view id,
                 const std::filesystem::path& configurationDirectory) {
  if (auto refused = refuseRequest(mode, op, id)) return refusal(*refused);

  auto bridge = loadDescriptor(configurationDirectory, mode);
  if (!bridge) return refusal(bridge.error());

  const bool statusRequest = op == "status";
  std::optional<std::string> body;
  if (!statusRequest) body = encodeActionBody(id);
  const auto deadline = http::clock::now() + exchangeTimeout(op, id);
  auto request = http::buildRequest(statusRequest ? "GET" : "POST", bridge->Port,
                                    statusRequest ? "/v1/status" : "/v1/action", bridge->Token,
                                    std::move(body));
  if (!request) return refusal(messages::invalidLocalRequest);

  // Declared before the answers so that they are closed first and the client last.
  http::client client;
  auto answer = client.send(*request, deadline);
  if (!answer) return refusal(statusRequest ? messages::notReachable : messages::actionUnconfirmed);
  if (auto refused = refusalForStatusCode(answer->statusCode())) return refusal(*refused);

  auto text = readLimit(answer->body(), maxAnswerSize);
  if (!text) return refusal(messages::invalidResponse);
  auto result = decodeBridgeResult(*text);
  if (!result) return refusal(messages::invalidResponse);
  if (!result->OK) return refusal(safeError(result->Error));
  if (!statusRequest) return response{true, std::string(messages::actionConfirmed), {}};
  return response{true, std::string(messages::connected),
                  buildStatus(*result, client, bridge->Port, bridge->Token)};
}

}  // namespace brenvale
