// brenvale-register check against the real host and the bridge stand-in, each run as a child
// process with a home and configuration folder of the test's own.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>

#include <boost/json.hpp>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "register/browsers/locations.h"
#include "register/browsers/manifest.h"
#include "register/browsers/profiles_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows_path.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A browser extension's id is 32 letters from a to p, the form the "a wildcard" case below spells
// out, and both ids here keep it: two runs of a to p, and 32 times p. An id of another form would
// fail for its shape before a test reached the link it is about.
const std::string id = "abcdefghijklmnopabcdefghijklmnop";
const std::string origin = "chrome-extension://" + id + "/";
const std::string otherID = std::string(32, 'p');
const std::string otherOrigin = "chrome-extension://" + otherID + "/";
// The stand-in's token: no output of check may hold it.
const std::string token = "5eedc0de5eedc0de5eedc0de5eedc0de5eedc0de5eedc0de5eedc0de5eedc0de";

// An empty part is found in each text, so a test that passes one proves nothing.
bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// The first line of text that holds part; empty when there is none.
std::string lineWith(const std::string& text, std::string_view part) {
  // Starting at 0, each round takes the text up to the next '\n'. In "a\nbc" the lines are "a" and
  // "bc". Text that ends in '\n' brings at to text.size(), which ends the loop without an empty
  // last line.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    // For a last line without '\n', end is npos and end - at is larger than what is left; substr
    // cuts that down to the rest of the text.
    std::string line = text.substr(at, end - at);
    // The '\r' goes before the comparison and the return, so the same expected strings, ends_with
    // checks included, serve for output from Linux and from Windows.
    if (line.ends_with('\r')) line.pop_back();  // Windows programs end their lines so
    if (contains(line, part)) return line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

std::size_t countOf(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  // The search goes on one character after the last hit, so overlapping hits count too: "aa" is
  // found twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

std::string slurp(const fs::path& file) {
  // A file that cannot be opened reads as an empty string, not as an error. Callers for whom that
  // matters check for it, as the test of the noted process ids does with
  // ASSERT_FALSE(left.empty()).
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& file, std::string_view bytes) {
  // Missing parent folders are made first, since opening a file for writing does not create them.
  // The stream is a temporary that closes at the end of its statement, so a child process started
  // after put sees the whole file. Truncating lets a table of cases write one path again and again
  // with texts of different lengths.
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A manifest with these members, any of them left out when empty.
std::string composeManifest(std::string_view name, std::string_view path, std::string_view type,
                            const std::vector<std::string>& origins) {
  // Starting from an empty object, name, path and type are each added only when given, which lets
  // a case leave out one member and keep the rest sound.
  boost::json::object m;
  if (!name.empty()) m["name"] = name;
  if (!path.empty()) m["path"] = path;
  if (!type.empty()) m["type"] = type;
  boost::json::array list;
  for (const std::string& o : origins) list.emplace_back(o);
  // Unlike the others, this member is written even when there are no origins, as an empty array.
  // The "no extension" case relies on that.
  m["allowed_origins"] = list;
  return boost::json::serialize(m);
}

// The bridge stand-in with the test's token, writing its descriptor below config.
class standin {
 public:
  standin(const fs::path& config, const fs::path& work, const std::string& scenario = "",
          const std::string& mode = "public") {
    std::vector<std::string> argv{
        BRENVALE_STANDIN_PATH, "--config-dir", config.string(), "--token", token, "--mode", mode};
    if (!scenario.empty()) {
      put(work / "scenario.json", scenario);
      argv.insert(argv.end(), {"--scenario", (work / "scenario.json").string()});
    }
    process_ = std::make_unique<brenvale::testing::child>(
        brenvale::testing::childOptions{.Argv = argv, .Env = {"PATH=/usr/bin:/bin"}, .CloseInput = false});
    const auto listening = process_->readLine(10s);
    const std::string prefix = "Bridge stand-in listening on 127.0.0.1:";
    if (!listening || !listening->starts_with(prefix)) return;
    // What follows the prefix is the port in decimal digits; stoi stops at the first character
    // that is not a digit.
    Port = static_cast<std::uint16_t>(std::stoi(listening->substr(prefix.size())));
    // "Descriptor: " is 12 characters long, so substr(12) leaves the bare path. Descriptor stays
    // empty when this second line does not come, while Port is already set.
    if (const auto line = process_->readLine(10s); line && line->starts_with("Descriptor: "))
      Descriptor = line->substr(12);
  }
  ~standin() { stop(); }

  // May be called more than once: the reset at the end leaves process_ null, and the next call
  // returns at once. A test can therefore stop the bridge halfway to see the host without it, and
  // the destructor still runs without harm. The wait for the end comes before the reset, so the
  // process has had its chance to clean up after SIGTERM.
  void stop() {
    if (!process_) return;
    process_->sendSignal(SIGTERM);
    process_->finish(10s);
    process_.reset();
  }

  std::uint16_t Port = 0;
  std::string Descriptor;

 private:
  std::unique_ptr<brenvale::testing::child> process_;
};

// Fixture for the Linux tests. Each test gets a temporary folder with its own home, configuration
// folder and installation, so what install writes for the user in one test is not seen by another,
// nor by the browsers of whoever runs the tests.
class Check : public ::testing::Test {
 protected:
  // The two programs are copied, not run from the build folder, because install and check work
  // with files beside them: the manifest next to the host and the copies for further extensions.
  void SetUp() override {
    fs::create_directories(home);
    fs::create_directories(installFolder);
    fs::copy_file(BRENVALE_HOST_PATH, host);
    fs::copy_file(BRENVALE_REGISTER_PATH, tool);
  }

  // The whole environment of the tool, and so of a host that it starts. XDG_CONFIG_HOME leads both
  // the registration and the search for the descriptor into the test's folder, and PATH is what
  // the fake host scripts find sleep and setsid by.
  std::vector<std::string> environment() const {
    return {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + config.string(), "PATH=/usr/bin:/bin"};
  }

  brenvale::testing::childOutcome run(const std::vector<std::string>& args) const {
    return brenvale::testing::runChild(tool.string(), args, environment());
  }

  // check for the named browsers, as text and as JSON; neither may hold the token.
  struct checked {
    brenvale::testing::childOutcome Text;
    // Stays empty when the output was not a JSON object. A later at() then throws and fails the
    // test, on top of the expectation that failed in check.
    boost::json::object Json;
  };
  // Runs the tool twice with the same arguments, first for text, then with --json, and expects the
  // same exit status from both. The bridge and the files must therefore stay as they are over two
  // runs, and the host is started in each. A test that measures time or counts processes uses run
  // instead.
  checked check(std::vector<std::string> more = {}) const {
    more.insert(more.begin(), "check");
    checked c{run(more), {}};
    more.push_back("--json");
    const auto json = run(more);
    EXPECT_EQ(json.ExitStatus, c.Text.ExitStatus) << json.Out;
    // Both streams of both runs are searched, since an error message could give the token away as
    // easily as the report.
    EXPECT_FALSE(contains(c.Text.Out + c.Text.Err + json.Out + json.Err, token));
    boost::system::error_code ec;
    const boost::json::value parsed = boost::json::parse(json.Out, ec);
    EXPECT_FALSE(ec) << json.Out;
    if (!ec && parsed.is_object()) c.Json = parsed.as_object();
    return c;
  }

  // ASSERT needs a function that returns void, and it leaves just this helper: a failed install is
  // reported, but the calling test goes on to its next line.
  void install(std::vector<std::string> more) const {
    more.insert(more.begin(), "install");
    const auto installed = run(more);
    ASSERT_EQ(installed.ExitStatus, 0) << installed.Out << installed.Err;
  }

  // The file the browser reads for this user. It is a different file from the manifest beside the
  // host, which the host itself reads, so a test can spoil one and leave the other sound.
  fs::path registrationOf(browser b) const {
    return hostsFolder(osFamily::gnuLinux, scope::user, b, config) / "com.okomari.brenvale.json";
  }

  // Must stay the first member: the paths below are built from it in order of declaration, and it
  // is destroyed after them.
  brenvale::testing::tempDir dir;
  fs::path home = dir.path() / "home";
  fs::path config = dir.path() / "config";
  // The name holds a letter beyond ASCII, blanks and an ampersand, so a path that is not quoted or
  // encoded properly on its way to the host or into a manifest makes the tests fail.
  fs::path installFolder = dir.path() / "Zoë & Co" / "brenvale";
  fs::path host = installFolder / "brenvale-host";
  fs::path tool = installFolder / "brenvale-register";
  fs::path manifest = installFolder / "com.okomari.brenvale.json";
  fs::path descriptor = config / "Okomari Brenvale" / "Padlink" / "public.json";
};

// The verdicts of a JSON report's findings, "link:verdict" each, in order.
std::vector<std::string> listVerdicts(const boost::json::object& report) {
  // A report without a "findings" array gives an empty list, which then differs from what the test
  // expects and is printed, instead of ending in an exception.
  std::vector<std::string> verdicts;
  const auto* findings = report.if_contains("findings");
  if (findings == nullptr || !findings->is_array()) return verdicts;
  for (const auto& f : findings->as_array())
    verdicts.push_back(std::string(f.at("link").as_string()) + ":" +
                       std::string(f.at("verdict").as_string()));
  return verdicts;
}

// Two browsers registered for one extension share one host, so the report goes through the
// registration links for each browser and then starts the host once for both, naming them
// together.
TEST_F(Check, AHealthyChainHoldsEveryLink) {
  install({"--extension-id", id, "--browser", "chrome", "--browser", "chromium"});
  standin bridge(config, dir.path());
  ASSERT_NE(bridge.Port, 0);
  // The place the check names is where the stand-in, like the application, writes.
  EXPECT_EQ(bridge.Descriptor, descriptor.string());

  const checked c = check({"--browser", "chrome", "--browser", "chromium"});
  EXPECT_EQ(c.Text.ExitStatus, 0) << c.Text.Out;
  EXPECT_EQ(c.Text.Err, "");
  EXPECT_EQ(lineWith(c.Text.Out, "registered for you"),
            "  ok      registered for you at " + registrationOf(browser::chrome).string());
  EXPECT_EQ(lineWith(c.Text.Out, "the manifest is sound"),
            "  ok      the manifest is sound: \"com.okomari.brenvale\", type stdio, for " + origin +
                ", host " + host.string());
  EXPECT_TRUE(contains(c.Text.Out, "The host " + host.string() + " for " + origin + "\n"));
  // The time between "answered in" and the sentence changes from run to run, so the line is
  // checked in two parts: what comes before the figure here, and from the unit on below.
  EXPECT_TRUE(lineWith(c.Text.Out, "answered in")
                  .starts_with("  ok      started as Google Chrome and Chromium start it, it "
                               "answered in "))
      << c.Text.Out;
  EXPECT_TRUE(contains(lineWith(c.Text.Out, "answered in"), "s: \"Connected to Brenvale.\""));
  EXPECT_EQ(lineWith(c.Text.Out, "Brenvale answers"),
            "          Brenvale answers through Padlink: Brenvale 2.4.0-standin, back end obs, "
            "broadcast offline, 4 transformations, 4 sound pads.");
  EXPECT_TRUE(
      c.Text.Out.ends_with("\nAll 8 links hold: the panel can reach Brenvale (public "
                           "installation).\nNo Brenvale panel was found in your browsers' "
                           "profiles: check took " +
                           origin +
                           ", which the registrations admit, for yours; for another, run "
                           "brenvale-register check --extension-id <its id>.\n"))
      << c.Text.Out;
  // With no profile to look into, check takes the origin the registration admits and says so. JSON
  // carries it in a member of its own, so that a reader can tell an assumed extension from one
  // that was found.
  EXPECT_EQ(c.Json.at("assumed"), boost::json::array{boost::json::value(origin)});

  EXPECT_EQ(c.Json.at("ok"), true);
  // Ten findings, but "All 8 links hold" in the text: three that hold for each of the two browsers
  // make 6, the host's manifest and its answer make 8, and the two extension notes are not counted
  // as links.
  EXPECT_EQ(listVerdicts(c.Json),
            (std::vector<std::string>{"registration:holds", "manifest:holds", "installation:holds",
                                      "extension:note", "registration:holds", "manifest:holds",
                                      "installation:holds", "extension:note", "host-manifest:holds",
                                      "answer:holds"}));
  // Neither browser has run here: check says that it cannot see their panels.
  EXPECT_TRUE(contains(c.Text.Out, "  note    " + (config / "chromium").string() +
                                       " holds no profile: Chromium has not run for you"))
      << c.Text.Out;
  // The answer is the last finding, after those on files and registrations; the Wine tests rely on
  // the same order.
  const auto& answer = c.Json.at("findings").as_array().back().as_object();
  EXPECT_EQ(answer.at("host"), boost::json::value(host.string()));
  EXPECT_EQ(answer.at("origin"), boost::json::value(origin));
  EXPECT_EQ(answer.at("ok"), true);
}

// Each case spoils the registration in one way and leaves the rest of the chain working, so the
// BROKEN line can come from that one cause. The two checks after the table are the counterpart:
// unusual registrations that must not count as broken.
TEST_F(Check, NamesEachBrokenLinkOfTheRegistration) {
  const fs::path plainFile = dir.write("plain/brenvale-host", "not a program");
  const fs::path other = dir.path() / "other" / "brenvale-host";
  fs::create_directories(other.parent_path());
  fs::copy_file(BRENVALE_HOST_PATH, other);
  // The second installation needs its own manifest beside its host: the host goes by that file,
  // and without it would refuse the extension, which would turn the expected note into a broken
  // link.
  put(other.parent_path() / "com.okomari.brenvale.json", manifestText(other.string(), id));
  const std::string notFound = "Chromium says \"Specified native messaging host not found.\"";

  const std::string forbidden =
      "Chromium says \"Access to the specified native messaging host is forbidden.\"";
  // The broken text need only be contained in the line. This leaves room for wording that is not
  // fixed here, such as the parser's own message in the case "not JSON".
  const struct {
    std::string name;
    std::optional<std::string> registration;  // nullopt: none at all
    std::string broken;                       // the BROKEN line holds this
  } cases[] = {
      {"none", std::nullopt,
       "not registered, for you or machine-wide (nothing at " +
           registrationOf(browser::chromium).string() +
           " and nothing at /etc/chromium/native-messaging-hosts/com.okomari.brenvale.json); " +
           notFound},
      {"not JSON", "{\"name\":", "the manifest: it is not a valid host manifest ("},
      {"another name", composeManifest("com.okomari.other", host.string(), "stdio", {origin}),
       "the manifest: its name is \"com.okomari.other\", not \"com.okomari.brenvale\"; " +
           notFound},
      {"another type", composeManifest("com.okomari.brenvale", host.string(), "pipe", {origin}),
       "the manifest: its type is \"pipe\", not \"stdio\"; " + notFound},
      {"no type", composeManifest("com.okomari.brenvale", host.string(), "", {origin}),
       "the manifest: its type is \"\", not \"stdio\""},
      {"no path", composeManifest("com.okomari.brenvale", "", "stdio", {origin}),
       "the manifest: it names no host program"},
      {"a relative path",
       composeManifest("com.okomari.brenvale", "brenvale-host", "stdio", {origin}),
       "the manifest: its path \"brenvale-host\" is not a full path, which the browser needs on "
       "this system; " +
           notFound},
      {"a missing program",
       composeManifest("com.okomari.brenvale", (installFolder / "gone").string(), "stdio",
                       {origin}),
       "the manifest: the host program it names, " + (installFolder / "gone").string() +
           ", does not exist; " + notFound},
      {"a file that cannot run",
       composeManifest("com.okomari.brenvale", plainFile.string(), "stdio", {origin}),
       "the manifest: the host program it names, " + plainFile.string() + ", cannot be run"},
      {"no extension", composeManifest("com.okomari.brenvale", host.string(), "stdio", {}),
       "the manifest: it allows no extension (its \"allowed_origins\" is missing or empty); " +
           forbidden},
      {"a wildcard",
       composeManifest("com.okomari.brenvale", host.string(), "stdio", {"chrome-extension://*/"}),
       "the manifest: its allowed origin \"chrome-extension://*/\" is not of the form "
       "chrome-extension://<32 letters a to p>/; " +
           notFound},
  };
  // One install serves the whole table: the cases replace or remove just the browser's file, and
  // the manifest beside the host stays as install wrote it.
  install({"--extension-id", id, "--browser", "chromium"});
  standin bridge(config, dir.path());
  ASSERT_NE(bridge.Port, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes the whole file or removes it, so nothing of the case before is left and the
    // order of the cases does not matter.
    if (c.registration)
      put(registrationOf(browser::chromium), *c.registration);
    else
      fs::remove(registrationOf(browser::chromium));
    const checked found = check({"--browser", "chromium"});
    EXPECT_EQ(found.Text.ExitStatus, 1) << found.Text.Out;
    const std::string line = lineWith(found.Text.Out, "BROKEN");
    // lineWith gives an empty string when nothing is broken, which fails here and prints the whole
    // report.
    EXPECT_TRUE(line.starts_with("  BROKEN  ")) << found.Text.Out;
    EXPECT_TRUE(contains(line, c.broken)) << line;
    EXPECT_TRUE(contains(found.Text.Out, "          To fix: ")) << found.Text.Out;
    // The suggested command must name the extension even where the spoiled registration does not
    // hold its id, as in the cases "none", "not JSON" and "a wildcard".
    EXPECT_TRUE(contains(found.Text.Out,
                         "brenvale-register install --extension-id " + id + " --browser chromium"))
        << found.Text.Out;
    EXPECT_EQ(found.Json.at("ok"), false);
  }
  // The browser admits each of several origins (the panel's among them is enough), and another
  // installation whose host answers is worth a note, not a broken link.
  put(registrationOf(browser::chromium),
      composeManifest("com.okomari.brenvale", host.string(), "stdio", {otherOrigin, origin}));
  EXPECT_EQ(check({"--browser", "chromium"}).Text.ExitStatus, 0);
  put(registrationOf(browser::chromium), manifestText(other.string(), id));
  const checked elsewhere = check({"--browser", "chromium"});
  // A note leaves the exit status at 0; a broken link makes it 1.
  EXPECT_EQ(elsewhere.Text.ExitStatus, 0) << elsewhere.Text.Out;
  EXPECT_TRUE(contains(lineWith(elsewhere.Text.Out, "another installation's"),
                       "  note    it leads to another installation's host " + other.string() +
                           ", not to this one (" + host.string() + ")"))
      << elsewhere.Text.Out;
  EXPECT_EQ(listVerdicts(elsewhere.Json),
            (std::vector<std::string>{"registration:holds", "manifest:holds", "installation:note",
                                      "extension:note", "host-manifest:holds", "answer:holds"}));
}

// Here the browser's registration stays sound and the manifest beside the host is spoiled. The
// browser would start the host, and the host would turn the extension away.
TEST_F(Check, NamesAManifestBesideTheHostThatRefusesTheExtension) {
  install({"--extension-id", id, "--browser", "chromium"});
  standin bridge(config, dir.path());
  const std::string refused = "the host answers \"Extension is not registered for this host.\"";
  // In the case "too large" the manifest is followed by 16384 blanks. Those alone fill the limit,
  // so with the text before them the file is over it whatever the length of the paths. Blanks
  // after a JSON value are allowed, so the size is all that is wrong with it.
  const struct {
    std::string name;
    std::optional<std::string> beside;
    std::string broken;
  } cases[] = {
      {"another extension", manifestText(host.string(), otherID),
       "the manifest beside it, " + manifest.string() + ", admits " + otherOrigin + ", not " +
           origin + "; " + refused},
      {"none", std::nullopt,
       "there is no manifest " + manifest.string() + " beside it; " + refused},
      {"too large", manifestText(host.string(), id) + std::string(16384, ' '),
       "its manifest " + manifest.string() + " is larger than the host reads (16384 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.beside)
      put(manifest, *c.beside);
    else
      fs::remove(manifest);
    const checked found = check({"--browser", "chromium"});
    EXPECT_EQ(found.Text.ExitStatus, 1);
    // The first BROKEN line is the one about the manifest, which comes before the answer. The host
    // is started all the same, and the sentence it really gives is checked against the one
    // predicted in that line.
    EXPECT_TRUE(contains(lineWith(found.Text.Out, "BROKEN"), c.broken)) << found.Text.Out;
    EXPECT_TRUE(contains(lineWith(found.Text.Out, "answered in"),
                         ": \"Extension is not registered for this host.\""))
        << found.Text.Out;
  }
}

TEST_F(Check, SaysWhatEachAnswerOfTheHostMeans) {
  install({"--extension-id", id, "--browser", "chromium"});
  const std::string at = descriptor.string();
  const struct {
    std::string name;
    std::optional<std::string> scenario;  // nullopt: no stand-in at all
    std::string sentence;
    std::string meaning;
  } cases[] = {
      {"no application", std::nullopt,
       "Open the selected Brenvale installation and turn Padlink ON.",
       "There is no folder \"Okomari Brenvale\" in " + config.string() +
           ": Brenvale has never run for this user."},
      {"an expired token", R"({"/v1/status": {"status": 403}})",
       "Local session expired. Refresh the connection.",
       "Brenvale no longer accepts the token in " + at + ": the local session has expired."},
      {"busy", R"({"/v1/status": {"status": 429}})",
       "Brenvale is busy. Refresh before trying again.", "Brenvale is too busy to answer now."},
      {"another status code", R"({"/v1/status": {"status": 500}})",
       "Brenvale did not confirm the request. Check the app before retrying.",
       "Brenvale answered the status request with an unexpected status code."},
      {"garbage", R"({"/v1/status": {"body": "not json"}})", "Invalid response from Brenvale.",
       "Brenvale's answer could not be read."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<standin> bridge;
    if (c.scenario) {
      bridge = std::make_unique<standin>(config, dir.path(), *c.scenario);
      ASSERT_NE(bridge->Port, 0);
    }
    const checked found = check({"--browser", "chromium"});
    EXPECT_EQ(found.Text.ExitStatus, 1);
    EXPECT_TRUE(lineWith(found.Text.Out, "answered in").starts_with("  BROKEN  "))
        << found.Text.Out;
    EXPECT_TRUE(contains(lineWith(found.Text.Out, "answered in"), ": \"" + c.sentence + "\""))
        << found.Text.Out;
    // The first 20 characters of the meaning pick the line, such as "Brenvale is too busy", and
    // the comparison then covers all of it with its indent of ten blanks. Were only the full text
    // searched for, a failure would show an empty line instead of the wrong one.
    EXPECT_EQ(lineWith(found.Text.Out, c.meaning.substr(0, 20)), "          " + c.meaning);
    EXPECT_TRUE(contains(lineWith(found.Text.Out, "To fix:"), "To fix: ")) << found.Text.Out;
  }
}

// Where the descriptor is missing, the first folder on its way that is missing says why.
TEST_F(Check, TellsEachMissingFolderOnTheWayApart) {
  // Besides registering the host, install creates the configuration folder, so that the first case
  // can miss the folder inside it and not the configuration folder itself.
  install({"--extension-id", id, "--browser", "chromium"});
  const fs::path brenvale = config / "Okomari Brenvale";
  // The folders add up from case to case and are not removed: none, then "Okomari Brenvale", then
  // "Padlink" inside it. The order of the rows is therefore part of the test.
  const struct {
    std::string name;
    std::vector<fs::path> folders;
    std::string meaning;
    // The fix for the rows that give none of their own, the last two. The first row replaces it,
    // since a Brenvale that has never run has to be started before Padlink can be turned on.
    std::string fix = "Open Brenvale and turn Padlink ON, then run brenvale-register check "
                      "again; if Padlink is ON, the browser gives the host another configuration "
                      "folder than this command has (it comes from XDG_CONFIG_HOME).";
  } cases[] = {
      {"Brenvale has never run", {},
       "There is no folder \"Okomari Brenvale\" in " + config.string() +
           ": Brenvale has never run for this user.",
       "Start Brenvale as the user who uses the browser and turn Padlink ON, then run "
       "brenvale-register check again."},
      {"no Padlink folder", {brenvale},
       "There are no connection details at " + descriptor.string() +
           ": Brenvale is not running, or Padlink is OFF in it, or the running installation is "
           "the development one (check it with --mode development)."},
      {"no descriptor", {brenvale / "Padlink"},
       "There are no connection details at " + descriptor.string() + ": Brenvale is not running"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::path& folder : c.folders) fs::create_directories(folder);
    const checked found = check({"--browser", "chromium"});
    EXPECT_EQ(found.Text.ExitStatus, 1);
    // Compared by its beginning, because the last case gives only the first part of the sentence.
    EXPECT_TRUE(lineWith(found.Text.Out, c.meaning.substr(0, 20)).starts_with("          " + c.meaning))
        << found.Text.Out;
    EXPECT_EQ(lineWith(found.Text.Out, "To fix:"), "          To fix: " + c.fix);
  }
}

TEST_F(Check, NamesThePortThatNothingAnswersOn) {
  install({"--extension-id", id, "--browser", "chromium"});
  // A descriptor left behind by a bridge that has gone: its port is held, refusing, so that no
  // other test's bridge can take it meanwhile.
  const brenvale::testing::refusingPort gone;
  // The object that holds the port lives to the end of the test, past both runs of check, so the
  // connection is refused each time.
  const std::uint16_t port = gone.port();
  ASSERT_NE(port, 0);
  // A complete descriptor, so the host gets past reading it and fails at the connection. It holds
  // the real test token, which puts the search for the token in check to use on this path too.
  put(descriptor,
      R"({"version":1,"port":)" + std::to_string(port) + R"(,"token":")" + token + "\"}");
  const checked found = check({"--browser", "chromium"});
  EXPECT_EQ(found.Text.ExitStatus, 1);
  EXPECT_TRUE(contains(lineWith(found.Text.Out, "answered in"),
                       "\"Brenvale is not reachable. Check the selected installation and Padlink "
                       "switch.\""))
      << found.Text.Out;
  EXPECT_EQ(lineWith(found.Text.Out, "Nothing answers"),
            "          Nothing answers at 127.0.0.1:" + std::to_string(port) + ", which " +
                descriptor.string() +
                " names: Brenvale has closed without removing it, or something blocks "
                "connections on this computer.");
}

// The descriptor of a development bridge does not serve the public mode. The same registration and
// the same running bridge thus give exit status 1 without --mode, with a hint at the other mode,
// and 0 with it.
TEST_F(Check, AsksTheInstallationOfTheModeGiven) {
  install({"--extension-id", id, "--browser", "chromium"});
  standin bridge(config, dir.path(), "", "development");
  ASSERT_NE(bridge.Port, 0);
  const checked publicMode = check({"--browser", "chromium"});
  EXPECT_EQ(publicMode.Text.ExitStatus, 1);
  EXPECT_TRUE(contains(publicMode.Text.Out, "(check it with --mode development)"))
      << publicMode.Text.Out;
  const checked development = check({"--browser", "chromium", "--mode", "development"});
  EXPECT_EQ(development.Text.ExitStatus, 0) << development.Text.Out;
  EXPECT_TRUE(contains(development.Text.Out, "(development installation)"));
}

// A host goes by the manifest beside it, so a second extension gets a copy of the host in a folder
// named after its id, with a manifest of its own. Check must follow each browser to its own copy
// and start both.
TEST_F(Check, FollowsEachBrowserToTheHostOfItsExtension) {
  install({"--extension-id", id, "--browser", "chrome"});
  install({"--extension-id", otherID, "--browser", "edge"});
  const fs::path copy = installFolder / otherID / "brenvale-host";
  standin bridge(config, dir.path());
  ASSERT_NE(bridge.Port, 0);

  const checked both = check({"--browser", "chrome", "--browser", "edge"});
  EXPECT_EQ(both.Text.ExitStatus, 0) << both.Text.Out;
  EXPECT_TRUE(contains(both.Text.Out, "The host " + host.string() + " for " + origin + "\n"));
  EXPECT_TRUE(contains(both.Text.Out, "The host " + copy.string() + " for " + otherOrigin + "\n"));
  EXPECT_TRUE(contains(both.Text.Out, "  ok      it leads to this installation: the copy for " +
                                          otherOrigin + " " + copy.string() + "\n"));
  // One answer for each pair of host and origin, where two browsers with the same pair would share
  // one.
  EXPECT_EQ(std::ranges::count(listVerdicts(both.Json), std::string("answer:holds")), 2);

  // The extension the user has: Chrome admits another one.
  const checked yours =
      check({"--browser", "chrome", "--browser", "edge", "--extension-id", otherID});
  EXPECT_EQ(yours.Text.ExitStatus, 1);
  // With --extension-id the user says which extension counts, so a registration that is sound in
  // itself is broken when it admits another. Edge, registered for that extension, holds in the
  // same report.
  EXPECT_EQ(lineWith(yours.Text.Out, "BROKEN"),
            "  BROKEN  it admits " + origin + ", not your extension " + otherOrigin +
                "; Google Chrome says \"Access to the specified native messaging host is "
                "forbidden.\"");
  EXPECT_TRUE(contains(yours.Text.Out, "  ok      it admits your extension " + otherOrigin));

  // A copy left from before the host was updated still works, and says so.
  std::ofstream(copy, std::ios::binary | std::ios::app) << '\0';
  // One zero byte was appended to the copy: the program still runs as before, but its bytes differ
  // from those of the installation's host. That is reported as a note, with exit status 0.
  const checked stale = check({"--browser", "edge"});
  EXPECT_EQ(stale.Text.ExitStatus, 0) << stale.Text.Out;
  EXPECT_TRUE(contains(lineWith(stale.Text.Out, "this copy differs"), "  note    "));
}

// Shell scripts take the host's place, each breaking the protocol in one way. A message is a
// length of four bytes, lowest first here, followed by that many bytes of JSON. Faults the browser
// would stumble over give exit status 1; what it passes over gives a note and 0.
TEST_F(Check, ReportsAHostThatDoesNotAnswerAsItMust) {
  const fs::path fake = installFolder / "fake" / "brenvale-host";
  // What the browser says of each, as tests/browser/check_table.py sees Chromium say it.
  const std::string exited =
      "Chromium says \"Native host has exited.\" or \"Error when communicating with the native "
      "messaging host.\"";
  const std::string communicating =
      "Chromium says \"Error when communicating with the native messaging host.\"";
  // The escape is octal: 056 is 5 * 8 + 6 = 46, the length of the JSON text after it. Changing the
  // sentence means changing this number, here and in the cases that repeat it.
  const std::string connected = R"(printf '\056\000\000\000{"ok":true,"message":"Connected to Brenvale."}')";
  // The lengths are octal throughout: 005 announces 5 bytes where "{}" gives 2, and 013 is 11, the
  // size of {"ok":true}. In "echo garbage" the letters "garb" are read as a length, 0x62726167 or
  // 1651663207, far above 1048576. "more than a frame" sends a second frame of 4 + 2 bytes, the 6
  // bytes in the note.
  const struct {
    std::string name;
    std::string script;
    std::string line;  // the line that starts "started as" holds this
    // The common result; the three cases at the end set 0, because the browser takes their answer
    // in spite of the oddity.
    int exit = 1;
  } cases[] = {
      {"silence", "exit 0", "it wrote no answer at all; " + exited},
      {"half a length", "printf 'ab'", "it wrote 2 bytes, less than a frame's length; " + exited},
      {"a short frame", R"(printf '\005\000\000\000{}')",
       "its answer announces 5 bytes, but only 2 follow; " + exited},
      {"not JSON", R"(printf '\003\000\000\000abc')",
       "is not the JSON it should be (syntax error); Chromium says \"The sender sent an invalid "
       "JSON message; message ignored.\" or " + communicating.substr(std::string("Chromium says ").size())},
      {"too long a frame", "echo garbage", "outside 1 to 1048576; " + communicating},
      {"no message", R"(printf '\013\000\000\000{"ok":true}')",
       "its answer lacks \"ok\" or \"message\"\n"},
      {"a signal", "kill -SEGV $$", "it ended by signal 11"},
      // What the browser passes over: a note, and the answer holds.
      // One write, so that both frames arrive before check has taken the first.
      {"more than a frame",
       R"(printf '\056\000\000\000{"ok":true,"message":"Connected to Brenvale."}\002\000\000\000{}')",
       ": it wrote 6 bytes more after its answer, which the browser passes over", 0},
      {"an exit status", connected + "; exit 3",
       ": it ended with exit status 3, which the browser passes over", 0},
      {"standard error", "echo oops >&2; " + connected,
       ": it wrote to standard error: \"oops\", which the browser passes over", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(fake, "#!/bin/sh\n" + c.script + "\n");
    // A file written by put may not be executed, and a script that cannot be run would be reported
    // as a broken manifest before any answer was looked at.
    fs::permissions(fake, fs::perms::owner_all);
    install({"--extension-id", id, "--browser", "chromium", "--host", fake.string()});
    const checked found = check({"--browser", "chromium", "--host", fake.string()});
    EXPECT_EQ(found.Text.ExitStatus, c.exit) << found.Text.Out;
    // lineWith drops the line's end, and the "\n" added back lets a case pin it: "no message"
    // expects nothing after its text, so no sentence of the browser's either.
    EXPECT_TRUE(contains(lineWith(found.Text.Out, "started as") + "\n", c.line)) << found.Text.Out;
    EXPECT_TRUE(
        contains(found.Text.Out, "          started with: " + fake.string() + " " + origin + "\n"))
        << found.Text.Out;
  }
}

// A plain check finds the panel in the browser's profiles and checks that the registration
// admits it.
TEST_F(Check, ChecksThePanelsFoundInTheBrowsersProfiles) {
  using namespace registration::testing;  // the fake profiles
  // The folder in which Chromium keeps its profiles, below the test's configuration folder.
  const fs::path userData = config / "chromium";
  const std::string storeID = "ojbdmgahkccpghodmaknhjeompjgjhlf";
  const std::string storeOrigin = "chrome-extension://" + storeID + "/";
  // Ends with an open bracket, since each case goes on with the name, version and profile it
  // expects there.
  const std::string admits = "  ok      it admits the panel " + origin + " (";
  const std::string refused = "  BROKEN  it admits " + origin + ", not the panel " + storeOrigin;
  const std::string fix = "          To fix: brenvale-register install --extension-id " + storeID +
                          " --browser chromium";
  // The manifest gives a placeholder as its name, which has to be looked up in the messages of the
  // default language. The report must show the name found there, "Brenvale-Steuerung", and not the
  // placeholder.
  fakeExtension localised = fakePanel(id, "__MSG_extName__");
  // Position 1 is just behind the opening brace, so the new member becomes the first, and its
  // comma joins it to those that follow.
  localised.Manifest.insert(1, R"("default_locale":"de",)");
  localised.Files.push_back(
      {"_locales/de/messages.json", R"({"extName":{"message":"Brenvale-Steuerung"}})"});
  const fs::path work = dir.path() / "work";
  // Each row lays out its profiles through a function that runs inside the loop, after the rows
  // before have been cleared away. Laid out while the table is built, all profiles would exist at
  // once.
  const struct {
    std::string name;
    std::function<void()> layOut;
    int exit;
    std::string line;  // a line that starts so
    bool fixed = false;  // the fix on the BROKEN line mends it
  } cases[] = {
      {"packed, from a store",
       [&] { writePacked(writeProfile(userData, "Default"), fakePanel(id)); }, 0,
       admits + "\"Brenvale panel\" 1.2.0, in profile \"Default\")"},
      {"loaded unpacked",
       [&] {
         // An unpacked extension stays in a folder of the developer's own, and the profile just
         // names that path. The files must be written first, as writeExtension returns the path
         // that goes into the entry.
         writeProfile(userData, "Default",
                      {{id, writeExtension(work / "panel", fakePanel(id)).string(), 4}});
       },
       0, admits + "\"Brenvale panel\" 1.2.0, loaded unpacked, in profile \"Default\")"},
      {"a localised name", [&] { writePacked(writeProfile(userData, "Default"), localised); }, 0,
       admits + "\"Brenvale-Steuerung\" 1.2.0, in profile \"Default\")"},
      {"two profiles",
       [&] {
         writePacked(writeProfile(userData, "Default"), fakePanel(id));
         writePacked(writeProfile(userData, "Profile 1"), fakePanel(id));
         // Gives the profiles the names a user sees in the browser. The report is expected to use
         // those, "Zoë" and "Work", in place of the folder names "Default" and "Profile 1".
         writeLocalState(userData, {{"Default", "Zoë"}, {"Profile 1", "Work"}});
       },
       0, admits + "\"Brenvale panel\" 1.2.0, in profiles \"Zoë\" and \"Work\")"},
      // It may be the panel, building the host's name at run time: it would be refused.
      {"no panel",
       [&] {
         // It asks for native messaging but names another host, 'x.y'. It is therefore listed
         // under otherExtensions and not among the panels.
         writePacked(writeProfile(userData, "Default"),
                     {otherID, manifestJson("Other helper"), {{"bg.js", "connectNative('x.y')"}}});
       },
       1, "  BROKEN  it admits " + origin + ", which is in none of Chromium's profiles; " +
              otherOrigin + " (\"Other helper\" 1.2.0, in profile \"Default\") asks for native "
              "messaging, but no file of it names com.okomari.brenvale"},
      {"a panel from another store, not admitted",
       [&] { writePacked(writeProfile(userData, "Default"), fakePanel(storeID)); }, 1,
       refused + " (\"Brenvale panel\" 1.2.0, in profile \"Default\"); Chromium says \"Access to "
                 "the specified native messaging host is forbidden.\"",
       true},
      {"a huge preferences file",
       [&] {
         // The last argument is 17 * 1048576 = 17825792 bytes. The profile holds the panel with
         // storeID, which the registration does not admit, so exit status 0 shows that the file
         // was left unread: had it been read, the link would be broken.
         writePreferences(writeProfile(userData, "Default") / "Preferences",
                          {{storeID, writeExtension(work / "huge", fakePanel(storeID)).string(), 4}},
                          std::size_t{17} << 20);
       },
       0, "No Brenvale panel was found in the browsers' profiles that could be read: check took"},
  };
  standin bridge(config, dir.path());
  ASSERT_NE(bridge.Port, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes just the names that the rows create, so whatever else is in the browser's folder
    // stays.
    for (const std::string_view made : {"Default", "Profile 1", "Local State"})
      fs::remove_all(userData / made);
    fs::remove_all(work);
    // Registers id anew for each case, because a row marked fixed ends with the registration
    // changed to storeID and the next row expects id again.
    install({"--extension-id", id, "--browser", "chromium"});
    c.layOut();
    const checked found = check({"--browser", "chromium"});
    EXPECT_EQ(found.Text.ExitStatus, c.exit) << found.Text.Out;
    // The first 40 characters find the line, and the whole expected beginning is then compared, so
    // a wrong version or profile shows up as the line that was found.
    EXPECT_TRUE(lineWith(found.Text.Out, c.line.substr(0, 40)).starts_with(c.line))
        << found.Text.Out;
    const auto& panels = found.Json.at("panels").as_array();
    // The two rows without a panel to show: one has just another extension, the other a
    // preferences file that is not read.
    EXPECT_EQ(panels.empty(), c.name == "no panel" || c.name == "a huge preferences file");
    if (c.name == "no panel") {
      EXPECT_EQ(found.Json.at("otherExtensions").as_array().at(0).at("id"),
                boost::json::value(otherID));
    }
    if (!c.fixed) continue;
    EXPECT_EQ(lineWith(found.Text.Out, "To fix:"), fix);
    EXPECT_EQ(panels.at(0).at("admitted"), false);
    // The same command that the "To fix:" line gave. Running it and checking again proves that the
    // advice works and not only that it is worded as expected.
    install({"--extension-id", storeID, "--browser", "chromium"});
    const checked mended = check({"--browser", "chromium"});
    EXPECT_EQ(mended.Text.ExitStatus, 0) << mended.Text.Out;
    EXPECT_TRUE(contains(mended.Text.Out, "  ok      it admits the panel " + storeOrigin))
        << mended.Text.Out;
  }
}

// The answer is the first frame, as the browser takes it, however long the host's output stays
// open; then the host and all it left running are ended.
TEST_F(Check, TakesTheFirstFrameAndEndsWhatTheHostLeftRunning) {
  // Each script answers properly and then leaves something alive for 60 seconds that holds on to
  // what the host was given. Check must neither wait for that nor leave it behind.
  const fs::path fake = installFolder / "fake" / "brenvale-host";
  const fs::path pids = dir.path() / "pids";
  const std::string frame = R"(printf '\056\000\000\000{"ok":true,"message":"Connected to Brenvale."}')";
  // A program that notes its id and then holds the streams it was given; the host waits until
  // it has, so that it is certain to run when the host is ended.
  const std::string sleeper = "sh -c 'echo $$ >> \"" + pids.string() + "\"; exec sleep 60'";
  // Waits until the file has content (-s), in steps of 10 ms, so the script goes on only once the
  // program in the background has noted its id.
  const std::string noted = "until [ -s \"" + pids.string() + "\" ]; do sleep 0.01; done";
  const std::string outside = "note    programs that it started outside its process group";
  // setsid takes a program out of the host's process group, so a signal to the group does not
  // reach it; the two rows that use it expect the extra note. In the last row the host itself
  // closes its output and sleeps, so the end of the output does not mean the end of the host.
  const struct {
    std::string name;
    std::string script;
    bool noted;  // check says it ended programs outside the group
  } cases[] = {
      {"a frame, then a setsid grandchild", frame + "; setsid " + sleeper + " & " + noted, true},
      {"a frame, then a double fork into a session of its own",
       frame + "; ( setsid " + sleeper + " & ); " + noted, true},
      {"a child in the group, then a frame", sleeper + " & " + noted + "; " + frame + "; wait",
       false},
      {"a frame, then its output closed, asleep",
       "echo $$ > \"" + pids.string() + "\"; " + frame + "; exec >&-; exec sleep 60", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An id left from the row before would satisfy the script's wait at once, and the ids are
    // appended, so old ones would be looked at again.
    fs::remove(pids);
    put(fake, "#!/bin/sh\n" + c.script + "\n");
    fs::permissions(fake, fs::perms::owner_all);
    install({"--extension-id", id, "--browser", "chromium", "--host", fake.string()});
    // A single run, not the helper check with its two: the time measured and the ids in the file
    // then belong to the same start of the host.
    const auto found = run({"check", "--browser", "chromium", "--host", fake.string()});
    EXPECT_EQ(found.ExitStatus, 0) << found.Out;
    // Well below the 60 seconds for which the output can stay open, so a check that read on to the
    // end of the output would fail here.
    EXPECT_LT(found.Elapsed, 3s);
    EXPECT_TRUE(lineWith(found.Out, "answered in").ends_with(" ms: \"Connected to Brenvale.\""))
        << found.Out;
    EXPECT_EQ(contains(found.Out, outside), c.noted) << found.Out;
    const std::string left = slurp(pids);
    ASSERT_FALSE(left.empty());
    // One id a line. The step relies on the newline that echo puts after each id: the last one
    // brings at to left.size(), which ends the loop.
    for (std::size_t at = 0; at < left.size(); at = left.find('\n', at) + 1) {
      const pid_t pid = static_cast<pid_t>(std::stoi(left.substr(at)));
      // Signal 0 is not delivered; the call just tells whether the process exists. One that has
      // ended but has not been waited for still exists in this sense, so this also asks that
      // nothing is left as a zombie.
      EXPECT_NE(::kill(pid, 0), 0) << "still running: " << pid;
    }
  }
}

// Runs the built programs where they are, without the fixture, since a script of its own stands in
// for the host and is named with --host in both commands.
TEST(CheckDeadline, EndsAHostThatDoesNotAnswerInTime) {
  brenvale::testing::tempDir dir;
  const fs::path config = dir.path() / "config";
  const fs::path host = dir.path() / "silent" / "brenvale-host";
  const fs::path pidFile = dir.path() / "pid";
  // exec replaces the shell by sleep under the same process id, so the id in the file is that of
  // the program that has to be gone at the end.
  put(host, "#!/bin/sh\necho $$ > '" + pidFile.string() + "'\nexec sleep 60\n");
  fs::permissions(host, fs::perms::owner_all);
  const std::vector<std::string> env{"HOME=" + dir.path().string(),
                                     "XDG_CONFIG_HOME=" + config.string(), "PATH=/usr/bin:/bin"};
  ASSERT_EQ(
      brenvale::testing::runChild(
          BRENVALE_REGISTER_PATH,
          {"install", "--extension-id", id, "--browser", "chromium", "--host", host.string()}, env)
          .ExitStatus,
      0);
  const auto checked = brenvale::testing::runChild(
      BRENVALE_REGISTER_PATH, {"check", "--browser", "chromium", "--host", host.string()}, env);
  EXPECT_EQ(checked.ExitStatus, 1);
  // Fifteen seconds, the host's own worst case and a margin; then it is ended at once.
  EXPECT_GE(checked.Elapsed, 15s);
  // Much less than the 60 seconds of the sleep: the host was ended and not waited for. Together
  // with the lower bound it ties the run to the deadline of 15 seconds.
  EXPECT_LT(checked.Elapsed, 20s);
  EXPECT_TRUE(contains(lineWith(checked.Out, "BROKEN"),
                       "it gave no answer within 15 seconds and was ended; the panel waits and "
                       "shows nothing"))
      << checked.Out;
  const pid_t silent = static_cast<pid_t>(std::stoi(slurp(pidFile)));
  EXPECT_NE(::kill(silent, 0), 0) << "the silent host is still running";
}

// The same chain on Windows, under Wine: the registry, and the host started through cmd.exe.
// Skipped unless BRENVALE_REGISTER_EXE and BRENVALE_HOST_EXE name the Windows builds; the
// bridge stand-in runs natively, and Wine's programs reach it on 127.0.0.1.
const char* windowsBuild(const char* variable) {
  const char* exe = std::getenv(variable);
  // A variable set to the empty string counts as not set, so the tests are skipped rather than run
  // with an empty path.
  return exe != nullptr && *exe != '\0' ? exe : nullptr;
}

// Fixture for the Windows programs. Files are separate for each test, as on Linux, but the
// registry keys have the same names in each of them. They are removed before and after, and two of
// these tests must not work on one registry at the same time.
class WineCheck : public ::testing::Test {
 protected:
  // The skip returns before any key is touched, so without the builds the tests need no Wine.
  void SetUp() override {
    if (windowsBuild("BRENVALE_REGISTER_EXE") == nullptr ||
        windowsBuild("BRENVALE_HOST_EXE") == nullptr)
      GTEST_SKIP() << "BRENVALE_REGISTER_EXE and BRENVALE_HOST_EXE do not name the Windows builds";
    // Clears what a run that was broken off may have left; a stale registration would otherwise
    // decide the first check.
    removeKeys();
    fs::create_directories(folder);
    fs::create_directories(config);
    fs::copy_file(windowsBuild("BRENVALE_REGISTER_EXE"), tool);
    fs::copy_file(windowsBuild("BRENVALE_HOST_EXE"), host);
  }
  void TearDown() override {
    // Googletest calls TearDown after a skipped SetUp too, hence the same question again: without
    // the build there is nothing to remove, and Wine may be absent.
    if (windowsBuild("BRENVALE_REGISTER_EXE") != nullptr) removeKeys();
  }

  brenvale::testing::childOutcome wine(const std::vector<std::string>& args) const {
    // A UTF-8 locale, so that Wine passes names with letters beyond ASCII on unchanged; the
    // configuration folder as the host will find it.
    return brenvale::testing::runUnderWine(
        args, brenvale::testing::environmentWith(
                  {"WINEDEBUG=-all", "LC_ALL=C.UTF-8", "AppData=" + brenvale::testing::windowsPath(config),
                   "LocalAppData=" + brenvale::testing::windowsPath(local)}));
  }
  // The tool's output with its lines ended as on Linux.
  brenvale::testing::childOutcome run(std::vector<std::string> args) const {
    args.insert(args.begin(), tool.string());
    brenvale::testing::childOutcome ran = wine(args);
    // Taken from the whole of the standard output, so that comparisons with "\n" inside work here.
    // Standard error keeps its '\r'.
    std::erase(ran.Out, '\r');
    return ran;
  }
  void install(std::vector<std::string> more) const {
    more.insert(more.begin(), "install");
    const auto installed = run(more);
    ASSERT_EQ(installed.ExitStatus, 0) << installed.Out << installed.Err;
  }
  // Edge registered for id, and in its profile the panel from another store, storeID.
  void layOutARefusedPanel() const {
    // The registration admits id while the profile holds storeID, so the chain has just this one
    // broken link, and installing for storeID mends it.
    install({"--extension-id", id, "--browser", "edge"});
    registration::testing::writePacked(
        registration::testing::writeProfile(local / "Microsoft" / "Edge" / "User Data", "Default"),
        registration::testing::fakePanel(storeID));
  }
  const std::string storeID = "ojbdmgahkccpghodmaknhjeompjgjhlf";
  // With a value, the key's default value is set, which is where a browser finds the path of the
  // manifest. Without one, the key is merely created; a value it already has stays.
  void setKey(const std::string& key, const std::optional<std::string>& value) const {
    std::vector<std::string> args{"reg", "add", key, "/f"};
    if (value) args.insert(args.end(), {"/ve", "/d", *value});
    ASSERT_EQ(wine(args).ExitStatus, 0) << key;
  }
  // Covers three browsers in both hives, six keys, as well as the installer's entry. The results
  // are not looked at, because deleting a key that does not exist fails and that is the usual
  // case.
  void removeKeys() const {
    for (const std::string hive : {"HKCU", "HKLM"})
      for (const std::string hosts : {"\\Software\\Google\\Chrome\\NativeMessagingHosts",
                                      "\\Software\\Microsoft\\Edge\\NativeMessagingHosts",
                                      "\\Software\\Chromium\\NativeMessagingHosts"})
        wine({"reg", "delete", hive + hosts + "\\com.okomari.brenvale", "/f"});
    wine({"reg", "delete", setupEntry, "/f"});
  }

  // First for the same reason as in Check: the paths below are built from it.
  brenvale::testing::tempDir dir;
  fs::path folder = dir.path() / "Zoë & Co" / "Brenvale";
  fs::path tool = folder / "brenvale-register.exe";
  fs::path host = folder / "brenvale-host.exe";
  fs::path manifest = folder / "com.okomari.brenvale.json";
  fs::path config = dir.path() / "AppData" / "Roaming";
  fs::path local = dir.path() / "AppData" / "Local";
  const std::string chromeKey =
      "HKCU\\Software\\Google\\Chrome\\NativeMessagingHosts\\com.okomari.brenvale";
  const std::string setupEntry =
      "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\com.okomari.brenvale";
};

TEST_F(WineCheck, StartsTheHostThroughCmdExeAsTheBrowserDoes) {
  install({"--extension-id", id, "--browser", "chrome"});
  standin bridge(config, dir.path());
  ASSERT_NE(bridge.Port, 0);
  const auto healthy = run({"check", "--browser", "chrome"});
  EXPECT_EQ(healthy.ExitStatus, 0) << healthy.Out << healthy.Err;
  EXPECT_TRUE(contains(lineWith(healthy.Out, "answered in"), ": \"Connected to Brenvale.\""))
      << healthy.Out;
  EXPECT_TRUE(contains(healthy.Out, "The host " + brenvale::testing::windowsPath(host) + " for " + origin))
      << healthy.Out;
  EXPECT_FALSE(contains(healthy.Out + healthy.Err, token));

  // Stopping the bridge but keeping its folders leads to the case "no connection details": the
  // descriptor is gone, while the folder it was in shows that Brenvale has run.
  bridge.stop();
  const auto off = run({"check", "--browser", "chrome", "--json"});
  EXPECT_EQ(off.ExitStatus, 1) << off.Out;
  const boost::json::value report = boost::json::parse(off.Out);
  // In JSON the sentence and its explanation are separate members, text and detail, where the text
  // report has two lines.
  const auto& answer = report.at("findings").as_array().back();
  EXPECT_EQ(answer.at("link"), "answer");
  EXPECT_TRUE(contains(std::string(answer.at("text").as_string()),
                       "\"Open the selected Brenvale installation and turn Padlink ON.\""))
      << off.Out;
  EXPECT_TRUE(
      contains(std::string(answer.at("detail").as_string()),
               "There are no connection details at " +
                   brenvale::testing::windowsPath(config / "Okomari Brenvale" / "Padlink" / "public.json")))
      << off.Out;
}

// The Windows counterpart of the panel from another store: the profile is found below LocalAppData
// and the registration in the registry. The second half runs the suggested fix and expects the
// chain to hold.
TEST_F(WineCheck, NamesThePanelThatTheRegistrationDoesNotAdmit) {
  layOutARefusedPanel();
  standin bridge(config, dir.path());
  const auto refused = run({"check", "--browser", "edge"});
  EXPECT_EQ(refused.ExitStatus, 1) << refused.Out;
  EXPECT_TRUE(contains(lineWith(refused.Out, "BROKEN"),
                       "it admits " + origin + ", not the panel chrome-extension://" + storeID +
                           "/ (\"Brenvale panel\" 1.2.0, in profile \"Default\")"))
      << refused.Out;
  EXPECT_EQ(lineWith(refused.Out, "To fix:"),
            "          To fix: brenvale-register install --extension-id " + storeID +
                " --browser edge");
  install({"--extension-id", storeID, "--browser", "edge"});
  const auto mended = run({"check", "--browser", "edge"});
  EXPECT_EQ(mended.ExitStatus, 0) << mended.Out;
}

// Wine's console on a terminal of 25 rows and 80 columns, as Explorer gives the tool a window of
// its own. Wine moves the cursor instead of writing some blanks, so texts are compared without
// their blanks.
std::string withoutBlanks(std::string_view text) {
  // Line ends stay; just blanks are dropped. Both sides of a comparison must go through this
  // function, or a text with a blank in it is never found.
  std::string kept;
  for (const char c : text)
    if (c != ' ') kept += c;
  return kept;
}

// Runs a program on a pseudo-terminal and gathers what it shows. The usual order is readUntil for
// a prompt, press for the answer, and awaitEnd for the exit status; text and lines can be asked
// for at any point and give all that has been read since the start.
class consoleWindow {
 public:
  explicit consoleWindow(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    // In the child, forkpty starts a new session with the terminal as its own, so the child's id
    // is also that of its process group. The destructor uses this to signal the whole group.
    pid_ = ::forkpty(&terminal_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      // Both arrays hold pointers into the strings of argv and env, which the child has as copies
      // from the fork, and must end with a null pointer. If the program cannot be started, _exit
      // leaves without running the destructors and exit handlers that belong to the test process.
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      std::vector<char*> vars;
      for (const std::string& e : env) vars.push_back(const_cast<char*>(e.c_str()));
      vars.push_back(nullptr);
      ::execvpe(args[0], args.data(), vars.data());
      ::_exit(127);
    }
  }
  // A window that did not end is ended whole: the session's process group, which holds Wine's
  // loader and the program it runs.
  ~consoleWindow() {
    // The test for pid_ > 0 matters after a failed fork, when pid_ is -1 and -pid_ would name
    // process 1. After awaitEnd has collected the status, the id may already belong to another
    // process, hence ended_.
    if (pid_ > 0 && !ended_) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0) ::close(terminal_);
  }

  bool readUntil(std::string_view until, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      // Searches all that has been shown so far, not just what is new. To wait for a second step,
      // a text is needed that was not shown before, as the two different prompts of the repair
      // test are.
      if (contains(withoutBlanks(text()), withoutBlanks(until))) return true;
      pollfd poll{terminal_, POLLIN, 0};
      // Waits at most 200 ms at a time, so that the deadline is looked at even when the program
      // shows nothing.
      if (::poll(&poll, 1, 200) <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(terminal_, chunk, sizeof chunk);
      // On Linux, reading fails once the other side of the terminal is closed, so this is the
      // usual way to learn that the program has gone. The last look below still finds what came
      // just before.
      if (got <= 0) break;
      shown_.append(chunk, static_cast<std::size_t>(got));
    }
    return contains(withoutBlanks(text()), withoutBlanks(until));
  }

  void press(char key) { ASSERT_EQ(::write(terminal_, &key, 1), 1); }

  // The exit status once it has ended by itself, within limit.
  std::optional<int> awaitEnd(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // WNOHANG makes this a question, not a wait: 0 means that the program still runs. Once it
      // gives the id, the status has been collected and cannot be asked for again, which ended_
      // records.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        // A program ended by a signal gives -1, which differs from each exit status (0 to 255) and
        // from nullopt, the answer when the time is up.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      readUntil("\x01", std::chrono::seconds(0));  // keeps the terminal drained
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

  // What was shown, without the terminal's control sequences and carriage returns.
  std::string text() const {
    std::string plain;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
      // Skips sequences that begin with ESC and '[': parameters run up to a final byte between '@'
      // and '~', and the loop's own ++i steps over that byte. "\x1b[2Jab" becomes "ab". Other
      // escape characters stay in the text.
      if (shown_[i] == '\x1b' && i + 1 < shown_.size() && shown_[i + 1] == '[') {
        i += 2;
        while (i < shown_.size() && !(shown_[i] >= '@' && shown_[i] <= '~')) ++i;
        continue;
      }
      if (shown_[i] != '\r') plain += shown_[i];
    }
    return plain;
  }

  // The lines shown.
  std::vector<std::string> lines() const {
    const std::string text = this->text();
    std::vector<std::string> found;
    for (std::size_t at = 0; at <= text.size();) {
      // Without a further '\n', end becomes the size of the text and the loop stops after this
      // line. The condition at <= size keeps an empty last line: "a\n" gives "a" and "".
      const std::size_t end = std::min(text.find('\n', at), text.size());
      found.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return found;
  }

 private:
  int terminal_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  // The bytes as they came. Control sequences are taken out in text() and not on arrival, because
  // one read may end in the middle of a sequence.
  std::string shown_;
};

std::size_t countCharacters(const std::string& line) {
  // Counts the bytes that begin a UTF-8 character and leaves out those of the form 10xxxxxx that
  // continue one. "Zoë" has 4 bytes and counts as 3, so the names used here are measured in
  // columns and not in bytes.
  return static_cast<std::size_t>(std::ranges::count_if(
      line, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Double-clicked, in a window of 80 columns: each line fits, what is broken is said last, and
// R runs the fix, after which every link holds.
TEST_F(WineCheck, DoubleClickedItFitsTheWindowSaysWhatIsBrokenLastAndRepairsOnR) {
  layOutARefusedPanel();
  standin bridge(config, dir.path());
  const auto env = brenvale::testing::environmentWith(
      {"WINEDEBUG=-all", "LC_ALL=C.UTF-8", "AppData=" + brenvale::testing::windowsPath(config),
       "LocalAppData=" + brenvale::testing::windowsPath(local)});
  // No arguments at all, as with a double click; the prompt to repair is expected in this way of
  // starting.
  consoleWindow window({"wine", tool.string()}, env);
  const std::string prompt = "Press R to repair, any other key to close.";
  // An assertion, since pressing a key before the prompt is there would leave the rest of the test
  // meaningless. The long limit covers the start of Wine and a whole check.
  ASSERT_TRUE(window.readUntil(prompt, 120s)) << window.text();
  std::vector<std::string> lines = window.lines();
  for (const std::string& line : lines) EXPECT_LE(countCharacters(line), 80u) << line;
  // Joins the last rows without line ends or blanks, so that a sentence broken at the window's
  // edge can be found. With 60 lines and 25 rows it starts at index 35; with fewer lines than
  // rows, at 0. It holds lines by reference and so works on the new text after the repair.
  const auto lastRows = [&](std::size_t rows) {
    std::string last;
    for (std::size_t i = lines.size() > rows ? lines.size() - rows : 0; i < lines.size(); ++i)
      last += withoutBlanks(lines[i]);  // a wrapped sentence reads on
    return last;
  };
  const auto has = [](const std::string& shown, std::string_view part) {
    return contains(shown, withoutBlanks(part));
  };
  // 25 is the height of the window: what these rows hold is what the user still sees without
  // scrolling back.
  const std::string shown = lastRows(25);
  EXPECT_TRUE(has(shown, "What is broken:")) << shown;
  EXPECT_TRUE(has(shown, "Microsoft Edge: it admits " + origin + ", not the panel")) << shown;
  EXPECT_TRUE(has(shown, "To fix: brenvale-register install --extension-id " + storeID +
                             " --browser edge"))
      << shown;
  window.press('r');
  ASSERT_TRUE(window.readUntil("Press any key to close this window.", 120s)) << window.text();
  lines = window.lines();
  // All lines this time, because the repair and the second check may together be longer than the
  // window.
  const std::string repaired = lastRows(lines.size());
  EXPECT_TRUE(has(repaired, "Running: brenvale-register install --extension-id " + storeID +
                                " --browser edge"))
      << repaired;
  EXPECT_TRUE(has(repaired, "Checked again:")) << repaired;
  EXPECT_TRUE(has(repaired, "links hold: the panel can reach Brenvale")) << repaired;
  window.press('x');
  // After the repair the status is 0, although the first check in the same window found a broken
  // link.
  EXPECT_EQ(window.awaitEnd(30s), 0) << window.text();
}

TEST_F(WineCheck, TellsEachFolderOnTheWayApartInWindowsWords) {
  install({"--extension-id", id, "--browser", "chrome"});
  const std::string off = "Open the selected Brenvale installation and turn Padlink ON.";
  const std::string gone = brenvale::testing::windowsPath(dir.path() / "gone");
  const std::string roaming = brenvale::testing::windowsPath(config);
  // The last two cases share one AppData and differ in the folders below it, which the loop makes
  // for the last. It has to stay behind "Brenvale has never run", which expects them to be
  // missing.
  const struct {
    std::string name;
    std::string appData;
    std::string sentence;
    std::string meaning;  // the detail starts so
    std::string fix;
  } cases[] = {
      {"no AppData", "", "Windows profile unavailable.",
       "The host finds no configuration folder: AppData is not set in the environment it got "
       "from this command.",
       "Windows sets AppData in each user's own session"},
      {"AppData names no folder", gone, off,
       "The configuration folder " + gone + ", which AppData names, does not exist.",
       "AppData must name your roaming application-data folder"},
      {"Brenvale has never run", roaming, off,
       "There is no folder \"Okomari Brenvale\" in " + roaming +
           ": Brenvale has never run for this user.",
       "Start Brenvale as the user who uses the browser"},
      {"no descriptor", roaming, off,
       "There are no connection details at " +
           brenvale::testing::windowsPath(config / "Okomari Brenvale" / "Padlink" / "public.json") +
           ": Brenvale is not running, or Padlink is OFF in it",
       "(it comes from AppData)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == "no descriptor") fs::create_directories(config / "Okomari Brenvale" / "Padlink");
    // Called directly and not through run, since run passes the fixture's AppData and here that
    // variable is what changes.
    auto found = brenvale::testing::runUnderWine(
        {tool.string(), "check", "--browser", "chrome"},
        brenvale::testing::environmentWith({"WINEDEBUG=-all", "LC_ALL=C.UTF-8", "AppData=" + c.appData}));
    std::erase(found.Out, '\r');
    EXPECT_EQ(found.ExitStatus, 1) << found.Out;
    EXPECT_TRUE(contains(lineWith(found.Out, "answered in"), ": \"" + c.sentence + "\""))
        << found.Out;
    EXPECT_TRUE(lineWith(found.Out, c.meaning.substr(0, 20)).starts_with("          " + c.meaning))
        << found.Out;
    EXPECT_TRUE(contains(lineWith(found.Out, "To fix:"), c.fix)) << found.Out;
    // The explanations have a Linux wording as well, with XDG_CONFIG_HOME for example; none of it
    // may turn up in what a Windows user reads.
    for (const std::string_view word : {"HOME", "XDG", "Linux"})
      EXPECT_FALSE(contains(found.Out, word)) << found.Out;
  }
}

TEST_F(WineCheck, TakesTheRegistrationForTheUserBeforeTheMachines) {
  // Writes the machine's registration, which works by itself. The key for the user that follows
  // names a manifest that does not exist and must win all the same, as it does in the browser.
  install({"--extension-id", id, "--browser", "chrome", "--system"});
  standin bridge(config, dir.path());
  setKey(chromeKey, "C:\\nowhere\\com.okomari.brenvale.json");
  const auto shadowed = run({"check", "--browser", "chrome"});
  EXPECT_EQ(shadowed.ExitStatus, 1) << shadowed.Out;
  EXPECT_EQ(lineWith(shadowed.Out, "BROKEN"),
            "  BROKEN  its manifest C:\\nowhere\\com.okomari.brenvale.json: there is no such file; "
            "Google Chrome says \"Specified native messaging host not found.\"");
  EXPECT_TRUE(contains(lineWith(shadowed.Out, "also registered machine-wide"),
                       "  note    also registered machine-wide at HKEY_LOCAL_MACHINE\\Software\\"
                       "Google\\Chrome\\NativeMessagingHosts\\com.okomari.brenvale, which Google "
                       "Chrome passes over: the registration for you comes first"))
      << shadowed.Out;
  // status and check must come to the same verdict about which registration counts.
  const auto status = run({"status", "--browser", "chrome"});
  EXPECT_EQ(status.ExitStatus, 1);
  EXPECT_TRUE(contains(status.Out,
                       "chrome: broken: the registration for you, its manifest "
                       "C:\\nowhere\\com.okomari.brenvale.json: there is no such file"))
      << status.Out;

  // A key without a value is passed over, and the machine's registration holds.
  setKey(chromeKey, std::nullopt);
  // setKey without a value leaves the old one in place, so it is deleted separately. What remains
  // is an empty key, and the search goes on to the machine's registration.
  ASSERT_EQ(wine({"reg", "delete", chromeKey, "/ve", "/f"}).ExitStatus, 0);
  const auto passed = run({"check", "--browser", "chrome"});
  EXPECT_EQ(passed.ExitStatus, 0) << passed.Out;
  EXPECT_TRUE(contains(passed.Out, "  ok      registered machine-wide at HKEY_LOCAL_MACHINE\\"))
      << passed.Out;
}

TEST_F(WineCheck, TheInstallersFixedManifestIsThisInstallations) {
  // A manifest that names the host by a path relative to its own folder, as an installer
  // writes it, and the key that names that manifest.
  put(manifest, composeManifest("com.okomari.brenvale", "brenvale-host.exe", "stdio", {origin}));
  // The key is written by hand, without install, so that the manifest just written is the only one
  // that describes this installation.
  setKey(chromeKey, brenvale::testing::windowsPath(manifest));
  standin bridge(config, dir.path());
  const auto status = run({"status", "--browser", "chrome"});
  EXPECT_EQ(status.ExitStatus, 0) << status.Out;
  EXPECT_TRUE(contains(status.Out, "; leads to the host " + brenvale::testing::windowsPath(host)))
      << status.Out;
  const auto checked = run({"check", "--browser", "chrome"});
  EXPECT_EQ(checked.ExitStatus, 0) << checked.Out;
  // Taken before install runs, to show at the end that install recognised the manifest as its own
  // and left it alone to the byte, relative path included.
  const std::string fixed = slurp(manifest);
  const auto again = run({"install", "--extension-id", id, "--browser", "chrome"});
  EXPECT_EQ(again.ExitStatus, 0) << again.Out << again.Err;
  EXPECT_TRUE(contains(again.Out, ": kept, for " + origin)) << again.Out;
  EXPECT_EQ(slurp(manifest), fixed);
}

TEST_F(WineCheck, AMovedFolderIsNamedAndInstallFromItsNewPlaceMendsIt) {
  install({"--extension-id", id, "--browser", "chrome"});
  const fs::path moved = dir.path() / "Zoë & Co" / "Moved";
  // The registry still names the manifest at the old place, so for the browser the registration
  // leads nowhere although host and manifest still exist.
  fs::rename(folder, moved);
  const fs::path movedTool = moved / "brenvale-register.exe";
  // Does what run does, but with the tool at its new place; the fixture's tool names a path that
  // is gone.
  const auto from = [&](std::vector<std::string> args) {
    args.insert(args.begin(), movedTool.string());
    auto ran = wine(args);
    std::erase(ran.Out, '\r');
    return ran;
  };
  const auto broken = from({"check", "--browser", "chrome"});
  EXPECT_EQ(broken.ExitStatus, 1);
  EXPECT_EQ(lineWith(broken.Out, "BROKEN"),
            "  BROKEN  its manifest " + brenvale::testing::windowsPath(manifest) +
                ": there is no such file; Google Chrome says \"Specified native messaging host "
                "not found.\"");
  ASSERT_EQ(from({"install", "--extension-id", id, "--browser", "chrome"}).ExitStatus, 0);
  const auto mended = from({"status", "--browser", "chrome"});
  EXPECT_EQ(mended.ExitStatus, 0) << mended.Out;
  EXPECT_TRUE(contains(mended.Out,
                       "; leads to the host " + brenvale::testing::windowsPath(moved / "brenvale-host.exe")))
      << mended.Out;
}

TEST_F(WineCheck, AFolderThatTheInstallerMadeIsMendedByTheInstaller) {
  install({"--extension-id", id, "--browser", "chrome"});
  setKey(setupEntry, std::nullopt);
  // The folder is a named value, InstallLocation, which setKey cannot write, as it sets just the
  // default value.
  ASSERT_EQ(wine({"reg", "add", setupEntry, "/v", "InstallLocation", "/d",
                  brenvale::testing::windowsPath(folder), "/f"})
                .ExitStatus,
            0);
  // The folder deleted by hand, the tool started from a copy elsewhere.
  const fs::path elsewhere = dir.path() / "Downloads" / "brenvale-register.exe";
  fs::create_directories(elsewhere.parent_path());
  // Copied before the folder is removed, because the tool lies in it.
  fs::copy_file(tool, elsewhere);
  fs::remove_all(folder);
  auto broken = wine({elsewhere.string(), "check", "--browser", "chrome"});
  std::erase(broken.Out, '\r');
  EXPECT_EQ(broken.ExitStatus, 1) << broken.Out;
  // With the installer's entry present, the advice is to run the setup again. Installing from the
  // copy would register whatever folder that copy happens to be in.
  EXPECT_EQ(lineWith(broken.Out, "To fix:"),
            "          To fix: run the Brenvale Browser Helper setup again: it puts back its "
            "folder " +
                brenvale::testing::windowsPath(folder) + " and what the browsers find there");
}

TEST_F(WineCheck, GivesEachExtensionItsOwnCopyAndStartsEach) {
  install({"--extension-id", id, "--browser", "chrome"});
  install({"--extension-id", otherID, "--browser", "edge"});
  const fs::path copy = folder / otherID / "brenvale-host.exe";
  // The copy is the same program to the byte; what differs between the two is the manifest beside
  // each.
  EXPECT_EQ(slurp(copy), slurp(host));
  standin bridge(config, dir.path());
  const auto checked = run({"check", "--browser", "chrome", "--browser", "edge"});
  EXPECT_EQ(checked.ExitStatus, 0) << checked.Out;
  EXPECT_TRUE(contains(checked.Out,
                       "The host " + brenvale::testing::windowsPath(copy) + " for " + otherOrigin + "\n"))
      << checked.Out;
  // Two answers show that both hosts were started, the original and the copy, and not one on
  // behalf of both.
  EXPECT_EQ(countOf(checked.Out, "\"Connected to Brenvale.\""), 2u) << checked.Out;
  const auto removed = run({"uninstall"});
  EXPECT_EQ(removed.ExitStatus, 0) << removed.Out << removed.Err;
  // uninstall without a browser also takes away the folder made for the second extension.
  EXPECT_FALSE(fs::exists(folder / otherID));
}

// The programs running on this machine whose command line holds every one of parts: Wine gives
// each Windows program's command line to its process.
std::vector<std::string> runningWith(const std::vector<std::string>& parts) {
  std::vector<std::string> found;
  std::error_code ignored;
  // /proc has entries that are not processes, and processes may end while it is read. Such an
  // entry gives an empty line, which matches no part that is not itself empty.
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string line{std::istreambuf_iterator<char>(in), {}};
    // Linux separates the arguments in cmdline by zero bytes; as blanks they can be searched and
    // printed as one line.
    std::ranges::replace(line, '\0', ' ');
    if (std::ranges::all_of(parts, [&](const std::string& p) { return contains(line, p); }))
      found.push_back(entry.path().filename().string() + ": " + line);
  }
  return found;
}

// As on Linux, the first frame is the answer; then the job ends what the host started, although
// the host, and cmd.exe with it, ended before and left only that program holding the output.
TEST_F(WineCheck, TakesTheFirstFrameAndEndsWhatTheHostLeftRunning) {
  // This test needs a further program from the Windows build, so it has a variable and a skip of
  // its own besides those of the fixture.
  const char* build = windowsBuild("BRENVALE_WINDOWS_BUILD");
  if (build == nullptr) GTEST_SKIP() << "BRENVALE_WINDOWS_BUILD does not name the Windows build";
  const fs::path lingering = folder / "lingering" / "brenvale-host.exe";
  fs::create_directories(lingering.parent_path());
  fs::copy_file(fs::path(build) / "register" / "lingering-host.exe", lingering);
  const std::string windowsHost = brenvale::testing::windowsPath(lingering);
  install({"--extension-id", id, "--browser", "chrome", "--host", windowsHost});
  const auto found = run({"check", "--browser", "chrome", "--host", windowsHost});
  EXPECT_EQ(found.ExitStatus, 0) << found.Out << found.Err;
  EXPECT_TRUE(lineWith(found.Out, "answered in").ends_with(" ms: \"Connected to Brenvale.\""))
      << found.Out;
  EXPECT_FALSE(contains(found.Out, "were still running")) << found.Out;
  // The copy holds the output for a minute unless it is ended; a killed Wine process may take a
  // moment to go.
  const std::vector<std::string> copy{dir.path().filename().string(), "--linger"};
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!runningWith(copy).empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(100ms);
  // Compared with an empty list rather than tested for being empty, so that a failure prints the
  // command lines still running.
  EXPECT_EQ(runningWith(copy), std::vector<std::string>{});
}

TEST(WineCheckDeadline, EndsAHostThatDoesNotAnswerInTime) {
  const char* tool = windowsBuild("BRENVALE_REGISTER_EXE");
  if (tool == nullptr) GTEST_SKIP() << "BRENVALE_REGISTER_EXE does not name the Windows build";
  brenvale::testing::tempDir dir;
  const fs::path silent = dir.path() / "silent" / "brenvale-host.cmd";
  // The pings are about a second apart, so 90 of them keep the script going far beyond the
  // deadline. It runs as a child of cmd.exe and starts ping in turn, which gives check several
  // processes to end.
  put(silent, "@ping -n 90 127.0.0.1 >nul\r\n");
  const auto env = brenvale::testing::environmentWith({"WINEDEBUG=-all", "LC_ALL=C.UTF-8"});
  ASSERT_EQ(brenvale::testing::runChild("wine",
                              {tool, "install", "--extension-id", id, "--browser", "chromium",
                               "--host", brenvale::testing::windowsPath(silent)},
                              env)
                .ExitStatus,
            0);
  const auto checked = brenvale::testing::runChild(
      "wine", {tool, "check", "--browser", "chromium", "--host", brenvale::testing::windowsPath(silent)},
      env);
  // Without the fixture nobody removes the registration, so it is undone here, as soon as the
  // check is over.
  brenvale::testing::runChild("wine", {tool, "uninstall", "--host", brenvale::testing::windowsPath(silent)}, env);
  EXPECT_EQ(checked.ExitStatus, 1) << checked.Out;
  // Fifteen seconds, then the whole of it is ended: cmd.exe, the script and what it started.
  EXPECT_GE(checked.Elapsed, 15s);
  // More room than the 20 seconds on Linux, as Wine has to start and to end several processes, but
  // still far less than the script would take.
  EXPECT_LT(checked.Elapsed, 25s);
  EXPECT_TRUE(contains(lineWith(checked.Out, "BROKEN"), "it gave no answer within 15 seconds"))
      << checked.Out;
}

}  // namespace
}  // namespace brenvale::registration
