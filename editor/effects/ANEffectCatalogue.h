// The effect types: ids, names, which ones the project can hold, the settings
// object of each id with its defaults, and the effect-chain text of older
// project files.
#pragma once

#include <cstdint>

#include "model/ANParamNode.h"

// Video effects 1 to 115, audio effects 1001 to 1014.
enum ANEffectType : int32_t {
  AN_FX_BLACK_AND_WHITE = 1,
  AN_FX_SEPIA = 2,
  AN_FX_NEGATIVE = 3,
  AN_FX_OLD_FILM = 4,
  AN_FX_NOISE = 5,
  AN_FX_COLOR_ADJUSTMENTS = 6,
  AN_FX_EDGE_DETECTION = 7,
  AN_FX_POSTERIZE = 8,
  AN_FX_OIL_PAINTING = 9,
  AN_FX_WAVES = 10,
  AN_FX_RIPPLE = 11,
  AN_FX_RAINDROPS = 12,
  AN_FX_HUE_CYCLE = 14,
  AN_FX_PIXELATE = 15,
  AN_FX_BLUR_SHARPEN = 16,
  AN_FX_CROP = 17,
  AN_FX_TIME_REMAPPING = 20,
  AN_FX_SATURATION = 24,
  AN_FX_HUE = 25,
  AN_FX_TEMPERATURE = 26,
  AN_FX_TRANSPARENCY = 28,
  AN_FX_AUTO_LEVELS = 29,
  AN_FX_MOTION = 30,
  AN_FX_GREEN_SCREEN = 31,
  AN_FX_TINT = 32,
  AN_FX_ROTATION = 33,
  AN_FX_SCALE = 34,
  AN_FX_POSITION = 35,
  AN_FX_MIRROR = 36,
  AN_FX_TWO_TONE = 37,
  AN_FX_BORDER = 38,
  AN_FX_VIGNETTE = 39,
  AN_FX_TILES = 40,
  AN_FX_CARTOON = 41,
  AN_FX_COLOR_CURVES = 42,
  AN_FX_EXPOSURE = 43,
  AN_FX_SHADOW = 45,
  AN_FX_ZOOM = 46,
  AN_FX_FISHEYE = 47,
  AN_FX_GLOW = 50,
  AN_FX_VIEW_360 = 64,
  AN_FX_FADE_IN = 65,
  AN_FX_CROSS_FADE = 67,
  AN_FX_SPOTLIGHT = 68,
  AN_FX_FLIP = 69,
  AN_FX_LENS_FLARE = 71,
  AN_FX_NOISE_REDUCTION = 72,
  AN_FX_BALLOONS = 82,
  AN_FX_SNOWFLAKES = 83,
  AN_FX_SNOW = 84,
  AN_FX_PIXIE_DUST = 92,
  AN_FX_FIREWORKS = 93,
  AN_FX_PETALS = 98,
  AN_FX_GRADIENT_MAP = 109,
  AN_FX_STARS = 114,
  AN_FX_FIRE = 115,
  AN_FX_AMPLIFY = 1001,
  AN_FX_CHORUS = 1002,
  AN_FX_COMPRESSOR = 1003,
  AN_FX_DISTORTION = 1004,
  AN_FX_ECHO = 1005,
  AN_FX_FLANGER = 1006,
  AN_FX_HIGH_PASS = 1007,
  AN_FX_REVERB = 1008,
  AN_FX_PAN = 1009,
  AN_FX_EQUALIZER = 1010,
  AN_FX_LOW_PASS = 1011,
  AN_FX_NOISE_REMOVAL = 1012,
  AN_FX_SURROUND_SOUND = 1013,
  AN_FX_NORMALIZE = 1014,
};

// The name shown in menus and panels; "" for an id without one.
const wchar_t* GetEffectName(int32_t effectId);
// The key under which uses of the effect are counted; "" for ids without one.
const wchar_t* EffectInternalName(int32_t effectId);
// The ids the project keeps as effect nodes (the only ones that can be added
// to objects and compositions).
bool IsProjectEffectType(int32_t effectId);
// A new settings object of the id with its defaults, owned by the caller.
// Null for an id whose settings are not available and when out of memory.
ANParamNode* CreateEffectSettings(int32_t effectId);
// Deletes every node of a chain linked through next.
void DeleteEffectChain(ANParamNode* first);

// One volume point of a sound's fade curve.
struct ANFadePoint {
  ANFadePoint* next = nullptr;
  float reserved[2] = {0, 0};
  int32_t fadeType = 1;
  int32_t position = 0;
  double volume = 0;
};

// An effect chain with the sound settings that go with it. Owns the chain
// and the fade points.
struct ANEffectChainRecord {
  ANEffectChainRecord() = default;
  ANEffectChainRecord(const ANEffectChainRecord&) = delete;
  ANEffectChainRecord& operator=(const ANEffectChainRecord&) = delete;
  ~ANEffectChainRecord();
  void ClearFadePoints();

  ANParamNode* effects = nullptr;
  ANFadePoint* fadePoints = nullptr;
  float leftVolume = 0;
  float rightVolume = 0;
  uint8_t mute = 0;
  double speed = 1;
  uint8_t pitchChange = 0;
};

// Reads an effect-chain text: appends its effects (in text order) to the
// record's chain and replaces the fade points and the sound settings. The
// counts of effects and fade points are bounded by the entries the text
// holds. False only when out of memory (what was read stays).
bool ParseEffectChain(ANEffectChainRecord* record, const char* text);
