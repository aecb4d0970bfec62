#include "tools/bridge-standin/answer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "tools/bridge-standin/text.h"
#include "tools/bridge-standin/token.h"

namespace brenvale::standin {

namespace {

struct field {
  std::string name;
  std::string value;
};

struct normalAnswer {
  unsigned status;
  std::string body;
  std::optional<std::string> allow;  // for 405
};

std::string errorBody(std::string_view reason) {
  return R"({"ok":false,"error":)" + jsonQuote(validUtf8(reason)) + "}";
}

normalAnswer answerNormally(const httpRequest& request, std::string_view path,
                            const std::optional<std::string>& id, const answerContext& context) {
  auto wrongMethod = [](std::string allow) {
    return normalAnswer{405, errorBody(standardReason(405)), std::move(allow)};
  };
  if (path == "/v1/status") {
    if (request.method != "GET") return wrongMethod("GET");
    return {200, context.status->body, std::nullopt};
  }
  if (path == "/v1/obs-status") {
    if (request.method != "GET") return wrongMethod("GET");
    return {200, context.live ? R"({"ok":true,"stream":true})" : R"({"ok":true,"stream":false})",
            std::nullopt};
  }
  if (path == "/v1/action") {
    if (request.method != "POST") return wrongMethod("POST");
    if (!id) return {400, errorBody(standardReason(400)), std::nullopt};
    if (isKnownAction(*id, *context.status)) return {200, R"({"ok":true})", std::nullopt};
    return {200, errorBody("Unknown action"), std::nullopt};
  }
  return {404, errorBody(standardReason(404)), std::nullopt};
}

// A field given in the scenario replaces the standard one of the same name, or with no value
// leaves it out; the rest of the scenario's fields follow the standard ones.
std::string buildHead(unsigned status, std::string_view reason, const std::vector<field>& standard,
                      const std::vector<extraHeader>& extras, std::uint16_t port) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const field& f : standard) {
    bool replaced = std::ranges::any_of(
        extras, [&](const extraHeader& extra) { return equalsIgnoringCase(extra.name, f.name); });
    if (!replaced) head += f.name + ": " + f.value + "\r\n";
  }
  for (const extraHeader& extra : extras) {
    if (!extra.value) continue;
    head += extra.name + ": " + replaceAll(*extra.value, "{port}", std::to_string(port)) + "\r\n";
  }
  head += "\r\n";
  return head;
}

std::vector<field> standardFields(bodyFraming framing, std::uint64_t length) {
  std::vector<field> fields{{"Content-Type", "application/json"}};
  if (framing == bodyFraming::contentLength)
    fields.push_back({"Content-Length", std::to_string(length)});
  if (framing == bodyFraming::chunked) fields.push_back({"Transfer-Encoding", "chunked"});
  fields.push_back({"Connection", "close"});
  return fields;
}

answerPlan plainAnswer(unsigned status, std::string body, const std::optional<std::string>& allow) {
  answerPlan plan;
  std::vector<field> fields = standardFields(bodyFraming::contentLength, body.size());
  if (allow) fields.push_back({"Allow", *allow});
  plan.head = buildHead(status, standardReason(status), fields, {}, 0);
  plan.body = bodySource{std::move(body), 1};
  plan.summary = std::to_string(status);
  return plan;
}

answerPlan fromBehaviour(const behaviour& b, std::string normalBody, std::uint16_t port) {
  answerPlan plan;
  plan.delay = b.delay;
  std::string after =
      b.delay.count() > 0 ? " after " + std::to_string(b.delay.count()) + " ms" : "";
  if (b.silent) {
    plan.kind = answerKind::silent;
    plan.summary = "silent";
    return plan;
  }
  if (b.closeWithoutAnswer) {
    plan.kind = answerKind::closeWithoutAnswer;
    plan.summary = "closed without answer" + after;
    return plan;
  }
  if (b.raw) {
    plan.kind = answerKind::raw;
    plan.raw = *b.raw;
    plan.summary = "raw answer of " + std::to_string(b.raw->size()) + " bytes" + after;
    return plan;
  }

  unsigned status = b.status.value_or(200);
  std::string reason = b.reason ? *b.reason : std::string(standardReason(status));
  if (b.endless) {
    bool useGiven = b.body && !b.body->unit.empty();
    plan.body = bodySource{useGiven ? b.body->unit : " ", 1};
    plan.endless = true;
  } else if (b.body) {
    plan.body = *b.body;
  } else {
    plan.body = bodySource{status == 200 ? std::move(normalBody) : errorBody(reason), 1};
  }
  plan.framing = b.chunked           ? bodyFraming::chunked
                 : b.noContentLength ? bodyFraming::untilClose
                                     : bodyFraming::contentLength;
  plan.head = buildHead(status, reason,
                        standardFields(plan.framing, b.endless ? endlessLength : plan.body.size()),
                        b.headers, port);
  plan.stallAfter = b.stallAfter;

  plan.summary = std::to_string(status);
  if (b.endless) plan.summary += ", endless body";
  if (b.stallAfter) {
    plan.summary += ", stalls after " + std::to_string(std::min(*b.stallAfter, plan.body.size())) +
                    " of " + std::to_string(plan.body.size()) + " body bytes";
  }
  if (b.chunked) plan.summary += ", chunked";
  if (b.noContentLength) plan.summary += ", ended by closing";
  plan.summary += after;
  return plan;
}

}  // namespace

std::string_view requestPath(std::string_view target) { return target.substr(0, target.find('?')); }

std::string_view standardReason(unsigned status) {
  static constexpr std::pair<unsigned, std::string_view> reasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Content Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Content"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
  };
  for (const auto& [code, text] : reasons) {
    if (code == status) return text;
  }
  return "Unknown";
}

answerPlan planAnswer(const httpRequest& request, const answerContext& context) {
  std::string_view path = requestPath(request.target);
  std::optional<std::string> id;
  if (path == "/v1/action") id = actionId(request.body);
  const behaviour* chosen = chooseBehaviour(*context.faults, path, id);

  if (!(chosen && chosen->ignoreToken) && !tokenAccepted(request.headers, context.token)) {
    return plainAnswer(403, errorBody(standardReason(403)), std::nullopt);
  }
  normalAnswer normal = answerNormally(request, path, id, context);
  if (chosen == nullptr) return plainAnswer(normal.status, std::move(normal.body), normal.allow);
  return fromBehaviour(*chosen, std::move(normal.body), context.port);
}

answerPlan errorAnswer(unsigned status) {
  return plainAnswer(status, errorBody(standardReason(status)), std::nullopt);
}

}  // namespace brenvale::standin
