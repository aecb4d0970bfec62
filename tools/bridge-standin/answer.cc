#include "tools/bridge-standin/answer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "tools/bridge-standin/text.h"
#include "tools/bridge-standin/token.h"

namespace brenvale::standin {

namespace {

struct field {
  std::string Name;
  std::string Value;
};

struct normalAnswer {
  unsigned Status;
  std::string Body;
  std::optional<std::string> Allow;  // for 405
};

std::string composeErrorBody(std::string_view reason) {
  return R"({"ok":false,"error":)" + jsonQuote(repairUtf8(reason)) + "}";
}

normalAnswer answerNormally(const httpRequest& request, std::string_view path,
                            const std::optional<std::string>& id, const answerContext& context) {
  auto wrongMethod = [](std::string allow) {
    return normalAnswer{405, composeErrorBody(lookUpReason(405)), std::move(allow)};
  };
  if (path == "/v1/status") {
    if (request.Method != "GET") return wrongMethod("GET");
    return {200, context.Status->Body, std::nullopt};
  }
  if (path == "/v1/obs-status") {
    if (request.Method != "GET") return wrongMethod("GET");
    return {200, context.Live ? R"({"ok":true,"stream":true})" : R"({"ok":true,"stream":false})",
            std::nullopt};
  }
  if (path == "/v1/action") {
    if (request.Method != "POST") return wrongMethod("POST");
    if (!id) return {400, composeErrorBody(lookUpReason(400)), std::nullopt};
    if (isKnownAction(*id, *context.Status)) return {200, R"({"ok":true})", std::nullopt};
    return {200, composeErrorBody("Unknown action"), std::nullopt};
  }
  return {404, composeErrorBody(lookUpReason(404)), std::nullopt};
}

// A field given in the scenario replaces the standard one of the same name, or with no value
// leaves it out; the rest of the scenario's fields follow the standard ones.
std::string buildHead(unsigned status, std::string_view reason, const std::vector<field>& standard,
                      const std::vector<extraHeader>& extras, std::uint16_t port) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const field& f : standard) {
    bool replaced = std::ranges::any_of(
        extras, [&](const extraHeader& extra) { return equalsIgnoringCase(extra.Name, f.Name); });
    if (!replaced) head += f.Name + ": " + f.Value + "\r\n";
  }
  for (const extraHeader& extra : extras) {
    if (!extra.Value) continue;
    head += extra.Name + ": " + replaceAll(*extra.Value, "{port}", std::to_string(port)) + "\r\n";
  }
  head += "\r\n";
  return head;
}

std::vector<field> listStandardFields(bodyFraming framing, std::uint64_t length) {
  std::vector<field> fields{{"Content-Type", "application/json"}};
  if (framing == bodyFraming::contentLength)
    fields.push_back({"Content-Length", std::to_string(length)});
  if (framing == bodyFraming::chunked) fields.push_back({"Transfer-Encoding", "chunked"});
  fields.push_back({"Connection", "close"});
  return fields;
}

answerPlan planPlainAnswer(unsigned status, std::string body,
                           const std::optional<std::string>& allow) {
  answerPlan plan;
  std::vector<field> fields = listStandardFields(bodyFraming::contentLength, body.size());
  if (allow) fields.push_back({"Allow", *allow});
  plan.Head = buildHead(status, lookUpReason(status), fields, {}, 0);
  plan.Body = bodySource{std::move(body), 1};
  plan.Summary = std::to_string(status);
  return plan;
}

answerPlan planFromBehaviour(const behaviour& b, std::string normalBody, std::uint16_t port) {
  answerPlan plan;
  plan.Delay = b.Delay;
  std::string after =
      b.Delay.count() > 0 ? " after " + std::to_string(b.Delay.count()) + " ms" : "";
  if (b.Silent) {
    plan.Kind = answerKind::silent;
    plan.Summary = "silent";
    return plan;
  }
  if (b.CloseWithoutAnswer) {
    plan.Kind = answerKind::closeWithoutAnswer;
    plan.Summary = "closed without answer" + after;
    return plan;
  }
  if (b.Raw) {
    plan.Kind = answerKind::raw;
    plan.Raw = *b.Raw;
    std::uint64_t size = 0;
    for (const bodySource& piece : b.Raw->Pieces) size += piece.size();
    plan.Summary = (b.Raw->Endless ? "endless raw answer after " : "raw answer of ") +
                   std::to_string(size) + " bytes" + after;
    return plan;
  }

  unsigned status = b.Status.value_or(200);
  std::string reason = b.Reason ? *b.Reason : std::string(lookUpReason(status));
  if (b.Endless) {
    bool useGiven = b.Body && !b.Body->Unit.empty();
    plan.Body = bodySource{useGiven ? b.Body->Unit : " ", 1};
    plan.Endless = true;
  } else if (b.Body) {
    plan.Body = *b.Body;
  } else {
    plan.Body = bodySource{status == 200 ? std::move(normalBody) : composeErrorBody(reason), 1};
  }
  plan.Framing = b.Chunked           ? bodyFraming::chunked
                 : b.NoContentLength ? bodyFraming::untilClose
                                     : bodyFraming::contentLength;
  plan.Head =
      buildHead(status, reason,
                listStandardFields(plan.Framing, b.Endless ? endlessLength : plan.Body.size()),
                b.Headers, port);
  plan.StallAfter = b.StallAfter;

  plan.Summary = std::to_string(status);
  if (b.Endless) plan.Summary += ", endless body";
  if (b.StallAfter) {
    plan.Summary += ", stalls after " + std::to_string(std::min(*b.StallAfter, plan.Body.size())) +
                    " of " + std::to_string(plan.Body.size()) + " body bytes";
  }
  if (b.Chunked) plan.Summary += ", chunked";
  if (b.NoContentLength) plan.Summary += ", ended by closing";
  plan.Summary += after;
  return plan;
}

}  // namespace

std::string_view extractPath(std::string_view target) { return target.substr(0, target.find('?')); }

std::string_view lookUpReason(unsigned status) {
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
  std::string_view path = extractPath(request.Target);
  std::optional<std::string> id;
  if (path == "/v1/action") id = readActionID(request.Body);
  const behaviour* chosen = chooseBehaviour(*context.Faults, path, id);

  if (!(chosen && chosen->IgnoreToken) && !tokenAccepted(request.Headers, context.Token)) {
    return planPlainAnswer(403, composeErrorBody(lookUpReason(403)), std::nullopt);
  }
  normalAnswer normal = answerNormally(request, path, id, context);
  if (chosen == nullptr)
    return planPlainAnswer(normal.Status, std::move(normal.Body), normal.Allow);
  return planFromBehaviour(*chosen, std::move(normal.Body), context.Port);
}

answerPlan planErrorAnswer(unsigned status) {
  return planPlainAnswer(status, composeErrorBody(lookUpReason(status)), std::nullopt);
}

}  // namespace brenvale::standin
