// The transport bar's player on a small project, playing for real on the
// null output that tools/test gives Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "KSoundProject.h"
#include "audio/ANCompositionSoundPlayer.h"

using ktest::SoundProject;

namespace {

template <class F>
bool PumpUntil(F done, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    if (done()) return true;
    if (GetTickCount() - start > ms) return false;
    Sleep(5);
  }
}

// The loudest level channel 0 meters within the time.
int MaxLevel(ANCompositionSoundPlayer& player, DWORD ms) {
  int loudest = -127;
  PumpUntil(
      [&] {
        loudest = std::max<int>(loudest, player.Player().CurrentLevels().levels[0]);
        return false;
      },
      ms);
  return loudest;
}

// Ten seconds, silent but for a half-scale sound from 3,000 to 4,000 ms.
struct LoudSecond : SoundProject {
  LoudSecond() {
    Place(AddSound(L"loud.wav", 1000, 1, 1000, [](int32_t, int) { return 0.5f; }), 3000, 0, 1000);
  }
};

}  // namespace

TEST(ANCompositionSoundPlayer, PlaysFromATimeAndStops) {
  LoudSecond p;
  ANCompositionSoundPlayer player(&p.project, 44100, 2);
  ASSERT_GT(GetWaveOutDeviceCount(), 0) << "no playback device: tools/test plays on a null output of its own";
  EXPECT_EQ(player.Device().kind, L_SOUND_DEVICE_DIRECTSOUND);
  EXPECT_FALSE(player.PlayFrom(0)) << "no composition yet";

  player.SetComposition(p.composition);
  EXPECT_FALSE(player.IsPlaying()) << "taking a composition does not start it";
  ASSERT_TRUE(player.PlayFrom(2000));
  EXPECT_TRUE(player.IsPlaying());
  ASSERT_TRUE(PumpUntil([&] { return player.PositionMs() >= 2300; }, 60000));
  EXPECT_LT(player.PositionMs(), 3500);
  // The loud second is heard after about a second (7 where the resampler
  // rings at its edge).
  const int loud = MaxLevel(player, 2000);
  EXPECT_GE(loud, 6);
  EXPECT_LE(loud, 7);

  player.Stop();
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(player.Composition(), nullptr);
  EXPECT_TRUE(player.Player().IsIdle());
}

TEST(ANCompositionSoundPlayer, NewCompositionGoesOnFromTheTimeHeard) {
  LoudSecond p;
  ANComposition* second = new ANComposition(L"Second", 10000, 16, 9, 30);
  p.project.AppendItem(second);
  ANCompositionSoundPlayer player(&p.project, 44100, 2);
  player.SetComposition(p.composition);
  ASSERT_TRUE(player.PlayFrom(5000));
  ASSERT_TRUE(PumpUntil([&] { return player.PositionMs() >= 5200; }, 60000));
  const int64_t before = player.PositionMs();
  player.SetComposition(second);
  EXPECT_EQ(player.Composition(), second);
  EXPECT_TRUE(player.IsPlaying());
  ASSERT_TRUE(PumpUntil([&] { return player.PositionMs() > 0; }, 60000));
  EXPECT_GE(player.PositionMs(), before);
  EXPECT_LT(player.PositionMs(), before + 1500);

  // Not playing: the composition is only taken.
  player.Stop();
  player.SetComposition(p.composition);
  EXPECT_FALSE(player.IsPlaying());
}

// A scrub at the loud second is heard; one in the silence is not; between
// scrubs the player runs on silently.
TEST(ANCompositionSoundPlayer, ScrubPlaysOneFrameOfSound) {
  LoudSecond p;
  ANCompositionSoundPlayer player(&p.project, 44100, 2);
  player.Scrub(3500);
  EXPECT_TRUE(player.Player().IsIdle()) << "nothing to scrub without a composition";

  player.SetComposition(p.composition);
  player.Scrub(500);
  EXPECT_TRUE(player.IsScrubbing());
  EXPECT_EQ(MaxLevel(player, 600), -127);
  player.Scrub(3500);
  EXPECT_EQ(MaxLevel(player, 800), 6);
  EXPECT_EQ(player.Queue().FramesLeft(), 0);
  EXPECT_FALSE(player.Player().IsIdle());
  player.Scrub(8000);
  EXPECT_EQ(MaxLevel(player, 600), -127);

  player.Stop();
  EXPECT_EQ(player.Queue().FramesLeft(), 0);
  EXPECT_TRUE(player.Player().IsIdle());
}
