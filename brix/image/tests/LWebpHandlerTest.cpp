#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KRecordingCheck.h"
#include "KTestSupport.h"
#include "gen/LComPtr.h"
#include "gen/LStream.h"
#include "image/LImage.h"
#include "image/LImageFile.h"
#include "image/LImageHandlers.h"
#include "image/LPixelFormat.h"

namespace {

// An environment variable set for the test and put back afterwards.
class ScopedVariable {
 public:
  // An empty value removes the variable instead of setting it to nothing. Objects for the same
  // name may be nested, since they're destroyed in reverse order and each puts back what it found.
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(name, old, MAX_PATH);
    // A return of MAX_PATH or more means that the value did not fit, and then the buffer must not
    // be read.
    had_ = n > 0 && n < MAX_PATH;
    if (had_) old_ = old;
    SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const wchar_t* name_;
  std::wstring old_;
  bool had_ = false;
};

// Counts calls of the updater across the process, so a test that uses it has to reset it first.
int g_updates = 0;
bool CountUpdate(LCancelCheck&, const wchar_t*) {
  ++g_updates;
  return true;
}

// The folder entries (files and folders) under a folder.
int CountEntries(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  // A folder that can't be listed counts as empty.
  if (find == INVALID_HANDLE_VALUE) return 0;
  int n = 0;
  do {
    if (wcscmp(data.cFileName, L".") && wcscmp(data.cFileName, L"..")) ++n;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return n;
}

// The WebP handlers over the stand-in programs, with a private temporary
// folder so that the working folders they leave can be counted.
class LWebpHandlerTest : public ::testing::Test {
 protected:
  LWebpHandlerTest()
      : components_(L"KESTROVA_COMPONENTS_DIR", ktest::FolderFromEnvironment(L"KESTROVA_STAND_IN_COMPONENTS_DIR")),
        tmp_(L"TMP", temp_.Path()),
        temp2_(L"TEMP", temp_.Path()),
        log_(L"KESTROVA_WEBP_STAND_IN_LOG", files_.File(L"log.txt")) {}

  void SetUp() override {
    ASSERT_FALSE(ktest::FolderFromEnvironment(L"KESTROVA_STAND_IN_COMPONENTS_DIR").empty());
    ASSERT_TRUE(source_.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 3));
    source_.Fill(0x80336699);
  }

  // The result of the read is ignored on purpose: without a log file the text is empty, which
  // tests take to mean that no program ran.
  std::string Log() {
    std::string log;
    ktest::ReadFileBytes(files_.File(L"log.txt"), &log);
    return log;
  }
  // A PNG of the source made by the front end, as a file.
  std::wstring PngFile() {
    LByteBlock png;
    EXPECT_TRUE(SaveImageToMemoryAsPng(source_, &png));
    const std::wstring path = files_.File(L"made.png");
    EXPECT_TRUE(ktest::WriteFileBytes(path, std::string(reinterpret_cast<char*>(png.data), png.length)));
    // The encoder hands over a malloc block that the caller must free. Its bytes have been copied
    // to the file by now.
    free(png.data);
    return path;
  }
  LResult LoadWebp(ktest::RecordingCheck& check) {
    // A real file, since the decoder reads the header before it runs a program.
    std::string bytes;
    EXPECT_TRUE(ktest::ReadFileBytes(ktest::DataPath(L"webp\\lossless.webp"), &bytes));
    const std::wstring path = files_.File(L"picture.webp");
    EXPECT_TRUE(ktest::WriteFileBytes(path, bytes));
    LImageLoadRequest request;
    InitImageLoadRequest(&request, path.c_str(), 0, nullptr, &image_);
    return LoadImageFileWithProgress(request, check);
  }
  LResult SaveWebp(ktest::RecordingCheck& check, const LImageEncoderSettings* settings = nullptr) {
    LImageSaveRequest request;
    InitImageSaveRequest(&request, &source_, files_.File(L"saved.webp").c_str(), settings, nullptr);
    return SaveImageFileWithProgress(request, check);
  }

  // The folders are declared before the variables because the constructor takes the variables'
  // values from them, and on the way out the variables are restored before the folders go. Two
  // folders are needed: temp_ is the one whose entries are counted, so the tests' own files live
  // in files_.
  ktest::TempDir temp_, files_;
  ScopedVariable components_, tmp_, temp2_, log_;
  LImage source_, image_;
};

TEST_F(LWebpHandlerTest, LoadsOnlyLookTheComponentUp) {
  g_updates = 0;
  // The updater is shared by the whole process, so the previous one is put back at the end for
  // later tests.
  const LImageComponentUpdater previous = SetImageComponentUpdater(CountUpdate);
  ktest::RecordingCheck check;
  // The outcome of the load and of the save is not checked, as only the number of updater calls
  // matters here.
  LoadWebp(check);
  EXPECT_EQ(g_updates, 0);
  // A save may install or update the component, before any byte is written.
  SaveWebp(check);
  EXPECT_EQ(g_updates, 1);
  SetImageComponentUpdater(previous);
}

TEST_F(LWebpHandlerTest, AMissingComponentFailsWithItsName) {
  // temp_ is an empty folder, so the lookup finds no component. This hides the fixture's own
  // setting until the end of the test.
  ScopedVariable none(L"KESTROVA_COMPONENTS_DIR", temp_.Path());
  for (bool load : {true, false}) {
    ktest::RecordingCheck check;
    EXPECT_EQ(load ? LoadWebp(check) : SaveWebp(check), L_FAILED);
    ASSERT_FALSE(check.errors.empty());
    EXPECT_EQ(check.errors[0], L"The install-on-demand component \"winwebp\" is not available.");
  }
  // An empty log shows that the failure came before any program was started.
  EXPECT_EQ(Log(), "");
}

TEST_F(LWebpHandlerTest, ProgramsThatFailFailTheLoadOrSaveAndLeaveNoFiles) {
  const std::wstring png = PngFile();
  ScopedVariable output(L"KESTROVA_WEBP_STAND_IN_OUTPUT", png);
  struct Case {
    const wchar_t* exitCode;
    bool cancel;
    LResult expected;
  };
  // The program writes its output in every row; only its exit code differs.
  const Case cases[] = {{L"0", false, L_DONE},
                        {L"1", false, L_FAILED},
                        {L"-2", false, L_FAILED},
                        {L"0", true, L_CANCELLED}};
  for (const Case& c : cases) {
    for (bool load : {true, false}) {
      SCOPED_TRACE(std::string(load ? "load " : "save ") + std::to_string(_wtoi(c.exitCode)) +
                   (c.cancel ? " cancel" : ""));
      ScopedVariable exitCode(L"KESTROVA_WEBP_STAND_IN_EXIT", c.exitCode);
      ktest::RecordingCheck check;
      // Cancelled once the handler announced itself.
      if (c.cancel) check.cancelOnText = load ? L"Decoding WebP image" : L"Encoding WebP image";
      // Emptied so that a valid image after a load can only come from this case and not from an
      // earlier one.
      image_.Clear();
      EXPECT_EQ(load ? LoadWebp(check) : SaveWebp(check), c.expected);
      if (load && c.expected == L_DONE) {
        EXPECT_TRUE(image_.IsValid());
        // The width of source_, which shows that the picture was read from the program's output.
        EXPECT_EQ(image_.width, 4);
      }
      // Checked after success, failure and cancelling alike: the handler must remove its working
      // folder on each of these ways out.
      EXPECT_EQ(CountEntries(temp_.Path()), 0);
    }
  }
}

TEST_F(LWebpHandlerTest, CommandLinesNameTheFilesAndTheQuality) {
  const std::wstring png = PngFile();
  ScopedVariable output(L"KESTROVA_WEBP_STAND_IN_OUTPUT", png);
  // Each pair is the quality asked for and the one passed on, which is held to 1 to 100: 1000
  // becomes 100, while 0 and -5 become 1.
  const int qualities[][2] = {{33, 33}, {1000, 100}, {0, 1}, {-5, 1}};
  for (const auto& q : qualities) {
    // Removed before each run so that the text searched below belongs to this save alone.
    DeleteFileW(files_.File(L"log.txt").c_str());
    LImageEncoderSettings settings;
    settings.WebPQuality = q[0];
    ktest::RecordingCheck check;
    EXPECT_EQ(SaveWebp(check, &settings), L_DONE);
    const std::string log = Log();
    EXPECT_NE(log.find("cwebp.exe\" -q \"" + std::to_string(q[1]) + "\" \""), std::string::npos) << log;
    // The working files are named from the handler's side: "out" is what it hands to the program
    // and "in" is what it takes back. So a save goes from out.png to in.webp, and a load from
    // out.webp to in.png.
    EXPECT_NE(log.find("out.png\" -o \""), std::string::npos) << log;
    EXPECT_NE(log.find("in.webp\""), std::string::npos) << log;
  }
  DeleteFileW(files_.File(L"log.txt").c_str());
  ktest::RecordingCheck check;
  EXPECT_EQ(LoadWebp(check), L_DONE);
  const std::string log = Log();
  EXPECT_NE(log.find("dwebp.exe\" -mt \""), std::string::npos) << log;
  EXPECT_NE(log.find("out.webp\" -o \""), std::string::npos) << log;
  EXPECT_NE(log.find("in.png\""), std::string::npos) << log;
  EXPECT_TRUE(check.HasText(L"1:Decoding WebP image"));
}

std::string Fixture(const wchar_t* name) {
  std::string bytes;
  EXPECT_TRUE(ktest::ReadFileBytes(ktest::DataPath(std::wstring(L"webp\\") + name), &bytes)) << name;
  return bytes;
}

// The refused inputs are mostly valid fixtures with one field changed, so that each failure has a
// single cause. A refused header must also be left with zero sizes and cleared flags, not half
// filled.
TEST(WebpHeader, ReadsTheCanvasOfEveryKindAndRefusesTheRest) {
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    int32_t width, height;
    bool alpha, lossless;
  };
  const std::string lossless = Fixture(L"lossless.webp");
  std::string animated = Fixture(L"alpha.webp");
  // Byte 20 follows the 12-byte RIFF header and the 8-byte chunk header. In an extended file it
  // holds the feature flags, where 0x02 marks an animation.
  animated[20] |= 0x02;
  std::string zeroWidth = Fixture(L"lossy.webp");
  // The lossy chunk's data starts at 20 with a 3-byte frame tag and a 3-byte start code, which
  // puts the width at 26.
  zeroWidth[26] = zeroWidth[27] = 0;  // VP8 width field
  std::string bigRiff = lossless;
  bigRiff[4] = char(uint8_t(bigRiff[4]) + 1);  // RIFF size one byte more than the file
  std::string oddChunk = lossless;
  oddChunk.replace(12, 4, "VP9L");
  std::string version = lossless;
  // The 32 bits after the signature byte hold 14 of width, 14 of height, one for alpha and three
  // of version. The version is thus the top three bits of byte 24, and 0x20 makes it 1.
  version[24] = char(uint8_t(version[24]) | 0x20);  // VP8L version bits
  const Case cases[] = {
      {"lossy", Fixture(L"lossy.webp"), true, 24, 16, false, false},
      {"lossless", lossless, true, 24, 16, false, true},
      {"alpha", Fixture(L"alpha.webp"), true, 24, 16, true, false},
      {"animation", animated, false, 0, 0, false, false},
      {"zero width", zeroWidth, false, 0, 0, false, false},
      {"RIFF size beyond the file", bigRiff, false, 0, 0, false, false},
      {"unknown chunk", oddChunk, false, 0, 0, false, false},
      {"VP8L version 1", version, false, 0, 0, false, false},
      {"header only", lossless.substr(0, 20), false, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    LWebpHeader header;
    // The reader gets at most the first 30 bytes, and the full size separately to compare with the
    // size in the RIFF header. Thirty bytes reach just to the end of the lossy height field.
    EXPECT_EQ(ReadWebpHeader(c.bytes.data(), std::min<size_t>(c.bytes.size(), 30), c.bytes.size(), &header), c.ok)
        << c.what;
    EXPECT_EQ(header.width, c.width) << c.what;
    EXPECT_EQ(header.height, c.height) << c.what;
    EXPECT_EQ(header.hasAlpha, c.alpha) << c.what;
    EXPECT_EQ(header.lossless, c.lossless) << c.what;
  }
}

// The damaged-input run over the parts of the WebP reader that run in this
// process: content detection and the header check that decides whether the
// program is run at all. The program itself is left out (each input would
// start a process); the real program reads the undamaged fixtures below.
TEST(WebpHeader, DamagedFilesAreRefusedOrGiveASaneCanvas) {
  const auto read = [](const std::string& bytes) {
    const int type = GetImageFileTypeFromContent(bytes.data(), bytes.size());
    LWebpHeader header;
    // Refusal is a valid outcome for a damaged file. Once a header is accepted, content detection
    // must agree that it is WebP and the canvas must be within 1 to 16383, the range of a 14-bit
    // size.
    if (!ReadWebpHeader(bytes.data(), std::min<size_t>(bytes.size(), 30), bytes.size(), &header))
      return ktest::ReadOutcome::kRefused;
    EXPECT_EQ(type, L_IMAGE_FILE_WEBP);
    EXPECT_TRUE(header.width >= 1 && header.width <= 16383 && header.height >= 1 && header.height <= 16383);
    return ktest::ReadOutcome::kAccepted;
  };
  for (const wchar_t* name : {L"lossy.webp", L"lossless.webp", L"alpha.webp"}) {
    ktest::DamagedInputOptions options;
    options.reader = "webp";
    const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(Fixture(name), options, read);
    // Guards against a run that passes because it tried too few inputs.
    EXPECT_GE(tally.inputs, options.minimumInputs);
  }
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\webp"), "webp", read);
}

uint32_t PixelOf(LImage& image, int x, int y) {
  // The reader is chosen by the image's format, so two pictures can be compared even if they were
  // loaded in different formats.
  return SelectPixelReader(image.format)(image.GetBits() + y * image.stride0 + x * GetPixelStep(image.format));
}

// Files made by the outside encoder, read through the component's real
// decoder: the lossless one gives its source's pixels exactly, the lossy
// ones come within the encoder's error, with the alpha kept exactly.
TEST(WebpFixtures, ReadWithTheirSourcesPixels) {
  struct Case {
    const wchar_t* file;
    const wchar_t* source;
    int maxColourError;
  };
  // The last number is the largest difference allowed in a colour channel; 0 demands identical
  // pixels.
  const Case cases[] = {{L"lossless.webp", L"source.png", 0},
                        {L"lossy.webp", L"source.png", 64},
                        {L"alpha.webp", L"source-alpha.png", 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file, c.file + wcslen(c.file)));
    LImage webp, png;
    const uint32_t depth = LImage::LoadFile(ktest::DataPath(std::wstring(L"webp\\") + c.file).c_str(), &webp, 0);
    ASSERT_NE(depth, 0u);
    ASSERT_NE(LImage::LoadFile(ktest::DataPath(std::wstring(L"webp\\") + c.source).c_str(), &png, 0), 0u);
    ASSERT_EQ(webp.width, 24);
    ASSERT_EQ(webp.height, 16);
    int worst = 0;
    double total = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x) {
        const uint32_t a = PixelOf(webp, x, y), b = PixelOf(png, x, y);
        // Alpha is compared exactly in the lossy cases too, so the tolerance below applies to
        // colour alone.
        EXPECT_EQ(a >> 24, b >> 24) << x << "," << y;
        // Shifts 0, 8 and 16 pick the three colour channels and leave out the alpha in the top
        // byte.
        for (int shift = 0; shift < 24; shift += 8) {
          const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
          worst = std::max(worst, d);
          total += d;
        }
      }
    EXPECT_LE(worst, c.maxColourError);
    // The mean over 24 * 16 * 3 = 1152 channel values must stay within a quarter of the limit, 16
    // for a limit of 64. This catches a picture that is slightly off everywhere though no single
    // pixel exceeds the maximum.
    EXPECT_LE(total / (24 * 16 * 3), c.maxColourError / 4.0);
  }
}

}  // namespace
