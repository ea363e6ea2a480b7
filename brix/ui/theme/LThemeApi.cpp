/*
 * Binds the uxtheme and dwmapi functions at run time, so that a missing library or export leaves a
 * null pointer instead of stopping the program from loading. An LThemeApi object loads the
 * libraries in its constructor, holds at most one open theme between Open and Close, and releases
 * both libraries in its destructor. Callers must test theme after Open, and test an optional entry
 * before calling it.
 */
#include "ui/theme/LThemeApi.h"

#include "gen/LSystemInfo.h"

LThemeApi FrameThemeApi;
// A separate object from the frame's, because Open closes the theme its own object held: painting
// a button leaves the frame's handle alone.
LThemeApi ButtonThemeApi;

namespace {

// The slot is written even on failure, so it holds either the export's address or null and is
// never left unset.
template <typename Fn>
void Resolve(HMODULE module, const char* name, Fn* slot) {
  *slot = module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace

LThemeApi::LThemeApi(const char* uxthemeName, const char* dwmapiName) {
  uxtheme = uxthemeName ? LoadLibraryA(uxthemeName) : nullptr;
  dwmapi = dwmapiName ? LoadLibraryA(dwmapiName) : nullptr;
  Resolve(uxtheme, "OpenThemeData", &OpenThemeData);
  Resolve(uxtheme, "CloseThemeData", &CloseThemeData);
  Resolve(uxtheme, "DrawThemeBackground", &DrawThemeBackground);
  Resolve(uxtheme, "GetThemeColor", &GetThemeColor);
  Resolve(uxtheme, "GetThemeSysColorBrush", &GetThemeSysColorBrush);
  Resolve(uxtheme, "GetThemePartSize", &GetThemePartSize);
  Resolve(uxtheme, "GetThemeBackgroundContentRect", &GetThemeBackgroundContentRect);
  Resolve(uxtheme, "GetThemeFont", &GetThemeFont);
  Resolve(uxtheme, "IsAppThemed", &IsAppThemed);
  Resolve(uxtheme, "DrawThemeParentBackground", &DrawThemeParentBackground);
  Resolve(uxtheme, "SetWindowTheme", &SetWindowTheme);
  Resolve(uxtheme, "IsThemeBackgroundPartiallyTransparent", &IsThemeBackgroundPartiallyTransparent);
  Resolve(uxtheme, "DrawThemeTextEx", &DrawThemeTextEx);
  Resolve(uxtheme, "GetThemeSysFont", &GetThemeSysFont);
  Resolve(uxtheme, "IsThemeActive", &IsThemeActive);
  Resolve(uxtheme, "DrawThemeIcon", &DrawThemeIcon);
  Resolve(uxtheme, "EnableThemeDialogTexture", &EnableThemeDialogTexture);
  Resolve(dwmapi, "DwmIsCompositionEnabled", &DwmIsCompositionEnabled);
  Resolve(dwmapi, "DwmSetWindowAttribute", &DwmSetWindowAttribute);
  Resolve(dwmapi, "DwmExtendFrameIntoClientArea", &DwmExtendFrameIntoClientArea);
  Resolve(dwmapi, "DwmDefWindowProc", &DwmDefWindowProc);
}

LThemeApi::~LThemeApi() {
  // CloseThemeData lives in uxtheme, so the theme must be closed before that library is freed.
  Close();
  if (dwmapi) FreeLibrary(dwmapi);
  if (uxtheme) FreeLibrary(uxtheme);
  dwmapi = nullptr;
  uxtheme = nullptr;
}

// On return theme is null when the window is null, a needed entry is unbound or OpenThemeData
// finds no match; callers then have to draw without it. The old theme is closed first, so repeated
// calls don't leak handles.
void LThemeApi::Open(HWND forWindow, const wchar_t* classes) {
  window = forWindow;
  classList = classes;
  Close();
  // The painters need all of these; the system colour brush is optional.
  const bool drawable = OpenThemeData && CloseThemeData && DrawThemeBackground && GetThemeColor && GetThemePartSize &&
                        GetThemeBackgroundContentRect && GetThemeFont;
  if (forWindow && drawable) theme = OpenThemeData(forWindow, classes);
}

void LThemeApi::Close() {
  if (theme && CloseThemeData) CloseThemeData(theme);
  theme = nullptr;
}

// Needs a theme opened for a class that has this part. Failure gives 0, which is also black, so
// the caller can't tell the two apart.
COLORREF LThemeApi::GetHyperlinkTextColour() const {
  COLORREF colour = 0;
  if (!theme || !GetThemeColor) return 0;
  // Part TEXT_HYPERLINKTEXT, state TS_HYPERLINK_NORMAL, property TMT_TEXTCOLOR.
  if (FAILED(GetThemeColor(theme, 6, 1, 3803, &colour))) return 0;
  return colour;
}

// Counts the bound uxtheme entries, 17 when all resolve. An entry added to the constructor must be
// added here too, or the count misses it.
int LThemeApi::BoundUxThemeEntries() const {
  const void* entries[] = {
      reinterpret_cast<void*>(OpenThemeData),
      reinterpret_cast<void*>(CloseThemeData),
      reinterpret_cast<void*>(DrawThemeBackground),
      reinterpret_cast<void*>(GetThemeColor),
      reinterpret_cast<void*>(GetThemeSysColorBrush),
      reinterpret_cast<void*>(GetThemePartSize),
      reinterpret_cast<void*>(GetThemeBackgroundContentRect),
      reinterpret_cast<void*>(GetThemeFont),
      reinterpret_cast<void*>(IsAppThemed),
      reinterpret_cast<void*>(DrawThemeParentBackground),
      reinterpret_cast<void*>(SetWindowTheme),
      reinterpret_cast<void*>(IsThemeBackgroundPartiallyTransparent),
      reinterpret_cast<void*>(DrawThemeTextEx),
      reinterpret_cast<void*>(GetThemeSysFont),
      reinterpret_cast<void*>(IsThemeActive),
      reinterpret_cast<void*>(DrawThemeIcon),
      reinterpret_cast<void*>(EnableThemeDialogTexture),
  };
  int bound = 0;
  for (const void* entry : entries) bound += entry != nullptr;
  return bound;
}

int LThemeApi::BoundDwmEntries() const {
  return (DwmIsCompositionEnabled != nullptr) + (DwmSetWindowAttribute != nullptr) +
         (DwmExtendFrameIntoClientArea != nullptr) + (DwmDefWindowProc != nullptr);
}

void SetCaptionColour(const LThemeApi& api, HWND window, COLORREF colour) {
  if (!api.DwmSetWindowAttribute || !IsWindows10OrLater()) return;
  if (!window || !(GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION)) return;
  // DwmSetWindowAttribute takes the value by address and size, hence the local copy.
  const DWORD value = colour;
  // Older systems refuse the attribute; that leaves the system caption.
  api.DwmSetWindowAttribute(window, L_DWM_CAPTION_COLOUR, &value, sizeof value);
}
