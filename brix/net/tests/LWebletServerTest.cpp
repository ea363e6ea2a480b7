// The web server's life beyond serving: the maintenance thread's routing
// pass and the server engine's events.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "KTestSupport.h"
#include "gen/LSettings.h"
#include "net/LWebletServer.h"

namespace {

// Events arrive on the caller's thread and on the listener's.
class RecordEvents : public LAppEventHandler {
 public:
  void OnAppEvent(uint32_t code, const void*, uint32_t) override {
    // The lock is not recursive: WaitCount must call Count without holding it, which also lets the
    // listener's thread record events between the polls.
    std::lock_guard<std::mutex> hold(lock_);
    codes_.push_back(code);
  }
  int Count(uint32_t code) {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (uint32_t c : codes_) n += c == code;
    return n;
  }
  bool WaitCount(uint32_t code, int n) {
    // Polls for up to about 4 seconds and stops once n is reached. The comparison afterwards is
    // for equality, so one event too many fails as well as one too few.
    for (int i = 0; i < 200 && Count(code) < n; ++i) Sleep(20);
    return Count(code) == n;
  }

 private:
  std::mutex lock_;
  std::vector<uint32_t> codes_;
};

// Takes a nonzero port as the sign of listening and polls for up to about 10 seconds, because the
// listener comes up on its own thread.
bool WaitListening(LWebletServer& server, bool listening) {
  for (int i = 0; i < 200; ++i) {
    if ((server.ListeningPort() != 0) == listening) return true;
    Sleep(50);
  }
  return false;
}

TEST(WebletServer, MaintenanceRechecksAManualRoutingOnlyByMarkingItTested) {
  ktest::PrivateUserHive hive(L"WebletServerTest");
  ASSERT_TRUE(hive.IsActive());
  ktest::TempDir web;
  ASSERT_TRUE(WriteSettingBool(L"WebServer", L"PublicEnabled", true));
  ASSERT_TRUE(WriteSettingBool(L"WebServer", L"AutoRouting", true));
  ASSERT_TRUE(WriteSettingInt(L"WebServer", L"Port", 1234));
  ASSERT_TRUE(WriteSettingInt(L"Routing", L"PublicAddressMode", 1));
  LWebletServer server;
  server.SetWebFolder(web.Path().c_str());
  // Port 0 lets the system pick a free port for the socket. The Port setting stays 1234, and that
  // is the value expected in PublicPort below.
  server.OverridePort(0);
  server.Start();
  for (int i = 0; i < 200 && !server.MaintenanceDone(); ++i) Sleep(50);
  EXPECT_TRUE(server.MaintenanceDone());
  // The defaults given here, false and 0, differ from the expected values, so only settings that
  // were really written can pass.
  EXPECT_TRUE(ReadSettingBool(L"Routing", L"Tested", false));
  EXPECT_EQ(ReadSettingInt(L"WebServer", L"PublicPort", 0), 1234);
  EXPECT_FALSE(SettingExists(L"Routing", L"Error"));
  server.Stop();
}

TEST(WebletServer, TheServerEngineStartsAndStopsTheServerAndPassesEveryEventOn) {
  ktest::PrivateUserHive hive(L"WebletServerTest");
  ASSERT_TRUE(hive.IsActive());
  ktest::TempDir web;
  ASSERT_TRUE(WriteSettingBool(L"WebServer", L"PublicEnabled", false));
  LWebletServer server;
  server.SetWebFolder(web.Path().c_str());
  server.OverridePort(0);
  RecordEvents next;
  // Declared after the server and the recorder it points to, so it is destroyed before them.
  LServerEngineEvents engine(&server, &next);

  // Without a registered listener nothing happens.
  RestartWebServerIfRegistered(L_APP_EVENT_RESTART_WEB_SERVER);
  EXPECT_FALSE(server.IsRunning());

  // The earlier registration is kept so that the last line can put it back before the local engine
  // goes out of scope.
  LServerEngineEvents* previous = RegisterServerEngineEvents(&engine);
  engine.OnAppEvent(L_APP_EVENT_SERVER_ENGINE_START, nullptr, 0);
  EXPECT_TRUE(WaitListening(server, true));
  // Checked without waiting, since the engine passes the event on within the call. The listening
  // event below comes from another thread and needs WaitCount.
  EXPECT_EQ(next.Count(L_APP_EVENT_SERVER_ENGINE_START), 1);
  // The listener announces that it listens.
  EXPECT_TRUE(next.WaitCount(L_APP_EVENT_WEB_SERVER_LISTENING, 1));

  RestartWebServerIfRegistered(L_APP_EVENT_RESTART_WEB_SERVER);
  EXPECT_TRUE(WaitListening(server, true));
  // The count is cumulative. A listening port alone would also be seen if no restart had happened;
  // the second announcement shows that a new listener came up.
  EXPECT_TRUE(next.WaitCount(L_APP_EVENT_WEB_SERVER_LISTENING, 2));
  // The restart code is acted on and not handed to the next handler, unlike the routing code sent
  // through the same function below.
  EXPECT_EQ(next.Count(L_APP_EVENT_RESTART_WEB_SERVER), 0);
  RestartWebServerIfRegistered(L_APP_EVENT_ROUTING_CHECKED);
  EXPECT_EQ(next.Count(L_APP_EVENT_ROUTING_CHECKED), 1);

  // Switched off, a restart leaves it stopped.
  ASSERT_TRUE(WriteSettingBool(L"WebServer", L"Enabled", false));
  RestartWebServerIfRegistered(L_APP_EVENT_RESTART_WEB_SERVER);
  EXPECT_FALSE(server.IsRunning());
  // Must be on again before the start event, or the server would stay down.
  ASSERT_TRUE(WriteSettingBool(L"WebServer", L"Enabled", true));

  engine.OnAppEvent(L_APP_EVENT_SERVER_ENGINE_START, nullptr, 0);
  EXPECT_TRUE(WaitListening(server, true));
  engine.OnAppEvent(L_APP_EVENT_SERVER_ENGINE_STOP, nullptr, 0);
  EXPECT_FALSE(server.IsRunning());
  EXPECT_EQ(next.Count(L_APP_EVENT_SERVER_ENGINE_STOP), 1);
  EXPECT_EQ(RegisterServerEngineEvents(previous), &engine);
}

}  // namespace
