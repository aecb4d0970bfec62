/*
 * Drives run from end to end with an in-memory input and a sink that records each write, then
 * compares the answer's exact bytes. The fixture sets up a directory in which a single origin is
 * permitted. Each test makes the caller, the request or the profile fail, or none of them, and the
 * sentence that comes back shows how far the run got.
 */
#include "host/run.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_streams.h"
#include "tests/support/temp_dir.h"

namespace brenvale {
namespace {

using testing::frame;
using testing::memorySource;
using testing::recordingSink;

const std::string origin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";

// The sentence goes into the JSON unescaped, so it must hold no quotation mark or backslash.
std::string refusalFrame(std::string_view sentence) {
  return frame(R"({"ok":false,"message":")" + std::string(sentence) + R"("})");
}

class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("com.okomari.brenvale.json",
              R"({"name":"com.okomari.brenvale","allowed_origins":[")" + origin + R"("]})");
    // Gives the config directory a file, so that it exists but holds no descriptor.
    dir.write("config/.keep", "");
  }

  // Runs with the given pieces and gives what was written, one entry per write.
  std::vector<std::string> runWith(std::optional<std::string> callerOrigin, memorySource& input,
                                   bool executableKnown = true, bool configurationKnown = true) {
    recordingSink output;
    // Nothing here creates this file: only its path is handed over, in the directory that holds
    // the manifest.
    const auto executable = dir.path() / "brenvale-host";
    const auto configuration = dir.path() / "config";
    // The callbacks and streams refer to locals of runWith, which is enough because run has
    // returned before they go.
    const runInputs inputs{
        .executablePath = [&]() -> result<std::filesystem::path> {
          if (!executableKnown) return fail(failure::notFound, "no path");
          return executable;
        },
        .origin = [&] { return callerOrigin; },
        .input = input,
        .output = output,
        .configurationDirectory = [&]() -> result<std::filesystem::path> {
          if (!configurationKnown) return fail(failure::notFound, "no profile");
          return configuration;
        },
    };
    progress underWay;
    run(inputs, underWay);
    return output.writes;
  }

  testing::tempDir dir;
};

TEST_F(Run, AnUnverifiedCallerIsRefusedBeforeTheInputIsTouched) {
  struct refusal {
    const char* name;
    std::optional<std::string> origin;
    bool executableKnown;
  };
  // The third origin has the permitted one's shape, 32 letters and a closing slash, so only the
  // letters can refuse it. The last case uses the permitted origin, which leaves the missing path
  // as the sole cause.
  const refusal cases[] = {
      {"no argument", std::nullopt, true},
      {"empty argument", "", true},
      {"another extension", "chrome-extension://" + std::string(32, 'b') + "/", true},
      {"no executable path", origin, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memorySource input("garbage that is no frame at all");
    const auto writes = runWith(c.origin, input, c.executableKnown);
    EXPECT_EQ(input.reads(), 0u);
    ASSERT_EQ(writes.size(), 2u);  // length, then body
    EXPECT_EQ(writes[0] + writes[1], refusalFrame("Extension is not registered for this host."));
  }
}

TEST_F(Run, AnUnreadableRequestIsAnsweredBeforeTheProfileIsLookedUp) {
  // Two things are wrong at once, a JSON text cut off after its colon and a missing profile.
  // Getting the request's sentence proves which was met first.
  memorySource input(frame("{\"mode\":"));
  const auto writes = runWith(origin, input, true, false);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0] + writes[1], refusalFrame("Invalid browser request."));
}

TEST_F(Run, AMissingProfileIsAnsweredWithoutProcessing) {
  memorySource input(frame(R"({"mode":"public","op":"status"})"));
  const auto writes = runWith(origin, input, true, false);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0] + writes[1], refusalFrame("Windows profile unavailable."));
}

TEST_F(Run, AReadableRequestIsProcessedAndAnsweredOnce) {
  // No descriptor exists under the configuration directory.
  memorySource input(frame(R"({"mode":"public","op":"status"})") + "after the frame");
  const auto writes = runWith(origin, input);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0] + writes[1],
            refusalFrame("Open the selected Brenvale installation and turn Padlink ON."));
  // The bytes behind the frame must still be there, since a run takes one frame and no more.
  EXPECT_EQ(input.rest(), "after the frame");
}

}  // namespace
}  // namespace brenvale
