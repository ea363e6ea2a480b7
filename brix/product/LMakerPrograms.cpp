/*
 * Tells whether another product of the same maker is present, from registry keys under two maker
 * names, and finds its program file on disk. Each public function first rejects names that
 * IsPlainProductName refuses, since the name goes straight into key and file paths.
 */
#include "product/LMakerPrograms.h"

#include <windows.h>
#include <shlobj.h>

#include <cwchar>

#include "gen/LFile.h"
#include "gen/LTextFormat.h"

namespace {

const wchar_t* const kMakerNames[] = {L"Qorvel Software", L"Qorvel Merivane"};

// A product name names one key and one folder: no separators, no "..".
bool IsPlainProductName(const wchar_t* product) {
  // The limit of 99 characters keeps key paths inside the 260-character buffers: 9 for
  // "Software\", 15 for the maker, 1 separator, 99 and 9 for "\Settings" make 133.
  return product && product[0] && !wcspbrk(product, L"\\/:") && wcscmp(product, L".") != 0 &&
         wcscmp(product, L"..") != 0 && wcslen(product) < 100;
}

bool MakerKeyPathOpens(HKEY hive, const wchar_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(hive, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool MakerKeyOpens(const wchar_t* maker, const wchar_t* product, const wchar_t* suffix) {
  wchar_t path[260];
  FormatTextW260(path, L"Software\\%s\\%s%s", maker, product, suffix);
  return MakerKeyPathOpens(HKEY_LOCAL_MACHINE, path) || MakerKeyPathOpens(HKEY_CURRENT_USER, path);
}

}  // namespace

bool IsMakerProductInstalled(const wchar_t* product, bool currentMakerOnly) {
  if (!IsPlainProductName(product)) return false;
  return MakerKeyOpens(kMakerNames[0], product, L"\\Settings") ||
         (!currentMakerOnly && MakerKeyOpens(kMakerNames[1], product, L"\\Settings"));
}

bool IsMakerProductRegistered(const wchar_t* product) {
  if (!IsPlainProductName(product)) return false;
  return MakerKeyOpens(kMakerNames[0], product, L"") || MakerKeyOpens(kMakerNames[1], product, L"");
}

bool FindMakerProgram(bool currentMakerOnly, const wchar_t* product, wchar_t* path260) {
  path260[0] = 0;
  if (!IsPlainProductName(product)) return false;
  wchar_t roots[2][MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, roots[0]);
  wchar_t appData[MAX_PATH] = L"";
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData)) && appData[0])
    FormatTextW260(roots[1], L"%s\\Program Files", appData);
  // Both folders are tried for the current maker before the older index 1 name, so a current
  // program wins. A root that could not be found is empty and skipped.
  for (int maker = 0; maker < (currentMakerOnly ? 1 : 2); ++maker)
    for (const wchar_t* root : {roots[0], roots[1]}) {
      if (!root[0]) continue;
      wchar_t candidate[260];
      // A path that reaches the buffer's limit may have been cut, so it is skipped and not tested.
      if (FormatTextW260(candidate, L"%s\\%s\\%s\\%s.exe", root, kMakerNames[maker], product, product) >= 259) continue;
      if (PathExists(candidate)) {
        wcscpy(path260, candidate);
        return true;
      }
    }
  return false;
}
