/*
 * Creates the particles of eight effects and computes where and how they appear at a given time. A
 * system's EmitParticle draws random numbers for one birth time, combines them with settings read
 * at the frame time and appends the result; the particle's Update and getters then derive
 * position, scale, rotation and opacity from its age, with nothing accumulated between frames. The
 * systems share one discipline: an emission must use a fixed number of draws in a fixed order,
 * because SkipDead jumps the generator over dead particles by that count.
 */
#include "effects/ANParticleKinds.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "gen/LNumbers.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr double kSpriteFit = 0.2604166666666667;  // 500 / 1920 of the width

double ValueAt(const ANEffectParam& p, int32_t time) { return p.track.ValueAt(time); }

// Truncation toward zero into int32, saturating instead of overflowing.
int32_t TruncSaturating(double v) {
  // NaN is the one value that differs from itself; it becomes 0 here because casting it to an
  // integer is undefined.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}

// Subtracted in 64 bits, so a negative birth with a large time cannot overflow.
int64_t Age(const ANParticle& p, int32_t time) { return int64_t(time) - p.birth; }
// Share of the lifetime used up: 500 ms of 2000 gives 0.25. It is not clamped, so it is negative
// before birth and above 1 after the end; a zero lifetime gives 0.
double Progress(const ANParticle& p, int32_t time) {
  return p.lifetime != 0 ? double(Age(p, time)) / p.lifetime : 0;
}

// The point is written even when the particle turns out to be invisible; the return value tells
// which.
bool Place(const ANParticle& p, int32_t time, const RECT& frame, int32_t x, int32_t y, POINT* point) {
  point->x = x;
  point->y = y;
  return p.IsVisibleAt(time, frame, x, y);
}

// y of a particle that falls (or rises) across the frame in its lifetime:
// y0 + distance / lifetime x age.
int32_t Fall(const ANParticle& p, int32_t time, double distance) {
  // A particle without a lifetime stays at its start, which avoids the division by zero.
  // Otherwise, with distance 1180 and lifetime 4000, an age of 1000 moves it by 295.
  if (p.lifetime == 0) return p.y;
  return TruncSaturating(p.y + distance / p.lifetime * double(Age(p, time)));
}

template <class T>
T* New(POINT at, int32_t birth, int32_t lifetime, uint32_t sprite, int32_t w, int32_t h, uint32_t colour,
       float rotation, float scale, float opacity) {
  // Yields null when memory runs out, so callers that write further fields must test the pointer
  // first.
  return new (std::nothrow) T(at, birth, lifetime, sprite, w, h, colour, rotation, scale, opacity);
}

bool ValidSprite(LImage* sprite) { return sprite && sprite->IsValid(); }

// The generator's step x -> (x * 214013 + 2531011) mod 2^31 taken n times is
// x -> (x * a_n + c_n) mod 2^31; the mask only ever keeps the low 31 bits.
struct Jump {
  // Entry n holds the multiplier and increment for n steps, entry 0 being the identity. The nine
  // entries set the limit of 8 draws that SkipDead accepts. Unsigned wrap-around at 2^32 leaves
  // the low 31 bits exact.
  uint32_t a[9];
  uint32_t c[9];
  Jump() {
    a[0] = 1;
    c[0] = 0;
    for (int n = 1; n <= 8; ++n) {
      // One more step applied to a_n-1 * x + c_n-1 multiplies both terms by 214013 and adds
      // 2531011 to the constant.
      a[n] = a[n - 1] * 214013u;
      c[n] = c[n - 1] * 214013u + 2531011u;
    }
  }
};
const Jump kJump;

}  // namespace

bool ANKindSystem::Step(int32_t time) {
  ANParticleSettings* s = static_cast<ANParticleSettings*>(GetSettings());
  // The cap is written into the settings object itself, before the base class reads the rate. The
  // filter nodes pass their own copy, so the caller's settings keep their value.
  if (s && s->pf > kMaxParticleRate) s->pf = kMaxParticleRate;
  return ANParticleSystem::Step(time);
}

// Returns true when a particle born at this time is dead even with the longest lifetime it could
// have, and moves the generator as if its numbers had been drawn. On false the state is untouched
// and the caller must draw normally. The count passed in must match the draws of the full emission
// exactly, or every later particle changes; adding or removing a draw means changing the count
// too.
bool ANKindSystem::SkipDead(int32_t birth, int64_t longest, int32_t time, int draws) {
  if (IsAlive(birth, longest, time) || draws < 1 || draws > 8) return false;
  state_ = (state_ * kJump.a[draws] + kJump.c[draws]) & 0x7FFFFFFFu;
  return true;
}

uint32_t ANKindSystem::DrawColour(const ANParticleSettings& s, int32_t time) {
  const uint32_t single = s.SingleColourAt(time);
  // Drawn even when the single colour is used, so switching that setting does not shift the random
  // sequence. The index runs from 0 to 5.
  const uint32_t q = uint32_t(NextRandom()) % 6;
  return s.usedefaultcolor ? single : s.colours[q];
}

float ANKindSystem::ChooseSize(const ANParticleSettings& s, double u, int32_t time) {
  // The caller draws u whether or not it is needed here, which keeps the draw count fixed. With a
  // minimum of 0.5, a maximum of 1.5 and u = 0.25 the size is 0.75.
  return s.randsize ? float(s.sizeMinimum + (s.sizeMaximum - s.sizeMinimum) * u) : float(ValueAt(s.scale, time));
}

// ---------------------------------------------------------------------------
// Balloons

ANBalloonSystem::ANBalloonSystem(ANBalloonsSettings* settings, const LVideoFormat& format, int32_t duration)
    : ANKindSystem(settings, format, duration, 1) {}

void ANBalloonSystem::LoadSprites() { LoadSpriteSet(L"balloon.png"); }

bool ANBalloonSystem::EmitParticle(int32_t birth, int32_t time) {
  const ANBalloonsSettings& s = *static_cast<ANBalloonsSettings*>(GetSettings());
  // The sprite is tested before skipping so that an unusable sprite still ends in false below,
  // even for a dead balloon. The four draws are x, the sway phase, the size and the colour.
  if (ValidSprite(SpriteAt(0)) && SkipDead(birth, s.lt, time, 4)) return true;
  const float ux = RandomUnit();
  LImage* sprite = SpriteAt(0);
  if (!ValidSprite(sprite)) return false;
  const int32_t w = sprite->width, h = sprite->height;
  const int32_t x = TruncSaturating(float(FrameWidth()) * ux);
  // Starts half a sprite outside the edge. With h = 200 and a frame height of 1080, a rising
  // balloon starts at 1180 and, over a distance of 1280, ends at -100.
  const int32_t y0 = s.ftb ? -(h / 2) : int32_t(FrameHeight()) + h / 2;
  const int32_t r1 = NextRandom();
  const double amplitude = ValueAt(s.wa, time);
  // Stored as the particle's rotation, which GetRotation uses as the phase of the sway, so
  // balloons do not swing together.
  const float a = float(amplitude * std::sin(double(r1)));
  const double u = RandomUnitDouble();
  const uint32_t colour = DrawColour(s, time);
  const float size = ChooseSize(s, u, time);
  if (!IsAlive(birth, s.lt, time)) return true;
  ANBalloonParticle* p = New<ANBalloonParticle>(POINT{x, y0}, birth, s.lt, 0, w, h, colour, a, size,
                                                float(ValueAt(s.opacity, time)));
  if (!p) return true;
  p->fromTop = s.ftb;
  p->swayAmplitude = float(amplitude);
  p->swayFrequency = float(ValueAt(s.wf, time));
  AppendParticle(p);
  return true;
}

bool ANBalloonParticle::Update(int32_t time, const RECT& frame, POINT* point) const {
  const double distance = double(frame.bottom) + height;  // the unscaled sprite crosses the frame
  return Place(*this, time, frame, x, Fall(*this, time, fromTop ? distance : -distance), point);
}

float ANBalloonParticle::GetRotation(int32_t time) const {
  // Age in milliseconds becomes seconds, and the frequency counts full swings a second: at 0.5 one
  // swing takes 2000 ms.
  return swayAmplitude * std::sin(float(Age(*this, time)) * 0.001f * swayFrequency * kTwoPi + rotation);
}

// ---------------------------------------------------------------------------
// Snowflakes

ANSnowflakeSystem::ANSnowflakeSystem(ANSnowflakesSettings* settings, const LVideoFormat& format, int32_t duration)
    : ANKindSystem(settings, format, duration, 33) {
  SetSeed(kSnowflakeSeed);
}

void ANSnowflakeSystem::LoadSprites() { LoadSpriteList(AN_SNOWFLAKE_SPRITES, 7.68); }

// Draws one flake whose size decides its sprite variant and, when sizes vary, its lifetime. False
// means that no sprite was found; a dead flake or a failed allocation still returns true.
bool ANSnowflakeSystem::EmitParticle(int32_t birth, int32_t time) {
  const ANSnowflakesSettings& s = *static_cast<ANSnowflakesSettings*>(GetSettings());
  const double sc = ValueAt(s.scale, time), d = ValueAt(s.dv, time);
  // The lower bound is held at the parameter's minimum and must be positive before it can divide
  // the lifetime. The extra millisecond in the skip test covers truncation: lt = 5000 with lo =
  // 0.4 gives a longest life of 12501.
  const double hi = sc + d, lo = std::max(sc - d, s.scale.minimum);
  // Lifetimes are lt, or lt / size with size at least lo.
  if (SpriteAt(0) && (d == 0 || lo > 0) && SkipDead(birth, d == 0 ? s.lt : int64_t(s.lt / lo) + 1, time, 7))
    return true;
  const double size = lo + RandomUnit() * (hi - lo);
  // Sorts the size into three bands, 0 for the largest flakes and 2 for the smallest. With hi =
  // 1.8, size 1.5 gives 0.5 and band 0, while size 0.45 gives 2.25 and band 2.
  const int depth = hi > 0 ? std::min(std::max(TruncSaturating(std::floor((1 - size / hi) * 3)), 0), 2) : 2;
  const uint32_t flakes = uint32_t(GetSpriteCount() / 3);
  const uint32_t flake = flakes ? uint32_t(NextRandom()) % flakes : 0;
  // The sprites lie in groups of three, one group for each flake shape and one image for each
  // band: shape 4 in band 2 is sprite 14.
  const uint32_t index = uint32_t(depth) + 3 * flake;
  LImage* sprite = SpriteAt(int(index));
  if (!sprite) return false;
  const int32_t w = sprite->width, h = sprite->height;
  const int32_t hs = TruncSaturating(h * size);
  int64_t lifetime = s.lt;
  // A flake of size 0.5 with lt = 5000 lives 10000 ms, so it crosses the frame at half the speed.
  if (d != 0) lifetime = size > 0 ? TruncSaturating(s.lt / size) : 0;  // smaller flakes are farther and slower
  const int32_t x = TruncSaturating(RandomUnit() * float(FrameWidth()));
  // Half the scaled height lies above the top edge; Update adds the full scaled height to the
  // distance, so the flake also leaves completely at the bottom.
  const int32_t y0 = -(hs / 2);
  const float r0 = float(std::sin(double(NextRandom())));
  const bool increasing = NextRandom() % 2 == 0;
  float v = RandomUnit() * float(ValueAt(s.ssv, time));
  if (NextRandom() % 2 == 0) v = -v;
  // The exact lifetime is known only now, so the skip above may let a dead flake through. This
  // test must stay after the last draw, since leaving earlier would shift the sequence for later
  // flakes.
  if (!IsAlive(birth, lifetime, time)) return true;
  ANSnowflakeParticle* p = New<ANSnowflakeParticle>(POINT{x, y0}, birth, int32_t(lifetime), index, w, h, 0xFAFAFF,
                                                    r0, float(size), float(ValueAt(s.opacity, time)));
  if (!p) return true;
  // The common spin plus a random part of either sign, up to ssv in size.
  p->spin = float(ValueAt(s.ss, time)) + v;
  p->increasing = increasing;
  p->swayAmplitude = float(ValueAt(s.sa, time));
  p->swayFrequency = float(ValueAt(s.sf, time));
  AppendParticle(p);
  return true;
}

bool ANSnowflakeParticle::Update(int32_t time, const RECT& frame, POINT* point) const {
  const double age = double(Age(*this, time));
  // The start column doubles as the phase, so flakes in different columns sway out of step. The
  // frequency here is in radians a second, without the factor 2 pi that the balloons use.
  const int32_t px = TruncSaturating(std::sin(age * swayFrequency * 0.001 + x) * swayAmplitude + x);
  const double distance = double(frame.bottom) + TruncSaturating(GetScale(time) * float(height));
  return Place(*this, time, frame, px, Fall(*this, time, distance), point);
}

float ANSnowflakeParticle::GetRotation(int32_t time) const {
  // Grows with age in milliseconds: a spin of 0.5 turns by 100 after 1000 ms, added or subtracted
  // according to the drawn direction.
  const float turn = float(Age(*this, time)) * spin * 0.2f;
  return increasing ? rotation + turn : rotation - turn;
}

// ---------------------------------------------------------------------------
// Snow

ANSnowSystem::ANSnowSystem(ANSnowSettings* settings, const LVideoFormat& format, int32_t duration)
    : ANKindSystem(settings, format, duration, 1) {}

// Paints the flake instead of loading it: a white disc whose alpha fades from the centre outwards.
// Without a sprite slot, memory or bits it returns early.
void ANSnowSystem::LoadSprites() {
  LImage* sprite = SpriteAt(0);
  if (!sprite) return;
  const ANSnowSettings& s = *static_cast<ANSnowSettings*>(GetSettings());
  // The radius follows the frame width, so 1920 gives 28 and a sprite of 56 by 56 pixels. At least
  // 1 keeps the division by r * r valid.
  const int r = std::max(1, TruncSaturating(FrameWidth() * 0.014705882));
  if (!sprite->Allocate(L_PIXEL_FORMAT_BGRA32, 2 * r, 2 * r)) return;
  uint8_t* bits = sprite->GetBits();
  if (!bits) return;
  // Read as the plain track value, not at a time, because the finished sprite serves for the whole
  // effect.
  const double exponent = 1 - std::min(std::max(s.f.track.value, 0.0), 1.0);
  for (int j = 0; j < 2 * r; ++j) {
    uint8_t* row = bits + intptr_t(j) * sprite->stride0;
    for (int i = 0; i < 2 * r; ++i) {
      const double dx = r - 1 - i, dy = r - 1 - j;
      // Squared distance from the centre over the squared radius. At q = 0.25, f = 0 gives
      // exponent 1 and alpha 191, while f = 0.5 gives exponent 0.5 and alpha 127. Outside the disc
      // the minimum of 1 holds alpha at 0.
      const double q = (dx * dx + dy * dy) / (double(r) * r);
      row[4 * i] = row[4 * i + 1] = row[4 * i + 2] = 255;
      row[4 * i + 3] = uint8_t(TruncSaturating((1 - std::min(std::pow(q, exponent), 1.0)) * 255));
    }
  }
}

bool ANSnowSystem::EmitParticle(int32_t birth, int32_t time) {
  const ANSnowSettings& s = *static_cast<ANSnowSettings*>(GetSettings());
  {
    // Lifetimes are lt, or lt / size with size at least lo.
    const double lo = std::max(ValueAt(s.scale, time) - ValueAt(s.dv, time), s.scale.minimum);
    // Both lifetimes must be covered, since a flake with no size variation keeps lt whatever its
    // size. With lt = 4000 and lo = 2 the quotient gives just 2001, so the larger value 4000 is
    // used.
    if (SpriteAt(0) && lo > 0 && SkipDead(birth, std::max<int64_t>(s.lt, int64_t(s.lt / lo) + 1), time, 3))
      return true;
  }
  const int32_t r1 = NextRandom();
  // Scales the draw by 1 / 32767. The same number supplies both the amount of variation and,
  // through its parity, the sign, so 16384 gives about half of d, subtracted.
  const float u = float(r1) * 3.0518509e-05f;
  LImage* sprite = SpriteAt(0);
  if (!sprite) return false;
  const double sc = ValueAt(s.scale, time), d = ValueAt(s.dv, time), o = ValueAt(s.opacity, time);
  double delta = d * u;
  if (r1 % 2 == 0) delta = -delta;
  const double size = std::max(sc + delta, s.scale.minimum);
  const int32_t w = sprite->width, h = sprite->height;
  const int32_t hs = TruncSaturating(h * size);
  int64_t lifetime = s.lt;
  // With a variation of zero the lifetime stays lt; otherwise a larger flake falls faster.
  if (delta != 0) lifetime = size > 0 ? TruncSaturating(s.lt / size) : 0;
  const int32_t x = TruncSaturating(RandomUnit() * float(FrameWidth()));
  NextRandom();  // drawn and not used: keeps the sequence of every flake
  const int32_t y0 = -(hs / 2);
  if (!IsAlive(birth, lifetime, time)) return true;
  AppendParticle(New<ANFallingParticle>(POINT{x, y0}, birth, int32_t(lifetime), 0, w, h, 0xFFFFFF, 0, float(size),
                                        float(o)));
  return true;
}

bool ANFallingParticle::Update(int32_t time, const RECT& frame, POINT* point) const {
  // Uses the scaled height, matching the start position half a scaled sprite above the frame.
  const double distance = double(frame.bottom) + TruncSaturating(GetScale(time) * float(height));
  return Place(*this, time, frame, x, Fall(*this, time, distance), point);
}

// ---------------------------------------------------------------------------
// Pixie Dust

ANPixieDustSystem::ANPixieDustSystem(ANPixieDustSettings* settings, const LVideoFormat& format, int32_t duration)
    : ANKindSystem(settings, format, duration, 1) {}

void ANPixieDustSystem::LoadSprites() { LoadSpriteSet(L"sparkle.png"); }

bool ANPixieDustSystem::EmitParticle(int32_t birth, int32_t time) {
  const ANPixieDustSettings& s = *static_cast<ANPixieDustSettings*>(GetSettings());
  LImage* sprite = SpriteAt(0);
  // Tested before any draw, so a missing sprite leaves the generator where it was.
  if (!ValidSprite(sprite)) return false;
  if (SkipDead(birth, s.lt, time, 6)) return true;
  const int32_t w = sprite->width, h = sprite->height;
  // The emitter is where it is at the frame time: the sparkles follow it.
  const int32_t ey = TruncSaturating(ValueAt(s.y, time) * FrameHeight());
  const int32_t ex = TruncSaturating(ValueAt(s.x, time) * FrameWidth());
  const int32_t a0 = NextRandom() % 360;
  const double u = RandomUnitDouble();
  const uint32_t colour = DrawColour(s, time);
  // Maps a draw of 0 to -1 and 32767 to 1. The two components are independent and not normalised,
  // so sparkles heading for a corner travel faster.
  const double dx = 2.0 * NextRandom() / 32767 - 1;
  const double dy = 2.0 * NextRandom() / 32767 - 1;
  // Ranges from -0.5 to 2 turns a second, so most of the range turns one way.
  const float spin = RandomUnit() * 2.5f - 0.5f;
  if (!IsAlive(birth, s.lt, time)) return true;
  ANPixieParticle* p = New<ANPixieParticle>(POINT{ex, ey}, birth, s.lt, 0, w, h, colour, float(a0),
                                            ChooseSize(s, u, time), float(ValueAt(s.opacity, time)));
  if (!p) return true;
  p->directionX = dx;
  p->directionY = dy;
  p->speed = float(ValueAt(s.speed, time));
  p->spin = spin;
  // Held between 0 and 1 so that the pulse cannot turn the scale negative during the particle's
  // life.
  p->pulseIntensity = float(std::min(std::max(ValueAt(s.pulseintensity, time), 0.0), 1.0));
  p->pulseCount = float(ValueAt(s.pulsecount, time));
  AppendParticle(p);
  return true;
}

bool ANPixieParticle::Update(int32_t time, const RECT& frame, POINT* point) const {
  // With speed 2 and age 1000 the travel is 200 pixels, so a directionX of 0.5 puts the sparkle
  // 100 pixels to the right of its start.
  const double travel = double(Age(*this, time)) * speed * 0.1;
  return Place(*this, time, frame, TruncSaturating(x + directionX * travel), TruncSaturating(y + directionY * travel),
               point);
}

float ANPixieParticle::GetScale(int32_t time) const {
  const float p = float(Progress(*this, time));
  // Shrinks steadily to zero while the cosine pulses on top. At full intensity the size starts at
  // scale, and at intensity 0 it starts at half of it.
  return ((1 - p) + (1 - p) * std::cos(p * pulseCount * kTwoPi) * pulseIntensity) * 0.5f * scale;
}

float ANPixieParticle::GetRotation(int32_t time) const {
  // The angle is in degrees; the direction supplies the starting angle, which differs between
  // sparkles without another draw.
  return float(double(Age(*this, time)) * 0.001 * spin * 360 + (directionY + directionX) * 180);
}

// ---------------------------------------------------------------------------
// Fireworks

double FireworkEase(double p) { return 1 - std::min(-0.3 * std::log(p), 1.0); }

ANFireworksSystem::ANFireworksSystem(ANFireworksSettings* settings, const LVideoFormat& format, int32_t duration)
    : ANKindSystem(settings, format, duration, 1) {}

// The trails are a list owned by this class, separate from the particles.
ANFireworksSystem::~ANFireworksSystem() { DeleteTrailList(trails_); }

// Paints a round white dot with alpha falling linearly from 255 in the centre to 0 at 128 pixels,
// then hands it over to be fitted to the frame width. At 64 pixels alpha is 127, and a frame 1000
// wide asks for 260.
void ANFireworksSystem::LoadSprites() {
  if (!SpriteAt(0)) return;
  LImage dot;
  if (!dot.Allocate(L_PIXEL_FORMAT_BGRA32, 256, 256)) return;
  uint8_t* bits = dot.GetBits();
  if (!bits) return;
  for (int j = 0; j < 256; ++j) {
    uint8_t* row = bits + intptr_t(j) * dot.stride0;
    for (int i = 0; i < 256; ++i) {
      const double d = std::sqrt(double((i - 128) * (i - 128) + (j - 128) * (j - 128)));
      row[4 * i] = row[4 * i + 1] = row[4 * i + 2] = 255;
      row[4 * i + 3] = d < 128 ? uint8_t(TruncSaturating((1 - d / 128) * 255)) : 0;
    }
  }
  SetFittedSprite(0, dot, TruncSaturating(FrameWidth() * kSpriteFit));
}

void ANFireworksSystem::ClearParticles() {
  ANKindSystem::ClearParticles();
  DeleteTrailList(trails_);
  // Both ends must be cleared together, because AppendTrail would otherwise write through a
  // pointer to a freed trail.
  trails_ = lastTrail_ = nullptr;
}

// Takes ownership of the trail and links it at the end, using the tail pointer to avoid a walk.
// Null from a failed allocation is refused with false.
bool ANFireworksSystem::AppendTrail(ANTrailParticle* trail) {
  if (!trail) return false;
  trail->next = nullptr;
  if (lastTrail_)
    lastTrail_->next = trail;
  else
    trails_ = trail;
  lastTrail_ = trail;
  return true;
}

// One birth time describes a whole firework: a rocket for its first 500 ms, then a burst of
// sparks. The same draws are made in both phases, so the rocket's target and the burst point
// agree. Born at 1000, it is a rocket at 1499 and a burst from 1500.
bool ANFireworksSystem::EmitParticle(int32_t birth, int32_t time) {
  constexpr int32_t kLaunch = 500;  // ms from the bottom edge to the burst point
  const ANFireworksSettings& s = *static_cast<ANFireworksSettings*>(GetSettings());
  LImage* sprite = SpriteAt(0);
  if (!ValidSprite(sprite)) return false;
  if (SkipDead(birth, int64_t(s.lt) + kLaunch, time, 5)) return true;
  const int32_t w = sprite->width, h = sprite->height;
  const uint32_t W = FrameWidth(), H = FrameHeight();
  const int32_t ex = TruncSaturating(RandomUnit() * float(W));
  const int32_t ey = TruncSaturating(RandomUnit() * float(H));
  const float rot = RandomUnit() * 360;
  const uint32_t colour = DrawColour(s, time);
  const double u = RandomUnitDouble();
  // Computed from a draw made in either case; fs below picks it or the keyed size.
  const double size = s.sizeMinimum + (s.sizeMaximum - s.sizeMinimum) * u;
  if (!IsAlive(birth, int64_t(s.lt) + kLaunch, time)) return true;
  // Half the longer side, the unit for the burst shape: at 1920 by 1080 it is 960, so a shape
  // coordinate of 0.5 with fs = 0.5 lands 240 pixels away.
  const double radius = std::max(W, H) * 0.5;
  const double fs = s.randsize ? size : ValueAt(s.fssize, time);
  const float sc = float(ValueAt(s.scale, time)), o = float(ValueAt(s.opacity, time));
  const float tw = float(s.trwid.track.value), gr = float(ValueAt(s.grav, time));
  const ANTrailPoint burst{float(ex), float(ey)};
  if (int64_t(birth) + kLaunch > time) {
    AppendParticle(New<ANRocketParticle>(POINT{ex, ey}, birth, kLaunch, 0, w, h, colour, rot, sc, o));
    // The trail gets the rocket's birth, target and lifetime, and its length equals the whole
    // flight, so it can reach back to the bottom edge.
    AppendTrail(new (std::nothrow) ANFireworkTrail(kLaunch, birth, colour, tw, o, ANTrailPoint{float(ex), float(H)},
                                                   burst, kLaunch, 0));
    return true;
  }
  // Cannot overflow, because this point is reached only when the sum is no later than the frame
  // time.
  const int32_t sparkBirth = birth + kLaunch;
  for (uint32_t i = 0; i < s.shapeCount; ++i) {
    const int32_t tx = TruncSaturating(s.shape[i].x * fs * radius) + ex;
    const int32_t ty = TruncSaturating(s.shape[i].y * fs * radius) + ey;
    ANSparkParticle* spark = New<ANSparkParticle>(POINT{ex, ey}, sparkBirth, s.lt, 0, w, h, colour, rot, sc, o);
    if (spark) {
      spark->targetX = tx;
      spark->targetY = ty;
      spark->gravity = gr;
      AppendParticle(spark);
    }
    // Shares start, target, lifetime and gravity with its spark, so the trail runs along the
    // spark's path.
    AppendTrail(new (std::nothrow) ANFireworkTrail(s.trlen, sparkBirth, colour, tw, o, burst,
                                                   ANTrailPoint{float(tx), float(ty)}, s.lt, gr));
  }
  return true;
}

bool ANRocketParticle::Update(int32_t time, const RECT& frame, POINT* point) const {
  const double bottom = frame.bottom;
  // Moves from the bottom edge to y along a logarithmic ease, fast at first and slower near the
  // top. Halfway through, the ease is about 0.79: from 1080 towards 280 the rocket is already at
  // 446. A progress of 0 gives an infinite logarithm, which the ease caps to a result of 0.
  return Place(*this, time, frame, x, TruncSaturating(bottom + FireworkEase(Progress(*this, time)) * (y - bottom)),
               point);
}

bool ANSparkParticle::Update(int32_t time, const RECT& frame, POINT* point) const {
  const double p = Progress(*this, time), e = FireworkEase(p);
  const int32_t px = TruncSaturating(e * (targetX - x) + x);
  // Gravity is the total drop in pixels at the end of life and grows with the square of progress:
  // 100 gives 25 at half life.
  const int32_t py = TruncSaturating(p * p * gravity) + TruncSaturating(e * (targetY - y) + y);
  return Place(*this, time, frame, px, py, point);
}

float ANSparkParticle::GetScale(int32_t time) const { return float(1 - Progress(*this, time)) * scale; }

// Rebuilds the trail by asking where its head was at evenly spaced earlier times, from now for
// point 0 back to length ms ago for the last point. The loop fills the whole array even after a
// visible point is found, because the caller gets the points as well.
bool ANFireworkTrail::Update(int32_t time, const RECT& frame, ANTrailPoint* points) const {
  constexpr int n = AN_TRAIL_POINT_COUNT;
  bool visible = false;
  for (int i = 0; i < n; ++i) {
    int64_t ti = int64_t(time) - TruncSaturating(i * (double(length) / (n - 1)));
    if (ti <= 0) ti = 0;
    // Times before birth count as age 0, so a young trail has its older points gathered at the
    // start.
    const int64_t ai = std::max<int64_t>(0, ti - birth);
    const double pi = lifetime != 0 ? double(ai) / lifetime : 0;
    const double e = FireworkEase(pi);
    points[i].x = float(start.x + e * (end.x - start.x));
    points[i].y = float(start.y + e * (end.y - start.y) + gravity * pi * pi);
    const int32_t px = TruncSaturating(points[i].x), py = TruncSaturating(points[i].y);
    if (px >= frame.left && px < frame.right && py >= frame.top && py < frame.bottom) visible = true;
  }
  return visible;
}

float ANFireworkTrail::GetOpacity(int32_t time, float fraction) const {
  // Fades with age and along the trail: a quarter through its life, at fraction 0.5, a trail of
  // opacity 1 has 0.375.
  const double age = double(int64_t(time) - birth);
  const double left = lifetime != 0 ? std::max(1 - age / lifetime, 0.0) : 0;
  return float(opacity * left * (1 - fraction));
}

// Tapers from the full width at the head to nothing at the end.
float ANFireworkTrail::GetWidth(int32_t, float fraction) const { return (1 - fraction) * width; }

// ---------------------------------------------------------------------------
// Petals

ANPetalSystem::ANPetalSystem(ANPetalsSettings* settings, const LVideoFormat& format, int32_t duration)
    : ANKindSystem(settings, format, duration, 5) {}

void ANPetalSystem::LoadSprites() { LoadSpriteList(AN_PETAL_SPRITES, 7.68); }

bool ANPetalSystem::EmitParticle(int32_t birth, int32_t time) {
  const ANPetalsSettings& s = *static_cast<ANPetalsSettings*>(GetSettings());
  bool allValid = true;
  // The sprite is chosen by a random draw, so skipping is allowed only when no choice could fail;
  // otherwise the full path must run to find out whether this petal's sprite is usable.
  for (int i = 0; i < GetSpriteCount() && allValid; ++i) allValid = ValidSprite(SpriteAt(i));
  if (allValid && SkipDead(birth, s.lt, time, 6)) return true;
  const float r0 = float(std::sin(double(NextRandom())));
  // Between -0.25 and 0.25 for each millisecond, so petals turn either way.
  const float spin = (RandomUnit() - 0.5f) * 0.5f;
  // The lower limit of 1 keeps the remainder from dividing by zero when there are no sprites.
  const uint32_t index = uint32_t(NextRandom()) % uint32_t(std::max(GetSpriteCount(), 1));
  LImage* sprite = SpriteAt(int(index));
  if (!ValidSprite(sprite)) return false;
  const int32_t w = sprite->width, h = sprite->height;
  const int32_t x = TruncSaturating(RandomUnit() * float(FrameWidth()));
  const int32_t y0 = -(h / 2);
  const double u = RandomUnitDouble();
  const uint32_t colour = DrawColour(s, time);
  if (!IsAlive(birth, s.lt, time)) return true;
  ANPetalParticle* p = New<ANPetalParticle>(POINT{x, y0}, birth, s.lt, index, w, h, colour, r0,
                                            ChooseSize(s, u, time), float(ValueAt(s.opacity, time)));
  if (!p) return true;
  p->spin = spin;
  AppendParticle(p);
  return true;
}

bool ANPetalParticle::Update(int32_t time, const RECT& frame, POINT* point) const {
  // Uses the unscaled height, as the start position does, so scale does not affect the falling
  // speed.
  return Place(*this, time, frame, x, Fall(*this, time, double(frame.bottom) + height), point);
}

float ANPetalParticle::GetRotation(int32_t time) const { return float(Age(*this, time)) * spin; }

// ---------------------------------------------------------------------------
// Stars

ANStarSystem::ANStarSystem(ANStarsSettings* settings, const LVideoFormat& format, int32_t duration)
    : ANKindSystem(settings, format, duration, 1) {}

void ANStarSystem::LoadSprites() { LoadSpriteSet(L"sparkle.png"); }

bool ANStarSystem::EmitParticle(int32_t birth, int32_t time) {
  const ANStarsSettings& s = *static_cast<ANStarsSettings*>(GetSettings());
  if (ValidSprite(SpriteAt(0)) && SkipDead(birth, s.lt, time, 6)) return true;
  // Kept as raw numbers and folded into the area further down, once its size is known. Drawing
  // them first fixes their place in the sequence.
  const int32_t ra = NextRandom(), rb = NextRandom();
  const double u = RandomUnitDouble();
  const float r0 = float(std::sin(double(NextRandom())));
  const float spin = float(ValueAt(s.spin, time)) * (RandomUnit() - 0.5f) * 0.2f;
  LImage* sprite = SpriteAt(0);
  if (!ValidSprite(sprite)) return false;
  const int32_t w = sprite->width, h = sprite->height;
  const uint32_t colour = DrawColour(s, time);
  if (!IsAlive(birth, s.lt, time)) return true;
  const uint32_t W = FrameWidth(), H = FrameHeight();
  // A sizex of 50 covers the full width and 25 covers half of it. At least one pixel is kept
  // because rw and rh are divisors below.
  const int32_t rw = std::max(1, TruncSaturating(ValueAt(s.sizex, time) * 0.02 * W));
  const int32_t rh = std::max(1, TruncSaturating(0.02 * ValueAt(s.sizey, time) * H));
  // Position 0 is the middle of the frame, and -100 and 100 are its left and right edges.
  const int32_t cx = TruncSaturating((ValueAt(s.posx, time) * 0.005 + 0.5) * W);
  const int32_t cy = TruncSaturating((ValueAt(s.posy, time) * 0.005 + 0.5) * H);
  // Centres the area on cx and cy. With cx = 960 and rw = 960, x runs from 480 to 1439.
  const int32_t x = cx - rw / 2 + ra % rw, y = cy - rh / 2 + rb % rh;
  ANStarParticle* p = New<ANStarParticle>(POINT{x, y}, birth, s.lt, 0, w, h, colour, r0, ChooseSize(s, u, time),
                                          float(ValueAt(s.opacity, time)));
  if (!p) return true;
  p->spin = spin;
  AppendParticle(p);
  return true;
}

bool ANStarParticle::Update(int32_t time, const RECT& frame, POINT* point) const {
  return Place(*this, time, frame, x, y, point);
}

// Half a sine wave over the lifetime: 0 at birth, 1 at half life and back to 0 at the end.
float ANStarParticle::GetOpacity(int32_t time) const { return std::sin(float(Progress(*this, time)) * 3.1415927f); }

float ANStarParticle::GetRotation(int32_t time) const { return float(Age(*this, time)) * spin; }

// ---------------------------------------------------------------------------
// Fire

void BuildFireColourTable(const ANGradientStop* stops, uint32_t table[AN_FIRE_COLOUR_COUNT]) {
  // Without stops the table is filled with zeros, so it has defined contents in either case.
  if (!stops) {
    for (int i = 0; i < AN_FIRE_COLOUR_COUNT; ++i) table[i] = 0;
    return;
  }
  const ANGradientStop* previous = stops;
  // A single stop serves as its own successor; the span is then 0 and the table has one flat
  // colour.
  const ANGradientStop* next = stops->next ? stops->next : stops;
  for (int i = 0; i < AN_FIRE_COLOUR_COUNT; ++i) {
    const double pos = i * 0.0099009899;  // i / 101
    // Moves on by at most one stop for each entry, and stays on the last pair when no further stop
    // exists.
    if (pos > next->position && next->next) {
      previous = next;
      next = next->next;
    }
    const double span = double(next->position) - previous->position;
    // Position between the two stops, with 0 for stops that coincide. For stops at 0.2 and 0.6,
    // entry 40 gives about 0.49, and a channel running from 0 to 255 becomes 125.
    double f = span > 0 ? (pos - previous->position) / span : 0;
    if (f < 0) f = 0;
    uint32_t colour = 0;
    // Reads the channels from the high byte down and writes them from the low byte up, which
    // reverses their order: 0x112233 is stored as 0x332211.
    for (int shift = 16, out = 0; shift >= 0; shift -= 8, out += 8) {
      const double a = (previous->colour >> shift) & 0xFF, b = (next->colour >> shift) & 0xFF;
      // Past the last stop f exceeds 1; the channel stays a byte.
      const double v = std::min(std::max(RoundDouble(a * (1 - f) + b * f), 0.0), 255.0);
      colour |= uint32_t(v) << out;
    }
    table[i] = colour;
  }
}

ANFireSystem::ANFireSystem(ANFireSettings* settings, const LVideoFormat& format, int32_t duration)
    : ANKindSystem(settings, format, duration, 7) {
  // Built once for the system; the flames point into this table, so they must not outlive it.
  BuildFireColourTable(settings ? settings->stops : nullptr, colours_);
}

void ANFireSystem::LoadSprites() { LoadSpriteList(AN_FLAME_SPRITES, 3.84); }

bool ANFireSystem::EmitParticle(int32_t birth, int32_t time) {
  const ANFireSettings& s = *static_cast<ANFireSettings*>(GetSettings());
  if (ValidSprite(SpriteAt(0)) && SkipDead(birth, s.lt, time, 5)) return true;
  // Velocities are given in thousandths of the longer side, so the fire keeps its proportions at
  // other frame sizes: 1920 gives 1.92 pixels a unit.
  const double D = std::max(FrameWidth(), FrameHeight()) * 0.001;
  const double ho = ValueAt(s.hoffset, time), vv = ValueAt(s.vvelocity, time);
  const double dx = 2 * RandomUnit() * ho - ho;
  // Negative is upwards. The limit keeps flames rising: a draw of 0.05 with vv = 2 gives -0.1 and
  // is replaced by -0.2.
  const double vy = std::min(-RandomUnit() * vv, -0.2);
  const double u = RandomUnitDouble();
  const uint32_t index = uint32_t(NextRandom()) % uint32_t(std::max(GetSpriteCount(), 1));
  const float rot = RandomUnit() * 360;
  // Validity and size come from the first sprite whichever index was drawn, and its width serves
  // as the height too.
  LImage* sprite = SpriteAt(0);
  if (!ValidSprite(sprite)) return false;
  const int32_t w = sprite->width;
  if (!IsAlive(birth, s.lt, time)) return true;
  const int32_t ex = TruncSaturating(ValueAt(s.posx, time) * FrameWidth());
  const int32_t ey = TruncSaturating(ValueAt(s.posy, time) * FrameHeight());
  ANFlameParticle* p = New<ANFlameParticle>(POINT{ex, ey}, birth, s.lt, index, w, w, 0xFFFFFF, rot,
                                            ChooseSize(s, u, time), float(ValueAt(s.opacity, time)));
  if (!p) return true;
  p->velocityX = dx * D;
  p->velocityY = vy * D;
  p->centreStrength = ValueAt(s.cstren, time);
  // A pointer to the system's table, not a copy, shared by its flames.
  p->colours = colours_;
  AppendParticle(p);
  return true;
}

bool ANFlameParticle::Update(int32_t time, const RECT& frame, POINT* point) const {
  const double age = double(Age(*this, time)), p = Progress(*this, time);
  // The sideways drift is pulled back to the centre line as the flame rises.
  const int32_t px = TruncSaturating((1 - std::min(centreStrength * p, 1.0)) * age * velocityX + x);
  // The climb is linear in age and is not affected by the pull towards the centre, which with a
  // strength of 2 has removed the sideways drift by half life.
  const int32_t py = TruncSaturating(age * velocityY + y);
  return Place(*this, time, frame, px, py, point);
}

void ANFlameParticle::GetColor(uint32_t* colour, int32_t time) const {
  // Maps life to table entries 0 to 100, so a progress of 0.256 takes entry 26. The clamp keeps
  // the index in that range for ages outside the lifetime.
  const double i = RoundDouble(Progress(*this, time) * 100);
  *colour = colours ? colours[int(std::min(std::max(i, 0.0), 100.0))] : 0xFFFFFF;
}

float ANFlameParticle::GetOpacity(int32_t time) const {
  // Full opacity for the first quarter of life, then a linear fall to a quarter of it at the end.
  return float(std::min(1.25 - Progress(*this, time), 1.0)) * opacity;
}

float ANFlameParticle::GetScale(int32_t time) const {
  // Flames grow with age up to scale; the floor of 0.1 keeps a newborn flame from having no size.
  return std::max(float(Progress(*this, time)) * scale, 0.1f);
}
