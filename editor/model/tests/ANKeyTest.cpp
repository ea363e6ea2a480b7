#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "model/ANKey.h"
#include "model/ANProperty.h"
#include "gen/LList.h"

namespace {

using NumberTrack = ANKeyTrack<double>;

// Builds a number track from (time, value) pairs.
void AddKeys(NumberTrack& t, std::initializer_list<std::pair<double, double>> keys) {
  for (auto& k : keys) ASSERT_NE(t.AddKey(k.first, k.second), nullptr);
}

TEST(ANKeyTrack, ValueAtWithoutKeysAndAroundKeys) {
  NumberTrack t(1.5);
  EXPECT_EQ(t.ValueAt(-100), 1.5);
  EXPECT_EQ(t.ValueAt(1e9), 1.5);

  AddKeys(t, {{500, 3}});
  for (double time : {-1.0, 0.0, 500.0, 10000.0}) EXPECT_EQ(t.ValueAt(time), 3) << time;

  AddKeys(t, {{1000, 7}});
  struct Case {
    double t, v;
  } cases[] = {{0, 3}, {500, 3}, {750, 5}, {1000, 7}, {2000, 7}};
  for (auto& c : cases) EXPECT_DOUBLE_EQ(t.ValueAt(c.t), c.v) << c.t;
}

TEST(ANKeyTrack, InsertionOrderAndEqualTimes) {
  NumberTrack t;
  ANKey<double>* b = t.AddKey(200, 2);
  ANKey<double>* a = t.AddKey(100, 1);
  ANKey<double>* b2 = t.AddKey(200, 3);  // same time: goes after the first
  ANKey<double>* c = t.AddKey(300, 4);
  ASSERT_TRUE(a && b && b2 && c);
  EXPECT_EQ(t.keys, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, b2);
  EXPECT_EQ(b2->next, c);
  // A time equal to a key time gives the first key of that time.
  EXPECT_EQ(t.ValueAt(200), 2);
  EXPECT_EQ(t.FindKey(200), b);

  // Moving re-inserts in time order.
  EXPECT_TRUE(t.MoveKey(a, 250));
  EXPECT_EQ(t.keys, b);
  EXPECT_EQ(b2->next, a);
  EXPECT_EQ(a->next, c);
}

TEST(ANKeyTrack, SetFindRemove) {
  NumberTrack t;
  ANKey<double>* k = t.AddKey(1000, 1);
  ASSERT_TRUE(k);
  k->flags = 3;
  k->nextHandleTime = 5;
  // Within 2^-52 ms: the same key, flags and handles kept.
  EXPECT_EQ(t.SetKey(1000 + std::ldexp(1.0, -60), 2), k);
  EXPECT_EQ(t.KeyCount(), 1);
  EXPECT_EQ(k->value, 2);
  EXPECT_EQ(k->flags, 3u);
  EXPECT_EQ(k->nextHandleTime, 5);
  EXPECT_EQ(t.FindKey(1000.001), nullptr);

  // Whole milliseconds: 999.6 and 1000.4 both round to 1000.
  EXPECT_EQ(t.FindKeyAtMs(999.6), k);
  EXPECT_EQ(t.FindKeyAtMs(1000.4), k);
  EXPECT_EQ(t.FindKeyAtMs(1000.5), nullptr);

  // Removing the only key leaves the track static at its value.
  // A key of no track, on the heap as keys are: RemoveKey may delete the
  // keys it finds.
  std::unique_ptr<ANKey<double>> stranger(new ANKey<double>);
  EXPECT_FALSE(t.RemoveKey(stranger.get()));
  EXPECT_TRUE(t.RemoveKeyAt(1000));
  EXPECT_FALSE(t.HasKeys());
  EXPECT_EQ(t.value, 2);

  AddKeys(t, {{0, 0}, {1000, 10}});
  t.ClearKeys(500);
  EXPECT_FALSE(t.HasKeys());
  EXPECT_EQ(t.value, 5);
}

TEST(ANKeyTrack, CopyKeepsEveryKeyField) {
  NumberTrack t(4);
  t.userdata = 0x8000000000000002ull;
  AddKeys(t, {{0, 1}, {100, 2}});
  t.keys->flags = 0x100000001ull;
  t.keys->nextHandleTime = 30;
  t.keys->nextHandleValue = 0.5;
  NumberTrack c(t);
  ASSERT_EQ(c.KeyCount(), 2);
  EXPECT_NE(c.keys, t.keys);
  EXPECT_EQ(c.value, 4);
  EXPECT_EQ(c.userdata, t.userdata);
  EXPECT_EQ(c.keys->flags, 0x100000001ull);
  EXPECT_EQ(c.keys->nextHandleTime, 30);
  EXPECT_EQ(c.keys->nextHandleValue, 0.5);
  EXPECT_EQ(c.keys->next->value, 2);
}

// Interpolation between two keys (0 ms, 0) and (1000 ms, 10).
TEST(ANInterpolation, LinearEasedAndDegenerateSegments) {
  NumberTrack linear;
  AddKeys(linear, {{0, 0}, {1000, 10}});
  EXPECT_EQ(linear.ValueAt(250), 2.5);

  NumberTrack eased;
  AddKeys(eased, {{0, 0}, {1000, 10}});
  eased.keys->nextHandleTime = 333.33;
  eased.keys->next->prevHandleTime = -333.33;
  EXPECT_NEAR(eased.ValueAt(500), 5, 1e-9);
  EXPECT_LT(eased.ValueAt(250), 2.5);
  EXPECT_GT(eased.ValueAt(250), 0);

  // Keys at equal times: the first key's value.
  ANKey<double> a, b;
  a.time = b.time = 100;
  a.value = 1;
  b.value = 2;
  EXPECT_EQ(InterpolateKeys(a, b, 100), 1);
  EXPECT_EQ(InterpolateLinear(a, b, 100), 1);

  // Integer segments truncate: 0 to 3 is 1 half-way, both linear and Bezier.
  ANKey<int32_t> i0, i1;
  i1.time = 1000;
  i1.value = 3;
  EXPECT_EQ(InterpolateKeys(i0, i1, 500), 1);
  i0.nextHandleTime = 100;
  i1.prevHandleTime = -100;
  EXPECT_EQ(InterpolateKeys(i0, i1, 500), 1);
}

TEST(ANInterpolation, PointsAndColoursPerComponent) {
  ANKeyTrack<ANPoint> p;
  p.AddKey(0, ANPoint{0, 10});
  p.AddKey(100, ANPoint{4, -10});
  ANPoint mid = p.ValueAt(25);
  EXPECT_DOUBLE_EQ(mid.x, 1);
  EXPECT_DOUBLE_EQ(mid.y, 5);

  ANKeyTrack<ANColor> c;
  c.AddKey(0, ANColor{0, 1, 0.5});
  c.AddKey(100, ANColor{1, 0, 0.5});
  ANColor cm = c.ValueAt(50);
  EXPECT_DOUBLE_EQ(cm.red, 0.5);
  EXPECT_DOUBLE_EQ(cm.green, 0.5);
  EXPECT_DOUBLE_EQ(cm.blue, 0.5);
}

TEST(ANInterpolation, BisectionSolvesTimeAndStopsAfter64Steps) {
  // A straight time curve: u equals the time fraction.
  EXPECT_NEAR(FindBezierTimeParameter(0, 1.0 / 3, 2.0 / 3, 1, 0.3), 0.3, 1e-12);
  // A time beyond the curve never matches: u runs to the end and stops.
  double u = FindBezierTimeParameter(0, 0, 0, 0, 5);
  EXPECT_GT(u, 0.999);
  EXPECT_LE(u, 1.0);
  EXPECT_TRUE(std::isfinite(FindBezierTimeParameter(0, 0, 0, 0, -5)));
}

// Three keys 0 ms (0), 600 ms (6), 1200 ms (12) with automatic handles.
TEST(ANHandles, AutomaticHandlesTable) {
  NumberTrack t;
  AddKeys(t, {{0, 0}, {600, 6}, {1200, 12}});
  for (auto* k = t.keys; k; k = k->next) {
    k->flags |= AN_KEY_AUTO_HANDLES;
    ComputeAutoHandles(t, k);
  }
  struct Case {
    double prevT, prevV, nextT, nextV;
  } expected[] = {{0, 0, 100, 1}, {-100, -1, 100, 1}, {-100, -1, 0, 0}};
  int i = 0;
  for (auto* k = t.keys; k; k = k->next, ++i) {
    EXPECT_DOUBLE_EQ(k->prevHandleTime, expected[i].prevT) << i;
    EXPECT_DOUBLE_EQ(k->prevHandleValue, expected[i].prevV) << i;
    EXPECT_DOUBLE_EQ(k->nextHandleTime, expected[i].nextT) << i;
    EXPECT_DOUBLE_EQ(k->nextHandleValue, expected[i].nextV) << i;
  }

  // A key without bit 1 is left alone, and so is a lone key.
  NumberTrack lone;
  AddKeys(lone, {{0, 5}});
  lone.keys->flags = AN_KEY_AUTO_HANDLES;
  lone.keys->nextHandleTime = 7;
  ComputeAutoHandles(lone, lone.keys);
  EXPECT_EQ(lone.keys->nextHandleTime, 7);
}

TEST(ANHandles, EaseSetsFlatThirdsAndClearsAutoFlag) {
  NumberTrack t;
  AddKeys(t, {{0, 0}, {300, 5}, {900, 1}});
  ANKey<double>* mid = t.keys->next;
  mid->flags = AN_KEY_AUTO_HANDLES | AN_KEY_SELECTED;
  mid->prevHandleValue = 4;
  SetEaseHandles(t, mid);
  EXPECT_EQ(mid->flags, AN_KEY_SELECTED);
  EXPECT_DOUBLE_EQ(mid->prevHandleTime, -100);
  EXPECT_EQ(mid->prevHandleValue, 0);
  EXPECT_DOUBLE_EQ(mid->nextHandleTime, 200);
  EXPECT_EQ(mid->nextHandleValue, 0);

  // Without neighbours only the flag changes.
  NumberTrack lone;
  AddKeys(lone, {{0, 0}});
  lone.keys->flags = AN_KEY_AUTO_HANDLES;
  lone.keys->nextHandleTime = 9;
  SetEaseHandles(lone, lone.keys);
  EXPECT_EQ(lone.keys->flags, 0u);
  EXPECT_EQ(lone.keys->nextHandleTime, 9);
}

TEST(ANHandles, ClampKeepsHandlesBetweenNeighbours) {
  ANKeyBase p, k, n;
  p.time = 0;
  k.time = 100;
  n.time = 300;
  struct Case {
    double pNext, kPrev, kNext, nPrev;  // before
    double ePNext, eKPrev, eKNext, eNPrev;  // after
  } cases[] = {
      {50, -50, 50, -50, 50, -50, 50, -50},        // inside: unchanged
      {250, -50, 50, -50, 100, -50, 50, -50},      // previous key's handle past the key
      {10, -150, 50, -50, 10, -100, 50, -50},      // key's handle before the previous key
      {10, -10, 400, -50, 10, -10, 200, -50},      // key's handle past the next key
      {10, -10, 10, -350, 10, -10, 10, -200},      // next key's handle before the key
      {10, 20, -30, -50, 10, 0, 0, -50},           // wrong signs become 0
  };
  for (auto& c : cases) {
    p.nextHandleTime = c.pNext;
    k.prevHandleTime = c.kPrev;
    k.nextHandleTime = c.kNext;
    n.prevHandleTime = c.nPrev;
    ANKeyBase::ClampHandles(&k, &p, &n);
    EXPECT_EQ(p.nextHandleTime, c.ePNext);
    EXPECT_EQ(k.prevHandleTime, c.eKPrev);
    EXPECT_EQ(k.nextHandleTime, c.eKNext);
    EXPECT_EQ(n.prevHandleTime, c.eNPrev);
  }
}

TEST(ANHandles, AutoModeSwitchesKeyAndTrack) {
  NumberTrack t;
  AddKeys(t, {{0, 0}, {600, 6}, {1200, 12}});
  ANKey<double>* mid = t.keys->next;
  EXPECT_TRUE(SetKeyAutoMode(t, mid, 1));
  EXPECT_TRUE(mid->flags & AN_KEY_AUTO_HANDLES);
  EXPECT_TRUE(t.userdata & AN_TRACK_AUTO_HANDLES);
  EXPECT_DOUBLE_EQ(mid->nextHandleTime, 100);
  EXPECT_DOUBLE_EQ(mid->nextHandleValue, 1);

  EXPECT_TRUE(SetKeyAutoMode(t, mid, 0));
  EXPECT_FALSE(mid->flags & AN_KEY_AUTO_HANDLES);
  EXPECT_FALSE(t.userdata & AN_TRACK_AUTO_HANDLES);
  EXPECT_TRUE(mid->PrevHandleIsZero());
  EXPECT_TRUE(mid->NextHandleIsZero());

  std::unique_ptr<ANKey<double>> stranger(new ANKey<double>);
  EXPECT_FALSE(SetKeyAutoMode(t, stranger.get(), 1));
}

TEST(ANSnap, FramesAtThirtyFps) {
  struct Case {
    double ms;
    int snapped;
  } cases[] = {{1016, 1000}, {1017, 1033}, {0, 0}, {-1017, -1033}};
  for (auto& c : cases) EXPECT_EQ(SnapTimeToFrameMs(c.ms, 30), c.snapped) << c.ms;
  EXPECT_EQ(SnapTimeToFrameRate(1017, 30), 1033);
  EXPECT_EQ(SnapTimeToFrameRate(-1017, 30), -1034);
  // No frame rate: no division by zero.
  EXPECT_EQ(SnapTimeToFrameMs(1017, 0), 0);
}

TEST(ANKeyList, SortByTime) {
  ANKeyTimeNode c{nullptr, 3}, a{&c, 1}, b{&a, 2};
  ANKeyTimeNode* head = &b;
  EXPECT_TRUE(SortKeyList(&head));
  EXPECT_EQ(head, &a);
  EXPECT_EQ(a.next, &b);
  EXPECT_EQ(b.next, &c);
  ANKeyTimeNode* one = &c;
  c.next = nullptr;
  EXPECT_FALSE(SortKeyList(&one));
}

}  // namespace

namespace {

TEST(ANInterpolation, GradientsBlendStopColours) {
  ANGradient blackWhite;
  ANGradient redBlue;
  redBlue.stops->color = ANColor{1, 0, 0};
  redBlue.stops->next->color = ANColor{0, 0, 1};
  redBlue.stops->next->position = 0.5f;
  ANKeyTrack<ANGradient> t;
  t.AddKey(0, blackWhite);
  t.AddKey(100, redBlue);
  ANGradient mid = t.ValueAt(50);
  ASSERT_EQ(mid.StopCount(), 2);
  EXPECT_NEAR(mid.stops->color.red, 0.5, 1e-12);
  EXPECT_NEAR(mid.stops->next->color.red, 0.5, 1e-12);
  EXPECT_NEAR(mid.stops->next->color.blue, 1, 1e-12);
  EXPECT_EQ(mid.stops->next->position, 0.5f);  // the linear result carries B's stops

  // Eased handles hold the default gradient, the zero handle: the curve
  // between two equal gradients stays that gradient instead of lightening.
  for (ANKey<ANGradient>* k = t.keys; k; k = k->next) k->value = blackWhite;
  SetEaseHandles(t, t.keys);
  SetEaseHandles(t, t.keys->next);
  ASSERT_FALSE(NearlyEqualDouble(t.keys->nextHandleTime, 0));
  for (double time : {10.0, 50.0, 90.0}) {
    ANGradient g = t.ValueAt(time);
    EXPECT_NEAR(g.stops->color.red, 0, 1e-12) << time;
    EXPECT_NEAR(g.stops->next->color.red, 1, 1e-12) << time;
    EXPECT_NEAR(g.stops->next->color.blue, 1, 1e-12) << time;
  }
}

TEST(ANInterpolation, ShapePathsAndTextKeys) {
  ANVertexArray a, b;
  a.Append(ANPoint{0, 0});
  b.Append(ANPoint{10, -10});
  ANKeyTrack<ANVertexArray> s;
  s.AddKey(0, a);
  s.AddKey(10, b);
  ANVertexArray mid = s.ValueAt(5);
  ASSERT_EQ(mid.Count(), 1);
  EXPECT_DOUBLE_EQ(mid[0].v.x, 5);
  EXPECT_DOUBLE_EQ(mid[0].cn.y, -5);

  ANKeyTrack<LRichText> text;
  LRichText one, two;
  one.text.Assign(L"one");
  two.text.Assign(L"two");
  text.AddKey(0, one);
  text.AddKey(10, two);
  EXPECT_STREQ(text.ValueAt(9.99).GetText(), L"one");  // a step
  EXPECT_STREQ(text.ValueAt(10).GetText(), L"two");
}

TEST(ANProperty, DispatchPasteAndCollect) {
  ANPropertyNumber target(6, 1, 0, -10, 10, 1), source(6, 1, 0, -10, 10, 1);
  ANPropertyPoint point(4, ANPoint{1, 2}, -10000, 10000, 100);
  ANPropertyNode container(AN_TYPE_PROPERTY_TRANSFORM, 2);
  EXPECT_TRUE(ANProperty::HasKeys(&container));
  EXPECT_FALSE(ANProperty::HasKeys(&target));

  // Unselected keys paste nothing; selected ones land shifted with handles.
  ANKey<double>* k = source.AddKey(100, 3);
  k->nextHandleTime = 7;
  ANProperty::PasteFrom(&target, &source, 1000);
  EXPECT_FALSE(target.HasKeys());
  k->flags = AN_KEY_SELECTED;
  ANProperty::PasteFrom(&target, &source, 1000);
  ASSERT_EQ(target.track.KeyCount(), 1);
  EXPECT_EQ(target.track.keys->time, 1100);
  EXPECT_EQ(target.track.keys->nextHandleTime, 7);
  EXPECT_EQ(target.track.keys->flags, 0u);
  ANProperty::PasteFrom(&point, &source, 0);  // other type: nothing
  EXPECT_FALSE(point.HasKeys());
  // A static source writes its constant: as a key when the target has keys.
  ANPropertyNumber constant(6, 1, 9, -10, 10, 1);
  ANProperty::PasteFrom(&target, &constant, 50);
  EXPECT_EQ(target.ValueAt(50), 9);

  ANKeyRef* refs = nullptr;
  ANProperty::CollectKeys(&target, &refs);
  ANProperty::CollectKeys(&source, &refs);
  ASSERT_NE(refs, nullptr);
  EXPECT_EQ(refs->owner, &source);
  EXPECT_TRUE(refs->IsSelected());
  EXPECT_EQ(ANKeyRef::FindOwner(refs, target.track.keys), &target);
  EXPECT_EQ(CountListNodes(refs), 3);
  ANKeyRef::DeleteList(&refs);

  EXPECT_TRUE(ANProperty::MoveKey(&target, target.track.keys, 2000));
  EXPECT_EQ(target.track.LastKey()->time, 2000);
  ANPropertyParam param(1, 5, 0);
  ANKey<int32_t>* pk = param.AddKey(10, 1);
  EXPECT_FALSE(ANProperty::MoveKey(&param, pk, 20));  // integer settings are not moved here
  EXPECT_EQ(pk->time, 10);

  ANKeyMsNode* ms = nullptr;
  EXPECT_TRUE(ANProperty::CollectKeyTimesMs(&target, 5, &ms));
  ASSERT_EQ(CountListNodes(ms), 2);
  EXPECT_EQ(ms->ms, 2005);  // prepended: reverse key order
  DeleteNodeList(ms);
  ANKeyTimeNode* times = nullptr;
  EXPECT_TRUE(GetKeyTimes(&target, &times));
  ASSERT_EQ(CountListNodes(times), 2);
  EXPECT_EQ(times->time, 1100);
  DeleteNodeList(times);
}

TEST(ANProperty, ColourByteTracksAndPointValues) {
  ANPropertyColor color(11, 1, ANColor{1, 0.5, 0}, 0, 1, 1);
  ANKeyTrack<double> r, g, b;
  ANPropertyColor::ToByteTracks(color, &r, &g, &b);
  EXPECT_EQ(r.value, 255);
  EXPECT_EQ(g.value, 127.5);
  color.AddKey(10, ANColor{0, 1, 0.2});
  ANPropertyColor::ToByteTracks(color, &r, &g, &b);
  ASSERT_EQ(g.KeyCount(), 1);
  EXPECT_EQ(g.keys->value, 255);
  EXPECT_DOUBLE_EQ(b.keys->value, 51);

  // Key texts keep six decimals of each fraction: the byte values that were
  // stored come back exactly.
  ANPropertyColor stored(11, 1, ANColor{0.196078, 0.392157, 0.949020}, 0, 1, 1);
  stored.AddKey(20, ANColor{0.952941, 0.831373, 0.435294});
  ANKeyTrack<double> sr, sg, sb;
  ANPropertyColor::ToByteTracks(stored, &sr, &sg, &sb);
  ASSERT_EQ(sr.KeyCount(), 1);
  EXPECT_EQ(sr.keys->value, 243);
  EXPECT_EQ(sg.keys->value, 212);
  EXPECT_EQ(sb.keys->value, 111);
  const ANPropertyColor constant(11, 1, ANColor{0.196078, 0.392157, 0.949020}, 0, 1, 1);
  ANPropertyColor::ToByteTracks(constant, &sr, &sg, &sb);
  EXPECT_EQ(sr.value, 50);
  EXPECT_EQ(sg.value, 100);
  EXPECT_EQ(sb.value, 242);

  ANPropertyPoint p(4, ANPoint{0, 0}, -1, 1, 1);
  p.SetValueAt(100, ANPoint{1, 1});
  EXPECT_FALSE(p.HasKeys());
  EXPECT_EQ(p.track.value.x, 1);
  p.AddKey(0, ANPoint{0, 0});
  p.SetValueAt(100, ANPoint{2, 2});
  EXPECT_EQ(p.track.KeyCount(), 2);

  ANKeyRef ref;
  ref.owner = &p;
  ref.key = p.track.keys;
  p.track.keys->flags = AN_KEY_AUTO_HANDLES;
  ref.ApplyEase();
  EXPECT_EQ(p.track.keys->flags, 0u);
  EXPECT_NEAR(p.track.keys->nextHandleTime, 100 / 3.0, 1e-12);
}

}  // namespace
