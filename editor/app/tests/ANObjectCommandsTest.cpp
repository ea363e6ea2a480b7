// The tool and object commands on a small project: what each changes, which
// undo steps it records (none when nothing changes) and which tip it shows
// when it cannot act.
#include "mainwindow/ANObjectCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/ANEffectCatalogue.h"
#include "effects/ANEffectFactory.h"
#include "effects/ANEffectsServices.h"
#include "model/ANClipboard.h"
#include "model/ANMatrix.h"
#include "model/ANProject.h"

namespace {

// Drives the tool and object commands against a recording host and compares what they ask of it
// with fixed texts. FakeHost stands between the commands and the user interface: undo steps, tips,
// boxes, usage counts and failed uses go into string lists, and refreshes are only counted. Scene
// ties a project, a clipboard, that host and the commands together, so a test sets up the
// selection, runs a command, then reads both the model and the host's lists. Most tests build a
// new Scene for each table row, because a command changes the project and the lists keep growing
// until they are cleared.
struct FakeHost : ANObjectCommandHost {
  std::vector<std::wstring> steps;
  std::vector<std::wstring> tips;  // "command text"
  std::vector<std::wstring> boxes;
  std::vector<std::wstring> counted;
  std::vector<std::wstring> failed;
  int refreshes = 0;
  // When set, HostUndoStep answers false, which stands for a step that could not be recorded.
  bool refuseSteps = false;
  // The answer given each time a command asks whether to animate a constant value;
  // animationDecisions counts the questions, so a test can also prove that none was asked.
  bool enableAnimation = false;
  int animationDecisions = 0;
  bool HostEnableAnimation() override {
    ++animationDecisions;
    return enableAnimation;
  }

  // The name is stored before the answer is given, so a refused step still appears in steps. Tests
  // that refuse steps therefore check the model and the refresh count, not this list.
  bool HostUndoStep(const wchar_t* name) override {
    steps.push_back(name);
    return !refuseSteps;
  }
  // Number and text are joined into one string, such as "2032 There is nothing to delete", so one
  // comparison checks both which command the tip belongs to and its wording.
  void HostTip(UINT command, const wchar_t* text) override { tips.push_back(std::to_wstring(command) + L" " + text); }
  void HostToolDisabledBox(const wchar_t* toolName) override { boxes.push_back(toolName); }
  void HostRefreshPanels(bool, ANObject*) override { ++refreshes; }
  void HostRefreshObject(ANObject*, int) override { ++refreshes; }
  void HostRefreshAll() override { ++refreshes; }
  void HostCountUsage(const wchar_t* counter) override { counted.push_back(counter); }
  void HostFailedUse(const wchar_t* name) override { failed.push_back(name); }
};

using Texts = std::vector<std::wstring>;

// A project whose active composition "Main" holds the shapes A and B and the
// sound S, in that order, nothing selected.
struct Scene {
  ANProject project;
  ANClipboard clipboard;
  FakeHost host;
  // Keeps pointers to the three members above, which must stay declared before it: members are
  // built in declaration order and destroyed in reverse, so the commands go first.
  ANObjectCommands commands{&project, &clipboard, &host};
  ANComposition* main = new ANComposition(L"Main", 10000, 16, 9, 30);
  ANObject* a = new ANObjectRectangle(L"A", ANPoint{0.2, 0.2});
  ANObject* b = new ANObjectEllipse(L"B", ANPoint{0.6, 0.4});
  // The sound is the object that takes no video effects, blending or fill; tests use it to see a
  // command pass over or refuse part of a selection.
  ANObject* s = new ANObjectMedia(AN_TYPE_OBJECT_SOUND, new ANMediaSound(L"s.wav", 44100, 2, 44100));

  Scene() {
    InstallEffectsServices();
    s->SetName(L"S");
    project.AppendItem(main);
    project.SetActiveComposition(main);
    // List order matters: Names() reads "ABS" from here on, and the tables that select by number
    // use 0, 1 and 2 for the same order.
    for (ANObject* o : {a, b, s}) main->AppendObject(o);
  }
  // Clears the flag on the whole list first, so exactly the given objects end up selected;
  // Select({}) leaves nothing selected. It sets the flags directly and records no undo step.
  void Select(std::initializer_list<ANObject*> objects) {
    for (ANObject* o = main->objects; o; o = o->NextObject()) o->isSelected = 0;
    for (ANObject* o : objects) o->isSelected = 1;
  }
  // Joins the names in list order, so one string shows which objects are left, where a new one
  // went in and whether one was renamed: "BABS" means that a B was put in front of A, B, S.
  std::wstring Names() const {
    std::wstring names;
    for (ANObject* o = main->objects; o; o = o->NextObject()) names += o->name;
    return names;
  }
  static int Effects(ANObject* o) { return o->GetEffects()->ChildCount(); }
};

// Each row adds one thing that should be taken before the others: the edited masks or effects,
// then selected keys, then selected objects. The setup functions capture nothing, so they convert
// to plain function pointers and work only on the Scene they are given.
TEST(ANObjectCommands, DeleteRemovesTheFirstSelectedPartOnly) {
  struct Case {
    const char* name;
    void (*setup)(Scene&);
    Texts steps, tips, boxes;
    const wchar_t* remaining;
  } const cases[] = {
      {"no project", [](Scene& s) { s.project.active = nullptr; }, {}, {}, {L"Delete"}, L"ABS"},
      {"no object",
       [](Scene& s) {
         // With the composition emptied, the tip says that there is nothing to delete; with
         // objects present but none selected, the next row expects the request to select one
         // instead.
         for (ANObject* o : {s.a, s.b, s.s}) s.main->RemoveObject(o);
       },
       {},
       {L"2032 There is nothing to delete"},
       {},
       L""},
      {"no selection", [](Scene&) {}, {}, {L"2032 Select an object to use the Delete tool"}, {}, L"ABS"},
      {"selected objects",
       [](Scene& s) {
         // Two objects go under a single "Remove objects" step, leaving only B.
         s.Select({s.a, s.s});
       },
       {L"Remove objects"},
       {},
       {},
       L"B"},
      {"a selected key: the key goes, the object stays",
       [](Scene& s) {
         s.Select({s.a});
         // A is selected as well as its key. Only the key may go, which is why "ABS" is expected
         // to remain and the step names keys, not objects.
         s.a->GetTransform()->GetRotation()->AddKey(0, 10)->flags |= AN_KEY_SELECTED;
       },
       {L"Remove animation keys"},
       {},
       {},
       L"ABS"},
      {"mask editing: the masks go",
       [](Scene& s) {
         // No object is selected here: the edit mode and its target alone decide that the command
         // acts on A's masks.
         s.a->GetMasks()->children = ANMask::CreateWithRectangle(L"Mask 1", LRectD{0, 0, 1, 1});
         s.main->SetEditMode(s.a, kEditModeMasks);
       },
       {L"Remove masks"},
       {},
       {},
       L"ABS"},
      {"effect editing with a selected effect",
       [](Scene& s) {
         ANEffectList* list = s.a->GetEffects();
         for (int type : {1, 2}) ANPropertyNode::AppendChild(CreateEffectNode(nullptr, type), &list->children);
         // Two effects are present and only the first is selected; the step is then named in the
         // singular, "Remove Effect". The next row selects none and expects the plural name.
         SelectEffectNode(list, static_cast<ANEffect*>(list->children));
         s.main->SetEditMode(s.a, kEditModeEffects);
       },
       {L"Remove Effect"},
       {},
       {},
       L"ABS"},
      {"effect editing without a selected effect",
       [](Scene& s) {
         ANEffectList* list = s.a->GetEffects();
         ANPropertyNode::AppendChild(CreateEffectNode(nullptr, 1), &list->children);
         s.main->SetEditMode(s.a, kEditModeEffects);
       },
       {L"Remove Effects"},
       {},
       {},
       L"ABS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    c.setup(scene);
    // The result is not looked at, because the lists and the remaining names already tell a
    // refusal from a deletion.
    scene.commands.DeleteSelection();
    EXPECT_EQ(scene.host.steps, c.steps);
    EXPECT_EQ(scene.host.tips, c.tips);
    EXPECT_EQ(scene.host.boxes, c.boxes);
    EXPECT_EQ(scene.Names(), c.remaining);
  }
}

// Runs the command twice on the same selection to show the order: the first call uses up the
// selected key, so the second finds only the selected object A and removes that.
TEST(ANObjectCommands, DeleteTakesKeysThenObjectsAndCutInMaskEditingTakesTheMasks) {
  Scene scene;
  scene.Select({scene.a});
  ANPropertyNumber* rotation = scene.a->GetTransform()->GetRotation();
  rotation->AddKey(0, 10)->flags |= AN_KEY_SELECTED;
  scene.commands.DeleteSelection();
  EXPECT_FALSE(rotation->HasKeys());
  scene.commands.DeleteSelection();
  EXPECT_EQ(scene.host.steps, (Texts{L"Remove animation keys", L"Remove objects"}));
  EXPECT_EQ(scene.Names(), L"BS");

  Scene masked;
  masked.b->GetMasks()->children = ANMask::CreateWithRectangle(L"Mask 1", LRectD{0, 0, 1, 1});
  masked.main->SetEditMode(masked.b, kEditModeMasks);
  // Points the composition's edited property into the mask that is about to be cut, so the test
  // can see the pointer cleared together with the mask.
  masked.main->editProperty = masked.b->GetMasks()->First()->GetFeather();
  ASSERT_TRUE(masked.commands.CutSelection());
  EXPECT_EQ(masked.main->editProperty, nullptr);  // never left pointing into a removed mask
  EXPECT_EQ(masked.Names(), L"ABS");
  EXPECT_EQ(masked.b->GetMasks()->children, nullptr);
  EXPECT_EQ(masked.main->editMode, kEditModeNone);
  // Cutting has to copy before it removes: the clipboard holds something although the mask list is
  // already empty.
  EXPECT_FALSE(masked.clipboard.IsEmpty());
}

// Follows one scene through a chain of commands, so each check depends on the state the command
// before it left. Only the tips are cleared on the way; the steps are not, and the final list thus
// also proves that the two refused commands at the start recorded none.
TEST(ANObjectCommands, PasteDuplicateAndSelectAll) {
  Scene scene;
  scene.commands.PasteClipboard();
  scene.commands.DuplicateSelection();
  EXPECT_EQ(scene.host.tips, (Texts{L"2017 There is nothing to paste", L"2016 There is nothing to duplicate"}));

  scene.host.tips.clear();
  scene.Select({scene.b});
  // Duplicating goes through the same step name as pasting, so "Paste objects" is what the step
  // list shows for it further down.
  ASSERT_TRUE(scene.commands.DuplicateSelection());
  // The copy of B goes to the front of the list, not beside its original: "ABS" becomes "BABS".
  EXPECT_EQ(scene.Names(), L"BABS");
  EXPECT_TRUE(scene.main->objects->isSelected);
  EXPECT_FALSE(scene.b->isSelected);  // the copy is selected alone

  // Select All: every object selected then; asked again, only the tip.
  ASSERT_TRUE(scene.commands.SelectAll());
  EXPECT_TRUE(scene.main->AreAllObjectsSelected());
  EXPECT_FALSE(scene.commands.SelectAll());
  EXPECT_EQ(scene.host.steps, (Texts{L"Paste objects", L"Select all objects"}));
  EXPECT_EQ(scene.host.tips, (Texts{L"2020 All objects are already selected"}));

  // The only object edited as a shape path is selected already: no vertex
  // is selected and no step recorded.
  Scene single;
  // Leaves A as the only object, so that a second Select All has no other object to turn to.
  for (ANObject* o : {single.b, single.s}) single.main->RemoveObject(o);
  static_cast<ANObjectShape*>(single.a)->SetSize(0.2, 0.1);
  single.main->SetEditMode(single.a, kEditModeShapePath);
  // Starts with no vertex selected, so a vertex found selected at the end could only come from
  // SelectAll.
  single.main->DeselectAllVertices();
  EXPECT_FALSE(single.commands.SelectAll());
  EXPECT_TRUE(single.host.steps.empty());
  EXPECT_EQ(single.host.tips, (Texts{L"2020 All objects are already selected"}));
  EXPECT_FALSE(single.main->HasSelectedVertex());
}

// Each row applies one effect type to a selection and counts the effects on A, B and S. Type 1
// goes to shapes and 1001 to the sound; objects that cannot take the type are passed over without
// spoiling the rest. Only when none of the selected objects takes it is a failed use reported, and
// then there is no step. An unknown type or an empty selection reports nothing at all.
TEST(ANObjectCommands, EffectsGoOnlyToObjectsThatTakeThemWithOneStep) {
  struct Case {
    const char* name;
    std::vector<int> selected;  // 0 A, 1 B, 2 S
    int type;
    Texts steps;
    std::vector<int> effects;  // A, B, S afterwards
    bool editsA;
    Texts failed;
  } const cases[] = {
      {"video effect on a shape and a sound", {0, 2}, 1, {L"Add effect"}, {1, 0, 0}, false, {}},
      {"video effect on one shape: it is edited", {0}, 1, {L"Add effect"}, {1, 0, 0}, true, {}},
      {"video effect on the sound alone", {2}, 1, {}, {0, 0, 0}, false, {EffectInternalName(1)}},
      {"sound effect on shapes and a sound", {0, 1, 2}, 1001, {L"Add effect"}, {0, 0, 1}, false, {}},
      {"a type that does not exist", {0}, 13, {}, {0, 0, 0}, false, {}},
      {"no selection", {}, 1, {}, {0, 0, 0}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    ANObject* objects[3] = {scene.a, scene.b, scene.s};
    for (int i : c.selected) objects[i]->isSelected = 1;
    scene.commands.ApplyEffect(c.type);
    EXPECT_EQ(scene.host.steps, c.steps);
    EXPECT_EQ(scene.host.failed, c.failed);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Scene::Effects(objects[i]), c.effects[i]) << i;
    // Effect editing opens on A only when A is the single selected object; with A and S selected,
    // A gets the effect but is not opened.
    EXPECT_EQ(scene.main->editTarget == scene.a && scene.main->editMode == kEditModeEffects, c.editsA);
  }

  // Removing: one step for all objects, none when nothing would go.
  Scene scene;
  scene.Select({scene.a, scene.b, scene.s});
  // Type 1 lands on A and B, and 1001 on S, so the scene now holds both kinds to remove.
  scene.commands.ApplyEffect(1);
  scene.commands.ApplyEffect(1001);
  // Drops the two "Add effect" steps so that the list shows the removals alone.
  scene.host.steps.clear();
  EXPECT_TRUE(scene.commands.RemoveSoundEffects());
  // The sound effect went with the call before, so this one finds nothing, returns false and adds
  // no step. The same holds for RemoveVideoEffects after RemoveAllEffects.
  EXPECT_FALSE(scene.commands.RemoveSoundEffects());
  EXPECT_TRUE(scene.commands.RemoveAllEffects());
  EXPECT_FALSE(scene.commands.RemoveVideoEffects());
  EXPECT_EQ(scene.host.steps, (Texts{L"Remove sound effects", L"Remove all effects"}));
  EXPECT_EQ(Scene::Effects(scene.a) + Scene::Effects(scene.s), 0);
}

// Covers three ways a selected object can answer a turn of 5 at time 2000: A's constant value goes
// from 0 to 5, B stays at 0 because its selected parent A carries it along, and S, which has keys,
// gets a new key. All of it is one undo step.
TEST(ANObjectCommands, RotationTurnsSelectedObjectsWithoutTheirSelectedParents) {
  Scene scene;
  scene.main->currentTime = 2000;
  scene.b->GetTransform()->SetParent(scene.a->GetTransform(), 0);
  ANPropertyNumber* keyed = scene.s->GetTransform()->GetRotation();
  keyed->AddKey(0, 0);
  // Between the keys (0, 0) and (4000, 40) the value at 2000 is 20; turning by 5 must therefore
  // give a key of 25 there.
  keyed->AddKey(4000, 40);
  scene.Select({scene.a, scene.b, scene.s});
  ASSERT_TRUE(scene.commands.RotateSelection(5));
  EXPECT_DOUBLE_EQ(scene.a->GetTransform()->GetRotation()->track.value, 5);
  EXPECT_DOUBLE_EQ(scene.b->GetTransform()->GetRotation()->track.value, 0);  // its parent turned
  ANKey<double>* added = keyed->FindKey(2000);
  ASSERT_NE(added, nullptr);  // a key at the current time
  EXPECT_DOUBLE_EQ(added->value, 25);
  EXPECT_TRUE(added->flags & AN_KEY_SELECTED);

  // Nothing turns, nothing is recorded.
  scene.Select({});
  // An empty selection and a turn of 0 both return false; the single step in the list below is
  // still the one from the first turn.
  EXPECT_FALSE(scene.commands.RotateSelection(-5));
  scene.Select({scene.a});
  EXPECT_FALSE(scene.commands.RotateSelection(0));
  EXPECT_EQ(scene.host.steps, (Texts{L"Rotate an object"}));
}

// A constant rotation turned at a later time becomes animated when the
// run's answer enables animation: its old value at 0, the new one at t. At
// time 0 nothing is decided.
TEST(ANObjectCommands, RotationFollowsTheEnableAnimationAnswer) {
  for (const bool enable : {true, false}) {
    Scene scene;
    scene.host.enableAnimation = enable;
    scene.Select({scene.a, scene.b});
    // At time 0 the constant value simply becomes 10 for both objects, whatever the host would
    // have answered. This is the old value that the second turn starts from.
    ASSERT_TRUE(scene.commands.RotateSelection(10));  // at time 0
    EXPECT_EQ(scene.host.animationDecisions, 0);
    scene.main->currentTime = 2000;
    ASSERT_TRUE(scene.commands.RotateSelection(5));
    // Two objects turn, and the host is asked once for each of them, not once for the command.
    EXPECT_EQ(scene.host.animationDecisions, 2);
    for (ANObject* o : {scene.a, scene.b}) {
      ANPropertyNumber* rotation = o->GetTransform()->GetRotation();
      // With animation on, the keys are 10 at time 0 and 15 at 2000; with it off, there are no
      // keys and the constant is 10 + 5 = 15.
      EXPECT_EQ(rotation->HasKeys(), enable) << enable;
      if (!enable) {
        EXPECT_DOUBLE_EQ(rotation->track.value, 15);
        continue;
      }
      ASSERT_NE(rotation->FindKey(0), nullptr);
      ASSERT_NE(rotation->FindKey(2000), nullptr);
      EXPECT_DOUBLE_EQ(rotation->FindKey(0)->value, 10);
      EXPECT_DOUBLE_EQ(rotation->FindKey(2000)->value, 15);
    }
  }
}

// Pairs calls that change nothing with calls that do: each false result must leave no trace in the
// step list at the end, which holds exactly one entry for each true result.
TEST(ANObjectCommands, MasksBlendingFlipAndRenameRecordOnlyChanges) {
  Scene scene;
  EXPECT_FALSE(scene.commands.AddMask());
  EXPECT_EQ(scene.host.tips, (Texts{L"2027 Select an object to use the Mask tool"}));
  scene.Select({scene.a});
  // A is selected but has no masks yet, so there is nothing to remove; after AddMask the same call
  // succeeds.
  EXPECT_FALSE(scene.commands.RemoveAllMasks());
  ASSERT_TRUE(scene.commands.AddMask());
  EXPECT_EQ(scene.a->GetMasks()->ChildCount(), 1);
  EXPECT_EQ(scene.main->editMode, kEditModeMasks);
  EXPECT_TRUE(scene.commands.RemoveAllMasks());
  EXPECT_EQ(scene.a->GetMasks()->ChildCount(), 0);

  EXPECT_FALSE(scene.commands.SetBlendingMode(0));  // Normal already
  EXPECT_TRUE(scene.commands.SetBlendingMode(4));
  EXPECT_EQ(scene.a->blendMode, 4);
  EXPECT_TRUE(scene.commands.FlipSelection(false));
  // The argument false means vertical: it sets AN_FLIP_VERTICAL and records "Flip Vertical".
  EXPECT_EQ(scene.a->flipFlags, AN_FLIP_VERTICAL);

  EXPECT_FALSE(scene.commands.RenameSelectedObject(L" \t A"));  // the same name once trimmed
  // Trimming leaves no characters, and an empty name is refused instead of stored.
  EXPECT_FALSE(scene.commands.RenameSelectedObject(L"  "));
  EXPECT_TRUE(scene.commands.RenameSelectedObject(L"\tRenamed"));
  EXPECT_STREQ(scene.a->name, L"Renamed");
  EXPECT_EQ(scene.host.steps, (Texts{L"Add a mask", L"Remove all masks", L"Change blending mode", L"Flip Vertical",
                                     L"Rename an object"}));
}

// The speed and duration dialogs' answers: one undo step, announced while
// the object still has its old value; nothing (and no step) when the answer
// changes nothing.
TEST(ANObjectCommands, SpeedAndDurationAreOneStepAnnouncedBeforeTheChange) {
  // Notes the watched object's speed and duration at the moment a step is announced, then hands on
  // to FakeHost so that the name is recorded too. The pointer is read without a check, so a test
  // must set watched before it runs a command that records a step.
  struct StepHost : FakeHost {
    ANObject* watched = nullptr;
    std::vector<std::pair<double, int32_t>> seen;  // speed and duration at each step
    bool HostUndoStep(const wchar_t* name) override {
      seen.push_back({watched->speed, watched->duration});
      return FakeHost::HostUndoStep(name);
    }
  };
  // The speed flag picks the command and how value is read. The sound starts at speed 1 and
  // duration 1000, so half speed gives 1000 / 0.5 = 2000, and reversing keeps 1000 because only
  // the size of the speed counts. A duration of 5000 is first limited to the 1000 of the media,
  // which equals the old value, so it counts as no change.
  struct {
    const char* what;
    bool speed;  // else the duration
    double value;
    bool changed;
    double speedAfter;
    int32_t durationAfter;
  } const cases[] = {
      {"half speed: the sound plays twice as long", true, 0.5, true, 0.5, 2000},
      {"reverse", true, -1.0, true, -1.0, 1000},
      {"the same speed within 2^-52", true, 1.0 + 0x1p-53, false, 1.0, 1000},
      {"speed 0 is refused", true, 0.0, false, 1.0, 1000},
      {"a shorter duration", false, 400, true, 1.0, 400},
      {"the sound no longer than its media", false, 5000, false, 1.0, 1000},
      {"negative durations count as 0", false, -5, true, 1.0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ANProject project;
    ANClipboard clipboard;
    StepHost host;
    ANObjectCommands commands{&project, &clipboard, &host};
    ANComposition* main = new ANComposition(L"Main", 10000, 16, 9, 30);
    project.AppendItem(main);
    project.SetActiveComposition(main);
    ANObject* sound = new ANObjectMedia(AN_TYPE_OBJECT_SOUND, new ANMediaSound(L"s.wav", 44100, 2, 44100));
    main->AppendObject(sound);
    sound->duration = 1000;
    host.watched = sound;
    // The table keeps both kinds of value as double; the durations in it are whole numbers, so the
    // conversion loses nothing.
    const bool changed = c.speed ? commands.ChangeObjectSpeed(sound, c.value)
                                 : commands.ChangeObjectDuration(sound, int32_t(c.value));
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(sound->speed, c.speedAfter);
    EXPECT_EQ(sound->duration, c.durationAfter);
    if (c.changed) {
      EXPECT_EQ(host.steps, Texts{c.speed ? L"Change object speed" : L"Change object duration"});
      ASSERT_EQ(host.seen.size(), 1u);
      // Still speed 1 and duration 1000: had the command changed the object before asking for the
      // step, the undo state would hold the new values.
      EXPECT_EQ(host.seen[0], (std::pair<double, int32_t>{1.0, 1000}));
    } else {
      EXPECT_TRUE(host.steps.empty());
    }
  }
}

// A composition must not end up inside itself, directly or through another one. The menu therefore
// leaves out the active composition and those that show it, and AddNestedComposition refuses the
// same ones when they are passed to it directly.
TEST(ANObjectCommands, NestedCompositionItemsLeaveOutTheActiveOneAndItsHolders) {
  Scene scene;
  // Twelve compositions: Main first, the active one at position 2, and the
  // one at 4 shows the active one.
  ANComposition* list[12] = {scene.main};
  for (int i = 1; i < 12; ++i) {
    wchar_t name[32];
    swprintf(name, 32, L"C%d", i);
    list[i] = new ANComposition(name, 5000, 16, 9, 30);
    scene.project.AppendItem(list[i]);
  }
  scene.project.SetActiveComposition(list[2]);
  // Puts an object showing the active composition into the one at position 4; nesting 4 in the
  // active one would then close a circle.
  list[4]->AppendObject(list[2]->CreateObject());
  ANCommandMenu menu;
  scene.commands.AppendCompositionItems(&menu);
  std::vector<UINT> commands;
  for (uint32_t i = 0; i < menu.count; ++i) commands.push_back(menu[i].command);
  // An item's number is 3000 plus the composition's position in the project, so positions 2 and 4
  // leave gaps and the later numbers do not shift. Numbering ends at 3009: positions 10 and 11
  // have no item of their own.
  EXPECT_EQ(commands, (std::vector<UINT>{3000, 3001, 3003, 3005, 3006, 3007, 3008, 3009, 3500, 0, 2009}));

  // Adding: the holder of the active composition is refused.
  EXPECT_FALSE(scene.commands.AddNestedComposition(list[4]));
  EXPECT_FALSE(scene.commands.AddNestedComposition(list[2]));
  // Position 3 is the composition offered as 3003, so the menu number and the lookup agree.
  EXPECT_TRUE(scene.commands.AddNestedComposition(scene.commands.CompositionAtPosition(3)));
  // The new object is read from the head of the list, which is where the command puts it; the cast
  // depends on that.
  EXPECT_EQ(static_cast<ANObjectComposition*>(list[2]->objects)->composition, list[3]);

  // Without an active composition: the greyed item alone.
  scene.project.active = nullptr;
  ANCommandMenu none;
  scene.commands.AppendCompositionItems(&none);
  ASSERT_EQ(none.count, 3u);
  EXPECT_STREQ(none[0].text, L"No compositions available");
  EXPECT_FALSE(none[0].enabled);
}

// Each row gives the tips expected from both tools for one selection. A check must return true
// exactly when it shows no tip, so the expected result is taken from whether the tip list is
// empty.
TEST(ANObjectCommands, ToolTipsAndMenusFollowTheSelection) {
  struct Case {
    const char* name;
    std::vector<int> selected;
    Texts eraserTips, fillTips;
  } const cases[] = {
      {"nothing selected",
       {},
       {L"2075 Select an image, video or shape object to use the eraser tool"},
       {L"2074 Select a shape object to use the fill tool"}},
      {"two selected",
       {0, 1},
       {L"2075 Select a single object to use the Eraser tool"},
       {L"2074 Select a single object to use the Fill tool"}},
      {"a sound",
       {2},
       {L"2075 The Eraser Tool is only available for image, video or shape objects"},
       {L"2074 The Fill Tool is only available for shape objects"}},
      {"a shape", {0}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    ANObject* objects[3] = {scene.a, scene.b, scene.s};
    for (int i : c.selected) objects[i]->isSelected = 1;
    EXPECT_EQ(scene.commands.CheckEraserTool(), c.eraserTips.empty());
    EXPECT_EQ(scene.host.tips, c.eraserTips);
    // Without this the eraser's tip would still be in the list when the fill tool is compared.
    scene.host.tips.clear();
    EXPECT_EQ(scene.commands.CheckFillTool(), c.fillTips.empty());
    EXPECT_EQ(scene.host.tips, c.fillTips);
  }

  // The blending menu marks the first selected object's mode; a sound
  // selected first gets the tip.
  Scene scene;
  scene.a->blendMode = 9;
  scene.Select({scene.a});
  ANCommandMenu blending;
  ASSERT_TRUE(scene.commands.BuildBlendingMenu(&blending));
  // Blending items are numbered 3200 plus the mode, so mode 9 is item 3209; the comparison also
  // demands that no other item is checked.
  for (uint32_t i = 0; i < blending.count; ++i) EXPECT_EQ(blending[i].checked, blending[i].command == 3209) << i;
  scene.Select({scene.s});
  ANCommandMenu refused;
  EXPECT_FALSE(scene.commands.BuildBlendingMenu(&refused));
  EXPECT_FALSE(scene.commands.BuildVideoEffectMenu(&refused));
  // The tips come from the two refused menus alone; the blending menu that was built for A showed
  // none.
  EXPECT_EQ(scene.host.tips, (Texts{L"2053 Select an image, video or shape object to use the Blending Mode tool",
                                    L"2348 Select a shape, image or video to add Effects"}));
}

// One call moves the pencil and the eraser together, each held in 1 to 100 by itself. Going up
// three times, the pencil runs 99, 100, 100, 100 and the eraser 98, 99, 100, 100; 120 calls down
// are more than enough to reach 1 from 100.
TEST(ANObjectCommands, BrushSizesStopAtTheirLimits) {
  Scene scene;
  ANToolWindows tools;
  tools.pencil.present = true;
  tools.pencil.size = 99;
  tools.eraser.present = true;
  tools.eraser.size = 98;
  for (int i = 0; i < 3; ++i) scene.commands.ChangeBrushSize(&tools, true);
  EXPECT_EQ(tools.pencil.size, 100);
  EXPECT_EQ(tools.eraser.size, 100);
  for (int i = 0; i < 120; ++i) scene.commands.ChangeBrushSize(&tools, false);
  EXPECT_EQ(tools.pencil.size, 1);
  EXPECT_EQ(tools.eraser.size, 1);

  // Without a pencil or line window the selected object's line width moves
  // by one unit of 0.002.
  ANToolWindows none;
  scene.Select({scene.a});
  // Sets the width to 10 units, or 0.020; one step up makes 11 units, or 11 * 0.002 = 0.022. The
  // comparison allows a tiny difference because these fractions are not exact in binary.
  scene.commands.TakeLineWidth(&none, 10);
  scene.commands.ChangeBrushSize(&none, true);
  EXPECT_NEAR(scene.a->GetStrokeWidth()->track.value, 0.022, 1e-12);
  EXPECT_EQ(none.brushSize, 11);
}

// The sizes are the largest of the given shape within 1280 by 720. At 21:9 a height of 720 would
// need a width of 1680, so the width is held at 1280 and the height is 1280 * 9 / 21 = 548.57, cut
// to 548. At 4:3 the height sets the limit: 720 * 4 / 3 = 960.
TEST(ANObjectCommands, SmallRulesOfTheTools) {
  struct Size {
    int numerator, denominator, width, height;
  } const sizes[] = {{21, 9, 1280, 548}, {4, 3, 960, 720}, {16, 9, 1280, 720}, {1, 1, 720, 720}};
  for (const Size& s : sizes) {
    int w = 0, h = 0;
    ExternalDrawingSize(s.numerator, s.denominator, &w, &h);
    EXPECT_EQ(w, s.width) << s.numerator << ":" << s.denominator;
    EXPECT_EQ(h, s.height) << s.numerator << ":" << s.denominator;
  }

  const std::wstring flakes = EffectResourceFiles(83);
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the list.
  EXPECT_EQ(flakes.rfind(L"flake01.png,flake01-dof1.png,flake01-dof2.png,flake02.png", 0), 0u);
  // The expected ending is 45 characters long; comparing exactly that many also shows that no
  // comma follows the last name.
  EXPECT_EQ(flakes.substr(flakes.size() - 45), L"flake11.png,flake11-dof1.png,flake11-dof2.png");
  EXPECT_STREQ(EffectResourceFiles(82), L"balloon.png");
  EXPECT_STREQ(EffectResourceFiles(1), L"");

  // The rules for splitting: a comma inside quotes belongs to the field, a doubled quote inside
  // quotes stands for one quote, and empty fields are dropped, so ",," gives no fields and still
  // counts as success.
  struct Split {
    const wchar_t* text;
    Texts fields;
  } const splits[] = {
      {L"a.wav,b.mp3", {L"a.wav", L"b.mp3"}},
      {L"\"c:\\x, y.wav\",\"say \"\"hi\"\".mp3\"", {L"c:\\x, y.wav", L"say \"hi\".mp3"}},
      {L",,", {}},
      {L"", {}},
  };
  for (const Split& s : splits) {
    LArray<wchar_t*> fields;
    ASSERT_TRUE(SplitQuotedList(s.text, &fields));
    Texts got;
    // Copies the texts into strings of their own before FreeQuotedList releases the fields.
    for (uint32_t i = 0; i < fields.count; ++i) got.push_back(fields[i]);
    FreeQuotedList(&fields);
    EXPECT_EQ(got, s.fields) << std::string(s.text, s.text + wcslen(s.text));
  }

  // The Creative items reach the effects the menus leave out.
  LArray<int> video;
  ListMenuVideoEffects(&video);
  // Looks up the effect of each Creative command and compares it with the whole menu list, since
  // an effect found in both places would be offered twice.
  for (UINT command = 2360; command <= 2368; ++command)
    for (uint32_t i = 0; i < video.count; ++i) EXPECT_NE(video[i], CreativeCommandEffect(command));
  EXPECT_EQ(video[video.count - 1], AN_FX_GREEN_SCREEN);
}

}  // namespace

namespace {

// An item is enabled as soon as one selected object can use it: B and S together enable both the
// video and the sound effects. Removal depends on the selected objects alone, so it stays disabled
// in that row although the unselected A has an effect.
TEST(ANObjectCommands, EffectMenuItemsFollowWhatTheSelectionCanTake) {
  struct Case {
    const char* name;
    std::vector<int> selected;  // 0 A (with an effect), 1 B, 2 S
    bool video, sound, remove;
  } const cases[] = {
      {"a sound", {2}, false, true, false},
      {"a shape with an effect", {0}, true, false, true},
      {"a shape and a sound", {1, 2}, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    ANPropertyNode::AppendChild(CreateEffectNode(nullptr, 1), &scene.a->GetEffects()->children);
    ANObject* objects[3] = {scene.a, scene.b, scene.s};
    for (int i : c.selected) objects[i]->isSelected = 1;
    ANCommandMenu menu;
    ASSERT_TRUE(scene.commands.BuildEffectMenu(&menu));
    bool sawVideo = false, sawSound = false, sawRemove = false;
    for (uint32_t i = 0; i < menu.count; ++i) {
      const ANCommandMenuItem& item = menu[i];
      // Entries of other kinds are skipped, as only real items have an enabled state worth
      // comparing.
      if (item.kind != ANCommandMenuItem::kItem) continue;
      if (item.command >= 2501 && item.command <= 2624) {
        sawVideo = true;
        EXPECT_EQ(item.enabled, c.video) << item.command;
      } else if (item.command >= 2626 && item.command <= 2639) {
        sawSound = true;
        EXPECT_EQ(item.enabled, c.sound) << item.command;
      } else if (item.command == 2021) {
        sawRemove = true;
        EXPECT_EQ(item.enabled, c.remove);
      }
    }
    // The checks in the loop run only for items that are found; these flags make the test fail if
    // one of the three groups is absent from the menu.
    EXPECT_TRUE(sawVideo && sawSound && sawRemove);
  }
}

TEST(ANObjectCommands, TheHandOffDrawingIsAnEmptySvgOfTheFittedSize) {
  LArray<char> svg;
  MakeExternalDrawingSvg(1280, 548, &svg);
  // Built from the pointer and the count, so the text does not depend on a terminating zero in the
  // array.
  const std::string text(svg.data, svg.count);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" standalone=\"no\"?>\r\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\"",
                       0),
            0u);
  EXPECT_NE(text.find("<svg height=\"548\" transform=\"translate(0.5,0.5)\" version=\"1.1\" width=\"1280\" "),
            std::string::npos);
  EXPECT_NE(text.find("xmlns:qorvel=\"http://ns.qorvel.com/pennavo/\""), std::string::npos);
  EXPECT_NE(text.find("<g style='stroke-width:1'><g opacity=\"1.000\"></g></g></svg>\r\n"), std::string::npos);
  // Every line ends in CR LF.
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    EXPECT_EQ(text[at - 1], '\r') << at;
}

}  // namespace

namespace {

// The commands must ask for the undo step before they touch the model. With the host refusing,
// each one returns false, and every row then checks all the properties that the six commands could
// have changed.
TEST(ANObjectCommands, AStepThatCannotBeRecordedChangesNothing) {
  struct Case {
    const char* name;
    bool (*run)(Scene&);
  } const cases[] = {
      {"delete", [](Scene& s) { return s.commands.DeleteSelection(); }},
      {"effect", [](Scene& s) { return s.commands.ApplyEffect(1); }},
      {"mask", [](Scene& s) { return s.commands.AddMask(); }},
      {"rotate", [](Scene& s) { return s.commands.RotateSelection(5); }},
      {"flip", [](Scene& s) { return s.commands.FlipSelection(true); }},
      {"rename", [](Scene& s) { return s.commands.RenameSelectedObject(L"Other"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    scene.Select({scene.a});
    scene.host.refuseSteps = true;
    EXPECT_FALSE(c.run(scene));
    // Covers two rows at once: a deleted A would give "BS" and a renamed one "OtherBS".
    EXPECT_EQ(scene.Names(), L"ABS");
    EXPECT_EQ(Scene::Effects(scene.a), 0);
    EXPECT_EQ(scene.a->GetMasks()->ChildCount(), 0);
    EXPECT_DOUBLE_EQ(scene.a->GetTransform()->GetRotation()->track.value, 0);
    EXPECT_EQ(scene.a->flipFlags, 0u);
    // A refused command does not redraw anything either, since nothing changed.
    EXPECT_EQ(scene.host.refreshes, 0);
  }
}

}  // namespace

namespace {

// Switching goes through the project's compositions in order and wraps round at the end; with only
// one there is nowhere to go, so it returns false and records nothing. The parent object is then
// added to Main, which the second switch has made active again.
TEST(ANObjectCommands, NextCompositionAndParentObject) {
  Scene scene;
  EXPECT_FALSE(scene.commands.SwitchToNextComposition());  // the only one
  ANComposition* second = new ANComposition(L"Second", 3000, 4, 3, 25);
  scene.project.AppendItem(second);
  ASSERT_TRUE(scene.commands.SwitchToNextComposition());
  EXPECT_EQ(scene.project.active, second);
  ASSERT_TRUE(scene.commands.SwitchToNextComposition());  // after the last comes the first
  EXPECT_EQ(scene.project.active, scene.main);

  scene.Select({scene.b});
  ASSERT_TRUE(scene.commands.AddParentObject());
  // The new parent goes to the head of the list, so it is read from there.
  ANObject* parent = scene.main->objects;
  EXPECT_EQ(parent->type, AN_TYPE_OBJECT_DUMMY);
  EXPECT_EQ(parent->duration, scene.main->duration);
  const ANPoint at = parent->GetTransform()->GetPosition()->track.value;
  // At the centre of the frame.
  ANMatrix toFrame;
  // Maps the position to a 1600 by 900 frame, the same 16:9 shape as Main, so the centre can be
  // checked as (800, 450) without relying on the composition's own coordinates.
  toFrame.TransformCompositionToFrame(scene.main->Aspect(), 1600, 900);
  ANPoint onFrame = at;
  toFrame.TransformPoint(&onFrame);
  EXPECT_DOUBLE_EQ(onFrame.x, 800);
  EXPECT_DOUBLE_EQ(onFrame.y, 450);
  EXPECT_TRUE(scene.main->IsOnlySelectedObject(parent));
  EXPECT_EQ(scene.host.steps,
            (Texts{L"Switch active composition", L"Switch active composition", L"Add a parent object"}));
}

}  // namespace

namespace {

// Reads an item's text by position, so it works for submenus too, which have no command number to
// look up. The buffer starts empty, so a position that does not exist gives an empty string.
std::wstring ItemText(HMENU menu, UINT position) {
  wchar_t text[200] = L"";
  GetMenuStringW(menu, position, text, 200, MF_BYPOSITION);
  return text;
}

// Checks the real Windows menus built from the command lists: texts, numbers, submenus and states
// must survive the conversion.
TEST(ANObjectCommands, PopupMenusCarryTheItemsAsWindowsMenus) {
  Scene scene;
  scene.Select({scene.a});
  ANCommandMenu add;
  scene.commands.BuildAddObjectMenu(&add, false);
  HMENU menu = BuildCommandPopupMenu(add);
  ASSERT_NE(menu, nullptr);
  // Windows shows what follows the tab as the shortcut, at the right edge of the item.
  EXPECT_EQ(ItemText(menu, 0), L"Rectangle\tA");
  EXPECT_EQ(GetMenuItemID(menu, 0), 2005u);
  EXPECT_EQ(GetMenuItemID(menu, 3), 2076u);  // no Line item with the switch off
  // "Creative" after Sketch and a separator, its items enabled with a selection.
  EXPECT_EQ(ItemText(menu, 8), L"Creative");
  HMENU creative = GetSubMenu(menu, 8);
  ASSERT_NE(creative, nullptr);
  EXPECT_EQ(GetMenuItemCount(creative), 3);
  EXPECT_EQ(GetMenuItemID(creative, 2), 2366u);
  // GetMenuState gives -1 for a missing item, which has every bit set, so this check fails for an
  // absent item as well as for a greyed one.
  EXPECT_FALSE(GetMenuState(creative, 2366, MF_BYCOMMAND) & MF_GRAYED);
  const int last = GetMenuItemCount(menu) - 1;
  EXPECT_EQ(ItemText(menu, UINT(last)), L"Nested Composition");
  HMENU nested = GetSubMenu(menu, last);
  ASSERT_NE(nested, nullptr);
  // Main is the only composition and is the active one, so nothing is left to nest and a single
  // greyed item takes the place of the list.
  EXPECT_TRUE(GetMenuState(nested, 3000, MF_BYCOMMAND) & MF_GRAYED);  // "No compositions available"
  // Destroying a menu also destroys its submenus, so creative and nested must not be destroyed
  // separately.
  DestroyMenu(menu);

  scene.a->blendMode = 9;
  ANCommandMenu blending;
  ASSERT_TRUE(scene.commands.BuildBlendingMenu(&blending));
  HMENU modes = BuildCommandPopupMenu(blending);
  ASSERT_NE(modes, nullptr);
  MENUITEMINFOW info = {};
  // Windows needs the structure's size filled in before the call, and fMask limits the answer to
  // the type and state read below.
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_STATE;
  ASSERT_TRUE(GetMenuItemInfoW(modes, 3209, FALSE, &info));
  // The modes exclude one another, so the mark is a radio bullet; that is part of the item's type,
  // while being checked is part of its state.
  EXPECT_TRUE(info.fType & MFT_RADIOCHECK);
  EXPECT_TRUE(info.fState & MFS_CHECKED);
  EXPECT_FALSE(GetMenuState(modes, 3200, MF_BYCOMMAND) & MF_CHECKED);
  DestroyMenu(modes);
}

}  // namespace

namespace {

// A tool opened for the first time gets size 10 and a colour chosen by tool and by the black
// switch; one opened before keeps its size of 37 and its colour. The eraser's colour is not
// compared.
TEST(ANObjectCommands, ToolWindowsAreRenewedFromTheirPredecessors) {
  struct Case {
    const char* name;
    int tool;
    bool previous, black;
    int size;
    COLORREF colour;
  } const cases[] = {
      {"first pencil, black switch", kToolPencil, false, true, 10, 0},
      {"first line, green", kToolLine, false, false, 10, 0xFF00},
      {"a later pencil keeps its size and colour", kToolPencil, true, false, 37, 0x123456},
      {"first fill", kToolFill, false, false, 10, 0x8000},
      {"a later eraser keeps its size", kToolEraser, true, true, 37, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ANToolWindows tools;
    // Two other windows start visible, so the test can see that renewing a tool hides them.
    tools.pencil.visible = tools.fill.visible = true;
    ANToolWindowRecord* old = c.tool == kToolPencil ? &tools.pencil
                              : c.tool == kToolLine ? &tools.line
                              : c.tool == kToolFill ? &tools.fill
                                                    : &tools.eraser;
    if (c.previous) {
      old->present = true;
      old->size = 37;
      old->colour = 0x123456;
    }
    ANToolWindowRecord* made = RenewToolWindow(&tools, c.tool, c.black);
    // The result is the record inside tools itself, renewed in place, not a new one.
    ASSERT_EQ(made, old);
    EXPECT_EQ(made->size, c.size);
    if (c.tool != kToolEraser) {
      EXPECT_EQ(made->colour, c.colour);
    }
    // The shared brush size follows the renewed tool, whether its size is the default or a kept
    // one.
    EXPECT_EQ(tools.brushSize, c.size);
    EXPECT_FALSE(tools.pencil.visible || tools.fill.visible);
  }
  ANToolWindows none;
  // The selection tool has no window, so there is no record to return.
  EXPECT_EQ(RenewToolWindow(&none, kToolSelect, true), nullptr);

  const POINT at = PlaceToolWindow(RECT{100, 50, 900, 650}, 8, 16, 120, POINT{300, 4});
  // Both coordinates are measured from the rectangle's top left corner: x is 410 and y is 204. The
  // 120 passed in moves the window down only, and the last point is added on top as an offset.
  EXPECT_EQ(at.x, 100 + 10 + 300);
  EXPECT_EQ(at.y, 50 + 10 + 120 + 20 + 4);
  // Pairs of input and expected result; 5 shows that a value beyond the first three gives 0, the
  // same as 1 does.
  const int modes[][2] = {{0, 3}, {2, 1}, {1, 0}, {5, 0}};
  for (const auto& m : modes) EXPECT_EQ(CanvasFillType(m[0]), m[1]) << m[0];
}

}  // namespace
