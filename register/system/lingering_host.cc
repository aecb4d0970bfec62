// A stand-in for the host, for check's tests under Wine: starts a copy of itself that is given
// its output, and ends. The copy answers "Connected to Brenvale." in one frame and then holds
// that output for a minute, so that whoever takes the frame knows that the copy was running,
// and whoever waits for the end of the output waits out check's deadline. The copy's command
// line ends in " --linger", for a test that looks for it among the running programs.
#include <windows.h>

#include <string>

namespace {

std::wstring ownPath() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

int answerAndLinger() {
  static const char frame[] = "\x2e\x00\x00\x00{\"ok\":true,\"message\":\"Connected to Brenvale.\"}";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), frame, sizeof frame - 1, &written, nullptr);
  Sleep(60000);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && std::wstring(argv[1]) == L"--linger") return answerAndLinger();
  const std::wstring self = ownPath();
  std::wstring command = L"\"" + self + L"\" --linger";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &start, &started))
    return 1;
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return 0;
}
