/*
 * Checks that TransferAudioToSink carries a sample stream whole into a sink, even when the sound
 * arrives in pieces with pauses between them. RunTransfer joins a source to a KeepingSink, and the
 * tests compare what it kept with the ramp the source should have delivered. Around that they
 * check the messages and progress reported, a decoder that dies and a cancel on the way. The last
 * test writes a WAV file instead and reads it back.
 */
#include "media/LAudioTransfer.h"

#include <gtest/gtest.h>

#include <vector>

#include "KCancelAfter.h"
#include "KRecordingCheck.h"
#include "KSampleStreams.h"
#include "KTestSupport.h"
#include "audio/LWavFile.h"

using ktest::GrowingStream;
using ktest::KeepingSink;

namespace {

struct Transfer {
  LResult result;
  KeepingSink* sink;  // alive while `keep` is
  LSampleSinkRef keep;
};

// The sink takes its rate and channels from the source, so the two match. With expectedFrames at 0
// the request names no length to measure progress against.
Transfer RunTransfer(LCancelCheck& check, LSampleStream* source, int32_t expectedFrames = 0) {
  Transfer t;
  t.sink = new KeepingSink(source->Rate(), source->Channels());
  t.keep = LSampleSinkRef::FromPointer(t.sink);
  // The path only names the clip in messages; the sound comes from the source.
  LAudioTransferRequest request(L"C:\\clips\\dance.mp4", LSampleStreamRef::FromPointer(source), t.keep);
  request.expectedFrames = expectedFrames;
  t.result = TransferAudioToSink(check, request);
  return t;
}

TEST(AudioTransfer, WaitsForASlowDecoderAndTakesAllItDelivers) {
  // Each step of 3,000 frames comes only after four waits, far longer than
  // one wait: none of the pauses may pass for the end.
  GrowingStream* source = new GrowingStream(8000, 2, 20000, 3000, 4);
  ktest::RecordingCheck check;
  Transfer t = RunTransfer(check, source);
  EXPECT_EQ(L_DONE, t.result);
  // 20,000 frames in steps of 3,000 take seven steps, the last of 2,000, so stopping at a pause or
  // losing the short tail shows here.
  EXPECT_EQ(ktest::RampSamples(2, 20000), t.sink->samples_);
  EXPECT_TRUE(check.HasText(L"0:Read 0:00:00 of C:\\clips\\dance.mp4"));
  EXPECT_TRUE(check.HasText(L"1:Please wait..."));
  EXPECT_EQ(L"BE", check.indeterminate);
}

TEST(AudioTransfer, ADecoderThatDiesFailsTheImport) {
  GrowingStream* source = new GrowingStream(8000, 1, 20000, 3000, 4);
  source->dieAfterWaits = 10;  // after two steps, in the middle of a pause
  LNeverCancel check;
  Transfer t = RunTransfer(check, source);
  EXPECT_EQ(L_FAILED, t.result);
  // Four waits bring 3,000 frames and eight bring 6,000; the tenth falls before the third step.
  // What came before the failure stays in the sink.
  EXPECT_EQ(6000, t.sink->FramesWritten());
}

TEST(AudioTransfer, ReportsEveryFiveSecondsOfSoundAndKeepsWhatACancelLeaves) {
  // 61 s at 8 kHz, delivered in steps of a second.
  GrowingStream* source = new GrowingStream(8000, 1, 61 * 8000, 8000, 1);
  ktest::RecordingCheck check;
  Transfer t = RunTransfer(check, source, 61 * 8000);
  ASSERT_EQ(L_DONE, t.result);
  std::vector<std::wstring> reads;
  // Both sevens are lengths: the prefix "0:Read " and a time such as "0:00:05".
  for (const std::wstring& text : check.texts)
    if (text.compare(0, 7, L"0:Read ") == 0) reads.push_back(text.substr(7, 7));
  EXPECT_EQ(std::vector<std::wstring>({L"0:00:00", L"0:00:05", L"0:00:10", L"0:00:15", L"0:00:20", L"0:00:25",
                                       L"0:00:30", L"0:00:35", L"0:00:40", L"0:00:45", L"0:00:50", L"0:00:55",
                                       L"0:01:00"}),
            reads);
  ASSERT_FALSE(check.progress.empty());
  EXPECT_DOUBLE_EQ(1.0, check.progress.back());
  // With the expected length given, progress is measured and the indeterminate display seen in the
  // first test never starts.
  EXPECT_EQ(L"", check.indeterminate);

  ktest::CancelAfter cancel(5);
  Transfer cancelled = RunTransfer(cancel, new GrowingStream(8000, 1, 61 * 8000, 8000, 1));
  EXPECT_EQ(L_CANCELLED, cancelled.result);
  // Without this, an empty sink would pass the next comparison, which asks only that the kept
  // samples are an unbroken start of the ramp.
  EXPECT_GT(cancelled.sink->FramesWritten(), 0);
  EXPECT_EQ(ktest::RampSamples(1, cancelled.sink->FramesWritten()), cancelled.sink->samples_);
}

TEST(AudioTransfer, AStreamOfKnownLengthRunsAsAnAudioTask) {
  LNeverCancel check;
  Transfer t = RunTransfer(check, new ktest::RampStream(8000, 2, 30000));
  EXPECT_EQ(L_DONE, t.result);
  EXPECT_EQ(ktest::RampSamples(2, 30000), t.sink->samples_);
}

TEST(AudioTransfer, ASlowDecoderLandsWholeInAWavFile) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"import.wav");
  LNeverCancel check;
  {
    // The block ends the request, and with it the test's hold on the sink, before the file is
    // opened for reading.
    LAudioTransferRequest request(L"clip.mp4",
                                  LSampleStreamRef::FromPointer(new GrowingStream(11025, 2, 9000, 2500, 3)),
                                  CreateWavFileSink(path.c_str(), 11025, 2));
    ASSERT_EQ(L_DONE, TransferAudioToSink(check, request));
  }
  LSampleStreamRef wav = OpenWavFile(path.c_str());
  ASSERT_FALSE(wav.IsBad());
  ASSERT_EQ(9000, wav->GetLength());
  EXPECT_FALSE(wav->IsOpenEnded());
  // Lengths count frames, the buffer counts samples: two per stereo frame.
  std::vector<float> got(9000 * 2);
  wav->Read(got.data(), 9000);
  const std::vector<float> want = ktest::RampSamples(2, 9000);
  // The file may round each sample by up to 1/32768, one 16-bit step; the sinks in memory are
  // compared exactly.
  for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(want[i], got[i], 1.0f / 32768) << i;
}

}  // namespace
