#pragma once

#include <cstdint>
#include <string_view>

#include "json/byte_scan.h"

// Checking JSON text where it stands, without decoding it: what the reader and its quick way
// through compact text (compact_form.h) share.
namespace brenvale::json {

// What stopped a check of the text; every one is failure::malformed.
enum class fault : std::uint8_t { none, end, syntax, control, escape, depth, kind, unknown };

inline bool isHexDigit(char c) {
  const auto lower = static_cast<char>(c | 0x20);
  return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'f');
}

// The first byte from at on that ends a run of plain string text: a quotation mark, a
// backslash, a control character and, when decoding, any byte of 0x80 or above (which must be
// checked for UTF-8). end when there is none.
template <bool Decode>
[[gnu::always_inline]] inline const char* stringStop(const char* at, const char* end) {
  return scan::findStop<Decode, '"', '\\'>(at, end);
}

// Over the string whose opening quotation mark is at at, checking it. An escaped surrogate's
// partner is an escape of its own, so checking each escape alone accepts exactly what
// decoding does.
[[gnu::always_inline]] inline fault skipStringAt(const char*& at, const char* end) {
  const char* next = at + 1;
  for (;;) {
    next = stringStop<false>(next, end);
    if (next >= end) return fault::end;
    if (*next == '"') {
      at = next + 1;
      return fault::none;
    }
    if (*next != '\\') return fault::control;
    if (end - next < 2) return fault::end;
    const char escape = next[1];
    if (escape == 'u') {
      for (int digit = 2; digit < 6; ++digit) {
        if (end - next <= digit) return fault::end;
        if (!isHexDigit(next[digit])) return fault::escape;
      }
      next += 6;
    } else if (std::string_view(R"("\/bfnrt)").find(escape) != std::string_view::npos) {
      next += 2;
    } else {
      return fault::escape;
    }
  }
}

}  // namespace brenvale::json
