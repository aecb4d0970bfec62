#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brenvale::json {

inline constexpr char32_t replacementCharacter = 0xFFFD;

// One code point taken from the start of a UTF-8 text.
struct decodedCodePoint {
  char32_t codePoint;
  std::size_t length;  // bytes taken, 1 to 4
};

// Decodes the code point at the start of a non-empty text. A byte that does not begin a
// well-formed sequence (a stray continuation byte, a truncated sequence, an overlong form, an
// encoded surrogate, a value above U+10FFFF) gives U+FFFD with length 1, so each such byte
// stands for one replacement character.
decodedCodePoint decodeFirst(std::string_view text);

// The length of the well-formed UTF-8 sequence that begins at text[0], of at most available
// bytes: 1 for an ASCII byte, 2 to 4 for a longer sequence, 0 when the bytes there are not a
// well-formed sequence (where decodeFirst gives U+FFFD). available must be at least 1.
inline std::size_t wellFormedLength(const char* text, std::size_t available) {
  const auto at = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  const auto continuation = [&](std::size_t i) { return (at(i) & 0xC0) == 0x80; };
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return available >= 2 && continuation(1) ? 2 : 0;
  if (lead < 0xF0) {
    if (available < 3) return 0;
    // After E0 only A0 to BF (no overlong form), after ED only 80 to 9F (no surrogate).
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return at(1) >= low && at(1) <= high && continuation(2) ? 3 : 0;
  }
  if (lead < 0xF5) {
    if (available < 4) return 0;
    // After F0 only 90 to BF (no overlong form), after F4 only 80 to 8F (nothing above U+10FFFF).
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return at(1) >= low && at(1) <= high && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

// Appends the UTF-8 form of a Unicode scalar value.
void appendCodePoint(std::string& out, char32_t codePoint);

}  // namespace brenvale::json
