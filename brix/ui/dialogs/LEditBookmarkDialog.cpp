/*
 * Lets the user change a bookmark's name and colour in a modal dialog. The constructor copies the
 * starting values, OnInitDialog creates and measures the controls, and LayoutContent places them.
 * New values reach name_ and colour_ only once OnOK accepts the text. labelWidth_ links the steps:
 * it has to be measured before LayoutContent runs, because the fields start to the right of it.
 */
#include "ui/dialogs/LEditBookmarkDialog.h"

#include <algorithm>
#include <cwchar>

#include "ui/controls/LDialogControls.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LTooltips.h"

namespace {

// GetDC does not select the window's font by itself, so it is fetched and selected before
// measuring. Gives 0 when no DC is available.
int BookmarkTextWidth(HWND window, const wchar_t* text) {
  HDC dc = GetDC(window);
  if (!dc) return 0;
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
  SIZE size = {};
  GetTextExtentPoint32W(dc, text, int(wcslen(text)), &size);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return size.cx;
}

}  // namespace

// Trims in place and removes spaces only, so tabs stay. For "  ab " start is 2 and length ends at
// 4: two characters move to the front and name[2] becomes the terminator. A name made only of
// spaces ends up empty and gives false.
bool TrimBookmarkName(wchar_t* name) {
  size_t start = 0, length = wcslen(name);
  while (start < length && name[start] == L' ') ++start;
  while (length > start && name[length - 1] == L' ') --length;
  // Source and target can overlap, which wmemmove allows.
  wmemmove(name, name + start, length - start);
  name[length - start] = 0;
  return name[0] != 0;
}

LEditBookmarkDialog::LEditBookmarkDialog(const wchar_t* name, COLORREF colour) : colour_(colour), swatch_(colour) {
  if (name) wcsncpy(name_, name, 259);
}

bool LEditBookmarkDialog::Run(HWND owner) {
  return LDialog::RunModalTemplateChars(this, owner, 50, 8.5);
}

void LEditBookmarkDialog::OnInitDialog() {
  SetTitle(L"Edit Bookmark");
  const DWORD child = WS_CHILD | WS_VISIBLE;
  CreateChildControl(this, L"Static", L"Name:", kNameLabel, child | SS_NOPREFIX, 0);
  HWND edit = CreateChildControl(this, L"Edit", name_, kNameEdit, child | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
  // Together with the terminator this fills the 260-character buffer that OnOK reads into.
  if (edit) SendMessageW(edit, EM_LIMITTEXT, 259, 0);
  CreateChildControl(this, L"Static", L"Color:", kColourLabel, child | SS_NOPREFIX, 0);
  CreateChildControl(this, kCustomWindowClass, L"", kSwatch, child | WS_TABSTOP, 0);
  swatch_.Attach(this, kSwatch);
  CreateChildControl(this, L"Static", L"", kSeparator, child | SS_ETCHEDHORZ, 0);
  CreateChildControl(this, L"Button", L"OK", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0);
  CreateChildControl(this, L"Button", L"Cancel", IDCANCEL, child | WS_TABSTOP, 0);
  CreateChildControl(this, L"Button", L"Help", IDHELP, child | WS_TABSTOP, 0);
  labelWidth_ = std::max(BookmarkTextWidth(Window(), L"Name:"), BookmarkTextWidth(Window(), L"Color:"));
  // Wider when the labels need it.
  const int margin = std::max(DlgUnitsToPixelsX(Window(), 8), 2 * DlgUnitsToPixelsX(Window(), 4));
  // With margins of 16, labels of 40, a gap of 8 and a field of 240 pixels, needed is 320. A
  // client area of 300 then makes the frame 20 wider, since the borders keep their size.
  const int needed = 2 * margin + labelWidth_ + DlgUnitsToPixelsX(Window(), 4) + DlgUnitsToPixelsX(Window(), 120);
  RECT client = {};
  GetClientRect(Window(), &client);
  if (needed > client.right) {
    RECT frame = {};
    GetWindowRect(Window(), &frame);
    SetWindowPos(Window(), nullptr, 0, 0, frame.right - frame.left + needed - client.right, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(Window(), &client);
  }
  LayoutContent(0, 0, client.right, client.bottom);
  CentreOnParent();
  if (edit) {
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
  }
}

void LEditBookmarkDialog::LayoutContent(int, int, int width, int height) {
  HWND window = Window();
  if (!window) return;
  const int margin = std::max(DlgUnitsToPixelsX(window, 8), 2 * DlgUnitsToPixelsX(window, 4));
  const int gap = DlgUnitsToPixelsY(window, 4);
  const int rowHeight = DlgUnitsToPixelsY(window, 12);
  const int fieldWidth = DlgUnitsToPixelsX(window, 120);
  const int fieldLeft = margin + labelWidth_ + DlgUnitsToPixelsX(window, 4);
  int y = gap;
  const UINT rows[2][2] = {{kNameLabel, kNameEdit}, {kColourLabel, kSwatch}};
  for (const auto& row : rows) {
    // The label starts 2 pixels lower than its field but ends at the same bottom edge.
    MoveWindow(GetDlgItem(window, row[0]), margin, y + 2, labelWidth_, rowHeight - 2, TRUE);
    MoveWindow(GetDlgItem(window, row[1]), fieldLeft, y, fieldWidth, rowHeight, TRUE);
    y += rowHeight + gap;
  }
  const int buttonsTop = height - DlgUnitsToPixelsY(window, 7 + 14);
  MoveWindow(GetDlgItem(window, kSeparator), margin, buttonsTop - gap, width - 2 * margin, 2, TRUE);
  LayoutDialogButtons(this, 0, 0, width, height);
}

bool LEditBookmarkDialog::OnOK() {
  wchar_t name[260] = {};
  GetDlgItemTextW(Window(), kNameEdit, name, 260);
  // Only the local copy is trimmed, so a refused name leaves the edit's text, name_ and colour_ as
  // they were.
  if (!TrimBookmarkName(name)) {
    DlgShowBalloonWarning(this, kNameEdit, L"You must type a name for your bookmark.", nullptr);
    return false;
  }
  wcsncpy(name_, name, 259);
  colour_ = swatch_.Colour();
  return true;
}

void LEditBookmarkDialog::OnHelp() { OpenHelpTopic(L"bookmarks"); }
