// The colour picker: the modal "Edit Colors" dialog that editors open for a
// fill, line, text, bookmark or rig colour. It starts from a colour and lets
// the user pick a new one in an HSV or RGB model: a two-dimensional field with
// a slider bar, six channel sliders with numeric edits, a hexadecimal entry,
// twelve swatches kept in the settings section "ColorPalette" and an
// eyedropper that samples a pixel of the screen. RunModal answers true when
// the user pressed OK; the new colour is then NewColour().
//
// The conversions, the field's colour mapping, the hexadecimal text and the
// swatch rules are plain functions and operations, testable without a window.
#pragma once

#include <windows.h>

#include <cstdint>

#include "image/LImage.h"
#include "ui/draw/LColourAlpha.h"
#include "ui/draw/LCursor.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/window/LDialog.h"
#include "ui/window/LMouseHandler.h"

// ---- Conversions

// Hue (0..1, a fraction of a turn), saturation (0..1) and value (the largest
// byte, 0..255) of three bytes; grey has hue and saturation 0.
void RgbToHsv(int red, int green, int blue, float* hue, float* saturation, float* value);
// The whole numbers the dialog shows: hue in degrees 0..360, saturation and
// value in percent 0..100 (halves rounded away from zero).
void RgbToHsvWhole(COLORREF colour, int* hue, int* saturation, int* value);
// The COLORREF of hue h (0..1; 1 is red again), saturation s and value v
// (0..1); each channel rounded half away from zero and kept to 0..255.
COLORREF HsvToRgb(float h, float s, float v);
// The same from the dialog's whole numbers (hue / 360, saturation / 100,
// value / 100).
COLORREF HsvWholeToRgb(int hue, int saturation, int value);
// The hue at full saturation and value, the hue first taken to a byte
// (x 255 / 360, rounded, kept to 0..255).
COLORREF PureHueColour(int hue);

// "rrggbb" in lower case (7 units with the terminator).
void FormatHexColour(COLORREF colour, wchar_t* out7);
// Text of at most six hexadecimal digits, padded on the right with "0" to six
// (more than six: the first six count), as red, green and blue pairs. False,
// with the first character that is not a hexadecimal digit in *bad, when
// there is one; the colour is then left alone.
bool ParseHexColour(const wchar_t* text, COLORREF* colour, wchar_t* bad);

// ---- The channel model

// The channel modes of the field: the control ids of the radio buttons.
enum : int {
  L_COLOUR_MODE_HUE = 2002,
  L_COLOUR_MODE_SATURATION = 2008,
  L_COLOUR_MODE_VALUE = 2014,
  L_COLOUR_MODE_RED = 2020,
  L_COLOUR_MODE_GREEN = 2026,
  L_COLOUR_MODE_BLUE = 2032,
};

// The six numbers the dialog shows: hue 0..360, saturation and value
// 0..100, red, green and blue 0..255.
struct LColourChannels {
  int hue = 0;
  int saturation = 0;
  int value = 0;
  int red = 0;
  int green = 0;
  int blue = 0;

  // All six from a COLORREF (the HSV ones through RgbToHsvWhole).
  static LColourChannels FromColour(COLORREF colour);
  COLORREF Colour() const { return RGB(red, green, blue); }
};

// What a drag on the field changes. Code 1: a point (x, y) of the square of
// side `size`; code 2: a level y of the bar. HSV modes change the HSV numbers
// only (the caller then derives RGB from them), RGB modes the RGB bytes only
// (the caller then derives HSV). Answers true for an HSV mode.
bool ApplyFieldDrag(int mode, int size, int code, int x, int y, LColourChannels* channels);

// The colour the square shows at the horizontal fraction a and the vertical
// fraction b (0 at the bottom, 1 at the top) in the mode.
COLORREF ColourFieldSquareAt(int mode, const LColourChannels& channels, float a, float b);
// The colour the bar shows at the fraction t from its top (0) to its bottom (1).
COLORREF ColourFieldBarAt(int mode, const LColourChannels& channels, float t);
// The bar's marker level as a fraction from the top: hue from the top, the
// others from the bottom.
float ColourFieldBarLevel(int mode, const LColourChannels& channels);

// The help balloon's names of a mode: the slider's channel and the square's
// horizontal and vertical channels.
void ColourFieldModeNames(int mode, const wchar_t** slider, const wchar_t** horizontal, const wchar_t** vertical);

// ---- Child windows

// The field: the square and its slider bar, with the pointer beside the bar.
// Notifies its parent with code 1 (square point x, y) and code 2 (bar level y)
// while the left button drags.
class LColourField : public LBufferedCustomWindow {
 public:
  LColourField();

  void DrawBuffered(LDrawContext* context) override;
  void OnLButtonDown(int x, int y) override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonUp(int x, int y) override;

  // Stores the four values (hue, saturation, value, and the colour as a
  // number) and repaints the area.
  void SetColourValues(float a, float b, float c, float d);
  const float* ColourValues() const { return values_; }

  // The colour and the channel numbers it shows; repaints.
  void SetChannels(const LColourChannels& channels);
  const LColourChannels& Channels() const { return channels_; }
  void SetMode(int mode);
  int Mode() const { return mode_; }
  // The square's side in pixels; repaints when it changed.
  void SetSize(int size);
  int Size() const { return size_; }
  // The width the pointer beside the bar takes (its picture's, or 20).
  int PointerWidth() const;
  // The square's top-left corner in the window, as the last paint placed it
  // (the content is centred).
  int OffsetX() const { return offsetX_; }
  int OffsetY() const { return offsetY_; }
  // -1 none, 0 square, 1 bar.
  int DragMode() const { return dragMode_; }

  // The content's left edge and top for a window of that size.
  void ComputeOffsets(int windowWidth, int windowHeight);

 private:
  void DragTo(int x, int y);
  void PaintSquare(LDrawContext* context);
  void PaintBar(LDrawContext* context, int barX, int barWidth);

  float values_[4] = {};
  LColourChannels channels_;
  int mode_ = L_COLOUR_MODE_HUE;
  int size_ = 0;
  int offsetX_ = 0;
  int offsetY_ = 0;
  int dragMode_ = -1;
  LImage pointer_;
  bool capturing_ = false;
};

// A horizontal gradient bar with a marker; a drag with the left button sets
// its value and sends its command to the owner dialog.
class LColourSlider : public LBufferedCustomWindow {
 public:
  LColourSlider() = default;
  ~LColourSlider() override;

  void DrawBuffered(LDrawContext* context) override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;

  void SetCommand(UINT command) { command_ = command; }
  // A value or range that differs repaints.
  void SetValue(float value);
  void SetRange(float minimum, float maximum);
  float Value() const { return value_; }
  float Minimum() const { return minimum_; }
  float Maximum() const { return maximum_; }
  // The value of a point x on a window of that width: x kept to 0..width,
  // then minimum + (maximum - minimum) x / width.
  float ValueAtX(int x, int width) const;

  // Appends a stop (the colour opaque; position 0..1).
  bool AddStop(COLORREF colour, float position);
  void ClearStops() { count_ = 0; }
  int StopCount() const { return count_; }
  LColourAlpha StopColour(int index) const { return colours_[index]; }
  float StopPosition(int index) const { return positions_[index]; }
  // The gradient's colour at the fraction t (stops interpolated linearly).
  COLORREF ColourAt(float t) const;

 private:
  float minimum_ = 0;
  float maximum_ = 100.0f;
  float value_ = 0;
  UINT command_ = 0;
  LColourAlpha* colours_ = nullptr;
  float* positions_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
};

// The new/current preview (split) and each swatch.
class LColourPreview : public LBufferedCustomWindow {
 public:
  // Flags 0, both colours opaque white.
  LColourPreview();
  // Both colours the colour with that alpha; the split flag 1.
  LColourPreview(COLORREF colour, uint8_t alpha);

  void DrawBuffered(LDrawContext* context) override;
  // A swatch posts its control id to the dialog as a command.
  void OnLButtonUp(int x, int y) override;

  bool Highlighted() const { return flags[0] != 0; }
  bool Split() const { return flags[1] != 0; }
  bool Filled() const { return flags[2] != 0; }
  void SetHighlighted(bool on) { flags[0] = on; }
  void SetFilled(bool on) { flags[2] = on; }

  // highlighted, split, filled.
  uint8_t flags[3] = {};
  LColourAlpha first;
  LColourAlpha second;
};

// ---- The dialog

enum : int {
  L_COLOUR_SWATCH_COUNT = 12,
  L_COLOUR_FIRST_SWATCH_ID = 2045,
};

// The area the eyedropper copies around a screen point: a square of
// radius pixels on each side of it, kept inside the virtual screen. Empty
// when the point lies outside.
RECT EyedropperCaptureRect(POINT screen, const RECT& virtualScreen, int radius);
// Copies a rectangle of the screen into a BGRA32 image (cleared first);
// false, with the image empty, when it cannot be made.
bool CaptureScreenRect(const RECT& rect, LImage* image);
// The colour of the screen pixel at a screen point (copying only the small
// area around it); false when the point lies off every screen or the copy
// fails.
bool SampleScreenPixel(POINT screen, COLORREF* colour);

class LColourPickerDialog : public LDialog, public LNotifySink, public LMouseHandler {
 public:
  // Starts from the colour (alpha 255) and loads the swatches.
  explicit LColourPickerDialog(COLORREF colour = 0);
  ~LColourPickerDialog() override;

  // Modal over the owner; true when the user pressed OK.
  bool RunModal(LWindow* owner);
  bool RunModal(HWND owner);

  COLORREF NewColour() const { return newColour_.colour; }
  const LColourAlpha& NewColourAlpha() const { return newColour_; }
  COLORREF StartColour() const { return startColour_.colour; }

  // The field's hue in degrees, which PureHueColour follows.
  double hue = 0;
  // The hue at full saturation and value: the hue taken to a byte (x 255/360,
  // rounded half away from zero, kept to 0..255) and back to a fraction of
  // a turn.
  void PureHueColour(COLORREF* out) const;

  // LWindow / LDialog.
  void OnInitDialog() override;
  void OnDestroy() override;
  bool OnOK() override;
  bool OnCancel() override { return true; }
  void OnHelp() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  // Re-places the controls and sizes the field's square.
  void OnSize();

  // LNotifySink: the field's codes 1 and 2.
  void OnNotify(UINT code, WPARAM wParam, LPARAM lParam) override;
  void OnFieldNotify(UINT code, int x, int y);
  // LMouseHandler: the eyedropper's release.
  bool OnLButtonUp(int x, int y) override;
  bool OnEyedropperUp(int x, int y);

  // Swatches.
  void LoadSwatches();
  void SaveSwatch(int index, const LColourAlpha& colour);
  int FindSwatch(const LColourAlpha& colour) const;
  int FirstEmptySwatch() const;
  void SetToSwatch();
  // The automatic storing of OK: full tells that no swatch is empty.
  void StoreInSwatches(bool full, bool doNotWarn);
  // A swatch clicked (index 0..11).
  void SelectSwatch(int index);
  int SelectedSwatch() const { return selectedSwatch_; }
  const LColourPreview& Swatch(int index) const { return swatches_[index]; }
  bool SwatchSetByUser() const { return swatchSetByUser_; }

  // The new colour, shown by every control (no control echoes it back).
  void SetNewColour(COLORREF colour);
  const LColourChannels& Channels() const { return channels_; }
  LColourField& Field() { return field_; }
  LColourSlider& Slider(int index) { return sliders_[index]; }
  LColourPreview& Preview() { return preview_; }

  // The hexadecimal text and its parsing (edit 2043).
  void ShowHex();
  void ParseHex(const wchar_t* text);

 protected:
  // The question when every swatch is full: true to replace; *doNotAsk takes
  // the check box. Tests answer it themselves.
  virtual bool AskReplaceSwatch(bool* doNotAsk);
  // Shows a balloon at a control (tests read what it said).
  virtual void ShowBalloon(UINT controlId, const wchar_t* text, int icon, const wchar_t* title);

 private:
  void BuildLayout();
  void AddChannelRow(LLayoutBox* column, int radioId);
  void UpdateFromRgb();
  void UpdateHsvFromRgb();
  void UpdateRgbFromHsv();
  void ShowChannels(bool rgb, bool hsv);
  void AfterChannelChange();
  void UpdateSaturationStops();
  void RefreshSwatches();
  void StartEyedropper();

  bool settingHsvEdits_ = false;
  bool settingHsvSliders_ = false;
  bool settingRgbEdits_ = false;
  bool settingRgbSliders_ = false;
  bool settingHex_ = false;
  int selectedSwatch_ = -1;
  bool opacityEnabled_ = false;
  bool swatchSetByUser_ = false;
  LColourField field_;
  LColourPreview preview_;
  LColourPreview swatches_[L_COLOUR_SWATCH_COUNT];
  LColourAlpha startColour_ = {0, 255};
  LColourAlpha newColour_ = {0, 255};
  LColourSlider sliders_[6];
  LColourChannels channels_;
  LImage eyedropperPicture_;
  LCursor* cursor_ = nullptr;
  bool eyedropperActive_ = false;
  HWND tips_ = nullptr;
};
