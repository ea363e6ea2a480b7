/*
 * Pins down the byte layout of the GIF blocks that the encoder writes. Each test fills a block
 * structure through its constructor or Init, checks the packed fields, and for the blocks with an
 * encoder compares the encoded bytes with a literal list. Multi-byte numbers are expected low byte
 * first. The last test covers the byte writer, which must be attached to a block before it accepts
 * output.
 */
#include "image/LGifBlocks.h"

#include "gen/LStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Turning the buffer into a vector lets one EXPECT_EQ check length and contents together: an
// encoder that returns 0 gives an empty vector, which matches none of the expected lists.
std::vector<uint8_t> Bytes(const uint8_t* data, size_t n) { return std::vector<uint8_t>(data, data + n); }

TEST(LGifBlocksTest, GraphicControlPacksDisposalDelayAndTransparency) {
  const LGifGraphicControl standard;
  EXPECT_EQ(standard.label, 0xF9);
  EXPECT_EQ(standard.blockSize, 4);
  EXPECT_EQ(standard.packed, 0x04);  // disposal 1, no transparency
  EXPECT_EQ(standard.delay, 0);
  EXPECT_EQ(standard.transparentIndex, 0);

  // The packed byte is the disposal shifted left by 2, plus 1 when a transparent index is given:
  // disposal 3 with index 255 gives 3 * 4 + 1 = 0x0D. The delay goes in as milliseconds and is
  // kept in hundredths of a second, so 1234 becomes 123.
  struct Case {
    uint32_t delayMs;
    int32_t transparent;
    uint32_t disposal;
    uint16_t delay;
    uint8_t packed;
    uint8_t index;
  } cases[] = {
      {1234, -1, 2, 123, 0x08, 0},  // a negative index sets no flag; delay truncated
      {1000, 0, 0, 100, 0x01, 0},   // index 0 is an index, not "none"
      {9, 255, 3, 0, 0x0D, 255},    // below a hundredth rounds to 0
      {100, 7, 1, 10, 0x05, 7},    {10000000, -5, 2, 0xFFFF, 0x08, 0},  // beyond the field keeps the largest delay
  };
  for (const Case& c : cases) {
    const LGifGraphicControl control(c.delayMs, c.transparent, c.disposal);
    EXPECT_EQ(control.delay, c.delay) << c.delayMs;
    EXPECT_EQ(control.packed, c.packed) << c.delayMs;
    EXPECT_EQ(control.transparentIndex, c.index) << c.delayMs;
  }

  const LGifGraphicControl control(500, 9, 2);
  uint8_t out[16];
  const size_t n = EncodeGifGraphicControl(control, out, sizeof out);
  EXPECT_EQ(Bytes(out, n), (std::vector<uint8_t>{0x21, 0xF9, 4, 0x09, 50, 0, 9, 0}));
  // The block takes 8 bytes, so a capacity of 7 is one short and the encoder reports 0 instead of
  // a partial length.
  EXPECT_EQ(EncodeGifGraphicControl(control, out, 7), 0u);  // too small a buffer writes nothing usable
}

TEST(LGifBlocksTest, TableSizeFieldsAndMinimumCodeSizes) {
  // A size field f announces 2^(f+1) entries, and the smallest f that holds the colours is taken:
  // 17 colours need f = 4, or 32 entries. The code size is f + 1 but not below 2, so 1 and 2
  // colours still give 2.
  struct Case {
    uint32_t colours;
    int sizeField;
    int codeSize;
  } cases[] = {{0, 0, 2},  {1, 0, 2},  {2, 0, 2},   {3, 1, 2},   {4, 1, 2},   {5, 2, 3},
               {16, 3, 4}, {17, 4, 5}, {128, 6, 7}, {129, 7, 8}, {200, 7, 8}, {256, 7, 8}};
  for (const Case& c : cases) {
    EXPECT_EQ(GifColourTableSizeField(c.colours), c.sizeField) << c.colours;
    EXPECT_EQ(GifMinimumCodeSize(c.colours), c.codeSize) << c.colours;
  }
}

TEST(LGifBlocksTest, ScreenDescriptorFlagsFollowTheGlobalTable) {
  // With a table the packed byte is 0x80 plus the size field in both bits 4-6 and bits 0-2: 16
  // colours give field 3, so 0x80 + 0x30 + 0x03 = 0xB3. Without colours the whole byte is 0.
  struct Case {
    uint32_t colours;
    uint8_t packed;
  } cases[] = {{0, 0x00}, {2, 0x80}, {16, 0xB3}, {200, 0xF7}, {256, 0xF7}};
  for (const Case& c : cases) {
    LGifScreenDescriptor screen;
    // A value set beforehand shows that Init resets the field and does not merely leave it at its
    // default.
    screen.pixelAspect = 9;
    screen.Init(c.colours, 300, 2, 5);
    EXPECT_EQ(screen.packed, c.packed) << c.colours;
    EXPECT_EQ(screen.pixelAspect, 0);
  }
  LGifScreenDescriptor screen;
  screen.Init(4, 0x1234, 0x0102, 3);
  uint8_t out[L_GIF_SCREEN_BYTES];
  ASSERT_EQ(EncodeGifScreenDescriptor(screen, out, sizeof out), 7u);
  EXPECT_EQ(Bytes(out, 7), (std::vector<uint8_t>{0x34, 0x12, 0x02, 0x01, 0x91, 3, 0}));
}

TEST(LGifBlocksTest, ImageDescriptorOwnsACopyOfItsTableAndPadsIt) {
  LColourTable table;
  ASSERT_TRUE(table.Allocate(3));
  // The initialiser lists blue, green, red: entry 0 is {10, 20, 30} and its red reads back as 30.
  for (uint8_t i = 0; i < 3; ++i) table.entries[i] = LPaletteEntry{uint8_t(10 + i), uint8_t(20 + i), uint8_t(30 + i)};
  LGifImageDescriptor image;
  ASSERT_TRUE(image.Init(5, 6, 3, &table));
  EXPECT_EQ(image.packed, 0x81);
  EXPECT_EQ(image.minimumCodeSize, 2);
  ASSERT_NE(image.localTable, nullptr);
  EXPECT_NE(image.localTable->entries, table.entries);
  table.entries[0].red = 99;  // the descriptor's copy does not follow
  EXPECT_EQ(image.localTable->entries[0].red, 30);

  uint8_t out[L_GIF_IMAGE_DESCRIPTOR_MAX_BYTES];
  const size_t n = EncodeGifImageDescriptor(image, out, sizeof out);
  // Entries as red, green, blue; the fourth entry of the 2^(1+1) the field
  // announces is black.
  EXPECT_EQ(Bytes(out, n),
            (std::vector<uint8_t>{0x2C, 0, 0, 0, 0, 5, 0, 6, 0, 0x81, 30, 20, 10, 31, 21, 11, 32, 22, 12, 0, 0, 0, 2}));

  LGifImageDescriptor plain;
  // Without a table the colour count still sets the code size, here 8 for 256 colours.
  ASSERT_TRUE(plain.Init(1, 1, 256, nullptr));
  EXPECT_EQ(plain.packed, 0);
  EXPECT_EQ(plain.minimumCodeSize, 8);
  EXPECT_EQ(plain.localTable, nullptr);

  LColourTable full;
  ASSERT_TRUE(full.Allocate(256));
  ASSERT_TRUE(plain.Init(1, 1, 256, &full));
  EXPECT_EQ(plain.packed, 0x87);
  // 10 descriptor bytes, 256 entries of 3 bytes and the minimum code size: 779 bytes in all.
  EXPECT_EQ(EncodeGifImageDescriptor(plain, out, sizeof out), 10u + 768 + 1);
}

TEST(LGifBlocksTest, NetscapeLoopCarriesTheLoopCountSubBlock) {
  struct Case {
    uint16_t loops;
    uint8_t low, high;
  } cases[] = {{0, 0, 0}, {5, 5, 0}, {0x1234, 0x34, 0x12}};
  for (const Case& c : cases) {
    // The caller owns the returned block, so the unique_ptr deletes it at the end of each pass.
    std::unique_ptr<LGifApplication> loop(LGifNetscapeLoop(c.loops));
    ASSERT_NE(loop, nullptr);
    EXPECT_STREQ(loop->identifier, "NETSCAPE");
    ASSERT_NE(loop->subBlocks, nullptr);
    EXPECT_EQ(loop->subBlocks->next, nullptr);
    EXPECT_EQ(Bytes(loop->subBlocks->data, loop->subBlocks->length), (std::vector<uint8_t>{1, c.low, c.high}));
    uint8_t out[32];
    const size_t n = EncodeGifApplication(*loop, out, sizeof out);
    // After the 11 identifier bytes comes one sub-block of length 3, holding a 1 and the loop
    // count, then the 0 that ends the chain. A count of 0x1234 is written as 0x34, 0x12.
    std::vector<uint8_t> expected = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S',   'C',    'A', 'P',
                                     'E',  '2',  '.', '0', 3,   1,   c.low, c.high, 0};
    EXPECT_EQ(Bytes(out, n), expected);
  }
  const LGifApplication application;
  EXPECT_EQ(application.blockSize, 11);
  EXPECT_EQ(application.subBlocks, nullptr);
  const LGifPlainText text;
  EXPECT_EQ(text.label, 0x01);
  EXPECT_EQ(text.blockSize, 12);
}

TEST(LGifBlocksTest, PutOutputByteAppendsThroughTheWriter) {
  LByteBlock block;
  LByteWriter writer;
  EXPECT_FALSE(PutOutputByte(writer, 1));  // no target yet
  ASSERT_TRUE(writer.Attach(&block));
  EXPECT_TRUE(PutOutputByte(writer, 0x47));
  EXPECT_TRUE(PutOutputByte(writer, 0x49));
  ASSERT_EQ(block.length, 2u);
  EXPECT_EQ(block.data[0], 0x47);
  EXPECT_EQ(block.data[1], 0x49);
  // The buffer the writer filled is released by hand with free, so it must come from the malloc
  // family.
  free(block.data);
}

}  // namespace
