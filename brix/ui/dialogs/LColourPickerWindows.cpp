// The colour picker's child windows: the field with its bar, the channel
// sliders and the previews (the new/current preview and the swatches).
#include <new>

#include "gen/LNumbers.h"
#include "image/LImageFile.h"
#include "image/LPixelFormat.h"
#include "ui/dialogs/LColourPicker.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/window/LWindow.h"

namespace {

// COLORREF keeps red in its low byte, but the three bytes are equal here, so the byte order makes
// no difference.
constexpr COLORREF kBackground = 0x4B4B4B;
constexpr int kPointerPictureId = 677;
constexpr int kTriangleSize = 20;

// An RCDATA resource of the program decoded into the image; false when the
// program has no such resource or it does not decode.
bool LoadPictureResource(int id, LImage* image) {
  // The module keeps ownership of the resource bytes, so nothing is freed here. They are only read
  // while the decoder runs.
  const HMODULE module = GetModuleHandleW(nullptr);
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!found) return false;
  const HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(module, found);
  if (!data || !size) return false;
  // The decoder's answer alone does not count as success: the image must also be valid, because
  // LColourField later chooses between picture and triangle by pointer_.IsValid().
  return LoadImageFromMemory(L_IMAGE_MEMORY_PNG, image, data, size) != 0 && image->IsValid();
}

// Fills a BGRA32 image of that size with colour(x, y); false when it cannot
// be made.
template <typename ColourOf>
bool FillPixels(LImage* image, int width, int height, ColourOf colour) {
  if (width <= 0 || height <= 0) return false;
  // An image that already has this size keeps its buffer and is only overwritten. The painters in
  // this file pass a fresh LImage, so they take the allocation path.
  if (image->width != width || image->height != height || !image->IsValid()) {
    if (!image->Allocate(L_PIXEL_FORMAT_BGRA32, width, height)) return false;
  }
  uint8_t* bits = image->GetBits();
  if (!bits) return false;
  for (int y = 0; y < height; ++y) {
    // The stride counts bytes, not pixels. Widening y first makes the product pointer-sized, so a
    // tall image cannot overflow an int.
    uint8_t* row = bits + intptr_t(y) * image->stride0;
    for (int x = 0; x < width; ++x) {
      const COLORREF c = colour(x, y);
      // The bytes lie as blue, green, red, alpha in memory, while a COLORREF has red lowest, so
      // the channels are picked one by one instead of copying the whole value. Alpha is set to 255
      // for an opaque picture.
      row[4 * x] = GetBValue(c);
      row[4 * x + 1] = GetGValue(c);
      row[4 * x + 2] = GetRValue(c);
      row[4 * x + 3] = 255;
    }
  }
  return true;
}

void StrokeBox(LDrawContext* context, COLORREF colour, float x, float y, float w, float h, float width) {
  LBrush brush(colour);
  context->StrokeRect(brush, x, y, w, h, width);
}

}  // namespace

// ---- LColourField

LColourField::LColourField() { LoadPictureResource(kPointerPictureId, &pointer_); }

void LColourField::SetColourValues(float a, float b, float c, float d) {
  values_[0] = a;
  values_[1] = b;
  values_[2] = c;
  values_[3] = d;
  InvalidateWindow(this);
}

// The square, the bar and their markers are painted from channels_, so this is the call that moves
// them. The same numbers are mirrored into values_, with the packed colour last.
void LColourField::SetChannels(const LColourChannels& channels) {
  channels_ = channels;
  values_[0] = float(channels.hue);
  values_[1] = float(channels.saturation);
  values_[2] = float(channels.value);
  values_[3] = float(channels.Colour());
  InvalidateWindow(this);
}

void LColourField::SetMode(int mode) {
  mode_ = mode;
  InvalidateWindow(this);
}

// At least one pixel is kept, so the divisions by the size in PaintSquare never meet zero.
void LColourField::SetSize(int size) {
  if (size < 1) size = 1;
  if (size == size_) return;
  size_ = size;
  InvalidateWindow(this);
}

// The fallback must match PaintBar, which draws a triangle of this width when the picture did not
// load; otherwise the content would be centred with the wrong width.
int LColourField::PointerWidth() const { return pointer_.IsValid() ? pointer_.width : kTriangleSize; }

// Centres square, gap, bar, second gap and pointer as one block. With a size of 256, parts of 8,
// 60 and 4 pixels and a pointer of 20, the content is 348 wide, so a window of 400 gives offsetX_
// 26. A window smaller than the content gives negative offsets, which cut both sides equally.
void LColourField::ComputeOffsets(int windowWidth, int windowHeight) {
  const int content = size_ + CharsToPixelsX(1.0f) + CharsToPixelsX(7.5f) + CharsToPixelsX(0.5f) + PointerWidth();
  offsetX_ = (windowWidth - content) / 2;
  offsetY_ = (windowHeight - size_) / 2;
}

void LColourField::PaintSquare(LDrawContext* context) {
  const int s = size_;
  LImage square;
  const LColourChannels channels = channels_;
  const int mode = mode_;
  // Row 0 is the top and stands for 1 on the vertical axis, so y is turned round. Dividing by s
  // leaves the last column and row one step short of the full range.
  const bool made = FillPixels(&square, s, s, [&](int x, int y) {
    return ColourFieldSquareAt(mode, channels, float(x) / float(s), 1.0f - float(y) / float(s));
  });
  if (made) context->DrawImageBufferAt(square, float(offsetX_), float(offsetY_), 1.0f, L_INTERPOLATION_NEAREST);

  // The current point.
  float a = 0, b = 0;
  // a runs to the right and b upwards, both from 0 to 1. The pairs have to follow the axes that
  // ColourFieldSquareAt uses for the mode, or the ring would sit on a colour other than the chosen
  // one.
  switch (mode_) {
    case L_COLOUR_MODE_HUE: a = channels_.saturation / 100.0f, b = channels_.value / 100.0f; break;
    case L_COLOUR_MODE_SATURATION: a = channels_.hue / 360.0f, b = channels_.value / 100.0f; break;
    case L_COLOUR_MODE_VALUE: a = channels_.hue / 360.0f, b = channels_.saturation / 100.0f; break;
    case L_COLOUR_MODE_RED: a = channels_.green / 255.0f, b = channels_.blue / 255.0f; break;
    case L_COLOUR_MODE_GREEN: a = channels_.red / 255.0f, b = channels_.blue / 255.0f; break;
    default: a = channels_.green / 255.0f, b = channels_.red / 255.0f; break;
  }
  // Scaling by s - 1 keeps the centre on a pixel of the square even at 1. In hue mode with
  // saturation 25, value 75 and s 101, the centre lies 25 pixels right of and 25 below the top
  // left corner.
  const float cx = float(offsetX_) + a * float(s - 1);
  const float cy = float(offsetY_) + (1 - b) * float(s - 1);
  LBrush black(0), white(0xFFFFFF);
  // A dark ring around a light one stays visible on both bright and dark colours.
  context->StrokeCircle(black, cx, cy, 3, 1);
  context->StrokeCircle(white, cx, cy, 2, 1);
}

void LColourField::PaintBar(LDrawContext* context, int barX, int barWidth) {
  const int s = size_;
  LImage bar;
  const LColourChannels channels = channels_;
  const int mode = mode_;
  // The colour depends on the row only. Dividing by s - 1 lets the last row reach exactly 1, and a
  // bar one pixel high takes 0 instead of dividing by zero.
  const bool made = FillPixels(&bar, barWidth, s, [&](int, int y) {
    return ColourFieldBarAt(mode, channels, s > 1 ? float(y) / float(s - 1) : 0.0f);
  });
  if (made) context->DrawImageBufferAt(bar, float(barX), float(offsetY_), 1.0f, L_INTERPOLATION_NEAREST);

  // Adding 0.5 rounds to the nearest row: a level of 0.5 with s 256 gives 127.5, which becomes row
  // 128.
  const int level = offsetY_ + int(ColourFieldBarLevel(mode_, channels_) * float(s - 1) + 0.5f);
  LBrush black(0), white(0xFFFFFF);
  // The black strip covers five rows around the level and the white one the inner three, which
  // leaves a black outline one pixel wide.
  context->FillRectBrush(black, barX, level - 2, barWidth, 5);
  context->FillRectBrush(white, barX + 1, level - 1, barWidth - 2, 3);
  const int right = barX + barWidth;
  // The picture stands half a character off the bar and is centred on the level by its own height.
  // The triangle touches the bar with its tip.
  if (pointer_.IsValid()) {
    context->DrawImageBufferAt(pointer_, float(right + CharsToPixelsX(0.5f)), float(level - pointer_.height / 2), 1.0f,
                               L_INTERPOLATION_NEAREST);
  } else {
    context->FillTriangle(black, right, level, right + kTriangleSize, level - kTriangleSize / 2, right + kTriangleSize,
                          level + kTriangleSize / 2);
  }
}

void LColourField::DrawBuffered(LDrawContext* context) {
  context->Clear(kBackground);
  if (size_ <= 0) return;
  // Both painters read offsetX_ and offsetY_, so the offsets are computed before either of them
  // runs.
  ComputeOffsets(width, height);
  PaintSquare(context);
  // The gap of 1 and the bar width of 7.5 characters repeat the figures in ComputeOffsets and
  // DragTo; a change in one place needs the same change in the others.
  PaintBar(context, offsetX_ + size_ + CharsToPixelsX(1.0f), CharsToPixelsX(7.5f));
}

// Turns a pointer position into a message to the parent: code 1 with x and y for the square, code
// 2 with y for the bar. Nothing is stored or repainted here apart from dragMode_, so the markers
// move only when new channels are set.
void LColourField::DragTo(int x, int y) {
  if (size_ <= 0) return;
  // The first point of a drag decides between square (0) and bar (1), and the choice holds until
  // the button goes up, so a pointer that slips across the gap keeps steering the same part. The
  // border is the middle of the gap, doubled to avoid halves: with size 256 and gap 8, an x of 260
  // from the offset is still the square and 261 is the bar.
  if (dragMode_ < 0) dragMode_ = (x - offsetX_) * 2 > size_ * 2 + CharsToPixelsX(1.0f) ? 1 : 0;
  if (dragMode_ == 1) {
    NotifyParent(2, 0, ClampInt(y - offsetY_, 0, size_));
  } else {
    NotifyParent(1, ClampInt(x - offsetX_, 0, size_ - 1), ClampInt(y - offsetY_, 0, size_ - 1));
  }
}

void LColourField::OnLButtonDown(int x, int y) {
  if (Window()) SetCapture(Window());
  capturing_ = true;
  // The window may have been resized since the last paint, and DragTo measures from these offsets.
  ComputeOffsets(width, height);
  DragTo(x, y);
}

void LColourField::OnMouseMove(int x, int y) {
  if (!IsKeyDownButtonsSwapped(VK_LBUTTON)) return;
  // A move with the button already down also starts a drag, for example when the press happened
  // before the pointer reached this window.
  if (!capturing_) {
    if (Window()) SetCapture(Window());
    capturing_ = true;
  }
  DragTo(x, y);
}

void LColourField::OnLButtonUp(int, int) {
  // The capture is released only while this window still holds it, so that another window's
  // capture is left alone.
  if (capturing_ && HasCapture(this)) ReleaseCapture();
  capturing_ = false;
  // Back to undecided, so the next press chooses between square and bar again.
  dragMode_ = -1;
}

// ---- LColourSlider

LColourSlider::~LColourSlider() {
  delete[] colours_;
  delete[] positions_;
}

// Sets the value without telling the owner; only the mouse path sends WM_COMMAND. An owner can
// therefore call this from its own handler without starting a loop.
void LColourSlider::SetValue(float value) {
  if (value == value_) return;
  value_ = value;
  InvalidateWindow(this);
}

void LColourSlider::SetRange(float minimum, float maximum) {
  if (minimum == minimum_ && maximum == maximum_) return;
  minimum_ = minimum;
  maximum_ = maximum;
  InvalidateWindow(this);
}

// Maps the window's width linearly onto the range: from 0 to 360 with width 200, x 50 gives 90.
// Positions outside the window, which occur while the mouse is captured, are clamped to the ends.
float LColourSlider::ValueAtX(int x, int width) const {
  if (width <= 0) return minimum_;
  x = ClampInt(x, 0, width);
  return minimum_ + (maximum_ - minimum_) * float(x) / float(width);
}

// Appends a stop to two parallel arrays that grow together. The stops are not sorted, and ColourAt
// walks them in order, so callers must add them with ascending positions.
bool LColourSlider::AddStop(COLORREF colour, float position) {
  if (count_ == capacity_) {
    // Doubles the room, but always makes space for one more: the capacities run 0, 1, 2, 4, 8.
    const int capacity = capacity_ * 2 > count_ + 1 ? capacity_ * 2 : count_ + 1;
    auto* colours = new (std::nothrow) LColourAlpha[capacity];
    auto* positions = new (std::nothrow) float[capacity];
    // Both new arrays must exist before the old ones are touched. If either allocation fails, the
    // slider keeps its stops unchanged.
    if (!colours || !positions) {
      delete[] colours;
      delete[] positions;
      return false;
    }
    for (int i = 0; i < capacity; ++i) {
      colours[i] = i < count_ ? colours_[i] : LColourAlpha{0, 255};
      positions[i] = i < count_ ? positions_[i] : 0.0f;
    }
    delete[] colours_;
    delete[] positions_;
    colours_ = colours;
    positions_ = positions;
    capacity_ = capacity;
  }
  colours_[count_] = LColourAlpha{colour, 255};
  positions_[count_] = position;
  ++count_;
  return true;
}

// Positions before the first stop take its colour and positions past the last stop take the last
// one's; between two stops each channel is mixed linearly. With no stops the result is black.
COLORREF LColourSlider::ColourAt(float t) const {
  if (count_ == 0) return 0;
  if (t <= positions_[0]) return colours_[0].colour;
  for (int i = 1; i < count_; ++i) {
    if (t <= positions_[i]) {
      const float span = positions_[i] - positions_[i - 1];
      // The guard keeps the division away from a span of zero or less, which stops added out of
      // order could produce.
      const float f = span > 0 ? (t - positions_[i - 1]) / span : 1.0f;
      const COLORREF a = colours_[i - 1].colour, b = colours_[i].colour;
      // The 0.5 rounds to nearest: halfway between 0 and 255 is 127.5, which gives 128.
      auto mix = [f](int x, int y) { return int(float(x) + (float(y) - float(x)) * f + 0.5f); };
      return RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)), mix(GetBValue(a), GetBValue(b)));
    }
  }
  return colours_[count_ - 1].colour;
}

void LColourSlider::DrawBuffered(LDrawContext* context) {
  context->Clear(kBackground);
  const int w = width, h = height;
  // The bar leaves about a fifth of the height free above and below, where the marker sticks out.
  // With h 20, top is 4 and barHeight is 12.
  const int top = int(0.2f * float(h));
  const int barHeight = h - int(0.4f * float(h));
  const int barWidth = w - 2;
  if (barWidth > 0 && barHeight > 0) {
    LImage gradient;
    if (FillPixels(&gradient, barWidth, barHeight,
                   [&](int x, int) { return ColourAt(barWidth > 1 ? float(x) / float(barWidth - 1) : 0.0f); }))
      context->DrawImageBufferAt(gradient, 1, float(top), 1.0f, L_INTERPOLATION_NEAREST);
    StrokeBox(context, 0, 1, float(top), float(barWidth - 1), float(barHeight - 1), 1);
  }
  // An empty range has no place for the marker, and the formula below would divide by zero.
  if (maximum_ - minimum_ > 0) {
    int markerWidth = CharsToPixelsX(0.5f);
    if (markerWidth < 3) markerWidth = 3;
    int pen = CharsToPixelsX(0.25f);
    if (pen < 1) pen = 1;
    // The travel leaves two pixels free at each end. With w 200 and a marker 4 wide it is 192, so
    // the left edge runs from 2 at the minimum to 194 at the maximum.
    const float x = float(w - 2 - (markerWidth + 2)) * (value_ - minimum_) / (maximum_ - minimum_) + 2;
    StrokeBox(context, 0xFFFFFF, x, 1, float(markerWidth), float(h - 2), float(pen));
  }
}

void LColourSlider::OnMouseMove(int x, int) {
  if (!IsKeyDownButtonsSwapped(VK_LBUTTON)) return;
  // With the capture the drag goes on when the pointer leaves the slider; ValueAtX then holds the
  // value at the nearer end.
  if (Window() && !HasCapture(this)) SetCapture(Window());
  const float value = ValueAtX(x, width);
  if (value == value_) return;
  // Stored before the message goes out, because SendMessageW runs the owner's handler at once and
  // the handler may read the new value. A command_ of 0 means that no report is sent.
  value_ = value;
  InvalidateWindow(this);
  if (Owner() && Owner()->Window() && command_)
    SendMessageW(Owner()->Window(), WM_COMMAND, WPARAM(command_), LPARAM(Window()));
}

// A press alone moves the marker too, so that a click (with no move
// between press and release) sets the value under the pointer.
void LColourSlider::OnLButtonDown(int x, int y) { OnMouseMove(x, y); }

void LColourSlider::OnLButtonUp(int, int) {
  if (HasCapture(this)) ReleaseCapture();
}

// ---- LColourPreview

LColourPreview::LColourPreview() : first{0xFFFFFF, 255}, second{0xFFFFFF, 255} {}

LColourPreview::LColourPreview(COLORREF colour, uint8_t alpha) : first{colour, alpha}, second{colour, alpha} {
  flags[1] = 1;
}

namespace {

// Per channel 255 over a dark channel (128 or less), else 0.
COLORREF LabelColourOver(COLORREF behind) {
  // Each channel is flipped on its own, so the label is not just black or white: over RGB(200,
  // 100, 0) it becomes RGB(0, 255, 255).
  auto pick = [](int c) { return c <= 128 ? 255 : 0; };
  return RGB(pick(GetRValue(behind)), pick(GetGValue(behind)), pick(GetBValue(behind)));
}

}  // namespace

void LColourPreview::DrawBuffered(LDrawContext* context) {
  const int w = width, h = height;
  if (w <= 0 || h <= 0) return;
  const int cell = w / 5 > 0 ? w / 5 : 1;
  // Split mode divides the window along the diagonal from top right to bottom left, with first in
  // the upper left half and second in the lower right. The checkerboard goes down first so that
  // translucent colours show it through.
  if (Split()) {
    context->FillCheckerboard(w, h, cell, 0xFFFFFF, 0xCCCCCC);
    LBrush* newBrush = LBrush::LBrushFromColourAlpha(first);
    LBrush* currentBrush = LBrush::LBrushFromColourAlpha(second);
    if (newBrush) context->FillTriangle(*newBrush, 0, 0, w, 0, 0, h);
    if (currentBrush) context->FillTriangle(*currentBrush, w, 0, w, h, 0, h);
    delete newBrush;
    delete currentBrush;
    LGdiObject font;
    if (Owner() && Owner()->Window() && Owner()->MakeScaledFont(&font, 1.3f, nullptr, 0))
      context->SetFontFromGdi(static_cast<HFONT>(font.Get()));
    context->textColour = LColourAlpha{LabelColourOver(first.colour), 255};
    context->DrawTextAtPoint(L"New", 3, 0);
    SIZE extent = {};
    const HFONT gdiFont = static_cast<HFONT>(font.Get());
    // The drawing context does the drawing, but the extent needed to align the label to the right
    // is measured with GDI on a screen DC. The old font is selected back before that DC is
    // released.
    const HDC measure = GetDC(nullptr);
    const HGDIOBJ old = gdiFont ? SelectObject(measure, gdiFont) : nullptr;
    GetTextExtentPoint32W(measure, L"Current", 7, &extent);
    if (old) SelectObject(measure, old);
    ReleaseDC(nullptr, measure);
    context->textColour = LColourAlpha{LabelColourOver(second.colour), 255};
    context->DrawTextAtPoint(L"Current", w - 3 - extent.cx, h - 3 - extent.cy);
  } else {
    // An opaque colour would cover the checkerboard completely, so it is skipped.
    if (first.alpha != 255) context->FillCheckerboard(w, h, cell, 0xFFFFFF, 0xCCCCCC);
    LBrush* fill = LBrush::LBrushFromColourAlpha(first);
    if (fill) context->FillRectF(*fill, 0, 0, float(w), float(h));
    delete fill;
  }
  StrokeBox(context, 0, 0, 0, float(w - 1), float(h - 1), 1);
  if (Highlighted()) {
    const int frame = CharsToPixelsX(0.5f) > 0 ? CharsToPixelsX(0.5f) : 1;
    // The frame's path is moved in by half its width: with frame 4 and w 100 it runs from 2 to 98.
    const float half = float(frame) / 2;
    StrokeBox(context, GetSysColor(COLOR_HIGHLIGHT), half, half, float(w) - frame, float(h) - frame, float(frame));
  } else {
    StrokeBox(context, 0, 1, 1, float(w - 2), float(h - 2), 2);
  }
}

void LColourPreview::OnLButtonUp(int, int) {
  // Only the single-colour form acts as a button; the split preview ignores clicks.
  if (Split() || !Owner() || !Owner()->Window() || !Window()) return;
  // Posted, not sent, so the owner's handler runs after this method has returned.
  PostMessageW(Owner()->Window(), WM_COMMAND, WPARAM(GetDlgCtrlID(Window())), LPARAM(Window()));
}
