// Frame nodes that bring a chain's frames to one exact format: another pixel
// format (LFormatConverterSource), a box with bars (LLetterboxSource), a size
// cut or padded around the centre (LCropPadSource), a stretch (LScaleSource),
// a right-angle turn with a cut (LRotateSource) and square pixels
// (CreateSquarePixelSource). Each node overrides GetFrame only; seeking,
// hints, probes and queries go to the upstream unchanged. Frames keep their
// time and auxiliary word.
//
// No node makes pixel memory per frame once the chain runs: a node that
// passes frames on unchanged has its upstream draw into the caller's frame,
// and one that changes them keeps the frame it pulls (so its upstream draws
// into the same memory every time) and writes into the caller's frame,
// whose memory is reused when it fits. A caller that pulls into the same
// frame every time thus runs the chain without allocating.
//
// The builders always answer a usable handle: a failed upstream or a setting
// the node cannot honour (a size that is not positive or too large, an
// unknown pixel format, an aspect that is not positive) gives the shared
// null source, so a chain is refused once, when it is built.
#pragma once

#include "media/LFrameGeometry.h"
#include "media/LFrameSource.h"

#include "image/LTurnedRegion.h"

// Converts every frame to one pixel format; a frame with alpha going to a
// format without it is first flattened onto black.
class LFormatConverterSource : public LFrameFilter {
 public:
  LFormatConverterSource(const LFrameSourceRef& upstream, int format);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  LVideoFrame pulled_;  // a frame in another format, kept so that its pixel store is reused
};

// Fits frames into a width x height box with their aspect kept and centres
// them on black bars. Frames of the box's size pass unchanged; YUY2 and NV12
// frames are delivered as I420.
class LLetterboxSource : public LFrameFilter {
 public:
  LLetterboxSource(const LFrameSourceRef& upstream, int width, int height);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;
};

// Cuts or pads frames to width x height around their centre (the surplus or
// shortfall of an odd difference on the right and bottom; padding is black).
// YUY2 and NV12 frames are delivered as I420.
class LCropPadSource : public LFrameFilter {
 public:
  LCropPadSource(const LFrameSourceRef& upstream, int width, int height);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANRegionTransform rgbTransform_;
  ANRegionTransform planarTransform_;
  LVideoFrame pulled_;  // kept so that its pixel store is reused
};

// Stretches frames to width x height with the line-stepping scalers; planar
// I420 and the packed RGB formats are scaled as they are.
class LScaleSource : public LFrameFilter {
 public:
  LScaleSource(const LFrameSourceRef& upstream, int width, int height);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;
  // Declares the output's pixels square.
  void MarkSquare();

 private:
  LVideoFrame pulled_;
};

// Turns frames clockwise by a right angle and delivers the rectangle of the
// turned frame (all zero: the whole turned frame; parts outside become
// black). The packed RGB formats and planar I420 are turned as they are;
// other formats are converted upstream to I420 (YUV) or BGRA32. Angles that are not right angles are refused with
// status 2. An upstream whose size is not known yet gets its rectangle from
// the first frame.
class LRotateSource : public LFrameFilter {
 public:
  LRotateSource(const LFrameSourceRef& upstream, int angle, const LFrameRect& rect);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  void ApplyDefaultRect(int width, int height);

  ANRegionTransform rgbTransform_;
  ANRegionTransform planarTransform_;
  LVideoFrame pulled_;
};

LFrameSourceRef CreateFormatConverterSource(const LFrameSourceRef& upstream, int format);
LFrameSourceRef CreateLetterboxSource(const LFrameSourceRef& upstream, int width, int height);
// Formats other than RGB and YUV are converted to BGRA32 first.
LFrameSourceRef CreateCropPadSource(const LFrameSourceRef& upstream, int width, int height);
// Formats other than RGB and planar I420 are converted to BGRA32 first.
LFrameSourceRef CreateScaleSource(const LFrameSourceRef& upstream, int width, int height);
LFrameSourceRef CreateRotateSource(const LFrameSourceRef& upstream, int angle, const LFrameRect& rect);
// Stretches one side so that the pixels are square at the display aspect
// num:den (0, 0: the upstream's own display aspect); neither side shrinks and
// both end even. The result always declares square pixels: a stretch, a
// pass-through node, or the upstream itself when it already does.
LFrameSourceRef CreateSquarePixelSource(const LFrameSourceRef& upstream, int num, int den);
