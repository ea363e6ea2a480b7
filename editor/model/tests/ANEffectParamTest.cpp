/*
 * Checks an animated effect parameter and its key track: text form, activity, comparison, key
 * edits and splitting, then the step-valued bool track. A track holds a constant, used while there
 * are no keys, and a linked list of keys in time order. Splitting treats time as 0 to 1 and
 * stretches each half back to that range, whereas trimming keeps the remaining keys at their
 * times.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/ANEffectParam.h"
#include "model/ANKeyText.h"

namespace {

// A Black and White parameter: neutral 0, value 100, range 0..100, kind 1.
ANEffectParam BlackAndWhite() { return ANEffectParam(0, 100, 0, 100, 1); }

std::vector<std::pair<double, double>> Keys(const ANEffectParam& p) {
  std::vector<std::pair<double, double>> out;
  for (const ANKey<double>* k = p.track.keys; k; k = k->next) out.push_back({k->time, k->value});
  return out;
}

// The size check comes first because the loop indexes both lists. ASSERT_EQ returns from this
// helper only, so the calling test goes on.
void ExpectKeys(const ANEffectParam& p, std::vector<std::pair<double, double>> expected) {
  auto got = Keys(p);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].first, expected[i].first, 1e-12) << i;
    EXPECT_NEAR(got[i].second, expected[i].second, 1e-9) << i;
  }
}

TEST(ANEffectParam, TextAtDefaultIsEmptyAndParseClamps) {
  ANEffectParam p = BlackAndWhite();
  LStringA text;
  ASSERT_TRUE(p.WriteText(&text));
  EXPECT_STREQ(text.Text(), "");
  // Being 1e-9 off the default is enough for text to be written, though the difference vanishes in
  // the six decimals.
  p.track.value = 100 - 1e-9;
  ASSERT_TRUE(p.WriteText(&text));
  EXPECT_STREQ(text.Text(), "value=100.000000");

  p.ParseText("value=250");
  EXPECT_EQ(p.track.value, 100);
  p.ParseText("value=-3");
  EXPECT_EQ(p.track.value, 0);
  p.ParseText("value=5&keys=2&position0=0&value0=400&nextcpposition0=1&nextcpvalue0=999"
              "&position1=1&value1=-1");
  ExpectKeys(p, {{0, 100}, {1, 0}});
  EXPECT_EQ(p.track.keys->nextHandleValue, 999);  // handles are not clamped
}

TEST(ANEffectParam, ActivityAndKeyRange) {
  ANEffectParam p = BlackAndWhite();
  EXPECT_TRUE(p.IsActive());
  // Activity starts at a distance of 0.01 from the neutral value: 0.0099 is too close to 0, while
  // the key of 0.01 added below is enough.
  p.track.value = 0.0099;
  EXPECT_FALSE(p.IsActive());
  double first = -1, last = -1;
  EXPECT_FALSE(p.GetKeyTimeRange(&first, &last));
  p.track.AddKey(0.5, 0);
  EXPECT_FALSE(p.IsActive());
  // Success needs two keys, yet first is already filled in with one, so callers must look at the
  // result.
  EXPECT_FALSE(p.GetKeyTimeRange(&first, &last));  // a single key
  EXPECT_EQ(first, 0.5);
  p.track.AddKey(0.75, 0.01);
  EXPECT_TRUE(p.IsActive());
  EXPECT_TRUE(p.GetKeyTimeRange(&first, &last));
  EXPECT_EQ(last, 0.75);
  EXPECT_EQ(p.GetParam(0), &p);
  EXPECT_EQ(p.GetParam(1), nullptr);
  EXPECT_EQ(p.GetParamCount(), 1);
  p.ClearKeys();
  EXPECT_FALSE(p.HasKeys());
  EXPECT_EQ(p.track.value, 0);
}

TEST(ANEffectParam, EqualsComparesBothParameters) {
  ANEffectParam a = BlackAndWhite(), b = BlackAndWhite();
  b.track.value = 100.009;
  EXPECT_TRUE(a.Equals(&b));
  b.track.value = 100.01;
  EXPECT_FALSE(a.Equals(&b));
  ANEffectParam otherKind(0, 100, 0, 100, 2);
  EXPECT_FALSE(a.Equals(&otherKind));

  // With keys both parameters are looked at: keys at the neutral value on
  // one side do not match a different animation on the other.
  ANEffectParam k1 = BlackAndWhite(), k2 = BlackAndWhite();
  k1.track.AddKey(0, 0);
  k2.track.AddKey(0, 50);
  EXPECT_FALSE(k1.MatchesValue(k2));
  EXPECT_FALSE(k2.MatchesValue(k1));
  k2.track.keys->value = 0.005;
  EXPECT_TRUE(k1.MatchesValue(k2));
  k2.track.AddKey(1, 0);
  EXPECT_FALSE(k1.MatchesValue(k2));  // a key more
  EXPECT_FALSE(k1.MatchesValue(a));   // keys against a constant
  ANEffectParam copy(k2);
  EXPECT_TRUE(copy.Equals(&k2));
  EXPECT_EQ(copy.refCount, 0);
}

TEST(ANEffectParam, ReverseTrimShiftScale) {
  ANEffectParam p = BlackAndWhite();
  p.track.AddKey(0.2, 1)->nextHandleTime = 0.1;
  p.track.AddKey(0.9, 3)->prevHandleTime = -0.2;
  // Each time t becomes 1 - t, so the key at 0.9 moves to 0.1 and comes first. Handles change side
  // and sign: its previous handle of -0.2 becomes a next handle of 0.2.
  p.ReverseKeys();
  ExpectKeys(p, {{0.1, 3}, {0.8, 1}});
  EXPECT_NEAR(p.track.keys->nextHandleTime, 0.2, 1e-12);
  EXPECT_NEAR(p.track.keys->next->prevHandleTime, -0.1, 1e-12);

  ANEffectParam t = BlackAndWhite();
  t.track.AddKey(0, 0);
  t.track.AddKey(1, 10);
  // True keeps the part before the cut, false the part after it. The cut gets a key with the
  // interpolated value, here 5.
  t.TrimKeys(0.5, true);
  ExpectKeys(t, {{0, 0}, {0.5, 5}});
  ANEffectParam u = BlackAndWhite();
  u.track.AddKey(0.2, 2);
  u.TrimKeys(0.5, false);  // pinned at 0 and 1 first, then cut
  ExpectKeys(u, {{0.5, 2}, {1, 2}});
  ANEffectParam none = BlackAndWhite();
  none.TrimKeys(0.5, true);
  EXPECT_FALSE(none.HasKeys());

  t.ShiftKeys(2);
  ExpectKeys(t, {{2, 0}, {2.5, 5}});
  t.track.keys->nextHandleTime = 0.1;
  t.ScaleKeyTimes(10);
  ExpectKeys(t, {{20, 0}, {25, 5}});
  EXPECT_NEAR(t.track.keys->nextHandleTime, 1, 1e-12);
}

TEST(ANEffectParam, SplitLinearAtKeyAndStatic) {
  ANEffectParam p = BlackAndWhite(), o = BlackAndWhite();
  p.track.AddKey(0, 0);
  p.track.AddKey(1, 10);
  // The cut becomes time 1 of the first half and time 0 of the second, both with the value 5 found
  // halfway.
  p.SplitKeys(&o, 0.5);
  ExpectKeys(p, {{0, 0}, {1, 5}});
  ExpectKeys(o, {{0, 5}, {1, 10}});

  // At an existing key (within 1e-7): duplicated into both halves.
  ANEffectParam q = BlackAndWhite(), r = BlackAndWhite();
  q.track.AddKey(0, 0);
  q.track.AddKey(0.25, 4);
  q.track.AddKey(1, 8);
  q.SplitKeys(&r, 0.25 + 5e-8);
  EXPECT_EQ(q.track.KeyCount(), 2);
  EXPECT_EQ(r.track.KeyCount(), 2);
  EXPECT_NEAR(q.track.LastKey()->value, 4, 1e-12);
  EXPECT_NEAR(r.track.keys->value, 4, 1e-12);

  // Without keys the other becomes a static copy.
  ANEffectParam s = BlackAndWhite(), x = BlackAndWhite();
  s.track.value = 42;
  s.track.userdata = 2;
  x.track.AddKey(0, 1);
  s.SplitKeys(&x, 0.5);
  EXPECT_FALSE(x.HasKeys());
  EXPECT_EQ(x.track.value, 42);
  EXPECT_EQ(x.track.userdata, 2u);
}

TEST(ANEffectParam, SplitBezierKeepsTheCurve) {
  ANEffectParam p = BlackAndWhite(), o = BlackAndWhite();
  ANKey<double>* a = p.track.AddKey(0, 0);
  ANKey<double>* b = p.track.AddKey(1, 10);
  a->nextHandleTime = 0.4;
  a->nextHandleValue = 6;
  b->prevHandleTime = -0.2;
  b->prevHandleValue = -1;
  ANEffectParam whole(p);
  double t = 0.3;
  p.SplitKeys(&o, t);
  ASSERT_EQ(p.track.KeyCount(), 2);
  ASSERT_EQ(o.track.KeyCount(), 2);
  // Each half, stretched back to its place, runs along the original curve.
  for (double x : {0.05, 0.1, 0.2, 0.28}) EXPECT_NEAR(p.track.ValueAt(x / t), whole.track.ValueAt(x), 1e-4) << x;
  // Time x maps to (x - t) / (1 - t) in the second half: 0.5 becomes 0.2 / 0.7, about 0.286.
  for (double x : {0.35, 0.5, 0.7, 0.95})
    EXPECT_NEAR(o.track.ValueAt((x - t) / (1 - t)), whole.track.ValueAt(x), 1e-4) << x;
}

// Stretching the halves means dividing by t and by 1 - t, and one of them is 0 at each end.
TEST(ANEffectParam, SplitAtTheEndsDoesNotDivideByZero) {
  for (double t : {0.0, 1.0}) {
    ANEffectParam p = BlackAndWhite(), o = BlackAndWhite();
    ANKey<double>* a = p.track.AddKey(0, 2);
    p.track.AddKey(1, 6)->prevHandleTime = -0.3;
    a->nextHandleTime = 0.3;
    p.SplitKeys(&o, t);
    for (const ANEffectParam* side : {&p, &o})
      for (const ANKey<double>* k = side->track.keys; k; k = k->next) {
        EXPECT_TRUE(std::isfinite(k->time)) << t;
        EXPECT_TRUE(std::isfinite(k->prevHandleTime)) << t;
        EXPECT_TRUE(std::isfinite(k->nextHandleTime)) << t;
      }
    EXPECT_TRUE(std::isfinite(p.track.ValueAt(0.5)));
    EXPECT_TRUE(std::isfinite(o.track.ValueAt(0.5)));
  }
}

// The arguments are the wanted time, four control times, the search interval and the tolerance.
// Control times at 0, 1/3, 2/3 and 1 reduce the cubic to u itself. Halving need not reach a width
// of 0, so the tolerance cannot be the only way out.
TEST(ANEffectParam, FindBezierParameterHalvesToTolerance) {
  // A straight time curve: u equals t.
  EXPECT_NEAR(FindBezierParameter(0.3, 0, 1.0 / 3, 2.0 / 3, 1, 0, 1, 1e-7), 0.3, 1e-6);
  // A tolerance of 0 still ends.
  EXPECT_TRUE(std::isfinite(FindBezierParameter(0.3, 0, 0.2, 0.8, 1, 0, 1, 0)));
}

TEST(ANBoolKeyTrack, StepValuesAndText) {
  ANBoolKeyTrack t(true);
  EXPECT_TRUE(t.ValueAt(5));
  t.SetKey(100, false);
  t.SetKey(200, true);
  // 1e-20 is lost when added to 100, so this overwrites the first key with true; the direct write
  // below sets it back.
  t.SetKey(100 + 1e-20, true);  // the same key
  EXPECT_EQ(t.KeyCount(), 2);
  t.keys->value = false;
  // Before the first key that key's value applies, not the constant true given at construction.
  EXPECT_FALSE(t.ValueAt(0));
  EXPECT_FALSE(t.ValueAt(150));
  EXPECT_TRUE(t.ValueAt(200));
  EXPECT_TRUE(t.ValueAt(1e9));
  LStringA text;
  ASSERT_TRUE(WriteKeyText(t, &text));
  EXPECT_NE(std::string(text.Text()).find("&value0=0&"), std::string::npos);
  ANBoolKeyTrack back;
  ParseKeyText("value=2&keys=2&position0=0&value0=1&position1=5&value1=01", &back);
  // 2 is non-zero and still reads as false, while 01 is parsed as a number and equals 1.
  EXPECT_FALSE(back.value);  // only the integer 1 is true
  EXPECT_TRUE(back.keys->value);
  EXPECT_TRUE(back.keys->next->value);
}

}  // namespace
