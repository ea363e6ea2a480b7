// The editor's main window: the object behind the top-level window. It
// derives from the frame (MainFrame.h), owns the project, the undo history
// and the object clipboard, places the panels between the two splitters,
// routes keys, takes dropped files, runs the window's timers and receives
// the children's notifications.
//
// The timeline, the composition tabs and the media bin are not built yet:
// their areas hold stand-in windows that say so on screen, and the
// operations that would reach them find nothing to act on. The canvas area
// is the composition view. Commands the window
// does not carry out yet are logged as "not available yet".
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <memory>

#include "MainFrame.h"
#include "canvas/ANCompositionView.h"
#include "gen/LArray.h"
#include "gen/LNotifyWindow.h"
#include "gen/LResult.h"
#include "ANTimelineHost.h"
#include "UiState.h"
#include "mainwindow/ANObjectCommands.h"
#include "mainwindow/ANMainCommands.h"
#include "mainwindow/ANProjectCommands.h"
#include "mainwindow/ANProjectPrompts.h"
#include "mainwindow/ANSketchStore.h"
#include "mainwindow/ANStartPrompts.h"
#include "mainwindow/ANUndoSteps.h"
#include "model/ANAddMedia.h"
#include "model/ANClipboard.h"
#include "model/ANMediaCache.h"
#include "model/ANProject.h"
#include "model/ANUndoHistory.h"
#include "net/LWebletServer.h"
#include "panels/ANFeatureSearchDialog.h"
#include "panels/ANSearchBox.h"
#include "panels/ANToolPopups.h"
#include "ui/bars/LCommandBar.h"
#include "ui/controls/LDialogHooks.h"
#include "ui/controls/LDragBar.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/theme/LCaptionToolbar.h"
#include "ui/window/LDroppedFiles.h"
#include "ui/window/LMouseHandler.h"

class ANExportSettings;
class ANMainWindow;
class ANMediaCache;
class ANMediaItem;
class MediaErrorList;
class ANMainWindowDropTarget;
class ANMainWindowPanels;
class ANObject;
class ANProperty;
class ANStartPage;
struct FileListNode;
class LStringArray;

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

// What the export wizard reads of the active composition: the largest size
// of its aspect that fits into 1920 x 1080 and its two rates.
struct ANCompositionVideoFormat {
  double frameRate = 0;
  double nominalRate = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t third = 0;
  uint8_t flag = 0;
};
// The format of a composition (each size rounded half away from zero); false
// without a composition or without an aspect.
bool FitCompositionVideoFormat(const ANComposition* composition, ANCompositionVideoFormat* format);
// The render mode to keep at start: the stored one, except OpenGL (3) with a
// version below 1.3, which becomes GDI+ (2).
int RenderModeForOpenGL(int stored, int major, int minor);

class ANMainWindow : public LMainFrame,
                     public LNotifySink,
                     public LTimerClient,
                     public LMouseHandler,
                     public LNonClientMouseHandler,
                     public LDroppedFilesSink {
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

  // Dropped files (the HDROP of WM_DROPFILES; the hook releases it).
  void OnDroppedFiles(HDROP drop) override;
  // Every timer of the window; each fires once.
  void OnTimer(UINT_PTR id) override;
  // Hides the hint bubbles and restarts the idle-hint timer while a hint
  // may still be shown.
  void HideHints();

  // The cross-thread notifications of the window's workers (the background
  // effect renders), run on the window's thread; the hidden window they
  // post to.
  void OnQueuedNotify(uint32_t code, const void* data, uint32_t size);
  LNotifyWindow* QueuedNotifier() { return &queuedNotify_; }
  int QueuedNotificationCount() const { return queuedNotifications_; }
  // The active composition's format into CompositionVideoFormat(); false
  // (the format left as it was) without one.
  bool GetCompositionVideoFormat();
  const ANCompositionVideoFormat& CompositionVideoFormat() const { return compositionFormat_; }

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
  // The caption's search box; null when the caption has none.
  ANSearchBox* SearchBox() const;
  // A chosen search result (code 5060): its command is carried out and the
  // box is left; null runs the full search of the box's text.
  void OnSearchResult(const ANSearchItem* item);
  bool Modified() const { return modified_; }
  ANProject* Project() { return &project_; }
  ANUndoHistory* UndoHistory() { return &undoHistory_; }
  ANCompositionView* CompositionView() { return &compositionView_; }
  ANTimelineHost& Timeline() { return timeline_; }
  const wchar_t* ProjectPath() const { return projectPath_; }

  // Commands and menus (ANMainWindowCommands.cpp, ANMainWindowMenus.cpp)
  // Enables, disables and checks the menu items and command bar buttons
  // for the present state; run after every command and change.
  void UpdateUiState();
  void UpdateControls() override { UpdateUiState(); }
  // The close check: the hand-off export offered, then CloseProject.
  bool CanClose();
  // Asks to save a modified project, then empties the window; false when
  // the user cancelled or saving failed.
  bool CloseProject();
  // CloseProject, then a new default composition.
  bool NewProject();
  void SelectShapeTool(int tool);
  // The box shown when a tool is used without a project; its buttons load
  // media, start a new project or open one.
  void ShowToolDisabledBox(const wchar_t* toolName);
  int CurrentTool() const { return currentTool_; }
  void SetCurrentTool(int tool);
  bool Standalone() const { return standalone_; }
  // Builds the menu bar (before the command bar).
  void BuildMenus();

  // Tool and object commands (ANMainWindowObjectCommands.cpp)
  void DeleteSelection();
  void CutSelection();
  void CopySelection();
  void PasteClipboard();
  void DuplicateSelection();
  void SelectAll();
  void ChooseSelectTool();
  void FinishCustomShape();
  void TogglePlayback();
  void SelectTextTool();
  void SelectAnimatedTextTool();
  void ShowAddObjectMenu();
  void AddParentObject();
  void ShowFlipMenu();
  void FlipSelection(bool horizontal);
  void ShowEffectMenu();
  void ShowVideoEffectMenu();
  void ShowSoundEffectMenu();
  void ApplyEffect(int effectType);
  void RemoveAllEffects();
  void RemoveVideoEffects();
  void RemoveSoundEffects();
  void AddMask();
  void RemoveAllMasks();
  void ShowBlendingMenu();
  void SetBlendingMode(int mode);
  void RenameSelectedObject();
  void ShowNestedCompositionMenu();
  void AddNestedComposition(ANComposition* composition);
  void SwitchToNextComposition();
  void ShowDrawingToolsMenu();
  void ChoosePencilTool();
  void ChooseLineTool();
  void ChooseEraserTool();
  void ChooseFillTool();
  void IncreaseBrushSize();
  void DecreaseBrushSize();
  void TakeLineWidth(int size);
  void TakePencilOptions();
  void TakeFillOptions();
  void CloseEraserAndFillWindows();
  void RotateSelection(double degrees);
  void RunCharacterWizard();
  void AddClipartImage();
  void ShowStockSoundDialog();
  // Logs what a content library added and how many objects the active
  // composition holds then.
  void LogLibraryResult(const wchar_t* what);
  void ShowImportSvgDialog();
  bool ImportSvgFile(const wchar_t* path, ANComposition* composition);
  void DrawInExternalProgram();
  // The stock sound dialog's result: its comma-separated (quoted) files go
  // as one list to AddFilesToProject; an empty result adds nothing.
  void AddStockSounds(const wchar_t* result);
  // Runs a command of the ranges above (ids, effect, blending and
  // composition ranges); false for other ids.
  bool OnObjectCommand(UINT id);
  // The child codes these commands answer (5025 to 5029, 5040 to 5042,
  // 5057, 5066, 5068); false for others.
  bool OnObjectNotify(UINT code, WPARAM wParam, LPARAM lParam);
  // The object commands over the project (for the commands of other files).
  ANObjectCommands* ObjectCommands() { return &objectCommands_; }
  // The drawing tools' sizes and colours.
  ANToolWindows* ToolWindows() { return &toolWindows_; }

  // Project files, media import and the command line (ANMainWindowProject.cpp)
  // After the window is first shown: the autosave recovery offer.
  void OnShown() override;
  // The Open dialog ("Select a project"), then LoadProjectFile; false when
  // cancelled.
  bool OpenProjectDialog();
  // The Open button's drop-down of recent projects (the plain Open dialog
  // when the newest is gone).
  void ShowRecentProjectsMenu();
  // Reads and checks the file first (a file that cannot be loaded is named
  // with the reason and nothing is closed), then closes the current project
  // (false: the user kept it) and loads the file; the missing media are
  // offered for relinking.
  bool LoadProjectFile(const wchar_t* path, bool addToRecent);
  // Writes the project to path; null (or a path that does not exist) asks
  // where first. False when cancelled or failed (the user was told).
  bool SaveProject(const wchar_t* path);
  // The cloud project commands (ANMainWindowCloud.cpp): the project saved
  // to a temporary file and uploaded to the folder and name chosen in the
  // cloud file dialog; files chosen there downloaded, a project opened and
  // other files added as media. 0 done, 1 cancelled, 2 failed.
  int SaveProjectToCloud(UINT id);
  int OpenProjectFromCloud(UINT id);
  void SaveProjectIfPathKnown();
  // True when there is room to save or export (the low-space prompt may
  // have freed some or chosen another place).
  bool CheckSaveSpace(bool offerSaveAs, bool rememberFolder);
  bool ChooseSaveFolder(bool rememberFolder);
  void ShowAddFilesDialog();
  // A single existing ".apj" opens as a project; other files become media
  // items, then objects of the active composition.
  // alsoToComposition: the media bin takes the files and the composition too
  // (a drop from the shell).
  void AddFilesToProject(bool toMediaBin, const FileListNode* files, bool alsoToComposition = false);
  // Objects made from the items go to the active composition (one is made
  // when there is none); the items stay the caller's.
  void AddMediaToComposition(ANMediaItem* const* items, int count);
  void AddFileIfExists(const wchar_t* path);
  void AddFileToActiveComposition(const wchar_t* path);
  void ReplaceObjectFile(ANObject* object);
  // "Composition 1", 30 s, 16:9, 30 fps, appended and made active.
  void NewDefaultComposition();
  void ActivateCompositionViews();
  void OfferAutosaveRecovery();
  bool BackUpProjectToFolder();
  void OpenSampleProject();
  // "Untitled", or "<date> - <user>" with the dated-name variant.
  void UntitledProjectName(wchar_t* name, int count);
  // The editor's media cache (made on first use; null when out of memory).
  ANMediaCache* MediaCache();
  // Lets go of the media files no object shows any more (after media is
  // removed, an add is undone or cancelled, a project closed).
  void ReleaseUnusedMedia();
  UiState* EditorUiState() { return &uiState_; }
  // The questions and messages of these commands (tests answer for the user).
  void SetProjectPrompts(ANProjectPrompts* prompts) { prompts_ = prompts ? prompts : DefaultProjectPrompts(); }
  bool IsStandalone() const { return standalone_; }

  // Files dropped from the shell (ANMainWindowDrop.cpp)
  // Registers the window as an OLE drop target of the shell's files (the
  // WM_DROPFILES route stays for drops that do not come through OLE).
  void RegisterFileDrop();
  void UnregisterFileDrop();
  // Dropped files go to the project; the list stays the caller's.
  void AddDroppedFiles(const FileListNode* files);
  bool FileDropRegistered() const;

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

  // Sketches (ANMainWindowSketch.cpp)
  // Command 2347: the sketch window over the active composition, then
  // AddSketchImage with what the user drew.
  void AddSketch();
  // The sketch saved as the run's next "Sketch_<n>.png" and added as an
  // image object at the head of the active composition, selected; false
  // (nothing added) when there is no composition or the file cannot be saved.
  bool AddSketchImage(LImage& sketch, float aspectRatio);
  ANSketchStore* SketchStore() { return &sketches_; }

  // Start-up prompts, canvas hints and idle timers (ANMainWindowPrompts.cpp)
  // Timer 0: the welcome dialog, or the start page with its switch, when
  // the start had no arguments and "EnableWelcomeDialog" is set.
  void ShowWelcome();
  // The welcome's choice (ANWelcomeChoice) carried out; the timeline's
  // controls are usable again whatever the choice.
  void DoWelcomeChoice(int choice, const wchar_t* path);
  // Child code 5058 of the start page: it closes, then DoWelcomeChoice.
  void OnStartPageChoice(WPARAM choice, LPARAM path);
  // Timers 1 and 3: the info bar's tutorial and sample-project offers of
  // the first runs.
  void OfferTutorials();
  void OfferSampleProject();
  // Timer 4 started while an idle hint may still be shown; its hint.
  void ArmIdleHint();
  void ShowIdleHint();
  // The hint line under the canvas for the present tool and state (first
  // step of UpdateUiState), with its balloon the first times.
  void UpdateCanvasHint();
  const wchar_t* CanvasHintText() const { return canvasHint_; }
  bool TimelineControlsEnabled() const { return timelineControlsEnabled_; }
  // The open start page's window, or null.
  HWND StartPageWindow() const;
  // The start-up prompts (tests answer for the user).
  void SetStartPrompts(ANStartPrompts* prompts);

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

  // The document and its history.
  ANProject project_;
  ANUndoHistory undoHistory_;
  UiState uiState_;
  ANTimelineHost timeline_;
  ANClipboard clipboard_;
  uint32_t undoCounters_[2] = {0, 0};
  // The undo steps over the project's snapshots, the panels' state with
  // them: a reloaded snapshot replaces every object, and the timeline's rows
  // are rebuilt from the snapshot's state (group 101) for the new objects,
  // never left holding the ones it freed.
  ANProjectUndoSnapshots undoSnapshots_{&undoHistory_, &project_, &clipboard_, &uiState_};
  ANUndoSteps undoSteps_{&undoSnapshots_, [] { return uint32_t(GetTickCount()); }};
  // The canvas area: hint bar, canvas and view bar over the project.
  ANCompositionView compositionView_{&project_};

  ANSeparatorLine separators_[4];
  bool modified_ = false;
  bool standalone_ = true;
  bool offerAutosaveRecovery_ = true;
  bool destroyed_ = false;
  // Set while CloseProject's save question (and the save it leads to) runs.
  bool askingToClose_ = false;
  // The window the workers' notifications come through.
  class QueuedNotify : public LNotifyWindow {
   public:
    explicit QueuedNotify(ANMainWindow* window) : window_(window) {}

   protected:
    void OnNotify(uint32_t code, const void* data, uint32_t size) override {
      window_->OnQueuedNotify(code, data, size);
    }

   private:
    ANMainWindow* window_;
  };
  QueuedNotify queuedNotify_{this};
  int queuedNotifications_ = 0;
  ANCompositionVideoFormat compositionFormat_;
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

  // Tool and object commands (ANMainWindowObjectCommands.cpp)
  class ObjectCommandHost : public ANObjectCommandHost {
   public:
    explicit ObjectCommandHost(ANMainWindow* window) : window_(window) {}
    bool HostUndoStep(const wchar_t* name) override;
    void HostTip(UINT command, const wchar_t* text) override;
    void HostToolDisabledBox(const wchar_t* toolName) override;
    void HostRefreshPanels(bool keepCache, ANObject* object) override;
    void HostRefreshObject(ANObject* object, int code) override;
    void HostRefreshAll() override;
    void HostCountUsage(const wchar_t* counter) override;
    void HostFailedUse(const wchar_t* name) override;
    // The run's "Enable animation?" answer (asked once, then followed).
    bool HostEnableAnimation() override;

   private:
    ANMainWindow* window_;
  };
  // The popup of a command menu under the command's button (or at the
  // cursor when command is 0); the chosen item comes as WM_COMMAND.
  void RunCommandMenu(UINT command, const ANCommandMenu& menu);
  // A drawing tool's option record made anew (its window is the panels').
  void MakeToolWindow(int tool);
  // The clipboard block of the copied objects, and the clipboard's sequence
  // number when this window last put one (its own objects need no reading).
  void PutObjectsOnClipboard();
  bool TakeObjectsFromClipboard();
  ObjectCommandHost objectHost_{this};
  ANObjectCommands objectCommands_{&project_, &clipboard_, &objectHost_};
  ANToolWindows toolWindows_;
  // The drawing tools' settings popups (their values also go to the canvas
  // and the settings store).
  ANToolPopups toolPopups_;
  void TakeToolPopup(int tool);
  DWORD clipboardSequence_ = 0;

  // Commands and menus (ANMainWindowCommands.cpp, ANMainWindowMenus.cpp)
  // The command of the first accelerator of the key, sent to the window.
  bool SendShortcutCommand(uint32_t keyCode);
  // The handler of a command's route.
  void RunCommandRoute(UINT id, const ANMainCommandRoute& route);
  // A part that is not built yet: logged, nothing done.
  void CommandNotAvailable(UINT id, const wchar_t* what);
  void ShowTextToolMenu(UINT simpleCommand);
  void StepHeldKey(bool forward);
  // The timeline's own commands (previous or next key, a frame step, start or
  // end, loop); false without the timeline.
  bool RouteTimelineCommand(ANMainCommandHandler handler, int argument);
  void SetPlaySpeed(int choice);
  void ToggleViewButton(UINT command);
  // The custom shape in progress is closed (command 10001's test); false
  // when there is none.
  bool CloseCustomShapePath();
  int currentTool_ = 0;
  bool bezierTool_ = false;
  bool loopPlay_ = false;
  double playSpeed_ = 1.0;

  // Project files, media import and the command line (ANMainWindowProject.cpp)
  // Runs one parsed command line; a hand-over's errors never close the window.
  void RunCommandLine(const ANCommandLineAction& action, const wchar_t* const* argv, int argc, bool handedOver);
  // The missing media of a loaded project offered for relinking; false when
  // the user stopped the import (the load ends there).
  bool RelinkMissingMedia(const LStringArray& missing, const MediaErrorList& errors);
  // The message of a project file that could not be loaded: its path and why.
  void ShowLoadFailure(const wchar_t* path, const wchar_t* reason);
  // The media files of the list loaded under a progress window; L_CANCELLED
  // when the user stopped (nothing kept then).
  LResult ImportMediaFiles(const wchar_t* title, const FileListNode* files, LArray<ANMediaItem*>* items);
  void DeleteMediaItems(LArray<ANMediaItem*>* items);
  std::unique_ptr<ANMediaCache> mediaCache_;
  ANProjectPrompts* prompts_ = DefaultProjectPrompts();
  // Set when the low-space prompt's "other location" ran a whole save.
  bool saveAnswered_ = false;
  bool saveResult_ = false;
  // "Apply to all" of the long-media question in this run: 0 none, else
  // the answer taken for every later item.
  int longMediaAnswer_ = 0;
  uint16_t loadedDocumentVersion_ = 0;

  // Files dropped from the shell (ANMainWindowDrop.cpp)
  ANMainWindowDropTarget* fileDrop_ = nullptr;

  // The left panel: compositions panel, media bin and their tab strip
  // (ANMainWindowPanels.cpp).
  void CreatePanels();
  void DestroyPanels();
  // The panels into the left panel's rectangle (below the tab strip).
  void PlaceLeftPanel(int x, int y, int width, int height);
  void ShowMediaTab();
  // The items' files into the media bin (its tab shown); false without one.
  bool AddToMediaBin(ANMediaItem* const* items, int count);
  // The compositions panel and the media bin's used marks brought in line.
  void RefreshPanelSet(bool refill);
  void ClearMediaBin();
  // Delete with the media bin shown and files selected there; false else.
  bool DeleteMediaBinSelection();
  bool NewCompositionFromPanel(bool withoutDialog);
  // Composition Properties of the active composition (0 Video, 1 Background).
  void ShowCompositionProperties(int page);
  void LogLeftPanelLayout();
  struct PanelsDeleter {
    void operator()(ANMainWindowPanels* panels) const;
  };
  std::unique_ptr<ANMainWindowPanels, PanelsDeleter> panels_;

  // Sketches (ANMainWindowSketch.cpp)
  ANSketchStore sketches_;

  // Start-up prompts, canvas hints and idle timers (ANMainWindowPrompts.cpp)
  void EnableTimelineControls(bool enabled);
  void CloseStartPage();
  // The balloon over the canvas area.
  void ShowCanvasBalloon(const wchar_t* text);
  ANStartPrompts* startPrompts_ = DefaultStartPrompts();
  ANStartPage* startPage_ = nullptr;
  bool timelineControlsEnabled_ = true;
  wchar_t canvasHint_[300] = L"";
};

// The object shows the media item instead of its own (a copy of it),
// keeping its place, name, keys, masks, effects and links; a name that was
// its old file's becomes the new one's. False when the object shows no
// media file or out of memory.
bool ReplaceObjectMedia(ANComposition* composition, ANObject* object, ANMediaItem* item);

// The main window while it exists, else null.
ANMainWindow* CurrentMainWindow();
void SetCurrentMainWindow(ANMainWindow* window);

// Small helpers kept with the main window (IsAtMostEpsilon is in
// gen/LNumbers.h).
// Each coordinate rounded half away from zero.
POINT RoundPoint(double x, double y);
// Fits a size into 1280 x 720 keeping its proportion (truncated).
void FitWithin1280x720(int* width, int* height);
