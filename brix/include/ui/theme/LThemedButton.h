// Owner-drawn push buttons: every push button of a dark window
// (ThemePushButton) and the icon buttons of any window (LIconButton.h). Both
// are standard "Button" controls switched to BS_OWNERDRAW and subclassed;
// they share the painters below, one process-wide hot button and the button
// theme binding (ButtonThemeApi). The painters read the themed flag of the
// window object stored under "Parent" to draw dark or plain.
//
// User data of a push button: bit 0 checked (push-like check buttons), bit 1
// painted by a painter object, bit 2 command-link look.
#pragma once

#include <windows.h>

#include <string>

class LWindow;
struct LMessageParams;

constexpr LONG_PTR L_BUTTON_CHECKED_BIT = 1;
constexpr LONG_PTR L_BUTTON_PAINTER_BIT = 2;
constexpr LONG_PTR L_BUTTON_COMMAND_LINK_BIT = 4;

// Properties of the owner-drawn buttons.
constexpr wchar_t L_BUTTON_PARENT_PROPERTY[] = L"Parent";
constexpr wchar_t L_BUTTON_DEFPUSH_PROPERTY[] = L"DefPush";
constexpr wchar_t L_BUTTON_BORDER_FRAME_PROPERTY[] = L"BorderFrame";
constexpr wchar_t L_BUTTON_DISABLED_IMAGES_PROPERTY[] = L"DisabledImages";
constexpr wchar_t L_BUTTON_DROP_COMMAND_PROPERTY[] = L"DropCommand";
constexpr wchar_t L_BUTTON_ICON_PTR_PROPERTY[] = L"ButtonIconPtr";
// 1 while the dialog manager holds the themed push button as its default
// one (it moves the default with BM_SETSTYLE, which the owner-drawn button
// keeps from its style).
constexpr wchar_t L_BUTTON_IS_DEFAULT_PROPERTY[] = L"IsDefaultPush";

// Makes a push button of a dark window owner-drawn: default-push look, hot
// tracking, command-link look and the checked look of push-like check
// buttons. False (nothing done) when the window is not dark or has no such
// control; calling it again changes nothing.
bool ThemePushButton(LWindow* window, UINT id);

// The WM_DRAWITEM hook of themed push buttons: user values {control id}.
INT_PTR DrawThemedPushButton(LWindow* window, const LMessageParams* params, INT_PTR* user);
// The subclass procedure of themed push buttons.
LRESULT CALLBACK ThemedPushButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam);

// Whether the window object under "Parent" draws dark; false without one.
bool IsButtonOwnerDark(HWND button);
// The button under the mouse (shared by themed push buttons and icon
// buttons); null when none.
HWND ThemedHotButton();
// The hot-tracking half of the button procedures: WM_MOUSEMOVE makes the
// button hot (the previous hot one is repainted) and asks for
// WM_MOUSELEAVE, which clears it.
void TrackHotButton(HWND button, UINT message);

// --- The painters (pure choices and colours, for the procedures and tests) ---

enum class LButtonPainter {
  kText,
  kIcon,
  kIconAndText,
  kImage,
  kImageAndText,
  kCommandLink,
};
// The painter of a themed push button: command link (user-data bit 2),
// else BS_BITMAP (image, with text image-and-text), else without BS_ICON
// the text, else icon (with text icon-and-text).
LButtonPainter ChoosePushButtonPainter(DWORD style, LONG_PTR userData, bool hasText);
// The painter of an icon button: BS_ICON first, then BS_BITMAP, else text.
LButtonPainter ChooseIconButtonPainter(DWORD style, bool hasText);
// Icon buttons with BS_FLAT get the drop arrow after their painter.
inline bool IconButtonDrawsDropArrow(DWORD style) { return (style & BS_FLAT) != 0; }

// A vertical gradient of a face (top == bottom for a solid fill).
struct LButtonFace {
  COLORREF top;
  COLORREF bottom;
};
// The dark face of a push button in a state; the OK button (id 1) is blue.
LButtonFace DarkButtonFace(bool okButton, bool disabled, bool hot, bool pressed);
// The plain face from the system's button face colour: 1.05 times each
// channel (at most 255) at the top, 0.87 times at the bottom; pressed: the
// top colour solid.
LButtonFace PlainButtonFace(COLORREF buttonFace, bool pressed);

// Shortens a text for a width: while it is wider than the width and longer
// than three characters, its last three characters become "..". The measure
// answers the width of a text in pixels.
typedef int (*LTextMeasure)(const std::wstring& text, void* context);
void ShortenButtonText(std::wstring& text, int width, LTextMeasure measure, void* context);

// The width of the drop zone of drop buttons (0 until the first drop
// button was made).
int DropZoneWidth();
