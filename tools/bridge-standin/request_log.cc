#include "tools/bridge-standin/request_log.h"

#include <cstdint>

#include "tools/bridge-standin/text.h"
#include "tools/bridge-standin/token.h"

namespace brenvale::standin {

namespace {

constexpr std::size_t consoleBodyLimit = 200;

std::string shownValue(const headerField& field, std::string_view token) {
  if (equalsIgnoringCase(field.name, "Authorization")) return maskAuthorization(field.value, token);
  return field.value;
}

std::string forConsole(std::string_view text, std::string_view token) {
  std::string clean = validUtf8(replaceAll(std::string(text), token, "<token>"));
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

std::string consoleLines(const httpRequest& request, std::string_view token,
                         std::string_view outcome) {
  std::string out = forConsole(request.method, token) + " " + forConsole(request.target, token);
  if (!request.body.empty()) {
    std::string_view body = request.body;
    if (body.size() > consoleBodyLimit) {
      out += " " + forConsole(body.substr(0, consoleBodyLimit), token) + "... (" +
             std::to_string(body.size()) + " bytes)";
    } else {
      out += " " + forConsole(body, token);
    }
  }
  out += " -> " + std::string(outcome) + "\n";
  for (const headerField& field : request.headers) {
    out += "    " + forConsole(field.name, token) + ": " +
           forConsole(shownValue(field, token), token) + "\n";
  }
  return out;
}

std::string logLine(const httpRequest& request, std::string_view token) {
  std::string out = R"({"method":)" + jsonQuote(validUtf8(request.method));
  out += R"(,"target":)" + jsonQuote(validUtf8(request.target));
  out += R"(,"version":)" + std::to_string(request.version);
  out += R"(,"headers":[)";
  for (std::size_t i = 0; i < request.headers.size(); ++i) {
    const headerField& field = request.headers[i];
    if (i > 0) out += ',';
    out += "[" + jsonQuote(validUtf8(field.name)) + "," +
           jsonQuote(validUtf8(shownValue(field, token))) + "]";
  }
  out += R"(],"body":)" + jsonQuote(validUtf8(request.body));
  out += R"(,"bodyHex":")" + toHex(request.body) + '"';
  out += R"(,"tokenValid":)";
  out += tokenAccepted(request.headers, token) ? "true" : "false";
  out += "}\n";
  return out;
}

}  // namespace brenvale::standin
