// Combo box helpers by control id. A combo box that carries the window
// property "Extended" = 1 is an extended combo box (ComboBoxEx): the adders
// of the Extended family, the text reader and ComboSetNumbersOnly use its
// own messages; every other combo box gets the plain messages. Texts at odd
// addresses are copied before they reach Windows.
#pragma once

#include <windows.h>

class LWindow;

// Index of the new item, or CB_ERR / CB_ERRSPACE.
int ComboAddString(const wchar_t* text, LWindow* window, int id);
int ComboAddStringWithData(LWindow* window, const wchar_t* text, int id, LPARAM data);
// Adds each text of a null-terminated list.
void ComboAddStrings(LWindow* window, const wchar_t* const* list, int id);
// Inserts at index 0 of combo 107.
int ComboInsertStringFirst(const wchar_t* text, LWindow* window);
// The item's data; false when the item cannot be read (no control, an index
// out of range), so that data 0 and a failure differ.
bool ComboGetItemData(LWindow* window, int id, int index, LPARAM* data);
// Index of the first item with that data, -1 when none.
int ComboFindItemData(LWindow* window, int id, LPARAM data);
// The item's text (emptied first; a longer text is cut to 259 units);
// false when the item cannot be read.
bool ComboGetItemText(LWindow* window, wchar_t* buffer260, int id, int index);
int ComboSetCurSel(LWindow* window, int id, int index);
int ComboGetCurSel(LWindow* window, int id);
int ComboDeleteString(LWindow* window, int id, int index);
int ComboGetCount(LWindow* window, int id);
// Exact match from the start; -1 when not found.
int ComboFindString(const wchar_t* text, LWindow* window, int id);
// Selects the item with exactly that text; item 0 when there is none.
void ComboSelectString(const wchar_t* text, LWindow* window, int id);
// Empties the list and removes its separator lines with their hooks.
void ComboResetContent(LWindow* window, int id);
// The combo's edit field takes digits only.
void ComboSetNumbersOnly(LWindow* window, int id);

bool IsExtendedCombo(HWND combo);
int ComboAddStringExtended(LWindow* window, const wchar_t* text, int id);
int ComboAddStringWithDataExtended(LWindow* window, const wchar_t* text, int id, LPARAM data);
void ComboAddStringsExtended(LWindow* window, const wchar_t* const* list, int id);
// Registers the extended combo class.
bool InitExtendedComboClasses();
