/*
 * Reads and writes PGF pictures through the image library's load and save, from memory and from
 * disk, and calls the component's own function table directly where binding and faults are tested.
 * Most expected pixels come from one drawing formula: fixtures must decode to it, and pictures
 * made with it must survive a save and a load. The bound library is shared by the whole process,
 * so the thread test unbinds it before each race. Damaged input comes last and may be refused or
 * read, but must not yield an invalid image.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "KDamagedInput.h"
#include "KRecordingCheck.h"
#include "KTestSupport.h"
#include "LCodecRoundTrip.h"
#include "LImageTestSupport.h"
#include "gen/LComPtr.h"
#include "gen/LMemoryReader.h"
#include "gen/LStream.h"
#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LImageFile.h"
#include "image/LCodecIo.h"
#include "image/LPgfCodec.h"
#include "image/LPixelFormat.h"

namespace {

using image_test::CodecRoundTrip;
using image_test::Pixel;

// The fixtures' drawing (tests/data/pgf/README), as a BGRA word.
uint32_t Drawn(int x, int y) {
  // Pixel (1, 1) gives alpha 58, red 35, green 47 and blue 63, so 0x3A232F3F. Red and green fit
  // their bytes up to x 7 and y 6, enough for the 8 by 6 fixtures; beyond that they spill into the
  // channel above, which only varies the drawing.
  return uint32_t((x * 31 + y * 17 + 10) % 256) << 24 | uint32_t(x * 32 + 3) << 16 | uint32_t(y * 40 + 7) << 8 |
         uint32_t((x * y * 13 + 50) % 256);
}

// An unreadable file is recorded as a failure, but the caller still runs on with whatever bytes
// were read.
std::string Fixture(const wchar_t* name) {
  std::string bytes;
  EXPECT_TRUE(ktest::ReadFileBytes(ktest::DataPath(std::wstring(L"pgf\\") + name), &bytes)) << name;
  return bytes;
}

std::wstring ComponentPath() {
  wchar_t path[MAX_PATH] = L"";
  ktest::RecordingCheck quiet;
  EXPECT_TRUE(FindImageCodecComponent(L_IMAGE_FILE_PGF, quiet, path));
  return path;
}

// Draws in BGRA and converts, so one drawing serves every format and a 16-bit picture has lost its
// low bits before any codec sees it. A failed ASSERT here ends only this function, not the calling
// test.
void Picture(int format, int width, int height, LImage* out) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, width, height));
  // The XOR adds detail that grows with the position: 42 at (2, 3), but 20,727 at (63, 47), which
  // reaches the green byte too.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image_test::SetPixel(image, x, y, Drawn(x, y) ^ uint32_t(x * y * 7));
  LImageInfo info;
  info.Init(format, width, height);
  ASSERT_TRUE(out->Create(info) && ConvertImage(image, *out));
}

TEST(LPgfCodecTest, FilesOfDebiansLibraryDecodeToTheirPixels) {
  struct Case {
    const wchar_t* name;
    int format;
    uint32_t depth;
    uint32_t mask;
  };
  // The mask drops the top byte for the 24-bit file, which stores no alpha to compare.
  const Case cases[] = {
      {L"rgb.pgf", L_PIXEL_FORMAT_BGR24, 24, 0xFFFFFF},
      {L"rgba.pgf", L_PIXEL_FORMAT_BGRA32, 32, 0xFFFFFFFF},
  };
  for (const Case& c : cases)
    for (bool file : {false, true}) {
      SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)) << (file ? " file" : " memory"));
      CodecRoundTrip trip(file);
      LImage image;
      uint32_t depth = 0;
      ASSERT_EQ(trip.Load(Fixture(c.name), L_IMAGE_FILE_PGF, &image, &depth), L_DONE);
      EXPECT_EQ(depth, c.depth);
      ASSERT_EQ(image.format, c.format);
      ASSERT_EQ(image.width, 8);
      ASSERT_EQ(image.height, 6);
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(Pixel(image, x, y) & c.mask, Drawn(x, y) & c.mask) << x << "," << y;
    }
}

// The 16-bit formats do not come back as themselves: RGB565 loads as BGR24, and ARGB1555, having
// alpha, as BGRA32.
TEST(LPgfCodecTest, LosslessSavesReadBackExactlyInTheirAlphaFormat) {
  struct Case {
    int format;
    int loaded;
  };
  // Width 13 leaves BGR24 rows padded, which the library must honour.
  const Case cases[] = {
      {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGRA32},
      {L_PIXEL_FORMAT_BGR24, L_PIXEL_FORMAT_BGR24},
      {L_PIXEL_FORMAT_RGB565, L_PIXEL_FORMAT_BGR24},
      {L_PIXEL_FORMAT_ARGB1555, L_PIXEL_FORMAT_BGRA32},
  };
  LImageEncoderSettings lossless;
  lossless.PGFMode = 0;
  lossless.PGFQuality = 15;  // not used in mode 0
  for (const Case& c : cases)
    for (bool file : {false, true}) {
      SCOPED_TRACE(testing::Message() << "format " << c.format << (file ? " file" : " memory"));
      LImage source;
      // A BGR24 row of 13 pixels is 39 bytes, padded to 40.
      Picture(c.format, 13, 9, &source);
      CodecRoundTrip trip(file);
      std::string bytes;
      ASSERT_EQ(trip.Save(source, L_IMAGE_FILE_PGF, &lossless, &bytes), L_DONE);
      ASSERT_EQ(bytes.substr(0, 3), "PGF");
      LImage loaded, expected;
      uint32_t depth = 0;
      ASSERT_EQ(trip.Load(bytes, L_IMAGE_FILE_PGF, &loaded, &depth), L_DONE);
      ASSERT_EQ(loaded.format, c.loaded);
      LImageInfo info;
      info.Init(c.loaded, 13, 9);
      // The reference is the source converted to the loaded format, so the codec must widen 5 and
      // 6 bit samples exactly as ConvertImage does.
      ASSERT_TRUE(expected.Create(info) && ConvertImage(source, expected));
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x) ASSERT_EQ(Pixel(loaded, x, y), Pixel(expected, x, y)) << x << "," << y;
    }
}

TEST(LPgfCodecTest, QualitySettingsAndCancels) {
  LImage source;
  Picture(L_PIXEL_FORMAT_BGR24, 64, 48, &source);
  CodecRoundTrip trip(false);
  std::string lossless, lossy, bytes;
  LImageEncoderSettings settings;
  settings.PGFMode = 0;
  ASSERT_EQ(trip.Save(source, L_IMAGE_FILE_PGF, &settings, &lossless), L_DONE);
  settings.PGFMode = 1;
  settings.PGFQuality = 6;
  ASSERT_EQ(trip.Save(source, L_IMAGE_FILE_PGF, &settings, &lossy), L_DONE);
  EXPECT_LT(lossy.size(), lossless.size());
  // Mode 2 must fail the save rather than pass for one of the other two modes.
  settings.PGFMode = 2;
  EXPECT_EQ(trip.Save(source, L_IMAGE_FILE_PGF, &settings, &bytes), L_FAILED);

  // The library's stop answer (0x20000003) is a cancel, not a failure.
  struct CancelOnProgress : ktest::RecordingCheck {
    // Cancelling only above 0.3 lets the work get under way first, so the stop happens in the
    // middle of it.
    void SetProgress(double fraction) override {
      RecordingCheck::SetProgress(fraction);
      if (fraction > 0.3) cancelled = true;
    }
  };
  CancelOnProgress saving;
  EXPECT_EQ(trip.Save(source, L_IMAGE_FILE_PGF, nullptr, &bytes, &saving), L_CANCELLED);
  CancelOnProgress loading;
  LImage image;
  uint32_t depth = 0;
  EXPECT_EQ(trip.Load(lossless, L_IMAGE_FILE_PGF, &image, &depth, &loading), L_CANCELLED);
  // Even a cancelled load has announced its step first.
  EXPECT_EQ(loading.texts.front(), L"0:Decoding PGF image");
}

TEST(LPgfCodecTest, ThreadsBindingTheLibraryAtOnceEachGetItWhole) {
  const std::wstring path = ComponentPath();
  std::atomic<int> broken{0};
  for (int round = 0; round < 40; ++round) {
    FreePgfLibrary();
    // The threads spin until all six have arrived, so that their LoadPgfLibrary calls overlap
    // instead of running one after another.
    std::atomic<int> waiting{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
      threads.emplace_back([&] {
        ++waiting;
        while (waiting.load() < 6) {
        }
        const LPgfLibrary* pgf = LoadPgfLibrary(path.c_str());
        // A table handed out before it was completely filled would show here as a null entry.
        if (!pgf || !pgf->Save || !pgf->Load || !pgf->GetImageSize || !pgf->GetImage || !pgf->Close) ++broken;
      });
    // Every thread has ended before the next round frees the library, so none holds the table
    // while it goes away.
    for (std::thread& t : threads) t.join();
  }
  EXPECT_EQ(broken.load(), 0);

  // Saves and loads on several threads at once, from an unbound start.
  FreePgfLibrary();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // Each thread copies t, which the loop goes on changing, and shares only the atomic counter.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      LImage source;
      // Formats alternate and widths run from 20 to 23, so data mixed up between threads is likely
      // to show as a wrong width or pixel.
      Picture(t % 2 ? L_PIXEL_FORMAT_BGRA32 : L_PIXEL_FORMAT_BGR24, 20 + t, 10, &source);
      CodecRoundTrip trip(false);
      std::string bytes;
      LImage loaded;
      uint32_t depth = 0;
      if (trip.Save(source, L_IMAGE_FILE_PGF, nullptr, &bytes) != L_DONE ||
          trip.Load(bytes, L_IMAGE_FILE_PGF, &loaded, &depth) != L_DONE || loaded.width != source.width ||
          Pixel(loaded, 5, 5) != Pixel(source, 5, 5))
        ++wrong;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A fault inside the library (here its writes into pixel memory that
// cannot be written, as damaged data makes it write outside its own
// buffers) fails that one load; the program and the library carry on.
TEST(LPgfCodecTest, FaultsInsideTheLibraryFailTheLoadAlone) {
  const LPgfLibrary* pgf = LoadPgfLibrary(ComponentPath().c_str());
  ASSERT_NE(pgf, nullptr);
  const std::string bytes = Fixture(L"rgb.pgf");
  LMemoryReader reader;
  ASSERT_TRUE(reader.Init(bytes.data(), bytes.size()));
  PgfMemoryReadStream stream(reader);
  void* handle = pgf->Load(&stream);
  ASSERT_NE(handle, nullptr);
  // Committed pages without access make the first write fault. 64 KB far exceeds the 192 bytes of
  // an 8 by 6 picture at four bytes a pixel.
  void* sealed = VirtualAlloc(nullptr, 65536, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_NE(sealed, nullptr);
  EXPECT_NE(pgf->GetImage(handle, sealed, L_PGF_ROWS_TOP_DOWN, nullptr, nullptr), 0);
  // Once faulted, the decoding is not touched again.
  std::vector<uint8_t> pixels(8 * 4 * 6);
  // This buffer is writable and has room for four bytes a pixel, so the refusal comes from the
  // earlier fault and not from the memory.
  EXPECT_NE(pgf->GetImage(handle, pixels.data(), L_PGF_ROWS_TOP_DOWN, nullptr, nullptr), 0);
  pgf->Close(handle);
  // MEM_RELEASE requires a size of 0 and frees the whole reservation.
  VirtualFree(sealed, 0, MEM_RELEASE);

  CodecRoundTrip trip(false);
  LImage image;
  uint32_t depth = 0;
  ASSERT_EQ(trip.Load(bytes, L_IMAGE_FILE_PGF, &image, &depth), L_DONE);
  EXPECT_EQ(Pixel(image, 3, 2) & 0xFFFFFF, Drawn(3, 2) & 0xFFFFFF);
}

TEST(LPgfCodecTest, DamagedFilesAreRefusedOrReadWhole) {
  // Any answer but L_DONE counts as a refusal. An accepted copy must give a valid image and one of
  // the two depths the fixtures have.
  const auto read = [](const std::string& bytes) {
    LComPtr<LMemoryReadStream> in(new LMemoryReadStream(bytes.data(), bytes.size()));
    LNeverCancel never;
    LImage image;
    uint32_t depth = 0;
    if (DecodeImageFromMemory(in.Get(), L_IMAGE_FILE_PGF, &image, &depth, never) != L_DONE)
      return ktest::ReadOutcome::kRefused;
    EXPECT_TRUE(image.IsValid());
    EXPECT_TRUE(depth == 24 || depth == 32);
    return ktest::ReadOutcome::kAccepted;
  };
  // Every call into the component starts a thread of its own (a fault there
  // ends that thread alone), which makes each read cost milliseconds under
  // Wine: every byte flipped with 0xFF and 0x01 and every cut, with the
  // seeded mutations, rather than all eight bit flips of every byte.
  ktest::DamagedInputOptions options;
  options.reader = "pgf";
  options.allBitFlipsUpTo = 0;
  options.minimumInputs = 3000;
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(Fixture(L"rgba.pgf"), options, read);
  EXPECT_EQ(tally.failed, 0u);
  EXPECT_GE(tally.inputs, options.minimumInputs);
  // Stored damaged files go through the same reader, after the generated ones.
  EXPECT_EQ(ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\pgf"), "pgf", read).failed, 0u);
}

}  // namespace
