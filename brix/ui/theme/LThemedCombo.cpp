/*
 * Gives combo boxes dark colours by subclassing them and by hooking messages of their parent
 * window. ThemeCombo first makes sure that the combo is owner-drawn, building a new one in its
 * place if it is not, then attaches an LThemedCombo and installs the hooks. CommonComboProc paints
 * the closed field and follows the mouse, while the list's rows reach PaintComboItem either
 * through the combo or through the parent's hook. The themed combos share one field brush, counted
 * by users: taken when theming succeeds and given back at WM_NCDESTROY.
 */
#include "ui/theme/LThemedCombo.h"

#include <windowsx.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "ui/controls/LDialogControls.h"
#include "ui/controls/LSubclassedControls.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemedEdit.h"
#include "ui/theme/LThemedScrollBar.h"
#include "ui/theme/LThemerProtocol.h"
#include "ui/window/LDialog.h"
#include "ui/window/LDialogDrawing.h"

namespace {

constexpr int kDropGlyph = 310;
// The longest item text that is drawn.
constexpr int kTextLimit = 259;
// In pixels. It is applied when Windows asks for a measure and again after the height has been
// fitted to the font.
constexpr int kSmallestItemHeight = 8;

// Handed to Windows as the answer to colour messages, so it must live as long as any themed combo
// does. The count below decides when it is deleted.
HBRUSH g_fieldBrush = nullptr;
int g_fieldBrushUsers = 0;

void AcquireFieldBrush() {
  // The count rises even when the brush could not be made, which keeps each release matched. A
  // later combo then tries to make it again.
  if (g_fieldBrushUsers++ == 0 || !g_fieldBrush) g_fieldBrush = CreateSolidBrush(L_DARK_FIELD);
}

void ReleaseFieldBrush() {
  if (g_fieldBrushUsers <= 0) return;
  if (--g_fieldBrushUsers == 0 && g_fieldBrush) {
    DeleteObject(g_fieldBrush);
    g_fieldBrush = nullptr;
  }
}

// The text of an item, cut to the drawn length; empty when there is none.
// The length is asked first: the item query has no buffer size.
void ItemText(HWND combo, int index, wchar_t (&text)[kTextLimit + 1]) {
  // Set first, so that each early return below leaves an empty string.
  text[0] = 0;
  if (index < 0) return;
  const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length <= 0) return;
  if (length <= kTextLimit) {
    if (SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)) == CB_ERR)
      text[0] = 0;
    return;
  }
  // CB_GETLBTEXT writes the full text whatever room there is, so a longer one goes through a
  // buffer of its own. Of 300 characters, the first 259 are kept and the terminator is put at
  // index 259.
  wchar_t* whole = new (std::nothrow) wchar_t[static_cast<size_t>(length) + 1];
  if (!whole) return;
  if (SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(whole)) != CB_ERR) {
    memcpy(text, whole, kTextLimit * sizeof(wchar_t));
    text[kTextLimit] = 0;
  }
  delete[] whole;
}

// The separator record of the combo separators begins with up to ten item
// indexes and their count.
struct SeparatorPrefix {
  // The property's memory is read through this layout, so the order and the types of both fields
  // must stay those of the record's beginning.
  int32_t indexes[L_COMBO_SEPARATOR_MAX];
  uint8_t count;
};

bool HasSeparatorAfter(HWND combo, int index) {
  const auto* record = static_cast<const SeparatorPrefix*>(GetPropW(combo, L"Separator"));
  if (!record) return false;
  // Limited to the size of the array, so that a larger count cannot lead the loop past its end.
  const int count = record->count < L_COMBO_SEPARATOR_MAX ? record->count : L_COMBO_SEPARATOR_MAX;
  for (int i = 0; i < count; ++i)
    if (record->indexes[i] == index) return true;
  return false;
}

HFONT FontOf(HWND window) { return reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)); }

void InvalidateCombo(HWND combo, bool erase = false) { InvalidateRect(combo, nullptr, erase ? TRUE : FALSE); }

void PaintClosedCombo(HWND combo, LThemedCombo* state) {
  // The edit is a window of its own inside the combo; marking it here makes it paint again along
  // with the field around it.
  if (state->editVariant && state->edit) InvalidateRect(state->edit, nullptr, FALSE);
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(combo, &paint);
  if (!dc) return;
  SetBkMode(dc, TRANSPARENT);
  RECT client = {};
  GetClientRect(combo, &client);
  const bool enabled = IsWindowEnabled(combo) != FALSE;
  const LComboFieldColours colours = ComboFieldColours(enabled, state->hot, state->pressed);
  // One pixel is left free on the right and at the bottom, where the two light lines below are
  // drawn.
  const RECT field = {client.left, client.top, client.right - 1, client.bottom - 1};
  FillRectSolid(colours.field, dc, field);
  FrameRectPen(RGB(0, 0, 0), field, dc);
  DrawLinePen(L_DARK_LIGHT_LINE, dc, client.right - 1, client.top, client.right - 1, client.bottom);
  DrawLinePen(L_DARK_LIGHT_LINE, dc, client.left, client.bottom - 1, client.right, client.bottom - 1);

  // The button lies inside the field at its right end and is as wide as a system scroll bar.
  const RECT button = {field.right - GetSystemMetrics(SM_CXVSCROLL), field.top, field.right, field.bottom};
  FillRectGradient(button, colours.buttonBottom, dc, colours.buttonTop, true);
  FrameRectPen(L_DARK_LINE, button, dc);
  DrawDarkGlyph(dc, kDropGlyph, button, 16);

  wchar_t text[kTextLimit + 1];
  // With nothing selected CB_GETCURSEL answers -1, for which ItemText gives an empty text, and the
  // field stays blank.
  ItemText(combo, static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0)), text);
  if (text[0]) {
    const HGDIOBJ old = SelectObject(dc, FontOf(combo));
    const RECT box = {client.left + 4, client.top, button.left, client.bottom};
    DrawStaticText(text, dc, box, colours.text, state->editVariant ? 0x50000200 : 0x50004200);
    SelectObject(dc, old);
  }
  // Comes after field, button and text, so that all of them are dimmed together.
  if (!enabled) PaintDisabledOverlay(dc, {client.left - 1, client.top - 1, client.right, client.bottom});
  if (state->editVariant) SetBkMode(dc, OPAQUE);
  EndPaint(combo, &paint);
}

void PaintComboItem(HWND combo, const DRAWITEMSTRUCT* item) {
  // Windows passes -1 as the item of an empty combo; there is no row to draw then.
  if (static_cast<int>(item->itemID) < 0) return;
  const HDC dc = item->hDC;
  SetBkMode(dc, TRANSPARENT);
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  FillRectSolid(selected ? L_DARK_TRACK : L_DARK_FIELD, dc, item->rcItem);
  wchar_t text[kTextLimit + 1];
  ItemText(combo, static_cast<int>(item->itemID), text);
  // May be null. The row is then drawn as in a list without an edit, with an ellipsis at the end
  // of a long text.
  const LThemedCombo* state = ThemedComboOf(combo);
  if (text[0]) {
    // The device context belongs to the sender of the message, so its font is put back after
    // drawing.
    const HGDIOBJ old = SelectObject(dc, FontOf(combo));
    SetTextColor(dc, selected ? L_DARK_TEXT : L_DARK_SECONDARY_TEXT);
    RECT box = item->rcItem;
    box.left += 2;
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    if (!state || !state->editVariant) format |= DT_END_ELLIPSIS;
    DrawTextW(dc, text, -1, &box, format);
    SelectObject(dc, old);
  }
  if (HasSeparatorAfter(combo, static_cast<int>(item->itemID))) {
    const RECT& r = item->rcItem;
    DrawLinePen(L_DARK_LIGHT_LINE, dc, r.left + 2, r.bottom - 2, r.right - 2, r.bottom - 2);
  }
}

LRESULT FieldColourAnswer(HDC dc) {
  // The control draws its own text with these colours and fills the rest with the returned brush.
  // The brush stays owned here; the stock brush stands in when there is none.
  SetTextColor(dc, L_DARK_TEXT);
  SetBkColor(dc, L_DARK_FIELD);
  return reinterpret_cast<LRESULT>(g_fieldBrush ? g_fieldBrush : GetStockObject(DC_BRUSH));
}

LRESULT CommonComboProc(HWND combo, UINT message, WPARAM wParam, LPARAM lParam, bool editVariant) {
  LThemedCombo* state = ThemedComboOf(combo);
  if (!state) {
    // A combo without a state still has to pass through ThemedProcDestroy at its end; all other
    // messages go to the previous procedure as they are.
    if (message == WM_NCDESTROY) return ThemedProcDestroy(combo, message, wParam, lParam);
    return CallThemedPrevious(combo, message, wParam, lParam);
  }
  switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      // For the plain list variant the area already waiting for a repaint is copied before the
      // previous procedure runs. The combo is then painted at once, which clears that area, and
      // the copy is marked again afterwards. When nothing was waiting the region is dropped.
      HRGN pending = nullptr;
      if (!editVariant) {
        pending = CreateRectRgn(0, 0, 0, 0);
        if (pending && GetUpdateRgn(combo, pending, FALSE) == NULLREGION) {
          DeleteObject(pending);
          pending = nullptr;
        }
      }
      const LRESULT answer = CallThemedPrevious(combo, message, wParam, lParam);
      InvalidateCombo(combo, true);
      UpdateWindow(combo);
      if (pending) {
        InvalidateRgn(combo, pending, FALSE);
        DeleteObject(pending);
      }
      return answer;
    }
    case WM_PAINT: PaintClosedCombo(combo, state); return 1;
    case WM_ERASEBKGND: return 0;
    case WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (measure && measure->itemHeight < kSmallestItemHeight) measure->itemHeight = kSmallestItemHeight;
      break;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // With drawItems off, or for an item of another control type, the message goes on to the
      // previous procedure.
      if (!state->drawItems || !item || item->CtlType != ODT_COMBOBOX) break;
      PaintComboItem(combo, item);
      return 1;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORLISTBOX: {
      const HWND child = reinterpret_cast<HWND>(lParam);
      // The edit variant answers only for its own edit and list and leaves other children to the
      // previous procedure.
      if (editVariant && child != state->edit && child != state->list) break;
      return FieldColourAnswer(reinterpret_cast<HDC>(wParam));
    }
    case CB_SETCURSEL: {
      // The requested index is compared as an int, so that a -1 widened from 32 bits still reads
      // as -1. Clearing the selection goes on to the combo even when nothing is selected.
      const LRESULT current = SendMessageW(combo, CB_GETCURSEL, 0, 0);
      // Selecting the selected item again repaints nothing; the answer is
      // still the index, as the combo's own would be.
      if (!editVariant && static_cast<LRESULT>(static_cast<int>(wParam)) == current && current != CB_ERR)
        return current;
      // Marked before the change and painted right after it, so the field shows the new item by
      // the time the sender gets its answer.
      InvalidateCombo(combo, true);
      const LRESULT answer = CallThemedPrevious(combo, message, wParam, lParam);
      UpdateWindow(combo);
      return answer;
    }
    case WM_MOUSEMOVE: {
      const LRESULT answer = CallThemedPrevious(combo, message, wParam, lParam);
      if (!state->hot) {
        state->hot = true;
        InvalidateCombo(combo);
        TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, combo, 0};
        TrackMouseEvent(&track);
      }
      return answer;
    }
    case WM_LBUTTONDOWN:
      // No button release is handled here. Pressed ends when the mouse leaves, or when the parent
      // is told that the list closed or the focus went, which OnThemedComboCommand sees.
      state->pressed = true;
      InvalidateCombo(combo);
      break;
    case WM_MOUSELEAVE:
      if (state->hot) {
        state->hot = false;
        InvalidateCombo(combo);
      }
      if (state->pressed) {
        state->pressed = false;
        InvalidateCombo(combo);
      }
      break;
    case WM_NCDESTROY:
      // User data is cleared before the state is deleted, so that ThemedComboOf finds nothing if
      // it is asked during the rest of the destruction. The release pairs with the
      // AcquireFieldBrush in ThemeCombo.
      SetWindowLongPtrW(combo, GWLP_USERDATA, 0);
      delete state;
      ReleaseFieldBrush();
      return ThemedProcDestroy(combo, message, wParam, lParam);
    default: break;
  }
  return CallThemedPrevious(combo, message, wParam, lParam);
}

// The window's half: the combo reports to its parent (which is where its
// notifications and, on some systems, its list's item drawing arrive).
INT_PTR OnThemedComboCommand(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  // The first hook value is the id of the combo. The sender's handle is compared as well, so a
  // message that merely carries the same id has no effect.
  if (LOWORD(params->wParam) != static_cast<WORD>(user[0]) || !window || !window->Window()) return 0;
  const HWND combo = GetDlgItem(window->Window(), static_cast<int>(user[0]));
  LThemedCombo* state = ThemedComboOf(combo);
  if (!state || reinterpret_cast<HWND>(params->lParam) != combo) return 0;
  const WORD code = HIWORD(params->wParam);
  // Either of these ends the pressed look that WM_LBUTTONDOWN began.
  if (code == CBN_KILLFOCUS || code == CBN_CLOSEUP) {
    state->pressed = false;
    // The list variant repaints only when the selection changes, the edit variant at every other
    // notification, together with the scroll bar drawn for its list.
    InvalidateCombo(combo);
  } else if (code == CBN_SELCHANGE || state->editVariant) {
    InvalidateCombo(combo);
    if (state->editVariant && state->list)
      if (auto* bar = static_cast<LListBoxScrollBar*>(GetPropW(state->list, L_SCROLL_BAR_POINTER_PROPERTY)))
        bar->Repaint();
  }
  return 0;
}

INT_PTR OnThemedComboDrawItem(LWindow*, const LMessageParams* params, INT_PTR* user) {
  const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(params->lParam);
  // Answers 1 only when the row was painted. The state is looked up from the window named in the
  // message, so an unthemed combo with this id is left alone.
  if (!item || item->CtlType != ODT_COMBOBOX || item->CtlID != static_cast<UINT>(user[0])) return 0;
  const LThemedCombo* state = ThemedComboOf(item->hwndItem);
  if (!state || !state->drawItems) return 0;
  PaintComboItem(item->hwndItem, item);
  return 1;
}

INT_PTR OnThemedComboListColour(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  if (!window || !window->Window()) return 0;
  const LThemedCombo* state = ThemedComboOf(GetDlgItem(window->Window(), static_cast<int>(user[0])));
  // Only the list belonging to this combo gets the field colours; other lists in the window are
  // answered with 0.
  if (!state || reinterpret_cast<HWND>(params->lParam) != state->list) return 0;
  return static_cast<INT_PTR>(FieldColourAnswer(reinterpret_cast<HDC>(params->wParam)));
}

// What a combo holds that its owner-drawn remake must show again.
struct ComboContent {
  int count = 0;
  wchar_t** texts = nullptr;
  LRESULT* data = nullptr;
  LRESULT selection = CB_ERR;
  wchar_t* editText = nullptr;

  ~ComboContent() {
    // Read raises count only after a text has been copied, so after a failure halfway just the
    // finished entries are freed.
    for (int i = 0; i < count; ++i) delete[] texts[i];
    delete[] texts;
    delete[] data;
    delete[] editText;
  }

  static wchar_t* Copy(HWND combo, int index) {
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    // Null means failure and makes Read give up. An item with an empty text gives an empty string
    // instead.
    if (length < 0) return nullptr;
    wchar_t* text = new (std::nothrow) wchar_t[static_cast<size_t>(length) + 1];
    if (!text) return nullptr;
    text[0] = 0;
    if (SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)) == CB_ERR)
      text[0] = 0;
    text[length] = 0;
    return text;
  }

  bool Read(HWND combo, bool withEdit) {
    const LRESULT items = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    if (items > 0) {
      texts = new (std::nothrow) wchar_t*[static_cast<size_t>(items)]();
      data = new (std::nothrow) LRESULT[static_cast<size_t>(items)]();
      if (!texts || !data) return false;
      for (; count < items; ++count) {
        texts[count] = Copy(combo, count);
        if (!texts[count]) return false;
        data[count] = SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(count), 0);
      }
    }
    selection = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    // What was typed need not be the text of an item, so the selection alone would not bring it
    // back.
    if (withEdit) {
      const int length = GetWindowTextLengthW(combo);
      editText = new (std::nothrow) wchar_t[static_cast<size_t>(length) + 1];
      if (!editText) return false;
      editText[0] = 0;
      GetWindowTextW(combo, editText, length + 1);
    }
    return true;
  }

  void Write(HWND combo) const {
    for (int i = 0; i < count; ++i) {
      // CB_INSERTSTRING puts the text at the given place even in a sorted combo, where
      // CB_ADDSTRING would sort it in. Item order and saved selection therefore still match.
      const LRESULT at = SendMessageW(combo, CB_INSERTSTRING, static_cast<WPARAM>(i),
                                      reinterpret_cast<LPARAM>(texts[i]));
      if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), data[i]);
    }
    // Selecting an item replaces the text of the edit, so the typed text has to be written after
    // it.
    if (selection >= 0) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
    if (editText && editText[0]) SetWindowTextW(combo, editText);
  }
};

// Makes the combo again with the owner-drawn style; null when that failed
// (the old combo is then still there).
HWND RemakeOwnerDrawn(LWindow* window, HWND old, UINT id, DWORD wantedStyle, bool editVariant) {
  // A combo takes its owner-drawn style only when it is created, so setting the style bits on the
  // old one would not do. All content is read first; if that fails the old combo has not been
  // touched.
  ComboContent content;
  if (!content.Read(old, editVariant)) return nullptr;
  const HWND parent = window->Window();
  RECT r = {};
  GetWindowRect(old, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  RECT dropped = {};
  // The height given to a new drop-down combo includes its open list, but the window rectangle of
  // a closed one covers the field only. The dropped rectangle supplies the full height when
  // Windows can tell it.
  int height = r.bottom - r.top;
  if (SendMessageW(old, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped)) &&
      dropped.bottom > dropped.top)
    height = dropped.bottom - dropped.top;
  const HFONT font = FontOf(old);
  // Asked while the old combo is still there to have a neighbour. Null means it was the first, and
  // the new one then goes to the top.
  const HWND before = GetWindow(old, GW_HWNDPREV);
  const HWND remade = CreateWindowExW(0, L"ComboBox", L"", wantedStyle, r.left, r.top, r.right - r.left, height, parent,
                                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), GetModuleHandleW(nullptr),
                                      nullptr);
  if (!remade) return nullptr;
  SendMessageW(remade, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // The same place in the tab order.
  SetWindowPos(remade, before ? before : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Asked before the old combo is destroyed, since the focus goes with it. An edit inside the
  // combo may be the one holding it.
  const bool hadFocus = GetFocus() == old || IsChild(old, GetFocus());
  // From here on the old handle is dead. Code that kept it must fetch the control again by its id,
  // which is unchanged.
  DestroyWindow(old);
  SetComboPosSize(window, height, static_cast<int>(id), r.left, r.top, r.right - r.left);
  content.Write(remade);
  if (hadFocus) SetFocus(remade);
  return remade;
}

bool ThemeCombo(LWindow* window, UINT id, bool editVariant) {
  HWND combo = ThemerTarget(window, id);
  if (!combo) return false;
  // Theming a combo twice counts as success and adds neither a second state nor further hooks.
  if (ThemedComboOf(combo)) return true;
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(combo, GWL_STYLE));
  // CBS_HASSTRINGS makes an owner-drawn combo keep its texts itself; ItemText relies on being able
  // to ask for them.
  const DWORD wanted = style | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS;
  if (wanted != style) {
    // Installed before the new combo exists, so the hook is there when the new edit first asks for
    // its colours.
    if (editVariant) AddThemerHook(window, WM_CTLCOLOREDIT, &OnThemedEditColour, id);
    combo = RemakeOwnerDrawn(window, combo, id, wanted, editVariant);
    if (!combo) return false;
  }
  RECT r = {};
  GetWindowRect(combo, &r);
  MapWindowPoints(nullptr, window->Window(), reinterpret_cast<POINT*>(&r), 2);
  SetWindowPos(combo, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOCOPYBITS | SWP_NOZORDER | SWP_NOACTIVATE);
  FitComboItemHeight(window->Window(), id);
  // Index 0 stands for the rows of the list; the closed field would be -1. Fitting to a very small
  // font may go below the floor, so it is enforced here.
  if (SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0) < kSmallestItemHeight)
    SendMessageW(combo, CB_SETITEMHEIGHT, 0, kSmallestItemHeight);

  auto* state = new (std::nothrow) LThemedCombo;
  if (!state) return false;
  state->combo = combo;
  state->editVariant = editVariant;
  COMBOBOXINFO info = {};
  info.cbSize = sizeof info;
  if (GetComboBoxInfo(combo, &info)) {
    state->list = info.hwndList;
    // In a combo without an edit, hwndItem is not an edit control, so it is kept for the edit
    // variant only.
    if (editVariant) state->edit = info.hwndItem;
  }
  // On failure the state is freed and nothing shared has been taken yet, but a remade combo stays
  // in place with its new style.
  if (!ThemeSubclassControl(combo, editVariant ? &ThemedEditComboProc : &ThemedListComboProc)) {
    delete state;
    return false;
  }
  // ThemedComboOf finds the state from here on. The brush is taken only now, when WM_NCDESTROY is
  // certain to find a state and give it back.
  SetWindowLongPtrW(combo, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
  AcquireFieldBrush();
  if (state->list) InstallListBoxScrollBar(state->list);
  DarkGlyphIcon(kDropGlyph, 16);
  AddThemerHook(window, WM_COMMAND, &OnThemedComboCommand, id);
  AddThemerHook(window, WM_DRAWITEM, &OnThemedComboDrawItem, id);
  AddThemerHook(window, WM_CTLCOLORLISTBOX, &OnThemedComboListColour, id);
  InvalidateRect(combo, nullptr, TRUE);
  return true;
}

}  // namespace

// The field follows hot alone, while for the button pressed comes before hot. Pressing swaps the
// two idle button colours: idle runs from L_DARK_HOT_FRAME down to L_DARK_TRACK, pressed the other
// way. Disabling changes field and text only.
LComboFieldColours ComboFieldColours(bool enabled, bool hot, bool pressed) {
  LComboFieldColours c = {};
  c.field = !enabled ? L_DARK_BACKGROUND : hot ? L_DARK_TRACK : L_DARK_FIELD;
  if (pressed) {
    c.buttonTop = L_DARK_TRACK;
    c.buttonBottom = L_DARK_HOT_FRAME;
  } else if (hot) {
    c.buttonTop = L_DARK_LIGHT_LINE;
    c.buttonBottom = L_DARK_BACKGROUND;
  } else {
    c.buttonTop = L_DARK_HOT_FRAME;
    c.buttonBottom = L_DARK_TRACK;
  }
  c.text = enabled ? L_DARK_TEXT : L_DARK_DISABLED_TEXT;
  return c;
}

// Null while no combo is themed. The caller must not delete it.
HBRUSH ComboFieldBrush() { return g_fieldBrush; }
int ComboFieldBrushUsers() { return g_fieldBrushUsers; }

LThemedCombo* ThemedComboOf(HWND combo) {
  if (!combo) return nullptr;
  // Only the combo themer subclasses a combo under "OldWndProc"; any other
  // combo's user data is not ours to read.
  if (!GetPropW(combo, L_THEMED_PROC_PROPERTY)) return nullptr;
  wchar_t className[16] = {};
  GetClassNameW(combo, className, 16);
  if (_wcsicmp(className, L"ComboBox") != 0) return nullptr;
  // The state is followed to read its combo field, so the property and class tests above have to
  // come first. The field must name this very window.
  auto* state = reinterpret_cast<LThemedCombo*>(GetWindowLongPtrW(combo, GWLP_USERDATA));
  return state && state->combo == combo ? state : nullptr;
}

LRESULT CALLBACK ThemedListComboProc(HWND combo, UINT message, WPARAM wParam, LPARAM lParam) {
  return CommonComboProc(combo, message, wParam, lParam, false);
}

LRESULT CALLBACK ThemedEditComboProc(HWND combo, UINT message, WPARAM wParam, LPARAM lParam) {
  return CommonComboProc(combo, message, wParam, lParam, true);
}

bool ThemeDropDownCombo(LWindow* window, UINT id) { return ThemeCombo(window, id, true); }
bool ThemeDropDownListCombo(LWindow* window, UINT id) { return ThemeCombo(window, id, false); }
bool DarkDropDownListAvailable() { return true; }
