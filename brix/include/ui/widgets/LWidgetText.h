// What the text-showing widgets share: the keys of their text, format, font
// and colours, the measuring they do, and the window cursor they ask for.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/draw/LFontSpec.h"
#include "ui/draw/LStringFormat.h"
#include "ui/widgets/LWidgetKeys.h"

class LWidget;
struct LWidgetMessage;

// ---- Keys of the label, the text widgets, the buttons and the link
enum : uint32_t {
  L_WTEXT_KEY_NATURAL_WIDTH = 0x0C000404,       // integer get: the text's width in pixels
  L_WTEXT_KEY_SET_ALIGN = 0x0E000403,           // integer set: format align
  L_WTEXT_KEY_SET_LINE_ALIGN = 0x0E000404,      // integer set: format line align
  L_WTEXT_KEY_SET_WRAP = 0x0E00040A,            // integer set: format wrap
  L_WTEXT_KEY_SET_TRIMMING = 0x0E00040B,        // integer set: format trimming
  L_WTEXT_KEY_GET_FONT = 0x10000402,            // record (LFontSpec) get
  L_WTEXT_KEY_SET_FONT = 0x12000401,            // record (LFontSpec) set: pixel units only
  L_WTEXT_KEY_SET_TEXT_COLOUR = 0x16000402,     // colour set: enabled text colour
  L_WTEXT_KEY_SET_HOVER_COLOUR = 0x16000401,    // colour set (buttons, link)
  L_WTEXT_KEY_SET_PRESSED_COLOUR = 0x16000403,  // colour set (buttons)
  L_WTEXT_KEY_GET_HAS_TIP = 0x18000401,         // boolean get: the tool-tip text is not empty
  L_WTEXT_KEY_SET_ENABLED = 0x1A000405,         // boolean set
  L_WTEXT_KEY_SET_CURSOR = 0x06000103,          // notice: the widget's cursor
};

// Text is measured through these metrics: the screen's (a GDI+ context on
// the screen's DC in the widget's font) unless a test puts its own in place.
class LWidgetTextMetrics {
 public:
  virtual ~LWidgetTextMetrics() = default;
  // Width of the first n units of the text laid out on one line. options:
  // [0] anti-aliasing, [1] ClearType.
  virtual float RangeWidth(const LFontSpec& font, const uint8_t options[2], const wchar_t* text, int n) = 0;
  // Height of the whole text wrapped at the width, rounded up.
  virtual int WrappedHeight(const LFontSpec& font, const wchar_t* text, int width) = 0;
};

// The metrics in use (never null).
LWidgetTextMetrics* GetWidgetTextMetrics();
// Puts other metrics in place; null brings the screen's back. The caller
// keeps ownership.
void SetWidgetTextMetrics(LWidgetTextMetrics* metrics);

// The width of the whole text in the font with anti-aliasing and without
// ClearType, truncated to an integer.
int MeasureWidgetTextWidth(const LFontSpec& font, const wchar_t* text);

// The host window under the widget shows the standard cursor (IDC_ARROW,
// IDC_HAND, IDC_IBEAM, ...) from now on, and it is shown at once. Nothing
// when the widget is on no window.
void SetWidgetCursor(LWidget* widget, LPCWSTR standardCursor);

// ---- The text fields the text widgets keep

// Stores the text, cut to what the field holds; whether it differs from what
// was there.
bool StoreWidgetText(wchar_t (&to)[260], const wchar_t* text);
// Sets the format integer the key names (L_WTEXT_KEY_SET_ALIGN, _LINE_ALIGN,
// _WRAP or _TRIMMING); whether it changed.
bool SetWidgetFormatValue(LStringFormat& format, uint32_t key, int32_t value);
// The formats the text widgets start with, both clipped and without hotkey
// prefixes: wrapped from the top left (labels, links), or one line centred
// vertically and trimmed with an ellipsis (the pressable widgets, the list).
void InitWrappedTextFormat(LStringFormat& format);
void InitOneLineTextFormat(LStringFormat& format);
// The font record keys: L_WTEXT_KEY_GET_FONT copies the font out; the set
// key takes a font in pixel units and passes over others. The answer to give
// (L_WANSWER_NO_RECORD_6 when the message carries no font record).
int PutWidgetFont(LWidgetMessage& message, const LFontSpec& font);
int TakeWidgetFont(LWidgetMessage& message, LFontSpec& font);

// The face every widget draws with.
constexpr const wchar_t* L_WIDGET_FACE = L"Segoe UI";
// One text line in pixels where no host can tell (before attaching).
constexpr int L_WIDGET_FALLBACK_LINE = 13;
