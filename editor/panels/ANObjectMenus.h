// The popup menus of objects outside the canvas: the object row menu (with
// its sound-effect and mask submenus, panel expansion and object order), the
// effect row menu, the parent-object menu and the objects tree's menu. They
// build on the shared object context menu; its commands come back to the
// owner window as WM_COMMAND and go to OnObjectRowMenuCommand.
#pragma once

#include <windows.h>

class ANComposition;
class ANEffect;
class ANObject;
class LWindow;

// Command ids of these menus.
enum : UINT {
  kMenuNewMask = 3002,
  kMenuChangeFill = 3014,
  kMenuCollapsePanels = 3004,
  kMenuExpandPanels = 3005,
  kMenuShowProperties = 3016,
  kMenuHideProperties = 3017,
  kMenuRemoveMasks = 3020,
  kMenuCut = 3022,
  kMenuCopy = 3023,
  kMenuPaste = 3024,
  kMenuMoveUp = 3030,
  kMenuMoveDown = 3031,
  kMenuRemoveEffect = 3500,
  kMenuRemoveSoundEffects = 3501,
  kMenuFirstSoundEffect = 3503,  // to 3516: audio effects 1001 to 1014
  kMenuLastSoundEffect = 3516,
};

struct ANObjectMenuState {
  LWindow* owner = nullptr;  // receives the codes
  ANComposition* composition = nullptr;
  ANObject* object = nullptr;
  ANEffect* effect = nullptr;  // effect rows: null for the effects group row
};

// The shared object context menu (cut, copy, paste, the properties items)
// into an empty popup menu.
void BuildObjectContextMenu(const ANObjectMenuState* state, HMENU menu);
// The object row menu, built and not shown (null without composition and
// object); the caller destroys it.
HMENU BuildObjectRowMenu(const ANObjectMenuState* state, bool canExpand, bool canCollapse);
void ShowObjectRowMenu(ANObjectMenuState* state, bool canExpand, bool canCollapse);
// True when the command was taken.
bool OnObjectRowMenuCommand(ANObjectMenuState* state, UINT command);
HMENU BuildEffectRowMenu(const ANObjectMenuState* state);
void ShowEffectRowMenu(ANObjectMenuState* state);
bool RemoveEffectsCommand(ANObjectMenuState* state);
// "None" (first id, checked without a parent), then each object of the
// composition (first id + n, counting from 1) with its name, checked for the
// current parent, disabled for the object and its descendants.
void BuildParentMenu(ANComposition* composition, ANObject* object, UINT firstId, HMENU menu);
// The objects tree's menu: the object context menu with "Show object
// properties" enabled while hidden and "Hide object properties" while not;
// no "Paste" for a selected object.
HMENU BuildObjectTreeMenu(ANComposition* composition, ANObjectMenuState* state, ANObject* object,
                          bool propertiesHidden);
void ShowObjectTreeMenu(ANComposition* composition, ANObjectMenuState* state, ANObject* object,
                        bool propertiesHidden);
// The menu of several selected objects (cut, copy, paste).
void ShowSelectionMenu(ANObjectMenuState* state);
