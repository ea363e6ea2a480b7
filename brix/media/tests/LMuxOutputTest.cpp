#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KEncodeFakes.h"
#include "KMuxSinks.h"
#include "KNumberedFrames.h"
#include "KTestSupport.h"
#include "media/LEncodeJob.h"
#include "media/LEncoderProgram.h"
#include "media/LMuxOutput.h"
#include "media/LOutputOpen.h"
#include "media/LProgramAudioEncoder.h"
#include "media/LVideoOutputSettings.h"
#include "product/LProductServices.h"

namespace {

// A writer that keeps what it is given and refuses the packet of a stream
// from a given count on (a full disk, a writer at its index limit).
class RefusingWriter : public LContainerWriter {
 public:
  struct Record {
    std::vector<int32_t> streams;
    std::vector<int64_t> pts;
    int refused = 0;
  };
  RefusingWriter(Record* record, int32_t refuseStream, int refuseFrom)
      : LContainerWriter(nullptr),
        record_(record),
        refuseStream_(refuseStream),
        refuseFrom_(refuseFrom) {}
  bool WriteHeader() override { return true; }
  bool WritePacket(LEncodedPacket* packet, int32_t streamIndex) override {
    if (packet->size == 0) return true;
    if (streamIndex == refuseStream_ && count_[streamIndex]++ >= refuseFrom_) {
      ++record_->refused;
      return Fail(L"The disk is full.");
    }
    record_->streams.push_back(streamIndex);
    record_->pts.push_back(packet->pts);
    return true;
  }

 private:
  Record* record_;
  int32_t refuseStream_;
  int refuseFrom_;
  int count_[2] = {};
};

// Holds every frame back until the end, as an encoder with a look-ahead
// does; its packets come out only when it is flushed.
class HoldingEncoder : public LVideoEncoder {
 public:
  bool EncodeFrame(LVideoFrame* frame) override {
    times_.push_back(frame->time);
    return true;
  }
  bool HasPending() override {
    flushing_ = true;
    return next_ < times_.size();
  }
  bool GetPacket(LEncodedPacket* packet) override {
    if (!flushing_ || next_ >= times_.size()) return false;
    EmptyPacket(packet);
    EnsurePacketBuffer(packet, 16);
    packet->pts = packet->dts = times_[next_++];
    packet->timeBase = {1, 1000};
    packet->flags = L_PACKET_KEY;
    return true;
  }
  std::vector<int32_t> times_;

 private:
  size_t next_ = 0;
  bool flushing_ = false;
};

struct MuxRun {
  LResult result;
  bool videoWriteFailed, audioWriteFailed, finishFailed;
  std::wstring outputError;
  std::wstring message;
};

// 20 frames at 25 fps and 0.8 s of sound through a mux output whose writer
// refuses a stream's packets from the given count on.
MuxRun RunMux(int32_t refuseStream, int refuseFrom, bool holdVideo, RefusingWriter::Record* record) {
  LMuxOutput* output = new LMuxOutput();
  output->AddRef();
  output->SetWriter(std::make_unique<RefusingWriter>(record, refuseStream, refuseFrom), L_CONTAINER_AVI);
  if (holdVideo)
    output->SetVideoEncoder(std::make_unique<HoldingEncoder>(), 0);
  else
    output->SetVideoEncoder(std::make_unique<ktest::DibEncoder>(), 0);
  output->SetAudioEncoder(std::make_unique<ktest::PcmEncoder>(2), 1);
  ktest::Numbered frames(L_PIXEL_FORMAT_BGR24, 8, 6, 25.0, 20);
  LVideoFormat format;
  format.frameFormat.Init(L_PIXEL_FORMAT_BGR24, 8, 6);
  format.frameRate = 25.0;
  LEncodeJob job;
  job.frameSource = frames.ref;
  job.videoSink = LVideoSinkRef(new LMuxVideoSink(output, format));
  job.audioStream = LSampleStreamRef::FromPointer(new ktest::SilentStream(22050, 2, 17640));
  job.audioSink = LSampleSinkRef::FromPointer(new LMuxAudioSink(output, 22050, 2));
  ktest::QuickCheck check;
  MuxRun run;
  run.result = job.Run(check);
  run.videoWriteFailed = job.videoWriteFailed;
  run.audioWriteFailed = job.audioWriteFailed;
  run.finishFailed = job.finishFailed;
  run.outputError = output->GetError();
  wchar_t text[300];
  GetEncodeJobFailureMessage(job, text, 300);
  run.message = text;
  output->Release();
  return run;
}

// Every packet the writer refuses ends the encode with an error: a file with
// a hole in a stream is no file. Before, a refused sound packet or a packet
// refused while the encoders were flushed at the end went unnoticed and the
// job answered done.
TEST(LMuxOutput, AFailedPacketWriteEndsTheJobWithAnError) {
  const struct {
    const char* name;
    int32_t stream;
    int from;
    bool hold;
    bool video, audio, finish;
  } cases[] = {
      {"a video packet", 0, 5, false, true, false, false},
      {"the first audio packet", 1, 0, false, false, true, false},
      {"a later audio packet", 1, 1, false, false, true, false},
      {"a video packet flushed at the end", 0, 2, true, false, false, true},
  };
  for (const auto& c : cases) {
    RefusingWriter::Record record;
    const MuxRun run = RunMux(c.stream, c.from, c.hold, &record);
    EXPECT_EQ(run.result, L_FAILED) << c.name;
    EXPECT_EQ(run.videoWriteFailed, c.video) << c.name;
    EXPECT_EQ(run.audioWriteFailed, c.audio) << c.name;
    EXPECT_EQ(run.finishFailed, c.finish) << c.name;
    EXPECT_EQ(record.refused, 1) << c.name << ": nothing is written after the refusal";
    EXPECT_EQ(run.outputError, L"The disk is full.") << c.name;
    EXPECT_FALSE(run.message.empty()) << c.name;
  }
  // And a writer that takes everything: done, every frame and block written.
  RefusingWriter::Record record;
  const MuxRun run = RunMux(-1, 0, true, &record);
  EXPECT_EQ(run.result, L_DONE);
  EXPECT_EQ(std::count(record.streams.begin(), record.streams.end(), 0), 20);
  EXPECT_GT(std::count(record.streams.begin(), record.streams.end(), 1), 0);
}

// An encoder that fails while it is flushed at the end, after `good`
// packets: a video encoder holding its frames back, or a sound encoder.
class FailingVideoEncoder : public HoldingEncoder {
 public:
  explicit FailingVideoEncoder(int good) : good_(good) {}
  bool GetPacket(LEncodedPacket* packet) override {
    if (failed_ || given_ >= good_) {
      failed_ = true;
      return false;
    }
    if (!HoldingEncoder::GetPacket(packet)) return false;
    ++given_;
    return true;
  }
  bool HasFailed() const override { return failed_; }
  const wchar_t* GetError() const override { return failed_ ? L"The video codec refused to flush." : L""; }

 private:
  int good_;
  int given_ = 0;
  bool failed_ = false;
};

class FailingAudioEncoder : public ktest::PcmEncoder {
 public:
  FailingAudioEncoder() : PcmEncoder(2) {}
  bool HasPending() override {
    flushing_ = true;
    return true;
  }
  bool GetPacket(LEncodedPacket* packet) override {
    if (!flushing_) return PcmEncoder::GetPacket(packet);
    failed_ = true;
    return false;
  }
  bool HasFailed() const override { return failed_; }

 private:
  bool flushing_ = false;
  bool failed_ = false;
};

// An encoder program's pipes: `frames` frames of 100 bytes, then the end of
// its output, with the exit code given.
class EndingPipe : public LEncoderPipe {
 public:
  EndingPipe(int frames, bool endsWell) : endsWell_(endsWell) {
    for (int i = 0; i < frames; ++i) output_ += std::string{100, 0, 0, 0} + std::string(100, char('a' + i));
  }
  bool Write(const void*, uint32_t) override { return true; }
  uint32_t Available() override { return inputClosed_ ? uint32_t(output_.size() - at_) : 0; }
  uint32_t Read(void* buffer, uint32_t n) override {
    const uint32_t got = uint32_t(std::min<size_t>(n, output_.size() - at_));
    memcpy(buffer, output_.data() + at_, got);
    at_ += got;
    return got;
  }
  void CloseInput() override { inputClosed_ = true; }
  bool EndedWell() override { return endsWell_; }

 private:
  std::string output_;
  size_t at_ = 0;
  bool inputClosed_ = false;
  bool endsWell_;
};

// An encoder that fails while it is flushed leaves its stream short: the
// output fails with its reason and the job with it. Before, a GetPacket
// that answered false was taken for "no more packets", and a program that
// ended with an error made a cut file that was reported done.
TEST(LMuxOutput, AnEncoderThatFailsWhileFlushedFailsTheOutput) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<LVideoEncoder>()> video;
    std::function<std::unique_ptr<LAudioEncoder>()> audio;
    bool failed;
    const wchar_t* reason;  // part of the output's error
  };
  auto holding = [] { return std::unique_ptr<LVideoEncoder>(new HoldingEncoder()); };
  auto pcm = [] { return std::unique_ptr<LAudioEncoder>(new ktest::PcmEncoder(2)); };
  auto program = [](bool endsWell) {
    return [endsWell] {
      auto* p = new LEncoderProgram(L_ENCODER_PROGRAM_AAC, new EndingPipe(3, endsWell), 22050, 2, 1024);
      return std::unique_ptr<LAudioEncoder>(new LProgramAudioEncoder(p, 2, 22050, 16000));
    };
  };
  const Case cases[] = {
      {"encoders that flush well", holding, pcm, false, L""},
      {"a video encoder failing after 5 of 20 held pictures", [] {
         return std::unique_ptr<LVideoEncoder>(new FailingVideoEncoder(5));
       }, pcm, true, L"The video codec refused to flush."},
      {"a sound encoder failing without a reason", holding,
       [] { return std::unique_ptr<LAudioEncoder>(new FailingAudioEncoder()); }, true, L"The audio encoder failed."},
      {"an encoder program that ends well", holding, program(true), false, L""},
      {"an encoder program that ends with an error", holding, program(false), true, L"ended with an error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefusingWriter::Record record;
    LMuxOutput* output = new LMuxOutput();
    output->AddRef();
    output->SetWriter(std::make_unique<RefusingWriter>(&record, -1, 0), L_CONTAINER_AVI);
    output->SetVideoEncoder(c.video(), 0);
    output->SetAudioEncoder(c.audio(), 1);
    ktest::Numbered frames(L_PIXEL_FORMAT_BGR24, 8, 6, 25.0, 20);
    LVideoFormat format;
    format.frameFormat.Init(L_PIXEL_FORMAT_BGR24, 8, 6);
    format.frameRate = 25.0;
    LEncodeJob job;
    job.frameSource = frames.ref;
    job.videoSink = LVideoSinkRef(new LMuxVideoSink(output, format));
    job.audioStream = LSampleStreamRef::FromPointer(new ktest::SilentStream(22050, 2, 17640));
    job.audioSink = LSampleSinkRef::FromPointer(new LMuxAudioSink(output, 22050, 2));
    ktest::QuickCheck check;
    EXPECT_EQ(job.Run(check), c.failed ? L_FAILED : L_DONE);
    EXPECT_EQ(job.finishFailed, c.failed);
    EXPECT_NE(std::wstring(output->GetError()).find(c.reason), std::wstring::npos) << output->GetError();
    if (!c.failed) {
      EXPECT_EQ(std::count(record.streams.begin(), record.streams.end(), 0), 20);
    }
    output->Release();
  }
}

// Recording encoder for the start of an MP4 video.
class TimesEncoder : public LVideoEncoder {
 public:
  explicit TimesEncoder(std::vector<int32_t>* times) : times_(times) {}
  bool EncodeFrame(LVideoFrame* frame) override {
    times_->push_back(frame->time);
    return true;
  }
  bool HasPending() override { return false; }
  bool GetPacket(LEncodedPacket*) override { return false; }

 private:
  std::vector<int32_t>* times_;
};

TEST(LMuxOutput, AnMp4VideoStartsAtZeroWhenItsFirstFrameComesLater) {
  for (const int32_t type : {L_CONTAINER_MP4, L_CONTAINER_AVI}) {
    RefusingWriter::Record record;
    std::vector<int32_t> times;
    LMuxOutput output;
    output.SetWriter(std::make_unique<RefusingWriter>(&record, -1, 0), type);
    output.SetVideoEncoder(std::make_unique<TimesEncoder>(&times), 0);
    LVideoFrame frame;
    frame.image.Allocate(L_PIXEL_FORMAT_I420, 8, 6);
    for (int32_t t : {40, 80}) {
      frame.time = t;
      ASSERT_TRUE(output.WriteFrame(&frame));
    }
    if (type == L_CONTAINER_MP4)
      EXPECT_EQ(times, (std::vector<int32_t>{0, 40, 80}));
    else
      EXPECT_EQ(times, (std::vector<int32_t>{40, 80}));
  }
}

TEST(LMuxOutput, StreamNumbers) {
  // AAC channel counts and rates.
  const struct { int32_t in, out; } channels[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {6, 6}, {7, 6}, {8, 6}, {12, 6}};
  for (const auto& c : channels) EXPECT_EQ(AacChannelCount(c.in), c.out) << c.in;
  const struct {
    int32_t in, out;
  } rates[] = {{44100, 44100}, {48000, 48000}, {22000, 22050}, {46050, 48000}, {5000, 8000}, {200000, 96000}};
  for (const auto& r : rates) EXPECT_EQ(NearestAacSampleRate(r.in), r.out) << r.in;
  // Bit rates in kbit/s for all channels.
  const struct {
    bool quality;
    int32_t index, kbps, channels, rate;
    bool aac;
    int32_t total;
  } bits[] = {
      {false, 0, 192, 2, 8000, true, 72},    // capped at channels x rate x 0.0045
      {false, 0, 192, 2, 44100, true, 192},  // below the cap
      {false, 0, 192, 2, 8000, false, 192},  // MP3 is not capped
      {true, 0, 999, 2, 44100, false, 64},  {true, 1, 0, 2, 44100, false, 128}, {true, 2, 0, 2, 44100, false, 160},
      {true, 3, 0, 2, 44100, false, 192},   {true, 4, 0, 2, 44100, false, 320}, {true, 9, 0, 2, 44100, false, 192},
      {false, 0, 128, 6, 48000, true, 384},
  };
  for (const auto& b : bits)
    EXPECT_EQ(MuxAudioBitRate(b.quality, b.index, b.kbps, b.channels, b.rate, b.aac), b.total)
        << b.index << " " << b.kbps << " " << b.channels << " " << b.rate;
  // Encoder threads: halved at 3840 x 2160.
  EXPECT_EQ(MuxEncoderThreads(4, 3840, 2160), 2);
  EXPECT_EQ(MuxEncoderThreads(4, 1920, 1080), 4);
  EXPECT_EQ(MuxEncoderThreads(1, 3840, 2160), 1);
  EXPECT_EQ(MuxEncoderThreads(0, 640, 480), 1);
}

TEST(LMuxOutput, WriterChoice) {
  InstallProductServices();
  const struct {
    const char* name;
    int32_t format;
    void (*edit)(LVideoOutputSettings&);
    int32_t type;
    bool ffmpeg;
  } cases[] = {
      {"MP4 H.264 AAC: our MP4 writer", L_OUTPUT_MP4, nullptr, L_CONTAINER_MP4, false},
      {"MP4 H.264 MP3", L_OUTPUT_MP4, [](LVideoOutputSettings& s) { s.audioCodec = L_CODEC_MP3; }, L_CONTAINER_MP4,
       false},
      {"MP4 MPEG-4: the FFmpeg encoder", L_OUTPUT_MP4, [](LVideoOutputSettings& s) { s.videoCodec = L_CODEC_MPEG4; },
       L_CONTAINER_NONE, true},
      {"MKV H.264: the FFmpeg muxer", L_OUTPUT_MKV, nullptr, L_CONTAINER_MP4, true},
      {"MOV H.264", L_OUTPUT_MOV, nullptr, L_CONTAINER_MP4, true},
      {"FLV H.264", L_OUTPUT_FLV, nullptr, L_CONTAINER_MP4, true},
      {"WebM VP8: the FFmpeg encoder", L_OUTPUT_WEBM, nullptr, L_CONTAINER_NONE, true},
      {"AVI H.264: our AVI writer", L_OUTPUT_AVI, nullptr, L_CONTAINER_AVI, false},
      {"AVI MPEG-4", L_OUTPUT_AVI, [](LVideoOutputSettings& s) { s.aviFfmpegType = 0; }, L_CONTAINER_NONE, true},
      {"Windows Media: the FFmpeg muxer", L_OUTPUT_WINDOWS_MEDIA, nullptr, L_CONTAINER_MP4, true},
      {"DVD MPEG-2: the VOB writer", L_OUTPUT_VOB, nullptr, L_CONTAINER_PROGRAM_STREAM, true},
      {"M2TS H.264 LPCM: the transport-stream writer", L_OUTPUT_M2TS, nullptr, L_CONTAINER_M2TS, true},
      {"M2TS H.264 AC-3 without BDAV: the FFmpeg encoder", L_OUTPUT_M2TS,
       [](LVideoOutputSettings& s) {
         s.m2tsBdav = false;
         s.m2tsAudioCodec = L_CODEC_AC3;
       },
       L_CONTAINER_NONE, true},
      {"GIF", L_OUTPUT_GIF, nullptr, L_CONTAINER_NONE, true},
  };
  for (const auto& c : cases) {
    LVideoOutputSettings s(c.format, L"VideoOutput");
    if (c.edit) c.edit(s);
    EXPECT_EQ(ChooseContainerType(s), c.type) << c.name;
    EXPECT_EQ(UsesMuxOutput(s), c.type != L_CONTAINER_NONE) << c.name;
    if (c.type != L_CONTAINER_NONE) {
      EXPECT_EQ(NeedsFfmpeg(s), c.ffmpeg) << c.name;
    }
  }
}

}  // namespace
