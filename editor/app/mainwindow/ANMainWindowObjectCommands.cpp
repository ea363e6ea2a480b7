// The main window's tool and object commands: the model work is
// ANObjectCommands'; here are the window's side of them (tips, popup menus,
// the system clipboard, the tools' option records, dialogs).
//
// Commands whose windows are not built (the sibling-program launcher among
// them) say so in the log ("not available") and change nothing.
#include <shlobj.h>

#include <cwchar>
#include <new>

#include "gen/LDataRoutines.h"
#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LSettings.h"
#include "ui/controls/LDialogUnits.h"
#include "mainwindow/ANMainWindow.h"
#include "SiblingLaunchers.h"
#include "model/ANSvgDrawingImporter.h"
#include "audio/LSoundPlayer.h"
#include "panels/ANCharacterDialog.h"
#include "panels/ANClipartDialog.h"
#include "panels/ANCompositionListDialog.h"
#include "panels/ANStockDialog.h"
#include "product/LUsageStats.h"
#include "product/SVarTest.h"
#include "ui/LFileChoosers.h"
#include "ui/bars/LCommandBar.h"
#include "ui/text/LTextInputDialog.h"
#include "ui/theme/LClipboard.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LOwnLoopDialog.h"
#include "ui/window/LProgressDialog.h"

namespace {

void LogNotAvailable(const wchar_t* what) { LogTextWithSuffix(L"Not available yet: ", what); }

// The SVG import under a progress window.
struct ANMainWindowSvgTask {
  ANComposition* composition;
  const wchar_t* path;
  // The importer's result goes back unchanged, and ImportSvgFile takes every value other than
  // L_DONE as a failed or stopped import.
  LResult Run(LCancelCheck& check) {
    ANSvgDrawingImporter importer(composition, path);
    return importer.Import(check);
  }
};

}  // namespace

// ------------------------------------------------------------ host

bool ANMainWindow::ObjectCommandHost::HostUndoStep(const wchar_t* name) { return window_->RecordUndoStep(name); }
// The question is handed over as a plain function with the window as its context, so
// DecideEnableAnimation can ask through the window's prompts without knowing the class. The cast
// in the function must match the type of window_, which is passed as the context.
bool ANMainWindow::ObjectCommandHost::HostEnableAnimation() {
  return DecideEnableAnimation(
      [](void* context) {
        ANMainWindow* window = static_cast<ANMainWindow*>(context);
        return window->prompts_->AskEnableAnimation(window->Window());
      },
      window_);
}
void ANMainWindow::ObjectCommandHost::HostTip(UINT command, const wchar_t* text) {
  window_->ShowCommandTip(command, text);
}
void ANMainWindow::ObjectCommandHost::HostToolDisabledBox(const wchar_t* toolName) {
  window_->ShowToolDisabledBox(toolName);
}
void ANMainWindow::ObjectCommandHost::HostRefreshPanels(bool keepCache, ANObject* object) {
  window_->RefreshPanels(keepCache, object);
}
// Code 5007 is turned into the third argument of RefreshObject: 5007 passes true, any other code
// false. The clipboard captions are brought up to date in both cases.
void ANMainWindow::ObjectCommandHost::HostRefreshObject(ANObject* object, int code) {
  window_->RefreshObject(object, 1, code == 5007);
  window_->UpdateClipboardCaptions();
}
void ANMainWindow::ObjectCommandHost::HostRefreshAll() { window_->RefreshAll(); }
void ANMainWindow::ObjectCommandHost::HostCountUsage(const wchar_t* counter) {
  if (counter && counter[0]) CountUsage(counter);
}
// A null or empty name is recorded as "effect", so the failure record has a readable subject in
// either case.
void ANMainWindow::ObjectCommandHost::HostFailedUse(const wchar_t* name) {
  RecordFailure(L"no object takes the effect", name && name[0] ? name : L"effect");
}

// A non-zero command hangs the popup under that command's button, while 0 opens it at the mouse
// cursor. TrackPopupMenu is called without TPM_RETURNCMD, so the chosen item reaches Window() as a
// WM_COMMAND message and not as a return value here.
void ANMainWindow::RunCommandMenu(UINT command, const ANCommandMenu& menu) {
  HMENU popup = BuildCommandPopupMenu(menu);
  if (!popup) return;
  if (command) {
    ShowPopupUnderCommandButton(command, popup);
  } else {
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_TOPALIGN, cursor.x, cursor.y, 0, Window(), nullptr);
  }
  // The popup is attached to no window, so Windows will not free it. It is destroyed here for both
  // branches, which means each of them has to be finished with the handle when it returns.
  DestroyMenu(popup);
}

// ------------------------------------------------------- clipboard

void ANMainWindow::PutObjectsOnClipboard() {
  // The number kept here describes the system clipboard right after the program's own copy.
  // TakeObjectsFromClipboard passes it on when pasting, so the two methods must keep using the
  // same field. Zero stands for a failed copy.
  clipboardSequence_ = PutObjectsOnSystemClipboard(Window(), clipboard_);
  if (!clipboardSequence_) LogText(L"Copy: the objects could not be put on the clipboard");
}

// On failure the remembered sequence number stays as it was. On success it moves to the current
// clipboard state, which marks that content as already read.
bool ANMainWindow::TakeObjectsFromClipboard() {
  if (!TakeObjectsFromSystemClipboard(&project_, &clipboard_, clipboardSequence_)) return false;
  // Read once: pasting again uses the object clipboard.
  clipboardSequence_ = GetClipboardSequenceNumber();
  return true;
}

// ------------------------------------------------ editing commands

void ANMainWindow::DeleteSelection() {
  ANComposition* c = project_.active;
  // The count is taken before anything is deleted, because the redraw at the end depends on how
  // many objects there were. With 12 objects of which 3 go, 12 is over 10 and 9 is below 12, so
  // the timer starts; with 10 objects it does not, however many go.
  const int before = c ? c->ObjectCount() : 0;
  if (c && (c->editMode == kEditModeShapePath || c->editMode == kEditModeMasks) && c->editTarget &&
      c->HasSelectedVertex()) {
    // Delete in vertex editing removes the selected vertices.
    compositionView_.Canvas().RemoveSelectedVertices();
    return;
  }
  // After a successful delete the composition is looked at again only if it is still the active
  // one. A count over 10 also implies that c is not null, so the test needs no separate null
  // check.
  if (!objectCommands_.DeleteSelection()) return;
  // Many objects gone at once: the canvas is redrawn whole a moment later.
  if (before > 10 && project_.active == c && c->ObjectCount() < before)
    SetTimer(Window(), kTimerFullRefresh, 100, nullptr);
}

void ANMainWindow::CutSelection() {
  // The objects go to the object clipboard first and are then copied from there to the system
  // clipboard. If the cut is refused, the system clipboard keeps what it had.
  if (objectCommands_.CutSelection()) PutObjectsOnClipboard();
  UpdateClipboardCaptions();
}

void ANMainWindow::CopySelection() {
  if (objectCommands_.CopySelection()) PutObjectsOnClipboard();
  UpdateClipboardCaptions();
}

void ANMainWindow::PasteClipboard() {
  // The result is ignored on purpose of the flow: when nothing is taken from the system clipboard,
  // the paste goes on with what the object clipboard already holds.
  TakeObjectsFromClipboard();
  objectCommands_.PasteClipboard();
  UpdateClipboardCaptions();
}

void ANMainWindow::DuplicateSelection() {
  objectCommands_.DuplicateSelection();
  UpdateClipboardCaptions();
}

void ANMainWindow::SelectAll() { objectCommands_.SelectAll(); }

// There are three outcomes. While a shape path, mask or other target is being edited, the editing
// ends; with the select tool already current, the selection is cleared; otherwise the tool is
// switched and the drawing buttons are released. Without a composition only the message box is
// shown.
void ANMainWindow::ChooseSelectTool() {
  LCommandBar::SetCommandChecked(CommandBarHolder(), 2071, true);
  ANComposition* c = project_.active;
  if (!c) {
    ShowToolDisabledBox(L"Select");
    return;
  }
  // This comes before the tool is tested, because it switches from the eraser or fill to the
  // select tool. The test below therefore has to read CurrentTool() afresh and not a value saved
  // earlier.
  CloseEraserAndFillWindows();
  // Both the mode and a target are needed; a mode without a target is treated as not editing.
  const bool editing = c->editMode != kEditModeNone && c->editTarget;
  if (editing || CurrentTool() == kToolSelect) {
    FinishCustomShape();
    if (!editing) {
      // Escape with the select tool lets go of the selection.
      if (c->HasSelectedObject()) {
        c->ClearSelection();
        LogText(L"Canvas selection: 0");
        RefreshPanels(true, nullptr);
      }
      return;
    }
    SetCurrentTool(kToolSelect);
    // The undo step is asked for before the edit mode changes. If it is refused, the method
    // returns with the composition still in its edit mode.
    if (!RecordUndoStep(L"Finish editing")) return;
    undoSteps_.EndTyping();
    c->SetEditMode(c->editTarget, kEditModeNone);
    RefreshPanels(true, nullptr);
    return;
  }
  SetCurrentTool(kToolSelect);
  // The loop clears the whole run from 2072 to 2077, which includes the four buttons the pencil,
  // line, fill and eraser commands check. The select button, 2071, lies just outside it and stays
  // checked.
  for (UINT command = 2072; command <= 2077; ++command)
    LCommandBar::SetCommandChecked(CommandBarHolder(), command, false);
}

// This does nothing unless a path is being built on the canvas, so it can be called in any state,
// as ChooseSelectTool does before it looks at the selection.
void ANMainWindow::FinishCustomShape() {
  ANComposition* c = project_.active;
  if (!c || !compositionView_.Canvas().IsBuildingPath()) return;
  compositionView_.Canvas().FinishShape();
}

void ANMainWindow::TogglePlayback() { timeline_.TogglePlay(); }

void ANMainWindow::SelectTextTool() {
  SetCurrentTool(kToolText);
  LCommandBar::SetCommandChecked(CommandBarHolder(), 2071, false);
}

void ANMainWindow::SelectAnimatedTextTool() {
  SetCurrentTool(kToolAnimatedText);
  LCommandBar::SetCommandChecked(CommandBarHolder(), 2071, false);
  // The setting defaults to true and is set to false on the first pass, so the notice comes up
  // once per settings store and not once per run.
  if (ReadSettingBool(L"Settings", L"ShowBubbleTipForAnimatedText", true)) {
    WriteSettingBool(L"Settings", L"ShowBubbleTipForAnimatedText", false);
    LogNotAvailable(L"the canvas balloon \"Click on the canvas to add text.\"");
  }
}

// ---------------------------------------------------------- menus

void ANMainWindow::ShowAddObjectMenu() {
  if (!project_.active) {
    ShowCommandTip(2051, L"Create a new project to use the New Object tool");
    return;
  }
  ANCommandMenu menu;
  objectCommands_.BuildAddObjectMenu(&menu, SVarIsOn(L"Co1k"));
  RunCommandMenu(2025, menu);
}

void ANMainWindow::AddParentObject() { objectCommands_.AddParentObject(); }

// The flip, effect, video effect, sound effect and blending menus follow one pattern: the builder
// fills the menu and a false result means that no popup is shown. The number given to
// RunCommandMenu is the command whose button the popup hangs under.
void ANMainWindow::ShowFlipMenu() {
  ANCommandMenu menu;
  if (objectCommands_.BuildFlipMenu(&menu)) RunCommandMenu(2371, menu);
}

void ANMainWindow::FlipSelection(bool horizontal) { objectCommands_.FlipSelection(horizontal); }

void ANMainWindow::ShowEffectMenu() {
  ANCommandMenu menu;
  if (objectCommands_.BuildEffectMenu(&menu)) RunCommandMenu(2030, menu);
}

void ANMainWindow::ShowVideoEffectMenu() {
  ANCommandMenu menu;
  if (objectCommands_.BuildVideoEffectMenu(&menu)) RunCommandMenu(2348, menu);
}

void ANMainWindow::ShowSoundEffectMenu() {
  ANCommandMenu menu;
  if (objectCommands_.BuildSoundEffectMenu(&menu)) RunCommandMenu(2349, menu);
}

void ANMainWindow::ApplyEffect(int effectType) {
  // The result is indexed without a null check, so an effect without files has to be reported as
  // an empty string. Having files only adds a log line; the effect is applied either way.
  const wchar_t* files = EffectResourceFiles(effectType);
  if (files[0]) LogNotAvailable(L"downloading effect resources (the sprites ship with the program)");
  objectCommands_.ApplyEffect(effectType);
}

void ANMainWindow::RemoveAllEffects() { objectCommands_.RemoveAllEffects(); }
void ANMainWindow::RemoveVideoEffects() { objectCommands_.RemoveVideoEffects(); }
void ANMainWindow::RemoveSoundEffects() { objectCommands_.RemoveSoundEffects(); }

void ANMainWindow::AddMask() {
  // The eraser and fill are left only when a mask was really added, so a refused command does not
  // disturb the current tool.
  if (objectCommands_.AddMask()) {
    CloseEraserAndFillWindows();
    UpdateUiState();
  }
}

void ANMainWindow::RemoveAllMasks() { objectCommands_.RemoveAllMasks(); }

void ANMainWindow::ShowBlendingMenu() {
  ANCommandMenu menu;
  if (objectCommands_.BuildBlendingMenu(&menu)) RunCommandMenu(2053, menu);
}

void ANMainWindow::SetBlendingMode(int mode) { objectCommands_.SetBlendingMode(mode); }

void ANMainWindow::RenameSelectedObject() {
  ANComposition* c = project_.active;
  // Renaming needs exactly one selected object; with none or several the command ends silently.
  if (!c || c->CountSelectedObjects() != 1) return;
  ANObject* object = c->GetFirstSelectedObject();
  wchar_t name[260];
  // The dialog edits this copy, so a cancelled rename leaves the object's own name untouched.
  swprintf(name, 260, L"%ls", object->name);
  for (;;) {
    if (!AskText(name, L"Rename the object", Window(), L"rename")) return;
    // Characters 1 to 32, that is control characters and spaces, are skipped to find visible text.
    // Three spaces run through to the terminator, so the error is shown and the question is asked
    // again; "  Box" stops at B and is accepted. The scan moves only its own pointer, so the name
    // is passed on with its leading spaces.
    const wchar_t* start = name;
    while (*start >= 1 && *start <= 32) ++start;
    if (*start) break;
    ShowErrorMessage(Window(), L"Object name can't be empty", L"Rename the object");
  }
  objectCommands_.RenameSelectedObject(name);
}

void ANMainWindow::ShowNestedCompositionMenu() {
  ANCommandMenu menu;
  objectCommands_.AppendCompositionItems(&menu);
  // Command 0 names no button, so this menu opens at the mouse cursor.
  RunCommandMenu(0, menu);
}

void ANMainWindow::AddNestedComposition(ANComposition* composition) {
  objectCommands_.AddNestedComposition(composition);
}

void ANMainWindow::SwitchToNextComposition() { objectCommands_.SwitchToNextComposition(); }

void ANMainWindow::ShowDrawingToolsMenu() {
  if (!project_.active) {
    ShowCommandTip(2051, L"Create a new project to use the Drawing Tools tool");
    return;
  }
  ANCommandMenu menu;
  // The two variant tests become plain flags: variant 0 gives true, any other result false.
  objectCommands_.BuildDrawingToolsMenu(&menu, SVarTestVariant("KESTROVAPencilv2on", "KESTROVAPencilv2off") == 0,
                                        SVarTestVariant("KESTROVADrawv2on", "KESTROVADrawv2off") == 0,
                                        SVarIsOn(L"Ehcj"));
  RunCommandMenu(2087, menu);
}

// -------------------------------------------------- drawing tools

void ANMainWindow::ChoosePencilTool() {
  LCommandBar::SetCommandChecked(CommandBarHolder(), 2072, true);
  // The four drawing buttons behave as one group only because each choosing method clears the
  // other three by hand. A new drawing tool has to be added to the lists in all four methods.
  for (UINT command : {2073u, 2074u, 2075u}) LCommandBar::SetCommandChecked(CommandBarHolder(), command, false);
  SelectShapeTool(kToolPencil);
  MakeToolWindow(kToolPencil);
}

void ANMainWindow::ChooseLineTool() {
  LCommandBar::SetCommandChecked(CommandBarHolder(), 2073, true);
  for (UINT command : {2072u, 2074u, 2075u}) LCommandBar::SetCommandChecked(CommandBarHolder(), command, false);
  SelectShapeTool(kToolLine);
  MakeToolWindow(kToolLine);
}

void ANMainWindow::ChooseEraserTool() {
  // The check stands before any button or tool change, so a refused eraser leaves the previous
  // tool and its button as they were.
  if (!objectCommands_.CheckEraserTool()) return;
  LCommandBar::SetCommandChecked(CommandBarHolder(), 2075, true);
  for (UINT command : {2072u, 2073u, 2074u}) LCommandBar::SetCommandChecked(CommandBarHolder(), command, false);
  SetCurrentTool(kToolEraser);
  MakeToolWindow(kToolEraser);
}

void ANMainWindow::ChooseFillTool() {
  // While a fill record is present, choosing the tool again changes nothing: the record is not
  // renewed and the selection is kept.
  if (toolWindows_.fill.present) return;
  if (!objectCommands_.CheckFillTool()) return;
  LCommandBar::SetCommandChecked(CommandBarHolder(), 2074, true);
  for (UINT command : {2072u, 2073u, 2075u}) LCommandBar::SetCommandChecked(CommandBarHolder(), command, false);
  SelectShapeTool(kToolFill);
  // SelectShapeTool is not taken for granted here: the canvas is switched to fill only if fill
  // really became the current tool.
  if (currentTool_ == kToolFill) compositionView_.SetTool(kToolFill, false);
  MakeToolWindow(kToolFill);
  if (project_.active) project_.active->ClearSelection();
}

void ANMainWindow::MakeToolWindow(int tool) {
  // The record is renewed and the brush follows it; the option windows
  // themselves belong to the panels, which are not built.
  const ANToolWindowRecord* record =
      RenewToolWindow(&toolWindows_, tool, SVarTestVariant("KESTROVAObjectfillcolon", "KESTROVAObjectfillcoloff") == 0);
  // The canvas's brush and fill follow the record.
  ANCanvas& canvas = compositionView_.Canvas();
  if (record && tool == kToolFill) {
    canvas.DrawingTools().fillKind = CanvasFillType(record->fillType);
    canvas.DrawingTools().fillColour = record->colour;
  }
  // The size comes from the shared tool state and not from the record, so the brush is set even
  // when no record was returned.
  canvas.SetBrushSize(float(toolWindows_.brushSize));
  if (tool == kToolPencil || tool == kToolLine) canvas.DrawingTools().lineColour = toolWindows_.drawingColour;
  // The popup: from the previous one of the tool, else from the record and
  // what the settings store kept from earlier runs.
  ANToolPopupValues initial;
  // Without a record the popup values keep their defaults. For the fill tool the record's colour
  // is left out here, as it has already gone to the canvas as the fill colour.
  if (record) {
    initial.brushSize = record->size;
    initial.smoothing = record->secondSize;
    initial.colour = tool == kToolFill ? initial.colour : record->colour;
  }
  // This has to follow the record's values, which serve as the starting point that remembered
  // values can replace.
  ReadToolPopupValues(tool, &initial);
  // Without an active composition no popup is made, and the method ends with only the record and
  // the canvas updated.
  ANToolSettingsPopup* popup = project_.active ? toolPopups_.Renew(tool, initial, Window(), SVarIsOn(L"X7bc")) : nullptr;
  if (!popup) return;
  // The new popup's starting values are applied at once, so canvas, tool state and settings agree
  // with what it shows before the user changes anything. It must come after Renew, because the
  // popup is looked up again through its slot.
  TakeToolPopup(tool);
  // Under the command bar's "Drawing Tools" button when it is on the bar.
  RECT main = {};
  GetWindowRect(Window(), &main);
  int x = 0, y = 0, w = 0, h = 0;
  // This is the fallback position, measured in character widths and line heights of the window's
  // font. It is replaced when the "Drawing Tools" button can be found.
  POINT button = {LONG(CharsToPixelsX(Window(), 12.2f)), LONG(LinesToPixelsY(Window(), 2.6f))};
  if (CommandBar() && LCommandBar::GetCommandButtonRect(CommandBar(), 2087, &x, &y, &w, &h)) button = {x, y};
  const int charW = CharsToPixelsX(Window(), 1.0f), lineH = LinesToPixelsY(Window(), 1.0f);
  const POINT at = PlaceToolWindow(main, charW, lineH, GetCaptionToolbarHeight(this), button);
  const SIZE size = popup->PopupSize(charW, lineH, DlgUnitsToPixelsY(Window(), 4));
  popup->Place(at.x, at.y, size.cx, size.cy);
  LogText(popup->Title());
}

// This is the one path from a tool's popup to the canvas, the shared tool state and the settings
// store. It runs when the popup is made and again on each of its change notifications; for a tool
// without a popup it does nothing.
void ANMainWindow::TakeToolPopup(int tool) {
  ANToolSettingsPopup** slot = toolPopups_.Slot(tool);
  if (!slot || !*slot) return;
  const ANToolPopupValues& values = (*slot)->Values();
  ANCanvas& canvas = compositionView_.Canvas();
  TakeToolPopupValues(tool, values, &canvas.DrawingTools());
  // The fill tool is kept out so that its values do not overwrite the brush size and smoothing the
  // other tools share.
  if (tool != kToolFill) {
    canvas.SetBrushSize(float(values.brushSize));
    toolWindows_.brushSize = values.brushSize;
    toolWindows_.secondSize = values.smoothing;
  }
  // Only pencil and line share the drawing colour; an eraser or fill popup leaves it alone.
  if (tool == kToolPencil || tool == kToolLine) toolWindows_.drawingColour = values.colour;
  WriteToolPopupValues(tool, values);
  wchar_t text[120];
  swprintf(text, 120, L"Drawing tools: %ls size %d smoothing %d", (*slot)->Title(), values.brushSize,
           values.smoothing);
  LogText(text);
}

void ANMainWindow::IncreaseBrushSize() { objectCommands_.ChangeBrushSize(&toolWindows_, true); }
void ANMainWindow::DecreaseBrushSize() { objectCommands_.ChangeBrushSize(&toolWindows_, false); }
void ANMainWindow::TakeLineWidth(int size) { objectCommands_.TakeLineWidth(&toolWindows_, size); }
void ANMainWindow::TakePencilOptions() { TakeToolPopup(kToolPencil); }
void ANMainWindow::TakeFillOptions() { TakeToolPopup(kToolFill); }

// This acts only when the eraser or fill is the current tool, so commands can call it freely
// without dropping a pencil or line. It ends by going back to the select tool.
void ANMainWindow::CloseEraserAndFillWindows() {
  const int tool = CurrentTool();
  if (tool != kToolEraser && tool != kToolFill) return;
  toolWindows_.pencil.visible = toolWindows_.eraser.visible = toolWindows_.fill.visible = false;
  SetCurrentTool(kToolSelect);
}

void ANMainWindow::RotateSelection(double degrees) { objectCommands_.RotateSelection(degrees); }

// ------------------------------------------------ media commands

void ANMainWindow::RunCharacterWizard() {
  // NewProject is tried only when there is no active composition; if it fails, the tip is shown
  // and the dialog does not open.
  if (!project_.active && !NewProject()) {
    ShowCommandTip(2051, L"Create a new project to use the Character tool");
    return;
  }
  CharacterAnimationDialog dialog;
  if (!dialog.Run(Window())) return;
  // One character per composition: a second one goes into a new
  // composition, made without its dialog, which becomes the active one.
  ANComposition* target = project_.active;
  if (target && target->HoldsCharacter()) {
    // Success alone is not enough: the active composition must also have changed, or the second
    // character would land beside the first.
    if (!NewCompositionFromPanel(true) || project_.active == target) {
      LogText(L"Character: no new composition could be made for the character");
      return;
    }
    target = project_.active;
  }
  if (!target) return;
  dialog.BuildCharacter(target);
  // This mark is set after building, so that the next run can find the composition taken and ask
  // for a new one.
  target->holdsCharacter = 1;
  wchar_t text[120];
  swprintf(text, 120, L"Character: built %ls into the composition", CharacterRootName(dialog.ChosenStyle()));
  LogText(text);
  SetModified(true);
  RefreshAll();
}

void ANMainWindow::AddClipartImage() {
  ClipartDialog dialog;
  wchar_t path[260] = {};
  if (!dialog.Run(path, Window())) return;
  // The node and the path live on this stack frame, so the list of one entry is valid only during
  // the call below.
  FileListNode node(path);
  AddFilesToProject(false, &node);
  LogLibraryResult(L"clip-art image");
}

void ANMainWindow::ShowStockSoundDialog() {
  // The player is declared before the dialog that holds its address, so it is destroyed after the
  // dialog.
  LSoundPlayer<> player(nullptr, 0, L_SOUND_DEVICE_MME);
  StockDialog dialog(&player);
  dialog.SetCollecting(true);
  LModalLoopDialog::RunModal(L"StockDialog", &dialog, Window(), 140, 30, 80, 20);
  // Playback is stopped as soon as the dialog closes, whether or not sounds were collected.
  player.Stop();
  if (!dialog.Collected().Text()[0]) return;
  AddStockSounds(dialog.Collected().Text());
  LogLibraryResult(L"stock sounds");
}

void ANMainWindow::LogLibraryResult(const wchar_t* what) {
  int objects = 0;
  if (project_.active)
    for (ANObject* o = project_.active->objects; o; o = static_cast<ANObject*>(o->next)) ++objects;
  wchar_t line[200];
  swprintf(line, 200, L"Library: added the %ls; the composition holds %d objects", what, objects);
  LogText(line);
}

void ANMainWindow::AddStockSounds(const wchar_t* result) {
  LArray<wchar_t*> fields;
  FileListNode* first = nullptr;
  // The tail always points at the link to fill next, first the list head and then the last node's
  // next field. This keeps the sounds in the order of the text without a special case for the
  // first one.
  FileListNode** tail = &first;
  if (SplitQuotedList(result, &fields)) {
    for (uint32_t i = 0; i < fields.count; ++i) {
      FileListNode* node = new (std::nothrow) FileListNode(fields[i]);
      // When memory runs out the loop stops, and the nodes made so far are still added and freed.
      if (!node) break;
      *tail = node;
      tail = &node->next;
    }
  }
  // The split fields are released before the nodes are used, so this order depends on each node
  // holding its own text.
  FreeQuotedList(&fields);
  if (first) AddFilesToProject(false, first);
  while (first) {
    // The next link is read before the node is deleted. The list remains this method's property
    // throughout, so AddFilesToProject must neither delete the nodes nor keep them.
    FileListNode* following = first->next;
    delete first;
    first = following;
  }
}

void ANMainWindow::ShowImportSvgDialog() {
  wchar_t folder[260] = L"";
  ReadSetting(L"Settings", L"AddFilesToProjectDefaultFolder", L"", folder);
  wchar_t file[260] = L"";
  if (!ChooseOpenFile(L"svg", Window(), file, L"Select Files To Add To The Project", folder,
                      L"Scalable Vector Graphics Image(*.svg)\0*.svg\0\0"))
    return;
  // The folder is stored only after a file was chosen, so cancelling leaves the remembered one
  // alone.
  WriteSetting(L"Settings", L"AddFilesToProjectDefaultFolder", folder);
  ImportSvgFile(file, project_.active);
}

bool ANMainWindow::ImportSvgFile(const wchar_t* path, ANComposition* composition) {
  if (!composition || !path) return false;
  // The undo step comes before the import so that the state without the new objects is the one
  // recorded. If it is refused, nothing is imported.
  if (!RecordUndoStep(L"Adding SVG Objects")) return false;
  ANMainWindowSvgTask task{composition, path};
  if (RunTaskWithProgress(Window(), L"Loading svg file", task) != L_DONE) return false;
  RefreshPanels(false, nullptr);
  RecordUndoStep(L"SVG Objects Added");
  return true;
}

void ANMainWindow::DrawInExternalProgram() {
  ANComposition* c = project_.active;
  if (!c) return;
  wchar_t folder[260] = L"";
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, folder))) return;
  wchar_t drawings[260];
  wchar_t file[260];
  if (swprintf(drawings, 260, L"%ls\\Qorvel Software\\Pennavo", folder) < 0 ||
      swprintf(file, 260, L"%ls\\PennavoFile.svg", drawings) < 0)
    return;
  SHCreateDirectoryExW(nullptr, drawings, nullptr);
  DeleteFileW(file);
  int width = 0, height = 0;
  ExternalDrawingSize(c->aspectNumerator, c->aspectDenominator, &width, &height);
  LArray<char> svg;
  MakeExternalDrawingSvg(width, height, &svg);
  HANDLE out = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  // A short write counts as a failure too: the byte count must match the whole drawing before the
  // other program is started.
  const bool ok = out != INVALID_HANDLE_VALUE && WriteFile(out, svg.data, svg.count, &written, nullptr) &&
                  written == svg.count;
  // The file was opened with no sharing, so it has to be closed before the drawing program can
  // open it.
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (!ok) {
    LogTextWithSuffix(L"The drawing could not be written: ", file);
    return;
  }
  LCommandBar::SetCommandChecked(CommandBarHolder(), 2069, false);
  WIN32_FILE_ATTRIBUTE_DATA blank = {};
  // The time is read after the file is closed and before the program starts, as the mark against
  // which a later save is recognised.
  GetFileAttributesExW(file, GetFileExInfoStandard, &blank);
  // The drawing program gets the file and is waited for; what it saved
  // there comes into the composition.
  wchar_t argument[270];
  // The quotes keep a path with spaces together as one argument. A path of at most 259 characters,
  // two quotes and the terminator need 262 places, which fit in 270.
  swprintf(argument, 270, L"\"%ls\"", file);
  if (!RunSiblingLauncher(Window(), 2069, argument)) return;
  WIN32_FILE_ATTRIBUTE_DATA saved = {};
  // Nothing is imported if the file is gone, if its write time is unchanged, or if another
  // composition became active during the wait.
  if (!GetFileAttributesExW(file, GetFileExInfoStandard, &saved) ||
      CompareFileTime(&saved.ftLastWriteTime, &blank.ftLastWriteTime) == 0 || project_.active != c)
    return;
  ImportSvgFile(file, c);
}

// ------------------------------------------------------- dispatch

bool ANMainWindow::OnObjectCommand(UINT id) {
  // The blending range lies inside the composition range: it goes first.
  if (id >= 3200 && id <= 3219) {
    CloseEraserAndFillWindows();
    SetBlendingMode(int(id - 3200));
    return true;
  }
  if (id >= 3000 && id <= 3500) {
    // Within this range the offset from 3000 is the composition's position, so 3004 means position
    // 4, while 3500 lets the user pick from the list dialog.
    CloseEraserAndFillWindows();
    if (id == 3500)
      AddNestedComposition(RunCompositionListDialog(Window(), &project_));
    else
      AddNestedComposition(objectCommands_.CompositionAtPosition(int(id - 3000)));
    return true;
  }
  if ((id >= 2501 && id <= 2624) || (id >= 2626 && id <= 2639) || (id >= 2360 && id <= 2368)) {
    CloseEraserAndFillWindows();
    // The three id ranges map to effect types in different ways: 2626 to 2639 become 1001 to 1014,
    // 2360 to 2368 go through CreativeCommandEffect, and 2501 to 2624 become 1 to 124. The test
    // against 2368 is enough because the other ids start at 2501.
    const int type = id >= 2626 && id <= 2639 ? int(1000 + id - 2625)
                     : id <= 2368             ? CreativeCommandEffect(id)
                                              : int(id - 2500);
    ApplyEffect(type);
    return true;
  }
  switch (id) {
    case 2032: DeleteSelection(); return true;
    case 2015: CutSelection(); return true;
    case kCommandCopy: CopySelection(); return true;
    case kCommandPaste: PasteClipboard(); return true;
    case 2020: SelectAll(); return true;
    case 2071:
    case 10002: ChooseSelectTool(); return true;
    case 10001: FinishCustomShape(); return true;
    case 2094: TogglePlayback(); return true;
    case 2346:
    case 2370: SelectTextTool(); return true;
    case 2345:
    case 2369: SelectAnimatedTextTool(); return true;
    case 2025: ShowAddObjectMenu(); return true;
    case 2024: AddParentObject(); return true;
    case 2371: ShowFlipMenu(); return true;
    case 2372: FlipSelection(true); return true;
    case 2373: FlipSelection(false); return true;
    case 2030: ShowEffectMenu(); return true;
    case 2348: ShowVideoEffectMenu(); return true;
    case 2349: ShowSoundEffectMenu(); return true;
    case 2021: RemoveAllEffects(); return true;
    case 2026: RemoveVideoEffects(); return true;
    case 2031: RemoveSoundEffects(); return true;
    case 2022:
    case 2027: AddMask(); return true;
    case 2023: RemoveAllMasks(); return true;
    case 2053: ShowBlendingMenu(); return true;
    case 2054: RenameSelectedObject(); return true;
    case 2028: ShowNestedCompositionMenu(); return true;
    case 2087: ShowDrawingToolsMenu(); return true;
    case 2072: ChoosePencilTool(); return true;
    case 2073: ChooseLineTool(); return true;
    case 2074: ChooseFillTool(); return true;
    case 2075: ChooseEraserTool(); return true;
    case 2079: IncreaseBrushSize(); return true;
    case 2078: DecreaseBrushSize(); return true;
    case 2092: RotateSelection(-5); return true;
    case 2093: RotateSelection(5); return true;
    case 2343: RunCharacterWizard(); return true;
    case 2033: AddClipartImage(); return true;
    case 2034: ShowStockSoundDialog(); return true;
    case 2068: ShowImportSvgDialog(); return true;
    case 2069: DrawInExternalProgram(); return true;
    default: return false;
  }
}

bool ANMainWindow::OnObjectNotify(UINT code, WPARAM wParam, LPARAM lParam) {
  switch (code) {
    case 6:
      // Only the pencil and line are handled here; for any other tool the notification is reported
      // as not handled.
      if (wParam == kToolPencil) ChoosePencilTool();
      if (wParam == kToolLine) ChooseLineTool();
      return wParam == kToolPencil || wParam == kToolLine;
    case 5025:
    case 5066: TakeToolPopup(kToolEraser); return true;
    case 5027: TakePencilOptions(); return true;
    case 5028: TakeFillOptions(); return true;
    case 5029: TakeToolPopup(kToolLine); return true;
    case 5026: {
      // lParam carries the address of a colour, which must stay valid during the call; null keeps
      // the present colour. In the same way a wParam of 0 keeps the brush size, while 12 sets it
      // to 12.
      const COLORREF* colour = reinterpret_cast<const COLORREF*>(lParam);
      if (colour) toolWindows_.drawingColour = *colour;
      if (wParam) toolWindows_.brushSize = int(wParam);
      return true;
    }
    case 5040: CutSelection(); return true;
    case 5041: CopySelection(); return true;
    case 5042: PasteClipboard(); return true;
    case 5068: DuplicateSelection(); return true;
    case 5057: RenameSelectedObject(); return true;
    default: return false;
  }
}
