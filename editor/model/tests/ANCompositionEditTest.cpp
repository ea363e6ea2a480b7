/*
 * Covers the editing operations of a composition: visibility, stacking order, removal, selection
 * and edit state, keys and vertices, speed, naming, nesting and effect types. Most tests fill a
 * Stage with dummies named by one letter, call one operation and read the object list back as a
 * string or inspect the objects. Positions are compared as points mapped to the composition, which
 * stays meaningful when an object's parent changes. Several tests are sequences in which each step
 * relies on the state left by the one before, so their lines cannot be reordered freely.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>

#include "effects/ANEffectFactory.h"
#include "model/ANProject.h"

namespace {

// A composition of dummy objects named by single letters, front to back.
struct Stage {
  // Ten seconds long at 30 frames a second. The limits expected for key times, content duration
  // and reversed starts come from these numbers.
  ANComposition c{L"Stage", 10000, 16, 9, 30};

  ANObject* Add(const wchar_t* name) {
    ANObject* o = new ANObjectDummy(ANPoint{0, 0});
    o->SetName(name);
    c.AppendObject(o);
    return o;
  }
  // Compares the first letter alone, so names on a stage should start differently. Null when no
  // object matches.
  ANObject* Find(wchar_t name) {
    for (ANObject* o = c.objects; o; o = o->NextObject())
      if (o->name[0] == name) return o;
    return nullptr;
  }
  // Joins the names front to back. The result can be read back unambiguously only while each name
  // is a single letter.
  std::wstring Order() const {
    std::wstring s;
    for (ANObject* o = c.objects; o; o = o->NextObject()) s += o->name;
    return s;
  }
};

// Works on a copy, because ObjectToComposition overwrites the point it is given.
ANPoint PointOnScreen(ANObject* o, const ANPoint& p, double time) {
  ANPoint q = p;
  o->ObjectToComposition(&q, time);
  return q;
}

TEST(CompositionVisibility, SoloHiddenMutedAndSound) {
  ANComposition c(L"C", 10000, 16, 9, 30);
  ANObject* a = new ANObjectDummy(ANPoint{0, 0});
  ANObject* b = new ANObjectDummy(ANPoint{0, 0});
  ANObjectMedia* s = new ANObjectMedia(AN_TYPE_OBJECT_SOUND, new ANMediaSound(L"a.wav", 44100, 2, 44100));
  ANObjectMedia* s2 = new ANObjectMedia(AN_TYPE_OBJECT_SOUND, new ANMediaSound(L"b.wav", 44100, 2, 44100));
  c.AppendObject(a);
  c.AppendObject(b);
  c.AppendObject(s);
  c.AppendObject(s2);
  EXPECT_TRUE(c.IsObjectVisible(a));
  EXPECT_TRUE(c.IsObjectVisible(b));
  // A sound object never counts as visible, even with nothing hidden or solo. It is judged by
  // IsObjectAudible instead.
  EXPECT_FALSE(c.IsObjectVisible(s));
  EXPECT_TRUE(c.IsObjectAudible(s));
  EXPECT_FALSE(c.IsObjectAudible(a));  // no sound
  b->flags = AN_OBJECT_HIDDEN;
  EXPECT_FALSE(c.IsObjectVisible(b));
  b->flags = 0;

  // One picture object and one sound are solo together. Each stays on in its own check, while b
  // and s2, which are not solo, drop out.
  a->flags = AN_OBJECT_SOLO;
  s->flags = AN_OBJECT_SOLO;
  EXPECT_TRUE(c.IsObjectVisible(a));
  EXPECT_FALSE(c.IsObjectVisible(b));
  EXPECT_FALSE(c.IsObjectVisible(s));
  EXPECT_TRUE(c.IsObjectAudible(s));
  EXPECT_FALSE(c.IsObjectAudible(s2));  // another sound is solo
  // Muting wins over solo: with both flags set the sound is silent.
  s->flags = AN_OBJECT_SOLO | AN_OBJECT_MUTED;
  EXPECT_FALSE(c.IsObjectAudible(s));

  // Blending needs a visible object active at the time.
  b->blendMode = 4;
  b->start = 0;
  b->duration = 1000;
  // Its time and blend mode would qualify, but a is still solo, so b is not visible and does not
  // count.
  EXPECT_FALSE(c.HasBlendingAt(500));  // b is not solo
  b->flags = AN_OBJECT_SOLO;
  EXPECT_TRUE(c.HasBlendingAt(500));
  // The object runs from 0 for 1000 ms, so at 1500 it is over although it is visible by its flags.
  EXPECT_FALSE(c.HasBlendingAt(1500));
}

TEST(CompositionOrder, SelectionCommandsTable) {
  // The first four commands act on the whole selection, the last two on one object passed to them.
  enum Command { kForward, kBackward, kFront, kBack, kUp, kDown };
  struct Case {
    // Orders are written front to back. In selected and locked each letter names one object, and
    // an empty string means none.
    const wchar_t* order;
    const wchar_t* selected;
    const wchar_t* locked;
    Command command;
    const wchar_t* expected;
  };
  // For example, B and C selected in ABCD move forward past A as a block and give BCAD. Bringing B
  // and D to the front gathers them there in their old order, BDAC.
  const Case cases[] = {
      // Adjacent selected objects move as one block and keep their order.
      {L"ABCD", L"BC", L"", kForward, L"BCAD"},
      {L"ABCD", L"AB", L"", kForward, L"ABCD"},  // already in front
      {L"ABCD", L"BC", L"", kBackward, L"ADBC"},
      {L"ABCD", L"CD", L"", kBackward, L"ABCD"},
      {L"ABCD", L"BD", L"", kFront, L"BDAC"},
      {L"ABCD", L"AC", L"", kBack, L"BDAC"},
      {L"ABCD", L"CD", L"", kBack, L"ABCD"},
      {L"ABCD", L"AB", L"", kFront, L"ABCD"},
      // Locked objects are never moved by the selection commands.
      {L"ABCD", L"C", L"C", kForward, L"ABCD"},
      {L"ABCD", L"BC", L"B", kFront, L"CABD"},
      {L"ABCD", L"B", L"B", kBack, L"ABCD"},
      // Behind selected locked objects nothing moves the wrong way.
      {L"ABCD", L"ABC", L"AC", kFront, L"ABCD"},
      {L"ABCD", L"BCD", L"BD", kBack, L"ABCD"},
      // One place in the whole list.
      {L"ABC", L"B", L"", kUp, L"BAC"},
      {L"ABC", L"A", L"", kUp, L"ABC"},
      {L"ABC", L"B", L"", kDown, L"ACB"},
      {L"ABC", L"C", L"", kDown, L"ABC"},
  };
  for (const Case& k : cases) {
    Stage s;
    for (const wchar_t* p = k.order; *p; ++p) {
      const wchar_t name[2] = {*p, 0};
      ANObject* o = s.Add(name);
      // wcschr finds the letter in the string or gives null, which turns each letter list into a
      // flag per object.
      o->isSelected = wcschr(k.selected, *p) ? 1 : 0;
      o->flags = wcschr(k.locked, *p) ? AN_OBJECT_LOCKED : 0;
    }
    // For the single-object commands the selected string doubles as the name of the object to
    // move, so its first letter has to exist in the order.
    ANObject* first = s.Find(k.selected[0]);
    switch (k.command) {
      case kForward: s.c.MoveSelectedForward(); break;
      case kBackward: s.c.MoveSelectedBackward(); break;
      case kFront: s.c.BringSelectedToFront(); break;
      case kBack: s.c.SendSelectedToBack(); break;
      case kUp: s.c.MoveUp(first); break;
      case kDown: s.c.MoveDown(first); break;
    }
    EXPECT_EQ(s.Order(), std::wstring(k.expected))
        << k.order << " selected " << k.selected << " command " << k.command;
  }
}

// Only siblings (same parent link) take part in the order commands.
TEST(CompositionOrder, SiblingsShareTheParentLink) {
  Stage s;
  ANObject* p = s.Add(L"P");
  ANObject* a = s.Add(L"A");
  s.Add(L"X");
  ANObject* b = s.Add(L"B");
  a->GetTransform()->SetParent(p->GetTransform(), 0);
  b->GetTransform()->SetParent(p->GetTransform(), 0);
  LArray<ANObject*> siblings;
  ASSERT_TRUE(s.c.CollectSiblings(b, &siblings));
  ASSERT_EQ(siblings.count, 2u);
  EXPECT_EQ(siblings[0], a);
  EXPECT_EQ(s.c.FindParentObject(b), p);
  EXPECT_EQ(s.c.FindParentObject(p), nullptr);

  // The list is P, A, X, B. B's previous sibling is A, so one step forward carries it over A and
  // over the unrelated X in between, giving PBAX.
  EXPECT_TRUE(s.c.MoveObjectForward(b, false));
  EXPECT_EQ(s.Order(), L"PBAX");
  // P still lies in front of B but is no sibling, so there is nothing left to pass and the call
  // reports false.
  EXPECT_FALSE(s.c.MoveObjectForward(b, false));  // the first sibling
  a->isSelected = 1;
  // With true as second argument a selected neighbour blocks the step, since it belongs to the
  // same moving block.
  EXPECT_FALSE(s.c.MoveObjectBackward(b, true));  // the next sibling is selected

  ANObject* g = s.Add(L"G");
  g->GetTransform()->SetParent(a->GetTransform(), 0);
  LArray<ANObject*> family;
  // Collects children and their children but not P itself. B comes before A because the move above
  // changed their order in the list.
  ASSERT_TRUE(p->CollectDescendants(s.c.objects, &family));
  ASSERT_EQ(family.count, 3u);
  EXPECT_EQ(family[0], b);
  EXPECT_EQ(family[1], a);
  EXPECT_EQ(family[2], g);

  // A loop of parent links (a damaged file) ends the walk.
  p->GetTransform()->parent = g->GetTransform();
  // Emptied first, so that the count below tells of this walk alone.
  family.SetCount(0);
  ASSERT_TRUE(p->CollectDescendants(s.c.objects, &family));
  // A, B and G as before, and now P too, which has become a child of G. Each is taken once, so the
  // loop does not run on.
  EXPECT_EQ(family.count, 4u);
}

// Removing a parent leaves its children where they were on screen, handed
// to the removed object's own parent when it had one.
TEST(CompositionRemove, ChildrenKeepTheirPlace) {
  for (bool withGrandparent : {false, true}) {
    Stage s;
    ANObject* g = s.Add(L"G");
    ANObject* p = s.Add(L"P");
    ANObject* k = s.Add(L"K");
    g->GetTransform()->GetPosition()->track.value = ANPoint{0.3, -0.1};
    g->GetTransform()->GetRotation()->track.value = 15;
    ANTransform* pt = p->GetTransform();
    pt->GetScale()->track.value = ANPoint{2, 2};
    pt->GetRotation()->track.value = 30;
    pt->GetPosition()->track.value = ANPoint{0.2, 0.1};
    // In this variant K has to be handed over to G, so its values must be worked out against G's
    // transform and not against the composition.
    if (withGrandparent) pt->SetParent(g->GetTransform(), 0);
    ANTransform* kt = k->GetTransform();
    kt->GetRotation()->track.value = 90;
    kt->GetPosition()->track.value = ANPoint{0.1, 0};
    // Set directly, so K's values count in P's space from here on. The corner is measured only
    // after this and before the removal.
    kt->parent = pt;
    const ANPoint corner = PointOnScreen(k, ANPoint{0.05, 0.02}, 0);
    // Three separate members refer to P. Each has to be cleared by the removal, as it would
    // otherwise go on pointing at an object that has left the composition.
    s.c.editTarget = p;
    s.c.editMode = 4;
    s.c.currentObject = p;

    ASSERT_TRUE(s.c.RemoveObject(p));
    EXPECT_EQ(s.Order(), L"GK");
    EXPECT_EQ(s.c.editTarget, nullptr);
    EXPECT_EQ(s.c.editMode, 0);
    EXPECT_EQ(s.c.currentObject, nullptr);
    EXPECT_EQ(kt->parent, withGrandparent ? g->GetTransform() : nullptr);
    const ANPoint after = PointOnScreen(k, ANPoint{0.05, 0.02}, 0);
    EXPECT_NEAR(after.x, corner.x, 1e-9);
    EXPECT_NEAR(after.y, corner.y, 1e-9);
    // Without a grandparent K carries P's part itself: scale 1 x 2 = 2 and rotation 30 + 90 = 120.
    // With G as new parent the numbers are relative to G, so there only the place is checked.
    if (!withGrandparent) {
      EXPECT_NEAR(kt->GetScale()->track.value.x, 2, 1e-9);
      EXPECT_NEAR(kt->GetRotation()->track.value, 120, 1e-6);
    }
    // An object that is not in the list is reported with false.
    ANObjectDummy outside(ANPoint{0, 0});
    EXPECT_FALSE(s.c.RemoveObject(&outside));
  }
}

TEST(CompositionRemove, LockedObjectsStayAndFlipOnlyUnlocked) {
  Stage s;
  ANObject* a = s.Add(L"A");
  ANObject* b = s.Add(L"B");
  s.Add(L"C");
  a->isSelected = b->isSelected = 1;
  b->flags = AN_OBJECT_LOCKED;
  // Flipping toggles. One horizontal flip stays and the two others cancel out, so a single flag
  // remains on A while the locked B keeps 0.
  s.c.FlipSelected(true);
  s.c.FlipSelected(false);
  s.c.FlipSelected(false);
  EXPECT_EQ(a->flipFlags, AN_FLIP_HORIZONTAL);
  EXPECT_EQ(b->flipFlags, 0u);
  // Only A goes: B is selected but locked, and C is not selected.
  s.c.RemoveSelectedObjects();
  EXPECT_EQ(s.Order(), L"BC");
}

TEST(CompositionState, EditModesAndEditedNode) {
  Stage s;
  ANObject* a = s.Add(L"A");
  ANObject* b = s.Add(L"B");
  b->isSelected = 1;
  // Entering an edit mode makes the object the only selected one, so B's selection from the line
  // above is lost.
  s.c.SetEditMode(a, 2);
  EXPECT_TRUE(s.c.IsOnlySelectedObject(a));
  EXPECT_EQ(s.c.editTarget, a);
  EXPECT_EQ(s.c.GetEditedNode(), a->GetShapePath());
  EXPECT_FALSE(s.c.AreAllObjectsSelected());

  s.c.SetEditMode(b, 8);  // an edited property already recorded stays
  EXPECT_EQ(s.c.editProperty, a->GetShapePath());
  // Clearing the selection also ends editing. Only after that can the next SetEditMode record a
  // new edited property, here B's text.
  s.c.ClearSelection();
  EXPECT_EQ(s.c.editProperty, nullptr);
  EXPECT_EQ(s.c.editTarget, nullptr);
  EXPECT_FALSE(s.c.HasSelectedObject());
  s.c.SetEditMode(b, 8);
  ASSERT_NE(s.c.editProperty, nullptr);
  EXPECT_EQ(s.c.editProperty->type, AN_TYPE_PROPERTY_TEXT);

  s.c.ClearSelection();
  // Mode 16 records the target but leaves the selection alone, which the two checks after it
  // separate.
  s.c.SetEditMode(a, 16);  // edit without selecting
  EXPECT_EQ(s.c.editTarget, a);
  EXPECT_FALSE(a->isSelected);
  // Mode 0 ends the editing and still selects the object it is given.
  s.c.SetEditMode(a, 0);
  EXPECT_EQ(s.c.editTarget, nullptr);
  EXPECT_TRUE(a->isSelected);

  // Effects: the selected effect, else the list.
  ANEffectList* effects = a->GetEffects();
  ANEffect* e1 = new ANEffect(21);
  ANEffect* e2 = new ANEffect(31);
  ANPropertyNode::AppendChild(e1, &effects->children);
  ANPropertyNode::AppendChild(e2, &effects->children);
  s.c.SetEditMode(a, 1);
  // With no effect selected the list itself is the edited node. Masks differ here: below, no
  // selected mask gives null.
  EXPECT_EQ(s.c.GetEditedNode(), effects);
  e2->selected = 1;
  EXPECT_EQ(s.c.GetEditedNode(), e2);

  // Masks: the list when all are selected, else the first selected one.
  ANMaskList* masks = a->GetMasks();
  ANMask* m1 = new ANMask;
  ANMask* m2 = new ANMask;
  ANPropertyNode::AppendChild(m1, &masks->children);
  ANPropertyNode::AppendChild(m2, &masks->children);
  s.c.SetEditMode(a, 4);
  EXPECT_EQ(s.c.GetEditedNode(), nullptr);
  m2->selected = 1;
  EXPECT_EQ(s.c.GetEditedNode(), m2);
  m1->selected = 1;
  // Both masks are selected now, which stands for the list as a whole. With m2 alone it was that
  // mask.
  EXPECT_EQ(s.c.GetEditedNode(), masks);

  s.c.ClearSelection();
  EXPECT_TRUE(s.c.AreAllObjectsSelected() == false);
  a->isSelected = b->isSelected = 1;
  EXPECT_TRUE(s.c.AreAllObjectsSelected());
  EXPECT_EQ(s.c.GetCurrentObject(), a);
  s.c.highlighted = b;
  // The result tells whether there was a highlight to clear, so the second call gives false.
  EXPECT_TRUE(s.c.ClearHighlightedObject());
  EXPECT_FALSE(s.c.ClearHighlightedObject());
  ANComposition empty(L"E", 1000, 16, 9, 30);
  // With no object there is none that is unselected, so the answer is true.
  EXPECT_TRUE(empty.AreAllObjectsSelected());
}

TEST(CompositionKeys, SelectMoveAndRemoveAnywhere) {
  Stage s;
  ANObject* a = s.Add(L"A");
  ANObject* b = s.Add(L"B");
  // Key times count from the object's start. With B starting at 1000 in a composition of 10000 ms,
  // its keys can lie from -1000 to 9000.
  b->start = 1000;
  auto* opacity = a->GetTransform()->GetOpacity();
  auto* k1 = opacity->AddKey(0, 1);
  auto* k2 = opacity->AddKey(2000, 0.5);
  ANEffect* effect = new ANEffect(21);
  ANPropertyNode::AppendChild(effect, &b->GetEffects()->children);
  ANPropertyNumber* param = AddNumberParam(effect, 22, 10, 0);
  auto* k3 = param->AddKey(500, 20);

  EXPECT_FALSE(s.c.HasSelectedKey());
  EXPECT_TRUE(s.c.SelectOnlyKey(k1));
  // True means the selection changed: k3 lies in an effect of another object, and k1 loses its
  // flag, so the whole composition is covered.
  EXPECT_TRUE(s.c.SelectOnlyKey(k3));
  EXPECT_FALSE(k1->flags & AN_KEY_SELECTED);
  k2->flags |= AN_KEY_SELECTED;
  EXPECT_FALSE(s.c.SelectOnlyKey(k3));  // already selected: the others stay
  EXPECT_TRUE(k2->flags & AN_KEY_SELECTED);

  // Snapped to 30 fps and limited to the composition's span of the object.
  struct Move {
    double to;
    double expected;
  };
  // A frame lasts 33.33 ms. 1234 is closest to frame 37 at 1233.33 and becomes 1233, while 100 is
  // exactly frame 3. The two far values end at the limits set by B's start.
  const Move moves[] = {{1234, 1233}, {-5000, -1000}, {20000, 9000}, {100, 100}};
  for (const Move& m : moves) {
    EXPECT_TRUE(s.c.MoveKey(k3, m.to));
    EXPECT_DOUBLE_EQ(k3->time, m.expected) << m.to;
  }
  // Without a usable frame rate the time is limited but not snapped.
  s.c.format.frameRate = 0;
  // A rate of 0 gives no frame length to snap to, so 1234 is kept as it is.
  EXPECT_TRUE(s.c.MoveKey(k3, 1234));
  EXPECT_DOUBLE_EQ(k3->time, 1234);
  s.c.format.frameRate = 30;
  ANPropertyNumber stray(7, 1, 0, 0, 1, 1);
  // The property belongs to no object of the composition, so its key is not found and not moved.
  EXPECT_FALSE(s.c.MoveKey(stray.AddKey(10, 1), 20));

  // Has to start as null. Each CollectKeys call then adds to the end of the same list, first A's
  // keys in time order, then those of B.
  ANKeyRef* refs = nullptr;
  ASSERT_TRUE(ANPropertyNode::CollectKeys(a, &refs));
  ASSERT_TRUE(ANPropertyNode::CollectKeys(b, &refs));
  ASSERT_NE(refs, nullptr);
  EXPECT_EQ(refs->key, k1);
  EXPECT_EQ(refs->next->key, k2);
  EXPECT_EQ(refs->next->next->key, k3);
  EXPECT_EQ(refs->next->next->owner, param);
  // Frees the references only. The keys stay with their properties and are used again below.
  ANKeyRef::DeleteList(&refs);

  // Selected at this point are k2 and k3. Opacity keeps k1 and the parameter loses its last key,
  // and k2 and k3 must not be used from here on.
  EXPECT_TRUE(s.c.RemoveSelectedKeys());
  EXPECT_EQ(opacity->track.KeyCount(), 1);
  EXPECT_FALSE(param->HasKeys());
  EXPECT_FALSE(s.c.DeselectAllKeys());
  EXPECT_FALSE(s.c.RemoveSelectedKeys());

  EXPECT_TRUE(ANPropertyNode::SetKeyAutoHandlesInTree(a, k1, 1));
  EXPECT_TRUE(k1->flags & AN_KEY_AUTO_HANDLES);
  EXPECT_TRUE(ANPropertyNode::RemoveKeyInTree(a, k1));
  // The key is looked up by address in the object's tree. It is gone after the first call, so the
  // second finds nothing.
  EXPECT_FALSE(ANPropertyNode::RemoveKeyInTree(a, k1));
}

TEST(CompositionKeys, SelectedVerticesOfShapesAndMasks) {
  ANComposition c(L"C", 10000, 16, 9, 30);
  ANObjectShape* shape = new ANObjectRectangle(L"R", ANPoint{0, 0});
  shape->SetSize(1, 1);
  ANObject* d = new ANObjectDummy(ANPoint{0, 0});
  ANMask* mask = ANMask::CreateWithRectangle(L"M", LRectD{0, 0, 1, 1});
  ANPropertyNode::AppendChild(mask, &d->GetMasks()->children);
  c.AppendObject(shape);
  c.AppendObject(d);
  EXPECT_FALSE(c.HasSelectedVertex());
  // The mask sits on a dummy, so this shows that vertices in masks are searched and not just those
  // of shape paths.
  mask->GetPath()->SelectVertex(2, true);
  EXPECT_TRUE(c.HasSelectedVertex());
  shape->GetShapePath()->SelectVertex(1, true);
  // One call clears the selection in the shape's path and in the mask's. The check after it would
  // still find either one.
  EXPECT_TRUE(c.DeselectAllVertices());
  EXPECT_FALSE(c.HasSelectedVertex());
}

TEST(ObjectSpeed, RetimesKeysInPointAndDuration) {
  struct Case {
    double speed;
    double oldSpeed;
    int32_t duration, keyTime;
    bool accepted;
    int32_t expectedDuration;
    double expectedKey;
  };
  // Times scale by old speed over new. Doubling the speed halves 4000 to 2000 and the key from
  // 1000 to 500. Reversing keeps the length and mirrors the key: 4000 - 1000 = 3000. The last case
  // would need 8,000,000,000 ms and stops at INT32_MAX.
  const Case cases[] = {
      {2, 1, 4000, 1000, true, 2000, 500},
      {0.5, 1, 4000, 1000, true, 8000, 2000},
      {-1, 1, 4000, 1000, true, 4000, 3000},  // reverse within the duration
      {0, 1, 4000, 1000, false, 4000, 1000},  // refused, not divided by
      {1, 0, 4000, 1000, false, 4000, 1000},  // a damaged speed of 0 too
      {0.25, 1, 2000000000, 1000, true, INT32_MAX, 4000},  // limited, not wrapped
  };
  for (const Case& k : cases) {
    ANObjectDummy o(ANPoint{0, 0});
    o.speed = k.oldSpeed;
    o.duration = k.duration;
    // Starts away from 0, so that the reset on success can be told apart from a refused call,
    // which leaves 300.
    o.inPoint = 300;
    auto* rotation = o.GetTransform()->GetRotation();
    rotation->AddKey(k.keyTime, 10);
    rotation->AddKey(0, 0);
    EXPECT_EQ(o.SetSpeed(k.speed), k.accepted) << k.speed;
    EXPECT_EQ(o.duration, k.expectedDuration) << k.speed;
    // The key is found again by its value, because reversing can change its place in the list: the
    // key at 0 then comes after it.
    const auto* moved = rotation->track.keys;
    while (moved && moved->value != 10) moved = moved->next;
    ASSERT_NE(moved, nullptr);
    EXPECT_DOUBLE_EQ(moved->time, k.expectedKey) << k.speed;
    EXPECT_EQ(o.inPoint, k.accepted ? 0 : 300);  // no media item: in-point 0
    EXPECT_DOUBLE_EQ(o.speed, k.accepted ? k.speed : k.oldSpeed);
  }

  // A media object re-times its in-point; reversing measures from the media
  // end, and an in-point beyond the duration becomes 0.
  struct MediaCase {
    double speed;
    int32_t inPoint, duration;
    int32_t expectedIn, expectedDuration;
  };
  // The first row is the plain case: at double speed both in-point and duration are halved.
  const MediaCase media[] = {
      {2, 1000, 4000, 500, 2000},
      {-1, 500, 8000, 1500, 8000},  // 10000 - 8000 - 500
      {-2, 500, 8000, 750, 4000},   // 0.5 x (10000 - 8000 - 500)
      {-1, 0, 1000, 0, 1000},       // 9000 would exceed the duration
  };
  for (const MediaCase& k : media) {
    // The media item lasts 10000 ms, which is the length that the reversed in-points are measured
    // from.
    ANObjectMedia v(AN_TYPE_OBJECT_VIDEO, new ANMediaVideo(L"v.mp4", 64, 48, 10000));
    v.inPoint = k.inPoint;
    v.duration = k.duration;
    ASSERT_TRUE(v.SetSpeed(k.speed));
    EXPECT_EQ(v.inPoint, k.expectedIn) << k.speed;
    EXPECT_EQ(v.duration, k.expectedDuration) << k.speed;
  }
}

TEST(ObjectSpeed, ScaleSpeedRetimesStartsAndRefusesZero) {
  Stage s;
  ANObject* a = s.Add(L"A");
  a->start = 1000;
  a->duration = 4000;
  // A factor of 0 is refused before anything is changed, as start and speed show.
  EXPECT_FALSE(s.c.ScaleSpeed(0));
  EXPECT_EQ(a->start, 1000);
  EXPECT_DOUBLE_EQ(a->speed, 1);
  EXPECT_TRUE(s.c.ScaleSpeed(2));
  // Starts are divided by the factor like durations, so the object begins at 500 and lasts 2000.
  EXPECT_EQ(a->start, 500);
  EXPECT_EQ(a->duration, 2000);
  EXPECT_DOUBLE_EQ(a->speed, 2);
  EXPECT_TRUE(s.c.ScaleSpeed(-1));  // (10000 - 2 x (2000 + 500)) / 1
  EXPECT_EQ(a->start, 5000);
  // The factor multiplies the speed already there: 2 x -1 = -2.
  EXPECT_DOUBLE_EQ(a->speed, -2);

  // Reversing a media object measures its start from the media's whole
  // length (speed x media duration / speed), not from a rounded one.
  Stage m;
  ANObject* v = new ANObjectMedia(AN_TYPE_OBJECT_VIDEO, new ANMediaVideo(L"v.mp4", 64, 48, 10000));
  m.c.AppendObject(v);
  // At speed 3 the media lasts 3333.33 ms. Rounded down to 3333 it would give 10000 - 3 x 3333 = 1
  // and not 0, so this speed brings the rounding to light.
  v->speed = 3;
  v->start = 0;
  v->duration = 3000;
  EXPECT_TRUE(m.c.ScaleSpeed(-1));  // (10000 - 3 x (10000 / 3 + 0)) / 1
  EXPECT_EQ(v->start, 0);
  EXPECT_DOUBLE_EQ(v->speed, -3);
}

TEST(CompositionServices, NamesDurationsBoundsNestingAndMedia) {
  Stage s;
  ANObject* a = s.Add(L"Shape 1");
  wchar_t name[260];
  // Numbers are tried from 1 upwards. "Shape 1" is taken by the object above, while "Text" has no
  // number in use and gets 1.
  s.c.MakeUniqueObjectName(name, L"Shape");
  EXPECT_STREQ(name, L"Shape 2");
  s.c.MakeUniqueObjectName(name, L"Text");
  EXPECT_STREQ(name, L"Text 1");

  ANComposition empty(L"E", 1000, 16, 9, 30);
  EXPECT_EQ(empty.GetContentDuration(), 0);
  const LRectD none = empty.GetObjectsBoundsAt(0);
  EXPECT_EQ(none.right - none.left, 0);
  // The end of the content is in-point plus start plus duration: 100 + 200 + 3000 = 3300.
  a->inPoint = 100, a->start = 200, a->duration = 3000;
  EXPECT_EQ(s.c.GetContentDuration(), 3300);
  a->duration = 30000;
  // The sum would be 30300 here but is limited to the length of the composition.
  EXPECT_EQ(s.c.GetContentDuration(), 10000);
  const LRectD box = s.c.GetObjectsBoundsAt(200);
  EXPECT_NEAR(box.right - box.left, 0.1, 1e-12);

  // Nesting through others, and loops that end the walk.
  ANComposition b(L"B", 1000, 16, 9, 30);
  ANComposition c(L"C", 1000, 16, 9, 30);
  s.c.AppendObject(new ANObjectComposition(&b));
  b.AppendObject(new ANObjectComposition(&c));
  EXPECT_TRUE(s.c.ContainsComposition(&c));
  // A composition counts as containing itself, which is what makes a direct self-nesting
  // detectable.
  EXPECT_TRUE(s.c.ContainsComposition(&s.c));
  EXPECT_FALSE(c.ContainsComposition(&b));
  // B and C now show each other. The search from B has to end in spite of this and report that the
  // stage is not among them.
  c.AppendObject(new ANObjectComposition(&b));
  EXPECT_FALSE(b.ContainsComposition(&s.c));

  // A video object uses its own file and its sound track's.
  ANMediaVideo* video = new ANMediaVideo(L"C:\\m\\clip.mp4", 64, 48, 1000);
  video->SetAudioTrack(new ANMediaSound(L"C:\\m\\clip.wav", 44100, 2, 44100));
  ANObject* vo = video->CreateObject();
  // The item is deleted before the object is used, so the checks below rest on what the object
  // holds itself.
  delete video;
  s.c.AppendObject(vo);
  // Differs in letter case from the sound track's path and still has to match, through the video's
  // sound track.
  ANMediaSound track(L"c:\\M\\CLIP.wav", 44100, 2, 44100);
  ANMediaSound other(L"C:\\m\\other.wav", 44100, 2, 44100);
  ANMediaVideo same(L"C:\\m\\clip.mp4", 64, 48, 1000);
  EXPECT_TRUE(s.c.UsesMediaItem(&track));
  EXPECT_TRUE(s.c.UsesMediaItem(&same));
  EXPECT_TRUE(s.c.UsesMediaItem(&b));
  EXPECT_FALSE(s.c.UsesMediaItem(&other));
  EXPECT_FALSE(s.c.UsesMediaItem(&c));  // only through B
}

// A long base is cut so that its number always fits a name (259 units): the
// name is "<base, cut> <n>" for the first n no object has taken, never
// splitting a surrogate pair, for bases of 250 units and more with many
// objects already named after them.
TEST(CompositionServices, UniqueNamesOfLongBases) {
  // Takes two wide characters, so a cut can fall between its halves.
  const std::wstring pair = L"\xD83D\xDE00";  // one character outside the basic plane
  struct Case {
    std::wstring base;
    int taken;  // names made (and taken by new objects) one after the other
  } cases[] = {{std::wstring(250, L'a'), 120},
               {std::wstring(255, L'b'), 1010},
               {std::wstring(256, L'c'), 120},
               {std::wstring(1000, L'd'), 120},
               {std::wstring(256, L'e') + pair, 12}};
  for (const Case& k : cases) {
    Stage s;
    std::set<std::wstring> made;
    for (int n = 1; n <= k.taken; ++n) {
      wchar_t name[260];
      s.c.MakeUniqueObjectName(name, k.base.c_str());
      const std::wstring text = name;
      const std::wstring number = L" " + std::to_wstring(n);
      // The number and its space come off the 259 units first. " 1" leaves 257 for the base and "
      // 1000" leaves 254, so the base of 255 units is cut only from name 1000 on, which its 1010
      // names reach.
      std::wstring kept = k.base.substr(0, std::min(k.base.size(), 259 - number.size()));
      // If the cut ends on the first half of a pair, that half goes too. The last base has 256
      // letters and a pair: " 1" leaves 257 units, one letter too many, so 256 remain.
      if (!kept.empty() && kept.back() >= 0xD800 && kept.back() <= 0xDBFF) kept.pop_back();
      ASSERT_EQ(text, kept + number) << k.base.size() << " units, name " << n;
      ASSERT_TRUE(made.insert(text).second);
      // Takes the name, so the next round has to move on to the next number.
      s.Add(name);
    }
  }
}

}  // namespace

namespace {

TEST(CompositionEffects, StoreAndPasteEffectTypes) {
  ANComposition c(L"C", 1000, 16, 9, 30);
  ANObjectDummy source(ANPoint{0, 0});
  ANEffect* known = new ANEffect(21);
  known->effectId = AN_EFFECT_BLACK_AND_WHITE;
  ANPropertyNode::AppendChild(known, &source.GetEffects()->children);
  c.StoreEffectTypes(source.GetEffects());
  c.StoreEffectTypes(source.GetEffects());  // a type is stored once
  // Storing the same list twice leaves one entry, since the type is already present.
  ASSERT_EQ(c.copiedEffects.ChildCount(), 1);

  ANObject* target = new ANObjectDummy(ANPoint{0, 0});
  c.AppendObject(target);
  c.PasteEffectTypes(target);
  c.PasteEffectTypes(target);
  ANEffectList* effects = target->GetEffects();
  // Pasting is likewise done once per type: the second call finds the effect on the target and
  // adds no other.
  ASSERT_EQ(effects->ChildCount(), 1);
  ANEffect* pasted = static_cast<ANEffect*>(effects->children);
  EXPECT_EQ(pasted->effectId, AN_EFFECT_BLACK_AND_WHITE);
  EXPECT_TRUE(pasted->selected);
  EXPECT_EQ(c.editTarget, target);
  EXPECT_EQ(c.editMode, 1);
  // The paste selects the new effect and enters mode 1 on the target, so the edited node is that
  // effect and not the list.
  EXPECT_EQ(c.GetEditedNode(), pasted);
}

}  // namespace
