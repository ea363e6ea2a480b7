/*
 * Supplies the first node of an effect chain, which hands out one still image with a running time,
 * and three filters that pull a frame from upstream and change it. Each filter copies its
 * parameters in the constructor, and its GetFrame evaluates them at the time carried by the pulled
 * frame, so seeking the source decides which key values apply. A filter whose parameter did not
 * load reports a failed status and also refuses every GetFrame.
 */
#include "render/ANFilterNodes.h"

#include <climits>
#include <cmath>

#include "gen/LCancelCheck.h"
#include "image/LImageFilters.h"
#include "image/LSmoothingPlan.h"
#include "model/ANProperty.h"
#include "model/ANPropertyTree.h"
#include "model/ANVideoFormat.h"

LStillImageSource::LStillImageSource(const LImage& image) {
  image_.Assign(image);
  ANVideoFormat format;
  format.InitFromFrameFormat(image_.Info(), 30.0);
  format_ = format;
  length_ = INT32_MAX;
}

// The counter is both position and time stamp: after Seek(500) the frames carry 500, 501 and so
// on. The frame borrows the bits of image_, so its pixels are good only while this source lives.
bool LStillImageSource::GetFrame(LCancelCheck*, LVideoFrame* frame, uint32_t) {
  if (counter_ >= length_) {
    ended_ = 1;
    return false;
  }
  if (!frame || !image_.GetBits()) return false;
  frame->image.AttachStore(image_.Info(), new LBorrowedImageStore(image_.GetBits()));
  frame->time = counter_++;
  return frame->image.IsValid();
}

bool LStillImageSource::Seek(int32_t ms) {
  counter_ = ms;
  return true;
}

bool ANFilterParam::Load(ANEffect* effect, int32_t propertyId) {
  ANPropertyNode* node = effect ? ANPropertyNode::FindById(effect, propertyId) : nullptr;
  if (!node || node->type != AN_TYPE_PROPERTY_NUMBER) return false;
  const ANPropertyNumber* number = static_cast<const ANPropertyNumber*>(node);
  track = number->track;
  // ValueAt divides by the factor, so a stored 0 is read as 1.
  factor = number->factor != 0 ? number->factor : 1;
  present = true;
  return true;
}

LBlurSharpenFilter::LBlurSharpenFilter(const LFrameSourceRef& upstream, ANEffect* effect, double effectScale)
    : LFrameFilter(upstream), scale_(effectScale) {
  if (!amount_.Load(effect, 40)) SetStatus(L_SOURCE_UPSTREAM_FAILED);
}

bool LBlurSharpenFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  LVideoFrame in;
  if (!amount_.present || !frame || !PullUpstreamFrame(cancel, &in, waitMs)) return false;
  LNeverCancel never;
  LCancelCheck& check = cancel ? *cancel : never;
  // For example, a track value of 2 with factor 100 and effect scale 0.5 gives 0.02 x 0.5 x 2048 =
  // 20.48, a blur; a track value of -2 sharpens with 20.48.
  const double x = amount_.ValueAt(in.time) * scale_ * 2048;
  if (x >= 0 && x < 0.5) return frame->CopyFrom(in);
  frame->image.SetInfo(in.image.Info());
  frame->time = in.time;
  frame->aux = in.aux;
  if (x < 0) {
    ANSmoothingPlan plan;
    PrepareSmoothingPlan(true, -x, &plan);
    return SmoothImage(&plan, check, frame->image, in.image) == L_DONE;
  }
  int sizes[3];
  BoxSizesForGauss(x, sizes);
  return GaussianBlurBoxes(sizes, check, frame->image, in.image) == L_DONE;
}

LPixelateFilter::LPixelateFilter(const LFrameSourceRef& upstream, ANEffect* effect, double effectScale)
    : LFrameFilter(upstream), scale_(effectScale) {
  if (!size_.Load(effect, 38)) SetStatus(L_SOURCE_UPSTREAM_FAILED);
}

bool LPixelateFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  LVideoFrame in;
  if (!size_.present || !frame || !PullUpstreamFrame(cancel, &in, waitMs)) return false;
  const double wanted = std::round(size_.ValueAt(in.time) * scale_ * 10000);
  // The range is tested on the double because converting one that does not fit an int is
  // undefined. A value that is not a number fails both tests and gives 1.
  const int block = wanted >= 1 && wanted < INT_MAX ? static_cast<int>(wanted) : wanted >= INT_MAX ? INT_MAX : 1;
  if (!frame->image.Create(in.image.Info())) return false;
  frame->time = in.time;
  frame->aux = in.aux;
  return PixelateImage(in.image, block, frame->image);
}

LTilesFilter::LTilesFilter(const LFrameSourceRef& upstream, ANEffect* effect, double effectScale)
    : LFrameFilter(upstream), scale_(effectScale) {
  if (!size_.Load(effect, 54) || !bevel_.Load(effect, 55)) SetStatus(L_SOURCE_UPSTREAM_FAILED);
}

bool LTilesFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  LVideoFrame in;
  if (!size_.present || !bevel_.present || !frame || !PullUpstreamFrame(cancel, &in, waitMs)) return false;
  // The mosaic works in place, so the frame is copied first; the copy is also the answer for a
  // size of 0.
  if (!frame->CopyFrom(in)) return false;
  const double a = size_.ValueAt(in.time) * scale_;
  if (std::fabs(a) <= 2.220446049250313e-16) return true;
  LTileMosaicParams tiles;
  // A larger size gives a smaller number here: height 1080 with a = 0.002 gives 1080 / 20 = 54.
  // The test above keeps the divisor from being 0.
  tiles.tileSize = static_cast<float>(GetFormat().frameFormat.height / (a * 10000));
  tiles.bevel = static_cast<float>(bevel_.track.ValueAt(in.time));
  tiles.shape = 0;
  LNeverCancel never;
  return RunTilesOperation(tiles, cancel ? *cancel : never, frame->image) == L_DONE;
}
