/*
 * Pins down the folders and Windows keys of the browsers, and which browser owns a shared place.
 * The family is an argument, so the tables of the three systems are checked whichever one the
 * tests run on. expectPlaces sends each row through findOwner and hostsFolder together, and the
 * keys go through hostsKey. The last test holds no fixed values: it checks the rule that joins an
 * owner to its place.
 */
#include "register/browsers/locations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

// One row: the browser asked about, the browser whose registration it reads, and the folder both
// share. b and owner are the same where a browser has its own place.
struct expectedPlace {
  browser b;
  browser owner;
  std::string folder;
};

void expectPlaces(osFamily family, scope where, const fs::path& configuration,
                  std::initializer_list<expectedPlace> expected) {
  for (const expectedPlace& e : expected) {
    // The checks below are the same lines for each row, so a failure needs the browser's name to
    // tell which row it was.
    SCOPED_TRACE(std::string(browserName(e.b)));
    EXPECT_EQ(findOwner(family, where, e.b), e.owner);
    // Compared as paths, not as text, so that either separator matches on Windows.
    EXPECT_EQ(hostsFolder(family, where, e.b, configuration), fs::path(e.folder));
  }
}

// The space and the letters outside ASCII show that the configuration directory goes into the
// result unaltered.
TEST(HostsFolder, LinuxPerUserFoldersLieBelowTheConfigurationDirectory) {
  expectPlaces(osFamily::gnuLinux, scope::user, "/home/Jürgen Ω/.config",
               {
                   {browser::chrome, browser::chrome,
                    "/home/Jürgen Ω/.config/google-chrome/NativeMessagingHosts"},
                   {browser::edge, browser::edge,
                    "/home/Jürgen Ω/.config/microsoft-edge/NativeMessagingHosts"},
                   {browser::chromium, browser::chromium,
                    "/home/Jürgen Ω/.config/chromium/NativeMessagingHosts"},
                   {browser::brave, browser::brave,
                    "/home/Jürgen Ω/.config/BraveSoftware/Brave-Browser/NativeMessagingHosts"},
                   {browser::vivaldi, browser::vivaldi,
                    "/home/Jürgen Ω/.config/vivaldi/NativeMessagingHosts"},
               });
  // $XDG_CONFIG_HOME replaces ~/.config as a whole.
  EXPECT_EQ(hostsFolder(osFamily::gnuLinux, scope::user, browser::chrome, "/x dg"),
            fs::path("/x dg/google-chrome/NativeMessagingHosts"));
}

// The configuration directory is passed but must not show in the result. Brave and Vivaldi have
// folders of their own for the user, yet not here, so the owner depends on the scope as well as on
// the browser.
TEST(HostsFolder, LinuxMachineFoldersAreFixedAndBraveAndVivaldiReadChromes) {
  expectPlaces(osFamily::gnuLinux, scope::system, "/home/u/.config",
               {
                   {browser::chrome, browser::chrome, "/etc/opt/chrome/native-messaging-hosts"},
                   {browser::edge, browser::edge, "/etc/opt/edge/native-messaging-hosts"},
                   {browser::chromium, browser::chromium, "/etc/chromium/native-messaging-hosts"},
                   {browser::brave, browser::chrome, "/etc/opt/chrome/native-messaging-hosts"},
                   {browser::vivaldi, browser::chrome, "/etc/opt/chrome/native-messaging-hosts"},
               });
}

// Brave shares Chrome's folder in both scopes, Vivaldi only the machine's. Edge is "Microsoft
// Edge" for the user but "Microsoft/Edge" for the machine, so one path cannot be derived from the
// other.
TEST(HostsFolder, MacFolders) {
  const fs::path support = "/Users/j/Library/Application Support";
  expectPlaces(
      osFamily::macos, scope::user, support,
      {
          {browser::chrome, browser::chrome, support / "Google/Chrome/NativeMessagingHosts"},
          {browser::edge, browser::edge, support / "Microsoft Edge/NativeMessagingHosts"},
          {browser::chromium, browser::chromium, support / "Chromium/NativeMessagingHosts"},
          {browser::brave, browser::chrome, support / "Google/Chrome/NativeMessagingHosts"},
          {browser::vivaldi, browser::vivaldi, support / "Vivaldi/NativeMessagingHosts"},
      });
  expectPlaces(
      osFamily::macos, scope::system, support,
      {
          {browser::chrome, browser::chrome, "/Library/Google/Chrome/NativeMessagingHosts"},
          {browser::edge, browser::edge, "/Library/Microsoft/Edge/NativeMessagingHosts"},
          {browser::chromium, browser::chromium,
           "/Library/Application Support/Chromium/NativeMessagingHosts"},
          {browser::brave, browser::chrome, "/Library/Google/Chrome/NativeMessagingHosts"},
          {browser::vivaldi, browser::chrome, "/Library/Google/Chrome/NativeMessagingHosts"},
      });
}

// hostsKey takes no scope, because the key's path is the same for the user and the machine.
TEST(HostsKey, WindowsKeysAndBraveAndVivaldiReadChromes) {
  const std::pair<browser, std::string_view> cases[] = {
      {browser::chrome, "Software\\Google\\Chrome\\NativeMessagingHosts"},
      {browser::edge, "Software\\Microsoft\\Edge\\NativeMessagingHosts"},
      {browser::chromium, "Software\\Chromium\\NativeMessagingHosts"},
      {browser::brave, "Software\\Google\\Chrome\\NativeMessagingHosts"},
      {browser::vivaldi, "Software\\Google\\Chrome\\NativeMessagingHosts"},
  };
  for (const auto& [b, key] : cases) EXPECT_EQ(hostsKey(b), key) << browserName(b);
  // On Windows the owner must come out the same in both scopes, since there is one key for both.
  for (const scope where : {scope::user, scope::system}) {
    EXPECT_EQ(findOwner(osFamily::windows, where, browser::brave), browser::chrome);
    EXPECT_EQ(findOwner(osFamily::windows, where, browser::vivaldi), browser::chrome);
    EXPECT_EQ(findOwner(osFamily::windows, where, browser::chromium), browser::chromium);
  }
}

// A registration that a browser shares is its owner's own, so that uninstalling through either
// browser removes the same thing.
TEST(FindOwner, OwnsItsOwnPlace) {
  for (const osFamily family : {osFamily::gnuLinux, osFamily::macos, osFamily::windows})
    for (const scope where : {scope::user, scope::system})
      for (const browser b : allBrowsers) {
        const browser owner = findOwner(family, where, b);
        // findOwner follows ReadsFrom just once. Were an owner to read from a third browser in
        // turn, this check would fail.
        EXPECT_EQ(findOwner(family, where, owner), owner);
        // The place on Windows is a registry key, not a folder, so hostsFolder has no meaning
        // there.
        if (family != osFamily::windows) {
          EXPECT_EQ(hostsFolder(family, where, b, "/c"), hostsFolder(family, where, owner, "/c"));
        }
      }
}

}  // namespace
}  // namespace brenvale::registration
