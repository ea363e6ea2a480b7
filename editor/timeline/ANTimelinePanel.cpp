/*
 * Joins the ruler, the row tree, the zoom bar, the transport, the storyboard and the curve editor
 * into one panel around the current composition and its time cursor. Child controls and rows
 * report by command id or notification code; the panel acts on these itself or sends codes on to
 * its parent, which is told of each new cursor time with code 1000. SetComposition fills the parts
 * and Reset empties them. Play puts the overlay in the rows' place, the transport then delivers
 * times to SetPlaybackTime, and Stop restores the rows. SaveState and LoadStateChunk write and
 * read the panel's view state as tagged chunks.
 */
#include "ANTimelinePanel.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cstdlib>
#include <new>

#include "ANTimelinePictures.h"
#include "ANTimelineSnap.h"
#include "ANWaveformRow.h"
#include "audio/ANCompositionSoundPlayer.h"
#include "gen/LLog.h"
#include "gen/LNumbers.h"
#include "gen/LSdf.h"
#include "gen/LSystemInfo.h"
#include "model/ANKey.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"
#include "model/ANValueTypes.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LTooltips.h"
#include "ui/dialogs/LEditBookmarkDialog.h"

namespace {

// A template because the key type differs from property to property; only the track's linked key
// list and each key's time are needed. A null property adds nothing. Times are appended unsorted,
// so the caller sorts after the last property.
template <class Property>
void AppendKeyTimes(Property* property, double offset, std::vector<double>* times) {
  if (!property) return;
  for (auto* key = property->track.keys; key; key = key->next) times->push_back(key->time + offset);
}

}  // namespace

// The listener passes the ruler's events to the panel. Auto-scroll runs just between the begin and
// the end of a drag.
void ANTimelinePanel::RulerListener::OnRangeChanged() { panel->OnRangeChanged(); }
void ANTimelinePanel::RulerListener::OnScrolledToCursor() { panel->zoomBar_.ScheduleUpdate(); }
void ANTimelinePanel::RulerListener::OnCursorMoved() { panel->OnRulerCursorMoved(); }
void ANTimelinePanel::RulerListener::OnDragBegin() { panel->ruler_.StartAutoScroll(true); }
void ANTimelinePanel::RulerListener::OnDragEnd() { panel->ruler_.StopAutoScroll(); }

// The tree, the zoom bar and the curve editor receive the address of the panel's one ruler, so all
// of them follow the same visible range and cursor. The listener needs its panel pointer before
// the ruler may call it.
ANTimelinePanel::ANTimelinePanel(ANProject* project)
    : LScrollPanel(false), project_(project), tree_(&ruler_), zoomBar_(&ruler_), transport_(project, this),
      storyboard_(project), curveEditor_(&ruler_) {
  listener_.panel = this;
  ruler_.SetListener(&listener_);
  ruler_.SetPanel(this);
  ANWaveformRow::SetProject(project);
}

// The transport stops first, because its ticks reach frames_ through SetPlaybackTime and
// CachePlaybackFrame. Stop() keeps the same order.
ANTimelinePanel::~ANTimelinePanel() {
  transport_.StopTransport();
  frames_->End();
}

// Creates the children, hooks their codes and ends with Reset(), so the panel starts in the same
// empty state that a removed composition leaves behind.
void ANTimelinePanel::OnInitDialog() {
  AddDarkBackgroundHooks(this);
  CreateChildControl(this, kCustomWindowClass, L"", kRuler, WS_CHILD | WS_VISIBLE, 0);
  ruler_.Attach(this, kRuler);
  zoomBar_.Create(this);
  status_.Create(this);
  transport_.Create(this);
  // The toggles: check boxes shown as pictures.
  const DWORD toggle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX | BS_PUSHLIKE | BS_ICON;
  CreateChildControl(this, L"Button", L"Scrub", kScrubToggle, toggle, 0);
  CreateChildControl(this, L"Button", L"Snap", kSnappingToggle, toggle, 0);
  CreateChildControl(this, L"Button", L"Curves", kCurveEditorToggle, toggle, 0);
  for (UINT id : {kScrubToggle, kSnappingToggle, kCurveEditorToggle}) DlgAddEmptyTooltip(this, &tips_, id);
  // The snapping state lives outside the panel, so the check box is set from it here and written
  // back in OnCommand.
  CheckDlgButton(Window(), kSnappingToggle, TimelineSnappingOn() ? BST_CHECKED : BST_UNCHECKED);
  UpdateToggleTips();
  // The push buttons: composition duration, move up, move down and help.
  const DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_ICON;
  CreateChildControl(this, L"Button", L"Duration...", kDurationButton, button, 0);
  CreateChildControl(this, L"Button", L"Up", kMoveUpButton, button | WS_DISABLED, 0);
  CreateChildControl(this, L"Button", L"Down", kMoveDownButton, button | WS_DISABLED, 0);
  CreateChildControl(this, L"Button", L"?", kHelpButton, button, 0);
  DlgAddItemTooltip(this, &tips_, kDurationButton, L"Change composition duration");
  DlgAddItemTooltip(this, &tips_, kMoveUpButton, L"Move object up");
  DlgAddItemTooltip(this, &tips_, kMoveDownButton, L"Move object down");
  DlgAddItemTooltip(this, &tips_, kHelpButton, L"Display composition help page");
  // The tree window gets the id kRowsArea because Play() finds it by that id to hide it.
  if (tree_.Create(this)) SetWindowLongPtrW(tree_.Window(), GWLP_ID, LONG_PTR(kRowsArea));
  // The overlay and the curve editor are created without WS_VISIBLE: Play() shows the one and
  // ToggleCurveEditor() the other.
  CreateChildControl(this, kCustomWindowClass, L"", kOverlay, WS_CHILD, 0);
  overlay_.Attach(this, kOverlay);
  CreateChildControl(this, kCustomWindowClass, L"", ANCurveEditor::kControlId, WS_CHILD, 0);
  curveEditor_.Attach(this, ANCurveEditor::kControlId);
  overlay_.Bind(&ruler_, RGB(237, 59, 31));
  storyboard_.Create(this);
  storyboard_.moveCursor = [this](double t) {
    // The slide strip's time moves the cursor: the canvas shows that time.
    if (!composition_) return;
    // The time is rounded and held within 0 and the composition's duration. The composition and
    // the parent then get the value read back from the ruler, not the raw one, so that all three
    // agree.
    ruler_.SetCursorTimeRounded(std::clamp(int32_t(std::lround(t)), 0, composition_->duration), false);
    composition_->currentTime = ruler_.Cursor();
    SendNotifyParent(1000, this, WPARAM(ruler_.Cursor()), 0);
    transport_.UpdateKeyButtons();
  };
  meter_.SetTarget(Window());
  // Both lists of codes end in OnNotify, which handles a few of them and relays the others to the
  // parent unchanged. A new row code must be hooked here or it does not reach that relay.
  for (UINT code : {500u, 501u, 502u, 503u, 504u, 505u, 506u, 1000u, 5001u, 5051u, 5060u}) AddCommandHook(this, code, this);
  // What the rows send through the tree.
  for (UINT code : {5002u, 5003u, 5004u, 5005u, 5006u, 5010u, 5011u, 5014u, 5015u, 5017u, 5019u, 5020u, 5021u,
                    5023u, 5040u, 5041u, 5042u, 5068u})
    AddCommandHook(this, code, this);
  Reset();
}

void ANTimelinePanel::OnDestroy() {
  transport_.StopTransport();
  ruler_.StopAutoScroll();
}

// Places the children from font-based units. With a line of 16 pixels, a character of 8, a scroll
// bar of 17 and a width of 1200, H is 35, B is 30, N is 340, V is 357 and W is 826. The names
// column takes V, the ruler and tracks take W, and one scroll bar's width is left at the right.
void ANTimelinePanel::LayoutContent(int x, int y, int width, int height) {
  HWND window = Window();
  if (!window) return;
  const int line = DlgUnitsToPixelsY(window, 8);
  const int character = DlgUnitsToPixelsX(window, 4);
  const int H = int(2.2 * line), B = int(1.9 * line);
  const int scroll = GetSystemMetrics(SM_CXVSCROLL);
  const int N = int(42.5 * character), V = N + scroll;
  const int top = y + (H - B) / 2;
  int left = x + DlgUnitsToPixelsX(window, 7);
  for (UINT id : {kScrubToggle, kSnappingToggle, kCurveEditorToggle}) {
    MoveWindow(GetDlgItem(window, int(id)), left, top, B, B, TRUE);
    left += B + DlgUnitsToPixelsX(window, 4);
  }
  // The pictures stay at least 4 pixels smaller than their buttons, but not below 8 pixels. They
  // are loaded again only when the size differs from the last one, as this runs on every resize.
  const int size = std::min(TimelinePictureSize(window), std::max(B - 4, 8));
  if (size != pictureSize_) LoadTogglePictures(size);
  MoveWindow(GetDlgItem(window, kDurationButton), left, top, B, B, TRUE);
  left += B + DlgUnitsToPixelsX(window, 4);
  // The transport stands here until the composition view bar hosts it.
  if (transport_.Window() && GetParent(transport_.Window()) == window)
    MoveWindow(transport_.Window(), left, y, std::max(x + V - B - left - 8, 0), H, TRUE);
  // Help, then move down and move up to its left, right-aligned at the
  // names column's end.
  const int help = x + V - DlgUnitsToPixelsX(window, 4) - B;
  const int gap = DlgUnitsToPixelsX(window, 4);
  MoveWindow(GetDlgItem(window, kHelpButton), help, top, B, B, TRUE);
  MoveWindow(GetDlgItem(window, kMoveDownButton), help - gap - B, top, B, B, TRUE);
  MoveWindow(GetDlgItem(window, kMoveUpButton), help - 2 * (gap + B), top, B, B, TRUE);
  const int T = x + V;
  // Held at zero, so a panel narrower than the names column gives empty tracks and not a negative
  // width.
  const int W = std::max(width - N - 2 * scroll, 0);
  MoveWindow(ruler_.Window(), T, y, W, H, TRUE);
  ruler_.SetSize(W, H);
  const int S = GetSystemMetrics(SM_CXHSCROLL) + DlgUnitsToPixelsY(window, 4) / 2;
  const int rowsTop = y + H, rowsHeight = std::max(height - H - S, 0);
  // The tree's own scroll bar stands right of the ruler's end; the curve
  // editor and the slide strip take the tracks' place.
  const bool tracksHidden = curveShown_ || storyboard_.EditorShown();
  // In the numbers above the full width is 357 + 826 + 17 = 1200. During playback the tree gets no
  // width, since the overlay covers its place.
  if (tree_.Window())
    MoveWindow(tree_.Window(), x, rowsTop, playbackView_ ? 0 : tracksHidden ? V : V + W + scroll, rowsHeight, TRUE);
  if (curveShown_ && curveEditor_.Window()) MoveWindow(curveEditor_.Window(), x + V, rowsTop, W, rowsHeight, TRUE);
  // The overlay reaches one pixel past the area on both sides. Beside the curve editor it covers
  // the names column alone.
  MoveWindow(overlay_.Window(), x - 1, rowsTop, curveShown_ ? V + 2 : V + W + 2, rowsHeight, TRUE);
  const int bottom = rowsTop + rowsHeight;
  if (status_.Window()) MoveWindow(status_.Window(), x, bottom, std::max(V - 1, 0), std::max(S - 1, 0), TRUE);
  const int barWidth = std::max(width - N - scroll - DlgUnitsToPixelsX(window, 4), 0);
  if (zoomBar_.Window()) MoveWindow(zoomBar_.Window(), T, bottom, barWidth, S, TRUE);
  storyboard_.Layout(T, y, W, H, T, rowsTop, W, rowsHeight, T, bottom, barWidth, S);
  ruler_.UpdateLength();
  zoomBar_.ScheduleUpdate();
  if (_wgetenv(L"KESTROVA_LOG_LAYOUT")) {
    // For the checks that drive the timeline with real input: where the
    // ruler and the play button lie on the screen.
    RECT r = {}, play = {}, up = {};
    GetWindowRect(ruler_.Window(), &r);
    GetWindowRect(GetDlgItem(transport_.Window(), ANTransportBar::kPlay), &play);
    GetWindowRect(GetDlgItem(window, kMoveUpButton), &up);
    wchar_t text[260];
    swprintf(text, 260, L"Timeline layout: ruler %ld %ld %ld %ld, band %d, play %ld %ld %ld %ld, move up %ld %ld %ld %ld",
             long(r.left), long(r.top), long(r.right), long(r.bottom), ruler_.GetBandTop(), long(play.left),
             long(play.top), long(play.right), long(play.bottom), long(up.left), long(up.top), long(up.right),
             long(up.bottom));
    LogText(text);
  }
}

// Takes the rate that the meter sends to this window, its target since OnInitDialog. The value is
// kept in stats_ for the log line at the stop and shown against the composition's own frame rate.
INT_PTR ANTimelinePanel::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 1 && wParam == ANPlaybackRateMeter::kRateCode) {
    stats_.rate = uint32_t(lParam);
    if (composition_) status_.SetFrameRate(int(lParam), composition_->format.frameRate);
    status_.ShowFrameRate(true);
    return TRUE;
  }
  // Answered here with TRUE, so a resize does not get to the base class.
  if (message == WM_SIZE) {
    LayoutContent(0, 0, LOWORD(lParam), HIWORD(lParam));
    return TRUE;
  }
  return LScrollPanel::DialogProc(message, wParam, lParam);
}

// Codes without a case go to the parent with their parameters unchanged, while 5060 ends here.
void ANTimelinePanel::OnNotify(UINT code, WPARAM wParam, LPARAM lParam) {
  switch (code) {
    case 500: TogglePlay(); return;
    case 501: GoToStart(); return;
    case 502: GoToEnd(); return;
    case 503: StepBackOneFrame(); return;
    case 504: StepForwardOneFrame(); return;
    case 505: GoToKey(false); return;
    case 506: GoToKey(true); return;
    case 5051: Play(true); return;
    case 5015:
      // Setting the check from code sends no click command, so the button is set to the coming
      // state first and the editor is then toggled explicitly.
      CheckDlgButton(Window(), kCurveEditorToggle, curveShown_ ? BST_UNCHECKED : BST_CHECKED);
      ToggleCurveEditor();
      return;
    case 5060: return;
    default: SendNotifyParent(code, this, wParam, lParam); return;
  }
}

void ANTimelinePanel::OnCommand(UINT id, UINT notificationCode) {
  (void)notificationCode;
  switch (id) {
    case 20: ZoomIn(); return;
    case 30: ZoomOut(); return;
    case 40: ZoomFull(); return;
    case LTimeRuler::kCommandSetBookmark: AddBookmark(); return;
    case LTimeRuler::kCommandRemoveBookmark: RemoveBookmark(); return;
    case LTimeRuler::kCommandEditBookmark: EditBookmark(); return;
    // Takes the duration of the first selected object in the composition's order and asks the
    // parent with code 5008 to apply it. The composition is not changed here, just as in
    // ChangeDuration().
    case LTimeRuler::kCommandTrim:
      if (composition_)
        for (ANObject* o = composition_->FirstObject(); o; o = o->NextObject())
          if (o->isSelected) {
            SendNotifyParent(5008, this, reinterpret_cast<WPARAM>(composition_), LPARAM(o->duration));
            return;
          }
      return;
    case 101:
    case kDurationButton: ChangeDuration(); return;
    case kScrubToggle: UpdateToggleTips(); return;
    case kSnappingToggle:
      SetTimelineSnapping(IsDlgButtonChecked(Window(), kSnappingToggle) == BST_CHECKED);
      UpdateToggleTips();
      return;
    case kCurveEditorToggle:
      curveEditorChecked_ = IsDlgButtonChecked(Window(), kCurveEditorToggle) == BST_CHECKED;
      // The button has already flipped itself. ToggleCurveEditor() inverts the shown state, so it
      // may run only when button and editor differ; otherwise it would undo the click.
      if (curveEditorChecked_ != curveShown_) ToggleCurveEditor();
      UpdateToggleTips();
      return;
    case ANTimelineRuler::kCommandCurveEditor:
      CheckDlgButton(Window(), kCurveEditorToggle, curveShown_ ? BST_UNCHECKED : BST_CHECKED);
      ToggleCurveEditor();
      return;
    case kHelpButton: OpenHelpTopic(L"pnlcomposition"); return;
    case kToggleStoryboard:
    case kCloseStoryboard: ToggleStoryboard(); return;
    // Sends the first selected object. UpdateMoveButtons() enables these buttons for a single
    // selected object only, so a click leaves no doubt which one is meant.
    case kMoveUpButton:
    case kMoveDownButton:
      if (composition_)
        for (ANObject* o = composition_->FirstObject(); o; o = o->NextObject())
          if (o->isSelected) {
            SendNotifyParent(id == kMoveUpButton ? 5019 : 5020, this, reinterpret_cast<WPARAM>(o), 0);
            return;
          }
      return;
    default: return;
  }
}

// Remembers the size, which is what LayoutContent() compares to decide on the next load.
void ANTimelinePanel::LoadTogglePictures(int size) {
  pictureSize_ = size;
  HWND window = Window();
  ShowButtonPicture(GetDlgItem(window, kScrubToggle), 355, size);
  ShowButtonPicture(GetDlgItem(window, kSnappingToggle), 582, size);
  ShowButtonPicture(GetDlgItem(window, kCurveEditorToggle), 361, size);
  ShowButtonPicture(GetDlgItem(window, kDurationButton), 360, size);
  ShowButtonPicture(GetDlgItem(window, kMoveUpButton), 404, size);
  ShowButtonPicture(GetDlgItem(window, kMoveDownButton), 405, size);
  ShowButtonPicture(GetDlgItem(window, kHelpButton), 366, size);
}

// Up needs a single selected object that is not the first, down one that is not the last. With
// objects A, B and C and only A selected, just down is enabled; with A and B selected, neither is.
void ANTimelinePanel::UpdateMoveButtons() {
  HWND window = Window();
  if (!window) return;
  ANObject* selected = nullptr;
  int count = 0;
  // Counting stops at the second selected object, since two are enough to disable both buttons.
  if (composition_)
    for (ANObject* o = composition_->FirstObject(); o && count < 2; o = o->NextObject())
      if (o->isSelected && ++count == 1) selected = o;
  const bool one = count == 1 && selected;
  // The test of one comes first: when it is false, selected or composition_ may be null and must
  // not be read.
  EnablePictureButton(GetDlgItem(window, kMoveUpButton), one && selected != composition_->FirstObject());
  EnablePictureButton(GetDlgItem(window, kMoveDownButton), one && selected->NextObject() != nullptr);
}

// Each tip names what the next click will do, so this must run after every change of a check,
// including changes made from code.
void ANTimelinePanel::UpdateToggleTips() {
  HWND window = Window();
  if (!window) return;
  const auto on = [&](UINT id) { return IsDlgButtonChecked(window, int(id)) == BST_CHECKED; };
  DlgUpdateTooltipWithShortcut(this, &tips_, kScrubToggle,
                               on(kScrubToggle) ? L"Disable timeline sound scrub"
                                                : L"Enable timeline sound scrub (or hold Ctrl while moving timeline "
                                                  L"cursor over sound)",
                               nullptr, 0);
  DlgUpdateTooltipWithShortcut(this, &tips_, kSnappingToggle,
                               on(kSnappingToggle) ? L"Disable snapping to objects and timeline elements(or hold "
                                                     L"Shift while using the timeline or moving an object)"
                                                   : L"Enable snapping to objects and timeline elements",
                               nullptr, 0);
  DlgUpdateTooltipWithShortcut(this, &tips_, kCurveEditorToggle,
                               on(kCurveEditorToggle) ? L"Close the curve editor"
                                                      : L"Open the curve editor for selected animation keys",
                               nullptr, 0);
}

// The dialog is reached through the askDuration callback, which may be unset. The composition is
// held in a local, so the question, the comparison and the message concern the same one. An
// unchanged duration sends nothing.
void ANTimelinePanel::ChangeDuration() {
  if (!composition_) return;
  if (!askDuration) {
    LogText(L"Timeline: the composition duration dialog is not available");
    return;
  }
  ANComposition* composition = composition_;
  const int32_t ms = askDuration(composition, Window());
  if (ms != composition->duration) SendNotifyParent(5008, this, reinterpret_cast<WPARAM>(composition), LPARAM(ms));
}

// Also serves to take over new values of the composition already shown, so whether it differs is
// noted before the member is overwritten. Null hands over to Reset() once the children have
// dropped the old composition.
void ANTimelinePanel::SetComposition(ANComposition* composition) {
  const bool changed = composition != composition_;
  composition_ = composition;
  tree_.SetComposition(composition);
  RefreshRows();
  overlay_.SetComposition(composition);
  zoomBar_.SetComposition(composition);
  if (!composition) {
    Reset();
    return;
  }
  ruler_.SetCompositionDuration(composition->duration);
  // The tolerance keeps rounding noise in the rate from counting as a new frame rate.
  if (std::fabs(composition->format.frameRate - ruler_.FrameRate()) > 1e-12)
    ruler_.SetFrameRate(composition->format.frameRate);
  if (composition->duration > 0) ruler_.UpdateLength();
  // Reset() leaves an empty range, so the first composition after it is shown over the whole
  // length. A range that is not empty is kept.
  if (ruler_.VisibleEnd() <= ruler_.VisibleStart()) ruler_.SetVisibleRange(0, ruler_.Length());
  // The cursor starts within the content: a stored time of 8000 ms with content of 5000 ms gives
  // 5000, and a negative time gives 0.
  const int32_t t = std::min(int32_t(composition->currentTime), composition->GetContentDuration());
  ruler_.SetCursorTimeRounded(std::max(t, 0), changed);
  zoomBar_.ScheduleUpdate();
  if (transport_.SoundPlayer()) transport_.SoundPlayer()->SetComposition(composition);
  transport_.UpdateButtons(composition);
  SendNotifyParent(kTimelineChanged, this, 0, 0);
  UpdateCurveEditor(false);
  CollectKeyTimes();
  EnablePictureButton(GetDlgItem(Window(), kDurationButton), true);
  UpdateMoveButtons();
  EnableWindow(ruler_.Window(), TRUE);
  UpdateStoryboard(false);
}

// Clears composition_ before anything else, so the handlers called on the way find no composition
// and return early. Length, visible range and cursor all go to zero.
void ANTimelinePanel::Reset() {
  composition_ = nullptr;
  tree_.Detach();
  curveEditor_.SetSource(nullptr);
  overlay_.SetComposition(nullptr);
  zoomBar_.SetComposition(nullptr);
  transport_.StopTransport();
  if (transport_.SoundPlayer()) transport_.SoundPlayer()->Stop();
  ruler_.DeleteAllBookmarks();
  ruler_.SetLength(0);
  ruler_.SetVisibleRange(0, 0);
  ruler_.SetCursor(0, false);
  zoomBar_.ScheduleUpdate();
  // The notice and the buttons need the panel's window; the state below is cleared with or without
  // one.
  if (Window()) {
    SendNotifyParent(kTimelineChanged, this, 0, 0);
    EnablePictureButton(GetDlgItem(Window(), kDurationButton), false);
    UpdateMoveButtons();
  }
  transport_.UpdateButtons(nullptr);
  earliestStart_ = 0;
  keyTimes_.clear();
  UpdateStoryboard(false);
}

// Does nothing during playback, when the rows are hidden. Otherwise the row list is brought up to
// date first, then the content height, and last the windows of the rows in view, which depend on
// both.
void ANTimelinePanel::RefreshRows() {
  if (!tree_.Window() || playbackView_) return;
  tree_.SetComposition(composition_);
  tree_.UpdateContentSize();
  tree_.RefreshVisibleRows(true);
}

// With immediate the existing rows are only painted again, which suits a moved cursor and is cheap
// enough for each played frame. Without it the row list is rebuilt, as needed after objects were
// added, removed or reordered.
void ANTimelinePanel::Refresh(bool immediate) {
  if (immediate) {
    RepaintNow(&ruler_);
    tree_.RepaintRows();
  } else {
    InvalidateWindow(&ruler_);
    RefreshRows();
  }
  if (playbackView_) {
    if (immediate)
      RepaintNow(&overlay_);
    else
      InvalidateWindow(&overlay_);
  }
  SendNotifyParent(kTimelineChanged, this, 0, 0);
  UpdateCurveEditor(immediate);
  zoomBar_.ScheduleUpdate();
  transport_.UpdateKeyButtons();
  UpdateMoveButtons();
  UpdateStoryboard(immediate);
}

// The update can open or close the slide editor, which takes the tracks' place. The state before
// and after is compared, so the layout runs only when that happened.
void ANTimelinePanel::UpdateStoryboard(bool immediate) {
  if (!storyboard_.IsShown()) return;
  const bool editorWas = storyboard_.EditorShown();
  storyboard_.Update(composition_, immediate);
  if (transport_.IsPlaying() && composition_) storyboard_.Strip().SetTime(true, composition_->currentTime);
  if (editorWas != storyboard_.EditorShown()) LayoutContent(0, 0, GetClientWidth(), GetClientHeight());
}

// The storyboard and the curve editor share the tracks' place, so opening one closes the other.
void ANTimelinePanel::ToggleStoryboard() {
  HWND window = Window();
  if (!window) return;
  if (storyboard_.IsShown()) {
    storyboard_.Hide();
    ShowWindow(ruler_.Window(), SW_SHOW);
    if (zoomBar_.Window()) ShowWindow(zoomBar_.Window(), SW_SHOW);
    LogText(L"Storyboard hidden");
    SendNotifyParent(5034, this, 0, 0);
  } else {
    // This does not recurse: with the curve editor shown, ToggleCurveEditor() is closing, and it
    // calls back here only when opening.
    if (curveShown_) {
      CheckDlgButton(window, kCurveEditorToggle, BST_UNCHECKED);
      ToggleCurveEditor();
    }
    if (composition_) ShowWindow(ruler_.Window(), SW_HIDE);
    if (zoomBar_.Window()) ShowWindow(zoomBar_.Window(), SW_HIDE);
    storyboard_.Show(composition_);
    LogText(L"Storyboard shown");
    // Code 5033 goes out at the first opening alone, while 5034 reports each change, with 1 for
    // shown and 0 for hidden.
    if (!storyboardOpened_) {
      storyboardOpened_ = true;
      SendNotifyParent(5033, this, 0, 0);
    }
    SendNotifyParent(5034, this, 1, 0);
  }
  LayoutContent(0, 0, GetClientWidth(), GetClientHeight());
}

// A hidden editor is left alone; ToggleCurveEditor() gives it its source again when it is shown.
void ANTimelinePanel::UpdateCurveEditor(bool immediate) {
  if (!curveShown_) return;
  curveEditor_.SetSource(composition_);
  if (immediate)
    RepaintNow(&curveEditor_);
  else
    InvalidateWindow(&curveEditor_);
  curveEditor_.LogMarks();
}

// Inverts the shown state but does not touch the toggle button, so callers set the check
// themselves. Hiding also takes the composition away from the editor.
void ANTimelinePanel::ToggleCurveEditor() {
  HWND editor = curveEditor_.Window();
  if (!editor) return;
  if (!curveShown_ && storyboard_.IsShown()) ToggleStoryboard();
  // The flag must change before the layout, which reads it to divide the space between the tree
  // and the editor.
  curveShown_ = !curveShown_;
  curveEditor_.SetSource(curveShown_ ? composition_ : nullptr);
  ShowWindow(editor, curveShown_ ? SW_SHOW : SW_HIDE);
  curveEditorChecked_ = curveShown_;
  UpdateToggleTips();
  RECT client = {};
  GetClientRect(Window(), &client);
  LayoutContent(0, 0, client.right, client.bottom);
  LogText(curveShown_ ? L"Timeline: the curve editor is shown" : L"Timeline: the curve editor is hidden");
  UpdateCurveEditor(true);
}

// The rows draw against the ruler's range, so the waveforms are updated first and the rows painted
// after that.
void ANTimelinePanel::OnRangeChanged() {
  UpdateWaveformRows(tree_.Rows(), true, false);
  if (curveShown_) RepaintNow(&curveEditor_);
  tree_.RepaintRows();
  ruler_.UpdateLength();
  zoomBar_.ScheduleUpdate();
  InvalidateWindow(&ruler_);
}

// Handles a cursor moved on the ruler itself. It is pulled back to the composition's duration,
// playback ends, and only then are sound, parent and rows given the new time.
void ANTimelinePanel::OnRulerCursorMoved() {
  if (!composition_) return;
  if (ruler_.Cursor() > composition_->duration) ruler_.SetCursor(composition_->duration, false);
  if (transport_.IsPlaying()) Stop(false);
  // GetKeyState is negative while the key is down, so holding Ctrl scrubs even with the toggle
  // off.
  const bool scrub = IsDlgButtonChecked(Window(), kScrubToggle) == BST_CHECKED || GetKeyState(VK_CONTROL) < 0;
  if (scrub && transport_.SoundPlayer()) transport_.SoundPlayer()->Scrub(ruler_.Cursor());
  SendNotifyParent(1000, this, WPARAM(ruler_.Cursor()), 0);
  UpdateWaveformRows(tree_.Rows(), false, true);
  Refresh(true);
}

// Does nothing when the cursor already stands at t, and then playback is not stopped either. The
// parent gets the cursor as the ruler rounded it, which can differ from t.
void ANTimelinePanel::MoveCursor(int32_t t, bool stopFirst) {
  if (!composition_ || t == ruler_.Cursor()) return;
  if (stopFirst) Stop(false);
  ruler_.SetCursorTimeRounded(t, true);
  SendNotifyParent(1000, this, WPARAM(ruler_.Cursor()), 0);
  UpdateWaveformRows(tree_.Rows(), false, true);
  Refresh(true);
}

// Snap times come from whichever view is visible, so nothing snaps to rows that the curve editor
// hides.
void ANTimelinePanel::CollectSnapTimes(std::vector<int32_t>* times) const {
  if (curveShown_)
    curveEditor_.CollectSnapTimes(times);
  else
    tree_.CollectSnapTimes(times, true);
}

void ANTimelinePanel::GoToStart() {
  MoveCursor(0, true);
  if (storyboard_.EditorShown()) storyboard_.Strip().GoToStart();
}

void ANTimelinePanel::GoToEnd() {
  if (!composition_) return;
  MoveCursor(composition_->GetContentDuration(), true);
  if (storyboard_.EditorShown()) storyboard_.Strip().GoToEnd();
}

// At 25 frames per second a frame lasts 40 ms, so 1000 goes to 960 and 20 stops at 0. Fractions
// are cut here and rounded up in StepForwardOneFrame(): at 30 frames per second, 100 goes to 66 or
// 134 before the ruler rounds it.
void ANTimelinePanel::StepBackOneFrame() {
  if (!composition_) return;
  const double frame = FrameDurationMs(composition_->format.frameRate);
  MoveCursor(std::max(int32_t(ruler_.Cursor() - frame), 0), true);
  if (storyboard_.EditorShown()) storyboard_.Strip().StepBack();
}

void ANTimelinePanel::StepForwardOneFrame() {
  if (!composition_) return;
  const double frame = FrameDurationMs(composition_->format.frameRate);
  MoveCursor(std::min(int32_t(std::ceil(ruler_.Cursor() + frame)), composition_->GetContentDuration()), true);
  if (storyboard_.EditorShown()) storyboard_.Strip().StepForward();
}

// With replay the playback view stays up through the step, because Stop() gets the same flag as
// its keepOverlay, and playing goes on from the new time. Ten frames back from 1000 ms at 25
// frames per second give 600.
void ANTimelinePanel::StepBack(int32_t frames, bool replay) {
  if (!composition_) return;
  Stop(replay);
  const double frame = FrameDurationMs(composition_->format.frameRate);
  ruler_.SetCursorTimeRounded(std::max(int32_t(ruler_.Cursor() - frames * frame), 0), true);
  composition_->currentTime = ruler_.Cursor();
  SendNotifyParent(1000, this, WPARAM(ruler_.Cursor()), 0);
  RepaintNow(&ruler_);
  Refresh(true);
  if (replay) Play(false);
}

void ANTimelinePanel::StepForward(int32_t frames, bool replay) {
  if (!composition_) return;
  Stop(replay);
  const double frame = FrameDurationMs(composition_->format.frameRate);
  const double to = std::ceil(ruler_.Cursor() + frames * frame);
  // The limit is applied while the value is still a double, so a large step is cut to the
  // content's end before it becomes an integer.
  ruler_.SetCursorTimeRounded(int32_t(std::min<double>(to, composition_->GetContentDuration())), true);
  composition_->currentTime = ruler_.Cursor();
  SendNotifyParent(1000, this, WPARAM(ruler_.Cursor()), 0);
  RepaintNow(&ruler_);
  Refresh(true);
  if (replay) Play(false);
}

// Expects ascending times and returns an index, or -1 for an empty list. Keys within F of the
// cursor count as the current one. With 0, 1000, 2000 and F 40, next from 980 gives 2000, and
// previous from 1020 gives 0. When no key qualifies the last index is returned: next from 2500
// gives 2000, and so does previous from 0.
int32_t FindKeyTarget(const std::vector<double>& times, double c, double F, bool next) {
  if (times.empty()) return -1;
  size_t previous = 0;
  for (size_t i = 0; i < times.size(); ++i) {
    if (next) {
      if (times[i] > c + F) return int32_t(i);
    } else if (times[i] >= c - F) {
      // The first key within a frame of the cursor or after it: the one
      // before it, when that lies before the cursor.
      if (times[previous] < c) return int32_t(previous);
      break;
    }
    previous = i;
  }
  return int32_t(times.size() - 1);
}

// Collects the times anew, as keys may have changed since the last call. The search runs relative
// to earliestStart_: with -500 and the cursor at 700 it starts from 1200, and a key found at 2000
// puts the cursor at 1500.
void ANTimelinePanel::GoToKey(bool next) {
  CollectKeyTimes();
  if (!composition_ || keyTimes_.empty()) return;
  const double F = std::trunc(FrameDurationMs(composition_->format.frameRate));
  const int32_t i = FindKeyTarget(keyTimes_, ruler_.Cursor() - earliestStart_, F, next);
  if (i < 0) return;
  const int32_t t = int32_t(std::lround(earliestStart_ + keyTimes_[size_t(i)]));
  // The rows that select the key found are not built: the cursor goes there.
  ruler_.SetCursorTime(std::max(t, 0), true);
  composition_->currentTime = ruler_.Cursor();
  SendNotifyParent(1000, this, WPARAM(ruler_.Cursor()), 0);
  Refresh(true);
}

// Uses the same shifted time as GoToKey(). Without a composition or keys the answer is true for
// both directions, meaning there is no key to go to.
bool ANTimelinePanel::IsCursorPastKeys(bool forward) const {
  if (!composition_ || keyTimes_.empty()) return true;
  const double c = ruler_.Cursor() - earliestStart_;
  return forward ? c >= keyTimes_.back() : keyTimes_.front() >= c;
}

// Ends in a toggle: an idle panel starts at the new speed, while a running playback stops.
void ANTimelinePanel::SetPlaybackSpeed(float factor) {
  transport_.SetPlayMode(kPlayRealTime);
  transport_.SetSpeed(factor);
  TogglePlay();
}

// While the storyboard is shown the panel claims only Space and Escape and leaves the other keys,
// the arrows among them, to others.
bool ANTimelinePanel::WantsArrowKey(UINT key) const {
  return !storyboard_.IsShown() || key == VK_SPACE || key == VK_ESCAPE;
}

bool ANTimelinePanel::IsZoomBarWindow(HWND window) const {
  HWND bar = zoomBar_.Window();
  return bar && window && (window == bar || IsChild(bar, window));
}

void ANTimelinePanel::ZoomIn() {
  if (ruler_.CanZoomIn()) ruler_.ZoomIn();
}
void ANTimelinePanel::ZoomOut() {
  if (ruler_.CanZoomOut()) ruler_.ZoomOut();
}
void ANTimelinePanel::ZoomFull() {
  if (ruler_.CanZoomOut()) ruler_.ZoomFull();
}

void ANTimelinePanel::AddBookmark() {
  if (!composition_) return;
  const COLORREF colour = RGB(RandomInt() % 255, RandomInt() % 255, RandomInt() % 255);
  LEditBookmarkDialog dialog(L"New Bookmark", colour);
  if (!dialog.Run(Window())) return;
  // The step's name goes out before the ruler changes, so the parent can still capture the old
  // state. A cancelled dialog has returned by then and announces nothing.
  SendNotifyParent(5001, this, reinterpret_cast<WPARAM>(L"Add a bookmark"), 0);
  ruler_.AddBookmark(dialog.Name(), SnapTimeToFrameMs(ruler_.MenuTime(), composition_->format.frameRate),
                     dialog.Colour());
}

// The listener hears of the removal while the bookmark still exists; after DeleteBookmark() the
// pointer must not be used.
void ANTimelinePanel::RemoveBookmark() {
  LRulerBookmark* bookmark = ruler_.MenuBookmark();
  if (!bookmark) return;
  SendNotifyParent(5001, this, reinterpret_cast<WPARAM>(L"Remove a bookmark"), 0);
  listener_.OnBookmarkRemoved(bookmark);
  ruler_.DeleteBookmark(bookmark);
  InvalidateWindow(&ruler_);
}

void ANTimelinePanel::EditBookmark() {
  LRulerBookmark* bookmark = ruler_.MenuBookmark();
  if (!bookmark) return;
  LEditBookmarkDialog dialog(bookmark->name, bookmark->colour);
  if (!dialog.Run(Window())) return;
  bookmark = ruler_.MenuBookmark();  // still there after the modal run
  if (!bookmark) return;
  // Confirming without a change returns before the message, so no empty step is announced.
  if (wcscmp(dialog.Name(), bookmark->name) == 0 && dialog.Colour() == bookmark->colour) return;
  SendNotifyParent(5001, this, reinterpret_cast<WPARAM>(L"Edit a bookmark"), 0);
  ruler_.EditMenuBookmark(dialog.Name(), bookmark->time, dialog.Colour());
}

// Gathers the key times of five transform properties of every object; other properties do not take
// part. earliestStart_ begins at 0 and only falls, so it is negative when an object starts before
// zero and otherwise 0.
void ANTimelinePanel::CollectKeyTimes() {
  keyTimes_.clear();
  earliestStart_ = 0;
  if (!composition_) return;
  for (ANObject* o = composition_->FirstObject(); o; o = o->NextObject()) {
    earliestStart_ = std::min(earliestStart_, o->start);
    if (ANTransform* t = FindTransform(o)) {
      AppendKeyTimes(t->GetPosition(), 0, &keyTimes_);
      AppendKeyTimes(t->GetAnchor(), 0, &keyTimes_);
      AppendKeyTimes(t->GetScale(), 0, &keyTimes_);
      AppendKeyTimes(t->GetRotation(), 0, &keyTimes_);
      AppendKeyTimes(t->GetOpacity(), 0, &keyTimes_);
    }
  }
  // FindKeyTarget() needs ascending order, and std::unique removes only neighbours, so the sort
  // comes first. Position and scale keys at the same time become one stop.
  std::sort(keyTimes_.begin(), keyTimes_.end());
  keyTimes_.erase(std::unique(keyTimes_.begin(), keyTimes_.end(),
                              [](double a, double b) { return NearlyEqualDouble(a, b); }),
                  keyTimes_.end());
}

// Returns false and leaves ms untouched when there are no keys. A last key at 2000 with an
// earliest start of -500 gives 1500. It reads the list as last collected.
bool ANTimelinePanel::LastKeyTime(double* ms) const {
  if (keyTimes_.empty()) return false;
  *ms = keyTimes_.back() + std::min(0, earliestStart_);
  return true;
}

// The statistics, the parent's notice and the playback view are all set before transport_.Play(),
// since frames may arrive before that call returns.
void ANTimelinePanel::Play(bool playSlideRange) {
  (void)playSlideRange;
  if (!composition_) return;
  meter_.Clear();
  stats_ = ANPlaybackStats();
  SendNotifyParent(1001, this, WPARAM(transport_.PlayMode()), 0);
  playbackView_ = true;
  ShowWindow(overlay_.Window(), SW_SHOW);
  ShowWindow(GetDlgItem(Window(), kRowsArea), SW_HIDE);
  LogText(L"Playback started");
  transport_.Play();
}

void ANTimelinePanel::BeginPlaybackFrames(int32_t startMs) {
  if (composition_) frames_->Begin(composition_, startMs);
}

// Also safe to call while idle: the parent's notice and the log line are sent only if something
// was playing. With keepOverlay the playback view stays for a run that follows at once.
void ANTimelinePanel::Stop(bool keepOverlay) {
  // Read before the lines below clear the flag and stop the transport.
  const bool wasPlaying = transport_.IsPlaying() || playbackView_;
  if (!keepOverlay) {
    playbackView_ = false;
    ShowWindow(overlay_.Window(), SW_HIDE);
    ShowWindow(tree_.Window(), SW_SHOW);
  }
  status_.ShowFrameRate(false);
  transport_.StopTransport();
  frames_->End();
  if (wasPlaying) {
    SendNotifyParent(1002, this, 0, 0);
    LogPlayback();
  }
  // Comes after playbackView_ is cleared, because RefreshRows() does nothing while it is set. This
  // brings in row changes made during playback.
  Refresh(false);
}

// The mean is taken over the absolute offsets and is 0 when no sound was sampled, which avoids a
// division by zero.
void ANTimelinePanel::LogPlayback() {
  wchar_t text[400];
  swprintf(text, 400,
           L"Playback stopped: mode %d, %d frames shown, %d made by the chain, %d repeated, %d skipped, rate %u fps, "
           L"sound offset mean %.1f ms max %.1f ms over %d frames, %d cached",
           int(transport_.RunMode()), int(stats_.framesShown), int(stats_.framesMade), int(stats_.framesRepeated), int(stats_.framesSkipped),
           unsigned(stats_.rate), stats_.soundSamples ? stats_.soundOffsetSum / stats_.soundSamples : 0.0,
           stats_.soundOffsetMax, int(stats_.soundSamples), int(stats_.framesCached));
  LogText(text);
}

// Stops a running playback or starts one. With looping on, each pass of the loop below plays one
// run, and a stop from inside the run ends it because the transport then no longer plays.
void ANTimelinePanel::TogglePlay() {
  if (transport_.IsPlaying()) {
    StopOrCancelCaching();
    return;
  }
  do {
    Stop(false);
    Play(false);
    // Started inside the running loop (a key during playback), the run
    // starts over there and comes back at once.
  } while (transport_.IsPlaying() && transport_.Loop() && !transport_.IsRunning());
}

// Stop() is not used to end caching, since it would end frames_ and leave the playback view just
// before the cached frames play.
void ANTimelinePanel::StopOrCancelCaching() {
  if (transport_.IsPlaying() && transport_.IsCaching()) {
    // Caching ends early: the frames kept so far play.
    transport_.StopTransport();
    transport_.PlayCached();
    return;
  }
  Stop(false);
}

// Called for each time that falls due. A time past the content ends playback, and one equal to the
// cursor is dropped without work.
void ANTimelinePanel::SetPlaybackTime(int32_t t) {
  if (!transport_.IsPlaying() || !composition_) return;
  if (t > composition_->GetContentDuration()) {
    Stop(false);
    return;
  }
  if (t == ruler_.Cursor()) return;
  const double frame = FrameDurationMs(composition_->format.frameRate);
  // A negative lastTime means there is no earlier frame to compare with. At 25 frames per second a
  // jump from 1000 to 1120 ms is a gap of 3 frames, so 2 count as skipped.
  if (stats_.lastTime >= 0) {
    if (t == stats_.lastTime) ++stats_.framesRepeated;
    const int32_t gap = int32_t(std::lround((t - stats_.lastTime) / frame));
    if (gap > 1) stats_.framesSkipped += gap - 1;
  }
  stats_.lastTime = t;
  // The frame first, the ruler and the overlay after it: the frame is what
  // is due at t.
  const double start = transport_.PreciseClock();
  composition_->currentTime = t;
  if (frames_->ShowFrameAt(t)) ++stats_.framesMade;
  ++stats_.framesShown;
  SendNotifyParent(1000, this, WPARAM(t), 0);
  // Covers making the frame and the parent's handling of code 1000, but not the painting of ruler
  // and rows below.
  lastShowMs_ = transport_.PreciseClock() - start;
  if (transport_.RunMode() == kPlayRealTime && transport_.SoundPlayer() && transport_.SoundPlayer()->IsPlaying()) {
    // The sound's position counts from the play start.
    const int64_t heard = transport_.SoundPlayer()->PositionMs();
    // A position of 0 means nothing has been heard yet and would distort the mean. For a start at
    // 2000, a frame at 2500 and 530 ms heard, the lead is 30: positive when the sound is ahead.
    // The sum of leads keeps the sign, the offset drops it.
    if (heard > 0) {
      const double lead = double(heard) - double(t - transport_.PlayStartMs());
      const double offset = std::fabs(lead);
      stats_.soundLeadSum += lead;
      stats_.soundOffsetSum += offset;
      stats_.soundOffsetMax = std::max(stats_.soundOffsetMax, offset);
      ++stats_.soundSamples;
    }
  }
  ruler_.SetCursorTimeRounded(t, true);
  Refresh(true);
  meter_.CountFrame();
}

// Frames already kept are passed over, so a range cached in part is only completed. The cursor
// moves along to show the progress, but the rows are not refreshed.
void ANTimelinePanel::CachePlaybackFrame(int32_t t) {
  if (!transport_.IsPlaying() || !composition_ || frames_->IsFrameCached(t)) return;
  if (frames_->CacheFrameAt(t)) ++stats_.framesCached;
  composition_->currentTime = t;
  ruler_.SetCursorTimeRounded(t, true);
  SendNotifyParent(1000, this, WPARAM(t), 0);
  RepaintNow(&ruler_);
}

// When looping, Stop() is not called, so the transport and the playback view stay as they are for
// the next round.
void ANTimelinePanel::OnPlaybackReachedEnd(int32_t t) {
  if (!composition_) return;
  if (transport_.IsCaching()) {
    // Every frame of the range is kept: it plays in real time.
    transport_.StopTransport();
    transport_.PlayCached();
    return;
  }
  ruler_.SetCursorTimeRounded(t, true);
  SendNotifyParent(1000, this, WPARAM(ruler_.Cursor()), 0);
  Refresh(true);
  if (!transport_.Loop()) Stop(false);
}

// Plays the last quarter of the content, at most 3 seconds: content of 8000 ms starts at 6000,
// content of 60000 ms at 57000.
void ANTimelinePanel::PlayEnd() {
  if (!composition_) return;
  const int32_t end = composition_->GetContentDuration();
  MoveCursor(end - std::min(end / 4, 3000), true);
  Play(false);
}

void ANTimelinePanel::PlayFromStart() {
  MoveCursor(0, true);
  Play(false);
}

// Writes the groups 104, 106 and 129 that LoadStateChunk() reads. The chain ends at the first
// failed write and returns false, leaving the remaining groups unwritten.
bool ANTimelinePanel::SaveState(LSdfWriter& writer) {
  // A gesture may change the objects' selection without a refresh of the
  // rows before it announces its undo step: the rows' selected flags are
  // the objects' when they are written, so that a snapshot and a save of
  // the same project hold the same rows.
  tree_.RefreshSelection();
  return writer.BeginGroup(104) && ruler_.SaveState(writer) && writer.EndChunk() && SaveTreeState(writer, tree_) &&
         writer.BeginGroup(129) && writer.WriteByte(130, curveEditorChecked_ ? 1 : 0) && writer.EndChunk();
}

// The rows' records go before the scroll position, since the position makes sense only once the
// rows have their expanded heights back.
bool ANTimelinePanel::SaveTreeState(LSdfWriter& writer, const ANTimelineObjectTree& tree) {
  return writer.BeginGroup(106) && tree.SaveRowRecords(writer) && writer.WriteInt32(108, tree.ScrollY()) &&
         writer.EndChunk();
}

// A chunk that is not a group, or has no reader, leaves the ruler as it was.
void ANTimelinePanel::LoadRulerState(LSdfChunk& chunk, ANTimelineRuler& ruler) {
  if (chunk.type != L_SDF_GROUP || !chunk.reader) return;
  for (LSdfChildIterator it(*chunk.reader, chunk); it.IsValid(); it.Next()) ruler.LoadStateChunk(it.chunk);
}

bool ANTimelinePanel::SelectFoundKey(ANKeyBase* key) {
  if (!key || !composition_) return false;
  composition_->SelectOnlyKey(key);
  return true;
}

// Appends copies to a list that may be empty: tail points at the link to fill, at first possibly
// the destination itself. Each copy is ended with null before it is linked in, so the list stays
// valid if memory runs out, then holding just the copies made so far. The caller owns the new
// nodes.
void AppendKeyTimeCopies(ANKeyTimeNode** destination, const ANKeyTimeNode* source) {
  ANKeyTimeNode** tail = destination;
  while (*tail) tail = &(*tail)->next;
  for (const ANKeyTimeNode* n = source; n; n = n->next) {
    ANKeyTimeNode* copy = new (std::nothrow) ANKeyTimeNode;
    if (!copy) return;
    copy->next = nullptr;
    copy->time = n->time;
    *tail = copy;
    tail = &copy->next;
  }
}

// Returns true for the tags that belong to the panel and false for others, so the caller can offer
// those elsewhere. Tag 105 is accepted without being read.
bool ANTimelinePanel::LoadStateChunk(LSdfChunk& chunk) {
  switch (chunk.tag) {
    case 104:
      LoadRulerState(chunk, ruler_);
      // The bookmarks and range were loaded child by child; passing the final range through the
      // setter applies it once as a whole.
      ruler_.SetVisibleRange(ruler_.VisibleStart(), ruler_.VisibleEnd());
      InvalidateWindow(&ruler_);
      zoomBar_.ScheduleUpdate();
      {
        wchar_t text[160];
        swprintf(text, 160, L"Timeline state: visible %d..%d, %d bookmarks", int(ruler_.VisibleStart()),
                 int(ruler_.VisibleEnd()), ruler_.BookmarkCount());
        LogText(text);
      }
      return true;
    case 105: return true;
    case 106:
      tree_.LoadState(chunk);
      {
        wchar_t text[160];
        swprintf(text, 160, L"Timeline rows: %d rows, scroll %d", tree_.RowCount(), tree_.ScrollY());
        LogText(text);
      }
      return true;
    case 129:
      if (!chunk.reader) return true;
      for (LSdfChildIterator it(*chunk.reader, chunk); it.IsValid(); it.Next())
        if (it.chunk.tag == 130) {
          uint8_t on = 0;
          // A failed read keeps the previous value.
          if (it.chunk.ReadByte(&on)) curveEditorChecked_ = on != 0;
        }
      // Without a window only the flag is kept. With one, the button is set first, and the editor
      // is toggled only if it differs from the flag, since a toggle would otherwise turn it the
      // wrong way.
      if (Window()) {
        CheckDlgButton(Window(), kCurveEditorToggle, curveEditorChecked_ ? BST_CHECKED : BST_UNCHECKED);
        if (curveEditorChecked_ != curveShown_)
          ToggleCurveEditor();
        else
          UpdateCurveEditor(false);
        UpdateToggleTips();
      }
      return true;
    default: return false;
  }
}
