#include "bridge/exchange.h"

#include "bridge/admission.h"
#include "channel/messages.h"
#include "json/writer.h"

namespace brenvale {

std::chrono::seconds exchangeTimeout(std::string_view op, std::string_view id) {
  using std::chrono::seconds;
  if (op == "status") return seconds(8);
  return captureAction(id) ? seconds(310) : seconds(12);
}

std::string encodeActionBody(std::string_view id) {
  json::writer out;
  out.beginObject();
  out.key("id");
  out.string(id);
  out.endObject();
  return out.take();
}

std::optional<std::string_view> refusalForStatusCode(int statusCode) {
  switch (statusCode) {
    case 403:
      return messages::sessionExpired;
    case 429:
      return messages::busy;
    case 200:
      return std::nullopt;
    default:
      // Other 2xx codes and redirects alike: a redirect is never followed.
      return messages::notConfirmed;
  }
}

}  // namespace brenvale
