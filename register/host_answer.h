#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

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
};

// True when output holds all that the browser waits for of an answer: a whole frame, or a
// length that no answer may have.
bool answerComplete(std::string_view output);

// Reads all that the host wrote: exactly one frame of a JSON object with ok and message.
// Fails, saying what is wrong, for anything else.
[[nodiscard]] result<hostAnswer> readHostAnswer(std::string_view output);

// What led to a sentence, and what to do about it.
struct meaning {
  std::string Text;
  std::string Fix;
};

// What the host's sentence means: where it looked, and what the user can do. descriptor is
// where the host looks for the connection details, below the configuration folder that the
// variables named by source give; the descriptor's port is read when that helps, never its
// token.
meaning explainSentence(std::string_view sentence, const std::filesystem::path& descriptor,
                        std::string_view mode, std::string_view source);

}  // namespace brenvale::registration
