/*
 * Shows a prompt in an empty edit by writing it in as the edit's text and reporting that text as
 * empty to callers. The state lives in window properties: the previous procedure, the prompt
 * buffer, whether the prompt stays under focus, and whether it is showing now. The helpers talk to
 * the previous procedure directly, past the subclass. EditSetPrompt must run before
 * EditUpdatePrompt has any effect. From Vista on, the dialog functions use the system's cue banner
 * instead.
 */
#include <cstdlib>
#include <cwchar>

#include "gen/LSystemInfo.h"
#include "ui/controls/LSubclassedControls.h"
#include "ui/controls/LWindowSubclass.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/window/LWindow.h"

#include <commctrl.h>

namespace {

const wchar_t kPromptEditProc[] = L"OldWndProcEditPrompt";
const wchar_t kBuffer[] = L"PromptTextBuffer";
const wchar_t kWhenFocused[] = L"PromptWhenFocused";
const wchar_t kActive[] = L"PromptActive";
constexpr int kPromptUnits = 260;

// Reaches the edit without passing through PromptEditProc. Sent the normal way, the prompt's own
// WM_SETTEXT would count as real text and switch the active flag off.
LRESULT Previous(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallStoredWindowProc(edit, kPromptEditProc, message, wParam, lParam);
}

bool Active(HWND edit) { return GetPropNumber(edit, kActive) == 1; }
const wchar_t* Prompt(HWND edit) { return static_cast<const wchar_t*>(GetPropW(edit, kBuffer)); }

// Whether the edit's own text (not what the subclass answers) is empty.
bool OwnTextEmpty(HWND edit) {
  // Only the first unit matters, so cutting long text short does no harm. A showing prompt counts
  // as text here, which is why callers also look at the active flag.
  wchar_t text[kPromptUnits] = {};
  Previous(edit, WM_GETTEXT, kPromptUnits, reinterpret_cast<LPARAM>(text));
  return text[0] == 0;
}

void ShowPrompt(HWND edit) {
  // The flag goes first, so a parent that asks for the text while it is being written already gets
  // an empty answer.
  SetPropNumber(edit, kActive, 1);
  Previous(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Prompt(edit)));
}

void ClearPrompt(HWND edit) {
  SetPropNumber(edit, kActive, 0);
  Previous(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
}

// After an edit that may have emptied the text: the prompt comes back.
void PromptIfEmpty(HWND edit) {
  if (Prompt(edit) && OwnTextEmpty(edit)) ShowPrompt(edit);
}

void CopyPrompt(wchar_t* buffer, const wchar_t* prompt) {
  // Copies at most 259 units, leaving room for the terminator in the 260-unit buffer. A null
  // prompt becomes an empty string.
  const size_t length = prompt ? wcsnlen(prompt, kPromptUnits - 1) : 0;
  if (length) wmemcpy(buffer, prompt, length);
  buffer[length] = 0;
}

LRESULT CALLBACK PromptEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  const WNDPROC previous = StoredWindowProc(edit, kPromptEditProc);
  if (!previous) return 0;
  const bool active = Active(edit);
  const bool whenFocused = GetPropNumber(edit, kWhenFocused) == 1;
  switch (message) {
    case WM_GETTEXT:
      if (!active) break;
      // wParam is the caller's capacity in characters; the terminator is written only if there is
      // room for it.
      if (wParam > 0 && lParam) reinterpret_cast<wchar_t*>(lParam)[0] = 0;
      return 0;
    case WM_GETTEXTLENGTH:
      if (active) return 0;
      break;
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<const wchar_t*>(lParam);
      // Clearing an unfocused edit brings the prompt back. Any other text, or clearing it under
      // focus, switches the flag off and goes through as real text.
      if ((!text || !text[0]) && GetFocus() != edit && Prompt(edit)) {
        ShowPrompt(edit);
        return TRUE;
      }
      SetPropNumber(edit, kActive, 0);
      break;
    }
    case WM_SETFOCUS:
      if (!active) break;
      if (whenFocused) {
        CallWindowProcW(previous, edit, message, wParam, lParam);
        // Posted rather than sent, so the caret moves to the start after the focus change is over,
        // undoing any selection made meanwhile.
        PostMessageW(edit, EM_SETSEL, 0, 0);
        return 0;
      }
      ClearPrompt(edit);
      break;
    case WM_KILLFOCUS:
      if (OwnTextEmpty(edit) && Prompt(edit)) ShowPrompt(edit);
      break;
    case WM_KEYDOWN:
      // Keeps the caret from moving into the prompt as if it were typed text.
      if (active && (wParam == VK_END || wParam == VK_HOME || wParam == VK_LEFT || wParam == VK_RIGHT ||
                     wParam == VK_UP || wParam == VK_DOWN))
        return 0;
      break;
    case WM_LBUTTONDOWN:
      // A click that gives the edit its focus must go through; only later clicks are dropped.
      if (active && GetFocus() == edit) return 0;
      break;
    case WM_LBUTTONDBLCLK:
      if (active) return 0;
      break;
    case WM_CHAR:
    case WM_KEYUP: {
      // Typing "a" clears the prompt, inserts the letter and leaves it alone; a backspace that
      // empties the text brings the prompt back. Delete produces no WM_CHAR, so its effect is
      // checked when the key is released.
      if (!whenFocused || (message == WM_KEYUP && wParam != VK_DELETE)) break;
      if (active) ClearPrompt(edit);
      const LRESULT answer = CallWindowProcW(previous, edit, message, wParam, lParam);
      PromptIfEmpty(edit);
      return answer;
    }
    case WM_PASTE:
      if (whenFocused && active) ClearPrompt(edit);
      break;
    case WM_CUT:
    case WM_CLEAR: {
      if (!whenFocused) break;
      const LRESULT answer = CallWindowProcW(previous, edit, message, wParam, lParam);
      PromptIfEmpty(edit);
      return answer;
    }
    case WM_DESTROY:
      // The edit owns the buffer through this property, so it is freed here. The previous
      // procedure was read on entry, so the final call still has it after the subclass is removed.
      free(GetPropW(edit, kBuffer));
      RemovePropW(edit, kBuffer);
      RemovePropW(edit, kWhenFocused);
      RemovePropW(edit, kActive);
      RestoreSubclass(edit, kPromptEditProc);
      break;
    default: break;
  }
  return CallWindowProcW(previous, edit, message, wParam, lParam);
}

}  // namespace

void EditSetPrompt(HWND edit, const wchar_t* prompt, bool whenFocused) {
  if (!edit) return;
  InstallSubclass(edit, kPromptEditProc, &PromptEditProc);
  if (!StoredWindowProc(edit, kPromptEditProc)) return;
  SetPropNumber(edit, kWhenFocused, whenFocused ? 1 : 0);
  auto* buffer = static_cast<wchar_t*>(GetPropW(edit, kBuffer));
  if (!buffer) {
    buffer = static_cast<wchar_t*>(calloc(kPromptUnits, sizeof(wchar_t)));
    // Without a buffer the edit simply has no prompt.
    if (!buffer) return;
    // If the property cannot be set, nothing else would hold the buffer, so it is freed at once.
    if (!SetPropW(edit, kBuffer, buffer)) {
      free(buffer);
      return;
    }
  }
  CopyPrompt(buffer, prompt);
  // A showing prompt is replaced by the new one, and an empty edit gets it; text the user entered
  // stays.
  if (Active(edit) || OwnTextEmpty(edit)) ShowPrompt(edit);
}

void EditUpdatePrompt(HWND edit, const wchar_t* prompt) {
  auto* buffer = edit && StoredWindowProc(edit, kPromptEditProc) ? static_cast<wchar_t*>(GetPropW(edit, kBuffer)) : nullptr;
  if (!buffer) return;
  CopyPrompt(buffer, prompt);
  if (Active(edit)) ShowPrompt(edit);
}

bool EditPromptActive(HWND edit) { return edit && Active(edit); }

INT_PTR DlgOnPromptColours(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  const HWND edit = reinterpret_cast<HWND>(params->lParam);
  // user[0] holds the edit this handler was added for, so other edits in the window get 0 and keep
  // their usual colours.
  if (!edit || edit != reinterpret_cast<HWND>(user[0]) || !Active(edit)) return 0;
  const HDC dc = reinterpret_cast<HDC>(params->wParam);
  if (window->Themed()) {
    SetTextColor(dc, L_DARK_DISABLED_TEXT);
    SetBkColor(dc, L_DARK_FIELD);
    // DC_BRUSH is a stock brush that takes its colour from the DC, so there is no brush to create
    // or free.
    SetDCBrushColor(dc, L_DARK_FIELD);
    return reinterpret_cast<INT_PTR>(GetStockObject(DC_BRUSH));
  }
  SetTextColor(dc, RGB(0x55, 0x55, 0x55));
  return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
}

void DlgSetCuePrompt(LWindow* window, HWND edit, const wchar_t* prompt) {
  if (!window || !edit) return;
  if (IsWindowsVistaOrLater()) {
    // TRUE keeps the cue visible under focus, matching the true given to EditSetPrompt below.
    SendMessageW(edit, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(prompt));
    return;
  }
  EditSetPrompt(edit, prompt, true);
  const INT_PTR key = reinterpret_cast<INT_PTR>(edit);
  // The edit's handle is the key, so setting a prompt again does not add a second handler for the
  // same edit.
  if (!HasMessageHandler(window->Hooks(), WM_CTLCOLOREDIT, &DlgOnPromptColours, key))
    AddMessageHandlerData(window->Hooks(), WM_CTLCOLOREDIT, &DlgOnPromptColours, key);
}

void DlgSetCuePromptById(LWindow* window, UINT id, const wchar_t* prompt) {
  if (window && window->Window()) DlgSetCuePrompt(window, GetDlgItem(window->Window(), static_cast<int>(id)), prompt);
}
