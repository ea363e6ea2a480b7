#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "KCancelAfter.h"
#include "KEncodeFakes.h"
#include "KMuxSinks.h"
#include "KNumberedFrames.h"
#include "KSampleStreams.h"
#include "media/LConcatStreams.h"
#include "media/LEncodeJob.h"
#include "media/LVideoInput.h"

using ktest::CancelAfter;
using ktest::DecoderTime;
using ktest::FakeVideoSink;
using ktest::IndexOfColour;
using ktest::KNumberedFrames;
using ktest::KeepingSink;
using ktest::LoggingSampleSink;
using ktest::QuickCheck;
using ktest::RampSample;
using ktest::RampStream;
using ktest::SilentStream;
using ktest::SineStream;
using ktest::SinkRecord;

namespace {

constexpr int32_t kJoinedRate = 48000;

struct ListenerLog : LConcatListener {
  void OnItemStart(int32_t ms) override { starts.push_back(ms); }
  std::vector<int32_t> starts;
};

// The caller's list: items by streams or by name, linked in order.
struct ItemList {
  LConcatItem* Add(KNumberedFrames* frames, LSampleStream* sound) {
    items.push_back(std::make_unique<LConcatItem>());
    LConcatItem* item = items.back().get();
    if (frames) item->video.Attach(frames);
    if (sound) item->audio = LSampleStreamRef::FromPointer(sound);
    Link();
    return item;
  }
  LConcatItem* AddName(const wchar_t* name) {
    items.push_back(std::make_unique<LConcatItem>());
    items.back()->SetName(name);
    Link();
    return items.back().get();
  }
  void Link() {
    for (size_t i = 0; i + 1 < items.size(); ++i) items[i]->next = items[i + 1].get();
  }
  const LConcatItem* Head() const { return items.empty() ? nullptr : items.front().get(); }

  std::vector<std::unique_ptr<LConcatItem>> items;
};

KNumberedFrames* ConcatFrames(int width, int height, double rate, int32_t count) {
  return new KNumberedFrames(L_PIXEL_FORMAT_BGRA32, width, height, rate, count);
}

// The joined outputs of a list.
struct Joined {
  explicit Joined(const ItemList& list, LCancelCheck* cancel = nullptr) {
    CreateConcatenatedStreams(list.Head(), cancel, &video, &audio, &listener);
  }
  LFrameSourceRef video;
  LSampleStreamRef audio;
  ListenerLog listener;
};

// One pulled frame of the joined source: its time, size and the frame index
// its colour tells at the centre (clear of any bars the fitting adds).
struct Seen {
  int32_t time;
  int32_t format, width, height;
  int32_t index;
};

int32_t CentreIndex(LImage& image) {
  if (!image.IsValid() || image.format != L_PIXEL_FORMAT_BGRA32) return -1;
  const uint8_t* pixel = image.GetBits() + intptr_t(image.height / 2) * image.stride0 + 4 * (image.width / 2);
  return IndexOfColour(uint32_t(pixel[0]) | uint32_t(pixel[1]) << 8 | uint32_t(pixel[2]) << 16);
}

// Plays both outputs the way the encode loop does: frames while they come,
// and when none comes, the sound still to be read; the sound read is kept.
struct Player {
  explicit Player(Joined& joined) : joined_(joined) {}
  void Run(int maxPasses = 1000) {
    LVideoFrame frame;
    for (int pass = 0; pass < maxPasses; ++pass) {
      if (joined_.video->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) {
        frames.push_back(
            {frame.time, frame.image.format, frame.image.width, frame.image.height, CentreIndex(frame.image)});
        // Sound keeps up with the pictures, as the encode loop keeps it.
        ReadUpTo(MsToSamples(frame.time, kJoinedRate));
        continue;
      }
      const int32_t left = joined_.audio->GetLength() - joined_.audio->GetPosition();
      if (left <= 0) break;
      ReadUpTo(int64_t(joined_.audio->GetPosition()) + left);
    }
  }
  void ReadUpTo(int64_t frame) {
    const int64_t want = std::min<int64_t>(frame, joined_.audio->GetLength()) - joined_.audio->GetPosition();
    for (int64_t left = want; left > 0;) {
      const int n = int(std::min<int64_t>(left, L_SAMPLE_BLOCK_FRAMES));
      const size_t at = sound.size();
      sound.resize(at + size_t(n) * 2);
      joined_.audio->Read(sound.data() + at, n);
      left -= n;
    }
  }
  std::vector<int32_t> Times() const {
    std::vector<int32_t> times;
    for (const Seen& s : frames) times.push_back(s.time);
    return times;
  }

  Joined& joined_;
  std::vector<Seen> frames;
  std::vector<float> sound;  // stereo, 48,000 Hz
};

std::vector<int32_t> ConcatDecoderTimes(int32_t base, double rate, int32_t count) {
  std::vector<int32_t> times;
  for (int32_t i = 0; i < count; ++i) times.push_back(base + DecoderTime(i, rate));
  return times;
}

std::vector<int32_t> JoinTimes(std::initializer_list<std::vector<int32_t>> parts) {
  std::vector<int32_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(ConcatStreams, FitsEveryItemToTheLargestFrameFormatAndTo48kStereo) {
  ItemList list;
  list.Add(ConcatFrames(640, 480, 30.0, 6), new SineStream(44100, 1, 8820));
  list.Add(ConcatFrames(720, 576, 25.0, 5), new RampStream(kJoinedRate, 2, 9600));
  list.Add(new KNumberedFrames(L_PIXEL_FORMAT_BGR24, 352, 288, 25.0, 4), new RampStream(32000, 6, 5120));
  Joined joined(list);
  EXPECT_EQ(L_PIXEL_FORMAT_BGRA32, joined.video->GetFormat().frameFormat.format);
  EXPECT_EQ(720, joined.video->GetFormat().frameFormat.width);
  EXPECT_EQ(576, joined.video->GetFormat().frameFormat.height);
  EXPECT_EQ(200 + 200 + 160, joined.video->GetLength());
  EXPECT_EQ(kJoinedRate, joined.audio->Rate());
  EXPECT_EQ(2, joined.audio->Channels());
  EXPECT_EQ(L_PEAK_FLOAT, joined.audio->Peak());

  Player play(joined);
  play.Run();
  const int32_t items[] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2};
  const int32_t indexes[] = {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 0, 1, 2, 3};
  const int32_t bases[] = {0, 200, 400};
  ASSERT_EQ(15u, play.frames.size());
  for (size_t i = 0; i < play.frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(L_PIXEL_FORMAT_BGRA32, play.frames[i].format);
    EXPECT_EQ(720, play.frames[i].width);
    EXPECT_EQ(576, play.frames[i].height);
    EXPECT_EQ(indexes[i], play.frames[i].index);
    EXPECT_EQ(bases[items[i]] + DecoderTime(indexes[i], items[i] == 0 ? 30.0 : 25.0), play.frames[i].time);
  }
  EXPECT_EQ((std::vector<int32_t>{0, 200, 400}), joined.listener.starts);
  // 560 ms of sound in all, 48,000 Hz stereo.
  EXPECT_EQ(560u * 48 * 2, play.sound.size());
}

TEST(ConcatStreams, OneItemPlaysAsItselfFittedAndAnEmptyListPlaysNothing) {
  {
    ItemList list;
    list.Add(ConcatFrames(320, 240, 30.0, 9), new RampStream(22050, 1, 6615));
    Joined joined(list);
    Player play(joined);
    play.Run();
    EXPECT_EQ(ConcatDecoderTimes(0, 30.0, 9), play.Times());
    EXPECT_EQ(std::vector<int32_t>{0}, joined.listener.starts);
    // 300 ms of sound at 48,000 Hz, stereo.
    EXPECT_EQ(14400u * 2, play.sound.size());
  }
  {
    ItemList list;
    Joined joined(list);
    LVideoFrame frame;
    EXPECT_FALSE(joined.video->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
    EXPECT_EQ(0, joined.video->GetLength());
    EXPECT_EQ(0, joined.audio->GetLength());
    EXPECT_EQ(kJoinedRate, joined.audio->Rate());
    EXPECT_TRUE(joined.listener.starts.empty());
  }
}

// The sound read decides where each item ends, and it is offered as far as
// the item's pictures reach: the next item's pictures and sound start
// together where the previous item's pictures end, and the listener hears
// each item's start there.
TEST(ConcatStreams, EachItemStartsWhereThePicturesOfThePreviousEnd) {
  struct Case {
    const char* what;
    int32_t videoFrames;  // of item 1, at 25 fps
    int32_t soundFrames;  // of item 1, at 48,000 Hz stereo
  };
  const Case cases[] = {
      {"sound as long as the pictures", 25, 48000},
      {"sound 2 s shorter than the pictures", 75, 48000},
      {"sound longer than the pictures", 25, 72000},
      {"no sound at all", 25, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ItemList list;
    list.Add(ConcatFrames(64, 48, 25.0, c.videoFrames),
             c.soundFrames >= 0 ? new SilentStream(kJoinedRate, 2, c.soundFrames) : nullptr);
    list.Add(ConcatFrames(64, 48, 25.0, 10), new RampStream(kJoinedRate, 2, 19200));
    Joined joined(list);
    Player play(joined);
    play.Run();

    const int32_t videoMs = c.videoFrames * 40;
    ASSERT_EQ(2u, joined.listener.starts.size());
    const int32_t base = joined.listener.starts[1];
    // The second item starts where the first one's pictures end, its sound
    // read on or cut there.
    EXPECT_EQ(videoMs, base);
    EXPECT_EQ(JoinTimes({ConcatDecoderTimes(0, 25.0, c.videoFrames), ConcatDecoderTimes(base, 25.0, 10)}), play.Times());
    // The second item's sound starts exactly at the frame the base time
    // names (within the one millisecond the base is rounded to), and comes
    // through sample for sample.
    const size_t first = play.sound.size() - 19200u * 2;
    EXPECT_EQ(base, SamplesToMs(int64_t(first / 2), kJoinedRate));
    for (size_t i = 0; i < 19200u * 2; i += 97) ASSERT_EQ(RampSample(int64_t(i), 0.5f), play.sound[first + i]) << i;
    // Everything before it is the first item's (silent) sound, or the
    // silence it is read on with.
    float loudest = 0;
    for (size_t i = 0; i < first; ++i) loudest = std::max(loudest, std::fabs(play.sound[i]));
    EXPECT_EQ(0.0f, loudest);
  }
}

TEST(ConcatStreams, ResampledSoundOfAnItemStaysAToneAndTheNextFollowsSampleForSample) {
  ItemList list;
  list.Add(ConcatFrames(64, 48, 30.0, 30), new SineStream(44100, 1, 44100));
  list.Add(ConcatFrames(64, 48, 30.0, 15), new RampStream(kJoinedRate, 2, 24000));
  Joined joined(list);
  Player play(joined);
  play.Run();
  ASSERT_EQ((std::vector<int32_t>{0, 1000}), joined.listener.starts);
  const size_t first = size_t(MsToSamples(joined.listener.starts[1], kJoinedRate)) * 2;
  ASSERT_GE(play.sound.size(), first + 24000u * 2);
  // The first item's second of 440 Hz at 44,100 Hz mono, at 48,000 Hz on
  // both channels: the same wave (away from the filter's edges).
  double worst = 0;
  for (int64_t n = 200; n < 47800; ++n) {
    const double want = 0.25 * std::sin(2 * 3.14159265358979323846 * 440 * double(n) / kJoinedRate);
    worst = std::max(
        {worst, std::fabs(play.sound[size_t(n) * 2] - want), std::fabs(play.sound[size_t(n) * 2 + 1] - want)});
  }
  EXPECT_LT(worst, 0.01);
  // Nothing is lost or doubled at the seam: the second item's sound starts
  // at its base time and is its own, sample for sample.
  for (size_t i = 0; i < 24000u * 2; ++i) ASSERT_EQ(RampSample(int64_t(i), 0.5f), play.sound[first + i]) << i;
}

TEST(ConcatStreams, ItemsThatCannotOpenArePassedOverAndStillCounted) {
  ItemList list;
  list.Add(ConcatFrames(64, 48, 25.0, 5), new SilentStream(kJoinedRate, 2, 9600));
  list.AddName(L"Z:\\no such folder\\first.mp4");
  list.AddName(L"Z:\\no such folder\\second.mp4");
  list.Add(ConcatFrames(64, 48, 25.0, 5), new SilentStream(kJoinedRate, 2, 9600));
  Joined joined(list);
  EXPECT_EQ(400, joined.video->GetLength());
  Player play(joined);
  play.Run();
  // One start per item, so a listener counting items stays in step; the
  // two that could not open take no time.
  ASSERT_EQ(4u, joined.listener.starts.size());
  EXPECT_EQ(0, joined.listener.starts[0]);
  EXPECT_EQ(joined.listener.starts[1], joined.listener.starts[2]);
  EXPECT_EQ(joined.listener.starts[1], joined.listener.starts[3]);
  EXPECT_EQ(JoinTimes({ConcatDecoderTimes(0, 25.0, 5), ConcatDecoderTimes(joined.listener.starts[3], 25.0, 5)}), play.Times());
}

TEST(ConcatStreams, ItemsByNameThatDoNotOpenArePassedOver) {
  LFrameSourceRef video;
  LSampleStreamRef audio;
  OpenVideoFile(nullptr, L"Z:\\clip.mp4", &video, &audio);  // no such file
  EXPECT_FALSE(video.IsGood());
  EXPECT_TRUE(audio.IsBad());
  EXPECT_TRUE(OpenVideoFileAudio(nullptr, L"Z:\\clip.mp4").IsBad());

  ItemList list;
  list.AddName(L"Z:\\clip.mp4");
  Joined joined(list);
  Player play(joined);
  play.Run();
  EXPECT_TRUE(play.frames.empty());
  EXPECT_EQ(0, joined.video->GetLength());
  EXPECT_EQ(0, joined.audio->GetLength());
}

TEST(ConcatStreams, ACancelWhileOpeningByNameStopsAtOnceAndStillFillsBothHandles) {
  ItemList list;
  list.Add(ConcatFrames(64, 48, 25.0, 5), new SilentStream(kJoinedRate, 2, 9600));
  list.AddName(L"Z:\\clip.mp4");
  list.Add(ConcatFrames(640, 480, 25.0, 5), new SilentStream(kJoinedRate, 2, 9600));
  CancelAfter cancel(0);
  Joined joined(list, &cancel);
  // Formats and length cover the items read before the cancel.
  EXPECT_EQ(64, joined.video->GetFormat().frameFormat.width);
  EXPECT_EQ(200, joined.video->GetLength());
  EXPECT_TRUE(joined.listener.starts.empty());
  LVideoFrame frame;
  EXPECT_FALSE(joined.video->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  EXPECT_EQ(0, joined.audio->GetLength());
}

TEST(ConcatStreams, NeitherOutputSeeks) {
  ItemList list;
  list.Add(ConcatFrames(64, 48, 25.0, 10), new RampStream(kJoinedRate, 2, 19200));
  Joined joined(list);
  LVideoFrame frame;
  ASSERT_TRUE(joined.video->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  ASSERT_TRUE(joined.video->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  EXPECT_FALSE(joined.video->Seek(0));
  LFrameTimeQuery query;
  EXPECT_FALSE(joined.video->Query(L_QUERY_NEXT_FRAME_TIME, &query));
  ASSERT_TRUE(joined.video->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  EXPECT_EQ(80, frame.time);

  std::vector<float> block(2 * 480);
  joined.audio->Read(block.data(), 480);
  joined.audio->Seek(0);
  EXPECT_EQ(480, joined.audio->GetPosition());
  joined.audio->Read(block.data(), 480);
  EXPECT_EQ(RampSample(960, 0.5f), block[0]);
}

// The encode loop reads the joined sound by what is left of it, which grows
// item by item; the job's remaining frames are its length minus its
// position. Items without sound count as silence as long as their pictures.
TEST(ConcatStreams, AnEncodeJobWritesEveryItemWithItsSoundAligned) {
  for (bool waitForFrames : {false, true}) {
    SCOPED_TRACE(waitForFrames ? "frames waited for" : "frames asked with a time limit");
    ItemList list;
    list.Add(ConcatFrames(64, 48, 25.0, 20), new SilentStream(44100, 1, 22050));
    list.Add(ConcatFrames(64, 48, 25.0, 20), nullptr);
    list.Add(ConcatFrames(64, 48, 25.0, 20), nullptr);
    list.Add(ConcatFrames(64, 48, 25.0, 20), new RampStream(kJoinedRate, 2, 38400));
    ListenerLog listener;
    LEncodeJob job;
    job.waitForFrames = waitForFrames;
    EXPECT_EQ(0, job.GetRemainingAudioFrames());
    CreateConcatenatedStreams(list.Head(), nullptr, &job.frameSource, &job.audioStream, &listener);
    EXPECT_EQ(job.audioStream->GetLength() - job.audioStream->GetPosition(), job.GetRemainingAudioFrames());
    EXPECT_GT(job.GetRemainingAudioFrames(), 0);
    SinkRecord seen;
    job.videoSink = LVideoSinkRef(new FakeVideoSink(&seen));
    auto* keep = new KeepingSink(kJoinedRate, 2);
    job.audioSink = LSampleSinkRef::FromPointer(keep);
    job.audioSink->AddRef();  // kept past the run to read what it got
    QuickCheck check;
    ASSERT_EQ(L_DONE, job.Run(check));

    // No gaps: the joined time is the sum of the lengths, as the joined
    // source said, and the sound is exactly as long.
    ASSERT_EQ((std::vector<int32_t>{0, 800, 1600, 2400}), listener.starts);
    EXPECT_EQ(JoinTimes({ConcatDecoderTimes(0, 25.0, 20), ConcatDecoderTimes(800, 25.0, 20), ConcatDecoderTimes(1600, 25.0, 20),
                    ConcatDecoderTimes(2400, 25.0, 20)}),
              seen.times);
    EXPECT_EQ(3200u * 48 * 2, keep->samples_.size());
    // The last item's sound starts at its base time, whole, after the
    // silence of the two items without sound.
    const size_t first = size_t(MsToSamples(2400, kJoinedRate)) * 2;
    ASSERT_GE(keep->samples_.size(), first + 38400u * 2);
    for (size_t i = size_t(MsToSamples(800, kJoinedRate)) * 2; i < first; ++i) ASSERT_EQ(0.0f, keep->samples_[i]);
    for (size_t i = 0; i < 38400u * 2; ++i) ASSERT_EQ(RampSample(int64_t(i), 0.5f), keep->samples_[first + i]) << i;
    keep->Release();
  }
}

// A source still rendering: every other request with a time limit runs
// out of time before its frame is ready.
class LateFrames : public KNumberedFrames {
 public:
  LateFrames(double rate, int32_t count) : KNumberedFrames(L_PIXEL_FORMAT_BGRA32, 64, 48, rate, count) {}
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override {
    if (waitMs != L_NO_WAIT_LIMIT && ++requests_ % 2 == 1) return false;
    return KNumberedFrames::GetFrame(cancel, frame, waitMs);
  }

 private:
  int32_t requests_ = 0;
};

TEST(ConcatStreams, ALateFrameDoesNotEndItsItem) {
  ItemList list;
  list.Add(new LateFrames(25.0, 20), new SilentStream(kJoinedRate, 2, 38400));
  list.Add(new LateFrames(25.0, 20), new SilentStream(kJoinedRate, 2, 38400));
  ListenerLog listener;
  LEncodeJob job;
  CreateConcatenatedStreams(list.Head(), nullptr, &job.frameSource, &job.audioStream, &listener);
  SinkRecord seen;
  job.videoSink = LVideoSinkRef(new FakeVideoSink(&seen));
  job.audioSink = LSampleSinkRef::FromPointer(new LoggingSampleSink(kJoinedRate, 2, &seen));
  QuickCheck check;
  ASSERT_EQ(L_DONE, job.Run(check));
  ASSERT_EQ(2u, listener.starts.size());
  EXPECT_EQ(JoinTimes({ConcatDecoderTimes(0, 25.0, 20), ConcatDecoderTimes(listener.starts[1], 25.0, 20)}), seen.times);
}

}  // namespace
