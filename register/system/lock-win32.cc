#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <string>

#include "base/platform.h"
#include "channel/native_host.h"
#include "register/system/lock.h"

namespace brenvale::registration {
namespace {

std::wstring widen(std::string_view text) { return platform::pathFromUtf8(text).native(); }

// This user's security identifier as text, e.g. S-1-5-21-...-1001.
result<std::wstring> describeUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return platform::systemFailure(failure::unwritable, "cannot tell who you are", GetLastError());
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::wstring text;
  std::string buffer(size, '\0');
  LPWSTR sid = nullptr;
  const bool known =
      size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid);
  const DWORD code = GetLastError();
  CloseHandle(token);
  if (!known) return platform::systemFailure(failure::unwritable, "cannot tell who you are", code);
  text = sid;
  LocalFree(sid);
  return text;
}

// Global: the same lock in every session of the user, and for the machine in all of them.
result<std::wstring> nameLock(scope where) {
  std::wstring name = L"Global\\" + widen(hostName) + L".lock";
  if (where == scope::system) return name;
  auto user = describeUser();
  if (!user) return user.error();
  return name + L"." + *user;
}

}  // namespace

// A mutex that a run held when it ended is abandoned, and the next run takes it as it is.
result<runLock> takeLock(scope where, std::chrono::milliseconds wait) {
  auto name = nameLock(where);
  if (!name) return name.error();
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name->c_str());
  if (mutex == nullptr)
    return platform::systemFailure(failure::unwritable, "cannot make the lock", GetLastError());
  const DWORD waited = WaitForSingleObject(mutex, static_cast<DWORD>(wait.count()));
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
    return runLock([mutex] {
      ReleaseMutex(mutex);
      CloseHandle(mutex);
    });
  const DWORD code = GetLastError();
  CloseHandle(mutex);
  if (waited == WAIT_TIMEOUT) return fail(failure::busy, "another run holds the lock");
  return platform::systemFailure(failure::unwritable, "cannot take the lock", code);
}

}  // namespace brenvale::registration
