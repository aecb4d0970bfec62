#pragma once

#include <filesystem>
#include <string_view>

#include "register/browser.h"

// Where each browser looks for a native-messaging host's registration.
namespace brenvale::registration {

enum class osFamily { gnuLinux, macos, windows };

// For the user running the tool, or for every user of the machine.
enum class scope { user, system };

// The browser whose registration b reads: b itself, or the browser whose folder or key b
// shares (Brave and Vivaldi read Google Chrome's in several places).
browser registrationOwner(osFamily family, scope where, browser b);

// Linux and macOS: the folder in which owner reads host manifests. Per-user folders lie below
// the user's configuration directory ($XDG_CONFIG_HOME or ~/.config on Linux,
// ~/Library/Application Support on macOS); the machine's folders are absolute.
std::filesystem::path hostsFolder(osFamily family, scope where, browser owner,
                                  const std::filesystem::path& configurationDirectory);

// Windows: the key below HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE that holds owner's host keys.
std::string_view hostsKey(browser owner);

}  // namespace brenvale::registration
