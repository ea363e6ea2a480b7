/*
 * Waits on Windows handles and passes progress or error text to a check object. The overloads
 * without a timeout forward to the timed ones with INFINITE, and the base reporting calls do
 * nothing. LNeverCancel supplies timed waits with no cancel test, its handle waits built on the
 * free functions below.
 */
#include "gen/LCancelCheck.h"

#include "LWaitInternal.h"
#include "gen/LTextFormat.h"

#include <cstdarg>

using lwait_detail::SignalledIndex;

namespace {

constexpr int kFormatUnits = 8192;

void FormatInto(wchar_t (&text)[kFormatUnits], const wchar_t* format, va_list args) {
  LFixedText out(text, kFormatUnits);
  FormatIntoBufferW(&out, format, args);
  out.Finish();
}

}  // namespace

bool LWaitHandleSet::Add(HANDLE handle) {
  if (count_ >= kMaxHandles) return false;
  handles_[count_++] = handle;
  return true;
}

int LCancelCheck::Wait() { return Wait(INFINITE); }
int LCancelCheck::WaitFor(HANDLE handle) { return WaitFor(handle, INFINITE); }
int LCancelCheck::WaitForAny(LWaitHandleSet& set) { return WaitForAny(set, INFINITE); }
void LCancelCheck::ReportError(const wchar_t*) {}
void LCancelCheck::SetText(const wchar_t*, int) {}
void LCancelCheck::SetProgress(double) {}
void LCancelCheck::BeginIndeterminate() {}
void LCancelCheck::EndIndeterminate() {}

// The text lives on this stack frame, so a ReportError that keeps it must copy it.
void ReportErrorFormat(LCancelCheck& check, const wchar_t* format, ...) {
  wchar_t text[kFormatUnits];
  va_list args;
  va_start(args, format);
  FormatInto(text, format, args);
  va_end(args);
  check.ReportError(text);
}

void SetTextFormat(LCancelCheck& check, int level, const wchar_t* format, ...) {
  wchar_t text[kFormatUnits];
  va_list args;
  va_start(args, format);
  FormatInto(text, format, args);
  va_end(args);
  check.SetText(text, level);
}

int LNeverCancel::Wait(DWORD ms) {
  // With INFINITE this does not return, as nothing here can end the sleep.
  Sleep(ms);
  return L_WAIT_SIGNALLED;
}

int LNeverCancel::WaitFor(HANDLE handle, DWORD ms) {
  return WaitForHandle(handle, ms) ? L_WAIT_SIGNALLED : L_WAIT_TIMEOUT;
}

int LNeverCancel::WaitForAny(LWaitHandleSet& set, DWORD ms) {
  return WaitForSetWithMessages(set, ms) ? L_WAIT_SIGNALLED : L_WAIT_TIMEOUT;
}

// A zero timeout polls without blocking, yet a successful poll still resets an auto-reset event.
bool IsHandleSignaled(HANDLE handle) { return WaitForHandle(handle, 0); }

bool WaitForHandle(HANDLE handle, DWORD ms) {
  return SignalledIndex(WaitForSingleObject(handle, ms), 1) == 0;
}

// The wait also ends when input arrives; this function takes no messages off the queue.
bool WaitForSetWithMessages(const LWaitHandleSet& set, DWORD ms) {
  const DWORD count = static_cast<DWORD>(set.Count());
  // A result of WAIT_OBJECT_0 + count is an input message.
  return SignalledIndex(MsgWaitForMultipleObjects(count, set.Handles(), FALSE, ms, QS_ALLINPUT),
                        count) >= 0;
}

int WaitForEither(HANDLE first, HANDLE second) {
  const HANDLE handles[2] = {first, second};
  // Returns 0 for first and 1 for second; the lower index wins when both are signalled.
  return SignalledIndex(WaitForMultipleObjects(2, handles, FALSE, INFINITE), 2);
}
