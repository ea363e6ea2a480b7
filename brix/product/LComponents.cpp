#include "product/LComponents.h"

#include "gen/LCancelCheck.h"
#include "gen/LComponentResolver.h"
#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LRegistry.h"
#include "gen/LString.h"
#include "gen/LTextFormat.h"

#include <windows.h>
#include <shlobj.h>

#include <cwchar>

namespace {

bool ReadRegisteredPath(HKEY hive, const wchar_t* key, wchar_t* path) {
  DWORD bytes = L_TEXT_BUFFER * sizeof(wchar_t);
  if (RegGetValueW(hive, key, L"Path", RRF_RT_REG_SZ, nullptr, path, &bytes) != ERROR_SUCCESS) {
    path[0] = 0;
    return false;
  }
  return path[0] && PathExists(path);
}

// The folder that holds the components nobody registered: the one named by
// KESTROVA_COMPONENTS_DIR when that is set (the tests point it at partial
// or empty folders, so it replaces the other), else "components" beside the
// running program. False when neither fits in 260 units.
bool GetUnregisteredComponentsFolder(wchar_t* folder) {
  const DWORD n = GetEnvironmentVariableW(L"KESTROVA_COMPONENTS_DIR", folder, L_TEXT_BUFFER);
  if (n > 0) return n < L_TEXT_BUFFER;
  wchar_t program[L_TEXT_BUFFER];
  const DWORD length = GetModuleFileNameW(nullptr, program, L_TEXT_BUFFER);
  if (length == 0 || length >= L_TEXT_BUFFER) return false;
  wchar_t parent[L_TEXT_BUFFER];
  GetParentFolder(parent, program);
  return parent[0] && FormatTextW260(folder, L"%s\\components", parent) < L_TEXT_BUFFER - 1;
}

}  // namespace

bool GetComponentPath(const wchar_t* name, wchar_t* path) {
  path[0] = 0;
  if (!name || !*name) return false;
  wchar_t key[L_TEXT_BUFFER];
  FormatTextW260(key, L"Software\\Qorvel Software\\Components\\%s", name);
  if (ReadRegisteredPath(HKEY_CURRENT_USER, key, path) || ReadRegisteredPath(HKEY_LOCAL_MACHINE, key, path))
    return true;

  wchar_t folder[L_TEXT_BUFFER];
  if (GetUnregisteredComponentsFolder(folder)) {
    wchar_t candidate[L_TEXT_BUFFER];
    if (FormatTextW260(candidate, L"%s\\%s.dll", folder, name) < L_TEXT_BUFFER - 1 && PathExists(candidate)) {
      CopyStringBoundedW260(candidate, path);
      return true;
    }
    // A component made of programs is a folder of that name; its path is the
    // folder's own with a closing separator, so its parent is the folder.
    if (FormatTextW260(candidate, L"%s\\%s\\", folder, name) < L_TEXT_BUFFER - 1 && IsFolder(candidate)) {
      CopyStringBoundedW260(candidate, path);
      return true;
    }
  }
  path[0] = 0;
  return false;
}

bool RequireComponent(LCancelCheck& check, const wchar_t* name, wchar_t* path) {
  if (GetComponentPath(name, path)) return true;
  ReportComponentNotAvailable(check, name);
  return false;
}

void RemoveMakerComponents() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    for (const wchar_t* maker : {L"Qorvel Software", L"Qorvel Merivane"}) {
      wchar_t key[260];
      FormatTextW260(key, L"Software\\%s\\Components", maker);
      RegDeleteKeyTree(root, key);
      FormatTextW260(key, L"Software\\%s", maker);
      RegDeleteKeyW(root, key);  // only when empty
    }
  for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_APPDATA}) {
    wchar_t base[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, base))) continue;
    for (const wchar_t* maker : {L"Qorvel Software", L"Qorvel Merivane"}) {
      wchar_t folder[MAX_PATH];
      const int n = _snwprintf(folder, MAX_PATH, L"%ls\\%ls\\Components", base, maker);
      if (n <= 0 || n >= MAX_PATH) continue;
      DeleteFolderTreeRetry(folder, L_RETRY_MOVE_MS);
    }
  }
}

int DownloadAndRunInstaller(LCancelCheck&, const wchar_t*, const wchar_t* installer, const wchar_t*, bool,
                            const wchar_t*) {
  wchar_t line[L_TEXT_BUFFER];
  FormatTextW260(line, L"Installer download of \"%s\": not available", installer ? installer : L"");
  LogText(line);
  return 2;
}
