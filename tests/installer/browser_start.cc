// Starts a native-messaging host as a Chromium-family browser on Windows does, for the
// installer tests under Wine: the manifest from the browser's registry key, the host from the
// manifest's path (relative to the manifest's folder when it is relative), started through
//   cmd.exe /d /s /c ""<host>" <origin> --parent-window=0" < \\.\pipe\...in > \\.\pipe\...out
// Sends the bytes of REQUEST-FILE, DELAY milliseconds after the host's side opened the pipes
// (default 0), writes what the host answered to standard output and exits with the host's exit
// code; 101 when the host had gone before its message could be written, as a browser then
// reports a broken pipe in place of the answer; 102 and what cmd.exe said, on standard error,
// when cmd.exe could not start the host (its own exit code 9009, which a Linux parent would see
// as 49, its low byte); 100 and a line on standard error when something else failed.
//   browser-start.exe HKCU|HKLM KEY ORIGIN REQUEST-FILE [DELAY]
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr DWORD limitMs = 60000;

int failed(const std::wstring& what) {
  std::fwprintf(stderr, L"browser-start: %ls (error %lu)\n", what.c_str(), GetLastError());
  return 100;
}

std::wstring wide(const std::string& utf8) {
  std::wstring out(utf8.size(), L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                    out.data(), static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

std::string readFile(const std::wstring& name) {
  std::ifstream in(name.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The string member "path" of the manifest, unescaped: a character escaped by a backslash, or
// \uXXXX below U+0800 (the registration tool writes & as \u0026); the manifests here need no
// more.
std::string manifestPath(const std::string& json) {
  std::size_t at = json.find("\"path\"");
  if (at == std::string::npos) return {};
  at = json.find('"', json.find(':', at) + 1);
  std::string value;
  for (std::size_t i = at + 1; i < json.size() && json[i] != '"'; ++i) {
    if (json[i] == '\\' && i + 5 < json.size() && json[i + 1] == 'u') {
      const unsigned long c = std::stoul(json.substr(i + 2, 4), nullptr, 16);
      if (c < 0x80) {
        value += static_cast<char>(c);
      } else {
        value += static_cast<char>(0xC0 | (c >> 6));
        value += static_cast<char>(0x80 | (c & 0x3F));
      }
      i += 5;
      continue;
    }
    if (json[i] == '\\' && i + 1 < json.size()) ++i;
    value += json[i];
  }
  return value;
}

// Quoted as the browser quotes a program for CommandLineToArgvW: only when it must be.
std::wstring quoteIfNeeded(const std::wstring& arg) {
  if (arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  return L"\"" + arg + L"\"";
}

// Waits for an overlapped operation, giving up when the process ends first.
bool finish(HANDLE pipe, OVERLAPPED& o, HANDLE process, DWORD& moved) {
  const HANDLE both[] = {o.hEvent, process};
  if (WaitForMultipleObjects(2, both, FALSE, limitMs) != WAIT_OBJECT_0) return false;
  return GetOverlappedResult(pipe, &o, &moved, FALSE) != 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5 && argc != 6)
    return failed(L"usage: browser-start.exe HKCU|HKLM KEY ORIGIN REQUEST-FILE [DELAY]");
  const DWORD delay = argc == 6 ? static_cast<DWORD>(std::wcstoul(argv[5], nullptr, 10)) : 0;
  const HKEY root = std::wstring(argv[1]) == L"HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  wchar_t registered[4096];
  DWORD size = sizeof(registered);
  if (RegGetValueW(root, argv[2], nullptr, RRF_RT_REG_SZ, nullptr, registered, &size) !=
      ERROR_SUCCESS)
    return failed(L"no manifest registered at " + std::wstring(argv[2]));
  const std::wstring manifest = registered;
  std::wstring host = wide(manifestPath(readFile(manifest)));
  if (host.empty()) return failed(L"no path in " + manifest);
  if (host.size() < 2 || (host[1] != L':' && host[0] != L'\\'))
    host = manifest.substr(0, manifest.find_last_of(L'\\') + 1) + host;

  const std::wstring tag =
      std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(GetTickCount64());
  const std::wstring inName = L"\\\\.\\pipe\\chrome.nativeMessaging.in." + tag;
  const std::wstring outName = L"\\\\.\\pipe\\chrome.nativeMessaging.out." + tag;
  const HANDLE in = CreateNamedPipeW(inName.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED,
                                     PIPE_TYPE_BYTE, 1, 0, 0, 5000, nullptr);
  const HANDLE out = CreateNamedPipeW(outName.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                      PIPE_TYPE_BYTE, 1, 0, 0, 5000, nullptr);
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE)
    return failed(L"cannot create the pipes");

  wchar_t comspec[MAX_PATH] = L"C:\\Windows\\system32\\cmd.exe";
  GetEnvironmentVariableW(L"COMSPEC", comspec, MAX_PATH);
  const std::wstring inner =
      quoteIfNeeded(host) + L" " + std::wstring(argv[3]) + L" --parent-window=0";
  std::wstring command =
      std::wstring(comspec) + L" /d /s /c \"" + inner + L"\" < " + inName + L" > " + outName;
  // What cmd.exe says when it cannot start the host goes into a file of its own, for the test
  // that fails then; the host itself writes nothing there.
  wchar_t folder[MAX_PATH], said[MAX_PATH];
  SECURITY_ATTRIBUTES inherited{sizeof(inherited), nullptr, TRUE};
  HANDLE errors = INVALID_HANDLE_VALUE;
  if (GetTempPathW(MAX_PATH, folder) != 0 && GetTempFileNameW(folder, L"bst", 0, said) != 0)
    errors = CreateFileW(said, GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (errors == INVALID_HANDLE_VALUE) return failed(L"cannot make a file for cmd.exe's errors");
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = errors;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &started))
    return failed(L"cannot start " + command);
  CloseHandle(errors);
  CloseHandle(started.hThread);

  OVERLAPPED o{};
  o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD moved = 0;
  for (const HANDLE pipe : {in, out}) {
    ResetEvent(o.hEvent);
    if (!ConnectNamedPipe(pipe, &o) && GetLastError() != ERROR_PIPE_CONNECTED &&
        (GetLastError() != ERROR_IO_PENDING || !finish(pipe, o, started.hProcess, moved)))
      return failed(L"the host's side never opened the pipes: " + command);
  }

  const std::string request = readFile(argv[4]);
  Sleep(delay);
  ResetEvent(o.hEvent);
  // A host that refuses its caller reads nothing, but the write must find it there: one that
  // is still waiting when the host ends unread only fails once the answer is on its way.
  bool wrote = WriteFile(in, request.data(), static_cast<DWORD>(request.size()), nullptr, &o) != 0;
  if (!wrote && GetLastError() == ERROR_IO_PENDING) {
    wrote = true;
    (void)finish(in, o, started.hProcess, moved);
  }
  CloseHandle(in);

  std::string answer;
  char buffer[4096];
  for (;;) {
    ResetEvent(o.hEvent);
    DWORD got = 0;
    if (!ReadFile(out, buffer, sizeof(buffer), &got, &o)) {
      if (GetLastError() != ERROR_IO_PENDING) break;
      const HANDLE both[] = {o.hEvent};
      if (WaitForMultipleObjects(1, both, FALSE, limitMs) != WAIT_OBJECT_0) break;
      if (!GetOverlappedResult(out, &o, &got, FALSE)) break;
    }
    if (got == 0) break;
    answer.append(buffer, got);
  }
  CloseHandle(out);

  if (WaitForSingleObject(started.hProcess, limitMs) != WAIT_OBJECT_0)
    return failed(L"the host did not end");
  DWORD code = 100;
  GetExitCodeProcess(started.hProcess, &code);
  _setmode(_fileno(stdout), _O_BINARY);
  std::fwrite(answer.data(), 1, answer.size(), stdout);
  std::fflush(stdout);
  const std::string cmdSaid = readFile(said);
  DeleteFileW(said);
  constexpr DWORD notStarted = 9009;
  if (code == notStarted) {
    std::fprintf(stderr, "browser-start: cmd.exe could not start the host (exit code %lu): %s\n",
                 code, cmdSaid.c_str());
    return 102;
  }
  if (!wrote) {
    std::fwprintf(stderr, L"browser-start: the host had gone before its message was written\n");
    return 101;
  }
  return static_cast<int>(code);
}
