/*
 * Draws six picture effects in software, changing the pixels of a frame that an upstream node
 * delivers. A node's GetFrame pulls that frame first, since the frame brings the time at which the
 * animated values are read, and then packs those values into a plain record or arguments for a
 * kernel. The kernels know nothing of settings or time and report an LResult, which Finish turns
 * into GetFrame's answer; Shadow does its drawing inside GetFrame instead. Lens Flare alone keeps
 * drawing state between frames, so its values must be prepared before it renders. The nodes become
 * reachable once InstallLightFilterMakers has run.
 */
#include "effects/ANLightFilters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "effects/ANEffectCatalogue.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "image/LImageRect.h"
#include "image/LPixelFormat.h"
#include "image/LSmoothingPlan.h"

namespace {

// The kernels step through rows in units of 4 bytes, so they ask this before touching a pixel. An
// empty image or one without bits is refused as well, which also keeps the later divisions by
// width and height away from zero.
bool IsLightBgra(LImage& image) {
  return image.IsValid() && image.format == L_PIXEL_FORMAT_BGRA32 && image.width > 0 && image.height > 0 &&
         image.GetBits() != nullptr;
}

// Rows are found by the stride, which may be larger than width * 4, so callers fetch the pointer
// anew for each row. The factors are widened before multiplying so that the offset of a large
// image does not overflow an int.
uint8_t* Row(LImage& image, int y) { return image.GetBits() + size_t(y) * size_t(image.stride0); }

int TruncToInt(double v) { return int(v); }

// Cuts the fraction first and limits afterwards: 254.9 gives 254, 300 gives 255 and -3 gives 0.
uint8_t ClampLightByte(double v) {
  const int i = int(v);
  return uint8_t(i < 0 ? 0 : (i > 255 ? 255 : i));
}

double ClampLightValue(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The chroma of a colour in 32-bit integer arithmetic, divisions toward zero.
int32_t ChromaB(int32_t b, int32_t g, int32_t r) {
  // The weights of r and g add up to 5000000, the weight of b, so any grey cancels out and gives
  // 128. Pure blue gives 127 + 128 = 255 and pure yellow -128 + 128 = 0. The largest magnitude
  // before the division is 1280000000, which still fits 32 bits.
  return (5000000 * b - 1687359 * r - 3312641 * g - 5000000) / 10000000 + 128;
}
int32_t ChromaR(int32_t b, int32_t g, int32_t r) {
  // Same scheme with red as the leading channel: the weights of g and b add up to 5000000, so
  // greys again land on 128 and the result stays within 0..255.
  return (5000000 * r - 4186876 * g - 813124 * b - 5000000) / 10000000 + 128;
}

}  // namespace

// --- Green Screen ------------------------------------------------------------

void InitChromaKey(ANChromaKey* key, double r, double g, double b, double bg, double fg, double fe, int32_t mode) {
  // Stored in the byte order of a pixel, so KeyPixel can compare index by index.
  key->key[0] = ClampLightByte(b);
  key->key[1] = ClampLightByte(g);
  key->key[2] = ClampLightByte(r);
  const int hiKey = std::max({key->key[0], key->key[1], key->key[2]});
  const int loKey = std::min({key->key[0], key->key[1], key->key[2]});
  // A key whose channels lie less than 5 apart has almost no chroma to tell it from other greys,
  // so the automatic mode compares it in RGB. For example 120, 122, 124 spreads by 4 and uses RGB,
  // while 0, 200, 0 uses chroma.
  key->rgb = mode == 0 ? true : (mode == 1 ? false : hiKey - loKey < 5);
  int32_t lo = TruncToInt(bg), hi = TruncToInt(fg);
  // Thresholds that are equal or reversed are swapped and forced at least 1 apart, because
  // KeyPixel divides by high - low in chroma mode. With bg 80 and fg 60 the range becomes 60..81;
  // with both at 255 it becomes 254..255.
  if (!(lo < hi)) {
    const int32_t b254 = std::min(lo, 254), f254 = std::min(hi, 254);
    lo = f254;
    hi = b254 + 1;
  }
  if (key->rgb) {
    key->low = lo * 1152;
    key->high = hi * 1152;
  } else {
    // KeyPixel compares squared distances and takes no root, so the thresholds are squared here
    // too.
    key->low = lo * lo;
    key->high = hi * hi;
    key->keyCb = ChromaB(key->key[0], key->key[1], key->key[2]);
    key->keyCr = ChromaR(key->key[0], key->key[1], key->key[2]);
  }
  // Turns the 0..100 setting into a fraction; 0 makes ChromaKeyFrame skip the smoothing.
  key->softness = float(ClampLightValue(fe, 0, 100) / 100);
}

void KeyPixel(const ANChromaKey& key, uint8_t* p) {
  int64_t d;
  if (key.rgb) {
    const int64_t db = p[0] - key.key[0], dg = p[1] - key.key[1], dr = p[2] - key.key[2];
    // A weighted squared distance in which green counts most and red least. It is at most 9 * 255
    // * 255 = 585225.
    d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
  } else {
    const int64_t cb = key.keyCb - ChromaB(p[0], p[1], p[2]), cr = key.keyCr - ChromaR(p[0], p[1], p[2]);
    d = cb * cb + cr * cr;
  }
  if (d < key.low) {
    // The colour is cleared along with the alpha, so that no key colour remains for the later
    // smoothing or blending to pick up.
    p[0] = p[1] = p[2] = p[3] = 0;
    return;
  }
  if (d >= key.high) return;
  // In chroma mode the factor rises from 0 at low towards 255 at high: thresholds 10 and 20 give
  // low 100 and high 400, and a distance of 250 yields 150 * 255 / 300 = 127.
  const int64_t a = key.rgb ? 255 - (d + 2294) * 255 / 585225 : (d - key.low) * 255 / (key.high - key.low);
  const int64_t alpha = p[3];
  // The colour is scaled by both the factor and the old alpha, hence the divisor 255 * 255. The
  // alpha was saved before the loop and is then only ever lowered: an opaque pixel with factor 127
  // turns a channel of 200 into 99 and its alpha into 127.
  for (int i = 0; i < 3; ++i) p[i] = uint8_t(std::max<int64_t>(0, a * alpha * p[i] / 65025));
  p[3] = uint8_t(std::min(a, alpha));
}

LResult ChromaKeyFrame(LCancelCheck& cancel, const ANChromaKey& key, LImage& frame) {
  if (!IsLightBgra(frame)) return L_FAILED;
  if (cancel.IsCancelled()) return L_CANCELLED;
  for (int y = 0; y < frame.height; ++y) {
    uint8_t* p = Row(frame, y);
    for (int x = 0; x < frame.width; ++x, p += 4) KeyPixel(key, p);
  }
  if (key.softness != 0) {
    // The radius follows the shorter side, so the edge looks alike at different frame sizes:
    // softness 0.2 on a 1920 x 1080 frame gives 0.2 * 1080 * 0.15, cut to 32.
    const int radius = TruncToInt(key.softness * std::min(frame.width, frame.height) * 0.15);
    ANAlphaSmoothingPlan plan;
    InitAlphaSmoothingPlan(uint32_t(radius), &plan);
    LImage work;
    if (!work.Create(frame.Info())) return L_FAILED;
    const LResult smoothed = SmoothAlpha(&plan, cancel, work, frame);
    // Returning here skips the move, so the smoothed image replaces the frame only once it is
    // complete.
    if (smoothed != L_DONE) return smoothed;
    work.MoveTo(frame);
  }
  cancel.SetProgress(1.0);
  return L_DONE;
}

ANGreenScreenFilter::ANGreenScreenFilter(const LFrameSourceRef& upstream, const ANGreenScreenSettings& settings)
    : ANEffectFilter(upstream, kConverting), settings_(settings) {}

bool ANGreenScreenFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  // The key follows its animated values: every parameter at the frame's time.
  const double t = frame->time;
  const ANGreenScreenSettings& s = settings_;
  // The switch can be animated too; while it is off, the frame passes on as pulled.
  if (!s.enabled.ValueAt(t)) return true;
  ANChromaKey key;
  InitChromaKey(&key, s.r.track.ValueAt(t), s.g.track.ValueAt(t), s.b.track.ValueAt(t), s.bg.track.ValueAt(t),
                s.fg.track.ValueAt(t), s.fe.track.ValueAt(t), s.mode);
  // The kernel takes its check by reference, while the caller may pass null, so a check of its own
  // stands in.
  LNeverCancel never;
  LCancelCheck& check = cancel ? *cancel : never;
  return Finish(cancel, ChromaKeyFrame(check, key, frame->image), true);
}

// --- Shadow ------------------------------------------------------------------

ANShadowFilter::ANShadowFilter(const LFrameSourceRef& upstream, const ANShadowSettings& settings)
    : ANEffectFilter(upstream, kConverting), settings_(settings) {}

bool ANShadowFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  LImage& image = frame->image;
  if (!IsLightBgra(image)) return false;
  const double t = frame->time;
  const ANShadowSettings& s = settings_;
  const double angle = s.angle.track.ValueAt(t) * 3.141592653589793 / 180;
  const int w = image.width, h = image.height;
  // The distance is a share of the longer side. At 1920 x 1080, distance 0.1 and 45 degrees the
  // reach is 192, and both dx and dy become 135. Rows run downwards, so a positive dy moves the
  // shadow down.
  const double reach = std::max(w, h) * s.distance.track.ValueAt(t);
  const int dx = TruncToInt(reach * std::cos(angle)), dy = TruncToInt(reach * std::sin(angle));
  // A shift of a whole width or height leaves no part of the shadow inside the frame, so the
  // picture is returned unchanged.
  if (std::abs(dx) >= w || std::abs(dy) >= h) return true;
  const uint8_t r = uint8_t(TruncToInt(s.r.track.ValueAt(t))), g = uint8_t(TruncToInt(s.g.track.ValueAt(t))),
                b = uint8_t(TruncToInt(s.b.track.ValueAt(t)));
  const float opacity = float(s.opacity.track.ValueAt(t));

  ANEffectCancelCheck check(cancel);
  LImage shadow;
  if (!shadow.Create(image.Info()) || !shadow.GetBits()) return false;
  // The shifted copy does not cover the strip it moved away from; erasing first keeps that strip
  // transparent.
  shadow.Erase();
  if (CopyImageRect(check, image, shadow, dx, dy, 0, 0, w, h) != L_DONE) return false;
  if (check.IsCancelled()) return false;
  for (int y = 0; y < h; ++y) {
    uint8_t* p = Row(shadow, y);
    for (int x = 0; x < w; ++x, p += 4) {
      if (p[3] == 0) continue;
      // Only the shape of the picture is kept: its alpha, scaled by the opacity, with the colour
      // replaced. Pixels that are already transparent stay erased.
      p[3] = uint8_t(TruncToInt(p[3] * opacity));
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
  LImage out;
  if (!out.Create(image.Info()) || !out.GetBits()) return false;
  ANSmoothingPlan plan;
  PrepareSmoothingPlan(true, -s.blurriness.track.ValueAt(t), &plan);
  const LResult blurred = SmoothImage(&plan, check, out, shadow);
  if (blurred != L_DONE || check.IsCancelled()) return false;
  // The untouched picture is laid over the blurred shadow in out, and that result then becomes the
  // frame. Blending the other way round would put the shadow in front.
  BlendImageRect(image, out, 0, 0, 0, 0, w, h);
  out.MoveTo(image);
  return true;
}

// --- Vignette ----------------------------------------------------------------

LResult VignetteRender(LImage& frame, const ANVignetteParams& params) {
  if (!IsLightBgra(frame)) return L_FAILED;
  const int w = frame.width, h = frame.height;
  const int f = TruncToInt(h * 0.8);
  const double r2 = double(f) * f;
  const int cx = TruncToInt(w * 0.5), cy = TruncToInt(h * 0.5);
  const double aspect = double(w) / h;
  // The fade starts at this radius and is complete at f. A larger width makes the clear middle
  // smaller: at height 1000, width 0.25 starts it at 250, with f at 800.
  const int inner = TruncToInt(h * (0.5 - params.width));
  const double h2 = double(inner) * inner;
  // Unpacked in pixel order with blue in the high byte; ANVignetteFilter::GetFrame packs it the
  // same way, so both places must change together.
  const int colour[3] = {(params.colour >> 16) & 0xFF, (params.colour >> 8) & 0xFF, params.colour & 0xFF};
  for (int y = 0; y < h; ++y) {
    uint8_t* p = Row(frame, y);
    for (int x = 0; x < w; ++x, p += 4) {
      // Dividing by the aspect measures x on the scale of the height, which turns the circle into
      // an ellipse of the frame's shape.
      const double u = TruncToInt((x - cx) / aspect);
      const double m = u * u + double(y - cy) * (y - cy) - h2;
      // The share of the way from the inner to the outer squared radius. In a 2000 x 1000 frame
      // with width 0.25, the top left pixel has u and y - cy at -500, so q is 437500 / 577500,
      // about 0.76. At or below 0 the pixel is left alone.
      const double q = m / (r2 - h2);
      if (q >= 1) {
        p[0] = uint8_t(colour[0]);
        p[1] = uint8_t(colour[1]);
        p[2] = uint8_t(colour[2]);
        p[3] = 255;
      } else if (q > 0) {
        // Strength scales the weight only within the fade; from q = 1 on, the colour is written in
        // full whatever the strength.
        const int k = std::min(255, TruncToInt(q * params.strength * 255));
        for (int i = 0; i < 3; ++i) p[i] = uint8_t((colour[i] * k + p[i] * (255 - k)) / 255);
        p[3] = uint8_t((255 * k + p[3] * (255 - k)) / 255);
      }
    }
  }
  return L_DONE;
}

ANVignetteFilter::ANVignetteFilter(const LFrameSourceRef& upstream, const ANVignetteSettings& settings)
    : ANEffectFilter(upstream, kConverting), settings_(settings) {}

bool ANVignetteFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  // Inactive settings hand the pulled frame on without touching a pixel.
  if (!settings_.IsActive()) return true;
  const double t = frame->time;
  const ANVignetteSettings& s = settings_;
  const int32_t colour = (int32_t(TruncToInt(s.b.track.ValueAt(t))) & 0xFF) << 16 |
                         (int32_t(TruncToInt(s.g.track.ValueAt(t))) & 0xFF) << 8 |
                         (int32_t(TruncToInt(s.r.track.ValueAt(t))) & 0xFF);
  ANVignetteParams params;
  params.Init(s.w.track.ValueAt(t), s.s.track.ValueAt(t), colour);
  if (cancel && cancel->IsCancelled()) return false;
  const LResult result = VignetteRender(frame->image, params);
  if (cancel) cancel->SetProgress(1.0);
  return Finish(cancel, result, true);
}

// --- Spotlight ---------------------------------------------------------------

LResult SpotlightRender(LImage& frame, LCancelCheck& cancel, const ANSpotlightParams& params) {
  if (!IsLightBgra(frame)) return L_FAILED;
  if (cancel.IsCancelled()) return L_CANCELLED;
  const double o = params.opacity;
  // An opacity of practically zero would leave the picture as it is, so the pixel loop is skipped.
  if (std::fabs(o) < 2.220446049250313e-16) return L_DONE;
  const int w = frame.width, h = frame.height;
  // x = -50 puts the centre on the left edge, 0 in the middle and 50 on the right edge; y works
  // likewise.
  const int cx = TruncToInt(w * 0.01 * params.x + w * 0.5), cy = TruncToInt(h * 0.01 * params.y + h * 0.5);
  const double f = std::max(w, h) * params.radius * 0.01;
  // The rim runs from 70 per cent of the radius to the full radius, kept as squares. A width of
  // 1920 as the larger side and radius 50 give f = 960, inner 451584 and outer 921600.
  const int64_t inner = int64_t(0.7 * f * (0.7 * f)), outer = int64_t(f * f);
  // Distances are stretched rather than the radius shrunk: a scale of 50 doubles them, which
  // halves the spot along that axis. The scales must not be 0; the filter limits them to 1..100.
  const double sx = 100 / params.scaleX, sy = 100 / params.scaleY;
  const int colour[3] = {params.b, params.g, params.r};
  for (int y = 0; y < h; ++y) {
    uint8_t* p = Row(frame, y);
    const int64_t v = int64_t((y - cy) * sy);
    for (int x = 0; x < w; ++x, p += 4) {
      const int64_t u = int64_t((x - cx) * sx);
      const double q = double(u * u + v * v - inner) / double(outer - inner);
      // Written as a negation so that NaN is skipped as well: with radius 0 the centre pixel
      // computes 0 / 0.
      if (!(q > 0)) continue;
      if (q >= 1 && o >= 1) {
        p[0] = params.b;
        p[1] = params.g;
        p[2] = params.r;
        p[3] = 255;
        continue;
      }
      // Limited before the cut to an integer: far beyond a thin rim (or none) q is huge or infinite.
      const double strength = q * 255 * params.softness;
      const int k = strength >= 255 ? 255 : TruncToInt(strength);
      for (int i = 0; i < 3; ++i) {
        // First the pixel is mixed towards the colour by k, then that result is mixed with the old
        // pixel by the opacity: old 200, mixed 100 and opacity 0.5 give 150. The alpha byte is not
        // changed on this path.
        const int c1 = (colour[i] * k + (255 - k) * p[i]) / 255;
        p[i] = uint8_t(o < 1 ? TruncToInt((p[i] * (255 - 255 * o) + c1 * 255 * o) / 255) : c1);
      }
    }
    // A cancelled run leaves the rows above already drawn.
    if (cancel.IsCancelled()) return L_CANCELLED;
  }
  return L_DONE;
}

ANSpotlightFilter::ANSpotlightFilter(const LFrameSourceRef& upstream, const ANSpotlightSettings& settings)
    : ANEffectFilter(upstream, kConverting), settings_(settings) {}

bool ANSpotlightFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  if (!settings_.IsActive()) return true;
  const double t = frame->time;
  const ANSpotlightSettings& s = settings_;
  ANSpotlightParams params;
  params.x = s.x.track.ValueAt(t);
  params.y = s.y.track.ValueAt(t);
  params.radius = s.ra.track.ValueAt(t);
  params.softness = s.s.track.ValueAt(t);
  params.r = uint8_t(TruncToInt(s.r.track.ValueAt(t)));
  params.g = uint8_t(TruncToInt(s.g.track.ValueAt(t)));
  params.b = uint8_t(TruncToInt(s.b.track.ValueAt(t)));
  params.scaleX = ClampLightValue(s.rx.track.ValueAt(t), 1, 100);
  params.scaleY = ClampLightValue(s.ry.track.ValueAt(t), 1, 100);
  params.opacity = ClampLightValue(s.o.track.ValueAt(t), 0, 1);
  LNeverCancel never;
  return Finish(cancel, SpotlightRender(frame->image, cancel ? *cancel : never, params), true);
}

// --- Lens Flare --------------------------------------------------------------

namespace {

// Taken at time 0, so the seeds stay the same for the life of the node even when the position is
// animated. A value of 0.5 gives 150 with factor 100 and 750 with factor 500.
int32_t FlareSeed(const ANEffectParam& p, double factor) { return int32_t((p.track.ValueAt(0) + 1) * factor); }

int SpriteSize(const LImageInfo& format) { return std::max(0, std::min(format.width, format.height)); }

}  // namespace

ANLensFlareFilter::ANLensFlareFilter(const LFrameSourceRef& upstream, const ANLensFlareSettings& settings)
    : ANEffectFilter(upstream, kPlain),
      settings_(settings),
      flare_(FlareSeed(settings.x, 100), FlareSeed(settings.y, 100), FlareSeed(settings.x, 500),
             FlareSeed(settings.y, 500), SpriteSize(format_.frameFormat)) {
  // Needs settings_ and flare_, so it comes after the initialisers.
  PrepareAt(0);
}

void ANLensFlareFilter::PrepareAt(double t) {
  const ANLensFlareSettings& s = settings_;
  auto at = [t](const ANEffectParam& p) { return float(p.track.ValueAt(t)); };
  // The colour comes from the tracks' plain value and not from t, unlike the other arguments. It
  // is packed with blue in the high byte.
  const uint32_t colour = (uint32_t(TruncToInt(s.blue.track.value)) & 0xFF) << 16 |
                          (uint32_t(TruncToInt(s.green.track.value)) & 0xFF) << 8 |
                          (uint32_t(TruncToInt(s.red.track.value)) & 0xFF);
  // Three of the arguments are percentages and are passed as fractions, so 50 becomes 0.5.
  flare_.Prepare(at(s.x), at(s.y), at(s.ss), at(s.so) * 0.01f, at(s.sfs), at(s.sfc), at(s.sfo) * 0.01f, at(s.hfs),
                 at(s.hfc), at(s.hfo) * 0.01f, at(s.halofs), at(s.fspr), s.bstar.ValueAt(t), s.bstfl.ValueAt(t),
                 s.bhexa.ValueAt(t), s.bhalo.ValueAt(t), colour);
}

bool ANLensFlareFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  // Refreshes the flare for this frame's time; without it Render would draw with the values of the
  // previous call.
  PrepareAt(frame->time);
  return Finish(cancel, flare_.Render(cancel, frame->image), false);
}

// --- Glow --------------------------------------------------------------------

LResult GlowRender(double g, LCancelCheck& cancel, LImage& frame) {
  if (!IsLightBgra(frame)) return L_FAILED;
  if (g == 0) return L_DONE;
  LImage lit;
  // Works on a copy because its alpha is about to be overwritten with a brightness mask, while the
  // frame's own alpha is still needed at the end.
  if (!lit.Assign(frame) || !lit.GetBits()) return L_FAILED;
  if (cancel.IsCancelled()) return L_CANCELLED;
  const int w = frame.width, h = frame.height;
  // The weights add up to 1024 and 512 rounds, so white gives exactly 255.
  auto luma = [](const uint8_t* p) { return (306 * p[2] + 601 * p[1] + 117 * p[0] + 512) >> 10; };
  int64_t sum = 0, count = 0;
  int maximum = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = Row(lit, y);
    for (int x = 0; x < w; ++x, p += 4) {
      const int l = luma(p);
      // Dark pixels are left out of the mean; otherwise a large black area would pull it down and
      // make dim pixels glow.
      if (l < 32) continue;
      sum += l;
      ++count;
      maximum = std::max(maximum, l);
    }
  }
  const int mean = count ? int(sum / count) : 0;
  // True when no pixel is lit (both are 0) or the lit ones are equally bright. Nothing stands out
  // then, and the mask below would divide by zero.
  if (maximum == mean) return L_DONE;
  for (int y = 0; y < h; ++y) {
    uint8_t* p = Row(lit, y);
    for (int x = 0; x < w; ++x, p += 4) {
      const int l = luma(p);
      // The mask grows from 0 at the mean to 255 at the brightest pixel: with mean 100 and maximum
      // 200, a luma of 150 gives 127.
      p[3] = l > mean ? uint8_t(TruncToInt(double(l - mean) / (maximum - mean) * 255)) : 0;
    }
  }
  if (cancel.IsCancelled()) return L_CANCELLED;
  LImage blurred;
  if (!blurred.Create(frame.Info()) || !blurred.GetBits()) return L_FAILED;
  ANSmoothingPlan plan;
  // The blur widens with the strength: g = 0.5 passes -30. The value is negated as in the shadow's
  // plan.
  PrepareSmoothingPlan(true, -(g * 40 + 10), &plan);
  const LResult result = SmoothImage(&plan, cancel, blurred, lit);
  if (result != L_DONE) return result;
  if (cancel.IsCancelled()) return L_CANCELLED;
  for (int y = 0; y < h; ++y) {
    uint8_t* p = Row(frame, y);
    const uint8_t* b = Row(blurred, y);
    for (int x = 0; x < w; ++x, p += 4, b += 4) {
      if (b[3] == 0) continue;
      // The light is added, not mixed, and stops at 255. With g = 0.5 and a blurred mask of 60, k
      // is 90 and m about 0.71, so a blurred channel of 100 adds 70. From k = 127 on, the blurred
      // colour is added in full.
      const int k = std::min(255, TruncToInt(g * 3 * b[3]));
      const double m = std::min(1.0, k / 127.0);
      for (int i = 0; i < 3; ++i) p[i] = uint8_t(std::min(255, p[i] + TruncToInt(m * b[i])));
      p[3] = uint8_t(std::min(255, p[3] + k));
    }
  }
  return L_DONE;
}

ANGlowFilter::ANGlowFilter(const LFrameSourceRef& upstream, const ANEffectParam& intensity)
    : ANEffectFilter(upstream, kConverting), intensity_(intensity) {}

bool ANGlowFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  const double g = intensity_.track.ValueAt(frame->time) * 0.01;
  ANEffectCancelCheck check(cancel);
  return Finish(cancel, GlowRender(g, check, frame->image), true);
}

// --- makers ------------------------------------------------------------------

void InstallLightFilterMakers() {
  // Pairs an effect id with its node and the settings type that node's constructor takes. Glow has
  // no settings class here: its single parameter serves as the settings object.
  SetVideoFilterMaker(AN_FX_GREEN_SCREEN, MakeFilterNode<ANGreenScreenFilter, ANGreenScreenSettings>);
  SetVideoFilterMaker(AN_FX_SHADOW, MakeFilterNode<ANShadowFilter, ANShadowSettings>);
  SetVideoFilterMaker(AN_FX_VIGNETTE, MakeFilterNode<ANVignetteFilter, ANVignetteSettings>);
  SetVideoFilterMaker(AN_FX_SPOTLIGHT, MakeFilterNode<ANSpotlightFilter, ANSpotlightSettings>);
  SetVideoFilterMaker(AN_FX_LENS_FLARE, MakeFilterNode<ANLensFlareFilter, ANLensFlareSettings>);
  SetVideoFilterMaker(AN_FX_GLOW, MakeFilterNode<ANGlowFilter, ANEffectParam>);
}
