#include "media/LIndexedVideo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "KCancelAfter.h"
#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LHash.h"
#include "media/LFfmpegLibrary.h"
#include "media/LVideoOutputSettings.h"
#include "product/LProductServices.h"

namespace {

// tests/data/ffmpeg/tiny.mp4: 50 frames at 25 fps, a key frame every 10,
// B-frames; tiny.mp4.sha1 the SHA-1 of each picture in showing order.
constexpr int kIndexedFrames = 50;
constexpr int kFrameMs = 40;

std::string IndexedSha1Hex(const std::string& bytes) {
  uint8_t digest[20];
  Sha1Digest(bytes.data(), bytes.size(), digest);
  char hex[41];
  for (int i = 0; i < 20; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

// The I420 planes of a frame without their padding.
std::string FrameSha1(LVideoFrame& frame) {
  LImage& image = frame.image;
  const LImageInfo& info = image.Info();
  std::string bytes;
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane ? (info.width + 1) / 2 : info.width;
    const int h = plane ? (info.height + 1) / 2 : info.height;
    const uint8_t* base = plane == 0 ? image.GetBits() : plane == 1 ? image.GetPlane1() : image.GetPlane2();
    const int stride = plane == 0 ? info.stride0 : plane == 1 ? info.stride1 : info.stride2;
    if (!base) return "no plane";
    for (int y = 0; y < h; ++y) bytes.append(reinterpret_cast<const char*>(base + ptrdiff_t(y) * stride), size_t(w));
  }
  return IndexedSha1Hex(bytes);
}

class IndexedVideo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InstallProductServices(); }
  void SetUp() override {
    ASSERT_TRUE(CreateFfmpegLibrary()) << "the ffmpeg23 component";
    std::string text;
    ASSERT_TRUE(ktest::ReadFileBytes(ktest::DataPath(L"ffmpeg\\tiny.mp4.sha1"), &text));
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      hashes_.push_back(text.substr(start, end - start));
    ASSERT_EQ(hashes_.size(), size_t(kIndexedFrames));
  }

  static LResult Build(const std::wstring& path, LVideoPacketIndex* index, LCancelCheck& cancel) {
    LBuildIndexRequest request;
    request.videoPath = path.c_str();
    request.index = index;
    return BuildVideoPacketIndex(cancel, request);
  }
  static LResult Build(const std::wstring& path, LVideoPacketIndex* index) {
    LNeverCancel never;
    return Build(path, index, never);
  }

  const std::wstring video_ = ktest::DataPath(L"ffmpeg\\tiny.mp4");
  std::vector<std::string> hashes_;
};

// Records what the scan reports.
class Progress : public LNeverCancel {
 public:
  void SetText(const wchar_t* text, int level) override {
    if (level == 1) detail = text;
  }
  void SetProgress(double fraction) override { fractions.push_back(fraction); }
  std::wstring detail;
  std::vector<double> fractions;
};

TEST_F(IndexedVideo, ScanListsEveryPacketFromTheFirstKeyFrame) {
  LVideoPacketIndex index;
  Progress progress;
  ASSERT_EQ(Build(video_, &index, progress), L_DONE);
  // One entry per packet, and two for the pictures shown after the last
  // packet's decode time (reordered behind it), at the last packet's place.
  ASSERT_EQ(index.Count(), uint32_t(kIndexedFrames + 2));
  EXPECT_EQ(index.durationMs, kIndexedFrames * kFrameMs);
  EXPECT_TRUE(index[0].key);
  int keys = 0;
  for (uint32_t i = 0; i < index.Count(); ++i) {
    keys += index[i].key;
    if (i) {
      EXPECT_GT(index[i].dts, index[i - 1].dts);
    }
    if (i && i < uint32_t(kIndexedFrames)) {
      EXPECT_GT(index[i].position, index[i - 1].position);
    }
  }
  EXPECT_EQ(keys, 5);
  for (uint32_t i = kIndexedFrames; i < index.Count(); ++i) {
    EXPECT_FALSE(index[i].key);
    EXPECT_EQ(index[i].pts, index[i].dts);
    EXPECT_EQ(index[i].position, index[kIndexedFrames - 1].position);
  }
  // The status line names the file (compacted to 50 characters), and the
  // bar moves up to its end.
  EXPECT_LE(progress.detail.size(), 50u);
  EXPECT_NE(progress.detail.find(L"tiny.mp4"), std::wstring::npos);
  ASSERT_FALSE(progress.fractions.empty());
  EXPECT_EQ(progress.fractions.back(), 1.0);
  for (size_t i = 1; i < progress.fractions.size(); ++i) EXPECT_GE(progress.fractions[i], progress.fractions[i - 1]);
}

TEST_F(IndexedVideo, ScanFailsOrStopsWithAnEmptyIndex) {
  ktest::TempDir dir;
  const std::wstring text = dir.File(L"notes.mp4");
  ASSERT_TRUE(ktest::WriteFileBytes(text, "not a video at all, only words"));
  for (const std::wstring& path : {dir.File(L"missing.mp4"), text}) {
    LVideoPacketIndex index;
    ASSERT_TRUE(index.Append({1, 1, 1, true}));
    EXPECT_EQ(Build(path, &index), L_FAILED);
    EXPECT_EQ(index.Count(), 0u);
  }
  LVideoPacketIndex index;
  ktest::CancelAfter cancel(0);
  EXPECT_EQ(Build(video_, &index, cancel), L_CANCELLED);
  EXPECT_EQ(index.Count(), 0u);
}

TEST_F(IndexedVideo, FramesInOrderAreFfmpegsPictures) {
  LVideoPacketIndex index;
  ASSERT_EQ(Build(video_, &index), L_DONE);
  LFrameSourceRef source;
  ASSERT_TRUE(CreateIndexedVideoSource(index, &source, video_.c_str()));
  EXPECT_EQ(source->GetLength(), kIndexedFrames * kFrameMs);
  EXPECT_EQ(source->GetFormat().frameFormat.width, 64);
  LVideoFrame frame;
  std::vector<std::string> got;
  int expectedTime = 0;
  while (source->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) {
    EXPECT_EQ(frame.time, expectedTime);
    expectedTime += kFrameMs;
    got.push_back(FrameSha1(frame));
  }
  EXPECT_EQ(got, hashes_);
}

// Each row: the time asked, the frame that must come, and what the seek may
// cost: container seeks and pictures decoded.
TEST_F(IndexedVideo, SeeksDeliverTheFrameShownAndCostOneGroupAtMost) {
  LVideoPacketIndex index;
  ASSERT_EQ(Build(video_, &index), L_DONE);
  LFrameSourceRef source;
  LFfmpegIndexedReader* reader = nullptr;
  ASSERT_TRUE(CreateIndexedVideoSource(index, &source, video_.c_str(), &reader));
  ASSERT_NE(reader, nullptr);
  struct Case {
    const char* what;
    int32_t ms;
    int frame;
    int seeks;  // container seeks, -1: any
  };
  const Case cases[] = {
      {"the first frame", 0, 0, 0},
      {"a frame between key frames", 12 * kFrameMs, 12, 1},
      {"onward in the same group", 15 * kFrameMs, 15, 0},
      {"the same time again", 15 * kFrameMs, 15, 0},
      {"between two frames", 15 * kFrameMs + 25, 15, 0},
      {"a key frame", 30 * kFrameMs, 30, 1},
      {"backwards", 12 * kFrameMs, 12, 1},
      {"the last frame", 49 * kFrameMs, 49, 1},
      {"past the end", 60000, 49, -1},
      {"back to the start", 0, 0, 1},
      {"a frame shown before its group's key frame is decoded", 9 * kFrameMs, 9, 1},
  };
  LVideoFrame frame;
  for (const Case& c : cases) {
    const int seeksBefore = reader->GetContainerSeeks();
    const int64_t decodedBefore = reader->GetDecodedPictures();
    ASSERT_TRUE(source->Seek(c.ms)) << c.what;
    ASSERT_TRUE(source->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << c.what;
    EXPECT_EQ(frame.time, c.frame * kFrameMs) << c.what;
    EXPECT_EQ(FrameSha1(frame), hashes_[size_t(c.frame)]) << c.what;
    if (c.seeks >= 0) {
      EXPECT_EQ(reader->GetContainerSeeks() - seeksBefore, c.seeks) << c.what;
    }
    // One group of pictures (10 frames) at most.
    EXPECT_LE(reader->GetDecodedPictures() - decodedBefore, 10) << c.what;
  }
  // The frame after a seek's frame follows in order.
  ASSERT_TRUE(source->Seek(23 * kFrameMs));
  ASSERT_TRUE(source->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  ASSERT_TRUE(source->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  EXPECT_EQ(frame.time, 24 * kFrameMs);
  EXPECT_EQ(FrameSha1(frame), hashes_[24]);
  reader->Release();
}

TEST_F(IndexedVideo, SourceFailsWithoutAFileOrAnIndex) {
  LVideoPacketIndex index;
  LFrameSourceRef source;
  EXPECT_FALSE(CreateIndexedVideoSource(index, &source, video_.c_str()));  // empty index
  EXPECT_FALSE(source.IsGood());
  ASSERT_EQ(Build(video_, &index), L_DONE);
  ktest::TempDir dir;
  EXPECT_FALSE(CreateIndexedVideoSource(index, &source, dir.File(L"missing.mp4").c_str()));
  EXPECT_FALSE(source.IsGood());
}

// A raw H.264 stream carries no packet times, so it cannot be indexed: it is
// converted to MP4 beside the others and the copy indexed; a second import
// of the same name takes the next free name.
TEST_F(IndexedVideo, UnindexableFilesAreConvertedAndTheCopyIndexed) {
  ktest::TempDir dir;
  const std::wstring raw = dir.File(L"clip.h264");
  std::string bytes;
  ASSERT_TRUE(ktest::ReadFileBytes(ktest::DataPath(L"ffmpeg\\tiny.h264"), &bytes));
  ASSERT_TRUE(ktest::WriteFileBytes(raw, bytes));
  LVideoPacketIndex index;
  EXPECT_EQ(Build(raw, &index), L_FAILED);

  LVideoOutputSettings settings(L_OUTPUT_MP4, L"VideoOutput");
  for (const wchar_t* expected : {L"clip.mp4", L"clip 1.mp4"}) {
    LIndexOrConvertRequest request;
    request.sourcePath = raw.c_str();
    request.folder = dir.Path().c_str();
    request.settings = &settings;
    request.index = &index;
    LNeverCancel never;
    ASSERT_EQ(IndexOrConvertVideo(never, request), L_DONE) << expected;
    EXPECT_EQ(std::wstring(request.mediaPath), dir.File(expected));
    EXPECT_GE(index.Count(), 12u) << expected;  // twelve pictures, and those shown after the last decode time
    EXPECT_TRUE(index[0].key);
    LFrameSourceRef source;
    ASSERT_TRUE(CreateIndexedVideoSource(index, &source, request.mediaPath));
    LVideoFrame frame;
    ASSERT_TRUE(source->Seek(5 * kFrameMs));
    ASSERT_TRUE(source->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
    EXPECT_EQ(frame.time, 5 * kFrameMs);
  }
  // A file that opens nowhere is not converted: nothing is written.
  const std::wstring words = dir.File(L"words.mp4");
  ASSERT_TRUE(ktest::WriteFileBytes(words, "only words"));
  LIndexOrConvertRequest request;
  request.sourcePath = words.c_str();
  request.folder = dir.Path().c_str();
  request.settings = &settings;
  request.index = &index;
  LNeverCancel never;
  EXPECT_EQ(IndexOrConvertVideo(never, request), L_FAILED);
  EXPECT_EQ(request.mediaPath[0], 0);
  EXPECT_FALSE(PathExists(dir.File(L"words 1.mp4").c_str()));
}

TEST(IntermediateVideoPath, TakesTheFirstFreeName) {
  ktest::TempDir dir;
  wchar_t path[260];
  struct Case {
    const wchar_t* made;  // a file made before the call (null: none)
    const wchar_t* expected;
  };
  const Case cases[] = {
      {nullptr, L"clip.mp4"},
      {L"clip.mp4", L"clip 1.mp4"},
      {L"clip 1.mp4", L"clip 2.mp4"},
      {L"clip 3.mp4", L"clip 2.mp4"},  // the first free one, not the next after the highest
  };
  for (const Case& c : cases) {
    if (c.made) {
      ASSERT_TRUE(ktest::WriteFileBytes(dir.File(c.made), "x"));
    }
    ASSERT_TRUE(MakeIntermediateVideoPath(dir.Path().c_str(), L"C:\\videos\\clip.avi", L".mp4", path));
    EXPECT_EQ(std::wstring(path), dir.File(c.expected));
  }
  // A folder given with its separator gets no second one.
  ASSERT_TRUE(MakeIntermediateVideoPath((dir.Path() + L"\\").c_str(), L"D:\\a.b\\take.two.mov", L".mp4", path));
  EXPECT_EQ(std::wstring(path), dir.File(L"take.two.mp4"));
  // A name that would not fit is refused rather than cut.
  const std::wstring deep = dir.Path() + L"\\" + std::wstring(240, L'd');
  EXPECT_FALSE(MakeIntermediateVideoPath(deep.c_str(), L"clip.avi", L".mp4", path));
  EXPECT_EQ(path[0], 0);
}

}  // namespace
