// The browser preview: the export folder is copied into the preview's own
// folder (the machine-wide "Web" folder is left alone), the server serves it
// on the stored port, and nothing is opened while the server cannot start.
// (The site as the browser fetches it: check_html5_preview.py.)
#include <winsock2.h>

#include "export/Html5Preview.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "KTestSupport.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "net/LWebletServer.h"
#include "ui/controls/LButtonImages.h"

namespace {

std::wstring gPreviewOpened;

// A port nothing listens on now (the system's pick for a socket bound to 0).
int FreePort() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof local;
  int port = 0;
  if (bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length) == 0)
    port = ntohs(local.sin_port);
  closesocket(probe);
  WSACleanup();
  return port;
}
void RecordPreviewOpen(const wchar_t* target) { gPreviewOpened = target; }

TEST(Html5Preview, ServesACopyFromItsOwnFolderAndLeavesTheSharedWebFolder) {
  ktest::PrivateUserHive hive(L"Html5PreviewTest");
  ASSERT_TRUE(hive.IsActive());
  ktest::TempDir site;
  ASSERT_TRUE(ktest::WriteFileBytes(site.File(L"index.html"), "<html>"));
  ASSERT_TRUE(CreateDirectoryW(site.File(L"media").c_str(), nullptr));
  ASSERT_TRUE(ktest::WriteFileBytes(site.File(L"media\\7.png"), "png"));

  wchar_t shared[260];
  ASSERT_TRUE(GetCommonAppDataPath(shared, L"Web"));
  const std::wstring marker = std::wstring(shared) + L"\\served-by-another-program.txt";
  ASSERT_TRUE(ktest::WriteFileBytes(marker, "keep"));
  wchar_t root[260];
  ASSERT_TRUE(GetHtml5PreviewRoot(root));
  const std::wstring stale = std::wstring(root) + L"\\old.html";
  ASSERT_TRUE(ktest::WriteFileBytes(stale, "old"));
  const int port = FreePort();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(WriteSettingInt(L"WebServer", L"Port", port));
  const LLinkOpener previous = SetLinkOpener(&RecordPreviewOpen);

  LWebletServer server;
  wchar_t message[260];
  EXPECT_TRUE(PreviewHtml5InBrowser(server, site.Path().c_str(), message)) << message;
  EXPECT_EQ(gPreviewOpened, L"http://127.0.0.1:" + std::to_wstring(port) + L"/index.html");
  EXPECT_STREQ(server.Root(), root);
  EXPECT_EQ(server.ListeningPort(), port);
  EXPECT_FALSE(ReadSettingBool(L"WebServer", L"PublicEnabled", true));
  std::string bytes;
  EXPECT_TRUE(ktest::ReadFileBytes(std::wstring(root) + L"\\index.html", &bytes));
  EXPECT_TRUE(ktest::ReadFileBytes(std::wstring(root) + L"\\media\\7.png", &bytes));
  EXPECT_FALSE(ktest::ReadFileBytes(stale, &bytes)) << "the preview folder is emptied first";
  EXPECT_TRUE(ktest::ReadFileBytes(marker, &bytes)) << "the machine-wide Web folder was touched";
  DeleteFileW(marker.c_str());

  ASSERT_TRUE(WriteSettingBool(L"WebServer", L"Enabled", false));
  EXPECT_FALSE(PreviewHtml5InBrowser(server, site.Path().c_str(), message));
  EXPECT_STREQ(message, L"The preview's web server is switched off.");
  EXPECT_FALSE(server.IsRunning());
  SetLinkOpener(previous);
  DeleteFolderTree(root);
}

}  // namespace
