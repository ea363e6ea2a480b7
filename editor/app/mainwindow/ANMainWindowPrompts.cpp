// The main window's start-up prompts, canvas hints and idle timer.
#include "mainwindow/ANMainWindow.h"

#include <cwchar>
#include <new>

#include "ANWelcomeDialog.h"
#include "AppSettings.h"
#include "gen/LLog.h"
#include "gen/LSettings.h"

namespace {

// The idle hint comes after this long without a change of the canvas hint.
constexpr UINT kIdleHintDelayMs = 10000;
// The sample prompt is offered on the first four runs, the tutorials on the
// first nine.
constexpr int kSamplePromptLastRun = 4;
constexpr int kTutorialPromptLastRun = 9;
constexpr UINT kCommandOpenSampleProject = 2108;
constexpr UINT kCommandViewTutorials = 2109;

}  // namespace

void ANMainWindow::SetStartPrompts(ANStartPrompts* prompts) {
  startPrompts_ = prompts ? prompts : DefaultStartPrompts();
}

void ANMainWindow::ShowWelcome() {
  if (!firstRunPrompt_ || !IsWelcomeDialogEnabled()) return;
  if (!startPrompts_->UseStartPage()) {
    wchar_t path[260] = L"";
    const int choice = startPrompts_->RunWelcome(Window(), path);
    DoWelcomeChoice(choice, path[0] ? path : nullptr);
    return;
  }
  CloseStartPage();
  // The timeline waits for the start page's choice.
  EnableTimelineControls(false);
  startPage_ = new (std::nothrow) ANStartPage();
  if (!startPage_ || !startPage_->Open(Window())) {
    LogText(L"The start page could not be made");
    CloseStartPage();
    EnableTimelineControls(true);
  }
}

void ANMainWindow::OnStartPageChoice(WPARAM choice, LPARAM path) {
  // The path lives in the page: a report that comes after the page went
  // (it tells its owner when it closes) has nothing left to act on.
  if (!startPage_) return;
  wchar_t chosen[260] = L"";
  if (path) {
    wcsncpy(chosen, reinterpret_cast<const wchar_t*>(path), 259);
    chosen[259] = 0;
  }
  CloseStartPage();
  DoWelcomeChoice(int(choice), chosen[0] ? chosen : nullptr);
}

HWND ANMainWindow::StartPageWindow() const { return startPage_ ? startPage_->Window() : nullptr; }

void ANMainWindow::CloseStartPage() {
  if (!startPage_) return;
  if (startPage_->Window()) startPage_->Close();
  delete startPage_;
  startPage_ = nullptr;
  // A page closed by the window reports "closed" on its way out; that report
  // must not reach a page opened later.
  MSG stale;
  const UINT report = LWM_NOTIFY_BASE + kStartPageChoiceNotify;
  if (Window())
    while (PeekMessageW(&stale, Window(), report, report, PM_REMOVE)) {
    }
}

void ANMainWindow::EnableTimelineControls(bool enabled) {
  timelineControlsEnabled_ = enabled;
  HWND timeline = Window() ? GetDlgItem(Window(), int(kTimelineArea)) : nullptr;
  if (timeline) EnableWindow(timeline, enabled);
}

void ANMainWindow::DoWelcomeChoice(int choice, const wchar_t* path) {
  // Whatever was chosen, closing included, the timeline is usable again
  // (the start page disabled it while it was open).
  EnableTimelineControls(true);
  switch (choice) {
    case kWelcomeNewProject:
      NewDefaultComposition();
      UpdateUiState();
      break;
    case kWelcomeOpenProject:
      if (path && path[0])
        LoadProjectFile(path, true);
      else
        OpenProjectDialog();
      break;
    case kWelcomeSampleProject: OpenSampleProject(); break;
    case kWelcomeGettingStarted: startPrompts_->OpenHelp(L"gettingstarted"); break;
    case kWelcomeTutorials: startPrompts_->OpenWebPage(L"+animation/tutorial"); break;
    default: break;
  }
}

void ANMainWindow::OfferTutorials() {
  if (ReadSettingInt(L"Settings", L"Runs", 0) > kTutorialPromptLastRun) return;
  startPrompts_->ShowInfoBar(this, L"To help you get started we have some online video tutorials for you",
                             L"View Tutorials", int(kCommandViewTutorials));
}

void ANMainWindow::OfferSampleProject() {
  if (ReadSettingInt(L"Settings", L"Runs", 0) > kSamplePromptLastRun) return;
  startPrompts_->ShowInfoBar(this, L"Would you like to view a Sample Project?", L"Open Sample Project",
                             int(kCommandOpenSampleProject));
}

void ANMainWindow::HideHints() {
  Balloon().Hide();
  ArmIdleHint();
}

void ANMainWindow::ArmIdleHint() {
  if (!Window()) return;
  if (ShowHintOnce(kHintPanning, false) || ShowHintOnce(kHintShapeRotation, false))
    SetTimer(Window(), kTimerIdleHint, kIdleHintDelayMs, nullptr);
}

void ANMainWindow::ShowIdleHint() {
  ANComposition* active = project_.active;
  if (!Window() || !active || GetForegroundWindow() != Window()) return;
  // The composition view shows no tool-tips of its own yet, so none can be
  // in the way.
  if (active->viewZoom > 1.0 && ShowHintOnce(kHintPanning, true)) {
    ShowCanvasBalloon(L"Hold (Space) key or (Middle) mouse button and drag with the mouse to pan the canvas display.");
    return;
  }
  // The shape-rotation hint needs the canvas's view of the selected object,
  // which is not built: nothing is shown and the hint is not used up.
}

void ANMainWindow::ShowCanvasBalloon(const wchar_t* text) {
  HWND canvas = GetDlgItem(Window(), int(kCompositionViewArea));
  if (!canvas) return;
  RECT box;
  GetClientRect(canvas, &box);
  POINT at = {(box.left + box.right) / 2, (box.top + box.bottom) / 2};
  ClientToScreen(canvas, &at);
  Balloon().Show(this, canvas, text, at.x, at.y, nullptr);
}

void ANMainWindow::UpdateCanvasHint() {
  if (Window()) KillTimer(Window(), kTimerIdleHint);
  ANCanvasHintInput in;
  ANComposition* active = project_.active;
  in.composition = active != nullptr;
  in.tool = currentTool_;
  if (active) {
    in.pathEditing = (active->editMode == 2 || active->editMode == 4) && active->editTarget;
    in.objectSelected = active->GetFirstSelectedObject() != nullptr;
  }
  const ANCanvasHint hint = ComputeCanvasHint(in);
  wcsncpy(canvasHint_, hint.text, 299);
  canvasHint_[299] = 0;
  compositionView_.SetHintText(canvasHint_);
  if (hint.balloon[0] && hint.hint && Window() && ShowHintOnce(hint.hint, true)) ShowCanvasBalloon(hint.balloon);
  if (hint.armIdle) ArmIdleHint();
}
