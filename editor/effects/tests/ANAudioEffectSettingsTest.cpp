/*
 * Checks the sound-effect settings objects the catalogue makes by id: their parameters, ranges,
 * text form, equality and copying. A table of expected kinds drives the tests of defaults and
 * clamping, while the last test walks the whole id range and takes its limits from the objects
 * themselves. The round trips share one path: write an object to text, parse that into a fresh
 * object of the same id, then require an equal object and the same text again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KDamagedSettingsTexts.h"
#include "effects/ANAudioEffectSettings.h"
#include "effects/ANEffectCatalogue.h"
#include "gen/LString.h"

namespace {

using Settings = std::unique_ptr<ANParamNode>;

// A text with no buffer becomes an empty string, because building a std::string from null is
// undefined.
std::string AudioTextOf(const ANParamNode& s) {
  LStringA text;
  EXPECT_TRUE(s.WriteText(&text));
  return text.Text() ? text.Text() : "";
}

struct AudioParam {
  const char* name;
  double value, minimum, maximum;
};
struct Kind {
  int32_t id;
  std::vector<AudioParam> params;
  const char* defaultText;
};

// The parameters stand in GetParam index order, which the tests rely on. One left at its default
// is written as its name with an empty value. iGainPercent is in the last text but not in the
// parameter list, as it is a plain field that GetParamCount leaves out.
const Kind kKinds[] = {
    {1001, {{"amplify", 100, 0, 400}}, "amplify="},
    {1002,
     {{"delay", 100, 10, 100}, {"modulation", 50, 0, 2000}, {"depth", 30, 0, 30}, {"gain", 50, 0, 100}},
     "delay=&modulation=&depth=&gain="},
    {1003, {{"threshold", 0, -40, 0}, {"ratio", 0, 0, 6}, {"limit", 0, 0, 12}}, "threshold=&ratio=&limit="},
    {1004, {{"degree", 100, 0, 100}, {"level", 0, -20, 3}}, "degree=&level="},
    {1005, {{"gain", 50, 1, 99}, {"time", 100, 10, 2999}}, "gain=&time="},
    {1006,
     {{"delay", 10, 0, 10}, {"modulation", 50, 0, 5000}, {"depth", 50, 0, 100}, {"gain", 50, 0, 100}},
     "delay=&modulation=&depth=&gain="},
    {1007, {{"frequency", 2000, 1, 20000}}, "frequency="},
    {1008,
     {{"decay", 1000, 1, 5000}, {"diffusion", 50, 1, 100}, {"wetgain", 0, -36, 12}, {"drygain", 0, -36, 12}},
     "decay=&diffusion=&wetgain=&drygain="},
    {1011, {{"frequency", 1600, 1, 20000}}, "frequency="},
    {1012, {{"level", -20, -40, 0}}, "level="},
    {1014, {{"PeakLevelPercent", 100, 1, 100}}, "PeakLevelPercent=&iGainPercent=100"},
};

// Null when the index is out of range or the parameter is not a number parameter.
ANEffectParam* AudioParamAt(ANParamNode* s, int i) { return dynamic_cast<ANEffectParam*>(s->GetParam(i)); }

TEST(ANAudioEffectSettings, ParametersDefaultsAndRanges) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.id);
    Settings s(CreateEffectSettings(k.id));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, k.id);
    // Fatal on a mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(s->GetParamCount(), static_cast<int>(k.params.size()));
    EXPECT_EQ(s->GetParam(s->GetParamCount()), nullptr);
    EXPECT_EQ(s->GetParam(-1), nullptr);
    for (size_t i = 0; i < k.params.size(); ++i) {
      const ANEffectParam* p = AudioParamAt(s.get(), int(i));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->track.value, k.params[i].value) << k.params[i].name;
      EXPECT_EQ(p->minimum, k.params[i].minimum) << k.params[i].name;
      EXPECT_EQ(p->maximum, k.params[i].maximum) << k.params[i].name;
    }
    EXPECT_EQ(AudioTextOf(*s), k.defaultText);
  }
}

// Each parameter in turn is set through its name (above its maximum, then
// with keys); the text reads back into an equal object and the same text.
TEST(ANAudioEffectSettings, TextsRoundTripAndClamp) {
  for (const Kind& k : kKinds) {
    for (size_t i = 0; i < k.params.size(); ++i) {
      SCOPED_TRACE(std::to_string(k.id) + " " + k.params[i].name);
      const std::string name = k.params[i].name;
      Settings high(CreateEffectSettings(k.id));
      // %3D is an escaped equals sign, so the value of the outer entry is itself the text
      // value=1000000. That is above every maximum in the table, the largest being 20000.
      high->ParseText((name + "=value%3D1000000").c_str());
      EXPECT_EQ(AudioParamAt(high.get(), int(i))->track.value, k.params[i].maximum);
      // Parameters the text does not name must keep their defaults.
      for (size_t j = 0; j < k.params.size(); ++j) {
        if (j != i) {
          EXPECT_EQ(AudioParamAt(high.get(), int(j))->track.value, k.params[j].value);
        }
      }
      Settings keyed(CreateEffectSettings(k.id));
      ANEffectParam* p = AudioParamAt(keyed.get(), int(i));
      // Keys on both limits show that the range is inclusive: clamping on reading must leave them
      // as they are.
      p->track.AddKey(0, k.params[i].minimum);
      p->track.AddKey(750, k.params[i].maximum);
      for (ANParamNode* s : {high.get(), keyed.get()}) {
        const std::string text = AudioTextOf(*s);
        Settings back(CreateEffectSettings(k.id));
        back->ParseText(text.c_str());
        EXPECT_TRUE(back->Equals(s)) << text;
        EXPECT_EQ(AudioTextOf(*back), text);
      }
      Settings fresh(CreateEffectSettings(k.id));
      EXPECT_FALSE(fresh->Equals(keyed.get()));
    }
  }
}

TEST(ANAudioEffectSettings, NormalizeGainPercent) {
  ANNormalizeSettings n;
  // The peak is a parameter with a nested, escaped value; the gain is a bare whole number.
  n.ParseText("PeakLevelPercent=value%3D50&iGainPercent=250");
  EXPECT_EQ(n.gainPercent, 250);
  EXPECT_EQ(n.peak.track.value, 50);
  EXPECT_EQ(AudioTextOf(n), "PeakLevelPercent=value%3D50.000000&iGainPercent=250");
  ANNormalizeSettings m;
  m.gainPercent = 7;
  m.ParseText("PeakLevelPercent=value%3D50");
  EXPECT_EQ(m.gainPercent, 100);  // absent: 100, not what it held
  // Both peaks are 50 here, so only the gain, 100 against 250, makes them differ.
  EXPECT_FALSE(m.Equals(&n));
  m.gainPercent = 250;
  EXPECT_TRUE(m.Equals(&n));
  m.peak.track.value = 51;
  EXPECT_FALSE(m.Equals(&n));
}

TEST(ANAudioEffectSettings, ChorusAndFlangerAndTheTwoFiltersDiffer) {
  Settings chorus(CreateEffectSettings(1002)), flanger(CreateEffectSettings(1006));
  EXPECT_FALSE(chorus->Equals(flanger.get()));
  Settings high(CreateEffectSettings(1007)), low(CreateEffectSettings(1011));
  // 1600 is the default of 1011, so the two objects now hold the same number and only their kind
  // tells them apart.
  AudioParamAt(high.get(), 0)->track.value = 1600;
  EXPECT_FALSE(high->Equals(low.get()));
  ANModulationSettings copy(static_cast<ANModulationSettings&>(*chorus));
  EXPECT_TRUE(copy.Equals(chorus.get()));
  // The holder count belongs to the object and is not copied.
  EXPECT_EQ(copy.refCount, 0);
}

}  // namespace

// Damaged sound-effect texts read into values within their ranges and settle.
TEST(ANAudioEffectSettings, DamagedTextsReadIntoValidSettings) {
  for (int32_t id : {AN_FX_AMPLIFY, AN_FX_CHORUS, AN_FX_COMPRESSOR, AN_FX_DISTORTION, AN_FX_ECHO, AN_FX_FLANGER,
                     AN_FX_HIGH_PASS, AN_FX_REVERB, AN_FX_LOW_PASS, AN_FX_NOISE_REMOVAL, AN_FX_NORMALIZE})
    ktest::CheckDamagedSettingsTexts(id, "audio_settings", L"damaged\\audio_settings");
}

// Every sound effect id, 1001 to 1014: the text of a settings object read
// into a fresh one of the id gives an equal object and the same text, at the
// defaults and with every number parameter moved off its default and keyed.
TEST(ANAudioEffectSettings, EverySoundEffectTextRoundTrips) {
  for (int32_t id = AN_FX_AMPLIFY; id <= AN_FX_NORMALIZE; ++id) {
    SCOPED_TRACE(id);
    Settings s(CreateEffectSettings(id));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, id);
    // The unchanged pass has to come first, because both passes use the same object.
    for (bool changed : {false, true}) {
      if (changed) {
        for (int i = 0; i < s->GetParamCount(); ++i) {
          ANEffectParam* p = AudioParamAt(s.get(), i);
          // Parameters that are not numbers stay at their defaults.
          if (!p) continue;
          // A third of the way up the range: 0 to 400 gives about 133.3, and -36 to 12 gives -20.
          p->track.value = p->minimum + (p->maximum - p->minimum) / 3;
          p->track.AddKey(0, p->minimum);
          p->track.AddKey(1250, p->maximum);
        }
      }
      const std::string text = AudioTextOf(*s);
      Settings back(CreateEffectSettings(id));
      back->ParseText(text.c_str());
      EXPECT_TRUE(back->Equals(s.get())) << text;
      EXPECT_EQ(AudioTextOf(*back), text);
    }
  }
}
