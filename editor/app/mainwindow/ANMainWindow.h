// The editor's main window: the object behind the top-level window. It
// derives from the frame (MainFrame.h), owns the project, the undo history
// and the object clipboard, places the panels between the two splitters,
// routes keys, takes dropped files, runs the window's timers and receives
// the children's notifications.
//
// The canvas, the timeline, the composition tabs and the media bin are not
// built yet: their areas hold stand-in windows that say so on screen, and
// the operations that would reach them (the wheel, the nudge keys, the
// onion-skin and refresh timers) find nothing to act on. Commands the window
// does not carry out yet are logged as "not available yet".
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdint>

#include "MainFrame.h"
#include "UiState.h"
#include "mainwindow/ANUndoSteps.h"
#include "model/ANClipboard.h"
#include "model/ANProject.h"
#include "model/ANUndoHistory.h"
#include "net/LWebletServer.h"
#include "panels/ANFeatureSearchDialog.h"
#include "ui/bars/LCommandBar.h"
#include "ui/controls/LDialogHooks.h"
#include "ui/controls/LDragBar.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/theme/LCaptionToolbar.h"
#include "ui/window/LMouseHandler.h"

class ANExportSettings;
class ANMainWindow;
class ANObject;
class ANProperty;

// Control ids of the main window's children.
enum : UINT {
  kSeparatorLeft = 2088,
  kSeparatorRight = 2089,
  kSeparatorTop = 2090,
  kSeparatorBottom = 2091,
  kCompositionGrip = 2400,
  kTabsGrip = 2401,
  kTabBarArea = 2410,
  kCompositionViewArea = 2411,
  kTimelineArea = 2412,
};

// Commands of the main window itself.
enum : UINT {
  kCommandUndo = 2013,
  kCommandRedo = 2014,
  kCommandCopy = 2016,
  kCommandPaste = 2017,
  kCommandRecordAudio = 2064,
  kCommandStopIdleHint = 10003,
  kCommandStartIdleHint = 10004,
  kCommandSaveHtml5 = 2035,
};

// Timers of the main window.
enum : UINT {
  kTimerWelcome = 0,
  kTimerTutorialPrompt = 1,
  kTimerSamplePrompt = 3,
  kTimerIdleHint = 4,
  kTimerAutosaveOffer = 5,
  kTimerOnionSkin = 6,
  kTimerOnionSkinRefresh = 7,
  kTimerAfterUndo = 8,
  kTimerFullRefresh = 9,
  kTimerLogLayout = 20,  // KESTROVA_LOG_LAYOUT: the places logged after a layout
};

// A rectangle as the layout places it: origin and size.
struct ANPanelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ANPanelRect& other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height;
  }
};

// What the panel layout needs: the content rectangle the frame leaves (its
// origin, right and bottom edges), the two splitter ratios and the tabs
// splitter's pixel bounds.
struct ANPanelLayoutInput {
  int x0 = 0;
  int y0 = 0;
  int right = 0;
  int bottom = 0;
  double compositionRatio = 0.7;
  double tabsRatio = 0.25;
  int minLeftWidth = 0;
  int minCanvasWidth = 0;
};

// Where every panel goes.
struct ANPanelLayout {
  int upperHeight = 0;   // H1: the composition view's height
  int leftWidth = 0;     // W1: the left panel's width
  double tabsRatio = 0;  // the tabs ratio after its pixel bounds
  ANPanelRect separatorLeft, separatorRight, separatorTop, separatorBottom;
  ANPanelRect tabBar, tabsGrip, compositionView, compositionGrip, timeline;
};

// The tabs splitter's ratio range for a content width: minimum left width /
// width and (width - minimum canvas width) / width, each within 0.1 .. 0.9.
void TabsRatioRange(int width, int minLeftWidth, int minCanvasWidth, double* minimum, double* maximum);
// The pure layout: no window is touched.
ANPanelLayout ComputePanelLayout(const ANPanelLayoutInput& input);

// One of the two splitters: a drag bar and the ratio setting it moves (an
// integer percent of "Settings"), written back when the drag ends and when
// the splitter goes.
class ANMainWindowSplitter {
 public:
  ANMainWindowSplitter(bool vertical, const wchar_t* settingName, int defaultPercent, int minPercent, int maxPercent);
  ~ANMainWindowSplitter();
  ANMainWindowSplitter(const ANMainWindowSplitter&) = delete;
  ANMainWindowSplitter& operator=(const ANMainWindowSplitter&) = delete;

  LDragBar* Bar() { return bar_; }
  LSplitterSetting* Setting() { return &setting_; }
  double Ratio() const { return setting_.ratio; }
  void SetRatio(double ratio) { setting_.ratio = ratio; }
  void SetRange(double minimum, double maximum);
  // The ratio kept within the range.
  void Clamp();
  // Places the bar for the available length with its position at the ratio.
  void Place(int start, int length, int bandStart, int bandExtent);
  // After a drag: takes the bar's ratio over and stores it; true when it
  // changed.
  bool TakeDraggedRatio();

 private:
  LDragBar* bar_ = nullptr;
  LSplitterSetting setting_;
  int start_ = 0;
  int length_ = 0;
};

// A 1-pixel line painted in the frame's line colour.
class ANSeparatorLine : public LCustomWindowGdi {
 public:
  void Draw(LGdiDrawContext* context) override;
};

class ANMainWindow : public LMainFrame,
                     public LNotifySink,
                     public LTimerClient,
                     public LMouseHandler,
                     public LNonClientMouseHandler {
 public:
  ANMainWindow();
  ~ANMainWindow() override;

  // The frame's operations.
  void ProcessCommandLine(const wchar_t* const* argv, int argc) override;
  void OpenRecentFile(const wchar_t* path) override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Layout(int width, int height) override;
  void OnCommand(UINT id, UINT notificationCode) override;
  void OnDestroy() override;
  bool OnCancel() override;
  bool GetSplitRatios(double* first, double* second) override;
  void StoreSplitRatios(double first, double second) override;

  // Places every panel in the client area of that size.
  void LayoutPanels(int width, int height);
  const ANPanelLayout& LastLayout() const { return layout_; }

  // Key routing: each answers whether the key was taken.
  bool OnKeyDown(uint32_t keyCode) override;
  bool OnKeyRepeat(uint32_t keyCode) override;
  bool OnKeyUp(uint32_t virtualKey) override;
  bool OnChar(WPARAM character) override;

  // Dropped files (the HDROP of WM_DROPFILES).
  void OnDroppedFiles(HDROP drop);
  // Every timer of the window; each fires once.
  void OnTimer(UINT_PTR id) override;
  // Hides the hint bubbles and restarts the idle-hint timer while a hint
  // may still be shown.
  void HideHints();

  // The mouse on the window: presses hide the hints, the wheel is routed.
  bool OnLButtonDown(int x, int y) override;
  bool OnRButtonDown(int x, int y) override;
  bool OnMButtonDown(int x, int y) override;
  bool OnMouseWheel(int x, int y, int delta) override;
  bool OnMouseHWheel(int x, int y, int delta) override;
  void OnNcLButtonDown(UINT hitTest, int x, int y) override;
  void OnNcLButtonUp(UINT, int, int) override {}
  void OnNcMouseMove(UINT, int, int) override {}
  void OnNcMouseEnter() override {}
  void OnNcMouseLeave() override {}

  // The run's temporary files: each is deleted when the window goes, and
  // nothing else of the temporary folder is.
  bool AddTemporaryFile(const wchar_t* path);
  int TemporaryFileCount() const { return temporaryCount_; }

  // Child notifications and undo steps (defined in ANMainWindowUndo.cpp).
  void OnNotify(UINT code, WPARAM wParam, LPARAM lParam) override { OnPanelNotify(code, wParam, lParam); }
  void OnPanelNotify(UINT code, WPARAM wParam, LPARAM lParam);
  // Announces an undoable change before the project is changed; false when
  // its snapshot could not be written (the step is then not recorded, the
  // previous state is kept and the user is told).
  bool RecordUndoStep(const wchar_t* stepName);
  void UpdateUndoCaptions();
  void SetModified(bool modified);
  void Undo();
  void Redo();
  void UpdateClipboardCaptions();
  void RefreshAfterEdit(bool keepCache, bool selectRow);
  void RefreshPanels(bool keepCache, ANObject* object);
  void RefreshAll();
  void OnKeyChanged(ANProperty* property);
  void RefreshObject(ANObject* object, int count, bool closeToolWindows);
  void RefreshWithoutComposition();

  // The caption toolbar of the custom frame (its Undo and Redo buttons).
  LCaptionToolbar& CaptionToolbar() { return captionToolbar_; }
  // The index of the feature search, built once at creation from the
  // command bar, the Home and View tables, the video effects and the
  // blending modes; the caption search box takes its copy from here.
  void BuildSearchIndex();
  const ANSearchItemList& SearchIndex() const { return searchIndex_; }
  bool Modified() const { return modified_; }
  ANProject* Project() { return &project_; }
  ANUndoHistory* UndoHistory() { return &undoHistory_; }
  const wchar_t* ProjectPath() const { return projectPath_; }

  // Export commands (ANMainWindowExport.cpp)
  // Commands 2040 (the hand-off export), 2061 (the full wizard) and 8050 to
  // 8072 (type = command - 8050): the checks, the export wizard, the job and
  // its message; true when the export was saved.
  bool ExportActiveComposition(UINT command);
  // Command 2060: the export type menu under the Save Video button.
  void ShowExportTypeMenu();
  // Command 2035, Save HTML5: the active composition as a site in a new
  // dated folder, after the parameters dialog; the report afterwards.
  void ExportHtml5();
  // The composition's frames and sound through the export task, then the
  // message of the outcome; true when the export was saved.
  bool RunExportJob(ANExportSettings* settings);
  // A disc image that exists or is held open: asked before it is written.
  bool ConfirmOutputFile(ANExportSettings* settings);
  // After the space check moved the export folder: the targets follow.
  void TakeOverChosenExportFolder(ANExportSettings* settings);
  // The usage counters of the output format and the image format.
  void CountExportUsage();
  // Opens the menu at the bottom-left corner of the command's button; the
  // chosen item comes back as a command.
  void ShowPopupUnderCommandButton(UINT command, HMENU menu);

  // BEGIN pending
  bool CheckSaveSpace(bool offerSaveAs, bool rememberFolder);
  void UntitledProjectName(wchar_t* name, int count);
  // END pending

 protected:
  // Shows the line of the stand-in notice (the project asked for, if any).
  void ShowNotice(const wchar_t* project);

 private:
  void OnCreate();
  void CreateStandIn(UINT id, const wchar_t* text);
  void BuildCommandBar();
  bool RouteSplitters(UINT message, LPARAM lParam);
  void EnablePanels(bool enabled);
  void DeleteTemporaryFiles();
  void LogLayout();
  // After a step was recorded or failed: captions, title, controls; a
  // failure is shown and logged.
  void AfterUndoStep(bool recorded);
  // Says what the undo steps could not do (the info bar and the log).
  void ReportUndoFailure();
  // The info bar with a text alone.
  void ReportInfo(const wchar_t* text);
  // Undo (back) or Redo: the tip at either end of the history, else the
  // neighbouring snapshot with the canvas zoom kept and the panels paused.
  void StepThroughHistory(bool back);
  // The tip under a command's button; logged while there is no command bar.
  void ShowCommandTip(UINT command, const wchar_t* text);
  // A child code whose receiver is not built yet: logged, nothing done.
  void NotifyNotAvailable(UINT code);
  void ShowRecordAudioDialog();
  // Code 5024: a recorded (or otherwise made) file for the project.
  void AddFileIfExists(const wchar_t* path);

  // The document and its history.
  ANProject project_;
  ANUndoHistory undoHistory_;
  UiState uiState_;
  ANClipboard clipboard_;
  uint32_t undoCounters_[2] = {0, 0};
  // The undo steps over the project's snapshots. The panels' state is not
  // part of a snapshot while the panels are stand-ins (UiState cannot write
  // it, and a snapshot must not fail for that).
  ANProjectUndoSnapshots undoSnapshots_{&undoHistory_, &project_, &clipboard_, nullptr};
  ANUndoSteps undoSteps_{&undoSnapshots_, [] { return uint32_t(GetTickCount()); }};

  ANSeparatorLine separators_[4];
  bool modified_ = false;
  bool standalone_ = true;
  bool offerAutosaveRecovery_ = true;
  bool destroyed_ = false;
  // KESTROVA_LOG_LAYOUT set: every layout logs the panels' places.
  bool logLayout_ = false;

  ANMainWindowSplitter compositionSplitter_;
  LCaptionToolbar captionToolbar_;
  ANSearchItemList searchIndex_;
  // Serves the HTML5 preview; started by the preview, stopped when the window goes.
  LWebletServer webServer_;
  ANMainWindowSplitter tabsSplitter_;
  int minLeftWidth_ = 0;
  int minCanvasWidth_ = 0;
  ANPanelLayout layout_;

  wchar_t** temporaryFiles_ = nullptr;
  int temporaryCount_ = 0;

  bool firstRunPrompt_ = true;
  DWORD playbackStartTick_ = 0;
  wchar_t projectPath_[260] = L"";
  wchar_t exportFolder_[260] = L"";
  bool arrowStepAnnounced_ = false;
  HWND notice_ = nullptr;
};

// The main window while it exists, else null.
ANMainWindow* CurrentMainWindow();
void SetCurrentMainWindow(ANMainWindow* window);

// Small helpers kept with the main window (IsAtMostEpsilon is in
// gen/LNumbers.h).
// Each coordinate rounded half away from zero.
POINT RoundPoint(double x, double y);
// Fits a size into 1280 x 720 keeping its proportion (truncated).
void FitWithin1280x720(int* width, int* height);
