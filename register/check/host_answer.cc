/*
 * Builds the framed status request that check sends to a host, reads the host's framed reply, and
 * turns the sentence in it into a cause and a remedy. composeStatusRequest and readHostAnswer are
 * the two ends of one exchange; starting the host and moving the bytes is left to the caller. The
 * Message that readHostAnswer returns is what explainSentence takes: it compares it with the
 * constants in messages, then looks at the folders and the descriptor on disk where that makes the
 * cause more exact. Nothing is remembered between calls, so an explanation tells of the disk as it
 * is at that moment.
 */
#include "register/check/host_answer.h"

#include <array>
#include <cstdint>
#include <system_error>
#include <vector>

#include "base/bounded_read.h"
#include "base/platform.h"
#include "channel/messages.h"
#include "channel/record_json.h"
#include "channel/records.h"
#include "contract/descriptor_location.h"
#include "contract/frame_length.h"
#include "json/decode.h"
#include "json/writer.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

// Reads the whole list, entry by entry, though only its size is kept, so an entry that cannot be
// read fails the answer. A list that leaves entries unset counts as 0.
result<void> readCount(json::reader& in, std::size_t& count) {
  std::optional<std::vector<action>> entries;
  if (auto read = json::readList(in, entries, actionFields(), json::unknownMembers::skip); !read)
    return read;
  count = entries ? entries->size() : 0;
  return {};
}

// Pairs each member's name with the function that reads it into an applicationState. Nothing
// checks afterwards that a member was there, so one that the answer leaves out keeps its default,
// an empty string or 0.
constexpr std::array<json::field<applicationState>, 5> stateFields{{
    {"version",
     [](json::reader& in, applicationState& s) { return json::readText(in, s.Version); }},
    {"backend",
     [](json::reader& in, applicationState& s) { return json::readText(in, s.Backend); }},
    {"broadcastState",
     [](json::reader& in, applicationState& s) { return json::readText(in, s.BroadcastState); }},
    {"transformations",
     [](json::reader& in, applicationState& s) { return readCount(in, s.Transformations); }},
    {"sounds", [](json::reader& in, applicationState& s) { return readCount(in, s.Sounds); }},
}};

// The members are optional so that one left out can be told from one that is false or empty;
// readHostAnswer insists on the first two and lets Status be absent.
struct answerRecord {
  std::optional<bool> OK;
  std::optional<std::string> Message;
  std::optional<applicationState> Status;
};

constexpr std::array<json::field<answerRecord>, 3> answerFields{{
    {"ok", [](json::reader& in, answerRecord& a) { return json::readOptionalFlag(in, a.OK); }},
    {"message",
     [](json::reader& in, answerRecord& a) -> result<void> {
       // Read into a local first, so that Message is set only when the text was read whole.
       std::string text;
       if (auto read = json::readText(in, text); !read) return read;
       a.Message = std::move(text);
       return {};
     }},
    {"status",
     [](json::reader& in, answerRecord& a) -> result<void> {
       // As with the message, Status is set only after the whole object was read. Members that
       // stateFields does not name are skipped, so an application that reports more than these
       // five is still understood.
       applicationState state;
       if (auto read = json::readObject<applicationState>(in, state, stateFields,
                                                          json::unknownMembers::skip);
           !read)
         return read;
       a.Status = std::move(state);
       return {};
     }},
}};

// The port of the descriptor, when it can be read; its other members, the token among them,
// are passed over unread.
struct portRecord {
  // The default of 0 is outside the range that readPort accepts, so a descriptor without a port is
  // treated like one with a bad port.
  std::int64_t Port = 0;
};

constexpr std::array<json::field<portRecord>, 1> portFields{{
    {"port", [](json::reader& in, portRecord& p) { return json::readInteger(in, p.Port); }},
}};

// Gives no value for a file that cannot be read, text that cannot be decoded or a port outside 1
// to 65535, without saying which: the port only makes a sentence more exact. It is read as 64
// bits, so 70000 is seen as 70000 and refused, not cut down to 4464.
std::optional<std::int64_t> readPort(const fs::path& descriptor) {
  auto text = readFileLimit(descriptor, maxDescriptorSize);
  if (!text) return std::nullopt;
  auto read = json::decodeDocument<portRecord>(*text, portFields);
  if (!read || read->Port <= 0 || read->Port > 65535) return std::nullopt;
  return read->Port;
}

// Whatever is not "public" has "public" as its other mode, so the result is one of the two names
// that --mode is given in the advice.
std::string otherMode(std::string_view mode) { return mode == "public" ? "development" : "public"; }

}  // namespace

// The frame is a length header followed by the JSON body, and the length counts the body alone.
// For public the body is {"mode":"public","op":"status"}, which is 31 bytes when written without
// blanks, so the header announces 31.
std::string composeStatusRequest(std::string_view mode) {
  json::writer out;
  out.beginObject();
  out.key("mode");
  out.string(mode);
  out.key("op");
  out.string("status");
  out.endObject();
  const std::string body = out.take();
  // The body has to be complete before this, as its size in bytes goes in front of it.
  const auto header = encodeFrameLength(static_cast<std::uint32_t>(body.size()));
  return std::string(header.begin(), header.end()) + body;
}

// The checks go from the outside in, and each relies on the one before: some output, a whole
// header, a length within bounds, a whole body, readable JSON, then the members. The first that
// fails decides both the failure code and the words.
result<hostAnswer> readHostAnswer(std::string_view output) {
  if (output.empty()) return fail(failure::endOfInput, "it wrote no answer at all");
  if (output.size() < frameHeaderSize)
    return fail(failure::endOfInput,
                "it wrote " + std::to_string(output.size()) + " bytes, less than a frame's length");
  // The span has a fixed extent and checks nothing itself; the size test above is what keeps it
  // inside the output.
  const std::uint32_t length =
      decodeFrameLength(std::span<const char, frameHeaderSize>(output.data(), frameHeaderSize));
  const std::string_view body = output.substr(frameHeaderSize);
  // Tested before the body's size, so a length that is out of bounds is reported as such and not
  // as a body that is too short.
  if (length == 0 || length > maxResponseLength)
    return fail(failure::invalidSize, "its answer announces " + std::to_string(length) +
                                          " bytes, outside 1 to " +
                                          std::to_string(maxResponseLength));
  // With 50 announced and 20 bytes there, the text says that only 20 follow. Past this point
  // length is at most body.size(), which the subtraction for Trailing needs in order not to wrap.
  if (body.size() < length)
    return fail(failure::endOfInput, "its answer announces " + std::to_string(length) +
                                         " bytes, but only " + std::to_string(body.size()) +
                                         " follow");
  // Just the announced bytes are decoded; bytes after the frame would otherwise spoil the JSON.
  auto record = json::decodeDocument<answerRecord>(body.substr(0, length), answerFields);
  if (!record)
    return fail(failure::malformed,
                "its answer is not the JSON it should be (" + record.error().Text + ")");
  // The test on OK asks whether the member was there, not whether it is true: an answer with
  // "ok":false and a message is a good answer, and its sentence is the one to explain.
  if (!record->OK || !record->Message || record->Message->empty())
    return fail(failure::invalidValue, "its answer lacks \"ok\" or \"message\"");
  // With 40 bytes after the header and a length of 31, Trailing is 9.
  return hostAnswer{*record->OK, std::move(*record->Message), std::move(record->Status),
                    body.size() - length};
}

namespace {

// The end of a remedy, put after a comma or before a semicolon, hence its small first letter and
// no full stop.
const std::string again = "then run brenvale-register check again";

// "Windows profile unavailable.": the variable that names the configuration folder is not set.
meaning explainNoFolder(const descriptorWay& way) {
  // Completes both forms of the sentence, so the text before it has to end in "not" or "is".
  const std::string got = " set in the environment it got from this command";
  if (way.Family == osFamily::windows)
    return {"the host finds no configuration folder: AppData is not" + got,
            "Windows sets AppData in each user's own session: start the browser, and this "
            "check, from your desktop, not from a service, a scheduled task or another account"};
  return {"the host finds no configuration folder: " +
              std::string(way.Family == osFamily::gnuLinux
                              ? "neither XDG_CONFIG_HOME, as a full path, nor HOME is"
                              : "HOME is not") +
              got,
          "start the browser, and this check, from your own desktop session, where HOME is set"};
}

// The configuration folder that the variable names does not exist.
meaning explainMissingFolder(const descriptorWay& way, const std::string& folder) {
  // Ends in "which ", so each return below goes on with the variable's name and a verb. On Linux
  // without XDG_CONFIG_HOME, and on macOS, the switch is left by break and the text about HOME
  // follows.
  const std::string missing = "the configuration folder " + folder + ", which ";
  switch (way.Family) {
    case osFamily::windows:
      return {missing + "AppData names, does not exist",
              "AppData must name your roaming application-data folder (normally "
              "C:\\Users\\<you>\\AppData\\Roaming), as Windows sets it: start the browser, and "
              "this check, from your own desktop session"};
    case osFamily::gnuLinux:
      if (way.Variable == "XDG_CONFIG_HOME")
        return {missing + "XDG_CONFIG_HOME names, does not exist",
                "where the browser and this check are started, set XDG_CONFIG_HOME to the folder "
                "that Brenvale uses, or unset it for ~/.config"};
      break;
    case osFamily::macos:
      break;
  }
  return {missing + "HOME gives, does not exist: Brenvale has never run for this user",
          "start Brenvale as the user who uses the browser and turn Padlink ON, " + again};
}

// "Open the selected Brenvale installation and turn Padlink ON.": the first folder on the way
// to the descriptor that is missing says why.
meaning explainPadlinkOff(const descriptorWay& way, const fs::path& descriptor) {
  // Taking an error_code keeps is_directory from throwing; it then returns false, so a folder that
  // cannot be examined is reported like a missing one.
  std::error_code failed;
  if (way.Configuration && !fs::is_directory(*way.Configuration, failed))
    return explainMissingFolder(way, platform::pathToUtf8(*way.Configuration));
  // Two steps up from the descriptor: past the Padlink folder that holds it to the application's
  // own folder, whose name is then quoted from the path.
  const fs::path brenvale = descriptor.parent_path().parent_path();
  if (way.Configuration && !fs::is_directory(brenvale, failed))
    return {"there is no folder \"" + platform::pathToUtf8(brenvale.filename()) + "\" in " +
                platform::pathToUtf8(*way.Configuration) +
                ": Brenvale has never run for this user",
            "start Brenvale as the user who uses the browser and turn Padlink ON, " + again};
  // From here on the application's folder exists. A missing Padlink folder and a missing
  // descriptor get the same text, and as the descriptor's path depends on the mode, the other
  // installation is offered as a cause too.
  const std::string other = otherMode(way.Mode);
  return {"there are no connection details at " + platform::pathToUtf8(descriptor) +
              ": Brenvale is not running, or Padlink is OFF in it, or the running installation "
              "is the " +
              other + " one (check it with --mode " + other + ")",
          "open Brenvale and turn Padlink ON, " + again +
              "; if Padlink is ON, the browser gives the host another configuration folder than "
              "this command has (it comes from " +
              std::string(way.Variable) + ")"};
}

}  // namespace

// Sentences are compared whole with the constants in messages, and the first match returns. An
// empty Fix, as for connected, means that there is nothing to do.
meaning explainSentence(std::string_view sentence, const descriptorWay& way) {
  namespace m = messages;
  const fs::path descriptor =
      way.Configuration ? descriptorPath(*way.Configuration, way.Mode) : fs::path();
  const std::string at = platform::pathToUtf8(descriptor);
  if (sentence == m::connected) return {"Brenvale answers through Padlink", ""};
  if (sentence == m::notRegistered)
    return {"the host refuses the caller: the manifest beside it does not admit this extension",
            "run brenvale-register install --extension-id <id> for the extension, " + again};
  // Has to come before the next test: without a configuration folder descriptor is empty, and
  // explainPadlinkOff would have no path to name. So padlinkOff is explained here when the
  // variable gives none.
  if (sentence == m::profileUnavailable || (!way.Configuration && sentence == m::padlinkOff))
    return explainNoFolder(way);
  if (sentence == m::padlinkOff) return explainPadlinkOff(way, descriptor);
  if (sentence == m::invalidConnection)
    return {"the connection details at " + at + " are damaged or of an unknown version",
            "toggle Padlink OFF and ON in Brenvale, " + again};
  if (sentence == m::notReachable) {
    const auto port = readPort(descriptor);
    return {"nothing answers at " +
                (port ? "127.0.0.1:" + std::to_string(*port) : std::string("the port")) +
                ", which " + at +
                " names: Brenvale has closed without removing it, or something blocks "
                "connections on this computer",
            "open Brenvale (or toggle Padlink OFF and ON), " + again +
                "; if it stays so, check that no security software blocks local connections"};
  }
  if (sentence == m::sessionExpired)
    return {"Brenvale no longer accepts the token in " + at + ": the local session has expired",
            "toggle Padlink OFF and ON in Brenvale, or refresh the connection in the panel"};
  if (sentence == m::busy) return {"Brenvale is too busy to answer now", "wait a moment, " + again};
  if (sentence == m::notConfirmed)
    return {"Brenvale answered the status request with an unexpected status code",
            "check Brenvale; it may need to be updated to work with this host"};
  if (sentence == m::invalidResponse)
    return {"Brenvale's answer could not be read",
            "check Brenvale; it may need to be updated to work with this host"};
  if (sentence == m::invalidLocalRequest)
    return {"the connection details at " + at + " cannot be used for a request",
            "toggle Padlink OFF and ON in Brenvale, " + again};
  // Three refusals of the request itself share one meaning, since the request is composed by this
  // tool and not by the user.
  if (sentence == m::invalidRequest || sentence == m::invalidSelection ||
      sentence == m::unsupportedRequest)
    return {
        "the host did not take the status request: it may be of another version than this "
        "tool",
        "install the host and brenvale-register from the same release"};
  // Reached by any sentence not matched above, so one that this tool does not know still gets an
  // explanation.
  return {"Brenvale answered the status request with an error", "check Brenvale, " + again};
}

}  // namespace brenvale::registration
