/*
 * Reads one registry string under the host's uninstall key and gives the first that is not empty.
 */
#include "register/system/setup_entry.h"

#include <windows.h>

#include <string>

#include "base/platform.h"
#include "channel/native_host.h"

namespace brenvale::registration {

std::optional<std::filesystem::path> findSetupFolder() {
  // The key that the installer writes, named after the host.
  const std::wstring entry = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                             platform::pathFromUtf8(hostName).native();
  for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    wchar_t folder[MAX_PATH + 1];
    // In bytes, and overwritten by RegGetValueW, so it is set afresh for each root.
    DWORD size = sizeof folder;
    // A missing key, a value of another type or a path too long for the buffer fails here, and the
    // next root is tried.
    if (RegGetValueW(root, entry.c_str(), L"InstallLocation", RRF_RT_REG_SZ, nullptr, folder,
                     &size) == ERROR_SUCCESS &&
        folder[0] != L'\0')
      return std::filesystem::path(folder);
  }
  return std::nullopt;
}

}  // namespace brenvale::registration
