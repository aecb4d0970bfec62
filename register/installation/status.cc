#include "register/installation/status.h"

#include <string>
#include <system_error>
#include <vector>

#include "channel/native_host.h"
#include "register/installation/copies.h"
#include "register/installation/inspection.h"
#include "register/system/launch.h"
#include "register/installation/report.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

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
  std::string line = "  " + std::string(describeScope(r.Registration.Where)) + ": ";
  if (r.Unreadable) return line + r.Unreadable->Text;
  if (!r.Present) {
    if (r.PassedOver) return line + r.Where + ", passed over: " + r.PassedOver->Text;
    return line + "not registered (nothing at " + r.Where + ")";
  }
  line += "registered at " + r.Where;
  // On Windows the registration is a key that names the manifest.
  if (showPath(r.Manifest.File) != r.Where) line += " = " + showPath(r.Manifest.File);
  if (!r.Manifest.Defects.empty()) line += ", but " + describeDefects(r.Manifest.Defects);
  if (r.Manifest.Origin) line += ", for " + *r.Manifest.Origin;
  if (r.Own)
    line += "; leads to " + describePlace(*r.Own);
  else if (!r.Manifest.Program.empty())
    line += "; leads to another installation's host " + showPath(r.Manifest.Program);
  if (!taken) line += " (not the one the browser takes)";
  return line;
}

// The browser's line, and whether what it takes is sound and this installation's.
std::string describeBrowser(const review& all, const browserReview& b, bool& sound) {
  sound = false;
  const registrationReview* taken = findTaken(all, b);
  if (taken == nullptr) {
    for (const std::size_t index : b.Places)
      if (all.Registrations[index].Unreadable) return "cannot tell, see below";
    return "not registered";
  }
  const std::string through = "the registration " +
                              std::string(describeScope(taken->Registration.Where)) +
                              describeSharing(b.Browser, taken->Registration);
  if (!taken->Manifest.Defects.empty()) {
    const std::string file = showPath(taken->Manifest.File);
    return "broken: " + through + (file == taken->Where ? "" : ", its manifest " + file) + ": " +
           taken->Manifest.Defects.front().Text;
  }
  const besideReview beside = reviewBeside(taken->Manifest.Program);
  if (beside.Admits != *taken->Manifest.Origin)
    return "broken: the host it starts refuses " + *taken->Manifest.Origin + ": " +
           (beside.Admits ? "its manifest admits " + *beside.Admits : beside.Admits.error().Text);
  if (!taken->Own)
    return "admits " + *taken->Manifest.Origin + ", but through another installation's host " +
           showPath(taken->Manifest.Program) + " (" + through + ")";
  sound = true;
  return "admits " + *taken->Manifest.Origin + " (" + through + ")";
}

}  // namespace

int reportStatus(const options& chosen, const installation& here, std::ostream& out) {
  const std::vector<hostPlace> places = listPlaces(here);
  const std::string program = describeProgram(here.Main.Program);
  bool allSound = program == "can be run";
  out << "Host program " << showPath(here.Main.Program) << ": " << program << "\n";
  for (const hostPlace& place : places) {
    const besideReview beside = reviewBeside(place.Program);
    if (place.ID.empty()) {
      out << "Host manifest " << showPath(place.Manifest) << ": " << describeAdmitted(beside)
          << "\n";
      continue;
    }
    out << "Host copy for " << originFor(place.ID) << " " << showPath(place.Program) << ": "
        << describeAdmitted(beside);
    if (!sameAsHost(here, place))
      out << "; it differs from the host program beside it (run install again to refresh it)";
    out << "\n";
  }

  const review all = reviewRegistrations(chooseBrowsers(chosen), places);
  for (const browserReview& b : all.Browsers) {
    bool sound = false;
    out << label(b.Browser) << describeBrowser(all, b, sound) << "\n";
    allSound = allSound && sound;
    for (const std::size_t index : b.Places) {
      const registrationReview& r = all.Registrations[index];
      out << describePlaceLine(r, b.Taken == index) << describeSharing(b.Browser, r.Registration)
          << "\n";
    }
  }
  return allSound ? 0 : 1;
}

}  // namespace brenvale::registration
