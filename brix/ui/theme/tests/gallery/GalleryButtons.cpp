// The buttons section of the themed gallery: push buttons (the blue OK
// button and a grey one), an icon button and a drop button, check boxes
// and radio buttons checked and not, a label, a group box and an etched
// line, with the colours a user should see in each state.
#include "LThemedGallery.h"

#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LIconButton.h"
#include "ui/draw/LBrush.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemedButton.h"
#include "ui/theme/LThemedCheck.h"
#include "ui/theme/LThemedStatic.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

// AddControl takes a themer of the form (window, id), so the styles and colours that
// ThemeStaticControl also needs are bound here.
bool ThemeLabel(LWindow* window, UINT id) {
  const LBrush background(L_DARK_BACKGROUND);
  return ThemeStaticControl(window, id, {WS_CHILD | WS_VISIBLE, 0}, L_DARK_TEXT, background, L_DARK_FIELD);
}

bool MakeIconButton(LWindow* window, UINT id) { return DlgMakeIconButton(window, id, 0, 0); }

// A dark colour under the disabled overlay (0x4B4B4B at 150 of 255).
COLORREF Covered(COLORREF c) {
  // The weights 105 and 150 add up to 255, and the division drops the fraction: a channel of 0
  // becomes 44, 255 becomes 149, and 0x4B stays as it is.
  auto channel = [](int v) { return static_cast<BYTE>((v * 105 + 0x4B * 150) / 255); };
  return RGB(channel(GetRValue(c)), channel(GetGValue(c)), channel(GetBValue(c)));
}

}  // namespace

void AddButtonSection(LThemedGallery& gallery) {
  // This has to come first: AddControl makes nothing without a section, and places its controls
  // relative to the corner of the latest one. Probe coordinates, in turn, count from the client
  // area of their control.
  gallery.BeginSection("buttons", 310, 240);
  const UINT kOther = 1001, kTool = 1009, kChecked = 1002, kUnchecked = 1003, kRadioOn = 1004, kRadioOff = 1005,
             kLabel = 1006, kGroup = 1007, kLine = 1008;

  gallery.AddControl(L"Button", L"OK", kChild | BS_DEFPUSHBUTTON, 0, IDOK, 10, 10, 90, 28, &ThemePushButton);
  gallery.Probe("ok face", IDOK, L_GALLERY_ENABLED, 4, 4, L_DARK_OK_FACE);
  gallery.Probe("ok hot", IDOK, L_GALLERY_HOT, 4, 4, L_DARK_ACCENT);
  gallery.Probe("ok pressed", IDOK, L_GALLERY_PRESSED, 4, 4, L_DARK_OK_PRESSED);
  gallery.Probe("ok disabled", IDOK, L_GALLERY_DISABLED, 4, 4, L_DARK_TRACK);

  gallery.AddControl(L"Button", L"Cancel", kChild | BS_PUSHBUTTON, 0, kOther, 110, 10, 90, 28, &ThemePushButton);
  gallery.Probe("grey face", kOther, L_GALLERY_ENABLED, 4, 4, L_DARK_LIGHT_LINE);
  // The corner pixel lies on the outline, while 4, 4 is already inside the face.
  gallery.Probe("grey outline", kOther, L_GALLERY_ENABLED, 0, 0, L_DARK_LINE);
  // The hot face has different colours at its top and bottom, so it is probed in two rows. In a
  // button 28 high, rows 1 and 26 lie just inside the outline.
  gallery.Probe("grey hot top", kOther, L_GALLERY_HOT, 4, 1, 0x6E6E6E, 2);
  gallery.Probe("grey hot bottom", kOther, L_GALLERY_HOT, 4, 26, L_DARK_HOT_FRAME, 2);
  gallery.Probe("grey pressed top", kOther, L_GALLERY_PRESSED, 4, 1, L_DARK_TRACK, 2);
  gallery.Probe("grey disabled", kOther, L_GALLERY_DISABLED, 4, 4, L_DARK_TRACK);

  gallery.AddControl(L"Button", L"Tool", kChild | BS_PUSHBUTTON, 0, kTool, 210, 10, 90, 28, &MakeIconButton);
  gallery.Probe("icon button face", kTool, L_GALLERY_ENABLED, 4, 4, L_DARK_LIGHT_LINE);

  // Added without a themer, because AddControl would call it at once and the box is to be checked
  // before it is themed. The radio button that is on is made the same way.
  gallery.AddControl(L"Button", L"Checked box", kChild | BS_AUTOCHECKBOX, 0, kChecked, 10, 50, 140, 20);
  SendMessageW(GetDlgItem(gallery.Window(), kChecked), BM_SETCHECK, BST_CHECKED, 0);
  ThemeCheckBox(&gallery, kChecked);
  gallery.AddControl(L"Button", L"Unchecked box", kChild | BS_AUTOCHECKBOX, 0, kUnchecked, 10, 76, 140, 20,
                     &ThemeCheckBox);
  // WS_GROUP starts a new radio group here; the next button lacks the style and so joins this
  // group.
  gallery.AddControl(L"Button", L"Radio on", kChild | BS_AUTORADIOBUTTON | WS_GROUP, 0, kRadioOn, 160, 50, 140, 20);
  SendMessageW(GetDlgItem(gallery.Window(), kRadioOn), BM_SETCHECK, BST_CHECKED, 0);
  ThemeRadioButton(&gallery, kRadioOn);
  gallery.AddControl(L"Button", L"Radio off", kChild | BS_AUTORADIOBUTTON, 0, kRadioOff, 160, 76, 140, 20,
                     &ThemeRadioButton);

  // The box of the look in use, placed as the painter places it.
  const HWND dialog = gallery.Window();
  const int s = CheckBoxSize(ThemedCheckNewLook(), DlgUnitsToPixelsY(dialog, 8), CharsToPixelsX(dialog, 1.4f));
  // 20 is the height of the check boxes and radio buttons. A box of 13 gives top = 3, and its
  // middle row is 3 + 6 = 9.
  const int top = (20 - s) / 2;
  // The old look's mark is larger than its box and centred on it.
  const int m = ThemedCheckNewLook() ? s : CharsToPixelsX(dialog, 1.87f);
  const LCheckMarkStrokes mark = CheckMarkStrokes(m);
  // A mark larger than the box starts outside it: with s = 13, m = 17 and top = 3, the mark begins
  // at -2, 1. In the new look m equals s, so it begins at 0, top.
  const int markLeft = (s - m) / 2, markTop = top + (s - m) / 2;
  gallery.Probe("tick", kChecked, L_GALLERY_ENABLED, markLeft + int(mark.x2), markTop + int(mark.y2) - 1, L_DARK_TEXT,
                60);
  gallery.Probe("box outline", kUnchecked, L_GALLERY_ENABLED, 0, top + s / 2, RGB(0, 0, 0));
  // The light edge is expected at x = s, not s - 1: with the outline at 0, the box spans s + 1
  // columns.
  gallery.Probe("box edge", kUnchecked, L_GALLERY_ENABLED, s, top + s / 2, L_DARK_LIGHT_LINE);
  gallery.Probe("box field", kUnchecked, L_GALLERY_ENABLED, s / 2, top + s / 2, L_DARK_FIELD);
  gallery.Probe("box hot", kUnchecked, L_GALLERY_HOT, s / 2, top + s / 2, L_DARK_TRACK);
  gallery.Probe("box pressed", kUnchecked, L_GALLERY_PRESSED, s / 2, top + s / 2, L_DARK_LINE);
  gallery.Probe("box disabled", kUnchecked, L_GALLERY_DISABLED, s / 2, top + s / 2, Covered(L_DARK_FIELD), 2);
  gallery.Probe("dot", kRadioOn, L_GALLERY_ENABLED, s / 2, top + s / 2, L_DARK_TEXT, 60);
  gallery.Probe("circle field", kRadioOff, L_GALLERY_ENABLED, s / 2, top + s / 2, L_DARK_FIELD);
  gallery.Probe("circle hot", kRadioOff, L_GALLERY_HOT, s / 2, top + s / 2, L_DARK_TRACK);
  gallery.Probe("circle disabled", kRadioOff, L_GALLERY_DISABLED, s / 2, top + s / 2, Covered(L_DARK_FIELD), 2);

  gallery.AddControl(L"Static", L"A themed label", WS_CHILD | WS_VISIBLE, 0, kLabel, 10, 104, 140, 20, &ThemeLabel);
  // Near the right end of the label, which is 140 wide, to stay clear of the text.
  gallery.Probe("label background", kLabel, L_GALLERY_ENABLED, 138, 2, L_DARK_BACKGROUND);

  // The id is fixed, since DlgMakeDropButton takes only the window and cannot be told another one.
  gallery.AddControl(L"Button", L"Drop", kChild | BS_PUSHBUTTON, 0, L_DROP_BUTTON_ID, 160, 100, 140, 28);
  DlgMakeDropButton(&gallery);
  const int w = DropZoneWidth();
  // The arrow is centred in a zone of width w at the right end of the button. With w = 20 the
  // probe is at x = 140 - 20 + 10 = 130, one row below the middle of the 28 rows.
  gallery.Probe("drop arrow", L_DROP_BUTTON_ID, L_GALLERY_ENABLED, 140 - w + w / 2, 14 + 1, L_DARK_SECONDARY_TEXT);
  gallery.Probe("drop arrow disabled", L_DROP_BUTTON_ID, L_GALLERY_DISABLED, 140 - w + w / 2, 14 + 1,
                L_DARK_DISABLED_TEXT);

  gallery.AddControl(L"Button", L"Group", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, WS_EX_TRANSPARENT, kGroup, 10, 140, 290,
                     70, &ThemeGroupBox);
  // The frame is two pixels thick, light outside and dark inside, so columns 0 and 1 are probed
  // separately. Row 40 is well below the caption, and row 69 is the last of the 70.
  gallery.Probe("group outer frame", kGroup, L_GALLERY_ENABLED, 0, 40, L_DARK_LIGHT_LINE);
  gallery.Probe("group inner frame", kGroup, L_GALLERY_ENABLED, 1, 40, L_DARK_LINE);
  gallery.Probe("group bottom", kGroup, L_GALLERY_ENABLED, 150, 69, L_DARK_LIGHT_LINE);

  gallery.AddControl(L"Static", L"", WS_CHILD | WS_VISIBLE | SS_ETCHEDFRAME, 0, kLine, 10, 222, 290, 8,
                     &ThemeEtchedLine);
  // The line is drawn in the top two rows of the control, dark above light; the other six rows are
  // not probed.
  gallery.Probe("etched dark", kLine, L_GALLERY_ENABLED, 100, 0, L_DARK_LINE);
  gallery.Probe("etched light", kLine, L_GALLERY_ENABLED, 100, 1, L_DARK_LIGHT_LINE);
}
