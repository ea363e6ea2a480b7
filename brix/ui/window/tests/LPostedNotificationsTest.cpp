/*
 * Checks which notification messages a guarded window acts on, depending on how they were
 * delivered. Each row sets the guard on or off, delivers one message and then pumps until a marker
 * posted after it has arrived, so a missing entry means a refusal and not a delay. Notifications
 * are logged by the sink, the private message and the marker by RecordNotification, and the two
 * logs are joined for the comparison. The refusal counter must agree with what was seen.
 */
#include "ui/window/LPostedNotifications.h"

#include "HookTestWindow.h"
#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

namespace {

struct PostedSink : LNotifySink {
  std::string calls;
  void OnNotify(UINT code, WPARAM wParam, LPARAM lParam) override {
    calls += std::to_string(code) + ":" + std::to_string(wParam) + ":" + std::to_string(lParam) + " ";
  }
};

constexpr UINT kCode = 5001;
constexpr UINT kPointerMessage = WM_USER + 77;  // a private message added to the guard
constexpr UINT kMarker = WM_USER + 78;          // posted last: the queue has been read up to it

// The two values given last to AddMessageHandler come back in user: slot 0 is the string to append
// to, slot 1 the label to write. This lets one function serve both the marker and the private
// message.
INT_PTR RecordNotification(LWindow*, const LMessageParams* params, INT_PTR* user) {
  auto* calls = reinterpret_cast<std::string*>(user[0]);
  *calls += std::string(reinterpret_cast<const char*>(user[1])) + ":" + std::to_string(params->wParam) + " ";
  return 1;
}

// Delivers one way, then reads the queue up to a marker posted after it.
void Deliver(HWND window, const std::function<void()>& how, const std::string& calls) {
  how();
  PostMessageW(window, kMarker, 0, 0);
  // Only text added from here on is searched, so an entry that the delivery itself logged cannot
  // be taken for the marker.
  const size_t before = calls.size();
  ktest::PumpMessagesUntil([&] { return calls.find("marker", before) != std::string::npos; }, 5000);
}

// Each row: how a notification comes, and whether the guarded window acts
// on it. A raw post is what any process on the desktop can make.
TEST(PostedNotifications, PointersAreTakenOnlyFromTheProgramItself) {
  ktest::HookTestWindow window(40, 40);
  const HWND w = window.Window();
  ASSERT_NE(w, nullptr);
  PostedSink sink;
  ASSERT_TRUE(AddCommandHook(&window, kCode, &sink));
  std::string calls;
  AddMessageHandler(window.Hooks(), kMarker, &RecordNotification, INT_PTR(&calls), INT_PTR("marker"));
  AddMessageHandler(window.Hooks(), kPointerMessage, &RecordNotification, INT_PTR(&calls), INT_PTR("private"));
  ASSERT_TRUE(GuardPrivateMessage(kPointerMessage));
  // A notification travels as the base message plus its code, and the sink is handed the bare
  // code, 5001.
  const UINT message = LWM_NOTIFY_BASE + kCode;
  auto fromThread = [&](const std::function<void()>& send) {
    bool done = false;
    std::thread other([&] {
      send();
      done = true;
    });
    // A send to a window of another thread blocks the sender until the window's thread handles the
    // message. Joining without pumping first would leave both threads waiting for each other.
    ktest::PumpMessagesUntil([&] { return done; }, 5000);
    other.join();
  };
  // The pointer value 0x1234 is 4660 in decimal, which is how the unguarded row logs it. An empty
  // expected text stands for a refusal.
  const struct {
    const char* what;  // the fault the row would catch
    bool guarded;
    std::function<void()> deliver;
    std::string expected;  // what the sink and the private message's hook saw
  } cases[] = {
      {"a raw post of a pointer is refused", true, [&] { PostMessageW(w, message, 0x1234, 0); }, ""},
      {"a raw post of a pointer in lParam is refused", true, [&] { PostMessageW(w, message, 0, 0x1234); }, ""},
      {"a raw post without a pointer is taken", true, [&] { PostMessageW(w, message, 0, 0); }, "5001:0:0 "},
      {"the program's own post is taken", true, [&] { PostNotifyMessage(w, message, 7, 8); }, "5001:7:8 "},
      {"a send on the window's thread is taken", true, [&] { SendMessageW(w, message, 5, 6); }, "5001:5:6 "},
      {"a send from another thread is refused", true,
       [&] { fromThread([&] { SendMessageW(w, message, 0x1234, 0); }); }, ""},
      {"the program's own send from another thread is taken", true,
       [&] { fromThread([&] { SendNotifyMessageAcross(w, message, 9, 0); }); }, "5001:9:0 "},
      {"a raw post of a guarded private message is refused", true,
       [&] { PostMessageW(w, kPointerMessage, 0x1234, 0); }, ""},
      {"the program's own post of it is taken", true, [&] { PostNotifyMessage(w, kPointerMessage, 3, 0); },
       "private:3 "},
      {"an unguarded thread takes raw posts", false, [&] { PostMessageW(w, message, 0x1234, 0); },
       "5001:4660:0 "},
  };
  for (const auto& c : cases) {
    if (c.guarded) {
      // Called again for each guarded row, so guarding must also succeed when the guard is already
      // on.
      ASSERT_TRUE(GuardPostedNotifications(w)) << c.what;
    } else {
      UnguardPostedNotifications();
    }
    EXPECT_EQ(NotificationsGuarded(), c.guarded) << c.what;
    sink.calls.clear();
    calls.clear();
    // The counter runs on from row to row, so only its growth during this delivery is compared.
    const long refused = RefusedNotificationCount();
    Deliver(w, c.deliver, calls);
    // Cuts the marker's own entry off the log.
    const std::string seen = sink.calls + calls.substr(0, calls.find("marker"));
    EXPECT_EQ(seen, c.expected) << c.what;
    EXPECT_EQ(RefusedNotificationCount() - refused, c.expected.empty() ? 1 : 0) << c.what;
  }
  // The guard would otherwise stay on for whatever runs next on this thread.
  UnguardPostedNotifications();
}

}  // namespace
