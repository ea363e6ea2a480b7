// The frame nodes the object effect graph builds itself: the still-image
// source every effect chain starts from, and the Blur / Sharpen, Pixelate
// and Tiles filters over it.
#pragma once

#include <cstdint>

#include "gen/LResult.h"
#include "image/LTileMosaic.h"
#include "media/LFrameSource.h"
#include "model/ANKey.h"

class ANEffect;
class LCancelCheck;

// Serves one image over and over without copying its pixels; after a seek
// to t the next frame carries time t. Its length is INT32_MAX frames.
class LStillImageSource : public LFrameSource {
 public:
  explicit LStillImageSource(const LImage& image);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;
  bool Seek(int32_t ms) override;
  bool HasEnded() const { return ended_ != 0; }

 private:
  LImage image_;
  int32_t counter_ = 0;
  uint8_t ended_ = 0;
};

// A copy of one number parameter of an effect node: its track and display
// factor. Absent when the node lacks the parameter.
struct ANFilterParam {
  bool Load(ANEffect* effect, int32_t propertyId);
  double ValueAt(double t) const { return track.ValueAt(t) / factor; }

  bool present = false;
  ANKeyTrack<double> track{0.0};
  double factor = 1;
};

// Effect 16 (parameter 40): x = amount x effect scale x 2048; below 0 the
// frame is sharpened with strength -x, from 0.5 on blurred with deviation x,
// in between passed on unchanged. Built with status 2 without the parameter.
class LBlurSharpenFilter : public LFrameFilter {
 public:
  LBlurSharpenFilter(const LFrameSourceRef& upstream, ANEffect* effect, double effectScale);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANFilterParam amount_;
  double scale_;
};

// Effect 15 (parameter 38): blocks of max(1, round(size x effect scale x
// 10000)) pixels.
class LPixelateFilter : public LFrameFilter {
 public:
  LPixelateFilter(const LFrameSourceRef& upstream, ANEffect* effect, double effectScale);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANFilterParam size_;
  double scale_;
};

// Effect 40 (parameters 54, size, and 55, bevel): the tile mosaic with
// output height / (size x effect scale x 10000) tiles; a size of 0 passes
// the frame on.
class LTilesFilter : public LFrameFilter {
 public:
  LTilesFilter(const LFrameSourceRef& upstream, ANEffect* effect, double effectScale);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANFilterParam size_;
  ANFilterParam bevel_;
  double scale_;
};
