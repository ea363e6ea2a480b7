// The HTML5 export's browser preview.
#include "export/Html5ExportDialogs.h"

#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "gen/LTextFormat.h"
#include "net/LWebletServer.h"
#include "ui/controls/LButtonImages.h"

#include <cstdlib>
#include <cstring>

namespace html5_dialogs_detail {

bool MakeIconFile(const void* image, size_t length, LByteBlock* icon) {
  const uint8_t* bytes = static_cast<const uint8_t*>(image);
  if (!bytes || length < 40 || length > 0x7FFFFFFF) return false;
  uint32_t width = 0, height = 0, bits = 32;
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (memcmp(bytes, kPng, 8) == 0) {
    width = static_cast<uint32_t>(bytes[16]) << 24 | bytes[17] << 16 | bytes[18] << 8 | bytes[19];
    height = static_cast<uint32_t>(bytes[20]) << 24 | bytes[21] << 16 | bytes[22] << 8 | bytes[23];
  } else {
    BITMAPINFOHEADER header;
    memcpy(&header, bytes, sizeof header);
    if (header.biSize < 40 || header.biSize > length || header.biWidth <= 0 || header.biHeight <= 0) return false;
    width = static_cast<uint32_t>(header.biWidth);
    // The height of an icon image counts the colour and the mask rows.
    height = static_cast<uint32_t>(header.biHeight) / 2;
    bits = header.biBitCount;
  }
  if (!width || !height || width > 256 || height > 256) return false;
  icon->length = 6 + 16 + length;
  icon->data = static_cast<uint8_t*>(malloc(icon->length));
  if (!icon->data) {
    icon->length = 0;
    return false;
  }
  uint8_t* out = icon->data;
  const uint8_t directory[6] = {0, 0, 1, 0, 1, 0};
  memcpy(out, directory, 6);
  uint8_t* entry = out + 6;
  memset(entry, 0, 16);
  entry[0] = static_cast<uint8_t>(width & 255);  // 256 is written as 0
  entry[1] = static_cast<uint8_t>(height & 255);
  entry[4] = 1;  // planes
  entry[6] = static_cast<uint8_t>(bits);
  const uint32_t size = static_cast<uint32_t>(length);
  const uint32_t offset = 22;
  for (int i = 0; i < 4; ++i) {
    entry[8 + i] = static_cast<uint8_t>(size >> (8 * i));
    entry[12 + i] = static_cast<uint8_t>(offset >> (8 * i));
  }
  memcpy(out + 22, bytes, length);
  return true;
}

}  // namespace html5_dialogs_detail

namespace {

// favicon.ico in the folder from the program's icon image resource 1;
// nothing when the program carries none.
void WriteFavicon(const wchar_t* folder) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(3));  // RT_ICON
  HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  LByteBlock icon;
  if (!bytes || !html5_dialogs_detail::MakeIconFile(bytes, SizeofResource(module, resource), &icon)) return;
  wchar_t path[MAX_PATH];
  FormatTextW(path, MAX_PATH, L"%s\\favicon.ico", folder);
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, icon.data, static_cast<DWORD>(icon.length), &written, nullptr);
    CloseHandle(file);
  }
  free(icon.data);
}

}  // namespace

void GetHtml5PreviewFolder(wchar_t* folder260) { CreateAppDataSubfolder(L"HTML5Preview", folder260); }

bool PreviewHtml5InBrowser(LWebletServer& server, const wchar_t* exportFolder) {
  server.Stop();
  // The preview answers this computer only.
  WriteSettingBool(L"WebServer", L"PublicEnabled", false);

  // The preview's own folder, emptied of the previous preview's site; a
  // folder that could not be named is never touched.
  wchar_t root[260];
  GetHtml5PreviewFolder(root);
  const size_t length = wcslen(root);
  const wchar_t kLeaf[] = L"\\HTML5Preview";
  if (length <= wcslen(kLeaf) || _wcsicmp(root + length - wcslen(kLeaf), kLeaf) != 0) {
    LogText(L"HTML5 preview: no folder for the preview");
    return false;
  }
  DeleteFolderTree(root);
  CreateFolderTree(root);
  if (exportFolder && exportFolder[0]) CopyFolderTree(exportFolder, root);
  WriteFavicon(root);

  server.SetWebFolder(root);
  if (!IsWebServerEnabled()) return false;
  server.Start();
  for (int i = 0; i < 100 && !server.ListeningPort() && !server.BindFailed(); ++i) Sleep(50);
  const int port = server.ListeningPort();
  if (!port) return false;
  wchar_t address[64];
  FormatTextW(address, 64, L"http://127.0.0.1:%d/index.html", port);
  return OpenLinkTarget(address);
}
