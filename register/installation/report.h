#pragma once

#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/writer.h"
#include "register/browsers/browser.h"
#include "register/installation/installation.h"
#include "register/installation/leftovers.h"
#include "register/options/options.h"
#include "register/system/system.h"

// What the commands share in what they say.
namespace brenvale::registration {

// One line on the error stream: "brenvale-register: text".
void complain(std::ostream& err, std::string_view text);

// The browsers a command works on: those named, or all of them.
std::span<const browser> chooseBrowsers(const options& chosen);

// "chrome: ".
std::string label(browser b);

// "; Brave reads Google Chrome's registration" when b reads another browser's, else empty.
std::string describeSharing(browser b, const target& t);

// text between quotation marks, as the tool quotes a name or a sentence.
std::string quote(std::string_view text);

// The texts joined by ", " and, before the last, " and ".
std::string joinTexts(std::span<const std::string> texts);

// A place as the tool's lines show it: as it is, or, where it holds a control character (a line
// feed, say) that would break the line, between quotation marks, with each such character
// escaped (\n, \r, \t, \x01) and so are the quotation mark and the backslash.
std::string showInLine(std::string_view shown);
std::string showPathInLine(const std::filesystem::path& path);

// "Host copy for chrome-extension://<id>/ <shown>": how the commands name a copy, shown by its
// program or its folder.
std::string nameCopy(const hostPlace& copy, const std::filesystem::path& shown);

// "Google Chrome's registration for you and Microsoft Edge's registration machine-wide use it".
std::string describeUsers(std::span<const target> users);

// "user" or "system", as the --json documents name a scope.
std::string_view scopeName(scope where);

// A command refused before it could change anything: why, and its exit status.
struct refusal {
  std::string Text;
  int Exit = 1;
};

// The last line of a run whose changes were taken back after a failure: in full or not.
std::string_view describeUndone(bool complete);

// The refusal of a run that could not take its locks: 3 when another run holds one.
refusal refuseUnlocked(const error& e);

// The lines "Left by a run that did not finish: <path>: <what was done>".
void sayCleared(std::span<const leftover> cleared, std::ostream& out);

// Begins the --json document of install or uninstall: "ok", "exitStatus" and "cleared"
// ([{"path", "done"}], as sayCleared says them).
void beginDocument(json::writer& w, int exit, std::span<const leftover> cleared);

// Ends the document begun by beginDocument, and puts it on out as one line.
void endDocument(json::writer& w, std::ostream& out);

// The member "failed" of a --json document: the texts that the lines on the error stream hold.
void writeFailed(json::writer& w, std::span<const std::string> failures);

}  // namespace brenvale::registration
