// The menu bar, the command bar's tabs and buttons and the shortcut keys of
// the main window, and the search index built from them.
#include <cwchar>
#include <new>

#include "effects/ANEffectCatalogue.h"
#include "gen/LLog.h"
#include "mainwindow/ANMainMenus.h"
#include "mainwindow/ANMainWindow.h"
#include "panels/ANFeatureSearchIndex.h"
#include "panels/ANSearchBox.h"
#include "product/LSiblingPrograms.h"
#include "product/SVarTest.h"
#include "ui/window/LKeyCodes.h"
#include "ui/window/LOwnLoopDialog.h"

// ---- The menu table ----

const ANMainMenuRecord kMainMenuTable[] = {
    {-1, L"&File", -1},
    {2018, L"New Project", -1},
    {2009, L"New Composition...", -1},
    {2012, L"Open Project...", -1},
    {9049, L"Recent Project Files", -1},
    {2019, L"Save Project", -1},
    {2011, L"Save Project File As...", -1},
    {2061, L"Save Video...", -1},
    {2035, L"Save HTML5...", -1},
    {0, nullptr, -1},
    {2108, L"Load Sample Project...", -1},
    {2002, L"Load Media Files...", -1},
    {0, nullptr, -1},
    {-1, L"Cloud Upload/Download", -1},
    {2059, L"Save Project to Dropbox", 731},
    {2056, L"Download Project from Dropbox", 731},
    {2062, L"Save Project to Google Drive", 737},
    {2057, L"Download Project from Google Drive", 737},
    {2063, L"Save Project to Microsoft OneDrive", 740},
    {2058, L"Download Project from Microsoft OneDrive", 740},
    {-2, nullptr, -1},
    {0, nullptr, -1},
    {2110, L"Back Up Project Files To Folder...", -1},
    {2109, L"Video Tutorials", -1},
    {-2, nullptr, -1},

    {-1, L"&Edit", -1},
    {2013, L"Undo", -1},
    {2014, L"Redo", -1},
    {0, nullptr, -1},
    {2015, L"Cut", -1},
    {2016, L"Copy", -1},
    {2017, L"Paste", -1},
    {0, nullptr, -1},
    {2020, L"Select All", -1},
    {2032, L"Delete", -1},
    {0, nullptr, -1},
    {2001, L"&Options...", -1},
    {-2, nullptr, -1},

    {-1, L"Object", -1},
    {2003, L"Add Media File", -1},
    {2073, L"Add Line", -1},
    {2005, L"Add Rectangle", -1},
    {2006, L"Add Ellipse", -1},
    {2007, L"Add Custom Shape", -1},
    {2076, L"Add Poly Line", -1},
    {2077, L"Add Bezier Curve", -1},
    {2008, L"Add Text", -1},
    {2024, L"Add Parent Object", -1},
    {2069, L"Draw in an External Drawing Program...", -1},
    {2343, L"Character Wizard...", -1},
    {0, nullptr, -1},
    {2033, L"Add Images From Qorvel Stock Art", -1},
    {2034, L"Add Audio From Qorvel Sound Effect Library...", -1},
    {2064, L"Record Audio", -1},
    {0, nullptr, -1},
    {-1, L"Effects", -1},
    {2501, L"Black and White", -1},
    {2502, L"Sepia", -1},
    {2503, L"Negative", -1},
    {2507, L"Edge Detection", -1},
    {2508, L"Posterize", -1},
    {2505, L"Noise", -1},
    {2506, L"Brightness", -1},
    {2515, L"Pixelate", -1},
    {2516, L"Blur / Sharpen", -1},
    {2524, L"Saturation", -1},
    {2525, L"Hue", -1},
    {2526, L"Temperature", -1},
    {2532, L"Tint", -1},
    {2537, L"Two-Tone", -1},
    {2540, L"Tiles", -1},
    {2531, L"Green Screen", -1},
    {-1, L"Special Effects", -1},
    {2582, L"Balloons", -1},
    {2584, L"Snow", -1},
    {2583, L"Snowflakes", -1},
    {-2, nullptr, -1},
    {2026, L"Remove Effects", -1},
    {-2, nullptr, -1},
    {-1, L"Sound Effects", -1},
    {2031, L"Remove Sound Effects", -1},
    {-2, nullptr, -1},
    {-1, L"Mask", -1},
    {2022, L"New Mask", -1},
    {2023, L"Remove All Masks", -1},
    {-2, nullptr, -1},
    {-2, nullptr, -1},

    {2040, L"Finish with export to Montello", -1},

    {-1, L"Control", -1},
    {2094, L"Play", -1},
    {-2100, L"Play Normal Speed", -1},
    {-2101, L"Play Slow Speed", -1},
    {-2102, L"Play Fast Speed", -1},
    {2099, L"Loop Play", -1},
    {0, nullptr, -1},
    {10002, L"Stop", -1},
    {0, nullptr, -1},
    {2105, L"Go To Start", -1},
    {2106, L"Go To End", -1},
    {2104, L"Step Forward", -1},
    {2103, L"Step Back", -1},
    {2096, L"Fast Forward", -1},
    {2095, L"Rewind", -1},
    {-2, nullptr, -1},
};
// Taken from the array itself, so a new record is counted without further change. It is also the
// smallest buffer that PrepareMainMenuRecords accepts.
const int kMainMenuTableCount = int(sizeof kMainMenuTable / sizeof kMainMenuTable[0]);

namespace {

// Size of the working copy in FillMainMenuBar. Keep it at or above kMainMenuTableCount, now 104,
// because PrepareMainMenuRecords hands back 0 records for a smaller buffer.
constexpr int kMenuCapacity = 160;

// The missing text tells an end record from a command with a negative id such as -2100, and the
// negative id tells it from a separator, whose id is 0.
bool IsSubmenuEnd(const ANMainMenuRecord& r) { return !r.text && r.id < 0; }

// Moves the record at `from` to just before `to` (to > from); the records
// between move up one place.
void MoveRecordBefore(ANMainMenuRecord* table, int from, int to) {
  // The record is saved first because the shift overwrites its place. With from 4 and to 24,
  // records 5 to 23 move to 4 to 22 and the saved one lands at 23.
  const ANMainMenuRecord moved = table[from];
  for (int i = from; i + 1 < to; ++i) table[i] = table[i + 1];
  table[to - 1] = moved;
}

// The end record of the submenu that starts at `open`; -1 when unbalanced.
int SubmenuEnd(const ANMainMenuRecord* table, int count, int open) {
  // Counts openings against ends, so a nested submenu does not close the outer one. For File at 0,
  // the cloud submenu raises the depth to 2 at record 13, record 20 lowers it to 1, and record 24
  // brings it to 0 and is returned.
  int depth = 0;
  for (int i = open; i < count; ++i) {
    if (table[i].id == -1 && table[i].text)
      ++depth;
    else if (IsSubmenuEnd(table[i]) && --depth == 0)
      return i;
  }
  return -1;
}

// The menu item of a command anywhere in the bar: its menu and position.
bool FindMenuItem(HMENU menu, UINT command, HMENU* owner, int* position) {
  // Searches depth first and stops at the first match. When the command is absent, owner and
  // position keep the caller's values, so they may be used only after a true result.
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    HMENU sub = GetSubMenu(menu, i);
    // GetMenuItemID gives -1 for an item that opens a submenu, so such an item is not matched by
    // its own id; its contents are reached by the recursive call below.
    if (GetMenuItemID(menu, i) == command) {
      *owner = menu;
      *position = i;
      return true;
    }
    if (sub && FindMenuItem(sub, command, owner, position)) return true;
  }
  return false;
}

// Does nothing when the command is not in the bar, so callers need not test whether an optional
// item was built.
void InsertSeparatorBefore(HMENU bar, UINT command) {
  HMENU owner = nullptr;
  int position = 0;
  if (FindMenuItem(bar, command, &owner, &position))
    InsertMenuW(owner, UINT(position), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
}

// Each new item goes directly above the anchor and below those inserted earlier. Repeated calls
// with the same anchor therefore keep the order of the calls, which the loops over sound effects
// and tutorial rows rely on.
void InsertItemBefore(HMENU bar, UINT before, UINT command, const wchar_t* text) {
  HMENU owner = nullptr;
  int position = 0;
  if (FindMenuItem(bar, before, &owner, &position))
    InsertMenuW(owner, UINT(position), MF_BYPOSITION | MF_STRING, command, text);
}

// Takes the item out by position in the menu that owns it, and leaves the bar alone when the
// command is not found.
void RemoveItem(HMENU bar, UINT command) {
  HMENU owner = nullptr;
  int position = 0;
  if (FindMenuItem(bar, command, &owner, &position)) DeleteMenu(owner, UINT(position), MF_BYPOSITION);
}

// "on" of a switch pair is its first name.
bool SwitchOn(const char* on, const char* off) { return SVarTestVariant(on, off) == 0; }

ANMainMenuSwitches ProgramMenuSwitches() {
  ANMainMenuSwitches s;
  s.recentFilesAtBottom = SwitchOn("KESTROVARecentfilesbottomon", "KESTROVARecentfilesbottomoff");
  // ProgramCommandBarSwitches asks about the same pair of names for its own character switch, so
  // change both places together or the menu item 2343 and the button 2343 can disagree.
  s.character = SwitchOn("KESTROVACharacteranimateon", "KESTROVACharacteranimateoff");
  return s;
}

ANCommandBarSwitches ProgramCommandBarSwitches() {
  ANCommandBarSwitches s;
  s.saveButtonsFirst = SwitchOn("KESTROVASavevideohtml5on", "KESTROVASavevideohtml5off");
  s.addObjectsText = SwitchOn("KESTROVAAddobjectstexton", "KESTROVAAddobjectstextoff");
  s.editTab = SwitchOn("KESTROVAEdittabon", "KESTROVAEdittaboff");
  // This switch and openDropDown are read by SVarIsOn with a single name; the others compare a
  // pair through SwitchOn.
  s.flip = SVarIsOn(L"Wjke");
  s.drawTab = SwitchOn("KESTROVADrawtabon", "KESTROVADrawtaboff");
  s.helpTab = SwitchOn("KESTROVAHelptabon", "KESTROVAHelptaboff");
  s.sketch = SwitchOn("KESTROVASketchobjtabon", "KESTROVASketchobjtaboff");
  s.separateEffects = SwitchOn("KESTROVASeparateefxtbon", "KESTROVASeparateefxtboff");
  s.character = SwitchOn("KESTROVACharacteranimateon", "KESTROVACharacteranimateoff");
  s.openDropDown = SVarIsOn(L"PR2f");
  return s;
}

// ---- The buttons ----

const LCommandBarButtonDef kMainButtons[] = {
    {2051, -443, L"New Project", L"Create a New Project", 0, 0},
    {2052, -444, L"Open Project", L"Open an Existing Project", 0, 0},
    {2113, -444, L"Open Project", L"Open an Existing Project", L_CB_STYLE_SPLIT, 0},
    {2002, -437, L"Load Media", L"Add media file sources", 0, 0},
    {2343, -438, L"Character", L"Create a character animation easily", 0, 0},
    {2025, -442, L"New Object", L"Add a new object to the composition", L_CB_STYLE_DROPDOWN, 0},
    {2069, -461, L"Draw", L"Draw in an external drawing program to add to your project", L_CB_STYLE_CHECK, 0},
    {2087, -462, L"Drawing Tools", L"Drawing Tools", L_CB_STYLE_DROPDOWN, 0},
    {2008, -561, L"Add Text", L"Add a new text object to the composition", L_CB_STYLE_CHECK, 0},
    {2055, -440, L"Background", L"Set Background", 0, 0},
    {2027, -436, L"Mask", L"Add a new mask to the selected object", 0, 0},
    {2030, -435, L"Effect", L"Add a new effect to the selected object", L_CB_STYLE_DROPDOWN, 0},
    {2348, -560, L"Effects", L"Add an effect to the selected shape, image or video object(s)", L_CB_STYLE_DROPDOWN, 0},
    {2349, -559, L"Sound Effects", L"Add a sound effect to the selected audio(s)", L_CB_STYLE_DROPDOWN, 0},
    {2053, -441, L"Blending Mode", L"Select blending mode for the selected object", L_CB_STYLE_DROPDOWN, 0},
    {2013, -452, L"Undo", L"Undo the last action", 0, 0},
    {2014, -453, L"Redo", L"Redo the last action", 0, 0},
    {2015, -454, L"Cut", L"Cut selected items into the clipboard", 0, 0},
    {2016, -455, L"Copy", L"Copy selected items into the clipboard", 0, 0},
    {2017, -456, L"Paste", L"Paste clipboard contents", 0, 0},
    {2060, -447, L"Save Video", L"Save active composition as a video", L_CB_STYLE_DROPDOWN, 0},
    {2035, -445, L"Save HTML5", L"Save active composition as HTML5", 0, 0},
    {2001, -446, L"Options", L"Adjust settings and options", 0, 0},
    {2071, -430, L"Select", L"Select any object", L_CB_STYLE_CHECK, 0},
    {2020, -457, L"Select All", L"Select all items in the active panel", 0, 0},
    {2032, -458, L"Delete", L"Remove selected item", 0, 0},
    {2371, -459, L"Flip", L"Flip an object horizontally or vertically", L_CB_STYLE_DROPDOWN, 0},
    {2003, -437, L"Load Media", L"Add a new object from a media file to the composition", 0, 0},
    {2072, -413, L"Pencil", L"Draw a free-form shape with the pencil", L_CB_STYLE_CHECK, 0},
    {2073, -606, L"Line", L"Draw a line", L_CB_STYLE_CHECK, 0},
    {2074, -350, L"Fill", L"Fill an area", L_CB_STYLE_CHECK, 0},
    {2075, -349, L"Eraser", kEraserSelectTip, L_CB_STYLE_CHECK, 0},
    {2005, -451, L"Rectangle", L"Add a new rectangle shape object to the composition", L_CB_STYLE_CHECK, 0},
    {2006, -450, L"Ellipse", L"Add a new ellipse shape object to the composition", L_CB_STYLE_CHECK, 0},
    {2007, -448, L"Custom Shape", L"Add a new custom shape object to the composition", L_CB_STYLE_CHECK, 0},
    {2347, -449, L"Sketch", L"Draw a new object", L_CB_STYLE_CHECK, 0},
    {2076, -608, L"Poly Line", L"Make a free-form poly line", L_CB_STYLE_CHECK, 0},
    {2077, -607, L"Bezier Curve", L"Create a smooth curved line by using control points", L_CB_STYLE_CHECK, 0},
    {2010, -561, L"Text", L"Add a new text object to the composition", L_CB_STYLE_CHECK, 0},
    {2024, -434, L"Parent", L"Add a new parent object to the composition", 0, 0},
    {2033, -548, L"Stock Art", L"Download images from the Qorvel Stock Art", 0, 0},
    {2034, -549, L"Sound Library", L"Download sound clips from the Qorvel Stock Sound Library", 0, 0},
    {2064, -460, L"Record Audio", L"Record audio and add as object", 0, 0},
    {2028, -433, L"Composition", L"Add a nested composition object to the active composition", 0, 0},
    // The tip of Help is formatted with the key name of F1 when the bar is built.
    {2336, -463, L"Help", L"Help Contents", 0, 0},
    {2337, -464, L"Forum", L"Community Forum", 0, 0},
    {2338, -465, L"FAQ", L"FAQ Page", 0, 0},
    {2339, -467, L"Tutorials", L"Open video tutorials webpage", 0, 0},
    // The Suite tab: the maker's other programs.
    {2041, -633, L"Video Editor", L"Edit videos with the Qorvel video editor", 0, 0},
    {2042, -633, L"Photo Editor", L"Edit photos with the Qorvel photo editor", 0, 0},
    {2043, -633, L"Converter", L"Convert video files with the Qorvel video converter", 0, 0},
    {2044, -633, L"Audio Editor", L"Edit sound files with the Qorvel audio editor", 0, 0},
    {2045, -633, L"Screen Recorder", L"Record the screen with the Qorvel screen recorder", 0, 0},
    {2047, -633, L"Disc Labels", L"Design disc labels with the Qorvel disc label designer", 0, 0},
    {2046, -633, L"Graphics", L"Draw graphics with the Qorvel graphic design program", 0, 0},
};
// Carries the same command, 2025, as the New Object entry of kMainButtons.
// FindMainCommandBarButton returns it in place of that entry when addObjectsText is set.
const LCommandBarButtonDef kAddObjectsButton = {
    2025, -442, L"Add Objects", L"Add a new object to the composition", L_CB_STYLE_DROPDOWN, 0};
// Stands for each 0 in the orders below, and also for a command that has no entry in kMainButtons.
const LCommandBarButtonDef kSeparatorButton = {0, 0, nullptr, nullptr, L_CB_STYLE_SEPARATOR, 0};

// The tabs as sequences of commands; 0 is a separator.
const uint16_t kHomeOrder[28] = {2051, 2052, 2113, 2002, 2343, 2025, 2069, 2087, 2008, 0, 2055, 2027, 2030, 2348,
                                 2349, 2053, 0,    2013, 2014, 0,    2015, 2016, 2017, 0, 2060, 2035, 0,    2001};
// Holds the same entries as kHomeOrder with 2060 and 2035 moved up behind the Open buttons. Both
// arrays must keep the same length, since MakeMainCommandBarTabs picks one of them in a
// conditional expression and FillButtons takes its size from the type.
const uint16_t kHomeSaveFirstOrder[28] = {2051, 2052, 2113, 2060, 2035, 0, 2002, 2343, 2025, 2069, 2087, 2008, 0, 2055,
                                          2027, 2030, 2348, 2349, 2053, 0, 2013, 2014, 0,    2015, 2016, 2017, 0, 2001};
// Shares undo, redo and the clipboard commands with Home, and 2071, 2020 and 2032 with the Object
// tabs. HideMainCommandBarItems hides those duplicates when the Edit tab is shown.
const uint16_t kEditOrder[13] = {2013, 2014, 0, 2015, 2016, 2017, 0, 2071, 2020, 2032, 2371, 0, 2001};
const uint16_t kObjectOrder[29] = {2003, 0,    2072, 2073, 2074, 2075, 0, 2005, 2006, 2007, 0,    2347, 0, 2076, 2077,
                                   0,    2010, 2024, 2033, 2034, 2064, 0, 2028, 0,    2071, 2020, 2032, 0, 2001};
// The Object tab for use beside a Draw tab: kObjectOrder without 2072, 2073, 2075, 2076 and 2077
// and one separator, hence 23 entries instead of 29. HideMainCommandBarItems leaves one of the two
// variants visible.
const uint16_t kObject2Order[23] = {2003, 0,    2074, 0, 2005, 2006, 2007, 0,    2347, 0, 2010, 2024,
                                    2033, 2034, 2064, 0, 2028, 0,    2071, 2020, 2032, 0, 2001};
const uint16_t kDrawOrder[6] = {2072, 2073, 2074, 2075, 2076, 2077};
// Command 2336 must stay first, because BuildCommandBar writes the tip with the key name into
// help[0].
const uint16_t kHelpOrder[4] = {2336, 2337, 2338, 2339};
const uint16_t kSuiteOrder[7] = {2041, 2042, 2043, 2044, 2045, 2047, 2046};

// N comes from the order array, and out must have room for that many buttons; nothing here checks
// it. The definitions are copied, so a caller can change a button in its own table without
// touching kMainButtons.
template <int N>
void FillButtons(const uint16_t (&order)[N], bool addObjectsText, LCommandBarButtonDef* out) {
  for (int i = 0; i < N; ++i) {
    const LCommandBarButtonDef* button = order[i] ? FindMainCommandBarButton(order[i], addObjectsText) : nullptr;
    out[i] = button ? *button : kSeparatorButton;
  }
}

// ---- Shortcut keys ----

// The entries whose key is a character of the keyboard layout, by position.
struct ANMainMenusLayoutKey {
  // A position in the stored accelerator table. Inserting or removing a row above it there means
  // that this index must be moved as well, or the key is written to another command.
  int index;
  wchar_t character;
  // Says whether Shift belongs to the shortcut. The shift state that the scan reports is masked
  // away in FillLayoutKeys, so this flag alone decides it.
  bool shift;
};
const ANMainMenusLayoutKey kMainLayoutKeys[] = {
    {32, L'[', false}, {33, L']', false}, {42, L'>', true}, {43, L'<', true}, {55, L'+', true}, {56, L'-', true},
};
// Positions 5 and 6 are the rows of commands 10025 and 10026, stored with key 0 until the layout
// is asked.
const ANMainMenusLayoutKey kSketchLayoutKeys[] = {{5, L'_', true}, {6, L'+', true}};

constexpr uint32_t kCtrl = L_KEY_CTRL, kAlt = L_KEY_ALT, kShift = L_KEY_SHIFT;

// Order matters in both directions, as the lookups take the first match. Ctrl+O runs 2012, while
// the rows for 2052 and 2113 let AcceleratorKeyOf find a key for those buttons. Command 2094 has
// F9, Space and the media key; F9 comes first, so that is the key shown in the menu.
const LCommandBarKeyDef kMainAcceleratorsAsStored[kMainAcceleratorCount] = {
    {VK_DELETE, 2032},
    {VK_RETURN, 10001},
    {VK_ESCAPE, 10002},
    {kCtrl | 'Z', 2013},
    {kCtrl | 'Y', 2014},
    {kCtrl | 'X', 2015},
    {kCtrl | 'C', 2016},
    {kCtrl | 'V', 2017},
    {kCtrl | kShift | 'Z', 2014},
    {kCtrl | kAlt | 'N', 2018},
    {kCtrl | kAlt | 'N', 2051},
    {kCtrl | 'O', 2012},
    {kCtrl | 'O', 2052},
    {kCtrl | 'O', 2113},
    {kCtrl | 'S', 2019},
    {kCtrl | kShift | 'S', 2011},
    {kCtrl | 'N', 2009},
    {kCtrl | 'I', 2002},
    {kCtrl | 'I', 2003},
    {kCtrl | 'A', 2020},
    {VK_PRIOR, 2103},
    {VK_NEXT, 2104},
    {VK_HOME, 2105},
    {VK_END, 2106},
    {VK_F9, 2094},
    {VK_SPACE, 2094},
    {VK_MEDIA_PLAY_PAUSE, 2094},
    {VK_ADD, 2048},
    {VK_MULTIPLY, 2050},
    {VK_SUBTRACT, 2049},
    {kCtrl | 'B', 2061},
    {VK_F2, 2054},
    {0, 2092},  // the key of "["
    {0, 2093},  // the key of "]"
    {VK_LEFT, 2095},
    {VK_MEDIA_PREV_TRACK, 2095},
    {VK_RIGHT, 2096},
    {VK_MEDIA_NEXT_TRACK, 2096},
    {kCtrl | VK_F9, 2099},
    {VK_F10, 2100},
    {VK_F11, 2101},
    {VK_F12, 2102},
    {0, 2098},  // Shift + the key of ">"
    {0, 2097},  // Shift + the key of "<"
    {'P', 2072},
    {'F', 2074},
    {'E', 2075},
    {'L', 2073},
    {'K', 2076},
    {'Z', 2077},
    {'A', 2005},
    {'J', 2006},
    {'M', 2007},
    {'T', 2010},
    {'T', 2008},
    {0, 2079},  // Shift + the key of "+"
    {0, 2078},  // Shift + the key of "-"
};

// Kept apart from the main table because the same keys mean other commands here: P is 10017
// instead of 2072, and Ctrl+Z is 10020 instead of 2013.
const LCommandBarKeyDef kSketchAcceleratorsAsStored[kSketchAcceleratorCount] = {
    {'P', 10017}, {'E', 10018}, {'C', 10019}, {kCtrl | 'Z', 10020}, {kCtrl | 'Y', 10024}, {0, 10025}, {0, 10026},
};

// Copies the stored rows, then overwrites the ones named in keys with what the scan finds. The
// stored table stays unchanged, so it can be filled again with another scan function.
template <int N, int M>
void FillLayoutKeys(const LCommandBarKeyDef (&stored)[N], const ANMainMenusLayoutKey (&keys)[M], LCommandBarKeyDef* out,
                    ANKeyScanFunction scan) {
  for (int i = 0; i < N; ++i) out[i] = stored[i];
  for (const ANMainMenusLayoutKey& key : keys) {
    // Without a scan function the character is treated as one that cannot be typed. Both bytes of
    // that answer are set, so without the test for -1 the mask would leave 0xFF as if it were a
    // key.
    const SHORT found = scan ? scan(key.character) : SHORT(-1);
    // A character the layout cannot type keeps no key.
    const uint32_t code = found == -1 ? 0 : uint32_t(found & 0xFF);
    // On a US layout ">" scans as 0x1BE: the mask keeps 0xBE, the key itself, and the Shift bit is
    // added from the entry. A key of 0 gets no Shift bit, because the lookups know an unused row
    // by the plain 0.
    out[key.index].keyCode = code ? (code | (key.shift ? kShift : 0)) : 0;
  }
}

SHORT ScanWithActiveLayout(WCHAR character) { return VkKeyScanW(character); }

}  // namespace

// ---- The menu bar ----

void RemoveMenuRecord(ANMainMenuRecord* table, int command, int* count) {
  if (!table || !count) return;
  for (int i = 0; i < *count; ++i) {
    if (table[i].id != command) continue;
    for (int j = i; j + 1 < *count; ++j) table[j] = table[j + 1];
    --*count;
    return;
  }
}

// Works on a copy, so kMainMenuTable stays as it is for the next call. The result is the number of
// records in use: 104 less the three special effects and the two records of their submenu gives
// 99, or 98 without the character item.
int PrepareMainMenuRecords(const ANMainMenuSwitches& switches, ANMainMenuRecord* out, int capacity) {
  if (!out || capacity < kMainMenuTableCount) return 0;
  int count = kMainMenuTableCount;
  for (int i = 0; i < count; ++i) out[i] = kMainMenuTable[i];
  if (switches.recentFilesAtBottom) {
    // The File submenu is the first record; the recent files go last in it.
    const int end = SubmenuEnd(out, count, 0);
    for (int i = 0; end > 0 && i < end; ++i)
      if (out[i].id == 9049) {
        // The end record itself stays in place, so the recent files become the last record inside
        // File and do not slip out of it.
        MoveRecordBefore(out, i, end);
        break;
      }
  }
  // Runs after the move above, whose end position was worked out for the full table.
  if (!switches.character) RemoveMenuRecord(out, 2343, &count);
  // Builds the ids the way EffectCommandId does for visual effects: 82, 84 and 83 give 2582, 2584
  // and 2583. All the commands of the submenu must go here, since the next step takes it to be
  // empty.
  for (int type : {82, 84, 83}) RemoveMenuRecord(out, 2500 + type, &count);
  // The special effects' submenu is now empty: its opening and end go too.
  for (int i = 0; i + 1 < count; ++i) {
    if (!out[i].text || wcscmp(out[i].text, L"Special Effects") != 0) continue;
    // Shifts by two to drop the opening and the record right after it. That second record is the
    // end only while the submenu holds nothing; a command left inside would be dropped in its
    // place and the nesting would break.
    for (int j = i; j + 2 < count; ++j) out[j] = out[j + 2];
    count -= 2;
    break;
  }
  return count;
}

// Walks the flat records and keeps the chain of open submenus in a stack, with the bar at the
// bottom. A submenu that cannot be made stops the walk at once, while a command that cannot be
// added only turns the result false. In both cases the bar keeps what was added so far and still
// belongs to the caller.
bool AppendMenuRecords(HMENU bar, const ANMainMenuRecord* records, int count, const LCommandBarKeyDef* keys,
                       int keyCount) {
  if (!bar || !records) return false;
  HMENU stack[8] = {bar};
  int depth = 0;
  bool whole = true;
  for (int i = 0; i < count; ++i) {
    const ANMainMenuRecord& r = records[i];
    HMENU target = stack[depth];
    if (r.id == -1 && r.text) {
      HMENU sub = CreatePopupMenu();
      // The stack has 8 places and the bar takes the first, so submenus may nest 7 deep. The depth
      // is tested before the append, so a submenu that is too deep is never attached.
      if (!sub || depth + 1 >= 8 || !AppendMenuW(target, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), r.text)) {
        // A submenu that was not attached has no parent that would destroy it later, so it is
        // released here.
        if (sub) DestroyMenu(sub);
        return false;
      }
      stack[++depth] = sub;
    } else if (IsSubmenuEnd(r)) {
      // An end record too many is ignored, so the target can never fall below the bar.
      if (depth > 0) --depth;
    } else if (!r.text) {
      AppendMenuW(target, MF_SEPARATOR, 0, nullptr);
    } else if (r.id == 9049) {
      // The recent files: a submenu that the recent-file list fills.
      HMENU sub = CreatePopupMenu();
      if (!sub || !AppendMenuW(target, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), r.text)) {
        if (sub) DestroyMenu(sub);
        return false;
      }
      // For a popup, AppendMenuW takes the submenu handle in the place of the id, so the id has to
      // be set afterwards on the item just added, which is the last one.
      MENUITEMINFOW item = {};
      item.cbSize = sizeof item;
      item.fMask = MIIM_ID;
      item.wID = 9049;
      SetMenuItemInfoW(target, UINT(GetMenuItemCount(target) - 1), TRUE, &item);
    } else {
      const UINT command = MenuRecordCommand(r);
      wchar_t text[300];
      // A result of 0 means that the command has no usable key, and its text then gets no tab.
      // Windows puts what follows the tab in the shortcut column.
      const uint32_t key = AcceleratorKeyOf(keys, keyCount, command);
      if (key) {
        wchar_t name[260];
        GetShortcutKeyName(key, name);
        swprintf(text, 300, L"%ls\t%ls", r.text, name);
      } else {
        swprintf(text, 300, L"%ls", r.text);
      }
      // The append stands before whole, so it still runs after an earlier failure; the other way
      // round, one failed item would suppress every later command.
      whole = AppendMenuW(target, MF_STRING, command, text) && whole;
    }
  }
  return whole;
}

// Looks for an argument that is exactly -open or -create, with case respected. A null list, which
// CommandLineToArgvW returns on failure, and a list with a single entry both count as no.
bool WantsHandOffMenuItem(const wchar_t* const* argv, int argc) {
  if (!argv || argc < 2) return false;
  for (int i = 0; i < argc; ++i)
    if (argv[i] && (wcscmp(argv[i], L"-open") == 0 || wcscmp(argv[i], L"-create") == 0)) return true;
  return false;
}

// Adds the plain records first and then edits the finished bar, because the separators, sound
// effects and tutorials are placed relative to commands that must already be there. False means
// that the records could not all be added, and the later steps are then skipped.
bool FillMainMenuBar(HMENU bar, const ANMainMenuOptions& options) {
  ANMainMenuRecord records[kMenuCapacity];
  const int count = PrepareMainMenuRecords(options.switches, records, kMenuCapacity);
  if (!AppendMenuRecords(bar, records, count, MainAcceleratorTable(), kMainAcceleratorCount)) return false;
  if (options.helpMenu) {
    // The File menu ends with Exit; the Help menu follows the window's own.
    if (HMENU file = GetSubMenu(bar, 0)) {
      AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(file, MF_STRING, kCommandExit, L"E&xit\tAlt+F4");
    }
    LMainFrame::BuildHelpMenu(bar);
  }
  if (options.switches.character) InsertSeparatorBefore(bar, 2343);
  // The record is always in the table, so the item is taken out again unless the options ask for
  // it.
  if (!options.handOff) RemoveItem(bar, 2040);
  InsertSeparatorBefore(bar, 2026);
  // Command 2031 starts as the only item of its submenu. The 14 effects, commands 2626 to 2639, go
  // above it in rising order. Its separator has to come after the loop, or it would end up above
  // the effects instead of between them and 2031.
  for (int type = 1001; type <= 1014; ++type)
    InsertItemBefore(bar, 2031, EffectCommandId(type, true), GetEffectName(type));
  InsertSeparatorBefore(bar, 2031);
  // Has to follow BuildHelpMenu: the anchors 9006 and 9090 are not in kMainMenuTable, and without
  // an anchor the insertions do nothing.
  if (options.helpMenu) AddVideoTutorialsMenu(bar);
  return true;
}

void AddVideoTutorialsMenu(HMENU bar) {
  for (int i = 0; i < L_VIDEO_TUTORIAL_ROWS; ++i) {
    const LVideoTutorialRow& row = L_VIDEO_TUTORIALS[i];
    // The command is the base plus the row number, so the order of the rows fixes their commands.
    // A row without text gets the general caption.
    InsertItemBefore(bar, 9006, L_VIDEO_TUTORIALS_COMMAND + UINT(i), row.text ? row.text : L"Video Tutorials");
  }
  InsertSeparatorBefore(bar, 9090);
}

// Maps an effect type to its menu command: visual type 15 gives 2515 and sound type 1001 gives
// 2626. Visual commands end at 2624, so the two ranges do not meet. A type outside the range for
// its kind gives UINT(-1), which callers must not use as a command.
UINT EffectCommandId(int effectType, bool audio) {
  if (!audio && effectType >= 1 && effectType <= 124) return UINT(2500 + effectType);
  if (audio && effectType >= 1001 && effectType <= 1014) return UINT(effectType + 1625);
  return UINT(-1);
}

// ---- The command bar ----

const LCommandBarButtonDef* FindMainCommandBarButton(UINT command, bool addObjectsText) {
  // Must come before the search, which would otherwise find the New Object entry with the same
  // command.
  if (command == 2025 && addObjectsText) return &kAddObjectsButton;
  for (const LCommandBarButtonDef& button : kMainButtons)
    if (button.command == command) return &button;
  return nullptr;
}

// The tabs point into the arrays of out, so out must stay in place while they are used, and a
// plain copy of it would still point at the original. The counts given for the tabs must match the
// lengths of the order arrays.
void MakeMainCommandBarTabs(bool saveButtonsFirst, bool addObjectsText, ANCommandBarTables* out) {
  FillButtons(saveButtonsFirst ? kHomeSaveFirstOrder : kHomeOrder, addObjectsText, out->home);
  FillButtons(kEditOrder, addObjectsText, out->edit);
  FillButtons(kObjectOrder, addObjectsText, out->object);
  FillButtons(kObject2Order, addObjectsText, out->object2);
  FillButtons(kDrawOrder, addObjectsText, out->draw);
  FillButtons(kHelpOrder, addObjectsText, out->help);
  FillButtons(kSuiteOrder, addObjectsText, out->suite);
  out->tabs[0] = {2350, L"Home", out->home, 28};
  out->tabs[1] = {2351, L"Edit", out->edit, 13};
  out->tabs[2] = {2352, L"Object", out->object, 29};
  out->tabs[3] = {2358, L"Object", out->object2, 23};
  out->tabs[4] = {2357, L"Draw", out->draw, 6};
  out->tabs[5] = {2355, L"Help", out->help, 4};
  out->tabs[6] = {2354, L"Suite", out->suite, 7};
  // An entry without title and buttons closes the list.
  out->tabs[7] = {0, nullptr, nullptr, 0};
}

// Uses the ordinary order whatever saveButtonsFirst says. No hiding is applied, so buttons that
// the bar leaves out are in this list too.
void MakeOrdinaryHomeButtons(bool addObjectsText, LCommandBarButtonDef out[28]) {
  FillButtons(kHomeOrder, addObjectsText, out);
}

// The tables hold every variant of the bar, and this step hides those the switches do not choose.
// The tab numbers are one above the index in the tables: 1 is Home, 3 and 4 are the two Object
// tabs and 6 is Help. It must run after LCommandBar::Init has given the bar its tabs.
void HideMainCommandBarItems(LCommandBar** holder, const ANCommandBarSwitches& s) {
  if (!holder || !*holder) return;
  if (s.editTab) {
    // The Edit tab carries these commands, so Home and both Object tabs give up their copies.
    // Without the Edit tab they stay where they are.
    for (UINT command : {2013u, 2014u, 2015u, 2016u, 2017u}) LCommandBar::HideCommandInTab(holder, 1, command);
    for (int tab : {3, 4})
      for (UINT command : {2071u, 2020u, 2032u}) LCommandBar::HideCommandInTab(holder, tab, command);
    // Command 2371 appears in the Edit order only, so it needs no treatment when that tab is
    // hidden.
    if (!s.flip) LCommandBar::HideCommand(holder, 2371);
  } else {
    LCommandBar::HideTab(holder, 2);
  }
  if (s.drawTab) {
    // With a Draw tab the full Object tab goes; without one, the shorter Object tab and the Draw
    // tab go. Hiding both 3 and 4 would leave no Object tab.
    LCommandBar::HideTab(holder, 3);
  } else {
    LCommandBar::HideTab(holder, 4);
    LCommandBar::HideTab(holder, 5);
  }
  if (!s.helpTab) LCommandBar::HideTab(holder, 6);
  if (!s.sketch) LCommandBar::HideCommand(holder, 2347);
  // Either the one button for effects of both kinds is shown or the two separate ones, never all
  // three.
  if (s.separateEffects) {
    LCommandBar::HideCommand(holder, 2030);
  } else {
    LCommandBar::HideCommand(holder, 2348);
    LCommandBar::HideCommand(holder, 2349);
  }
  // Hidden whatever the switches say, although the orders still list these three commands.
  for (UINT command : {2075u, 2074u, 2069u}) LCommandBar::HideCommand(holder, command);
  if (!s.character) LCommandBar::HideCommand(holder, 2343);
  // The tables hold both Open buttons; the bar shows one of them.
  if (s.openDropDown) {
    LCommandBar::HideCommand(holder, 2052);
    for (int t = 0; t < (*holder)->TabCount(); ++t)
      for (int b = 0; b < (*holder)->Tabs()[t].buttonCount; ++b)
        if ((*holder)->Tabs()[t].buttons[b].command == 2113) (*holder)->Tabs()[t].buttons[b].altCommand = 2114;
  } else {
    LCommandBar::HideCommand(holder, 2113);
  }
}

// ---- Shortcut keys ----

void FillMainAcceleratorTable(LCommandBarKeyDef out[kMainAcceleratorCount], ANKeyScanFunction scan) {
  FillLayoutKeys(kMainAcceleratorsAsStored, kMainLayoutKeys, out, scan);
}

void FillSketchAcceleratorTable(LCommandBarKeyDef out[kSketchAcceleratorCount], ANKeyScanFunction scan) {
  FillLayoutKeys(kSketchAcceleratorsAsStored, kSketchLayoutKeys, out, scan);
}

// Filled on the first call and shared from then on, so the bracket, angle, plus and minus keys
// follow the layout that was active at that moment. The table is static: the pointer stays valid
// and must not be freed.
const LCommandBarKeyDef* MainAcceleratorTable() {
  static LCommandBarKeyDef table[kMainAcceleratorCount];
  static const bool filled = (FillMainAcceleratorTable(table, ScanWithActiveLayout), true);
  (void)filled;
  return table;
}

const LCommandBarKeyDef* SketchAcceleratorTable() {
  static LCommandBarKeyDef table[kSketchAcceleratorCount];
  static const bool filled = (FillSketchAcceleratorTable(table, ScanWithActiveLayout), true);
  (void)filled;
  return table;
}

UINT AcceleratorCommand(const LCommandBarKeyDef* table, int count, uint32_t keyCode) {
  // Key 0 is refused because rows without a key hold 0; otherwise it would run the first of those
  // commands.
  if (!table || !keyCode) return 0;
  for (int i = 0; i < count; ++i)
    if (table[i].keyCode == keyCode) return table[i].command;
  return 0;
}

uint32_t AcceleratorKeyOf(const LCommandBarKeyDef* table, int count, UINT command) {
  if (!table) return 0;
  // Rows with key 0 are passed over, so a command whose first row has no key can still be found by
  // a later one.
  for (int i = 0; i < count; ++i)
    if (table[i].command == command && table[i].keyCode) return table[i].keyCode;
  return 0;
}

// ---- The window's part ----

void ANMainWindow::BuildMenus() {
  // The new bar is built completely before it is attached, so the window keeps its old menu until
  // then. A bar that is not complete is logged and still used.
  HMENU bar = CreateMenu();
  if (!bar) {
    LogText(L"The menu bar could not be made");
    return;
  }
  ANMainMenuOptions options;
  options.switches = ProgramMenuSwitches();
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  options.handOff = WantsHandOffMenuItem(argv, argc);
  // CommandLineToArgvW returns the whole list in one block, which a single LocalFree releases.
  if (argv) LocalFree(argv);
  if (!FillMainMenuBar(bar, options)) LogText(L"The menu bar is not complete");
  // SetMenu replaces the old menu without destroying it, so the handle is fetched beforehand and
  // destroyed once the window no longer uses it.
  HMENU old = ::GetMenu(Window());
  SetMenu(Window(), bar);
  if (old) DestroyMenu(old);
  Refresh();
}

// The caption toolbar is set up first and remains even if the tables for the command bar cannot be
// allocated. The same accelerator table goes to both bars.
void ANMainWindow::BuildCommandBar() {
  const LCommandBarKeyDef* keys = MainAcceleratorTable();
  // The caption's search box comes with the toolbar.
  SetCaptionSearchBoxMaker(&ANSearchBox::Make);
  captionToolbar_.Attach(this, keys, kMainAcceleratorCount);
  captionToolbar_.AddButton(649, 2018, L"Start a new project");
  captionToolbar_.AddButton(648, 2052, L"Open an Existing Project");
  captionToolbar_.AddButton(647, 2019, L"Save project file");
  captionToolbar_.AddButton(645, kCommandUndo, L"Undo");
  captionToolbar_.AddButton(646, kCommandRedo, L"Redo");

  const ANCommandBarSwitches switches = ProgramCommandBarSwitches();
  ANCommandBarTables* tables = new (std::nothrow) ANCommandBarTables;
  if (!tables) {
    LogText(L"The command bar could not be made");
    return;
  }
  MakeMainCommandBarTabs(switches.saveButtonsFirst, switches.addObjectsText, tables);
  // The Help button's tip names its key.
  wchar_t f1[260], helpTip[300];
  GetShortcutKeyName(VK_F1, f1);
  swprintf(helpTip, 300, L"Help Contents (%ls)", f1);
  // Changes the button in these tables only; the entry in kMainButtons keeps its plain tip.
  tables->help[0].tip = helpTip;
  LCommandBar** holder = CommandBarHolder();
  if (*holder && !LCommandBar::Init(holder, this, *holder, tables->tabs, keys, kMainAcceleratorCount))
    LogText(L"The command bar could not be made");
  delete tables;
  // Accepts an empty holder, so it needs no test of its own here.
  HideMainCommandBarItems(holder, switches);
}

// Both the window's index and that of the search box are cleared before filling, so a repeated
// call does not double the entries. The features come from the command bar and the ordinary Home
// list. Without a search box only searchIndex_ is filled.
void ANMainWindow::BuildSearchIndex() {
  searchIndex_.Clear();
  LCommandBarButtonDef home[28];
  MakeOrdinaryHomeButtons(ProgramCommandBarSwitches().addObjectsText, home);
  BuildFeatureSearchIndex(&searchIndex_, *CommandBarHolder(), home, 28);
  if (ANSearchBox* box = SearchBox()) {
    box->Search().Index().Clear();
    box->AddItems(searchIndex_);
  }
}

ANSearchBox* ANMainWindow::SearchBox() const {
  // The cast rests on BuildCommandBar having set ANSearchBox::Make as the maker; with another kind
  // of box it would be wrong. A null box stays null, and BuildSearchIndex tests for that.
  return static_cast<ANSearchBox*>(captionToolbar_.SearchBox());
}
