/*
 * Runs particle nodes over synthetic upstream frames and compares the resulting bytes with the
 * plain input or with another node's frame. The first tests use a small node over a test particle
 * system. The fixture tests build the real effects through their settings, the snowflake node
 * maker or the object effect pass. A source holds the image and the frame times, a node wraps the
 * source, and GetFrame pulls one frame through both. The saved snowflake sprites and the sprite
 * folder outlive a single node, so tests that depend on them reset them before and after.
 */
#include "effects/ANParticleFilters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "KEffectFrames.h"
#include "KParticleKind.h"
#include "KTestSupport.h"
#include "effects/ANEffectCatalogue.h"
#include "effects/ANEffectFactory.h"
#include "effects/ANEffectsServices.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "model/ANModelHooks.h"
#include "model/ANPropertyTree.h"
#include "render/ANEffectGraph.h"

using ktest::GdiplusSession;
using ktest::KCancelAfter;
using ktest::KEffectFrames;
using ktest::KRateSettings;
using ktest::KTestSystem;

namespace {

// A node over the test kind: the settings copy, then the system.
class KTestNode : public ANParticleEffectFilter {
 public:
  // The base class is built first, so GetFormat() can already answer when system_ is initialised.
  // The three sprites are opaque white squares, so they show up against the black test frame.
  KTestNode(const LFrameSourceRef& upstream, const KRateSettings& settings, bool stepFailsFrame)
      : ANParticleEffectFilter(upstream, kConverting, kSprites, stepFailsFrame),
        settings_(settings),
        system_(&settings_, GetFormat(), upstream->GetLength(), 3) {
    for (int i = 0; i < 3; ++i) system_.FillSprite(i, 6, 6, 0xFFFFFFFFu);
  }
  KTestSystem& TestSystem() { return system_; }

 protected:
  // Answers with the node's own copy, so a test must change its settings before it builds the
  // node; later changes do not reach it.
  const ANParamNode& Settings() const override { return settings_; }
  ANParticleSystem& System() override { return system_; }

 private:
  // Must stay declared before system_: members are built in declaration order, and system_ is
  // given the address of this one.
  KRateSettings settings_;
  KTestSystem system_;
};

// Returns void because ASSERT_TRUE needs that. A failed allocation ends only this helper, and the
// calling test runs on.
void BlackFrame(LImage& image) {
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 48, 32));
  image.Fill(0xFF000000u);
}

// Size and stride are compared first, so memcmp runs only on images with the same row layout, and
// the byte count taken from a also fits b.
bool SameFilteredBytes(LImage& a, LImage& b) {
  return a.width == b.width && a.height == b.height && a.stride0 == b.stride0 &&
         std::memcmp(a.GetBits(), b.GetBits(), a.GetDataSize32()) == 0;
}

// One frame of a fresh node at the time.
bool FrameAlone(const KRateSettings& settings, int32_t time, LImage* out) {
  // Gives false when the node refuses the frame or the result cannot be assigned. The picture goes
  // to out because frame, node and source all end with this call.
  LImage black;
  BlackFrame(black);
  LFrameSourceRef source(new KEffectFrames(black, {time}, 60000));
  KTestNode node(source, settings, true);
  LVideoFrame frame;
  if (!node.GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) return false;
  return out->Assign(frame.image);
}

// One node, and so one particle system, serves a whole order. The orders step back and return
// (300, 1, 300), step back once (5000, 2000) and repeat a time (2000, 2000), so particles left
// over from an earlier request would show as a difference.
TEST(ParticleNode, FramesAskedInAnyOrderEqualFramesAskedAlone) {
  GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.Started());
  KRateSettings settings(20, 800);
  const std::vector<std::vector<int32_t>> orders = {{300, 1, 300}, {5000, 2000}, {2000, 2000}};
  for (const std::vector<int32_t>& order : orders) {
    LImage black;
    BlackFrame(black);
    // GetFrame takes no time, so the source must be given the same times in the same order as the
    // loop below expects them.
    LFrameSourceRef source(new KEffectFrames(black, order, 60000));
    KTestNode node(source, settings, true);
    for (int32_t time : order) {
      LVideoFrame frame;
      ASSERT_TRUE(node.GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
      LImage alone;
      ASSERT_TRUE(FrameAlone(settings, time, &alone));
      // Without this check two frames with nothing drawn on them would pass the equality test
      // below.
      EXPECT_FALSE(SameFilteredBytes(black, frame.image)) << time;
      EXPECT_TRUE(SameFilteredBytes(alone, frame.image)) << "time " << time;
    }
  }
}

TEST(ParticleNode, FrameRequestCases) {
  GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.Started());
  // Here result is what GetFrame must return, and drawn tells whether the frame must differ from
  // black; drawn is looked at only when result is true. The last two rows differ only in
  // stepFailsFrame: with a rate of 0 the same failed step either fails the request or lets the
  // undrawn frame through.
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
    // Set before the node is built, since the node copies the settings.
    settings.active = c.active;
    LImage black;
    BlackFrame(black);
    LFrameSourceRef source(c.upstreamFails ? new KEffectFrames(L_SOURCE_UPSTREAM_FAILED)
                                           : new KEffectFrames(black, {1000}, 60000));
    KTestNode node(source, settings, c.stepFailsFrame);
    LVideoFrame frame;
    EXPECT_EQ(c.result, node.GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << c.what;
    if (c.result) {
      EXPECT_EQ(c.drawn, !SameFilteredBytes(black, frame.image)) << c.what;
    }
  }
}

// The settings and the time 1000 match the drawing case above, so neither a zero rate nor a
// failing upstream accounts for the refusal.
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

// The set is a new[] array. Keeping it hands it to the cache, which may free it; taking it hands
// it back to the caller.
LImage* MakeSpriteSet() { return new LImage[33]; }

TEST(SnowflakeSpriteCache, TakeKeepRelease) {
  // The cache is shared by the whole process, so a set left by an earlier test must go before the
  // empty state can be checked.
  ReleaseSavedSnowflakeSprites();
  EXPECT_EQ(nullptr, TakeSavedSnowflakeSprites(640));
  LImage* first = MakeSpriteSet();
  KeepSavedSnowflakeSprites(first, 640);
  EXPECT_TRUE(HasSavedSnowflakeSprites());
  // Sprites fitted to another frame width are not handed out.
  EXPECT_EQ(nullptr, TakeSavedSnowflakeSprites(1280));
  // The refused request for 1280 must leave the set in place, so 640 still gets the very same
  // pointer.
  EXPECT_EQ(first, TakeSavedSnowflakeSprites(640));
  EXPECT_FALSE(HasSavedSnowflakeSprites());
  EXPECT_EQ(nullptr, TakeSavedSnowflakeSprites(640));  // never taken twice
  // From here the cache owns first again, and the pointer must not be used after the next call
  // frees it.
  KeepSavedSnowflakeSprites(first, 640);
  KeepSavedSnowflakeSprites(MakeSpriteSet(), 640);  // frees the first
  ReleaseSavedSnowflakeSprites();
  EXPECT_FALSE(HasSavedSnowflakeSprites());
}

// Threads taking and handing back sets at once never hold the same set.
TEST(SnowflakeSpriteCache, ASetIsNeverHeldTwice) {
  ReleaseSavedSnowflakeSprites();
  constexpr int kThreads = 4;
  // One slot per thread with the set it holds now, or null. A thread writes only its own slot and
  // reads the others.
  std::atomic<LImage*> holders[kThreads] = {};
  std::atomic<int> clashes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing t. The arrays are
    // captured by reference and stay alive until the joins below.
    threads.emplace_back([t, &holders, &clashes] {
      for (int i = 0; i < 2000; ++i) {
        LImage* sprites = TakeSavedSnowflakeSprites(320);
        // The cache keeps one set at most, so threads that find it empty make their own.
        if (!sprites) sprites = MakeSpriteSet();
        // Store first, then scan. With sequentially consistent atomics, two threads holding the
        // same set cannot both miss each other unless one has already cleared its slot.
        holders[t] = sprites;
        for (int other = 0; other < kThreads; ++other) {
          if (other != t && holders[other] == sprites) ++clashes;
        }
        // Cleared before the set goes back. In the other order another thread could rightly take
        // the set, or get a new one at a freed address, and still find the old pointer here, which
        // would count as a clash.
        holders[t] = nullptr;
        KeepSavedSnowflakeSprites(sprites, 320);
      }
    });
  }
  // All threads must end before the count is read and before the locals they refer to go away.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, clashes.load());
  ReleaseSavedSnowflakeSprites();
}

using FrameList = std::vector<std::unique_ptr<LImage>>;

// The particle effects' own nodes, with sprites from an empty folder (white
// squares) on 64 x 48 frames.
class ParticleEffectNodeTest : public ::testing::Test {
 protected:
  // The saved sprites are dropped last, so each test starts without a set loaded from another
  // folder.
  void SetUp() override {
    ASSERT_TRUE(gdiplus_.Started());
    ASSERT_TRUE(CreateUniqueTempFolder(folder_));
    SetParticleSpriteFolder(folder_);
    InstallEffectsServices();
    ReleaseSavedSnowflakeSprites();
  }
  // The folder setting is cleared before the folder is deleted, so it never names a folder that is
  // gone.
  void TearDown() override {
    ReleaseSavedSnowflakeSprites();
    SetParticleSpriteFolder(nullptr);
    DeleteFolderTree(folder_);
  }

  // Frames of the effect's node at the times, one node for all of them.
  static bool Frames(const ANParamNode& settings, int format, const std::vector<int32_t>& times, FrameList* out,
                     LImage* input, int width = 64, int height = 48) {
    // Allocates and fills input itself, so the caller can compare the results with the plain
    // picture afterwards. Any failure on the way gives false.
    if (!input->Allocate(format, width, height)) return false;
    input->Fill(0xFF204060u);
    LFrameSourceRef source(new KEffectFrames(*input, times, 60000));
    LFrameSourceRef node;
    if (!settings.CreateVideoFilter(&node, source, input->Info())) return false;
    out->clear();
    for (size_t i = 0; i < times.size(); ++i) {
      LVideoFrame frame;
      // The entry is added before the frame is asked for, so after a failure the last entry is an
      // image without a picture.
      out->push_back(std::make_unique<LImage>());
      if (!node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT) || !out->back()->Assign(frame.image)) return false;
    }
    return true;
  }

  // A member, so the session lasts until after TearDown has released the saved sprites.
  GdiplusSession gdiplus_;
  wchar_t folder_[L_PATH_UNITS] = {};
};

// Every effect's settings build its node, which draws particles on some
// frame and gives a frame asked again exactly as before. The frame is wide
// enough for snow's flakes (W / 68 pixels) to cover whole pixels.
TEST_F(ParticleEffectNodeTest, EveryEffectDrawsItsParticles) {
  const int32_t ids[] = {AN_FX_BALLOONS, AN_FX_SNOWFLAKES, AN_FX_SNOW,  AN_FX_PIXIE_DUST,
                         AN_FX_FIREWORKS, AN_FX_PETALS,    AN_FX_STARS, AN_FX_FIRE};
  // 1500 stands at index 1 and again at index 4, with later times between, so the second request
  // makes the node go back.
  const std::vector<int32_t> times = {500, 1500, 3000, 6000, 1500};
  for (int32_t id : ids) {
    std::unique_ptr<ANParamNode> settings(CreateEffectSettings(id));
    ASSERT_TRUE(settings) << id;
    FrameList frames;
    LImage input;
    // 272 / 68 gives flakes of 4 pixels; the default width of 64 would give less than one.
    ASSERT_TRUE(Frames(*settings, L_PIXEL_FORMAT_BGRA32, times, &frames, &input, 272, 153)) << id;
    bool drawn = false;
    // One changed frame is enough, as an effect need not show a particle at each of the times.
    for (auto& frame : frames) drawn |= !SameFilteredBytes(input, *frame);
    EXPECT_TRUE(drawn) << id;
    EXPECT_TRUE(SameFilteredBytes(*frames[1], *frames[4])) << id;
  }
}

// Frames asked 300, 1, 300 (and other orders) equal frames asked alone.
TEST_F(ParticleEffectNodeTest, FramesDoNotDependOnTheOrderAsked) {
  const std::vector<std::vector<int32_t>> orders = {{300, 1, 300}, {5000, 2000}};
  for (int32_t id : {AN_FX_SNOWFLAKES, AN_FX_FIREWORKS, AN_FX_PIXIE_DUST}) {
    std::unique_ptr<ANParamNode> settings(CreateEffectSettings(id));
    ASSERT_TRUE(settings);
    for (const std::vector<int32_t>& order : orders) {
      FrameList frames;
      LImage input;
      ASSERT_TRUE(Frames(*settings, L_PIXEL_FORMAT_BGRA32, order, &frames, &input));
      for (size_t i = 0; i < order.size(); ++i) {
        FrameList alone;
        // Each call builds a new node, so the order 300, 1, 300 is checked with one shared node
        // and three single ones.
        ASSERT_TRUE(Frames(*settings, L_PIXEL_FORMAT_BGRA32, {order[i]}, &alone, &input));
        EXPECT_TRUE(SameFilteredBytes(*alone[0], *frames[i])) << id << " at " << order[i];
      }
    }
  }
}

// Fireworks draw on the upstream's own pixel format; the others convert.
TEST_F(ParticleEffectNodeTest, OnlyFireworksKeepThePixelFormat) {
  struct Case {
    int32_t id;
    int expected;
  } cases[] = {{AN_FX_FIREWORKS, L_PIXEL_FORMAT_BGR24}, {AN_FX_BALLOONS, L_PIXEL_FORMAT_BGRA32}};
  for (const Case& c : cases) {
    std::unique_ptr<ANParamNode> settings(CreateEffectSettings(c.id));
    FrameList frames;
    LImage input;
    // Both effects get the same 24-bit input, so a 32-bit result can only come from the node's
    // conversion.
    ASSERT_TRUE(Frames(*settings, L_PIXEL_FORMAT_BGR24, {1500}, &frames, &input)) << c.id;
    EXPECT_EQ(c.expected, frames[0]->format) << c.id;
  }
}

// Without a rate Snow and Snowflakes fail the frame; the others pass it on.
TEST_F(ParticleEffectNodeTest, NoRateFailsOnlySnowAndSnowflakes) {
  struct Case {
    int32_t id;
    bool result;
  } cases[] = {{AN_FX_SNOW, false}, {AN_FX_SNOWFLAKES, false}, {AN_FX_BALLOONS, true}, {AN_FX_PETALS, true}};
  for (const Case& c : cases) {
    std::unique_ptr<ANParamNode> settings(CreateEffectSettings(c.id));
    // The rate is written through the pointer to stored integer 0, before Frames builds the node.
    // A Balloons step fails at rate 0 just as a Snow step does, so the two results differ by
    // whether the node lets a failed step fail the frame.
    ANEffectSettings* effect = dynamic_cast<ANEffectSettings*>(settings.get());
    ASSERT_TRUE(effect && effect->GetStoredInteger(0));
    *effect->GetStoredInteger(0) = 0;
    FrameList frames;
    LImage input;
    EXPECT_EQ(c.result, Frames(*settings, L_PIXEL_FORMAT_BGRA32, {1500}, &frames, &input)) << c.id;
    if (c.result) {
      EXPECT_TRUE(SameFilteredBytes(input, *frames[0])) << c.id;
    }
  }
}

// The renderer's Snowflakes node loads its sprites once; later nodes take
// the saved set and draw the same frames.
TEST_F(ParticleEffectNodeTest, SnowflakeSpriteFilterReusesTheSavedSprites) {
  std::unique_ptr<ANEffect> effect(CreateEffectNode(nullptr, AN_FX_SNOWFLAKES));
  ASSERT_TRUE(effect);
  LImage input;
  ASSERT_TRUE(input.Allocate(L_PIXEL_FORMAT_BGRA32, 64, 48));
  input.Fill(0xFF000000u);
  LImage first;
  for (int round = 0; round < 3; ++round) {
    LFrameSourceRef source(new KEffectFrames(input, {2500}, 60000));
    // Empty in round 0 because SetUp released the set; in rounds 1 and 2 the previous round has
    // handed its set back.
    EXPECT_EQ(round > 0, HasSavedSnowflakeSprites()) << round;
    LFrameSourceRef node;
    ASSERT_TRUE(MakeSnowflakeNode(effect.get(), source, &node));
    EXPECT_FALSE(HasSavedSnowflakeSprites()) << round;  // taken by the node
    LVideoFrame frame;
    ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
    // Hands the sprites back only after the frame is drawn, since the node needs them until then.
    KeepSnowflakeSprites(node);
    EXPECT_TRUE(HasSavedSnowflakeSprites());
    EXPECT_FALSE(SameFilteredBytes(input, frame.image));
    if (round == 0) {
      ASSERT_TRUE(first.Assign(frame.image));
    } else {
      EXPECT_TRUE(SameFilteredBytes(first, frame.image)) << round;
    }
  }
  // A frame of another width loads its own sprites.
  LImage wide;
  // The saved set was fitted to width 64, so the request for 96 must leave it in the cache. No
  // frame is drawn here, so the picture is never filled.
  ASSERT_TRUE(wide.Allocate(L_PIXEL_FORMAT_BGRA32, 96, 48));
  LFrameSourceRef source(new KEffectFrames(wide, {2500}, 60000));
  LFrameSourceRef node;
  ASSERT_TRUE(MakeSnowflakeNode(effect.get(), source, &node));
  EXPECT_TRUE(HasSavedSnowflakeSprites());
}

// The object effect pass draws an enabled Snowflakes effect over the chain;
// a disabled one draws nothing.
TEST_F(ParticleEffectNodeTest, EffectPassDrawsEnabledSnowflakes) {
  LImage layer;
  ASSERT_TRUE(layer.Allocate(L_PIXEL_FORMAT_BGRA32, 64, 48));
  layer.Fill(0xFF000000u);
  for (bool enabled : {true, false}) {
    ANEffectList effects;
    ANEffect* effect = CreateEffectNode(nullptr, AN_FX_SNOWFLAKES);
    ASSERT_TRUE(effect);
    effect->enabled = enabled ? 1 : 0;
    ANPropertyNode::AppendChild(effect, &effects.children);
    // Present in both runs below, so its change to the layer cancels out and only the snowflakes
    // can make the results differ.
    ANEffect* negative = CreateEffectNode(nullptr, 3);  // keeps the chain enabled
    ASSERT_TRUE(negative);
    ANPropertyNode::AppendChild(negative, &effects.children);
    LNeverCancel never;
    LImage result, negated;
    ASSERT_TRUE(RunObjectEffectGraph(never, layer, &effects, 2500, 1.0, &result)) << enabled;
    // The list holds this same node, so switching it off here changes the second run. When it was
    // off from the start, both runs use the same chain and must match.
    effect->enabled = 0;
    ASSERT_TRUE(RunObjectEffectGraph(never, layer, &effects, 2500, 1.0, &negated));
    EXPECT_EQ(enabled, !SameFilteredBytes(negated, result)) << enabled;
  }
}

}  // namespace
