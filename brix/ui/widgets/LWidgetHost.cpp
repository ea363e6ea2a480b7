/*
 * Joins a tree of widgets to a control window inside an LWindow. Window callbacks are turned into
 * LWidgetEvent values and passed to the host, which deals with resizing and loss of focus itself
 * and leaves other codes to LWidgetContainer; painting runs the other way, from Draw through Paint
 * to the children. Notifications reach the owner through OnCommand. AttachWindow sets owner_ and
 * Detach clears it, and between those calls the host can reach its window. Mouse capture and
 * keyboard focus are kept as widget handles, next to the capture and focus that Windows keeps for
 * the window.
 */
#include "ui/widgets/LWidgetHost.h"

#include "ui/controls/LDialogControls.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/draw/LDrawContext.h"
#include "ui/widgets/LWidgetRegistry.h"
#include "ui/window/LWindow.h"

namespace {

// A window rectangle from a float one: left and top truncated, the size
// truncated after `extra` pixels were added to it.
RECT InvalidRect(const LWidgetRect& rect, float extra) {
  // With left 10.6, right 20.2 and extra 2, x is 10 and the width is int(11.6) = 11, so the right
  // edge becomes 21.
  const int x = int(rect.left);
  const int y = int(rect.top);
  return RECT{x, y, x + int(rect.right - rect.left + extra), y + int(rect.bottom - rect.top + extra)};
}

}  // namespace

// ---------------------------------------------------------------------------
// The window

void LWidgetHostWindow::Attach(LWindow* owner, UINT id) {
  LCustomWindow::Attach(owner, id);
  SetWantsAllKeys(true);
}

void LWidgetHostWindow::OnMouseLeave() {
  LWidgetEvent event(L_WEVENT_MOUSE_LEFT);
  host_->HandleEvent(event);
}

void LWidgetHostWindow::OnMouseMove(int x, int y) {
  LWidgetEvent event(L_WEVENT_MOUSE_MOVE, x, y);
  host_->HandleEvent(event);
}

void LWidgetHostWindow::OnLButtonDown(int x, int y) {
  LWidgetEvent event(L_WEVENT_LEFT_DOWN, x, y);
  host_->HandleEvent(event);
}

void LWidgetHostWindow::OnLButtonUp(int x, int y) {
  LWidgetEvent event(L_WEVENT_LEFT_UP, x, y);
  host_->HandleEvent(event);
}

void LWidgetHostWindow::OnRButtonDown(int x, int y) {
  LWidgetEvent event(L_WEVENT_RIGHT_DOWN, x, y);
  host_->HandleEvent(event);
}

void LWidgetHostWindow::OnRButtonUp(int x, int y) {
  LWidgetEvent event(L_WEVENT_RIGHT_UP, x, y);
  host_->HandleEvent(event);
}

void LWidgetHostWindow::OnLButtonDblClk(int x, int y) {
  LWidgetEvent event(L_WEVENT_LEFT_DOUBLE, x, y);
  host_->HandleEvent(event);
}

void LWidgetHostWindow::OnMouseWheel(int x, int y, int delta) {
  // The event carries the address of this local record, so a handler must not keep the pointer
  // after HandleEvent returns.
  LWidgetWheelRecord record{x, y, delta};
  LWidgetEvent event(L_WEVENT_WHEEL, reinterpret_cast<intptr_t>(&record), sizeof record);
  host_->HandleEvent(event);
}

void LWidgetHostWindow::OnMouseHWheel(int x, int y, int delta) {
  // The sign is turned round here, unlike in OnMouseWheel: a delta of 120 reaches the widgets as
  // -120.
  LWidgetWheelRecord record{x, y, -delta};
  LWidgetEvent event(L_WEVENT_HWHEEL, reinterpret_cast<intptr_t>(&record), sizeof record);
  host_->HandleEvent(event);
}

bool LWidgetHostWindow::OnKeyDown(uint32_t key) {
  LWidgetEvent event(L_WEVENT_KEY_DOWN, intptr_t(key));
  // An answer of exactly 1 counts as handled; any other answer makes the key callbacks return
  // false.
  return host_->HandleEvent(event) == 1;
}

bool LWidgetHostWindow::OnKeyRepeat(uint32_t key) {
  LWidgetEvent event(L_WEVENT_KEY_REPEAT, intptr_t(key));
  return host_->HandleEvent(event) == 1;
}

bool LWidgetHostWindow::OnKeyUp(uint32_t virtualKey) {
  LWidgetEvent event(L_WEVENT_KEY_UP, intptr_t(virtualKey));
  return host_->HandleEvent(event) == 1;
}

bool LWidgetHostWindow::OnChar(uint32_t character) {
  // Keeps the low 16 bits, one UTF-16 unit, so a value of 0x1F600 would arrive as 0xF600.
  LWidgetEvent event(L_WEVENT_CHAR, intptr_t(character & 0xFFFF));
  return host_->HandleEvent(event) == 1;
}

bool LWidgetHostWindow::OnSetFocus() {
  // This goes straight to the host rather than through an event, and the result is false whether
  // or not a widget got its focus back.
  host_->FocusRegainedWithWindow();
  return false;
}

bool LWidgetHostWindow::OnKillFocus() {
  LWidgetEvent event(L_WEVENT_HOST_LOST_FOCUS);
  return host_->HandleEvent(event) == 1;
}

void LWidgetHostWindow::OnSize() {
  LWidgetEvent event(L_WEVENT_HOST_RESIZED, width, height);
  host_->HandleEvent(event);
}

void LWidgetHostWindow::Draw(LDrawContext* context) {
  if (context) host_->Paint(*context);
}

// ---------------------------------------------------------------------------
// The host

LWidgetHost::LWidgetHost() : LWidgetContainer(GetDesktopWidget(), 0) { handle = registry->Register(this); }

LWidgetHost::~LWidgetHost() {
  // Detach already does all the steps below it. They count for a host that was never attached,
  // which still holds the handle its constructor registered.
  if (owner_) Detach();
  DeleteChildren();
  DetachAccessibleProxy(&accessible_);
  if (handle) registry->Unregister(handle);
  handle = 0;
}

void LWidgetHost::Paint(LDrawContext& dc) {
  const RECT paint = dc.PaintRect();
  // The background is filled without antialiasing, so its edges stay hard. It covers just the
  // paint rectangle, and smoothing is back on before the children draw.
  dc.SetAntialias(false);
  dc.FillRectColourInt(backColour, paint.left, paint.top, paint.right - paint.left, paint.bottom - paint.top);
  dc.SetAntialias(true);
  PaintChildren(dc);
}

void LWidgetHost::Notify() {
  if (owner_) owner_->OnCommand(controlId_, 0);
}

void LWidgetHost::NotifyCode(int code) {
  if (owner_) owner_->OnCommand(controlId_, UINT(code));
}

int LWidgetHost::ScaleX(float chars) {
  // Gives 0 while there is no owner window to measure with. Callers have to cope with that, as
  // LWidgetLabel::OnCreate does with its fallback line height.
  return owner_ && owner_->Window() ? CharsToPixelsX(owner_->Window(), chars) : 0;
}

int LWidgetHost::ScaleY(float lines) {
  return owner_ && owner_->Window() ? LinesToPixelsY(owner_->Window(), lines) : 0;
}

LWidgetRect LWidgetHost::GetScreenBounds() {
  const HWND window = owner_ ? Window() : nullptr;
  if (!window) return {};
  // Client point 0,0 is mapped to the screen and added to the bounds: an origin of 300,200 turns
  // bounds 0,0,100,50 into 300,200,400,250.
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  return Bounds().Moved(float(origin.x), float(origin.y));
}

bool LWidgetHost::SetCapture(LWidgetHandle h) {
  // One widget holds the capture at a time. A second request is refused, even from the same
  // widget, until ReleaseCapture has run.
  if (captureActive) return false;
  captureChild = h;
  captureActive = 1;
  if (const HWND window = owner_ ? Window() : nullptr) ::SetCapture(window);
  return true;
}

bool LWidgetHost::ReleaseCapture() {
  if (!captureActive) return false;
  // The fields are cleared before the system call because ::ReleaseCapture sends WM_CAPTURECHANGED
  // at once, and code run from that message should find no active capture.
  captureChild = 0;
  captureActive = 0;
  const HWND window = Window();
  // The mouse may have been captured by another window meanwhile; the comparison keeps this call
  // from ending a capture that isn't the host's.
  if (window && GetCapture() == window) ::ReleaseCapture();
  return true;
}

bool LWidgetHost::HasCapture(LWidgetHandle h) { return LWidgetContainer::HasCapture(h); }

void LWidgetHost::SetFocus(LWidgetHandle h, bool take) {
  LWidget* old = registry->Lookup(focus);
  if (!IsNullWidget(old)) SendWidgetMessage(L_WKEY_FOCUS_LOST, old, 0);
  // Cleared before the window takes focus, because the widget that is due a "gained" message is
  // told at the end of this method.
  focusLostWithWindow_ = false;
  if (const HWND window = owner_ ? Window() : nullptr) {
    // The WM_SETFOCUS this causes is not a regain: the new widget hears
    // "gained" below.
    takingFocus_ = true;
    ::SetFocus(window);
    // ::SetFocus delivers WM_SETFOCUS before it returns, so the flag has to stand for the length
    // of that call and no longer.
    takingFocus_ = false;
  }
  // With take false the handle becomes 0, so no widget is remembered for a later regain.
  focus = take ? h : 0;
  SendWidgetMessage(L_WKEY_FOCUS_GAINED, registry->Lookup(focus), 0);
}

void LWidgetHost::FocusLostWithWindow() {
  LWidget* focused = registry->Lookup(focus);
  if (IsNullWidget(focused)) return;
  SendWidgetMessage(L_WKEY_FOCUS_LOST, focused, 0);
  // The focus handle is kept, so FocusRegainedWithWindow can go back to the same widget. The flag
  // is set after the null check, so a regain is paired with a loss that a widget really heard of.
  focusLostWithWindow_ = true;
}

void LWidgetHost::FocusRegainedWithWindow() {
  if (takingFocus_ || !focusLostWithWindow_) return;
  focusLostWithWindow_ = false;
  // The widget may have been deleted while the window was without focus, so the handle is looked
  // up afresh and tested.
  LWidget* focused = registry->Lookup(focus);
  if (!IsNullWidget(focused)) SendWidgetMessage(L_WKEY_FOCUS_GAINED, focused, 0);
}

int LWidgetHost::HandleMessage(LWidgetMessage& message) {
  switch (message.key) {
    case L_WKEY_SET_ACCESSIBLE_NAME: {
      const wchar_t* name = message.GetText();
      // A missing or empty name leaves the old one in place, and the answer is still
      // L_WANSWER_DONE.
      if (message.status == L_WSTATUS_SENT && name && name[0]) {
        SetAccessibleName(&accessible_, name);
        if (const HWND window = owner_ ? Window() : nullptr)
          NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, window, OBJID_CLIENT, CHILDID_SELF);
      }
      return L_WANSWER_DONE;
    }
    case L_WKEY_GET_WINDOW_HANDLE:
      // Window handles carry 32 significant bits in a 64-bit process too.
      message.PutInt(int32_t(reinterpret_cast<intptr_t>(owner_ ? Window() : nullptr)));
      return L_WANSWER_DONE;
    case L_WKEY_GET_OWNER_WINDOW: return message.PutPointer(owner_) ? L_WANSWER_DONE : L_WANSWER_NO_RECORD_6;
    case L_WKEY_GET_CUSTOM_WINDOW:
      return message.PutPointer(static_cast<LCustomWindowBase*>(&window_)) ? L_WANSWER_DONE : L_WANSWER_NO_RECORD_6;
    case L_WKEY_SET_BOUNDS: {
      const int answer = LWidgetContainer::HandleMessage(message);
      // The control is moved after the container has accepted the bounds, from the host's own
      // fields: 10,20,110,60 gives a control at 10,20 with size 100 by 40.
      if (answer == L_WANSWER_DONE && owner_)
        SetDlgItemPosSize(owner_, int(controlId_), int(left), int(top), int(right - left), int(bottom - top));
      return answer;
    }
    default: return LWidgetContainer::HandleMessage(message);
  }
}

int LWidgetHost::HandleEvent(LWidgetEvent& event) {
  switch (event.code) {
    case L_WEVENT_HOST_RESIZED:
      // The payloads are the width and height sent by OnSize. They must be stored before Relayout,
      // which arranges the children in the new size.
      right = float(event.payload1);
      bottom = float(event.payload2);
      Relayout();
      Invalidate();
      return 1;
    case L_WEVENT_HOST_LOST_FOCUS: FocusLostWithWindow(); return 1;
    default: return LWidgetContainer::HandleEvent(event);
  }
}

void LWidgetHost::OnCreate() {}

void LWidgetHost::DeleteChildren() {
  // The tip is hidden while its widgets still exist. The loop below rereads firstChild each time,
  // so it depends on DeleteChild unlinking the child it is given.
  HideTip();
  while (firstChild) DeleteChild(firstChild);
  tipWidget = 0;
}

void LWidgetHost::Invalidate() {
  const HWND window = owner_ ? Window() : nullptr;
  if (!window) return;
  const RECT r = InvalidRect(Bounds(), 1);
  // FALSE skips the background erase; Paint fills the whole paint rectangle itself, so an erase
  // would merely add flicker.
  InvalidateRect(window, &r, FALSE);
}

// These three do nothing: the host hangs directly under the desktop widget, and its repaints go to
// the window through Invalidate and InvalidateArea.
void LWidgetHost::InvalidateInParent(const LWidgetRect& rect) { (void)rect; }
void LWidgetHost::InvalidateInParentUnclipped(const LWidgetRect& rect) { (void)rect; }
void LWidgetHost::InvalidateUnclipped() {}

void LWidgetHost::InvalidateArea(const LWidgetRect& rect) {
  const HWND window = owner_ ? Window() : nullptr;
  if (!window) return;
  const RECT r = InvalidRect(rect, 2);
  InvalidateRect(window, &r, FALSE);
}

void LWidgetHost::InvalidateAreaUnclipped(const LWidgetRect& rect) { InvalidateArea(rect.Moved(left, top)); }

void LWidgetHost::ChildNotify(int childId, int code) {
  // The child's id is sent as the command id here, whereas Notify and NotifyCode send the id of
  // the host's control.
  if (owner_) owner_->OnCommand(UINT(childId), UINT(code));
}

void LWidgetHost::ScrollArea(bool horizontal, int distance, const LWidgetRect& rect) {
  const HWND window = owner_ ? Window() : nullptr;
  if (!window) return;
  const RECT r = {int(rect.left), int(rect.top), int(rect.right), int(rect.bottom)};
  // Pixels are moved inside r and clipped to it; a positive distance moves them right or down. The
  // uncovered strip is invalidated, and UpdateWindow paints it before another scroll can shift
  // stale pixels.
  ScrollWindowEx(window, horizontal ? distance : 0, horizontal ? 0 : distance, &r, &r, nullptr, nullptr,
                 SW_ERASE | SW_INVALIDATE);
  UpdateWindow(window);
}

void LWidgetHost::AttachWindow(LWindow* dialog, UINT controlId) {
  owner_ = dialog;
  controlId_ = controlId;
  window_.Attach(dialog, controlId);
  // A host attached again after a detach takes a handle again.
  if (!handle) handle = registry->Register(this);
  if (Window()) {
    right = float(window_.width);
    bottom = float(window_.height);
  }
}

void LWidgetHost::AttachToDialog(LWindow* dialog) {
  if (!dialog) return;
  AttachWindow(dialog, 1);
  // Runs after AttachWindow because ScaleX and ScaleY give 0 until there is an owner window, and
  // widgets size their fonts with them.
  OnCreate();
  if (const HWND window = Window()) AttachAccessibleProxy(&accessible_, window);
}

void LWidgetHost::Detach() {
  DetachAccessibleProxy(&accessible_);
  DeleteChildren();
  if (captureActive) ReleaseCapture();
  focus = 0;
  focusCueShown = 0;
  focusLostWithWindow_ = false;
  if (handle) registry->Unregister(handle);
  handle = 0;
  // Cleared last, so children being deleted above can still reach the window through the host.
  // AttachWindow registers a new handle if the host is used again.
  owner_ = nullptr;
}
