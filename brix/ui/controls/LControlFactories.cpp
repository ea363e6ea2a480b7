/*
 * Creates the child controls of dialogs with fixed or given styles and, where the window is
 * themed, hands many of them to a theming function. Make does both steps for the common case, and
 * MakeStatic does so for labels, adding the colours. A control that cannot be created comes back
 * as null, while the result of the theming is dropped. Spin edits, trackbars, command links and
 * button rows combine several such steps, some with a fixed relation between the ids of their
 * parts.
 */
#include "ui/controls/LControlFactories.h"

#include <commctrl.h>

#include <cwchar>
#include <new>

#include "gen/LSystemInfo.h"
#include "ui/controls/LSubclassedControls.h"
#include "ui/controls/LWindowSubclass.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LLayoutBox.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemedButton.h"
#include "ui/theme/LThemedCheck.h"
#include "ui/theme/LThemedCombo.h"
#include "ui/theme/LThemedEdit.h"
#include "ui/theme/LThemedListView.h"
#include "ui/theme/LThemedScrollBar.h"
#include "ui/theme/LThemedStatic.h"
#include "ui/theme/LThemedTab.h"
#include "ui/theme/LThemedTrackbar.h"
#include "ui/window/LWindow.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// A null window counts as plain.
bool Dark(LWindow* window) { return window && window->Themed(); }

// Creates the control, then themes it in a dark window: the themer reads the
// style the control was made with.
HWND Make(LWindow* window, const wchar_t* className, const wchar_t* text, UINT id, DWORD style, DWORD exStyle,
          bool (*themer)(LWindow*, UINT)) {
  const HWND control = CreateChildControl(window, className, text, id, style, exStyle);
  // The themer finds the control by id, so the id should be unique in the window. A null themer
  // leaves the control plain in a dark window too.
  if (control && themer && Dark(window)) themer(window, id);
  return control;
}

// The first pair is what the control is made with, the second what the themer is told; they differ
// only in AddStaticWithStyle.
HWND MakeStatic(LWindow* window, const wchar_t* text, UINT id, LStylePair create, LStylePair theme) {
  const HWND control = CreateChildControl(window, L"Static", text, id, create.style, create.exStyle);
  if (control && Dark(window)) {
    const LBrush background(L_DARK_BACKGROUND);
    ThemeStaticControl(window, id, theme, L_DARK_TEXT, background, L_DARK_FIELD);
  }
  return control;
}

// These three bring themers with other signatures or extra arguments to the form that Make takes.
bool ThemeMultiline(LWindow* window, UINT id) { return ThemeMultilineEdit(window, id); }
bool ThemeHorizontalBar(LWindow* window, UINT id) { return ThemeScrollBar(window, id, false); }
bool ThemeVerticalBar(LWindow* window, UINT id) { return ThemeScrollBar(window, id, true); }

}  // namespace

HWND AddPushButton(LWindow* window, const wchar_t* text, UINT id) {
  return Make(window, L"Button", text, id, kChild | WS_TABSTOP | BS_CENTER, 0, &ThemePushButton);
}

HWND AddStyledPushButton(LWindow* window, const wchar_t* text, LButtonStyle style, UINT id) {
  // The style is passed on as given; kChild is not added here, so callers include it themselves,
  // as AddCommandLink does.
  const HWND button = CreateChildControl(window, L"Button", text, id, style.style, 0);
  if (!button) return nullptr;
  // The shield has no style bit and can only be switched on by message once the button exists.
  if (style.shield) SendMessageW(button, BCM_SETSHIELD, 0, TRUE);
  if (Dark(window)) ThemePushButton(window, id);
  return button;
}

HWND AddCheckBox(LWindow* window, const wchar_t* text, UINT id) {
  return Make(window, L"Button", text, id, kChild | WS_TABSTOP | BS_MULTILINE | BS_AUTOCHECKBOX, 0, &ThemeCheckBox);
}

HWND AddRadioButton(LWindow* window, const wchar_t* text, UINT id) {
  return Make(window, L"Button", text, id, kChild | WS_TABSTOP | BS_AUTORADIOBUTTON, 0, &ThemeRadioButton);
}

HWND AddGroupRadioButton(LWindow* window, const wchar_t* text, UINT id) {
  // WS_GROUP starts a new group: buttons made by AddRadioButton right after this one exclude each
  // other and this one, up to the next control with WS_GROUP.
  return Make(window, L"Button", text, id, kChild | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, 0, &ThemeRadioButton);
}

HWND AddGroupBox(LWindow* window, const wchar_t* text, UINT id) {
  // WS_EX_TRANSPARENT delays the painting of the box until the siblings beneath it are painted, as
  // it encloses other controls.
  return Make(window, L"Button", text, id, kChild | WS_GROUP | BS_GROUPBOX, WS_EX_TRANSPARENT, &ThemeGroupBox);
}

HWND AddOwnerDrawIconButton(LWindow* window, UINT id) {
  return Make(window, L"Button", nullptr, id, kChild | WS_TABSTOP | BS_OWNERDRAW | BS_ICON, 0, nullptr);
}

HWND AddEdit(LStylePair style, LWindow* window, UINT id) {
  return Make(window, L"Edit", nullptr, id, style.style, style.exStyle, &ThemeEdit);
}

HWND AddEditAuto(LWindow* window, LStylePair style, UINT id) {
  // Multiline edits have a themer of their own. ES_MULTILINE cannot be changed after creation, so
  // the choice holds for the life of the control.
  return Make(window, L"Edit", nullptr, id, style.style, style.exStyle,
              (style.style & ES_MULTILINE) ? &ThemeMultiline : &ThemeEdit);
}

HWND AddReadOnlyMultilineEdit(LWindow* window, UINT id) {
  return Make(window, L"Edit", nullptr, id,
              kChild | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_WANTRETURN, 0, &ThemeMultiline);
}

HWND AddMultilineEdit(LWindow* window, UINT id) {
  // ES_WANTRETURN makes Enter start a new line instead of pressing the dialog's default button.
  return Make(window, L"Edit", nullptr, id, kChild | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN,
              WS_EX_CLIENTEDGE, &ThemeMultiline);
}

HWND AddSpinEdit(LStylePair style, LWindow* window, UINT id) {
  // The edit gets id + 1 and the up-down the id itself: 1200 gives an edit 1201. UpDownSetup
  // counts on this pairing; it makes the edit the buddy, sets the range and themes both, none of
  // which happens here.
  if (!CreateChildControl(window, L"Edit", nullptr, id + 1, style.style, style.exStyle)) return nullptr;
  return CreateChildControl(window, UPDOWN_CLASSW, nullptr, id,
                            kChild | WS_TABSTOP | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS |
                                UDS_NOTHOUSANDS | UDS_HOTTRACK,
                            0);
}

HWND AddStaticControl(LStylePair style, const wchar_t* text, LWindow* window, UINT id) {
  return MakeStatic(window, text, id, style, style);
}

HWND AddStaticLabel(const wchar_t* text, LWindow* window, UINT id) {
  return MakeStatic(window, text, id, {kChild, 0}, {kChild, 0});
}

HWND AddNotifyStaticLabel(const wchar_t* text, LWindow* window, UINT id) {
  return MakeStatic(window, text, id, {kChild | SS_NOTIFY, 0}, {kChild | SS_NOTIFY, 0});
}

HWND AddStaticWithStyle(LStylePair style, const wchar_t* text, LWindow* window, UINT id) {
  // The extended style goes only to the themer; the control itself is created without it.
  return MakeStatic(window, text, id, {style.style, 0}, style);
}

HWND AddEtchedFrame(LWindow* window, UINT id) {
  return Make(window, L"Static", nullptr, id, kChild | SS_ETCHEDFRAME, WS_EX_TRANSPARENT, &ThemeEtchedLine);
}

HWND AddEtchedFrameOpaque(LWindow* window, UINT id) {
  return Make(window, L"Static", nullptr, id, kChild | SS_ETCHEDFRAME, 0, &ThemeEtchedLine);
}

HWND AddIconStatic(LWindow* window, UINT id, int iconId) {
  wchar_t text[16];
  // An icon static reads its text as a resource name, and "#" with a number names a resource by
  // id: 101 gives "#101". The longest int takes 12 characters with the sign and "#", so 16 are
  // enough.
  swprintf(text, 16, L"#%d", iconId);
  return CreateChildControl(window, L"Static", text, id, kChild | SS_ICON, 0);
}

HWND AddReportListView(LWindow* window, UINT id) {
  // Does not go through Make, so no themer is applied here even in a dark window.
  return CreateChildControl(window, WC_LISTVIEWW, nullptr, id, kChild | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS,
                            WS_EX_CLIENTEDGE);
}

HWND AddListView(LStylePair style, LWindow* window, UINT id) {
  return Make(window, WC_LISTVIEWW, nullptr, id, style.style, style.exStyle, &ThemeIconListView);
}

HWND AddTreeView(DWORD style, LWindow* window, UINT id) {
  return Make(window, WC_TREEVIEWW, nullptr, id, style, WS_EX_CLIENTEDGE, &ThemeTreeView);
}

HWND AddComboBox(LWindow* window, UINT id) {
  DWORD style = kChild | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST;
  const bool dark = Dark(window) && DarkDropDownListAvailable();
  // Owner drawing has to be chosen at creation, which is why the theme is tested first.
  // CBS_HASSTRINGS keeps the item texts in the control, so they can still be set and read as
  // strings. Without dark support the combo is made plain and no themer runs.
  if (dark) style |= CBS_OWNERDRAWFIXED | CBS_HASSTRINGS;
  return Make(window, WC_COMBOBOXW, nullptr, id, style, 0, dark ? &ThemeDropDownListCombo : nullptr);
}

namespace {

const wchar_t kTrackbarProcProperty[] = L"OldTrackbarEraseProc";

LRESULT CALLBACK TrackbarNoEraseProc(HWND trackbar, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!StoredWindowProc(trackbar, kTrackbarProcProperty)) return 0;
  // Claiming that the background is erased keeps the previous procedure from filling it before
  // each paint, which would show as flicker.
  if (message == WM_ERASEBKGND) return 1;
  if (message == WM_DESTROY) {
    // Fetched before RestoreSubclass, because the trackbar must still get its WM_DESTROY after the
    // subclass is gone.
    const WNDPROC previous = StoredWindowProc(trackbar, kTrackbarProcProperty);
    RestoreSubclass(trackbar, kTrackbarProcProperty);
    return CallWindowProcW(previous, trackbar, message, wParam, lParam);
  }
  return CallStoredWindowProc(trackbar, kTrackbarProcProperty, message, wParam, lParam);
}

}  // namespace

bool TrackbarSkipErase(HWND trackbar) { return InstallSubclass(trackbar, kTrackbarProcProperty, &TrackbarNoEraseProc); }

HWND AddTrackbarStyled(DWORD style, LWindow* window, UINT id) {
  const HWND trackbar = CreateChildControl(window, TRACKBAR_CLASSW, nullptr, id, style, 0);
  if (!trackbar) return nullptr;
  // The thumb length can be set only on a trackbar with TBS_FIXEDLENGTH, which AddTrackbar
  // includes; other callers must bring it in their style.
  if (IsRunningUnderWine()) SendMessageW(trackbar, TBM_SETTHUMBLENGTH, 20, 0);
  // Only this trackbar: changing the class brush would reach every trackbar
  // of the process, also those of windows that are not ours to paint.
  TrackbarSkipErase(trackbar);
  if (Dark(window)) ThemeTrackbar(window, id);
  return trackbar;
}

HWND AddTrackbar(LWindow* window, UINT id) {
  // WS_TABSTOP is absent, so the Tab key passes this trackbar by.
  return AddTrackbarStyled(kChild | TBS_NOTICKS | TBS_FIXEDLENGTH, window, id);
}

HWND AddHorizontalScrollBar(LWindow* window, UINT id) {
  return Make(window, L"ScrollBar", nullptr, id, kChild | SBS_HORZ, 0, &ThemeHorizontalBar);
}

HWND AddVerticalScrollBar(LWindow* window, UINT id) {
  return Make(window, L"ScrollBar", nullptr, id, kChild | SBS_VERT, 0, &ThemeVerticalBar);
}

HWND AddTabControl(LWindow* window, UINT id) {
  // The controls shown on the pages are siblings of the tab control; WS_CLIPSIBLINGS keeps it from
  // painting over those above it.
  const HWND tab = Make(window, WC_TABCONTROLW, nullptr, id, kChild | WS_CLIPSIBLINGS | WS_TABSTOP, 0,
                        &ThemeTabControl);
  if (tab) {
    const HWND parent = window->Window();
    // This changes the parent for all its children: from now on its own painting also covers the
    // areas beneath them.
    SetWindowLongPtrW(parent, GWL_STYLE, GetWindowLongPtrW(parent, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_CLIPCHILDREN));
  }
  return tab;
}

HWND AddCustomWindowControl(LWindow* window, UINT id) {
  // The window class "LPC" must be registered before this call, or the creation fails.
  return CreateChildControl(window, L"LPC", nullptr, id, kChild | WS_TABSTOP, WS_EX_CLIENTEDGE);
}

HWND AddCustomWindowStyled(LStylePair style, LWindow* window, UINT id) {
  return CreateChildControl(window, L"LPC", nullptr, id, style.style, style.exStyle);
}

bool AddOkCancelButtonsText(LWindow* window, const wchar_t* okText) {
  // As the default button with IDOK this one answers Enter, and the one with IDCANCEL answers
  // Escape, through the dialog manager.
  const HWND ok = Make(window, L"Button", okText, IDOK, kChild | WS_TABSTOP | BS_CENTER | BS_DEFPUSHBUTTON, 0,
                       &ThemePushButton);
  const HWND cancel = AddPushButton(window, L"Cancel", IDCANCEL);
  return ok && cancel;
}

bool AddOkCancelButtons(LWindow* window) { return AddOkCancelButtonsText(window, L"OK"); }

bool AddOkCancelHelpButtons(LWindow* window) {
  const bool both = AddOkCancelButtons(window);
  // The Help button stands left of the && so that it is created even if one of the other two
  // failed.
  return AddPushButton(window, L"Help", IDHELP) && both;
}

HWND AddCommandLink(LWindow* window, UINT id, const wchar_t* caption, const wchar_t* note) {
  const bool hasNote = note && note[0];
  // BS_COMMANDLINK exists from Windows Vista on. On older systems and under Wine a radio button
  // takes its place, with the note as a label of its own.
  if (IsWindowsVistaOrLater() && !IsRunningUnderWine()) {
    wchar_t text[520];
    if (hasNote)
      swprintf(text, 520, L"%ls\n%ls", caption ? caption : L"", note);
    else
      swprintf(text, 520, L"%ls", caption ? caption : L"");
    return AddStyledPushButton(window, text, {kChild | WS_TABSTOP | BS_CENTER | BS_COMMANDLINK, false}, id);
  }
  const HWND radio = CreateChildControl(window, L"Button", caption, id,
                                        kChild | WS_TABSTOP | BS_TOP | BS_AUTORADIOBUTTON, 0);
  if (!radio) return nullptr;
  // The label takes id + 1000, so 100 needs 1100 to be free in the dialog as well. The forwarder
  // then moves the label along with the radio button; without a note neither is made.
  if (hasNote && AddStaticLabel(note, window, id + 1000)) InstallChildForwarder(window, radio, id + 1000);
  if (Dark(window)) ThemeRadioButton(window, id);
  return radio;
}

// With nothrow a failed allocation gives null instead of an exception, and the items after it keep
// their order.
void AppendControlItem(LLayoutBox* box, int id, const LLayoutItemSpec& spec) {
  // AddItem makes an empty spacer of a null item.
  box->AddItem(new (std::nothrow) LLayoutControlItem(id, spec));
}
