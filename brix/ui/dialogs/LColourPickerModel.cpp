// The colour picker's arithmetic: HSV and RGB both ways, the hexadecimal
// text, and what the field shows and what a drag on it changes.
#include <cmath>

#include "gen/LNumbers.h"
#include "ui/dialogs/LColourPicker.h"

namespace {

// Converts colours between COLORREF, HSV and hexadecimal text, and maps positions in the picker's
// field to channel values and back to colours. Two HSV scales are in play: fractions for the
// arithmetic, and whole numbers (hue to 360, saturation and value to 100) in LColourChannels. A
// drag goes through ApplyFieldDrag into the channels, while ColourFieldSquareAt, ColourFieldBarAt
// and ColourFieldBarLevel turn channels back into what is shown. These must agree on axes and
// direction for each mode, or the colour shown at a point would differ from the one picked there.
int ByteOf(float x) {
  const float rounded = RoundFloat(x * 255.0f);
  if (!(rounded >= 0.0f)) return 0;  // NaN too
  return rounded > 255.0f ? 255 : int(rounded);
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

COLORREF Mix(COLORREF a, COLORREF b, float t) {
  auto channel = [t](int x, int y) { return int(RoundFloat(float(x) + (float(y) - float(x)) * t)); };
  return RGB(channel(GetRValue(a), GetRValue(b)), channel(GetGValue(a), GetGValue(b)),
             channel(GetBValue(a), GetBValue(b)));
}

}  // namespace

// Hue and saturation come out as fractions of 1, but value stays on the 0 to 255 scale of the
// inputs, so it must be divided by 255 before it goes to HsvToRgb.
void RgbToHsv(int red, int green, int blue, float* hue, float* saturation, float* value) {
  const float r = float(red), g = float(green), b = float(blue);
  const float max = std::fmax(r, std::fmax(g, b));
  const float min = std::fmin(r, std::fmin(g, b));
  *value = max;
  // Greys have no hue, and leaving here also keeps black from dividing by a zero max and any grey
  // from dividing by a zero d.
  if (max == min) {
    *hue = 0;
    *saturation = 0;
    return;
  }
  const float d = max - min;
  *saturation = d / max;
  const float dR = ((max - r) / 6 + d / 2) / d;
  const float dG = ((max - g) / 6 + d / 2) / d;
  const float dB = ((max - b) / 6 + d / 2) / d;
  float h;
  // The largest channel picks the third of the colour circle. For 255, 128, 0 red is largest, dG
  // is about 0.583 and dB about 0.667, so the hue is about 0.084, or 30 degrees.
  if (r == max)
    h = dB - dG;
  else if (g == max)
    h = 1.0f / 3 + dR - dB;
  else
    h = 2.0f / 3 + dG - dR;
  // With red largest and blue above green the difference is negative: 255, 0, 128 gives about
  // -0.084, which wraps to 0.916, or 330 degrees.
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  *hue = h;
}

// Rounding can give a hue of 360 as well as 0: 255, 0, 1 lies at about 359.8 degrees. Value has
// 256 levels squeezed into 101, so a trip through whole HSV may not return the same colour.
void RgbToHsvWhole(COLORREF colour, int* hue, int* saturation, int* value) {
  float h, s, v;
  RgbToHsv(GetRValue(colour), GetGValue(colour), GetBValue(colour), &h, &s, &v);
  *hue = int(RoundFloat(h * 360));
  *saturation = int(RoundFloat(s * 100));
  *value = int(RoundDouble(double(v) * 100 / 255));
}

COLORREF HsvToRgb(float h, float s, float v) {
  if (s == 0) {
    const int grey = ByteOf(v);
    return RGB(grey, grey, grey);
  }
  // A hue of 1 is the same red as 0. Without the wrap, i would be 6, outside the six sectors.
  const float h6 = h >= 1 ? 0 : h * 6;
  const int i = int(h6);
  const float f = h6 - float(i);
  // Within a sector p is the lowest channel, q falls and t rises as f grows. Hue 0.25 gives h6 =
  // 1.5, so sector 1 and f = 0.5; at full saturation and value, red is half, green full and blue
  // 0.
  const float p = v * (1 - s);
  const float q = v * (1 - s * f);
  const float t = v * (1 - s * (1 - f));
  float r, g, b;
  switch (i) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  return RGB(ByteOf(r), ByteOf(g), ByteOf(b));
}

COLORREF HsvWholeToRgb(int hue, int saturation, int value) {
  return HsvToRgb(float(hue) / 360, float(saturation) / 100, float(value) / 100);
}

COLORREF PureHueColour(int hue) {
  const int hueByte = ClampInt(int(RoundFloat(float(hue) * 255 / 360)), 0, 255);
  return HsvToRgb(float(hueByte) / 255, 1, 1);
}

// The buffer must hold seven characters, six digits and the terminator. Red is written first, so
// RGB(255, 128, 0) becomes ff8000.
void FormatHexColour(COLORREF colour, wchar_t* out7) {
  static const wchar_t kDigits[] = L"0123456789abcdef";
  const int bytes[3] = {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
  for (int i = 0; i < 3; ++i) {
    out7[2 * i] = kDigits[bytes[i] >> 4];
    out7[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  out7[6] = 0;
}

bool ParseHexColour(const wchar_t* text, COLORREF* colour, wchar_t* bad) {
  if (!text) text = L"";
  // The whole text is checked before anything is stored, so on failure the colour keeps its old
  // value and bad receives the first character that is not a digit.
  for (const wchar_t* c = text; *c; ++c) {
    if (HexDigit(*c) < 0) {
      if (bad) *bad = *c;
      return false;
    }
  }
  // Missing digits count as zeros on the right: fff gives 255, 240, 0, and null or empty text
  // gives black. Digits past the sixth are ignored.
  int digits[6] = {};
  for (int i = 0; i < 6 && text[i]; ++i) digits[i] = HexDigit(text[i]);
  *colour = RGB(digits[0] * 16 + digits[1], digits[2] * 16 + digits[3], digits[4] * 16 + digits[5]);
  return true;
}

LColourChannels LColourChannels::FromColour(COLORREF colour) {
  LColourChannels c;
  c.red = GetRValue(colour);
  c.green = GetGValue(colour);
  c.blue = GetBValue(colour);
  RgbToHsvWhole(colour, &c.hue, &c.saturation, &c.value);
  return c;
}

// Returns true when the mode edits HSV and false when it edits RGB. Just that half of the channels
// is written, so the other half no longer matches until it is recomputed.
bool ApplyFieldDrag(int mode, int size, int code, int x, int y, LColourChannels* c) {
  if (size <= 0) return mode == L_COLOUR_MODE_HUE || mode == L_COLOUR_MODE_SATURATION || mode == L_COLOUR_MODE_VALUE;
  const float u = 255.0f / float(size);
  if (code == 1) {
    // Clamping holds a pointer dragged outside the square to its edge. With size 255, x = 128
    // gives 128, which as a saturation is 128 * 100 / 255 = 50.
    const int h = ClampInt(int(float(x) * u), 0, 255);
    const int v = ClampInt(int(float(size - y - 1) * u), 0, 255);
    switch (mode) {
      case L_COLOUR_MODE_HUE: c->saturation = h * 100 / 255, c->value = v * 100 / 255; return true;
      case L_COLOUR_MODE_SATURATION: c->hue = h * 360 / 255, c->value = v * 100 / 255; return true;
      case L_COLOUR_MODE_VALUE: c->hue = h * 360 / 255, c->saturation = v * 100 / 255; return true;
      case L_COLOUR_MODE_RED: c->green = h, c->blue = v; return false;
      case L_COLOUR_MODE_GREEN: c->red = h, c->blue = v; return false;
      default: c->green = h, c->red = v; return false;
    }
  }
  // The bar. Every channel but the hue grows upwards; the hue's rainbow is
  // painted from red at the top, so its level is measured from the top too
  // (measured from the bottom, a pick would land on the hue mirrored about
  // cyan, not the one under the pointer).
  const int fromBottom = ClampInt(int(float(size - y - 1) * u), 0, 255);
  const int fromTop = ClampInt(int(float(y) * u), 0, 255);
  switch (mode) {
    case L_COLOUR_MODE_HUE: c->hue = fromTop * 360 / 255; return true;
    case L_COLOUR_MODE_SATURATION: c->saturation = fromBottom * 100 / 255; return true;
    case L_COLOUR_MODE_VALUE: c->value = fromBottom * 100 / 255; return true;
    case L_COLOUR_MODE_RED: c->red = fromBottom; return false;
    case L_COLOUR_MODE_GREEN: c->green = fromBottom; return false;
    default: c->blue = fromBottom; return false;
  }
}

// Here a runs rightwards and b upwards, both from 0 to 1, matching h and v in ApplyFieldDrag.
COLORREF ColourFieldSquareAt(int mode, const LColourChannels& c, float a, float b) {
  const int ha = ByteOf(a), hb = ByteOf(b);
  switch (mode) {
    case L_COLOUR_MODE_HUE: return HsvToRgb(float(c.hue) / 360, a, b);
    case L_COLOUR_MODE_SATURATION: return HsvToRgb(a >= 1 ? 0 : a, float(c.saturation) / 100, b);
    case L_COLOUR_MODE_VALUE: return HsvToRgb(a >= 1 ? 0 : a, b, float(c.value) / 100);
    case L_COLOUR_MODE_RED: return RGB(c.red, ha, hb);
    case L_COLOUR_MODE_GREEN: return RGB(ha, c.green, hb);
    default: return RGB(hb, ha, c.blue);
  }
}

COLORREF ColourFieldBarAt(int mode, const LColourChannels& c, float t) {
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  switch (mode) {
    case L_COLOUR_MODE_HUE: return HsvToRgb(t >= 1 ? 0 : t, 1, 1);
    case L_COLOUR_MODE_SATURATION: {
      const int grey = c.value * 255 / 100;
      return Mix(PureHueColour(c.hue), RGB(grey, grey, grey), t);
    }
    case L_COLOUR_MODE_VALUE: return Mix(0xFFFFFF, 0, t);
    // COLORREF keeps red in its lowest byte, so 0x0000FF is red and 0xFF0000 is blue.
    case L_COLOUR_MODE_RED: return Mix(0x0000FF, 0, t);
    case L_COLOUR_MODE_GREEN: return Mix(0x00FF00, 0, t);
    default: return Mix(0xFF0000, 0, t);
  }
}

// The result is a fraction measured from the top of the bar, like t in ColourFieldBarAt.
// Saturation 75 sits at 0.25, while hue is not flipped because its bar starts at the top.
float ColourFieldBarLevel(int mode, const LColourChannels& c) {
  switch (mode) {
    case L_COLOUR_MODE_HUE: return float(c.hue) / 360;
    case L_COLOUR_MODE_SATURATION: return 1 - float(c.saturation) / 100;
    case L_COLOUR_MODE_VALUE: return 1 - float(c.value) / 100;
    case L_COLOUR_MODE_RED: return 1 - float(c.red) / 255;
    case L_COLOUR_MODE_GREEN: return 1 - float(c.green) / 255;
    default: return 1 - float(c.blue) / 255;
  }
}

void ColourFieldModeNames(int mode, const wchar_t** slider, const wchar_t** horizontal, const wchar_t** vertical) {
  struct Names {
    int mode;
    const wchar_t* slider;
    const wchar_t* horizontal;
    const wchar_t* vertical;
  };
  static const Names kNames[] = {
      {L_COLOUR_MODE_HUE, L"Hue", L"Saturation", L"Value"},
      {L_COLOUR_MODE_SATURATION, L"Saturation", L"Hue", L"Value"},
      {L_COLOUR_MODE_VALUE, L"Value", L"Hue", L"Saturation"},
      {L_COLOUR_MODE_RED, L"Red", L"Green", L"Blue"},
      {L_COLOUR_MODE_GREEN, L"Green", L"Red", L"Blue"},
      {L_COLOUR_MODE_BLUE, L"Blue", L"Green", L"Red"},
  };
  // Starting from the first row means an unlisted mode still gets valid names.
  const Names* found = &kNames[0];
  for (const Names& n : kNames)
    if (n.mode == mode) found = &n;
  *slider = found->slider;
  *horizontal = found->horizontal;
  *vertical = found->vertical;
}
