// install, uninstall and status with --json: one document on standard output, nothing on
// standard error, and the same changes as without it.
#include <gtest/gtest.h>

#include <boost/json.hpp>
// The library's one compiled part, for the whole test program.
#include <boost/json/src.hpp>

#include <string>
#include <vector>

#include "register/browsers/manifest.h"
#include "register/tool_fixture.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// A string member's text; empty for any other value.
std::string textOf(const boost::json::value& v) {
  return v.is_string() ? std::string(v.as_string()) : std::string();
}

class Json : public Tool {
 protected:
  // The document a run printed, with its exit status in it.
  boost::json::object runJson(std::vector<std::string> args) const {
    args.push_back("--json");
    const auto done = run(args);
    EXPECT_EQ(done.Err, "");
    EXPECT_EQ(done.Out.find('\n'), done.Out.size() - 1) << "one line: " << done.Out;
    boost::system::error_code ec;
    const boost::json::value parsed = boost::json::parse(done.Out, ec);
    EXPECT_FALSE(ec) << done.Out;
    if (ec || !parsed.is_object()) return {};
    const boost::json::object& doc = parsed.as_object();
    EXPECT_EQ(doc.at("exitStatus"), done.ExitStatus) << done.Out;
    EXPECT_EQ(doc.at("ok"), done.ExitStatus == 0) << done.Out;
    return doc;
  }

  // "action browser" or "action path" for each entry of a list of actions.
  static std::vector<std::string> listActions(const boost::json::value& actions) {
    std::vector<std::string> listed;
    for (const auto& a : actions.as_array()) {
      const auto& o = a.as_object();
      std::string line(o.at("action").as_string());
      for (const char* name : {"browser", "manifest", "program"})
        if (const auto* v = o.if_contains(name)) line += " " + std::string(v->as_string());
      listed.push_back(line);
    }
    return listed;
  }

  void reset() {
    fs::remove_all(config);
    for (const auto& entry : fs::directory_iterator(hostFolder))
      if (entry.path() != hostFile) fs::remove_all(entry.path());
  }
};

TEST_F(Json, InstallSaysWhatItPlannedAndDidAndChangesWhatTheLinesDo) {
  const std::vector<std::string> edge{"--browser", "edge", "--browser", "chrome"};
  ASSERT_EQ(run(command("install", edge)).ExitStatus, 0);
  const auto byLines = snapshot();
  reset();

  const auto installed = runJson(command("install", edge));
  EXPECT_EQ(snapshot(), byLines);
  const std::vector<std::string> expected{"write-manifest " + manifest.string(),
                                          "register edge", "register chrome"};
  EXPECT_EQ(listActions(installed.at("planned")), expected);
  EXPECT_EQ(listActions(installed.at("done")), expected);
  EXPECT_EQ(installed.at("failed"), boost::json::array());
  const auto& browsers = installed.at("browsers").as_array();
  ASSERT_EQ(browsers.size(), 2u);
  EXPECT_EQ(browsers[0].at("browser"), "edge");
  EXPECT_EQ(browsers[0].at("outcome"), "registered");
  EXPECT_EQ(textOf(browsers[0].at("text")), "registered at " + copyOf(browser::edge).string());

  // Another extension for Edge: a copy, for the reason the lines give; then back, and the copy
  // goes.
  const auto other = runJson({"install", "--host", hostFile.string(), "--extension-id", otherID,
                              "--browser", "edge"});
  const fs::path copy = hostFolder / otherID / "brenvale-host";
  EXPECT_EQ(listActions(other.at("done")),
            (std::vector<std::string>{"write-copy " + copy.string(),
                                      "write-manifest " + (copy.parent_path() / "com.okomari.brenvale.json").string(),
                                      "register edge"}));
  EXPECT_TRUE(other.at("done").as_array()[0].as_object().contains("why")) << other;
  const auto back = runJson(command("install", {"--browser", "edge"}));
  EXPECT_EQ(listActions(back.at("done")),
            (std::vector<std::string>{"register edge", "remove-copy " + copy.string()}));
  EXPECT_FALSE(fs::exists(copy));
}

TEST_F(Json, AFailedInstallSaysWhatFailedAndThatNothingWasChanged) {
  dir.write(config.lexically_relative(dir.path()) / "vivaldi", "not a folder");
  const auto before = snapshot();
  const auto failed = runJson(command("install", {"--browser", "chrome", "--browser", "vivaldi"}));
  EXPECT_EQ(failed.at("exitStatus"), 1);
  EXPECT_EQ(listActions(failed.at("planned")),
            (std::vector<std::string>{"write-manifest " + manifest.string(), "register chrome",
                                      "register vivaldi"}));
  EXPECT_EQ(failed.at("done"), boost::json::array());
  const auto& texts = failed.at("failed").as_array();
  ASSERT_FALSE(texts.empty());
  EXPECT_TRUE(contains(textOf(texts.front()), "is a file, not a folder"))
      << failed;
  EXPECT_EQ(texts.back(), "nothing was changed: the changes of this run are undone");
  EXPECT_EQ(snapshot(), before);

  const auto refused = runJson({"install", "--host", (hostFolder / "gone").string(),
                                "--extension-id", id});
  EXPECT_EQ(refused.at("exitStatus"), 1);
  EXPECT_EQ(refused.at("planned"), boost::json::array());
  EXPECT_EQ(refused.at("failed"),
            boost::json::array{boost::json::value("the host program " +
                                                  (hostFolder / "gone").string() +
                                                  " does not exist")});
}

TEST_F(Json, UninstallAndStatusSayWhatTheyFoundAndDid) {
  ASSERT_EQ(run(command("install", {"--browser", "chrome", "--browser", "edge"})).ExitStatus, 0);
  replaceCopy(browser::chrome, manifestText("/opt/elsewhere/brenvale-host", id));

  const auto status = runJson(command("status", {"--browser", "edge", "--browser", "chrome"}));
  EXPECT_EQ(status.at("exitStatus"), 1);
  const auto& browsers = status.at("browsers").as_array();
  ASSERT_EQ(browsers.size(), 2u);
  EXPECT_EQ(browsers[0].at("sound"), true);
  EXPECT_EQ(textOf(browsers[0].at("text")), "admits " + origin + " (the registration for you)");
  EXPECT_EQ(browsers[1].at("sound"), false);
  const auto& chrome = browsers[1].at("registrations").as_array()[0].as_object();
  EXPECT_EQ(chrome.at("program"), "/opt/elsewhere/brenvale-host");
  EXPECT_EQ(chrome.at("thisInstallation"), false);
  EXPECT_EQ(textOf(status.at("places").as_array()[0].at("admits")), origin);

  const auto removed = runJson(command("uninstall", {"--browser", "edge", "--browser", "chrome"}));
  EXPECT_EQ(removed.at("exitStatus"), 0);
  const std::vector<std::string> expected{"remove-registration edge",
                                          "remove-manifest " + manifest.string()};
  EXPECT_EQ(listActions(removed.at("planned")), expected);
  EXPECT_EQ(listActions(removed.at("done")), expected);
  const auto& registrations = removed.at("registrations").as_array();
  EXPECT_EQ(registrations[0].at("outcome"), "removed");
  EXPECT_EQ(registrations[2].at("browser"), "chrome");
  EXPECT_EQ(registrations[2].at("outcome"), "kept-other-installation");
  EXPECT_EQ(removed.at("places").as_array()[0].at("outcome"), "removed");
  EXPECT_TRUE(fs::exists(copyOf(browser::chrome)));
  EXPECT_FALSE(fs::exists(copyOf(browser::edge)));
}

}  // namespace
}  // namespace brenvale::registration
