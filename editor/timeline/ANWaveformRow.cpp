/*
 * Feeds one waveform renderer with the sound of a timeline object, turning the ruler's
 * milliseconds into sample frames at rate_. CreateControls makes the child window and asks for the
 * first peaks; RequestPeaks hands over stream and range and notes a signature of the sound. Later
 * calls to Refresh compare that signature and ask again only when it differs. Scrolls and cursor
 * moves take the lighter way through UpdateVisibleRange and UpdateCursor, which UpdateWaveformRows
 * calls for a whole list of rows.
 */
#include "ANWaveformRow.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "ANTimelineObjectRow.h"
#include "ANTimelineRubberBand.h"
#include "ANTimelineRuler.h"
#include "audio/ANSoundMix.h"
#include "gen/LLog.h"
#include "model/ANFileTags.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANPropertyTree.h"
#include "ui/draw/LCustomWindow.h"

namespace {

// Shared by all waveform rows and not owned. RequestPeaks passes it on as it stands, so SetProject
// belongs before the first request.
ANProject* gProject = nullptr;

// Continues a running hash byte by byte, so the order of the calls counts as well as the values.
void Mix(uint64_t* hash, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) *hash = (*hash ^ bytes[i]) * 1099511628211ull;
}

// Hashes the raw bytes: a struct with padding could hash differently for equal values, and a
// pointer counts by its address.
template <class T>
void MixValue(uint64_t* hash, const T& value) {
  Mix(hash, &value, sizeof value);
}

bool LogWanted() {
  // Looked up once per process, so a later change has no effect. With no buffer the call returns
  // the size needed, which is 0 only when the variable cannot be read.
  static const bool wanted = GetEnvironmentVariableW(L"KESTROVA_LOG_LAYOUT", nullptr, 0) > 0;
  return wanted;
}

}  // namespace

void ANWaveformRow::SetProject(ANProject* project) { gProject = project; }

ANWaveformRow::ANWaveformRow(ANTimelineObjectRow* owner) : owner_(owner) {
  ANObject* o = owner ? owner->Object() : nullptr;
  ANMediaItem* item = o ? o->GetMediaItem() : nullptr;
  if (o && item && (o->type == AN_TYPE_OBJECT_SOUND || o->type == AN_TYPE_OBJECT_VIDEO)) {
    ANMediaSound* sound = item->type == AN_TYPE_MEDIA_SOUND   ? static_cast<ANMediaSound*>(item)
                          : item->type == AN_TYPE_MEDIA_VIDEO ? static_cast<ANMediaVideo*>(item)->audio
                                                              : nullptr;
    // A first rate, so that times can be converted before RequestPeaks learns the stream's own. A
    // video without sound keeps the default.
    if (sound && sound->sampleRate > 0) rate_ = sound->sampleRate;
  }
  renderer_.SetPublishedHook(&ANWaveformRow::OnPublished, this);
}

ANWaveformRow::~ANWaveformRow() { DestroyControls(); }

// Clamps instead of wrapping: at 48,000 frames a second the 32-bit limit is reached after about
// 12.4 hours, and a wrapped value would turn the range around.
int32_t ANWaveformRow::TimeToFrame(int64_t ms, int32_t rate) {
  const int64_t f = MsToSamples(ms, rate);
  return int32_t(f < INT32_MIN ? INT32_MIN : f > INT32_MAX ? INT32_MAX : f);
}

int ANWaveformRow::Height() const { return kLines * owner_->BaseHeight(); }

void ANWaveformRow::CreateControls() {
  HWND window = owner_->Window();
  // Having a window already means there is nothing to do, so repeated calls are harmless.
  if (!window || renderer_.Window()) return;
  // The row paints around the waveform, not over it.
  SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) | WS_CLIPCHILDREN);
  host_.SetWindow(window);
  // The control must exist before AttachWindow, which looks it up by its id.
  if (!CreateChildControl(&host_, kCustomWindowClass, L"", kWaveformId, WS_CHILD | WS_CLIPSIBLINGS, 0)) return;
  renderer_.AttachWindow(&host_, kWaveformId);
  if (owner_->Ruler()) renderer_.SetMarkerColour(owner_->Ruler()->CursorColour());
  // Makes Refresh ask for peaks even if the sound has not changed since an earlier window.
  requested_ = false;
  Refresh();
}

void ANWaveformRow::DestroyControls() {
  // Read first, because DetachWindow drops the view and Window() then returns null. The worker has
  // stopped by the time the window is destroyed.
  HWND window = renderer_.Window();
  renderer_.DetachWindow();
  if (window) DestroyWindow(window);
  host_.SetWindow(nullptr);
}

void ANWaveformRow::Layout(int width, int x, int y) {
  top_ = y;
  HWND window = renderer_.Window();
  if (!window) return;
  const int caption = owner_->CaptionWidth();
  // RequestPeaks is held back by Refresh under the same collapsed and locked conditions.
  const bool shown = !owner_->IsCollapsed() && !owner_->ObjectLocked() && width > caption;
  (void)x;
  if (shown) MoveWindow(window, caption, y + 1, width - caption, Height() - 1, TRUE);
  ShowWindow(window, shown ? SW_SHOWNA : SW_HIDE);
  LogColumns();
}

void ANWaveformRow::Paint(HDC dc, int width, int y) {
  const int caption = owner_->CaptionWidth(), h = Height();
  // Ends one pixel short of the caption width, leaving a gap before the waveform.
  RECT label = {0, y + 1, caption - 1, y + h};
  const COLORREF old = SetBkColor(dc, RGB(75, 75, 75));
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &label, nullptr, 0, nullptr);
  SetBkColor(dc, old);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  DrawTextW(dc, L"Waveform", -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, oldFont);
  if (width > caption) renderer_.DrawInto(dc, caption, y + 1, h - 1, width);
}

void ANWaveformRow::UpdateCursor() {
  ANTimelineRuler* ruler = owner_->Ruler();
  if (!ruler) return;
  const int32_t p = TimeToFrame(ruler->Cursor(), rate_);
  // Several cursor times can fall on one frame; those need no repaint.
  if (p == renderer_.MarkerPosition()) return;
  renderer_.SetMarkerPosition(p);
  if (HWND w = renderer_.Window()) {
    InvalidateRect(w, nullptr, FALSE);
    // Paints at once instead of waiting for the queue to run empty, so the marker keeps up with a
    // moving cursor.
    UpdateWindow(w);
  }
}

void ANWaveformRow::UpdateVisibleRange() {
  ANTimelineRuler* ruler = owner_->Ruler();
  // Before the first request the renderer has no sound, and RequestPeaks reads the visible range
  // itself.
  if (!ruler || !requested_) return;
  int32_t t0 = 0, t1 = 0;
  ruler->GetVisibleRange(&t0, &t1);
  const int32_t a = TimeToFrame(t0, rate_), b = TimeToFrame(t1, rate_);
  // SetRange stops the worker before it compares anything, so an unchanged range is dropped here
  // to let a run in progress finish.
  if (a == rangeStart_ && b == rangeEnd_) return;
  rangeStart_ = a, rangeEnd_ = b;
  renderer_.SetRange(a, b);
}

void ANWaveformRow::RequestPeaks() {
  ANObject* o = owner_->Object();
  ANTimelineRuler* ruler = owner_->Ruler();
  if (!o || !ruler) return;
  LSampleStreamRef stream = CreateObjectSoundStream(gProject, o);
  // Must come before the conversions below, which all count frames at this rate.
  if (stream->Rate() > 0) rate_ = stream->Rate();
  int32_t t0 = 0, t1 = 0;
  ruler->GetVisibleRange(&t0, &t1);
  renderer_.SetMarkerPosition(TimeToFrame(ruler->Cursor(), rate_));
  rangeStart_ = TimeToFrame(t0, rate_), rangeEnd_ = TimeToFrame(t1, rate_);
  renderer_.SetSource(stream, false, rangeStart_, rangeEnd_);
  signature_ = SoundSignature();
  requested_ = true;
}

void ANWaveformRow::Refresh() {
  // A hidden row puts the work off: signature_ stays old, so a Refresh after it is shown again
  // still sees the change.
  if (!renderer_.Window() || owner_->IsCollapsed() || owner_->ObjectLocked()) return;
  if (!requested_ || SoundSignature() != signature_) RequestPeaks();
}

// Covers the object's timing and speed, its media and its volume. Anything else that should bring
// new peaks has to be mixed in here, or Refresh will not notice it.
uint64_t ANWaveformRow::SoundSignature() const {
  uint64_t hash = 14695981039346656037ull;
  ANObject* o = owner_->Object();
  if (!o) return hash;
  MixValue(&hash, o->start);
  MixValue(&hash, o->inPoint);
  MixValue(&hash, o->duration);
  MixValue(&hash, o->speed);
  ANMediaItem* item = o->GetMediaItem();
  MixValue(&hash, item);
  // A composition is not cast to ANMediaFile, so it counts only by its address. For the others the
  // path is added, as the same item may come to point to another file.
  if (item && item->type != AN_TYPE_MEDIA_COMPOSITION) {
    const wchar_t* path = static_cast<ANMediaFile*>(item)->path;
    Mix(&hash, path, wcslen(path) * sizeof(wchar_t));
  }
  ANPropertyNode* node = ANPropertyNode::FindById(o, anprop::kVolume);
  if (node && node->type == AN_TYPE_PROPERTY_NUMBER) {
    const auto* volume = static_cast<const ANPropertyNumber*>(node);
    MixValue(&hash, volume->track.value);
    // Keys are mixed in list order, each by time and value, so moving one key is enough to change
    // the hash.
    for (const auto* k = volume->track.keys; k; k = k->next) {
      MixValue(&hash, k->time);
      MixValue(&hash, k->value);
    }
  }
  return hash;
}

void ANWaveformRow::UpdateBand() {
  HWND w = renderer_.Window();
  if (!w) return;
  const ANTimelineRubberBand& band = TimelineRubberBand();
  RECT r = renderer_.Highlight();
  if (band.IsActive() && band.composition == owner_->Composition()) {
    POINT origin = {0, 0};
    ClientToScreen(w, &origin);
    r = band.InClient(origin);
  } else {
    // Shrinks the old box to its lower right corner, which the renderer does not outline: {10, 5,
    // 80, 30} becomes {80, 30, 80, 30}. Doing it again gives the same box, so the check below then
    // skips the repaint.
    r = {r.right, r.bottom, r.right, r.bottom};
  }
  const RECT& was = renderer_.Highlight();
  if (std::memcmp(&r, &was, sizeof r) == 0) return;
  renderer_.SetHighlight(r);
  InvalidateRect(w, nullptr, FALSE);
}

// The hook takes a plain function, so the row comes back through the context pointer.
void ANWaveformRow::OnPublished(void* context) { static_cast<ANWaveformRow*>(context)->LogColumns(); }

void ANWaveformRow::LogColumns() {
  // For the checks that compare the drawn waveform with peaks computed
  // elsewhere: where the window lies and the columns it shows, whenever
  // either changed.
  HWND w = renderer_.Window();
  if (!LogWanted() || !w || !IsWindowVisible(w)) return;
  ANWaveformPeaks peaks = renderer_.Published();
  RECT box = {};
  GetWindowRect(w, &box);
  ANObject* o = owner_->Object();
  wchar_t head[400];
  swprintf(head, 400, L"Timeline waveform: %ls at %ld %ld %ld %ld, frames %d %d, rate %d, columns %d, reversed %d, "
           L"marker %d, peaks ",
           o ? o->name : L"", long(box.left), long(box.top), long(box.right), long(box.bottom), int(peaks.start),
           int(peaks.end), int(rate_), int(peaks.count), renderer_.IsReversed() ? 1 : 0,
           int(renderer_.MarkerPosition()));
  std::wstring text = head;
  static const wchar_t kHex[] = L"0123456789abcdef";
  for (const auto* set : {&peaks.positive, &peaks.negative}) {
    for (uint8_t b : *set) {
      // Two digits a column, high half first: a peak of 200 is written as c8. The positive set
      // comes first, then a space and the negative one.
      text += kHex[b >> 4];
      text += kHex[b & 15];
    }
    text += L' ';
  }
  uint64_t hash = 14695981039346656037ull;
  Mix(&hash, text.data(), text.size() * sizeof(wchar_t));
  // The hash covers the whole line, so a move of the window or the marker is logged as well as new
  // columns.
  if (hash == logged_) return;
  logged_ = hash;
  LogText(text.c_str());
}

// Each row is cast without a check, so the list may hold only object rows. Those without a sound
// block or a window are passed over.
void UpdateWaveformRows(ANTimelineObjectRow* rows, bool range, bool cursor) {
  for (ANTimelineRow* r = rows; r; r = r->next) {
    ANWaveformRow* block = static_cast<ANTimelineObjectRow*>(r)->SoundBlock();
    if (!block || !r->Window()) continue;
    if (range) block->UpdateVisibleRange();
    if (cursor) block->UpdateCursor();
  }
}
