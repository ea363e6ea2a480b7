/*
 * Runs the floating bar in which a text object's rich text is edited, from RTF to layout and back.
 * OnInitDialog parses rtf into the editing area's layout, which the area's LTextEdit then changes
 * as keys, characters and mouse events come in. The edit reports through two codes that end in
 * OnNotify: moves of the caret refresh the font bar, and changes of the text go on to Apply, which
 * writes the RTF back and tells the owner. Font bar controls take the other way, from OnCommand
 * through OnFontBarChange to ApplyTextBarChange. The flags updating_, suppressApply_ and ready
 * keep these two paths from answering each other or reporting too early.
 */
#include "canvas/ANTextEditorBar.h"

#include <commctrl.h>

#include <cmath>
#include <cwchar>

#include "gen/LRichText.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/draw/LDrawContext.h"
#include "ui/window/LKeyCodes.h"

namespace {

// The codes the edit is given in SetOwner; OnInitDialog hooks both, so that they arrive in
// OnNotify.
constexpr int kCaretCode = 1;
constexpr int kTextCode = 2;

// The format of one run as the layout hands it out, with the alignment the
// layout has (ApplyFormat sets the layout's alignment from it).
LTextFormat RunFormat(const LTextLayout& layout, int position) {
  const LTextRunFormat run = layout.RunFormatAt(position);
  LTextFormat format;
  // wcsncpy writes no terminator when the name fills all 259 characters, so the last element is
  // set by hand.
  wcsncpy(format.face, layout.Document().GetFontName(run.face), 259);
  format.face[259] = 0;
  format.halfPoints = run.halfPoints;
  format.bold = run.bold;
  format.italic = run.italic;
  format.underline = run.underline;
  format.colour = COLORREF(layout.Document().GetColor(run.colour));
  format.align = layout.align;
  format.lineAlign = layout.lineAlign;
  return format;
}

// Changes one attribute and leaves the rest of the format alone. Alignment is not handled here,
// since it belongs to the whole layout and ApplyTextBarChange deals with it first.
void Change(LTextFormat* format, int change, int32_t value, const wchar_t* face) {
  switch (change) {
    case kTextBarFace:
      if (face) {
        wcsncpy(format->face, face, 259);
        format->face[259] = 0;
      }
      break;
    // The bar counts in points, the format in half points: 12 is stored as 24.
    case kTextBarSize: format->halfPoints = value * 2; break;
    case kTextBarBold: format->bold = value != 0; break;
    case kTextBarItalic: format->italic = value != 0; break;
    case kTextBarUnderline: format->underline = value != 0; break;
    case kTextBarColour: format->colour = COLORREF(value); break;
    default: break;
  }
}

}  // namespace

// Clamps the range to the text, then answers in one of two ways. An empty range reads a single
// character: with the caret at 5 that is character 4, at 0 it is character 0. A real range takes
// the size of its first character and compares the others one by one.
ANTextBarState ReadTextBarState(const LTextLayout& layout, int start, int end) {
  ANTextBarState state;
  state.align = layout.align;
  const int length = layout.Length();
  if (start < 0) start = 0;
  if (end > length) end = length;
  if (start >= end) {
    // The caret takes the format of the character before it.
    const LTextFormat f = RunFormat(layout, start > 0 ? start - 1 : 0);
    wcsncpy(state.face, f.face, 259);
    // Whole points only: 25 half points show as 12.
    state.size = f.halfPoints / 2;
    state.bold = f.bold != 0;
    state.italic = f.italic != 0;
    state.underline = f.underline != 0;
    return state;
  }
  const LTextRunFormat first = layout.RunFormatAt(start);
  state.size = first.halfPoints / 2;
  bool sameFace = true;
  // The switches start as true and are and-ed over the range, so one character without bold is
  // enough to show bold as up.
  state.bold = state.italic = state.underline = true;
  for (int i = start; i < end; ++i) {
    const LTextRunFormat run = layout.RunFormatAt(i);
    sameFace &= run.face == first.face;
    state.bold &= run.bold != 0;
    state.italic &= run.italic != 0;
    state.underline &= run.underline != 0;
  }
  // With mixed faces the name stays empty, which UpdateFontBar takes as a sign to leave the font
  // list alone.
  if (sameFace) wcsncpy(state.face, layout.Document().GetFontName(first.face), 259);
  return state;
}

// The result says whether the text or its alignment changed, which OnFontBarChange uses to decide
// about reporting. A format set only for the next typed text therefore returns false.
bool ApplyTextBarChange(LTextEdit* edit, int change, int32_t value, const wchar_t* face) {
  LTextLayout* layout = edit->Layout();
  if (change >= kTextBarAlignLeft && change <= kTextBarAlignRight) {
    // Relies on the three alignment codes being consecutive: 6007 - 6006 gives 1, centre.
    const int32_t align = change - kTextBarAlignLeft;
    if (layout->align == align) return false;
    layout->align = align;
    layout->MarkDirty();
    edit->Relayout();
    return true;
  }
  int start = 0, end = 0;
  edit->GetSelection(&start, &end);
  if (start >= end) {
    // Nothing selected: what is typed next takes the format.
    if (!edit->pendingCaptured) edit->pending = layout->GetFormatAt(start > 0 ? start - 1 : -1);
    // The pending format is read from the text only the first time, so bold followed by italic at
    // the same caret adds up instead of starting afresh.
    Change(&edit->pending, change, value, face);
    edit->pendingCaptured = true;
    return false;
  }
  // Run by run, so that each keeps what the change does not touch.
  int from = start;
  // Each pass handles one stretch of equal format. A selection from 2 to 9 with a format boundary
  // at 5 is done as [2, 5) and then [5, 9), so a bold change keeps the two sizes apart.
  while (from < end) {
    const LTextRunFormat run = layout->RunFormatAt(from);
    int to = from + 1;
    while (to < end && layout->RunFormatAt(to) == run) ++to;
    LTextFormat format = RunFormat(*layout, from);
    Change(&format, change, value, face);
    layout->ApplyFormat(from, format, to);
    from = to;
  }
  // One relayout after the loop serves all the runs.
  edit->Relayout();
  return true;
}

// ---------------------------------------------------------------------------
// The editing area

ANTextEditArea::ANTextEditArea() {
  layout_.align = 0;
  layout_.lineAlign = 0;
  SetWantsAllKeys(true);
}

bool ANTextEditArea::OnKeyDown(uint32_t key) {
  // Escape is the main window's: it ends the editing.
  if ((key & 0xFFFF) == VK_ESCAPE) return false;
  const bool handled = edit_.OnKeyDown(key);
  if (handled) InvalidateRect(Window(), nullptr, FALSE);
  return handled;
}

// Characters arrive as UTF-16 units, so one outside the basic plane takes two calls: U+1F600 comes
// as D83D, which is kept, and then DE00, which is inserted together with it.
bool ANTextEditArea::OnChar(uint32_t character) {
  const wchar_t c = wchar_t(character);
  if (c >= 0xD800 && c <= 0xDBFF) {
    // The first half of a pair: inserted with the second.
    highSurrogate_ = c;
    return true;
  }
  // Control characters and DEL are swallowed without being inserted; Escape (27) alone is passed
  // on as not handled, as in OnKeyDown.
  if (c < 32 || c == 127) return c != 27;
  wchar_t text[3] = {c, 0, 0};
  if (c >= 0xDC00 && c <= 0xDFFF) {
    // A second half without its first is dropped.
    if (!highSurrogate_) return true;
    text[0] = highSurrogate_;
    text[1] = c;
  }
  // Cleared after ordinary characters too, so a first half left alone cannot join a later second
  // half.
  highSurrogate_ = 0;
  edit_.InsertText(text);
  InvalidateRect(Window(), nullptr, FALSE);
  return true;
}

void ANTextEditArea::OnLButtonDown(int x, int y) {
  if (Window()) {
    SetFocus(Window());
    // The capture keeps moves and the release coming here when the pointer leaves the area during
    // a drag.
    SetCapture(Window());
  }
  dragging_ = true;
  edit_.OnMouse(GetKeyState(VK_SHIFT) < 0, float(x), float(y));
  InvalidateRect(Window(), nullptr, FALSE);
}

void ANTextEditArea::OnMouseMove(int x, int y) {
  if (!dragging_) return;
  edit_.OnMouse(true, float(x), float(y));
  InvalidateRect(Window(), nullptr, FALSE);
}

void ANTextEditArea::OnLButtonUp(int x, int y) {
  if (!dragging_) return;
  dragging_ = false;
  // Released only if this window still holds it, so that a capture taken over by another window is
  // left in place.
  if (GetCapture() == Window()) ReleaseCapture();
  edit_.OnMouse(true, float(x), float(y));
  InvalidateRect(Window(), nullptr, FALSE);
}

void ANTextEditArea::OnLButtonDblClk(int x, int y) {
  // The word under the point: its letters, without the spaces around it.
  edit_.OnMouse(false, float(x), float(y));
  const wchar_t* text = layout_.Text();
  const int length = layout_.Length();
  auto inWord = [&](int i) { return i >= 0 && i < length && text[i] != L' ' && text[i] != L'\n'; };
  int start = edit_.caret, stop = edit_.caret;
  // A caret just behind a word counts as in it. In "say hello", caret 3 steps back to 2 and the
  // loops then give 0 to 3; caret 6 gives 4 to 9. Between two spaces the range stays empty.
  if (!inWord(stop) && inWord(start - 1)) --start, --stop;
  while (inWord(start - 1)) --start;
  while (inWord(stop)) ++stop;
  edit_.anchor = start;
  edit_.caret = stop;
  // The selection was set directly in the edit's fields, so the caret code is sent by hand to have
  // the font bar follow.
  if (Owner() && Owner()->Window()) SendMessageW(Owner()->Window(), LWM_NOTIFY_BASE + kCaretCode, 0, 0);
  InvalidateRect(Window(), nullptr, FALSE);
}

bool ANTextEditArea::OnSetFocus() {
  edit_.active = true;
  InvalidateRect(Window(), nullptr, FALSE);
  return false;
}

bool ANTextEditArea::OnKillFocus() {
  InvalidateRect(Window(), nullptr, FALSE);
  return false;
}

void ANTextEditArea::OnSize() {
  edit_.left = 4;
  edit_.top = 2;
  // Margins of 4 pixels at the sides and 2 above and below. A width of 8 or less gives right equal
  // to left, never a negative width.
  edit_.right = float(width > 8 ? width - 4 : 4);
  edit_.bottom = float(height > 4 ? height - 2 : 2);
  edit_.Relayout();
  InvalidateRect(Window(), nullptr, FALSE);
}

void ANTextEditArea::Draw(LDrawContext* context) {
  const RECT client = {0, 0, width, height};
  // The area is painted white first because the InvalidateRect calls here ask for no background
  // erase; text comes next, and the edit's own painting on top.
  FillRect(context->Dc(), &client, HBRUSH(GetStockObject(WHITE_BRUSH)));
  const RECT rect = {LONG(edit_.left), LONG(edit_.top), LONG(edit_.right), LONG(edit_.bottom)};
  layout_.Draw(context, rect);
  edit_.Paint(context->Graphics());
}

// ---------------------------------------------------------------------------
// The bar

ANTextEditorBar::ANTextEditorBar(ANTextEditorOwner* owner) : owner_(owner) {}

ANTextEditorBar::~ANTextEditorBar() {
  // The window goes while area_ and the other members that its messages reach still exist.
  if (Window()) DestroyWindow(Window());
}

// rtf, format and align must be loaded before this call, since OnInitDialog builds the text from
// them.
bool ANTextEditorBar::Open(HWND owner, int x, int y, int width, int height) {
  HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  if (!CreateModeless(this, top) || !Window()) return false;
  // Kept on the screen (the work area of the monitor it lands on).
  RECT want = {x, y, x + width, y + height};
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromRect(&want, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    // Right and bottom are corrected before left and top, so a bar larger than the work area keeps
    // its top-left corner visible. With a work area of 0 to 1920, x 1800 and width 400 become
    // 1520; width 2000 first gives -80, then 0.
    if (x + width > work.right) x = work.right - width;
    if (y + height > work.bottom) y = work.bottom - height;
    if (x < work.left) x = work.left;
    if (y < work.top) y = work.top;
  }
  SetWindowPos(Window(), HWND_TOP, x, y, width, height, 0);
  RECT client;
  GetClientRect(Window(), &client);
  LayoutContent(0, 0, client.right, client.bottom);
  ShowWindow(Window(), SW_SHOW);
  FocusText();
  return true;
}

void ANTextEditorBar::OnInitDialog() {
  HWND window = Window();
  SetWindowTextW(window, L"Text Editor");
  AddCommandHook(this, kCaretCode, this);
  AddCommandHook(this, kTextCode, this);
  CreateChildControl(this, kCustomWindowClass, L"", kEditId, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0);
  area_.Attach(this, kEditId);
  CreateChildControl(this, L"COMBOBOX", L"", kFontList,
                     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT, 0);
  CreateChildControl(this, L"EDIT", L"", kSizeEdit, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_NUMBER, WS_EX_CLIENTEDGE);
  HWND spin = CreateChildControl(this, UPDOWN_CLASSW, L"", kSizeSpin,
                                 WS_CHILD | WS_VISIBLE | UDS_ARROWKEYS | UDS_SETBUDDYINT | UDS_NOTHOUSANDS, 0);
  if (spin) {
    SendMessageW(spin, UDM_SETBUDDY, WPARAM(GetDlgItem(window, kSizeEdit)), 0);
    // The same range that OnCommand accepts from the size field.
    SendMessageW(spin, UDM_SETRANGE32, 1, 192);
  }
  const struct {
    UINT id;
    const wchar_t* text;
  } buttons[] = {{kBold, L"B"},         {kItalic, L"I"},           {kUnderline, L"U"},
                 {kAlignLeft, L"Left"}, {kAlignCentre, L"Centre"}, {kAlignRight, L"Right"}};
  // Auto check boxes flip themselves before they send their click, so OnCommand reads the new
  // state from the button.
  for (const auto& b : buttons)
    CreateChildControl(this, L"BUTTON", b.text, b.id, WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX | BS_PUSHLIKE, 0);
  FillFontList();

  LTextLayout& layout = area_.Layout();
  LTextEdit& edit = area_.Edit();
  layout.align = align;
  LRichText document;
  if (rtf.length > 0) ParseRtf(rtf.Text(), &document);
  layout.InsertRichText(0, 0, document);
  // A text without a face or size of its own shows in the object's format.
  bool formatted = false;
  // A single font or size change anywhere in the text is enough to leave the whole text's
  // formatting as it was loaded.
  for (const LRichTextChange* c = layout.Document().GetChanges(); c; c = c->next)
    formatted |= c->kind == LRT_FONT || c->kind == LRT_SIZE;
  LTextFormat base;
  wcsncpy(base.face, format.face, 259);
  base.halfPoints = int32_t(std::lround(format.size * 2));
  base.bold = (format.style & AN_TEXT_BAR_BOLD) != 0;
  base.italic = (format.style & AN_TEXT_BAR_ITALIC) != 0;
  base.underline = (format.style & AN_TEXT_BAR_UNDERLINE) != 0;
  base.align = align;
  base.lineAlign = 0;
  if (!formatted && layout.Length() > 0) layout.ApplyFormat(0, base, layout.Length());
  // There are no characters to carry the format, so it waits as the pending one for the first
  // typed text.
  if (layout.Length() == 0) {
    edit.pending = base;
    edit.pendingCaptured = true;
  }
  edit.SetOwner(this, kCaretCode, kTextCode);
  edit.caret = layout.Length();
  edit.anchor = -1;
  edit.Relayout();
  UpdateFontBar();
  // Set last: until here Apply and OnCancel tell the owner nothing about the filling of the bar.
  ready = true;
}

void ANTextEditorBar::FillFontList() {
  HWND list = GetDlgItem(Window(), kFontList);
  if (!list) return;
  HDC dc = GetDC(Window());
  LOGFONTW wanted = {};
  wanted.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(
      dc, &wanted,
      [](const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM data) -> int {
        // The callback cannot capture anything, so the list's handle travels in the data
        // parameter.
        HWND combo = HWND(data);
        if (font->lfFaceName[0] == L'@') return 1;  // vertical variants
        if (SendMessageW(combo, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(font->lfFaceName)) == CB_ERR)
          SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(font->lfFaceName));
        return 1;
      },
      LPARAM(list), 0);
  ReleaseDC(Window(), dc);
  // The object's own face is listed even when it is not installed, so that UpdateFontBar can
  // select it.
  if (SendMessageW(list, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(format.face)) == CB_ERR)
    SendMessageW(list, CB_ADDSTRING, 0, LPARAM(format.face));
}

void ANTextEditorBar::LayoutContent(int, int, int width, int height) {
  HWND w = Window();
  if (!w) return;
  const int m = DlgUnitsToPixelsX(w, 4), my = DlgUnitsToPixelsY(w, 4);
  const int rowH = DlgUnitsToPixelsY(w, 15), button = DlgUnitsToPixelsX(w, 16);
  auto place = [&](UINT id, int x, int y, int cx, int cy) {
    if (HWND c = GetDlgItem(w, int(id))) SetWindowPos(c, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  // For a drop-down list the height includes the opened list, hence 160 units.
  place(kFontList, m, my, DlgUnitsToPixelsX(w, 150), DlgUnitsToPixelsY(w, 160));
  const int sizeX = m + DlgUnitsToPixelsX(w, 154);
  place(kSizeEdit, sizeX, my, DlgUnitsToPixelsX(w, 24), DlgUnitsToPixelsY(w, 12) + 2);
  place(kSizeSpin, sizeX + DlgUnitsToPixelsX(w, 24), my, DlgUnitsToPixelsX(w, 10), DlgUnitsToPixelsY(w, 12) + 2);
  const int row2 = my + DlgUnitsToPixelsY(w, 19);
  int x = m;
  for (UINT id : {kBold, kItalic, kUnderline}) {
    place(id, x, row2, button, rowH);
    x += button + DlgUnitsToPixelsX(w, 2);
  }
  // The alignment group starts 60 units in: three buttons of 16, two gaps of 2 and 8 units between
  // the groups.
  x = m + DlgUnitsToPixelsX(w, 2 * 2 + 3 * 16 + 2 * 4);
  const int wide = DlgUnitsToPixelsX(w, 28);
  for (UINT id : {kAlignLeft, kAlignCentre, kAlignRight}) {
    place(id, x, row2, wide, rowH);
    x += wide + DlgUnitsToPixelsX(w, 2);
  }
  const int top = row2 + rowH + my;
  place(kEditId, 0, top, width, height > top ? height - top : 1);
}

void ANTextEditorBar::SetCheck(UINT id, bool on) {
  if (HWND b = GetDlgItem(Window(), int(id))) SendMessageW(b, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void ANTextEditorBar::UpdateFontBar() {
  if (!Window()) return;
  // SetDlgItemInt raises EN_CHANGE at once. Without this flag OnCommand would take it for the
  // user's input and give a selection of mixed sizes the size of its first character.
  updating_ = true;
  int start = 0, end = 0;
  area_.Edit().GetSelection(&start, &end);
  const ANTextBarState state = ReadTextBarState(area_.Layout(), start, end);
  if (state.face[0]) {
    HWND list = GetDlgItem(Window(), kFontList);
    const LRESULT i = SendMessageW(list, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(state.face));
    if (i != CB_ERR) SendMessageW(list, CB_SETCURSEL, WPARAM(i), 0);
  }
  if (state.size > 0) SetDlgItemInt(Window(), kSizeEdit, UINT(state.size), FALSE);
  SetCheck(kBold, state.bold);
  SetCheck(kItalic, state.italic);
  SetCheck(kUnderline, state.underline);
  // Left stands for every value other than 1 and 2, so one of the three buttons is always down.
  SetCheck(kAlignLeft, state.align != 1 && state.align != 2);
  SetCheck(kAlignCentre, state.align == 1);
  SetCheck(kAlignRight, state.align == 2);
  updating_ = false;
}

void ANTextEditorBar::OnFontBarChange(int change, int32_t value, const wchar_t* face) {
  LTextEdit& edit = area_.Edit();
  int start = 0, end = 0;
  edit.GetSelection(&start, &end);
  // Taken before the change is applied. An empty text does not count as whole, so a format set
  // there leaves the default alone.
  const bool whole = start == 0 && end == area_.Layout().Length() && end > 0;
  const bool changed = ApplyTextBarChange(&edit, change, value, face);
  if (change >= kTextBarAlignLeft && change <= kTextBarAlignRight) align = area_.Layout().align;
  if (whole) {
    switch (change) {
      case kTextBarFace:
        if (face) wcsncpy(format.face, face, 259);
        break;
      case kTextBarSize:
        format.size = float(value);
        format.sizeMode = 2;
        break;
      case kTextBarBold:
        format.style = value ? format.style | AN_TEXT_BAR_BOLD : format.style & ~AN_TEXT_BAR_BOLD;
        break;
      case kTextBarItalic:
        format.style = value ? format.style | AN_TEXT_BAR_ITALIC : format.style & ~AN_TEXT_BAR_ITALIC;
        break;
      case kTextBarUnderline:
        format.style = value ? format.style | AN_TEXT_BAR_UNDERLINE : format.style & ~AN_TEXT_BAR_UNDERLINE;
        break;
      default: break;
    }
  }
  if (area_.Window()) {
    InvalidateRect(area_.Window(), nullptr, FALSE);
    SetFocus(area_.Window());
  }
  // Also needed when nothing changed: a click on the alignment already in force has flipped its
  // button up, and this puts it down again.
  UpdateFontBar();
  if (changed || whole) Apply();
}

void ANTextEditorBar::OnCommand(UINT id, UINT notificationCode) {
  if (updating_ || !Window()) return;
  switch (id) {
    case kFontList:
      if (notificationCode == CBN_SELCHANGE) {
        wchar_t face[260] = L"";
        HWND list = GetDlgItem(Window(), kFontList);
        const LRESULT i = SendMessageW(list, CB_GETCURSEL, 0, 0);
        // Leaves room for the terminator in the 260 characters of face.
        if (i != CB_ERR && SendMessageW(list, CB_GETLBTEXTLEN, WPARAM(i), 0) < 260) {
          SendMessageW(list, CB_GETLBTEXT, WPARAM(i), LPARAM(face));
          OnFontBarChange(kTextBarFace, 0, face);
        }
      }
      return;
    case kSizeEdit:
      if (notificationCode == EN_CHANGE) {
        BOOL ok = FALSE;
        const UINT size = GetDlgItemInt(Window(), kSizeEdit, &ok, FALSE);
        // An emptied field or a number out of range is ignored while the user types.
        if (ok && size >= 1 && size <= 192) OnFontBarChange(kTextBarSize, int32_t(size), nullptr);
      }
      return;
    case kBold:
    case kItalic:
    case kUnderline: {
      const bool on = SendMessageW(GetDlgItem(Window(), int(id)), BM_GETCHECK, 0, 0) == BST_CHECKED;
      // Control ids and change codes run in the same order: kItalic, 1004 - 1003, gives 6003. The
      // alignment buttons below are mapped in the same way.
      OnFontBarChange(kTextBarBold + int(id - kBold), on ? 1 : 0, nullptr);
      return;
    }
    case kAlignLeft:
    case kAlignCentre:
    case kAlignRight: OnFontBarChange(kTextBarAlignLeft + int(id - kAlignLeft), 1, nullptr); return;
    default: return;
  }
}

void ANTextEditorBar::FocusText() {
  if (!Window()) return;
  SetForegroundWindow(Window());
  SetActiveWindow(Window());
  if (area_.Window()) SetFocus(area_.Window());
}

bool ANTextEditorBar::OnOK() {
  // Enter on a font bar button: the focus goes back to the text.
  if (area_.Window()) SetFocus(area_.Window());
  return false;
}

// Reports only while ready is set, so nothing more is sent once Cancel has run.
bool ANTextEditorBar::OnCancel() {
  // The close box: the editing ends, and the owner closes the bar.
  if (ready && owner_) owner_->OnTextEditorFinished(this);
  return false;
}

void ANTextEditorBar::OnNotify(UINT code, WPARAM, LPARAM) {
  if (code == kTextCode) {
    if (area_.Window()) InvalidateRect(area_.Window(), nullptr, FALSE);
    Apply();
  } else if (code == kCaretCode) {
    if (area_.Window()) InvalidateRect(area_.Window(), nullptr, FALSE);
    UpdateFontBar();
  }
}

void ANTextEditorBar::Apply() {
  // Works once: the first Apply it holds back clears it.
  if (suppressApply_) {
    suppressApply_ = false;
    return;
  }
  if (!ready) return;
  // rtf is brought up to date before the call, because the owner gets only the bar and reads the
  // text from it.
  area_.Layout().Document().WriteRtf(&rtf);
  if (owner_) owner_->OnTextEditorChanged(this);
}

void ANTextEditorBar::Cancel() {
  if (!ready) return;
  // Set before the edit is touched, so that a text notification from the steps below would not
  // reach the owner.
  suppressApply_ = true;
  LTextEdit& edit = area_.Edit();
  if (area_.Layout().Length() == 0) {
    edit.SelectAll();
    LTextFormat base;
    wcsncpy(base.face, format.face, 259);
    base.halfPoints = int32_t(std::lround(format.size * 2));
    base.bold = (format.style & AN_TEXT_BAR_BOLD) != 0;
    base.italic = (format.style & AN_TEXT_BAR_ITALIC) != 0;
    base.underline = (format.style & AN_TEXT_BAR_UNDERLINE) != 0;
    base.align = align;
    edit.pending = base;
    edit.pendingCaptured = true;
  }
  edit.caret = 0;
  edit.anchor = -1;
  suppressApply_ = false;
  // From here on Apply and OnCancel are silent, and a second Cancel returns at its first line.
  ready = false;
}
