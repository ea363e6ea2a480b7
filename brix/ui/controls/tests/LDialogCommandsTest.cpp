/*
 * Checks the helpers that send or post commands and notifications to a dialog, its parent or any
 * window. Posted messages are taken from the thread's queue by number and compared, without
 * running a message loop; sent ones must have been recorded by the time the call returns. A
 * notification code travels as LWM_NOTIFY_BASE plus the code. Further tests make sure that a post
 * to a window that is gone gives up, and that none is lost while the receiving thread is busy.
 */
#include "ui/controls/LDialogCommands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "KControlDialog.h"

namespace {

using ktest::ControlDialog;

// A window whose thread makes it and then stops pumping until told.
struct SilentWindow {
  // Written by the new thread before it sets the made event, and read by others only after the
  // constructor has waited for that event.
  HWND window = nullptr;
  HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Raised on the window's thread and read from the test's thread.
  std::atomic<int> received{0};
  std::thread thread;
  UINT counted = 0;

  // Returns only once the window exists, so a test can post to it straight away. The thread then
  // blocks on the go event, and posted messages pile up unread.
  explicit SilentWindow(UINT countedMessage) : counted(countedMessage) {
    thread = std::thread([this] {
      window = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      MSG m;
      // Peeking without removing makes sure the thread has a message queue before anyone is told
      // to post to it.
      PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
      SetEvent(made);
      WaitForSingleObject(go, INFINITE);
      // Peeks instead of using GetMessage, so the loop ends when the queue is empty and does not
      // wait for more.
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == counted) ++received;
        DispatchMessageW(&m);
      }
      // A window can be destroyed only by the thread that made it.
      DestroyWindow(window);
    });
    WaitForSingleObject(made, INFINITE);
  }
  ~SilentWindow() {
    // The order matters: without the go event the join would never return, and the handles must
    // stay open until the thread is done with them.
    SetEvent(go);
    thread.join();
    CloseHandle(made);
    CloseHandle(go);
  }
};

// The first message of that number waiting for the window; false when none.
bool TakePosted(HWND window, UINT message, MSG* out) {
  return PeekMessageW(out, window, message, message, PM_REMOVE) != FALSE;
}

TEST(DialogCommands, RetryingPostsReachTheTarget) {
  ControlDialog dialog;
  LWindow child;
  // Wraps a control of the dialog, so the dialog is the parent the posts have to reach.
  child.SetWindow(dialog.Add(L"Static", L"", 70));
  struct Case {
    const char* what;
    bool (*post)(LWindow* child, HWND target);
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  } const cases[] = {
      {"command to parent", [](LWindow* c, HWND) { return PostCommandToParentRetry(c, 321); }, WM_COMMAND, 321, 0},
      {"notify parent", [](LWindow* c, HWND) { return PostNotifyParentRetry(c, 5046, 7, 8); }, LWM_NOTIFY_BASE + 5046,
       7, 8},
      {"notify a window", [](LWindow*, HWND t) { return PostNotifyRetry(6001, t, 9); }, LWM_NOTIFY_BASE + 6001, 9, 0},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.post(&child, dialog.Window())) << c.what;
    MSG m;
    ASSERT_TRUE(TakePosted(dialog.Window(), c.message, &m)) << c.what;
    EXPECT_EQ(m.wParam, c.wParam) << c.what;
    EXPECT_EQ(m.lParam, c.lParam) << c.what;
  }
}

TEST(DialogCommands, RetryingPostsGiveUpWhenTheTargetIsGone) {
  // A window that no longer exists used to be retried for ever; a missing
  // parent used to post to the calling thread's own queue.
  const HWND gone = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(gone);
  LWindow orphan;
  orphan.SetWindow(gone);
  LWindow topLevel;
  ControlDialog dialog;
  topLevel.SetWindow(dialog.Window());  // an unowned popup: no parent
  // Each answers at all: a retry for ever would not return.
  EXPECT_FALSE(PostNotifyRetry(6001, gone, 0));
  EXPECT_FALSE(PostNotifyRetry(6001, nullptr, 0));
  EXPECT_FALSE(PostCommandToParentRetry(&orphan, 5));
  EXPECT_FALSE(PostNotifyParentRetry(&topLevel, 5046, 0, 0));
  EXPECT_FALSE(PostCommandToParentRetry(nullptr, 5));
  MSG m;
  // A window handle of -1 restricts the peek to messages posted to the thread itself, which is
  // where a post to a null window ends up.
  EXPECT_FALSE(PeekMessageW(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_NOREMOVE)) << "nothing posted to the thread";
}

TEST(DialogCommands, PostsFromAnotherThreadWhileTheTargetIsBusy) {
  SilentWindow silent(LWM_NOTIFY_BASE + 5);
  std::thread worker([&] {
    for (int i = 0; i < 500; ++i) EXPECT_TRUE(PostNotifyRetry(5, silent.window, WPARAM(i)));
  });
  // The worker finishes before the window's thread is let go, so all 500 messages wait in the
  // queue together; a lost one would leave the count short.
  worker.join();
  SetEvent(silent.go);
  // Joined here so that the count is final. The destructor joins too, which is why a thread that
  // does nothing takes the member's place below.
  silent.thread.join();
  EXPECT_EQ(silent.received.load(), 500);
  silent.thread = std::thread([] {});
}

TEST(DialogCommands, SentAndPostedCommands) {
  ControlDialog dialog;
  LWindow child;
  child.SetWindow(dialog.Add(L"Static", L"", 71));
  SendCommand(&dialog, 400);
  SendCommandToParent(&child, 401);
  // No messages were pumped in between: sent commands arrive within the call.
  ASSERT_EQ(dialog.commands.size(), 2u);
  EXPECT_EQ(dialog.commands[0].wParam, 400u);
  EXPECT_EQ(dialog.commands[1].wParam, 401u);
  EXPECT_EQ(dialog.commands[1].lParam, 0);

  EXPECT_TRUE(PostCommand(&dialog, 402));
  EXPECT_TRUE(PostCancel(&dialog));
  MSG m;
  ASSERT_TRUE(TakePosted(dialog.Window(), WM_COMMAND, &m));
  EXPECT_EQ(m.wParam, 402u);
  ASSERT_TRUE(TakePosted(dialog.Window(), WM_COMMAND, &m));
  EXPECT_EQ(m.wParam, WPARAM(IDCANCEL));

  // A notification to the window itself runs its hooks at once.
  static WPARAM seen = 0;
  AddMessageHandler(dialog.Hooks(), LWM_NOTIFY_BASE + 12, [](LWindow*, const LMessageParams* p, INT_PTR*) -> INT_PTR {
    seen = p->wParam + WPARAM(p->lParam);
    return 1;
  });
  SendNotify(&dialog, 12, 30, 4);
  EXPECT_EQ(seen, 34u);
  EXPECT_EQ(SendNotify(nullptr, 12, 30, 4), 0);
}

}  // namespace
