/*
 * Draws the distortion effects, with one filter node for each. A GetFrame first pulls the upstream
 * frame, because the settings are evaluated at the time that frame carries, then changes the image
 * and hands it on. Warps that read pixels away from the one they write, such as waves and ripple,
 * draw into a second image that then replaces the frame's; raindrops, mirror and flip work in
 * place. The drawing itself sits in free functions that take plain numbers, and
 * InstallDistortionFilterMakers ties each effect id to its node class.
 */
#include "effects/ANDistortionFilters.h"

#include <cmath>
#include <cstring>
#include <new>

#include "effects/ANEffectCatalogue.h"
#include "gen/LNumbers.h"
#include "image/LFisheyeWarp.h"
#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LImageFilters.h"
#include "image/LImageFlip.h"
#include "image/LPixelFormat.h"
#include "image/LTileMosaic.h"
#include "image/LView360.h"

namespace {

constexpr double kDistortionPi = 3.14159265358979323846;

// Requiring stride0 to cover a full row also rules out zero and negative strides, which the
// unsigned offsets in PixelAt could not handle.
bool IsDistortionBgra(const LImage& image) {
  return image.format == L_PIXEL_FORMAT_BGRA32 && image.width > 0 && image.height > 0 && image.GetStore() &&
         image.stride0 >= image.width * 4;
}

// GetBits is not callable on a const image, hence the cast; the result is const again, so callers
// can only read. x and y are not checked here and must already lie inside the image. The size_t
// products keep large images from overflowing int.
const uint8_t* PixelAt(const LImage& image, int x, int y) {
  return const_cast<LImage&>(image).GetBits() + size_t(y) * size_t(image.stride0) + size_t(x) * 4;
}

uint8_t* PixelAt(LImage& image, int x, int y) {
  return image.GetBits() + size_t(y) * size_t(image.stride0) + size_t(x) * 4;
}

// A new image of the frame's layout for the effects that write elsewhere.
bool MakeDestination(const LImage& frame, LImage* destination) {
  return destination->Create(frame.Info()) && destination->GetBits();
}

}  // namespace

// --- Waves ------------------------------------------------------------------

ANWavesRecord WavesRecordAt(const ANWavesSettings& settings, double t) {
  ANWavesRecord r;
  // Only the fraction of the turns is kept, so the phase stays within one circle however long the
  // clip runs. A speed of 5 at t = 1500 gives 1.5 turns, and so a phase of pi. Nothing is carried
  // over from earlier frames, so frames can be drawn in any order.
  const double turns = settings.speed.track.ValueAt(t) * t * 0.0002;
  r.phase = 2 * kDistortionPi * (turns - std::floor(turns));
  // Wave counts are whole numbers from 1 to 10000: 2.9 becomes 2 and 0.5 becomes 1. The limit is
  // applied before the cast so that a huge value cannot overflow int32_t.
  auto count = [](double v) {
    const double c = std::trunc(v);
    return c < 1 ? 1 : c > 10000 ? 10000 : int32_t(c);
  };
  auto amplitude = [](double v) { return v < 0 ? 0 : v > 10000 ? 10000 : v; };
  r.horizontalCount = count(settings.horizontalWaveCount.track.ValueAt(t));
  r.verticalCount = count(settings.verticalWaveCount.track.ValueAt(t));
  r.horizontalAmplitude = amplitude(settings.horizontalWaveAmplitude.track.ValueAt(t));
  r.verticalAmplitude = amplitude(settings.verticalWaveAmplitude.track.ValueAt(t));
  return r;
}

// For each destination pixel this works out where in the source to read. The images must be
// separate, since the pixels read can lie on either side of the one being written.
void WavesWarp(const LImage& source, const ANWavesRecord& waves, LImage& destination) {
  if (!IsDistortionBgra(source) || !IsDistortionBgra(destination) || !destination.IsSameSize(source)) return;
  const int w = source.width, h = source.height;
  // kx and ky are radians per pixel, chosen so that the given number of full waves fits the width
  // or height exactly.
  const double kx = waves.horizontalCount * 2 * kDistortionPi / w, ky = waves.verticalCount * 2 * kDistortionPi / h;
  // Amplitudes are percentages of the frame: a width of 200 with a horizontal amplitude of 5 moves
  // the sampled row by up to 10 pixels.
  const double ax = w * waves.horizontalAmplitude * 0.01, ay = h * waves.verticalAmplitude * 0.01;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* out = PixelAt(destination, x, y);
      const double sx = x + ay * std::sin(ky * y + waves.phase);
      const double sy = y + ax * std::cos(kx * x + waves.phase);
      // Points outside the source become transparent black. The test is written as a negation so
      // that a NaN coordinate also lands here instead of reaching the int casts.
      if (!(sx >= 0 && sx < w && sy >= 0 && sy < h)) {
        std::memset(out, 0, 4);
        continue;
      }
      const int x0 = int(sx), y0 = int(sy);
      // On the last column or row the neighbour is the pixel itself, so a point such as w - 0.5
      // blends the edge with itself and reads nothing beyond it.
      const int x1 = x0 == w - 1 ? x0 : x0 + 1, y1 = y0 == h - 1 ? y0 : y0 + 1;
      const double fx = sx - x0, fy = sy - y0;
      const uint8_t *p00 = PixelAt(source, x0, y0), *p10 = PixelAt(source, x1, y0);
      const uint8_t *p01 = PixelAt(source, x0, y1), *p11 = PixelAt(source, x1, y1);
      // Blends the four neighbours by distance, alpha included. With fy = 0 and fx = 0.25, values
      // 100 and 200 give 125; fractions are cut off, not rounded.
      for (int c = 0; c < 4; ++c)
        out[c] = uint8_t((1 - fy) * ((1 - fx) * p00[c] + fx * p10[c]) + fy * ((1 - fx) * p01[c] + fx * p11[c]));
    }
  }
}

ANWavesFilter::ANWavesFilter(const LFrameSourceRef& upstream, const ANWavesSettings& settings)
    : ANEffectFilter(upstream, kConverting),
      settings_(settings) {}

bool ANWavesFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  const double t = frame->time;
  // When the effect is off at this time, the pulled frame goes on unchanged.
  if (!settings_.ValueAt(t)) return true;
  LImage destination;
  if (!MakeDestination(frame->image, &destination)) {
    SetStatus(L_SOURCE_BAD_FRAME);
    return false;
  }
  WavesWarp(frame->image, WavesRecordAt(settings_, t), destination);
  destination.MoveTo(frame->image);
  return Finish(cancel, L_DONE, false);
}

// --- Ripple -----------------------------------------------------------------

void RippleOffsets(double t, double* xFactor, double* yFactor) {
  double cx, cy;
  // cx climbs from 0 to 100 in the first 3000, then swings between 100 and -100 with a period of
  // 6000. The pieces meet without a jump: t = 3000 gives 100, t = 4500 gives 0 and t = 6000 gives
  // -100.
  if (t <= 3000) {
    cx = 100 * t / 3000;
  } else {
    const double d = std::fmod(t, 6000);
    cx = d <= 3000 ? 200 * d / 3000 - 100 : 100 - 200 * (d - 3000) / 3000;
  }
  // cy climbs to 100 at 2000, falls to -100 at 4000, rises to 200 at 8000 and is back at 100 at
  // 10000, then repeats every 8000. The separate first ramp makes the motion start from rest; the
  // repeating part would start at 200.
  if (t <= 2000) {
    cy = 100 * t / 2000;
  } else {
    const double a = std::fmod(t, 8000);
    if (a <= 2000)
      cy = 200 - 100 * a / 2000;
    else if (a <= 4000)
      cy = 100 - 200 * (a - 2000) / 2000;
    else
      cy = 300 * (a - 4000) / 4000 - 100;
  }
  *xFactor = cx / 9000;
  *yFactor = cy / 9000;
}

void RippleWarp(double xFactor, double yFactor, LImage& destination, const LImage& source) {
  if (!IsDistortionBgra(source) || !IsDistortionBgra(destination) || !destination.IsSameSize(source)) return;
  const int w = source.width, h = source.height;
  // The quarter sizes are fractional so that frames narrower than four
  // pixels still have a wave length.
  const double qw = w / 4.0, qh = h / 4.0;
  for (int i = 0; i < h; ++i) {
    // The row offset depends on the row alone and the column offset on the column alone. Each axis
    // carries four full sine waves, sampled at pixel centres.
    const int yo = int(RoundDouble(h * yFactor * std::sin((i + 0.5) / qh * 2 * kDistortionPi)));
    const int sy = ClampInt(i + yo, 0, h - 1);
    for (int j = 0; j < w; ++j) {
      // The offset is rounded to whole pixels, so pixels are copied without blending, and the
      // clamp repeats the edge pixel where the wave reaches outside. At a width of 900 and a
      // factor of 100 / 9000 the shift is at most 10 columns.
      const int xo = int(RoundDouble(w * xFactor * std::sin((j + 0.5) / qw * 2 * kDistortionPi)));
      std::memcpy(PixelAt(destination, j, i), PixelAt(source, ClampInt(j + xo, 0, w - 1), sy), 4);
    }
  }
}

ANRippleFilter::ANRippleFilter(const LFrameSourceRef& upstream, const ANRippleSettings& settings)
    : ANEffectFilter(upstream, kConverting),
      settings_(settings) {}

bool ANRippleFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  const double t = frame->time;
  if (!settings_.ValueAt(t)) return true;
  LImage destination;
  if (!MakeDestination(frame->image, &destination)) {
    SetStatus(L_SOURCE_BAD_FRAME);
    return false;
  }
  double fx = 0, fy = 0;
  RippleOffsets(t, &fx, &fy);
  // An intensity of 50 leaves the offsets as they are, and 100 doubles them.
  const double k = settings_.intensity.track.ValueAt(t) * 0.02;
  RippleWarp(fx * k, fy * k, destination, frame->image);
  destination.MoveTo(frame->image);
  return Finish(cancel, L_DONE, false);
}

// --- Raindrops --------------------------------------------------------------

namespace {

// One SplitMix64 step: the state advances by a fixed odd constant and the result is a scrambled
// copy of it, so even neighbouring seeds give unrelated values.
uint64_t RaindropSplitMix64(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The drop sequence of one seed. The generator is the plan's own: nothing
// process-wide is seeded or drawn from, so nodes on other threads cannot
// change these drops.
void SeedDrops(LRandom* random, uint32_t seed) {
  uint64_t state = seed;
  // a is drawn before b, and swapping them would change every drop of a given seed.
  const uint64_t a = RaindropSplitMix64(&state), b = RaindropSplitMix64(&state);
  random->Seed(uint32_t(a) + 1, uint32_t(a >> 32), uint32_t(b), uint32_t(b >> 32));
}

float F(double v) { return float(v); }

}  // namespace

// Lists the drops to draw at time t, oldest first, from seed, dps and t alone. The caller owns the
// array and frees it with delete[]; a result of 0 leaves *drops null.
int PlanRaindrops(uint32_t seed, double dps, double t, ANRaindrop** drops) {
  *drops = nullptr;
  if (std::fabs(dps) <= 2.220446049250313e-16) return 0;
  // The quotient is the time between drops in milliseconds. Negative rates and rates above 1000
  // give less than 1 and plan nothing; the upper limit keeps the cast in range.
  const double quotient = 1000 / dps;
  if (!(quotient >= 1) || quotient >= 2147483648.0) return 0;
  const uint32_t interval = uint32_t(int64_t(quotient));
  const uint32_t time = t <= 0 ? 0 : t >= 4294967295.0 ? 4294967295u : uint32_t(t);
  // Drops are numbered from 0 and drop i starts at i * interval. n is how many have been counted
  // by now, and at most one second's worth of the newest is kept. With dps = 4 and t = 2600 the
  // interval is 250, n is 10, and drops 6 to 9 are listed, starting at 1500, 1750, 2000 and 2250.
  uint32_t n = time / interval;
  if (n < 1) n = 1;
  const uint32_t perSecond = 1000 / interval;
  const uint32_t count = perSecond < n ? perSecond : n;
  // An interval above 1000 makes perSecond 0, so no drops are planned.
  if (count == 0) return 0;
  ANRaindrop* list = new (std::nothrow) ANRaindrop[count];
  if (!list) return 0;
  LRandom random;
  SeedDrops(&random, seed);
  // Each drop uses three random numbers, so skipping three for each older drop gives a drop the
  // same size and place in every frame that shows it. In the example above 18 are skipped. A
  // change in the draws per drop below must be matched here.
  for (uint64_t skip = 3ull * (n - count); skip > 0; --skip) random.Next();
  for (uint32_t k = 0; k < count; ++k) {
    ANRaindrop& d = list[k];
    d.start = int32_t(uint64_t(n - count + k) * interval);
    // Sizes run from 0.3 to 1.0, and x and y from 0 to 1 as fractions of the frame.
    d.size = (random.Next() % 7001 + 3000) * 0.0001;
    d.x = (random.Next() % 10001) * 0.0001;
    d.y = (random.Next() % 10001) * 0.0001;
  }
  *drops = list;
  return int(count);
}

// Draws one drop as an expanding ring that bends and brightens the pixels beneath it. w is half
// the ring's thickness and R its current radius. False means that nothing was drawn, which is
// normal for a young drop whose radius is still below w.
bool RaindropsRenderDrop(LImage& image, const ANRaindrop& drop, double t, int32_t ringBase) {
  if (!IsDistortionBgra(image)) return false;
  const int W = image.width, H = image.height;
  const int shorter = W < H ? W : H;
  const float w = F(shorter) / 128.0f > 1.0f ? F(shorter) / 128.0f : 1.0f;
  float age = F((t - drop.start) * 0.001);
  age = age < 0 ? 0.0f : age > 1 ? 1.0f : age;
  const double scaled = std::trunc(ringBase * drop.size);
  // h is the radius reached after one second. In a 1280 x 720 frame ringBase is 72, so a size of
  // 0.5 gives 36, and at half a second R is 18 with w at 5.625.
  const uint32_t h = scaled > 4 ? uint32_t(scaled) : 4u;
  const float cx = F(W * drop.x), cy = F(H * drop.y);
  const float R = float(h) * age;
  if (w > R) return false;
  const float reach = w + R;
  // The box only limits the scan; the distance test inside the loop decides which pixels belong to
  // the ring.
  const int left = ClampInt(int(cx - reach), 0, W), top = ClampInt(int(cy - reach), 0, H);
  const int span = 2 * int(reach);
  const int right = ClampInt(int(w + float(left + span)), 0, W);
  const int bottom = ClampInt(int(w + float(top + span)), 0, H);
  const float fade = 1.0f - age;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const float ex = cx - float(x), ey = cy - float(y);
      // N is positive inside the circle of radius R and negative outside it. The sign s turns the
      // direction so that px, py points towards the circle from either side.
      const float N = R - std::sqrt(ex * ex + ey * ey);
      if (!(std::fabs(N) < w)) continue;
      const float s = N > 0 ? 1.0f : -1.0f;
      float px = s * (float(x) - cx), py = s * (float(y) - cy);
      const float length = std::sqrt(px * px + py * py);
      if (length > 0) {
        const float inverse = 1.0f / length;
        px *= inverse;
        py *= inverse;
      }
      // q is 1 on the circle and falls to 0 at the ring's edges. S goes the other way: no shift on
      // the circle, the full w at the edges. Halfway out, q is 0.5 and the shift about 0.29 of w.
      const float Q = F(std::cos(double(std::fabs(N) / w * F(kDistortionPi / 2))));
      const float q = Q * Q;
      const float S = w * (1.0f - F(std::sin(double(q * F(kDistortionPi / 2)))));
      // fade shrinks both the shift and the highlight, so the ring dissolves as the drop reaches
      // one second. The clamps keep samples near the border inside the image.
      const int row = ClampInt(y + int(fade * py * S), 0, H - 1);
      const int column = ClampInt(x + int(fade * S * px), 0, W - 1);
      // The light is strongest where px and py are equal, on one diagonal of the ring, and
      // vanishes on the other diagonal, where they cancel out.
      int highlight = int(fade * q * std::fabs(py + px) * 76.5f);
      if (highlight > 255) highlight = 255;
      const uint8_t* from = PixelAt(image, column, row);
      uint8_t sampled[4];
      // Source and target are the same image, so the sample is taken out before writing. It may be
      // a pixel this loop has already changed, which makes the scan order part of the result.
      std::memcpy(sampled, from, 4);
      uint8_t* to = PixelAt(image, x, y);
      for (int c = 0; c < 3; ++c) {
        const int v = sampled[c] + highlight;
        to[c] = uint8_t(v > 255 ? 255 : v);
      }
      to[3] = sampled[3];
    }
  }
  return true;
}

// The seed is drawn once per node and kept, so that successive frames plan from the same drop
// sequence.
ANRaindropsFilter::ANRaindropsFilter(const LFrameSourceRef& upstream, const ANRaindropsSettings& settings)
    : ANEffectFilter(upstream, kConverting),
      settings_(settings),
      seed_(Random().Next()) {}

ANRaindropsFilter::~ANRaindropsFilter() { delete[] drops_; }

bool ANRaindropsFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!PullUpstreamFrame(cancel, frame, waitMs)) return false;
  const double t = frame->time;
  if (!settings_.ValueAt(t)) return true;
  // The plan depends on the frame's time, so it is rebuilt for each frame. The member owns the
  // array, and the destructor frees the last one.
  delete[] drops_;
  drops_ = nullptr;
  const int count = PlanRaindrops(seed_, settings_.dropsPerSecond.track.ValueAt(t), t, &drops_);
  const int W = frame->image.width, H = frame->image.height;
  const int32_t ringBase = int32_t((W < H ? W : H) * 0.1);
  for (int k = 0; k < count; ++k) {
    // A cancelled pass stops between drops; its frame is never delivered.
    if (cancel && cancel->IsCancelled()) return false;
    // The result is ignored because false only means that this ring had nothing to draw. Later
    // drops bend the image that earlier ones have already changed.
    RaindropsRenderDrop(frame->image, drops_[k], t, ringBase);
  }
  return Finish(cancel, L_DONE, false);
}

// --- Fisheye ----------------------------------------------------------------

namespace {
// A range test that relies on the order of the format constants: a format added between these two
// would count as RGB.
bool IsRgbFormat(int format) { return format >= L_PIXEL_FORMAT_BGRA32 && format <= L_PIXEL_FORMAT_RGB24; }
}  // namespace

ANFisheyeFilter::ANFisheyeFilter(const LFrameSourceRef& upstream, const ANFisheyeSettings& settings)
    : ANEffectFilter(upstream, kPlain),
      settings_(settings) {
  LImageInfo& f = format_.frameFormat;
  // Announces the format GetFrame will deliver: non-RGB input is converted to BGRA32 there, so the
  // declared format has to change as well. The strides are cleared first because they belong to
  // the old format.
  if (status_ == L_SOURCE_GOOD && !IsRgbFormat(f.format)) {
    f.stride0 = f.stride1 = f.stride2 = 0;
    f.SetFormat(L_PIXEL_FORMAT_BGRA32, f.width, f.height);
  }
}

bool ANFisheyeFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  LVideoFrame in;
  if (!PullUpstreamFrame(cancel, &in, waitMs)) return false;
  if (cancel && cancel->IsCancelled()) return false;
  // The conversion is done here, on the frame itself, with the same format rule as in the
  // constructor. A failed conversion ends the call before the output frame is touched.
  if (!IsRgbFormat(in.image.format)) {
    LImage wide;
    LImageInfo header = in.image.Info();
    header.stride0 = header.stride1 = header.stride2 = 0;
    header.SetFormat(L_PIXEL_FORMAT_BGRA32, header.width, header.height);
    wide.SetInfo(header);
    if (!ConvertImage(in.image, wide)) return false;
    wide.MoveTo(in.image);
  }
  const double t = in.time;
  LFisheyeParams params;
  // The warp takes the strength with the opposite sign and the scale as its reciprocal, so a scale
  // of 2 becomes a zoom of 0.5.
  params.strength = float(-settings_.strength.track.ValueAt(t));
  params.zoom = float(1 / settings_.scale.track.ValueAt(t));
  params.zoomed = true;
  frame->image.Clear();
  frame->image.SetInfo(in.image.Info());
  // The upstream frame was pulled into a local, so its time and aux have to be carried over by
  // hand.
  frame->time = in.time;
  frame->aux = in.aux;
  return Finish(cancel, FisheyeWarp(in.image, params, frame->image), true);
}

// --- View in 360 ------------------------------------------------------------

ANView360Filter::ANView360Filter(const LFrameSourceRef& upstream, const ANView360Settings& settings)
    : ANEffectFilter(upstream, kConverting),
      settings_(settings) {}

bool ANView360Filter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  if (!settings_.IsActive()) return true;
  const double t = frame->time;
  ANView360Params view;
  // Both angles are rounded to whole numbers, so an animated view moves in whole steps.
  view.yaw = int32_t(RoundDouble(settings_.horizontal.track.ValueAt(t)));
  view.pitch = int32_t(RoundDouble(settings_.vertical.track.ValueAt(t)));
  LImage output;
  output.SetInfo(frame->image.Info());
  if (!ProjectView360(view, output, frame->image)) return false;
  // Cancelling is checked before the move, so a cancelled call leaves the frame with its
  // unprojected image.
  if (cancel && cancel->IsCancelled()) return false;
  output.MoveTo(frame->image);
  return true;
}

// --- Mirror, Flip -----------------------------------------------------------

bool MirrorImageHalf(LImage& image, int32_t direction) {
  if (!IsDistortionBgra(image) || direction < 0 || direction > 3) return false;
  const int w = image.width, h = image.height;
  if (direction >= 2) {
    // With an odd height the middle row has no partner and stays: of 5 rows, only two pairs are
    // handled.
    for (int i = 0; i < h / 2; ++i) {
      const int from = direction == 2 ? i : h - 1 - i, to = direction == 2 ? h - 1 - i : i;
      std::memmove(PixelAt(image, 0, to), PixelAt(image, 0, from), size_t(w) * 4);
    }
    return true;
  }
  // d is half the width rounded up, so of 5 columns d is 3. Direction 0 then shows columns 0 1 2 2
  // 1, and direction 1 shows 0 4 3 3 4.
  const int d = int((w + 1) * 0.5);
  for (int y = 0; y < h; ++y) {
    if (direction == 0) {
      // Column d + k shows column d - 1 - k; columns past the edge are clipped.
      for (int k = 0; k < d && d + k < w; ++k) std::memcpy(PixelAt(image, d + k, y), PixelAt(image, d - 1 - k, y), 4);
    } else {
      // Column k shows column 2d - 1 - k. Of an odd width, column 0 would
      // take the column past the right edge; it keeps its own pixel.
      for (int k = 0; k < d; ++k) {
        const int from = 2 * d - 1 - k;
        if (from < w) std::memcpy(PixelAt(image, k, y), PixelAt(image, from, y), 4);
      }
    }
  }
  return true;
}

ANMirrorFilter::ANMirrorFilter(const LFrameSourceRef& upstream, const ANMirrorSettings& settings)
    : ANEffectFilter(upstream, kConverting),
      settings_(settings) {}

bool ANMirrorFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  if (GetLength() == 0) return false;
  if (!settings_.enabled.ValueAt(frame->time)) return true;
  if (!MirrorImageHalf(frame->image, settings_.mirrorDirection)) return false;
  return Finish(cancel, L_DONE, false);
}

ANFlipFilter::ANFlipFilter(const LFrameSourceRef& upstream, const ANFlipSettings& settings)
    : ANEffectFilter(upstream, kConverting),
      settings_(settings) {}

bool ANFlipFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!PullUpstreamFrame(cancel, frame, waitMs)) return false;
  const double t = frame->time;
  const int mode = GetFlipMode(settings_.horizontal.ValueAt(t), settings_.vertical.ValueAt(t));
  ANEffectCancelCheck check(cancel);
  // The flip reads and writes the same image. A cancel that has already arrived is caught before
  // it starts, so those pixels are not touched.
  const LResult result = check.IsCancelled() ? L_CANCELLED : FlipImage(check, frame->image, frame->image, mode);
  return result == L_DONE && Finish(cancel, result, true);
}

// --- Tiles, Pixelate --------------------------------------------------------

ANTilesFilter::ANTilesFilter(const LFrameSourceRef& upstream, const ANTilesSettings& settings)
    : ANEffectFilter(upstream, kConverting),
      settings_(settings) {}

bool ANTilesFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  if (!settings_.IsActive()) return true;
  const double t = frame->time;
  LTileMosaicParams tiles;
  // c and p are looked up at the frame's time, while s is a plain value that does not vary over
  // the clip.
  tiles.tileSize = float(settings_.c.track.ValueAt(t));
  tiles.bevel = float(settings_.p.track.ValueAt(t));
  tiles.shape = settings_.s;
  ANEffectCancelCheck check(cancel);
  const LResult result = RunTilesOperation(tiles, check, frame->image);
  return result == L_DONE && Finish(cancel, result, true);
}

ANPixelateFilter::ANPixelateFilter(const LFrameSourceRef& upstream, const ANEffectParam& intensity)
    : ANEffectFilter(upstream, kConverting),
      intensity_(intensity) {}

bool ANPixelateFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  LImage destination;
  if (!MakeDestination(frame->image, &destination)) return false;
  const int shorter = frame->image.width < frame->image.height ? frame->image.width : frame->image.height;
  // The block is a percentage of the shorter side: 5 on a 1920 x 1080 frame gives 54 pixels. It is
  // at least 1, so an intensity of 0 is still valid, and the upper limit is tested before the cast
  // to int.
  const double wanted = std::trunc(intensity_.track.ValueAt(frame->time) * 0.01 * shorter);
  const int block = wanted >= 1 ? (wanted < 2147483647.0 ? int(wanted) : 2147483647) : 1;
  if (!PixelateImage(frame->image, block, destination)) return false;
  destination.MoveTo(frame->image);
  return Finish(cancel, L_DONE, false);
}

// --- makers -----------------------------------------------------------------

void InstallDistortionFilterMakers() {
  // Each line must pair a filter with the settings type its constructor takes. Pixelate has a
  // single parameter, so its settings type is ANEffectParam itself.
  SetVideoFilterMaker(AN_FX_WAVES, MakeFilterNode<ANWavesFilter, ANWavesSettings>);
  SetVideoFilterMaker(AN_FX_RIPPLE, MakeFilterNode<ANRippleFilter, ANRippleSettings>);
  SetVideoFilterMaker(AN_FX_RAINDROPS, MakeFilterNode<ANRaindropsFilter, ANRaindropsSettings>);
  SetVideoFilterMaker(AN_FX_FISHEYE, MakeFilterNode<ANFisheyeFilter, ANFisheyeSettings>);
  SetVideoFilterMaker(AN_FX_VIEW_360, MakeFilterNode<ANView360Filter, ANView360Settings>);
  SetVideoFilterMaker(AN_FX_MIRROR, MakeFilterNode<ANMirrorFilter, ANMirrorSettings>);
  SetVideoFilterMaker(AN_FX_FLIP, MakeFilterNode<ANFlipFilter, ANFlipSettings>);
  SetVideoFilterMaker(AN_FX_TILES, MakeFilterNode<ANTilesFilter, ANTilesSettings>);
  SetVideoFilterMaker(AN_FX_PIXELATE, MakeFilterNode<ANPixelateFilter, ANEffectParam>);
}
