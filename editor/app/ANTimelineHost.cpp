#include "ANTimelineHost.h"

#include <algorithm>

#include "AppSettings.h"
#include "model/ANProject.h"
#include "timeline/ANTimelinePanel.h"

bool ANPreviewFrames::Begin(ANComposition* composition, int32_t startMs) {
  End();
  if (!composition) return false;
  RECT view = {0, 0, 640, 360};
  if (viewArea_) GetClientRect(viewArea_, &view);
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
  return true;
}

bool ANPreviewFrames::ShowFrameAt(int32_t ms) {
  if (!task_ || ended_) return false;
  // Frames due before ms that came too late are passed over: the render-ahead
  // node has drawn them already, on its own thread.
  const double frameMs = 1000.0 / (task_->videoFormat.frameRate > 0 ? task_->videoFormat.frameRate : 30);
  bool taken = false;
  for (;;) {
    if (!haveNext_) {
      if (!task_->frameSource->GetFrame(nullptr, &next_, L_NO_WAIT_LIMIT)) {
        ended_ = true;
        return taken;
      }
      haveNext_ = true;
      ++pulled_;
    }
    if (next_.time > ms + frameMs / 2) return taken;  // not due yet
    next_.MoveTo(shown_);
    haveNext_ = false;
    taken = true;
    if (shown_.time + frameMs / 2 >= ms) return true;
  }
}

void ANPreviewFrames::End() {
  task_.reset();
  shown_.Clear();
  next_.Clear();
  haveNext_ = false;
  ended_ = false;
}

ANTimelineHost::ANTimelineHost() = default;
ANTimelineHost::~ANTimelineHost() { Destroy(); }

bool ANTimelineHost::Create(LWindow* owner, UINT id, ANProject* project, HWND viewArea) {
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
  if (composition != panel_->Composition())
    panel_->SetComposition(composition);
  else
    panel_->Refresh(false);
}

void ANTimelineHost::TogglePlay() {
  if (panel_) panel_->TogglePlay();
}

void ANTimelineHost::ResetTimeline() {
  if (panel_) panel_->Reset();
}

void ANTimelineHost::ShowTimelineComposition(ANComposition* composition) {
  if (panel_ && composition) panel_->SetComposition(composition);
}

bool ANTimelineHost::TakeTimelineChunk(LSdfChunk& chunk) { return panel_ && panel_->LoadStateChunk(chunk); }

bool ANTimelineHost::WriteTimelineState(LSdfWriter& writer) { return !panel_ || panel_->SaveState(writer); }
