#include "register/browsers/running.h"

#include <windows.h>

namespace brenvale::registration {

bool browserRunsWith(const std::filesystem::path& folder) {
  // The running browser holds its lockfile open without sharing it.
  const std::filesystem::path lock = folder / L"lockfile";
  HANDLE opened = CreateFileW(lock.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened != INVALID_HANDLE_VALUE) {
    CloseHandle(opened);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace brenvale::registration
