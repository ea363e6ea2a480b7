#include "effects/ANParticleKinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "ANParticleFramesExpected.h"
#include "ANParticleKindsExpected.h"
#include "KParticleKind.h"
#include "effects/ANEffectCatalogue.h"
#include "effects/ANParticleDraw.h"
#include "effects/ANParticleFilters.h"
#include "gen/LFile.h"
#include "gen/LPath.h"

namespace {

constexpr int kKindW = 192, kKindH = 108;
constexpr int32_t kKindDuration = 1000000;
const RECT kKindFrame = {0, 0, kKindW, kKindH};

std::unique_ptr<ANParticleSystem> MakeSystem(ANParticleSettings* s, int width = kKindW, int height = kKindH,
                                             int32_t duration = kKindDuration) {
  const LVideoFormat f = ktest::FrameFormat(width, height);
  switch (s->kind) {
    case AN_FX_BALLOONS: return std::make_unique<ANBalloonSystem>(static_cast<ANBalloonsSettings*>(s), f, duration);
    case AN_FX_SNOWFLAKES:
      return std::make_unique<ANSnowflakeSystem>(static_cast<ANSnowflakesSettings*>(s), f, duration);
    case AN_FX_SNOW: return std::make_unique<ANSnowSystem>(static_cast<ANSnowSettings*>(s), f, duration);
    case AN_FX_PIXIE_DUST:
      return std::make_unique<ANPixieDustSystem>(static_cast<ANPixieDustSettings*>(s), f, duration);
    case AN_FX_FIREWORKS:
      return std::make_unique<ANFireworksSystem>(static_cast<ANFireworksSettings*>(s), f, duration);
    case AN_FX_PETALS: return std::make_unique<ANPetalSystem>(static_cast<ANPetalsSettings*>(s), f, duration);
    case AN_FX_STARS: return std::make_unique<ANStarSystem>(static_cast<ANStarsSettings*>(s), f, duration);
    default: return std::make_unique<ANFireSystem>(static_cast<ANFireSettings*>(s), f, duration);
  }
}

// Sprite i becomes a white (20 + 2i) x (30 + i) picture, as the reference
// assumes; Snow keeps its drawn disc.
void GiveTestSprites(ANParticleSystem& system, int kind) {
  if (kind == AN_FX_SNOW) {
    system.LoadSprites();
    return;
  }
  for (int i = 0; i < system.GetSpriteCount(); ++i) {
    LImage* sprite = system.SpriteAt(i);
    ASSERT_NE(sprite, nullptr);
    ASSERT_TRUE(sprite->Allocate(L_PIXEL_FORMAT_BGRA32, 20 + 2 * i, 30 + i));
    sprite->Fill(0xFFFFFFFFu);
  }
}

using OwnedParticleSettings = std::unique_ptr<ANParticleSettings>;
OwnedParticleSettings MakeParticleKind(int32_t id) {
  return OwnedParticleSettings(static_cast<ANParticleSettings*>(CreateEffectSettings(id)));
}

// The cases of particle_kinds_reference.py, in its order.
struct ReferenceCase {
  int32_t id;
  std::function<void(ANParticleSettings*)> change;
};
const ReferenceCase kReferenceCases[] = {
    {AN_FX_BALLOONS, nullptr},
    {AN_FX_BALLOONS,
     [](ANParticleSettings* s) {
       auto* b = static_cast<ANBalloonsSettings*>(s);
       b->ftb = true;
       b->usedefaultcolor = false;
       for (int i = 0; i < 6; ++i) b->colours[i] = uint32_t(0x10 * (i + 1));
       b->wa.track.value = 9;
     }},
    {AN_FX_SNOWFLAKES, nullptr},
    {AN_FX_SNOWFLAKES, [](ANParticleSettings* s) { static_cast<ANSnowflakesSettings*>(s)->dv.track.value = 0; }},
    {AN_FX_SNOW, nullptr},
    {AN_FX_SNOW, [](ANParticleSettings* s) { static_cast<ANSnowSettings*>(s)->dv.track.value = 0; }},
    {AN_FX_PIXIE_DUST, nullptr},
    {AN_FX_PIXIE_DUST,
     [](ANParticleSettings* s) {
       auto* p = static_cast<ANPixieDustSettings*>(s);
       p->randsize = true;
       p->pulseintensity.track.value = 0.5;
       p->speed.track.value = 0;
     }},
    {AN_FX_FIREWORKS, nullptr},
    {AN_FX_PETALS, nullptr},
    {AN_FX_PETALS,
     [](ANParticleSettings* s) {
       s->usedefaultcolor = false;
       s->randsize = true;
       for (int i = 0; i < 6; ++i) s->colours[i] = uint32_t(i + 1);
     }},
    {AN_FX_STARS, nullptr},
    {AN_FX_STARS,
     [](ANParticleSettings* s) {
       auto* t = static_cast<ANStarsSettings*>(s);
       t->posx.track.value = -40;
       t->posy.track.value = 60;
       t->sizex.track.value = 0;
       t->sizey.track.value = 0;
       t->randsize = true;
     }},
    {AN_FX_FIRE, nullptr},
};

bool Close(double got, double want, double tolerance) {
  return std::fabs(got - want) <= tolerance * std::max(1.0, std::fabs(want));
}

// Every case and time of the reference: the number of living particles and,
// for the first ones in list order, where Update puts them, whether they are
// visible and what the getters answer. Positions may differ by one pixel
// where a float product lands on a whole number.
TEST(ANParticleKinds, SeededSequencesFollowTheReference) {
  for (const kexpected::KStep& step : kexpected::kSteps) {
    const ReferenceCase& c = kReferenceCases[step.caseIndex];
    SCOPED_TRACE(testing::Message() << "case " << step.caseIndex << " at " << step.time);
    OwnedParticleSettings s = MakeParticleKind(c.id);
    if (c.change) c.change(s.get());
    std::unique_ptr<ANParticleSystem> system = MakeSystem(s.get());
    GiveTestSprites(*system, c.id);
    ASSERT_TRUE(system->Step(step.time));
    int count = 0;
    for (ANParticle* p = system->GetParticles(); p; p = p->next, ++count) {
      if (count >= kexpected::kParticleLimit) continue;
      const kexpected::KParticle& want = step.first[count];
      POINT at;
      EXPECT_EQ(p->Update(step.time, kKindFrame, &at), want.visible) << count;
      EXPECT_NEAR(at.x, want.x, 1) << count;
      EXPECT_NEAR(at.y, want.y, 1) << count;
      EXPECT_TRUE(Close(p->GetScale(step.time), want.scale, 1e-5)) << count << " " << p->GetScale(step.time);
      EXPECT_TRUE(Close(p->GetRotation(step.time), want.rotation, 1e-4)) << count << " " << p->GetRotation(step.time);
      EXPECT_TRUE(Close(p->GetOpacity(step.time), want.opacity, 1e-5)) << count;
      uint32_t colour = 0;
      p->GetColor(&colour, step.time);
      EXPECT_EQ(colour, want.colour) << count;
      EXPECT_EQ(p->spriteIndex, want.sprite) << count;
    }
    EXPECT_EQ(count, step.count);
    int trails = 0;
    for (ANTrailParticle* t = system->GetTrails(); t; t = t->next, ++trails) {
      if (trails >= 3) continue;
      ANTrailPoint points[AN_TRAIL_POINT_COUNT];
      t->Update(step.time, kKindFrame, points);
      for (int i = 0; i < AN_TRAIL_POINT_COUNT; ++i) {
        EXPECT_NEAR(points[i].x, step.trails[trails].x[i], 0.01) << trails << " " << i;
        EXPECT_NEAR(points[i].y, step.trails[trails].y[i], 0.01) << trails << " " << i;
      }
    }
    EXPECT_EQ(trails, step.trailCount);
  }
}

struct Snapshot {
  std::vector<double> values;
  bool operator==(const Snapshot& o) const { return values == o.values; }
};

Snapshot Take(ANParticleSystem& system, int32_t time) {
  Snapshot s;
  for (ANParticle* p = system.GetParticles(); p; p = p->next) {
    POINT at;
    uint32_t colour = 0;
    const bool visible = p->Update(time, kKindFrame, &at);
    p->GetColor(&colour, time);
    s.values.insert(s.values.end(), {double(visible), double(at.x), double(at.y), p->GetScale(time),
                                     p->GetRotation(time), p->GetOpacity(time), double(colour),
                                     double(p->spriteIndex), double(p->birth), double(p->lifetime)});
  }
  for (ANTrailParticle* t = system.GetTrails(); t; t = t->next) {
    ANTrailPoint points[AN_TRAIL_POINT_COUNT];
    s.values.push_back(t->Update(time, kKindFrame, points));
    for (const ANTrailPoint& q : points) s.values.insert(s.values.end(), {q.x, q.y});
  }
  return s;
}

// A frame depends on its time only: steps in any order, repeated or after
// other frames give what a fresh system gives.
TEST(ANParticleKinds, FramesDoNotDependOnTheOrderOfSteps) {
  const int32_t orders[][4] = {{5000, 0, 2000, 2000}, {2000, 2000, 9000, 2000}, {-5, 30000, 1, 2000}};
  for (int32_t id : {AN_FX_BALLOONS, AN_FX_SNOWFLAKES, AN_FX_SNOW, AN_FX_PIXIE_DUST, AN_FX_FIREWORKS, AN_FX_PETALS,
                     AN_FX_STARS, AN_FX_FIRE}) {
    OwnedParticleSettings s = MakeParticleKind(id);
    std::unique_ptr<ANParticleSystem> fresh = MakeSystem(s.get());
    GiveTestSprites(*fresh, id);
    ASSERT_TRUE(fresh->Step(2000));
    const Snapshot want = Take(*fresh, 2000);
    EXPECT_FALSE(want.values.empty()) << id;
    for (const auto& order : orders) {
      std::unique_ptr<ANParticleSystem> system = MakeSystem(s.get());
      GiveTestSprites(*system, id);
      for (int32_t t : order) system->Step(t);
      EXPECT_TRUE(Take(*system, 2000) == want) << id << " after " << order[0] << ", " << order[1];
    }
  }
}

TEST(ANParticleKinds, RatesAndSpritesThatStopAStep) {
  struct Case {
    int32_t id;
    int32_t pf;
    bool sprites;
    bool answer;
    const char* what;
  } cases[] = {
      {AN_FX_BALLOONS, 0, true, false, "no rate"},
      {AN_FX_SNOW, 0, true, false, "no rate"},
      {AN_FX_PETALS, -1, true, false, "a negative rate"},
      {AN_FX_FIRE, -3, true, false, "a negative rate"},
      {AN_FX_STARS, 2, true, true, "a usable rate"},
      {AN_FX_BALLOONS, 5, false, false, "no usable sprite"},
      {AN_FX_PIXIE_DUST, 5, false, false, "no usable sprite"},
      {AN_FX_PETALS, 5, false, false, "no usable sprite"},
      {AN_FX_FIRE, 5, false, false, "no usable sprite"},
  };
  for (const Case& c : cases) {
    OwnedParticleSettings s = MakeParticleKind(c.id);
    s->pf = c.pf;
    std::unique_ptr<ANParticleSystem> system = MakeSystem(s.get());
    if (c.sprites) GiveTestSprites(*system, c.id);
    EXPECT_EQ(system->Step(1000), c.answer) << c.id << ": " << c.what;
  }
  // No upstream length: nothing to draw and nothing wrong.
  OwnedParticleSettings snow = MakeParticleKind(AN_FX_SNOW);
  std::unique_ptr<ANParticleSystem> empty = MakeSystem(snow.get(), kKindW, kKindH, 0);
  EXPECT_TRUE(empty->Step(1000));
  EXPECT_EQ(empty->GetParticles(), nullptr);
}

// A rate that reaches the settings other than through their text (an effect
// node of a damaged project) gets the bound the text reader keeps: births
// at least 1 ms apart, so a step's work stays bounded.
TEST(ANParticleKinds, RatesAreBoundedForEverySource) {
  for (int32_t id : {AN_FX_SNOW, AN_FX_STARS, AN_FX_FIRE}) {
    OwnedParticleSettings s = MakeParticleKind(id);
    s->pf = 5000;
    s->lt = 100000;
    std::unique_ptr<ANParticleSystem> system = MakeSystem(s.get());
    GiveTestSprites(*system, id);
    ASSERT_TRUE(system->Step(100));
    int count = 0;
    for (ANParticle* p = system->GetParticles(); p; p = p->next) ++count;
    EXPECT_EQ(count, 101) << id;  // births 0, 1, ..., 100
  }
}

// A rising balloon with a 100-pixel sprite in a 1,080-pixel frame starts 50
// pixels below the bottom edge and crosses the frame in its lifetime.
TEST(ANParticleKinds, BalloonsCrossTheFrameInTheirLifetime) {
  OwnedParticleSettings s = MakeParticleKind(AN_FX_BALLOONS);
  std::unique_ptr<ANParticleSystem> system = MakeSystem(s.get(), 1920, 1080);
  ASSERT_TRUE(system->SpriteAt(0)->Allocate(L_PIXEL_FORMAT_BGRA32, 100, 100));
  ASSERT_TRUE(system->Step(0));
  ANParticle* first = system->GetParticles();
  ASSERT_NE(first, nullptr);
  const RECT frame = {0, 0, 1920, 1080};
  const struct {
    int32_t time;
    int32_t y;
  } path[] = {{0, 1130}, {1500, 1130 - 590}, {3000, -50}};
  for (const auto& p : path) {
    POINT at;
    first->Update(p.time, frame, &at);
    EXPECT_EQ(at.y, p.y) << p.time;
  }
}

// With no gravity a burst of the default shape ends on a circle of radius
// burst size x half the larger frame side around the burst point.
TEST(ANParticleKinds, FireworkBurstEndsOnTheShape) {
  OwnedParticleSettings s = MakeParticleKind(AN_FX_FIREWORKS);
  auto& f = static_cast<ANFireworksSettings&>(*s);
  f.grav.track.value = 0;
  f.randsize = false;
  f.pf = 1;
  std::unique_ptr<ANParticleSystem> system = MakeSystem(s.get());
  GiveTestSprites(*system, AN_FX_FIREWORKS);
  const int32_t end = 500 + f.lt - 1;
  ASSERT_TRUE(system->Step(end));
  const double radius = 0.25 * kKindW * 0.5;
  int sparks = 0;
  for (ANParticle* p = system->GetParticles(); p && p->birth == 500; p = p->next, ++sparks) {
    POINT at;
    p->Update(end, kKindFrame, &at);
    EXPECT_NEAR(std::hypot(at.x - p->x, at.y - p->y), radius, 3.0) << sparks;  // two truncations per axis
  }
  EXPECT_EQ(sparks, 16);
}

TEST(ANParticleKinds, FireColourTable) {
  uint32_t table[AN_FIRE_COLOUR_COUNT];
  // One stop: every entry is its colour.
  ANGradientStop only(0xFF336699, 0.3f);
  BuildFireColourTable(&only, table);
  for (uint32_t c : table) EXPECT_EQ(c, 0x996633u);
  // Black to white: entry i holds the gradient at i / 101 (so entry 100 is
  // not quite white).
  ANGradientStop white(0xFFFFFFFF, 1.0f);
  ANGradientStop black(0xFF000000, 0.0f);
  black.next = &white;
  BuildFireColourTable(&black, table);
  const struct {
    int index;
    uint32_t grey;
  } entries[] = {{0, 0}, {1, 3}, {50, 126}, {100, 252}};
  for (const auto& e : entries) EXPECT_EQ(table[e.index], e.grey * 0x010101u) << e.index;
  // A stop list that ends early keeps every channel a byte.
  ANGradientStop red(0xFFFF0000, 0.2f);
  ANGradientStop blue(0xFF0000FF, 0.0f);
  blue.next = &red;
  BuildFireColourTable(&blue, table);
  EXPECT_EQ(table[0], 0xFF0000u);
  EXPECT_EQ(table[100], 0x0000FFu);
  BuildFireColourTable(nullptr, table);
  for (uint32_t c : table) EXPECT_EQ(c, 0u);
}

// The drawn Snow flake: opaque white with alpha trunc((1 - min(q^(1 - f), 1))
// x 255), q the squared distance from pixel (r - 1, r - 1) over r^2; r = 2 in
// a 192-pixel frame.
TEST(ANParticleKinds, SnowDrawsASoftDisc) {
  struct Case {
    double f;
    int i, j;
    int alpha;
  } cases[] = {
      {0, 1, 1, 255}, {0, 0, 0, 127}, {0, 0, 1, 191}, {0, 3, 3, 0},  {0, 3, 1, 0},
      {0.5, 0, 0, 74}, {0.5, 1, 1, 255}, {1, 1, 1, 0}, {1, 0, 0, 0},   {2, 1, 1, 0},
  };
  for (const Case& c : cases) {
    OwnedParticleSettings s = MakeParticleKind(AN_FX_SNOW);
    static_cast<ANSnowSettings&>(*s).f.track.value = c.f;
    std::unique_ptr<ANParticleSystem> system = MakeSystem(s.get());
    system->LoadSprites();
    LImage* sprite = system->SpriteAt(0);
    ASSERT_TRUE(sprite && sprite->IsValid());
    ASSERT_EQ(sprite->width, 4);
    ASSERT_EQ(sprite->height, 4);
    const uint8_t* p = sprite->GetBits() + c.j * sprite->stride0 + 4 * c.i;
    EXPECT_EQ(p[0] + p[1] + p[2], 3 * 255);
    EXPECT_EQ(p[3], c.alpha) << c.f << " at " << c.i << "," << c.j;
  }
}

TEST(ANParticleKinds, FireworksDrawADotFittedToTheFrame) {
  OwnedParticleSettings s = MakeParticleKind(AN_FX_FIREWORKS);
  std::unique_ptr<ANParticleSystem> system = MakeSystem(s.get());
  system->LoadSprites();
  LImage* dot = system->SpriteAt(0);
  ASSERT_TRUE(dot && dot->IsValid());
  EXPECT_EQ(dot->width, 50);  // trunc(192 x 500 / 1920)
  EXPECT_EQ(dot->height, 50);
  auto alpha = [&](int x, int y) { return dot->GetBits()[y * dot->stride0 + 4 * x + 3]; };
  EXPECT_GT(alpha(25, 25), 200);
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_LT(alpha(25, 2), alpha(25, 12));
  EXPECT_EQ(alpha(2, 25), alpha(25, 2));
}

// Drawn over a black frame by the kind's renderers: pixels change only
// inside the boxes of the visible particles (and trails), something is drawn,
// and the same frame drawn again is identical. Red balloons stay red.
TEST(ANParticleKinds, FramesDrawOnlyWhereParticlesAre) {
  for (int32_t id : {AN_FX_BALLOONS, AN_FX_SNOWFLAKES, AN_FX_SNOW, AN_FX_PIXIE_DUST, AN_FX_FIREWORKS, AN_FX_PETALS,
                     AN_FX_STARS, AN_FX_FIRE}) {
    SCOPED_TRACE(id);
    const int32_t time = id == AN_FX_FIREWORKS ? 1400 : 2000;
    OwnedParticleSettings s = MakeParticleKind(id);
    std::unique_ptr<ANParticleSystem> system = MakeSystem(s.get());
    GiveTestSprites(*system, id);
    std::vector<uint8_t> inside(size_t(kKindW) * kKindH, 0);
    auto mark = [&](double cx, double cy, double half) {
      for (int y = std::max(0, int(cy - half)); y < std::min(kKindH, int(cy + half) + 1); ++y)
        for (int x = std::max(0, int(cx - half)); x < std::min(kKindW, int(cx + half) + 1); ++x)
          inside[y * kKindW + x] = 1;
    };
    ASSERT_TRUE(system->Step(time));
    int visible = 0;
    for (ANParticle* p = system->GetParticles(); p; p = p->next) {
      POINT at;
      if (!p->Update(time, kKindFrame, &at)) continue;
      ++visible;
      // Fire sizes every flame by sprite 0 but draws the flame's own sprite.
      LImage* sprite = system->GetSprite(*p);
      const double w = std::max(p->width, sprite->width), h = std::max(p->height, sprite->height);
      mark(at.x, at.y, p->GetScale(time) * std::hypot(w, h) / 2 + 2);
    }
    for (ANTrailParticle* t = system->GetTrails(); t; t = t->next) {
      ANTrailPoint points[AN_TRAIL_POINT_COUNT];
      if (!t->Update(time, kKindFrame, points)) continue;
      for (int i = 0; i + 1 < AN_TRAIL_POINT_COUNT; ++i)
        for (int k = 0; k <= 8; ++k)
          mark(points[i].x + (points[i + 1].x - points[i].x) * k / 8,
               points[i].y + (points[i + 1].y - points[i].y) * k / 8, t->width + 2);
    }
    ASSERT_GT(visible, 0);
    LImage frames[2];
    for (LImage& frame : frames) {
      ASSERT_TRUE(frame.Allocate(L_PIXEL_FORMAT_BGRA32, kKindW, kKindH));
      frame.Fill(0xFF000000u);
      ASSERT_TRUE(system->Step(time));
      if (id == AN_FX_FIRE) {
        ANParticleGlowRenderer(frame).Draw(*system, time);
      } else {
        if (id == AN_FX_FIREWORKS) ANParticleTrailRenderer(frame).DrawTrails(system->GetTrails(), time);
        ANParticleSpriteRenderer(frame).Draw(*system, time);
      }
    }
    EXPECT_EQ(std::memcmp(frames[0].GetBits(), frames[1].GetBits(), frames[0].GetDataSize32()), 0);
    int changed = 0, outside = 0, notRed = 0;
    for (int y = 0; y < kKindH; ++y) {
      for (int x = 0; x < kKindW; ++x) {
        const uint8_t* p = frames[0].GetBits() + y * frames[0].stride0 + 4 * x;
        if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
        ++changed;
        if (!inside[y * kKindW + x]) ++outside;
        if (p[0] != 0 || p[1] != 0) ++notRed;
      }
    }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(outside, 0);
    if (id == AN_FX_BALLOONS) {
      EXPECT_EQ(notRed, 0);
    }
  }
}

// Each kind's frame drawn with the built-in sprites over a plain background,
// against the frame particle_frames_reference.py draws from the reference
// states with its own sprite fit, bilinear sampling, straight alpha and (for
// Fire) the glow arithmetic. The renderers round and resample a little
// differently (Fire's larger flames come from a sprite level), so the frames
// are compared over the pixels either of them changes: at least `within` of
// those within `levels` on every channel, and a mean difference per channel
// below `mean` levels. Measured: the sprite kinds all within 12 levels,
// means 0.02 (Snow) to 0.41 (Pixie Dust); there, moving, turning, resizing,
// recolouring or fading the largest particle breaks the limits. Fire: all
// within 24 levels, mean 0.75; its 163 overlapping flames hide a single
// one, so its limits catch
// faults of the whole drawing (flames turned the other way or not at all:
// 63-66% within, means 14-19).
struct FrameTolerance {
  int32_t id;
  int levels;
  double within, mean;
};
const FrameTolerance kFrameTolerances[] = {
    {AN_FX_BALLOONS, 12, 0.998, 2.0}, {AN_FX_SNOWFLAKES, 12, 0.998, 2.0}, {AN_FX_SNOW, 12, 0.998, 2.0},
    {AN_FX_PIXIE_DUST, 12, 0.998, 2.0}, {AN_FX_PETALS, 12, 0.998, 2.0}, {AN_FX_STARS, 12, 0.998, 2.0},
    {AN_FX_FIRE, 24, 0.995, 1.5},
};

TEST(ANParticleKinds, FramesMatchTheReferenceFrames) {
  wchar_t exe[L_PATH_UNITS], program[L_PATH_UNITS], app[L_PATH_UNITS], sprites[L_PATH_UNITS];
  ASSERT_GT(GetModuleFileNameW(nullptr, exe, L_PATH_UNITS), 0u);
  GetParentFolder(program, exe);
  JoinPath(app, program, L"..\\app");
  JoinPath(sprites, app, L"ParticleSprites");
  ASSERT_TRUE(IsFolder(sprites));
  SetParticleSpriteFolder(sprites);
  ReleaseSavedSnowflakeSprites();
  constexpr int W = kexpected::kFrameWidth, H = kexpected::kFrameHeight;
  const uint8_t* background = reinterpret_cast<const uint8_t*>(&kexpected::kFrameBackground);
  for (const kexpected::KKindFrame& want : kexpected::kKindFrames) {
    SCOPED_TRACE(testing::Message() << "kind " << want.id);
    const FrameTolerance* limits = nullptr;
    for (const FrameTolerance& t : kFrameTolerances)
      if (t.id == want.id) limits = &t;
    ASSERT_NE(limits, nullptr);
    std::vector<uint8_t> expected;
    for (int i = 0; i < want.runCount; ++i)
      for (int k = 0; k < want.runs[i].count; ++k) expected.insert(expected.end(), {want.runs[i].r, want.runs[i].g,
                                                                                   want.runs[i].b});
    ASSERT_EQ(expected.size(), size_t(W) * H * 3);
    OwnedParticleSettings s = MakeParticleKind(want.id);
    std::unique_ptr<ANParticleSystem> system = MakeSystem(s.get(), W, H);
    system->LoadSprites();
    ASSERT_TRUE(system->Step(want.time));
    LImage frame;
    ASSERT_TRUE(frame.Allocate(L_PIXEL_FORMAT_BGRA32, W, H));
    frame.Fill(kexpected::kFrameBackground);
    if (want.id == AN_FX_FIRE) {
      ANParticleGlowRenderer(frame).Draw(*system, want.time);
    } else {
      ANParticleSpriteRenderer(frame).Draw(*system, want.time);
    }
    int touched = 0, within = 0;
    double sum = 0;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const uint8_t* got = frame.GetBits() + y * frame.stride0 + 4 * x;
        const uint8_t* ref = &expected[(size_t(y) * W + x) * 3];
        int worst = 0, moved = 0;
        for (int c = 0; c < 3; ++c) {
          const int g = got[2 - c], r = ref[c], b = background[2 - c];
          worst = std::max(worst, std::abs(g - r));
          moved = std::max({moved, std::abs(g - b), std::abs(r - b)});
          sum += std::abs(g - r);
        }
        if (moved == 0) continue;
        ++touched;
        if (worst <= limits->levels) ++within;
      }
    }
    ASSERT_GT(touched, 0);
    const double share = double(within) / touched, mean = sum / (3.0 * touched);
    EXPECT_GE(share, limits->within) << touched << " pixels changed";
    EXPECT_LT(mean, limits->mean) << touched << " pixels changed";
  }
  ReleaseSavedSnowflakeSprites();
  SetParticleSpriteFolder(nullptr);
}

}  // namespace
