#include "register/browsers/browser.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace brenvale::registration {
namespace {

// Chrome, Chromium: the browsers' own developer documentation. Edge: Microsoft's. Brave and
// Vivaldi publish none; theirs follow their sources: both take Google Chrome's machine folders
// and its Windows key, Brave also Chrome's per-user folder on macOS, and each otherwise its own
// profile folder. The user-data folders are each browser's default, as its documentation on
// profiles gives it.
constexpr browserRow rows[] = {
    {.Name = "chrome",
     .Title = "Google Chrome",
     .Linux = {.User = "google-chrome/NativeMessagingHosts",
               .System = "/etc/opt/chrome/native-messaging-hosts"},
     .Mac = {.User = "Google/Chrome/NativeMessagingHosts",
             .System = "/Library/Google/Chrome/NativeMessagingHosts"},
     .WindowsKey = "Software\\Google\\Chrome\\NativeMessagingHosts",
     .Profiles = {.Linux = "google-chrome",
                  .Mac = "Google/Chrome",
                  .Windows = "Google/Chrome/User Data"}},
    {.Name = "edge",
     .Title = "Microsoft Edge",
     .Linux = {.User = "microsoft-edge/NativeMessagingHosts",
               .System = "/etc/opt/edge/native-messaging-hosts"},
     .Mac = {.User = "Microsoft Edge/NativeMessagingHosts",
             .System = "/Library/Microsoft/Edge/NativeMessagingHosts"},
     .WindowsKey = "Software\\Microsoft\\Edge\\NativeMessagingHosts",
     .Profiles = {.Linux = "microsoft-edge",
                  .Mac = "Microsoft Edge",
                  .Windows = "Microsoft/Edge/User Data"}},
    {.Name = "chromium",
     .Title = "Chromium",
     .Linux = {.User = "chromium/NativeMessagingHosts",
               .System = "/etc/chromium/native-messaging-hosts"},
     .Mac = {.User = "Chromium/NativeMessagingHosts",
             .System = "/Library/Application Support/Chromium/NativeMessagingHosts"},
     .WindowsKey = "Software\\Chromium\\NativeMessagingHosts",
     .Profiles = {.Linux = "chromium", .Mac = "Chromium", .Windows = "Chromium/User Data"}},
    {.Name = "brave",
     .Title = "Brave",
     .Linux = {.User = "BraveSoftware/Brave-Browser/NativeMessagingHosts"},
     .ReadsFrom = "chrome",
     .Profiles = {.Linux = "BraveSoftware/Brave-Browser",
                  .Mac = "BraveSoftware/Brave-Browser",
                  .Windows = "BraveSoftware/Brave-Browser/User Data"}},
    {.Name = "vivaldi",
     .Title = "Vivaldi",
     .Linux = {.User = "vivaldi/NativeMessagingHosts"},
     .Mac = {.User = "Vivaldi/NativeMessagingHosts"},
     .ReadsFrom = "chrome",
     .Profiles = {.Linux = "vivaldi", .Mac = "Vivaldi", .Windows = "Vivaldi/User Data"}},
};

constexpr bool hasEveryPlace(const browserRow& b) {
  return !b.Linux.User.empty() && !b.Linux.System.empty() && !b.Mac.User.empty() &&
         !b.Mac.System.empty() && !b.WindowsKey.empty();
}

// The row of that name; in a constant expression, a name without a row does not compile.
constexpr const browserRow& findRow(std::string_view name) {
  for (const browserRow& b : rows)
    if (b.Name == name) return b;
  throw std::logic_error("no browser of that name");
}

// Each name once, a browser that lacks a place of its own reads it from a browser that has
// all of its own, so that one step always finds the registration, and every browser keeps its
// profiles somewhere on each system.
constexpr bool rowsAreConsistent() {
  for (const browserRow& b : rows) {
    if (std::ranges::count(rows, b.Name, &browserRow::Name) != 1) return false;
    if (b.Profiles.Linux.empty() || b.Profiles.Mac.empty() || b.Profiles.Windows.empty())
      return false;
    if (!hasEveryPlace(b) && (b.ReadsFrom.empty() || !hasEveryPlace(findRow(b.ReadsFrom))))
      return false;
  }
  return true;
}
static_assert(rowsAreConsistent());

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

template <std::size_t... Row>
constexpr std::array<browser, sizeof...(Row)> listBrowsers(std::index_sequence<Row...>) {
  return {browser(rows[Row])...};
}

constexpr auto everyBrowser = listBrowsers(std::make_index_sequence<std::size(rows)>());

}  // namespace

constinit const std::span<const browser> allBrowsers = everyBrowser;

constinit const browser browser::chrome(findRow("chrome"));
constinit const browser browser::edge(findRow("edge"));
constinit const browser browser::chromium(findRow("chromium"));
constinit const browser browser::brave(findRow("brave"));
constinit const browser browser::vivaldi(findRow("vivaldi"));

std::optional<browser> findBrowser(std::string_view name) {
  for (const browser b : allBrowsers)
    if (equalIgnoringAsciiCase(name, b->Name)) return b;
  return std::nullopt;
}

}  // namespace brenvale::registration
