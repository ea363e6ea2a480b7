#include "render/ANFrameRaster.h"

#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "image/LImage.h"
#include "model/ANValueTypes.h"
#include "render/ANBlendModes.h"

namespace {

inline uint32_t RasterDiv255(uint32_t x) { return (x + (x >> 8) + 1) >> 8; }

bool IsFrame(LImage& frame) {
  return frame.format == L_PIXEL_FORMAT_BGRA32 && frame.GetBits() && frame.width > 0 && frame.height > 0;
}

uint8_t ChannelByte(double v) {
  const double b = std::round(v * 255);
  return static_cast<uint8_t>(b < 0 ? 0 : (b > 255 ? 255 : b));
}

// The running sum of a row's cells (zeroed behind it) as coverage bytes
// scaled by alpha: the winding's size held to 1, or for the even-odd rule
// folded into 0..1. Four pixels at a time; the sum runs across them by
// shifted adds.
void CoverageSpan(float* row, uint8_t* span, int width, bool evenOdd, uint8_t alpha) {
  const __m128 sign = _mm_set1_ps(-0.0f), one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
  const __m128 half = _mm_set1_ps(0.5f), full = _mm_set1_ps(255.0f);
  const __m128i alpha16 = _mm_set1_epi16(alpha), one16 = _mm_set1_epi16(1);
  __m128 carry = _mm_setzero_ps();
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    __m128 v = _mm_loadu_ps(row + x);
    v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
    v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
    v = _mm_add_ps(v, carry);
    carry = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    _mm_storeu_ps(row + x, _mm_setzero_ps());
    __m128 c = _mm_andnot_ps(sign, v);
    if (evenOdd) {
      const __m128 pairs = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(c, half)));
      c = _mm_sub_ps(c, _mm_mul_ps(two, pairs));
      c = _mm_min_ps(c, _mm_sub_ps(two, c));
    }
    c = _mm_min_ps(c, one);
    const __m128i level = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, full), half));
    __m128i m = _mm_mullo_epi16(_mm_packs_epi32(level, level), alpha16);
    m = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(m, _mm_srli_epi16(m, 8)), one16), 8);
    const int four = _mm_cvtsi128_si32(_mm_packus_epi16(m, m));
    memcpy(span + x, &four, 4);
  }
  float sum = _mm_cvtss_f32(carry);
  for (; x < width; ++x) {
    sum += row[x];
    row[x] = 0;
    float c = std::fabs(sum);
    if (evenOdd && c > 1) {
      c -= 2.0f * float(int(c * 0.5f));
      if (c > 1) c = 2 - c;
    }
    if (c > 1) c = 1;
    span[x] = uint8_t(RasterDiv255(uint32_t(c * 255 + 0.5f) * alpha));
  }
}

// Source-over of the paint's row, each pixel scaled by its coverage.
void PaintSpan(uint8_t* d, const uint8_t* span, int width, int x0, int y, ANRasterPaint* paint, uint32_t* row) {
  int x = 0;
  while (x < width) {
    if (span[x] == 0) {
      ++x;
      continue;
    }
    int end = x + 1;
    while (end < width && span[end] != 0) ++end;
    paint->Row(x0 + x, y, end - x, row);
    for (int i = x; i < end; ++i) {
      const uint32_t k = span[i], s = row[i - x];
      uint8_t* p = d + 4 * intptr_t(i);
      const uint32_t sa = RasterDiv255((s >> 24) * k);
      if (sa == 0) continue;
      const uint32_t keep = 255 - sa;
      p[0] = uint8_t(RasterDiv255((s & 0xFF) * k) + RasterDiv255(p[0] * keep));
      p[1] = uint8_t(RasterDiv255((s >> 8 & 0xFF) * k) + RasterDiv255(p[1] * keep));
      p[2] = uint8_t(RasterDiv255((s >> 16 & 0xFF) * k) + RasterDiv255(p[2] * keep));
      p[3] = uint8_t(sa + RasterDiv255(p[3] * keep));
    }
    x = end;
  }
}

}  // namespace

bool RasterClear(LImage& frame, uint32_t premultipliedBgra) {
  if (!IsFrame(frame)) return false;
  uint32_t* row0 = reinterpret_cast<uint32_t*>(frame.GetBits());
  for (int x = 0; x < frame.width; ++x) row0[x] = premultipliedBgra;
  for (int y = 1; y < frame.height; ++y)
    memcpy(frame.GetBits() + intptr_t(y) * frame.stride0, row0, size_t(frame.width) * 4);
  return true;
}

bool BuildGradientTable(const ANGradient& gradient, uint32_t* table) {
  if (!gradient.stops) return false;
  constexpr int kSteps = kRasterGradientSteps;
  const ANGradientColorStop* last = gradient.stops;
  while (last->next) last = last->next;
  for (int i = 0; i <= kSteps; ++i) {
    const double t = double(i) / kSteps;
    ANColor a = gradient.stops->color, b = a;
    double pa = 0, pb = 0;
    bool found = false;
    for (const ANGradientColorStop* s = gradient.stops; s && !found; s = s->next) {
      if (s->position >= t) {
        b = s->color;
        pb = s->position;
        found = true;
      } else {
        a = s->color;
        pa = s->position;
      }
    }
    if (!found) {
      a = b = last->color;
      pa = last->position;
      pb = 1;
    }
    const double f = pb > pa ? (t - pa) / (pb - pa) : 0;
    const uint8_t red = ChannelByte(a.red + (b.red - a.red) * f);
    const uint8_t green = ChannelByte(a.green + (b.green - a.green) * f);
    const uint8_t blue = ChannelByte(a.blue + (b.blue - a.blue) * f);
    table[i] = 0xFF000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
  }
  return true;
}

bool RasterLinearGradient(LImage& frame, const ANGradient& gradient) {
  if (!IsFrame(frame)) return false;
  // The stops with the first and last colours repeated at 0 and 1, as a
  // table of 1024 colours along the gradient.
  constexpr int kSteps = kRasterGradientSteps;
  uint32_t table[kSteps + 1];
  if (!BuildGradientTable(gradient, table)) return RasterClear(frame, 0xFF000000u);
  const double w = frame.width, h = frame.height;
  const double x0 = w * gradient.fromX, y0 = h * gradient.fromY;
  const double dx = w * (gradient.toX - gradient.fromX), dy = h * (gradient.toY - gradient.fromY);
  const double length2 = dx * dx + dy * dy;
  if (!(length2 > 0)) return RasterClear(frame, table[0]);
  auto colourAt = [&](double t) {
    // Mirrored beyond the ends.
    t = std::fabs(t);
    if (!(t <= 1)) {  // NaN too
      t = t < 1e9 ? t - 2.0 * double(int64_t(t * 0.5)) : 0;
      if (t > 1) t = 2 - t;
    }
    return table[static_cast<int>(t * kSteps + 0.5)];
  };
  const double stepX = dx / length2;
  for (int y = 0; y < frame.height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(frame.GetBits() + intptr_t(y) * frame.stride0);
    if (y > 0 && dy == 0) {
      memcpy(row, frame.GetBits(), size_t(frame.width) * 4);
      continue;
    }
    const double start = ((0.5 - x0) * dx + (y + 0.5 - y0) * dy) / length2;
    for (int x = 0; x < frame.width; ++x) row[x] = colourAt(start + x * stepX);
  }
  return true;
}

// Signed area coverage accumulated per cell: every edge adds, to the cells
// it crosses, the share of each pixel to its right that it covers; the
// running sum along a row is then the winding coverage of each pixel.
void ANPolygonRaster::AddLine(float x0, float y0, float x1, float y1) {
  if (y0 == y1) return;
  float dir = 1;
  if (y0 > y1) {
    dir = -1;
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  // Rows outside the box take nothing from the edge.
  if (y1 <= 0 || y0 >= float(height_)) return;
  const float dxdy = (x1 - x0) / (y1 - y0);
  float x = x0;
  if (y0 < 0) x -= y0 * dxdy;
  const int yStart = y0 < 0 ? 0 : int(y0);
  const int yEnd = int(std::min(float(height_), std::ceil(y1)));
  const float maxX = float(width_);
  for (int y = yStart; y < yEnd; ++y) {
    float* row = cells_.data + intptr_t(y) * (width_ + 2);
    const float dy = std::min(float(y + 1), y1) - std::max(float(y), y0);
    const float xNext = x + dxdy * dy;
    const float d = dy * dir;
    float xa = x, xb = xNext;
    if (xa > xb) std::swap(xa, xb);
    // Rounding along a long edge may step just past the box's sides.
    xa = std::min(std::max(xa, 0.0f), maxX);
    xb = std::min(std::max(xb, 0.0f), maxX);
    const float xaFloor = std::floor(xa);
    const int xai = int(xaFloor);
    const float xbCeil = std::ceil(xb);
    const int xbi = int(xbCeil);
    if (xbi <= xai + 1) {
      const float xmf = 0.5f * (xa + xb) - xaFloor;
      row[xai] += d - d * xmf;
      row[xai + 1] += d * xmf;
    } else {
      const float s = 1.0f / (xb - xa);
      const float xaf = xa - xaFloor;
      const float a0 = 0.5f * s * (1 - xaf) * (1 - xaf);
      const float xbf = xb - xbCeil + 1;
      const float am = 0.5f * s * xbf * xbf;
      row[xai] += d * a0;
      if (xbi == xai + 2) {
        row[xai + 1] += d * (1 - a0 - am);
      } else {
        const float a1 = s * (1.5f - xaf);
        row[xai + 1] += d * (a1 - a0);
        for (int xi = xai + 2; xi < xbi - 1; ++xi) row[xi] += d * s;
        const float a2 = a1 + float(xbi - xai - 3) * s;
        row[xbi - 1] += d * (1 - a2 - am);
      }
      row[xbi] += d * am;
    }
    x = xNext;
  }
}

// The parts of an edge left or right of the box are laid on the box's side:
// split where the edge crosses a side, so that each part keeps its rows.
void ANPolygonRaster::AddClippedLine(float x0, float y0, float x1, float y1) {
  const float sides[2] = {0, float(width_)};
  for (float side : sides) {
    if ((x0 < side && x1 > side) || (x0 > side && x1 < side)) {
      const float y = y0 + (side - x0) / (x1 - x0) * (y1 - y0);
      AddClippedLine(x0, y0, side, y);
      AddClippedLine(side, y, x1, y1);
      return;
    }
  }
  auto clamp = [this](float v) { return v < 0 ? 0 : (v > float(width_) ? float(width_) : v); };
  AddLine(clamp(x0), y0, clamp(x1), y1);
}

bool ANPolygonRaster::Fill(LImage& frame, const LPointF* points, int count, uint32_t colour, uint8_t alpha) {
  ANRasterBox all;
  all.right = frame.width;
  all.bottom = frame.height;
  return FillContours(frame, all, points, &count, 1, false, colour, alpha, nullptr);
}

bool ANPolygonRaster::FillContours(LImage& frame, const ANRasterBox& clip, const LPointF* points, const int* ends,
                                   int contours, bool evenOdd, uint32_t colour, uint8_t alpha, ANRasterPaint* paint) {
  const int count = contours > 0 ? ends[contours - 1] : 0;
  if (!IsFrame(frame) || count < 3 || alpha == 0) return true;
  // A point that is no number (a damaged project's) leaves the shape out.
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return true;
  float left = points[0].x, right = left, top = points[0].y, bottom = top;
  for (int i = 1; i < count; ++i) {
    left = std::min(left, points[i].x);
    right = std::max(right, points[i].x);
    top = std::min(top, points[i].y);
    bottom = std::max(bottom, points[i].y);
  }
  const int clipLeft = std::max(0, clip.left), clipTop = std::max(0, clip.top);
  const int clipRight = std::min(frame.width, clip.right), clipBottom = std::min(frame.height, clip.bottom);
  if (!(right > clipLeft && bottom > clipTop && left < clipRight && top < clipBottom)) return true;
  // Work in the box of the polygon held to the clip; x outside the box is
  // moved to its edge, which keeps the winding of every pixel inside.
  const int bx = int(std::max(float(clipLeft), std::floor(left)));
  const int by = int(std::max(float(clipTop), std::floor(top)));
  const int bx1 = int(std::min(float(clipRight), std::ceil(right)));
  const int by1 = int(std::min(float(clipBottom), std::ceil(bottom)));
  width_ = bx1 - bx;
  height_ = by1 - by;
  if (width_ <= 0 || height_ <= 0) return true;
  // The cells are left zero after every fill, so only new room is cleared.
  const uint64_t cells = uint64_t(width_ + 2) * uint64_t(height_);
  if (cells > UINT32_MAX) return false;
  if (cells > cells_.count) {
    const uint32_t had = cells_.count;
    if (!cells_.SetCount(uint32_t(cells))) return false;
    memset(cells_.data + had, 0, size_t(cells - had) * sizeof(float));
  }
  if (uint32_t(width_) + 3 > spans_.count && !spans_.SetCount(uint32_t(width_) + 3)) return false;
  // Points millions of pixels away are held there, so the arithmetic stays
  // within a float's reach; what shows in the frame hardly moves.
  // Points are laid on a grid of 1/256 pixel, so that rounding noise in the
  // geometry (a project saved and read back) moves no edge's coverage.
  auto held = [](float v) { return std::round(std::min(std::max(v, -1e6f), 1e6f) * 256.0f) / 256.0f; };
  for (int c = 0, first = 0; c < contours; first = ends[c], ++c) {
    const int last = std::min(ends[c], count);
    for (int i = first; i < last; ++i) {
      const LPointF& p = points[i];
      const LPointF& q = points[i + 1 < last ? i + 1 : first];
      AddClippedLine(held(p.x) - bx, held(p.y) - by, held(q.x) - bx, held(q.y) - by);
    }
  }
  if (paint && uint32_t(width_) > paintRow_.count && !paintRow_.SetCount(uint32_t(width_))) return false;
  const uint16_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
  // The source as premultiplied by each pixel's alpha: (b, g, r, 255) x a.
  const __m128i source = _mm_set_epi16(255, short(red), short(green), short(blue), 255, short(red), short(green),
                                       short(blue));
  const __m128i full = _mm_set1_epi16(255);
  const __m128i one = _mm_set1_epi16(1);
  const __m128i zero = _mm_setzero_si128();
  uint8_t* span = spans_.data;
  for (int y = 0; y < height_; ++y) {
    float* row = cells_.data + intptr_t(y) * (width_ + 2);
    CoverageSpan(row, span, width_, evenOdd, alpha);
    row[width_] = 0;
    row[width_ + 1] = 0;
    span[width_] = span[width_ + 1] = span[width_ + 2] = 0;
    uint8_t* d = frame.GetBits() + intptr_t(by + y) * frame.stride0 + intptr_t(bx) * 4;
    if (paint) {
      PaintSpan(d, span, width_, bx, by + y, paint, paintRow_.data);
      continue;
    }
    int x = 0;
    for (; x + 4 <= width_; x += 4, d += 16) {
      uint32_t four;
      memcpy(&four, span + x, 4);
      if (four == 0) continue;
      const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
      __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(four)), zero);  // a0..a3 in 16-bit lanes
      a = _mm_unpacklo_epi16(a, a);                                       // a0 a0 a1 a1 a2 a2 a3 a3
      const __m128i aLo = _mm_unpacklo_epi32(a, a);                       // a0 x4, a1 x4
      const __m128i aHi = _mm_unpackhi_epi32(a, a);                       // a2 x4, a3 x4
      __m128i lo = _mm_add_epi16(_mm_mullo_epi16(source, aLo),
                                 _mm_mullo_epi16(_mm_unpacklo_epi8(pixels, zero), _mm_sub_epi16(full, aLo)));
      __m128i hi = _mm_add_epi16(_mm_mullo_epi16(source, aHi),
                                 _mm_mullo_epi16(_mm_unpackhi_epi8(pixels, zero), _mm_sub_epi16(full, aHi)));
      lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), one), 8);
      hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), one), 8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(lo, hi));
    }
    for (; x < width_; ++x, d += 4) {
      const uint32_t a = span[x];
      if (a == 0) continue;
      const uint32_t k = 255 - a;
      d[0] = uint8_t(RasterDiv255(blue * a + d[0] * k));
      d[1] = uint8_t(RasterDiv255(green * a + d[1] * k));
      d[2] = uint8_t(RasterDiv255(red * a + d[2] * k));
      d[3] = uint8_t(RasterDiv255(255 * a + d[3] * k));
    }
  }
  return true;
}

void RasterFinish(LImage& frame) { UnpremultiplyImage(frame); }
