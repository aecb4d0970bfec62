#include "tools/bridge-standin/request_log.h"

#include <cstdint>

#include "tools/bridge-standin/text.h"
#include "tools/bridge-standin/token.h"

namespace brenvale::standin {

namespace {

constexpr std::size_t consoleBodyLimit = 200;

std::string showValue(const headerField& field, std::string_view token) {
  if (equalsIgnoringCase(field.Name, "Authorization")) return maskAuthorization(field.Value, token);
  return field.Value;
}

std::string escapeForConsole(std::string_view text, std::string_view token) {
  std::string clean = repairUtf8(replaceAll(std::string(text), token, "<token>"));
  std::string out;
  out.reserve(clean.size());
  constexpr std::string_view hex = "0123456789abcdef";
  for (char c : clean) {
    auto b = static_cast<std::uint8_t>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string formatConsoleLines(const httpRequest& request, std::string_view token,
                               std::string_view outcome) {
  std::string out =
      escapeForConsole(request.Method, token) + " " + escapeForConsole(request.Target, token);
  if (!request.Body.empty()) {
    std::string_view body = request.Body;
    if (body.size() > consoleBodyLimit) {
      out += " " + escapeForConsole(body.substr(0, consoleBodyLimit), token) + "... (" +
             std::to_string(body.size()) + " bytes)";
    } else {
      out += " " + escapeForConsole(body, token);
    }
  }
  out += " -> " + std::string(outcome) + "\n";
  for (const headerField& field : request.Headers) {
    out += "    " + escapeForConsole(field.Name, token) + ": " +
           escapeForConsole(showValue(field, token), token) + "\n";
  }
  return out;
}

std::string formatLogLine(const httpRequest& request, std::string_view token,
                          std::chrono::steady_clock::time_point receivedAt) {
  std::string out = R"({"method":)" + jsonQuote(repairUtf8(request.Method));
  out += R"(,"target":)" + jsonQuote(repairUtf8(request.Target));
  out += R"(,"version":)" + std::to_string(request.Version);
  out += R"(,"headers":[)";
  for (std::size_t i = 0; i < request.Headers.size(); ++i) {
    const headerField& field = request.Headers[i];
    if (i > 0) out += ',';
    out += "[" + jsonQuote(repairUtf8(field.Name)) + "," +
           jsonQuote(repairUtf8(showValue(field, token))) + "]";
  }
  out += R"(],"body":)" + jsonQuote(repairUtf8(request.Body));
  out += R"(,"bodyHex":")" + toHex(request.Body) + '"';
  out += R"(,"tokenValid":)";
  out += tokenAccepted(request.Headers, token) ? "true" : "false";
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(receivedAt.time_since_epoch());
  out += R"(,"receivedAt":)" + std::to_string(micros.count()) + "}\n";
  return out;
}

}  // namespace brenvale::standin
