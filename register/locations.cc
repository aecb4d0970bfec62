#include "register/locations.h"

namespace brenvale::registration {
namespace {

// One browser's place. A browser that reads another's registration names that browser as
// owner and has no folder of its own.
struct place {
  osFamily family;
  scope where;
  browser reader;
  browser owner;
  std::string_view folder;  // relative to the configuration directory for scope::user
};

// Chrome, Chromium: the browsers' own developer documentation. Edge: Microsoft's. Brave and
// Vivaldi publish none; theirs follow their sources: both take Google Chrome's machine folders,
// Brave also Chrome's per-user folder on macOS, and each otherwise its own profile folder.
constexpr place places[] = {
    {osFamily::gnuLinux, scope::user, browser::chrome, browser::chrome,
     "google-chrome/NativeMessagingHosts"},
    {osFamily::gnuLinux, scope::user, browser::edge, browser::edge,
     "microsoft-edge/NativeMessagingHosts"},
    {osFamily::gnuLinux, scope::user, browser::chromium, browser::chromium,
     "chromium/NativeMessagingHosts"},
    {osFamily::gnuLinux, scope::user, browser::brave, browser::brave,
     "BraveSoftware/Brave-Browser/NativeMessagingHosts"},
    {osFamily::gnuLinux, scope::user, browser::vivaldi, browser::vivaldi,
     "vivaldi/NativeMessagingHosts"},

    {osFamily::gnuLinux, scope::system, browser::chrome, browser::chrome,
     "/etc/opt/chrome/native-messaging-hosts"},
    {osFamily::gnuLinux, scope::system, browser::edge, browser::edge,
     "/etc/opt/edge/native-messaging-hosts"},
    {osFamily::gnuLinux, scope::system, browser::chromium, browser::chromium,
     "/etc/chromium/native-messaging-hosts"},
    {osFamily::gnuLinux, scope::system, browser::brave, browser::chrome, ""},
    {osFamily::gnuLinux, scope::system, browser::vivaldi, browser::chrome, ""},

    {osFamily::macos, scope::user, browser::chrome, browser::chrome,
     "Google/Chrome/NativeMessagingHosts"},
    {osFamily::macos, scope::user, browser::edge, browser::edge,
     "Microsoft Edge/NativeMessagingHosts"},
    {osFamily::macos, scope::user, browser::chromium, browser::chromium,
     "Chromium/NativeMessagingHosts"},
    {osFamily::macos, scope::user, browser::brave, browser::chrome, ""},
    {osFamily::macos, scope::user, browser::vivaldi, browser::vivaldi,
     "Vivaldi/NativeMessagingHosts"},

    {osFamily::macos, scope::system, browser::chrome, browser::chrome,
     "/Library/Google/Chrome/NativeMessagingHosts"},
    {osFamily::macos, scope::system, browser::edge, browser::edge,
     "/Library/Microsoft/Edge/NativeMessagingHosts"},
    {osFamily::macos, scope::system, browser::chromium, browser::chromium,
     "/Library/Application Support/Chromium/NativeMessagingHosts"},
    {osFamily::macos, scope::system, browser::brave, browser::chrome, ""},
    {osFamily::macos, scope::system, browser::vivaldi, browser::chrome, ""},
};

// The same keys serve both scopes, below HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE. Brave and
// Vivaldi read Google Chrome's.
struct key {
  browser reader;
  browser owner;
  std::string_view path;
};

constexpr key keys[] = {
    {browser::chrome, browser::chrome, "Software\\Google\\Chrome\\NativeMessagingHosts"},
    {browser::edge, browser::edge, "Software\\Microsoft\\Edge\\NativeMessagingHosts"},
    {browser::chromium, browser::chromium, "Software\\Chromium\\NativeMessagingHosts"},
    {browser::brave, browser::chrome, ""},
    {browser::vivaldi, browser::chrome, ""},
};

const place& placeOf(osFamily family, scope where, browser b) {
  for (const place& p : places)
    if (p.family == family && p.where == where && p.reader == b) return p;
  return places[0];  // every combination is in the table; see locations_test
}

const key& keyOf(browser b) {
  for (const key& k : keys)
    if (k.reader == b) return k;
  return keys[0];
}

}  // namespace

browser registrationOwner(osFamily family, scope where, browser b) {
  if (family == osFamily::windows) return keyOf(b).owner;
  return placeOf(family, where, b).owner;
}

std::filesystem::path hostsFolder(osFamily family, scope where, browser owner,
                                  const std::filesystem::path& configurationDirectory) {
  const place& p = placeOf(family, where, registrationOwner(family, where, owner));
  if (where == scope::system) return std::filesystem::path(p.folder);
  return configurationDirectory / std::filesystem::path(p.folder);
}

std::string_view hostsKey(browser owner) { return keyOf(keyOf(owner).owner).path; }

}  // namespace brenvale::registration
