#include "gen/LCancelCheck.h"

#include "LWaitInternal.h"

using lwait_detail::SignalledIndex;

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

int LNeverCancel::Wait(DWORD ms) {
  Sleep(ms);
  return L_WAIT_SIGNALLED;
}

int LNeverCancel::WaitFor(HANDLE handle, DWORD ms) {
  return WaitForHandle(handle, ms) ? L_WAIT_SIGNALLED : L_WAIT_TIMEOUT;
}

int LNeverCancel::WaitForAny(LWaitHandleSet& set, DWORD ms) {
  return WaitForSetWithMessages(set, ms) ? L_WAIT_SIGNALLED : L_WAIT_TIMEOUT;
}

bool IsHandleSignaled(HANDLE handle) { return WaitForHandle(handle, 0); }

bool WaitForHandle(HANDLE handle, DWORD ms) {
  return SignalledIndex(WaitForSingleObject(handle, ms), 1) == 0;
}

bool WaitForSetWithMessages(const LWaitHandleSet& set, DWORD ms) {
  const DWORD count = static_cast<DWORD>(set.Count());
  // A result of WAIT_OBJECT_0 + count is an input message.
  return SignalledIndex(MsgWaitForMultipleObjects(count, set.Handles(), FALSE, ms, QS_ALLINPUT),
                        count) >= 0;
}

int WaitForEither(HANDLE first, HANDLE second) {
  const HANDLE handles[2] = {first, second};
  return SignalledIndex(WaitForMultipleObjects(2, handles, FALSE, INFINITE), 2);
}
