/*
 * Runs the key popup menu and carries out its commands on the keys of one object. ShowKeyMenu
 * stores the clicked key and returns the chosen id, which the owner then passes to OnCommand. The
 * commands that work on keys gather references to them from the object's property tree, act
 * through these, and free the list. Undo steps are sent before the change they belong to.
 */
#include "ANKeyMenuContext.h"

#include <cwchar>

#include "ANPropertyRow.h"
#include "gen/LLog.h"
#include "model/ANNode.h"
#include "model/ANObject.h"

namespace {

// The references to the keys of the object's whole property tree; the
// caller deletes the list.
ANKeyRef* ObjectKeys(ANObject* object) {
  ANKeyRef* list = nullptr;
  if (object) ANPropertyNode::CollectKeys(object, &list);
  return list;
}

}  // namespace

UINT ANKeyMenuContext::ShowKeyMenu(ANKeyBase* key) {
  clickedKey = key;
  clickedEntry = nullptr;
  clickTime = 0;
  HMENU menu = CreatePopupMenu();
  HMENU interpolation = CreatePopupMenu();
  // Until it is appended, the submenu is not owned by the main menu, so each one that was created
  // is destroyed by itself here.
  if (!menu || !interpolation) {
    if (menu) DestroyMenu(menu);
    if (interpolation) DestroyMenu(interpolation);
    return 0;
  }
  AppendMenuW(menu, MF_STRING, kKeyCommandRemoveSelected, L"Remove selected animation key(s)");
  AppendMenuW(menu, MF_STRING, kKeyCommandClearAnimation, L"Clear animation");
  AppendMenuW(menu, MF_STRING, kKeyCommandEase, L"Ease In/Out");
  AppendMenuW(interpolation, MF_STRING, kKeyCommandLinear, L"Linear");
  AppendMenuW(interpolation, MF_STRING, kKeyCommandBezier, L"Bezier Curve");
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(interpolation), L"Interpolation");
  POINT p = {};
  GetCursorPos(&p);
  // TPM_RETURNCMD makes the call return the chosen id instead of sending a WM_COMMAND to the
  // owner; 0 means that nothing was chosen.
  const UINT chosen = UINT(TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, p.x, p.y, 0, owner, nullptr));
  DestroyMenu(menu);  // with the submenu
  return chosen;
}

bool ANKeyMenuContext::OnCommand(UINT id) {
  if (!composition || (!clickedKey && !clickedEntry)) return false;
  bool handled = false;
  switch (id) {
    case kKeyCommandRemoveSelected:
      RecordStep(L"Remove selected animation key(s)");
      composition->RemoveSelectedKeys();
      handled = true;
      break;
    case kKeyCommandClearAnimation: handled = ClearAnimation(); break;
    case kKeyCommandEase: handled = EaseSelectedKeys(); break;
    case kKeyCommandLinear: handled = SetSelectedKeysMode(0); break;
    case kKeyCommandBezier: handled = SetSelectedKeysMode(1); break;
    case kKeyCommandAddKey: handled = AddKeyAtClick(); break;
    default: return false;
  }
  if (!handled) return false;
  wchar_t line[64];
  swprintf(line, 64, L"Key menu: command %u", unsigned(id));
  LogText(line);
  // Adding a key has already sent its own 5006, so only the other commands post one.
  if (id != kKeyCommandAddKey && post) post(5006, 0, 0);
  clickedKey = nullptr;
  return true;
}

bool ANKeyMenuContext::ClearAnimation() {
  ANKeyRef* keys = ObjectKeys(object);
  // The property of a clicked key is found by searching the references; without one, the clicked
  // row supplies it. The list can go before the keys are removed because only the property pointer
  // is used afterwards.
  ANProperty* property = clickedKey ? ANKeyRef::FindOwner(keys, clickedKey) : nullptr;
  if (!property && clickedEntry) property = clickedEntry->Property();
  ANKeyRef::DeleteList(&keys);
  if (!property || !object) return false;
  RecordStep(L"Clear animation");
  // Key by key: the last one leaves its value as the static value.
  VisitKeyTrack(property, [](auto& track) {
    while (track.keys) track.RemoveKey(track.keys);
  });
  return true;
}

bool ANKeyMenuContext::EaseSelectedKeys() {
  RecordStep(L"Ease In/Out");
  ANKeyRef* keys = ObjectKeys(object);
  for (ANKeyRef* k = keys; k; k = k->next)
    if (k->IsSelected()) k->ApplyEase();
  ANKeyRef::DeleteList(&keys);
  return true;
}

bool ANKeyMenuContext::SetSelectedKeysMode(int mode) {
  RecordStep(L"Change interpolation type");
  ANKeyRef* keys = ObjectKeys(object);
  for (ANKeyRef* k = keys; k; k = k->next) {
    if (!k->IsSelected() || !k->owner) continue;
    VisitKeyTrack(k->owner, [&](auto& track) {
      using Key = typename std::remove_reference_t<decltype(track)>::Key;
      // The cast holds because the key belongs to the track of its owner, which is the track being
      // visited. Mode 0 is linear and 1 is Bezier.
      SetKeyAutoMode(track, static_cast<Key*>(k->key), mode);
    });
  }
  ANKeyRef::DeleteList(&keys);
  return true;
}

bool ANKeyMenuContext::AddKeyAtClick() {
  ANProperty* property = clickedEntry ? clickedEntry->Property() : nullptr;
  if (!property || !object) return false;
  switch (property->type) {
    case AN_TYPE_PROPERTY_NUMBER:
    case AN_TYPE_PROPERTY_POINT:
    case AN_TYPE_PROPERTY_COLOR:
    case AN_TYPE_PROPERTY_GRADIENT:
    case AN_TYPE_PROPERTY_TEXT:
    case AN_TYPE_PROPERTY_SHAPE_PATH: break;
    default: return false;
  }
  // The click is in composition time, while the track counts from the start of the object: a click
  // at 2500 on an object starting at 1000 means 1500.
  const double t = double(clickTime) - object->start;
  ANKeyBase* key = nullptr;
  VisitKeyTrack(property, [&](auto& track) {
    auto* k = track.FindKey(t);
    if (!k) {
      RecordStep(L"Add animation key");
      // The new key takes the value the track already has at this time. If a key lies there, it is
      // reused and no undo step is recorded.
      k = track.AddKey(t, track.ValueAt(t));
      if (!k) return;
      ANKeyBase::SetAutoHandles(k, (track.userdata & AN_TRACK_AUTO_HANDLES) != 0);
    }
    ANKeyList::RefreshHandles(k, track);
    key = k;
  });
  if (!key) return false;
  // A key that is already selected keeps the rest of the selection with it.
  if (!(key->flags & AN_KEY_SELECTED)) composition->SelectOnlyKey(key);
  composition->editProperty = property;
  composition->currentTime = clickTime;
  composition->SetEditMode(object, composition->editMode);
  Send(5014, reinterpret_cast<WPARAM>(object), 0);
  Send(5006, 0, 0);
  return true;
}
