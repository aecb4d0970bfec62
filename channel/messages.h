#pragma once

#include <string_view>

// The fixed sentences the host answers with. Nothing else ever goes into a response's
// message, so no text of the application or the platform can reach the browser.
namespace brenvale::messages {

// Before the request reaches the bridge client.
inline constexpr std::string_view notRegistered = "Extension is not registered for this host.";
inline constexpr std::string_view invalidRequest = "Invalid browser request.";
inline constexpr std::string_view profileUnavailable = "Windows profile unavailable.";

// Admission.
inline constexpr std::string_view invalidSelection = "Invalid installation selection.";
inline constexpr std::string_view unsupportedRequest = "Unsupported request.";
inline constexpr std::string_view unsupportedAction = "Unsupported action.";

// Connection descriptor.
inline constexpr std::string_view padlinkOff =
    "Open the selected Brenvale installation and turn Padlink ON.";
inline constexpr std::string_view invalidConnection =
    "Invalid local connection. Toggle Padlink OFF and ON in Brenvale.";

// Exchange.
inline constexpr std::string_view invalidLocalRequest = "Invalid local request.";
inline constexpr std::string_view notReachable =
    "Brenvale is not reachable. Check the selected installation and Padlink switch.";
inline constexpr std::string_view actionUnconfirmed =
    "Action result unconfirmed. Check Brenvale before retrying.";
inline constexpr std::string_view sessionExpired = "Local session expired. Refresh the connection.";
inline constexpr std::string_view busy = "Brenvale is busy. Refresh before trying again.";
inline constexpr std::string_view notConfirmed =
    "Brenvale did not confirm the request. Check the app before retrying.";

// Result.
inline constexpr std::string_view invalidResponse = "Invalid response from Brenvale.";
inline constexpr std::string_view actionConfirmed = "Action confirmed by Brenvale.";
inline constexpr std::string_view connected = "Connected to Brenvale.";

// Failure wording of the application's own error texts.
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

}  // namespace brenvale::messages
