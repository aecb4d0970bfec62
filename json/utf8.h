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

// Appends the UTF-8 form of a Unicode scalar value.
void appendCodePoint(std::string& out, char32_t codePoint);

}  // namespace brenvale::json
