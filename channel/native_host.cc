#include "channel/native_host.h"

#include <algorithm>

namespace brenvale {
std::string manifestFileName() { return std::string(hostName) + ".json"; }

bool validExtensionID(std::string_view id) {
  return id.size() == 32 && std::ranges::all_of(id, [](char c) { return c >= 'a' && c <= 'p'; });
}

bool extensionOrigin(std::string_view origin) {
  // The whole text: a line break after the slash, or anything before the scheme, fails.
  return origin.size() == extensionScheme.size() + 33 && origin.starts_with(extensionScheme) &&
         origin.back() == '/' && validExtensionID(origin.substr(extensionScheme.size(), 32));
}

std::string originFor(std::string_view id) {
  return std::string(extensionScheme) + std::string(id) + "/";
}

std::string_view extensionIDOf(std::string_view origin) {
  return origin.substr(extensionScheme.size(), 32);
}

std::optional<std::string_view> admittedOrigin(
    std::string_view name, const std::optional<std::vector<std::string>>& allowed) {
  if (name != hostName || !allowed || allowed->size() != 1 || !extensionOrigin(allowed->front()))
    return std::nullopt;
  return allowed->front();
}

}  // namespace brenvale
