#pragma once

#include <filesystem>

// Whether a browser runs with a user-data folder now. One implementation per system family:
// running-posix.cc, running-win32.cc.
namespace brenvale::registration {

// True when a browser holds folder as its user-data folder now: on Linux and macOS its
// SingletonLock link names a program that runs, on Windows its lockfile is held open. Only
// reads; false when that cannot be told.
bool browserRunsWith(const std::filesystem::path& folder);

}  // namespace brenvale::registration
