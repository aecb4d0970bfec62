/*
 * Finds out whether the chosen browsers reach this installation's host, and tells it as text or
 * JSON. reportStatus takes the locks, look gathers the findings into one found value, and
 * sayAsText or sayAsJson prints from it, so both forms rest on the same judgement. The lists in
 * found run in parallel: an index into its places or browsers also finds the matching review, line
 * or flag. Its overall Sound decides the exit status.
 */
#include "register/installation/status.h"

#include <string>
#include <system_error>
#include <vector>

#include "channel/native_host.h"
#include "json/writer.h"
#include "register/installation/copies.h"
#include "register/installation/inspection.h"
#include "register/system/launch.h"
#include "register/installation/report.h"
#include "register/system/lock.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

// The error code keeps exists from throwing; a path that cannot be examined therefore also reads
// as "does not exist". look compares the last of these texts, so a change of wording must be made
// there too.
std::string describeProgram(const fs::path& program) {
  std::error_code code;
  if (!fs::exists(program, code)) return "does not exist";
  if (!runnable(program)) return "cannot be run";
  return "can be run";
}

std::string describeDefects(const std::vector<defect>& defects) {
  std::vector<std::string> texts;
  for (const defect& d : defects) texts.push_back(d.Text);
  return joinTexts(texts);
}

// "admits <origin>", or why the manifest beside a program admits no one.
std::string describeAdmitted(const besideReview& beside) {
  return beside.Admits ? "admits " + *beside.Admits : beside.Admits.error().Text;
}

// One place a browser looks, on one line.
std::string describePlaceLine(const registrationReview& r, bool taken) {
  // The two leading spaces indent the line under its browser in the text form; writeRegistration
  // cuts exactly these two off for JSON.
  std::string line = "  " + std::string(describeScope(r.Registration.Where)) + ": ";
  // Comes first because a place that could not be read says nothing about whether it is
  // registered: only the reason is given.
  if (r.Unreadable) return line + r.Unreadable->Text;
  if (!r.Present) {
    // Something may lie at the place and still not count as a registration; it is then named with
    // the reason, instead of saying that nothing is there.
    if (r.PassedOver) return line + showInLine(r.Where) + ", passed over: " + r.PassedOver->Text;
    return line + "not registered (nothing at " + showInLine(r.Where) + ")";
  }
  line += "registered at " + showInLine(r.Where);
  // On Windows the registration is a key that names the manifest.
  if (showPath(r.Manifest.File) != r.Where) line += " = " + showPathInLine(r.Manifest.File);
  if (!r.Manifest.Defects.empty()) line += ", but " + describeDefects(r.Manifest.Defects);
  if (r.Manifest.Origin) line += ", for " + *r.Manifest.Origin;
  // Own is set when the registration leads to one of this installation's places. Otherwise the
  // program is named, if the manifest gave one.
  if (r.Own)
    line += "; leads to " + describePlace(*r.Own);
  else if (!r.Manifest.Program.empty())
    line += "; leads to another installation's host " + showPathInLine(r.Manifest.Program);
  if (!taken) line += " (not the one the browser takes)";
  return line;
}

// The browser's line, and whether what it takes is sound and this installation's.
std::string describeBrowser(const review& all, const browserReview& b, bool& sound) {
  // Set first so that each early return below leaves it false; only the last return, after the
  // checks have passed, makes it true.
  sound = false;
  const registrationReview* taken = findTaken(all, b);
  if (taken == nullptr) {
    // With no registration taken, one unreadable place is enough to leave the answer open, as a
    // registration might be there. "not registered" is said only when each place could be read.
    for (const std::size_t index : b.Places)
      if (all.Registrations[index].Unreadable) return "cannot tell, see below";
    return "not registered";
  }
  const std::string through = "the registration " +
                              std::string(describeScope(taken->Registration.Where)) +
                              describeSharing(b.Browser, taken->Registration);
  // Must come before the checks below: they dereference the manifest's origin and use its program,
  // relying on a manifest without defects to have both.
  if (!taken->Manifest.Defects.empty()) {
    const std::string file = showPath(taken->Manifest.File);
    // The manifest's path is added only where it differs from the registration's place, so that
    // the same path is not said twice. The first defect stands for the rest here;
    // describePlaceLine lists them in full.
    return "broken: " + through + (file == taken->Where ? "" : ", its manifest " + file) + ": " +
           taken->Manifest.Defects.front().Text;
  }
  // The browser's manifest and the one beside the host must agree. If the browser's admits one
  // extension and the host's another, or none, the host would refuse the extension that the
  // browser lets start it.
  const besideReview beside = reviewBeside(taken->Manifest.Program);
  if (beside.Admits != *taken->Manifest.Origin)
    return "broken: the host it starts refuses " + *taken->Manifest.Origin + ": " +
           (beside.Admits ? "its manifest admits " + *beside.Admits : beside.Admits.error().Text);
  // The connection may work, but it does not run through this installation, so sound stays false.
  if (!taken->Own)
    return "admits " + *taken->Manifest.Origin + ", but through another installation's host " +
           showPathInLine(taken->Manifest.Program) + " (" + through + ")";
  sound = true;
  return "admits " + *taken->Manifest.Origin + " (" + through + ")";
}

// What status finds: the host, its manifest and copies, and what each browser takes.
struct found {
  std::string Program;  // "can be run", or why not
  std::vector<hostPlace> Places;
  std::vector<besideReview> Beside;  // for each of Places
  std::vector<bool> Differs;         // for each of Places: a copy that is not the host's bytes
  review All;
  std::vector<std::string> Lines;   // for each of All.Browsers
  std::vector<bool> SoundBrowsers;  // for each of All.Browsers
  bool Sound = false;               // the program can be run and every browser's is sound
};

// Fills the parallel lists in step, one entry for each place and each browser. The places are
// found first because the registrations are judged against them.
found look(const options& chosen, const installation& here) {
  found f;
  f.Places = listPlaces(here);
  f.Program = describeProgram(here.Main.Program);
  // Starts from the program alone; the loop over the browsers can then only turn it false.
  f.Sound = f.Program == "can be run";
  for (const hostPlace& place : f.Places) {
    f.Beside.push_back(reviewBeside(place.Program));
    // An empty ID marks the host's own place, which has no copy to compare, so only copies are
    // checked against the host's bytes.
    f.Differs.push_back(!place.ID.empty() && !sameAsHost(here, place));
  }
  f.All = reviewRegistrations(chooseBrowsers(chosen), f.Places);
  for (const browserReview& b : f.All.Browsers) {
    bool sound = false;
    f.Lines.push_back(describeBrowser(f.All, b, sound));
    f.SoundBrowsers.push_back(sound);
    // One unsound browser settles the result: with true, false, true it becomes false at the
    // second and stays so.
    f.Sound = f.Sound && sound;
  }
  return f;
}

// A differing copy is pointed out but does not make the status unsound: look keeps Differs apart
// from Sound.
std::string describePlaceOfHost(const hostPlace& place, const besideReview& beside, bool differs) {
  std::string line = place.ID.empty() ? "Host manifest " + showPathInLine(place.Manifest)
                                      : nameCopy(place, place.Program);
  line += ": " + describeAdmitted(beside);
  if (differs)
    line += "; it differs from the host program beside it (run install again to refresh it)";
  return line;
}

void sayAsText(const installation& here, const found& f, std::ostream& out) {
  out << "Host program " << showPathInLine(here.Main.Program) << ": " << f.Program << "\n";
  for (std::size_t i = 0; i < f.Places.size(); ++i)
    out << describePlaceOfHost(f.Places[i], f.Beside[i], f.Differs[i]) << "\n";
  for (std::size_t i = 0; i < f.All.Browsers.size(); ++i) {
    const browserReview& b = f.All.Browsers[i];
    out << label(b.Browser) << f.Lines[i] << "\n";
    for (const std::size_t index : b.Places) {
      const registrationReview& r = f.All.Registrations[index];
      // Taken is optional, and an empty one equals no index, so without a taken registration each
      // place that is registered gets the remark that the browser does not take it.
      out << describePlaceLine(r, b.Taken == index) << describeSharing(b.Browser, r.Registration)
          << "\n";
    }
  }
}

void writeRegistration(json::writer& w, const registrationReview& r, const browserReview& b,
                       bool taken) {
  w.beginObject();
  w.key("scope");
  w.string(scopeName(r.Registration.Where));
  w.key("registration");
  // An unreadable place gets an empty string here; the reason is in "text".
  w.string(r.Unreadable ? "" : r.Where);
  if (r.Registration.Owner != b.Browser) {
    w.key("readsRegistrationOf");
    w.string(r.Registration.Owner->Name);
  }
  w.key("present");
  w.boolean(r.Present);
  // A reader must expect these members to be missing: they are written only for a registration
  // that is there, and "origin" and "program" only when the manifest yielded them.
  if (r.Present) {
    w.key("manifest");
    w.string(showPath(r.Manifest.File));
    if (r.Manifest.Origin) {
      w.key("origin");
      w.string(*r.Manifest.Origin);
    }
    if (!r.Manifest.Program.empty()) {
      w.key("program");
      w.string(showPath(r.Manifest.Program));
    }
    w.key("thisInstallation");
    w.boolean(r.Own.has_value());
    w.key("defects");
    w.beginArray();
    for (const defect& d : r.Manifest.Defects) w.string(d.Text);
    w.endArray();
  }
  w.key("text");
  // Drops the indentation that describePlaceLine puts before the scope.
  w.string(describePlaceLine(r, taken).substr(2));
  w.endObject();
}

void sayAsJson(const installation& here, const found& f, std::ostream& out) {
  json::writer w;
  w.beginObject();
  w.key("ok");
  w.boolean(f.Sound);
  w.key("exitStatus");
  // The same rule as the return value of reportStatus; the two must change together.
  w.integer(f.Sound ? 0 : 1);
  w.key("program");
  w.string(showPath(here.Main.Program));
  w.key("programState");
  w.string(f.Program);
  w.key("places");
  w.beginArray();
  for (std::size_t i = 0; i < f.Places.size(); ++i) {
    const hostPlace& place = f.Places[i];
    w.beginObject();
    w.key("program");
    w.string(showPath(place.Program));
    w.key("manifest");
    w.string(showPath(place.Manifest));
    // Only a copy is made for one extension, so the host's own place has neither of these members.
    if (!place.ID.empty()) {
      w.key("copyFor");
      w.string(originFor(place.ID));
      w.key("differsFromHost");
      w.boolean(f.Differs[i]);
    }
    if (f.Beside[i].Admits) {
      w.key("admits");
      w.string(*f.Beside[i].Admits);
    }
    w.key("text");
    w.string(describeAdmitted(f.Beside[i]));
    w.endObject();
  }
  w.endArray();
  w.key("browsers");
  w.beginArray();
  for (std::size_t i = 0; i < f.All.Browsers.size(); ++i) {
    const browserReview& b = f.All.Browsers[i];
    w.beginObject();
    w.key("browser");
    w.string(b.Browser->Name);
    w.key("sound");
    w.boolean(f.SoundBrowsers[i]);
    w.key("text");
    w.string(f.Lines[i]);
    // Left out when the browser takes no registration, which sets that apart from either scope.
    if (b.Taken) {
      w.key("takes");
      w.string(scopeName(f.All.Registrations[*b.Taken].Registration.Where));
    }
    w.key("registrations");
    w.beginArray();
    for (const std::size_t index : b.Places)
      writeRegistration(w, f.All.Registrations[index], b, b.Taken == index);
    w.endArray();
    w.endObject();
  }
  w.endArray();
  w.endObject();
  out << w.take() << "\n";
}

// The locks of what status looks at, shared with other runs that only look. Without a home
// folder there is no user's lock to take, and none of this user's runs changes anything.
result<std::vector<runLock>> lockForLooking(const installation& here) {
  // One point in time serves both locks, so a long wait for the first shortens the wait for the
  // second instead of doubling the total.
  const auto until = std::chrono::steady_clock::now() + lockWait;
  std::vector<runLock> held;
  auto user = takeLock(scope::user, lockUse::look, until);
  if (user)
    held.push_back(std::move(*user));
  else if (user.error().Kind != failure::notFound)
    return user.error();
  // Unlike the user's lock, this one has no excuse: any error ends the attempt, and the user's
  // lock already in held goes with the vector.
  auto folder = takeFolderLock(here.Folder, lockUse::look, until);
  if (!folder) return folder.error();
  held.push_back(std::move(*folder));
  return held;
}

}  // namespace

int reportStatus(const options& chosen, const installation& here, std::ostream& out,
                 std::ostream& err) {
  // Kept in a named variable so that the locks last until the function returns, past the looking
  // and the printing.
  const auto locks = lockForLooking(here);
  if (!locks) {
    const refusal refused = refuseUnlocked(locks.error());
    // The refusal goes to out as a document in JSON mode and to err as a line otherwise. Nothing
    // was looked at, so the document has no places or browsers.
    if (chosen.Json) {
      json::writer w;
      w.beginObject();
      w.key("ok");
      w.boolean(false);
      w.key("exitStatus");
      w.integer(refused.Exit);
      writeFailed(w, std::vector<std::string>{refused.Text});
      w.endObject();
      out << w.take() << "\n";
    } else {
      complain(err, refused.Text);
    }
    return refused.Exit;
  }
  const found f = look(chosen, here);
  if (chosen.Json)
    sayAsJson(here, f, out);
  else
    sayAsText(here, f, out);
  return f.Sound ? 0 : 1;
}

}  // namespace brenvale::registration
