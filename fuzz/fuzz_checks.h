#pragma once

#include <string_view>

// What the fuzz targets check beyond the sanitizers, and how a failed check is reported.
namespace brenvale::fuzz {

// Ends the run as a finding: prints what failed and the bytes that show it, then aborts, which
// libFuzzer reports together with the input that led there.
[[noreturn]] void finding(std::string_view what, std::string_view bytes = {});

// A finding unless holds.
inline void require(bool holds, std::string_view what, std::string_view bytes = {}) {
  if (!holds) finding(what, bytes);
}

// True for well-formed UTF-8: no stray continuation byte, truncated or overlong sequence,
// encoded surrogate, or value above U+10FFFF. Written apart from json/utf8.cc, which it checks.
bool wellFormedUtf8(std::string_view text);

}  // namespace brenvale::fuzz
