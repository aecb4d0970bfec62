/*
 * Converts bytes to and from hex, replaces malformed UTF-8, quotes JSON strings, and compares and
 * substitutes text. repairUtf8 steps through its input by the lengths measureSequence returns; its
 * output suits jsonQuote, which does not check UTF-8 itself. The functions share no state, and
 * only parseHex reports bad input.
 */
#include "tools/bridge-standin/text.h"

#include <cstddef>
#include <cstdint>

namespace brenvale::standin {

namespace {

constexpr std::string_view hexDigits = "0123456789abcdef";

int decodeHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Unsigned, because where char is signed a byte such as 0xC2 would compare as negative.
std::uint8_t readByte(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// False past the end, so a truncated sequence fails without reading beyond the text.
bool inRange(std::string_view s, std::size_t i, std::uint8_t low, std::uint8_t high) {
  if (i >= s.size()) return false;
  std::uint8_t b = readByte(s, i);
  return b >= low && b <= high;
}

// Length of the well-formed sequence at `i`, or 0 when the byte there does not begin one.
std::size_t measureSequence(std::string_view s, std::size_t i) {
  std::uint8_t lead = readByte(s, i);
  if (lead < 0x80) return 1;
  auto tail = [&](std::size_t from, std::size_t count) {
    for (std::size_t k = from; k < from + count; ++k) {
      if (!inRange(s, i + k, 0x80, 0xBF)) return false;
    }
    return true;
  };
  if (lead >= 0xC2 && lead <= 0xDF) return tail(1, 1) ? 2 : 0;
  // The second byte is narrowed to shut out overlong forms after 0xE0 and 0xF0, surrogates after
  // 0xED, and values above U+10FFFF after 0xF4. The wider lead ranges must stay below these cases,
  // since 0xE1 to 0xEF includes 0xED.
  if (lead == 0xE0) return inRange(s, i + 1, 0xA0, 0xBF) && tail(2, 1) ? 3 : 0;
  if (lead == 0xED) return inRange(s, i + 1, 0x80, 0x9F) && tail(2, 1) ? 3 : 0;
  if (lead >= 0xE1 && lead <= 0xEF) return tail(1, 2) ? 3 : 0;
  if (lead == 0xF0) return inRange(s, i + 1, 0x90, 0xBF) && tail(2, 2) ? 4 : 0;
  if (lead == 0xF4) return inRange(s, i + 1, 0x80, 0x8F) && tail(2, 2) ? 4 : 0;
  if (lead >= 0xF1 && lead <= 0xF3) return tail(1, 3) ? 4 : 0;
  return 0;
}

char toLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string toHex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto b = static_cast<std::uint8_t>(c);
    out += hexDigits[b >> 4];
    out += hexDigits[b & 0x0F];
  }
  return out;
}

// "4a 4B" gives "JK" and empty input gives an empty string. White space inside a pair, as in "4
// a", is an error, and the offset reported is that of the pair's first character.
result<std::string> parseHex(std::string_view hex) {
  std::string out;
  std::size_t i = 0;
  while (i < hex.size()) {
    if (isSpace(hex[i])) {
      ++i;
      continue;
    }
    if (i + 1 >= hex.size()) return fail(failure::malformed, "odd number of hex digits");
    int high = decodeHexDigit(hex[i]);
    int low = decodeHexDigit(hex[i + 1]);
    if (high < 0 || low < 0)
      return fail(failure::malformed, "not a hex digit at offset " + std::to_string(i));
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::string repairUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t length = measureSequence(bytes, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Moves on one byte only, so good text after a bad lead is kept: E2 82 41 becomes two U+FFFD
      // and "A".
      ++i;
    } else {
      out.append(bytes.substr(i, length));
      i += length;
    }
  }
  return out;
}

// Not the host's JSON writer: the stand-in is the other side that checks the host's JSON.
std::string jsonQuote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (static_cast<std::uint8_t>(c) < 0x20) {
          out += "\\u00";
          out += hexDigits[static_cast<std::uint8_t>(c) >> 4];
          out += hexDigits[static_cast<std::uint8_t>(c) & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (toLower(a[i]) != toLower(b[i])) return false;
  }
  return true;
}

// An empty `from` would match everywhere without end. Searching resumes after the inserted text,
// so replacing "a" with "aa" in "aba" stops at "aabaa".
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

}  // namespace brenvale::standin
