/*
 * Draws a row of buttons, an optional search box and the title in a window's caption, and turns
 * mouse actions there into commands. Attach comes first: it registers the message hooks, and
 * through UpdateFrameMode it picks the frame mode, a global that the metrics, hit tests and
 * painting read. The composited mode paints in the client area through OnCaptionPaint, the other
 * modes in the non-client area through PaintNonClient; both end in PaintCaptionContent. That
 * method stores each button's position, which ButtonAt later searches for the mouse handlers. Hit
 * tests answer HTMENU over the toolbar, so presses there arrive as non-client mouse messages
 * instead of dragging the window.
 */
#include "ui/theme/LCaptionToolbar.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <new>

#include "gen/LSystemInfo.h"
#include "product/SVarTest.h"
#include "ui/bars/LCommandBar.h"
#include "ui/controls/LDialogCommands.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LWindowOps.h"
#include "ui/draw/LGdiDraw.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/theme/LThemeApi.h"
#include "ui/window/LOwnLoopDialog.h"
#include "ui/window/LWindow.h"

// One value for the process, not one per toolbar: UpdateFrameMode on one toolbar changes how the
// others measure and paint too.
int32_t CaptionFrameMode = L_CAPTION_CLASSIC;
// Stays zero until ReloadNonClientMetrics first succeeds, which is why CaptionButtonSize checks
// for a caption height of zero.
NONCLIENTMETRICSW CaptionNonClientMetrics = {};

namespace {

constexpr wchar_t kCaptionProperty[] = L"CaptionToolbar";
constexpr int kButtonUnits = 14;
constexpr int kTitleUnits = 10;
constexpr int kSeparatorPicture = 644;
constexpr int kProgramIcon = 1;
constexpr UINT kDwmCompositionChanged = 0x031E;
// Characters in the title and tip buffers, terminator included. The output buffer given to
// FormatTip must be at least this long.
constexpr int kTextUnits = 260;

LCaptionSearchBoxMaker SearchBoxMaker = nullptr;

// The side of a caption button: 14 dialog units, but never taller than the
// caption band of a frame that draws its caption outside the client area
// (a small caption, as Wine's, would otherwise cut the buttons off).
int CaptionButtonSize(HWND window) {
  // With 14 units worth 28 pixels and a caption height of 22, the result is 28 in the composited
  // mode and 22 in the others.
  const int size = DlgUnitsToPixelsX(window, kButtonUnits);
  const LCaptionMetrics m = CurrentCaptionMetrics();
  if (m.mode == L_CAPTION_COMPOSITED || m.captionHeight <= 0) return size;
  return std::min(size, m.captionHeight);
}

// Slot 0 of a hook's user values holds the toolbar pointer that Attach registers; slot 1 holds the
// extra value, used by OnCaptionNcActivate.
LCaptionToolbar* ToolbarOf(INT_PTR* user) { return reinterpret_cast<LCaptionToolbar*>(user[0]); }

// A dialog procedure can't return most message results directly: the value goes into
// DWLP_MSGRESULT and the nonzero return says that it counts. Both steps are needed, or the system
// would use its default answer.
INT_PTR Handled(HWND window, LRESULT result) {
  SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
  return 1;
}

// Without a switch store no variant is chosen; the box then comes whenever a
// maker is installed, and the second setting turns it off.
bool SearchBarSwitchOn() {
  // The static is set on the first call, so a switch changed later has no effect until the program
  // restarts.
  static const int variant = SVarTestVariant("KESTROVASearchbarv2on", "KESTROVASearchbarv2off");
  return variant != 1;
}

bool SearchBoxShown(const LCaptionSearchBox* box) { return box && !box->hidden && SearchBarSwitchOn(); }

// The first key of the command in the accelerator table.
bool FindCaptionKey(const LCommandBarKeyDef* table, int count, UINT command, uint32_t* keyCode) {
  // A null table counts as empty. When no entry matches, keyCode is left as it was, so the caller
  // must look at the return value first.
  for (int i = 0; table && i < count; ++i) {
    if (table[i].command != command) continue;
    *keyCode = table[i].keyCode;
    return true;
  }
  return false;
}

}  // namespace

// ---- Metrics ----

bool ReloadNonClientMetrics() {
  // The data is read into a local first, so that a failed call leaves the last good metrics in
  // place.
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0)) {
    // Systems before Windows Vista know the structure without its last member.
    metrics = {};
    metrics.cbSize = offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth);
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0)) return false;
  }
  CaptionNonClientMetrics = metrics;
  return true;
}

bool IsCompositionEnabled() {
  // The pointer is null where the desktop window manager's library offers no such function;
  // composition then counts as off, as it does when the call fails.
  if (!FrameThemeApi.DwmIsCompositionEnabled) return false;
  BOOL enabled = FALSE;
  if (FAILED(FrameThemeApi.DwmIsCompositionEnabled(&enabled))) return false;
  return enabled == TRUE;
}

LCaptionMetrics CurrentCaptionMetrics() {
  // A snapshot from two sources: the caption sizes come from the cached structure and change only
  // after ReloadNonClientMetrics, while the two frame sizes are asked from the system each time.
  LCaptionMetrics m;
  m.mode = CaptionFrameMode;
  m.borderWidth = CaptionNonClientMetrics.iBorderWidth;
  m.captionWidth = CaptionNonClientMetrics.iCaptionWidth;
  m.captionHeight = CaptionNonClientMetrics.iCaptionHeight;
  m.menuHeight = CaptionNonClientMetrics.iMenuHeight;
  m.dlgFrameY = GetSystemMetrics(SM_CYDLGFRAME);
  m.frameX = GetSystemMetrics(SM_CXFRAME);
  return m;
}

int CaptionTopFor(const LCaptionMetrics& m) { return m.mode == L_CAPTION_CLASSIC ? m.dlgFrameY + 1 : m.borderWidth; }

// In the composited mode this is also the width OnCaptionNcCalcSize cuts from the left, right and
// bottom, and the shift between window and client x in ButtonAt and SearchLeftInWindow. These must
// stay equal, or clicks land beside the buttons.
int FrameWidthFor(const LCaptionMetrics& m) {
  if (m.mode == L_CAPTION_CLASSIC) return m.frameX;
  if (m.mode == L_CAPTION_COMPOSITED) return m.borderWidth + 3;
  return m.borderWidth;
}

// With a border of 1 and a caption height of 22, the modes other than classic give 1 + 22 + 4 =
// 27. Classic with a dialog frame of 3 gives 4 + 22 = 26.
int CaptionBandHeightFor(const LCaptionMetrics& m) {
  return CaptionTopFor(m) + m.captionHeight + (m.mode == L_CAPTION_CLASSIC ? 0 : 4);
}

int CaptionButtonsWidthFor(const LCaptionMetrics& m, DWORD style, DWORD exStyle) {
  int width = FrameWidthFor(m);
  // Without a system menu the system draws no caption buttons at all.
  if (!(style & WS_SYSMENU)) return width;
  // Either a minimise or a maximise box reserves room for both, because the system draws the pair
  // and greys the missing one. The help button shows only when neither is there. Composited with a
  // border of 1, a caption width of 36 and a minimise box: 4 + 42 + 84 = 130.
  const int c = m.captionWidth + (m.mode == L_CAPTION_COMPOSITED ? 6 : 0);
  width += c;
  if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))
    width += 2 * c;
  else if (exStyle & WS_EX_CONTEXTHELP)
    width += c;
  return width;
}

// The extra pixel per button is the gap PaintCaptionContent leaves after each one, so both must
// change together. Three buttons of 22 pixels give 3 * 23 + 42 = 111; without buttons 42 remain.
int CaptionToolbarWidthFor(int buttonCount, int buttonSize) { return buttonCount * (buttonSize + 1) + 42; }

// Sorts the point into one of three columns and three rows and looks up the answer at row * 3 +
// column. All coordinates are screen coordinates. The middle cell, HTNOWHERE, gets a second look
// for the menu bar.
int CaptionCompositedHitTest(const LCaptionMetrics& m, const RECT& window, const RECT& adjust, int x, int y) {
  static const int kTable[9] = {HTTOPLEFT, HTCAPTION,    HTTOPRIGHT, HTLEFT,       HTNOWHERE,
                                HTRIGHT,   HTBOTTOMLEFT, HTBOTTOM,   HTBOTTOMRIGHT};
  const int frame = FrameWidthFor(m);
  const int top = CaptionTopFor(m);
  int column = 1;
  if (window.left <= x && x < window.left + frame)
    column = 0;
  else if (x < window.right && x >= window.right - frame)
    column = 2;
  int row = 1;
  if (window.top <= y && y < window.top + top + m.captionHeight + 4) {
    // adjust is an empty rectangle grown by the frame, so its top is negative. With a window top
    // of 100 and adjust.top at -8, rows 100 to 107 of the middle column resize the window and row
    // 108 begins the caption.
    if (column == 1 && y < window.top - adjust.top) return HTTOP;
    row = 0;
  } else if (y < window.bottom && y >= window.bottom - frame) {
    row = 2;
  }
  int result = kTable[row * 3 + column];
  if (result == HTNOWHERE) {
    // d counts rows below the caption band. With a border of 1, a caption height of 22 and a menu
    // height of 20, it is y - window.top - 27, and values from 1 to 19 answer HTMENU.
    const int d = y - 4 - m.captionHeight - window.top - top;
    if (0 < d && d < m.menuHeight) result = HTMENU;
  }
  return result;
}

// What lies between the toolbar and the search box stays HTCAPTION, so the window can still be
// dragged there. With a toolbar width of 111 and the box at 300, x = 50 gives HTMENU, 200 gives
// HTCAPTION and 310 gives HTMENU. A negative searchLeft means there is no box.
int CaptionRefineHitTestFor(int windowX, int toolbarWidth, int searchLeft) {
  if (windowX < toolbarWidth) return HTMENU;
  if (searchLeft >= 0 && windowX >= searchLeft) return HTMENU;
  return HTCAPTION;
}

// The maker is used when a toolbar is attached, so a change here doesn't reach toolbars that
// already have a window. The return value lets a caller put the previous maker back.
LCaptionSearchBoxMaker SetCaptionSearchBoxMaker(LCaptionSearchBoxMaker maker) {
  const LCaptionSearchBoxMaker previous = SearchBoxMaker;
  SearchBoxMaker = maker;
  return previous;
}

// The height taken from the top of the client area by the caption and the menu bar. It is 0
// outside the composited mode, where the caption lies outside the client area, and 0 for a window
// without an attached toolbar.
int GetCaptionToolbarHeight(const LWindow* window) {
  const HWND handle = window ? window->Window() : nullptr;
  if (!handle || !GetPropW(handle, kCaptionProperty) || CaptionFrameMode != L_CAPTION_COMPOSITED) return 0;
  int menuBar = 0;
  MENUBARINFO info = {};
  info.cbSize = sizeof info;
  if (GetMenu(handle) && GetMenuBarInfo(handle, OBJID_MENU, 0, &info)) menuBar = info.rcBar.bottom - info.rcBar.top;
  const LCaptionMetrics m = CurrentCaptionMetrics();
  return menuBar + CaptionTopFor(m) + 4 + m.captionHeight;
}

// ---- The frame hooks ----

namespace {

// The window x of a point packed in lParam.
int WindowXOf(HWND window, LPARAM point) {
  int x = 0, y = 0;
  ScreenToWindowPoint(point, &y, window, &x);
  return x;
}

// The search box's left edge in window coordinates; -1 without a visible box.
int SearchLeftInWindow(const LCaptionToolbar* toolbar) {
  const LCaptionSearchBox* box = toolbar->SearchBox();
  if (!SearchBoxShown(box)) return -1;
  const LCaptionMetrics m = CurrentCaptionMetrics();
  // In the composited mode the box is placed in client coordinates, and the client area starts the
  // frame width right of the window's edge. ButtonAt makes the opposite correction.
  return box->rect.left + (m.mode == L_CAPTION_COMPOSITED ? FrameWidthFor(m) : 0);
}

INT_PTR RefineHitTest(LCaptionToolbar* toolbar, HWND window, LPARAM point) {
  const int result = CaptionRefineHitTestFor(WindowXOf(window, point), toolbar->GetToolbarWidth(),
                                             SearchLeftInWindow(toolbar));
  return Handled(window, result);
}

INT_PTR OnCaptionPaintHook(LWindow* window, const LMessageParams*, INT_PTR* user) {
  LCaptionToolbar* toolbar = ToolbarOf(user);
  if (!toolbar || !toolbar->Window() || !window) return 0;
  // Outside the composited mode the caption lives in the non-client area and
  // the window paints its own client area.
  if (CaptionFrameMode != L_CAPTION_COMPOSITED) return 0;
  toolbar->OnCaptionPaint();
  return 1;
}

INT_PTR OnCaptionNcCalcSize(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  // Only with wParam TRUE does lParam point to NCCALCSIZE_PARAMS; with FALSE it points to a plain
  // RECT, and the cast below would be wrong.
  if (!ToolbarOf(user) || !window || CaptionFrameMode != L_CAPTION_COMPOSITED || params->wParam != TRUE) return 0;
  const HWND handle = window->Window();
  if (FrameThemeApi.DwmDefWindowProc) {
    LRESULT ignored = 0;
    FrameThemeApi.DwmDefWindowProc(handle, WM_NCCALCSIZE, params->wParam, params->lParam, &ignored);
  }
  auto* sizes = reinterpret_cast<NCCALCSIZE_PARAMS*>(params->lParam);
  const int frame = FrameWidthFor(CurrentCaptionMetrics());
  // The top is left alone on purpose: the client area then reaches up to the window's top edge and
  // takes in the caption band. A window from x = 100 to 900 with a frame of 4 gets a client area
  // from 104 to 896.
  sizes->rgrc[0].left += frame;
  sizes->rgrc[0].right -= frame;
  sizes->rgrc[0].bottom -= frame;
  return Handled(handle, 0);
}

INT_PTR OnCaptionNcPaint(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  LCaptionToolbar* toolbar = ToolbarOf(user);
  // In the composited mode, or while composition is on, the system paints the frame. Otherwise
  // PaintNonClient passes the rest of the region to the system itself, so the message is finished
  // here.
  if (!toolbar || !window || CaptionFrameMode == L_CAPTION_COMPOSITED || IsCompositionEnabled()) return 0;
  toolbar->PaintNonClient(reinterpret_cast<HRGN>(params->wParam), window->IsForeground());
  return 1;
}

INT_PTR OnCaptionNcActivate(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  LCaptionToolbar* toolbar = ToolbarOf(user);
  if (!toolbar || !window) return 0;
  const HWND handle = window->Window();
  // Attach registers this hook for WM_NCACTIVATE and for WM_SETTEXT, and slot 1 tells which one
  // arrived. Both make the system draw its own caption, which must be kept back or painted over.
  const UINT message = static_cast<UINT>(user[1]);
  LRESULT result = 0;
  if (IsWindowsVersion64OrLater() || IsRunningUnderWine()) {
    result = DefWindowProcW(handle, message, params->wParam, params->lParam);
  } else {
    if (CaptionFrameMode == L_CAPTION_COMPOSITED && message == WM_NCACTIVATE) return 0;
    // Without the visible bit the system paints no caption of its own.
    const LONG_PTR style = GetWindowLongPtrW(handle, GWL_STYLE);
    SetWindowLongPtrW(handle, GWL_STYLE, style & ~LONG_PTR(WS_VISIBLE));
    result = DefWindowProcW(handle, message, params->wParam, params->lParam);
    // The style goes back right after the default handling, before any repaint, because
    // PaintNonClient and the system need the window visible again.
    SetWindowLongPtrW(handle, GWL_STYLE, style);
  }
  if (CaptionFrameMode == L_CAPTION_COMPOSITED) {
    // While the search box holds the keyboard, the frame isn't redrawn on activation changes.
    if (!toolbar->HasKeyboard()) RedrawWindow(handle, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
  } else {
    // wParam carries the active state only for WM_NCACTIVATE; a new title is painted in the active
    // colours. The region value 1 stands for the whole window, and PaintNonClient replaces it with
    // a real region.
    const bool active = message == WM_SETTEXT || params->wParam == TRUE;
    toolbar->PaintNonClient(reinterpret_cast<HRGN>(1), active);
  }
  return Handled(handle, result);
}

INT_PTR CaptionHitTestComposited(LCaptionToolbar* toolbar, HWND window, const LMessageParams* params) {
  LRESULT result = 0;
  // The desktop window manager is asked first, since it draws the minimise, maximise and close
  // buttons here and knows where they are. The own calculation runs only when it doesn't claim the
  // point or isn't available.
  const bool fromDwm = FrameThemeApi.theme && FrameThemeApi.DwmDefWindowProc &&
                       FrameThemeApi.DwmDefWindowProc(window, WM_NCHITTEST, params->wParam, params->lParam, &result);
  if (!fromDwm) {
    RECT bounds = {}, adjust = {};
    GetWindowRect(window, &bounds);
    AdjustWindowRectEx(&adjust, WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, FALSE, 0);
    result = CaptionCompositedHitTest(CurrentCaptionMetrics(), bounds, adjust, GET_X_LPARAM(params->lParam),
                                      GET_Y_LPARAM(params->lParam));
  }
  // Only a caption answer is refined, so borders, system buttons and the menu keep theirs. A
  // result of HTNOWHERE, which is 0, leaves the message unhandled.
  if (result == HTCAPTION) return RefineHitTest(toolbar, window, params->lParam);
  SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
  return result ? 1 : 0;
}

INT_PTR OnCaptionNcHitTest(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  LCaptionToolbar* toolbar = ToolbarOf(user);
  if (!toolbar || !window) return 0;
  const HWND handle = window->Window();
  if (CaptionFrameMode == L_CAPTION_COMPOSITED) return CaptionHitTestComposited(toolbar, handle, params);
  const LRESULT result = DefWindowProcW(handle, WM_NCHITTEST, params->wParam, params->lParam);
  if (result == HTCAPTION) return RefineHitTest(toolbar, handle, params->lParam);
  return Handled(handle, result);
}

// A second click soon after the first arrives as a non-client double-click,
// which the press hook never sees: on a toolbar button it is another press.
INT_PTR OnCaptionNcDoubleClick(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  LCaptionToolbar* toolbar = ToolbarOf(user);
  // HTMENU is the answer RefineHitTest gives over the toolbar. A double-click on the free caption
  // carries HTCAPTION and is left to the system, which maximises or restores the window.
  if (!toolbar || !window || params->wParam != HTMENU) return 0;
  int x = 0, y = 0;
  ScreenToWindowPoint(params->lParam, &y, window->Window(), &x);
  toolbar->OnNcLButtonDown(HTMENU, x, y);
  return 0;
}

INT_PTR OnCaptionThemeChanged(LWindow* window, const LMessageParams*, INT_PTR* user) {
  LCaptionToolbar* toolbar = ToolbarOf(user);
  if (!toolbar || !window) return 0;
  toolbar->UpdateFrameMode();
  return Handled(window->Window(), 0);
}

INT_PTR OnCaptionSettingChange(LWindow*, const LMessageParams*, INT_PTR* user) {
  if (ToolbarOf(user)) ReloadNonClientMetrics();
  return 0;
}

}  // namespace

// ---- The toolbar ----

LCaptionToolbar::~LCaptionToolbar() {
  // The toolbar owns the search box, the strips, both lists and the tip window, but not window_. A
  // command node only points at its button, so buttons are freed through their own list, once
  // each.
  delete searchBox_;
  FreeCaptionBitmaps(0, 4);
  while (commands_) {
    LCaptionCommandNode* next = commands_->next;
    delete commands_;
    commands_ = next;
  }
  while (buttons_) {
    LCaptionButton* next = buttons_->next;
    delete buttons_;
    buttons_ = next;
  }
  DestroyTip();
}

void LCaptionToolbar::Attach(LWindow* window, const LCommandBarKeyDef* keyTable, int keyCount) {
  // A toolbar serves one window: a second call returns at once, since window_ is already set.
  // AddButton fails until this has succeeded. The key table is kept by pointer and must live as
  // long as the toolbar shows tips.
  if (!window || !window->Window() || window_) return;
  window_ = window;
  if (searchBoxWanted_ && SearchBarSwitchOn() && SearchBoxMaker) {
    searchBox_ = SearchBoxMaker();
    if (searchBox_) searchBox_->Attach(1000, window, 1001, 1002);
  }
  keyTable_ = keyTable;
  keyCount_ = keyTable ? keyCount : 0;
  SetNonClientMouseHooks(window, this);
  // The frame hooks come before the first choice of the mode: in the
  // composited mode that choice resizes the window, and the new frame is
  // computed by the WM_NCCALCSIZE hook.
  const INT_PTR self = reinterpret_cast<INT_PTR>(this);
  MessageHook** hooks = window->Hooks();
  AddMessageHandler(hooks, WM_PAINT, OnCaptionPaintHook, self);
  AddMessageHandler(hooks, WM_NCCALCSIZE, OnCaptionNcCalcSize, self);
  AddMessageHandler(hooks, WM_NCPAINT, OnCaptionNcPaint, self);
  AddMessageHandler(hooks, WM_NCACTIVATE, OnCaptionNcActivate, self, WM_NCACTIVATE);
  AddMessageHandler(hooks, WM_SETTEXT, OnCaptionNcActivate, self, WM_SETTEXT);
  AddMessageHandler(hooks, WM_NCHITTEST, OnCaptionNcHitTest, self);
  AddMessageHandler(hooks, WM_NCLBUTTONDBLCLK, OnCaptionNcDoubleClick, self);
  AddMessageHandler(hooks, WM_THEMECHANGED, OnCaptionThemeChanged, self);
  AddMessageHandler(hooks, WM_SETTINGCHANGE, OnCaptionSettingChange, self);
  AddMessageHandler(hooks, kDwmCompositionChanged, OnCaptionThemeChanged, self);
  UpdateFrameMode();
  // Set last, so during the first choice of the mode, including the resize it may cause,
  // GetCaptionToolbarHeight still returns 0 for this window.
  SetPropW(window->Window(), kCaptionProperty, reinterpret_cast<HANDLE>(this));
}

bool LCaptionToolbar::AddButton(int imageId, UINT command, const wchar_t* tip) {
  if (!window_) return false;
  auto* button = new (std::nothrow) LCaptionButton;
  if (!button) return false;
  LCaptionCommandNode* node = nullptr;
  // Looks for an existing node of the command. If there is one, it is pointed at the new button:
  // FindButton then returns the newest, while the older button stays in the row and is still
  // painted.
  for (node = commands_; node && node->command != command;) node = node->next;
  if (!node) {
    node = new (std::nothrow) LCaptionCommandNode{commands_, command, nullptr};
    // Neither list has been changed at this point, so freeing the new button leaves the toolbar as
    // it was.
    if (!node) {
      delete button;
      return false;
    }
    commands_ = node;
  }
  node->button = button;
  button->window = window_;
  button->command = command;
  button->tip = tip;
  const int size = CaptionButtonSize(window_->Window());
  button->buttonWidth = size;
  button->buttonHeight = size;
  // The picture is 4 pixels smaller than the button, which leaves the margin of 2 on each side
  // that the painting code adds: a button of 22 holds a picture of 18. A picture that can't be
  // loaded doesn't stop the button from being added.
  if (button->picture.LoadById(imageId) && button->picture.ResizeCopy(size - 4, size - 4)) button->picture.MakeDimmed();
  // Buttons go to the end of their list, so they appear from left to right in the order they were
  // added.
  LCaptionButton** tail = &buttons_;
  while (*tail) tail = &(*tail)->next;
  *tail = button;
  return true;
}

LCaptionButton* LCaptionToolbar::FindButton(UINT command) const {
  for (const LCaptionCommandNode* node = commands_; node; node = node->next)
    if (node->command == command) return node->button;
  return nullptr;
}

void LCaptionToolbar::SetButtonEnabled(bool enabled, UINT command) {
  if (!window_) return;
  LCaptionButton* button = FindButton(command);
  // Without a change of state nothing is redrawn, so callers may set the state as often as they
  // like without flicker.
  if (!button || button->enabled == enabled) return;
  button->enabled = enabled;
  RedrawFrame();
}

bool LCaptionToolbar::HasKeyboard() const { return searchBox_ && searchBox_->keyboard; }

void LCaptionToolbar::RedrawFrame() const {
  if (window_ && window_->Window()) RedrawWindow(window_->Window(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

void LCaptionToolbar::FreeCaptionBitmaps(int first, int count) {
  for (int i = first; i < first + count; ++i) {
    delete captionBitmaps_[i];
    captionBitmaps_[i] = nullptr;
  }
}

void LCaptionToolbar::UpdateFrameMode() {
  if (!window_) return;
  const HWND handle = window_->Window();
  // A theme handle is no longer good after a theme change, so it is closed and opened again before
  // the mode is chosen. The metrics are reloaded before the margins below are worked out from
  // them.
  FrameThemeApi.Close();
  FrameThemeApi.Open(handle, L"window");
  ReloadNonClientMetrics();
  // Dropping the first two strips is enough to make PaintCaptionBackground load again, since it
  // tests slot 0, and LoadCaptionBitmaps then replaces all four.
  FreeCaptionBitmaps(0, 2);
  if (IsCompositionEnabled()) {
    // The mode must be set before the metrics are taken, because CaptionTopFor depends on it. The
    // third margin is the top one: with a border of 1 and a caption height of 22, the glass
    // reaches 27 pixels down, the same as CaptionBandHeightFor.
    CaptionFrameMode = L_CAPTION_COMPOSITED;
    if (!FrameThemeApi.DwmExtendFrameIntoClientArea) return;
    const LCaptionMetrics m = CurrentCaptionMetrics();
    const MARGINS margins = {0, 0, CaptionTopFor(m) + m.captionHeight + 4, 0};
    FrameThemeApi.DwmExtendFrameIntoClientArea(handle, &margins);
    // The client area takes the size of the window rectangle, so that the
    // system asks for the frame again (WM_NCCALCSIZE).
    int width = 0, height = 0;
    if (GetWindowSize(handle, &width, &height)) window_->SetClientSize(width, height);
  } else if (FrameThemeApi.theme) {
    CaptionFrameMode = IsWindowsVistaOrLater() ? L_CAPTION_THEMED : L_CAPTION_THEMED_BITMAP;
  } else {
    CaptionFrameMode = L_CAPTION_CLASSIC;
  }
}

int LCaptionToolbar::GetCaptionButtonsWidth() const {
  if (!window_ || !window_->Window()) return 0;
  const HWND handle = window_->Window();
  return CaptionButtonsWidthFor(CurrentCaptionMetrics(), DWORD(GetWindowLongPtrW(handle, GWL_STYLE)),
                                DWORD(GetWindowLongPtrW(handle, GWL_EXSTYLE)));
}

int LCaptionToolbar::GetToolbarWidth() const {
  int count = 0;
  for (const LCaptionButton* b = buttons_; b; b = b->next) ++count;
  const int size = window_ ? CaptionButtonSize(window_->Window()) : 0;
  return CaptionToolbarWidthFor(count, size);
}

LCaptionButton* LCaptionToolbar::ButtonAt(int x, int y) const {
  // The buttons keep the coordinates of the surface they were painted on:
  // the client area in the composited mode (which begins the frame width
  // right of the window's left edge and at its top), else the window.
  const LCaptionMetrics m = CurrentCaptionMetrics();
  if (m.mode == L_CAPTION_COMPOSITED) x -= FrameWidthFor(m);
  for (LCaptionButton* b = buttons_; b; b = b->next)
    if (b->Contains(x, y)) return b;
  return nullptr;
}

// ---- Painting ----

namespace {

void PaintCaptionSeparator(HDC dc, int x) {
  LBitmap separator;
  // Without the picture nothing is drawn, but PaintCaptionContent still leaves its room, so the
  // buttons keep their places.
  if (!separator.LoadNamed(MAKEINTRESOURCEW(kSeparatorPicture))) return;
  int width = 0, height = 0;
  GetBitmapSize(separator.Handle(), &width, &height);
  const LCaptionMetrics m = CurrentCaptionMetrics();
  separator.AlphaBlendAt(dc, x, CaptionTopFor(m) + m.captionHeight / 2 - height / 2);
}

}  // namespace

void LCaptionToolbar::OnCaptionPaint() {
  const HWND handle = window_->Window();
  RECT bounds = {};
  GetWindowRect(handle, &bounds);
  const int width = bounds.right - bounds.left;
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(handle, &paint);
  if (!dc) return;
  const LCaptionMetrics m = CurrentCaptionMetrics();
  const int top = CaptionTopFor(m);
  RECT band = {0, top, width, top + m.captionHeight};
  int offset = 0;
  // A maximised window gets its caption 2 pixels lower. The buffer then starts at 2 and is 2
  // shorter, so a band of 27 still ends at row 27.
  if (IsZoomed(handle)) {
    OffsetRect(&band, 0, 2);
    offset = 2;
  }
  HDC target = dc;
  LDibBuffer buffer;
  // Drawn off-screen and copied in one go, so that the glass does not
  // flicker; only what is drawn with alpha covers it.
  BeginDibBuffer(dc, &target, &buffer, 0, offset, width, CaptionBandHeightFor(m) - offset);
  // Without an off-screen buffer the content is skipped, but the calls below still run: BeginPaint
  // needs its EndPaint, or the window would stay marked for painting.
  if (buffer.section) PaintCaptionContent(target, band);
  EndDibBuffer(&buffer);
  EndPaint(handle, &paint);
  SendMessageW(handle, WM_NCPAINT, 0, 0);
}

void LCaptionToolbar::PaintNonClient(HRGN updateRegion, bool active) {
  if (!window_ || !window_->Window()) return;
  const HWND handle = window_->Window();
  RECT bounds = {};
  GetWindowRect(handle, &bounds);
  const LCaptionMetrics m = CurrentCaptionMetrics();
  const bool maximised = IsZoomed(handle) != FALSE;
  const int top = CaptionTopFor(m);
  // excludedTop is where the system must not paint and drawTop where the own band begins; the two
  // differ by a pixel or two in the themed modes. All three values are relative to the window's
  // corner.
  int excludedTop = top, drawTop = top, left = FrameWidthFor(m);
  if (m.mode == L_CAPTION_THEMED && maximised) {
    excludedTop = top + 1;
    drawTop = top + 2;
    left += 2;
  } else if (m.mode == L_CAPTION_THEMED_BITMAP) {
    excludedTop = top + 1;
    drawTop = top + (maximised ? 3 : 2);
    left += 4;
  }
  // Leaves the system's caption buttons and 2 more pixels free. A window 800 wide with 112 for the
  // buttons gives 686.
  const int right = bounds.right - bounds.left - GetCaptionButtonsWidth() - 2;

  // The system paints the borders and its caption buttons, everything but
  // the band drawn here.
  HRGN whole = nullptr;
  if (updateRegion == reinterpret_cast<HRGN>(1)) updateRegion = whole = CreateRectRgnIndirect(&bounds);
  // WM_NCPAINT regions are in screen coordinates, hence the window's corner is added. The band
  // further down is used with a window DC and stays relative to the window.
  const HRGN excluded = CreateRectRgn(bounds.left + left, bounds.top + excludedTop, bounds.left + right,
                                      bounds.top + excludedTop + m.captionHeight);
  // CombineRgn needs an existing region to write to, so an empty one is made. If a region can't be
  // made or combined, the system gets the unreduced region and the band is simply painted over it.
  const HRGN rest = CreateRectRgn(0, 0, 0, 0);
  if (updateRegion && excluded && rest && CombineRgn(rest, updateRegion, excluded, RGN_DIFF) != ERROR)
    DefWindowProcW(handle, WM_NCPAINT, reinterpret_cast<WPARAM>(rest), 0);
  else
    DefWindowProcW(handle, WM_NCPAINT, reinterpret_cast<WPARAM>(updateRegion), 0);
  if (rest) DeleteObject(rest);
  if (excluded) DeleteObject(excluded);
  // Only the region made here is deleted; one that came with the message belongs to the system.
  if (whole) DeleteObject(whole);

  const HDC dc = GetWindowDC(handle);
  if (!dc) return;
  const RECT band = {left, drawTop, right, drawTop + m.captionHeight};
  PaintCaptionBackground(dc, band, active);
  PaintCaptionContent(dc, band);
  ReleaseDC(handle, dc);
}

bool LCaptionToolbar::LoadCaptionBitmaps() {
  // Colours are stored as blue, green, red: 0x69A18B is red 139, green 161, blue 105. The active
  // caption colour picks one of three sets of four pictures with consecutive numbers, so the
  // second set is 665 to 668.
  const COLORREF caption = GetSysColor(COLOR_ACTIVECAPTION);
  int first = 661;
  if (caption == 0x69A18B)
    first = 665;
  else if (caption == 0xC0C0C0)
    first = 669;
  for (int i = 0; i < 4; ++i) {
    delete captionBitmaps_[i];
    captionBitmaps_[i] = new (std::nothrow) LBitmap;
    if (captionBitmaps_[i]) captionBitmaps_[i]->LoadById(first + i);
  }
  // True says that the first object could be allocated, not that its picture was found. That is
  // why the caller tests Handle() before it draws.
  return captionBitmaps_[0] != nullptr;
}

void LCaptionToolbar::PaintCaptionBackground(HDC dc, const RECT& band, bool active) {
  const bool maximised = window_ && IsZoomed(window_->Window());
  if (CaptionFrameMode == L_CAPTION_THEMED_BITMAP) {
    if (!captionBitmaps_[0] || !captionBitmaps_[0]->Handle()) LoadCaptionBitmaps();
    // Slots 0 and 1 hold the active and inactive strip of a normal window, 2 and 3 those of a
    // maximised one. A maximised inactive window takes 2 + 1 = 3.
    LBitmap* strip = captionBitmaps_[(maximised ? 2 : 0) + (active ? 0 : 1)];
    if (strip && strip->Handle()) {
      strip->ResizeCopy(band.right - band.left, band.bottom - band.top + 1);
      // PaintNonClient starts the band of a normal window 2 pixels below the caption top in this
      // mode; going back 2 puts the strip exactly at the caption top.
      strip->Blit(dc, band.left, maximised ? band.top : band.top - 2);
      return;
    }
    // A program without the caption strips gets the caption colours' fill
    // below, so that the band never shows the system's own title beneath ours.
  }
  int top = band.top;
  if (CaptionFrameMode == L_CAPTION_THEMED && maximised) {
    LGdiDrawContext context;
    context.SetDc(dc);
    const HGDIOBJ old = SelectBlackPen(&context);
    DrawLine(&context, band.left, band.top + 1, band.right, band.top + 1);
    SelectObject(dc, old);
    context.SetDc(nullptr);
    top += 2;
  }
  const COLORREF a = GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
  const COLORREF b = GetSysColor(active ? COLOR_GRADIENTACTIVECAPTION : COLOR_GRADIENTINACTIVECAPTION);
  TRIVERTEX vertices[2] = {};
  // GradientFill wants 16-bit channels, so each 8-bit value moves to the upper byte: 0x8B becomes
  // 0x8B00. The two corners below are the upper left and the lower right of the band.
  vertices[0] = {band.left, top, COLOR16(GetRValue(a) << 8), COLOR16(GetGValue(a) << 8), COLOR16(GetBValue(a) << 8), 0};
  vertices[1] = {
      band.right, band.bottom, COLOR16(GetRValue(b) << 8), COLOR16(GetGValue(b) << 8), COLOR16(GetBValue(b) << 8), 0};
  GRADIENT_RECT gradient = {0, 1};
  GradientFill(dc, vertices, 2, &gradient, 1,
               CaptionFrameMode == L_CAPTION_THEMED ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
}

void LCaptionToolbar::PaintCaptionContent(HDC dc, RECT band) {
  if (!window_) return;
  const HWND handle = window_->Window();
  const LCaptionMetrics m = CurrentCaptionMetrics();
  // x runs from left to right through the whole method: icon, separator, buttons, second
  // separator, title. Each piece moves it on by its own width, so a change to one shifts
  // everything after it.
  int x = band.left + (IsWindowsVersion64OrLater() ? 6 : 2);
  const int y0 = band.top + (m.mode == L_CAPTION_THEMED && IsZoomed(handle) ? 3 : 0);
  const int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
  const int iconTop = y0 + (m.captionHeight - cy) / 2;
  // The copy of the band now ends at the icon's lower edge, and PaintCaptionTitle uses that as the
  // bottom of the title. With a caption height of 22 and an icon of 16, the icon starts 3 pixels
  // down.
  band.bottom = iconTop + cy;
  const int size = CaptionButtonSize(handle);
  const int buttonTop = y0 + (m.captionHeight - size) / 2;
  const int titleTop = y0 + (m.captionHeight - ::DlgUnitsToPixelsY(handle, kTitleUnits)) / 2;

  const auto loaded = static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, cx, cy, 0));
  HICON icon = loaded;
  if (!icon) icon = reinterpret_cast<HICON>(SendMessageW(handle, WM_GETICON, ICON_SMALL2, 0));
  if (!icon) icon = LoadIconW(nullptr, IDI_APPLICATION);
  if (icon) {
    DrawIconEx(dc, x, iconTop, icon, cx, cy, 0, nullptr, DI_NORMAL);
    x += cx + 4;
  }
  // Only the icon loaded here is destroyed. The one from WM_GETICON belongs to the window and the
  // application icon is shared.
  if (loaded) DestroyIcon(loaded);

  PaintCaptionSeparator(dc, x);
  x += 7;
  for (LCaptionButton* b = buttons_; b; b = b->next) {
    // Mouse handling and tips work from these stored values, so they must be the place where the
    // button is really drawn.
    b->x = x;
    b->y = buttonTop;
    // Tested before pressed and hot, so a disabled button looks dimmed even if one of those flags
    // is still set. Without a dimmed picture its place stays empty.
    if (!b->enabled) {
      int twinWidth = 0, twinHeight = 0;
      if (GetBitmapSize(b->picture.Dimmed(), &twinWidth, &twinHeight)) {
        LGdiDrawContext context;
        context.SetDc(dc);
        DrawBitmapAlpha(&context, b->picture.Dimmed(), x + 2, buttonTop + 2, twinWidth, twinHeight);
        context.SetDc(nullptr);
      }
    } else if (b->pressed) {
      b->PaintPressed(dc, x, buttonTop);
    } else if (b->hot) {
      b->PaintHot(dc, x, buttonTop);
    } else {
      b->picture.AlphaBlendAt(dc, x + 2, buttonTop + 2);
    }
    x += b->buttonWidth + 1;
  }
  PaintCaptionSeparator(dc, x + 5);
  if (SearchBoxShown(searchBox_)) searchBox_->Paint(dc, GetCaptionButtonsWidth());
  PaintCaptionTitle(dc, band, x + (m.mode == L_CAPTION_COMPOSITED ? 13 : 11), titleTop);
}

namespace {

// The title colour of the composited caption on Windows 10 and later.
COLORREF CompositedTitleColour(HWND window) {
  if (GetActiveWindow() == window) return IsWindows10OrLater() ? RGB(255, 255, 255) : GetSysColor(COLOR_CAPTIONTEXT);
  HIGHCONTRASTW contrast = {};
  contrast.cbSize = sizeof contrast;
  if (SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
      (contrast.dwFlags & HCF_HIGHCONTRASTON))
    return GetSysColor(COLOR_INACTIVECAPTIONTEXT);
  COLORREF colour = GetSysColor(COLOR_INACTIVECAPTIONTEXT);
  if (FrameThemeApi.GetThemeSysColorBrush && FrameThemeApi.theme) {
    // The brush is made for the caller and must be deleted here. If it can't be had or read, the
    // system colour from above stays.
    const HBRUSH brush = FrameThemeApi.GetThemeSysColorBrush(FrameThemeApi.theme, 1620);
    LOGBRUSH info = {};
    if (brush && GetObjectW(brush, sizeof info, &info)) colour = info.lbColor;
    if (brush) DeleteObject(brush);
  }
  return colour;
}

}  // namespace

void LCaptionToolbar::PaintCaptionTitle(HDC dc, const RECT& band, int x, int top) {
  const HWND handle = window_->Window();
  wchar_t title[kTextUnits] = {};
  GetWindowTextW(handle, title, kTextUnits);
  const HFONT font = CreateFontIndirectW(&CaptionNonClientMetrics.lfCaptionFont);
  const HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  if (CaptionFrameMode == L_CAPTION_COMPOSITED) {
    // The title ends at the system's caption buttons, or a small icon's width before the search
    // box when that is visible.
    RECT rect = {x, top, band.right - GetCaptionButtonsWidth(), band.bottom};
    if (SearchBoxShown(searchBox_)) rect.right = searchBox_->rect.left - GetSystemMetrics(SM_CXSMICON);
    if (FrameThemeApi.DrawThemeTextEx) {
      DWORD format = DT_SINGLELINE | DT_VCENTER | DT_NOCLIP | DT_WORD_ELLIPSIS;
      if (IsWindows8OrLater() && !IsWindowsVersion64OrLater()) format |= DT_CENTER;
      DTTOPTS options = {};
      options.dwSize = sizeof options;
      // Plain GDI text leaves the alpha channel at zero and would come out transparent on the
      // glass. DTT_COMPOSITED writes the alpha, and the glow keeps the title readable over
      // whatever lies behind.
      options.dwFlags = DTT_COMPOSITED | DTT_GLOWSIZE;
      options.iGlowSize = 15;
      if (IsWindowsVersion64OrLater()) {
        options.dwFlags |= DTT_TEXTCOLOR;
        options.crText = CompositedTitleColour(handle);
      }
      FrameThemeApi.DrawThemeTextEx(FrameThemeApi.theme, dc, 0, 0, title, -1, format, &rect, &options);
    }
  } else {
    LGdiDrawContext context;
    context.SetDc(dc);
    SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
    DrawTextEllipsisTransparent(&context, title, x + 2, top, band.right - x, band.bottom - band.top);
    context.SetDc(nullptr);
  }
  // A font can't be deleted properly while it is selected, so the old one goes back first.
  if (oldFont) SelectObject(dc, oldFont);
  if (font) DeleteObject(font);
}

// ---- Buttons ----

void LCaptionButton::PaintLook(HDC dc, int px, int py, COLORREF fill, COLORREF frame) const {
  HDC target = dc;
  LDibBuffer buffer;
  if (BeginDibBuffer(dc, &target, &buffer, px, py, buttonWidth, buttonHeight)) {
    const RECT whole = {0, 0, buttonWidth, buttonHeight};
    const HBRUSH fillBrush = CreateSolidBrush(fill);
    const HBRUSH frameBrush = CreateSolidBrush(frame);
    FillRect(target, &whole, fillBrush);
    FrameRect(target, &whole, frameBrush);
    DeleteObject(fillBrush);
    DeleteObject(frameBrush);
    // GDI fills leave the alpha at zero, so the buffer is made opaque after the fill and the
    // frame. It has to happen before the picture is blended, which needs a solid ground beneath
    // it. Drawing is relative to the buffer, hence 2, 2 and not px + 2.
    MakeDibBufferOpaque(&buffer);
    picture.AlphaBlendAt(target, 2, 2);
  }
  EndDibBuffer(&buffer);
}

void LCaptionButton::PaintPressed(HDC dc, int px, int py) const {
  // Colours are blue, green, red: the first fill is red 201, green 229, blue 252, a light blue;
  // the one for older systems is red 255, green 183, blue 0, an orange. PaintHot uses paler fills
  // of the same kind.
  if (IsWindows8OrLater())
    PaintLook(dc, px, py, 0xFCE5C9, 0xFDCF97);
  else
    PaintLook(dc, px, py, 0x00B7FF, 0x0086BA);
}

void LCaptionButton::PaintHot(HDC dc, int px, int py) const {
  if (IsWindows8OrLater())
    PaintLook(dc, px, py, 0xFBEFE1, 0xFDCF97);
  else
    PaintLook(dc, px, py, 0xAEE8FF, 0x00B7FF);
}

void LCaptionButton::ClearHot() {
  // Mouse moves call this for every button not under the pointer, so it returns early when there
  // is nothing to clear. Clearing pressed as well cancels a press once the pointer leaves the
  // button.
  if (!enabled || (!hot && !pressed)) return;
  hot = pressed = false;
  if (window && window->Window()) RedrawWindow(window->Window(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

// ---- Mouse ----

void LCaptionToolbar::OnNcLButtonDown(UINT, int x, int y) {
  if (searchBox_ && searchBox_->OnNcLButtonDown(x, y)) return;
  LCaptionButton* button = ButtonAt(x, y);
  if (!button || !button->enabled) return;
  // The press only marks the button and shows it; the command is sent by OnNcLButtonUp.
  button->pressed = true;
  RedrawFrame();
}

void LCaptionToolbar::OnNcLButtonUp(UINT, int x, int y) {
  if (SearchBoxShown(searchBox_) && searchBox_->HitTest(x, y) && searchBox_->pressed) {
    searchBox_->pressed = false;
    return;
  }
  // A command goes only to the button that took the press: a press that
  // ends on another button, or a release without a press, does nothing.
  LCaptionButton* button = ButtonAt(x, y);
  if (!button || !button->enabled || !button->pressed) return;
  // The button is released and the redraw requested before the command goes out, and the toolbar
  // isn't touched afterwards, whatever the command does.
  button->pressed = false;
  RedrawFrame();
  SendCommand(button->window, button->command);
}

void LCaptionToolbar::OnNcMouseMove(UINT, int x, int y) {
  if (searchBox_ && searchBox_->OnNcMouseMove(x, y)) return;
  LCaptionButton* under = ButtonAt(x, y);
  if (under) {
    // The redraw is asked for only when the pointer enters the button, not on each move within it.
    if (under->enabled && !under->hot) {
      under->hot = true;
      RedrawFrame();
    }
    ShowButtonTip(under);
  } else {
    DestroyTip();
  }
  for (LCaptionButton* b = buttons_; b; b = b->next)
    if (b != under) b->ClearHot();
}

void LCaptionToolbar::OnNcMouseLeave() {
  for (LCaptionButton* b = buttons_; b; b = b->next) b->ClearHot();
  DestroyTip();
}

// ---- Tips ----

void LCaptionToolbar::DestroyTip() {
  if (tipWindow_) DestroyWindow(tipWindow_);
  tipWindow_ = nullptr;
}

void LCaptionToolbar::FormatTip(const wchar_t* tip, UINT command, wchar_t* out260) const {
  wchar_t plain[kTextUnits] = {};
  // At most 259 characters are copied into a zeroed buffer, so the text stays terminated. A null
  // tip becomes an empty text.
  if (tip) wcsncpy(plain, tip, kTextUnits - 1);
  uint32_t keyCode = 0;
  if (!FindCaptionKey(keyTable_, keyCount_, command, &keyCode)) {
    wcscpy(out260, plain);
    return;
  }
  wchar_t key[kTextUnits];
  GetShortcutKeyName(keyCode, key);
  // A tip "Undo" with the key name "Ctrl+Z" gives "Undo (Ctrl+Z)". _snwprintf writes no terminator
  // when the text is cut, so the next line sets one.
  _snwprintf(out260, kTextUnits, L"%ls (%ls)", plain, key);
  out260[kTextUnits - 1] = 0;
}

void LCaptionToolbar::ShowButtonTip(LCaptionButton* button) {
  if (!button || !button->enabled || !window_) {
    DestroyTip();
    return;
  }
  RECT rect = {button->x, button->y, button->x + button->buttonWidth, button->y + button->buttonHeight};
  if (CaptionFrameMode != L_CAPTION_COMPOSITED) {
    // The button sits in the non-client caption: in client coordinates the
    // band lies above the client area.
    RECT bounds = {};
    GetWindowRect(window_->Window(), &bounds);
    // Turns the window's corner into client coordinates. With the window at 100, 100 and the
    // client area starting at 104, 130, that is -4, -30, so a button at 30, 4 gets its tip
    // rectangle at 26, -26.
    POINT origin = {bounds.left, bounds.top};
    ScreenToClient(window_->Window(), &origin);
    OffsetRect(&rect, origin.x, origin.y);
  }
  AddTipTool(button->tip, button->command, rect);
}

void LCaptionToolbar::AddTipTool(const wchar_t* tip, UINT command, const RECT& rect) {
  const HWND owner = window_ ? window_->Window() : nullptr;
  if (!owner) return;
  // The tip window is made on first need and kept until DestroyTip clears the handle; if it can't
  // be created, the next mouse move tries again.
  if (!tipWindow_) {
    static const bool registered = [] {
      INITCOMMONCONTROLSEX init = {sizeof init, ICC_WIN95_CLASSES};
      return InitCommonControlsEx(&init) != FALSE;
    }();
    (void)registered;
    tipWindow_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (!tipWindow_) return;
    SetWindowPos(tipWindow_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  }
  wchar_t text[kTextUnits];
  FormatTip(tip, command, text);
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof tool;
  // The tip control watches the owner's mouse messages by itself, so no hook here has to pass them
  // on.
  tool.uFlags = TTF_SUBCLASS;
  tool.hwnd = owner;
  tool.uId = 0;
  tool.rect = rect;
  tool.hinst = GetModuleHandleW(nullptr);
  tool.lpszText = text;
  SendMessageW(tipWindow_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}
