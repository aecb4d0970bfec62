#include "tests/blackbox/expected.h"

#include <boost/json.hpp>

namespace brenvale::blackbox {
namespace {

std::string flag(bool value) { return value ? "true" : "false"; }

std::string entries(const std::vector<catalogueEntry>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    out += R"({"id":)" + hostJsonString(list[i].id) + R"(,"label":)" +
           hostJsonString(list[i].label) + "}";
  }
  return out + "]";
}

}  // namespace

std::string hostJsonString(std::string_view text) {
  constexpr std::string_view hex = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out += hex[b >> 4];
          out += hex[b & 0x0F];
        } else if (b == 0xE2 && text.substr(i, 3) == "\xE2\x80\xA8") {
          out += "\\u2028";
          i += 2;
        } else if (b == 0xE2 && text.substr(i, 3) == "\xE2\x80\xA9") {
          out += "\\u2029";
          i += 2;
        } else {
          out += static_cast<char>(b);
        }
    }
  }
  return out + "\"";
}

std::string refusal(std::string_view message) {
  return R"({"ok":false,"message":)" + hostJsonString(message) + "}";
}

std::string success(std::string_view message) {
  return R"({"ok":true,"message":)" + hostJsonString(message) + "}";
}

std::string statusRecord(const expectedStatus& s) {
  return R"({"version":)" + hostJsonString(s.version) + R"(,"backend":)" +
         hostJsonString(s.backend) + R"(,"shield":)" + flag(s.shield) + R"(,"paused":)" +
         flag(s.paused) + R"(,"rewardConnected":)" + flag(s.rewardConnected) + R"(,"clipReplay":)" +
         flag(s.clipReplay) + R"(,"broadcastState":)" + hostJsonString(s.broadcastState) +
         R"(,"transformations":)" + entries(s.transformations) + R"(,"sounds":)" +
         entries(s.sounds) + "}";
}

std::string connectedAnswer(const expectedStatus& status) {
  return R"({"ok":true,"message":)" + hostJsonString(sentence::connected) + R"(,"status":)" +
         statusRecord(status) + "}";
}

std::string statusRequest(std::string_view mode) {
  return boost::json::serialize(boost::json::object{{"mode", mode}, {"op", "status"}});
}

std::string actionRequest(std::string_view id, std::string_view mode) {
  return boost::json::serialize(boost::json::object{{"mode", mode}, {"op", "action"}, {"id", id}});
}

}  // namespace brenvale::blackbox
