// The main window's commands that act on the active composition and its
// objects: delete, cut, copy, paste, duplicate, select all, flip, effects,
// masks, blending, rename, rotate, nested compositions and the parent
// object, with the tips they show when they cannot act and the undo steps
// they record. They work on the project model alone and reach the window
// through ANObjectCommandHost, so that they run the same under a test host.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LArray.h"
#include "mainwindow/ANCanvasTools.h"

class ANClipboard;
class ANComposition;
class ANMediaItem;
class ANObject;
class ANProject;

// What the commands need of the window that runs them.
class ANObjectCommandHost {
 public:
  virtual ~ANObjectCommandHost() = default;
  // Announces an undoable change before it is made; false when the step
  // could not be recorded (the command then changes nothing).
  virtual bool HostUndoStep(const wchar_t* name) = 0;
  // The tip under the command bar's button of the command.
  virtual void HostTip(UINT command, const wchar_t* text) = 0;
  // The box that says a tool cannot be used without a project.
  virtual void HostToolDisabledBox(const wchar_t* toolName) = 0;
  virtual void HostRefreshPanels(bool keepCache, ANObject* object) = 0;
  // The object-changed refresh (codes 5003/5004, 5007).
  virtual void HostRefreshObject(ANObject* object, int code) = 0;
  virtual void HostRefreshAll() = 0;
  // The usage counter of that name counted once; a failed use recorded.
  virtual void HostCountUsage(const wchar_t* counter) = 0;
  virtual void HostFailedUse(const wchar_t* name) = 0;
  // An edit at a time other than 0 of a property without keys: whether
  // animation is to be enabled for it (the "Enable animation?" question,
  // asked once per run and followed afterwards). Off unless a host says so.
  virtual bool HostEnableAnimation() { return false; }
};

// Composition edit modes.
enum : int32_t {
  kEditModeNone = 0,
  kEditModeEffects = 1,
  kEditModeShapePath = 2,
  kEditModeMasks = 4,
};

// One item of a command menu: the command, its text, whether it is enabled
// or checked. A command of 0 is a separator; a submenu is a title item with
// kSubmenu followed by its items and an item with kSubmenuEnd.
struct ANCommandMenuItem {
  enum Kind : uint8_t { kItem, kSeparator, kSubmenu, kSubmenuEnd };
  Kind kind = kItem;
  UINT command = 0;
  wchar_t text[160] = L"";
  wchar_t key = 0;  // shortcut letter shown after a tab, 0 for none
  bool enabled = true;
  bool checked = false;
  bool radio = false;
};
using ANCommandMenu = LArray<ANCommandMenuItem>;

// The item list as a popup menu (submenus attached; the caller destroys
// it): disabled items greyed, checked ones checked (radio items with the
// radio mark), a shortcut letter after a tab. Null when no menu was made.
HMENU BuildCommandPopupMenu(const ANCommandMenu& menu);

// The brush sizes and colours of the drawing tools' option windows. The
// windows themselves belong to the panels; present says whether one exists.
struct ANToolWindowRecord {
  bool present = false;
  bool visible = false;
  int size = 10;
  int secondSize = 20;
  COLORREF colour = 0;
  // The fill window's own.
  int fillType = 1;
  double tolerance = 1.0;
};
struct ANToolWindows {
  ANToolWindowRecord pencil, line, eraser, fill;
  int brushSize = 10;
  int secondSize = 20;
  COLORREF drawingColour = 0;
};

// Making a tool's option window anew (tool 5 pencil, 6 line, 7 eraser, 8
// fill): all four windows are hidden; the new record takes the sizes of the
// tool's previous window (else 10 and 20), the pencil and line its colour
// (else black with blackDefault, green without), the fill its type, colour
// and tolerance (else 1, 0x8000 and 1.0); the canvas's brush size (and the
// pencil's or line's colour) follow it. The record replaces the previous
// one; present stays as the caller makes the window or not.
ANToolWindowRecord* RenewToolWindow(ANToolWindows* tools, int tool, bool blackDefault);
// Where a tool window goes: below the command bar at the left of the
// Drawing Tools button: x = the main window's left + 1.25 average
// characters + the button's x, y = its top + 0.625 lines + the command
// bar's height + 10 vertical dialog units (8 to a line) + the button's y.
POINT PlaceToolWindow(const RECT& mainWindow, int averageCharWidth, int lineHeight, int commandBarHeight, POINT button);
// The canvas's fill type for the fill window's mode: 0 gives 3, 2 gives 1,
// any other 0.
int CanvasFillType(int fillWindowMode);

class ANObjectCommands {
 public:
  ANObjectCommands(ANProject* project, ANClipboard* clipboard, ANObjectCommandHost* host)
      : project_(project),
        clipboard_(clipboard),
        host_(host) {}

  // Delete (2032): the first of selected keys, the edited masks, the
  // selected effect(s), the selected objects is removed. True when
  // something was removed.
  bool DeleteSelection();
  // Cut (2015): copy, then the removal steps of Delete.
  bool CutSelection();
  // Copy (2016): the selection into the object clipboard; true when copied.
  bool CopySelection();
  // Paste (2017): the clipboard's objects into the active composition.
  bool PasteClipboard();
  // Duplicate (5068): copy and paste at once.
  bool DuplicateSelection();
  // Select All (2020).
  bool SelectAll();
  // Flip Horizontal (2372) and Flip Vertical (2373) of the first selected
  // object.
  bool FlipSelection(bool horizontal);
  // The effect commands: a video effect 1..124 or an audio effect
  // 1001..1014 on every selected object that can take it.
  bool ApplyEffect(int effectType);
  bool RemoveAllEffects();
  bool RemoveVideoEffects();
  bool RemoveSoundEffects();
  // Masks of the first selected object (or the edit target).
  bool AddMask();
  bool RemoveAllMasks();
  // Blending commands 3200 + mode of the selected objects.
  bool SetBlendingMode(int mode);
  // Renames the only selected object (leading characters 1..32 removed); an
  // empty name is refused. True when the name changed.
  bool RenameSelectedObject(const wchar_t* name);
  // "Adjust Speed...": plays the object at the speed the speed dialog gave
  // (its key times re-timed); nothing when equal within 2^-52 or refused.
  bool ChangeObjectSpeed(ANObject* object, double speed);
  // "Set Duration...": the duration the duration dialog gave, within 0 to
  // 3 hours, a video or sound object's no longer than its media plays at
  // its speed; nothing when unchanged.
  bool ChangeObjectDuration(ANObject* object, int32_t ms);
  // Rotation keys (-5 / +5 degrees) of the selected objects whose parent is
  // not selected too; no undo step when nothing turns.
  bool RotateSelection(double degrees);
  // A nested composition object of the composition in the active one.
  bool AddNestedComposition(ANComposition* composition);
  // The composition at position n of the project's item list (3000 + n).
  ANComposition* CompositionAtPosition(int n) const;
  bool SwitchToNextComposition();
  bool AddParentObject();

  // The menus, as item lists.
  void BuildAddObjectMenu(ANCommandMenu* menu, bool addLineItem) const;
  // The nested-composition items (commands 3000 + position, "View More..."
  // 3500, "Create new composition..." 2009).
  void AppendCompositionItems(ANCommandMenu* menu) const;
  // False (and a tip) when the menu cannot open.
  bool BuildFlipMenu(ANCommandMenu* menu);
  bool BuildEffectMenu(ANCommandMenu* menu);
  bool BuildVideoEffectMenu(ANCommandMenu* menu);
  bool BuildSoundEffectMenu(ANCommandMenu* menu);
  bool BuildBlendingMenu(ANCommandMenu* menu);
  void BuildDrawingToolsMenu(ANCommandMenu* menu, bool pencilItem, bool drawItem, bool pennavoName) const;

  // The tips of the tools that need a selection; true when the tool may run.
  bool CheckEraserTool();
  bool CheckFillTool();
  // Brush size keys (2079 up, 2078 down).
  void ChangeBrushSize(ANToolWindows* tools, bool increase);
  // Code 5025: the line width of the first selected object.
  void TakeLineWidth(ANToolWindows* tools, int size);

  ANComposition* Active() const;

 private:
  bool NeedSelection(UINT noProjectCommand, const wchar_t* noProject, UINT noObjectCommand, const wchar_t* noObject,
                     UINT noSelectionCommand, const wchar_t* noSelection);
  // Steps 2 to 5 of Delete; the canvas step comes before them in Delete.
  bool RemoveSelectionParts(ANComposition* composition);
  bool RemoveEffectsWhere(const wchar_t* stepName, int which);

  ANProject* project_;
  ANClipboard* clipboard_;
  ANObjectCommandHost* host_;
};

// The effect types the video menus list, in order: 1 to 124 that exist,
// without those the Creative items reach, then Green Screen (31).
void ListMenuVideoEffects(LArray<int>* out);
// The sprite files an effect type needs fetched before it is added: a
// comma-separated list, "" for none.
const wchar_t* EffectResourceFiles(int effectType);
// The Creative commands 2360..2368 and the effect each applies; 0 for other
// commands.
int CreativeCommandEffect(UINT command);
// The drawing size for the external program: the aspect fitted into
// 1280 x 720 in integers.
void ExternalDrawingSize(int numerator, int denominator, int* width, int* height);
// The empty drawing handed to the external program, as UTF-8 with CR LF
// line ends.
void MakeExternalDrawingSvg(int width, int height, LArray<char>* out);
// Splits a comma-separated list whose fields may be quoted ("" stands for
// one quote); empty fields are dropped.
bool SplitQuotedList(const wchar_t* text, LArray<wchar_t*>* fields);
void FreeQuotedList(LArray<wchar_t*>* fields);

// The object entries on the system clipboard (its content replaced) for
// another copy of the program; owner may be null. The clipboard's sequence
// number afterwards, 0 when nothing was put.
DWORD PutObjectsOnSystemClipboard(HWND owner, const ANClipboard& clipboard);
// Takes objects another program put on the system clipboard into the
// object clipboard (validated; nested compositions resolved in the
// project). Nothing is read when the clipboard's sequence number is
// ownSequence (this program's own objects are in the clipboard already).
// True when objects were taken.
bool TakeObjectsFromSystemClipboard(ANProject* project, ANClipboard* clipboard, DWORD ownSequence);
