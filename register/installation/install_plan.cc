#include "register/installation/install_plan.h"

#include <algorithm>
#include <span>
#include <system_error>

#include "channel/native_host.h"
#include "json/utf8.h"
#include "register/browsers/manifest.h"
#include "register/installation/inspection.h"
#include "register/system/launch.h"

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

// Who uses a place, other than the registrations the run rewrites.
std::vector<target> findOtherUses(const review& all, const hostPlace& place,
                                  const std::vector<target>& rewritten) {
  std::vector<target> users;
  for (const registrationReview* r : findUses(all, place))
    if (std::ranges::find(rewritten, r->Registration) == rewritten.end())
      users.push_back(r->Registration);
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
                      const std::string& id, scope where) {
  const std::string origin = originFor(id);
  if (admitsAlready(here.Main, origin)) return {here.Main, true, ""};
  const hostPlace copy = placeCopy(here, id, where);
  if (std::ranges::find(places, copy) != places.end())
    return {copy, admitsAlready(copy, origin), ""};
  // A package's folder or Program Files: what this user adds goes into the user's own folder,
  // or for every user into the machine's.
  if (!writableFolder(here.Folder))
    return {copy, false, "you cannot write into the host's folder " + showPath(here.Folder)};
  const std::vector<target> users = findOtherUses(all, here.Main, rewritten);
  const besideReview beside = reviewBeside(here.Main.Program);
  // One that serves another extension and that none of the registrations this run sees leads
  // to may serve another user's, or another home's: it stays as it is.
  if (users.empty() && beside.Admits && *beside.Admits != origin &&
      findUses(all, here.Main).empty())
    return {copy, false,
            "the manifest beside the host admits " + *beside.Admits +
                ", and no registration that this run can see uses it: another user's may"};
  if (users.empty()) return {here.Main, false, ""};
  return {copy, false,
          "the manifest beside the host " +
              (beside.Admits ? "admits " + *beside.Admits : std::string("admits no extension")) +
              ", and " + describeUsers(users)};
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

std::optional<refusal> refuseHost(const fs::path& program) {
  std::error_code code;
  const fs::file_status status = fs::status(program, code);
  if (!fs::is_regular_file(status))
    return refusal{"the host program " + showPath(program) +
                       (fs::exists(status) ? " is not a file" : " does not exist"),
                   1};
  if (!runnable(program))
    return refusal{"the host program " + showPath(program) +
                       " cannot be run: it is not marked as a program (chmod +x)",
                   1};
  return std::nullopt;
}

// The copies other than the one that serves whose every use is rewritten by the run.
std::vector<hostPlace> findUnused(const review& before, const std::vector<hostPlace>& places,
                                  const hostPlace& serving, const std::vector<target>& rewritten) {
  std::vector<hostPlace> unused;
  for (const hostPlace& place : places)
    if (!place.ID.empty() && place != serving && findOtherUses(before, place, rewritten).empty())
      unused.push_back(place);
  return unused;
}

}  // namespace

installPlan planInstall(const options& chosen, const installation& here) {
  installPlan plan;
  plan.ExtensionID = chosen.ExtensionID;
  plan.Where = chosen.Where;
  const std::span<const browser> browsers = chooseBrowsers(chosen);
  plan.Browsers.assign(browsers.begin(), browsers.end());
  plan.AllOrNothing = !chosen.Browsers.empty();
  plan.Refused = refuseHost(here.Main.Program);
  if (plan.Refused) return plan;

  plan.Targets = collectTargets(browsers, chosen.Where);
  const std::vector<hostPlace> places = listPlaces(here);
  const review before = reviewRegistrations(allBrowsers, places);
  if (chosen.KeepRegistered) plan.Kept = keepRegistered(before, plan.Targets);
  plan.Serving =
      plan.Targets.empty()
          ? serving{here.Main, true, ""}
          : chooseServing(here, places, before, plan.Targets, chosen.ExtensionID, chosen.Where);
  const hostPlace& place = plan.Serving.Place;
  // Registrations for every user need a program that every user may run: never one in this
  // user's own folder.
  if (chosen.Where == scope::system && !plan.Serving.Unchanged && !place.ID.empty() &&
      samePath(place.Program.parent_path().parent_path(), here.Folder) &&
      !writableFolder(here.Folder)) {
    plan.Refused = refusal{"cannot register the host for " + originFor(chosen.ExtensionID) +
                               " machine-wide: it needs a copy of its own, which must go beside "
                               "it, into " +
                               showPath(here.Folder) +
                               ", where you cannot write; nothing was changed (run as "
                               "administrator, or register it for you alone)",
                           1};
    return plan;
  }
  // Refused before anything is written: a manifest that names the host by another name.
  if (!plan.Targets.empty() && (!plan.Serving.Unchanged || registrationsHoldTheManifest) &&
      !fitsManifest(place.Program)) {
    plan.Refused = refusal{describeUnfit(place.Program), 2};
    return plan;
  }
  if (chosen.KeepRegistered) plan.Refresh = findStaleCopies(here, places);
  if (!plan.Targets.empty())
    plan.ManifestText = manifestText(showPath(place.Program), plan.ExtensionID);
  plan.Unused = findUnused(before, places, place, plan.Targets);
  return plan;
}

std::vector<movedRegistrations> findMoved(const installation& from, scope where) {
  std::vector<movedRegistrations> moved;
  const review all = reviewRegistrations(allBrowsers, listPlaces(from));
  for (const registrationReview& r : all.Registrations) {
    if (!r.Present || !r.Own || r.Registration.Where != where || !r.Manifest.Defects.empty() ||
        !r.Manifest.Origin || reviewBeside(r.Own->Program).Admits != *r.Manifest.Origin)
      continue;
    const std::string id(extensionIDOf(*r.Manifest.Origin));
    auto group = std::ranges::find(moved, id, &movedRegistrations::ExtensionID);
    if (group == moved.end()) group = moved.insert(moved.end(), {id, {}});
    group->Browsers.push_back(r.Registration.Owner);
  }
  return moved;
}

std::vector<installAction> listPlanned(const installPlan& plan) {
  using kind = installAction::kind;
  std::vector<installAction> planned;
  if (plan.Refused) return planned;
  for (const hostPlace& copy : plan.Refresh) planned.push_back({kind::refreshCopy, copy});
  if (!plan.Targets.empty()) {
    const hostPlace& place = plan.Serving.Place;
    if (!place.ID.empty()) planned.push_back({kind::writeCopy, place});
    planned.push_back({plan.Serving.Unchanged ? kind::keepManifest : kind::writeManifest, place});
  }
  for (const keptRegistration& k : plan.Kept)
    planned.push_back({kind::keepRegistration, {}, k.Registration});
  for (const target& t : plan.Targets)
    planned.push_back({kind::writeRegistration, plan.Serving.Place, t});
  for (const hostPlace& copy : plan.Unused) planned.push_back({kind::removeCopy, copy});
  return planned;
}

}  // namespace brenvale::registration
