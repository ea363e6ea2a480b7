/*
 * Source nodes that change the format, size, shape or angle of video frames as they are pulled
 * through a chain. The Create functions build the chain and refuse bad input with a null handle;
 * GetFrame on the last node then pulls from its upstream, and the picture is worked on as it comes
 * back. Nodes announce their output in format_ when built, yet the converting, framing, scaling
 * and rotating ones decide by the image that really arrives. A frame pulled into the member
 * pulled_ leaves the caller's image free as the destination.
 */
#include "media/LFrameNodes.h"

#include "gen/LCancelCheck.h"
#include "image/LFrameScale.h"
#include "image/LImageConvert.h"
#include "image/LImageScale.h"
#include "image/LLineStepScale.h"

#include <cstdlib>
#include <cstring>

namespace {

// The planar 4:2:0 formats the nodes copy and scale as they are.
bool IsPlanar420(int format) { return IsPlanarYuvFormat(format); }

// YUV formats the framing nodes deliver as I420: the turned copy and the
// resample have no 4:2:2 form, and NV12 headers cannot be made from a size.
bool IsFramedAsI420(int format) { return format == L_PIXEL_FORMAT_YUY2 || format == L_PIXEL_FORMAT_NV12; }

// Straight alpha composited over black in place: c := (c a 257 + 257) >> 16
// and opaque; ARGB1555 pixels without their alpha bit become opaque black.
bool FlattenAlphaOntoBlack(LImage& image) {
  LPixelSpan span;
  if (!span.AttachWritable(image)) return false;
  const int width = image.width;
  if (image.format == L_PIXEL_FORMAT_ARGB1555) {
    for (; span.IsInRange(); span.Advance()) {
      uint8_t* p = span.current;
      for (int x = 0; x < width; ++x, p += 2) {
        // The high byte holds the alpha bit on top, so 0x80 here means alpha set and its colour
        // bits clear.
        if (!(p[1] & 0x80)) {
          p[0] = 0;
          p[1] = 0x80;
        }
      }
    }
    return true;
  }
  if (image.format != L_PIXEL_FORMAT_BGRA32 && image.format != L_PIXEL_FORMAT_RGBA32) return false;
  for (; span.IsInRange(); span.Advance()) {
    uint8_t* p = span.current;
    // Most rows are opaque (a frame made opaque upstream is all opaque): one
    // pass over whole pixels tells, and such a row stays as it is.
    uint32_t all = 0xFFFFFFFFu;
    for (int x = 0; x < width; ++x) {
      uint32_t pixel;
      memcpy(&pixel, p + 4 * x, 4);
      all &= pixel;
    }
    // The AND keeps 0xFF in its top byte only if each pixel has it there, which is the alpha byte
    // when the word is loaded little-endian.
    if ((all >> 24) == 0xFF) continue;
    for (int x = 0; x < width; ++x, p += 4) {
      const uint32_t alpha = p[3];
      if (alpha == 255) continue;
      // The added 257 makes up for the shift rounding down: 255 at alpha 254 gives 254, where the
      // plain product would give 253.
      for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * alpha * 257 + 257) >> 16);
      p[3] = 255;
    }
  }
  return true;
}

// An output image keeps its pixel store between pulls only when the store is
// a heap block of its own: memory a decoder lent must never be written.
void DropForeignStore(LImage& image) {
  const LImageStore* store = image.GetStore();
  if (store && store->kind != L_IMAGE_STORE_HEAP) image.Clear();
}

// The turned copy of a packed RGB frame (any of formats 0..6: the copy moves
// whole pixels, so the byte order does not matter) into a destination of the
// rectangle's size; padding is zero bytes.
LResult CopyPackedRegion(LCancelCheck* cancel, LImage& source, LImage& destination,
                         const ANRegionTransform& transform) {
  if (cancel && cancel->IsCancelled()) return L_CANCELLED;
  const int bytes = GetPixelFormatSampleBytes(source.format);
  if (!IsRgbPixelFormat(source.format) || !source.IsValid() || bytes < 1 || bytes > 4) return L_FAILED;
  LImageInfo header;
  header.Init(source.format, transform.Width(), transform.Height());
  header.SetPixelAspect(source.aspectNumerator, source.aspectDenominator);
  DropForeignStore(destination);
  destination.SetInfo(header);
  LResult result = L_FAILED;
  CopyTurnedRegion(destination, &result, source, transform.angle, bytes, transform.left, transform.top, transform.right,
                   transform.bottom);
  return result;
}

// The turned copy of a planar 4:2:0 frame; padding is black.
LResult CopyPlanarRegion(LImage& source, LImage& destination, ANRegionTransform& transform) {
  if (!source.IsValid()) return L_FAILED;
  LImageInfo header;
  header.Init(source.format, transform.Width(), transform.Height());
  header.SetPixelAspect(source.aspectNumerator, source.aspectDenominator);
  DropForeignStore(destination);
  if (!destination.Create(header)) return L_FAILED;
  LResult result = L_FAILED;
  CopyTurnedPlanarRegion(transform, &result, destination, source);
  return result;
}

// Converts into a separate image and moves it over only after success, so a failed conversion does
// not replace the caller's picture. The pixel aspect is carried across by hand because the header
// is built from a format and a size alone.
bool ReplaceWithI420(LImage& image) {
  LImage converted;
  LImageInfo header;
  header.Init(L_PIXEL_FORMAT_I420, image.width, image.height);
  header.SetPixelAspect(image.aspectNumerator, image.aspectDenominator);
  converted.SetInfo(header);
  if (!ConvertImage(image, converted) || !converted.IsValid()) return false;
  converted.MoveTo(image);
  return true;
}

// The smooth resample of the letterbox: bilinear, RGB and planar I420 only.
bool Resample(LImage& source, LImage& destination, int width, int height) {
  LImageInfo header;
  header.Init(source.format, width, height);
  header.SetPixelAspect(source.aspectNumerator, source.aspectDenominator);
  if (!destination.Create(header)) return false;
  if (IsRgbPixelFormat(source.format)) return ScaleRgbImage(destination, source, L_SCALE_BILINEAR);
  if (IsPlanarYuvFormat(source.format)) return ScalePlanarYuvImage(source, destination, L_SCALE_FLAG_BILINEAR);
  return false;
}

void CopyTimes(const LVideoFrame& from, LVideoFrame* to) {
  to->time = from.time;
  to->aux = from.aux;
}

// A node's output format: the upstream's with the size replaced.
void ResizeFormat(LImageInfo& info, int width, int height) {
  info.width = width;
  info.height = height;
  info.UpdateStrides();
}

// Hands a new node to a counted handle, which becomes its owner; a null node gives the shared null
// source.
LFrameSourceRef Wrap(LFrameSource* node) { return LFrameSourceRef(node); }

// Passes frames on unchanged and declares their pixels square: the form of
// the square-pixel builder when no stretch is needed.
class LSquarePixelMark : public LFrameFilter {
 public:
  // Only the announced format changes; GetFrame is inherited and does not touch the aspect stored
  // in the images.
  explicit LSquarePixelMark(const LFrameSourceRef& upstream) : LFrameFilter(upstream) {
    format_.frameFormat.SetPixelAspect(1, 1);
  }
};

bool IsKnownNodePixelFormat(int format) { return format >= 0 && format < L_PIXEL_FORMAT_COUNT; }

}  // namespace

LFormatConverterSource::LFormatConverterSource(const LFrameSourceRef& upstream, int format) : LFrameFilter(upstream) {
  LImageInfo& info = format_.frameFormat;
  // The size is read before Reset, since info refers to the header being wiped.
  const int width = info.width, height = info.height;
  info.Reset();
  info.SetFormat(format, width, height);
}

// Delivers the frame in the announced format in one of three ways: as pulled, swapped over from
// pulled_, or converted. Conversion needs two separate images, so a frame pulled straight into the
// caller's is first moved aside. Failures after the pull set the node's status; a failed pull just
// returns false.
bool LFormatConverterSource::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  const int format = format_.frameFormat.format;
  // Frames announced in the output format pass through the caller's frame;
  // others are pulled into the node's own.
  LVideoFrame* source = upstream_->GetFormat().frameFormat.format == format ? frame : &pulled_;
  if (!PullUpstreamFrame(cancel, source, waitMs)) return false;
  // The upstream may deliver another format than it announced, so the image itself decides.
  if (source->image.format == format) {
    if (source != frame) {
      frame->image.Swap(source->image);
      CopyTimes(*source, frame);
    }
    return true;
  }
  // The swap also leaves the caller's frame with the old pulled_ image, whose heap store can serve
  // again as the conversion's target.
  if (source == frame) {
    frame->image.Swap(pulled_.image);
    CopyTimes(*frame, &pulled_);
    source = &pulled_;
  }
  LImage& image = source->image;
  // Alpha is folded into the colours only where the output cannot carry it, so that colours hidden
  // under transparent pixels do not come through.
  if (!HasAlphaPixelFormat(format) && HasAlphaPixelFormat(image.format)) {
    // Pixels the upstream only lends are its own: they are flattened in a
    // copy.
    const LImageStore* store = image.GetStore();
    if (store && store->kind != L_IMAGE_STORE_HEAP) {
      LImage owned;
      // Assign alone is not taken as proof of a private copy: the new store must be a heap block
      // before it is written to.
      if (!owned.Assign(image) || !owned.GetStore() || owned.GetStore()->kind != L_IMAGE_STORE_HEAP) {
        SetStatus(L_SOURCE_CONVERT_FAILED);
        return false;
      }
      owned.MoveTo(image);
    }
    if (!FlattenAlphaOntoBlack(image)) {
      SetStatus(L_SOURCE_UPSTREAM_FAILED);
      return false;
    }
  }
  LImageInfo header = format_.frameFormat;
  header.SetFormat(format, image.width, image.height);
  header.SetPixelAspect(image.aspectNumerator, image.aspectDenominator);
  LImage& converted = frame->image;
  DropForeignStore(converted);
  converted.SetInfo(header);
  if (!ConvertImage(image, converted) || !converted.IsValid() || converted.format != format ||
      !converted.IsSameSize(image)) {
    SetStatus(L_SOURCE_CONVERT_FAILED);
    return false;
  }
  CopyTimes(*source, frame);
  return true;
}

LLetterboxSource::LLetterboxSource(const LFrameSourceRef& upstream, int width, int height) : LFrameFilter(upstream) {
  LImageInfo& info = format_.frameFormat;
  if (IsFramedAsI420(info.format)) info.format = L_PIXEL_FORMAT_I420;
  ResizeFormat(info, width, height);
}

// Frames that already have the box's size pass unchanged. Others are scaled to the fitted size
// first and then padded out to the box. Both steps write to temporaries, so the caller's image
// takes over a picture only when it is finished.
bool LLetterboxSource::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!PullUpstreamFrame(cancel, frame, waitMs)) return false;
  const LImageInfo& box = format_.frameFormat;
  if (!box.IsValid() || !IsFrameSizeAllowed(box.width, box.height)) {
    SetStatus(L_SOURCE_UPSTREAM_FAILED);
    return false;
  }
  LImage& image = frame->image;
  if (image.IsSameSize(box)) return true;
  if (IsFramedAsI420(image.format) && !ReplaceWithI420(image)) return false;
  int fitWidth = 0, fitHeight = 0;
  if (!GetLetterboxFit(image.width, image.height, box.width, box.height, &fitWidth, &fitHeight)) return false;
  LImage resampled;
  if (!Resample(image, resampled, fitWidth, fitHeight)) return false;
  if (resampled.IsSameSize(box)) {
    resampled.MoveTo(image);
    return true;
  }
  // A 640x360 fit in a 640x480 box gives top -60 and bottom 420: the rows outside the picture are
  // filled, 60 above and 60 below.
  const LFrameRect rect = GetCenteredRect(fitWidth, fitHeight, box.width, box.height);
  ANRegionTransform transform;
  LImage framed;
  LResult result;
  if (IsPlanar420(resampled.format)) {
    transform.InitWithDefaults(0, rect.left, rect.top, rect.right, rect.bottom);
    result = CopyPlanarRegion(resampled, framed, transform);
  } else {
    transform.Init(0, rect.left, rect.top, rect.right, rect.bottom);
    result = CopyPackedRegion(nullptr, resampled, framed, transform);
  }
  if (result != L_DONE) return false;
  framed.MoveTo(image);
  return true;
}

LCropPadSource::LCropPadSource(const LFrameSourceRef& upstream, int width, int height) : LFrameFilter(upstream) {
  LImageInfo& info = format_.frameFormat;
  if (IsFramedAsI420(info.format)) info.format = L_PIXEL_FORMAT_I420;
  ResizeFormat(info, width, height);
  // The angle and defaults are set once here; GetFrame replaces the empty rectangle for each
  // planar frame it cuts or pads.
  planarTransform_.InitWithDefaults(0, 0, 0, 0, 0);
}

bool LCropPadSource::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  const LImageInfo& out = format_.frameFormat;
  // Frames announced at the output's size pass through the caller's frame;
  // others are pulled into the node's own and cut or padded from there.
  LVideoFrame* source = upstream_->GetFormat().frameFormat.IsSameSize(out) ? frame : &pulled_;
  if (!PullUpstreamFrame(cancel, source, waitMs)) return false;
  if (!IsFrameSizeAllowed(out.width, out.height)) {
    SetStatus(L_SOURCE_UPSTREAM_FAILED);
    return false;
  }
  CopyTimes(*source, frame);
  if (source->image.IsSameSize(out)) {
    if (source != frame) {
      frame->image.Swap(source->image);
    } else if (frame->image.GetStore() && !frame->image.GetStore()->mayHandOver) {
      // Pixels the upstream only lends are handed on in a copy.
      if (!pulled_.image.Assign(frame->image)) return false;
      // Cleared before the swap, so that pulled_ does not end up holding the lent pixels.
      frame->image.Clear();
      frame->image.Swap(pulled_.image);
    }
    return true;
  }
  if (source == frame) {
    frame->image.Swap(pulled_.image);
    source = &pulled_;
  }
  LImage& image = source->image;
  if (IsFramedAsI420(image.format) && !ReplaceWithI420(image)) return false;
  // Each axis is handled on its own, so one picture can be cut in width and padded in height:
  // 800x400 into 640x480 gives left 80, right 720, top -40 and bottom 440.
  const LFrameRect rect = GetCenteredRect(image.width, image.height, out.width, out.height);
  if (IsPlanar420(image.format)) {
    planarTransform_.SetRect(rect.left, rect.top, rect.right, rect.bottom);
    return CopyPlanarRegion(image, frame->image, planarTransform_) == L_DONE;
  }
  rgbTransform_.SetRect(rect.left, rect.top, rect.right, rect.bottom);
  return CopyPackedRegion(nullptr, image, frame->image, rgbTransform_) == L_DONE;
}

LScaleSource::LScaleSource(const LFrameSourceRef& upstream, int width, int height) : LFrameFilter(upstream) {
  ResizeFormat(format_.frameFormat, width, height);
}

// Called by the square-pixel builder before the node is handed out, as the new size already
// contains the aspect.
void LScaleSource::MarkSquare() { format_.frameFormat.SetPixelAspect(1, 1); }

bool LScaleSource::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  // Pulled into the node's own frame in all cases because the scalers read one image while they
  // write another.
  if (!PullUpstreamFrame(cancel, &pulled_, waitMs)) return false;
  LImage& source = pulled_.image;
  LImageInfo header = format_.frameFormat;
  header.SetFormat(source.format, header.width, header.height);
  DropForeignStore(frame->image);
  if (!IsFrameSizeAllowed(header.width, header.height) || !frame->image.Create(header) || !frame->image.IsValid()) {
    SetStatus(L_SOURCE_BAD_FRAME);
    return false;
  }
  CopyTimes(pulled_, frame);
  if (IsPlanarYuvFormat(source.format)) {
    ScaleI420(LineStepWeightTable, frame->image, source);
  } else if (source.format == L_PIXEL_FORMAT_BGRA32) {
    ScaleBGRA32(LineStepWeightTable, frame->image, source);
  } else {
    // Formats that are neither planar nor BGRA32 end here. The arguments run source, destination,
    // table, the reverse of the two calls above.
    LineStepScale(source, frame->image, LineStepWeightTable);
  }
  return true;
}

// Prepares the turn for both packed and planar frames, since the format that arrives decides which
// transform is used. Input that is neither RGB nor planar goes through a converter put in front.
// The size announced is that of the rectangle, and zero by zero means that it will be settled by
// the first frame.
LRotateSource::LRotateSource(const LFrameSourceRef& upstream, int angle, const LFrameRect& rect)
    : LFrameFilter(upstream) {
  rgbTransform_.Init(angle, rect.left, rect.top, rect.right, rect.bottom);
  planarTransform_.InitWithDefaults(angle, rect.left, rect.top, rect.right, rect.bottom);
  if (!IsRightAngle(angle)) {
    SetStatus(L_SOURCE_UPSTREAM_FAILED);
    return;
  }
  const int format = format_.frameFormat.format;
  if (!IsPlanar420(format) && !IsRgbPixelFormat(format)) {
    // A YUV frame stays YUV as I420 and anything else becomes BGRA32. format_ was copied from the
    // old upstream, so it has to be read again.
    upstream_.Assign(
        CreateFormatConverterSource(upstream, IsYuvPixelFormat(format) ? L_PIXEL_FORMAT_I420 : L_PIXEL_FORMAT_BGRA32));
    format_ = upstream_->GetFormat();
  }
  const LImageInfo& info = format_.frameFormat;
  // info and out name the same header, so the upstream's size has to be used before ResizeFormat
  // writes the turned size over it.
  if (info.width > 0 && info.height > 0) ApplyDefaultRect(info.width, info.height);
  LImageInfo& out = format_.frameFormat;
  if (out.aspectNumerator != out.aspectDenominator) out.SetPixelAspect(1, 1);
  out.layout = 0;
  ResizeFormat(out, rgbTransform_.Width(), rgbTransform_.Height());
  const bool sizeKnown = out.width != 0 || out.height != 0;
  if (sizeKnown && !IsFrameSizeAllowed(out.width, out.height)) SetStatus(L_SOURCE_UPSTREAM_FAILED);
}

void LRotateSource::ApplyDefaultRect(int width, int height) {
  const LFrameRect current = {rgbTransform_.left, rgbTransform_.top, rgbTransform_.right, rgbTransform_.bottom};
  // A rectangle given by the caller or set by an earlier frame stays, so the cut does not change
  // when later frames have another size.
  if (!current.IsEmpty()) return;
  const LFrameRect rect = GetRotateRect(rgbTransform_.angle, current, width, height);
  rgbTransform_.SetRect(rect.left, rect.top, rect.right, rect.bottom);
  planarTransform_.SetRect(rect.left, rect.top, rect.right, rect.bottom);
}

bool LRotateSource::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!PullUpstreamFrame(cancel, &pulled_, waitMs)) return false;
  if (HasFailed()) return false;
  LImageInfo& out = format_.frameFormat;
  if (pulled_.image.format != out.format) out.SetFormat(pulled_.image.format, out.width, out.height);
  if (out.width == 0 || out.height == 0) {
    // The upstream did not know its size when the node was built.
    ApplyDefaultRect(pulled_.image.width, pulled_.image.height);
    ResizeFormat(out, rgbTransform_.Width(), rgbTransform_.Height());
  }
  if (!IsFrameSizeAllowed(rgbTransform_.Width(), rgbTransform_.Height())) {
    SetStatus(L_SOURCE_UPSTREAM_FAILED);
    return false;
  }
  CopyTimes(pulled_, frame);
  LResult result;
  if (IsPlanar420(pulled_.image.format)) {
    result = CopyPlanarRegion(pulled_.image, frame->image, planarTransform_);
  } else {
    result = CopyPackedRegion(cancel, pulled_.image, frame->image, rgbTransform_);
  }
  // A failed copy marks the node as failed and clears its announced format, while a cancelled one
  // returns false without a status, so the caller can pull again.
  if (result == L_FAILED) {
    SetStatus(L_SOURCE_UPSTREAM_FAILED);
    return false;
  }
  if (result != L_DONE) return false;
  frame->image.SetPixelAspect(1, 1);
  return true;
}

LFrameSourceRef CreateFormatConverterSource(const LFrameSourceRef& upstream, int format) {
  if (!IsKnownNodePixelFormat(format)) return LFrameSourceRef();
  return Wrap(new LFormatConverterSource(upstream, format));
}

LFrameSourceRef CreateLetterboxSource(const LFrameSourceRef& upstream, int width, int height) {
  if (!IsFrameSizeAllowed(width, height)) return LFrameSourceRef();
  return Wrap(new LLetterboxSource(upstream, width, height));
}

LFrameSourceRef CreateCropPadSource(const LFrameSourceRef& upstream, int width, int height) {
  if (upstream->HasFailed() || !IsFrameSizeAllowed(width, height)) return LFrameSourceRef();
  LFrameSourceRef input = upstream;
  const int format = upstream->GetFormat().frameFormat.format;
  if (!IsRgbPixelFormat(format) && !IsYuvPixelFormat(format)) {
    input = CreateFormatConverterSource(upstream, L_PIXEL_FORMAT_BGRA32);
    if (!input.IsGood()) return LFrameSourceRef();
  }
  return Wrap(new LCropPadSource(input, width, height));
}

namespace {

// Returns a bare node that has no owner yet, or null when refused, so that a builder can still
// call MarkSquare on it; the caller must wrap it.
LScaleSource* MakeScaleSource(const LFrameSourceRef& upstream, int width, int height) {
  if (upstream->HasFailed() || !IsFrameSizeAllowed(width, height)) return nullptr;
  LFrameSourceRef input = upstream;
  const int format = upstream->GetFormat().frameFormat.format;
  // YUV that is not planar goes through BGRA32 because the node has no scaler meant for it.
  if (!IsRgbPixelFormat(format) && !IsPlanarYuvFormat(format)) {
    input = CreateFormatConverterSource(upstream, L_PIXEL_FORMAT_BGRA32);
    if (!input.IsGood()) return nullptr;
  }
  return new LScaleSource(input, width, height);
}

}  // namespace

LFrameSourceRef CreateScaleSource(const LFrameSourceRef& upstream, int width, int height) {
  return Wrap(MakeScaleSource(upstream, width, height));
}

LFrameSourceRef CreateRotateSource(const LFrameSourceRef& upstream, int angle, const LFrameRect& rect) {
  if (upstream->HasFailed() || !IsRightAngle(angle)) return LFrameSourceRef();
  LFrameSourceRef node = Wrap(new LRotateSource(upstream, angle, rect));
  // The constructor may have failed the node, for instance over its size; the handle then frees it
  // on return.
  if (!node.IsGood()) return LFrameSourceRef();
  return node;
}

// A zero in num or den asks for the frame's own display aspect. The result is one of three: a
// scaling node for a new size, a mark when only the declared aspect differs, or the upstream
// itself when nothing changes. Sizes are made even, so a 641x480 frame is scaled to 642x480 even
// if its pixels are square.
LFrameSourceRef CreateSquarePixelSource(const LFrameSourceRef& upstream, int num, int den) {
  if (upstream->HasFailed()) return LFrameSourceRef();
  const LImageInfo& info = upstream->GetFormat().frameFormat;
  if (num == 0 || den == 0) {
    const LAspectRatio display = info.GetDisplayAspectRatio();
    num = display.numerator;
    den = display.denominator;
  }
  int width = 0, height = 0;
  if (!GetSquarePixelSize(info.width, info.height, num, den, &width, &height)) return LFrameSourceRef();
  // The new size was computed from absolute values, so a negative height must not count as a
  // change.
  if (width != std::abs(info.width) || height != std::abs(info.height)) {
    LScaleSource* scale = MakeScaleSource(upstream, width, height);
    if (!scale) return LFrameSourceRef();
    scale->MarkSquare();
    return Wrap(scale);
  }
  if (info.aspectNumerator == info.aspectDenominator) return upstream;
  return Wrap(new LSquarePixelMark(upstream));
}
