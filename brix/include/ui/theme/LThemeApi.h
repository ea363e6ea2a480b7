// The run-time binding of the visual-styles library and the desktop window
// manager. Both are loaded by name, so the program also runs where either is
// missing: every entry point may be null and every caller tests the one it
// needs before calling it.
//
// Measured under Wine 8: both libraries load and all 21 entry points are
// bound. Wine's own light style is active, so "BUTTON" opens a theme, but it
// has no "TEXTSTYLE" class (the hyperlink colour is black); the window
// manager reports no composition and accepts attributes without effect.
#pragma once

#include <windows.h>
#include <uxtheme.h>

class LThemeApi {
 public:
  // Loads "UxTheme.dll" and "dwmapi.dll" and resolves their entry points.
  LThemeApi() : LThemeApi("UxTheme.dll", "dwmapi.dll") {}
  // The same with other library names (a missing one leaves its entry
  // points null).
  LThemeApi(const char* uxthemeName, const char* dwmapiName);
  // Closes an open theme and frees both libraries.
  ~LThemeApi();
  LThemeApi(const LThemeApi&) = delete;
  LThemeApi& operator=(const LThemeApi&) = delete;

  // Stores the window and the class list, closes an open theme and opens a
  // new one when the window is not null and the drawing entry points are
  // bound. Afterwards theme is null when the window is not drawn with visual
  // styles.
  void Open(HWND forWindow, const wchar_t* classes);
  void Close();
  // The hyperlink colour of the "TEXTSTYLE" class; 0 (black) without an open
  // theme or when the query fails.
  COLORREF GetHyperlinkTextColour() const;

  HWND window = nullptr;
  HMODULE uxtheme = nullptr;
  HMODULE dwmapi = nullptr;
  HTHEME theme = nullptr;
  const wchar_t* classList = nullptr;

  HTHEME(WINAPI* OpenThemeData)(HWND, LPCWSTR) = nullptr;
  HRESULT(WINAPI* CloseThemeData)(HTHEME) = nullptr;
  HRESULT(WINAPI* DrawThemeBackground)(HTHEME, HDC, int, int, const RECT*, const RECT*) = nullptr;
  HRESULT(WINAPI* GetThemeColor)(HTHEME, int, int, int, COLORREF*) = nullptr;
  HBRUSH(WINAPI* GetThemeSysColorBrush)(HTHEME, int) = nullptr;
  HRESULT(WINAPI* GetThemePartSize)(HTHEME, HDC, int, int, const RECT*, THEMESIZE, SIZE*) = nullptr;
  HRESULT(WINAPI* GetThemeBackgroundContentRect)(HTHEME, HDC, int, int, const RECT*, RECT*) = nullptr;
  HRESULT(WINAPI* GetThemeFont)(HTHEME, HDC, int, int, int, LOGFONTW*) = nullptr;
  BOOL(WINAPI* IsAppThemed)() = nullptr;
  HRESULT(WINAPI* DrawThemeParentBackground)(HWND, HDC, const RECT*) = nullptr;
  HRESULT(WINAPI* SetWindowTheme)(HWND, LPCWSTR, LPCWSTR) = nullptr;
  BOOL(WINAPI* IsThemeBackgroundPartiallyTransparent)(HTHEME, int, int) = nullptr;
  HRESULT(WINAPI* DrawThemeTextEx)(HTHEME, HDC, int, int, LPCWSTR, int, DWORD, RECT*, const DTTOPTS*) = nullptr;
  HRESULT(WINAPI* GetThemeSysFont)(HTHEME, int, LOGFONTW*) = nullptr;
  BOOL(WINAPI* IsThemeActive)() = nullptr;
  HRESULT(WINAPI* DrawThemeIcon)(HTHEME, HDC, int, int, const RECT*, HIMAGELIST, int) = nullptr;
  HRESULT(WINAPI* EnableThemeDialogTexture)(HWND, DWORD) = nullptr;

  HRESULT(WINAPI* DwmIsCompositionEnabled)(BOOL*) = nullptr;
  HRESULT(WINAPI* DwmSetWindowAttribute)(HWND, DWORD, LPCVOID, DWORD) = nullptr;
  HRESULT(WINAPI* DwmExtendFrameIntoClientArea)(HWND, const void* margins) = nullptr;
  BOOL(WINAPI* DwmDefWindowProc)(HWND, UINT, WPARAM, LPARAM, LRESULT*) = nullptr;

  // How many of the 17 and of the 4 entry points are bound.
  int BoundUxThemeEntries() const;
  int BoundDwmEntries() const;
};

// The process-wide bindings of the custom window frame and of the
// owner-drawn buttons; they live from start-up to exit.
extern LThemeApi FrameThemeApi;
extern LThemeApi ButtonThemeApi;

// The caption colour attribute of the window manager and its values.
constexpr DWORD L_DWM_CAPTION_COLOUR = 35;
constexpr COLORREF L_DARK_CAPTION_COLOUR = 0x00303030;
constexpr COLORREF L_SYSTEM_CAPTION_COLOUR = 0xFFFFFFFF;

// Sets the caption colour attribute of a window with a caption (either bit
// of WS_CAPTION) when the attribute call is bound and the system is
// Windows 10 or later; the result is not checked.
void SetCaptionColour(const LThemeApi& api, HWND window, COLORREF colour);
// The dark caption (0x303030).
inline void ApplyDarkCaption(const LThemeApi& api, HWND window) {
  SetCaptionColour(api, window, L_DARK_CAPTION_COLOUR);
}
// The system's caption colour again.
inline void RestoreSystemCaption(const LThemeApi& api, HWND window) {
  SetCaptionColour(api, window, L_SYSTEM_CAPTION_COLOUR);
}
