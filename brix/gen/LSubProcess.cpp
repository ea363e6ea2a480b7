// Child jobs: the parent's RunSubProcess and the child's SubProcessMain with
// its context, talking in one-byte records over the child's standard handles.
#include "gen/LProcess.h"

#include "gen/LSystemInfo.h"
#include "gen/LThreadNames.h"

#include <cmath>
#include <cstring>
#include <cwchar>

// --- Job list -----------------------------------------------------------------

LSubProcessJob*& GetSubProcessJobList() {
  // A local static is set up on first use, so a job constructed during static initialisation can
  // already register.
  static LSubProcessJob* head = nullptr;
  return head;
}

// next_ takes the old head before the body replaces it. The newest job comes first, so of two jobs
// with one name FindSubProcessJob returns the later.
LSubProcessJob::LSubProcessJob(const wchar_t* name) : next_(GetSubProcessJobList()), name_(name) {
  GetSubProcessJobList() = this;
}

LSubProcessJob* FindSubProcessJob(const wchar_t* name) {
  if (!name) return nullptr;
  for (LSubProcessJob* job = GetSubProcessJobList(); job; job = job->Next()) {
    if (wcscmp(job->Name(), name) == 0) return job;
  }
  return nullptr;
}

// --- Child side ---------------------------------------------------------------

namespace {

constexpr DWORD kKeepAliveMs = 1000;
constexpr DWORD kProgressMs = 250;
// The child's waits call IsCancelled once per step, and that call sends the keep-alive, so this
// step must stay well below the parent's watchdog time.
constexpr DWORD kWaitStepMs = 300;

// A write may take fewer bytes than asked, so the rest is sent again. Zero bytes written counts as
// failure, or the loop might not end.
bool WriteAll(HANDLE handle, const void* data, DWORD n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, p, n, &written, nullptr) || written == 0) return false;
    p += written;
    n -= written;
  }
  return true;
}

// Elapsed since a tick, robust to the 49-day wrap.
DWORD Since(DWORD tick) { return GetTickCount() - tick; }

}  // namespace

LSubProcessContext::LSubProcessContext(HANDLE toParent, HANDLE fromParent)
    : toParent_(toParent), fromParent_(fromParent), lastKeepAlive_(GetTickCount()), nextProgress_(GetTickCount()) {}

// The payload has no length of its own, so both sides must agree on the size for each type.
bool LSubProcessContext::SendRecord(uint8_t type, const void* payload, DWORD n) {
  if (!WriteAll(toParent_, &type, 1)) return false;
  return n == 0 || WriteAll(toParent_, payload, n);
}

// Sends the type, the number of units with the low byte first, and the text without a terminator;
// 300 units go out as 44, 1. Longer text is cut to L_JOB_TEXT_MAX, which the parent's text buffer
// is sized for.
void LSubProcessContext::SendText(uint8_t type, const wchar_t* text) {
  if (!text) text = L"";
  size_t units = wcslen(text);
  if (units > L_JOB_TEXT_MAX) units = L_JOB_TEXT_MAX;
  const uint8_t header[3] = {type, static_cast<uint8_t>(units), static_cast<uint8_t>(units >> 8)};
  if (WriteAll(toParent_, header, 3)) WriteAll(toParent_, text, static_cast<DWORD>(units * sizeof(wchar_t)));
}

// Doubles as the heartbeat: a job that sends nothing else must call this, or one of the waits,
// often enough to keep the parent's watchdog quiet.
bool LSubProcessContext::IsCancelled() {
  if (Since(lastKeepAlive_) >= kKeepAliveMs) {
    SendRecord(L_JOB_KEEP_ALIVE, nullptr, 0);
    lastKeepAlive_ = GetTickCount();
  }
  DWORD waiting = 0;
  // A broken input pipe means the parent is gone: stop as if cancelled.
  if (!PeekNamedPipe(fromParent_, nullptr, 0, nullptr, &waiting, nullptr)) return true;
  // Any waiting byte counts as a cancel request. It is not read, so later calls see it too.
  return waiting > 0;
}

// L_WAIT_SIGNALLED here means that the time passed undisturbed. INFINITE is not counted down, so
// only cancellation ends such a wait.
int LSubProcessContext::Wait(DWORD ms) {
  for (;;) {
    if (IsCancelled()) return L_WAIT_CANCELLED;
    if (ms == 0) return L_WAIT_SIGNALLED;
    const DWORD step = ms < kWaitStepMs ? ms : kWaitStepMs;
    Sleep(step);
    if (ms != INFINITE) ms -= step;
  }
}

int LSubProcessContext::WaitFor(HANDLE handle, DWORD ms) {
  for (;;) {
    if (IsCancelled()) return L_WAIT_CANCELLED;
    if (ms == 0) return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0 ? L_WAIT_SIGNALLED : L_WAIT_TIMEOUT;
    const DWORD step = ms < kWaitStepMs ? ms : kWaitStepMs;
    const DWORD wait = WaitForSingleObject(handle, step);
    // An abandoned mutex now belongs to this thread, so it counts as signalled.
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) return L_WAIT_SIGNALLED;
    if (wait == WAIT_FAILED) return L_WAIT_TIMEOUT;
    if (ms != INFINITE) ms -= step;
  }
}

int LSubProcessContext::WaitForAny(LWaitHandleSet& set, DWORD ms) {
  for (;;) {
    if (IsCancelled()) return L_WAIT_CANCELLED;
    if (ms == 0) return L_WAIT_TIMEOUT;
    const DWORD step = ms < kWaitStepMs ? ms : kWaitStepMs;
    if (WaitForSetWithMessages(set, step)) return L_WAIT_SIGNALLED;
    if (ms != INFINITE) ms -= step;
  }
}

void LSubProcessContext::ReportError(const wchar_t* text) { SendText(L_JOB_ERROR_TEXT, text); }

void LSubProcessContext::SetText(const wchar_t* text, int level) {
  // The three levels map to consecutive record types; another level would land on a different
  // type.
  if (level < 0 || level > 2) return;
  SendText(static_cast<uint8_t>(L_JOB_STATUS_TEXT + level), text);
}

void LSubProcessContext::SetProgress(double fraction) {
  const DWORD now = GetTickCount();
  // Reports within 250 ms of the last one are dropped, except a fraction of 1 or more, so that
  // completion gets through. The signed difference stays right when the tick count wraps.
  if (fraction < 1.0 && static_cast<LONG>(now - nextProgress_) < 0) return;
  nextProgress_ = now + kProgressMs;
  SendRecord(L_JOB_PROGRESS, &fraction, sizeof fraction);
}

void LSubProcessContext::BeginIndeterminate() { SendRecord(L_JOB_BEGIN_INDETERMINATE, nullptr, 0); }

void LSubProcessContext::EndIndeterminate() { SendRecord(L_JOB_END_INDETERMINATE, nullptr, 0); }

// Read all input before the first IsCancelled or wait, which would take unread input for a cancel
// request. A short read counts as failure.
bool LSubProcessContext::ReadInput(void* buffer, DWORD n) {
  DWORD read = 0;
  return ReadFile(fromParent_, buffer, n, &read, nullptr) && read == n;
}

// For a done or failed result, size must equal the size given to the parent's run, which reads
// exactly that many bytes. A cancelled result carries no data.
bool LSubProcessContext::SendResult(LResult result, const void* data, DWORD size) {
  if (result == L_CANCELLED) return SendRecord(L_JOB_CANCELLED, nullptr, 0);
  return SendRecord(result == L_DONE ? L_JOB_DONE : L_JOB_FAILED, data, size);
}

namespace {

LONG WINAPI ChildExceptionFilter(EXCEPTION_POINTERS* info) {
  switch (info->ExceptionRecord->ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_STACK_OVERFLOW:
    case 0xC0000194:  // EXCEPTION_POSSIBLE_DEADLOCK
      // Ends the child at once, which the parent then sees as an end without a result.
      TerminateProcess(GetCurrentProcess(), 1);
      return EXCEPTION_EXECUTE_HANDLER;
    default:
      return EXCEPTION_CONTINUE_SEARCH;
  }
}

}  // namespace

// Runs the named job in the child; the result stays L_FAILED when no job has that name. Standard
// output carries the records, so anything else printed there would be read as record types.
void SubProcessMain(LResult* result, const wchar_t* jobName) {
  *result = L_FAILED;
  SetCurrentThreadName(jobName);
  LComInit com;
  SetUnhandledExceptionFilter(ChildExceptionFilter);
  if (LSubProcessJob* job = FindSubProcessJob(jobName)) {
    LSubProcessContext context(GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_INPUT_HANDLE));
    job->Run(result, context);
  }
}

// --- Parent side --------------------------------------------------------------

namespace {

// Reads the child's records one at a time and passes progress and texts on to the parent's check.
// Its text and result blocks are allocated at first need and kept for the whole run.
class ParentRun {
 public:
  ParentRun(LPipedProcess& child, LCancelCheck& check, void* buffer, DWORD size)
      : child_(child), check_(check), buffer_(buffer), size_(size) {}
  ~ParentRun() {
    delete[] text_;
    delete[] block_;
  }

  // Reads one record and acts on it: kGoOn, else the run's result.
  static constexpr int kGoOn = -1;
  int ReadRecord() {
    uint8_t type;
    if (!child_.ReadExact(&type, 1)) return L_FAILED;
    switch (type) {
      case L_JOB_FAILED:
      case L_JOB_DONE: {
        // The result goes through this block so that the caller's buffer stays unchanged when the
        // child breaks off in the middle of it.
        if (!block_) block_ = new uint8_t[size_ ? size_ : 1];
        if (!block_ || !child_.ReadExact(block_, size_)) return L_FAILED;
        memcpy(buffer_, block_, size_);
        return type == L_JOB_DONE ? L_DONE : L_FAILED;
      }
      case L_JOB_CANCELLED: return L_CANCELLED;
      case L_JOB_PROGRESS: {
        double fraction;
        if (!child_.ReadExact(&fraction, sizeof fraction)) return L_FAILED;
        // NaN passes the child's throttle, so non-finite values are dropped here and the others
        // are clamped to 0 to 1.
        if (std::isfinite(fraction)) check_.SetProgress(fraction < 0 ? 0 : (fraction > 1 ? 1 : fraction));
        return kGoOn;
      }
      case L_JOB_BEGIN_INDETERMINATE: check_.BeginIndeterminate(); return kGoOn;
      case L_JOB_END_INDETERMINATE: check_.EndIndeterminate(); return kGoOn;
      default:
        break;
    }
    if (type < 128) return kGoOn;  // keep-alive and unknown records without text
    // Types from 128 up carry a length and text, so even an unknown one is read in full and the
    // stream stays in step.
    const wchar_t* text = ReadText();
    if (!text) return L_FAILED;
    if (type == L_JOB_ERROR_TEXT) {
      check_.ReportError(text);
    } else if (type >= L_JOB_STATUS_TEXT && type <= L_JOB_STATUS_TEXT + 2) {
      check_.SetText(text, type - L_JOB_STATUS_TEXT);
    }
    return kGoOn;
  }

 private:
  const wchar_t* ReadText() {
    uint8_t count[2];
    if (!child_.ReadExact(count, 2)) return nullptr;
    const DWORD units = count[0] | (count[1] << 8);
    if (!text_) text_ = new wchar_t[L_JOB_TEXT_MAX + 1];
    if (!text_) return nullptr;
    if (units && !child_.ReadExact(text_, units * sizeof(wchar_t))) return nullptr;
    text_[units] = 0;
    return text_;
  }

  LPipedProcess& child_;
  LCancelCheck& check_;
  void* buffer_;
  DWORD size_;
  wchar_t* text_ = nullptr;
  uint8_t* block_ = nullptr;
};

}  // namespace

namespace lprocess_detail {

// The buffer serves both ways: its size bytes are the child's input, and a done or failed record
// overwrites them with the same number. Cancellation leaves them as they were.
void RunSubProcessWatched(LResult* result, LCancelCheck& check, void* buffer, DWORD size, const wchar_t* jobName,
                          DWORD watchdogMs, bool graceOnCancel, const wchar_t* executablePath) {
  *result = L_FAILED;
  if (!executablePath || !jobName) return;
  // The quotes, " -exe " and the terminator need 9 units, within the 16 added.
  const size_t units = wcslen(executablePath) + wcslen(jobName) + 16;
  wchar_t* line = new wchar_t[units];
  if (!line) return;
  swprintf(line, units, L"\"%ls\" -exe %ls", executablePath, jobName);
  LPipedProcess child;
  const bool started = child.Start(line, size, 32768);
  delete[] line;
  if (!started) return;
  if (size && !child.Write(buffer, size)) {
    child.Terminate();
    return;
  }

  ParentRun run(child, check, buffer, size);
  bool cancelled = check.IsCancelled();
  int outcome = ParentRun::kGoOn;
  while (!cancelled && outcome == ParentRun::kGoOn) {
    // Restarted after each batch of records, so the watchdog measures silence and not the whole
    // run time; a keep-alive is enough to restart it.
    const DWORD activity = GetTickCount();
    while (!child.HasEndedOrOutput()) {
      // The wait watches the process only, so its 200 ms slices set how soon new output is
      // noticed.
      if (check.IsCancelled() || check.WaitFor(child.Process(), 200) == L_WAIT_CANCELLED) {
        cancelled = true;
        break;
      }
      if (Since(activity) > watchdogMs) {
        // Silent for too long: a hung child is ended.
        child.Terminate();
        *result = L_FAILED;
        return;
      }
    }
    if (cancelled) break;
    // Output left behind by an ended child is still read; only an end with nothing pending is a
    // failure.
    if (child.Available() == 0) {
      outcome = L_FAILED;  // ended without a result
      break;
    }
    while (outcome == ParentRun::kGoOn && child.Available() > 0) {
      outcome = run.ReadRecord();
      // Cancellation is checked only while more records are due, so a final result that has
      // arrived is kept.
      if (outcome == ParentRun::kGoOn && check.IsCancelled()) cancelled = true;
      if (cancelled) break;
    }
  }
  if (!cancelled) {
    *result = static_cast<LResult>(outcome);
    return;
  }
  // The child gets the cancel byte and, with graceOnCancel, up to 1200 ms to end by itself before
  // it is terminated. Records it sends in that time are not read.
  if (child.IsRunning()) {
    const uint8_t cancel = L_JOB_CANCEL_REQUEST;
    child.Write(&cancel, 1);
    // The check is cancelled now, so its waits would not wait: the grace time
    // is waited on the child itself.
    if (graceOnCancel) WaitForSingleObject(child.Process(), 6 * 200);
    child.Terminate();
  }
  *result = L_CANCELLED;
}

}  // namespace lprocess_detail

// shortTimeout selects the watchdog time and also removes the grace time on cancellation.
void RunSubProcess(LResult* result, LCancelCheck& check, void* buffer, DWORD size, const wchar_t* jobName,
                   bool shortTimeout, const wchar_t* executablePath) {
  lprocess_detail::RunSubProcessWatched(result, check, buffer, size, jobName,
                                        shortTimeout ? L_JOB_SHORT_WATCHDOG_MS : L_JOB_LONG_WATCHDOG_MS, !shortTimeout,
                                        executablePath);
}

void RunSubProcessSelf(LResult* result, LCancelCheck& check, void* buffer, DWORD size, const wchar_t* jobName,
                       bool shortTimeout) {
  wchar_t path[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  // A path that does not fit is cut and reported as the full buffer size, MAX_PATH + 1, so it is
  // refused here and not started in part.
  if (n == 0 || n > MAX_PATH) {
    *result = L_FAILED;
    return;
  }
  RunSubProcess(result, check, buffer, size, jobName, shortTimeout, path);
}
