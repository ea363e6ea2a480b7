// A container whose content may be larger than itself. It keeps a horizontal
// and a vertical offset (0 or negative), shows its own scroll bars and the
// corner box between them when the content does not fit, routes input to the
// bars or, shifted by the offsets, to the content, and scrolls by asking the
// host to blit its client area, so that only the uncovered strip repaints.
//
// The bars and the corner are children of the view (their parent is the
// view) but not in its child list: the child list is the content.
#pragma once

#include "ui/widgets/LWidgetContainer.h"
#include "ui/widgets/LWidgetScrollBar.h"

// Keys of the view (then the container's).
enum : uint32_t {
  L_WKEY_SCROLLVIEW_GET_SCROLL_Y = 0x0C000102,     // integer get
  L_WKEY_SCROLLVIEW_GET_SCROLL_X = 0x0C000103,     // integer get
  L_WKEY_SCROLLVIEW_SET_SCROLL_Y = 0x0E000102,     // integer set (only while vertical scrolling is allowed)
  L_WKEY_SCROLLVIEW_SET_SCROLL_X = 0x0E000103,     // integer set
  L_WKEY_SCROLLVIEW_GET_CLIENT = 0x10000109,       // record (16) get: bounds less the shown bars; 5 without
  L_WKEY_SCROLLVIEW_GET_LAST_BAR = 0x10000401,     // record (8) get: {direction, bar id}; 5 for another size
  L_WKEY_SCROLLVIEW_SET_WHEEL_FIRST = 0x1A000102,  // boolean set: wheel offered to the content first
};

// The last scroll request a bar made: direction 1 vertical, 2 horizontal.
struct LWidgetScrollBarReport {
  int32_t direction;
  int32_t barId;
};

class LWidgetScrollView : public LWidgetContainer {
 public:
  // The user id is 1 for the list's view; the bars get id + 1 (vertical)
  // and id + 2 (horizontal), the corner id + 3.
  LWidgetScrollView(LWidgetContainer* parent, int userId);
  LWidgetScrollView(LWidgetContainer* parent, int userId, const LWidgetRect& bounds);
  ~LWidgetScrollView() override;

  void Paint(LDrawContext& dc) override;
  int HandleMessage(LWidgetMessage& message) override;
  int HandleEvent(LWidgetEvent& event) override;
  // Makes the bars and the corner, then CreateContent.
  void OnCreate() override;
  // The bars and the corner go, then the content.
  void DeleteChildren() override;
  // rect in content coordinates: moved by the offsets and the view's corner.
  void InvalidateArea(const LWidgetRect& rect) override;
  // A bar's report scrolls as the bar asks and is reported to the parent as
  // (own id, 1 vertical / 2 horizontal); other reports pass up unchanged.
  void ChildNotify(int childId, int code) override;
  void ScrollArea(bool horizontal, int distance, const LWidgetRect& rect) override;
  int GetScrollX() override;
  int GetScrollY() override;
  void SetScrollTracking(bool on) override;
  void ShowTipAt(int childId, const wchar_t* text) override;

  // Which bars the content needs.
  virtual void NeedScrollBars(bool* vertical, bool* horizontal);
  // The union of the visible content children from (0, 0), plus the extra
  // bottom space.
  virtual void ComputeExtent();
  // Makes the content (nothing here).
  virtual void CreateContent();

  // After the content changed: the extent, which bars show, their places
  // and lengths, and offsets kept within the new range.
  void UpdateScrollBars();
  // Scrolls to an offset within the range (vertically only while that is
  // allowed), tells the bar and blits the client area.
  void ScrollTo(bool horizontal, int offset);
  // rect in the view's own coordinates, not moved by the offsets (the bars).
  void InvalidateViewArea(const LWidgetRect& rect);

  // The bounds less the thickness of each shown bar (parent coordinates).
  LWidgetRect ClientRect();
  // ScaleX (3) pixels, truncated.
  int BarThickness();
  // The lowest offset along an axis: -(content - visible length), at most 0.
  int MinScroll(bool horizontal);
  // The offset a bar's request asks for from the current one: the thumb's
  // position over the range (modes 0 and 1), a step (arrows), a track
  // length (pages); kept within [-(content - track), 0].
  static int OffsetForBarRequest(const LWidgetScrollBarState& state, int current, int step);

  // ---- Data (in this order, after the container's)
  LWidgetRect contentExtent;
  int extraBottom = 0;
  uint8_t verticalBarShown = 0;
  uint8_t horizontalBarShown = 0;
  LWidgetVScrollBar* verticalBar = nullptr;
  LWidgetHScrollBar* horizontalBar = nullptr;
  LWidgetScrollCorner* corner = nullptr;
  int scrollX = 0;
  int scrollY = 0;
  LWidgetHandle verticalBarHandle = 0;
  LWidgetHandle horizontalBarHandle = 0;
  LWidgetHandle cornerHandle = 0;
  LWidgetScrollBarReport lastBarReport = {0, 0};
  uint8_t wheelToContentFirst = 0;
  LWidgetHandle contentHandle = 0;
  uint8_t verticalScrollAllowed = 1;

 private:
  // Registers a bar or the corner without putting it in the child list.
  template <class T>
  T* MakeOwnPart(int id, LWidgetHandle* handleOut);
  // whole: the view is alive (not in its destructor).
  void DeleteOwnParts(bool whole);
  LWidgetScrollBar* VisibleBarAt(int x, int y);
  int ToBar(LWidgetScrollBar* bar, LWidgetEvent& event);
  void SetOffsetDirect(bool horizontal, int offset);
};
