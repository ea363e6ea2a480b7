/*
 * Gives widgets their common behaviour and the free functions that attach them, message them and
 * pass them events. A widget answers keyed messages in HandleMessage and hands what it cannot
 * settle (scaling, capture, focus, repaints) to its parent, so a request climbs until an override
 * answers it or the desktop root ends it. One desktop root, one null widget and one registry serve
 * the whole process, and the send functions replace a null pointer by the null widget. Event
 * dispatch raises a count on the containers above the target, which keeps widgets deleted by a
 * handler in memory until the event returns.
 */
#include "ui/widgets/LWidget.h"

#include "ui/draw/LCustomWindow.h"
#include "ui/widgets/LWidgetContainer.h"
#include "ui/widgets/LWidgetRegistry.h"
#include "ui/window/LWindow.h"

namespace {

// The null widget: what every unissued, freed or stale handle resolves to.
// It paints and invalidates nothing and ignores every set, so that a message
// sent through a dead handle cannot change what the next dead handle reads.
class LWidgetNullWidget : public LWidget {
 public:
  // NoRegistry keeps the base constructor from calling GetWidgetRegistry, which would re-enter
  // Globals while its static is still being initialised.
  explicit LWidgetNullWidget(LWidgetContainer* root) : LWidget(root, 0, NoRegistry{}) {}
  void Paint(LDrawContext&) override {}
  void Invalidate() override {}
  void InvalidateArea(const LWidgetRect&) override {}
  void InvalidateUnclipped() override {}
  void InvalidateAreaUnclipped(const LWidgetRect&) override {}
  int HandleMessage(LWidgetMessage& message) override {
    if (message.IsSet()) return L_WANSWER_UNKNOWN;
    return LWidget::HandleMessage(message);
  }
};

// The desktop root: its own parent and the parent of every host. Every
// request that travels up the parent chain ends here, answering "nothing".
class LWidgetDesktopRoot : public LWidgetContainer {
 public:
  // Walks up the parent chain have to stop on IsNullWidget: a test for a null parent would circle
  // on the root for ever.
  LWidgetDesktopRoot() : LWidgetContainer(nullptr, 0, NoRegistry{}) { parent = this; }
  // Hosts belong to their owners, not to the root.
  ~LWidgetDesktopRoot() override { firstChild = nullptr; }
  // An inherited version that forwards to the parent would call itself without end here, because
  // the parent is this same object.
  void Notify() override {}
  void NotifyCode(int) override {}
  int ScaleX(float) override { return 0; }
  int ScaleY(float) override { return 0; }
  LWidgetRect GetScreenBounds() override { return {}; }
  bool SetCapture(LWidgetHandle) override { return false; }
  bool ReleaseCapture() override { return false; }
  bool HasCapture(LWidgetHandle) override { return false; }
  void SetFocus(LWidgetHandle, bool) override {}
  void Invalidate() override {}
  void InvalidateArea(const LWidgetRect&) override {}
  void InvalidateUnclipped() override {}
  void InvalidateAreaUnclipped(const LWidgetRect&) override {}
  void InvalidateInParent(const LWidgetRect&) override {}
  void InvalidateInParentUnclipped(const LWidgetRect&) override {}
  void ChildNotify(int, int) override {}
  void ScrollArea(bool, int, const LWidgetRect&) override {}
  int GetScrollX() override { return 0; }
  int GetScrollY() override { return 0; }
  // Keeps the flag without passing it on; the container version would go on to the parent, which
  // is this object again.
  void SetClipChildren(bool on) override { clipChildren = on ? 1 : 0; }
};

struct LWidgetGlobals {
  LWidgetContainer* root;
  LWidget* nullWidget;
  LWidgetRegistry* registry;
};

// Made together on first use and kept to the end of the process, so that
// widgets torn down late (by other objects' destructors at exit) still find
// them.
LWidgetGlobals& Globals() {
  // The order is fixed by the constructors: the null widget needs the root as its parent, and the
  // registry needs the null widget to hand out for dead handles. The two widgets get their
  // registry pointer last, since it does not exist when they are built.
  static LWidgetGlobals globals = [] {
    LWidgetGlobals g;
    g.root = new LWidgetDesktopRoot();
    g.nullWidget = new LWidgetNullWidget(g.root);
    g.registry = new LWidgetRegistry(g.nullWidget);
    g.root->registry = g.registry;
    g.nullWidget->registry = g.registry;
    return g;
  }();
  return globals;
}

}  // namespace

LWidgetRegistry* GetWidgetRegistry() { return Globals().registry; }
LWidget* GetNullWidget() { return Globals().nullWidget; }
LWidgetContainer* GetDesktopWidget() { return Globals().root; }

// The root counts as null too, so that a loop over parents ends before it and no message or
// dispatch count reaches it. A plain null pointer is answered before Globals is touched.
bool IsNullWidget(const LWidget* widget) {
  if (!widget) return true;
  LWidgetGlobals& g = Globals();
  return widget == g.nullWidget || widget == g.root;
}

// ---------------------------------------------------------------------------
// LWidget

LWidget::LWidget(LWidgetContainer* parent, int userId)
    : registry(GetWidgetRegistry()),
      userId(userId),
      parent(parent) {}

LWidget::LWidget(LWidgetContainer* parent, int userId, const LWidgetRect& bounds)
    : registry(GetWidgetRegistry()),
      left(bounds.left),
      top(bounds.top),
      right(bounds.right),
      bottom(bounds.bottom),
      userId(userId),
      parent(parent) {}

LWidget::LWidget(LWidgetContainer* parent, int userId, NoRegistry) : userId(userId), parent(parent) {}

LWidget::~LWidget() = default;

void LWidget::Notify() {
  if (parent) parent->ChildNotify(userId, 0);
}

void LWidget::NotifyCode(int code) {
  if (parent) parent->ChildNotify(userId, code);
}

// The size of a character unit comes from the nearest ancestor that overrides this; a chain that
// reaches the root, or has no parent, gives 0, so callers must cope with a zero scale.
int LWidget::ScaleX(float chars) { return parent ? parent->ScaleX(chars) : 0; }
int LWidget::ScaleY(float lines) { return parent ? parent->ScaleY(lines) : 0; }

// Bounds are relative to the parent, so each level adds its parent's screen origin: a widget at
// left 10 in a parent whose screen left is 200 starts at 210.
LWidgetRect LWidget::GetScreenBounds() {
  if (!parent) return {};
  LWidgetRect outer = parent->GetScreenBounds();
  return Bounds().Moved(outer.left, outer.top);
}

// A plain widget passes the handle up unchanged. The nearest container then records it and passes
// its own handle further up, and it answers HasCapture itself.
bool LWidget::SetCapture(LWidgetHandle h) { return parent && parent->SetCapture(h); }
bool LWidget::ReleaseCapture() { return parent && parent->ReleaseCapture(); }
bool LWidget::HasCapture(LWidgetHandle h) { return parent && parent->HasCapture(h); }

void LWidget::SetFocus(LWidgetHandle h, bool take) {
  if (parent) parent->SetFocus(h, take);
}

// Derived classes take their own keys first and send the rest here. The unknown answer matters:
// the Ask functions turn it into their fallback.
int LWidget::HandleMessage(LWidgetMessage& message) {
  switch (message.key) {
    case L_WKEY_ARROW_CURSOR: {
      // Without a window above there is no cursor to set, yet the key still counts as handled.
      if (LCustomWindowBase* window = FindWidgetWindow(this)) {
        HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
        window->SetWindowCursor(arrow);
        ::SetCursor(arrow);
      }
      return L_WANSWER_DONE;
    }
    case L_WKEY_SET_ACCESSIBLE_NAME:
      // The name climbs from parent to parent until one handles it. The check stops the climb
      // below the root, where nobody would take it.
      if (IsNullWidget(parent)) return L_WANSWER_UNKNOWN;
      return parent->HandleMessage(message);
    case L_WKEY_GET_BOUNDS: return message.PutRect(Bounds()) ? L_WANSWER_DONE : L_WANSWER_NO_RECORD_6;
    case L_WKEY_GET_HANDLE: return message.PutHandle(handle) ? L_WANSWER_DONE : L_WANSWER_NO_RECORD_6;
    case L_WKEY_GET_MEASURE_BOUNDS: return message.PutRect(Bounds()) ? L_WANSWER_DONE : L_WANSWER_NO_RECORD_5;
    case L_WKEY_SET_BOUNDS: {
      const LWidgetRect* rect = message.GetRect();
      if (!rect) return L_WANSWER_NO_RECORD_6;
      // The rectangle is copied before anything is invalidated, so the steps below do not depend
      // on the sender's record staying as it was.
      LWidgetRect now = *rect;
      LWidgetRect old = Bounds();
      if (now == old) return L_WANSWER_DONE;
      // The old place is invalidated before the move and the new one after it. Going from
      // {0,0,10,10} to {20,0,30,10} thus repaints two small areas, and leaving out the first would
      // leave the old picture on the screen.
      if (!old.IsEmpty()) InvalidateInParent(old);
      SetBoundsDirect(now);
      if (!now.IsEmpty()) InvalidateInParent(now);
      return L_WANSWER_DONE;
    }
    case L_WKEY_SET_BACK_COLOUR: {
      // Reading a colour reports failure only through the status, so the status is compared before
      // and after the read.
      uint32_t before = message.status;
      COLORREF colour = message.GetColour();
      // No colour to read: nothing is applied.
      if (message.status != before) return L_WANSWER_NO_RECORD_4;
      backColour = colour;
      Invalidate();
      return L_WANSWER_DONE;
    }
    case L_WKEY_SET_SECOND_COLOUR: {
      uint32_t before = message.status;
      COLORREF colour = message.GetColour();
      // No colour to read: nothing is applied.
      if (message.status != before) return L_WANSWER_NO_RECORD_4;
      secondColour = colour;
      return L_WANSWER_DONE;
    }
    case L_WKEY_GET_VISIBLE: message.PutBool(visible != 0); return L_WANSWER_DONE;
    case L_WKEY_GET_HAS_TIP: message.PutBool(false); return L_WANSWER_DONE;
    case L_WKEY_SET_VISIBLE: {
      uint8_t now = message.GetBool() ? 1 : 0;
      if (now != visible) {
        visible = now;
        // The repaint area comes from the bounds and does not depend on the flag, so hiding also
        // repaints what lay beneath.
        Invalidate();
      }
      return L_WANSWER_DONE;
    }
    default: return L_WANSWER_UNKNOWN;
  }
}

int LWidget::HandleEvent(LWidgetEvent&) { return 0; }
void LWidget::OnCreate() {}
// Empty here so that a container can call it on a child without knowing whether the child is a
// container itself.
void LWidget::DeleteChildren() {}

// The rectangle is already in the parent's coordinates, as Bounds is, so it is not moved;
// InvalidateArea below takes the widget's own coordinates.
void LWidget::InvalidateInParent(const LWidgetRect& rect) {
  if (!IsNullWidget(parent)) parent->InvalidateArea(rect);
}

void LWidget::Invalidate() {
  if (parent) parent->InvalidateArea(Bounds());
}

void LWidget::InvalidateInParentUnclipped(const LWidgetRect& rect) {
  if (parent) parent->InvalidateAreaUnclipped(rect);
}

void LWidget::InvalidateUnclipped() {
  if (parent) parent->InvalidateAreaUnclipped(Bounds());
}

void LWidget::InvalidateArea(const LWidgetRect& rect) {
  // For a widget at left 30, top 20 the area {0,0,5,5} becomes {30,20,35,25} in the parent.
  if (parent) parent->InvalidateArea(rect.Moved(left, top));
}

void LWidget::InvalidateAreaUnclipped(const LWidgetRect& rect) { InvalidateArea(rect); }

// ---------------------------------------------------------------------------
// Making widgets

void AppendToSiblingList(LWidget* widget, LWidget** head) {
  if (!widget || !head) return;
  widget->next = nullptr;
  // Walking the links instead of the widgets makes an empty list the same case as a full one: the
  // link found is either the head or the last widget's next.
  LWidget** link = head;
  while (*link) link = &(*link)->next;
  *link = widget;
}

// Takes ownership in either case: on false the widget has been deleted and the caller's pointer is
// dead. A widget without a parent, or one the registry gives no handle, fails this way.
bool AttachNewWidget(LWidget* widget) {
  if (!widget) return false;
  LWidgetRegistry* registry = widget->registry ? widget->registry : GetWidgetRegistry();
  LWidgetHandle handle = widget->parent ? registry->Register(widget) : 0;
  if (!handle) {
    delete widget;
    return false;
  }
  widget->registry = registry;
  widget->handle = handle;
  widget->parent->AddChild(widget);
  // Runs last, so that the widget already has its handle and its place among the parent's children
  // when it sets itself up.
  widget->OnCreate();
  return true;
}

// ---------------------------------------------------------------------------
// Sending

int SendWidgetMessage(uint32_t key, LWidget* widget, intptr_t value, uint32_t* status) {
  if (!widget) widget = GetNullWidget();
  LWidgetMessage message(key, value, 0);
  int answer = widget->HandleMessage(message);
  if (status) *status = message.status;
  return answer;
}

int SendWidgetRecordSized(uint32_t key, LWidget* widget, void* record, uint32_t size) {
  if (!widget) widget = GetNullWidget();
  LWidgetMessage message(key, reinterpret_cast<intptr_t>(record), size);
  return widget->HandleMessage(message);
}

// Tells the receiver that the record is as large as an LWidgetRect; for a record of another size
// use SendWidgetRecordSized.
int SendWidgetRecord(uint32_t key, LWidget* widget, void* record) {
  return SendWidgetRecordSized(key, widget, record, sizeof(LWidgetRect));
}

int SetWidgetBounds(const LWidgetRect& rect, LWidget* widget) {
  // The record travels as a pointer to non-const, so the receiver gets a copy and the caller's
  // rectangle stays untouched.
  LWidgetRect copy = rect;
  return SendWidgetRecord(L_WKEY_SET_BOUNDS, widget, &copy);
}

int SendWidgetMessageTo(uint32_t key, LWidgetHandle handle, intptr_t value) {
  return SendWidgetMessage(key, GetWidgetRegistry()->Lookup(handle), value);
}

bool AskWidgetBool(LWidget* widget, uint32_t key, bool fallback) {
  // The receiver writes one byte through the pointer sent as the value. The byte starts as the
  // fallback, so a receiver that answers done without writing also yields the fallback.
  uint8_t answer = fallback ? 1 : 0;
  if (SendWidgetMessage(key, widget, reinterpret_cast<intptr_t>(&answer)) != L_WANSWER_DONE) return fallback;
  return answer != 0;
}

LWidgetRect AskWidgetBounds(LWidget* widget) {
  LWidgetRect rect;
  if (SendWidgetRecord(L_WKEY_GET_BOUNDS, widget, &rect) != L_WANSWER_DONE) return {};
  return rect;
}

LWidgetHandle AskWidgetHandle(LWidget* widget, uint32_t key) {
  LWidgetHandle h = 0;
  if (SendWidgetRecordSized(key, widget, &h, sizeof h) != L_WANSWER_DONE) return 0;
  return h;
}

// Every container above the widget is held, not just the nearest, because a handler may delete any
// of them. For a button in a panel in a host, both the panel and the host go up by one, and a
// panel deleted by the click waits in the host's list.
int DispatchWidgetEvent(LWidget* widget, LWidgetEvent& event) {
  if (!widget) widget = GetNullWidget();
  LWidgetContainer* above = IsNullWidget(widget) ? nullptr : widget->parent;
  for (LWidgetContainer* c = above; !IsNullWidget(c); c = c->parent) ++c->dispatchDepth;
  int answer = widget->HandleEvent(event);
  // Containers deferred deletions while the event was inside; the nearest
  // flushes first, so a deleted container has emptied its own list before
  // its parent deletes it.
  for (LWidgetContainer* c = above; !IsNullWidget(c); c = c->parent) {
    // The step to c->parent after the flush is valid because the parent's own count is still up,
    // so c cannot have been freed yet.
    --c->dispatchDepth;
    if (c->dispatchDepth <= 0 && c->deleted) c->FlushDeleted();
  }
  return answer;
}

int SendWidgetEvent(uint32_t code, LWidget* widget, intptr_t payload1, intptr_t payload2) {
  LWidgetEvent event(code, payload1, payload2);
  return DispatchWidgetEvent(widget, event);
}

// ---------------------------------------------------------------------------
// Reaching the window

namespace {

// Starts with the widget itself and takes the first one that answers done, even when the pointer
// it wrote is null. The pointer loses its type on the way, so the widget that answers must store
// exactly the type the caller casts to.
void* AskUpForPointer(LWidget* widget, uint32_t key) {
  for (LWidget* w = widget; !IsNullWidget(w); w = w->parent) {
    void* pointer = nullptr;
    if (SendWidgetRecordSized(key, w, &pointer, sizeof pointer) == L_WANSWER_DONE) return pointer;
  }
  return nullptr;
}

}  // namespace

LWindow* GetOwnerWindow(LWidget* widget) {
  return static_cast<LWindow*>(AskUpForPointer(widget, L_WKEY_GET_OWNER_WINDOW));
}

HWND GetOwnerWindowHandle(LWidget* widget) {
  LWindow* owner = GetOwnerWindow(widget);
  return owner ? owner->Window() : nullptr;
}

LCustomWindowBase* FindWidgetWindow(LWidget* widget) {
  return static_cast<LCustomWindowBase*>(AskUpForPointer(widget, L_WKEY_GET_CUSTOM_WINDOW));
}
