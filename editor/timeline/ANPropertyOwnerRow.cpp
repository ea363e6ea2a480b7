#include "ANPropertyOwnerRow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>
#include <typeinfo>

#include "ANPropertyValues.h"
#include "ANSwatchPropertyRows.h"
#include "ANTimelineRuler.h"
#include "gen/LLog.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "ui/dialogs/LColourPicker.h"

namespace {

// Opaque text output with an empty string paints the box in the background colour, so no brush has
// to be made. Empty or inverted boxes are skipped.
void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  if (right <= left || bottom <= top) return;
  RECT box = {left, top, right, bottom};
  const COLORREF old = SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

// Name of the window property that leads from the edit window back to its row. It is removed
// before the window is destroyed, so EditorProc cannot reach a row that is going away.
constexpr wchar_t kEditorOwner[] = L"ANPropertyOwnerRow";

bool HasKeys(ANProperty* property) {
  // Stays false for a property without a key track, since the visitor is not run for it.
  bool keyed = false;
  VisitKeyTrack(property, [&](auto& track) { keyed = track.HasKeys(); });
  return keyed;
}

}  // namespace

// Appends in track order without clearing the list first. The keys still belong to the track, so
// the pointers are good until a key is removed.
void CollectPropertyKeyList(ANProperty* property, std::vector<ANKeyBase*>* keys) {
  VisitKeyTrack(property, [&](auto& track) {
    for (auto* k = track.keys; k; k = k->next) keys->push_back(k);
  });
}

ANPropertyOwnerRow::~ANPropertyOwnerRow() {
  CloseInlineEditor();
  if (editor_ && IsWindow(editor_)) {
    // The link and the window procedure are undone before DestroyWindow, because destroying sends
    // further messages and the row is already half taken down.
    RemovePropW(editor_, kEditorOwner);
    if (editorProc_) SetWindowLongPtrW(editor_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(editorProc_));
    DestroyWindow(editor_);
  }
  // The first call deletes the kept lines and moves the current ones into their place; the second
  // deletes those.
  ClearPropertyRows();
  ClearPropertyRows();  // and the lines kept from before
}

// Lines.

ANPropertyRow* ANPropertyOwnerRow::AppendPropertyRow(ANPropertyRow* row) {
  if (!row) return nullptr;
  // A kept line with the same property, type and caption is used in place of the new one, so a
  // line that is in the middle of an edit survives the rebuild. The row passed in is deleted then,
  // and callers must go on with the returned pointer.
  for (ANPropertyRow** k = &kept_; *k; k = &(*k)->next) {
    ANPropertyRow* old = *k;
    if (old->Property() == row->Property() && typeid(*old) == typeid(*row) &&
        wcscmp(old->Caption(), row->Caption()) == 0) {
      *k = old->next;
      old->next = nullptr;
      delete row;
      row = old;
      break;
    }
  }
  // Ids run on from the line before, hidden lines included: if the last line ends at id 12, this
  // one starts at 13. A line taken back from the kept list is numbered afresh, so its ids can
  // differ from those it had before.
  ANPropertyRow** tail = &properties_;
  int id = kFirstPropertyId;
  while (*tail) {
    id = (*tail)->LastId() + 1;
    tail = &(*tail)->next;
  }
  row->SetFirstId(id);
  *tail = row;
  return row;
}

void ANPropertyOwnerRow::ClearPropertyRows() {
  // The lines of the rebuild before last go; the current ones wait for the
  // rebuild to take them again (a line may be running the very edit that
  // asked for the rebuild).
  while (ANPropertyRow* r = kept_) {
    kept_ = r->next;
    delete r;
  }
  // From here until the rebuild appends lines, lookups by id or line number find nothing.
  kept_ = properties_;
  properties_ = nullptr;
}

int ANPropertyOwnerRow::VisiblePropertyCount() const {
  int n = 0;
  for (ANPropertyRow* r = properties_; r; r = r->next) n += r->IsHidden() ? 0 : 1;
  return n;
}

int ANPropertyOwnerRow::IndexOfVisibleChild(const ANProperty* property) const {
  int i = 0;
  for (ANPropertyRow* r = properties_; r; r = r->next) {
    if (r->IsHidden()) continue;
    if (r->Property() == property) return i;
    ++i;
  }
  return -1;
}

ANPropertyRow* ANPropertyOwnerRow::VisibleRowAtLine(int n) const {
  if (n < 1) return nullptr;
  for (ANPropertyRow* r = properties_; r; r = r->next) {
    if (r->IsHidden()) continue;
    if (--n == 0) return r;
  }
  return nullptr;
}

ANPropertyRow* ANPropertyOwnerRow::RowOwningId(int id) const {
  for (ANPropertyRow* r = properties_; r; r = r->next)
    if (!r->IsHidden() && id >= r->FirstId() && id <= r->LastId()) return r;
  return nullptr;
}

int ANPropertyOwnerRow::TextWidth(const wchar_t* text) const {
  // The screen's device context is enough for measuring and works before the host has a window.
  // The font has to be the one the labels are drawn with, or the widths will not fit.
  HDC dc = GetDC(nullptr);
  if (!dc) return 0;
  HGDIOBJ old = SelectObject(dc, ANTimelineRowLabelFont(Metrics().Y(0.9)));
  SIZE size = {0, 0};
  GetTextExtentPoint32W(dc, text, int(wcslen(text)), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return int(size.cx);
}

// Places the lines relative to the row's top, starting one line down. OnPress calls it before its
// hit tests, so the boxes are current even if nothing was painted since the last change.
void ANPropertyOwnerRow::LayoutLines() {
  int y = BaseHeight();
  for (ANPropertyRow* r = properties_; r; r = r->next) {
    if (r->IsHidden()) continue;
    r->Refresh();
    r->Layout(0, y);
    y += BaseHeight();
  }
}

bool ANPropertyOwnerRow::DecideEnableAnimation() { return AskTimelineEnableAnimation(HostWindow()); }

bool ANPropertyOwnerRow::PickColour(ANColor* colour) {
  // A modal dialog needs the mouse, so a capture left over from the press is given up first.
  if (GetCapture()) ReleaseCapture();
  LColourPickerDialog picker(colour->ToColorRef());
  if (!picker.RunModal(HostWindow())) return false;
  const ANColor chosen = ANColor::FromColorRef(picker.NewColour());
  // Compared as COLORREF, so confirming the same colour counts as no change and leaves the
  // caller's value as it was.
  if (chosen.ToColorRef() == colour->ToColorRef()) return false;
  *colour = chosen;
  return true;
}

// Hit tests.

ANPropertyRow* ANPropertyOwnerRow::HitTestProperty(int x, int y) {
  // The zone starts slightly left of the track, so that a key mark centred on the track's first
  // pixel can also be caught by its left half.
  if (x < CaptionWidth() - Metrics().Y(0.6) / 2 || y < 0) return nullptr;
  return VisibleRowAtLine(y / BaseHeight());
}

ANPropertyRow* ANPropertyOwnerRow::HitTestPropertyCaption(int x, int y) {
  if (y < BaseHeight()) return nullptr;
  ANPropertyRow* r = VisibleRowAtLine(y / BaseHeight());
  if (!r) return nullptr;
  // The caption begins after the indent and, where the line has key buttons, after those as well,
  // so a press on a button is not taken for one on the caption.
  int left = Metrics().DlgX(4) * (IndentLevel() + 1);
  if (r->HasKeyButtons()) left += Metrics().Y(4.1) + Metrics().DlgX(4);
  const int right = Metrics().X(42.5) - Metrics().X(14.5) - Metrics().DlgX(4);
  return x >= left && x < right ? r : nullptr;
}

ANKeyBase* ANPropertyOwnerRow::HitTestTrackKey(ANProperty* property, int x) const {
  // With a key size of 9 the reach is 4, so a mark at 200 is hit from 196 to 204. Where marks
  // overlap, the first key in track order wins.
  const int reach = Metrics().KeySize() / 2;
  ANKeyBase* hit = nullptr;
  VisitKeyTrack(property, [&](auto& track) {
    for (auto* k = track.keys; k && !hit; k = k->next)
      if (std::abs(KeyToX(k) + CaptionWidth() - x) <= reach) hit = k;
  });
  return hit;
}

ANKeyBase* ANPropertyOwnerRow::HitTestKey(int x, int y) {
  ANPropertyRow* row = HitTestProperty(x, y);
  return row ? HitTestTrackKey(row->Property(), x) : nullptr;
}

void ANPropertyOwnerRow::CollectPropertyLines(int firstLine, std::vector<std::pair<ANProperty*, int>>* lines) const {
  int line = firstLine;
  for (ANPropertyRow* r = properties_; r; r = r->next)
    if (!r->IsHidden()) lines->emplace_back(r->Property(), ++line);
}

// Painting.

void ANPropertyOwnerRow::PaintPropertyLines(HDC dc, int width, int y) {
  const int base = BaseHeight(), caption = CaptionWidth();
  for (ANPropertyRow* r = properties_; r; r = r->next) {
    if (r->IsHidden()) continue;
    // The caption column, then the track: tinted while the property has
    // keys, with the key marks.
    Fill(dc, 0, y + 1, caption - 1, y + base, RGB(75, 75, 75));
    // Filling from y + 1 leaves one pixel row free between neighbouring lines.
    Fill(dc, caption, y + 1, width, y + base, HasKeys(r->Property()) ? RGB(253, 149, 151) : RGB(75, 75, 75));
    const int centre = y + base / 2;
    VisitKeyTrack(r->Property(), [&](auto& track) {
      for (auto* k = track.keys; k; k = k->next) {
        const int x = KeyToX(k) + caption;
        // A key is judged by its centre, so a mark at the very start of the track is still drawn,
        // half of it over the caption column.
        if (x < caption || x >= width) continue;
        PaintKeyMark(dc, x, centre, Metrics().KeySize(), (k->flags & AN_KEY_SELECTED) != 0);
      }
    });
    // Laid out again at the y being painted, so the boxes used by later hit tests agree with what
    // is on screen.
    r->Refresh();
    r->Layout(0, y);
    r->Paint(dc);
    y += base;
  }
}

void ANPropertyOwnerRow::PaintContent(HDC dc, int width, int height) {
  (void)height;
  if (IsCollapsed() || ObjectLocked()) return;
  PaintPropertyLines(dc, width, BaseHeight());
  LogLines();
}

void ANPropertyOwnerRow::LogLines() {
  // The environment is read once per process; setting the variable later has no effect.
  static const bool wanted = _wgetenv(L"KESTROVA_LOG_LAYOUT") != nullptr;
  HWND host = HostWindow();
  if (!wanted || !host || !object_) return;
  // The row's top left corner in screen coordinates. Adding the centre of a box gives a point on
  // the screen, which is what the log lines carry.
  POINT o = {0, TopInHost()};
  ClientToScreen(host, &o);
  std::wstring text;
  wchar_t line[600];
  int n = 0;
  for (ANPropertyRow* r = properties_; r; r = r->next) {
    if (r->IsHidden()) continue;
    ++n;
    const RECT& c = r->CaptionBox();
    const ANKeyButtonState& keys = r->KeyButtons().State();
    const RECT& toggle = r->KeyButtons().At(ANKeyButtons::kToggle).Box();
    swprintf(line, 600, L"Timeline property: [%ls] [%ls] line %d, caption %ld %ld, key button %ld %ld %ls%ls, keys %d",
             object_->name, r->Caption(), n, long(o.x + (c.left + c.right) / 2), long(o.y + (c.top + c.bottom) / 2),
             long(o.x + (toggle.left + toggle.right) / 2), long(o.y + (toggle.top + toggle.bottom) / 2),
             r->HasKeyButtons() ? (keys.keyAtCursor ? L"on" : L"off") : L"none",
             r->IsCurrent() ? L", current" : L"", [&] {
               std::vector<ANKeyBase*> list;
               CollectPropertyKeyList(r->Property(), &list);
               return int(list.size());
             }());
    text += line;
    if (const auto* colour = dynamic_cast<const ANColorPropertyRow*>(r)) {
      const RECT& b = colour->SwatchBox();
      // A COLORREF keeps red in its lowest byte, so printing low, middle and high byte gives the
      // usual order: RGB(255, 128, 0) comes out as #FF8000. The cast relies on a colour line
      // holding a colour property.
      const uint32_t c = static_cast<ANPropertyColor*>(r->Property())->ValueAt(r->ObjectTime()).ToColorRef();
      swprintf(line, 600, L", swatch %ld %ld #%02X%02X%02X", long(o.x + (b.left + b.right) / 2),
               long(o.y + (b.top + b.bottom) / 2), unsigned(c & 255), unsigned((c >> 8) & 255),
               unsigned((c >> 16) & 255));
      text += line;
    }
    for (int i = 0; i < r->LabelCount(); ++i) {
      const ANValueLabel& l = r->Label(i);
      swprintf(line, 600, L", value '%ls' at %ld %ld", l.text, long(o.x + (l.box.left + l.box.right) / 2),
               long(o.y + (l.box.top + l.box.bottom) / 2));
      text += line;
    }
    text += L"\n";
  }
  if (editorTarget_ && editor_) {
    RECT box = {};
    GetWindowRect(editor_, &box);
    swprintf(line, 600, L"Timeline value editor: %ls over %d at %ld %ld\n", object_->name, editorTarget_,
             long((box.left + box.right) / 2), long((box.top + box.bottom) / 2));
    text += line;
  }
  LogRowLines(text, &logged_);
}

// The mouse.

bool ANPropertyOwnerRow::OnPress(int x, int y) {
  // Forgets an earlier press, so a later move cannot go on dragging its label.
  pressedLabel_ = 0;
  if (IsCollapsed() || y < BaseHeight() || x >= CaptionWidth() || !composition_) return false;
  LayoutLines();
  if (ANPropertyRow* row = VisibleRowAtLine(y / BaseHeight())) {
    if (row->HasKeyButtons()) {
      const ANKeyButtons::Button b = row->KeyButtons().HitTest(x, y);
      if (b != ANKeyButtons::kNone) {
        // A disabled button still swallows the press, which would otherwise fall through to the
        // caption and change the current property.
        if (row->KeyButtons().At(b).Enabled()) RunKeyButton(row, b);
        return true;
      }
    }
    // The press is just noted here. Whether it becomes a drag or opens the editor is settled by
    // OnPressMove and OnPressRelease.
    if (const int id = row->LabelAt(x, y)) {
      pressedLabel_ = id;
      labelLast_ = POINT{x, y};
      labelDragged_ = false;
      return true;
    }
    if (row->OnClick(x, y)) {
      Repaint();
      return true;
    }
  }
  ANPropertyRow* row = HitTestPropertyCaption(x, y);
  // A press beside the captions clears the key selection and the current property. The undo step
  // is announced when there is a selection to lose, and false tells the caller that the press was
  // not used up.
  if (!row) {
    if (composition_->HasSelectedKey()) {
      AnnounceUndo(L"Remove animation key selection");
      composition_->DeselectAllKeys();
    }
    composition_->editProperty = nullptr;
    Notify(5006, 1, 0);
    return false;
  }
  // Ctrl with a press on the current line's caption switches it off again; a line that cannot be
  // selected clears the current property too.
  if (!row->IsSelectable() || (GetKeyState(VK_CONTROL) < 0 && composition_->editProperty == row->Property())) {
    composition_->editProperty = nullptr;
  } else {
    // A nonzero captionEditMode_ overrides the mode the line asks for.
    const int mode = captionEditMode_ ? captionEditMode_ : row->CaptionEditMode();
    if (object_) composition_->SetEditMode(object_, mode);
    composition_->editProperty = row->Property();
    if (mode == 2 || mode == 4) {
      HWND host = HostWindow();
      // Posted, not sent, so the parent handles it after this press has been dealt with.
      if (host && GetParent(host)) PostMessageW(GetParent(host), LWM_NOTIFY_BASE + 5021, 0, 0);
    }
  }
  Notify(5006, 1, 0);
  return true;
}

bool ANPropertyOwnerRow::OnPressMove(int x, int y) {
  if (!pressedLabel_) return false;
  // Both axes count, right and down being positive: from (100, 50) to (104, 53) is 7 pixels, while
  // (104, 46) cancels to 0 and changes nothing.
  const int pixels = (x - labelLast_.x) + (y - labelLast_.y);
  labelLast_ = POINT{x, y};
  SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
  if (pixels == 0) return true;
  // Announced at the first real movement, so a plain click leaves no undo step behind.
  if (!labelDragged_) {
    labelDragged_ = true;
    AnnounceUndo(L"Change object's parameter");  // one step for the whole drag
  }
  const int id = pressedLabel_;
  // The line is looked up by id on each move and not held as a pointer, because an edit can cause
  // a rebuild in the middle of the drag.
  if (ANPropertyRow* row = RowOwningId(id)) row->ApplyDrag(id, pixels);
  Repaint();
  return true;
}

void ANPropertyOwnerRow::OnPressRelease(int x, int y) {
  (void)x, (void)y;
  const int id = pressedLabel_;
  const bool dragged = labelDragged_;
  // The press is cleared before anything is notified or opened, so code called from here finds no
  // drag in progress.
  pressedLabel_ = 0;
  labelDragged_ = false;
  if (!id) return;
  if (dragged) {
    Notify(5006, 1, 0);  // the drag is over: the panels show its result
    return;
  }
  OnChildCommand(UINT(id));  // a click without a move: the inline editor
}

void ANPropertyOwnerRow::RunKeyButton(ANPropertyRow* row, int button) {
  if (!row || !composition_ || !ruler_) return;
  const int32_t start = object_ ? object_->start : 0;
  const double rate = composition_->format.frameRate;
  if (button == ANKeyButtons::kToggle) {
    ToggleKeyAtCursor(*this, row->Property(), ruler_->Cursor(), rate);
    return;
  }
  int32_t frame = 0;
  const bool found = button == ANKeyButtons::kPrevious
                         ? FindPreviousKeyFrame(row->Property(), start, ruler_->Cursor(), rate, &frame)
                         : FindNextKeyFrame(row->Property(), start, ruler_->Cursor(), rate, &frame);
  if (!found) return;
  // Stepping to a key moves the composition's current time and leaves the track alone, so no undo
  // step is announced.
  composition_->currentTime = frame;
  Notify(5006, 0, 0);
}

// Commands: a click on a value label and the inline editor.

bool ANPropertyOwnerRow::OnChildCommand(UINT id) {
  // Label ids are tried before the accept and cancel commands, so these two must stay outside the
  // id ranges of the lines.
  for (ANPropertyRow* r = properties_; r; r = r->next) {
    if (r->IsHidden()) continue;
    ANValueEditRequest request;
    if (r->BeginEdit(int(id), &request)) {
      RequestSelect();
      // The id is passed on, not the line: OpenInlineEditor looks the line up again after
      // RequestSelect has run.
      OpenInlineEditor(int(id), request);
      return true;
    }
  }
  if (id == kEditAccept) {
    AcceptInlineEdit();
    return true;
  }
  if (id == kEditCancel) {
    CancelInlineEdit();
    return true;
  }
  return false;
}

// Subclass procedure of the edit window. Without a row attached, messages go to the default
// handling, which covers the time when the window is being taken down.
LRESULT CALLBACK ANPropertyOwnerRow::EditorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<ANPropertyOwnerRow*>(GetPropW(window, kEditorOwner));
  WNDPROC base = self ? self->editorProc_ : nullptr;
  if (!self || !base) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    // Asks a surrounding dialog to leave Enter, Tab and Escape to the editor instead of using them
    // for its own buttons and focus order.
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS | CallWindowProcW(base, window, message, wParam, lParam);
    case WM_KEYDOWN:
      if (wParam == VK_RETURN || wParam == VK_TAB) {
        self->OnChildCommand(kEditAccept);
        return 0;
      }
      if (wParam == VK_ESCAPE) {
        self->OnChildCommand(kEditCancel);
        return 0;
      }
      break;
    case WM_CHAR:
      // The key press has been handled, but its character message still arrives; a single-line
      // edit control would answer it with a beep.
      if (wParam == L'\r' || wParam == L'\t' || wParam == 27) return 0;
      break;
    case WM_KILLFOCUS:
      // A click elsewhere accepts, as Enter does.
      if (self->editorTarget_) self->AcceptInlineEdit();
      break;
    default: break;
  }
  return CallWindowProcW(base, window, message, wParam, lParam);
}

bool ANPropertyOwnerRow::OpenInlineEditor(int id, const ANValueEditRequest& request) {
  HWND host = HostWindow();
  ANPropertyRow* row = RowOwningId(id);
  const ANValueLabel* label = row ? row->FindLabel(id) : nullptr;
  if (!host || !label) return false;
  if (editor_ && !IsWindow(editor_)) editor_ = nullptr;  // went with a former window of the host
  // The editor is a child of the host window, so when the host has changed it is made anew. With
  // the link removed first, losing the focus during the destruction does not accept the edit.
  if (editor_ && GetParent(editor_) != host) {
    RemovePropW(editor_, kEditorOwner);
    DestroyWindow(editor_);
    editor_ = nullptr;
  }
  if (!editor_) {
    editor_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, 0, 0, 10, 10, host,
                              reinterpret_cast<HMENU>(INT_PTR(kInlineEditor)), GetModuleHandleW(nullptr), nullptr);
    if (!editor_) return false;
    SendMessageW(editor_, WM_SETFONT, reinterpret_cast<WPARAM>(ANTimelineRowLabelFont(Metrics().Y(0.9))), FALSE);
    // The link has to be in place before the procedure is swapped, since EditorProc finds the row
    // through it.
    SetPropW(editor_, kEditorOwner, this);
    editorProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(editor_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ANPropertyOwnerRow::EditorProc)));
  }
  editorTarget_ = id;
  editorMinimum_ = request.minimum;
  editorMaximum_ = request.maximum;
  // The number the edit began with is kept for FormatAcceptedEdit, along with the limits from the
  // request.
  editorStart_ = ParseEditNumber(request.text, 0);
  // Rounds the label's top down to the start of its line: with a base height of 20, a label at 43
  // gives 40, and the editor is placed at 41 below the row's top.
  const int line = (label->box.top / BaseHeight()) * BaseHeight();
  SetWindowTextW(editor_, request.text);
  SetWindowPos(editor_, HWND_TOP, label->box.left, TopInHost() + line + 1, std::max(request.width, 8),
               Metrics().Y(1.2) - 1, SWP_SHOWWINDOW);
  // The whole text is selected, so typing replaces the old value.
  SendMessageW(editor_, EM_SETSEL, 0, -1);
  SetFocus(editor_);
  Repaint();
  LogLines();
  return true;
}

void ANPropertyOwnerRow::CloseInlineEditor() {
  // Cleared before the focus moves or the window hides. The focus loss this causes then finds no
  // target in EditorProc, so a cancelled edit is not accepted and an accepted one is not applied
  // twice.
  editorTarget_ = 0;
  if (!editor_ || !IsWindow(editor_)) return;
  // The focus goes back to the host if the editor still has it; after a click elsewhere it stays
  // where the user put it.
  if (GetFocus() == editor_ && HostWindow()) SetFocus(HostWindow());
  // Hidden, not destroyed: this can run inside the editor's own WM_KILLFOCUS, and the window is
  // used again for the next edit.
  ShowWindow(editor_, SW_HIDE);
}

void ANPropertyOwnerRow::AcceptInlineEdit() {
  // Copied because CloseInlineEditor sets the member to 0.
  const int id = editorTarget_;
  if (!id || !editor_) return;
  wchar_t typed[64] = L"";
  GetWindowTextW(editor_, typed, 64);
  wchar_t text[64];
  FormatAcceptedEdit(typed, editorStart_, editorMinimum_, editorMaximum_, text, 64);
  // The text is already copied out, so the editor can close before the value is applied; an edit
  // that rebuilds the lines then meets no open editor.
  CloseInlineEditor();
  for (ANPropertyRow* r = properties_; r; r = r->next)
    if (!r->IsHidden() && r->ApplyText(id, text)) break;
  Repaint();
}

void ANPropertyOwnerRow::CancelInlineEdit() {
  CloseInlineEditor();
  Repaint();
}

void ANPropertyOwnerRow::OnContextPress(int x, int y) { ShowTrackMenuAt(x, y); }

void ANPropertyOwnerRow::DestroyChildren() {
  // Text still being typed is dropped, not applied, and a held label press is forgotten.
  CloseInlineEditor();
  pressedLabel_ = 0;
}

// The track menu.

bool ANPropertyOwnerRow::ShowTrackMenuAt(int x, int y) {
  if (x < CaptionWidth() || y < BaseHeight() || IsCollapsed() || !composition_ || !ruler_) return false;
  ANPropertyRow* row = HitTestProperty(x, y);
  HWND host = HostWindow();
  if (!row || !host) return false;
  // Taken from the press before the menu opens, so moving the mouse to an item does not change the
  // time that is used.
  const int32_t clickTime = ruler_->XToTime(x - CaptionWidth());
  // The ease and interpolation items act on the selected keys of the whole object, so one selected
  // key on another line is enough to enable them.
  bool selected = false;
  if (object_) {
    ANKeyRef* keys = nullptr;
    ANPropertyNode::CollectKeys(object_, &keys);
    for (ANKeyRef* k = keys; k && !selected; k = k->next) selected = k->IsSelected();
    ANKeyRef::DeleteList(&keys);
  }
  HMENU menu = CreatePopupMenu();
  HMENU interpolation = CreatePopupMenu();
  // Either menu may be missing, so the one that was made is destroyed here. The press still counts
  // as handled.
  if (!menu || !interpolation) {
    if (menu) DestroyMenu(menu);
    if (interpolation) DestroyMenu(interpolation);
    return true;
  }
  auto enabled = [](bool on) { return UINT(MF_STRING | (on ? MF_ENABLED : MF_GRAYED)); };
  AppendMenuW(menu, enabled(row->HasKeyButtons()), kAddKey, L"Add a new animation key");
  AppendMenuW(menu, enabled(HasKeys(row->Property())), kClearAnimation, L"Clear animation");
  AppendMenuW(menu, enabled(selected), kEaseInOut, L"Ease In/Out");
  AppendMenuW(interpolation, enabled(selected), kLinear, L"Linear");
  AppendMenuW(interpolation, enabled(selected), kBezierCurve, L"Bezier Curve");
  // From here the submenu belongs to the main menu and must not be destroyed separately.
  AppendMenuW(menu, UINT(MF_POPUP) | enabled(selected), reinterpret_cast<UINT_PTR>(interpolation), L"Interpolation");
  static const bool logged = _wgetenv(L"KESTROVA_LOG_LAYOUT") != nullptr;
  if (logged) {
    wchar_t line[300];
    swprintf(line, 300, L"Timeline track menu: %ls %ls at %d ms", object_ ? object_->name : L"", row->Caption(),
             int(clickTime));
    LogText(line);
  }
  POINT at;
  GetCursorPos(&at);
  if (GetCapture()) ReleaseCapture();
  // With TPM_RETURNCMD the choice comes back as the result, 0 if the menu was dismissed, so the
  // command can run with the line and time of the press.
  const int id = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, host, nullptr);
  DestroyMenu(menu);  // and the submenu with it
  if (id) RunTrackCommand(UINT(id), row, clickTime);
  return true;
}

bool ANPropertyOwnerRow::RunTrackCommand(UINT id, ANPropertyRow* row, int32_t clickTime) {
  if (!composition_ || !object_ || !row) return false;
  ANProperty* property = row->Property();
  switch (id) {
    case kAddKey: {
      if (!row->HasKeyButtons()) return false;
      // Keys are stored in object time: a click at 1700 on an object starting at 500 gives a key
      // at 1200, while the current time below becomes 1700.
      const double t = double(clickTime - object_->start);
      bool exists = false;
      if (!VisitKeyTrack(property, [&](auto& track) { exists = track.FindKey(t) != nullptr; })) return false;
      // EnsureKeyAt records no step, so it is announced here, and just when a key is about to be
      // added.
      if (!exists) AnnounceUndo(L"Add animation key");
      ANKeyBase* key = EnsureKeyAt(property, t);
      // A key that is already selected keeps the rest of the selection; otherwise it becomes the
      // sole selected key.
      if (key && !(key->flags & AN_KEY_SELECTED)) composition_->SelectOnlyKey(key);
      composition_->editProperty = property;
      composition_->currentTime = clickTime;
      composition_->SetEditMode(object_, composition_->editMode);
      Notify(5014, reinterpret_cast<WPARAM>(object_), 0);
      Notify(5006, 0, 0);
      return true;
    }
    case kClearAnimation:
      if (!HasKeys(property)) return false;
      AnnounceUndo(L"Clear animation");
      // Each pass removes the head of the list, so the loop relies on RemoveKey moving track.keys
      // on.
      VisitKeyTrack(property, [&](auto& track) {
        while (track.keys) track.RemoveKey(track.keys);
      });
      break;
    case kEaseInOut:
    case kLinear:
    case kBezierCurve: {
      // One step covers all the keys changed by the loop.
      AnnounceUndo(id == kEaseInOut ? L"Ease In/Out" : L"Change interpolation type");
      ANKeyRef* keys = nullptr;
      ANPropertyNode::CollectKeys(object_, &keys);
      for (ANKeyRef* k = keys; k; k = k->next) {
        if (!k->IsSelected()) continue;
        if (id == kEaseInOut) {
          k->ApplyEase();
          continue;
        }
        // The reference holds an untyped key, while SetKeyAutoMode is called with the typed one,
        // so the owner's track is searched for the same address.
        VisitKeyTrack(k->owner, [&](auto& track) {
          for (auto* key = track.keys; key; key = key->next)
            if (key == k->key) SetKeyAutoMode(track, key, id == kLinear ? 0 : 1);
        });
      }
      ANKeyRef::DeleteList(&keys);
      break;
    }
    default: return false;
  }
  HWND host = HostWindow();
  HWND parent = host ? GetParent(host) : nullptr;
  // Posted, so the refresh runs from the message loop after this command has returned. Adding a
  // key does not come here; it sends its own notifications and returns above.
  if (parent) PostMessageW(parent, LWM_NOTIFY_BASE + 5006, 0, 0);
  return true;
}
