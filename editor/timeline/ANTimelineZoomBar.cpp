/*
 * Keeps a scroll bar, a zoom slider and three buttons in step with the ruler, which holds the
 * visible range. Update() reads the ruler's range into the controls, and UpdateControls() sets
 * only which of them are enabled. Input goes the other way: buttons arrive in OnCommand(), the
 * scroll bar and slider as WM_HSCROLL in DialogProc(), and each changes the ruler first and
 * refreshes the controls after. Without a ruler, these paths do nothing.
 */
#include "ANTimelineZoomBar.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "ANTimelinePictures.h"
#include "ANTimelineRuler.h"
#include "model/ANProject.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LIconButton.h"
#include "ui/controls/LTooltips.h"

// Start 5000, span 2500, length 10000 and minimum span 1000 give page 16384, position 32768 and
// slider 27306 (0.75 / 0.9 of 32767).
ANZoomBarState ComputeZoomBarState(int32_t start, int32_t span, int32_t length, int32_t minimumSpan,
                                   bool hasObjects) {
  ANZoomBarState s;
  if (length <= 0) return s;
  const int page = int(std::lround(double(span) / length * 65535));
  // A page that rounds to the full range leaves page and position 0, which Update() takes as
  // nothing to scroll.
  if (page < 65535) {
    s.page = page;
    s.position = int(std::lround(double(start) / length * 65535));
  }
  if (hasObjects) {
    const double r = double(minimumSpan) / length;
    // A minimum span as long as the ruler leaves no room to zoom, so the slider stands at its
    // right end; this also keeps 1 - r from being 0 as a divisor.
    s.slider = r >= 1 ? 32767 : int(std::lround((1 - double(span) / length) / (1 - r) * 32767));
  }
  return s;
}

// Linear from the whole length at position 0. The last position counts as the one before it, so q
// stays at least 1. Position 24575 of a 10000 ms ruler gives q = 8192 and a span of 2500 ms.
int32_t ZoomSliderSpan(int p, int32_t length) {
  const int q = p == 32767 ? 1 : 32767 - p;
  const double span = double(q) / 32767 * length;
  return span > INT32_MAX ? INT32_MAX : int32_t(std::lround(span));
}

void ANTimelineZoomBar::OnInitDialog() {
  const DWORD style = WS_CHILD | WS_VISIBLE;
  CreateChildControl(this, L"ScrollBar", L"", kScroll, style | SBS_HORZ, 0);
  CreateChildControl(this, L"Button", L"[ ]", kShowAll, style | WS_TABSTOP | BS_CENTER | BS_ICON, 0);
  CreateChildControl(this, L"Button", L"-", kZoomOut, style | WS_TABSTOP | BS_CENTER | BS_ICON, 0);
  HWND slider = CreateChildControl(this, TRACKBAR_CLASSW, L"", kSlider, style | WS_TABSTOP | TBS_NOTICKS, 0);
  if (slider) {
    SendMessageW(slider, TBM_SETRANGEMIN, FALSE, 0);
    SendMessageW(slider, TBM_SETRANGEMAX, TRUE, 32767);
    SendMessageW(slider, TBM_SETTHUMBLENGTH, 19, 0);
  }
  CreateChildControl(this, L"Button", L"+", kZoomIn, style | WS_TABSTOP | BS_CENTER | BS_ICON, 0);
  for (UINT id : {kShowAll, kZoomOut, kZoomIn}) DlgMakeIconButton(this, id, 0, 0);
  DlgAddItemTooltip(this, &tips_, kZoomIn, L"Zoom in (Num +)");
  DlgAddItemTooltip(this, &tips_, kZoomOut, L"Zoom out (Num -)");
  DlgAddItemTooltip(this, &tips_, kSlider, L"Zoom track bar");
  DlgAddItemTooltip(this, &tips_, kShowAll, L"Show entire region (Num *)");
}

void ANTimelineZoomBar::LayoutContent(int, int, int width, int height) {
  HWND window = Window();
  if (!window) return;
  const int s = DlgUnitsToPixelsX(window, 80);
  const int h = height;
  // The slider and the three square buttons keep their widths at the right, and the scroll bar
  // gets what is left: width 600, s = 160 and h = 20 leave it 380 pixels.
  int x = std::max(width - (s + 3 * h), 0);
  MoveWindow(GetDlgItem(window, kScroll), 0, 0, x, h, TRUE);
  MoveWindow(GetDlgItem(window, kShowAll), x, 0, h, h, TRUE);
  x += h;
  MoveWindow(GetDlgItem(window, kZoomOut), x, 0, h, h, TRUE);
  x += h;
  MoveWindow(GetDlgItem(window, kSlider), x, 0, s, h, TRUE);
  x += s;
  MoveWindow(GetDlgItem(window, kZoomIn), x, 0, h, h, TRUE);
  // The pictures: 1.3 lines square, smaller when the buttons are.
  const int size = std::min(TimelinePictureSize(window), std::max(h - 4, 8));
  // Pictures are loaded again only when their size changes, not at every layout.
  if (size != pictureSize_) {
    pictureSize_ = size;
    ShowButtonPicture(GetDlgItem(window, kShowAll), 562, size);
    ShowButtonPicture(GetDlgItem(window, kZoomIn), 563, size);
    ShowButtonPicture(GetDlgItem(window, kZoomOut), 564, size);
  }
}

void ANTimelineZoomBar::ScheduleUpdate() {
  // Setting a running timer again restarts it, so a burst of calls ends in one Update() 100 ms
  // after the last.
  if (Window()) SetTimer(Window(), kUpdateTimer, 100, nullptr);
}

void ANTimelineZoomBar::Update() {
  if (!Window() || !ruler_) return;
  const ANZoomBarState s = ComputeZoomBarState(ruler_->VisibleStart(), ruler_->Span(), ruler_->Length(),
                                               ruler_->MinimumSpan(), composition_ && composition_->FirstObject());
  SCROLLINFO info = {};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  // An empty range with SIF_DISABLENOSCROLL greys the bar instead of hiding it.
  info.nMax = s.page ? 65535 : 0;
  info.nPage = UINT(s.page);
  info.nPos = s.position;
  SetScrollInfo(GetDlgItem(Window(), kScroll), SB_CTL, &info, TRUE);
  // TBM_SETPOS sends no WM_HSCROLL, so this does not come back as a zoom by the user.
  SendDlgItemMessageW(Window(), kSlider, TBM_SETPOS, TRUE, s.slider);
  UpdateControls();
}

void ANTimelineZoomBar::UpdateControls() {
  if (!Window() || !ruler_) return;
  const bool empty = !composition_ || !composition_->FirstObject();
  const int32_t span = ruler_->Span(), length = ruler_->Length();
  // At a span of 11 ms or less the zoom in button is off, whatever the ruler would still allow.
  const bool in = ruler_->CanZoomIn() && span > 11 && !empty;
  const bool out = span < length && !empty;
  EnablePictureButton(GetDlgItem(Window(), kZoomIn), in);
  EnablePictureButton(GetDlgItem(Window(), kZoomOut), out);
  EnablePictureButton(GetDlgItem(Window(), kShowAll), span != length && !empty);
  EnableWindow(GetDlgItem(Window(), kScroll), span != length);
  EnableWindow(GetDlgItem(Window(), kSlider), (in || out) && !empty);
}

void ANTimelineZoomBar::OnCommand(UINT id, UINT) {
  if (!ruler_) return;
  switch (id) {
    case 40:
    case kShowAll: ruler_->ZoomFull(); break;
    case kZoomIn: ruler_->ZoomIn(); break;
    case kZoomOut: ruler_->ZoomOut(); break;
    default: return;
  }
  Update();
}

INT_PTR ANTimelineZoomBar::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kUpdateTimer) {
    // Windows timers repeat; killing it makes each scheduled update run once.
    KillTimer(Window(), kUpdateTimer);
    Update();
    return TRUE;
  }
  if (message == WM_HSCROLL && ruler_) {
    HWND control = reinterpret_cast<HWND>(lParam);
    if (control == GetDlgItem(Window(), kScroll)) {
      SCROLLINFO info = {};
      info.cbSize = sizeof(info);
      info.fMask = SIF_ALL;
      GetScrollInfo(control, SB_CTL, &info);
      int pos = info.nPos;
      const int page = int(info.nPage);
      switch (LOWORD(wParam)) {
        case SB_LINELEFT: pos -= page / 10; break;
        case SB_LINERIGHT: pos += page / 10; break;
        case SB_PAGELEFT: pos -= page; break;
        case SB_PAGERIGHT: pos += page; break;
        case SB_THUMBTRACK:
        // While the thumb is dragged only nTrackPos follows it; nPos keeps the position last set.
        case SB_THUMBPOSITION: pos = info.nTrackPos; break;
        default: break;
      }
      pos = std::min(std::max(pos, 0), 65535);
      if (ruler_->width > 0) {
        const int32_t span = ruler_->Span();
        int32_t start = int32_t(std::lround(double(pos) / 65535 * ruler_->Length()));
        // Keeps the visible end within the length: a span of 2500 in 10000 with the thumb at 65535
        // starts at 7500, not 10000.
        start = std::min(start, ruler_->Length() - span);
        if (start != ruler_->VisibleStart()) {
          ruler_->SetVisibleRange(start, start + span);
          ruler_->Listener()->OnRangeChanged();
        }
      }
      // A scroll bar control does not keep a moved thumb by itself, so the new position has to be
      // set back into it.
      Update();
      return TRUE;
    }
    if (control == GetDlgItem(Window(), kSlider) && ruler_->Length() > 0) {
      const int p = int(SendMessageW(control, TBM_GETPOS, 0, 0));
      ruler_->SetZoomSliderPosition(p);
      ruler_->ZoomToSpan(ZoomSliderSpan(p, ruler_->Length()), ruler_->Cursor());
      // Only the enabled states are refreshed: Update() would also set the position of the thumb
      // the user is dragging.
      UpdateControls();
      return TRUE;
    }
  }
  return LScrollPanel::DialogProc(message, wParam, lParam);
}
