// The background e-mail queue with a sender the test controls: messages go
// out one at a time in order, a failed message is kept and tried again
// after growing pauses, the last failed attempt drops it (deleting the
// files it owns), the server's stop lets the queue drain first and never
// loses a message silently, and the worker's texts reach the log. The
// queue sending real mail through a real SMTP server is checked in
// check_mail_queue.py.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "gen/LLog.h"
#include "net/LMailQueue.h"
#include "net/LMailSender.h"

namespace {

// What the fake sender saw, and how often each subject fails first.
struct KSendLog {
  std::mutex lock;
  std::vector<std::wstring> subjects;
  std::vector<std::vector<std::wstring>> attachments;
  std::map<std::wstring, std::vector<DWORD>> ticks;
  std::map<std::wstring, int> failuresLeft;
  int alwaysFail = 0;
};
KSendLog* g_log = nullptr;

int FakeSend(LCancelCheck& cancel, const LMailMessage& message) {
  std::lock_guard<std::mutex> hold(g_log->lock);
  const std::wstring subject = message.subject;
  g_log->subjects.push_back(subject);
  g_log->ticks[subject].push_back(GetTickCount());
  std::vector<std::wstring> files;
  for (int i = 0; i < message.attachmentCount; ++i) files.push_back(message.attachments[i]);
  g_log->attachments.push_back(files);
  cancel.SetText((L"To: " + std::wstring(message.recipients)).c_str(), 0);
  if (g_log->alwaysFail || g_log->failuresLeft[subject]-- > 0) {
    cancel.ReportError(L"Mail server not responding: test (421)");
    return L_FAILED;
  }
  return L_DONE;
}

// A sender whose first message is held until the test releases it (or the
// worker is stopped, which cancels it); the rest go at once.
struct KHeldSend {
  HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~KHeldSend() {
    CloseHandle(started);
    CloseHandle(release);
  }
};
KHeldSend* g_held = nullptr;

int HeldSend(LCancelCheck& cancel, const LMailMessage& message) {
  {
    std::lock_guard<std::mutex> hold(g_log->lock);
    g_log->subjects.push_back(message.subject);
  }
  SetEvent(g_held->started);
  if (cancel.WaitFor(g_held->release, INFINITE) == L_WAIT_CANCELLED) return L_CANCELLED;
  return L_DONE;
}

LMailQueue::Timing Quick(uint32_t unitMs) {
  LMailQueue::Timing timing;
  timing.retryUnitMs = unitMs;
  timing.retryPauseMs = 1;
  timing.retryWaitMs = 5000;
  timing.idleWaitMs = 5000;
  return timing;
}

bool Drained(LMailQueue& queue) { return queue.IsIdle() && queue.RetryCount() == 0 && queue.PendingCount() == 0; }

LMailMessage Message(const wchar_t* subject, const wchar_t* const* files = nullptr, int count = 0) {
  LMailMessage message;
  message.recipients = L"anna@example.org";
  message.subject = subject;
  message.body = L"body";
  message.attachments = files;
  message.attachmentCount = count;
  return message;
}

class MailQueue : public ::testing::Test {
 protected:
  void SetUp() override { g_log = &log; }
  void TearDown() override { g_log = nullptr; }
  // The worker applies the mail defaults once: into a hive of the test's.
  ktest::PrivateUserHive hive{L"MailQueueTest"};
  KSendLog log;
};

TEST_F(MailQueue, SendsInOrderAndRetriesAFailedMessageUntilItGoes) {
  log.failuresLeft[L"b"] = 2;
  LMailQueue queue(Quick(20), FakeSend);
  for (const wchar_t* subject : {L"a", L"b", L"c"}) ASSERT_TRUE(queue.Add(Message(subject), false));
  ASSERT_TRUE(ktest::PumpMessagesUntil([&] { return Drained(queue); }, 20000));
  // The others do not wait for the failed one; it goes three times.
  EXPECT_EQ(log.subjects, (std::vector<std::wstring>{L"a", L"b", L"c", L"b", L"b"}));
  // Its n-th retry comes no earlier than n units after the failure before.
  const std::vector<DWORD>& ticks = log.ticks[L"b"];
  ASSERT_EQ(ticks.size(), 3u);
  for (size_t n = 1; n < ticks.size(); ++n) EXPECT_GE(ticks[n] - ticks[n - 1], n * 20) << n;
}

TEST_F(MailQueue, TheLastFailedAttemptDropsTheMessageAndTheFilesItOwns) {
  ktest::TempDir folder;
  const std::wstring owned = folder.File(L"owned.wav"), kept = folder.File(L"kept.wav");
  ASSERT_TRUE(ktest::WriteFileBytes(owned, "RIFF"));
  ASSERT_TRUE(ktest::WriteFileBytes(kept, "RIFF"));
  log.alwaysFail = 1;
  LMailQueue::Timing timing = Quick(1);
  timing.maxAttempts = 16;
  {
    LMailQueue queue(timing, FakeSend);
    const wchar_t* ownedFiles[] = {owned.c_str()};
    const wchar_t* keptFiles[] = {kept.c_str()};
    ASSERT_TRUE(queue.Add(Message(L"owned", ownedFiles, 1), true));
    ASSERT_TRUE(queue.Add(Message(L"kept", keptFiles, 1), false));
    ASSERT_TRUE(ktest::PumpMessagesUntil([&] { return Drained(queue); }, 30000));
    EXPECT_EQ(log.ticks[L"owned"].size(), 16u);
    EXPECT_EQ(log.ticks[L"kept"].size(), 16u);
    // The files went with each attempt, and the owned one only with the item.
    for (const auto& files : log.attachments) ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(GetFileAttributesW(owned.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW(kept.c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

TEST_F(MailQueue, TheServerStopLetsTheQueueDrainFirst) {
  KHeldSend held;
  g_held = &held;
  LMailQueue queue(Quick(3600000), HeldSend);
  for (const wchar_t* subject : {L"first", L"second", L"third"}) ASSERT_TRUE(queue.Add(Message(subject), false));
  ASSERT_EQ(WaitForSingleObject(held.started, 20000), WAIT_OBJECT_0);
  // Released just before the stop: the stop waits for the idle queue, so
  // the two messages still pending go out before the worker ends.
  SetEvent(held.release);
  queue.Shutdown(20000);
  g_held = nullptr;
  EXPECT_FALSE(queue.IsRunning());
  EXPECT_EQ(log.subjects, (std::vector<std::wstring>{L"first", L"second", L"third"}));
  EXPECT_EQ(queue.PendingCount(), 0);
  EXPECT_EQ(queue.RetryCount(), 0);
}

TEST_F(MailQueue, ASendThatOutlastsTheStopIsCancelledAndKept) {
  KHeldSend held;
  g_held = &held;
  LMailQueue queue(Quick(3600000), HeldSend);
  ASSERT_TRUE(queue.Add(Message(L"slow"), false));
  ASSERT_EQ(WaitForSingleObject(held.started, 20000), WAIT_OBJECT_0);
  // Never released: the short wait ends, the stop cancels the send, and
  // the message waits for another attempt instead of being dropped.
  queue.Shutdown(50);
  g_held = nullptr;
  EXPECT_FALSE(queue.IsRunning());
  EXPECT_EQ(queue.RetryCount(), 1);
  EXPECT_EQ(queue.PendingCount(), 0);
}

TEST_F(MailQueue, AStopKeepsWhatWasNotSentAndTheLogSaysSo) {
  ktest::TempDir logs;
  llog_detail::LogStartIn(logs.Path().c_str());
  log.alwaysFail = 1;
  {
    // A retry an hour away: the message waits in the retry list.
    LMailQueue queue(Quick(3600000), FakeSend);
    ASSERT_TRUE(queue.Add(Message(L"later"), false));
    ASSERT_TRUE(ktest::PumpMessagesUntil([&] { return queue.RetryCount() == 1 && queue.IsIdle(); }, 20000));
    queue.Shutdown(100);
    EXPECT_FALSE(queue.IsRunning());
    EXPECT_EQ(queue.RetryCount(), 1);
    // A message added after the stop starts the worker again.
    log.alwaysFail = 0;
    ASSERT_TRUE(queue.Add(Message(L"after"), false));
    ASSERT_TRUE(ktest::PumpMessagesUntil([&] { return queue.PendingCount() == 0 && queue.IsIdle(); }, 20000));
  }
  llog_detail::LogStartIn(nullptr);
  std::string text;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((logs.Path() + L"\\*").c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  do {
    std::string bytes;
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        ktest::ReadFileBytes(logs.Path() + L"\\" + found.cFileName, &bytes))
      text += bytes;
  } while (FindNextFileW(find, &found));
  FindClose(find);
  // The worker's texts and the sender's error, and the message left at
  // exit, are in the log.
  EXPECT_NE(text.find("Sending Email: To: anna@example.org"), std::string::npos) << text;
  EXPECT_NE(text.find("Sending Email: Mail server not responding: test (421)"), std::string::npos) << text;
  EXPECT_NE(text.find("Sending Email: not sent before exit: anna@example.org"), std::string::npos) << text;
  EXPECT_EQ(log.ticks[L"after"].size(), 1u);
}

}  // namespace
