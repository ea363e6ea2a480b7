// Key editing shared by every editor of animation keys (the curve editor,
// the timeline's rows, the property rows): the key popup menu and its
// commands, the "Enable animation?" question of a value edit, and the
// sequence by which a value set at the current time makes a key there new
// or changed. The handle rules themselves (automatic, ease, linear,
// clamping) are the key list's (model/ANKey.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

#include "gen/LNumbers.h"
#include "model/ANKey.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"

class ANObject;
class ANPropertyRow;
class ANTimelineRuler;

// The commands of the key and track menus.
enum : UINT {
  kKeyCommandRemoveSelected = 3005,
  kKeyCommandClearAnimation = 3006,
  kKeyCommandEase = 3007,
  kKeyCommandLinear = 3018,
  kKeyCommandBezier = 3019,
  kKeyCommandAddKey = 30021,
};

// A key editor's notification (child code, wParam, lParam) to whatever is
// above it: a window's parent, or the chain of rows up to the tree.
using ANKeyNotify = std::function<LRESULT(UINT code, WPARAM wParam, LPARAM lParam)>;

// The state of an open key menu, owned by the window that opened it until
// its next right click.
class ANKeyMenuContext {
 public:
  HWND owner = nullptr;  // owns the popup menu
  ANTimelineRuler* ruler = nullptr;
  ANComposition* composition = nullptr;
  ANObject* object = nullptr;
  ANKeyBase* clickedKey = nullptr;
  ANPropertyRow* clickedEntry = nullptr;  // the property rows' line under a press
  int32_t clickTime = 0;                  // ms on the composition's time line
  // Sent codes: the undo steps (5001) and, for an added key, 5014 and 5006.
  ANKeyNotify send;
  // The refresh (5006) after the commands 3005 to 3019: posted, since the
  // views it rebuilds may hold the window that runs the command.
  ANKeyNotify post;

  // "Remove selected animation key(s)", "Clear animation", "Ease In/Out"
  // and the submenu "Interpolation" ("Linear", "Bezier Curve") at the mouse
  // for the key; the clicked entry and time are cleared. The chosen command
  // (0 for none); the owner hands it to OnCommand.
  UINT ShowKeyMenu(ANKeyBase* key);
  // Runs a menu command. False, doing nothing, without a clicked key or
  // entry, for a command that finds nothing to act on, and for other ids.
  // After each handled command the clicked key is forgotten.
  bool OnCommand(UINT id);

 private:
  void Send(UINT code, WPARAM wParam, LPARAM lParam) const {
    if (send) send(code, wParam, lParam);
  }
  void RecordStep(const wchar_t* name) const { Send(5001, reinterpret_cast<WPARAM>(name), 0); }
  bool ClearAnimation();
  bool SetSelectedKeysMode(int mode);
  bool EaseSelectedKeys();
  bool AddKeyAtClick();
};

// ---------------------------------------------------------------------------
// A value set at the current time.

// Steps of a value edit on a track that has keys: the key at t (within
// 2^-52) takes the value, a key being added when none lies there. Its
// automatic bit is that key's, or the track's for a new key; a key whose
// handles were set by hand keeps them, any other key gets zero handles
// before the refresh of the key and its neighbours. Null when out of memory.
template <class V>
ANKey<V>* SetKeyAtEditTime(ANKeyTrack<V>& track, double t, const V& value) {
  ANKey<V>* existing = track.FindKey(t);
  const bool automatic = existing ? (existing->flags & AN_KEY_AUTO_HANDLES) != 0
                                  : (track.userdata & AN_TRACK_AUTO_HANDLES) != 0;
  ANKey<V> saved;
  if (existing && !automatic) saved.CopyFields(*existing);
  ANKey<V>* key = track.SetKey(t, value);
  if (!key) return nullptr;
  key->prevHandleTime = saved.prevHandleTime;
  key->prevHandleValue = saved.prevHandleValue;
  key->nextHandleTime = saved.nextHandleTime;
  key->nextHandleValue = saved.nextHandleValue;
  ANKeyBase::SetAutoHandles(key, automatic);
  ANKeyList::RefreshHandles(key, track);
  return key;
}

// The "Enable animation?" question of a value edit at t on a track without
// keys: asked when t is not 0 and the once-per-run token is given; on
// "Enable" a key holding the static value goes to time 0 with the track's
// automatic bit, its handles refreshed. Whether the key was set.
struct ANAnimationAsk {
  std::function<bool()> takeToken;  // the process's gate; null never asks
  std::function<bool()> ask;        // the box; true for "Enable"
};
template <class V>
bool AskEnableAnimation(ANKeyTrack<V>& track, double t, const ANAnimationAsk& question) {
  if (NearlyEqualDouble(t, 0) || track.HasKeys()) return false;
  if (!question.takeToken || !question.takeToken()) return false;
  if (!question.ask || !question.ask()) return false;
  ANKey<V>* key = track.AddKey(0, track.value);
  if (!key) return false;
  ANKeyBase::SetAutoHandles(key, (track.userdata & AN_TRACK_AUTO_HANDLES) != 0);
  ANKeyList::RefreshHandles(key, track);
  return true;
}

// One value edit of a property at the object time t, the way every editor
// of values does it: the undo step "Change an object parameter" unless the
// gesture recorded one (stepRecorded), the question above, the property
// made the composition's current one; without keys the static value
// changes (5003 with the object); otherwise SetKeyAtEditTime, the vertices
// deselected and the key selected alone, then 5002 with the object and 5005
// (stepRecorded) or 5006. The key set, or null for a static change.
struct ANValueEdit {
  ANComposition* composition = nullptr;
  ANObject* object = nullptr;
  ANKeyNotify send;
  ANAnimationAsk question;
  bool stepRecorded = false;
};
template <class Property, class V>
ANKeyBase* ChangeValueAtEditTime(const ANValueEdit& edit, Property* property, double t, const V& value) {
  auto send = [&](UINT code, WPARAM wParam) {
    if (edit.send) edit.send(code, wParam, 0);
  };
  if (!edit.stepRecorded) send(5001, reinterpret_cast<WPARAM>(L"Change an object parameter"));
  AskEnableAnimation(property->track, t, edit.question);
  if (edit.composition) edit.composition->editProperty = property;
  if (!property->track.HasKeys()) {
    property->track.value = value;
    send(5003, reinterpret_cast<WPARAM>(edit.object));
    return nullptr;
  }
  ANKeyBase* key = SetKeyAtEditTime(property->track, t, value);
  if (key && edit.composition) {
    edit.composition->DeselectAllVertices();
    edit.composition->SelectOnlyKey(key);
  }
  send(5002, reinterpret_cast<WPARAM>(edit.object));
  send(edit.stepRecorded ? 5005 : 5006, 0);
  return key;
}
