/*
 * Turns the text of SVG attributes into path commands, numbers, lengths, colours and bytes, and
 * supplies the arc and matrix arithmetic that drawing them needs. Path data is read by two
 * functions that share the caller's cursor: NextSvgPathCommand yields a command and
 * ReadSvgPathNumber then takes its operands one at a time, each leaving the cursor past separators
 * on success. Numbers taken from text go through SvgConvertNumber, which bounds them, so later
 * casts and products can rely on finite input. Nothing is remembered between calls; the caller
 * keeps the cursor and the previous command.
 */
#include "image/svg/LSvgPathData.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace {

bool IsSeparator(wchar_t c) { return c == L' ' || c == L',' || c == L'\t' || c == L'\n' || c == L'\r'; }
// A test for single characters, not for number syntax: signs and exponent letters pass anywhere,
// so the callers decide where a number ends.
bool IsNumberChar(wchar_t c) { return (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.' || c == L'e' || c == L'E'; }

// Values read from a file are kept finite and small enough that squares and
// sums of them stay finite in float arithmetic.
constexpr double kLargest = 1e15;

}  // namespace

// Converts exactly the n characters at text (longest valid decimal prefix,
// 0 when none); never reads past them, whatever their number.
float SvgConvertNumber(const wchar_t* text, int n) {
  wchar_t small[64];
  wchar_t* buffer = small;
  // The stack buffer holds 63 characters and the terminator; from 64 on the heap is used, and a
  // failed allocation reads as 0.
  if (n >= int(sizeof(small) / sizeof(small[0]))) {
    buffer = static_cast<wchar_t*>(malloc((size_t(n) + 1) * sizeof(wchar_t)));
    if (!buffer) return 0;
  }
  if (n > 0) wmemcpy(buffer, text, size_t(n));
  buffer[n > 0 ? n : 0] = 0;
  // The private copy is terminated at n, so wcstod cannot run on into the text that follows, such
  // as the next number or a unit.
  double value = wcstod(buffer, nullptr);
  if (buffer != small) free(buffer);
  // NaN is the one value unequal to itself. It must go first, because both comparisons below are
  // false for it and would let it through.
  if (value != value) value = 0;
  // Also catches the infinity that wcstod returns on overflow: "1e999" becomes 1e15, whose square,
  // 1e30, still fits a float.
  if (value > kLargest) value = kLargest;
  if (value < -kLargest) value = -kLargest;
  return float(value);
}

// Returns the next command letter, or 0 at the end of the text. When no letter follows, the
// previous command is repeated and the cursor stays on the unread character. The caller must
// therefore stop when ReadSvgPathNumber then fails, or it would be given the same command for
// ever.
wchar_t NextSvgPathCommand(wchar_t previous, const wchar_t** cursor) {
  const wchar_t* s = *cursor;
  while (*s && IsSeparator(*s)) s++;
  *cursor = s;
  // This test must precede wcschr, which also finds the terminating zero of its string and would
  // report the end of the text as a command.
  if (!*s) return 0;
  if (wcschr(L"MmZzLlHhVvCcSsQqTtAaFfPp", *s)) {
    const wchar_t command = *s++;
    while (*s && IsSeparator(*s)) s++;
    *cursor = s;
    return command;
  }
  // Further pairs after a move are lines: "M10 10 20 20" gives M for the first pair and L for the
  // second, and relative m likewise gives l.
  if (previous == L'M') return L'L';
  if (previous == L'm') return L'l';
  return previous;
}

// On failure neither the cursor nor the value is changed. On success at least one character has
// been consumed, so a loop over this function ends.
bool ReadSvgPathNumber(const wchar_t** cursor, float* value) {
  const wchar_t* s = *cursor;
  while (*s && IsSeparator(*s)) s++;
  if (!*s || !IsNumberChar(*s)) return false;
  const wchar_t* start = s;
  bool point = false;
  while (*s && IsNumberChar(*s)) {
    const wchar_t c = *s;
    // A sign starts a new number unless it comes first or follows an exponent letter: "10-5" reads
    // as 10 and then -5, while "1e-3" stays whole.
    if ((c == L'+' || c == L'-') && s != start && s[-1] != L'e' && s[-1] != L'E') break;
    if (c == L'.') {
      // A second point starts the next number, so "0.5.5" reads as 0.5 and then .5.
      if (point) break;
      point = true;
    }
    s++;
  }
  *value = SvgConvertNumber(start, int(s - start));
  while (*s && IsSeparator(*s)) s++;
  *cursor = s;
  return true;
}

// Returns how many characters were consumed, including the unit or a single following separator,
// so that a caller can step through a list. Returns 0, with the length untouched, when no number
// is found.
int ParseSvgLength(const wchar_t* text, float fontSize, LSvgLength* length) {
  if (!text) return 0;
  const wchar_t* s = text;
  while (*s && IsSeparator(*s)) s++;
  if (!*s || !IsNumberChar(*s)) return 0;
  const wchar_t* start = s;
  while (*s && IsNumberChar(*s)) {
    // An e before m or x belongs to the unit: "2em" stops after the 2, while "2e3" is read on as
    // an exponent.
    if ((s[0] == L'e' && (s[1] == L'm' || s[1] == L'x'))) break;
    s++;
  }
  float value = SvgConvertNumber(start, int(s - start));
  length->read = true;
  length->percentage = false;
  if (*s && IsSeparator(*s)) {
    s++;
  } else if (*s) {
    // Reading s[1] stays in bounds because s[0] is not the terminator; at worst s[1] is.
    const wchar_t a = s[0], b = s[1];
    auto is = [&](wchar_t c0, wchar_t c1) { return a == c0 && b == c1; };
    if (a == L'%') {
      // A percentage is stored as a fraction, 50% as 0.5, and the flag leaves it to the caller to
      // choose what it is a fraction of.
      value *= 0.01f;
      length->percentage = true;
      s++;
    } else if (is(L'p', L'x')) {
      s += 2;
    } else if (is(L'e', L'm')) {
      value *= fontSize;
      s += 2;
    } else if (is(L'e', L'x')) {
      // An ex is taken as half the font size, without looking at a font.
      value *= fontSize * 0.5f;
      s += 2;
    } else if (is(L'p', L't')) {
      // Absolute units convert at 96 pixels to the inch. A point is 1/72 inch, so 12pt gives 16;
      // pc, cm and mm below use 1/6, 1/2.54 and 1/25.4 inch.
      value *= 96 * 0.013888889f;
      s += 2;
    } else if (is(L'p', L'c')) {
      value *= 96 * 0.16666667f;
      s += 2;
    } else if (is(L'c', L'm')) {
      value *= 96 * 0.39370078f;
      s += 2;
    } else if (is(L'm', L'm')) {
      value *= 96 * 0.03937008f;
      s += 2;
    } else if (is(L'i', L'n')) {
      value *= 96;
      s += 2;
    } else {
      // With an unknown unit the number is still stored and the count stops before the unit; only
      // this flag tells the caller.
      length->read = false;
    }
  }
  length->value = value;
  return int(s - text);
}

namespace {

// Names must be lower case and in wcscmp order, since ParseSvgColour lowers its input and searches
// by halves; an entry out of place could be missed.
struct NamedColour {
  const wchar_t* name;
  uint8_t r, g, b;
};

// The 147 colour keywords, sorted by name (ordinal).
const NamedColour kColours[] = {
    {L"aliceblue", 240, 248, 255}, {L"antiquewhite", 250, 235, 215}, {L"aqua", 0, 255, 255},
    {L"aquamarine", 127, 255, 212}, {L"azure", 240, 255, 255}, {L"beige", 245, 245, 220},
    {L"bisque", 255, 228, 196}, {L"black", 0, 0, 0}, {L"blanchedalmond", 255, 235, 205},
    {L"blue", 0, 0, 255}, {L"blueviolet", 138, 43, 226}, {L"brown", 165, 42, 42},
    {L"burlywood", 222, 184, 135}, {L"cadetblue", 95, 158, 160}, {L"chartreuse", 127, 255, 0},
    {L"chocolate", 210, 105, 30}, {L"coral", 255, 127, 80}, {L"cornflowerblue", 100, 149, 237},
    {L"cornsilk", 255, 248, 220}, {L"crimson", 220, 20, 60}, {L"cyan", 0, 255, 255},
    {L"darkblue", 0, 0, 139}, {L"darkcyan", 0, 139, 139}, {L"darkgoldenrod", 184, 134, 11},
    {L"darkgray", 169, 169, 169}, {L"darkgreen", 0, 100, 0}, {L"darkgrey", 169, 169, 169},
    {L"darkkhaki", 189, 183, 107}, {L"darkmagenta", 139, 0, 139}, {L"darkolivegreen", 85, 107, 47},
    {L"darkorange", 255, 140, 0}, {L"darkorchid", 153, 50, 204}, {L"darkred", 139, 0, 0},
    {L"darksalmon", 233, 150, 122}, {L"darkseagreen", 143, 188, 143}, {L"darkslateblue", 72, 61, 139},
    {L"darkslategray", 47, 79, 79}, {L"darkslategrey", 47, 79, 79}, {L"darkturquoise", 0, 206, 209},
    {L"darkviolet", 148, 0, 211}, {L"deeppink", 255, 20, 147}, {L"deepskyblue", 0, 191, 255},
    {L"dimgray", 105, 105, 105}, {L"dimgrey", 105, 105, 105}, {L"dodgerblue", 30, 144, 255},
    {L"firebrick", 178, 34, 34}, {L"floralwhite", 255, 250, 240}, {L"forestgreen", 34, 139, 34},
    {L"fuchsia", 255, 0, 255}, {L"gainsboro", 220, 220, 220}, {L"ghostwhite", 248, 248, 255},
    {L"gold", 255, 215, 0}, {L"goldenrod", 218, 165, 32}, {L"gray", 128, 128, 128},
    {L"green", 0, 128, 0}, {L"greenyellow", 173, 255, 47}, {L"grey", 128, 128, 128},
    {L"honeydew", 240, 255, 240}, {L"hotpink", 255, 105, 180}, {L"indianred", 205, 92, 92},
    {L"indigo", 75, 0, 130}, {L"ivory", 255, 255, 240}, {L"khaki", 240, 230, 140},
    {L"lavender", 230, 230, 250}, {L"lavenderblush", 255, 240, 245}, {L"lawngreen", 124, 252, 0},
    {L"lemonchiffon", 255, 250, 205}, {L"lightblue", 173, 216, 230}, {L"lightcoral", 240, 128, 128},
    {L"lightcyan", 224, 255, 255}, {L"lightgoldenrodyellow", 250, 250, 210}, {L"lightgray", 211, 211, 211},
    {L"lightgreen", 144, 238, 144}, {L"lightgrey", 211, 211, 211}, {L"lightpink", 255, 182, 193},
    {L"lightsalmon", 255, 160, 122}, {L"lightseagreen", 32, 178, 170}, {L"lightskyblue", 135, 206, 250},
    {L"lightslategray", 119, 136, 153}, {L"lightslategrey", 119, 136, 153}, {L"lightsteelblue", 176, 196, 222},
    {L"lightyellow", 255, 255, 224}, {L"lime", 0, 255, 0}, {L"limegreen", 50, 205, 50},
    {L"linen", 250, 240, 230}, {L"magenta", 255, 0, 255}, {L"maroon", 128, 0, 0},
    {L"mediumaquamarine", 102, 205, 170}, {L"mediumblue", 0, 0, 205}, {L"mediumorchid", 186, 85, 211},
    {L"mediumpurple", 147, 112, 219}, {L"mediumseagreen", 60, 179, 113}, {L"mediumslateblue", 123, 104, 238},
    {L"mediumspringgreen", 0, 250, 154}, {L"mediumturquoise", 72, 209, 204}, {L"mediumvioletred", 199, 21, 133},
    {L"midnightblue", 25, 25, 112}, {L"mintcream", 245, 255, 250}, {L"mistyrose", 255, 228, 225},
    {L"moccasin", 255, 228, 181}, {L"navajowhite", 255, 222, 173}, {L"navy", 0, 0, 128},
    {L"oldlace", 253, 245, 230}, {L"olive", 128, 128, 0}, {L"olivedrab", 107, 142, 35},
    {L"orange", 255, 165, 0}, {L"orangered", 255, 69, 0}, {L"orchid", 218, 112, 214},
    {L"palegoldenrod", 238, 232, 170}, {L"palegreen", 152, 251, 152}, {L"paleturquoise", 175, 238, 238},
    {L"palevioletred", 219, 112, 147}, {L"papayawhip", 255, 239, 213}, {L"peachpuff", 255, 218, 185},
    {L"peru", 205, 133, 63}, {L"pink", 255, 192, 203}, {L"plum", 221, 160, 221},
    {L"powderblue", 176, 224, 230}, {L"purple", 128, 0, 128}, {L"red", 255, 0, 0},
    {L"rosybrown", 188, 143, 143}, {L"royalblue", 65, 105, 225}, {L"saddlebrown", 139, 69, 19},
    {L"salmon", 250, 128, 114}, {L"sandybrown", 244, 164, 96}, {L"seagreen", 46, 139, 87},
    {L"seashell", 255, 245, 238}, {L"sienna", 160, 82, 45}, {L"silver", 192, 192, 192},
    {L"skyblue", 135, 206, 235}, {L"slateblue", 106, 90, 205}, {L"slategray", 112, 128, 144},
    {L"slategrey", 112, 128, 144}, {L"snow", 255, 250, 250}, {L"springgreen", 0, 255, 127},
    {L"steelblue", 70, 130, 180}, {L"tan", 210, 180, 140}, {L"teal", 0, 128, 128},
    {L"thistle", 216, 191, 216}, {L"tomato", 255, 99, 71}, {L"turquoise", 64, 224, 208},
    {L"violet", 238, 130, 238}, {L"wheat", 245, 222, 179}, {L"white", 255, 255, 255},
    {L"whitesmoke", 245, 245, 245}, {L"yellow", 255, 255, 0}, {L"yellowgreen", 154, 205, 50},
};

// Packs red into the lowest byte: orange (255, 165, 0) becomes 0x00A5FF. The masks let callers
// pass shifted values that still carry higher bits.
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }

}  // namespace

int SvgColourKeywordCount() { return int(sizeof(kColours) / sizeof(kColours[0])); }

// An index outside the table gives null, so a caller can count up from 0 until it gets null.
const wchar_t* SvgColourKeyword(int index) {
  return index >= 0 && index < SvgColourKeywordCount() ? kColours[index].name : nullptr;
}

// Tries a hex value, then rgb(...), then the keyword table. The colour is written only when the
// result is true, so on false the caller's value stands.
bool ParseSvgColour(LSvgColour* colour, const wchar_t* text) {
  if (!text) return false;
  while (*text == L' ') text++;
  if (*text == L'#') {
    const size_t n = wcslen(text);
    // The length includes the '#': 4 for one digit per channel, 7 for two.
    if (n != 4 && n != 7) return false;
    uint32_t v = 0;
    for (size_t i = 1; i < n; i++) {
      const wchar_t c = text[i];
      int d;
      if (c >= L'0' && c <= L'9')
        d = c - L'0';
      else if (c >= L'a' && c <= L'f')
        d = c - L'a' + 10;
      else if (c >= L'A' && c <= L'F')
        d = c - L'A' + 10;
      else
        break;  // the hex number ends here, as a "%x" conversion would
      v = v * 16 + uint32_t(d);
    }
    // Multiplying by 17 doubles a hex digit, 0xF to 0xFF. "#f80" gives 15*17=255, 8*17=136 and 0.
    if (n == 4)
      colour->colour = Rgb(((v >> 8) & 0xF) * 17, ((v >> 4) & 0xF) * 17, (v & 0xF) * 17);
    else
      colour->colour = Rgb(v >> 16, v >> 8, v);
    colour->alpha = 255;
    return true;
  }
  if (wcsncmp(text, L"rgb", 3) == 0) {
    float values[3] = {0, 0, 0};
    int count = 0;
    ParseNumbersInParens(text, values, 3, &count);
    for (int i = count; i < 3; i++) values[i] = 0;
    // The cast goes through int64_t because converting a negative or too large float straight to
    // an unsigned type is undefined; values bounded at 1e15 fit in 64 bits.
    colour->colour = Rgb(uint32_t(int64_t(values[0])), uint32_t(int64_t(values[1])), uint32_t(int64_t(values[2])));
    colour->alpha = 255;
    return true;
  }
  // Inheriting is the caller's task: false leaves the colour it already holds.
  if (wcsncmp(text, L"inherit", 7) == 0) return false;
  wchar_t name[44];
  size_t n = 0;
  while (text[n] && n < 43) {
    name[n] = wchar_t(towlower(text[n]));
    n++;
  }
  if (text[n]) return false;  // longer than any keyword
  name[n] = 0;
  int low = 0, high = SvgColourKeywordCount() - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const int c = wcscmp(name, kColours[mid].name);
    if (c == 0) {
      colour->colour = Rgb(kColours[mid].r, kColours[mid].g, kColours[mid].b);
      colour->alpha = 255;
      return true;
    }
    if (c < 0)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return false;
}

// Returns the offset of the closing parenthesis, or -1 when a parenthesis is missing or there are
// more than limit numbers. "translate(10,20)" gives 15 with a count of 2. After a -1 for too many
// numbers, the first limit values and the count remain valid.
int ParseNumbersInParens(const wchar_t* text, float* values, int limit, int* count) {
  *count = 0;
  if (!text) return -1;
  const wchar_t* open = wcschr(text, L'(');
  if (!open) return -1;
  const wchar_t* close = wcschr(open, L')');
  if (!close) return -1;
  for (const wchar_t* s = open + 1; s < close;) {
    // Whatever cannot be part of a number counts as a separator here.
    if (!IsNumberChar(*s)) {
      s++;
      continue;
    }
    const wchar_t* start = s;
    while (s < close && IsNumberChar(*s)) s++;
    if (*count >= limit) return -1;
    values[(*count)++] = SvgConvertNumber(start, int(s - start));
  }
  return int(close - text);
}

// Characters outside the alphabet, including line breaks and '=' padding, are skipped, so the
// digits actually found decide the length of the output. Empty input succeeds with no bytes.
bool DecodeBase64W(const wchar_t* text, size_t length, LArray<uint8_t>* bytes) {
  bytes->SetCountDiscarding(0);
  if (!text || !length) return true;
  // Keeps the capacity computed next within 32 bits.
  if (length > (size_t(UINT32_MAX) - 3) / 4 * 3 / 3 * 3) return false;
  // Three bytes for every four characters begun is enough for the whole output; skipped characters
  // only make it larger than needed.
  if (!bytes->SetCapacity(uint32_t((length + 3) / 4 * 3))) return false;
  uint32_t group = 0;
  int k = 0;
  for (size_t i = 0; i < length; i++) {
    const wchar_t c = text[i];
    int v;
    if (c >= L'A' && c <= L'Z')
      v = c - L'A';
    else if (c >= L'a' && c <= L'z')
      v = c - L'a' + 26;
    else if (c >= L'0' && c <= L'9')
      v = c - L'0' + 52;
    else if (c == L'+')
      v = 62;
    else if (c == L'/')
      v = 63;
    else
      continue;
    // Each digit adds six bits, and four fill three bytes: "TWFu" is 19, 22, 5, 46, which makes 4D
    // 61 6E.
    group = (group << 6) | uint32_t(v);
    if (++k == 4) {
      bytes->PushBack(uint8_t(group >> 16));
      bytes->PushBack(uint8_t(group >> 8));
      bytes->PushBack(uint8_t(group));
      group = 0;
      k = 0;
    }
  }
  // A short last group is shifted up as if it were full. Two digits carry one whole byte and three
  // carry two; a single digit has only six bits and is dropped.
  if (k >= 2) {
    group <<= 6 * (4 - k);
    bytes->PushBack(uint8_t(group >> 16));
    if (k == 3) bytes->PushBack(uint8_t(group >> 8));
  }
  return true;
}

// Works in place: a space is written only after at least one character was skipped, so out never
// overtakes s. Line feeds vanish without leaving a space, and other runs of blanks or controls
// shrink to one.
void NormaliseSvgTextSpaces(wchar_t* text) {
  if (!text) return;
  wchar_t* out = text;
  bool space = false;
  for (const wchar_t* s = text; *s; s++) {
    wchar_t c = *s;
    if (c == L'\n') continue;
    if (c <= 32) {
      space = out != text;  // leading controls are dropped
      continue;
    }
    // The space is held back until a visible character follows, which also drops trailing blanks:
    // "  a  b " becomes "a b".
    if (space) *out++ = L' ';
    space = false;
    *out++ = c;
  }
  *out = 0;
}

// Signed angle from u to v in radians; the sign of the cross product gives the direction, so (1,0)
// to (0,1) is +pi/2. A vector without length gives 0.
double SvgVectorAngle(double ux, double uy, double vx, double vy) {
  const double lengths = std::sqrt(ux * ux + uy * uy) * std::sqrt(vx * vx + vy * vy);
  if (!(lengths > 0)) return 0;
  double c = (ux * vx + uy * vy) / lengths;
  // Rounding can push the cosine of parallel vectors just past 1, where acos returns NaN.
  if (c > 1) c = 1;
  if (c < -1) c = -1;
  const double a = std::acos(c);
  return ux * vy - uy * vx < 0 ? -a : a;
}

// Converts an arc given by its end points into centre, radii, start and sweep. Rotation, start and
// sweep are in degrees, and start is measured in the ellipse's own unrotated axes, so the rotation
// must be applied separately when drawing. Example: (10,0) to (0,10) with radii 10, a small arc
// and sweepFlag set, gives centre (0,0), start 0 and sweep 90.
bool ArcEndpointToCentre(float x1, float y1, float x2, float y2, float rx, float ry, float rotation,
                         bool largeArc, bool sweepFlag, LSvgArc* arc) {
  double arx = std::fabs(double(rx)), ary = std::fabs(double(ry));
  // A radius of 0, or end points that coincide, make no arc: the caller
  // draws a straight line (or nothing) instead of dividing by zero.
  if (!(arx > 0) || !(ary > 0) || (x1 == x2 && y1 == y2)) return false;
  if (!std::isfinite(arx) || !std::isfinite(ary)) return false;
  const double phi = double(rotation) * 0.01745329251;
  const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
  // Half the chord, turned back by the rotation, so that the ellipse lies along the axes for the
  // steps below.
  const double dx = (double(x1) - x2) / 2, dy = (double(y1) - y2) / 2;
  const double xp = cosPhi * dx + sinPhi * dy;
  const double yp = cosPhi * dy - sinPhi * dx;
  const double lambda = xp * xp / (arx * arx) + yp * yp / (ary * ary);
  double factor = 0;
  // Above 1 the radii are too small to span the end points. Scaling them by the root makes the
  // ellipse just reach, with its centre midway because factor stays 0. From (0,0) to (20,0) with
  // radii 5, lambda is 4 and the radii become 10.
  if (lambda > 1) {
    const double s = std::sqrt(lambda);
    arx *= s;
    ary *= s;
  } else {
    const double denominator = arx * arx * yp * yp + ary * ary * xp * xp;
    if (denominator > 0) {
      double numerator = arx * arx * ary * ary - arx * arx * yp * yp - ary * ary * xp * xp;
      // Near lambda 1 rounding can make this slightly negative, and its root would be NaN.
      if (numerator < 0) numerator = 0;
      factor = std::sqrt(numerator / denominator);
    }
    // Two ellipses pass through both points, and the sign selects which centre is used. Equal
    // flags take the negative one.
    if (largeArc == sweepFlag) factor = -factor;
  }
  const double cxp = factor * arx * yp / ary;
  const double cyp = -factor * ary * xp / arx;
  const double cx = cosPhi * cxp - sinPhi * cyp + (double(x1) + x2) / 2;
  const double cy = sinPhi * cxp + cosPhi * cyp + (double(y1) + y2) / 2;
  // Directions from the centre to the start and end points, divided by the radii so that the
  // angles are those of a unit circle.
  const double ux = (xp - cxp) / arx, uy = (yp - cyp) / ary;
  const double vx = (-xp - cxp) / arx, vy = (-yp - cyp) / ary;
  double start = std::fmod(SvgVectorAngle(1, 0, ux, uy) * 57.2957795131, 360.0);
  double sweep = std::fmod(SvgVectorAngle(ux, uy, vx, vy) * 57.2957795131, 360.0);
  // The angle comes back as the shorter way round; a full turn is added or removed when its
  // direction disagrees with the flag, so -90 becomes 270.
  if (sweepFlag && sweep < 0) sweep += 360;
  if (!sweepFlag && sweep > 0) sweep -= 360;
  arc->cx = float(cx);
  arc->cy = float(cy);
  arc->rx = float(arx);
  arc->ry = float(ary);
  arc->start = float(start);
  arc->sweep = float(sweep);
  // A finite double can become infinite when narrowed to float, so the stored values are tested.
  // The arc has been written even when this returns false.
  return std::isfinite(arc->cx) && std::isfinite(arc->cy) && std::isfinite(arc->start) && std::isfinite(arc->sweep);
}

// The product goes into a separate matrix because t is itself one of the inputs.
void SvgPreMultiply(LMatrix4F* t, const LMatrix4F& f) {
  LMatrix4F out;
  LMatrix4F::Multiply(f, &out, *t);
  *t = out;
}

// Moves the origin in the coordinates that t maps from, so the offset passes through t's linear
// part: with a scale of 2, tx = 10 adds 20 to m[12].
void SvgPreTranslate(LMatrix4F* t, float tx, float ty) {
  t->m[12] += tx * t->m[0] + ty * t->m[4];
  t->m[13] += tx * t->m[1] + ty * t->m[5];
}

void SvgPreScale(LMatrix4F* t, float sx, float sy) {
  LMatrix4F f = SvgIdentity();
  f.m[0] = sx;
  f.m[5] = sy;
  SvgPreMultiply(t, f);
}

// Takes radians, unlike the degrees of ArcEndpointToCentre. The matrix built here sends (1,0) to
// (cos, sin), turning the x axis towards the y axis.
void SvgPreRotateZ(LMatrix4F* t, float radians) {
  LMatrix4F f = SvgIdentity();
  const float c = std::cos(radians), s = std::sin(radians);
  f.m[0] = c;
  f.m[1] = s;
  f.m[4] = -s;
  f.m[5] = c;
  SvgPreMultiply(t, f);
}

void SvgTransformPoint(const LMatrix4F& t, float* x, float* y) {
  // Both inputs are copied first, since the new y still needs the old x.
  const float px = *x, py = *y;
  *x = px * t.m[0] + py * t.m[4] + t.m[12];
  *y = px * t.m[1] + py * t.m[5] + t.m[13];
}
