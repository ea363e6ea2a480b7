// Speed of the particle kinds: each effect at its default settings over a
// 1920 x 1080 BGRA frame at frames 1, 300 and 9,000 of a 30 fps composition
// (the last 5 minutes in), on this one thread. A step re-emits every particle
// since time 0 from the seed, so late frames cost the replay of every
// particle born before them; the table shows the step alone and the step
// with the drawing. The sprite folder is an empty temporary folder, so every
// file sprite is the white square that stands for a missing one. A line
// times Fireworks whose shape was read from a damaged text, and the last
// lines time Fire at frame 300 with its drawing, with the built-in flames
// the build installs beside the program and with the white squares, beside
// the goal of 100 ms (no outside program draws these particles).
// Run: taskset -c 0 build/wine-run build/bench/bench_particles.exe [repeats] [fire]
// ("fire" times only the last lines).
#include "BenchClock.h"
#include "effects/ANEffectCatalogue.h"
#include "effects/ANParticleDraw.h"
#include "effects/ANParticleKinds.h"
#include "effects/ANParticleSettings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int32_t kDurationMs = 10 * 60 * 1000;
const int kFrames[] = {1, 300, 9000};

std::unique_ptr<ANParticleSystem> MakeSystem(ANParticleSettings* s, const LVideoFormat& f) {
  switch (s->kind) {
    case AN_FX_BALLOONS: return std::make_unique<ANBalloonSystem>(static_cast<ANBalloonsSettings*>(s), f, kDurationMs);
    case AN_FX_SNOWFLAKES:
      return std::make_unique<ANSnowflakeSystem>(static_cast<ANSnowflakesSettings*>(s), f, kDurationMs);
    case AN_FX_SNOW: return std::make_unique<ANSnowSystem>(static_cast<ANSnowSettings*>(s), f, kDurationMs);
    case AN_FX_PIXIE_DUST:
      return std::make_unique<ANPixieDustSystem>(static_cast<ANPixieDustSettings*>(s), f, kDurationMs);
    case AN_FX_FIREWORKS:
      return std::make_unique<ANFireworksSystem>(static_cast<ANFireworksSettings*>(s), f, kDurationMs);
    case AN_FX_PETALS: return std::make_unique<ANPetalSystem>(static_cast<ANPetalsSettings*>(s), f, kDurationMs);
    case AN_FX_STARS: return std::make_unique<ANStarSystem>(static_cast<ANStarsSettings*>(s), f, kDurationMs);
    default: return std::make_unique<ANFireSystem>(static_cast<ANFireSettings*>(s), f, kDurationMs);
  }
}

void Draw(ANParticleSystem& system, int32_t kind, LImage& frame, int32_t time) {
  if (kind == AN_FX_FIRE) {
    ANParticleGlowRenderer(frame).Draw(system, time);
    return;
  }
  if (kind == AN_FX_FIREWORKS) ANParticleTrailRenderer(frame).DrawTrails(system.GetTrails(), time);
  ANParticleSpriteRenderer(frame).Draw(system, time);
}

// The table of every kind at frames 1, 300 and 9,000, and the Fireworks of
// a damaged shape.
void TimeKinds(const LVideoFormat& format, LImage& frame, int repeats) {
  printf("Particle kinds at their defaults, %dx%d, ms per frame (best of %d)\n", kWidth, kHeight, repeats);
  printf("%-11s | %9s %9s %9s | %9s %9s %9s | %s\n", "kind", "step f1", "f300", "f9000", "+draw f1", "f300", "f9000",
         "particles at f9000");
  const int32_t kinds[] = {AN_FX_BALLOONS,  AN_FX_SNOWFLAKES, AN_FX_SNOW,  AN_FX_PIXIE_DUST,
                           AN_FX_FIREWORKS, AN_FX_PETALS,     AN_FX_STARS, AN_FX_FIRE};
  for (int32_t kind : kinds) {
    std::unique_ptr<ANParticleSettings> settings(static_cast<ANParticleSettings*>(CreateEffectSettings(kind)));
    std::unique_ptr<ANParticleSystem> system = MakeSystem(settings.get(), format);
    system->LoadSprites();
    double step[3], total[3];
    int living = 0;
    for (int f = 0; f < 3; ++f) {
      const int32_t time = static_cast<int32_t>(kFrames[f] * 1000.0 / 30);
      step[f] = total[f] = 1e30;
      for (int r = 0; r < repeats; ++r) {
        frame.Fill(0xFF202020u);
        const double t0 = Now();
        system->Step(time);
        const double t1 = Now();
        Draw(*system, kind, frame, time);
        const double t2 = Now();
        step[f] = std::min(step[f], (t1 - t0) * 1000);
        total[f] = std::min(total[f], (t2 - t0) * 1000);
      }
      if (f == 2) {
        living = 0;
        for (ANParticle* p = system->GetParticles(); p; p = p->next) ++living;
      }
    }
    char name[64];
    WideCharToMultiByte(CP_UTF8, 0, GetEffectName(kind), -1, name, sizeof name, nullptr, nullptr);
    printf("%-11s | %9.3f %9.3f %9.3f | %9.3f %9.3f %9.3f | %d\n", name, step[0], step[1], step[2], total[0], total[1],
           total[2], living);
  }
  // Fireworks whose shape comes from a damaged text: points a million burst
  // radii out. Read points are held to the burst's reach.
  {
    std::unique_ptr<ANParticleSettings> settings(
        static_cast<ANParticleSettings*>(CreateEffectSettings(AN_FX_FIREWORKS)));
    std::string text = "shape=16";
    for (int i = 0; i < 16; ++i)
      text += "&s" + std::to_string(i) + "x=" + (i % 2 ? "-" : "") + "1000000&s" + std::to_string(i) + "y=1000000";
    settings->ParseText(text.c_str());
    std::unique_ptr<ANParticleSystem> system = MakeSystem(settings.get(), format);
    system->LoadSprites();
    const int32_t time = static_cast<int32_t>(kFrames[1] * 1000.0 / 30);
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
      frame.Fill(0xFF202020u);
      const double t0 = Now();
      system->Step(time);
      Draw(*system, AN_FX_FIREWORKS, frame, time);
      best = std::min(best, (Now() - t0) * 1000);
    }
    printf("Fireworks with a shape read from a damaged text, step and draw at f300: %.3f ms\n", best);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  const bool fireOnly = argc > 2 && strcmp(argv[2], "fire") == 0;
  wchar_t folder[MAX_PATH], temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  swprintf(folder, MAX_PATH, L"%lsparticles-bench-%lu", temp, GetCurrentProcessId());
  CreateDirectoryW(folder, nullptr);
  SetParticleSpriteFolder(folder);

  LVideoFormat format;
  format.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight);
  LImage frame;
  if (!frame.Allocate(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight)) return 1;

  if (!fireOnly) TimeKinds(format, frame, repeats);

  // Fire at frame 300: the built-in flames (transparent around the flame)
  // and the opaque squares that stand in for missing ones.
  wchar_t exe[MAX_PATH], builtIn[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  if (wchar_t* slash = wcsrchr(exe, L'\\')) *slash = 0;
  swprintf(builtIn, MAX_PATH, L"%ls\\..\\editor\\app\\ParticleSprites", exe);
  const int32_t fireTime = static_cast<int32_t>(kFrames[1] * 1000.0 / 30);
  for (const wchar_t* sprites : {static_cast<const wchar_t*>(builtIn), static_cast<const wchar_t*>(folder)}) {
    const bool flames = sprites == builtIn;
    if (flames && GetFileAttributesW(builtIn) == INVALID_FILE_ATTRIBUTES) {
      printf("Fire, f300, step and draw: no built-in sprites at ..\\editor\\app\\ParticleSprites\n");
      continue;
    }
    SetParticleSpriteFolder(sprites);
    std::unique_ptr<ANParticleSettings> settings(static_cast<ANParticleSettings*>(CreateEffectSettings(AN_FX_FIRE)));
    std::unique_ptr<ANParticleSystem> system = MakeSystem(settings.get(), format);
    system->LoadSprites();
    double best = 1e30;
    for (int r = 0; r < std::max(repeats, 5); ++r) {
      frame.Fill(0xFF202020u);
      const double t0 = Now();
      system->Step(fireTime);
      Draw(*system, AN_FX_FIRE, frame, fireTime);
      best = std::min(best, (Now() - t0) * 1000);
    }
    printf("Fire, f300, step and draw, %s: %.1f ms per frame (goal: under 100 ms)\n",
           flames ? "built-in flames" : "white squares  ", best);
  }
  SetParticleSpriteFolder(nullptr);
  RemoveDirectoryW(folder);
  return 0;
}
