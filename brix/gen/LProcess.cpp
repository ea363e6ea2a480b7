/*
 * Starts programs and exchanges data with them or with another process: hidden and elevated runs,
 * command-line quoting, children on anonymous pipes, a named mutex, a named pipe for 32-bit
 * values, and temporary files mapped as memory. Piped children go through Start, Write,
 * CloseInput, Read and Close, with the pipe ends and process handle kept in the object in between.
 * On the named pipe, LPipeServerThread accepts clients one after another and passes them to
 * OnConnection, while ConnectInstancePipe makes the client's side. Cancellable waits go through
 * LCancelCheck and report L_WAIT_ codes.
 */
#include "gen/LProcess.h"

#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

// Upper limit for waiting on a child that should be exiting. The Close methods just drop the
// handle after that, so a slower child goes on running.
constexpr DWORD kCloseWaitMs = 5000;
constexpr size_t kLongCommandUnits = 4096;  // 4,095 units and the terminator
constexpr size_t kShortCommandUnits = 520;

// Tests both values because Win32 calls differ in what they return on failure: CreateFileW gives
// INVALID_HANDLE_VALUE, CreateEventW null. Resetting the handle makes a second call do nothing.
void CloseIfValid(HANDLE* handle) {
  if (*handle != INVALID_HANDLE_VALUE && *handle != nullptr) CloseHandle(*handle);
  *handle = INVALID_HANDLE_VALUE;
}

// CreateProcessW needs a writable copy; longer lines are refused.
bool CopyCommandLine(const wchar_t* commandLine, wchar_t* buffer, size_t units) {
  if (!commandLine) return false;
  const size_t n = wcslen(commandLine);
  if (n >= units) return false;
  memcpy(buffer, commandLine, (n + 1) * sizeof(wchar_t));
  return true;
}

// An inheritable pipe; the parent's end is replaced by a non-inheritable
// duplicate so that children started later do not hold it open.
bool CreateChildPipe(HANDLE* readEnd, HANDLE* writeEnd, DWORD size, bool parentReads) {
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE r, w;
  if (!CreatePipe(&r, &w, &sa, size)) return false;
  // A reference, so the assignment below replaces r or w itself.
  HANDLE& parentEnd = parentReads ? r : w;
  HANDLE dup;
  if (!DuplicateHandle(GetCurrentProcess(), parentEnd, GetCurrentProcess(), &dup, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    CloseHandle(r);
    CloseHandle(w);
    return false;
  }
  // The inheritable original must go before the child starts. If the child inherited the write end
  // of its own input, it would never see the end of that input.
  CloseHandle(parentEnd);
  parentEnd = dup;
  *readEnd = r;
  *writeEnd = w;
  return true;
}

// Inheritance has to be on for the standard handles to reach the child. On success the caller owns
// *process; on failure it is left unchanged.
bool StartHidden(wchar_t* commandLine, HANDLE childIn, HANDLE childOut, HANDLE* process) {
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.wShowWindow = SW_HIDE;
  si.hStdInput = childIn;
  si.hStdOutput = childOut;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr, nullptr, &si, &pi)) {
    return false;
  }
  CloseHandle(pi.hThread);
  *process = pi.hProcess;
  return true;
}

void EndProcess(HANDLE process) {
  if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
    // TerminateProcess returns before the process is gone, hence the second wait. The handle stays
    // open for the caller to close.
    TerminateProcess(process, 1);
    WaitForSingleObject(process, kCloseWaitMs);
  }
}

}  // namespace

// Returns 32 once the program waits for input, else 0. A 0 does not prove that nothing was
// started: it also covers a program that is still busy after 20 seconds.
int RunProgramWaitIdle(const wchar_t* commandLine, int showMode) {
  wchar_t line[kShortCommandUnits];
  if (!CopyCommandLine(commandLine, line, kShortCommandUnits)) return 0;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = static_cast<WORD>(showMode);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, &si, &pi)) {
    return 0;
  }
  const DWORD idle = WaitForInputIdle(pi.hProcess, 20000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return idle == 0 ? 32 : 0;
}

bool RunSelfElevated(const wchar_t* parameters, int showMode) {
  wchar_t self[MAX_PATH] = {};
  if (!GetModuleFileNameW(nullptr, self, MAX_PATH)) return false;
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"runas";
  info.lpFile = self;
  info.lpParameters = parameters;
  info.nShow = showMode;
  if (!ShellExecuteExW(&info)) return false;
  // The handle can be null even after success, when no new process was launched. The outcome of
  // the idle wait is ignored, so true means launched, not ready.
  if (info.hProcess) {
    WaitForInputIdle(info.hProcess, 20000);
    CloseHandle(info.hProcess);
  }
  return true;
}

void RunHiddenAndWait(int* result, LCancelCheck& check, const wchar_t* commandLine, DWORD ms) {
  RunHiddenAndWait(result, check, commandLine, ms, nullptr);
}

// A program that could not be started gives L_WAIT_TIMEOUT, the same as one that ran too long.
// With ms 0 the program is left running and the result is L_WAIT_SIGNALLED at once. *exitCode
// stays STILL_ACTIVE unless the program was seen to end.
void RunHiddenAndWait(int* result, LCancelCheck& check, const wchar_t* commandLine, DWORD ms, DWORD* exitCode) {
  *result = L_WAIT_TIMEOUT;
  if (exitCode) *exitCode = STILL_ACTIVE;
  wchar_t* line = new wchar_t[kLongCommandUnits];
  if (!line) return;
  HANDLE process = INVALID_HANDLE_VALUE;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi = {};
  if (CopyCommandLine(commandLine, line, kLongCommandUnits) &&
      CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    process = pi.hProcess;
    if (ms == 0) {
      *result = L_WAIT_SIGNALLED;
    } else {
      *result = check.WaitFor(process, ms);
      // A cancelled or timed-out program is ended, not left running unseen.
      if (*result != L_WAIT_SIGNALLED) EndProcess(process);
      if (*result == L_WAIT_SIGNALLED && exitCode && !GetExitCodeProcess(process, exitCode)) *exitCode = STILL_ACTIVE;
    }
    CloseHandle(process);
  }
  delete[] line;
}

// --- Command lines ----------------------------------------------------------

bool AppendCommandText(wchar_t* line, size_t capacity, const wchar_t* text) {
  const size_t used = wcslen(line);
  const size_t n = wcslen(text);
  if (used + n + 1 > capacity) return false;
  memcpy(line + used, text, (n + 1) * sizeof(wchar_t));
  return true;
}

bool AppendProgramPath(wchar_t* line, size_t capacity, const wchar_t* programPath) {
  // The first word of a command line ends at the next double quote whatever
  // precedes it, so a path holding one cannot be passed at all.
  if (!programPath || wcschr(programPath, L'"')) return false;
  const size_t used = wcslen(line);
  const size_t n = wcslen(programPath);
  // The 3 covers two quotes and the terminator. With an empty line and a path of 7 units a
  // capacity of 10 just fits: quotes at 0 and 8, terminator at 9.
  if (used + n + 3 > capacity) return false;
  line[used] = L'"';
  memcpy(line + used + 1, programPath, n * sizeof(wchar_t));
  line[used + 1 + n] = L'"';
  line[used + 2 + n] = 0;
  return true;
}

bool AppendQuotedArgument(wchar_t* line, size_t capacity, const wchar_t* argument) {
  // The standard reading: 2n backslashes before a quote give n backslashes,
  // 2n+1 give n and a literal quote; backslashes elsewhere are literal.
  const size_t used = wcslen(line);
  size_t at = used;
  auto put = [&](wchar_t c) {
    // Refuses the last unit so that the terminator written at the end has a place.
    if (at + 1 >= capacity) return false;
    line[at++] = c;
    return true;
  };
  bool ok = put(L'"');
  size_t backslashes = 0;
  for (const wchar_t* p = argument ? argument : L""; ok && *p; ++p) {
    if (*p == L'\\') {
      ++backslashes;
      ok = put(L'\\');
      continue;
    }
    if (*p == L'"') {
      // The run of backslashes is already in the line once; writing it again plus one more gives
      // the 2n+1 form. For a\"b one backslash is there, two are added, and the line holds a\\\"b.
      for (size_t i = 0; ok && i < backslashes + 1; ++i) ok = put(L'\\');
    }
    backslashes = 0;
    ok = ok && put(*p);
  }
  // Backslashes closing the argument would escape the closing quote.
  for (size_t i = 0; ok && i < backslashes; ++i) ok = put(L'\\');
  ok = ok && put(L'"');
  if (!ok) {
    // put has overwritten the old terminator, so the line is cut back to what it held before the
    // call.
    line[used] = 0;
    return false;
  }
  line[at] = 0;
  return true;
}

// --- LPipedProcess ---------------------------------------------------------

namespace {

// Starts the command line hidden with a pipe as its input and, when output
// is given, another as its output (else this program's output).
bool StartPiped(const wchar_t* commandLine, HANDLE* input, DWORD inputSize, HANDLE* output, DWORD outputSize,
                HANDLE* process) {
  wchar_t* line = new wchar_t[kLongCommandUnits];
  if (!line) return false;
  bool ok = false;
  HANDLE childIn = INVALID_HANDLE_VALUE, childOut = INVALID_HANDLE_VALUE;
  // On failure the parent's ends may already be open in *input and *output; the Start methods call
  // Close to release them.
  if (CopyCommandLine(commandLine, line, kLongCommandUnits) && CreateChildPipe(&childIn, input, inputSize, false)) {
    if (!output) {
      ok = StartHidden(line, childIn, GetStdHandle(STD_OUTPUT_HANDLE), process);
    } else if (CreateChildPipe(output, &childOut, outputSize, true)) {
      ok = StartHidden(line, childIn, childOut, process);
      // The parent must give up its copy of the child's write end, or reading the output would
      // never come to an end after the child exits.
      CloseIfValid(&childOut);
    }
    CloseIfValid(&childIn);
  }
  delete[] line;
  return ok;
}

bool WritePipe(HANDLE pipe, const void* data, DWORD n) {
  DWORD written = 0;
  return pipe != INVALID_HANDLE_VALUE && WriteFile(pipe, data, n, &written, nullptr) && written == n;
}

void WaitAndClose(HANDLE* process) {
  if (*process == INVALID_HANDLE_VALUE) return;
  WaitForSingleObject(*process, kCloseWaitMs);
  CloseIfValid(process);
}

}  // namespace

// Reuse is allowed: a previous child is closed first, which can take up to kCloseWaitMs.
bool LPipedProcess::Start(const wchar_t* commandLine, DWORD inputPipeSize, DWORD outputPipeSize) {
  Close();
  const bool ok = StartPiped(commandLine, &input_, inputPipeSize, &output_, outputPipeSize, &process_);
  if (!ok) Close();
  return ok;
}

// Blocks while the pipe is full. A child that is itself stuck on unread output stops reading, so
// callers sending a lot must also drain the output.
bool LPipedProcess::Write(const void* data, DWORD n) { return WritePipe(input_, data, n); }

// Looks without removing anything. 0 can mean no data yet, a broken pipe or a process that was not
// started.
DWORD LPipedProcess::Available() {
  DWORD available = 0;
  if (output_ == INVALID_HANDLE_VALUE || !PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr)) return 0;
  return available;
}

// True does not promise data: the child may have ended silently. Output can also remain in the
// pipe after it has ended.
bool LPipedProcess::HasEndedOrOutput() { return !IsRunning() || Available() > 0; }

bool LPipedProcess::IsRunning() {
  return process_ != INVALID_HANDLE_VALUE && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

// Blocks until some data arrives or the child's end is closed, and may return fewer than n bytes.
// 0 stands for end, error and not started alike.
DWORD LPipedProcess::Read(void* buffer, DWORD n) {
  DWORD read = 0;
  if (output_ == INVALID_HANDLE_VALUE || !ReadFile(output_, buffer, n, &read, nullptr)) return 0;
  return read;
}

// Collects the pieces a pipe delivers, for example 4 and then 6 bytes for n = 10. On false, the
// bytes read so far are gone from the pipe and lie in buffer.
bool LPipedProcess::ReadExact(void* buffer, DWORD n) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    const DWORD got = Read(p, n);
    if (got == 0) return false;
    p += got;
    n -= got;
  }
  return true;
}

// The handles stay open, so output already written can still be read and Close is still needed.
void LPipedProcess::Terminate() {
  if (process_ != INVALID_HANDLE_VALUE) EndProcess(process_);
}

// Tells the child that its input has ended, while its output can still be read.
void LPipedProcess::CloseInput() { CloseIfValid(&input_); }

void LPipedProcess::Close() {
  // Both pipes close before the wait: a child reading to the end of its input, or blocked on
  // writing output, can then finish instead of using up the time limit.
  CloseIfValid(&input_);
  CloseIfValid(&output_);
  WaitAndClose(&process_);
}

// The child writes to this program's own standard output, as no output pipe is made.
bool LInputPipedProcess::Start(const wchar_t* commandLine) {
  Close();
  const bool ok = StartPiped(commandLine, &input_, 65536, nullptr, 0, &process_);
  if (!ok) Close();
  return ok;
}

bool LInputPipedProcess::Write(const void* data, DWORD n) { return WritePipe(input_, data, n); }

void LInputPipedProcess::Close() {
  CloseIfValid(&input_);
  WaitAndClose(&process_);
}

// True requires that a child was started, ended within kCloseWaitMs and returned 0. After a
// timeout code is still STILL_ACTIVE, which is not 0, so the answer is false.
bool LInputPipedProcess::Close(DWORD* exitCode) {
  DWORD code = STILL_ACTIVE;
  CloseIfValid(&input_);
  const bool ran = process_ != INVALID_HANDLE_VALUE;
  if (ran && WaitForSingleObject(process_, kCloseWaitMs) == WAIT_OBJECT_0 && !GetExitCodeProcess(process_, &code))
    code = STILL_ACTIVE;
  CloseIfValid(&process_);
  if (exitCode) *exitCode = code;
  return ran && code == 0;
}

// --- Named mutex -----------------------------------------------------------

void InitNamedMutex(LNamedMutex* mutex, const wchar_t* name) {
  // The Global prefix makes the name common to all login sessions of the machine.
  swprintf(mutex->name, 260, L"Global\\%ls", name ? name : L"");
  mutex->handle = nullptr;
}

bool WaitNamedMutex(LNamedMutex* mutex, DWORD ms) {
  // Already held: nothing is acquired again, so one ReleaseNamedMutex is enough however often this
  // is called.
  if (mutex->handle) return true;
  for (;;) {
    HANDLE handle = CreateMutexW(nullptr, FALSE, mutex->name);
    if (handle) {
      const DWORD wait = WaitForSingleObject(handle, ms);
      // WAIT_ABANDONED also grants ownership; the previous owner's thread ended without releasing
      // the mutex.
      if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
        mutex->handle = handle;
        return true;
      }
      CloseHandle(handle);
      return false;
    }
    if (GetLastError() != ERROR_ACCESS_DENIED || ms == 0) return false;
    // Another user's mutex: it exists, so someone is starting; wait and retry.
    const DWORD pause = ms == INFINITE ? 50 : (ms < 50 ? ms : 50);
    Sleep(pause);
    // The pauses use up the caller's time. With ms = 120 they last 50, 50 and 20, and a fourth
    // refusal then returns false.
    if (ms != INFINITE) ms -= pause;
  }
}

// Must run on the thread that acquired the mutex, because Windows lets no other thread release it.
void ReleaseNamedMutex(LNamedMutex* mutex) {
  if (!mutex->handle) return;
  ReleaseMutex(mutex->handle);
  CloseHandle(mutex->handle);
  mutex->handle = nullptr;
}

// --- Named pipe --------------------------------------------------------------

void LPipeConnection::Close() {
  if (pipe != INVALID_HANDLE_VALUE) {
    // Blocks until the other side has read what was sent, since closing could discard it.
    FlushFileBuffers(pipe);
    CloseHandle(pipe);
    pipe = INVALID_HANDLE_VALUE;
  }
  if (event) {
    CloseHandle(event);
    event = nullptr;
  }
}

namespace {

void FormatPipeName(wchar_t* destination, size_t units, const wchar_t* name) {
  swprintf(destination, units, L"\\\\.\\pipe\\%ls", name ? name : L"");
}

// Waits for a pending overlapped operation: L_WAIT_SIGNALLED with the bytes
// moved, the waiter's answer after cancelling the I/O, L_WAIT_TIMEOUT when it
// failed.
int FinishPending(LPipeConnection& connection, OVERLAPPED* ov, LCancelCheck& waiter, DWORD ms, DWORD* moved) {
  const int wait = waiter.WaitFor(connection.event, ms);
  if (wait != L_WAIT_SIGNALLED) {
    // ov lives in the caller's stack frame, so the cancelled operation must be over before this
    // returns.
    CancelIo(connection.pipe);
    GetOverlappedResult(connection.pipe, ov, moved, TRUE);  // the I/O no longer uses ov
    return wait;
  }
  // A signalled event says that the operation ended, not that it succeeded.
  return GetOverlappedResult(connection.pipe, ov, moved, FALSE) ? L_WAIT_SIGNALLED : L_WAIT_TIMEOUT;
}

}  // namespace

bool ConnectInstancePipe(LPipeConnection* connection, const wchar_t* name) {
  wchar_t path[300];
  FormatPipeName(path, 300, name);
  // Another client can take the freed instance between the wait and the next open, so both are
  // repeated. A pipe that does not exist fails at once.
  for (;;) {
    HANDLE pipe = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      if (!event) {
        CloseHandle(pipe);
        return false;
      }
      connection->pipe = pipe;
      connection->event = event;
      return true;
    }
    if (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeW(path, NMPWAIT_USE_DEFAULT_WAIT)) return false;
  }
}

// Sends the value's 4 bytes as they lie in memory. A failed write and one still pending after 3
// seconds without cancellation both give L_WAIT_TIMEOUT.
void PipeWriteValue(int* result, LPipeConnection& connection, uint32_t value, LCancelCheck& waiter) {
  OVERLAPPED ov = {};
  ov.hEvent = connection.event;
  ResetEvent(connection.event);
  DWORD moved = 0;
  if (WriteFile(connection.pipe, &value, 4, &moved, &ov)) {
    *result = L_WAIT_SIGNALLED;
    return;
  }
  if (GetLastError() != ERROR_IO_PENDING) {
    *result = L_WAIT_TIMEOUT;
    return;
  }
  *result = FinishPending(connection, &ov, waiter, 3000, &moved);
}

// Waits without a time limit, so waiter is the way to break it off. *value is written after all 4
// bytes have arrived and is unchanged otherwise.
void PipeReadValue(LPipeConnection& connection, int* result, LCancelCheck& waiter, uint32_t* value) {
  uint8_t bytes[4];
  DWORD have = 0;
  // The pipe carries bytes, not messages, so the value may come in parts, such as 1 byte and then
  // 3; have marks where the next part goes.
  while (have < 4) {
    OVERLAPPED ov = {};
    ov.hEvent = connection.event;
    ResetEvent(connection.event);
    DWORD moved = 0;
    if (!ReadFile(connection.pipe, bytes + have, 4 - have, &moved, &ov)) {
      if (GetLastError() != ERROR_IO_PENDING) {
        *result = L_WAIT_TIMEOUT;
        return;
      }
      const int wait = FinishPending(connection, &ov, waiter, INFINITE, &moved);
      if (wait != L_WAIT_SIGNALLED) {
        *result = wait;
        return;
      }
    }
    if (moved == 0) {
      *result = L_WAIT_TIMEOUT;
      return;
    }
    have += moved;
  }
  memcpy(value, bytes, 4);
  *result = L_WAIT_SIGNALLED;
}

namespace lprocess_detail {

// Grants access to the current user and the local system account; accounts not covered by these
// entries get none. The descriptor points into aclBuffer, which must therefore last as long as the
// descriptor is used.
bool BuildPipeSecurity(SECURITY_DESCRIPTOR* descriptor, void* aclBuffer, DWORD aclBytes) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  alignas(8) uint8_t userBuffer[256];
  DWORD needed = 0;
  const bool gotUser = GetTokenInformation(token, TokenUser, userBuffer, sizeof userBuffer, &needed);
  CloseHandle(token);
  if (!gotUser) return false;
  PSID user = reinterpret_cast<TOKEN_USER*>(userBuffer)->User.Sid;

  alignas(8) uint8_t systemSid[SECURITY_MAX_SID_SIZE];
  DWORD systemSize = sizeof systemSid;
  if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid, &systemSize)) return false;

  PACL acl = static_cast<PACL>(aclBuffer);
  return InitializeAcl(acl, aclBytes, ACL_REVISION) && AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) &&
         AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, systemSid) &&
         InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorDacl(descriptor, TRUE, acl, FALSE);
}

}  // namespace lprocess_detail

LPipeServerThread::~LPipeServerThread() {
  // The thread has to stop first, because Run works with instance_.
  Stop(INFINITE);
  CloseIfValid(&instance_);
}

HANDLE LPipeServerThread::CreateInstance(bool first) {
  SECURITY_DESCRIPTOR descriptor;
  alignas(8) uint8_t acl[lprocess_detail::kPipeAclBytes];
  if (!lprocess_detail::BuildPipeSecurity(&descriptor, acl, sizeof acl)) return INVALID_HANDLE_VALUE;
  SECURITY_ATTRIBUTES sa = {sizeof sa, &descriptor, FALSE};
  // The first instance must be ours: a pipe of that name made by someone
  // else would receive our clients.
  const DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  // descriptor and acl may be locals because the system copies them into the new pipe. The 3000 ms
  // is the default wait that ConnectInstancePipe asks for when the pipe is busy.
  return CreateNamedPipeW(pipeName_, openMode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                          PIPE_UNLIMITED_INSTANCES, 65536, 65536, 3000, &sa);
}

bool LPipeServerThread::Listen(const wchar_t* name) {
  Stop(INFINITE);
  CloseIfValid(&instance_);
  FormatPipeName(pipeName_, 300, name);
  // Made here and not on the thread, so a name already in use is reported to the caller, and
  // clients can connect as soon as this returns true.
  instance_ = CreateInstance(true);
  if (instance_ == INVALID_HANDLE_VALUE) return false;
  if (!StartWithPriority(THREAD_PRIORITY_NORMAL)) {
    CloseIfValid(&instance_);
    return false;
  }
  return true;
}

void LPipeServerThread::Run() {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!event) return;
  while (instance_ != INVALID_HANDLE_VALUE) {
    OVERLAPPED ov = {};
    ov.hEvent = event;
    ResetEvent(event);
    if (!ConnectNamedPipe(instance_, &ov)) {
      const DWORD error = GetLastError();
      // The client came in before ConnectNamedPipe was called, so no operation is pending and it
      // is served directly.
      if (error == ERROR_PIPE_CONNECTED) {
        SetEvent(event);
      } else if (error == ERROR_NO_DATA) {
        // A client opened this instance and left before it was accepted: it
        // has been served, so the instance is freed for the next one.
        DisconnectNamedPipe(instance_);
        continue;
      } else if (error == ERROR_IO_PENDING) {
        // An answer other than signalled ends the loop. The cancelled connect is waited for
        // because it still refers to ov; instance_ stays open for Listen or the destructor to
        // close.
        if (WaitFor(event, INFINITE) != L_WAIT_SIGNALLED) {
          CancelIo(instance_);
          DWORD ignored;
          GetOverlappedResult(instance_, &ov, &ignored, TRUE);
          break;
        }
      } else {
        break;
      }
    }
    // The next instance exists before this one is served, so a client never
    // finds the pipe missing.
    LPipeConnection connection;
    connection.pipe = instance_;
    connection.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The connection has taken over the old handle. If no new instance can be made, this client is
    // still served and the loop then ends.
    instance_ = CreateInstance(false);
    if (connection.event) OnConnection(connection);
    // Disconnecting throws away data the client has not read, so the flush must come first.
    FlushFileBuffers(connection.pipe);
    DisconnectNamedPipe(connection.pipe);
    connection.Close();
  }
  CloseHandle(event);
}

// --- Shared-memory files ----------------------------------------------------

namespace {
// Shared by all objects in the process; the interlocked increment gives threads different numbers,
// and the process id in the name separates processes.
LONG g_sharedFileCounter = 0;
}

bool LSharedMemoryFile::Create(uint64_t size) {
  Close();
  // An empty file cannot be mapped.
  if (size == 0) return false;
  wchar_t folder[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  // A result above MAX_PATH is the size needed, not a length, and folder then holds no usable
  // path.
  if (n == 0 || n > MAX_PATH) return false;
  // The folder is the user's text: it goes in as an argument, never as part
  // of the format.
  const wchar_t* separator = folder[n - 1] == L'\\' || folder[n - 1] == L'/' ? L"" : L"\\";
  for (int tries = 0; tries < 100000; tries++) {
    const int r = _snwprintf(path_, 260, L"%ls%lsshmf%lld-%lld-%d.bin.tmp", folder, separator,
                             static_cast<long long>(GetCurrentProcessId()),
                             static_cast<long long>(GetCurrentThreadId()),
                             static_cast<int>(InterlockedIncrement(&g_sharedFileCounter)));
    // _snwprintf returns a negative value when the text is cut, and 260 when it fills path_ with
    // no room for the terminator; both are refused.
    if (r < 0 || r >= 260) {
      path_[0] = 0;
      return false;
    }
    if (GetFileAttributesW(path_) == INVALID_FILE_ATTRIBUTES) break;
  }
  // CREATE_NEW: a file that appeared meanwhile under the name is not taken over.
  file_ = CreateFileW(path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) {
    path_[0] = 0;
    return false;
  }
  // Set after CREATE_NEW has succeeded, so Close deletes a file this object made itself.
  deleteOnClose_ = true;
  size_ = size;
  // The size goes in as two halves: 4,294,967,312 becomes high 1 and low 16. Creating the mapping
  // also extends the new file to that size.
  mapping_ = CreateFileMappingW(file_, nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32),
                                static_cast<DWORD>(size), nullptr);
  if (mapping_) view_ = MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (!view_) {
    Close();
    return false;
  }
  return true;
}

// Order matters: the view, the mapping and the file handle must be gone before the delete, which
// fails on a mapped file or one open without delete sharing. Resetting each member lets this run
// repeatedly and clean up a Create that stopped halfway.
void LSharedMemoryFile::Close() {
  if (view_) UnmapViewOfFile(view_);
  view_ = nullptr;
  if (mapping_) CloseHandle(mapping_);
  mapping_ = nullptr;
  CloseIfValid(&file_);
  if (deleteOnClose_ && path_[0] && GetFileAttributesW(path_) != INVALID_FILE_ATTRIBUTES) DeleteFileW(path_);
  deleteOnClose_ = false;
  path_[0] = 0;
  size_ = 0;
}
