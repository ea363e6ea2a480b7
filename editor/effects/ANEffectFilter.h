// The frame-filter base of every video effect, the cancel check handed to
// the effect kernels, the shared row loop of the kernels and the filter that
// makes frames opaque.
//
// An effect node sits in an object's chain of frame sources. It pulls the
// upstream frame, evaluates its parameters at the frame's own time and runs
// its kernel on the frame, in place or into a new image of the same layout.
// A pass that was cancelled never delivers its half-processed frame: the
// node answers false, as for any other cancel.
#pragma once

#include <cstdint>

#include "gen/LCancelCheck.h"
#include "gen/LResult.h"
#include "image/LRandom.h"
#include "media/LFrameSource.h"

// Hands a kernel the caller's cancel state and nothing else: progress and
// texts are dropped, so a kernel's progress never reaches the caller.
class ANEffectCancelCheck : public LCancelCheck {
 public:
  using LCancelCheck::Wait;
  using LCancelCheck::WaitFor;
  using LCancelCheck::WaitForAny;

  // A null check never cancels.
  explicit ANEffectCancelCheck(LCancelCheck* caller) : caller_(caller) {}

  bool IsCancelled() override { return caller_ && caller_->IsCancelled(); }
  int Wait(DWORD ms) override;
  int WaitFor(HANDLE handle, DWORD ms) override;
  int WaitForAny(LWaitHandleSet& set, DWORD ms) override;
  void ReportError(const wchar_t*) override {}
  void SetText(const wchar_t*, int) override {}
  void SetProgress(double) override {}

 private:
  LCancelCheck* caller_;
};

// Runs fn(row pointer, width, context) over every row of a BGRA32 image, top
// first, asking the check at most every 50 ms (and before the first row),
// reporting progress in tenths. L_FAILED for an invalid image, one that is
// not BGRA32 or of height 0 (nothing changed); L_CANCELLED when the check
// asked to stop (the rows before stay processed).
using ANRowFunction = void (*)(uint8_t* row, int width, void* context);
LResult RunRowLoop(LImage& image, LCancelCheck& cancel, ANRowFunction fn, void* context);

class ANEffectFilter : public LFrameFilter {
 public:
  enum Form { kConverting, kPlain };

  // The converting form sets status 2 over a failed upstream, then replaces
  // the upstream by a BGRA32 converter around it (status 6 when that
  // converter fails) and takes the converter's format. The plain form keeps
  // the upstream and its format.
  ANEffectFilter(const LFrameSourceRef& upstream, Form form);

  // The generator of this node alone, seeded when the node was built.
  // Effects that need random numbers draw them here, never from the
  // process-wide generator, so that nodes on several threads cannot disturb
  // each other's sequences.
  LRandom& Random() { return random_; }

 protected:
  // The common start of GetFrame: false when already cancelled or when the
  // pull fails.
  bool Pull(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs);
  // The common end of GetFrame after the kernel: false when the kernel was
  // cancelled or the caller's check is set by now (the frame is partial),
  // false for a failed kernel when failOnError is set, else true.
  static bool Finish(LCancelCheck* cancel, LResult result, bool failOnError);

 private:
  LRandom random_;
};

// Flattens every frame onto black unless alpha is kept: BGRA32 and RGBA32
// pixels with alpha below 255 get c := (c x alpha x 257 + 257) >> 16 and
// alpha 255, ARGB1555 pixels without the alpha bit become 0x8000, other
// formats pass as they are.
class ANOpaqueFrameFilter : public LFrameFilter {
 public:
  ANOpaqueFrameFilter(const LFrameSourceRef& upstream, bool keepAlpha);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  uint8_t keepAlpha_;
};
