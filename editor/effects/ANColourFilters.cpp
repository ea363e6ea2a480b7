/*
 * Recolours BGRA video frames one pixel at a time, as a set of filter nodes that each sit on an
 * upstream frame source. A node's GetFrame fetches the upstream frame, reads its parameters at the
 * time that frame carries, rewrites the pixels and normally leaves through Finish; a setting that
 * changes nothing may return the frame early. The arithmetic lives in the free pixel functions and
 * tables, and the row helpers carry it over the image. Saturation, Exposure and Two-Tone keep
 * state between frames: a table for the last factor, a tone curve and a brightness history.
 * InstallColourFilterMakers registers the makers that build the nodes having one setting.
 */
#include "effects/ANColourFilters.h"

#include "effects/ANEffectSettings.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "gen/LNumbers.h"
#include "image/LColourHelpers.h"
#include "image/LColourKernels.h"
#include "image/LImage.h"
#include "image/LImageCrossFade.h"

namespace {

// x counts pixels, not bytes; it is widened before the multiplication so that the offset is not
// computed in int.
uint8_t* Px(uint8_t* row, int x) { return row + size_t(x) * 4; }

bool IsBgra32(const LImage& image) { return image.IsValid() && image.format == L_PIXEL_FORMAT_BGRA32; }

// Every row, without cancel polling; progress after each row.
template <class F>
LResult ForEveryRow(LImage& image, LCancelCheck& cancel, F fn) {
  // Refuses a stride shorter than a row of 4-byte pixels, so fn can touch width x 4 bytes of every
  // row; negative strides fail here too. Sepia, Saturation and Tint ignore the result, so a
  // refused frame goes on with its pixels as they were.
  if (!IsBgra32(image) || image.height <= 0 || image.stride0 < image.width * 4) return L_FAILED;
  uint8_t* bits = image.GetBits();
  if (!bits) return L_FAILED;
  for (int y = 0; y < image.height; ++y) {
    fn(bits + size_t(y) * size_t(image.stride0), image.width);
    cancel.SetProgress(double(y + 1) / image.height);
  }
  return L_DONE;
}

// Every pixel, row by row, without cancel polling; progress after each row.
template <class F>
LResult ForEveryPixel(LImage& image, LCancelCheck& cancel, F fn) {
  return ForEveryRow(image, cancel, [&fn](uint8_t* row, int width) {
    for (int x = 0; x < width; ++x) fn(Px(row, x));
  });
}

// The row loop over a lambda.
template <class F>
LResult RowLoop(LImage& image, LCancelCheck& cancel, F& fn) {
  // The inner lambda captures nothing and gets the caller's lambda back through the context
  // pointer. fn is passed by address, so it has to stay alive until RunRowLoop returns.
  return RunRowLoop(
      image, cancel,
      [](uint8_t* row, int width, void* context) {
        F& f = *static_cast<F*>(context);
        for (int x = 0; x < width; ++x) f(Px(row, x));
      },
      &fn);
}

// alpha := (alpha x k x 257 + 257) >> 16 for k in 1..254; 0 and 255 and
// above as the opacity's ends.
LResult ScaleAlpha(LImage& image, LCancelCheck& cancel, int k) {
  // An image in another format counts as done and keeps its pixels, unlike in ForEveryRow, which
  // reports failure.
  if (!IsBgra32(image)) return L_DONE;
  if (k >= 255) return L_DONE;
  if (k <= 0) {
    auto clear = [](uint8_t* p) { p[3] = 0; };
    return RowLoop(image, cancel, clear);
  }
  // Multiplying by 257 and shifting by 16 stands in for a division by 255. An opaque pixel gets
  // exactly k: for k = 128, 255 x 128 x 257 + 257 = 8388737, and >> 16 gives 128. Alpha 100 gives
  // 3289857 >> 16 = 50, and alpha 0 stays 0. The largest product, with k = 254, fits easily in 32
  // bits.
  auto scale = [k](uint8_t* p) { p[3] = uint8_t((uint32_t(p[3]) * uint32_t(k) * 257 + 257) >> 16); };
  return RowLoop(image, cancel, scale);
}

// SaturationPixel as a table for SpreadRowByTable: a channel's new value
// depends only on its own value and the integer mean of the three, and the
// channels of a grey pixel equal their mean, which a finite factor maps to
// itself; so a lookup per channel in the table of (mean, value) gives the
// same bytes. False, table untouched, for a factor whose spreads could pass
// the int range (the per-pixel rule runs then).
bool SaturationTable(double factor, uint8_t* table) {
  // Written as a negated <= so that NaN is refused as well. Up to 1e6 the spread stays below about
  // 2.55e8, which an int holds.
  if (!(std::fabs(factor) <= 1e6)) return false;
  for (int m = 0; m < 256; ++m)
    for (int c = 0; c < 256; ++c) {
      // The row is the mean and the column the channel value, so table must hold 65536 bytes. With
      // mean 100, value 150 and factor 1.5 the entry is int(100 + 75 + 0.5) = 175. The limits are
      // applied to the int before it is narrowed, since a byte would wrap.
      const int v = int(m + (c - m) * factor + 0.5);
      table[m * 256 + c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  return true;
}

// Expects an opacity in 0..1, which both callers clamp first. 0.2 gives 51, and 1.0 gives 255, at
// which ScaleAlpha leaves the image alone.
int OpacityToByte(double opacity) { return int(RoundFloat(float(opacity) * 255.0f)); }

}  // namespace

// --- per-pixel operations ----------------------------------------------------

void GreyBlendPixel(uint8_t* destination, double amount, const uint8_t* source) {
  // The weights add up to 256, so white stays 255. The grey is computed before any channel is
  // written, which lets source and destination be the same pixel. B, G, R = 200, 100, 50 gives
  // 24300 >> 8 = 94; at amount 0.5 the pixel becomes 147, 97, 72.
  const int g = (25 * source[0] + 155 * source[1] + 76 * source[2]) >> 8;
  for (int i = 0; i < 3; ++i) {
    const int c = source[i];
    destination[i] = uint8_t(int(c + (g - c) * amount));
  }
}

void SepiaPixel(const uint8_t* source, uint8_t* destination, double amount) {
  // All three channels are copied first because destination may be source, and each target needs
  // the original values.
  const double b = source[0], g = source[1], r = source[2];
  // Targets are in the order B, G, R. Only red's weights add up to more than 1 (1.09), so white
  // would reach 277.95 there without the cap; at amount 1 white becomes B 181, G 244, R 255.
  const double target[3] = {std::min(0.079 * b + 0.394 * g + 0.237 * r, 255.0),
                            std::min(0.16 * b + 0.56 * g + 0.24 * r, 255.0),
                            std::min(0.156 * b + 0.623 * g + 0.311 * r, 255.0)};
  for (int i = 0; i < 3; ++i) {
    const double c = source[i];
    destination[i] = uint8_t(int(c + (target[i] - c) * amount));
  }
}

void NegativePixel(uint8_t* destination, const uint8_t* source, double amount) {
  for (int i = 0; i < 3; ++i) {
    const int c = source[i];
    // 255 - 2c is the distance from c to its inverse 255 - c. For c = 40 that is 175: amount 1
    // gives 215, amount 0.2 gives 40 + 35 = 75.
    destination[i] = uint8_t(int(c + RoundDouble((255 - 2 * c) * amount)));
  }
}

void SaturationPixel(const uint8_t* source, double factor, uint8_t* destination) {
  int order[3] = {0, 1, 2};  // channel indices, sorted by value, largest first
  // Sorting the indices instead of the values remembers which channel each result goes back to.
  // The values are read out before the first write, so working in place is possible.
  std::sort(order, order + 3, [source](int a, int b) { return source[a] > source[b]; });
  const int hi = source[order[0]], mid = source[order[1]], lo = source[order[2]];
  if (hi == lo) {
    // The pointer test avoids a memcpy of a pixel onto itself, which the language does not define.
    if (destination != source) std::memcpy(destination, source, 3);
    return;
  }
  // The mean is rounded down. For 160, 100, 40 and factor 1.5, m is 100 and the results are 190,
  // 100 and 10.
  const int m = (hi + mid + lo) / 3;
  const auto spread = [m, factor](int c) { return int(m + (c - m) * factor + 0.5); };
  // With a factor of 0 or more the largest channel never falls below the mean and the smallest
  // never rises above it, so each needs one limit. The middle one can lie on either side and needs
  // both.
  const int newHi = std::min(spread(hi), 255);
  const int newMid = std::max(0, std::min(spread(mid), 255));
  const int newLo = std::max(spread(lo), 0);
  destination[order[0]] = uint8_t(newHi);
  destination[order[1]] = uint8_t(newMid);
  destination[order[2]] = uint8_t(newLo);
}

void PosterizePixel(int step, int offset, uint8_t* pixel) {
  for (int i = 2; i >= 0; --i) {  // R, G, B
    const int c = pixel[i];
    if (c < step) {
      pixel[i] = 0;
    } else if (c >= 256 - step) {
      pixel[i] = 255;
    } else {
      // step must be positive, or the search for the next level would not end. With step 64 and
      // offset 32, as Posterize uses them, 64..127 stops at 128 and gives 96, and 128..191 stops
      // at 192 and gives 160; with the two end cases that leaves the four values 0, 96, 160 and
      // 255.
      int level = 2 * step;
      while (level <= c) level += step;
      pixel[i] = uint8_t(level - offset);
    }
  }
}

// Weights are bytes on a scale where 256 would be one. The arithmetic relies on t in -128..128 to
// stay inside a byte. t = 128 gives 255 0 0, 50 205 0, 77 77 100, moving green and blue toward
// red; t = -128 gives 100 77 77, 0 205 50, 0 0 255, moving red and green toward blue.
void TemperatureMatrix(LColourMatrix* matrix, int t) {
  uint8_t* w = matrix->weights;  // wRR wRG wRB wGR wGG wGB wBR wBG wBB
  const int32_t b = (t * 155) >> 7;
  // For t <= 0, b is zero or negative, and narrowing b - 1 to a byte yields 255 + b: t = 0 gives
  // 255, and t = -128 gives b = -155 and weight 100. w[4] below uses the same wrap with e.
  w[0] = t <= 0 ? uint8_t(b - 1) : 255;
  const int32_t c = t <= 0 ? (t * -77) >> 7 : 0;
  w[1] = w[2] = uint8_t(c);
  const int32_t d = t < 0 ? 0 : (t * 77) >> 7;
  w[6] = w[7] = uint8_t(d);
  w[8] = t < 0 ? 255 : uint8_t(255 - b);
  const int32_t e = (t * 50) >> 7;
  if (t <= 0) {
    w[3] = 0;
    w[4] = uint8_t(e - 1);
    w[5] = uint8_t((t * -50) >> 7);
  } else {
    w[3] = uint8_t(e);
    w[4] = uint8_t(255 - e);
    w[5] = 0;
  }
}

// --- one-parameter nodes -----------------------------------------------------

ANBlackWhiteFilter::ANBlackWhiteFilter(const LFrameSourceRef& upstream, const ANEffectParam& intensity)
    : ANEffectFilter(upstream, kConverting),
      intensity_(intensity) {}

// The parameter is read after Pull because its time is the one the frame carries. The intensity is
// a percentage, and GreyBlendPixel takes a fraction.
bool ANBlackWhiteFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  const double amount = intensity_.track.ValueAt(frame->time) * 0.01;
  ANEffectCancelCheck check(cancel);
  auto fn = [amount](uint8_t* p) { GreyBlendPixel(p, amount, p); };
  return Finish(cancel, RowLoop(frame->image, check, fn), false);
}

ANSepiaFilter::ANSepiaFilter(const LFrameSourceRef& upstream, const ANEffectParam& intensity)
    : ANEffectFilter(upstream, kConverting),
      intensity_(intensity) {}

bool ANSepiaFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  const double amount = intensity_.track.ValueAt(frame->time) * 0.01;
  // This is the only cancel test: the pixel loop runs with a check that never cancels, so it
  // always completes, and the caller's check then gets one report of 1.0.
  if (cancel && cancel->IsCancelled()) return false;
  LNeverCancel never;
  ForEveryPixel(frame->image, never, [amount](uint8_t* p) { SepiaPixel(p, p, amount); });
  if (cancel) cancel->SetProgress(1.0);
  return Finish(cancel, L_DONE, false);
}

ANNegativeFilter::ANNegativeFilter(const LFrameSourceRef& upstream, const ANEffectParam& intensity)
    : ANEffectFilter(upstream, kConverting),
      intensity_(intensity) {}

bool ANNegativeFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  const double amount = intensity_.track.ValueAt(frame->time) * 0.01;
  ANEffectCancelCheck check(cancel);
  auto fn = [amount](uint8_t* p) { NegativePixel(p, p, amount); };
  return Finish(cancel, RowLoop(frame->image, check, fn), false);
}

ANPosterizeFilter::ANPosterizeFilter(const LFrameSourceRef& upstream, const ANEffectParam& intensity)
    : ANEffectFilter(upstream, kConverting),
      intensity_(intensity) {}

bool ANPosterizeFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  const float amount = float(intensity_.track.ValueAt(frame->time) * 0.01);
  LImage copy;
  // The original has to be copied before the loop, which posterizes the frame in place. If the
  // copy fails, the frame stays fully posterized whatever the amount.
  const bool copied = copy.Assign(frame->image);
  ANEffectCancelCheck check(cancel);
  auto fn = [](uint8_t* p) { PosterizePixel(64, 32, p); };
  const LResult result = RowLoop(frame->image, check, fn);
  // Leaves before the mix, as a cancelled loop may have posterized only some of the rows.
  if (result == L_CANCELLED) return false;
  // An amount outside 0..1 makes the mix refuse; the posterized frame stays.
  if (result == L_DONE && copied) {
    LImage mixed;
    // The mix goes into a third image and replaces the frame only when it succeeds, so a failure
    // here leaves the posterized frame whole.
    if (mixed.Create(frame->image.Info()) && CrossFadeImages(copy, frame->image, mixed, amount) == L_DONE)
      mixed.MoveTo(frame->image);
  }
  return Finish(cancel, result, false);
}

// --- Color Adjustments -------------------------------------------------------

ANColorAdjustmentsFilter::ANColorAdjustmentsFilter(const LFrameSourceRef& upstream, const ANEffectParam& brightness,
                                                   const ANEffectParam& contrast, const ANEffectParam& gamma)
    : ANEffectFilter(upstream, kConverting),
      brightness_(brightness),
      contrast_(contrast),
      gamma_(gamma) {}

bool ANColorAdjustmentsFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  const double t = frame->time;
  // Values are clamped as doubles before the cast, so a far-off value cannot overflow the int. The
  // cast truncates toward zero: a brightness of -0.9 counts as 0.
  const int brightness = int(std::max(-255.0, std::min(brightness_.track.ValueAt(t), 255.0)));
  const int contrast = int(std::max(-100.0, std::min(contrast_.track.ValueAt(t), 100.0)));
  const double gamma = std::max(0.1, std::min(gamma_.track.ValueAt(t), 5.0));
  // With all three neutral the frame goes on untouched and no table is built.
  if (brightness == 0 && contrast == 0 && gamma == 1.0) return true;
  LLevelsTable levels;
  levels.brightness = brightness;
  levels.contrast = contrast;
  levels.gamma = gamma;
  levels.Build(1);
  if (!levels.byteTable) return false;
  // The table belongs to levels, which is local and built anew for each frame, so the pointer is
  // good only until this method returns.
  const uint8_t* table = levels.byteTable.get();
  ANEffectCancelCheck check(cancel);
  auto fn = [table](uint8_t* p) {
    p[0] = table[p[0]];
    p[1] = table[p[1]];
    p[2] = table[p[2]];
  };
  return Finish(cancel, RowLoop(frame->image, check, fn), false);
}

// --- Saturation ----------------------------------------------------------------

ANSaturationFilter::ANSaturationFilter(const LFrameSourceRef& upstream, const ANEffectParam& saturation)
    : ANEffectFilter(upstream, kConverting),
      saturation_(saturation) {}

bool ANSaturationFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  const int s = int(RoundDouble(saturation_.track.ValueAt(frame->time)));
  ANSaturationFactor factor;
  SaturationFactor(&factor, s);
  const double f = factor.factor;
  ANEffectCancelCheck check(cancel);
  // Rebuilds only when the factor differs from the one the table was made for, since filling 65536
  // entries costs far more than a comparison.
  if (!table_ || tableFactor_ != f) {
    if (!table_) table_.reset(new (std::nothrow) uint8_t[kSpreadTableBytes]());
    // A table that could not be allocated, or whose factor SaturationTable refuses, leaves table_
    // empty. That selects the per-pixel path below and makes the next frame try again.
    if (table_ && !SaturationTable(f, table_.get())) table_.reset();
    tableFactor_ = f;
  }
  if (!table_) {
    // The check serves only for progress here: neither this loop nor the table loop below asks it
    // about cancelling.
    ForEveryPixel(frame->image, check, [f](uint8_t* p) { SaturationPixel(p, f, p); });
    return Finish(cancel, L_DONE, false);
  }
  const uint8_t* table = table_.get();
  ForEveryRow(frame->image, check, [table](uint8_t* row, int width) { SpreadRowByTable(table, row, width); });
  return Finish(cancel, L_DONE, false);
}

// --- Temperature ---------------------------------------------------------------

ANTemperatureFilter::ANTemperatureFilter(const LFrameSourceRef& upstream, const ANEffectParam& temperature)
    : ANEffectFilter(upstream, kConverting),
      temperature_(temperature) {}

bool ANTemperatureFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  const int t = int(RoundDouble(temperature_.track.ValueAt(frame->time)));
  // Zero needs its own exit because the matrix for 0 is not an exact identity: its diagonal is
  // 255, and (255 x c) >> 8 gives c - 1 for every c above 0, so the whole frame would darken by
  // one.
  if (t == 0) {
    if (cancel) cancel->SetProgress(1.0);
    return true;
  }
  LColourMatrix matrix;
  TemperatureMatrix(&matrix, t);
  LImage& image = frame->image;
  // A frame the matrix cannot be applied to is handed on unchanged as a success.
  if (!IsBgra32(image) || image.stride0 < image.width * 4) return true;
  uint8_t* bits = image.GetBits();
  if (!bits) return true;
  const uint8_t* w = matrix.weights;
  for (int y = 0; y < image.height; ++y) {
    // Cancel is polled once per row; the frame may then be partly converted, so the result is
    // false.
    if (cancel && cancel->IsCancelled()) return false;
    uint8_t* row = bits + size_t(y) * size_t(image.stride0);
    for (int x = 0; x < image.width; ++x) {
      uint8_t* p = Px(row, x);
      // The three inputs are read before any write, as each output mixes all of them.
      const int b = p[0], g = p[1], r = p[2];
      // Each output takes one column of the matrix, one weight from each source channel. At t =
      // 128 a grey of 100 becomes R 38200 >> 8 = 149, G 28200 >> 8 = 110, B 10000 >> 8 = 39. The
      // column sum can exceed 256 (382 for red here), hence the cap at 255; the weights are never
      // negative, so no lower limit is needed.
      p[2] = uint8_t(std::min((w[0] * r + w[3] * g + w[6] * b) >> 8, 255));
      p[1] = uint8_t(std::min((w[1] * r + w[4] * g + w[7] * b) >> 8, 255));
      p[0] = uint8_t(std::min((w[2] * r + w[5] * g + w[8] * b) >> 8, 255));
    }
    if (cancel) cancel->SetProgress(double(y + 1) / image.height);
  }
  return Finish(cancel, L_DONE, false);
}

// --- Tint ------------------------------------------------------------------------

ANTintFilter::ANTintFilter(const LFrameSourceRef& upstream, const ANEffectParam& red, const ANEffectParam& green,
                           const ANEffectParam& blue, const ANEffectParam& intensity)
    : ANEffectFilter(upstream, kConverting),
      red_(red),
      green_(green),
      blue_(blue),
      intensity_(intensity) {}

bool ANTintFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  const double t = frame->time;
  // Stored as blue, green, red so that index i matches the byte order of the pixel.
  const int colour[3] = {int(blue_.track.ValueAt(t)), int(green_.track.ValueAt(t)), int(red_.track.ValueAt(t))};
  const double h = intensity_.track.ValueAt(t) * 0.01;
  // The loop cannot be cancelled and does not report to the caller's check.
  LNeverCancel never;
  ForEveryPixel(frame->image, never, [&colour, h](uint8_t* p) {
    // Both parts are truncated separately, so with h in 0..1 the sum cannot pass 255 but may come
    // out one low: 101 tinted by 101 at h = 0.5 gives 50 + 50 = 100.
    for (int i = 0; i < 3; ++i) p[i] = uint8_t(int(p[i] * (1 - h)) + int(colour[i] * h));
  });
  return Finish(cancel, L_DONE, false);
}

// --- Transparency and Fade In --------------------------------------------------

ANTransparencyFilter::ANTransparencyFilter(const LFrameSourceRef& upstream, const ANEffectParam& opacity)
    : ANEffectFilter(upstream, kConverting),
      opacity_(opacity) {}

bool ANTransparencyFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  if (length_ == 0) return false;
  // The clamp comes before the conversion to a byte so that ScaleAlpha receives 0..255; 100
  // percent leaves alpha alone and 0 clears it.
  const double opacity = std::max(0.0, std::min(opacity_.track.ValueAt(frame->time), 100.0)) * 0.01;
  ANEffectCancelCheck check(cancel);
  return Finish(cancel, ScaleAlpha(frame->image, check, OpacityToByte(opacity)), true);
}

ANFadeInFilter::ANFadeInFilter(const LFrameSourceRef& upstream, int32_t durationMs)
    : ANEffectFilter(upstream, kConverting),
      durationMs_(durationMs) {}

bool ANFadeInFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  // A zero duration means no fade, and this exit also keeps the division below from dividing by
  // zero.
  if (durationMs_ == 0) return true;
  // With a duration of 1000, time 200 gives 0.2, byte 51, and an opaque pixel gets alpha 51. From
  // the duration on, the clamp gives exactly 1.0, which makes the equality test below reliable.
  const double f = std::max(0.0, std::min(double(frame->time) / durationMs_, 1.0));
  if (f == 1.0) return true;
  ANEffectCancelCheck check(cancel);
  // At the start the whole image is erased, colours included, whereas ScaleAlpha with 0 would
  // clear only the alpha bytes.
  if (f == 0.0) {
    LImage& image = frame->image;
    if (!image.IsValid() || !image.GetBits()) return false;
    image.Erase();
    return Finish(cancel, L_DONE, true);
  }
  return Finish(cancel, ScaleAlpha(frame->image, check, OpacityToByte(f)), true);
}

// --- Two-Tone --------------------------------------------------------------------

ANTwoToneFilter::ANTwoToneFilter(const LFrameSourceRef& upstream, const ANEffectParam* const params[6])
    : ANEffectFilter(upstream, kConverting) {
  // Copies each parameter, so the caller's objects need not outlive the constructor. A null entry
  // stays empty and GetFrame reads it as 0.
  for (int i = 0; i < 6; ++i)
    if (params[i]) params_[i].reset(new ANEffectParam(*params[i]));
}

uint8_t ANTwoToneFilter::UpdateThreshold(uint8_t avg) {
  // The jump is measured against the previous frame's mean, not the average of the history, so a
  // slow drift never empties it. Means of 100 and then 110 give the threshold 105; a following 140
  // is 30 away from 110, so the history is cleared and the result is 140.
  if (count_ != 0 && std::abs(int(avg) - int(last_)) > 25) {
    std::memset(ring_, 0, sizeof(ring_));
    count_ = 0;
  }
  ring_[count_] = avg;
  // count_ is the next slot to write, not the number of means held; after slot 49 it returns to 0
  // and the oldest entries are overwritten.
  count_ = count_ + 1 == 50 ? 0 : count_ + 1;
  last_ = avg;
  int sum = 0, n = 0;
  for (uint8_t v : ring_)
    if (v) {
      sum += v;
      ++n;
    }
  return n ? uint8_t(sum / n) : avg;
}

bool ANTwoToneFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  // The settings are always active: two black tones paint the frame black.
  const double t = frame->time;
  int colour[6];
  for (int i = 0; i < 6; ++i) colour[i] = params_[i] ? int(params_[i]->track.ValueAt(t)) : 0;
  LImage& image = frame->image;
  // Positive dimensions are required because the pixel count divides the sum below.
  if (!IsBgra32(image) || image.width <= 0 || image.height <= 0 || image.stride0 < image.width * 4) return false;
  uint8_t* bits = image.GetBits();
  if (!bits) return false;
  // The weights add up to 1024 and 512 rounds to nearest, so white gives 255 and the mean fits in
  // a byte.
  const auto grey = [](const uint8_t* p) { return (306 * p[2] + 601 * p[1] + 117 * p[0] + 512) >> 10; };
  uint64_t sum = 0;
  // The mean needs the original colours of the whole frame, so this pass must finish before the
  // painting pass overwrites them.
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) sum += uint64_t(grey(Px(bits + size_t(y) * image.stride0, x)));
  const uint8_t threshold = UpdateThreshold(uint8_t(sum / (uint64_t(image.width) * uint64_t(image.height))));
  if (cancel && cancel->IsCancelled()) return false;
  // Colours are given as red, green, blue; pixels are B, G, R.
  const uint8_t a[3] = {uint8_t(colour[2]), uint8_t(colour[1]), uint8_t(colour[0])};
  const uint8_t b[3] = {uint8_t(colour[5]), uint8_t(colour[4]), uint8_t(colour[3])};
  for (int y = 0; y < image.height; ++y) {
    uint8_t* row = bits + size_t(y) * size_t(image.stride0);
    for (int x = 0; x < image.width; ++x) {
      uint8_t* p = Px(row, x);
      // Only a strictly brighter pixel takes b: a frame of one flat grey, with the history just
      // started, equals its threshold and becomes all a. Copying 3 bytes leaves alpha in place.
      std::memcpy(p, grey(p) > threshold ? b : a, 3);
    }
  }
  if (cancel) cancel->SetProgress(1.0);
  return Finish(cancel, L_DONE, true);
}

// --- Gradient Map ----------------------------------------------------------------

ANGradientMapFilter::ANGradientMapFilter(const LFrameSourceRef& upstream, const ANGradientStop* stops,
                                         const ANEffectParam& intensity, bool overlay)
    : ANEffectFilter(upstream, kConverting),
      intensity_(intensity),
      overlay_(overlay ? 1 : 0) {
  // The gradient is turned into the table once, here, so it is fixed for the life of the node;
  // only the intensity can change over time.
  BuildGradientColourTable(stops, table_);
}

bool ANGradientMapFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!PullUpstreamFrame(cancel, frame, waitMs)) return false;
  LImage& image = frame->image;
  if (!IsBgra32(image) || image.stride0 < image.width * 4 || !image.GetBits()) return false;
  LImage work;
  if (!work.Create(image.Info()) || !work.GetBits()) {
    SetStatus(L_SOURCE_UPSTREAM_FAILED);
    return false;
  }
  uint8_t* bits = image.GetBits();
  uint8_t* out = work.GetBits();
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = bits + size_t(y) * size_t(image.stride0);
    uint8_t* mapped = out + size_t(y) * size_t(work.stride0);
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = row + size_t(x) * 4;
      // The weights add up to 256, so the index never exceeds 255, the last entry of table_.
      const uint32_t colour = table_[(155 * p[1] + 76 * p[2] + 25 * p[0]) >> 8];
      std::memcpy(mapped + size_t(x) * 4, &colour, 4);
    }
  }
  // Up to this point the frame has only been read, so a cancel here leaves its pixels as they
  // came; the mixing pass below runs to its end.
  if (cancel && cancel->IsCancelled()) return false;
  // The intensity is already a fraction, not a percentage as in the other effects; 0.5 gives
  // int(127.5) = 127.
  const uint8_t a = uint8_t(int(intensity_.track.ValueAt(frame->time) * 255));
  for (int y = 0; y < image.height; ++y) {
    uint8_t* row = bits + size_t(y) * size_t(image.stride0);
    const uint8_t* mapped = out + size_t(y) * size_t(work.stride0);
    for (int x = 0; x < image.width; ++x) {
      uint8_t* p = row + size_t(x) * 4;
      const uint8_t* m = mapped + size_t(x) * 4;
      // The lowest byte of a table entry is mixed into blue, the next into green, then red. The
      // overlay uses the pixel's old value, which is replaced only after the mix; alpha is not
      // written.
      for (int i = 0; i < 3; ++i) p[i] = MixBytes(p[i], overlay_ ? OverlayByte(p[i], m[i]) : m[i], a);
    }
  }
  return Finish(cancel, L_DONE, true);
}

// --- hue and exposure ---------------------------------------------------------------

ANHueFilter::ANHueFilter(const LFrameSourceRef& upstream, const ANEffectParam& hue)
    : ANEffectFilter(upstream, kPlain),
      hue_(hue) {}

bool ANHueFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  ANHueMatrix matrix;
  // The angle is rounded to whole degrees, so an animated hue moves in steps of one.
  BuildHueMatrix(int(RoundDouble(hue_.track.ValueAt(frame->time))), &matrix);
  ANEffectCancelCheck check(cancel);
  return Finish(cancel, ApplyHueMatrix(matrix, frame->image, check), true);
}

int HueCycleAngle(double timeMs) {
  const double tenths = std::trunc(timeMs / 10);
  // The remainder is taken in double before the cast, so a long time cannot overflow the int.
  // 12345 ms gives 1234 tenths and the angle 154.
  int angle = int(std::fmod(tenths, 360.0));
  // fmod keeps the sign of its input: -25 ms truncates to -2, which becomes 358.
  return angle < 0 ? angle + 360 : angle;
}

ANHueCycleFilter::ANHueCycleFilter(const LFrameSourceRef& upstream, const ANEffectBoolParam& enabled)
    : ANEffectFilter(upstream, kConverting),
      enabled_(enabled) {}

bool ANHueCycleFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  // The switch is read at each frame's time, so it can change along the clip; while it is off the
  // frame goes on unchanged.
  if (!enabled_.ValueAt(frame->time)) return true;
  ANHueMatrix matrix;
  BuildHueMatrix(HueCycleAngle(frame->time), &matrix);
  ANEffectCancelCheck check(cancel);
  return Finish(cancel, ApplyHueMatrix(matrix, frame->image, check), false);
}

ANExposureFilter::ANExposureFilter(const LFrameSourceRef& upstream, const ANEffectParam& exposure)
    : ANEffectFilter(upstream, kPlain),
      exposure_(exposure) {}

bool ANExposureFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  // The clamp limits the factor 10^e to 0.1..10; e = 0 gives 1, at which the curve returns each
  // value unchanged.
  const double e = std::max(-1.0, std::min(exposure_.track.ValueAt(frame->time), 1.0));
  table_.Build(std::pow(10.0, e));
  ANEffectCancelCheck check(cancel);
  return Finish(cancel, ApplyToneCurve(table_, frame->image, check), true);
}

// --- makers ----------------------------------------------------------------------

namespace {

bool MakeHueCycleNode(const ANParamNode& settings, LFrameSourceRef* out, const LFrameSourceRef& upstream,
                      const LImageInfo&) {
  // The cast checks that the settings really are a switch; for another type the maker returns
  // false and out is not touched.
  const ANEffectBoolParam* enabled = dynamic_cast<const ANEffectBoolParam*>(&settings);
  if (!enabled || !out) return false;
  ANHueCycleFilter* node = new ANHueCycleFilter(upstream, *enabled);
  if (!node) return false;
  out->Attach(node);
  return true;
}

}  // namespace

// Color Adjustments, Tint, Two-Tone, Fade In and Gradient Map have ids but no maker here: their
// constructors take more than one parameter or a plain duration, which does not fit the single
// ANEffectParam form. Hue Cycle has its own maker because its setting is a switch.
void InstallColourFilterMakers() {
  SetVideoFilterMaker(AN_EFFECT_ID_BLACK_AND_WHITE, MakeFilterNode<ANBlackWhiteFilter, ANEffectParam>);
  SetVideoFilterMaker(AN_EFFECT_ID_SEPIA, MakeFilterNode<ANSepiaFilter, ANEffectParam>);
  SetVideoFilterMaker(AN_EFFECT_ID_NEGATIVE, MakeFilterNode<ANNegativeFilter, ANEffectParam>);
  SetVideoFilterMaker(AN_EFFECT_ID_POSTERIZE, MakeFilterNode<ANPosterizeFilter, ANEffectParam>);
  SetVideoFilterMaker(AN_EFFECT_ID_SATURATION, MakeFilterNode<ANSaturationFilter, ANEffectParam>);
  SetVideoFilterMaker(AN_EFFECT_ID_TEMPERATURE, MakeFilterNode<ANTemperatureFilter, ANEffectParam>);
  SetVideoFilterMaker(AN_EFFECT_ID_TRANSPARENCY, MakeFilterNode<ANTransparencyFilter, ANEffectParam>);
  SetVideoFilterMaker(AN_EFFECT_ID_HUE, MakeFilterNode<ANHueFilter, ANEffectParam>);
  SetVideoFilterMaker(AN_EFFECT_ID_EXPOSURE, MakeFilterNode<ANExposureFilter, ANEffectParam>);
  SetVideoFilterMaker(AN_EFFECT_ID_HUE_CYCLE, MakeHueCycleNode);
}
