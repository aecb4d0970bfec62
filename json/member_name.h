#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace brenvale::json {

// The index of the name that a member name selects: an exact match first, then a match by
// Unicode simple case folding (for ASCII names that is ASCII case plus U+017F for s and
// U+212A for k). nullopt when none matches.
std::optional<std::size_t> matchName(std::span<const std::string_view> names,
                                     std::string_view member);

// Whether member equals name (ASCII) under Unicode simple case folding.
bool foldedEqual(std::string_view name, std::string_view member);

}  // namespace brenvale::json
