/*
 * Turns a check's findings into what a person or a program reads: a JSON object, a text report
 * under headings, or a one-line summary. The three outputs share one test of success, that no
 * finding has the verdict broken, so a note never counts as failure. Repairs come out in two
 * forms, a command to show and an argument list to pass on. The wrapping code works on finished
 * text and knows the report only by its layout, so the marks and indents printed in the report and
 * those recognised when wrapping must stay in step.
 */
#include "register/check/findings.h"

#include <algorithm>

#include "json/writer.h"

namespace brenvale::registration {

// The names go into the JSON as they stand, so changing one changes the output. The switch has no
// default; answer leaves it by break, so the function ends in a return on every path.
std::string_view linkName(chainLink link) {
  switch (link) {
    case chainLink::registration:
      return "registration";
    case chainLink::manifest:
      return "manifest";
    case chainLink::program:
      return "program";
    case chainLink::installation:
      return "installation";
    case chainLink::extension:
      return "extension";
    case chainLink::hostManifest:
      return "host-manifest";
    case chainLink::hostCopy:
      return "host-copy";
    case chainLink::answer:
      break;
  }
  return "answer";
}

namespace {

std::string_view verdictName(verdict v) {
  switch (v) {
    case verdict::holds:
      return "holds";
    case verdict::note:
      return "note";
    case verdict::broken:
      return "broken";
  }
  return "";
}

// Writes one array under the given key, even when there are no extensions, so a reader finds an
// empty array and not a missing key.
void writeExtensions(json::writer& w, std::string_view name,
                     std::span<const profileExtension> extensions) {
  w.key(name);
  w.beginArray();
  for (const profileExtension& e : extensions) {
    w.beginObject();
    w.key("browser");
    w.string(e.Browser->Name);
    w.key("profile");
    w.string(e.Profile);
    w.key("profileName");
    w.string(e.ProfileName);
    w.key("id");
    w.string(e.Extension.ID);
    w.key("name");
    w.string(e.Extension.Name);
    w.key("version");
    w.string(e.Extension.Version);
    w.key("unpacked");
    w.boolean(e.Extension.Unpacked);
    // Admitted is optional: with no value the key is left out, which keeps "not known" apart from
    // false.
    if (e.Admitted) {
      w.key("admitted");
      w.boolean(*e.Admitted);
    }
    w.endObject();
  }
  w.endArray();
}

}  // namespace

// True for an empty list too, since nothing in it is broken.
bool allHold(std::span<const finding> findings) {
  return std::ranges::none_of(findings,
                              [](const finding& f) { return f.Verdict == verdict::broken; });
}

// Optional parts are left out, not written empty: browser, scope, host, detail, fix and assumed
// appear only when there is something to say. The panels and otherExtensions arrays are always
// there.
void printJson(std::span<const finding> findings, const profileFindings& found,
               std::span<const std::string> assumed, std::ostream& out) {
  json::writer w;
  w.beginObject();
  w.key("ok");
  w.boolean(allHold(findings));
  w.key("findings");
  w.beginArray();
  for (const finding& f : findings) {
    w.beginObject();
    w.key("link");
    w.string(linkName(f.Link));
    if (f.Browser) {
      w.key("browser");
      w.string((*f.Browser)->Name);
    }
    if (f.Where) {
      w.key("scope");
      w.string(*f.Where == scope::user ? "user" : "system");
    }
    // Host decides for both keys: origin is written whenever host is, even if it is empty.
    if (!f.Host.empty()) {
      w.key("host");
      w.string(f.Host);
      w.key("origin");
      w.string(f.Origin);
    }
    w.key("verdict");
    w.string(verdictName(f.Verdict));
    w.key("ok");
    // A note gives ok true here, in line with the ok of the whole object; the verdict key tells it
    // from a link that holds.
    w.boolean(f.Verdict != verdict::broken);
    w.key("text");
    w.string(f.Text);
    if (!f.Detail.empty()) {
      w.key("detail");
      w.string(f.Detail);
    }
    if (!f.Fix.empty()) {
      w.key("fix");
      w.string(f.Fix);
    }
    w.endObject();
  }
  w.endArray();
  writeExtensions(w, "panels", found.Panels);
  writeExtensions(w, "otherExtensions", found.Others);
  if (!assumed.empty()) {
    w.key("assumed");
    w.beginArray();
    for (const std::string& origin : assumed) w.string(origin);
    w.endArray();
  }
  w.endObject();
  out << w.take() << "\n";
}

// Text for a person to read, not to run unparsed: for the system scope it ends in words of advice
// after --system. Any kind other than runBit is described as an install. With ID abc, no host and
// one browser named x in the user scope, it gives: brenvale-register install --extension-id abc
// --browser x.
std::string describeRepair(const repair& r) {
  if (r.Kind == repair::kind::runBit) return "chmod +x \"" + showPath(r.Program) + "\"";
  std::string command = "brenvale-register install --extension-id " + r.ID;
  if (r.Host) command += " --host \"" + *r.Host + "\"";
  for (const browser b : r.Browsers) command += " --browser " + std::string(b->Name);
  if (r.Where == scope::system) command += " --system, run as administrator";
  return command;
}

// The same install as describeRepair shows, one argument per element, so the host needs no quotes.
// Kind is not looked at, so a runBit repair must be told apart by the caller.
std::vector<std::string> repairArguments(const repair& r) {
  std::vector<std::string> args{"install", "--extension-id", r.ID};
  if (r.Host) args.insert(args.end(), {"--host", *r.Host});
  for (const browser b : r.Browsers) args.insert(args.end(), {"--browser", std::string(b->Name)});
  if (r.Where == scope::system) args.emplace_back("--system");
  return args;
}

// Holds decide nothing here: a repair counts only on a broken finding, and this is what lets
// printText offer check --fix.
bool anyRepair(std::span<const finding> findings) {
  return std::ranges::any_of(findings, [](const finding& f) {
    return f.Verdict == verdict::broken && f.Repair.Kind != repair::kind::none;
  });
}

namespace {

// text, ended by a full stop unless it ends with one already, or with a quoted sentence that
// does.
std::string endSentence(std::string text) {
  if (!text.ends_with('.') && !text.ends_with(".\"")) text += '.';
  return text;
}

// The fix that only the setup can make: the setup's folder, or what it put there, is gone.
constexpr std::string_view setupAgain = "run the Brenvale Browser Helper setup again";

}  // namespace

std::string summarise(std::span<const finding> findings, std::string_view mode, bool panelFound) {
  // Only the first broken finding is summarised, so the order of findings decides which one the
  // user hears of. mode and panelFound matter only when nothing is broken.
  const auto broken = std::ranges::find(findings, verdict::broken, &finding::Verdict);
  if (broken == findings.end()) {
    if (!panelFound)
      return "The helper answers, and so does Brenvale (" + std::string(mode) +
             " installation), but no Brenvale panel was found in your browsers' profiles: add "
             "the panel to your browser, then open it.";
    return "Your browsers find the helper, and Brenvale answers it (" + std::string(mode) +
           " installation). Open the Brenvale panel in the browser; if it was open already, "
           "reload it.";
  }
  // The host's links say what they mean apart; a browser's say which browser.
  std::string line = !broken->Browser
                         ? (broken->Detail.empty() ? endSentence(broken->Text) : broken->Detail)
                         : std::string((*broken->Browser)->Title) + ": " + endSentence(broken->Text);
  // Matched by its opening words, so a fix text must begin exactly with setupAgain for the hint to
  // be added.
  if (broken->Fix.starts_with(setupAgain)) line += " To fix: run the setup again.";
  return line;
}

// Headings are printed when the group changes, so findings of one group must stand next to each
// other; a group that comes back later gets its heading again.
void printText(std::span<const finding> findings, std::string_view mode, std::string_view closing,
               std::ostream& out, textLayout layout) {
  std::string heading;
  const auto groupOf = [](const finding& f) {
    return f.Browser ? std::string((*f.Browser)->Title) : "The host " + f.Host + " for " + f.Origin;
  };
  for (const finding& f : findings) {
    const std::string group = groupOf(f);
    if (group != heading) {
      out << group << "\n";
      heading = group;
    }
    // Each mark is eight characters wide. With the two blanks before it, the text starts in column
    // ten, where the detail and fix lines are indented to as well. findContinuationIndent looks
    // for these same marks.
    const std::string_view mark = f.Verdict == verdict::holds  ? "ok      "
                                  : f.Verdict == verdict::note ? "note    "
                                                               : "BROKEN  ";
    out << "  " << mark << f.Text << "\n";
    if (!f.Detail.empty()) out << "          " << f.Detail << "\n";
    if (!f.Fix.empty()) out << "          To fix: " << f.Fix << "\n";
  }
  const auto broken = std::ranges::count(findings, verdict::broken, &finding::Verdict);
  // Notes are neither held nor broken, so they are left out of the total: three holds, one broken
  // and two notes read "1 of 4 links is broken".
  const auto links =
      std::ranges::count_if(findings, [](const finding& f) { return f.Verdict != verdict::note; });
  if (broken == 0)
    out << "\nAll " << links << " links hold: the panel can reach Brenvale (" << mode
        << " installation).\n";
  else
    out << "\n"
        << broken << " of " << links << " links " << (broken == 1 ? "is" : "are") << " broken.\n";
  // Printed before the early return, so the closing shows whether or not something is broken.
  if (!closing.empty()) out << closing << "\n";
  if (broken == 0) return;
  if (layout == textLayout::console) {
    // Said again last, where a window of 25 rows still shows it.
    out << "\nWhat is broken:\n";
    for (const finding& f : findings) {
      if (f.Verdict != verdict::broken) continue;
      out << "  " << groupOf(f) << ": " << f.Text << "\n";
      if (!f.Fix.empty()) out << "          To fix: " << f.Fix << "\n";
    }
  }
  if (anyRepair(findings))
    out << "To mend all of it at once: brenvale-register check --fix (it runs each fix above "
           "that is a command, then checks again).\n";
}

namespace {

// The characters of a UTF-8 text: its bytes less the continuation bytes.
std::size_t countCharacters(std::string_view text) {
  // A continuation byte has 10 as its top two bits. The two bytes C3 A9 therefore count as one
  // character.
  return static_cast<std::size_t>(std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Where the continuation lines of line begin: under the text after a verdict's mark, else under
// the line's own start, two further in for a heading.
std::size_t findContinuationIndent(std::string_view line) {
  // A line of blanks alone has no first non-blank, and min turns that npos into the line's length.
  const std::size_t leading = std::min(line.find_first_not_of(' '), line.size());
  for (const std::string_view mark : {"ok      ", "note    ", "BROKEN  "})
    if (line.substr(leading).starts_with(mark)) return leading + mark.size();
  return leading == 0 ? 2 : leading;
}

// The bytes of word's first characters that fit in room, ending after its last '\' or '/'
// among them; 0 when none does.
std::size_t findPathBreak(std::string_view word, std::size_t room) {
  // With "/opt/tool/bin" and room 7, the eighth character ends the loop and the last separator
  // seen gives 5, so "/opt/" stays on the line.
  std::size_t characters = 0;
  std::size_t breakAt = 0;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if ((static_cast<unsigned char>(word[i]) & 0xC0) != 0x80 && ++characters > room) break;
    if (word[i] == '/' || word[i] == '\\') breakAt = i + 1;
  }
  // A break after the whole word would leave nothing for the next line, so it counts as none.
  return breakAt < word.size() ? breakAt : 0;
}

// Width 20 and "  ok      alpha beta gamma": beta fills the line to exactly 20, gamma would not
// fit, so it goes to a new line under alpha, indented by 10.
void wrapLine(std::string_view line, std::size_t width, std::string& out) {
  // Capped at half the width, so a narrow window still leaves room for text.
  const std::string indent(std::min(findContinuationIndent(line), width / 2), ' ');
  std::string current;
  std::size_t currentWidth = 0;
  bool wordOnLine = false;
  const auto breakLine = [&] {
    out += current + "\n";
    current = indent;
    currentWidth = indent.size();
    wordOnLine = false;
  };
  for (std::size_t at = 0; at < line.size();) {
    // The blanks before a word stay as they are, unless the line breaks there.
    const std::size_t start = std::min(line.find_first_not_of(' ', at), line.size());
    const std::string_view blanks = line.substr(at, start - at);
    const std::size_t end = std::min(line.find(' ', start), line.size());
    std::string_view word = line.substr(start, end - start);
    at = end;
    // Only blanks were left: they are dropped from the end of the line.
    if (word.empty()) break;
    if (wordOnLine && currentWidth + blanks.size() + countCharacters(word) > width) breakLine();
    // An empty current means the line's own start, whose indentation is kept. After a break,
    // current holds the indent and the blanks are dropped.
    if (wordOnLine || current.empty()) {
      current += blanks;
      currentWidth += blanks.size();
    }
    // A path longer than a whole line is broken after one of its separators.
    while (currentWidth + countCharacters(word) > width) {
      const std::size_t cut = findPathBreak(word, width - std::min(width, currentWidth));
      // No separator fits, so the word stays whole and runs past the width. Otherwise each cut
      // shortens the word, which ends the loop.
      if (cut == 0) break;
      current += word.substr(0, cut);
      word.remove_prefix(cut);
      breakLine();
    }
    current += word;
    currentWidth += countCharacters(word);
    wordOnLine = true;
  }
  out += current + "\n";
}

}  // namespace

// Wraps line by line, keeping the line ends of text. A line that fits is copied unchanged, and
// width 0 means no wrapping at all.
std::string wrapText(std::string_view text, std::size_t width) {
  if (width == 0) return std::string(text);
  std::string out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (countCharacters(line) <= width)
      out += std::string(line) + "\n";
    else
      wrapLine(line, width, out);
    if (end == std::string_view::npos) {
      out.pop_back();  // the text's last line had no line end
      break;
    }
    // Must follow the npos check: npos + 1 is 0, which would remove nothing and loop for ever.
    text.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace brenvale::registration
