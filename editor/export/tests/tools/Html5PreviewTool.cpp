// Runs the HTML5 preview on an export folder for a check that fetches the
// site from the server:
//   html5_preview EXPORT_FOLDER PORT
// The browser is replaced by an opener that prints what it was given. Prints
//   opened URL            (or "not-opened")
//   public 0|1            "WebServer"/"PublicEnabled" afterwards
//   stale-gone 0|1        a file left in the preview folder before is gone
//   neighbour-kept 0|1    a file beside the preview folder is still there
// then serves until standard input ends.
#include "export/Html5ExportDialogs.h"
#include "gen/LSettings.h"
#include "net/LWebletServer.h"
#include "product/LProductServices.h"
#include "ui/controls/LButtonImages.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::wstring gOpened;

void RecordOpen(const wchar_t* target) { gOpened = target; }

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void Touch(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  InstallProductServices();
  WriteSettingInt(L"WebServer", L"Port", _wtoi(argv[2]));
  WriteSettingBool(L"WebServer", L"PublicEnabled", true);
  SetLinkOpener(&RecordOpen);

  wchar_t root[260];
  GetHtml5PreviewRoot(root);
  const std::wstring folder = root;
  const std::wstring neighbour = folder.substr(0, folder.rfind(L'\\')) + L"\\preview-neighbour.txt";
  CreateDirectoryW(root, nullptr);
  Touch(folder + L"\\stale.txt");
  Touch(neighbour);

  LWebletServer server;
  wchar_t message[260];
  const bool opened = PreviewHtml5InBrowser(server, argv[1], message);
  printf(opened ? "opened %ls\n" : "not-opened %ls\n", opened ? gOpened.c_str() : message);
  printf("public %d\n", ReadSettingBool(L"WebServer", L"PublicEnabled", true) ? 1 : 0);
  printf("stale-gone %d\n", Exists(folder + L"\\stale.txt") ? 0 : 1);
  printf("neighbour-kept %d\n", Exists(neighbour) ? 1 : 0);
  fflush(stdout);
  char line[64];
  while (fgets(line, sizeof line, stdin)) {
  }
  server.Stop();
  DeleteFileW(neighbour.c_str());
  return 0;
}
