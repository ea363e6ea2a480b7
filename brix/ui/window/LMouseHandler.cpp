/*
 * Turns a window's mouse messages into calls on a handler object, and builds clickable link areas
 * on that. Attach hooks one shared static callback into the window for each message in the table;
 * the callback unpacks position, wheel delta and hover state, then calls the matching method.
 * RouteMouseToGrabber feeds a handler from a raw MSG instead, without going through the hooks. The
 * link handler keeps a list of rectangles and sends WM_COMMAND to its target window when one is
 * clicked or newly hovered.
 */
#include "ui/window/LMouseHandler.h"

#include <windowsx.h>

#include <cstdlib>

namespace {

// Attach and Detach both walk this table, so a message added here also needs a case in Hook, which
// otherwise returns 0 for it.
const UINT kMouseMessages[] = {WM_LBUTTONDOWN, WM_LBUTTONUP,   WM_LBUTTONDBLCLK, WM_MOUSEMOVE,
                               WM_MOUSELEAVE,  WM_RBUTTONDOWN, WM_RBUTTONUP,     WM_MBUTTONDOWN,
                               WM_MBUTTONUP,   WM_MOUSEWHEEL,  WM_MOUSEHWHEEL};

}  // namespace

bool LMouseHandler::Attach(LWindow* window) {
  if (!window) return false;
  // Set before the loop because Detach returns early without it, and the failure path below relies
  // on Detach to remove the hooks already added.
  window_ = window;
  for (const UINT message : kMouseMessages) {
    // The message rides in the second user value: the callback is shared.
    if (!AddMessageHandler(window->Hooks(), message, &Hook, reinterpret_cast<INT_PTR>(this), message)) {
      Detach();
      return false;
    }
  }
  window->SetMouseHandler(this);
  return true;
}

void LMouseHandler::Detach() {
  if (!window_) return;
  for (const UINT message : kMouseMessages)
    RemoveMessageHandler(window_->Hooks(), message, &Hook, reinterpret_cast<INT_PTR>(this));
  // Another handler may have taken the window's slot since, so it is cleared only while it still
  // points here.
  if (window_->MouseHandler() == this) window_->SetMouseHandler(nullptr);
  window_ = nullptr;
  hovering_ = false;
}

INT_PTR LMouseHandler::Hook(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  auto* handler = reinterpret_cast<LMouseHandler*>(user[0]);
  const int x = GET_X_LPARAM(params->lParam);
  const int y = GET_Y_LPARAM(params->lParam);
  switch (static_cast<UINT>(user[1])) {
    case WM_LBUTTONDOWN: return handler->OnLButtonDown(x, y);
    case WM_LBUTTONUP: return handler->OnLButtonUp(x, y);
    case WM_LBUTTONDBLCLK: return handler->OnLButtonDblClk(x, y);
    case WM_MOUSEMOVE:
      // TrackMouseEvent reports one leave and then stops, so tracking is requested again on each
      // entry. hovering_ keeps that, and OnMouseEnter, to the first move after a leave.
      if (!handler->hovering_) {
        TRACKMOUSEEVENT track = {};
        track.cbSize = sizeof track;
        track.dwFlags = TME_LEAVE | TME_HOVER;
        track.hwndTrack = window->Window();
        track.dwHoverTime = HOVER_DEFAULT;
        TrackMouseEvent(&track);
        handler->OnMouseEnter();
        handler->hovering_ = true;
      }
      return handler->OnMouseMove(x, y);
    case WM_MOUSELEAVE:
      if (!handler->hovering_) return 1;
      handler->hovering_ = false;
      return handler->OnMouseLeave();
    case WM_RBUTTONDOWN: return handler->OnRButtonDown(x, y);
    case WM_RBUTTONUP: return handler->OnRButtonUp(x, y);
    case WM_MBUTTONDOWN: return handler->OnMButtonDown(x, y);
    case WM_MBUTTONUP: return handler->OnMButtonUp(x, y);
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      // Wheel messages carry screen positions while the other messages carry client ones. With the
      // client origin at screen (200, 100), a wheel turn at (250, 130) reaches the handler as (50,
      // 30).
      POINT point = {x, y};
      if (!window->Window() || !ScreenToClient(window->Window(), &point)) return 1;
      const int delta = GET_WHEEL_DELTA_WPARAM(params->wParam);
      return user[1] == WM_MOUSEWHEEL ? handler->OnMouseWheel(point.x, point.y, delta)
                                      : handler->OnMouseHWheel(point.x, point.y, delta);
    }
    default: return 0;
  }
}

// Positions are passed on as MSG.pt holds them, in screen coordinates. The result is the handler's
// own answer, or false for a message that is not listed.
bool RouteMouseToGrabber(LMouseHandler* handler, const MSG& message) {
  if (!handler || !handler->Attached()) return false;
  const int x = message.pt.x;
  const int y = message.pt.y;
  switch (message.message) {
    case WM_MOUSEMOVE: return handler->OnMouseMove(x, y);
    case WM_LBUTTONDOWN: return handler->OnLButtonDown(x, y);
    case WM_LBUTTONUP: return handler->OnLButtonUp(x, y);
    case WM_LBUTTONDBLCLK: return handler->OnLButtonDblClk(x, y);
    case WM_RBUTTONDOWN: return handler->OnRButtonDown(x, y);
    case WM_RBUTTONUP: return handler->OnRButtonUp(x, y);
    case WM_MBUTTONDOWN: return handler->OnMButtonDown(x, y);
    case WM_MBUTTONUP: return handler->OnMButtonUp(x, y);
    case WM_MOUSEWHEEL: return handler->OnMouseWheel(x, y, GET_WHEEL_DELTA_WPARAM(message.wParam));
    case WM_MOUSEHWHEEL: return handler->OnMouseHWheel(x, y, GET_WHEEL_DELTA_WPARAM(message.wParam));
    case WM_MOUSELEAVE: return handler->OnMouseLeave();
    default: return false;
  }
}

LLinkAreaHandler::~LLinkAreaHandler() {
  if (savedCursor_) SetCursor(savedCursor_);
  while (LLinkArea* area = areas_) {
    areas_ = area->next;
    free(area);
  }
  balloon_.Hide();
}

bool LLinkAreaHandler::AddArea(int id, int left, int top, int width, int height, UINT command, UINT hoverCommand) {
  auto* area = static_cast<LLinkArea*>(calloc(1, sizeof(LLinkArea)));
  if (!area) return false;
  *area = LLinkArea{nullptr, id, left, top, width, height, command, hoverCommand};
  // Appending at the tail keeps the order of the calls, and AreaAt returns the first hit, so the
  // area added earlier wins where two overlap.
  LLinkArea** tail = &areas_;
  while (*tail) tail = &(*tail)->next;
  *tail = area;
  return true;
}

// The right and bottom edges are outside: left 10 with width 20 covers x from 10 to 29.
const LLinkArea* LLinkAreaHandler::AreaAt(int x, int y) const {
  for (const LLinkArea* area = areas_; area; area = area->next)
    if (x >= area->left && x < area->left + area->width && y >= area->top && y < area->top + area->height) return area;
  return nullptr;
}

bool LLinkAreaHandler::OnLButtonDown(int x, int y) {
  const LLinkArea* area = AreaAt(x, y);
  if (!area || !target_ || !target_->Window()) return false;
  balloon_.Hide();
  SendMessageW(target_->Window(), WM_COMMAND, area->command, 0);
  return true;
}

bool LLinkAreaHandler::OnMouseMove(int x, int y) {
  // Context-help mode keeps its own cursor.
  if (GetCursor() == LoadCursorW(nullptr, IDC_HELP)) return false;
  // Kept from the first move only, so that the destructor can put back the cursor that was there
  // before the hand or arrow.
  if (!savedCursor_) savedCursor_ = GetCursor();
  hoveringArea_ = false;
  bool sent = false;
  for (const LLinkArea* area = areas_; area; area = area->next) {
    if (!(x >= area->left && x < area->left + area->width && y >= area->top && y < area->top + area->height)) continue;
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    hoveringArea_ = true;
    // The hover command goes out once per entry, not on each move: hotId_ remembers the area until
    // the mouse reaches another one or leaves them all, which resets it to 0.
    if (area->id != hotId_) {
      if (area->hoverCommand && target_ && target_->Window()) {
        SendMessageW(target_->Window(), WM_COMMAND, area->hoverCommand, 0);
        sent = true;
      }
      hotId_ = area->id;
    }
  }
  if (!hoveringArea_) {
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    hotId_ = 0;
    balloon_.Hide();
  }
  return sent;
}
