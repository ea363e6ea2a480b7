// Running one export: the checks before any encoding (type, locked and
// read-only targets, folders that can't be written, the services that are
// not built), the composition's sources, and what a failed or cancelled
// export leaves behind: nothing it wrote, everything that was there before.
#include "export/ANExportRun.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "KGuardedHeap.h"
#include "KTestSupport.h"
#include "effects/ANEffectsServices.h"
#include "export/ANExportSettings.h"
#include "gen/LFile.h"
#include "gen/LHash.h"
#include "gen/LPath.h"
#include "gen/LTextFormat.h"
#include "media/LEncodeJob.h"
#include "media/LImageSequenceSink.h"
#include "media/LRenderAheadSource.h"
#include "model/ANProject.h"
#include "product/LProductServices.h"
#include "render/ANRenderServices.h"

namespace {

std::wstring Format(const wchar_t* format, const std::wstring& value) {
  wchar_t text[600];
  FormatStringW(600, text, format, value.c_str());
  return text;
}

bool FileHolds(const std::wstring& path, const std::string& bytes) {
  std::string read;
  return ktest::ReadFileBytes(path, &read) && read == bytes;
}

// The frame count an animated PNG declares (its acTL chunk), -1 without one.
int ApngFrameCount(const std::wstring& path) {
  std::string bytes;
  if (!ktest::ReadFileBytes(path, &bytes)) return -1;
  const size_t at = bytes.find("acTL");
  if (at == std::string::npos || at + 8 > bytes.size()) return -1;
  const auto* count = reinterpret_cast<const unsigned char*>(bytes.data() + at + 4);
  return int((uint32_t(count[0]) << 24) | (uint32_t(count[1]) << 16) | (uint32_t(count[2]) << 8) | count[3]);
}

// Adds a frame's time and the visible bytes of each plane (not the rows'
// padding) to the digest.
bool DigestFrame(LVideoFrame& frame, LSha1* digest) {
  LImage& image = frame.image;
  digest->Input(&frame.time, sizeof frame.time);
  LPixelSpan span;
  if (!span.AttachReadOnly(image)) return false;
  const size_t row = size_t(image.width) * size_t(GetPixelFormatSampleBytes(image.format));
  for (; span.IsInRange(); span.Advance()) digest->Input(span.current, row);
  if (image.format != L_PIXEL_FORMAT_I420) return true;
  for (int plane = 1; plane <= 2; ++plane) {
    if (!(plane == 1 ? image.GetPlane1Span(&span) : image.GetPlane2Span(&span))) return false;
    for (; span.IsInRange(); span.Advance()) digest->Input(span.current, size_t(image.width + 1) / 2);
  }
  return true;
}

// The first 16 hex digits of the digest.
std::string DigestHex(LSha1* digest) {
  uint8_t bytes[20];
  if (!digest->Digest(bytes)) return "-";
  std::string hex;
  for (int i = 0; i < 8; ++i) {
    char two[3];
    snprintf(two, sizeof two, "%02x", bytes[i]);
    hex += two;
  }
  return hex;
}

// Answers "cancelled" once a file exists (at once for an empty path).
class CancelOnceWritten : public LNeverCancel {
 public:
  explicit CancelOnceWritten(std::wstring path) : path_(std::move(path)) {}
  bool IsCancelled() override { return path_.empty() || PathExists(path_.c_str()); }

 private:
  std::wstring path_;
};

// A renderer slower than the encode loop's frame request: every frame takes
// twice the time the loop waits for one.
class SlowFrames : public LFrameFilter {
 public:
  explicit SlowFrames(const LFrameSourceRef& upstream)
      : LFrameFilter(upstream), never_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~SlowFrames() override { CloseHandle(never_); }
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override {
    WaitForSingleObject(never_, 2 * L_ENCODE_FRAME_WAIT_MS);
    return PullUpstreamFrame(cancel, frame, waitMs);
  }

 private:
  HANDLE never_;
};

class ANExportRunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallProductServices();
    InstallRenderServices();
    InstallEffectsServices();
    ASSERT_TRUE(hive_.IsActive());
    composition_ = new ANComposition(L"Main", 1000, 4, 3, 10);
    composition_->format.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, 160, 120);
    composition_->format.frameRate = 10;
    project_.AppendItem(composition_);
    project_.SetActiveComposition(composition_);
    ANObjectRectangle* box = new ANObjectRectangle(L"Box", ANPoint{0, 0});
    box->SetSize(0.3, 0.3);
    composition_->AppendObject(box);
  }

  // A task for the settings' type with the composition's sources at
  // width x height.
  void Prepare(ANExportTaskContext* task, ANExportSettings* settings, int width, int height) {
    task->settings = settings;
    task->output = &settings->output;
    task->videoFormat.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, width, height);
    task->videoFormat.frameRate = 10;
    ASSERT_TRUE(PrepareCompositionSources(task, &project_, composition_, 1));
  }

  ktest::PrivateUserHive hive_{L"ANExportRunTest"};
  ktest::GdiplusSession gdiplus_;
  ANProject project_;
  ANComposition* composition_ = nullptr;
};

TEST(ANExportRun, CompositionIsDrawnAtItsAspectInsideTheFrame) {
  const struct {
    int num, den, frameW, frameH, w, h;
  } rows[] = {
      {4, 3, 1280, 720, 960, 720},                                                               // pillar boxed
      {16, 9, 640, 480, 640, 360},                                                               // letter boxed
      {16, 9, 1920, 1080, 1920, 1080}, {1, 1, 853, 480, 480, 480}, {16, 9, 854, 480, 853, 480},  // 853.33 rounds down
      {16, 9, 1001, 563, 1001, 563},                                                             // 563.06
      {3, 2, 101, 1000, 101, 67},                                                                // 67.33
      {0, 0, 320, 240, 320, 240},  // no aspect: the frame's own size
  };
  for (const auto& row : rows) {
    int w = 0, h = 0;
    FitCompositionRenderSize(row.num, row.den, row.frameW, row.frameH, &w, &h);
    EXPECT_EQ(w, row.w) << row.num << ":" << row.den << " in " << row.frameW << "x" << row.frameH;
    EXPECT_EQ(h, row.h) << row.num << ":" << row.den << " in " << row.frameW << "x" << row.frameH;
  }
}

TEST_F(ANExportRunFixture, RefusesBeforeEncodingWithTheMessageOfEachProblem) {
  ktest::TempDir dir;
  const std::wstring readOnly = dir.File(L"kept.mp4");
  ASSERT_TRUE(ktest::WriteFileBytes(readOnly, "old video"));
  SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
  const std::wstring held = dir.File(L"held.mp4");
  ASSERT_TRUE(ktest::WriteFileBytes(held, "held video"));
  HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"plain"), "a file"));

  struct Row {
    const char* name;
    int type;
    std::wstring target;
    std::wstring message;
  };
  const Row rows[] = {
      {"unknown type", 7, dir.File(L"a.mp4"), L"Invalid export type."},
      {"read-only file", 2, readOnly, Format(kExportLockedPathFormat, readOnly)},
      {"file held open", 3, held, Format(kExportLockedPathFormat, held)},
      {"folder is a file", 2, dir.File(L"plain\\a.mp4"), Format(kExportFolderNotWritableFormat, dir.File(L"plain"))},
      {"sequence folder is a file", 4, dir.File(L"plain"), Format(kExportFolderNotWritableFormat, dir.File(L"plain"))},
      // An upload's file is made like any other before it goes up.
      {"upload folder is a file", 5, dir.File(L"plain\\up.mp4"),
       Format(kExportFolderNotWritableFormat, dir.File(L"plain"))},
      // Discs have flows of their own: the file export has no target for them.
      {"dvd", 0, dir.File(L"d.iso"), L"Invalid export type."},
      {"blu-ray", 11, dir.File(L"d.iso"), L"Invalid export type."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ANExportSettings settings;
    settings.type = row.type;
    wcscpy(settings.computerPath, row.target.c_str());
    wcscpy(settings.portablePath, row.target.c_str());
    wcscpy(settings.imageSequencePath, row.target.c_str());
    wcscpy(settings.uploadPath, row.target.c_str());
    settings.output.SetFormat(L_OUTPUT_MP4, L"VideoOutput");
    ANExportTaskContext task;
    Prepare(&task, &settings, 160, 120);
    wcscpy(task.errorText, L"stale");
    LResult result = L_DONE;
    LNeverCancel never;
    EXPECT_EQ(RunExport(&result, &never, &task), L_FAILED);
    EXPECT_EQ(result, L_FAILED);
    EXPECT_EQ(std::wstring(task.errorText), row.message);
  }
  CloseHandle(holder);
  // The user's files are untouched.
  EXPECT_TRUE(FileHolds(readOnly, "old video"));
  EXPECT_TRUE(FileHolds(held, "held video"));
  EXPECT_TRUE(FileHolds(dir.File(L"plain"), "a file"));
  SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(ANExportRunFixture, AnOutputThatCannotOpenKeepsTheFileThatWasThere) {
  ktest::TempDir dir;
  const std::wstring target = dir.File(L"movie.wmv");
  ASSERT_TRUE(ktest::WriteFileBytes(target, "the user's video"));
  ANExportSettings settings;
  settings.type = 2;
  wcscpy(settings.computerPath, target.c_str());
  // The Windows Media writer reports that it is not available.
  settings.output.SetFormat(L_OUTPUT_WINDOWS_MEDIA, L"VideoOutput");
  ANExportTaskContext task;
  Prepare(&task, &settings, 160, 120);
  LNeverCancel never;
  EXPECT_EQ(RunExport(nullptr, &never, &task), L_FAILED);
  // The writer's own reason follows the message.
  EXPECT_EQ(std::wstring(task.errorText).substr(0, 35), L"Could not initialize video output.\n");
  EXPECT_TRUE(FileHolds(target, "the user's video"));
}

TEST_F(ANExportRunFixture, ImageSequenceWritesNumberedImagesAndTheSound) {
  ktest::TempDir dir;
  const std::wstring folder = dir.File(L"frames");
  ANExportSettings settings;
  settings.type = 4;
  wcscpy(settings.imageSequencePath, folder.c_str());
  settings.imageFormat = L_IMAGE_SEQUENCE_PNG;
  settings.writeSoundWav = true;
  ANExportTaskContext task;
  Prepare(&task, &settings, 80, 60);
  LNeverCancel never;
  ASSERT_EQ(RunExport(nullptr, &never, &task), L_DONE) << std::wstring(task.errorText).c_str();
  EXPECT_EQ(std::wstring(task.outputPath), folder);
  EXPECT_FALSE(settings.folderExisted);
  EXPECT_EQ(std::wstring(settings.imageFilePattern), L"000000.png");
  // One second at 10 frames per second.
  EXPECT_TRUE(PathExists((folder + L"\\000009.png").c_str()));
  EXPECT_FALSE(PathExists((folder + L"\\000010.png").c_str()));
  EXPECT_TRUE(PathExists((folder + L"\\sound.wav").c_str()));
}

TEST_F(ANExportRunFixture, CancelledOrFailedExportsRemoveOnlyWhatTheyWrote) {
  struct Row {
    const char* name;
    int type;
    bool folderExists;  // with 000000..000003.png and sound.wav of the user's
    // Cancelled once the export wrote this file of the folder (the movie
    // itself for a video file), or at once when null.
    const wchar_t* cancelAt;
    bool sound;
  };
  const Row rows[] = {
      {"new folder, cancelled at once", 4, false, nullptr, true},
      {"new folder, cancelled midway", 4, false, L"000005.png", true},
      {"user's folder, cancelled at once", 4, true, nullptr, false},
      {"user's folder, cancelled midway", 4, true, L"000005.png", false},
      {"new video file, cancelled midway", 2, false, L"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ktest::TempDir dir;
    const std::wstring folder = dir.File(L"frames");
    const std::string userBytes = "the user's image";
    if (row.folderExists) {
      ASSERT_TRUE(CreateFolder(folder.c_str()));
      for (int i = 0; i < 4; ++i) {
        wchar_t name[32];
        FormatStringW(32, name, L"\\%06d.png", i);
        ASSERT_TRUE(ktest::WriteFileBytes(folder + name, userBytes));
      }
      ASSERT_TRUE(ktest::WriteFileBytes(folder + L"\\sound.wav", userBytes));
    }
    ANExportSettings settings;
    settings.type = row.type;
    wcscpy(settings.imageSequencePath, folder.c_str());
    wcscpy(settings.computerPath, dir.File(L"movie.gif").c_str());
    settings.output.SetFormat(L_OUTPUT_GIF, L"VideoOutput");
    settings.imageFormat = L_IMAGE_SEQUENCE_PNG;
    settings.writeSoundWav = row.sound;
    ANExportTaskContext task;
    Prepare(&task, &settings, 80, 60);
    // The export's own pace decides how often it asks; a cancel by what it
    // has written lands midway whatever that pace is.
    std::wstring written;
    if (row.cancelAt) written = row.cancelAt[0] ? folder + L"\\" + row.cancelAt : dir.File(L"movie.gif");
    CancelOnceWritten cancel(written);
    // A cancel, also one that stops a frame's write halfway, is answered as a
    // cancel: no failure and no message.
    EXPECT_EQ(RunExport(nullptr, &cancel, &task), L_CANCELLED);
    EXPECT_STREQ(task.errorText, L"");
    if (row.type == 2) {
      EXPECT_FALSE(PathExists(dir.File(L"movie.gif").c_str()));
    } else if (!row.folderExists) {
      EXPECT_FALSE(PathExists(folder.c_str()));
    } else {
      // Every file still there is the user's, and nothing of the export's
      // remains.
      int kept = 0;
      for (int i = 0; i < 12; ++i) {
        wchar_t name[32];
        FormatStringW(32, name, L"\\%06d.png", i);
        if (!PathExists((folder + name).c_str())) continue;
        EXPECT_TRUE(FileHolds(folder + name, userBytes)) << i;
        ++kept;
      }
      if (!row.cancelAt) {
        EXPECT_EQ(kept, 4);
      }
      EXPECT_TRUE(FileHolds(folder + L"\\sound.wav", userBytes));
    }
  }
}

// Every frame of the composition reaches the file however slowly it is
// drawn. Before, a frame still being drawn when the encode loop's request
// ran out was taken by the output's rate nodes for the end of the stream:
// the frame before was repeated 100 ms later and the late frames, now
// earlier than that, were dropped (a 30 fps animated PNG came out at about
// 10 fps).
TEST_F(ANExportRunFixture, ASlowRendererLosesNoFrame) {
  composition_->duration = 400;
  composition_->format.frameRate = 30;
  ktest::TempDir dir;
  const std::wstring target = dir.File(L"movie.png");
  ANExportSettings settings;
  settings.type = 2;
  wcscpy(settings.computerPath, target.c_str());
  settings.output.SetFormat(L_OUTPUT_APNG, L"VideoOutput");
  ANExportTaskContext task;
  task.settings = &settings;
  task.output = &settings.output;
  task.videoFormat.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, 80, 60);
  task.videoFormat.frameRate = 30;
  ASSERT_TRUE(PrepareCompositionSources(&task, &project_, composition_, 1));
  // A render-ahead node over the slow renderer, as in the export.
  LFrameSourceRef slow;
  slow.Attach(new SlowFrames(task.frameSource));
  CreateRenderAheadSource(&task.frameSource, slow);
  LNeverCancel never;
  ASSERT_EQ(RunExport(nullptr, &never, &task), L_DONE) << std::wstring(task.errorText).c_str();
  // 0, 33, 66 ... 366 ms.
  EXPECT_EQ(ApngFrameCount(target), 12);
}

// The frames of the export's chain, pinned by their checksums: the
// composition drawn, fitted to the frame (square pixels, bars for another
// aspect), made opaque and converted where the format asks, behind the
// render-ahead thread. The box moves, so a frame that came out of a reused
// buffer with pixels of an earlier one changes the sums. The consumer either
// pulls into one frame again and again (as the encode loop does) or keeps
// every frame it got (a buffer handed out must never be written again), and
// one run seeks half way and back to the start.
TEST_F(ANExportRunFixture, TheChainsFramesAreTheSameWhateverItsBuffers) {
  ANTransform* move = composition_->FirstObject()->GetTransform();
  move->GetPosition()->SetKey(0, ANPoint{-0.4, -0.3});
  move->GetPosition()->SetKey(1000, ANPoint{0.4, 0.3});
  composition_->FirstObject()->duration = 1000;
  enum Pull { kOneFrame, kKeepsAll, kSeeks };
  const struct {
    int format, width, height;
    Pull pull;
    const char* sum;  // of every frame's time and planes, in order
  } rows[] = {
      {L_PIXEL_FORMAT_I420, 160, 120, kOneFrame, "68c0bf7358d9e6e9"},  // the size drawn
      {L_PIXEL_FORMAT_I420, 160, 120, kKeepsAll, "68c0bf7358d9e6e9"},
      {L_PIXEL_FORMAT_I420, 200, 120, kOneFrame, "082c1ad3ac3c42d2"},  // bars left and right
      {L_PIXEL_FORMAT_I420, 160, 90, kKeepsAll, "d73fae4feeeb003e"},   // a 120 x 90 picture between bars
      {L_PIXEL_FORMAT_BGRA32, 160, 120, kOneFrame, "870cca50363c9c9b"},
      {L_PIXEL_FORMAT_BGRA32, 200, 120, kKeepsAll, "fe51018d48061e84"},
      {L_PIXEL_FORMAT_I420, 160, 120, kSeeks, "bbd7fecae1fb4c3b"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "format " << row.format << ", " << row.width << " x " << row.height
                                    << ", pull " << int(row.pull));
    ANExportTaskContext task;
    task.videoFormat.frameFormat.Init(row.format, row.width, row.height);
    task.videoFormat.frameRate = 10;
    ASSERT_TRUE(PrepareCompositionSources(&task, &project_, composition_, 1));
    LSha1 digest;
    int frames = 0;
    LVideoFrame reused;
    std::vector<std::unique_ptr<LVideoFrame>> kept;
    for (;;) {
      LVideoFrame* frame = &reused;
      if (row.pull == kKeepsAll) {
        kept.push_back(std::make_unique<LVideoFrame>());
        frame = kept.back().get();
      }
      if (!task.frameSource->GetFrame(nullptr, frame, L_NO_WAIT_LIMIT)) break;
      ++frames;
      EXPECT_EQ(frame->image.format, row.format);
      EXPECT_EQ(frame->image.width, row.width);
      EXPECT_EQ(frame->image.height, row.height);
      if (row.pull != kKeepsAll) {
        ASSERT_TRUE(DigestFrame(*frame, &digest));
      }
      if (row.pull == kSeeks && frames == 5) {
        // Half way, back to the start: the frames waiting are dropped.
        ASSERT_TRUE(task.frameSource->Seek(0));
      }
    }
    if (row.pull == kKeepsAll) kept.pop_back();
    for (auto& frame : kept) ASSERT_TRUE(DigestFrame(*frame, &digest));
    EXPECT_EQ(frames, row.pull == kSeeks ? 15 : 10);
    EXPECT_EQ(DigestHex(&digest), row.sum);
  }
}

// The writer holds its file open until the job lets go of it. A run that
// cannot even start (its sound buffer is refused: the handles stay in the
// job) still removes its output: the job goes first, then the file. Before,
// the file was deleted while the GIF writer held it, and the writer then
// finished it.
TEST_F(ANExportRunFixture, AnExportThatCannotStartRemovesItsOutputOnceTheWriterLetsGo) {
  // Sound of 255 channels: the encode loop's block is 8 MiB, which the heap
  // below refuses.
  class WideSilence : public LSampleStream {
   public:
    WideSilence() : LSampleStream(44100, 255, 1.0f) {}
    void Read(float* dst, int frames) override { std::fill(dst, dst + size_t(frames) * Channels(), 0.0f); }
    int32_t GetPosition() override { return position_; }
    int32_t GetLength() override { return 44100; }
    void Seek(int32_t frame) override { position_ = frame; }

   private:
    int32_t position_ = 0;
  };
  ktest::TempDir dir;
  const std::wstring target = dir.File(L"movie.gif");
  ANExportSettings settings;
  settings.type = 2;
  wcscpy(settings.computerPath, target.c_str());
  settings.output.SetFormat(L_OUTPUT_GIF, L"VideoOutput");
  ANExportTaskContext task;
  Prepare(&task, &settings, 80, 60);
  task.soundStream = LSampleStreamRef::FromPointer(new WideSilence());
  LResult result = L_DONE;
  {
    ktest::GuardedHeapScope refusing(size_t(4) << 20);
    const uint64_t refusedBefore = ktest::GetGuardedHeapCounts().refused;
    LNeverCancel never;
    EXPECT_EQ(RunExport(&result, &never, &task), L_FAILED);
    EXPECT_GT(ktest::GetGuardedHeapCounts().refused, refusedBefore) << "the sound buffer was refused";
  }
  EXPECT_EQ(result, L_FAILED);
  EXPECT_FALSE(PathExists(target.c_str())) << "the writer's file was left behind";
}

}  // namespace
