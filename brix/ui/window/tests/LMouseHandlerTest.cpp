/*
 * Sends real mouse messages to test windows and compares what the handler logged with what the
 * window answered. The first test drives an attached handler through SendMessageW; the second
 * routes queued messages through the grabber before dispatch, as a main loop does; the third calls
 * a link-area handler directly and collects the WM_COMMAND messages its target receives. The
 * attached handlers are detached while their windows still exist.
 */
#include "ui/window/LMouseHandler.h"

#include <gtest/gtest.h>

#include <string>

#include "HookTestWindow.h"

namespace {

class LoggedHandler : public LMouseHandler {
 public:
  std::string log;
  bool consume = true;
  bool OnLButtonDown(int x, int y) override { return Add("down", x, y); }
  bool OnMouseMove(int x, int y) override { return Add("move", x, y); }
  // Answers false whatever consume says; the move that brought the mouse in is still logged after
  // it, as "enter move:3,4".
  bool OnMouseEnter() override {
    log += "enter ";
    return false;
  }
  bool OnMouseLeave() override {
    log += "leave ";
    return consume;
  }
  // Folds the delta into y so that one log entry shows both: y 20 with a delta of 120 gives 20 +
  // 120000 = 120020.
  bool OnMouseWheel(int x, int y, int delta) override { return Add("wheel", x, y + 1000 * delta); }

 private:
  bool Add(const char* what, int x, int y) {
    log += std::string(what) + ":" + std::to_string(x) + "," + std::to_string(y) + " ";
    return consume;
  }
};

TEST(MouseHandler, AnAttachedHandlerTakesTheWindowsMouseMessages) {
  ktest::HookTestWindow window(100, 80);
  LoggedHandler handler;
  ASSERT_TRUE(handler.Attach(&window));
  EXPECT_EQ(window.MouseHandler(), &handler);
  const HWND w = window.Window();
  SendMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(3, 4));
  SendMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(5, 6));
  EXPECT_TRUE(handler.Hovering());
  EXPECT_EQ(SendMessageW(w, WM_MOUSELEAVE, 0, 0), 1);
  EXPECT_EQ(SendMessageW(w, WM_MOUSELEAVE, 0, 0), 1) << "a leave without hovering is swallowed";
  // The low word 0xFFFE must be read back as the signed -2, since client coordinates may be
  // negative.
  EXPECT_EQ(SendMessageW(w, WM_LBUTTONDOWN, 0, MAKELPARAM(-2 & 0xFFFF, 7)), 1) << "taken";
  // A wheel message carries screen coordinates, unlike the client ones above, so the logged 10,20
  // proves that they were mapped back.
  POINT screen = {10, 20};
  ClientToScreen(w, &screen);
  SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
  EXPECT_EQ(handler.log, "enter move:3,4 move:5,6 leave down:-2,7 wheel:10,120020 ");

  handler.consume = false;
  EXPECT_EQ(SendMessageW(w, WM_LBUTTONDOWN, 0, 0), 0) << "not taken: the window's own handling";
  handler.Detach();
  EXPECT_EQ(*window.Hooks(), nullptr);
  EXPECT_EQ(window.MouseHandler(), nullptr);
  handler.log.clear();
  SendMessageW(w, WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(handler.log, "");
}

INT_PTR CountsClicks(LWindow*, const LMessageParams*, INT_PTR* user) {
  ++*reinterpret_cast<int*>(user[0]);
  return 1;
}

TEST(MouseHandler, TheGrabberSeesAClickOverAChildFirstInScreenCoordinates) {
  ktest::HookTestWindow main(200, 150);
  ktest::HookTestWindow child(50, 50, main.Window());
  int childClicks = 0;
  AddMessageHandler(child.Hooks(), WM_LBUTTONDOWN, &CountsClicks, reinterpret_cast<INT_PTR>(&childClicks));
  LoggedHandler handler;
  MSG message = {};
  EXPECT_FALSE(RouteMouseToGrabber(&handler, message)) << "not attached";
  ASSERT_TRUE(handler.Attach(&main));
  // childClicks runs on over both passes: it stays 0 while the grabber takes the click, then
  // becomes 1 when the refused click is dispatched to the child.
  for (const bool consume : {true, false}) {
    handler.consume = consume;
    handler.log.clear();
    PostMessageW(child.Window(), WM_LBUTTONDOWN, 0, MAKELPARAM(1, 2));
    PostMessageW(child.Window(), WM_KEYDOWN, 'A', 1);
    // The main loop's order: the grabber first, then the dispatch.
    int keys = 0;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (RouteMouseToGrabber(main.MouseHandler(), message)) {
        // The grabber reports message.pt, the screen position of the cursor, and not the 1,2 in
        // the message's lParam.
        EXPECT_EQ(handler.log, "down:" + std::to_string(message.pt.x) + "," + std::to_string(message.pt.y) + " ");
        continue;
      }
      keys += message.message == WM_KEYDOWN;
      DispatchMessageW(&message);
    }
    EXPECT_EQ(keys, 1) << "other messages go on";
    EXPECT_EQ(childClicks, consume ? 0 : 1);
  }
  handler.Detach();
}

INT_PTR LogsCommands(LWindow*, const LMessageParams* params, INT_PTR* user) {
  *reinterpret_cast<std::string*>(user[0]) += std::to_string(params->wParam) + " ";
  return 1;
}

TEST(MouseHandler, LinkAreasSendTheirCommandsAndHoverCommandsOnce) {
  ktest::HookTestWindow target(100, 100);
  std::string commands;
  AddMessageHandler(target.Hooks(), WM_COMMAND, &LogsCommands, reinterpret_cast<INT_PTR>(&commands));
  LLinkAreaHandler links(&target);
  ASSERT_TRUE(links.AddArea(1, 0, 0, 10, 10, 500, 501));
  ASSERT_TRUE(links.AddArea(2, 20, 0, 10, 10, 600, 0));
  const struct {
    int x, y;
    bool answer;
    int hot;
    const char* commands;
  } moves[] = {
      {5, 5, true, 1, "501 "},    // hovering sends the hover command
      {9, 9, false, 1, "501 "},   // once per area
      {10, 5, false, 0, "501 "},  // right and bottom edges are outside
      {25, 5, false, 2, "501 "},  // an area without a hover command
      {5, 5, true, 1, "501 501 "},
  };
  // The rows build on each other: the last one sends 501 again because the mouse was in area 2 in
  // between.
  for (const auto& m : moves) {
    EXPECT_EQ(links.OnMouseMove(m.x, m.y), m.answer) << m.x;
    EXPECT_EQ(links.HotArea(), m.hot) << m.x;
    EXPECT_EQ(commands, m.commands) << m.x;
  }
  commands.clear();
  // Area 2 starts at 20 and is 10 wide, so 29 is its last column; 15 lies in the gap between the
  // areas and sends nothing.
  EXPECT_TRUE(links.OnLButtonDown(29, 9));
  EXPECT_FALSE(links.OnLButtonDown(15, 5));
  EXPECT_EQ(commands, "600 ");
}

}  // namespace
