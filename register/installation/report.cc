#include "register/installation/report.h"

namespace brenvale::registration {

void complain(std::ostream& err, std::string_view text) {
  err << "brenvale-register: " << text << "\n";
}

std::span<const browser> chooseBrowsers(const options& chosen) {
  return chosen.Browsers.empty() ? std::span<const browser>(allBrowsers)
                                 : std::span<const browser>(chosen.Browsers);
}

std::string label(browser b) { return std::string(b->Name) + ": "; }

std::string describeSharing(browser b, const target& t) {
  if (t.Owner == b) return "";
  return "; " + std::string(b->Title) + " reads " + std::string(t.Owner->Title) + "'s registration";
}

std::string quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string joinTexts(std::span<const std::string> texts) {
  std::string all;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) all += i + 1 == texts.size() ? " and " : ", ";
    all += texts[i];
  }
  return all;
}

}  // namespace brenvale::registration
