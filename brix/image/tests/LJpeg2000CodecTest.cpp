/*
 * Checks the JPEG 2000 codec from its small arithmetic helpers up to whole saves and loads. Pixel
 * formulas recompute what the fixture files should hold, so decoded images are compared with
 * numbers and not with stored pictures. Hand-built boxes drive the header readers without a
 * decoder, while CodecRoundTrip carries bytes through either a file or memory. The later tests
 * turn to refusals: unsupported input, a cancelled check, a missing library and damaged files. Two
 * of them change process-wide state, an environment variable and a loaded module, so their order
 * of calls matters.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "KDamagedInput.h"
#include "KRecordingCheck.h"
#include "KTestSupport.h"
#include "LCodecRoundTrip.h"
#include "LImageTestSupport.h"
#include "gen/LComPtr.h"
#include "gen/LStream.h"
#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LImageFile.h"
#include "image/LJpeg2000Codec.h"
#include "image/LPixelFormat.h"

namespace {

using image_test::CodecRoundTrip;
using image_test::Pixel;

// The fixtures' pictures, as the script that made them with OpenJPEG's
// compressor drew them (tests/data/jpeg2000/README).
const int kPictureWidth = 8, kPictureHeight = 6;
// The result is 0xRRGGBB with a zero top byte, so a comparison has to mask alpha off the decoded
// pixel. Within 8 x 6 pixels red and green stay below 256 (at most 227 and 207), but blue wraps:
// at (7, 5) 35 * 13 + 50 = 505 gives 249. A ninth column would push red into the alpha bits.
uint32_t Rgb8(int x, int y) {
  return uint32_t(x * 32 + 3) << 16 | uint32_t(y * 40 + 7) << 8 | uint32_t((x * y * 13 + 50) % 256);
}
// Adding about half the divisor rounds to nearest. 0x12FF is 4863, and (4863 * 255 + 32767) /
// 65535 gives 19, where a plain shift by 8 would give 18.
uint8_t To8(uint32_t v16) { return uint8_t((v16 * 255 + 32767) / 65535); }
uint32_t Rgb16(int x, int y) {
  // Red and green fit 16 bits over the whole picture; blue is wrapped before scaling, as at (7,
  // 5), where 87800 becomes 22264.
  return uint32_t(To8(x * 8000 + 123)) << 16 | uint32_t(To8(y * 11000 + 4567)) << 8 |
         To8(uint32_t(x * y * 2500 + 300) % 65536);
}
uint32_t Grey16(int x, int y) {
  // The largest sum, at (7, 5), is 61255, so the remainder changes nothing at this picture size.
  const uint32_t g = To8(uint32_t(x * 8000 + y * 1000 + 255) % 65536);
  return g << 16 | g << 8 | g;
}

// 4:2:0 sYCC: each chroma sample shared by a 2 x 2 block.
uint32_t Ycc420(int x, int y) {
  uint8_t r, g, b;
  // The division comes before the multiplication, so x = 2 and x = 3 both give 50 and share a
  // chroma sample, while luma uses the full x and y. The third argument wraps in the last block:
  // 60 + 120 + 90 = 270 gives 14.
  ConvertYccToRgb(uint8_t((x * 29 + y * 7 + 16) % 256), uint8_t((x / 2 * 50 + y / 2 * 30 + 40) % 256),
                  uint8_t((x / 2 * 20 + y / 2 * 60 + 90) % 256), &r, &g, &b);
  return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// EXPECT is used because ASSERT cannot return from a function with a value. A failed read is
// recorded and the caller carries on with the bytes it got.
std::string Fixture(const wchar_t* name) {
  std::string bytes;
  EXPECT_TRUE(ktest::ReadFileBytes(ktest::DataPath(std::wstring(L"jpeg2000\\") + name), &bytes)) << name;
  return bytes;
}

TEST(LJpeg2000CodecTest, SamplesOfAnyPrecisionMapOntoEightBits) {
  struct Case {
    int32_t sample;
    uint32_t precision;
    bool isSigned;
    uint8_t expected;
    const char* catches;
  };
  // The expected values follow sample * 255 / (2^precision - 1), rounded: 2048 at 12 bits is 127.5
  // and gives 128. Signed samples are first moved up by half the range, so -128 becomes 0 and 127
  // becomes 255.
  const Case cases[] = {
      {0xAB, 8, false, 0xAB, "8-bit samples pass unchanged"},
      {0xFFFF, 16, false, 255, "16-bit white stays white"},
      {0x8000, 16, false, 128, "16-bit samples scaled, not cut to their low byte"},
      {0x12FF, 16, false, 19, "the low byte 0xFF is not the value"},
      {4095, 12, false, 255, "12-bit white"},
      {2048, 12, false, 128, "12-bit middle"},
      {1, 1, false, 255, "1-bit samples are black or white"},
      {-128, 8, true, 0, "signed samples offset by half their range"},
      {127, 8, true, 255, "signed top"},
      {300, 8, false, 255, "values above the range clamp"},
      {-5, 8, false, 0, "values below the range clamp"},
      {7, 0, false, 0, "no precision, no value"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleJ2kSample(c.sample, c.precision, c.isSigned), c.expected) << c.catches;
}

TEST(LJpeg2000CodecTest, EncoderParametersFollowTheSettings) {
  // The shorter side decides: 16 x 100 gives the same count as 16 x 16, and a side of 1 leaves one
  // resolution. For 640 x 480 the result reaches the third argument.
  EXPECT_EQ(CountJ2kResolutions(16, 16, 6), 4);
  EXPECT_EQ(CountJ2kResolutions(16, 100, 6), 4);
  EXPECT_EQ(CountJ2kResolutions(1, 1000, 6), 1);
  EXPECT_EQ(CountJ2kResolutions(640, 480, 6), 6);
  EXPECT_FLOAT_EQ(GetJ2kDistortionRatio(0), 20.0f);
  EXPECT_FLOAT_EQ(GetJ2kDistortionRatio(90), 38.0f);
  EXPECT_FLOAT_EQ(GetJ2kDistortionRatio(100), 40.0f);
}

TEST(LJpeg2000CodecTest, YccConvertsWithClampsAndTruncation) {
  uint8_t r = 0, g = 0, b = 0;
  // Red is 128 + 1.402 x 127, about 306, which must clamp to 255; green is 128 - 0.714 x 127,
  // about 37.3.
  ConvertYccToRgb(128, 128, 255, &r, &g, &b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 37);
  EXPECT_EQ(b, 128);
  ConvertYccToRgb(128, 128, 128, &r, &g, &b);
  // Neutral chroma must leave grey alone; packing the three bytes into one number checks them
  // together.
  EXPECT_EQ(r + (g << 8) + (b << 16), 128 * 0x10101);
  ConvertYccToRgb(0, 0, 0, &r, &g, &b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 135);  // 0.344 x 128 + 0.714 x 128 = 135.4
  EXPECT_EQ(b, 0);
}

TEST(LJpeg2000CodecTest, ProgressMessagesSetPartsAndCurrentPart) {
  // Both start at a value that no message below carries, so a match can only come from a write.
  uint32_t parts = 7, current = 7;
  EXPECT_TRUE(ReadOpenJpegProgress("Progress parts: 12", &parts, &current));
  EXPECT_TRUE(ReadOpenJpegProgress("Progress: 5 of them", &parts, &current));
  EXPECT_EQ(parts, 12u);
  EXPECT_EQ(current, 5u);
  // A parts message without a number still counts as recognised and sets the parts to 0.
  EXPECT_TRUE(ReadOpenJpegProgress("Progress parts: none", &parts, &current));
  EXPECT_EQ(parts, 0u);
  EXPECT_FALSE(ReadOpenJpegProgress("Stream too short", &parts, &current));
  EXPECT_FALSE(ReadOpenJpegProgress(nullptr, &parts, &current));
}

// A JP2 head: signature, file type, then a header box whose colour box
// carries the given content.
std::string Box(const char* type, const std::string& content) {
  // The length counts its own four bytes and the four of the type, and is written high byte first:
  // 7 bytes of content give 0, 0, 0, 15.
  const uint32_t n = uint32_t(content.size() + 8);
  std::string box = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  return box + type + content;
}
// Literals with zero bytes need their explicit lengths, or the string would end at the first zero.
// The header and code stream contents are only fillers, so the result suits the header readers and
// not a full decode.
std::string Jp2WithColour(const std::string& colour) {
  return std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) + Box("ftyp", std::string("jp2 \0\0\0\0jp2 ", 12)) +
         Box("jp2h", Box("ihdr", std::string(14, '\0')) + Box("colr", colour)) + Box("jp2c", "xx");
}
// An ICC header is 128 bytes, with the colour space at offset 16 and the signature "acsp" at 36.
// Each replace swaps four bytes for four, so the size holds.
std::string IccProfile(const char* space) {
  std::string profile(128, '\0');
  profile.replace(16, 4, space);
  profile.replace(36, 4, "acsp");
  return profile;
}

TEST(LJpeg2000CodecTest, ColourBoxesGiveTheMethodAndTheProfileSpace) {
  struct Case {
    const char* name;
    std::string file;
    bool hasMethod;
    uint8_t method;
    bool hasSpace;
    uint32_t space;
  };
  // Method 1 is an enumerated colour space and method 2 an ICC profile. The expected space is the
  // four letters read high byte first, so "GRAY" is 0x47524159. A profile lacking its signature
  // still reports method 2 but gives no space.
  const Case cases[] = {
      {"enumerated sRGB", Jp2WithColour(std::string("\x01\0\0\0\0\0\x10", 7)), true, 1, false, 0},
      {"ICC grey", Jp2WithColour(std::string("\x02\0\0", 3) + IccProfile("GRAY")), true, 2, true, 0x47524159},
      {"ICC CMYK", Jp2WithColour(std::string("\x02\0\0", 3) + IccProfile("CMYK")), true, 2, true, 0x434D594B},
      {"profile without its signature", Jp2WithColour(std::string("\x02\0\0", 3) + std::string(128, 'x')), true, 2,
       false, 0},
      {"no colour box", std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) + Box("jp2h", Box("ihdr", "x")), false, 0, false,
       0},
      {"header box longer than the file", std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) + "\0\0\x10\0jp2h", false, 0,
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LComPtr<LMemoryReadStream> stream(new LMemoryReadStream(c.file.data(), c.file.size()));
    // Starting away from 0 shows that the readers find the file's start themselves and then
    // restore the caller's position.
    stream->SeekTo(5);
    uint8_t method = 0;
    uint32_t space = 0;
    EXPECT_EQ(ReadJp2ColourMethod(stream.Get(), &method), c.hasMethod);
    if (c.hasMethod) {
      EXPECT_EQ(method, c.method);
    }
    EXPECT_EQ(ReadJp2IccColourSpace(stream.Get(), &space), c.hasSpace);
    if (c.hasSpace) {
      EXPECT_EQ(space, c.space);
    }
    EXPECT_EQ(stream->Tell(), 5u);  // put back
  }
}

TEST(LJpeg2000CodecTest, FilesOfOpenJpegsCompressorDecodeToTheirPixels) {
  struct Case {
    const wchar_t* name;
    // Each row names the formula that recomputes its fixture's pixels.
    uint32_t (*expected)(int, int);
    const char* catches;
  };
  const Case cases[] = {
      {L"rgb8.jp2", Rgb8, "8-bit sRGB with components 0, 1, 2 as red, green, blue"},
      {L"rgb16.jp2", Rgb16, "16-bit sRGB scaled to 8 bits"},
      {L"grey16.jp2", Grey16, "16-bit grey scaled to 8 bits"},
      {L"ycc420.jp2", Ycc420, "sYCC with half-size chroma planes"},
      {L"grey16-icc-gray.jp2", Grey16, "an ICC profile whose colour space is GRAY decodes as grey"},
  };
  for (const Case& c : cases) {
    for (bool file : {false, true}) {
      SCOPED_TRACE(std::string(c.catches) + (file ? " (file)" : " (memory)"));
      CodecRoundTrip trip(file);
      LImage image;
      uint32_t depth = 0;
      // ASSERT ends the test here, so the pixel loop never runs on an image that failed to load or
      // has another size.
      ASSERT_EQ(trip.Load(Fixture(c.name), L_IMAGE_FILE_JPEG2000, &image, &depth), L_DONE);
      ASSERT_EQ(image.format, L_PIXEL_FORMAT_BGR24);
      ASSERT_EQ(image.width, kPictureWidth);
      ASSERT_EQ(image.height, kPictureHeight);
      for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x) ASSERT_EQ(Pixel(image, x, y) & 0xFFFFFF, c.expected(x, y)) << x << "," << y;
    }
  }
}

// A picture with alpha, in the given format.
void Picture(int format, int width, int height, LImage* out) {
  // Draws in BGRA32 first and converts afterwards, so the same drawing serves each format. The
  // target must be created before the conversion, since its format tells ConvertImage what to
  // produce.
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, width, height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image_test::SetPixel(image, x, y,
                           uint32_t((x * 37 + y * 11) & 0xFF) << 24 | uint32_t(x * 29 + 5) << 16 |
                               uint32_t(y * 17 + 60) << 8 | uint32_t((x ^ y) * 9 + 1));
  LImageInfo info;
  info.Init(format, width, height);
  ASSERT_TRUE(out->Create(info) && ConvertImage(image, *out));
}

TEST(LJpeg2000CodecTest, LosslessSavesReadBackExactly) {
  LImageEncoderSettings lossless;
  lossless.JPEG2000Mode = 0;
  struct Case {
    int format;
    int loaded;
    uint32_t depth;
  };
  // RGB565 comes back as BGR24 with depth 24, so the loaded format differs from the source's
  // there.
  const Case cases[] = {
      {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGRA32, 32},
      {L_PIXEL_FORMAT_BGR24, L_PIXEL_FORMAT_BGR24, 24},
      {L_PIXEL_FORMAT_RGB565, L_PIXEL_FORMAT_BGR24, 24},
  };
  for (const Case& c : cases)
    for (bool file : {false, true}) {
      SCOPED_TRACE(testing::Message() << "format " << c.format << (file ? " file" : " memory"));
      LImage source;
      Picture(c.format, 21, 13, &source);
      CodecRoundTrip trip(file);
      std::string bytes;
      ASSERT_EQ(trip.Save(source, L_IMAGE_FILE_JPEG2000, &lossless, &bytes), L_DONE);
      ASSERT_EQ(bytes.substr(0, 12), std::string("\0\0\0\x0CjP  \r\n\x87\n", 12));
      LImage loaded;
      uint32_t depth = 0;
      ASSERT_EQ(trip.Load(bytes, L_IMAGE_FILE_JPEG2000, &loaded, &depth), L_DONE);
      EXPECT_EQ(depth, c.depth);
      ASSERT_EQ(loaded.format, c.loaded);
      ASSERT_EQ(loaded.width, 21);
      ASSERT_EQ(loaded.height, 13);
      // The saved pixels are the source's in the format the encoder took.
      LImage expected;
      LImageInfo info;
      // Starting from the converted source, not the first drawing, keeps bits already lost to
      // RGB565 out of the comparison. Whole words are compared, so alpha counts too.
      info.Init(c.loaded, 21, 13);
      ASSERT_TRUE(expected.Create(info) && ConvertImage(source, expected));
      for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 21; ++x) ASSERT_EQ(Pixel(loaded, x, y), Pixel(expected, x, y)) << x << "," << y;
    }
}

TEST(LJpeg2000CodecTest, LossySavesStayCloseAndOtherModesFail) {
  LImage source;
  Picture(L_PIXEL_FORMAT_BGR24, 40, 30, &source);
  LImageEncoderSettings lossy;
  lossy.JPEG2000Mode = 1;
  lossy.JPEG2000Quality = 100;
  CodecRoundTrip trip(false);
  std::string bytes;
  ASSERT_EQ(trip.Save(source, L_IMAGE_FILE_JPEG2000, &lossy, &bytes), L_DONE);
  LImage loaded;
  uint32_t depth = 0;
  ASSERT_EQ(trip.Load(bytes, L_IMAGE_FILE_JPEG2000, &loaded, &depth), L_DONE);
  int worst = 0;
  // Shifts 0, 8 and 16 visit the three colour bytes and leave alpha out; the largest single
  // difference is what the limit applies to.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      for (int shift = 0; shift < 24; shift += 8) {
        const int d = abs(int(Pixel(loaded, x, y) >> shift & 0xFF) - int(Pixel(source, x, y) >> shift & 0xFF));
        worst = d > worst ? d : worst;
      }
  EXPECT_LE(worst, 16);
  LImageEncoderSettings unknown;
  unknown.JPEG2000Mode = 2;
  EXPECT_EQ(trip.Save(source, L_IMAGE_FILE_JPEG2000, &unknown, &bytes), L_FAILED);
}

TEST(LJpeg2000CodecTest, CodeStreamsWithoutTheFileFormatOtherColourSpacesAndCancelsAreRefused) {
  std::string stream = Fixture(L"rgb8.jp2");
  const size_t codestream = stream.find("jp2c");
  ASSERT_NE(codestream, std::string::npos);
  CodecRoundTrip trip(false);
  LImage image;
  uint32_t depth = 0;
  // Skipping the four letters of the box type leaves the bare code stream, without the signature
  // and header boxes in front.
  EXPECT_EQ(trip.Load(stream.substr(codestream + 4), L_IMAGE_FILE_JPEG2000, &image, &depth), L_FAILED);
  // A colour space this reader does not convert.
  EXPECT_EQ(trip.Load(Fixture(L"rgb8-icc-cmyk.jp2"), L_IMAGE_FILE_JPEG2000, &image, &depth), L_FAILED);
  ktest::RecordingCheck cancelled;
  cancelled.cancelled = true;
  // The job gets a plain pointer to the stream, so this holder has to outlive the decode call.
  LComPtr<LMemoryReadStream> in(new LMemoryReadStream(stream.data(), stream.size()));
  LImageDecodeJob job;
  job.memory = in.Get();
  job.image = &image;
  wchar_t path[MAX_PATH];
  ASSERT_TRUE(FindImageCodecComponent(L_IMAGE_FILE_JPEG2000, cancelled, path));
  job.componentPath = path;
  // Calling the decoder directly lets the test tell L_CANCELLED from L_FAILED; the expected text
  // shows that progress is announced even when the check is already cancelled.
  EXPECT_EQ(DecodeJpeg2000Image(job, cancelled), L_CANCELLED);
  EXPECT_EQ(cancelled.texts.front(), L"0:Decoding JPEG 2000 image");
}

TEST(LJpeg2000CodecTest, AMissingLibraryIsReportedByItsComponentName) {
  ktest::TempDir empty;
  wchar_t old[MAX_PATH] = L"";
  GetEnvironmentVariableW(L"KESTROVA_COMPONENTS_DIR", old, MAX_PATH);
  // Pointing the component directory at an empty one makes the library impossible to find there.
  // Only EXPECT checks may stand before the variable is set back, because an ASSERT would return
  // early and leave later tests with the empty directory.
  SetEnvironmentVariableW(L"KESTROVA_COMPONENTS_DIR", empty.Path().c_str());
  const std::string bytes = Fixture(L"rgb8.jp2");
  LComPtr<LMemoryReadStream> in(new LMemoryReadStream(bytes.data(), bytes.size()));
  ktest::RecordingCheck check;
  LImage image;
  uint32_t depth = 0;
  EXPECT_EQ(DecodeImageFromMemory(in.Get(), L_IMAGE_FILE_JPEG2000, &image, &depth, check), L_FAILED);
  SetEnvironmentVariableW(L"KESTROVA_COMPONENTS_DIR", old);
  bool named = false;
  for (const std::wstring& e : check.errors) named = named || e.find(L"\"openjpeg3\"") != std::wstring::npos;
  EXPECT_TRUE(named);
}

TEST(LJpeg2000CodecTest, DamagedFilesAreRefusedOrReadWhole) {
  // The library stays loaded for the run, so each read binds it cheaply.
  wchar_t path[MAX_PATH];
  ktest::RecordingCheck quiet;
  ASSERT_TRUE(FindImageCodecComponent(L_IMAGE_FILE_JPEG2000, quiet, path));
  HMODULE held = LoadLibraryW(path);
  ASSERT_NE(held, nullptr);
  // Builds a new stream and image for each input, so nothing carries over from one damaged file to
  // the next. A refusal is a fine outcome; an accepted input must yield a valid image with some
  // width.
  const auto read = [](const std::string& bytes) {
    LComPtr<LMemoryReadStream> in(new LMemoryReadStream(bytes.data(), bytes.size()));
    LNeverCancel never;
    LImage image;
    uint32_t depth = 0;
    if (DecodeImageFromMemory(in.Get(), L_IMAGE_FILE_JPEG2000, &image, &depth, never) != L_DONE)
      return ktest::ReadOutcome::kRefused;
    EXPECT_TRUE(image.IsValid());
    EXPECT_GT(image.width, 0);
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "jpeg2000";
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(Fixture(L"rgb8.jp2"), options, read);
  EXPECT_EQ(tally.failed, 0u);
  // A lower bound on the inputs keeps a run that tried almost nothing from passing with zero
  // failures.
  EXPECT_GE(tally.inputs, 10000u);
  EXPECT_EQ(ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\jpeg2000"), "jpeg2000", read).failed, 0u);
  // Released only after both runs, since both rely on the library staying loaded.
  FreeLibrary(held);
}

}  // namespace
