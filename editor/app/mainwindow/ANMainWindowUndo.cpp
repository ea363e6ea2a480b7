// The main window's child notifications and undo steps.
//
// The panels that send most of the codes (canvas, timeline, composition
// tabs, media bin, tool option windows, search box) are not built yet. What
// a code does to the project itself (undo steps, typed text, removing and
// reordering objects, a composition's duration) is carried out on the
// model; what it would do inside a panel that does not exist is logged as
// not available, once a minute per code at most.
#include "mainwindow/ANMainWindow.h"

#include "ANWelcomeDialog.h"
#include "AppMediaCache.h"

#include <cwchar>

#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LSettings.h"
#include "model/ANObjectText.h"
#include "timeline/ANTimelinePanel.h"
#include "ui/bars/LCommandBar.h"
#include "ui/window/LMessageBoxes.h"

namespace {

// Who receives a code once it is built.
struct ANMainWindowCodeReceiver {
  UINT code;
  const wchar_t* receiver;
};

const ANMainWindowCodeReceiver kCodeReceivers[] = {
    {5, L"the drawing tools"},
    {6, L"the drawing tools"},
    {1001, L"the canvas"},
    {1002, L"the canvas"},
    {5002, L"the frame cache"},
    {5010, L"the canvas"},
    {5012, L"the view bar"},
    {5013, L"the timeline"},
    {5017, L"the timeline"},
    {5021, L"the canvas"},
    {5025, L"the drawing tools"},
    {5026, L"the drawing tools"},
    {5027, L"the drawing tools"},
    {5028, L"the drawing tools"},
    {5029, L"the drawing tools"},
    {5034, L"the canvas"},
    {5035, L"the tool windows"},
    {5040, L"cut"},
    {5041, L"copy"},
    {5042, L"paste"},
    {5053, L"the drawing tools"},
    {5056, L"the canvas"},
    {5057, L"renaming objects"},
    {5064, L"the timeline"},
    {5066, L"the drawing tools"},
    {5067, L"the timeline"},
    {5068, L"duplicate"},
};

bool ANMainWindowHasComposition(ANProject* project, ANComposition* composition) {
  for (ANMediaItem* item = project->items; item; item = item->NextItem())
    if (item == composition) return true;
  return false;
}

}  // namespace

void ANMainWindow::OnSearchResult(const ANSearchItem* item) {
  ANSearchBox* box = SearchBox();
  if (!item) {
    if (box) box->RunSearch();
    return;
  }
  const UINT command = UINT(item->actionValue != -1 ? item->actionValue : item->commandId);
  wchar_t text[400];
  swprintf(text, 400, L"Search: %ls [%ls] runs command %u", item->name, item->location, command);
  LogText(text);
  if (box) box->Deactivate();
  PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

void ANMainWindow::NotifyNotAvailable(UINT code) {
  const wchar_t* receiver = L"its receiver";
  for (const ANMainWindowCodeReceiver& entry : kCodeReceivers)
    if (entry.code == code) receiver = entry.receiver;
  wchar_t text[160];
  swprintf(text, 160, L"Child notification %u: %ls not available yet", code, receiver);
  LogRateLimited(60, text);
}

void ANMainWindow::OnPanelNotify(UINT code, WPARAM wParam, LPARAM lParam) {
  // Every code but the search box's own closes the box's result list.
  if (code < 5060 || code > 5062)
    if (ANSearchBox* box = SearchBox()) box->HidePopup();
  ANComposition* active = project_.active;
  switch (code) {
    case 1: {
      ANObjectText* object = reinterpret_cast<ANObjectText*>(wParam);
      const LRichText* value = reinterpret_cast<const LRichText*>(lParam);
      if (!value) {
        // Editing ended: the select tool is the current tool again.
        undoSteps_.EndTyping();
        RefreshPanels(false, nullptr);
        UpdateControls();
        return;
      }
      const ANUndoSteps::Result step = undoSteps_.Type();
      if (step != ANUndoSteps::Result::kNothing) AfterUndoStep(step == ANUndoSteps::Result::kDone);
      if (!object || !active) return;
      ANPropertyText* text = object->GetText();
      if (text && text->HasKeys()) {
        ANKeyBase* key = text->SetKey(active->currentTime - object->start, *value);
        if (key) active->SelectOnlyKey(key);
      } else if (text) {
        text->track.value = *value;
      }
      object->UpdateNameFromText(active->currentTime - object->start);
      object->ClearOutlineCache();
      RefreshPanels(true, nullptr);
      return;
    }
    case kStartPageChoiceNotify: OnStartPageChoice(wParam, lParam); return;
    case 3: {
      ANObject* object = reinterpret_cast<ANObject*>(wParam);
      if (!active || !object) return;
      active->RemoveObject(object);
      ReleaseUnusedMedia();
      RefreshPanels(false, nullptr);
      return;
    }
    case 1000: {
      const bool timed = static_cast<INT_PTR>(wParam) >= 0;
      if (active && timed) active->currentTime = static_cast<double>(wParam);
      compositionView_.ViewBar().ShowCursorTime();
      // During playback the chain has drawn the frame already: the canvas
      // shows it rather than render it a second time.
      const LImage* frame = active && timed ? timeline_.PlaybackFrameAt(int32_t(wParam)) : nullptr;
      if (!frame || !compositionView_.ShowFrame(*frame)) compositionView_.Refresh(true);
      return;
    }
    case 5065:
      // The view bar's time field moved the time (clamped to the duration):
      // the timeline's cursor and the canvas follow.
      timeline_.ShowTimelineComposition(active);
      compositionView_.Refresh(true);
      return;
    case 2:
      // An object became selected on the canvas.
      UpdateControls();
      compositionView_.Refresh(false);
      return;
    case 5001:
      LogTextWithSuffix(L"Undo step: ", wParam ? reinterpret_cast<const wchar_t*>(wParam) : L"");
      RecordUndoStep(reinterpret_cast<const wchar_t*>(wParam));
      return;
    case 5003:
      // The object was edited: its cached frames go and the canvas draws it
      // again (the timeline's rows are not built).
      RefreshAfterEdit(false, true);
      NotifyNotAvailable(5002);
      return;
    case 5004:
      NotifyNotAvailable(5002);
      UpdateClipboardCaptions();
      return;
    case 5005: RefreshAfterEdit(wParam != 0, lParam == 0); return;
    case 5006: RefreshPanels(wParam != 0, reinterpret_cast<ANObject*>(lParam)); return;
    case 5007:
      RefreshObject(reinterpret_cast<ANObject*>(wParam), static_cast<int>(lParam), true);
      // A finished shape returns the canvas to the select tool: the tool
      // buttons follow it.
      if (currentTool_ != kToolSelect && compositionView_.Canvas().Tool() == kToolSelect &&
          !compositionView_.Canvas().IsBuildingPath())
        ChooseSelectTool();
      return;
    case 4: ShowCompositionProperties(int(wParam)); return;
    case 5: ChooseSelectTool(); return;
    case 5050: RefreshObject(reinterpret_cast<ANObject*>(wParam), static_cast<int>(lParam), false); return;
    case 5008: {
      ANComposition* composition = reinterpret_cast<ANComposition*>(wParam);
      if (!composition) return;
      const int32_t ms = static_cast<int32_t>(lParam);
      if (ANMainWindowHasComposition(&project_, composition)) {
        RecordUndoStep(L"Change composition duration");
        project_.SetCompositionDuration(composition, ms);
        RefreshPanels(false, nullptr);
      } else {
        composition->SetDuration(ms);
      }
      return;
    }
    case 5009: RefreshAll(); return;
    case 5031: compositionView_.ToggleViewBarCheck(kViewBarOnionSkin); return;
    case 5014:
    case 5023: OnKeyChanged(reinterpret_cast<ANProperty*>(wParam)); return;
    case 5019:
    case 5020: {
      ANObject* object = reinterpret_cast<ANObject*>(wParam);
      if (!active || !object) return;
      const bool up = code == 5019;
      RecordUndoStep(up ? L"Move object up" : L"Move object down");
      // With the flag: all the way to the top or the bottom.
      while ((up ? active->MoveUp(object) : active->MoveDown(object)) && lParam) {
      }
      RefreshPanels(false, nullptr);
      return;
    }
    case 5024: AddFileIfExists(reinterpret_cast<const wchar_t*>(wParam)); return;
    case 5011: ReplaceObjectFile(reinterpret_cast<ANObject*>(wParam)); return;
    case 5036: AddFileToActiveComposition(reinterpret_cast<const wchar_t*>(wParam)); return;
    case 5043: ShowAddFilesDialog(); return;
    case 5032: {
      wchar_t text[320];
      swprintf(text, 320, L"Fill unsupported for %ls object",
               wParam ? reinterpret_cast<const wchar_t*>(wParam) : L"this");
      ShowWarningMessage(Window(), text, L"Unsupported Fill");
      return;
    }
    case 5033:
      if (ReadSettingInt(L"Settings", L"Runs", 0) < 4)
        ReportInfo(
            L"Switching to storyboard mode. The composition duration will change with the duration of slides as "
            L"they are added.");
      return;
    case 5052: {
      // The white grid's feature switch is not available: the grid shows its
      // ordinary picture.
      int image = 0;
      const wchar_t* text = nullptr;
      if (!GetViewToggleLook(UINT(wParam), lParam != 0, false, &image, &text)) return;
      LCommandBar::SetCommandIcon(CommandBarHolder(), UINT(wParam), image);
      LCommandBar::SetCommandTooltip(CommandBarHolder(), UINT(wParam), text);
      LCommandBar::SetCommandChecked(CommandBarHolder(), UINT(wParam), lParam != 0);
      return;
    }
    case 5053:
      // The select tool ends typing (a new character starts a new step).
      undoSteps_.EndTyping();
      ChooseSelectTool();
      return;
    case 5054:
      if (wParam) ReportInfo(reinterpret_cast<const wchar_t*>(wParam));
      return;
    case 5059:
      // "Clear Unused Files" of the options.
      if (ANMediaCache* cache = MediaCache()) CleanMediaCache(*cache);
      return;
    case 5060: OnSearchResult(reinterpret_cast<const ANSearchItem*>(wParam)); return;
    case 5061:
    case 5062:
      if (ANSearchBox* box = SearchBox()) box->Redraw();
      return;
    default:
      if (!OnObjectNotify(code, wParam, lParam)) NotifyNotAvailable(code);
      return;
  }
}

bool ANMainWindow::RecordUndoStep(const wchar_t* stepName) {
  const bool recorded = undoSteps_.Record(stepName);
  AfterUndoStep(recorded);
  return recorded;
}

void ANMainWindow::AfterUndoStep(bool recorded) {
  if (!recorded) ReportUndoFailure();
  UpdateUndoCaptions();
  SetModified(true);
  UpdateControls();
}

void ANMainWindow::ReportUndoFailure() {
  const wchar_t* text = undoSteps_.FailureText();
  if (!text[0]) return;
  LogTextWithSuffix(L"Undo: ", text);
  ReportInfo(text);
}

void ANMainWindow::ReportInfo(const wchar_t* text) { ShowInfoMessage(text, -1); }

void ANMainWindow::UpdateUndoCaptions() {
  HMENU menu = GetMenu();
  struct {
    UINT command;
    ANUndoCaption caption;
    const wchar_t* shortcut;
  } items[2] = {{kCommandUndo, undoSteps_.UndoCaption(), L"Ctrl+Z"},
                {kCommandRedo, undoSteps_.RedoCaption(), L"Ctrl+Y"}};
  for (const auto& item : items) {
    wchar_t text[300];
    swprintf(text, 300, L"%ls\t%ls", item.caption.text, item.shortcut);
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING | MIIM_STATE;
    info.dwTypeData = text;
    info.fState = item.caption.enabled ? MFS_ENABLED : MFS_DISABLED;
    if (menu) SetMenuItemInfoW(menu, item.command, FALSE, &info);
    LCommandBar::SetCommandTooltip(CommandBarHolder(), item.command, item.caption.text);
    LCommandBar::EnableCommand(CommandBarHolder(), item.command, item.caption.enabled);
    captionToolbar_.SetButtonEnabled(item.caption.enabled, item.command);
  }
}

void ANMainWindow::SetModified(bool modified) {
  modified_ = modified;
  // The project changed, or another one came: frames kept for cached
  // playback may no longer be its frames.
  if (timeline_.Frames()) timeline_.Frames()->DropCachedFrames();
  if (!Window()) return;
  wchar_t title[300];
  FormatMainWindowTitle(projectPath_, modified, title, 300);
  SetWindowTextW(Window(), title);
}

void ANMainWindow::ShowCommandTip(UINT command, const wchar_t* text) {
  if (CommandBar() && LCommandBar::ShowCommandTip(CommandBar(), command, text, nullptr)) return;
  wchar_t line[160];
  swprintf(line, 160, L"Command %u: %ls", command, text);
  LogText(line);
}

void ANMainWindow::Undo() {
  // Text being edited on the canvas would take the undo itself: there is no
  // canvas yet.
  StepThroughHistory(true);
}

void ANMainWindow::Redo() { StepThroughHistory(false); }

void ANMainWindow::StepThroughHistory(bool back) {
  const int p = undoSnapshots_.Position();
  if (back ? p < 1 : p >= undoSnapshots_.Count() - 1) {
    ShowCommandTip(back ? kCommandUndo : kCommandRedo,
                   back ? L"There is nothing to undo" : L"There is nothing to redo");
    return;
  }
  // The panels ignore clicks until timer 8 has brought them in line with
  // the reloaded project.
  EnablePanels(false);
  const double zoom = project_.active ? project_.active->viewZoom : 1.0;
  const ANUndoSteps::Result result = back ? undoSteps_.Undo() : undoSteps_.Redo();
  if (result == ANUndoSteps::Result::kDone) {
    if (project_.active) project_.active->SetViewZoom(zoom);
    // An add undone leaves its files unused.
    ReleaseUnusedMedia();
    RefreshAfterEdit(true, false);
    RefreshPanelSet(true);
    SetModified(true);
  } else {
    ReportUndoFailure();
  }
  UpdateUndoCaptions();
  SetTimer(Window(), kTimerAfterUndo, 100, nullptr);
}

void ANMainWindow::UpdateClipboardCaptions() {
  ANComposition* active = project_.active;
  wchar_t copy[160] = L"";
  wchar_t paste[160] = L"";
  if (active) {
    // Properties are selected in the timeline, which is not built: none is.
    const wchar_t* word = ClipboardSelectionWord(active->CountSelectedObjects(), active->HasSelectedKey(), false);
    swprintf(copy, 160, L"Copy selected %ls into the clipboard\t%ls", word, L"Ctrl+C");
    swprintf(paste, 160, L"Paste %ls from the clipboard\t%ls",
             clipboard_.IsPropertyPaste(active) ? L"properties" : L"objects", L"Ctrl+V");
  }
  HMENU menu = GetMenu();
  const struct {
    UINT command;
    wchar_t* text;
  } items[2] = {{kCommandCopy, copy}, {kCommandPaste, paste}};
  for (const auto& item : items) {
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = item.text;
    // The window's menus have no Copy or Paste item yet; then nothing changes.
    if (menu && item.text[0]) SetMenuItemInfoW(menu, item.command, FALSE, &info);
    wchar_t* tab = wcschr(item.text, L'\t');
    if (tab) *tab = 0;
    LCommandBar::SetCommandTooltip(CommandBarHolder(), item.command, item.text);
  }
}

void ANMainWindow::RefreshWithoutComposition() {
  RefreshPanelSet(true);
  compositionView_.Canvas().Renderer().Invalidate(true);
  compositionView_.ResetCanvas();
  UpdateControls();
}

void ANMainWindow::RefreshAfterEdit(bool keepCache, bool) {
  if (!project_.active) {
    RefreshWithoutComposition();
    return;
  }
  // The composition changed: cached frames go and the canvas re-renders.
  compositionView_.Canvas().Renderer().Invalidate(!keepCache);
  compositionView_.Refresh(true);
  UpdateClipboardCaptions();
}

void ANMainWindow::RefreshPanels(bool keepCache, ANObject*) {
  timeline_.Show(project_.active);
  if (!project_.items) modified_ = false;
  if (!project_.active) {
    RefreshWithoutComposition();
    return;
  }
  RefreshPanelSet(true);
  UpdateControls();
  compositionView_.Canvas().Renderer().Invalidate(!keepCache);
  compositionView_.Refresh(false);
}

void ANMainWindow::RefreshAll() {
  RefreshPanels(false, nullptr);
  undoSteps_.EndTyping();  // the select tool becomes the current tool
}

void ANMainWindow::OnKeyChanged(ANProperty* property) {
  // The curve editor reads the changed key again.
  if (ANTimelinePanel* panel = timeline_.Panel()) panel->UpdateCurveEditor(true);
  if (property) NotifyNotAvailable(5013);  // the timeline's rows and the canvas's curve editor
}

void ANMainWindow::RefreshObject(ANObject* object, int count, bool) {
  if (!object || !project_.active) return;
  // The timeline's rows follow the added object; one object comes with its
  // row expanded.
  timeline_.ShowAddedObject(project_.active, object, count);
  NotifyNotAvailable(5010);
  UpdateControls();
}
