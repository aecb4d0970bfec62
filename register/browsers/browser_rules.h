#pragma once

#include <array>
#include <string>
#include <string_view>

// How a browser treats a host's registration, the host, and the extensions of its profiles: the
// rules that status, check and install go by, each as the browser was seen to follow it. Linux:
// every rule is pinned by a row of tests/browser/check_table.py against Debian's Chromium 156.
// Windows and macOS, and Google Chrome, Microsoft Edge, Brave and Vivaldi, cannot be run here:
// there the same rules are taken from the browsers' shared code and documentation, not seen.
//
// The registration, read as the browser reads it:
// - the one for the user is taken before the machine's; a key without a value, or a link to
//   nothing, is passed over (status, check);
// - the manifest may begin with a UTF-8 byte-order mark (Notepad writes one);
// - "name" must be the host's and "type" "stdio", else notFound; JSON that does not read,
//   notFound;
// - "allowed_origins" may list several extensions: each of them is admitted; an empty list gives
//   forbidden, and one entry that is not chrome-extension://<id>/ (a wildcard, say) notFound
//   for all;
// - "path" must be a full path on Linux and macOS (else notFound); on Windows a relative one is
//   taken from the manifest's folder. A program that does not exist, also through a link that
//   leads nowhere, gives notFound; one the system will not start (no run bit, a folder) starts
//   and ends at once (endedEarly); a link to the host starts the host, which then finds its own
//   manifest beside the file the link leads to.
//
// The host's answer: the browser takes the first whole frame and nothing after it; the exit
// status and what goes to standard error do not matter. A host that ends before its answer gives
// endedEarly, or exited when it had read the message; one that announces more than 1 MiB gives
// communicating, and a frame that is not JSON invalidJson, or communicating when the host ended
// before reading the message (unreadable). JSON without "ok" or "message" reaches the panel as
// it is.
//
// The extensions that count: those the profile's Preferences (Secure Preferences on Windows and
// macOS) record, not turned off ("disable_reasons"), and for one loaded unpacked, only while its
// folder exists: a panel whose folder is gone is dropped at the browser's next start. An
// extension without the "nativeMessaging" permission gets no chrome.runtime.sendNativeMessage at
// all. A newly loaded extension reaches Preferences some 6 to 10 seconds later, while the
// browser runs: until then nothing outside the browser can know of it.
namespace brenvale::registration {

// What a browser tells the extension when it stops at a link of the chain.
namespace browserMessage {
inline constexpr std::string_view notFound = "Specified native messaging host not found.";
inline constexpr std::string_view forbidden =
    "Access to the specified native messaging host is forbidden.";
inline constexpr std::string_view exited = "Native host has exited.";
inline constexpr std::string_view communicating =
    "Error when communicating with the native messaging host.";
inline constexpr std::string_view invalidJson =
    "The sender sent an invalid JSON message; message ignored.";
// A host that ends at once, before it reads the message: which of the two the browser says
// depends on which it sees first, its write failing or the end of the host's output.
inline constexpr std::string_view endedEarly = "(exited or communicating)";
// An answer that is not JSON: invalidJson, or communicating when the host ended before it read
// the message, for the same reason.
inline constexpr std::string_view unreadable = "(invalid JSON or communicating)";
}  // namespace browserMessage

// The browser's own words for an outcome: its sentence once, or both of endedEarly's or
// unreadable's.
std::array<std::string_view, 2> browserWords(std::string_view outcome);

// True when outcome is one of the browser's words (or endedEarly, unreadable), not a sentence
// of the host.
bool browserSays(std::string_view outcome);

// "Chromium says "..."", or "... says "A" or "B"" for endedEarly and unreadable.
std::string describeBrowserWords(std::string_view title, std::string_view outcome);

// The member of an extension's record in a profile that says it is turned off: a list of
// reasons that is not empty (Chromium 156), or a number other than 0 (older versions).
inline constexpr std::string_view disableReasonsMember = "disable_reasons";

}  // namespace brenvale::registration
