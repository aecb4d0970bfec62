/*
 * Checks how a missing variable, folder or descriptor is explained, using real folders in a
 * temporary directory. Each case builds the way to the descriptor up to some point, hands
 * explainSentence a sentence of the host, and looks for the telling part of the cause and of the
 * remedy. The system is given as data, so the texts for Windows and Linux are both tested wherever
 * the test runs.
 */
#include "register/check/host_answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/messages.h"
#include "tests/support/temp_dir.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

// How far the way to the descriptor exists.
enum class reaches { noVariable, nothing, configuration, brenvale, padlink };

// The last two cases stop at different folders but expect the same kind of cause, as a missing
// Padlink folder and a missing descriptor are not told apart. The mode asked about is public,
// hence development as the other one.
TEST(ExplainSentence, TellsEachFolderOnTheWayApartInTheWordsOfItsSystem) {
  const struct {
    std::string_view Case;
    osFamily Family;
    std::string_view Variable;
    reaches Reaches;
    std::string_view Sentence;
    std::string Text;  // the explanation holds these
    std::string Fix;
  } cases[] = {
      {"no AppData", osFamily::windows, "AppData", reaches::noVariable,
       messages::profileUnavailable, "AppData is not set in the environment",
       "from your desktop, not from a service"},
      {"neither XDG_CONFIG_HOME nor HOME", osFamily::gnuLinux, "HOME", reaches::noVariable,
       messages::profileUnavailable, "neither XDG_CONFIG_HOME, as a full path, nor HOME is set",
       "where HOME is set"},
      {"AppData names no folder", osFamily::windows, "AppData", reaches::nothing,
       messages::padlinkOff, ", which AppData names, does not exist",
       "roaming application-data folder (normally C:\\Users\\<you>\\AppData\\Roaming)"},
      {"XDG_CONFIG_HOME names no folder", osFamily::gnuLinux, "XDG_CONFIG_HOME",
       reaches::nothing, messages::padlinkOff, ", which XDG_CONFIG_HOME names, does not exist",
       "or unset it for ~/.config"},
      {"no ~/.config", osFamily::gnuLinux, "HOME", reaches::nothing, messages::padlinkOff,
       ", which HOME gives, does not exist: Brenvale has never run for this user",
       "start Brenvale as the user who uses the browser"},
      {"Brenvale has never run", osFamily::windows, "AppData", reaches::configuration,
       messages::padlinkOff, "there is no folder \"Okomari Brenvale\" in ",
       "start Brenvale as the user who uses the browser and turn Padlink ON"},
      {"no Padlink folder", osFamily::gnuLinux, "XDG_CONFIG_HOME", reaches::brenvale,
       messages::padlinkOff, ": Brenvale is not running, or Padlink is OFF in it",
       "(it comes from XDG_CONFIG_HOME)"},
      {"no descriptor", osFamily::windows, "AppData", reaches::padlink, messages::padlinkOff,
       "or the running installation is the development one (check it with --mode development)",
       "(it comes from AppData)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    // Made anew for each case, so that none meets a folder which an earlier one created.
    testing::tempDir dir;
    // A folder inside the temporary one, so that it can be missing.
    const fs::path configuration = dir.path() / "Roaming";
    // The values of reaches stand in the order of the way, so these comparisons add up: padlink
    // creates all three folders, while noVariable and nothing create none. No case writes a
    // descriptor.
    if (c.Reaches >= reaches::configuration) fs::create_directories(configuration);
    if (c.Reaches >= reaches::brenvale) fs::create_directories(configuration / "Okomari Brenvale");
    if (c.Reaches >= reaches::padlink)
      fs::create_directories(configuration / "Okomari Brenvale" / "Padlink");
    // noVariable passes no folder at all, whereas nothing passes a path that does not exist; the
    // two lead to different explanations.
    const descriptorWay way{
        c.Family,
        c.Reaches == reaches::noVariable ? std::nullopt : std::optional<fs::path>(configuration),
        c.Variable, "public"};
    const meaning m = explainSentence(c.Sentence, way);
    // Looks for a part, since the whole text can hold the temporary path, which differs from run
    // to run.
    EXPECT_TRUE(m.Text.contains(c.Text)) << m.Text;
    EXPECT_TRUE(m.Fix.contains(c.Fix)) << m.Fix;
    // Words that belong to the other system; advice with one of them would send the user to a
    // setting that this system does not have.
    const std::vector<std::string_view> foreign =
        c.Family == osFamily::windows ? std::vector<std::string_view>{"HOME", "XDG", "~/", "Linux"}
                                      : std::vector<std::string_view>{"AppData", "Windows"};
    for (const std::string_view word : foreign)
      EXPECT_FALSE((m.Text + m.Fix).contains(word)) << word << " in: " << m.Text << m.Fix;
  }
}

}  // namespace
}  // namespace brenvale::registration
