/*
 * Checks the settings of five light effects: reading and writing their texts, comparison, activity
 * and the handling of keys. Most tests start from a default object, change it through ParseText or
 * directly through a parameter's track, and look at the result through WriteText, Equals or the
 * track itself. Tests that run over effect ids create their objects through MakeLight, the others
 * build the concrete classes on the stack. The last test puts damaged forms of one combined text
 * through all five effects and checks ranges and round trip for each.
 */
#include "effects/ANLightSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "KDamagedInput.h"
#include "KDamagedSettingsTexts.h"
#include "KTestSupport.h"
#include "effects/ANEffectCatalogue.h"
#include "gen/LString.h"

namespace {

// A failed write is recorded but does not stop the test: whatever text was collected is still
// returned and compared by the caller.
std::string LightTextOf(const ANParamNode& node) {
  LStringA text;
  EXPECT_TRUE(node.WriteText(&text));
  return text.Text();
}

// Takes ownership of the raw pointer from the factory. The pointer is null for an id that is not a
// light effect, such as AN_FX_TINT.
std::unique_ptr<ANParamNode> MakeLight(int32_t id) {
  return std::unique_ptr<ANParamNode>(CreateLightEffectSettings(id));
}

// Texts of every light effect, written by the effects themselves or taken
// from older files; each reads back equal and writes the same text again.
TEST(ANLightSettings, TextsRoundTrip) {
  struct Case {
    int32_t id;
    const char* text;
  };
  // Each field's value is percent-encoded once more, so value%3D20 stands for value=20. In the
  // keyed fe text the inner separators are %26, which keeps the whole key list (0 at time 0, 100
  // at time 1000) inside one field instead of ending it at the first separator.
  const Case cases[] = {
      {AN_FX_GREEN_SCREEN, ""},
      {AN_FX_GREEN_SCREEN, "bg=value%3D20&fg=value%3D40&r=value%3D30&g=value%3D200&b=value%3D10&fe=value%3D50&"
                           "enabled=value%3D0&mode=1"},
      {AN_FX_GREEN_SCREEN, "mode=0&fe=value%3D10%26keys%3D2%26position0%3D0%26value0%3D0%26position1%3D1000%26"
                           "value1%3D100"},
      {AN_FX_SHADOW, ""},
      {AN_FX_SHADOW, "angle=value%3D90&r=value%3D255&opacity=value%3D1&distance=value%3D0.1&blurriness=value%3D0"},
      {AN_FX_VIGNETTE, ""},
      {AN_FX_VIGNETTE, "w=value%3D0.5&s=value%3D3&r=value%3D12&g=value%3D34&b=value%3D56"},
      {AN_FX_SPOTLIGHT, ""},
      {AN_FX_SPOTLIGHT, "x=value%3D-20&y=value%3D30&ra=value%3D150&s=value%3D4&r=value%3D1&g=value%3D2&"
                        "b=value%3D3&rx=value%3D40&ry=value%3D60&o=value%3D0.25"},
      {AN_FX_LENS_FLARE, ""},
      {AN_FX_LENS_FLARE, "x=value%3D0.1&y=value%3D0.9&ss=value%3D1.5&so=value%3D30&sfs=value%3D1&sfc=value%3D7&"
                         "sfo=value%3D50&hfs=value%3D0.5&hfc=value%3D9&hfo=value%3D60&halofs=value%3D2&"
                         "fspr=value%3D0.5&col=12ab3F&bstar=value%3D0&bstfl=value%3D1&bhexa=value%3D0&"
                         "bhalo=value%3D1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.text);
    std::unique_ptr<ANParamNode> first = MakeLight(c.id);
    ASSERT_TRUE(first);
    first->ParseText(c.text);
    // The written text is the reference from here on, not c.text: a case may name only some
    // fields, or name them in another order than the writer does.
    const std::string written = LightTextOf(*first);
    std::unique_ptr<ANParamNode> second = MakeLight(c.id);
    second->ParseText(written.c_str());
    // Asked in both directions, because a comparison that looks at only one side's fields could
    // pass one way and fail the other.
    EXPECT_TRUE(second->Equals(first.get()));
    EXPECT_TRUE(first->Equals(second.get()));
    EXPECT_EQ(LightTextOf(*second), written);
    // A reader that ignored its input would pass the round trip above, so a text with content must
    // also move the object away from its defaults.
    if (*c.text) {
      EXPECT_FALSE(first->Equals(MakeLight(c.id).get())) << "the text changed nothing";
    }
  }
}

TEST(ANLightSettings, DefaultTextsAndReadingRules) {
  const std::string green = LightTextOf(*MakeLight(AN_FX_GREEN_SCREEN));
  // Parameters at their defaults are written with an empty value. The switch enabled is written
  // out even at its default, and mode is a bare integer without the inner value= form.
  EXPECT_EQ(green.substr(0, 24), "bg=&fg=&r=&g=&b=&fe=&ena");
  EXPECT_EQ(green.substr(green.size() - 7), "&mode=2");
  EXPECT_NE(green.find("&enabled=value%3D1"), std::string::npos) << green;
  EXPECT_EQ(LightTextOf(*MakeLight(AN_FX_SHADOW)), "angle=&r=&g=&b=&opacity=&distance=&blurriness=");
  EXPECT_EQ(LightTextOf(*MakeLight(AN_FX_VIGNETTE)), "w=&s=&r=&g=&b=");
  EXPECT_EQ(LightTextOf(*MakeLight(AN_FX_SPOTLIGHT)), "x=&y=&ra=&s=&r=&g=&b=&rx=&ry=&o=");

  ANLensFlareSettings flare;
  const std::string text = LightTextOf(flare);
  EXPECT_EQ(text.substr(0, 60), "x=&y=&ss=&so=&sfs=&sfc=&sfo=&hfs=&hfc=&hfo=&halofs=&fspr=&co");
  EXPECT_NE(text.find("&fspr=&col=FFF1C4&bstar="), std::string::npos) << text;
  // The flare still holds its default colour FFF1C4 here. Parsing does not keep it: a missing col
  // sets all three channels to 0.
  flare.ParseText("x=value%3D0.5");
  EXPECT_EQ(flare.ColourValue(), 0u) << "a text without col reads black";
  // Digits of either case are read in pairs, red first, and the trailing zz is ignored.
  flare.ParseText("col=a0B1c2zz");
  EXPECT_EQ(flare.red.track.value, 0xA0);
  EXPECT_EQ(flare.green.track.value, 0xB1);
  EXPECT_EQ(flare.blue.track.value, 0xC2);

  // Numbers are clamped into their ranges; the integer mode has its default.
  ANGreenScreenSettings key;
  key.ParseText("bg=value%3D300&fg=value%3D0&enabled=value%3D0");
  EXPECT_EQ(key.bg.track.value, 254);
  EXPECT_EQ(key.fg.track.value, 1);
  EXPECT_EQ(key.mode, 2);
  EXPECT_FALSE(key.IsActive()) << "the enabled switch decides";
  ANSpotlightSettings spot;
  // The two limits are reached from opposite sides: s is raised from 0 to its minimum 1, o is
  // lowered from 7 to its maximum 1.
  spot.ParseText("s=value%3D0&o=value%3D7");
  EXPECT_EQ(spot.s.track.value, 1);
  EXPECT_EQ(spot.o.track.value, 1);
}

TEST(ANLightSettings, MatchingComparesPlainFieldsAndColour) {
  ANGreenScreenSettings a, b;
  EXPECT_TRUE(a.Equals(&b));
  b.mode = 0;
  EXPECT_FALSE(a.Equals(&b));
  // Carries the plain field mode from b to a. The parameters of both are still at their defaults,
  // so this shows nothing about whether tracks are copied.
  a.CopyStaticFields(&b, 0);
  EXPECT_TRUE(a.Equals(&b));
  b.fe.track.value = 5;
  EXPECT_FALSE(a.Equals(&b));

  ANLensFlareSettings c, d;
  // The default green is 0xF1, so 10 makes a difference in one channel only.
  d.green.track.value = 10;
  EXPECT_FALSE(c.Equals(&d)) << "the colour is compared";
  ANLensFlareSettings e;
  e.hfc.track.value = 4;
  EXPECT_FALSE(c.Equals(&e)) << "the counts are compared";
  ANShadowSettings shadow;
  ANVignetteSettings vignette;
  EXPECT_FALSE(shadow.Equals(&vignette));
}

// Which parameters make each effect active and time-varying.
TEST(ANLightSettings, ActivityAndTimeVariation) {
  ANShadowSettings shadow;
  EXPECT_TRUE(shadow.IsActive()) << "angle 45 is away from neutral";
  EXPECT_FALSE(shadow.IsTimeVarying());
  shadow.blurriness.track.AddKey(100, 20.0);
  EXPECT_TRUE(shadow.IsTimeVarying());

  ANVignetteSettings vignette;
  EXPECT_TRUE(vignette.IsActive());
  vignette.w.track.value = 0;
  vignette.s.track.value = 0;
  EXPECT_FALSE(vignette.IsActive()) << "black at width 0 and strength 0 changes nothing";

  ANSpotlightSettings spot;
  EXPECT_TRUE(spot.IsActive());
  EXPECT_EQ(spot.GetParamCount(), 10);

  // A keyed key colour changes the keying over time.
  ANGreenScreenSettings key;
  EXPECT_FALSE(key.IsTimeVarying());
  key.g.track.AddKey(0, 255.0);
  key.g.track.AddKey(1000, 0.0);
  EXPECT_TRUE(key.IsTimeVarying());

  ANLensFlareSettings flare;
  EXPECT_TRUE(flare.IsActive());
  EXPECT_FALSE(flare.IsTimeVarying());
  flare.sfc.track.AddKey(0, 3.0);
  flare.hfc.track.AddKey(0, 3.0);
  EXPECT_FALSE(flare.IsTimeVarying()) << "the counts take no part";
  // The count keys are still in place, so the change to time-varying comes from this single key of
  // a switch.
  flare.bhalo.track.AddKey(500, false);
  EXPECT_TRUE(flare.IsTimeVarying());
}

TEST(ANLightSettings, KeyOperationsReachTheirParameters) {
  ANSpotlightSettings spot;
  spot.ry.track.AddKey(200, 50.0);
  // Keys form a linked list and are identified by address. The same pointer is used for the move
  // from 200 to 300 and, after the shift to 400, for the removal, so both have to keep the key
  // object in place.
  ANKeyBase* key = spot.ry.track.keys;
  EXPECT_TRUE(spot.MoveKey(key, 300));
  EXPECT_EQ(spot.ry.track.keys->time, 300);
  spot.ShiftKeys(100);
  EXPECT_EQ(spot.ry.track.keys->time, 400);
  EXPECT_TRUE(spot.RemoveKey(key));
  EXPECT_FALSE(spot.ry.HasKeys());
  EXPECT_EQ(spot.ry.track.value, 50) << "the last key's value stays";

  ANLensFlareSettings flare;
  // A count such as sfc can hold keys, but the flare's key operations pass it by: scaling leaves
  // its time at 100, removing its key reports false, and clearing keeps it. The keys of x and
  // bstar show the normal behaviour, 100 times 2 giving 200.
  flare.sfc.track.AddKey(100, 10.0);
  flare.x.track.AddKey(100, 0.5);
  flare.bstar.track.AddKey(100, false);
  flare.ScaleKeyTimes(2);
  EXPECT_EQ(flare.x.track.keys->time, 200);
  EXPECT_EQ(flare.bstar.track.keys->time, 200);
  EXPECT_EQ(flare.sfc.track.keys->time, 100) << "the disc count keeps its keys";
  EXPECT_FALSE(flare.RemoveKey(flare.sfc.track.keys));
  flare.ClearKeys();
  EXPECT_FALSE(flare.x.HasKeys());
  EXPECT_FALSE(flare.bstar.HasKeys());
  EXPECT_TRUE(flare.sfc.HasKeys());

  // Copies carry the keys and the plain fields.
  ANGreenScreenSettings keyed;
  keyed.mode = 1;
  keyed.r.track.AddKey(0, 10.0);
  ANGreenScreenSettings copy(keyed);
  EXPECT_TRUE(copy.Equals(&keyed));
  EXPECT_TRUE(copy.r.HasKeys());
  // The key follows its keys, so clearing them fixes the value at time 0.
  copy.ClearKeys();
  EXPECT_FALSE(copy.HasKeys());
  EXPECT_EQ(copy.r.track.value, 10);
}

TEST(ANLightSettings, CatalogueCreatesEveryLightEffect) {
  for (int32_t id : {AN_FX_GREEN_SCREEN, AN_FX_SHADOW, AN_FX_VIGNETTE, AN_FX_SPOTLIGHT, AN_FX_LENS_FLARE}) {
    std::unique_ptr<ANParamNode> settings(CreateEffectSettings(id));
    ASSERT_TRUE(settings) << id;
    EXPECT_EQ(settings->kind, id);
  }
  EXPECT_EQ(CreateLightEffectSettings(AN_FX_TINT), nullptr);
}

// Damaged settings texts: every number stays within its range and whatever
// was read writes a text that reads back as written.
TEST(ANLightSettings, DamagedTextsReadWithinRangeAndRoundTrip) {
  const int32_t ids[] = {AN_FX_GREEN_SCREEN, AN_FX_SHADOW, AN_FX_VIGNETTE, AN_FX_SPOTLIGHT, AN_FX_LENS_FLARE};
  // One text that names the fields of every light effect.
  ANGreenScreenSettings key;
  // Values and keys are set away from the defaults because a default parameter is written empty
  // and would leave little to damage.
  key.fe.track.AddKey(0, 10.0);
  key.fe.track.AddKey(1000, 60.0);
  key.mode = 1;
  ANShadowSettings shadow;
  shadow.distance.track.value = 0.3;
  ANSpotlightSettings spot;
  spot.ra.track.AddKey(250, 120.0);
  ANLensFlareSettings flare;
  flare.bhexa.track.AddKey(500, false);
  flare.sfc.track.value = 12;
  std::string good;
  // The casts give the list one element type. Joining the texts repeats names such as r, g, b, x
  // and y, so each effect also meets duplicates and names it does not have.
  for (const ANParamNode* node : {static_cast<const ANParamNode*>(&key), static_cast<const ANParamNode*>(&shadow),
                                  static_cast<const ANParamNode*>(&spot), static_cast<const ANParamNode*>(&flare)})
    good += (good.empty() ? "" : "&") + LightTextOf(*node);
  // The vignette's own names are added by hand, since no vignette object is built above.
  good += "&w=value%3D0.4&s=value%3D2";

  // Accepts every input, because a settings text is never refused; errors show through the
  // expectations inside. ParseText gets a C string, so a zero byte in the damaged input ends the
  // text there.
  auto read = [&ids](const std::string& bytes) {
    for (int32_t id : ids) {
      std::unique_ptr<ANParamNode> settings = MakeLight(id);
      settings->ParseText(bytes.c_str());
      for (int i = 0; i < settings->GetParamCount(); ++i) {
        const ANEffectParam* p = dynamic_cast<const ANEffectParam*>(settings->GetParam(i));
        // Parameters of another type than ANEffectParam have no range to check here and are passed
        // over.
        if (!p) continue;
        if (!p->HasKeys()) {  // with keys the keys are clamped and the constant is not used
          EXPECT_TRUE(p->track.value >= p->minimum && p->track.value <= p->maximum) << id << " param " << i;
        }
        for (const ANKey<double>* k = p->track.keys; k; k = k->next) {
          EXPECT_TRUE(k->value >= p->minimum && k->value <= p->maximum) << id << " param " << i;
        }
      }
      SCOPED_TRACE(id);
      ktest::CheckReadWriteRead([id] { return CreateLightEffectSettings(id); }, bytes);
    }
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "light_settings";
  options.cutsRefused = false;  // every text is a settings text, maybe one of defaults
  options.numberWords = true;
  options.allBitFlipsUpTo = 0;
  // The number of inputs is checked too, since a run that tried too few would otherwise pass
  // unnoticed.
  EXPECT_GE(ktest::RunDamagedInputs(good, options, read).inputs, options.minimumInputs);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\light_settings"), "light_settings", read);
}

}  // namespace
