/*
 * Builds the popup menus for object rows, effect rows, the objects tree and the choice of a
 * parent, and carries out the commands picked from them. A Show function builds a menu and passes
 * it to Track, which displays it at the cursor and destroys it; the picked id then comes to the
 * owner window as a message of its own. ANObjectMenuState links the two halves, so its
 * composition, object and effect must still be those of the clicked row when the command is
 * handled. Handlers either change the model and then notify the owner's parent, or only send a
 * code and leave the work to the receiver.
 */
#include "panels/ANObjectMenus.h"

#include "effects/ANEffectCatalogue.h"
#include "effects/ANEffectFactory.h"
#include "model/ANProject.h"
#include "panels/ANFillDialog.h"
#include "ui/window/LPostedNotifications.h"
#include "ui/window/LWindow.h"

namespace {

// Sends to the owner's parent, or to the owner itself when it has no parent. SendMessageW returns
// only after the receiver is done, so pointers passed along need to live just for the call.
// Without an owner window nothing is sent and the result is 0.
LRESULT Notify(const ANObjectMenuState* state, UINT code, WPARAM wParam, LPARAM lParam) {
  if (!state->owner || !state->owner->Window()) return 0;
  HWND parent = GetParent(state->owner->Window());
  return SendMessageW(parent ? parent : state->owner->Window(), LWM_NOTIFY_BASE + code, wParam, lParam);
}

// Callers send the name of the change before they touch the model, so the receiver still sees the
// old state; keep that order in new commands.
void Announce(const ANObjectMenuState* state, const wchar_t* name) {
  Notify(state, 5001, reinterpret_cast<WPARAM>(name), 0);
}

// Takes over the menu and destroys it, submenus included, even when there is no owner to show it
// for. Null is accepted, so a builder's result can be passed straight in.
void Track(const ANObjectMenuState* state, HMENU menu) {
  if (!menu) return;
  POINT at = {};
  GetCursorPos(&at);
  HWND owner = state->owner ? state->owner->Window() : nullptr;
  if (owner) TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr);
  DestroyMenu(menu);
}

// Looks at the top level only; an item that opens a submenu reports the id -1 and so matches no
// command.
int PositionOf(HMENU menu, UINT command) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i)
    if (GetMenuItemID(menu, i) == command) return i;
  return -1;
}

bool HasMasks(ANObject* object) {
  ANMaskList* masks = object->GetMasks();
  return masks && masks->First();
}

bool HasSoundEffects(ANObject* object) { return HasAudioEffect(object->GetEffects()); }

}  // namespace

void BuildObjectContextMenu(const ANObjectMenuState* state, HMENU menu) {
  AppendMenuW(menu, MF_STRING, kMenuCut, L"Cut");
  AppendMenuW(menu, MF_STRING, kMenuCopy, L"Copy");
  AppendMenuW(menu, MF_STRING, kMenuPaste, L"Paste");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  // Type 0 stands in when there is no state or object, which leaves out the fill item.
  const int32_t type = state && state->object ? state->object->type : 0;
  if (type == AN_TYPE_OBJECT_SHAPE || type == AN_TYPE_OBJECT_TEXT) {
    AppendMenuW(menu, MF_STRING, kMenuChangeFill, L"Change Fill");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  }
  AppendMenuW(menu, MF_STRING, kMenuShowProperties, L"Show object properties");
  AppendMenuW(menu, MF_STRING, kMenuHideProperties, L"Hide object properties");
}

// Starts from the shared object menu, adds the submenus, inserts the row's own items before "Show
// object properties" and last deletes the shared items a row does not offer.
HMENU BuildObjectRowMenu(const ANObjectMenuState* state, bool canExpand, bool canCollapse) {
  if (!state->composition || !state->object) return nullptr;
  ANObject* object = state->object;
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  BuildObjectContextMenu(state, menu);
  if (object->HasAudio()) {
    HMENU sound = CreatePopupMenu();
    HMENU effects = CreatePopupMenu();
    for (UINT id = kMenuFirstSoundEffect; id <= kMenuLastSoundEffect; ++id) {
      // Menu id minus 2502 is the effect's number: 3503 gives 1001 and 3516 gives 1014.
      // OnObjectRowMenuCommand uses the same offset, so the two must change together.
      const wchar_t* name = GetEffectName(int32_t(id - 2502));
      AppendMenuW(effects, MF_STRING, id, name ? name : L"");
    }
    // An attached submenu belongs to its parent menu, so destroying the top menu frees it too.
    AppendMenuW(sound, MF_POPUP, reinterpret_cast<UINT_PTR>(effects), L"New Effect");
    if (HasSoundEffects(object)) AppendMenuW(sound, MF_STRING, kMenuRemoveSoundEffects, L"Remove Sound Effects");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sound), L"Sound");
  }
  if (object->type != AN_TYPE_OBJECT_SOUND) {
    HMENU mask = CreatePopupMenu();
    AppendMenuW(mask, MF_STRING, kMenuNewMask, L"New Mask");
    if (HasMasks(object)) AppendMenuW(mask, MF_STRING, kMenuRemoveMasks, L"Remove All Masks");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(mask), L"Mask");
  }
  // The properties item serves as the anchor and must be looked up before the loop below deletes
  // it. It is at 4 after cut, copy, paste and a separator, or at 6 when the fill item and its
  // separator come first.
  int at = PositionOf(menu, kMenuShowProperties);
  auto insert = [&](UINT id, const wchar_t* text) {
    InsertMenuW(menu, UINT(at), MF_BYPOSITION | MF_STRING, id, text);
    // Moving on by one keeps the items in the order of the calls; a fixed position would reverse
    // them.
    ++at;
  };
  if (canExpand) insert(kMenuExpandPanels, L"Expand All Panels");
  if (canCollapse) insert(kMenuCollapsePanels, L"Collapse All Panels");
  ANObject* last = state->composition->objects;
  while (last && last->NextObject()) last = last->NextObject();
  // The first object cannot move up nor the last one down, so a sole object gets neither item.
  if (object != state->composition->objects) insert(kMenuMoveUp, L"Move Up");
  if (object != last) insert(kMenuMoveDown, L"Move Down");
  for (UINT id : {kMenuShowProperties, kMenuHideProperties, kMenuCut, kMenuCopy, kMenuPaste})
    DeleteMenu(menu, id, MF_BYCOMMAND);
  return menu;
}

void ShowObjectRowMenu(ANObjectMenuState* state, bool canExpand, bool canCollapse) {
  Track(state, BuildObjectRowMenu(state, canExpand, canCollapse));
}

bool OnObjectRowMenuCommand(ANObjectMenuState* state, UINT command) {
  ANComposition* composition = state->composition;
  ANObject* object = state->object;
  // The shared object menu's commands.
  switch (command) {
    // These commands need neither composition nor object, so they are handled before the test for
    // both.
    case kMenuCut: Notify(state, 5040, 0, 0); return true;
    case kMenuCopy: Notify(state, 5041, 0, 0); return true;
    case kMenuPaste: Notify(state, 5042, 0, 0); return true;
    case kMenuShowProperties:
    case kMenuHideProperties: return true;
  }
  if (!composition || !object) return false;
  switch (command) {
    case kMenuChangeFill: {
      HWND owner = state->owner ? state->owner->Window() : nullptr;
      HWND parent = owner ? GetParent(owner) : nullptr;
      ChangeObjectFill(owner, parent ? parent : owner, composition, object);
      return true;
    }
    case kMenuNewMask: {
      Announce(state, L"Add a mask");
      ANMaskList* masks = object->GetMasks();
      // The new mask starts as the object's bounds at the current time; an object without a mask
      // list gets none.
      ANMask* mask = masks ? ANMask::CreateWithRectangle(L"Mask", object->GetBoundsAt(composition->currentTime))
                           : nullptr;
      if (!mask) return true;
      // The mask is put into the list before it is selected there and before its pointer is sent
      // out.
      ANPropertyNode::AppendChild(mask, &masks->children);
      ANPropertyNode::SelectChild(masks, mask);
      composition->SetEditMode(object, 4);
      Notify(state, 300, reinterpret_cast<WPARAM>(object), reinterpret_cast<LPARAM>(mask));
      if (state->owner && state->owner->Window())
        PostNotifyMessage(GetParent(state->owner->Window()), LWM_NOTIFY_BASE + 5021, 0, 0);
      return true;
    }
    case kMenuCollapsePanels: Notify(state, 301, 0, 0); return true;
    case kMenuExpandPanels: Notify(state, 302, 0, 0); return true;
    case kMenuRemoveMasks:
      Announce(state, L"Remove all masks");
      // The masks are gone after this, so the notification that follows carries no pointer to one.
      if (ANMaskList* masks = object->GetMasks()) masks->DeleteChildren();
      Notify(state, 5006, 0, 0);
      return true;
    // Nothing is reordered here; the receiver gets the object and does the move.
    case kMenuMoveUp: Notify(state, 5019, reinterpret_cast<WPARAM>(object), 0); return true;
    case kMenuMoveDown: Notify(state, 5020, reinterpret_cast<WPARAM>(object), 0); return true;
    case kMenuRemoveSoundEffects:
      Announce(state, L"Remove sound effects");
      RemoveAudioEffects(object->GetEffects());
      Notify(state, 5006, 0, 0);
      return true;
  }
  if (command >= 3502 && command <= 3517) {
    Announce(state, L"Add sound effect");
    // The inverse of the menu's numbering: command 3503 creates effect 1001.
    ANEffect* node = CreateEffectNode(nullptr, int32_t(command - 2502));
    ANEffectList* list = object->GetEffects();
    if (!node || !list) {
      // The node has no list to own it yet, so it is deleted here; deleting null does nothing.
      delete node;
      return true;
    }
    ANPropertyNode::AppendChild(node, &list->children);
    SelectEffectNode(list, node);
    composition->SetEditMode(object, 1);
    Notify(state, 5004, reinterpret_cast<WPARAM>(object), 0);
    return true;
  }
  // Other ids are left to the caller, for example 3500, the effect row menu's command.
  return false;
}

HMENU BuildEffectRowMenu(const ANObjectMenuState* state) {
  HMENU menu = CreatePopupMenu();
  if (menu) AppendMenuW(menu, MF_STRING, kMenuRemoveEffect, state->effect ? L"Remove effect" : L"Remove effects");
  return menu;
}

void ShowEffectRowMenu(ANObjectMenuState* state) { Track(state, BuildEffectRowMenu(state)); }

// With an effect in the state only that one is removed, without one the whole list is emptied. The
// notification goes out in both cases, even when the object has no effect list.
bool RemoveEffectsCommand(ANObjectMenuState* state) {
  ANObject* object = state->object;
  ANEffectList* list = object ? object->GetEffects() : nullptr;
  if (state->effect) {
    Announce(state, L"Remove effect");
    if (list) RemoveEffectNode(list, state->effect);
  } else {
    Announce(state, L"Remove effects");
    if (list) list->DeleteChildren();
  }
  if (state->owner && state->owner->Window())
    PostNotifyMessage(GetParent(state->owner->Window()), LWM_NOTIFY_BASE + 5003, reinterpret_cast<WPARAM>(object), 1);
  return true;
}

void BuildParentMenu(ANComposition* composition, ANObject* object, UINT firstId, HMENU menu) {
  if (!menu || !object) return;
  ANTransform* own = FindTransform(object);
  ANTransform* parent = own ? own->parent : nullptr;
  AppendMenuW(menu, MF_STRING | (parent ? 0 : MF_CHECKED), firstId, L"None");
  if (!composition) return;
  UINT n = 1;
  // n advances for disabled objects too, so an id always gives the place in the list: with firstId
  // 4000 the third object is 4003.
  for (ANObject* o = composition->objects; o; o = o->NextObject(), ++n) {
    ANTransform* t = FindTransform(o);
    // The listed object is refused when the object lies in its parent chain.
    bool inChain = false;
    // The bound ends the walk should the parent links form a ring.
    int guard = 0;
    // Starts at the listed object's own transform. If B hangs on A and C on B, the menu for A
    // finds A in the chains of both B and C and disables them, while the menu for C leaves A and B
    // open.
    for (ANTransform* a = t; a && guard < 100000; a = a->parent, ++guard)
      if (a == own) inChain = true;
    // Needed for an object without a transform, which the walk above cannot find.
    if (o == object) inChain = true;
    UINT flags = MF_STRING;
    // Testing t first keeps an object without a transform from matching a null parent and being
    // checked.
    if (t && parent == t) flags |= MF_CHECKED;
    if (inChain) flags |= MF_GRAYED;
    AppendMenuW(menu, flags, firstId + n, o->name);
  }
}

HMENU BuildObjectTreeMenu(ANComposition* composition, ANObjectMenuState* state, ANObject* object,
                          bool propertiesHidden) {
  // Stored before the menu is built, because BuildObjectContextMenu reads the object's type from
  // the state and the later command works on the same fields.
  state->composition = composition;
  state->object = object;
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  BuildObjectContextMenu(state, menu);
  // The two items are set opposite to each other, so exactly one of them can be picked.
  EnableMenuItem(menu, kMenuShowProperties, MF_BYCOMMAND | (propertiesHidden ? MF_ENABLED : MF_GRAYED));
  EnableMenuItem(menu, kMenuHideProperties, MF_BYCOMMAND | (propertiesHidden ? MF_GRAYED : MF_ENABLED));
  if (object && object->isSelected) DeleteMenu(menu, kMenuPaste, MF_BYCOMMAND);
  return menu;
}

void ShowObjectTreeMenu(ANComposition* composition, ANObjectMenuState* state, ANObject* object,
                        bool propertiesHidden) {
  Track(state, BuildObjectTreeMenu(composition, state, object, propertiesHidden));
}

// Uses the ids of the shared menu, so OnObjectRowMenuCommand takes these commands even when the
// state holds no single object.
void ShowSelectionMenu(ANObjectMenuState* state) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, kMenuCut, L"Cut");
  AppendMenuW(menu, MF_STRING, kMenuCopy, L"Copy");
  AppendMenuW(menu, MF_STRING, kMenuPaste, L"Paste");
  Track(state, menu);
}
