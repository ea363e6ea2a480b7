#include "panels/ANCompositionViewBar.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "gen/LLog.h"
#include "gen/LNumbers.h"
#include "gen/LSettings.h"
#include "model/ANProject.h"
#include "ui/controls/LTooltips.h"
#include "ui/draw/LCustomWindow.h"

namespace {

const double kZoomPresets[kViewBarZoomPresetCount] = {0.015, 0.031, 0.0625, 0.125, 0.25, 0.333, 0.5, 1,
                                                       2,     4,     8,      16,    32,   64,    100};
const double kQualityScales[4] = {1.0, 0.5, 1.0 / 3, 0.25};
const wchar_t* const kQualityNames[4] = {L"Full", L"Half", L"Third", L"Quarter"};
const int kAspectPresets[6][2] = {{16, 9}, {4, 3}, {1, 1}, {9, 16}, {21, 9}, {4, 5}};
constexpr int kSliderMax = 12;

// The bar's tool-tips of the toggles by state.
const wchar_t* ToggleTip(UINT id, bool on) {
  switch (id) {
    case kViewBarGrid: return on ? L"Hide grid" : L"Show grid";
    case kViewBarSnapping: return on ? L"Disable snapping to canvas grid" : L"Enable snapping to canvas grid";
    case kViewBarOnionSkin:
      return on ? L"Hide the previous keyframe as an overlay" : L"Show the previous keyframe as an overlay";
    default: return L"";
  }
}

void FormatTime(double ms, wchar_t* out, int size) {
  const int64_t total = int64_t(std::max(0.0, ms));
  swprintf(out, size_t(size), L"%02d:%02d:%02d.%02d", int(total / 3600000), int(total / 60000 % 60),
           int(total / 1000 % 60), int(total % 1000 / 10));
}

}  // namespace

double ViewBarZoomPreset(int index) { return kZoomPresets[std::clamp(index, 0, kViewBarZoomPresetCount - 1)]; }

int ViewBarSliderIndex(double zoom) {
  for (int i = 0; i < kViewBarZoomPresetCount; ++i)
    if (!(kZoomPresets[i] < zoom)) return i;
  return kViewBarZoomPresetCount - 1;
}

void FormatViewBarZoom(double zoom, wchar_t* out, int size) {
  const double p = zoom * 100;
  if (p >= 100)
    swprintf(out, size_t(size), L"%d%%", int(p));
  else if (p >= 10)
    swprintf(out, size_t(size), L"%.1lf%%", p);
  else
    swprintf(out, size_t(size), L"%.2lf%%", p);
}

int ViewBarQualityIndex(double scale) {
  for (int i = 0; i < 4; ++i)
    if (std::fabs(kQualityScales[i] - scale) <= 2.220446049250313e-16) return i;
  return -1;
}

double ViewBarQualityScale(int index) { return kQualityScales[std::clamp(index, 0, 3)]; }
const wchar_t* ViewBarQualityName(int index) { return kQualityNames[std::clamp(index, 0, 3)]; }

void ViewBarAspectPreset(int index, int* w, int* h) {
  index = std::clamp(index, 0, 5);
  *w = kAspectPresets[index][0];
  *h = kAspectPresets[index][1];
}

ANCompositionViewBar::ANCompositionViewBar(ANProject* project) : LScrollPanel(false), project_(project) {}

ANComposition* ANCompositionViewBar::Composition() const { return project_ ? project_->active : nullptr; }

bool ANCompositionViewBar::CreateIn(LWindow* parent) {
  if (!Create(parent)) return false;
  HWND bar = Window();
  font_ = reinterpret_cast<HFONT>(SendMessageW(parent->Window(), WM_GETFONT, 0, 0));
  auto make = [&](const wchar_t* cls, const wchar_t* text, DWORD style, UINT id) {
    HWND w = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, bar,
                             reinterpret_cast<HMENU>(UINT_PTR(id)), nullptr, nullptr);
    if (w && font_) SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return w;
  };
  make(L"BUTTON", L"16 : 9", BS_PUSHBUTTON, kViewBarAspect);
  make(L"BUTTON", L"Full Quality", BS_PUSHBUTTON, kViewBarQuality);
  // The toggles' pictures stand in as short captions.
  make(L"BUTTON", L"Grid", BS_AUTOCHECKBOX | BS_PUSHLIKE, kViewBarGrid);
  make(L"BUTTON", L"Snap", BS_AUTOCHECKBOX | BS_PUSHLIKE, kViewBarSnapping);
  make(L"BUTTON", L"Onion", BS_AUTOCHECKBOX | BS_PUSHLIKE, kViewBarOnionSkin);
  make(L"STATIC", L"100%", SS_LEFT, kViewBarZoomText);
  HWND slider = make(TRACKBAR_CLASSW, L"", TBS_HORZ | TBS_NOTICKS, kViewBarZoomSlider);
  if (slider) {
    SendMessageW(slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, kSliderMax));
    SendMessageW(slider, TBM_SETPOS, TRUE, 6);
  }
  make(L"STATIC", L"00:00:00.00", SS_CENTER | SS_NOTIFY | WS_BORDER, kViewBarTime);
  DlgAddItemTooltip(this, &tips_, kViewBarAspect, L"Aspect ratio of the composition");
  DlgAddItemTooltip(this, &tips_, kViewBarQuality, L"Preview quality of the composition display");
  DlgAddItemTooltip(this, &tips_, kViewBarZoomSlider, L"Scale of the composition display");
  DlgAddItemTooltip(this, &tips_, kViewBarTime, L"Click to edit timeline position");
  for (UINT id : {kViewBarGrid, kViewBarSnapping, kViewBarOnionSkin}) DlgAddEmptyTooltip(this, &tips_, id);
  SendMessageW(Control(kViewBarGrid), BM_SETCHECK,
               ReadSettingBool(L"Settings", L"EnableCanvasGrid", false) ? BST_CHECKED : BST_UNCHECKED, 0);
  SendMessageW(Control(kViewBarSnapping), BM_SETCHECK,
               ReadSettingBool(L"Settings", L"EnableCanvasSnapping", false) ? BST_CHECKED : BST_UNCHECKED, 0);
  ToggleGrid(true);
  ToggleSnapping();
  SetOnionSkinButton(false);
  UpdateFields();
  return true;
}

bool ANCompositionViewBar::IsChecked(UINT id) const {
  return SendMessageW(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void ANCompositionViewBar::ToggleGrid(bool notify) {
  const bool on = IsChecked(kViewBarGrid);
  SetWindowTextW(Control(kViewBarGrid), on ? L"Grid \x2713" : L"Grid");
  DlgUpdateTooltipWithShortcut(this, &tips_, kViewBarGrid, ToggleTip(kViewBarGrid, on), nullptr, 0);
  WriteSettingBool(L"Settings", L"EnableCanvasGrid", on);
  if (notify) PostNotifyParent(5022, this, on ? 1 : 0, 0);
}

void ANCompositionViewBar::ToggleSnapping() {
  const bool on = IsChecked(kViewBarSnapping);
  SetWindowTextW(Control(kViewBarSnapping), on ? L"Snap \x2713" : L"Snap");
  DlgUpdateTooltipWithShortcut(this, &tips_, kViewBarSnapping, ToggleTip(kViewBarSnapping, on), nullptr, 0);
  WriteSettingBool(L"Settings", L"EnableCanvasSnapping", on);
}

void ANCompositionViewBar::ToggleOnionSkin() {
  const bool on = IsChecked(kViewBarOnionSkin);
  SetOnionSkinButton(on);
  PostNotifyParent(5030, this, on ? 1 : 0, 0);
}

void ANCompositionViewBar::SetOnionSkinButton(bool on) {
  HWND button = Control(kViewBarOnionSkin);
  if (!button) return;
  SendMessageW(button, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  SetWindowTextW(button, on ? L"Onion \x2713" : L"Onion");
  DlgUpdateTooltipWithShortcut(this, &tips_, kViewBarOnionSkin, ToggleTip(kViewBarOnionSkin, on), nullptr, 0);
  Relayout();
}

void ANCompositionViewBar::SetTransportWindow(HWND window) {
  transport_ = window;
  Relayout();
}

void ANCompositionViewBar::ShowCursorTime() {
  ANComposition* c = Composition();
  wchar_t text[32];
  FormatTime(c ? c->currentTime : 0, text, 32);
  wchar_t shown[32] = L"";
  GetWindowTextW(Control(kViewBarTime), shown, 32);
  if (wcscmp(shown, text) != 0) SetWindowTextW(Control(kViewBarTime), text);
}

void ANCompositionViewBar::UpdateFields() {
  ANComposition* c = Composition();
  wchar_t text[64];
  if (!c) {
    SetWindowTextW(Control(kViewBarAspect), L"16 : 9");
    SetWindowTextW(Control(kViewBarQuality), L"Full Quality");
  } else {
    swprintf(text, 64, L"%d : %d", int(c->aspectNumerator), int(c->aspectDenominator));
    SetWindowTextW(Control(kViewBarAspect), text);
    FormatViewBarZoom(c->viewZoom, text, 64);
    SetWindowTextW(Control(kViewBarZoomText), text);
    SendMessageW(Control(kViewBarZoomSlider), TBM_SETPOS, TRUE, std::min(ViewBarSliderIndex(c->viewZoom), kSliderMax));
    int quality = ViewBarQualityIndex(c->quality);
    if (quality < 0) {
      quality = 0;
      c->quality = 1.0;
      SendNotifyParent(5006, this, 0, 0);
    }
    swprintf(text, 64, L"%ls Quality", ViewBarQualityName(quality));
    SetWindowTextW(Control(kViewBarQuality), text);
    SetOnionSkinButton(c->onionSkin != 0);
  }
  ShowCursorTime();
  for (UINT id : {kViewBarAspect, kViewBarQuality, kViewBarGrid, kViewBarSnapping, kViewBarZoomText,
                  kViewBarZoomSlider, kViewBarOnionSkin, kViewBarTime})
    EnableWindow(Control(id), c != nullptr);
  Relayout();
}

void ANCompositionViewBar::SetZoom(double zoom) {
  ANComposition* c = Composition();
  if (!c) return;
  c->viewOffsetX = c->viewOffsetY = 0;
  c->SetViewZoom(zoom);
  SendNotifyParent(5006, this, 0, 0);
  UpdateFields();
}

void ANCompositionViewBar::SetPreviewQuality(int index) {
  ANComposition* c = Composition();
  const double scale = ViewBarQualityScale(index);
  if (!c || std::fabs(c->quality - scale) <= 2.220446049250313e-16) return;
  SendNotifyParent(5001, this, reinterpret_cast<WPARAM>(L"Change composition preview quality"), 0);
  c = Composition();  // the step's snapshot leaves the composition as it was
  if (!c) return;
  c->quality = scale;
  SendNotifyParent(5006, this, 0, 0);
  UpdateFields();
}

void ANCompositionViewBar::SetAspectRatio(int w, int h) {
  ANComposition* c = Composition();
  if (!c || w <= 0 || h <= 0 || int64_t(w) * c->aspectDenominator == int64_t(h) * c->aspectNumerator) return;
  SendNotifyParent(5001, this, reinterpret_cast<WPARAM>(L"Change composition aspect ratio"), 0);
  c = Composition();
  if (!c) return;
  c->SetAspectRatio(w, h);
  SendNotifyParent(5006, this, 0, 0);
  UpdateFields();
}

void ANCompositionViewBar::ShowQualityMenu() {
  ANComposition* c = Composition();
  HMENU menu = CreatePopupMenu();
  if (!menu || !c) {
    if (menu) DestroyMenu(menu);
    return;
  }
  wchar_t text[64];
  for (int i = 0; i < 4; ++i) {
    swprintf(text, 64, L"%ls Quality", kQualityNames[i]);
    AppendMenuW(menu, MF_STRING, kViewBarQualityFirst + UINT(i), text);
  }
  const int current = ViewBarQualityIndex(c->quality);
  if (current >= 0)
    CheckMenuRadioItem(menu, kViewBarQualityFirst, kViewBarQualityFirst + 3, kViewBarQualityFirst + UINT(current),
                       MF_BYCOMMAND);
  RECT r;
  GetWindowRect(Control(kViewBarQuality), &r);
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_BOTTOMALIGN, r.left, r.top, 0, Window(), nullptr);
  DestroyMenu(menu);
}

void ANCompositionViewBar::ShowAspectMenu() {
  ANComposition* c = Composition();
  HMENU menu = CreatePopupMenu();
  if (!menu || !c) {
    if (menu) DestroyMenu(menu);
    return;
  }
  wchar_t text[32];
  int marked = -1;
  for (int i = 0; i < 6; ++i) {
    swprintf(text, 32, L"%d : %d", kAspectPresets[i][0], kAspectPresets[i][1]);
    AppendMenuW(menu, MF_STRING, kViewBarAspectPresetFirst + UINT(i), text);
    if (int64_t(kAspectPresets[i][0]) * c->aspectDenominator == int64_t(kAspectPresets[i][1]) * c->aspectNumerator)
      marked = i;
  }
  if (marked >= 0)
    CheckMenuRadioItem(menu, kViewBarAspectPresetFirst, kViewBarAspectPresetFirst + 5,
                       kViewBarAspectPresetFirst + UINT(marked), MF_BYCOMMAND);
  RECT r;
  GetWindowRect(Control(kViewBarAspect), &r);
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_BOTTOMALIGN, r.left, r.top, 0, Window(), nullptr);
  DestroyMenu(menu);
}

void ANCompositionViewBar::OnCommand(UINT id, UINT notificationCode) {
  switch (id) {
    case kViewBarAspect: ShowAspectMenu(); return;
    case kViewBarQuality: ShowQualityMenu(); return;
    case kViewBarGrid: ToggleGrid(true); return;
    case kViewBarSnapping: ToggleSnapping(); return;
    case kViewBarOnionSkin: ToggleOnionSkin(); return;
    case kViewBarTime:
      if (notificationCode == STN_CLICKED) SendNotifyParent(5013, this, 0, 0);
      return;
    default: break;
  }
  if (id >= kViewBarQualityFirst && id < kViewBarQualityFirst + 4) {
    SetPreviewQuality(int(id - kViewBarQualityFirst));
  } else if (id >= kViewBarAspectPresetFirst && id < kViewBarAspectPresetFirst + 6) {
    int w = 0, h = 0;
    ViewBarAspectPreset(int(id - kViewBarAspectPresetFirst), &w, &h);
    SetAspectRatio(w, h);
  }
}

INT_PTR ANCompositionViewBar::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HSCROLL && reinterpret_cast<HWND>(lParam) == Control(kViewBarZoomSlider)) {
    const int position = int(SendMessageW(Control(kViewBarZoomSlider), TBM_GETPOS, 0, 0));
    if (LOWORD(wParam) == TB_ENDTRACK || LOWORD(wParam) == TB_THUMBPOSITION || LOWORD(wParam) == TB_LINEUP ||
        LOWORD(wParam) == TB_LINEDOWN || LOWORD(wParam) == TB_PAGEUP || LOWORD(wParam) == TB_PAGEDOWN) {
      ANComposition* c = Composition();
      const double zoom = ViewBarZoomPreset(std::min(position, kSliderMax));
      if (c && !NearlyEqualDouble(c->viewZoom, zoom)) SetZoom(zoom);
    }
    return TRUE;
  }
  // The transport bar's codes pass on to the view.
  if (message >= LWM_NOTIFY_BASE + 500 && message <= LWM_NOTIFY_BASE + 506) {
    SendNotifyParent(message - LWM_NOTIFY_BASE, this, wParam, lParam);
    return TRUE;
  }
  return LScrollPanel::DialogProc(message, wParam, lParam);
}

void ANCompositionViewBar::LayoutContent(int x0, int y0, int c, int d) {
  HWND bar = Window();
  if (!bar) return;
  struct Size {
    int x, y;
  };
  auto du = [bar](int x, int y) {
    RECT r = {0, 0, x, y};
    MapDialogRect(bar, &r);
    return Size{int(r.right), int(r.bottom)};
  };
  auto textWidth = [this, bar](HWND control) {
    wchar_t text[64] = L"";
    GetWindowTextW(control, text, 64);
    HDC dc = GetDC(bar);
    SIZE size = {0, 0};
    if (dc) {
      HGDIOBJ old = SelectObject(dc, font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
      GetTextExtentPoint32W(dc, text, int(wcslen(text)), &size);
      SelectObject(dc, old);
      ReleaseDC(bar, dc);
    }
    return int(size.cx);
  };
  TEXTMETRICW tm = {};
  HDC dc = GetDC(bar);
  if (dc) {
    HGDIOBJ old = SelectObject(dc, font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(bar, dc);
  }
  const int line = du(0, 8).y, charWidth = du(4, 0).x;
  const int t = int(0.38 * line);
  const int h = std::max(1, d - du(0, 4).y / 2 - t);
  int right = x0 + c - du(7, 0).x;
  const int zoomWidth = du(28, 0).x;
  MoveWindow(Control(kViewBarZoomText), right - zoomWidth, y0 + t + h / 4, zoomWidth, h, TRUE);
  right -= zoomWidth;
  const int sliderWidth = du(60, 0).x;
  MoveWindow(Control(kViewBarZoomSlider), right - sliderWidth, y0 + t, sliderWidth, h, TRUE);
  right -= sliderWidth;
  const int gap = du(4, 0).x;
  const int quality = textWidth(Control(kViewBarQuality)) + du(20, 0).x;
  right -= gap + quality;
  MoveWindow(Control(kViewBarQuality), right, y0 + t, quality, h, TRUE);
  const int aspect = std::max(textWidth(Control(kViewBarAspect)), quality - du(20, 0).x) + du(20, 0).x;
  right -= gap + aspect;
  MoveWindow(Control(kViewBarAspect), right, y0 + t, aspect, h, TRUE);
  // The toggles carry captions instead of pictures: as wide as those need.
  for (UINT id : {kViewBarSnapping, kViewBarGrid, kViewBarOnionSkin}) {
    const int w = std::max(h, textWidth(Control(id)) + 2 * charWidth);
    right -= gap + w;
    MoveWindow(Control(id), right, y0 + t, w, h, TRUE);
  }
  const int onionLeft = right;
  // The transport bar: 27.5 characters at the left, at most to the onion
  // toggle.
  const int transportWidth = std::min(int(27.5 * charWidth), std::max(0, onionLeft - x0));
  if (transport_) MoveWindow(transport_, x0, y0, transportWidth, d, TRUE);
  // The read-only time field, centred or left of the toggles.
  HWND time = Control(kViewBarTime);
  const int tw = textWidth(time) + du(8, 0).x, th = du(0, 12).y;
  const int tx = std::min(c / 2 - tw / 2, onionLeft - tw - gap);
  MoveWindow(time, x0 + tx, y0 + t + (d - th) / 2, tw, th, TRUE);
  if (x0 + tx < x0 + transportWidth) {
    ShowWindow(time, SW_HIDE);
  } else {
    ShowWindow(time, SW_SHOW);
    ShowWindow(Control(kViewBarOnionSkin), onionLeft < x0 + tx + tw ? SW_HIDE : SW_SHOW);
  }
  LogLayout();
}

void ANCompositionViewBar::LogLayout() {
  // With KESTROVA_LOG_LAYOUT set, where the toggles lie on the screen (for
  // the checks that click them), logged when that changes.
  static const bool wanted = GetEnvironmentVariableW(L"KESTROVA_LOG_LAYOUT", nullptr, 0) > 0;
  if (!wanted) return;
  wchar_t text[400] = L"View bar:";
  for (UINT id : {kViewBarGrid, kViewBarSnapping, kViewBarOnionSkin, kViewBarQuality, kViewBarAspect}) {
    RECT r = {};
    HWND control = Control(id);
    if (!control || !IsWindowVisible(control) || !GetWindowRect(control, &r)) continue;
    const size_t n = wcslen(text);
    swprintf(text + n, 400 - n, L" %u at %ld %ld size %ld %ld;", id, long(r.left), long(r.top), long(r.right - r.left),
             long(r.bottom - r.top));
  }
  if (loggedLayout_.EqualsText(text)) return;
  loggedLayout_.Assign(text);
  LogText(text);
}
