// The command bar: the custom-drawn child window (class "LPC", control id
// 2000) that takes the place of a window's classic menu bar. Two rows: the
// tab row (a "Menu" tab that pops up the owner's whole menu, one tab per
// menu of the owner, the share icons, a "Beta" badge, the help icon and the
// help-menu arrow) and the toolbar row with the buttons of the selected tab.
//
// The owner keeps a pointer to its bar (the holder) and drives it through
// the static operations below, by command id; each does nothing (false,
// null, 0) while the holder or the bar is null. A click on a button sends
// its command to the owner as WM_COMMAND, exactly as a menu item would: a
// push or check button posts it when the left button is released over the
// same button it went down on; tabs, drop-down and split arrows and the
// share icons send it at once. A dimmed button is drawn dimmed and sends
// nothing.
//
// The layout and painting members (metrics, tab widths, Paint and the
// drawing of tabs and buttons) live in LCommandBarLayout.cpp.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/bars/LShareIconStrip.h"
#include "ui/draw/LBitmap.h"
#include "ui/draw/LCustomWindow.h"

class LGdiDrawContext;
class LPopupMenu;
struct LShortcutEntry;
struct MessageHook;

// The control id of every command bar.
constexpr UINT kCommandBarId = 2000;
// The command the bar posts to itself at attachment: remove the owner's
// classic menu bar.
constexpr UINT kCommandBarRemoveMenuBar = 123;
// The suite button and the right-group marker appended to every tab, and
// the Beta menu command the badge posts.
constexpr UINT kCommandBarSuiteCommand = 98;
constexpr UINT kCommandBarRightGroupCommand = 2;
constexpr UINT kCommandBarBetaCommand = 9011;

// ---- The tables a bar is built from ----

// One button of a menu's table.
struct LCommandBarButtonDef {
  uint16_t command;
  int16_t imageId;         // resource id; negative: the id is its absolute value
  const wchar_t* caption;  // may be null
  const wchar_t* tip;      // may be null
  uint8_t style;           // L_CB_STYLE_*; 0 a plain push button
  uint8_t state;           // not read
};

enum : uint8_t {
  L_CB_STYLE_SEPARATOR = 1,
  L_CB_STYLE_CHECK = 2,
  L_CB_STYLE_SPLIT = 8,
  L_CB_STYLE_DROPDOWN = 0x80,
};

// One menu (one tab); a table ends with an entry whose text is null.
struct LCommandBarMenuDef {
  uint32_t tabId;
  const wchar_t* text;
  const LCommandBarButtonDef* buttons;
  uint32_t buttonCount;
};

// A key code (virtual key plus Alt 0x10000, Ctrl 0x20000, Shift 0x40000)
// and its command.
struct LCommandBarKeyDef {
  uint32_t keyCode;
  uint16_t command;
};

// One command of the bar offered to the program's command search: "Toolbar
// - <tab text>" is where the search says it lives; icon -1 (none).
struct LCommandBarSearchEntry {
  UINT command;
  const wchar_t* caption;
  const wchar_t* tip;
  wchar_t location[260];
  int icon;
};
typedef void (*LCommandBarSearchSink)(const LCommandBarSearchEntry& entry, void* context);

// ---- The model ----

// Kind flags of a button.
enum : uint32_t {
  L_CB_PUSH = 1,
  L_CB_CHECK = 2,
  L_CB_SPLIT = 8,
  L_CB_DROPDOWN = 0x10,
  L_CB_SEPARATOR = 0x20,
  L_CB_RIGHT_MARKER = 0x40,
};

struct LCommandBarButton {
  LCommandBarButton() = default;
  ~LCommandBarButton();
  LCommandBarButton(const LCommandBarButton&) = delete;
  LCommandBarButton& operator=(const LCommandBarButton&) = delete;

  // Neither a separator nor the right-group marker: a button for clicks,
  // tips and menus.
  bool IsReal() const { return (kind & (L_CB_SEPARATOR | L_CB_RIGHT_MARKER)) == 0; }
  bool Contains(int px) const { return px >= x && px < x + width; }

  uint32_t command = 0;
  // The command of a split button's arrow part (set by the owner).
  uint32_t altCommand = 0;
  int16_t imageId = 0;
  wchar_t caption[260] = {};
  wchar_t tip[260] = {};
  // Client coordinates, written by the toolbar layout.
  int x = 0, width = 0, y = 0, height = 0;
  LBitmap picture;
  HBITMAP dimmedPicture = nullptr;
  uint32_t kind = 0;
  bool hot = false;
  bool pressed = false;
  bool arrowPressed = false;
  bool tipShown = false;
  bool laidOut = false;
  bool hidden = false;
  bool overflow = false;
  // Keeps the pressed look while a drop-down or overflow action runs and
  // after a click completed.
  bool latched = false;
  bool checked = false;
  bool dimmed = false;
  // The key of the command (0 for none) and its display name.
  uint32_t shortcut = 0;
  wchar_t shortcutName[260] = {};
  HPEN framePen = nullptr;  // 0xa0a0a0, made with the button
};

// Tab flags.
enum : uint8_t {
  L_CB_TAB_HIDDEN = 2,
  L_CB_TAB_TEXT_OWNED = 4,
  L_CB_TAB_ARMED = 0x20,
};

struct LCommandBarTab {
  LCommandBarTab() = default;
  ~LCommandBarTab() { Release(); }
  LCommandBarTab(const LCommandBarTab&) = delete;
  LCommandBarTab& operator=(const LCommandBarTab&) = delete;
  // Frees the owned text and the buttons; the record starts afresh.
  void Release();

  uint32_t id = 0;
  // The label (null ends the tab list).
  wchar_t* text = nullptr;
  wchar_t tip[260] = {};
  LCommandBarButton* buttons = nullptr;
  int buttonCount = 0;
  // Written by each paint.
  int x = 0, width = 0;
  int textShrink = 0;
  uint8_t flags = 0;
};

// Pens and colours of one kind of tab.
struct LCommandBarPalette {
  HPEN outerPen = nullptr;
  HPEN innerPen = nullptr;
  COLORREF top = 0;
  COLORREF bottom = 0;
  COLORREF flat = 0;
};

// Parts of the help area.
enum : int {
  L_CB_HELP_NONE = 0,
  L_CB_HELP_ICON = 1,
  L_CB_HELP_ARROW = 2,
  L_CB_HELP_BETA = 7,
};

// What a key message does to the bar (CommandBarKeyStep).
enum class LCommandBarKeyAction {
  Pass,          // not consumed
  Consume,       // consumed, nothing shown
  ShowFullMenu,  // consumed: the full menu opens
  ShowShareMenu  // consumed: the share menu opens
};

// The keyboard rule of the bar without a window: the message (WM_KEYDOWN,
// WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP; others pass), its virtual key,
// whether the bar holds the mouse capture and shows its share icons, and the
// Alt-armed flag, which it updates. Alt pressed and released alone opens the
// full menu; any other key in between re-arms.
LCommandBarKeyAction CommandBarKeyStep(UINT message, WPARAM virtualKey, bool captured, bool shareShown, bool* altArmed);

// Whether the program counts as a beta release: a version below 1.0, or
// while `now` is not later than the build date plus 3 days plus a grace of
// 14 days (1.x), 7 days (2.x) or 3 days (higher versions).
bool IsBetaRelease(int major, int minor, time_t buildDate, time_t now);

class LCommandBar : public LBufferedCustomWindowGdi {
 public:
  LCommandBar();
  ~LCommandBar() override;

  // ---- Operations on the owner's holder ----

  // A new bar in *holder (null when memory runs out).
  static bool Create(LCommandBar** holder);
  // Destroys the bar held, if any, and clears the holder.
  static void Destroy(LCommandBar** holder);
  // Attaches the bar in *holder to the owner: builds the model from the
  // menu table, creates the child window (control id 2000), the font, the
  // share strip and the tool-tip, and posts command 123 to itself (removing
  // the owner's menu bar); the key table may be null.
  static bool Init(LCommandBar** holder, LWindow* owner, LCommandBar* bar, const LCommandBarMenuDef* menuTable,
                   const LCommandBarKeyDef* keyTable, int keyCount);
  static void HideCommand(LCommandBar** holder, UINT command);
  static void HideCommandInTab(LCommandBar** holder, int tab, UINT command);
  static void EnableCommand(LCommandBar** holder, UINT command, bool enabled);
  static void SetCommandTooltip(LCommandBar** holder, UINT command, const wchar_t* text);
  static void SetCommandChecked(LCommandBar** holder, UINT command, bool checked);
  static bool IsCommandChecked(LCommandBar** holder, UINT command);
  static void SetCommandIcon(LCommandBar** holder, UINT command, int imageId);
  static HMENU GetMenu(LCommandBar** holder);
  // Moves the bar to (0, y) at the width and the bar height; *y grows by
  // the bar height.
  static void PlaceInOwner(LCommandBar** holder, int* y, int width);
  static void HideTab(LCommandBar** holder, int index);
  static void HideShareIcons(LCommandBar** holder);
  // The keyboard entry of the message loops: true when the message is
  // consumed and must not be dispatched.
  static bool OfferKeyMessage(LCommandBar** holder, const MSG* message);
  // A balloon at the selected tab's button of the command (or at the
  // overflow button when that button does not fit).
  static bool ShowCommandTip(LCommandBar* bar, UINT command, const wchar_t* text, const wchar_t* title);
  // The selected tab's button of the command, in the owner's client area
  // below its caption toolbar; false when the tab has none.
  static bool GetCommandButtonRect(LCommandBar* bar, UINT command, int* x, int* y, int* width, int* height);
  // Hands every button of every tab that is not hidden (separators and the
  // appended buttons included) to the sink, tab by tab; the number handed.
  static int ListCommandsForSearch(LCommandBar* bar, LCommandBarSearchSink sink, void* context);

  // ---- The model (also for tests) ----

  // Sizes the tab array to n + 2 records and fills tabs 0..n from the table
  // (n its entries up to the first null text); answers n + 1.
  int BuildMenuModel(const LCommandBarMenuDef* menuTable);
  // Gives every tab's first button of each entry's command the key and its
  // name; of two entries naming one command the earlier wins.
  void AssignShortcuts(const LCommandBarKeyDef* keyTable, int keyCount);
  LCommandBarTab* Tabs() const { return tabs_; }
  // The records up to the first one without text.
  int TabCount() const;
  LCommandBarTab* SelectedTabRecord() const;
  // The first button of that command in the tab, or null.
  LCommandBarButton* FindButton(int tab, UINT command) const;
  void SelectTab(int index);
  // The visible tab under the point, -1 when none or right of the tab-row
  // limit.
  int HitTestTab(int x, int y) const;
  int HitTestHelpArea(int x, int y) const;
  // The items of the overflow menu (the selected tab's buttons that did not
  // fit) appended to the menu; the number of items.
  int FillHiddenButtonsMenu(LPopupMenu* menu) const;
  bool UseSoftToolbar() const;

  // ---- Layout and painting (LCommandBarLayout.cpp) ----

  // The pens, palettes and colours (at construction) and their release.
  void CreateLook();
  void ReleaseLook();
  // The metrics from the owner's dialog units.
  void ComputeMetrics();
  int GetTabWidth(HDC dc, int index) const;
  int GetTotalTabsWidth(HDC dc) const;
  void Paint(LGdiDrawContext* context);
  void DrawTab(LGdiDrawContext* context, int index, const LCommandBarPalette* palette);
  void DrawPlainTab(LGdiDrawContext* context, int index);
  void DrawMenuTabContent(LGdiDrawContext* context, int index);
  void LayoutToolbar(LGdiDrawContext* context);
  // Places the button at *x (rightwards) or ending at *x (leftwards) and
  // moves *x past it.
  void PlaceButton(LCommandBarButton* button, int* x, bool leftwards, int height);
  void PaintButton(LGdiDrawContext* context, LCommandBarButton* button);

  int GetBarHeight() const { return (tabRowShown ? tabRowHeight : 0) + toolbarHeight; }
  int ToolbarTop() const { return GetBarHeight() - toolbarHeight; }

  // ---- Custom window operations ----

  void OnMouseEnter() override;
  void OnMouseLeave() override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnRButtonDown(int x, int y) override;
  void OnLButtonDblClk(int x, int y) override { OnLButtonDown(x, y); }
  void OnSize() override;
  void OnCommand(WPARAM wParam, UINT notificationCode) override;
  void DrawBuffered(LGdiDrawContext* context) override { Paint(context); }

  void ShowFullMenu();
  void ShowHiddenButtonsMenu();
  void ShowShareMenu(bool atStrip);
  void RemoveOwnerMenuBar();
  void Repaint() { InvalidateWindow(this); }

  // ---- State (read and written by the layout, the mouse and tests) ----
  // Every paint writes the tab x and width, the button rectangles and
  // laid-out flags, tabRowLimit, the help icon, arrow and badge rectangles
  // (badgeShown), the two popup anchors and the share strip's position (and
  // hides or shows the strip for room); the mouse tests against them.

  LCommandBar** holder = nullptr;
  HMENU ownerMenu = nullptr;
  HWND tooltip = nullptr;
  UINT controlId = kCommandBarId;
  COLORREF tabRowBackground = 0;
  HPEN tabRowPen = nullptr;
  HPEN separatorPen = nullptr;
  LCommandBarPalette selectedPalette, hotPalette, menuPalette, hotMenuPalette;
  HFONT font = nullptr;
  int selectedTab = 1;
  int hotTab = -1;
  int pressedTab = -1;
  // Metrics.
  int tabRowHeight = 0;
  int tabTop = 0;
  int tabBottom = 0;
  int minTabWidth = 0;
  int tabGap = 0;
  int toolbarHeight = 0;
  int iconSize = 0;
  bool beta = false;
  RECT badgeRect = {};
  bool badgeShown = false;
  // The help area: positions written by each paint.
  RECT helpIconRect = {};
  RECT helpArrowRect = {};
  LBitmap helpImage;
  LBitmap helpHoverImage;
  int hotHelpPart = L_CB_HELP_NONE;
  int pressedHelpPart = L_CB_HELP_NONE;
  bool pressedInside = false;
  int tipHelpPart = L_CB_HELP_NONE;
  HMENU helpMenu = nullptr;
  HMENU shownMenu = nullptr;
  int tabRowLimit = 0;
  POINT toolbarTopRight = {};
  POINT toolbarBottomRight = {};
  LCommandBarButton* capturedButton = nullptr;
  LShareIconStrip shareStrip;
  bool shareIconsWanted = true;
  bool altArmed = true;
  bool tabRowShown = true;
  int softToolbarTab = -1;

  // The program's version and build date for the beta badge; until the
  // program sets them (SetReleaseInfo) no badge is shown.
  static void SetReleaseInfo(int major, int minor, time_t buildDate);

 private:
  bool GrowTabs(int count);
  // Tracks the menu at a point of the bar's client area; commands go to the
  // owner.
  bool TrackAt(HMENU menu, POINT barPoint, UINT flags);
  void PressMenuButton(int x, int y);
  void PressButton(int x, int y);
  bool InToolbarRow(int y) const { return y >= ToolbarTop() && y <= GetBarHeight(); }
  bool InSplitArrow(const LCommandBarButton& button, int x) const;
  void RepaintButton(LCommandBarButton* button);
  void ClearTooltip();
  void ShowTooltip(const wchar_t* text);
  void MouseMoveInTabRow(int x, int y, bool* done);
  void ShowBalloonAtButton(LCommandBarButton* button, const wchar_t* text, const wchar_t* title);
  void ReleaseAll();

  LCommandBarTab* tabs_ = nullptr;
  int tabCapacity_ = 0;
  LPopupMenu* menus_[2] = {};
};
