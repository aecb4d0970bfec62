#pragma once

#include <filesystem>
#include <optional>

// Whether the Windows installer put the host on this computer. One implementation per system
// family: setup_entry-posix.cc, setup_entry-win32.cc.
namespace brenvale::registration {

// The folder that the Windows installer put the host into, as its entry in Installed apps names
// it (InstallLocation; the entry for you first, then the one for every user). nullopt where there
// is none, and on Linux and macOS, which have no such installer.
std::optional<std::filesystem::path> findSetupFolder();

}  // namespace brenvale::registration
