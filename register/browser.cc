#include "register/browser.h"

#include <algorithm>

namespace brenvale::registration {
namespace {

struct names {
  std::string_view name;
  std::string_view title;
};

names namesOf(browser b) {
  switch (b) {
    case browser::chrome:
      return {"chrome", "Google Chrome"};
    case browser::edge:
      return {"edge", "Microsoft Edge"};
    case browser::chromium:
      return {"chromium", "Chromium"};
    case browser::brave:
      return {"brave", "Brave"};
    case browser::vivaldi:
      return {"vivaldi", "Vivaldi"};
  }
  return {"unknown", "unknown"};
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::string_view browserName(browser b) { return namesOf(b).name; }

std::string_view browserTitle(browser b) { return namesOf(b).title; }

std::optional<browser> browserFromName(std::string_view name) {
  for (const browser b : allBrowsers)
    if (equalIgnoringAsciiCase(name, browserName(b))) return b;
  return std::nullopt;
}

}  // namespace brenvale::registration
