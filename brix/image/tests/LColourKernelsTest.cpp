/*
 * Drives the colour and geometry kernels with tiny images, tables and records whose results can be
 * worked out by hand, and compares them exactly or within a narrow tolerance. The tests share a
 * few pixel accessors that turn a position into bytes; most then set up an image, call a kernel
 * with a cancel check, and read back both the status and the pixels. Refusals and cancellation are
 * tested beside the arithmetic, often with one cause at a time so that the status points to it.
 * Settings objects with cached tables must be built before use, and the placement callback is
 * state that outlives a call, so its test installs and removes it itself.
 */
#include "image/LColourKernels.h"

#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LRgb16.h"

#include "gen/LCancelCheck.h"

#include <gtest/gtest.h>

#include "KCancelAfter.h"
#include "LImageTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using ktest::CancelAfter;

// Rows are stride0 bytes apart, which may be more than the width times the pixel step, so the row
// offset must come from the stride. The address is in the first plane only.
uint8_t* At(LImage& image, int x, int y) {
  return image.GetBits() + y * image.stride0 + x * GetPixelStep(image.format);
}

void SetBgra(LImage& image, int x, int y, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  uint8_t* p = At(image, x, y);
  p[0] = b, p[1] = g, p[2] = r, p[3] = a;
}

// Copies the four bytes out, so the result stays valid when the image is changed or reallocated
// later, and one comparison covers a whole pixel, alpha included.
std::vector<uint8_t> Bgra(LImage& image, int x, int y) {
  const uint8_t* p = At(image, x, y);
  return {p[0], p[1], p[2], p[3]};
}

// Puts the low byte first whatever the byte order of the machine, matching SetWord: 0x8000 is
// stored as 0x00, 0x80.
uint16_t Word(LImage& image, int x, int y) {
  const uint8_t* p = At(image, x, y);
  return uint16_t(p[0] | p[1] << 8);
}

void SetWord(LImage& image, int x, int y, uint16_t w) {
  uint8_t* p = At(image, x, y);
  p[0] = uint8_t(w), p[1] = uint8_t(w >> 8);
}

// The i * i term keeps neighbouring bytes from following a plain ramp, so a shifted or swapped
// copy shows up. Only pixel bytes are written, not any padding up to the stride. The ASSERT
// returns from this helper alone; the calling test carries on.
void Fill(LImage& image, int format, int width, int height, uint8_t seed) {
  ASSERT_TRUE(image.Allocate(format, width, height));
  const int bytes = width * GetPixelStep(format);
  for (int y = 0; y < height; ++y)
    for (int i = 0; i < bytes; ++i) image.GetBits()[y * image.stride0 + i] = uint8_t(seed + 31 * y + 7 * i + i * i);
}

// --- helpers ---------------------------------------------------------------

// Each channel takes its entry under the pixel's integer mean, alpha stays,
// and the vector path gives the plain loop's bytes for row lengths around
// its eight-pixel step without writing past the row.
TEST(SpreadRowByTable, LooksUpEachChannelUnderTheMean) {
  std::vector<uint8_t> table(kSpreadTableBytes);
  uint32_t state = 5;
  // A linear congruential step that hands out its top byte, the best mixed one. The fixed start
  // value gives the same table and rows on every run, so a failure can be repeated.
  const auto next = [&state] { return uint8_t((state = state * 1664525u + 1013904223u) >> 24); };
  for (uint8_t& b : table) b = next();
  image_test::FeatureSets features;
  for (int count : {0, 1, 7, 8, 9, 16, 17, 203}) {
    // Eight spare bytes follow the pixels. They reveal a write past the row, and they keep the
    // three assignments to source[0..2] in bounds when count is 0.
    std::vector<uint8_t> source(size_t(count) * 4 + 8);
    for (uint8_t& b : source) b = next();
    source[0] = 255, source[1] = 255, source[2] = 255;  // the last row of the table
    std::vector<std::vector<uint8_t>> rows;
    for (const LProcessorFeatures& set : features.Sets()) {
      image_test::FeatureSets::Use(set);
      // The kernel works in place, so every feature set gets its own copy and source keeps the
      // input for working out the expected values.
      rows.push_back(source);
      SpreadRowByTable(table.data(), rows.back().data(), count);
    }
    for (int x = 0; x < count; ++x) {
      const uint8_t* p = &source[size_t(x) * 4];
      // The division comes before the multiplication, so the mean is cut to a whole row number
      // first: 10, 20 and 31 sum to 61, the mean is 20, and the row starts at byte 5120.
      // Multiplying first would land between rows.
      const uint8_t* spread = &table[(p[0] + p[1] + p[2]) / 3 * 256];
      const std::vector<int> want = {spread[p[0]], spread[p[1]], spread[p[2]], p[3]};
      const uint8_t* got = &rows[0][size_t(x) * 4];
      ASSERT_EQ(std::vector<int>(got, got + 4), want) << count << " pixel " << x;
    }
    // The eight bytes behind the last pixel must still hold their input values.
    EXPECT_TRUE(std::equal(source.end() - 8, source.end(), rows[0].end() - 8)) << count;
    // Compares the whole buffers, spare bytes included, so the second feature set is held to the
    // row end as well. This needs Sets() to yield at least two entries.
    EXPECT_EQ(rows[1], rows[0]) << count;
  }
}

TEST(ColourKernelHelpers, ByteMixesAndOverlays) {
  // The third number is the weight of b out of 255. For 200, 100 and 64 that is (200 * 191 + 100 *
  // 64) / 255 = 174.9, and the expected 174 drops the fraction.
  const struct {
    uint8_t a, b, t, mixed;
  } mixes[] = {{0, 255, 0, 0}, {0, 255, 255, 255}, {0, 255, 128, 128}, {200, 100, 64, 174}, {255, 255, 77, 255}};
  for (const auto& c : mixes) EXPECT_EQ(MixBytes(c.a, c.b, c.t), c.mixed) << int(c.a) << " " << int(c.t);
  // The first operand picks the branch, and the pairs with 127 and 128 sit on either side of the
  // switch. Below it the values fit 2 * a * b / 256: 127 and 255 give 253. From 128 on they fit
  // 255 - 2 * (255 - a) * (255 - b) / 256: 128 and 0 give 255 - 253 = 2.
  const struct {
    uint8_t a, b, overlay;
  } overlays[] = {{200, 100, 189}, {100, 200, 156}, {128, 0, 2}, {127, 255, 253}, {0, 255, 0}, {255, 0, 255}};
  for (const auto& c : overlays) EXPECT_EQ(OverlayByte(c.a, c.b), c.overlay) << int(c.a) << " " << int(c.b);
}

TEST(ColourKernelHelpers, HistogramPercentiles) {
  uint32_t counts[256] = {};
  counts[10] = 5;
  counts[20] = 5;
  // The low search counts upwards and the high search downwards until n samples are reached. With
  // five samples at 10 and five at 20, n = 5 is met by the first bin found, n = 6 needs the
  // second, and n = 11 exceeds the total, which leaves 255 and 0.
  const struct {
    uint64_t n;
    int low, high;
  } cases[] = {{0, 0, 255}, {1, 10, 20}, {5, 10, 20}, {6, 20, 10}, {10, 20, 10}, {11, 255, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(FindLowPercentile(counts, c.n), c.low) << c.n;
    EXPECT_EQ(FindHighPercentile(counts, c.n), c.high) << c.n;
  }
  // A null histogram answers like one whose total is never reached.
  EXPECT_EQ(FindLowPercentile(nullptr, 1), 255);
  EXPECT_EQ(FindHighPercentile(nullptr, 1), 0);
  // The end indexes are never answers of their own search.
  uint32_t ends[256] = {};
  ends[255] = 100;
  ends[0] = 100;
  // One bin holds only 100 samples, so asking for 101 makes the search go through the whole range
  // to the far end.
  EXPECT_EQ(FindLowPercentile(ends, 101), 255);
  EXPECT_EQ(FindHighPercentile(ends, 101), 0);
}

TEST(ColourKernelHelpers, GaussianWeightAndLineBreaks) {
  EXPECT_NEAR(GaussianWeight(0, 1), 0.3989422804014327, 1e-15);
  EXPECT_NEAR(GaussianWeight(1, 1), 0.24197072451914337, 1e-15);
  // The distance is one standard deviation again, as in the line above, but the doubled width
  // halves the height: 0.24197 / 2 = 0.12099. The negative offset checks the symmetry.
  EXPECT_NEAR(GaussianWeight(-2, 2), 0.12098536225957168, 1e-15);
  // Two different break characters form one break of length 2 in either order, while a repeated
  // character is two breaks, so only the first counts. Text that merely contains a break later on
  // gives 0.
  const struct {
    const wchar_t* text;
    int length;
  } breaks[] = {{L"\r\n", 2}, {L"\n\r", 2}, {L"\n\n", 1}, {L"\r\r", 1}, {L"\rx", 1}, {L"\n", 1}, {L"x\n", 0}, {L"", 0}};
  for (const auto& c : breaks) EXPECT_EQ(LineBreakLength(c.text), c.length);
  EXPECT_EQ(LineBreakLength(nullptr), 0);
}

// --- levels and tone curve -------------------------------------------------------

TEST(LevelsTable, NeutralSettingsMapEveryValueToItself) {
  LLevelsTable levels;
  // Build(1) fills the byte table and Build(0) the RGB565 table, so each kind has to be built
  // before its table is read.
  levels.Build(1);
  for (int v = 0; v < 256; ++v) ASSERT_EQ(levels.byteTable[v], v);
  levels.Build(0);
  // The counter is 32 bits wide because a 16-bit one would wrap before reaching 65536 and the loop
  // would not end.
  for (uint32_t w = 0; w < 65536; ++w) ASSERT_EQ(levels.rgb565Table[w], w);
}

TEST(LevelsTable, BrightnessContrastGammaValues) {
  // Contrast 50 fits a factor of 1.5 * 1.5 = 2.25 about the middle: (100 - 127.5) * 2.25 + 127.5 =
  // 65.6, stored as 66. Contrast -100 makes the factor 0, so every input lands on 127.5, stored as
  // 128. Gamma 2 takes 64 to 255 * sqrt(64 / 255) = 127.7, stored as 128. Results outside 0 to 255
  // are clamped.
  const struct {
    int brightness, contrast;
    double gamma;
    int v, result;
  } cases[] = {
      {10, 0, 1.0, 0, 10},      {10, 0, 1.0, 250, 255}, {-300, 0, 1.0, 255, 0}, {2000000000, 0, 1.0, 1, 255},
      {0, 50, 1.0, 50, 0},      {0, 50, 1.0, 100, 66},  {0, 50, 1.0, 200, 255}, {0, -100, 1.0, 0, 128},
      {0, -100, 1.0, 255, 128}, {0, 0, 2.0, 64, 128},   {0, 0, 2.0, 128, 181},  {0, 0, 2.0, 255, 255},
      {0, 0, 0.5, 64, 16},      {0, 0, 0.5, 128, 64},
  };
  for (const auto& c : cases) {
    // A fresh object per case is needed: a second Build(1) on the same object would keep the first
    // case's table, because the dirty flag is not set here.
    LLevelsTable levels;
    levels.brightness = c.brightness;
    levels.contrast = c.contrast;
    levels.gamma = c.gamma;
    levels.Build(1);
    EXPECT_EQ(levels.byteTable[c.v], c.result) << c.brightness << " " << c.contrast << " " << c.gamma << " " << c.v;
  }
}

// The cached table is tied to the kind last built and to the dirty flag, not to the settings
// themselves. Code that changes a setting must therefore set dirty, or a Build of the same kind
// goes on serving the old values.
TEST(LevelsTable, RebuildsOnlyForANewKindOrWhenDirty) {
  LLevelsTable levels;
  levels.Build(1);
  levels.brightness = 20;
  levels.Build(1);  // same kind, not dirty: kept
  EXPECT_EQ(levels.byteTable[0], 0);
  levels.Build(2);  // another kind
  EXPECT_EQ(levels.byteTable[0], 20);
  levels.brightness = 30;
  // The kind stays 2 here, so without the flag the new brightness would not reach the table.
  levels.dirty = 1;
  levels.Build(2);
  EXPECT_EQ(levels.byteTable[0], 30);
  // Build clears the flag, so the caller sets it once per change and need not reset it.
  EXPECT_EQ(levels.dirty, 0);
  levels.Build(0);  // the RGB565 table for the new settings
  EXPECT_EQ(levels.rgb565Table[0], PackRgb565(30, 30, 30));
  // A gamma of 0 is a bad setting, not a crash.
  levels.gamma = 0;
  levels.dirty = 1;
  levels.Build(1);
  EXPECT_EQ(levels.byteTable[255], 255);
}

TEST(ToneCurve, TableValues) {
  LToneCurveTable curve;
  // A new curve is the identity before any Build, so using it unbuilt changes no values.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(curve.table[i], i);
  curve.Build(2.0);
  // The values fit 255 * (1 - (1 - i / 255)^2): for 64 that is 1 - 0.749 * 0.749 = 0.439, or 112,
  // and for 128 it is 0.752, or 192. Both ends stay fixed.
  const struct { int i, value; } cases[] = {{0, 0}, {64, 112}, {128, 192}, {255, 255}};
  for (const auto& c : cases) EXPECT_EQ(curve.table[c.i], c.value) << c.i;
  curve.Build(1.0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(curve.table[i], i);
  // A gamma that is not a number must still leave a defined table; the entry read here is 0.
  curve.Build(NAN);
  EXPECT_EQ(curve.table[100], 0);
}

TEST(ToneCurve, MapsColourOrLumaPerFormat) {
  LToneCurveTable curve;
  curve.Build(2.0);
  LNeverCancel never;
  LImage bgra;
  ASSERT_TRUE(bgra.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 1));
  SetBgra(bgra, 0, 0, 128, 64, 0, 77);
  // An alpha of 0 does not exempt a pixel: its colour goes through the table as well, and alpha
  // itself is left out.
  SetBgra(bgra, 1, 0, 255, 255, 255, 0);
  ASSERT_EQ(ApplyToneCurve(curve, bgra, never), L_DONE);
  EXPECT_EQ(Bgra(bgra, 0, 0), (std::vector<uint8_t>{192, 112, 0, 77}));
  EXPECT_EQ(Bgra(bgra, 1, 0), (std::vector<uint8_t>{255, 255, 255, 0}));

  LImage rgb24;
  ASSERT_TRUE(rgb24.Allocate(L_PIXEL_FORMAT_RGB24, 1, 1));
  At(rgb24, 0, 0)[0] = 64, At(rgb24, 0, 0)[1] = 128, At(rgb24, 0, 0)[2] = 0;
  ASSERT_EQ(ApplyToneCurve(curve, rgb24, never), L_DONE);
  EXPECT_EQ(At(rgb24, 0, 0)[0], 112);
  EXPECT_EQ(At(rgb24, 0, 0)[1], 192);

  // 16-bit words: fields widened (16 -> 132, 32 -> 130), mapped (132 -> 196,
  // 130 -> 194) and packed by truncation; the alpha bit of ARGB1555 stays.
  LImage argb;
  // Packing drops the low bits again: 196 >> 3 gives the 24 expected in a five-bit field, and 194
  // >> 2 gives the 48 expected in the six-bit green of RGB565. The second pixel has its top bit
  // clear, to show that the bit is kept and not set.
  ASSERT_TRUE(argb.Allocate(L_PIXEL_FORMAT_ARGB1555, 2, 1));
  SetWord(argb, 0, 0, uint16_t(0x8000 | 16 << 10 | 16 << 5 | 0));
  SetWord(argb, 1, 0, uint16_t(16 << 10));
  ASSERT_EQ(ApplyToneCurve(curve, argb, never), L_DONE);
  EXPECT_EQ(Word(argb, 0, 0), uint16_t(0x8000 | 24 << 10 | 24 << 5 | 0));
  EXPECT_EQ(Word(argb, 1, 0), uint16_t(24 << 10));
  LImage rgb565;
  ASSERT_TRUE(rgb565.Allocate(L_PIXEL_FORMAT_RGB565, 1, 1));
  SetWord(rgb565, 0, 0, uint16_t(16 << 11 | 32 << 5 | 31));
  ASSERT_EQ(ApplyToneCurve(curve, rgb565, never), L_DONE);
  EXPECT_EQ(Word(rgb565, 0, 0), uint16_t(24 << 11 | 48 << 5 | 31));

  // YUY2: only the luma bytes (every second byte from the first).
  LImage yuy2;
  ASSERT_TRUE(yuy2.Allocate(L_PIXEL_FORMAT_YUY2, 2, 1));
  // The bytes run luma, chroma, luma, chroma. The values 128 and 64 appear in both roles, so a
  // chroma byte sent through the table would show as 192 or 112.
  const uint8_t packed[4] = {128, 64, 64, 128};
  memcpy(yuy2.GetBits(), packed, 4);
  ASSERT_EQ(ApplyToneCurve(curve, yuy2, never), L_DONE);
  EXPECT_EQ(std::vector<uint8_t>(yuy2.GetBits(), yuy2.GetBits() + 4), (std::vector<uint8_t>{192, 64, 112, 128}));

  // Full-range I420: entries go through the studio mapping (192 -> 184, 0 ->
  // 16); the chroma planes stay.
  LImage full;
  ASSERT_TRUE(full.Allocate(L_PIXEL_FORMAT_I420_FULL, 2, 2));
  full.GetBits()[0] = 128;
  full.GetBits()[1] = 0;
  full.GetPlane1()[0] = 128;
  ASSERT_EQ(ApplyToneCurve(curve, full, never), L_DONE);
  EXPECT_EQ(full.GetBits()[0], 184);
  EXPECT_EQ(full.GetBits()[1], 16);
  EXPECT_EQ(full.GetPlane1()[0], 128);
  LImage i420;
  ASSERT_TRUE(i420.Allocate(L_PIXEL_FORMAT_I420, 2, 2));
  i420.GetBits()[3] = 128;
  ASSERT_EQ(ApplyToneCurve(curve, i420, never), L_DONE);
  // Here the curve's entry is stored as it is, 192, where the full-range image above holds 184 for
  // the same input.
  EXPECT_EQ(i420.GetBits()[3], 192);
}

TEST(ToneCurve, RefusesInvalidImagesAndStopsWhenCancelled) {
  LToneCurveTable curve;
  curve.Build(2.0);
  LNeverCancel never;
  LImage empty;
  EXPECT_EQ(ApplyToneCurve(curve, empty, never), L_FAILED);
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
  SetBgra(image, 0, 0, 128, 128, 128, 255);
  // Zero makes the first check report a cancel. The pixel still holds 128 and not 192, so that
  // check comes before any pixel is mapped.
  CancelAfter cancel(0);
  EXPECT_EQ(ApplyToneCurve(curve, image, cancel), L_CANCELLED);
  EXPECT_EQ(At(image, 0, 0)[0], 128);
}

// --- colour matrix -------------------------------------------------------------

TEST(ColourMatrix, ProductsPerChannel) {
  LNeverCancel never;
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 3, 1));
  SetBgra(image, 0, 0, 255, 128, 0, 9);
  SetBgra(image, 1, 0, 10, 20, 30, 40);
  SetBgra(image, 2, 0, 255, 255, 255, 255);
  LColourMatrix diagonal;
  // A weight of 255 is slightly less than one, since products are divided by 256: 255 * 255 / 256
  // = 254 and 128 * 255 / 256 = 127. The diagonal therefore darkens a little and is not an exact
  // identity.
  diagonal.weights[0] = diagonal.weights[4] = diagonal.weights[8] = 255;
  ASSERT_EQ(ApplyColourMatrix(diagonal, image, never), L_DONE);
  EXPECT_EQ(Bgra(image, 0, 0), (std::vector<uint8_t>{254, 127, 0, 9}));
  EXPECT_EQ(Bgra(image, 2, 0), (std::vector<uint8_t>{254, 254, 254, 255}));

  // Red from blue, green from red, blue from green; and a sum that saturates.
  LColourMatrix rotate;
  // The index is three times the input channel plus the output channel, both counted red, green,
  // blue. Blue to red is 2 * 3 + 0 = 6, red to green is 1, and green to blue is 1 * 3 + 2 = 5.
  // Pixels lie in memory the other way round, blue first.
  rotate.weights[6] = 128;               // output red: input blue
  rotate.weights[1] = 128;               // output green: input red
  rotate.weights[5] = 128;               // output blue: input green
  SetBgra(image, 1, 0, 10, 20, 30, 40);  // b 10, g 20, r 30
  ASSERT_EQ(ApplyColourMatrix(rotate, image, never), L_DONE);
  // Each output is half of its source channel: blue 20 / 2 = 10, green 30 / 2 = 15, red 10 / 2 =
  // 5.
  EXPECT_EQ(Bgra(image, 1, 0), (std::vector<uint8_t>{10, 15, 5, 40}));
  LColourMatrix all;
  // The count is in bytes, so this fills the nine weights only as long as a weight is one byte
  // wide. The sum for a white pixel is then about 3 * 254, well above the 255 at which it has to
  // stop.
  memset(all.weights, 255, 9);
  SetBgra(image, 2, 0, 255, 255, 255, 1);
  ASSERT_EQ(ApplyColourMatrix(all, image, never), L_DONE);
  EXPECT_EQ(Bgra(image, 2, 0), (std::vector<uint8_t>{255, 255, 255, 1}));

  LImage rgb565;
  ASSERT_TRUE(rgb565.Allocate(L_PIXEL_FORMAT_RGB565, 1, 1));
  SetWord(rgb565, 0, 0, uint16_t(31 << 11));  // pure red, widened to 255
  ASSERT_EQ(ApplyColourMatrix(rotate, rgb565, never), L_DONE);
  EXPECT_EQ(Word(rgb565, 0, 0), uint16_t(31 << 5));  // green 127 -> 6 bits 31
}

TEST(ColourMatrix, CancelFirstAndInvalidImages) {
  LColourMatrix matrix;
  LImage empty;
  CancelAfter cancel(0);
  // The same empty image gives two different results: the cancel check comes before the validity
  // check, so a cancelled caller does not see a failure.
  EXPECT_EQ(ApplyColourMatrix(matrix, empty, cancel), L_CANCELLED);
  LNeverCancel never;
  EXPECT_EQ(ApplyColourMatrix(matrix, empty, never), L_FAILED);
}

TEST(ColourMatrix, YuvImagesAreWorkedOnAsBgra32) {
  LNeverCancel never;
  LColourMatrix zero;  // every product 0: black, alpha kept
  LImage i420;
  ASSERT_TRUE(i420.Allocate(L_PIXEL_FORMAT_I420, 2, 2));
  // Only the luma is set. The chroma does not matter, because zero weights turn any converted
  // colour into black.
  memset(i420.GetBits(), 200, 4);
  ASSERT_EQ(ApplyColourMatrix(zero, i420, never), L_DONE);
  // The conversion replaces the caller's image, so code that runs after the matrix must read the
  // format again and not assume the one it passed in.
  ASSERT_EQ(i420.format, L_PIXEL_FORMAT_BGRA32);
  EXPECT_EQ(Bgra(i420, 1, 1), (std::vector<uint8_t>{0, 0, 0, 255}));
  // Palette images have no conversion yet: refused, not changed.
  LImage index8;
  ASSERT_TRUE(index8.Allocate(L_PIXEL_FORMAT_INDEX8, 2, 2));
  EXPECT_EQ(ApplyColourMatrix(zero, index8, never), L_FAILED);
  EXPECT_EQ(index8.format, L_PIXEL_FORMAT_INDEX8);
  LToneCurveTable curve;
  EXPECT_EQ(ApplyToneCurve(curve, index8, never), L_FAILED);
  EXPECT_EQ(index8.format, L_PIXEL_FORMAT_INDEX8);
}

// --- chroma key ------------------------------------------------------------------

TEST(ChromaKey, AutomaticModeAndThresholds) {
  LChromaKey green;
  green.keyGreen = 255;
  green.SetMode(2);
  EXPECT_EQ(green.mode, 0);  // chroma distance
  // The key's chroma follows the usual full-range formulas: Cb = 128 - 0.3313 * 255 = 43.5, stored
  // as 44, and Cr = 128 - 0.4187 * 255 = 21.2, stored as 21.
  EXPECT_EQ(green.keyCb, 44);
  EXPECT_EQ(green.keyCr, 21);
  // In this mode the limits are stored squared, 10 * 10 and 20 * 20, so they compare with a
  // squared distance and no root is needed per pixel.
  green.SetThresholds(10, 20);
  EXPECT_EQ(green.low, 100);
  EXPECT_EQ(green.high, 400);

  LChromaKey grey;
  // The channels differ by 4 here and still count as grey, which selects the RGB distance. Chroma
  // would tell such a key from other greys poorly. Further down, red 133 makes the difference 5
  // and the choice flips.
  grey.keyBlue = 128, grey.keyGreen = 128, grey.keyRed = 132;
  grey.SetMode(2);
  EXPECT_EQ(grey.mode, 1);  // RGB distance
  // RGB limits are scaled by 1152 instead of squared. Reversed or equal inputs still end with the
  // high limit above the low one: 30 and 20 become 20 and 31, 255 and 255 become 254 and 255, 0
  // and 0 become 0 and 1. The span between them is thus not zero for these inputs.
  const struct {
    int low, high, storedLow, storedHigh;
  } cases[] = {{10, 20, 11520, 23040},
               {30, 20, 20 * 1152, 31 * 1152},
               {255, 255, 254 * 1152, 255 * 1152},
               {0, 0, 0, 1152}};
  for (const auto& c : cases) {
    grey.SetThresholds(c.low, c.high);
    EXPECT_EQ(grey.low, c.storedLow) << c.low << " " << c.high;
    EXPECT_EQ(grey.high, c.storedHigh) << c.low << " " << c.high;
  }
  grey.keyRed = 133;
  grey.SetMode(2);
  EXPECT_EQ(grey.mode, 0);
}

TEST(ChromaKey, PixelsBelowBetweenAndAboveTheThresholds) {
  LChromaKey key;
  key.keyBlue = key.keyGreen = key.keyRed = 100;
  // The argument is not the value stored in mode: 0 asks for the RGB distance, 1 for the chroma
  // distance, and 2 lets the key colour decide.
  key.SetMode(0);
  key.SetThresholds(10, 100);
  // Between the limits the colour is scaled by the key alpha: 150 * 245 / 255 = 144. An input
  // alpha of 200 scales it once more, to 113, and the output alpha is the smaller of 200 and 245.
  // Above the high limit the pixel passes unchanged, even when it is translucent.
  const struct {
    uint8_t in[4];
    uint8_t out[4];
  } rgb[] = {
      {{100, 100, 100, 255}, {0, 0, 0, 0}},
      {{255, 255, 255, 200}, {255, 255, 255, 200}},
      {{150, 150, 150, 200}, {113, 113, 113, 200}},  // distance 22,500: key alpha 245
      {{150, 150, 150, 255}, {144, 144, 144, 245}},
  };
  for (const auto& c : rgb) {
    uint8_t out[4];
    ApplyChromaKey(key, c.in, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(c.out, c.out + 4)) << int(c.in[0]);
  }

  LChromaKey green;
  green.keyGreen = 255;
  green.SetMode(1);
  green.SetThresholds(30, 60);  // 900 .. 3,600
  // The key alpha is linear between the limits: (2080 - 900) * 255 / (3600 - 900) = 111. The
  // colour shrinks with it, 30 to 13 and 200 to 87. The outer two cases lie just below 900 and
  // just above 3600.
  const struct {
    uint8_t in[4];
    uint8_t out[4];
  } chroma[] = {
      {{0, 200, 0, 255}, {0, 0, 0, 0}},          // distance 853
      {{30, 200, 30, 255}, {13, 87, 13, 111}},   // 2,080: key alpha 111
      {{60, 200, 60, 255}, {60, 200, 60, 255}},  // 3,748
  };
  for (const auto& c : chroma) {
    uint8_t pixel[4];
    memcpy(pixel, c.in, 4);
    // Input and output are the same four bytes, so the kernel may not overwrite a channel that it
    // still has to read.
    ApplyChromaKey(green, pixel, pixel);  // in place
    EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 4), std::vector<uint8_t>(c.out, c.out + 4)) << int(c.in[0]);
  }
}

// --- coloured frame --------------------------------------------------------------

bool IsFrame(LImage& image, int x, int y) { return Bgra(image, x, y) == std::vector<uint8_t>{10, 20, 30, 255}; }

// The background 1, 2, 3, 4 differs from the frame colour in every channel, alpha included, so
// IsFrame cannot mistake an untouched pixel for a painted one.
void FrameImage(LImage& image, int shape, double fraction, int width = 100, int height = 50) {
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, width, height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) SetBgra(image, x, y, 1, 2, 3, 4);
  LFrameShape frame;
  frame.fraction = fraction;
  frame.blue = 10, frame.green = 20, frame.red = 30;
  frame.shape = shape;
  LNeverCancel never;
  ASSERT_EQ(PaintFrame(never, frame, image), L_DONE);
}

TEST(PaintFrame, RectangleLeavesTheInnerRectangle) {
  LImage image;
  FrameImage(image, 0, 0.1);
  int painted = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) {
      // The margin is the fraction of the shorter side, 0.1 * 50 = 5, and applies to all four
      // sides. The untouched area thus runs from 5 to 99 - 5 = 94 across and from 5 to 49 - 5 = 44
      // down.
      const bool inside = x >= 5 && x <= 94 && y >= 5 && y <= 44;
      if (inside)
        ASSERT_EQ(Bgra(image, x, y), (std::vector<uint8_t>{1, 2, 3, 4})) << x << " " << y;
      else
        ASSERT_TRUE(IsFrame(image, x, y)) << x << " " << y;
      painted += !inside;
    }
  EXPECT_EQ(painted, 100 * 50 - 90 * 40);
}

TEST(PaintFrame, RoundedCircleAndDiamondShapes) {
  // The centre is (49.5, 24.5). The circle takes the inner half width, 44.5, as its radius, so it
  // reaches past the top edge: (49, 0) is clear and (5, 0) is frame. The diamond has its tips at
  // the middles of the inner sides: for (49, 6), 0.5 / 44.5 + 18.5 / 19.5 = 0.96 is inside, while
  // (49, 5) gives 1.01 and is frame.
  const struct {
    int shape, x, y;
    bool frame;
  } cases[] = {
      {L_FRAME_ROUNDED, 4, 20, true},   {L_FRAME_ROUNDED, 5, 5, true},    {L_FRAME_ROUNDED, 7, 7, false},
      {L_FRAME_ROUNDED, 5, 10, false},  {L_FRAME_ROUNDED, 10, 5, false},  {L_FRAME_ROUNDED, 94, 44, true},
      {L_FRAME_ROUNDED, 91, 41, false}, {L_FRAME_CIRCLE, 49, 24, false},  {L_FRAME_CIRCLE, 0, 24, true},
      {L_FRAME_CIRCLE, 4, 24, true},    {L_FRAME_CIRCLE, 6, 24, false},   {L_FRAME_CIRCLE, 49, 0, false},
      {L_FRAME_CIRCLE, 5, 0, true},     {L_FRAME_DIAMOND, 49, 24, false}, {L_FRAME_DIAMOND, 5, 24, true},
      {L_FRAME_DIAMOND, 7, 24, false},  {L_FRAME_DIAMOND, 49, 5, true},   {L_FRAME_DIAMOND, 49, 6, false},
      {L_FRAME_DIAMOND, 10, 10, true},
  };
  for (const auto& c : cases) {
    LImage image;
    FrameImage(image, c.shape, 0.1);
    EXPECT_EQ(IsFrame(image, c.x, c.y), c.frame) << c.shape << ": " << c.x << " " << c.y;
  }
  // A diamond on a rectangle of zero width paints nothing.
  LImage narrow;
  // The margin is half of 11, cut to 5, so the inner rectangle runs from column 5 to column 5.
  // Dividing by its width would be a division by zero.
  FrameImage(narrow, L_FRAME_DIAMOND, 0.5, 11, 50);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 11; ++x) ASSERT_FALSE(IsFrame(narrow, x, y));
}

TEST(PaintFrame, SixteenBitPixelsAndRefusals) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_RGB565, 4, 4));
  LFrameShape frame;
  // On a 4 by 4 image this makes a margin of one pixel, so only columns and rows 1 and 2 stay
  // clear.
  frame.fraction = 0.25;
  frame.red = 255;
  LNeverCancel never;
  ASSERT_EQ(PaintFrame(never, frame, image), L_DONE);
  EXPECT_EQ(Word(image, 0, 0), uint16_t(31 << 11));
  // Nothing has filled the image, so this also relies on Allocate handing out zeroed pixels.
  EXPECT_EQ(Word(image, 1, 1), 0);
  EXPECT_EQ(Word(image, 2, 2), 0);
  EXPECT_EQ(Word(image, 3, 2), uint16_t(31 << 11));

  frame.fraction = NAN;
  EXPECT_EQ(PaintFrame(never, frame, image), L_FAILED);
  // Restores a valid fraction, so the cancel check is the only reason left for the next call to
  // stop.
  frame.fraction = 0.25;
  CancelAfter cancel(0);
  EXPECT_EQ(PaintFrame(cancel, frame, image), L_CANCELLED);
  LImage yuv;
  ASSERT_TRUE(yuv.Allocate(L_PIXEL_FORMAT_I420, 4, 4));
  // Unlike the colour matrix, the frame does not convert a YUV image but refuses it.
  EXPECT_EQ(PaintFrame(never, frame, yuv), L_FAILED);
  LImage empty;
  EXPECT_EQ(PaintFrame(never, frame, empty), L_FAILED);
}

// --- lens distortion -------------------------------------------------------------

TEST(LensDistortion, ZeroStrengthCopiesTheSource) {
  for (int format : {0, 1, 2, 3, 6}) {
    LImage source;
    Fill(source, format, 5, 3, uint8_t(format));
    LImage destination;
    LImageInfo header;
    header.Init(format, 5, 3);
    destination.SetInfo(header);  // no pixels yet: made from the header
    LLensDistortion lens;
    // With zero strength the scale must have no effect; if it were applied, the result would be a
    // zoomed picture and not a copy.
    lens.scale = 0.5f;
    ASSERT_EQ(ApplyLensDistortion(lens, destination, source), L_DONE) << format;
    for (int y = 0; y < 3; ++y)
      EXPECT_EQ(memcmp(At(destination, 0, y), At(source, 0, y), 5 * GetPixelStep(format)), 0) << format;
  }
}

TEST(LensDistortion, NearestAndBilinearSamples) {
  // Blue is 100 x the column: the samples show where the source was read.
  LImage source;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 4));
  // Blue is 50 times the column and green 50 times the row, so a result of 50, 50 names source
  // pixel (1, 1). The largest value, 150, fits a byte.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) SetBgra(source, x, y, uint8_t(50 * x), uint8_t(50 * y), 0, 255);
  LLensDistortion lens;
  lens.strength = 1.0f;
  lens.scale = 0.5f;
  LImage destination;
  ASSERT_TRUE(destination.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 4));
  ASSERT_EQ(ApplyLensDistortion(lens, destination, source), L_DONE);
  // The centre (2, 2) reads itself; the corner (0, 0) reads (1.0388, 1.0388).
  EXPECT_EQ(Bgra(destination, 2, 2), (std::vector<uint8_t>{100, 100, 0, 255}));
  // The nearest sample of 1.0388 is column 1 and row 1, hence 50 and 50. Bilinear sampling below
  // keeps the fraction: 1.0388 * 50 = 51.94.
  EXPECT_EQ(Bgra(destination, 0, 0), (std::vector<uint8_t>{50, 50, 0, 255}));
  lens.bilinear = 1;
  ASSERT_EQ(ApplyLensDistortion(lens, destination, source), L_DONE);
  EXPECT_EQ(Bgra(destination, 0, 0), (std::vector<uint8_t>{52, 52, 0, 255}));  // 51.94 rounded
  EXPECT_EQ(Bgra(destination, 2, 2), (std::vector<uint8_t>{100, 100, 0, 255}));

  // Scaled out beyond the source: the destination pixel stays as it was.
  lens.bilinear = 0;
  lens.strength = -1.0f;
  lens.scale = 2.0f;
  // The destination still holds the previous result, so a marker that the source does not contain
  // is needed to tell an untouched pixel from a rewritten one.
  SetBgra(destination, 0, 0, 7, 7, 7, 7);
  ASSERT_EQ(ApplyLensDistortion(lens, destination, source), L_DONE);
  EXPECT_EQ(Bgra(destination, 0, 0), (std::vector<uint8_t>{7, 7, 7, 7}));
  EXPECT_EQ(Bgra(destination, 2, 2), (std::vector<uint8_t>{100, 100, 0, 255}));
}

TEST(LensDistortion, RefusesMismatchesAndBadNumbers) {
  LImage source;
  Fill(source, L_PIXEL_FORMAT_BGRA32, 4, 4, 1);
  LImage other;
  ASSERT_TRUE(other.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 5));
  LLensDistortion lens;
  // The sizes differ by one row and the next pair differs in format; either is enough for a
  // refusal, even at the default strength.
  EXPECT_EQ(ApplyLensDistortion(lens, other, source), L_FAILED);
  LImage bgr;
  ASSERT_TRUE(bgr.Allocate(L_PIXEL_FORMAT_BGR24, 4, 4));
  EXPECT_EQ(ApplyLensDistortion(lens, bgr, source), L_FAILED);
  LImage destination;
  ASSERT_TRUE(destination.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 4));
  lens.strength = NAN;
  EXPECT_EQ(ApplyLensDistortion(lens, destination, source), L_FAILED);
  lens.strength = 1e30f;  // the diagonal over the strength is 0
  EXPECT_EQ(ApplyLensDistortion(lens, destination, source), L_FAILED);
  LImage empty;
  // Puts the strength back to a valid value, so the empty source is the only thing wrong in the
  // last call.
  lens.strength = 0;
  EXPECT_EQ(ApplyLensDistortion(lens, destination, empty), L_FAILED);
}

// --- curves --------------------------------------------------------------------

TEST(Curves, CatmullRomThroughItsMiddlePoints) {
  // The curve is evaluated between the second and third knots; the outer two only shape the slope
  // there. Points on a line must give back that line.
  const double knots[4] = {0, 1, 2, 3};
  const double line[4] = {0, 10, 20, 30};
  EXPECT_NEAR(CatmullRomAt(knots, line, 1.0), 10, 1e-6);
  EXPECT_NEAR(CatmullRomAt(knots, line, 1.5), 15, 1e-6);
  EXPECT_NEAR(CatmullRomAt(knots, line, 2.0), 20, 1e-6);
  const double step[4] = {0, 0, 10, 10};
  EXPECT_NEAR(CatmullRomAt(knots, step, 1.5), 5, 1e-6);  // symmetric S
  // Coinciding end knots (a doubled end point) stay finite.
  const double doubled[4] = {0, 0, 1, 1};
  const double ends[4] = {10, 10, 20, 20};
  // The first two knots coincide, and so do the last two, which is how a segment at the end of a
  // curve looks when it has no further neighbour. A knot difference of zero must not reach a
  // division.
  EXPECT_NEAR(CatmullRomAt(doubled, ends, 0.0), 10, 1e-6);
  EXPECT_NEAR(CatmullRomAt(doubled, ends, 0.5), 15, 1e-6);
  EXPECT_NEAR(CatmullRomAt(doubled, ends, 1.0), 20, 1e-6);
}

TEST(Curves, SegmentsFillTheTableBetweenTheirPoints) {
  LCurve curve;
  EXPECT_TRUE(curve.IsIdentity());
  ASSERT_EQ(curve.points.size(), 2u);
  EXPECT_EQ(curve.points[1].x, 255);
  // Fills the table with a marker, so that the entries a segment writes can be told from those it
  // must leave alone.
  memset(curve.table, 7, 256);
  EXPECT_FALSE(curve.IsIdentity());
  // Evenly spaced points on a line: the segment is that line.
  BuildCurveSegment(curve, {0, 0}, {85, 85}, {170, 170}, {255, 255});
  // Both end points belong to the segment, so entries 85 and 170 are written while 84 and 171 keep
  // the marker.
  for (int i = 85; i <= 170; ++i) ASSERT_EQ(curve.table[i], i);
  EXPECT_EQ(curve.table[84], 7);
  EXPECT_EQ(curve.table[171], 7);

  // A bent curve meets its points, leaves no gap and rises throughout.
  memset(curve.table, 7, 256);
  BuildCurveSegment(curve, {0, 0}, {64, 128}, {192, 160}, {255, 255});
  EXPECT_EQ(curve.table[64], 128);
  EXPECT_EQ(curve.table[192], 160);
  // The comparison allows equal neighbours, since rounding to bytes repeats values where the slope
  // is below one: this segment climbs only 32 steps over 128 entries.
  for (int i = 65; i <= 192; ++i) ASSERT_GE(curve.table[i], curve.table[i - 1]) << i;
  EXPECT_EQ(curve.table[63], 7);
  EXPECT_EQ(curve.table[193], 7);

  // Points out of order change nothing.
  memset(curve.table, 7, 256);
  BuildCurveSegment(curve, {0, 0}, {100, 100}, {50, 50}, {255, 255});
  for (int i = 0; i < 256; ++i) ASSERT_EQ(curve.table[i], 7);
}

TEST(Curves, ChannelTablesThenTheMaster) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) SetBgra(image, x, y, 10, 20, 30, 40);
  LCurve invert, half, identity;
  // Writes the tables directly, without control points, because ApplyCurves is judged here by
  // table lookups alone.
  for (int i = 0; i < 256; ++i) invert.table[i] = uint8_t(255 - i), half.table[i] = uint8_t(i / 2);
  LNeverCancel never;
  // One row in the normal orientation: red inverted, the rest untouched.
  ASSERT_EQ(ApplyCurves(&identity, &invert, nullptr, &identity, image, never, 0, 1), L_DONE);
  // The curves are passed as master, red, green, blue, and a null curve leaves its channel alone.
  // Red becomes 255 - 30 = 225.
  EXPECT_EQ(Bgra(image, 0, 0), (std::vector<uint8_t>{10, 20, 225, 40}));
  EXPECT_EQ(Bgra(image, 1, 0), (std::vector<uint8_t>{10, 20, 225, 40}));
  EXPECT_EQ(Bgra(image, 0, 1), (std::vector<uint8_t>{10, 20, 30, 40}));
  // Transposed, the first "row" is the first column; the master halves after the channel table.
  ASSERT_EQ(ApplyCurves(&half, &invert, nullptr, nullptr, image, never, 4, 1), L_DONE);
  EXPECT_EQ(Bgra(image, 0, 0), (std::vector<uint8_t>{5, 10, 15, 40}));
  // The order matters: red 30 is inverted to 225 and then halved to 112. Halving first would give
  // 15 and then 240.
  EXPECT_EQ(Bgra(image, 0, 1), (std::vector<uint8_t>{5, 10, 112, 40}));
  EXPECT_EQ(Bgra(image, 1, 1), (std::vector<uint8_t>{10, 20, 30, 40}));
  // A cancel after the first row keeps that row's work.
  CancelAfter cancel(0);
  EXPECT_EQ(ApplyCurves(nullptr, nullptr, &invert, nullptr, image, cancel, 0, 2), L_CANCELLED);
  // The cancel check follows the row, so green is already inverted to 235 in row 0 although the
  // call reports L_CANCELLED. Red 225 is left from the first call, as the transposed one did not
  // reach this column.
  EXPECT_EQ(Bgra(image, 1, 0), (std::vector<uint8_t>{10, 235, 225, 40}));
  EXPECT_EQ(Bgra(image, 1, 1), (std::vector<uint8_t>{10, 20, 30, 40}));
  // More rows than the image has, and no image.
  EXPECT_EQ(ApplyCurves(nullptr, &identity, &identity, &identity, image, never, 0, 99), L_DONE);
  LImage empty;
  EXPECT_EQ(ApplyCurves(nullptr, nullptr, nullptr, nullptr, empty, never, 0, 1), L_FAILED);
}

// --- raster placement and record storage -----------------------------------------

struct PlacementCall {
  int calls = 0;
  int bytesPerPixel = 0;
  const void* parameters = nullptr;
};
// The callback is a plain function that cannot carry a test object, so its findings go through
// this global. It is reset before each group of calls whose results are read.
PlacementCall g_placement;

// Stands in for a real placement routine: it notes what it was given and reports success through
// status, moving no pixels.
void RecordPlacement(LImage&, const void* parameters, int* status, LImage&, int bytesPerPixel) {
  ++g_placement.calls;
  g_placement.bytesPerPixel = bytesPerPixel;
  g_placement.parameters = parameters;
  *status = L_DONE;
}

TEST(RasterPlacement, PassesTheFormatsPixelSize) {
  const int block = 5;
  // Starts with a value that is neither result, so the check below shows that status is written
  // even when no routine is installed.
  int status = -1;
  LImage a, b;
  ASSERT_TRUE(a.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
  ASSERT_TRUE(b.Allocate(L_PIXEL_FORMAT_BGRA32, 3, 3));
  // Clears whatever routine an earlier test may have installed.
  SetRasterPlacement(nullptr);
  EXPECT_FALSE(RunRasterPlacement(a, &status, &block, b));  // nothing installed
  EXPECT_EQ(status, L_FAILED);
  SetRasterPlacement(RecordPlacement);
  const struct { int format, bytes; } cases[] = {{0, 4}, {1, 3}, {2, 2}, {3, 2}, {4, 2}, {5, 4}};
  for (const auto& c : cases) {
    LImage source, destination;
    ASSERT_TRUE(source.Allocate(c.format, 2, 2));
    // The sizes differ on purpose; source and destination only have to share a format.
    ASSERT_TRUE(destination.Allocate(c.format, 4, 1));
    g_placement = PlacementCall();
    EXPECT_TRUE(RunRasterPlacement(source, &status, &block, destination)) << c.format;
    EXPECT_EQ(g_placement.bytesPerPixel, c.bytes) << c.format;
    EXPECT_EQ(g_placement.parameters, &block);
    EXPECT_EQ(status, L_DONE);
  }
  g_placement = PlacementCall();
  LImage rgb24, yuv, empty;
  ASSERT_TRUE(rgb24.Allocate(L_PIXEL_FORMAT_RGB24, 2, 2));
  ASSERT_TRUE(yuv.Allocate(L_PIXEL_FORMAT_I420, 2, 2));
  EXPECT_FALSE(RunRasterPlacement(rgb24, &status, &block, rgb24));
  EXPECT_FALSE(RunRasterPlacement(yuv, &status, &block, yuv));
  EXPECT_FALSE(RunRasterPlacement(a, &status, &block, rgb24));  // formats differ
  EXPECT_FALSE(RunRasterPlacement(empty, &status, &block, a));
  // The refusals must happen before the callback is reached, and the count shows that none of the
  // four calls got there.
  EXPECT_EQ(g_placement.calls, 0);
  // The routine stays installed after the test ends, so it is removed here to keep it from later
  // callers.
  SetRasterPlacement(nullptr);
}

TEST(RecordStorage, FreshRecordsAndReallocation) {
  auto array = AllocByteValueArray(3);
  ASSERT_TRUE(array);
  EXPECT_EQ(array->count, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(array->records[i].value, 0);
    EXPECT_EQ(array->records[i].byte, 255);
  }
  // Changes a record so that the next step can show whether old contents survive.
  array->records[0].value = 9;
  ASSERT_TRUE(ReallocRecords(array.get(), 5));
  EXPECT_EQ(array->count, 5);
  // Reallocation gives fresh records instead of keeping the old ones: the 9 is gone. A caller that
  // needs the old values has to save them first.
  EXPECT_EQ(array->records[0].value, 0);
  EXPECT_EQ(array->records[4].byte, 255);
  // A size of zero is a valid, empty array, while a negative size or a null array is refused.
  EXPECT_TRUE(ReallocRecords(array.get(), 0));
  EXPECT_EQ(array->count, 0);
  EXPECT_FALSE(ReallocRecords(array.get(), -1));
  EXPECT_FALSE(ReallocRecords(nullptr, 1));
  EXPECT_FALSE(AllocByteValueArray(-1));
}

TEST(LensDistortion, YuvSourcesGiveABgra32Destination) {
  LImage source;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_I420, 4, 4));
  memset(source.GetBits(), 235, 16);
  LImage destination;
  ASSERT_TRUE(destination.Allocate(L_PIXEL_FORMAT_I420, 4, 4));
  LLensDistortion lens;
  ASSERT_EQ(ApplyLensDistortion(lens, destination, source), L_DONE);
  ASSERT_EQ(destination.format, L_PIXEL_FORMAT_BGRA32);
  // The destination changes its format, but the source is only read through a conversion and stays
  // I420 for the caller.
  EXPECT_EQ(source.format, L_PIXEL_FORMAT_I420);
  LImage converted;
  LImageInfo header;
  header.Init(L_PIXEL_FORMAT_BGRA32, 4, 4);
  converted.SetInfo(header);
  // Converts the same source separately as the reference. The chroma planes were not set, which
  // does no harm because both results come from the same bytes.
  ASSERT_TRUE(ConvertImage(source, converted));
  for (int y = 0; y < 4; ++y) EXPECT_EQ(memcmp(At(destination, 0, y), At(converted, 0, y), 16), 0);
}

// --- flattening onto black -------------------------------------------------------

TEST(MakeOpaqueOnBlack, TranslucentPixelsBecomeOpaque) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 3, 1));
  // The colour is scaled by alpha over 255: 200 * 128 / 255 = 100, and likewise 50 and 25. At
  // alpha 0 nothing of the colour remains, and the pixel becomes opaque black.
  SetBgra(image, 0, 0, 200, 100, 50, 128);
  SetBgra(image, 1, 0, 200, 100, 50, 255);
  SetBgra(image, 2, 0, 200, 100, 50, 0);
  ASSERT_EQ(MakeOpaqueOnBlack(image), L_DONE);
  EXPECT_EQ(Bgra(image, 0, 0), (std::vector<uint8_t>{100, 50, 25, 255}));
  EXPECT_EQ(Bgra(image, 1, 0), (std::vector<uint8_t>{200, 100, 50, 255}));
  EXPECT_EQ(Bgra(image, 2, 0), (std::vector<uint8_t>{0, 0, 0, 255}));

  LImage argb;
  ASSERT_TRUE(argb.Allocate(L_PIXEL_FORMAT_ARGB1555, 2, 1));
  // The single alpha bit allows no blending. With the top bit clear, 0x1234 turns into opaque
  // black, 0x8000; 0x9234 has the bit set and stays as it is.
  SetWord(argb, 0, 0, 0x1234);
  SetWord(argb, 1, 0, 0x9234);
  ASSERT_EQ(MakeOpaqueOnBlack(argb), L_DONE);
  EXPECT_EQ(Word(argb, 0, 0), 0x8000);
  EXPECT_EQ(Word(argb, 1, 0), 0x9234);

  LImage bgr;
  ASSERT_TRUE(bgr.Allocate(L_PIXEL_FORMAT_BGR24, 1, 1));
  At(bgr, 0, 0)[0] = 9;
  // A format without alpha is opaque already, so this succeeds and changes nothing, unlike the
  // empty image below, which fails.
  EXPECT_EQ(MakeOpaqueOnBlack(bgr), L_DONE);
  EXPECT_EQ(At(bgr, 0, 0)[0], 9);
  LImage empty;
  EXPECT_EQ(MakeOpaqueOnBlack(empty), L_FAILED);
}

}  // namespace
