// The particle engine of the particle effects: the particle bases, the
// system that rebuilds its particle list for any frame time from the seed,
// the system's own random generator and the sprite sets with their folder.
//
// A system keeps no state from one frame to the next: every Step starts
// again from the seed and re-emits every particle born since time 0, drawing
// every particle's random numbers in the same order whether or not it is
// still alive. So frames can be asked in any order and any number of times
// and always give the same particles.
//
// A kind (ANParticleKinds.h) derives a system and its particles: the system
// overrides LoadSprites and EmitParticle (and AcceptsRate, ClearParticles,
// GetTrails where it needs them); its particles override Update and any of
// the getters.
#pragma once

#include <cstdint>
#include <memory>

#include <windows.h>

#include "image/LImage.h"
#include "media/LFrameSource.h"

class ANEffectSettings;
class ANParticleDrawCache;
class LCancelCheck;

// The visibility rule of sprite particles: the sprite of width x height at
// scale, centred on (cx, cy), is the rectangle left = cx - sw/2,
// top = cy - sh/2, right = left + sw, bottom = top + sh with sw = trunc(scale
// x width), sh = trunc(scale x height) and halves rounded toward zero. It is
// visible when it overlaps the frame; touching edges do not count.
bool IsSpriteVisible(int32_t cx, int32_t cy, float scale, int32_t width, int32_t height, const RECT& frame);

// A drawn particle. The constructor leaves next empty.
class ANParticle {
 public:
  ANParticle(POINT start, int32_t birth, int32_t lifetime, uint32_t spriteIndex, int32_t width, int32_t height,
             uint32_t colour, float rotation, float scale, float opacity);
  virtual ~ANParticle() = default;
  ANParticle(const ANParticle&) = delete;
  ANParticle& operator=(const ANParticle&) = delete;

  // Writes the centre at time (ms) and answers whether the sprite's
  // rectangle then overlaps the frame ({0, 0, W, H} of the picture drawn).
  virtual bool Update(int32_t time, const RECT& frame, POINT* point) const = 0;
  // The stored values; kinds make them follow the time.
  virtual void GetColor(uint32_t* colour, int32_t time) const;
  virtual float GetOpacity(int32_t time) const;
  virtual float GetScale(int32_t time) const;
  virtual float GetRotation(int32_t time) const;

  // IsSpriteVisible at (cx, cy) with GetScale(time) and this particle's size.
  bool IsVisibleAt(int32_t time, const RECT& frame, int32_t cx, int32_t cy) const;

  ANParticle* next = nullptr;
  int32_t width;  // the sprite's size at emission, pixels
  int32_t height;
  uint32_t colour;  // COLORREF 0x00BBGGRR; white leaves the sprite untinted
  int32_t x;        // the start position in frame pixels (the sprite's centre)
  int32_t y;
  float rotation;  // degrees
  float scale;     // 1 = the sprite's own size
  float opacity;   // 0..1
  int32_t birth;   // ms
  int32_t lifetime;
  uint32_t spriteIndex;
};

// One point of a trail, in frame pixels.
struct ANTrailPoint {
  float x = 0;
  float y = 0;
};

// The points a trail's Update fills: point 0 is the head, the last the
// oldest.
constexpr int AN_TRAIL_POINT_COUNT = 10;

// A particle drawn as a fading line. The fraction of the getters runs from
// 0 at the head of the trail to 1 at its tail.
class ANTrailParticle {
 public:
  ANTrailParticle(int32_t length, int32_t birth, uint32_t colour, float width, float opacity, ANTrailPoint start,
                  ANTrailPoint end, int32_t lifetime, float gravity);
  virtual ~ANTrailParticle() = default;
  ANTrailParticle(const ANTrailParticle&) = delete;
  ANTrailParticle& operator=(const ANTrailParticle&) = delete;

  // Fills AN_TRAIL_POINT_COUNT points for the time; false when the trail is
  // not visible in the frame.
  virtual bool Update(int32_t time, const RECT& frame, ANTrailPoint* points) const = 0;
  virtual void GetColor(uint32_t* colour, int32_t time, float fraction) const;
  virtual float GetOpacity(int32_t time, float fraction) const;
  virtual float GetWidth(int32_t time, float fraction) const;

  ANTrailParticle* next = nullptr;
  int32_t length;  // how far back in time the trail reaches, ms
  int32_t birth;
  uint32_t colour;
  float width;  // pixels
  float opacity;
  ANTrailPoint start;
  ANTrailPoint end;
  int32_t lifetime;
  float gravity;  // pixels
};

class ANParticleSystem {
 public:
  static constexpr uint32_t kDefaultSeed = 357212312u;  // 0x154AA098
  static constexpr uint32_t kSnowflakeSeed = 2424432u;  // 0x24FE70

  // Stores the fields, seeds with the default seed and makes spriteCount
  // empty sprites. The settings stay the caller's (the node's own copy) and
  // must outlive the system. W and H are the format's frame size.
  ANParticleSystem(ANEffectSettings* settings, const LVideoFormat& format, int32_t duration, int spriteCount);
  // Deletes the particles and the sprites.
  virtual ~ANParticleSystem();
  ANParticleSystem(const ANParticleSystem&) = delete;
  ANParticleSystem& operator=(const ANParticleSystem&) = delete;

  // Fills the sprite array; the node calls it once after construction,
  // unless the system adopted a sprite array.
  virtual void LoadSprites() = 0;
  // Rebuilds the particle list for the frame time (ms). With duration 0:
  // true, list unchanged. Otherwise deletes the particles (ClearParticles),
  // resets the random state to the seed, reads pf and lt from the settings
  // (stored integers 0 and 1; false when AcceptsRate(pf) says no), then for
  // k = 0, 1, ... with birth = trunc(1000 / pf x k) calls EmitParticle until
  // birth is past time or at least the duration (true). False, keeping the
  // particles made so far, when EmitParticle answers false.
  virtual bool Step(int32_t time);
  // The sprite at the particle's index; sprite 0 for an index beyond the
  // set; null only when there is no sprite array.
  virtual LImage* GetSprite(const ANParticle& particle);
  virtual int GetSpriteCount() const { return spriteCount_; }
  // The trail list (only Fireworks has one).
  virtual ANTrailParticle* GetTrails() const { return nullptr; }
  // What the renderers keep between frames (ANParticleDraw.h), made on
  // first use; null without memory.
  ANParticleDrawCache* DrawCache();

  // The generator: state = state x 214013 + 2531011 (mod 2^32), masked to
  // 31 bits; the result is the state >> 16 (0..32767).
  int32_t NextRandom();
  // NextRandom() / 32767 as a float and as a double: 0 and 1 both occur.
  float RandomUnit();
  double RandomUnitDouble();
  // Sets both the seed and the current state.
  void SetSeed(uint32_t seed);
  uint32_t GetSeed() const { return seed_; }

  ANParticle* GetParticles() const { return particles_; }
  ANEffectSettings* GetSettings() const { return settings_; }
  const LVideoFormat& GetFormat() const { return format_; }
  int32_t GetDuration() const { return duration_; }
  // The frame size as unsigned numbers (W, H).
  uint32_t FrameWidth() const;
  uint32_t FrameHeight() const;

  // Sprite i of the array, without the fallback of GetSprite; null when i is
  // outside the array or there is none.
  LImage* SpriteAt(int i);
  // The sprite array: ReleaseSprites hands it (GetSpriteCount() images,
  // delete[] frees it) to the caller and leaves the system without sprites;
  // AdoptSprites takes one over in place of the current array (which is
  // freed). Null stays null.
  LImage* ReleaseSprites();
  void AdoptSprites(LImage* sprites);

  // The single-sprite loader: sprite 0 = the named file of the sprite folder
  // (or an opaque white 512 x 512 BGRA square when it is missing or cannot be
  // read) fitted into a square of side trunc(W x 0.2604166666666667).
  void LoadSpriteSet(const wchar_t* name);
  // The list loader: names cut at ",", the i-th loaded into sprite i (while
  // i < GetSpriteCount()) as above, fitted into a square of side
  // trunc(W / divisor).
  void LoadSpriteList(const wchar_t* list, double divisor);
  // Stores image fitted into a square of side (aspect kept) as sprite i;
  // false when i is outside the array or the resize fails (the sprite is then
  // left empty).
  bool SetFittedSprite(int i, LImage& image, int side);

 protected:
  // Whether the rate lets Step go on: pf != 0 by default (Petals, Stars and
  // Fire want pf > 0).
  virtual bool AcceptsRate(int32_t pf) const { return pf != 0; }
  // Particle k born at birth: draws all of its random numbers in the kind's
  // order, then appends it (AppendParticle) when it is alive at time. False
  // when a sprite it needs is not valid (Step then answers false).
  virtual bool EmitParticle(int32_t birth, int32_t time) = 0;
  // Deletes the particle list (Fireworks also its trails).
  virtual void ClearParticles();

  // Appends at the end of the list and takes ownership; a null particle (no
  // memory) is skipped and answers false, the list stays well formed.
  bool AppendParticle(ANParticle* particle);

  ANEffectSettings* settings_;
  LVideoFormat format_;
  int32_t duration_;
  uint32_t state_;
  uint32_t seed_;
  ANParticle* particles_ = nullptr;
  ANParticle* last_ = nullptr;
  LImage* sprites_ = nullptr;
  int spriteCount_;
  std::unique_ptr<ANParticleDrawCache> drawCache_;
};

// Deletes a list linked through next.
void DeleteParticleList(ANParticle* head);
void DeleteTrailList(ANTrailParticle* head);

// The sprite lists of the list loaders.
extern const wchar_t* const AN_SNOWFLAKE_SPRITES;  // 33 names: flake01.png, flake01-dof1.png, ...
extern const wchar_t* const AN_PETAL_SPRITES;      // petalsprite1.png .. petalsprite5.png
extern const wchar_t* const AN_FLAME_SPRITES;      // flame1.png .. flame7.png

// The folder the sprites are read from: "ParticleSprites" in the user's
// application-data folder, created when missing; a folder set with
// SetParticleSpriteFolder takes its place (tests). False when it cannot be
// made.
bool GetParticleSpriteFolder(wchar_t* destination);
// Null or empty goes back to the application-data folder.
void SetParticleSpriteFolder(const wchar_t* folder);
// The address the missing sprites are downloaded from (the name is
// appended); null or empty goes back to the component server's.
void SetParticleSpriteAddress(const wchar_t* address);
// The path of a sprite in the sprite folder. A sprite missing there is first
// copied from the "ParticleSprites" folder beside the program, where the
// built-in sprites are installed. False when the path cannot be made.
bool FindParticleSprite(const wchar_t* name, wchar_t* path);

// Makes sure every file of the comma-separated list is in the sprite folder,
// downloading the missing ones (status "Downloading sprite..." and the file
// name as the second line of the progress). 0 all present, 1 cancelled, 2 no
// list given, else the download's failure code.
int EnsureParticleSprites(const wchar_t* list, LCancelCheck& progress);
