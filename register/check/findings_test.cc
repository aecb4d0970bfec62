#include "register/check/findings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace brenvale::registration {
namespace {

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
    finding f;
    f.Link = link;
    f.Text = "t";
    EXPECT_EQ(printedJson({f}), R"({"ok":true,"findings":[{"link":")" + std::string(name) +
                                    R"(","verdict":"holds","ok":true,"text":"t"}],)"
                                    R"("panels":[],"otherExtensions":[]})"
                                    "\n");
  }
}

TEST(PrintJson, GivesEachMemberAFindingAndAnExtensionHasAndOkOnlyWhenNoneIsBroken) {
  const std::vector<finding> findings{
      {chainLink::registration, browser::edge, scope::system, "", "", verdict::note, "n", "", ""},
      {chainLink::answer, std::nullopt, std::nullopt, "/h", "chrome-extension://o/",
       verdict::broken, "b", "d", "f"},
  };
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

TEST(Summarise, SaysThatAllHoldsOrTheFirstBrokenLinkInOneLine) {
  const finding holds{chainLink::registration, browser::chrome, scope::user, "", "",
                      verdict::holds, "registered", "", ""};
  const finding browserBroken{chainLink::manifest, browser::edge, scope::user, "", "",
                              verdict::broken, "its type is \"pipe\"", "", "fix"};
  const finding answerBroken{chainLink::answer, std::nullopt, std::nullopt, "/h", "o",
                             verdict::broken, "it answered", "Brenvale is not running.", "fix"};
  finding forbidden = browserBroken;
  forbidden.Text = "it admits x; Microsoft Edge says \"Access to the specified native messaging "
                   "host is forbidden.\"";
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

}  // namespace
}  // namespace brenvale::registration
