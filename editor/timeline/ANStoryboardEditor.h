// The storyboard's slide strip (control 315 of the timeline panel, in the
// key tracks' place while the storyboard is shown): one thumbnail of the
// composition per slide with its duration, drawn while the strip paints,
// and the cell after the last slide that adds one. The user selects a
// slide with a click, and duplicates, deletes or plays it with the buttons
// of the slide under the mouse or its menu; a click on a slide's duration
// changes it. The edits change the keys of every object (ANStoryboardSlides)
// and are one undo step each ("Add animation key").
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "image/LImage.h"
#include "ui/draw/LBitmap.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LCustomWindow.h"

class ANComposition;
class ANCompositionRenderer;
class ANStoryboardSlideEdit;
class ANStoryboardTimeStrip;

// A rectangle of float pixels; empty when right <= left.
struct ANStoryboardRect {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(int x, int y) const { return !IsEmpty() && x >= left && x < right && y >= top && y < bottom; }
};

class ANStoryboardEditor : public LBufferedCustomWindowGdi {
 public:
  enum : UINT { kDeleteSlide = 1002, kDuplicateSlide = 1003, kPlaySlide = 5051 };

  ANStoryboardEditor(ANCompositionRenderer* renderer, ANStoryboardTimeStrip* strip)
      : renderer_(renderer),
        strip_(strip) {}

  // The slide duration dialog, which lies in a module above the timeline:
  // the program installs it. It answers the new length in ms, or a negative
  // number on Cancel.
  std::function<int32_t(HWND parent, int32_t maximumMs, double rate, int32_t lengthMs)> askSlideDuration;

  void Attach(LWindow* owner, UINT id) override;
  void DrawBuffered(LGdiDrawContext* context) override;
  void OnMouseLeave() override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnRButtonDown(int x, int y) override;
  void OnCommand(WPARAM wParam, UINT notificationCode) override;

  // The edits of the selected slide (else of the slide at the strip's time).
  void DuplicateSlide();
  void DeleteSlide();
  void AddFirstSlide();
  void EditSlideDuration();
  // Selects the slide whose span holds the time (none without slides).
  void SelectSlideAt(double time);
  void SelectSlide(int index);
  int SelectedSlide() const;
  // The thumbnails drawn by the last paint, for the checks.
  int ThumbnailsDrawn() const { return thumbnailsDrawn_; }

  // Geometry of the last paint.
  int SlidesPerPage() const { return slidesPerPage_; }
  // The cell of the slide at page index i (x, width) and the add cell.
  int CellLeft(int pageIndex) const;
  int CellWidth() const;
  const ANStoryboardRect& AddCell() const { return addCell_; }

 private:
  // The slide the edits work on: the selected one, else the one at the
  // strip's time; -1 without slides.
  int CurrentSlide() const;
  bool Run(const wchar_t* title, const wchar_t* line0, const wchar_t* line1,
           const std::function<bool(ANStoryboardSlideEdit&)>& edit);
  void AfterEdit(double selectTime, bool goToEnd);
  void LoadImages(int size);
  void LayoutButtons(int pageIndex);
  void ClearButtons();
  int SlideIndexAt(int x) const;
  void DrawSlides(HDC dc, int x, int y);
  void DrawAddCell(HDC dc, int x, int cellTop, int cellHeight);
  void DrawButtons(HDC dc);
  void DrawHoverLabel(HDC dc, const wchar_t* text, int x, int y);
  void SelectSlideAtPoint(int x, bool buttonHit);
  void LogLayout();

  ANCompositionRenderer* renderer_;
  ANStoryboardTimeStrip* strip_;
  int slidesPerPage_ = 10;
  double selectedEnd_ = -1;
  double selectedStart_ = -1;
  int hoveredSlide_ = -1;
  double hoveredDuration_ = 0;
  ANStoryboardRect play_, delete_, duplicate_;
  ANStoryboardRect durationLabel_;
  ANStoryboardRect addCell_;
  // Play, plus, delete, delete hovered, duplicate, duplicate hovered.
  LPictureBitmap images_[6];
  int imageSize_ = 0;
  bool overAddCell_ = false, overDelete_ = false, overDuplicate_ = false, overPlay_ = false, overDuration_ = false;
  bool pressed_ = false;
  int pressState_ = 1;
  LGdiObject labelFont_;
  LImage thumbnail_;
  int thumbnailsDrawn_ = 0;
  // The slide under the mouse as painted: its start and length.
  double hoveredStart_ = -1;
  double hoveredLength_ = 0;
  int thumbTop_ = 0;
  int thumbHeight_ = 0;
  std::wstring lastLayout_;
};
