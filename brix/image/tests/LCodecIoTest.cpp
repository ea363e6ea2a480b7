/*
 * Tests the byte-level helpers under the image codecs: integers in either byte order, writes in
 * chunks with progress and cancelling, in-place mirroring of 16-bit pixels, and the PGF stream
 * adapters. Most checks write through one helper and then compare the raw bytes, in memory or read
 * back from a temporary file. The stream tests run as one sequence of moves, reads and writes on a
 * shared position, so each step depends on the ones before it.
 */
#include "image/LCodecIo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KRecordingCheck.h"
#include "KTestSupport.h"
#include "gen/LFile.h"
#include "gen/LMemoryReader.h"
#include "gen/LStream.h"
#include "image/LImage.h"

namespace {

std::string Bytes(const LByteBlock& block) { return std::string(reinterpret_cast<char*>(block.data), block.length); }

TEST(LCodecIoTest, IntegerWritersPutTheirBytesInOrder) {
  LByteBlock block;
  LByteWriter writer;
  ASSERT_TRUE(writer.Attach(&block));
  ASSERT_TRUE(WriteUInt32BE(writer, 0x59A66A95));
  ASSERT_TRUE(WriteUInt32LE(writer, 0x01020304));
  ASSERT_TRUE(WriteUInt16BE(writer, 0xABCD));
  EXPECT_EQ(Bytes(block), std::string("\x59\xA6\x6A\x95\x04\x03\x02\x01\xAB\xCD", 10));
  // The block outlives the writer's use of it, and the test releases its memory itself.
  free(block.data);

  ktest::TempDir dir;
  const std::wstring path = dir.File(L"ints.bin");
  {
    // The inner scope ends the LFile's life before the file is read back.
    LFile file = LFile::InitCreate(path.c_str());
    ASSERT_TRUE(file.IsOpen());
    // The same value in both orders: 0x4D42 is stored as 42 4D by the little-endian writer and as
    // 4D 42 by the big-endian one.
    ASSERT_TRUE(WriteUInt16LE(file, 0x4D42));
    ASSERT_TRUE(WriteUInt16BE(file, 0x4D42));
    ASSERT_TRUE(WriteUInt32BE(file, 0x59A66A95));
  }
  std::string written;
  ASSERT_TRUE(ktest::ReadFileBytes(path, &written));
  EXPECT_EQ(written, std::string("\x42\x4D\x4D\x42\x59\xA6\x6A\x95", 8));

  LBufferedFileReader reader;
  ASSERT_TRUE(reader.Open(path.c_str(), 0));
  uint32_t value = 0;
  char peek[8] = {};
  EXPECT_EQ(PeekFileBytes(reader, peek, 2), 2u);
  EXPECT_EQ(std::string(peek, 2), "\x42\x4D");
  // Skips the two 16-bit values, so the read takes the last four of the eight bytes.
  ASSERT_TRUE(reader.SeekTo(4));
  ASSERT_TRUE(ReadUInt32BE(reader, &value));
  EXPECT_EQ(value, 0x59A66A95u);
  // At the end: nothing peeked, nothing moved, a short big-endian read.
  EXPECT_EQ(PeekFileBytes(reader, peek, 8), 0u);
  EXPECT_EQ(reader.Tell(), 8u);
  EXPECT_FALSE(ReadUInt32BE(reader, &value));
}

TEST(LCodecIoTest, ChunkedWritesReportProgressAfterEveryChunk) {
  const std::string data(20000, 'x');
  LByteBlock block;
  LByteWriter writer;
  ASSERT_TRUE(writer.Attach(&block));
  ktest::RecordingCheck check;
  EXPECT_EQ(WriteBlockChunked(data.data(), data.size(), writer, check), L_DONE);
  EXPECT_EQ(block.length, 20000u);
  // 20000 bytes go out as 8192, 8192 and 3616, and the progress is the running total over the
  // whole.
  ASSERT_EQ(check.progress.size(), 3u);
  EXPECT_DOUBLE_EQ(check.progress[0], 8192.0 / 20000);
  EXPECT_DOUBLE_EQ(check.progress[1], 16384.0 / 20000);
  EXPECT_DOUBLE_EQ(check.progress[2], 1.0);
  free(block.data);

  // A cancel is seen after the first chunk; a sink that takes nothing fails.
  ktest::RecordingCheck cancelled;
  cancelled.cancelled = true;
  LByteBlock second;
  ASSERT_TRUE(writer.Attach(&second));
  EXPECT_EQ(WriteBlockChunked(data.data(), data.size(), writer, cancelled), L_CANCELLED);
  // The cancel is polled only after a chunk has been written, so a cancelled write leaves its
  // first 8192 bytes behind.
  EXPECT_EQ(second.length, 8192u);
  free(second.data);
  LByteWriter unattached;
  EXPECT_EQ(WriteBlockChunked(data.data(), data.size(), unattached, check), L_FAILED);

  ktest::TempDir dir;
  LFile file = LFile::InitCreate(dir.File(L"chunks.bin").c_str());
  EXPECT_EQ(WriteBlockChunked(data.data(), data.size(), file, check), L_DONE);
  EXPECT_EQ(file.GetSize(), 20000u);
}

// Pixels numbered row by row, so a move shows where each one went.
void Number(LImage& image) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      reinterpret_cast<uint16_t*>(image.GetBits() + y * image.stride0)[x] = uint16_t(y * 100 + x);
}
uint16_t Word16At(LImage& image, int x, int y) { return reinterpret_cast<uint16_t*>(image.GetBits() + y * image.stride0)[x]; }

TEST(LCodecIoTest, MirrorsMoveEveryPixelOfSixteenBitImages) {
  for (int w : {1, 2, 3, 4}) {
    // Odd sizes have a middle row or column that must be handled too: in a 3x3 image the middle
    // row 100, 101, 102 has to become 102, 101, 100 when turned.
    for (int h : {1, 2, 3}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
      LImage mirrored, turned;
      ASSERT_TRUE(mirrored.Allocate(L_PIXEL_FORMAT_RGB565, w, h));
      ASSERT_TRUE(turned.Allocate(L_PIXEL_FORMAT_ARGB1555, w, h));
      Number(mirrored);
      Number(turned);
      EXPECT_EQ(MirrorRows16(mirrored), L_DONE);
      EXPECT_EQ(Rotate180InPlace16(turned), L_DONE);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          EXPECT_EQ(Word16At(mirrored, x, y), y * 100 + (w - 1 - x));
          EXPECT_EQ(Word16At(turned, x, y), (h - 1 - y) * 100 + (w - 1 - x));
        }
    }
  }
  LImage wide;
  ASSERT_TRUE(wide.Allocate(L_PIXEL_FORMAT_BGR24, 2, 2));
  EXPECT_EQ(MirrorRows16(wide), L_FAILED);
  EXPECT_EQ(Rotate180InPlace16(wide), L_FAILED);

  // Rows longer than their stride would be moved over the next row and past
  // the last one: refused, with every byte left alone.
  LImageInfo narrow;
  // Four 16-bit pixels need 8 bytes a row, more than either stride tried below.
  narrow.Init(L_PIXEL_FORMAT_RGB565, 4, 3);
  for (int stride : {2, 6}) {
    SCOPED_TRACE(stride);
    LImage overlapping;
    ASSERT_TRUE(overlapping.CreateWithStrides(narrow, stride, 0, 0));
    ASSERT_EQ(overlapping.stride0, stride);
    const size_t bytes = size_t(stride) * 3;
    for (size_t i = 0; i < bytes; ++i) overlapping.GetBits()[i] = uint8_t(i + 1);
    const std::string before(reinterpret_cast<const char*>(overlapping.GetBits()), bytes);
    EXPECT_EQ(MirrorRows16(overlapping), L_FAILED);
    EXPECT_EQ(Rotate180InPlace16(overlapping), L_FAILED);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(overlapping.GetBits()), bytes), before);
  }
}

TEST(LCodecIoTest, PgfMemoryStreamsPositionWithinTheirBlocks) {
  const char data[] = "0123456789";
  LMemoryReader reader;
  ASSERT_TRUE(reader.Init(data, 10));
  PgfMemoryReadStream in(reader);
  EXPECT_TRUE(in.IsValid());
  // Mode 0 counts from the start, 1 from the current position and 2 backwards from the end; mode 5
  // changes nothing. Results are held within the block: 7 - 10 stops at 0, and 99 stops at 10.
  struct Step {
    int mode;
    int64_t offset;
    uint64_t position;
  };
  // Each from the position the row before left.
  const Step steps[] = {{0, 4, 4}, {1, 3, 7}, {1, -10, 0}, {0, 99, 10}, {2, 0, 10}, {2, 3, 7}, {5, 1, 7}};
  for (const Step& s : steps) {
    in.SetPosition(s.mode, s.offset);
    EXPECT_EQ(in.GetPosition(), s.position) << s.mode << " " << s.offset;
  }
  char got[8] = {};
  // The count goes in as the bytes wanted and comes back as the bytes moved: from position 7 of 10
  // only three of the eight are there.
  uint32_t count = 8;
  in.Read(&count, got);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(std::string(got, 3), "789");
  in.SetPosition(2, 0);
  count = 4;
  in.Read(&count, got);
  EXPECT_EQ(count, 0u);
  count = 4;
  // Writing to a read stream reports zero bytes, as reading from the write stream does further
  // down.
  in.Write(&count, "abcd");
  EXPECT_EQ(count, 0u);

  LByteBlock block;
  LByteWriter writer;
  // The stream is built on a writer with no block yet; its validity follows the writer, so
  // attaching later is enough.
  PgfMemoryWriteStream out(writer);
  EXPECT_FALSE(out.IsValid());
  ASSERT_TRUE(writer.Attach(&block));
  EXPECT_TRUE(out.IsValid());
  count = 6;
  out.Write(&count, "abcdef");
  EXPECT_EQ(count, 6u);
  // Two back from the end of six is 4, so XY replaces ef; the dash then replaces b. Overwriting
  // leaves the length at 6, which is where the move by 50 stops.
  out.SetPosition(2, 2);
  EXPECT_EQ(out.GetPosition(), 4u);
  count = 2;
  out.Write(&count, "XY");
  out.SetPosition(0, 1);
  count = 1;
  out.Write(&count, "-");
  out.SetPosition(1, 50);
  EXPECT_EQ(out.GetPosition(), 6u);
  count = 3;
  out.Read(&count, got);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Bytes(block), "a-cdXY");
  free(block.data);
}

TEST(LCodecIoTest, PgfFileStreamsReadAndWriteThroughTheirFiles) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"pgf.bin");
  {
    LFile file = LFile::InitCreate(path.c_str());
    PgfFileWriteStream out(file);
    EXPECT_TRUE(out.IsValid());
    uint32_t count = 8;
    out.Write(&count, "01234567");
    EXPECT_EQ(count, 8u);
    // Three back from the end of eight is 5, so the file becomes 01234x67.
    out.SetPosition(2, 3);
    EXPECT_EQ(out.GetPosition(), 5u);
    count = 1;
    out.Write(&count, "x");
    out.SetPosition(0, 0);
    EXPECT_EQ(out.GetPosition(), 0u);
  }
  LBufferedFileReader reader;
  ASSERT_TRUE(reader.Open(path.c_str(), 0));
  PgfFileReadStream in(reader);
  EXPECT_TRUE(in.IsValid());
  char got[8] = {};
  uint32_t count = 2;
  in.Read(&count, got);
  // The reader buffered the whole file; the position still counts what was taken.
  EXPECT_EQ(in.GetPosition(), 2u);
  // Relative moves must start from the 2 bytes taken, not from where buffering left the file: 2 +
  // 3 = 5 reads x67.
  in.SetPosition(1, 3);
  count = 3;
  in.Read(&count, got);
  EXPECT_EQ(std::string(got, count), "x67");
  in.SetPosition(2, 8);
  EXPECT_EQ(in.GetPosition(), 0u);
  LBufferedFileReader closed;
  EXPECT_FALSE(PgfFileReadStream(closed).IsValid());
}

}  // namespace
