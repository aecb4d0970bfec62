#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Searching text for the next byte that needs attention, sixteen or eight bytes at a time.
// Strings in the bridge's answers are mostly plain ASCII between few escapes, so this search
// is where reading and writing spend their time, and the compilers at hand do not vectorise
// such searches by themselves. Every x86-64 processor has SSE2; other processors take words.
namespace brenvale::json::scan {

inline constexpr std::uint64_t lows = 0x0101010101010101u;
inline constexpr std::uint64_t highs = 0x8080808080808080u;

// Whether words can be searched; byte order decides which bit is the first byte.
inline constexpr bool byWords = std::endian::native == std::endian::little;

inline std::uint64_t load(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The high bit of each byte of word below bound (at most 0x80). Exact for the first such byte;
// bytes after it may be marked wrongly, which a search for the first never sees.
constexpr std::uint64_t below(std::uint64_t word, unsigned char bound) {
  return (word - lows * bound) & ~word & highs;
}

// The high bit of each byte of word equal to byte, with the same exactness as below.
constexpr std::uint64_t equal(std::uint64_t word, unsigned char byte) {
  return below(word ^ (lows * byte), 1);
}

// The high bit of each byte of word of 0x80 or above; exact for every byte.
constexpr std::uint64_t high(std::uint64_t word) { return word & highs; }

// The offset of the first marked byte in a non-zero mark.
inline std::size_t first(std::uint64_t marks) {
  return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}

// The first byte from at on, before end, that is a control character (below 0x20), one of
// the bytes of Stops or, when High, 0x80 or above; end when there is none.
template <bool High, char... Stops>
[[gnu::always_inline]] inline const char* findStop(const char* at, const char* end) {
#if defined(__SSE2__)
  const __m128i controls = _mm_set1_epi8(0x1F);
  for (; end - at >= 16; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // Unsigned bytes up to 0x1F are those that the maximum with 0x1F leaves at 0x1F.
    __m128i marks = _mm_cmpeq_epi8(_mm_max_epu8(bytes, controls), controls);
    ((marks = _mm_or_si128(marks, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Stops)))), ...);
    int found = _mm_movemask_epi8(marks);
    if constexpr (High) found |= _mm_movemask_epi8(bytes);
    if (found != 0) return at + std::countr_zero(static_cast<unsigned>(found));
  }
#endif
  if constexpr (byWords) {
    for (; end - at >= 8; at += 8) {
      const std::uint64_t word = load(at);
      std::uint64_t marks = below(word, 0x20);
      ((marks |= equal(word, static_cast<unsigned char>(Stops))), ...);
      if constexpr (High) marks |= high(word);
      if (marks != 0) return at + first(marks);
    }
  }
  for (; at < end; ++at) {
    const auto c = static_cast<unsigned char>(*at);
    if (c < 0x20 || ((c == static_cast<unsigned char>(Stops)) || ...) || (High && c >= 0x80))
      return at;
  }
  return end;
}

}  // namespace brenvale::json::scan
