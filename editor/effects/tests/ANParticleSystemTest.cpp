#include "effects/ANParticleSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "KParticleKind.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LPath.h"

using ktest::FrameFormat;
using ktest::KParticleRecord;
using ktest::KRateSettings;
using ktest::KStillParticle;
using ktest::KTestSystem;

namespace {

// Every test works in a sprite folder of its own, never the user's.
class ParticleSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateUniqueTempFolder(folder_));
    SetParticleSpriteFolder(folder_);
  }
  void TearDown() override {
    SetParticleSpriteFolder(nullptr);
    DeleteFolderTree(folder_);
  }
  // A 40 x 20 red BGRA sprite saved as a PNG file of the sprite folder.
  void SaveSprite(const wchar_t* name, int width = 40, int height = 20) {
    LImage image;
    ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, width, height));
    image.Fill(0xFFFF0000u);
    wchar_t path[L_PATH_UNITS];
    JoinPath(path, folder_, name);
    ASSERT_TRUE(LImage::SaveFile(image, path));
  }

  wchar_t folder_[L_PATH_UNITS] = {};
};

TEST(ParticleRandom, SeedsGiveTheirSequences) {
  struct Case {
    uint32_t seed;
    int32_t expected[5];
  } cases[] = {
      {ANParticleSystem::kDefaultSeed, {29879, 7332, 22129, 18361, 15752}},
      {ANParticleSystem::kSnowflakeSeed, {20125, 3346, 8778, 17996, 28402}},
  };
  KRateSettings settings(5, 1000);
  for (const Case& c : cases) {
    KTestSystem system(&settings, FrameFormat(100, 100), 10000, 1);
    if (c.seed != ANParticleSystem::kDefaultSeed) system.SetSeed(c.seed);
    for (int32_t value : c.expected) EXPECT_EQ(value, system.NextRandom()) << c.seed;
  }
}

TEST(ParticleRandom, UnitsReachBothEnds) {
  KRateSettings settings(5, 1000);
  KTestSystem system(&settings, FrameFormat(100, 100), 10000, 1);
  bool sawZero = false, sawOne = false;
  for (int i = 0; i < 200000 && !(sawZero && sawOne); ++i) {
    const float u = system.RandomUnit();
    ASSERT_GE(u, 0.0f);
    ASSERT_LE(u, 1.0f);
    sawZero |= u == 0.0f;
    sawOne |= u == 1.0f;
  }
  EXPECT_TRUE(sawZero && sawOne);
}

// Births are trunc(1000 / pf x k), offered up to the frame time and below
// the duration, whether or not the particle is still alive.
TEST_F(ParticleSystemTest, BirthsFollowTheRate) {
  struct Case {
    int32_t pf, time, duration;
    std::vector<int32_t> births;
    bool result;
  } cases[] = {
      {5, 1000, 10000, {0, 200, 400, 600, 800, 1000}, true},
      {3, 1000, 10000, {0, 333, 666, 1000}, true},
      {3, 999, 10000, {0, 333, 666}, true},
      {5, 1000, 600, {0, 200, 400}, true},  // none born at or after the duration
      {5, -5, 10000, {}, true},             // a time before 0 emits nothing
      {5, 1000, 0, {}, true},               // no upstream length: nothing, success
      {0, 1000, 10000, {}, false},          // no rate
      {-4, 1000, 10000, {}, false},         // a negative rate never ends: refused
  };
  for (const Case& c : cases) {
    KRateSettings settings(c.pf, 100);
    KTestSystem system(&settings, FrameFormat(100, 100), c.duration, 1);
    system.spriteSize = 10;
    EXPECT_EQ(c.result, system.Step(c.time)) << c.pf << " " << c.time;
    EXPECT_EQ(c.births, system.births) << c.pf << " " << c.time;
  }
}

TEST_F(ParticleSystemTest, OnlyLivingParticlesAreKept) {
  KRateSettings settings(10, 250);  // births every 100 ms, living 250 ms
  KTestSystem system(&settings, FrameFormat(100, 100), 10000, 1);
  system.spriteSize = 10;
  ASSERT_TRUE(system.Step(1000));
  std::vector<int32_t> births;
  for (const KParticleRecord& r : system.Records()) births.push_back(r.birth);
  EXPECT_EQ((std::vector<int32_t>{800, 900, 1000}), births);
}

// The same seed gives the same particles for a frame whatever frames were
// asked before it.
TEST_F(ParticleSystemTest, FramesDoNotDependOnTheOrderAsked) {
  const std::vector<std::vector<int32_t>> orders = {
      {300, 1, 300}, {5000, 2000}, {0, 5000, 300}, {300, 300}, {2000, 1}};
  KRateSettings settings(40, 700);
  for (const std::vector<int32_t>& order : orders) {
    KTestSystem asked(&settings, FrameFormat(320, 240), 60000, 3);
    asked.spriteSize = 8;
    for (int32_t time : order) {
      KTestSystem fresh(&settings, FrameFormat(320, 240), 60000, 3);
      fresh.spriteSize = 8;
      ASSERT_TRUE(fresh.Step(time));
      ASSERT_TRUE(asked.Step(time));
      EXPECT_FALSE(fresh.Records().empty());
      EXPECT_EQ(fresh.Records(), asked.Records()) << "time " << time;
    }
  }
}

TEST_F(ParticleSystemTest, AnotherSeedGivesOtherParticles) {
  KRateSettings settings(40, 700);
  KTestSystem a(&settings, FrameFormat(320, 240), 60000, 3);
  KTestSystem b(&settings, FrameFormat(320, 240), 60000, 3);
  a.spriteSize = b.spriteSize = 8;
  b.SetSeed(ANParticleSystem::kSnowflakeSeed);
  ASSERT_TRUE(a.Step(1000));
  ASSERT_TRUE(b.Step(1000));
  EXPECT_NE(a.Records(), b.Records());
  b.SetSeed(ANParticleSystem::kDefaultSeed);
  ASSERT_TRUE(b.Step(1000));
  EXPECT_EQ(a.Records(), b.Records());
}

TEST_F(ParticleSystemTest, InvalidSpriteStopsStepKeepingWhatWasMade) {
  KRateSettings settings(10, 100000);
  KTestSystem system(&settings, FrameFormat(100, 100), 10000, 3);
  system.LoadSprites();
  ASSERT_TRUE(system.Step(1000));
  const size_t all = system.Records().size();
  // Find the first particle using sprite 2, then take sprite 2 away.
  size_t firstTwo = all;
  for (size_t i = 0; i < all; ++i) {
    if (system.Records()[i].spriteIndex == 2) {
      firstTwo = i;
      break;
    }
  }
  ASSERT_LT(firstTwo, all);
  system.SpriteAt(2)->Clear();
  EXPECT_FALSE(system.Step(1000));
  EXPECT_EQ(firstTwo, system.Records().size());
}

TEST_F(ParticleSystemTest, SpriteIndexBeyondTheSetFallsBackToSpriteZero) {
  KRateSettings settings(5, 1000);
  KTestSystem system(&settings, FrameFormat(100, 100), 10000, 3);
  KStillParticle inside(POINT{0, 0}, 0, 10, 2, 1, 1, 0xFFFFFF, 0, 1, 1);
  KStillParticle beyond(POINT{0, 0}, 0, 10, 3, 1, 1, 0xFFFFFF, 0, 1, 1);
  EXPECT_EQ(system.SpriteAt(2), system.GetSprite(inside));
  EXPECT_EQ(system.SpriteAt(0), system.GetSprite(beyond));
  EXPECT_EQ(nullptr, system.SpriteAt(3));
  LImage* held = system.ReleaseSprites();
  EXPECT_EQ(nullptr, system.GetSprite(inside));
  system.AdoptSprites(held);
  EXPECT_EQ(held + 2, system.GetSprite(inside));
}

// The sprite rectangle at the scale must overlap the frame; touching edges
// do not count.
TEST(ParticleVisibility, RectangleMustOverlapTheFrame) {
  const RECT frame = {0, 0, 100, 50};
  struct Case {
    int32_t cx, cy;
    float scale;
    int32_t w, h;
    bool visible;
  } cases[] = {
      {50, 25, 1, 10, 10, true},    {-5, 25, 1, 10, 10, false},  // right edge touches 0
      {-4, 25, 1, 10, 10, true},    {105, 25, 1, 10, 10, false},  // left edge touches 100
      {104, 25, 1, 10, 10, true},   {50, -5, 1, 10, 10, false},   {50, 55, 1, 10, 10, false},
      {50, 54, 1, 10, 10, true},    {-9, 25, 2, 10, 10, true},    // scaled to 20: left -19, right 1
      {50, 25, 0.05f, 10, 10, false},                              // scaled to nothing
      {-3, 25, 1, 7, 7, true},                                     // 7/2 = 3: left -6, right 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.visible, IsSpriteVisible(c.cx, c.cy, c.scale, c.w, c.h, frame)) << c.cx << "," << c.cy;
  }
}

// With the folder empty every sprite is an opaque white square of the
// kind's size; a file present is loaded and fitted with its aspect kept.
TEST_F(ParticleSystemTest, SpritesAreFittedToTheFrameWidth) {
  SaveSprite(L"flake02.png");
  SaveSprite(L"balloon.png");
  KRateSettings settings(5, 1000);
  KTestSystem list(&settings, FrameFormat(768, 432), 10000, 33);
  list.LoadSpriteList(AN_SNOWFLAKE_SPRITES, 7.68);
  struct Case {
    int index, width, height;
    bool white;
  } cases[] = {{0, 100, 100, true}, {2, 100, 100, true}, {3, 100, 50, false}, {32, 100, 100, true}};
  for (const Case& c : cases) {
    LImage* sprite = list.SpriteAt(c.index);
    ASSERT_TRUE(sprite && sprite->IsValid()) << c.index;
    EXPECT_EQ(c.width, sprite->width) << c.index;
    EXPECT_EQ(c.height, sprite->height) << c.index;
    const uint8_t* centre = sprite->GetBits() + (sprite->height / 2) * sprite->stride0 + (sprite->width / 2) * 4;
    const uint32_t pixel = centre[0] | centre[1] << 8 | centre[2] << 16 | uint32_t(centre[3]) << 24;
    EXPECT_EQ(c.white ? 0xFFFFFFFFu : 0xFFFF0000u, pixel) << c.index;
  }

  KTestSystem single(&settings, FrameFormat(1920, 1080), 10000, 1);
  single.LoadSpriteSet(L"balloon.png");
  EXPECT_EQ(500, single.SpriteAt(0)->width);  // trunc(1920 x 500 / 1920)
  EXPECT_EQ(250, single.SpriteAt(0)->height);
  single.LoadSpriteSet(L"sparkle.png");  // missing: the white square
  EXPECT_EQ(500, single.SpriteAt(0)->height);

  // A list longer than the set stops at the set's size.
  KTestSystem petals(&settings, FrameFormat(768, 432), 10000, 2);
  petals.LoadSpriteList(AN_PETAL_SPRITES, 7.68);
  EXPECT_TRUE(petals.SpriteAt(1)->IsValid());
}

TEST_F(ParticleSystemTest, EnsureSpritesDownloadsOnlyWhatIsMissing) {
  SaveSprite(L"balloon.png");
  SaveSprite(L"sparkle.png");
  LNeverCancel progress;
  EXPECT_EQ(0, EnsureParticleSprites(L"balloon.png,sparkle.png", progress));
  EXPECT_EQ(0, EnsureParticleSprites(L"", progress));
  EXPECT_EQ(2, EnsureParticleSprites(nullptr, progress));
  // A download that fails (nothing listens at the address) leaves no file,
  // after the progress named it.
  struct KTexts : LNeverCancel {
    void SetText(const wchar_t* text, int level) override { texts.push_back(std::to_wstring(level) + L":" + text); }
    std::vector<std::wstring> texts;
  } texts;
  SetParticleSpriteAddress(L"http://127.0.0.1:1/sprites/");
  EXPECT_EQ(2, EnsureParticleSprites(L"balloon.png,nothere.png", texts));
  SetParticleSpriteAddress(nullptr);
  EXPECT_EQ((std::vector<std::wstring>{L"0:Downloading sprite...", L"1:nothere.png"}), texts.texts);
  wchar_t path[L_PATH_UNITS];
  JoinPath(path, folder_, L"nothere.png");
  EXPECT_FALSE(PathExists(path));
}

// The folder beside the test program (the program's own folder).
void ProgramFolder(wchar_t* folder) {
  wchar_t exe[L_PATH_UNITS];
  ASSERT_GT(GetModuleFileNameW(nullptr, exe, L_PATH_UNITS), 0u);
  GetParentFolder(folder, exe);
}

// A sprite missing from the user's folder is installed from the program's
// "ParticleSprites" folder.
TEST_F(ParticleSystemTest, MissingSpriteIsCopiedFromTheProgramFolder) {
  wchar_t program[L_PATH_UNITS], installed[L_PATH_UNITS], source[L_PATH_UNITS], path[L_PATH_UNITS];
  ProgramFolder(program);
  JoinPath(installed, program, L"ParticleSprites");
  CreateDirectoryW(installed, nullptr);
  JoinPath(source, installed, L"install-check.png");
  {
    LImage image;
    ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 8, 8));
    image.Fill(0xFF00FF00u);
    ASSERT_TRUE(LImage::SaveFile(image, source));
  }
  const bool found = FindParticleSprite(L"install-check.png", path);
  DeleteFileW(source);
  ASSERT_TRUE(found);
  wchar_t expected[L_PATH_UNITS];
  JoinPath(expected, folder_, L"install-check.png");
  EXPECT_STREQ(expected, path);
  EXPECT_TRUE(PathExists(path));
  // Not in either folder: the path is given, no file is made.
  ASSERT_TRUE(FindParticleSprite(L"nowhere.png", path));
  EXPECT_FALSE(PathExists(path));
}

// The sprites the build draws (beside kestrova.exe) load as pictures with
// transparent corners, not as the white squares of missing files.
TEST(ParticleSprites, BuiltInSpritesLoad) {
  wchar_t program[L_PATH_UNITS], app[L_PATH_UNITS], sprites[L_PATH_UNITS];
  ProgramFolder(program);
  JoinPath(app, program, L"..\\app");
  JoinPath(sprites, app, L"ParticleSprites");
  ASSERT_TRUE(IsFolder(sprites));
  SetParticleSpriteFolder(sprites);
  KRateSettings settings(5, 1000);
  struct Case {
    const wchar_t* list;
    int count;
    double divisor;
  } cases[] = {{AN_SNOWFLAKE_SPRITES, 33, 7.68}, {AN_PETAL_SPRITES, 5, 7.68}, {AN_FLAME_SPRITES, 7, 3.84},
               {L"balloon.png", 1, 3.84}, {L"sparkle.png", 1, 3.84}};
  for (const Case& c : cases) {
    KTestSystem system(&settings, FrameFormat(384, 216), 10000, c.count);
    system.LoadSpriteList(c.list, c.divisor);
    for (int i = 0; i < c.count; ++i) {
      LImage* sprite = system.SpriteAt(i);
      ASSERT_TRUE(sprite->IsValid()) << c.list << " " << i;
      EXPECT_EQ(L_PIXEL_FORMAT_BGRA32, sprite->format);
      EXPECT_EQ(384 / c.divisor, std::max(sprite->width, sprite->height));
      EXPECT_EQ(0, sprite->GetBits()[3]) << c.list << " " << i;  // top-left alpha
    }
  }
  SetParticleSpriteFolder(nullptr);
}

}  // namespace
