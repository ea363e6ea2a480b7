#include "mainwindow/ANMainWindow.h"
#include "mainwindow/ANMainWindowPanels.h"

#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <new>
#include <string>

#include "AppSettings.h"
#include "audio/LNarrationDialog.h"
#include "export/ANExportPresets.h"
#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LSettings.h"
#include "model/ANAddMedia.h"
#include "canvas/ANCanvasTransform.h"
#include "panels/ANCompositionDurationDialog.h"
#include "panels/ANDurationDialog.h"
#include "panels/ANFillDialog.h"
#include "panels/ANFeatureSearchIndex.h"
#include "panels/ANSearchBox.h"
#include "render/LGLContext.h"
#include "timeline/ANPropertyEdits.h"
#include "timeline/ANSwatchPropertyRows.h"
#include "timeline/ANTimelinePanel.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/window/LDialog.h"
#include "ui/window/LKeyCodes.h"

#include <windowsx.h>

namespace {

ANMainWindow* currentMainWindow = nullptr;
const wchar_t kSettingsSection[] = L"Settings";

double ClampRatio(double value, double minimum, double maximum) { return std::min(std::max(value, minimum), maximum); }

// WM_SHOWWINDOW (shown), WM_ACTIVATE (active) and WM_ACTIVATEAPP (active)
// restart the idle hint.
INT_PTR RestartIdleHintHook(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  const UINT message = UINT(user[0]);
  const bool on = message == WM_ACTIVATE ? (params->wParam == WA_ACTIVE || params->wParam == WA_CLICKACTIVE)
                                         : params->wParam == 1;
  if (on) PostMessageW(window->Window(), WM_COMMAND, kCommandStartIdleHint, 0);
  return 0;
}

}  // namespace

ANMainWindow* CurrentMainWindow() { return currentMainWindow; }
void SetCurrentMainWindow(ANMainWindow* window) { currentMainWindow = window; }

POINT RoundPoint(double x, double y) { return POINT{LONG(std::lround(x)), LONG(std::lround(y))}; }

void FitWithin1280x720(int* width, int* height) {
  if (*width <= 0 || *height <= 0) return;
  const double r = double(*width) / double(*height);
  if (*width > 1280) {
    *width = 1280;
    *height = int(1280 / r);
  }
  if (*height > 720) {
    *height = 720;
    *width = int(r * 720);
  }
}

void TabsRatioRange(int width, int minLeftWidth, int minCanvasWidth, double* minimum, double* maximum) {
  if (width <= 0) {
    *minimum = 0.1;
    *maximum = 0.9;
    return;
  }
  *minimum = ClampRatio(double(minLeftWidth) / width, 0.1, 0.9);
  *maximum = ClampRatio(double(width - minCanvasWidth) / width, 0.1, 0.9);
}

ANPanelLayout ComputePanelLayout(const ANPanelLayoutInput& in) {
  ANPanelLayout out;
  const int width = in.right;
  const int height = in.bottom;
  const int contentWidth = std::max(width - in.x0, 0);
  const int contentHeight = std::max(height - in.y0, 0);
  double minimum = 0, maximum = 0;
  TabsRatioRange(contentWidth, in.minLeftWidth, in.minCanvasWidth, &minimum, &maximum);
  // The left panel's minimum wins over the canvas area's when both cannot
  // be met.
  out.tabsRatio = std::max(std::min(in.tabsRatio, maximum), minimum);
  // Ratios are whole percents: the small allowance keeps 0.7 x 570 at 399
  // where the double product falls just short of it.
  const int h1 = int(in.compositionRatio * contentHeight + 1e-9);
  const int w1 = int(out.tabsRatio * contentWidth + 1e-9);
  out.upperHeight = h1;
  out.leftWidth = w1;
  const int x0 = in.x0, y0 = in.y0;
  out.separatorLeft = {x0, y0, 1, h1};
  out.separatorRight = {x0 + w1, y0, 1, h1};
  out.separatorTop = {x0, y0, w1, 1};
  out.separatorBottom = {x0, y0 + h1, w1, 1};
  out.tabBar = {x0 + 1, y0 + 1, w1 - 1, h1 - 1};
  out.tabsGrip = {x0 + w1, y0 + (h1 - 19) / 2, 4, 19};
  out.compositionView = {x0 + w1 + 4, y0, width - w1 - 4, h1};
  out.compositionGrip = {(width - 19) / 2, y0 + h1, 19, 4};
  out.timeline = {x0, y0 + h1 + 4, width - x0, height - h1 - 4 - y0};
  return out;
}

ANMainWindowSplitter::ANMainWindowSplitter(bool vertical, const wchar_t* settingName, int defaultPercent,
                                           int minPercent, int maxPercent) {
  if (vertical)
    bar_ = new (std::nothrow) LVerticalDragBar();
  else
    bar_ = new (std::nothrow) LHorizontalDragBar();
  setting_.Init(settingName, defaultPercent, minPercent, maxPercent);
}

ANMainWindowSplitter::~ANMainWindowSplitter() {
  setting_.Save();
  delete bar_;
}

void ANMainWindowSplitter::SetRange(double minimum, double maximum) {
  setting_.minimum = minimum;
  setting_.maximum = maximum;
  if (bar_) bar_->SetRatioRange(minimum, maximum);
}

void ANMainWindowSplitter::Clamp() { setting_.ratio = ClampRatio(setting_.ratio, setting_.minimum, setting_.maximum); }

void ANMainWindowSplitter::Place(int start, int length, int bandStart, int bandExtent) {
  start_ = start;
  length_ = length;
  if (!bar_) return;
  // The bar measures from the client area's edge: its length and range
  // take the content's start in.
  const int total = start + length;
  if (total <= 0) return;
  bar_->SetRatioRange((start + setting_.minimum * length) / total, (start + setting_.maximum * length) / total);
  bar_->SetBand(bandStart, bandExtent);
  bar_->SetLength(total);
  bar_->SetPosition(start + int(setting_.ratio * length + 1e-9));
}

bool ANMainWindowSplitter::TakeDraggedRatio() {
  if (!bar_ || length_ <= 0) return false;
  const double ratio = ClampRatio(double(bar_->Position() - start_) / length_, setting_.minimum, setting_.maximum);
  if (ratio == setting_.ratio) return false;
  setting_.ratio = ratio;
  setting_.Save();
  return true;
}

void ANSeparatorLine::Draw(LGdiDrawContext* context) { context->FillRectColourGdi(RGB(90, 90, 90)); }

ANMainWindow::ANMainWindow()
    : compositionSplitter_(false, L"MoveBarCompositionRatio", 70, 50, 85),
      tabsSplitter_(true, L"MoveBarTabsRatio", 25, 15, 65) {
  logLayout_ = _wgetenv(L"KESTROVA_LOG_LAYOUT") != nullptr;
  OleInitialize(nullptr);
  // The export's preset catalogues follow the stored MP4 choices at every start.
  WriteAllPresetCatalogues();
}

ANMainWindow::~ANMainWindow() {
  CloseStartPage();
  UnregisterFileDrop();
  DeleteTemporaryFiles();
  OleUninitialize();
}

bool ANMainWindow::AddTemporaryFile(const wchar_t* path) {
  if (!path || !path[0]) return false;
  const size_t length = wcslen(path);
  wchar_t* copy = new (std::nothrow) wchar_t[length + 1];
  wchar_t** grown = new (std::nothrow) wchar_t*[temporaryCount_ + 1];
  if (!copy || !grown) {
    delete[] copy;
    delete[] grown;
    return false;
  }
  wmemcpy(copy, path, length + 1);
  std::copy(temporaryFiles_, temporaryFiles_ + temporaryCount_, grown);
  grown[temporaryCount_] = copy;
  delete[] temporaryFiles_;
  temporaryFiles_ = grown;
  ++temporaryCount_;
  return true;
}

void ANMainWindow::DeleteTemporaryFiles() {
  // Only the files this run made go: a second copy of the program, or one
  // still starting, keeps its own in the same folder.
  for (int i = 0; i < temporaryCount_; ++i) {
    DeleteFileW(temporaryFiles_[i]);
    delete[] temporaryFiles_[i];
  }
  delete[] temporaryFiles_;
  temporaryFiles_ = nullptr;
  temporaryCount_ = 0;
}

void ANMainWindow::CreateStandIn(UINT id, const wchar_t* text) {
  HWND control = CreateWindowExW(WS_EX_CLIENTEDGE, L"STATIC", text, WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 0, 10, 10,
                                 Window(), reinterpret_cast<HMENU>(UINT_PTR(id)), nullptr, nullptr);
  if (control) SendMessageW(control, WM_SETFONT, SendMessageW(Window(), WM_GETFONT, 0, 0), FALSE);
}

int RenderModeForOpenGL(int stored, int major, int minor) {
  return stored == 3 && (major < 1 || (major == 1 && minor < 3)) ? 2 : stored;
}

bool FitCompositionVideoFormat(const ANComposition* composition, ANCompositionVideoFormat* format) {
  if (!composition || composition->aspectNumerator <= 0 || composition->aspectDenominator <= 0) return false;
  const double aspect = double(composition->aspectNumerator) / composition->aspectDenominator;
  double width = 1920, height = 1920 / aspect;
  if (height > 1080) {
    height = 1080;
    width = 1080 * aspect;
  }
  format->width = int32_t(std::lround(width));
  format->height = int32_t(std::lround(height));
  format->frameRate = composition->format.frameRate;
  format->nominalRate = composition->format.nominalRate;
  return true;
}

bool ANMainWindow::GetCompositionVideoFormat() {
  return FitCompositionVideoFormat(project_.active, &compositionFormat_);
}

void ANMainWindow::OnQueuedNotify(uint32_t code, const void*, uint32_t) {
  ++queuedNotifications_;
  // Code 1: a background effect render finished. The canvas would be
  // redrawn from the cache and the timeline's rows refreshed; both are
  // stand-ins.
  if (code != 1 || !project_.active) return;
  NotifyNotAvailable(1001);
}

void ANMainWindow::OnCreate() {
  HWND window = Window();
  // OpenGL drawing (render mode 3) needs version 1.3; below it GDI+ is kept.
  const int mode = GetRenderMode();
  if (mode == 3) {
    int major = 0, minor = 0, release = 0;
    GetOpenGLVersion(&major, &minor, &release);
    if (RenderModeForOpenGL(mode, major, minor) != mode) {
      LogText(L"OpenGL 1.3 is not available: the render mode is GDI+");
      SetRenderMode(RenderModeForOpenGL(mode, major, minor));
    }
  }
  // The caption toolbar of the custom frame comes with the command bar; with
  // the classic frame (Wine's) it draws nothing and takes no height. No
  // search box maker is installed yet, so the caption has no search box.
  BuildMenus();
  BuildCommandBar();
  BuildSearchIndex();
  AcceptDroppedFiles(this, this);
  RegisterFileDrop();
  DlgOnTimer(this, this);
  LMouseHandler::Attach(this);
  SetNonClientMouseHooks(this, this);

  for (UINT id : {kCompositionGrip, kTabsGrip})
    CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_GRAYRECT, 0, 0, 4, 4, window,
                    reinterpret_cast<HMENU>(UINT_PTR(id)), nullptr, nullptr);

  // The tabs splitter's pixel bounds: 42.5 average characters and a scroll
  // bar on the left, 480 dialog units for the canvas area.
  RECT units = {0, 0, 480, 0};
  MapDialogRect(window, &units);
  minCanvasWidth_ = units.right;
  TEXTMETRICW metrics = {};
  HDC dc = GetDC(window);
  if (dc) {
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
  }
  minLeftWidth_ = int(42.5 * metrics.tmAveCharWidth) + GetSystemMetrics(SM_CXVSCROLL);
  compositionSplitter_.Clamp();
  tabsSplitter_.Clamp();

  CreatePanels();
  if (!compositionView_.CreateIn(this, kCompositionViewArea)) LogText(L"The composition view could not be made");
  compositionView_.FootageDrop().onFiles = [this](const FileListNode* files) { AddDroppedFiles(files); };
  // The timeline's property lines ask and open what lives above them.
  SetTimelineAnimationQuestion(AskEnableAnimationBox);
  SetTimelineFillDialog(RunFillDialog);
  if (timeline_.Create(this, kTimelineArea, &project_, GetDlgItem(window, kCompositionViewArea))) {
    timeline_.Frames()->SetCanvas(&compositionView_.Canvas());
    // The left panel set carries the UI state and hands the timeline its part.
    if (panels_)
      panels_->timeline = &timeline_;
    else
      uiState_.SetPanels(&timeline_);
    // The transport bar stands at the left of the view bar under the canvas.
    if (timeline_.Panel()) {
      compositionView_.ViewBar().SetTransportWindow(timeline_.Panel()->Transport().Window(),
                                                    timeline_.Panel()->Window());
      timeline_.Panel()->askDuration = &RunCompositionDurationDialog;
      timeline_.Panel()->Storyboard().Editor().askSlideDuration = [](HWND parent, int32_t maximum, double rate,
                                                                      int32_t length) {
        ANDurationDialog dialog(L"Edit Slide Duration", L"slide_duration", maximum, true, rate, length);
        return dialog.Run(parent) ? dialog.Duration() : int32_t(-1);
      };
    }
  } else
    CreateStandIn(kTimelineArea, L"The timeline is not available yet.");
  const UINT lines[4] = {kSeparatorLeft, kSeparatorRight, kSeparatorTop, kSeparatorBottom};
  for (int i = 0; i < 4; ++i) {
    CreateWindowExW(0, kCustomWindowClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, window,
                    reinterpret_cast<HMENU>(UINT_PTR(lines[i])), nullptr, nullptr);
    separators_[i].Attach(this, lines[i]);
  }

  AddMessageHandler(Hooks(), WM_INITMENUPOPUP, DlgOnMenuPopup, kCommandStopIdleHint);
  for (UINT message : {UINT(WM_SHOWWINDOW), UINT(WM_ACTIVATE), UINT(WM_ACTIVATEAPP)})
    AddMessageHandler(Hooks(), message, RestartIdleHintHook, message);

  const UINT codes[] = {1,    2,    3,    4,    5,    6,    1000, 1001, 1002, 5001, 5002, 5003, 5004, 5005, 5006,
                        5007, 5008, 5019, 5020, 5009, 5010, 5011, 5012, 5013, 5064, 5014, 5023, 5017, 5021, 5024,
                        5025, 5066, 5026, 5027, 5028, 5029, 5031, 5032, 5033, 5034, 5035, 5040, 5041, 5042, 5068,
                        5036, 5043, 5052, 5053, 5059, 5054, 5056, 5057, 5058, 5061, 5062, 5060, 5065, 5067};
  for (UINT code : codes) AddCommandHook(this, code, this);

  ShowVersionText();
  SetModified(false);
  UpdateUndoCaptions();
}

void ANMainWindow::OnDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  CloseStartPage();
  if (webServer_.IsRunning()) {
    LogText(L"Stopping web server (Non-secure)");
    webServer_.Stop();
  }
  uiState_.SetPanels(nullptr);
  timeline_.Destroy();
  LMouseHandler::Detach();
  RemoveNonClientMouseHooks(this, this);
  DlgRemoveOnTimer(this, this);
  StopAcceptingDroppedFiles(this, this);
  UnregisterFileDrop();
  DestroyPanels();
}

bool ANMainWindow::GetSplitRatios(double* first, double* second) {
  *first = compositionSplitter_.Ratio();
  *second = tabsSplitter_.Ratio();
  return true;
}

void ANMainWindow::StoreSplitRatios(double first, double second) {
  compositionSplitter_.SetRatio(first);
  tabsSplitter_.SetRatio(second);
}

void ANMainWindow::Layout(int width, int height) { LayoutPanels(width, height); }

void ANMainWindow::LayoutPanels(int width, int height) {
  ANPanelLayoutInput in;
  // The frame's chrome (caption toolbar, command bar, status and info bars)
  // takes its part first.
  int top = 0, bottom = height;
  LayoutChrome(0, &top, width, &bottom);
  in.x0 = 0;
  in.y0 = top;
  in.right = width;
  in.bottom = bottom;
  in.compositionRatio = compositionSplitter_.Ratio();
  in.tabsRatio = tabsSplitter_.Ratio();
  in.minLeftWidth = minLeftWidth_;
  in.minCanvasWidth = minCanvasWidth_;
  layout_ = ComputePanelLayout(in);
  double minimum = 0, maximum = 0;
  TabsRatioRange(width - in.x0, minLeftWidth_, minCanvasWidth_, &minimum, &maximum);
  tabsSplitter_.SetRange(minimum, maximum);
  tabsSplitter_.SetRatio(layout_.tabsRatio);

  HWND window = Window();
  if (!window) return;
  auto place = [window](UINT id, const ANPanelRect& r) {
    HWND child = GetDlgItem(window, int(id));
    if (child) MoveWindow(child, r.x, r.y, std::max(r.width, 0), std::max(r.height, 0), TRUE);
  };
  place(kSeparatorLeft, layout_.separatorLeft);
  place(kSeparatorRight, layout_.separatorRight);
  place(kSeparatorTop, layout_.separatorTop);
  place(kSeparatorBottom, layout_.separatorBottom);
  PlaceLeftPanel(layout_.tabBar.x, layout_.tabBar.y, layout_.tabBar.width, layout_.tabBar.height);
  place(kTabsGrip, layout_.tabsGrip);
  place(kCompositionViewArea, layout_.compositionView);
  place(kCompositionGrip, layout_.compositionGrip);
  place(kTimelineArea, layout_.timeline);

  // The composition splitter moves along the content height below y0, the
  // tabs splitter along the content width, each within its panels' band.
  compositionSplitter_.Place(in.y0, std::max(bottom - in.y0, 0), in.x0, width - in.x0);
  tabsSplitter_.Place(in.x0, std::max(width - in.x0, 0), in.y0, layout_.upperHeight);
  // The command bar places its buttons when it paints: the places are
  // logged once the layout has been drawn.
  if (logLayout_) SetTimer(window, kTimerLogLayout, 300, nullptr);
}

void ANMainWindow::LogLayout() {
  // For the checks that drive the window with real input: where the client
  // area lies on the screen and where the splitters and buttons are.
  POINT origin = {0, 0};
  ClientToScreen(Window(), &origin);
  wchar_t text[160];
  swprintf(text, 160, L"Layout: client %ld %ld, composition splitter %d, tabs splitter %d, width %d", long(origin.x),
           long(origin.y), layout_.separatorBottom.y, layout_.separatorRight.x, layout_.timeline.width);
  LogText(text);
  // How far the visible children reach against the client area's size: a
  // layout made for another size than the window's shows here.
  struct Reach {
    HWND parent;
    RECT box;
  } reach = {Window(), {0, 0, 0, 0}};
  EnumChildWindows(
      Window(),
      [](HWND child, LPARAM data) -> BOOL {
        auto* r = reinterpret_cast<Reach*>(data);
        RECT box;
        if (GetParent(child) != r->parent || !IsWindowVisible(child) || !GetWindowRect(child, &box)) return TRUE;
        MapWindowPoints(nullptr, r->parent, reinterpret_cast<POINT*>(&box), 2);
        if (box.right > box.left && box.bottom > box.top) UnionRect(&r->box, &r->box, &box);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&reach));
  RECT client = {}, frame = {};
  GetClientRect(Window(), &client);
  GetWindowRect(Window(), &frame);
  swprintf(text, 160, L"Layout: window %ld %ld %ld %ld, client size %ld %ld, children reach %ld %ld", long(frame.left),
           long(frame.top), long(frame.right - frame.left), long(frame.bottom - frame.top), long(client.right),
           long(client.bottom), long(reach.box.right), long(reach.box.bottom));
  LogText(text);
  LogLeftPanelLayout();
  int rowY = 0, rowHeight = 0;
  for (UINT command : {2051u, 2052u, 2025u, 2113u, 2015u, unsigned(kCommandUndo), unsigned(kCommandRedo), 2001u, 2060u,
                        2343u}) {
    int x = 0, y = 0, w = 0, h = 0;
    // Only the buttons the bar shows.
    const LCommandBarButton* button = CommandBar() ? CommandBar()->FindButton(CommandBar()->selectedTab, command)
                                                   : nullptr;
    if (!button || button->hidden) continue;
    if (!LCommandBar::GetCommandButtonRect(CommandBar(), command, &x, &y, &w, &h)) continue;
    rowY = y;
    rowHeight = h;
    swprintf(text, 160, L"Layout: button %u at %d %d size %d %d", command, x, y, w, h);
    LogText(text);
  }
  // The button of the hidden buttons' menu, when the bar is too narrow for all.
  if (const LCommandBarTab* tab = CommandBar() ? CommandBar()->SelectedTabRecord() : nullptr) {
    for (int b = 0; b < tab->buttonCount; ++b) {
      const LCommandBarButton& button = tab->buttons[b];
      if (!button.overflow || !button.laidOut || button.hidden) continue;
      swprintf(text, 160, L"Layout: overflow at %d %d size %d %d", button.x + 1, rowY, button.width, rowHeight);
      LogText(text);
    }
  }
}

bool ANMainWindow::RouteSplitters(UINT message, LPARAM lParam) {
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  HWND window = Window();
  for (ANMainWindowSplitter* splitter : {&compositionSplitter_, &tabsSplitter_}) {
    LDragBar* bar = splitter->Bar();
    if (!bar) continue;
    switch (message) {
      case WM_MOUSEMOVE:
        if (bar->OnMouseMove(window, y, x)) return true;
        break;
      case WM_LBUTTONDOWN:
        if (bar->OnLButtonDown(window, y, x)) return true;
        break;
      case WM_LBUTTONUP:
        if (bar->OnLButtonUp(window, y, x)) {
          if (splitter->TakeDraggedRatio()) {
            wchar_t text[96];
            swprintf(text, 96, L"Splitter ratio: %d %d", int(std::lround(compositionSplitter_.Ratio() * 100)),
                     int(std::lround(tabsSplitter_.Ratio() * 100)));
            LogText(text);
          }
          LayoutToClient(this);
          return true;
        }
        break;
    }
  }
  return false;
}

// The narration dialog; each file it finishes comes back as code 5024.
void ANMainWindow::ShowRecordAudioDialog() {
  LNarrationDialog dialog;
  dialog.RunModal(Window());
}

bool ANMainWindow::OnKeyDown(uint32_t keyCode) {
  HideHints();
  // While a text object is edited in place, Escape ends the editing and
  // every other key belongs to the text editor bar.
  if (compositionView_.Canvas().IsEditingText()) {
    if (keyCode != VK_ESCAPE) return false;
    compositionView_.Canvas().EndTextEdit();
    UpdateControls();
    return true;
  }
  wchar_t className[16] = L"";
  HWND focus = GetFocus();
  if (focus) GetClassNameW(focus, className, 16);
  // The caption's search box takes the keys while it is active (a key it
  // does not take becomes a typed character for it) and Ctrl+Shift+Q always.
  if (ANSearchBox* box = SearchBox()) {
    if (box->OnKey(keyCode)) return true;
    if (box->Active()) return false;
  }
  if (keyCode == VK_DELETE && DeleteMediaBinSelection()) return true;
  if (keyCode != (L_KEY_CTRL | 'Z') && _wcsicmp(className, L"Edit") == 0) return false;
  // A drawing tool's settings popup takes its own keys (its trackbars'
  // arrows, Home and End).
  if (toolPopups_.Holds(focus)) return false;
  if (keyCode == (L_KEY_CTRL | VK_TAB)) {
    SwitchToNextComposition();
    return true;
  }
  // Space, the nudge keys and the canvas's own keys act on the canvas and
  // its selection, which are not built: the shortcut table decides.
  return SendShortcutCommand(keyCode);
}

bool ANMainWindow::OnKeyRepeat(uint32_t keyCode) {
  if (compositionView_.Canvas().IsEditingText()) return false;
  if (keyCode == VK_SPACE) return true;
  return SendShortcutCommand(keyCode);
}

bool ANMainWindow::OnKeyUp(uint32_t) {
  playbackStartTick_ = 0;
  arrowStepAnnounced_ = false;
  return false;
}

// Typed characters go to the caption's search box while it is active; a
// printable character typed while the main window itself (or one of its own
// drawn panels) has the focus starts typing into it.
bool ANMainWindow::OnChar(WPARAM character) {
  ANSearchBox* box = SearchBox();
  if (!box) return false;
  if (box->Active()) return box->OnChar(wchar_t(character));
  if (character <= 32 || character == 127 || compositionView_.Canvas().IsEditingText()) return false;
  const HWND focus = GetFocus();
  wchar_t className[16] = L"";
  if (focus) GetClassNameW(focus, className, 16);
  if (focus != Window() && wcscmp(className, kCustomWindowClass) != 0) return false;
  const wchar_t text[2] = {wchar_t(character), 0};
  box->SetText(text);
  return true;
}

void ANMainWindow::EnablePanels(bool enabled) {
  for (UINT id : {kTabBarArea, kCompositionViewArea}) {
    HWND child = GetDlgItem(Window(), int(id));
    if (child) EnableWindow(child, enabled);
  }
}

void ANMainWindow::OnTimer(UINT_PTR id) {
  switch (id) {
    case kTimerAfterUndo:
      // Once: the panels take clicks again, in line with the restored project.
      KillTimer(Window(), kTimerAfterUndo);
      EnablePanels(true);
      LogText(L"History: the panels follow the restored project");
      break;
    case kTimerLogLayout: LogLayout(); break;
    case kTimerWelcome: ShowWelcome(); break;
    case kTimerTutorialPrompt: OfferTutorials(); break;
    case kTimerSamplePrompt: OfferSampleProject(); break;
    case kTimerIdleHint: ShowIdleHint(); break;
    default:
      // The canvas refreshes of the other timers belong to parts not built
      // yet.
      break;
  }
}

bool ANMainWindow::OnLButtonDown(int, int) {
  HideHints();
  if (ANSearchBox* box = SearchBox()) box->Deactivate();
  return false;
}

bool ANMainWindow::OnRButtonDown(int, int) {
  HideHints();
  return false;
}

bool ANMainWindow::OnMButtonDown(int, int) {
  HideHints();
  return false;
}

// The wheel over the canvas zooms it around the pointer (x, y: the window's
// client coordinates, as the mouse handler gives them; the canvas is
// compared and zoomed in screen coordinates).
bool ANMainWindow::OnMouseWheel(int x, int y, int delta) {
  HWND canvas = compositionView_.Canvas().Window();
  if (!project_.active || !canvas || delta == 0) return false;
  POINT at = {x, y};
  RECT box;
  if (!ClientToScreen(Window(), &at) || !GetWindowRect(canvas, &box) || !PtInRect(&box, at)) return false;
  compositionView_.ZoomAtPoint(at.x, at.y, delta > 0 ? 1 : 0);
  return true;
}
bool ANMainWindow::OnMouseHWheel(int, int, int) { return false; }

void ANMainWindow::OnNcLButtonDown(UINT, int, int) { HideHints(); }

INT_PTR ANMainWindow::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const INT_PTR answer = LMainFrame::DialogProc(message, wParam, lParam);
      HMENU system = GetSystemMenu(Window(), FALSE);
      if (system) {
        ModifyMenuW(system, SC_CLOSE, MF_BYCOMMAND | MF_STRING, SC_CLOSE, L"Close\tAlt+F4");
        DeleteMenu(system, 7, MF_BYPOSITION);
      }
      AddDarkBackgroundHooks(this);
      OnCreate();
      return answer;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      if (RouteSplitters(message, lParam)) return 1;
      break;
  }
  return LMainFrame::DialogProc(message, wParam, lParam);
}
