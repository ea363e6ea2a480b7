// Drawn scroll bars of the dark look. A dark window never shows a system
// scroll bar; it shows one of four drawn replacements:
//
// - LThemedScrollBar: a scroll-bar control ("ScrollBar" class) is hidden and
//   an owner-drawn button of the same size (the overlay) is laid over it. The
//   overlay paints arrows, track and thumb from the hidden control's own
//   state and hands the mouse and keys to it, so the scrolling (tracking,
//   auto-repeat, WM_VSCROLL/WM_HSCROLL to the parent) stays the system's.
//   The companions of edits, list views and tree views are such bars.
// - LListBoxScrollBar: a vertical bar drawn in the non-client area of a list
//   box (a themed combo's drop-down list) that scrolls the list itself.
// - DrawThemedWindowScrollBar: the look of a custom window's own scroll
//   bars, painted into owner-drawn statics laid over them.
// - The themed size grip (ThemeSizeGrip).
//
// State lives in window properties: "ScrollBarPointer" on a scroll-bar
// control (its LThemedScrollBar) or on a list box (its LListBoxScrollBar),
// "ControlPointer" on an overlay button (its overlay object).
#pragma once

#include <windows.h>

#include "ui/window/LWindow.h"

constexpr wchar_t L_SCROLL_BAR_POINTER_PROPERTY[] = L"ScrollBarPointer";
constexpr wchar_t L_CONTROL_POINTER_PROPERTY[] = L"ControlPointer";

// ---- Geometry (pure; the tests check them as tables)

// What a layout of a drawn bar computes from the overlay's client rectangle
// and the hidden bar's thumb (xyThumbTop/xyThumbBottom of GetScrollBarInfo).
struct LScrollBarLayout {
  RECT client;
  RECT firstArrow;
  RECT secondArrow;
  RECT thumb;
  // One pixel beside the thumb (vertical: left and right; horizontal: above
  // and below).
  RECT thumbEdges[2];
  // What is invalidated when an arrow changes: the client cut at the first
  // arrow's far edge, and from the second arrow's near edge.
  RECT firstArrowArea;
  RECT secondArrowArea;
  bool hasThumb;
};
// arrowLength is SM_CYVTHUMB (vertical) or SM_CXHTHUMB (horizontal); inset
// the pixels between the overlay's edge and arrows and thumb.
LScrollBarLayout LayOutScrollBar(const RECT& client, bool vertical, bool hasThumb, int thumbTop, int thumbBottom,
                                 int arrowLength, int inset);
// The parts of the track that show (without a thumb: between the arrows;
// with one: arrow to thumb and thumb to arrow); answers how many of the two
// are not empty, written to the front of spans.
int ScrollBarTrackSpans(const LScrollBarLayout& layout, bool vertical, RECT spans[2]);

// The companion bar of an edit (or of a list) at its right edge, in the
// parent's coordinates, from the control's rectangle there: width
// scrollWidth (SM_CXVSCROLL); inside the dark client edge when the control
// has one.
RECT EditCompanionRect(const RECT& control, bool clientEdge, int scrollWidth);

// How many lines one wheel notch scrolls, from SPI_GETWHEELSCROLLLINES
// (systemLines; negative when it cannot be read). WHEEL_PAGESCROLL asks for
// one screen per notch: that is the page (visibleLines, at least one), never
// the four billion line steps its value would otherwise mean. Any other count
// is kept to at most a page as well, 0 stays 0 (the wheel is off).
int WheelLinesPerNotch(long long systemLines, int visibleLines);

// The drawn bar of a list box, in the list's window coordinates.
struct LListBoxBarGeometry {
  RECT bar;
  RECT topArrow;
  RECT bottomArrow;
  int trackTop;
  int trackBottom;
  int thumbTop;
  int thumbLength;
};
// The bar over the rightmost barWidth pixels of the window rectangle
// (0, 0, windowWidth, windowHeight); count items, page whole items visible,
// top the first visible index.
LListBoxBarGeometry ListBoxBarGeometry(int windowWidth, int windowHeight, int barWidth, int count, int page, int top);
// The top index that a thumb dragged to y (grab: pixels between the mouse
// and the thumb top when the drag began) shows.
int ListBoxDragIndex(const LListBoxBarGeometry& geometry, int y, int grab, int count, int page);
// Whether a list of count items with page whole items visible needs the bar:
// only when not every item fits.
bool ListBoxBarNeeded(int count, int page);
// What a click at a point (window coordinates) on the bar does.
enum class LListBoxBarHit { kOutside, kLineUp, kLineDown, kThumb };
LListBoxBarHit HitListBoxBar(const LListBoxBarGeometry& geometry, POINT point);

// ---- Overlay objects (drawn scroll bars and up-down controls)

// An owner-drawn button laid over a hidden control. The object belongs to
// both windows, the control (its property names the object) and the overlay
// ("ControlPointer"); each lets go of it as it is destroyed, and the last one
// to go frees it, exactly once.
class LControlOverlay {
 public:
  virtual ~LControlOverlay();
  LControlOverlay(const LControlOverlay&) = delete;
  LControlOverlay& operator=(const LControlOverlay&) = delete;

  HWND Control() const { return control_; }
  HWND Overlay() const { return overlay_; }
  virtual void ShowOverlay(bool show);

  // Objects alive in the process (for the tests of the lifetime).
  static int LiveCount();

 protected:
  // property: the control's property that holds the object.
  LControlOverlay(HWND control, const wchar_t* property);
  // Creates the overlay button (WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, no text)
  // with the control's parent and rectangle and subclasses it with proc.
  bool CreateOverlay(WNDPROC proc);
  // The control is going: its property is removed, and the overlay hidden.
  void ReleaseControl();

  HWND control_ = nullptr;
  HWND overlay_ = nullptr;
  const wchar_t* property_;

  friend void DestroyControlOverlay(LControlOverlay* object, HWND going);
};
// One of the object's two windows goes: restores and removes what that window
// held (the overlay's previous procedure and "ControlPointer", or the
// control's property) and frees the object when the other has gone as well.
void DestroyControlOverlay(LControlOverlay* object, HWND going);
// WM_NCDESTROY of an overlay window: DestroyControlOverlay, then the
// overlay's own previous procedure.
LRESULT EndOverlayWindow(LControlOverlay* object, HWND overlay, UINT message, WPARAM wParam, LPARAM lParam);
// The overlay object a control or an overlay button holds; null without one.
LControlOverlay* ControlOverlayOf(HWND window);
// Posted to a hidden control that was shown: it hides itself again (its
// overlay stands in for it).
UINT HideAgainMessage();
// Shows or hides the overlay of a themed scroll bar or up-down control (the
// control itself stays hidden); false when the control has none.
bool ShowControlOverlay(HWND control, bool show);

// A scroll-bar control under a drawn overlay.
class LThemedScrollBar : public LControlOverlay {
 public:
  // Creates and subclasses the overlay over bar; check Overlay().
  LThemedScrollBar(HWND bar, bool vertical);

  // The overlay to (x, y) of the parent, size unchanged, behind the bar.
  void Move(int x, int y);
  // The overlay to the bar's rectangle with the new size; an enabled, shown
  // bar's scroll information is set again so its thumb is recomputed.
  void Resize(int width, int height);
  void Show(bool show);
  void ShowOverlay(bool show) override { Show(show); }
  // Lays out again and invalidates what changed.
  void Refresh();
  void Paint();

  bool Vertical() const { return vertical_; }
  bool Hot() const { return hot_; }
  bool ThumbHot() const { return thumbHot_; }
  const LScrollBarLayout& Layout() const { return layout_; }

  // The overlay's and the bar's procedures.
  static LRESULT CALLBACK OverlayProc(HWND overlay, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK BarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  void LayOut();
  void InvalidateChanges();
  bool ReadThumb(int* top, int* bottom) const;
  LRESULT ToBar(UINT message, WPARAM wParam, LPARAM lParam) const;

  bool vertical_;
  bool thumbHot_ = false;
  bool hot_ = false;
  int inset_ = 2;
  bool refresh_ = false;
  bool layoutValid_ = false;
  bool firstArrowChanged_ = false;
  bool secondArrowChanged_ = false;
  LScrollBarLayout layout_ = {};
  // The last layout that was invalidated for.
  LScrollBarLayout remembered_ = {};
  bool rememberedThumbHot_ = false;
  bool rememberedHot_ = false;
};

// Hides the scroll-bar control of that id under a drawn overlay when the
// window is dark; false when it is not dark or has no such control.
bool ThemeScrollBar(LWindow* window, UINT id, bool vertical);

// ---- The drawn bar of a list box

class LListBoxScrollBar {
 public:
  explicit LListBoxScrollBar(HWND list) : list_(list) {}

  // The list's numbers and the geometry of its bar now.
  LListBoxBarGeometry Geometry() const;
  bool Needed() const;
  void Paint(HDC windowDc) const;
  // Non-client button down at a screen point; true when handled.
  bool Click(POINT screen);
  // A mouse move while dragging, at a screen point.
  void Drag(POINT screen);
  void Repaint() const;

  HWND List() const { return list_; }
  bool dragging = false;
  int grab = 0;

 private:
  void Numbers(int* count, int* page, int* top) const;
  HWND list_;
};

// Gives a list box the drawn bar (its procedure and a new LListBoxScrollBar
// in "ScrollBarPointer"); false when it has one already or is null.
bool InstallListBoxScrollBar(HWND list);
LRESULT CALLBACK ThemedListBoxProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Custom windows' own scroll bars and the size grip

// A WM_DRAWITEM hook of the window that holds an owner-drawn static laid over
// a window's own scroll bar (a scrolling custom window's or a scroll
// panel's), with the user values {static id, the scrolled window (HWND),
// OBJID_VSCROLL or OBJID_HSCROLL}. It answers 0 for the drawing of any other
// control, 1 when it painted.
INT_PTR DrawThemedWindowScrollBar(LWindow* window, const LMessageParams* params, INT_PTR* user);

// Subclasses a size grip (a scroll bar with SBS_SIZEGRIP) of a dark window:
// dots on the dialog background; false when it is subclassed already.
bool ThemeSizeGrip(HWND grip);
LRESULT CALLBACK ThemedSizeGripProc(HWND grip, UINT message, WPARAM wParam, LPARAM lParam);
// Whether the grips' shared picture exists (it lives while any grip does).
bool SizeGripBrushAlive();

// The arrow glyphs of the drawn bars (icon resources of the program), loaded
// once at their size (pixels at 96 dpi) scaled to the screen and kept for
// the run; null when the program carries no such icon.
HICON DarkGlyphIcon(int resourceId, int size);
// Draws a glyph of `size` pixels at 96 dpi, scaled to the screen, centred in
// the box; nothing without the icon.
void DrawDarkGlyph(HDC dc, int resourceId, const RECT& box, int size);
// Covers the rectangle with the dialog background at the disabled alpha.
void PaintDisabledOverlay(HDC dc, const RECT& rect);
