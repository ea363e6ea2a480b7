/*
 * Keeps the time strip, the scroll panel, the slide editor and their thumbnail renderer on one
 * composition. Show and Update drop the renderer's frames, rebuild the strip's slide list and then
 * decide which windows are visible, in that order, since EditorShown reads the composition from
 * the strip. In the other direction the strip reports page and time changes to this object as its
 * listener, which repaints and passes the time on through moveCursor.
 */
#include "ANStoryboardViews.h"

#include <cstdlib>
#include <cwchar>

#include "gen/LLog.h"
#include "model/ANProject.h"
#include "render/ANCompositionRenderer.h"
#include "ui/window/LWindow.h"

namespace {

std::unique_ptr<ANCompositionRenderer> MakeThumbnailRenderer(ANProject* project) {
  std::unique_ptr<ANCompositionRenderer> renderer(new ANCompositionRenderer(project));
  // A thumbnail is drawn whole while the strip paints: effects are applied
  // at once instead of by the background jobs.
  renderer->Cache().backgroundJobs = 0;
  return renderer;
}

}  // namespace

// The initialisers follow the members' declaration order: the renderer and the strip must exist
// before the editor receives their pointers, and the panel before the strip.
ANStoryboardViews::ANStoryboardViews(ANProject* project)
    : renderer_(MakeThumbnailRenderer(project)),
      editor_(renderer_.get(), &strip_) {
  strip_.SetListener(this);
  panel_.Bind(&strip_, this);
}

ANStoryboardViews::~ANStoryboardViews() = default;

// Each control is created before its object attaches, because Attach finds the window by the
// control's id.
void ANStoryboardViews::Create(LWindow* panel) {
  CreateChildControl(panel, kCustomWindowClass, L"", kTimeStrip, WS_CHILD, 0);
  strip_.Attach(panel, kTimeStrip);
  CreateChildControl(panel, kCustomWindowClass, L"", kScrollPanel, WS_CHILD, 0);
  panel_.Attach(panel, kScrollPanel);
  CreateChildControl(panel, kCustomWindowClass, L"", kEditor, WS_CHILD, 0);
  editor_.Attach(panel, kEditor);
}

bool ANStoryboardViews::EditorShown() const {
  return shown_ && strip_.Composition() && strip_.Composition()->FirstObject();
}

void ANStoryboardViews::Show(ANComposition* composition) {
  shown_ = true;
  renderer_->Invalidate(true);
  strip_.BuildSlideList(composition, true);
  // Without a composition the strip is hidden, while the scroll panel is shown either way.
  if (strip_.Window()) ShowWindow(strip_.Window(), composition ? SW_SHOW : SW_HIDE);
  if (panel_.Window()) ShowWindow(panel_.Window(), SW_SHOW);
  if (editor_.Window()) ShowWindow(editor_.Window(), EditorShown() ? SW_SHOW : SW_HIDE);
  panel_.ClearCache();
  InvalidateWindow(&strip_);
  InvalidateWindow(&editor_);
}

void ANStoryboardViews::Hide() {
  shown_ = false;
  for (HWND w : {strip_.Window(), panel_.Window(), editor_.Window()})
    if (w) ShowWindow(w, SW_HIDE);
  // Clearing also resets the strip's time, so the next Show starts at the composition's current
  // time.
  strip_.Clear();
  renderer_->Invalidate(true);
}

void ANStoryboardViews::Update(ANComposition* composition, bool immediate) {
  // A hidden storyboard needs no upkeep, as Show rebuilds the list and drops the kept frames
  // itself.
  if (!shown_) return;
  // Kept frames may show the composition before the change.
  renderer_->Invalidate(false);
  strip_.BuildSlideList(composition, true);
  if (editor_.Window()) ShowWindow(editor_.Window(), EditorShown() ? SW_SHOW : SW_HIDE);
  if (strip_.Window()) ShowWindow(strip_.Window(), composition ? SW_SHOW : SW_HIDE);
  panel_.ClearCache();
  if (immediate) {
    RepaintNow(&strip_);
    RepaintNow(&editor_);
  } else {
    InvalidateWindow(&strip_);
    InvalidateWindow(&editor_);
  }
}

void ANStoryboardViews::Layout(int stripX, int stripY, int stripWidth, int stripHeight, int rowsX, int rowsY,
                               int rowsWidth, int rowsHeight, int barX, int barY, int barWidth, int barHeight) {
  if (strip_.Window()) MoveWindow(strip_.Window(), stripX, stripY, stripWidth, stripHeight, TRUE);
  if (editor_.Window()) MoveWindow(editor_.Window(), rowsX, rowsY, rowsWidth, rowsHeight, TRUE);
  if (panel_.Window()) MoveWindow(panel_.Window(), barX, barY, barWidth, barHeight, TRUE);
  panel_.ClearCache();
}

void ANStoryboardViews::OnStoryboardPageChanged() {
  InvalidateWindow(&editor_);
  InvalidateWindow(&strip_);
}

void ANStoryboardViews::OnStoryboardTimeChanged() {
  // moveCursor may be left unset. The strip is not invalidated here, since its mouse and step
  // handlers do that themselves after notifying.
  if (moveCursor) moveCursor(strip_.Time());
  if (_wgetenv(L"KESTROVA_LOG_LAYOUT")) {
    wchar_t text[80];
    swprintf(text, 80, L"Storyboard time: %d ms", int(strip_.Time()));
    LogText(text);
  }
  InvalidateWindow(&editor_);
}
