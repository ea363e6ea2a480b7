/*
 * Checks the settings objects of the distortion effects without rendering a frame. Objects are
 * made from a numeric effect id or constructed directly, then changed through their tracks, keys
 * and plain fields. The text tests write an object, parse the result into a fresh one and compare
 * both the objects and their texts, so a loss in either direction shows. The remaining tests cover
 * parameter lists, copies, equality, activity and key handling, where the effects follow different
 * rules. Damaged texts come last.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KDamagedInput.h"
#include "KDamagedSettingsTexts.h"
#include "KTestSupport.h"
#include "effects/ANDistortionSettings.h"
#include "effects/ANEffectCatalogue.h"
#include "gen/LString.h"

namespace {

using Settings = std::unique_ptr<ANParamNode>;

// An empty result is answered with an empty string, without reading the text pointer.
std::string DistortionTextOf(const ANParamNode& s) {
  LStringA text;
  EXPECT_TRUE(s.WriteText(&text));
  return text.IsEmpty() ? std::string() : std::string(text.Text());
}

Settings MakeDistortion(int32_t id) { return Settings(CreateEffectSettings(id)); }

// Parses the text into fresh settings of the id; the text written back is
// the expected one, and that text read again gives equal settings and the
// same text.
TEST(ANDistortionSettings, TextsRoundTrip) {
  // A parameter's own text sits inside the outer name=value list, so its equals sign is escaped as
  // %3D. The input horizontalwavecount=value%3D30 carries value=30, is clamped to 10 and is
  // written with six decimals. Plain fields such as s and mirrordirection are bare numbers without
  // that inner text.
  struct Case {
    int32_t id;
    const char* in;
    const char* out;
  } cases[] = {
      // Defaults: switches always written, numbers at their default empty.
      {10, "",
       "enabled=value%3D1&horizontalwavecount=&horizontalwaveamplitude=&verticalwavecount="
       "&verticalwaveamplitude=&speed="},
      {11, "", "enabled=value%3D1&intensity="},
      {12, "", "enabled=value%3D1&dropspersec="},
      {36, "", "enabled=value%3D1&mirrordirection=0"},
      {69, "", "horzflip=value%3D0&vertflip=value%3D0"},
      {40, "", "c=&p=&s=0"},
      {47, "", "strength=&scale="},
      {64, "", "enabled=value%3D1&horizontal=&vertical="},
      // Values, clamped into each range.
      {10, "enabled=value%3D0&horizontalwavecount=value%3D30&speed=value%3D-2.5",
       "enabled=value%3D0&horizontalwavecount=value%3D10.000000&horizontalwaveamplitude="
       "&verticalwavecount=&verticalwaveamplitude=&speed=value%3D-2.500000"},
      {11, "intensity=value%3D250", "enabled=value%3D1&intensity=value%3D100.000000"},
      {12, "dropspersec=value%3D3", "enabled=value%3D1&dropspersec=value%3D10.000000"},
      {36, "mirrordirection=3&enabled=value%3D0", "enabled=value%3D0&mirrordirection=3"},
      {69, "vertflip=value%3D1", "horzflip=value%3D0&vertflip=value%3D1"},
      {40, "c=value%3D0&p=value%3D0.25&s=1", "c=value%3D1.000000&p=value%3D0.250000&s=1"},
      {47, "strength=value%3D-12&scale=value%3D0.5", "strength=value%3D-10.000000&scale=value%3D0.500000"},
      {64, "horizontal=value%3D200&vertical=value%3D-45",
       "enabled=value%3D1&horizontal=value%3D180.000000&vertical=value%3D-45.000000"},
      // Older texts without some names keep the constructed values.
      {12, "enabled=value%3D1", "enabled=value%3D1&dropspersec="},
      {40, "c=value%3D5", "c=value%3D5.000000&p=&s=0"},
      {36, "enabled=value%3D1", "enabled=value%3D1&mirrordirection=0"},
      // Unknown names are ignored; names are case-sensitive.
      {11, "Intensity=value%3D10&other=1", "enabled=value%3D1&intensity="},
  };
  for (const Case& c : cases) {
    Settings s = MakeDistortion(c.id);
    ASSERT_TRUE(s) << c.id;
    s->ParseText(c.in);
    const std::string written = DistortionTextOf(*s);
    EXPECT_EQ(written, c.out) << c.id << " " << c.in;
    // Parsed into a new object, so values left from the first parse cannot hide something the text
    // failed to carry.
    Settings again = MakeDistortion(c.id);
    again->ParseText(written.c_str());
    EXPECT_TRUE(again->Equals(s.get())) << c.id << " " << c.in;
    EXPECT_EQ(DistortionTextOf(*again), written) << c.id;
  }
}

TEST(ANDistortionSettings, KeyedTextsRoundTripWithTheirKeys) {
  ANWavesSettings waves;
  waves.speed.track.AddKey(0, 1);
  waves.speed.track.AddKey(2000, -3);
  // The waves object is its own on/off switch, so this key belongs to the switch, while the keys
  // above belong to a member.
  waves.track.AddKey(500, false);
  ANView360Settings view;
  view.horizontal.track.AddKey(0, -90);
  view.horizontal.track.AddKey(1000, 90);
  ANFlipSettings flip;
  flip.vertical.track.AddKey(250, true);
  const ANParamNode* keyed[] = {&waves, &view, &flip};
  for (const ANParamNode* s : keyed) {
    const std::string text = DistortionTextOf(*s);
    Settings back = MakeDistortion(s->kind);
    back->ParseText(text.c_str());
    EXPECT_TRUE(back->Equals(s)) << text;
    EXPECT_TRUE(back->HasKeys()) << text;
    EXPECT_EQ(DistortionTextOf(*back), text);
  }
}

TEST(ANDistortionSettings, ParameterListsAndCopies) {
  // Where firstIsObject holds, the list begins with the settings object as its own switch: waves
  // has 6 entries, itself and five numbers. Plain fields are not counted, so the mirror has just
  // its switch and tiles just c and p.
  struct Case {
    int32_t id;
    int count;
    bool firstIsObject;
  } cases[] = {{10, 6, true},  {11, 2, true},  {12, 2, true},  {36, 1, false},
               {69, 2, false}, {40, 2, false}, {47, 2, false}, {64, 3, true}};
  for (const Case& c : cases) {
    Settings s = MakeDistortion(c.id);
    ASSERT_TRUE(s) << c.id;
    EXPECT_EQ(s->kind, c.id);
    EXPECT_EQ(s->GetParamCount(), c.count) << c.id;
    EXPECT_EQ(s->GetParam(0) == s.get(), c.firstIsObject) << c.id;
    EXPECT_EQ(s->GetParam(c.count), nullptr) << c.id;
    // Index 0 is skipped where it is the object itself, because its kind is the effect id. The
    // nested parameters have kind 0.
    for (int i = c.firstIsObject ? 1 : 0; i < c.count; ++i) EXPECT_EQ(s->GetParam(i)->kind, 0) << c.id << " " << i;
  }
  EXPECT_EQ(CreateDistortionEffectSettings(AN_FX_ZOOM), nullptr);
  // Pixelate is made elsewhere in the catalogue, so this factory answers null for it as it does
  // for zoom.
  EXPECT_EQ(CreateDistortionEffectSettings(AN_FX_PIXELATE), nullptr);

  // Copies are deep: a key added to the copy does not reach the original.
  ANRippleSettings ripple;
  ripple.intensity.track.value = 70;
  ANRippleSettings copy(ripple);
  EXPECT_TRUE(copy.Equals(&ripple));
  // The copy's list has to point at its own member; a pointer taken over from the original would
  // let edits through the list change the wrong object.
  EXPECT_EQ(copy.GetParam(1), &copy.intensity);
  copy.intensity.track.AddKey(100, 10);
  EXPECT_FALSE(ripple.intensity.HasKeys());
  EXPECT_FALSE(copy.Equals(&ripple));
}

TEST(ANDistortionSettings, MatchesComparesEveryParameterAndPlainField) {
  ANWavesSettings waves;
  ANWavesSettings wavesSame(waves);
  ANWavesSettings wavesFaster(waves);
  wavesFaster.speed.track.value += 0.5;
  ANWavesSettings wavesOff(waves);
  wavesOff.track.value = false;
  ANTilesSettings tiles;
  ANTilesSettings tilesShape(tiles);
  tilesShape.s = 1;
  ANMirrorSettings mirror;
  ANMirrorSettings mirrorDown(mirror);
  mirrorDown.mirrorDirection = 2;
  ANView360Settings view;
  ANView360Settings viewTurned(view);
  viewTurned.vertical.track.value = 0.005;  // within 0.01
  ANView360Settings viewOff(view);
  viewOff.track.value = false;
  ANRippleSettings ripple;
  ANRaindropsSettings drops;
  // The last row pairs two classes that both hold a switch and one number, so Equals has to tell
  // them apart by type.
  struct Case {
    const ANParamNode* a;
    const ANParamNode* b;
    bool matches;
    const char* what;
  } cases[] = {
      {&waves, &wavesSame, true, "waves copy"},
      {&waves, &wavesFaster, false, "waves speed + 0.5"},
      {&waves, &wavesOff, false, "waves switch"},
      {&tiles, &tilesShape, false, "tiles s"},
      {&mirror, &mirrorDown, false, "mirror direction"},
      {&view, &viewTurned, true, "view within 0.01"},
      {&view, &viewOff, false, "view switch"},
      {&ripple, &drops, false, "ripple and raindrops (types differ)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.a->Equals(c.b), c.matches) << c.what;
}

TEST(ANDistortionSettings, ActivityAndTimeVariation) {
  ANRaindropsSettings drops;
  drops.dropsPerSecond.track.value = 10;
  drops.track.value = false;
  EXPECT_FALSE(drops.IsActive());
  drops.track.value = true;
  EXPECT_TRUE(drops.IsActive()) << "the switch alone decides";

  ANView360Settings view;
  EXPECT_TRUE(view.IsActive()) << "angles at 0 are not the neutral value";
  view.track.value = false;
  // A turned angle does not make the effect active while the switch is off. Time variation is
  // judged apart from the switch: the key added below makes the view time-varying although it is
  // still off.
  view.horizontal.track.value = 90;
  EXPECT_FALSE(view.IsActive());
  EXPECT_FALSE(view.IsTimeVarying());
  view.vertical.track.AddKey(0, 10);
  EXPECT_TRUE(view.IsTimeVarying());

  ANTilesSettings tiles;
  EXPECT_TRUE(tiles.IsActive());
  ANFisheyeSettings fisheye;
  EXPECT_TRUE(fisheye.IsActive());
  fisheye.strength.track.value = 0;
  fisheye.scale.track.value = 1;
  EXPECT_FALSE(fisheye.IsActive());
  ANFlipSettings flip;
  EXPECT_TRUE(flip.IsActive()) << "both switches off still runs";
  EXPECT_FALSE(flip.IsTimeVarying());
  ANMirrorSettings mirror;
  mirror.enabled.track.value = false;
  EXPECT_FALSE(mirror.IsActive());

  // The self-animating effects span 0..1 without keys.
  ANWavesSettings waves;
  ANRippleSettings ripple;
  const ANParamNode* moving[] = {&waves, &ripple, &drops};
  for (const ANParamNode* s : moving) {
    // Both start outside 0..1, so a range that was reported but not written fails.
    double first = -1, last = -1;
    EXPECT_TRUE(s->IsTimeVarying()) << s->kind;
    EXPECT_TRUE(s->GetKeyTimeRange(&first, &last)) << s->kind;
    EXPECT_EQ(first, 0) << s->kind;
    EXPECT_EQ(last, 1) << s->kind;
  }
}

TEST(ANDistortionSettings, KeyOperationsReachTheParametersEachEffectNames) {
  // Self-animating: removal and clearing reach every parameter, shifting only
  // the switch.
  ANWavesSettings waves;
  ANKey<double>* speedKey = waves.speed.track.AddKey(0.5, 2);
  waves.speed.track.AddKey(0.75, 3);
  waves.track.AddKey(0.25, true);
  // Of the speed keys at 0.5 and 0.75 the first goes, so the one at 0.75 with value 3 remains.
  EXPECT_TRUE(waves.RemoveKey(speedKey));
  EXPECT_EQ(waves.speed.track.KeyCount(), 1);
  // Only the switch's key moves, from 0.25 to 0.35; the speed key stays at 0.75.
  waves.ShiftKeys(0.1);
  EXPECT_NEAR(waves.track.keys->time, 0.35, 1e-12);
  EXPECT_NEAR(waves.speed.track.keys->time, 0.75, 1e-12);
  waves.ClearKeys();
  EXPECT_FALSE(waves.HasKeys());
  // Clearing leaves the track with the value of its last key, 3, as its constant value.
  EXPECT_EQ(waves.speed.track.value, 3);

  // View in 360: removal only from the switch; shifting reaches all three.
  ANView360Settings view;
  ANKey<double>* yawKey = view.horizontal.track.AddKey(0.5, 30);
  view.track.AddKey(0.2, false);
  // The key belongs to horizontal, where this effect does not look, so the answer is false and the
  // key stays. The shift below still finds it and moves it from 0.5 to 0.6.
  EXPECT_FALSE(view.RemoveKey(yawKey));
  view.ShiftKeys(0.1);
  EXPECT_NEAR(view.track.keys->time, 0.3, 1e-12);
  EXPECT_NEAR(view.horizontal.track.keys->time, 0.6, 1e-12);
  double first = 0, last = 0;
  EXPECT_FALSE(view.GetKeyTimeRange(&first, &last)) << "the switch's own single key";

  // Plain fields travel by CopyStaticFields.
  ANMirrorSettings mirror, mirrorTarget;
  mirror.mirrorDirection = 3;
  mirror.CopyStaticFields(&mirrorTarget, 0);
  EXPECT_EQ(mirrorTarget.mirrorDirection, 3);
  ANTilesSettings tiles, tilesTarget;
  tiles.s = 1;
  tiles.CopyStaticFields(&tilesTarget, 0);
  EXPECT_EQ(tilesTarget.s, 1);
  ANFlipSettings flip, flipTarget;
  flip.horizontal.track.AddKey(0.5, true);
  flip.vertical.track.value = true;
  // For flip, both switches travel as well, with their keys, so the whole objects are equal and
  // not just one field.
  flip.CopyStaticFields(&flipTarget, 0);
  EXPECT_TRUE(flipTarget.Equals(&flip));
}

}  // namespace

// Damaged settings texts: every number read lies in its parameter's range,
// and once written and read again the settings write the text they read.
TEST(ANDistortionSettings, DamagedTextsReadIntoValidSettings) {
  // Runs the shared damaged-text check once for each effect this factory makes; pixelate is not
  // among them.
  for (int32_t id : {AN_FX_WAVES, AN_FX_RIPPLE, AN_FX_RAINDROPS, AN_FX_MIRROR, AN_FX_FLIP, AN_FX_TILES, AN_FX_FISHEYE,
                     AN_FX_VIEW_360})
    ktest::CheckDamagedSettingsTexts(id, "distortion_text", L"damaged\\distortion_text");
}
