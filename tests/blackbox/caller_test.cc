// Whether the caller may use the host: the origin's form and the manifest beside the program.

#include <system_error>

#include "tests/blackbox/file_kinds.h"
#include "tests/blackbox/host_case.h"

namespace brenvale::blackbox {
namespace {

using CallerVerification = hostCase;

// An accepted caller gets past verification and reading; with no descriptor the run then
// ends at the descriptor, which tells it apart from a refused caller.
const std::string accepted = refusal(sentence::padlinkOff);
const std::string refused = refusal(sentence::notRegistered);

const std::string origin(allowedOrigin);
const std::string otherOrigin = "chrome-extension://ponmlkjihgfedcbaponmlkjihgfedcba/";

std::string padded(std::string text, std::size_t size) {
  text.resize(size, ' ');
  return text;
}

TEST_F(CallerVerification, ManifestDecidesWhichOriginIsServed) {
  struct row {
    std::string name;
    std::string manifest;
    std::string caller;
    std::string expected;
  };
  const std::vector<row> rows = {
      {"the allowed origin", host.manifestText({origin}), origin, accepted},
      {"another allowed origin", host.manifestText({otherOrigin}), origin, refused},
      {"two allowed origins", host.manifestText({origin, otherOrigin}), origin, refused},
      {"the caller listed twice", host.manifestText({origin, origin}), origin, refused},
      {"no allowed origin", host.manifestText({}), origin, refused},
      {"allowed origins missing", R"({"name":"com.okomari.brenvale"})", origin, refused},
      {"allowed origin without its slash", host.manifestText({origin.substr(0, origin.size() - 1)}),
       origin, refused},
      {"name in other letter case", host.manifestText({origin}, "com.okomari.Brenvale"), origin,
       refused},
      {"name of another host", host.manifestText({origin}, "com.okomari.brenvale2"), origin,
       refused},
      {"not JSON", R"({"name":"com.okomari.brenvale","allowed_origins":[")" + origin + "\"", origin,
       refused},
      {"name not a string", R"({"name":1,"allowed_origins":[")" + origin + "\"]}", origin, refused},
      {"allowed origins a string",
       R"({"name":"com.okomari.brenvale","allowed_origins":")" + origin + "\"}", origin, refused},
      {"member names in capitals",
       R"({"NAME":"com.okomari.brenvale","Allowed_Origins":[")" + origin + "\"]}", origin,
       accepted},
      {"16384 bytes", padded(host.manifestText({origin}), 16384), origin, accepted},
      {"16385 bytes", padded(host.manifestText({origin}), 16385), origin, refused},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    host.writeManifest(r.manifest);
    const std::string input = requestFrame(statusRequest());
    const childOutcome outcome = run({.input = input, .args = std::vector<std::string>{r.caller}});
    EXPECT_TRUE(answered(outcome, r.expected));
    if (r.expected == refused) {
      EXPECT_EQ(printable(outcome.Unread), printable(input));
    }
  }
}

TEST_F(CallerVerification, MissingOrUnreadableManifestRefusesEveryCaller) {
  host.removeManifest();
  for (const std::string& caller : {origin, otherOrigin}) {
    EXPECT_TRUE(answered(ask(statusRequest(), {.args = std::vector<std::string>{caller}}), refused))
        << caller;
  }
  std::filesystem::create_directory(host.manifestPath());
  EXPECT_TRUE(answered(ask(statusRequest()), refused));
}

// Only a regular file counts as the manifest; nothing else may hold the run up or be read, not
// even a named pipe that holds a manifest admitting the caller.
TEST_F(CallerVerification, ManifestThatIsNoRegularFileRefusesEveryCaller) {
  const std::string manifest = host.manifestText({origin});
  for (const fileKind& kind : fileKinds()) {
    SCOPED_TRACE(kind.Name);
    auto placed = placeFileKind(host.manifestPath(), kind, manifest);
    ASSERT_TRUE(placed);
    const std::string input = requestFrame(statusRequest());
    const childOutcome outcome = run({.input = input, .closeInput = false});
    EXPECT_TRUE(answered(outcome, kind.Regular ? accepted : refused));
    if (!kind.Regular) {
      EXPECT_EQ(printable(outcome.Unread), printable(input));
    }
    if (kind.Name.starts_with("a named pipe")) {
      EXPECT_EQ(placed->unread(), manifest);
    }
  }
}

// Each of these is refused for its form alone, even with a manifest that allows exactly it.
TEST_F(CallerVerification, OriginOfTheWrongFormIsRefusedWhateverTheManifestSays) {
  const std::string letters = "abcdefghijklmnopabcdefghijklmnop";
  const std::vector<std::pair<std::string, std::string>> origins = {
      {"a letter q", "chrome-extension://abcdefghijklmnopabcdefghijklmnoq/"},
      {"a capital letter", "chrome-extension://Abcdefghijklmnopabcdefghijklmnop/"},
      {"31 letters", "chrome-extension://" + letters.substr(1) + "/"},
      {"33 letters", "chrome-extension://a" + letters + "/"},
      {"no closing slash", "chrome-extension://" + letters},
      {"a trailing line feed", origin + "\n"},
      {"a trailing carriage return", origin + "\r"},
      {"another scheme", "moz-extension://" + letters + "/"},
      {"empty", ""},
  };
  for (const auto& [name, caller] : origins) {
    SCOPED_TRACE(name);
    host.writeManifest(host.manifestText({caller}));
    const std::string input = requestFrame(statusRequest());
    const childOutcome outcome =
        run({.input = input, .args = std::vector<std::string>{caller}, .closeInput = false});
    EXPECT_TRUE(answered(outcome, refused));
    EXPECT_EQ(printable(outcome.Unread), printable(input));
  }
}

// A browser writes its message once the host has started. A refused caller's host never reads
// it, but must still be there to take it: were it gone, the browser's write would fail and the
// panel would see a broken pipe instead of the refusal.
TEST_F(CallerVerification, RefusedCallerTakesTheMessageThatComesAfterTheStart) {
  // Wine gives a program's standard input from a pipe of this test no way to wait for bytes
  // without reading them; the installer's tests start the Windows host through named pipes, as
  // the browser does, and show it there.
  if (hostLaunch::current().viaLauncher()) GTEST_SKIP() << "a Linux pipe as standard input";
  for (const std::string& manifest : {host.manifestText({otherOrigin}), std::string("not JSON")}) {
    SCOPED_TRACE(manifest);
    host.writeManifest(manifest);
    const childOutcome outcome = run({.input = requestFrame(statusRequest()), .inputAfter = 300ms});
    EXPECT_FALSE(outcome.InputRefused) << outcome.describe();
    EXPECT_TRUE(answered(outcome, refused));
  }
}

TEST_F(CallerVerification, ManifestIsLookedForBesideTheRealProgramFile) {
  if (hostLaunch::current().viaLauncher()) GTEST_SKIP() << "symbolic links of the Linux program";
  // A folder with a manifest but only a symbolic link to the program: the program's own
  // folder, which has no manifest, is the one that counts.
  const auto linked = dir.path() / "linked";
  std::filesystem::create_directories(linked);
  std::filesystem::create_symlink(host.host(), linked / host.host().filename());
  std::filesystem::copy_file(host.manifestPath(), linked / host.manifestPath().filename());
  host.removeManifest();
  child viaLink(childOptions{
      .Argv = {(linked / host.host().filename()).string(), origin},
      .Env = {"PATH=" + pathVariable(), "XDG_CONFIG_HOME=" + configDir.string()},
      .Cwd = linked,
      .Input = requestFrame(statusRequest()),
  });
  EXPECT_TRUE(answered(viaLink.finish(30s), refused));
}

}  // namespace
}  // namespace brenvale::blackbox
