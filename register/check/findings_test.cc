/*
 * Holds what printJson, summarise, wrapText and printText put out to expected texts, since scripts
 * and people read it. The tests build their findings by hand, so no browser, manifest or host has
 * to be there. The JSON and the one-line summary are compared whole, so the order of members and
 * the punctuation count too. The console test joins two steps: printText writes the report,
 * wrapText breaks it, and the helpers split the result into rows and measure them in characters.
 */
#include "register/check/findings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace brenvale::registration {
namespace {

// Catches what printJson writes, its final newline included. Left at their defaults, found gives
// empty "panels" and "otherExtensions" arrays, while assumed gives no "assumed" member at all.
std::string printedJson(const std::vector<finding>& findings, const profileFindings& found = {},
                        const std::vector<std::string>& assumed = {}) {
  std::ostringstream out;
  printJson(findings, found, assumed, out);
  return out.str();
}

// Scripts and support read these names: they stay as they are.
TEST(PrintJson, NamesEachLinkAsTheDocumentAlwaysHas) {
  const std::pair<chainLink, std::string_view> links[] = {
      {chainLink::registration, "registration"}, {chainLink::manifest, "manifest"},
      {chainLink::program, "program"},           {chainLink::installation, "installation"},
      {chainLink::extension, "extension"},       {chainLink::hostManifest, "host-manifest"},
      {chainLink::hostCopy, "host-copy"},        {chainLink::answer, "answer"},
  };
  for (const auto& [link, name] : links) {
    // A link and a text are enough here: browser, scope, host, origin, detail and fix stay unset
    // or empty, and the expected document leaves such members out. The verdict is holds by
    // default, hence "ok":true both at the top and in the finding.
    finding f;
    f.Link = link;
    f.Text = "t";
    EXPECT_EQ(printedJson({f}), R"({"ok":true,"findings":[{"link":")" + std::string(name) +
                                    R"(","verdict":"holds","ok":true,"text":"t"}],)"
                                    R"("panels":[],"otherExtensions":[]})"
                                    "\n");
  }
}

// An unset optional or an empty string in a finding leaves its member out, yet an empty
// profileName is still written. A note counts as ok, so it is the broken answer that turns the
// document's own "ok" to false.
TEST(PrintJson, GivesEachMemberAFindingAndAnExtensionHasAndOkOnlyWhenNoneIsBroken) {
  const std::vector<finding> findings{
      {chainLink::registration, browser::edge, scope::system, "", "", verdict::note, "n", "", ""},
      {chainLink::answer, std::nullopt, std::nullopt, "/h", "chrome-extension://o/",
       verdict::broken, "b", "d", "f"},
  };
  // The first list is the panels, the second the other extensions. The flag after the inner braces
  // comes out as "admitted", which the document gives for the panel alone. The ë has to appear as
  // plain UTF-8, not as an escape.
  const profileFindings found{
      {{browser::chrome, "Default", "Zoë", {"p", "Panel", "1.2", false}, false}},
      {{browser::brave, "Profile 1", "", {"o", "Other", "3", true}}}};
  EXPECT_EQ(printedJson(findings, found, {"chrome-extension://a/"}),
            R"({"ok":false,"findings":[)"
            R"({"link":"registration","browser":"edge","scope":"system","verdict":"note",)"
            R"("ok":true,"text":"n"},)"
            R"({"link":"answer","host":"/h","origin":"chrome-extension://o/","verdict":"broken",)"
            R"("ok":false,"text":"b","detail":"d","fix":"f"}],)"
            R"("panels":[{"browser":"chrome","profile":"Default","profileName":"Zoë","id":"p",)"
            R"("name":"Panel","version":"1.2","unpacked":false,"admitted":false}],)"
            R"("otherExtensions":[{"browser":"brave","profile":"Profile 1","profileName":"",)"
            R"("id":"o","name":"Other","version":"3","unpacked":true}],)"
            R"("assumed":["chrome-extension://a/"]})"
            "\n");
}

// The order of the findings decides: with a manifest and an answer both broken, the line tells of
// the manifest, which comes first, and is silent on the other. With nothing broken, PanelFound
// picks between the two long sentences.
TEST(Summarise, SaysThatAllHoldsOrTheFirstBrokenLinkInOneLine) {
  const finding holds{chainLink::registration, browser::chrome, scope::user, "", "",
                      verdict::holds, "registered", "", ""};
  const finding browserBroken{chainLink::manifest, browser::edge, scope::user, "", "",
                              verdict::broken, "its type is \"pipe\"", "", "fix"};
  // Its Detail is not empty, so the line is expected to give that in place of the Text, and with
  // no browser's name before it, as none is set.
  const finding answerBroken{chainLink::answer, std::nullopt, std::nullopt, "/h", "o",
                             verdict::broken, "it answered", "Brenvale is not running.", "fix"};
  finding forbidden = browserBroken;
  forbidden.Text = "it admits x; Microsoft Edge says \"Access to the specified native messaging "
                   "host is forbidden.\"";
  // This Fix names the setup, and the line then ends in a short hint; the bare "fix" of the other
  // findings adds nothing to theirs.
  finding bySetup = browserBroken;
  bySetup.Fix = "run the Brenvale Browser Helper setup again: it puts back its folder C:\\x";
  const struct {
    std::vector<finding> Findings;
    bool PanelFound;
    std::string Line;
  } cases[] = {
      {{holds}, true,
       "Your browsers find the helper, and Brenvale answers it (public installation). Open the "
       "Brenvale panel in the browser; if it was open already, reload it."},
      {{holds}, false,
       "The helper answers, and so does Brenvale (public installation), but no Brenvale panel was "
       "found in your browsers' profiles: add the panel to your browser, then open it."},
      {{holds, browserBroken, answerBroken}, true, "Microsoft Edge: its type is \"pipe\"."},
      {{holds, answerBroken}, true, "Brenvale is not running."},
      // A quoted sentence ends the line: no second full stop.
      {{forbidden}, true,
       "Microsoft Edge: it admits x; Microsoft Edge says \"Access to the specified native "
       "messaging host is forbidden.\""},
      {{bySetup}, true, "Microsoft Edge: its type is \"pipe\". To fix: run the setup again."},
  };
  for (const auto& c : cases) EXPECT_EQ(summarise(c.Findings, "public", c.PanelFound), c.Line);
}

// getline drops the newline and yields no empty row after the last one, so the size is the number
// of rows that a window would show.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Counts the bytes that begin a UTF-8 character by passing over continuation bytes, whose top two
// bits are 10. "Zoë" is the four bytes 5A 6F C3 AB: AB & C0 is 80, so that one is skipped and
// three are counted.
std::size_t countCharacters(const std::string& line) {
  return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// A line may fill the width exactly: "Heading that" is 12 of 12. In the BROKEN line, "  BROKEN
// one two" takes 17 and " three" would make it 23 of 20, so the rest moves down, indented by 10 to
// stand under "one". The path first goes to a new line and is then cut: "  /a/very/" is 10 wide
// and "long/" would make it 15, while "  long/path/" fills 12.
TEST(WrapText, BreaksLongLinesAtBlanksUnderTheirTextAndLeavesShortOnesAlone) {
  const struct {
    std::string Text;
    std::size_t Width;
    std::string Wrapped;
  } cases[] = {
      {"short line\n", 80, "short line\n"},
      {"no line end", 80, "no line end"},
      {"  BROKEN  one two three four\n", 20, "  BROKEN  one two\n          three four\n"},
      {"          To fix: brenvale-register install\n", 30,
       "          To fix:\n          brenvale-register\n          install\n"},
      {"Heading that is long\n", 12, "Heading that\n  is long\n"},
      // A word longer than a line stands alone, a path broken after a separator.
      {"a /a/very/long/path/name b\n", 12, "a\n  /a/very/\n  long/path/\n  name b\n"},
      {"a supercalifragilistic b\n", 10, "a\n  supercalifragilistic\n  b\n"},
      // Characters, not bytes: "Zoë" is three.
      {"Zoë Zoë Zoë\n", 7, "Zoë Zoë\n  Zoë\n"},
      {"anything at all\n", 0, "anything at all\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(wrapText(c.Text, c.Width), c.Wrapped) << c.Text;
}

// What a console window of 80 columns and 25 rows shows of a long report: every line fits, and
// what is broken, with its fix, is among the last rows.
TEST(PrintText, InAConsoleSaysWhatIsBrokenLastAndFitsItsWidth) {
  std::vector<finding> findings;
  const std::string longPath = "/home/zoë/.config/BraveSoftware/Brave-Browser/NativeMessagingHosts/"
                               "com.okomari.brenvale.json";
  // Five findings for each browser make the report longer than the window. The total of 26
  // expected below, the broken one included, holds while allBrowsers has five entries; another
  // browser changes it.
  for (const browser b : allBrowsers)
    for (int i = 0; i < 5; ++i)
      findings.push_back({chainLink::registration, b, scope::user, "", "", verdict::holds,
                          "registered for you at " + longPath, "", ""});
  repair r;
  r.Kind = repair::kind::install;
  r.ID = "abcdefghijklmnopabcdefghijklmnop";
  r.Browsers = {browser::edge};
  // Eighth of 26, so its own place in the report is far above the last rows, and the repeat at the
  // end has to bring it there.
  findings.insert(findings.begin() + 7,
                  {chainLink::manifest, browser::edge, scope::user, "", "", verdict::broken,
                   "the manifest: its type is \"pipe\", not \"stdio\"; Microsoft Edge says "
                   "\"Specified native messaging host not found.\"",
                   "", describeRepair(r), r});
  std::ostringstream plain;
  // The closing is empty, so the plain text ends with the count and the line about --fix, which is
  // there because the broken finding carries an install repair.
  printText(findings, "public", "", plain);
  EXPECT_TRUE(plain.str().ends_with(
      "1 of 26 links is broken.\nTo mend all of it at once: brenvale-register check --fix (it "
      "runs each fix above that is a command, then checks again).\n"));
  std::ostringstream console;
  printText(findings, "public", "", console, textLayout::console);
  // A width of 79 leaves the last of the 80 columns free. The path alone is 92 characters, so it
  // fits only because wrapText may break it after a separator.
  const std::vector<std::string> lines = splitLines(wrapText(console.str(), 79));
  for (const std::string& line : lines) EXPECT_LE(countCharacters(line), 79u) << line;
  // Ends the test here when the report is too short: with fewer than 25 rows, lines.end() - 25
  // would point before the beginning.
  ASSERT_GT(lines.size(), 25u);
  const std::vector<std::string> shown(lines.end() - 25, lines.end());
  // Looks at one row at a time, so a part that wrapping has split over two rows is not found. The
  // parts asked for are therefore short beginnings, such as the install command without its ID.
  const auto has = [&](std::string_view part) {
    return std::ranges::any_of(shown, [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(has("What is broken:"));
  EXPECT_TRUE(has("  Microsoft Edge: the manifest: its type is \"pipe\""));
  EXPECT_TRUE(has("To fix: brenvale-register install --extension-id"));
  EXPECT_TRUE(has("To mend all of it at once: brenvale-register check --fix"));
}

}  // namespace
}  // namespace brenvale::registration
