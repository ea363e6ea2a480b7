// ITU-R BT.601 colour maths in integer fixed point, in the studio range
// (luma 16..235, chroma 16..240: YUY2, I420, NV12) and the full range
// (0..255: I420_FULL), and the converters between YUV and RGB images.
#pragma once

#include <cstddef>
#include <cstdint>

class LImage;

// Limited-range luma of one pixel.
inline uint8_t RgbToY601(int r, int g, int b) {
  return static_cast<uint8_t>((263 * r + 516 * g + 100 * b + 16896) >> 10);
}
// Chroma of 2^s pixels given as channel sums (s = 0, 1 or 2): the average
// rounded to the nearest value, halves going down.
inline uint8_t RgbToCb601(int r, int g, int b, int s) {
  return static_cast<uint8_t>(((450 * b - 152 * r - 298 * g + (512 << s) - 1) >> (s + 10)) + 128);
}
inline uint8_t RgbToCr601(int r, int g, int b, int s) {
  return static_cast<uint8_t>(((450 * r - 377 * g - 73 * b + (512 << s) - 1) >> (s + 10)) + 128);
}
inline uint8_t RgbToYFull(int r, int g, int b) {
  return static_cast<uint8_t>((306 * r + 601 * g + 117 * b + 512) >> 10);
}
inline uint8_t RgbToCbFull(int r, int g, int b, int s) {
  return static_cast<uint8_t>(((512 * b - 173 * r - 339 * g + (512 << s) - 1) >> (s + 10)) + 128);
}
inline uint8_t RgbToCrFull(int r, int g, int b, int s) {
  return static_cast<uint8_t>(((512 * r - 429 * g - 83 * b + (512 << s) - 1) >> (s + 10)) + 128);
}

// One full-range chroma byte in the limited range (16..240).
inline uint8_t LimitChromaFromFull(int c) {
  const int v = ((c - 128) * 903 + 131584) >> 10;
  return static_cast<uint8_t>(v < 16 ? 16 : v);
}

// Clamp table addressed from -1024 to 1279: 0 below 0, 255 above 255.
// Returns the address of index 0; built once on first use.
const uint8_t* GetClampTable();

// The three chroma terms of one chroma sample, shared by the pixels of its
// pair or block.
struct LYuvChromaTerms {
  int red, green, blue;
};

inline LYuvChromaTerms YuvChromaTerms601(int u, int v) {
  u -= 128;
  v -= 128;
  return {1634 * v + 512, -401 * u - 832 * v + 512, 2066 * u + 512};
}
inline LYuvChromaTerms YuvChromaTermsFull(int u, int v) {
  u -= 128;
  v -= 128;
  return {1436 * v + 512, -352 * u - 731 * v + 512, 1815 * u + 512};
}
// Writes one pixel's B, G, R bytes.
inline void YuvToBgr601(int y, const LYuvChromaTerms& t, const uint8_t* clamp, uint8_t* bgr) {
  const int luma = (y - 16) * 1192;
  bgr[0] = clamp[(t.blue + luma) >> 10];
  bgr[1] = clamp[(t.green + luma) >> 10];
  bgr[2] = clamp[(t.red + luma) >> 10];
}
inline void YuvToBgrFull(int y, const LYuvChromaTerms& t, const uint8_t* clamp, uint8_t* bgr) {
  const int luma = y * 1024;
  bgr[0] = clamp[(t.blue + luma) >> 10];
  bgr[1] = clamp[(t.green + luma) >> 10];
  bgr[2] = clamp[(t.red + luma) >> 10];
}

// Converters, each called with (destination, source); false when a format
// or size check fails or a row span cannot be bound. The RGB families take
// any of formats 0..6 as source and ignore alpha.
bool ConvertRgbToYuy2(LImage& destination, LImage& source);
bool ConvertRgbToI420(LImage& destination, LImage& source);
bool ConvertRgbToI420Full(LImage& destination, LImage& source);
bool ConvertYuy2ToRgb(LImage& destination, LImage& source);        // to formats 0..4
bool ConvertI420ToBgra32(LImage& destination, LImage& source);
bool ConvertI420ToRgb(LImage& destination, LImage& source);        // to formats 1..4
bool ConvertI420FullToBgra32(LImage& destination, LImage& source);
bool ConvertI420FullToRgb(LImage& destination, LImage& source);    // to formats 1..4
bool ConvertYuy2ToI420(LImage& destination, LImage& source);
bool ConvertI420ToYuy2(LImage& destination, LImage& source);
bool ConvertI420ToI420Full(LImage& destination, LImage& source);
bool ConvertI420FullToI420(LImage& destination, LImage& source);
// Re-creates the destination as I420 with 16-byte aligned strides.
bool ConvertNv12ToI420(LImage& destination, LImage& source);

// The instruction sets of the BGRA32 <-> I420 and I420_FULL converters.
// Every level gives the bytes of the plain loops; the converters take the
// widest level this processor runs. AVX-512 (BW) widens the way to BGRA32
// only; the way to YUV runs at AVX2 there.
enum LYuvVectorLevel { L_YUV_PLAIN, L_YUV_SSE2, L_YUV_AVX2, L_YUV_AVX512 };
LYuvVectorLevel BestYuvVectorLevel();
// ConvertRgbToI420 or ConvertRgbToI420Full from BGRA32 (the destination's
// format chooses) at one level, or at the best one below it.
bool ConvertBgra32ToPlanarAt(LImage& destination, LImage& source, LYuvVectorLevel level);
// ConvertI420ToBgra32 or ConvertI420FullToBgra32 (the source's format chooses).
bool ConvertPlanarToBgra32At(LImage& destination, LImage& source, LYuvVectorLevel level);

// Splits n interleaved byte pairs: plane 1 gets the first byte of each pair
// (U), plane 2 the second (V).
void SplitInterleavedChroma(uint8_t* plane2, uint8_t* plane1, const uint8_t* source, size_t pairs);

// The SSE2 forms of the split, one per choice of 16-byte aligned source
// loads and aligned (non-temporal) stores to each plane; byte for byte the
// result of SplitInterleavedChroma.
using LSplitChromaFn = void (*)(uint8_t* plane2, uint8_t* plane1, const uint8_t* source,
                                size_t pairs);
LSplitChromaFn SelectSplitInterleavedChromaSse2(bool sourceAligned, bool plane1Aligned,
                                                bool plane2Aligned);
