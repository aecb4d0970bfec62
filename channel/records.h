#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvale {

// The browser's one request.
struct request {
  std::string Mode;  // installation selection
  std::string Op;    // operation
  std::string ID;    // action identifier; empty when the request carries none
};

// One catalogue entry: a stream transformation or a sound pad.
struct action {
  std::string ID;
  std::string Label;
};

// The cleaned state of the desktop application that a successful status request carries.
struct status {
  std::string Version;
  std::string Backend;
  bool Shield = false;
  bool Paused = false;
  bool RewardConnected = false;
  bool ClipReplay = false;
  std::string BroadcastState;
  std::vector<action> Transformations;
  std::vector<action> Sounds;
};

// The host's one answer. Its message is always one of the fixed sentences, which live as long
// as the program, so no text of the application or the platform can get into it.
struct response {
  bool OK = false;
  std::string_view Message;
  std::optional<status> Status;  // left out of the JSON when absent
};

}  // namespace brenvale
