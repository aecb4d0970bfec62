#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "bridge/operation.h"
#include "bridge/outcome.h"

namespace brenvale {

inline constexpr std::string_view transformPrefix = "stream-transform:";
inline constexpr std::string_view soundPrefix = "sound:";

// Dynamic identifiers are at most this many bytes, the prefix included.
inline constexpr std::size_t maxDynamicIDLength = 256;

// True when id begins with prefix, has at least one byte more, is at most 256 bytes long in
// all and holds no carriage return, line feed or NUL byte.
bool dynamicID(std::string_view id, std::string_view prefix);

// True for one of the fixed action identifiers or a dynamic identifier for either prefix.
bool validAction(std::string_view id);

// A request that admission let through.
struct admission {
  std::string_view Selection;  // the installation: "public" or "development"
  const operation* Operation = nullptr;
  std::string_view ID;  // the action identifier; empty for an operation that takes none
  std::chrono::seconds Deadline{0};
};

// Tests the request in order: installation selection, operation, action identifier. The
// first test that refuses fails with failure::refused while underWay.Stage names it. Nothing
// is read or contacted to decide.
[[nodiscard]] result<admission> admit(std::string_view mode, std::string_view op,
                                      std::string_view id, progress& underWay);

}  // namespace brenvale
