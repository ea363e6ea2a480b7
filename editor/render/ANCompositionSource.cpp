#include "render/ANCompositionSource.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gen/LCancelCheck.h"
#include "gen/LNumbers.h"
#include "image/LImageConvert.h"
#include "image/LPixelFormat.h"
#include "model/ANProject.h"

ANCompositionSource::ANCompositionSource(ANProject* owner, ANComposition* composition, const LVideoFormat& format,
                                         int32_t interpolationMode)
    : composition_(composition),
      renderer_(owner) {
  renderer_.Cache().backgroundJobs = 0;
  renderer_.Cache().JoinJobs();
  renderer_.interpolationMode = interpolationMode;
  format_ = format;
  LImageInfo& info = format_.frameFormat;
  if (!IsRgbPixelFormat(info.format)) info.SetFormat(L_PIXEL_FORMAT_BGRA32, info.width, info.height);
  length_ = composition ? composition->duration : 0;
  const double aspect = composition ? composition->Aspect() : 0;
  const double w = info.width, h = info.height;
  if (aspect > 0 && h > 0) {
    if (w / h <= aspect)
      toFrame_.TransformCompositionToFrame(aspect, w, w / aspect);
    else
      toFrame_.TransformCompositionToFrame(aspect, aspect * h, h);
  }
}

ANCompositionSource::~ANCompositionSource() = default;

double ANCompositionSource::FrameDuration() const {
  // A rate without a forward step (0, below 0, not a number, endless) would
  // never reach the end: such a rate counts as 30 fps.
  const double rate = format_.frameRate;
  const bool usable = rate > 0 && !NearlyEqualDouble(rate, 0.0) && rate < HUGE_VAL;
  return 1000.0 / (usable ? rate : 30.0);
}

bool ANCompositionSource::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t) {
  const double t = std::trunc(FrameDuration() * counter_);
  // The last counter value has no next one: the source ends there.
  if (t >= length_ || counter_ == INT32_MAX) {
    ended_ = 1;
    return false;
  }
  ended_ = 0;
  if (!composition_) return false;
  const LImageInfo& info = format_.frameFormat;
  const int32_t ms = int32_t(t);
  LNeverCancel never;
  LCancelCheck& check = cancel ? *cancel : static_cast<LCancelCheck&>(never);
  LImage& image = frame->image;
  // The frame's own pixel memory is drawn into again; memory that is not
  // ours to write (a decoder's buffer) is let go instead.
  if (image.GetStore() && image.GetStore()->kind != L_IMAGE_STORE_HEAP) image.Clear();
  image.SetInfo(info);
  if (!image.IsValid() && !image.Create(info)) return false;
  // Frames in other formats are drawn into a kept image and converted.
  LImage& drawn = info.format == L_PIXEL_FORMAT_BGRA32 ? image : drawn_;
  if (!renderer_.RenderFrame(check, composition_, t, toFrame_, info.width, info.height, &drawn)) return false;
  if (&drawn != &image && !ConvertImage(drawn, image)) return false;
  frame->time = ms;
  frame->aux = 0;
  ++counter_;
  return true;
}

bool ANCompositionSource::Seek(int32_t ms) {
  ended_ = 0;
  // The last frame whose time trunc(n x d) is at most ms. The quotient alone
  // can fall just short of a whole number (500 / (1000 / 30) is 14.99...),
  // so it is off by at most one frame; it is kept in the counter's range
  // first (a huge rate would overflow it).
  const double d = FrameDuration();
  const double q = std::trunc(ms / d);
  int64_t n = q > 0 ? int64_t(std::min(q, double(INT32_MAX))) : 0;
  if (n < INT32_MAX && std::trunc(double(n + 1) * d) <= ms) ++n;
  if (n > 0 && std::trunc(double(n) * d) > ms) --n;
  counter_ = int32_t(n);
  return true;
}

void CreateCompositionSource(LFrameSourceRef* out, ANProject* owner, ANComposition* composition,
                             const LVideoFormat& format, int32_t interpolationMode) {
  if (!composition) {
    out->Reset();
    return;
  }
  out->Attach(new ANCompositionSource(owner, composition, format, interpolationMode));
}
