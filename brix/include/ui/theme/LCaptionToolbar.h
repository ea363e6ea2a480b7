// The custom window frame: a caption that carries the program icon, a row of
// small picture buttons, separators, an optional search box and the title,
// while the system keeps drawing the borders and its own caption buttons.
// LCaptionToolbar hooks a window's messages, picks a frame mode from what the
// system offers (desktop composition, visual styles, neither), paints the
// caption into the client area (composited) or the non-client area (the other
// modes) and answers hit tests so that the buttons take clicks while the rest
// of the caption still drags the window.
//
// The geometry is pure (LCaptionMetrics in, pixels out) so that it can be
// checked without a window; the members read the process-wide mode and
// metrics through CurrentCaptionMetrics.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/controls/LDragBar.h"
#include "ui/draw/LBitmap.h"
#include "ui/draw/LDrawSurface.h"

class LWindow;
struct LCommandBarKeyDef;  // ui/bars/LCommandBar.h

// The frame modes.
enum : int32_t {
  L_CAPTION_COMPOSITED = 1,     // desktop composition: the caption is drawn on glass in the client area
  L_CAPTION_THEMED = 2,         // visual styles, Windows Vista or later
  L_CAPTION_THEMED_BITMAP = 3,  // visual styles before Windows Vista: the caption is a stretched picture
  L_CAPTION_CLASSIC = 4,        // neither
};

// Process-wide, shared by every caption toolbar; set by
// LCaptionToolbar::UpdateFrameMode. Classic until a toolbar is attached.
extern int32_t CaptionFrameMode;
// The non-client metrics the frame reads; filled by ReloadNonClientMetrics.
extern NONCLIENTMETRICSW CaptionNonClientMetrics;

// SystemParametersInfoW(SPI_GETNONCLIENTMETRICS) into
// CaptionNonClientMetrics with the structure's real size; the copy is kept
// unchanged when the call fails.
bool ReloadNonClientMetrics();
// DwmIsCompositionEnabled through FrameThemeApi: false when the entry point
// is missing or the answer is not exactly TRUE.
bool IsCompositionEnabled();

// What the frame geometry depends on, in pixels.
struct LCaptionMetrics {
  int32_t mode = L_CAPTION_CLASSIC;
  int borderWidth = 0;    // iBorderWidth
  int captionWidth = 0;   // iCaptionWidth
  int captionHeight = 0;  // iCaptionHeight
  int menuHeight = 0;     // iMenuHeight
  int dlgFrameY = 0;      // GetSystemMetrics(SM_CYDLGFRAME)
  int frameX = 0;         // GetSystemMetrics(SM_CXFRAME)
};
// The process-wide mode and metrics with the system's frame sizes.
LCaptionMetrics CurrentCaptionMetrics();

// Distance from the window's top to the caption band.
int CaptionTopFor(const LCaptionMetrics& m);
// The side and bottom border of the frame.
int FrameWidthFor(const LCaptionMetrics& m);
// The caption band: its top offset, the caption height and 4 more pixels
// (not in classic mode).
int CaptionBandHeightFor(const LCaptionMetrics& m);
// The width the system caption buttons take at the right of the caption.
int CaptionButtonsWidthFor(const LCaptionMetrics& m, DWORD style, DWORD exStyle);
// The part of the caption, from the window's left edge, that belongs to the
// toolbar of buttonCount buttons of buttonSize pixels.
int CaptionToolbarWidthFor(int buttonCount, int buttonSize);
// The composited frame's own hit test (without the window manager's answer):
// window is the window rectangle, adjust what AdjustWindowRectEx gives an
// empty rectangle for a sizeable captioned window, (x, y) the screen point.
// Answers an HT* value, or 0 (HTNOWHERE) inside the client area.
int CaptionCompositedHitTest(const LCaptionMetrics& m, const RECT& window, const RECT& adjust, int x, int y);
// Whether a caption hit at window x belongs to the toolbar or the search box
// (HTMENU) rather than the draggable caption (HTCAPTION). searchLeft < 0: no
// visible search box.
int CaptionRefineHitTestFor(int windowX, int toolbarWidth, int searchLeft);

// The caption search box drawn at the right of the caption. The feature
// behind it lives in another part of the program, which installs a maker
// for it; without one the caption has no search box.
class LCaptionSearchBox {
 public:
  virtual ~LCaptionSearchBox() = default;
  // Binds the box to the owner window with its control ids; nothing when
  // the window is null.
  virtual void Attach(UINT controlId, LWindow* owner, UINT secondId, UINT thirdId) = 0;
  // left <= x < right + (SM_CXSMICON - 3) / 2 and top <= y < bottom.
  virtual bool HitTest(int x, int y) const = 0;
  // A press in the caption; true when the box took it.
  virtual bool OnNcLButtonDown(int x, int y) = 0;
  // A move over the caption; true when the box took it.
  virtual bool OnNcMouseMove(int x, int y) = 0;
  // Paints the box at the right of the caption, left of the reserved width,
  // and stores its rectangle; nothing when hidden.
  virtual void Paint(HDC dc, int reservedRight) = 0;

  RECT rect = {};         // caption surface coordinates, set by Paint
  bool hidden = false;    // not shown
  bool keyboard = false;  // holds the keyboard focus
  bool pressed = false;   // a press on the box is held
};
typedef LCaptionSearchBox* (*LCaptionSearchBoxMaker)();
// Installs the maker (null: none) and answers the one it replaced.
LCaptionSearchBoxMaker SetCaptionSearchBoxMaker(LCaptionSearchBoxMaker maker);

class LCaptionToolbar;

// One picture button of the caption.
class LCaptionButton : public LDrawSurface {
 public:
  LCaptionButton() = default;
  LCaptionButton(const LCaptionButton&) = delete;
  LCaptionButton& operator=(const LCaptionButton&) = delete;

  // The pressed and hot looks at (x, y) of the DC: a filled square with a
  // one-pixel frame, the picture at (2, 2).
  void PaintPressed(HDC dc, int x, int y) const;
  void PaintHot(HDC dc, int x, int y) const;
  // An enabled button that is hot or pressed loses both and the window's
  // frame is redrawn.
  void ClearHot();
  bool Contains(int px, int py) const { return px >= x && px < x + buttonWidth && py >= y && py < y + buttonHeight; }

  LCaptionButton* next = nullptr;
  LWindow* window = nullptr;
  UINT command = 0;
  const wchar_t* tip = nullptr;
  bool hot = false;
  bool pressed = false;
  bool enabled = true;
  LDimmableBitmap picture;
  int x = 0, y = 0;
  int buttonWidth = 0, buttonHeight = 0;

 private:
  void PaintLook(HDC dc, int x, int y, COLORREF fill, COLORREF frame) const;
};

class LCaptionToolbar : public LDrawSurface, public LNonClientMouseHandler {
 public:
  LCaptionToolbar() = default;
  // Deletes the search box, the caption pictures, the command map and the
  // buttons and destroys the tip window. The hooks and the window property
  // stay: the window must be gone first.
  ~LCaptionToolbar() override;
  LCaptionToolbar(const LCaptionToolbar&) = delete;
  LCaptionToolbar& operator=(const LCaptionToolbar&) = delete;

  // Binds the toolbar to the window once: the search box (when one can be
  // made), the key table for the tips, the non-client mouse hooks, the frame
  // mode, the frame's message hooks and the "CaptionToolbar" property.
  void Attach(LWindow* window, const LCommandBarKeyDef* keyTable, int keyCount);
  // A button with the picture of that id (and its dimmed twin) sized to the
  // caption, appended at the right; its command replaces an earlier button of
  // the same command in the map. Nothing before Attach or when the button
  // cannot be made (false).
  bool AddButton(int imageId, UINT command, const wchar_t* tip);
  // The command's button takes the state; the frame is redrawn when it
  // changed. Nothing before Attach or without such a button.
  void SetButtonEnabled(bool enabled, UINT command);
  // The search box holds the keyboard; false without a search box.
  bool HasKeyboard() const;

  // Reopens the "window" theme, reloads the metrics and picks the mode; in
  // the composited mode extends the frame into the client area and resizes
  // the window so that the frame is computed again.
  void UpdateFrameMode();

  int GetCaptionButtonsWidth() const;
  int GetToolbarWidth() const;
  // The first button whose last painted rectangle holds the window point.
  LCaptionButton* ButtonAt(int x, int y) const;
  LCaptionButton* FindButton(UINT command) const;

  // Painting: the client-area caption (WM_PAINT in the composited mode) and
  // the non-client caption (the other modes); region 1 is the whole window.
  void OnCaptionPaint();
  void PaintNonClient(HRGN updateRegion, bool active);
  void PaintCaptionBackground(HDC dc, const RECT& band, bool active);
  void PaintCaptionContent(HDC dc, RECT band);
  void PaintCaptionTitle(HDC dc, const RECT& band, int x, int top);

  // The tip of a button under the pointer; a disabled button has none.
  void ShowButtonTip(LCaptionButton* button);
  void AddTipTool(const wchar_t* tip, UINT command, const RECT& rect);
  void DestroyTip();
  // The tip text: the tip, then " (key name)" when the key table has a key
  // for the command; at most 259 units.
  void FormatTip(const wchar_t* tip, UINT command, wchar_t* out260) const;

  void OnNcLButtonDown(UINT hitTest, int x, int y) override;
  void OnNcLButtonUp(UINT hitTest, int x, int y) override;
  void OnNcMouseMove(UINT hitTest, int x, int y) override;
  void OnNcMouseEnter() override {}
  void OnNcMouseLeave() override;

  LWindow* Window() const { return window_; }
  LCaptionSearchBox* SearchBox() const { return searchBox_; }
  HWND TipWindow() const { return tipWindow_; }
  LCaptionButton* FirstButton() const { return buttons_; }
  // Keeps Attach from making a search box (before Attach).
  void SetSearchBoxWanted(bool wanted) { searchBoxWanted_ = wanted; }

 private:
  struct LCaptionCommandNode {
    LCaptionCommandNode* next;
    UINT command;
    LCaptionButton* button;
  };
  void RedrawFrame() const;
  void FreeCaptionBitmaps(int first, int count);
  bool LoadCaptionBitmaps();

  LCaptionSearchBox* searchBox_ = nullptr;
  HWND tipWindow_ = nullptr;
  bool searchBoxWanted_ = true;
  const LCommandBarKeyDef* keyTable_ = nullptr;
  int keyCount_ = 0;
  LWindow* window_ = nullptr;
  LCaptionButton* buttons_ = nullptr;
  LCaptionCommandNode* commands_ = nullptr;
  // Mode 3 only: active normal, inactive normal, active maximised, inactive
  // maximised.
  LBitmap* captionBitmaps_[4] = {};
};

// The height of the caption and menu bands at the top of the client area of
// a composited window that carries a caption toolbar; 0 for every other
// window and in every other mode.
int GetCaptionToolbarHeight(const LWindow* window);
