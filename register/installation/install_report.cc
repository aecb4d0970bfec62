/*
 * Turns the result of an install into its output and its exit status, as lines of text or as one
 * JSON document. Both forms read the same plan and the same record of what was done, and both get
 * a browser's outcome and its sentence from findOutcome and describeBrowser, so they agree. The
 * plan says what was intended and the record what was really changed; a refused or undone install
 * has no outcome for its browsers, so both forms leave them out.
 */
#include "register/installation/install_report.h"

#include <algorithm>

#include "channel/native_host.h"
#include "json/writer.h"
#include "register/installation/report.h"

namespace brenvale::registration {
namespace {

using kind = installAction::kind;

// What became of browser b, whose registration is t.
enum class outcome { registered, kept, failed };

// Whatever is neither kept nor failed counts as registered, so the answer holds only for a plan
// that was carried out. Callers rule out a refusal and an undone run first.
outcome findOutcome(const installPlan& plan, const installDone& done, const target& t) {
  if (std::ranges::find(plan.Kept, t, &keptRegistration::Registration) != plan.Kept.end())
    return outcome::kept;
  if (std::ranges::find(done.Failed, t) != done.Failed.end()) return outcome::failed;
  return outcome::registered;
}

// When the location cannot be told, the error's text stands in its place, so the sentence around
// it is still complete.
std::string describeWhere(const target& t) {
  auto where = describeLocation(t);
  return where ? *where : where.error().Text;
}

// Rebuilds the registration from the browser through findOwner. Browsers with the same owner
// therefore get the same target and the same outcome.
std::string describeBrowser(const installPlan& plan, const installDone& done, browser b) {
  const target t{findOwner(thisFamily, plan.Where, b), plan.Where};
  switch (findOutcome(plan, done, t)) {
    case outcome::kept: {
      // Cannot miss: findOutcome answered kept because this same search found an entry, so kept
      // may be dereferenced.
      const auto kept = std::ranges::find(plan.Kept, t, &keptRegistration::Registration);
      return "kept " + showInLine(kept->Where) + ", for " + kept->Origin + describeSharing(b, t);
    }
    case outcome::failed:
      return "not registered: " + showInLine(describeWhere(t)) + " could not be written (see above)" +
             describeSharing(b, t);
    case outcome::registered:
      break;
  }
  return "registered at " + showInLine(describeWhere(t)) + describeSharing(b, t);
}

// Looks at the changes made, not at those planned.
bool wasDone(const installDone& done, kind k) {
  return std::ranges::any_of(done.Done, [&](const installAction& a) { return a.Kind == k; });
}

// Where the extension is served from: the manifest beside the host, or a copy, and what became
// of it: kept as it was, its program brought up to date, or written.
std::string describeServing(const installPlan& plan, const installDone& done) {
  const serving& s = plan.Serving;
  const std::string origin = originFor(plan.ExtensionID);
  // An empty ID marks the host itself, whose manifest is the only thing to report; a copy is
  // reported with its program too.
  if (s.Place.ID.empty())
    return "Host manifest " + showPathInLine(s.Place.Manifest) + ": " +
           (s.Unchanged ? "kept" : "written") + ", for " + origin;
  // Unchanged speaks of the manifest only. With Unchanged true and a writeCopy among the changes
  // done, just the program was replaced, hence "brought up to date with the host"; with Unchanged
  // true and no writeCopy, the copy is "kept".
  const std::string what = !s.Unchanged                     ? "written"
                           : wasDone(done, kind::writeCopy) ? "brought up to date with the host"
                                                            : "kept";
  return nameCopy(s.Place, s.Place.Program) + ": " + what + ", with its manifest " +
         showPathInLine(s.Place.Manifest) + (s.Why.empty() ? "" : " (" + s.Why + ")");
}

// The status follows a refusal or an undone run, not the failures: with one browser in Failed and
// Undone false, the failure goes to err, the other browsers are still listed and the result is 0.
int sayAsText(std::span<const leftover> cleared, const installPlan& plan, const installDone& done,
              std::ostream& out, std::ostream& err) {
  // Comes before the refusal check, since leftovers were cleared even if the install itself was
  // refused.
  sayCleared(cleared, out);
  if (plan.Refused) {
    complain(err, plan.Refused->Text);
    return plan.Refused->Exit;
  }
  for (const std::string& text : done.Failures) complain(err, text);
  // Past this point findOutcome would call browsers registered whose registrations have been taken
  // back.
  if (done.Undone) return 1;
  // Without targets, as when every chosen browser keeps its registration, Serving describes
  // nothing.
  if (!plan.Targets.empty()) out << describeServing(plan, done) << "\n";
  for (const installAction& a : done.Done)
    if (a.Kind == kind::refreshCopy)
      out << nameCopy(a.Place, a.Place.Program) << ": brought up to date with the host\n";
  for (const browser b : plan.Browsers) out << label(b) << describeBrowser(plan, done, b) << "\n";
  for (const installAction& a : done.Done)
    if (a.Kind == kind::removeCopy)
      out << nameCopy(a.Place, a.Place.Program) << ": removed, no registration uses it any more\n";
  return 0;
}

// These names are values in the JSON document, so changing one changes what its readers see. The
// last kind leaves the switch, so that every path returns a string.
std::string_view actionName(kind k) {
  switch (k) {
    case kind::refreshCopy:
      return "refresh-copy";
    case kind::writeCopy:
      return "write-copy";
    case kind::writeManifest:
      return "write-manifest";
    case kind::keepManifest:
      return "keep-manifest";
    case kind::writeRegistration:
      return "register";
    case kind::keepRegistration:
      return "keep-registration";
    case kind::removeCopy:
      break;
  }
  return "remove-copy";
}

// The kind decides which fields of the action are read. For the two registration kinds
// Registration must be set, as it is dereferenced unchecked.
void writeAction(json::writer& w, const installPlan& plan, const installAction& a) {
  w.beginObject();
  w.key("action");
  w.string(actionName(a.Kind));
  switch (a.Kind) {
    case kind::writeRegistration:
    case kind::keepRegistration: {
      w.key("registration");
      w.string(describeWhere(*a.Registration));
      w.key("browser");
      w.string(a.Registration->Owner->Name);
      w.key("scope");
      w.string(scopeName(a.Registration->Where));
      w.key("origin");
      // A kept registration admits its own extension, which may differ from the one being
      // installed, so its origin comes from the Kept entry.
      const auto kept =
          std::ranges::find(plan.Kept, *a.Registration, &keptRegistration::Registration);
      w.string(kept != plan.Kept.end() ? kept->Origin : originFor(plan.ExtensionID));
      break;
    }
    case kind::writeManifest:
    case kind::keepManifest:
      w.key("manifest");
      w.string(showPath(a.Place.Manifest));
      w.key("origin");
      w.string(originFor(plan.ExtensionID));
      break;
    case kind::refreshCopy:
    case kind::writeCopy:
    case kind::removeCopy:
      w.key("program");
      w.string(showPath(a.Place.Program));
      w.key("origin");
      // The copy's own id, not the plan's: a refreshed or removed copy can belong to another
      // extension.
      w.string(originFor(a.Place.ID));
      // Why explains the place that serves this install, so it goes with the written copy and not
      // with refreshed or removed ones.
      if (a.Kind == kind::writeCopy && !plan.Serving.Why.empty()) {
        w.key("why");
        w.string(plan.Serving.Why);
      }
      break;
  }
  w.endObject();
}

void writeActions(json::writer& w, std::string_view name, const installPlan& plan,
                  std::span<const installAction> actions) {
  w.key(name);
  w.beginArray();
  for (const installAction& a : actions) writeAction(w, plan, a);
  w.endArray();
}

int sayAsJson(std::span<const leftover> cleared, const installPlan& plan, const installDone& done,
              std::span<const std::string> moved, std::ostream& out) {
  // Needed before anything is written, because beginDocument takes it. A refusal comes first:
  // Refused with Exit 2 gives 2, an undone run gives 1, anything else 0, as in sayAsText.
  const int exit = plan.Refused ? plan.Refused->Exit : done.Undone ? 1 : 0;
  json::writer w;
  beginDocument(w, exit, cleared);
  if (!moved.empty()) {
    w.key("moved");
    w.beginArray();
    // Each entry is a JSON document already, so its text is appended as it stands; w.string would
    // turn it into a quoted string.
    for (const std::string& document : moved) w.valueText() += document;
    w.endArray();
  }
  writeActions(w, "planned", plan, listPlanned(plan));
  writeActions(w, "done", plan, done.Done);
  // A copy, because done is const and the refusal's text has to join the list.
  std::vector<std::string> failures = done.Failures;
  if (plan.Refused) failures.push_back(plan.Refused->Text);
  writeFailed(w, failures);
  w.key("browsers");
  w.beginArray();
  // The array is written in any case and stays empty after a refusal or an undone run.
  if (!plan.Refused && !done.Undone)
    for (const browser b : plan.Browsers) {
      const target t{findOwner(thisFamily, plan.Where, b), plan.Where};
      w.beginObject();
      w.key("browser");
      w.string(b->Name);
      w.key("outcome");
      const outcome o = findOutcome(plan, done, t);
      w.string(o == outcome::kept ? "kept" : o == outcome::failed ? "not-registered" : "registered");
      w.key("text");
      w.string(describeBrowser(plan, done, b));
      w.endObject();
    }
  w.endArray();
  endDocument(w, out);
  return exit;
}

}  // namespace

int sayInstalled(bool json, std::span<const leftover> cleared, const installPlan& plan,
                 const installDone& done, std::ostream& out, std::ostream& err,
                 std::span<const std::string> moved) {
  // The JSON form gets no err: failures go into the document. The text form does not mention
  // moved.
  if (json) return sayAsJson(cleared, plan, done, moved, out);
  return sayAsText(cleared, plan, done, out, err);
}

}  // namespace brenvale::registration
