/*
 * Pins the JSON that printJson writes, character for character, with the order of the members and
 * the closing newline. printedJson catches the output as a string; one test goes through the names
 * of the links, the other through which members appear and how the document's ok is reckoned.
 */
#include "register/findings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace brenvale::registration {
namespace {

std::string printedJson(const std::vector<finding>& findings) {
  std::ostringstream out;
  printJson(findings, out);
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
    // Only Link and Text are set, so the expected "holds" and the lack of further members also pin
    // a finding's defaults.
    finding f;
    f.Link = link;
    f.Text = "t";
    EXPECT_EQ(printedJson({f}), R"({"ok":true,"findings":[{"link":")" + std::string(name) +
                                    R"(","verdict":"holds","ok":true,"text":"t"}]})"
                                    "\n");
  }
}

TEST(PrintJson, GivesEachMemberAFindingHasAndOkOnlyWhenNoneIsBroken) {
  // The note keeps its own ok true; the broken finding alone turns the document's ok false. Empty
  // strings and nullopt leave their members out, so the second finding prints no browser or scope.
  const std::vector<finding> findings{
      {chainLink::registration, browser::edge, scope::system, "", "", verdict::note, "n", "", ""},
      {chainLink::answer, std::nullopt, std::nullopt, "/h", "chrome-extension://o/",
       verdict::broken, "b", "d", "f"},
  };
  EXPECT_EQ(printedJson(findings),
            R"({"ok":false,"findings":[)"
            R"({"link":"registration","browser":"edge","scope":"system","verdict":"note",)"
            R"("ok":true,"text":"n"},)"
            R"({"link":"answer","host":"/h","origin":"chrome-extension://o/","verdict":"broken",)"
            R"("ok":false,"text":"b","detail":"d","fix":"f"}]})"
            "\n");
}

}  // namespace
}  // namespace brenvale::registration
