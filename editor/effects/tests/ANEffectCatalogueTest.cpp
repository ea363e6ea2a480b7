/*
 * Checks the effect catalogue through an effect's id: its names, the settings object it creates,
 * that object's defaults and its text form. The text tests create settings, change them, write
 * them with WriteText, read the result into fresh settings with ParseText and compare the two with
 * Equals. kBuiltIds drives those loops, and it has to match what CreateEffectSettings can build,
 * because a sweep over the id range checks both directions. Settings are held in unique_ptr, so
 * the tests share no state beyond the constant id table.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <memory>

#include "effects/ANEffectCatalogue.h"
#include "effects/ANEffectSettings.h"
#include "gen/LString.h"

namespace {

using Settings = std::unique_ptr<ANParamNode>;

// The three lookups are independent. Id 4 has a display name but no internal name and is no
// project type, while id 82 is a project type without an internal name. Unknown ids, including 0
// and -1, give an empty string and not null, as EXPECT_STREQ tells the two apart.
TEST(ANEffectCatalogue, Names) {
  struct Case {
    int32_t id;
    const wchar_t* name;
    const wchar_t* internalName;
    bool project;
  } cases[] = {
      {1, L"Black and White", L"blackwhite", true}, {4, L"Old Film", L"", false},
      {13, L"", L"", false},                        {16, L"Blur / Sharpen", L"smoothness", true},
      {20, L"Time remapping", L"", false},          {26, L"Temperature", L"temp", true},
      {67, L"Cross Fade", L"", false},              {82, L"Balloons", L"", true},
      {115, L"Fire", L"", true},                    {1000, L"", L"", false},
      {1012, L"Noise Removal", L"noiserem", true},  {1015, L"", L"", false},
      {0, L"", L"", false},                         {-1, L"", L"", false},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(GetEffectName(c.id), c.name) << c.id;
    EXPECT_STREQ(EffectInternalName(c.id), c.internalName) << c.id;
    EXPECT_EQ(IsProjectEffectType(c.id), c.project) << c.id;
  }
}

}  // namespace

namespace {

// Every id with a settings class.
const int32_t kBuiltIds[] = {1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   14,   15,
                             16,   17,   24,   25,   26,   28,   29,   30,   31,   32,   33,   34,   35,   36,
                             37,   38,   39,   40,   41,   42,   43,   45,   46,   47,   50,   64,   65,   68,
                             69,   71,   72,   109,  1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010,
                             1011, 1012, 1013, 1014, 82,   83,   84,   92,   93,   98,   114,  115};

TEST(ANEffectCatalogue, CreateEffectSettingsGivesTheTypeWithItsDefaults) {
  for (int32_t id : kBuiltIds) {
    Settings s(CreateEffectSettings(id));
    ASSERT_NE(s, nullptr) << id;
    EXPECT_EQ(s->kind, id);
    // A new settings object starts unlinked; next is what later joins settings into a chain.
    EXPECT_EQ(s->next, nullptr);
  }
  for (int32_t id : {0, 13, 20, 67, 1015, -3, 400}) EXPECT_EQ(CreateEffectSettings(id), nullptr) << id;
}

// Every id of the catalogue gives its settings; ids outside it never do.
TEST(ANEffectCatalogue, EveryCatalogueIdGivesItsSettings) {
  auto built = [](int32_t id) {
    for (int32_t b : kBuiltIds)
      if (b == id) return true;
    return false;
  };
  // The sweep starts below zero and runs past the highest built id, 1014, so gaps in the numbering
  // and both ends are covered.
  for (int32_t id = -1; id <= 1100; ++id) {
    // Reads the first character directly, which relies on GetEffectName giving an empty string for
    // an unknown id.
    const bool named = GetEffectName(id)[0] != 0;
    Settings s(CreateEffectSettings(id));
    if (built(id)) {
      EXPECT_TRUE(named) << id;
      ASSERT_NE(s, nullptr) << id;
      EXPECT_EQ(s->kind, id);
    } else {
      // Time remapping and Cross Fade are catalogue names without settings.
      EXPECT_TRUE(!named || id == 20 || id == 67) << id << " is named but gives no settings";
      EXPECT_EQ(s, nullptr) << id;
    }
  }
}

TEST(ANEffectCatalogue, OneParameterDefaultsAndActivity) {
  struct Case {
    int32_t id;
    double neutral, value, minimum, maximum;
    // Ids 2 and 9 stay active at their neutral value 0; for the other rows IsActive turns false
    // there.
    bool activeAtNeutral;
  } cases[] = {
      {1, 0, 100, 0, 100, false},  {2, 0, 100, 0, 100, true},     {3, 0, 100, 0, 100, false},
      {7, 0, 100, 0, 100, false},  {8, 0, 100, 0, 100, false},    {9, 0, 3, 3, 21, true},
      {15, 0, 5, 0, 100, false},   {16, 0, 12.5, -50, 50, false}, {24, 0, 25, -100, 100, false},
      {25, 0, 90, 0, 360, false},  {26, 0, 64, -128, 128, false}, {28, 100, 50, 0, 100, false},
      {43, 0, 0.25, -1, 1, false}, {50, 0, 20, 0, 100, false},    {1009, 0, 0, -100, 100, false},
  };
  for (const Case& c : cases) {
    Settings s(CreateEffectSettings(c.id));
    ANEffectParam* p = dynamic_cast<ANEffectParam*>(s.get());
    ASSERT_NE(p, nullptr) << c.id;
    EXPECT_EQ(p->neutral, c.neutral) << c.id;
    EXPECT_EQ(p->track.value, c.value) << c.id;
    EXPECT_EQ(p->defaultValue, c.value) << c.id;
    EXPECT_EQ(p->minimum, c.minimum) << c.id;
    EXPECT_EQ(p->maximum, c.maximum) << c.id;
    EXPECT_EQ(p->GetParamCount(), 1);
    // A one-parameter effect is its own parameter, so code that walks GetParam handles it like
    // settings with several.
    EXPECT_EQ(p->GetParam(0), p);
    p->track.value = c.neutral;
    EXPECT_EQ(p->IsActive(), c.activeAtNeutral) << c.id;
    // The track is written directly, with no clamping. Id 28 goes to 100.5, above its maximum of
    // 100, and still has to count as active.
    p->track.value = c.neutral + 0.5;
    EXPECT_TRUE(p->IsActive()) << c.id;
  }
}

TEST(ANEffectCatalogue, OneParameterTextsAreClampedAndEmptyAtTheDefault) {
  Settings bw(CreateEffectSettings(1));
  LStringA text;
  // WriteText returns true even though nothing differs from the default and the text stays empty.
  // An empty text is therefore a valid result, not a failure.
  ASSERT_TRUE(bw->WriteText(&text));
  EXPECT_STREQ(text.Text(), "");
  Settings bw2(CreateEffectSettings(1));
  Settings sepia(CreateEffectSettings(2));
  EXPECT_TRUE(bw->Equals(bw2.get()));
  // Ids 1 and 2 both start at 100 in the range 0..100, so Equals has to look at more than value
  // and range.
  EXPECT_FALSE(bw->Equals(sepia.get()));

  struct Case {
    int32_t id;
    const char* text;
    double value;
  } cases[] = {{15, "value=500", 100}, {9, "value=1", 3}, {16, "value=-80", -50}, {24, "", 25}};
  for (const Case& c : cases) {
    Settings s(CreateEffectSettings(c.id));
    s->ParseText(c.text);
    EXPECT_EQ(static_cast<ANEffectParam*>(s.get())->track.value, c.value) << c.id << " " << c.text;
  }
}

TEST(ANEffectCatalogue, EverySettingsTextRoundTrips) {
  for (int32_t id : kBuiltIds) {
    Settings s(CreateEffectSettings(id));
    // Settings that are neither a single number nor a single switch skip both branches and make
    // the round trip with their defaults.
    if (ANEffectParam* p = dynamic_cast<ANEffectParam*>(s.get())) {
      p->track.userdata = 5;
      // The keys sit exactly on the ends of the range, so clamping during the read cannot change
      // them.
      p->track.AddKey(0.25, p->minimum)->nextHandleTime = 0.1;
      p->track.AddKey(0.75, p->maximum);
    } else if (ANEffectBoolParam* b = dynamic_cast<ANEffectBoolParam*>(s.get())) {
      b->track.AddKey(0.25, false);
      b->track.AddKey(0.5, true);
    }
    LStringA text;
    ASSERT_TRUE(s->WriteText(&text)) << id;
    Settings back(CreateEffectSettings(id));
    back->ParseText(text.Text());
    EXPECT_TRUE(back->Equals(s.get())) << id << " " << text.Text();
    EXPECT_EQ(back->HasKeys(), s->HasKeys()) << id;
    // User data is checked by itself, so the test does not depend on Equals comparing it.
    if (ANEffectParam* p = dynamic_cast<ANEffectParam*>(back.get())) {
      EXPECT_EQ(p->track.userdata, 5u) << id;
    }
  }
}

TEST(ANEffectCatalogue, SwitchEffects) {
  Settings cycle(CreateEffectSettings(14));
  Settings levels(CreateEffectSettings(29));
  // The start values lie outside the expected range 0 to 1, which shows that GetKeyTimeRange
  // filled both in.
  double first = -1, last = -1;
  // Effect 14 varies over time and reports the range 0 to 1 although no key was added; effect 29
  // does neither.
  EXPECT_TRUE(cycle->IsTimeVarying());
  EXPECT_TRUE(cycle->GetKeyTimeRange(&first, &last));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 1);
  EXPECT_FALSE(levels->IsTimeVarying());
  EXPECT_FALSE(levels->GetKeyTimeRange(&first, &last));
  EXPECT_TRUE(levels->IsActive());
  // The switch text is written even at the default.
  LStringA text;
  ASSERT_TRUE(levels->WriteText(&text));
  EXPECT_STRNE(text.Text(), "");
  static_cast<ANEffectBoolParam*>(levels.get())->track.value = false;
  EXPECT_FALSE(levels->IsActive());
}

}  // namespace

namespace {

// Moves every parameter of the settings off its default: numbers to a value
// inside their range with two keys, switches to the other value with keys.
void MoveEveryParameter(ANParamNode* s) {
  for (int i = 0; i < s->GetParamCount(); ++i) {
    ANParamNode* p = s->GetParam(i);
    if (!p) break;
    if (ANEffectParam* n = dynamic_cast<ANEffectParam*>(p)) {
      const double span = n->maximum - n->minimum;
      // The fraction grows with the index so that neighbours differ: in a range of 0..100,
      // parameter 0 gets 25 and parameter 2 gets 35. It would reach the maximum at index 15.
      n->track.value = n->minimum + span * (0.25 + 0.05 * i);
      // Numbers at even places get keys and those at odd places stay constant, so one text mixes
      // both forms. Switches below do the reverse.
      if (i % 2 == 0) {
        n->track.AddKey(100, n->minimum + span * 0.5);
        // The index is part of the key time, so tracks exchanged between two parameters would show
        // up as a difference.
        n->track.AddKey(900 + i, n->maximum);
      }
    } else if (ANEffectBoolParam* b = dynamic_cast<ANEffectBoolParam*>(p)) {
      b->track.value = !b->track.value;
      if (i % 2 == 1) {
        b->track.AddKey(200, true);
        b->track.AddKey(700 + i, false);
      }
    }
  }
}

// A settings text with every parameter changed reads back into fresh
// settings that match, and writes the same text again.
TEST(ANEffectCatalogue, TextsWithEveryParameterChangedRoundTrip) {
  for (int32_t id : kBuiltIds) {
    Settings s(CreateEffectSettings(id));
    ASSERT_NE(s, nullptr) << id;
    MoveEveryParameter(s.get());
    LStringA text;
    ASSERT_TRUE(s->WriteText(&text)) << id;
    Settings back(CreateEffectSettings(id));
    back->ParseText(text.Text());
    EXPECT_TRUE(back->Equals(s.get())) << id << " " << text.Text();
    EXPECT_TRUE(s->Equals(back.get())) << id << " " << text.Text();
    LStringA again;
    ASSERT_TRUE(back->WriteText(&again)) << id;
    // Comparing the texts also catches a difference that Equals might not look at.
    EXPECT_STREQ(again.Text(), text.Text()) << id;
  }
}

}  // namespace
