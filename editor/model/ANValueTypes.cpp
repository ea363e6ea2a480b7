/*
 * Converts, compares, stores and draws colours and gradients, and adds a few numeric helpers. A
 * gradient owns a singly linked list of stops: copying duplicates the nodes, while
 * AssignFromTemporary and ParseText hand a finished list over and null the source pointer so that
 * it has one owner. WriteText turns the list into a parameter string and ParseText rebuilds it,
 * with counts claimed by the text held to what the text can contain. GetBrush turns the same list
 * into a GDI+ preset blend.
 */
#include "model/ANValueTypes.h"

#include <windows.h>
#include <objidl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
using std::max;
using std::min;
#include <gdiplus.h>

#include "gen/LNumbers.h"
#include "gen/LParamText.h"
#include "gen/LStringMap.h"
#include "gen/LTextFormat.h"

// ---------------------------------------------------------------------------
// Colours and points

ANColor ANColor::FromColorRef(uint32_t rgb) {
  // Dividing by 255 makes a full byte exactly 1.0, and the rounding in ToColorRef brings each byte
  // back unchanged.
  ANColor c;
  c.red = (rgb & 0xFF) / 255.0;
  c.green = ((rgb >> 8) & 0xFF) / 255.0;
  c.blue = ((rgb >> 16) & 0xFF) / 255.0;
  return c;
}

static uint32_t ChannelToByte(double v) {
  double r = RoundDouble(v * 255);
  // The range is settled before the cast, because converting a negative or too large double to an
  // unsigned integer is undefined. For example, 0.5 gives 127.5 and so 128, while a summed channel
  // of 1.5 ends at 255.
  if (!(r > 0)) return 0;  // also NaN
  if (r > 255) return 255;
  return static_cast<uint32_t>(r);
}

uint32_t ANColor::ToColorRef() const {
  return ChannelToByte(red) | (ChannelToByte(green) << 8) | (ChannelToByte(blue) << 16);
}

bool ANColor::Equals(const ANColor& o) const {
  return NearlyEqualDouble(red, o.red) && NearlyEqualDouble(green, o.green) &&
         NearlyEqualDouble(blue, o.blue);
}

bool ANPoint::Equals(const ANPoint& o) const {
  return NearlyEqualDouble(x, o.x) && NearlyEqualDouble(y, o.y);
}

// ---------------------------------------------------------------------------
// Gradients

ANGradient::ANGradient() {
  AppendStop(ANColor{0, 0, 0}, 0);
  AppendStop(ANColor{1, 1, 1}, 1);
}

// The member initialisers have already set stops to null, so the ClearStops inside Assign finds an
// empty list and not a wild pointer.
ANGradient::ANGradient(const ANGradient& other) { Assign(other); }

ANGradient& ANGradient::operator=(const ANGradient& other) {
  if (this != &other) Assign(other);
  return *this;
}

ANGradient::~ANGradient() { ClearStops(); }

void ANGradient::Assign(const ANGradient& other) {
  // Without this test, ClearStops would free the very list that is about to be copied.
  if (this == &other) return;
  ClearStops();
  for (const ANGradientColorStop* s = other.stops; s; s = s->next)
    if (!AppendStop(s->color, s->position)) break;
  fromX = other.fromX;
  fromY = other.fromY;
  toX = other.toX;
  toY = other.toY;
  type = other.type;
}

void ANGradient::AssignFromTemporary(ANGradient& temporary) {
  if (this == &temporary) return;
  ClearStops();
  stops = temporary.stops;
  // The list now belongs to this gradient; leaving the pointer in place would make the temporary's
  // destructor delete the same nodes again.
  temporary.stops = nullptr;
  fromX = temporary.fromX;
  fromY = temporary.fromY;
  toX = temporary.toX;
  toY = temporary.toY;
  type = temporary.type;
}

bool ANGradient::Equals(const ANGradient& other) const {
  const ANGradientColorStop* a = stops;
  const ANGradientColorStop* b = other.stops;
  for (; a && b; a = a->next, b = b->next)
    if (a->position != b->position || !a->color.Equals(b->color)) return false;
  if (a || b) return false;
  return fromX == other.fromX && fromY == other.fromY && toX == other.toX &&
         toY == other.toY && type == other.type;
}

bool ANGradient::IsDefault() const {
  const ANGradientColorStop* first = stops;
  const ANGradientColorStop* second = first ? first->next : nullptr;
  // Exactly two stops are required, so a gradient without stops does not count as default.
  if (!second || second->next) return false;
  return first->position == 0 && first->color.Equals(ANColor{0, 0, 0}) &&
         second->position == 1 && second->color.Equals(ANColor{1, 1, 1}) && fromX == 0 &&
         fromY == 0.5f && toX == 1 && toY == 0.5f && type == AN_GRADIENT_TYPE_LINEAR;
}

void ANGradient::ClearStops() {
  while (stops) {
    ANGradientColorStop* s = stops;
    // The next pointer is read before the node that holds it is deleted.
    stops = s->next;
    delete s;
  }
}

bool ANGradient::AppendStop(const ANColor& color, float position) {
  ANGradientColorStop* s = new ANGradientColorStop;
  if (!s) return false;
  s->color = color;
  s->position = position;
  // Walking the links and not the nodes lets an empty list take the same path as a filled one. The
  // walk starts at the head each time, so building a list of n stops takes time in the square of
  // n.
  ANGradientColorStop** link = &stops;
  while (*link) link = &(*link)->next;
  *link = s;
  return true;
}

int ANGradient::StopCount() const {
  int n = 0;
  for (const ANGradientColorStop* s = stops; s; s = s->next) ++n;
  return n;
}

namespace {

// The indexes 0..n-1 in the order of their decimal texts ("10" before "2"):
// the order a string map keeps "pos%d" and the like in.
bool IndexesInTextOrder(int n, int** order) {
  *order = static_cast<int*>(malloc(sizeof(int) * static_cast<size_t>(n > 0 ? n : 1)));
  if (!*order) return false;
  for (int i = 0; i < n; ++i) (*order)[i] = i;
  // Up to ten indexes have one digit each, so number order is already text order. With twelve, the
  // order is 0, 1, 10, 11, 2 and so on up to 9.
  if (n > 10) {
    std::sort(*order, *order + n, [](int a, int b) {
      char x[16], y[16];
      FormatUInt64(static_cast<uint64_t>(a), x);
      FormatUInt64(static_cast<uint64_t>(b), y);
      return strcmp(x, y) < 0;
    });
  }
  return true;
}

}  // namespace

bool ANGradient::WriteText(LStringA* text) const {
  // The entries of a string map written as a parameter string: in name order,
  // names and values URL-encoded. A gradient without stops claims one empty
  // stop slot, since a size of 0 tells the reader to keep the gradient it has.
  const int count = StopCount();
  int* order = nullptr;
  if (!IndexesInTextOrder(count, &order)) return false;
  // The entries visit the stops in text order, which a linked list cannot do cheaply, so colours
  // and positions are first copied into arrays by index. At least one element is requested, since
  // malloc(0) may return null and would look like a failure.
  uint32_t* rgb = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * static_cast<size_t>(count > 0 ? count : 1)));
  float* position = static_cast<float*>(malloc(sizeof(float) * static_cast<size_t>(count > 0 ? count : 1)));
  int i = 0;
  for (const ANGradientColorStop* s = stops; rgb && position && s; s = s->next, ++i) {
    rgb[i] = s->color.ToColorRef();
    position[i] = s->position;
  }
  LStringA out;
  bool ok = rgb && position && out.Reserve(128 + 64 * count);
  char value[L_TEXT_BUFFER];
  bool first = true;
  auto entry = [&](const char* name, int index, const char* v, int n) {
    char item[40];
    int length = 0;
    if (!first) item[length++] = '&';
    first = false;
    const size_t nameLength = strlen(name);
    memcpy(item + length, name, nameLength);
    length += static_cast<int>(nameLength);
    if (index >= 0) length += FormatUInt64(static_cast<uint64_t>(index), item + length);
    item[length++] = '=';
    // Once ok is false it stays false, and the remaining appends are skipped. The longest item,
    // '&', a seven-letter name, ten digits and '=', takes 19 of the 40 bytes.
    ok = ok && out.AppendBytes(item, length) && AppendUrlEncodedBytes(&out, v, n);
  };
  auto channels = [&](const char* name, int shift) {
    for (int k = 0; k < count; ++k) entry(name, order[k], value, FormatInt64((rgb[order[k]] >> shift) & 0xFF, value));
  };
  // The calls from here to "type" stand in alphabetical order of the names, which produces map
  // order without building a map. A new entry has to go in at its alphabetical place.
  channels("color_b", 16);
  channels("color_g", 8);
  channels("color_r", 0);
  entry("from_x", -1, value, FormatFixed6(fromX, value));
  entry("from_y", -1, value, FormatFixed6(fromY, value));
  for (int k = 0; k < count; ++k) entry("pos", order[k], value, FormatFixed6(position[order[k]], value));
  entry("size", -1, value, FormatInt64(count > 0 ? count : 1, value));
  entry("to_x", -1, value, FormatFixed6(toX, value));
  entry("to_y", -1, value, FormatFixed6(toY, value));
  entry("type", -1, value, FormatInt64(type, value));
  free(order);
  free(rgb);
  free(position);
  if (!ok) return false;
  // The caller's text is replaced only here, so a false answer leaves it as it was.
  out.MoveTo(text);
  return true;
}

int CountParamEntries(const char* text) {
  if (!text || !*text) return 0;
  int n = 1;
  for (const char* p = text; *p; ++p)
    if (*p == '&' && n < 0x7FFFFFFF) ++n;
  return n;
}

// An integer text as LStringMapA::GetInt reads it: the C library's reading of
// the text cut to 259 bytes; the default for an empty text.
static int IntOf(const char* text, int defaultValue) {
  if (!*text) return defaultValue;
  // Up to nine digits and nothing else: the library's reading is plain.
  int value = 0, n = 0;
  // Nine digits reach at most 999999999, which fits an int. A sign, a tenth digit or trailing
  // characters, as in "-5" or "12px", fall through to atoi.
  for (; n < 9 && text[n] >= '0' && text[n] <= '9'; ++n) value = value * 10 + (text[n] - '0');
  if (n && !text[n]) return value;
  char number[L_TEXT_BUFFER];
  CopyStringBoundedA(text, number, L_TEXT_BUFFER);
  return atoi(number);
}

int SizedParamCount(const char* sizeText, int parts) {
  int size = IntOf(sizeText, 0);
  // Every item needs entries of its own: a size beyond the entry count is a lie.
  return size > parts ? parts : size;
}

int ParseSizedParamText(const char* text, LStringMapA* map) {
  ParseParamStringA(map, text ? text : "");
  return SizedParamCount(map->GetText("size", ""), CountParamEntries(text));
}

// A number text read from at most 259 bytes; 0 when it holds none.
static double NumberOf(const char* text) {
  double v = 0;
  ReadNumberPrefix(text, L_TEXT_BUFFER - 1, &v);
  return v;
}

// The same for a float: a number beyond the range of floats is none, since
// it would become infinite.
static float FloatOf(const char* text) {
  const double v = NumberOf(text);
  // The comparison is also false for NaN, so that becomes 0 as well; 1e39 fits a double but not a
  // float and gives 0.
  return std::fabs(v) <= FLT_MAX ? static_cast<float>(v) : 0.0f;
}

void ANGradient::ParseText(const char* text) {
  LParamTextA params;
  params.Parse(text);
  static const char* const kNames[6] = {"size", "from_x", "from_y", "to_x", "to_y", "type"};
  static const char* const kStops[4] = {"pos", "color_r", "color_g", "color_b"};
  LParamFields fields;
  // Texts whose names do not repeat are read in one pass over their entries.
  const bool picked = fields.Pick(params, kNames, 6, kStops, 4, params.Count()) && !fields.Beyond();
  // Both ways of reading give an empty text for a missing name. The lookup by name serves texts
  // that the single pass could not take.
  auto named = [&](int k) { return picked ? fields.Named(k, "") : params.Find(kNames[k], ""); };
  const int size = IntOf(named(0), 0);
  // Nothing has been written yet, which is what keeps the gradient unchanged for such a text.
  if (size <= 0) return;
  // A missing number reads as 0 and not as the member's default, so a text without "from_y" sets 0
  // and not 0.5.
  fromX = FloatOf(named(1));
  fromY = FloatOf(named(2));
  toX = FloatOf(named(3));
  toY = FloatOf(named(4));
  type = IntOf(named(5), 0);
  ANGradient read;
  // A new gradient starts with its black and white stops, which must not end up in front of the
  // ones read.
  read.ClearStops();
  // The stops are the "pos%d" entries below the size, in index order: the
  // size only bounds them, so a huge one costs nothing and a gap loses none.
  LParamIndexes indexes;
  if (!picked) indexes.Collect(params, "pos", size);
  // After a single pass the loop tries each number below the smaller of size and entry count;
  // otherwise it visits the collected indexes.
  const int count = picked ? (size < params.Count() ? size : params.Count()) : indexes.Count();
  char name[64];
  for (int n = 0; n < count; ++n) {
    const int i = picked ? n : indexes[n];
    auto stop = [&](int f) {
      if (picked) return fields.Numbered(i, f, "");
      const size_t length = strlen(kStops[f]);
      memcpy(name, kStops[f], length);
      return params.FindName(name, static_cast<int>(length) + FormatUInt64(static_cast<uint64_t>(i), name + length),
                             "");
    };
    const char* pos = stop(0);
    // With "pos0" and "pos2" but no "pos1", the result has two stops, and the colour entries
    // numbered 1 are ignored.
    if (!*pos) continue;
    ANColor color;
    // The mask wraps and does not clamp: 256 becomes 0 and -1 becomes 255.
    color.red = (static_cast<uint32_t>(IntOf(stop(1), 0)) & 0xFF) / 255.0;
    color.green = (static_cast<uint32_t>(IntOf(stop(2), 0)) & 0xFF) / 255.0;
    color.blue = (static_cast<uint32_t>(IntOf(stop(3), 0)) & 0xFF) / 255.0;
    if (!read.AppendStop(color, FloatOf(pos))) break;
  }
  // The old stops go only after reading has ended. If no entry was usable, the gradient is left
  // without stops and GetBrush makes nothing from it.
  ClearStops();
  stops = read.stops;
  read.stops = nullptr;
}

void ANGradient::GetBrush(Gdiplus::Brush** holder, uint8_t alpha, float left, float top,
                          float right, float bottom) const {
  int stopCount = StopCount();
  if (stopCount == 0) return;
  // GDI+ wants a preset blend to begin at position 0 and end at 1, so the end colours are repeated
  // in two extra slots around the stops.
  int n = stopCount + 2;
  Gdiplus::Color* colors = new (std::nothrow) Gdiplus::Color[n];
  Gdiplus::REAL* positions = new (std::nothrow) Gdiplus::REAL[n];
  if (!colors || !positions) {
    delete[] colors;
    delete[] positions;
    return;
  }
  auto toColor = [alpha](const ANColor& c) {
    uint32_t ref = c.ToColorRef();
    return Gdiplus::Color(alpha, static_cast<BYTE>(ref), static_cast<BYTE>(ref >> 8),
                          static_cast<BYTE>(ref >> 16));
  };
  const ANGradientColorStop* first = stops;
  const ANGradientColorStop* last = stops;
  while (last->next) last = last->next;
  float w = right - left, h = bottom - top;
  Gdiplus::Brush* brush = nullptr;
  if (type == AN_GRADIENT_TYPE_RADIAL) {
    // This is the distance from the centre to the farthest corner in units of the bounds. An
    // ellipse with radii w and h times that length passes through this corner, so the bounds are
    // covered. A centre at (0.5, 0.5) gives about 0.707.
    double extent = std::sqrt(std::pow(0.5 + std::fabs(fromX - 0.5), 2) +
                              std::pow(0.5 + std::fabs(fromY - 0.5), 2));
    // The from-to distance as a share of the ellipse radius. From (0.5, 0.5) to (1, 0.5) it is 0.5
    // / 0.707, about 0.707, so a stop at 1 lands at blend position 0.293 and a stop at 0 on the
    // centre at 1.
    double scale = std::sqrt(std::pow(toX - fromX, 2) + std::pow(toY - fromY, 2)) / extent;
    // Path gradients run from the rim at 0 to the centre at 1.
    colors[0] = toColor(last->color);
    positions[0] = 0;
    // Filled from the back, because rising stop positions give falling blend positions and GDI+
    // needs them rising. With two stops n is 4: the first stop goes to slot 2 and the second to
    // slot 1.
    int i = n - 2;
    for (const ANGradientColorStop* s = stops; s; s = s->next, --i) {
      colors[i] = toColor(s->color);
      positions[i] = static_cast<Gdiplus::REAL>(1 - scale * s->position);
    }
    colors[n - 1] = toColor(first->color);
    positions[n - 1] = 1;
    Gdiplus::GraphicsPath path;
    float cx = left + w * fromX, cy = top + h * fromY;
    float rx = static_cast<float>(w * extent), ry = static_cast<float>(h * extent);
    path.AddEllipse(cx - rx, cy - ry, 2 * rx, 2 * ry);
    Gdiplus::PathGradientBrush* pg = new Gdiplus::PathGradientBrush(&path);
    if (pg && pg->GetLastStatus() == Gdiplus::Ok) {
      pg->SetCenterPoint(Gdiplus::PointF(cx, cy));
      pg->SetWrapMode(Gdiplus::WrapModeClamp);
      // The centre and rim colours are the ends of the preset blend; setting
      // them too gives renderers without preset blends the same end colours.
      pg->SetCenterColor(colors[n - 1]);
      // The count is passed by pointer because GDI+ also writes to it; a single colour serves the
      // whole rim.
      INT one = 1;
      pg->SetSurroundColors(&colors[0], &one);
      pg->SetInterpolationColors(colors, positions, n);
      brush = pg;
    } else {
      delete pg;
    }
  } else {
    colors[0] = toColor(first->color);
    positions[0] = 0;
    int i = 1;
    for (const ANGradientColorStop* s = stops; s; s = s->next, ++i) {
      colors[i] = toColor(s->color);
      positions[i] = s->position;
    }
    colors[n - 1] = toColor(last->color);
    positions[n - 1] = 1;
    Gdiplus::PointF p0(left + w * fromX, top + h * fromY);
    Gdiplus::PointF p1(left + w * toX, top + h * toY);
    Gdiplus::LinearGradientBrush* lg =
        new Gdiplus::LinearGradientBrush(p0, p1, colors[0], colors[n - 1]);
    if (lg && lg->GetLastStatus() == Gdiplus::Ok) {
      // Past the from and to points the blend runs back mirrored, where plain tiling would jump
      // from the last colour to the first.
      lg->SetWrapMode(Gdiplus::WrapModeTileFlipXY);
      lg->SetInterpolationColors(colors, positions, n);
      brush = lg;
    } else {
      delete lg;
    }
  }
  delete[] colors;
  delete[] positions;
  // A brush that could not be built leaves the caller's old one in place.
  if (!brush) return;
  // The old brush is deleted here, so *holder must be null or a brush made with new that nobody
  // else owns.
  delete *holder;
  *holder = brush;
}

// ---------------------------------------------------------------------------
// Helpers

double FrameDurationMs(double rate) {
  // Guards the division; a rate of 25 gives 40 ms.
  if (NearlyEqualDouble(rate, 0)) return 0;
  return 1000 / rate;
}

// Not transitive: 0 matches 0.006 and 0.006 matches 0.012, but 0 does not match 0.012. NaN matches
// nothing.
bool NearlyEqual001(double a, double b) { return std::fabs(a - b) < 0.01; }

void UnionBounds(const LRectD& a, LRectD* b) {
  if (!a.IsValid() || a.IsEmpty()) return;
  // An empty box must not take part in the minimum and maximum: one of zero size at the origin
  // would stretch a box from 10 to 20 into one from 0 to 20. This lets callers start with an empty
  // b and add boxes one by one.
  if (!b->IsValid() || b->IsEmpty()) {
    *b = a;
    return;
  }
  b->left = MinDouble(a.left, b->left);
  b->top = MinDouble(a.top, b->top);
  b->right = MaxDouble(a.right, b->right);
  b->bottom = MaxDouble(a.bottom, b->bottom);
}
