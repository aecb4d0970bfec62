#include "json/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace brenvale::json {
namespace {

struct decodeCase {
  std::string_view bytes;
  char32_t codePoint;
  std::size_t length;
};

TEST(DecodeFirst, TakesOneCodePointOrOneInvalidByte) {
  const decodeCase cases[] = {
      {"A", 0x41, 1},
      {"\x7F", 0x7F, 1},
      {std::string_view("\0", 1), 0, 1},
      {"\xC2\x80", 0x80, 2},
      {"\xDF\xBF", 0x7FF, 2},
      {"\xE0\xA0\x80", 0x800, 3},
      {"\xED\x9F\xBF", 0xD7FF, 3},
      {"\xEE\x80\x80", 0xE000, 3},
      {"\xEF\xBF\xBD", 0xFFFD, 3},
      {"\xEF\xBF\xBF", 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xC3\xA9zzz", 0xE9, 2},  // only the first code point is taken
      // Not well-formed: each gives one replacement for its first byte.
      {"\x80", replacementCharacter, 1},
      {"\xBF\x80", replacementCharacter, 1},
      {"\xC0\x80", replacementCharacter, 1},          // overlong
      {"\xC1\xBF", replacementCharacter, 1},          // overlong
      {"\xE0\x9F\xBF", replacementCharacter, 1},      // overlong
      {"\xF0\x8F\xBF\xBF", replacementCharacter, 1},  // overlong
      {"\xED\xA0\x80", replacementCharacter, 1},      // surrogate
      {"\xED\xBF\xBF", replacementCharacter, 1},      // surrogate
      {"\xF4\x90\x80\x80", replacementCharacter, 1},  // above U+10FFFF
      {"\xF5\x80\x80\x80", replacementCharacter, 1},
      {"\xFE", replacementCharacter, 1},
      {"\xFF", replacementCharacter, 1},
      {"\xC3", replacementCharacter, 1},  // cut off at the end
      {"\xE2\x82", replacementCharacter, 1},
      {"\xF0\x9F\x98", replacementCharacter, 1},
      {"\xC3"
       "A",
       replacementCharacter, 1},
      {"\xE2\x82"
       "a",
       replacementCharacter, 1},
      {"\xF0\x9F\x98"
       "\"",
       replacementCharacter, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    const auto decoded = decodeFirst(c.bytes);
    EXPECT_EQ(decoded.codePoint, c.codePoint);
    EXPECT_EQ(decoded.length, c.length);
  }
}

// Decoding a whole text one code point at a time, as the reader and writer do.
std::vector<char32_t> decodeAll(std::string_view text) {
  std::vector<char32_t> codePoints;
  while (!text.empty()) {
    const auto decoded = decodeFirst(text);
    codePoints.push_back(decoded.codePoint);
    text.remove_prefix(decoded.length);
  }
  return codePoints;
}

TEST(DecodeFirst, GivesOneReplacementPerInvalidByte) {
  constexpr char32_t r = replacementCharacter;
  const struct {
    std::string_view bytes;
    std::vector<char32_t> codePoints;
  } cases[] = {
      {"\xE2\x82"
       "a",
       {r, r, 'a'}},
      {"\xC0\x80", {r, r}},
      {"\xED\xA0\x80", {r, r, r}},
      {"\xF4\x90\x80\x80", {r, r, r, r}},
      {"\x80", {r}},
      {"a\xF0\x9F\x98\x80"
       "b",
       {'a', 0x1F600, 'b'}},
      {"\xF0\x9F\x98\xF0\x9F\x98\x80", {r, r, r, 0x1F600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(decodeAll(c.bytes), c.codePoints);
  }
}

TEST(AppendCodePoint, EncodesBoundaries) {
  const struct {
    char32_t codePoint;
    std::string_view bytes;
  } cases[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      // Not scalar values: never written as such.
      {0xD800, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.codePoint));
    std::string out = "x";
    appendCodePoint(out, c.codePoint);
    EXPECT_EQ(out, "x" + std::string(c.bytes));
  }
}

TEST(AppendCodePoint, RoundTripsEveryScalarValue) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string bytes;
    appendCodePoint(bytes, c);
    const auto decoded = decodeFirst(bytes);
    if (decoded.codePoint != c || decoded.length != bytes.size()) {
      FAIL() << "code point " << static_cast<unsigned>(c);
    }
  }
}

}  // namespace
}  // namespace brenvale::json
