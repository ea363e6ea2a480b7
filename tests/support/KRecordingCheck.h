// A cancel-and-progress interface for tests of long operations: it records
// the status texts ("level:text"), errors and progress values that reach it,
// and can be told to cancel once a given status text is set.
#pragma once

#include <string>
#include <vector>

#include "gen/LCancelCheck.h"

namespace ktest {

class RecordingCheck : public LCancelCheck {
 public:
  using LCancelCheck::Wait;
  using LCancelCheck::WaitFor;
  using LCancelCheck::WaitForAny;

  bool IsCancelled() override { return cancelled; }
  int Wait(DWORD ms) override {
    Sleep(ms);
    return cancelled ? L_WAIT_CANCELLED : L_WAIT_SIGNALLED;
  }
  int WaitFor(HANDLE handle, DWORD ms) override {
    if (cancelled) return L_WAIT_CANCELLED;
    return WaitForSingleObject(handle, ms) == WAIT_OBJECT_0 ? L_WAIT_SIGNALLED : L_WAIT_TIMEOUT;
  }
  int WaitForAny(LWaitHandleSet&, DWORD) override { return L_WAIT_TIMEOUT; }
  void ReportError(const wchar_t* text) override { errors.push_back(text); }
  void SetText(const wchar_t* text, int level) override {
    texts.push_back(std::to_wstring(level) + L":" + text);
    if (!cancelOnText.empty() && cancelOnText == text && !cancelled) {
      cancelled = true;
      cancelledAt = GetTickCount();
    }
  }
  void SetProgress(double fraction) override { progress.push_back(fraction); }
  void BeginIndeterminate() override { indeterminate += L"B"; }
  void EndIndeterminate() override { indeterminate += L"E"; }

  // True when a text "level:text" was set.
  bool HasText(const std::wstring& levelAndText) const {
    for (const std::wstring& t : texts)
      if (t == levelAndText) return true;
    return false;
  }

  bool cancelled = false;
  DWORD cancelledAt = 0;  // tick count when cancelOnText was met
  std::wstring cancelOnText;
  std::vector<std::wstring> texts, errors;
  std::vector<double> progress;
  std::wstring indeterminate;
};

}  // namespace ktest
