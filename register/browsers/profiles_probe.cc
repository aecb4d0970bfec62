// What findPanels finds for the user running it, one tab-separated line for each thing, for the
// tests that run it where a unit test cannot, as the Windows build under Wine. Not installed.
//   <browser> folder <user-data folder> found|absent
//   <browser> profile <folder name> <display name>
//   <browser> panel|other <folder name> <id> <name> <version> packed|unpacked
//   <browser> note [<folder name>] <text>
//   error <text>                  (and exit status 1: the local data directory is unknown)
#include <string>
#include <vector>

#include "base/platform.h"
#include "register/browsers/profiles.h"
#include "register/browsers/locations.h"

namespace {

using namespace brenvale;
using namespace brenvale::registration;

void addLine(std::string& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += '\t';
    out += fields[i];
  }
  out += '\n';
}

std::string describe(const browserProfiles& found) {
  const std::string name(browserName(found.Browser));
  std::string out;
  addLine(out, {name, "folder", showPath(found.Folder), found.Found ? "found" : "absent"});
  for (const std::string& note : found.Notes) addLine(out, {name, "note", note});
  for (const foundProfile& profile : found.Profiles) {
    const std::string folder = showPath(profile.Folder.filename());
    addLine(out, {name, "profile", folder, profile.DisplayName});
    for (const auto& [kind, list] :
         {std::pair{"panel", &profile.Panels}, {"other", &profile.Others}})
      for (const foundExtension& e : *list)
        addLine(out,
                {name, kind, folder, e.ID, e.Name, e.Version, e.Unpacked ? "unpacked" : "packed"});
    for (const std::string& note : profile.Notes) addLine(out, {name, "note", folder, note});
  }
  return out;
}

}  // namespace

int main() {
  platform::prepareProgram();
  auto found = findPanels();
  std::string out;
  if (!found) {
    addLine(out, {"error", found.error().Text});
    (void)platform::standardOutput().write(out);
    return 1;
  }
  for (const browserProfiles& browser : *found) out += describe(browser);
  return platform::standardOutput().write(out) ? 0 : 1;
}
