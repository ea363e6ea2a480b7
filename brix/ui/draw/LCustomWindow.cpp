/*
 * Turns a dialog's custom control into an object with virtual handlers. Constructing an object
 * registers the window class, so one must exist before a dialog using that class is created.
 * Attach then ties the object to the control through the window's user data, where
 * LCustomWindowProc finds it and hands messages to WindowProc. That calls the On... handlers, and
 * the OnPaint variants draw with GDI or GDI+, straight to the window or through a buffer. Controls
 * report back by sending or posting notifications to parent windows.
 */
#include "ui/draw/LCustomWindow.h"

#include <windowsx.h>

#include "ui/controls/LDialogUnits.h"
#include "ui/draw/LBufferedDrawContext.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/window/LPostedNotifications.h"
#include "ui/window/LWindow.h"

const wchar_t kCustomWindowClass[] = L"LPC";

namespace {

void RegisterCustomWindowClass() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &LCustomWindowProc;
  wc.cbWndExtra = 4;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kCustomWindowClass;
  // A class another module registered under the name serves as well.
  registered = RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

LCustomWindowBase* ObjectOf(HWND window) {
  return reinterpret_cast<LCustomWindowBase*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

uint32_t KeyWithModifiers(WPARAM virtualKey) {
  // Ctrl+S gives 0x53 with L_KEY_CTRL added. GetKeyState reports the keys as they were when the
  // message was queued, so modifiers match the key press.
  uint32_t key = uint32_t(virtualKey) & 0xFFFF;
  if (GetKeyState(VK_CONTROL) < 0) key |= L_KEY_CTRL;
  if (GetKeyState(VK_MENU) < 0) key |= L_KEY_ALT;
  if (GetKeyState(VK_SHIFT) < 0) key |= L_KEY_SHIFT;
  return key;
}

void TrackHoverAndLeave(HWND window) {
  TRACKMOUSEEVENT track = {};
  track.cbSize = sizeof track;
  track.dwFlags = TME_HOVER | TME_LEAVE;
  track.hwndTrack = window;
  track.dwHoverTime = HOVER_DEFAULT;
  TrackMouseEvent(&track);
}

// The paint rectangle kept inside the window's width.
void LimitPaintRect(LGdiDrawContext* context, int width) {
  // The buffered paths size their bitmap from this rectangle, so it must be trimmed before the
  // buffer is made. In a window 640 wide, a span from -5 to 900 becomes 0 to 640.
  RECT r = context->PaintRect();
  if (r.right > width) r.right = width;
  if (r.left < 0) r.left = 0;
  context->SetPaintRect(r);
}

}  // namespace

LRESULT CALLBACK LCustomWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return 0;
  }
  // Until Attach has run the user data is 0 and messages get default handling. The handle
  // comparison keeps an object from receiving messages of a window it is not attached to.
  LCustomWindowBase* object = ObjectOf(window);
  if (object && object->Window() == window) return object->WindowProc(window, message, wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

LCustomWindowBase::LCustomWindowBase() : cursor_(LoadCursorW(nullptr, IDC_ARROW)) { RegisterCustomWindowClass(); }

LCustomWindowBase::~LCustomWindowBase() {
  // Messages can still arrive after the object is gone, so the window must stop pointing at it. An
  // object attached there since is left alone.
  if (window_ && ObjectOf(window_) == this) SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
}

void LCustomWindowBase::Attach(LWindow* owner, UINT id) {
  // The control must already exist. If it is not found, the object stays as it was.
  const HWND window = owner && owner->Window() ? GetDlgItem(owner->Window(), int(id)) : nullptr;
  if (!window) return;
  window_ = window;
  owner_ = owner;
  // The size is read here because a WM_SIZE sent before attaching never reached this object.
  RECT client = {};
  GetClientRect(window, &client);
  width = client.right - client.left;
  height = client.bottom - client.top;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

LRESULT LCustomWindowBase::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window_, message, wParam, lParam);
}

LRESULT LCustomWindowBase::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)window;
  // The signed macros matter while the mouse is captured: a low word of 0xFFFB is x = -5, left of
  // the window. For messages that carry no point, x and y mean nothing.
  const int x = GET_X_LPARAM(lParam);
  const int y = GET_Y_LPARAM(lParam);
  switch (message) {
    case WM_DESTROY: mouseInside_ = false; return 0;
    case WM_SIZE: {
      RECT client = {};
      GetClientRect(window_, &client);
      width = client.right - client.left;
      height = client.bottom - client.top;
      OnSize();
      break;
    }
    case WM_SETFOCUS: OnSetFocus(); break;
    case WM_KILLFOCUS: OnKillFocus(); break;
    case WM_ENABLE: InvalidateRect(window_, nullptr, FALSE); break;
    case WM_PAINT: OnPaint(); return 0;
    // Reporting the background as erased avoids flicker, but it means that drawing must cover the
    // whole paint area itself.
    case WM_ERASEBKGND: return 1;
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT) {
        // Over the client area the object decides (on entering, and in the
        // derived classes' own handling); the class cursor would flash
        // between their moves.
        return 1;
      }
      if (WantsCursor()) {
        SetCursor(cursor_);
        return 1;
      }
      break;
    case WM_GETDLGCODE: {
      LRESULT code = DefaultProc(message, wParam, lParam);
      // Keeps the dialog from using Tab, Enter and the arrow keys for its own navigation.
      if (wantsAllKeys_) code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      const uint32_t key = KeyWithModifiers(wParam);
      // Bit 30 is set when the key was already down. A first press goes to OnKeyDown and, if not
      // handled there, to OnKeyRepeat too; held-down repeats go to OnKeyRepeat alone. Returning 1
      // skips the default handling.
      const bool repeat = (lParam & (1 << 30)) != 0;
      if (!repeat && OnKeyDown(key)) return 1;
      if (OnKeyRepeat(key)) return 1;
      break;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: OnKeyUp(uint32_t(wParam)); break;
    case WM_CHAR: OnChar(uint32_t(wParam)); break;
    case WM_COMMAND: OnCommand(wParam, HIWORD(wParam)); break;
    case WM_MOUSEMOVE: return OnMouseMoveMessage(message, wParam, lParam);
    case WM_LBUTTONDOWN: OnLButtonDown(x, y); break;
    case WM_LBUTTONUP: OnLButtonUp(x, y); break;
    case WM_LBUTTONDBLCLK: OnLButtonDblClk(x, y); break;
    case WM_RBUTTONDOWN: OnRButtonDown(x, y); break;
    case WM_RBUTTONUP: OnRButtonUp(x, y); break;
    case WM_MBUTTONDOWN: OnMButtonDown(x, y); break;
    case WM_MBUTTONUP: OnMButtonUp(x, y); break;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      POINT p = {x, y};
      // Wheel messages carry screen coordinates, unlike the other mouse messages here.
      ScreenToClient(window_, &p);
      const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
      if (message == WM_MOUSEWHEEL)
        OnMouseWheel(p.x, p.y, delta);
      else
        OnMouseHWheel(p.x, p.y, delta);
      break;
    }
    case WM_MOUSEHOVER:
      if (mouseInside_) {
        OnMouseHover(LOWORD(lParam), HIWORD(lParam));
        // Hover tracking ends once it has fired, so it is requested again for the next hover.
        TrackHoverAndLeave(window_);
      }
      break;
    case WM_MOUSELEAVE:
      if (mouseInside_) {
        OnMouseLeave();
        // Makes the next mouse move count as entering, which also restarts the tracking.
        mouseInside_ = false;
      }
      break;
    default: break;
  }
  // window_ is read here after the handler has returned, so a handler must not delete this object.
  return DefaultProc(message, wParam, lParam);
}

LRESULT LCustomWindowBase::OnMouseMoveMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!mouseInside_) {
    // Windows sends no message for entering, so the first move stands in for it and asks for the
    // hover and leave messages.
    TrackHoverAndLeave(window_);
    OnMouseEnter();
    mouseInside_ = true;
    if (!WantsCursor()) return DefaultProc(message, wParam, lParam);
    SetCursor(cursor_);
  }
  OnMouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  return DefaultProc(message, wParam, lParam);
}

int LCustomWindowBase::CharsToPixelsX(float characters) const {
  // The :: picks the free function; without it the name would find this one-argument member.
  if (owner_ && owner_->Window()) return ::CharsToPixelsX(owner_->Window(), characters);
  // Without an owner window a character counts as 6 pixels, so 2.5 characters give 15. Fractions
  // are cut off.
  return int(characters * 6.0f);
}

int LCustomWindowBase::LinesToPixelsY(float lines) const {
  if (owner_ && owner_->Window()) return ::LinesToPixelsY(owner_->Window(), lines);
  return int(lines * 13.0f);
}

LRESULT LCustomWindowBase::NotifyParent(UINT code, WPARAM wParam, LPARAM lParam) {
  const HWND parent = window_ ? GetParent(window_) : nullptr;
  // Sending waits for the parent and returns its answer, and 0 also stands for having no parent.
  // PostNotifyParent queues the message instead and returns before it is handled.
  return parent ? SendMessageW(parent, LWM_NOTIFY_BASE + code, wParam, lParam) : 0;
}

bool LCustomWindowBase::PostNotifyParent(UINT code, WPARAM wParam, LPARAM lParam) {
  const HWND parent = window_ ? GetParent(window_) : nullptr;
  return parent && PostNotifyMessage(parent, LWM_NOTIFY_BASE + code, wParam, lParam);
}

LRESULT LCustomWindowBase::NotifyGrandparent(UINT code, WPARAM wParam, LPARAM lParam) {
  const HWND parent = window_ ? GetParent(window_) : nullptr;
  const HWND grandparent = parent ? GetParent(parent) : nullptr;
  return grandparent ? SendMessageW(grandparent, LWM_NOTIFY_BASE + code, wParam, lParam) : 0;
}

LRESULT LCustomWindowBase::NotifyOwnerOrParent(LWindow* owner, UINT code, WPARAM wParam, LPARAM lParam) {
  // Uses the owner passed in, not owner_, and falls back to the parent window when that owner has
  // no window.
  if (owner && owner->Window()) return SendMessageW(owner->Window(), LWM_NOTIFY_BASE + code, wParam, lParam);
  return NotifyParent(code, wParam, lParam);
}

BOOL LCustomWindowBase::TrackPopupMenuAtCursor(HMENU menu) {
  POINT p = {};
  GetCursorPos(&p);
  // The choice is not returned: it arrives at window_ as WM_COMMAND and so reaches OnCommand.
  return TrackPopupMenu(menu, TPM_RIGHTBUTTON, p.x, p.y, 0, window_, nullptr);
}

// ---------------------------------------------------------------------------
// Paint paths

void LCustomWindow::OnPaint() {
  LDrawContext context;
  if (!context.BeginWindowPaint(Window())) return;
  LimitPaintRect(&context, width);
  // The GDI+ graphics works on the paint DC, so it is bound after painting begins and released
  // before it ends.
  context.BindGdiplus();
  Draw(&context);
  context.ReleaseGdiplus();
  context.EndWindowPaint(Window());
}

void LBufferedCustomWindow::OnPaint() {
  LDrawContext context;
  if (!context.BeginWindowPaint(Window())) return;
  LimitPaintRect(&context, width);
  // GDI+ is not bound to the window's context here, because Draw binds it to the buffer.
  Draw(&context);
  context.EndWindowPaint(Window());
}

void LBufferedCustomWindow::Draw(LDrawContext* context) {
  LBufferedDrawContext buffered(context);
  // Without a buffer DC nothing is drawn in this pass.
  if (!buffered.Dc()) return;
  buffered.BindGdiplus();
  SetBkMode(buffered.Dc(), TRANSPARENT);
  DrawBuffered(&buffered);
  buffered.ReleaseGdiplus();
  buffered.Flush();
}

void LCustomWindowGdi::OnPaint() {
  LGdiDrawContext context;
  if (!context.BeginWindowPaint(Window())) return;
  LimitPaintRect(&context, width);
  Draw(&context);
  context.EndWindowPaint(Window());
}

void LBufferedCustomWindowGdi::Draw(LGdiDrawContext* context) {
  LBufferedGdiDrawContext buffered(context);
  if (!buffered.Dc()) return;
  SetBkMode(buffered.Dc(), TRANSPARENT);
  DrawBuffered(&buffered);
  buffered.Flush();
}

// ---------------------------------------------------------------------------
// Helpers

void InvalidateWindow(LCustomWindowBase* window) {
  if (window && window->Window()) InvalidateRect(window->Window(), nullptr, FALSE);
}

void RepaintNow(LCustomWindowBase* window) {
  if (!window || !window->Window()) return;
  InvalidateWindow(window);
  // Makes the window paint before this returns, where InvalidateWindow alone leaves it until
  // WM_PAINT comes up in the queue.
  UpdateWindow(window->Window());
}

bool HasCapture(const LCustomWindowBase* window) {
  return window && window->Window() && GetCapture() == window->Window();
}

bool IsKeyDownButtonsSwapped(int virtualKey) {
  // GetAsyncKeyState looks at the physical buttons, so with swapped buttons the logical left one
  // is VK_RBUTTON. The exchange is unconditional: the setting is not checked here.
  if (virtualKey == VK_LBUTTON)
    virtualKey = VK_RBUTTON;
  else if (virtualKey == VK_RBUTTON)
    virtualKey = VK_LBUTTON;
  return GetAsyncKeyState(virtualKey) < 0;
}

LRESULT SendNotifyParent(UINT code, LWindow* window, WPARAM wParam, LPARAM lParam) {
  const HWND parent = window && window->Window() ? GetParent(window->Window()) : nullptr;
  return parent ? SendMessageW(parent, LWM_NOTIFY_BASE + code, wParam, lParam) : 0;
}

bool PostNotifyParent(UINT code, LWindow* window, WPARAM wParam, LPARAM lParam) {
  const HWND parent = window && window->Window() ? GetParent(window->Window()) : nullptr;
  return parent && PostNotifyMessage(parent, LWM_NOTIFY_BASE + code, wParam, lParam);
}
