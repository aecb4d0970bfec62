#pragma once

#include <optional>
#include <string_view>

namespace brenvale {

inline constexpr std::string_view transformPrefix = "stream-transform:";
inline constexpr std::string_view soundPrefix = "sound:";

// Dynamic identifiers are at most this many bytes, the prefix included.
inline constexpr std::size_t maxDynamicIDLength = 256;

// True when id begins with prefix, has at least one byte more, is at most 256 bytes long in
// all and holds no carriage return, line feed or NUL byte.
bool dynamicID(std::string_view id, std::string_view prefix);

// True for one of the five fixed action identifiers or a dynamic identifier for either
// prefix.
bool validAction(std::string_view id);

// True for the two actions that wait for a capture and so get the long deadline.
bool captureAction(std::string_view id);

// The sentence refusing a request, or nullopt when the request is admitted. Nothing is read
// or contacted to decide.
std::optional<std::string_view> refuseRequest(std::string_view mode, std::string_view op,
                                              std::string_view id);

}  // namespace brenvale
