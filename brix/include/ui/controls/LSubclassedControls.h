// Standard controls given extra behaviour by a subclass whose state lives in
// the control's own window properties (see LWindowSubclass.h): the in-place
// edit, the edit with a cue prompt, the command edit, the child forwarder and
// the separator lines of combo lists. Each subclass restores the previous
// procedure and removes its properties and heap records on WM_DESTROY.
#pragma once

#include <windows.h>

#include <cstdint>

class LWindow;
struct LMessageParams;

// In-place edit: while visible it keeps Tab, Enter and Escape, sends
// acceptCommand (0: none) to the window on Tab, Enter (unless the edit has
// ES_WANTRETURN), a click outside it and the loss of the focus, and
// cancelCommand on Escape. Installed once; false when already installed.
bool DlgSetInlineEdit(LWindow* window, HWND edit, UINT acceptCommand, UINT cancelCommand);
// Takes the in-place subclass off the control id of the window.
void DlgRemoveInlineEdit(LWindow* window, UINT id);
LRESULT CALLBACK InlineEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam);

// Cue prompt: an edit without text shows the prompt (at most 259 characters)
// and answers an empty text while it does. whenFocused: the prompt stays
// while the edit has the focus, until the user types.
void EditSetPrompt(HWND edit, const wchar_t* prompt, bool whenFocused);
// Replaces the prompt of an edit that has one; a showing prompt changes at once.
void EditUpdatePrompt(HWND edit, const wchar_t* prompt);
// Whether the edit shows its prompt now.
bool EditPromptActive(HWND edit);
// The system's cue banner where the system has one; elsewhere (and under
// Wine) EditSetPrompt with the prompt kept while focused, and the prompt's
// colours answered by the window (DlgOnPromptColours).
void DlgSetCuePrompt(LWindow* window, HWND edit, const wchar_t* prompt);
void DlgSetCuePromptById(LWindow* window, UINT id, const wchar_t* prompt);
// WM_CTLCOLOREDIT hook (user value 1: the edit): while the edit shows its
// prompt, grey text on the field colour when dark (0xA0A0A0 on 0x303030),
// 0x555555 on the window colour when plain; otherwise 0.
INT_PTR DlgOnPromptColours(LWindow* window, const LMessageParams* params, INT_PTR* user);

// Command edit: installs the subclass once (false when already there); each
// behaviour is on while its property is set ("ClickCommand",
// "DblClkCommand", "ContextMenuCommand", "HandleSelectAll",
// "IMEEditTextChanged").
bool InstallCommandEdit(HWND edit);
// The command edit on control 2004 with the click command 2019.
void MakeClickableEdit2004(LWindow* window);
// Hangul as the input method composes it: the Jamo, compatibility Jamo,
// Jamo extended-A and -B blocks and the syllables.
bool IsHangulCharacter(uint32_t character);
// A Korean composition step reports the text change this long after the
// last one, not at every keystroke.
constexpr UINT L_HANGUL_CHANGE_DELAY_MS = 2000;
// The process-wide text-changed flag of the command edits.
bool CommandEditTextChanged();
void SetCommandEditTextChanged(bool changed);

// Keeps the control subControlId beside the subclassed control: moved with
// it (12 by 17 dialog units in, the rest of its size), while the subclassed
// control keeps a height of 10 dialog units. Installed once.
bool InstallChildForwarder(LWindow* window, HWND control, UINT subControlId);

// Separator lines in a combo box's list, under at most 10 items.
constexpr int L_COMBO_SEPARATOR_MAX = 10;
void ComboAddSeparator(LWindow* window, UINT comboId, int itemIndex);
void ComboAddSeparatorAfterLast(LWindow* window, UINT comboId);
void ComboRemoveSeparators(LWindow* window, UINT comboId);
// The number of separators of a combo (0 without a record).
int ComboSeparatorCount(HWND combo);
// WM_CTLCOLORLISTBOX hook (user value 1: the combo id) that answers a brush
// with the separator lines for the combo's drop-down list.
INT_PTR ComboSeparatorColours(LWindow* window, const LMessageParams* params, INT_PTR* user);
