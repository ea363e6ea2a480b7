/*
 * Context menus for one object or for the whole selection are built here, and their commands
 * carried out. ANObjectMenuContext links the two halves: the Show methods fill it with the owner
 * window, composition and object, and the command handler reads it after a choice. A null object
 * stands for the selection in both halves. Edits mostly follow one order: announce the step by
 * name, change the model, then notify the parent window with 5006. The canvas clears its context
 * once a command is taken, so one opening of the menu serves one command.
 */
#include "canvas/ANCanvasObjectMenu.h"

#include <cmath>

#include "canvas/ANCanvas.h"
#include "gen/LLog.h"
#include "model/ANObject.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANPropertyTree.h"
#include "panels/ANDurationDialog.h"
#include "panels/ANFillDialog.h"
#include "panels/ANObjectMenus.h"
#include "panels/ANSpeedDialog.h"
#include "product/SVarTest.h"
#include "ui/controls/LPopupMenu.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/window/LKeyCodes.h"
#include "ui/window/LPostedNotifications.h"
#include "ui/window/LWindow.h"

namespace {

// The mode is stored with its text because the numbers have gaps, so the position in the table
// can't stand for it: Lighten is the sixth entry but mode 8.
struct BlendItem {
  int mode;
  const wchar_t* text;
};
constexpr BlendItem kBlendItems[] = {
    {0, L"Normal"},          {1, L"Dissolve"},        {2, L"Dancing Dissolve"}, {3, L"Darken"},
    {4, L"Multiply"},        {8, L"Lighten"},         {9, L"Screen"},           {11, L"Overlay"},
    {16, L"Stencil Alpha"},  {17, L"Stencil Luma"},   {18, L"Silhouette Alpha"}, {19, L"Silhouette Luma"},
};

void AppendWithKey(HMENU menu, UINT id, const wchar_t* text, uint32_t key) {
  // Key 0 means the item has no shortcut, and the text goes in unformatted.
  if (!key) {
    AppendMenuW(menu, MF_STRING, id, text);
    return;
  }
  wchar_t item[260];
  FormatMenuTextWithKey(text, key, item);
  AppendMenuW(menu, MF_STRING, id, item);
}

void AppendArrangeItems(HMENU menu) {
  AppendWithKey(menu, kObjectMenuMoveForward, L"Move Forward", VK_PRIOR);
  AppendWithKey(menu, kObjectMenuMoveBackward, L"Move Backward", VK_NEXT);
  AppendWithKey(menu, kObjectMenuBringToFront, L"Bring to Front", VK_PRIOR | L_KEY_SHIFT);
  AppendWithKey(menu, kObjectMenuSendToBack, L"Send to Back", VK_NEXT | L_KEY_SHIFT);
}

bool HasEffects(ANObject* object) {
  // Copes with an object that has no effect list as well as with an empty one.
  ANEffectList* effects = object->GetEffects();
  return effects && effects->children;
}

HWND NotifyTarget(const ANObjectMenuContext* context) {
  // Notifications go to the owner's parent, or to the owner itself when it has no parent. The
  // result is null without an owner, and Send and Post then do nothing.
  HWND parent = context->owner ? GetParent(context->owner) : nullptr;
  return parent ? parent : context->owner;
}

LRESULT Send(ANObjectMenuContext* context, UINT code, WPARAM wParam, LPARAM lParam) {
  // Waits until the target has handled the message, so pointers passed along need to live only for
  // the call. The answer is 0 without a target.
  HWND target = NotifyTarget(context);
  return target ? SendMessageW(target, LWM_NOTIFY_BASE + code, wParam, lParam) : 0;
}

void Post(ANObjectMenuContext* context, UINT code, WPARAM wParam, LPARAM lParam) {
  // Returns without waiting for the target, so a pointer passed this way must still be valid when
  // the message is handled.
  if (HWND target = NotifyTarget(context)) PostNotifyMessage(target, LWM_NOTIFY_BASE + code, wParam, lParam);
}

void Announce(ANObjectMenuContext* context, const wchar_t* name) {
  // Has to run before the model changes, so that the receiver hears of the step while the old
  // state is still there.
  Send(context, 5001, reinterpret_cast<WPARAM>(name), 0);
}

// "Set Duration...": the object's duration as a timecode at the
// composition's frame rate, no longer than the object may take.
void SetDuration(ANObjectMenuContext* context) {
  ANComposition* c = context->composition;
  ANObject* o = context->object;
  // A composition without a positive frame rate gets 25, so the dialog never receives a zero or
  // negative rate.
  const double rate = c->format.frameRate > 0 ? c->format.frameRate : 25;
  const int32_t chosen = RunDurationDialog(context->owner, L"Edit Object Duration", L"object_duration",
                                           o->AllowedDuration(10800000), false, rate, o->duration);
  // The answer goes through the object's limit again, whatever the dialog returned. Comparing
  // after that means a choice cut back to the present duration makes no step.
  const int32_t duration = o->AllowedDuration(chosen);
  if (duration == o->duration) return;
  Announce(context, L"Change object duration");
  o->duration = duration;
  Send(context, 5006, 0, 0);
}

// "Adjust Speed...": the object plays at the chosen speed, its keys
// re-timed with it.
void AdjustSpeed(ANObjectMenuContext* context) {
  ANObject* o = context->object;
  const double speed = RunSpeedDialog(context->owner, o->speed);
  // Leaves without a step when the answer is not finite or is 0, when the object's present speed
  // is 0, or when the two differ by no more than 2^-52. Going from 1.0 to 1.5 passes, while
  // confirming 1.0 again does not.
  if (!std::isfinite(speed) || speed == 0 || o->speed == 0 || std::fabs(speed - o->speed) <= 0x1p-52) return;
  Announce(context, L"Change object speed");
  o->SetSpeed(speed);
  Send(context, 5006, 0, 0);
}

bool Arrange(UINT command, ANObjectMenuContext* context) {
  ANComposition* c = context->composition;
  // The four commands act on the composition's selection, not on context->object, which is why
  // they also work from the selection menu. Any other command returns false before anything is
  // announced or posted.
  switch (command) {
    case kObjectMenuMoveForward:
      Announce(context, L"Move Forward");
      c->MoveSelectedForward();
      break;
    case kObjectMenuMoveBackward:
      Announce(context, L"Move Backward");
      c->MoveSelectedBackward();
      break;
    case kObjectMenuBringToFront:
      Announce(context, L"Bring to Front");
      c->BringSelectedToFront();
      break;
    case kObjectMenuSendToBack:
      Announce(context, L"Send to Back");
      c->SendSelectedToBack();
      break;
    default: return false;
  }
  Post(context, 5006, 0, 0);
  return true;
}

// Selects the object again in the composition's present edit mode,
// keeping the selected property.
void ReapplyEditMode(ANComposition* c, ANObject* object) {
  // The property is saved before SetEditMode and put back after it, so it survives whatever that
  // call does to it. Without an edit target the object is selected in mode 0.
  ANPropertyNode* kept = c->editProperty;
  c->SetEditMode(object, c->editTarget ? c->editMode : 0);
  c->editProperty = kept;
}

void AddPositionKey(ANObjectMenuContext* context) {
  ANComposition* c = context->composition;
  ANObject* o = context->object;
  ANTransform* transform = FindTransform(o);
  ANPropertyPoint* position = transform ? transform->GetPosition() : nullptr;
  if (!position) return;
  auto& track = position->track;
  // Keys count time from the object's start: at composition time 1500 an object starting at 1000
  // gets its key at 500.
  const double t = c->currentTime - o->start;
  ANKey<ANPoint>* key = track.FindKey(t);
  // An existing key at this time is reused without announcing a step. A new one takes the track's
  // value at that moment, so the object doesn't jump there, and follows the track's setting for
  // automatic handles.
  if (!key) {
    Announce(context, L"Add animation key");
    key = track.AddKey(t, track.ValueAt(t));
    if (!key) return;
    if (track.userdata & AN_TRACK_AUTO_HANDLES) key->flags |= AN_KEY_AUTO_HANDLES;
  }
  ANKeyList::RefreshHandles(key, track);
  // A key that is already selected is left alone, because SelectOnlyKey would drop the other
  // selected keys.
  if (!(key->flags & AN_KEY_SELECTED)) c->SelectOnlyKey(key);
  ReapplyEditMode(c, o);
  // Must follow ReapplyEditMode, which puts the previously selected property back.
  c->editProperty = position;
  Send(context, 5014, reinterpret_cast<WPARAM>(o), 0);
  Send(context, 5006, 0, 0);
  Post(context, 5017, reinterpret_cast<WPARAM>(o), reinterpret_cast<LPARAM>(position));
}

bool AssignParent(UINT command, ANObjectMenuContext* context) {
  ANComposition* c = context->composition;
  ANObject* o = context->object;
  // The offset from the "none" item is a position in the object list counted from 1, and 0 leaves
  // chosen null, which removes the parent. This relies on the menu numbering its items in list
  // order.
  const UINT n = command - kObjectMenuParentNone;
  ANObject* chosen = nullptr;
  if (n > 0) {
    // For n = 3 the loop starts at the first object with at = 1, steps to the second with 2 and to
    // the third with 3, then stops. A list with fewer than n objects ends in null, and the command
    // is refused.
    UINT at = 1;
    for (chosen = c->objects; chosen && at < n; chosen = chosen->NextObject()) ++at;
    if (!chosen) return false;
  }
  ANTransform* own = FindTransform(o);
  ANTransform* parent = chosen ? FindTransform(chosen) : nullptr;
  // The command counts as handled even though nothing changes: the object or the chosen parent has
  // no transform, or that parent is already set.
  if (!own || (chosen && !parent) || own->parent == parent) return true;
  Announce(context, L"Assign parent object");
  own->SetParent(parent, c->currentTime);
  Send(context, 5006, 0, 0);
  return true;
}

}  // namespace

void BuildObjectMenu(const ANObjectMenuContext* context, HMENU menu, bool canvasVariant) {
  ANComposition* c = context->composition;
  if (!c || !menu) return;
  ANObject* o = context->object;
  // Without an object the menu is for the selection: removal, and on the canvas the four arrange
  // commands.
  if (!o) {
    AppendMenuW(menu, MF_STRING, kObjectMenuDelete, L"Remove");
    if (canvasVariant) AppendArrangeItems(menu);
    return;
  }
  AppendWithKey(menu, kObjectMenuCut, L"Cut", 'X' | L_KEY_CTRL);
  AppendWithKey(menu, kObjectMenuCopy, L"Copy", 'C' | L_KEY_CTRL);
  AppendWithKey(menu, kObjectMenuPaste, L"Paste", 'V' | L_KEY_CTRL);
  // Paste is enabled when there is something to paste and the object isn't selected.
  // ShowObjectMenu goes further and deletes the item for a selected object.
  EnableMenuItem(menu, kObjectMenuPaste,
                 MF_BYCOMMAND | (!context->nothingToPaste && !o->isSelected ? MF_ENABLED : MF_GRAYED));
  AppendWithKey(menu, kObjectMenuDelete, L"Delete", VK_DELETE);
  if (SVarIsOn(L"Yizd")) AppendMenuW(menu, MF_STRING, kObjectMenuDuplicate, L"Duplicate");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  switch (o->type) {
    case AN_TYPE_OBJECT_IMAGE:
    case AN_TYPE_OBJECT_VIDEO:
    case AN_TYPE_OBJECT_SOUND:
      AppendMenuW(menu, MF_STRING, kObjectMenuFileSource, L"File Source...");
      AppendMenuW(menu, MF_STRING, kObjectMenuAddPositionKey, L"Add Position Animation Key");
      break;
    case AN_TYPE_OBJECT_SHAPE:
      AppendMenuW(menu, MF_STRING, kObjectMenuEditShape, L"Edit Shape");
      AppendMenuW(menu, MF_STRING, kObjectMenuChangeFill, L"Change Fill");
      AppendMenuW(menu, MF_STRING, kObjectMenuAddPositionKey, L"Add Position Animation Key");
      break;
    case AN_TYPE_OBJECT_TEXT:
      AppendMenuW(menu, MF_STRING, kObjectMenuEditText, L"Edit Text");
      AppendMenuW(menu, MF_STRING, kObjectMenuChangeFill, L"Change Fill");
      break;
    default: break;
  }
  // Sounds get no entries for the anchor point, blending mode or parent.
  const bool sound = o->type == AN_TYPE_OBJECT_SOUND;
  if (!sound) AppendMenuW(menu, MF_STRING, kObjectMenuCenterAnchor, L"Center the Anchor Point");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendWithKey(menu, kObjectMenuRename, L"Rename...", VK_F2);
  AppendMenuW(menu, MF_STRING, kObjectMenuShowProperties, L"Show object properties");
  AppendMenuW(menu, MF_STRING, kObjectMenuHideProperties, L"Hide object properties");
  if (canvasVariant) AppendArrangeItems(menu);
  if (SVarIsOn(L"Lc6d")) {
    HMENU flip = CreatePopupMenu();
    // If the submenu can't be created, its entry is left out and the rest of the menu still
    // builds. Once appended, it belongs to the menu and is destroyed with it.
    if (flip) {
      AppendMenuW(flip, MF_STRING | (o->flipFlags & AN_FLIP_HORIZONTAL ? MF_CHECKED : 0),
                  kObjectMenuFlipHorizontally, L"Flip Horizontally");
      AppendMenuW(flip, MF_STRING | (o->flipFlags & AN_FLIP_VERTICAL ? MF_CHECKED : 0), kObjectMenuFlipVertically,
                  L"Flip Vertically");
      AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(flip), L"Flip");
    }
  }
  // Copying needs effects on this object, pasting needs effects copied earlier into the
  // composition. The items are greyed rather than left out, so the menu keeps its shape.
  AppendMenuW(menu, MF_STRING | (HasEffects(o) ? 0 : MF_GRAYED), kObjectMenuCopyEffects, L"Copy Effects");
  AppendMenuW(menu, MF_STRING | (c->copiedEffects.children ? 0 : MF_GRAYED), kObjectMenuPasteEffects,
              L"Paste Effects");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kObjectMenuSetDuration, L"Set Duration...");
  AppendMenuW(menu, MF_STRING, kObjectMenuAdjustSpeed, L"Adjust Speed...");
  if (!sound) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    HMENU blend = CreatePopupMenu();
    if (blend) {
      // The mode is coded into the command ID, and HandleObjectMenuCommand subtracts the same base
      // to get it back: Screen is the base plus 9.
      for (const BlendItem& item : kBlendItems)
        AppendMenuW(blend, MF_STRING, kObjectMenuFirstBlendMode + UINT(item.mode), item.text);
      // A mode outside 0 to 19 would give an ID beyond the blend range, so no item is marked for
      // it.
      if (o->blendMode >= 0 && o->blendMode <= 19)
        CheckMenuRadioItem(blend, kObjectMenuFirstBlendMode, kObjectMenuLastBlendMode,
                           kObjectMenuFirstBlendMode + UINT(o->blendMode), MF_BYCOMMAND);
      AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(blend), L"Blending Mode");
    }
    HMENU parents = CreatePopupMenu();
    if (parents) {
      BuildParentMenu(c, o, kObjectMenuParentNone, parents);
      AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(parents), L"Assign Parent");
    }
  }
  ANMaskList* masks = o->GetMasks();
  // The masks entry needs at least one enabled mask; a list with none enabled doesn't bring it up.
  if (masks && masks->HasEnabledMask()) AppendMenuW(menu, MF_STRING, kObjectMenuMasks, L"Masks");
}

bool HandleObjectMenuCommand(UINT command, ANObjectMenuContext* context) {
  // Returns whether the command was recognised, not whether something changed: a command that
  // finds nothing to do still gives true. False leaves it to the caller.
  ANComposition* c = context ? context->composition : nullptr;
  if (!c) return false;
  ANObject* o = context->object;
  if (!o) {
    // For the selection, removal is handled here and everything else goes to Arrange, which
    // refuses what it doesn't know.
    if (command != kObjectMenuDelete) return Arrange(command, context);
    Announce(context, L"Remove selected objects");
    c->RemoveSelectedObjects();
    Post(context, 5006, 0, 0);
    return true;
  }
  // The blend and parent commands are ranges, so they are tested before the switch. IDs from
  // kObjectMenuParentNone up to 0xFFFF all go to AssignParent, so a command with a case below
  // needs an ID under that base to be reached.
  if (command >= kObjectMenuFirstBlendMode && command <= kObjectMenuLastBlendMode) {
    Announce(context, L"Change blending mode");
    o->blendMode = int32_t(command - kObjectMenuFirstBlendMode);
    Send(context, 5006, 0, 0);
    return true;
  }
  if (command >= kObjectMenuParentNone && command <= 0xFFFF) return AssignParent(command, context);
  const double objectTime = c->currentTime - o->start;
  switch (command) {
    case kObjectMenuRename:
      // The rename dialog belongs to the main window, which announces the
      // step when the name changes.
      Send(context, 5057, reinterpret_cast<WPARAM>(o), 0);
      return true;
    case kObjectMenuDelete:
      Announce(context, L"Remove an object");
      // Cleared before the removal so that the context doesn't keep a pointer to the removed
      // object. The local o still serves the call.
      context->object = nullptr;
      c->RemoveObject(o);
      Post(context, 5006, 0, 0);
      return true;
    case kObjectMenuAddPositionKey: AddPositionKey(context); return true;
    case kObjectMenuFileSource: Post(context, 5011, reinterpret_cast<WPARAM>(o), 0); return true;
    case kObjectMenuSetDuration: SetDuration(context); return true;
    case kObjectMenuAdjustSpeed: AdjustSpeed(context); return true;
    case kObjectMenuChangeFill:
      // The command is swallowed for other types, which have no "Change Fill" item in the menu.
      if (o->type == AN_TYPE_OBJECT_SHAPE || o->type == AN_TYPE_OBJECT_TEXT)
        ChangeObjectFill(context->owner, NotifyTarget(context), c, o);
      return true;
    case kObjectMenuEditText:
      if (o->type != AN_TYPE_OBJECT_TEXT) return true;
      Announce(context, L"Edit text");
      // The text object's own editing flag and the composition's edit mode 8 are set together,
      // before 5006 goes out.
      static_cast<ANObjectText*>(o)->editing = 1;
      c->SetEditMode(o, 8);
      Send(context, 5006, 0, 0);
      return true;
    case kObjectMenuEditShape:
      Announce(context, L"Edit shape");
      c->SetEditMode(o, 2);
      Send(context, 5006, 0, 0);
      // Posted after the sent 5006 has returned, so the target has already dealt with the change
      // when 5021 arrives.
      Post(context, 5021, 0, 0);
      return true;
    case kObjectMenuMasks: {
      Announce(context, L"Edit masks");
      // Every mask in the list is switched on, including those that were off. One enabled mask is
      // enough to show the menu item, so the others may still be disabled here.
      if (ANMaskList* masks = o->GetMasks())
        for (ANMask* m = masks->First(); m; m = static_cast<ANMask*>(m->next)) m->enabled = 1;
      c->SetEditMode(o, 4);
      Send(context, 5006, 0, 0);
      Post(context, 5021, 0, 0);
      return true;
    }
    case kObjectMenuCenterAnchor: {
      Announce(context, L"Center anchor point");
      ANTransform* transform = FindTransform(o);
      ANPropertyPoint* anchor = transform ? transform->GetAnchor() : nullptr;
      ANPropertyPoint* position = transform ? transform->GetPosition() : nullptr;
      // Key selection is dropped when the anchor or the position is animated, before
      // CenterAnchorPoint runs. An object without keys on either leaves the selection of keys
      // elsewhere alone.
      if ((anchor && anchor->track.HasKeys()) || (position && position->track.HasKeys())) c->DeselectAllKeys();
      o->CenterAnchorPoint(objectTime);
      Send(context, 5006, 0, 0);
      return true;
    }
    case kObjectMenuShowProperties:
    case kObjectMenuHideProperties:
      ReapplyEditMode(c, o);
      // Showing and hiding differ in nothing but the code sent. No step is announced for either.
      Send(context, command == kObjectMenuShowProperties ? 5014 : 5023, reinterpret_cast<WPARAM>(o), 0);
      Send(context, 5006, 0, 0);
      return true;
    case kObjectMenuMoveForward:
    case kObjectMenuMoveBackward:
    case kObjectMenuBringToFront:
    case kObjectMenuSendToBack: return Arrange(command, context);
    // Cut, copy, paste and duplicate are passed on to the parent window, so nothing is announced
    // or changed in the model here.
    case kObjectMenuCut: Send(context, 5040, 0, 0); return true;
    case kObjectMenuCopy: Send(context, 5041, 0, 0); return true;
    case kObjectMenuPaste: Send(context, 5042, 0, 0); return true;
    case kObjectMenuDuplicate: Send(context, 5068, 0, 0); return true;
    case kObjectMenuFlipHorizontally:
    case kObjectMenuFlipVertically: {
      const bool horizontal = command == kObjectMenuFlipHorizontally;
      Announce(context, horizontal ? L"Flip Horizontal" : L"Flip Vertical");
      // Flips the selected objects, whereas the check marks in the menu show the flags of the
      // object it was opened on.
      c->FlipSelected(horizontal);
      Post(context, 5006, 0, 0);
      return true;
    }
    case kObjectMenuCopyEffects:
      // Goes over the selected objects in list order rather than taking context->object. No object
      // changes, so no step is announced.
      for (ANObject* s = c->objects; s; s = s->NextObject())
        if (s->isSelected) c->StoreEffectTypes(s->GetEffects());
      return true;
    case kObjectMenuPasteEffects: {
      ANObject* first = c->GetFirstSelectedObject();
      // With nothing selected the command ends before the announcement, so no empty step appears.
      if (!first) return true;
      Announce(context, L"Paste Effect");
      c->PasteEffectTypes(first);
      Post(context, 5003, reinterpret_cast<WPARAM>(first), 0);
      return true;
    }
    default: return false;
  }
}

// The canvas's side: the menus at the pointer and its commands.

bool BuildPanelSelectionMenu(LObjectMenuTarget* target, LPopupMenu* menu) {
  // This context lasts just for building, so a command chosen later needs one of its own. Passing
  // false leaves out the arrange items.
  ANObjectMenuContext context;
  context.owner = target->owner ? target->owner->Window() : nullptr;
  context.composition = static_cast<ANComposition*>(target->document);
  if (!context.composition || !menu->Handle()) return false;
  ::BuildObjectMenu(&context, menu->Handle(), false);
  return true;
}

// The leading :: is needed because the member hides the free function of the same name.
void ANCanvas::BuildObjectMenu(ANObjectMenuContext* context, HMENU menu) { ::BuildObjectMenu(context, menu, true); }

void ANCanvas::ShowObjectMenu(ANComposition* composition, ANObjectMenuContext* context, ANObject* object,
                              bool propertiesHidden) {
  context->owner = Window();
  context->composition = composition;
  context->object = object;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  BuildObjectMenu(context, menu);
  // Exactly one of the two property items is enabled, depending on whether the properties are
  // hidden now. The builder adds both enabled, so this has to come after it.
  EnableMenuItem(menu, kObjectMenuShowProperties, MF_BYCOMMAND | (propertiesHidden ? MF_ENABLED : MF_GRAYED));
  EnableMenuItem(menu, kObjectMenuHideProperties, MF_BYCOMMAND | (propertiesHidden ? MF_GRAYED : MF_ENABLED));
  if (object && object->isSelected) DeleteMenu(menu, kObjectMenuPaste, MF_BYCOMMAND);
  LogText(L"Canvas: the object menu opens");
  TrackPopupMenuAtCursor(menu);
  // Frees the attached submenus too. The context stays filled, because the chosen command still
  // needs it.
  DestroyMenu(menu);
}

void ANCanvas::ShowSelectionMenu(ANComposition* composition, ANObjectMenuContext* context) {
  context->owner = Window();
  context->composition = composition;
  // The null object is what makes the builder and the command handler treat the menu as one for
  // the selection.
  context->object = nullptr;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  BuildObjectMenu(context, menu);
  LogText(L"Canvas: the selection menu opens");
  TrackPopupMenuAtCursor(menu);
  DestroyMenu(menu);
}

bool ANCanvas::HandleObjectMenuCommand(UINT command) {
  // The composition pointer doubles as the sign that a menu's command may still come; without it
  // the command is refused.
  if (!menuContext_.composition) return false;
  const bool taken = ::HandleObjectMenuCommand(command, &menuContext_);
  if (taken) {
    // Clearing both pointers keeps a later command from acting on an object that may be gone by
    // then. A command that wasn't taken leaves the context as it is and triggers no refresh.
    menuContext_.composition = nullptr;
    menuContext_.object = nullptr;
    Refresh(false);
  }
  return taken;
}
