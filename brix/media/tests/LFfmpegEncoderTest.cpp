#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KEncodeFakes.h"
#include "KMuxSinks.h"
#include "KRecordingCheck.h"
#include "KTestSupport.h"
#include "media/LEncodeJob.h"
#include "media/LFfmpegEncoder.h"
#include "media/LFfmpegLibrary.h"
#include "media/LVideoOutputSettings.h"
#include "product/LProductServices.h"

namespace {

// What reached the muxer, and a disk that fills up after `failFrom` packets.
struct PacketLog {
  struct Entry {
    int stream;
    int64_t pts;
    int64_t dts;
  };
  std::vector<Entry> packets;
  int failFrom = -1;
  int refused = 0;
};

int RecordingWrite(void* context, AVFormatContext* format, AVPacket* packet, bool interleaved) {
  PacketLog* log = static_cast<PacketLog*>(context);
  if (log->failFrom >= 0 && int(log->packets.size()) >= log->failFrom) {
    ++log->refused;
    return AVERROR(ENOSPC);
  }
  log->packets.push_back({packet->stream_index, packet->pts, packet->dts});
  using Write = int (*)(AVFormatContext*, AVPacket*);
  static Write plain = reinterpret_cast<Write>(GetFfmpegLibrary().Find(L_FF_AVFORMAT, "av_write_frame"));
  static Write mixed = reinterpret_cast<Write>(GetFfmpegLibrary().Find(L_FF_AVFORMAT, "av_interleaved_write_frame"));
  return interleaved ? mixed(format, packet) : plain(format, packet);
}

class FfmpegEncoder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InstallProductServices(); }
  void SetUp() override { ASSERT_TRUE(CreateFfmpegLibrary()) << "the ffmpeg23 component"; }
  void TearDown() override { SetFfmpegAudioProgramStarter(nullptr); }

  static LVideoFormat Frames(int width, int height, double fps) {
    LVideoFormat format;
    format.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, width, height);
    format.frameRate = format.nominalRate = fps;
    return format;
  }
  static LFfmpegEncoderSettings MkvMpeg4() {
    LFfmpegEncoderSettings s;
    s.formatId = L_FF_FORMAT_MKV;
    s.videoCodec = L_CODEC_MPEG4;
    s.audioCodec = L_CODEC_AAC;
    s.videoAverageKbps = 800;
    s.videoMaximumKbps = 1600;
    s.audioKbps = 128;
    return s;
  }
  static bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

  ktest::TempDir temp_;
};

// Runs an encode of `frames` numbered frames and two seconds of sine into the
// encoder's sinks; the job's result.
LResult RunJob(LFfmpegEncoder* encoder, const LVideoFormat& format, int32_t frames, LEncodeJob* job) {
  auto* source = new ktest::KNumberedFrames(format.frameFormat.format, format.frameFormat.width,
                                            format.frameFormat.height, format.frameRate, frames);
  job->frameSource = LFrameSourceRef(source);
  job->videoSink = encoder->AddVideoStream(format);
  job->audioSink = encoder->AddAudioStream(44100, 2);
  job->audioStream = LSampleStreamRef::FromPointer(new ktest::SineStream(44100, 2, 88200));
  if (!encoder->Start()) return L_FAILED;
  job->videoSink->SetDuration(source->GetLength());
  LNeverCancel never;
  return job->Run(never);
}

// Every packet the muxer refuses ends the export with a failure, whatever
// the free space, and the partial file is removed.
TEST_F(FfmpegEncoder, AFailedPacketWriteEndsTheEncode) {
  const std::wstring path = temp_.File(L"full.mkv");
  PacketLog log;
  log.failFrom = 6;
  auto* encoder = new LFfmpegEncoder(MkvMpeg4());
  encoder->AddRef();
  encoder->SetPacketWriteHook(&RecordingWrite, &log);
  ASSERT_TRUE(encoder->Open(path.c_str()));
  LEncodeJob job;
  const LResult result = RunJob(encoder, Frames(160, 120, 25), 50, &job);
  EXPECT_EQ(result, L_FAILED);
  // The refusal is marked under the writer's lock: neither the encode thread
  // nor the program's worker writes another packet, however they are
  // scheduled.
  EXPECT_EQ(log.refused, 1) << "nothing is written after the first refusal";
  EXPECT_EQ(log.packets.size(), 6u);
  EXPECT_TRUE(job.videoWriteFailed || job.audioWriteFailed);
  EXPECT_LT(job.framesWritten, 50);
  EXPECT_NE(std::wstring(encoder->GetError()).find(L"could not be written"), std::wstring::npos) << encoder->GetError();
  EXPECT_FALSE(encoder->Finish());
  encoder->Release();
  EXPECT_FALSE(Exists(path)) << "no partial output";
}

TEST_F(FfmpegEncoder, WholeEncodeStartsItsVideoAtZero) {
  const std::wstring path = temp_.File(L"late.mkv");
  PacketLog log;
  auto* encoder = new LFfmpegEncoder(MkvMpeg4());
  encoder->AddRef();
  encoder->SetPacketWriteHook(&RecordingWrite, &log);
  ASSERT_TRUE(encoder->Open(path.c_str()));
  LVideoSinkRef video = encoder->AddVideoStream(Frames(160, 120, 25));
  ASSERT_TRUE(video.IsGood());
  ASSERT_TRUE(encoder->Start());
  for (int i = 0; i < 10; ++i) {
    LVideoFrame frame;
    ASSERT_TRUE(frame.image.Allocate(L_PIXEL_FORMAT_BGRA32, 160, 120));
    frame.image.Fill(0xFF000000u | uint32_t(i * 20));
    frame.time = 100 + i * 40;
    ASSERT_TRUE(video->WriteFrame(nullptr, &frame)) << i;
  }
  EXPECT_TRUE(video->Finish(nullptr)) << encoder->GetError();
  video.Reset();
  encoder->Release();
  ASSERT_FALSE(log.packets.empty());
  int64_t first = INT64_MAX;
  for (const PacketLog::Entry& e : log.packets) first = std::min(first, e.pts);
  EXPECT_EQ(first, 0) << "the first frame at 100 ms is also coded at 0";
  EXPECT_EQ(log.packets.size(), 11u);
  EXPECT_TRUE(Exists(path));
}

// The MPEG frame-rate table decides the time base of MPEG-1 video.
TEST_F(FfmpegEncoder, MpegVideoTakesTheNearestTableRate) {
  struct Case {
    double fps;
    int num, den;
  } cases[] = {{30000.0 / 1001.0, 1001, 30000}, {31.0, 1, 30}, {25.0, 1, 25}, {23.0, 1001, 24000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    LFfmpegEncoderSettings s;
    s.formatId = L_FF_FORMAT_MPG;
    s.videoCodec = L_CODEC_MPEG1;
    s.videoAverageKbps = 1000;
    s.videoMaximumKbps = 2000;
    auto* encoder = new LFfmpegEncoder(s);
    encoder->AddRef();
    ASSERT_TRUE(encoder->Open(temp_.File(L"rate.mpg").c_str()));
    EXPECT_STREQ(encoder->ContainerName(), "mpeg");
    LVideoSinkRef video = encoder->AddVideoStream(Frames(160, 120, c.fps));
    ASSERT_TRUE(video.IsGood()) << encoder->GetError();
    EXPECT_EQ(encoder->VideoContext()->time_base.num, c.num);
    EXPECT_EQ(encoder->VideoContext()->time_base.den, c.den);
    video.Reset();
    encoder->Release();
  }
}

// An encoder program stands in for codecs the libraries cannot encode; FLV
// takes MP3 at 11,025, 22,050 or 44,100 Hz.
class FakeProgram : public LAudioProgramPort {
 public:
  static int32_t lastRate;
  int32_t FrameSamples() override { return 1152; }
  uint16_t PrivateDataLength() override { return 0; }
  uint32_t GetPrivateData(uint8_t*, uint32_t) override { return 0; }
  int32_t SampleFormat() override { return AV_SAMPLE_FMT_S16; }
  bool WriteSamples(const void*, uint32_t bytes) override {
    written += bytes;
    return true;
  }
  void CloseInput() override { closed = true; }
  uint32_t ReadOutput(uint8_t*, uint32_t) override { return 0; }
  bool IsFinished() override { return true; }
  uint64_t written = 0;
  bool closed = false;
};
int32_t FakeProgram::lastRate = 0;

TEST_F(FfmpegEncoder, FlvWithMp3TakesAFlashRate) {
  SetFfmpegAudioProgramStarter([](int32_t codec, int32_t rate, int32_t, int32_t) -> LAudioProgramPort* {
    if (codec != L_CODEC_MP3) return nullptr;
    FakeProgram::lastRate = rate;
    return new FakeProgram();
  });
  struct Case {
    int32_t in, out;
  } cases[] = {{48000, 44100}, {22050, 22050}, {16000, 22050}, {8000, 11025}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    LFfmpegEncoderSettings s;
    s.formatId = L_FF_FORMAT_FLV;
    s.videoCodec = L_CODEC_FLV1;
    s.audioCodec = L_CODEC_MP3;
    s.audioKbps = 128;
    auto* encoder = new LFfmpegEncoder(s);
    encoder->AddRef();
    ASSERT_TRUE(encoder->Open(temp_.File(L"a.flv").c_str()));
    LSampleSinkRef audio = encoder->AddAudioStream(c.in, 2);
    ASSERT_FALSE(audio.IsBad()) << encoder->GetError();
    EXPECT_EQ(audio->Rate(), c.out);
    EXPECT_EQ(FakeProgram::lastRate, c.out);
    audio.Reset();
    encoder->Release();
  }
  // A program that cannot run (a component not installed).
  SetFfmpegAudioProgramStarter([](int32_t, int32_t, int32_t, int32_t) -> LAudioProgramPort* { return nullptr; });
  LFfmpegEncoderSettings s;
  s.formatId = L_FF_FORMAT_FLV;
  s.audioCodec = L_CODEC_MP3;
  auto* encoder = new LFfmpegEncoder(s);
  encoder->AddRef();
  ASSERT_TRUE(encoder->Open(temp_.File(L"b.flv").c_str()));
  EXPECT_TRUE(encoder->AddAudioStream(44100, 2).IsBad()) << "no program and no library encoder";
  EXPECT_NE(std::wstring(encoder->GetError()).find(L"No encoder"), std::wstring::npos);
  encoder->Release();
}

}  // namespace

namespace {

// The output settings' defaults resolve into the codecs, rates and sizes of
// the format table.
TEST(FfmpegEncoderSettings, FormatsResolveFromTheirDefaults) {
  struct Case {
    int32_t format;
    bool resolves;
    int32_t video = 0, audio = 0;
    int32_t qualityMode = 0, qualityValue = 0, presetIndex = -1;
    int32_t averageKbps = 0, maximumKbps = 0, audioKbps = 0, rate = 0, channels = 0;
    int32_t width = 0, height = 0;
  } cases[] = {
      // generic: quality scale 3 (H.264 value 23), AAC at 192 for scale 3
      {L_OUTPUT_MP4, true, L_CODEC_H264, L_CODEC_AAC, 1, 23, -1, 0, 0, 192, 0, 0, 0, 0},
      {L_OUTPUT_MKV, true, L_CODEC_H264, L_CODEC_AAC, 1, 23, -1, 0, 0, 192, 0, 0, 0, 0},
      // VP8 takes its quality value and the bit-rate table too
      {L_OUTPUT_WEBM, true, L_CODEC_VP8, L_CODEC_VORBIS, 1, 10, 3, 0, 0, 192, 0, 0, 0, 0},
      // FLV1 has no quality value: the table's preset
      {L_OUTPUT_SWF, true, L_CODEC_FLV1, L_CODEC_MP3, 0, 0, 3, 0, 0, 192, 0, 0, 0, 0},
      {L_OUTPUT_MPEG, true, L_CODEC_MPEG2, L_CODEC_MP2, 0, 0, -1, 4000, 9000, 128, 48000, 2, 0, 0},
      {L_OUTPUT_3GP, true, L_CODEC_H263, L_CODEC_AMR_NB, 0, 0, 3, 0, 0, 10200, 0, 0, 704, 576},
      {L_OUTPUT_VOB, true, L_CODEC_MPEG2, L_CODEC_AC3, 0, 0, -1, 4000, 9000, 96, 48000, 2, 0, 0},
      {L_OUTPUT_DV, true, L_CODEC_DVVIDEO, L_CODEC_PCM_S16LE, 0, 0, -1, 0, 0, 0, 48000, 2, 0, 0},
      {L_OUTPUT_DIVX, true, L_CODEC_MPEG4, L_CODEC_AC3, 0, 0, -1, 4000, 8000, 192, 0, 0, 0, 0},
      {L_OUTPUT_AMV, true, L_CODEC_AMV, L_CODEC_ADPCM_IMA_AMV, 1, 4, -1, 0, 0, 64, 22050, 1, 128, 128},
      {L_OUTPUT_WINDOWS_MEDIA, false, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0},
      {L_OUTPUT_GIF, false, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0},
      {L_OUTPUT_APNG, false, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    LVideoOutputSettings output(c.format, L"VideoOutput");
    LFfmpegEncoderSettings s;
    ASSERT_EQ(FfmpegEncoderSettingsFromOutput(output, &s), c.resolves);
    if (!c.resolves) continue;
    EXPECT_EQ(s.formatId, c.format);
    EXPECT_EQ(s.videoCodec, c.video);
    EXPECT_EQ(s.audioCodec, c.audio);
    EXPECT_EQ(s.qualityMode, c.qualityMode);
    if (c.qualityMode) {
      EXPECT_EQ(s.qualityValue, c.qualityValue);
    }
    EXPECT_EQ(s.presetIndex, c.presetIndex);
    EXPECT_EQ(s.videoAverageKbps, c.averageKbps);
    EXPECT_EQ(s.videoMaximumKbps, c.maximumKbps);
    EXPECT_EQ(s.audioKbps, c.audioKbps);
    EXPECT_EQ(s.audioSampleRate, c.rate);
    EXPECT_EQ(s.audioChannels, c.channels);
    EXPECT_EQ(s.fixedWidth, c.width);
    EXPECT_EQ(s.fixedHeight, c.height);
  }
  LVideoOutputSettings vob(L_OUTPUT_VOB, L"VideoOutput");
  vob.vobPal = true;
  vob.vobAudioKbps = 64;
  LFfmpegEncoderSettings s;
  ASSERT_TRUE(FfmpegEncoderSettingsFromOutput(vob, &s));
  EXPECT_TRUE(s.dvd && s.pal);
  EXPECT_EQ(s.audioKbps, 96) << "AC-3 at no less than 96 kbit/s";
  LVideoOutputSettings psp(L_OUTPUT_MP4, L"VideoOutput");
  psp.mp4PspMuxer = true;
  psp.videoCodec = L_CODEC_MPEG4;
  ASSERT_TRUE(FfmpegEncoderSettingsFromOutput(psp, &s));
  EXPECT_TRUE(s.psp);
  EXPECT_EQ(s.audioSampleRate, 24000) << "PSP without H.264";
  EXPECT_EQ(s.fixedWidth, 480);
}

// A program that gives `reads` blocks and then ends early (a read of 0),
// failed when `failsAtEnd` is set.
class ScriptedAudioProgram : public LAudioProgramPort {
 public:
  ScriptedAudioProgram(int reads, bool* deleted, bool failsAtEnd = false)
      : reads_(reads),
        deleted_(deleted),
        failsAtEnd_(failsAtEnd) {}
  ~ScriptedAudioProgram() override { *deleted_ = true; }
  int32_t FrameSamples() override { return 1024; }
  uint16_t PrivateDataLength() override { return 2; }
  uint32_t GetPrivateData(uint8_t* out, uint32_t) override {
    out[0] = 0x12;
    out[1] = 0x10;
    return 2;
  }
  int32_t SampleFormat() override { return AV_SAMPLE_FMT_S16; }
  bool WriteSamples(const void*, uint32_t bytes) override {
    inputBytes += bytes;
    return true;
  }
  void CloseInput() override { ++closes; }
  uint32_t ReadOutput(uint8_t* buffer, uint32_t capacity) override {
    if (readCalls) ++*readCalls;
    if (reads_ <= 0) return 0;
    --reads_;
    const uint32_t n = std::min<uint32_t>(capacity, 100);
    memset(buffer, 0x21, n);
    return n;
  }
  bool IsFinished() override { return reads_ <= 0; }
  bool HasFailed() override { return failsAtEnd_ && reads_ <= 0; }
  const wchar_t* GetError() override { return HasFailed() ? L"The encoder program ended with an error." : L""; }
  uint64_t inputBytes = 0;
  int closes = 0;
  int* readCalls = nullptr;  // counts the worker's reads (outlives the program)

 private:
  int reads_;
  bool* deleted_;
  bool failsAtEnd_;
};

ScriptedAudioProgram* g_scripted = nullptr;
bool g_scriptedDeleted = false;

// Every block the program gives becomes one audio packet, one codec frame
// later than the one before; a program that ends early ends the thread, and
// the encode finishes with the samples' input closed once.
TEST_F(FfmpegEncoder, ProgramOutputBecomesAudioPackets) {
  SetFfmpegAudioProgramStarter([](int32_t, int32_t, int32_t, int32_t) -> LAudioProgramPort* {
    g_scripted = new ScriptedAudioProgram(7, &g_scriptedDeleted);
    return g_scripted;
  });
  g_scriptedDeleted = false;
  PacketLog log;
  auto* encoder = new LFfmpegEncoder(MkvMpeg4());
  encoder->AddRef();
  encoder->SetPacketWriteHook(&RecordingWrite, &log);
  ASSERT_TRUE(encoder->Open(temp_.File(L"program.mkv").c_str()));
  LSampleSinkRef audio = encoder->AddAudioStream(44100, 2);
  ASSERT_FALSE(audio.IsBad()) << encoder->GetError();
  ASSERT_EQ(encoder->AudioContext()->extradata_size, 2) << "the program's private data";
  ASSERT_TRUE(encoder->Start()) << encoder->GetError();
  std::vector<float> samples(2 * 4096, 0.1f);
  audio->Write(samples.data(), 4096);
  EXPECT_EQ(g_scripted->inputBytes, 4096u * 4) << "four codec frames of 16-bit stereo";
  audio.Reset();
  EXPECT_TRUE(encoder->Finish()) << encoder->GetError();
  EXPECT_TRUE(g_scriptedDeleted) << "the program is deleted when the thread ends";
  encoder->Release();
  ASSERT_EQ(log.packets.size(), 7u);
  for (size_t i = 0; i < log.packets.size(); ++i) {
    EXPECT_EQ(log.packets[i].stream, 0);
    // Matroska keeps milliseconds: 1,024 frames at 44,100 Hz apart.
    EXPECT_EQ(log.packets[i].dts, int64_t(std::llround(double(i) * 1024.0 * 1000.0 / 44100.0)));
  }
}

// The worker stops at the first failure, whatever the scheduling: a packet
// the muxer refuses fails the encode under the writer's lock and the worker
// reads no more of the program; a program whose output ended because it
// failed (here, at the very end) fails the encode, which used to finish as
// if the sound were whole.
TEST_F(FfmpegEncoder, TheProgramWorkerStopsAtTheFirstFailure) {
  struct Row {
    const char* name;
    int reads;          // blocks the program gives
    bool failsAtEnd;    // the program fails when its output ends
    int failFrom;       // the muxer refuses packets from this count on
    bool complete;      // Finish's answer
    size_t packets;     // packets in the muxer
    int readCalls;      // the worker's reads of the program
    int refused;
    const wchar_t* reason;
  };
  static const Row* row = nullptr;
  static int readCalls = 0;
  const Row rows[] = {
      {"a program that ends well", 7, false, -1, true, 7, 8, 0, L""},
      {"a program that fails at its end", 7, true, -1, false, 7, 8, 0, L"ended with an error"},
      {"a refused packet", 2000, false, 3, false, 3, 4, 1, L"could not be written"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    row = &r;
    SetFfmpegAudioProgramStarter([](int32_t, int32_t, int32_t, int32_t) -> LAudioProgramPort* {
      auto* program = new ScriptedAudioProgram(row->reads, &g_scriptedDeleted, row->failsAtEnd);
      program->readCalls = &readCalls;
      return program;
    });
    g_scriptedDeleted = false;
    readCalls = 0;
    PacketLog log;
    log.failFrom = r.failFrom;
    auto* encoder = new LFfmpegEncoder(MkvMpeg4());
    encoder->AddRef();
    encoder->SetPacketWriteHook(&RecordingWrite, &log);
    ASSERT_TRUE(encoder->Open(temp_.File(L"worker.mkv").c_str()));
    LSampleSinkRef audio = encoder->AddAudioStream(44100, 2);
    ASSERT_FALSE(audio.IsBad()) << encoder->GetError();
    ASSERT_TRUE(encoder->Start()) << encoder->GetError();
    audio.Reset();
    // Finish closes the program's input and waits for the worker to end.
    EXPECT_EQ(encoder->Finish(), r.complete) << encoder->GetError();
    EXPECT_EQ(log.packets.size(), r.packets);
    EXPECT_EQ(log.refused, r.refused);
    EXPECT_TRUE(g_scriptedDeleted);
    EXPECT_EQ(readCalls, r.readCalls) << "the worker read on after the failure";
    EXPECT_NE(std::wstring(encoder->GetError()).find(r.reason), std::wstring::npos) << encoder->GetError();
    encoder->Release();
  }
}

}  // namespace

namespace {

// A DVD title's packs go to VOB parts that never pass the part limit and end
// on pack boundaries; each part begins with a pack header.
TEST_F(FfmpegEncoder, DvdTitleSplitsIntoVobParts) {
  LFfmpegEncoderSettings s;
  s.formatId = L_FF_FORMAT_DVD;
  s.videoCodec = L_CODEC_MPEG2;
  s.audioCodec = L_CODEC_AC3;
  s.audioKbps = 192;
  s.dvd = true;
  s.pal = true;
  s.videoAverageKbps = 6000;
  s.videoMaximumKbps = 9000;
  wcsncpy(s.vobFolder, temp_.Path().c_str(), MAX_PATH - 1);
  s.vobNumber = 3;
  const uint64_t limit = 40 * 2048;
  auto* encoder = new LFfmpegEncoder(s);
  encoder->AddRef();
  encoder->SetVobPartLimit(limit);
  ASSERT_TRUE(encoder->Open(temp_.File(L"title.vob").c_str()));
  EXPECT_STREQ(encoder->ContainerName(), "dvd");
  LEncodeJob job;
  EXPECT_EQ(RunJob(encoder, Frames(320, 240, 25), 25, &job), L_DONE) << encoder->GetError();
  EXPECT_GE(encoder->CellCount(), 1u);
  const uint32_t parts = encoder->VobPartCount();
  EXPECT_GE(parts, 3u);
  encoder->Release();
  uint64_t total = 0;
  for (uint32_t i = 1; i <= parts; ++i) {
    wchar_t name[64];
    swprintf(name, 64, L"VTS_03_%u.VOB", i);
    std::string bytes;
    ASSERT_TRUE(ktest::ReadFileBytes(temp_.File(name), &bytes)) << i;
    SCOPED_TRACE(i);
    EXPECT_LE(bytes.size(), limit);
    EXPECT_EQ(bytes.size() % 2048, 0u);
    if (i < parts) {
      EXPECT_EQ(bytes.size(), limit) << "only the last part is short";
    }
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x00\x00\x01\xBA", 4));
    total += bytes.size();
  }
  EXPECT_GT(total, (parts - 1) * limit);
}

}  // namespace
