/*
 * Keeps the suite's per-user registry entries and the shared shell menu in step with what is
 * installed. A program key records this program, while entries below an Extensions key describe
 * menu verbs, either its own or offers for sibling products. Adding, finding and deleting entries
 * go through the same key builder, so the paths agree. On uninstall this program's key goes first,
 * and the shared parts follow when no other program key remains. The package functions report
 * failure for now, and the callers carry on without them.
 */
#include "product/LSuiteShell.h"

#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include <ctime>
#include <cwchar>
#include <string>
#include <vector>

#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LRegistry.h"
#include "gen/LSystemInfo.h"
#include "gen/LTextFormat.h"
#include "product/LComponents.h"
#include "product/LMakerPrograms.h"

// One verb may claim many extensions, and the lists are split at bare commas, so a space after a
// comma would become part of a key name. The priority is written to the registry as decimal text.
const LSuiteVerbRow L_SUITE_VERBS[11] = {
    {L"montelloedit", L"mp4,avi,mov,wmv,mkv,mpg,flv,webm", 0.9},
    {L"montelloconvert", L"3gp,m4v,mts,m2ts,vob,ogv", 0.6},
    {L"sonnariedit", L"wav,mp3,flac,ogg,aac,wma,m4a,aiff", 0.8},
    {L"lumettoedit", L"jpg,jpeg,png,bmp,gif,tif,tiff,webp", 0.7},
    {L"pennavodraw", L"svg,emf,wmf", 0.5},
    {L"ardentorburn", L"iso,img,cue", 0.6},
    {L"ardentorcopy", L"bin,nrg", 0.3},
    {L"verbatimtype", L"doc,docx,rtf,odt", 0.4},
    {L"tallyvoice", L"dss,ds2,dvf,msv", 0.8},
    {L"cartonzip", L"zip,7z,rar", 0.2},
    {L"lumettoraw", L"cr2,nef,arw,dng", 0.5},
};

// "cartonzip" has no product row: it is never offered.
const LSuiteVerbProduct L_SUITE_VERB_PRODUCTS[10] = {
    {L"montelloedit", L"Edit with Montello", L"Montello"},
    {L"montelloconvert", L"Convert with Montello", L"Montello"},
    {L"sonnariedit", L"Edit with Sonnari", L"Sonnari"},
    {L"lumettoedit", L"Edit with Lumetto", L"Lumetto"},
    {L"pennavodraw", L"Open with Pennavo", L"Pennavo"},
    {L"ardentorburn", L"Burn with Ardentor", L"Ardentor"},
    {L"ardentorcopy", L"Copy with Ardentor", L"Ardentor"},
    {L"verbatimtype", L"Dictate with Verbato", L"Verbato"},
    {L"tallyvoice", L"Play with Tallyvoice", L"Tallyvoice"},
    {L"lumettoraw", L"Develop with Lumetto", L"Lumetto"},
};

namespace {

constexpr wchar_t kSuiteKey[] = L"Software\\Qorvel Software\\Suite";
constexpr wchar_t kSuiteProgramsKey[] = L"Software\\Qorvel Software\\Suite\\Programs\\";
constexpr wchar_t kSuiteProgramKey[] = L"Software\\Qorvel Software\\Suite\\Programs\\Kestrova";
// The build time of this release (decimal seconds since 1970).
constexpr wchar_t kSuiteBuilt[] = L"1724643036";

// An extension or a name that names exactly one key: no separators.
bool IsSuiteKeyName(const wchar_t* name) {
  // The limit of 99 characters keeps built paths inside 260: the Extensions prefix takes 42, an
  // extension 99, "\kestrova" 9 and a parameter 99, which makes 249 and the terminator.
  return name && name[0] && !wcschr(name, L'\\') && !wcschr(name, L'/') && wcslen(name) < 100;
}

const wchar_t* SuiteWithoutLeading(const wchar_t* text, wchar_t c) { return text && text[0] == c ? text + 1 : text; }

// Drops one leading dot, so ".mp4" and "mp4" give the same key. On false the buffer is left
// unwritten and must not be used.
bool SuiteExtensionKey(const wchar_t* extension, wchar_t* key260) {
  extension = SuiteWithoutLeading(extension, L'.');
  if (!IsSuiteKeyName(extension)) return false;
  FormatTextW260(key260, L"%s\\Extensions\\%s", kSuiteKey, extension);
  return true;
}

// Calls f(extension) for every extension of the comma-separated list.
template <class F>
void ForEachSuiteExtension(const wchar_t* list, F f) {
  while (*list) {
    const wchar_t* end = wcschr(list, L',');
    const size_t length = end ? size_t(end - list) : wcslen(list);
    wchar_t extension[64];
    // Empty parts and parts of 64 characters or more are skipped, since the buffer also needs room
    // for the terminator.
    if (length > 0 && length < 64) {
      wmemcpy(extension, list, length);
      extension[length] = 0;
      f(extension);
    }
    // Steps over the comma when there was one. In "iso,img,cue" the first two steps are 4 and the
    // last is 3, which lands on the terminator and ends the loop.
    list += length + (end ? 1 : 0);
  }
}

// Returns a pointer into the static table, so nothing is to be freed. Null is a normal answer:
// "cartonzip" gets it, and callers must check.
const LSuiteVerbProduct* SuiteVerbProductOf(const wchar_t* verb) {
  for (const LSuiteVerbProduct& p : L_SUITE_VERB_PRODUCTS)
    if (wcscmp(p.verb, verb) == 0) return &p;
  return nullptr;
}

// The shared components folder, machine-wide first, else per user; made
// only when asked to (a look that finds nothing leaves no folder behind).
bool SuiteSharedComponentsFolder(wchar_t* folder260, bool create) {
  // The per-user folder is tried when the machine-wide call fails, so with create set a
  // machine-wide success leaves the per-user folder untouched.
  return GetSharedComponentsFolder(true, create, folder260) || GetSharedComponentsFolder(false, create, folder260);
}

bool SuiteShellNotAvailable(const wchar_t* what) {
  // One flag serves all callers, so the log gets a single line per process, however often the
  // package functions are called.
  static bool told = false;
  if (!told) LogTextWithSuffix(what, L": not available");
  told = true;
  return false;
}

// Deletes the subkeys of the key that hold no values and no subkeys of
// their own (one level), then the key when it is empty.
void DeleteEmptyKeyTree(const wchar_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  // The names are collected before anything is deleted, because deleting during an enumeration by
  // index would shift the remaining subkeys and skip some.
  std::vector<std::wstring> names;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.push_back(name);
  }
  RegCloseKey(key);
  // RegDeleteKeyW refuses a key that still has subkeys, so an extension that holds another
  // program's entry stays, and so does its parent.
  for (const std::wstring& name : names) RegDeleteKeyW(HKEY_CURRENT_USER, (std::wstring(path) + L"\\" + name).c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, path);
}

}  // namespace

// The build time is written after the path has succeeded, so a failed path write leaves no new
// build time.
bool RegisterSuiteProgram(const wchar_t* programPath) {
  return RegWriteString(HKEY_CURRENT_USER, kSuiteProgramKey, L"Path", programPath) &&
         RegWriteString(HKEY_CURRENT_USER, kSuiteProgramKey, L"Built", kSuiteBuilt);
}

// Writes one menu entry for this program below the extension. The parameter is part of the entry's
// name, so one extension can carry several commands: "-edit" gives "kestrovaedit", and a null
// parameter gives plain "kestrova". The writes stop at the first failure, and values already
// written stay.
bool AddSuiteExtension(const wchar_t* extension, const wchar_t* text, const wchar_t* programPath,
                       const wchar_t* parameter) {
  if (!IsWindows10OrLater()) return false;
  const wchar_t* bare = SuiteWithoutLeading(parameter ? parameter : L"", L'-');
  wchar_t key[260], entry[260];
  // An empty parameter is allowed although an empty key name is not, so "x" stands in for it in
  // the check. A parameter with a slash or backslash is refused, as it would name a deeper key.
  if (!SuiteExtensionKey(extension, key) || !IsSuiteKeyName(bare[0] ? bare : L"x")) return false;
  FormatTextW260(entry, L"%s\\kestrova%s", key, bare);
  wchar_t now[32];
  swprintf(now, 32, L"%lld", static_cast<long long>(time(nullptr)));
  return RegWriteString(HKEY_CURRENT_USER, entry, L"Text", text) &&
         RegWriteString(HKEY_CURRENT_USER, entry, L"Path", programPath) &&
         RegWriteString(HKEY_CURRENT_USER, entry, L"Param", bare) &&
         RegWriteString(HKEY_CURRENT_USER, entry, L"Install", now);
}

// Looks the entry up by its menu text, because the caller does not pass the parameter that forms
// the key's name. The first match is deleted, and false is returned when there is none.
bool RemoveSuiteExtension(const wchar_t* extension, const wchar_t* text) {
  if (!IsWindows10OrLater()) return false;
  wchar_t key[260];
  if (!SuiteExtensionKey(extension, key)) return false;
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  wchar_t found[260] = L"";
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(opened, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    wchar_t entry[260], entryText[260];
    FormatTextW260(entry, L"%s\\%s", key, name);
    RegReadString(HKEY_CURRENT_USER, entry, L"Text", L"", entryText);
    if (wcsncmp(entryText, text, 260) == 0) {
      // The path is kept and the loop left, so that the deletion happens after the enumeration
      // handle is closed.
      wcscpy(found, entry);
      break;
    }
  }
  RegCloseKey(opened);
  return found[0] && RegDeleteKeyTree(HKEY_CURRENT_USER, found);
}

// Walks the whole verb table, including verbs without a product row, and leaves entries under
// other names alone, such as this program's own.
void RemoveSiblingSuiteExtensions() {
  for (const LSuiteVerbRow& row : L_SUITE_VERBS)
    ForEachSuiteExtension(row.extensions, [&](const wchar_t* extension) {
      wchar_t key[260], entry[260];
      if (!SuiteExtensionKey(extension, key)) return;
      FormatTextW260(entry, L"%s\\%s", key, row.verb);
      if (RegKeyExists(HKEY_CURRENT_USER, entry)) RegDeleteKeyTree(HKEY_CURRENT_USER, entry);
    });
}

// Offers the sibling products that are not registered yet. The old entries are cleared first, so
// that a product registered since the last call loses its offer instead of keeping a stale one.
void RegisterSiblingSuiteExtensions() {
  RemoveSiblingSuiteExtensions();
  for (const LSuiteVerbRow& row : L_SUITE_VERBS) {
    const LSuiteVerbProduct* product = SuiteVerbProductOf(row.verb);
    if (!product || IsMakerProductRegistered(product->product)) continue;
    wchar_t priority[32];
    // Eight decimals are written: in the C locale 0.9 becomes "0.90000000".
    swprintf(priority, 32, L"%.8f", row.priority);
    ForEachSuiteExtension(row.extensions, [&](const wchar_t* extension) {
      wchar_t key[260], entry[260];
      if (!SuiteExtensionKey(extension, key)) return;
      FormatTextW260(entry, L"%s\\%s", key, row.verb);
      RegWriteString(HKEY_CURRENT_USER, entry, L"Text", product->text);
      RegWriteString(HKEY_CURRENT_USER, entry, L"ExtApp", product->product);
      RegWriteString(HKEY_CURRENT_USER, entry, L"Priority", priority);
    });
  }
}

// Moves the shipped menu files from the installation folder to the shared one, where several
// programs of the suite can use them.
void InstallShellMenu(const wchar_t* installFolder) {
  wchar_t shared[260], shipped[260];
  JoinPath(shipped, installFolder, L"shellmenu.dll");
  // The shared folder is created only when a DLL was shipped; otherwise an existing one is looked
  // for, and without it there is nothing to do.
  if (!SuiteSharedComponentsFolder(shared, PathExists(shipped))) return;
  wchar_t menuFolder[260], installed[260], source[260], packageA[260], packageB[260];
  JoinPath(menuFolder, shared, L"shellmenu");
  JoinPath(installed, menuFolder, L"shellmenu.dll");
  JoinPath(source, installFolder, L"shellmenu.dll");
  JoinPath(packageA, installFolder, L"shellmenuA.msix");
  JoinPath(packageB, installFolder, L"shellmenuB.msix");
  // Only the low 16 bits of the version are compared. A version of 0, meaning absent, counts as
  // older than 6 and leads to a fresh installation.
  if (static_cast<unsigned short>(GetShellMenuPackageVersion()) < 6 || !PathExists(installed)) {
    RemoveShellMenuPackage(L"shellmenua");
    RemoveShellMenuPackage(L"shellmenub");
    if (PathExists(source)) {
      CreateDirectoryW(menuFolder, nullptr);
      CopyFileW(source, installed, FALSE);
    }
    for (const wchar_t* package : {packageA, packageB})
      if (PathExists(package)) AddShellMenuPackage(package, menuFolder);
  }
  // The shipped copies go even when the shared menu was recent enough, since the shared folder is
  // the one in use.
  for (const wchar_t* file : {source, packageA, packageB}) DeleteFileW(file);
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

void RemoveShellMenu() {
  // Either shared folder may hold the menu (machine-wide or per user, as the
  // installation could make it); each goes with its emptied parents, so that
  // the uninstall leaves no empty folder of the maker behind.
  for (bool machineWide : {true, false}) {
    wchar_t shared[260], menuFolder[260];
    if (!GetSharedComponentsFolder(machineWide, false, shared)) continue;
    JoinPath(menuFolder, shared, L"shellmenu");
    if (PathExists(menuFolder)) DeleteFolderTree(menuFolder);
    RemoveEmptySharedComponentsFolder(shared);
  }
  RemoveShellMenuPackage(L"shellmenua");
  RemoveShellMenuPackage(L"shellmenub");
}

// Removes this program's registration, then the shared parts if it was the last program of the
// suite.
void RemoveSuiteIntegration() {
  // The entries written on any system go on any system: an uninstall before
  // Windows 10 leaves none of them behind.
  if (IsWindows10OrLater()) SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  if (RegKeyExists(HKEY_CURRENT_USER, kSuiteProgramKey)) RegDeleteKeyTree(HKEY_CURRENT_USER, kSuiteProgramKey);
  HKEY programs = nullptr;
  bool others = false;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSuiteProgramsKey, 0, KEY_READ, &programs) == ERROR_SUCCESS) {
    // This is asked after the program's own key is gone, so a remaining subkey belongs to another
    // program. Asked earlier, the answer would count this program too and the shared parts would
    // stay.
    others = RegKeyHasSubkeys(programs);
    RegCloseKey(programs);
  }
  if (others) return;
  RemoveShellMenu();
  RemoveSiblingSuiteExtensions();
  // The suite's keys go once they are empty.
  for (const wchar_t* key : {L"Software\\Qorvel Software\\Suite\\Programs", L"Software\\Qorvel Software\\Suite\\Extensions"})
    DeleteEmptyKeyTree(key);
  RegDeleteKeyW(HKEY_CURRENT_USER, kSuiteKey);  // only when empty
}

// The package manager of the Windows Runtime is not reached from here yet:
// the packages are taken as absent and neither added nor removed.
int GetShellMenuPackageVersion() {
  SuiteShellNotAvailable(L"Shell menu packages");
  return 0;
}

bool RemoveShellMenuPackage(const wchar_t*) { return SuiteShellNotAvailable(L"Shell menu packages"); }

bool AddShellMenuPackage(const wchar_t*, const wchar_t*) { return SuiteShellNotAvailable(L"Shell menu packages"); }

// Gives the user's SID as text such as "S-1-5-...", or an empty string with false on failure. The
// buffer must hold 260 characters.
bool GetCurrentUserSid(wchar_t* sid260) {
  sid260[0] = 0;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  // TOKEN_USER is followed by the SID it points to, so the buffer needs room for both and must
  // live until the conversion below is done.
  BYTE buffer[512];
  DWORD size = 0;
  bool ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  CloseHandle(token);
  wchar_t* text = nullptr;
  ok = ok && ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
  if (ok) {
    wcsncpy(sid260, text, 259);
    sid260[259] = 0;
    // ConvertSidToStringSidW allocates the text with LocalAlloc, so it has to be freed with
    // LocalFree.
    LocalFree(text);
  }
  return ok;
}
