/*
 * Opens dialog objects from templates built in memory or from resources, and themes their controls
 * dark. Every route hands the object to SharedDialogProc as the creation parameter; the modal ones
 * return when the dialog ends, the modeless ones once the window exists. For theming,
 * ThemeChildControlProc is called per child window, ChooseChildThemer picks a themer from class
 * and style, and ApplyChildThemer runs it if the object is still marked as themed. The dark
 * background comes from message hooks kept on the object itself, so they can be added or removed
 * apart from the controls.
 */
#include "ui/window/LDialog.h"

#include <commctrl.h>

#include <cstring>
#include <cwchar>

#include "ui/draw/LBrush.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemeApi.h"
#include "ui/theme/LThemedButton.h"
#include "ui/theme/LThemedCheck.h"
#include "ui/theme/LThemedCombo.h"
#include "ui/theme/LThemedEdit.h"
#include "ui/theme/LThemedScrollBar.h"
#include "ui/theme/LThemedStatic.h"
#include "ui/theme/LThemedTab.h"
#include "ui/theme/LThemedTrackbar.h"
#include "ui/window/LDialogTemplate.h"

LDialog::LDialog() : root_(this) {}

LDialog::~LDialog() = default;

// OnDestroy runs while the object still has its window. The handle is then copied, because the
// object is detached before EndDialog gets it.
void LDialog::EndModal(INT_PTR result) {
  OnDestroy();
  const HWND window = Window();
  SetWindow(nullptr);
  result_ = result;
  if (window) EndDialog(window, result);
}

INT_PTR LDialog::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const INT_PTR answer = DefaultDialogProc(message, wParam, lParam);
  // Sent only after the default handling has set the dialog up, and not at all if that handling
  // already ended the dialog and detached the window.
  if (message == WM_INITDIALOG && Window()) SendMessageW(Window(), LWM_SHOWN_REQUEST, 0, 0);
  return answer;
}

void LDialog::LayoutContent(int x, int y, int width, int height) {
  // With an empty root box nothing is moved.
  if (root_.HasItems()) root_.Place(this, x, y, width, height);
}

namespace {

// Takes the size in dialog units. Only an end result of 1 (IDOK) gives true; cancelling, a
// template that cannot be built or locked, and a dialog that fails to open all give false.
bool RunModal(LDialog* dialog, HWND owner, int cx, int cy) {
  HGLOBAL memory = nullptr;
  if (!BuildDialogTemplate(L_MODAL_DIALOG_STYLE, &memory, cx, cy, nullptr, L_MODAL_DIALOG_EXSTYLE, false)) return false;
  INT_PTR result = -1;
  // The block stays locked for the whole life of the dialog, since the call returns only after
  // EndDialog.
  if (const auto* bytes = static_cast<const DLGTEMPLATE*>(GlobalLock(memory))) {
    result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), bytes, owner, &SharedDialogProc,
                                     reinterpret_cast<LPARAM>(dialog));
    GlobalUnlock(memory);
  }
  GlobalFree(memory);
  return result == 1;
}

bool CreateFromTemplate(LDialog* dialog, HWND owner, DWORD style, DWORD exStyle, bool dropShadow) {
  HGLOBAL memory = nullptr;
  if (!BuildDialogTemplate(style, &memory, 0, 0, nullptr, exStyle, dropShadow)) return false;
  const HWND window = CreateDialogFromTemplate(memory, owner, dialog);
  // The window no longer needs the template once it has been created, so the block goes whether or
  // not creation succeeded.
  GlobalFree(memory);
  return window != nullptr;
}

}  // namespace

bool LDialog::RunModalTemplate(LDialog* dialog, HWND owner) { return RunModal(dialog, owner, 0, 0); }

bool LDialog::RunModalTemplateChars(LDialog* dialog, HWND owner, double widthChars, double heightLines) {
  // A character counts as 4 horizontal dialog units and a line as 8 vertical ones, with fractions
  // cut off: 30.3 by 2.5 becomes 121 by 20.
  return RunModal(dialog, owner, static_cast<int>(widthChars * 4), static_cast<int>(heightLines * 8));
}

bool LDialog::RunModalTemplateDlu(LDialog* dialog, HWND owner, int cx, int cy) {
  return RunModal(dialog, owner, cx, cy);
}

bool LDialog::CreateModeless(LDialog* dialog, HWND owner) {
  return CreateFromTemplate(dialog, owner, L_MODELESS_DIALOG_STYLE, WS_EX_DLGMODALFRAME, false);
}

bool LDialog::CreateBorderedPopup(LDialog* dialog, HWND owner) {
  return CreateFromTemplate(dialog, owner, WS_POPUP | WS_CLIPCHILDREN | WS_BORDER, 0, true);
}

// Differs from CreateBorderedPopup only in lacking WS_BORDER; both ask for the drop shadow.
bool LDialog::CreatePlainPopup(LDialog* dialog, HWND owner) {
  return CreateFromTemplate(dialog, owner, WS_POPUP | WS_CLIPCHILDREN, 0, true);
}

bool LDialog::RunFromResource(LDialog* dialog, HWND owner, HINSTANCE instance, const wchar_t* resource) {
  // Has to come before the box opens, as the next call blocks until the dialog is over. Dialogs
  // from resources thus run without the dark theme.
  DisableDarkTheme(dialog);
  const INT_PTR result = DialogBoxParamW(instance, resource, owner, &SharedDialogProc,
                                         reinterpret_cast<LPARAM>(dialog));
  return result == 1;
}

bool LDialog::RunTemplateName(LDialog* dialog, HWND owner, const wchar_t* templateName) {
  return RunFromResource(dialog, owner, GetModuleHandleW(nullptr), templateName);
}

bool LDialog::RunFromResource(LDialog* dialog, HWND owner, int resourceId) {
  return RunFromResource(dialog, owner, GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resourceId));
}

bool LDialog::CreateModelessEmpty(LDialog* dialog, HWND owner) {
  return CreateFromTemplate(dialog, owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_3DLOOK | DS_CENTER, 0,
                            false);
}

// The caller keeps ownership of the memory and frees it afterwards. A null handle or a failed lock
// gives a null window.
HWND CreateDialogFromTemplate(HGLOBAL memory, HWND owner, LWindow* object) {
  const auto* bytes = memory ? static_cast<const DLGTEMPLATE*>(GlobalLock(memory)) : nullptr;
  if (!bytes) return nullptr;
  const HWND window = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), bytes, owner, &SharedDialogProc,
                                                 reinterpret_cast<LPARAM>(object));
  GlobalUnlock(memory);
  return window;
}

// Opens a resource dialog with its font replaced by the program's dialog font size. The change is
// made in a private copy, because resource data is read-only.
HWND CreateDialogFromResourceFont(HINSTANCE instance, const wchar_t* resource, HWND owner, LWindow* object) {
  const HRSRC found = FindResourceW(instance, resource, MAKEINTRESOURCEW(5) /* RT_DIALOG */);
  const HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
  const void* source = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = found ? SizeofResource(instance, found) : 0;
  if (!source || size == 0) return nullptr;
  // Room for a longer typeface and the items moved behind it.
  const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size + 64);
  if (!memory) return nullptr;
  void* block = GlobalLock(memory);
  if (!block) {
    GlobalFree(memory);
    return nullptr;
  }
  memcpy(block, source, size);
  GlobalUnlock(memory);
  // Only the resource's own size is passed on, not the spare room: a resource of 300 bytes sits in
  // a block of 364 and is described as 300.
  DialogTemplateInfo info = {memory, size};
  // When the font cannot be replaced the resource's own font stays.
  SetDialogTemplateFont(&info, static_cast<uint16_t>(GetDialogFontSize()));
  HWND window = nullptr;
  // Locked afresh after the font change: the block is movable, so the earlier pointer no longer
  // counts.
  if (const auto* bytes = static_cast<const DLGTEMPLATE*>(GlobalLock(memory))) {
    window = CreateDialogIndirectParamW(instance, bytes, owner, &SharedDialogProc, reinterpret_cast<LPARAM>(object));
    GlobalUnlock(memory);
  }
  GlobalFree(memory);
  return window;
}

HWND CreateMainDialog(HINSTANCE instance, LWindow* mainWindowObject) {
  return CreateDialogFromResourceFont(instance, MAKEINTRESOURCEW(1), nullptr, mainWindowObject);
}

namespace {

HBRUSH DarkBrush() {
  // Process-wide; the system frees it with the process.
  static const HBRUSH brush = CreateSolidBrush(L_DARK_DIALOG_COLOUR);
  return brush;
}

}  // namespace

INT_PTR DarkEraseBackgroundHook(LWindow* window, const LMessageParams* params, INT_PTR*) {
  const HDC dc = reinterpret_cast<HDC>(params->wParam);
  RECT client = {};
  if (dc && window->Window() && GetClientRect(window->Window(), &client)) {
    // This brush can be deleted at once because FillRect is finished with it, unlike the one
    // DarkControlColourHook hands out.
    const HBRUSH brush = CreateSolidBrush(L_DARK_DIALOG_COLOUR);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
  }
  return 0;
}

// The system paints with the returned brush after this call is over, so it has to be the lasting
// one from DarkBrush. The transparent mode lets that brush show behind the control's text.
INT_PTR DarkControlColourHook(LWindow*, const LMessageParams* params, INT_PTR*) {
  SetBkMode(reinterpret_cast<HDC>(params->wParam), TRANSPARENT);
  return reinterpret_cast<INT_PTR>(DarkBrush());
}

namespace {

struct BackgroundHook {
  UINT message;
  LMessageCallback callback;
};
// One table serves both adding and removing, so a hook entered here is also taken off again.
const BackgroundHook kBackgroundHooks[] = {
    {WM_ERASEBKGND, &DarkEraseBackgroundHook},
    {WM_CTLCOLORSTATIC, &DarkControlColourHook},
    {WM_CTLCOLORDLG, &DarkControlColourHook},
    {WM_CTLCOLORBTN, &DarkControlColourHook},
};

}  // namespace

void AddDarkBackgroundHooks(LWindow* window) {
  // A dialog object shown again keeps one set.
  for (const BackgroundHook& hook : kBackgroundHooks)
    if (!HasMessageHandler(window->Hooks(), hook.message, hook.callback, 0))
      AddMessageHandler(window->Hooks(), hook.message, hook.callback);
}

void RemoveDarkBackgroundHooks(LWindow* window) {
  for (const BackgroundHook& hook : kBackgroundHooks)
    RemoveMessageHandler(window->Hooks(), hook.message, hook.callback, 0);
}

// Clearing the themed flag makes ApplyChildThemer refuse the object's controls from then on.
// RunFromResource calls this before its dialog box opens, so the object may have no window yet.
void DisableDarkTheme(LWindow* window) {
  RemoveDarkBackgroundHooks(window);
  window->SetThemed(false);
  const LThemeApi api;
  RestoreSystemCaption(api, window->Window());
}

// Decides from its arguments alone and touches no window. Class names match regardless of case,
// and an unknown class gives kNone, which leaves the control as it is.
LChildThemer ChooseChildThemer(const wchar_t* className, DWORD style, UINT id, bool previousIsUpDown,
                               bool skipInputInit) {
  if (!className) return LChildThemer::kNone;
  if (_wcsicmp(className, L"Button") == 0) {
    const DWORD type = style & BS_TYPEMASK;
    // A check box with BS_PUSHLIKE looks like a button, so it falls through to kPushButton along
    // with the button types not named here.
    if (type == BS_AUTOCHECKBOX && !(style & BS_PUSHLIKE)) return LChildThemer::kCheckBox;
    if (type == BS_GROUPBOX) return LChildThemer::kGroupBox;
    if (type == BS_AUTORADIOBUTTON) return LChildThemer::kRadioButton;
    return LChildThemer::kPushButton;
  }
  if (_wcsicmp(className, L"Static") == 0) {
    if ((style & SS_TYPEMASK) == SS_ETCHEDFRAME) return LChildThemer::kEtchedLine;
    if (style & SS_NOTIFY) return LChildThemer::kLinkStatic;
    // Leaves picture statics alone: SS_BITMAP (0x0E) and SS_ENHMETAFILE (0x0F) pass the first
    // test, SS_ICON (3) the second. The second also catches other types with both low bits set,
    // such as SS_BLACKFRAME (7). SS_NOTIFY was tested earlier, so a picture with that bit counts
    // as a link.
    if ((style & 0x0E) == 0x0E || (style & 0x03) == 0x03) return LChildThemer::kNone;
    return LChildThemer::kTextStatic;
  }
  if (_wcsicmp(className, L"ComboBox") == 0) {
    // CBS_DROPDOWNLIST (3) contains the bit of CBS_DROPDOWN (2), so both bits are compared as a
    // whole. CBS_SIMPLE (1) matches neither and stays unthemed.
    if ((style & 3) == CBS_DROPDOWNLIST) return LChildThemer::kDropDownListCombo;
    if ((style & 3) == CBS_DROPDOWN) return LChildThemer::kDropDownCombo;
    return LChildThemer::kNone;
  }
  if (_wcsicmp(className, L"msctls_trackbar32") == 0) return LChildThemer::kTrackbar;
  if (_wcsicmp(className, L"Edit") == 0) {
    // Tested first, so the two exceptions below apply to single-line edits only.
    if (style & ES_MULTILINE) return LChildThemer::kMultilineEdit;
    if (previousIsUpDown) return LChildThemer::kNone;
    if (skipInputInit && id == 100) return LChildThemer::kNone;
    return LChildThemer::kEdit;
  }
  if (_wcsicmp(className, L"SysTabControl32") == 0) return LChildThemer::kTabControl;
  if (_wcsicmp(className, L"LDBEdit") == 0) return LChildThemer::kDbEdit;
  return LChildThemer::kNone;
}

// True for kNone even without a window, as there is nothing to do. Otherwise a missing window or
// control, or an object no longer themed, gives false, and the themer's own answer is passed on.
bool ApplyChildThemer(LChildThemer themer, LWindow* window, HWND control) {
  if (themer == LChildThemer::kNone) return true;
  if (!window || !window->Themed() || !control) return false;
  const UINT id = static_cast<UINT>(GetDlgCtrlID(control));
  using T = LChildThemer;
  switch (themer) {
    case T::kCheckBox: return ThemeCheckBox(window, id);
    case T::kGroupBox: return ThemeGroupBox(window, id);
    case T::kRadioButton: return ThemeRadioButton(window, id);
    case T::kPushButton: return ThemePushButton(window, id);
    case T::kEtchedLine: return ThemeEtchedLine(window, id);
    case T::kLinkStatic:
    case T::kTextStatic: {
      // The control's own alignment bits travel in the text style.
      const LStylePair style = {static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE)),
                                static_cast<DWORD>(GetWindowLongPtrW(control, GWL_EXSTYLE))};
      const LBrush background(L_DARK_BACKGROUND);
      // Link and plain text differ only in this colour.
      const COLORREF text = themer == T::kLinkStatic ? L_DARK_LINK_TEXT : L_DARK_TEXT;
      return ThemeStaticControl(window, id, style, text, background, L_DARK_FIELD);
    }
    case T::kDropDownCombo: return ThemeDropDownCombo(window, id);
    case T::kDropDownListCombo: return ThemeDropDownListCombo(window, id);
    case T::kTrackbar: return ThemeTrackbar(window, id);
    case T::kMultilineEdit: return ThemeMultilineEdit(window, id);
    case T::kEdit: return ThemeEdit(window, id);
    case T::kTabControl: return ThemeTabControl(window, id);
    case T::kDbEdit: return ThemeDbEdit(window, id);
    case T::kNone: break;
  }
  return true;
}

// Callback for a child window enumeration, with the dialog's handle in lParam. It returns TRUE in
// every case, so one control that cannot be themed does not end the walk.
BOOL CALLBACK ThemeChildControlProc(HWND child, LPARAM lParam) {
  wchar_t className[64] = {};
  GetClassNameW(child, className, 64);
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE));
  const UINT id = static_cast<UINT>(GetDlgCtrlID(child));
  bool previousIsUpDown = false;
  // Looks at the control whose id is one lower: for an edit with id 205 it checks whether 204 is
  // an up-down.
  if (const HWND previous = GetDlgItem(GetParent(child), static_cast<int>(id) - 1)) {
    wchar_t previousClass[64] = {};
    GetClassNameW(previous, previousClass, 64);
    previousIsUpDown = _wcsicmp(previousClass, L"msctls_updown32") == 0;
  }
  const bool skip = GetPropW(child, L"SkipInputInit") == reinterpret_cast<HANDLE>(1);
  // The mark is good for one visit; its value is already held in skip for the choice below.
  if (skip && id == 100) RemovePropW(child, L"SkipInputInit");
  const LChildThemer themer = ChooseChildThemer(className, style, id, previousIsUpDown, skip);
  if (themer == LChildThemer::kDbEdit && !(style & 0x0B)) {
    // The walk visits the dB edit before its inner edit: leave that one to
    // the dB edit's own themer.
    if (const HWND inner = reinterpret_cast<HWND>(GetWindowLongPtrW(child, DWLP_USER)))
      SetPropW(inner, L"SkipInputInit", reinterpret_cast<HANDLE>(1));
  }
  // The walk runs inside WM_INITDIALOG, after the object took its window.
  auto* object = reinterpret_cast<LWindow*>(GetWindowLongPtrW(reinterpret_cast<HWND>(lParam), DWLP_USER));
  // An enumeration also reaches children of children. Those are passed over, because the themers
  // get the object's window and an id, not the control's handle.
  if (object && GetParent(child) == object->Window()) ApplyChildThemer(themer, object, child);
  return TRUE;
}

// Shows or hides a control together with the windows that belong to it, found by fixed id offsets:
// edit 150 takes 10150 along, list view 150 takes 10150 and 20150. Companions that do not exist
// are skipped.
void ShowDialogItemThemed(HWND dialog, UINT id, bool hide) {
  const HWND control = GetDlgItem(dialog, static_cast<int>(id));
  if (!control) return;
  const int show = hide ? SW_HIDE : SW_SHOW;
  wchar_t className[64] = {};
  GetClassNameW(control, className, 64);
  // A drawn up-down or scroll bar shows its overlay; the control under it
  // stays hidden.
  if (_wcsicmp(className, L"msctls_updown32") == 0 || _wcsicmp(className, L"ScrollBar") == 0) {
    ShowControlOverlay(control, !hide);
    return;
  }
  if (_wcsicmp(className, L"Edit") == 0) {
    if (const HWND companion = GetDlgItem(dialog, static_cast<int>(id + 10000))) ShowWindow(companion, show);
  } else if (_wcsicmp(className, L"SysListView32") == 0) {
    if (const HWND companion = GetDlgItem(dialog, static_cast<int>(id + 10000))) ShowWindow(companion, show);
    if (const HWND companion = GetDlgItem(dialog, static_cast<int>(id + 20000))) ShowWindow(companion, show);
  }
  ShowWindow(control, show);
}

// Raises the height of a combo's selection field to fit its font, and never lowers it.
void FitComboItemHeight(HWND dialog, UINT id) {
  const HWND combo = GetDlgItem(dialog, static_cast<int>(id));
  if (!combo) return;
  const HDC dc = GetDC(combo);
  if (!dc) return;
  // A fresh DC holds the system font, so the combo's own font must be selected before measuring,
  // and the old one put back before the DC is released.
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(combo, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics = {};
  const bool measured = GetTextMetricsW(dc, &metrics) != FALSE;
  SelectObject(dc, old);
  ReleaseDC(combo, dc);
  if (!measured) return;
  const LRESULT wanted = metrics.tmHeight + metrics.tmExternalLeading;
  // Index -1 addresses the selection field rather than the list rows. With a text height of 16 and
  // a leading of 1, a field of 15 grows to 17 while one of 20 stays.
  if (SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0) < wanted)
    SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), wanted);
}
