// The first step offered at start-up: the welcome dialog (an own-loop dialog
// with five large command buttons and the list of recent projects) and the
// start page (a borderless popup over the main window, drawn by one custom
// window, with the same five actions, the recent projects with their dates
// and a show-at-start check box). Both report one action, which the main
// window carries out; both read and edit the recent list of
// RecentFileList.h ("RecentFileList", "File0" to "File9") and honour
// "EnableWelcomeDialog" (AppSettings.h).
#pragma once

#include <windows.h>

#include <cstdint>

#include "AppSettings.h"
#include "ui/draw/LBitmap.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/draw/LDialogBackground.h"
#include "ui/window/LDialog.h"
#include "ui/window/LOwnLoopDialog.h"

// The action chosen: the same codes in the dialog and on the start page.
enum ANWelcomeChoice : int32_t {
  kWelcomeNone = 0,            // skipped or closed
  kWelcomeNewProject = 1,      //
  kWelcomeOpenProject = 2,     // with a path: that recent project; without: the open dialog
  kWelcomeSampleProject = 3,   //
  kWelcomeGettingStarted = 4,  // the help topic "gettingstarted"
  kWelcomeTutorials = 5,       // the video tutorials page
};

// Private notification (LWM_NOTIFY_BASE + code) the start page sends its
// parent with wParam = the action and lParam = the path (or 0).
enum : UINT { kStartPageChoiceNotify = 5058 };

// The icons of the welcome dialog's command buttons.
enum : int {
  kWelcomeNewIcon = 493,
  kWelcomeOpenIcon = 494,
  kWelcomeSampleIcon = 496,
  kWelcomeGuideIcon = 576,
  kWelcomeTutorialsIcon = 577,
};

// Control ids of the welcome dialog.
enum : UINT {
  kWelcomeShowAtStart = 3000,
  kWelcomeSkip = 3001,
  kWelcomeNew = 3002,
  kWelcomeOpen = 3003,
  kWelcomeTutorialsButton = 3004,
  kWelcomeSample = 3005,
  kWelcomeGuide = 3006,
  kWelcomeRecentList = 3007,
  kWelcomeOpenRecent = 3008,
  kWelcomeRemoveRecent = 3009,
  kWelcomeRemoveAllRecent = 3010,
  kWelcomeListDoubleClick = 4000,
  kWelcomeListClick = 4001,
  kWelcomeListRightClick = 4002,
  kWelcomeListHover = 4003,
};

// Runs the welcome dialog on the owner (its root window is disabled while
// it runs); the chosen recent project's path goes to path260 (empty
// otherwise). Answers the action; closing the dialog answers kWelcomeNone.
int RunWelcomeDialog(HWND owner, wchar_t* path260);

// True when one of "File0" to "File9" of "RecentFileList" names an existing
// file.
bool HasExistingRecentProject();
// The recent entries whose files exist, in index order: their indexes into
// indexes (at most 10); answers the count.
int ExistingRecentEntries(int* indexes10);
// Removes entry index (0 to 9) as the dialog's "Remove" does: the later
// values move up by one and "File9" is emptied.
void RemoveRecentEntryShifting(int index);
// Empties the ten values.
void ClearRecentEntries();
// The date line of a recent project saved at `saved`, seen at `now` (local
// times): "Today at hh:mm", "Yesterday at hh:mm", else "yyyy-mm-dd".
void FormatRecentDate(const SYSTEMTIME& saved, const SYSTEMTIME& now, wchar_t* text, int count);

// The welcome dialog.
class ANWelcomeDialog : public LModalLoopDialog {
 public:
  // The caller's record: the action and the chosen path.
  struct Out {
    int32_t action = kWelcomeNone;
    wchar_t path[260] = L"";
  };
  explicit ANWelcomeDialog(Out* out) : out_(out) {}
  ~ANWelcomeDialog() override;

  // Runs the dialog in its own loop: 400 x 200 dialog units with recent
  // projects, 250 x 210 without. Answers the action.
  int Run(HWND owner);
  bool HasRecent() const { return hasRecent_; }

  void OnInitDialog() override;
  void OnDestroy() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  void UpdateControls() override;
  void OnHelp() override;
  bool OnOK() override;

 private:
  // The panel colour with the line over the bottom band.
  class Background : public LDialogBackground {
   public:
    void PaintBackground(LWindow* dialog, HDC dc, const RECT& rect) override;
    int bandHeight = 0;
  };
  // The list's tip: the full path of the item under the pointer.
  static INT_PTR InfoTipHook(LWindow* window, const LMessageParams* params, INT_PTR* user);
  // Keeps the action and ends the loop (a posted IDCANCEL).
  void Choose(int32_t action);
  // The entry index of the selected list item; -1 without a selection.
  int SelectedEntry() const;
  void FillList();
  // The icon of a command button: a command link's own image, or (side > 0,
  // the stand-in buttons under Wine) a picture of that side at (x, y).
  void ShowCommandIcon(HWND button, int iconId, int side, int x, int y);

  Out* out_;
  bool hasRecent_ = false;
  Background background_;
  HICON commandIcons_[5] = {};
  int commandIconCount_ = 0;
};

// The start page's drawing and mouse: one custom window (class "LPC", id
// 9997) that fills the popup.
class ANStartPage;
class ANStartPagePanel : public LCustomWindowBase {
 public:
  enum : int {
    kHotNone = -1,
    kHotTitle = 5,    // + tile: the tile's title
    kHotRow = 10,     // + i: recent row i
    kHotDate = 20,    // + i: the date line of row i
    kHotCheck = 30,   // the show-at-start box
    kHotHeader = 31,  // the header band (closes)
  };
  explicit ANStartPagePanel(ANStartPage* page);
  ~ANStartPagePanel() override;

  // Counts the recent projects and sets the flag from "EnableWelcomeDialog".
  void Prepare();
  // Places every rectangle for the present size.
  void LayoutParts();
  // The hot item under a client point, in the order tiles, rows, date
  // lines, titles, check box, header.
  int HitTest(int x, int y) const;
  // The rows shown: the entries from "File0" on, up to the first missing
  // file, the counted number, or the row that would reach the check box.
  int VisibleRows() const { return visibleRows_; }
  bool ShowAtStart() const { return showAtStart_; }
  bool HasRecent() const { return hasRecent_; }
  const RECT& TileRect(int i) const { return tiles_[i]; }
  const RECT& RowRect(int i) const { return rows_[i]; }
  const RECT& CheckRect() const { return check_; }
  const RECT& HeaderRect() const { return header_; }
  // The page's pictures, loaded (scaled to their places) by LayoutParts.
  enum : int {
    kProjectPicture,     // a recent row's project icon
    kProjectHotPicture,  // the same, 1.3 times larger, for the hot row
    kTilePicture,        // + tile: the five tiles' icons
    kClosePicture = kTilePicture + 5,
    kCloseHotPicture,
    kLogoPicture,
    kPictureCount,
  };
  const LBitmap& Picture(int which) const { return pictures_[which]; }

  void OnPaint() override;
  void OnSize() override { LayoutParts(); }
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnMouseLeave() override;

 private:
  void Draw(HDC dc);
  void SetHot(int hot);
  void LoadPictures();

  ANStartPage* page_;
  LBitmap pictures_[kPictureCount];
  int picturesLoadedFor_ = 0;  // the character width they were scaled for
  int hot_ = kHotNone;
  bool headerHot_ = false;
  POINT anchor_ = {0, 0};
  bool showAtStart_ = true;
  int recentCount_ = 0;
  bool hasRecent_ = false;
  int visibleRows_ = 0;
  RECT tiles_[5] = {};
  RECT titles_[5] = {};
  RECT rows_[10] = {};
  RECT dates_[10] = {};
  RECT check_ = {};
  RECT header_ = {};
  RECT close_ = {};
};

// The start page: a plain popup whose only child is the panel 9997.
class ANStartPage : public LDialog {
 public:
  ANStartPage();
  ~ANStartPage() override;

  // Creates the popup over the owner (centred on it, never closer than 4
  // dialog units to its left or top edge) and shows it; false when it could
  // not be made. Its choice comes to the owner as kStartPageChoiceNotify.
  bool Open(HWND owner);
  ANStartPagePanel* Panel() { return panel_; }
  // True once the page reported its choice (or its close) to the owner.
  bool Reported() const { return reported_; }
  // Moves the popup by a drag, kept inside the monitor of its owner.
  void DragBy(int dx, int dy);

  void OnInitDialog() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  void Close() override;
  void EndModal(INT_PTR result) override;
  void LayoutContent(int x, int y, int width, int height) override;

 private:
  // Posts the choice to the owner once (the path is kept by the page's
  // module until the next choice).
  void Report(int action, const wchar_t* path);

  ANStartPagePanel* panel_ = nullptr;
  HWND owner_ = nullptr;
  bool reported_ = false;
};
