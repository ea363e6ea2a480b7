/*
 * Knows the effects by their numeric ids: it looks up their names, makes their settings objects
 * and rebuilds a whole chain of effects from its saved text. ParseEffectChain reads the text into
 * a map, makes each effect through CreateEffectSettings, lets it parse its own nested text and
 * links it to the record. It then reads the fade points, sorts them by position and links them as
 * well, and ends with speed and volumes. The record owns both linked lists and frees them in its
 * destructor.
 */
#include "effects/ANEffectCatalogue.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

#include "effects/ANAudioEffectSettings.h"
#include "effects/ANColourSettings.h"
#include "effects/ANDistortionSettings.h"
#include "effects/ANEffectSettings.h"
#include "effects/ANGeometrySettings.h"
#include "effects/ANLightSettings.h"
#include "effects/ANParticleSettings.h"
#include "effects/ANStyliseSettings.h"
#include "effects/ANToneSettings.h"
#include "gen/LString.h"
#include "gen/LStringMap.h"
#include "gen/LTextFormat.h"

namespace {

// The project flag stands by itself and cannot be derived from the internal name: Fireworks (93)
// has the flag but an empty internal name.
struct CatalogueEntry {
  int32_t id;
  const wchar_t* name;
  const wchar_t* internalName;
  bool project;
};

// The ids are the numbers that ParseEffectChain reads from the "type" entries, so changing one
// here would part its name from the effect that texts mean by it. The order of the rows has no
// effect while the ids are unique.
const CatalogueEntry kCatalogue[] = {
    {1, L"Black and White", L"blackwhite", true},
    {2, L"Sepia", L"sepia", true},
    {3, L"Negative", L"negative", true},
    {4, L"Old Film", L"", false},
    {5, L"Noise", L"noise", true},
    {6, L"Color Adjustments", L"brightness", true},
    {7, L"Edge Detection", L"edgedetect", true},
    {8, L"Posterize", L"posterize", true},
    {9, L"Oil Painting", L"", false},
    {10, L"Waves", L"", false},
    {11, L"Ripple", L"", false},
    {12, L"Raindrops", L"raindrops", true},
    {14, L"Hue Cycle", L"", false},
    {15, L"Pixelate", L"pixelate", true},
    {16, L"Blur / Sharpen", L"smoothness", true},
    {17, L"Crop", L"", false},
    {20, L"Time remapping", L"", false},
    {24, L"Saturation", L"saturation", true},
    {25, L"Hue", L"hue", true},
    {26, L"Temperature", L"temp", true},
    {28, L"Transparency", L"", false},
    {29, L"Auto Levels", L"", false},
    {30, L"Motion", L"", false},
    {31, L"Green Screen", L"greenscrn", true},
    {32, L"Tint", L"tint", true},
    {33, L"Rotation", L"", false},
    {34, L"Scale", L"", false},
    {35, L"Position", L"", false},
    {36, L"Mirror", L"", false},
    {37, L"Two-Tone", L"twotone", true},
    {38, L"Border", L"", false},
    {39, L"Vignette", L"", false},
    {40, L"Tiles", L"tiles", true},
    {41, L"Cartoon", L"", false},
    {42, L"Color Curves", L"", false},
    {43, L"Exposure", L"", false},
    {45, L"Shadow", L"", false},
    {46, L"Zoom", L"", false},
    {47, L"Fisheye", L"", false},
    {50, L"Glow", L"", false},
    {64, L"View in 360", L"", false},
    {65, L"Fade In", L"", false},
    {67, L"Cross Fade", L"", false},
    {68, L"Spotlight", L"", false},
    {69, L"Flip", L"", false},
    {71, L"Lens Flare", L"", false},
    {72, L"Noise Reduction", L"", false},
    {82, L"Balloons", L"", true},
    {83, L"Snowflakes", L"snowflakes", true},
    {84, L"Snow", L"snow", true},
    {92, L"Pixie Dust", L"pixiedust", true},
    {93, L"Fireworks", L"", true},
    {98, L"Petals", L"", true},
    {109, L"Gradient Map", L"", false},
    {114, L"Stars", L"stars", true},
    {115, L"Fire", L"", true},
    {1001, L"Amplify", L"amplify", true},
    {1002, L"Chorus", L"chorus", true},
    {1003, L"Compressor", L"compressor", true},
    {1004, L"Distortion", L"distortion", true},
    {1005, L"Echo", L"echo", true},
    {1006, L"Flanger", L"flanger", true},
    {1007, L"High Pass", L"highpass", true},
    {1008, L"Reverb", L"reverb", true},
    {1009, L"Pan", L"pan", true},
    {1010, L"Equalizer", L"equalizer", true},
    {1011, L"Low Pass", L"lowpass", true},
    {1012, L"Noise Removal", L"noiserem", true},
    {1013, L"Surround Sound", L"surround", true},
    {1014, L"Normalize", L"normalize", true},
};

const CatalogueEntry* FindEntry(int32_t id) {
  for (const CatalogueEntry& e : kCatalogue)
    if (e.id == id) return &e;
  return nullptr;
}

// The rows below are filled by position, so the order of the fields matters. Row 28 reads as
// neutral 100, starting value 50 and range 0..100; the neutral value may also lie outside the
// range, as the 0 of row 9 does with 3..21.
struct OneParamDefaults {
  int32_t id;
  double neutral, value, minimum, maximum;
  bool alwaysActive;
};

const OneParamDefaults kOneParam[] = {
    {1, 0, 100, 0, 100, false},   {2, 0, 100, 0, 100, true},     {3, 0, 100, 0, 100, false},
    {7, 0, 100, 0, 100, false},   {8, 0, 100, 0, 100, false},    {9, 0, 3, 3, 21, true},
    {15, 0, 5, 0, 100, false},    {16, 0, 12.5, -50, 50, false}, {24, 0, 25, -100, 100, false},
    {25, 0, 90, 0, 360, false},   {26, 0, 64, -128, 128, false}, {28, 100, 50, 0, 100, false},
    {43, 0, 0.25, -1, 1, false},  {50, 0, 20, 0, 100, false},
};

// The settings of an audio effect whose state belongs to the sound filters
// (Surround Sound). Those filters are not built yet, so the state
// is empty and its text too; it always counts as active and changing.
class ANAudioStateEffect : public ANEffectSettings {
 public:
  explicit ANAudioStateEffect(int32_t effectId) : ANEffectSettings(effectId) {}
  // With no state to compare, two of these are equal as soon as their kinds are.
  bool Equals(const ANParamNode* other) const override { return other && other->kind == kind; }
};

}  // namespace

// An unknown id gives an empty string and not null, so the result can be used unchecked. The text
// is a literal that the caller must not free.
const wchar_t* GetEffectName(int32_t effectId) {
  const CatalogueEntry* e = FindEntry(effectId);
  return e ? e->name : L"";
}

// An empty result has two meanings: the id is unknown, or the effect has no internal name.
const wchar_t* EffectInternalName(int32_t effectId) {
  const CatalogueEntry* e = FindEntry(effectId);
  return e ? e->internalName : L"";
}

bool IsProjectEffectType(int32_t effectId) {
  const CatalogueEntry* e = FindEntry(effectId);
  return e && e->project;
}

// The caller owns the new object. The one-parameter table is searched first, so an id listed there
// never reaches the switch or the families; null means that no one made anything for the id.
ANParamNode* CreateEffectSettings(int32_t effectId) {
  for (const OneParamDefaults& d : kOneParam)
    if (d.id == effectId)
      return new ANOneParamEffect(d.neutral, d.value, d.minimum, d.maximum, d.id, d.alwaysActive);
  switch (effectId) {
    case AN_FX_HUE_CYCLE:
      return new ANSwitchEffect(effectId, true);
    case AN_FX_AUTO_LEVELS:
      return new ANSwitchEffect(effectId, false);
    case AN_FX_PAN:
      // Pan is a bare parameter that carries the effect id as its kind, with neutral and starting
      // value 0 in -100..100.
      return new ANEffectParam(0, 0, -100, 100, effectId);
    default:
      break;
  }
  // Each family answers null for the ids of the others.
  using Maker = ANParamNode* (*)(int32_t);
  static const Maker kFamilies[] = {
      CreateColourEffectSettings,    CreateAudioEffectSettings, CreateDistortionEffectSettings,
      CreateStyliseEffectSettings,   CreateLightEffectSettings, CreateGeometryEffectSettings,
      CreateToneEffectSettings,      CreateParticleEffectSettings,
  };
  // The first family that answers wins, so the order would matter only if two of them knew the
  // same id.
  for (Maker make : kFamilies)
    if (ANParamNode* settings = make(effectId)) return settings;
  return nullptr;
}

void DeleteEffectChain(ANParamNode* first) {
  while (first) {
    // The link is read before the node is deleted, as it is gone afterwards. The argument must be
    // the head of the chain; null is fine.
    ANParamNode* next = first->next;
    delete first;
    first = next;
  }
}

ANEffectChainRecord::~ANEffectChainRecord() {
  DeleteEffectChain(effects);
  ClearFadePoints();
}

// The head ends as null, so the record can be filled again. ParseEffectChain relies on this when
// it frees the old points before it links new ones.
void ANEffectChainRecord::ClearFadePoints() {
  while (fadePoints) {
    ANFadePoint* next = fadePoints->next;
    delete fadePoints;
    fadePoints = next;
  }
}

namespace {

// Entries of a map (a repeated name counts each time): no index of a count
// read from the same text can name an entry beyond it.
int CountNodes(const LStringMapA::Node* node) {
  int n = 0;
  // Down the left spine by iteration, the right subtrees by recursion (their
  // depth is bounded by the tree's balance).
  for (; node; node = node->left) n += 1 + CountNodes(node->right);
  return n;
}

int EntryCount(const LStringMapA& map) { return CountNodes(map.root); }

// A text of three entries that claims "size" 1000000 gives 3, which keeps loops and allocations in
// proportion to the text. A negative count passes through, and the loops of the caller then do not
// run.
int BoundedCount(const LStringMapA& map, const char* name) {
  const int n = map.GetInt(name, 0);
  const int entries = EntryCount(map);
  return n < entries ? n : entries;
}

// Types 125 to 499 are passed over except 400, as are 0 and everything from 1015 up; 124, 400 and
// 1014 go on to CreateEffectSettings.
bool SkippedType(int t) { return t == 0 || (t >= 125 && t <= 499 && t != 400) || t >= 1015; }

}  // namespace

// False reports a null record, a text that did not parse fully or a failed allocation. Apart from
// the null record, reading goes on after such a failure, so the record may be filled even then.
bool ParseEffectChain(ANEffectChainRecord* record, const char* text) {
  if (!record) return false;
  bool ok = true;
  LStringMapA map;
  if (!ParseParamStringA(&map, text ? text : "")) ok = false;

  // The tail starts behind the effects already in the record, so parsing a second text adds to the
  // chain, whereas the fade points are replaced.
  ANParamNode** tail = &record->effects;
  while (*tail) tail = &(*tail)->next;
  char name[32];
  const int size = BoundedCount(map, "size");
  for (int i = 0; i < size; ++i) {
    FormatStringA(sizeof(name), name, "type%d", i);
    int t = map.GetInt(name, 0);
    if (SkippedType(t)) continue;
    FormatStringA(sizeof(name), name, "data%d", i);
    const char* data = map.GetText(name, "");
    if (t == AN_FX_CROP) {
      LStringMapA crop;
      ParseParamStringA(&crop, data);
      // A Crop whose own text sets "zoom" is made as a Zoom. This must be settled before the
      // object is created, which then parses the same text.
      if (ReadParamFlag(crop, "zoom", false)) t = AN_FX_ZOOM;
    }
    ANParamNode* settings = CreateEffectSettings(t);
    // An effect that cannot be made is left out without making the result false, and the next one
    // is linked in its place.
    if (!settings) continue;
    settings->ParseText(data);
    settings->next = nullptr;
    *tail = settings;
    tail = &settings->next;
  }

  record->ClearFadePoints();
  const int points = BoundedCount(map, "fadepoints");
  // The array holds plain pointers for sorting and frees only itself; the points pass to the
  // record below. With no points it stays null and the loop is skipped.
  std::unique_ptr<ANFadePoint*[]> made(points > 0 ? new (std::nothrow) ANFadePoint*[points] : nullptr);
  if (points > 0 && !made) ok = false;
  int count = 0;
  for (int i = 0; made && i < points; ++i) {
    ANFadePoint* point = new ANFadePoint;
    if (!point) {
      ok = false;
      break;
    }
    FormatStringA(sizeof(name), name, "pos%d", i);
    point->position = map.GetInt(name, 0);
    FormatStringA(sizeof(name), name, "volume%d", i);
    // A float, as the fade point keeps it; a number beyond the range of
    // floats is none.
    const double volume = ReadParamDouble(map, name, 0);
    // The comparison is also false for a NaN, which therefore becomes 0 too.
    point->volume = std::fabs(volume) <= FLT_MAX ? static_cast<float>(volume) : 0.0f;
    FormatStringA(sizeof(name), name, "volleft%d", i);
    if (map.FindNode(name)) {
      // When a "volleft" entry exists, the pair replaces the volume read above. The low byte is
      // taken as signed, so 255 counts as -1.
      const int left = static_cast<int8_t>(map.GetInt(name, 0) & 0xFF);
      FormatStringA(sizeof(name), name, "volright%d", i);
      const int right = static_cast<int8_t>(map.GetInt(name, 0) & 0xFF);
      // The mean of both sides is scaled so that 127 is full volume: 127 and 127 give 1, while 127
      // with a missing right side gives 0.5.
      point->volume = (left + right) * 0.5 * (1.0 / 127);
    }
    FormatStringA(sizeof(name), name, "fadetype%d", i);
    point->fadeType = map.GetInt(name, 0);
    made[count++] = point;
  }
  // Each point goes after every point at or before its position: a stable
  // sort, so points at one position keep their text order.
  std::stable_sort(made.get(), made.get() + count,
                   [](const ANFadePoint* a, const ANFadePoint* b) { return a->position < b->position; });
  // The links are set only now, in sorted order. The tail begins at the head pointer that
  // ClearFadePoints left null, so without points the list stays empty.
  ANFadePoint** pointTail = &record->fadePoints;
  for (int i = 0; i < count; ++i) {
    made[i]->next = nullptr;
    *pointTail = made[i];
    pointTail = &made[i]->next;
  }

  // "speedchangef" is a factor and takes precedence; "speedchange" is in per cent, so 150 gives
  // 1.5. With neither entry the speed is 1.
  if (map.FindNode("speedchangef"))
    record->speed = ReadParamDouble(map, "speedchangef", 1);
  else
    record->speed = ReadParamDouble(map, "speedchange", 100) * 0.01;
  record->pitchChange = ReadParamFlag(map, "audiopitchchange", false);
  // Volumes are stored in thousandths: 1000 gives 1.0, and a missing entry gives 0.
  record->leftVolume = static_cast<float>(map.GetInt("voll", 0) * 0.001);
  record->rightVolume = static_cast<float>(map.GetInt("volr", 0) * 0.001);
  record->mute = ReadParamFlag(map, "mute", false);
  return ok;
}
