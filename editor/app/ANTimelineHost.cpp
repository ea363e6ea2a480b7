#include "ANTimelineHost.h"

#include <algorithm>
#include <cmath>

#include "AppSettings.h"
#include "canvas/ANCanvas.h"
#include "model/ANProject.h"
#include "render/ANFrameCache.h"
#include "timeline/ANTimelinePanel.h"
#include "timeline/ANTimelineSnap.h"

bool ANPreviewFrames::Begin(ANComposition* composition, int32_t startMs) {
  End();
  if (!composition) return false;
  RECT view = {0, 0, 640, 360};
  if (viewArea_) GetClientRect(viewArea_, &view);
  // At the canvas's own frame size the canvas shows the frame as drawn.
  int w = 0, h = 0;
  if (canvas_ && canvas_->WholeFrameSize(&w, &h)) view = RECT{0, 0, w, h};
  task_.reset(new ANExportTaskContext());
  task_->videoFormat.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, std::max<int>(view.right, 16),
                                      std::max<int>(view.bottom, 16));
  task_->videoFormat.frameRate = composition->format.frameRate;
  task_->videoFormat.nominalRate = composition->format.nominalRate;
  if (!PrepareCompositionSources(task_.get(), project_, composition, GetInterpolationModeExport())) {
    task_.reset();
    return false;
  }
  task_->frameSource->Seek(startMs);
  coming_ = startMs;
  composition_ = composition;
  const LImageInfo& drawn = task_->videoFormat.frameFormat;
  if (composition != cacheOf_ || drawn.width != cacheWidth_ || drawn.height != cacheHeight_) {
    DropCachedFrames();
    cacheOf_ = composition;
    cacheWidth_ = drawn.width;
    cacheHeight_ = drawn.height;
  }
  return true;
}

double ANPreviewFrames::FrameMs() const {
  return 1000.0 / (task_ && task_->videoFormat.frameRate > 0 ? task_->videoFormat.frameRate : 30);
}

const LVideoFrame* ANPreviewFrames::CachedAt(int32_t ms) const {
  if (cache_.empty()) return nullptr;
  const double half = FrameMs() / 2;
  auto it = cache_.lower_bound(int32_t(std::ceil(ms - half)));
  return it != cache_.end() && it->first <= ms + half ? it->second.get() : nullptr;
}

int32_t ANPreviewFrames::CacheCapacity() {
  if (!task_) return -1;
  const LImageInfo& drawn = task_->videoFormat.frameFormat;
  const double frameBytes = double(drawn.width) * drawn.height * 4;
  const double frames = double(GetEditorFrameCache().PreviewLimit()) / frameBytes;
  if (!(frames >= 1)) return 0;
  return frames >= double(INT32_MAX) ? INT32_MAX - 1 : int32_t(frames) - 1;
}

void ANPreviewFrames::KeepCachedFrames(int32_t startMs, int32_t endMs) {
  cachedShown_ = nullptr;
  for (auto it = cache_.begin(); it != cache_.end();)
    it = it->first < startMs || it->first >= endMs ? cache_.erase(it) : std::next(it);
}

bool ANPreviewFrames::IsFrameCached(int32_t ms) const { return CachedAt(ms) != nullptr; }

bool ANPreviewFrames::CacheFrameAt(int32_t ms) {
  if (CachedAt(ms)) return ShowFrameAt(ms);
  const int32_t capacity = CacheCapacity();
  if (capacity < 0 || int32_t(cache_.size()) >= capacity || !ShowFrameAt(ms) || !shown_.image.IsValid() ||
      std::fabs(double(shown_.time) - ms) > FrameMs() / 2)
    return false;
  // The chain's frame moves into the cache: the chain draws the next one
  // into new memory, which the cache keeps in turn.
  std::unique_ptr<LVideoFrame> kept(new LVideoFrame());
  shown_.MoveTo(*kept);
  cachedShown_ = kept.get();
  const int32_t time = kept->time;
  cache_[time] = std::move(kept);
  return true;
}

void ANPreviewFrames::CachedFrameTimes(const ANComposition* composition, std::vector<int32_t>* times) const {
  if (!composition || composition != cacheOf_) return;
  for (const auto& entry : cache_) times->push_back(entry.first);
}

void ANPreviewFrames::DropCachedFrames() {
  cache_.clear();
  cachedShown_ = nullptr;
}

bool ANPreviewFrames::ShowFrameAt(int32_t ms) {
  if (!task_) return false;
  // The canvas changed size since the chain was made (the view was laid out
  // again): the chain is made again at its new size, from the due frame.
  int w = 0, h = 0;
  const LImageInfo& drawn = task_->videoFormat.frameFormat;
  if (canvas_ && canvas_->WholeFrameSize(&w, &h) && (std::max(w, 16) != drawn.width || std::max(h, 16) != drawn.height) &&
      !Begin(composition_, ms))
    return false;
  // A kept frame is shown as kept: the chain draws nothing for it.
  cachedShown_ = CachedAt(ms);
  if (cachedShown_) return true;
  if (ended_) return false;
  // Frames due before ms that came too late are passed over: the render-ahead
  // node has drawn them already, on its own thread.
  const double frameMs = 1000.0 / (task_->videoFormat.frameRate > 0 ? task_->videoFormat.frameRate : 30);
  // A chain that has fallen more than three frames behind (more than the
  // render-ahead node holds) is moved to the due frame: each frame between
  // would be drawn only to be passed over, and playback would fall further
  // behind with every one.
  const double coming = haveNext_ ? double(next_.time) : coming_;
  if (coming + frameMs * 3.5 < ms) {
    if (!task_->frameSource->Seek(ms)) {
      ended_ = true;
      return false;
    }
    haveNext_ = false;
    ++seeks_;
  }
  bool taken = false;
  for (;;) {
    if (!haveNext_) {
      if (!task_->frameSource->GetFrame(nullptr, &next_, L_NO_WAIT_LIMIT)) {
        ended_ = true;
        return taken;
      }
      haveNext_ = true;
      ++pulled_;
      coming_ = next_.time + frameMs;
    }
    if (next_.time > ms + frameMs / 2) return taken;  // not due yet
    next_.MoveTo(shown_);
    haveNext_ = false;
    taken = true;
    if (shown_.time + frameMs / 2 >= ms) return true;
  }
}

void ANPreviewFrames::PrepareFrameAt(int32_t ms) {
  if (!task_ || ended_ || CachedAt(ms)) return;
  const double frameMs = 1000.0 / (task_->videoFormat.frameRate > 0 ? task_->videoFormat.frameRate : 30);
  for (;;) {
    if (!haveNext_) {
      // No wait: a frame still being drawn is left to the show, and so is
      // the end of the stream.
      if (!task_->frameSource->GetFrame(nullptr, &next_, 0)) return;
      haveNext_ = true;
      ++pulled_;
      ++prepared_;
      coming_ = next_.time + frameMs;
    }
    if (next_.time + frameMs / 2 >= ms) return;  // the due frame, or a later one
    // Due before ms: it would only be passed over. Its pixels go back to the
    // chain with the next pull.
    haveNext_ = false;
    ++passedOver_;
  }
}

const LImage* ANPreviewFrames::FrameAt(int32_t ms) const {
  if (!task_) return nullptr;
  if (cachedShown_ && std::fabs(double(cachedShown_->time) - ms) <= FrameMs() / 2) return &cachedShown_->image;
  if (!shown_.image.IsValid()) return nullptr;
  const double frameMs = 1000.0 / (task_->videoFormat.frameRate > 0 ? task_->videoFormat.frameRate : 30);
  return std::fabs(double(shown_.time) - ms) <= frameMs / 2 ? &shown_.image : nullptr;
}

void ANPreviewFrames::End() {
  task_.reset();
  composition_ = nullptr;
  shown_.Clear();
  next_.Clear();
  haveNext_ = false;
  ended_ = false;
  cachedShown_ = nullptr;
}

ANTimelineHost::ANTimelineHost() = default;
ANTimelineHost::~ANTimelineHost() { Destroy(); }

bool ANTimelineHost::Create(LWindow* owner, UINT id, ANProject* project, HWND viewArea) {
  // The ruler snaps by the program's kept snapping switch.
  SetTimelineSnappingCheck(&IsSnappingEnabled);
  panel_.reset(new ANTimelinePanel(project));
  frames_.reset(new ANPreviewFrames(project, viewArea));
  if (!panel_->Create(owner)) {
    panel_.reset();
    return false;
  }
  SetWindowLongPtrW(panel_->Window(), GWLP_ID, LONG_PTR(id));
  panel_->SetPlaybackFrames(frames_.get());
  return true;
}

void ANTimelineHost::Destroy() {
  if (panel_) {
    panel_->Stop(false);
    panel_->SetPlaybackFrames(nullptr);
    // The transport bar may stand in the composition view bar: it goes with
    // the panel that owns it.
    if (panel_->Transport().Window()) DestroyWindow(panel_->Transport().Window());
    if (panel_->Window()) DestroyWindow(panel_->Window());
  }
  panel_.reset();
  frames_.reset();
}

void ANTimelineHost::Show(ANComposition* composition) {
  if (!panel_) return;
  // The shown composition's duration or frame rate changed (the view bar's
  // fields, an undo step): the ruler takes them over as a new composition
  // would, keeping its visible range.
  const ANTimelineRuler& ruler = panel_->Ruler();
  const bool rulerBehind = composition && (composition->duration != ruler.CompositionDuration() ||
                                           (composition->format.frameRate > 0 &&
                                            std::fabs(composition->format.frameRate - ruler.FrameRate()) > 1e-12));
  if (composition != panel_->Composition() || rulerBehind)
    panel_->SetComposition(composition);
  else
    panel_->Refresh(false);
}

void ANTimelineHost::ShowAddedObject(ANComposition* composition, ANObject* object, int count) {
  if (!panel_) return;
  Show(composition);
  if (count == 1 && composition == panel_->Composition()) panel_->Tree().ExpandObjectRow(object, false);
}

void ANTimelineHost::TogglePlay() {
  if (panel_) panel_->TogglePlay();
}

const LImage* ANTimelineHost::PlaybackFrameAt(int32_t ms) const {
  return panel_ && frames_ && panel_->IsPlaying() ? frames_->FrameAt(ms) : nullptr;
}

void ANTimelineHost::ResetTimeline() {
  if (panel_) panel_->Reset();
}

void ANTimelineHost::ShowTimelineComposition(ANComposition* composition) {
  if (panel_ && composition) panel_->SetComposition(composition);
}

bool ANTimelineHost::TakeTimelineChunk(LSdfChunk& chunk) { return panel_ && panel_->LoadStateChunk(chunk); }

bool ANTimelineHost::WriteTimelineState(LSdfWriter& writer) { return !panel_ || panel_->SaveState(writer); }
