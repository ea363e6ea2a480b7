// Other programs and child copies of this program: programs started and
// waited for, programs driven through pipes, named jobs run in a child copy
// of the program ("-exe"), the single-instance named mutex, the named pipe
// that passes one 32-bit value between processes, and shared-memory files.
#pragma once

#include "gen/LCancelCheck.h"
#include "gen/LThread.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Starting programs. Command lines longer than the stated limit are refused
// (never cut).

// Command lines built from parts: a program path in double quotes (false
// when the path holds a double quote, which no file name can), and arguments
// quoted so that a program reading its command line the standard way gets
// each back whole, whatever quotes, spaces, dashes or closing backslashes it
// holds. Both append to line (capacity units with the terminator) and answer
// false, leaving line as it was, when the result would not fit.
bool AppendProgramPath(wchar_t* line, size_t capacity, const wchar_t* programPath);
bool AppendQuotedArgument(wchar_t* line, size_t capacity, const wchar_t* argument);
// Appends the text as it is (options the caller spells); false when it would
// not fit.
bool AppendCommandText(wchar_t* line, size_t capacity, const wchar_t* text);

// Starts the command line (at most 519 units) in a new console with the show
// mode and waits up to 20,000 ms for it to become idle for input. 32 when it
// did, 0 when it did not start or not in time.
int RunProgramWaitIdle(const wchar_t* commandLine, int showMode);

// Starts this program again with administrator rights (the "runas" verb,
// which asks the user) with the parameters and the show mode, and waits up to
// 20,000 ms for it to become idle for input. False when it did not start.
bool RunSelfElevated(const wchar_t* parameters, int showMode);

// Starts the command line (at most 4,095 units) hidden in a new console and
// waits through the check: *result is a wait answer, L_WAIT_SIGNALLED when
// the program ended, L_WAIT_TIMEOUT when the time passed or it could not
// start. With ms 0 the result is L_WAIT_SIGNALLED at once and the program
// runs on. A program still running after a cancel or time-out is
// terminated (exit code 1), never left behind.
void RunHiddenAndWait(int* result, LCancelCheck& check, const wchar_t* commandLine, DWORD ms);
// The same; when the program ended within the wait, *exitCode is its exit
// code, else STILL_ACTIVE.
void RunHiddenAndWait(int* result, LCancelCheck& check, const wchar_t* commandLine, DWORD ms, DWORD* exitCode);

// A hidden child whose standard input and output are pipes; its standard
// error is this program's.
class LPipedProcess {
 public:
  LPipedProcess() = default;
  ~LPipedProcess() { Close(); }
  LPipedProcess(const LPipedProcess&) = delete;
  LPipedProcess& operator=(const LPipedProcess&) = delete;

  // Command line of at most 4,095 units; the pipe buffer sizes in bytes.
  bool Start(const wchar_t* commandLine, DWORD inputPipeSize, DWORD outputPipeSize);
  // One WriteFile to the child's input.
  bool Write(const void* data, DWORD n);
  // Bytes waiting in the output pipe.
  DWORD Available();
  bool HasEndedOrOutput();
  bool IsRunning();
  // One ReadFile from the output: the bytes read (0 at its end or failure).
  DWORD Read(void* buffer, DWORD n);
  // Reads until n bytes arrived; false when the output ends before.
  bool ReadExact(void* buffer, DWORD n);
  // Ends the child at once (exit code 1) and waits up to 5,000 ms for it.
  void Terminate();
  // Closes the write end of the child's input only: the child sees the end
  // of its input while its output can still be read.
  void CloseInput();
  // Closes both pipe ends (the child sees the end of its input), waits up to
  // 5,000 ms for the child to end and closes its handle.
  void Close();
  HANDLE Process() const { return process_; }

 private:
  HANDLE process_ = INVALID_HANDLE_VALUE;
  HANDLE input_ = INVALID_HANDLE_VALUE;   // write end of the child's input
  HANDLE output_ = INVALID_HANDLE_VALUE;  // read end of the child's output
};

// A hidden child fed through its standard input (65,536-byte pipe); its
// output and errors go where this program's go.
class LInputPipedProcess {
 public:
  LInputPipedProcess() = default;
  ~LInputPipedProcess() { Close(); }
  LInputPipedProcess(const LInputPipedProcess&) = delete;
  LInputPipedProcess& operator=(const LInputPipedProcess&) = delete;

  bool Start(const wchar_t* commandLine);
  bool Write(const void* data, DWORD n);
  // Closes the input, waits up to 5,000 ms, closes the process handle.
  void Close();
  // The same; true when the program ended within the wait with exit code 0
  // (*exitCode its code, STILL_ACTIVE when it did not end; false also when
  // no program ran).
  bool Close(DWORD* exitCode);
  HANDLE Process() const { return process_; }

 private:
  HANDLE process_ = INVALID_HANDLE_VALUE;
  HANDLE input_ = INVALID_HANDLE_VALUE;
};

// ---------------------------------------------------------------------------
// Named mutex in the global namespace ("Global\" + name).
struct LNamedMutex {
  wchar_t name[260];
  HANDLE handle;  // null while not held
};

void InitNamedMutex(LNamedMutex* mutex, const wchar_t* name);
// True at once when this object holds it already; otherwise waits up to ms
// (an abandoned mutex counts as taken). A mutex this process may not open
// (another user's) is retried every 50 ms while time remains. On failure
// nothing is held.
bool WaitNamedMutex(LNamedMutex* mutex, DWORD ms);
void ReleaseNamedMutex(LNamedMutex* mutex);

// ---------------------------------------------------------------------------
// Named pipe carrying one 32-bit value ("\\.\pipe\" + name).

constexpr const wchar_t* L_INSTANCE_PIPE_NAME = L"QorvelLSIKestrova";

// One end of a pipe connection: the handle and a manual-reset event for the
// overlapped operations.
struct LPipeConnection {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;

  bool IsOpen() const { return pipe != INVALID_HANDLE_VALUE; }
  // Flushes the pipe and closes the handle and the event.
  void Close();
};

// Client: opens the pipe of that name, waiting while every instance is busy.
bool ConnectInstancePipe(LPipeConnection* connection, const wchar_t* name);
// Writes the value: *result L_WAIT_SIGNALLED when written, L_WAIT_TIMEOUT
// when it failed or was not done within 3,000 ms (the write is then cancelled).
void PipeWriteValue(int* result, LPipeConnection& connection, uint32_t value, LCancelCheck& waiter);
// Reads 4 bytes: *result L_WAIT_SIGNALLED and the value, L_WAIT_CANCELLED,
// or L_WAIT_TIMEOUT when it failed.
void PipeReadValue(LPipeConnection& connection, int* result, LCancelCheck& waiter, uint32_t* value);

// Server: serves one connection at a time on its own thread. Only the
// current user and the system may connect; remote clients are refused. A
// client that leaves before it is accepted is dropped and the next one served.
class LPipeServerThread : public LThread {
 public:
  LPipeServerThread() = default;
  // Subclasses stop the thread in their own destructor (Stop).
  ~LPipeServerThread();

  // Stops a running server, creates the first instance of "\\.\pipe\" + name
  // and starts the thread. False when the pipe exists already (another
  // server holds the name) or the thread cannot start.
  bool Listen(const wchar_t* name);
  // Serves one connected client; the connection is disconnected and closed
  // afterwards.
  virtual void OnConnection(LPipeConnection& connection) = 0;

  void Run() override;

 private:
  HANDLE CreateInstance(bool first);

  wchar_t pipeName_[300] = {};
  HANDLE instance_ = INVALID_HANDLE_VALUE;
};

// ---------------------------------------------------------------------------
// A temporary file mapped into memory, shared with a child program.
class LSharedMemoryFile {
 public:
  LSharedMemoryFile() = default;
  ~LSharedMemoryFile() { Close(); }
  LSharedMemoryFile(const LSharedMemoryFile&) = delete;
  LSharedMemoryFile& operator=(const LSharedMemoryFile&) = delete;

  // A new file "shmf<process id>-<thread id>-<n>.bin.tmp" in the user's
  // temporary folder, mapped whole for reading and writing; deleted on Close.
  bool Create(uint64_t size);
  void Close();

  void* View() const { return view_; }
  uint64_t Size() const { return size_; }
  const wchar_t* Path() const { return path_; }

 private:
  HANDLE mapping_ = nullptr;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  void* view_ = nullptr;
  uint64_t size_ = 0;
  wchar_t path_[260] = {};
  bool deleteOnClose_ = false;
};

// ---------------------------------------------------------------------------
// Child jobs ("-exe"). The parent starts "\"<program>\" -exe <job>", writes
// the job's input block and reads one-byte records back:
enum : uint8_t {
  L_JOB_FAILED = 0,          // + block: result 2
  L_JOB_DONE = 1,            // + block: result 0
  L_JOB_CANCELLED = 2,       // result 1
  L_JOB_PROGRESS = 16,       // + 8-byte double
  L_JOB_BEGIN_INDETERMINATE = 17,
  L_JOB_END_INDETERMINATE = 18,
  L_JOB_KEEP_ALIVE = 19,
  L_JOB_ERROR_TEXT = 128,    // + text (16-bit count, UTF-16 units)
  L_JOB_STATUS_TEXT = 129,   // 129 + level 0..2, + text
  L_JOB_CANCEL_REQUEST = 255,  // parent to child
};
constexpr uint32_t L_JOB_TEXT_MAX = 65535;
constexpr DWORD L_JOB_SHORT_WATCHDOG_MS = 90000;
constexpr DWORD L_JOB_LONG_WATCHDOG_MS = 7200000;

class LSubProcessContext;

// A job a child copy of the program can run. Jobs are static objects: each
// adds itself at the head of the process-wide list when constructed.
class LSubProcessJob {
 public:
  explicit LSubProcessJob(const wchar_t* name);
  virtual ~LSubProcessJob() = default;
  LSubProcessJob(const LSubProcessJob&) = delete;
  LSubProcessJob& operator=(const LSubProcessJob&) = delete;

  // Runs in the child: reads its block with context.ReadInput and ends with
  // context.SendResult.
  virtual void Run(LResult* result, LSubProcessContext& context) = 0;

  LSubProcessJob* Next() const { return next_; }
  const wchar_t* Name() const { return name_; }

 private:
  LSubProcessJob* next_;
  const wchar_t* name_;
};

// The head of the job list.
LSubProcessJob*& GetSubProcessJobList();
// The job of exactly that name, or null.
LSubProcessJob* FindSubProcessJob(const wchar_t* name);

// What a job's Run gets in the child: a cancel check that talks to the
// parent through the standard handles.
class LSubProcessContext : public LCancelCheck {
 public:
  using LCancelCheck::Wait;
  using LCancelCheck::WaitFor;
  using LCancelCheck::WaitForAny;

  LSubProcessContext(HANDLE toParent, HANDLE fromParent);

  // Sends a keep-alive when 1,000 ms have passed since the last; true when
  // the parent wrote anything (a cancel request) or the pipe broke.
  bool IsCancelled() override;
  // Waits in steps of at most 300 ms, asking IsCancelled before each step.
  int Wait(DWORD ms) override;
  int WaitFor(HANDLE handle, DWORD ms) override;
  int WaitForAny(LWaitHandleSet& set, DWORD ms) override;
  void ReportError(const wchar_t* text) override;
  // Levels 0 to 2 are sent; higher levels are not.
  void SetText(const wchar_t* text, int level) override;
  // Sent when fraction >= 1 or 250 ms after the previous report.
  void SetProgress(double fraction) override;
  void BeginIndeterminate() override;
  void EndIndeterminate() override;

  // One ReadFile of the input; true when exactly n bytes arrived.
  virtual bool ReadInput(void* buffer, DWORD n);
  // Sends the outcome; the block goes with L_DONE and L_FAILED.
  virtual bool SendResult(LResult result, const void* data, DWORD size);

 private:
  bool SendRecord(uint8_t type, const void* payload, DWORD n);
  void SendText(uint8_t type, const wchar_t* text);

  HANDLE toParent_;
  HANDLE fromParent_;
  DWORD lastKeepAlive_;
  DWORD nextProgress_;
};

// Runs the job in a child started from the executable: writes the block,
// relays the child's reports to check, and receives the result block back
// into the buffer. *result L_FAILED when the run fails (no start, no job
// of that name, a child that ended or broke off without a result, or one
// that stayed silent past the watchdog: 90 s with shortTimeout, else 2 h).
void RunSubProcess(LResult* result, LCancelCheck& check, void* buffer, DWORD size, const wchar_t* jobName,
                   bool shortTimeout, const wchar_t* executablePath);
// The same with this program's own file.
void RunSubProcessSelf(LResult* result, LCancelCheck& check, void* buffer, DWORD size, const wchar_t* jobName,
                       bool shortTimeout);
// The child's side, for a program started with "-exe <job>": runs the job
// over the standard handles; *result L_FAILED for a name not in the list.
void SubProcessMain(LResult* result, const wchar_t* jobName);

namespace lprocess_detail {
// RunSubProcess with its watchdog time given.
void RunSubProcessWatched(LResult* result, LCancelCheck& check, void* buffer, DWORD size, const wchar_t* jobName,
                          DWORD watchdogMs, bool graceOnCancel, const wchar_t* executablePath);
// The access list of the pipe server's instances: full access for the
// current user and the system, nobody else. Written into the caller's
// descriptor and buffer (at least kPipeAclBytes); false on failure.
constexpr DWORD kPipeAclBytes = 256;
bool BuildPipeSecurity(SECURITY_DESCRIPTOR* descriptor, void* aclBuffer, DWORD aclBytes);
}  // namespace lprocess_detail
