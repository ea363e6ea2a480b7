#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "KEncodeFakes.h"
#include "KNumberedFrames.h"
#include "media/LEncodeJob.h"
#include "product/LComponents.h"

using ktest::DecoderTime;
using ktest::EncodeEvent;
using ktest::FakeVideoSink;
using ktest::KNumberedFrames;
using ktest::LoggingSampleSink;
using ktest::QuickCheck;
using ktest::RecordingCheck;
using ktest::SilentStream;
using ktest::SinkRecord;

namespace {

constexpr int32_t kJobRate = 44100;
constexpr double kJobFps = 30.0;

// A numbered source whose frames stop with a failure from one index on.
class FailingFrames : public KNumberedFrames {
 public:
  FailingFrames(int32_t count, int32_t failAt)
      : KNumberedFrames(L_PIXEL_FORMAT_BGRA32, 4, 2, kJobFps, count),
        failAt_(failAt) {}
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override {
    if (NextIndex() >= failAt_) {
      SetStatus(L_SOURCE_UPSTREAM_FAILED);
      return false;
    }
    return KNumberedFrames::GetFrame(cancel, frame, waitMs);
  }

 private:
  int32_t failAt_;
};

// A source still rendering: every other request runs out of time.
class SlowFrames : public KNumberedFrames {
 public:
  explicit SlowFrames(int32_t count) : KNumberedFrames(L_PIXEL_FORMAT_BGRA32, 4, 2, kJobFps, count) {}
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override {
    if (++requests_ % 2 == 0) return false;
    return KNumberedFrames::GetFrame(cancel, frame, waitMs);
  }

 private:
  int32_t requests_ = 0;
};

KNumberedFrames* JobFrames(int32_t count) { return new KNumberedFrames(L_PIXEL_FORMAT_BGRA32, 4, 2, kJobFps, count); }

// One job over fakes; what they saw stays in `seen` after Run released them.
struct EncodeRun {
  EncodeRun(KNumberedFrames* made, int32_t audioMs, int sinkFormat = L_PIXEL_FORMAT_BGRA32)
      : source(made),
        video(new FakeVideoSink(&seen, sinkFormat)),
        audio(new LoggingSampleSink(kJobRate, 2, &seen)) {
    source->CountDestruction(&sourceGone);
    job.frameSource.Attach(source);
    job.videoSink.Attach(video);
    job.audioSink = LSampleSinkRef::FromPointer(audio);
    if (audioMs > 0) {
      stream = new SilentStream(kJobRate, 2, int32_t(MsToSamples(audioMs, kJobRate)));
      job.audioStream = LSampleStreamRef::FromPointer(stream);
    }
  }
  LResult Run(const wchar_t* text = nullptr) { return job.Run(check, text); }
  int64_t AudioMs() const { return SamplesToMs(seen.audioFrames, kJobRate); }
  // Run released all four handles: the fakes are gone.
  void ExpectReleased(const char* name) const {
    EXPECT_EQ(sourceGone, 1) << name;
    EXPECT_EQ(seen.videoGone, 1) << name;
    EXPECT_EQ(seen.audioGone, 1) << name;
    EXPECT_EQ(job.frameSource.Get(), LNullFrameSource::Get()) << name;
    EXPECT_EQ(job.videoSink->GetStatus(), L_SOURCE_UPSTREAM_FAILED) << name;
  }

  SinkRecord seen;
  KNumberedFrames* source;
  FakeVideoSink* video;      // valid until Run
  LoggingSampleSink* audio;  // valid until Run
  SilentStream* stream = nullptr;
  int sourceGone = 0;
  LEncodeJob job;
  QuickCheck check;
};

// While frames still come, the audio never runs more than the lead (and a
// millisecond of rounding) ahead of the last frame written before it.
void ExpectAudioLead(const std::vector<EncodeEvent>& log, const char* name) {
  size_t lastVideo = 0;
  for (size_t i = 0; i < log.size(); ++i)
    if (log[i].video) lastVideo = i;
  int64_t video = 0;
  for (size_t i = 0; i < lastVideo; ++i) {
    if (log[i].video) {
      video = log[i].ms;
    } else {
      EXPECT_LE(log[i].ms, video + L_ENCODE_AUDIO_LEAD_MS + 1) << name << ": audio ran ahead of the video";
    }
  }
}

std::vector<int32_t> JobDecoderTimes(int32_t count) {
  std::vector<int32_t> times;
  for (int32_t i = 0; i < count; ++i) times.push_back(DecoderTime(i, kJobFps));
  return times;
}

}  // namespace

// How the loop ends and how much sound it writes, for sources that simply
// run out, an end time, a repeated last frame, a slow source and repeated
// frame times. Each row also checks the 500 ms lead of the audio.
TEST(LEncodeJob, EndsAndInterleavesAsAsked) {
  struct Row {
    const char* name;
    std::function<KNumberedFrames*()> make;
    int32_t endTimeMs;
    int32_t audioMs;
    bool cut;
    bool repeat;
    std::vector<int32_t> times;  // frame times the sink must get
    int64_t audioMinMs, audioMaxMs;
  };
  const std::vector<int32_t> thirty = JobDecoderTimes(30);
  std::vector<int32_t> repeated = JobDecoderTimes(10);
  repeated.push_back(DecoderTime(9, kJobFps) + L_ENCODE_REPEAT_AFTER_MS);
  const Row rows[] = {
      {"video only", [] { return JobFrames(30); }, 0, 0, true, false, thirty, 0, 0},
      // the source runs out at 1,000 ms: the audio ends within one lead past it
      {"audio longer, cut", [] { return JobFrames(30); }, 0, 5000, true, false, thirty, 1000, 1499},
      {"audio longer, whole sound", [] { return JobFrames(30); }, 0, 5000, false, false, thirty, 5000, 5000},
      {"audio shorter", [] { return JobFrames(60); }, 0, 500, true, false, JobDecoderTimes(60), 500, 500},
      // frames up to and including the first at or after 1,000 ms
      {"end time 1000", [] { return JobFrames(90); }, 1000, 5000, true, false, JobDecoderTimes(31), 1000, 1500},
      {"end time past the source", [] { return JobFrames(30); }, 5000, 0, true, false, thirty, 0, 0},
      {"repeated last frame", [] { return JobFrames(10); }, 0, 0, true, true, repeated, 0, 0},
      {"length unknown",
       [] {
         KNumberedFrames* f = JobFrames(30);
         f->SetLength(L_LENGTH_UNKNOWN);
         return f;
       },
       0, 0, true, false, thirty, 0, 0},
      // every other request times out: no frame lost, no audio run-away
      {"slow source", [] { return new SlowFrames(30); }, 0, 5000, true, false, thirty, 1000, 1499},
      // frames every 100 ms through a chain whose nominal rate is 30 fps
      // (a slow composition under a rate limit): the last one lasts 100 ms
      {"slower than the nominal rate",
       [] {
         return new KNumberedFrames(L_PIXEL_FORMAT_BGRA32, 4, 2, kJobFps, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900},
                                    1000);
       },
       0,
       0,
       true,
       false,
       {0, 100, 200, 300, 400, 500, 600, 700, 800, 900},
       0,
       0},
      {"repeated and earlier frame times",
       [] {
         return new KNumberedFrames(L_PIXEL_FORMAT_BGRA32, 4, 2, kJobFps, {0, 33, 33, 67, 50, 100}, 133);
       },
       0,
       0,
       true,
       false,
       {0, 33, 67, 100},
       0,
       0},
  };
  for (const Row& row : rows) {
    EncodeRun e(row.make(), row.audioMs);
    e.job.endTimeMs = row.endTimeMs;
    e.job.cutAudioAtVideoEnd = row.cut;
    e.job.repeatLastFrame = row.repeat;
    EXPECT_EQ(e.Run(), L_DONE) << row.name;
    const SinkRecord& seen = e.seen;
    EXPECT_EQ(seen.times, row.times) << row.name;
    EXPECT_GE(e.AudioMs(), row.audioMinMs) << row.name;
    EXPECT_LE(e.AudioMs(), row.audioMaxMs) << row.name;
    EXPECT_EQ(e.job.audioFramesWritten, seen.audioFrames) << row.name;
    EXPECT_EQ(e.job.sawNonIncreasingTime, row.times.size() == 4) << row.name;
    EXPECT_EQ(e.job.lastVideoTimeMs, row.times.back()) << row.name;
    EXPECT_EQ(seen.finishes, 1) << row.name;
    ExpectAudioLead(seen.log, row.name);
    if (row.repeat) {
      EXPECT_EQ(seen.auxes.back() & L_FRAME_FLAG_REPEATED, L_FRAME_FLAG_REPEATED) << row.name;
      EXPECT_EQ(seen.auxes[seen.auxes.size() - 2] & L_FRAME_FLAG_REPEATED, 0) << row.name;
    }
    EXPECT_EQ(e.job.framesWritten, int32_t(row.times.size()) - (row.repeat ? 1 : 0)) << row.name;
    e.ExpectReleased(row.name);
  }
}

// Every way a run fails answers L_FAILED, says why in the output fields and
// in words, and still closes the files. Truncated video is never "done".
TEST(LEncodeJob, FailuresAreReportedAndCloseTheFiles) {
  struct Row {
    const char* name;
    std::function<KNumberedFrames*()> make;
    int32_t audioMs;
    bool waitForFrames;
    std::function<void(EncodeRun&)> arrange;
    bool LEncodeJob::*flag;
    const wchar_t* message;
  };
  const auto stopsAt10 = [] {
    KNumberedFrames* f = JobFrames(30);
    f->FailFrom(10);
    return f;
  };
  const auto nothing = [](EncodeRun&) {};
  const Row rows[] = {
      {"never opened", [] { return JobFrames(30); }, 0, false, [](EncodeRun& e) { e.job.videoSink.Reset(); },
       &LEncodeJob::videoWriteFailed, L"Writing the video failed after 00:00:00.000 (error 2)."},
      {"sink out of memory", [] { return JobFrames(30); }, 0, false,
       [](EncodeRun& e) {
         e.video->refuseFrom = 5;
         e.video->refuseStatus = L_SINK_OUT_OF_MEMORY;
       },
       &LEncodeJob::videoSinkOutOfMemory, L"Ran out of memory. Please close some other apps and retry."},
      {"sink refuses", [] { return JobFrames(30); }, 0, false, [](EncodeRun& e) { e.video->refuseFrom = 5; },
       &LEncodeJob::videoWriteFailed, L"Writing the video failed after 00:00:00.133 (error 2)."},
      {"source fails", [] { return new FailingFrames(30, 5); }, 0, false, nothing, &LEncodeJob::frameSourceFailed,
       L"The video could not be made: its frames failed after 00:00:00.133."},
      {"source fails, waiting without limit", [] { return new FailingFrames(30, 5); }, 0, true, nothing,
       &LEncodeJob::frameSourceFailed, L"The video could not be made: its frames failed after 00:00:00.133."},
      {"source stops delivering", stopsAt10, 0, false, nothing, &LEncodeJob::frameSourceStopped,
       L"The video stopped coming after 00:00:00.300 of 00:00:01.000; the file would be incomplete."},
      {"source stops, audio past its length", stopsAt10, 5000, false, nothing, &LEncodeJob::frameSourceStopped,
       L"The video stopped coming after 00:00:00.300 of 00:00:01.000; the file would be incomplete."},
      {"source stops, waiting without limit", stopsAt10, 0, true, nothing, &LEncodeJob::frameSourceStopped,
       L"The video stopped coming after 00:00:00.300 of 00:00:01.000; the file would be incomplete."},
      {"source gives nothing", [] { return JobFrames(0); }, 0, false, [](EncodeRun& e) { e.source->SetLength(1000); },
       &LEncodeJob::frameSourceStopped,
       L"The video stopped coming after 00:00:00.000 of 00:00:01.000; the file would be incomplete."},
      {"sound sink full", [] { return JobFrames(60); }, 5000, false, [](EncodeRun& e) { e.audio->failAt = kJobRate; },
       &LEncodeJob::audioWriteFailed, L"Writing the sound failed after 00:00:01.000 of video."},
      {"file not completed", [] { return JobFrames(30); }, 0, false, [](EncodeRun& e) { e.video->finishAnswer = false; },
       &LEncodeJob::finishFailed, L"The video file could not be completed."},
  };
  for (const Row& row : rows) {
    EncodeRun e(row.make(), row.audioMs);
    e.job.waitForFrames = row.waitForFrames;
    row.arrange(e);
    EXPECT_EQ(e.Run(), L_FAILED) << row.name;
    EXPECT_TRUE(e.job.*row.flag) << row.name;
    wchar_t text[260];
    GetEncodeJobFailureMessage(e.job, text, 260);
    EXPECT_EQ(std::wstring(text), row.message) << row.name;
    e.ExpectReleased(row.name);
  }
}

// Cancel at each stage: the result is L_CANCELLED, the count of audio is what
// reached the sink, the files are closed and not declared complete.
TEST(LEncodeJob, CancelStopsAtEveryStage) {
  struct Row {
    const char* name;
    int32_t audioMs;
    bool cut;
    std::function<void(EncodeRun&)> arrange;
    size_t frames;
    int64_t audioMs_;  // the sound that reached the sink, -1: not checked
  };
  const Row rows[] = {
      {"before the first pass", 5000, true, [](EncodeRun& e) { e.check.cancelled = true; }, 0, 0},
      // the first block of the first pass is the last
      {"inside the audio step", 5000, true,
       [](EncodeRun& e) { e.audio->onWrite = [&e](int32_t) { e.check.cancelled = true; }; }, 0,
       SamplesToMs(L_SAMPLE_BLOCK_FRAMES, kJobRate)},
      {"between frames", 0, true,
       [](EncodeRun& e) {
         e.video->onFrame = [&e](int32_t taken) {
           if (taken == 11) e.check.cancelled = true;
         };
       },
       11, 0},
      // the whole sound was asked for; cancelling the tail leaves it short
      {"in the audio tail", 5000, false,
       [](EncodeRun& e) {
         e.audio->onWrite = [&e](int32_t frames) {
           if (frames >= 2 * kJobRate) e.check.cancelled = true;
         };
       },
       30, -1},
  };
  for (const Row& row : rows) {
    EncodeRun e(JobFrames(30), row.audioMs);
    e.job.cutAudioAtVideoEnd = row.cut;
    row.arrange(e);
    EXPECT_EQ(e.Run(), L_CANCELLED) << row.name;
    EXPECT_EQ(e.job.audioFramesWritten, e.seen.audioFrames) << row.name;
    if (row.audioMs_ >= 0) {
      EXPECT_EQ(e.AudioMs(), row.audioMs_) << row.name;
    }
    EXPECT_EQ(e.seen.times.size(), row.frames) << row.name;
    EXPECT_EQ(e.seen.finishes, 0) << row.name;
    e.ExpectReleased(row.name);
  }
}

TEST(LEncodeJob, ReportsThePositionInHoursMinutesSecondsAndMilliseconds) {
  struct Row {
    int32_t timeMs, totalMs;
    const wchar_t* line;
    double fraction;
  };
  const Row rows[] = {
      {65250, 0, L"1:Video position: 00:01:05.250", 0},
      {3723004, 0, L"1:Video position: 01:02:03.004", 0},
      {500, 1000, L"1:Video position: 00:00:00.500", 0.5},
      {2000, 1000, L"1:Video position: 00:00:02.000", 1.0},
  };
  for (const Row& row : rows) {
    RecordingCheck check;
    EXPECT_DOUBLE_EQ(ReportVideoPosition(check, row.timeMs, row.totalMs), row.fraction) << row.timeMs;
    ASSERT_EQ(check.texts.size(), 1u);
    EXPECT_EQ(check.texts[0], row.line);
    EXPECT_EQ(check.progress.size(), row.totalMs ? 1u : 0u) << "the bar stays without a total";
  }
}

// A known length gives a bar that ends full; an unknown one a moving bar
// that is switched off at the end. The texts name the task and are cleared.
TEST(LEncodeJob, ProgressBarAndTexts) {
  struct Row {
    const char* name;
    int32_t length;
    int32_t endTimeMs;
    const wchar_t* text;
    const wchar_t* mainLine;
    const wchar_t* bar;
  };
  const Row rows[] = {
      {"known length", 1000, 0, nullptr, L"0:Converting video file...", L"E"},
      {"end time", 1000, 500, L"Saving", L"0:Saving", L"E"},
      {"unknown length", L_LENGTH_UNKNOWN, 0, nullptr, L"0:Converting video file...", L"BE"},
  };
  for (const Row& row : rows) {
    EncodeRun e(JobFrames(30), 0);
    e.source->SetLength(row.length);
    e.job.endTimeMs = row.endTimeMs;
    EXPECT_EQ(e.Run(row.text), L_DONE) << row.name;
    EXPECT_EQ(e.check.indeterminate, row.bar) << row.name;
    ASSERT_FALSE(e.check.texts.empty());
    EXPECT_EQ(e.check.texts.front(), row.mainLine) << row.name;
    EXPECT_EQ(e.check.texts.back(), L"1:") << row.name;
    EXPECT_TRUE(e.check.HasText(L"1:Video position: 00:00:00.000")) << row.name;
    const bool determinate = row.length != L_LENGTH_UNKNOWN;
    if (determinate) {
      ASSERT_FALSE(e.check.progress.empty());
      EXPECT_EQ(e.check.progress.back(), 1.0) << row.name;
    }
    for (size_t i = 1; i < e.check.progress.size(); ++i)
      EXPECT_LE(e.check.progress[i - 1], e.check.progress[i]) << row.name << ": the bar went back";
  }
}

// Frames in another pixel format than the sink's are converted for it, also
// when the source lends its pixels (the conversion never writes into them);
// a pair the converters refuse (nothing makes NV12 from BGRA) fails the run.
TEST(LEncodeJob, ConvertsFramesToTheSinkFormat) {
  struct Row {
    int sinkFormat;
    bool lend;
    LResult result;
    size_t frames;
  };
  const Row rows[] = {
      {L_PIXEL_FORMAT_BGRA32, false, L_DONE, 30}, {L_PIXEL_FORMAT_BGRA32, true, L_DONE, 30},
      {L_PIXEL_FORMAT_BGR24, false, L_DONE, 30},  {L_PIXEL_FORMAT_BGR24, true, L_DONE, 30},
      {L_PIXEL_FORMAT_I420, true, L_DONE, 30},    {L_PIXEL_FORMAT_NV12, false, L_FAILED, 0},
  };
  for (const Row& row : rows) {
    const std::string name = std::to_string(row.sinkFormat) + (row.lend ? ", lent pixels" : "");
    EncodeRun e(JobFrames(30), 0, row.sinkFormat);
    e.source->LendFrames(row.lend);
    EXPECT_EQ(e.Run(), row.result) << name;
    ASSERT_EQ(e.seen.formats.size(), row.frames) << name;
    for (int format : e.seen.formats) EXPECT_EQ(format, row.sinkFormat) << name;
    EXPECT_EQ(e.job.frameConvertFailed, row.result == L_FAILED) << name;
    if (row.sinkFormat == L_PIXEL_FORMAT_I420) continue;
    for (size_t i = 0; i < e.seen.colourIndexes.size(); ++i) EXPECT_EQ(e.seen.colourIndexes[i], int32_t(i)) << name;
  }
}

// With the whole sound asked for, an open-ended stream is waited for in 30 ms
// steps, up to 3 s without new sound; with the sound cut at the video's end
// nothing is waited for.
TEST(LEncodeJob, WaitsForAnOpenEndedStreamInTheTail) {
  struct Row {
    const char* name;
    bool cut;
    int growSteps;
    int64_t audioMs;
    int waits;
  };
  const Row rows[] = {
      {"never grows", false, 0, 2000, 100},
      {"grows three times", false, 3, 3500, 103},
      {"cut at the video's end", true, 3, 1000, 0},
  };
  for (const Row& row : rows) {
    EncodeRun e(JobFrames(30), 2000);
    e.stream->openEnded = true;
    e.stream->growSteps = row.growSteps;
    e.stream->growth = int32_t(MsToSamples(500, kJobRate));
    SilentStream* stream = e.stream;
    e.check.onWait = [stream] { stream->Grow(); };
    e.job.cutAudioAtVideoEnd = row.cut;
    EXPECT_EQ(e.Run(), L_DONE) << row.name;
    EXPECT_EQ(e.AudioMs(), row.audioMs) << row.name;
    EXPECT_EQ(e.check.waits, row.waits) << row.name;
    EXPECT_EQ(e.check.waitedMs, int64_t(row.waits) * L_ENCODE_TAIL_STEP_MS) << row.name;
  }
}

TEST(LVideoSinkRef, CountsAcrossAssignResetAndAttach) {
  SinkRecord seen;
  LVideoSinkRef a;
  a.Attach(new FakeVideoSink(&seen));
  LVideoSink* sink = a.Get();
  EXPECT_EQ(sink->GetReferenceCount(), 1) << "a factory's handle holds the only reference";
  a.Assign(a);
  EXPECT_EQ(sink->GetReferenceCount(), 1) << "assigning a handle to itself";
  LVideoSinkRef b(a);
  b.Assign(a);
  EXPECT_EQ(sink->GetReferenceCount(), 2) << "assigning a handle on the same sink";
  a.Reset();
  EXPECT_EQ(seen.videoGone, 0) << "another holder keeps the sink";
  EXPECT_EQ(a->GetStatus(), L_SOURCE_UPSTREAM_FAILED);
  LVideoFrame frame;
  EXPECT_FALSE(a->WriteFrame(nullptr, &frame)) << "a reset handle refuses frames";
  b.SetDuration(1234);
  EXPECT_EQ(seen.duration, 1234);
  b.Reset();
  EXPECT_EQ(seen.videoGone, 1);
}

TEST(LVideoSink, StatusMessages) {
  struct Row {
    uint8_t status;
    const wchar_t* text;
  };
  const Row rows[] = {
      {L_SINK_OUT_OF_MEMORY, L"Ran out of memory. Please close some other apps and retry."},
      {L_SINK_COMPONENT_UNUSABLE, nullptr},
      {L_SOURCE_UPSTREAM_FAILED, L"Unknown error."},
      {0, L"Unknown error."},
  };
  // The component is named by its path where it is installed, else by name.
  wchar_t path[MAX_PATH] = {};
  if (!GetComponentPath(L"x264enc5", path) || !path[0]) wcscpy(path, L"x264enc5");
  const std::wstring unusable = L"Codec component is corrupted, missing or inaccessible. Please delete the component " +
                                std::wstring(path) + L" and retry.";
  for (const Row& row : rows) {
    wchar_t text[260];
    GetVideoSinkStatusMessage(row.status, text, 260);
    EXPECT_EQ(std::wstring(text), row.text ? std::wstring(row.text) : unusable) << int(row.status);
  }
  wchar_t small[8];
  GetVideoSinkStatusMessage(L_SINK_OUT_OF_MEMORY, small, 8);
  EXPECT_EQ(std::wstring(small), L"Ran out") << "cut to the buffer";
}
