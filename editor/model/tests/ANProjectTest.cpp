/*
 * Checks the editor's model of projects, compositions, objects and keyed properties by building
 * small examples in memory and reading their fields back. Each test makes its own data, so none
 * depends on another having run. Objects are handed to a composition and compositions to a
 * project, while copies that join neither are deleted by the test. Item and object ids are
 * compared only with one another, because their values depend on what was created before. Where
 * many inputs share one rule, a table of cases runs through a single loop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "KGrowthRatio.h"
#include "image/LImage.h"
#include "model/ANKey.h"
#include "model/ANProject.h"
#include "model/ANPropertyTree.h"

namespace {

// The second name differs from "Composition 2" only in its first letter's case. A comparison that
// ignored case would take 2 as used and move on to another number.
TEST(ANProject, CompositionNamesCompareExactly) {
  ANProject p;
  p.AppendItem(new ANComposition(L"Composition 1", 1000, 16, 9, 30));
  p.AppendItem(new ANComposition(L"composition 2", 1000, 16, 9, 30));
  wchar_t name[260];
  p.MakeCompositionName(name);
  EXPECT_STREQ(name, L"Composition 2");
}

TEST(ANProject, ActiveCompositionMustBeInTheList) {
  ANProject p;
  ANComposition* c = new ANComposition(L"A", 1000, 16, 9, 30);
  p.AppendItem(c);
  p.SetActiveComposition(c);
  EXPECT_EQ(p.active, c);
  ANComposition outside(L"B", 1000, 16, 9, 30);
  // Asking for an unlisted composition clears the active one; it does not keep the earlier choice.
  p.SetActiveComposition(&outside);
  EXPECT_EQ(p.active, nullptr);
}

TEST(ANComposition, AspectZoomAndMediaComposition) {
  // 32:18 is divided by its common factor 2 and stored as 16:9.
  ANComposition c(L"A", 1000, 32, 18, 30);
  EXPECT_EQ(c.aspectNumerator, 16);
  EXPECT_EQ(c.aspectDenominator, 9);
  c.viewOffsetX = 2;
  c.viewOffsetY = 4;
  // The view offset grows with the zoom: going from 1 to 2 turns an offset of 2 into 4.
  c.SetViewZoom(2);
  EXPECT_DOUBLE_EQ(c.viewOffsetX, 4);
  // With an old zoom of 0 there is no ratio to scale by, so the offset stays 4 and only the zoom
  // changes.
  c.viewZoom = 0;
  c.SetViewZoom(3);
  EXPECT_DOUBLE_EQ(c.viewOffsetX, 4);
  EXPECT_DOUBLE_EQ(c.viewZoom, 3);

  ANMediaImage image(L"C:\\media\\cat.png", 640, 480);
  ANMediaSound sound(L"C:\\media\\song.wav", 44100, 2, 44100 * 12);
  // The name comes from the first item, cat.png without its extension. The duration comes from the
  // second, 44100 * 12 frames at 44100 Hz, which is 12000 ms, so a version that looked at the
  // first item alone would fail.
  ANMediaItem* items[] = {&image, &sound};
  ANComposition* made = ANComposition::MakeForMedia(items, 2);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->name, L"cat Composition");
  EXPECT_EQ(made->duration, 12000);
  delete made;
  EXPECT_EQ(ANComposition::MakeForMedia(items, 0), nullptr);
}

TEST(ANMediaItem, IdsAndSoundDuration) {
  ANMediaImage a(L"x.png", 10, 10);
  ANMediaItem* copy = a.Copy();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->itemId, a.itemId);
  EXPECT_STREQ(copy->name, L"x");
  delete copy;
  // Each row is frames, sample rate and expected milliseconds. A rate of 0 and a negative count
  // give 0, and 44101 frames (1000.02 ms) give 1000. Thirty days are 2,592,000,000 ms, more than
  // an int32_t holds, so the result stops at INT32_MAX. In the last two rows frames * 1000 would
  // overflow even 64 bits, so the limit has to hold without forming that product in int64_t.
  const int64_t frames[][3] = {{44100, 44100, 1000}, {22050, 44100, 500}, {1, 0, 0},
                               {48000LL * 3600, 48000, 3600000}, {44101, 44100, 1000},
                               {-44100, 44100, 0}, {44100LL * 86400 * 30, 44100, INT32_MAX},
                               {INT64_MAX, 1, INT32_MAX}, {INT64_MAX, INT32_MAX, INT32_MAX}};
  for (const auto& f : frames)
    EXPECT_EQ(ANMediaSound::FramesToMs(f[0], int32_t(f[1])), f[2]);
}

// Shortening a nested composition limits every object that shows it, in
// every composition, not only the first; an in-point past the new end gives
// duration 0, not a negative one.
TEST(ANProject, SetCompositionDurationLimitsEveryShowingObject) {
  ANProject p;
  ANComposition* inner = new ANComposition(L"Inner", 10000, 16, 9, 30);
  ANComposition* outer = new ANComposition(L"Outer", 20000, 16, 9, 30);
  ANComposition* other = new ANComposition(L"Other", 20000, 16, 9, 30);
  p.AppendItem(inner);
  p.AppendItem(outer);
  p.AppendItem(other);
  // The expected duration is the smaller of the old one and 4000 - inPoint, but at least 0: 4000 -
  // 1000 = 3000 cuts 5000 down, 2000 already fits and stays, and 4000 - 6000 is negative and
  // becomes 0. The repeated first row catches a search that stops at the first object in a
  // composition.
  const struct {
    int32_t inPoint, duration, expected;
    ANComposition* holder;
  } cases[] = {{1000, 5000, 3000, outer}, {1000, 5000, 3000, outer}, {0, 2000, 2000, outer},
               {6000, 3000, 0, outer},    {500, 9000, 3500, other}};
  ANObject* objects[5];
  for (int i = 0; i < 5; ++i) {
    objects[i] = inner->CreateObject();
    // Set before the composition is shortened, so that the limit is applied to these values and
    // not to the ones CreateObject chose.
    objects[i]->inPoint = cases[i].inPoint;
    objects[i]->duration = cases[i].duration;
    cases[i].holder->AppendObject(objects[i]);
  }
  p.SetCompositionDuration(inner, 4000);
  EXPECT_EQ(inner->duration, 4000);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(objects[i]->duration, cases[i].expected) << i;
}

// A copy takes a new id, the background picture's pixels and clones of the
// objects whose parent links point at the clones; a link to an object
// outside the composition is cleared, and the edit state starts empty.
TEST(ANComposition, CopyKeepsBackgroundAndRepointsParents) {
  ANComposition c(L"C", 8000, 4, 3, 25);
  c.backgroundKind = 2;
  LImage picture;
  ASSERT_TRUE(picture.Allocate(L_PIXEL_FORMAT_BGRA32, 3, 2));
  // The 24 bytes run from 0 to 161 in steps of 7 and are all different, so swapped pixels or
  // channels cannot go unnoticed.
  for (int i = 0; i < 3 * 2 * 4; ++i) picture.GetBits()[i] = uint8_t(i * 7);
  ASSERT_TRUE(c.SetBackgroundImage(picture));
  ANObjectDummy outside(ANPoint{0, 0});
  ANObjectDummy* parent = new ANObjectDummy(ANPoint{0.1, 0.1});
  ANObjectDummy* child = new ANObjectDummy(ANPoint{0.2, 0.2});
  ANObjectDummy* orphan = new ANObjectDummy(ANPoint{0.3, 0.3});
  // The child is listed before its parent, so its link points forward. When the child is cloned
  // the parent's clone may not exist yet, and links can only be settled once both are there.
  c.AppendObject(child);
  c.AppendObject(parent);
  c.AppendObject(orphan);
  child->GetTransform()->parent = parent->GetTransform();
  // This target is in no composition, so the copy has no clone to point at and must end up with
  // null.
  orphan->GetTransform()->parent = outside.GetTransform();
  c.editTarget = parent;
  c.viewZoom = 2;

  ANComposition* copy = static_cast<ANComposition*>(c.Copy());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->itemId, c.itemId);
  EXPECT_EQ(copy->aspectNumerator, 4);
  EXPECT_EQ(copy->viewZoom, 2);
  EXPECT_EQ(copy->editTarget, nullptr);
  ASSERT_TRUE(copy->backgroundImage.IsValid());
  ASSERT_TRUE(copy->backgroundImage.IsSameSize(picture));
  // Rows are compared one by one, 3 pixels of 4 bytes each, because the two images may have
  // different strides and any padding after the pixels does not count.
  for (int y = 0; y < 2; ++y)
    EXPECT_EQ(memcmp(copy->backgroundImage.GetBits() + y * copy->backgroundImage.stride0,
                     picture.GetBits() + y * picture.stride0, 3 * 4), 0) << y;
  ASSERT_EQ(copy->ObjectCount(), 3);
  // The copy keeps the list order, so the clones are found by position: child, parent, orphan.
  ANObject* childCopy = copy->FirstObject();
  ANObject* parentCopy = childCopy->NextObject();
  EXPECT_NE(childCopy, child);
  EXPECT_EQ(childCopy->GetTransform()->parent, parentCopy->GetTransform());
  EXPECT_EQ(parentCopy->NextObject()->GetTransform()->parent, nullptr);
  delete copy;

  // Without a picture the copy has none.
  ANComposition plain(L"P", 1000, 16, 9, 30);
  ANComposition* plainCopy = static_cast<ANComposition*>(plain.Copy());
  ASSERT_NE(plainCopy, nullptr);
  EXPECT_FALSE(plainCopy->backgroundImage.GetBits());
  delete plainCopy;
}

// Saved parent links resolve to transforms of the composition's own objects
// only, and each link is looked up, not searched for among the objects:
// 16,000 parented objects took 6 s to load.
TEST(ANComposition, LinkSavedParentsGrowsLinearly) {
  // A registry backed by a map. An address nobody registered gives null, which is how a link to
  // something that was not loaded looks. A map lookup costs only a logarithm, so the registry
  // itself does not spoil the growth measurement.
  class SavedNodes : public ANNodeRegistry {
   public:
    void RegisterSavedAddress(uint64_t saved, ANNode* node) override { nodes[saved] = node; }
    ANNode* ResolveSavedAddress(uint64_t saved) override {
      const auto found = nodes.find(saved);
      return found == nodes.end() ? nullptr : found->second;
    }
    std::map<uint64_t, ANNode*> nodes;
  };
  ANComposition other(L"Other", 5000, 16, 9, 30);
  ANObject* elsewhere = new ANObjectDummy(ANPoint{0.5, 0.5});
  other.AppendObject(elsewhere);
  SavedNodes registry;
  std::unique_ptr<ANComposition> c;
  // Builds a fresh composition of n objects with unresolved links. It is kept apart from the
  // linking step because linking uses up the saved links, so each run needs new ones.
  auto prepare = [&](int n) {
    c.reset(new ANComposition(L"C", 5000, 16, 9, 30));
    // Replacing the whole map drops the entries for the previous composition's transforms, which
    // went away with it. Address 7 is always the object in the other composition.
    registry.nodes = {{7, elsewhere->GetTransform()}};
    for (int i = 0; i < n; ++i) {
      ANObject* o = new ANObjectDummy(ANPoint{0.5, 0.5});
      c->AppendObject(o);
      registry.RegisterSavedAddress(1000 + uint64_t(i), o->GetTransform());
      // Object 0 gets no link, object 1 names the foreign address 7 and object 2 names 999, which
      // is not registered. Later ones name one of the first three objects: object 5 gets 1000 + 5
      // % 3 = 1002, which is object 2.
      if (i > 0) o->GetTransform()->savedParent = i == 1 ? 7 : i == 2 ? 999 : 1000 + (i % 3);
    }
  };
  // The step ignores the size it is given and works on whatever prepare built last. The checks
  // below read that same composition, so they depend on the largest size, 8000 objects, coming
  // last.
  const double ratio = ktest::GrowthRatio(500, 5, prepare, [&](int) { c->LinkSavedParents(&registry); });
  EXPECT_LT(ratio, ktest::kLinearGrowthBound);
  int i = 0;
  ANTransform* first = c->objects->GetTransform();
  ANTransform* second = c->objects->NextObject()->GetTransform();
  for (ANObject* o = c->objects; o; o = o->NextObject(), ++i) {
    ANTransform* t = o->GetTransform();
    // The saved address is cleared in every case, also when it led to no parent.
    EXPECT_EQ(t->savedParent, 0);
    // 0 has none, 1 names another composition's object, 2 nothing loaded.
    ANTransform* expected = i < 3 ? nullptr : i % 3 == 0 ? first : i % 3 == 1 ? second : c->objects->NextObject()->NextObject()->GetTransform();
    ASSERT_EQ(t->parent, expected) << "object " << i;
  }
  EXPECT_EQ(i, 8000);
}

TEST(ANProject, RemoveItemRemovesShowingObjectsEverywhere) {
  ANProject p;
  ANComposition* gone = new ANComposition(L"Gone", 1000, 16, 9, 30);
  ANComposition* x = new ANComposition(L"X", 1000, 16, 9, 30);
  ANComposition* y = new ANComposition(L"Y", 1000, 16, 9, 30);
  p.AppendItem(gone);
  p.AppendItem(x);
  p.AppendItem(y);
  ANObject* shown = gone->CreateObject();
  x->AppendObject(shown);
  y->AppendObject(gone->CreateObject());
  ANObjectDummy* child = new ANObjectDummy(ANPoint{0, 0});
  x->AppendObject(child);
  // The removed object has no parent of its own, so its child ends up with no parent at all.
  child->GetTransform()->parent = shown->GetTransform();
  x->editTarget = shown;
  p.SetActiveComposition(gone);
  EXPECT_EQ(p.CountCompositionsUsing(gone), 2);
  p.RemoveItem(gone);
  // From here on gone is used only as an address to look for and is not dereferenced.
  EXPECT_FALSE(p.Contains(gone));
  EXPECT_EQ(p.active, nullptr);
  EXPECT_EQ(x->ObjectCount(), 1);
  EXPECT_EQ(y->ObjectCount(), 0);
  EXPECT_EQ(x->editTarget, nullptr);
  EXPECT_EQ(child->GetTransform()->parent, nullptr);
}

// Removing an item removes each showing object as RemoveObject does: the
// removed object's children go to its own parent and stay where they are.
TEST(ANProject, RemoveItemHandsChildrenToTheGrandparent) {
  ANProject p;
  ANComposition* gone = new ANComposition(L"Gone", 1000, 16, 9, 30);
  ANComposition* x = new ANComposition(L"X", 1000, 16, 9, 30);
  p.AppendItem(gone);
  p.AppendItem(x);
  ANObjectDummy* grand = new ANObjectDummy(ANPoint{0.2, 0.1});
  x->AppendObject(grand);
  // The rotation here and the uneven scale below make the result depend on the whole chain. If the
  // child were merely relinked to the grandparent, the removed object's offset and scale would
  // drop out and the point would move.
  grand->GetTransform()->GetRotation()->track.value = 30;
  ANObject* shown = gone->CreateObject();
  x->AppendObject(shown);
  shown->GetTransform()->GetPosition()->track.value = ANPoint{0.3, -0.2};
  shown->GetTransform()->GetScale()->track.value = ANPoint{2, 0.5};
  shown->GetTransform()->SetParent(grand->GetTransform(), 0);
  ANObjectDummy* child = new ANObjectDummy(ANPoint{0.05, 0});
  x->AppendObject(child);
  child->GetTransform()->SetParent(shown->GetTransform(), 0);
  ANPoint before{0.01, 0.02};
  // ObjectToComposition overwrites its argument, so before now holds composition coordinates. The
  // same local point is sent through again after the removal, and the two results must agree.
  child->ObjectToComposition(&before, 0);

  p.RemoveItem(gone);
  ASSERT_EQ(x->ObjectCount(), 2);
  EXPECT_EQ(child->GetTransform()->parent, grand->GetTransform());
  ANPoint after{0.01, 0.02};
  child->ObjectToComposition(&after, 0);
  EXPECT_NEAR(after.x, before.x, 1e-9);
  EXPECT_NEAR(after.y, before.y, 1e-9);
}

TEST(ANProject, CollectUsedMediaKeepsDuplicates) {
  ANProject p;
  ANComposition* c = new ANComposition(L"C", 1000, 16, 9, 30);
  p.AppendItem(c);
  ANMediaImage image(L"a.png", 4, 4);
  c->AppendObject(image.CreateObject());
  c->AppendObject(image.CreateObject());
  // The composition shows itself here. That object is not media, so it adds nothing to the count,
  // and the image shown twice counts twice.
  c->AppendObject(c->CreateObject());
  LArray<ANMediaItem*> used;
  ASSERT_TRUE(p.CollectUsedMedia(&used));
  EXPECT_EQ(used.count, 2u);
  c->SetDuration(10);  // the self-showing object must not hang anything
}

TEST(ANObject, ActiveSpanIdsAndCopies) {
  ANObjectDummy o(ANPoint{0, 0});
  // The object is active from start + inPoint = 1500 for 2000 ms, to 3500, and both ends belong to
  // the span.
  o.start = 1000, o.inPoint = 500, o.duration = 2000;
  const struct {
    double t;
    bool active;
  } cases[] = {{1499, false}, {1500, true}, {3500, true}, {3501, false}};
  for (const auto& c : cases) EXPECT_EQ(o.IsActiveAt(c.t), c.active) << c.t;

  o.flipFlags = AN_FLIP_HORIZONTAL | AN_FLIP_VERTICAL;
  o.isSelected = 1;
  ASSERT_TRUE(o.AddEraserDot(ANPoint{0.1, 0.1}, 10));
  ASSERT_TRUE(o.AddEraserDot(ANPoint{0.5, 0.5}, 10));
  ANObject* copy = static_cast<ANObject*>(ANNode::Clone(&o));
  ASSERT_NE(copy, nullptr);
  // Ids only grow, so the copy's is larger. Flip flags, eraser dots and duration are carried over;
  // the selection is not.
  EXPECT_GT(copy->objectId, o.objectId);
  EXPECT_EQ(copy->flipFlags, o.flipFlags);
  EXPECT_EQ(copy->EraserDotCount(), 2);
  // The size 10 passed to AddEraserDot is stored as the radius 0.02.
  EXPECT_FLOAT_EQ(copy->eraserRadii[1], 0.02f);
  EXPECT_EQ(copy->isSelected, 0);
  EXPECT_EQ(copy->duration, 2000);
  delete copy;

  // The point lies 0.01 from the first centre, inside its radius of 0.02, and far from the second.
  // Centres and radii are parallel lists, so both must lose the same entry, and the second dot
  // moves to index 0.
  EXPECT_EQ(o.RemoveEraserDots(ANPoint{0.11, 0.1}), 1);
  EXPECT_EQ(o.EraserDotCount(), 1);
  EXPECT_EQ(o.eraserRadii.count, 1u);
  EXPECT_DOUBLE_EQ(o.eraserCentres[0].x, 0.5);
}

TEST(ANObject, NestedCompositionLoopsEndAnimationAndAudioTests) {
  ANComposition a(L"A", 1000, 16, 9, 30);
  ANComposition b(L"B", 1000, 16, 9, 30);
  ANObjectComposition* ab = new ANObjectComposition(&b);
  ANObjectComposition* ba = new ANObjectComposition(&a);
  // A shows B and B shows A, so a search that did not notice compositions it had already entered
  // would never return.
  a.AppendObject(ab);
  b.AppendObject(ba);
  EXPECT_FALSE(ab->IsAnimated());
  EXPECT_FALSE(ab->HasAudio());
  ANMediaSound s(L"s.wav", 44100, 2, 44100);
  // The sound comes after the object that leads back to A, so the search has to leave the loop and
  // go on with the rest of B's list.
  b.AppendObject(s.CreateObject());
  EXPECT_TRUE(ab->HasAudio());
}

// Nesting deeper than any fixed limit: of 100 nested compositions only the
// deepest holds keys (or sound), and the outermost object is animated (or
// has sound); without them it is neither.
TEST(ANObject, DeepNestingAnswersFromTheDeepestComposition) {
  // Kind 0 fails if a depth limit answers true, and kinds 1 and 2 fail if it answers false. Both
  // questions are asked each time, so keys must not count as sound, nor sound as animation.
  for (int kind = 0; kind < 3; ++kind) {  // 0 nothing, 1 keys, 2 sound
    std::vector<std::unique_ptr<ANComposition>> chain;
    for (int i = 0; i < 100; ++i) chain.emplace_back(new ANComposition(L"C", 1000, 16, 9, 30));
    // Composition i shows i + 1 and the last shows nothing; the object at the top adds one more
    // level above composition 0.
    for (int i = 0; i + 1 < 100; ++i) chain[i]->AppendObject(new ANObjectComposition(chain[i + 1].get()));
    ANObjectDummy* deepest = new ANObjectDummy(ANPoint{0, 0});
    chain[99]->AppendObject(deepest);
    if (kind == 1) deepest->GetTransform()->GetOpacity()->AddKey(100, 0.5);
    ANMediaSound sound(L"s.wav", 44100, 2, 44100);
    if (kind == 2) chain[99]->AppendObject(sound.CreateObject());
    ANObjectComposition top(chain[0].get());
    EXPECT_EQ(top.IsAnimated(), kind == 1) << kind;
    EXPECT_EQ(top.HasAudio(), kind == 2) << kind;
  }
}

// The transform's keys in the order of its properties (anchor, position,
// scale, rotation, opacity), each property's keys ascending by time, after
// whatever the list already held.
TEST(ANTransform, CollectKeysAppendsInPropertyAndTimeOrder) {
  ANTransform t;
  // Properties are created as rotation, position, anchor, and their keys are added out of time
  // order. Neither order of creation may show in the result.
  t.GetRotation()->AddKey(200, 10);
  t.GetRotation()->AddKey(100, 5);
  t.GetPosition()->AddKey(1000, ANPoint{1, 1});
  t.GetPosition()->AddKey(0, ANPoint{0, 0});
  t.GetPosition()->AddKey(500, ANPoint{0.5, 0.5});
  t.GetAnchor()->AddKey(300, ANPoint{0.1, 0.1});
  ANPropertyNumber other(40, 1, 0, 0, 1, 1);
  other.AddKey(50, 1);
  ANKeyRef* list = nullptr;
  // Fills the list first. The key with owner id 40 must stay in front although the anchor's id is
  // lower, since collecting appends and does not sort the whole list.
  ANProperty::CollectKeys(&other, &list);
  t.CollectKeys(&list);
  std::vector<std::pair<int32_t, double>> got;
  // Owner and time are copied out before the list is deleted, so the comparison no longer needs
  // it.
  for (ANKeyRef* r = list; r; r = r->next) got.emplace_back(r->owner->id, r->key->time);
  ANKeyRef::DeleteList(&list);
  const std::vector<std::pair<int32_t, double>> expected{{40, 50},  {3, 300}, {4, 0},  {4, 500},
                                                         {4, 1000}, {6, 100}, {6, 200}};
  EXPECT_EQ(got, expected);
}

// The nearest fraction with a denominator of at most 10,000 and a 32-bit
// numerator, decided exactly on the double's own value (expected values
// worked out with exact rational arithmetic over every denominator).
// Beyond the representable fractions the nearest one is taken: the largest
// (2147483647:1) or the smallest (1:10000). Of two equally near fractions
// the larger is taken, as halves round away from zero.
TEST(ANVideoFormat, NearestFractionIsDecidedExactly) {
  const double inf = std::numeric_limits<double>::infinity();
  // The numerator limit can rule out denominators well below 10,000. For 314159.2653589793 it
  // allows only those up to 6835, as 2147483647 / 314159.27 is about 6835.6. Near 1000000000 only
  // 1 and 2 are left, which is why exact ties can occur there. Zero, negative and non-finite
  // values have no fraction and give 0:0, while a tiny positive value still gives 1:10000.
  struct Case {
    double value;
    int32_t numerator, denominator;
    const char* why;
  } cases[] = {
      {16.0 / 9, 16, 9, "a saved 16:9"},
      {2.39, 239, 100, "a decimal ratio"},
      {3.14159265358979, 355, 113, "a convergent"},
      {std::sqrt(2.0), 11482, 8119, "near-tie: 8119/5741 is 1.1e-16 farther, equal in floating point"},
      {1 / std::sqrt(2.0), 5741, 8119, "the reciprocal"},
      {0.5, 1, 2, "exact"},
      {1e6 + 1.0 / 3, 3000001, 3, "above a million"},
      {1e7, 10000000, 1, "ten million"},
      {314159.2653589793, 848858335, 2702, "the numerator limit decides the denominator"},
      {214748.3647, 2147483647, 10000, "both limits"},
      {1000000000.25, 2000000001, 2, "exact tie with 1000000000/1: the larger"},
      {1000000000.75, 1000000001, 1, "exact tie with 2000000001/2: the larger"},
      {1500000000.5, 1500000001, 1, "exact tie of two whole numbers: the larger"},
      {2147483647.4, 2147483647, 1, "just below the largest numerator's reach"},
      {3e9, 2147483647, 1, "beyond the largest numerator"},
      {1e300, 2147483647, 1, "far beyond"},
      {0.00010001, 1, 9999, "just above the smallest"},
      {1e-4, 1, 10000, "the smallest"},
      {1e-5, 1, 10000, "below the smallest"},
      {1e-7, 1, 10000, "far below the smallest"},
      {5e-324, 1, 10000, "the least double"},
      {0, 0, 0, "no aspect"},
      {-1.5, 0, 0, "negative"},
      {inf, 0, 0, "infinite"},
      {std::nan(""), 0, 0, "not a number"},
  };
  for (const Case& k : cases) {
    // Starting from -1 shows that both outputs are written even when the answer is 0:0.
    int32_t n = -1, d = -1;
    NearestFraction(k.value, 10000, &n, &d);
    EXPECT_EQ(n, k.numerator) << k.why;
    EXPECT_EQ(d, k.denominator) << k.why;
  }
  int32_t n = -1, d = -1;
  // 140/99 misses the root by 7.2148e-5 and 99/70 by 7.2152e-5. The second is a convergent of the
  // continued fraction, so stopping at the last convergent within the limit would give the wrong
  // answer.
  NearestFraction(std::sqrt(2.0), 100, &n, &d);  // another limit
  EXPECT_EQ(n, 140);
  EXPECT_EQ(d, 99);
}

// The timeline's keys of a shape: fill colour, path, stroke colour and
// stroke width; not the gradient or the transform; nothing is created.
TEST(ANObject, ShapeCollectsTheKeysOfItsRows) {
  ANObjectShape fresh(L"Shape");
  ANKeyRef* list = nullptr;
  // Getters such as GetFillColor create a missing property. Collecting must not go through them,
  // or merely showing the timeline would add children to the shape.
  fresh.CollectKeys(&list);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(fresh.children, nullptr);

  ANObjectRectangle o(L"Rectangle", ANPoint{0, 0});
  o.SetSize(1, 1);
  // A copy of the path, so both keys get the same value whatever adding the first one does to the
  // track.
  const ANVertexArray box = o.GetShapePath()->track.value;
  o.GetShapePath()->AddKey(0, box);
  o.GetShapePath()->AddKey(500, box);
  o.GetFillColor()->AddKey(100, ANColor{1, 0, 0});
  o.GetStrokeColor()->AddKey(100, ANColor{0, 0, 1});
  o.GetStrokeWidth()->AddKey(100, 0.1);
  o.GetFillGradient()->AddKey(100, ANGradient());
  o.GetTransform()->GetPosition()->AddKey(100, ANPoint{1, 1});
  o.CollectKeys(&list);
  // Keys are counted by property id, so the order of the rows does not matter here. The path, id
  // 10, has two keys and the three other rows one each; a gradient or position key in the list
  // would add an id that is not expected.
  std::map<int32_t, int> keysOf;
  for (ANKeyRef* r = list; r; r = r->next) ++keysOf[r->owner->id];
  ANKeyRef::DeleteList(&list);
  const std::map<int32_t, int> expected{{10, 2}, {11, 1}, {12, 1}, {13, 1}};
  EXPECT_EQ(keysOf, expected);
}

TEST(PropertyTree, GetOrCreateFindByIdAndLabels) {
  ANObjectShape o(L"Shape");
  ANTransform* t = o.GetTransform();
  ANPropertyNumber* opacity = t->GetOpacity();
  ASSERT_NE(opacity, nullptr);
  // The second call must find the property made by the first; a new one would lose its value and
  // keys.
  EXPECT_EQ(opacity, t->GetOpacity());
  EXPECT_EQ(opacity->id, 7);
  EXPECT_DOUBLE_EQ(opacity->ValueAt(0), 1);
  EXPECT_EQ(t->GetPosition()->track.userdata & AN_TRACK_AUTO_HANDLES, AN_TRACK_AUTO_HANDLES);

  ANEffect* e = new ANEffect(21);
  AddNumberParam(e, 22, 50, 0);
  ANPropertyNode::AppendChild(e, &o.GetEffects()->children);
  // The search starts at the object and has to go down through the effects list and the effect to
  // reach its parameter.
  ANPropertyNode* hit = ANPropertyNode::FindById(&o, 22);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->type, AN_TYPE_PROPERTY_NUMBER);
  EXPECT_EQ(ANPropertyNode::FindById(&o, 999), nullptr);

  // The second argument is scaled by the first over the third: 5 * 4 / 2 = 10. A first argument of
  // 0 leaves it at 5.
  EXPECT_EQ(ScaleProportionally(0, 5, 2), 5);
  EXPECT_EQ(ScaleProportionally(4, 5, 2), 10);
  EXPECT_STREQ(GetParameterLabel(23), L"");
  EXPECT_STREQ(GetParameterLabel(22), L"Intensity");
  EXPECT_STREQ(GetParameterLabel(44), L"Hue (\u00b0)");
  EXPECT_STREQ(GetParameterLabel(183), L"Size Y");
}

TEST(PropertyTree, ParentKeysAnimateTheChild) {
  ANObjectDummy child(ANPoint{0, 0}), parent(ANPoint{0, 0});
  // The child has no keys of its own, yet it moves whenever its parent does, so the answer has to
  // follow the link.
  child.GetTransform()->parent = parent.GetTransform();
  EXPECT_FALSE(child.IsAnimated());
  parent.GetTransform()->GetPosition()->AddKey(100, ANPoint{1, 1});
  EXPECT_TRUE(child.IsAnimated());
}

// Keys on any effect parameter (numbers and gradients alike) or on a mask
// value animate the object; parameters without keys do not.
TEST(PropertyTree, EffectAndMaskKeysAnimateTheObject) {
  // Each case adds one thing to a new object. The lambdas capture nothing, so they convert to
  // plain function pointers; whatever they need comes in through the two arguments.
  const struct {
    const char* what;
    void (*add)(ANObject*, ANEffect*);
    bool animated;
  } cases[] = {
      {"number parameter without keys", [](ANObject*, ANEffect* e) { AddNumberParam(e, 22, 50, 0); },
       false},
      {"number parameter key",
       [](ANObject*, ANEffect* e) { AddNumberParam(e, 22, 50, 0)->AddKey(10, 60); }, true},
      {"gradient parameter key",
       [](ANObject*, ANEffect* e) {
         ANPropertyGradient* g = new ANPropertyGradient;
         // Set by hand because this constructor takes no id.
         g->id = 23;
         g->AddKey(10, ANGradient());
         ANPropertyNode::AppendChild(g, &e->children);
       },
       true},
      {"mask opacity key",
       [](ANObject* o, ANEffect*) {
         ANMask* m = new ANMask;
         m->GetOpacity()->AddKey(10, 0.5);
         ANPropertyNode::AppendChild(m, &o->GetMasks()->children);
       },
       true},
  };
  for (const auto& c : cases) {
    ANObjectDummy o(ANPoint{0, 0});
    ANEffect* e = new ANEffect(21);
    // The effect is attached before the case runs, so a parameter hung on it is already reachable
    // from the object. The first case proves that an effect and a parameter alone do not count as
    // animation.
    ANPropertyNode::AppendChild(e, &o.GetEffects()->children);
    c.add(&o, e);
    EXPECT_EQ(o.IsAnimated(), c.animated) << c.what;
  }
}

}  // namespace
