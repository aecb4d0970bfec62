#include "register/browsers/locations.h"

namespace brenvale::registration {
namespace {

// b's own place; empty where it reads another browser's.
std::string_view findOwnPlace(osFamily family, scope where, const browserRow& b) {
  switch (family) {
    case osFamily::gnuLinux:
      return where == scope::user ? b.Linux.User : b.Linux.System;
    case osFamily::macos:
      return where == scope::user ? b.Mac.User : b.Mac.System;
    case osFamily::windows:
      return b.WindowsKey;
  }
  return {};
}

}  // namespace

browser findOwner(osFamily family, scope where, browser b) {
  if (!findOwnPlace(family, where, *b).empty()) return b;
  // browser.cc makes sure that every browser that shares reads a browser with every place.
  return *findBrowser(b->ReadsFrom);
}

std::filesystem::path hostsFolder(osFamily family, scope where, browser b,
                                  const std::filesystem::path& configurationDirectory) {
  const std::filesystem::path folder(findOwnPlace(family, where, *findOwner(family, where, b)));
  if (where == scope::system) return folder;
  return configurationDirectory / folder;
}

std::string_view hostsKey(browser b) {
  return findOwner(osFamily::windows, scope::user, b)->WindowsKey;
}

}  // namespace brenvale::registration
