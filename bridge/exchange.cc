#include "bridge/exchange.h"

#include <optional>

#include "json/writer.h"

namespace brenvale {

std::string encodeActionBody(std::string_view id) {
  json::writer out;
  out.beginObject();
  out.key("id");
  out.string(id);
  out.endObject();
  return out.take();
}

result<void> acceptStatusCode(int statusCode) {
  switch (statusCode) {
    case 200:
      return {};
    case 403:
      return fail(failure::denied, "403");
    case 429:
      return fail(failure::busy, "429");
    default:
      // A redirect is never followed.
      return fail(failure::unconfirmed, std::to_string(statusCode));
  }
}

result<http::answer> exchange(const admission& admitted, const descriptor& bridge) {
  const operation& served = *admitted.Operation;
  std::optional<std::string> body;
  if (served.TakesAction) body = encodeActionBody(admitted.ID);
  const auto deadline = http::clock::now() + admitted.Deadline;
  auto outgoing =
      http::buildRequest(served.Method, bridge.Port, served.Path, bridge.Token, std::move(body));
  if (!outgoing) return outgoing.error();
  auto answered = http::send(*outgoing, deadline);
  if (!answered) return answered.error();
  if (auto accepted = acceptStatusCode(answered->statusCode()); !accepted) return accepted.error();
  return answered;
}

}  // namespace brenvale
