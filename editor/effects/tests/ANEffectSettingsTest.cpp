/*
 * Checks the on/off switch tracks, the numeric parameters and the text readers behind effect
 * settings. The key tests build a switch from a constant and a list of keys, run one operation on
 * it and read the linked key list back in order. Their expected lists rest on one reading of a
 * track: a key's value holds until the next key, and the first key's value also holds before it,
 * so the constant counts only while there are no keys.
 */
#include <gtest/gtest.h>

#include <vector>

#include "effects/ANEffectSettings.h"
#include "gen/LString.h"

namespace {

struct SwitchKey {
  double time;
  bool value;
};

ANEffectBoolParam MakeSwitch(bool value, std::initializer_list<SwitchKey> keys) {
  ANEffectBoolParam s(value, 0);
  for (const SwitchKey& k : keys) s.track.AddKey(k.time, k.value);
  return s;
}

std::vector<SwitchKey> KeysOf(const ANEffectBoolParam& s) {
  std::vector<SwitchKey> keys;
  for (const ANKey<bool>* k = s.track.keys; k; k = k->next) keys.push_back({k->time, k->value});
  return keys;
}

// Times get a tolerance because mirrored ones such as 1 - 0.8 are not exact in a double. The size
// check must come first, since the loop indexes got by the wanted keys; when it fails it leaves
// only this helper, and the calling test goes on.
void ExpectKeys(const ANEffectBoolParam& s, std::initializer_list<SwitchKey> want, const char* what) {
  const std::vector<SwitchKey> got = KeysOf(s);
  ASSERT_EQ(got.size(), want.size()) << what;
  size_t i = 0;
  for (const SwitchKey& k : want) {
    EXPECT_NEAR(got[i].time, k.time, 1e-12) << what << " key " << i;
    EXPECT_EQ(got[i].value, k.value) << what << " key " << i;
    ++i;
  }
}

TEST(ANEffectBoolParam, ReverseAndSplitKeepEachValueOnItsSpan) {
  ANEffectBoolParam reversed = MakeSwitch(false, {{0.25, true}, {0.75, false}});
  // The track is true up to 0.75 and false after it. Mirrored, it is false up to 0.25 and true to
  // the end, hence two keys at 0 and 0.25 with the values moved to other keys, not just the times
  // flipped.
  reversed.ReverseKeys();
  ExpectKeys(reversed, {{0, false}, {0.25, true}}, "reversed");

  ANEffectBoolParam three = MakeSwitch(false, {{0.1, true}, {0.4, false}, {0.8, true}});
  three.ReverseKeys();
  ExpectKeys(three, {{0, true}, {0.2, false}, {0.6, true}}, "reversed three");

  ANEffectBoolParam here = MakeSwitch(false, {{0.2, true}, {0.6, false}, {0.7, true}, {0.9, false}});
  ANEffectBoolParam other(true, 0);
  // At 0.5 the switch is true, from the key at 0.2, so both halves get a key there with that
  // value. Key times stay as they were and are not stretched to the new halves, and the receiver's
  // own constant does not show.
  here.SplitKeys(&other, 0.5);
  ExpectKeys(here, {{0.2, true}, {0.5, true}}, "kept");
  ExpectKeys(other, {{0.5, true}, {0.6, false}, {0.7, true}, {0.9, false}}, "given");

  ANEffectBoolParam plain(true, 0);
  ANEffectBoolParam target = MakeSwitch(false, {{0.3, false}});
  // Splitting a switch without keys hands over its constant and must also clear what the target
  // held, here a key at 0.3 and the constant false.
  plain.SplitKeys(&target, 0.5);
  EXPECT_FALSE(target.HasKeys());
  EXPECT_TRUE(target.track.value);
}

TEST(ANEffectBoolParam, TrimKeepsOneSideWithKeysAtTheEnds) {
  ANEffectBoolParam before = MakeSwitch(false, {{0.25, true}, {0.75, false}});
  before.TrimKeys(0.5, true);
  ExpectKeys(before, {{0, true}, {0.25, true}, {0.5, true}}, "before");
  ANEffectBoolParam after = MakeSwitch(false, {{0.25, true}, {0.75, false}});
  // The value at the cut comes from the key at 0.25, which is itself dropped; the key added at 1
  // repeats the last value, false.
  after.TrimKeys(0.5, false);
  ExpectKeys(after, {{0.5, true}, {0.75, false}, {1, false}}, "after");
}

TEST(ANEffectBoolParam, TrimSwitchTrackCases) {
  // Keys at 0 and 1 are filled in before the cut, which is why cutting at x = 2 leaves keys at 0,
  // 0.25, 1 and 2.
  struct Case {
    const char* what;
    bool value;
    std::vector<SwitchKey> keys;
    bool keepBefore;
    double x;
    std::vector<SwitchKey> want;
  } cases[] = {
      {"a key at x is replaced by the value there", false, {{0.2, true}, {0.5, false}, {0.8, true}}, true, 0.5,
       {{0, true}, {0.2, true}, {0.5, false}}},
      {"after x from a key at x", false, {{0.2, true}, {0.5, false}, {0.8, true}}, false, 0.5,
       {{0.5, false}, {0.8, true}, {1, true}}},
      {"keys at the ends are set, not doubled", true, {{0, false}, {1, true}}, true, 0.4, {{0, false}, {0.4, false}}},
      {"a key a hair from 0 counts as at 0", true, {{1e-17, false}, {0.6, true}}, false, 0.3,
       {{0.3, false}, {0.6, true}, {1, true}}},
      {"x past the last key", false, {{0.25, true}}, true, 2, {{0, true}, {0.25, true}, {1, true}, {2, true}}},
      {"no keys: nothing changes", true, {}, true, 0.5, {}},
  };
  for (const Case& c : cases) {
    ANEffectBoolParam s(c.value, 0);
    for (const SwitchKey& k : c.keys) s.track.AddKey(k.time, k.value);
    TrimSwitchTrack(c.keepBefore, c.x, &s.track);
    const std::vector<SwitchKey> got = KeysOf(s);
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].time, c.want[i].time, 1e-12) << c.what << " key " << i;
      EXPECT_EQ(got[i].value, c.want[i].value) << c.what << " key " << i;
    }
    // Trimming works on keys alone: the constant stays, even where the keys contradict it.
    EXPECT_EQ(s.track.value, c.value) << c.what;
  }
  // A null track must be accepted; the check is that the call returns.
  TrimSwitchTrack(true, 0.5, nullptr);
}

TEST(ANEffectBoolParam, MatchesComparesBothSwitches) {
  struct Case {
    ANEffectBoolParam a, b;
    bool matches;
  };
  Case cases[] = {
      {MakeSwitch(true, {}), MakeSwitch(true, {}), true},
      {MakeSwitch(true, {}), MakeSwitch(false, {}), false},
      {MakeSwitch(true, {{0.5, true}}), MakeSwitch(true, {{0.5, true}}), true},
      // Keys that all equal the other's constant are still not its track.
      {MakeSwitch(false, {{0.5, true}}), MakeSwitch(true, {}), false},
      {MakeSwitch(false, {{0.5, true}}), MakeSwitch(false, {{0.5, true}, {0.7, false}}), false},
      {MakeSwitch(false, {{0.5, true}}), MakeSwitch(false, {{0.6, true}}), false},
  };
  int i = 0;
  for (const Case& c : cases) {
    // Both directions are tried, because a comparison that walks only one side's keys would miss
    // extra keys on the other.
    EXPECT_EQ(c.a.Equals(&c.b), c.matches) << "case " << i;
    EXPECT_EQ(c.b.Equals(&c.a), c.matches) << "case " << i;
    ++i;
  }
  // Same constant and no keys, but a different second constructor argument, 14 against 0, which is
  // enough to make them unequal.
  ANEffectBoolParam typed(true, 14);
  EXPECT_FALSE(typed.Equals(&cases[0].a));
}

TEST(ANEffectBoolParam, TextRoundTripsAndEmptyTextChangesNothing) {
  ANEffectBoolParam s = MakeSwitch(true, {{0.25, false}, {0.5, true}});
  LStringA text;
  ASSERT_TRUE(s.WriteText(&text));
  ANEffectBoolParam back(false, 0);
  // The target starts with the opposite constant and no keys, so both must come from the text.
  back.ParseText(text.Text());
  EXPECT_TRUE(back.Equals(&s)) << text.Text();
  back.ParseText("");
  EXPECT_TRUE(back.Equals(&s));
  ANEffectBoolParam two(false, 0);
  two.ParseText("value=2");
  EXPECT_FALSE(two.track.value);  // on exactly for 1
}

TEST(ANEffectParam, KeyedMatchesComparesBothParameters) {
  // Keys at the neutral value on one side, other keys on the other.
  ANEffectParam a(0, 100, 0, 100, 1), b(0, 100, 0, 100, 1);
  a.track.AddKey(0.5, 0);
  b.track.AddKey(0.5, 80);
  EXPECT_FALSE(a.Equals(&b));
  EXPECT_FALSE(b.Equals(&a));
  // Key values of 0 and 0.005 count as equal, so numeric tracks are compared with a tolerance,
  // unlike the exact on/off values of a switch.
  b.track.keys->value = 0.005;
  EXPECT_TRUE(a.Equals(&b));
}

TEST(ANEffectSettings, PlainValueReaders) {
  LStringMapA map;
  ASSERT_TRUE(ParseParamStringA(&map, "one=1&oneish=1x&two=2&empty=&num=2.5e1abc&neg=-3&text=abc&gmsize=%20%2042x"));
  struct FlagCase {
    const char* name;
    bool fallback, want;
  } flags[] = {{"one", false, true}, {"oneish", false, true}, {"two", true, false},
               {"empty", true, true}, {"missing", false, false}, {"missing", true, true}};
  // The leading number decides, so 1x reads as on and 2 as off. The fallback serves for an empty
  // or missing entry, not for an unexpected number.
  for (const FlagCase& c : flags) EXPECT_EQ(ReadParamFlag(map, c.name, c.fallback), c.want) << c.name;
  struct DoubleCase {
    const char* name;
    double want;
  } doubles[] = {{"num", 25}, {"neg", -3}, {"text", 0}, {"empty", 7}, {"missing", 7}};
  // Trailing letters are ignored, so 2.5e1abc gives 25. Text with no number in it gives 0, while
  // empty and missing entries give the fallback 7.
  for (const DoubleCase& c : doubles) EXPECT_EQ(ReadParamDouble(map, c.name, 7), c.want) << c.name;

  struct SizeCase {
    const char* text;
    uint32_t want;
  } sizes[] = {{"gmsize=%20%2042x", 42}, {"gmsize=-5", 0},          {"gmsize=%20-5", 0}, {"gmsize=", 0},
               {"other=1", 0},           {"gmsize=4294967295", 4294967295u}, {"gmsize=99999999999", 4294967295u}};
  for (const SizeCase& c : sizes) {
    // A fresh map for each case keeps an earlier gmsize from answering for a text that has none.
    // Negative sizes read as 0, and sizes too large for 32 bits stop at 4294967295.
    LStringMapA m;
    ParseParamStringA(&m, c.text);
    EXPECT_EQ(ReadGmSize(m), c.want) << c.text;
  }
}

}  // namespace
