/*
 * Holds the wording that the commands have in common: names of browsers, copies and paths as text,
 * the refusal of a run without its locks, and the frame of a JSON document. The functions keep no
 * state and hand back text or write to the stream or writer they are given. Those for JSON depend
 * on their order: beginDocument opens an object, the caller adds its members, and endDocument
 * closes it and prints it.
 */
#include "register/installation/report.h"

#include <algorithm>

#include "channel/native_host.h"
#include "register/browsers/locations.h"
#include "register/installation/inspection.h"

namespace brenvale::registration {

void complain(std::ostream& err, std::string_view text) {
  err << "brenvale-register: " << text << "\n";
}

// The span does not own its elements: when browsers were named it points into chosen, which must
// outlive it.
std::span<const browser> chooseBrowsers(const options& chosen) {
  return chosen.Browsers.empty() ? std::span<const browser>(allBrowsers)
                                 : std::span<const browser>(chosen.Browsers);
}

std::string label(browser b) { return std::string(b->Name) + ": "; }

std::string describeSharing(browser b, const target& t) {
  if (t.Owner == b) return "";
  return "; " + std::string(b->Title) + " reads " + std::string(t.Owner->Title) + "'s registration";
}

std::string quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

// With three texts the second follows ", " (i + 1 is 2, not 3) and the third follows " and ",
// giving "a, b and c". One text comes back unchanged, and none gives an empty string.
std::string joinTexts(std::span<const std::string> texts) {
  std::string all;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) all += i + 1 == texts.size() ? " and " : ", ";
    all += texts[i];
  }
  return all;
}

std::string showInLine(std::string_view shown) {
  // The cast matters where char is signed: a byte of a UTF-8 letter would be negative there and
  // pass for a control character. Text with quotation marks or backslashes but no control
  // character is returned as it is.
  if (std::ranges::none_of(shown, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return std::string(shown);
  std::string quoted = "\"";
  for (const char c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') quoted += "\\n";
    else if (c == '\r') quoted += "\\r";
    else if (c == '\t') quoted += "\\t";
    else if (c == '"' || c == '\\') quoted += std::string("\\") + c;
    else if (byte < 0x20 || byte == 0x7F) {
      constexpr char digits[] = "0123456789abcdef";
      // The high four bits choose the first digit and the low four the second: byte 0x1f takes
      // digits 1 and 15 and becomes \x1f.
      quoted += std::string("\\x") + digits[byte >> 4] + digits[byte & 15];
    } else quoted += c;
  }
  return quoted + "\"";
}

std::string showPathInLine(const std::filesystem::path& path) { return showInLine(showPath(path)); }

std::string nameCopy(const hostPlace& copy, const std::filesystem::path& shown) {
  return "Host copy for " + originFor(copy.ID) + " " + showPathInLine(shown);
}

// Expects at least one user, as an empty list would leave a sentence without a subject. The verb
// follows the count: "uses" for one, "use" for more.
std::string describeUsers(std::span<const target> users) {
  std::vector<std::string> names;
  for (const target& t : users)
    names.push_back(std::string(t.Owner->Title) + "'s registration " +
                    std::string(describeScope(t.Where)));
  return joinTexts(names) + (names.size() == 1 ? " uses" : " use") + " it";
}

std::string_view scopeName(scope where) { return where == scope::user ? "user" : "system"; }

std::string_view describeUndone(bool complete) {
  return complete ? "nothing was changed: the changes of this run are undone"
                  : "some changes of this run could not be undone";
}

refusal refuseUnlocked(const error& e) {
  // Only a lock held by another run gets status 3, which tells a caller that trying again can
  // help. Other errors keep their own text and status 1.
  if (e.Kind != failure::busy) return {e.Text, 1};
  return {"another run of brenvale-register (or an installer or package using it) is under way; "
          "nothing was changed: try again once it has ended",
          3};
}

void sayCleared(std::span<const leftover> cleared, std::ostream& out) {
  for (const leftover& l : cleared)
    out << "Left by a run that did not finish: " << showPathInLine(l.Path) << ": " << l.Done << "\n";
}

// Leaves the outer object open for the caller's members. The exit status must be settled before
// this call, since "ok" is derived from it and both are written first.
void beginDocument(json::writer& w, int exit, std::span<const leftover> cleared) {
  w.beginObject();
  w.key("ok");
  w.boolean(exit == 0);
  w.key("exitStatus");
  w.integer(exit);
  w.key("cleared");
  w.beginArray();
  for (const leftover& l : cleared) {
    w.beginObject();
    w.key("path");
    w.string(showPath(l.Path));
    w.key("done");
    w.string(l.Done);
    w.endObject();
  }
  w.endArray();
}

void endDocument(json::writer& w, std::ostream& out) {
  w.endObject();
  out << w.take() << "\n";
}

void writeFailed(json::writer& w, std::span<const std::string> failures) {
  w.key("failed");
  w.beginArray();
  for (const std::string& text : failures) w.string(text);
  w.endArray();
}

}  // namespace brenvale::registration
