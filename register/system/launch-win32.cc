#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/platform.h"
#include "contract/frame_length.h"
#include "register/system/launch.h"
#include "register/system/system.h"

namespace brenvale::registration {
namespace {

using clock = std::chrono::steady_clock;

// A handle closed when it goes.
struct ownedHandle {
  HANDLE Handle = nullptr;
  ownedHandle() = default;
  explicit ownedHandle(HANDLE h) : Handle(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ownedHandle(ownedHandle&& other) noexcept : Handle(std::exchange(other.Handle, nullptr)) {}
  ownedHandle& operator=(ownedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      Handle = std::exchange(other.Handle, nullptr);
    }
    return *this;
  }
  ~ownedHandle() { reset(); }
  void reset() {
    if (Handle != nullptr) CloseHandle(Handle);
    Handle = nullptr;
  }
  explicit operator bool() const { return Handle != nullptr; }
};

// Why the system would not start the host: its own reason, for the error code.
error refusal(DWORD code) { return platform::systemFailure(failure::refused, {}, code); }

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

// The part of the command line after the interpreter's name, as the browser writes it, and
// with the host's standard error in a pipe of its own: cmd.exe's own remarks (Wine's cmd.exe
// makes one for each redirection to a pipe, failing to move to its end) stay on cmd.exe's own
// stream. Output first, as the browser has it.
std::wstring composeArguments(const hostStart& start, const std::wstring& in,
                              const std::wstring& out, const std::wstring& err) {
  return L" /d /s /c \"\"" + start.Program.native() + L"\" " + widen(start.Origin) +
         L" --parent-window=0 < " + in + L" > " + out + L" 2> " + err + L"\"";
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

// Takes back an operation still under way on pipe, and waits until the system has let go of it.
void cancel(HANDLE pipe, pending& op) {
  if (!op.UnderWay) return;
  CancelIoEx(pipe, &op.Overlapped);
  DWORD ignored = 0;
  GetOverlappedResult(pipe, &op.Overlapped, &ignored, TRUE);
  op.UnderWay = false;
}

// What one stream of the host brings: read with overlapped reads until it ends.
struct streamReader {
  streamReader(const ownedHandle& pipe, std::size_t most) : Pipe(pipe), Most(most) {}
  streamReader(const streamReader&) = delete;
  streamReader& operator=(const streamReader&) = delete;
  ~streamReader() { cancel(Pipe.Handle, Read); }

  const ownedHandle& Pipe;
  std::size_t Most;
  std::string Kept;
  pending Read;
  std::array<char, 65536> Buffer{};
  bool Ended = false;

  void keep(DWORD got) {
    const std::size_t room = Most - std::min(Most, Kept.size());
    Kept.append(Buffer.data(), std::min<std::size_t>(room, got));
  }

  // Reads what is there already and leaves one read under way, unless the stream has ended.
  void readOn() {
    while (!Ended && !Read.UnderWay) {
      Read.Overlapped = {};
      Read.Overlapped.hEvent = Read.Event.Handle;
      ResetEvent(Read.Event.Handle);
      DWORD got = 0;
      if (ReadFile(Pipe.Handle, Buffer.data(), static_cast<DWORD>(Buffer.size()), &got,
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
    if (GetOverlappedResult(Pipe.Handle, &Read.Overlapped, &got, FALSE))
      keep(got);
    else
      Ended = true;
  }
};

// The named pipes that cmd.exe redirects the host's standard streams to, and the one that
// cmd.exe's own standard error goes to; with the operations on them. What is still under way
// when they go is taken back first.
struct hostStreams {
  std::wstring InName = makePipeName(L"in");
  std::wstring OutName = makePipeName(L"out");
  std::wstring ErrName = makePipeName(L"err");
  std::wstring StarterName = makePipeName(L"cmd");
  // Before the pipes, so that the pipes close first and nothing is left under way when the
  // operations' records go.
  pending InConnect, OutConnect, ErrConnect, StarterConnect;
  ownedHandle InPipe, OutPipe, ErrPipe, StarterPipe;
  streamReader Out{OutPipe, outputKept};
  streamReader Err{ErrPipe, errorsKept};
  streamReader Starter{StarterPipe, errorsKept};
  bool InConnected = false, OutConnected = false, ErrConnected = false;
  bool TakingOutput = true;  // until the answer is in

  hostStreams() = default;
  hostStreams(const hostStreams&) = delete;
  hostStreams& operator=(const hostStreams&) = delete;
  ~hostStreams() {
    cancel(InPipe.Handle, InConnect);
    cancel(OutPipe.Handle, OutConnect);
    cancel(ErrPipe.Handle, ErrConnect);
    cancel(StarterPipe.Handle, StarterConnect);
  }

  // What is still to come from the pipes that have a client.
  bool outputOpen() const { return OutConnected && !Out.Ended; }
  bool errorsOpen() const { return ErrConnected && !Err.Ended; }
};

// The host as started: cmd.exe's process, and the job that holds it with all that it starts,
// when the system gave one.
struct startedHost {
  ownedHandle Job;
  ownedHandle Child;
};

DWORD millisecondsUntil(clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
  return left <= 0 ? 0 : static_cast<DWORD>(left);
}

result<void> openStreams(hostStreams& s) {
  s.InPipe = makePipe(s.InName, PIPE_ACCESS_OUTBOUND);
  s.OutPipe = makePipe(s.OutName, PIPE_ACCESS_INBOUND);
  s.ErrPipe = makePipe(s.ErrName, PIPE_ACCESS_INBOUND);
  s.StarterPipe = makePipe(s.StarterName, PIPE_ACCESS_INBOUND);
  if (!s.InPipe || !s.OutPipe || !s.ErrPipe || !s.StarterPipe)
    return addContext(refusal(GetLastError()), "cannot make a pipe");
  if (!beginConnect(s.InPipe.Handle, s.InConnect) ||
      !beginConnect(s.OutPipe.Handle, s.OutConnect) ||
      !beginConnect(s.ErrPipe.Handle, s.ErrConnect) ||
      !beginConnect(s.StarterPipe.Handle, s.StarterConnect))
    return addContext(refusal(GetLastError()), "cannot wait on a pipe");
  s.InConnected = !s.InConnect.UnderWay;
  s.OutConnected = !s.OutConnect.UnderWay;
  s.ErrConnected = !s.ErrConnect.UnderWay;
  return {};
}

// A job whose processes all end when it is closed, or none when the system gives none. It
// allows no breakaway: a program in it that asks to start another outside it is refused.
ownedHandle makeJob() {
  ownedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.Handle, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  return job;
}

// Creates the interpreter's process, suspended, in folder. Its own streams: nothing in, nothing
// out, and what it says itself into a pipe of its own.
result<PROCESS_INFORMATION> createInterpreter(const std::wstring& interpreter,
                                              std::wstring commandLine, const std::wstring& folder,
                                              const std::wstring& errName) {
  const std::lock_guard<std::mutex> alone(creating);
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  ownedHandle nothingIn(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherited, OPEN_EXISTING, 0, nullptr));
  ownedHandle nothingOut(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherited, OPEN_EXISTING, 0, nullptr));
  ownedHandle errors(
      CreateFileW(errName.c_str(), GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, 0, nullptr));
  if (!nothingIn || !nothingOut || !errors)
    return addContext(refusal(GetLastError()), "cannot open the streams for cmd.exe");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothingIn.Handle;
  startup.hStdOutput = nothingOut.Handle;
  startup.hStdError = errors.Handle;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(interpreter.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, folder.c_str(), &startup,
                      &process)) {
    const DWORD code = GetLastError();
    return addContext(refusal(code), "cannot start " + platform::pathToUtf8(interpreter));
  }
  return process;
}

// Through cmd.exe /d /s /c, which redirects the host's standard streams to the pipes, in the
// program's folder; everything it starts goes with it at the limit, cmd.exe and the host alike.
result<startedHost> startHost(const hostStart& start, hostStreams& s) {
  startedHost host{makeJob(), {}};
  const std::wstring interpreter = findCommandInterpreter();
  auto created = createInterpreter(
      interpreter, interpreter + composeArguments(start, s.InName, s.OutName, s.ErrName),
      start.Program.parent_path().native(), s.StarterName);
  if (!created) return created.error();
  host.Child = ownedHandle(created->hProcess);
  const ownedHandle thread(created->hThread);
  if (!host.Job || !AssignProcessToJobObject(host.Job.Handle, host.Child.Handle))
    host.Job.reset();
  ResumeThread(thread.Handle);
  return host;
}

// Writes the whole message into the host's standard input, giving up at the deadline; the pipe
// then stays open, as the browser keeps it, until the host has ended.
void writeMessage(const ownedHandle& in, std::string_view message, clock::time_point deadline) {
  OVERLAPPED write{};
  ownedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  write.hEvent = event.Handle;
  DWORD put = 0;
  if (!WriteFile(in.Handle, message.data(), static_cast<DWORD>(message.size()), &put, &write) &&
      GetLastError() == ERROR_IO_PENDING) {
    if (WaitForSingleObject(event.Handle, millisecondsUntil(deadline)) != WAIT_OBJECT_0)
      CancelIoEx(in.Handle, &write);
    GetOverlappedResult(in.Handle, &write, &put, TRUE);
  }
}

// Waits for the next of what is awaited (a pipe's client, a read, the process's end) and takes
// it; false when `until` came first.
bool awaitNext(hostStreams& s, HANDLE process, bool& exited, clock::time_point until) {
  std::vector<HANDLE> events;
  if (!s.InConnected) events.push_back(s.InConnect.Event.Handle);
  if (!s.OutConnected) events.push_back(s.OutConnect.Event.Handle);
  if (!s.ErrConnected) events.push_back(s.ErrConnect.Event.Handle);
  if (s.TakingOutput && s.outputOpen()) events.push_back(s.Out.Read.Event.Handle);
  if (s.errorsOpen()) events.push_back(s.Err.Read.Event.Handle);
  if (!s.Starter.Ended) events.push_back(s.Starter.Read.Event.Handle);
  if (!exited) events.push_back(process);
  const DWORD left = millisecondsUntil(until);
  const DWORD woken = events.empty() ? WAIT_TIMEOUT
                                     : WaitForMultipleObjects(static_cast<DWORD>(events.size()),
                                                              events.data(), FALSE, left);
  if (woken == WAIT_TIMEOUT || woken == WAIT_FAILED) return false;
  const HANDLE fired = events[woken - WAIT_OBJECT_0];
  if (fired == s.InConnect.Event.Handle)
    s.InConnected = true;
  else if (fired == s.OutConnect.Event.Handle)
    s.OutConnected = true;
  else if (fired == s.ErrConnect.Event.Handle)
    s.ErrConnected = true;
  else if (fired == s.Out.Read.Event.Handle)
    s.Out.collect();
  else if (fired == s.Err.Read.Event.Handle)
    s.Err.collect();
  else if (fired == s.Starter.Read.Event.Handle)
    s.Starter.collect();
  else
    exited = true;
  return true;
}

// Starts the reads that the pipes with a client need.
void readOn(hostStreams& s) {
  if (s.TakingOutput && s.OutConnected) s.Out.readOn();
  if (s.ErrConnected) s.Err.readOn();
  s.Starter.readOn();
}

// Gives the host its message once cmd.exe has opened the input pipe, and keeps what comes
// through the others until its answer is complete, or they have all ended, or the process has
// and its output has nothing left, or until the deadline; true when it answered.
bool exchangeMessage(const hostStart& start, hostStreams& s, const startedHost& host,
                     clock::time_point begun, clock::time_point deadline, bool& exited,
                     hostEnd& end) {
  bool written = false;
  for (;;) {
    if (s.InConnected && !written) {
      written = true;
      writeMessage(s.InPipe, start.Input, deadline);
    }
    readOn(s);
    if (answerComplete(s.Out.Kept)) {
      end.Took = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - begun);
      return true;
    }
    if ((s.OutConnected && s.Out.Ended && (!s.ErrConnected || s.Err.Ended) && s.Starter.Ended) ||
        (exited && !s.outputOpen()))
      break;
    if (!awaitNext(s, host.Child.Handle, exited, deadline)) {
      end.TimedOut = true;
      return false;
    }
  }
  end.Took = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - begun);
  return false;
}

// Waits until cmd.exe has ended by itself, or until `until`, keeping what comes to standard
// error meanwhile; true when it ended.
bool awaitEnd(hostStreams& s, const startedHost& host, bool exited, clock::time_point until) {
  s.TakingOutput = false;
  while (!exited) {
    readOn(s);
    if (!awaitNext(s, host.Child.Handle, exited, until)) return false;
  }
  // What is there already, and a moment for what is on its way; a program that the host
  // started may hold the streams for longer.
  const clock::time_point drained = clock::now() + std::chrono::milliseconds(50);
  while (s.errorsOpen() || !s.Starter.Ended) {
    readOn(s);
    if (!awaitNext(s, host.Child.Handle, exited, drained)) break;
  }
  return true;
}

// The processes in job that are still running.
DWORD countRunning(const ownedHandle& job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!QueryInformationJobObject(job.Handle, JobObjectBasicAccountingInformation, &accounting,
                                 sizeof accounting, nullptr))
    return 0;
  return accounting.ActiveProcesses;
}

// True when something still holds the host's output pipes after wait.
bool streamsHeld(hostStreams& s, DWORD wait) {
  const clock::time_point until = clock::now() + std::chrono::milliseconds(wait);
  s.TakingOutput = true;
  bool exited = true;
  while (s.outputOpen() || s.errorsOpen()) {
    readOn(s);
    if (!awaitNext(s, nullptr, exited, until)) return true;
  }
  return false;
}

// Ends the whole job (or cmd.exe alone, where there is none), and says how cmd.exe ended and
// whether anything that it started could not be ended.
void endEverything(hostStreams& s, const startedHost& host, bool endedItself, hostEnd& end) {
  s.InPipe.reset();
  if (host.Job) {
    TerminateJobObject(host.Job.Handle, 1);
    const clock::time_point until = clock::now() + std::chrono::seconds(2);
    while (countRunning(host.Job) > 0 && clock::now() < until) Sleep(20);
    end.Survived = countRunning(host.Job) > 0;
  } else {
    TerminateProcess(host.Child.Handle, 1);
    end.Survived = streamsHeld(s, 200);
  }
  WaitForSingleObject(host.Child.Handle, 5000);
  DWORD code = 0;
  if (endedItself && GetExitCodeProcess(host.Child.Handle, &code))
    end.Exit = static_cast<int>(code);
  end.Output = std::move(s.Out.Kept);
  end.Errors = std::move(s.Err.Kept);
  end.StarterErrors = std::move(s.Starter.Kept);
}

// Runs one host from its start to the end of its job.
result<hostEnd> runHost(const hostStart& start) {
  const clock::time_point begun = clock::now();
  const clock::time_point deadline = begun + start.Limit;
  hostStreams streams;
  if (auto opened = openStreams(streams); !opened) return opened.error();
  auto host = startHost(start, streams);
  if (!host) return host.error();
  hostEnd end;
  bool exited = false, ended = false;
  if (exchangeMessage(start, streams, *host, begun, deadline, exited, end)) {
    streams.InPipe.reset();  // as the browser closes it once it has the answer
    ended = awaitEnd(streams, *host, exited, clock::now() + endingGrace);
  } else if (!end.TimedOut) {
    ended = awaitEnd(streams, *host, exited, deadline);
    end.TimedOut = !ended;
  }
  endEverything(streams, *host, ended, end);
  return end;
}

}  // namespace

std::vector<result<hostEnd>> startLikeBrowser(std::span<const hostStart> starts) {
  std::vector<std::future<result<hostEnd>>> runs;
  for (const hostStart& start : starts)
    runs.push_back(std::async(std::launch::async, runHost, std::cref(start)));
  std::vector<result<hostEnd>> ends;
  for (auto& run : runs) ends.push_back(run.get());
  return ends;
}

std::string describeStart(const hostStart& start) {
  return platform::pathToUtf8(
      findCommandInterpreter() +
      composeArguments(start, L"\\\\.\\pipe\\<in>", L"\\\\.\\pipe\\<out>", L"\\\\.\\pipe\\<err>"));
}

bool runnable(const std::filesystem::path& file) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace brenvale::registration
