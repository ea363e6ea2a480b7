// The sink-side counterparts of the framing nodes: each wraps a video sink
// so that a writer that wants one frame format accepts another. A sink
// node's own format describes the frames it accepts.
//
// The builders always answer a usable handle: over a failed downstream, or
// for a setting they cannot honour, a null sink with status 2.
#pragma once

#include "media/LFrameGeometry.h"
#include "media/LVideoSink.h"

#include "image/LTurnedRegion.h"

// Accepts frames in one pixel format and converts them to the downstream's.
class LFormatConverterSink : public LVideoSinkFilter {
 public:
  LFormatConverterSink(const LVideoSinkRef& downstream, int format);
  bool WriteFrame(LCancelCheck* cancel, LVideoFrame* frame) override;

 private:
  LVideoFrame kept_;
};

// Accepts frames of width x height and centres them, cut or padded with
// black, in the downstream's size, at the offsets the crop-pad source uses.
class LCropPadSink : public LVideoSinkFilter {
 public:
  LCropPadSink(const LVideoSinkRef& downstream, int width, int height);
  bool WriteFrame(LCancelCheck* cancel, LVideoFrame* frame) override;

 private:
  ANRegionTransform transform_;
  LVideoFrame kept_;
};

// Accepts frames of width x height and stretches them to the downstream's
// size.
class LScaleSink : public LVideoSinkFilter {
 public:
  LScaleSink(const LVideoSinkRef& downstream, int width, int height);
  bool WriteFrame(LCancelCheck* cancel, LVideoFrame* frame) override;
  void MarkSquare();

 private:
  LVideoFrame kept_;
};

LVideoSinkRef CreateFormatConverterSink(const LVideoSinkRef& downstream, int format);
// The downstream itself when it already takes width x height.
LVideoSinkRef CreateCropPadSink(const LVideoSinkRef& downstream, int width, int height);
LVideoSinkRef CreateScaleSink(const LVideoSinkRef& downstream, int width, int height);
// Frames of width x height are stretched to the largest size of their aspect
// that fits the downstream and centred on black bars; the downstream itself
// when it already takes width x height.
LVideoSinkRef CreateLetterboxSink(const LVideoSinkRef& downstream, int width, int height);
// Frames described by `written` (their pixel aspect) are stretched to square
// pixels at the downstream's height; the result accepts square pixels.
LVideoSinkRef CreateSquarePixelSink(const LVideoSinkRef& downstream, const LImageInfo& written);
