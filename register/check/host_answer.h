#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "register/browsers/locations.h"

// The host's answer to check's status request, and what each of its sentences means for the
// person at the panel.
namespace brenvale::registration {

// The framed status request for mode, as the panel sends it.
std::string composeStatusRequest(std::string_view mode);

// What a status answer says of the application, when it is connected.
struct applicationState {
  std::string Version;
  std::string Backend;
  std::string BroadcastState;
  std::size_t Transformations = 0;
  std::size_t Sounds = 0;
};

struct hostAnswer {
  bool OK = false;
  std::string Message;
  std::optional<applicationState> Status;
  std::size_t Trailing = 0;  // bytes after the frame, which the browser passes over
};

// Reads what the host wrote as the browser reads it: the first frame, a JSON object with ok and
// message. Fails, saying what is wrong, when there is no whole frame of that (failure::
// endOfInput when the output ends first, invalidSize for a length the browser refuses,
// malformed for what is not JSON, invalidValue for JSON without ok and message).
[[nodiscard]] result<hostAnswer> readHostAnswer(std::string_view output);

// What led to a sentence, and what to do about it.
struct meaning {
  std::string Text;
  std::string Fix;
};

// The way to the connection details as this command finds it, and so the host that it starts:
// the configuration folder, and the variable that gives it on Family's systems.
struct descriptorWay {
  osFamily Family = osFamily::gnuLinux;
  std::optional<std::filesystem::path> Configuration;  // nullopt when the variable gives none
  std::string_view Variable;  // as platform::configurationVariable() names it
  std::string Mode;           // the installation asked about: public or development
};

// What the host's sentence means: where it looked, and what the user can do, in the words of
// way's system. For a missing descriptor, the first folder on the way that is missing tells
// what is wrong: the configuration folder, "Okomari Brenvale" (Brenvale has never run here), or
// "Padlink" or the descriptor (Padlink is OFF). The descriptor's port is read when that helps,
// never its token.
meaning explainSentence(std::string_view sentence, const descriptorWay& way);

}  // namespace brenvale::registration
