// Scroll panels: child dialogs whose content can be larger than the space
// they get. A panel keeps a content size and a scroll position, shows the
// system's scroll bars where the content does not fit (in the dark theme
// with drawn bars laid over them, owner-drawn statics of the parent), scrolls
// its child controls and lays its root layout box out at the negative scroll
// offset. A popup panel is a scroll panel shown as a small captioned window
// next to a point of its owner, closed when the focus leaves it.
#pragma once

#include <windows.h>

#include "ui/window/LDialog.h"

class LScrollPanel : public LDialog {
 public:
  explicit LScrollPanel(bool verticalScrolling);
  // The layout box first (with the dialog), then the window base; the drawn
  // bars stay with the parent, which destroys them with itself, but their
  // WM_DRAWITEM hooks leave the parent with the panel's window.
  ~LScrollPanel() override;

  // Posts WM_COMMAND IDHELP to the parent: a few tries a short wait apart,
  // then one log line.
  void OnHelp() override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Places the root box at (x, y) and makes the content the size the box
  // needs, never less than the client area.
  void LayoutContent(int x, int y, int width, int height) override;

  virtual void EnableChildren(bool enable);
  // Scroll-bar codes (SB_LINEUP ...): lines of 4 horizontal or 10 vertical
  // dialog units, pages of the client size, the thumb's track position.
  virtual void OnHScroll(int code);
  virtual void OnVScroll(int code);

  // Options, set before Create.
  void SetHorizontalScrolling(bool on) { hScrolling_ = on; }
  void SetAlwaysShowBars(bool horizontal, bool vertical) {
    alwaysH_ = horizontal;
    alwaysV_ = vertical;
  }
  void SetStaticEdge(bool on) { staticEdge_ = on; }

  // A visible modeless child of the parent from an in-memory template; in
  // the dark theme with a drawn bar in the parent for each scrolling
  // direction. False when the window cannot be made.
  bool Create(LWindow* parent);
  // A child made from a dialog resource of the program (not dark), its
  // template's size as the content size, shown.
  bool CreateFromResource(LWindow* parent, int resourceId);

  void SetContentSize(int width, int height);
  // Clamped to [0, content - view] in each direction.
  void ScrollTo(int y, int x);
  void ScrollBy(int dy) { ScrollTo(scrollY_ + dy, scrollX_); }
  // Lays the content out at the negative scroll offset.
  void Relayout();
  // Recomputes the view, sets the bars' ranges and pages, re-applies the
  // position, lays out and places the drawn bars.
  void UpdateScrollBars();

  int ContentWidth() const { return contentWidth_; }
  int ContentHeight() const { return contentHeight_; }
  int ScrollX() const { return scrollX_; }
  int ScrollY() const { return scrollY_; }
  // The view: the client area without the bars that are needed.
  int ViewWidth() const { return viewWidth_; }
  int ViewHeight() const { return viewHeight_; }
  bool HasHorizontalBar() const { return hBar_; }
  bool HasVerticalBar() const { return vBar_; }
  // The drawn bars of the dark theme (null when there are none).
  HWND ThemedBar(bool vertical) const { return vertical ? themedV_ : themedH_; }

 private:
  void ComputeView();
  // Takes the drawn bars' WM_DRAWITEM hooks off the parent (once).
  void RemoveBarHooks();
  void ApplyBars();
  void PlaceThemedBars();
  void PlaceThemedBar(HWND bar, bool shown, int x, int y, int width, int height);
  void RedrawThemedBars();
  void PaintCorner();
  int ScrollCodeTarget(int bar, int code, int position, int line, int page);

  bool hScrolling_ = false;
  bool vScrolling_;
  bool alwaysH_ = false;
  bool alwaysV_ = false;
  bool staticEdge_ = false;
  int contentWidth_ = 0;
  int contentHeight_ = 0;
  int scrollX_ = 0;
  int scrollY_ = 0;
  HWND themedH_ = nullptr;
  HWND themedV_ = nullptr;
  // The parent whose hook list holds the drawn bars' hooks, and its window.
  LWindow* hookParent_ = nullptr;
  HWND hookParentWindow_ = nullptr;
  UINT hookIds_[2] = {0, 0};  // the vertical and the horizontal bar's
  // Derived state: the bars needed now and the view they leave.
  bool hBar_ = false;
  bool vBar_ = false;
  int viewWidth_ = 0;
  int viewHeight_ = 0;
  int updating_ = 0;
};

// A panel that scrolls vertically with its bar always shown and tells its
// parent each new position: LWM_NOTIFY_BASE + 5046 with wParam = scroll x
// and lParam = scroll y.
class LNotifyingScrollPanel : public LScrollPanel {
 public:
  enum : UINT { kScrolledCode = 5046 };
  LNotifyingScrollPanel();
  void OnHScroll(int code) override;
  void OnVScroll(int code) override;

 private:
  void Notify();
};

// The horizontal room that dialog margins and gaps take: 2 x (7 + 4)
// horizontal dialog units of the window, in pixels.
int DialogHorizontalMargins(HWND window);

// Posts a message, trying a few times a short wait apart while the post
// fails (the receiver's queue full); false, with one log line, when every
// try failed.
bool PostMessageRetrying(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A scroll panel shown as a popup next to a point of its owner.
class PopupPanel : public LScrollPanel {
 public:
  enum : UINT { kDefaultCloseCommand = 2079 };
  PopupPanel() : LScrollPanel(true) {}

  // Deletes the panel's queued objects, activates the parent and sends the
  // close command to the owner (when above 0).
  void OnDestroy() override;
  // Ends the popup: its window is destroyed.
  void EndModal(INT_PTR result) override;

  // The size of the popup's client area, in pixels.
  void SetPopupSize(int width, int height) {
    popupWidth_ = width;
    popupHeight_ = height;
  }
  int PopupWidth() const { return popupWidth_; }
  int PopupHeight() const { return popupHeight_; }
  LWindow* Owner() const { return owner_; }
  UINT CloseCommand() const { return closeCommand_; }
  void SetCloseCommand(UINT command) { closeCommand_ = command; }

  // Sizes the window to the stored client size and centres it on its owner
  // (on the screen without one).
  void ResizeToStoredSize();
  // Lays the content out at the stored size.
  void LayoutToStoredSize();

 private:
  friend bool ShowPopupPanelAt(LWindow* owner, PopupPanel* panel, int x, int y);
  LWindow* owner_ = nullptr;
  UINT closeCommand_ = kDefaultCloseCommand;
  int popupWidth_ = 200;
  int popupHeight_ = 150;
};

// Shows the panel as a captioned popup whose client area starts at (x, y)
// of the owner's client area (below its custom caption bar), at the panel's
// stored size; the owner's caption stays active and the popup closes when
// the focus leaves it, sending the close command (2079) to the owner. False
// when the window cannot be made or the panel is open already.
bool ShowPopupPanelAt(LWindow* owner, PopupPanel* panel, int x, int y);
