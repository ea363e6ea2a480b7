#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "KCancelAfter.h"
#include "KDamagedInput.h"
#include "KEncodeFakes.h"
#include "KGuardedHeap.h"
#include "KTestSupport.h"
#include "image/LPixelFormat.h"
#include "media/LAudioTransfer.h"
#include "media/LFfmpegReader.h"
#include "media/LVideoInput.h"
#include "product/LProductServices.h"

namespace {

using std::string_literals::operator""s;

std::string LE32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// The header list of an AVI whose one video stream has the handler given.
std::string AviWithHandler(const char* handler) {
  std::string avih = "avih" + LE32(56) + LE32(40000) + std::string(28, '\0') + LE32(32) + LE32(24) +
                     std::string(16, '\0');
  std::string strh = "strh" + LE32(56) + "vids" + std::string(handler, 4) + std::string(48, '\0');
  std::string strl = "LIST" + LE32(static_cast<uint32_t>(4 + strh.size())) + "strl" + strh;
  std::string hdrl = "LIST" + LE32(static_cast<uint32_t>(4 + avih.size() + strl.size())) + "hdrl" + avih + strl;
  return "RIFF" + LE32(static_cast<uint32_t>(4 + hdrl.size())) + "AVI " + hdrl;
}

TEST(FfmpegCandidate, LeavesTheFilesOtherReadersOwn) {
  ktest::TempDir dir;
  const struct {
    const wchar_t* name;
    std::string bytes;
    bool candidate;
  } cases[] = {
      {L"clip.mp4", "anything", true},
      {L"still.tif", "II*\0"s, false},
      {L"still.JP2", "\0\0\0\x0cjP  "s, false},
      {L"edit.mtlp", "<project/>", false},  // the video editor's projects
      {L"stream.ram", ".RMF\0\0\0\x12"s, true},
      {L"lower.ram", ".rmf", true},
      {L"playlist.ram", "rtsp://example/clip.rm\n", false},
      {L"empty.ram", "", false},
      {L"screen.avi", AviWithHandler("tscc"), false},  // the screen codec goes to DirectShow
      {L"divx.avi", AviWithHandler("XVID"), true},
      {L"unreadable.avi", "RIFF", true},
  };
  for (const auto& c : cases) {
    const std::wstring file = dir.File(c.name);
    ASSERT_TRUE(ktest::WriteFileBytes(file, c.bytes));
    EXPECT_EQ(IsFfmpegCandidate(file.c_str()), c.candidate) << std::string(c.name, c.name + wcslen(c.name));
  }
  EXPECT_FALSE(IsFfmpegCandidate(L""));
  EXPECT_FALSE(IsFfmpegCandidate(nullptr));
}

TEST(FfmpegStreamHelpers, SwfRatesAreEightEightFixedPoint) {
  const struct {
    uint16_t value;
    double rate;
  } cases[] = {{0x1800, 24.0}, {0x0000, 25.0}, {0x1880, 24.5}, {0x0C80, 12.5}, {0x0001, 1.0 / 256}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(SwfFrameRate(c.value), c.rate) << c.value;
}

TEST(FfmpegStreamHelpers, PixelFormatsMapBothWays) {
  const struct {
    int ours;
    AVPixelFormat theirs;
    int back;  // what their format maps back to
  } cases[] = {
      {L_PIXEL_FORMAT_BGRA32, AV_PIX_FMT_BGRA, L_PIXEL_FORMAT_BGRA32},
      {L_PIXEL_FORMAT_BGR24, AV_PIX_FMT_BGR24, L_PIXEL_FORMAT_BGR24},
      {L_PIXEL_FORMAT_RGB565, AV_PIX_FMT_RGB565LE, L_PIXEL_FORMAT_RGB565},
      {L_PIXEL_FORMAT_ARGB1555, AV_PIX_FMT_RGB555LE, L_PIXEL_FORMAT_RGB555},
      {L_PIXEL_FORMAT_RGB555, AV_PIX_FMT_RGB555LE, L_PIXEL_FORMAT_RGB555},
      {L_PIXEL_FORMAT_RGBA32, AV_PIX_FMT_RGBA, L_PIXEL_FORMAT_RGBA32},
      {L_PIXEL_FORMAT_RGB24, AV_PIX_FMT_RGB24, L_PIXEL_FORMAT_RGB24},
      {L_PIXEL_FORMAT_YUY2, AV_PIX_FMT_YUYV422, L_PIXEL_FORMAT_YUY2},
      {L_PIXEL_FORMAT_I420, AV_PIX_FMT_YUV420P, L_PIXEL_FORMAT_I420},
      {L_PIXEL_FORMAT_I420_FULL, AV_PIX_FMT_YUVJ420P, L_PIXEL_FORMAT_I420_FULL},
      {L_PIXEL_FORMAT_NV12, AV_PIX_FMT_NV12, L_PIXEL_FORMAT_NV12},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FfmpegPixelFormatOf(c.ours), c.theirs) << c.ours;
    EXPECT_EQ(PixelFormatOfFfmpeg(c.theirs), c.back) << c.ours;
  }
  EXPECT_EQ(PixelFormatOfFfmpeg(AV_PIX_FMT_YUV420P10LE), -1);
  EXPECT_EQ(FfmpegPixelFormatOf(L_PIXEL_FORMAT_INDEX8), -1);
}

// What one read of a file gave.
struct WholeRead {
  bool opened = false;
  std::vector<int32_t> times;
  std::vector<std::string> pictures;
  int64_t soundFrames = 0;
  float soundPeak = 0;
  int maxQueuedVideo = 0;
  int maxQueuedAudio = 0;
};

std::string FramePictureBytes(LVideoFrame& frame) {
  LImage& image = frame.image;
  std::string bytes;
  if (!IsPlanarYuvFormat(image.format)) {
    const uint8_t* bits = image.GetBits();
    for (int y = 0; bits && y < image.height; ++y)
      bytes.append(reinterpret_cast<const char*>(bits) + intptr_t(image.stride0) * y,
                   size_t(image.width) * GetPixelFormatBits(image.format) / 8);
    return bytes;
  }
  const uint8_t* planes[3] = {image.GetBits(), image.GetPlane1(), image.GetPlane2()};
  const int strides[3] = {image.stride0, image.stride1, image.stride2};
  for (int p = 0; p < 3; ++p) {
    const int rows = p ? (image.height + 1) / 2 : image.height, width = p ? (image.width + 1) / 2 : image.width;
    for (int y = 0; planes[p] && y < rows; ++y)
      bytes.append(reinterpret_cast<const char*>(planes[p]) + intptr_t(strides[p]) * y, size_t(width));
  }
  return bytes;
}

// Opens the file as the dispatch does (pictures and sound as asked), pulls
// every frame and then the whole sound.
WholeRead ReadWhole(const std::wstring& path, bool pictures, bool sound, bool readSound = true) {
  WholeRead read;
  LFfmpegReader* reader = new LFfmpegReader;
  reader->AddRef();
  if (reader->Open(path.c_str())) {
    LFrameSourceRef video = pictures ? CreateFfmpegVideoSource(reader) : LFrameSourceRef();
    LSampleStreamRef audio = sound ? CreateFfmpegAudioStream(reader, -1, true) : LSampleStreamRef();
    read.opened = (!pictures || video.IsGood()) && reader->PrepareVideoOutput();
    LVideoFrame frame;
    while (read.opened && pictures && read.times.size() < 1000 && video->GetFrame(nullptr, &frame, 5000)) {
      read.times.push_back(frame.time);
      read.pictures.push_back(FramePictureBytes(frame));
      read.maxQueuedAudio = std::max(read.maxQueuedAudio, reader->QueuedAudioPackets());
    }
    if (read.opened && sound && readSound && !audio.IsBad()) {
      std::vector<float> block(size_t(1024) * audio->Channels());
      for (int guard = 0; guard < 100000; ++guard) {
        const int n = std::min(1024, audio->GetLength() - audio->GetPosition());
        if (n <= 0) break;
        audio->Read(block.data(), n);
        read.soundFrames += n;
        read.soundPeak = std::max(read.soundPeak, GetSamplePeak(audio->Channels(), block.data(), n));
        read.maxQueuedVideo = std::max(read.maxQueuedVideo, reader->QueuedVideoPackets());
      }
    }
  }
  reader->Release();
  return read;
}

class FfmpegReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InstallProductServices(); }
  void SetUp() override { ASSERT_TRUE(CreateFfmpegLibrary()) << "the ffmpeg23 component"; }
  const std::wstring fixture_ = ktest::DataPath(L"reader\\tiny.mkv");
};

// The fixture: 5 pictures of 32 x 24 at 10 per second (MPEG-4 with a
// B-frame) and 0.5 s of 8 kHz 8-bit sound.
TEST_F(FfmpegReaderTest, ReadsPicturesAndSoundInStep) {
  const WholeRead read = ReadWhole(fixture_, true, true);
  ASSERT_TRUE(read.opened);
  EXPECT_EQ(read.times, (std::vector<int32_t>{0, 100, 200, 300, 400}));
  ASSERT_EQ(read.pictures.size(), 5u);
  EXPECT_EQ(read.pictures[0].size(), 32u * 24 + 2 * 16 * 12);
  EXPECT_NE(read.pictures[0], read.pictures[1]);
  EXPECT_NEAR(double(read.soundFrames), 4000, 64);
  EXPECT_GT(read.soundPeak, 0.1f);  // the tone's amplitude is 1/8
}

// Moving a video's sound into a file ends where the sound ends: the stream
// stops being open-ended once the file is read, and its length then stays.
TEST_F(FfmpegReaderTest, SoundTransferEndsWithTheFile) {
  LNeverCancel never;
  LSampleStreamRef sound = OpenVideoFileAudio(&never, fixture_.c_str());
  ASSERT_FALSE(sound.IsBad());
  ktest::SinkRecord record;
  auto* sink = new ktest::LoggingSampleSink(sound->Rate(), sound->Channels(), &record);
  sink->failAt = sound->Rate() * 5;  // a transfer that runs on fails here
  LAudioTransferRequest request(L"tiny.mkv", sound, LSampleSinkRef::FromPointer(sink));
  EXPECT_EQ(TransferAudioToSink(never, request), L_DONE);
  EXPECT_NEAR(double(record.audioFrames), 4000, 64);
  EXPECT_FALSE(sound->IsOpenEnded());
}

TEST_F(FfmpegReaderTest, SeeksGiveThePictureShowingAtTheTime) {
  const WholeRead whole = ReadWhole(fixture_, true, false);
  ASSERT_EQ(whole.pictures.size(), 5u);
  LFfmpegReader* reader = new LFfmpegReader;
  reader->AddRef();
  ASSERT_TRUE(reader->Open(fixture_.c_str()));
  LFrameSourceRef video = CreateFfmpegVideoSource(reader);
  ASSERT_TRUE(reader->PrepareVideoOutput());
  reader->Release();
  const struct {
    int32_t ms;
    size_t picture;
  } cases[] = {
      {300, 3},   // forward, a B-frame
      {300, 3},   // the same frame twice
      {0, 0},     // back to the first
      {400, 4},   // the last
      {250, 2},   // between two frames: the one showing then, at the time asked
      {100, 1},   // backwards
      {9000, 4},  // past the end: the last picture
  };
  LVideoFrame frame;
  for (const auto& c : cases) {
    ASSERT_TRUE(video->Seek(c.ms)) << c.ms;
    ASSERT_TRUE(video->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << c.ms;
    EXPECT_EQ(frame.time, c.ms);
    EXPECT_EQ(FramePictureBytes(frame), whole.pictures[c.picture]) << c.ms;
  }
  // A cancelled pull stops the decoding; the next pull goes on from there.
  ASSERT_TRUE(video->Seek(200));
  ktest::CancelAfter cancelled(0);
  EXPECT_FALSE(video->GetFrame(&cancelled, &frame, L_NO_WAIT_LIMIT));
  ASSERT_TRUE(video->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  EXPECT_EQ(frame.time, 200);
  EXPECT_EQ(FramePictureBytes(frame), whole.pictures[2]);
  // After a seek between frames, the next frame keeps its own time.
  ASSERT_TRUE(video->Seek(150));
  ASSERT_TRUE(video->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  EXPECT_EQ(FramePictureBytes(frame), whole.pictures[1]);
  ASSERT_TRUE(video->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  EXPECT_EQ(frame.time, 200);
  EXPECT_EQ(FramePictureBytes(frame), whole.pictures[2]);
}

// Packets of a stream nobody reads are not kept: a reader for pictures
// alone holds no sound, one for the sound alone no pictures, and one whose
// sound stream exists but is not read keeps its sound within the limit and
// never stops the pictures.
TEST_F(FfmpegReaderTest, StreamsNobodyReadsAreNotHeld) {
  const WholeRead pictures = ReadWhole(fixture_, true, false);
  EXPECT_EQ(pictures.times.size(), 5u);
  EXPECT_EQ(pictures.maxQueuedAudio, 0);

  const WholeRead sound = ReadWhole(fixture_, false, true);
  EXPECT_TRUE(sound.opened);
  EXPECT_NEAR(double(sound.soundFrames), 4000, 64);
  EXPECT_EQ(sound.maxQueuedVideo, 0);

  LFfmpegReader* reader = new LFfmpegReader;
  reader->AddRef();
  ASSERT_TRUE(reader->Open(fixture_.c_str()));
  LFrameSourceRef video = CreateFfmpegVideoSource(reader);
  LSampleStreamRef audio = CreateFfmpegAudioStream(reader, -1, true);
  ASSERT_FALSE(audio.IsBad());
  reader->SetAudioQueueLimit(300);
  ASSERT_TRUE(reader->PrepareVideoOutput());
  LVideoFrame frame;
  int frames = 0;
  while (video->GetFrame(nullptr, &frame, 2000)) {
    ++frames;
    EXPECT_LE(reader->QueuedAudioBytes(), 300 + 1000);  // the limit and one packet
  }
  EXPECT_EQ(frames, 5);
  reader->Release();
}

TEST_F(FfmpegReaderTest, OneSoundStreamPerReader) {
  LFfmpegReader* reader = new LFfmpegReader;
  reader->AddRef();
  ASSERT_TRUE(reader->Open(fixture_.c_str()));
  EXPECT_EQ(CreateFfmpegAudioStream(reader, 7, true)->Status(), L_STREAM_GOOD);   // no such id: the first one
  EXPECT_NE(CreateFfmpegAudioStream(reader, -1, true)->Status(), L_STREAM_GOOD);  // only one per reader
  reader->Release();
  EXPECT_EQ(CreateFfmpegAudioStream(nullptr, -1, true)->Status(), L_STREAM_CANNOT_OPEN);
  wchar_t name[16] = L"x";
  EXPECT_FALSE(GetAudioDecoderComponent(nullptr, -1, name, true));
  EXPECT_STREQ(name, L"");
}

// Damaged copies of the fixture: opened or refused, always in bounded time,
// and nothing read or written past a block of ours. A few hundred copies:
// decoding makes each one slow.
ktest::ReadOutcome ReadDamaged(const std::string& bytes, const std::wstring& file) {
  EXPECT_TRUE(ktest::WriteFileBytes(file, bytes));
  const WholeRead read = ReadWhole(file, true, true);
  EXPECT_LE(read.times.size(), 1000u) << "the read ends";
  return read.opened ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
}

TEST_F(FfmpegReaderTest, DamagedFilesEndOpenedOrRefused) {
  std::string good;
  ASSERT_TRUE(ktest::ReadFileBytes(fixture_, &good));
  ktest::TempDir dir;
  const std::wstring file = dir.File(L"damaged.mkv");
  std::vector<ktest::Mutation> mutations;
  for (size_t at = 0; at < good.size(); at += 61) {
    ktest::Mutation cut;
    cut.kind = ktest::Mutation::Kind::kCut;
    cut.offset = at;
    mutations.push_back(cut);
    ktest::Mutation flip;
    flip.offset = at + 17 < good.size() ? at + 17 : at;
    flip.mask = at % 2 ? 0xFF : 0x01;
    mutations.push_back(flip);
  }
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    ktest::Mutation m;
    m.kind = seed % 3 == 0 ? ktest::Mutation::Kind::kRemove : ktest::Mutation::Kind::kScramble;
    m.seed = seed * 2654435761u;
    m.offset = (m.seed >> 8) % good.size();
    m.length = 1 + seed % 40;
    if (m.offset + m.length > good.size()) m.offset = good.size() - m.length;
    mutations.push_back(m);
  }
  ktest::GuardedHeapScope guarded;
  size_t accepted = 0;
  for (const ktest::Mutation& m : mutations) {
    SCOPED_TRACE(m.Describe());
    if (ReadDamaged(m.Apply(good), file) == ktest::ReadOutcome::kAccepted) ++accepted;
    if (HasFailure()) break;
  }
  EXPECT_GT(accepted, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\ffmpeg_reader"), "ffmpeg_reader",
                            [&](const std::string& bytes) { return ReadDamaged(bytes, file); });
}

}  // namespace
