// The tab strip: a custom-drawn row of tabs over a panel (window class "LPC",
// bound to a control of its owner dialog). Each tab shows a title, one tab is
// selected, the tabs scroll sideways with arrow buttons at the strip's ends
// when they do not fit, and a click that changes the selection sends the
// strip's after-selection command to the owner (LWindow::OnCommand, code 0).
// Every size is a fraction of the strip's height h, so the strip scales with
// its control.
//
// Coordinates are client pixels of the strip. The row of tabs starts at
// h / 2 moved by the scroll offset, a signed pixel count from minus the
// maximum scroll to 0; the view is the span from h / 2 to width - h / 2, and
// the band 0.1 h high along the bottom joins the selected tab to the panel
// below.
//
// Holding an arrow scrolls 10 pixels every 10 ms; releasing it lets the next
// tick ease the row (50 steps of 10 ms, cubic ease-out) so that a whole tab
// lines up with the view's edge.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LString.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/window/LWindowRoutines.h"

class LWindow;
class LTabStrip;

// One tab of the strip, in the strip's list (display order).
struct LTabStripTab {
  LTabStripTab* next = nullptr;
  uint8_t flag = 0;
  int32_t field = 0;
  RECT tabRect = {};
  RECT closeRect = {};
  wchar_t title[260] = {};
  LString text1;
  LString text2;
  // Where the title is drawn, and the tab's width (inset + title + inset).
  RECT titleRect = {};
  int tabWidth = 0;
};

// A one-shot timer of the strip on a hidden window of its own: kind 1 the
// arrows' auto-repeat, kind 2 the scroll animation. Starting it kills the
// pending tick first, so one tick of each kind is pending at most.
class LTabStripTimer : public LTimerTarget {
 public:
  enum Kind { kAutoRepeat = 1, kAnimation = 2 };
  LTabStripTimer(LTabStrip* strip, Kind kind);
  ~LTabStripTimer();
  LTabStripTimer(const LTabStripTimer&) = delete;
  LTabStripTimer& operator=(const LTabStripTimer&) = delete;

  // False when the carrier window or the timer could not be made.
  bool Start(UINT ms);
  void Stop();
  bool Pending() const { return pending_; }
  void OnTimerTick() override;

 private:
  LTabStrip* strip_;
  Kind kind_;
  LTimerRecord record_;
  bool pending_ = false;
};

class LTabStrip : public LBufferedCustomWindow {
 public:
  // An empty strip: no tabs, offset 0, both timer carriers made.
  LTabStrip();
  // Stops both timers and destroys their carriers, frees the tabs and
  // destroys the strip's tool-tip window.
  ~LTabStrip() override;

  // Binds the strip to the owner's control (nothing when there is none),
  // registers an empty tool-tip for it and decides the classic look.
  void Attach(LWindow* owner, UINT id) override;

  // Appends a tab (the title cut to 259 units), lays the strip out and
  // answers the tab; null when out of memory.
  LTabStripTab* AddTab(const wchar_t* title);
  // Selects the tab when it is not selected yet, lays out and scrolls it into
  // view. No command is sent.
  void SelectTab(LTabStripTab* tab);
  // The tab at the index (null past the end or below 0), and selecting it.
  LTabStripTab* TabAt(int index) const;
  void SelectTabAt(int index);
  // The index of the selected tab, -1 when none.
  int GetSelectedIndex() const;

  // The command sent to the owner when a click changes the selection; 0 for
  // none.
  void SetAfterSelectionCommand(uint16_t command) { command_ = command; }
  uint16_t AfterSelectionCommand() const { return command_; }
  // The title's height in text lines; 0 means 1.3. Lays out again.
  void SetTitleSize(float lines);

  LTabStripTab* Tabs() const { return tabs_; }
  LTabStripTab* SelectedTab() const { return selected_; }
  LTabStripTab* HotTab() const { return hot_; }
  LTabStripTab* PressedTab() const { return pressed_; }
  bool SelectedInView() const { return selectedInView_; }
  int Offset() const { return offset_; }
  bool ClassicLook() const { return classicLook_; }
  bool LeftArrowHot() const { return leftHot_; }
  bool RightArrowHot() const { return rightHot_; }
  bool LeftArrowPressed() const { return leftPressed_; }
  bool RightArrowPressed() const { return rightPressed_; }
  bool LeftAutoRepeat() const { return leftRepeat_; }
  bool RightAutoRepeat() const { return rightRepeat_; }
  bool AnimationPending() const { return animationTimer_.Pending(); }
  bool RepeatPending() const { return repeatTimer_.Pending(); }

  // ---- Metrics from the strip's height h, each rounded half away from zero;
  // those marked "at least 1" are raised to 1.0 before rounding.
  int ArrowTopInset() const;     // 0.03 h, at least 1: the arrow shape's top
  int ArrowTopWidth() const;     // 0.9 h: the arrow's width
  int ArrowBottomWidth() const;  // 1.2 h: where the arrow's slant ends
  int TabHeight() const;         // 0.78 h, at least 1
  int SelectedTabTop() const;    // 0.05 h, at least 1
  int UnselectedTabTop() const;  // 0.15 h, at least 1
  int BottomInset() const;       // 0.1 h: the band under the tabs
  int TabPadding() const;        // 0.1 h, at least 1: the inner spacing
  int ArrowGlyphSize() const;    // 0.45 h
  int EndMargin() const;         // h / 2, whole division, at each end
  // The horizontal inset around a title: one character of the owner's font.
  int Inset() const;
  // 0.7 and 0.2 x (TabHeight - 2 TabPadding), at least 1.
  int CloseBoxSize() const;
  int CloseBoxGap() const;

  // ---- Layout and view tests.
  // The title's width in the title font, measured with GDI+; 0 without an
  // owner.
  virtual int MeasureTitle(const wchar_t* title);
  // Inset + title width + inset.
  int GetTabWidth(const LTabStripTab* tab);
  // Places every tab and title, repaints and records whether the selected
  // tab is in view. Nothing while the strip has no width or height.
  void Layout();
  // The tab less the shift lies left of the view, or plus the shift right of
  // it.
  bool IsTabOutOfView(const LTabStripTab* tab, int shift) const;
  // In view, but not entirely.
  bool IsTabCut(const LTabStripTab* tab) const;
  int TotalTabWidth() const;
  bool NeedsScrolling() const;
  // How far the row can scroll left of its start, 0 when it fits.
  int MaxScroll() const;
  bool LeftArrowActive() const;
  bool RightArrowActive() const;
  bool HitLeftArrow(int x, int y) const;
  bool HitRightArrow(int x, int y) const;
  // Null over an arrow; else the first tab whose rectangle holds the point,
  // edges included.
  LTabStripTab* HitTestTab(int x, int y) const;

  // ---- Scrolling.
  // 10 pixels towards the start (left arrow) or the end (right arrow), within
  // the limits.
  void ScrollLeft();
  void ScrollRight();
  // At once: the tab's far edge, then its near edge, brought inside the view.
  void ScrollIntoView(const LTabStripTab* tab);
  // Eases the row so that the tab's nearer edge comes to the view's edge
  // (within the scroll limits).
  void AnimateScrollTo(const LTabStripTab* tab);
  // The animation's offset at step of steps (1 .. steps) from start to
  // target: cubic ease-out, cut towards zero; the last step is the target.
  static int EasedOffset(int start, int target, int step, int steps);
  // One tick of the animation (the animation timer calls it).
  void AnimationTick();

  // ---- Colours: COLORREFs by the owner's dark-theme switch and whether the
  // strip's window is enabled (system colours in the light theme where the
  // look follows the system).
  COLORREF ArrowFaceColour() const;
  COLORREF ArrowGlyphColour() const;
  COLORREF TabFaceColour() const;
  COLORREF SelectedTabStartColour() const;
  COLORREF SelectedTabEndColour() const;
  COLORREF TextColour() const;
  COLORREF BackgroundColour() const;
  COLORREF OutlineColour() const;
  // The top and bottom colours of a tab's gradient, by its state.
  void GetTabColours(const LTabStripTab* tab, COLORREF* top, COLORREF* bottom) const;
  COLORREF TitleColour(const LTabStripTab* tab) const;

  // A new tab record: flag 1, no successor, the field and rectangles
  // cleared, the title copied (cut to 259 units), both further texts empty.
  static void InitTab(LTabStripTab* tab, const wchar_t* title);

  // The arrows' auto-repeat timer: kills a pending tick and sets it again at
  // 10 ms; each tick runs AutoRepeatStep. False when the timer cannot be set.
  bool StartRepeatTimer();
  void StopRepeatTimer();
  virtual void OnTimerTick();
  // One auto-repeat tick of the arrow last pressed: while it is held, one
  // scroll step and the next tick; once released, the easing that lines a
  // whole tab up with the view's edge.
  virtual void AutoRepeatStep();

  // ---- Input and painting.
  bool WantsCursor() override { return true; }
  void OnMouseLeave() override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnMButtonUp(int x, int y) override;
  void OnLButtonDblClk(int x, int y) override;
  bool OnKillFocus() override;
  void OnSize() override;
  void DrawBuffered(LDrawContext* context) override;

 private:
  bool Dark() const;
  bool Enabled() const;
  int Baseline() const { return height - BottomInset(); }
  HFONT MakeTitleFont() const;
  void Repaint();
  void ClearTip();
  void SetOffset(int offset);
  void SnapAfterRepeat(bool left);
  void DrawTab(LDrawContext* context, const LTabStripTab* tab);
  void DrawArrows(LDrawContext* context);

  HWND tip_ = nullptr;
  UINT id_ = 0;
  LTabStripTab* tabs_ = nullptr;
  LTabStripTab* selected_ = nullptr;
  LTabStripTab* hot_ = nullptr;
  LTabStripTab* pressed_ = nullptr;
  bool selectedInView_ = true;
  bool leftHot_ = false, rightHot_ = false;
  bool leftPressed_ = false, rightPressed_ = false;
  bool leftRepeat_ = false, rightRepeat_ = false;
  // The side whose auto-repeat ticks run: true left.
  bool repeatLeft_ = true;
  int offset_ = 0;
  float titleSize_ = 0.0f;
  int animationStart_ = 0, animationTarget_ = 0, animationSteps_ = 0, animationStep_ = 0;
  LTabStripTimer repeatTimer_;
  LTabStripTimer animationTimer_;
  uint16_t command_ = 0;
  bool classicLook_ = false;
};
