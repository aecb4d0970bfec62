#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/platform.h"
#include "register/browsers/browser.h"

// Where each browser looks for a native-messaging host's registration.
namespace brenvale::registration {

enum class osFamily { gnuLinux, macos, windows };

// The system family the tool is built for: set by the build.
inline constexpr osFamily thisFamily = osFamily::BRENVALE_OS_FAMILY;

// A path as messages show it: UTF-8.
inline std::string showPath(const std::filesystem::path& p) { return platform::pathToUtf8(p); }

// For the user running the tool, or for every user of the machine.
enum class scope { user, system };

// The browser whose registration b reads: b itself, or the browser whose folder or key b
// shares (Brave and Vivaldi read Google Chrome's in several places).
browser findOwner(osFamily family, scope where, browser b);

// Linux and macOS: the folder in which b, or the browser whose registration it reads, reads
// host manifests, below configurationDirectory for scope::user.
std::filesystem::path hostsFolder(osFamily family, scope where, browser b,
                                  const std::filesystem::path& configurationDirectory);

// Windows: the key below HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE that holds the host keys that
// b, or the browser whose registration it reads, reads.
std::string_view hostsKey(browser b);

}  // namespace brenvale::registration
