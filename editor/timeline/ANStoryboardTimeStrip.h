// The strip above the storyboard's slides (control 316 of the timeline
// panel, in the ruler's place while the storyboard is shown). It holds what
// the slide strip and the panel share: the slide list of the composition,
// the strip's time with its cursor, the page of slides shown and the
// selected slide; it shows each slide's start time and a cursor the user
// drags across the slides.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "ui/draw/LBrush.h"
#include "ui/draw/LCustomWindow.h"

class ANComposition;
class ANStoryboardPanel;

// Told when the storyboard's page of slides or its time changed.
class ANStoryboardListener {
 public:
  virtual ~ANStoryboardListener() = default;
  virtual void OnStoryboardPageChanged() = 0;
  virtual void OnStoryboardTimeChanged() = 0;
};

// The storyboard's windows paint with plain GDI: a solid box (right and
// bottom exclusive), and its outline pen pixels wide inside it.
void FillStoryboardBox(HDC dc, int left, int top, int right, int bottom, COLORREF colour);
void OutlineStoryboardBox(HDC dc, int left, int top, int right, int bottom, COLORREF colour, int pen);

class ANStoryboardTimeStrip : public LBufferedCustomWindowGdi {
 public:
  explicit ANStoryboardTimeStrip(ANStoryboardPanel* panel) : panel_(panel) {}
  ~ANStoryboardTimeStrip() override;

  void Attach(LWindow* owner, UINT id) override;
  void SetListener(ANStoryboardListener* listener) { listener_ = listener; }

  // The slide list from the composition (none without one); a strip whose
  // time is not positive takes the composition's current time. Repaints.
  void BuildSlideList(ANComposition* composition, bool scroll);
  // Forgets the composition and its slides.
  void Clear();
  ANComposition* Composition() const { return composition_; }
  const std::vector<double>& Slides() const { return slides_; }
  int SlideCount() const { return int(slides_.size()); }
  bool SlidesBuilt() const { return built_; }
  // The end of slide i: the next slide's start, or the composition's end.
  double SlideEnd(int i) const;
  // The slide whose span holds the time (the last one from its start to the
  // end); -1 without slides. Times before the first slide count as the first.
  int SlideAt(double time) const;

  double Time() const { return time_; }
  // Ignored while the cursor is dragged.
  void SetTime(bool scroll, double time);
  int CursorX() const { return cursorX_; }
  void SetCursorX(int x, bool notify);
  void TimeToCursorX(bool scroll);
  void CursorXToTime(bool notify);

  // The first slide time after the strip's time, else the last slide time,
  // else the strip's time.
  double GetSlideStartAfter() const;
  void StepBack();
  void StepForward();
  void GoToEnd();
  // The first page, the time at the first slide (0 without slides).
  void GoToStart();

  int FirstVisible() const { return firstVisible_; }
  // Clamped to the slides (and the add cell after them); true when changed.
  bool SetFirstVisible(int first);
  int SlidesPerPage() const { return slidesPerPage_; }
  void SetSlidesPerPage(int n) { slidesPerPage_ = n < 1 ? 1 : n; }
  // The x of a fraction of the slide at page index i, in a strip of width w.
  int PageX(int pageIndex, double fraction) const;

  double SelectedStart() const { return selectedStart_; }
  double SelectedEnd() const { return selectedEnd_; }
  void SetSelection(double start, double end) {
    selectedStart_ = start;
    selectedEnd_ = end;
  }

  void DrawBuffered(LGdiDrawContext* context) override;
  void OnMouseLeave() override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnRButtonDown(int x, int y) override;
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void NotifyTime();
  void NotifyPage();
  void EndDrag();
  // The timer's step of a cursor drag.
  void DragCursorTo(int x);
  int HandleHalfWidth() const;

  ANStoryboardPanel* panel_;
  ANComposition* composition_ = nullptr;
  bool dragging_ = false;
  bool dragTimerArmed_ = false;
  int cursorX_ = -1;
  COLORREF cursorColour_ = RGB(237, 59, 31);
  RECT handle_ = {};
  int firstVisible_ = 0;
  double time_ = 0;
  bool built_ = false;
  std::vector<double> slides_;
  double selectedStart_ = -1;
  double selectedEnd_ = -1;
  ANStoryboardListener* listener_ = nullptr;
  int slidesPerPage_ = 10;
  int lastDragX_ = -1;
  LGdiObject font_;
};
