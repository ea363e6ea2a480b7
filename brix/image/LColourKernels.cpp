/*
 * The pixel loops behind the colour operations: levels, tone curves, colour matrix, chroma key,
 * frames, lens distortion and curves, with a few numeric and storage helpers at the end. Lookup
 * tables are built first and then applied pixel by pixel. Image passes get their rows through
 * WalkableBits or an iterator, after checking that rows fit their strides, and ForEachRow adds
 * polling and progress to the longer ones. Where AVX2 is present, the vector loops take over and
 * leave the last few pixels to the narrower ones.
 */
#include "image/LColourKernels.h"

#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LPixelFormat.h"
#include "gen/LProcessorFeatures.h"
#include "image/LRgb16.h"

#include "gen/LCancelCheck.h"
#include "gen/LNumbers.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A valid image whose rows the loops below may walk.
uint8_t* WalkableBits(LImage& image) {
  if (!image.IsValid() || !image.StridesHoldRows()) return nullptr;
  return image.GetBits();
}

// Replaces a palette (or other non-RGB) image by its BGRA32 conversion.
bool ConvertToBgra32(LImage& image) {
  LImage converted;
  LImageInfo header;
  header.Init(L_PIXEL_FORMAT_BGRA32, image.width, image.height);
  converted.SetInfo(header);
  if (!ConvertImage(image, converted)) return false;
  converted.MoveTo(image);
  // The image now has another format, so callers must take its format and row pointers after this
  // call, not before.
  return image.IsValid();
}

// Reads and writes the colour of one pixel of an RGB format (0..6) as 8-bit
// channels; 16-bit pixels are widened by replication and packed again by
// truncation, keeping bit 15 of the 5-5-5 words.
void ReadRgb(int format, const uint8_t* p, int* r, int* g, int* b) {
  uint8_t cr = 0, cg = 0, cb = 0;
  switch (format) {
    case L_PIXEL_FORMAT_BGRA32:
    case L_PIXEL_FORMAT_BGR24: *b = p[0], *g = p[1], *r = p[2]; return;
    case L_PIXEL_FORMAT_RGBA32:
    case L_PIXEL_FORMAT_RGB24: *r = p[0], *g = p[1], *b = p[2]; return;
    // The word is put together from single bytes, low byte first, so the pixel needs no 16-bit
    // alignment.
    case L_PIXEL_FORMAT_RGB565: UnpackRgb565(static_cast<uint16_t>(p[0] | (p[1] << 8)), &cr, &cg, &cb); break;
    default: UnpackRgb555(static_cast<uint16_t>(p[0] | (p[1] << 8)), &cr, &cg, &cb); break;
  }
  *r = cr, *g = cg, *b = cb;
}

void WriteRgb(int format, uint8_t* p, int r, int g, int b) {
  uint16_t w = 0;
  switch (format) {
    case L_PIXEL_FORMAT_BGRA32:
    case L_PIXEL_FORMAT_BGR24: p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r); return;
    case L_PIXEL_FORMAT_RGBA32:
    case L_PIXEL_FORMAT_RGB24: p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b); return;
    case L_PIXEL_FORMAT_RGB565: w = PackRgb565(uint8_t(r), uint8_t(g), uint8_t(b)); break;
    default:
      // p[1] is the high byte of the old word, so its top bit moved up by 8 is bit 15. It has to
      // be read before the bytes are overwritten below.
      w = static_cast<uint16_t>((p[1] & 0x80) << 8 | (PackRgb555Opaque(uint8_t(r), uint8_t(g), uint8_t(b)) & 0x7FFF));
      break;
  }
  p[0] = uint8_t(w), p[1] = uint8_t(w >> 8);
}

// Calls fn(row, y) for every row, polling the cancel check (and reporting
// progress) at the start of every block of `every` rows.
template <typename Fn>
LResult ForEachRow(LImage& image, uint8_t* bits, int rows, int every, LCancelCheck& cancel, Fn fn) {
  // Callers may pass a tenth of the height, which is 0 below ten rows and would make the remainder
  // below divide by zero.
  if (every < 1) every = 1;
  for (int y = 0; y < rows; ++y) {
    if (y % every == 0) {
      // A cancel leaves the rows above already changed; nothing is rolled back.
      if (cancel.IsCancelled()) return L_CANCELLED;
      cancel.SetProgress(double(y) / rows);
    }
    fn(bits + intptr_t(y) * image.stride0, y);
  }
  cancel.SetProgress(1.0);
  return L_DONE;
}

// One BGRA32 row through the colour matrix, four pixels to a vector: each
// output channel is a pair of 16-bit multiply-adds per pixel (blue and green,
// red and alpha with weight 0) whose halves are added, shifted and capped;
// the products are those of the per-pixel loop, so are the bytes.
void MatrixRowBgra32(const uint8_t* m, uint8_t* row, int width, int x = 0) {
  const auto product = [](int w1, int w2, int w3, int r, int g, int b) {
    return std::min((w1 * r + w2 * g + w3 * b) >> 8, 255);
  };
  const __m128i zero = _mm_setzero_si128();
  const __m128i cap = _mm_set1_epi32(255);
  const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
  const auto weights = [](int b, int g, int r) { return _mm_setr_epi16(b, g, r, 0, b, g, r, 0); };
  // The weights are grouped by source channel: m[0..2] are red's shares in the red, green and blue
  // outputs, m[3..5] green's and m[6..8] blue's. One output therefore takes every third weight.
  const __m128i toRed = weights(m[6], m[3], m[0]);
  const __m128i toGreen = weights(m[7], m[4], m[1]);
  const __m128i toBlue = weights(m[8], m[5], m[2]);
  for (; x + 4 <= width; x += 4) {
    uint8_t* p = row + 4 * x;
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i low = _mm_unpacklo_epi8(pixels, zero), high = _mm_unpackhi_epi8(pixels, zero);
    const auto channel = [&](__m128i w) {
      // The casts to float only give access to a shuffle that picks lanes from two registers; no
      // float arithmetic takes place. Even lanes hold blue plus green, odd lanes red, and adding
      // them gives one sum per pixel in order.
      const __m128 a = _mm_castsi128_ps(_mm_madd_epi16(low, w));
      const __m128 b = _mm_castsi128_ps(_mm_madd_epi16(high, w));
      const __m128i sum = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                        _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
      // Below 2^15 each 32-bit lane's high half is 0, so the 16-bit minimum caps it.
      return _mm_min_epi16(_mm_srli_epi32(sum, 8), cap);
    };
    const __m128i out = _mm_or_si128(_mm_or_si128(channel(toBlue), _mm_slli_epi32(channel(toGreen), 8)),
                                     _mm_or_si128(_mm_slli_epi32(channel(toRed), 16), _mm_and_si128(pixels, alpha)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
  }
  // Finishes what the vectors leave. A row of 15 pixels on the AVX2 path does 8 there, 4 in the
  // loop above and 3 here.
  for (; x < width; ++x) {
    uint8_t* p = row + 4 * x;
    // All three channels are read before any is written, because each output depends on all of
    // them.
    const int b = p[0], g = p[1], r = p[2];
    p[0] = uint8_t(product(m[2], m[5], m[8], r, g, b));
    p[1] = uint8_t(product(m[1], m[4], m[7], r, g, b));
    p[2] = uint8_t(product(m[0], m[3], m[6], r, g, b));
  }
}

// One output channel of eight BGRA32 pixels (their bytes widened to 16 bits,
// low and high as the unpacking gives them) under its weights.
__attribute__((target("avx2"))) inline __m256i MatrixChannelAvx2(__m256i low, __m256i high, __m256i w) {
  const __m256 a = _mm256_castsi256_ps(_mm256_madd_epi16(low, w));
  const __m256 b = _mm256_castsi256_ps(_mm256_madd_epi16(high, w));
  const __m256i sum = _mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                       _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
  // The largest sum, 3 x 255 x 255, is still 762 after the shift, so the cap is needed when
  // weights add up to more than a byte can hold.
  return _mm256_min_epi32(_mm256_srli_epi32(sum, 8), _mm256_set1_epi32(255));
}

// MatrixRowBgra32 eight pixels at a time; the 128-bit halves work as the
// vectors above do, so the pixels stay in order.
__attribute__((target("avx2"))) void MatrixRowBgra32Avx2(const uint8_t* m, uint8_t* row, int width) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
  // Per output channel, the weights of a pixel's bytes blue, green, red, alpha.
  const __m256i toRed = _mm256_set1_epi64x(int64_t(m[6]) | int64_t(m[3]) << 16 | int64_t(m[0]) << 32);
  const __m256i toGreen = _mm256_set1_epi64x(int64_t(m[7]) | int64_t(m[4]) << 16 | int64_t(m[1]) << 32);
  const __m256i toBlue = _mm256_set1_epi64x(int64_t(m[8]) | int64_t(m[5]) << 16 | int64_t(m[2]) << 32);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    uint8_t* p = row + 4 * x;
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i low = _mm256_unpacklo_epi8(pixels, zero), high = _mm256_unpackhi_epi8(pixels, zero);
    const __m256i blue = MatrixChannelAvx2(low, high, toBlue);
    const __m256i green = _mm256_slli_epi32(MatrixChannelAvx2(low, high, toGreen), 8);
    const __m256i red = _mm256_slli_epi32(MatrixChannelAvx2(low, high, toRed), 16);
    const __m256i out = _mm256_or_si256(_mm256_or_si256(blue, green),
                                        _mm256_or_si256(red, _mm256_and_si256(pixels, alpha)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), out);
  }
  MatrixRowBgra32(m, row, width, x);
}

void SpreadRowPlain(const uint8_t* table, uint8_t* row, int count) {
  for (int x = 0; x < count; ++x) {
    uint8_t* p = row + 4 * x;
    const int b = p[0], g = p[1], r = p[2];
    // The table is 256 rows of 256 bytes, one row per mean: b = 10, g = 20, r = 31 sum to 61, the
    // mean is 20, and the row starts at byte 5120.
    const uint8_t* spread = table + (b + g + r) / 3 * 256;
    p[0] = spread[b];
    p[1] = spread[g];
    p[2] = spread[r];
  }
}

// SpreadRowPlain eight pixels at a time: the mean as the high half of
// sum x 21,846 (the integer third of every sum below 2^15), and each
// channel's byte gathered as the low byte of the word at its table entry.
__attribute__((target("avx2"))) void SpreadRowAvx2(const uint8_t* table, uint8_t* row, int count) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i third = _mm256_set1_epi32(21846);
  const int* words = reinterpret_cast<const int*>(table);
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    uint8_t* p = row + 4 * x;
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_and_si256(pixels, byte);
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(pixels, 8), byte);
    const __m256i r = _mm256_and_si256(_mm256_srli_epi32(pixels, 16), byte);
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(b, g), r);
    // For a sum of 61, 61 x 21,846 is 1,332,606, whose high half is 20, the same as 61 / 3. The
    // shift by 8 turns the mean into the offset of its row.
    const __m256i base = _mm256_slli_epi32(_mm256_mulhi_epu16(sum, third), 8);
    // A gather loads four bytes from its offset and keeps the lowest, so the table must be
    // readable for three bytes past entry 65,535, which a white pixel looks up.
    const __m256i nb = _mm256_and_si256(_mm256_i32gather_epi32(words, _mm256_add_epi32(base, b), 1), byte);
    const __m256i ng = _mm256_and_si256(_mm256_i32gather_epi32(words, _mm256_add_epi32(base, g), 1), byte);
    const __m256i nr = _mm256_and_si256(_mm256_i32gather_epi32(words, _mm256_add_epi32(base, r), 1), byte);
    const __m256i out = _mm256_or_si256(_mm256_or_si256(nb, _mm256_slli_epi32(ng, 8)),
                                        _mm256_or_si256(_mm256_slli_epi32(nr, 16),
                                                        _mm256_andnot_si256(_mm256_set1_epi32(0xFFFFFF), pixels)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), out);
  }
  SpreadRowPlain(table, row + 4 * x, count - x);
}

}  // namespace

// --- saturation table ----------------------------------------------------------

void SpreadRowByTable(const uint8_t* table, uint8_t* row, int count) {
  // The processor is asked on each call; both branches produce the same bytes, so the choice
  // affects speed alone.
  if (GetProcessorFeatures().avx2)
    SpreadRowAvx2(table, row, count);
  else
    SpreadRowPlain(table, row, count);
}

// --- levels ------------------------------------------------------------------

uint8_t LLevelsTable::Map(int v) const {
  // Contrast becomes a squared slope around the middle: 0 gives 1, 100 gives 4, and -100 gives 0,
  // which flattens every value to mid grey before gamma.
  const double k = std::pow((double(contrast) + 100.0) * 0.01, 2.0);
  // Brightness is added and clamped before contrast, so values pushed past either end cannot be
  // brought back by a low contrast.
  const double b = ClampTo255(int64_t(v) + brightness);
  const double c = ClampDouble(((b / 255.0 - 0.5) * k + 0.5) * 255.0, 0.0, 255.0);
  // With brightness and contrast at 0, a gamma of 2 takes 64 to 128, the square root of 64 / 255
  // scaled back to bytes.
  const double result = RoundDouble(std::pow(c / 255.0, 1.0 / gamma) * 255.0);
  // A gamma of 0 or not a number gives no number either: such a value maps to 0.
  if (!(result >= 0.0)) return 0;
  return result >= 255.0 ? 255 : static_cast<uint8_t>(result);
}

void LLevelsTable::Build(int kind) {
  // Only the last kind is remembered: asking for the other kind rebuilds its table, and a change
  // of brightness, contrast or gamma takes effect only if dirty is set.
  if (uint8_t(kind) == lastKind && !dirty) return;
  dirty = 0;
  lastKind = uint8_t(kind);
  const bool wanted = kind != 0;
  uint8_t map[256];
  for (int v = 0; v < 256; ++v) map[v] = Map(v);
  if (wanted) {
    if (!byteTable) byteTable.reset(new uint8_t[256]);
    memcpy(byteTable.get(), map, 256);
    return;
  }
  if (!rgb565Table) rgb565Table.reset(new uint16_t[65536]);
  // Covers every 16-bit word, so a pixel later needs a single lookup. Each channel is widened to 8
  // bits, mapped and packed again.
  for (uint32_t w = 0; w < 65536; ++w) {
    uint8_t r, g, b;
    UnpackRgb565(uint16_t(w), &r, &g, &b);
    rgb565Table[w] = PackRgb565(map[r], map[g], map[b]);
  }
}

// --- tone curve --------------------------------------------------------------

LToneCurveTable::LToneCurveTable() {
  for (int i = 0; i < 256; ++i) table[i] = uint8_t(i);
}

void LToneCurveTable::Build(double e) {
  // A nearly equal exponent keeps the present table, which the constructor fills with the
  // identity.
  if (NearlyEqualDouble(e, exponent)) return;
  exponent = e;
  for (int i = 0; i < 256; ++i) {
    // An exponent of 1 gives i + 0.5 and so the identity; an exponent of 2 lifts 128 to 192. The
    // top entries can reach 256, which the clamp brings back to 255.
    const double v = 256.0 * (1.0 - std::pow(1.0 - i / 256.0, e)) + 0.5;
    // Not-a-number entries (a NaN exponent) become 0 rather than undefined casts.
    table[i] = v >= 0.0 ? ClampTo255(int64_t(MinDouble(v, 256.0))) : 0;
  }
}

LResult ApplyToneCurve(const LToneCurveTable& curve, LImage& image, LCancelCheck& cancel) {
  if (!image.IsValid()) return L_FAILED;
  // In these formats a byte holds palette indices, not brightness, so the curve needs real colours
  // first.
  if (image.format == L_PIXEL_FORMAT_INDEX4 || image.format == L_PIXEL_FORMAT_INDEX8) {
    if (!ConvertToBgra32(image)) return L_FAILED;
  }
  uint8_t* bits = WalkableBits(image);
  if (!bits) return L_FAILED;
  const int format = image.format;
  const int width = image.width;
  const uint8_t* table = curve.table;
  uint8_t studio[256];
  if (format == L_PIXEL_FORMAT_I420_FULL) {
    // Rescales the curve's output for this format into 16 to 240: 255 becomes 246,265 >> 10 = 240,
    // while 0 gives 15, which the maximum lifts to 16.
    for (int v = 0; v < 256; ++v) studio[v] = uint8_t(std::max((table[v] * 903 + 16000) >> 10, 16));
    table = studio;
  }
  if (IsYuvPixelFormat(format)) {
    const bool packed = format == L_PIXEL_FORMAT_YUY2;
    // A YUY2 pair of pixels shares four bytes with luma in bytes 0 and 2. An odd width still
    // stores a full last pair, so width 5 has 6 samples.
    const int samples = packed ? (width + 1) / 2 * 2 : width;
    // Only the luma rows are walked, so the colour samples keep their values.
    return ForEachRow(image, bits, image.GetLumaRows(), 512, cancel, [&](uint8_t* row, int) {
      for (int i = 0; i < samples; ++i) {
        uint8_t* y = packed ? row + 2 * i : row + i;
        *y = table[*y];
      }
    });
  }
  const int step = GetPixelStep(format);
  return ForEachRow(image, bits, image.height, 512, cancel, [&](uint8_t* row, int) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = row + x * step;
      int r, g, b;
      ReadRgb(format, p, &r, &g, &b);
      WriteRgb(format, p, table[r], table[g], table[b]);
    }
  });
}

// --- colour matrix -----------------------------------------------------------

LResult ApplyColourMatrix(const LColourMatrix& matrix, LImage& image, LCancelCheck& cancel) {
  if (cancel.IsCancelled()) return L_CANCELLED;
  if (!image.IsValid()) return L_FAILED;
  if (!IsRgbPixelFormat(image.format) && !ConvertToBgra32(image)) return L_FAILED;
  uint8_t* bits = WalkableBits(image);
  if (!bits) return L_FAILED;
  const int format = image.format;
  const int width = image.width;
  const int step = GetPixelStep(format);
  const uint8_t* m = matrix.weights;
  const bool avx2 = GetProcessorFeatures().avx2;
  const auto product = [](int w1, int w2, int w3, int r, int g, int b) {
    // The shift divides by 256, not 255, so a weight of 255 on a channel of 255 gives 65,025 >> 8
    // = 254.
    return std::min((w1 * r + w2 * g + w3 * b) >> 8, 255);
  };
  // Polls about ten times per image: a height of 1080 gives a block of 108 rows.
  const LResult result = ForEachRow(image, bits, image.height, image.height / 10, cancel, [&](uint8_t* row, int) {
    if (format == L_PIXEL_FORMAT_BGRA32)
      return avx2 ? MatrixRowBgra32Avx2(m, row, width) : MatrixRowBgra32(m, row, width);
    for (int x = 0; x < width; ++x) {
      uint8_t* p = row + x * step;
      int r, g, b;
      ReadRgb(format, p, &r, &g, &b);
      WriteRgb(format, p, product(m[0], m[3], m[6], r, g, b), product(m[1], m[4], m[7], r, g, b),
               product(m[2], m[5], m[8], r, g, b));
    }
  });
  if (result == L_CANCELLED) return result;
  return image.IsValid() ? L_DONE : L_FAILED;
}

// --- chroma key --------------------------------------------------------------

int32_t ChromaKeyCb(int blue, int green, int red) {
  // Integer arithmetic scaled by ten million. The three colour factors cancel for a grey, leaving
  // -5,000,000, which the division truncates to 0, so greys land on 128.
  return int32_t((5000000LL * blue - 1687359LL * red - 3312641LL * green - 5000000LL) / 10000000LL + 128);
}

int32_t ChromaKeyCr(int blue, int green, int red) {
  return int32_t((5000000LL * red - 4186876LL * green - 813124LL * blue - 5000000LL) / 10000000LL + 128);
}

void LChromaKey::SetMode(int wanted) {
  if (wanted == 2) {
    // Wanted 2 decides by the key itself: channels less than 5 apart mean a near grey, whose
    // chroma is close to that of black, white and other greys, so colour distance is used instead.
    const int largest = std::max(keyRed, std::max(keyGreen, keyBlue));
    const int smallest = std::min(keyRed, std::min(keyGreen, keyBlue));
    wanted = largest - smallest < 5 ? 0 : 1;
  }
  // The stored mode is the reverse of the wanted one: 1 compares RGB, 0 compares chroma.
  mode = wanted == 0 ? 1 : 0;
  if (mode == 0) {
    // The key's chroma is fixed here, so the key colour has to be set before this call, and the
    // call repeated when it changes.
    keyCb = ChromaKeyCb(keyBlue, keyGreen, keyRed);
    keyCr = ChromaKeyCr(keyBlue, keyGreen, keyRed);
  }
}

void LChromaKey::SetThresholds(int lowByte, int highByte) {
  lowByte = ClampTo255(lowByte);
  highByte = ClampTo255(highByte);
  // Forces low below high, swapping reversed bounds: 100 and 40 become 40 and 101, and 255 twice
  // becomes 254 and 255. The chroma ramp divides by the difference, so it must not be 0.
  if (lowByte >= highByte) {
    const int cappedLow = std::min(lowByte, 254);
    const int cappedHigh = std::min(highByte, 254);
    lowByte = cappedHigh;
    highByte = cappedLow + 1;
  }
  // The scale depends on the mode, so SetMode must run first; thresholds set under one mode do not
  // suit the other.
  if (mode == 1) {
    low = lowByte * 1152;
    high = highByte * 1152;
  } else {
    low = lowByte * lowByte;
    high = highByte * highByte;
  }
}

void ApplyChromaKey(const LChromaKey& key, const uint8_t* source, uint8_t* out) {
  // All four channels are copied out first, so out may be the source pixel itself.
  const int b = source[0], g = source[1], r = source[2], a = source[3];
  int64_t distance;
  if (key.mode == 1) {
    const int64_t db = b - key.keyBlue, dg = g - key.keyGreen, dr = r - key.keyRed;
    distance = 3 * db * db + 2 * dr * dr + 4 * dg * dg;
  } else {
    const int64_t dcb = ChromaKeyCb(b, g, r) - key.keyCb, dcr = ChromaKeyCr(b, g, r) - key.keyCr;
    distance = dcb * dcb + dcr * dcr;
  }
  if (distance < key.low) {
    memset(out, 0, 4);
    return;
  }
  if (distance >= key.high) {
    if (out != source) memcpy(out, source, 4);
    return;
  }
  // The RGB ramp spans the whole distance range 0..585,225; the thresholds
  // only bound where it applies.
  const int64_t k = key.mode == 1 ? 255 - (distance + 2294) / 2295
                                  : (distance - key.low) * 255 / (int64_t(key.high) - key.low);
  // 65,025 is 255 squared, so the channel is scaled by both the pixel's alpha and k: 200 with
  // alpha 255 and k = 128 gives 100.
  out[0] = uint8_t(b * a * k / 65025);
  out[1] = uint8_t(g * a * k / 65025);
  out[2] = uint8_t(r * a * k / 65025);
  out[3] = uint8_t(MinInt64(k, a));
}

// --- coloured frame ----------------------------------------------------------

LResult PaintFrame(LCancelCheck& cancel, const LFrameShape& frame, LImage& image) {
  // NaN would pass through the clamp below and make the cast to an integer undefined.
  if (std::isnan(frame.fraction)) return L_FAILED;
  uint8_t* bits = WalkableBits(image);
  if (!bits || !IsRgbPixelFormat(image.format)) return L_FAILED;
  if (cancel.IsCancelled()) return L_CANCELLED;
  const int width = image.width, height = image.height;
  const double limit = double(width) + height;
  // The frame's thickness is a fraction of the shorter side: 0.1 of a 400 x 300 image is 30
  // pixels.
  const double cut = MinDouble(height * frame.fraction, width * frame.fraction);
  // Clamping before the cast keeps a huge or infinite fraction within integer range.
  const int64_t c = int64_t(ClampDouble(cut, -limit, limit));
  // The inner rectangle includes its last column and row: thickness 30 in a 400 x 300 image leaves
  // columns 30 to 369 and rows 30 to 269.
  const int64_t left = c, top = c, right = width - c - 1, bottom = height - c - 1;
  const double w = double(right - left), h = double(bottom - top);
  const double cx = left + w / 2, cy = top + h / 2;
  const double m = MaxDouble(w, h);
  const auto outside = [&](int64_t x, int64_t y) {
    const bool outRect = x < left || x > right || y < top || y > bottom;
    switch (frame.shape) {
      case L_FRAME_ROUNDED: {
        if (outRect) return true;
        // The corners have radius c. Pixels level with the straight parts of the edges are inside;
        // only those in the four corner squares go on to the distance test.
        if (x >= left + c && x <= right - c) return false;
        if (y >= top + c && y <= bottom - c) return false;
        const int64_t ox = x < left + c ? left + c : right - c;
        const int64_t oy = y < top + c ? top + c : bottom - c;
        return (x - ox) * (x - ox) + (y - oy) * (y - oy) > c * c;
      }
      case L_FRAME_CIRCLE: {
        const double dx = x - cx, dy = y - cy, radius = m / 2;
        return dx * dx + dy * dy > radius * radius;
      }
      case L_FRAME_DIAMOND:
        // An inner area without width or height would make the division below fail, so nothing is
        // painted for it.
        if (w <= 0 || h <= 0) return false;
        return std::fabs(x - cx) * m / w + std::fabs(y - cy) * m / h > m / 2;
      default: return outRect;
    }
  };
  const LPixelWriteFn write = SelectPixelWriter(image.format);
  // An opaque word with blue lowest; the writer chosen for the format turns it into the image's
  // own layout.
  const uint32_t colour = 0xFF000000u | uint32_t(frame.red) << 16 | uint32_t(frame.green) << 8 | frame.blue;
  const int step = GetPixelStep(image.format);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bits + intptr_t(y) * image.stride0;
    for (int x = 0; x < width; ++x)
      if (outside(x, y)) write(row + x * step, colour);
  }
  return L_DONE;
}

// --- lens distortion ---------------------------------------------------------

LResult ApplyLensDistortion(const LLensDistortion& parameters, LImage& destination, LImage& source) {
  if (!source.IsValid() || !source.IsSameSize(destination) || source.format != destination.format) return L_FAILED;
  if (!std::isfinite(parameters.strength) || !std::isfinite(parameters.scale)) return L_FAILED;
  LImage converted;
  LImage* from = &source;
  if (!IsRgbPixelFormat(source.format)) {
    LImageInfo header;
    header.Init(L_PIXEL_FORMAT_BGRA32, source.width, source.height);
    converted.SetInfo(header);
    if (!ConvertImage(source, converted)) return L_FAILED;
    from = &converted;
    // The destination is remade in the same format as the converted source, because one reader,
    // one writer and one pixel step serve both below.
    LImage fresh;
    if (!fresh.Create(header)) return L_FAILED;
    fresh.MoveTo(destination);
  } else if (!destination.IsValid()) {
    LImageInfo header = destination.Info();
    if (!destination.Create(header)) return L_FAILED;
  }
  const uint8_t* in = WalkableBits(*from);
  uint8_t* out = WalkableBits(destination);
  if (!in || !out) return L_FAILED;
  const int width = from->width, height = from->height, format = from->format;
  const int step = GetPixelStep(format);
  // So small a strength bends nothing. Rows are copied one by one because the two strides may
  // differ.
  if (std::fabs(parameters.strength) <= L_FLOAT_EPSILON) {
    for (int y = 0; y < height; ++y)
      memcpy(out + intptr_t(y) * destination.stride0, in + intptr_t(y) * from->stride0, size_t(width) * step);
    return L_DONE;
  }
  const double diagonal = std::sqrt(double(width) * width + double(height) * height);
  if (std::fabs(diagonal / parameters.strength) <= L_FLOAT_EPSILON) return L_FAILED;
  const double f = parameters.strength / diagonal;
  const double halfDiagonal = diagonal / 2 * f;
  const int cx = width / 2, cy = height / 2;
  const LPixelReadFn read = SelectPixelReader(format);
  const LPixelWriteFn write = SelectPixelWriter(format);
  // Samples come from anywhere in the source while the destination is being written, so the two
  // must not share pixels.
  const auto at = [&](int x, int y) { return read(in + intptr_t(y) * from->stride0 + intptr_t(x) * step); };
  for (int y = 0; y < height; ++y) {
    uint8_t* row = out + intptr_t(y) * destination.stride0;
    for (int x = 0; x < width; ++x) {
      const double dx = x - cx, dy = y - cy;
      double r = std::sqrt((dx * dx + dy * dy) / 2) * f;
      // Let H be half the absolute strength. Here r runs from -H at the centre to about -0.15 H at
      // the corners, so the pull towards the centre is strongest in the middle. The root's
      // argument cannot go negative, as r squared is at most half of H squared.
      if (parameters.strength < 0)
        r = std::fabs(r) + (halfDiagonal - std::sqrt(halfDiagonal * halfDiagonal - r * r)) / 2;
      // The ratio tends to 1 as r nears 0, so 1 stands in for 0 / 0. In a 300 x 400 image with
      // strength 2, the top left pixel has r = 0.707 and s = 0.87, and at scale 1 it samples near
      // (19, 26).
      const double s = r == 0 ? 1.0 : std::atan(r) / r;
      const double sx = cx + dx * parameters.scale * s, sy = cy + dy * parameters.scale * s;
      // Written as a negated test so that NaN coordinates fail too. Pixels that would sample
      // outside the source keep what the destination held.
      if (!(sx >= 0 && sx < width && sy >= 0 && sy < height)) continue;
      if (!parameters.bilinear) {
        write(row + x * step, at(int(sx), int(sy)));
        continue;
      }
      const int x0 = int(std::floor(sx)), x1 = int(std::ceil(sx));
      const int y0 = int(std::floor(sy)), y1 = int(std::ceil(sy));
      // Past the last column or row there is no neighbour to blend with, so the pixel is left as
      // it was.
      if (x1 >= width || y1 >= height) continue;
      // On a whole coordinate both neighbours are the same pixel, so any weights that add up to 1
      // give its value.
      const double fx = x0 == x1 ? 0.5 : sx - x0, fy = y0 == y1 ? 0.5 : sy - y0;
      const uint32_t p00 = at(x0, y0), p10 = at(x1, y0), p01 = at(x0, y1), p11 = at(x1, y1);
      uint32_t mixed = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const auto ch = [shift](uint32_t p) { return double((p >> shift) & 0xFF); };
        const double v = (1 - fy) * ((1 - fx) * ch(p00) + fx * ch(p10)) + fy * ((1 - fx) * ch(p01) + fx * ch(p11));
        mixed |= uint32_t(ClampTo255(int64_t(RoundDouble(v)))) << shift;
      }
      write(row + x * step, mixed);
    }
  }
  return L_DONE;
}

// --- flattening onto black -----------------------------------------------------

LResult MakeOpaqueOnBlack(LImage& image) {
  uint8_t* bits = WalkableBits(image);
  if (!bits) return L_FAILED;
  const int format = image.format;
  const int width = image.width;
  for (int y = 0; y < image.height; ++y) {
    uint8_t* row = bits + intptr_t(y) * image.stride0;
    if (format == L_PIXEL_FORMAT_BGRA32 || format == L_PIXEL_FORMAT_RGBA32) {
      for (int x = 0; x < width; ++x) {
        uint8_t* p = row + 4 * x;
        const uint32_t alpha = p[3];
        if (alpha == 255) continue;
        // Divides by 255 without a division: 200 at alpha 128 is 25,600, and 25,601 x 257 >> 16
        // gives 100, as 25,600 / 255 does rounded down.
        for (int i = 0; i < 3; ++i) p[i] = uint8_t((p[i] * alpha * 257 + 257) >> 16);
        p[3] = 255;
      }
    } else if (format == L_PIXEL_FORMAT_ARGB1555) {
      for (int x = 0; x < width; ++x) {
        uint8_t* p = row + 2 * x;
        // With a single alpha bit a pixel is either kept or replaced: a clear bit 15 becomes
        // opaque black, the word 0x8000.
        if (!(p[1] & 0x80)) p[0] = 0, p[1] = 0x80;
      }
    }
  }
  return L_DONE;
}

// --- curves --------------------------------------------------------------------

LCurve::LCurve() : points{{0, 0}, {255, 255}} {
  for (int i = 0; i < 256; ++i) table[i] = uint8_t(i);
}

// Judges the table, not the points, so points added without rebuilding the table do not count.
bool LCurve::IsIdentity() const {
  for (int i = 0; i < 256; ++i)
    if (table[i] != i) return false;
  return true;
}

// Keeps the points sorted by x; a point with an x already present goes behind the existing ones.
// The table is not updated here.
const LCurvePoint& LCurve::AddPoint(int32_t x, int32_t y) {
  auto at = points.begin();
  while (at != points.end() && at->x <= x) ++at;
  return *points.insert(at, LCurvePoint{x, y});
}

// Compares the points alone; the tables may still differ if one of them has not been rebuilt.
bool LCurve::Equals(const LCurve& other) const {
  if (points.size() != other.points.size()) return false;
  for (size_t i = 0; i < points.size(); ++i)
    if (points[i].x != other.points[i].x || points[i].y != other.points[i].y) return false;
  return true;
}

namespace {

// (a x pa + b x pb) / d, or pb when the knots coincide (d = 0).
long double Lerp(long double a, long double pa, long double b, long double pb, long double d) {
  if (d == 0) return pb;
  return (a * pa + b * pb) / d;
}

long double Single(long double v) { return static_cast<float>(v); }

}  // namespace

// Evaluates the spline by repeated linear blending: three lines through neighbouring values, two
// blends of those, then one. It passes through values[1] at knots[1] and values[2] at knots[2].
// Knots 0, 1, 2, 3 with values 0, 10, 20, 30 give 15 at 1.5.
double CatmullRomAt(const double knots[4], const double values[4], double at) {
  const long double t = at, t0 = knots[0], t1 = knots[1], t2 = knots[2], t3 = knots[3];
  const long double p0 = values[0], p1 = values[1], p2 = values[2], p3 = values[3];
  // These differences are kept in single precision, as the tables were always made.
  const long double t3t = Single(t3 - t), t3t1 = Single(t3 - t1), t1t0 = Single(t1 - t0), tt0 = Single(t - t0),
                    t2t0 = Single(t2 - t0);
  const long double a1 = Lerp(t1 - t, p0, tt0, p1, t1t0);
  const long double a2 = Lerp(t2 - t, p1, t - t1, p2, t2 - t1);
  const long double a3 = Lerp(t3t, p2, t - t2, p3, t3 - t2);
  const long double b1 = Lerp(t2 - t, a1, tt0, a2, t2t0);
  const long double b2 = Lerp(t3t, a2, t - t1, a3, t3t1);
  return double(Lerp(t2 - t, b1, t - t1, b2, t2 - t1));
}

void BuildCurveSegment(LCurve& curve, const LCurvePoint& p0, const LCurvePoint& p1, const LCurvePoint& p2,
                       const LCurvePoint& p3) {
  // Points running backwards in x leave the table untouched.
  if (p2.x < p1.x) return;
  const LCurvePoint p[4] = {p0, p1, p2, p3};
  double knots[4] = {0, 0, 0, 0};
  double xs[4], ys[4];
  for (int i = 0; i < 4; ++i) xs[i] = p[i].x, ys[i] = p[i].y;
  for (int i = 0; i < 3; ++i) {
    const double dx = xs[i + 1] - xs[i], dy = ys[i + 1] - ys[i];
    // The fourth root of the squared distance is the root of the distance, so points 3 and 4 apart
    // in x and y are about 2.24 apart in knots. Coinciding points get equal knots, which Lerp
    // handles as d = 0.
    knots[i + 1] = knots[i] + std::pow(dx * dx + dy * dy, 0.25);
  }
  const int64_t n = int64_t(p2.x) - p1.x;
  // Keeps both results within 0 to 255, since x is used as a table index.
  const auto clamped = [](double v) { return std::isnan(v) ? 0 : int(ClampDouble(RoundDouble(v), 0.0, 255.0)); };
  int previousX = -1;
  for (int64_t i = 0; i <= n; ++i) {
    // One step per unit of x; when both points share an x there is one sample, at knots[1], and no
    // division by 0.
    const double t = n == 0 ? knots[1] : knots[1] + (knots[2] - knots[1]) * double(i) / double(n);
    const int x = clamped(CatmullRomAt(knots, xs, t));
    const int y = clamped(CatmullRomAt(knots, ys, t));
    if (x == previousX) {
      // Several samples can round to the same x; each later one is averaged with what is stored.
      curve.table[x] = uint8_t((curve.table[x] + y) / 2);
    } else {
      if (previousX >= 0) {
        const int low = std::min(previousX, x), high = std::max(previousX, x);
        const uint8_t mean = uint8_t((curve.table[previousX] + y) / 2);
        // When x jumps, the entries between get the mean of both ends: from 40 at x = 10 to 50 at
        // x = 13, entries 11 and 12 become 45. Ordering low and high also covers a curve that
        // bends backwards.
        for (int skipped = low + 1; skipped < high; ++skipped) curve.table[skipped] = mean;
      }
      curve.table[x] = uint8_t(y);
    }
    previousX = x;
  }
}

LResult ApplyCurves(const LCurve* master, const LCurve* red, const LCurve* green, const LCurve* blue, LImage& image,
                    LCancelCheck& cancel, int orientation, int rows) {
  LPixelIterator it;
  if (!it.Attach(image, orientation) || !image.StridesHoldRows()) return L_FAILED;
  // A missing or identity curve becomes null, which spares a lookup per pixel.
  const auto active = [](const LCurve* curve) { return curve && !curve->IsIdentity() ? curve->table : nullptr; };
  const uint8_t* m = active(master);
  const uint8_t* tr = active(red);
  const uint8_t* tg = active(green);
  const uint8_t* tb = active(blue);
  const int64_t available = it.runLength > 0 ? it.total / it.runLength : 0;
  // A negative row count means none, and one beyond the image is cut to the rows available.
  const int64_t count = std::min<int64_t>(std::max(rows, 0), available);
  for (int64_t row = 0; row < count; ++row) {
    for (int64_t i = 0; i < it.runLength; ++i, it.Next()) {
      uint32_t pixel = it.Read();
      uint32_t b = pixel & 0xFF, g = (pixel >> 8) & 0xFF, r = (pixel >> 16) & 0xFF;
      if (tr) r = tr[r];
      if (tg) g = tg[g];
      if (tb) b = tb[b];
      // The master curve works on the output of the channel curves, so swapping the order would
      // change the result.
      if (m) r = m[r], g = m[g], b = m[b];
      it.Write((pixel & 0xFF000000u) | r << 16 | g << 8 | b);
    }
    // Polled after a finished row, so a cancel on the last row is reported although all the pixels
    // are done.
    if (cancel.IsCancelled()) return L_CANCELLED;
  }
  return L_DONE;
}

// --- helpers -----------------------------------------------------------------

uint8_t MixBytes(uint8_t a, uint8_t b, uint8_t t) { return uint8_t((((255 - t) * a + t * b + 1) * 257) >> 16); }

uint8_t OverlayByte(uint8_t a, uint8_t b) {
  // Below 128 the bytes are multiplied, from there on their complements: a = 64 with b = 200 gives
  // 100, and a = 192 with b = 200 gives 228.
  return uint8_t(a >= 128 ? 255 - (255 - a) * (255 - b) / 128 : (a * b) >> 7);
}

// Returns the first bin at which the running count reaches n: with 5 in bin 0 and 10 in bin 1, n =
// 8 gives 1. An n of 0 gives 0, and a total that falls short gives 255.
int FindLowPercentile(const uint32_t* counts, uint64_t n) {
  if (!counts) return 255;
  uint64_t sum = 0;
  for (int i = 0; i < 255; ++i) {
    sum += counts[i];
    if (sum >= n) return i;
  }
  return 255;
}

// The same search from the top down, so n = 0 gives 255 and a total that falls short gives 0.
int FindHighPercentile(const uint32_t* counts, uint64_t n) {
  if (!counts) return 0;
  uint64_t sum = 0;
  for (int i = 255; i >= 1; --i) {
    sum += counts[i];
    if (sum >= n) return i;
  }
  return 0;
}

// The normal density, about 0.399 at x = 0 for sigma 1. Sigma must not be 0, as it is a divisor.
double GaussianWeight(double x, double sigma) {
  return std::exp(-x * x / (2 * sigma * sigma)) / (std::sqrt(2 * kPi) * sigma);
}

int LineBreakLength(const wchar_t* text) {
  if (!text) return 0;
  const wchar_t c = text[0];
  if (c != L'\r' && c != L'\n') return 0;
  const wchar_t next = text[1];
  // A carriage return and a line feed in either order are one break of length 2; two equal
  // characters are two breaks of length 1. Reading text[1] relies on the text being terminated.
  return (next == L'\r' || next == L'\n') && next != c ? 2 : 1;
}

// --- raster placement and record storage -----------------------------------------

namespace {
// Shared by the whole program and read without a lock, so it should be set before other threads
// place images. While it is null, RunRasterPlacement reports failure.
LRasterPlacementFn g_rasterPlacement = nullptr;
}  // namespace

void SetRasterPlacement(LRasterPlacementFn placement) { g_rasterPlacement = placement; }

bool RunRasterPlacement(LImage& source, int* status, const void* parameters, LImage& destination) {
  const int format = source.format;
  const bool usable = g_rasterPlacement && source.IsValid() && destination.IsValid() && destination.format == format &&
                      format >= L_PIXEL_FORMAT_BGRA32 && format <= L_PIXEL_FORMAT_RGBA32;
  if (!usable) {
    if (status) *status = L_FAILED;
    return false;
  }
  // Gives the placement function a place to write its status when the caller passes none. The
  // returned true means that it ran, not that it succeeded.
  int ignored = L_DONE;
  g_rasterPlacement(destination, parameters, status ? status : &ignored, source, GetPixelStep(format));
  return true;
}

// A negative n or a failed allocation gives null, whereas 0 gives a usable empty array.
std::unique_ptr<LByteValueArray> AllocByteValueArray(int n) {
  if (n < 0) return nullptr;
  std::unique_ptr<LByteValueArray> array(new (std::nothrow) LByteValueArray);
  if (!array || !ReallocRecords(array.get(), n)) return nullptr;
  return array;
}

bool ReallocRecords(LByteValueArray* array, int n) {
  if (!array) return false;
  // The old records go before the new ones are requested, so nothing is carried over and a failure
  // leaves an empty array. count stays 0 until the storage exists.
  array->records.reset();
  array->count = 0;
  if (n < 0) return false;
  array->records.reset(new (std::nothrow) LByteValueRecord[size_t(n)]);
  if (!array->records && n > 0) return false;
  array->count = n;
  return true;
}
