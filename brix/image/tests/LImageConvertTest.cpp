/*
 * Checks whole-image conversion between pixel formats and the rectangle copy that converts as it
 * goes. Most tests build a source with allocated pixels and a destination that is only a header,
 * let ConvertImage fill the destination, then compare bytes. The stride tests instead place both
 * images over guarded memory, so that a refusal can be shown to have written nothing and a success
 * to have stayed inside its planes. Table entries from GetImageConverter are also called on their
 * own, because callers can reach them without the checks in ConvertImage. The last test drives a
 * loop over two pixel iterators and reads its three result codes.
 */
#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LRgb16.h"
#include "image/LYuv.h"

#include "gen/LCancelCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Fills every byte of an image's planes with a repeatable pattern.
void FillPattern(LImage& image, uint32_t seed) {
  uint8_t* bits = image.GetBits();
  for (uint32_t i = 0; i < image.GetDataSize32(); ++i) {
    // The multiplication wraps at 32 bits, which is well defined for unsigned values. Bits 16 to
    // 23 are taken because the low bits of such a generator repeat after very few steps. Row
    // padding is filled too, since the loop runs over the whole data size.
    seed = seed * 1103515245u + 12345u;
    bits[i] = static_cast<uint8_t>(seed >> 16);
  }
}

// A valid source of the format: NV12 gets explicit strides.
bool MakeSource(LImage& image, int format, int width, int height) {
  LImageInfo info;
  info.Init(format, width, height);
  if (format == L_PIXEL_FORMAT_NV12) {
    info.stride0 = width;
    // One U and one V byte for every two columns, rounded up: width 5 gives 3 pairs, so 6 bytes.
    info.stride1 = (width + 1) / 2 * 2;
  }
  if (!image.Create(info)) return false;
  // The seed depends on the format, so sources of different formats get different patterns.
  FillPattern(image, 77u + format);
  return true;
}

// A header without pixels, for a destination that the conversion has to fill. The NV12 strides
// must stay equal to those in MakeSource, or the NV12 copy could not match its source byte for
// byte.
LImageInfo TargetHeader(int format, int width, int height) {
  LImageInfo info;
  info.Init(format, width, height);
  if (format == L_PIXEL_FORMAT_NV12) {
    info.stride0 = width;
    info.stride1 = (width + 1) / 2 * 2;
  }
  return info;
}

// Compares the planes as raw memory, row padding included, so it suits only images whose strides
// agree. The sizes are compared before memcmp, which keeps it from reading past the shorter image.
bool SamePixels(LImage& a, LImage& b) {
  return a.format == b.format && a.GetDataSize32() == b.GetDataSize32() &&
         memcmp(a.GetBits(), b.GetBits(), a.GetDataSize32()) == 0;
}

TEST(ConvertImage, EveryPairOfTheThirteenFormats) {
  // '=' copy, 'D' own converter, 'P' through BGRA32, '-' refused.
  const char* const matrix[L_PIXEL_FORMAT_COUNT] = {
      "=DDDDDDDDD---",  // 0 BGRA32
      "D=DDDDDDDD---",  // 1 BGR24
      "DD=DDDDDDD---",  // 2 RGB565
      "DDD=DDDDDD---",  // 3 ARGB1555
      "DDDD=DDDDD---",  // 4 RGB555
      "DDDDD=DDDD---",  // 5 RGBA32
      "DDDDDD=DDD---",  // 6 RGB24
      "DDDDDPP=DP---",  // 7 YUY2
      "DDDDDPPD=D---",  // 8 I420
      "DDDDDPPPD=---",  // 9 I420 full range
      "--------D-=--",  // 10 NV12
      "-----------=-",  // 11 INDEX4
      "------------=",  // 12 INDEX8
  };
  // The first index of the matrix is the source format and the second the target. A new format
  // needs both a row and a column here.
  for (int from = 0; from < L_PIXEL_FORMAT_COUNT; ++from) {
    for (int to = 0; to < L_PIXEL_FORMAT_COUNT; ++to) {
      const char kind = matrix[from][to];
      SCOPED_TRACE(testing::Message() << from << " -> " << to << " '" << kind << "'");
      // Only pairs with a converter of their own, plain copies included, have a table entry. For
      // 'P' the entry is null although ConvertImage succeeds, so a null entry alone does not mean
      // that a pair is refused.
      EXPECT_EQ(GetImageConverter(from, to) != nullptr, kind == '=' || kind == 'D');

      LImage source;
      // Both sides are odd so that the rounding of the chroma planes is exercised: 5 x 3 pixels
      // have 3 x 2 chroma samples.
      ASSERT_TRUE(MakeSource(source, from, 5, 3));
      LImage destination;
      destination.SetInfo(TargetHeader(to, 5, 3));
      EXPECT_EQ(ConvertImage(source, destination), kind != '-');
      if (kind == '=') {
        EXPECT_TRUE(SamePixels(destination, source));
      } else if (kind == 'P') {
        // The pivot gives what the two conversions give one after the other.
        LImage pivot, expected;
        pivot.SetInfo(TargetHeader(L_PIXEL_FORMAT_BGRA32, 5, 3));
        expected.SetInfo(TargetHeader(to, 5, 3));
        ASSERT_TRUE(ConvertImage(source, pivot));
        ASSERT_TRUE(ConvertImage(pivot, expected));
        EXPECT_TRUE(SamePixels(destination, expected));
      }
    }
  }
  // Format numbers just outside the table, on either side, must give null and not index past it.
  EXPECT_EQ(GetImageConverter(-1, 0), nullptr);
  EXPECT_EQ(GetImageConverter(0, 13), nullptr);
}

TEST(ConvertImage, RefusesInvalidSourcesAndSizeMismatches) {
  LImage source, destination;
  destination.SetInfo(TargetHeader(L_PIXEL_FORMAT_BGR24, 4, 4));
  // The destination is valid here, so the refusal can only come from the source.
  EXPECT_FALSE(ConvertImage(source, destination));  // no pixels
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 3));
  // Now the source has pixels, but 3 rows against the 4 of the destination. The same source
  // converts below once the heights agree.
  EXPECT_FALSE(ConvertImage(source, destination));
  destination.SetInfo(TargetHeader(L_PIXEL_FORMAT_BGR24, 4, 3));
  EXPECT_TRUE(ConvertImage(source, destination));
  // A destination with strides of its own keeps them.
  LImage padded;
  LImageInfo info = TargetHeader(L_PIXEL_FORMAT_BGR24, 4, 3);
  // Four BGR24 pixels need 12 bytes, so 64 leaves a wide gap that a recomputed stride would close.
  info.stride0 = 64;
  padded.SetInfo(info);
  ASSERT_TRUE(ConvertImage(source, padded));
  EXPECT_EQ(padded.stride0, 64);
}

// An image over memory of exactly its header's data size with guard bytes
// on both sides; the header words are set as given, whatever they say.
struct GuardedImage {
  // Bytes of guard on each side; an overrun is noticed only if it lands within this distance of
  // the planes.
  static constexpr size_t kGuard = 256;
  // Declared before the image that borrows it: members are destroyed in reverse order, so the
  // memory outlives the image.
  std::vector<uint8_t> memory;
  LImage image;

  explicit GuardedImage(const LImageInfo& header) {
    memory.assign(size_t(header.GetDataSize64()) + 2 * kGuard, 0x5A);
    image.AttachStore(header, new LBorrowedImageStore(memory.data() + kGuard));
    // Assigns only the header part of the image, so the strides under test are in place whatever
    // attaching the store did with them.
    static_cast<LImageInfo&>(image) = header;
  }
  // Covers the pixels as well as the guards, so it holds only if no byte was changed. It is meant
  // for targets of refused conversions and must be asked before anything fills the image.
  bool Untouched() const {
    return std::count(memory.begin(), memory.end(), uint8_t(0x5A)) == std::ptrdiff_t(memory.size());
  }
  // Looks at the guards alone, for targets whose pixels were rightly written.
  bool GuardsIntact() const {
    const auto same = [](const uint8_t* p) {
      return std::count(p, p + kGuard, uint8_t(0x5A)) == std::ptrdiff_t(kGuard);
    };
    return same(memory.data()) && same(memory.data() + memory.size() - kGuard);
  }
};

// One header to try, good or bad. A field fits is true when every plane has strides and rows
// enough for the width and height.
struct StrideCase {
  const char* what;
  int format, width, height, stride0, stride1, stride2;
  int chromaHeight;  // 0: the default
  bool fits;
};

// Starts from a regular header and overwrites all three strides, zeros included, so a case must
// state each stride its format uses. It serves the fitting cases too.
LImageInfo BadHeader(const StrideCase& c) {
  LImageInfo info = TargetHeader(c.format, c.width, c.height);
  info.stride0 = c.stride0;
  info.stride1 = c.stride1;
  info.stride2 = c.stride2;
  if (c.chromaHeight) info.chromaHeight1 = info.chromaHeight2 = c.chromaHeight;
  return info;
}

TEST(ConvertImage, RefusesStridesThatDoNotHoldTheirRows) {
  // The exact sizes for 5 columns: BGRA32 20 bytes, YUY2 three pairs of 4 bytes, so 12, NV12 three
  // chroma pairs of 2, so 6, INDEX4 two and a half bytes rounded up to 3. A BGRA32 stride of 19 is
  // wrong even for the last row: it would end at byte 2 * 19 + 20 = 58, while three strides make
  // 57.
  const StrideCase cases[] = {
      {"BGRA32 rows exactly", L_PIXEL_FORMAT_BGRA32, 5, 3, 20, 0, 0, 0, true},
      {"BGR24 rows exactly, no rounding", L_PIXEL_FORMAT_BGR24, 5, 3, 15, 0, 0, 0, true},
      {"RGB565 rows exactly", L_PIXEL_FORMAT_RGB565, 5, 3, 10, 0, 0, 0, true},
      {"YUY2 odd width: three pairs", L_PIXEL_FORMAT_YUY2, 5, 3, 12, 0, 0, 0, true},
      {"I420 planes exactly", L_PIXEL_FORMAT_I420, 5, 3, 5, 3, 3, 0, true},
      {"NV12 planes exactly", L_PIXEL_FORMAT_NV12, 5, 3, 5, 6, 0, 0, true},
      {"INDEX4 half bytes", L_PIXEL_FORMAT_INDEX4, 5, 3, 3, 0, 0, 0, true},
      {"BGRA32 stride a byte short", L_PIXEL_FORMAT_BGRA32, 5, 3, 19, 0, 0, 0, false},
      {"BGRA32 zero stride", L_PIXEL_FORMAT_BGRA32, 5, 3, 0, 0, 0, 0, false},
      {"BGRA32 negative stride", L_PIXEL_FORMAT_BGRA32, 5, 3, -20, 0, 0, 0, false},
      {"BGR24 stride a byte short", L_PIXEL_FORMAT_BGR24, 5, 3, 14, 0, 0, 0, false},
      {"RGB565 stride a byte short", L_PIXEL_FORMAT_RGB565, 5, 3, 9, 0, 0, 0, false},
      {"RGBA32 one row, stride short", L_PIXEL_FORMAT_RGBA32, 5, 1, 16, 0, 0, 0, false},
      {"RGB24 stride a byte short", L_PIXEL_FORMAT_RGB24, 5, 3, 14, 0, 0, 0, false},
      {"YUY2 stride of width x 2 misses the last pair", L_PIXEL_FORMAT_YUY2, 5, 3, 10, 0, 0, 0, false},
      {"I420 luma stride short", L_PIXEL_FORMAT_I420, 5, 3, 4, 3, 3, 0, false},
      {"I420 U stride short", L_PIXEL_FORMAT_I420, 5, 3, 5, 2, 3, 0, false},
      {"I420 V stride short", L_PIXEL_FORMAT_I420, 5, 3, 5, 3, 2, 0, false},
      {"I420 negative U stride", L_PIXEL_FORMAT_I420, 5, 3, 5, -3, 3, 0, false},
      {"I420 chroma rows short", L_PIXEL_FORMAT_I420, 4, 4, 4, 2, 2, 1, false},
      {"I420 full-range luma stride short", L_PIXEL_FORMAT_I420_FULL, 5, 3, 4, 3, 3, 0, false},
      {"NV12 luma stride short", L_PIXEL_FORMAT_NV12, 5, 3, 4, 6, 0, 0, false},
      {"NV12 pair stride a byte short", L_PIXEL_FORMAT_NV12, 5, 3, 5, 5, 0, 0, false},
      {"NV12 zero pair stride", L_PIXEL_FORMAT_NV12, 5, 3, 5, 0, 0, 0, false},
      {"NV12 negative luma stride", L_PIXEL_FORMAT_NV12, 5, 3, -5, 6, 0, 0, false},
      {"NV12 chroma rows short", L_PIXEL_FORMAT_NV12, 4, 4, 4, 4, 0, 1, false},
      {"INDEX8 stride a byte short", L_PIXEL_FORMAT_INDEX8, 5, 3, 4, 0, 0, 0, false},
  };
  for (const StrideCase& c : cases) {
    EXPECT_EQ(BadHeader(c).StridesHoldRows(), c.fits) << c.what;
    // Each header meets all thirteen formats on the other side, once as source and once as target,
    // so each converter has to check both of its images.
    for (int other = 0; other < L_PIXEL_FORMAT_COUNT; ++other) {
      for (const bool asSource : {true, false}) {
        const int from = asSource ? c.format : other, to = asSource ? other : c.format;
        SCOPED_TRACE(testing::Message() << c.what << (asSource ? " as source" : " as target") << ": " << from << " -> "
                                        << to);
        const LImageInfo sourceHeader = asSource ? BadHeader(c) : TargetHeader(from, c.width, c.height);
        const LImageInfo targetHeader = asSource ? TargetHeader(to, c.width, c.height) : BadHeader(c);
        // Formats 0 to 9 all reach each other, directly or through BGRA32. Beyond them only pairs
        // with a table entry convert, such as NV12 to I420 or a copy of an indexed image.
        const bool pairConverts = GetImageConverter(from, to) || (from <= 9 && to <= 9);
        {
          GuardedImage source(sourceHeader), target(targetHeader);
          FillPattern(source.image, 5);
          // Taken after the pattern is written and with the guards, so any write to the source
          // shows.
          const std::vector<uint8_t> sourceBytes = source.memory;
          EXPECT_EQ(ConvertImage(source.image, target.image), c.fits && pairConverts);
          EXPECT_TRUE(source.memory == sourceBytes);
          // When the source is the bad side the target is sound, yet it must stay untouched: the
          // check has to come before the first row is written.
          EXPECT_TRUE(c.fits ? target.GuardsIntact() : target.Untouched());
        }
        // The table entry on its own, where the pair has one.
        const LImageConverter entry = GetImageConverter(from, to);
        if (!entry) continue;
        // Fresh images, because the conversion above may have written to the first target. Note
        // that a table entry takes the target first and the source second, the reverse of
        // ConvertImage.
        GuardedImage source(sourceHeader), target(targetHeader);
        // For this pair ConvertImage still refuses a target with short strides, while the entry
        // alone succeeds. The guarded memory stays at its fill value because the new pixels live
        // elsewhere.
        if (entry == ConvertNv12ToI420 && !asSource) {
          // This entry makes its target anew, whatever its header said.
          EXPECT_TRUE(entry(target.image, source.image));
          EXPECT_TRUE(target.Untouched());
          continue;
        }
        EXPECT_EQ(entry(target.image, source.image), c.fits);
        EXPECT_TRUE(c.fits ? target.GuardsIntact() : target.Untouched());
      }
    }
  }
}

TEST(ConvertImage, RefusesRowsPastThirtyTwoBits) {
  // 2^29 pixels of four bytes are 2^31 bytes a row: no 32-bit stride holds
  // them, so a small stride must not be taken as holding them.
  LImageInfo header;
  header.InitPlain(L_PIXEL_FORMAT_BGRA32, 1 << 29, 1);
  header.stride0 = 16;
  EXPECT_FALSE(header.StridesHoldRows());
  // INT32_MAX is 2^31 - 1, one byte less than the row, so even the largest stride falls short. A
  // row size computed in 32 bits would turn negative and pass against either stride.
  header.stride0 = INT32_MAX;
  EXPECT_FALSE(header.StridesHoldRows());
  // The RGB24 row takes 3 * 2^29 bytes, which still fits 32 bits but is far beyond its stride of
  // 16, so both images are bad here.
  GuardedImage source([] {
    LImageInfo h;
    h.InitPlain(L_PIXEL_FORMAT_RGB24, 1 << 29, 1);
    h.stride0 = 16;
    return h;
  }());
  header.stride0 = 16;
  GuardedImage target(header);
  EXPECT_FALSE(ConvertImage(source.image, target.image));
  EXPECT_FALSE(GetImageConverter(L_PIXEL_FORMAT_RGB24, L_PIXEL_FORMAT_BGRA32)(target.image, source.image));
  EXPECT_TRUE(target.Untouched());
}

// One pixel and what it becomes, as bytes in memory order; from and to are the format numbers of
// the matrix above.
struct RgbCase {
  int from;
  std::vector<uint8_t> pixel;
  int to;
  std::vector<uint8_t> expected;
};

// A 16-bit pixel as its two bytes, low byte first.
std::vector<uint8_t> Word(uint16_t w) { return {uint8_t(w), uint8_t(w >> 8)}; }

TEST(ConvertImage, RgbRowRules) {
  // To trace one: B 10, G 20, R 30 in five bits each are 1, 2 and 3, and 3 << 10 | 2 << 5 | 1 is
  // 0x0C41; alpha of 128 or more adds 0x8000. Widening repeats the top bits: in 0x1807 red 3
  // becomes 3 << 3 | 3 >> 2 = 24 and blue 7 becomes 57.
  const RgbCase cases[] = {
      {0, {10, 20, 30, 40}, 5, {30, 20, 10, 40}},
      {0, {10, 20, 30, 40}, 6, {30, 20, 10}},
      {0, {10, 20, 30, 40}, 1, {10, 20, 30}},
      {0, {10, 20, 30, 40}, 3, Word(0x0C41)},   // alpha 40: bit clear
      {0, {10, 20, 30, 128}, 3, Word(0x8C41)},  // alpha 128: bit set
      {0, {10, 20, 30, 127}, 3, Word(0x0C41)},
      {5, {30, 20, 10, 40}, 0, {10, 20, 30, 40}},
      {5, {30, 20, 10, 40}, 1, {10, 20, 30}},
      {5, {30, 20, 10, 200}, 3, Word(0x8C41)},
      {6, {30, 20, 10}, 1, {10, 20, 30}},
      {6, {30, 20, 10}, 5, {30, 20, 10, 255}},
      {6, {30, 20, 10}, 0, {10, 20, 30, 255}},
      {6, {255, 0, 0}, 4, Word(0xFC00)},
      {6, {255, 0, 0}, 2, Word(0xF800)},
      {1, {0xFF, 0x80, 0x08}, 2, Word(0x0C1F)},
      {1, {0xFF, 0x80, 0x08}, 4, Word(0x861F)},
      {1, {0xFF, 0x80, 0x08}, 3, Word(0x861F)},  // no alpha in the source: opaque
      {1, {10, 20, 30}, 6, {30, 20, 10}},
      {2, Word(0xFFFF), 1, {255, 255, 255}},
      {2, Word(0x0000), 0, {0, 0, 0, 255}},
      {2, Word(0x07E0), 6, {0, 255, 0}},
      {2, Word(0x07E0), 4, Word(0x03E0)},
      {2, Word(0x07E0), 3, Word(0x83E0)},
      {2, Word(0x1807), 5, {24, 0, 57, 255}},    // plain replication, no rounding nudges
      {3, Word(0x7FFF), 0, {255, 255, 255, 0}},
      {3, Word(0x8000), 0, {0, 0, 0, 255}},
      {3, Word(0x7FFF), 5, {255, 255, 255, 0}},
      {3, Word(0xFFFF), 4, Word(0x7FFF)},
      {3, Word(0x83E0), 2, Word(0x07E0)},
      {3, Word(0x0421), 2, Word(0x0841)},        // green 1 -> 2: its top bit 0 fills the new low bit
      {3, Word(0x7FFF), 1, {255, 255, 255}},
      {4, Word(0x03E0), 2, Word(0x07E0)},
      {4, Word(0x03E0), 3, Word(0x83E0)},        // whatever bit 15 held
      {4, Word(0xFFFF), 0, {255, 255, 255, 255}},
      {4, Word(0x7C00), 6, {255, 0, 0}},
  };
  for (const RgbCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " case "
                                    << (&c - cases));
    // Nine columns (a group of eight and one more) and two rows.
    LImage source;
    ASSERT_TRUE(source.Allocate(c.from, 9, 2));
    // The copy below reads inStep bytes from the case's pixel, so each case must list exactly the
    // bytes of its source format.
    const int inStep = GetPixelStep(c.from), outStep = GetPixelStep(c.to);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 9; ++x)
        memcpy(source.GetBits() + y * source.stride0 + x * inStep, c.pixel.data(), inStep);
    LImage destination;
    destination.SetInfo(TargetHeader(c.to, 9, 2));
    ASSERT_TRUE(ConvertImage(source, destination));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 9; ++x) {
        const uint8_t* p = destination.GetBits() + y * destination.stride0 + x * outStep;
        ASSERT_EQ(std::vector<uint8_t>(p, p + outStep), c.expected) << x << "," << y;
      }
  }
}

TEST(ConvertImage, ByteOrderFormatsRoundTrip) {
  // Both formats keep four full bytes a pixel, so going there and back loses nothing, alpha
  // included. Formats with fewer bits could not pass this.
  const int formats[] = {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_RGBA32};
  for (int a : formats)
    for (int b : formats) {
      LImage source, middle, back;
      ASSERT_TRUE(MakeSource(source, a, 7, 3));
      middle.SetInfo(TargetHeader(b, 7, 3));
      back.SetInfo(TargetHeader(a, 7, 3));
      ASSERT_TRUE(ConvertImage(source, middle));
      ASSERT_TRUE(ConvertImage(middle, back));
      EXPECT_TRUE(SamePixels(source, back)) << a << " <-> " << b;
    }
}

// Gives the same answer at every poll and counts the polls, so a test can tell that the loop asked
// at all.
class CountingCancel : public LNeverCancel {
 public:
  explicit CountingCancel(bool answer) : answer_(answer) {}
  bool IsCancelled() override {
    ++polls;
    return answer_;
  }
  int polls = 0;

 private:
  bool answer_;
};

TEST(CopyRectConvertLoop, ConvertsTheRectangleAndStopsOnCancel) {
  EXPECT_EQ(SelectCopyRectConvertLoop(0, 0), nullptr);
  EXPECT_EQ(SelectCopyRectConvertLoop(0, 7), nullptr);
  EXPECT_EQ(SelectCopyRectConvertLoop(8, 0), nullptr);
  int pairs = 0;
  for (int a = 0; a <= 6; ++a)
    for (int b = 0; b <= 6; ++b) pairs += SelectCopyRectConvertLoop(a, b) != nullptr;
  // Seven RGB formats make 49 ordered pairs; the 42 with a loop leave out seven, as many as there
  // are pairs of equal formats.
  EXPECT_EQ(pairs, 42);

  LImage source, destination;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_RGB24, 6, 4));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      uint8_t* p = source.GetBits() + y * source.stride0 + x * 3;
      // Each pixel carries its own position, red for x and green for y, so a result shows which
      // source pixel it came from.
      p[0] = uint8_t(x);
      p[1] = uint8_t(y);
      p[2] = 99;
    }
  // The checks for 0 below rely on the new image starting out zeroed.
  ASSERT_TRUE(destination.Allocate(L_PIXEL_FORMAT_BGRA32, 5, 5));
  const auto run = [&](LCancelCheck& cancel) {
    // New iterators for each run, so the second starts at the first row again. The source
    // rectangle begins at (1, 1) and the destination one at (2, 0), so destination (x, y) comes
    // from source (x - 1, y + 1).
    LPixelIterator from, to;
    EXPECT_TRUE(from.AttachRectForRead(source, 1, 1, 3, 3, 0));
    EXPECT_TRUE(to.AttachRect(destination, 2, 0, 3, 3));
    return SelectCopyRectConvertLoop(L_PIXEL_FORMAT_RGB24, L_PIXEL_FORMAT_BGRA32)(from, to, 3, 3,
                                                                                 cancel);
  };
  const auto pixel = [&](int x, int y) {
    uint32_t w;
    memcpy(&w, destination.GetBits() + y * destination.stride0 + x * 4, 4);
    return w;
  };

  CountingCancel cancelled(true);
  // Result 1 means cancelled. Even with a cancel pending from the start the first row is
  // completed, so the loop stops between rows and never within one.
  EXPECT_EQ(run(cancelled), 1);
  EXPECT_EQ(pixel(4, 0), 0xFF030163u);  // first row written: R 3, G 1, B 99
  EXPECT_EQ(pixel(2, 1), 0u);           // nothing after it

  CountingCancel never(false);
  // Result 0 means that all rows were converted. The pixels left of the rectangle and below it
  // must keep their zeros.
  EXPECT_EQ(run(never), 0);
  EXPECT_GE(never.polls, 1);
  EXPECT_EQ(pixel(2, 0), 0xFF010163u);
  EXPECT_EQ(pixel(4, 2), 0xFF030363u);
  EXPECT_EQ(pixel(1, 0), 0u);
  EXPECT_EQ(pixel(2, 3), 0u);

  // Never attached to an image, so it has no pixel to give; the loop reports that as 2, distinct
  // from a cancel.
  LPixelIterator exhausted, to;
  ASSERT_TRUE(to.Attach(destination, 0));
  EXPECT_EQ(SelectCopyRectConvertLoop(1, 0)(exhausted, to, 1, 1, never), 2);
}

}  // namespace
