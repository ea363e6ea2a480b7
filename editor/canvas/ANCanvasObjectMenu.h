// The object context menu: the commands of one object (clipboard, rename,
// the kind's own edits, anchor, property rows, arrangement, flips, effects
// clipboard, duration, speed, blending mode, parent) and the menu of a
// selection of several objects. The canvas shows the canvas variant (with
// the four arrange items); the panels build the panel variant from the same
// table. Chosen commands come back to the owner as WM_COMMAND and go to
// HandleObjectMenuCommand, which announces each change as one undo step
// (5001, before the model changes) and reports to the owner's parent.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/controls/LObjectMenu.h"

class ANComposition;
class ANObject;

// Command ids of the object menu (blending modes 3200 + mode, parents
// 10000 + n with n counted from 1 in list order, 10000 for none).
enum : UINT {
  kObjectMenuRename = 3000,
  kObjectMenuDelete = 3001,
  kObjectMenuAddPositionKey = 3003,
  kObjectMenuFileSource = 3008,
  kObjectMenuSetDuration = 3009,
  kObjectMenuAdjustSpeed = 3010,
  kObjectMenuEditText = 3011,
  kObjectMenuEditShape = 3012,
  kObjectMenuMasks = 3013,
  kObjectMenuChangeFill = 3014,
  kObjectMenuCenterAnchor = 3015,
  kObjectMenuShowProperties = 3016,
  kObjectMenuHideProperties = 3017,
  kObjectMenuMoveForward = 3018,
  kObjectMenuMoveBackward = 3019,
  kObjectMenuBringToFront = 3020,
  kObjectMenuSendToBack = 3021,
  kObjectMenuCut = 3022,
  kObjectMenuCopy = 3023,
  kObjectMenuPaste = 3024,
  kObjectMenuDuplicate = 3025,
  kObjectMenuFlipHorizontally = 3034,
  kObjectMenuFlipVertically = 3035,
  kObjectMenuCopyEffects = 3036,
  kObjectMenuPasteEffects = 3037,
  kObjectMenuFirstBlendMode = 3200,
  kObjectMenuLastBlendMode = 3219,
  kObjectMenuParentNone = 10000,
};

// The state of an open object menu; one per menu owner. The owner window
// shows the menu and its parent receives the notifications; the object is
// null for the selection menu.
struct ANObjectMenuContext {
  HWND owner = nullptr;
  ANComposition* composition = nullptr;
  ANObject* object = nullptr;
  // Set by the main window while the object clipboard is empty.
  uint8_t nothingToPaste = 0;
  // The canvas's proportions hint was shown from this menu's owner.
  uint8_t hintShown = 0;
};

// Fills the empty popup menu: nothing without a composition; the selection
// menu without an object; else the object menu. The canvas variant adds the
// four arrange items.
void BuildObjectMenu(const ANObjectMenuContext* context, HMENU menu, bool canvasVariant);
// Carries out one command of the menu built for the context; false when the
// id is not the menu's (the caller handles it), true otherwise, even when
// nothing changed.
bool HandleObjectMenuCommand(UINT command, ANObjectMenuContext* context);
// The toolkit's object menu at the pointer (ShowObjectMenuAtCursor) for the
// panels: the panel variant's selection menu of the target's composition
// (its document). Installed by the canvas when it is made.
bool BuildPanelSelectionMenu(LObjectMenuTarget* target, LPopupMenu* menu);
