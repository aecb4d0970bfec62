#pragma once

#include <optional>
#include <span>
#include <string_view>

// The browsers the tool registers the host with: one row each, in browser.cc.
namespace brenvale::registration {

// Where a browser reads host manifests on Linux or macOS: per user, below the user's
// configuration directory ($XDG_CONFIG_HOME or ~/.config on Linux, ~/Library/Application
// Support on macOS), and machine-wide, absolute. Empty where it reads another browser's.
struct hostFolders {
  std::string_view User = {};
  std::string_view System = {};
};

// Where a browser keeps this user's profiles (its user-data folder) on each system, below the
// local data directory (platform::localDataDirectory): folder names separated by '/'.
struct profileFolders {
  std::string_view Linux;
  std::string_view Mac;
  std::string_view Windows;
};

// One browser: its names, where it looks for a host's registration on each system, whose
// registration it reads where it has none of its own, and where it keeps its profiles.
struct browserRow {
  std::string_view Name;   // on the command line: chrome, edge, ...
  std::string_view Title;  // in messages: Google Chrome, Microsoft Edge, ...
  hostFolders Linux = {};
  hostFolders Mac = {};
  // Windows: the key below HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE that holds the host keys,
  // the same for both. Empty where it reads another browser's.
  std::string_view WindowsKey = {};
  // The Name of the browser whose registration this one reads wherever a place above is empty.
  std::string_view ReadsFrom = {};
  profileFolders Profiles = {};
};

// A browser the tool knows: its row, passed around by value.
class browser {
 public:
  constexpr explicit browser(const browserRow& row) : row_(&row) {}

  constexpr const browserRow& operator*() const { return *row_; }
  constexpr const browserRow* operator->() const { return row_; }
  friend constexpr bool operator==(browser, browser) = default;

  // The browsers known today, for the tests that name one; a new browser needs no name
  // here to be registered.
  static const browser chrome;
  static const browser edge;
  static const browser chromium;
  static const browser brave;
  static const browser vivaldi;

 private:
  const browserRow* row_;
};

// Every browser the tool knows, in the order it reports them.
extern const std::span<const browser> allBrowsers;

// The name on the command line.
inline std::string_view browserName(browser b) { return b->Name; }

// The browser that a command-line name selects, in any letter case.
std::optional<browser> findBrowser(std::string_view name);

}  // namespace brenvale::registration
