/*
 * Checks the settings objects of five colour effects, ids 6, 32, 37, 109 and 65: color
 * adjustments, tint, two-tone, gradient map and fade in. Most tests parse a text into a fresh
 * object from the catalogue, then look at its values or write it out again and compare. The
 * gradient map gets tests of its own because it also owns a linked list of stops. Further tests
 * build the filter nodes and feed damaged texts through the same parsing helper.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KDamagedSettingsTexts.h"
#include "KEffectFrames.h"
#include "KTestSupport.h"
#include "effects/ANColourSettings.h"
#include "effects/ANEffectCatalogue.h"
#include "effects/ANEffectsServices.h"
#include "gen/LString.h"

namespace {

using Settings = std::unique_ptr<ANParamNode>;

std::string ColourTextOf(const ANParamNode& s) {
  LStringA text;
  EXPECT_TRUE(s.WriteText(&text));
  return text.Text() ? text.Text() : "";
}

// Null when the catalogue makes nothing for the id. Several callers use the result unchecked, so
// they must pass ids the catalogue knows.
Settings ParsedColour(int32_t id, const char* text) {
  Settings s(CreateEffectSettings(id));
  if (s) s->ParseText(text);
  return s;
}

// Every text is read into a fresh object that equals the one written, and
// writes the same text again.
TEST(ANColourSettings, TextsRoundTrip) {
  // A parameter at its default is written as its name with an empty value. The gradient map's
  // amount has no name of its own: it is left out at its default, so the text begins with &, and
  // is otherwise written first as a bare value. The case with escaped keys has no expected text
  // and is checked by the round trip alone.
  struct Case {
    int32_t id;
    const char* text;  // parsed into the object before it is written
    const char* written;  // the text written, or null to skip that check
  } cases[] = {
      {6, "", "brightness=&contrast=&gamma="},
      {6, "brightness=value%3D-40.5&gamma=value%3D2", "brightness=value%3D-40.500000&contrast=&gamma=value%3D2.000000"},
      {6, "contrast=value%3D10%26keys%3D2%26position0%3D0%26value0%3D-100%26position1%3D1000%26value1%3D100", nullptr},
      {32, "", "red=&green=&blue=&intensity="},
      {32, "red=value%3D200&intensity=value%3D0", "red=value%3D200.000000&green=&blue=&intensity=value%3D0.000000"},
      {37, "", "ra=&ga=&ba=&rb=&gb=&bb="},
      {37, "ra=value%3D10&bb=value%3D20", "ra=value%3D10.000000&ga=&ba=&rb=&gb=&bb=value%3D20.000000"},
      {109, "", "&overlay=0&gm0c=ff000000&gm0p=0.000000&gm1c=ffffffff&gm1p=1.000000&gmsize=2"},
      {109, "value=0.5&overlay=1&gm0c=ff102030&gm0p=0.25&gmsize=1",
       "value=0.500000&overlay=1&gm0c=ff102030&gm0p=0.250000&gmsize=1"},
      {65, "", "&fadeduration=0"},
      {65, "&fadeduration=2500", "&fadeduration=2500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.text);
    Settings first = ParsedColour(c.id, c.text);
    ASSERT_NE(first, nullptr);
    const std::string text = ColourTextOf(*first);
    if (c.written) {
      EXPECT_EQ(text, c.written);
    }
    // Reads the written text rather than the case's own, so anything the writer drops or alters
    // shows up as a difference.
    Settings second = ParsedColour(c.id, text.c_str());
    EXPECT_TRUE(second->Equals(first.get()));
    EXPECT_EQ(ColourTextOf(*second), text);
  }
}

TEST(ANColourSettings, ParsedNumbersAreClampedAndDefaultsKept) {
  // Both numbers lie outside their ranges: 300 comes down to 255 and 0 goes up to 0.1.
  Settings adjust = ParsedColour(6, "brightness=value%3D300&gamma=value%3D0");
  const auto& a = static_cast<ANColorAdjustmentsSettings&>(*adjust);
  EXPECT_EQ(a.brightness.track.value, 255);
  EXPECT_EQ(a.contrast.track.value, 25);  // absent: the default
  EXPECT_DOUBLE_EQ(a.gamma.track.value, 0.1);

  // Fade In without its name fades over 0 ms, not its default.
  Settings fade = ParsedColour(65, "other=1");
  // Parsing a text without the entry gives 0, while a newly constructed object holds 1000.
  EXPECT_EQ(static_cast<ANFadeInSettings&>(*fade).fadeduration, 0);
  EXPECT_EQ(ANFadeInSettings().fadeduration, 1000);
}

TEST(ANColourSettings, ActivityAndTime) {
  ANColorAdjustmentsSettings adjust;
  EXPECT_TRUE(adjust.IsActive());  // brightness starts at 128
  // Brightness and contrast both start away from 0, so both have to be cleared before the effect
  // is inactive; gamma is left at its default.
  adjust.brightness.track.value = 0;
  adjust.contrast.track.value = 0;
  EXPECT_FALSE(adjust.IsActive());
  EXPECT_FALSE(adjust.IsTimeVarying());
  // A single key is enough to make the effect both active and time varying.
  adjust.gamma.track.AddKey(500, 2);
  EXPECT_TRUE(adjust.IsActive());
  EXPECT_TRUE(adjust.IsTimeVarying());

  ANTintSettings tint;
  for (int i = 0; i < 4; ++i) static_cast<ANEffectParam*>(tint.GetParam(i))->track.value = 0;
  EXPECT_FALSE(tint.IsActive());

  ANTwoToneSettings tones;
  // Six zeros still leave the effect active, unlike the tint above: 0 is a colour to paint with
  // here, not an absence of effect.
  for (int i = 0; i < 6; ++i) static_cast<ANEffectParam*>(tones.GetParam(i))->track.value = 0;
  EXPECT_TRUE(tones.IsActive());
  EXPECT_FALSE(tones.IsTimeVarying());

  ANFadeInSettings fade;
  double first = 0, last = 0;
  EXPECT_TRUE(fade.IsActive());
  // The fade varies with time although it has no parameters and no keys, so code that looks for
  // change over time cannot rely on the key range alone.
  EXPECT_TRUE(fade.IsTimeVarying());
  EXPECT_FALSE(fade.GetKeyTimeRange(&first, &last));
  EXPECT_EQ(fade.GetParamCount(), 0);
  ANFadeInSettings other;
  // The copy taken for time 0 gets a duration of 0, not the source's 1000, so the two differ until
  // the duration is put back.
  fade.CopyStaticFields(&other, 0);
  EXPECT_EQ(other.fadeduration, 0);
  EXPECT_FALSE(other.Equals(&fade));
  other.fadeduration = 1000;
  EXPECT_TRUE(other.Equals(&fade));
}

TEST(ANColourSettings, CopiesAreIndependentAndEqual) {
  ANTwoToneSettings tones;
  tones.rb.track.AddKey(0, 10);
  tones.rb.track.AddKey(1000, 200);
  ANTwoToneSettings copy(tones);
  EXPECT_TRUE(copy.Equals(&tones));
  EXPECT_EQ(copy.refCount, 0);
  // If the copy shared its key list with the source, this change would reach both and they would
  // still be equal.
  copy.rb.track.keys->value = 11;
  EXPECT_FALSE(copy.Equals(&tones));
  EXPECT_FALSE(copy.Equals(Settings(CreateEffectSettings(32)).get()));
}

// Flattens the linked list into pairs in list order, so that a comparison covers count, order,
// colours and positions at once.
std::vector<std::pair<uint32_t, float>> StopsOf(const ANGradientMapSettings& g) {
  std::vector<std::pair<uint32_t, float>> out;
  for (const ANGradientStop* s = g.stops; s; s = s->next) out.push_back({s->colour, s->position});
  return out;
}

TEST(ANGradientMapSettings, StopsTextAndMatching) {
  // Red, green and blue come from the first stop: ff102030 gives 16, 32 and 48. Stops are read by
  // consecutive index, so in the last case the missing gm1 ends the list and gm2 is not taken,
  // although gmsize says 3.
  struct Case {
    const char* text;
    std::vector<std::pair<uint32_t, float>> stops;
    double red, green, blue;
  } cases[] = {
      // No stops: black to white, red/green/blue from black.
      {"value=0.5&gm0c=ff112233&gm0p=0.5&gmsize=0", {{0xFF000000, 0}, {0xFFFFFFFF, 1}}, 0, 0, 0},
      // Three stops kept in order, positions clamped.
      {"gm0c=ff102030&gm0p=-2&gm1c=FF00FF00&gm1p=0.5&gm2c=80ffffff&gm2p=7&gmsize=3",
       {{0xFF102030, 0}, {0xFF00FF00, 0.5f}, {0x80FFFFFF, 1}},
       0x10, 0x20, 0x30},
      // An empty colour is opaque black, a missing position 0.
      {"gm0c=&gm0p=0.3&gm1c=ff0000ff&gmsize=2", {{0xFF000000, 0.3f}, {0xFF0000FF, 0}}, 0, 0, 0},
      // The count never runs past the stops the text holds.
      {"gm0c=ff010203&gm0p=0.1&gm1c=ff040506&gm1p=0.9&gmsize=4294967295",
       {{0xFF010203, 0.1f}, {0xFF040506, 0.9f}},
       1, 2, 3},
      {"gm0c=ff010203&gm0p=0.1&gmsize=99999999999999", {{0xFF010203, 0.1f}}, 1, 2, 3},
      {"gm0c=ff010203&gm0p=0.1&gm2c=ff040506&gmsize=3", {{0xFF010203, 0.1f}}, 1, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ANGradientMapSettings g;
    g.ParseText(c.text);
    EXPECT_EQ(StopsOf(g), c.stops);
    EXPECT_EQ(g.red.track.value, c.red);
    EXPECT_EQ(g.green.track.value, c.green);
    EXPECT_EQ(g.blue.track.value, c.blue);
    // The copy has to bring along the stops and the colour values taken from them.
    ANGradientMapSettings copy(g);
    EXPECT_TRUE(copy.Equals(&g));
    EXPECT_EQ(StopsOf(copy), c.stops);
    EXPECT_EQ(copy.red.track.value, c.red);
  }

  ANGradientMapSettings a, b;
  EXPECT_TRUE(a.Equals(&b));
  b.red.track.value = 99;  // follows the stops; not compared
  EXPECT_TRUE(a.Equals(&b));
  b.overlay = 1;
  EXPECT_FALSE(a.Equals(&b));
  // Each field is put back before the next is changed, so that every check rests on one difference
  // alone.
  b.overlay = 0;
  b.stops->next->position = 0.9f;
  EXPECT_FALSE(a.Equals(&b));
  b.stops->next->position = 1;
  b.track.value = 0.5;
  EXPECT_FALSE(a.Equals(&b));
}

TEST(ANGradientMapSettings, DefaultAmountStaysActiveThroughItsText) {
  ANGradientMapSettings g;
  ASSERT_TRUE(g.IsActive());
  ANGradientMapSettings back;
  // The default amount is missing from the text, and a missing amount must read as 1; read as 0,
  // it would switch the effect off.
  back.ParseText(ColourTextOf(g).c_str());
  EXPECT_TRUE(back.IsActive());
  EXPECT_EQ(back.track.value, 1);
  EXPECT_TRUE(back.Equals(&g));
  // An amount written at 0 still reads back as 0.
  g.track.value = 0;
  // back still holds 1 from the first parse, so the 0 must come from the text.
  back.ParseText(ColourTextOf(g).c_str());
  EXPECT_FALSE(back.IsActive());
}

TEST(ANGradientStops, CopyStopListReplacesTheDestination) {
  ANGradientStop* source = new ANGradientStop(0xFF0000FF, 0.2f);
  source->next = new ANGradientStop(0xFF00FF00, 0.8f);
  // The destination starts with a stop of its own, which the copy has to replace and not extend.
  ANGradientStop* destination = new ANGradientStop(0xFFFFFFFF, 0.5f);
  ASSERT_TRUE(CopyStopList(&destination, source));
  ASSERT_NE(destination, nullptr);
  EXPECT_NE(destination, source);
  EXPECT_EQ(destination->colour, 0xFF0000FFu);
  EXPECT_EQ(destination->next->position, 0.8f);
  EXPECT_EQ(destination->next->next, nullptr);
  // An empty source is a valid copy that leaves the destination empty.
  ASSERT_TRUE(CopyStopList(&destination, nullptr));
  EXPECT_EQ(destination, nullptr);
  // The copy shares no nodes with the source, so the source is freed separately; the call also
  // clears the caller's pointer.
  DeleteStopList(&source);
  EXPECT_EQ(source, nullptr);
}

// Each settings object builds its own filter node, which delivers frames.
TEST(ANColourSettings, SettingsBuildTheirFilters) {
  InstallEffectsServices();
  const uint8_t pixels[2][4] = {{10, 200, 30, 255}, {250, 240, 230, 255}};
  LImage image;
  ASSERT_TRUE(ktest::MakeRow(image, pixels, 2));
  for (int32_t id : {6, 32, 37, 109, 65}) {
    SCOPED_TRACE(id);
    Settings s(CreateEffectSettings(id));
    ASSERT_NE(s, nullptr);
    LFrameSourceRef upstream;
    // The frame time matters for the fade: at 500 of its default 1000 ms, alpha 255 becomes 128.
    // From 1000 ms on the frame would pass unchanged and the last check would fail.
    upstream.Attach(new ktest::KEffectFrames(image, {500}));
    LFrameSourceRef out;
    ASSERT_TRUE(s->CreateVideoFilter(&out, upstream, image.Info()));
    // At its defaults each effect is active and must put a node of its own above the upstream.
    EXPECT_NE(out.Get(), upstream.Get());
    LVideoFrame frame;
    LNeverCancel never;
    ASSERT_TRUE(out->GetFrame(&never, &frame, 0));
    EXPECT_EQ(frame.time, 500);
    EXPECT_NE(memcmp(frame.image.GetBits(), pixels, sizeof pixels), 0);
  }
}

bool WithinRange(const ANEffectParam& p) {
  // With keys, only the key values are checked, not the track's plain value. The comparisons are
  // written so that a NaN counts as out of range.
  if (!p.track.HasKeys()) return p.track.value >= p.minimum && p.track.value <= p.maximum;
  for (const ANKey<double>* k = p.track.keys; k; k = k->next)
    if (!(k->value >= p.minimum && k->value <= p.maximum)) return false;
  return true;
}

// Damaged settings texts read into values within range and a stop list no
// longer than the text has entries, and pass the read-write-read check.
TEST(ANColourSettings, DamagedTextsReadWithinRangeAndSettle) {
  ANTintSettings tint;
  tint.red.track.AddKey(0, 10);
  tint.red.track.AddKey(1000, 240);
  tint.intensity.track.value = 80;
  ANTwoToneSettings tones;
  tones.ga.track.value = 99;
  ANGradientMapSettings gradient;
  gradient.track.AddKey(0, 0.25);
  gradient.track.AddKey(500, 1);
  gradient.overlay = 1;
  ANGradientStop* stops = new ANGradientStop(0xFF102030, 0.1f);
  stops->next = new ANGradientStop(0x80FFEEDD, 0.6f);
  stops->next->next = new ANGradientStop(0xFF000000, 0.9f);
  gradient.SetStops(stops);
  // The gradient's text is written after this, so SetStops must have kept its own copy of the
  // list.
  DeleteStopList(&stops);
  // The order of the parts must match the id list in the reader below, which pairs them by
  // position.
  const std::string good = ColourTextOf(ANColorAdjustmentsSettings()) + "|" + ColourTextOf(tint) + "|" +
                           ColourTextOf(tones) + "|" + ColourTextOf(gradient) + "|" + ColourTextOf(ANFadeInSettings());
  auto read = [](const std::string& bytes) {
    // Each effect reads its own part of the bytes.
    size_t from = 0;
    for (int32_t id : {6, 32, 37, 109, 65}) {
      // Damage may add or remove bars. Without a further bar, the current effect takes the rest
      // and the later ones read an empty text: "a|b" gives a to id 6, b to id 32 and nothing to
      // the others.
      const size_t bar = bytes.find('|', from);
      const std::string text = bytes.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
      from = bar == std::string::npos ? bytes.size() : bar + 1;
      Settings s = ParsedColour(id, text.c_str());
      for (int i = 0; i < s->GetParamCount(); ++i) {
        const ANEffectParam* p = dynamic_cast<const ANEffectParam*>(s->GetParam(i));
        EXPECT_TRUE(p && WithinRange(*p)) << id << " parameter " << i;
      }
      if (id == 109) {
        const auto& g = static_cast<const ANGradientMapSettings&>(*s);
        // The number of entries is the count of & plus one, so a text with two of them allows at
        // most three stops, whatever gmsize claims. The floor of 2 covers the black and white pair
        // used when the text has no stops.
        EXPECT_LE(size_t(g.StopCount()), std::max<size_t>(2, std::count(text.begin(), text.end(), '&') + 1));
        for (const ANGradientStop* stop = g.stops; stop; stop = stop->next) {
          EXPECT_TRUE(stop->position >= 0 && stop->position <= 1);
        }
      }
      // Takes a maker instead of an object, so that the check can read into fresh objects of the
      // same id.
      ktest::CheckReadWriteRead([id] { return CreateEffectSettings(id); }, text);
    }
    // ParseText reports no failure, so every input counts as accepted and the expectations above
    // do the judging.
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "colour_text";
  options.cutsRefused = false;  // a cut text is a shorter text
  options.numberWords = true;
  // Guards against a run that passes only because it tried too few inputs.
  EXPECT_GE(ktest::RunDamagedInputs(good, options, read).inputs, options.minimumInputs);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\colour_text"), "colour_text", read);
}

}  // namespace
