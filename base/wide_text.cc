// Written here rather than taken from <codecvt>, which is deprecated and throws on the unpaired
// surrogates that Windows file names and arguments may hold.
#include "base/wide_text.h"

#include <cstdint>

namespace brenvale {
namespace {

constexpr char32_t replacement = 0xFFFD;

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Replaces what UTF-8 cannot encode first, so that the bytes appended are well formed for each c.
// For U+00E9 the second branch gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
void appendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || isSurrogate(c)) c = replacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

template <class Unit>
std::string fromUtf16(std::basic_string_view<Unit> text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto unit = static_cast<char32_t>(static_cast<std::uint16_t>(text[i]));
    // The bound keeps a high surrogate at the very end from reading past the text; it falls
    // through and is replaced.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
      const auto next = static_cast<char32_t>(static_cast<std::uint16_t>(text[i + 1]));
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    // An unpaired high surrogate uses up only itself, so the next unit may still begin a pair.
    appendUtf8(out, unit);
  }
  return out;
}

}  // namespace

std::string utf8FromUtf16(std::u16string_view text) { return fromUtf16(text); }

std::string utf8FromWide(std::wstring_view text) {
  // This is no template, so both branches must compile on each system, although only one is used.
  if constexpr (sizeof(wchar_t) == 2) {
    return fromUtf16(text);
  } else {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t c : text) appendUtf8(out, static_cast<char32_t>(c));
    return out;
  }
}

}  // namespace brenvale
