// The main window's command switch and the enabling of its menu items and
// command bar buttons, as decisions apart from the window: which handler a
// command reaches in a given state, and what every item shows for a state.
// ANMainWindow::OnCommand and ANMainWindow::UpdateUiState carry them out.
#pragma once

#include <windows.h>

#include <cstdint>

#include "mainwindow/ANCanvasTools.h"

// What a command does; the argument and text of the route say with what.
enum class ANMainCommandHandler : uint8_t {
  None,
  Options,
  AddFilesDialog,
  ShapeTool,        // argument: the tool
  CommandTip,       // argument: the button, text: the tip
  ToolDisabledBox,  // text: the tool's name
  TextMenu,         // argument: the simple-text command (the animated one is one less)
  SimpleText,
  AnimatedText,
  NewComposition,
  SaveProjectAs,
  OpenProjectDialog,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  NewProject,
  SaveProject,
  SelectAll,
  RemoveAllEffects,
  RemoveVideoEffects,
  RemoveSoundEffects,
  AddMask,
  RemoveAllMasks,
  AddParentObject,
  AddObjectMenu,
  NestedCompositionMenu,
  EffectMenu,
  Delete,
  StockArt,
  StockSound,
  ExportHtml5,
  Export,  // argument: the command (2040, 2061, 8050 to 8072)
  ExportTypeMenu,
  SuiteProgram,     // argument: the command
  TimelineCommand,  // argument: the timeline's own command (20, 30, 40)
  BlendingMenu,
  Rename,
  Background,
  CloudDownload,  // argument: the command
  CloudUpload,    // argument: the command
  RecordAudio,
  ImportSvg,
  DrawExternal,
  SelectTool,
  Pencil,
  Line,
  Fill,
  Eraser,
  BrushSize,  // argument: -1 smaller, +1 larger
  DrawingToolsMenu,
  Rotate,  // argument: degrees
  Play,
  Rewind,
  FastForward,
  Keyframe,  // argument: -1 previous, +1 next
  LoopPlay,
  PlaySpeed,  // argument: 0 normal, 1 slow, 2 fast
  Step,       // argument: -1 back, +1 forward
  GoTo,       // argument: 0 start, 1 end
  SampleProject,
  WebPage,  // text: the page
  BackUp,
  MediaTabChanged,
  RecentProjectsMenu,
  Help,
  ViewToggle,  // argument: the composition view's own command
  CharacterWizard,
  TimelineMode,
  Sketch,
  VideoEffectMenu,
  SoundEffectMenu,
  ApplyEffect,  // argument: the effect type
  FlipMenu,
  Flip,               // argument: 1 horizontal, 0 vertical
  NestedComposition,  // argument: the project item's position
  BlendingMode,       // argument: the mode
  ViewMore,
  HelpLink,  // argument: the command
  ClearRecentFiles,
  FinishCustomShape,
  StopIdleHint,
  HideHints,
};

// The state a command's decision depends on.
struct ANMainCommandState {
  bool standalone = true;     // not started with "-open" or "-create"
  bool modified = false;      // the project has unsaved changes
  bool composition = false;   // there is an active composition
  bool animatedText = false;  // the animated-text switch: Add Text and Text offer a menu
};

struct ANMainCommandRoute {
  ANMainCommandHandler handler = ANMainCommandHandler::None;
  int argument = 0;
  const wchar_t* text = nullptr;
  // The command is one of the table's own ids (false: a range, or nothing).
  bool listed = true;
};

// The handler the command reaches: the ids of the table first, then the
// effect ranges, the blending modes (3200 to 3219, inside the composition
// list's ids), the composition list, the help links. Standalone-only
// commands reach nothing after a hand-off start, Save nothing while the
// project is unmodified.
ANMainCommandRoute RouteMainCommand(UINT id, const ANMainCommandState& state);

// Whether the command first ends the current tool with the select tool: the
// shape tools always, the text tools except for Undo and Redo.
bool CommandEndsToolFirst(int tool, UINT id);

// The name the disabled-tool box gives a shape tool ("" for an unnamed one).
const wchar_t* ShapeToolName(int tool);

// The play speed of the speed commands' argument: 1.0, 0.5, 1.5.
double PlaySpeedFactor(int argument);

// The rewind and fast-forward step count for the time the key has been
// held: 1 up to 400 ms, 2 up to 800, 4 up to 1,600, 8 up to 3,200, else 16.
int HeldKeyStepCount(DWORD heldMs);

// ---- Enabling and checks ----

// What the items depend on. The window gathers it from the project.
struct ANUiStateInput {
  bool composition = false;  // C
  int selectedCount = 0;     // selected objects (S: exactly one)
  int32_t firstType = 0;     // T: the first selected object's type (AN_TYPE_OBJECT_*)
  int tool = kToolSelect;    // D
  bool hasObjects = false;   // P
  bool standalone = true;
  bool modified = false;
  bool clipboardFull = false;
  // Select All has something to add: not every object (or, while editing a
  // shape path or masks, not every vertex) is selected.
  bool canSelectMore = false;
  // The selected object (or, without one, the edit target of an active edit
  // mode) that effects, masks and blending act on.
  bool target = false;
  bool targetLocked = false;
  bool targetIsSound = false;
  bool targetHasAudio = false;
  bool targetHasMasks = false;
  bool anyVideoEffect = false;  // some selected object has a video effect
  bool anyAudioEffect = false;  // some selected object has an audio effect
  bool eraserHidden = false;    // the Eraser button is hidden
};

// Where an item is shown.
enum : uint8_t {
  kUiMenu = 1,
  kUiBar = 2,
  kUiCaption = 4,  // the caption toolbar
};
// What is set.
enum : uint8_t {
  kUiEnable = 0,
  kUiCheck = 1,
  kUiTip = 2,  // value 1: the eraser's working tip, 0: the tip that says what to select
};

struct ANUiStateItem {
  UINT command;
  uint8_t places;
  uint8_t change;
  bool value;
};

// The items to set for the state, in the order they are set (a later item
// for the same command, place and change wins). At most capacity are
// written; answers how many there are.
int ComputeUiState(const ANUiStateInput& input, ANUiStateItem* out, int capacity);
// Room for every item ComputeUiState writes.
constexpr int kUiStateItemCapacity = 512;

// The eraser button's two tips.
extern const wchar_t kEraserWorkingTip[];
extern const wchar_t kEraserSelectTip[];

// The cloud project commands: the provider each builds and the service's
// name in its texts.
struct ANCloudCommand {
  int32_t kind;          // L_CLOUD_ of net/LCloudStorage.h
  const wchar_t* service;
  bool save;             // save to the cloud (else open from it)
};
// False for any other command.
bool FindCloudCommand(UINT id, ANCloudCommand* command);
// A downloaded file opens as the project only with the project extension
// exactly (".apj"); any other file is added as media.
bool IsCloudProjectFile(const wchar_t* name);
// The local name of a downloaded cloud file: made a valid file name (no
// separators, no "." or ".." steps); false when nothing usable remains.
bool CloudDownloadName(const wchar_t* cloudName, wchar_t name[260]);
