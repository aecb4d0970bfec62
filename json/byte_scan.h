#pragma once

#include <array>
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
  // The bytes that stop the search, one bit each.
  const auto marks = [&](const char* from) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    // Unsigned bytes up to 0x1F are those that the maximum with 0x1F leaves at 0x1F.
    __m128i found = _mm_cmpeq_epi8(_mm_max_epu8(bytes, controls), controls);
    ((found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Stops)))), ...);
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(found));
    if constexpr (High) bits |= static_cast<unsigned>(_mm_movemask_epi8(bytes));
    return bits;
  };
  if (end - at >= 16) {
    for (; end - at >= 16; at += 16)
      if (const unsigned bits = marks(at); bits != 0) return at + std::countr_zero(bits);
    // The rest, by the last sixteen bytes again, of which those already searched are left out.
    if (at == end) return end;
    const auto searched = static_cast<unsigned>(16 - (end - at));
    if (const unsigned bits = marks(end - 16) >> searched; bits != 0)
      return at + std::countr_zero(bits);
    return end;
  }
#endif
  if constexpr (byWords) {
    const auto wordMarks = [](const char* from) {
      const std::uint64_t word = load(from);
      std::uint64_t found = below(word, 0x20);
      ((found |= equal(word, static_cast<unsigned char>(Stops))), ...);
      if constexpr (High) found |= high(word);
      return found;
    };
    if (end - at >= 8) {
      for (; end - at >= 8; at += 8)
        if (const std::uint64_t found = wordMarks(at); found != 0) return at + first(found);
      if (at == end) return end;
      // The marks of a word are exact only up to its first marked byte, so the last word is
      // searched from its first byte not yet searched on.
      const auto searched = static_cast<unsigned>(8 - (end - at));
      const std::uint64_t word = load(end - 8) >> (8 * searched);
      std::uint64_t found = below(word, 0x20);
      ((found |= equal(word, static_cast<unsigned char>(Stops))), ...);
      if constexpr (High) found |= high(word);
      // The bytes shifted in at the top are zero, which reads as a control character.
      found &= ~std::uint64_t{0} >> (8 * searched);
      if (found != 0) return at + first(found);
      return end;
    }
  }
  // Fewer than eight bytes: one look in a table each.
  static constexpr auto stops = [] {
    std::array<bool, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c)
      table[c] =
          c < 0x20 || ((c == static_cast<unsigned char>(Stops)) || ...) || (High && c >= 0x80);
    return table;
  }();
  while (at < end && !stops[static_cast<unsigned char>(*at)]) ++at;
  return at;
}

// The bytes of the 64 from at on that end a run of plain string text, one bit each, the first
// byte lowest: quotation marks in Quotes, backslashes and control characters in Escapes, and
// with WithHigh the bytes of 0x80 and above in High. at must have 64 bytes after it. A long run
// of strings is checked a block at a time this way, rather than a string at a time.
struct blockMarks {
  std::uint64_t Quotes = 0;
  std::uint64_t Escapes = 0;
  std::uint64_t High = 0;
};

template <bool WithHigh>
inline blockMarks marksOf(const char* at) {
  blockMarks marks;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i controls = _mm_set1_epi8(0x1F);
  __m128i bytes[4];
  for (int part = 0; part < 4; ++part)
    bytes[part] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * part));
  const auto bits = [](__m128i found, int part) {
    return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(found))} << (16 * part);
  };
  for (int part = 0; part < 4; ++part) {
    marks.Quotes |= bits(_mm_cmpeq_epi8(bytes[part], quote), part);
    marks.Escapes |= bits(_mm_cmpeq_epi8(bytes[part], backslash), part);
    if constexpr (WithHigh) marks.High |= bits(bytes[part], part);
  }
  // Control characters, which strings in compact text seldom hold, are looked for one by one
  // only in a block that has one.
  const __m128i least = _mm_min_epu8(_mm_min_epu8(bytes[0], bytes[1]),
                                     _mm_min_epu8(bytes[2], bytes[3]));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(least, controls), controls)) != 0) {
    for (int part = 0; part < 4; ++part)
      marks.Escapes |=
          bits(_mm_cmpeq_epi8(_mm_max_epu8(bytes[part], controls), controls), part);
  }
#else
  for (unsigned i = 0; i < 64; ++i) {
    const auto c = static_cast<unsigned char>(at[i]);
    marks.Quotes |= std::uint64_t{c == '"'} << i;
    marks.Escapes |= std::uint64_t{c == '\\' || c < 0x20} << i;
    if constexpr (WithHigh) marks.High |= std::uint64_t{c >= 0x80} << i;
  }
#endif
  return marks;
}

}  // namespace brenvale::json::scan
