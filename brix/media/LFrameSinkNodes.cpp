/*
 * Sink nodes that change frames on their way down to a final sink, the writing counterpart of the
 * source nodes. format_ says what a node accepts, while the downstream's format says what it must
 * pass on; where the two differ, WriteFrame makes a picture of the second kind in kept_ and writes
 * that. Chains are therefore built from the end back to the writer. The Create functions refuse
 * with a handle that carries a failed status, and some return the downstream itself when there is
 * nothing to change.
 */
#include "media/LFrameSinkNodes.h"

#include "image/LFrameScale.h"
#include "image/LImageConvert.h"
#include "image/LLineStepScale.h"

#include <cstdlib>

namespace {

bool IsKnownSinkPixelFormat(int format) { return format >= 0 && format < L_PIXEL_FORMAT_COUNT; }

LVideoSinkRef Refused() { return LVideoSinkRef(uint8_t(L_SOURCE_UPSTREAM_FAILED)); }

// A new header of the downstream's format with a pixel store, for the frame
// a sink node passes on.
bool PrepareKept(const LVideoSinkRef& downstream, const LVideoFrame& written, LVideoFrame& kept) {
  kept.time = written.time;
  kept.aux = written.aux;
  return kept.image.Create(downstream->GetFormat().frameFormat) && kept.image.IsValid();
}

// Passes frames on unchanged and declares square pixels.
class LSquarePixelMarkSink : public LVideoSinkFilter {
 public:
  explicit LSquarePixelMarkSink(const LVideoSinkRef& downstream) : LVideoSinkFilter(downstream) {
    format_.frameFormat.SetPixelAspect(1, 1);
  }
};

}  // namespace

LFormatConverterSink::LFormatConverterSink(const LVideoSinkRef& downstream, int format) : LVideoSinkFilter(downstream) {
  LImageInfo& info = format_.frameFormat;
  info.SetFormat(format, info.width, info.height);
}

bool LFormatConverterSink::WriteFrame(LCancelCheck* cancel, LVideoFrame* frame) {
  // A frame already in the downstream's format is passed straight on, whatever format this node
  // asked for.
  if (frame->image.format == downstream_->GetFormat().frameFormat.format) {
    return LVideoSinkFilter::WriteFrame(cancel, frame);
  }
  if (!PrepareKept(downstream_, *frame, kept_)) {
    SetStatus(L_SOURCE_BAD_FRAME);
    return false;
  }
  if (!ConvertImage(frame->image, kept_.image)) {
    SetStatus(L_SOURCE_CONVERT_FAILED);
    return false;
  }
  return LVideoSinkFilter::WriteFrame(cancel, &kept_);
}

// The rectangle is measured in the accepted picture: 640x360 written to a 640x480 downstream gives
// top -60 and bottom 420, so 60 rows are padded above and below. It can be fixed here because both
// sizes are known when the node is built. The transform is set up for the downstream's format, and
// WriteFrame picks its copy by that same format.
LCropPadSink::LCropPadSink(const LVideoSinkRef& downstream, int width, int height) : LVideoSinkFilter(downstream) {
  const LImageInfo& out = downstream->GetFormat().frameFormat;
  const LFrameRect rect = GetCropPadSinkRect(width, height, out.width, out.height);
  if (IsPlanarYuvFormat(out.format)) {
    transform_.InitWithDefaults(0, rect.left, rect.top, rect.right, rect.bottom);
  } else {
    transform_.Init(0, rect.left, rect.top, rect.right, rect.bottom);
  }
  format_.frameFormat.width = width;
  format_.frameFormat.height = height;
  format_.frameFormat.UpdateStrides();
}

bool LCropPadSink::WriteFrame(LCancelCheck* cancel, LVideoFrame* frame) {
  if (!PrepareKept(downstream_, *frame, kept_)) {
    SetStatus(L_SOURCE_BAD_FRAME);
    return false;
  }
  kept_.image.Erase();
  LImage& source = frame->image;
  // No branch writes result when packed formats do not match, so such a frame fails without
  // marking the node as failed.
  LResult result = L_FAILED;
  if (IsPlanarYuvFormat(kept_.image.format)) {
    CopyTurnedPlanarRegion(transform_, &result, kept_.image, source);
  } else {
    const int bytes = GetPixelFormatSampleBytes(source.format);
    if (IsRgbPixelFormat(source.format) && source.format == kept_.image.format && bytes >= 1 && bytes <= 4) {
      CopyTurnedRegion(kept_.image, &result, source, 0, bytes, transform_.left, transform_.top, transform_.right,
                       transform_.bottom);
    }
  }
  if (result != L_DONE) return false;
  return LVideoSinkFilter::WriteFrame(cancel, &kept_);
}

LScaleSink::LScaleSink(const LVideoSinkRef& downstream, int width, int height) : LVideoSinkFilter(downstream) {
  format_.frameFormat.width = width;
  format_.frameFormat.height = height;
  format_.frameFormat.UpdateStrides();
}

void LScaleSink::MarkSquare() { format_.frameFormat.SetPixelAspect(1, 1); }

bool LScaleSink::WriteFrame(LCancelCheck* cancel, LVideoFrame* frame) {
  if (!PrepareKept(downstream_, *frame, kept_)) {
    SetStatus(L_SOURCE_BAD_FRAME);
    return false;
  }
  LImage& source = frame->image;
  const int format = format_.frameFormat.format;
  // The scalers do not convert, and a mismatch fails this frame without changing the node's
  // status.
  if (source.format != kept_.image.format) return false;
  if (format == L_PIXEL_FORMAT_I420) {
    ScaleI420(LineStepWeightTable, kept_.image, source);
  } else if (format == L_PIXEL_FORMAT_BGRA32) {
    ScaleBGRA32(LineStepWeightTable, kept_.image, source);
  } else {
    LineStepScale(source, kept_.image, LineStepWeightTable);
  }
  return LVideoSinkFilter::WriteFrame(cancel, &kept_);
}

LVideoSinkRef CreateFormatConverterSink(const LVideoSinkRef& downstream, int format) {
  if (!IsKnownSinkPixelFormat(format)) return Refused();
  return LVideoSinkRef(new LFormatConverterSink(downstream, format));
}

namespace {

// The downstream, behind a BGRA32 converter unless its format is RGB or one
// of the planar formats the node takes.
bool PrepareDownstream(const LVideoSinkRef& downstream, bool (*takes)(int), LVideoSinkRef* out) {
  *out = downstream;
  // takes is the test of the node about to be built, since the two nodes differ in the planar
  // formats they handle. BGRA32 is an RGB format and passes both tests, so one converter is
  // enough.
  if (takes(downstream->GetFormat().frameFormat.format)) return true;
  *out = CreateFormatConverterSink(downstream, L_PIXEL_FORMAT_BGRA32);
  return out->IsGood();
}

bool CropPadTakes(int format) { return IsRgbPixelFormat(format) || IsPlanarYuvFormat(format); }

bool ScaleTakes(int format) { return IsRgbPixelFormat(format) || format == L_PIXEL_FORMAT_I420; }

// Gives back a bare node so that MarkSquare can be called before a handle takes it; null means
// refused.
LScaleSink* MakeScaleSink(const LVideoSinkRef& downstream, int width, int height) {
  if (downstream->HasFailed() || !IsFrameSizeAllowed(width, height)) return nullptr;
  LVideoSinkRef target;
  if (!PrepareDownstream(downstream, ScaleTakes, &target)) return nullptr;
  return new LScaleSink(target, width, height);
}

}  // namespace

LVideoSinkRef CreateCropPadSink(const LVideoSinkRef& downstream, int width, int height) {
  if (downstream->HasFailed() || !IsFrameSizeAllowed(width, height)) return Refused();
  const LImageInfo& out = downstream->GetFormat().frameFormat;
  if (out.width == width && out.height == height) return downstream;
  LVideoSinkRef target;
  if (!PrepareDownstream(downstream, CropPadTakes, &target)) return Refused();
  return LVideoSinkRef(new LCropPadSink(target, width, height));
}

LVideoSinkRef CreateScaleSink(const LVideoSinkRef& downstream, int width, int height) {
  LScaleSink* sink = MakeScaleSink(downstream, width, height);
  return sink ? LVideoSinkRef(sink) : Refused();
}

// Frames meet the two nodes in the reverse of the building order: scaled first to the fitted size,
// then padded to the downstream's. A fit that fills the downstream makes the padding step return
// the downstream itself, so just the scaler remains.
LVideoSinkRef CreateLetterboxSink(const LVideoSinkRef& downstream, int width, int height) {
  if (downstream->HasFailed()) return Refused();
  const LImageInfo& out = downstream->GetFormat().frameFormat;
  if (out.width == width && out.height == height) return downstream;
  int fitWidth = 0, fitHeight = 0;
  if (!GetLetterboxFit(width, height, out.width, out.height, &fitWidth, &fitHeight)) return Refused();
  const LVideoSinkRef framed = CreateCropPadSink(downstream, fitWidth, fitHeight);
  if (!framed.IsGood()) return Refused();
  return CreateScaleSink(framed, width, height);
}

// The height stays and the width alone is changed. A 720x576 downstream with a written display
// aspect of 16:9 accepts 1024x576 and squeezes each frame to 720 columns. If the computed width is
// already the downstream's, just the square mark is added.
LVideoSinkRef CreateSquarePixelSink(const LVideoSinkRef& downstream, const LImageInfo& written) {
  if (downstream->HasFailed()) return Refused();
  if (written.aspectNumerator == written.aspectDenominator) return downstream;
  const LAspectRatio display = written.GetDisplayAspectRatio();
  const LImageInfo& out = downstream->GetFormat().frameFormat;
  int width = 0;
  if (!GetSquarePixelSinkWidth(out.width, out.height, display.numerator, display.denominator, &width)) {
    return Refused();
  }
  if (width == out.width) return LVideoSinkRef(new LSquarePixelMarkSink(downstream));
  LScaleSink* sink = MakeScaleSink(downstream, width, out.height);
  if (!sink) return Refused();
  sink->MarkSquare();
  return LVideoSinkRef(sink);
}
