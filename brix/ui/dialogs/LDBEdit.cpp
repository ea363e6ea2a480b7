/*
 * A window class for choosing a decibel value with a slider and, unless the compact style is set,
 * an edit box at its left. The numbers, flags and last painted thumb position live in the window's
 * extra words, and the edit box's handle in an extra slot. Dragging, keys and typing all go
 * through StoreValue, which clamps and repaints, and then tell the parent; the public setters
 * change the state without telling it. Painting and mouse handling share one pair of conversions
 * between value and x, so the thumb stays under the pointer.
 */
#include "ui/dialogs/LDBEdit.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "ui/theme/LDarkPalette.h"

const wchar_t kDBEditClass[] = L"LDBEdit";
// Only the presence of this window property counts: set means dark colours, and its value is not
// read.
const wchar_t kDBEditDarkProperty[] = L"DarkDBEDit";

namespace {

constexpr int kFlagsWord = L_DBEDIT_WORD_FLAGS;
enum : WORD {
  kWritingText = 1,  // the program is writing the edit box: its EN_CHANGE is ours
  kDragging = 2,     // the left button went down on the window and holds the capture
  kHovering = 4,     // the pointer is over the thumb; the capture tells when it leaves
};

// The words hold signed numbers. A value of -36 is stored as 0xFFDC, and the cast to short brings
// it back as -36 instead of 65500.
int Word(HWND window, int offset) { return static_cast<short>(GetWindowWord(window, offset)); }
void SetWord(HWND window, int offset, int value) {
  SetWindowWord(window, offset, static_cast<WORD>(static_cast<short>(value)));
}
WORD Flags(HWND window) { return GetWindowWord(window, kFlagsWord); }
// The flag argument may combine several bits; WM_CAPTURECHANGED clears two at once.
void SetFlag(HWND window, WORD flag, bool on) {
  const WORD flags = Flags(window);
  SetWindowWord(window, kFlagsWord, on ? WORD(flags | flag) : WORD(flags & ~flag));
}

// A width of 0 stands for no edit box, and DBEditTrack then starts the track at the left edge.
int EditWidth(HWND window) {
  const HWND edit = DBEditEditBox(window);
  if (!edit) return 0;
  RECT r = {};
  GetWindowRect(edit, &r);
  return r.right - r.left;
}

LDBEditTrack TrackOf(HWND window) {
  RECT client = {};
  GetClientRect(window, &client);
  return DBEditTrack(client.right, EditWidth(window));
}

// The width of 14 average characters of the font (the dialog base unit's
// way: the mean width of the 52 letters).
int FourteenCharacters(HWND window, HFONT font) {
  const HDC dc = GetDC(window);
  const HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SIZE size = {};
  const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  GetTextExtentPoint32W(dc, letters, 52, &size);
  if (old) SelectObject(dc, old);
  ReleaseDC(window, dc);
  // Dividing by 26 gives twice the mean width, and the + 1 rounds the halving: letters 364 pixels
  // wide give 14, then 15 / 2 = 7, so the box becomes 98 wide.
  const int average = (size.cx / 26 + 1) / 2;
  return 14 * std::max(average, 1);
}

// The message does not carry the value; the parent has to ask for it with DBEditValue. A posted
// message is handled later, when the value may already have moved on.
void Notify(HWND window, bool post) {
  const HWND parent = GetParent(window);
  if (!parent) return;
  const WPARAM wParam = MAKEWPARAM(GetDlgCtrlID(window), L_DBEDIT_CHANGED);
  if (post)
    PostMessageW(parent, WM_COMMAND, wParam, reinterpret_cast<LPARAM>(window));
  else
    SendMessageW(parent, WM_COMMAND, wParam, reinterpret_cast<LPARAM>(window));
}

void WriteEditText(HWND window, int value) {
  const HWND edit = DBEditEditBox(window);
  if (!edit) return;
  wchar_t text[32];
  swprintf(text, 32, L"%ddB", value);
  // SetWindowTextW makes the edit box send EN_CHANGE before it returns. The flag marks that one as
  // the program's own, so the text is not parsed back and reported as typing.
  SetFlag(window, kWritingText, true);
  SetWindowTextW(edit, text);
  SetFlag(window, kWritingText, false);
}

// Stores a clamped value and repaints what moved; true when it changed.
bool StoreValue(HWND window, int value) {
  value = std::max(DBEditMinimum(window), std::min(value, DBEditMaximum(window)));
  const int old = DBEditValue(window);
  if (old == value) return false;
  // Both thumb positions are worked out here, since the old value is gone once the word is
  // written.
  const LDBEditTrack track = TrackOf(window);
  const int oldX = DBEditXOfValue(old, track, DBEditMinimum(window), DBEditMaximum(window));
  const int newX = DBEditXOfValue(value, track, DBEditMinimum(window), DBEditMaximum(window));
  SetWord(window, L_DBEDIT_WORD_VALUE, value);
  RECT client = {};
  GetClientRect(window, &client);
  // Both x values are left edges of the thumb, so the band has to reach past the right one by more
  // than a thumb's width. Everything that changes between the old and new position lies inside it.
  RECT band = {std::min(oldX, newX) - L_DBEDIT_THUMB_WIDTH, 0, std::max(oldX, newX) + 2 * L_DBEDIT_THUMB_WIDTH,
               client.bottom};
  InvalidateRect(window, &band, FALSE);
  return true;
}

// A value the user chose: stored, shown and reported.
void UserValue(HWND window, int value, bool post) {
  // A drag that stays on the same value ends here, so the parent hears only of real changes.
  if (!StoreValue(window, value)) return;
  WriteEditText(window, DBEditValue(window));
  Notify(window, post);
}

struct DBEditColours {
  COLORREF value, mark, track, background;
};

DBEditColours ColoursOf(HWND window) {
  const bool dark = GetPropW(window, kDBEditDarkProperty) != nullptr;
  DBEditColours c = dark ? DBEditColours{0x46DE9F, 0x6517C8, 0x303030, L_DARK_BACKGROUND}
                         : DBEditColours{0x66CC99, 0x5500C0, 0xA6AEA7, GetSysColor(COLOR_3DFACE)};
  // A disabled control uses one grey for all parts of the track, so the value and the mark no
  // longer stand out.
  if (!IsWindowEnabled(window)) c.value = c.mark = c.track = dark ? 0x303030 : 0x808080;
  return c;
}

COLORREF Darker(COLORREF colour) {
  // Three fifths of each channel: 255 becomes 153.
  return RGB(GetRValue(colour) * 3 / 5, GetGValue(colour) * 3 / 5, GetBValue(colour) * 3 / 5);
}

void Fill(HDC dc, const RECT& rect, COLORREF colour) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  SetBkColor(dc, colour);
  // An opaque text call with no text fills the rectangle with the background colour, which saves
  // creating and deleting a brush.
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

// A part of the track: its fill with a 2-pixel frame line along the top and
// bottom.
void FillTrackPart(HDC dc, RECT rect, COLORREF colour) {
  if (rect.right <= rect.left) return;
  Fill(dc, rect, colour);
  const COLORREF frame = Darker(colour);
  Fill(dc, {rect.left, rect.top, rect.right, rect.top + 2}, frame);
  Fill(dc, {rect.left, rect.bottom - 2, rect.right, rect.bottom}, frame);
}

void PaintDbEdit(HWND window) {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(window, &ps);
  RECT client = {};
  GetClientRect(window, &client);
  const DBEditColours colours = ColoursOf(window);
  const int editWidth = EditWidth(window);
  // Starts right of the edit box, which paints its own area.
  Fill(dc, {editWidth, 0, client.right, client.bottom}, colours.background);
  const LDBEditTrack track = TrackOf(window);
  const int minimum = DBEditMinimum(window), maximum = DBEditMaximum(window);
  // DBEditXOfValue gives the thumb's left edge; half a thumb more is its centre, where the value's
  // part of the track ends.
  const int valueX = DBEditXOfValue(DBEditValue(window), track, minimum, maximum) + L_DBEDIT_THUMB_WIDTH / 2;
  const int markX = DBEditXOfValue(Word(window, L_DBEDIT_WORD_LEVEL_MARK), track, minimum, maximum) +
                    L_DBEDIT_THUMB_WIDTH / 2;
  // The track takes the middle third of the height: a client height of 21 gives rows 7 to 14.
  const int top = client.bottom / 3, bottom = client.bottom - client.bottom / 3;
  // The track's width is the travel of the thumb's left edge, so the painted track is one thumb
  // longer.
  const int trackLeft = track.left, trackRight = track.left + track.width + L_DBEDIT_THUMB_WIDTH;
  FillTrackPart(dc, {trackLeft, top, valueX, bottom}, colours.value);
  // The mark's part shows only where the mark lies above the value. With value 0 and mark -36,
  // markX is left of valueX, so markEnd equals valueX and the part is empty.
  const int markEnd = std::max(valueX, std::min(markX, trackRight));
  FillTrackPart(dc, {valueX, top, markEnd, bottom}, colours.mark);
  FillTrackPart(dc, {markEnd, top, trackRight, bottom}, colours.track);

  const int thumbLeft = valueX - L_DBEDIT_THUMB_WIDTH / 2;
  const int thumbTop = 1, thumbBottom = std::max(int(client.bottom) - 1, 2);
  const HWND focus = GetFocus();
  // The thumb looks active with the focus on the window or its edit box, and also while the mouse
  // is captured, which includes hovering.
  const bool active = focus == window || (focus && focus == DBEditEditBox(window)) || GetCapture() == window;
  const RECT thumb = {thumbLeft, thumbTop, thumbLeft + L_DBEDIT_THUMB_WIDTH, thumbBottom};
  const COLORREF face = active ? 0xCCCCCC : 0xE6E6E6;
  const COLORREF outline = 0x707070;
  Fill(dc, thumb, outline);
  Fill(dc, {thumb.left + 1, thumb.top + 1, thumb.right - 1, thumb.bottom - 1}, face);
  const int gripTop = thumb.top + (thumb.bottom - thumb.top) / 4;
  const int gripBottom = thumb.bottom - (thumb.bottom - thumb.top) / 4;
  Fill(dc, {thumb.left + 4, gripTop, thumb.left + 5, gripBottom}, outline);
  Fill(dc, {thumb.left + 6, gripTop, thumb.left + 7, gripBottom}, outline);
  // OverThumb tests against these words, so hovering follows the thumb as it was last painted.
  SetWord(window, L_DBEDIT_WORD_THUMB_LEFT, thumb.left);
  SetWord(window, L_DBEDIT_WORD_THUMB_TOP, thumb.top);
  SetWord(window, L_DBEDIT_WORD_THUMB_BOTTOM, thumb.bottom);
  EndPaint(window, &ps);
}

bool OverThumb(HWND window, int x, int y) {
  const int left = Word(window, L_DBEDIT_WORD_THUMB_LEFT);
  return x >= left && x < left + L_DBEDIT_THUMB_WIDTH && y >= Word(window, L_DBEDIT_WORD_THUMB_TOP) &&
         y < Word(window, L_DBEDIT_WORD_THUMB_BOTTOM);
}

void ShowDragCursor() {
  HCURSOR cursor = LoadCursorW(nullptr, IDC_HAND);
  if (!cursor) cursor = LoadCursorW(nullptr, IDC_SIZENS);
  SetCursor(cursor);
}

int ValueAtPointer(HWND window, LPARAM lParam) {
  return DBEditValueAtX(static_cast<short>(LOWORD(lParam)), TrackOf(window), DBEditMinimum(window),
                        DBEditMaximum(window));
}

LRESULT CALLBACK DBEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      if (!IsDBEditCompact(static_cast<DWORD>(create->style))) {
        const HWND parent = GetParent(window);
        const auto font = reinterpret_cast<HFONT>(parent ? SendMessageW(parent, WM_GETFONT, 0, 0) : 0);
        const HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"edit", L"",
                                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_RIGHT | ES_AUTOHSCROLL, 0, 0,
                                          FourteenCharacters(window, font), create->cy, window,
                                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(L_DBEDIT_EDIT_ID)),
                                          create->hInstance, nullptr);
        // The box uses the parent's font, the same one its width was measured with.
        if (edit && font) SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        SetWindowLongPtrW(window, L_DBEDIT_EDIT_SLOT, reinterpret_cast<LONG_PTR>(edit));
      }
      // New extra bytes are zero, so the value starts at 0, which lies inside this range, and the
      // box first shows 0dB.
      SetWord(window, L_DBEDIT_WORD_MAXIMUM, 12);
      SetWord(window, L_DBEDIT_WORD_MINIMUM, -36);
      SetWord(window, L_DBEDIT_WORD_LEVEL_MARK, -36);
      WriteEditText(window, DBEditValue(window));
      return 0;
    }
    case WM_SIZE:
      // Only the height follows the window; the width set at creation stays.
      if (const HWND edit = DBEditEditBox(window))
        SetWindowPos(edit, nullptr, 0, 0, EditWidth(window), HIWORD(lParam), SWP_NOZORDER | SWP_NOACTIVATE);
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_SETFOCUS:
      if (const HWND edit = DBEditEditBox(window)) {
        SetFocus(edit);
        // Selects the whole text, so that typing replaces it. The longest text in the allowed
        // range, such as -128dB, has six characters.
        SendMessageW(edit, EM_SETSEL, 0, 8);
      }
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_KILLFOCUS: InvalidateRect(window, nullptr, FALSE); return 0;
    case WM_ENABLE:
      if (const HWND edit = DBEditEditBox(window)) EnableWindow(edit, static_cast<BOOL>(wParam));
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_PAINT: PaintDbEdit(window); return 0;
    // PaintDbEdit covers the whole area beside the box itself, so erasing first would only cause
    // flicker.
    case WM_ERASEBKGND: return 1;
    case WM_NCHITTEST: return HTCLIENT;
    case WM_GETDLGCODE:
      return IsDBEditCompact(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE))) ? DLGC_WANTCHARS : 0;
    case WM_KEYDOWN:
      if (IsDBEditCompact(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)))) {
        // Stepping past either end does nothing, because StoreValue clamps the number back to the
        // current one.
        if (wParam == VK_ADD) UserValue(window, DBEditValue(window) + 1, false);
        if (wParam == VK_SUBTRACT) UserValue(window, DBEditValue(window) - 1, false);
      }
      return 0;
    case WM_COMMAND:
      // The thumb looks focused while the box has the focus.
      if (LOWORD(wParam) == L_DBEDIT_EDIT_ID && (HIWORD(wParam) == EN_SETFOCUS || HIWORD(wParam) == EN_KILLFOCUS))
        InvalidateRect(window, nullptr, FALSE);
      if (LOWORD(wParam) == L_DBEDIT_EDIT_ID && HIWORD(wParam) == EN_CHANGE && !(Flags(window) & kWritingText)) {
        wchar_t text[32] = {};
        int typed = 0;
        GetWindowTextW(DBEditEditBox(window), text, 32);
        // Half-typed text, such as a lone minus sign, leaves the value alone until it can be read
        // as a number.
        if (!ParseDBEditText(text, &typed)) return 0;
        if (!StoreValue(window, typed)) return 0;
        // The text stays as typed unless the range changed the number.
        if (DBEditValue(window) != typed) WriteEditText(window, DBEditValue(window));
        Notify(window, false);
      }
      return 0;
    case WM_LBUTTONDOWN:
      // Only the compact form takes the focus on a press, because it handles the plus and minus
      // keys itself.
      if (!DBEditEditBox(window)) SetFocus(window);
      SetCapture(window);
      // Set after SetCapture, so that a WM_CAPTURECHANGED arriving during that call cannot clear
      // the flag again.
      SetFlag(window, kDragging, true);
      SetFlag(window, kHovering, false);
      ShowDragCursor();
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_MOUSEMOVE: {
      const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
      if ((Flags(window) & kDragging) && (wParam & MK_LBUTTON)) {
        ShowDragCursor();
        // The pointer's place decides the value directly, so the thumb jumps to the pointer.
        // Changes are posted, so a slow parent does not hold up the mouse handling here.
        UserValue(window, ValueAtPointer(window, lParam), true);
        return 0;
      }
      if (Flags(window) & kDragging) return 0;
      const bool over = OverThumb(window, x, y);
      // Taking the capture while hovering keeps the moves coming after the pointer has left the
      // window, which is how the end of the hover is noticed.
      if (over && !(Flags(window) & kHovering)) {
        SetFlag(window, kHovering, true);
        SetCapture(window);
        InvalidateRect(window, nullptr, FALSE);
      } else if (!over && (Flags(window) & kHovering)) {
        // The flag is cleared before ReleaseCapture, since that call brings WM_CAPTURECHANGED
        // straight back into this procedure.
        SetFlag(window, kHovering, false);
        if (GetCapture() == window) ReleaseCapture();
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    }
    case WM_LBUTTONUP:
      if (Flags(window) & kDragging) {
        SetFlag(window, kDragging, false);
        // The release position counts as well, in case the last move message came from another
        // place.
        UserValue(window, ValueAtPointer(window, lParam), true);
        if (GetCapture() == window) ReleaseCapture();
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Losing the capture ends a drag or hover, and the value reached so far stays.
      SetFlag(window, kDragging | kHovering, false);
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_DESTROY:
      RemovePropW(window, kDBEditDarkProperty);
      if (const HWND edit = DBEditEditBox(window)) DestroyWindow(edit);
      // With the slot empty, DBEditEditBox returns null and later messages skip the box.
      SetWindowLongPtrW(window, L_DBEDIT_EDIT_SLOT, 0);
      return 0;
    default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

bool RegisterDBEditClass() {
  // The static makes the registration run once, on the first call, and its result is kept. A class
  // that already exists counts as success.
  static const bool registered = [] {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &DBEditProc;
    windowClass.cbWndExtra = L_DBEDIT_EXTRA_BYTES;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kDBEditClass;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

// The style argument is added to the fixed bits and decides whether the control is compact;
// WM_CREATE reads it from there.
HWND CreateDBEdit(HWND parent, UINT id, int x, int y, int width, int height, DWORD style) {
  if (!RegisterDBEditClass()) return nullptr;
  return CreateWindowExW(0, kDBEditClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, x, y, width, height, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

int DBEditValue(HWND dbEdit) { return Word(dbEdit, L_DBEDIT_WORD_VALUE); }
int DBEditMinimum(HWND dbEdit) { return Word(dbEdit, L_DBEDIT_WORD_MINIMUM); }
int DBEditMaximum(HWND dbEdit) { return Word(dbEdit, L_DBEDIT_WORD_MAXIMUM); }

HWND DBEditEditBox(HWND dbEdit) { return reinterpret_cast<HWND>(GetWindowLongPtrW(dbEdit, L_DBEDIT_EDIT_SLOT)); }

void SetDBEditValue(HWND dbEdit, int value) {
  StoreValue(dbEdit, value);
  // Written even when the value did not change, so unfinished typing in the box is replaced by the
  // real number.
  WriteEditText(dbEdit, DBEditValue(dbEdit));
}

// Limits given in the wrong order are swapped: 0 and -60 become -60 to 0. The value is then pulled
// into the new range without telling the parent.
void SetDBEditRange(HWND dbEdit, int minimum, int maximum) {
  if (minimum > maximum) std::swap(minimum, maximum);
  minimum = std::max(minimum, -128);
  maximum = std::min(maximum, 127);
  SetWord(dbEdit, L_DBEDIT_WORD_MINIMUM, minimum);
  SetWord(dbEdit, L_DBEDIT_WORD_MAXIMUM, maximum);
  const int value = DBEditValue(dbEdit);
  const int clamped = std::max(minimum, std::min(value, maximum));
  SetWord(dbEdit, L_DBEDIT_WORD_VALUE, clamped);
  if (clamped != value) WriteEditText(dbEdit, clamped);
  // The thumb can move even if the value stays, because the range sets the scale, so the whole
  // window is repainted.
  InvalidateRect(dbEdit, nullptr, FALSE);
}

void SetDBEditLevelMark(HWND dbEdit, int level) {
  // The level is stored as given; DBEditXOfValue clamps it to the range when it is painted.
  SetWord(dbEdit, L_DBEDIT_WORD_LEVEL_MARK, level);
  InvalidateRect(dbEdit, nullptr, FALSE);
}

void SetDBEditDark(HWND dbEdit, bool dark) {
  if (dark)
    SetPropW(dbEdit, kDBEditDarkProperty, reinterpret_cast<HANDLE>(1));
  else
    RemovePropW(dbEdit, kDBEditDarkProperty);
  InvalidateRect(dbEdit, nullptr, FALSE);
}

// Gives the travel of the thumb's left edge: with a client width of 200, a box of 98 and a thumb
// of 10, left is 100 and the width 90. The width is at least 1, so it can be divided by.
LDBEditTrack DBEditTrack(int clientWidth, int editWidth) {
  const int left = editWidth > 0 ? editWidth + 2 : 0;
  return {left, std::max(clientWidth - left - L_DBEDIT_THUMB_WIDTH, 1)};
}

int DBEditValueAtX(int x, const LDBEditTrack& track, int minimum, int maximum) {
  const int width = std::max(track.width, 1);
  // Subtracting half a thumb puts its centre under the pointer. With left 0, width 96 and the
  // range -36 to 12, an along of 47 gives (47 * 48 + 48) / 96 = 24, so the value is -12, whose
  // thumb starts at x 48.
  const int along = std::max(0, std::min(x - track.left - L_DBEDIT_THUMB_WIDTH / 2, width));
  // To the nearest value, so that the thumb of the value lands under the
  // pointer again.
  return minimum + (along * (maximum - minimum) + width / 2) / width;
}

int DBEditXOfValue(int value, const LDBEditTrack& track, int minimum, int maximum) {
  // An empty range would divide by zero below, so the thumb rests at the left end.
  if (maximum <= minimum) return track.left;
  value = std::max(minimum, std::min(value, maximum));
  return track.left + (value - minimum) * track.width / (maximum - minimum);
}

// Accepts a whole number with optional spaces and an optional dB in either case, such as -6 dB.
// Texts like 3.5, 3d or an empty one return false and leave the output untouched. The number is
// limited to -1000 to 1000 so that it fits an int; the control's own range is applied later by
// StoreValue.
bool ParseDBEditText(const wchar_t* text, int* value) {
  if (!text) return false;
  while (iswspace(*text)) ++text;
  wchar_t* end = nullptr;
  const long number = wcstol(text, &end, 10);
  if (end == text) return false;
  while (iswspace(*end)) ++end;
  // The second character is read only if the first is a d, so the test never looks past the end of
  // the text.
  if ((end[0] == L'd' || end[0] == L'D') && (end[1] == L'b' || end[1] == L'B')) end += 2;
  while (iswspace(*end)) ++end;
  if (*end) return false;
  *value = static_cast<int>(std::max(-1000L, std::min(number, 1000L)));
  return true;
}
