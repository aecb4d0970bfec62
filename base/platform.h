#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/byte_stream.h"
#include "base/error.h"

// What the host needs of the operating system. One implementation per system family
// (platform-posix.cc, platform-win32.cc); nothing else in the host depends on the system.
namespace brenvale::platform {

// Makes the process fit for one run: standard streams raw and binary, a reader that has gone
// away makes a write fail instead of ending the process, no error dialogs.
void prepareProcess();

// The full path of the running program file, links resolved.
result<std::filesystem::path> executablePath();

// The user's configuration directory. Windows: the AppData environment variable, unchanged.
// Linux: $XDG_CONFIG_HOME when it is absolute, else $HOME/.config. macOS:
// $HOME/Library/Application Support. Unset or empty values make it unavailable.
result<std::filesystem::path> configurationDirectory();

// A file opened for reading only; it is closed when the returned source is destroyed.
result<std::unique_ptr<byteSource>> openForReading(const std::filesystem::path& path);

// Standard input and output as raw, unbuffered byte streams. Reads of standard input take
// only the bytes asked for.
byteSource& standardInput();
byteSink& standardOutput();

// A path from UTF-8 text, and back, by the system's rules.
std::filesystem::path pathFromUtf8(std::string_view text);
std::string pathToUtf8(const std::filesystem::path& path);

// UTF-16 text of the system as UTF-8; an unpaired surrogate becomes U+FFFD. Windows only.
std::string utf8FromWide(std::wstring_view wide);

}  // namespace brenvale::platform
