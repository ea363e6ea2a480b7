// The main window's fixed tables: the menu table, the command bar's tabs
// and buttons, and the two accelerator tables; with the steps that turn
// them into the live menu bar and command bar. The steps that need no
// window are kept apart from it so that they can be checked on their own.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/bars/LCommandBar.h"

// ---- The menu table ----

// One record of a menu table: id -1 with a text opens a submenu, a negative
// id without text closes it, id 0 without text is a separator, an id below
// -1 stands for its absolute value; icon -1 means no picture.
struct ANMainMenuRecord {
  int16_t id;
  const wchar_t* text;
  int16_t icon;
};

// The menu table as stored.
extern const ANMainMenuRecord kMainMenuTable[];
extern const int kMainMenuTableCount;

// The command of a record (the absolute value of an id below -1).
inline UINT MenuRecordCommand(const ANMainMenuRecord& record) { return UINT(record.id < -1 ? -record.id : record.id); }

// Removes the first record whose stored id equals the command and lowers
// the count by one; nothing changes when no record matches.
void RemoveMenuRecord(ANMainMenuRecord* table, int command, int* count);

// The feature switches the menu bar depends on.
struct ANMainMenuSwitches {
  bool recentFilesAtBottom = false;  // "Recent Project Files" last in the File menu
  bool character = false;            // the character wizard
};

// The records the menu bar is built from (the whole table, the recent-files
// item moved, the character wizard and the special effects taken out) into
// out; answers the count (at most capacity).
int PrepareMainMenuRecords(const ANMainMenuSwitches& switches, ANMainMenuRecord* out, int capacity);

// Appends the records to the menu bar: submenus, separators and items, each
// item's text followed by a tab and the name of the first key of the table
// that sends its command. The recent-files item (9049) becomes an empty
// submenu with that id. False when a menu could not be made.
bool AppendMenuRecords(HMENU bar, const ANMainMenuRecord* records, int count, const LCommandBarKeyDef* keys,
                       int keyCount);

// What the menu bar needs besides its records.
struct ANMainMenuOptions {
  ANMainMenuSwitches switches;
  // "-open" or "-create" was given exactly (case matters): the hand-off
  // item "Finish with export to Montello" stays.
  bool handOff = false;
  // The frame's Help menu is added (false in tests that look at the
  // window's own menus alone).
  bool helpMenu = true;
};

// Builds the whole menu bar into an empty bar: the records, the Help menu,
// the separators before the character wizard and "Remove Effects", the
// audio effects of the Sound Effects submenu, the hand-off item only for a
// hand-off start. False when it could not be made.
bool FillMainMenuBar(HMENU bar, const ANMainMenuOptions& options);

// The hand-off item is wanted: at least two arguments (the program path
// counts) and one of them equals "-open" or "-create" exactly.
bool WantsHandOffMenuItem(const wchar_t* const* argv, int argc);

// ---- Effects ----

// The command of an effect type of the kind: a video type 1 to 124 gives
// 2500 + type, an audio type 1001 to 1014 gives type + 1625 (2626 to 2639);
// a type of the other kind, or no effect type at all, gives UINT(-1).
UINT EffectCommandId(int effectType, bool audio);
// The Help menu's tutorial pages: "Video Tutorials" (9021 on) before the
// technical support item (9006), and a separator before About (9090).
void AddVideoTutorialsMenu(HMENU bar);

// ---- The command bar ----

// The feature switches the command bar depends on.
struct ANCommandBarSwitches {
  bool saveButtonsFirst = false;  // Home: the save buttons at the front
  bool addObjectsText = false;    // 2025 is "Add Objects", else "New Object"
  bool editTab = false;           // the Edit tab instead of the Home's own edit buttons
  bool flip = false;              // the four-letter switch that keeps Flip with the Edit tab
  bool drawTab = false;           // the second Object tab and the Draw tab
  bool helpTab = false;           // the Help tab
  bool sketch = false;            // the Sketch button
  bool separateEffects = false;   // Effects and Sound Effects instead of Effect
  bool character = false;         // the Character button
  bool openDropDown = false;      // Open with the recent projects' drop-down (2113), else plain Open (2052)
};

// The button of a command as every tab shows it (the caption of 2025 by the
// switch); null for a command without a button.
const LCommandBarButtonDef* FindMainCommandBarButton(UINT command, bool addObjectsText);

// The tab definitions and their buttons, made for one set of switches. The
// command bar copies what it keeps.
struct ANCommandBarTables {
  LCommandBarButtonDef home[28];
  LCommandBarButtonDef edit[13];
  LCommandBarButtonDef object[29];
  LCommandBarButtonDef object2[23];
  LCommandBarButtonDef draw[6];
  LCommandBarButtonDef help[4];
  LCommandBarButtonDef suite[7];
  LCommandBarMenuDef tabs[8];
};
// Fills the tables: seven tabs (Home, Edit, Object, second Object, Draw,
// Help, Suite) and the end record.
void MakeMainCommandBarTabs(bool saveButtonsFirst, bool addObjectsText, ANCommandBarTables* out);
// The ordinary Home order (whatever the switch), as the search index lists
// it; 28 records.
void MakeOrdinaryHomeButtons(bool addObjectsText, LCommandBarButtonDef out[28]);

// Hides the tabs and buttons the switches remove, and Eraser, Fill and Draw
// always; nothing without a bar.
void HideMainCommandBarItems(LCommandBar** holder, const ANCommandBarSwitches& switches);

// ---- Shortcut keys ----

constexpr int kMainAcceleratorCount = 57;
constexpr int kSketchAcceleratorCount = 7;

// The key of a character on a keyboard layout, VkKeyScanW's form: the low
// byte the key, the high byte its shift state.
using ANKeyScanFunction = SHORT (*)(WCHAR character);

// The tables with their keyboard-layout entries filled through the scan
// (the key that types the character, its shift state dropped; Shift added
// where the table says so).
void FillMainAcceleratorTable(LCommandBarKeyDef out[kMainAcceleratorCount], ANKeyScanFunction scan);
void FillSketchAcceleratorTable(LCommandBarKeyDef out[kSketchAcceleratorCount], ANKeyScanFunction scan);

// The program's tables, filled for the layout active at their first use
// (the window's constructor, before any window exists).
const LCommandBarKeyDef* MainAcceleratorTable();
const LCommandBarKeyDef* SketchAcceleratorTable();

// The command of the first entry of the key code; 0 when none.
UINT AcceleratorCommand(const LCommandBarKeyDef* table, int count, uint32_t keyCode);
// The key code of the first entry of the command; 0 when none.
uint32_t AcceleratorKeyOf(const LCommandBarKeyDef* table, int count, UINT command);
