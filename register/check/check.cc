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

// The host's own worst case for a status request, 8 seconds for the exchange and 3 for the
// broadcast probe, and time to start it, which a loaded machine or Wine can take.
constexpr std::chrono::seconds answerLimit{15};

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
  for (const std::string_view own : {browserMessage::notFound, browserMessage::forbidden,
                                     browserMessage::failedToStart, browserMessage::exited})
    if (outcome == own) return "; " + std::string(b->Title) + " says " + quote(outcome);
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

std::string installCommand(const options& chosen, const std::string& id, browser b, scope where) {
  std::string command = "brenvale-register install --extension-id " + id;
  if (chosen.Host) command += " --host \"" + *chosen.Host + "\"";
  command += " --browser " + std::string(b->Name);
  if (where == scope::system) command += " --system, run as administrator";
  return command;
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
        setupFolder_(findSetupFolder()) {}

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
          return admitted->second == originFor(id);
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

 private:
  void add(finding f) { findings_.push_back(std::move(f)); }

  void addForBrowser(browser b, std::optional<scope> where, chainLink link, verdict v,
                     std::string text, std::string fix = "") {
    add({link, b, where, "", "", v, std::move(text), "", std::move(fix)});
  }

  bool anyPanel() const {
    const profileFindings found = listFound();
    return !found.Panels.empty();
  }

  const browserProfiles* profilesOf(browser b) const {
    if (!profiles_) return nullptr;
    const auto found = std::ranges::find(*profiles_, b, &browserProfiles::Browser);
    return found == profiles_->end() ? nullptr : &*found;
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

  // What could not be looked at in b's profiles: a panel may hide there.
  void reportProfileNotes(browser b) {
    const browserProfiles* found = profilesOf(b);
    if (found == nullptr) return;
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
  }

  // Each panel found in b's profiles, against the one extension its registration admits.
  void reportPanels(browser br, scope where, const std::string& admitted) {
    admitted_[std::string(br->Name)] = admitted;
    const browserProfiles* found = profilesOf(br);
    if (found == nullptr) return;
    const std::vector<panelCopies> panels = groupPanels(*found);
    for (const panelCopies& panel : panels) {
      const std::string origin = originFor(panel.Extension.ID);
      if (origin == admitted) {
        if (chosen_.ExtensionID != panel.Extension.ID)
          addForBrowser(br, where, chainLink::extension, verdict::holds,
                        "it admits the panel " + describePanel(panel));
        continue;
      }
      if (!chosen_.ExtensionID.empty()) {
        addForBrowser(br, where, chainLink::extension, verdict::note,
                      "it does not admit the panel " + describePanel(panel) +
                          ", which is not the extension you named");
        continue;
      }
      std::string fix = installCommand(chosen_, panel.Extension.ID, br, scope::user);
      if (panels.size() > 1)
        fix += "; " + std::string(br->Title) +
               " admits one extension only: keep one of its panels, and the others are refused";
      addForBrowser(br, where, chainLink::extension, verdict::broken,
                    "it admits " + admitted + ", not the panel " + describePanel(panel) +
                        says(br, browserMessage::forbidden),
                    fix);
    }
  }

  // The chain as browser b follows it: its registrations, the manifest of the one it takes,
  // the program that names and the extension it admits; the host's own links come after.
  void checkBrowser(const browserReview& b) {
    reportUnreadable(b);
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
    if (!m.Defects.empty() || !m.Origin) return;
    const bool yours = reportExtension(b.Browser, taken->Registration.Where, *m.Origin);
    reportPanels(b.Browser, taken->Registration.Where, *m.Origin);
    if (yours) addRun(b.Browser, *taken);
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
    addForBrowser(br, std::nullopt, chainLink::registration, verdict::broken,
                  "not registered, for you or machine-wide (" + joinTexts(places) + ")" +
                      says(br, browserMessage::notFound),
                  installCommand(chosen_, fixID(br), br, scope::user));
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

  // The fix at a broken manifest: where the installer made its folder and the manifest or the
  // program in it is gone, running the installer again puts them back; else install for the
  // extension.
  std::string fixManifest(browser br, scope where, const manifestReview& m) const {
    std::error_code failed;
    if (setupFolder_ && samePath(m.File.parent_path(), *setupFolder_) &&
        (!fs::exists(m.File, failed) || (!m.Program.empty() && !fs::exists(m.Program, failed))))
      return "run the Brenvale Browser Helper setup again: it puts back its folder " +
             showPath(*setupFolder_) + " and what the browsers find there";
    return installCommand(chosen_, fixID(br), br, where);
  }

  void reportManifest(browser br, const registrationReview& taken) {
    const scope where = taken.Registration.Where;
    const manifestReview& m = taken.Manifest;
    // On Linux and macOS the registration is the manifest itself.
    const std::string manifest =
        showPath(m.File) == taken.Where ? "the manifest" : "its manifest " + showPath(m.File);
    for (const defect& d : m.Defects)
      addForBrowser(
          br, where,
          d.Outcome == browserMessage::failedToStart ? chainLink::program : chainLink::manifest,
          verdict::broken, manifest + ": " + d.Text + says(br, d.Outcome),
          fixManifest(br, where, m));
    if (m.Defects.empty())
      addForBrowser(br, where, chainLink::manifest, verdict::holds,
                    manifest + " is sound: " + quote(m.Content.Name) + ", type stdio, for " +
                        *m.Origin + ", host " + showPath(m.Program));
  }

  void reportInstallation(browser br, const registrationReview& taken) {
    const scope where = taken.Registration.Where;
    if (taken.Own)
      addForBrowser(br, where, chainLink::installation, verdict::holds,
                    "it leads to this installation: " + describePlace(*taken.Own));
    else
      addForBrowser(br, where, chainLink::installation, verdict::broken,
                    "it leads to another installation's host " + showPath(taken.Manifest.Program) +
                        ", not to this one (" + showPath(here_.Main.Program) + ")",
                    "to use this installation: " + installCommand(chosen_, fixID(br), br, where) +
                        "; to look at the other, run its own brenvale-register check");
  }

  // Whether the manifest admits the extension asked about, when one is; false when it does not.
  bool reportExtension(browser br, scope where, const std::string& origin) {
    if (chosen_.ExtensionID.empty()) return true;
    const std::string yours = originFor(chosen_.ExtensionID);
    if (yours != origin) {
      addForBrowser(br, where, chainLink::extension, verdict::broken,
                    "it admits " + origin + ", not your extension " + yours +
                        says(br, browserMessage::forbidden),
                    installCommand(chosen_, chosen_.ExtensionID, br, where));
      return false;
    }
    addForBrowser(br, where, chainLink::extension, verdict::holds,
                  "it admits your extension " + yours);
    return true;
  }

  // The host that the browser starts, once for each program and origin.
  void addRun(browser br, const registrationReview& taken) {
    const manifestReview& m = taken.Manifest;
    auto known = std::ranges::find_if(runs_, [&](const hostRun& r) {
      return samePath(r.Program, m.Program) && r.Origin == *m.Origin;
    });
    if (known == runs_.end())
      runs_.push_back({m.Program, *m.Origin, taken.Own, {br}});
    else
      known->Browsers.push_back(br);
  }

  void addForHost(const hostRun& run, chainLink link, verdict v, std::string text,
                  std::string fix = "", std::string detail = "") {
    add({link, std::nullopt, std::nullopt, showPath(run.Program), run.Origin, v, std::move(text),
         std::move(detail), std::move(fix)});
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
      reportHostManifest(run);
      reportCopy(run);
      reportAnswer(run, ends[i]);
      if (ends[i]) noteLeftRunning(run, *ends[i]);
    }
  }

  void reportHostManifest(const hostRun& run) {
    const besideReview beside = reviewBeside(run.Program);
    if (beside.Admits == run.Origin)
      addForHost(run, chainLink::hostManifest, verdict::holds,
                 "the manifest beside it, " + showPath(beside.Manifest) + ", admits " + run.Origin);
    else
      addForHost(run, chainLink::hostManifest, verdict::broken,
                 (beside.Admits ? "the manifest beside it, " + showPath(beside.Manifest) +
                                      ", admits " + *beside.Admits + ", not " + run.Origin
                                : beside.Admits.error().Text) +
                     "; the host answers " + quote(messages::notRegistered),
                 installCommand(chosen_, std::string(extensionIDOf(run.Origin)), run.Browsers.front(), scope::user));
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

  // What the host did that the browser does not take: an exit other than 0, a word on standard
  // error, an answer that is not one frame of the right JSON. What cmd.exe itself said counts
  // only when it could not start the host at all (9009: no such program).
  static std::vector<std::string> listFaults(const hostEnd& end, const result<hostAnswer>& answer) {
    constexpr int notStarted = 9009;
    std::vector<std::string> faults;
    if (end.Exit == notStarted && !end.StarterErrors.empty())
      faults.push_back("cmd.exe could not start it: " + quote(lastLine(end.StarterErrors)));
    else if (end.Exit && *end.Exit != 0)
      faults.push_back("it ended with exit status " + std::to_string(*end.Exit));
    else if (!end.Exit && !end.Ending.empty())
      faults.push_back("it " + end.Ending);
    const std::string errors = firstLine(end.Errors);
    if (!errors.empty()) faults.push_back("it wrote to standard error: " + quote(errors));
    if (!answer) faults.push_back(answer.error().Text);
    return faults;
  }

  void reportAnswer(const hostRun& run, const result<hostEnd>& end) {
    const std::string started = describeStarters(run);
    const std::string command = "started with: " + describeStart({run.Program, run.Origin, "", {}});
    const browser first = run.Browsers.front();
    if (!end) {
      addForHost(run, chainLink::answer, verdict::broken,
                 started + ", it could not be started: " + end.error().Text +
                     says(first, browserMessage::failedToStart),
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
    if (const std::vector<std::string> faults = listFaults(*end, answer); !faults.empty()) {
      addForHost(run, chainLink::answer, verdict::broken,
                 started + ": " + joinTexts(faults) + says(first, browserMessage::exited),
                 "reinstall the host; if that does not help, report this output", command);
      return;
    }
    reportSentence(run, started + ", it answered in " + showDuration(end->Took), *answer);
  }

  // The host's answer, with what its sentence means for the person at the panel.
  void reportSentence(const hostRun& run, const std::string& answered, const hostAnswer& answer) {
    const meaning what = explainSentence(answer.Message, way_);
    const bool connected = answer.OK && answer.Message == messages::connected;
    std::string detail = capitalise(what.Text);
    if (connected && answer.Status) detail += ": " + describeApplication(*answer.Status);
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
  std::map<std::string, std::string, std::less<>> admitted_;  // by browser name: the origin it admits
  bool unreadProfiles_ = false;
  std::optional<fs::path> setupFolder_;
  std::vector<hostRun> runs_;
  std::vector<finding> findings_;
};

}  // namespace

int check(const options& chosen, const installation& here, std::ostream& out) {
  checker walk(chosen, here);
  const std::vector<finding> findings = walk.run();
  if (chosen.Summary)
    out << summarise(findings, chosen.Mode) << "\n";
  else if (chosen.Json)
    printJson(findings, walk.listFound(), walk.listAssumed(), out);
  else
    printText(findings, chosen.Mode, walk.composeClosing(), out);
  return allHold(findings) ? 0 : 1;
}

}  // namespace brenvale::registration
