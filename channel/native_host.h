#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the browser and the host agree on to find each other: the host's registered name, its
// manifest's file name, and the form of an extension's origin. Shared by the host, which
// verifies its caller, and the registration tool, which writes and checks manifests.
namespace brenvale {

// The host's registered native-messaging name.
inline constexpr std::string_view hostName = BRENVALE_HOST_NAME;

// <host name>.json: the host manifest, beside the host and in the browsers' folders.
std::string manifestFileName();

// True for exactly 32 letters a to p, the form of every extension id.
bool validExtensionID(std::string_view id);

// What every extension origin starts with.
inline constexpr std::string_view extensionScheme = "chrome-extension://";

// True for "chrome-extension://" followed by a valid extension id and "/", nothing else.
bool extensionOrigin(std::string_view origin);

// chrome-extension://<id>/
std::string originFor(std::string_view id);

// The id in an origin for which extensionOrigin() holds.
std::string_view extensionIDOf(std::string_view origin);

// The one origin that a manifest with this name and list of allowed origins admits: the name
// must be the host's and the list must hold exactly one extension origin. nullopt otherwise.
std::optional<std::string_view> admittedOrigin(
    std::string_view name, const std::optional<std::vector<std::string>>& allowed);

}  // namespace brenvale
