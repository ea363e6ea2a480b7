#include "image/LGifWriter.h"

#include "KCancelAfter.h"
#include "KTestSupport.h"
#include "LGifTestSupport.h"

#include "image/LGifReader.h"
#include "image/LImage.h"

#include "gen/LFile.h"
#include "gen/LMemoryReader.h"
#include "gen/LStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using gif_test::Decoded;
using gif_test::DecodeGif;
using gif_test::PixelAt;

// A width x height image of the format whose pixel i has colour
// colours[i % count] (BGRA words).
void MakeImage(LImage* image, int format, int width, int height, const std::vector<uint32_t>& colours) {
  ASSERT_TRUE(image->Allocate(format, width, height));
  ASSERT_NE(image->LockBits(), nullptr);
  const LPixelWriteFn write = SelectPixelWriter(format);
  ASSERT_NE(write, nullptr);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t c = colours[size_t(y * width + x) % colours.size()];
      write(image->GetBits() + intptr_t(y) * image->stride0 + x * GetPixelStep(format), c);
    }
  }
}

// n opaque colours, each channel at least 8 levels from the next colour's.
std::vector<uint32_t> DistinctColours(uint32_t n) {
  std::vector<uint32_t> colours;
  for (uint32_t i = 0; i < n; ++i)
    colours.push_back(0xFF000000u | ((i & 7) * 32) << 16 | ((i >> 3 & 7) * 32) << 8 | (i >> 6) * 64);
  return colours;
}

struct Written {
  LResult result = L_FAILED;
  bool finished = false;
  std::string bytes;
};

// Start, one WriteFrame per image, Finish, into memory.
Written WriteImages(const std::vector<LImage*>& images, int32_t loops, const std::vector<uint32_t>& delays,
                    uint32_t disposal, LCancelCheck& cancel, int32_t paletteMethod = GifWriter::kMedianCut) {
  Written out;
  LByteBlock block;
  LByteWriter writer;
  writer.Attach(&block);
  GifWriter gif;
  gif.Start(GifByteSink(&writer), uint32_t(images[0]->width), uint32_t(images[0]->height), loops);
  gif.paletteMethod = paletteMethod;
  for (size_t i = 0; i < images.size(); ++i) {
    out.result = gif.WriteFrame(*images[i], delays[i % delays.size()], disposal, cancel);
    if (out.result != L_DONE) break;
  }
  out.finished = gif.Finish();
  out.bytes.assign(reinterpret_cast<const char*>(block.data), block.length);
  free(block.data);
  return out;
}

Written WriteStill(LImage& image, int32_t paletteMethod = GifWriter::kMedianCut) {
  LNeverCancel never;
  return WriteImages({&image}, -1, {100}, 0, never, paletteMethod);
}

uint8_t At(const std::string& bytes, size_t i) { return i < bytes.size() ? uint8_t(bytes[i]) : 0xEE; }

// Header 6, screen 7, graphic control 8: the image descriptor of a still GIF
// starts at 21; its flags at 30, its table at 31.
constexpr size_t kStillImage = 21;

TEST(LGifWriterTest, LocalTableSizeAndCodeSizeFollowThePalette) {
  struct Case {
    uint32_t colours;
    uint8_t flags;
    uint32_t entries;
    uint8_t codeSize;
  } cases[] = {{2, 0x80, 2, 2}, {3, 0x81, 4, 2}, {5, 0x82, 8, 3}, {17, 0x84, 32, 5}, {256, 0x87, 256, 8}};
  for (const Case& c : cases) {
    LImage image;
    MakeImage(&image, L_PIXEL_FORMAT_BGR24, 16, 16, DistinctColours(c.colours));
    const Written w = WriteStill(image);
    ASSERT_EQ(w.result, L_DONE) << c.colours;
    ASSERT_TRUE(w.finished);
    EXPECT_EQ(w.bytes.substr(0, 6), "GIF89a");
    EXPECT_EQ(At(w.bytes, 10), 0) << "no global table";
    EXPECT_EQ(At(w.bytes, kStillImage), 0x2C);
    EXPECT_EQ(At(w.bytes, kStillImage + 9), c.flags) << c.colours;
    EXPECT_EQ(At(w.bytes, kStillImage + 10 + 3 * c.entries), c.codeSize) << c.colours;
    // Entries the palette lacks are black.
    for (uint32_t e = c.colours; e < c.entries; ++e) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(At(w.bytes, kStillImage + 10 + 3 * e + k), 0) << c.colours << " " << e;
    }
    EXPECT_EQ(w.bytes.back(), ';');
    Decoded d;
    DecodeGif(w.bytes, &d);
    ASSERT_EQ(d.Status(), L_DONE) << c.colours;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const uint32_t expected = DistinctColours(c.colours)[size_t(y * 16 + x) % c.colours];
        ASSERT_EQ(PixelAt(d.image, x, y), expected) << c.colours << " at " << x << "," << y;
      }
    }
  }
}

TEST(LGifWriterTest, StillImageHeaderScreenAndGraphicControl) {
  LImage image;
  MakeImage(&image, L_PIXEL_FORMAT_BGRA32, 300, 2, DistinctColours(4));
  const Written w = WriteStill(image);
  ASSERT_EQ(w.result, L_DONE);
  const std::string expected(
      "GIF89a\x2C\x01\x02\x00\x00\x00\x00"  // 300 x 2, no global table
      "\x21\xF9\x04\x00\x0A\x00\x00\x00",   // delay 10, disposal 0, no transparency
      21);
  EXPECT_EQ(w.bytes.substr(0, 21), expected);
}

// In every format with alpha and by either palette method; with more
// colours than the table holds, the transparent entry must still fit.
TEST(LGifWriterTest, FullyTransparentPixelsTakeTheTransparentIndex) {
  for (int format : {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_RGBA32})
    for (int32_t method : {GifWriter::kMedianCut, GifWriter::kOctree})
      for (uint32_t opaqueColours : {6u, 300u}) {
        SCOPED_TRACE(testing::Message() << "format " << format << ", method " << method << ", " << opaqueColours
                                        << " colours");
        std::vector<uint32_t> colours = DistinctColours(opaqueColours);
        colours.push_back(0x00123456);  // alpha 0
        colours.push_back(0x7F654321);  // half transparent: kept as a colour
        const int width = 8, height = int(colours.size() + 7) / 8 + 1;
        LImage image;
        MakeImage(&image, format, width, height, colours);
        const Written w = WriteStill(image, method);
        ASSERT_EQ(w.result, L_DONE);
        EXPECT_EQ(At(w.bytes, 13 + 3) & 1, 1) << "transparency flag";
        const uint8_t transparentIndex = At(w.bytes, 13 + 6);
        const uint8_t flags = At(w.bytes, kStillImage + 9);
        EXPECT_LT(transparentIndex, 2u << (flags & 7));
        Decoded d;
        DecodeGif(w.bytes, &d);
        ASSERT_EQ(d.Status(), L_DONE);
        for (int i = 0; i < width * height; ++i) {
          const uint32_t c = colours[size_t(i) % colours.size()];
          const uint32_t got = PixelAt(d.image, i % width, i / width);
          if (c >> 24 == 0) {
            EXPECT_EQ(got >> 24, 0u) << i;
          } else if (opaqueColours <= 255) {
            EXPECT_EQ(got, 0xFF000000u | (c & 0xFFFFFF)) << i;
          } else {
            EXPECT_EQ(got >> 24, 0xFFu) << i;
          }
        }
      }
}

// Images of one colour, or with no opaque pixel at all (an empty frame of an
// animation), are written and read back.
TEST(LGifWriterTest, SingleColourAndFullyTransparentImages) {
  struct Case {
    const char* name;
    int format;
    uint32_t colour;
  } cases[] = {{"one opaque colour", L_PIXEL_FORMAT_BGRA32, 0xFF336699u},
               {"one colour without alpha", L_PIXEL_FORMAT_BGR24, 0xFF336699u},
               {"all transparent", L_PIXEL_FORMAT_BGRA32, 0x00336699u}};
  for (const Case& c : cases) {
    LImage image;
    MakeImage(&image, c.format, 5, 3, {c.colour});
    const Written w = WriteStill(image);
    ASSERT_EQ(w.result, L_DONE) << c.name;
    EXPECT_EQ(At(w.bytes, kStillImage + 9), 0x80) << c.name;  // a table of two entries
    Decoded d;
    DecodeGif(w.bytes, &d);
    ASSERT_EQ(d.Status(), L_DONE) << c.name;
    for (int i = 0; i < 15; ++i) {
      const uint32_t got = PixelAt(d.image, i % 5, i / 5);
      if (c.colour >> 24) {
        EXPECT_EQ(got, c.colour) << c.name;
      } else {
        EXPECT_EQ(got >> 24, 0u) << c.name;
      }
    }
  }
}

// Formats the quantiser does not read (YUV, indexed) go through a BGRA32
// copy.
TEST(LGifWriterTest, YuvImagesAreWrittenThroughABgraCopy) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_I420, 6, 4));
  ASSERT_EQ(image.Fill(0xFF808080u), L_DONE);
  const Written w = WriteStill(image);
  ASSERT_EQ(w.result, L_DONE);
  Decoded d;
  DecodeGif(w.bytes, &d);
  ASSERT_EQ(d.Status(), L_DONE);
  ASSERT_EQ(d.image.width, 6);
  ASSERT_EQ(d.image.height, 4);
  const uint32_t got = PixelAt(d.image, 5, 3);
  EXPECT_EQ(got >> 24, 255u);
  for (int shift : {0, 8, 16}) EXPECT_NEAR(int(got >> shift & 0xFF), 0x80, 3) << shift;
}

TEST(LGifWriterTest, CompressedDataGoesInFullSubBlocks) {
  // 256 colours in a pattern LZW cannot shrink much: several sub-blocks.
  std::vector<uint32_t> colours = DistinctColours(256);
  std::vector<uint32_t> shuffled;
  for (uint32_t i = 0; i < 4096; ++i) shuffled.push_back(colours[(i * 2654435761u >> 7) % 256]);
  LImage image;
  MakeImage(&image, L_PIXEL_FORMAT_BGR24, 64, 64, shuffled);
  const Written w = WriteStill(image);
  ASSERT_EQ(w.result, L_DONE);
  // The sub-blocks follow the table and the minimum code size.
  const uint8_t flags = At(w.bytes, kStillImage + 9);
  ASSERT_EQ(flags & 0x80, 0x80);
  size_t at = kStillImage + 10 + 3 * (size_t(2) << (flags & 7)) + 1;
  std::vector<uint8_t> lengths;
  while (at < w.bytes.size() && At(w.bytes, at) != 0) {
    lengths.push_back(At(w.bytes, at));
    at += 1 + At(w.bytes, at);
  }
  ASSERT_GE(lengths.size(), 3u);
  for (size_t i = 0; i + 1 < lengths.size(); ++i) EXPECT_EQ(lengths[i], 255) << i;
  EXPECT_GT(lengths.back(), 0);
  // Then the terminator and the trailer end the file.
  EXPECT_EQ(at, w.bytes.size() - 2);
  EXPECT_EQ(w.bytes.back(), ';');
}

TEST(LGifWriterTest, ImagesWiderThanTheFieldFailBeforeTheirDescriptor) {
  LImage image;
  MakeImage(&image, L_PIXEL_FORMAT_BGRA32, 70000, 1, DistinctColours(2));
  const Written w = WriteStill(image);
  EXPECT_EQ(w.result, L_FAILED);
  // Header, a screen whose width is taken from the images (none), trailer.
  EXPECT_EQ(w.bytes, std::string("GIF89a\0\0\x01\0\0\0\0;", 14));
}

TEST(LGifWriterTest, AnimationLoopsAndCarriesEachFramesDelay) {
  LImage a, b, c;
  MakeImage(&a, L_PIXEL_FORMAT_BGRA32, 6, 4, DistinctColours(3));
  MakeImage(&b, L_PIXEL_FORMAT_BGRA32, 6, 4, DistinctColours(9));
  MakeImage(&c, L_PIXEL_FORMAT_BGR24, 6, 4, DistinctColours(40));
  LNeverCancel never;
  const Written w = WriteImages({&a, &b, &c}, 0, {40, 155, 1000}, 2, never);
  ASSERT_EQ(w.result, L_DONE);
  ASSERT_TRUE(w.finished);
  EXPECT_EQ(w.bytes.substr(13, 19), std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19));
  LMemoryReader reader;
  reader.Init(w.bytes.data(), w.bytes.size());
  GifDocument document{GifByteSource(&reader)};
  ASSERT_EQ(ParseGif(&document, never), L_DONE);
  ASSERT_EQ(document.frameCount, 3u);
  const uint16_t delays[] = {4, 15, 100};
  int i = 0;
  for (const GifFrame* f = document.frames; f; f = f->next, ++i) {
    ASSERT_NE(f->graphicControl, nullptr);
    EXPECT_EQ(f->graphicControl->delay, delays[i]);
    EXPECT_EQ(f->graphicControl->Disposal(), 2);
    EXPECT_TRUE(f->HasLocalTable());
  }
  // Without a loop count no loop block follows the screen.
  const Written once = WriteImages({&a, &b}, -1, {40}, 2, never);
  ASSERT_EQ(once.result, L_DONE);
  EXPECT_EQ(At(once.bytes, 13), 0x21);
  EXPECT_EQ(At(once.bytes, 14), 0xF9);
}

// Frames of one palette share the writer's nearest-colour answers: the
// second of two equal frames searches nothing; another palette starts anew.
TEST(LGifWriterTest, FramesOfOnePaletteReuseTheLookUp) {
  LImage a, b;
  MakeImage(&a, L_PIXEL_FORMAT_BGRA32, 16, 16, DistinctColours(40));
  MakeImage(&b, L_PIXEL_FORMAT_BGRA32, 16, 16, DistinctColours(9));
  LByteBlock block;
  LByteWriter writer;
  writer.Attach(&block);
  GifWriter gif;
  ASSERT_TRUE(gif.Start(GifByteSink(&writer), 16, 16, 0));
  LNeverCancel never;
  ASSERT_EQ(gif.WriteFrame(a, 40, 2, never), L_DONE);
  const uint64_t searches = gif.lookup.searches;
  EXPECT_GT(searches, 0u);
  ASSERT_EQ(gif.WriteFrame(a, 40, 2, never), L_DONE);
  EXPECT_EQ(gif.lookup.searches, searches);
  ASSERT_EQ(gif.WriteFrame(b, 40, 2, never), L_DONE);
  EXPECT_GT(gif.lookup.searches, 0u);
  EXPECT_TRUE(gif.Finish());
  free(block.data);
}

TEST(LGifWriterTest, ScreenSidesLeftZeroAreTakenFromTheImages) {
  LImage small, wide, tall;
  MakeImage(&small, L_PIXEL_FORMAT_BGRA32, 5, 3, DistinctColours(2));
  MakeImage(&wide, L_PIXEL_FORMAT_BGRA32, 7, 2, DistinctColours(2));
  LByteBlock block;
  LByteWriter writer;
  writer.Attach(&block);
  GifWriter gif;
  ASSERT_TRUE(gif.Start(GifByteSink(&writer), 0, 0, -1));
  LNeverCancel never;
  ASSERT_EQ(gif.WriteFrame(small, 100, 0, never), L_DONE);
  ASSERT_EQ(gif.WriteFrame(wide, 100, 0, never), L_DONE);
  ASSERT_TRUE(gif.Finish());
  const std::string bytes(reinterpret_cast<const char*>(block.data), block.length);
  free(block.data);
  EXPECT_EQ(bytes.substr(0, 13), std::string("GIF89a\x07\x00\x03\x00\x00\x00\x00", 13));
  EXPECT_EQ(bytes.back(), ';');
  EXPECT_EQ(gif.imagesWritten, 2u);
}

TEST(LGifWriterTest, WriterIsUsableOnlyBetweenStartAndFinish) {
  LImage image;
  MakeImage(&image, L_PIXEL_FORMAT_BGRA32, 2, 2, DistinctColours(2));
  LNeverCancel never;
  GifWriter unstarted;
  EXPECT_EQ(unstarted.WriteFrame(image, 100, 0, never), L_FAILED);
  EXPECT_FALSE(unstarted.Finish());

  LByteWriter detached;  // no target block
  GifWriter closed;
  EXPECT_FALSE(closed.Start(GifByteSink(&detached), 2, 2, -1));
  EXPECT_EQ(closed.WriteFrame(image, 100, 0, never), L_FAILED);

  LByteBlock block;
  LByteWriter writer;
  writer.Attach(&block);
  GifWriter gif;
  ASSERT_TRUE(gif.Start(GifByteSink(&writer), 2, 2, -1));
  ASSERT_EQ(gif.WriteFrame(image, 100, 0, never), L_DONE);
  EXPECT_TRUE(gif.Finish());
  const size_t length = block.length;
  EXPECT_EQ(gif.WriteFrame(image, 100, 0, never), L_FAILED);
  EXPECT_FALSE(gif.Finish());
  EXPECT_EQ(block.length, length);  // nothing more was written
  free(block.data);
}

TEST(LGifWriterTest, FileAndMemorySinksWriteTheSameBytes) {
  LImage image;
  MakeImage(&image, L_PIXEL_FORMAT_BGRA32, 33, 17, DistinctColours(70));
  const Written memory = WriteStill(image);
  ASSERT_EQ(memory.result, L_DONE);
  ktest::TempDir temp;
  const std::wstring path = temp.File(L"still.gif");
  {
    LFile file = LFile::InitCreate(path.c_str());
    ASSERT_TRUE(file.IsOpen());
    GifWriter gif;
    ASSERT_TRUE(gif.Start(GifByteSink(&file), 33, 17, -1));
    LNeverCancel never;
    ASSERT_EQ(gif.WriteFrame(image, 100, 0, never), L_DONE);
    ASSERT_TRUE(gif.Finish());
  }
  std::string fromFile;
  ASSERT_TRUE(ktest::ReadFileBytes(path, &fromFile));
  EXPECT_EQ(fromFile, memory.bytes);
}

// A write stopped at any of its cancel points answers "cancelled", never
// "failed", and a write that is not stopped finishes.
TEST(LGifWriterTest, CancelledWritesAnswerCancelled) {
  LImage image;
  MakeImage(&image, L_PIXEL_FORMAT_BGRA32, 12, 8, DistinctColours(40));
  for (int polls = 0;; ++polls) {
    ktest::CancelAfter cancel(polls);
    const Written w = WriteImages({&image}, -1, {100}, 0, cancel);
    if (w.result == L_DONE) break;
    EXPECT_EQ(w.result, L_CANCELLED) << "cancelled at poll " << polls;
    ASSERT_LT(polls, 10000);
  }
}

// A check that answers "cancelled" from its n-th poll on and records the
// progress reported before and after that poll.
class CancelAtPoll : public LNeverCancel {
 public:
  explicit CancelAtPoll(int polls) : left_(polls) {}
  bool IsCancelled() override {
    if (left_-- > 0) return false;
    cancelled_ = true;
    return true;
  }
  void SetProgress(double fraction) override {
    if (!cancelled_) atCancel = fraction;
    else workAfterCancel = std::max(workAfterCancel, fraction - atCancel);
    last = fraction;
    if (fraction < highest) wentBack = true;
    highest = std::max(highest, fraction);
  }
  int Polls() const { return -left_; }
  double atCancel = 0, workAfterCancel = 0, last = 0, highest = 0;
  bool wentBack = false;

 private:
  int left_;
  bool cancelled_ = false;
};

// The writer's stages (palette, error diffusion, compression, the data
// blocks) report one scale of the frame's work, forward only, and each
// polls the cancel often: cancelled at any poll, the writer answers
// cancelled having done at most half a percent of the frame's work more.
TEST(LGifWriterTest, ACancelIsAnsweredWithinASmallShareOfTheFramesWork) {
  std::vector<uint32_t> flat, photo;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint32_t grey = uint32_t(x * 255 / 319);
      flat.push_back((x - 100) * (x - 100) + (y - 120) * (y - 120) < 2500 ? 0xFFF27326u
                                                                           : 0xFF000000u | grey * 0x010101u);
      photo.push_back(0xFF000000u | uint32_t(x * 255 / 319) << 16 | uint32_t(y * 255 / 239) << 8 |
                      uint32_t((x ^ y) * 3 & 255));
    }
  const struct {
    const char* what;
    const std::vector<uint32_t>* colours;
  } images[] = {{"few colours (exact cut)", &flat}, {"many colours (histogram cut)", &photo}};
  for (const auto& row : images) {
    LImage image;
    MakeImage(&image, L_PIXEL_FORMAT_BGRA32, 320, 240, *row.colours);
    CancelAtPoll whole(1 << 30);
    const Written done = WriteImages({&image}, -1, {100}, 0, whole);
    ASSERT_EQ(done.result, L_DONE) << row.what;
    EXPECT_FALSE(whole.wentBack) << row.what << ": the progress went back";
    EXPECT_DOUBLE_EQ(whole.last, 1.0) << row.what;
    // Every poll of the whole write in turn (a few hundred at most apart).
    const int total = whole.Polls() + (1 << 30);
    ASSERT_GT(total, 50) << row.what << ": the writer hardly asks";
    const int step = std::max(1, total / 400);
    for (int at = 0; at < total; at += step) {
      CancelAtPoll cancel(at);
      const Written w = WriteImages({&image}, -1, {100}, 0, cancel);
      ASSERT_EQ(w.result, L_CANCELLED) << row.what << ", cancelled at poll " << at << " of " << total;
      EXPECT_LE(cancel.workAfterCancel, 0.005) << row.what << ", cancelled at poll " << at << " of " << total;
    }
  }
}

}  // namespace
