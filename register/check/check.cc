#include "register/check/check.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/platform.h"
#include "channel/messages.h"
#include "channel/native_host.h"
#include "contract/deadlines.h"
#include "register/browsers/browser_rules.h"
#include "register/installation/copies.h"
#include "register/check/findings.h"
#include "register/check/host_answer.h"
#include "register/installation/inspection.h"
#include "register/system/launch.h"
#include "register/check/panel_review.h"
#include "register/browsers/profiles.h"
#include "register/installation/report.h"
#include "register/system/setup_entry.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

// The host's own worst case for a status request, the exchange's deadline and then the
// broadcast probe's, and time to start it, which a loaded machine or Wine can take.
constexpr std::chrono::seconds startAllowance{4};
constexpr std::chrono::seconds answerLimit =
    statusExchangeDeadline + broadcastProbeDeadline + startAllowance;
static_assert(answerLimit == std::chrono::seconds(15));

// The host as the browsers start it: one program for one origin, and the browsers that do.
struct hostRun {
  fs::path Program;
  std::string Origin;
  std::optional<hostPlace> Own;
  std::vector<browser> Browsers;
};


// What the extension gets at a broken link: the browser's own message, or the host's sentence.
std::string says(browser b, std::string_view outcome) {
  if (outcome.empty()) return "";
  if (browserSays(outcome)) return "; " + describeBrowserWords(b->Title, outcome);
  return "; the host answers " + quote(outcome);
}

// "40 ms", or seconds with one decimal from one second on: "8.1 s".
std::string showDuration(std::chrono::milliseconds took) {
  if (took.count() < 1000) return std::to_string(took.count()) + " ms";
  const auto tenths = (took.count() + 50) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// The extension to name in a fix: the one asked about, else the one the host's manifest
// admits, else a placeholder.
std::string chooseIDForFix(const options& chosen, const installation& here) {
  if (!chosen.ExtensionID.empty()) return chosen.ExtensionID;
  const besideReview beside = reviewBeside(here.Main.Program);
  if (beside.Admits) return std::string(extensionIDOf(*beside.Admits));
  return "<extension id>";
}

repair installRepair(const options& chosen, const std::string& id, std::vector<browser> browsers,
                     scope where) {
  return {repair::kind::install, id, std::move(browsers), where, chosen.Host, {}};
}

std::string installCommand(const options& chosen, const std::string& id, browser b, scope where) {
  return describeRepair(installRepair(chosen, id, {b}, where));
}

// The way to the connection details, as this command and so the hosts it starts find it.
descriptorWay findDescriptorWay(const std::string& mode) {
  auto configuration = platform::configurationDirectory();
  return {thisFamily,
          configuration ? std::optional<fs::path>(std::move(*configuration)) : std::nullopt,
          platform::configurationVariable(), mode};
}

class checker {
 public:
  checker(const options& chosen, const installation& here)
      : chosen_(chosen),
        here_(here),
        places_(listPlaces(here)),
        all_(reviewRegistrations(chooseBrowsers(chosen), places_)),
        id_(chooseIDForFix(chosen, here)),
        way_(findDescriptorWay(chosen.Mode)),
        profiles_(findPanels()),
        setupFolder_(findSetupFolder()) {
    if (const auto plain = findLocalDataWithoutVariable())
      plainProfiles_ = findPanels(thisFamily, *plain);
  }

  std::vector<finding> run() {
    for (const browserReview& b : all_.Browsers) {
      checkBrowser(b);
      reportProfileNotes(b.Browser);
    }
    checkHosts();
    return std::move(findings_);
  }

  // The panels and other native-messaging extensions of the chosen browsers' profiles.
  profileFindings listFound() const {
    if (!profiles_) return {};
    return listProfileExtensions(
        *profiles_, chooseBrowsers(chosen_),
        [&](browser b, const std::string& id) -> std::optional<bool> {
          const auto admitted = admitted_.find(b->Name);
          if (admitted == admitted_.end()) return std::nullopt;
          return std::ranges::find(admitted->second, originFor(id)) != admitted->second.end();
        });
  }

  // The extensions that check took for the panel, when it found none: the one asked about, or
  // those the registrations admit.
  std::vector<std::string> listAssumed() const {
    if (anyPanel()) return {};
    if (!chosen_.ExtensionID.empty()) return {originFor(chosen_.ExtensionID)};
    std::vector<std::string> origins;
    for (const hostRun& run : runs_)
      if (std::ranges::find(origins, run.Origin) == origins.end()) origins.push_back(run.Origin);
    return origins;
  }

  // The last line when no panel was found: which extension was taken, and how to give another.
  std::string composeClosing() const {
    if (anyPanel()) return "";
    const std::string where =
        !profiles_ ? "Your browsers' profiles could not be looked at (" + profiles_.error().Text +
                         ")"
        : unreadProfiles_ ? "No Brenvale panel was found in the browsers' profiles that could be read"
                          : "No Brenvale panel was found in your browsers' profiles";
    if (!chosen_.ExtensionID.empty())
      return where + ": check took " + originFor(chosen_.ExtensionID) + ", as you named it.";
    const std::vector<std::string> assumed = listAssumed();
    const std::string how = "for another, run brenvale-register check --extension-id <its id>.";
    if (assumed.empty()) return where + ": check had no extension to take for it; " + how;
    return where + ": check took " + joinTexts(assumed) + ", which the registrations admit, for " +
           "yours; " + how;
  }

  bool anyPanel() const {
    if (!profiles_) return false;
    for (const browser b : chooseBrowsers(chosen_))
      if (const browserProfiles* found = profilesOf(b); found && !groupPanels(*found).empty())
        return true;
    return false;
  }

 private:
  void add(finding f) { findings_.push_back(std::move(f)); }

  void addForBrowser(browser b, std::optional<scope> where, chainLink link, verdict v,
                     std::string text, std::string fix = "") {
    add({link, b, where, "", "", v, std::move(text), "", std::move(fix)});
  }

  // A broken link that --fix can mend: its fix is the command.
  void addRepairable(browser b, std::optional<scope> where, chainLink link, std::string text,
                     repair r) {
    std::string fix = describeRepair(r);
    add({link, b, where, "", "", verdict::broken, std::move(text), "", std::move(fix),
         std::move(r)});
  }

  const browserProfiles* profilesOf(browser b) const {
    if (!profiles_) return nullptr;
    const auto found = std::ranges::find(*profiles_, b, &browserProfiles::Browser);
    return found == profiles_->end() ? nullptr : &*found;
  }

  const browserProfiles* plainProfilesOf(browser b) const {
    const auto found = std::ranges::find(plainProfiles_, b, &browserProfiles::Browser);
    return found == plainProfiles_.end() ? nullptr : &*found;
  }

  // The extension to name in a fix for browser b: the one asked about, else the panel found in
  // its profiles, else the one the host's manifest admits, else a panel found elsewhere.
  std::string fixID(browser b) const {
    if (!chosen_.ExtensionID.empty()) return chosen_.ExtensionID;
    if (const browserProfiles* found = profilesOf(b))
      if (const auto panels = groupPanels(*found); !panels.empty())
        return panels.front().Extension.ID;
    if (id_ == "<extension id>")
      if (const profileFindings found = listFound(); !found.Panels.empty())
        return found.Panels.front().Extension.ID;
    return id_;
  }

  // Whether an install for id at t would stop a panel that works now: one that a browser
  // taking the registration at t runs, and that registration admits.
  bool wouldStopAPanel(const target& t, const std::string& id) const {
    for (const browserReview& x : all_.Browsers) {
      const registrationReview* taken = findTaken(all_, x);
      if (taken == nullptr || !(taken->Registration == t) || !taken->Manifest.Defects.empty())
        continue;
      const browserProfiles* found = profilesOf(x.Browser);
      if (found == nullptr) continue;
      for (const panelCopies& panel : groupPanels(*found))
        if (panel.Extension.ID != id &&
            std::ranges::find(taken->Manifest.Origins, originFor(panel.Extension.ID)) !=
                taken->Manifest.Origins.end())
          return true;
    }
    return false;
  }

  // An install for id through b's registration at where, when it stops no panel that works.
  std::optional<repair> safeInstall(browser b, scope where, const std::string& id) const {
    if (id == "<extension id>") return std::nullopt;
    if (wouldStopAPanel({findOwner(thisFamily, where, b), where}, id)) return std::nullopt;
    return installRepair(chosen_, id, {b}, where);
  }

  // A broken link whose fix is an install for id: the command, run by --fix, when it stops no
  // panel; else the command, with what it would cost, left to the user.
  void addInstallFix(browser b, scope where, chainLink link, std::string text,
                     const std::string& id) {
    if (const auto safe = safeInstall(b, where, id)) {
      addRepairable(b, where, link, std::move(text), *safe);
      return;
    }
    addForBrowser(b, where, link, verdict::broken, std::move(text),
                  id == "<extension id>"
                      ? installCommand(chosen_, id, b, where)
                      : installCommand(chosen_, id, b, where) +
                            "; it would stop the panel that works now through the same "
                            "registration, so check --fix leaves it to you");
  }

  // What could not be looked at in b's profiles (a panel may hide there), and what the browser
  // may not have written yet.
  void reportProfileNotes(browser b) {
    const browserProfiles* found = profilesOf(b);
    if (found == nullptr) return;
    if (found->Running)
      addForBrowser(b, std::nullopt, chainLink::extension, verdict::note,
                    std::string(b->Title) + " is running: what changed in it in the last 10 "
                    "seconds or so (a panel loaded, turned on or off) may not be in its profile "
                    "yet, and check cannot see it; check again in a moment, or once " +
                        std::string(b->Title) + " is closed");
    for (const std::string& note : found->Notes) {
      unreadProfiles_ = true;
      addForBrowser(b, std::nullopt, chainLink::extension, verdict::note, note);
    }
    for (const foundProfile& profile : found->Profiles)
      for (const std::string& note : profile.Notes) {
        unreadProfiles_ = true;
        addForBrowser(b, std::nullopt, chainLink::extension, verdict::note,
                      "in profile " + quote(showPath(profile.Folder.filename())) + ": " + note);
      }
    if (found->Found && found->Profiles.empty())
      addForBrowser(b, std::nullopt, chainLink::extension, verdict::note,
                    showPath(found->Folder) + " holds no profile: " + std::string(b->Title) +
                        " has not run for you with this folder (started with XDG_CONFIG_HOME "
                        "set, it keeps its profiles below that folder instead), so check "
                        "cannot see its panels");
  }

  static bool admits(const std::vector<std::string>& origins, const std::string& id) {
    return std::ranges::find(origins, originFor(id)) != origins.end();
  }

  // Each panel found in b's profiles, against the extensions its registration admits; which
  // admitted extensions the host is to be started for.
  std::vector<std::string> reportPanels(browser br, scope where,
                                        const std::vector<std::string>& admitted) {
    admitted_[std::string(br->Name)] = admitted;
    const browserProfiles* found = profilesOf(br);
    if (found == nullptr) return admitted;
    const std::string title(br->Title);
    const std::vector<panelCopies> panels = groupPanels(*found);
    std::vector<const panelCopies*> working;
    for (const panelCopies& panel : panels)
      if (admits(admitted, panel.Extension.ID)) working.push_back(&panel);

    for (const panelCopies& off : groupExtensions(*found, &foundProfile::Panels, true)) {
      if (admits(admitted, off.Extension.ID) && working.empty())
        addForBrowser(br, where, chainLink::extension, verdict::broken,
                      "it admits the panel " + describePanel(off) + ", which is turned off in " +
                          title + ": " + title + " does not run it",
                      "turn it on in " + title + "'s extensions page (chrome://extensions)");
      else
        addForBrowser(br, where, chainLink::extension, verdict::note,
                      "the panel " + describePanel(off) + " is turned off: " + title +
                          " does not run it, and check leaves it out");
    }
    for (const panelCopies& gone : groupExtensions(*found, &foundProfile::Gone, false)) {
      // Of an extension that is not the one admitted, only its id is said.
      const std::string dropped = ", whose folder no longer exists: " + title +
                                  " drops it at its next start";
      if (admits(admitted, gone.Extension.ID) && working.empty())
        addForBrowser(br, where, chainLink::extension, verdict::broken,
                      "it admits the extension " + originFor(gone.Extension.ID) +
                          ", loaded unpacked from " + showPath(gone.Extension.Folder) + dropped,
                      "load the panel again (Load unpacked on chrome://extensions) from where its "
                      "folder is now");
      else
        addForBrowser(br, where, chainLink::extension, verdict::note,
                      "in its profile: the extension " + originFor(gone.Extension.ID) +
                          ", loaded unpacked" + dropped);
    }
    for (const panelCopies& mute : groupExtensions(*found, &foundProfile::Unpermitted, false))
      addForBrowser(br, where, chainLink::extension,
                    working.empty() ? verdict::broken : verdict::note,
                    "the extension " + describePanel(mute) + " names " + std::string(hostName) +
                        " but does not ask for the nativeMessaging permission: " + title +
                        " gives it no chrome.runtime.sendNativeMessage at all",
                    "add \"nativeMessaging\" to \"permissions\" in " +
                        showPath(mute.Extension.Folder / "manifest.json") +
                        ", then reload the extension");

    for (const panelCopies* panel : working)
      if (chosen_.ExtensionID != panel->Extension.ID)
        addForBrowser(br, where, chainLink::extension, verdict::holds,
                      "it admits the panel " + describePanel(*panel));
    for (const panelCopies& panel : panels) {
      if (admits(admitted, panel.Extension.ID)) continue;
      const std::string origin = originFor(panel.Extension.ID);
      if (!chosen_.ExtensionID.empty()) {
        addForBrowser(br, where, chainLink::extension, verdict::note,
                      "it does not admit the panel " + describePanel(panel) +
                          ", which is not the extension you named");
        continue;
      }
      if (!working.empty()) {
        // One registration admits one panel here: the one that works stays, and switching
        // is the user's choice, not a fix.
        addForBrowser(br, where, chainLink::extension, verdict::note,
                      title + " admits one extension through this registration: the panel " +
                          describePanel(*working.front()) + " works now; the panel " +
                          describePanel(panel) + " is refused" + says(br, browserMessage::forbidden),
                      "only if you would rather use the other: " +
                          installCommand(chosen_, panel.Extension.ID, br, scope::user) +
                          ", and then the one that works now is refused");
        continue;
      }
      if (&panel != &panels.front()) continue;  // one fix; the others are named in it
      std::string text = "it admits " + joinTexts(admitted) + ", not the panel " +
                         describePanel(panel) + says(br, browserMessage::forbidden);
      if (panels.size() > 1)
        text += "; " + title + " admits one extension only: the fix keeps this panel, and " +
                std::to_string(panels.size() - 1) + " other" + (panels.size() > 2 ? "s stay" : " stays") +
                " refused";
      addInstallFix(br, scope::user, chainLink::extension, std::move(text), panel.Extension.ID);
    }
    if (panels.empty() && !anyPanel()) reportCandidates(br, where, admitted, *found);

    std::vector<std::string> starts;
    for (const panelCopies* panel : working) starts.push_back(originFor(panel->Extension.ID));
    if (!starts.empty()) return starts;
    return admitted;
  }

  // No panel anywhere: an extension of b that asks for native messaging and is not admitted may
  // be the panel, one that builds the host's name at run time.
  void reportCandidates(browser br, scope where, const std::vector<std::string>& admitted,
                        const browserProfiles& found) {
    if (!chosen_.ExtensionID.empty()) return;
    std::vector<panelCopies> candidates;
    for (panelCopies& other : groupExtensions(found, &foundProfile::Others, false))
      if (!admits(admitted, other.Extension.ID)) candidates.push_back(std::move(other));
    if (candidates.empty()) return;
    for (const panelCopies& c : groupExtensions(found, &foundProfile::Others, false))
      if (admits(admitted, c.Extension.ID)) return;  // what is admitted is there
    const std::string title(br->Title);
    std::vector<std::string> named;
    for (const panelCopies& c : candidates) named.push_back(describePanel(c));
    std::string text = "it admits " + joinTexts(admitted) + ", which is in none of " + title +
                       "'s profiles; " + joinTexts(named) +
                       (candidates.size() == 1 ? " asks" : " ask") +
                       " for native messaging, but no file of " +
                       (candidates.size() == 1 ? "it" : "theirs") + " names " +
                       std::string(hostName) +
                       " (a panel may build the name at run time): if one is your panel, " + title +
                       " refuses it" + says(br, browserMessage::forbidden);
    if (candidates.size() == 1) {
      addInstallFix(br, where, chainLink::extension,
                    std::move(text) + "; the fix takes it for your panel",
                    candidates.front().Extension.ID);
      return;
    }
    addForBrowser(br, where, chainLink::extension, verdict::broken, std::move(text),
                  "brenvale-register check --extension-id <your panel's id>, to check for it");
  }

  // The chain as browser b follows it: its registrations, the manifest of the one it takes,
  // the program that names and the extensions it admits; the host's own links come after.
  void checkBrowser(const browserReview& b) {
    reportUnreadable(b);
    reportOtherFolder(b.Browser);
    const registrationReview* taken = findTaken(all_, b);
    if (taken == nullptr) {
      reportUnregistered(b);
      return;
    }
    reportRegistered(b, *taken);
    reportManifest(b.Browser, *taken);
    const manifestReview& m = taken->Manifest;
    if (m.Program.empty()) return;
    reportInstallation(b.Browser, *taken);
    if (!m.Defects.empty() || m.Origins.empty()) return;
    const bool yours = reportExtension(b.Browser, taken->Registration.Where, m.Origins);
    std::vector<std::string> starts = reportPanels(b.Browser, taken->Registration.Where, m.Origins);
    if (!chosen_.ExtensionID.empty()) starts = {originFor(chosen_.ExtensionID)};
    // Of several admitted, with no panel among them, the one the host admits is taken.
    if (starts.size() > 1)
      if (const besideReview beside = reviewBeside(m.Program);
          beside.Admits && std::ranges::find(starts, *beside.Admits) != starts.end())
        starts = {*beside.Admits};
    if (yours)
      for (const std::string& origin : starts) addRun(b.Browser, *taken, origin);
  }

  // Linux: with XDG_CONFIG_HOME set, a browser started without it keeps its profiles, and looks
  // for the registration, in ~/.config instead; where the panel is there, say so.
  void reportOtherFolder(browser br) {
    const browserProfiles* plain = plainProfilesOf(br);
    if (plain == nullptr || groupPanels(*plain).empty()) return;
    const browserProfiles* here = profilesOf(br);
    if (here != nullptr && !groupPanels(*here).empty()) return;
    const std::string title(br->Title);
    const std::string id = groupPanels(*plain).front().Extension.ID;
    addForBrowser(
        br, std::nullopt, chainLink::registration, verdict::broken,
        title + " keeps the panel " + describePanel(groupPanels(*plain).front()) + " in " +
            showPath(plain->Folder) + ", as it does when started without XDG_CONFIG_HOME; this "
            "command has XDG_CONFIG_HOME and checks " +
            (here ? showPath(here->Folder) : std::string("another folder")) + " instead, and so "
            "does install: that " + title + " looks for the registration in " +
            showPath(plain->Folder / "NativeMessagingHosts"),
        "run the browser and brenvale-register with the same XDG_CONFIG_HOME, or register "
        "where that browser looks: env -u XDG_CONFIG_HOME brenvale-register install "
        "--extension-id " + id + " --browser " + std::string(br->Name));
  }

  void reportUnreadable(const browserReview& b) {
    for (const std::size_t index : b.Places) {
      const registrationReview& r = all_.Registrations[index];
      if (r.Unreadable)
        addForBrowser(b.Browser, r.Registration.Where, chainLink::registration, verdict::broken,
                      "the registration " + std::string(describeScope(r.Registration.Where)) +
                          " cannot be looked at: " + r.Unreadable->Text);
    }
  }

  void reportUnregistered(const browserReview& b) {
    const browser br = b.Browser;
    std::vector<std::string> places;
    for (const std::size_t index : b.Places) {
      const registrationReview& r = all_.Registrations[index];
      if (r.Unreadable) continue;  // said already
      places.push_back(r.PassedOver ? r.Where + " is passed over: " + r.PassedOver->Text
                                    : "nothing at " + r.Where);
    }
    const std::string text = "not registered, for you or machine-wide (" + joinTexts(places) +
                             ")" + says(br, browserMessage::notFound);
    // Asked about all browsers, one that has not run for this user, or has no panel, needs none.
    const browserProfiles* found = profilesOf(br);
    if (chosen_.Browsers.empty() && found != nullptr && groupPanels(*found).empty()) {
      addForBrowser(br, std::nullopt, chainLink::registration, verdict::note,
                    "not registered; " +
                        (found->Found ? "no Brenvale panel was found in its profiles"
                                      : std::string(br->Title) + " has not run for you (there is "
                                        "no folder " + showPath(found->Folder) + ")") +
                        ", so no panel needs it",
                    "if you add the panel to it: " + installCommand(chosen_, fixID(br), br, scope::user));
      return;
    }
    addInstallFix(br, scope::user, chainLink::registration, text, fixID(br));
  }

  // The registration the browser takes, and any other it passes over because of it.
  void reportRegistered(const browserReview& b, const registrationReview& taken) {
    const browser br = b.Browser;
    const scope where = taken.Registration.Where;
    addForBrowser(br, where, chainLink::registration, verdict::holds,
                  "registered " + std::string(describeScope(where)) + " at " + taken.Where +
                      describeSharing(br, taken.Registration));
    for (const std::size_t index : b.Places) {
      const registrationReview& other = all_.Registrations[index];
      if (&other == &taken || !other.Present) continue;
      addForBrowser(br, other.Registration.Where, chainLink::registration, verdict::note,
                    "also registered " + std::string(describeScope(other.Registration.Where)) +
                        " at " + other.Where + ", which " + std::string(br->Title) +
                        " passes over: the registration " + std::string(describeScope(where)) +
                        " comes first");
    }
  }

  // Where the installer made its folder and the manifest or the program in it is gone, running
  // the installer again puts them back.
  std::optional<std::string> fixBySetup(const manifestReview& m) const {
    std::error_code failed;
    if (setupFolder_ && samePath(m.File.parent_path(), *setupFolder_) &&
        (!fs::exists(m.File, failed) || (!m.Program.empty() && !fs::exists(m.Program, failed))))
      return "run the Brenvale Browser Helper setup again: it puts back its folder " +
             showPath(*setupFolder_) + " and what the browsers find there";
    return std::nullopt;
  }

  // A program of this installation that the system will not start only for want of its run
  // bit, on Linux and macOS.
  std::optional<repair> runBitRepair(const registrationReview& taken) const {
    if constexpr (thisFamily == osFamily::windows) return std::nullopt;
    const fs::path& program = taken.Manifest.Program;
    std::error_code failed;
    if (program.empty() || !taken.Own || !fs::is_regular_file(program, failed) || runnable(program))
      return std::nullopt;
    repair r;
    r.Kind = repair::kind::runBit;
    r.Program = program;
    return r;
  }

  void reportManifest(browser br, const registrationReview& taken) {
    const scope where = taken.Registration.Where;
    const manifestReview& m = taken.Manifest;
    // On Linux and macOS the registration is the manifest itself.
    const std::string manifest =
        showPath(m.File) == taken.Where ? "the manifest" : "its manifest " + showPath(m.File);
    for (const defect& d : m.Defects) {
      const chainLink link =
          d.Outcome == browserMessage::endedEarly ? chainLink::program : chainLink::manifest;
      std::string text = manifest + ": " + d.Text + says(br, d.Outcome);
      if (const auto setup = fixBySetup(m))
        addForBrowser(br, where, link, verdict::broken, std::move(text), *setup);
      else if (const auto runBit = runBitRepair(taken); runBit && link == chainLink::program)
        addRepairable(br, where, link, std::move(text), *runBit);
      else
        addInstallFix(br, where, link, std::move(text), fixID(br));
    }
    if (m.Defects.empty())
      addForBrowser(br, where, chainLink::manifest, verdict::holds,
                    manifest + " is sound: " + quote(m.Content.Name) + ", type stdio, for " +
                        joinTexts(m.Origins) + ", host " + showPath(m.Program));
  }

  void reportInstallation(browser br, const registrationReview& taken) {
    const scope where = taken.Registration.Where;
    if (taken.Own)
      addForBrowser(br, where, chainLink::installation, verdict::holds,
                    "it leads to this installation: " + describePlace(*taken.Own));
    else
      // Another installation may serve the panel well: its own links below say whether it does.
      addForBrowser(br, where, chainLink::installation, verdict::note,
                    "it leads to another installation's host " + showPath(taken.Manifest.Program) +
                        ", not to this one (" + showPath(here_.Main.Program) + ")",
                    "to use this installation: " + installCommand(chosen_, fixID(br), br, where) +
                        "; to look at the other, run its own brenvale-register check");
  }

  // Whether the manifest admits the extension asked about, when one is; false when it does not.
  bool reportExtension(browser br, scope where, const std::vector<std::string>& origins) {
    if (chosen_.ExtensionID.empty()) return true;
    const std::string yours = originFor(chosen_.ExtensionID);
    if (std::ranges::find(origins, yours) == origins.end()) {
      addInstallFix(br, where, chainLink::extension,
                    "it admits " + joinTexts(origins) + ", not your extension " + yours +
                        says(br, browserMessage::forbidden),
                    chosen_.ExtensionID);
      return false;
    }
    addForBrowser(br, where, chainLink::extension, verdict::holds,
                  "it admits your extension " + yours);
    return true;
  }

  // The host that the browser starts, once for each program and origin.
  void addRun(browser br, const registrationReview& taken, const std::string& origin) {
    const manifestReview& m = taken.Manifest;
    auto known = std::ranges::find_if(runs_, [&](const hostRun& r) {
      return samePath(r.Program, m.Program) && r.Origin == origin;
    });
    if (known == runs_.end())
      runs_.push_back({m.Program, origin, taken.Own, {br}});
    else
      known->Browsers.push_back(br);
  }

  void addForHost(const hostRun& run, chainLink link, verdict v, std::string text,
                  std::string fix = "", std::string detail = "", repair r = {}) {
    add({link, std::nullopt, std::nullopt, showPath(run.Program), run.Origin, v, std::move(text),
         std::move(detail), std::move(fix), std::move(r)});
  }

  // The install that gives the host's manifest back its extension, for every browser that
  // starts it at once: all of them, when they are all the chosen ones.
  repair hostManifestRepair(const hostRun& run) const {
    std::vector<browser> browsers = run.Browsers;
    if (chosen_.Browsers.empty() && browsers.size() == chooseBrowsers(chosen_).size()) browsers = {};
    return installRepair(chosen_, std::string(extensionIDOf(run.Origin)), std::move(browsers),
                         scope::user);
  }

  // Each host that the browsers start, all at once: the manifest beside it, a copy's age, and
  // what it answers.
  void checkHosts() {
    std::vector<hostStart> starts;
    for (const hostRun& run : runs_)
      starts.push_back({run.Program, run.Origin, composeStatusRequest(chosen_.Mode), answerLimit});
    const std::vector<result<hostEnd>> ends = startLikeBrowser(starts);
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      const hostRun& run = runs_[i];
      reportHostManifest(run, connects(ends[i]));
      reportCopy(run);
      reportAnswer(run, ends[i]);
      if (ends[i]) noteLeftRunning(run, *ends[i]);
    }
  }

  // Whether the host answered "Connected to Brenvale.".
  static bool connects(const result<hostEnd>& end) {
    if (!end || end->TimedOut) return false;
    const auto answer = readHostAnswer(end->Output);
    return answer && answer->OK && answer->Message == messages::connected;
  }

  void reportHostManifest(const hostRun& run, bool connected) {
    const besideReview beside = reviewBeside(run.Program);
    if (beside.Admits == run.Origin) {
      addForHost(run, chainLink::hostManifest, verdict::holds,
                 "the manifest beside it, " + showPath(beside.Manifest) + ", admits " + run.Origin);
      return;
    }
    // Another installation's program may be a script that starts a host elsewhere, beside
    // its own manifest: its answer says that it admits the extension.
    if (!run.Own && connected) {
      addForHost(run, chainLink::hostManifest, verdict::note,
                 (beside.Admits ? "the manifest beside it admits " + *beside.Admits
                                : beside.Admits.error().Text) +
                     ", yet it answers: it is not this installation's host, and finds its "
                     "manifest elsewhere");
      return;
    }
    const repair mend = hostManifestRepair(run);
    addForHost(run, chainLink::hostManifest, verdict::broken,
               (beside.Admits ? "the manifest beside it, " + showPath(beside.Manifest) +
                                    ", admits " + *beside.Admits + ", not " + run.Origin
                              : beside.Admits.error().Text) +
                   "; the host answers " + quote(messages::notRegistered),
               describeRepair(mend), "", mend);
  }

  void reportCopy(const hostRun& run) {
    if (run.Own && !run.Own->ID.empty() && !sameAsHost(here_, *run.Own))
      addForHost(run, chainLink::hostCopy, verdict::note,
                 "this copy differs from the host program it was made from, " +
                     showPath(here_.Main.Program) + ": made before the host was updated?",
                 "run install for " + run.Origin + " again to refresh it");
  }

  // "started as Google Chrome and Chromium start it".
  static std::string describeStarters(const hostRun& run) {
    std::vector<std::string> starters;
    for (const browser b : run.Browsers) starters.push_back(std::string(b->Title));
    return "started as " + joinTexts(starters) + (starters.size() == 1 ? " starts" : " start") +
           " it";
  }

  static std::string firstLine(const std::string& text) {
    return text.substr(0, text.find_first_of("\r\n"));
  }

  // What the host left running after its answer: the browser ends the host alone.
  void noteLeftRunning(const hostRun& run, const hostEnd& end) {
    if (end.Survived)
      addForHost(run, chainLink::answer, verdict::note,
                 "programs that it started were still running, holding its output, after it and "
                 "everything check could reach had been ended");
    else if (end.Outlived)
      addForHost(run, chainLink::answer, verdict::note,
                 "programs that it started outside its process group held its output after it "
                 "had ended; check ended them, but the browser would leave them running");
  }

  static std::string lastLine(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    const std::size_t start = text.find_last_of("\r\n");
    return std::string(start == std::string_view::npos ? text : text.substr(start + 1));
  }

  // What the host did besides its answer that the browser passes over: an exit other than 0,
  // a word on standard error, bytes after the first frame.
  static std::vector<std::string> listPassedOver(const hostEnd& end, const hostAnswer& answer) {
    std::vector<std::string> passed;
    if (end.Exit && *end.Exit != 0) passed.push_back("it ended with exit status " + std::to_string(*end.Exit));
    const std::string errors = firstLine(end.Errors);
    if (!errors.empty()) passed.push_back("it wrote to standard error: " + quote(errors));
    if (answer.Trailing > 0)
      passed.push_back("it wrote " + std::to_string(answer.Trailing) +
                       " bytes more after its answer");
    return passed;
  }

  // What the browser says when the host gives it no answer that it can read.
  // What the browser says when the host gives it no answer that it can read; nothing of its own
  // for JSON that it reads, which the panel gets as it is.
  static std::string_view browserOutcome(const error& e) {
    if (e.Kind == failure::invalidValue) return "";
    if (e.Kind == failure::malformed) return browserMessage::unreadable;
    if (e.Kind == failure::invalidSize) return browserMessage::communicating;
    return browserMessage::endedEarly;
  }

  void reportAnswer(const hostRun& run, const result<hostEnd>& end) {
    const std::string started = describeStarters(run);
    const std::string command = "started with: " + describeStart({run.Program, run.Origin, "", {}});
    const browser first = run.Browsers.front();
    if (!end) {
      addForHost(run, chainLink::answer, verdict::broken,
                 started + ", it could not be started: " + end.error().Text +
                     says(first, browserMessage::endedEarly),
                 "", command);
      return;
    }
    if (end->TimedOut) {
      addForHost(run, chainLink::answer, verdict::broken,
                 started + ", it gave no answer within " + std::to_string(answerLimit.count()) +
                     " seconds and was ended; the panel waits and shows nothing",
                 "report this, with this output, to the makers of the host", command);
      return;
    }
    const auto answer = readHostAnswer(end->Output);
    constexpr int notStarted = 9009;  // cmd.exe: no such program
    if (end->Exit == notStarted && !end->StarterErrors.empty() && !answer) {
      addForHost(run, chainLink::answer, verdict::broken,
                 started + ": cmd.exe could not start it: " +
                     quote(lastLine(end->StarterErrors)) + says(first, browserMessage::endedEarly),
                 "reinstall the host; if that does not help, report this output", command);
      return;
    }
    if (!answer) {
      std::vector<std::string> faults;
      if (!end->Exit && !end->Ending.empty()) faults.push_back("it " + end->Ending);
      faults.push_back(answer.error().Text);
      addForHost(run, chainLink::answer, verdict::broken,
                 started + ": " + joinTexts(faults) + says(first, browserOutcome(answer.error())),
                 "reinstall the host; if that does not help, report this output", command);
      return;
    }
    if (const auto passed = listPassedOver(*end, *answer); !passed.empty())
      addForHost(run, chainLink::answer, verdict::note,
                 started + ": " + joinTexts(passed) + ", which the browser passes over",
                 "", command);
    reportSentence(run, started + ", it answered in " + showDuration(end->Took), *answer);
  }

  // The host's answer, with what its sentence means for the person at the panel.
  void reportSentence(const hostRun& run, const std::string& answered, const hostAnswer& answer) {
    const meaning what = explainSentence(answer.Message, way_);
    const bool connected = answer.OK && answer.Message == messages::connected;
    std::string detail = capitalise(what.Text);
    if (connected && answer.Status) detail += ": " + describeApplication(*answer.Status);
    if (answer.Message == messages::notRegistered) {
      const repair mend = hostManifestRepair(run);
      addForHost(run, chainLink::answer, verdict::broken, answered + ": " + quote(answer.Message),
                 describeRepair(mend), detail + ".", mend);
      return;
    }
    addForHost(run, chainLink::answer, connected ? verdict::holds : verdict::broken,
               answered + ": " + quote(answer.Message), connected ? "" : capitalise(what.Fix) + ".",
               detail + ".");
  }

  static std::string describeApplication(const applicationState& s) {
    return "Brenvale " + s.Version + ", back end " + s.Backend + ", broadcast " +
           (s.BroadcastState.empty() ? "unknown" : s.BroadcastState) + ", " +
           std::to_string(s.Transformations) + " transformations, " + std::to_string(s.Sounds) +
           " sound pads";
  }

  static std::string capitalise(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
      text[0] = static_cast<char>(text[0] - 32);
    return text;
  }

  const options& chosen_;
  const installation& here_;
  std::vector<hostPlace> places_;
  review all_;
  std::string id_;
  descriptorWay way_;
  result<std::vector<browserProfiles>> profiles_;
  std::vector<browserProfiles> plainProfiles_;  // below ~/.config, when XDG_CONFIG_HOME differs
  // By browser name: the origins it admits.
  std::map<std::string, std::vector<std::string>, std::less<>> admitted_;
  bool unreadProfiles_ = false;
  std::optional<fs::path> setupFolder_;
  std::vector<hostRun> runs_;
  std::vector<finding> findings_;
};

}  // namespace

int check(const options& chosen, const installation& here, std::ostream& out,
          textLayout layout, bool* repairable) {
  checker walk(chosen, here);
  const std::vector<finding> findings = walk.run();
  if (repairable != nullptr) *repairable = anyRepair(findings);
  if (chosen.Summary)
    out << summarise(findings, chosen.Mode, walk.anyPanel()) << "\n";
  else if (chosen.Json)
    printJson(findings, walk.listFound(), walk.listAssumed(), out);
  else
    printText(findings, chosen.Mode, walk.composeClosing(), out, layout);
  return allHold(findings) ? 0 : 1;
}

std::vector<repair> planRepairs(const options& chosen, const installation& here) {
  checker walk(chosen, here);
  std::vector<repair> planned;
  for (const finding& f : walk.run())
    if (f.Verdict == verdict::broken && f.Repair.Kind != repair::kind::none &&
        std::ranges::find(planned, f.Repair) == planned.end())
      planned.push_back(f.Repair);
  return planned;
}

}  // namespace brenvale::registration
