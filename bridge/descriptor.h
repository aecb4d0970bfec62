#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace brenvale {

// Where the bridge listens and which token it accepts, as the desktop application publishes
// them for one installation.
struct descriptor {
  std::int64_t Version = 0;
  std::int64_t Port = 0;
  std::string Token;
};

// Decodes a descriptor's JSON text (other members are ignored).
[[nodiscard]] result<descriptor> decodeDescriptor(std::string_view text);

// True for exactly 64 characters, each 0-9 or a-f.
bool validToken(std::string_view token);

// True when version is 1, the port lies in 1 to 65535 and the token is valid.
bool usableDescriptor(const descriptor& d);

// Reads, decodes and checks the selected installation's descriptor. Fails as the bounded read
// does when the file cannot be read or is too long, as the JSON reader does when it does not
// decode, and with failure::invalidValue when a member's value is not accepted.
[[nodiscard]] result<descriptor> loadDescriptor(const std::filesystem::path& configurationDirectory,
                                                std::string_view mode);

}  // namespace brenvale
