// A video sink that passes everything to an inner sink (the base of the
// sink-side adapters of the output), and the forwarding form of the cancel
// check that lets a task hand its child its progress through one more level.
#pragma once

#include "gen/LCancelCheck.h"
#include "media/LVideoSink.h"

// The sink filter of the video sinks, open to every adapter of the output.
class LForwardingVideoSink : public LVideoSinkFilter {
 public:
  // Takes the inner sink's format.
  explicit LForwardingVideoSink(const LVideoSinkRef& inner) : LVideoSinkFilter(inner) {}

  const LVideoSinkRef& Inner() const { return downstream_; }
};

class LCancelCheckForwarder : public LCancelCheck {
 public:
  explicit LCancelCheckForwarder(LCancelCheck* target) : target_(target) {}
  using LCancelCheck::Wait;
  using LCancelCheck::WaitFor;
  using LCancelCheck::WaitForAny;

  bool IsCancelled() override { return target_->IsCancelled(); }
  int Wait(DWORD ms) override { return target_->Wait(ms); }
  int WaitFor(HANDLE handle, DWORD ms) override { return target_->WaitFor(handle, ms); }
  int WaitForAny(LWaitHandleSet& set, DWORD ms) override { return target_->WaitForAny(set, ms); }
  void ReportError(const wchar_t* text) override { target_->ReportError(text); }
  void SetText(const wchar_t* text, int level) override { target_->SetText(text, level); }
  void SetProgress(double fraction) override { target_->SetProgress(fraction); }
  void BeginIndeterminate() override { target_->BeginIndeterminate(); }
  void EndIndeterminate() override { target_->EndIndeterminate(); }

 private:
  LCancelCheck* target_;
};

// Fits a frame source to the target header: square pixels (unless kept),
// stretched to the largest size of its aspect inside the target, made opaque
// when asked, converted to the target's format and centred in a window of
// the target's size. A failed source gives the null source.
LFrameSourceRef FitFrameSourceToFormat(const LFrameSourceRef& source, const LImageInfo& target, bool makeOpaque,
                                       bool keepPixelAspect);
