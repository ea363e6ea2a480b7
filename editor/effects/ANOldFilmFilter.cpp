/*
 * Makes frames look like worn film. GetFrame pulls a frame, brings it to an RGB format, and then,
 * as the settings at the frame's time ask, dims or greys it through a 256-entry table, draws
 * spots, darkens columns and shifts the picture. Flicker, spots and lines draw from one shared
 * generator, so the order and number of draws shape the result. Shake reads its offsets from key
 * tracks made in the constructor or, for a source without a known end, from keys made anew for
 * each frame.
 */
#include "effects/ANOldFilmFilter.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "gen/LCancelCheck.h"
#include "image/LImageConvert.h"
#include "image/LImageRect.h"
#include "image/LPixelFormat.h"

namespace {

// The words the spots' generator starts from at frame time 0; the shake
// tracks are drawn from them too.
constexpr uint32_t kTimeSeed[4] = {346544628u, 754343542u, 264754636u, 433753574u};
// One shake key per this many milliseconds.
constexpr int kShakeKeyMs = 60;

// The offset is computed in pointer width, so on 64-bit builds a large image does not overflow an
// int.
uint8_t* OldFilmRowOf(LImage& image, int y) { return image.GetBits() + intptr_t(y) * image.stride0; }

// Calls fn(b, g, r) with references to the channels of every pixel of a
// row of an RGB format (16-bit formats expanded to 8 bits and packed back).
template <class F>
void EachPixelOfRow(LImage& image, int y, int x0, int x1, F fn) {
  uint8_t* row = OldFilmRowOf(image, y);
  switch (image.format) {
    case L_PIXEL_FORMAT_BGRA32:
    case L_PIXEL_FORMAT_RGBA32:
    case L_PIXEL_FORMAT_BGR24:
    case L_PIXEL_FORMAT_RGB24: {
      const int bytes = image.format == L_PIXEL_FORMAT_BGRA32 || image.format == L_PIXEL_FORMAT_RGBA32 ? 4 : 3;
      const bool bgr = image.format == L_PIXEL_FORMAT_BGRA32 || image.format == L_PIXEL_FORMAT_BGR24;
      for (int x = x0; x < x1; ++x) {
        uint8_t* p = row + bytes * x;
        // fn gets blue, green, red whichever way the bytes lie in memory. The fourth byte of the
        // 32-bit formats is not touched.
        if (bgr)
          fn(p[0], p[1], p[2]);
        else
          fn(p[2], p[1], p[0]);
      }
      return;
    }
    case L_PIXEL_FORMAT_RGB565:
    case L_PIXEL_FORMAT_ARGB1555:
    case L_PIXEL_FORMAT_RGB555: {
      const bool six = image.format == L_PIXEL_FORMAT_RGB565;
      for (int x = x0; x < x1; ++x) {
        uint16_t v;
        memcpy(&v, row + 2 * x, 2);
        const int rv = six ? v >> 11 : (v >> 10) & 31, gv = six ? (v >> 5) & 63 : (v >> 5) & 31, bv = v & 31;
        // The top bits are repeated in the low ones, so 31 becomes 255 and 16 becomes 132.
        // Shifting back returns the old value, so a pixel that fn leaves alone survives the round
        // trip.
        uint8_t b = uint8_t((bv << 3) | (bv >> 2));
        uint8_t g = six ? uint8_t((gv << 2) | (gv >> 4)) : uint8_t((gv << 3) | (gv >> 2));
        uint8_t r = uint8_t((rv << 3) | (rv >> 2));
        fn(b, g, r);
        // The 15-bit formats keep their top bit from the old pixel. RGB565 has no spare bit.
        if (six)
          v = uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        else
          v = uint16_t((v & 0x8000) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        memcpy(row + 2 * x, &v, 2);
      }
      return;
    }
    default:
      return;
  }
}

bool IsUsable(LImage& image) { return image.IsValid() && image.GetBits() && image.StridesHoldRows(); }

}  // namespace

void OldFilmTable(ANOldFilmTable* table, int factor, bool monochrome) {
  const int f = factor < 0 ? 0 : factor > 100 ? 100 : factor;
  table->factor = f;
  table->scaled = f != 100;
  table->monochrome = monochrome;
  // Adding 50 rounds to nearest: 200 at factor 69 gives 13850 / 100 = 138. At factor 100 each
  // entry equals its index, which is why scaled is then false.
  for (int i = 0; i < 256; ++i) table->table[i] = uint8_t((i * f + 50) / 100);
}

LResult OldFilmApply(const ANOldFilmTable& table, LCancelCheck& cancel, LImage& frame) {
  if (!IsUsable(frame)) return L_FAILED;
  if (!table.scaled && !table.monochrome) return L_DONE;
  if (!IsRgbPixelFormat(frame.format)) {
    LImage converted;
    if (!converted.Allocate(L_PIXEL_FORMAT_BGRA32, frame.width, frame.height) || !ConvertImage(frame, converted))
      return L_FAILED;
    // The swap comes only after the conversion has succeeded, so a failure leaves the caller's
    // image as it was.
    frame.Swap(converted);
  }
  const uint8_t* t = table.table;
  for (int y = 0; y < frame.height; ++y) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    if (table.monochrome)
      EachPixelOfRow(frame, y, 0, frame.width, [t](uint8_t& b, uint8_t& g, uint8_t& r) {
        // The weights add up to 256, so white stays 255 before the table. Pure red gives 19380 >>
        // 8 = 75.
        b = g = r = t[(25 * b + 155 * g + 76 * r) >> 8];
      });
    else
      EachPixelOfRow(frame, y, 0, frame.width, [t](uint8_t& b, uint8_t& g, uint8_t& r) {
        b = t[b];
        g = t[g];
        r = t[r];
      });
  }
  return L_DONE;
}

ANOldFilmFilter::ANOldFilmFilter(const LFrameSourceRef& upstream, const ANOldFilmSettings& settings)
    : ANEffectFilter(upstream, kPlain), settings_(settings) {
  const int32_t length = upstream.Get()->GetLength();
  if (length <= 0 || length == INT32_MAX) {
    SetStatus(L_SOURCE_UPSTREAM_FAILED);
    // The renderer's still source has no known end: the shake keys are then
    // made where the frames are read (ShakeOffset).
    openEnded_ = length == INT32_MAX;
    return;
  }
  LRandom& random = Random();
  random.Seed(kTimeSeed[0], kTimeSeed[1], kTimeSeed[2], kTimeSeed[3]);
  // A length of 1000 ms gives 16 keys, at 0 to 900 ms. Sources shorter than 120 ms get a single
  // key at 0.
  const int n = length / kShakeKeyMs > 1 ? length / kShakeKeyMs : 1;
  // Keys in the frame-time unit (ms), where the frames read them.
  for (int k = n - 1; k >= 0; --k) {
    // Drawn in separate statements to fix their order. The loop runs backwards, so the first
    // numbers go to the last key, and a change in the number of keys changes the shake at time 0.
    const double h = ShakeKeyValue(random);
    const double v = ShakeKeyValue(random);
    horizontal_.AddKey(double(k) * kShakeKeyMs, h);
    vertical_.AddKey(double(k) * kShakeKeyMs, v);
  }
}

double ANOldFilmFilter::ShakeKeyValue(LRandom& random) {
  // The remainder is signed, so the result lies between -0.009 and 0.009 of the frame's side: at
  // most 17 pixels for a width of 1920. Each call takes two draws.
  const int magnitude = int32_t(random.Next()) % 10;
  const bool negative = random.Next() % 2 == 0;
  return (negative ? -magnitude : magnitude) * 0.001;
}

void ANOldFilmFilter::ShakeOffset(double t, int width, int height, int* dx, int* dy) const {
  if (!openEnded_) {
    *dx = int(horizontal_.ValueAt(t) * width);
    *dy = int(vertical_.ValueAt(t) * height);
    return;
  }
  // The two keys around t, each drawn from a generator started from its own
  // index, so that every frame time finds the same keys whenever it is asked.
  const double first = std::floor((t > 0 ? t : 0) / kShakeKeyMs);
  ANKeyTrack<double> horizontal, vertical;
  // At t = 130 the first index is 2, and the keys stand at 120 and 180 ms.
  for (double k = first; k <= first + 1; ++k) {
    const uint32_t i = uint32_t(int64_t(k));
    LRandom random;
    random.Seed(kTimeSeed[0] + i, kTimeSeed[1] + i, kTimeSeed[2] + i, kTimeSeed[3] + i);
    const double h = ShakeKeyValue(random);
    horizontal.AddKey(k * kShakeKeyMs, h);
    vertical.AddKey(k * kShakeKeyMs, ShakeKeyValue(random));
  }
  *dx = int(horizontal.ValueAt(t) * width);
  *dy = int(vertical.ValueAt(t) * height);
}

void ANOldFilmFilter::DrawSpots(LImage& frame) {
  LRandom& random = Random();
  const int w = frame.width, h = frame.height;
  if (w <= 0 || h <= 0) return;
  const int count = int(random.Next() % 21) + 10;
  // The block size grows with the shorter side: 1 pixel below 864, 2 pixels at 1080.
  const int unit = (w < h ? w : h) / 432 > 1 ? (w < h ? w : h) / 432 : 1;
  for (int i = 0; i < count; ++i) {
    const int cx = int(random.Next() % uint32_t(w)), cy = int(random.Next() % uint32_t(h));
    const int g = int(random.Next() % 20);
    // The walk starts at block g + 4 and takes g + 4 steps, so it stays within 0 to 2g + 8 and
    // cannot write outside the spot image.
    const int blocks = 2 * g + 9;
    const int side = unit * blocks;
    LImage spot;
    if (!spot.Allocate(L_PIXEL_FORMAT_BGRA32, side, side) || !spot.GetBits()) return;
    for (int y = 0; y < side; ++y) memset(OldFilmRowOf(spot, y), 0, size_t(side) * 4);
    const uint8_t m = uint8_t(random.Next() % 127);
    uint32_t d = random.Next() & 3;
    int bx = blocks / 2, by = blocks / 2;
    int minX = 255, minY = 255, maxX = 0, maxY = 0;
    for (int b = 0; b < g + 4; ++b) {
      for (int y = by * unit; y < (by + 1) * unit; ++y)
        memset(OldFilmRowOf(spot, y) + 4 * bx * unit, m, size_t(unit) * 4);
      const uint32_t turn = random.Next();
      // Half of the draws keep the direction; the others turn it by a quarter. The mask wraps 0 -
      // 1 round to 3.
      if ((turn & 2) == 0) d = (turn & 1) ? (d + 1) & 3 : (d - 1) & 3;
      bx += d == 0 ? 1 : d == 2 ? -1 : 0;
      by += d == 1 ? 1 : d == 3 ? -1 : 0;
      if (bx < minX) minX = bx;
      if (by < minY) minY = by;
      if (bx > maxX) maxX = bx;
      if (by > maxY) maxY = by;
    }
    if (minX > maxX || minY > maxY) continue;
    // The spot's middle lands on (cx, cy). The same minX and minY offsets are added on both sides,
    // so blending only the walked box does not move it.
    BlendImageRect(spot, frame, cx - side / 2 + minX * unit, cy - side / 2 + minY * unit, minX * unit, minY * unit,
                   (maxX - minX + 1) * unit, (maxY - minY + 1) * unit);
  }
}

void ANOldFilmFilter::DrawLines(LImage& frame) {
  LRandom& random = Random();
  const int w = frame.width;
  if (w <= 0) return;
  const int count = int(random.Next() % 3) + 1;
  for (int i = 0; i < count; ++i) {
    const uint32_t shade = random.Next() & 127;
    const int x = int(random.Next() % uint32_t(w));
    // One pixel per 768 of frame width, at least one, and cut off at the right edge: 2 at a width
    // of 1920, but 1 when x is 1919.
    const int width = w - x < (w / 768 > 1 ? w / 768 : 1) ? w - x : (w / 768 > 1 ? w / 768 : 1);
    // Comes close to c * shade / 255 without a division: 255 at shade 127 gives 127, so a line is
    // at most half as bright as before.
    const auto darken = [shade](uint8_t& c) { c = uint8_t((c * shade * 257 + 257) >> 16); };
    for (int y = 0; y < frame.height; ++y)
      EachPixelOfRow(frame, y, x, x + width, [&darken](uint8_t& b, uint8_t& g, uint8_t& r) {
        darken(b);
        darken(g);
        darken(r);
      });
  }
}

LResult ANOldFilmFilter::Shake(LCancelCheck& cancel, double t, LImage& frame) {
  int dx = 0, dy = 0;
  ShakeOffset(t, frame.width, frame.height, &dx, &dy);
  LImage work;
  // The shift reads from work and writes to frame, so it does not read pixels it has already
  // overwritten.
  if (!work.Assign(frame)) return L_FAILED;
  return CopyImageRect(cancel, work, frame, dx, dy, 0, 0, frame.width, frame.height);
}

bool ANOldFilmFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  LImage& image = frame->image;
  // This comes before the settings are asked, so frames leave in an RGB format even while the
  // effect is off. The row helper would skip other formats without a sign.
  if (!IsRgbPixelFormat(image.format)) {
    LImage converted;
    if (!converted.Allocate(L_PIXEL_FORMAT_BGRA32, image.width, image.height) || !ConvertImage(image, converted))
      return false;
    image.Swap(converted);
  }
  const double t = frame->time;
  if (!settings_.ValueAt(t)) return Finish(cancel, L_DONE, false);
  ANEffectCancelCheck check(cancel);
  const bool monochrome = settings_.monochrome.ValueAt(t);
  ANOldFilmTable table;
  LResult result = L_DONE;
  if (settings_.flicker.ValueAt(t)) {
    // The factor lies between 69 and 100. At 100 without monochrome OldFilmApply leaves the frame
    // alone.
    OldFilmTable(&table, int(Random().Next() & 31) + 69, monochrome);
    result = OldFilmApply(table, check, image);
  } else if (monochrome) {
    OldFilmTable(&table, 100, true);
    result = OldFilmApply(table, check, image);
  }
  if (result == L_CANCELLED) return false;
  if (settings_.spots.ValueAt(t)) {
    // The spots depend on the frame time alone.
    const uint32_t ms = uint32_t(frame->time);
    Random().Seed(ms + kTimeSeed[0], ms + kTimeSeed[1], ms + kTimeSeed[2], ms + kTimeSeed[3]);
    DrawSpots(image);
  }
  // With spots on, the lines continue the generator seeded from the frame time. With spots off,
  // they depend on the draws made before.
  if (settings_.lines.ValueAt(t)) DrawLines(image);
  // Shake comes last, so that spots and lines move with the picture.
  if (settings_.shake.ValueAt(t) && Shake(check, t, image) != L_DONE) return false;
  return Finish(cancel, L_DONE, false);
}
