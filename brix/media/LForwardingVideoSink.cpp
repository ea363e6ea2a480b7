#include "media/LForwardingVideoSink.h"

#include "image/LImage.h"
#include "image/LImageFit.h"
#include "image/LPixelFormat.h"
#include "media/LFrameNodes.h"
#include "media/LMediaFormat.h"

#include <cstring>

namespace {

// Sets every pixel's alpha to its maximum, so that encoders and players that
// honour alpha show the frame as rendered on black.
class LOpacitySource : public LFrameFilter {
 public:
  explicit LOpacitySource(const LFrameSourceRef& upstream) : LFrameFilter(upstream) {
    format_ = upstream->GetFormat();
    length_ = upstream->GetLength();
  }

  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override {
    if (!PullUpstreamFrame(cancel, frame, waitMs)) return false;
    LImage& image = frame->image;
    const LImageInfo& info = image.Info();
    uint8_t* bits = image.GetBits();
    if (!bits) return true;
    for (int y = 0; y < info.height; ++y) {
      uint8_t* row = bits + static_cast<int64_t>(y) * info.stride0;
      switch (info.format) {
        case L_PIXEL_FORMAT_BGRA32:
        case L_PIXEL_FORMAT_RGBA32:
          // Whole pixels, so that the compiler makes one vector OR of them.
          for (int x = 0; x < info.width; ++x) {
            uint32_t pixel;
            memcpy(&pixel, row + 4 * x, 4);
            pixel |= 0xFF000000u;
            memcpy(row + 4 * x, &pixel, 4);
          }
          break;
        case L_PIXEL_FORMAT_ARGB1555:
          for (int x = 0; x < info.width; ++x) row[2 * x + 1] |= 0x80;
          break;
        default: return true;
      }
    }
    return true;
  }
};

}  // namespace

LFrameSourceRef FitFrameSourceToFormat(const LFrameSourceRef& source, const LImageInfo& target, bool makeOpaque,
                                       bool keepPixelAspect) {
  if (!source.IsGood()) return LFrameSourceRef();
  LFrameSourceRef chain = source;
  const LRational targetAspect = GetDisplayAspectRatio(target);
  const LImageInfo& own = chain->GetFormat().frameFormat;
  if (!keepPixelAspect && own.aspectNumerator != own.aspectDenominator)
    chain = CreateSquarePixelSource(chain, targetAspect.num, targetAspect.den);
  const LImageInfo& square = chain->GetFormat().frameFormat;
  if (square.width != target.width || square.height != target.height || !HasSameDisplayAspect(square, target)) {
    const LRational aspect = GetDisplayAspectRatio(square);
    int width = 0, height = 0;
    FitSizeToAspect(&height, &width, aspect.num, aspect.den, target.width, target.height);
    // A pixel of rounding is not worth a bar.
    if (width == target.width - 1 || width == target.width + 1) width = target.width;
    if (height == target.height - 1 || height == target.height + 1) height = target.height;
    if (width > 0 && height > 0 && (width != square.width || height != square.height))
      chain = CreateScaleSource(chain, width, height);
  }
  if (makeOpaque) chain = LFrameSourceRef(new LOpacitySource(chain));
  // The window centres the frame in the target's size; the converter comes
  // last, since the window delivers some formats as I420.
  chain = CreateCropPadSource(chain, target.width, target.height);
  return CreateFormatConverterSource(chain, target.format);
}
