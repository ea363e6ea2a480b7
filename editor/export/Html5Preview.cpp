// The browser preview of an exported HTML5 site.
#include "export/Html5Preview.h"

#include <cwchar>

#include "export/Html5ExportCommand.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "net/LWebletServer.h"
#include "ui/LFileChoosers.h"

bool GetHtml5PreviewRoot(wchar_t* folder260) {
  CreateAppDataSubfolder(L"Html5Preview", folder260);
  return folder260[0] && GetFileAttributesW(folder260) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// The raw bytes of the program's icon image 1 (RT_ICON), as the server's
// favicon; nothing when the program has none.
void WriteFavicon(const wchar_t* root) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(3) /* RT_ICON */);
  if (!found) return;
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(module, found);
  wchar_t path[260];
  if (!bytes || wcslen(root) + 13 > 259) return;
  JoinPath(path, root, L"favicon.ico");
  LFile file;
  if (file.RecreateWithRetry(path, 3000)) file.Write(bytes, size);
}

void SetMessage(wchar_t* message, const wchar_t* text) {
  if (!message) return;
  wcsncpy(message, text, 259);
  message[259] = 0;
}

}  // namespace

bool PreviewHtml5InBrowser(LWebletServer& server, const wchar_t* exportFolder, wchar_t* message) {
  SetMessage(message, L"");
  server.Stop();
  WriteSettingBool(L"WebServer", L"PublicEnabled", false);
  wchar_t root[260];
  if (!GetHtml5PreviewRoot(root)) {
    SetMessage(message, L"The preview folder could not be made.");
    return false;
  }
  // Failures here are not reported: the browser shows what the server finds.
  DeleteFolderTree(root);
  CreateFolderTree(root);
  CopyFolderTree(exportFolder, root);
  WriteFavicon(root);
  if (!ReadSettingBool(L"WebServer", L"Enabled", true)) {
    SetMessage(message, L"The preview's web server is switched off.");
    return false;
  }
  const int port = GetHtml5PreviewPort();
  server.SetRoot(root, port);
  if (!server.Start()) {
    SetMessage(message, L"The preview's web server is not available yet.");
    return false;
  }
  wchar_t address[80];
  swprintf(address, 80, L"http://127.0.0.1:%d/index.html", port);
  ShellOpen(address);
  return true;
}
