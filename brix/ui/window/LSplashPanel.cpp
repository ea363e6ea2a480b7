#include "ui/window/LSplashPanel.h"

#include <objidl.h>
#include <gdiplus.h>
#include <shellapi.h>
#include <windowsx.h>

#include <cmath>
#include <cwchar>
#include <new>

#include "gen/LCancelCheck.h"
#include "gen/LSettings.h"
#include "image/svg/LSvgDocument.h"
#include "image/svg/LSvgLoad.h"
#include "product/SVarTest.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LGraphicsPath.h"
#include "ui/svg/LSvgRenderContext.h"

const wchar_t kSplashWindowClass[] = L"LAW";

namespace {

constexpr UINT_PTR kCloseTimer = 1;
constexpr UINT_PTR kFrameTimer = 2;
constexpr UINT kCloseAfterMs = 5000;
constexpr UINT kFrameMs = 33;
constexpr COLORREF kAnimationColour = RGB(255, 214, 0);
constexpr COLORREF kSplashArrowColour = RGB(255, 249, 0);
// The defaults of the distributor's settings: ours.
const wchar_t kDistributorSection[] = L"Distributor";
const wchar_t kDefaultDistributor[] = L"Qorvel Software";
const wchar_t kDefaultHomePage[] = L"https://kestrova.example/";
const wchar_t kDefaultContact[] = L"kestrova.example";

// The animation clock: advanced by one frame's milliseconds at each frame.
int animationClock = 0;

void RegisterSplashClass() {
  WNDCLASSEXW cls = {};
  cls.cbSize = sizeof cls;
  if (GetClassInfoExW(GetModuleHandleW(nullptr), kSplashWindowClass, &cls)) return;
  cls.style = CS_DROPSHADOW | CS_SAVEBITS;
  cls.lpfnWndProc = &LSplashPanel::SplashWindowProc;
  cls.cbWndExtra = 4;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cls.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  cls.lpszClassName = kSplashWindowClass;
  RegisterClassExW(&cls);
}

HFONT SwissFont(float height, bool bold) {
  return CreateFontW(-int(std::lround(height)), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                     VARIABLE_PITCH | FF_SWISS, L"Arial");
}

// The visible top-level windows of the calling thread other than the one given.
int VisibleThreadWindows(HWND except) {
  struct Count {
    HWND except;
    int count;
  } count = {except, 0};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* c = reinterpret_cast<Count*>(data);
        if (window != c->except && IsWindowVisible(window)) ++c->count;
        return TRUE;
      },
      LPARAM(&count));
  return count.count;
}

bool PointIn(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace

double SplashScaleFactor(int dpi) {
  if (dpi <= 0) return 1.0;
  const double f = dpi / 96.0;
  if (f >= 1.0) return std::round(f);
  // std::round takes halves away from zero.
  const double n = std::round(std::log2(1.0 / f));
  return 1.0 / std::pow(2.0, n);
}

int SplashArrowAlpha(int arrow, int clockMs) {
  const int start = arrow * 500, end = start + 500;
  if (clockMs <= start) return 0;
  if (clockMs >= end) return 255;
  return 255 * (clockMs - start) / (end - start);
}

bool FindProgramSplashFile(wchar_t* path260) {
  path260[0] = 0;
  wchar_t program[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  wchar_t* slash = wcsrchr(program, L'\\');
  if (!slash) return false;
  slash[1] = 0;
  if (wcslen(program) + wcslen(L"splash.jpg") >= MAX_PATH) return false;
  wcscat(program, L"splash.jpg");
  if (GetFileAttributesW(program) == INVALID_FILE_ATTRIBUTES) return false;
  wcscpy(path260, program);
  return true;
}

LSplashPanel::LSplashPanel(bool aboutMode) : aboutMode_(aboutMode) {
  Gdiplus::GdiplusStartupInput input;
  if (Gdiplus::GdiplusStartup(&gdiplusToken_, &input, nullptr) != Gdiplus::Ok) gdiplusToken_ = 0;
  LoadPicture();
  logo_ = new (std::nothrow) LSvgDocument();
  RegisterSplashClass();
}

LSplashPanel::~LSplashPanel() {
  if (window_) {
    const HWND window = window_;
    Forget();
    // A window of our own class goes with the panel; a borrowed one stays.
    if (!aboutMode_) DestroyWindow(window);
  }
  delete logo_;
  theme_.Close();
  if (gdiplusToken_) Gdiplus::GdiplusShutdown(gdiplusToken_);
}

void LSplashPanel::SetProductText(const wchar_t* name, const wchar_t* version) {
  swprintf(productName_, 64, L"%ls", name ? name : L"");
  swprintf(productVersion_, 32, L"%ls", version ? version : L"");
}

void LSplashPanel::SetBuildText(const wchar_t* text) { swprintf(buildText_, 64, L"%ls", text ? text : L""); }

bool LSplashPanel::LoadPicture() {
  // Never a picture from a folder other programs can write to: the
  // program's own folder, then its own resources.
  wchar_t file[MAX_PATH];
  if (FindProgramSplashFile(file) && picture_.LoadFile(file)) return true;
  if (picture_.Load(MAKEINTRESOURCEW(332))) return true;
  return picture_.Load(L"SPLASH");
}

SIZE LSplashPanel::PictureSize() const {
  BITMAP info = {};
  if (!picture_.Handle() || !GetObjectW(picture_.Handle(), sizeof info, &info)) return {0, 0};
  return {info.bmWidth, info.bmHeight};
}

void LSplashPanel::Show() {
  if (window_) return;
  const POINT saved = {ReadSettingInt(L"MainWindow", L"X", 0), ReadSettingInt(L"MainWindow", L"Y", 0)};
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromPoint(saved, MONITOR_DEFAULTTONEAREST), &monitor))
    SetRect(&monitor.rcMonitor, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  const double f = SplashScaleFactor(dpi);
  const SIZE picture = PictureSize();
  // Without a picture there is nothing to show, and an invisible window
  // holding the mouse would only swallow the user's first click.
  if (picture.cx <= 0 || picture.cy <= 0) return;
  const int width = int(picture.cx * f), height = int(picture.cy * f);
  const RECT& area = monitor.rcMonitor;
  const int x = area.left + (area.right - area.left - width) / 2;
  const int y = area.top + (area.bottom - area.top - height) / 2;
  const DWORD style = SVarIsOn(L"Hyeb") ? WS_POPUP : WS_POPUP | WS_BORDER;
  const HWND window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kSplashWindowClass, L"", style, x, y, width,
                                      height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) return;
  Attach(window);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  UpdateWindow(window);
  // The main window is made next without a message loop: the splash's own
  // pending messages are handled now, so that it is on the screen at once.
  MSG message = {};
  while (PeekMessageW(&message, window, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  SetTimer(window, kCloseTimer, kCloseAfterMs, nullptr);
  if (!aboutMode_) SetTimer(window, kFrameTimer, kFrameMs, nullptr);
  SetCapture(window);
}

void LSplashPanel::Attach(HWND window) {
  if (logo_ && logo_->width <= 0) {
    LNeverCancel never;
    LoadSvgDocumentResource(logo_, never);
  }
  if (window_ || !window) return;
  SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(this));
  window_ = window;
  theme_.Open(window, L"TEXTSTYLE");
}

void LSplashPanel::Forget() {
  if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  window_ = nullptr;
}

void LSplashPanel::OnLinkClick() {
  wchar_t url[260];
  ReadMachineSetting(kDistributorSection, L"URL", kDefaultHomePage, url);
  // Only web addresses: the setting is outside input and must never start
  // a program.
  if (_wcsnicmp(url, L"https://", 8) == 0 || _wcsnicmp(url, L"http://", 7) == 0)
    ShellExecuteW(nullptr, L"open", url, nullptr, nullptr, SW_SHOWNORMAL);
}

LRESULT CALLBACK LSplashPanel::SplashWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* panel = reinterpret_cast<LSplashPanel*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!panel) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint = {};
      HDC dc = BeginPaint(window, &paint);
      if (dc) panel->Paint(dc, paint.rcPaint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_TIMER:
      if (wParam == kCloseTimer && !panel->aboutMode_) {
        panel->Forget();
        DestroyWindow(window);
      } else if (wParam == kFrameTimer) {
        // A window shown after the splash (the main window, a dialog over
        // it) ends up over it on the screen: under Wine a window made later
        // lies higher in X's stacking, and a splash that is first in the
        // program's own order already is not raised again by a topmost call
        // (nothing changes, so nothing is restacked). While other windows of
        // the program are shown the splash leaves first place and takes it
        // again, a real change that raises it on the screen too: at once
        // when another window has come up, and now and then after that.
        const int shown = VisibleThreadWindows(window);
        if (shown > 0 && (shown > panel->windowsShown_ || (++panel->ticks_ % 8) == 0)) {
          SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
          SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        panel->windowsShown_ = shown;
        InvalidateRect(window, &panel->animation_, FALSE);
      }
      return 0;
    case WM_ACTIVATEAPP:
      if (!wParam && !panel->aboutMode_) {
        panel->Forget();
        DestroyWindow(window);
      }
      return 0;
    case WM_MOUSEACTIVATE:
      // A click closes the splash without making it the active window: the
      // window the user works in (the main window, the welcome dialog over
      // it) keeps the keyboard, instead of the activation passing through
      // the splash and, when it goes, to whichever window is next.
      return MA_NOACTIVATE;
    case WM_MOUSEMOVE:
      if (PointIn(panel->link_, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))) SetCursor(LoadCursorW(nullptr, IDC_HAND));
      break;
    case WM_LBUTTONDOWN:
      if (PointIn(panel->link_, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))) {
        panel->OnLinkClick();
      } else if (!panel->aboutMode_) {
        panel->Forget();
        DestroyWindow(window);
      }
      return 0;
    case WM_DESTROY:
      if (GetCapture() == window) ReleaseCapture();
      panel->Forget();
      break;
    default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void LSplashPanel::Paint(HDC target, const RECT& update) {
  RECT client = {};
  GetClientRect(window_, &client);
  const SIZE picture = PictureSize();
  if (picture.cx <= 0 || picture.cy <= 0 || client.right <= 0 || client.bottom <= 0) return;
  const float sx = float(client.right) / float(picture.cx);
  const float sy = float(client.bottom) / float(picture.cy);
  animation_ = aboutMode_ ? RECT{0, 0, 0, 0} : RECT{0, LONG(87 * sy), LONG(69 * sx), LONG(132 * sy)};
  if (!aboutMode_ && EqualRect(&update, &animation_)) {
    PaintAnimation(target, sx, sy);
    return;
  }
  // Everything into an off-screen bitmap, then one copy.
  HDC dc = CreateCompatibleDC(target);
  HBITMAP buffer = CreateCompatibleBitmap(target, client.right, client.bottom);
  if (!dc || !buffer) {
    if (buffer) DeleteObject(buffer);
    if (dc) DeleteDC(dc);
    return;
  }
  const HGDIOBJ oldBuffer = SelectObject(dc, buffer);
  HDC pictureDc = CreateCompatibleDC(target);
  const HGDIOBJ oldPicture = SelectObject(pictureDc, picture_.Handle());
  SetStretchBltMode(dc, HALFTONE);
  SetBrushOrgEx(dc, 0, 0, nullptr);
  StretchBlt(dc, 0, 0, client.right, client.bottom, pictureDc, 0, 0, picture.cx, picture.cy, SRCCOPY);
  SelectObject(pictureDc, oldPicture);
  DeleteDC(pictureDc);

  if (logo_ && logo_->width > 0 && logo_->height > 0) {
    LDrawContext context;
    context.SetDc(dc);
    if (context.BindGdiplus()) {
      const float width = 77 * sx;
      DrawSvgDocument(logo_, context, 332 * sx, 160 * sy, width, width * logo_->height / logo_->width);
      context.ReleaseGdiplus();
    }
  }
  if (!aboutMode_) PaintAnimation(dc, sx, sy);

  SetBkMode(dc, TRANSPARENT);
  const HFONT title = SwissFont(36 * sx, true), text = SwissFont(14 * sx, false), link = SwissFont(14 * sx, false);
  const bool greyLines = SVarTestVariant("BRIXSpltxtfadeon", "BRIXSpltxtfadeoff") == 0;
  const HGDIOBJ oldFont = SelectObject(dc, title);
  SetTextColor(dc, RGB(255, 255, 255));
  RECT titleRect = {LONG(90 * sx), LONG(91 * sy), LONG(client.right - 13 * sx), LONG(127 * sy)};
  DrawTextW(dc, L"Kestrova", -1, &titleRect, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);

  SelectObject(dc, text);
  SetTextColor(dc, greyLines ? RGB(100, 100, 100) : RGB(255, 255, 255));
  const int left = int(10 * sx), right = int(client.right - 12 * sx);
  int y = int(160 * sy);
  wchar_t line[260];
  if (aboutMode_ && buildText_[0])
    swprintf(line, 260, L"%ls v%ls %ls", productName_, productVersion_, buildText_);
  else
    swprintf(line, 260, L"%ls v%ls", productName_, productVersion_);
  auto drawLine = [&](const wchar_t* s) {
    SIZE extent = {};
    GetTextExtentPoint32W(dc, s, int(wcslen(s)), &extent);
    RECT r = {left, y, right, y + extent.cy};
    DrawTextW(dc, s, -1, &r, DT_SINGLELINE | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
    y += extent.cy;
    return extent;
  };
  drawLine(line);
  wchar_t distributor[260], byLine[300];
  ReadMachineSetting(kDistributorSection, L"Name", kDefaultDistributor, distributor);
  swprintf(byLine, 300, L"Distributed by %ls", distributor);
  drawLine(byLine);
  wchar_t contact[260];
  ReadMachineSetting(kDistributorSection, L"Contact", kDefaultContact, contact);
  SelectObject(dc, link);
  const COLORREF themed = theme_.GetHyperlinkTextColour();
  SetTextColor(dc, themed ? themed : RGB(0, 0, 192));
  const int linkTop = y;
  const SIZE extent = drawLine(contact);
  link_ = {left, linkTop, left + extent.cx, linkTop + extent.cy};

  SelectObject(dc, oldFont);
  DeleteObject(title);
  DeleteObject(text);
  DeleteObject(link);
  BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldBuffer);
  DeleteObject(buffer);
  DeleteDC(dc);
}

void LSplashPanel::PaintAnimation(HDC dc, float sx, float sy) {
  const HBRUSH fill = CreateSolidBrush(kAnimationColour);
  FillRect(dc, &animation_, fill);
  DeleteObject(fill);
  LDrawContext context;
  context.SetDc(dc);
  if (!context.BindGdiplus()) return;
  const float width = float(animation_.right - animation_.left);
  for (int arrow = 0; arrow < 4; ++arrow) {
    const float left = arrow * 15 * sx, top = 97 * sy;
    const float right = left + 23 * sx, bottom = top + 25 * sy;
    const float midX = (left + right) / 2, midY = (top + bottom) / 2;
    const LPointF points[] = {{midX, top},    {left, top},  {right, midY}, {midX, bottom},
                              {left, bottom}, {midX, midY}, {left, top}};
    LGraphicsPath path;
    path.AddLines(points, 7);
    path.CloseFigure();
    const uint8_t alpha = uint8_t(SplashArrowAlpha(arrow, animationClock));
    LBrush* brush = LBrush::LBrushLinearGradient({kSplashArrowColour, alpha}, {kSplashArrowColour, alpha},
                                                 {float(animation_.left), 0}, {float(animation_.left) + width, 0}, 0);
    if (brush) context.FillPath(path, *brush);
    delete brush;
  }
  context.ReleaseGdiplus();
  animationClock += kFrameMs;
}
