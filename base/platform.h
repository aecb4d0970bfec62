#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/byte_stream.h"
#include "base/error.h"

// What the programs need of the operating system. One implementation per system family
// (platform-posix.cc, platform-win32.cc); nothing else depends on the system. A failure of the
// system has the system's own sentence as its text ("Permission denied"), so that a caller can
// show it after what it was doing.
namespace brenvale::platform {

// A system call's failure as an error of kind: the system's own sentence for code (errno on
// Linux and macOS; a Windows error code or registry status), led by context when there is one,
// as addContext leads it: "cannot write /x: Permission denied".
[[nodiscard]] error systemFailure(failure kind, std::string_view context, unsigned long code);

// The same for the system call that has just failed on this thread: errno, or GetLastError().
[[nodiscard]] error lastSystemFailure(failure kind, std::string_view context = {});

// Makes the process fit for one run: standard streams raw and binary, a reader that has gone
// away makes a write fail instead of ending the process, no error dialogs.
void prepareProgram();

// The full path of the running program file, links resolved.
[[nodiscard]] result<std::filesystem::path> executablePath();

// The user's configuration directory. Windows: the AppData environment variable, unchanged.
// Linux: $XDG_CONFIG_HOME when it is absolute, else $HOME/.config. macOS:
// $HOME/Library/Application Support. Unset or empty values make it unavailable.
[[nodiscard]] result<std::filesystem::path> configurationDirectory();

// The environment variable that configurationDirectory() takes its folder from, for messages:
// "AppData" on Windows; on Linux "XDG_CONFIG_HOME" when it is an absolute path, else "HOME";
// "HOME" on macOS. Named also when it is not set.
std::string_view configurationVariable();

// The user's home folder: $HOME on Linux and macOS, USERPROFILE on Windows. Unset, empty or,
// on Linux and macOS, relative values make it unavailable.
[[nodiscard]] result<std::filesystem::path> homeDirectory();

// Where programs keep files of their own for this user, apart from settings. Windows: the
// LocalAppData environment variable, unchanged. Linux: $XDG_DATA_HOME when it is absolute, else
// $HOME/.local/share. macOS: $HOME/Library/Application Support. Unset or empty values make it
// unavailable.
[[nodiscard]] result<std::filesystem::path> userDataDirectory();

// Where programs keep this user's data that stays on this machine, as browsers keep their
// profiles. Windows: the LocalAppData environment variable, unchanged. Linux and macOS: the
// configuration directory, as above. Unset or empty values make it unavailable.
[[nodiscard]] result<std::filesystem::path> localDataDirectory();

// A regular file open for reading, and its size when it was opened (it may change while it is
// read). The file is closed when Content is destroyed.
struct regularFile {
  std::unique_ptr<byteSource> Content;
  std::uint64_t Size = 0;
};

// Opens a regular file, or what a symbolic link leads to, for reading only, and never waits on
// it: a named pipe, a device, a socket or a folder is refused with failure::unreadable before
// anything is read from it. A name that does not exist fails with failure::notFound.
[[nodiscard]] result<regularFile> openRegularFile(const std::filesystem::path& path);

// Who may read a file that is written; everyoneMayRun is for a program, which all may also run.
enum class readers { owner, everyone, everyoneMayRun };

// Puts bytes into file so that no reader ever sees half of it, in two steps, for a caller that
// may have something to do in between. The first writes a new temporary file in the same folder
// (named by composeScratchName, base/scratch_name.h, of kind "tmp"), flushed to disk, and gives
// its path; on failure none is left.
[[nodiscard]] result<std::filesystem::path> writeTemporaryFile(const std::filesystem::path& file,
                                                               std::string_view bytes,
                                                               readers access);
// The second renames it over file; on failure the temporary file is removed.
[[nodiscard]] result<void> putInPlace(const std::filesystem::path& temporary,
                                      const std::filesystem::path& file);

// Both steps at once. On failure file is as it was and the temporary file is gone.
[[nodiscard]] inline result<void> writeFileAtomically(const std::filesystem::path& file,
                                                      std::string_view bytes, readers access) {
  auto temporary = writeTemporaryFile(file, bytes, access);
  if (!temporary) return temporary.error();
  return putInPlace(*temporary, file);
}

// This run's id, the one that its scratch names hold (base/scratch_name.h).
std::uint64_t currentRunID();

// False once the run of that id has ended (or never was): what it left behind is nobody's.
bool runGoingOn(std::uint64_t runID);

// Standard input and output as raw, unbuffered byte streams. Reads of standard input take
// only the bytes asked for.
byteSource& standardInput();
byteSink& standardOutput();

// Waits, for at most milliseconds, until standard input holds something to read or has ended,
// and reads none of it. A program that answers without reading its input waits so before it
// ends: the browser writes its message after starting it, and a write into a pipe whose reader
// has gone fails, which the browser reports in place of the answer.
void awaitStandardInput(int milliseconds);

// The reads in which a long answer of the bridge is best taken: Windows' cost more each, under
// Wine above all, and pay for a larger buffer.
#if defined(_WIN32)
inline constexpr std::size_t longReadSize = 262144;
#else
inline constexpr std::size_t longReadSize = 65536;
#endif

// Waits until a connected socket (a descriptor, or a SOCKET on Windows) can be read from, or
// written to when forWriting, for at most milliseconds: true when it can (or has failed, which
// the next read or write tells), false when the time ran out or the wait was interrupted.
// Windows' select costs each wait several milliseconds more than its poll does.
[[nodiscard]] result<bool> waitForSocket(std::uintptr_t socket, bool forWriting, int milliseconds);

// A path from UTF-8 text, and back, by the system's rules.
std::filesystem::path pathFromUtf8(std::string_view text);
std::string pathToUtf8(const std::filesystem::path& path);

}  // namespace brenvale::platform
