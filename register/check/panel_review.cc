/*
 * Gathers the extensions found in browser profiles in two shapes: merged by id, with the names of
 * the profiles that hold each one, and flat, with one entry for each profile that has it.
 * groupPanels narrows groupExtensions to the panels that are not turned off, and describePanel
 * words one merged entry. The functions only read their arguments and return new values, so no
 * state ties them together.
 */
#include "register/check/panel_review.h"

#include <algorithm>

#include "base/platform.h"
#include "channel/native_host.h"
#include "register/installation/report.h"

namespace brenvale::registration {
namespace {


std::string showProfile(const foundProfile& profile) {
  return profile.DisplayName.empty() ? platform::pathToUtf8(profile.Folder.filename())
                                     : profile.DisplayName;
}

}  // namespace

std::vector<panelCopies> groupExtensions(const browserProfiles& found,
                                         std::vector<foundExtension> foundProfile::*list,
                                         bool disabled) {
  std::vector<panelCopies> grouped;
  for (const foundProfile& profile : found.Profiles)
    for (const foundExtension& e : profile.*list) {
      if (e.Disabled != disabled) continue;
      // Searched by id alone, so the first copy met supplies the name, version and unpacked flag
      // that describePanel shows, even when a later profile holds another version.
      auto known = std::ranges::find(grouped, e.ID,
                                     [](const panelCopies& p) { return p.Extension.ID; });
      if (known == grouped.end()) {
        grouped.push_back({e, {}});
        known = grouped.end() - 1;
      }
      known->Profiles.push_back(showProfile(profile));
    }
  std::ranges::sort(grouped, {}, [](const panelCopies& p) { return p.Extension.ID; });
  return grouped;
}

std::vector<panelCopies> groupPanels(const browserProfiles& found) {
  return groupExtensions(found, &foundProfile::Panels, false);
}

std::string describePanel(const panelCopies& panel) {
  std::string profiles;
  for (std::size_t i = 0; i < panel.Profiles.size(); ++i) {
    // With three profiles, i = 1 adds a comma and i = 2, where i + 1 equals the size, adds the
    // "and": "A", "B" and "C".
    if (i > 0) profiles += i + 1 == panel.Profiles.size() ? " and " : ", ";
    profiles += quote(panel.Profiles[i]);
  }
  const foundExtension& e = panel.Extension;
  return originFor(e.ID) + " (" + quote(e.Name) + " " + e.Version +
         (e.Unpacked ? ", loaded unpacked" : "") + ", in profile" +
         (panel.Profiles.size() == 1 ? " " : "s ") + profiles + ")";
}

profileFindings listProfileExtensions(
    std::span<const browserProfiles> found, std::span<const browser> browsers,
    const std::function<std::optional<bool>(browser b, const std::string& id)>& admitted) {
  profileFindings all;
  for (const browserProfiles& b : found) {
    if (std::ranges::find(browsers, b.Browser) == browsers.end()) continue;
    for (const foundProfile& profile : b.Profiles) {
      const std::string folder = platform::pathToUtf8(profile.Folder.filename());
      // Nothing is merged or left out here: panels that are turned off are listed too, and an id
      // held by two profiles gives two entries and two calls of admitted.
      for (const foundExtension& panel : profile.Panels)
        all.Panels.push_back(
            {b.Browser, folder, profile.DisplayName, panel, admitted(b.Browser, panel.ID)});
      for (const foundExtension& other : profile.Others)
        all.Others.push_back({b.Browser, folder, profile.DisplayName, other});
    }
  }
  return all;
}

}  // namespace brenvale::registration
