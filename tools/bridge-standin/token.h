#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tools/bridge-standin/request.h"

namespace brenvale::standin {

inline constexpr std::size_t tokenLength = 64;

// 64 lower-case hex digits, as the desktop application writes them.
bool isWellFormedToken(std::string_view text);

// 32 bytes from std::random_device, as 64 hex digits.
std::string makeToken();

// What is shown in place of an Authorization value: the token itself never leaves the process.
std::string maskAuthorization(std::string_view value, std::string_view token);

// Exactly one Authorization field, whose value is exactly "Bearer " and the token.
bool tokenAccepted(const std::vector<headerField>& headers, std::string_view token);

}  // namespace brenvale::standin
