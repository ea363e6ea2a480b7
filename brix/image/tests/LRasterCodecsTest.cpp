// What the raster codecs share: cancels, file streams, sizes their headers
// cannot hold.
#include "image/LPcxCodec.h"
#include "image/LPnmCodec.h"
#include "image/LPsdCodec.h"
#include "image/LRasCodec.h"
#include "image/LTgaCodec.h"
#include "image/LWbmpCodec.h"

#include "gen/LFileStream.h"
#include "image/LImageFile.h"

#include "KGuardedHeap.h"
#include "LRasterTestSupport.h"

namespace {

TEST(LRasterCodecs, CancelledReadsAnswerCancelled) {
  struct Case {
    raster_test::DecodeFn decode;
    const char* file;
  };
  const Case cases[] = {{DecodePcxFile, "im-rgb.pcx"}, {DecodePsdFile, "pt-rgb.psd"}, {DecodeRasFile, "nb-rle.ras"},
                        {DecodeTgaFile, "im-rle.tga"}, {DecodeWbmpFile, "im.wbmp"},   {DecodePnmFile, "nb-plain.ppm"}};
  // A fresh stream, image and cancel for each reader keep one reader's position or leftovers from
  // reaching the next.
  for (const Case& c : cases) {
    const std::string bytes = raster_test::Fixture(c.file);
    LComPtr<LMemoryReadStream> stream(new LMemoryReadStream(bytes.data(), bytes.size()));
    LImage image;
    image_test::LCancelNow cancel;
    EXPECT_EQ(c.decode(stream.Get(), &image, nullptr, cancel), L_CANCELLED) << c.file;
  }
}

TEST(LRasterCodecs, CancelledWritesAnswerCancelled) {
  LImage image;
  raster_test::MakeImage(image, L_PIXEL_FORMAT_BGRA32, 30, 20,
                         [](int x, int y) { return 0xFF000000u | uint32_t(x * 8 + y * 2000); });
  // One cancel object serves all four writers, so it has to keep answering after the first writer
  // has asked it.
  image_test::LCancelNow cancel;
  const std::function<LResult(IStream*)> writers[] = {
      [&](IStream* s) { return EncodePcxFile(image, s, cancel); },
      [&](IStream* s) { return EncodePsdFile(image, s, cancel); },
      [&](IStream* s) { return EncodeTgaFile(image, s, cancel); },
      [&](IStream* s) { return EncodePnmFile(image, 5, 32, s, cancel); },
  };
  for (size_t i = 0; i < sizeof writers / sizeof writers[0]; ++i) {
    std::string bytes;
    EXPECT_EQ(raster_test::Encode(writers[i], &bytes), L_CANCELLED) << i;
  }
}

// The same pixels over a file stream as over memory.
TEST(LRasterCodecs, FilesReadAsMemoryDoes) {
  // One fixture for each of the six readers; LoadFixture reads the .ppm as kind 5, its default.
  for (const char* name : {"im-rle.tga", "nb-pal.pcx", "pt-alpha.psd", "nb-rle.ras", "nb.wbmp", "nb-16.ppm"}) {
    LImage fromMemory, fromFile;
    ASSERT_TRUE(raster_test::LoadFixture(name, &fromMemory)) << name;
    // Each char is widened on its own to build the wide path, which works for ASCII names such as
    // these.
    const std::string narrow(name);
    EXPECT_NE(LImage::LoadFile(ktest::DataPath(L"raster\\" + std::wstring(narrow.begin(), narrow.end())).c_str(),
                               &fromFile, 0),
              0u)
        << name;
    EXPECT_TRUE(raster_test::SamePixels(fromFile, fromMemory)) << name;
  }
}

// A writer whose buffers grow with the picture meets a refused block with a
// failed save, never with a write through null.
TEST(LRasterCodecs, WritersFailWhenABlockIsRefused) {
  LImage image;
  // The multiplication wraps modulo 2^32 and scatters the words, leaving few runs for a writer to
  // shorten. The int sum before the cast peaks at 1199 * 7919 + 999 * 104729 = 114119152, so it
  // can't overflow.
  raster_test::MakeImage(image, L_PIXEL_FORMAT_BGRA32, 1200, 1000,
                         [](int x, int y) { return uint32_t(x * 7919 + y * 104729) * 2654435761u; });
  LNeverCancel never;
  const std::function<LResult(IStream*)> writers[] = {
      [&](IStream* s) { return EncodePcxFile(image, s, never); },
      [&](IStream* s) { return EncodePsdFile(image, s, never); },
      [&](IStream* s) { return EncodeTgaFile(image, s, never); },
      [&](IStream* s) { return EncodePnmFile(image, 5, 32, s, never); },
  };
  for (size_t i = 0; i < sizeof writers / sizeof writers[0]; ++i) {
    LByteBlock block;
    // L_CANCELLED is not an accepted answer below, so the check passes only on a status the writer
    // returned.
    LResult r = L_CANCELLED;
    {
      LComPtr<LMemoryWriteStream> stream(new LMemoryWriteStream(&block));
      // The limit is 1048576 bytes against a picture of 1200 * 1000 * 4 = 4800000. The picture and
      // the stream object are made before the scope begins, and the scope ends before the stream
      // is released.
      ktest::GuardedHeapScope refusing(1 << 20);
      r = writers[i](stream.Get());
    }
    free(block.data);
    // L_DONE is accepted too, because a writer that asks for no block over the limit can finish.
    EXPECT_TRUE(r == L_DONE || r == L_FAILED) << i;
  }
}

// Sides the header has no room for are refused before anything is written.
TEST(LRasterCodecs, WritersRefuseSidesTheirHeadersCannotHold) {
  LImageEncoderSettings settings;
  struct Case {
    int kind;
    int width;
  };
  // TGA sides are 16-bit; PSD documents are at most 30,000 pixels a side.
  const Case cases[] = {{12, 65536}, {9, 30001}, {3, 65536}};
  for (const Case& c : cases) {
    LImage image;
    // A height of 1 keeps the widest case down to 65536 * 3 = 196608 bytes of pixels.
    ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGR24, c.width, 1));
    image.Erase();
    LByteBlock bytes;
    EXPECT_FALSE(SaveImageToMemory(image, &bytes, c.kind, &settings)) << c.kind;
    EXPECT_EQ(bytes.length, 0u) << c.kind;
    free(bytes.data);
  }
}

}  // namespace
