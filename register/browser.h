#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace brenvale::registration {

enum class browser { chrome, edge, chromium, brave, vivaldi };

// Every browser the tool knows, in the order it reports them.
inline constexpr std::array<browser, 5> allBrowsers{
    browser::chrome, browser::edge, browser::chromium, browser::brave, browser::vivaldi};

// The name on the command line: chrome, edge, chromium, brave, vivaldi.
std::string_view browserName(browser b);

// The name people know the browser by, for messages.
std::string_view browserTitle(browser b);

// The browser that a command-line name selects, in any letter case.
std::optional<browser> browserFromName(std::string_view name);

}  // namespace brenvale::registration
