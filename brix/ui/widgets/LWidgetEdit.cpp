/*
 * Implements a one-line text field with caret, selection, horizontal scrolling and clipboard
 * support. Keys and characters edit through ReplaceRange, which swaps the text only; the callers
 * then move the caret with SetCaret where its index changes, and finish with Changed, which
 * repaints and notifies. Mouse positions become text indices through IndexAt, the inverse of X.
 * Caret, selection ends and firstVisible are indices into editText, while caretX and selectionRect
 * are cached positions in the parent's coordinates, so they must be recomputed when the text, the
 * scroll position or the bounds change.
 */
#include "ui/widgets/LWidgetEdit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LGraphicsPath.h"
#include "ui/theme/LClipboard.h"
#include "ui/widgets/LWidgetContainer.h"
#include "ui/window/LKeyCodes.h"

namespace {

uint32_t KeyboardModifiers() {
  uint32_t held = 0;
  // The high bit of GetKeyState means the key is down; the low bit is only the toggle state.
  if (GetKeyState(VK_CONTROL) & 0x8000) held |= L_KEY_CTRL;
  if (GetKeyState(VK_MENU) & 0x8000) held |= L_KEY_ALT;
  return held;
}

// The timer id is the address of the widget's own blinkTimer record, which leads back to the
// widget. The timer must therefore be killed before the widget is freed.
void CALLBACK BlinkTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  auto* record = reinterpret_cast<LWidgetEdit::BlinkTimer*>(id);
  if (record && record->owner) record->owner->OnBlink();
}

bool IsSpace(wchar_t unit) { return unit == L' '; }

}  // namespace

// Held as a pointer so that another source of modifiers can be put in; OnChar takes null as no
// modifiers held.
uint32_t (*LWidgetEdit::modifiersHeld)() = &KeyboardModifiers;

LWidgetEdit::LWidgetEdit(LWidgetContainer* parent, int userId) : LWidgetTipText(parent, userId) {
  margin = float(ScaleX(2));
  format.align = 0;
  format.lineAlign = 1;
  format.wrap = 0;
  format.trimming = 0;
  format.clip = true;
  // A window that is not shown: it carries the blink timer and owns the clipboard during a copy.
  // If its creation fails, the caret is shown without blinking.
  timerWindow = CreateWindowExW(0, L"button", L"", 0, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

LWidgetEdit::~LWidgetEdit() {
  // No repaint on the way out: the parent may be going too.
  if (blinkTimer.owner && timerWindow) KillTimer(timerWindow, reinterpret_cast<UINT_PTR>(&blinkTimer));
  blinkTimer.owner = nullptr;
  if (timerWindow) DestroyWindow(timerWindow);
}

LWidgetEdit* LWidgetEdit::Create(LWidgetContainer* parent, int userId) {
  return CreateWidget<LWidgetEdit>(parent, userId);
}

// ---------------------------------------------------------------------------
// Word rules

uint32_t LWidgetEdit::WordLeft(const wchar_t* text, uint32_t length, uint32_t caret) {
  // Skips spaces to the left, then the word before them. In "ab cd" followed by two spaces, caret
  // 7 goes back to 5 and then to 3, the start of "cd". Only the plain space separates words here.
  uint32_t end = std::min(caret, length);
  while (end > 0 && IsSpace(text[end - 1])) --end;
  uint32_t start = end;
  while (start > 0 && !IsSpace(text[start - 1])) --start;
  return start;
}

uint32_t LWidgetEdit::WordRight(const wchar_t* text, uint32_t length, uint32_t caret) {
  // Spaces at the caret are skipped before the search, then the result is one past the next space.
  // In "ab cd", caret 0 finds the space at 2 and returns 3.
  uint32_t start = std::min(caret, length);
  while (start < length && IsSpace(text[start])) ++start;
  // Trailing spaces don't count as a word break, so from the last word the caret goes to the very
  // end.
  uint32_t end = length;
  while (end > start && IsSpace(text[end - 1])) --end;
  for (uint32_t i = start; i < end; ++i)
    if (IsSpace(text[i])) return i + 1;
  return length;
}

// Takes the spaces after the word as well, so that no double gap stays behind: in "ab cd ef" with
// caret 3 the end is 6, and deleting 3 to 6 leaves "ab ef".
uint32_t LWidgetEdit::DeleteWordEnd(const wchar_t* text, uint32_t length, uint32_t caret) {
  uint32_t i = std::min(caret, length);
  while (i < length && IsSpace(text[i])) ++i;
  while (i < length && !IsSpace(text[i])) ++i;
  while (i < length && IsSpace(text[i])) ++i;
  return i;
}

uint32_t LWidgetEdit::DeleteWordStart(const wchar_t* text, uint32_t length, uint32_t caret) {
  uint32_t i = std::min(caret, length);
  while (i > 0 && IsSpace(text[i - 1])) --i;
  while (i > 0 && !IsSpace(text[i - 1])) --i;
  return i;
}

// A caret with a space or a text end on both sides gives an empty range, start equal to end.
void LWidgetEdit::WordAround(const wchar_t* text, uint32_t length, uint32_t caret, uint32_t* start, uint32_t* end) {
  uint32_t s = std::min(caret, length), e = s;
  while (s > 0 && !IsSpace(text[s - 1])) --s;
  while (e < length && !IsSpace(text[e])) ++e;
  *start = s;
  *end = e;
}

// ---------------------------------------------------------------------------
// Measuring

float LWidgetEdit::Width(uint32_t from, uint32_t count) {
  // Clips the range to the text. The test of from also keeps the unsigned subtraction below from
  // wrapping.
  if (count == 0 || from >= Length()) return 0;
  count = std::min(count, Length() - from);
  return GetWidgetTextMetrics()->RangeWidth(font, measuringOptions, editText.Text() + from, int(count));
}

// Distance from the widget's left edge to the first shown character. Centred text gets half of the
// free room, but no less than the margin: in a width of 100, a text of 40 starts at 30.
float LWidgetEdit::TextStartOffset() {
  if (format.align != 1) return margin;
  // The inner min matters while firstVisible is still past the end of a text that has just become
  // shorter; the count is then 0 instead of wrapping.
  const float rest = Width(firstVisible, Length() - std::min(firstVisible, Length()));
  return std::max(margin, ((right - left) - rest) / 2);
}

// Position of a character boundary relative to the widget's left edge. Boundaries scrolled out on
// the left lie before the offset and can be negative.
float LWidgetEdit::X(uint32_t index) {
  const float offset = TextStartOffset();
  if (index >= firstVisible) return offset + Width(firstVisible, index - firstVisible);
  return offset - Width(index, firstVisible - index);
}

// Finds the boundary nearest to x, given in the parent's coordinates. The average character width
// gives a first guess, and the two loops then step to the nearest one. With 10 characters of width
// 8, margin 2 and x 43 from the left edge, the guess is 5; X(5) is 42 and X(6) is 50, so 5 stays.
uint32_t LWidgetEdit::IndexAt(float x) {
  x -= left;
  const uint32_t length = Length();
  if (x < 0 && firstVisible == 0) return 0;
  float average = length ? Width(0, length) / float(length) : float(ScaleX(1));
  // The average is a divisor below, so a text that measures zero must not leave it at 0.
  if (average <= 0) average = 1;
  const double guessed = double(firstVisible) + double(x) / average;
  // Clamped before the conversion, because casting a negative or too large double to an unsigned
  // integer is undefined.
  uint32_t index = guessed <= 0 ? 0 : guessed >= length ? length : uint32_t(guessed);
  float here = std::fabs(X(index) - x);
  while (index < length) {
    const float next = std::fabs(X(index + 1) - x);
    // Stopping at the first boundary that is no nearer relies on X growing with the index.
    if (next >= here) break;
    ++index;
    here = next;
  }
  while (index > 0) {
    const float previous = std::fabs(X(index - 1) - x);
    if (previous >= here) break;
    --index;
    here = previous;
  }
  return index;
}

uint32_t LWidgetEdit::VisibleCount() {
  const uint32_t length = Length();
  if (firstVisible >= length) return 0;
  const uint32_t count = length - firstVisible;
  const float room = (right - left) - 2 * margin;
  if (room <= 0) return 0;
  // The cut-off is an estimate from the average width: 40 characters measuring 400 in a room of
  // 205 give 20, plus one, so 21.
  const float width = Width(firstVisible, count);
  if (width <= room) return count;
  // In proportion, one more so that a character cut by the edge still shows
  // its visible part (the text box clips it).
  return std::min(count, uint32_t(float(count) * room / width) + 1);
}

LWidgetRect LWidgetEdit::ComputeSelectionRect() {
  if (!HasSelection()) return {};
  const float offset = TextStartOffset();
  const float height = bottom - top;
  LWidgetRect r;
  // Both ends are limited to the text area, since the selection may reach into text that is
  // scrolled out.
  r.left = std::max(left + offset, left + X(SelectionLow()));
  r.right = std::min(left + X(SelectionHigh()), right - offset);
  r.top = top + 0.15f * height;
  r.bottom = bottom - 0.15f * height;
  // A selection wholly outside the shown text gives crossed edges; it becomes an empty rectangle
  // here.
  if (r.right < r.left) r.right = r.left;
  return r;
}

// ---------------------------------------------------------------------------
// Repainting

void LWidgetEdit::InvalidateCaret() { InvalidateInParent({caretX, top, caretX + 1, bottom}); }

void LWidgetEdit::InvalidateInner() { InvalidateInParent({left + margin, top, right - margin, bottom}); }

// Compares the cached rectangle with a fresh one and repaints only the difference. Call it after
// the selection, the text or the scroll position has changed.
void LWidgetEdit::UpdateSelectionArea() {
  const LWidgetRect old = selectionRect;
  const LWidgetRect now = ComputeSelectionRect();
  selectionRect = now;
  if (old == now) return;
  const bool hadOne = !old.IsEmpty(), hasOne = !now.IsEmpty();
  if (!hadOne && !hasOne) return;
  if (!hadOne) {
    InvalidateInParent(now);
  } else if (!hasOne) {
    InvalidateInParent(old);
  } else if (old.Meets(now) && old.top == now.top && old.bottom == now.bottom) {
    // Only the strips at the two ends changed.
    if (old.left != now.left)
      InvalidateInParent({std::min(old.left, now.left), now.top, std::max(old.left, now.left), now.bottom});
    // If the selection grows from 10..50 to 10..70, only 50..70 is repainted.
    if (old.right != now.right)
      InvalidateInParent({std::min(old.right, now.right), now.top, std::max(old.right, now.right), now.bottom});
  } else {
    InvalidateInParent(old);
    InvalidateInParent(now);
  }
}

// ---------------------------------------------------------------------------
// Caret

void LWidgetEdit::StartBlink() {
  // Shown at once, so the caret stays visible while it is being moved.
  caretShown = 1;
  InvalidateCaret();
  if (!timerWindow) return;
  // A set owner also means that the timer runs; StopBlink and the destructor test it before
  // killing the timer.
  blinkTimer.owner = this;
  blinkTimer.window = timerWindow;
  // Setting a timer with the same window and id replaces the running one, so the blink interval
  // starts afresh.
  SetTimer(timerWindow, reinterpret_cast<UINT_PTR>(&blinkTimer), L_WEDIT_BLINK_MS, &BlinkTimerProc);
}

void LWidgetEdit::StopBlink() {
  if (blinkTimer.owner && timerWindow) KillTimer(timerWindow, reinterpret_cast<UINT_PTR>(&blinkTimer));
  blinkTimer.owner = nullptr;
  if (caretShown) {
    caretShown = 0;
    InvalidateCaret();
  }
}

void LWidgetEdit::OnBlink() {
  caretShown = !caretShown;
  InvalidateCaret();
}

// Moves the caret, extends or drops the selection and scrolls the caret into view. The order
// matters: the selection needs the old caret as its anchor, and the old caret's pixels must be
// invalidated before caretX changes.
void LWidgetEdit::SetCaret(uint32_t index, bool extend, bool restartBlink) {
  const uint32_t length = Length();
  index = std::min(index, length);
  if (extend) {
    // The anchor is set only when a selection begins: Shift+Right at caret 3 gives 3 to 4, and the
    // next one 3 to 5.
    if (!HasSelection()) selectionStart = caret;
    selectionEnd = index;
  } else if (HasSelection()) {
    selectionStart = selectionEnd = 0;
  }
  if (caretShown) {
    caretShown = 0;
    InvalidateCaret();
  }
  caret = index;
  // Near the left edge the text scrolls back by four characters to show some context: with
  // firstVisible 10 and the caret at 11, firstVisible becomes 6.
  if (caret < firstVisible + 2 && firstVisible > 0) {
    const uint32_t back = firstVisible >= 4 ? firstVisible - 4 : 0;
    // Never past the caret: a caret left of the shown text brings the text
    // back to it.
    firstVisible = std::min(back, caret);
    InvalidateInner();
  }
  caretX = left + X(caret);
  // An empty rectangle, as before the first layout, has no room to scroll in, so it is left out.
  if (right > left && bottom > top && caretX > right - margin) {
    // Drops about as much text on the left as the caret overshoots on the right. With left 0,
    // right 100, margin 2 and characters of width 10, caret 12 is at 122, which is 24 too far;
    // IndexAt(26) gives 2, so firstVisible becomes 3 and the caret lands at 92.
    const uint32_t at = IndexAt(caretX - (right - margin) + margin + left) + 1;
    // Scrolls by at least one character, but not past the caret.
    firstVisible = std::min(std::max(at, firstVisible + 1), caret);
    caretX = left + X(caret);
    InvalidateInner();
  }
  // Without the restart the caret stays hidden until a running timer toggles it, which suits the
  // first of two calls and text set by the program.
  if (restartBlink) StartBlink();
  UpdateSelectionArea();
}

// ---------------------------------------------------------------------------
// Changing the text

bool LWidgetEdit::ReplaceRange(uint32_t from, uint32_t to, const wchar_t* units, uint32_t count) {
  // Builds the new text in a separate string, so a failed allocation leaves the old one untouched.
  // Replacing 1 to 3 of "abcd" with "X" copies "a", "X" and "d", for a length of 4 - 2 + 1 = 3.
  // Caret, selection and scroll position are left to the caller.
  const uint32_t length = Length();
  from = std::min(from, length);
  to = std::min(std::max(to, from), length);
  LString next;
  if (!next.InitCapacity(int(length - (to - from) + count) + 1)) return false;
  const wchar_t* old = editText.Text();
  wchar_t* out = next.buffer;
  memcpy(out, old, from * sizeof(wchar_t));
  if (count) memcpy(out + from, units, count * sizeof(wchar_t));
  memcpy(out + from + count, old + to, (length - to) * sizeof(wchar_t));
  next.length = int(length - (to - from) + count);
  next.buffer[next.length] = 0;
  next.MoveTo(&editText);
  return true;
}

// Returns true only if text was removed, so callers can pass the result on to Changed.
bool LWidgetEdit::DeleteSelection() {
  if (!HasSelection()) return false;
  const uint32_t low = SelectionLow(), high = SelectionHigh();
  if (!ReplaceRange(low, high, nullptr, 0)) return false;
  // The old indices may lie past the shortened text, so selection, caret and scroll position are
  // put in range before SetCaret measures anything.
  selectionStart = selectionEnd = 0;
  caret = std::min(caret, Length());
  if (firstVisible > low) firstVisible = low;
  SetCaret(low, false, true);
  return true;
}

// Repaints in either case but notifies only for a real change. Call it last, so that a listener
// finds the caret and text in agreement.
void LWidgetEdit::Changed(bool changed) {
  InvalidateInner();
  UpdateSelectionArea();
  if (changed) Notify();
}

void LWidgetEdit::Paste() {
  // The selection goes first, which leaves the caret at its low end as the insertion point. Its
  // removal counts as a change even if nothing can be inserted afterwards.
  bool changed = DeleteSelection();
  LString pasted;
  if (GetClipboardUnicodeText(&pasted) && pasted.length > 0 &&
      ReplaceRange(caret, caret, pasted.Text(), uint32_t(pasted.length))) {
    SetCaret(caret + uint32_t(pasted.length), false, true);
    changed = true;
  }
  Changed(changed);
}

void LWidgetEdit::CopyToClipboard() {
  // The edit's own window owns the clipboard: a clipboard opened without an
  // owner and emptied refuses every SetClipboardData.
  if (!OpenClipboard(timerWindow)) return;
  EmptyClipboard();
  if (HasSelection()) {
    LString selected;
    const uint32_t low = SelectionLow(), count = SelectionHigh() - low;
    if (selected.InitCapacity(int(count) + 1)) {
      memcpy(selected.buffer, editText.Text() + low, count * sizeof(wchar_t));
      selected.buffer[count] = 0;
      selected.length = int(count);
      SetClipboardUnicodeText(selected.Text());
    }
  }
  CloseClipboard();
}

// ---------------------------------------------------------------------------
// Keys and characters

int LWidgetEdit::OnKey(LWidgetEvent& event) {
  // The key code includes the modifier bits, so each case matches one exact combination. An answer
  // of 0 means that the key is not used here; editing keys in a read-only field still answer 1.
  const uint32_t key = event.KeyCode();
  const bool shift = (key & L_KEY_SHIFT) != 0;
  const uint32_t length = Length();
  const wchar_t* text = editText.Text();
  switch (key) {
    case VK_END:
    case VK_END | L_KEY_SHIFT: SetCaret(length, shift, true); return 1;
    case VK_HOME:
    case VK_HOME | L_KEY_SHIFT: SetCaret(0, shift, true); return 1;
    case VK_LEFT:
      // With a selection, Left collapses it to its low end instead of stepping: 2 to 6 selected
      // puts the caret at 2.
      if (HasSelection())
        SetCaret(SelectionLow(), false, true);
      else if (caret > 0)
        SetCaret(caret - 1, false, true);
      return 1;
    case VK_LEFT | L_KEY_SHIFT:
      if (caret > 0) SetCaret(caret - 1, true, true);
      return 1;
    case VK_RIGHT: SetCaret(std::min(caret + 1, length), false, true); return 1;
    case VK_RIGHT | L_KEY_SHIFT:
      if (caret < length) SetCaret(caret + 1, true, true);
      return 1;
    case VK_LEFT | L_KEY_CTRL:
    case VK_LEFT | L_KEY_CTRL | L_KEY_SHIFT: SetCaret(WordLeft(text, length, caret), shift, true); return 1;
    case VK_RIGHT | L_KEY_CTRL:
    case VK_RIGHT | L_KEY_CTRL | L_KEY_SHIFT: SetCaret(WordRight(text, length, caret), shift, true); return 1;
    // Deleting forwards without a selection keeps the caret's index, so no SetCaret is needed.
    case VK_DELETE:
      if (readOnly) return 1;
      if (HasSelection())
        Changed(DeleteSelection());
      else if (caret < length)
        Changed(ReplaceRange(caret, caret + 1, nullptr, 0));
      return 1;
    case VK_BACK | L_KEY_CTRL:
      if (readOnly) return 1;
      if (HasSelection()) {
        Changed(DeleteSelection());
      } else {
        const uint32_t from = DeleteWordStart(text, length, caret);
        const bool changed = from < caret && ReplaceRange(from, caret, nullptr, 0);
        if (changed) SetCaret(from, false, true);
        Changed(changed);
      }
      return 1;
    case VK_DELETE | L_KEY_CTRL:
      if (readOnly) return 1;
      if (HasSelection()) {
        Changed(DeleteSelection());
      } else {
        const uint32_t to = DeleteWordEnd(text, length, caret);
        Changed(to > caret && ReplaceRange(caret, to, nullptr, 0));
      }
      return 1;
    // The first call drops any old selection and puts the anchor at 0; extending directly would
    // keep the old anchor.
    case 'A' | L_KEY_CTRL:
      SetCaret(0, false, false);
      SetCaret(length, true, true);
      return 1;
    case 'C' | L_KEY_CTRL: CopyToClipboard(); return 1;
    case 'V' | L_KEY_CTRL:
      if (!readOnly) Paste();
      return 1;
    default: return 0;
  }
}

int LWidgetEdit::OnChar(LWidgetEvent& event) {
  // Ctrl with a letter types a control character: swallowed. Ctrl with Alt
  // is AltGr, which types real characters (@, braces, the euro sign).
  const uint32_t held = modifiersHeld ? modifiersHeld() : 0;
  if ((held & (L_KEY_CTRL | L_KEY_ALT)) == L_KEY_CTRL) return 1;
  const wchar_t unit = wchar_t(event.KeyCode() & 0xFFFF);
  // Plain Backspace arrives as character 8; OnKey handles only its Ctrl form.
  if (unit == 8) {
    if (readOnly) return 1;
    if (HasSelection())
      Changed(DeleteSelection());
    else if (caret > 0 && ReplaceRange(caret - 1, caret, nullptr, 0)) {
      SetCaret(caret - 1, false, true);
      Changed(true);
    }
    return 1;
  }
  // Tab, Enter and Shift+Tab are the host's to navigate with; other control
  // characters (Escape, Ctrl combinations that reach here) are never text.
  if (unit < 0x20 || unit == 0x7F) return 0;
  if (readOnly) return 1;
  // Typing replaces the selection. If the insertion then fails, the deletion is still reported.
  bool changed = DeleteSelection();
  if (ReplaceRange(caret, caret, &unit, 1)) {
    SetCaret(caret + 1, false, true);
    changed = true;
  }
  Changed(changed);
  return 1;
}

// ---------------------------------------------------------------------------
// Events and keys

void LWidgetEdit::FocusLost() {
  StopBlink();
  // A press in progress keeps its selection, so a focus change during a drag doesn't clear it.
  if (!pressed && (selectionStart || selectionEnd)) {
    selectionStart = selectionEnd = 0;
    UpdateSelectionArea();
  }
  NotifyCode(L_WEDIT_CODE_FOCUS_LOST);
}

int LWidgetEdit::HandleEvent(LWidgetEvent& event) {
  switch (event.code) {
    case L_WEVENT_KEY_DOWN:
    case L_WEVENT_KEY_REPEAT: return enabled ? OnKey(event) : 0;
    case L_WEVENT_CHAR: return enabled ? OnChar(event) : 0;
    default: break;
  }
  int x = 0, y = 0;
  switch (event.code) {
    case L_WEVENT_LEFT_DOWN:
      if (!enabled) return 1;
      event.GetPoint(&x, &y);
      pressed = true;
      // The event's point is relative to the widget, while IndexAt expects the parent's
      // coordinates, hence the added left.
      SetCaret(IndexAt(left + float(x)), false, true);
      SetCapture(handle);
      return 1;
    case L_WEVENT_MOUSE_MOVE:
      if (!enabled || !pressed) return 0;
      event.GetPoint(&x, &y);
      // The focus is taken on a drag or on release, not at the press itself.
      if (!focused) SetFocus(handle, true);
      SetCaret(IndexAt(left + float(x)), true, true);
      return 1;
    case L_WEVENT_LEFT_UP:
      // The capture goes back whatever happened meanwhile (a leave clears
      // the press).
      if (HasCapture(handle)) ReleaseCapture();
      if (!enabled || !pressed) return 1;
      event.GetPoint(&x, &y);
      lastClickX = float(x);
      pressed = false;
      if (!focused) SetFocus(handle, true);
      return 1;
    case L_WEVENT_LEFT_DOUBLE: {
      if (!enabled) return 1;
      uint32_t start = 0, end = 0;
      // Uses the caret that the first click of the pair has placed, not the point of this event.
      WordAround(editText.Text(), Length(), caret, &start, &end);
      SetCaret(start, false, false);
      SetCaret(end, true, true);
      return 1;
    }
    default: return LWidgetTipText::HandleEvent(event);
  }
}

int LWidgetEdit::HandleMessage(LWidgetMessage& message) {
  switch (message.key) {
    case L_WTEXT_KEY_SET_CURSOR: SetWidgetCursor(this, IDC_IBEAM); return 1;
    case L_WKEY_FOCUS_LOST: FocusLost(); return LWidgetTipText::HandleMessage(message);
    case L_WKEY_FOCUS_GAINED: StartBlink(); return LWidgetTipText::HandleMessage(message);
    case L_WKEY_FOCUSED_BY_KEYBOARD:
      SetCaret(0, false, false);
      SetCaret(Length(), true, true);
      return 1;
    case L_WKEY_GET_TEXT: message.PutText(editText.Text()); return 1;
    case L_WKEY_SET_TEXT: {
      // Without a text (a wrong type or no pointer) nothing changes.
      const bool absent = message.value == 0;
      const wchar_t* text = message.GetText();
      if (absent || message.status != L_WSTATUS_SENT) return 6;
      // Setting the same text again changes nothing, so caret, selection and scroll position
      // survive.
      if (!editText.EqualsText(text)) {
        LString next(text);
        // A non-empty text without a buffer means that the allocation failed; the old text is
        // kept.
        if (!next.buffer && text[0]) return 1;
        next.MoveTo(&editText);
        const uint32_t length = Length();
        // The caret and selection keep their places as far as the new length allows, unlike with
        // L_WEDIT_KEY_SET_STRING, which moves the caret to the end.
        caret = std::min(caret, length);
        selectionStart = std::min(selectionStart, length);
        selectionEnd = std::min(selectionEnd, length);
        firstVisible = std::min(firstVisible, caret);
        caretX = left + X(caret);
        UpdateSelectionArea();
        Invalidate();
      }
      return 1;
    }
    case L_WEDIT_KEY_SET_CUE_TEXT: {
      const wchar_t* text = message.GetText();
      if (!cueText.EqualsText(text ? text : L"")) {
        cueText.Assign(text ? text : L"");
        // The cue is painted only in an empty field, so only then does a new one need a repaint.
        if (Length() == 0) Invalidate();
      }
      return 1;
    }
    case L_WEDIT_KEY_GET_LENGTH: message.PutInt(int32_t(Length())); return 1;
    case L_WEDIT_KEY_GET_CARET_RECT: message.PutRect({caretX, top, caretX + 1, bottom}); return 1;
    case L_WKEY_SET_BOUNDS: {
      const int answer = LWidgetTipText::HandleMessage(message);
      // The base class has to take the new bounds first, as both cached positions are computed
      // from them.
      if (answer == 1) {
        caretX = left + X(caret);
        selectionRect = ComputeSelectionRect();
      }
      return answer;
    }
    // Makes the dialog host leave the arrow keys to this field instead of moving the focus.
    case L_WKEY_GET_USES_ARROWS: message.PutBool(true); return 1;
    case L_WTEXT_KEY_SET_ENABLED:
      // Disabling ends a drag and runs the focus-lost handling while the field still counts as
      // enabled, so that the caret stops blinking.
      if (!message.GetBool() && enabled) {
        pressed = false;
        if (HasCapture(handle)) ReleaseCapture();
        if (focused) {
          LWidgetMessage lost(L_WKEY_FOCUS_LOST, 0);
          HandleMessage(lost);
        }
      }
      return LWidgetTipText::HandleMessage(message);
    case L_WEDIT_KEY_SET_READ_ONLY: readOnly = message.GetBool(); return 1;
    case L_WEDIT_KEY_GET_STRING: message.PutString(editText.Text()); return 1;
    case L_WEDIT_KEY_SET_STRING: {
      LString next;
      if (message.Type() != L_WTYPE_STRING || !message.IsSet()) {
        message.status = L_WSTATUS_WRONG_TYPE;
        return 1;
      }
      message.GetString(&next);
      next.MoveTo(&editText);
      // The indices belong to the old text, so all are reset before SetCaret moves to the new end.
      firstVisible = 0;
      selectionStart = selectionEnd = 0;
      caret = 0;
      SetCaret(Length(), false, false);
      UpdateSelectionArea();
      Invalidate();
      return 1;
    }
    default: return LWidgetTipText::HandleMessage(message);
  }
}

// ---------------------------------------------------------------------------
// Painting

void LWidgetEdit::Paint(LDrawContext& dc) {
  const float w = right - left, h = bottom - top;
  const RECT bounds = {LONG(left), LONG(top), LONG(right), LONG(bottom)};
  dc.FillRectColour(enabled ? backColour : disabledBackColour, left, top, w, h);
  LBrush border(secondColour);
  dc.StrokeRectInside(bounds, border);
  const float offset = TextStartOffset();
  const RECT box = {LONG(left + offset), LONG(top), LONG(right - offset), LONG(bottom)};
  dc.SetFont(font);
  if (Length() == 0 && !cueText.IsEmpty()) {
    LBrush cue(cueColour);
    dc.DrawTextFormatted(box, cueText.Text(), format, cue);
  }
  // Refreshes the cache, so the next UpdateSelectionArea compares with what is painted now.
  selectionRect = ComputeSelectionRect();
  if (!selectionRect.IsEmpty())
    dc.FillRectColour(selectionColour, selectionRect.left, selectionRect.top, selectionRect.Width(),
                      selectionRect.Height());
  const uint32_t count = VisibleCount();
  if (count > 0) {
    LString shown;
    if (shown.InitCapacity(int(count) + 1)) {
      memcpy(shown.buffer, editText.Text() + firstVisible, count * sizeof(wchar_t));
      shown.buffer[count] = 0;
      shown.length = int(count);
      if (selectionRect.IsEmpty() || !enabled) {
        LBrush brush(TextColour());
        dc.DrawTextFormatted(box, shown.Text(), format, brush);
      } else {
        // The same text is drawn twice at the same place, once outside the selection and once
        // inside it in white. A character that straddles the edge thus changes colour exactly
        // there and does not shift.
        LGraphicsPath selected;
        selected.AddRectangle(selectionRect.left, selectionRect.top, selectionRect.Width(), selectionRect.Height());
        LBrush normal(enabledTextColour);
        dc.PushClip();
        dc.ExcludeClipPath(selected);
        dc.DrawTextFormatted(box, shown.Text(), format, normal);
        // The first clip must be undone before the second is set, or the two would exclude each
        // other and no selected text would show.
        dc.PopClip();
        LBrush white(0xFFFFFF);
        dc.PushClip();
        dc.IntersectClipPath(selected);
        dc.DrawTextFormatted(box, shown.Text(), format, white);
        dc.PopClip();
      }
    }
  }
  if (caretShown) {
    LBrush caretBrush(enabledTextColour);
    // The half pixel centres the line in the column from caretX to caretX + 1, the one that
    // InvalidateCaret repaints.
    dc.DrawLine(caretBrush, caretX + 0.5f, top + 0.15f * h, caretX + 0.5f, bottom - 0.15f * h, 1.0f, nullptr);
  }
  // Taken over after drawing, so measurements follow a changed parent setting only from the next
  // one on.
  measuringOptions[1] = parent && parent->clearTypeText ? 1 : 0;
}
