// The connection descriptor's text, decoded and judged as the host does before it connects: a
// decoded descriptor survives the round trip through the JSON writer, and only version 1, a
// port of 1 to 65535 and a token of exactly 64 lower-case hex digits make it usable.
//
// Input: the descriptor's text.

#include <cstdint>
#include <string>

#include "bridge/descriptor.h"
#include "fuzz/fuzz_checks.h"
#include "json/writer.h"

namespace brenvale::fuzz {
namespace {

bool sameDescriptor(const descriptor& a, const descriptor& b) {
  return a.Version == b.Version && a.Port == b.Port && a.Token == b.Token;
}

std::string encodeDescriptor(const descriptor& d) {
  json::writer out;
  out.beginObject();
  out.key("version");
  out.integer(d.Version);
  out.key("port");
  out.integer(d.Port);
  out.key("token");
  out.string(d.Token);
  out.endObject();
  return out.take();
}

bool lowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

void checkDescriptor(std::string_view text) {
  const auto decoded = decodeDescriptor(text);
  if (!decoded) return;
  require(wellFormedUtf8(decoded->Token), "the token is not UTF-8", decoded->Token);
  const std::string again = encodeDescriptor(*decoded);
  const auto reread = decodeDescriptor(again);
  require(reread.has_value() && sameDescriptor(*reread, *decoded),
          "a descriptor does not survive the JSON writer", again);

  bool token = decoded->Token.size() == 64;
  for (const char c : decoded->Token) token = token && lowerHex(c);
  const bool usable =
      decoded->Version == 1 && decoded->Port >= 1 && decoded->Port <= 65535 && token;
  require(usableDescriptor(*decoded) == usable, "usable otherwise than its three rules say", text);
}

}  // namespace
}  // namespace brenvale::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brenvale::fuzz::checkDescriptor(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
