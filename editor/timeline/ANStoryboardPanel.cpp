/*
 * Translates between slide numbers and a scroll bar position from 0 to 65535. UpdateScrollBar
 * turns the strip's count, page size and first slide into a thumb size and place. WindowProc goes
 * the other way: it works out a position from a scroll message, writes it to the bar and hands it
 * to OnScrolled, which rounds it to a slide for the strip. Until a strip is bound, no slides are
 * paged.
 */
#include "ANStoryboardPanel.h"

#include <algorithm>
#include <cmath>

#include "ANStoryboardTimeStrip.h"
#include "ui/draw/LGdiDrawContext.h"

void ANStoryboardPanel::Attach(LWindow* owner, UINT id) {
  LCustomWindowGdi::Attach(owner, id);
  // A second Attach keeps the existing bar instead of making another child window.
  if (!Window() || bar_) return;
  bar_ = CreateWindowExW(0, L"ScrollBar", L"", WS_CHILD | WS_VISIBLE | SBS_HORZ, 0, 0, int(width), int(height),
                         Window(), reinterpret_cast<HMENU>(UINT_PTR(kScrollBar)), nullptr, nullptr);
  ClearCache();
}

void ANStoryboardPanel::OnSize() {
  if (bar_) MoveWindow(bar_, 0, 0, int(width), int(height), TRUE);
}

void ANStoryboardPanel::Draw(LGdiDrawContext* context) { context->FillRectColourGdi(RGB(64, 64, 64)); }

void ANStoryboardPanel::UpdateScrollBar() {
  if (!bar_ || !strip_) return;
  const int N = strip_->SlideCount() + 1;
  const int v = strip_->SlidesPerPage();
  const int first = strip_->FirstVisible();
  if (N == cachedCount_ && first == cachedFirst_ && v == cachedPerPage_) return;
  cachedCount_ = N, cachedFirst_ = first, cachedPerPage_ = v;
  SCROLLINFO info = {};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  // With N = 20, v = 10 and first = 5 the page is 32768 and the position 16384; OnScrolled turns
  // 16384 back into slide 5.
  const int page = int(std::lround(double(v) / N * 65535));
  if (page >= 65535) {
    // Every slide is on the page.
    info.nMin = info.nMax = 0;
    info.nPage = 0;
    info.nPos = 0;
    SetScrollInfo(bar_, SB_CTL, &info, TRUE);
    EnableWindow(bar_, FALSE);
    return;
  }
  info.nMin = 0;
  info.nMax = 65535;
  info.nPage = UINT(page);
  info.nPos = int(std::lround(double(first) / N * 65535));
  EnableWindow(bar_, TRUE);
  SetScrollInfo(bar_, SB_CTL, &info, TRUE);
}

void ANStoryboardPanel::OnScrolled(int position) {
  if (!strip_) return;
  const int N = strip_->SlideCount() + 1;
  const int first = int(std::lround(double(N) * position / 65535));
  // A false answer ends the scroll without a notice to the listener or a repaint.
  if (!strip_->SetFirstVisible(first)) return;
  strip_->TimeToCursorX(false);
  if (listener_) listener_->OnStoryboardPageChanged();
  InvalidateWindow(strip_);
}

LRESULT ANStoryboardPanel::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HSCROLL && HWND(lParam) == bar_ && bar_) {
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(bar_, SB_CTL, &info);
    // One slide's share of the range, rounded down: 3276 for N = 20, which OnScrolled still rounds
    // to slide 1.
    const int step = strip_ && strip_->SlideCount() + 1 > 0 ? 65535 / (strip_->SlideCount() + 1) : 1;
    int position = info.nPos;
    switch (LOWORD(wParam)) {
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: position = info.nTrackPos; break;
      case SB_LINELEFT: position -= step; break;
      case SB_LINERIGHT: position += step; break;
      case SB_PAGELEFT: position -= int(info.nPage); break;
      case SB_PAGERIGHT: position += int(info.nPage); break;
      case SB_LEFT: position = 0; break;
      case SB_RIGHT: position = 65535; break;
      default: return 0;
    }
    // A scroll bar's last reachable position is its maximum less the page plus one, here 32768 for
    // a page of 32768.
    position = std::max(0, std::min(position, 65535 - int(info.nPage) + 1));
    info.fMask = SIF_POS;
    info.nPos = position;
    SetScrollInfo(bar_, SB_CTL, &info, TRUE);
    OnScrolled(position);
    return 0;
  }
  return LCustomWindowGdi::WindowProc(window, message, wParam, lParam);
}
