/*
 * Puts pictures on dialog buttons, fills a tree view's icon list and turns static labels into
 * links. A button picture goes in as a bitmap, an image list or an icon, as the path chosen from
 * common controls 6 and Wine says, and a subclass frees it at WM_DESTROY. A link label carries its
 * font, target and earlier window procedure on its own window. A click on it runs the stored
 * target through the checks to the opener, or becomes a WM_COMMAND to the parent when no target is
 * stored.
 */
#include "ui/controls/LButtonImages.h"

#include <commctrl.h>

#include <cwchar>
#include <vector>

#include "LDialogItem.h"
#include "gen/LSystemInfo.h"
#include "ui/LFileChoosers.h"
#include "ui/controls/LDialogStatics.h"
#include "ui/controls/LListViews.h"
#include "ui/controls/LWindowSubclass.h"
#include "ui/theme/LThemeApi.h"
#include "ui/theme/LThemedButton.h"
#include "ui/window/LWindow.h"

namespace {

// The icon a picture subclass made itself and must destroy (never a shared
// one).
constexpr wchar_t kOwnedIconProperty[] = L"OCbOwnedIcon";

// Null in either pointer means the built-in behaviour: SystemPicturePath for the check,
// DefaultOpener for the opener.
LButtonPicturePathCheck gPathCheck = nullptr;
LLinkOpener gLinkOpener = nullptr;

LButtonPicturePath SystemPicturePath() { return ChooseButtonPicturePath(IsComCtl6(), IsRunningUnderWine()); }

// The button's icon becomes the one given; the previous one is destroyed
// when the subclass made it.
void ReplaceButtonIcon(HWND button, HICON icon, bool owned) {
  // BM_SETIMAGE hands back the icon the button had, which shows below whether the owned one has
  // really left the button.
  const HICON previous = reinterpret_cast<HICON>(
      SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)));
  const HICON ownedBefore = static_cast<HICON>(GetPropW(button, kOwnedIconProperty));
  // The new icon is in place by now, so the old one is out of use. A null previous counts too: the
  // button had dropped the icon, but the property still owned it.
  if (ownedBefore && ownedBefore != icon && (ownedBefore == previous || !previous)) DestroyIcon(ownedBefore);
  if (owned)
    SetPropW(button, kOwnedIconProperty, icon);
  else
    RemovePropW(button, kOwnedIconProperty);
}

// A button of the system's own class takes a picture only of the kind its
// style names (BS_ICON or BS_BITMAP); BM_SETIMAGE of the other kind is
// refused (measured under Wine, as on Windows without common controls 6).
void GivePictureStyle(HWND button, LONG_PTR kind) {
  const LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
  // Both kind bits are cleared before one is set, so a BS_BITMAP button asked for BS_ICON ends
  // with BS_ICON alone; the other style bits stay.
  if ((style & (BS_ICON | BS_BITMAP)) != kind)
    SetWindowLongPtrW(button, GWL_STYLE, (style & ~LONG_PTR(BS_ICON | BS_BITMAP)) | kind);
}

// The button is given an empty list before the old one is destroyed, so it never holds a dead
// handle. A button that does not know BCM_GETIMAGELIST answers zero and is left alone.
void DestroyButtonImageList(HWND button) {
  BUTTON_IMAGELIST list = {};
  if (!SendMessageW(button, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list)) || !list.himl) return;
  BUTTON_IMAGELIST none = {};
  none.himl = nullptr;
  SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&none));
  ImageList_Destroy(list.himl);
}

void InstallPictureSubclass(HWND button, bool iconVariant) {
  InstallSubclass(button, L_PICTURE_SUBCLASS_PROPERTY, iconVariant ? &ButtonIconPictureProc : &ButtonBitmapPictureProc);
}

}  // namespace

// Wine is asked first and wins: with both arguments true the result is kWineIcon, not kImageList.
LButtonPicturePath ChooseButtonPicturePath(bool comCtl6, bool wine) {
  if (wine) return LButtonPicturePath::kWineIcon;
  return comCtl6 ? LButtonPicturePath::kImageList : LButtonPicturePath::kBitmap;
}

LButtonPicturePath CurrentButtonPicturePath() { return gPathCheck ? gPathCheck() : SystemPicturePath(); }

// The earlier check is returned so that a caller can put it back; null brings back the system's
// own choice.
LButtonPicturePathCheck SetButtonPicturePathCheck(LButtonPicturePathCheck check) {
  const LButtonPicturePathCheck previous = gPathCheck;
  gPathCheck = check;
  return previous;
}

LButtonIconImages::~LButtonIconImages() { Clear(); }

// Leaves grey null, so that the record can be filled again or cleared a second time by the
// destructor.
void LButtonIconImages::Clear() {
  icon.Free();
  if (grey) DeleteObject(grey);
  grey = nullptr;
}

// The bitmap still belongs to the button's record and dies with it, so the caller must not delete
// it. Null when the button has no record or no grey picture was made.
HBITMAP ButtonIconDisabledLook(HWND button) {
  const auto* images = static_cast<LButtonIconImages*>(GetPropW(button, L_BUTTON_ICON_PTR_PROPERTY));
  return images ? images->grey : nullptr;
}

// Takes the bitmap out of the holder once the button is found; on an early return the holder keeps
// it. On the bitmap path the button then uses that very bitmap, while the other paths copy it into
// an image list and delete it here.
void DlgSetButtonBitmap(LWindow* window, LBitmap* holder, UINT id) {
  const HWND button = DlgItemHandle(window, int(id));
  if (!button || !holder || !holder->Handle()) return;
  const HBITMAP bitmap = holder->Detach();
  const LButtonPicturePath path = CurrentButtonPicturePath();
  if (path == LButtonPicturePath::kBitmap) {
    GivePictureStyle(button, BS_BITMAP);
    const HGDIOBJ previous = reinterpret_cast<HGDIOBJ>(
        SendMessageW(button, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    // The button does not free a replaced bitmap itself; the comparison keeps the one just set
    // alive.
    if (previous && previous != bitmap) DeleteObject(previous);
  } else {
    DestroyButtonImageList(button);
    BITMAP info = {};
    GetObjectW(bitmap, sizeof info, &info);
    const HIMAGELIST list = ImageList_Create(info.bmWidth, info.bmHeight, ILC_COLOR32 | ILC_MASK, 1, 1);
    if (list) {
      ImageList_AddMasked(list, bitmap, L_BUTTON_PICTURE_MASK);
      if (path == LButtonPicturePath::kWineIcon) {
        GivePictureStyle(button, BS_ICON);
        // ImageList_GetIcon makes a new icon that the caller must destroy, hence the owned flag.
        // The list was only needed for the mask and can go at once.
        if (const HICON icon = ImageList_GetIcon(list, 0, ILD_NORMAL)) ReplaceButtonIcon(button, icon, true);
        ImageList_Destroy(list);
      } else {
        BUTTON_IMAGELIST attach = {};
        attach.himl = list;
        attach.uAlign = BUTTON_IMAGELIST_ALIGN_CENTER;
        // The button does not own an attached list: DestroyButtonImageList frees it at the next
        // change or at WM_DESTROY. If the button refuses the list, it has to be destroyed here.
        if (!SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&attach))) ImageList_Destroy(list);
      }
    }
    DeleteObject(bitmap);
    InvalidateRect(button, nullptr, TRUE);
  }
  InstallPictureSubclass(button, path == LButtonPicturePath::kWineIcon);
}

void DlgSetButtonBitmapResource2039(LWindow* window, const wchar_t* bitmapName) {
  if (!DlgItemHandle(window, int(L_PICTURE_BUTTON_2039)) || !bitmapName) return;
  // The bitmap path has no mask step, so the load itself turns the colour table entry of the first
  // pixel into the button face colour. The other paths keep the picture's own colours, because
  // ImageList_AddMasked has to find the mask colour in them.
  const UINT options = CurrentButtonPicturePath() == LButtonPicturePath::kBitmap
                           ? LR_LOADMAP3DCOLORS | LR_LOADTRANSPARENT
                           : LR_CREATEDIBSECTION;
  const HBITMAP loaded = static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), bitmapName, IMAGE_BITMAP, 0, 0, options));
  if (!loaded) return;
  LBitmap holder;
  holder.Attach(loaded);
  DlgSetButtonBitmap(window, &holder, L_PICTURE_BUTTON_2039);
}

void DlgSetButtonIcon(LWindow* window, UINT id, const wchar_t* iconName) {
  const HWND button = DlgItemHandle(window, int(id));
  if (!button) return;
  const HINSTANCE program = GetModuleHandleW(nullptr);
  // A shared icon belongs to the system, so it is passed on below as not owned and is never
  // destroyed here.
  const HICON icon = iconName ? static_cast<HICON>(
                                    LoadImageW(program, iconName, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED))
                              : nullptr;
  if (icon) {
    if (window->Themed()) {
      // The record stays on the button as a property and is reused by later calls;
      // ReleasePicturesAndPassOn deletes it.
      auto* images = static_cast<LButtonIconImages*>(GetPropW(button, L_BUTTON_ICON_PTR_PROPERTY));
      if (!images) {
        images = new LButtonIconImages;
        SetPropW(button, L_BUTTON_ICON_PTR_PROPERTY, images);
      } else {
        images->Clear();
      }
      // Loaded again without LR_SHARED, so this copy is private and must be destroyed once the
      // record has taken its picture from it.
      if (const HICON copy = static_cast<HICON>(LoadImageW(program, iconName, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE))) {
        if (!images->icon.Handle() && images->icon.FromIcon(copy)) images->icon.MakeDimmed(&images->grey);
        DestroyIcon(copy);
      }
    }
    GivePictureStyle(button, BS_ICON);
    ReplaceButtonIcon(button, icon, false);
  }
  InstallPictureSubclass(button, true);
}

// The ids end with a zero: {101, 102, 0} makes a list for two icons. An empty array still creates
// a list with room for one.
void TreeViewSetIcons(const int* iconIds, LWindow* window, UINT id) {
  const HWND tree = DlgItemHandle(window, int(id));
  if (!tree || !iconIds) return;
  int count = 0;
  while (iconIds[count]) ++count;
  const HIMAGELIST list = ImageList_Create(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                           ILC_COLOR32 | ILC_MASK, 1, count > 0 ? count : 1);
  if (!list) return;
  const HINSTANCE program = GetModuleHandleW(nullptr);
  for (int i = 0; i < count; ++i)
    if (const HICON icon = LoadIconW(program, MAKEINTRESOURCEW(iconIds[i]))) ImageList_AddIcon(list, icon);
  // A tree view does not destroy its image lists, so the one it had before is freed here.
  const auto previous = reinterpret_cast<HIMAGELIST>(
      SendMessageW(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(list)));
  if (previous && previous != list) ImageList_Destroy(previous);
  LThemeApi api;
  if (api.SetWindowTheme) api.SetWindowTheme(tree, L"explorer", nullptr);
}

namespace {

// Both variants free every picture the subclass gave the button, whichever
// variant came first: a button may get an icon and later a bitmap (or the
// other way), and the subclass is installed once.
LRESULT ReleasePicturesAndPassOn(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  DestroyButtonImageList(button);
  // The button has to let go of the bitmap before it is deleted, as it may still draw with it.
  if (const HGDIOBJ bitmap = reinterpret_cast<HGDIOBJ>(SendMessageW(button, BM_GETIMAGE, IMAGE_BITMAP, 0))) {
    SendMessageW(button, BM_SETIMAGE, IMAGE_BITMAP, 0);
    DeleteObject(bitmap);
  }
  delete static_cast<LButtonIconImages*>(RemovePropW(button, L_BUTTON_ICON_PTR_PROPERTY));
  // Only an icon the subclass made; never a shared one.
  const HICON owned = static_cast<HICON>(RemovePropW(button, kOwnedIconProperty));
  if (owned && reinterpret_cast<HICON>(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0)) == owned) {
    SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, 0);
    DestroyIcon(owned);
  }
  // Read before RestoreSubclass takes the subclass off, because WM_DESTROY must still reach the
  // procedure underneath.
  const WNDPROC previous = StoredWindowProc(button, L_PICTURE_SUBCLASS_PROPERTY);
  RestoreSubclass(button, L_PICTURE_SUBCLASS_PROPERTY);
  return previous ? CallWindowProcW(previous, button, message, wParam, lParam) : 0;
}

}  // namespace

LRESULT CALLBACK ButtonBitmapPictureProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) return ReleasePicturesAndPassOn(button, message, wParam, lParam);
  return CallStoredWindowProc(button, L_PICTURE_SUBCLASS_PROPERTY, message, wParam, lParam);
}

LRESULT CALLBACK ButtonIconPictureProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) return ReleasePicturesAndPassOn(button, message, wParam, lParam);
  return CallStoredWindowProc(button, L_PICTURE_SUBCLASS_PROPERTY, message, wParam, lParam);
}

// --- Link labels ---

namespace {

bool FileOrFolderExists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

bool StartsWithNoCase(const wchar_t* text, const wchar_t* prefix) {
  return _wcsnicmp(text, prefix, wcslen(prefix)) == 0;
}

// Accepts the two web prefixes in any letter case, and only with something after them that can
// begin a host. Blanks, control characters, quotes, angle brackets and backslashes anywhere refuse
// the whole text.
bool IsAddress(const wchar_t* target) {
  const wchar_t* host = nullptr;
  if (StartsWithNoCase(target, L"https://"))
    host = target + 8;
  else if (StartsWithNoCase(target, L"http://"))
    host = target + 7;
  if (!host || !*host || *host == L'/' || *host == L':') return false;
  for (const wchar_t* c = target; *c; ++c)
    if (*c <= L' ' || *c == L'"' || *c == L'<' || *c == L'>' || *c == L'\\' || *c == L'^' || *c == L'`' || *c == 0x7F)
      return false;
  return true;
}

// Types the shell runs rather than shows.
bool RunsAProgram(const wchar_t* path) {
  static const wchar_t* const kTypes[] = {L".exe",       L".com",        L".bat",
                                          L".cmd",       L".pif",        L".scr",
                                          L".lnk",       L".url",        L".msi",
                                          L".msp",       L".cpl",        L".js",
                                          L".jse",       L".vbs",        L".vbe",
                                          L".wsf",       L".wsh",        L".ps1",
                                          L".hta",       L".reg",        L".msc",
                                          L".inf",       L".jar",        L".application",
                                          L".appref-ms", L".library-ms", L".settingcontent-ms",
                                          L".scf"};
  // Only the last dot of the last path part counts: "C:\a.exe\notes" has no type, while
  // "report.txt.exe" has ".exe".
  const wchar_t* name = wcsrchr(path, L'\\');
  name = name ? name + 1 : path;
  const wchar_t* dot = wcsrchr(name, L'.');
  if (!dot) return false;
  for (const wchar_t* type : kTypes)
    if (_wcsicmp(dot, type) == 0) return true;
  return false;
}

// Takes "C:\..." or "\\server..." and refuses "C:file", which depends on the current folder, as
// well as the "\\?" and "\\." device forms. A colon is allowed only as the second character, so a
// stream name after the file name is refused too.
bool IsFullPath(const wchar_t* target) {
  const bool drive = ((target[0] >= L'A' && target[0] <= L'Z') || (target[0] >= L'a' && target[0] <= L'z')) &&
                     target[1] == L':' && target[2] == L'\\';
  const bool share = target[0] == L'\\' && target[1] == L'\\' && target[2] && target[2] != L'?' && target[2] != L'.';
  if (!drive && !share) return false;
  for (const wchar_t* c = target; *c; ++c)
    if (*c < L' ' || *c == L'"' || *c == L'/' || *c == L'*' || *c == L'?' || *c == L'<' || *c == L'>' || *c == L'|' ||
        (*c == L':' && c != target + 1))
      return false;
  return true;
}

void DefaultOpener(const wchar_t* target) { ShellOpen(target); }

}  // namespace

// An address passes without a look at the disk. A path must be full, must not be of a type the
// shell runs, and only then is looked up, through fileExists or, when that is null, the real file
// system.
bool IsOpenableLinkTarget(const wchar_t* target, bool (*fileExists)(const wchar_t* path)) {
  if (!target || !*target || wcslen(target) > L_LINK_TARGET_MAX_CHARS) return false;
  if (IsAddress(target)) return true;
  if (!IsFullPath(target) || RunsAProgram(target)) return false;
  return (fileExists ? fileExists : &FileOrFolderExists)(target);
}

// True says that the target passed the check and was handed to the opener, not that anything
// opened.
bool OpenLinkTarget(const wchar_t* target) {
  if (!IsOpenableLinkTarget(target)) return false;
  (gLinkOpener ? gLinkOpener : &DefaultOpener)(target);
  return true;
}

LLinkOpener SetLinkOpener(LLinkOpener opener) {
  const LLinkOpener previous = gLinkOpener;
  gLinkOpener = opener;
  return previous;
}

bool GiveLinkUnderlinedFont(HWND control) {
  if (!control) return false;
  // The property doubles as a mark: a second call finds it and makes no further font.
  if (GetPropW(control, L_LINK_FONT_PROPERTY)) return true;
  HFONT current = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  // WM_GETFONT answers null for a control that uses the system font, so there is nothing to copy
  // the look from.
  if (!current) current = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  LOGFONTW font = {};
  if (!GetObjectW(current, sizeof font, &font)) return false;
  font.lfUnderline = TRUE;
  const HFONT underlined = CreateFontIndirectW(&font);
  if (!underlined) return false;
  // The property is the only record by which FreeLinkProperties can delete the font, so it is
  // stored before the label gets the font; if that fails, the label stays as it was.
  if (!SetPropW(control, L_LINK_FONT_PROPERTY, underlined)) {
    DeleteObject(underlined);
    return false;
  }
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(underlined), FALSE);
  return true;
}

// The old target is freed first, so a null target clears the link and returns false. Text beyond
// L_LINK_TARGET_MAX_CHARS is cut off.
bool StoreLinkTarget(HWND control, const wchar_t* target) {
  if (const HGLOBAL old = static_cast<HGLOBAL>(RemovePropW(control, L_LINK_TARGET_PROPERTY))) GlobalFree(old);
  if (!target) return false;
  // With GMEM_FIXED the handle is the pointer itself, so the block is written without a lock and
  // later freed through the property value.
  auto* block = static_cast<wchar_t*>(GlobalAlloc(GMEM_FIXED, L_LINK_TARGET_BLOCK_BYTES));
  if (!block) return false;
  const size_t length = wcsnlen(target, L_LINK_TARGET_MAX_CHARS);
  wmemcpy(block, target, length);
  block[length] = 0;
  if (!SetPropW(control, L_LINK_TARGET_PROPERTY, block)) {
    GlobalFree(block);
    return false;
  }
  return true;
}

// The buffer needs room for L_LINK_TARGET_MAX_CHARS characters and the closing zero; it is left
// untouched when false is returned.
bool ReadLinkTarget(HWND control, wchar_t* buffer) {
  const auto* block = static_cast<const wchar_t*>(GetPropW(control, L_LINK_TARGET_PROPERTY));
  if (!block) return false;
  const size_t length = wcsnlen(block, L_LINK_TARGET_MAX_CHARS);
  wmemcpy(buffer, block, length);
  buffer[length] = 0;
  return true;
}

// The label may still have this font set, so this belongs to its WM_DESTROY. Removing each
// property as it is read makes a second call harmless.
void FreeLinkProperties(HWND control) {
  if (const HGDIOBJ font = RemovePropW(control, L_LINK_FONT_PROPERTY)) DeleteObject(font);
  if (const HGLOBAL block = static_cast<HGLOBAL>(RemovePropW(control, L_LINK_TARGET_PROPERTY))) GlobalFree(block);
}

INT_PTR SwallowLinkNotifications(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  (void)window;
  if (reinterpret_cast<HWND>(params->lParam) != reinterpret_cast<HWND>(user[0])) return 0;
  const UINT code = HIWORD(params->wParam);
  // Answers 1 for STN_DBLCLK, STN_ENABLE and STN_DISABLE (1 to 3). STN_CLICKED is 0 and gets
  // through, which HyperlinkLabelProc relies on when it reports a click.
  return code >= STN_DBLCLK && code <= STN_DISABLE ? 1 : 0;
}

bool PointOnControl(HWND control, POINT screen) {
  RECT rect = {};
  return GetWindowRect(control, &rect) && PtInRect(&rect, screen);
}

void DlgMakeHyperlink(LWindow* window, UINT id, const wchar_t* target) {
  const HWND label = DlgItemHandle(window, int(id));
  if (!label) return;
  const LONG_PTR style = GetWindowLongPtrW(label, GWL_STYLE);
  // Without SS_NOTIFY a static control is transparent to the mouse, and the label would get no
  // clicks or cursor messages.
  if (!(style & SS_NOTIFY)) SetWindowLongPtrW(label, GWL_STYLE, style | SS_NOTIFY);
  GiveLinkUnderlinedFont(label);
  // A null target leaves a target stored earlier in place.
  if (target) StoreLinkTarget(label, target);
  const auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(label, GWLP_WNDPROC));
  // On a second call the label already runs HyperlinkLabelProc; storing that as the previous
  // procedure would make it call itself without end.
  if (current != &HyperlinkLabelProc) {
    // Stored before the procedure is swapped, so that the first message to HyperlinkLabelProc
    // finds it. The label's user data is therefore taken and must not be used for anything else.
    SetWindowLongPtrW(label, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(current));
    SetWindowLongPtrW(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HyperlinkLabelProc));
  }
  const INT_PTR key = reinterpret_cast<INT_PTR>(label);
  // The label's handle is the key, so each label gets one handler however often this runs.
  if (!HasMessageHandler(window->Hooks(), WM_COMMAND, &SwallowLinkNotifications, key))
    AddMessageHandler(window->Hooks(), WM_COMMAND, &SwallowLinkNotifications, key);
  COLORREF colour = L_DARK_LINK_COLOUR;
  if (!window->Themed()) {
    colour = L_PLAIN_LINK_COLOUR;
    LThemeApi api;
    api.Open(label, L"TEXTSTYLE");
    COLORREF styled = 0;
    // Part TEXT_HYPERLINKTEXT, state normal, property TMT_TEXTCOLOR.
    if (api.theme && api.GetThemeColor && SUCCEEDED(api.GetThemeColor(api.theme, 6, 1, 3803, &styled))) colour = styled;
  }
  DlgSetStaticTextColourDialogBrush(window, int(id), colour);
}

void DlgMakeHyperlinkLabel(LWindow* window, UINT id) { DlgMakeHyperlink(window, id, nullptr); }

LRESULT CALLBACK HyperlinkLabelProc(HWND label, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(label, GWLP_USERDATA));
  switch (message) {
    case WM_SETCURSOR:
      if (const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND)) {
        SetCursor(hand);
        return 1;
      }
      break;
    case WM_LBUTTONDOWN:
    // The capture brings the button-up here even when the pointer has left the label, and marks
    // that the press began on it.
    case WM_RBUTTONDOWN: SetCapture(label); return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      if (GetCapture() != label) break;
      ReleaseCapture();
      POINT at = {};
      GetCursorPos(&at);
      // Letting go outside the label cancels the click.
      if (!PointOnControl(label, at)) return 0;
      if (GetPropW(label, L_LINK_TARGET_PROPERTY)) {
        std::vector<wchar_t> target(L_LINK_OPEN_BUFFER_UNITS);
        if (ReadLinkTarget(label, target.data())) OpenLinkTarget(target.data());
        // Unlike a click without a target, this one goes on to the previous procedure as well.
        break;
      }
      // Code 0 is STN_CLICKED, so the dialog sees an ordinary click from this control.
      SendMessageW(GetParent(label), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(label), 0), reinterpret_cast<LPARAM>(label));
      return 0;
    }
    // Frees the font and target, then passes the message on below like any other.
    case WM_DESTROY: FreeLinkProperties(label); break;
    default: break;
  }
  return previous ? CallWindowProcW(previous, label, message, wParam, lParam)
                  : DefWindowProcW(label, message, wParam, lParam);
}
