// The splash window shown while the editor starts, and the same panel in
// about mode painting the About dialog's picture: the product picture with
// the product name, version, distributor and a contact link; the start-up
// splash also plays four arrows fading in, and closes after five seconds,
// at the first click outside its link, or when another program is
// activated.
//
// The picture comes only from the program itself: a "splash.jpg" beside the
// program, else the picture resource 332, else "SPLASH" (both of resource
// type 800). The logo is the SVG drawing of RCDATA 333.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/draw/LOlePicture.h"
#include "ui/theme/LThemeApi.h"

class LSvgDocument;

// The window class of the splash and of the About dialog's picture.
extern const wchar_t kSplashWindowClass[];  // "LAW"

// The scale of the splash for the screen's horizontal DPI: DPI / 96 rounded
// to a whole number at 1 and above; below 1 the power of two nearest to it
// on a logarithmic scale (72 gives 1, 48 gives 0.5).
double SplashScaleFactor(int dpi);
// The opacity (0 to 255) of arrow 0 to 3 at the animation clock (ms): arrow
// i fades in from i x 500 to (i + 1) x 500 ms.
int SplashArrowAlpha(int arrow, int clockMs);
// The splash picture's source: the file beside the program when there is
// one (into path260), else empty.
bool FindProgramSplashFile(wchar_t* path260);

class LSplashPanel {
 public:
  explicit LSplashPanel(bool aboutMode);
  ~LSplashPanel();
  LSplashPanel(const LSplashPanel&) = delete;
  LSplashPanel& operator=(const LSplashPanel&) = delete;

  // The product's display name and version number for the version line.
  void SetProductText(const wchar_t* name, const wchar_t* version);
  // The build date and time shown after the version in about mode.
  void SetBuildText(const wchar_t* text);

  // Loads the picture (see above); false when none could be read.
  bool LoadPicture();
  // The start-up splash, centred on the monitor of the saved main window
  // ("MainWindow" "X" and "Y"); nothing when the panel has a window already
  // or no picture.
  void Show();
  // Takes a window of class "LAW" made elsewhere (the About dialog's
  // picture) as the panel's window.
  void Attach(HWND window);

  HWND Window() const { return window_; }
  bool AboutMode() const { return aboutMode_; }
  // The picture's size in pixels (0 without a picture).
  SIZE PictureSize() const;
  const RECT& LinkRect() const { return link_; }
  const RECT& AnimationRect() const { return animation_; }

  // The window procedure of "LAW"; the window's user data holds the panel.
  static LRESULT CALLBACK SplashWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  void Paint(HDC dc, const RECT& update);
  void PaintAnimation(HDC dc, float sx, float sy);
  void OnLinkClick();
  void Forget();

  bool aboutMode_;
  HWND window_ = nullptr;
  RECT link_ = {0, 0, 0, 0};
  LThemeApi theme_;
  RECT animation_ = {0, 0, 0, 0};
  LOlePicture picture_;
  LSvgDocument* logo_ = nullptr;
  ULONG_PTR gdiplusToken_ = 0;
  int windowsShown_ = 0;  // other windows of the program seen on the screen
  int ticks_ = 0;
  wchar_t productName_[64] = L"Kestrova";
  wchar_t productVersion_[32] = L"";
  wchar_t buildText_[64] = L"";
};
