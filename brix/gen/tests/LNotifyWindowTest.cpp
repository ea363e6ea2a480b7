/*
 * Checks that notifications posted to a window object arrive on the thread that created it, in
 * posting order and with their own copy of the data. The receivers only record what they are
 * handed, so the checks read plain vectors on the test thread and need no lock. Two tests post
 * from a worker that has ended before messages are pumped; the third destroys its receiver while
 * posts are still queued.
 */
#include "gen/LNotifyWindow.h"

#include "gen/LThread.h"
#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Runs a function on a worker thread.
class FunctionThread : public LThread {
 public:
  explicit FunctionThread(std::function<void()> function) : function_(std::move(function)) {}
  // The join belongs in this destructor: once the base destructor runs, function_ is gone and Run
  // no longer resolves to this class.
  ~FunctionThread() { Stop(INFINITE); }
  void Run() override { function_(); }

 private:
  std::function<void()> function_;
};

// Returns after the worker has ended, so the function may capture the caller's locals by
// reference. A failing ASSERT leaves just this helper, not the calling test.
void RunOnWorker(std::function<void()> function) {
  FunctionThread thread(std::move(function));
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(thread.Stop(INFINITE));
}

struct Notification {
  uint32_t code;
  // Tells null data from zero-length data, since both leave bytes empty.
  bool hasData;
  std::string bytes;
  uint32_t size;
  DWORD threadId;
};

class Receiver : public LNotifyWindow {
 public:
  explicit Receiver(std::vector<Notification>* log) : log_(log) {}

 protected:
  void OnNotify(uint32_t code, const void* data, uint32_t size) override {
    Notification n{code, data != nullptr, {}, size, GetCurrentThreadId()};
    if (data) n.bytes.assign(static_cast<const char*>(data), size);
    log_->push_back(n);
  }

 private:
  std::vector<Notification>* log_;
};

TEST(LNotifyWindow, DataAndCodesReachTheWindowThread) {
  std::vector<Notification> log;
  Receiver receiver(&log);
  ASSERT_NE(receiver.Window(), nullptr);
  wchar_t className[64] = {};
  GetClassNameW(receiver.Window(), className, 64);
  EXPECT_STREQ(className, L"LQueuedNotifyDataHandler");

  std::string largest(LNotifyWindow::kMaxDataSize, '\0');
  // 7 and 256 share no factor, so the pattern repeats only after 256 bytes and a shifted or
  // shortened copy shows.
  for (size_t i = 0; i < largest.size(); i++) largest[i] = static_cast<char>(i * 7);
  const std::string tooLarge(LNotifyWindow::kMaxDataSize + 1, 'x');
  RunOnWorker([&] {
    EXPECT_TRUE(receiver.PostData(static_cast<uint32_t>(largest.size()), 7, largest.data()));
    // Refused posts must leave nothing in the queue: the log is expected to hold 7, 10 and 11,
    // without 8 or 9.
    EXPECT_FALSE(receiver.PostData(static_cast<uint32_t>(tooLarge.size()), 8, tooLarge.data()));
    EXPECT_FALSE(receiver.PostData(4, 9, nullptr));
    EXPECT_TRUE(receiver.PostData(0, 10, ""));
    EXPECT_TRUE(receiver.PostCode(11));
  });
  // Changing the caller's buffer after the post does not reach the receiver.
  largest[0] = 'Z';

  EXPECT_TRUE(ktest::PumpMessagesUntil([&] { return log.size() >= 3; }, 60000));
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].code, 7u);
  EXPECT_EQ(log[0].size, LNotifyWindow::kMaxDataSize);
  // The first byte is checked apart, as largest[0] was overwritten after the post; the receiver
  // still has 0 * 7 = 0.
  EXPECT_EQ(log[0].bytes.substr(1), largest.substr(1));
  EXPECT_EQ(log[0].bytes[0], '\0');
  EXPECT_EQ(log[1].code, 10u);
  EXPECT_TRUE(log[1].hasData);
  EXPECT_EQ(log[1].size, 0u);
  EXPECT_EQ(log[2].code, 11u);
  EXPECT_FALSE(log[2].hasData);
  for (const Notification& n : log) EXPECT_EQ(n.threadId, GetCurrentThreadId());
}

TEST(LNotifyWindow, DestructionDropsQueuedDataAndKeepsQuit) {
  std::vector<Notification> log;
  {
    Receiver receiver(&log);
    const char data[] = "pending";
    ASSERT_TRUE(receiver.PostData(sizeof data, 1, data));
    ASSERT_TRUE(receiver.PostData(sizeof data, 2, data));
    PostQuitMessage(3);
  }
  MSG message;
  bool quit = false;
  // A null window and zero filters take in every message of the thread, so a leftover of the
  // destroyed window would show up here beside WM_QUIT.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    EXPECT_NE(message.message, static_cast<UINT>(WM_USER));
    if (message.message == WM_QUIT) {
      quit = true;
      EXPECT_EQ(message.wParam, 3u);
    }
    DispatchMessageW(&message);
  }
  EXPECT_TRUE(quit);
  EXPECT_TRUE(log.empty());
}

class QueueReceiver : public LThreadQueueNotify {
 public:
  std::vector<DWORD> calls;

 protected:
  void OnQueueNotify() override { calls.push_back(GetCurrentThreadId()); }
};

TEST(LThreadQueueNotify, PostsRunOnTheWindowThread) {
  QueueReceiver receiver;
  ASSERT_NE(receiver.Window(), nullptr);
  wchar_t className[16] = {};
  GetClassNameW(receiver.Window(), className, 16);
  EXPECT_STREQ(className, L"LTQN");
  // HWND_MESSAGE limits the search to message-only windows. The first match is returned, so this
  // holds only while no other LTQN window comes before this one.
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, L"LTQN", nullptr), receiver.Window());

  RunOnWorker([&] {
    for (int i = 0; i < 3; i++) EXPECT_TRUE(receiver.Post());
  });
  EXPECT_TRUE(ktest::PumpMessagesUntil([&] { return receiver.calls.size() >= 3; }, 60000));
  EXPECT_EQ(receiver.calls, std::vector<DWORD>(3, GetCurrentThreadId()));
}

}  // namespace
