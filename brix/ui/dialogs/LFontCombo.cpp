/*
 * Fills a combo box with the installed TrueType families and draws each name in its own face.
 * InitFontCombo hooks WM_DRAWITEM and calls FillFontCombo, which enumerates the fonts into
 * LFontLists, sorts them and copies the names into the combo. Symbol fonts are kept in a second
 * list and marked by item data 1. Drawing relies on the combo's text and item data alone, so it
 * does not touch the lists.
 */
#include "ui/dialogs/LFontCombo.h"

#include <algorithm>
#include <cwchar>
#include <new>
#include <vector>

#include "ui/theme/LThemedCombo.h"
#include "ui/window/LWindow.h"

namespace {

// Reads next before deleting the node and leaves the head null, so the list can be filled again at
// once.
void FreeList(LFontNameNode** head) {
  while (*head) {
    LFontNameNode* next = (*head)->next;
    delete *head;
    *head = next;
  }
}

bool ListContains(const LFontNameNode* node, const wchar_t* name) {
  for (; node; node = node->next)
    if (_wcsicmp(node->name, name) == 0) return true;
  return false;
}

// Adds at the front, so the order is reversed until Sort runs. Names too long for the node are
// cut, and if memory runs out the list stays as it was.
bool Prepend(LFontNameNode** head, const wchar_t* name) {
  auto* node = new (std::nothrow) LFontNameNode;
  if (!node) return false;
  wcsncpy(node->name, name, sizeof node->name / sizeof node->name[0] - 1);
  node->name[sizeof node->name / sizeof node->name[0] - 1] = 0;
  node->next = *head;
  *head = node;
  return true;
}

// Sorts pointers to the nodes and then changes only their links; no name is copied.
void SortList(LFontNameNode** head) {
  std::vector<LFontNameNode*> nodes;
  for (LFontNameNode* n = *head; n; n = n->next) nodes.push_back(n);
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const LFontNameNode* a, const LFontNameNode* b) { return _wcsicmp(a->name, b->name) < 0; });
  LFontNameNode* next = nullptr;
  // Relinks from the back: for Arial, Calibri, Verdana, Verdana gets a null next, Calibri points
  // to Verdana and Arial to Calibri, which leaves Arial as the new head.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    (*it)->next = next;
    next = *it;
  }
  *head = next;
}

int CALLBACK CollectFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD fontType, LPARAM lParam) {
  // EnumFontFamiliesExW passes a structure that begins with the LOGFONTW, so the cast gives access
  // to the script name. Returning 1 keeps the enumeration going.
  const auto* full = reinterpret_cast<const ENUMLOGFONTEXW*>(font);
  reinterpret_cast<LFontLists*>(lParam)->AddFamily(full->elfLogFont.lfFaceName, full->elfScript, fontType);
  return 1;
}

INT_PTR OnFontComboDrawItem(LWindow* window, const LMessageParams* params, INT_PTR*) {
  if (params->wParam != L_FONT_COMBO_ID) return 0;
  return DrawFontComboItem(window, reinterpret_cast<const DRAWITEMSTRUCT*>(params->lParam)) ? 1 : 0;
}

HFONT MakeFace(const wchar_t* face, int height) {
  LOGFONTW font = {};
  // A negative height asks for character height rather than cell height. At least 1 is used
  // because 0 would select a default size. The caller deletes the font.
  font.lfHeight = -std::max(height, 1);
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectW(&font);
}

// The text at x, centred vertically in the rectangle, in the font.
void DrawNameAt(HDC dc, HFONT font, const wchar_t* text, int x, const RECT& rect, int* right) {
  const HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SIZE size = {};
  GetTextExtentPoint32W(dc, text, int(wcslen(text)), &size);
  // In a rectangle from 0 to 20, text 16 high starts at 2. Taller text gets a start above the
  // rectangle and is clipped.
  const int y = rect.top + (rect.bottom - rect.top - size.cy) / 2;
  ExtTextOutW(dc, x, y, ETO_CLIPPED, &rect, text, UINT(wcslen(text)), nullptr);
  if (right) *right = x + size.cx;
  // The old font must be back in the DC before the caller deletes this one.
  if (old) SelectObject(dc, old);
}

}  // namespace

void LFontLists::Clear() {
  FreeList(&all);
  FreeList(&symbols);
}

// Takes TrueType families only, and leaves out names starting with "@", which mark faces for
// vertical writing, or with ".". The result tells whether the name was added to the main list.
bool LFontLists::AddFamily(const wchar_t* name, const wchar_t* script, DWORD fontType) {
  if (!name || !*name || !(fontType & TRUETYPE_FONTTYPE)) return false;
  if (name[0] == L'@' || name[0] == L'.') return false;
  // The enumeration can report a family once for each script. The first report is kept, so it
  // alone decides whether the family counts as a symbol font.
  if (ListContains(all, name)) return false;
  if (!Prepend(&all, name)) return false;
  if (script && _wcsicmp(script, L"Symbol") == 0) Prepend(&symbols, name);
  return true;
}

void LFontLists::Sort() {
  SortList(&all);
  SortList(&symbols);
}

bool LFontLists::Contains(const wchar_t* name) const { return name && ListContains(all, name); }
bool LFontLists::IsSymbol(const wchar_t* name) const { return name && ListContains(symbols, name); }

int LFontLists::Count() const {
  int count = 0;
  for (const LFontNameNode* n = all; n; n = n->next) ++count;
  return count;
}

bool InitFontCombo(LFontLists* lists, LWindow* dialog) {
  if (!lists || !dialog || !dialog->Window() || !GetDlgItem(dialog->Window(), L_FONT_COMBO_ID)) return false;
  // Asking first keeps a second call for the same dialog from adding the hook twice.
  if (!HasMessageHandler(dialog->Hooks(), WM_DRAWITEM, &OnFontComboDrawItem, 0))
    AddMessageHandler(dialog->Hooks(), WM_DRAWITEM, &OnFontComboDrawItem);
  if (dialog->Themed()) {
    ThemeDropDownListCombo(dialog, L_FONT_COMBO_ID);
    // The combo's items are the font combo's own drawing.
    if (LThemedCombo* themed = ThemedComboOf(GetDlgItem(dialog->Window(), L_FONT_COMBO_ID))) themed->drawItems = false;
  }
  // Finding no fonts still counts as success; only the -1 for a missing list, window or combo
  // fails.
  return FillFontCombo(lists, dialog) >= 0;
}

// Can be called again, since the combo and both lists are emptied first. Returns how many names
// the combo took, or -1 if something needed is missing.
int FillFontCombo(LFontLists* lists, LWindow* dialog) {
  if (!lists || !dialog || !dialog->Window()) return -1;
  const HWND combo = GetDlgItem(dialog->Window(), L_FONT_COMBO_ID);
  if (!combo) return -1;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  lists->Clear();
  LOGFONTW query = {};
  query.lfCharSet = DEFAULT_CHARSET;
  query.lfPitchAndFamily = DEFAULT_PITCH;
  const HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(dc, &query, &CollectFamily, reinterpret_cast<LPARAM>(lists), 0);
  ReleaseDC(nullptr, dc);
  lists->Sort();
  int count = 0;
  // Stops repainting for every added name; the full repaint is requested once drawing is back on.
  SendMessageW(combo, WM_SETREDRAW, FALSE, 0);
  for (const LFontNameNode* n = lists->all; n; n = n->next) {
    const LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n->name));
    if (index < 0) continue;
    // Uses the index the combo returned, so the mark lands on the right item even if the combo
    // orders its strings itself.
    SendMessageW(combo, CB_SETITEMDATA, WPARAM(index), lists->IsSymbol(n->name) ? 1 : 0);
    ++count;
  }
  SendMessageW(combo, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(combo, nullptr, TRUE);
  return count;
}

bool DrawFontComboItem(LWindow* dialog, const DRAWITEMSTRUCT* item) {
  // An itemID of -1 means there is no item to draw, as in an empty combo.
  if (!dialog || !item || item->CtlID != L_FONT_COMBO_ID || item->itemID == UINT(-1)) return false;
  const HWND combo = item->hwndItem;
  const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, item->itemID, 0);
  // CB_GETLBTEXT takes no buffer size, so the length is checked beforehand. The buffer holds 128
  // characters, which leaves 127 for the name.
  if (length < 0 || length >= LF_FACESIZE * 4) return false;
  wchar_t name[LF_FACESIZE * 4] = {};
  SendMessageW(combo, CB_GETLBTEXT, item->itemID, reinterpret_cast<LPARAM>(name));
  const bool symbol = SendMessageW(combo, CB_GETITEMDATA, item->itemID, 0) == 1;

  const HDC dc = item->hDC;
  const bool dark = dialog->Themed();
  COLORREF text, back;
  if (dark) {
    text = 0xFFFFFF;
    back = 0x303030;
  } else if (item->itemState & ODS_SELECTED) {
    text = GetSysColor(COLOR_HIGHLIGHTTEXT);
    back = GetSysColor(COLOR_HIGHLIGHT);
  } else {
    text = GetSysColor(COLOR_WINDOWTEXT);
    back = GetSysColor(COLOR_WINDOW);
  }
  if (item->itemState & ODS_DISABLED) text = GetSysColor(COLOR_GRAYTEXT);
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldText = SetTextColor(dc, text);
  const COLORREF oldBack = SetBkColor(dc, back);
  // With no text, ETO_OPAQUE just fills the rectangle with the background colour. The names are
  // then drawn transparently over it.
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &item->rcItem, nullptr, 0, nullptr);

  // A quarter of the base width is one horizontal dialog unit: a base of 8 gives 8 / 4 + 2, an
  // indent of 4 pixels.
  const int left = item->rcItem.left + LOWORD(GetDialogBaseUnits()) / 4 + 2;
  const int height = item->rcItem.bottom - item->rcItem.top;
  // The closed combo's field uses the dialog's font, so the chosen name looks like the other
  // controls, even for a symbol font.
  if (item->itemState & ODS_COMBOBOXEDIT) {
    const auto font = reinterpret_cast<HFONT>(SendMessageW(dialog->Window(), WM_GETFONT, 0, 0));
    DrawNameAt(dc, font, name, left, item->rcItem, nullptr);
  } else if (symbol) {
    // A symbol face shows no letters: its name in a readable face first.
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    // Sized from the font now in the DC: a height of 16 gives 18.
    const HFONT readable = MakeFace(L"Arial", int(metrics.tmHeight * 1.125));
    int right = left;
    DrawNameAt(dc, readable, name, left, item->rcItem, &right);
    const HFONT own = MakeFace(name, height);
    DrawNameAt(dc, own, name, right + 10, item->rcItem, nullptr);
    if (readable) DeleteObject(readable);
    if (own) DeleteObject(own);
  } else {
    // Uses eight tenths of the row, so a row 20 high gets a 16 pixel face.
    const HFONT own = MakeFace(name, height * 8 / 10);
    DrawNameAt(dc, own, name, left, item->rcItem, nullptr);
    if (own) DeleteObject(own);
  }
  // The DC belongs to the combo, so its colours and mode are put back.
  SetBkColor(dc, oldBack);
  SetTextColor(dc, oldText);
  SetBkMode(dc, oldMode);
  return true;
}
