/*
 * Small colour tools: filling an image, hue and saturation parameters, RGB565 rows, number parsing
 * for path text and HSV conversion. For a hue turn, BuildHueMatrix gets nine weights from three
 * HueWeights calls and ApplyHueMatrix hands them to the general colour matrix. ReadNumbers calls
 * ReadPathNumber repeatedly on one cursor, so each number starts where the last one ended.
 */
#include "image/LColourHelpers.h"

#include "image/LColourKernels.h"
#include "image/LImage.h"
#include "image/LRgb16.h"

#include "gen/LNumbers.h"

#include <cmath>
#include <cwchar>

bool FillImageColor(LImage& image, uint32_t colour, uint8_t alpha) {
  if (!image.Create(image.Info()) || !image.IsValid()) return false;
  // The colour carries red in its low byte, whereas the word given to Fill has blue there, so the
  // two trade places: 0x0000FF fills with red at bits 16 to 23.
  const uint32_t blue = (colour >> 16) & 0xFF, green = (colour >> 8) & 0xFF, red = colour & 0xFF;
  return image.Fill(blue | (green << 8) | (red << 16) | (uint32_t(alpha) << 24)) == L_DONE;
}

// Expects 0 to 359. Within each third of the circle one weight fades into the next: angle 30 gives
// b = 191 and the weights 191, 64, 0. Taking 255 - b keeps the sum at 255 despite the rounding.
void HueWeights(int angle, uint8_t* first, uint8_t* second, uint8_t* third) {
  if (angle < 120) {
    const int b = (30600 - 255 * angle) / 120;
    *first = uint8_t(b), *second = uint8_t(255 - b), *third = 0;
  } else if (angle < 240) {
    const int b = (61200 - 255 * angle) / 120;
    *first = 0, *second = uint8_t(b), *third = uint8_t(255 - b);
  } else {
    const int b = (91800 - 255 * angle) / 120;
    *first = uint8_t(255 - b), *second = 0, *third = uint8_t(b);
  }
}

void BuildHueMatrix(int angle, ANHueMatrix* matrix) {
  angle %= 360;
  // The remainder keeps the sign of a negative angle, so -30 must be lifted to 330 before
  // HueWeights sees it.
  if (angle < 0) angle += 360;
  matrix->angle = angle;
  HueWeights(angle, &matrix->m4, &matrix->m5, &matrix->m6);
  // The three source channels sit 120 degrees apart; angle 0 therefore gives 255 on the diagonal
  // and 0 elsewhere.
  HueWeights((angle + 120) % 360, &matrix->m7, &matrix->m8, &matrix->m9);
  HueWeights((angle + 240) % 360, &matrix->m10, &matrix->m11, &matrix->m12);
}

LResult ApplyHueMatrix(const ANHueMatrix& matrix, LImage& image, LCancelCheck& cancel) {
  // A source channel's three weights sum to 255 and so does each output's,
  // so the colour matrix's cap at 255 never cuts a hue product.
  const LColourMatrix weights = {
      {matrix.m4, matrix.m5, matrix.m6, matrix.m7, matrix.m8, matrix.m9, matrix.m10, matrix.m11, matrix.m12}};
  return ApplyColourMatrix(weights, image, cancel);
}

void SaturationFactor(ANSaturationFactor* out, int s) {
  out->s = s;
  if (s > 0) {
    out->factor = std::pow(3.0, s * 0.01);
  } else if (s == 0) {
    out->factor = 1.0;
  } else {
    // Below -89 the exponent falls steeply, so -100 all but removes colour.
    const double e = s < -89 ? std::pow(double(s + 90), 3.0) - 90.0 : double(s);
    // At -90 the cubic term is 0 and e is -90, so the curve joins without a jump; at -100 e is
    // -1090 and the factor about 10 to the power -10.9.
    out->factor = std::pow(10.0, e * 0.01);
  }
}

void ConvertRowToRgb565(uint16_t* destination, const uint32_t* source, int count) {
  // The one packing rule of image/LRgb16.h: the top 5, 6 and 5 bits.
  auto pack = [](uint32_t v) {
    return PackRgb565(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v));
  };
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    for (int k = 0; k < 8; ++k) destination[i + k] = pack(source[i + k]);
  }
  for (; i < count; ++i) destination[i] = pack(source[i]);
}

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

}  // namespace

// Skips blanks and at most one comma before the number, so "1,,2" fails at its second number. On
// failure neither *cursor nor *value changes.
bool ReadPathNumber(const wchar_t** cursor, float* value) {
  if (!cursor || !*cursor || !value) return false;
  const wchar_t* p = *cursor;
  while (IsSpace(*p)) ++p;
  if (*p == L',') {
    ++p;
    while (IsSpace(*p)) ++p;
  }
  const wchar_t* start = p;
  if (*p == L'+' || *p == L'-') ++p;
  bool digits = false;
  while (IsDigit(*p)) ++p, digits = true;
  if (*p == L'.') {
    ++p;
    while (IsDigit(*p)) ++p, digits = true;
  }
  if (!digits) return false;
  if (*p == L'e' || *p == L'E') {
    const wchar_t* q = p + 1;
    if (*q == L'+' || *q == L'-') ++q;
    // An exponent counts only if a digit follows; "2em" reads as 2 and leaves the cursor at "em".
    if (IsDigit(*q)) {
      while (IsDigit(*q)) ++q;
      p = q;
    }
  }
  // Only the characters checked above are handed to the converter.
  wchar_t text[64];
  const size_t n = size_t(p - start);
  // The buffer holds 63 characters and the terminator; a longer number is refused, not cut short.
  if (n >= 64) return false;
  wmemcpy(text, start, n);
  text[n] = 0;
  *value = std::wcstof(text, nullptr);
  *cursor = p;
  return true;
}

bool ReadNumbers(float* values, const wchar_t** cursor, int count) {
  if (!values) return false;
  for (int i = 0; i < count; ++i) {
    // On failure the numbers read so far stay in values and the cursor stays behind them.
    if (!ReadPathNumber(cursor, values + i)) return false;
  }
  return true;
}

void ANVignetteParams::Init(double w, double s, int32_t c) {
  width = w < 0 ? 0 : w > 0.5 ? 0.5 : w;
  strength = std::fabs(s);
  colour = c;
}

uint32_t HsvToColour(double h, double s, double v) {
  s = ClampDouble(s, 0.0, 1.0);
  v = ClampDouble(v, 0.0, 1.0);
  // Hue is measured in whole turns, so -0.25 wraps to 0.75. Infinite and NaN hues count as 0.
  double turn = std::isfinite(h) ? h - std::floor(h) : 0.0;
  const double sector6 = turn * 6.0;
  int sector = int(sector6);
  if (sector > 5) sector = 0;
  const double f = sector6 - sector;
  const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  double r, g, b;
  switch (sector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  const auto byte = [](double c) { return uint32_t(RoundDouble(c * 255.0)); };
  // Red goes into the low byte: h = 0.5 with s and v at 1 falls in sector 3 with f = 0 and gives
  // 0xFFFF00, cyan.
  return byte(r) | byte(g) << 8 | byte(b) << 16;
}
