/*
 * Applies picture styles to BGRA32 video frames: pixel routines come first, then the nodes that
 * drive them. A node's GetFrame pulls the upstream frame, turns its settings into numbers for the
 * frame's time, runs its routine and ends in Finish; when the pull or an allocation fails it
 * returns false without Finish. Edge detection and oil painting read neighbouring pixels, so they
 * fill a second image that is swapped into the frame. Noise and the cartoon's palette step look at
 * one pixel at a time and write in place. The install function at the end ties the nodes to their
 * effect ids.
 */
#include "effects/ANStyliseFilters.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "effects/ANEffectCatalogue.h"
#include "effects/ANEffectSettings.h"
#include "effects/ANOldFilmFilter.h"
#include "gen/LCancelCheck.h"
#include "image/LImageConvert.h"
#include "image/LImageCrossFade.h"
#include "image/LMedianCut.h"
#include "image/LNoiseReduction.h"
#include "image/LSmoothingPlan.h"

namespace {

// The row offset is computed in signed pointer width, so y times the stride does not overflow an
// int in a 64-bit build and a negative stride also works.
uint8_t* StyliseRowOf(LImage& image, int y) { return image.GetBits() + intptr_t(y) * image.stride0; }

// The gate in front of the raw pointer loops: they do no bounds checks of their own, so format,
// pixel memory and row strides must all hold before a row is touched.
bool IsFormat(LImage& image, int format) {
  return image.IsValid() && image.format == format && image.GetBits() && image.StridesHoldRows();
}

// The two images must be distinct: row y still needs the source's row y - 1 after the output for
// that row has been written.
template <int bytes>
void Sobel(LImage& destination, LImage& source) {
  const int format = bytes == 4 ? L_PIXEL_FORMAT_BGRA32 : L_PIXEL_FORMAT_BGR24;
  if (!IsFormat(destination, format) || !IsFormat(source, format) || !destination.IsSameSize(source)) return;
  const int w = source.width, h = source.height;
  // Without an interior pixel there is nothing to compute or to copy outwards, so the destination
  // keeps what it held.
  if (w <= 2 || h <= 2) return;
  for (int y = 1; y < h - 1; ++y) {
    const uint8_t* up = StyliseRowOf(source, y - 1);
    const uint8_t* mid = StyliseRowOf(source, y);
    const uint8_t* down = StyliseRowOf(source, y + 1);
    uint8_t* out = StyliseRowOf(destination, y);
    for (int x = 1; x < w - 1; ++x) {
      const int l = (x - 1) * bytes, c = x * bytes, r = (x + 1) * bytes;
      for (int k = 0; k < 3; ++k) {
        // Right column minus left column, the middle row counting double; gy does the same for the
        // lower row minus the upper one. A flat area gives 0 for both.
        const int gx = 2 * (mid[r + k] - mid[l + k]) + down[r + k] + up[r + k] - up[l + k] - down[l + k];
        const int gy = 2 * (down[c + k] - up[c + k]) + down[r + k] + down[l + k] - up[r + k] - up[l + k];
        const int m = std::abs(gx) + std::abs(gy);
        // The sum can reach 2040 (a gradient of 1020 each way), so it has to be clamped before the
        // cast, which would otherwise wrap.
        out[c + k] = uint8_t(m > 255 ? 255 : m);
      }
      if (bytes == 4) out[c + 3] = mid[c + 3];
    }
    // The side columns are filled per row, after the interior they copy from.
    memcpy(out, out + bytes, bytes);
    memcpy(out + (w - 1) * bytes, out + (w - 2) * bytes, bytes);
  }
  // The outer rows come last because they copy whole rows whose side columns are already filled;
  // each corner thus gets its diagonal inner neighbour.
  memcpy(StyliseRowOf(destination, h - 1), StyliseRowOf(destination, h - 2), size_t(w) * bytes);
  memcpy(StyliseRowOf(destination, 0), StyliseRowOf(destination, 1), size_t(w) * bytes);
}

// The intensity histogram of the oil-painting window with its colour sums.
// Counts are 16-bit wherever the window holds at most 32,767 pixels (the
// effect's largest, 43 x 43, holds 1,849), so that the most frequent
// intensity is found eight bins at a time; other windows count in 32 bits
// and look at one bin at a time.
template <typename Count>
struct OilWindow {
  // The alignment is required by the aligned SSE2 loads in the 16-bit Mode.
  alignas(16) Count count[256] = {};
  // B, G and R totals per intensity. At the 16-bit count limit a bin holds at most 32,767 x 255 =
  // 8,355,585, far inside 32 bits.
  int32_t sum[256][4] = {};
  const std::vector<uint8_t>* intensity = nullptr;
  LImage* source = nullptr;
  int width = 0;

  // Adds (sign 1) or removes (sign -1) one pixel. The position must lie inside the picture, which
  // the callers ensure by clipping. A pixel must leave with the same intensity and colour it
  // entered with, so the source may not change during the walk.
  void Change(int x, int y, int sign) {
    const uint8_t i = (*intensity)[size_t(y) * width + x];
    const uint8_t* p = StyliseRowOf(*source, y) + 4 * x;
    count[i] += sign;
    for (int c = 0; c < 3; ++c) sum[i][c] += sign * p[c];
    // A window whose radius is below 0 takes away pixels it never held;
    // others never go below 0.
    if (sizeof(Count) > 2) {
      if (count[i] < 0) count[i] = 0;
      for (int c = 0; c < 3; ++c)
        if (sum[i][c] < 0) sum[i][c] = 0;
    }
  }
  void Row(int y, int x0, int x1, int sign) {
    for (int x = x0; x <= x1; ++x) Change(x, y, sign);
  }
  void Column(int x, int y0, int y1, int sign) {
    for (int y = y0; y <= y1; ++y) Change(x, y, sign);
  }
  // The most frequent intensity, the lowest among equal counts.
  int Mode() const;
};

template <>
int OilWindow<int32_t>::Mode() const {
  int best = 0;
  // The strict comparison keeps the lower intensity on a tie.
  for (int i = 1; i < 256; ++i)
    if (count[i] > count[best]) best = i;
  return best;
}

template <>
int OilWindow<int16_t>::Mode() const {
  const __m128i* bins = reinterpret_cast<const __m128i*>(count);
  __m128i top = _mm_load_si128(bins);
  // First pass: the 256 bins are 32 vectors of eight, reduced to the largest count per lane.
  for (int j = 1; j < 32; ++j) top = _mm_max_epi16(top, _mm_load_si128(bins + j));
  // Folds the lanes together by swapping halves, then pairs, then neighbours, until all eight
  // lanes hold the overall maximum.
  top = _mm_max_epi16(top, _mm_shuffle_epi32(top, 0x4E));
  top = _mm_max_epi16(top, _mm_shuffle_epi32(top, 0xB1));
  top = _mm_max_epi16(top, _mm_shufflelo_epi16(_mm_shufflehi_epi16(top, 0xB1), 0xB1));
  // Needs no upper bound, since the maximum was taken from these same bins and must be met again.
  // Scanning upwards finds the lowest such intensity.
  for (int j = 0;; ++j) {
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(bins + j), top));
    // The byte mask has two bits per 16-bit lane, hence the halving. A first hit in lane 5 of
    // vector 3 sets bits 10 and 11: 8 x 3 + 10 / 2 = intensity 29.
    if (hits) return 8 * j + __builtin_ctz(hits) / 2;
  }
}

int Clip(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The oil painting of the whole picture, walking the window along the rows
// in alternating directions.
template <typename Count>
LResult OilPaint(int r, LCancelCheck& cancel, LImage& destination, LImage& source,
                 const std::vector<uint8_t>& intensity) {
  const int w = source.width, h = source.height;
  std::unique_ptr<OilWindow<Count>> window(new (std::nothrow) OilWindow<Count>);
  if (!window) return L_FAILED;
  OilWindow<Count>& win = *window;
  win.intensity = &intensity;
  win.source = &source;
  win.width = w;
  // Builds the window for pixel (0, 0) in full; from here on it is only updated at its edges, so a
  // step costs about two window sides instead of the whole area.
  for (int y = 0; y <= Clip(r, 0, h - 1); ++y) win.Row(y, 0, Clip(r, 0, w - 1), 1);
  const int tenth = h > 10 ? h / 10 : 0;
  // Lives across rows: a row starts at the column where the previous one ended, w - 1 after an
  // even row and 0 after an odd one, so the window never has to be rebuilt.
  int x = 0;
  for (int y = 0; y < h; ++y) {
    if (y > 0) {
      // Down one row at the column where the last row ended.
      if (y - 1 - r >= 0) win.Row(y - 1 - r, Clip(x - r, 0, w - 1), Clip(x + r, 0, w - 1), -1);
      if (y + r < h) win.Row(y + r, Clip(x - r, 0, w - 1), Clip(x + r, 0, w - 1), 1);
    }
    const int step = y % 2 == 0 ? 1 : -1;
    const int y0 = Clip(y - r, 0, h - 1), y1 = Clip(y + r, 0, h - 1);
    for (int n = 0; n < w; ++n) {
      if (n > 0) {
        x += step;
        // x has already moved, so the column that drops out lies r + 1 behind it. With r = 3,
        // stepping right to x = 5, column 1 leaves and column 8 enters, giving columns 2 to 8.
        // Columns outside the picture were never counted and are skipped.
        const int leaving = x - step * (r + 1), entering = x + step * r;
        if (leaving >= 0 && leaving < w) win.Column(leaving, y0, y1, -1);
        if (entering >= 0 && entering < w) win.Column(entering, y0, y1, 1);
      }
      const int best = win.Mode();
      uint8_t* out = StyliseRowOf(destination, y) + 4 * x;
      const int c = win.count[best];
      // The zero test guards the division for an empty window, which a negative radius can
      // produce.
      for (int k = 0; k < 3; ++k) out[k] = uint8_t(c ? win.sum[best][k] / c : 0);
      out[3] = StyliseRowOf(source, y)[4 * x + 3];
    }
    // Reports about ten times per picture, for 1080 rows after every 108th; pictures of ten rows
    // or fewer report nothing. The walk itself does not ask whether it was cancelled.
    if (tenth && (y + 1) % tenth == 0) cancel.SetProgress(double(y + 1) / h);
  }
  return L_DONE;
}

}  // namespace

void SobelFrame(LImage& destination, LImage& source) { Sobel<4>(destination, source); }
void SobelFrame24(LImage& destination, LImage& source) { Sobel<3>(destination, source); }

LResult OilPaintFrame(int radius, LCancelCheck& cancel, LImage& destination, LImage& source) {
  if (!IsFormat(destination, L_PIXEL_FORMAT_BGRA32) || !IsFormat(source, L_PIXEL_FORMAT_BGRA32) ||
      !destination.IsSameSize(source))
    return L_FAILED;
  if (cancel.IsCancelled()) return L_CANCELLED;
  const int w = source.width, h = source.height, r = radius;
  if (w <= 0 || h <= 0) return L_DONE;
  // Computed once per pixel, because each pixel enters and leaves the moving window many times.
  std::vector<uint8_t> intensity(size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = StyliseRowOf(source, y);
    // The weights add up to 256, so the shift brings white back to exactly 255 and the result
    // always fits a byte.
    for (int x = 0; x < w; ++x, p += 4) intensity[size_t(y) * w + x] = uint8_t((155 * p[1] + 25 * p[0] + 76 * p[2]) >> 8);
  }
  // In 64 bits, so a huge radius cannot overflow.
  const int64_t side = 2 * int64_t(r) + 1;
  // The window is cut off at the picture's borders, so the smaller of side and picture size
  // counts. Radius 100 on 150 x 150 pixels holds at most 22,500 and fits, though 201 x 201 would
  // not. A negative radius needs the clamping of the 32-bit window.
  if (r >= 0 && std::min<int64_t>(side, w) * std::min<int64_t>(side, h) <= INT16_MAX)
    return OilPaint<int16_t>(r, cancel, destination, source, intensity);
  return OilPaint<int32_t>(r, cancel, destination, source, intensity);
}

// Works in place, so a cancel after row 0 leaves the rows above already mapped.
LResult CartoonMapRows(const LMedianCutColours& palette, LImage& edges, LCancelCheck& cancel, LImage& frame) {
  if (!IsFormat(frame, L_PIXEL_FORMAT_BGRA32) || !IsFormat(edges, L_PIXEL_FORMAT_BGR24) || !edges.IsSameSize(frame))
    return L_FAILED;
  for (int y = 0; y < frame.height; ++y) {
    // Once every 100 rows: the per-pixel palette search is cheap next to a question.
    if (y % 100 == 0 && cancel.IsCancelled()) return L_CANCELLED;
    uint8_t* p = StyliseRowOf(frame, y);
    const uint8_t* e = StyliseRowOf(edges, y);
    for (int x = 0; x < frame.width; ++x, p += 4, e += 3) {
      int best = -1;
      int64_t nearest = 0;
      for (int i = 0; i < palette.count; ++i) {
        const uint32_t c = palette.entries[i];
        const int db = int(c & 255) - p[0], dg = int((c >> 8) & 255) - p[1], dr = int((c >> 16) & 255) - p[2];
        const int64_t d = int64_t(db) * db + int64_t(dg) * dg + int64_t(dr) * dr;
        if (best < 0 || d < nearest) best = i, nearest = d;
      }
      // Only an empty palette gets here: the pixel then keeps its colour and is not darkened
      // either.
      if (best < 0) continue;
      const uint32_t c = palette.entries[best];
      for (int k = 0; k < 3; ++k) {
        // One byte is enough, as the edge image is expected to be grey with three equal channels.
        // A palette value of 200 with edge 60 gives 140; a value of 30 gives 0.
        const int v = int((c >> (8 * k)) & 255) - e[0];
        p[k] = uint8_t(v < 0 ? 0 : v);
      }
    }
  }
  return L_DONE;
}

LResult CartoonFrame(int colours, int edgeThreshold, double blur, LCancelCheck& cancel, LImage& frame) {
  if (!IsFormat(frame, L_PIXEL_FORMAT_BGRA32)) return L_FAILED;
  // e starts as the frame's BGR24 copy and is later overwritten with the edges; b takes the
  // blurred picture between the two. The frame itself stays untouched until the last step.
  LImage e, b;
  if (!e.Allocate(L_PIXEL_FORMAT_BGR24, frame.width, frame.height) || !ConvertImage(frame, e) ||
      !b.Allocate(L_PIXEL_FORMAT_BGR24, frame.width, frame.height) || !b.GetBits())
    return L_FAILED;
  ANSmoothingPlan plan;
  // Negated because the smoothing plan blurs for negative amounts, as in the blur node below.
  PrepareSmoothingPlan(true, -blur, &plan);
  const LResult smoothed = SmoothImage24(&plan, cancel, b, e);
  if (smoothed != L_DONE) return smoothed;
  SobelFrame24(e, b);
  if (cancel.IsCancelled()) return L_CANCELLED;
  for (int y = 0; y < e.height; ++y) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    uint8_t* p = StyliseRowOf(e, y);
    for (int x = 0; x < e.width; ++x, p += 3) {
      const int g = (25 * p[0] + 155 * p[1] + 76 * p[2]) >> 8;
      // A hard cut, not a subtraction: with threshold 60, grey 59 becomes 0 while 60 stays 60.
      const uint8_t v = uint8_t(g < edgeThreshold ? 0 : g);
      p[0] = p[1] = p[2] = v;
    }
  }
  LMedianCutColours palette;
  // The palette comes from the unblurred frame, so the blur affects only the edges.
  const int made = GenerateMedianCutColours(frame, colours, true, cancel, &palette);
  if (made == L_MEDIAN_CUT_CANCELLED) return L_CANCELLED;
  // A palette that could not be made is emptied, which makes the mapping leave the pixels as they
  // are instead of failing the frame.
  if (made != L_MEDIAN_CUT_DONE) palette.count = 0;
  return CartoonMapRows(palette, e, cancel, frame);
}

void NoiseFrame(LRandom& random, uint8_t amount, uint8_t saturation, int coverage, LImage& image) {
  if (!IsFormat(image, L_PIXEL_FORMAT_BGRA32) || coverage <= 0) return;
  // Coverage 100 gives k = 100, so every pixel passes the test below; 50 gives 200, about half of
  // them. The early return above keeps 0 out of the division.
  const uint32_t k = uint32_t(10000 / (coverage > 100 ? 100 : coverage));
  // The noise colour holds until the next covered pixel draws a new one.
  int noise[3] = {0, 0, 0};
  for (int y = 0; y < image.height; ++y) {
    uint8_t* p = StyliseRowOf(image, y);
    for (int x = 0; x < image.width; ++x, p += 4) {
      if (random.Next() % k < 100) {
        const int n = int(random.Next() % 255);
        for (int c = 0; c < 3; ++c) {
          noise[c] = n;
          // Separate draws per channel tint the grey. The test also avoids a modulo by zero, and
          // without saturation no extra numbers are drawn.
          if (saturation) noise[c] += int(random.Next() % saturation);
          if (noise[c] > 255) noise[c] = 255;
        }
      }
      // Also runs for pixels that drew nothing, which blend with the last noise colour, or with
      // black before the first draw. Noise 200 at amount 51 over 100 gives (10200 + 20400) / 255 =
      // 120.
      for (int c = 0; c < 3; ++c) p[c] = uint8_t((noise[c] * amount + p[c] * (255 - amount)) / 255);
    }
  }
}

// --- nodes ---------------------------------------------------------------------

ANEdgeDetectionFilter::ANEdgeDetectionFilter(const LFrameSourceRef& upstream, const ANEffectParam& intensity)
    : ANEffectFilter(upstream, kConverting), intensity_(intensity) {}

bool ANEdgeDetectionFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  const double a = intensity_.track.ValueAt(frame->time) * 0.01;
  // At zero intensity the frame passes on before any image is allocated.
  if (std::fabs(a) <= 2.220446049250313e-16) return Finish(cancel, L_DONE, false);
  LImage q, e;
  if (!q.Create(frame->image.Info()) || !e.Create(frame->image.Info())) return false;
  SobelFrame(e, frame->image);
  // The blend goes to q, so a failed cross-fade leaves the pulled frame unchanged and it is still
  // delivered.
  if (CrossFadeImages(frame->image, e, q, float(a)) == L_DONE) frame->image.Swap(q);
  return Finish(cancel, L_DONE, false);
}

ANOilPaintingFilter::ANOilPaintingFilter(const LFrameSourceRef& upstream, const ANEffectParam& radius)
    : ANEffectFilter(upstream, kConverting), radius_(radius) {}

bool ANOilPaintingFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  // The fraction is dropped before clipping. The range also keeps this node on the 16-bit counts.
  const int r = Clip(int(radius_.track.ValueAt(frame->time)), 3, 21);
  LImage destination;
  if (!destination.Allocate(L_PIXEL_FORMAT_BGRA32, frame->image.width, frame->image.height)) return false;
  ANEffectCancelCheck check(cancel);
  const LResult result = OilPaintFrame(r, check, destination, frame->image);
  if (result != L_DONE) return false;
  frame->image.Swap(destination);
  return Finish(cancel, result, true);
}

ANCartoonFilter::ANCartoonFilter(const LFrameSourceRef& upstream, const ANCartoonSettings& settings)
    : ANEffectFilter(upstream, kConverting), settings_(settings) {}

bool ANCartoonFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  // An inactive effect skips evaluating the tracks and passes the frame on.
  if (!settings_.IsActive()) return Finish(cancel, L_DONE, false);
  const double t = frame->time;
  const int cc = int(settings_.cc.track.ValueAt(t));
  const int et = int(settings_.et.track.ValueAt(t));
  const double br = settings_.br.track.ValueAt(t);
  ANEffectCancelCheck check(cancel);
  return Finish(cancel, CartoonFrame(cc, et, br, check, frame->image), true);
}

ANNoiseFilter::ANNoiseFilter(const LFrameSourceRef& upstream, const ANNoiseSettings& settings)
    : ANEffectFilter(upstream, kConverting), settings_(settings) {}

bool ANNoiseFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  const double t = frame->time;
  // Percent to a byte, truncated: 50 becomes 127. Saturation at 50 becomes 63 and tops out at 127,
  // so it shifts a channel by at most 126.
  const uint8_t a = uint8_t(int(settings_.track.ValueAt(t) * 0.01 * 255));
  const uint8_t s = uint8_t(int(settings_.saturation.track.ValueAt(t) * 0.01 * 127));
  const int c = int(settings_.coverage.track.ValueAt(t));
  // An amount that truncates to 0 would change no pixel, so the pass is skipped and no random
  // numbers are used up.
  if (a != 0 && c > 0) NoiseFrame(Random(), a, s, c, frame->image);
  return Finish(cancel, L_DONE, false);
}

ANNoiseReductionFilter::ANNoiseReductionFilter(const LFrameSourceRef& upstream,
                                               const ANNoiseReductionSettings& settings)
    : ANEffectFilter(upstream, kConverting), settings_(settings) {}

bool ANNoiseReductionFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  if (!settings_.IsActive()) return Finish(cancel, L_DONE, false);
  // Reads the plain value rather than ValueAt, so the result does not vary with the frame's time.
  // The 3 gives patches of 2 x 3 + 1 = 7 pixels a side.
  const ANNoiseReductionParams params = {float(settings_.strength.track.value),
                                         float(settings_.smoothing.track.value), 3, 10};
  ANEffectCancelCheck check(cancel);
  return Finish(cancel, ReduceNoise(frame->image, params, check), false);
}

ANBlurSharpenFilter::ANBlurSharpenFilter(const LFrameSourceRef& upstream, const ANEffectParam& intensity)
    : ANEffectFilter(upstream, kConverting), intensity_(intensity) {}

bool ANBlurSharpenFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  ANSmoothingPlan plan;
  // The sign is flipped because the setting and the plan count in opposite directions: intensity
  // 20 asks the plan for -20, a blur.
  PrepareSmoothingPlan(false, -intensity_.track.ValueAt(frame->time), &plan);
  ANEffectCancelCheck check(cancel);
  // In the frame's own pixels: the passes take each line whole before they
  // write it, and a second 1080p picture per frame cost more than the blur.
  // A refusal comes before any write, so the frame then passes unchanged.
  return Finish(cancel, SmoothImage(&plan, check, frame->image, frame->image), false);
}

// --- makers ----------------------------------------------------------------------

void InstallStyliseFilterMakers() {
  // The second template argument must be the settings type that the node's constructor takes.
  SetVideoFilterMaker(AN_FX_EDGE_DETECTION, MakeFilterNode<ANEdgeDetectionFilter, ANEffectParam>);
  SetVideoFilterMaker(AN_FX_OIL_PAINTING, MakeFilterNode<ANOilPaintingFilter, ANEffectParam>);
  SetVideoFilterMaker(AN_FX_BLUR_SHARPEN, MakeFilterNode<ANBlurSharpenFilter, ANEffectParam>);
  SetVideoFilterMaker(AN_FX_CARTOON, MakeFilterNode<ANCartoonFilter, ANCartoonSettings>);
  SetVideoFilterMaker(AN_FX_NOISE, MakeFilterNode<ANNoiseFilter, ANNoiseSettings>);
  SetVideoFilterMaker(AN_FX_NOISE_REDUCTION, MakeFilterNode<ANNoiseReductionFilter, ANNoiseReductionSettings>);
  SetVideoFilterMaker(AN_FX_OLD_FILM, MakeFilterNode<ANOldFilmFilter, ANOldFilmSettings>);
}
