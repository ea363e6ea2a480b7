/*
 * Checks the two gradient editors, first through their arithmetic and list rules without a window,
 * then with real mouse and key input on a shown dialog. The windowless tests call the static
 * conversions or set the bar's size by hand, so their expected pixels can be worked out on paper.
 * The later tests build ShownEditors, whose dialog logs the notifications of both controls as
 * text, and DragTo supplies the pointer movement. Input arrives through the message queue, so
 * those tests pump messages before they compare a position or the log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KMouseInput.h"
#include "../../draw/tests/KCustomWindowFixture.h"
#include "ui/dialogs/LGradientDirectionBox.h"
#include "ui/dialogs/LGradientStopBar.h"

namespace {

TEST(GradientDirectionBox, PointsSnapOnlyInBothDirections) {
  // A 110 x 110 box: the inner box is 100 pixels from 5, so one pixel is 0.01
  // and the snap reach 10 pixels.
  const struct {
    int x, y;
    float px, py;
    const char* what;
  } cases[] = {
      {5 + 3, 5 + 4, 0.0f, 0.0f, "near the top-left corner"},
      {105 - 7, 105 - 2, 1.0f, 1.0f, "near the bottom-right corner"},
      {5 + 52, 5 + 9, 0.5f, 0.0f, "near the top edge's midpoint"},
      {5 + 49, 5 + 51, 0.5f, 0.5f, "near the centre"},
      {5 + 30, 5 + 3, 0.3f, 0.03f, "near an edge only: no snap"},
      {5 + 3, 5 + 30, 0.03f, 0.3f, ""},
      {5 + 25, 5 + 75, 0.25f, 0.75f, "nowhere near"},
      {-40, 500, 0.0f, 1.0f, "outside: clamped, then snapped"},
      {5 + 11, 5 + 11, 0.11f, 0.11f, "just beyond the reach"},
  };
  // A point snaps when both coordinates are in reach of 0, 0.5 or 1. Pixel (57, 14) is (0.52,
  // 0.09) and becomes (0.5, 0), while (35, 8) is (0.3, 0.03) and stays, as 0.3 is near none of
  // them.
  for (const auto& c : cases) {
    const LPointF p = LGradientDirectionBox::PointAtPixel(c.x, c.y, 110, 110);
    EXPECT_NEAR(p.x, c.px, 1e-5) << c.what;
    EXPECT_NEAR(p.y, c.py, 1e-5) << c.what;
  }
  // The margin of 5 on each side uses up all 10 pixels, so there is no inner size to divide by and
  // the result is 0.
  const LPointF none = LGradientDirectionBox::PointAtPixel(3, 3, 10, 10);
  EXPECT_EQ(none.x, 0.0f) << "a box with no inside";
  // A wide box: the reach is 10 pixels of each direction's own size.
  EXPECT_NEAR(LGradientDirectionBox::PointAtPixel(5 + 190, 5 + 8, 210, 110).x, 0.95f, 1e-5) << "10 of 200 is 0.05";
  // Now x is 191 / 200 = 0.955, less than 0.05 from the edge, and y is 8 / 100 = 0.08, so both
  // snap. One pixel earlier the distance was exactly the reach, which doesn't count as near.
  EXPECT_NEAR(LGradientDirectionBox::PointAtPixel(5 + 191, 5 + 8, 210, 110).x, 1.0f, 1e-5);
}

TEST(GradientStopBar, BlendOfTheStops) {
  // The stops are declared from the tail so that each can point to one that exists. From the head,
  // a, the list reads 0.5, 0.2, 0.8, so the blend has to put them in order itself. The alpha of 10
  // here must come out as 255.
  LGradientStopBarStop c{nullptr, 0.8f, {0x0000FF, 10}};
  LGradientStopBarStop b{&c, 0.2f, {0x00FF00, 255}};
  LGradientStopBarStop a{&b, 0.5f, {0xFF0000, 255}};
  // BuildBlend receives no array length, so both arrays need room for kMaxBlend entries.
  LColourAlpha colours[LGradientStopBar::kMaxBlend];
  float positions[LGradientStopBar::kMaxBlend];
  ASSERT_EQ(LGradientStopBar::BuildBlend(&a, colours, positions), 5);
  // Three stops become five entries: the nearest stop's colour is repeated at 0 and at 1, so the
  // blend covers the whole strip.
  const COLORREF expectedColours[5] = {0x00FF00, 0x00FF00, 0xFF0000, 0x0000FF, 0x0000FF};
  const float expectedPositions[5] = {0.0f, 0.2f, 0.5f, 0.8f, 1.0f};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(colours[i].colour, expectedColours[i]) << i;
    EXPECT_EQ(colours[i].alpha, 255) << "opaque";
    EXPECT_EQ(positions[i], expectedPositions[i]) << i;
  }
  LGradientStopBarStop one{nullptr, 0.3f, {0x123456, 255}};
  ASSERT_EQ(LGradientStopBar::BuildBlend(&one, colours, positions), 3) << "one stop: one colour end to end";
  EXPECT_EQ(colours[0].colour, 0x123456u);
  EXPECT_EQ(colours[2].colour, 0x123456u);
  EXPECT_EQ(LGradientStopBar::BuildBlend(nullptr, colours, positions), 0);

  // The vector has its final size before the links are taken, because growing it later would move
  // the elements and leave the next pointers dangling.
  std::vector<LGradientStopBarStop> many(25);
  for (size_t i = 0; i < many.size(); ++i)
    many[i] = {i + 1 < many.size() ? &many[i + 1] : nullptr, float(i) / 25.0f, {COLORREF(i), 255}};
  EXPECT_EQ(LGradientStopBar::BuildBlend(&many[0], colours, positions), LGradientStopBar::kMaxBlend)
      << "at most 18 stops are used";
}

TEST(GradientStopBar, StopRules) {
  LGradientStopBar bar;
  // Positions run from 0 to 17 / 20 = 0.85, and the full bar then refuses another stop by
  // returning null.
  for (int i = 0; i < LGradientStopBar::kMaxStops; ++i) ASSERT_NE(bar.AddStop(i / 20.0f, {0, 255}), nullptr) << i;
  EXPECT_EQ(bar.AddStop(0.5f, {0, 255}), nullptr) << "18 stops at most";
  EXPECT_EQ(bar.StopCount(), 18);
  // A full bar refuses this one too, although the same position is accepted and clamped to 0 once
  // the stops are cleared.
  EXPECT_EQ(bar.AddStop(-3.0f, {0, 255}), nullptr);
  bar.ClearStops();
  LGradientStopBarStop* first = bar.AddStop(-3.0f, {0x111111, 255});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->position, 0.0f) << "clamped";
  LGradientStopBarStop* second = bar.AddStop(0.7f, {0x222222, 255});
  // The list is in order of insertion, newest first, not in order of position; code that needs
  // them from top to bottom has to sort.
  EXPECT_EQ(bar.Stops(), second) << "a new stop goes first";

  EXPECT_FALSE(bar.RemoveSelected()) << "nothing selected";
  bar.Select(second);
  // Only the flag differs between the refused call and the one that succeeds below, so the drag
  // alone blocks the removal.
  bar.dragging = true;
  EXPECT_FALSE(bar.RemoveSelected()) << "not while dragging";
  bar.dragging = false;
  EXPECT_TRUE(bar.RemoveSelected());
  EXPECT_EQ(bar.StopCount(), 1);
  // The removed stop was the head of the list, so the selection moves on to the stop that is left.
  EXPECT_EQ(bar.Selected(), first) << "the first remaining stop is selected";
  EXPECT_FALSE(bar.RemoveSelected()) << "the last stop stays";
  EXPECT_EQ(bar.StopCount(), 1);
}

// A bar with no window but a size: 6 pixels a character and 13 a line, so
// the strip runs from 7 to 233 and the marker column is the last 10 pixels.
TEST(GradientStopBar, HoverFollowsTheMarkersAndForgetsARemovedStop) {
  LGradientStopBar bar;
  bar.width = 40;
  bar.height = 240;
  ASSERT_EQ(bar.StripInset(), 7);
  ASSERT_EQ(bar.MarkerColumnWidth(), 10);
  LGradientStopBarStop* low = bar.AddStop(0.25f, {0, 255});
  LGradientStopBarStop* high = bar.AddStop(0.75f, {0, 255});
  const int lowY = bar.YOfPosition(0.25f), highY = bar.YOfPosition(0.75f);
  // A quarter of 226 is 56.5, which rounds to 57; with the inset of 7 the marker lies at 64.
  EXPECT_EQ(lowY, 7 + 57) << "a quarter of the 226-pixel strip, rounded";
  const struct {
    int x, y;
    LGradientStopBarStop* hovered;
    const char* what;
  } cases[] = {
      {35, lowY, low, "on a marker"},
      {35, lowY + 7, low, "within the inset of it"},
      {35, lowY + 8, nullptr, "beyond it"},
      {10, lowY, nullptr, "on the strip, not the marker column"},
      {31, highY - 3, high, "the other marker"},
  };
  // The moves run in order on one bar. The rows that expect null follow a row that hovered a
  // marker, so they show that the hover is dropped, and the last row leaves the upper-position
  // marker hovered for the removal below.
  for (const auto& c : cases) {
    bar.OnMouseMove(c.x, c.y);
    EXPECT_EQ(bar.Hovered(), c.hovered) << c.what;
  }
  bar.Select(high);
  ASSERT_TRUE(bar.RemoveSelected());
  EXPECT_EQ(bar.Hovered(), nullptr) << "no pointer to the removed stop stays";
  EXPECT_EQ(bar.Selected(), low);
  // 113 / 226 is exactly half of the strip.
  EXPECT_NEAR(bar.PositionAtY(7 + 113), 0.5f, 0.001f);
  // The conversion itself doesn't clamp: y = 0 gives -7 / 226, about -0.03. Keeping a position in
  // range is left to its users, such as AddStop.
  EXPECT_LT(bar.PositionAtY(0), 0.0f) << "above the strip";
}

// Records the child notifications the owner receives.
class NotifiedDialog : public LDialog {
 public:
  std::string log;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Codes 1 to 99 above the base are logged as code, colon, wParam and a space, so code 11 from
    // control 501 adds "11:501 ", seven characters. The message still goes on to the base class.
    if (message > LWM_NOTIFY_BASE && message < LWM_NOTIFY_BASE + 100)
      log += std::to_string(message - LWM_NOTIFY_BASE) + ":" + std::to_string(wParam) + " ";
    return LDialog::DialogProc(message, wParam, lParam);
  }
};

// Holds the dialog with both editors attached. If the dialog can't be created the window handles
// stay null, so a test asserts one of them before it goes on.
struct ShownEditors {
  NotifiedDialog dialog;
  LGradientStopBar bar;
  LGradientDirectionBox box;
  HWND barWindow = nullptr, boxWindow = nullptr;
  ShownEditors() {
    if (!LDialog::CreateModeless(&dialog, nullptr)) return;
    DisableDarkTheme(&dialog);
    SetWindowPos(dialog.Window(), HWND_TOP, 50, 50, 360, 320, SWP_SHOWWINDOW);
    barWindow = CreateChildControl(&dialog, kCustomWindowClass, L"", 501, WS_CHILD | WS_VISIBLE, 0);
    SetWindowPos(barWindow, nullptr, 20, 20, 40, 240, SWP_NOZORDER);
    bar.Attach(&dialog, 501);
    // The log shows how the codes are used: 11 when a drag begins, 12 when a stop is added or
    // moved, 13 when the drag ends and 14 when a stop is removed. The direction box uses 21, 22
    // and 23 for the begin, the moves and the end.
    bar.SetNotifyCodes(&dialog, 11, 12, 13, 14);
    boxWindow = CreateChildControl(&dialog, kCustomWindowClass, L"", 502, WS_CHILD | WS_VISIBLE, 0);
    // With this size the inner box is 100 pixels, so one pixel is 0.01, as in the windowless test.
    SetWindowPos(boxWindow, nullptr, 100, 20, 110, 110, SWP_NOZORDER);
    box.Attach(&dialog, 502);
    box.SetNotifyCodes(&dialog, 21, 22, 23);
    ktest::ShowOnTop(dialog.Window(), 50, 50);
  }
  ~ShownEditors() {
    // The window goes while the two editors still exist, because members are destroyed only after
    // this body has run.
    if (dialog.Window()) DestroyWindow(dialog.Window());
    ktest::PumpFor(30);
  }
  POINT BarPoint(int x, int y) { return ktest::ScreenPoint(barWindow, x, y); }
};

// Presses at one screen point and releases at another, in four equal steps. Messages are pumped
// after each step, since Windows merges moves that wait in the queue and the control would
// otherwise see fewer of them. Multiplying before dividing makes the last step land exactly on the
// target.
void DragTo(POINT from, POINT to) {
  ktest::MouseTo(from.x, from.y);
  ktest::PumpFor(60);
  ktest::MouseButton(true);
  ktest::PumpFor(60);
  for (int i = 1; i <= 4; ++i) {
    ktest::MouseTo(from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4);
    ktest::PumpFor(40);
  }
  ktest::MouseButton(false);
  ktest::PumpFor(80);
}

TEST(GradientStopBar, AClickAddsAStopAndADragMovesIt) {
  ShownEditors e;
  ASSERT_NE(e.barWindow, nullptr);
  e.bar.newColour = {0x3366CC, 255};
  const RECT strip = e.bar.StripRect();
  const int middle = (strip.top + strip.bottom) / 2;
  ktest::ClickAt(e.BarPoint(10, middle));
  ASSERT_TRUE(ktest::PumpUntil([&] { return e.bar.StopCount() == 1; })) << "the click added no stop";
  // The stop exists as soon as the button is down, so the release and its closing notification
  // need this extra time before the log is compared.
  ktest::PumpFor(60);
  EXPECT_NEAR(e.bar.Stops()->position, 0.5f, 0.02f);
  EXPECT_EQ(e.bar.Stops()->colour.colour, 0x3366CCu);
  EXPECT_EQ(e.bar.Selected(), e.bar.Stops());
  EXPECT_EQ(e.dialog.log, "11:501 12:501 13:501 ") << "drag begins, stop added, drag ends";

  // One stop paints the whole strip in its colour.
  RedrawWindow(e.barWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // At x = 8 the sample lies on the strip, left of the marker column, and 3 pixels in from the top
  // and bottom it avoids the ends.
  EXPECT_EQ(ktest::WindowPixel(e.barWindow, 8, strip.top + 3), 0x3366CCu);
  EXPECT_EQ(ktest::WindowPixel(e.barWindow, 8, strip.bottom - 3), 0x3366CCu);

  // The marker, dragged down a quarter of the strip.
  e.dialog.log.clear();
  // A marker reacts only inside its own column at the right, so the drag starts from the middle of
  // that column.
  const int markerX = e.bar.width - e.bar.MarkerColumnWidth() / 2;
  const int quarter = (strip.bottom - strip.top) / 4;
  DragTo(e.BarPoint(markerX, middle), e.BarPoint(markerX, middle + quarter));
  EXPECT_NEAR(e.bar.Stops()->position, 0.75f, 0.02f);
  EXPECT_EQ(e.bar.StopCount(), 1) << "the drag moved the stop, it added none";
  // The first and last seven characters are compared exactly, but the moves between them are only
  // searched for, because their number depends on how the input is delivered.
  EXPECT_EQ(e.dialog.log.substr(0, 7), "11:501 ") << e.dialog.log;
  EXPECT_NE(e.dialog.log.find("12:501"), std::string::npos) << "moves reported";
  EXPECT_EQ(e.dialog.log.substr(e.dialog.log.size() - 7), "13:501 ");

  // Delete keeps the last stop; with two stops it removes the selected one.
  SetFocus(e.barWindow);
  ktest::PressKey(VK_DELETE);
  ktest::PumpFor(60);
  EXPECT_EQ(e.bar.StopCount(), 1);
  // This click adds a second stop near the top and selects it, so the next Delete removes that one
  // and the stop at 0.75 is left.
  ktest::ClickAt(e.BarPoint(10, strip.top + 4));
  ASSERT_TRUE(ktest::PumpUntil([&] { return e.bar.StopCount() == 2; }));
  e.dialog.log.clear();
  ktest::PressKey(VK_DELETE);
  ASSERT_TRUE(ktest::PumpUntil([&] { return e.bar.StopCount() == 1; }));
  EXPECT_EQ(e.dialog.log, "14:501 ");
  EXPECT_NEAR(e.bar.Stops()->position, 0.75f, 0.02f) << "the new stop went";
}

TEST(GradientDirectionBox, DraggingAHandleSnapsAndNotifies) {
  ShownEditors e;
  ASSERT_NE(e.boxWindow, nullptr);
  e.box.SetPoints({0.3f, 0.3f}, {0.7f, 0.6f});
  ktest::PumpFor(30);
  const POINT start = LGradientDirectionBox::PixelOfPoint(e.box.start, 110, 110);
  // The target (8, 9) is (0.03, 0.04) in the box, so both coordinates snap to 0. Snapped values
  // are set to the exact number, which is why they can be compared without a tolerance.
  DragTo(ktest::ScreenPoint(e.boxWindow, start.x, start.y), ktest::ScreenPoint(e.boxWindow, 8, 9));
  EXPECT_EQ(e.box.start.x, 0.0f) << "snapped onto the corner";
  EXPECT_EQ(e.box.start.y, 0.0f);
  EXPECT_EQ(e.dialog.log.substr(0, 7), "21:502 ") << e.dialog.log;
  EXPECT_NE(e.dialog.log.find("22:502"), std::string::npos);
  EXPECT_EQ(e.dialog.log.substr(e.dialog.log.size() - 7), "23:502 ");

  const POINT end = LGradientDirectionBox::PixelOfPoint(e.box.end, 110, 110);
  // Pixel (102, 57) is (0.97, 0.52), which snaps to (1, 0.5).
  DragTo(ktest::ScreenPoint(e.boxWindow, end.x, end.y), ktest::ScreenPoint(e.boxWindow, 105 - 3, 5 + 52));
  EXPECT_EQ(e.box.end.x, 1.0f) << "onto the right edge's midpoint";
  EXPECT_EQ(e.box.end.y, 0.5f);
  EXPECT_EQ(e.box.start.x, 0.0f) << "the other point stays";

  // The hovered handle paints orange.
  ktest::MouseTo(0, 0);
  ktest::PumpFor(60);
  // After the first drag the start point is at (0, 0), which is pixel (5, 5) of the window.
  const POINT s = ktest::ScreenPoint(e.boxWindow, 5, 5);
  ktest::MouseTo(s.x + 1, s.y + 1);
  ASSERT_TRUE(ktest::PumpUntil([&] { return e.box.handle == LGradientDirectionBox::kStart; }));
  RedrawWindow(e.boxWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // Four pixels left of the centre is on the outline. A COLORREF has its blue byte highest, so
  // this value is red 255, green 200, blue 0.
  EXPECT_EQ(ktest::WindowPixel(e.boxWindow, 5 - 4, 5), 0x00C8FFu) << "the start handle's outline";
}

}  // namespace
