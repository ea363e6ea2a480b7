/*
 * Checks the settings objects of four effects, Noise, Old Film, Cartoon and Noise Reduction,
 * mostly through the ANParamNode interface they share. Objects are made by effect id or built
 * directly, then written as text, read back, compared, given keys and asked about their activity.
 * For Noise and Old Film the object itself carries the track of parameter 0, the intensity or the
 * enable switch, while the other parameters are members with tracks of their own. Several
 * expectations below turn on that difference.
 */
#include "effects/ANStyliseSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KDamagedInput.h"
#include "KDamagedSettingsTexts.h"
#include "KTestSupport.h"
#include "effects/ANEffectCatalogue.h"
#include "gen/LString.h"

namespace {

std::unique_ptr<ANParamNode> MakeStylise(int32_t id) { return std::unique_ptr<ANParamNode>(CreateEffectSettings(id)); }

std::string StyliseTextOf(const ANParamNode& node) {
  LStringA text;
  EXPECT_TRUE(node.WriteText(&text));
  return text.Text();
}

// The constant of parameter i (a switch as 0 or 1).
double ValueOf(ANParamNode& node, int i) {
  ANParamNode* p = node.GetParam(i);
  // GetParam returns the base type, so the casts tell numbers from switches; a null pointer fails
  // both and falls through to the last line.
  if (auto* n = dynamic_cast<ANEffectParam*>(p)) return n->track.value;
  if (auto* s = dynamic_cast<ANEffectBoolParam*>(p)) return s->track.value ? 1 : 0;
  // No table expects -999, so a parameter that is null or of another type shows up as a failed
  // comparison.
  return -999;
}

// Each text gives the parameter values in table order; what it writes parses
// into a fresh object that is equal and writes the same text.
TEST(ANStyliseSettings, TextsRoundTripIncludingOlderForms) {
  // The texts are nested: each parameter has its own text, whose "=" is written as %3D inside the
  // outer one, so "intensity=value%3D40" hands "value=40" to the intensity. Numbers outside a
  // parameter's range are brought to its nearest end: an intensity of 400 reads as 100 and -5 as
  // 0, and Cartoon's et of 300 reads as 256. Rows with fewer than six parameters are filled up
  // with zeros.
  const struct Case {
    int32_t id;
    const char* text;
    double values[6];
  } cases[] = {
      {AN_FX_NOISE, "intensity=&saturation=&coverage=", {25, 0, 100}},
      {AN_FX_NOISE, "intensity=value%3D40&saturation=value%3D10&coverage=value%3D55", {40, 10, 55}},
      // Older Noise: the intensity's own text, no saturation name.
      {AN_FX_NOISE, "value=40", {40, 0, 100}},
      {AN_FX_NOISE, "value=400", {100, 0, 100}},
      {AN_FX_NOISE, "intensity=value%3D-5&saturation=value%3D300&coverage=", {0, 100, 100}},
      {AN_FX_OLD_FILM, "enable=&shake=&flicker=&spots=&lines=&monochrome=", {1, 1, 1, 0, 1, 0}},
      {AN_FX_OLD_FILM,
       "enable=value%3D1&shake=value%3D0&flicker=value%3D1&spots=value%3D0&lines=value%3D1&monochrome=value%3D0",
       {1, 0, 1, 0, 1, 0}},
      // Older Old Film: the enable switch's own text; shake and flicker on.
      {AN_FX_OLD_FILM, "value=0", {0, 1, 1, 0, 0, 0}},
      {AN_FX_OLD_FILM, "value=1", {1, 1, 1, 0, 0, 0}},
      // With enable but without monochrome: monochrome on.
      {AN_FX_OLD_FILM, "enable=value%3D1&spots=value%3D0", {1, 1, 1, 0, 1, 1}},
      {AN_FX_CARTOON, "cc=&et=&br=", {11, 58, 5}},
      {AN_FX_CARTOON, "cc=value%3D0&et=value%3D300&br=value%3D2.5", {1, 256, 2.5}},
      {AN_FX_NOISE_REDUCTION, "strength=&smoothing=", {0.5, 0.5}},
      {AN_FX_NOISE_REDUCTION, "strength=value%3D0.25&smoothing=value%3D2", {0.25, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<ANParamNode> a = MakeStylise(c.id);
    ASSERT_TRUE(a);
    if (c.id == AN_FX_OLD_FILM) {
      // Start from other values, so that the text must set each one.
      auto* f = static_cast<ANOldFilmSettings*>(a.get());
      // The first Old Film row expects 0 for its empty spots and monochrome texts, the values
      // placed here, while lines, left as constructed, expects 1. The row with enable but no
      // monochrome expects 1 there, so reading must turn the switch back on.
      f->spots.track.value = f->monochrome.track.value = false;
    }
    a->ParseText(c.text);
    // The parameter count ends the loop, so the zeros that fill up the shorter rows are not
    // compared.
    for (int i = 0; i < a->GetParamCount(); ++i) EXPECT_DOUBLE_EQ(ValueOf(*a, i), c.values[i]) << "parameter " << i;
    const std::string written = StyliseTextOf(*a);
    std::unique_ptr<ANParamNode> b = MakeStylise(c.id);
    b->ParseText(written.c_str());
    // Equals lets small differences pass, so the written texts are compared as well.
    EXPECT_TRUE(b->Equals(a.get())) << written;
    EXPECT_EQ(StyliseTextOf(*b), written);
  }
}

// A number still at its default leaves its own text empty, but a switch writes its value even
// then. That is why Old Film is checked apart from the other three, by its start and one later
// name, which leaves the rest of its text open.
TEST(ANStyliseSettings, DefaultsWriteEmptyNumbersAndSwitchTexts) {
  EXPECT_EQ(StyliseTextOf(*MakeStylise(AN_FX_NOISE)), "intensity=&saturation=&coverage=");
  EXPECT_EQ(StyliseTextOf(*MakeStylise(AN_FX_CARTOON)), "cc=&et=&br=");
  EXPECT_EQ(StyliseTextOf(*MakeStylise(AN_FX_NOISE_REDUCTION)), "strength=&smoothing=");
  const std::string film = StyliseTextOf(*MakeStylise(AN_FX_OLD_FILM));
  // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
  // test.
  EXPECT_EQ(film.rfind("enable=value%3D1", 0), 0u) << film;
  EXPECT_NE(film.find("&monochrome=value%3D1"), std::string::npos) << film;
}

// Keys go both on the tracks the objects carry themselves (noise.track, film.track) and on those
// of member parameters, so a reader or writer that forgets either kind fails here.
TEST(ANStyliseSettings, KeyedTextsRoundTrip) {
  ANNoiseSettings noise;
  noise.track.AddKey(0, 10.0);
  noise.track.AddKey(500, 90.0);
  noise.coverage.track.AddKey(250, 40.0);
  ANOldFilmSettings film;
  film.flicker.track.AddKey(100, false);
  film.track.AddKey(300, false);
  ANCartoonSettings cartoon;
  cartoon.br.track.AddKey(700, 1.5);
  const ANParamNode* const all[] = {&noise, &film, &cartoon};
  for (const ANParamNode* a : all) {
    const std::string text = StyliseTextOf(*a);
    // The kind of an object is also the id the catalogue takes, so the text is read into a new
    // object of the type that wrote it.
    std::unique_ptr<ANParamNode> b = MakeStylise(a->kind);
    b->ParseText(text.c_str());
    EXPECT_TRUE(b->Equals(a)) << text;
    EXPECT_EQ(StyliseTextOf(*b), text);
  }
}

// Each changed object is a copy with one parameter altered, so a false result can be traced to
// that parameter. The two Noise variants bracket the tolerance: a saturation off by 0.005 still
// matches, a coverage off by 0.5 (99.5 against 100) does not.
TEST(ANStyliseSettings, MatchesComparesEveryParameterAndTheType) {
  ANNoiseSettings noise;
  ANNoiseSettings coverage(noise);
  coverage.coverage.track.value = 99.5;
  ANNoiseSettings close(noise);
  close.saturation.track.value = 0.005;
  ANOldFilmSettings film;
  ANOldFilmSettings lines(film);
  lines.lines.track.value = false;
  ANOldFilmSettings keyed(film);
  // The key holds the value monochrome already has by default, so the two objects differ only in
  // one being keyed, and that alone must make them unequal.
  keyed.monochrome.track.AddKey(10, true);
  ANCartoonSettings cartoon;
  ANCartoonSettings et(cartoon);
  et.et.track.value = 57;
  ANNoiseReductionSettings reduction;
  const struct {
    const ANParamNode* a;
    const ANParamNode* b;
    bool matches;
  } cases[] = {
      {&noise, &noise, true},   {&noise, &close, true},      {&noise, &coverage, false},
      {&film, &film, true},     {&film, &lines, false},      {&film, &keyed, false},
      {&cartoon, &et, false},   {&cartoon, &reduction, false}, {&noise, &film, false},
  };
  int i = 0;
  for (const auto& c : cases) {
    // Both directions are checked, since either object may be the one asked; for the pairs of
    // different types each side must refuse the other.
    EXPECT_EQ(c.a->Equals(c.b), c.matches) << "case " << i;
    EXPECT_EQ(c.b->Equals(c.a), c.matches) << "case " << i;
    ++i;
  }
  // A copy is equal to its original.
  ANNoiseSettings copy(coverage);
  EXPECT_TRUE(copy.Equals(&coverage));
}

// Keys at time 100 on every parameter of an object; the operation, then the
// first key time of each parameter (-1 for none).
TEST(ANStyliseSettings, KeyOperationsReachTheParametersTheyShould) {
  // Shifting by 50 moves a key from 100 to 150 and scaling by 2 moves it to 200. On Old Film and
  // Noise these two reach parameter 0 alone, while on Cartoon a shift, and on Noise Reduction a
  // scale, reaches every parameter. Clearing empties all tracks in each row that tests it, and
  // removing takes away one key wherever it sits.
  const struct Case {
    int32_t id;
    const char* op;
    double firstTimes[6];
  } cases[] = {
      {AN_FX_OLD_FILM, "shift", {150, 100, 100, 100, 100, 100}},
      {AN_FX_OLD_FILM, "scale", {200, 100, 100, 100, 100, 100}},
      {AN_FX_OLD_FILM, "clear", {-1, -1, -1, -1, -1, -1}},
      {AN_FX_OLD_FILM, "remove", {100, 100, 100, 100, 100, -1}},
      {AN_FX_NOISE, "shift", {150, 100, 100}},
      {AN_FX_NOISE, "scale", {200, 100, 100}},
      {AN_FX_NOISE, "clear", {-1, -1, -1}},
      {AN_FX_NOISE, "remove", {100, 100, -1}},
      {AN_FX_CARTOON, "shift", {150, 150, 150}},
      {AN_FX_CARTOON, "clear", {-1, -1, -1}},
      {AN_FX_NOISE_REDUCTION, "scale", {200, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.op);
    std::unique_ptr<ANParamNode> s = MakeStylise(c.id);
    const int n = s->GetParamCount();
    // Overwritten on each pass, so after the loop it points at the key of the highest-numbered
    // parameter. The track holds that key, so the pointer must not be used once the key is
    // removed.
    ANKeyBase* last = nullptr;
    for (int i = 0; i < n; ++i) {
      ANParamNode* p = s->GetParam(i);
      // The minimum is a value sure to lie in the parameter's range; the checks look at key times
      // only.
      if (auto* num = dynamic_cast<ANEffectParam*>(p)) last = num->track.AddKey(100, num->minimum);
      if (auto* sw = dynamic_cast<ANEffectBoolParam*>(p)) last = sw->track.AddKey(100, false);
    }
    const std::string op = c.op;
    if (op == "shift") s->ShiftKeys(50);
    if (op == "scale") s->ScaleKeyTimes(2);
    if (op == "clear") s->ClearKeys();
    if (op == "remove") {
      // The key of the last parameter, which is the one holding it.
      EXPECT_TRUE(s->RemoveKey(last));
    }
    for (int i = 0; i < n; ++i) {
      ANParamNode* p = s->GetParam(i);
      double first = -1;
      // keys points at the first key of the track and is null when there is none, which becomes
      // the -1 of the table.
      if (auto* num = dynamic_cast<ANEffectParam*>(p)) first = num->track.keys ? num->track.keys->time : -1;
      if (auto* sw = dynamic_cast<ANEffectBoolParam*>(p)) first = sw->track.keys ? sw->track.keys->time : -1;
      EXPECT_DOUBLE_EQ(first, c.firstTimes[i]) << "parameter " << i;
    }
  }
}

// The steps build on one another: each block changes the same objects a little further, so their
// order matters.
TEST(ANStyliseSettings, ActivityAndTimeRange) {
  ANNoiseSettings noise;
  ANOldFilmSettings film;
  ANCartoonSettings cartoon;
  ANNoiseReductionSettings reduction;
  double first = -1, last = -1;
  // The self-animating two vary over the whole span without keys.
  for (ANParamNode* s : {static_cast<ANParamNode*>(&noise), static_cast<ANParamNode*>(&film)}) {
    EXPECT_TRUE(s->IsTimeVarying());
    EXPECT_TRUE(s->GetKeyTimeRange(&first, &last));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 1);
  }
  EXPECT_FALSE(cartoon.IsTimeVarying());
  // Cartoon does not vary by itself; one key on one of its parameters is enough to change the
  // answer.
  cartoon.et.track.AddKey(5, 10.0);
  EXPECT_TRUE(cartoon.IsTimeVarying());
  // Activity: Noise by its intensity, Old Film by its switch, the others by
  // any parameter.
  EXPECT_TRUE(noise.IsActive());
  // The coverage is given a value above 0 on purpose: with the intensity at 0 it must not keep
  // Noise active.
  noise.track.value = 0;
  noise.coverage.track.value = 50;
  EXPECT_FALSE(noise.IsActive());
  film.track.value = false;
  EXPECT_FALSE(film.IsActive());
  // The constant stays off, so it is the key with the value true that makes the effect active
  // again.
  film.track.AddKey(10, true);
  EXPECT_TRUE(film.IsActive());
  EXPECT_TRUE(reduction.IsActive());
  // Smoothing still has its default of 0.5 here, so the effect stays active until that is 0 as
  // well.
  reduction.strength.track.value = 0;
  EXPECT_TRUE(reduction.IsActive());
  reduction.smoothing.track.value = 0;
  EXPECT_FALSE(reduction.IsActive());
}

TEST(ANStyliseSettings, CatalogueCreatesEachFamilyMember) {
  for (int32_t id : {AN_FX_OLD_FILM, AN_FX_NOISE, AN_FX_CARTOON, AN_FX_NOISE_REDUCTION}) {
    std::unique_ptr<ANParamNode> s(CreateStyliseEffectSettings(id));
    ASSERT_TRUE(s) << id;
    EXPECT_EQ(s->kind, id);
  }
  // The family's own factory answers an id outside the family with null, so a caller has to test
  // the result before using it.
  EXPECT_EQ(CreateStyliseEffectSettings(AN_FX_WAVES), nullptr);
}

}  // namespace

using Settings = std::unique_ptr<ANParamNode>;

// Damaged settings texts: every number read lies in its parameter's range,
// and once written and read again the settings write the text they read.
TEST(ANStyliseSettings, DamagedTextsReadIntoValidSettings) {
  // All four effects are run against the same folder of damaged texts, under one reader name.
  for (int32_t id : {AN_FX_OLD_FILM, AN_FX_NOISE, AN_FX_CARTOON, AN_FX_NOISE_REDUCTION})
    ktest::CheckDamagedSettingsTexts(id, "stylise_text", L"damaged\\stylise_text");
}
