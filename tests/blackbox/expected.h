#pragma once

#include <string>
#include <string_view>
#include <vector>

// The answers the host must give, written out independently of the host's code. This is a
// second copy of the sentences and of the JSON escaping on purpose: the black-box tests are the
// oracle for the product, so they must not share the code they check. Keep it apart.
namespace brenvale::blackbox {

namespace sentence {
inline constexpr std::string_view notRegistered = "Extension is not registered for this host.";
inline constexpr std::string_view invalidRequest = "Invalid browser request.";
inline constexpr std::string_view noProfile = "Windows profile unavailable.";
inline constexpr std::string_view invalidSelection = "Invalid installation selection.";
inline constexpr std::string_view unsupportedRequest = "Unsupported request.";
inline constexpr std::string_view unsupportedAction = "Unsupported action.";
inline constexpr std::string_view padlinkOff =
    "Open the selected Brenvale installation and turn Padlink ON.";
inline constexpr std::string_view invalidConnection =
    "Invalid local connection. Toggle Padlink OFF and ON in Brenvale.";
inline constexpr std::string_view notReachable =
    "Brenvale is not reachable. Check the selected installation and Padlink switch.";
inline constexpr std::string_view actionUnconfirmed =
    "Action result unconfirmed. Check Brenvale before retrying.";
inline constexpr std::string_view sessionExpired = "Local session expired. Refresh the connection.";
inline constexpr std::string_view busy = "Brenvale is busy. Refresh before trying again.";
inline constexpr std::string_view notConfirmed =
    "Brenvale did not confirm the request. Check the app before retrying.";
inline constexpr std::string_view invalidResponse = "Invalid response from Brenvale.";
inline constexpr std::string_view actionConfirmed = "Action confirmed by Brenvale.";
inline constexpr std::string_view connected = "Connected to Brenvale.";
inline constexpr std::string_view offline =
    "Kick is offline; check whether local replay capture is enabled and running.";
inline constexpr std::string_view shieldMode = "Shield Mode blocks this action. Check Brenvale.";
inline constexpr std::string_view automationPaused = "Automation is paused in Brenvale.";
inline constexpr std::string_view cooldown =
    "Capture or effect is on cooldown. Wait before trying again.";
inline constexpr std::string_view resultUnconfirmed =
    "Result unconfirmed. Check Brenvale before trying again.";
inline constexpr std::string_view replayUnavailable =
    "Replay capture unavailable. Check the replay buffer and Clip Manager.";
inline constexpr std::string_view actionNotConfirmed =
    "Action not confirmed. Check Brenvale for details.";
}  // namespace sentence

// A JSON string as the host writes it: quotation mark and backslash escaped, \b \t \n \f \r,
// other control characters as \u00XX, < > & as \u003c \u003e \u0026, U+2028 and U+2029 as
// \u2028 and \u2029, everything else as its own UTF-8 bytes. `text` must be valid UTF-8.
std::string hostJsonString(std::string_view text);

// {"ok":false,"message":"..."} and {"ok":true,"message":"..."}.
std::string refusal(std::string_view message);
std::string success(std::string_view message);

struct catalogueEntry {
  std::string id{};
  std::string label{};
};

struct expectedStatus {
  std::string version{};
  std::string backend = "unknown";
  bool shield = false;
  bool paused = false;
  bool rewardConnected = false;
  bool clipReplay = false;
  std::string broadcastState = "unknown";
  std::vector<catalogueEntry> transformations{};
  std::vector<catalogueEntry> sounds{};
};

std::string statusRecord(const expectedStatus& status);
// {"ok":true,"message":"Connected to Brenvale.","status":{...}}
std::string connectedAnswer(const expectedStatus& status);

// {"mode":...,"op":"status"} and {"mode":...,"op":"action","id":...}, as the extension sends them.
std::string statusRequest(std::string_view mode = "public");
std::string actionRequest(std::string_view id, std::string_view mode = "public");

}  // namespace brenvale::blackbox
