/*
 * Checks particle effect settings by building an object from its effect id, changing it directly
 * or by reading a text, and comparing what it holds and writes with expected values. The helpers
 * at the top wrap the factory, the writer and the parser. The tables of cases below mostly go
 * through them, one row per effect or rule. Reading starts from an object with defaults, so a row
 * shows both what the text sets and what it leaves alone. Equality and written text are checked
 * side by side because Equals ignores some differences. No objects are shared between rows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "KDamagedInput.h"
#include "KDamagedSettingsTexts.h"
#include "KTestSupport.h"
#include "effects/ANEffectCatalogue.h"
#include "effects/ANParticleSettings.h"
#include "gen/LString.h"

namespace {

using OwnedParticleSettings = std::unique_ptr<ANParticleSettings>;

// The returned pointer owns the object. The cast gives null when the factory returns null or
// another kind of settings. Except for the defaults test, which asserts on null first, callers
// dereference the result directly, so pass ids of particle effects.
OwnedParticleSettings MakeParticle(int32_t id) {
  return OwnedParticleSettings(dynamic_cast<ANParticleSettings*>(CreateEffectSettings(id)));
}

// The check inside is non-fatal, so after a failed write the test goes on and compares whatever
// text was produced.
std::string ParticleTextOf(const ANParamNode& s) {
  LStringA text;
  EXPECT_TRUE(s.WriteText(&text));
  return text.Text();
}

// The result of ParseText is not looked at. Tests judge a reading by the object's state, which is
// that of a new object plus whatever the text changed.
OwnedParticleSettings Read(int32_t id, const std::string& text) {
  OwnedParticleSettings s = MakeParticle(id);
  s->ParseText(text.c_str());
  return s;
}

// The damaged-text test walks this list, so an effect left out of it gets no damaged input there.
// The other tests keep their own tables.
const int32_t kIds[] = {AN_FX_BALLOONS, AN_FX_SNOWFLAKES, AN_FX_SNOW,  AN_FX_PIXIE_DUST,
                        AN_FX_FIREWORKS, AN_FX_PETALS,    AN_FX_STARS, AN_FX_FIRE};

// The text of a new object of each effect: every parameter at its default is
// written empty; rate, lifetime, flags and colours are written out.
TEST(ANParticleSettings, NewObjectsWriteTheirDefaults) {
  // An empty value stands for a parameter at its default. These names are written in one block by
  // several effects, with the single colour switched on.
  const std::string colourless = "&r=&g=&b=&scale=&opacity=&usedefaultcolor=1";
  // 16777215 is 0xFFFFFF. The six colour choices are written in decimal, unlike gradient stops,
  // which are written in hex.
  const std::string white = "&c0=16777215&c1=16777215&c2=16777215&c3=16777215&c4=16777215&c5=16777215";
  // Builds the default burst shape, 16 points on the unit circle starting at angle 0 and going
  // 22.5 degrees at a time.
  std::string circle;
  for (int k = 0; k < 16; ++k) {
    const double a = k * 22.5 * 3.14159265358979323846 / 180;
    // The longest entry, such as "&s15x=-0.923900&s15y=-0.382700" in form, takes about 30
    // characters, so 64 leaves room.
    char point[64];
    // Coordinates are rounded to four decimals but printed with six. For k = 2 the angle is 45
    // degrees, the cosine 0.70710678 becomes 0.7071 and prints as 0.707100. Rounding keeps the
    // sign of a tiny negative value, so such a zero prints as -0.000000 and the text comparison
    // sees it.
    snprintf(point, sizeof point, "&s%dx=%.6f&s%dy=%.6f", k, std::round(std::cos(a) * 1e4) / 1e4, k,
             std::round(std::sin(a) * 1e4) / 1e4);
    circle += point;
  }
  // Whole texts are compared, so the order of the names counts as well as their values. Fire is
  // not in this table and is checked in pieces below.
  struct Case {
    int32_t id;
    std::string text;
  } cases[] = {
      {AN_FX_BALLOONS, "pf=5&lt=3000&randsize=0" + colourless +
                           "&c0=255&c1=255&c2=255&c3=255&c4=255&c5=255&wa=&wf=&ftb=0"},
      {AN_FX_SNOWFLAKES, "pf=5&lt=3000&b=&scale=&opacity=&sf=&sa=&ss=&gl=&dv=&ssv="},
      {AN_FX_SNOW, "pf=25&lt=2300&scale=&opacity=&dv=&f=&g="},
      {AN_FX_PIXIE_DUST, "pf=20&lt=3000&randsize=0" + colourless + white +
                             "&speed=&x=&y=&pulseintensity=&pulsecount="},
      {AN_FX_FIREWORKS, "pf=3&lt=2000&randsize=1&r=&g=&b=&scale=&opacity=&usedefaultcolor=0"
                        "&c0=16430836&c1=16430798&c2=16439478&c3=15530677&c4=10275831&c5=10264055"
                        "&fssize=&grav=&trwid=&trlen=500&shape=16" + circle},
      {AN_FX_PETALS, "pf=5&lt=5000&randsize=0" + colourless + white},
      {AN_FX_STARS, "pf=2&lt=10000&randsize=0" + colourless + white + "&spin=&posx=&posy=&sizex=&sizey="},
  };
  // The temporary object lives until the end of the full expression, so dereferencing it here is
  // valid.
  for (const Case& c : cases) EXPECT_EQ(ParticleTextOf(*MakeParticle(c.id)), c.text) << c.id;

  // Fire: the first stop's colour is the single colour, so r, g and b are
  // written with their values.
  OwnedParticleSettings fire = MakeParticle(AN_FX_FIRE);
  const std::string text = ParticleTextOf(*fire);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // value is "value=28" with its equals sign escaped as %3D, which keeps it apart from the
  // separator between name and value.
  EXPECT_EQ(text.rfind("pf=250&lt=650&randsize=0&r=value%3D28", 0), 0u) << text;
  // Stop colours are hex with alpha first, then red, green and blue. The first stop, ff1ca8ff, has
  // red 0x1c, which is the 28 in the prefix above.
  const std::string tail =
      "&usedefaultcolor=1&gm0c=ff1ca8ff&gm0p=0.000000&gm1c=ffffd900&gm1p=0.400000&gm2c=ffff8352&gm2p=0.520000"
      "&gm3c=fff73d0a&gm3p=0.650000&gm4c=ff020303&gm4p=1.000000&gmsize=5&cstren=&posx=&posy=&hoffset=&vvelocity=";
  EXPECT_NE(text.find(tail), std::string::npos) << text;
  // Fire takes its colours from the gradient, so the six colour choices must not appear in its
  // text.
  EXPECT_EQ(text.find("&c0="), std::string::npos);
}

TEST(ANParticleSettings, DefaultsParametersAndStoredIntegers) {
  struct Case {
    int32_t id;
    int32_t pf, lt;
    double scale, opacity, sizeMin, sizeMax;
    // The number of parameters GetParam lists, which can be smaller than the number written.
    // Snowflakes writes nine parameter names after the rate and lifetime but lists eight.
    int paramCount;
    bool hasTrailLength;
  } cases[] = {
      {AN_FX_BALLOONS, 5, 3000, 1, 0.9, 0, 1, 7, false},     {AN_FX_SNOWFLAKES, 5, 3000, 1, 1, 0, 1, 8, false},
      {AN_FX_SNOW, 25, 2300, 0.5, 1, 0, 1, 5, false},        {AN_FX_PIXIE_DUST, 20, 3000, 0.8, 0.9, 0, 1, 10, false},
      {AN_FX_FIREWORKS, 3, 2000, 0.2, 0.9, 0.2, 1, 8, true}, {AN_FX_PETALS, 5, 5000, 0.5, 0.9, 0, 1, 5, false},
      {AN_FX_STARS, 2, 10000, 0.1, 0.75, 0.05, 0.3, 10, false}, {AN_FX_FIRE, 250, 650, 0.9, 1, 0, 1, 7, false},
  };
  for (const Case& c : cases) {
    OwnedParticleSettings s = MakeParticle(c.id);
    // Fatal on purpose, since the lines after it dereference the pointer.
    ASSERT_NE(s, nullptr) << c.id;
    EXPECT_EQ(s->kind, c.id);
    EXPECT_EQ(s->pf, c.pf) << c.id;
    EXPECT_EQ(s->lt, c.lt) << c.id;
    EXPECT_EQ(s->scale.track.value, c.scale) << c.id;
    EXPECT_EQ(s->opacity.track.value, c.opacity) << c.id;
    EXPECT_EQ(s->sizeMinimum, c.sizeMin) << c.id;
    EXPECT_EQ(s->sizeMaximum, c.sizeMax) << c.id;
    EXPECT_EQ(s->GetParamCount(), c.paramCount) << c.id;
    for (int i = 0; i < c.paramCount; ++i) EXPECT_NE(s->GetParam(i), nullptr) << c.id << " " << i;
    // The first index past the end must give null, which lets a caller walk the list without
    // asking for the count.
    EXPECT_EQ(s->GetParam(c.paramCount), nullptr) << c.id;
    // The returned pointers are compared with the addresses of the fields, so what comes back is
    // the object's own storage and writing through it changes the settings.
    EXPECT_EQ(s->GetStoredInteger(0), &s->pf);
    EXPECT_EQ(s->GetStoredInteger(1), &s->lt);
    // A third stored integer exists for Fireworks alone among these rows, whose trail length is an
    // integer and not a parameter with a track.
    EXPECT_EQ(s->GetStoredInteger(2) != nullptr, c.hasTrailLength) << c.id;
    EXPECT_TRUE(s->IsActive());
    EXPECT_TRUE(s->IsTimeVarying());
    // Starting at -1 proves that the call writes both values. With no keys it must still succeed
    // and report the whole range from 0 to 1.
    double first = -1, last = -1;
    EXPECT_TRUE(s->GetKeyTimeRange(&first, &last));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 1);
  }
  // The parameter order the key operations walk.
  ANSnowflakesSettings flakes;
  // This order is not the order of the text. Snowflakes writes ss after sf and sa but lists it
  // first, and dv, written before ssv, comes last at index 7 of 8.
  EXPECT_EQ(flakes.GetParam(0), &flakes.ss);
  EXPECT_EQ(flakes.GetParam(3), &flakes.ssv);
  EXPECT_EQ(flakes.GetParam(7), &flakes.dv);
  ANPixieDustSettings pixie;
  // Pixie Dust writes speed before x, yet lists x at 5 and speed last at 9.
  EXPECT_EQ(pixie.GetParam(5), &pixie.x);
  EXPECT_EQ(pixie.GetParam(9), &pixie.speed);
  ANBalloonsSettings balloons;
  EXPECT_EQ(balloons.GetParam(3), &balloons.wa);
  EXPECT_EQ(balloons.GetParam(6), &balloons.opacity);
  // An effect id that is not a particle effect gives null from the particle factory.
  EXPECT_EQ(CreateParticleEffectSettings(AN_FX_TINT), nullptr);
}

// Each row changes the settings away from the defaults (keys included); the
// text read into a fresh object matches and writes the same text again, and
// so does a copy.
TEST(ANParticleSettings, TextsRoundTrip) {
  struct Case {
    int32_t id;
    const char* what;
    std::function<void(ANParticleSettings*)> change;
  } cases[] = {
      {AN_FX_BALLOONS, "keys, falling, colours",
       [](ANParticleSettings* s) {
         auto* b = static_cast<ANBalloonsSettings*>(s);
         // Two keys at different times check that a list of keys survives the text, not just a
         // single value.
         b->wa.track.AddKey(0.25, 7.5);
         b->wa.track.AddKey(0.75, 2);
         b->wf.track.value = 3;
         b->ftb = true;
         // With the single colour on, Equals can ignore the six choices. Turning it off makes the
         // changed colour below count in the comparison.
         b->usedefaultcolor = false;
         b->colours[4] = 0x123456;
         b->pf = 9;
       }},
      {AN_FX_SNOWFLAKES, "every own parameter",
       [](ANParticleSettings* s) {
         auto* f = static_cast<ANSnowflakesSettings*>(s);
         f->sf.track.value = 4;
         f->sa.track.AddKey(0, 1);
         f->sa.track.AddKey(1, 14);
         f->ss.track.value = 0.9;
         f->ssv.track.value = 0.1;
         f->gl.track.value = 33;
         f->dv.track.value = 0;
         f->scale.track.value = 0.4;
         f->lt = 4100;
       }},
      {AN_FX_SNOW, "softness and size",
       [](ANParticleSettings* s) {
         auto* w = static_cast<ANSnowSettings*>(s);
         w->f.track.value = 0.5;
         w->g2.track.value = 60;
         w->dv.track.AddKey(0.5, 0.6);
         w->opacity.track.value = 0.3;
       }},
      {AN_FX_PIXIE_DUST, "emitter path",
       [](ANParticleSettings* s) {
         auto* p = static_cast<ANPixieDustSettings*>(s);
         p->x.track.AddKey(0, 0.1);
         p->x.track.AddKey(1, 0.9);
         p->pulsecount.track.value = 49;
         p->pulseintensity.track.value = 1;
         p->randsize = true;
       }},
      {AN_FX_FIREWORKS, "shape and trail",
       [](ANParticleSettings* s) {
         auto* f = static_cast<ANFireworksSettings*>(s);
         // These coordinates are exact in binary and need at most three decimals, so printing six
         // decimals loses nothing and the points read back equal.
         const ANShapePoint tri[3] = {{0.5f, 0.25f}, {-1, 0}, {0.125f, -0.75f}};
         // The array lives on the lambda's stack while the settings are written after it returns,
         // so SetShape has to keep its own copy of the points.
         f->SetShape(tri, 3);
         f->trlen = 1234;
         f->grav.track.value = -300;
         f->trwid.track.value = 9;
       }},
      {AN_FX_PETALS, "six colours", [](ANParticleSettings* s) {
         s->usedefaultcolor = false;
         // Gives six different colours, from 0x010203 up to 0x060C12, so that swapped or repeated
         // entries would show.
         for (int i = 0; i < 6; ++i) s->colours[i] = 0x010203u * uint32_t(i + 1);
       }},
      {AN_FX_STARS, "area and random size",
       [](ANParticleSettings* s) {
         auto* t = static_cast<ANStarsSettings*>(s);
         t->posx.track.value = -40;
         t->posy.track.value = 75;
         t->sizex.track.value = 0;
         t->randsize = true;
       }},
      {AN_FX_FIRE, "gradient and random size",
       [](ANParticleSettings* s) {
         auto* f = static_cast<ANFireSettings*>(s);
         // The later stop is declared first so that the earlier one can link to it. Both are
         // locals that end with this lambda, so SetStops must copy the chain and not keep the
         // pointer.
         ANGradientStop second(0xFF00FF00, 0.75f);
         ANGradientStop first(0x80102030, 0.25f);
         first.next = &second;
         f->SetStops(&first);
         f->cstren.track.value = 1.5;
         f->randsize = true;
         f->usedefaultcolor = false;
       }},
  };
  for (const Case& c : cases) {
    // Each row runs twice, first with untouched defaults and then with its change, so the short
    // form with empty values is covered too.
    for (bool changed : {false, true}) {
      OwnedParticleSettings s = MakeParticle(c.id);
      if (changed) c.change(s.get());
      const std::string text = ParticleTextOf(*s);
      OwnedParticleSettings back = Read(c.id, text);
      EXPECT_TRUE(back->Equals(s.get())) << c.what << " " << changed << ": " << text;
      // Equals accepts small differences in parameters, such as 0.005 in an opacity. Comparing the
      // texts catches a loss of precision that Equals lets pass.
      EXPECT_EQ(ParticleTextOf(*back), text) << c.what << " " << changed;
      OwnedParticleSettings copy(static_cast<ANParticleSettings*>(CreateEffectSettings(c.id)));
      std::unique_ptr<ANParamNode> copied;
      // A copy constructor is chosen by the static type, so each effect needs its concrete class
      // named here. The default branch casts to Fire without a check, so a new effect needs its
      // own case.
      switch (c.id) {
        case AN_FX_BALLOONS: copied.reset(new ANBalloonsSettings(*static_cast<ANBalloonsSettings*>(s.get()))); break;
        case AN_FX_SNOWFLAKES:
          copied.reset(new ANSnowflakesSettings(*static_cast<ANSnowflakesSettings*>(s.get())));
          break;
        case AN_FX_SNOW: copied.reset(new ANSnowSettings(*static_cast<ANSnowSettings*>(s.get()))); break;
        case AN_FX_PIXIE_DUST:
          copied.reset(new ANPixieDustSettings(*static_cast<ANPixieDustSettings*>(s.get())));
          break;
        case AN_FX_FIREWORKS:
          copied.reset(new ANFireworksSettings(*static_cast<ANFireworksSettings*>(s.get())));
          break;
        case AN_FX_PETALS: copied.reset(new ANPetalsSettings(*static_cast<ANPetalsSettings*>(s.get()))); break;
        case AN_FX_STARS: copied.reset(new ANStarsSettings(*static_cast<ANStarsSettings*>(s.get()))); break;
        default: copied.reset(new ANFireSettings(*static_cast<ANFireSettings*>(s.get()))); break;
      }
      EXPECT_TRUE(copied->Equals(s.get())) << c.what;
      // The copy must also write the same text, which covers what Equals skips for the current
      // switches.
      EXPECT_EQ(ParticleTextOf(*copied), text) << c.what;
    }
  }
}

// Texts other than the ones the writer makes: older forms, missing entries,
// damaged counts.
TEST(ANParticleSettings, ReadingOddAndOlderTexts) {
  struct Case {
    int32_t id;
    const char* text;
    const char* what;
    std::function<void(ANParticleSettings&)> check;
  } cases[] = {
      {AN_FX_BALLOONS, "pf=5&lt=3000&c0=1&c1=2&c2=3&c4=5&c5=6", "a missing colour reads as 255 (red)",
       [](ANParticleSettings& s) {
         // Only c3 is missing. Its neighbours keep their values because entries are found by name
         // and do not move up to fill the gap.
         EXPECT_EQ(s.colours[3], 255u);
         EXPECT_EQ(s.colours[2], 3u);
         EXPECT_FALSE(s.usedefaultcolor);  // absent: off
       }},
      {AN_FX_PETALS, "pf=5&lt=1&c0=x7&c1=&usedefaultcolor=10", "unreadable colours stay, only \"1\" is on",
       [](ANParticleSettings& s) {
         // Neither "x7" nor an empty value is a number, so both colours keep the white of a new
         // Petals object.
         EXPECT_EQ(s.colours[0], 0xFFFFFFu);
         EXPECT_EQ(s.colours[1], 0xFFFFFFu);
         EXPECT_FALSE(s.usedefaultcolor);
       }},
      {AN_FX_STARS, "pf=2&lt=10000&randsize=0&rsize=1&posx=value%3D-40&posy=value%3D60", "rsize overrides randsize",
       [](ANParticleSettings& s) {
         auto& t = static_cast<ANStarsSettings&>(s);
         EXPECT_TRUE(t.randsize);
         EXPECT_EQ(t.posx.track.value, -40);
         EXPECT_EQ(t.posy.track.value, 60);
       }},
      {AN_FX_STARS, "pf=2&lt=10000&randsize=1", "without rsize randsize stands",
       [](ANParticleSettings& s) { EXPECT_TRUE(s.randsize); }},
      {AN_FX_FIREWORKS, "pf=3&lt=2000&shape=3&s0x=0.5&s0y=0.5&s1x=0.25&s1y=0", "an incomplete shape is the circle",
       [](ANParticleSettings& s) {
         auto& f = static_cast<ANFireworksSettings&>(s);
         // The text promises three points and gives two, so the whole shape is dropped and the two
         // given points are not used. The check is fatal because the lines below index up to 12.
         ASSERT_EQ(f.shapeCount, 16u);
         EXPECT_EQ(f.shape[0].x, 1.0f);
         // Point 2 lies at 45 degrees and has the four-decimal cosine. Point 12 lies at 270
         // degrees, where y is -1.
         EXPECT_EQ(f.shape[2].x, 0.7071f);
         EXPECT_EQ(f.shape[12].y, -1.0f);
         EXPECT_EQ(f.trlen, 500);  // absent
       }},
      {AN_FX_FIREWORKS, "pf=3&lt=2000&shape=2&s0x=0.5&s0y=0.5&s1x=0.25&s1y=0&trlen=80", "a complete shape",
       [](ANParticleSettings& s) {
         auto& f = static_cast<ANFireworksSettings&>(s);
         ASSERT_EQ(f.shapeCount, 2u);
         EXPECT_EQ(f.shape[1].x, 0.25f);
         EXPECT_EQ(f.trlen, 80);
       }},
      {AN_FX_FIREWORKS, "shape=3&s0x=1e30&s0y=-7&s1x=nan&s1y=inf&s2x=-1e999&s2y=0.5",
       "points stay within -1..1, the burst's reach; what is no finite number is no number (0)",
       [](ANParticleSettings& s) {
         auto& f = static_cast<ANFireworksSettings&>(s);
         ASSERT_EQ(f.shapeCount, 3u);
         // 1e30 and -7 are finite and clamp to 1 and -1. -1e999 is too large for a double and
         // becomes infinite, so it counts as no number and gives 0, not -1.
         const float expected[3][2] = {{1, -1}, {0, 0}, {0, 0.5f}};
         for (int i = 0; i < 3; ++i) {
           EXPECT_EQ(f.shape[i].x, expected[i][0]) << i;
           EXPECT_EQ(f.shape[i].y, expected[i][1]) << i;
         }
       }},
      {AN_FX_FIREWORKS, "pf=3&lt=2000&shape=10001&s0x=0&s0y=0", "too many points is the circle",
       [](ANParticleSettings& s) { EXPECT_EQ(static_cast<ANFireworksSettings&>(s).shapeCount, 16u); }},
      {AN_FX_FIRE, "pf=250&lt=650&gmsize=0&gm0c=ff000000&gm0p=0", "no stops: the flame gradient",
       [](ANParticleSettings& s) {
         EXPECT_EQ(static_cast<ANFireSettings&>(s).StopCount(), 5);
         // The single colour keeps red in the lowest byte, the reverse of a stop's hex colour. The
         // first flame stop, 1c a8 ff, therefore gives 28 in the low byte, then 168 and 255.
         EXPECT_EQ(s.SingleColourAt(0), 28u | (168u << 8) | (255u << 16));
       }},
      {AN_FX_FIRE, "pf=250&lt=650&gmsize=2&gm0c=FF10203Fzz&gm0p=1.5&usedefaultcolor=0",
       "hex of either case, clamped positions, a missing stop is black at 0",
       [](ANParticleSettings& s) {
         auto& f = static_cast<ANFireSettings&>(s);
         ASSERT_EQ(f.StopCount(), 2);
         // Reading stops at the first character that is not a hex digit, so the trailing "zz" is
         // ignored.
         EXPECT_EQ(f.stops->colour, 0xFF10203Fu);
         EXPECT_EQ(f.stops->position, 1.0f);
         // The count of 2 is honoured although gm1c and gm1p are absent. The filler stop stays
         // second in the list even though its position 0 is below the first stop's 1, so reading
         // does not sort.
         EXPECT_EQ(f.stops->next->colour, 0xFF000000u);
         EXPECT_EQ(f.stops->next->position, 0.0f);
         // The single colour follows the first stop: FF10203F gives red 0x10 and blue 0x3F.
         EXPECT_EQ(f.r.track.value, 0x10);
         EXPECT_EQ(f.b.track.value, 0x3F);
         EXPECT_FALSE(f.usedefaultcolor);
       }},
      {AN_FX_FIRE, "pf=250&lt=650", "Fire's single colour is on when absent",
       [](ANParticleSettings& s) { EXPECT_TRUE(s.usedefaultcolor); }},
      {AN_FX_SNOW, "pf=7&lt=100&scale=value%3D9", "numbers are clamped into the range",
       [](ANParticleSettings& s) { EXPECT_EQ(s.scale.track.value, 1); }},
  };
  for (const Case& c : cases) {
    // The checks inside the row functions carry no label of their own, so the trace names the row
    // in their failures.
    SCOPED_TRACE(c.what);
    OwnedParticleSettings s = Read(c.id, c.text);
    c.check(*s);
  }
}

// Counts and rates read from a text are bounded by the text itself or by a
// limit that keeps a frame's work small; a missing rate or lifetime keeps the
// effect's own, so that a Snow or Snowflakes node does not fail every frame.
TEST(ANParticleSettings, CountsFromTextsAreBounded) {
  struct Case {
    int32_t id;
    const char* text;
    // Missing and empty entries both keep the effect's own number, while a written 0 stays 0. A
    // negative rate becomes 0 and a rate above the limit becomes the limit, but 999 passes
    // unchanged.
    int32_t pf, lt;
  } cases[] = {
      {AN_FX_SNOW, "lt=2300&scale=", 25, 2300},
      {AN_FX_SNOWFLAKES, "scale=&dv=", 5, 3000},
      {AN_FX_BALLOONS, "pf=&lt=", 5, 3000},
      {AN_FX_SNOW, "pf=0&lt=10", 0, 10},
      {AN_FX_PETALS, "pf=2147483647&lt=1", kMaxParticleRate, 1},
      {AN_FX_FIRE, "pf=-5&lt=650", 0, 650},
      {AN_FX_STARS, "pf=999&lt=0", 999, 0},
  };
  for (const Case& c : cases) {
    OwnedParticleSettings s = Read(c.id, c.text);
    EXPECT_EQ(s->pf, c.pf) << c.text;
    EXPECT_EQ(s->lt, c.lt) << c.text;
  }
  // A huge stop count in a short text makes no more stops than the text has
  // entries.
  for (const char* text : {"gmsize=3000000&gm0c=ff00ff00&gm0p=0.5", "gmsize=4294967295"}) {
    OwnedParticleSettings s = Read(AN_FX_FIRE, text);
    // The longer text has three entries and the other one, so 3 bounds both. It also rules out the
    // five-stop flame gradient as the answer.
    EXPECT_LE(static_cast<ANFireSettings&>(*s).StopCount(), 3) << text;
    EXPECT_GE(static_cast<ANFireSettings&>(*s).StopCount(), 1) << text;
  }
  // One stop is given out of the two announced. The text has three entries, so the bound does not
  // cut the count and the second stop is filled in.
  OwnedParticleSettings fire = Read(AN_FX_FIRE, "gmsize=2&gm0c=ff00ff00&gm0p=0.5");
  EXPECT_EQ(static_cast<ANFireSettings&>(*fire).StopCount(), 2);  // a short list keeps its count
}

// Damaged settings texts of every kind read without harm: the rate stays in
// its bounds, a count read from the text makes no more items than the text
// has entries (the shape at most its limit), parameters stay in their ranges
// and what was read writes a text that reads back the same.
TEST(ANParticleSettings, DamagedTextsReadWithinBounds) {
  for (int32_t id : kIds) {
    SCOPED_TRACE(id);
    OwnedParticleSettings source = MakeParticle(id);
    // A key at the top of the range puts key data into the good text, so the damage reaches the
    // key reader, and a raised value would leave the range checked below.
    source->scale.track.AddKey(0.25, source->scale.maximum);
    const std::string good = ParticleTextOf(*source);
    // Runs for the generated inputs and the stored ones alike, so it holds only conditions true
    // for any bytes.
    auto read = [id](const std::string& bytes) {
      OwnedParticleSettings s = Read(id, bytes);
      EXPECT_GE(s->pf, 0);
      EXPECT_LE(s->pf, kMaxParticleRate);
      // Counts separators plus one, an upper limit on the names in the text. A zero byte ends the
      // text for the parser, which gets a C string, while this count covers the bytes after it
      // too, so the limit still holds.
      size_t entries = 1;
      for (char c : bytes) entries += c == '&';
      if (id == AN_FX_FIRE) {
        const int stops = static_cast<ANFireSettings&>(*s).StopCount();
        EXPECT_GE(stops, 1);
        // The 5 allows for the flame gradient, which replaces a gradient without stops however
        // short the text is.
        EXPECT_LE(size_t(stops), std::max<size_t>(entries, 5));
      }
      if (id == AN_FX_FIREWORKS) {
        const uint32_t points = static_cast<ANFireworksSettings&>(*s).shapeCount;
        EXPECT_GE(points, 1u);
        // The 16 allows for the default circle, which replaces a shape that cannot be used.
        EXPECT_LE(size_t(points), std::max<size_t>(entries, 16));
      }
      for (int i = 0; i < s->GetParamCount(); ++i) {
        const ANEffectParam* p = dynamic_cast<const ANEffectParam*>(s->GetParam(i));
        if (!p) continue;
        for (const ANKey<double>* k = p->track.keys; k; k = k->next) {
          EXPECT_GE(k->value, p->minimum);
          EXPECT_LE(k->value, p->maximum);
        }
      }
      // Passes a factory and not an object, so the helper can make new settings of the same effect
      // for its readings.
      ktest::CheckReadWriteRead([id] { return CreateEffectSettings(id); }, bytes);
      // Damage falls back to defaults or clamped values instead of being refused, so each input
      // counts as accepted.
      return ktest::ReadOutcome::kAccepted;
    };
    ktest::DamagedInputOptions options;
    options.reader = "particle_settings";
    options.seed = uint32_t(id);
    options.cutsRefused = false;  // a shortened text is a text with fewer names
    options.numberWords = true;
    options.allBitFlipsUpTo = 0;
    // Guards against a run that passes because hardly any inputs were made.
    EXPECT_GE(ktest::RunDamagedInputs(good, options, read).inputs, options.minimumInputs);
    // The stored files are the same for each effect, so a text meant for one effect is also read
    // as the others.
    ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\particle_settings"), "particle_settings", read);
  }
}

TEST(ANParticleSettings, MatchingRules) {
  struct Case {
    int32_t id;
    const char* what;
    std::function<void(ANParticleSettings*)> change;
    // Whether the changed object should still equal an untouched one. Parameters allow a small
    // tolerance, but shape points do not: moving one by 0.000001 already makes a difference.
    bool matches;
  } cases[] = {
      {AN_FX_SNOW, "Snow ignores the single colour", [](ANParticleSettings* s) { s->r.track.value = 3; }, true},
      {AN_FX_PETALS, "colour choices ignored with the single colour",
       [](ANParticleSettings* s) { s->colours[2] = 7; }, true},
      {AN_FX_PETALS, "the single colour counts", [](ANParticleSettings* s) { s->g.track.value = 3; }, false},
      {AN_FX_PETALS, "the single-colour switch", [](ANParticleSettings* s) { s->usedefaultcolor = false; }, false},
      {AN_FX_FIREWORKS, "scale ignored with random size", [](ANParticleSettings* s) { s->scale.track.value = 0.9; },
       true},
      {AN_FX_FIREWORKS, "the range counts with random size", [](ANParticleSettings* s) { s->sizeMaximum = 0.9; },
       false},
      {AN_FX_PETALS, "scale counts without random size", [](ANParticleSettings* s) { s->scale.track.value = 0.9; },
       false},
      {AN_FX_PETALS, "within 0.01", [](ANParticleSettings* s) { s->opacity.track.value += 0.005; }, true},
      {AN_FX_STARS, "rate", [](ANParticleSettings* s) { s->pf = 3; }, false},
      {AN_FX_BALLOONS, "direction",
       [](ANParticleSettings* s) { static_cast<ANBalloonsSettings*>(s)->ftb = true; }, false},
      {AN_FX_FIREWORKS, "one point",
       [](ANParticleSettings* s) { static_cast<ANFireworksSettings*>(s)->shape[5].y += 1e-6f; }, false},
      {AN_FX_FIREWORKS, "gravity", [](ANParticleSettings* s) { static_cast<ANFireworksSettings*>(s)->grav.track.value = 0; },
       false},
      {AN_FX_FIREWORKS, "trail length", [](ANParticleSettings* s) { static_cast<ANFireworksSettings*>(s)->trlen = 1; },
       false},
      {AN_FX_FIRE, "a stop's position",
       [](ANParticleSettings* s) { static_cast<ANFireSettings*>(s)->stops->next->position = 0.41f; }, false},
      {AN_FX_SNOWFLAKES, "a parameter the picture ignores",
       [](ANParticleSettings* s) { static_cast<ANSnowflakesSettings*>(s)->gl.track.value = 5; }, false},
  };
  for (const Case& c : cases) {
    OwnedParticleSettings a = MakeParticle(c.id), b = MakeParticle(c.id);
    c.change(b.get());
    EXPECT_EQ(a->Equals(b.get()), c.matches) << c.what;
    // Asked both ways round, since the answer must not depend on which object is asked.
    EXPECT_EQ(b->Equals(a.get()), c.matches) << c.what;
  }
  OwnedParticleSettings petals = MakeParticle(AN_FX_PETALS), stars = MakeParticle(AN_FX_STARS);
  EXPECT_FALSE(petals->Equals(stars.get()));
  // Without the single colour the six choices decide.
  OwnedParticleSettings a = MakeParticle(AN_FX_PETALS), b = MakeParticle(AN_FX_PETALS);
  // Petals starts with the single colour on, where the table shows a changed choice being ignored.
  // Both sides are switched off so that the colour is the one difference left.
  a->usedefaultcolor = b->usedefaultcolor = false;
  b->colours[5] = 1;
  EXPECT_FALSE(a->Equals(b.get()));
}

// Clear, remove and move reach r, g, b, scale, opacity and each effect's
// listed parameters only; reverse, trim, shift and scale walk GetParam.
TEST(ANParticleSettings, KeyOperationsReachTheirParameters) {
  ANFireworksSettings f;
  f.fssize.track.AddKey(0.5, 0.7);
  f.grav.track.AddKey(0.5, 10);
  f.r.track.AddKey(0.5, 10);
  EXPECT_TRUE(f.HasKeys());
  f.ClearKeys();
  EXPECT_FALSE(f.fssize.HasKeys());
  EXPECT_FALSE(f.r.HasKeys());
  // The gravity key survives because ClearKeys does not reach that parameter, so clearing does not
  // promise that HasKeys turns false.
  EXPECT_TRUE(f.grav.HasKeys());

  ANSnowflakesSettings s;
  // The settings find the owning track from the key pointer alone. The same pointer is used again
  // after the move, so moving must keep the key object. It must not be used after RemoveKey
  // succeeds.
  ANKey<double>* key = s.gl.track.AddKey(0.25, 3);
  EXPECT_TRUE(s.MoveKey(key, 0.5));
  EXPECT_EQ(s.gl.track.keys->time, 0.5);
  EXPECT_TRUE(s.RemoveKey(key));
  EXPECT_FALSE(s.gl.HasKeys());

  ANStarsSettings t;
  ANKey<double>* spinKey = t.spin.track.AddKey(0.25, 1);
  // Spin is outside the parameters that removal reaches, so the call fails and leaves the key in
  // place for the steps below.
  EXPECT_FALSE(t.RemoveKey(spinKey));
  // Shifting walks GetParam and so does reach spin: 0.25 + 0.25 gives 0.5. Reversing then maps 0.5
  // to 1 - 0.5, the same time.
  t.ShiftKeys(0.25);
  EXPECT_EQ(t.spin.track.keys->time, 0.5);
  t.ReverseKeys();
  EXPECT_EQ(t.spin.track.keys->time, 0.5);
}

}  // namespace
