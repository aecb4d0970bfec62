#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace brenvale::standin {

// Lower-case hex, two digits a byte.
std::string toHex(std::string_view bytes);

// Reads hex digits of either case, two a byte; white space between bytes is allowed so long
// bodies can be laid out on several lines.
[[nodiscard]] result<std::string> parseHex(std::string_view hex);

// Copies well-formed UTF-8 and puts U+FFFD for each byte that does not begin a well-formed
// sequence (stray continuation, truncated or overlong form, surrogate, above U+10FFFF).
std::string repairUtf8(std::string_view bytes);

// A JSON string literal, quotes included, for text that is already valid UTF-8.
std::string jsonQuote(std::string_view text);

bool equalsIgnoringCase(std::string_view a, std::string_view b);

std::string replaceAll(std::string text, std::string_view from, std::string_view to);

}  // namespace brenvale::standin
