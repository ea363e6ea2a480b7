/*
 * Checks the GIF reader from raw bytes to pixels. Most tests build a file in memory with
 * GifBuilder, and others use stored fixtures or damaged copies of them. ParseGif turns a byte
 * source into a GifDocument with its tables, controls and frames, and only after it returns L_DONE
 * does DrawGifFirstFrame paint the first frame into a BGRA image and report a depth. DecodeGif
 * runs the decode in one call and leaves its results in a Decoded, while tests that look inside
 * the document make the calls themselves. The reader or stream behind a source is declared before
 * the document, so it outlives it.
 */
#include "image/LGifReader.h"

#include "KCancelAfter.h"
#include "KDamagedInput.h"
#include "KGrowthRatio.h"
#include "KTestSupport.h"
#include "LGifTestSupport.h"

#include "image/LImage.h"

#include "gen/LFile.h"
#include "gen/LFileStream.h"
#include "gen/LMemoryReader.h"
#include "gen/LStream.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using gif_test::Decoded;
using gif_test::DecodeGif;
using gif_test::GifBuilder;
using gif_test::PixelAt;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kGrey = 0x808080;

// The BGRA word of an opaque or transparent 0xRRGGBB colour.
uint32_t Opaque(uint32_t rgb) { return 0xFF000000u | rgb; }
uint32_t Clear(uint32_t rgb) { return rgb & 0xFFFFFFu; }

// A 4x4 image at (2, 2) on a 10x10 screen with background index 1. Index 1 (green) falls on pixels
// 0, 3, 6 and so on up to 15 in row order, and the rest are red. The cut and cancel tests use the
// same file, so a change here alters what they cover too.
std::string TwoColourImageAt22() {
  std::vector<uint8_t> indexes(16);
  for (size_t i = 0; i < 16; ++i) indexes[i] = uint8_t(i % 3 == 0);
  return GifBuilder().Header().Screen(10, 10, {kRed, kGreen}, 1).Image(2, 2, 4, 4, indexes).Trailer().bytes;
}

TEST(LGifReaderTest, FirstImageIsDrawnOnATransparentScreen) {
  Decoded d;
  DecodeGif(TwoColourImageAt22(), &d);
  ASSERT_EQ(d.Status(), L_DONE);
  ASSERT_EQ(d.image.format, L_PIXEL_FORMAT_BGRA32);
  ASSERT_EQ(d.image.width, 10);
  ASSERT_EQ(d.image.height, 10);
  EXPECT_EQ(d.depth, 1);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
      // Outside: the background colour (index 1) with alpha 0.
      uint32_t expected = Clear(kGreen);
      // Repeats the builder's pattern from the screen position: (5, 2) is image pixel 3 and green,
      // (3, 3) is pixel 1 * 4 + 1 = 5 and red.
      if (inside) expected = Opaque(((y - 2) * 4 + (x - 2)) % 3 == 0 ? kGreen : kRed);
      EXPECT_EQ(PixelAt(d.image, x, y), expected) << x << "," << y;
    }
  }
}

TEST(LGifReaderTest, BackgroundWithoutAGlobalEntryIsClearWhite) {
  // Background index 5 lies beyond the 2-entry table; a local table serves
  // the image.
  const std::string bytes =
      GifBuilder().Header().Screen(3, 1, {kRed, kGreen}, 5).Image(0, 0, 1, 1, {1}, {kBlue, kGrey}).Trailer().bytes;
  // Background and image look up different tables: index 1 of the local table paints pixel 0 grey,
  // while the missing global entry 5 leaves pixel 1 white with alpha 0.
  Decoded d;
  DecodeGif(bytes, &d);
  ASSERT_EQ(d.Status(), L_DONE);
  EXPECT_EQ(PixelAt(d.image, 0, 0), Opaque(kGrey));
  EXPECT_EQ(PixelAt(d.image, 1, 0), 0x00FFFFFFu);
  const std::string noTable = GifBuilder().Header().Screen(2, 1, {}).Image(0, 0, 1, 1, {3}).Trailer().bytes;
  DecodeGif(noTable, &d);
  ASSERT_EQ(d.Status(), L_DONE);
  // Without a table the indexes' code size gives the depth: callers take 0
  // for a failed load.
  EXPECT_EQ(d.depth, 2);
  EXPECT_EQ(PixelAt(d.image, 0, 0), 0xFF000000u);  // no table at all: opaque black
  EXPECT_EQ(PixelAt(d.image, 1, 0), 0x00FFFFFFu);
}

// Indexes at or beyond the table's count are drawn opaque black, as with no
// table at all, and read nothing past the table: here the table ends right
// before a page that may not be read.
TEST(LGifReaderTest, IndexesBeyondTheTableReadNothingOutsideIt) {
  // The minimum code size of 2 lets the data carry indexes 2 and 3 although the table has only two
  // entries.
  const std::string bytes =
      GifBuilder().Header().Screen(4, 1, {kRed, kBlue}).Image(0, 0, 4, 1, {0, 1, 2, 3}, {}, false, 2).Trailer().bytes;
  LMemoryReader reader;
  reader.Init(bytes.data(), bytes.size());
  GifDocument document{GifByteSource(&reader)};
  LNeverCancel never;
  ASSERT_EQ(ParseGif(&document, never), L_DONE);
  ASSERT_NE(document.globalTable, nullptr);
  ASSERT_EQ(document.globalTable->count, 2u);

  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const size_t page = system.dwPageSize;
  uint8_t* pages = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  DWORD old = 0;
  // The second page faults on any access. Two entries of 3 bytes are placed in the last 6 bytes of
  // the first page, so reading even one byte of an entry 2 would crash the test instead of passing
  // unnoticed.
  ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &old));
  uint8_t* guarded = pages + page - 6;
  memcpy(guarded, document.globalTable->entries, 6);
  uint8_t* own = document.globalTable->entries;
  document.globalTable->entries = guarded;

  LImage image;
  int depth = 0;
  const LResult result = DrawGifFirstFrame(&document, never, &image, &depth);
  // The document gets its own array back, and the pages are released, before the result is
  // asserted: a failed ASSERT_EQ returns at once and would otherwise leave the document pointing
  // into the guarded pages.
  document.globalTable->entries = own;
  VirtualFree(pages, 0, MEM_RELEASE);
  ASSERT_EQ(result, L_DONE);
  EXPECT_EQ(PixelAt(image, 0, 0), Opaque(kRed));
  EXPECT_EQ(PixelAt(image, 1, 0), Opaque(kBlue));
  EXPECT_EQ(PixelAt(image, 2, 0), 0xFF000000u);
  EXPECT_EQ(PixelAt(image, 3, 0), 0xFF000000u);
}

TEST(LGifReaderTest, InterlacedRowsComeFromTheirPasses) {
  // A 1x10 image whose data holds index k at data row k.
  std::vector<uint32_t> table;
  // Each index has its own grey, so a pixel's colour tells which data row it was taken from.
  for (uint32_t k = 0; k < 16; ++k) table.push_back(k * 0x101010u);
  std::vector<uint8_t> data;
  for (uint8_t k = 0; k < 10; ++k) data.push_back(k);
  const std::string bytes =
      GifBuilder().Header().Screen(1, 10, table).Image(0, 0, 1, 10, data, {}, true).Trailer().bytes;
  Decoded d;
  DecodeGif(bytes, &d);
  ASSERT_EQ(d.Status(), L_DONE);
  // Image rows 0..9 in the order the passes store them: 0, 8 | 4 | 2, 6 | 1, 3, 5, 7, 9.
  const int dataRowOfImageRow[10] = {0, 5, 3, 6, 2, 7, 4, 8, 1, 9};
  for (int y = 0; y < 10; ++y) EXPECT_EQ(PixelAt(d.image, 0, y), Opaque(dataRowOfImageRow[y] * 0x101010u)) << y;
  // Whatever the height, the mapping must be a permutation: each row lands below h and no slot is
  // used twice. The small heights leave some passes empty; with h = 4, for example, the pass that
  // starts at row 4 has no rows.
  for (uint32_t h : {1u, 2u, 3u, 4u, 5u, 8u, 9u, 17u, 64u}) {
    std::vector<bool> used(h);
    for (uint32_t r = 0; r < h; ++r) {
      const uint32_t at = GifBufferRow(r, h, true);
      ASSERT_LT(at, h) << h;
      EXPECT_FALSE(used[at]) << h << " " << r;
      used[at] = true;
    }
    // Without interlacing rows stay where they are; the last row is checked for each height.
    EXPECT_EQ(GifBufferRow(h - 1, h, false), h - 1);
  }
}

TEST(LGifReaderTest, TransparentIndexLeavesTheBackground) {
  // Background and transparent index are both 0, so a skipped pixel shows the red of entry 0 with
  // alpha 0. Only the alpha tells it from a drawn one, which would be opaque red.
  const std::string bytes = GifBuilder()
                                .Header()
                                .Screen(4, 1, {kRed, kBlue}, 0)
                                .GraphicControl(0x01, 10, 0)
                                .Image(0, 0, 4, 1, {0, 1, 0, 1})
                                .Trailer()
                                .bytes;
  Decoded d;
  DecodeGif(bytes, &d);
  ASSERT_EQ(d.Status(), L_DONE);
  EXPECT_EQ(PixelAt(d.image, 0, 0), Clear(kRed));
  EXPECT_EQ(PixelAt(d.image, 1, 0), Opaque(kBlue));
  EXPECT_EQ(PixelAt(d.image, 2, 0), Clear(kRed));
  // Without the flag the same index is an ordinary colour.
  const std::string opaque =
      GifBuilder().Header().Screen(2, 1, {kRed, kBlue}, 1).GraphicControl(0x00, 10, 0).Image(0, 0, 2, 1, {0, 1}).bytes;
  DecodeGif(opaque, &d);
  ASSERT_EQ(d.Status(), L_DONE);
  EXPECT_EQ(PixelAt(d.image, 0, 0), Opaque(kRed));
}

TEST(LGifReaderTest, AnimationYieldsItsFirstImageAndKeepsEveryFrame) {
  // Three frames under two graphic controls. The first control, 0x08, means disposal 2 without
  // transparency; the second, 0x05, means disposal 1 with transparency. The middle image has no
  // control of its own, and a comment stands before it to show that a comment does not end the
  // control's reach.
  const std::string bytes = GifBuilder()
                                .Header()
                                .Screen(2, 2, {kRed, kGreen, kBlue, kGrey})
                                .NetscapeLoop(0)
                                .GraphicControl(0x08, 20, 0)
                                .Image(0, 0, 2, 2, {1, 1, 1, 1})
                                .Comment("between frames")
                                .Image(1, 1, 1, 1, {2})
                                .GraphicControl(0x05, 30, 3)
                                .Image(0, 0, 2, 2, {3, 3, 3, 3})
                                .Trailer()
                                .bytes;
  LMemoryReader reader;
  reader.Init(bytes.data(), bytes.size());
  GifDocument document{GifByteSource(&reader)};
  LNeverCancel never;
  ASSERT_EQ(ParseGif(&document, never), L_DONE);
  EXPECT_EQ(document.version, 2);
  ASSERT_EQ(document.frameCount, 3u);
  const GifFrame* first = document.frames;
  const GifFrame* second = first->next;
  const GifFrame* third = second->next;
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->next, nullptr);
  // A graphic control stays in force until the next one.
  ASSERT_NE(first->graphicControl, nullptr);
  // The pointers are compared, not the values: both frames refer to the same control object, so
  // neither frame can be its sole owner.
  EXPECT_EQ(first->graphicControl, second->graphicControl);
  EXPECT_EQ(first->graphicControl->delay, 20);
  EXPECT_EQ(first->graphicControl->Disposal(), 2);
  ASSERT_NE(third->graphicControl, nullptr);
  EXPECT_EQ(third->graphicControl->delay, 30);
  EXPECT_TRUE(third->graphicControl->HasTransparency());
  EXPECT_EQ(second->left, 1);
  EXPECT_EQ(second->top, 1);
  LImage image;
  int depth = 0;
  ASSERT_EQ(DrawGifFirstFrame(&document, never, &image, &depth), L_DONE);
  EXPECT_EQ(depth, 2);
  // The first frame is all index 1, green. Had the later frames been drawn as well, blue or grey
  // would show.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(PixelAt(image, i % 2, i / 2), Opaque(kGreen));
}

TEST(LGifReaderTest, HeadersAndBlocksThatAreRefusedOrAccepted) {
  const std::vector<uint8_t> one = {0};
  // The lambda returns the builder by value, because a deduced return type drops the reference.
  // Each case can therefore add its own tail without touching the others, and nothing refers to
  // the temporary builder afterwards.
  auto image = [&](const char* header) {
    return GifBuilder().Header(header).Screen(1, 1, {kRed, kBlue}).Image(0, 0, 1, 1, one);
  };
  // Strings with zero bytes are given an explicit length, since construction from a plain literal
  // would stop at the first zero. In most cases a good image comes before the odd block, so a
  // refusal there shows that one whole image does not excuse a malformed block after it. A missing
  // trailer is accepted, but only when there is an image, and bytes after the trailer are not
  // looked at. Minimum code sizes 1 and 9 lie just outside the range 2 to 8.
  struct Case {
    const char* name;
    std::string bytes;
    LResult expected;
  } cases[] = {
      {"lower-case signature and version", image("gif89a").Trailer().bytes, L_DONE},
      {"87a", image("GIF87a").Trailer().bytes, L_DONE},
      {"version 90a", image("GIF90a").Trailer().bytes, L_FAILED},
      {"signature GIT", image("GIT89a").Trailer().bytes, L_FAILED},
      {"no trailer", image("GIF89a").bytes, L_DONE},
      {"no image, no trailer", GifBuilder().Header().Screen(1, 1, {kRed}).bytes, L_FAILED},
      {"no image, trailer", GifBuilder().Header().Screen(1, 1, {kRed}).Trailer().bytes, L_FAILED},
      {"bytes after the trailer", image("GIF89a").Trailer().Raw("junk").bytes, L_DONE},
      {"stray byte between blocks", image("GIF89a").Raw("\x07").Trailer().bytes, L_FAILED},
      {"unknown extension label", image("GIF89a").Raw(std::string("\x21\x02\x00", 3)).Trailer().bytes, L_FAILED},
      {"graphic control of size 5",
       image("GIF89a").Raw(std::string("\x21\xF9\x05\x00\x00\x00\x00\x00\x00", 9)).Trailer().bytes, L_FAILED},
      {"graphic control without terminator",
       image("GIF89a").Raw(std::string("\x21\xF9\x04\x00\x00\x00\x00\x01", 8)).Trailer().bytes, L_FAILED},
      {"plain text skipped",
       image("GIF89a")
           .Raw(std::string("\x21\x01\x0C", 3) + std::string(12, '\0') + std::string("\x02hi\x00", 4))
           .Trailer()
           .bytes,
       L_DONE},
      {"plain text of size 11",
       image("GIF89a")
           .Raw(std::string("\x21\x01\x0B", 3) + std::string(11, '\0') + std::string(1, '\0'))
           .Trailer()
           .bytes,
       L_FAILED},
      {"application of size 10",
       image("GIF89a")
           .Raw(std::string("\x21\xFF\x0A", 3) + std::string(10, 'x') + std::string(1, '\0'))
           .Trailer()
           .bytes,
       L_FAILED},
      {"comment skipped", image("GIF89a").Comment(std::string(600, 'c')).Trailer().bytes, L_DONE},
      {"minimum code size 1",
       GifBuilder().Header().Screen(1, 1, {kRed, kBlue}).Image(0, 0, 1, 1, one, {}, false, 1).Trailer().bytes,
       L_FAILED},
      {"minimum code size 9",
       GifBuilder()
           .Header()
           .Screen(1, 1, {kRed, kBlue})
           .Raw(std::string("\x2C\0\0\0\0\1\0\1\0\0\x09\x01\x00\x00;", 15))
           .bytes,
       L_FAILED},
  };
  for (const Case& c : cases) {
    Decoded d;
    DecodeGif(c.bytes, &d);
    // EXPECT rather than ASSERT, so one wrong case does not hide the rest; the name tells which
    // one it was.
    EXPECT_EQ(d.Status(), c.expected) << c.name;
  }
}

TEST(LGifReaderTest, DataShortOfTheImageFails) {
  // Codes for 3 of the 4 indexes, then the end code.
  const std::string codes = GifBuilder::Compress({1, 0, 1}, 2);
  // The descriptor is written by hand: position 0, 0, size 2x2, no local table, minimum code size
  // 2. The codes go into a single sub-block, which works because their length fits in its one
  // length byte.
  const std::string bytes = GifBuilder()
                                .Header()
                                .Screen(2, 2, {kRed, kBlue})
                                .Raw(std::string("\x2C\0\0\0\0\2\0\2\0\0\x02", 11))
                                .Raw(std::string(1, char(codes.size())) + codes + std::string(1, '\0'))
                                .Trailer()
                                .bytes;
  Decoded d;
  DecodeGif(bytes, &d);
  // Parsing gathers the sub-blocks without counting indexes, so it succeeds. The shortage shows
  // only when the frame is decoded for drawing, and then no partly filled image may be left
  // behind.
  EXPECT_EQ(d.parsed, L_DONE);
  EXPECT_EQ(d.drawn, L_FAILED);
  EXPECT_FALSE(d.image.IsValid());
}

// Data that expands far beyond the image is not decoded past it: a 2x2
// image carrying a megabyte of indexes gives its 4 and little more.
TEST(LGifReaderTest, DecodingStopsSoonAfterTheImageIsFull) {
  const std::vector<uint8_t> many(1 << 20, 1);
  const std::string bytes = GifBuilder().Header().Screen(2, 2, {kRed, kBlue}).Image(0, 0, 2, 2, many).Trailer().bytes;
  LMemoryReader reader;
  reader.Init(bytes.data(), bytes.size());
  GifDocument document{GifByteSource(&reader)};
  LNeverCancel never;
  ASSERT_EQ(ParseGif(&document, never), L_DONE);
  LByteBlock indexes;
  ASSERT_EQ(DecodeGifFrameData(*document.frames, never, document.source, &indexes), L_DONE);
  EXPECT_GE(indexes.length, 4u);
  // LZW has at most 4096 codes, and the string behind a single code is shorter than that. A
  // decoder that stops after the code that fills the image can overshoot by no more than one such
  // string, so 4 + 4096 is the upper bound.
  EXPECT_LE(indexes.length, 4u + 4096);
  // The caller owns the decoded indexes and releases them with free.
  free(indexes.data);
  Decoded d;
  DecodeGif(bytes, &d);
  ASSERT_EQ(d.Status(), L_DONE);
  EXPECT_EQ(PixelAt(d.image, 1, 1), Opaque(kBlue));
}

// However short the sub-blocks, the kept data costs at most twice the
// file's bytes: 20,000 sub-blocks of one byte each.
TEST(LGifReaderTest, KeptDataStaysWithinTwiceTheFileSize) {
  std::vector<uint8_t> indexes(20000);
  for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = uint8_t(i * 7 % 4);
  const std::string codes = GifBuilder::Compress(indexes, 2);
  std::string blocks;
  // Each code byte becomes a sub-block of its own, a length byte of 1 followed by the data, so the
  // file spends two bytes on each byte of codes.
  for (char c : codes) blocks += std::string(1, '\x01') + c;
  // The hand-written descriptor has width 0xC8 = 200 and height 0x64 = 100, which matches the
  // 20,000 indexes.
  const std::string bytes = GifBuilder()
                                .Header()
                                .Screen(200, 100, {kRed, kGreen, kBlue, kGrey})
                                .Raw(std::string("\x2C\0\0\0\0\xC8\0\x64\0\0\x02", 11))
                                .Raw(blocks + std::string(1, '\0'))
                                .Trailer()
                                .bytes;
  LMemoryReader reader;
  reader.Init(bytes.data(), bytes.size());
  GifDocument document{GifByteSource(&reader)};
  LNeverCancel never;
  ASSERT_EQ(ParseGif(&document, never), L_DONE);
  const GifFrame& frame = *document.frames;
  // The length bytes are not counted as data. The capacity is bounded as well, since a buffer that
  // grows in steps may reserve more than it holds.
  EXPECT_EQ(frame.dataBytes, codes.size());
  EXPECT_LE(frame.dataCapacity, 2 * bytes.size());
  LImage image;
  int depth = 0;
  ASSERT_EQ(DrawGifFirstFrame(&document, never, &image, &depth), L_DONE);
  EXPECT_EQ(PixelAt(image, 1, 0), Opaque(kGrey));  // index 7 % 4 = 3
}

// A megabyte of graphic controls before one image: each is appended at the
// end of the list in constant time. Walking the list for every one took
// 12.8 s; the bound leaves a hundredfold margin over the linear parse.
// A GIF of the given graphic controls before one image.
GifBuilder ManyGraphicControls(uint32_t controls) {
  GifBuilder builder;
  builder.Header().Screen(2, 1, {kRed, kGreen});
  for (uint32_t i = 0; i < controls; ++i) builder.GraphicControl(0, uint16_t(i), 0);
  builder.GraphicControl(1, 7, 0).Image(0, 0, 2, 1, {0, 1}).Trailer();
  return builder;
}

TEST(LGifReaderTest, GraphicControlsAreKeptInLinearTime) {
  constexpr uint32_t kControls = 132000;
  GifBuilder builder = ManyGraphicControls(kControls);
  // Each control takes 8 bytes, so 132,000 of them make 1,056,000 bytes, just over the 1,048,576
  // of a megabyte.
  ASSERT_GT(builder.bytes.size(), 1u << 20);
  LMemoryReader reader;
  reader.Init(builder.bytes.data(), builder.bytes.size());
  GifDocument document{GifByteSource(&reader)};
  LNeverCancel never;
  ASSERT_EQ(ParseGif(&document, never), L_DONE);
  // Sixteen times the controls cost about sixteen times as much, not 256.
  const GifBuilder sixteenth = ManyGraphicControls(kControls / 16);
  // Makes a callable that parses the given file from the start with a fresh reader and document,
  // so no run profits from an earlier one. It holds the builder by reference, and both builders
  // live until the end of the test.
  const auto parse = [](const GifBuilder& gif) {
    return [&gif] {
      LMemoryReader bytes;
      bytes.Init(gif.bytes.data(), gif.bytes.size());
      GifDocument parsed{GifByteSource(&bytes)};
      LNeverCancel none;
      ParseGif(&parsed, none);
    };
  };
  EXPECT_LT(ktest::GrowthRatio(parse(sixteenth), parse(builder)), ktest::kLinearGrowthBound);
  uint32_t kept = 0;
  // Walks the list from its head and compares each delay with its serial number, which catches a
  // lost, doubled or reordered control. The final node is the extra one with delay 7.
  for (const GifGraphicControl* c = document.graphicControls; c; c = c->next, ++kept)
    ASSERT_EQ(c->delay, kept < kControls ? uint16_t(kept) : 7) << kept;
  EXPECT_EQ(kept, kControls + 1);
  ASSERT_NE(document.frames, nullptr);
  // The image takes the last control before it, which is also the one the document still holds as
  // current.
  EXPECT_EQ(document.frames->graphicControl, document.currentControl);
  EXPECT_EQ(document.currentControl->delay, 7);
  Decoded d;
  DecodeGif(builder.bytes, &d);
  ASSERT_EQ(d.Status(), L_DONE);
  EXPECT_EQ(PixelAt(d.image, 0, 0), Clear(kRed));  // index 0 is transparent
  EXPECT_EQ(PixelAt(d.image, 1, 0), Opaque(kGreen));
}

TEST(LGifReaderTest, EveryCutFailsExceptRightAfterAWholeImage) {
  // The file ends after the image's terminator, where a trailer would follow.
  const std::string full = TwoColourImageAt22();
  // The trailer is a single byte, so dropping it leaves a file that ends with the image's
  // terminator. That is the one cut that must decode; the empty file, n = 0, must fail like the
  // others.
  const size_t imageEnd = full.size() - 1;
  for (size_t n = 0; n < full.size(); ++n) {
    Decoded d;
    DecodeGif(full.substr(0, n), &d);
    EXPECT_EQ(d.Status(), n == imageEnd ? L_DONE : L_FAILED) << n;
  }
}

TEST(LGifReaderTest, CancelledChecksStopEachStage) {
  const std::string bytes = TwoColourImageAt22();
  // The number of checks allowed before the cancel grows by one each round, so the cancel lands on
  // each check in turn, through parsing and drawing. The first round that completes ends the loop.
  // Until then the status must be L_CANCELLED, as L_FAILED would pass a cancelled load off as a
  // bad file.
  for (int polls = 0;; ++polls) {
    ktest::CancelAfter cancel(polls);
    Decoded d;
    DecodeGif(bytes, &d, cancel);
    if (d.Status() == L_DONE) break;
    EXPECT_EQ(d.Status(), L_CANCELLED) << polls;
    // Bounds the loop in case the decode never completes, however many checks are allowed.
    ASSERT_LT(polls, 100);
  }
}

std::string Fixture(const wchar_t* name) {
  std::string bytes;
  // ASSERT needs a function that returns void, so a failed read is only recorded here and the
  // caller goes on with whatever bytes there are.
  EXPECT_TRUE(ktest::ReadFileBytes(ktest::DataPath(std::wstring(L"gif\\") + name), &bytes)) << name;
  return bytes;
}

const wchar_t* const kFixtures[] = {L"interlaced.gif", L"transparent.gif", L"animated.gif", L"no-trailer.gif",
                                    L"offset.gif"};

// The frame count covers the whole file although only the first frame is drawn: animated.gif has
// 3. The depth is that of the colour table, so 5 stands for a table of 32 entries.
TEST(LGifReaderTest, FixturesMadeByOtherProgramsDecode) {
  struct Case {
    const wchar_t* name;
    int width, height;
    uint32_t frames;
    int depth;
  } cases[] = {{L"interlaced.gif", 48, 37, 1, 5},
               {L"transparent.gif", 32, 24, 1, 2},
               {L"animated.gif", 40, 30, 3, 5},
               {L"no-trailer.gif", 36, 28, 1, 5},
               {L"offset.gif", 40, 30, 1, 4}};
  for (const Case& c : cases) {
    Decoded d;
    DecodeGif(Fixture(c.name), &d);
    ASSERT_EQ(d.Status(), L_DONE) << c.name;
    EXPECT_EQ(d.image.width, c.width) << c.name;
    EXPECT_EQ(d.image.height, c.height) << c.name;
    EXPECT_EQ(d.frames, c.frames) << c.name;
    EXPECT_EQ(d.depth, c.depth) << c.name;
  }
  Decoded transparent;
  DecodeGif(Fixture(L"transparent.gif"), &transparent);
  // The shift by 24 leaves the alpha byte, 0 for untouched background and 255 for a drawn pixel.
  EXPECT_EQ(PixelAt(transparent.image, 0, 0) >> 24, 0u);      // outside both shapes
  EXPECT_EQ(PixelAt(transparent.image, 16, 12) >> 24, 255u);  // inside the circle
  Decoded offset;
  DecodeGif(Fixture(L"offset.gif"), &offset);
  // The four probes sit on both sides of the image's left and right edges: columns 6 and 25 are
  // drawn, columns 5 and 26 are not. A position wrong by one column would fail.
  EXPECT_EQ(PixelAt(offset.image, 5, 4) >> 24, 0u);  // left of the image
  EXPECT_EQ(PixelAt(offset.image, 6, 4) >> 24, 255u);
  EXPECT_EQ(PixelAt(offset.image, 25, 18) >> 24, 255u);
  EXPECT_EQ(PixelAt(offset.image, 26, 18) >> 24, 0u);
}

// Every kind of source reads the same bytes the same way.
TEST(LGifReaderTest, FileAndMemorySourcesGiveTheSamePixels) {
  ktest::TempDir temp;
  for (const wchar_t* name : kFixtures) {
    const std::string bytes = Fixture(name);
    Decoded reference;
    DecodeGif(bytes, &reference);
    ASSERT_EQ(reference.Status(), L_DONE) << name;
    const std::wstring path = temp.Path() + L"\\" + name;
    ASSERT_TRUE(ktest::WriteFileBytes(path, bytes));

    LBufferedFileReader fileReader;
    ASSERT_TRUE(fileReader.Open(path.c_str(), 0));
    LMemoryReadStream memoryStream(bytes.data(), bytes.size());
    // This stream is created with new and given up through Release, not delete. That happens after
    // the loop, once the source pointing at it is no longer used.
    LFileReadStream* fileStream = new LFileReadStream;
    ASSERT_TRUE(fileStream->Open(path.c_str()));
    GifByteSource sources[] = {GifByteSource(&fileReader), GifByteSource(&memoryStream), GifByteSource(fileStream)};
    for (GifByteSource& source : sources) {
      GifDocument document{source};
      LNeverCancel never;
      ASSERT_EQ(ParseGif(&document, never), L_DONE) << name;
      LImage image;
      // Starts at a value no decode reports, so a draw that left the depth unset would show in the
      // comparison below.
      int depth = -1;
      ASSERT_EQ(DrawGifFirstFrame(&document, never, &image, &depth), L_DONE) << name;
      EXPECT_EQ(depth, reference.depth);
      // The sizes must agree before the memcmp, because its length comes from this image alone and
      // could run past a smaller reference.
      ASSERT_TRUE(image.IsSameSize(reference.image));
      EXPECT_EQ(memcmp(image.GetBits(), reference.image.GetBits(), size_t(image.stride0) * image.height), 0) << name;
    }
    fileStream->Release();
  }
}

// The frame's blocks may also be read again from the file when they were not
// kept.
TEST(LGifReaderTest, FrameDataIsReadAgainFromTheSourceWhenNotKept) {
  const std::string bytes = Fixture(L"interlaced.gif");
  LMemoryReader reader;
  reader.Init(bytes.data(), bytes.size());
  GifDocument document{GifByteSource(&reader)};
  LNeverCancel never;
  ASSERT_EQ(ParseGif(&document, never), L_DONE);
  LByteBlock kept, again;
  ASSERT_EQ(DecodeGifFrameData(*document.frames, never, document.source, &kept), L_DONE);
  GifFrame& frame = *document.frames;
  uint8_t* keptData = frame.data;
  // With no kept data the decoder has to go back to the source for the frame's sub-blocks. The
  // pointer is saved first and put back afterwards, so the document ends with the buffer it had.
  frame.data = nullptr;
  // EXPECT keeps the test running after a failure, so the line that restores the pointer is
  // reached either way.
  EXPECT_EQ(DecodeGifFrameData(frame, never, document.source, &again), L_DONE);
  frame.data = keptData;
  ASSERT_EQ(kept.length, again.length);
  EXPECT_EQ(memcmp(kept.data, again.data, kept.length), 0);
  free(kept.data);
  free(again.data);
}

// Damaged copies of real files decode or fail cleanly; a decoded image has
// the screen's size, and a large screen only with an image that fills it.
// The decode through the stream kind of source, which the handlers use.
void DecodeThroughStream(const std::string& bytes, Decoded* out) {
  LMemoryReadStream stream(bytes.data(), bytes.size());
  GifDocument document{GifByteSource(&stream)};
  LNeverCancel never;
  out->parsed = ParseGif(&document, never);
  out->frames = document.frameCount;
  if (out->parsed == L_DONE) out->drawn = DrawGifFirstFrame(&document, never, &out->image, &out->depth);
}

// Decodes one input and sorts it into refused or accepted. A refusal must leave no image, and any
// status other than failed or done is a test failure. The caller keeps the counter, so the choice
// of every fourth input (0, 4, 8 and so on) runs on from one fixture to the next.
ktest::ReadOutcome ReadDamaged(const std::string& bytes, const std::string& good, Decoded& reference, size_t* reads) {
  Decoded d;
  DecodeGif(bytes, &d);
  // Every fourth input also through the stream source: the same outcome.
  if ((*reads)++ % 4 == 0) {
    Decoded other;
    DecodeThroughStream(bytes, &other);
    EXPECT_EQ(other.Status(), d.Status());
    EXPECT_EQ(other.image.IsValid(), d.image.IsValid());
    // The expectations above already report a difference in outcome. This condition only keeps the
    // memcmp from touching an invalid image or one of another size.
    if (other.image.IsValid() && d.image.IsValid() && other.image.IsSameSize(d.image)) {
      EXPECT_EQ(memcmp(other.image.GetBits(), d.image.GetBits(), size_t(d.image.stride0) * d.image.height), 0);
    }
  }
  if (d.Status() == L_FAILED) {
    EXPECT_FALSE(d.image.IsValid());
    return ktest::ReadOutcome::kRefused;
  }
  EXPECT_EQ(d.Status(), L_DONE);
  EXPECT_TRUE(d.image.IsValid());
  EXPECT_EQ(d.image.format, L_PIXEL_FORMAT_BGRA32);
  EXPECT_GE(d.depth, 1);
  EXPECT_LE(d.depth, 8);
  // The screen may hold at most 2^24 pixels, for example 4096 by 4096, so a damaged size field
  // cannot lead to a huge image. The product is taken in 64 bits so that it cannot wrap below the
  // limit.
  EXPECT_LE(uint64_t(d.image.width) * d.image.height, uint64_t(1) << 24);
  // An input identical to the good file must also give the same pixels as the reference, not just
  // succeed.
  if (bytes == good) {
    EXPECT_EQ(memcmp(d.image.GetBits(), reference.image.GetBits(), size_t(d.image.stride0) * d.image.height), 0);
  }
  return ktest::ReadOutcome::kAccepted;
}

TEST(LGifReaderTest, DamagedFilesDecodeOrFailCleanly) {
  size_t reads = 0;
  for (const wchar_t* name : kFixtures) {
    const std::string good = Fixture(name);
    Decoded reference;
    DecodeGif(good, &reference);
    ASSERT_EQ(reference.Status(), L_DONE);
    ktest::DamagedInputOptions options;
    options.reader = "gif";
    options.cutsRefused = false;  // a file cut right after an image reads as one without a trailer
    options.minimumInputs = 10000;
    const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, [&](const std::string& bytes) {
      return ReadDamaged(bytes, good, reference, &reads);
    });
    EXPECT_GE(tally.inputs, options.minimumInputs);
    // Both counts must be above zero. If all inputs were refused, or all accepted, one branch of
    // ReadDamaged would go untested without any other sign.
    EXPECT_GT(tally.refused, 0u);
    EXPECT_GT(tally.accepted, 0u);
  }
  // The stored damaged files have no good copy to compare with, so this reference stays empty. The
  // checks on status, format, depth and size still apply to them.
  Decoded none;
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\gif"), "gif",
                            [&](const std::string& bytes) { return ReadDamaged(bytes, std::string(), none, &reads); });
}

}  // namespace
