// The eight particle kinds: for each effect a system that draws its random
// numbers per particle in a fixed order and sets the particle up from the
// settings at the frame time, and the particles that follow the time.
//
// Every system is built as <System>(settings copy, output format, upstream
// length in ms); the settings must outlive it.
#pragma once

#include <cstdint>

#include "effects/ANParticleSettings.h"
#include "effects/ANParticleSystem.h"

// The random draws several kinds share.
class ANKindSystem : public ANParticleSystem {
 public:
  using ANParticleSystem::ANParticleSystem;

  // The rate is first kept at most kMaxParticleRate, whichever way it reached
  // the settings (texts are bounded when read; effect nodes are not).
  bool Step(int32_t time) override;

 protected:
  // The single colour at t; then draws q = N() mod 6 and answers the q-th
  // colour choice when the single colour is off.
  uint32_t DrawColour(const ANParticleSettings& s, int32_t time);
  // min + (max - min) x u with random size on, else scale(t).
  static float ChooseSize(const ANParticleSettings& s, double u, int32_t time);
  // Whether a particle born at birth still lives at time.
  static bool IsAlive(int32_t birth, int64_t lifetime, int32_t time) { return birth + lifetime > time; }
  // A particle that cannot live at time with any of its draws (its lifetime
  // is at most longest) is passed over by moving the generator past its
  // draws at once: late frames replay the long dead cheaply and every
  // particle comes out as when drawn one by one. True when skipped.
  bool SkipDead(int32_t birth, int64_t longest, int32_t time, int draws);
};

class ANBalloonParticle : public ANParticle {
 public:
  using ANParticle::ANParticle;
  bool Update(int32_t time, const RECT& frame, POINT* point) const override;
  float GetRotation(int32_t time) const override;

  bool fromTop = false;
  float swayAmplitude = 0;  // degrees
  float swayFrequency = 0;  // Hz
};

class ANBalloonSystem : public ANKindSystem {
 public:
  ANBalloonSystem(ANBalloonsSettings* settings, const LVideoFormat& format, int32_t duration);
  void LoadSprites() override;

 protected:
  bool EmitParticle(int32_t birth, int32_t time) override;
};

class ANSnowflakeParticle : public ANParticle {
 public:
  using ANParticle::ANParticle;
  bool Update(int32_t time, const RECT& frame, POINT* point) const override;
  float GetRotation(int32_t time) const override;

  float spin = 0;
  bool increasing = false;  // the angle grows with the time
  float swayAmplitude = 0;  // pixels
  float swayFrequency = 0;
};

// Seeded with kSnowflakeSeed.
class ANSnowflakeSystem : public ANKindSystem {
 public:
  ANSnowflakeSystem(ANSnowflakesSettings* settings, const LVideoFormat& format, int32_t duration);
  void LoadSprites() override;

 protected:
  bool EmitParticle(int32_t birth, int32_t time) override;
};

// Falls straight down across the frame in its lifetime.
class ANFallingParticle : public ANParticle {
 public:
  using ANParticle::ANParticle;
  bool Update(int32_t time, const RECT& frame, POINT* point) const override;
};

class ANSnowSystem : public ANKindSystem {
 public:
  ANSnowSystem(ANSnowSettings* settings, const LVideoFormat& format, int32_t duration);
  // One drawn soft white disc of side 2 x max(1, trunc(W x 0.014705882)).
  void LoadSprites() override;

 protected:
  bool EmitParticle(int32_t birth, int32_t time) override;
};

class ANPixieParticle : public ANParticle {
 public:
  using ANParticle::ANParticle;
  bool Update(int32_t time, const RECT& frame, POINT* point) const override;
  float GetScale(int32_t time) const override;
  float GetRotation(int32_t time) const override;

  double directionX = 0;  // -1..1
  double directionY = 0;
  float speed = 0;
  float spin = 0;  // turns per second
  float pulseIntensity = 0;
  float pulseCount = 0;
};

class ANPixieDustSystem : public ANKindSystem {
 public:
  ANPixieDustSystem(ANPixieDustSettings* settings, const LVideoFormat& format, int32_t duration);
  void LoadSprites() override;

 protected:
  bool EmitParticle(int32_t birth, int32_t time) override;
};

// The ease of the rockets, sparks and trails: 0 until p is about 0.036,
// then rising fast and flattening to 1 at p = 1.
double FireworkEase(double p);

class ANRocketParticle : public ANParticle {
 public:
  using ANParticle::ANParticle;
  bool Update(int32_t time, const RECT& frame, POINT* point) const override;
};

class ANSparkParticle : public ANParticle {
 public:
  using ANParticle::ANParticle;
  bool Update(int32_t time, const RECT& frame, POINT* point) const override;
  float GetScale(int32_t time) const override;

  int32_t targetX = 0;
  int32_t targetY = 0;
  float gravity = 0;  // pixels
};

class ANFireworkTrail : public ANTrailParticle {
 public:
  using ANTrailParticle::ANTrailParticle;
  bool Update(int32_t time, const RECT& frame, ANTrailPoint* points) const override;
  float GetOpacity(int32_t time, float fraction) const override;
  float GetWidth(int32_t time, float fraction) const override;
};

class ANFireworksSystem : public ANKindSystem {
 public:
  ANFireworksSystem(ANFireworksSettings* settings, const LVideoFormat& format, int32_t duration);
  ~ANFireworksSystem() override;
  // One drawn dot fading from its centre, fitted to trunc(W x 0.2604166666666667).
  void LoadSprites() override;
  ANTrailParticle* GetTrails() const override { return trails_; }

 protected:
  bool EmitParticle(int32_t birth, int32_t time) override;
  void ClearParticles() override;

 private:
  bool AppendTrail(ANTrailParticle* trail);

  ANTrailParticle* trails_ = nullptr;
  ANTrailParticle* lastTrail_ = nullptr;
};

class ANPetalParticle : public ANParticle {
 public:
  using ANParticle::ANParticle;
  bool Update(int32_t time, const RECT& frame, POINT* point) const override;
  float GetRotation(int32_t time) const override;

  float spin = 0;  // degrees per ms
};

class ANPetalSystem : public ANKindSystem {
 public:
  ANPetalSystem(ANPetalsSettings* settings, const LVideoFormat& format, int32_t duration);
  void LoadSprites() override;

 protected:
  bool AcceptsRate(int32_t pf) const override { return pf > 0; }
  bool EmitParticle(int32_t birth, int32_t time) override;
};

class ANStarParticle : public ANParticle {
 public:
  using ANParticle::ANParticle;
  bool Update(int32_t time, const RECT& frame, POINT* point) const override;
  float GetOpacity(int32_t time) const override;
  float GetRotation(int32_t time) const override;

  float spin = 0;  // degrees per ms
};

class ANStarSystem : public ANKindSystem {
 public:
  ANStarSystem(ANStarsSettings* settings, const LVideoFormat& format, int32_t duration);
  void LoadSprites() override;

 protected:
  bool AcceptsRate(int32_t pf) const override { return pf > 0; }
  bool EmitParticle(int32_t birth, int32_t time) override;
};

constexpr int AN_FIRE_COLOUR_COUNT = 101;

// The 101 COLORREF colours of a gradient (0xAARRGGBB stops), entry i at
// position i / 101; black for an empty gradient.
void BuildFireColourTable(const ANGradientStop* stops, uint32_t table[AN_FIRE_COLOUR_COUNT]);

class ANFlameParticle : public ANParticle {
 public:
  using ANParticle::ANParticle;
  bool Update(int32_t time, const RECT& frame, POINT* point) const override;
  void GetColor(uint32_t* colour, int32_t time) const override;
  float GetOpacity(int32_t time) const override;
  float GetScale(int32_t time) const override;

  double velocityX = 0;  // pixels per ms
  double velocityY = 0;
  double centreStrength = 0;
  const uint32_t* colours = nullptr;  // the system's table
};

// Builds its colour table from the settings' gradient when made.
class ANFireSystem : public ANKindSystem {
 public:
  ANFireSystem(ANFireSettings* settings, const LVideoFormat& format, int32_t duration);
  void LoadSprites() override;
  const uint32_t* GetColourTable() const { return colours_; }

 protected:
  bool AcceptsRate(int32_t pf) const override { return pf > 0; }
  bool EmitParticle(int32_t birth, int32_t time) override;

 private:
  uint32_t colours_[AN_FIRE_COLOUR_COUNT];
};
