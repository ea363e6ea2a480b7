// The container's painting on a real GDI+ context, its tool-tip on a real
// timer, and the requests that travel up the parent chain.
#include "ui/widgets/LWidgetContainer.h"

#include "ui/draw/LCustomWindow.h"
#include "ui/draw/LDrawContext.h"
#include "ui/widgets/LWidget.h"

#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include "KDibCanvas.h"
#include "KTestSupport.h"
#include "KWidgetTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using PaintLines = std::vector<std::string>;

// Fills far beyond its bounds: whatever shows of it is the clip's work.
class KWidgetSpillingFill : public LWidget {
 public:
  KWidgetSpillingFill(LWidgetContainer* parent, int userId, const LWidgetRect& bounds, COLORREF colour)
      : LWidget(parent, userId, bounds),
        colour_(colour) {}
  void Paint(LDrawContext& dc) override { dc.FillRectColour(colour_, left - 100, top - 100, 400, 400); }

 private:
  COLORREF colour_;
};

TEST(WidgetContainerPaint, ChildrenAreClippedToTheirBoundsAndTheDirtyArea) {
  ktest::GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.Started());
  ktest::DibCanvas canvas(60, 40);
  ASSERT_TRUE(canvas.Ok());
  LDrawContext dc;
  dc.SetDc(canvas.Dc());
  ASSERT_TRUE(dc.BindGdiplus());

  KWidgetLog log;
  KTestWidgetHost host(&log, {0, 0, 60, 40});
  auto* box = CreateWidget<KTestWidgetBox>(&host, 7, LWidgetRect{10, 5, 60, 40}, nullptr);
  const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
  CreateWidget<KWidgetSpillingFill>(box, 1, LWidgetRect{4, 3, 20, 13}, red);
  CreateWidget<KWidgetSpillingFill>(box, 2, LWidgetRect{30, 3, 40, 13}, blue);

  // Dirty: the canvas's left 36 columns; the blue child (canvas x 40-50)
  // lies outside and is not painted at all.
  dc.SetPaintRect({0, 0, 36, 40});
  box->Paint(dc);
  EXPECT_EQ(canvas.Count(blue), 0);
  RECT red_box = ktest::InkedBox(60, 40, [&](int x, int y) { return canvas.At(x, y) == red; });
  EXPECT_EQ(red_box.left, 14);
  EXPECT_EQ(red_box.top, 8);
  EXPECT_EQ(red_box.right, 30);
  EXPECT_EQ(red_box.bottom, 18);
  EXPECT_EQ(canvas.Count(red), 16 * 10);
  EXPECT_EQ(dc.GetClipDepth(), 0) << "every pushed clip is popped";

  // The text rendering hint follows the container's ClearType flag.
  Gdiplus::TextRenderingHint hint = Gdiplus::TextRenderingHintSystemDefault;
  Gdiplus::DllExports::GdipGetTextRenderingHint(dc.Graphics(), &hint);
  EXPECT_EQ(hint, Gdiplus::TextRenderingHintClearTypeGridFit);
  SendWidgetMessage(L_WKEY_SET_CLEARTYPE, box, 0);
  box->Paint(dc);
  Gdiplus::DllExports::GdipGetTextRenderingHint(dc.Graphics(), &hint);
  EXPECT_EQ(hint, Gdiplus::TextRenderingHintAntiAliasGridFit);

  // The world transform is back where it was.
  canvas.Clear(RGB(255, 255, 255));
  dc.FillRectColour(blue, 0, 0, 2, 2);
  EXPECT_EQ(canvas.At(0, 0), blue);
  EXPECT_EQ(canvas.At(2, 2), RGB(255, 255, 255));
}

// ---------------------------------------------------------------------------
// Tool-tips

// A label-like tip: its size rectangle is fixed, its text logged.
class KWidgetTestTip : public LWidget {
 public:
  KWidgetTestTip(LWidgetContainer* parent, int userId, float w, float h, KWidgetLog* log)
      : LWidget(parent, userId),
        w_(w),
        h_(h),
        log_(log) {
    visible = 0;
  }
  void Paint(LDrawContext&) override {}
  int HandleMessage(LWidgetMessage& message) override {
    if (message.key == L_WKEY_GET_SIZE) return message.PutRect({0, 0, w_, h_}) ? 1 : 6;
    if (message.key == L_WKEY_SET_TEXT) {
      log_->push_back("tip " + KTestWidgetHost::Narrow(message.GetText()));
      return 1;
    }
    return LWidget::HandleMessage(message);
  }

 private:
  float w_, h_;
  KWidgetLog* log_;
};

TEST(WidgetContainerTip, PlacementKeepsTheTipInsideAndOffThePointer) {
  // 400 x 300 host, offset ScaleY (1.5) = 19 pixels.
  struct Case {
    const char* what;
    int mouseX, mouseY;
    float w, h;
    LWidgetRect expected;
  };
  const Case cases[] = {
      {"below and right of the mouse", 10, 10, 100, 30, {29, 29, 129, 59}},
      {"too far right: to the left of the mouse", 350, 10, 100, 30, {231, 29, 331, 59}},
      {"too low: above the mouse", 10, 280, 100, 30, {29, 231, 129, 261}},
      {"wider than the room on the left: at 0", 5, 5, 500, 30, {0, 24, 500, 54}},
  };
  for (const Case& c : cases) {
    KWidgetLog log;
    KTestWidgetHost host(&log);
    auto* tip = CreateWidget<KWidgetTestTip>(&host, 99, c.w, c.h, &log);
    host.tipWidget = tip->handle;
    host.lastMouseX = c.mouseX;
    host.lastMouseY = c.mouseY;
    host.PlaceTip();
    EXPECT_EQ(tip->Bounds(), c.expected) << c.what;
  }
}

TEST(WidgetContainerTip, HoveringArmsTheTipWhichShowsOnItsTimerAndLeavingHidesIt) {
  KWidgetLog log;
  KTestWidgetHost host(&log);
  auto* tip = CreateWidget<KWidgetTestTip>(&host, 99, 80, 20, &log);
  host.tipWidget = tip->handle;
  KTestWidget* w = CreateWidget<KTestWidget>(&host, 5, LWidgetRect{0, 0, 100, 100}, &log);
  w->tip = L"Search";
  LWidgetEvent move(L_WEVENT_MOUSE_MOVE, 30, 40);
  host.HandleEvent(move);
  EXPECT_EQ(host.tipOwner, 5);
  EXPECT_NE(std::find(log.begin(), log.end(), "tip Search"), log.end());
  EXPECT_FALSE(tip->visible) << "shown only when the timer fires";
  EXPECT_TRUE(ktest::PumpMessagesUntil([&] { return tip->visible != 0; }, 60000));
  EXPECT_EQ(tip->Bounds(), (LWidgetRect{49, 59, 129, 79}));

  // Leaving the tip owner hides the tip.
  LWidgetEvent away(L_WEVENT_MOUSE_MOVE, 300, 200);
  host.HandleEvent(away);
  EXPECT_FALSE(tip->visible);
}

TEST(WidgetContainerTip, ShowTipAtPutsTheTipAtTheMiddleOfTheChild) {
  KWidgetLog log;
  KTestWidgetHost host(&log);
  auto* tip = CreateWidget<KWidgetTestTip>(&host, 99, 80, 20, &log);
  CreateWidget<KTestWidget>(&host, 5, LWidgetRect{10, 20, 50, 40}, &log);
  host.ShowTipAt(5, L"Hello");  // no tip widget yet: nothing
  EXPECT_FALSE(tip->visible);
  host.tipWidget = tip->handle;
  host.ShowTipAt(5, L"Hello");
  EXPECT_TRUE(tip->visible);
  EXPECT_EQ(tip->Bounds(), (LWidgetRect{30, 30, 110, 50}));
  EXPECT_EQ(log.back(), "invalidate 30,30,110,50");

  // Hovering a child with a tip while the tip shows moves it to the mouse
  // at once, repainting where it was and where it goes.
  KTestWidget* other = CreateWidget<KTestWidget>(&host, 6, LWidgetRect{150, 80, 300, 200}, &log);
  other->tip = L"Other";
  log.clear();
  LWidgetEvent move(L_WEVENT_MOUSE_MOVE, 200, 100);
  host.HandleEvent(move);
  EXPECT_TRUE(tip->visible);
  EXPECT_EQ(tip->Bounds(), (LWidgetRect{219, 119, 299, 139}));
  EXPECT_EQ(host.tipOwner, 6);
  EXPECT_NE(std::find(log.begin(), log.end(), "tip Other"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "invalidate 30,30,110,50"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "invalidate 219,119,299,139"), log.end());
  // Timer 1001 hides it.
  host.OnTimer(L_WTIMER_HIDE_TIP);
  EXPECT_FALSE(tip->visible);
}

// ---------------------------------------------------------------------------
// Requests up the chain

class KWidgetScrollRecorder : public KTestWidgetHost {
 public:
  using KTestWidgetHost::KTestWidgetHost;
  void ScrollArea(bool horizontal, int distance, const LWidgetRect& rect) override {
    Log(std::string(horizontal ? "scroll h " : "scroll v ") + std::to_string(distance) + " " + KWidgetRectText(rect));
  }
  int GetScrollY() override { return 7; }
  void SetClipChildren(bool on) override { Log(on ? "clip on" : "clip off"); }
};

TEST(WidgetContainer, ScrollingAndClippingRequestsTravelUp) {
  KWidgetLog log;
  KWidgetScrollRecorder host(&log);
  auto* outer = CreateWidget<KTestWidgetBox>(&host, 1, LWidgetRect{100, 50, 300, 250}, nullptr);
  auto* inner = CreateWidget<KTestWidgetBox>(outer, 2, LWidgetRect{10, 20, 110, 120}, nullptr);
  // The rectangle is in the inner box's parent's (outer's) coordinates and
  // reaches the host in the host's parent's.
  inner->ScrollArea(false, -20, {10, 20, 110, 120});
  EXPECT_EQ(log.back(), "scroll v -20 110,70,210,170");
  EXPECT_EQ(inner->GetScrollY(), 7);
  EXPECT_EQ(inner->GetScrollX(), 0);
  inner->SetClipChildren(false);
  EXPECT_FALSE(inner->clipChildren);
  EXPECT_FALSE(outer->clipChildren);
  EXPECT_EQ(log.back(), "clip off");
}

// The host's custom window, found by walking up, takes the arrow cursor.
class KWidgetCursorWindow : public LCustomWindowBase {
 public:
  void OnPaint() override {}
};

class KWidgetWindowHost : public KTestWidgetHost {
 public:
  using KTestWidgetHost::KTestWidgetHost;
  int HandleMessage(LWidgetMessage& message) override {
    if (message.key == L_WKEY_GET_CUSTOM_WINDOW)
      return message.PutPointer(static_cast<LCustomWindowBase*>(&window)) ? 1 : 6;
    return KTestWidgetHost::HandleMessage(message);
  }
  KWidgetCursorWindow window;
};

TEST(Widget, ArrowCursorGoesToTheHostsCustomWindow) {
  KWidgetLog log;
  KWidgetWindowHost host(&log);
  auto* box = CreateWidget<KTestWidgetBox>(&host, 1, LWidgetRect{0, 0, 100, 100}, nullptr);
  auto* leaf = CreateWidget<KWidgetSpillingFill>(box, 2, LWidgetRect{0, 0, 10, 10}, RGB(0, 0, 0));
  EXPECT_EQ(FindWidgetWindow(leaf), &host.window);
  host.window.SetWindowCursor(nullptr);
  EXPECT_EQ(SendWidgetMessage(L_WKEY_ARROW_CURSOR, leaf, 0), 1);
  EXPECT_EQ(host.window.Cursor(), LoadCursorW(nullptr, IDC_ARROW));
}

}  // namespace
