// The key editing shared by the key editors: a value set at the current
// time (new or changed key, hand-set handles kept, the "Enable animation?"
// question and the notifications), and the key menu's commands with the
// handle rules each one applies.
#include "ANKeyMenuContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ANPropertyRow.h"
#include "model/ANKey.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANTransform.h"

namespace {

ANPoint P(double x, double y) {
  ANPoint p;
  p.x = x;
  p.y = y;
  return p;
}

// What a key editor sent: the codes, and the undo steps' names.
struct Sent {
  // Codes from both the send and the post callback of a menu land in this one list, so a test can
  // compare the order across the two.
  std::vector<UINT> codes;
  std::vector<std::wstring> steps;
  // The returned callback holds a pointer to this object, so the Sent must outlive each edit or
  // menu it is given to and must not be moved meanwhile. Code 5001 carries the undo step's name as
  // a wide string in wParam; it is copied at once, so the caller's buffer need not last.
  ANKeyNotify Notify() {
    return [this](UINT code, WPARAM wParam, LPARAM) -> LRESULT {
      codes.push_back(code);
      if (code == 5001) steps.push_back(reinterpret_cast<const wchar_t*>(wParam));
      return 0;
    };
  }
};

// A 25 fps composition of 10 s with one rectangle.
struct Scene {
  ANComposition composition{L"c", 10000, 16, 9, 25};
  ANObject* shape;
  Sent sent;
  Scene() {
    shape = new ANObjectRectangle(L"r", P(0, 0));
    composition.AppendObject(shape);
  }
  ANPropertyPoint* Position() { return shape->GetTransform()->GetPosition(); }
  ANPropertyNumber* Opacity() { return shape->GetTransform()->GetOpacity(); }
  // A fresh context for each command: a command that ran leaves clickedKey null, so a used context
  // can't be run again as it is. A null key gives a menu opened away from any key; the caller then
  // fills in clickedEntry and clickTime if a line was clicked. Post records immediately here, just
  // as send does.
  ANKeyMenuContext Menu(ANKeyBase* key) {
    ANKeyMenuContext m;
    m.composition = &composition;
    m.object = shape;
    m.clickedKey = key;
    m.send = sent.Notify();
    m.post = sent.Notify();
    return m;
  }
};

// Walks i links from the first key and gives null when the track has fewer keys, so callers check
// KeyCount before they dereference the result.
template <class V>
ANKey<V>* KeyAt(ANKeyTrack<V>& track, int i) {
  ANKey<V>* k = track.keys;
  while (k && i-- > 0) k = k->next;
  return k;
}

// The value edit at the current time: each row sets up a number track, sets
// a value at t, and names the keys it expects afterwards.
TEST(ANKeyEditingTest, KeyAtTheCurrentTimeIsNewOrChanged) {
  // One layout serves for the keys set up and the keys expected. Handle times and values are
  // offsets from their own key, not absolute positions: a prevTime of -100 on the key at 600 ends
  // at 500.
  struct KeyWant {
    double time, value, prevTime, prevValue, nextTime, nextValue;
    bool automatic;
  };
  // An automatic handle is a sixth of the gap long: 600 ms give 100. At an end key its value is a
  // sixth of the step to the neighbour, (1 - 0) / 6; between two keys it follows the line through
  // the neighbours, (2 - 0) / 12. The key's own value plays no part there, so changing it from 1
  // to 3 still gives 2 / 12. Shortening a handle cuts its time alone: -900 becomes -600 while the
  // value offset 0.5 stays.
  const struct {
    const char* what;
    // The track's flag decides for keys that are created. An existing key goes by its own flag,
    // which is why the hand-set key on an automatic track keeps its handles.
    bool trackAuto;
    std::vector<KeyWant> before;  // times, values, handles and flags as set up
    double t, value;
    std::vector<KeyWant> after;
  } cases[] = {
      {"a new key between automatic keys gets automatic handles, and so do its neighbours",
       true,
       {{0, 0, 0, 0, 0, 0, true}, {1200, 2, 0, 0, 0, 0, true}},
       600,
       1,
       {{0, 0, 0, 0, 100, 1.0 / 6, true},
        {600, 1, -100, -2.0 / 12, 100, 2.0 / 12, true},
        {1200, 2, -100, -1.0 / 6, 0, 0, true}}},
      {"a new key on a linear track stays linear",
       false,
       {{0, 0, 0, 0, 0, 0, false}, {1200, 2, 0, 0, 0, 0, false}},
       600,
       5,
       {{0, 0, 0, 0, 0, 0, false}, {600, 5, 0, 0, 0, 0, false}, {1200, 2, 0, 0, 0, 0, false}}},
      {"a key whose handles were set by hand keeps them",
       true,
       {{0, 0, 0, 0, 0, 0, false}, {600, 1, -50, 0.3, 80, -0.2, false}, {1200, 2, 0, 0, 0, 0, false}},
       600,
       1.5,
       {{0, 0, 0, 0, 0, 0, false}, {600, 1.5, -50, 0.3, 80, -0.2, false}, {1200, 2, 0, 0, 0, 0, false}}},
      {"an automatic key changed gets its handles again from its neighbours",
       false,
       {{0, 0, 0, 0, 0, 0, false}, {600, 1, -9, 9, 9, 9, true}, {1200, 2, 0, 0, 0, 0, false}},
       600,
       3,
       {{0, 0, 0, 0, 0, 0, false}, {600, 3, -100, -2.0 / 12, 100, 2.0 / 12, true}, {1200, 2, 0, 0, 0, 0, false}}},
      {"handles reaching past a neighbour are shortened to its time",
       false,
       {{0, 0, 0, 0, 0, 0, false}, {600, 1, -900, 0.5, 700, 0.25, false}, {1200, 2, 0, 0, 0, 0, false}},
       600,
       1,
       {{0, 0, 0, 0, 0, 0, false}, {600, 1, -600, 0.5, 600, 0.25, false}, {1200, 2, 0, 0, 0, 0, false}}},
      {"the first key of an automatic track: flat before, a sixth to the next key after",
       true,
       {{600, 3, 0, 0, 0, 0, true}},
       0,
       0,
       {{0, 0, 0, 0, 100, 0.5, true}, {600, 3, -100, -0.5, 0, 0, true}}},
  };
  for (const auto& c : cases) {
    ANKeyTrack<double> track(7);
    if (c.trackAuto) track.userdata |= AN_TRACK_AUTO_HANDLES;
    for (const KeyWant& k : c.before) {
      // Handles and flag are written after the key is in the track, so the row's state stands
      // whatever AddKey gave the key. Nothing is refreshed here, and automatic keys can therefore
      // start with zero or wrong handles that the edit has to replace.
      ANKey<double>* key = track.AddKey(k.time, k.value);
      key->prevHandleTime = k.prevTime;
      key->prevHandleValue = k.prevValue;
      key->nextHandleTime = k.nextTime;
      key->nextHandleValue = k.nextValue;
      ANKeyBase::SetAutoHandles(key, k.automatic);
    }
    // Where a key already lies at t, the edit must change that key and return it; a second key at
    // the same time would show in the count below.
    ANKey<double>* set = SetKeyAtEditTime(track, c.t, c.value);
    ASSERT_NE(set, nullptr) << c.what;
    EXPECT_DOUBLE_EQ(set->time, c.t) << c.what;
    // Stops the test on a wrong count, since KeyAt would otherwise hand the loop a null key.
    ASSERT_EQ(track.KeyCount(), int(c.after.size())) << c.what;
    for (size_t i = 0; i < c.after.size(); ++i) {
      const KeyWant& w = c.after[i];
      const ANKey<double>* k = KeyAt(track, int(i));
      EXPECT_DOUBLE_EQ(k->time, w.time) << c.what << ", key " << i;
      EXPECT_DOUBLE_EQ(k->value, w.value) << c.what << ", key " << i;
      EXPECT_NEAR(k->prevHandleTime, w.prevTime, 1e-12) << c.what << ", key " << i;
      EXPECT_NEAR(k->prevHandleValue, w.prevValue, 1e-12) << c.what << ", key " << i;
      EXPECT_NEAR(k->nextHandleTime, w.nextTime, 1e-12) << c.what << ", key " << i;
      EXPECT_NEAR(k->nextHandleValue, w.nextValue, 1e-12) << c.what << ", key " << i;
      EXPECT_EQ((k->flags & AN_KEY_AUTO_HANDLES) != 0, w.automatic) << c.what << ", key " << i;
    }
  }
}

// Each component gets its own value offset while both share the handle's time: x is (2 - 0) / 12 =
// 1/6, y is (4 - 0) / 12 = 1/3, and the time is 600 / 6 = 100. The outer keys are set first so
// that the middle one has both neighbours when it is made.
TEST(ANKeyEditingTest, MiddlePointKeyOfAnAutomaticTrack) {
  ANKeyTrack<ANPoint> track;
  track.userdata |= AN_TRACK_AUTO_HANDLES;
  SetKeyAtEditTime(track, 0, P(0, 0));
  SetKeyAtEditTime(track, 1200, P(2, 4));
  ANKey<ANPoint>* middle = SetKeyAtEditTime(track, 600, P(1, 2));
  EXPECT_DOUBLE_EQ(middle->prevHandleTime, -100);
  EXPECT_DOUBLE_EQ(middle->prevHandleValue.x, -1.0 / 6);
  EXPECT_DOUBLE_EQ(middle->prevHandleValue.y, -1.0 / 3);
  EXPECT_DOUBLE_EQ(middle->nextHandleTime, 100);
  EXPECT_DOUBLE_EQ(middle->nextHandleValue.x, 1.0 / 6);
  EXPECT_DOUBLE_EQ(middle->nextHandleValue.y, 1.0 / 3);
}

// The whole edit: undo step, question, current property, static or keyed
// change, selection and the notifications in order.
TEST(ANKeyEditingTest, ValueEditSequence) {
  // 5001 announces an undo step, 5002 follows a change to keys and 5003 a change to the static
  // value. A keyed change ends with 5006, or with 5005 when the surrounding gesture has already
  // recorded its step; in that case 5001 is left out too.
  const struct {
    const char* what;
    bool keyed;
    bool stepRecorded;
    // Whether the one-time question may still be put. It matters for a static track away from time
    // 0; at time 0 the edit goes through without asking even though the token is left.
    bool tokenLeft;
    bool enable;
    double t;
    std::vector<UINT> codes;
    int asked;
    // The keyed rows start with keys at 0 and 1000, so a new one at 500 makes 3. Enabling
    // animation on a static track makes 2: the old value at 0 and the new one at 500.
    int keys;            // afterwards; 0 for a static track
    double staticValue;  // afterwards
  } cases[] = {
      {"static at time 0: the static value, 5003 only", false, false, true, true, 0, {5001, 5003}, 0, 0, 0.25},
      {"static elsewhere, first time, Enable: keys at 0 and t",
       false,
       false,
       true,
       true,
       500,
       {5001, 5002, 5006},
       1,
       2,
       0.75},
      {"static elsewhere, first time, Don't enable: the static value",
       false,
       false,
       true,
       false,
       500,
       {5001, 5003},
       1,
       0,
       0.25},
      {"static elsewhere once the question was shown: never asked again",
       false,
       false,
       false,
       true,
       500,
       {5001, 5003},
       0,
       0,
       0.25},
      {"keyed, inside a gesture that recorded its step: 5002 then 5005",
       true,
       true,
       true,
       true,
       500,
       {5002, 5005},
       0,
       3,
       0.75},
      {"keyed, on its own: its undo step, 5002 then 5006",
       true,
       false,
       true,
       true,
       500,
       {5001, 5002, 5006},
       0,
       3,
       0.75},
  };
  for (const auto& c : cases) {
    Scene s;
    ANPropertyNumber* opacity = s.Opacity();
    // The starting value 0.75 differs from the 0.25 being set, so the checks can tell which of the
    // two ended up in the static value and which in a key.
    opacity->track.value = 0.75;
    if (c.keyed) {
      // Selected beforehand so that the count of selected keys below proves the edit drops the
      // earlier selection instead of adding to it.
      opacity->track.AddKey(0, 0.75)->flags |= AN_KEY_SELECTED;
      opacity->track.AddKey(1000, 0.75);
    }
    int asked = 0;
    ANValueEdit edit;
    edit.composition = &s.composition;
    edit.object = s.shape;
    edit.send = s.sent.Notify();
    edit.stepRecorded = c.stepRecorded;
    const bool token = c.tokenLeft;
    // Gives the same answer on each call and uses nothing up, so the number of questions is
    // counted in ask alone.
    edit.question.takeToken = [token] { return token; };
    edit.question.ask = [&asked, &c] {
      ++asked;
      return c.enable;
    };
    // Returns the key that was set, or null when the static value was changed instead. The casts
    // to ANKey<double> below hold because opacity is a number property.
    ANKeyBase* key = ChangeValueAtEditTime(edit, opacity, c.t, 0.25);
    // Comparing the whole list checks the order and rules out extra notifications as well as
    // missing ones.
    EXPECT_EQ(s.sent.codes, c.codes) << c.what;
    EXPECT_EQ(asked, c.asked) << c.what;
    // The edited property becomes the composition's current one in the static rows too, not just
    // when a key was set.
    EXPECT_EQ(s.composition.editProperty, opacity) << c.what;
    EXPECT_EQ(opacity->track.KeyCount(), c.keys) << c.what;
    EXPECT_DOUBLE_EQ(opacity->track.value, c.staticValue) << c.what;
    if (c.keys) {
      ASSERT_NE(key, nullptr) << c.what;
      EXPECT_DOUBLE_EQ(static_cast<ANKey<double>*>(key)->value, 0.25) << c.what;
      // The key is the only selected one.
      int selected = 0;
      for (auto* k = opacity->track.keys; k; k = k->next) selected += (k->flags & AN_KEY_SELECTED) ? 1 : 0;
      EXPECT_TRUE(key->flags & AN_KEY_SELECTED) << c.what;
      EXPECT_EQ(selected, 1) << c.what;
    } else {
      EXPECT_EQ(key, nullptr) << c.what;
    }
    if (c.asked && c.enable) {
      // The old static value stays at 0.
      EXPECT_DOUBLE_EQ(opacity->track.keys->time, 0) << c.what;
      EXPECT_DOUBLE_EQ(opacity->track.keys->value, 0.75) << c.what;
    }
  }
}

// Three opacity keys at 0, 600 and 1200 with the middle one selected; each
// row runs one command and looks at the middle key and the track.
TEST(ANKeyEditingTest, MenuCommandsApplyTheirHandleRules) {
  struct Want {
    double prevTime, prevValue, nextTime, nextValue;
    bool keyAuto, trackAuto;
  };
  // The neighbours lie 600 ms away on each side. Ease takes a third of that, 200, with no value
  // offset. Bezier takes a sixth, 100, and the slope through the neighbours, (0.8 - 0.2) / 12 =
  // 0.05.
  const struct {
    const char* what;
    UINT command;
    const wchar_t* step;
    Want middle;
  } cases[] = {
      {"Ease In/Out: flat handles a third of the way to each neighbour",
       kKeyCommandEase,
       L"Ease In/Out",
       {-200, 0, 200, 0, false, false}},
      {"Linear: zero handles, key and track linear",
       kKeyCommandLinear,
       L"Change interpolation type",
       {0, 0, 0, 0, false, false}},
      {"Bezier Curve: automatic handles, key and track automatic",
       kKeyCommandBezier,
       L"Change interpolation type",
       {-100, -0.05, 100, 0.05, true, true}},
  };
  for (const auto& c : cases) {
    Scene s;
    auto& track = s.Opacity()->track;
    track.AddKey(0, 0.2);
    ANKey<double>* middle = track.AddKey(600, 0.5);
    track.AddKey(1200, 0.8);
    // These handles match none of the wanted results, and their value signs are opposite to the
    // automatic ones, so a command that left one of the four numbers untouched would fail.
    middle->prevHandleTime = -40;
    middle->prevHandleValue = 0.05;
    middle->nextHandleTime = 40;
    middle->nextHandleValue = -0.05;
    middle->flags |= AN_KEY_SELECTED;
    ANKeyMenuContext menu = s.Menu(middle);
    ASSERT_TRUE(menu.OnCommand(c.command)) << c.what;
    EXPECT_NEAR(middle->prevHandleTime, c.middle.prevTime, 1e-12) << c.what;
    EXPECT_NEAR(middle->prevHandleValue, c.middle.prevValue, 1e-12) << c.what;
    EXPECT_NEAR(middle->nextHandleTime, c.middle.nextTime, 1e-12) << c.what;
    EXPECT_NEAR(middle->nextHandleValue, c.middle.nextValue, 1e-12) << c.what;
    EXPECT_EQ((middle->flags & AN_KEY_AUTO_HANDLES) != 0, c.middle.keyAuto) << c.what;
    EXPECT_EQ((track.userdata & AN_TRACK_AUTO_HANDLES) != 0, c.middle.trackAuto) << c.what;
    EXPECT_EQ(s.sent.steps, std::vector<std::wstring>{c.step}) << c.what;
    EXPECT_EQ(s.sent.codes.back(), 5006u) << c.what << ": the views refresh after the command";
    // The command drops its key when done, so the context keeps no pointer that a later change to
    // the track could leave dangling.
    EXPECT_EQ(menu.clickedKey, nullptr) << c.what;
    // A key set afterwards follows the track's choice.
    ANKey<double>* later = SetKeyAtEditTime(track, 900, 0.6);
    EXPECT_EQ((later->flags & AN_KEY_AUTO_HANDLES) != 0, c.middle.trackAuto) << c.what;
  }
}

// The command acts on the selected second key, yet the unselected first one must be refreshed as
// well because its automatic handles depend on that neighbour. Both get 600 / 6 = 100 ms and 0.6 /
// 6 = 0.1, with the signs reversed on the second key's side.
TEST(ANKeyEditingTest, BezierOnOneKeyRecomputesItsAutomaticNeighbours) {
  Scene s;
  auto& track = s.Opacity()->track;
  ANKey<double>* first = track.AddKey(0, 0);
  ANKey<double>* second = track.AddKey(600, 0.6);
  first->flags |= AN_KEY_AUTO_HANDLES;  // automatic, but its handles were never computed
  second->flags |= AN_KEY_SELECTED;
  ANKeyMenuContext menu = s.Menu(second);
  ASSERT_TRUE(menu.OnCommand(kKeyCommandBezier));
  EXPECT_DOUBLE_EQ(first->nextHandleTime, 100);
  EXPECT_DOUBLE_EQ(first->nextHandleValue, 0.1);
  EXPECT_DOUBLE_EQ(second->prevHandleTime, -100);
  EXPECT_DOUBLE_EQ(second->prevHandleValue, -0.1);
}

TEST(ANKeyEditingTest, SingleKeyUnderEachRule) {
  for (UINT command : {kKeyCommandEase, kKeyCommandLinear, kKeyCommandBezier}) {
    Scene s;
    auto& track = s.Opacity()->track;
    ANKey<double>* only = track.AddKey(300, 0.5);
    only->prevHandleTime = -30;
    only->nextHandleTime = 30;
    only->nextHandleValue = 0.1;
    // The automatic flag is set at the start so that Ease and Linear have to clear it. Ease does
    // so even though it finds no neighbour and leaves the handles alone.
    only->flags |= AN_KEY_SELECTED | AN_KEY_AUTO_HANDLES;
    ANKeyMenuContext menu = s.Menu(only);
    ASSERT_TRUE(menu.OnCommand(command));
    // Ease and Bezier leave a key without neighbours as it is; Linear zeroes it.
    const bool zero = command == kKeyCommandLinear;
    EXPECT_DOUBLE_EQ(only->prevHandleTime, zero ? 0 : -30) << command;
    EXPECT_DOUBLE_EQ(only->nextHandleTime, zero ? 0 : 30) << command;
    EXPECT_DOUBLE_EQ(only->nextHandleValue, zero ? 0 : 0.1) << command;
    EXPECT_EQ((only->flags & AN_KEY_AUTO_HANDLES) != 0, command == kKeyCommandBezier) << command;
  }
}

TEST(ANKeyEditingTest, RemoveAndClearCommands) {
  Scene s;
  auto& opacity = s.Opacity()->track;
  opacity.AddKey(0, 0.2);
  ANKey<double>* picked = opacity.AddKey(600, 0.5);
  // The selection spans two properties and leaves out the clicked key, so the command can't pass
  // by removing the clicked key or by staying within its property.
  opacity.AddKey(1200, 0.8)->flags |= AN_KEY_SELECTED;
  auto& position = s.Position()->track;
  position.AddKey(0, P(1, 1))->flags |= AN_KEY_SELECTED;
  position.AddKey(900, P(2, 2));

  // "Remove selected animation key(s)": every selected key of the
  // composition, whatever key was clicked.
  ANKeyMenuContext menu = s.Menu(picked);
  ASSERT_TRUE(menu.OnCommand(kKeyCommandRemoveSelected));
  EXPECT_EQ(opacity.KeyCount(), 2);
  EXPECT_EQ(position.KeyCount(), 1);
  EXPECT_DOUBLE_EQ(position.keys->time, 900);

  // "Clear animation": every key of the clicked key's property; the last
  // key's value stays as the static value.
  menu = s.Menu(picked);
  ASSERT_TRUE(menu.OnCommand(kKeyCommandClearAnimation));
  EXPECT_FALSE(opacity.HasKeys());
  // The key at 1200 went with the previous command, which makes the one at 600 the last; its 0.5
  // is kept, not the 0.8 of the removed key.
  EXPECT_DOUBLE_EQ(opacity.value, 0.5);
  EXPECT_EQ(position.KeyCount(), 1) << "another property keeps its keys";
  // One step for each command, although the first removed keys from two properties.
  EXPECT_EQ(s.sent.steps, (std::vector<std::wstring>{L"Remove selected animation key(s)", L"Clear animation"}));

  // Nothing to act on: no undo step, not handled.
  const size_t steps = s.sent.steps.size();
  menu = s.Menu(nullptr);
  EXPECT_FALSE(menu.OnCommand(kKeyCommandRemoveSelected)) << "neither a key nor a line clicked";
  ANKeyMenuContext stray = s.Menu(picked);  // no longer a key of the object
  EXPECT_FALSE(stray.OnCommand(kKeyCommandClearAnimation)) << "no property owns the clicked key";
  // The clicked key is valid here, so the refusal comes from the command id alone.
  ANKeyMenuContext other = s.Menu(position.keys);
  EXPECT_FALSE(other.OnCommand(4242)) << "another command id";
  // None of the three refused commands may leave an undo step behind.
  EXPECT_EQ(s.sent.steps.size(), steps);
}

TEST(ANKeyEditingTest, AddKeyFromTheTrackMenu) {
  Scene s;
  // Click times are on the composition's time line and key times count from the object's start, so
  // a click at 5000 has to give a key at 5000 - 2000 = 3000.
  s.shape->start = 2000;
  auto& opacity = s.Opacity()->track;
  opacity.AddKey(0, 0.2);
  opacity.AddKey(4000, 0.6);
  ANPropertyRow line(nullptr, s.Opacity(), L"Opacity", 1, 0);
  ANKeyMenuContext menu = s.Menu(nullptr);
  // With no key clicked, the line names the property that receives the key and clickTime says
  // where.
  menu.clickedEntry = &line;
  menu.clickTime = 5000;
  ASSERT_TRUE(menu.OnCommand(kKeyCommandAddKey));
  ANKey<double>* added = opacity.FindKey(3000);
  ASSERT_NE(added, nullptr) << "the key lies at the object's time";
  // Three quarters of the way from 0.2 to 0.6: 0.2 + 0.4 * 3000 / 4000 = 0.5. Adding a key this
  // way leaves the value at that time as it was.
  EXPECT_DOUBLE_EQ(added->value, 0.5) << "with the value the track had there";
  EXPECT_TRUE(added->flags & AN_KEY_SELECTED);
  // The current time takes the composition's time of the click, not the key's 3000.
  EXPECT_EQ(s.composition.currentTime, 5000);
  EXPECT_EQ(s.composition.editProperty, s.Opacity());
  EXPECT_EQ(s.sent.codes, (std::vector<UINT>{5001, 5014, 5006}));
  // Again at the same time: nothing to add, no undo step.
  menu.clickedEntry = &line;
  s.sent.codes.clear();
  // Still counts as handled although a key is already there. The click time of the first run is
  // still in the context, so the same 3000 is tried again.
  ASSERT_TRUE(menu.OnCommand(kKeyCommandAddKey));
  EXPECT_EQ(opacity.KeyCount(), 3);
  // Without 5001 the undo list gets no empty step, while the other two notifications go out as
  // before.
  EXPECT_EQ(s.sent.codes, (std::vector<UINT>{5014, 5006}));
}

}  // namespace
