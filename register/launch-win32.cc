#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "base/platform.h"
#include "base/windows_error.h"
#include "register/launch.h"
#include "register/system.h"

namespace brenvale::registration {
namespace {

using clock = std::chrono::steady_clock;

// A handle closed when it goes.
struct ownedHandle {
  HANDLE Handle = nullptr;
  ownedHandle() = default;
  explicit ownedHandle(HANDLE h) : Handle(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ownedHandle(const ownedHandle&) = delete;
  ownedHandle& operator=(const ownedHandle&) = delete;
  ~ownedHandle() { reset(); }
  void reset() {
    if (Handle != nullptr) CloseHandle(Handle);
    Handle = nullptr;
  }
  explicit operator bool() const { return Handle != nullptr; }
};

// One process is created at a time, and the handles it is to inherit are inheritable only
// while it is created, so that hosts started side by side never hold each other's pipes.
std::mutex creating;

std::wstring findCommandInterpreter() {
  std::wstring value(MAX_PATH, L'\0');
  DWORD length = GetEnvironmentVariableW(L"ComSpec", value.data(), MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    value.resize(length);
    return value;
  }
  length = GetSystemDirectoryW(value.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return L"cmd.exe";
  value.resize(length);
  return value + L"\\cmd.exe";
}

std::wstring widen(std::string_view text) { return platform::pathFromUtf8(text).native(); }

// The part of the command line after the interpreter's name, as the browser writes it.
std::wstring composeArguments(const hostStart& start, const std::wstring& in,
                              const std::wstring& out) {
  return L" /d /s /c \"\"" + start.Program.native() + L"\" " + widen(start.Origin) +
         L" --parent-window=0 < " + in + L" > " + out + L"\"";
}

std::wstring makePipeName(std::wstring_view direction) {
  static std::atomic<unsigned> made{0};
  return L"\\\\.\\pipe\\brenvale-register." + std::wstring(direction) + L"." +
         std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(++made) + L"." +
         std::to_wstring(GetTickCount64());
}

// The server end of a named pipe, for overlapped use.
ownedHandle makePipe(const std::wstring& name, DWORD direction) {
  return ownedHandle(CreateNamedPipeW(
      name.c_str(), direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr));
}

// One overlapped operation on a pipe: its event, and whether it is still under way.
struct pending {
  OVERLAPPED Overlapped{};
  ownedHandle Event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  bool UnderWay = false;
};

// Starts waiting for the client of pipe; false when that cannot be done.
bool beginConnect(HANDLE pipe, pending& op) {
  op.Overlapped = {};
  op.Overlapped.hEvent = op.Event.Handle;
  if (ConnectNamedPipe(pipe, &op.Overlapped)) return true;  // already signalled
  const DWORD code = GetLastError();
  if (code == ERROR_IO_PENDING) {
    op.UnderWay = true;
    return true;
  }
  if (code == ERROR_PIPE_CONNECTED) {
    SetEvent(op.Event.Handle);
    return true;
  }
  return false;
}

// What one stream of the host brings: read with overlapped reads until it ends.
struct streamReader {
  streamReader(HANDLE pipe, std::string& into, std::size_t most)
      : Pipe(pipe), Into(&into), Most(most) {}

  HANDLE Pipe;
  std::string* Into;
  std::size_t Most;
  pending Read;
  std::array<char, 65536> Buffer{};
  bool Ended = false;

  void keep(DWORD got) {
    const std::size_t room = Most - std::min(Most, Into->size());
    Into->append(Buffer.data(), std::min<std::size_t>(room, got));
  }

  // Reads what is there already and leaves one read under way, unless the stream has ended.
  void readOn() {
    while (!Ended && !Read.UnderWay) {
      Read.Overlapped = {};
      Read.Overlapped.hEvent = Read.Event.Handle;
      ResetEvent(Read.Event.Handle);
      DWORD got = 0;
      if (ReadFile(Pipe, Buffer.data(), static_cast<DWORD>(Buffer.size()), &got,
                   &Read.Overlapped)) {
        keep(got);
        continue;
      }
      if (GetLastError() == ERROR_IO_PENDING)
        Read.UnderWay = true;
      else
        Ended = true;  // the writer has closed its end
    }
  }

  // After the read's event: takes what it brought.
  void collect() {
    DWORD got = 0;
    Read.UnderWay = false;
    if (GetOverlappedResult(Pipe, &Read.Overlapped, &got, FALSE))
      keep(got);
    else
      Ended = true;
  }

  void cancel() {
    if (!Read.UnderWay) return;
    CancelIoEx(Pipe, &Read.Overlapped);
    DWORD got = 0;
    GetOverlappedResult(Pipe, &Read.Overlapped, &got, TRUE);
    Read.UnderWay = false;
  }
};

DWORD millisecondsUntil(clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
  return left <= 0 ? 0 : static_cast<DWORD>(left);
}

}  // namespace

hostEnd startLikeBrowser(const hostStart& start) {
  hostEnd end;
  const clock::time_point begun = clock::now();
  const clock::time_point deadline = begun + start.Limit;
  const auto failed = [&](std::string_view what) {
    end.Problem = std::string(what) + ": " + platform::windowsErrorText(GetLastError());
    return end;
  };

  const std::wstring inName = makePipeName(L"in");
  const std::wstring outName = makePipeName(L"out");
  const std::wstring errName = makePipeName(L"err");
  // Before the pipes, so that the pipes close first and nothing is left under way when the
  // operations' records go.
  pending inConnect, outConnect, errConnect;
  ownedHandle inPipe = makePipe(inName, PIPE_ACCESS_OUTBOUND);
  ownedHandle outPipe = makePipe(outName, PIPE_ACCESS_INBOUND);
  ownedHandle errPipe = makePipe(errName, PIPE_ACCESS_INBOUND);
  if (!inPipe || !outPipe || !errPipe) return failed("cannot make a pipe");
  if (!beginConnect(inPipe.Handle, inConnect) || !beginConnect(outPipe.Handle, outConnect) ||
      !beginConnect(errPipe.Handle, errConnect))
    return failed("cannot wait on a pipe");

  // Everything the host starts goes with it at the limit, cmd.exe and the host alike.
  ownedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.Handle, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }

  const std::wstring interpreter = findCommandInterpreter();
  std::wstring commandLine = interpreter + composeArguments(start, inName, outName);
  const std::wstring folder = start.Program.parent_path().native();
  PROCESS_INFORMATION process{};
  {
    const std::lock_guard<std::mutex> alone(creating);
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // cmd.exe's own streams: nothing in, nothing out, and what it says about a program it
    // cannot start into the third pipe, read like the host's.
    ownedHandle nothingIn(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherited, OPEN_EXISTING, 0, nullptr));
    ownedHandle nothingOut(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherited, OPEN_EXISTING, 0, nullptr));
    ownedHandle errors(
        CreateFileW(errName.c_str(), GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, 0, nullptr));
    if (!nothingIn || !nothingOut || !errors) return failed("cannot open the streams for cmd.exe");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothingIn.Handle;
    startup.hStdOutput = nothingOut.Handle;
    startup.hStdError = errors.Handle;
    if (!CreateProcessW(interpreter.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, folder.c_str(), &startup,
                        &process))
      return failed("cannot start " + platform::pathToUtf8(interpreter));
  }
  ownedHandle processHandle(process.hProcess);
  ownedHandle thread(process.hThread);
  if (!job || !AssignProcessToJobObject(job.Handle, processHandle.Handle)) job.reset();
  ResumeThread(thread.Handle);
  end.Started = true;
  end.ErrorsShared = true;

  streamReader out(outPipe.Handle, end.Output, outputKept);
  streamReader err(errPipe.Handle, end.Errors, errorsKept);
  bool inConnected = !inConnect.UnderWay, outConnected = !outConnect.UnderWay;
  bool written = false, exited = false;
  // Until both streams have ended, or the process has and its streams have nothing left.
  for (;;) {
    if (inConnected && !written) {
      written = true;
      OVERLAPPED write{};
      ownedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
      write.hEvent = event.Handle;
      DWORD put = 0;
      if (!WriteFile(inPipe.Handle, start.Input.data(), static_cast<DWORD>(start.Input.size()),
                     &put, &write) &&
          GetLastError() == ERROR_IO_PENDING) {
        if (WaitForSingleObject(event.Handle, millisecondsUntil(deadline)) != WAIT_OBJECT_0)
          CancelIoEx(inPipe.Handle, &write);
        GetOverlappedResult(inPipe.Handle, &write, &put, TRUE);
      }
    }
    if (outConnected) out.readOn();
    err.readOn();
    if ((outConnected && out.Ended && err.Ended) || (exited && (!outConnected || out.Ended))) break;

    std::vector<HANDLE> events;
    if (!inConnected) events.push_back(inConnect.Event.Handle);
    if (!outConnected) events.push_back(outConnect.Event.Handle);
    if (outConnected && !out.Ended) events.push_back(out.Read.Event.Handle);
    if (!err.Ended) events.push_back(err.Read.Event.Handle);
    if (!exited) events.push_back(processHandle.Handle);
    const DWORD left = millisecondsUntil(deadline);
    const DWORD woken = left == 0 ? WAIT_TIMEOUT
                                  : WaitForMultipleObjects(static_cast<DWORD>(events.size()),
                                                           events.data(), FALSE, left);
    if (woken == WAIT_TIMEOUT || woken == WAIT_FAILED) {
      end.TimedOut = true;
      break;
    }
    const HANDLE fired = events[woken - WAIT_OBJECT_0];
    if (fired == inConnect.Event.Handle) {
      inConnected = true;
    } else if (fired == outConnect.Event.Handle) {
      outConnected = true;
    } else if (fired == out.Read.Event.Handle) {
      out.collect();
    } else if (fired == err.Read.Event.Handle) {
      err.collect();
    } else {
      exited = true;
    }
  }

  if (!end.TimedOut &&
      WaitForSingleObject(processHandle.Handle, millisecondsUntil(deadline)) != WAIT_OBJECT_0)
    end.TimedOut = true;
  if (end.TimedOut) {
    if (job)
      TerminateJobObject(job.Handle, 1);
    else
      TerminateProcess(processHandle.Handle, 1);
    WaitForSingleObject(processHandle.Handle, 5000);
  } else {
    DWORD code = 0;
    if (GetExitCodeProcess(processHandle.Handle, &code)) end.Exit = static_cast<int>(code);
  }
  out.cancel();
  err.cancel();
  for (const auto& [pipe, connect, connected] :
       {std::tuple{inPipe.Handle, &inConnect, inConnected},
        std::tuple{outPipe.Handle, &outConnect, outConnected}}) {
    if (!connect->UnderWay || connected) continue;
    CancelIoEx(pipe, &connect->Overlapped);
    DWORD ignored = 0;
    GetOverlappedResult(pipe, &connect->Overlapped, &ignored, TRUE);
  }
  end.Took = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - begun);
  return end;
}

std::string describeStart(const hostStart& start) {
  return platform::pathToUtf8(findCommandInterpreter() +
                              composeArguments(start, L"\\\\.\\pipe\\<in>", L"\\\\.\\pipe\\<out>"));
}

bool runnable(const std::filesystem::path& file) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace brenvale::registration
