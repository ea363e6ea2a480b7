#include "effects/ANParticleFilters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "KEffectFrames.h"
#include "KParticleKind.h"
#include "KTestSupport.h"

using namespace ktest;

namespace {

// A node over the test kind: the settings copy, then the system.
class KTestNode : public ANParticleEffectFilter {
 public:
  KTestNode(const LFrameSourceRef& upstream, const KRateSettings& settings, bool stepFailsFrame)
      : ANParticleEffectFilter(upstream, kConverting, kSprites, stepFailsFrame),
        settings_(settings),
        system_(&settings_, GetFormat(), upstream->GetLength(), 3) {
    for (int i = 0; i < 3; ++i) system_.FillSprite(i, 6, 6, 0xFFFFFFFFu);
  }
  KTestSystem& TestSystem() { return system_; }

 protected:
  const ANParamNode& Settings() const override { return settings_; }
  ANParticleSystem& System() override { return system_; }

 private:
  KRateSettings settings_;
  KTestSystem system_;
};

void BlackFrame(LImage& image) {
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 48, 32));
  image.Fill(0xFF000000u);
}

bool SameBytes(LImage& a, LImage& b) {
  return a.width == b.width && a.height == b.height && a.stride0 == b.stride0 &&
         std::memcmp(a.GetBits(), b.GetBits(), a.GetDataSize32()) == 0;
}

// One frame of a fresh node at the time.
bool FrameAlone(const KRateSettings& settings, int32_t time, LImage* out) {
  LImage black;
  BlackFrame(black);
  LFrameSourceRef source(new KEffectFrames(black, {time}, 60000));
  KTestNode node(source, settings, true);
  LVideoFrame frame;
  if (!node.GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) return false;
  return out->Assign(frame.image);
}

TEST(ParticleNode, FramesAskedInAnyOrderEqualFramesAskedAlone) {
  GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.Started());
  KRateSettings settings(20, 800);
  const std::vector<std::vector<int32_t>> orders = {{300, 1, 300}, {5000, 2000}, {2000, 2000}};
  for (const std::vector<int32_t>& order : orders) {
    LImage black;
    BlackFrame(black);
    LFrameSourceRef source(new KEffectFrames(black, order, 60000));
    KTestNode node(source, settings, true);
    for (int32_t time : order) {
      LVideoFrame frame;
      ASSERT_TRUE(node.GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
      LImage alone;
      ASSERT_TRUE(FrameAlone(settings, time, &alone));
      EXPECT_FALSE(SameBytes(black, frame.image)) << time;
      EXPECT_TRUE(SameBytes(alone, frame.image)) << "time " << time;
    }
  }
}

TEST(ParticleNode, FrameRequestCases) {
  GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.Started());
  struct Case {
    const char* what;
    int32_t pf;
    bool active, stepFailsFrame, upstreamFails;
    bool result, drawn;
  } cases[] = {
      {"draws", 20, true, true, false, true, true},
      {"upstream failure fails first", 20, true, true, true, false, false},
      {"inactive settings pass the frame", 20, false, true, false, true, false},
      {"failed step fails the frame", 0, true, true, false, false, false},
      {"failed step ignored", 0, true, false, false, true, false},
  };
  for (const Case& c : cases) {
    KRateSettings settings(c.pf, 800);
    settings.active = c.active;
    LImage black;
    BlackFrame(black);
    LFrameSourceRef source(c.upstreamFails ? new KEffectFrames(L_SOURCE_UPSTREAM_FAILED)
                                           : new KEffectFrames(black, {1000}, 60000));
    KTestNode node(source, settings, c.stepFailsFrame);
    LVideoFrame frame;
    EXPECT_EQ(c.result, node.GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << c.what;
    if (c.result) {
      EXPECT_EQ(c.drawn, !SameBytes(black, frame.image)) << c.what;
    }
  }
}

TEST(ParticleNode, CancelledRequestFails) {
  KRateSettings settings(20, 800);
  LImage black;
  BlackFrame(black);
  LFrameSourceRef source(new KEffectFrames(black, {1000}, 60000));
  KTestNode node(source, settings, true);
  KCancelAfter cancel(0);
  LVideoFrame frame;
  EXPECT_FALSE(node.GetFrame(&cancel, &frame, L_NO_WAIT_LIMIT));
}

LImage* MakeSpriteSet() { return new LImage[33]; }

TEST(SnowflakeSpriteCache, TakeKeepRelease) {
  ReleaseSavedSnowflakeSprites();
  EXPECT_EQ(nullptr, TakeSavedSnowflakeSprites(640));
  LImage* first = MakeSpriteSet();
  KeepSavedSnowflakeSprites(first, 640);
  EXPECT_TRUE(HasSavedSnowflakeSprites());
  // Sprites fitted to another frame width are not handed out.
  EXPECT_EQ(nullptr, TakeSavedSnowflakeSprites(1280));
  EXPECT_EQ(first, TakeSavedSnowflakeSprites(640));
  EXPECT_FALSE(HasSavedSnowflakeSprites());
  EXPECT_EQ(nullptr, TakeSavedSnowflakeSprites(640));  // never taken twice
  KeepSavedSnowflakeSprites(first, 640);
  KeepSavedSnowflakeSprites(MakeSpriteSet(), 640);  // frees the first
  ReleaseSavedSnowflakeSprites();
  EXPECT_FALSE(HasSavedSnowflakeSprites());
}

// Threads taking and handing back sets at once never hold the same set.
TEST(SnowflakeSpriteCache, ASetIsNeverHeldTwice) {
  ReleaseSavedSnowflakeSprites();
  constexpr int kThreads = 4;
  std::atomic<LImage*> holders[kThreads] = {};
  std::atomic<int> clashes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &holders, &clashes] {
      for (int i = 0; i < 2000; ++i) {
        LImage* sprites = TakeSavedSnowflakeSprites(320);
        if (!sprites) sprites = MakeSpriteSet();
        holders[t] = sprites;
        for (int other = 0; other < kThreads; ++other) {
          if (other != t && holders[other] == sprites) ++clashes;
        }
        holders[t] = nullptr;
        KeepSavedSnowflakeSprites(sprites, 320);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, clashes.load());
  ReleaseSavedSnowflakeSprites();
}

}  // namespace
