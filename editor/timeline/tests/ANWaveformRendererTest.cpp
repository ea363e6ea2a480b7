#include "ANWaveformRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "ANWaveformRow.h"
#include "KDibCanvas.h"
#include "audio/LSampleStream.h"

namespace {

// Interleaved samples in memory; the first Read can be held until the
// renderer is asked to stop, to catch a run in the middle.
class HeldStream : public LSampleStream {
 public:
  HeldStream(int channels, std::vector<float> samples)
      : LSampleStream(44100, channels, 1.0f), samples_(std::move(samples)) {}
  void Read(float* dst, int frames) override {
    if (holdUntil_) {
      SetEvent(started_);
      WaitForSingleObject(holdUntil_, INFINITE);
      holdUntil_ = nullptr;
    }
    for (int i = 0; i < frames * Channels(); ++i) {
      const size_t k = size_t(position_) * Channels() + i;
      dst[i] = k < samples_.size() ? samples_[k] : 0.0f;
    }
    position_ += frames;
    frames_ += frames;
  }
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return int32_t(samples_.size() / size_t(Channels())); }
  void Seek(int32_t frame) override { position_ = frame; }
  void Hold(HANDLE until, HANDLE started) { holdUntil_ = until, started_ = started; }
  int64_t FramesRead() const { return frames_; }

 private:
  std::vector<float> samples_;
  int32_t position_ = 0;
  int64_t frames_ = 0;
  HANDLE holdUntil_ = nullptr;
  HANDLE started_ = nullptr;
};

LSampleStreamRef Ref(HeldStream* s) { return LSampleStreamRef::FromPointer(s); }

// Waits for the worker's run to end (no run: at once).
void Finish(ANWaveformRenderer& r) {
  if (HANDLE t = r.ThreadHandle()) WaitForSingleObject(t, INFINITE);
}

// A ramp of frames whose value is the frame's column (frame / 100) x 0.01
// on the left channel and its negative on the right: column c of 100
// frames peaks at c x 0.01 x 255 either way.
std::vector<float> Ramp(int frames) {
  std::vector<float> s(size_t(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    s[size_t(i) * 2] = float(i / 100) * 0.01f;
    s[size_t(i) * 2 + 1] = -float(i / 100) * 0.01f;
  }
  return s;
}

uint8_t RampPeak(int column) { return uint8_t(float(column) * 0.01f * 255.0f); }

// The columns of the waveform colour drawn by DrawInto into a w x h
// picture: for each x the topmost and lowest such pixel (-1 when none).
std::vector<std::pair<int, int>> DrawnColumns(ANWaveformRenderer& r, int w, int h) {
  ktest::DibCanvas canvas(w, h);
  r.DrawInto(canvas.Dc(), 0, 0, h, w);
  std::vector<std::pair<int, int>> columns(size_t(w), {-1, -1});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (canvas.At(x, y) == RGB(103, 193, 207)) {
        if (columns[size_t(x)].first < 0) columns[size_t(x)].first = y;
        columns[size_t(x)].second = y;
      }
  return columns;
}

TEST(ANWaveformRenderer, ColumnsAreTheLoudestSamplesAndDrawAboutTheCentre) {
  struct Case {
    const char* name;
    std::vector<float> samples;  // stereo
    bool backwards;
    uint8_t first, last;  // peaks of the first and the last column drawn
  };
  std::vector<float> square(2000 * 2);
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 2) % 2 ? -1.0f : 1.0f;
  const Case cases[] = {
      {"silence: a flat centre line only", std::vector<float>(4000, 0.0f), false, 0, 0},
      {"full-scale square: every column top to bottom", square, false, 255, 255},
      {"ramp: column c peaks at c / 100", Ramp(2000), false, RampPeak(0), RampPeak(19)},
      {"ramp given backwards: drawn right to left", Ramp(2000), true, RampPeak(19), RampPeak(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ANWaveformRenderer r;
    // No window, no columns yet: the range is only remembered.
    r.SetSource(Ref(new HeldStream(2, c.samples)), false, c.backwards ? 2000 : 0, c.backwards ? 0 : 2000);
    EXPECT_EQ(r.PendingCount(), 0);
    ANWaveformPeaks none = r.Published();
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.start, 0);
    EXPECT_EQ(none.end, 2000);
    // A window 20 pixels wide asks for 20 columns as it paints.
    const int w = 20, h = 41;
    HDC dc = CreateCompatibleDC(nullptr);
    r.PaintOwnWindow(dc, w, h);
    DeleteDC(dc);
    Finish(r);
    ANWaveformPeaks p = r.Published();
    ASSERT_EQ(p.count, w);
    EXPECT_EQ(p.start, 0);
    EXPECT_EQ(p.end, 2000);
    EXPECT_EQ(r.IsReversed(), c.backwards);
    const auto drawn = DrawnColumns(r, w, h);
    const int yc = h / 2, half = h / 2 - 1;
    for (int x = 0; x < w; ++x) {
      const int at = c.backwards ? w - 1 - x : x;
      const int top = yc - p.positive[size_t(at)] * half / 255, bottom = yc + p.negative[size_t(at)] * half / 255;
      EXPECT_EQ(drawn[size_t(x)], std::make_pair(top, bottom)) << "column " << x;
    }
    EXPECT_EQ(p.positive[size_t(c.backwards ? w - 1 : 0)], c.first);
    EXPECT_EQ(p.positive[size_t(c.backwards ? 0 : w - 1)], c.last);
    EXPECT_EQ(p.positive, p.negative);
    EXPECT_EQ(drawn.front().first, yc - c.first * half / 255);
  }
}

TEST(ANWaveformRenderer, ScrollsComputeOnlyTheExposedColumns) {
  // 20 columns of 100 frames over [1000, 3000) of a ramp 6,000 frames long.
  HeldStream* stream = new HeldStream(2, Ramp(6000));
  LSampleStreamRef ref = Ref(stream);
  ANWaveformRenderer r;
  HDC dc = CreateCompatibleDC(nullptr);
  r.SetSource(ref, false, 1000, 3000);
  r.PaintOwnWindow(dc, 20, 40);
  DeleteDC(dc);
  Finish(r);
  ASSERT_EQ(r.RunsPublished(), 1);

  struct Step {
    const char* what;
    int32_t a, b;
    int runs, partial;  // totals after the step
    int64_t framesRead;  // frames the step read
    int firstColumn;     // the ramp column shown in column 0
  };
  const Step steps[] = {
      {"less than a column: nothing computed, nothing moves", 1040, 3040, 1, 0, 0, 10},
      {"then 1.2 columns from the range drawn: one column read", 1120, 3120, 2, 1, 100, 11},
      {"back by 3 (less the 0.2 kept): two columns read", 820, 2820, 3, 2, 200, 9},
      {"the same range again: nothing", 820, 2820, 3, 2, 0, 9},
      {"far away: everything again", 4000, 6000, 4, 2, 2000, 40},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const int64_t before = stream->FramesRead();
    r.SetRange(s.a, s.b);
    Finish(r);
    EXPECT_EQ(r.RunsPublished(), s.runs);
    EXPECT_EQ(r.PartialRuns(), s.partial);
    EXPECT_EQ(stream->FramesRead() - before, s.framesRead);
    ANWaveformPeaks p = r.Published();
    ASSERT_EQ(p.count, 20);
    for (int c = 0; c < 20; ++c) {
      const int ramp = s.firstColumn + c;
      EXPECT_EQ(p.positive[size_t(c)], ramp >= 60 ? 0 : RampPeak(ramp)) << "column " << c;
    }
  }
}

TEST(ANWaveformRenderer, ARunStoppedBeforeItPublishedIsDoneAgain) {
  // 200 columns: the stop is seen at column 64, after the held first read.
  HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HeldStream* stream = new HeldStream(2, Ramp(4000));
  ANWaveformRenderer r;
  stream->Hold(r.StopEvent(), started);
  HDC dc = CreateCompatibleDC(nullptr);
  r.SetSource(Ref(stream), false, 0, 4000);
  r.PaintOwnWindow(dc, 200, 40);
  WaitForSingleObject(started, INFINITE);
  // Painted again while the run for this width is on its way: not stopped.
  r.PaintOwnWindow(dc, 200, 40);
  EXPECT_EQ(r.PendingCount(), 200);
  // The same range once more stops the run; it is started again whole.
  r.SetRange(0, 4000);
  Finish(r);
  DeleteDC(dc);
  CloseHandle(started);
  EXPECT_EQ(r.RunsPublished(), 1);
  ANWaveformPeaks p = r.Published();
  ASSERT_EQ(p.count, 200);
  EXPECT_EQ(p.positive[199], RampPeak(39));
  EXPECT_EQ(p.negative[100], RampPeak(20));
}

TEST(ANWaveformRow, TimesMapToFramesAtTheStreamsRate) {
  struct Case {
    int64_t ms;
    int32_t rate;
    int32_t frame;
  } const cases[] = {
      {0, 44100, 0},
      {1000, 44100, 44100},
      {999, 22050, 22027},
      {3600000, 44100, 158760000},
      {100, 0, 0},
      {INT64_C(100000000000), 48000, INT32_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(ANWaveformRow::TimeToFrame(c.ms, c.rate), c.frame) << c.ms << " ms";
}

}  // namespace
