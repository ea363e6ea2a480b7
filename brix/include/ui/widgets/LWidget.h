// The base of the widget layer: light, window-less elements drawn on one real
// child window (the widget host). Every widget has float bounds in its
// parent's coordinates, a registry handle, a user id by which its owner knows
// it, and one entry point, HandleMessage, through which every property is set
// or read with a typed key. Input comes down as LWidgetEvent records routed
// by containers; invalidation, capture, focus, scaling and notifications go
// up the parent chain to the host. Widgets name one another by handle, never
// by pointer: a handle that outlives its widget resolves to the null widget.
//
// All widgets live on the UI thread; nothing here is locked.
#pragma once

#include <windows.h>

#include <new>
#include <utility>

#include "ui/widgets/LWidgetKeys.h"
#include "ui/widgets/LWidgetMessage.h"

class LDrawContext;
class LWidgetContainer;
class LWidgetRegistry;
class LWindow;
class LCustomWindowBase;

class LWidget {
 public:
  // Parent and user id; bounds all 0, or the rectangle given. Takes the
  // process-wide registry. A widget is made by CreateWidget (or its class's
  // factory over it), never used half-made.
  LWidget(LWidgetContainer* parent, int userId);
  LWidget(LWidgetContainer* parent, int userId, const LWidgetRect& bounds);
  virtual ~LWidget();
  LWidget(const LWidget&) = delete;
  LWidget& operator=(const LWidget&) = delete;

  // Paints in the parent's coordinates, within the own bounds.
  virtual void Paint(LDrawContext& dc) = 0;
  // Reports to the parent: ChildNotify (user id, 0) / (user id, code).
  virtual void Notify();
  virtual void NotifyCode(int code);
  // Widths in average characters and heights in text lines to pixels (the
  // host measures; the parent chain passes them up).
  virtual int ScaleX(float chars);
  virtual int ScaleY(float lines);
  // The own bounds moved by the parent's screen rectangle's top-left corner.
  virtual LWidgetRect GetScreenBounds();
  virtual bool SetCapture(LWidgetHandle handle);
  virtual bool ReleaseCapture();
  virtual bool HasCapture(LWidgetHandle handle);
  virtual void SetFocus(LWidgetHandle handle, bool take);
  // 1 handled, 0 unknown key, 4/5/6 unusable value block (per key).
  virtual int HandleMessage(LWidgetMessage& message);
  // 0 not handled.
  virtual int HandleEvent(LWidgetEvent& event);
  virtual void OnCreate();
  virtual void DeleteChildren();
  // rect in the parent's coordinates; nothing when the parent is the null
  // widget or the desktop root.
  virtual void InvalidateInParent(const LWidgetRect& rect);
  virtual void Invalidate();
  virtual void InvalidateInParentUnclipped(const LWidgetRect& rect);
  virtual void InvalidateUnclipped();
  // rect in the own coordinates.
  virtual void InvalidateArea(const LWidgetRect& rect);
  virtual void InvalidateAreaUnclipped(const LWidgetRect& rect);

  LWidgetRect Bounds() const { return {left, top, right, bottom}; }
  float Width() const { return right - left; }
  float Height() const { return bottom - top; }
  void SetBoundsDirect(const LWidgetRect& r) {
    left = r.left;
    top = r.top;
    right = r.right;
    bottom = r.bottom;
  }

  // ---- Data (in this order)
  LWidget* next = nullptr;  // next sibling
  LWidgetHandle handle = 0;
  LWidgetRegistry* registry = nullptr;
  float left = 0, top = 0, right = 0, bottom = 0;
  int userId = 0;
  LWidgetContainer* parent = nullptr;
  uint8_t hovered = 0;
  uint8_t visible = 1;
  COLORREF backColour = 0xFFFFFF;
  COLORREF secondColour = 0xFFFFFF;

 protected:
  // For the null widget and the desktop root, which the registry is made
  // with: they take no registry at construction.
  struct NoRegistry {};
  LWidget(LWidgetContainer* parent, int userId, NoRegistry);
};

// ---- The registry's fixed members
// The null widget (slot 0): paints and invalidates nothing; every unissued,
// freed or stale handle resolves to it.
LWidget* GetNullWidget();
// The desktop root: its own parent, parent of every host; never registered.
LWidgetContainer* GetDesktopWidget();
// True for the null widget and the desktop root (and null): walks up the
// parent chain stop there.
bool IsNullWidget(const LWidget* widget);

// ---- Making widgets
// Registers the newly constructed widget (in widget->registry), appends it
// to its parent's child list, stores the handle and calls OnCreate. When the
// registry cannot take it, the widget is deleted and false answered: nothing
// is appended.
bool AttachNewWidget(LWidget* widget);

// Allocates and constructs a T (parent, user id, more arguments), then
// attaches it. Null, with nothing appended or registered, when it cannot be
// allocated or registered.
template <class T, class... Args>
T* CreateWidget(LWidgetContainer* parent, int userId, Args&&... args) {
  T* widget = new (std::nothrow) T(parent, userId, std::forward<Args>(args)...);
  if (!widget) return nullptr;
  return AttachNewWidget(widget) ? widget : nullptr;
}

// Appends at the end of the list (widget->next becomes null).
void AppendToSiblingList(LWidget* widget, LWidget** head);

// ---- Sending
// The widget's answer to (key, value) with size 0, status 2. *status, when
// given, receives the status after the call.
int SendWidgetMessage(uint32_t key, LWidget* widget, intptr_t value, uint32_t* status = nullptr);
// A 16-byte record (rectangles).
int SendWidgetRecord(uint32_t key, LWidget* widget, void* record);
int SetWidgetBounds(const LWidgetRect& rect, LWidget* widget);
// Sized record: key, pointer, size.
int SendWidgetRecordSized(uint32_t key, LWidget* widget, void* record, uint32_t size);
// By handle: the registry's widget (the null widget for a stale handle).
int SendWidgetMessageTo(uint32_t key, LWidgetHandle handle, intptr_t value);

// Typed questions built on the messages: the answer when the widget answers
// 1, else the fallback.
bool AskWidgetBool(LWidget* widget, uint32_t key, bool fallback);
LWidgetRect AskWidgetBounds(LWidget* widget);
// Handle of a child (first/last child keys); 0 when not answered.
LWidgetHandle AskWidgetHandle(LWidget* widget, uint32_t key);

// The widget's HandleEvent answer (status 2), delivered as a container
// delivers it: every container above the widget counts the event as being
// dispatched, so widgets deleted meanwhile (even the target) are kept until
// the event returns. The host sends key events to the focused widget this way.
int SendWidgetEvent(uint32_t code, LWidget* widget, intptr_t payload1, intptr_t payload2);
int DispatchWidgetEvent(LWidget* widget, LWidgetEvent& event);

// ---- Reaching the window
// Walks up from the widget (stopping at the null widget or the root) asking
// each for its owner window; the first host that answers gives it. The
// window's handle, or null when no widget answers (or the owner has no
// window yet).
HWND GetOwnerWindowHandle(LWidget* widget);
LWindow* GetOwnerWindow(LWidget* widget);
// The same walk for the host's custom window object; null when none.
LCustomWindowBase* FindWidgetWindow(LWidget* widget);
