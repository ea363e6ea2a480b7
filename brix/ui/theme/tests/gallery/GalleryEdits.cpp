// The edits section of the themed gallery: an edit and a read-only edit, a
// drop-down list combo, a spin edit (edit and up-down) and a drawn vertical
// scroll bar, with the colours a user should see in each state.
#include "LThemedGallery.h"

#include <commctrl.h>

#include "ui/controls/LDialogBars.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemedCombo.h"
#include "ui/theme/LThemedEdit.h"
#include "ui/theme/LThemedScrollBar.h"
#include "ui/theme/LThemedUpDown.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

bool ThemeVerticalBar(LWindow* window, UINT id) { return ThemeScrollBar(window, id, true); }

// A dark colour under the disabled overlay (0x4B4B4B at 150 of 255).
COLORREF Veiled(COLORREF c) {
  auto channel = [](int v) { return static_cast<BYTE>((v * 105 + 0x4B * 150) / 255); };
  return RGB(channel(GetRValue(c)), channel(GetGValue(c)), channel(GetBValue(c)));
}

}  // namespace

void AddEditSection(LThemedGallery& gallery) {
  gallery.BeginSection("edits", 200, 240);
  const UINT kEdit = 2001, kReadOnly = 2002, kCombo = 2003, kSpin = 2004, kBuddy = 2005, kBar = 2006;

  // Edits: 150 x 24 with a client edge, so the client area starts at (2, 2)
  // of the window and the frame lies at negative client coordinates.
  gallery.AddControl(L"Edit", L"Some text", kChild | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, kEdit, 10, 10, 150, 24,
                     &ThemeEdit);
  gallery.Probe("edit field", kEdit, L_GALLERY_ENABLED, 140, 10, L_DARK_FIELD);
  gallery.Probe("edit outer frame", kEdit, L_GALLERY_ENABLED, -2, 10, RGB(0, 0, 0));
  gallery.Probe("edit inner frame", kEdit, L_GALLERY_ENABLED, -1, 10, L_DARK_FIELD);
  gallery.Probe("edit bottom line", kEdit, L_GALLERY_ENABLED, 60, 21, L_DARK_LIGHT_LINE);
  gallery.Probe("edit field disabled", kEdit, L_GALLERY_DISABLED, 140, 10, L_DARK_FIELD);
  gallery.Probe("edit outer frame disabled", kEdit, L_GALLERY_DISABLED, -2, 10, L_DARK_FIELD);
  gallery.Probe("edit inner frame disabled", kEdit, L_GALLERY_DISABLED, -1, 10, L_DARK_BACKGROUND);
  gallery.Probe("edit bottom line disabled", kEdit, L_GALLERY_DISABLED, 60, 21, L_DARK_HOT_FRAME);

  gallery.AddControl(L"Edit", L"Read only", kChild | ES_AUTOHSCROLL | ES_READONLY, WS_EX_CLIENTEDGE, kReadOnly, 10, 44,
                     150, 24, &ThemeEdit);
  gallery.Probe("read-only field", kReadOnly, L_GALLERY_ENABLED, 140, 10, L_DARK_FIELD);

  // A drop-down list made as the factory makes it in a dark window.
  const HWND combo = gallery.AddControl(L"ComboBox", nullptr,
                                        kChild | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 0,
                                        kCombo, 10, 78, 150, 160, &ThemeDropDownListCombo);
  if (combo) {
    for (const wchar_t* item : {L"First", L"Second", L"Third"})
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    RECT c;
    GetClientRect(combo, &c);
    const int fieldX = c.right - 1 - GetSystemMetrics(SM_CXVSCROLL) - 3, fieldY = c.bottom - 4;
    gallery.Probe("combo field", kCombo, L_GALLERY_ENABLED, fieldX, fieldY, L_DARK_FIELD);
    gallery.Probe("combo outline", kCombo, L_GALLERY_ENABLED, 0, c.bottom / 2, RGB(0, 0, 0));
    gallery.Probe("combo light edge", kCombo, L_GALLERY_ENABLED, c.right - 1, c.bottom / 2, L_DARK_LIGHT_LINE);
    gallery.Probe("combo hot field", kCombo, L_GALLERY_HOT, fieldX, fieldY, L_DARK_TRACK);
    gallery.Probe("combo disabled field", kCombo, L_GALLERY_DISABLED, fieldX, fieldY, L_DARK_BACKGROUND, 1);
    // The drop glyph (the program's chevron, icon 310) centred in the
    // button: a pixel of its left arm, light on the dark button.
    const int buttonLeft = c.right - 1 - GetSystemMetrics(SM_CXVSCROLL), buttonHeight = c.bottom - 1;
    const int glyphX = buttonLeft + (GetSystemMetrics(SM_CXVSCROLL) - 16) / 2, glyphY = (buttonHeight - 16) / 2;
    gallery.Probe("combo drop glyph", kCombo, L_GALLERY_ENABLED, glyphX + 7, glyphY + 9, RGB(214, 214, 214), 40);
  }

  // A spin edit: the buddy ends where the drawn up-down begins.
  gallery.AddControl(L"Edit", L"10", kChild | ES_NUMBER, WS_EX_CLIENTEDGE, kBuddy, 10, 120, 100, 24);
  gallery.AddControl(UPDOWN_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
                     0, kSpin, 110, 120, 18, 24);
  UpDownSetup(&gallery, static_cast<int>(kSpin), 0, 100, 1);
  UpDownSetPos(&gallery, static_cast<int>(kSpin), 10);
  const int m = UpDownSplit({0, 0, 18, 24});
  gallery.Probe("spin middle line", kSpin, L_GALLERY_ENABLED, 4, m, L_DARK_LINE);
  gallery.Probe("spin light edge", kSpin, L_GALLERY_ENABLED, 17, 5, L_DARK_LIGHT_LINE);
  gallery.Probe("spin upper half", kSpin, L_GALLERY_ENABLED, 2, 1, L_DARK_HOT_FRAME, 8);
  // The pointer rests on the middle, which belongs to the lower half. (No
  // press here: the held up-down would count on and change the picture.)
  gallery.Probe("spin hot lower half", kSpin, L_GALLERY_HOT, 2, m + 2, L_DARK_LIGHT_LINE, 8);
  gallery.Probe("spin upper half not hot", kSpin, L_GALLERY_HOT, 2, 1, L_DARK_HOT_FRAME, 8);
  gallery.Probe("spin disabled line", kSpin, L_GALLERY_DISABLED, 4, m, Veiled(L_DARK_LINE), 2);
  gallery.Probe("spin buddy field", kBuddy, L_GALLERY_ENABLED, 80, 10, L_DARK_FIELD);

  // A vertical bar, range 0..100 with a page of 20, at the top.
  const HWND bar = gallery.AddControl(L"ScrollBar", nullptr, WS_CHILD | WS_VISIBLE | SBS_VERT, 0, kBar, 172, 10, 17,
                                      220, &ThemeVerticalBar);
  if (bar) {
    SCROLLINFO info = {sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 20, 0, 0};
    SetScrollInfo(bar, SB_CTL, &info, TRUE);
    SCROLLBARINFO thumb = {};
    thumb.cbSize = sizeof thumb;
    GetScrollBarInfo(bar, OBJID_CLIENT, &thumb);
    const int arrow = GetSystemMetrics(SM_CYVTHUMB);
    gallery.Probe("bar thumb", kBar, L_GALLERY_ENABLED, 8, (thumb.xyThumbTop + thumb.xyThumbBottom) / 2,
                  L_DARK_LIGHT_LINE);
    gallery.Probe("bar track", kBar, L_GALLERY_ENABLED, 8, 180, L_DARK_TRACK);
    gallery.Probe("bar outline", kBar, L_GALLERY_ENABLED, 0, 150, L_DARK_LINE);
    gallery.Probe("bar arrow", kBar, L_GALLERY_ENABLED, 3, 220 - arrow + 2, L_DARK_TRACK);
    gallery.Probe("bar hot arrow", kBar, L_GALLERY_HOT, 3, 220 - arrow + 2, L_DARK_HOT_FRAME);
    gallery.Probe("bar disabled track", kBar, L_GALLERY_DISABLED, 8, 180, Veiled(L_DARK_TRACK), 2);
  }
}
