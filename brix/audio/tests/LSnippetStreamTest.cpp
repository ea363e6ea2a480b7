/*
 * Tests a stream that plays short stretches of a source, taken from a queue which another thread
 * may fill. The source numbers its frames from 1, so the output shows which frame was played and 0
 * can stand for silence. The first two tests work on a single thread and check order, replacement,
 * padding and position. The last holds a read open inside the source with events while a second
 * thread appends, and shows that the append does not finish until the read does.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "KSampleStreams.h"
#include "audio/LSnippetStream.h"

namespace {

// Frame f of the source holds f + 1 in every channel.
class CountingSnippetSource : public LSampleStream {
 public:
  // The helper below assumes two channels, so this count and its buffer size must change together.
  CountingSnippetSource() : LSampleStream(1000, 2, L_PEAK_16_BIT) {}
  void Read(float* dst, int frames) override {
    // Both events are optional and stay null in the single-threaded tests. When set, the source
    // announces that a read is under way and then blocks; the five-second limit keeps a failing
    // test from hanging.
    if (entered) SetEvent(entered);
    if (release) WaitForSingleObject(release, 5000);
    for (int f = 0; f < frames; ++f) dst[2 * f] = dst[2 * f + 1] = float(position_ + f + 1);
    position_ += frames;
  }
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return 100000; }
  void Seek(int32_t frame) override { position_ = frame; }
  HANDLE entered = nullptr, release = nullptr;

 private:
  int32_t position_ = 0;
};

// The first channel of each frame read, as source frame numbers (0 for silence).
std::vector<int> ReadSnippetFrames(LSampleStream* stream, int frames) {
  // Filled with -1 so that a sample the stream left unwritten shows up as -1 and is not mistaken
  // for silence.
  std::vector<float> samples(size_t(frames) * 2, -1.0f);
  stream->Read(samples.data(), frames);
  std::vector<int> out(frames);
  for (int f = 0; f < frames; ++f) out[f] = int(samples[2 * f]);
  return out;
}

std::vector<int> Frames(int from, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(from + i);
  return out;
}

std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(SnippetStream, PlaysSnippetsThenSilence) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> appends;  // start, frames
    std::vector<int> reads;
    std::vector<int> expected;  // source frame + 1, 0 for silence
  } cases[] = {
      {"nothing queued is silence", {}, {4}, {0, 0, 0, 0}},
      {"a snippet, then silence in the same read", {{10, 3}}, {5}, Join(Frames(11, 3), {0, 0})},
      {"a snippet across two reads", {{10, 5}}, {3, 4}, Join(Frames(11, 5), {0, 0})},
      {"a newer snippet replaces what is left", {{10, 5}, {50, 2}}, {4}, {51, 52, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stream is given a pointer to this queue, so the queue is declared first and destroyed
    // last.
    LScrubQueue queue;
    for (const auto& a : c.appends) ASSERT_TRUE(queue.Append(a.first, a.second));
    LSnippetStream stream(LSampleStreamRef::FromPointer(new CountingSnippetSource), &queue);
    std::vector<int> got;
    // Joining the reads checks that a snippet continues where the previous read stopped: 3 then 4
    // frames of a 5-frame snippet give 11 to 15 and two zeros.
    for (int n : c.reads) got = Join(got, ReadSnippetFrames(&stream, n));
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(queue.FramesLeft(), 0);
  }
}

TEST(SnippetStream, NeverEndsAndSeeksOnlyItsOwnCount) {
  LScrubQueue queue;
  LSnippetStream stream(LSampleStreamRef::FromPointer(new CountingSnippetSource), &queue);
  ReadSnippetFrames(&stream, 100);
  // Silence counts as progress: nothing was queued, yet the position moved by the 100 frames read.
  EXPECT_EQ(stream.GetPosition(), 100);
  EXPECT_EQ(stream.GetLength(), INT32_MAX);
  stream.Seek(40);
  EXPECT_EQ(stream.GetPosition(), 40);
  ASSERT_TRUE(queue.Append(7, 2));
  // The seek to 40 changed the reported position but not what is played: frames 7 and 8 of the
  // source appear as 8 and 9.
  EXPECT_EQ(ReadSnippetFrames(&stream, 3), (std::vector<int>{8, 9, 0}));
  // A snippet without frames is refused.
  EXPECT_FALSE(queue.Append(7, 0));
}

// The feeding thread reads while the UI thread appends: an append must wait
// until the read in progress has finished with the snippet it is playing.
TEST(SnippetStream, AppendWaitsForTheReadInProgress) {
  LScrubQueue queue;
  auto* source = new CountingSnippetSource;
  // Manual-reset events stay set, so once released, further source reads pass straight through.
  source->entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  source->release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE appended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  LSnippetStream stream(LSampleStreamRef::FromPointer(source), &queue);
  // Queued before the reader starts, so its read has a snippet to fetch from the source and
  // reaches the blocking point.
  ASSERT_TRUE(queue.Append(100, 50));

  struct Reader {
    LSnippetStream* stream;
    std::vector<int> frames;
  } reader{&stream, {}};
  HANDLE readThread = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        auto* r = static_cast<Reader*>(p);
        r->frames = ReadSnippetFrames(r->stream, 60);
        return 0;
      },
      &reader, 0, nullptr);
  // The append may start only after the source has been entered; otherwise it could run before the
  // read and prove nothing.
  ASSERT_EQ(WaitForSingleObject(source->entered, 5000), WAIT_OBJECT_0);

  struct Appender {
    LScrubQueue* queue;
    HANDLE done;
  } appender{&queue, appended};
  HANDLE appendThread = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        auto* a = static_cast<Appender*>(p);
        a->queue->Append(500, 10);
        SetEvent(a->done);
        return 0;
      },
      &appender, 0, nullptr);
  // The reader is still blocked, so the append must still be waiting after 200 ms.
  EXPECT_EQ(WaitForSingleObject(appended, 200), DWORD(WAIT_TIMEOUT)) << "the append ran during the read";
  SetEvent(source->release);
  // Both threads use objects on this stack frame, so they have to finish before the results are
  // read or the function returns.
  WaitForSingleObject(readThread, 5000);
  WaitForSingleObject(appendThread, 5000);
  // The read of 60 got the whole first snippet, frames 101 to 150, and ten zeros. The second
  // snippet was queued afterwards, so its ten frames are all still left.
  EXPECT_EQ(reader.frames, Join(Frames(101, 50), std::vector<int>(10, 0)));
  EXPECT_EQ(queue.FramesLeft(), 10);
  for (HANDLE h : {readThread, appendThread, appended, source->entered, source->release}) CloseHandle(h);
}
