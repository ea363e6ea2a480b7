/*
 * Lets the user draw freehand on a pad in a modal dialog and hands the result back as an image.
 * Mouse positions arrive in canvas pixels; OnMouseMove turns them into evenly spaced dabs, and Dab
 * scales them into the larger BGRA image that Draw flattens over white. The end of a stroke stores
 * the image as a numbered state in a temporary folder, from which Undo and Redo load. The first
 * press notifies the dialog, which enables Eraser and Clear. Layout must keep the canvas's width
 * and height equal to its window's size, since Dab scales by them.
 */
#include "panels/ANSketchWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <vector>

#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "image/LImageStateFiles.h"
#include "image/LPixelFormat.h"
#include "ui/bars/LCommandBar.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LTooltips.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/window/LMessageBoxes.h"

// Fits the aspect ratio into 1280 by 720. A ratio of 2 gives 1280 by 640; a ratio of 1 would need
// a height of 1280, so it becomes 720 by 720. Zero or a negative ratio gives 1280 by 720.
void SketchImageSize(float aspectRatio, int* width, int* height) {
  const double a = aspectRatio;
  const double h = a > 0 ? std::trunc(1280.0 / a) : 720;
  if (h <= 720) {
    *width = 1280;
    *height = int(h);
  } else {
    *width = int(std::trunc(a * 720.0));
    *height = 720;
  }
}

// ---- The pad

ANSketchCanvas::ANSketchCanvas(float aspectRatio) : aspect_(aspectRatio) {}

ANSketchCanvas::~ANSketchCanvas() {
  // The stored states live no longer than the pad. An empty name means no folder was made, and
  // nothing may be deleted then.
  if (history_.folder[0]) DeleteFolderTree(history_.folder);
}

bool ANSketchCanvas::Prepare() {
  // Callers run this whenever they need the image, so a second call must leave the drawing alone.
  if (image_.IsValid()) return true;
  int w = 0, h = 0;
  SketchImageSize(aspect_, &w, &h);
  if (!image_.Allocate(L_PIXEL_FORMAT_BGRA32, w, h)) return false;
  memset(image_.GetBits(), 0, size_t(image_.stride0) * size_t(h));
  // An emptied name marks the pad as having no history; StoreState then refuses, but drawing still
  // works.
  if (!history_.folder[0] && !CreateUniqueTempFolder(history_.folder)) history_.folder[0] = 0;
  // The blank image becomes the first state, so the first stroke can be undone.
  return StoreState();
}

float ANSketchCanvas::DabRadius() const {
  const float unit = float(CharsToPixelsX(175));
  // Answers image pixels, not canvas pixels, and at least 1. With an image 1280 wide, a unit of
  // 640 and brush size 10, the radius is 2 * 10 * 0.5 = 10.
  return std::max(1.0f, float(image_.width) / (unit > 0 ? unit : 1) * brushSize * 0.5f);
}

float ANSketchCanvas::DabSpacing() const {
  const float unit = float(CharsToPixelsX(175));
  return std::min(float(width) / (unit > 0 ? unit : 1) * spacingScale, 0.2f * DabRadius());
}

void ANSketchCanvas::Dab(float x, float y) {
  if (!image_.IsValid() || width <= 0 || height <= 0) return;
  // From canvas pixels to image pixels; width and height are the canvas's, image_.width and
  // image_.height the picture's.
  const float cx = float(image_.width) * x / float(width), cy = float(image_.height) * y / float(height);
  const float r = DabRadius();
  // Clipped to the image, so a stroke dragged past the edge writes nothing outside the buffer.
  const int x0 = std::max(0, int(std::floor(cx - r))), x1 = std::min(image_.width - 1, int(std::ceil(cx + r)));
  const int y0 = std::max(0, int(std::floor(cy - r))), y1 = std::min(image_.height - 1, int(std::ceil(cy + r)));
  uint8_t* bits = image_.GetBits();
  for (int py = y0; py <= y1; ++py) {
    uint8_t* row = bits + size_t(py) * size_t(image_.stride0);
    for (int px = x0; px <= x1; ++px) {
      // Measured from the pixel's centre, hence the 0.5, as a fraction of the radius.
      const float d = std::hypot(float(px) + 0.5f - cx, float(py) + 0.5f - cy) / r;
      // Opaque to 0.6 R, fading out to 0.7 R.
      const float alpha = d <= 0.6f ? 1.0f : d >= 0.7f ? 0.0f : (0.7f - d) / 0.1f;
      if (alpha <= 0) continue;
      uint8_t* p = row + 4 * px;
      if (tool == 1) {
        // The eraser lowers only the opacity and leaves the colour bytes. At alpha 0.5 an opacity
        // of 200 becomes 100.
        p[3] = uint8_t(std::lround((1.0f - alpha) * p[3]));
        continue;
      }
      // Colours are stored without being multiplied by alpha, so the mix is divided by the new
      // opacity. Over an empty pixel this yields the pencil's own colour; half of black over an
      // opaque 200 yields 100. The skip above keeps out greater than 0.
      const float under = p[3] / 255.0f, out = alpha + under * (1 - alpha);
      const uint8_t colour[3] = {GetBValue(pencilColour), GetGValue(pencilColour), GetRValue(pencilColour)};
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::lround((colour[c] * alpha + p[c] * under * (1 - alpha)) / out));
      p[3] = uint8_t(std::lround(out * 255));
    }
  }
}

bool ANSketchCanvas::StoreState() {
  if (!history_.folder[0] || !image_.IsValid()) return false;
  // A file that cannot be written whole is no state.
  if (!SaveImageState(&history_, image_, next_)) return false;
  // The number is used up only after a successful save, so a failure leaves current_ and next_ as
  // they were.
  current_ = next_++;
  return true;
}

bool ANSketchCanvas::LoadState(int number) {
  // This bound also ends Undo and Redo: from state 1 Undo asks for 0, and from the newest state
  // Redo asks for next_, and both are refused.
  if (number < 1 || number >= next_) return false;
  // A state that cannot be read is dropped (and its file deleted).
  if (!LoadImageState(&history_, &image_, number)) return false;
  current_ = number;
  InvalidateWindow(this);
  return true;
}

bool ANSketchCanvas::Undo() { return LoadState(current_ - 1); }
bool ANSketchCanvas::Redo() { return LoadState(current_ + 1); }

void ANSketchCanvas::Clear() {
  if (!image_.IsValid()) return;
  memset(image_.GetBits(), 0, size_t(image_.stride0) * size_t(image_.height));
  InvalidateWindow(this);
}

bool ANSketchCanvas::CopyImage(LImage* target) {
  // Prepare comes first, so a pad that was never painted or touched still gets its blank image.
  if (!Prepare() || !target) return false;
  return target->Assign(image_);
}

void ANSketchCanvas::Draw(LGdiDrawContext* context) {
  Prepare();
  const HDC dc = context->Dc();
  // The drawing over the white background, then stretched to the window.
  const int w = image_.width, h = image_.height;
  // StretchDIBits with SRCCOPY does not blend by alpha, so the drawing is flattened here first.
  // Black at opacity 128 shows as 255 * 127 / 255 = 127.
  std::vector<uint8_t> shown(size_t(w) * size_t(h) * 4);
  const uint8_t* bits = image_.GetBits();
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = bits + size_t(y) * size_t(image_.stride0);
    uint8_t* dst = shown.data() + size_t(y) * size_t(w) * 4;
    for (int x = 0; x < w; ++x) {
      const int a = src[4 * x + 3];
      for (int c = 0; c < 3; ++c) dst[4 * x + c] = uint8_t((src[4 * x + c] * a + 255 * (255 - a)) / 255);
      dst[4 * x + 3] = 255;
    }
  }
  BITMAPINFO info = {};
  info.bmiHeader = MakeTopDownHeader(w, h, 32);
  SetStretchBltMode(dc, HALFTONE);
  StretchDIBits(dc, 0, 0, width, height, 0, 0, w, h, shown.data(), &info, DIB_RGB_COLORS, SRCCOPY);
}

void ANSketchCanvas::OnLButtonDown(int x, int y) {
  Prepare();
  lastX_ = float(x);
  lastY_ = float(y);
  carried_ = 0;
  drawing_ = true;
  // Capture keeps the moves and the release coming when the mouse leaves the pad in mid-stroke.
  SetCapture(Window());
  // A click without a move thus still leaves a dot.
  Dab(lastX_, lastY_);
  NotifyParent(5063, 0, 0);
  InvalidateWindow(this);
}

void ANSketchCanvas::OnMouseMove(int x, int y) {
  if (!drawing_) return;
  // The lower limit keeps the step above zero, without which the loop below would not end.
  const float s = std::max(DabSpacing(), 0.1f);
  float dx = float(x) - lastX_, dy = float(y) - lastY_;
  float d = std::hypot(dx, dy);
  float px = lastX_, py = lastY_;
  if (d > 0) {
    dx /= d;
    dy /= d;
  }
  // Dabs along the path, S apart, carrying the rest to the next move.
  float step = s - carried_;
  // With s 4, 1 carried over and a move of 10, dabs fall at 3 and 7 along the way and 3 is carried
  // on, so the spacing does not depend on how the mouse events are cut up.
  while (carried_ + d > s) {
    px += dx * step;
    py += dy * step;
    Dab(px, py);
    d -= step;
    carried_ = 0;
    step = s;
  }
  carried_ += d;
  lastX_ = float(x);
  lastY_ = float(y);
  InvalidateWindow(this);
}

void ANSketchCanvas::OnLButtonUp(int, int) {
  if (!drawing_) return;
  drawing_ = false;
  ReleaseCapture();
  // Saving on release makes the whole stroke one step for Undo.
  StoreState();
}

void ANSketchCanvas::OnMouseLeave() {
  // With the capture held, leaving the pad does not end the stroke.
  if (drawing_ && GetCapture() == Window()) return;
  drawing_ = false;
}

// ---- The window

ANSketchWindow::ANSketchWindow(float aspectRatio, const LCommandBarKeyDef* keys, int keyCount)
    : canvas_(aspectRatio), aspect_(aspectRatio), keys_(keys), keyCount_(keys ? keyCount : 0) {}

void ANSketchWindow::OnInitDialog() {
  SetWindowTextW(Window(), L"Sketch");
  const DWORD child = WS_CHILD | WS_VISIBLE;
  CreateChildControl(this, L"Button", L"Pencil", kPencil, child | WS_TABSTOP, 0);
  CreateChildControl(this, L"Button", L"Eraser", kEraser, child | WS_TABSTOP, 0);
  CreateChildControl(this, L"Button", L"Clear", kClear, child | WS_TABSTOP, 0);
  DlgAddItemTooltip(this, TooltipSlot(), kPencil, L"Draw a free-form shape with the pencil");
  DlgAddItemTooltip(this, TooltipSlot(), kEraser, L"Use the eraser to erase things");
  DlgAddItemTooltip(this, TooltipSlot(), kClear, L"Clear the whole sketch");
  CreateChildControl(this, kCustomWindowClass, L"", kCanvas, child, 0);
  // The child window must exist before the canvas attaches to it, and both must be there before
  // Layout moves them.
  canvas_.Attach(this, kCanvas);
  CreateChildControl(this, L"Button", L"Create", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0);
  CreateChildControl(this, L"Button", L"Cancel", IDCANCEL, child | WS_TABSTOP, 0);
  CreateChildControl(this, L"Button", L"Help", IDHELP, child | WS_TABSTOP, 0);
  UpdateButtons();
  Layout();
  CentreOnParent();
  LogText(L"Sketch window: open");
}

void ANSketchWindow::Layout() {
  RECT client = {};
  GetClientRect(Window(), &client);
  // Not a rectangle but four measures in dialog units: margin, gap, button width and button
  // height. MapDialogRect turns them into pixels.
  RECT units = {7, 4, 50, 14};
  MapDialogRect(Window(), &units);
  const int margin = units.left, top = units.top, buttonWidth = units.right, buttonHeight = units.bottom;
  for (UINT id : {kPencil, kEraser, kClear}) {
    // The place in the row comes from the id, so the three ids must stay consecutive.
    const int i = int(id - kPencil);
    SetWindowPos(GetDlgItem(Window(), int(id)), nullptr, margin + i * (buttonWidth + 4), top, buttonWidth, buttonHeight,
                 SWP_NOZORDER);
  }
  const int roomTop = top + buttonHeight + top;
  const int roomWidth = client.right - 2 * margin;
  const int roomHeight = client.bottom - roomTop - (2 * buttonHeight + top);
  int w = roomWidth, h = int(roomWidth / aspect_);
  // The full width is tried first. In a room of 400 by 150, a ratio of 2 would need a height of
  // 200, so the pad becomes 300 by 150.
  if (h > roomHeight) {
    h = roomHeight;
    w = int(h * aspect_);
  }
  SetWindowPos(canvas_.Window(), nullptr, (client.right - w) / 2, roomTop, std::max(w, 1), std::max(h, 1), SWP_NOZORDER);
  canvas_.width = std::max(w, 1);
  canvas_.height = std::max(h, 1);
  const int buttonsTop = client.bottom - margin - buttonHeight;
  int x = client.right - margin - buttonWidth;
  // Placed from the right edge leftwards, so Create ends up leftmost and Help rightmost.
  for (UINT id : {UINT(IDHELP), UINT(IDCANCEL), UINT(IDOK)}) {
    SetWindowPos(GetDlgItem(Window(), int(id)), nullptr, x, buttonsTop, buttonWidth, buttonHeight, SWP_NOZORDER);
    x -= buttonWidth + 4;
  }
  RECT placed = {};
  GetWindowRect(canvas_.Window(), &placed);
  wchar_t text[120];
  swprintf(text, 120, L"Sketch window: canvas at %ld %ld size %d %d", placed.left, placed.top, w, h);
  LogText(text);
}

void ANSketchWindow::UpdateButtons() {
  // State 1 is the blank pad, so a drawing counts only once a stroke has been stored after it.
  const bool drawn = hasContent_ && canvas_.CurrentState() > 1;
  EnableWindow(GetDlgItem(Window(), kEraser), drawn);
  EnableWindow(GetDlgItem(Window(), kClear), drawn);
}

void ANSketchWindow::ShowEmptyTip() {
  DlgShowBalloonWarning(this, kPencil, L"Your sketch is empty", nullptr);
}

void ANSketchWindow::OnCommand(UINT id, UINT) {
  const bool drawn = hasContent_ && canvas_.CurrentState() > 1;
  switch (id) {
    case kPencil: canvas_.tool = 0; break;
    case kEraser:
      // A shortcut key reaches this even while the button is disabled, so the test is made again
      // here.
      if (!drawn) return ShowEmptyTip();
      canvas_.tool = 1;
      break;
    case kClear:
      if (!drawn) return ShowEmptyTip();
      if (!AskTwoChoices(L"Clear", L"Cancel", Window(), L"Are you sure you want to clear your sketch?", L"Clear Sketch"))
        return;
      canvas_.Clear();
      hasContent_ = false;
      canvas_.tool = 0;
      break;
    case kUndo: canvas_.Undo(); break;
    case kRedo: canvas_.Redo(); break;
    case kSmaller: canvas_.brushSize = std::max(1.0f, canvas_.brushSize - 1); break;
    case kLarger: canvas_.brushSize = std::min(100.0f, canvas_.brushSize + 1); break;
    default: return;
  }
  UpdateButtons();
}

bool ANSketchWindow::OnKeyDown(uint32_t keyCode) {
  // Tested before the key table, so a table entry for Escape has no effect.
  if (keyCode == VK_ESCAPE) {
    EndModal(IDCANCEL);
    return true;
  }
  for (int i = 0; i < keyCount_; ++i) {
    // Entries with key code 0 are skipped. Without a table keyCount_ is 0 and the loop does not
    // run.
    if (!keys_[i].keyCode || keys_[i].keyCode != keyCode) continue;
    OnCommand(keys_[i].command, 0);
    return true;
  }
  return false;
}

INT_PTR ANSketchWindow::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == LWM_NOTIFY_BASE + 5063) {
    hasContent_ = true;
    // Enabled directly, because UpdateButtons wants a stored stroke and the first one is saved
    // only when the mouse button is released.
    EnableWindow(GetDlgItem(Window(), kEraser), TRUE);
    EnableWindow(GetDlgItem(Window(), kClear), TRUE);
    return 1;
  }
  if (message == WM_SIZE) Layout();
  return LModalLoopDialog::DialogProc(message, wParam, lParam);
}

bool ANSketchWindow::OnOK() {
  accepted_ = true;
  return true;
}

void ANSketchWindow::OnHelp() { OpenHelpTopic(L"sketch"); }

bool RunSketchWindow(HWND parent, float aspectRatio, LImage* sketch, const LCommandBarKeyDef* keys, int keyCount) {
  ANSketchWindow window(aspectRatio, keys, keyCount);
  if (!RunDialogOwnLoop(&window, parent, 440, 260) || !window.Accepted()) return false;
  // The image belongs to the window object, so it is copied before that goes out of scope. After a
  // cancel the caller's image stays untouched.
  return window.Canvas().CopyImage(sketch);
}
