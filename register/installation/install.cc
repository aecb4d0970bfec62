#include "register/installation/install.h"

#include <algorithm>
#include <ranges>
#include <string>
#include <system_error>
#include <vector>

#include "channel/native_host.h"
#include "json/utf8.h"
#include "register/installation/copies.h"
#include "register/system/files.h"
#include "register/installation/inspection.h"
#include "register/installation/keep.h"
#include "register/system/launch.h"
#include "register/browsers/manifest.h"
#include "register/installation/report.h"
#include "register/system/undo.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

// The registrations a run writes: one per chosen browser, each place once, in the order named.
std::vector<target> collectTargets(std::span<const browser> browsers, scope where) {
  std::vector<target> targets;
  for (const browser b : browsers) {
    const target t{findOwner(thisFamily, where, b), where};
    if (std::ranges::find(targets, t) == targets.end()) targets.push_back(t);
  }
  return targets;
}

// Where the id is served from, and why, for the report.
struct serving {
  hostPlace Place;
  bool Unchanged = false;  // its manifest admits the id already, as it stands
  std::string Why;         // for a copy: what holds the manifest beside the host
};

// Who uses a place, other than the registrations the run rewrites, for the report.
std::vector<std::string> describeOtherUses(const review& all, const hostPlace& place,
                                           const std::vector<target>& rewritten) {
  std::vector<std::string> users;
  for (const registrationReview* r : findUses(all, place))
    if (std::ranges::find(rewritten, r->Registration) == rewritten.end())
      users.push_back(std::string(r->Registration.Owner->Title) + "'s registration " +
                      std::string(describeScope(r->Registration.Where)));
  return users;
}

// A place whose manifest admits origin as it stands, and names the place's own program, as
// the browser (which reads this very file on Windows) and the host read it.
bool admitsAlready(const hostPlace& place, const std::string& origin) {
  std::error_code code;
  if (!fs::exists(place.Program, code) || reviewBeside(place.Program).Admits != origin)
    return false;
  const manifestReview asRead = reviewManifest(place.Manifest);
  return asRead.Defects.empty() && samePath(asRead.Program, place.Program);
}

serving chooseServing(const installation& here, const std::vector<hostPlace>& places,
                      const review& all, const std::vector<target>& rewritten,
                      const std::string& id) {
  const std::string origin = originFor(id);
  if (admitsAlready(here.Main, origin)) return {here.Main, true, ""};
  const hostPlace copy = placeCopy(here, id);
  if (std::ranges::find(places, copy) != places.end())
    return {copy, admitsAlready(copy, origin), ""};
  // A package's folder or Program Files: what this user adds goes into the user's own folder.
  if (!writableFolder(here.Folder))
    return {copy, false, "you cannot write into the host's folder " + showPath(here.Folder)};
  const std::vector<std::string> users = describeOtherUses(all, here.Main, rewritten);
  if (users.empty()) return {here.Main, false, ""};
  const besideReview beside = reviewBeside(here.Main.Program);
  return {copy, false,
          "the manifest beside the host " +
              (beside.Admits ? "admits " + *beside.Admits : std::string("admits no extension")) +
              ", and " + joinTexts(users) + (users.size() == 1 ? " uses" : " use") + " it"};
}

// A path with each byte that is not part of valid UTF-8 shown as \xNN, for the message that
// refuses it.
std::string showUnfitPath(const fs::path& path) {
  const std::string text = showPath(path);
  std::string shown;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = json::wellFormedLength(text.data() + at, text.size() - at);
    if (length > 0) {
      shown.append(text, at, length);
      at += length;
      continue;
    }
    constexpr char digits[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(text[at++]);
    shown += std::string("\\x") + digits[byte >> 4] + digits[byte & 15];
  }
  return shown;
}

std::string describeUnfit(const fs::path& program) {
  return "cannot register " + showUnfitPath(program) + ": the name of its folder " +
         (thisFamily == osFamily::windows ? "holds characters that UTF-8 cannot carry"
                                          : "is not valid UTF-8") +
         ", and browsers read the host's path from its manifest as UTF-8, so they would not "
         "find it; nothing was changed (move the host into a folder with another name)";
}

void undoAll(std::vector<undoLog>& logs, std::ostream& err) {
  bool complete = true;
  for (undoLog& log : std::views::reverse(logs))
    for (const error& e : rollBack(log)) {
      complain(err, e.Text);
      complete = false;
    }
  complain(err, complete ? "nothing was changed: the changes of this run are undone"
                         : "some changes of this run could not be undone");
}

// After a run that registered: copies that no registration uses any more go.
void removeUnusedCopies(const installation& here, const hostPlace& kept, std::ostream& out,
                        std::ostream& err) {
  const std::vector<hostPlace> places = listPlaces(here);
  const review now = reviewRegistrations(allBrowsers, places);
  for (const hostPlace& place : places) {
    if (place.ID.empty() || place == kept || !findUses(now, place).empty()) continue;
    if (auto removed = removeCopy(here, place); !removed)
      complain(err, removed.error().Text);
    else
      out << "Host copy for " << originFor(place.ID) << " " << showPath(place.Program)
          << ": removed, no registration uses it any more\n";
  }
}

}  // namespace

int install(const options& chosen, const installation& here, std::ostream& out, std::ostream& err) {
  std::error_code code;
  const fs::file_status status = fs::status(here.Main.Program, code);
  if (!fs::is_regular_file(status)) {
    complain(err, "the host program " + showPath(here.Main.Program) +
                      (fs::exists(status) ? " is not a file" : " does not exist"));
    return 1;
  }
  if (!runnable(here.Main.Program)) {
    complain(err, "the host program " + showPath(here.Main.Program) +
                      " cannot be run: it is not marked as a program (chmod +x)");
    return 1;
  }

  const std::span<const browser> browsers = chooseBrowsers(chosen);
  std::vector<target> targets = collectTargets(browsers, chosen.Where);
  const std::vector<hostPlace> places = listPlaces(here);
  const review before = reviewRegistrations(allBrowsers, places);
  // The first log holds the programs and manifest, then one log per registration.
  std::vector<undoLog> logs(1);
  keeping kept;
  if (chosen.KeepRegistered) kept = keepRegistered(before, targets);
  const serving chosenPlace =
      targets.empty() ? serving{here.Main, true, ""}
                      : chooseServing(here, places, before, targets, chosen.ExtensionID);
  const hostPlace& place = chosenPlace.Place;
  // Refused before anything is written: a manifest that names the host by another name.
  if (!targets.empty() && (!chosenPlace.Unchanged || registrationsHoldTheManifest) &&
      !fitsManifest(place.Program)) {
    complain(err, describeUnfit(place.Program));
    return 2;
  }
  if (chosen.KeepRegistered)
    if (auto refreshed = refreshCopies(here, places, kept, logs[0]); !refreshed) {
      complain(err, refreshed.error().Text);
      undoAll(logs, err);
      return 1;
    }
  if (targets.empty()) {
    reportRefreshed(kept, out);
    for (const browser b : browsers)
      out << label(b)
          << *describeKept(kept, b, {findOwner(thisFamily, chosen.Where, b), chosen.Where}) << "\n";
    removeUnusedCopies(here, here.Main, out, err);
    return 0;
  }
  const std::string origin = originFor(chosen.ExtensionID);
  const std::string text = manifestText(showPath(place.Program), chosen.ExtensionID);

  if (!place.ID.empty())
    if (auto copied = writeCopy(here, place, logs[0]); !copied) {
      complain(err, copied.error().Text);
      undoAll(logs, err);
      return 1;
    }
  if (!chosenPlace.Unchanged)
    if (auto written = replaceFile(place.Manifest, text, logs[0]); !written) {
      complain(err, written.error().Text);
      undoAll(logs, err);
      return 1;
    }

  std::vector<target> failed;
  for (const target& t : targets) {
    undoLog& log = logs.emplace_back();
    auto registeredNow = writeRegistration(t, place.Manifest, text, log);
    if (registeredNow) continue;
    complain(err, registeredNow.error().Text);
    // Named browsers are all or nothing; otherwise one that cannot be registered is left out.
    if (!chosen.Browsers.empty() || failed.size() + 1 == targets.size()) {
      undoAll(logs, err);
      return 1;
    }
    for (const error& e : rollBack(log)) complain(err, e.Text);
    failed.push_back(t);
  }

  if (place.ID.empty()) {
    out << "Host manifest " << showPath(place.Manifest) << ": "
        << (chosenPlace.Unchanged ? "kept" : "written") << ", for " << origin << "\n";
  } else {
    out << "Host copy for " << origin << " " << showPath(place.Program) << ": "
        << (chosenPlace.Unchanged ? "kept" : "written") << ", with its manifest "
        << showPath(place.Manifest);
    if (!chosenPlace.Why.empty()) out << " (" << chosenPlace.Why << ")";
    out << "\n";
  }
  reportRefreshed(kept, out);
  for (const browser b : browsers) {
    const target t{findOwner(thisFamily, chosen.Where, b), chosen.Where};
    if (const auto line = describeKept(kept, b, t)) {
      out << label(b) << *line << "\n";
      continue;
    }
    auto where = describeLocation(t);
    const std::string shown = where ? *where : where.error().Text;
    if (std::ranges::find(failed, t) != failed.end())
      out << label(b) << "not registered: " << shown << " could not be written (see above)"
          << describeSharing(b, t) << "\n";
    else
      out << label(b) << "registered at " << shown << describeSharing(b, t) << "\n";
  }
  removeUnusedCopies(here, place, out, err);
  return 0;
}

}  // namespace brenvale::registration
