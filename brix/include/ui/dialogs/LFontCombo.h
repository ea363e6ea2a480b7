// The font-list combo box: combo 1000 of a dialog (owner-drawn, with
// strings) lists the installed TrueType families, each drawn in its own
// face; symbol families show their name in a readable face first.
#pragma once

#include <windows.h>

class LWindow;

// The id of the combo.
constexpr UINT L_FONT_COMBO_ID = 1000;

// A singly linked list of face names.
struct LFontNameNode {
  LFontNameNode* next;
  wchar_t name[LF_FACESIZE > 260 ? LF_FACESIZE : 260];
};

// All families and the symbol families, each sorted without regard to case.
struct LFontLists {
  LFontNameNode* all = nullptr;
  LFontNameNode* symbols = nullptr;

  LFontLists() = default;
  ~LFontLists() { Clear(); }
  LFontLists(const LFontLists&) = delete;
  LFontLists& operator=(const LFontLists&) = delete;

  void Clear();
  // Takes a family the system enumerated: only TrueType, no vertical face
  // (a leading "@") or hidden one (a leading "."), each name once; the script
  // "Symbol" adds it to the symbol list too. False when it was refused.
  bool AddFamily(const wchar_t* name, const wchar_t* script, DWORD fontType);
  void Sort();
  bool Contains(const wchar_t* name) const;
  bool IsSymbol(const wchar_t* name) const;
  int Count() const;
};

// Hooks WM_DRAWITEM of combo 1000 to DrawFontComboItem, themes the combo when
// the dialog is dark, then FillFontCombo. False without the combo.
bool InitFontCombo(LFontLists* lists, LWindow* dialog);
// Empties the combo and the lists, enumerates the screen's families, and
// lists every accepted name (item data 1 for symbol families, 0 otherwise).
// The number of names, or -1 without the combo.
int FillFontCombo(LFontLists* lists, LWindow* dialog);
// Draws one item of combo 1000; false for other controls or no item.
bool DrawFontComboItem(LWindow* dialog, const DRAWITEMSTRUCT* item);
