#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "register/browsers/browser.h"
#include "register/browsers/profiles.h"

// The panels that check finds in a browser's profiles, as it names them in what it says.
namespace brenvale::registration {

// One panel of a browser, by id, with the profiles that hold it.
struct panelCopies {
  foundExtension Extension;
  std::vector<std::string> Profiles;  // as the browser shows their names, else their folders
};

// The panels of found that the browser runs, each id once, in the order of their ids.
std::vector<panelCopies> groupPanels(const browserProfiles& found);

// The extensions of one list of found's profiles (Panels, Others, Unpermitted, Gone) that are
// turned off, or those that are not, each id once, in the order of their ids.
std::vector<panelCopies> groupExtensions(const browserProfiles& found,
                                         std::vector<foundExtension> foundProfile::*list,
                                         bool disabled);

// chrome-extension://<id>/ ("Brenvale panel" 1.2.0, in profile "Work")
std::string describePanel(const panelCopies& panel);

// An extension of a browser's profile, for the --json document: the panel, or another that asks
// for native messaging; of another, nothing beyond its id, name, version and profile.
struct profileExtension {
  browser Browser;
  std::string Profile;      // the profile's folder name
  std::string ProfileName;  // as the browser shows it; empty when unknown
  foundExtension Extension;
  std::optional<bool> Admitted = {};  // a panel: whether the registration its browser takes
                                      // admits it; nullopt when it takes none that could
};

struct profileFindings {
  std::vector<profileExtension> Panels;
  std::vector<profileExtension> Others;
};

// The extensions of found, those of the browsers given only; admitted tells for a panel of a
// browser whether that browser's registration admits it.
profileFindings listProfileExtensions(
    std::span<const browserProfiles> found, std::span<const browser> browsers,
    const std::function<std::optional<bool>(browser b, const std::string& id)>& admitted);

}  // namespace brenvale::registration
