#include "ANPropertyEdits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/ANKey.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"

namespace {

// A host that records what the edits send and answers the "Enable
// animation?" question once, as the process's token does.
struct RecordingHost : ANPropertyEditHost {
  ANComposition* composition = nullptr;
  ANObject* object = nullptr;
  std::vector<UINT> codes;
  std::vector<std::wstring> steps;
  bool answer = false;
  bool tokenUsed = false;
  int asked = 0;

  ANComposition* EditComposition() override { return composition; }
  ANObject* EditObject() override { return object; }
  void NotifyEdit(UINT code, WPARAM wParam, LPARAM) override {
    codes.push_back(code);
    if (code == 5001) steps.push_back(reinterpret_cast<const wchar_t*>(wParam));
  }
  bool DecideEnableAnimation() override {
    if (tokenUsed) return false;
    tokenUsed = true;
    ++asked;
    return answer;
  }
  void Clear() {
    codes.clear();
    steps.clear();
  }
};

// A composition of 25 fps (40 ms frames) with one rectangle at start 0.
struct EditFixture {
  ANComposition composition{L"c", 10000, 16, 9, 25};
  ANObject* shape;
  RecordingHost host;

  EditFixture() {
    shape = new ANObjectRectangle(L"r", ANPoint{0, 0});
    composition.AppendObject(shape);
    host.composition = &composition;
    host.object = shape;
  }
  ANPropertyNumber* Opacity() { return shape->GetTransform()->GetOpacity(); }
  ANPropertyPoint* Position() { return shape->GetTransform()->GetPosition(); }
};

TEST(ANPropertyEditsTest, StaticValueAndTheAnimationQuestion) {
  const struct {
    double t;
    bool answer;
    int keys;
    std::vector<UINT> codes;
    const char* what;
  } cases[] = {
      {0, true, 0, {5001, 5003}, "at time 0 only the static value changes, unasked"},
      {400, false, 0, {5001, 5003}, "\"Don't enable\": the static value"},
      {400, true, 2, {5001, 5002, 5006}, "\"Enable\": a key at 0 with the old value, one at t with the new"},
  };
  for (const auto& c : cases) {
    EditFixture f;
    f.host.answer = c.answer;
    f.Opacity()->track.value = 1;
    ChangeNumberParameter(f.host, false, c.t, 0.25, f.Opacity());
    EXPECT_EQ(f.host.codes, c.codes) << c.what;
    EXPECT_EQ(f.host.steps, std::vector<std::wstring>{L"Change an object parameter"}) << c.what;
    EXPECT_EQ(f.host.asked, c.t != 0 ? 1 : 0) << c.what;
    EXPECT_EQ(f.Opacity()->track.KeyCount(), c.keys) << c.what;
    EXPECT_EQ(f.composition.editProperty, f.Opacity()) << "the property becomes current: " << c.what;
    if (c.keys) {
      EXPECT_DOUBLE_EQ(f.Opacity()->ValueAt(0), 1) << c.what;
      EXPECT_DOUBLE_EQ(f.Opacity()->ValueAt(c.t), 0.25) << c.what;
      EXPECT_TRUE(f.Opacity()->FindKey(c.t)->flags & AN_KEY_SELECTED) << "the new key is selected: " << c.what;
    } else {
      EXPECT_DOUBLE_EQ(f.Opacity()->track.value, 0.25) << c.what;
    }
    // A later edit at another time asks only when none was asked in the
    // run, and never again after that.
    f.host.Clear();
    ChangeNumberParameter(f.host, false, 800, 0.5, f.Opacity());
    ChangeNumberParameter(f.host, false, 900, 0.5, f.Opacity());
    EXPECT_EQ(f.host.asked, 1) << c.what;
  }
}

TEST(ANPropertyEditsTest, AnimatedValueSetsTheKeyAtTheTime) {
  EditFixture f;
  ANKeyTrack<ANPoint>& track = f.Position()->track;
  track.userdata |= AN_TRACK_AUTO_HANDLES;
  track.AddKey(0, ANPoint{0, 0});
  ANKey<ANPoint>* last = track.AddKey(1200, ANPoint{2, 4});
  // A key whose handles were set by hand (bit 1 clear).
  last->prevHandleTime = -50;
  last->prevHandleValue = ANPoint{-0.5, 0};
  // Between the keys: a new key, automatic like its track, selected alone.
  track.keys->flags |= AN_KEY_SELECTED;
  ChangePointParameter(f.host, false, 600, ANPoint{1, 2}, f.Position());
  ANKey<ANPoint>* middle = track.FindKey(600);
  ASSERT_NE(middle, nullptr);
  EXPECT_EQ(track.KeyCount(), 3);
  EXPECT_TRUE(middle->flags & AN_KEY_AUTO_HANDLES);
  EXPECT_DOUBLE_EQ(middle->prevHandleTime, -100) << "automatic handles: a sixth of the gap";
  EXPECT_TRUE(middle->flags & AN_KEY_SELECTED);
  EXPECT_FALSE(track.keys->flags & AN_KEY_SELECTED) << "the other key is deselected";
  EXPECT_EQ(f.host.codes, (std::vector<UINT>{5001, 5002, 5006}));
  // On the hand-set key: its handles stay.
  f.host.Clear();
  ChangePointParameter(f.host, false, 1200, ANPoint{3, 3}, f.Position());
  EXPECT_DOUBLE_EQ(last->value.x, 3);
  EXPECT_DOUBLE_EQ(last->prevHandleTime, -50);
  EXPECT_DOUBLE_EQ(last->prevHandleValue.x, -0.5);
  EXPECT_FALSE(last->flags & AN_KEY_AUTO_HANDLES);
  // A drag step: its gesture has the undo step; the canvas re-renders.
  f.host.Clear();
  ChangePointParameter(f.host, true, 1200, ANPoint{4, 3}, f.Position());
  EXPECT_TRUE(f.host.steps.empty());
  EXPECT_EQ(f.host.codes, (std::vector<UINT>{5002, 5005}));
  // The gradient always records its step.
  f.host.Clear();
  ANGradient g;
  ChangeGradientParameter(f.host, 0, g, f.shape->GetFillGradient());
  EXPECT_EQ(f.host.steps, std::vector<std::wstring>{L"Change an object parameter"});
}

TEST(ANPropertyEditsTest, FrameTimesOfKeys) {
  // 25 fps: the nearest frame start, halves away from zero.
  const struct {
    double keyTime;
    int32_t start;
    int32_t frame;
    const char* what;
  } cases[] = {
      {10, 0, 0, "10 ms lies on the frame at 0"},
      {20, 0, 40, "20 ms, half a frame, on the frame at 40"},
      {19.9, 0, 0, "just under half a frame: truncated to 19 ms first"},
      {10, 1000, 1000, "the object's start counts"},
      {-30, 0, -40, "before the composition's start"},
  };
  for (const auto& c : cases) {
    ANKeyBase key;
    key.time = c.keyTime;
    EXPECT_EQ(KeyFrameTime(&key, c.start, 25), c.frame) << c.what;
  }
}

TEST(ANPropertyEditsTest, KeyButtonStateAndNavigation) {
  EditFixture f;
  ANPropertyNumber* o = f.Opacity();
  ANKeyButtonState s = GetKeyButtonState(o, 0, 0, 25);
  EXPECT_FALSE(s.keyAtCursor || s.hasPrevious || s.hasNext || s.animated) << "a track without keys";
  o->AddKey(0, 1);
  s = GetKeyButtonState(o, 0, 0, 25);
  EXPECT_TRUE(s.keyAtCursor && s.animated);
  EXPECT_FALSE(s.hasPrevious || s.hasNext) << "the cursor exactly on the only key";
  // Two keys inside the frame at 40 and one at 200.
  o->AddKey(30, 1);
  o->AddKey(45, 1);
  o->AddKey(200, 1);
  s = GetKeyButtonState(o, 0, 40, 25);
  EXPECT_TRUE(s.keyAtCursor && s.hasPrevious && s.hasNext);
  int32_t frame = -1;
  ASSERT_TRUE(FindPreviousKeyFrame(o, 0, 40, 25, &frame));
  EXPECT_EQ(frame, 0) << "the previous key skips both keys of the cursor's frame";
  ASSERT_TRUE(FindNextKeyFrame(o, 0, 40, 25, &frame));
  EXPECT_EQ(frame, 200);
  ASSERT_TRUE(FindNextKeyFrame(o, 0, 0, 25, &frame));
  EXPECT_EQ(frame, 40);
  EXPECT_FALSE(FindPreviousKeyFrame(o, 0, 0, 25, &frame));
  EXPECT_FALSE(FindNextKeyFrame(o, 0, 200, 25, &frame));
}

TEST(ANPropertyEditsTest, KeyToggleAtTheCursor) {
  EditFixture f;
  ANPropertyNumber* o = f.Opacity();
  o->AddKey(0, 1);
  o->AddKey(30, 0.5);
  o->AddKey(45, 0.5);
  // Both keys of the frame at 40 go with one undo step.
  ASSERT_TRUE(ToggleKeyAtCursor(f.host, o, 40, 25));
  EXPECT_EQ(f.host.steps, std::vector<std::wstring>{L"Remove animation key"});
  EXPECT_EQ(o->track.KeyCount(), 1);
  EXPECT_EQ(f.host.codes.back(), 5006u);
  EXPECT_EQ(f.composition.editProperty, o);
  // Off a key: a key with the value there, selected alone, automatic when
  // the track is.
  f.host.Clear();
  o->track.userdata |= AN_TRACK_AUTO_HANDLES;
  o->track.keys->value = 0.75;
  ASSERT_TRUE(ToggleKeyAtCursor(f.host, o, 80, 25));
  EXPECT_EQ(f.host.steps, std::vector<std::wstring>{L"Add animation key"});
  ANKey<double>* added = o->FindKey(80);
  ASSERT_NE(added, nullptr);
  EXPECT_DOUBLE_EQ(added->value, 0.75);
  EXPECT_TRUE(added->flags & AN_KEY_SELECTED);
  EXPECT_TRUE(added->flags & AN_KEY_AUTO_HANDLES);
  // Removing the last keys: the track stays at the value it had at the
  // cursor.
  o->FindKey(80)->value = 0.2;
  ASSERT_TRUE(ToggleKeyAtCursor(f.host, o, 80, 25));
  ASSERT_TRUE(ToggleKeyAtCursor(f.host, o, 0, 25));
  EXPECT_FALSE(o->HasKeys());
  EXPECT_DOUBLE_EQ(o->track.value, 0.75) << "the value at the cursor (0 ms), read before the removal";
  // An object that starts later: the key goes at the object's time.
  f.shape->start = 2000;
  ASSERT_TRUE(ToggleKeyAtCursor(f.host, o, 2400, 25));
  EXPECT_NE(o->FindKey(400), nullptr);
  EXPECT_FALSE(ToggleKeyAtCursor(f.host, nullptr, 0, 25)) << "no property, no toggle";
}

TEST(ANPropertyEditsTest, EnsureKeyAtForTheStoryboard) {
  EditFixture f;
  ANPropertyNumber* o = f.Opacity();
  o->track.userdata |= AN_TRACK_AUTO_HANDLES;
  o->AddKey(0, 0);
  o->AddKey(1000, 1);
  ANKeyBase* k = EnsureKeyAt(o, 500);
  ASSERT_NE(k, nullptr);
  EXPECT_DOUBLE_EQ(static_cast<ANKey<double>*>(k)->value, 0.5) << "the value at the time";
  EXPECT_TRUE(k->flags & AN_KEY_AUTO_HANDLES);
  EXPECT_EQ(EnsureKeyAt(o, 500), k) << "an existing key is answered";
  EXPECT_EQ(o->track.KeyCount(), 3);
  EXPECT_TRUE(f.host.codes.empty()) << "no notification";
}

}  // namespace
