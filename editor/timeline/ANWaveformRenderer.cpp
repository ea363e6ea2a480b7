/*
 * Moves peak columns from a worker thread to the screen. The UI-side methods stop the thread,
 * prepare work_ and start it again; Run fills work_, copies it into published_ under lock_ and has
 * Notify repaint, and painting works from a copy made by Published. Nothing locks work_: it
 * belongs to the worker from start to stop, so Stop must come before any change to it, to stream_
 * or to the partial fields. pending_ stays set when a run is cut short, which is how SetRange
 * knows that published_ is out of date.
 */
#include "ANWaveformRenderer.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/LAudioPeaks.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/draw/LLineBatch.h"

namespace {

constexpr COLORREF kBackground = RGB(75, 75, 75);
constexpr COLORREF kWaveform = RGB(103, 193, 207);

// ETO_OPAQUE with no text makes GDI fill the box with the background colour, so no brush is
// needed.
void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  if (right <= left || bottom <= top) return;
  RECT box = {left, top, right, bottom};
  const COLORREF old = SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

void Outline(LSegmentBatch& batch, int left, int top, int right, int bottom) {
  batch.Add(left, top, right, top);
  batch.Add(right, top, right, bottom);
  batch.Add(right, bottom, left, bottom);
  batch.Add(left, bottom, left, top);
}

// Both sides must be zero: a box with height but no width still gets its outline.
bool IsPoint(const RECT& r) { return r.left == r.right && r.top == r.bottom; }

class LockGuard {
 public:
  explicit LockGuard(CRITICAL_SECTION* lock) : lock_(lock) { EnterCriticalSection(lock_); }
  ~LockGuard() { LeaveCriticalSection(lock_); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  CRITICAL_SECTION* lock_;
};

}  // namespace

// The range is stored even when this fails, but count is set only after both arrays exist, so it
// never promises columns that are not there. Zero columns is a valid empty set, a negative number
// a failure.
bool ANWaveformPeaks::Init(int32_t columns, int32_t from, int32_t to) {
  start = from;
  end = to;
  count = 0;
  positive.clear();
  negative.clear();
  if (columns <= 0) return columns == 0;
  try {
    positive.assign(size_t(columns), 0);
    negative.assign(size_t(columns), 0);
  } catch (const std::bad_alloc&) {
    positive.clear();
    negative.clear();
    return false;
  }
  count = columns;
  return true;
}

void ANWaveformPeaks::CopyFrom(const ANWaveformPeaks& other) {
  // Init clears the arrays first, so copying a set onto itself would wipe it.
  if (&other == this) return;
  if (!Init(other.count, other.start, other.end)) return;
  std::copy(other.positive.begin(), other.positive.begin() + count, positive.begin());
  std::copy(other.negative.begin(), other.negative.begin() + count, negative.begin());
}

ANWaveformRenderer::ANWaveformRenderer() : LThread(L"wave"), notify_(this) {
  InitializeCriticalSection(&lock_);
}

ANWaveformRenderer::~ANWaveformRenderer() {
  // Run takes lock_, so the thread must have ended before the lock is deleted.
  Stop(INFINITE);
  DeleteCriticalSection(&lock_);
}

void ANWaveformRenderer::AttachWindow(LWindow* owner, UINT id) {
  // If the allocation fails view_ stays null: Window() gives null, ViewWidth() gives 0, and
  // DrawInto still works.
  view_.reset(new (std::nothrow) View(this));
  if (view_) view_->Attach(owner, id);
}

void ANWaveformRenderer::DetachWindow() {
  Stop(INFINITE);
  view_.reset();
}

// The caller draws from its own copy, so the lock is not held while painting.
ANWaveformPeaks ANWaveformRenderer::Published() {
  ANWaveformPeaks copy;
  LockGuard guard(&lock_);
  copy.CopyFrom(published_);
  return copy;
}

// remainder_ is left alone on purpose: SetRange calls this and then still needs the fraction kept
// from the last scroll. StartFull resets it.
void ANWaveformRenderer::ClearPartial() {
  partial_ = false;
  partialStart_ = partialEnd_ = 0;
  shift_ = 0;
}

// The worker must already be stopped, because work_ is resized here without a lock.
void ANWaveformRenderer::StartFull(int32_t count, int32_t start, int32_t end) {
  ClearPartial();
  remainder_ = 0;
  if (!work_.Init(count, start, end) || count <= 0) {
    pending_ = false;
    return;
  }
  // Set before the start, since Run clears it at its end; the other way round a quick run could
  // leave it set for good.
  pending_ = true;
  StartWithPriority(THREAD_PRIORITY_LOWEST);
}

void ANWaveformRenderer::SetSource(const LSampleStreamRef& stream, bool reversed, int32_t start, int32_t end) {
  Stop(INFINITE);
  ClearPartial();
  stream_ = stream;
  // Two reversals cancel out: reversed with start 900 and end 100 gives a forward drawing of [100,
  // 900).
  reversed_ = reversed != (end < start);
  if (end < start) std::swap(start, end);
  int32_t count;
  {
    LockGuard guard(&lock_);
    count = published_.count;
  }
  if (count == 0) count = ViewWidth();
  if (count <= 0) {
    LockGuard guard(&lock_);
    // The range waits in published_ until PaintOwnWindow knows a width and starts the first run
    // from it.
    published_.start = start;
    published_.end = end;
    pending_ = false;
    return;
  }
  StartFull(count, start, end);
}

void ANWaveformRenderer::SetRange(int32_t a, int32_t b) {
  Stop(INFINITE);
  reversed_ = b < a;
  if (b < a) std::swap(a, b);
  // A run stopped before it published leaves columns of a range nobody
  // draws yet: it is done again whole, or the waveform would stay blank
  // (or show the previous sound) until something else restarts it.
  const bool interrupted = pending_;
  ClearPartial();
  int32_t count, ps, pe;
  {
    LockGuard guard(&lock_);
    count = published_.count, ps = published_.start, pe = published_.end;
    if (count == 0) {
      published_.start = a;
      published_.end = b;
    }
  }
  if (count == 0) {
    // No run has published yet, so the column count comes from the run that was stopped.
    if (interrupted) StartFull(work_.count > 0 ? work_.count : ViewWidth(), a, b);
    return;
  }
  if (a == ps && b == pe && !interrupted) return;
  // Ranges that do not overlap share no column worth keeping.
  if (interrupted || !(a < pe && ps < b)) {
    StartFull(count, a, b);
    return;
  }
  const double h = double(pe - ps) / count;
  // A length that differs by half a column or more is a zoom, not a scroll. An empty old range
  // makes h zero and also ends here, before the division below.
  if (!(std::fabs(double(b - a) - double(pe - ps)) < h / 2)) {
    StartFull(count, a, b);
    return;
  }
  // A scroll. The remainder of the last shift is kept: the columns drawn
  // then sit that fraction of a column off their range's start.
  const double shift = remainder_ + double(a - ps) / h;
  const int32_t n = int32_t(shift);
  // published_ keeps its old range here, so further small scrolls are measured from the same start
  // and add up to a whole column.
  if (n == 0) return;
  if (std::abs(n) >= count) {
    StartFull(count, a, b);
    return;
  }
  ANWaveformPeaks old;
  {
    LockGuard guard(&lock_);
    old.CopyFrom(published_);
  }
  // The worker is stopped, so the count can differ only if the copy found no memory.
  if (old.count != count || !work_.Init(count, a, b)) {
    StartFull(count, a, b);
    return;
  }
  // The drawn columns begin where the kept remainder puts them; the
  // exposed ones continue them exactly, n columns wide.
  const double drawnStart = double(ps) - remainder_ * h;
  remainder_ = shift - n;
  const int32_t kept = count - std::abs(n);
  const int32_t from = n > 0 ? n : 0, to = n > 0 ? 0 : -n;
  // A scroll forward moves the kept columns left, a scroll back moves them right. The gap stays
  // zero from Init until Run fills it.
  std::memcpy(work_.positive.data() + to, old.positive.data() + from, size_t(kept));
  std::memcpy(work_.negative.data() + to, old.negative.data() + from, size_t(kept));
  partial_ = true;
  shift_ = n;
  // In the example above the gap is frames 48000 to 48200, for the last two columns.
  const double exposed = n > 0 ? drawnStart + count * h : drawnStart + n * h;
  partialStart_ = int32_t(std::lround(exposed));
  partialEnd_ = int32_t(std::lround(exposed + std::abs(n) * h));
  pending_ = true;
  StartWithPriority(THREAD_PRIORITY_LOWEST);
}

void ANWaveformRenderer::Run() {
  int result = L_PEAKS_DONE;
  if (partial_) {
    const int32_t n = std::abs(shift_);
    // The new columns lie at the right end after a scroll forward and at the left end after a
    // scroll back.
    const int32_t first = shift_ > 0 ? work_.count - n : 0;
    ExtractAudioPeaks(partialEnd_, stream_, &result, this, work_.positive.data() + first,
                      work_.negative.data() + first, n, partialStart_);
  } else {
    ExtractAudioPeaks(work_.end, stream_, &result, this, work_.positive.data(), work_.negative.data(), work_.count,
                      work_.start);
  }
  // A stopped or failed run leaves published_ as it was and pending_ set.
  if (result != L_PEAKS_DONE) return;
  {
    LockGuard guard(&lock_);
    published_.CopyFrom(work_);
  }
  if (partial_) partialRuns_.fetch_add(1);
  runs_.fetch_add(1);
  pending_ = false;
  notify_.PostCode(1);
}

void ANWaveformRenderer::Notify::OnNotify(uint32_t code, const void* data, uint32_t size) {
  (void)code, (void)data, (void)size;
  // The view may have been detached since the run ended; the hook is called all the same.
  if (renderer_->view_) RepaintNow(renderer_->view_.get());
  if (renderer_->hook_) renderer_->hook_(renderer_->hookContext_);
}

void ANWaveformRenderer::DrawColumns(HDC dc, const ANWaveformPeaks& peaks, int x, int yc, int half, int width) {
  const int w = std::min(peaks.count, width);
  LLineBatch batch(kWaveform, dc);
  for (int i = 0; i < w; ++i) {
    // Reversal happens only in drawing: with 480 columns pixel 0 shows column 479, while the
    // arrays stay in time order.
    const int at = reversed_ ? peaks.count - 1 - i : i;
    // Positive samples rise above the centre line, as in the media bin's
    // thumbnails; each line takes both its end pixels.
    const int top = yc - peaks.positive[size_t(at)] * half / 255;
    const int bottom = yc + peaks.negative[size_t(at)] * half / 255;
    // A silent column has top equal to bottom and still gets one pixel.
    batch.AddLine(x + i, top, x + i, bottom + 1);
  }
  if (w > 0) batch.AddLine(x, yc, x + w, yc);
  batch.Flush();
}

void ANWaveformRenderer::DrawInto(HDC dc, int x, int y, int height, int right) {
  Fill(dc, x, y, right, y + height, kBackground);
  ANWaveformPeaks peaks = Published();
  // One pixel less than half keeps full peaks inside the row: at height 40 they span rows 1 to 38
  // plus the end pixel.
  DrawColumns(dc, peaks, x, y + height / 2, height / 2 - 1, right - x);
  if (!IsPoint(highlight_)) {
    LLineBatch batch(kWaveform, dc);
    Outline(batch, highlight_.left, y + highlight_.top, highlight_.right, y + highlight_.bottom);
    batch.Flush();
  }
}

void ANWaveformRenderer::PaintOwnWindow(HDC dc, int w, int h) {
  Fill(dc, 0, 0, w, h, kBackground);
  ANWaveformPeaks peaks = Published();
  DrawColumns(dc, peaks, 0, h / 2, h / 2, w);
  // Without columns or a range there is no scale to place the marker by, and perColumn would be
  // useless as a divisor.
  if (peaks.end > peaks.start && peaks.count > 0) {
    if (marker_ >= peaks.start && marker_ < peaks.end) {
      const double perColumn = double(peaks.end - peaks.start) / peaks.count;
      // Rounds to the nearest column: at 100 frames a column, frame 240 lands on 2 and frame 260
      // on 3.
      int x = int(std::floor(double(marker_ - peaks.start) / perColumn + 0.5));
      if (reversed_) x = peaks.count - 1 - x;
      LLineBatch batch(markerColour_, dc);
      batch.AddLine(x, 0, x, h);
      batch.Flush();
    }
    if (!IsPoint(highlight_)) {
      LLineBatch batch(kWaveform, dc);
      Outline(batch, highlight_.left, highlight_.top, highlight_.right, highlight_.bottom);
      batch.Flush();
    }
  }
  // One column per pixel: a new width is computed again, unless a run for
  // this width is on its way (each paint would stop it again).
  if (w > 0 && w != peaks.count && !(pending_ && work_.count == w)) {
    Stop(INFINITE);
    StartFull(w, peaks.start, peaks.end);
  }
}

void ANWaveformRenderer::View::DrawBuffered(LGdiDrawContext* context) {
  if (context->Dc()) renderer_->PaintOwnWindow(context->Dc(), int(width), int(height));
}

LRESULT ANWaveformRenderer::View::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: {
      // The row under the waveform takes the mouse (key selection, the
      // rubber band) as over the rest of its track.
      HWND parent = GetParent(window);
      if (!parent) break;
      // The signed macros matter: during a capture the mouse can be left of or above the window,
      // and LOWORD would turn -5 into 65531.
      POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      MapWindowPoints(window, parent, &p, 1);
      return SendMessageW(parent, message, wParam, MAKELPARAM(p.x, p.y));
    }
    default: break;
  }
  return LBufferedCustomWindowGdi::WindowProc(window, message, wParam, lParam);
}
