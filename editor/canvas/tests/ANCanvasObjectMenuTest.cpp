// The object context menu: which items each kind of object gets and which
// are enabled, the selection menu, and the commands, each announced as one
// undo step (5001) before the model changes, with the notifications after.
#include "canvas/ANCanvasObjectMenu.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "canvas/ANCanvas.h"
#include "effects/ANEffectFactory.h"
#include "effects/ANEffectsServices.h"
#include "model/ANObject.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANPropertyTree.h"
#include "model/ANTransform.h"
#include "product/SVarTest.h"
#include "ui/controls/LPopupMenu.h"
#include "ui/window/LDialog.h"

namespace {

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Cancels each dialog made on this thread while it lives, counting them:
// the menu's duration, speed and fill dialogs are modal. The posted Cancel
// waits in the queue until the dialog's own loop runs.
class CancelDialogs {
 public:
  CancelDialogs() {
    // A hook procedure gets no user data, so the live instance is reached through this static
    // pointer. Only one instance may exist on the thread at a time: a second would take over the
    // pointer and clear it when it ends.
    self_ = this;
    // With a null module and the current thread's id, the hook stays inside this process and sees
    // only windows made on this thread.
    hook_ = SetWindowsHookExW(WH_CBT, Hook, nullptr, GetCurrentThreadId());
  }
  ~CancelDialogs() {
    if (hook_) UnhookWindowsHookEx(hook_);
    self_ = nullptr;
  }
  bool Hooked() const { return hook_ != nullptr; }
  int shown = 0;

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && self_) {
      const CREATESTRUCTW* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
      wchar_t name[16] = L"";
      GetClassNameW(reinterpret_cast<HWND>(wParam), name, 16);
      // "#32770" is the system's window class for dialogs. The WS_CHILD test leaves out dialogs
      // embedded in another window, so only top-level ones are counted and cancelled.
      if (!(create->style & WS_CHILD) && wcscmp(name, L"#32770") == 0) {
        ++self_->shown;
        PostMessageW(reinterpret_cast<HWND>(wParam), WM_COMMAND, IDCANCEL, 0);
      }
    }
    // For HCBT_CREATEWND a nonzero result would stop the window from being created, so the answer
    // of the hook chain is passed on unchanged.
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static inline CancelDialogs* self_ = nullptr;
  HHOOK hook_ = nullptr;
};

// Every command id of the menu and its submenus, in order, with its state.
struct Item {
  UINT id;
  bool enabled;
  bool checked;
};

// Flattens the menu depth first: a submenu's commands take the place of the item that opens it,
// and that item itself is not recorded. Blending modes and parents can therefore be looked up by
// id like the top-level commands.
void Collect(HMENU menu, std::vector<Item>* out) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    if (HMENU sub = GetSubMenu(menu, i)) {
      Collect(sub, out);
      continue;
    }
    const UINT id = GetMenuItemID(menu, i);
    if (id == 0) continue;  // separator
    const UINT state = GetMenuState(menu, UINT(i), MF_BYPOSITION);
    out->push_back(Item{id, !(state & (MF_GRAYED | MF_DISABLED)), (state & MF_CHECKED) != 0});
  }
}

// The result points into the vector passed in. With a temporary, as in Find(Build(shape), 3013),
// it may be used only within the same expression. Null means the menu lacks the id.
const Item* Find(const std::vector<Item>& items, UINT id) {
  for (const Item& i : items)
    if (i.id == id) return &i;
  return nullptr;
}

// Joins the titles of the direct submenus in menu order, each followed by a semicolon, and skips
// plain commands. A menu without submenus gives an empty string, as the sound's row expects.
std::wstring SubmenuTexts(HMENU menu) {
  std::wstring all;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[100] = L"";
    GetMenuStringW(menu, UINT(i), text, 100, MF_BYPOSITION);
    if (GetSubMenu(menu, i)) all += std::wstring(text) + L";";
  }
  return all;
}

struct Heard {
  UINT code;
  std::wstring step;
  int32_t blend;  // the object's blending mode at that moment
};

class Recorder : public LNotifySink {
 public:
  void OnNotify(UINT code, WPARAM wParam, LPARAM) override {
    // -1 stands for no watched object, so it cannot be mistaken for blending mode 0, which a test
    // expects to see.
    Heard h{code, L"", watched ? watched->blendMode : -1};
    if (code == 5001 && wParam) h.step = reinterpret_cast<const wchar_t*>(wParam);
    heard.push_back(h);
  }
  int Count(UINT code) const {
    int n = 0;
    for (const Heard& h : heard) n += h.code == code;
    return n;
  }
  // Comparing this whole list with a single name checks two things at once: the right step was
  // announced, and no other one was.
  std::vector<std::wstring> Steps() const {
    std::vector<std::wstring> steps;
    for (const Heard& h : heard)
      if (h.code == 5001) steps.push_back(h.step);
    return steps;
  }
  ANObject* watched = nullptr;
  std::vector<Heard> heard;
};

class ObjectMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    composition = new ANComposition(L"Scene", 5000, 16, 9, 25);
    project.AppendItem(composition);
    project.SetActiveComposition(composition);
    // The order of adding matters to the parent test: its ids run from 10001 in this order, so
    // 10001 is the shape, 10002 the text and 10003 the image, with 10000 for "None".
    shape = Add(new ANObjectRectangle(L"Box", ANPoint{0, 0}));
    text = Add(new ANObjectText(L"Words", ANPoint{0.2, 0}));
    image = Add(new ANObjectMedia(AN_TYPE_OBJECT_IMAGE, nullptr));
    sound = Add(new ANObjectMedia(AN_TYPE_OBJECT_SOUND, nullptr));
    dummy = Add(new ANObjectDummy(ANPoint{0, 0}));
    ASSERT_TRUE(LDialog::CreateModeless(&dialog, nullptr));
    // The menu's owner is a child of the dialog on which the hooks below are set, and that is
    // where the recorder listens for the commands' notifications.
    owner = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, dialog.Window(), nullptr, nullptr, nullptr);
    ASSERT_TRUE(owner);
    for (UINT code : {5001u, 5003u, 5006u, 5011u, 5014u, 5017u, 5021u, 5023u, 5040u, 5041u, 5042u, 5057u})
      AddCommandHook(&dialog, code, &recorder);
    context.owner = owner;
    context.composition = composition;
  }
  void TearDown() override {
    if (dialog.Window()) DestroyWindow(dialog.Window());
    Pump();
  }
  ANObject* Add(ANObject* o) {
    composition->AppendObject(o);
    return o;
  }
  // Builds the real popup menu without showing it and reads it back as a list. A null object asks
  // for the selection menu, and canvas = false for the panels' variant. As a side effect
  // lastSubmenus holds the submenu titles of this latest build.
  std::vector<Item> Build(ANObject* object, bool canvas = true) {
    context.object = object;
    std::vector<Item> items;
    HMENU menu = CreatePopupMenu();
    BuildObjectMenu(&context, menu, canvas);
    Collect(menu, &items);
    lastSubmenus = SubmenuTexts(menu);
    // Destroying the menu also destroys its submenus, so everything has to be read out before
    // this.
    DestroyMenu(menu);
    return items;
  }
  // Runs one command as if chosen from the menu. The recorder is cleared first, so counts and
  // steps belong to this command alone, and the queue is pumped afterwards, so posted
  // notifications are counted too. The result tells whether the menu's handler took the id.
  bool Run(ANObject* object, UINT command) {
    context.object = object;
    recorder.heard.clear();
    const bool taken = HandleObjectMenuCommand(command, &context);
    Pump();
    return taken;
  }

  ANProject project;
  ANComposition* composition = nullptr;
  ANObject *shape = nullptr, *text = nullptr, *image = nullptr, *sound = nullptr, *dummy = nullptr;
  LDialog dialog;
  HWND owner = nullptr;
  ANObjectMenuContext context;
  Recorder recorder;
  std::wstring lastSubmenus;
};

// The id lists are samples: an id named in neither list is not checked, so a new item needs a row
// entry to be covered. The submenu titles are compared whole, so an added or renamed submenu fails
// the test.
TEST_F(ObjectMenu, ItemsByKindOfObject) {
  struct Case {
    const char* kind;
    ANObject* object;
    std::vector<UINT> present;
    std::vector<UINT> absent;
    const wchar_t* submenus;
  } cases[] = {
      {"shape", shape, {3022, 3023, 3024, 3001, 3012, 3014, 3003, 3015, 3000, 3016, 3017, 3018, 3021, 3009, 3010, 3200, 3219, 10000},
       {3008, 3011, 3013, 3025}, L"Blending Mode;Assign Parent;"},
      {"text", text, {3011, 3014, 3015}, {3003, 3012, 3008}, L"Blending Mode;Assign Parent;"},
      {"image", image, {3008, 3003, 3015}, {3011, 3012, 3014}, L"Blending Mode;Assign Parent;"},
      {"sound: no anchor, blending or parent", sound, {3008, 3003, 3009, 3010}, {3015, 3200, 10000},
       L""},
      {"dummy: no edits of its own", dummy, {3015, 3000}, {3008, 3003, 3011, 3012, 3014},
       L"Blending Mode;Assign Parent;"},
  };
  for (const Case& c : cases) {
    const std::vector<Item> items = Build(c.object);
    for (UINT id : c.present) EXPECT_TRUE(Find(items, id)) << c.kind << " lacks " << id;
    for (UINT id : c.absent) EXPECT_FALSE(Find(items, id)) << c.kind << " has " << id;
    EXPECT_EQ(lastSubmenus, c.submenus) << c.kind;
  }
}

TEST_F(ObjectMenu, EnablingFollowsSelectionClipboardsAndSwitches) {
  struct Case {
    const char* what;
    bool selected;
    // The sense is reversed: 0 means there is something to paste. Paste is enabled only when this
    // is 0 and the object is not selected.
    uint8_t nothingToPaste;
    bool effect;
    bool copiedEffect;
    bool pasteEnabled;
    bool copyEffectsEnabled;
    bool pasteEffectsEnabled;
  } cases[] = {
      {"unselected, something to paste", false, 0, false, false, true, false, false},
      {"selected: paste greyed", true, 0, false, false, false, false, false},
      {"clipboard empty: paste greyed", false, 1, false, false, false, false, false},
      {"an effect to copy", false, 0, true, false, true, true, false},
      {"effects to paste", false, 0, false, true, true, false, true},
  };
  for (const Case& c : cases) {
    shape->isSelected = c.selected;
    context.nothingToPaste = c.nothingToPaste;
    ANEffectList* effects = shape->GetEffects();
    // Both effect lists are emptied before the row fills them, or an effect from an earlier row
    // would keep the copy or paste command enabled.
    effects->DeleteChildren();
    composition->copiedEffects.DeleteChildren();
    if (c.effect) ANPropertyNode::AppendChild(CreateEffectNode(nullptr, 1), &effects->children);
    if (c.copiedEffect) ANPropertyNode::AppendChild(CreateEffectNode(nullptr, 1), &composition->copiedEffects.children);
    const std::vector<Item> items = Build(shape);
    ASSERT_TRUE(Find(items, 3024)) << c.what;
    EXPECT_EQ(Find(items, 3024)->enabled, c.pasteEnabled) << c.what;
    EXPECT_EQ(Find(items, 3036)->enabled, c.copyEffectsEnabled) << c.what;
    EXPECT_EQ(Find(items, 3037)->enabled, c.pasteEffectsEnabled) << c.what;
  }
  // The feature switches add "Duplicate" and the "Flip" submenu with the
  // object's flips checked.
  shape->flipFlags = AN_FLIP_VERTICAL;
  {
    // The overrides last until the end of this block, which is why the lookup of 3034 just after
    // it finds nothing.
    LFeatureSwitchOverride duplicate(L"Yizd", true), flip(L"Lc6d", true);
    const std::vector<Item> items = Build(shape);
    EXPECT_TRUE(Find(items, 3025));
    ASSERT_TRUE(Find(items, 3034) && Find(items, 3035));
    EXPECT_FALSE(Find(items, 3034)->checked);
    EXPECT_TRUE(Find(items, 3035)->checked);
  }
  EXPECT_FALSE(Find(Build(shape), 3034));
  // The blending mode is the checked one; the panel variant has no arrange items.
  shape->blendMode = 9;
  std::vector<Item> items = Build(shape, false);
  // A blending command's id is 3200 plus the mode, so mode 9 is item 3209 and mode 0 is item 3200.
  EXPECT_TRUE(Find(items, 3209)->checked);
  EXPECT_FALSE(Find(items, 3200)->checked);
  EXPECT_FALSE(Find(items, 3018));
  // "Masks" comes only with an enabled mask.
  EXPECT_FALSE(Find(items, 3013));
  ANMask* mask = ANMask::CreateWithRectangle(L"Mask", LRectD{0, 0, 1, 1});
  ANPropertyNode::AppendChild(mask, &shape->GetMasks()->children);
  EXPECT_TRUE(Find(Build(shape), 3013));
  mask->enabled = 0;
  EXPECT_FALSE(Find(Build(shape), 3013));
}

TEST_F(ObjectMenu, SelectionMenuAndItsCommands) {
  const std::vector<Item> canvas = Build(nullptr, true);
  ASSERT_EQ(canvas.size(), 5u);
  EXPECT_EQ(canvas[0].id, 3001u);
  EXPECT_EQ(canvas[4].id, 3021u);
  EXPECT_EQ(Build(nullptr, false).size(), 1u) << "the panels' selection menu has no arrange items";
  // The menu builder has to cope with a missing composition by adding no items. The pointer is put
  // back below because the commands that follow need it.
  context.composition = nullptr;
  EXPECT_TRUE(Build(shape).empty()) << "no composition, no menu";
  context.composition = composition;

  shape->isSelected = image->isSelected = 1;
  // With a null object the handler takes only the selection menu's commands. Ids that need one
  // particular object return false even though two objects are selected.
  EXPECT_FALSE(Run(nullptr, 3022)) << "only remove and arrange belong to the selection menu";
  EXPECT_FALSE(Run(nullptr, 3200));
  // Arranging is tried before removing, because the removal takes away the two selected objects
  // that both commands act on.
  EXPECT_TRUE(Run(nullptr, 3020));
  EXPECT_EQ(recorder.Steps(), std::vector<std::wstring>{L"Bring to Front"});
  EXPECT_TRUE(Run(nullptr, 3001));
  EXPECT_EQ(recorder.Steps(), std::vector<std::wstring>{L"Remove selected objects"});
  // Five objects were added in set-up and two were selected, so 5 - 2 = 3 remain.
  EXPECT_EQ(composition->ObjectCount(), 3);
  EXPECT_EQ(recorder.Count(5006), 1) << "posted after the removal";
}

TEST_F(ObjectMenu, CommandsAnnounceOneStepBeforeTheChange) {
  recorder.watched = shape;
  EXPECT_TRUE(Run(shape, 3209));
  ASSERT_EQ(recorder.Steps(), std::vector<std::wstring>{L"Change blending mode"});
  // The recorder read the mode while 5001 was being handled. It is still 0 there and 9 after the
  // command, which proves the order of announcement and change.
  EXPECT_EQ(recorder.heard[0].blend, 0) << "announced before the mode changed";
  EXPECT_EQ(shape->blendMode, 9);
  EXPECT_EQ(recorder.Count(5006), 1);

  // Ids the table does not list reach the caller's own handler.
  EXPECT_FALSE(Run(shape, 3030));
  EXPECT_FALSE(Run(shape, 3002));

  // Flips act on the selected, unlocked objects.
  shape->isSelected = 1;
  // The command works with the switch off; the switch only decides whether the menu offers the
  // item.
  EXPECT_TRUE(Run(shape, 3034));
  EXPECT_EQ(recorder.Steps(), std::vector<std::wstring>{L"Flip Horizontal"});
  EXPECT_EQ(shape->flipFlags, AN_FLIP_HORIZONTAL);

  // Rename goes to the main window's dialog, which announces its own step.
  EXPECT_TRUE(Run(shape, 3000));
  // Taking the command and announcing a step are separate here: the handler returns true and only
  // passes 5057 on. A 5001 from it as well would give one rename two undo steps.
  EXPECT_EQ(recorder.Count(5057), 1);
  EXPECT_EQ(recorder.Count(5001), 0);

  // Edit Shape: edit mode 2, 5006 sent and 5021 posted.
  EXPECT_TRUE(Run(shape, 3012));
  EXPECT_EQ(recorder.Steps(), std::vector<std::wstring>{L"Edit shape"});
  EXPECT_EQ(composition->editMode, 2);
  EXPECT_EQ(composition->editTarget, shape);
  EXPECT_EQ(recorder.Count(5021), 1);

  // Set Duration, Adjust Speed and Change Fill open their dialogs; Cancel
  // changes nothing and announces nothing.
  for (UINT id : {3009u, 3010u, 3014u}) {
    // One instance per dialog, so that its count starts at 0 each time and the hook is gone before
    // the next id.
    CancelDialogs cancel;
    // This must be an ASSERT: without the hook nothing would cancel the modal dialog, and Run
    // would not return.
    ASSERT_TRUE(cancel.Hooked());
    const int32_t duration = shape->duration;
    const double speed = shape->speed;
    EXPECT_TRUE(Run(shape, id));
    EXPECT_EQ(cancel.shown, 1) << id;
    EXPECT_EQ(recorder.Count(5001), 0) << id;
    EXPECT_EQ(shape->duration, duration) << id;
    EXPECT_EQ(shape->speed, speed) << id;
  }

  // Delete removes the object.
  EXPECT_TRUE(Run(dummy, 3001));
  EXPECT_EQ(recorder.Steps(), std::vector<std::wstring>{L"Remove an object"});
  EXPECT_EQ(composition->ObjectCount(), 4);
}

TEST_F(ObjectMenu, AddPositionKeyOnlyAnnouncesWhenAKeyIsAdded) {
  // Keys are stored in the object's own time: the composition stands at 1500 and the shape starts
  // at 500, so the new key belongs at 1500 - 500 = 1000.
  composition->currentTime = 1500;
  shape->start = 500;
  ANPropertyPoint* position = shape->GetTransform()->GetPosition();
  // With no keys yet, the property's static value is what the new key takes over, hence the 0.25
  // expected below.
  position->track.value = ANPoint{0.25, 0.1};
  EXPECT_TRUE(Run(shape, 3003));
  EXPECT_EQ(recorder.Steps(), std::vector<std::wstring>{L"Add animation key"});
  ASSERT_EQ(position->track.KeyCount(), 1);
  EXPECT_DOUBLE_EQ(position->track.keys->time, 1000) << "at the object's time";
  EXPECT_DOUBLE_EQ(position->track.keys->value.x, 0.25);
  EXPECT_TRUE(position->track.keys->flags & AN_KEY_SELECTED);
  EXPECT_EQ(composition->editProperty, position);
  EXPECT_EQ(recorder.Count(5014), 1);
  EXPECT_EQ(recorder.Count(5017), 1) << "posted";

  // Again at the same time: no step, the key is only selected.
  position->track.keys->flags = 0;
  EXPECT_TRUE(Run(shape, 3003));
  EXPECT_EQ(recorder.Count(5001), 0);
  EXPECT_EQ(position->track.KeyCount(), 1);
  EXPECT_TRUE(position->track.keys->flags & AN_KEY_SELECTED);
}

TEST_F(ObjectMenu, AssignParentRefusesItselfAndDescendants) {
  // image is the shape's child; the shape's parent menu greys itself and
  // the image, and "None" is checked.
  image->GetTransform()->SetParent(shape->GetTransform(), 0);
  // An object must not become the child of itself or of its own descendant, as that would close a
  // loop in the chain of parents. The menu prevents it by greying those entries and still lists
  // them, so the ids of the others do not shift.
  const std::vector<Item> items = Build(shape);
  EXPECT_TRUE(Find(items, 10000)->checked);
  EXPECT_FALSE(Find(items, 10001)->enabled) << "the object itself";
  EXPECT_TRUE(Find(items, 10002)->enabled);
  EXPECT_FALSE(Find(items, 10003)->enabled) << "its child";
  EXPECT_TRUE(Find(Build(image), 10001)->checked) << "the image's parent is checked";

  // Choosing the present parent changes nothing; beyond the count is not ours.
  EXPECT_TRUE(Run(image, 10001));
  EXPECT_EQ(recorder.Count(5001), 0);
  // Five objects give the ids 10001 to 10005, so 10006 is the first one past the list and is left
  // to the caller.
  EXPECT_FALSE(Run(image, 10006));
  EXPECT_TRUE(Run(image, 10002));
  EXPECT_EQ(recorder.Steps(), std::vector<std::wstring>{L"Assign parent object"});
  EXPECT_EQ(image->GetTransform()->parent, text->GetTransform());
  EXPECT_TRUE(Run(image, 10000));
  EXPECT_EQ(image->GetTransform()->parent, nullptr);
}

TEST_F(ObjectMenu, CopyEffectsStoresEachTypeOnce) {
  InstallEffectsServices();  // the composition makes its copies through the factory
  // Copying covers the whole selection, not only the object the menu belongs to. Both objects
  // carry an effect of type 1, so two candidates must end as one stored copy.
  shape->isSelected = image->isSelected = 1;
  ANPropertyNode::AppendChild(CreateEffectNode(nullptr, 1), &shape->GetEffects()->children);
  ANPropertyNode::AppendChild(CreateEffectNode(nullptr, 1), &image->GetEffects()->children);
  EXPECT_TRUE(Run(shape, 3036));
  int stored = 0;
  for (ANNode* e = composition->copiedEffects.children; e; e = e->next) ++stored;
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(recorder.Count(5001), 0) << "copying changes no object";
}

}  // namespace
