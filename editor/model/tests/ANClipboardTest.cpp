/*
 * Exercises copying, pasting and cloning of the editor's objects, properties and media items.
 * Clipboard tests generally build a small composition, select something in it, copy into an
 * ANClipboard and paste into the same or another composition. The selection flags decide what Copy
 * takes, and the composition's current time decides where pasted keys land, so both are set just
 * before the call that reads them. Results are read from the object list, whose front holds the
 * newest paste, from points mapped to the composition, and from a recorder that stands in for the
 * window.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/ANEffectFactory.h"
#include "model/ANClipboard.h"
#include "model/ANNotifyTarget.h"
#include "model/ANProject.h"

namespace {

// What the main window would have been told.
struct Recorder : ANNotifyTarget {
  // The parameter is kept as a bare address for comparison. Its string is copied into text for an
  // undo step alone, because with the other codes the parameter is no wide string.
  struct Note {
    int code;
    std::wstring text;
    const void* parameter;
    intptr_t count;
  };
  std::vector<Note> notes;
  void NotifyParent(int code, const void* parameter, intptr_t count) override {
    notes.push_back({code, code == AN_NOTIFY_UNDO_STEP ? static_cast<const wchar_t*>(parameter) : L"",
                     parameter, count});
  }
  std::vector<int> Codes() const {
    std::vector<int> c;
    for (const Note& n : notes) c.push_back(n.code);
    return c;
  }
};

// Appends at the end of the list, so the order of the calls is the order front to back. The
// returned pointer stays usable as a handle to the object in the composition.
ANObject* AddDummy(ANComposition* c, const wchar_t* name, ANPoint position) {
  ANObject* o = new ANObjectDummy(position);
  o->SetName(name);
  c->AppendObject(o);
  return o;
}

// Maps one fixed point of the object through its transform and those of its parents. The point
// lies off the origin on both axes, so a wrong scale or turn moves it as well as a wrong position.
ANPoint MarkOnScreen(ANObject* o, double time) {
  ANPoint p{0.03, -0.02};
  o->ObjectToComposition(&p, time);
  return p;
}

// Index 0 is the front object. An index past the end gives null, since the walk stops with the
// list.
ANObject* At(ANComposition* c, int index) {
  ANObject* o = c->objects;
  while (o && index-- > 0) o = o->NextObject();
  return o;
}

// A parent P (scaled, turned, placed) with a child K, and another object X.
struct Family {
  // The composition must be declared before the objects: members are initialised in this order,
  // and the initialisers of p, k and x already append to c.
  ANComposition c{L"Main", 10000, 16, 9, 30};
  ANObject* p = AddDummy(&c, L"P", ANPoint{0.2, 0.1});
  ANObject* k = AddDummy(&c, L"K", ANPoint{0.1, 0});
  ANObject* x = AddDummy(&c, L"X", ANPoint{-0.3, 0});
  Family() {
    p->GetTransform()->GetScale()->track.value = ANPoint{2, 2};
    p->GetTransform()->GetRotation()->track.value = 30;
    k->GetTransform()->GetRotation()->track.value = 90;
    // Assigning the link directly leaves K's own values as they are, so from here on they count in
    // P's space: K appears turned by 30 + 90 degrees and at twice the size.
    k->GetTransform()->parent = p->GetTransform();
    c.currentTime = 500;
  }
};

TEST(Clipboard, ParentLinkKeptBetweenCopiesChildAloneKeepsItsPlace) {
  Family f;
  // Measured while K still hangs on P, so it includes P's scale, turn and position. The second
  // half of the test compares with it.
  const ANPoint childPlace = MarkOnScreen(f.k, 500);
  ANClipboard clip;
  f.p->isSelected = f.k->isSelected = 1;
  clip.Copy(&f.c);
  Recorder r;
  ASSERT_TRUE(clip.Paste(&f.c, &r));
  ASSERT_EQ(f.c.ObjectCount(), 5);
  // Copies go in front of the existing objects in their copied order, so P's copy is at 0, K's at
  // 1, and the originals start at 2.
  ANObject* p2 = At(&f.c, 0);
  ANObject* k2 = At(&f.c, 1);
  EXPECT_STREQ(p2->name, L"P");
  EXPECT_STREQ(k2->name, L"K");
  EXPECT_NE(p2, f.p);
  // The link has to lead to the new P. A link carried over unchanged would tie the copy to the
  // original and move it whenever that one moves.
  EXPECT_EQ(k2->GetTransform()->parent, p2->GetTransform());
  EXPECT_TRUE(p2->isSelected && k2->isSelected);
  EXPECT_FALSE(f.p->isSelected);  // the selection moved to the copies
  ASSERT_EQ(r.notes.size(), 2u);
  EXPECT_EQ(r.notes[0].code, AN_NOTIFY_UNDO_STEP);
  EXPECT_EQ(r.notes[0].text, L"Paste objects");
  EXPECT_EQ(r.notes[1].code, AN_NOTIFY_OBJECTS_INSERTED);
  // The insertion note carries the first new object and the number of objects, which together
  // describe the run of copies at the front.
  EXPECT_EQ(r.notes[1].parameter, p2);
  EXPECT_EQ(r.notes[1].count, 2);

  // The paste left its copies selected, so without this the next Copy would take them too and not
  // K alone.
  f.c.ClearSelection();
  f.k->isSelected = 1;
  clip.Copy(&f.c);
  ASSERT_TRUE(clip.Paste(&f.c, nullptr));
  ANObject* alone = At(&f.c, 0);
  // P was not copied this time, so the link is dropped and K's copy must take P's scale, turn and
  // position into its own transform. The two place checks below would fail if the link were merely
  // cleared.
  EXPECT_EQ(alone->GetTransform()->parent, nullptr);
  const ANPoint place = MarkOnScreen(alone, 500);
  EXPECT_NEAR(place.x, childPlace.x, 1e-9);
  EXPECT_NEAR(place.y, childPlace.y, 1e-9);
}

TEST(Clipboard, PastingTwiceMakesIndependentSets) {
  Family f;
  f.p->isSelected = f.k->isSelected = 1;
  ANClipboard clip;
  clip.Copy(&f.c);
  ASSERT_TRUE(clip.Paste(&f.c, nullptr));
  ASSERT_TRUE(clip.Paste(&f.c, nullptr));
  // Three originals and two pastes of two make seven. The later paste lies in front of the earlier
  // one, hence second at 0 and 1 and first at 2 and 3.
  ASSERT_EQ(f.c.ObjectCount(), 7);
  ANObject* second[2] = {At(&f.c, 0), At(&f.c, 1)};
  ANObject* first[2] = {At(&f.c, 2), At(&f.c, 3)};
  EXPECT_FALSE(first[0]->isSelected);
  EXPECT_EQ(first[1]->GetTransform()->parent, first[0]->GetTransform());
  EXPECT_EQ(second[1]->GetTransform()->parent, second[0]->GetTransform());
  EXPECT_NE(first[0]->objectId, second[0]->objectId);
  // Writing to one copy and reading the other shows that the pastes do not share property nodes
  // with each other.
  second[0]->GetTransform()->GetPosition()->track.value.x = 5;
  EXPECT_NE(first[0]->GetTransform()->GetPosition()->track.value.x, 5);
}

// A composition never comes to show itself, however deep the nesting.
TEST(Clipboard, NestingCyclesAreRefusedWithoutUndoStep) {
  ANComposition a(L"A", 5000, 16, 9, 30);
  ANComposition b(L"B", 5000, 16, 9, 30);
  ANComposition d(L"D", 5000, 16, 9, 30);
  a.AppendObject(new ANObjectComposition(&b));  // A shows B
  struct Case {
    ANComposition* shown;
    ANComposition* into;
    bool inserted;
  };
  // A already shows B. A pasted into B would give B, A, B without end, while D shows nothing and
  // so cannot close a loop wherever it goes.
  const Case cases[] = {
      {&a, &a, false},  // itself
      {&a, &b, false},  // A in B in A
      {&b, &a, true},   // a second B in A is fine
      {&d, &b, true},
  };
  for (const Case& k : cases) {
    // Copy needs a composition in which the object is selected. This separate one takes no part in
    // the nesting of A, B and D, so it cannot influence the verdict.
    ANComposition holder(L"H", 5000, 16, 9, 30);
    ANObject* shown = new ANObjectComposition(k.shown);
    holder.AppendObject(shown);
    shown->isSelected = 1;
    ANClipboard clip;
    clip.Copy(&holder);
    Recorder r;
    const int before = k.into->ObjectCount();
    EXPECT_EQ(clip.Paste(k.into, &r), k.inserted) << k.shown->name << " into " << k.into->name;
    EXPECT_EQ(k.into->ObjectCount(), before + (k.inserted ? 1 : 0));
    // A refused paste must send no note at all, as an undo step for a paste that changed nothing
    // would be left behind.
    EXPECT_EQ(r.notes.empty(), !k.inserted);
    // Takes the pasted object out again from the front, so that each case starts from the same
    // nesting, with A showing B and nothing else.
    if (k.inserted) k.into->RemoveObject(k.into->objects);
  }
}

// A copy left out for nesting does not leave its children pointing at it,
// nor do several left out at once (one the parent of the other).
TEST(Clipboard, ChildOfARefusedCopyKeepsItsPlaceWithoutParent) {
  for (bool twoRefused : {false, true}) {
    ANComposition main(L"Main", 5000, 16, 9, 30);
    // An object showing Main inside Main can be set up through AppendObject, which lets it in.
    // Pasting its copy back into Main is what gets refused.
    ANObject* nest = new ANObjectComposition(&main);
    main.AppendObject(nest);
    nest->GetTransform()->GetScale()->track.value = ANPoint{3, 3};
    nest->GetTransform()->GetPosition()->track.value = ANPoint{0.4, 0.2};
    ANObject* parent = nest;
    if (twoRefused) {
      parent = new ANObjectComposition(&main);
      main.AppendObject(parent);
      parent->GetTransform()->GetRotation()->track.value = 40;
      parent->GetTransform()->GetPosition()->track.value = ANPoint{-0.1, 0.3};
      // Makes a chain of child, parent, nest. Both upper copies are refused, so the child's copy
      // must take in two transforms and not just that of its direct parent.
      parent->GetTransform()->parent = nest->GetTransform();
      parent->isSelected = 1;
    }
    ANObject* child = AddDummy(&main, L"K", ANPoint{0.1, 0.1});
    child->GetTransform()->parent = parent->GetTransform();
    const ANPoint place = MarkOnScreen(child, 0);
    nest->isSelected = child->isSelected = 1;
    ANClipboard clip;
    clip.Copy(&main);
    const int before = main.ObjectCount();
    ASSERT_TRUE(clip.Paste(&main, nullptr)) << twoRefused;
    // Two or three objects were copied, but the child alone arrives. The paste still succeeds,
    // because one insertion is enough.
    ASSERT_EQ(main.ObjectCount(), before + 1) << twoRefused;
    ANObject* pasted = main.objects;
    EXPECT_STREQ(pasted->name, L"K");
    EXPECT_EQ(pasted->GetTransform()->parent, nullptr);
    const ANPoint now = MarkOnScreen(pasted, 0);
    EXPECT_NEAR(now.x, place.x, 1e-9) << twoRefused;
    EXPECT_NEAR(now.y, place.y, 1e-9) << twoRefused;
  }
}

// The earliest selected key lands on the current time and the others keep their distance: 2000
// moves to 10000, a shift of 8000, and 3000 becomes 11000. Had the unselected key at 500 counted,
// the shift would be 9500 and the first key would land at 11500.
TEST(Clipboard, SelectedKeysPasteShiftedToTheCurrentTime) {
  ANComposition c(L"C", 20000, 16, 9, 30);
  ANObject* a = AddDummy(&c, L"A", ANPoint{0, 0});
  ANObject* b = AddDummy(&c, L"B", ANPoint{0, 0});
  auto* opacity = a->GetTransform()->GetOpacity();
  opacity->AddKey(500, 0.9);  // not selected: neither pasted nor counted
  opacity->AddKey(2000, 0.5)->flags |= AN_KEY_SELECTED;
  opacity->AddKey(3000, 1)->flags |= AN_KEY_SELECTED;
  opacity->AddKey(4000, 0.2);
  a->isSelected = 1;
  ANClipboard clip;
  clip.Copy(&c);
  EXPECT_TRUE(clip.IsPropertyPaste(&c));  // selected keys apply even on A

  c.ClearSelection();
  b->isSelected = 1;
  c.currentTime = 10000;
  // Checked by id, because GetOpacity may make the property on demand and would then hide whether
  // the paste had made it.
  ASSERT_EQ(ANPropertyNode::FindById(b, 7), nullptr);  // B has no opacity yet
  Recorder r;
  ASSERT_TRUE(clip.Paste(&c, &r));
  EXPECT_EQ(c.ObjectCount(), 2);
  auto* pasted = b->GetTransform()->GetOpacity();
  ASSERT_EQ(pasted->track.KeyCount(), 2);
  EXPECT_DOUBLE_EQ(pasted->track.keys->time, 10000);
  EXPECT_DOUBLE_EQ(pasted->track.keys->value, 0.5);
  EXPECT_DOUBLE_EQ(pasted->track.keys->next->time, 11000);
  EXPECT_EQ(r.Codes(), (std::vector<int>{AN_NOTIFY_UNDO_STEP, AN_NOTIFY_PROPERTIES_PASTED,
                                        AN_NOTIFY_PROPERTY_PASTE_DONE}));
  EXPECT_EQ(r.notes[0].text, L"Paste properties");
  EXPECT_EQ(r.notes[1].parameter, b);
}

TEST(Clipboard, PropertyOrObjectPasteTable) {
  // Copying an edited mask from A: pasting on B applies it, pasting on A
  // (no selected keys) duplicates A.
  ANComposition c(L"C", 20000, 16, 9, 30);
  ANObject* a = AddDummy(&c, L"A", ANPoint{0, 0});
  ANObject* b = AddDummy(&c, L"B", ANPoint{0, 0});
  ANMask* mask = ANMask::CreateWithRectangle(L"M", LRectD{0, 0, 1, 1});
  // The mask is selected and mode 4 edits A's masks, so the copy holds the mask as well as A
  // itself. That lets the one clipboard serve both kinds of paste below.
  ANPropertyNode::AppendChild(mask, &a->GetMasks()->children);
  mask->selected = 1;
  c.SetEditMode(a, 4);
  ANClipboard clip;
  clip.Copy(&c);
  struct Case {
    ANObject* selected;
    bool propertyPaste;
  };
  // What is selected at paste time decides: another object receives the mask, while the source
  // itself or no selection at all leads to a paste of objects.
  const Case cases[] = {{b, true}, {a, false}, {nullptr, false}};
  for (const Case& k : cases) {
    c.ClearSelection();
    if (k.selected) k.selected->isSelected = 1;
    EXPECT_EQ(clip.IsPropertyPaste(&c), k.propertyPaste);
  }
  c.ClearSelection();
  b->isSelected = 1;
  ASSERT_TRUE(clip.Paste(&c, nullptr));
  ASSERT_EQ(b->GetMasks()->ChildCount(), 1);
  EXPECT_STREQ(b->GetMasks()->First()->name, L"M");
  c.ClearSelection();
  a->isSelected = 1;
  ASSERT_TRUE(clip.Paste(&c, nullptr));
  // A and B were there already, and the duplicate of A is the third. The earlier mask paste on B
  // added no object.
  EXPECT_EQ(c.ObjectCount(), 3);
}

// Pasted values find or make their property: an effect parameter the target
// lacks brings its effect with the defaults; a gradient replaces the other.
TEST(Clipboard, PastingCreatesMissingEffectsAndReplacesGradients) {
  ANComposition c(L"C", 20000, 16, 9, 30);
  ANObject* a = new ANObjectRectangle(L"A", ANPoint{0, 0});
  ANObject* b = new ANObjectRectangle(L"B", ANPoint{0, 0});
  c.AppendObject(a);
  c.AppendObject(b);
  ANEffect* effect = CreateEffectNode(nullptr, AN_EFFECT_BLACK_AND_WHITE);
  ASSERT_NE(effect, nullptr);
  ANPropertyNode::AppendChild(effect, &a->GetEffects()->children);
  auto* param = static_cast<ANPropertyNumber*>(ANPropertyNode::FindById(effect, 22));
  // This key and the gradient's are both at 0, so the paste shifts them together to the current
  // time of 1000, where the values are read at the end.
  param->AddKey(0, 40)->flags |= AN_KEY_SELECTED;
  ANGradient radial;
  radial.type = AN_GRADIENT_TYPE_RADIAL;
  a->GetFillGradient()->AddKey(0, radial)->flags |= AN_KEY_SELECTED;
  a->isSelected = 1;
  ANClipboard clip;
  clip.Copy(&c);
  c.ClearSelection();
  b->isSelected = 1;
  c.currentTime = 1000;
  ASSERT_TRUE(clip.Paste(&c, nullptr));
  ANPropertyNode* made = ANPropertyNode::FindById(b, 22);
  ASSERT_NE(made, nullptr);
  // B had no effects, so exactly one must have been made to carry the parameter. The parameter is
  // looked up again on B by its id, not taken from A.
  ASSERT_EQ(b->GetEffects()->ChildCount(), 1);
  EXPECT_EQ(static_cast<ANEffect*>(b->GetEffects()->children)->effectId, AN_EFFECT_BLACK_AND_WHITE);
  EXPECT_DOUBLE_EQ(static_cast<ANPropertyNumber*>(made)->ValueAt(1000), 40);
  EXPECT_EQ(b->GetFillGradient()->ValueAt(1000).type, AN_GRADIENT_TYPE_RADIAL);
}

// Without any copied key the constants land at the current time.
TEST(Clipboard, ConstantsWithoutKeysLandAtTheCurrentTime) {
  ANComposition c(L"C", 20000, 16, 9, 30);
  ANObject* b = AddDummy(&c, L"B", ANPoint{0, 0});
  auto* target = b->GetTransform()->GetOpacity();
  target->AddKey(0, 1);
  // Id 7 is that of the opacity, which is how the constant meets the target's property.
  ANPropertyNumber constant(7, 1, 0.25, 0, 1, 100);
  ANClipboard clip;
  // The entry is built by hand to get a clipboard without any key. It holds a clone, so its node
  // is separate from the local constant.
  clip.entries = new ANClipboardEntry{nullptr, ANNode::Clone(&constant), 0};
  b->isSelected = 1;
  clip.PasteProperties(c.objects, 7000, nullptr);
  // The target already had a key at 0, so the constant arrives as a second key at 7000 and does
  // not overwrite the value for the whole object.
  ASSERT_EQ(target->track.KeyCount(), 2);
  EXPECT_DOUBLE_EQ(target->track.LastKey()->time, 7000);
  EXPECT_DOUBLE_EQ(target->track.LastKey()->value, 0.25);
}

// A copied integer parameter owns its keys: changing the copy leaves the
// original as it was.
TEST(Clipboard, CopiedParameterPropertyIsIndependent) {
  ANPropertyParam original(40, 3, 0);
  original.AddKey(100, 5);
  ANNode* copy = ANNode::Clone(&original);
  ASSERT_NE(copy, nullptr);
  auto* param = static_cast<ANPropertyParam*>(copy);
  // Both the key and the constant are changed in the copy. If the two shared a key list, the
  // original's key would now read 9 and not 5.
  param->track.keys->value = 9;
  param->track.value = 7;
  EXPECT_EQ(original.track.keys->value, 5);
  EXPECT_EQ(original.track.value, 3);
  delete copy;
}

TEST(Clipboard, ReferencesDroppedAndNestedCompositionsRelinked) {
  ANProject before;
  ANComposition* shown = new ANComposition(L"Shown", 5000, 16, 9, 30);
  ANComposition* main = new ANComposition(L"Main", 5000, 16, 9, 30);
  before.AppendItem(shown);
  before.AppendItem(main);
  ANObject* nest = new ANObjectComposition(shown);
  main->AppendObject(nest);
  ANMediaImage image(L"C:\\m\\cat.png", 64, 48);
  ANObject* picture = image.CreateObject();
  main->AppendObject(picture);
  nest->isSelected = picture->isSelected = 1;
  ANClipboard clip;
  clip.Copy(main);

  // A reload brings compositions with the same ids at new addresses.
  ASSERT_TRUE(clip.RecordNestedCompositions());
  ANProject after;
  ANComposition* reloaded = new ANComposition(L"Shown", 5000, 16, 9, 30);
  // Relinking goes by item id. The reloaded composition differs in address, so equal ids are the
  // one thing tying it to the recorded object.
  reloaded->itemId = shown->itemId;
  after.AppendItem(reloaded);
  clip.RelinkNestedComposition(&after);
  ANObjectComposition* held = nullptr;
  // Searches the entries by node type, so the test does not depend on the order in which the two
  // objects were copied.
  for (ANClipboardEntry* e = clip.entries; e; e = e->next)
    if (e->node->type == AN_TYPE_OBJECT_COMPOSITION) held = static_cast<ANObjectComposition*>(e->node);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->composition, reloaded);
  ANProject empty;
  ASSERT_TRUE(clip.RecordNestedCompositions());
  // The project holds no composition with the recorded id, so the link has to become null.
  clip.RelinkNestedComposition(&empty);
  EXPECT_EQ(held->composition, nullptr);  // never left pointing at a freed composition
  // Set by hand, as the last removal below needs an object that shows this composition.
  held->composition = reloaded;

  // The path differs from the copied picture's in letter case only and must still match. The
  // picture's entry goes and the nested object's stays as the single one.
  ANMediaImage sameFile(L"c:\\M\\CAT.png", 64, 48);
  clip.RemoveReferencesTo(&sameFile);
  ASSERT_NE(clip.entries, nullptr);
  EXPECT_EQ(clip.entries->next, nullptr);
  clip.RemoveReferencesTo(reloaded);
  EXPECT_TRUE(clip.IsEmpty());
}

TEST(Clone, MediaItemsAndCompositions) {
  ANMediaVideo video(L"C:\\m\\clip.mp4", 64, 48, 3000);
  video.SetAudioTrack(new ANMediaSound(L"C:\\m\\clip.wav", 44100, 2, 44100));
  ANNode* copy = ANNode::Clone(&video);
  ASSERT_NE(copy, nullptr);
  ANMediaVideo* v = static_cast<ANMediaVideo*>(copy);
  // A clone is an item of its own: it gets a new id but keeps the path. Its sound track is cloned
  // as well, not shared with the source.
  EXPECT_NE(v->itemId, video.itemId);
  EXPECT_STREQ(v->path, video.path);
  ASSERT_NE(v->audio, nullptr);
  EXPECT_NE(v->audio, video.audio);
  delete copy;
  ANComposition c(L"C", 5000, 4, 3, 25);
  AddDummy(&c, L"D", ANPoint{0, 0});
  copy = ANNode::Clone(&c);
  ASSERT_NE(copy, nullptr);
  // Cloning a composition takes its objects along.
  EXPECT_EQ(static_cast<ANComposition*>(copy)->ObjectCount(), 1);
  delete copy;
}

}  // namespace
