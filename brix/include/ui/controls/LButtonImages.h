// Push buttons that show a picture, and static texts that act as links.
// Both are ordinary Windows controls with a subclass (LWindowSubclass.h)
// that owns the GDI objects involved.
//
// A button's picture goes one of three ways: with common controls 6 a masked
// image list is attached (BCM_SETIMAGELIST); under Wine the list's first
// icon becomes the button's icon; with older common controls the bitmap
// itself is set. A button of the system's own class shows only the kind of
// picture its style names, so the icon and bitmap paths give the button
// BS_ICON or BS_BITMAP (measured under Wine: BM_SETIMAGE of an icon on a
// push button without BS_ICON is refused). Measured under Wine 8 too: its
// buttons of common controls 6 (with the controls' manifest) show attached
// image lists centred and masked, while the program's own buttons, made
// without that manifest, take only the icon. Every picture subclass keeps its
// previous procedure under "OCb".
//
// A link label is a static control with an underlined copy of its font
// ("HLFont"), the hand cursor, the link colour of the visual style, and
// either a target ("HLLink", opened with the shell) or a plain WM_COMMAND to
// its parent. Its previous procedure is kept in the control's user data.
// The coloured twin of the link label is in ui/dialogs/LColouredLinks.h.
#pragma once

#include <windows.h>

#include <cstddef>

#include "ui/draw/LBitmap.h"

class LWindow;
struct LMessageParams;

// --- Button pictures ---

enum class LButtonPicturePath {
  kImageList,  // common controls 6: a masked image list on the button
  kWineIcon,   // Wine: the image list's first icon as the button's icon
  kBitmap,     // older common controls: the bitmap itself
};
// Wine first (its common controls report version 6 but show icons), then
// common controls 6, else the bitmap.
LButtonPicturePath ChooseButtonPicturePath(bool comCtl6, bool wine);
// The path of this process: the installed check, or the system's (common
// controls' DllGetVersion and the Wine probe) when none is installed.
LButtonPicturePath CurrentButtonPicturePath();
// Installs the check that picks the path (null: the system's again);
// answers the previous one. Lets tests take each path on a real button.
typedef LButtonPicturePath (*LButtonPicturePathCheck)();
LButtonPicturePathCheck SetButtonPicturePathCheck(LButtonPicturePathCheck check);

// The pixels of this colour are transparent in a button's bitmap.
constexpr COLORREF L_BUTTON_PICTURE_MASK = RGB(192, 192, 192);
// The picture subclass's property: the previous window procedure.
constexpr wchar_t L_PICTURE_SUBCLASS_PROPERTY[] = L"OCb";
// The control that DlgSetButtonBitmapResource2039 sets.
constexpr UINT L_PICTURE_BUTTON_2039 = 2039;

// The icon images of a button of a dark window ("ButtonIconPtr"): the icon
// as a 32-bit bitmap and its grey twin, which the themed push button paints
// while the button is disabled. Owned by the button's picture subclass.
class LButtonIconImages {
 public:
  LButtonIconImages() = default;
  ~LButtonIconImages();
  LButtonIconImages(const LButtonIconImages&) = delete;
  LButtonIconImages& operator=(const LButtonIconImages&) = delete;
  // Frees both bitmaps.
  void Clear();

  LBitmap icon;
  HBITMAP grey = nullptr;
};
// The grey bitmap of the button's "ButtonIconPtr" holder, or null.
HBITMAP ButtonIconDisabledLook(HWND button);

// Takes the bitmap out of the holder (the holder is emptied, the bitmap is
// consumed) and shows it on the button id along the current picture path;
// installs the picture subclass once. Nothing without the button or bitmap.
void DlgSetButtonBitmap(LWindow* window, LBitmap* bitmap, UINT id);
// The same for the button 2039 with a bitmap resource of the program; a
// resource that does not load leaves the button unchanged.
void DlgSetButtonBitmapResource2039(LWindow* window, const wchar_t* bitmapName);
// The program's icon resource, loaded shared, on the button (BM_SETIMAGE,
// IMAGE_ICON); in a dark window also as the "ButtonIconPtr" images. An icon
// that does not load leaves the picture as it was; the subclass is still
// installed.
void DlgSetButtonIcon(LWindow* window, UINT id, const wchar_t* iconName);
// A small-icon image list of the program's icon resources (a zero-ended
// list; icons that do not load are skipped) as the tree view's normal list
// (the previous list destroyed), and the "explorer" window theme.
void TreeViewSetIcons(const int* iconIds, LWindow* window, UINT id);

LRESULT CALLBACK ButtonBitmapPictureProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ButtonIconPictureProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam);

// --- Link labels ---

constexpr wchar_t L_LINK_FONT_PROPERTY[] = L"HLFont";
constexpr wchar_t L_LINK_TARGET_PROPERTY[] = L"HLLink";
// The target block: GlobalAlloc(GMEM_FIXED) of this size, at most this many
// characters of the target.
constexpr size_t L_LINK_TARGET_BLOCK_BYTES = 16388;
constexpr size_t L_LINK_TARGET_MAX_CHARS = 8193;
// The buffer a target is copied into before it is opened.
constexpr size_t L_LINK_OPEN_BUFFER_UNITS = 8194;
constexpr COLORREF L_DARK_LINK_COLOUR = 0xFFD9A0;
// Plain windows without a visual style that names a link colour.
constexpr COLORREF L_PLAIN_LINK_COLOUR = 0xC00000;

// A target the shell may open: an "http://" or "https://" address with a
// host and no spaces, quotes or control characters, or the full path of an
// existing file or folder ("C:\..." or "\\server\...") whose type does not
// run a program (.exe, .bat, .lnk, scripts ...). Anything else would let a
// text that came from outside start a command. fileExists answers whether a
// path names a file or folder (null: GetFileAttributesW).
bool IsOpenableLinkTarget(const wchar_t* target, bool (*fileExists)(const wchar_t* path) = nullptr);
// Opens a target through the installed opener (default: ShellOpen) when it
// is openable; false (nothing opened) when it is refused.
bool OpenLinkTarget(const wchar_t* target);
// Installs the opener (null: ShellOpen again); answers the previous one.
typedef void (*LLinkOpener)(const wchar_t* target);
LLinkOpener SetLinkOpener(LLinkOpener opener);

// Turns the static control id into a link label (it also gets SS_NOTIFY, so
// that it receives the mouse); a null target makes a label that only reports
// clicks as WM_COMMAND (id, label) to the parent. Calling it again keeps one
// font and one procedure (a new target replaces the old one).
void DlgMakeHyperlink(LWindow* window, UINT id, const wchar_t* target);
void DlgMakeHyperlinkLabel(LWindow* window, UINT id);
LRESULT CALLBACK HyperlinkLabelProc(HWND label, UINT message, WPARAM wParam, LPARAM lParam);

// Shared with the coloured links:
// Gives the control an underlined copy of its font as "HLFont" unless it
// has one; false when the font cannot be made.
bool GiveLinkUnderlinedFont(HWND control);
// Stores a copy of the target (at most L_LINK_TARGET_MAX_CHARS characters)
// as "HLLink", freeing an earlier block; false when the block cannot be
// allocated (the label then has no target).
bool StoreLinkTarget(HWND control, const wchar_t* target);
// Copies "HLLink" into the buffer of L_LINK_OPEN_BUFFER_UNITS units; false
// when the control has none.
bool ReadLinkTarget(HWND control, wchar_t* buffer);
// Removes "HLFont" and "HLLink" and frees them (each at most once).
void FreeLinkProperties(HWND control);
// The WM_COMMAND hook of link labels: user values {label}. Notifications 1
// to 3 (double click, enable, disable) from the label are swallowed.
INT_PTR SwallowLinkNotifications(LWindow* window, const LMessageParams* params, INT_PTR* user);
// Whether a screen point lies on the control's window rectangle (left and
// top edges included, right and bottom excluded).
bool PointOnControl(HWND control, POINT screen);
