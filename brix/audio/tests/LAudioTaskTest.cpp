/*
 * Runs complete audio copies from generated ramp streams into a sink that keeps what it is given,
 * then compares the kept samples with the same ramp computed on its own. Each test fills in a
 * task's source and target, passes it to the run function with a cancel check, and looks at the
 * result before the samples. Later tests add a rate and channel change, a crossfade with a second
 * stream and a source above full scale. The stream copy and the time text it shows while reading
 * are tested at the end.
 */
#include "audio/LAudioTask.h"

#include <gtest/gtest.h>

#include <cmath>

#include "KCancelAfter.h"
#include "KRecordingCheck.h"
#include "KSampleStreams.h"

using ktest::KeepingSink;
using ktest::RampStream;

namespace {

TEST(AudioTask, CopiesEveryFrameAcrossBlocksAndBatches) {
  // Lengths around the block and the ten-block batch, mono and stereo.
  const int32_t lengths[] = {1, L_SAMPLE_BLOCK_FRAMES, 10 * L_SAMPLE_BLOCK_FRAMES + 7};
  for (int channels : {1, 2}) {
    for (int32_t length : lengths) {
      SCOPED_TRACE(testing::Message() << channels << " channels, " << length << " frames");
      LAudioTask task;
      task.source = LSampleStreamRef::FromPointer(new RampStream(22050, channels, length));
      // The task gets the sink through its reference, and nothing here deletes it; the raw pointer
      // is kept only to read samples_ after the run, while the task still exists.
      KeepingSink* sink = new KeepingSink(22050, channels);
      task.target = LSampleSinkRef::FromPointer(sink);
      ktest::RecordingCheck check;
      ASSERT_EQ(L_DONE, RunAudioTask(check, task));
      EXPECT_EQ(ktest::RampSamples(channels, length), sink->samples_);
      EXPECT_TRUE(check.HasText(L"0:Process Audio"));
      EXPECT_TRUE(check.HasText(L"1:Please wait..."));
      // This must stop the test when it fails, because back() on an empty list is undefined.
      ASSERT_FALSE(check.progress.empty());
      EXPECT_DOUBLE_EQ(1.0, check.progress.back());
    }
  }
}

TEST(AudioTask, FailsOrCancelsWithoutPretendingToFinish) {
  struct Case {
    const char* what;
    int32_t sourceRate;
    // Rows that test something else put -1 here, as they do for failTargetAt.
    int32_t failSourceAt;  // the source turns bad here
    bool nullTarget;
    int32_t failTargetAt;  // the target fails here
    bool crossfade;
    int cancelAfter;  // polls before the cancel; -1 never
    LResult expected;
  };
  const Case cases[] = {
      {"bad source turns up mid-way", 8000, 20000, false, -1, false, -1, L_FAILED},
      {"null target", 8000, -1, true, -1, false, -1, L_FAILED},
      {"target fails mid-way", 8000, -1, false, 9000, false, -1, L_FAILED},
      {"cancelled before the start", 8000, -1, false, -1, false, 0, L_CANCELLED},
      {"cancelled on the way", 8000, -1, false, -1, false, 1, L_CANCELLED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RampStream* source = new RampStream(c.sourceRate, 1, 40 * L_SAMPLE_BLOCK_FRAMES);
    source->failAt_ = c.failSourceAt;
    LAudioTask task;
    task.source = LSampleStreamRef::FromPointer(source);
    task.crossfade = c.crossfade ? 1 : 0;
    if (!c.nullTarget) task.target = LSampleSinkRef::FromPointer(new KeepingSink(8000, 1, c.failTargetAt));
    // A row with -1 gets 1 << 30 polls, 1,073,741,824, so that no cancel arrives before the
    // failure the row expects.
    ktest::CancelAfter check(c.cancelAfter < 0 ? 1 << 30 : c.cancelAfter);
    EXPECT_EQ(c.expected, RunAudioTask(check, task));
    // Reaching the full 40 blocks would mean the whole source was written although the run
    // reported a failure or a cancel.
    EXPECT_LT(task.target->FramesWritten(), 40 * L_SAMPLE_BLOCK_FRAMES);
  }
}

// A source of another rate and channel count reaches the sink converted:
// the length follows the rate, and the stereo ramp's mix stays in range.
TEST(AudioTask, ConvertsTheSourceToTheSinksRateAndChannels) {
  constexpr int32_t kFrames = 11025 * 4;
  LAudioTask task;
  task.source = LSampleStreamRef::FromPointer(new RampStream(11025, 2, kFrames, 0.25f));
  KeepingSink* sink = new KeepingSink(8000, 1);
  task.target = LSampleSinkRef::FromPointer(sink);
  LNeverCancel check;
  ASSERT_EQ(L_DONE, RunAudioTask(check, task));
  // The source lasts 44,100 / 11,025 = 4 seconds, which is 32,000 frames at 8 kHz; the conversion
  // may round by up to two frames.
  EXPECT_NEAR(double(sink->samples_.size()), 8000.0 * 4, 2.0);
  for (float v : sink->samples_) ASSERT_LE(std::abs(v), L_PEAK_16_BIT);
}

// With the flag set the source rises out of the second stream over a tenth
// of a second and falls back into it at its end; between, it passes as it is.
TEST(AudioTask, CrossfadesAgainstTheSecondStream) {
  constexpr int32_t kFrames = 40000, kFade = 800;  // 8 kHz: a tenth of a second
  LAudioTask task;
  task.source = LSampleStreamRef::FromPointer(new RampStream(8000, 1, kFrames, 0.5f));
  // The opposite sign and the other scale keep the two ramps apart, so a sample taken from the
  // wrong stream shows up.
  task.crossfadeWith = LSampleStreamRef::FromPointer(new RampStream(8000, 1, kFrames, -0.25f));
  task.crossfade = 1;
  KeepingSink* sink = new KeepingSink(8000, 1);
  task.target = LSampleSinkRef::FromPointer(sink);
  LNeverCancel check;
  ASSERT_EQ(L_DONE, RunAudioTask(check, task));
  // The checks below index up to kFrames - 1, so a wrong size has to end the test here.
  ASSERT_EQ(size_t(kFrames), sink->samples_.size());
  const std::vector<float> main = ktest::RampSamples(1, kFrames, 0.5f);
  const std::vector<float> second = ktest::RampSamples(1, kFrames, -0.25f);
  EXPECT_FLOAT_EQ(second[0], sink->samples_[0]);
  // Frame 400 is the middle of the 800-frame fade, where both streams count one half.
  const size_t half = kFade / 2;
  EXPECT_NEAR(0.5f * (main[half] + second[half]), sink->samples_[half], 1e-6f);
  // Frames 800 to 39,199 lie outside both fades and are compared exactly, without a tolerance.
  for (size_t i = kFade; i < size_t(kFrames - kFade); ++i) ASSERT_EQ(main[i], sink->samples_[i]) << i;
  const size_t last = kFrames - 1;
  // The closing fade may end one step short of the second stream, so the tolerance is one
  // eight-hundredth of the distance between the two, plus rounding.
  EXPECT_NEAR(second[last], sink->samples_[last], std::abs(main[last] - second[last]) / kFade + 1e-6f);
}

TEST(AudioTask, LoudSourcesAreHeldBelowSixteenBitFullScaleAndQuietOnesPassUnchanged) {
  for (float scale : {0.5f, 3.0f}) {
    SCOPED_TRACE(scale);
    LAudioTask task;
    task.source = LSampleStreamRef::FromPointer(
        new RampStream(8000, 2, 5000, scale, scale > 1 ? L_PEAK_FLOAT : L_PEAK_16_BIT));
    KeepingSink* sink = new KeepingSink(8000, 2);
    task.target = LSampleSinkRef::FromPointer(sink);
    LNeverCancel check;
    ASSERT_EQ(L_DONE, RunAudioTask(check, task));
    ASSERT_EQ(10000u, sink->samples_.size());
    // Only the quiet source has to come through bit for bit; for the loud one the test fixes the
    // ceiling, not the way its samples are brought under it.
    if (scale < 1) {
      EXPECT_EQ(ktest::RampSamples(2, 5000, scale), sink->samples_);
    }
    for (float v : sink->samples_) {
      ASSERT_LE(std::abs(v), L_PEAK_16_BIT);
    }
  }
}

TEST(StreamCopyTask, FollowsAGrowingStreamToItsEnd) {
  ktest::GrowingStream* source = new ktest::GrowingStream(8000, 1, 30000, 7000, 1);
  LStreamCopyTask task;
  task.name = L"C:\\sound\\voice.wav";
  task.source = LSampleStreamRef::FromPointer(source);
  KeepingSink* sink = new KeepingSink(8000, 1);
  task.target = LSampleSinkRef::FromPointer(sink);
  ktest::RecordingCheck check;
  ASSERT_EQ(L_DONE, RunStreamCopyTask(check, task));
  EXPECT_EQ(ktest::RampSamples(1, 30000), sink->samples_);
  EXPECT_TRUE(check.HasText(L"0:Read 0:00:00 of C:\\sound\\voice.wav"));
  EXPECT_EQ(L"BE", check.indeterminate);

  // A decoder that dies leaves the copy failed, not finished.
  ktest::GrowingStream* dying = new ktest::GrowingStream(8000, 1, 30000, 7000, 1);
  dying->dieAfterWaits = 2;
  // The task keeps its name and the check still holds the first run's texts, so only the result of
  // this second run is examined.
  task.source = LSampleStreamRef::FromPointer(dying);
  task.target = LSampleSinkRef::FromPointer(new KeepingSink(8000, 1));
  EXPECT_EQ(L_FAILED, RunStreamCopyTask(check, task));
}

// Milliseconds are cut off, not rounded: 59,999 stays at 59 seconds. 3,662,000 gives 1:01:02, and
// a negative time is its positive text with the sign in front.
TEST(StreamTime, FormatsHoursMinutesAndSeconds) {
  const struct {
    int64_t ms;
    const wchar_t* text;
  } cases[] = {{0, L"0:00:00"}, {59999, L"0:00:59"}, {3600000 + 62000, L"1:01:02"}, {-61000, L"-0:01:01"}};
  for (const auto& c : cases) {
    wchar_t text[32];
    FormatStreamTime(c.ms, text);
    EXPECT_STREQ(c.text, text);
  }
}

}  // namespace
