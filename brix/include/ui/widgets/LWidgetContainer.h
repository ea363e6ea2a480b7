// A widget with children. Its coordinates have their origin at its own
// top-left corner; a child's bounds are relative to it. The child list is in
// creation order, which is paint order and hit order (later children on
// top). Mouse events are routed to the child under the point (or the one
// holding the capture), key events to the focused child; children removed
// while an event is being dispatched are deleted when it returns.
#pragma once

#include "ui/LTimerHost.h"
#include "ui/widgets/LWidget.h"

class LWidgetContainer;

// The container's timer host: its timers go to LWidgetContainer::OnTimer.
class LWidgetContainerTimer : public LTimerHost {
 public:
  explicit LWidgetContainerTimer(LWidgetContainer* owner) : owner_(owner) {}
  void OnTimer(UINT_PTR id) override;

 private:
  LWidgetContainer* owner_;
};

class LWidgetContainer : public LWidget {
 public:
  LWidgetContainer(LWidgetContainer* parent, int userId);
  LWidgetContainer(LWidgetContainer* parent, int userId, const LWidgetRect& bounds);
  // Deletes what is left of the children and the deleted list.
  ~LWidgetContainer() override;

  // ---- Overrides
  void Paint(LDrawContext& dc) override;
  bool SetCapture(LWidgetHandle handle) override;
  bool ReleaseCapture() override;
  bool HasCapture(LWidgetHandle handle) override;
  int HandleMessage(LWidgetMessage& message) override;
  int HandleEvent(LWidgetEvent& event) override;
  void DeleteChildren() override;
  void InvalidateArea(const LWidgetRect& rect) override;
  void InvalidateAreaUnclipped(const LWidgetRect& rect) override;

  // ---- Added operations
  virtual void ChildNotify(int childId, int code);
  // rect in the parent's coordinates.
  virtual void ScrollArea(bool horizontal, int distance, const LWidgetRect& rect);
  virtual int GetScrollX();
  virtual int GetScrollY();
  virtual void SetScrollTracking(bool on);
  virtual void ShowTipAt(int childId, const wchar_t* text);
  // Called whenever the width or the height changes.
  virtual void Relayout();
  virtual int RouteKeyEvent(LWidgetEvent& event);
  virtual void SetClipChildren(bool on);

  // Timer 1000 shows the tool-tip, 1001 hides it (while visible).
  void OnTimer(UINT_PTR id);

  // ---- Routing and painting steps
  void PaintChildren(LDrawContext& dc);
  // The child under the point (container coordinates): the last visible
  // child whose closed bounds hold it, else the nearest visible child within
  // ScaleX (0.5) pixels (the later one on a tie); null when none.
  LWidget* HitTest(float x, float y);
  int RouteMouseMove(LWidgetEvent& event);
  int RouteMouseEvent(LWidgetEvent& event);
  int RouteToCapture(LWidgetEvent& event);
  // Calls the child's HandleEvent counting the dispatch; deletions asked
  // meanwhile run when the outermost dispatch returns.
  int DispatchToChild(LWidget* child, LWidgetEvent& event);

  // ---- Children
  // Appends at the end of the child list (AttachNewWidget does it).
  void AddChild(LWidget* child);
  // Takes the child off the list (it must be in it) and deletes it, or keeps
  // it on the deleted list while an event is being dispatched.
  void DeleteChild(LWidget* child);
  void FlushDeleted();
  LWidget* FirstChild() const { return firstChild; }
  LWidget* LastChild() const;
  LWidget* FindChild(int childUserId) const;
  // The answer of the first child whose user id matches; 0 when none.
  static int SendToChild(LWidgetContainer* container, int childUserId, uint32_t key, intptr_t value,
                         uintptr_t size = 0);

  // ---- Tool-tip (only for a container that holds a tip widget)
  void ArmTip(const wchar_t* text);
  void PlaceTip();
  void HideTip();

  // ---- Data (in this order, after the widget's)
  LWidgetContainerTimer timer{this};
  LWidget* firstChild = nullptr;
  LWidget* deleted = nullptr;
  int dispatchDepth = 0;
  LWidgetHandle captureChild = 0;
  uint8_t captureActive = 0;
  LWidgetHandle focus = 0;
  uint8_t focusCueShown = 0;
  int scrollStep = 20;
  uint8_t clipChildren = 1;
  int tipOwner = -1;
  LWidgetHandle tipWidget = 0;
  int lastMouseX = 0, lastMouseY = 0;
  uint8_t clearTypeText = 1;

 protected:
  LWidgetContainer(LWidgetContainer* parent, int userId, NoRegistry);
  // Paints the widget clipped to the rectangle (current coordinates).
  static void PaintClipped(LDrawContext& dc, LWidget* widget, const LWidgetRect& clip);

 private:
  // Changes whenever the child list does, so that walks which dispatch
  // events start over rather than follow a link of a removed child.
  uint32_t listVersion_ = 0;
};

// ---- Focus order over the whole tree
// The widget that takes the focus after (forward) or before `from` in tree
// order (depth first, children in list order, every level searched), among
// the widgets under `top` (not `top` itself) that answer "accepts focus"
// (0x18000102) true. Invisible containers are not entered. With wrap the
// search goes on from the other end of the tree; without it, none is 0. A
// `from` that is not under `top` (or 0) starts from the end before the
// first (forward) or after the last. `accept`, when given, filters further
// (the arrow mode's "arrow navigable"). The answer is a handle, 0 for none;
// `from` itself is answered when it is the only candidate and wrap is on.
LWidgetHandle FindNextFocusable(LWidgetContainer* top, LWidgetHandle from, bool forward, bool wrap,
                                bool (*accept)(LWidget*) = nullptr);
// The first (last) widget under `top` that accepts the focus, 0 for none.
LWidgetHandle FirstFocusableIn(LWidgetContainer* top);
LWidgetHandle LastFocusableIn(LWidgetContainer* top);
