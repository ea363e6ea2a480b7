/*
 * Maps the colour bytes of BGRA32 frames through 256-entry tables, either stretched from the
 * frame's own histograms or folded from the user's curves. A filter pulls a frame from upstream,
 * changes it in place and passes the outcome to Finish. The curve filter splits the frame into
 * bands of rows and hands each to a long-lived worker through a pair of events: the job fields are
 * written while the worker is idle, start is set, and done is awaited. After a cancel the workers
 * are stopped before the image is given back, because they write straight into it.
 */
#include "effects/ANToneFilters.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <new>

#include "effects/ANEffectCatalogue.h"
#include "gen/LSystemInfo.h"
#include "gen/LThread.h"
#include "image/LImage.h"

namespace {

// Counts threads started, not frames processed, over all filters of the process; atomic because
// filters on different threads may add to it at once.
std::atomic<int64_t> gWorkerStarts{0};

// The stride test ensures that a row holds all its pixels, and it also turns away negative
// strides, which the row arithmetic below could not follow.
bool IsBgra32Image(const LImage& image) {
  return image.IsValid() && image.format == L_PIXEL_FORMAT_BGRA32 && image.width > 0 && image.height > 0 &&
         image.stride0 >= image.width * 4;
}

// low: the first value at which the running count from 0 reaches n (255
// when none does below 255); high: the same from 255 down (0 when none does
// above 0).
void LevelBounds(const uint32_t* histogram, uint64_t n, int* low, int* high) {
  *low = 255;
  uint64_t sum = 0;
  // With n at 0 the first step already satisfies the test, so low is 0, and the downward loop
  // likewise gives 255.
  for (int i = 0; i < 255; ++i) {
    sum += histogram[i];
    if (sum >= n) {
      *low = i;
      break;
    }
  }
  *high = 0;
  sum = 0;
  for (int i = 255; i >= 1; --i) {
    sum += histogram[i];
    if (sum >= n) {
      *high = i;
      break;
    }
  }
}

void LevelTable(int low, int high, uint8_t* table) {
  for (int c = 0; c < 256; ++c) {
    // With low 50 and high 200, the value 125 becomes (75 << 8) / 151 = 127. The + 1 in the
    // divisor keeps the result below 256, so it fits the byte. When both bounds meet there is no
    // range to stretch: that one value goes to mid-grey 128 and the rest to black or white.
    if (high > low)
      table[c] = c <= low ? 0 : c >= high ? 255 : uint8_t(((c - low) << 8) / (high - low + 1));
    else
      table[c] = c == low ? 128 : c > low ? 255 : 0;
  }
}

}  // namespace

LResult ApplyAutoLevels(LImage& image, LCancelCheck& cancel) {
  if (!IsBgra32Image(image) || !image.GetBits()) return L_FAILED;
  uint8_t* bits = image.GetBits();
  const int width = image.width, height = image.height;
  cancel.SetProgress(0.0);
  uint32_t histograms[3][256] = {};  // R, G, B
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = bits + size_t(y) * size_t(image.stride0);
    for (int x = 0; x < width; ++x, p += 4) {
      ++histograms[0][p[2]];
      ++histograms[1][p[1]];
      ++histograms[2][p[0]];
    }
  }
  cancel.SetProgress(0.25);
  // The last point at which a cancel leaves the image unchanged; the later checks come after whole
  // channels have been rewritten.
  if (cancel.IsCancelled()) return L_CANCELLED;
  // A 1920 x 1080 frame gives 2073600 / 99 = 20945 pixels at each end. Under 99 pixels n is 0, the
  // bounds become 0 and 255, and the table maps every value to itself.
  const uint64_t n = uint64_t(height) * uint64_t(width) / 99;
  // Histograms are indexed R, G, B while the bytes lie B, G, R, so this turns a histogram index
  // into a byte offset.
  const int byteOf[3] = {2, 1, 0};
  for (int c = 0; c < 3; ++c) {
    if (c > 0 && cancel.IsCancelled()) return L_CANCELLED;
    int low = 0, high = 0;
    LevelBounds(histograms[c], n, &low, &high);
    uint8_t table[256];
    LevelTable(low, high, table);
    for (int y = 0; y < height; ++y) {
      uint8_t* p = bits + size_t(y) * size_t(image.stride0) + byteOf[c];
      for (int x = 0; x < width; ++x, p += 4) *p = table[*p];
    }
    // Reports 0.5, 0.75 and 1.0 after the three channels, following the 0.25 of the counting pass.
    cancel.SetProgress(0.25 * (c + 2));
  }
  return L_DONE;
}

LResult ApplyCurvesToRows(const ANColorCurve (&curves)[4], LImage& image, int first, int count, LCancelCheck& stop) {
  if (!IsBgra32Image(image) || !image.GetBits()) return L_FAILED;
  // Written as a subtraction so that a large first plus count cannot overflow. An empty band is
  // accepted, even one that starts at the image height.
  if (first < 0 || count < 0 || first > image.height - count) return L_FAILED;
  // One table per byte B, G, R: the channel's curve, then the all-channels
  // curve, folded together.
  uint8_t tables[3][256];
  // The curves are ordered all, red, green, blue, so the bytes B, G, R take 3, 2 and 1.
  const ANColorCurve* channel[3] = {&curves[3], &curves[2], &curves[1]};
  const bool withAll = !curves[0].IsDefault();
  for (int b = 0; b < 3; ++b) {
    const bool withChannel = !channel[b]->IsDefault();
    for (int v = 0; v < 256; ++v) {
      // If the red curve takes 100 to 120 and the all-channels curve takes 120 to 90, the red
      // table holds 90 at 100. Each pixel then costs one lookup per byte, however many curves are
      // set.
      int m = withChannel ? channel[b]->table[v] : v;
      if (withAll) m = curves[0].table[m];
      tables[b][v] = uint8_t(m);
    }
  }
  uint8_t* bits = image.GetBits();
  // Asking a thread's stop event is a system call: once per row would cost
  // more than the row. It is asked at most every 50 ms and after the band.
  DWORD noted = GetTickCount();
  for (int y = first; y < first + count; ++y) {
    uint8_t* p = bits + size_t(y) * size_t(image.stride0);
    for (int x = 0; x < image.width; ++x, p += 4) {
      p[0] = tables[0][p[0]];
      p[1] = tables[1][p[1]];
      p[2] = tables[2][p[2]];
    }
    // The unsigned difference stays right when the tick count wraps round to 0.
    if (GetTickCount() - noted >= 50) {
      if (stop.IsCancelled()) return L_CANCELLED;
      noted = GetTickCount();
    }
  }
  return stop.IsCancelled() ? L_CANCELLED : L_DONE;
}

// --- Auto Levels ---------------------------------------------------------------

ANAutoLevelsFilter::ANAutoLevelsFilter(const LFrameSourceRef& upstream, const ANEffectBoolParam& enabled)
    : ANEffectFilter(upstream, kConverting), enabled_(enabled) {}

bool ANAutoLevelsFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  // The switch is read at the frame's own time, so it can be animated. When off, the frame goes on
  // as it was pulled.
  if (!enabled_.ValueAt(frame->time)) return true;
  ANEffectCancelCheck check(cancel);
  return Finish(cancel, ApplyAutoLevels(frame->image, check), false);
}

// --- Color Curves --------------------------------------------------------------

// One worker of a Color Curves node: waits for its start event, maps its
// band of rows and sets its done event, until it is stopped.
class ANCurveWorker : public LThread {
 public:
  ANCurveWorker() : LThread(L"curv") {
    // Both events are manual-reset and begin unset, so the code has to reset each one itself: Run
    // clears start, and the dispatching side clears done.
    start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~ANCurveWorker() {
    // Run reads this object's fields: the thread ends before they go.
    Stop(INFINITE);
    if (start) CloseHandle(start);
    if (done) CloseHandle(done);
  }
  bool IsUsable() const { return start && done; }

  void Run() override {
    for (;;) {
      if (WaitForEither(StopEvent(), start) != 1) return;
      // Cleared before done is set: once done is seen, the next frame may set start again, and a
      // later reset would wipe out that signal.
      ResetEvent(start);
      // The worker passes itself as the check, so stopping the thread also ends a band in
      // progress.
      ApplyCurvesToRows(*curves, *image, first, count, *this);
      SetEvent(done);
    }
  }

  HANDLE start = nullptr;
  HANDLE done = nullptr;
  // The job; set while the worker waits.
  const ANColorCurve (*curves)[4] = nullptr;
  LImage* image = nullptr;
  int first = 0;
  int count = 0;
};

ANColorCurvesFilter::ANColorCurvesFilter(const LFrameSourceRef& upstream, const ANColorCurvesSettings& settings,
                                         int workers)
    : ANEffectFilter(upstream, kConverting) {
  // The node keeps its own copy of the curves. They do not change after this, so the workers can
  // read them together without a lock.
  for (int c = 0; c < 4; ++c) curves_[c] = settings.curves[c];
  if (workers <= 0) workers = GetProcessorCount();
  if (workers <= 0) workers = 1;
  for (int i = 0; i < workers; ++i) {
    std::unique_ptr<ANCurveWorker> worker(new (std::nothrow) ANCurveWorker);
    // A failure here only means fewer workers; with none at all, frames are mapped on the calling
    // thread.
    if (!worker || !worker->IsUsable()) break;
    workers_.push_back(std::move(worker));
  }
}

// Destroying a worker waits for its thread, and this happens while curves_, which the thread
// reads, still exists.
ANColorCurvesFilter::~ANColorCurvesFilter() { workers_.clear(); }

LResult ANColorCurvesFilter::ApplyCurvesThreaded(LImage& image, LCancelCheck& check) {
  if (!IsBgra32Image(image) || !image.GetBits()) return L_FAILED;
  const int n = int(workers_.size());
  if (n == 0) return ApplyCurvesToRows(curves_, image, 0, image.height, check);
  const int band = image.height / n;
  std::vector<char> started(size_t(n), 0);
  for (int i = 0; i < n; ++i) {
    ANCurveWorker& w = *workers_[size_t(i)];
    const int first = i * band;
    // The last band takes the remainder: 1080 rows over 7 workers give six bands of 154 and one of
    // 156. With fewer rows than workers band is 0 and the last worker gets the whole image.
    const int count = i == n - 1 ? image.height - (n - 1) * band : band;
    // A done left set by the previous frame would let the wait below pass before this band is
    // mapped.
    ResetEvent(w.done);
    w.curves = &curves_;
    w.image = &image;
    w.first = first;
    w.count = count;
    if (!w.IsRunning()) {
      // A start left over from a cancelled frame must not wake the new thread.
      ResetEvent(w.start);
      if (!w.Start()) {
        // No thread: this band is done here.
        if (ApplyCurvesToRows(curves_, image, first, count, check) == L_CANCELLED) break;
        // The band is finished and started stays 0, so the wait loop skips this worker.
        continue;
      }
      gWorkerStarts.fetch_add(1);
    }
    SetEvent(w.start);
    started[size_t(i)] = 1;
  }
  bool cancelled = check.IsCancelled();
  for (int i = 0; i < n; ++i) {
    if (!started[size_t(i)]) continue;
    if (cancelled) break;
    // Waiting in index order is enough: done stays set once a worker finishes, so an early
    // finisher is still seen when its turn comes.
    if (check.WaitFor(workers_[size_t(i)]->done, INFINITE) != L_WAIT_SIGNALLED || check.IsCancelled())
      cancelled = true;
  }
  if (!cancelled) return L_DONE;
  // The workers may still hold the image: stop them all before it goes.
  for (auto& w : workers_) w->Stop(INFINITE);
  return L_CANCELLED;
}

bool ANColorCurvesFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  if (cancel && cancel->IsCancelled()) return false;
  ANEffectCancelCheck check(cancel);
  return Finish(cancel, ApplyCurvesThreaded(frame->image, check), false);
}

int64_t CurveWorkerThreadStarts() { return gWorkerStarts.load(); }

// --- makers --------------------------------------------------------------------

namespace {

bool MakeAutoLevels(const ANParamNode& settings, LFrameSourceRef* out, const LFrameSourceRef& upstream,
                    const LImageInfo&) {
  const ANEffectBoolParam* enabled = dynamic_cast<const ANEffectBoolParam*>(&settings);
  // Settings of another type, or no place to put the node, are refused before anything is
  // allocated.
  if (!enabled || !out) return false;
  ANAutoLevelsFilter* node = new (std::nothrow) ANAutoLevelsFilter(upstream, *enabled);
  if (!node) return false;
  out->Attach(node);
  return true;
}

bool MakeColorCurves(const ANParamNode& settings, LFrameSourceRef* out, const LFrameSourceRef& upstream,
                     const LImageInfo&) {
  const ANColorCurvesSettings* curves = dynamic_cast<const ANColorCurvesSettings*>(&settings);
  if (!curves || !out) return false;
  ANColorCurvesFilter* node = new (std::nothrow) ANColorCurvesFilter(upstream, *curves);
  if (!node) return false;
  out->Attach(node);
  return true;
}

}  // namespace

// The makers are local to this file, so the rest of the program reaches them only through the
// pointers registered here.
void InstallToneFilterMakers() {
  SetVideoFilterMaker(AN_FX_AUTO_LEVELS, MakeAutoLevels);
  SetVideoFilterMaker(AN_FX_COLOR_CURVES, MakeColorCurves);
}
