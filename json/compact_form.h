#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "json/byte_scan.h"
#include "json/reader.h"
#include "json/string_check.h"

// The reader's quick way through compact text: objects of a shape's usual form (its members
// each once, in order, each a string, no blank anywhere), as the writers of the bridge's
// answers write every entry of a catalogue, matched against the bytes that stand between their
// strings instead of being read member by member.
//
// Contract of everything here: on the same bytes it gives exactly what the general reader
// gives, the same values and the same verdict, or it declines and consumes nothing, leaving the
// text to the general reader; it never reads past end. The tests that read the same documents
// both ways, at every split point, hold it to that (json/decode_source_test.cc).
namespace brenvale::json {

// Whether the text from at to end begins with p.
[[gnu::always_inline]] inline bool begins(const objectShape::pattern& p, const char* at,
                                          const char* end) {
  const auto left = static_cast<std::size_t>(end - at);
  if (p.Size == 0 || p.Size > left) return false;
  if constexpr (scan::byWords) {
    if (left >= 32) {
      std::uint64_t differ = (scan::load(at) ^ p.Words[0]) & p.Masks[0];
      for (std::size_t word = 1; word < 4 && 8 * word < p.Size; ++word)
        differ |= (scan::load(at + 8 * word) ^ p.Words[word]) & p.Masks[word];
      return differ == 0;
    }
  }
  return std::memcmp(at, p.Bytes, p.Size) == 0;
}

// Over the usual object of shape at at, giving its values' texts; false, and at where it was,
// when the text there is anything else, with ranOut set when the text ends before that can be
// told.
[[gnu::always_inline]] inline bool skipUsualObject(const char*& at, const char* end,
                                                   const objectShape::pattern* between,
                                                   std::size_t count, std::string_view* values,
                                                   bool& ranOut) {
  const char* next = at;
  for (std::size_t i = 0; i < count; ++i) {
    if (!begins(between[i], next, end)) {
      const auto left = static_cast<std::size_t>(end - next);
      ranOut = left < between[i].Size && std::memcmp(next, between[i].Bytes, left) == 0;
      return false;
    }
    next += between[i].Size - 1;  // at the string's opening quotation mark
    const char* const value = next;
    if (const fault problem = skipStringAt(next, end); problem != fault::none) {
      ranOut = problem == fault::end;
      return false;
    }
    if (values != nullptr)
      values[i] = std::string_view(value, static_cast<std::size_t>(next - value));
  }
  if (next >= end) {
    ranOut = true;
    return false;
  }
  if (*next != '}') return false;
  at = next + 1;
  return true;
}

// Over the usual objects that follow one another in a list, each after its comma, while the
// text holds 64 bytes past where a string is looked at: the strings' ends are found in the
// marks of 64 bytes at a time, their escapes checked as they come. Gives where the first
// element that is anything else, or that holds a control character or a bad escape, or that
// the end of the text may cut, begins (at its comma), for the caller to read it on its own.
const char* skipUsualRun(const char* at, const char* end, const objectShape::pattern* between,
                         std::size_t count);

}  // namespace brenvale::json
