/*
 * Gives effect nodes their shared frame handling: a frame is pulled, a kernel runs over its rows,
 * and the outcome decides whether the frame may go out. The kernel's cancel check forwards to the
 * caller's, or falls back to plain Windows waits without one. Cancellation is looked at before the
 * pull, between rows and again after the kernel. Each node also gets a privately seeded random
 * generator at construction.
 */
#include "effects/ANEffectFilter.h"

#include <windows.h>

#include <atomic>
#include "image/LColourKernels.h"
#include "image/LImage.h"
#include "media/LFrameNodes.h"

int ANEffectCancelCheck::Wait(DWORD ms) {
  if (caller_) return caller_->Wait(ms);
  Sleep(ms);
  return L_WAIT_SIGNALLED;
}

int ANEffectCancelCheck::WaitFor(HANDLE handle, DWORD ms) {
  if (caller_) return caller_->WaitFor(handle, ms);
  return WaitForSingleObject(handle, ms) == WAIT_OBJECT_0 ? L_WAIT_SIGNALLED : L_WAIT_TIMEOUT;
}

int ANEffectCancelCheck::WaitForAny(LWaitHandleSet& set, DWORD ms) {
  if (caller_) return caller_->WaitForAny(set, ms);
  // WaitForMultipleObjects fails for a count of zero, so an empty set answers as a timeout at
  // once, without spending ms.
  if (set.Count() == 0) return L_WAIT_TIMEOUT;
  const DWORD r = WaitForMultipleObjects(DWORD(set.Count()), set.Handles(), FALSE, ms);
  return r < WAIT_OBJECT_0 + DWORD(set.Count()) ? L_WAIT_SIGNALLED : L_WAIT_TIMEOUT;
}

LResult RunRowLoop(LImage& image, LCancelCheck& cancel, ANRowFunction fn, void* context) {
  if (!image.IsValid() || image.format != L_PIXEL_FORMAT_BGRA32 || image.height <= 0 || image.width <= 0 ||
      image.stride0 < image.width * 4)
    return L_FAILED;
  uint8_t* bits = image.GetBits();
  if (!bits) return L_FAILED;
  cancel.SetProgress(0.0);
  if (cancel.IsCancelled()) return L_CANCELLED;
  DWORD noted = GetTickCount();
  const int height = image.height;
  // A report waits until count passes mark: a height of 100 reports at 11, 21 and on to 91, never
  // at 1.0. Below 10 rows step is 0 and each row reports.
  const int step = height / 10;
  int mark = step;
  for (int y = 0; y < height; ++y) {
    // The unsigned difference stays right when the tick count wraps to zero.
    if (GetTickCount() - noted > 50) {
      if (cancel.IsCancelled()) return L_CANCELLED;
      noted = GetTickCount();
    }
    fn(bits + size_t(y) * size_t(image.stride0), image.width, context);
    const int count = y + 1;
    if (count > mark) {
      cancel.SetProgress(double(count) / height);
      mark += step;
    }
  }
  return L_DONE;
}

namespace {

uint64_t EffectSplitMix64(uint64_t* state) {
  // The state moves by an odd step and the mixing is invertible, so two calls in a row never
  // return the same value.
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Seeds a node's generator from a process-wide count of nodes, the clock and
// the node's address. The runtime library's generator is neither seeded nor
// drawn from: it is shared by the whole process, and seeding it here would
// change the sequences of every other user on every thread.
void SeedNodeGenerator(LRandom* random, const void* node) {
  static std::atomic<uint64_t> nodes{0};
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  // The count tells apart nodes built at one clock reading or at a reused address; the shift keeps
  // the clock's fast-changing bits clear of a small count.
  uint64_t state = nodes.fetch_add(1) ^ (uint64_t(now.QuadPart) << 20) ^ uint64_t(uintptr_t(node));
  const uint64_t a = EffectSplitMix64(&state), b = EffectSplitMix64(&state);
  random->Seed(uint32_t(a), uint32_t(a >> 32), uint32_t(b), uint32_t(b >> 32));
}

}  // namespace

ANEffectFilter::ANEffectFilter(const LFrameSourceRef& upstream, Form form) : LFrameFilter(upstream) {
  SeedNodeGenerator(&random_, this);
  if (upstream.Get()->HasFailed()) SetStatus(L_SOURCE_UPSTREAM_FAILED);
  if (form == kPlain) return;
  LFrameSourceRef converter = CreateFormatConverterSource(upstream, L_PIXEL_FORMAT_BGRA32);
  upstream_.Assign(converter);
  if (converter->HasFailed()) {
    // An upstream failure set above keeps its status; the converter's failure is noted only when
    // nothing failed before it.
    if (status_ == L_SOURCE_GOOD) SetStatus(L_SOURCE_CONVERTER_FAILED);
  } else if (status_ == L_SOURCE_GOOD) {
    format_.frameFormat = converter->GetFormat().frameFormat;
  }
}

bool ANEffectFilter::Pull(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (cancel && cancel->IsCancelled()) return false;
  return PullUpstreamFrame(cancel, frame, waitMs);
}

bool ANEffectFilter::Finish(LCancelCheck* cancel, LResult result, bool failOnError) {
  if (result == L_CANCELLED) return false;
  // Catches a cancel that came after the kernel's last look, since RunRowLoop may finish its rows
  // and answer L_DONE without asking again.
  if (cancel && cancel->IsCancelled()) return false;
  return !(failOnError && result == L_FAILED);
}

ANOpaqueFrameFilter::ANOpaqueFrameFilter(const LFrameSourceRef& upstream, bool keepAlpha)
    : LFrameFilter(upstream), keepAlpha_(keepAlpha ? 1 : 0) {}

bool ANOpaqueFrameFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!PullUpstreamFrame(cancel, frame, waitMs)) return false;
  if (keepAlpha_) return true;
  return MakeOpaqueOnBlack(frame->image) == L_DONE;
}
