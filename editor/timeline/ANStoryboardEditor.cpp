/*
 * Paints one page of storyboard slides with their durations and buttons, and turns mouse input on
 * them into selection, play requests and slide edits. The time strip holds the slide list, the
 * page position and the time cursor; painting sets how many slides a page has and stores the boxes
 * of the add cell and duration label that the mouse handlers test. The selection is kept as start
 * and end times, not as an index. Edits go through Run and then AfterEdit, which rebuilds the list
 * and selects again by time.
 */
#include "ANStoryboardEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "ANStoryboardSlides.h"
#include "ANStoryboardTimeStrip.h"
#include "gen/LCancelCheck.h"
#include "gen/LLog.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "product/SVarTest.h"
#include "render/ANCompositionRenderer.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/draw/LGdiFont.h"
#include "ui/window/LProgressDialog.h"
#include "ui/window/LWindow.h"

namespace {

// The pictures of the buttons: play, plus, delete (normal, hovered),
// duplicate (normal, hovered).
constexpr int kPictureIds[6] = {488, 344, 486, 487, 369, 370};

// Besides showing the button, this switch changes how SelectSlideAtPoint moves the strip's cursor
// and time.
bool PlayButtonOn() { return SVarIsOn(L"Gocj"); }
bool DeleteButtonOn() { return SVarTestVariant("KESTROVADelslidestorybrdon", "KESTROVADelslidestorybrdoff") == 0; }

ANStoryboardRect RectAt(float left, float top, float size) {
  return ANStoryboardRect{left, top, left + size, top + size};
}

}  // namespace

void ANStoryboardEditor::Attach(LWindow* owner, UINT id) {
  LBufferedCustomWindowGdi::Attach(owner, id);
  // The font is measured from the window, so it can only be made once that exists; until then
  // DrawSlides uses the default GUI font.
  if (Window()) MakeFontFromWindow(&labelFont_, Window(), CharsToPixelsX(0.35f), false, true);
}

void ANStoryboardEditor::LoadImages(int size) {
  // Remembered so that DrawBuffered reloads the pictures only when the size changes; LayoutButtons
  // also takes the button size from it.
  imageSize_ = size;
  for (int i = 0; i < 6; ++i) images_[i].LoadRcdataImage(MAKEINTRESOURCEW(kPictureIds[i]), size, size);
}

// The width is divided without the margins, which CellLeft adds between cells. The max guards the
// division before the first paint has set the count.
int ANStoryboardEditor::CellWidth() const { return int(width) / std::max(slidesPerPage_, 1); }

int ANStoryboardEditor::CellLeft(int pageIndex) const {
  // As the time strip places the slides' starts.
  return pageIndex * (CharsToPixelsX(1.5f) + CellWidth());
}

// The margin after a cell counts as part of it: with a margin of 20 and cells of 200, x 210 gives
// page 0 and x 230 gives page 1. The result can lie past the last slide, so callers compare it
// with SlideCount.
int ANStoryboardEditor::SlideIndexAt(int x) const {
  const int m = CharsToPixelsX(1.5f);
  const int page = std::max(x, 0) / std::max(m + CellWidth(), 1);
  return strip_->FirstVisible() + page;
}

void ANStoryboardEditor::DrawBuffered(LGdiDrawContext* context) {
  HDC dc = context->Dc();
  if (!dc) return;
  const int w = int(width), h = int(height);
  FillStoryboardBox(dc, 0, 0, w, h, RGB(64, 64, 64));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  thumbnailsDrawn_ = 0;
  if (w > 0) {
    // If 44.6 lines measure 700 pixels, a width of 140 or more gives 5 slides and a width of 100
    // gives 7. This must come before the slides are drawn, because the cell positions and the
    // strip's page depend on it.
    slidesPerPage_ = std::max(5, LinesToPixelsY(44.6f) / w);
    strip_->SetSlidesPerPage(slidesPerPage_);
    // The correction is 0 at 5 slides a page and (25 - 35) / 2 = -5 pixels at 7, so the buttons
    // shrink along with the cells.
    const int size = std::max(CharsToPixelsX(4.249f) + (25 - 5 * slidesPerPage_) / 2, 8);
    if (size != imageSize_) LoadImages(size);
  }
  ANComposition* composition = strip_->Composition();
  if (!composition) {
    LGdiObject font(CreateFontFace(-2 * LinesToPixelsY(0.8f), false, false, false, L"Arial"));
    HGDIOBJ old = SelectObject(dc, font.Get() ? font.Get() : GetStockObject(DEFAULT_GUI_FONT));
    RECT box = {0, 0, w, h};
    DrawTextW(dc, L"Slideshow\nDrag your image and video clips here.", -1, &box, DT_CENTER | DT_NOPREFIX);
    SelectObject(dc, old);
    return;
  }
  DrawSlides(dc, 10, 10);
  DrawButtons(dc);
  if (_wgetenv(L"KESTROVA_LOG_LAYOUT")) LogLayout();
  // The time cursor, when the strip's time is on the page.
  const int x = strip_->CursorX();
  if (x >= 0 && x < w) FillStoryboardBox(dc, x, 0, x + 1, h, RGB(237, 59, 31));
}

// Draws slides from the strip's first visible one until a cell would start past the right edge,
// then the add cell in the next place if it still fits. It also records the duration label of the
// hovered slide for the mouse handlers.
void ANStoryboardEditor::DrawSlides(HDC dc, int x0, int y0) {
  (void)x0;
  ANComposition* composition = strip_->Composition();
  const int w = int(width), H = int(height);
  const int m = CharsToPixelsX(1.5f);
  // Leaves room for the duration text below. With a height of 200 and 1.5 lines of 24 pixels, the
  // cell is min(170, 176) = 170 high, and a y0 of 10 leaves 160 for the thumbnail.
  const int cellHeight = std::min(int(H * 0.85), H - LinesToPixelsY(1.5f));
  const int c = CellWidth();
  const int thumbHeight = std::max(cellHeight - y0, 1);
  thumbTop_ = y0;
  thumbHeight_ = thumbHeight;
  // The composition fitted into the cell, keeping its aspect.
  const double aspect = composition->Aspect() > 0 ? composition->Aspect() : 16.0 / 9.0;
  // Fitted to the width first, then to the height if that is too tall. A cell of 200 at 16:9 gives
  // 200 x 112; with only 90 pixels of height it becomes 160 x 90.
  int tw = c, th = int(c / aspect);
  if (th > thumbHeight) th = thumbHeight, tw = int(thumbHeight * aspect);
  tw = std::max(tw, 1), th = std::max(th, 1);
  const std::vector<double>& slides = strip_->Slides();
  const int count = int(slides.size());
  HGDIOBJ oldFont = SelectObject(dc, labelFont_.Get() ? labelFont_.Get() : GetStockObject(DEFAULT_GUI_FONT));
  // Emptied on each paint, so no old box can be hit when the hovered slide is not drawn.
  durationLabel_ = ANStoryboardRect{};
  int page = 0;
  LNeverCancel never;
  for (int i = strip_->FirstVisible(); i < count; ++i, ++page) {
    const int x = CellLeft(page);
    if (x >= w) break;
    const double t = slides[size_t(i)];
    // Both ends must match within half a millisecond, so a slide whose length has changed is not
    // shown as selected until it is selected again.
    const bool selected = selectedEnd_ >= 0 && std::fabs(strip_->SlideEnd(i) - selectedEnd_) < 0.5 &&
                          std::fabs(t - selectedStart_) < 0.5;
    FillStoryboardBox(dc, x - m / 2, 0, x + c + m / 2, H, selected ? RGB(100, 100, 100) : RGB(48, 48, 48));
    // The frame is rendered during the paint, with a token that never cancels. When there is no
    // renderer or it fails, the cell keeps its plain background and the duration is still printed.
    if (renderer_ && renderer_->RenderFrame(never, composition, t, tw, th, &thumbnail_)) {
      LImage::DrawToDC(dc, thumbnail_, x + (c - tw) / 2, y0 + (thumbHeight - th) / 2);
      ++thumbnailsDrawn_;
    }
    const double seconds = (strip_->SlideEnd(i) - t) / 1000.0;
    wchar_t label[64];
    swprintf(label, 64, L"%.3f sec", seconds);
    SIZE size = {};
    GetTextExtentPoint32W(dc, label, int(wcslen(label)), &size);
    const int lx = x + (c - size.cx) / 2, ly = y0 + thumbHeight + 2;
    FillStoryboardBox(dc, lx - 2, ly, lx + size.cx + 2, ly + size.cy, RGB(48, 48, 48));
    TextOutW(dc, lx, ly, label, int(wcslen(label)));
    if (i == hoveredSlide_) {
      durationLabel_ = ANStoryboardRect{float(lx - 2), float(ly), float(lx + size.cx + 2), float(ly + size.cy)};
      hoveredDuration_ = seconds;
      hoveredStart_ = t;
      hoveredLength_ = strip_->SlideEnd(i) - t;
    }
    FillStoryboardBox(dc, x + c + m / 2 - 1, 0, x + c + m / 2, H, RGB(0, 0, 0));
  }
  SelectObject(dc, oldFont);
  // Stays empty when the cell falls off the page, so that neither a hover nor a click can hit it.
  addCell_ = ANStoryboardRect{};
  const int x = CellLeft(page);
  if (x < w) DrawAddCell(dc, x, y0, thumbHeight);
}

void ANStoryboardEditor::LogLayout() {
  // For the checks that drive the storyboard with real input: where its
  // parts lie on the screen (each paint that changed them).
  RECT e = {}, s = {};
  GetWindowRect(Window(), &e);
  // A strip without a window is logged as four zeros.
  if (strip_->Window()) GetWindowRect(strip_->Window(), &s);
  const auto box = [](const ANStoryboardRect& r, wchar_t* out, int size) {
    swprintf(out, size_t(size), L"%d %d %d %d", int(r.left), int(r.top), int(r.right), int(r.bottom));
  };
  wchar_t add[64], duplicate[64], remove[64];
  box(addCell_, add, 64);
  box(duplicate_, duplicate, 64);
  box(delete_, remove, 64);
  wchar_t text[600];
  swprintf(text, 600,
           L"Storyboard view: editor %ld %ld %ld %ld, strip %ld %ld %ld %ld, first %d, per page %d, cell %d %d %d, "
           L"thumb %d %d, slides %d, thumbnails %d, add %ls, duplicate %ls, delete %ls, selected %d, cursor %d",
           long(e.left), long(e.top), long(e.right), long(e.bottom), long(s.left), long(s.top), long(s.right),
           long(s.bottom), strip_->FirstVisible(), slidesPerPage_, CellLeft(0), CellLeft(1) - CellLeft(0), CellWidth(),
           thumbTop_, thumbHeight_, strip_->SlideCount(), thumbnailsDrawn_, add, duplicate, remove, SelectedSlide(),
           strip_->CursorX());
  if (lastLayout_ == text) return;
  lastLayout_ = text;
  LogText(text);
}

void ANStoryboardEditor::DrawAddCell(HDC dc, int x, int cellTop, int cellHeight) {
  LGdiObject font(CreateFontFace(-int(1.5 * LinesToPixelsY(0.8f)), false, false, false, L"Arial"));
  HGDIOBJ old = SelectObject(dc, font.Get() ? font.Get() : GetStockObject(DEFAULT_GUI_FONT));
  SIZE plus = {};
  GetTextExtentPoint32W(dc, L"+", 1, &plus);
  // Twice the smaller side of the plus sign in this font, but at least 16 pixels.
  const int side = std::max(2 * int(std::min(plus.cx, plus.cy)), 16);
  const int left = x + 4, top = cellTop + (cellHeight - side) / 2;
  COLORREF fill = RGB(48, 48, 48);
  // The cell stays dark until the slides are built, which matches the mouse handlers: they ignore
  // it until then. After that, state 2 is hovered, 3 is pressed and others are idle.
  if (strip_->SlidesBuilt())
    fill = pressState_ == 2 ? RGB(110, 110, 110) : pressState_ == 3 ? RGB(75, 75, 75) : RGB(100, 100, 100);
  FillStoryboardBox(dc, left, top, left + side, top + side, fill);
  OutlineStoryboardBox(dc, left, top, left + side, top + side, RGB(0, 0, 0), 2);
  const int picture = side * 3 / 4;
  if (images_[1].Handle())
    images_[1].AlphaBlendStretched(dc, left + (side - picture) / 2, top + (side - picture) / 2, picture, picture);
  addCell_ = ANStoryboardRect{float(left), float(top), float(left + side), float(top + side)};
  SetTextColor(dc, RGB(255, 255, 255));
  // The count 29 is the length of the text and has to change with it.
  if (strip_->SlideCount() == 0)
    TextOutW(dc, left + side + 8, top + (side - plus.cy) / 2, L"Click to add your first slide", 29);
  else if (overAddCell_)
    DrawHoverLabel(dc, L"Duplicate from previous slide", left + side + 8, top);
  SelectObject(dc, old);
}

void ANStoryboardEditor::DrawHoverLabel(HDC dc, const wchar_t* text, int x, int y) {
  LGdiObject font(CreateFontFace(-int(1.2 * LinesToPixelsY(0.8f)), false, false, false, L"MS Shell Dlg 2"));
  HGDIOBJ old = SelectObject(dc, font.Get() ? font.Get() : GetStockObject(DEFAULT_GUI_FONT));
  SIZE size = {};
  GetTextExtentPoint32W(dc, text, int(wcslen(text)), &size);
  // The far edges are limited first and 0 is applied last, so a text larger than the window still
  // shows its beginning.
  x = std::max(0, std::min(x, int(width) - int(size.cx) - 6));
  y = std::max(0, std::min(y, int(height) - int(size.cy) - 4));
  FillStoryboardBox(dc, x, y, x + size.cx + 6, y + size.cy + 4, RGB(255, 255, 255));
  SetTextColor(dc, RGB(0, 0, 35));
  TextOutW(dc, x + 3, y + 2, text, int(wcslen(text)));
  // DrawBuffered sets white once for the whole paint, so the colour has to be put back for the
  // text drawn later.
  SetTextColor(dc, RGB(255, 255, 255));
  SelectObject(dc, old);
}

// Uses the boxes that the last mouse move left, and skips one that is empty or sticks out at the
// right or bottom. The hover labels come after all the buttons so that they lie on top.
void ANStoryboardEditor::DrawButtons(HDC dc) {
  const auto draw = [&](const ANStoryboardRect& r, LPictureBitmap& picture, int pictureSize) {
    if (r.IsEmpty() || r.right > width || r.bottom > height) return;
    FillStoryboardBox(dc, int(r.left), int(r.top), int(r.right), int(r.bottom), RGB(75, 75, 75));
    OutlineStoryboardBox(dc, int(r.left), int(r.top), int(r.right), int(r.bottom), RGB(160, 160, 160), 1);
    if (picture.Handle())
      picture.AlphaBlendStretched(dc, int(r.left + (r.right - r.left - pictureSize) / 2),
                                  int(r.top + (r.bottom - r.top - pictureSize) / 2), pictureSize, pictureSize);
  };
  const int small = CharsToPixelsX(3.0f);
  draw(delete_, images_[overDelete_ ? 3 : 2], small);
  draw(duplicate_, images_[overDuplicate_ ? 5 : 4], small);
  draw(play_, images_[0], imageSize_ * 3 / 4);
  if (overDelete_ && !delete_.IsEmpty())
    DrawHoverLabel(dc, L"Delete this slide", int(delete_.left), int(delete_.bottom) + 2);
  if (overDuplicate_ && !duplicate_.IsEmpty())
    DrawHoverLabel(dc, L"Duplicate this slide", int(duplicate_.left), int(duplicate_.bottom) + 2);
  if (overPlay_ && !play_.IsEmpty()) DrawHoverLabel(dc, L"Play this slide", int(play_.left), int(play_.bottom) + 2);
}

// Forgets the hovered slide as well, so the next paint records no duration label either.
void ANStoryboardEditor::ClearButtons() {
  play_ = delete_ = duplicate_ = ANStoryboardRect{};
  durationLabel_ = ANStoryboardRect{};
  overDelete_ = overDuplicate_ = overPlay_ = overDuration_ = false;
  hoveredSlide_ = -1;
}

void ANStoryboardEditor::LayoutButtons(int pageIndex) {
  play_ = delete_ = duplicate_ = ANStoryboardRect{};
  const int index = strip_->FirstVisible() + pageIndex;
  if (pageIndex < 0 || index >= strip_->SlideCount()) return;
  // The buttons end at 94% of the cell. With a width of 1000, 5 slides a page and a margin of 20,
  // page index 1 gives 20 + 1.94 x 200 = 408, inside a cell that runs from 220 to 420.
  const float R = float(pageIndex * CharsToPixelsX(1.5f)) + float((pageIndex + 0.94) * width / slidesPerPage_);
  const float top = float(CharsToPixelsX(0.75f));
  const float size = float(std::max(imageSize_, 8));
  float right = R;
  // Buttons are placed from right to left, and each moves the edge for the next, so one that is
  // switched off leaves no gap.
  if (PlayButtonOn()) {
    play_ = RectAt(right - size, top, size);
    right -= size + 2;
  }
  if (DeleteButtonOn()) {
    delete_ = RectAt(right - size, top, size);
    right -= size + 2;
  }
  duplicate_ = RectAt(right - size, top, size);
}

void ANStoryboardEditor::OnMouseMove(int x, int y) {
  if (!strip_->Composition()) return;
  const bool overAdd = strip_->SlidesBuilt() && addCell_.Contains(x, y);
  overAddCell_ = overAdd;
  bool hand = false;
  if (overAdd) {
    // While the mouse button is down the state is kept: a press begun elsewhere does not become a
    // press on the add cell by moving onto it.
    if (!pressed_) pressState_ = 2;
    hand = true;
  } else {
    // Only the hover state is dropped. A press that began on the cell stays at 3, so moving off
    // and back before the release still adds a slide.
    if (pressState_ == 2) pressState_ = 1;
    const int index = SlideIndexAt(x);
    if (index < strip_->SlideCount()) {
      LayoutButtons(index - strip_->FirstVisible());
      // The old box belongs to the slide just left. The next paint measures the new one, so the
      // duration can be hit only from a later move on.
      if (index != hoveredSlide_) durationLabel_ = ANStoryboardRect{};
      hoveredSlide_ = index;
      overDelete_ = delete_.Contains(x, y);
      overDuplicate_ = duplicate_.Contains(x, y);
      overPlay_ = play_.Contains(x, y);
      overDuration_ = durationLabel_.Contains(x, y);
      hand = overDelete_ || overDuplicate_ || overPlay_ || overDuration_;
    } else {
      ClearButtons();
    }
  }
  if (hand) SetCursor(LoadCursorW(nullptr, IDC_HAND));
  InvalidateWindow(this);
}

void ANStoryboardEditor::OnMouseLeave() {
  ClearButtons();
  overAddCell_ = false;
  // A press in progress keeps its state, which OnLButtonUp still has to read.
  if (!pressed_) pressState_ = 1;
  InvalidateWindow(this);
}

// Finds the selected start in the strip's current list to within half a millisecond. The result is
// -1 with no selection, and also when an edit has moved the slide and nothing has selected it
// again.
int ANStoryboardEditor::SelectedSlide() const {
  if (selectedStart_ < 0) return -1;
  const std::vector<double>& slides = strip_->Slides();
  for (int i = 0; i < int(slides.size()); ++i)
    if (std::fabs(slides[size_t(i)] - selectedStart_) < 0.5) return i;
  return -1;
}

// Without a selection, the slide at the strip's time is used. The result can still be negative,
// which the edits check.
int ANStoryboardEditor::CurrentSlide() const {
  const int selected = SelectedSlide();
  return selected >= 0 ? selected : strip_->SlideAt(strip_->Time());
}

// An index outside the list, such as -1, clears the selection. The strip is given the same times,
// so both views mark the same slide.
void ANStoryboardEditor::SelectSlide(int index) {
  if (index < 0 || index >= strip_->SlideCount()) {
    selectedStart_ = selectedEnd_ = -1;
  } else {
    selectedStart_ = strip_->Slides()[size_t(index)];
    selectedEnd_ = strip_->SlideEnd(index);
  }
  strip_->SetSelection(selectedStart_, selectedEnd_);
  InvalidateWindow(this);
}

void ANStoryboardEditor::SelectSlideAt(double time) { SelectSlide(strip_->SlideAt(time)); }

void ANStoryboardEditor::SelectSlideAtPoint(int x, bool buttonHit) {
  const int index = SlideIndexAt(x);
  // A click past the last slide leaves the selection and the cursor as they are.
  if (index >= strip_->SlideCount()) return;
  // The strip's cursor goes to the slide under the mouse.
  const int page = index - strip_->FirstVisible();
  // How far into the cell the click lies: x 270 in a cell that starts at 220 and is 200 wide gives
  // 0.25. A click in the margin after the cell is held at 1.
  const double fraction = std::clamp(double(x - CellLeft(page)) / std::max(CellWidth(), 1), 0.0, 1.0);
  // Has to be read before SelectSlide changes the selection.
  const bool wasSelected = SelectedSlide() == index;
  if (PlayButtonOn()) {
    strip_->SetCursorX(strip_->PageX(page, fraction), false);
    // A second click on the selected slide clears the selection. A click on a button must not,
    // because the button's action works on the selected slide.
    SelectSlide(wasSelected && !buttonHit ? -1 : index);
    if (selectedStart_ >= 0) strip_->SetTime(false, selectedStart_);
    InvalidateWindow(strip_);
  } else {
    strip_->SetCursorX(std::max(strip_->PageX(page, fraction) - 1, 0), true);
    SelectSlide(wasSelected && !buttonHit ? -1 : index);
  }
}

void ANStoryboardEditor::OnLButtonDown(int x, int y) {
  if (!strip_->Composition()) return;
  pressed_ = true;
  const bool onAdd = strip_->SlidesBuilt() && addCell_.Contains(x, y);
  // State 3 marks a press that began on the add cell; OnLButtonUp adds a slide only for such a
  // press.
  pressState_ = onAdd ? 3 : 1;
  if (!onAdd) {
    const bool button = delete_.Contains(x, y) || duplicate_.Contains(x, y) || play_.Contains(x, y);
    // Selecting on the press makes the slide under a button the current one, which delete and
    // duplicate then work on at the release.
    SelectSlideAtPoint(x, button);
  }
  // With the capture, the release arrives here even when the mouse has left the window.
  SetCapture(Window());
  InvalidateWindow(this);
}

void ANStoryboardEditor::OnLButtonUp(int x, int y) {
  if (GetCapture() == Window()) ReleaseCapture();
  // The press is copied before it is reset, so the state is already idle when an edit below opens
  // its progress dialog.
  const bool wasPressed = pressed_;
  const bool pressedOnAdd = pressState_ == 3;
  pressed_ = false;
  pressState_ = 1;
  ANComposition* composition = strip_->Composition();
  // A release whose press this window did not see does nothing.
  if (!composition || !wasPressed) return;
  if (delete_.Contains(x, y)) {
    DeleteSlide();
    // After the delete, the list may no longer reach the cell under the mouse, and its buttons
    // would then belong to no slide.
    if (SlideIndexAt(x) >= strip_->SlideCount()) ClearButtons();
  } else if (duplicate_.Contains(x, y)) {
    DuplicateSlide();
  } else if (play_.Contains(x, y)) {
    NotifyParent(kPlaySlide, 0, 0);
  } else if (durationLabel_.Contains(x, y)) {
    EditSlideDuration();
  } else if (pressedOnAdd && addCell_.Contains(x, y) && composition->FirstObject()) {
    // Adding to a storyboard that has slides means duplicating the last one. It is selected first
    // because DuplicateSlide takes the current slide.
    if (strip_->SlideCount() > 0) {
      SelectSlide(strip_->SlideCount() - 1);
      DuplicateSlide();
    } else {
      AddFirstSlide();
    }
  }
  InvalidateWindow(this);
}

void ANStoryboardEditor::OnRButtonDown(int x, int y) {
  (void)y;
  if (!strip_->Composition()) return;
  // Passing true keeps an already selected slide selected, so the menu commands act on the slide
  // that was clicked.
  SelectSlideAtPoint(x, true);
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  const UINT state = strip_->SlideCount() > 0 ? MF_ENABLED : MF_GRAYED;
  AppendMenuW(menu, MF_STRING | state, kDeleteSlide, L"Delete this slide");
  AppendMenuW(menu, MF_STRING | state, kDuplicateSlide, L"Duplicate this slide");
  POINT at = {};
  GetCursorPos(&at);
  const UINT command = UINT(
      TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0, Window(), nullptr));
  DestroyMenu(menu);
  // With TPM_RETURNCMD and TPM_NONOTIFY the menu sends no WM_COMMAND, so the choice is passed on
  // by hand; 0 means that the menu was dismissed.
  if (command) OnCommand(command, 0);
}

void ANStoryboardEditor::OnCommand(WPARAM wParam, UINT notificationCode) {
  (void)notificationCode;
  switch (LOWORD(wParam)) {
    case kDeleteSlide: DeleteSlide(); return;
    case kDuplicateSlide: DuplicateSlide(); return;
    default: return;
  }
}

// Runs one edit under a progress dialog. The edit is called before this returns, so callers may
// capture their locals by reference. The result tells whether the edit ran, not whether it
// finished: false means there was no composition.
bool ANStoryboardEditor::Run(const wchar_t* title, const wchar_t* line0, const wchar_t* line1,
                             const std::function<bool(ANStoryboardSlideEdit&)>& edit) {
  ANComposition* composition = strip_->Composition();
  if (!composition) return false;
  HWND parent = Window() ? GetAncestor(Window(), GA_ROOT) : nullptr;
  LScopedProgressDialog progress(parent, title);
  progress.SetText(line0, 0);
  progress.SetText(line1, 1);
  // Declared after the dialog, so it is destroyed before the dialog it reports to.
  ANStoryboardSlideEdit slideEdit(composition, progress);
  slideEdit.announce = [this](const wchar_t* name) { NotifyParent(5001, reinterpret_cast<WPARAM>(name), 0); };
  slideEdit.objectChanged = [this](ANObject* object) {
    NotifyParent(5014, reinterpret_cast<WPARAM>(object), 0);
    NotifyParent(5006, 0, 0);
  };
  const bool done = edit(slideEdit);
  // A cancelled edit may already have changed some objects, so it is only logged, and the callers
  // go on to AfterEdit, which reads the slides again.
  if (!done) LogText(L"Storyboard: the slide edit was cancelled part way");
  return true;
}

// Brings the strip and the selection back in line with the composition after an edit. The list has
// to be rebuilt first, because SelectSlideAt searches it; selectTime is therefore a time in the
// edited composition.
void ANStoryboardEditor::AfterEdit(double selectTime, bool goToEnd) {
  ANComposition* composition = strip_->Composition();
  strip_->BuildSlideList(composition, true);
  if (goToEnd) strip_->GoToEnd();
  SelectSlideAt(selectTime);
  // After GoToEnd the strip's time is left alone; otherwise it goes to the start of the selected
  // slide, with the cursor following.
  if (!goToEnd && selectedStart_ >= 0) {
    strip_->SetTime(true, selectedStart_);
    strip_->CursorXToTime(true);
  }
  // The composition changed: the main window draws it again.
  NotifyParent(5006, 0, 0);
  InvalidateWindow(strip_);
  InvalidateWindow(this);
  wchar_t text[160];
  swprintf(text, 160, L"Storyboard: %d slides, composition %d ms, slide %d selected", strip_->SlideCount(),
           composition ? int(composition->duration) : 0, SelectedSlide());
  LogText(text);
}

void ANStoryboardEditor::AddFirstSlide() {
  ANComposition* composition = strip_->Composition();
  if (!composition || !composition->FirstObject()) return;
  Run(L"Loading Storyboard", L"Adding Storyboard Slide...", L"Adding objects",
      [](ANStoryboardSlideEdit& e) { return e.AddFirstSlide(); });
  AfterEdit(0, false);
}

void ANStoryboardEditor::DuplicateSlide() {
  ANComposition* composition = strip_->Composition();
  if (!composition) return;
  // A copy, so the edit works from the starts as they were before it, even if the strip's list
  // changes meanwhile.
  const std::vector<double> slides = strip_->Slides();
  const int current = CurrentSlide();
  // A current slide from 2000 to 5000 ms gives A 2000 and E 5000, and the copy is then selected at
  // 5000. Without a current slide, the range runs from the strip's answer to the end of the
  // composition.
  const double A = current >= 0 ? slides[size_t(current)] : strip_->GetSlideStartAfter();
  const double E = current >= 0 ? strip_->SlideEnd(current) : double(composition->duration);
  // A range without length has nothing to copy.
  if (E - A <= 0) return;
  Run(L"Loading Storyboard", L"Adding Storyboard Slide...", L"Adding objects",
      [&](ANStoryboardSlideEdit& e) { return e.DuplicateSlide(slides, A, E); });
  // The copy follows the slide it was made from.
  AfterEdit(E, false);
}

void ANStoryboardEditor::DeleteSlide() {
  ANComposition* composition = strip_->Composition();
  const int current = CurrentSlide();
  if (!composition || current < 0) return;
  const std::vector<double> slides = strip_->Slides();
  const double A = slides[size_t(current)], E = strip_->SlideEnd(current);
  Run(L"Loading Storyboard", L"Deleting Storyboard Slide...", L"Deleting objects",
      [&](ANStoryboardSlideEdit& e) { return e.DeleteSlide(slides, A, E); });
  strip_->SetTime(false, A);
  // The duration is read after the edit, while E is the end from before it. If deleting the slide
  // from 4000 to 6000 leaves a duration of 4000, then 4000 < 6000 and the strip goes to the end.
  AfterEdit(A, composition->duration < E);
}

void ANStoryboardEditor::EditSlideDuration() {
  ANComposition* composition = strip_->Composition();
  // The hovered index was stored by an earlier mouse move, so it is checked against the present
  // list.
  if (!composition || hoveredSlide_ < 0 || hoveredSlide_ >= strip_->SlideCount()) return;
  if (!askSlideDuration) {
    LogText(L"Storyboard: the slide duration dialog is not available");
    return;
  }
  const std::vector<double> slides = strip_->Slides();
  const double A = slides[size_t(hoveredSlide_)];
  const double L = strip_->SlideEnd(hoveredSlide_) - A;
  const int32_t answer = askSlideDuration(Window(), composition->duration, composition->format.frameRate, int32_t(L));
  // A negative answer leaves the slide as it is.
  if (answer < 0) return;
  // An answer of 0 becomes 1 ms, so the slide keeps some length.
  const double N = std::max<double>(answer, 1);
  if (N == L) return;
  Run(L"Increasing Storyboard Duration", L"Adjusting Storyboard Slide...", L"Adjusting objects",
      [&](ANStoryboardSlideEdit& e) { return e.SetSlideDuration(slides, A, A + L, N); });
  strip_->SetTime(false, A);
  // Only a shortened slide can send the strip to the end. Cutting the slide at 4000 from 2000 to
  // 500 ms does so if the composition now ends before 6000; a lengthened slide does not.
  AfterEdit(A, composition->duration < A + L && N < L);
}
