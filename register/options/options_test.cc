/*
 * Tests the command line through parseOptions, readExtensionID and composeHelp alone, without
 * touching a browser or a registration. The parsing tests go from arguments to either the fields
 * set or a piece of the error text; the help tests search the finished text for each system. They
 * share one valid extension id and the helper parse. Expected browser names, counts and sharing
 * lines are written out here, so a change to the list of browsers or to who owns a registration
 * needs a change here too.
 */
#include "register/options/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenvale::registration {
namespace {

// The 16 letters from a to p twice over: 32 letters, with each permitted letter in use. Cases that
// need a bad id are made from it.
const std::string id = "abcdefghijklmnopabcdefghijklmnop";

// A braced list does not convert to a span, so it becomes a vector here first. The vector is gone
// when the call returns, which does no harm, since options keeps its own strings.
result<options> parse(std::vector<std::string> args) { return parseOptions(args); }

TEST(ParseOptions, ReadsEachCommandAndItsOptions) {
  // Mixes both ways to write a value. Edge is named twice and expected once, in its first place.
  // The host holds a blank and backslashes, which must come through unchanged.
  auto install = parse({"install", "--extension-id", id, "--browser", "edge", "--browser=Brave",
                        "--browser", "edge", "--system", "--host=C:\\x y\\h.exe"});
  // ASSERT rather than EXPECT, because the lines after it look inside the result, which holds no
  // options after an error.
  ASSERT_TRUE(install) << install.error().Text;
  EXPECT_EQ(install->What, command::install);
  EXPECT_EQ(install->ExtensionID, id);
  EXPECT_EQ(install->Browsers, (std::vector<browser>{browser::edge, browser::brave}));
  EXPECT_EQ(install->Where, scope::system);
  EXPECT_EQ(install->Host, "C:\\x y\\h.exe");

  // A bare command shows the defaults: an empty list of browsers stands for all of them, and no
  // host at all differs from an empty one.
  auto status = parse({"status"});
  ASSERT_TRUE(status) << status.error().Text;
  EXPECT_EQ(status->What, command::status);
  EXPECT_TRUE(status->Browsers.empty());
  EXPECT_EQ(status->Where, scope::user);
  EXPECT_EQ(status->Host, std::nullopt);

  // A relative path is expected back as typed; parsing does not resolve it.
  auto uninstall = parse({"uninstall", "--host", "relative/brenvale-host", "--browser=chromium"});
  ASSERT_TRUE(uninstall) << uninstall.error().Text;
  EXPECT_EQ(uninstall->What, command::uninstall);
  EXPECT_EQ(uninstall->Host, "relative/brenvale-host");
  EXPECT_EQ(uninstall->Browsers, std::vector<browser>{browser::chromium});

  // The blanks around the id must be gone from ExtensionID, which shows that parseOptions passes
  // it through readExtensionID.
  auto check = parse({"check", "--mode=development", "--json", "--extension-id", " " + id + " ",
                      "--browser", "chromium"});
  ASSERT_TRUE(check) << check.error().Text;
  EXPECT_EQ(check->What, command::check);
  EXPECT_EQ(check->Mode, "development");
  EXPECT_TRUE(check->Json);
  EXPECT_EQ(check->ExtensionID, id);
  // Without an id check still succeeds, where install would fail.
  auto plainCheck = parse({"check"});
  ASSERT_TRUE(plainCheck) << plainCheck.error().Text;
  EXPECT_EQ(plainCheck->Mode, "public");
  EXPECT_FALSE(plainCheck->Json);
  EXPECT_EQ(plainCheck->ExtensionID, "");

  auto anyInstallation = parse({"uninstall", "--any-installation", "--system"});
  ASSERT_TRUE(anyInstallation) << anyInstallation.error().Text;
  EXPECT_TRUE(anyInstallation->AnyInstallation);
  EXPECT_EQ(anyInstallation->Where, scope::system);

  // Help wins wherever it stands, even over --version. In the fifth case x is no browser, yet
  // there is no error, because the other arguments are not read once help is asked for.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"},
                                                                {"-h"},
                                                                {"/?"},
                                                                {"install", "--help"},
                                                                {"status", "--browser", "x", "-h"},
                                                                {"--version", "/?"}}) {
    auto help = parse(args);
    ASSERT_TRUE(help) << args[0];
    EXPECT_EQ(help->What, command::help);
  }
  // The same holds for --version when nothing asks for help: install lacks its id here and still
  // succeeds.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"install", "--version"}, {"status", "--browser", "x", "--version"}}) {
    auto version = parse(args);
    ASSERT_TRUE(version) << args[0];
    EXPECT_EQ(version->What, command::version);
  }
}

TEST(ParseOptions, RefusesUsageErrorsNamingTheArgument) {
  // mentions is only a part of the error text, enough to tell the reason and the argument, so the
  // wording around it may change. Some inputs differ by little: id.substr(1) has 31 letters,
  // "--host=" has a value that is empty, and "--browser" at the end has none.
  const struct {
    std::vector<std::string> args;
    std::string_view mentions;
  } cases[] = {
      {{}, "no command"},
      {{"instal"}, "'instal'"},
      {{"--browser", "chrome", "status"}, "command must come first"},
      {{"install"}, "--extension-id"},
      {{"install", "--extension-id"}, "needs a value"},
      {{"install", "--extension-id", "ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP"},
       "ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP"},
      {{"install", "--extension-id", id.substr(1)}, "32 letters"},
      {{"install", "--extension-id", id, "--extension-id", id}, "twice"},
      {{"status", "--extension-id", id}, "only for install"},
      {{"status", "--browser", "firefox"}, "'firefox'"},
      {{"status", "--browser"}, "--browser needs a value"},
      {{"status", "--host="}, "--host needs a value"},
      {{"status", "--host", "a", "--host", "b"}, "twice"},
      {{"status", "--sytem"}, "'--sytem'"},
      {{"status", "chrome"}, "'chrome'"},
      {{"status", "--system"}, "--system is only for install and uninstall"},
      {{"check", "--system"}, "not for check"},
      {{"check", "--mode", "staging"}, "'staging'"},
      {{"check", "--mode"}, "--mode needs a value"},
      {{"status", "--mode=public"}, "--mode is only for check"},
      {{"uninstall", "--summary"}, "--summary is only for check"},
      {{"status", "--any-installation"}, "--any-installation is only for uninstall"},
      {{"check", "--extension-id", "x"}, "'x' is not valid"},
      // The first option given that the command does not take is the one named.
      {{"status", "--summary", "--system"}, "--summary is only for check, not for status"},
      {{"uninstall", "--extension-id", "x", "--keep-registered"},
       "--extension-id is only for install and check, not for uninstall"},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.args);
    // Stops at the first input that is accepted, since there is no error text to look at then; a
    // text without the expected words is noted and the loop goes on.
    ASSERT_FALSE(parsed) << ::testing::PrintToString(c.args);
    EXPECT_NE(parsed.error().Text.find(c.mentions), std::string::npos) << parsed.error().Text;
  }
}

TEST(ReadExtensionID, DropsBlanksAndTakesAnOriginForItsID) {
  // The refused cases mark the limits: only one slash is dropped, the scheme must be in small
  // letters, and a blank inside the text stays. The bytes of the no-break space stand in a literal
  // of their own because a hex escape takes in as many hex digits as follow, and the c of "chrome"
  // is one.
  const struct {
    std::string pasted;
    std::optional<std::string> read;
  } cases[] = {
      {id, id},
      {" \t" + id + "\r\n", id},
      {"chrome-extension://" + id + "/", id},
      {"chrome-extension://" + id, id},
      {"\xC2\xA0"
       "chrome-extension://" +
           id + "/\xE2\x80\x8B",
       id},
      {"\xEF\xBB\xBF" + id, id},
      {id.substr(1), std::nullopt},
      {"chrome-extension://" + id + "//", std::nullopt},
      {"chrome-extension://" + id + "/x", std::nullopt},
      {"CHROME-EXTENSION://" + id + "/", std::nullopt},
      {"https://" + id + "/", std::nullopt},
      {id + " x", std::nullopt},
      {"", std::nullopt},
  };
  // PrintToString puts quotes around the input, so that an empty one or blanks at its ends can be
  // seen in a failure.
  for (const auto& c : cases)
    EXPECT_EQ(readExtensionID(c.pasted), c.read) << ::testing::PrintToString(c.pasted);
}

// The names come from listBrowserNames and "five" from spellCount, so this checks both against the
// same list. It also fixes the padding before the names.
TEST(HelpText, ListsEveryBrowserAndCountsThem) {
  EXPECT_NE(composeHelp(osFamily::gnuLinux)
                .find("  --browser NAME      chrome, edge, chromium, brave or vivaldi;\n"
                      "                      may be repeated; all five when none is named\n"),
            std::string::npos);
}

// A console of 80 columns wraps a line of 80 or more.
TEST(HelpText, FitsAConsoleOf80Columns) {
  // Each system has a text of its own: the usage lines, the host's file name and the sharing list
  // differ, so one alone would not show that the others fit.
  for (const osFamily family : {osFamily::gnuLinux, osFamily::macos, osFamily::windows}) {
    const std::string help = composeHelp(family);
    for (std::size_t at = 0, end; at < help.size(); at = end + 1) {
      // The walk relies on the text ending with a newline, as composeHelp's does, so that find
      // always has an end to give.
      end = help.find('\n', at);
      // The newline is not counted: a line from 0 with its newline at 79 has 79 columns and
      // passes, one with it at 80 fails.
      EXPECT_LE(end - at, 79u) << help.substr(at, end - at);
    }
  }
}

TEST(HelpText, NamesTheSharedRegistrationsOfTheSystem) {
  const std::string windows = composeHelp(osFamily::windows);
  // The full stop straight after "registration" is part of the check: on Windows no scope may be
  // named there.
  EXPECT_NE(windows.find("Brave reads Google Chrome's registration.\n"), std::string::npos);
  EXPECT_NE(windows.find("Vivaldi reads Google Chrome's registration.\n"), std::string::npos);

  const std::string onLinux = composeHelp(osFamily::gnuLinux);
  // Matching the end from the heading on checks the whole section: it comes last, and Brave and
  // Vivaldi are the only entries, both for the system scope.
  EXPECT_TRUE(onLinux.ends_with(
      "\nShared registrations: naming one of these browsers writes, or removes, the\n"
      "registration of the browser it reads.\n"
      "  Brave reads Google Chrome's registration (with --system).\n"
      "  Vivaldi reads Google Chrome's registration (with --system).\n"))
      << onLinux;
  EXPECT_EQ(onLinux.find("(for you)"), std::string::npos);

  // Brave shares in both scopes here and Vivaldi only with --system. The order is that of the
  // loops in composeHelp: first by scope, then by browser.
  EXPECT_TRUE(composeHelp(osFamily::macos)
                  .ends_with("  Brave reads Google Chrome's registration (for you).\n"
                             "  Brave reads Google Chrome's registration (with --system).\n"
                             "  Vivaldi reads Google Chrome's registration (with --system).\n"));
}

}  // namespace
}  // namespace brenvale::registration
