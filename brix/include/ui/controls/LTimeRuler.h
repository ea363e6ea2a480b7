// The horizontal time ruler: a custom-drawn control that maps a time range
// in milliseconds onto its width, shows a cursor (the current time) the user
// drags, keeps named, coloured bookmarks, zooms and scrolls its visible
// range and reports every change to one listener. Rows, curve editors and
// storyboards map times to pixels through it (TimeToX, XToTime). Derived
// rulers replace the painting, the time format and the context menu.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/controls/LTooltips.h"
#include "ui/draw/LCustomWindow.h"

class LWindow;

// One bookmark; a heap block each, owned by the ruler's list (newest first).
struct LRulerBookmark {
  LRulerBookmark* next = nullptr;
  wchar_t name[260] = {};
  int32_t time = 0;
  COLORREF colour = 0;
};

// The ruler's reports. The default does nothing; the owner calls
// OnBookmarkRemoved itself when it deletes a bookmark.
class LTimeRulerListener {
 public:
  virtual ~LTimeRulerListener() = default;
  virtual void OnRangeChanged() {}
  virtual void OnScrolledToCursor() {}
  virtual void OnCursorMoved() {}
  virtual void OnDragBegin() {}
  virtual void OnDragEnd() {}
  virtual void OnDoubleClick(int x) { (void)x; }
  virtual void OnBookmarkAdded(LRulerBookmark* bookmark) { (void)bookmark; }
  virtual void OnBookmarkMoved(LRulerBookmark* bookmark, int32_t oldTime) { (void)bookmark, (void)oldTime; }
  virtual void OnBookmarkRemoved(LRulerBookmark* bookmark) { (void)bookmark; }
  virtual void OnBookmarkClicked(LRulerBookmark* bookmark) { (void)bookmark; }
  virtual void OnBookmarkDragEnd(LRulerBookmark* bookmark) { (void)bookmark; }
};

class LTimeRuler : public LCustomWindowGdi {
 public:
  enum : int32_t {
    kMovesCursor = 1,     // clicks and drags move the cursor
    kZoomItems = 2,       // zoom items in the menu
    kBookmarkDrags = 8,   // bookmarks can be clicked and dragged
    kBookmarkItems = 16,  // bookmark items in the menu
  };
  enum : UINT {
    kCommandZoomIn = 20,
    kCommandZoomOut = 30,
    kCommandZoomFull = 40,
    kCommandSetBookmark = 60,
    kCommandRemoveBookmark = 70,
    kCommandEditBookmark = 80,
    kCommandTrim = 90,
  };
  enum : UINT_PTR { kHoverTimer = 1 };

  LTimeRuler();
  // Kills the timers, destroys the timer window, frees the bookmarks.
  ~LTimeRuler() override;

  // Becomes the dialog's control id; the dialog receives the menu commands.
  void Attach(LWindow* owner, UINT id) override;
  void SetListener(LTimeRulerListener* listener) { listener_ = listener ? listener : &idle_; }
  LTimeRulerListener* Listener() const { return listener_; }

  // The size as the window would have it (usable width = width - 1); the
  // window's WM_SIZE sets it too.
  void SetSize(int w, int h);

  void SetLength(int32_t ms);
  int32_t Length() const { return length_; }
  // Ordered; start kept to 0..length - minimum span, end to start +
  // minimum span..length. No callback.
  void SetVisibleRange(int32_t a, int32_t b);
  virtual void GetVisibleRange(int32_t* start, int32_t* end) const;
  int32_t VisibleStart() const { return start_; }
  int32_t VisibleEnd() const { return end_; }
  int32_t Span() const { return span_; }
  void SetMinimumSpan(int32_t ms);
  int32_t MinimumSpan() const { return minimumSpan_; }
  // Cursor kept to 0..length; with scroll the range follows it (follow mode
  // keeps it at the edge it crossed, page mode pages) and the listener hears
  // OnScrolledToCursor.
  void SetCursor(int32_t t, bool scroll);
  // The cursor moved by the user (a click, a drag): SetCursor here; a
  // derived ruler puts it on a frame start and snaps it.
  virtual void SetCursorTime(int32_t t, bool scroll) { SetCursor(t, scroll); }
  int32_t Cursor() const { return cursor_; }
  void SetFollowMode(bool on) { followMode_ = on; }
  void SetFlags(int32_t flags) { flags_ = flags; }
  int32_t Flags() const { return flags_; }
  // Tick unit 0 (milliseconds) or 2 (frames at numerator / denominator).
  void SetTickUnit(int32_t unit, int32_t numerator, int32_t denominator);
  void SetHandleShown(bool on) { handleShown_ = on; }
  void SetSetBookmarkEnabled(bool on) { setBookmarkEnabled_ = on; }

  virtual int TimeToX(int32_t t) const;
  virtual double TimeToXExact(double t) const;
  virtual int32_t XToTime(int x) const;
  int UsableWidth() const { return usableWidth_; }

  bool CanZoomIn() const;
  bool CanZoomOut() const;
  void ZoomIn();
  void ZoomOut();
  void ZoomFull();
  void ZoomToSpan(int32_t span, int32_t centre);
  // The wheel's zoom about the time under x by the factor.
  void ZoomAroundX(int x, double factor);
  // The horizontal wheel: moves the range by delta x span / 120.
  void ScrollBy(int delta);

  LRulerBookmark* AddBookmark(const wchar_t* name, int32_t time, COLORREF colour);
  // Appends at the tail (a loaded list keeps its file order).
  LRulerBookmark* AppendBookmark(const wchar_t* name, int32_t time, COLORREF colour);
  // Unlinks and frees; the dragged and menu bookmarks are forgotten when
  // they were it. False when the list does not hold it.
  bool DeleteBookmark(LRulerBookmark* bookmark);
  void DeleteAllBookmarks();
  LRulerBookmark* Bookmarks() const { return bookmarks_; }
  int BookmarkCount() const;
  void EditMenuBookmark(const wchar_t* name, int32_t time, COLORREF colour);
  LRulerBookmark* MenuBookmark() const { return menuBookmark_; }
  void SetMenuBookmark(LRulerBookmark* bookmark) { menuBookmark_ = bookmark; }
  int32_t MenuTime() const { return menuTime_; }
  void SetMenuTime(int32_t t) { menuTime_ = t; }
  LRulerBookmark* DraggedBookmark() const { return draggedBookmark_; }
  virtual void SetBookmarkTime(LRulerBookmark* bookmark, int32_t time);
  // The bookmark whose column lies within 1.375 characters of x (of two,
  // the one on x's side of their midpoint); null for none.
  virtual LRulerBookmark* FindBookmarkNear(int x) const;

  virtual void FormatTime(int32_t t, wchar_t* text260) const;
  virtual void GetTickIntervals(int32_t* major, int32_t* minor) const;
  // 65 % of the height: the bookmark band lies below.
  int GetBandTop() const { return height * 65 / 100; }
  void ShowTimeTip(const wchar_t* text, int x);
  void HideTimeTip();
  void SetFixedTipText(const wchar_t* text);

  bool IsDragging() const { return dragging_; }
  COLORREF CursorColour() const { return cursorColour_; }
  const RECT& HandleRect() const { return handle_; }

  // Mouse and paint handling (virtual in the custom window).
  void Draw(LGdiDrawContext* context) override;
  void OnSize() override;
  void OnMouseEnter() override;
  void OnMouseLeave() override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnRButtonUp(int x, int y) override;
  void OnMouseWheel(int x, int y, int delta) override;
  void OnMouseHWheel(int x, int y, int delta) override;
  void OnLButtonDblClk(int x, int y) override;
  // Menu commands go on to the parent.
  void OnCommand(WPARAM wParam, UINT notificationCode) override;
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  // The hover timer's work: the current mouse position goes to
  // OnTrackMouse.
  void OnHoverTimer();
  virtual void OnTrackMouse(int x, int y);

  // Paints the base ruler (background, band, ticks and labels, bookmarks,
  // cursor) into a DC of the ruler's size.
  void PaintBase(HDC dc);
  // The bookmarks and the cursor: shared by derived paintings.
  void PaintBookmarksAndCursor(HDC dc);
  // The base context menu's items (zoom, bookmarks, trim) for a click at x.
  void AppendMenuItems(HMENU menu, int x, int y);
  void Repaint();

 protected:
  void RecomputeSpan();
  LWindow* Parent() const { return parent_; }
  bool InBand(int y) const { return y >= GetBandTop(); }
  void SetDragging(bool on) { dragging_ = on; }
  void SetDraggedBookmark(LRulerBookmark* bookmark) { draggedBookmark_ = bookmark; }

  HWND timerWindow_ = nullptr;
  LTimeRulerListener idle_;
  LTimeRulerListener* listener_ = &idle_;
  int32_t flags_ = 31;
  int32_t length_ = 0;
  int32_t start_ = 0;
  int32_t end_ = 0;
  int32_t span_ = 0;
  int32_t cursor_ = 0;
  RECT handle_ = {0, 0, 0, 0};
  bool setBookmarkEnabled_ = true;
  bool followMode_ = true;
  int usableWidth_ = 0;
  int32_t tickUnit_ = 0;
  int32_t rateNumerator_ = 30;
  int32_t rateDenominator_ = 1;
  int32_t minimumSpan_ = 9;
  bool dragging_ = false;
  bool handleShown_ = true;
  LWindow* parent_ = nullptr;
  LRulerBookmark* bookmarks_ = nullptr;
  LRulerBookmark* draggedBookmark_ = nullptr;
  bool tipShown_ = false;
  int tipX_ = -1;
  wchar_t tipText_[260] = {};
  wchar_t fixedTipText_[260] = {};
  LTrackingTip tip_;
  int32_t menuTime_ = 0;
  LRulerBookmark* menuBookmark_ = nullptr;
  COLORREF cursorColour_ = RGB(237, 59, 31);
  COLORREF bandTop_ = RGB(187, 201, 225);
  COLORREF bandBottom_ = RGB(167, 186, 217);
  COLORREF background_ = RGB(255, 255, 255);
  COLORREF border_ = RGB(173, 173, 173);
  COLORREF text_ = RGB(0, 0, 0);
  int majorTick_ = 6;
  int minorTick_ = 3;
  bool millisecondsFormat_ = true;
  int labelWidth_ = 0;
  int labelHeight_ = 0;
  bool mouseTimerArmed_ = false;
};

// The base ruler's tick intervals for a span: in milliseconds (unit 0) or
// frames (unit 2, at numerator / denominator frames per second).
void TimeRulerTickIntervals(int32_t span, int32_t unit, int32_t numerator, int32_t denominator, int32_t* major,
                            int32_t* minor);
