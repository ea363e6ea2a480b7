/*
 * Resizes images by stepping through rows and pixels with an integer error term, blending
 * neighbours by weights from a small table. The pixel format selects a ScaleMember instance, whose
 * pixel type supplies Copy and Lerp. That instance hands row callbacks to EnlargeRows or
 * ShrinkRows, which scale source rows straight into the destination and blend finished rows there,
 * without a temporary buffer. The functions at the end offer the same row and pixel kernels to
 * callers that run their own loops, choosing the pixel type on each call.
 */
#include "image/LLineStepScale.h"

#include "LLineStepInternal.h"

#include "image/LImage.h"
#include "image/LPixelFormat.h"
#include "image/LRgb16.h"

#include <cstring>

// Entry n is floor(255 / n); entry 0 is never a step.
const LLineStepTable LineStepWeightTable = {
      0, 255, 127,  85,  63,  51,  42,  36,  31,  28,  25,  23,  21,  19,  18,  17,
     15,  15,  14,  13,  12,  12,  11,  11,  10,  10,   9,   9,   9,   8,   8,   8,
      7,   7,   7,   7,   7,   6,   6,   6,   6,   6,   6,   5,   5,   5,   5,   5,
      5,   5,   5,   5,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4,
      3,   3,   3,   3,   3,   3,   3,   3,   3,   3,   3,   3,   3,   3,   3,   3,
      3,   3,   3,   3,   3,   3,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,
      2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,
      2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,
      1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
      1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
      1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
      1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
      1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
      1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
      1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
      1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
};

namespace {

using linestep::Blend;

// Pixels of N bytes, each byte a component (alpha included).
template <int N>
struct BytePixel {
  static constexpr int kBytes = N;
  static void Copy(uint8_t* out, const uint8_t* in) { memcpy(out, in, N); }
  // The weight counts in 256ths towards next: prev 100, next 200 and w 85 give 34100 >> 8 = 133.
  // With w from 0 to 255 the result stays between the two inputs, so the cast loses nothing.
  static void Lerp(uint8_t* out, const uint8_t* next, const uint8_t* prev, int w) {
    for (int i = 0; i < N; ++i) out[i] = static_cast<uint8_t>(Blend(prev[i], next[i], w));
  }
};

// Words are put together byte by byte, low byte first, so rows need no 2-byte alignment and the
// host's byte order does not matter.
inline uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void PutWord(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w);
  p[1] = static_cast<uint8_t>(w >> 8);
}

struct Rgb565Pixel {
  static constexpr int kBytes = 2;
  static void Copy(uint8_t* out, const uint8_t* in) { memcpy(out, in, 2); }
  // Channels are widened to 8 bits, blended separately and cut back to 5, 6 and 5 bits without
  // rounding. Blending the packed words directly would carry between channels.
  static void Lerp(uint8_t* out, const uint8_t* next, const uint8_t* prev, int w) {
    uint8_t pr, pg, pb, nr, ng, nb;
    UnpackRgb565(Word(prev), &pr, &pg, &pb);
    UnpackRgb565(Word(next), &nr, &ng, &nb);
    const uint32_t r = Blend(pr, nr, w), g = Blend(pg, ng, w), b = Blend(pb, nb, w);
    PutWord(out, ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
  }
};

// ARGB1555 (the alpha bit blended as 0 or 255) and RGB555 (bit 15 always
// set, also on copies, so that every written pixel is opaque).
template <bool kAlpha>
struct Rgb555Pixel {
  static constexpr int kBytes = 2;
  static void Copy(uint8_t* out, const uint8_t* in) {
    PutWord(out, kAlpha ? Word(in) : (Word(in) | 0x8000u));
  }
  static void Lerp(uint8_t* out, const uint8_t* next, const uint8_t* prev, int w) {
    const uint16_t p = Word(prev), n = Word(next);
    uint8_t pr, pg, pb, nr, ng, nb;
    UnpackRgb555(p, &pr, &pg, &pb);
    UnpackRgb555(n, &nr, &ng, &nb);
    const uint32_t r = Blend(pr, nr, w), g = Blend(pg, ng, w), b = Blend(pb, nb, w);
    uint32_t word = ((r & 0xF8) << 7) | ((g & 0xF8) << 2) | (b >> 3);
    // At the halfway weight of 127 the alpha bit follows prev: opaque to transparent gives 128 and
    // sets it, transparent to opaque gives 126 and does not.
    if (!kAlpha || Blend(UnpackArgb1555Alpha(p), UnpackArgb1555Alpha(n), w) >= 128) word |= 0x8000;
    PutWord(out, word);
  }
};

// Takes last indexes, not pixel counts. Equal sizes go to EnlargeRow, where the error term never
// turns negative and every pixel is copied.
template <class Px>
void ScaleRowOf(int destinationLast, int sourceLast, const LLineStepTable& table, uint8_t* d, const uint8_t* s) {
  if (destinationLast >= sourceLast) {
    linestep::EnlargeRow<Px>(destinationLast, sourceLast, table, d, s);
  } else {
    linestep::ShrinkRow<Px>(destinationLast, sourceLast, table, d, s);
  }
}

template <class Px>
void BlendRowsOf(const uint8_t* next, const uint8_t* prev, uint8_t* output, int w, int count) {
  // ShrinkRows passes its last row as both next and output when it blends the final row. This
  // works because each Lerp reads its own pixel completely before writing it and looks at no
  // other.
  for (int i = 0; i < count; ++i) {
    const intptr_t at = intptr_t(i) * Px::kBytes;
    Px::Lerp(output + at, next + at, prev + at, w);
  }
}

// Both images valid, of the member's format, and every row inside its store.
bool Fits(LImage& image, int format) {
  // The size checks keep the last indexes used by the row loops from being negative.
  return image.IsValid() && image.format == format && image.width > 0 && image.height > 0 &&
         image.StridesHoldRows();
}

template <class Px, int kFormat>
void ScaleMember(const LLineStepTable& table, LResult* result, LImage& destination, LImage& source) {
  *result = L_FAILED;
  // The format is checked on both images, so a destination whose format differs from the source's
  // fails here before a pixel is written.
  if (!Fits(destination, kFormat) || !Fits(source, kFormat)) return;
  LPixelSpan in, out;
  if (!in.AttachReadOnly(source) || !out.AttachWritable(destination)) return;
  const int dw = destination.width, sw = source.width;
  // Widening before the multiplication keeps the offset of a far row from overflowing an int where
  // pointers are 64 bits wide.
  auto row = [&](int i) { return out.first + intptr_t(i) * out.stride; };
  auto sourceRow = [&](int i) -> const uint8_t* { return in.first + intptr_t(i) * in.stride; };
  auto scale = [&](uint8_t* d, const uint8_t* s) { ScaleRowOf<Px>(dw - 1, sw - 1, table, d, s); };
  auto blend = [&](const uint8_t* next, const uint8_t* prev, uint8_t* o, int w) {
    BlendRowsOf<Px>(next, prev, o, w, dw);
  };
  const int dLast = destination.height - 1, sLast = source.height - 1;
  // Going from 4 rows to 7, source rows land on 0, 1, 3 and 5, rows 2 and 4 are blended with
  // weight 127, and row 6 repeats the last source row. When shrinking, source and destination must
  // not share pixels, because destination rows 0 and last are scratch space while source rows are
  // still being read.
  if (dLast >= sLast) {
    linestep::EnlargeRows(dLast, sLast, table, row, sourceRow, scale, blend);
  } else {
    linestep::ShrinkRows(dLast, sLast, table, row, sourceRow, scale, blend);
  }
  *result = L_DONE;
}

}  // namespace

// Formats that differ only in channel order share a pixel type, yet need their own instance
// because each one checks for its exact format. Callers must handle the null returned for other
// formats.
LLineStepMember SelectLineStepMember(int format) {
  switch (format) {
    case L_PIXEL_FORMAT_BGRA32: return ScaleMember<BytePixel<4>, L_PIXEL_FORMAT_BGRA32>;
    case L_PIXEL_FORMAT_BGR24: return ScaleMember<BytePixel<3>, L_PIXEL_FORMAT_BGR24>;
    case L_PIXEL_FORMAT_RGB565: return ScaleMember<Rgb565Pixel, L_PIXEL_FORMAT_RGB565>;
    case L_PIXEL_FORMAT_ARGB1555: return ScaleMember<Rgb555Pixel<true>, L_PIXEL_FORMAT_ARGB1555>;
    case L_PIXEL_FORMAT_RGB555: return ScaleMember<Rgb555Pixel<false>, L_PIXEL_FORMAT_RGB555>;
    case L_PIXEL_FORMAT_RGBA32: return ScaleMember<BytePixel<4>, L_PIXEL_FORMAT_RGBA32>;
    case L_PIXEL_FORMAT_RGB24: return ScaleMember<BytePixel<3>, L_PIXEL_FORMAT_RGB24>;
    default: return nullptr;
  }
}

// Does nothing for invalid images or unsupported formats, and drops the member's result. A caller
// that has to know about failure must call the member from SelectLineStepMember itself.
void LineStepScale(LImage& source, LImage& destination, const LLineStepTable& table) {
  if (!source.IsValid() || !destination.IsValid()) return;
  const LLineStepMember member = SelectLineStepMember(source.format);
  if (!member) return;
  LResult result;
  member(table, &result, destination, source);
}

// The per-layout forms of the row kernels, chosen by format.
#define L_LINE_STEP_DISPATCH(format, CALL)                        \
  switch (format) {                                               \
    case L_PIXEL_FORMAT_BGRA32:                                   \
    case L_PIXEL_FORMAT_RGBA32: CALL(BytePixel<4>); break;        \
    case L_PIXEL_FORMAT_BGR24:                                    \
    case L_PIXEL_FORMAT_RGB24: CALL(BytePixel<3>); break;         \
    case L_PIXEL_FORMAT_RGB565: CALL(Rgb565Pixel); break;         \
    case L_PIXEL_FORMAT_ARGB1555: CALL(Rgb555Pixel<true>); break; \
    case L_PIXEL_FORMAT_RGB555: CALL(Rgb555Pixel<false>); break;  \
    default: break;                                               \
  }

void LineStepScaleRow(int format, int destinationLast, int sourceLast, const LLineStepTable& table,
                      uint8_t* destination, const uint8_t* source) {
// The pixel type travels as a single macro argument, so a type with a comma in its template list
// would be split in two.
#define L_CALL(Px) ScaleRowOf<Px>(destinationLast, sourceLast, table, destination, source)
  L_LINE_STEP_DISPATCH(format, L_CALL)
#undef L_CALL
}

// destinationLast must be below sourceLast. StepShrink starts at sample 1, assuming that the first
// run reaches past sample 0, which holds only when the row really gets shorter.
void LineStepShrinkRow(int format, int destinationLast, int sourceLast, const LLineStepTable& table,
                       uint8_t* destination, const uint8_t* source) {
#define L_CALL(Px) linestep::ShrinkRow<Px>(destinationLast, sourceLast, table, destination, source)
  L_LINE_STEP_DISPATCH(format, L_CALL)
#undef L_CALL
}

// count is in pixels, not bytes. The format is resolved once for the whole row, which makes this
// cheaper than calling LerpPixel for each pixel.
void BlendRows(int format, const uint8_t* next, const uint8_t* prev, uint8_t* output, uint8_t weight, int count) {
#define L_CALL(Px) BlendRowsOf<Px>(next, prev, output, weight, count)
  L_LINE_STEP_DISPATCH(format, L_CALL)
#undef L_CALL
}

// Weight 0 returns prev for the byte formats, but 255 stops just short of next: from 0 to 255 it
// gives 254. Use a copy where next is wanted exactly.
void LerpPixel(int format, uint8_t* output, const uint8_t* next, const uint8_t* prev, uint8_t weight) {
#define L_CALL(Px) Px::Lerp(output, next, prev, weight)
  L_LINE_STEP_DISPATCH(format, L_CALL)
#undef L_CALL
}
