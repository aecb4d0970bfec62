#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/platform.h"
#include "base/scratch_name.h"
#include "base/wide_text.h"

namespace brenvale::platform {

namespace {

// The system's own sentence for a system error code or a registry status, without the closing
// full stop; "error N" when the system has none.
std::string windowsErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text != nullptr ? text : L"", length);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  if (message.empty()) return "error " + std::to_string(code);
  return utf8FromWide(message);
}

}  // namespace

error systemFailure(failure kind, std::string_view context, unsigned long code) {
  error e = fail(kind, windowsErrorText(code));
  return context.empty() ? e : addContext(std::move(e), context);
}

error lastSystemFailure(failure kind, std::string_view context) {
  return systemFailure(kind, context, GetLastError());
}

namespace {

bool absent(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// A handle read with ReadFile and nothing in between: no text mode, no buffering, so no byte
// beyond what was asked for is taken and CR LF stays CR LF.
class handleSource final : public byteSource {
 public:
  handleSource(HANDLE handle, bool owned) : handle_(handle), owned_(owned) {}
  handleSource(const handleSource&) = delete;
  handleSource& operator=(const handleSource&) = delete;
  ~handleSource() override {
    if (owned_) CloseHandle(handle_);
  }

  result<std::size_t> read(std::span<char> buffer) override {
    const DWORD want = buffer.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(buffer.size());
    DWORD got = 0;
    if (!ReadFile(handle_, buffer.data(), want, &got, nullptr)) {
      // A pipe whose writer has closed it has simply ended.
      if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
      return lastSystemFailure(failure::unreadable);
    }
    return static_cast<std::size_t>(got);
  }

 private:
  HANDLE handle_;
  bool owned_;
};

class handleSink final : public byteSink {
 public:
  explicit handleSink(HANDLE handle) : handle_(handle) {}

  result<void> write(std::span<const char> data) override {
    while (!data.empty()) {
      const DWORD want = data.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(data.size());
      DWORD put = 0;
      if (!WriteFile(handle_, data.data(), want, &put, nullptr))
        return lastSystemFailure(failure::unwritable);
      data = data.subspan(put);
    }
    return {};
  }

 private:
  HANDLE handle_;
};

std::wstring wideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// A folder named by an environment variable, unchanged; unset or empty is unavailable.
result<std::filesystem::path> folderFromVariable(const wchar_t* name) {
  const std::string shown = utf8FromWide(name);
  const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed <= 1) return fail(failure::notFound, shown + " unset or empty");
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
  if (length == 0 || length >= needed) return fail(failure::notFound, shown + " unreadable");
  value.resize(length);
  return std::filesystem::path(value);
}

}  // namespace

void prepareProgram() {
  // No message box may ever wait for a user who is not looking.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

result<std::filesystem::path> executablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return lastSystemFailure(failure::notFound);
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
    // Truncated: long paths can reach 32767 characters.
    if (buffer.size() >= 65536) return fail(failure::notFound, "executable path too long");
    buffer.resize(buffer.size() * 2);
  }
}

result<std::filesystem::path> configurationDirectory() { return folderFromVariable(L"AppData"); }

std::string_view configurationVariable() { return "AppData"; }

result<std::filesystem::path> homeDirectory() { return folderFromVariable(L"USERPROFILE"); }

result<std::filesystem::path> userDataDirectory() { return folderFromVariable(L"LocalAppData"); }

result<std::filesystem::path> localDataDirectory() { return folderFromVariable(L"LocalAppData"); }

result<regularFile> openRegularFile(const std::filesystem::path& path) {
  // Others may go on writing, renaming or removing the file while it is read. A folder is not
  // opened at all without FILE_FLAG_BACKUP_SEMANTICS; a pipe or a device is, so it is checked.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return systemFailure(absent(code) ? failure::notFound : failure::unreadable, {}, code);
  }
  const DWORD type = GetFileType(file);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = type == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info);
  if (!known || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    CloseHandle(file);
    if (type == FILE_TYPE_PIPE) return fail(failure::unreadable, "a named pipe, not a file");
    if (type == FILE_TYPE_CHAR) return fail(failure::unreadable, "a device, not a file");
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return fail(failure::unreadable, "a folder, not a file");
    return fail(failure::unreadable, "not a regular file");
  }
  const std::uint64_t size =
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  try {
    return regularFile{std::make_unique<handleSource>(file, true), size};
  } catch (...) {
    CloseHandle(file);
    throw;
  }
}

namespace {

// A new file holding bytes, on disk before it is renamed into place. False when a file of that
// name exists already.
result<bool> writeNewFile(const std::filesystem::path& file, std::string_view bytes) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return false;
    return systemFailure(failure::unwritable, {}, code);
  }
  result<bool> outcome = true;
  while (outcome && !bytes.empty()) {
    const DWORD want = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
    DWORD put = 0;
    if (!WriteFile(handle, bytes.data(), want, &put, nullptr))
      outcome = lastSystemFailure(failure::unwritable);
    else
      bytes.remove_prefix(put);
  }
  if (outcome && !FlushFileBuffers(handle)) outcome = lastSystemFailure(failure::unwritable);
  CloseHandle(handle);
  if (!outcome) DeleteFileW(file.c_str());
  return outcome;
}

}  // namespace

// Access is the folder's: a per-user folder is the user's, a machine-wide one readable by all.
result<std::filesystem::path> writeTemporaryFile(const std::filesystem::path& file,
                                                 std::string_view bytes, readers) {
  const std::string name = pathToUtf8(file.filename());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path temporary =
        file.parent_path() / pathFromUtf8(composeScratchName(name, currentRunID(), attempt, "tmp"));
    auto written = writeNewFile(temporary, bytes);
    if (!written) return written.error();
    if (*written) return temporary;
  }
  return fail(failure::unwritable, "no free name for a temporary file");
}

result<void> putInPlace(const std::filesystem::path& temporary, const std::filesystem::path& file) {
  if (!MoveFileExW(temporary.c_str(), file.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = GetLastError();
    DeleteFileW(temporary.c_str());
    return systemFailure(failure::unwritable, {}, code);
  }
  return {};
}

std::uint64_t currentRunID() { return GetCurrentProcessId(); }

bool runGoingOn(std::uint64_t runID) {
  if (runID == 0 || runID > 0xFFFFFFFFu) return false;
  HANDLE run = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(runID));
  // Refused: it goes on, as another user's.
  if (run == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  const bool going = WaitForSingleObject(run, 0) == WAIT_TIMEOUT;
  CloseHandle(run);
  return going;
}

byteSource& standardInput() {
  static handleSource input(GetStdHandle(STD_INPUT_HANDLE), false);
  return input;
}

byteSink& standardOutput() {
  static handleSink output(GetStdHandle(STD_OUTPUT_HANDLE));
  return output;
}

void awaitStandardInput(int milliseconds) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  // Only a pipe can be written to after the start; a file or console has what it has.
  if (input == nullptr || input == INVALID_HANDLE_VALUE || GetFileType(input) != FILE_TYPE_PIPE)
    return;
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
  // A pipe gives no wait for bytes that leaves them unread: look, then sleep a little.
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) || available > 0) return;
    if (GetTickCount64() >= until) return;
    Sleep(1);
  }
}

std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(wideFromUtf8(text));
}

std::string pathToUtf8(const std::filesystem::path& path) { return utf8FromWide(path.native()); }

result<bool> waitForSocket(std::uintptr_t socket, bool forWriting, int milliseconds) {
  WSAPOLLFD ready{static_cast<SOCKET>(socket),
                  static_cast<SHORT>(forWriting ? POLLWRNORM : POLLRDNORM), 0};
  const int got = WSAPoll(&ready, 1, milliseconds);
  if (got == SOCKET_ERROR) {
    const int code = WSAGetLastError();
    if (code == WSAEINTR) return false;
    return systemFailure(failure::unreachable, {}, static_cast<unsigned long>(code));
  }
  return got > 0;
}

}  // namespace brenvale::platform
