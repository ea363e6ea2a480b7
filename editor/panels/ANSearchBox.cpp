/*
 * Runs a text field painted into a window's caption, together with the list that opens under it.
 * Keys, typed characters and pasted text change edit_; AfterEdit then repaints the caption and has
 * UpdatePopup rerun the search in dialog_ and refill popup_. Paint works out rect, on which
 * HitTest, IndexAt, the popup and the balloon depend, so a paint has to come before mouse
 * positions mean anything. Activate and Deactivate bracket a typing session. While hint_ is set,
 * edit_ is empty and hintText_ is drawn in its place. Without the host_ set by Attach, painting,
 * popup and searches do nothing.
 */
#include "ANSearchBox.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <new>

#include "gen/LLog.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "product/LUsageStats.h"
#include "product/SVarTest.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/theme/LClipboard.h"
#include "ui/window/LKeyCodes.h"
#include "ui/window/LWindow.h"

namespace {

constexpr int kMagnifierPicture = 673;
// One less than the 260 units of ANSearchBoxText::text, which leaves room for the terminating
// zero.
constexpr int kMaxText = 259;

// Only a result of 1 means off; other values count as on. IsSearchLightOn is stricter and wants
// exactly 0.
bool SwitchOn(const char* on, const char* off) { return SVarTestVariant(on, off) != 1; }

// The popup never takes the focus from the main window, so that typing goes
// on in the box: a press on a row chooses it at once.
LRESULT CALLBACK PopupListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  auto* box = reinterpret_cast<ANSearchBox*>(data);
  switch (message) {
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_LBUTTONDOWN:
    // The second press of a double click arrives as its own message, so it needs the same handling
    // as a single press.
    case WM_LBUTTONDBLCLK: {
      LVHITTESTINFO hit = {};
      hit.pt = {short(LOWORD(lParam)), short(HIWORD(lParam))};
      // LVM_HITTEST answers -1 for a press on no row. Nothing is chosen then, but the press is
      // still consumed.
      const int row = int(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
      if (box && row >= 0) box->ChooseRow(row);
      return 0;
    }
    default: return DefSubclassProc(list, message, wParam, lParam);
  }
}

// A failed measurement counts as 0, like an empty text, so callers can add the result without a
// check.
int TextWidth(HDC dc, const wchar_t* text, int count) {
  SIZE size = {};
  if (count <= 0 || !GetTextExtentPoint32W(dc, text, count, &size)) return 0;
  return size.cx;
}

// The colour a translucent grey fill leaves on the caption.
COLORREF OverCaption(COLORREF fill, int alpha) {
  const COLORREF under = GetSysColor(COLOR_ACTIVECAPTION);
  // Weighs one channel, with alpha 255 meaning the fill alone. Grey 128 at alpha 100 over a
  // channel of 255 gives (12800 + 39525) / 255 = 205.
  auto mix = [alpha](int a, int b) { return (a * alpha + b * (255 - alpha)) / 255; };
  return RGB(mix(GetRValue(fill), GetRValue(under)), mix(GetGValue(fill), GetGValue(under)),
             mix(GetBValue(fill), GetBValue(under)));
}

}  // namespace

bool IsSearchBarOn() {
  static const bool on = SwitchOn("KESTROVASearchbarv2on", "KESTROVASearchbarv2off");
  return on;
}

bool IsSearchLightOn() {
  static const bool on = SVarTestVariant("KESTROVASearchlightv2on", "KESTROVASearchlightv2off") == 0;
  return IsSearchBarOn() && on;
}

int SearchPopupRows(const ANSearchItemList& results, const wchar_t* text, ANSearchPopupRow rows[6]) {
  if (!text) text = L"";
  int count = 0;
  // Stops at five so that the sixth row stays free for "See more results...", which follows even a
  // single match.
  for (const ANSearchItem* r = results.First(); r && count < 5; r = r->next) {
    swprintf(rows[count].text, 600, L"%ls [%ls]", r->name, r->location);
    // The row points into the results list and holds no copy, so it is valid only as long as that
    // list keeps its items.
    rows[count++].item = r;
  }
  if (count) {
    wcscpy(rows[count].text, L"See more results...");
    rows[count++].item = nullptr;
    return count;
  }
  swprintf(rows[0].text, 600, L"No results found for '%ls'", text);
  rows[0].item = nullptr;
  swprintf(rows[1].text, 600, L"Search for '%ls' in online help...", text);
  rows[1].item = nullptr;
  return 2;
}

// ---- The text

int ANSearchBoxText::Length() const { return int(wcslen(text)); }

void ANSearchBoxText::Clear() {
  text[0] = 0;
  caret = 0;
  anchor = -1;
}

// A text that is too long is cut, not refused: with 257 units held and no selection, "abcd" adds
// just "ab".
void ANSearchBoxText::Insert(const wchar_t* what) {
  if (!what) return;
  // The selection goes before the room is counted, so its units are free for the new text. An
  // empty string therefore still removes the selection.
  if (HasSelection()) Delete(true);
  anchor = -1;
  const int length = Length();
  const int room = kMaxText - length;
  int count = std::min(int(wcslen(what)), room);
  if (count <= 0) return;
  // Moves the tail together with its terminator. The two ranges can overlap, which wmemmove
  // allows.
  wmemmove(text + caret + count, text + caret, size_t(length - caret + 1));
  wmemcpy(text + caret, what, size_t(count));
  caret += count;
}

bool ANSearchBoxText::Delete(bool backwards) {
  const int length = Length();
  int from = caret, to = caret;
  // A selection takes precedence over the direction, so Back and Delete do the same to it.
  if (HasSelection()) {
    from = std::min(anchor, caret);
    to = std::max(anchor, caret);
  } else if (backwards) {
    if (caret == 0) return false;
    from = caret - 1;
  } else {
    if (caret >= length) return false;
    to = caret + 1;
  }
  // Closes the gap, terminator included. Removing 1 to 3 from "abcd" moves two units, "d" and the
  // zero, and leaves "ad".
  wmemmove(text + from, text + to, size_t(length - to + 1));
  caret = from;
  anchor = -1;
  return true;
}

void ANSearchBoxText::MoveTo(int index, bool extend) {
  // Clamping here lets OnKey pass caret - 1 or caret + 1 at either end of the text without a
  // check.
  index = std::max(0, std::min(index, Length()));
  if (extend) {
    // The anchor is set by the first extending move and then stays put. From caret 3, Shift+Left
    // twice gives anchor 3 and caret 1.
    if (anchor < 0) anchor = caret;
  } else {
    anchor = -1;
  }
  caret = index;
}

bool ANSearchBoxText::OnKey(uint32_t keyCode) {
  const bool shift = (keyCode & L_KEY_SHIFT) != 0;
  // Dropping Shift makes Shift+Back and Shift+Delete act like the plain keys. Other modifier bits
  // stay in the code, so Ctrl+Left falls through to the default.
  switch (keyCode & ~L_KEY_SHIFT) {
    case VK_LEFT:
      // Without Shift, a selection collapses to its left end instead of stepping: with 2 to 5
      // selected, Left puts the caret at 2.
      MoveTo(!shift && HasSelection() ? std::min(anchor, caret) : caret - 1, shift);
      return true;
    case VK_RIGHT:
      MoveTo(!shift && HasSelection() ? std::max(anchor, caret) : caret + 1, shift);
      return true;
    case VK_HOME: MoveTo(0, shift); return true;
    case VK_END: MoveTo(Length(), shift); return true;
    case VK_BACK: Delete(true); return true;
    case VK_DELETE: Delete(false); return true;
    // In an empty text both ends become 0, which HasSelection counts as no selection.
    case L_KEY_CTRL | 'A':
      anchor = 0;
      caret = Length();
      return true;
    default: return false;
  }
}

// ---- The popup

ANSearchPopup::~ANSearchPopup() {
  // Windows destroys an owned popup along with its owner, so the handle may already be dead here.
  if (list_ && IsWindow(list_)) DestroyWindow(list_);
}

// Later calls return at once, so UpdatePopup can call this before it fills the list without making
// a second window or counting the use again.
bool ANSearchPopup::Create(HWND host, ANSearchBox* box) {
  if (list_) return true;
  list_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, WC_LISTVIEWW, L"",
                          WS_POPUP | WS_BORDER | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL, 0, 0, 10, 10, host,
                          nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!list_) return false;
  // For a WS_POPUP window the menu argument of CreateWindowExW cannot carry a control id, so the
  // id is set afterwards.
  SetWindowLongPtrW(list_, GWLP_ID, kListId);
  SetWindowSubclass(list_, PopupListProc, 1, reinterpret_cast<DWORD_PTR>(box));
  SendMessageW(list_, WM_SETFONT, SendMessageW(host, WM_GETFONT, 0, 0), 0);
  SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  LVCOLUMNW column = {};
  // Report view shows no items without a column. The width is provisional, as Place fits it to the
  // client area.
  column.mask = LVCF_WIDTH;
  column.cx = 100;
  SendMessageW(list_, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  CountUsage(L"AppSearch");
  return true;
}

void ANSearchPopup::Fill(const ANSearchItemList& results, const wchar_t* text) {
  // The rows are refreshed even when there is no window, so RowCount and RowItem match the latest
  // text.
  count_ = SearchPopupRows(results, text, rows_);
  if (!list_) return;
  SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
  for (int i = 0; i < count_; ++i) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = i;
    item.pszText = rows_[i].text;
    item.lParam = i;
    SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
}

const ANSearchItem* ANSearchPopup::RowItem(int row) const {
  return row >= 0 && row < count_ ? rows_[row].item : nullptr;
}

int ANSearchPopup::ContentHeight() const {
  if (!list_) return 0;
  // The -1, -1 pair asks the list to reckon with its current size. The height comes back in the
  // high word, and the borders are added below.
  const DWORD span = DWORD(SendMessageW(list_, LVM_APPROXIMATEVIEWRECT, WPARAM(count_), MAKELPARAM(-1, -1)));
  return HIWORD(span) + 2 * GetSystemMetrics(SM_CYBORDER) + 2;
}

void ANSearchPopup::Place(int x, int y, int width, int height) {
  if (!list_) return;
  // Resizing comes first, because the column takes its width from the resulting client area.
  SetWindowPos(list_, HWND_TOP, x, y, width, height, SWP_NOACTIVATE);
  RECT client = {};
  GetClientRect(list_, &client);
  SendMessageW(list_, LVM_SETCOLUMNWIDTH, 0, client.right);
}

void ANSearchPopup::Show() {
  if (list_) ShowWindow(list_, SW_SHOWNOACTIVATE);
}

void ANSearchPopup::Hide() {
  if (list_ && IsWindowVisible(list_)) ShowWindow(list_, SW_HIDE);
}

bool ANSearchPopup::Visible() const { return list_ && IsWindowVisible(list_); }

// ---- The box

ANSearchBox::ANSearchBox() = default;

ANSearchBox::~ANSearchBox() {
  DestroyBalloon();
  if (font_) DeleteObject(font_);
}

LCaptionSearchBox* ANSearchBox::Make() { return new (std::nothrow) ANSearchBox; }

void ANSearchBox::Attach(UINT, LWindow* owner, UINT, UINT) {
  if (!owner || !owner->Window()) return;
  host_ = owner;
  popupCode_ = kFeatureSearchChosenCode;
  dialog_.SetHost(owner->Window(), kFeatureSearchChosenCode);
  popupHeight_ = LWindow::DlgUnitsToPixelsY(owner->Window(), 80);
}

void ANSearchBox::AddItems(const ANSearchItemList& items) {
  for (const ANSearchItem* item = items.First(); item; item = item->next) dialog_.Index().AppendCopy(*item);
}

bool ANSearchBox::HitTest(int x, int y) const {
  // The zone that reacts to the mouse reaches half a small icon past the right edge, 8 pixels for
  // a 16-pixel icon. Coordinates count from the window's top left corner, as in rect.
  const int half = GetSystemMetrics(SM_CXSMICON) / 2;
  return x >= rect.left && x < rect.right + half && y >= rect.top && y < rect.bottom;
}

HFONT ANSearchBox::Font() {
  // Made on first use and kept until the destructor, so it does not follow a later change of the
  // metrics.
  if (!font_) font_ = CreateFontIndirectW(&CaptionNonClientMetrics.lfMessageFont);
  return font_;
}

// The picture's place must be reckoned as in Paint, or clicks and drawn text drift apart. With s
// 16 and a height of 20, the picture starts 4 pixels in and the text 4 + 19 = 23.
int ANSearchBox::TextLeft() const {
  const int s = GetSystemMetrics(SM_CXSMICON);
  const int height = rect.bottom - rect.top;
  const int pictureLeft = rect.left + 2 * std::max(0, height - s) / 2;
  return pictureLeft + int(1.2 * s);
}

int ANSearchBox::IndexAt(int x) {
  HDC dc = GetDC(nullptr);
  // Without a device context nothing can be measured, and the click counts as behind the last
  // unit.
  if (!dc) return edit_.Length();
  const HGDIOBJ old = SelectObject(dc, Font());
  const int length = edit_.Length();
  int index = length;
  const int offset = x - TextLeft();
  for (int i = 0; i < length; ++i) {
    const int before = TextWidth(dc, edit_.text, i), after = TextWidth(dc, edit_.text, i + 1);
    // The middle of a unit decides which side of it the caret goes. If the second unit spans 10 to
    // 18, an offset of 13 gives index 1 and 14 moves on to the next.
    if (offset < (before + after) / 2) {
      index = i;
      break;
    }
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return index;
}

void ANSearchBox::Activate() {
  // Clearing only on entry keeps the typed text when a click lands in a box that is already
  // active.
  if (!active_) edit_.Clear();
  active_ = true;
  keyboard = true;
  hovered_ = false;
  pressed = true;
  DestroyBalloon();
}

void ANSearchBox::Deactivate() {
  // OnNcLButtonDown calls this for presses outside the box, so an inactive box must not repaint
  // each time.
  if (!active_) return;
  popup_.Hide();
  edit_.Clear();
  active_ = false;
  keyboard = false;
  hint_ = false;
  Redraw();
}

void ANSearchBox::ShowHint() {
  LString last;
  if (!ReadSettingString(kFeatureSearchSection, kFeatureSearchLastValue, &last) || !last.Text()[0]) return;
  swprintf(hintText_, 300, L" Press TAB to search for '%ls'", last.Text());
  HDC dc = GetDC(nullptr);
  if (dc) {
    const HGDIOBJ old = SelectObject(dc, Font());
    // Measured in the font Paint uses. A last search too long for the box gets the wording that
    // leaves it out.
    if (TextWidth(dc, hintText_, int(wcslen(hintText_))) > rect.right - TextLeft())
      wcscpy(hintText_, L" Press TAB to repeat previous search");
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
  }
  hint_ = true;
  edit_.Clear();
}

void ANSearchBox::RemoveHint() {
  if (!hint_) return;
  hint_ = false;
  edit_.Clear();
}

bool ANSearchBox::OnNcLButtonDown(int x, int y) {
  if (disabled_) return false;
  if (!HitTest(x, y)) {
    // A press elsewhere ends the typing and is reported as not taken.
    Deactivate();
    return false;
  }
  // Read before Activate sets active_, since the hint belongs to the press that enters the box.
  const bool wasActive = active_;
  Activate();
  if (!hint_) edit_.MoveTo(IndexAt(x), (GetKeyState(VK_SHIFT) & 0x8000) != 0);
  if (!popup_.Visible()) {
    // In a box that is already active, this brings back a popup that was hidden while the text
    // stayed.
    UpdatePopup();
    if (host_) SetWindowPos(host_->Window(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  // Comes after UpdatePopup, which returns at once while a hint shows and would then leave the
  // previous text in dialog_.
  if (!wasActive && !hint_) ShowHint();
  Redraw();
  return true;
}

bool ANSearchBox::OnNcMouseMove(int x, int y) {
  if (disabled_) return false;
  if (hint_) return true;
  const bool inside = HitTest(x, y);
  // Acts only on entering and leaving, so moves inside the box neither repaint the caption nor
  // rebuild the balloon.
  if (!active_ && !hovered_ && inside) {
    hovered_ = true;
    Redraw();
    ShowBalloon();
  } else if (hovered_ && !inside) {
    hovered_ = false;
    Redraw();
    DestroyBalloon();
  }
  return false;
}

void ANSearchBox::ShowBalloon() {
  if (!host_ || balloon_) return;
  balloon_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_BALLOON, 0, 0, 0,
                             0, host_->Window(), nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!balloon_) return;
  wchar_t title[100], text[200];
  swprintf(title, 100, L"Search %ls (Ctrl+Shift+Q)", L"Kestrova");
  swprintf(text, 200, L"Just start typing here to search for %ls features.", L"Kestrova");
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof tool;
  // A tracking tooltip appears where and when the messages below say, not by its own hover timing,
  // and here stays until DestroyBalloon.
  tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
  tool.hwnd = host_->Window();
  tool.lpszText = text;
  SendMessageW(balloon_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageW(balloon_, TTM_SETTITLEW, TTI_INFO, reinterpret_cast<LPARAM>(title));
  RECT window = {};
  GetWindowRect(host_->Window(), &window);
  TEXTMETRICW metrics = {};
  HDC dc = GetDC(nullptr);
  if (dc) {
    const HGDIOBJ old = SelectObject(dc, Font());
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
  }
  // The window's corner turns rect into screen coordinates. Without a device context the metrics
  // stay 0 and the balloon points at the left edge of the box.
  const int x = window.left + rect.left + int(1.25 * metrics.tmAveCharWidth);
  SendMessageW(balloon_, TTM_TRACKPOSITION, 0, MAKELPARAM(x, window.top + rect.bottom));
  SendMessageW(balloon_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
}

void ANSearchBox::DestroyBalloon() {
  if (balloon_) DestroyWindow(balloon_);
  balloon_ = nullptr;
}

void ANSearchBox::Redraw() const {
  // The box lies in the non-client area, so RDW_FRAME is needed; invalidating the client area
  // alone would not repaint it.
  if (host_ && host_->Window()) RedrawWindow(host_->Window(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

void ANSearchBox::AfterEdit() {
  // RemoveHint empties edit_, so whoever inserts text must drop the hint beforehand, as OnChar and
  // Paste do, or the new text is lost here.
  if (hint_) RemoveHint();
  Redraw();
  UpdatePopup();
  if (host_) SetWindowPos(host_->Window(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool ANSearchBox::OnKey(uint32_t keyCode) {
  if (disabled_) return false;
  if (!active_) {
    if (keyCode != (L_KEY_CTRL | L_KEY_SHIFT | 'Q')) return false;
    dialog_.SetText(L"");
    dialog_.SetFocusEditOnOpen(true);
    RunDialog();
    return true;
  }
  switch (keyCode) {
    case VK_TAB:
      if (hint_) {
        RepeatLastSearch();
        return true;
      }
      edit_.Insert(L"     ");
      AfterEdit();
      return true;
    case VK_RETURN:
      if (hint_)
        RepeatLastSearch();
      else
        RunSearch();
      return true;
    case VK_ESCAPE: Deactivate(); return true;
    case L_KEY_CTRL | 'V':
      Paste();
      AfterEdit();
      return true;
    default: break;
  }
  if (hint_) {
    // The hint stands for an empty text: only typing and Tab leave it.
    if ((keyCode & 0xFFFF) == VK_BACK || (keyCode & 0xFFFF) == VK_DELETE) {
      RemoveHint();
      Redraw();
      return true;
    }
    // Other keys are handed back untaken, so the caret cannot move while the hint stands in for
    // the text.
    return false;
  }
  // Caret moves are answered with true as well, so they too rerun the search and refresh the
  // popup.
  if (!edit_.OnKey(keyCode)) return false;
  AfterEdit();
  return true;
}

bool ANSearchBox::OnChar(wchar_t character) {
  if (disabled_ || !active_) return false;
  // Control characters are swallowed here, since keys such as Back, Tab and Enter have already
  // done their work in OnKey.
  if (character < 32) return true;
  if (hint_) RemoveHint();
  const wchar_t text[2] = {character, 0};
  edit_.Insert(text);
  AfterEdit();
  return true;
}

void ANSearchBox::SetText(const wchar_t* text) {
  if (disabled_ || !text) return;
  if (!active_) {
    Activate();
    // Activate marks the box as pressed for the mouse; entry by typing takes that back.
    pressed = false;
  }
  if (hint_) RemoveHint();
  // A text that begins with a space opens the box, but none of it is inserted.
  if (text[0] != L' ') edit_.Insert(text);
  Redraw();
  UpdatePopup();
}

void ANSearchBox::Paste() {
  RemoveHint();
  LString clip;
  if (!GetClipboardUnicodeText(&clip) || !clip.Text()) return;
  // One line: the text up to the first line break.
  wchar_t line[260] = {};
  // At most 259 units go into a zeroed array of 260, so the line is terminated even when the
  // clipboard holds more.
  wcsncpy(line, clip.Text(), 259);
  line[wcscspn(line, L"\r\n")] = 0;
  edit_.Insert(line);
  // The caret goes to the end of the whole text, not of the pasted part: "ab" pasted in front of
  // "cd" leaves it at 4.
  edit_.MoveTo(edit_.Length(), false);
}

void ANSearchBox::RepeatLastSearch() {
  RemoveHint();
  edit_.Clear();
  LString last;
  // When no last search is stored, the run goes on with an empty text.
  if (ReadSettingString(kFeatureSearchSection, kFeatureSearchLastValue, &last)) edit_.Insert(last.Text());
  RunSearch();
}

void ANSearchBox::UpdatePopup() {
  if (!IsSearchBarOn() || hint_ || !host_) return;
  dialog_.SetText(edit_.text);
  // Five matches the number of result rows in the popup. The search runs before the test for an
  // empty text, so dialog_ does not keep the previous one.
  dialog_.Search(5);
  if (!edit_.text[0]) {
    popup_.Hide();
    return;
  }
  if (!popup_.Create(host_->Window(), this)) return;
  if (!popup_.Visible()) {
    popup_.Fill(dialog_.Results(), edit_.text);
    RECT window = {};
    GetWindowRect(host_->Window(), &window);
    const int left = rect.left + window.left + GetSystemMetrics(SM_CYSMICON) / 2;
    const int top = rect.bottom + window.top;
    const int height = std::min(popupHeight_, popup_.ContentHeight());
    popup_.Place(left, top, rect.right - rect.left, height);
    // A closed popup opens only when there are results. The "No results found" rows therefore
    // appear only in a popup that was already open when the matches ran out.
    if (dialog_.Results().Count() && height > 0) {
      popup_.Show();
      wchar_t shown[60];
      swprintf(shown, 60, L"Search: popup shows %d rows", popup_.RowCount());
      LogText(shown);
    }
    return;
  }
  popup_.Fill(dialog_.Results(), edit_.text);
  RECT placed = {};
  // An open popup keeps its place and width; just the height follows the new number of rows.
  GetWindowRect(popup_.List(), &placed);
  popup_.Place(placed.left, placed.top, placed.right - placed.left, std::min(popupHeight_, popup_.ContentHeight()));
}

void ANSearchBox::RunDialog() {
  if (!host_) return;
  dialog_.RunModal(host_->Window());
}

void ANSearchBox::RunSearch() {
  // Hidden before the full search, because its rows point at the results that search replaces.
  popup_.Hide();
  if (!host_) return;
  dialog_.SetText(edit_.text);
  if (dialog_.Search(-1)) {
    RunDialog();
  } else {
    LogSearchText(edit_.text);
    dialog_.SearchOnline();
  }
  // Comes last, as Deactivate empties edit_.text, which the steps above still read.
  Deactivate();
}

void ANSearchBox::ChooseRow(int row) {
  if (row < 0 || row >= popup_.RowCount() || !host_) return;
  // The row's result stays alive while the host answers: the results change
  // only with the next search.
  SendMessageW(host_->Window(), LWM_NOTIFY_BASE + UINT(popupCode_),
               reinterpret_cast<WPARAM>(popup_.RowItem(row)), 0);
}

void ANSearchBox::Paint(HDC dc, int reservedRight) {
  if (!host_ || hidden) return;
  const HWND window = host_->Window();
  RECT bounds = {};
  GetWindowRect(window, &bounds);
  const LCaptionMetrics m = CurrentCaptionMetrics();
  const int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
  const HGDIOBJ oldFont = SelectObject(dc, Font());
  TEXTMETRICW metrics = {};
  GetTextMetricsW(dc, &metrics);
  const int height = SVarIsOn(L"Pt2k") ? m.captionHeight : std::max(cy, int(metrics.tmHeight));
  const int width = 15 * cx;
  const int areaLeft = CaptionFrameMode == L_CAPTION_COMPOSITED ? 0 : FrameWidthFor(m);
  const int areaRight = (bounds.right - bounds.left) - (CaptionFrameMode == L_CAPTION_COMPOSITED ? 2 * areaLeft : 0);
  // The box is laid out from the right. With areaRight 1000, reservedRight 140 and cx 16, the
  // right edge is 1000 - 172 = 828 and the left one 828 - 240 = 588.
  rect.right = areaRight - (reservedRight + 2 * cx);
  rect.left = rect.right - width;
  rect.top = CaptionTopFor(m) + (SVarIsOn(L"Pt2k") ? 0 : 3);
  rect.bottom = rect.top + height;
  // Where the box lies on the screen, once per change of place.
  const RECT screen = {bounds.left + rect.left, bounds.top + rect.top, bounds.left + rect.right,
                       bounds.top + rect.bottom};
  if (!EqualRect(&screen, &loggedPlace_)) {
    loggedPlace_ = screen;
    wchar_t text[120];
    swprintf(text, 120, L"Search box: screen %ld %ld size %ld %ld", screen.left, screen.top, screen.right - screen.left,
             screen.bottom - screen.top);
    LogText(text);
  }

  const bool light = IsSearchLightOn();
  COLORREF fill = RGB(255, 255, 255);
  // An active box stays white. In the dark look, hovering lowers alpha from 100 to 50, so more of
  // the caption colour shows through.
  if (!active_)
    fill = light ? (hovered_ ? RGB(230, 230, 230) : RGB(211, 211, 211))
                 : OverCaption(RGB(128, 128, 128), hovered_ ? 50 : 100);
  const HBRUSH brush = CreateSolidBrush(fill);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
  const COLORREF border = OverCaption(RGB(64, 64, 64), light ? 100 : 50);
  const HBRUSH frame = CreateSolidBrush(border);
  FrameRect(dc, &rect, frame);
  DeleteObject(frame);

  const int s = cx;
  // Tried again on each paint until it succeeds, then kept at the size of that load.
  if (!pictureLoaded_) pictureLoaded_ = picture_.LoadRcdataImage(MAKEINTRESOURCEW(kMagnifierPicture), s, s);
  const int pictureLeft = rect.left + 2 * std::max(0, height - s) / 2;
  if (pictureLoaded_) picture_.AlphaBlendAt(dc, pictureLeft, rect.top + (height - s) / 2);

  COLORREF textColour = RGB(0, 0, 0);
  if (IsWindows10OrLater() && !active_ && !light) textColour = RGB(200, 200, 200);
  RECT textRect = {TextLeft(), rect.top, rect.right - 2, rect.bottom};
  SetBkMode(dc, TRANSPARENT);
  const wchar_t* shown = edit_.text;
  if (hint_) {
    textColour = RGB(64, 64, 64);
    shown = hintText_;
  } else if (!active_) {
    shown = SVarIsOn(L"Dyzd") ? L"Search Features" : L"Search";
    // Black here means that no other colour was chosen above. The placeholder then turns grey,
    // while the light grey for Windows 10 stays.
    if (textColour == RGB(0, 0, 0)) textColour = RGB(96, 96, 96);
  }
  const int length = int(wcslen(shown));
  // Filled before the text is drawn, so the letters stay on top. Both ends are widths measured
  // from the start of the text, as for the caret below.
  if (active_ && !hint_ && edit_.HasSelection()) {
    const int a = std::min(edit_.anchor, edit_.caret), b = std::max(edit_.anchor, edit_.caret);
    RECT selection = {textRect.left + TextWidth(dc, shown, a), rect.top + 2, textRect.left + TextWidth(dc, shown, b),
                      rect.bottom - 2};
    const HBRUSH marked = CreateSolidBrush(RGB(192, 192, 192));
    FillRect(dc, &selection, marked);
    DeleteObject(marked);
  }
  SetTextColor(dc, textColour);
  // DT_NOPREFIX draws an "&" as typed instead of underlining the next letter.
  DrawTextW(dc, shown, length, &textRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
  if (active_) {
    const int caretX = textRect.left + (hint_ ? 0 : TextWidth(dc, shown, edit_.caret));
    RECT caret = {caretX, rect.top + 3, caretX + 1, rect.bottom - 3};
    const HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FillRect(dc, &caret, black);
    DeleteObject(black);
  }
  // The old font goes back so that font_ is not left selected in dc when the destructor deletes
  // it.
  SelectObject(dc, oldFont);
}
