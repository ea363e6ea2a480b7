// Helpers shared by the tests of the small raster codecs: bytes in and out
// of a codec over memory streams, the checked-in pictures, pixel
// comparisons and the damaged-input run every reader gets.
#pragma once

#include <gtest/gtest.h>

#include "gen/LCancelCheck.h"
#include "gen/LResult.h"
#include "gen/LStream.h"
#include "image/LImage.h"
#include "image/LImageFile.h"
#include "image/LImageFlip.h"
#include "image/LPixelFormat.h"

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "LImageTestSupport.h"

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace raster_test {

// Bytes from a list of byte values.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += char(v);
  return s;
}

using DecodeFn = LResult (*)(IStream* source, LImage* image, int32_t* bits, LCancelCheck& cancel);

inline LResult Decode(DecodeFn decode, const std::string& bytes, LImage* image, int32_t* bits = nullptr) {
  LNeverCancel never;
  LComPtr<LMemoryReadStream> stream(new LMemoryReadStream(bytes.data(), bytes.size()));
  return decode(stream.Get(), image, bits, never);
}

// What an encoder wrote into a memory stream, and its status.
inline LResult Encode(const std::function<LResult(IStream*)>& encode, std::string* bytes) {
  LByteBlock block;
  LResult status = L_FAILED;
  {
    LComPtr<LMemoryWriteStream> stream(new LMemoryWriteStream(&block));
    status = encode(stream.Get());
  }
  bytes->assign(reinterpret_cast<const char*>(block.data), block.length);
  free(block.data);
  return status;
}

// A checked-in picture of tests/data/raster.
inline std::string Fixture(const char* name) {
  std::string bytes;
  const std::string narrow(name);
  EXPECT_TRUE(ktest::ReadFileBytes(ktest::DataPath(L"raster\\" + std::wstring(narrow.begin(), narrow.end())), &bytes))
      << name;
  return bytes;
}

// A checked-in picture read through the front end by its extension;
// upsideDown turns it over.
inline bool LoadFixture(const char* name, LImage* image, bool upsideDown = false) {
  const std::string bytes = Fixture(name);
  const std::string n(name);
  const std::string ext = n.substr(n.rfind('.') + 1);
  int kind = 5;  // the anymap kinds share one reader
  if (ext == "pcx") kind = 3;
  if (ext == "psd") kind = 9;
  if (ext == "ras") kind = 10;
  if (ext == "tga") kind = 12;
  if (ext == "wbmp") kind = 15;
  if (LoadImageFromMemory(kind, image, bytes.data(), bytes.size()) == 0) return false;
  return !upsideDown || FlipImageInPlace(*image, L_FLIP_VERTICAL) == L_DONE;
}

inline std::vector<uint32_t> Pixels(LImage& image) {
  std::vector<uint32_t> words;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) words.push_back(image_test::Pixel(image, x, y));
  return words;
}

// A picture of w x h words from a rule.
inline void MakeImage(LImage& image, int format, int w, int h, const std::function<uint32_t(int, int)>& bgra) {
  ASSERT_TRUE(image.Allocate(format, w, h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image_test::SetPixel(image, x, y, bgra(x, y));
}

// Every pixel equal under the mask; the first difference is reported.
inline ::testing::AssertionResult SamePixels(LImage& a, LImage& b, uint32_t mask = 0xFFFFFFFFu, int tolerance = 0) {
  if (a.width != b.width || a.height != b.height)
    return ::testing::AssertionFailure() << a.width << "x" << a.height << " against " << b.width << "x" << b.height;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const uint32_t p = image_test::Pixel(a, x, y) & mask, q = image_test::Pixel(b, x, y) & mask;
      for (int c = 0; c < 32; c += 8) {
        const int d = int((p >> c) & 0xFF) - int((q >> c) & 0xFF);
        if (d > tolerance || d < -tolerance)
          return ::testing::AssertionFailure()
                 << "pixel " << x << "," << y << ": " << std::hex << p << " against " << q;
      }
    }
  return ::testing::AssertionSuccess();
}

// Damaged copies of real files: refused, or read into a valid picture no
// larger than the bytes could fill (at most maxPixelsPerByte pixels a byte).
inline void RunDamaged(DecodeFn decode, const char* reader, const std::vector<const char*>& fixtures,
                       uint64_t maxPixelsPerByte, bool cutsRefused) {
  auto read = [&](const std::string& bytes) {
    LImage image;
    const LResult r = Decode(decode, bytes, &image);
    if (r == L_FAILED) return ktest::ReadOutcome::kRefused;
    EXPECT_EQ(r, L_DONE);
    EXPECT_TRUE(image.IsValid());
    EXPECT_LE(uint64_t(image.width) * image.height, uint64_t(bytes.size()) * maxPixelsPerByte);
    return ktest::ReadOutcome::kAccepted;
  };
  size_t inputs = 0;
  for (size_t i = 0; i < fixtures.size(); ++i) {
    ktest::DamagedInputOptions options;
    options.reader = reader;
    options.seed = uint32_t(1 + i * 7919);
    options.minimumInputs = (10000 + fixtures.size() - 1) / fixtures.size();
    options.cutsRefused = cutsRefused;
    const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(Fixture(fixtures[i]), options, read);
    EXPECT_GT(tally.accepted, 0u) << fixtures[i];
    EXPECT_GT(tally.refused, 0u) << fixtures[i];
    inputs += tally.inputs;
  }
  EXPECT_GE(inputs, 10000u);
  const std::string folder(reader);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\" + std::wstring(folder.begin(), folder.end())), reader, read);
}

}  // namespace raster_test
