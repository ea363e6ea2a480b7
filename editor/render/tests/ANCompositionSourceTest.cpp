#include "render/ANCompositionSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "KGuardedHeap.h"
#include "KSampleStreams.h"
#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "media/LEncodeJob.h"
#include "media/LRenderAheadSource.h"
#include "model/ANObject.h"
#include "model/ANProject.h"

namespace {

// A composition of the aspect with an opaque background colour (B, G, R
// 20, 40, 200).
ANComposition* NewSourceComposition(ANProject* project, int32_t durationMs, int num, int den) {
  ANComposition* c = new ANComposition(L"C", durationMs, num, den, 30);
  c->backgroundKind = 0;
  c->backgroundColor = ANColor{200 / 255.0, 40 / 255.0, 20 / 255.0};
  project->AppendItem(c);
  return c;
}

LVideoFormat SourceFormat(int pixelFormat, int w, int h, double rate) {
  LVideoFormat f;
  f.frameFormat.Init(pixelFormat, w, h);
  f.frameRate = rate;
  return f;
}

class CompositionSourceTest : public ::testing::Test {
 protected:
  ktest::GdiplusSession gdiplus;
  ANProject project;
};

// Frame n comes at floor(n x 1000 / rate) ms until the duration; a rate of
// 0 counts as 30 fps for pulling and seeking alike.
TEST_F(CompositionSourceTest, FramesComeAtTheRatesTimesUntilTheEnd) {
  ASSERT_TRUE(gdiplus.Started());
  ANComposition* c = NewSourceComposition(&project, 1000, 16, 9);
  struct Case {
    double rate;
    int perSecond;  // frames in 1000 ms, as integers
  } cases[] = {{30, 30}, {0, 30}, {25, 25}, {24, 24}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rate);
    LFrameSourceRef source;
    CreateCompositionSource(&source, &project, c, SourceFormat(L_PIXEL_FORMAT_BGRA32, 32, 18, k.rate), 1);
    ASSERT_FALSE(source->HasFailed());
    EXPECT_EQ(source->GetLength(), 1000);
    std::vector<int32_t> times;
    LVideoFrame frame;
    while (source->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) {
      times.push_back(frame.time);
      ASSERT_EQ(frame.image.format, L_PIXEL_FORMAT_BGRA32);
      ASSERT_EQ(frame.image.width, 32);
      if (times.size() > 100) break;
    }
    ASSERT_EQ(int(times.size()), k.perSecond);
    for (int n = 0; n < k.perSecond; ++n) EXPECT_EQ(times[n], n * 1000 / k.perSecond) << n;
    EXPECT_TRUE(static_cast<ANCompositionSource*>(source.Get())->HasEnded());

    // After a seek the frame shown at that time comes next.
    ASSERT_TRUE(source->Seek(500));
    EXPECT_FALSE(static_cast<ANCompositionSource*>(source.Get())->HasEnded());
    ASSERT_TRUE(source->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
    const int n = 500 * k.perSecond / 1000;
    EXPECT_EQ(frame.time, n * 1000 / k.perSecond);
  }
}

// A rate that gives no forward step (below zero, not a number, endless)
// counts as 30 fps like 0, so pulls end at the duration and seeks return;
// a seek at a huge rate returns as well, to the last frame the counter holds.
TEST_F(CompositionSourceTest, RatesWithoutAForwardStepCountAsThirty) {
  ASSERT_TRUE(gdiplus.Started());
  ANComposition* c = NewSourceComposition(&project, 1000, 16, 9);
  const double inf = std::numeric_limits<double>::infinity();
  for (double rate : {-30.0, -inf, inf, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(rate);
    LFrameSourceRef source;
    CreateCompositionSource(&source, &project, c, SourceFormat(L_PIXEL_FORMAT_BGRA32, 8, 4, rate), 1);
    ASSERT_TRUE(source->Seek(500));
    LVideoFrame frame;
    ASSERT_TRUE(source->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
    EXPECT_EQ(frame.time, 500);
    int frames = 1;
    while (frames <= 30 && source->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) ++frames;
    EXPECT_EQ(frames, 15);  // 500 to 966 ms
    EXPECT_EQ(frame.time, 966);
  }
  LFrameSourceRef fast;
  CreateCompositionSource(&fast, &project, c, SourceFormat(L_PIXEL_FORMAT_BGRA32, 8, 4, 1e300), 1);
  EXPECT_TRUE(fast->Seek(500));
  LVideoFrame frame;
  EXPECT_FALSE(fast->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));  // past the last counter value
}

// A 4:3 composition in a 16:9 frame fills the left part, full height and
// 4/3 of it wide; the rest stays transparent. The composition has no
// background and one rectangle that covers all of it.
TEST_F(CompositionSourceTest, FitsTheCompositionAtTheTopLeft) {
  ASSERT_TRUE(gdiplus.Started());
  ANComposition* c = NewSourceComposition(&project, 1000, 4, 3);
  c->backgroundKind = 3;
  ANObjectRectangle* r = new ANObjectRectangle(L"R", ANPoint{-2.0 / 3.0, -0.5});
  r->SetSize(4.0 / 3.0, 1.0);
  r->GetFillColor()->track.value = ANColor{200 / 255.0, 40 / 255.0, 20 / 255.0};
  r->GetStrokeWidth()->track.value = 0;
  r->duration = 1000;
  c->AppendObject(r);
  LFrameSourceRef source;
  CreateCompositionSource(&source, &project, c, SourceFormat(L_PIXEL_FORMAT_BGRA32, 64, 36, 30), 1);
  LVideoFrame frame;
  ASSERT_TRUE(source->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  const uint8_t* bits = frame.image.GetBits();
  for (int y : {0, 17, 35})
    for (int x : {0, 20, 47, 48, 63}) {
      const uint8_t* p = bits + y * frame.image.stride0 + x * 4;
      if (x < 48) {
        EXPECT_EQ(p[0], 20) << x << "," << y;
        EXPECT_EQ(p[1], 40);
        EXPECT_EQ(p[2], 200);
        EXPECT_EQ(p[3], 255);
      } else {
        EXPECT_EQ(p[3], 0) << x << "," << y;
      }
    }
}

// The requested RGB format is delivered; a format outside the RGB formats
// becomes BGRA32.
TEST_F(CompositionSourceTest, DeliversTheRequestedRgbFormat) {
  ASSERT_TRUE(gdiplus.Started());
  ANComposition* c = NewSourceComposition(&project, 1000, 16, 9);
  struct Case {
    int asked, delivered;
  } cases[] = {{L_PIXEL_FORMAT_RGB24, L_PIXEL_FORMAT_RGB24},
               {L_PIXEL_FORMAT_BGR24, L_PIXEL_FORMAT_BGR24},
               {L_PIXEL_FORMAT_I420, L_PIXEL_FORMAT_BGRA32}};
  for (const Case& k : cases) {
    LFrameSourceRef source;
    CreateCompositionSource(&source, &project, c, SourceFormat(k.asked, 32, 18, 30), 1);
    EXPECT_EQ(source->GetFormat().frameFormat.format, k.delivered);
    LVideoFrame frame;
    ASSERT_TRUE(source->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << k.asked;
    ASSERT_EQ(frame.image.format, k.delivered);
    const uint8_t* p = frame.image.GetBits() + 5 * frame.image.stride0 + 7 * (k.delivered == 0 ? 4 : 3);
    const bool rgbOrder = k.delivered == L_PIXEL_FORMAT_RGB24;
    EXPECT_EQ(p[0], rgbOrder ? 200 : 20) << k.asked;
    EXPECT_EQ(p[1], 40);
    EXPECT_EQ(p[2], rgbOrder ? 20 : 200);
  }
}

// Export and preview take one road: the source's frames are RenderFrame's
// pixel for pixel, for frames RenderFrame draws on the processor (plain
// circles) and through the drawing target (outlined ones) alike, and no
// frame takes new pixel memory: the source's frame and the target's own
// trade their blocks.
TEST_F(CompositionSourceTest, FramesAreTheRenderersOwnInTheSameMemory) {
  ASSERT_TRUE(gdiplus.Started());
  // Freed blocks are kept from reuse here, so a new block has a new address.
  ktest::GuardedHeapScope heap;
  for (double outline : {0.0, 3.0}) {
    SCOPED_TRACE(outline);
    ANComposition* c = NewSourceComposition(&project, 1000, 16, 9);
    c->backgroundKind = 1;
    c->backgroundGradient.ClearStops();
    c->backgroundGradient.AppendStop(ANColor{0.1, 0.2, 0.6}, 0);
    c->backgroundGradient.AppendStop(ANColor{0.9, 0.5, 0.2}, 1);
    for (int i = 0; i < 3; ++i) {
      ANObjectEllipse* e = new ANObjectEllipse(L"E", ANPoint{0, 0});
      e->SetSize(0.37, 0.37);
      e->duration = 1000;
      ANTransform* t = e->GetTransform();
      t->GetPosition()->SetKey(0, ANPoint{-0.6 + 0.4 * i, -0.23});
      t->GetPosition()->SetKey(1000, ANPoint{0.5 - 0.3 * i, 0.31});
      t->GetOpacity()->track.value = 0.7;
      e->GetFillColor()->track.value = ANColor{0.3 * i, 0.8, 0.5};
      e->GetStrokeWidth()->track.value = outline;
      c->AppendObject(e);
    }
    LFrameSourceRef source;
    CreateCompositionSource(&source, &project, c, SourceFormat(L_PIXEL_FORMAT_BGRA32, 96, 54, 30), 1);
    ANCompositionRenderer renderer(&project);
    renderer.Cache().backgroundJobs = 0;
    LNeverCancel never;
    LVideoFrame frame;
    std::set<const uint8_t*> blocks;
    for (int n = 0; n < 5; ++n) {
      ASSERT_TRUE(source->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << n;
      blocks.insert(frame.image.GetBits());
      EXPECT_LE(blocks.size(), 2u) << n;
      LImage want;
      ASSERT_TRUE(renderer.RenderFrame(never, c, frame.time, 96, 54, &want));
      ASSERT_EQ(frame.image.stride0, want.stride0);
      ASSERT_EQ(memcmp(frame.image.GetBits(), want.GetBits(), size_t(want.stride0) * 54), 0) << n;
    }
  }
}

TEST(CreateCompositionSource, NoCompositionGivesTheNullSource) {
  LFrameSourceRef source;
  CreateCompositionSource(&source, nullptr, nullptr, LVideoFormat(), 1);
  EXPECT_TRUE(source->HasFailed());
}

}  // namespace

// Takes frames like a video writer and notes their times and the colour in
// the middle of each.
class CountingVideoSink : public LVideoSink {
 public:
  CountingVideoSink(std::vector<int32_t>* times, std::vector<uint32_t>* colours) : times_(times), colours_(colours) {
    format_.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, 32, 18);
  }
  bool WriteFrame(LCancelCheck*, LVideoFrame* frame) override {
    if (!frame->image.IsValid() || frame->image.format != L_PIXEL_FORMAT_BGRA32) return false;
    uint32_t colour;
    std::memcpy(&colour, frame->image.GetBits() + 9 * frame->image.stride0 + 16 * 4, 4);
    times_->push_back(frame->time);
    colours_->push_back(colour & 0xFFFFFF);
    lastFrameTime_ = frame->time;
    return true;
  }

 private:
  std::vector<int32_t>* times_;
  std::vector<uint32_t>* colours_;
};

// The composition is the encode loop's source, directly or behind the
// render-ahead thread as the export places it: every frame of the duration
// arrives in order, drawn, and the sound is cut within one lead of the end.
TEST_F(CompositionSourceTest, RunsThroughTheEncodeLoop) {
  ASSERT_TRUE(gdiplus.Started());
  ANComposition* c = NewSourceComposition(&project, 1000, 16, 9);
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "render-ahead" : "direct");
    LEncodeJob job;
    LFrameSourceRef composition;
    CreateCompositionSource(&composition, &project, c, SourceFormat(L_PIXEL_FORMAT_BGRA32, 32, 18, 30), 1);
    if (ahead) {
      CreateRenderAheadSource(&job.frameSource, composition);
    } else {
      job.frameSource.Assign(composition);
    }
    composition.Reset();
    std::vector<int32_t> times;
    std::vector<uint32_t> colours;
    job.videoSink.Attach(new CountingVideoSink(&times, &colours));
    job.audioStream = LSampleStreamRef::FromPointer(new ktest::RampStream(44100, 2, 3 * 44100));
    auto* sound = new LCountingSampleSink(44100, 2);
    job.audioSink = LSampleSinkRef::FromPointer(sound);
    LSampleSinkRef keep = job.audioSink;
    LNeverCancel check;
    EXPECT_EQ(job.Run(check), L_DONE);
    ASSERT_EQ(times.size(), 30u);
    for (int n = 0; n < 30; ++n) EXPECT_EQ(times[size_t(n)], n * 1000 / 30) << n;
    for (uint32_t colour : colours) EXPECT_EQ(colour, 0xC82814u) << "the background, B 20 G 40 R 200";
    const int64_t soundMs = SamplesToMs(sound->FramesWritten(), 44100);
    EXPECT_GE(soundMs, 966);
    EXPECT_LT(soundMs, 1500);
  }
}
