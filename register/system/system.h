#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/platform.h"
#include "register/browsers/browser.h"
#include "register/browsers/locations.h"
#include "register/system/undo.h"

// What the tool needs of the operating system: files, and the browsers' registrations (copies
// of the manifest in folders on Linux and macOS, registry keys on Windows). One implementation
// per system family: system-posix.cc, system-win32.cc.
namespace brenvale::registration {

// The host program's file name (brenvale-host, or brenvale-host.exe on Windows): set by the
// build.
inline constexpr std::string_view hostProgramName = BRENVALE_HOST_PROGRAM;

// The host program's path as the host will know itself: absolute against the working folder,
// and on Linux and macOS with links resolved, since the host looks for its manifest beside
// the file it really is (Windows names the program as it was started).
[[nodiscard]] result<std::filesystem::path> resolveHostPath(const std::filesystem::path& given);

// The machine's folder for copies of a host whose own folder cannot be written, which every
// user may read and run from: /var/lib/<host name> on Linux, /Library/Application
// Support/<host name> on macOS; none on Windows, where a machine-wide host is in Program Files.
std::filesystem::path machineCopiesFolder();

// True when a and b name the same file by the system's rules for names.
bool samePath(const std::filesystem::path& a, const std::filesystem::path& b);

// True when this user may create files in folder, as far as the system says without trying.
bool writableFolder(const std::filesystem::path& folder);

// True when file is this user's own, or is not there. Always true on Windows, where the folders
// the tool writes into are one user's or the administrators'.
bool ownedByThisUser(const std::filesystem::path& file);

// Who owns file (a link itself, not what it leads to), for a sentence: "root",
// "alice (uid 1000)", or "uid 4242" for a user without a name; "somebody" when it cannot be told.
std::string describeOwnerOf(const std::filesystem::path& file);

// Removes a file, never a folder, and never what a symbolic link leads to (the link goes); false
// when there was none.
[[nodiscard]] result<bool> removeFile(const std::filesystem::path& file);

// Keeps what stands at file under a second name in the same folder, so that it can be put back
// exactly as it was: the entry itself, a symbolic link as the link, a file with its own mode,
// owner and content, never a copy. The entry stays in place too where the system allows.
// Gives the second name, or nullopt when nothing stands at file; fails for a folder.
[[nodiscard]] result<std::optional<std::filesystem::path>> keepAside(
    const std::filesystem::path& file);

// Moves what stands at file to a name beside it as keepAside names it, for a file that cannot be
// replaced where it stands: a program that runs, on Windows, which can be renamed but not
// replaced. restoreEntry puts it back. Gives the name, or nullopt when nothing stands at file.
[[nodiscard]] result<std::optional<std::filesystem::path>> moveAside(
    const std::filesystem::path& file);

// Makes file as it was when keepAside or moveAside looked at it: puts back what was kept, in place
// of whatever stands at file now, or removes what stands there when nothing was kept. Fails with
// the system's reason alone, for the message of the undo.
[[nodiscard]] result<void> restoreEntry(const std::optional<std::filesystem::path>& kept,
                                        const std::filesystem::path& file);

// One registration: where Owner finds this host's manifest, for the user or the machine.
struct target {
  browser Owner;
  scope Where;
  friend bool operator==(const target&, const target&) = default;
};

// Whether a registration is a copy of the manifest (Linux, macOS), which then holds the host's
// path too, or a registry key that names the manifest's file (Windows).
inline constexpr bool registrationsHoldTheManifest = thisFamily != osFamily::windows;

// The folder that holds the registration's copy of the manifest; nullopt where the registration
// is a registry key. Fails when the place cannot be known (no home directory).
[[nodiscard]] result<std::optional<std::filesystem::path>> findRegistrationFolder(const target& t);

// The registration's place as people should read it: the file of the copy, or the registry
// key. Fails when the place cannot be known (no home directory).
[[nodiscard]] result<std::string> describeLocation(const target& t);

// Registers the manifest at manifestFile, whose content is manifestText, creating what is
// missing on the way; log learns how to take each change back.
[[nodiscard]] result<void> writeRegistration(const target& t,
                                             const std::filesystem::path& manifestFile,
                                             std::string_view manifestText, undoLog& log);

// Removes the registration and nothing around it; false when there was none. log learns how
// to put it back exactly as it was. created learns where the records of the folders or keys
// that install created for it are, for removeCreated once every registration that is to go has
// gone; until then the records stay.
[[nodiscard]] result<bool> removeRegistration(const target& t, std::vector<std::string>& created,
                                              undoLog& log);

// The records of created folders that a run that did not finish left beside no registration, or
// above it (Linux, macOS): created learns where they are, for removeCreated. Nothing on Windows.
void findUnfinished(const target& t, std::vector<std::string>& created);

// Removes each of the folders or keys that the records in created name and that nothing is left
// in, innermost first; each record stays until the last of its folders or keys has gone.
void removeCreated(std::vector<std::string> created);

// A registration found in place.
struct registered {
  std::string Where;               // as describeLocation() gives it
  std::filesystem::path Manifest;  // the manifest the browser reads; empty when none is named
  bool Copy;                       // the registration is itself a copy of the manifest
};

[[nodiscard]] result<std::optional<registered>> findRegistration(const target& t);

}  // namespace brenvale::registration
