#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/platform.h"
#include "channel/native_host.h"
#include "register/system/lock.h"
#include "register/system/system.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

std::wstring widen(std::string_view text) { return platform::pathFromUtf8(text).native(); }

std::string narrow(const std::wstring& text) { return platform::pathToUtf8(fs::path(text)); }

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

constexpr const wchar_t* administrators = L"S-1-5-32-544";
constexpr const wchar_t* localSystem = L"S-1-5-18";

// The owner of a kernel object or a file, as text; empty when it cannot be told.
std::wstring findOwner(HANDLE object, SE_OBJECT_TYPE type) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(object, type, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return {};
  std::wstring text;
  LPWSTR sid = nullptr;
  if (owner != nullptr && ConvertSidToStringSidW(owner, &sid)) {
    text = sid;
    LocalFree(sid);
  }
  LocalFree(descriptor);
  return text;
}

// "DOMAIN\name (S-1-...)", or the identifier alone, for a sentence.
std::string nameAccount(const std::wstring& sidText) {
  PSID sid = nullptr;
  if (sidText.empty() || !ConvertStringSidToSidW(sidText.c_str(), &sid)) return "somebody unknown";
  wchar_t name[256], domain[256];
  DWORD nameSize = 256, domainSize = 256;
  SID_NAME_USE use;
  std::string shown = narrow(sidText);
  if (LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
    shown = narrow(std::wstring(domain) + L"\\" + name) + " (" + shown + ")";
  LocalFree(sid);
  return shown;
}

// A named mutex that only owners may open, held. One that somebody else made first (its owner
// is not among owners, or it shuts this run out) is passed over, never waited on: the run goes
// on under its other locks.
result<runLock> takeMutex(const std::wstring& name, const std::wstring& sddl,
                          const std::vector<std::wstring>& owners, clock::time_point until) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr))
    return platform::systemFailure(failure::unwritable, "cannot make the lock", GetLastError());
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  HANDLE mutex = CreateMutexW(&attributes, FALSE, name.c_str());
  const DWORD made = GetLastError();
  LocalFree(descriptor);
  if (mutex == nullptr) {
    if (made == ERROR_ACCESS_DENIED) return runLock();
    return platform::systemFailure(failure::unwritable, "cannot make the lock", made);
  }
  if (made == ERROR_ALREADY_EXISTS) {
    const std::wstring owner = findOwner(mutex, SE_KERNEL_OBJECT);
    if (std::ranges::find(owners, owner) == owners.end()) {
      CloseHandle(mutex);
      return runLock();
    }
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now());
  const DWORD waited =
      WaitForSingleObject(mutex, static_cast<DWORD>(std::max<long long>(left.count(), 0)));
  // A mutex that a run held when it ended is abandoned, and the next run takes it as it is.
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

}  // namespace

// Global: the same lock in every session of the user, and for the machine in all of them.
result<runLock> takeLock(scope where, lockUse, clock::time_point until) {
  const std::wstring name = L"Global\\" + widen(hostName) + L".lock";
  if (where == scope::system)
    return takeMutex(name, L"O:BAD:P(A;;GA;;;BA)(A;;GA;;;SY)", {administrators, localSystem},
                     until);
  auto user = describeUser();
  if (!user) return user.error();
  return takeMutex(name + L"." + *user,
                   L"O:" + *user + L"D:P(A;;GA;;;" + *user + L")(A;;GA;;;SY)", {*user}, until);
}

// A file that is open alone while a run changes the folder, and shared while runs only look;
// it goes once the last run that held it has closed it.
result<runLock> takeFolderLock(const fs::path& folder, lockUse use, clock::time_point until) {
  if (!writableFolder(folder)) return runLock();
  auto user = describeUser();
  if (!user) return user.error();
  const fs::path file = folder / widen("." + std::string(hostName) + ".lock");
  const DWORD access = GENERIC_READ | (use == lockUse::change ? GENERIC_WRITE : 0);
  const DWORD share = use == lockUse::change ? 0 : FILE_SHARE_READ;
  for (;;) {
    HANDLE held = CreateFileW(file.c_str(), access, share, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code != ERROR_SHARING_VIOLATION)
        return platform::systemFailure(failure::unwritable,
                                       "cannot open the lock file " + showPath(file), code);
      if (clock::now() >= until) return fail(failure::busy, "another run holds " + showPath(file));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool plain =
        GetFileInformationByHandle(held, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    const std::wstring owner = findOwner(held, SE_FILE_OBJECT);
    if (!plain || (owner != *user && owner != administrators)) {
      CloseHandle(held);
      return fail(failure::unwritable,
                  "cannot use the lock file " + showPath(file) + ": " +
                      (plain ? "it belongs to " + nameAccount(owner) +
                                   ", not to you, and a run never waits on another's lock; a run "
                                   "of theirs may be under way there: try again once it has ended"
                             : std::string("it is no regular file: remove it, then try again")));
    }
    return runLock([held, file] {
      CloseHandle(held);
      DeleteFileW(file.c_str());  // fails, and stays, while another run holds it
    });
  }
}

}  // namespace brenvale::registration
