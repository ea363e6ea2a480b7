// A cancel reaches every raster reader and writer: each answers
// L_CANCELLED, never a failure or a finished picture.
#include "image/LPcxCodec.h"
#include "image/LPnmCodec.h"
#include "image/LPsdCodec.h"
#include "image/LRasCodec.h"
#include "image/LTgaCodec.h"
#include "image/LWbmpCodec.h"

#include "LRasterTestSupport.h"

namespace {

TEST(LRasterCodecs, CancelledReadsAnswerCancelled) {
  struct Case {
    raster_test::DecodeFn decode;
    const char* file;
  };
  // Each reader gets a file in its own format, so the expected status can't be confused with a
  // refusal of foreign bytes.
  const Case cases[] = {{DecodePcxFile, "im-rgb.pcx"}, {DecodePsdFile, "pt-rgb.psd"}, {DecodeRasFile, "nb-rle.ras"},
                        {DecodeTgaFile, "im-rle.tga"}, {DecodeWbmpFile, "im.wbmp"},   {DecodePnmFile, "nb-plain.ppm"}};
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
  // The largest colour part is 29 * 8 + 19 * 2000 = 38232, far below 2^24, so the sum can't spill
  // into the alpha byte, which stays 0xFF.
  raster_test::MakeImage(image, L_PIXEL_FORMAT_BGRA32, 30, 20,
                         [](int x, int y) { return 0xFF000000u | uint32_t(x * 8 + y * 2000); });
  image_test::LCancelNow cancel;
  // The lambdas bring encoders with different parameter lists to the one signature Encode takes.
  // They hold image and cancel by reference, so both must outlive the array.
  const std::function<LResult(IStream*)> writers[] = {
      [&](IStream* s) { return EncodePcxFile(image, s, cancel); },
      [&](IStream* s) { return EncodePsdFile(image, s, cancel); },
      [&](IStream* s) { return EncodeTgaFile(image, s, cancel); },
      [&](IStream* s) { return EncodePnmFile(image, 5, 32, s, cancel); },
  };
  for (size_t i = 0; i < sizeof writers / sizeof writers[0]; ++i) {
    std::string bytes;
    // The index names the writer in a failure message: 0 PCX, 1 PSD, 2 TGA, 3 PNM.
    EXPECT_EQ(raster_test::Encode(writers[i], &bytes), L_CANCELLED) << i;
  }
}

}  // namespace
