#include "image/LPngReader.h"

#include <gtest/gtest.h>

#include <objidl.h>

#include <cstring>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "gen/LCancelCheck.h"
#include "gen/LComPtr.h"
#include "gen/LStream.h"
#include "gen/LComponentResolver.h"
#include "gen/LZlib.h"
#include "image/LGdiplusCodec.h"
#include "image/LImage.h"
#include "image/LImageFile.h"

namespace {

// zlib from the components folder the build fills (beside the test
// program's folder's parent), or the one KESTROVA_COMPONENTS_DIR names.
bool BuildZlib(LCancelCheck&, const wchar_t* name, wchar_t* path) {
  wchar_t folder[MAX_PATH] = L"";
  if (!GetEnvironmentVariableW(L"KESTROVA_COMPONENTS_DIR", folder, MAX_PATH)) {
    GetModuleFileNameW(nullptr, folder, MAX_PATH);
    for (int up = 0; up < 3; ++up)
      if (wchar_t* slash = wcsrchr(folder, L'\\')) *slash = 0;
    wcscat(folder, L"\\components");
  }
  swprintf(path, MAX_PATH, L"%ls\\%ls.dll", folder, name);
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

const LZlibLibrary* TestZlib() {
  static LZlibLibrary* library = [] {
    const LComponentResolver previous = SetComponentResolver(BuildZlib);
    LZlibLibrary* made = new LZlibLibrary;
    LNeverCancel never;
    made->Load(never);
    SetComponentResolver(previous);
    return made;
  }();
  return library->loaded ? library : nullptr;
}

void Put32(std::string* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(char(v >> shift));
}

uint32_t Crc(const std::string& bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

void Chunk(std::string* png, const char* type, const std::string& body, bool goodCrc = true) {
  Put32(png, uint32_t(body.size()));
  const std::string typed = std::string(type, 4) + body;
  png->append(typed);
  Put32(png, Crc(typed) ^ (goodCrc ? 0u : 1u));
}

// What a PNG file of the test holds.
struct PngSpec {
  const char* name;
  int width, height;
  int colourType;  // 0 grey, 2 truecolour, 3 palette, 6 with alpha
  int bitDepth;
  bool physical;   // a pHYs chunk (3780 x 2835 pixels a metre)
  const char* extra;  // another chunk's type before the pixel data, or null
  int interlace;
  bool badCrc;      // the last pixel-data chunk's checksum broken
  int dataChunks;   // the compressed data cut into this many chunks
};

// The file: rows filtered with each filter type in turn (0 to 4), the
// channels varied so that every filter meets carries and wraps.
std::string MakePng(const PngSpec& s, const LZlibLibrary& zlib) {
  const int channels = s.colourType == 6 ? 4 : s.colourType == 2 ? 3 : 1;
  const size_t rowBytes = size_t(s.width) * channels * (s.bitDepth / 8);
  std::vector<std::vector<uint8_t>> raw(size_t(s.height), std::vector<uint8_t>(rowBytes));
  for (int y = 0; y < s.height; ++y)
    for (size_t i = 0; i < rowBytes; ++i) raw[size_t(y)][i] = uint8_t(i * 37 + y * 101 + (i * y) % 7 * 40);
  std::string filtered;
  std::vector<uint8_t> zero(rowBytes, 0);
  const size_t bpp = size_t(channels) * (s.bitDepth / 8);
  for (int y = 0; y < s.height; ++y) {
    const uint8_t filter = uint8_t(y % 5);
    const std::vector<uint8_t>& row = raw[size_t(y)];
    const std::vector<uint8_t>& up = y ? raw[size_t(y) - 1] : zero;
    filtered.push_back(char(filter));
    for (size_t i = 0; i < rowBytes; ++i) {
      const int a = i >= bpp ? row[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
      int predictor = 0;
      if (filter == 1) predictor = a;
      if (filter == 2) predictor = b;
      if (filter == 3) predictor = (a + b) / 2;
      if (filter == 4) {
        const int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      filtered.push_back(char(uint8_t(row[i] - predictor)));
    }
  }
  LByteBlock compressed;
  EXPECT_TRUE(zlib.Compress(filtered.data(), filtered.size(), &compressed));
  const std::string data(reinterpret_cast<const char*>(compressed.data), compressed.length);
  free(compressed.data);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  Put32(&header, uint32_t(s.width));
  Put32(&header, uint32_t(s.height));
  header += char(s.bitDepth);
  header += char(s.colourType);
  header += '\0';
  header += '\0';
  header += char(s.interlace);
  Chunk(&png, "IHDR", header);
  if (s.physical) {
    std::string phys;
    Put32(&phys, 3780);
    Put32(&phys, 2835);
    phys += '\1';
    Chunk(&png, "pHYs", phys);
  }
  if (s.colourType == 3) Chunk(&png, "PLTE", std::string(256 * 3, '\x40'));
  if (s.extra) Chunk(&png, s.extra, std::string(s.extra[0] == 'g' ? "\0\0\xb1\x8f" : "Comment\0made here", 4 + 13 * (s.extra[0] != 'g')));
  const int pieces = s.dataChunks;
  for (int i = 0; i < pieces; ++i) {
    const size_t from = data.size() * i / pieces, to = data.size() * (i + 1) / pieces;
    Chunk(&png, "IDAT", data.substr(from, to - from), !(s.badCrc && i == pieces - 1));
  }
  Chunk(&png, "IEND", "");
  return png;
}

// The platform codec's reading of the bytes (the road every PNG file took
// before plain files were read here).
bool DecodeByPlatform(const std::string& png, LImage* image, int32_t* depth) {
  LComPtr<LMemoryReadStream> stream(new LMemoryReadStream(png.data(), png.size()));
  GdiplusDecodeRequest request;
  request.stream = stream.Get();
  request.resolutionSource = L_GDIPLUS_RESOLUTION_PROPERTY;
  request.allPages = 1;
  request.image = image;
  LNeverCancel never;
  const bool ok = DecodeImageGdiplus(request, never) == L_DONE;
  *depth = request.sourceBitsPerPixel;
  return ok;
}

// Everything a caller reads of the two decodings is the same.
void ExpectSameImage(LImage& ours, int32_t ourDepth, LImage& platform, int32_t platformDepth) {
  ASSERT_TRUE(ours.IsValid());
  ASSERT_TRUE(platform.IsValid());
  EXPECT_EQ(ours.format, platform.format);
  ASSERT_EQ(ours.width, platform.width);
  ASSERT_EQ(ours.height, platform.height);
  EXPECT_EQ(ours.resolutionX, platform.resolutionX);
  EXPECT_EQ(ours.resolutionY, platform.resolutionY);
  EXPECT_EQ(ours.aspectNumerator, platform.aspectNumerator);
  EXPECT_EQ(ours.aspectDenominator, platform.aspectDenominator);
  EXPECT_EQ(ourDepth, platformDepth);
  const int bytes = ours.format == L_PIXEL_FORMAT_BGRA32 ? 4 : 3;
  int differing = 0;
  for (int y = 0; y < ours.height; ++y)
    if (memcmp(ours.GetBits() + ptrdiff_t(y) * ours.stride0, platform.GetBits() + ptrdiff_t(y) * platform.stride0,
               size_t(ours.width) * bytes) != 0)
      ++differing;
  EXPECT_EQ(differing, 0) << "rows whose pixels differ";
}

}  // namespace

// Plain files, every filter on every kind of row, decode to exactly what
// the platform codec gives; the others are left to it, untouched.
TEST(LPngReader, PlainFilesDecodeAsThePlatformCodecDecodesThem) {
  const LZlibLibrary* zlib = TestZlib();
  ASSERT_NE(zlib, nullptr) << "zlib from the build's components";
  const PngSpec cases[] = {
      {"rgb 160x120", 160, 120, 2, 8, true, nullptr, 0, false, 7},
      {"rgb without pHYs", 37, 23, 2, 8, false, nullptr, 0, false, 1},
      {"rgba", 61, 17, 6, 8, true, nullptr, 0, false, 3},
      {"one pixel", 1, 1, 2, 8, false, nullptr, 0, false, 1},
      {"one column of alpha", 1, 40, 6, 8, false, nullptr, 0, false, 2},
      {"with a text", 20, 10, 2, 8, true, "tEXt", 0, false, 1},
  };
  for (const PngSpec& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string png = MakePng(c, *zlib);
    LImage ours, platform;
    int32_t ourDepth = 0, platformDepth = 0;
    ASSERT_TRUE(DecodePlainPngFile(reinterpret_cast<const uint8_t*>(png.data()), png.size(), &ours, &ourDepth, zlib));
    ASSERT_TRUE(DecodeByPlatform(png, &platform, &platformDepth));
    ExpectSameImage(ours, ourDepth, platform, platformDepth);
  }
  const PngSpec others[] = {
      {"grey", 20, 10, 0, 8, false, nullptr, 0, false, 1},
      {"palette", 20, 10, 3, 8, false, nullptr, 0, false, 1},
      {"16 bits", 20, 10, 2, 16, false, nullptr, 0, false, 1},
      {"interlaced", 20, 10, 2, 8, false, nullptr, 1, false, 1},
      {"gamma", 20, 10, 2, 8, false, "gAMA", 0, false, 1},
      {"broken checksum", 20, 10, 2, 8, false, nullptr, 0, true, 2},
  };
  for (const PngSpec& c : others) {
    SCOPED_TRACE(c.name);
    const std::string png = MakePng(c, *zlib);
    LImage image;
    ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGR24, 3, 2));
    int32_t depth = 7;
    EXPECT_FALSE(DecodePlainPngFile(reinterpret_cast<const uint8_t*>(png.data()), png.size(), &image, &depth, zlib));
    EXPECT_EQ(image.width, 3) << "the image as it was";
    EXPECT_EQ(depth, 7);
  }
  // Without zlib every file is the platform codec's.
  const std::string plain = MakePng(cases[0], *zlib);
  LImage image;
  int32_t depth = 0;
  EXPECT_FALSE(DecodePlainPngFile(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), &image, &depth, nullptr));
  EXPECT_FALSE(image.IsValid());
}

// The image library's roads from memory give the platform codec's picture,
// plain or not: LoadImageFromMemory (which reads a plain file where its
// bytes are) and a memory stream through the PNG handler, which reads a
// plain file from the stream's position (its PNG may start after other
// bytes) to the stream's end.
TEST(LPngReader, TheMemoryRoadGivesThePlatformsPicture) {
  const LZlibLibrary* zlib = TestZlib();
  ASSERT_NE(zlib, nullptr);
  // The library looks for zlib once, at its first PNG: with the build's
  // components when this test comes first, else whatever the program's
  // earlier tests left it (then every file is the platform codec's, which
  // must give the same pictures).
  const LComponentResolver previous = SetComponentResolver(BuildZlib);
  const bool libraryReads = PlainPngZlib() != nullptr;
  SetComponentResolver(previous);
  const struct {
    PngSpec spec;
    bool plain;
  } cases[] = {
      {{"rgb 160x120", 160, 120, 2, 8, true, nullptr, 0, false, 7}, true},
      {{"rgba", 61, 17, 6, 8, true, nullptr, 0, false, 3}, true},
      {{"palette", 20, 10, 3, 8, false, nullptr, 0, false, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec.name);
    const std::string png = MakePng(c.spec, *zlib);
    LImage platform;
    int32_t platformDepth = 0;
    ASSERT_TRUE(DecodeByPlatform(png, &platform, &platformDepth));
    LImage plain;
    int32_t plainDepth = 0;
    EXPECT_EQ(DecodePlainPngFile(reinterpret_cast<const uint8_t*>(png.data()), png.size(), &plain, &plainDepth, zlib),
              c.plain);
    for (size_t skip : c.plain && libraryReads ? std::vector<size_t>{0, 5} : std::vector<size_t>{0}) {
      SCOPED_TRACE(testing::Message() << skip << " bytes before the file");
      const std::string bytes = std::string(skip, '\x55') + png;
      LComPtr<LMemoryReadStream> stream(new LMemoryReadStream(bytes.data(), bytes.size()));
      stream->SeekTo(skip);
      LImage image;
      uint32_t depth = 0;
      LNeverCancel never;
      ASSERT_EQ(DecodeImageFromMemory(stream.Get(), L_IMAGE_FILE_PNG, &image, &depth, never), L_DONE);
      ExpectSameImage(image, int32_t(depth), platform, platformDepth);
      if (c.plain && libraryReads) EXPECT_EQ(stream->Tell(), bytes.size()) << "the stream read to its end";
    }
    LImage loaded;
    EXPECT_EQ(LoadImageFromMemory(L_IMAGE_MEMORY_PNG, &loaded, png.data(), png.size()), uint32_t(platformDepth));
    ExpectSameImage(loaded, platformDepth, platform, platformDepth);
  }
}

// Damaged copies of a plain file, under the guarded heap: the checksums
// leave nearly all of them to the platform codec, and any the reader takes
// itself (a copy still whole) the platform codec reads to the same picture.
TEST(LPngReader, DamagedFilesAreLeftOrReadAsThePlatformReadsThem) {
  const LZlibLibrary* zlib = TestZlib();
  ASSERT_NE(zlib, nullptr);
  const std::string good = MakePng({"rgba", 23, 9, 6, 8, true, "tEXt", 0, false, 3}, *zlib);
  ktest::DamagedInputOptions options;
  options.reader = "png-plain";
  options.minimumInputs = 10000;
  options.cutsRefused = true;
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, [&](const std::string& bytes) {
    LImage ours;
    int32_t depth = 0;
    if (!DecodePlainPngFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &ours, &depth, zlib))
      return ktest::ReadOutcome::kRefused;
    LImage platform;
    int32_t platformDepth = 0;
    EXPECT_TRUE(DecodeByPlatform(bytes, &platform, &platformDepth));
    if (platform.IsValid()) ExpectSameImage(ours, depth, platform, platformDepth);
    return ktest::ReadOutcome::kAccepted;
  });
  EXPECT_GE(tally.inputs, 10000u);
  EXPECT_GT(tally.refused, tally.inputs * 9 / 10);
}
