// Another program's mutex of the name that a lock of the tool has, for the tests under Wine:
// made with the system's default security, as any user's program makes one, taken and held.
//   lock-holder.exe machine|user MARKER
// Takes the machine's or this user's name, writes the file MARKER once it holds the mutex, and
// holds it until it is ended.
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <string>

namespace {

std::wstring describeUser() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  char buffer[512];
  DWORD size = sizeof(buffer);
  LPWSTR sid = nullptr;
  GetTokenInformation(token, TokenUser, buffer, size, &size);
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid);
  std::wstring text = sid != nullptr ? sid : L"";
  LocalFree(sid);
  CloseHandle(token);
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  std::wstring name = L"Global\\com.okomari.brenvale.lock";
  if (std::wstring(argv[1]) == L"user") name += L"." + describeUser();
  HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
  if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return 1;
  HANDLE marker = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(marker);
  Sleep(INFINITE);
  return 0;
}
