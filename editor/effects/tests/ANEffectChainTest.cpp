#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "effects/ANEffectCatalogue.h"
#include "effects/ANEffectSettings.h"

namespace {

std::vector<int32_t> Kinds(const ANEffectChainRecord& r) {
  std::vector<int32_t> kinds;
  for (const ANParamNode* s = r.effects; s; s = s->next) kinds.push_back(s->kind);
  return kinds;
}

int FadePointCount(const ANEffectChainRecord& r) {
  int n = 0;
  for (const ANFadePoint* p = r.fadePoints; p; p = p->next) ++n;
  return n;
}

TEST(ParseEffectChain, EntriesAreFilteredAndParsedInTextOrder) {
  struct Case {
    const char* text;
    std::vector<int32_t> kinds;
  } cases[] = {
      {"size=3&type0=1&data0=value%3D40&type1=13&type2=16", {1, 16}},
      // 400 and -3 pass the filter but have no settings; 450 and 1015 are
      // skipped before their data is read.
      {"size=5&type0=400&type1=-3&type2=450&type3=1015&type4=2", {2}},
      {"size=-1&type0=1", {}},
      {"size=0&type0=1", {}},
      {"size=2&type0=1009&data0=value%3D-40&type1=1010", {1009, 1010}},
      {"type0=1", {}},
      // A crop entry with the zoom flag is a Zoom effect.
      {"size=2&type0=17&data0=zoom%3D1&type1=3", {46, 3}},
  };
  for (const Case& c : cases) {
    ANEffectChainRecord r;
    EXPECT_TRUE(ParseEffectChain(&r, c.text));
    EXPECT_EQ(Kinds(r), c.kinds) << c.text;
  }
  ANEffectChainRecord r;
  ParseEffectChain(&r, "size=2&type0=1&data0=value%3D40&type1=1009&data1=value%3D-40");
  ASSERT_EQ(Kinds(r), (std::vector<int32_t>{1, 1009}));
  EXPECT_EQ(static_cast<ANEffectParam*>(r.effects)->track.value, 40);
  EXPECT_EQ(static_cast<ANEffectParam*>(r.effects->next)->track.value, -40);
  // A second text appends to the chain.
  ParseEffectChain(&r, "size=1&type0=2");
  EXPECT_EQ(Kinds(r), (std::vector<int32_t>{1, 1009, 2}));
}

TEST(ParseEffectChain, FadePointsAndSoundSettings) {
  ANEffectChainRecord r;
  ParseEffectChain(&r,
                   "fadepoints=4&pos0=500&volume0=0.5&fadetype0=2&pos1=100&volume1=0.25&pos2=500&volleft2=300"
                   "&volright2=-20&pos3=100&volume3=x&voll=750&volr=1250&mute=1&audiopitchchange=1&speedchange=50");
  struct Point {
    int position, fadeType;
    double volume;
  } want[] = {{100, 0, 0.25}, {100, 0, 0}, {500, 2, 0.5}, {500, 0, (44 - 20) * 0.5 / 127}};
  ASSERT_EQ(FadePointCount(r), 4);
  const ANFadePoint* p = r.fadePoints;
  for (const Point& w : want) {
    EXPECT_EQ(p->position, w.position);
    EXPECT_EQ(p->fadeType, w.fadeType);
    EXPECT_NEAR(p->volume, w.volume, 1e-6);
    p = p->next;
  }
  EXPECT_FLOAT_EQ(r.leftVolume, 0.75f);
  EXPECT_FLOAT_EQ(r.rightVolume, 1.25f);
  EXPECT_EQ(r.mute, 1);
  EXPECT_EQ(r.pitchChange, 1);
  EXPECT_DOUBLE_EQ(r.speed, 0.5);

  // The fade points are replaced; the factor form of the speed wins.
  ParseEffectChain(&r, "fadepoints=1&speedchangef=2.5&speedchange=50");
  EXPECT_EQ(FadePointCount(r), 1);
  EXPECT_DOUBLE_EQ(r.speed, 2.5);
  ParseEffectChain(&r, "");
  EXPECT_EQ(FadePointCount(r), 0);
  EXPECT_DOUBLE_EQ(r.speed, 1);
  EXPECT_EQ(r.mute, 0);
}

TEST(ParseEffectChain, CountsAreBoundedByTheText) {
  // Huge counts with a few entries: no more effects or points than the text
  // has entries, and the read ends at once.
  ANEffectChainRecord r;
  ParseEffectChain(&r, "size=1000000&type0=1&fadepoints=1000000&pos0=7");
  EXPECT_EQ(Kinds(r), (std::vector<int32_t>{1}));
  EXPECT_LE(FadePointCount(r), 4);
  EXPECT_GE(FadePointCount(r), 1);
}

TEST(ParseEffectChain, DamagedTextsAreRead) {
  const std::string good =
      "size=4&type0=1&data0=value%3D40.000000%26userdata%3D3%26keys%3D2%26position0%3D0.250000%26value0%3D10.000000"
      "%26position1%3D0.750000%26value1%3D90.000000&type1=16&data1=value%3D-20.000000&type2=14&data2=value%3D0"
      "&type3=1009&data3=value%3D30.000000&fadepoints=2&pos0=0&volume0=0.000000&fadetype0=1&pos1=1000"
      "&volume1=1.000000&voll=1000&volr=1000&mute=0&speedchange=100&audiopitchchange=0";
  auto read = [](const std::string& bytes) {
    ANEffectChainRecord r;
    ParseEffectChain(&r, bytes.c_str());
    int entries = 1;
    for (char c : bytes) entries += c == '&';
    int effects = 0;
    for (const ANParamNode* s = r.effects; s; s = s->next) {
      ++effects;
      EXPECT_NE(CreateEffectSettings(s->kind), nullptr);
      // Parsed values lie in the parameter's range: the constant, or every
      // key value when there are keys.
      if (const ANEffectParam* p = dynamic_cast<const ANEffectParam*>(s)) {
        if (!p->track.HasKeys()) {
          EXPECT_GE(p->track.value, p->minimum);
          EXPECT_LE(p->track.value, p->maximum);
        }
        for (const ANKey<double>* k = p->track.keys; k; k = k->next) {
          EXPECT_GE(k->value, p->minimum);
          EXPECT_LE(k->value, p->maximum);
        }
      }
    }
    EXPECT_LE(effects, entries);
    int points = 0;
    for (const ANFadePoint* p = r.fadePoints; p; p = p->next) {
      ++points;
      if (p->next) {
        EXPECT_LE(p->position, p->next->position);
      }
    }
    EXPECT_LE(points, entries);
    // The same text read twice gives equal chains: a number that is not
    // finite would not equal itself.
    ANEffectChainRecord twice;
    ParseEffectChain(&twice, bytes.c_str());
    const ANParamNode* a = r.effects;
    const ANParamNode* b = twice.effects;
    for (; a && b; a = a->next, b = b->next) EXPECT_TRUE(a->Equals(b)) << a->kind;
    EXPECT_TRUE(!a && !b);
    const ANFadePoint* p = r.fadePoints;
    const ANFadePoint* q = twice.fadePoints;
    for (; p && q; p = p->next, q = q->next) EXPECT_TRUE(p->position == q->position && p->volume == q->volume);
    EXPECT_TRUE(!p && !q);
    EXPECT_TRUE(r.speed == twice.speed && r.leftVolume == twice.leftVolume && r.rightVolume == twice.rightVolume);
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "chain_text";
  options.cutsRefused = false;  // every text is a chain, maybe an empty one
  options.numberWords = true;
  EXPECT_GE(ktest::RunDamagedInputs(good, options, read).inputs, options.minimumInputs);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\chain_text"), "chain_text", read);
}

}  // namespace
