// The cancel-and-progress interface that every long operation takes, and
// the waits that go with it.
//
// A long operation asks `IsCancelled` between steps, waits through the
// interface so that a cancel ends the wait, and reports status texts and
// progress. Progress dialogs and worker threads (LThread) implement it, so
// the same code runs in a dialog or on a worker.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LResult.h"

// Answers of the waits.
enum : int {
  L_WAIT_SIGNALLED = 0,  // the awaited handle (or time, for Wait) came
  L_WAIT_CANCELLED = 1,  // cancel or stop requested
  L_WAIT_TIMEOUT = 2,    // the time ran out (or the wait failed)
};

// Up to 63 handles to wait on; the 64th slot stays free for the stop event
// of the thread that waits (WaitForMultipleObjects takes at most 64).
class LWaitHandleSet {
 public:
  static constexpr int kSlots = 64;
  static constexpr int kMaxHandles = kSlots - 1;

  // False when the set already holds kMaxHandles handles.
  bool Add(HANDLE handle);
  void Clear() { count_ = 0; }
  int Count() const { return count_; }
  HANDLE* Handles() { return handles_; }
  const HANDLE* Handles() const { return handles_; }

 private:
  HANDLE handles_[kSlots] = {};
  int32_t count_ = 0;
};

class LCancelCheck {
 public:
  // True when the user cancelled; never blocks.
  virtual bool IsCancelled() = 0;
  // Waits up to ms unless cancelled: L_WAIT_CANCELLED or L_WAIT_SIGNALLED
  // (the time passed).
  virtual int Wait(DWORD ms) = 0;
  // Waits for the handle or a cancel: an L_WAIT_ answer.
  virtual int WaitFor(HANDLE handle, DWORD ms) = 0;
  // Waits for any handle of the set or a cancel: an L_WAIT_ answer.
  virtual int WaitForAny(LWaitHandleSet& set, DWORD ms) = 0;
  // The three waits above without time limit.
  virtual int Wait();
  virtual int WaitFor(HANDLE handle);
  virtual int WaitForAny(LWaitHandleSet& set);
  // Shows or stores an error text.
  virtual void ReportError(const wchar_t* text);
  // Status text of a level: 0 the main line, 1 the detail line.
  virtual void SetText(const wchar_t* text, int level);
  // Progress from 0 to 1.
  virtual void SetProgress(double fraction);
  // Progress of unknown length starts (a moving bar) and ends.
  virtual void BeginIndeterminate();
  virtual void EndIndeterminate();

 protected:
  LCancelCheck() = default;
  ~LCancelCheck() = default;
};

// For work that no one can cancel: waits only for their handles or time.
class LNeverCancel : public LCancelCheck {
 public:
  using LCancelCheck::Wait;
  using LCancelCheck::WaitFor;
  using LCancelCheck::WaitForAny;

  bool IsCancelled() override { return false; }
  // Sleeps ms; always L_WAIT_SIGNALLED.
  int Wait(DWORD ms) override;
  // L_WAIT_SIGNALLED when the handle came within the time, else L_WAIT_TIMEOUT.
  int WaitFor(HANDLE handle, DWORD ms) override;
  // Waits on the set together with input messages: L_WAIT_SIGNALLED for a
  // handle of the set, L_WAIT_TIMEOUT for a message, the time-out or a
  // failed wait.
  int WaitForAny(LWaitHandleSet& set, DWORD ms) override;
};

// Passes every call on to another check, the target, as it came: the base
// of the checks that change a few calls on their way (a share of the
// progress, error reports held back or kept) and override only those.
class LCancelCheckForwarder : public LCancelCheck {
 public:
  explicit LCancelCheckForwarder(LCancelCheck& target) : target_(target) {}
  explicit LCancelCheckForwarder(LCancelCheck* target) : target_(*target) {}

  bool IsCancelled() override { return target_.IsCancelled(); }
  int Wait(DWORD ms) override { return target_.Wait(ms); }
  int WaitFor(HANDLE handle, DWORD ms) override { return target_.WaitFor(handle, ms); }
  int WaitForAny(LWaitHandleSet& set, DWORD ms) override { return target_.WaitForAny(set, ms); }
  int Wait() override { return target_.Wait(); }
  int WaitFor(HANDLE handle) override { return target_.WaitFor(handle); }
  int WaitForAny(LWaitHandleSet& set) override { return target_.WaitForAny(set); }
  void ReportError(const wchar_t* text) override { target_.ReportError(text); }
  void SetText(const wchar_t* text, int level) override { target_.SetText(text, level); }
  void SetProgress(double fraction) override { target_.SetProgress(fraction); }
  void BeginIndeterminate() override { target_.BeginIndeterminate(); }
  void EndIndeterminate() override { target_.EndIndeterminate(); }

 protected:
  LCancelCheck& Target() const { return target_; }

 private:
  LCancelCheck& target_;
};

// Gives a sub-task the share [offset, offset + scale] of its parent's
// progress; its status texts go one level down. Built on the stack around
// the sub-task.
class LProgressRange : public LCancelCheckForwarder {
 public:
  LProgressRange(LCancelCheck& parent, double offset, double scale)
      : LCancelCheckForwarder(parent), offset_(offset), scale_(scale) {}

  void SetText(const wchar_t* text, int level) override { Target().SetText(text, level + 1); }
  void SetProgress(double fraction) override { Target().SetProgress(offset_ + fraction * scale_); }
  // The parent's bar shows the whole task: sub-tasks do not switch it.
  void BeginIndeterminate() override {}
  void EndIndeterminate() override {}

 private:
  double offset_;
  double scale_;
};

// Format with the in-house formatter (gen/LTextFormat.h) into 8,192 units,
// cut and terminated, then ReportError the text, or SetText it at the level.
void ReportErrorFormat(LCancelCheck& check, const wchar_t* format, ...);
void SetTextFormat(LCancelCheck& check, int level, const wchar_t* format, ...);

// Waits on handles outside of any cancel check. A wait that fails (a bad
// handle) never counts as signalled.

// True when the handle is signalled now.
bool IsHandleSignaled(HANDLE handle);
// True when the handle was signalled within ms; false on time-out or failure.
bool WaitForHandle(HANDLE handle, DWORD ms);
// Waits on the set's handles and the thread's input messages: true when a
// handle of the set was signalled, false for a message, the time-out or a
// failed wait.
bool WaitForSetWithMessages(const LWaitHandleSet& set, DWORD ms);
// Waits without time limit for either handle: 0 for the first, 1 for the
// second, -1 when the wait failed.
int WaitForEither(HANDLE first, HANDLE second);
