// The main window's command switch, the enabling of its menu items and
// command bar buttons, and closing and starting projects.
//
// The canvas, the timeline, the transport, the tab bar and the panels'
// dialogs are not built: commands that would reach them are logged as not
// available and change nothing.
#include <cwchar>

#include "effects/ANEffectCatalogue.h"
#include "gen/LLog.h"
#include "gen/LRegistry.h"
#include "gen/LSettings.h"
#include "mainwindow/ANMainMenus.h"
#include "mainwindow/ANMainWindow.h"
#include "mainwindow/ANUndoSteps.h"
#include "model/ANProperty.h"
#include "model/ANPropertyTree.h"
#include "panels/ANCompositionListDialog.h"
#include "panels/ANOptionsDialog.h"
#include "SiblingLaunchers.h"
#include "product/LProductJobs.h"
#include "product/LSiblingPrograms.h"
#include "product/SVarTest.h"
#include "timeline/ANTimelinePanel.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LMessageDialog.h"

const wchar_t kEraserWorkingTip[] = L"Use the eraser to erase pixels on the selected object";
const wchar_t kEraserSelectTip[] = L"Select an image, video or shape object to use the eraser tool";

namespace {

using H = ANMainCommandHandler;

// The particle effects of 2360 to 2368, in command order.
const int kParticleEffects[9] = {82, 115, 93, 98, 92, 84, 83, 114, 12};

// Leaves listed at its default. Only RouteRange clears it, and OnCommand and RunCommandRoute both
// read it.
ANMainCommandRoute Route(H handler, int argument = 0, const wchar_t* text = nullptr) {
  ANMainCommandRoute route;
  route.handler = handler;
  route.argument = argument;
  route.text = text;
  return route;
}

// For an id the table knows but which has nothing to do in the present state. Unlike an unknown
// id, which leaves RouteRange with listed cleared, it does not ask for a log line.
ANMainCommandRoute Nothing() { return Route(H::None); }

// The ranges, tested after the table's own ids, in this order.
ANMainCommandRoute RouteRange(UINT id) {
  ANMainCommandRoute route;
  // Video effects become numbers 1 to 124 (2501 gives 1, 2624 gives 124). The audio effects of the
  // next range become 1001 to 1014 (2626 - 1625 = 1001), the border that EffectListHas uses to
  // tell the two kinds apart.
  if (id >= 2501 && id <= 2624)
    route = Route(H::ApplyEffect, int(id) - 2500);
  else if (id >= 2626 && id <= 2639)
    route = Route(H::ApplyEffect, int(id) - 1625);
  // The blending modes' ids lie inside the composition list's: they are
  // tested first, or no blending command would ever run.
  else if (id >= 3200 && id <= 3219)
    route = Route(H::BlendingMode, int(id) - 3200);
  else if (id >= 3000 && id <= 3499)
    route = Route(H::NestedComposition, int(id) - 3000);
  else if (id >= 9021 && id <= 9039)
    route = Route(H::HelpLink, int(id));
  // Cleared for matched ranges as well as for unknown ids, so OnCommand closes the eraser and fill
  // windows before an effect or blending command of these ranges runs.
  route.listed = false;
  return route;
}

// The menu holding the item of a command, searched through the submenus.
HMENU MenuOfItem(HMENU menu, UINT command) {
  // Ends the recursion too: GetSubMenu gives null for an item that opens no submenu.
  if (!menu) return nullptr;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    // Returns the menu that holds the item directly, not the top one, because SetPlaySpeed sets
    // radio marks among the neighbours in that same menu.
    if (GetMenuItemID(menu, i) == command) return menu;
    if (HMENU found = MenuOfItem(GetSubMenu(menu, i), command)) return found;
  }
  return nullptr;
}

// Effect ids from 1001 up are audio and lower ones video, matching the numbers RouteRange hands
// out. Nodes of other types are skipped, and a missing list has neither kind.
bool EffectListHas(ANEffectList* list, bool audio) {
  if (!list) return false;
  for (ANNode* n = list->children; n; n = n->next) {
    if (n->type != AN_TYPE_PROPERTY_EFFECT) continue;
    const int32_t id = static_cast<ANEffect*>(n)->effectId;
    if ((id >= 1001) == audio) return true;
  }
  return false;
}

}  // namespace

// Decides from the id and the state snapshot alone and carries nothing out; RunCommandRoute does
// the work. A command that needs a composition, a standalone run or unsaved changes is turned into
// a tip, a box or Nothing here, so its handler isn't reached in the wrong state.
ANMainCommandRoute RouteMainCommand(UINT id, const ANMainCommandState& s) {
  const bool c = s.composition;
  switch (id) {
    case 2001: return Route(H::Options);
    case 2002:
    case 2003: return c || s.standalone ? Route(H::AddFilesDialog) : Nothing();
    case 2005: return Route(H::ShapeTool, kToolRectangle);
    case 2006: return Route(H::ShapeTool, kToolEllipse);
    case 2007: return Route(H::ShapeTool, kToolCustomShape);
    case 2008:
      if (!c) return Route(H::CommandTip, 2008, L"Create a new project to use the Add Text tool");
      // The argument is the id of the menu's simple text item. ShowTextToolMenu takes the id one
      // below it for animated text, so 2370 pairs with 2369 here, and 2346 with 2345 in the case
      // of 2010.
      return s.animatedText ? Route(H::TextMenu, 2370) : Route(H::SimpleText);
    case 2009: return Route(H::NewComposition);
    case 2010:
      if (!c) return Route(H::ToolDisabledBox, 0, L"Text");
      return s.animatedText ? Route(H::TextMenu, 2346) : Route(H::SimpleText);
    case 2011: return Route(H::SaveProjectAs);
    case 2012:
    case 2052:
    case 2113: return s.standalone ? Route(H::OpenProjectDialog) : Nothing();
    case 2013: return Route(H::Undo);
    case 2014: return Route(H::Redo);
    case 2015: return Route(H::Cut);
    case 2016: return Route(H::Copy);
    case 2017: return Route(H::Paste);
    case 2018:
    case 2051: return s.standalone ? Route(H::NewProject) : Nothing();
    // With nothing modified the command ends silently, without a save or a log line.
    case 2019: return s.modified ? Route(H::SaveProject) : Nothing();
    case 2020: return Route(H::SelectAll);
    case 2021: return Route(H::RemoveAllEffects);
    case 2022:
    case 2027: return Route(H::AddMask);
    case 2023: return Route(H::RemoveAllMasks);
    case 2024: return Route(H::AddParentObject);
    case 2025: return Route(H::AddObjectMenu);
    case 2026: return Route(H::RemoveVideoEffects);
    case 2028: return Route(H::NestedCompositionMenu);
    case 2030: return Route(H::EffectMenu);
    case 2031: return Route(H::RemoveSoundEffects);
    case 2032: return Route(H::Delete);
    case 2033: return Route(H::StockArt);
    case 2034: return Route(H::StockSound);
    case 2035: return Route(H::ExportHtml5);
    case 2040: return Route(H::Export, 2040);
    case 2041:
    case 2042:
    case 2043:
    case 2044:
    case 2045:
    case 2046:
    case 2047: return Route(H::SuiteProgram, int(id));
    case 2048: return Route(H::TimelineCommand, 20);
    case 2049: return Route(H::TimelineCommand, 30);
    case 2050: return Route(H::TimelineCommand, 40);
    case 2053: return Route(H::BlendingMenu);
    case 2054: return Route(H::Rename);
    case 2055:
      return c ? Route(H::Background) : Route(H::CommandTip, 2055, L"Create a new project to use the Background tool");
    case 2056:
    case 2057:
    case 2058: return Route(H::CloudDownload, int(id));
    case 2059:
    case 2062:
    case 2063: return Route(H::CloudUpload, int(id));
    case 2060: return Route(H::ExportTypeMenu);
    case 2061: return Route(H::Export, 2061);
    case 2064: return Route(H::RecordAudio);
    case 2068: return Route(H::ImportSvg);
    case 2069: return Route(H::DrawExternal);
    case 2071:
    case 10002: return Route(H::SelectTool);
    case 2072: return Route(H::Pencil);
    case 2073: return Route(H::Line);
    case 2074: return Route(H::Fill);
    case 2075: return Route(H::Eraser);
    case 2076: return Route(H::ShapeTool, kToolPolyLine);
    // The missing composition is handled here with a name given in full, because ShapeToolName has
    // none for the Bezier tool and the box would show an empty one.
    case 2077: return c ? Route(H::ShapeTool, kToolBezier) : Route(H::ToolDisabledBox, 0, L"Bezier Curve");
    case 2078: return Route(H::BrushSize, -1);
    case 2079: return Route(H::BrushSize, 1);
    case 2087: return Route(H::DrawingToolsMenu);
    case 2092: return Route(H::Rotate, -5);
    case 2093: return Route(H::Rotate, 5);
    case 2094: return Route(H::Play);
    case 2095: return Route(H::Rewind);
    case 2096: return Route(H::FastForward);
    case 2097: return Route(H::Keyframe, -1);
    case 2098: return Route(H::Keyframe, 1);
    case 2099: return Route(H::LoopPlay);
    case 2100:
    case 2101:
    // The argument 0, 1 or 2 is the choice that SetPlaySpeed takes; it adds 2100 again to find the
    // menu item.
    case 2102: return Route(H::PlaySpeed, int(id) - 2100);
    case 2103: return Route(H::Step, -1);
    case 2104: return Route(H::Step, 1);
    case 2105: return Route(H::GoTo, 0);
    case 2106: return Route(H::GoTo, 1);
    case 2108: return s.standalone ? Route(H::SampleProject) : Nothing();
    case 2109: return Route(H::WebPage, 0, L"+animation/tutorial");
    case 2110: return Route(H::BackUp);
    case 2112: return Route(H::MediaTabChanged);
    case 2114: return Route(H::RecentProjectsMenu);
    case 2336: return Route(H::Help);
    case 2337: return Route(H::WebPage, 0, L"animation/forum");
    case 2338: return Route(H::WebPage, 0, L"/animation/faq.html");
    case 2339: return Route(H::WebPage, 0, L"/animation/tutorial.html");
    case 2340: return Route(H::ViewToggle, 2011);
    case 2341: return Route(H::ViewToggle, 2005);
    case 2342: return Route(H::ViewToggle, 2006);
    case 2343: return Route(H::CharacterWizard);
    case 2344: return Route(H::TimelineMode);
    case 2345:
    case 2369: return Route(H::AnimatedText);
    case 2346:
    case 2370: return Route(H::SimpleText);
    case 2347: return Route(H::Sketch);
    case 2348: return Route(H::VideoEffectMenu);
    case 2349: return Route(H::SoundEffectMenu);
    case 2360:
    case 2361:
    case 2362:
    case 2363:
    case 2364:
    case 2365:
    case 2366:
    case 2367:
    // The id's offset picks the effect: 2360 gives 82 and 2368 gives 12. The table needs one entry
    // for each id in the cases above, or the index runs past its end.
    case 2368: return Route(H::ApplyEffect, kParticleEffects[id - 2360]);
    case 2371: return Route(H::FlipMenu);
    case 2372: return Route(H::Flip, 1);
    case 2373: return Route(H::Flip, 0);
    case 3500: return Route(H::ViewMore);
    case 9060: return Route(H::ClearRecentFiles);
    case 10001: return Route(H::FinishCustomShape);
    case 10003: return Route(H::StopIdleHint);
    case 10004: return Route(H::HideHints);
    default: return RouteRange(id);
  }
}

// Tells OnCommand whether to go back to the select tool before it runs a command. The shape tools
// end for any command, even one that then does nothing. The text tools stay through undo and redo,
// and tools not named here, such as the pencil, are left running.
bool CommandEndsToolFirst(int tool, UINT id) {
  switch (tool) {
    case kToolRectangle:
    case kToolEllipse:
    case kToolCustomShape:
    case kToolPolyLine:
    case kToolBezier: return true;
    case kToolText:
    case kToolAnimatedText: return id != kCommandUndo && id != kCommandRedo;
    default: return false;
  }
}

// The name goes into the title and text of ShowToolDisabledBox. Tools without a name here give an
// empty string, never null.
const wchar_t* ShapeToolName(int tool) {
  switch (tool) {
    case kToolRectangle: return L"Rectangle";
    case kToolEllipse: return L"Ellipse";
    case kToolCustomShape: return L"Custom Shape";
    case kToolPencil: return L"Pencil";
    case kToolLine: return L"Line";
    case kToolPolyLine: return L"Poly Line";
    default: return L"";
  }
}

// Choice 0 is normal speed, 1 is half and 2 is one and a half times; a value outside these also
// plays at normal speed.
double PlaySpeedFactor(int argument) { return argument == 1 ? 0.5 : argument == 2 ? 1.5 : 1.0; }

// Each limit belongs to the lower step: 400 ms still gives 1 and 401 ms gives 2. A key held for
// 1000 ms moves 4 at a time, and beyond 3200 ms the count stays at 16.
int HeldKeyStepCount(DWORD heldMs) {
  if (heldMs <= 400) return 1;
  if (heldMs <= 800) return 2;
  if (heldMs <= 1600) return 4;
  if (heldMs <= 3200) return 8;
  return 16;
}

// Turns the gathered state into a list of changes without touching a window. Items are meant to be
// applied in order, so a later item for the same command and place overrides an earlier one. The
// return value counts the items wanted, which can be more than capacity; only those that fit are
// written.
int ComputeUiState(const ANUiStateInput& in, ANUiStateItem* out, int capacity) {
  int n = 0;
  // The count goes up even when out is full, so the caller can tell that items were dropped.
  auto set = [&](UINT command, uint8_t places, uint8_t change, bool value) {
    if (n < capacity) out[n] = {command, places, change, value};
    ++n;
  };
  const bool c = in.composition;
  // firstType speaks for the whole selection only when a single object is selected, so the eraser,
  // fill and flip tests below ask for both.
  const bool one = in.selectedCount == 1;
  const int32_t t = in.firstType;
  const bool shape = t == AN_TYPE_OBJECT_SHAPE, image = t == AN_TYPE_OBJECT_IMAGE, video = t == AN_TYPE_OBJECT_VIDEO;
  const bool cOrStandalone = c || in.standalone;

  // The two arrays run in parallel: button 2076 is checked while the poly line tool is current. As
  // the current tool is one value, at most one of the five is checked.
  const UINT toolButtons[5] = {2005, 2006, 2007, 2076, 2077};
  const int tools[5] = {kToolRectangle, kToolEllipse, kToolCustomShape, kToolPolyLine, kToolBezier};
  for (int i = 0; i < 5; ++i) set(toolButtons[i], kUiBar, kUiCheck, in.tool == tools[i]);
  const bool textTool = in.tool == kToolText || in.tool == kToolAnimatedText;
  set(2008, kUiBar, kUiCheck, textTool);
  set(2010, kUiBar, kUiCheck, textTool);
  set(2002, kUiBar, kUiEnable, cOrStandalone);
  // The bar and the menu have separate lists because they don't offer the same commands: 2025 is
  // switched here on the bar only, and 2061 below in the menu only. A command found in both places
  // has to be in both lists.
  for (UINT command : {2055u, 2025u, 2005u, 2006u, 2007u, 2347u, 2008u, 2010u, 2024u, 2035u, 2060u,
                       2069u, 2076u, 2077u, 2071u, 2072u, 2073u, 2087u, 2340u, 2341u, 2342u})
    set(command, kUiBar, kUiEnable, c);
  for (UINT command : {2005u, 2006u, 2007u, 2008u, 2010u, 2024u, 2011u, 2035u, 2061u, 2068u, 2069u, 2076u, 2077u, 2072u,
                       2073u, 2110u, 2059u, 2062u, 2063u})
    set(command, kUiMenu, kUiEnable, c);
  set(2347, kUiBar, kUiCheck, false);
  set(2071, kUiMenu, kUiEnable, c && in.hasObjects);
  // True for exactly one selected shape, image or video. It enables the eraser button and also
  // helps choose its tooltip at the end.
  const bool eraser = one && (shape || image || video);
  set(2075, kUiBar, kUiEnable, eraser);
  set(2074, kUiBar, kUiEnable, one && shape);
  set(2371, kUiBar, kUiEnable, c && one && (shape || image || video || t == AN_TYPE_OBJECT_TEXT));
  set(2019, kUiMenu | kUiCaption, kUiEnable, in.modified);
  for (UINT command : {2018u, 2012u, 2108u, 9049u}) set(command, kUiMenu, kUiEnable, in.standalone);
  set(2002, kUiMenu, kUiEnable, cOrStandalone);
  set(2003, kUiMenu | kUiBar, kUiEnable, cOrStandalone);
  const bool selection = c && in.selectedCount > 0;
  for (UINT command : {2015u, 2016u, 2032u}) set(command, kUiMenu | kUiBar, kUiEnable, selection);
  set(2017, kUiMenu | kUiBar, kUiEnable, in.clipboardFull);
  // Runs over the playback ids 2094 to 2106, the speed choices 2100 to 2102 among them. They need
  // at least one object, not only a composition.
  for (UINT command = 2094; command <= 2106; ++command) set(command, kUiMenu, kUiEnable, c && in.hasObjects);
  set(10002, kUiMenu, kUiEnable, c && in.hasObjects);
  set(2020, kUiMenu | kUiBar, kUiEnable, c && in.canSelectMore);

  // Effects, masks and blending act on an unlocked target.
  const bool target = in.target && !in.targetLocked;
  // The two can hold together: a video object with sound is both visual and audio, so it can take
  // either kind of effect. A sound object is never visual, and a locked or missing target is
  // neither.
  const bool visual = target && !in.targetIsSound;
  const bool audio = target && in.targetHasAudio;
  // Switches the five buttons off first; the items after it set each one's real state and win
  // because they are applied later.
  for (UINT command : {2027u, 2030u, 2348u, 2349u, 2053u}) set(command, kUiBar, kUiEnable, false);
  set(2027, kUiBar, kUiEnable, visual);
  set(2348, kUiBar, kUiEnable, visual);
  set(2053, kUiBar, kUiEnable, visual);
  set(2030, kUiBar, kUiEnable, visual || audio);
  set(2349, kUiBar, kUiEnable, audio);
  // This loop adds 124 items and the next one 14, which is most of the list. A wider effect range
  // needs a larger kUiStateItemCapacity, or the items at the end are dropped.
  for (UINT command = 2501; command <= 2624; ++command) set(command, kUiMenu, kUiEnable, visual);
  for (UINT command = 2626; command <= 2639; ++command) set(command, kUiMenu | kUiBar, kUiEnable, audio);
  set(2022, kUiMenu, kUiEnable, visual);
  set(2023, kUiMenu, kUiEnable, target && in.targetHasMasks);
  set(2026, kUiMenu, kUiEnable, in.anyVideoEffect);
  set(2031, kUiMenu, kUiEnable, in.anyAudioEffect);
  set(2018, kUiCaption, kUiEnable, in.standalone);
  set(2052, kUiCaption, kUiEnable, cOrStandalone);
  set(2075, kUiBar, kUiTip, eraser && !in.eraserHidden);
  set(2071, kUiBar, kUiCheck, in.tool == kToolSelect);
  return n;
}

// ---- The window ----

bool ANMainWindow::SendShortcutCommand(uint32_t keyCode) {
  // Command 0 means the key is no shortcut, and false leaves it to the caller.
  const UINT command = AcceleratorCommand(MainAcceleratorTable(), kMainAcceleratorCount, keyCode);
  if (!command) return false;
  // SendMessageW returns only when the command has been handled, so its work is done before true
  // goes back.
  SendMessageW(Window(), WM_COMMAND, command, 0);
  return true;
}

// The text passed as what has to end in its own verb, since only "not available yet" follows:
// "Command 2048: the timeline is not available yet".
void ANMainWindow::CommandNotAvailable(UINT id, const wchar_t* what) {
  wchar_t text[200];
  swprintf(text, 200, L"Command %u: %ls not available yet", id, what);
  LogText(text);
}

void ANMainWindow::SetCurrentTool(int tool) {
  currentTool_ = tool;
  // Cleared for every other tool but never set here. SelectShapeTool sets it after this call when
  // the Bezier tool is chosen.
  if (tool != kToolBezier) bezierTool_ = false;
  // Back to the select tool, the drawing tools' popups leave the canvas.
  if (tool == kToolSelect) toolPopups_.HideAll();
  compositionView_.SetTool(tool, false);
  wchar_t text[40];
  swprintf(text, 40, L"Canvas tool: %d", tool);
  LogText(text);
}

// The order matters: a running tool is ended first, then the state is read, the command routed and
// the route run. The state is a snapshot, so what the tool's end changed in the project is already
// in it.
void ANMainWindow::OnCommand(UINT id, UINT) {
  if (CommandEndsToolFirst(currentTool_, id)) ChooseSelectTool();
  // These ids go straight to the export with the id itself as the argument. They skip the routing
  // and leave the checked buttons and the search box as they are.
  if (id >= 8050 && id <= 8072) {
    ExportActiveComposition(id);
    return;
  }
  // The four drawing tools lose their pressed look before the new command runs, whichever of them
  // had it.
  for (UINT button : {2072u, 2073u, 2074u, 2075u}) LCommandBar::SetCommandChecked(CommandBarHolder(), button, false);
  // The caption search box is left (not for 10004).
  if (id != 10004)
    if (ANSearchBox* box = SearchBox()) box->Deactivate();
  ANMainCommandState state;
  state.standalone = standalone_;
  state.modified = modified_;
  state.composition = project_.active != nullptr;
  // With variant 0 the text commands offer a menu of simple and animated text; with another
  // variant they go straight to simple text.
  state.animatedText = SVarTestVariant("KESTROVAAnimatedtexton", "KESTROVAAnimatedtextoff") == 0;
  const ANMainCommandRoute route = RouteMainCommand(id, state);
  // Cleared for the ids that RouteRange answered, such as the effects 2501 to 2624, and for
  // unknown ones. The commands named in the table don't close these windows here.
  if (!route.listed) CloseEraserAndFillWindows();
  RunCommandRoute(id, route);
}

// Carries out what RouteMainCommand decided. Most cases hand over to one method; the id is still
// passed along because tips, log lines and some handlers need the command itself and not only the
// argument.
void ANMainWindow::RunCommandRoute(UINT id, const ANMainCommandRoute& route) {
  // Null when no project is open, so the cases that use it test it first.
  ANComposition* active = project_.active;
  switch (route.handler) {
    case H::None:
      if (!route.listed) CommandNotAvailable(id, L"this command is");
      return;
    case H::Options: RunOptionsDialog(Window()); return;
    case H::AddFilesDialog: ShowAddFilesDialog(); return;
    case H::ShapeTool: SelectShapeTool(route.argument); return;
    case H::CommandTip: ShowCommandTip(UINT(route.argument), route.text); return;
    case H::ToolDisabledBox: ShowToolDisabledBox(route.text); return;
    case H::TextMenu: ShowTextToolMenu(UINT(route.argument)); return;
    case H::SimpleText: SelectTextTool(); return;
    case H::AnimatedText: SelectAnimatedTextTool(); return;
    case H::NewComposition:
      if (!NewCompositionFromPanel(false)) CommandNotAvailable(id, L"the composition tabs are");
      return;
    case H::SaveProjectAs: SaveProject(nullptr); return;
    case H::OpenProjectDialog: OpenProjectDialog(); return;
    case H::Undo: Undo(); return;
    case H::Redo: Redo(); return;
    case H::Cut:
      // An empty selection gets a tip for the command instead of a call. Copy and Paste below
      // follow the same pattern, Paste asking the clipboard and not the selection.
      if (active && active->CountSelectedObjects() > 0)
        CutSelection();
      else
        ShowCommandTip(id, L"There is nothing to cut");
      return;
    case H::Copy:
      if (active && active->CountSelectedObjects() > 0)
        CopySelection();
      else
        ShowCommandTip(id, L"There is nothing to copy");
      return;
    case H::Paste:
      if (!clipboard_.IsEmpty())
        PasteClipboard();
      else
        ShowCommandTip(id, L"There is nothing to paste");
      return;
    case H::NewProject: NewProject(); return;
    // A project that has no file yet passes null, which is the same call that Save As makes.
    case H::SaveProject: SaveProject(projectPath_[0] ? projectPath_ : nullptr); return;
    case H::SelectAll: SelectAll(); return;
    case H::RemoveAllEffects: RemoveAllEffects(); return;
    case H::RemoveVideoEffects: RemoveVideoEffects(); return;
    case H::RemoveSoundEffects: RemoveSoundEffects(); return;
    case H::AddMask: AddMask(); return;
    case H::RemoveAllMasks: RemoveAllMasks(); return;
    case H::AddParentObject: AddParentObject(); return;
    case H::AddObjectMenu: ShowAddObjectMenu(); return;
    case H::NestedCompositionMenu: ShowNestedCompositionMenu(); return;
    case H::EffectMenu: ShowEffectMenu(); return;
    case H::Delete: DeleteSelection(); return;
    case H::StockArt: AddClipartImage(); return;
    case H::StockSound: ShowStockSoundDialog(); return;
    case H::ExportHtml5: ExportHtml5(); return;
    case H::Export:
      // The hand-off export ends the session once it has been delivered.
      if (ExportActiveComposition(UINT(route.argument)) && route.argument == 2040) RequestClose();
      return;
    case H::ExportTypeMenu: ShowExportTypeMenu(); return;
    case H::SuiteProgram: RunSiblingLauncher(Window(), id); return;
    case H::TimelineCommand: CommandNotAvailable(id, L"the timeline is"); return;
    case H::BlendingMenu: ShowBlendingMenu(); return;
    case H::Rename: RenameSelectedObject(); return;
    case H::Background: ShowCompositionProperties(1); return;
    case H::CloudDownload: OpenProjectFromCloud(id); return;
    case H::CloudUpload: SaveProjectToCloud(id); return;
    case H::RecordAudio: ShowRecordAudioDialog(); return;
    case H::ImportSvg: ShowImportSvgDialog(); return;
    case H::DrawExternal: DrawInExternalProgram(); return;
    case H::SelectTool: ChooseSelectTool(); return;
    case H::Pencil: ChoosePencilTool(); return;
    case H::Line: ChooseLineTool(); return;
    case H::Fill: ChooseFillTool(); return;
    case H::Eraser: ChooseEraserTool(); return;
    case H::BrushSize:
      if (route.argument < 0)
        DecreaseBrushSize();
      else
        IncreaseBrushSize();
      return;
    case H::DrawingToolsMenu: ShowDrawingToolsMenu(); return;
    case H::Rotate: RotateSelection(route.argument); return;
    case H::Play: TogglePlayback(); return;
    case H::Rewind: StepHeldKey(false); return;
    case H::FastForward: StepHeldKey(true); return;
    // The four share one call. It returns false when there is no timeline panel, and then the
    // command is only logged.
    case H::Keyframe:
    case H::Step:
    case H::GoTo:
    case H::LoopPlay:
      if (!RouteTimelineCommand(route.handler, route.argument)) CommandNotAvailable(id, L"the timeline is");
      return;
    case H::TimelineMode: CommandNotAvailable(id, L"the timeline is"); return;
    case H::PlaySpeed: SetPlaySpeed(route.argument); return;
    case H::SampleProject: OpenSampleProject(); return;
    case H::WebPage: OpenMakerPage(route.text); return;
    case H::BackUp: BackUpProjectToFolder(); return;
    case H::MediaTabChanged: LayoutToClient(this); return;
    case H::RecentProjectsMenu: ShowRecentProjectsMenu(); return;
    case H::Help: OnHelp(); return;
    case H::ViewToggle: ToggleViewButton(id); return;
    case H::CharacterWizard: RunCharacterWizard(); return;
    case H::Sketch: AddSketch(); return;
    case H::VideoEffectMenu: ShowVideoEffectMenu(); return;
    case H::SoundEffectMenu: ShowSoundEffectMenu(); return;
    case H::ApplyEffect: ApplyEffect(route.argument); return;
    case H::FlipMenu: ShowFlipMenu(); return;
    case H::Flip: FlipSelection(route.argument == 1); return;
    // The argument is a position among all media items, not among the compositions alone. If items
    // 0 and 1 are images and item 2 is a composition, id 3002 adds it, while 3000 and 3001 do
    // nothing. Whatever builds the menu has to number its items the same way.
    case H::NestedComposition: {
      int position = 0;
      for (ANMediaItem* item = project_.items; item; item = item->NextItem(), ++position)
        if (position == route.argument) {
          if (item->type == AN_TYPE_MEDIA_COMPOSITION) AddNestedComposition(static_cast<ANComposition*>(item));
          return;
        }
      return;
    }
    case H::BlendingMode: SetBlendingMode(route.argument); return;
    case H::ViewMore: AddNestedComposition(RunCompositionListDialog(Window(), &project_)); return;
    case H::HelpLink:
      // An id without a tutorial page does nothing.
      if (const wchar_t* page = VideoTutorialPage(UINT(route.argument))) OpenMakerPage(page);
      return;
    case H::ClearRecentFiles:
      DeleteSettingsSection(L"RecentFileList");
      Refresh();
      return;
    case H::FinishCustomShape: FinishCustomShape(); return;
    case H::StopIdleHint: KillTimer(Window(), kTimerIdleHint); return;
    case H::HideHints: HideHints(); return;
  }
}

// The caller passes the id of the simple text item, and the animated one must be the id just
// below: 2370 gives 2369, and 2346 gives 2345.
void ANMainWindow::ShowTextToolMenu(UINT simpleCommand) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, simpleCommand, L"Simple Text");
  AppendMenuW(menu, MF_STRING, simpleCommand - 1, L"Animated Text");
  POINT at = {};
  GetCursorPos(&at);
  // Without TPM_RETURNCMD the choice is reported to the window as a WM_COMMAND message, so it
  // comes back as a command of its own and is not read from the return value here.
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0, Window(), nullptr);
  DestroyMenu(menu);
}

// Steps farther the longer the arrow key is held. When the command comes without the key down, as
// from the menu, it moves by a single step.
void ANMainWindow::StepHeldKey(bool forward) {
  const int key = forward ? VK_RIGHT : VK_LEFT;
  int steps = 1;
  if (GetKeyState(key) < 0) {
    // The start tick is taken at the first such command and reset on key-up.
    const DWORD now = GetTickCount();
    // Zero means that no hold has started, so a tick count that happens to be 0 is stored as 1.
    if (!playbackStartTick_) playbackStartTick_ = now ? now : 1;
    // The unsigned subtraction stays right when the tick count wraps around. A key held since 5000
    // and tested at 6000 has 1000 ms, which gives 4 steps.
    steps = HeldKeyStepCount(now - playbackStartTick_);
  }
  ANTimelinePanel* panel = timeline_.Panel();
  if (!panel) {
    CommandNotAvailable(forward ? 2096 : 2095, L"the timeline is");
    return;
  }
  if (forward)
    panel->StepForward(steps, false);
  else
    panel->StepBack(steps, false);
}

// Returns false when there is no panel or the handler isn't one of the four here, and the caller
// then logs the command. Keyframe and Step read the argument as a direction, and GoTo reads 0 as
// the start and any other value as the end.
bool ANMainWindow::RouteTimelineCommand(ANMainCommandHandler handler, int argument) {
  ANTimelinePanel* panel = timeline_.Panel();
  if (!panel) return false;
  switch (handler) {
    case H::Keyframe: panel->GoToKey(argument > 0); return true;
    case H::Step:
      if (argument < 0)
        panel->StepBackOneFrame();
      else
        panel->StepForwardOneFrame();
      return true;
    case H::GoTo:
      if (argument == 0)
        panel->GoToStart();
      else
        panel->GoToEnd();
      return true;
    case H::LoopPlay:
      // Turns the transport's own loop state around, not the stored one, so loopPlay_ follows the
      // transport even if the two had come apart.
      loopPlay_ = !panel->Transport().Loop();
      panel->Transport().SetLoop(loopPlay_);
      return true;
    default: return false;
  }
}

// The choice is 0, 1 or 2 and stands for the commands 2100 to 2102. Choice 1 marks item 2101 and
// sets the factor 0.5.
void ANMainWindow::SetPlaySpeed(int choice) {
  const UINT command = 2100 + UINT(choice);
  HMENU menu = MenuOfItem(GetMenu(), command);
  if (menu) CheckMenuRadioItem(menu, 2100, 2102, command, MF_BYCOMMAND);
  // Stored before the panel is looked up, so the chosen speed is kept even when there is no
  // timeline to take it.
  playSpeed_ = PlaySpeedFactor(choice);
  // The menu's radio marks as they now stand.
  wchar_t marks[80] = L"Play speed items:";
  // Adds at most four characters for each of the three items, so 17 + 12 characters and the
  // terminator fit easily in the 80.
  for (UINT item = 2100; item <= 2102; ++item)
    wcscat(marks, menu && (GetMenuState(menu, item, MF_BYCOMMAND) & MF_CHECKED) ? L" on" : L" off");
  LogText(marks);
  // The speed the next playback plays at (during playback the transport's
  // loop takes these keys itself and plays on at the new speed).
  if (ANTimelinePanel* panel = timeline_.Panel())
    panel->Transport().SetSpeed(float(playSpeed_));
  else
    CommandNotAvailable(command, L"the timeline's playback speed is");
}

// The button's own check mark holds the state: the new value is the opposite of what the bar shows
// now.
void ANMainWindow::ToggleViewButton(UINT command) {
  const bool on = !LCommandBar::IsCommandChecked(CommandBarHolder(), command);
  int image = 0;
  const wchar_t* tip = nullptr;
  // A command without a look of its own keeps its icon and tooltip, but its check mark is switched
  // below all the same.
  if (GetViewToggleLook(command, on, false, &image, &tip)) {
    LCommandBar::SetCommandIcon(CommandBarHolder(), command, image);
    LCommandBar::SetCommandTooltip(CommandBarHolder(), command, tip);
  }
  LCommandBar::SetCommandChecked(CommandBarHolder(), command, on);
  CommandNotAvailable(command, L"the composition view is");
}

// True only when a path was being built and has now been finished. SelectShapeTool uses the answer
// to tell a click that ends a path from one that picks a tool.
bool ANMainWindow::CloseCustomShapePath() {
  ANComposition* active = project_.active;
  if (!active || !compositionView_.Canvas().IsBuildingPath()) return false;
  compositionView_.Canvas().FinishShape();
  return true;
}

void ANMainWindow::SelectShapeTool(int tool) {
  // Released before the composition is tested, so the select button loses its mark even when the
  // box is shown instead of a tool.
  LCommandBar::SetCommandChecked(CommandBarHolder(), 2071, false);
  if (!project_.active) {
    ShowToolDisabledBox(ShapeToolName(tool));
    return;
  }
  // The open path is finished whichever tool was chosen. For a tool that builds paths itself the
  // click has then done its work, and no new tool is set; a rectangle or ellipse goes on to become
  // the current tool.
  if (CloseCustomShapePath() && (tool == kToolCustomShape || tool == kToolPolyLine || tool == kToolBezier)) return;
  SetCurrentTool(tool);
  // Has to follow SetCurrentTool, which clears the flag for other tools but doesn't set it for
  // Bezier.
  bezierTool_ = tool == kToolBezier;
}

// Offers the ways to get a project when a tool needs one. The choices carry the ids of the
// matching commands, but the switch below calls the methods directly and doesn't go through
// OnCommand.
void ANMainWindow::ShowToolDisabledBox(const wchar_t* toolName) {
  if (!toolName) toolName = L"";
  wchar_t title[300], content[400];
  swprintf(title, 300, L"%ls Disabled", toolName);
  swprintf(content, 400, L"Open an existing project or create a new project to start using the %ls tool.", toolName);
  const LMessageChoice choices[] = {
      {2003, L"Load Media", nullptr},
      {2051, L"New Project", nullptr},
      {2052, L"Open Project", nullptr},
      {0, nullptr, nullptr},
  };
  LMessageDialog box(Window(), title, nullptr, content, choices, 2051);
  switch (box.Show()) {
    case 2003: ShowAddFilesDialog(); break;
    case 2051: NewProject(); break;
    case 2052: OpenProjectDialog(); break;
    default: break;
  }
}

bool ANMainWindow::NewProject() {
  // The old project has to be gone first. When the user cancels or the save fails, this returns
  // false and the open project stays as it was.
  if (!CloseProject()) return false;
  LogText(L"New project");
  CloseEraserAndFillWindows();
  NewDefaultComposition();
  // The media bin would be emptied here in its variant, and the canvas's
  // paste flag set; neither is built.
  LCommandBar::SetCommandChecked(CommandBarHolder(), 2071, true);
  return true;
}

// Returns false when the project stays open: a close question is already showing, the user
// cancelled, or the save didn't succeed. Otherwise it leaves an empty, unmodified project without
// a path, which NewProject and CanClose build on.
bool ANMainWindow::CloseProject() {
  // While the question is open its box runs a loop of its own, in which
  // another close request (the installer asks twice a round) would ask
  // again inside it: that one is refused, the open question decides.
  if (askingToClose_) return false;
  // A changed project with nothing in it has nothing to lose: no question.
  if (modified_ && project_.items) {
    askingToClose_ = true;
    const int answer = prompts_->AskSaveChanges(Window());
    // SaveProject runs only after a Yes. Both No and Cancel make saved true, so Cancel needs its
    // own test two lines down.
    const bool saved = answer != IDYES || SaveProject(projectPath_[0] ? projectPath_ : nullptr);
    askingToClose_ = false;
    if (answer == IDCANCEL || !saved) return false;
  }
  project_.active = nullptr;
  // The timeline and the canvas let go of the compositions before they are
  // freed: the timeline's rows, curve editor and storyboard kept pointing
  // into them, and a refresh during the window's end (the curve editor's)
  // read a freed composition.
  timeline_.Show(nullptr);
  compositionView_.ResetCanvas();
  // The undo steps and the clipboard below are emptied with the project, so that Undo and Paste
  // have nothing of it left to bring back.
  undoHistory_.Clear();
  UpdateUndoCaptions();
  project_.Clear();
  clipboard_.Clear();
  // The media files no object shows any more are let go.
  ReleaseUnusedMedia();
  // With an empty path the next save passes null and no longer points at the closed project's
  // file.
  projectPath_[0] = 0;
  SetModified(false);
  return true;
}

// The window may close only when this returns true. A session that isn't standalone may first be
// asked to export, and every session then goes through CloseProject with its question about
// unsaved changes.
bool ANMainWindow::CanClose() {
  if (askingToClose_) return false;  // a question of the close is open already
  if (project_.active && !standalone_) {
    wchar_t handedOff[260] = L"";
    ReadMicrosoftKeyString(L"SharedExport", L"FilePath", L"", handedOff);
    askingToClose_ = true;
    // The window is kept only when nothing was handed off, the user agreed to export, and that
    // export didn't succeed. Declining the export lets the close go on, and a recorded FilePath
    // skips the question.
    const bool kept = !handedOff[0] && prompts_->AskExportBeforeExit(Window()) && !ExportActiveComposition(2040);
    // Has to be cleared before CloseProject is called, which would otherwise take its own caller
    // for an open question and refuse.
    askingToClose_ = false;
    if (kept) return false;
  }
  return CloseProject();
}

bool ANMainWindow::OnCancel() { return CanClose(); }

// Works in three steps: gathers the state into one input, lets ComputeUiState decide, then applies
// the items to the menu, the command bar and the caption toolbar. A new rule for enabling a
// command belongs in ComputeUiState; only a new fact about the project is gathered here.
void ANMainWindow::UpdateUiState() {
  UpdateCanvasHint();
  UpdateClipboardCaptions();
  ANUiStateInput in;
  ANComposition* active = project_.active;
  in.composition = active != nullptr;
  in.tool = currentTool_;
  in.standalone = standalone_;
  in.modified = modified_;
  in.clipboardFull = !clipboard_.IsEmpty();
  if (active) {
    in.selectedCount = active->CountSelectedObjects();
    in.hasObjects = active->FirstObject() != nullptr;
    ANObject* first = active->GetFirstSelectedObject();
    if (first) in.firstType = first->type;
    // Select All: in shape-path editing not all the vertices of the shape,
    // in mask editing not all mask vertices, else not all objects.
    ANObject* edited = active->editTarget;
    // An edited object without a shape path, or without masks in mode 4, falls through to the test
    // over all objects.
    if (active->editMode == 2 && edited && edited->GetShapePath())
      in.canSelectMore = !edited->GetShapePath()->AreAllVerticesSelected();
    else if (active->editMode == 4 && edited && edited->GetMasks())
      in.canSelectMore = !edited->GetMasks()->SelectedMasksHaveAllVertices();
    else
      in.canSelectMore = !active->AreAllObjectsSelected();
    // The first selected object is the target. With nothing selected, the object under edit takes
    // its place, so masks and effects stay available while its path or masks are edited.
    ANObject* target = first ? first : (active->editMode ? edited : nullptr);
    if (target) {
      in.target = true;
      in.targetLocked = (target->flags & AN_OBJECT_LOCKED) != 0;
      in.targetIsSound = target->type == AN_TYPE_OBJECT_SOUND;
      in.targetHasAudio = target->HasAudio();
      ANMaskList* masks = target->GetMasks();
      // A mask list that exists but is empty counts as no masks.
      in.targetHasMasks = masks && masks->First();
    }
    // Looks at every selected object, not only the target, and doesn't test for locks: one
    // selected object with a video effect is enough to enable the command that removes them.
    for (ANObject* o = active->FirstObject(); o; o = o->NextObject()) {
      if (!o->isSelected) continue;
      in.anyVideoEffect = in.anyVideoEffect || EffectListHas(o->GetEffects(), false);
      in.anyAudioEffect = in.anyAudioEffect || EffectListHas(o->GetEffects(), true);
    }
  }
  LCommandBar** holder = CommandBarHolder();
  if (*holder) {
    const LCommandBarButton* eraser = nullptr;
    // Goes through the tabs until one holds the eraser button. When none does, it counts as
    // hidden, and ComputeUiState then asks for the tip about selecting an object.
    for (int t = 0; !eraser && t < (*holder)->TabCount(); ++t) eraser = (*holder)->FindButton(t, 2075);
    in.eraserHidden = !eraser || eraser->hidden;
  }

  ANUiStateItem items[kUiStateItemCapacity];
  const int count = ComputeUiState(in, items, kUiStateItemCapacity);
  HMENU menu = GetMenu();
  // Both limits are needed because count tells how many items were wanted, which can be more than
  // the array holds.
  for (int i = 0; i < count && i < kUiStateItemCapacity; ++i) {
    const ANUiStateItem& item = items[i];
    // A window without a menu skips this part, and the bar and caption items are still applied. An
    // item can name several places, so the three tests don't exclude each other.
    if ((item.places & kUiMenu) && menu && item.change == kUiEnable)
      ::EnableMenuItem(menu, item.command, MF_BYCOMMAND | (item.value ? MF_ENABLED : MF_GRAYED));
    if (item.places & kUiBar) {
      if (item.change == kUiEnable) LCommandBar::EnableCommand(holder, item.command, item.value);
      if (item.change == kUiCheck) LCommandBar::SetCommandChecked(holder, item.command, item.value);
      // Only the eraser, 2075, sends this change; its value chooses between the two tips at the
      // top.
      if (item.change == kUiTip)
        LCommandBar::SetCommandTooltip(holder, item.command, item.value ? kEraserWorkingTip : kEraserSelectTip);
    }
    if ((item.places & kUiCaption) && item.change == kUiEnable)
      captionToolbar_.SetButtonEnabled(item.value, item.command);
  }
}
