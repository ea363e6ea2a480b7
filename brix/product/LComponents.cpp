/*
 * Finds optional components on this machine and fetches and installs those that are wanted but
 * absent. A lookup tries the user's registration, then the machine's, then a folder of
 * unregistered components. An install takes a list and its signature from a component server,
 * verifies the signature before reading the list, downloads the program and compares it with its
 * list entry, and only then runs it or puts it in place. InstallComponentWithPrompt wraps this in
 * a lock per component name and looks the component up again afterwards. The remaining functions
 * create and remove the components' folders and registry keys.
 */
#include "product/LComponents.h"

#include "gen/LCancelCheck.h"
#include "gen/LComponentResolver.h"
#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LRegistry.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LTextFormat.h"
#include "net/LHttpClient.h"
#include "product/LFeatureSwitches.h"
#include "product/LMakerServers.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// PlaceProgram writes this key for the user and GetComponentPath reads it back, so both must use
// the same format.
constexpr wchar_t kComponentsKey[] = L"Software\\Qorvel Software\\Components\\%s";
// Shown for any list that could not be fetched, verified or searched, and for a download that
// differs from its entry.
constexpr wchar_t kSignatureError[] =
    L"Cannot verify the install-on-demand component signature. Please contact Qorvel support.";
constexpr DWORD kMutexSliceMs = 50;

// The maker's own list keys (base64 of DER public keys). This tree carries
// none: the maker's release key is added here when it signs a release.
constexpr const char* kBuiltInListKeys[] = {nullptr};

// The names the publisher check accepts in a signer's subject, in order.
constexpr const wchar_t* kPublisherNames[] = {L"Qorvel Software Limited", L"Qorvel Software Ltd", L"Qorvel Software"};

// A registration whose path no longer exists counts as none, so the caller goes on to the next
// place. The path buffer must hold L_TEXT_BUFFER units.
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
  // The call returns 0 for an unset or empty variable, and the needed size when the value is too
  // long. A value that is too long therefore fails here and does not fall back to the program's
  // folder.
  const DWORD n = GetEnvironmentVariableW(L"KESTROVA_COMPONENTS_DIR", folder, L_TEXT_BUFFER);
  if (n > 0) return n < L_TEXT_BUFFER;
  wchar_t program[L_TEXT_BUFFER];
  const DWORD length = GetModuleFileNameW(nullptr, program, L_TEXT_BUFFER);
  if (length == 0 || length >= L_TEXT_BUFFER) return false;
  wchar_t parent[L_TEXT_BUFFER];
  GetParentFolder(parent, program);
  return parent[0] && FormatTextW260(folder, L"%s\\components", parent) < L_TEXT_BUFFER - 1;
}

// A component name names a file and a registry key: letters, digits, "-"
// and "_" only, so that no name reaches outside its folder or key.
bool IsComponentName(const wchar_t* name) {
  // A null name has length 0 and is refused like an empty one; 63 characters is the longest
  // accepted, which leaves room for the terminator in a 64-unit array.
  const size_t n = name ? wcslen(name) : 0;
  if (n == 0 || n >= 64) return false;
  for (size_t i = 0; i < n; ++i) {
    const wchar_t c = name[i];
    if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'_'))
      return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The fields of one line, split at single blanks; false for more than
// `count` fields, empty fields or bytes outside printable ASCII.
bool SplitFields(const char* line, size_t n, std::string* fields, size_t count, size_t* found) {
  *found = 0;
  size_t start = 0;
  // Runs one step past the text so that the end closes the last field as a blank would. In "ab c"
  // the blank at 2 gives "ab" and the end at 4 gives "c". A leading, doubled or trailing blank
  // makes an empty field and fails.
  for (size_t i = 0; i <= n; ++i) {
    if (i < n && (line[i] < 0x21 || line[i] > 0x7E) && line[i] != ' ') return false;
    if (i < n && line[i] != ' ') continue;
    if (i == start || *found == count) return false;
    fields[(*found)++].assign(line + start, i - start);
    start = i + 1;
  }
  return true;
}

// Needs five fields in the order name, version, kind, size and hash. The entry may be partly
// filled when this returns false.
bool ParseEntry(const std::string* f, LComponentListEntry* e) {
  if (f[0].size() >= 64) return false;
  for (size_t i = 0; i < f[0].size(); ++i) e->name[i] = wchar_t(f[0][i]);
  e->name[f[0].size()] = 0;
  if (!IsComponentName(e->name)) return false;
  char* end = nullptr;
  e->version = strtod(f[1].c_str(), &end);
  // The whole field must be a number. Writing the range as a negated test also refuses NaN, for
  // which both comparisons are false.
  if (end != f[1].c_str() + f[1].size() || !(e->version >= 0 && e->version < 1e6)) return false;
  if (f[2] == "program")
    e->kind = L_COMPONENT_PROGRAM;
  else if (f[2] == "setup")
    e->kind = L_COMPONENT_SETUP;
  else
    return false;
  // At most 12 digits, so the sum below stays under 10^12 and cannot overflow 64 bits.
  if (f[3].empty() || f[3].size() > 12) return false;
  e->size = 0;
  for (char c : f[3]) {
    if (c < '0' || c > '9') return false;
    e->size = e->size * 10 + uint64_t(c - '0');
  }
  if (e->size == 0) return false;
  // "-" means that the list gives no hash; MatchesEntry then checks the file's own signature in
  // its place.
  e->hasHash = f[4] != "-";
  if (!e->hasHash) return true;
  if (f[4].size() != 64) return false;
  for (int i = 0; i < 32; ++i) {
    const int high = HexValue(f[4][2 * i]), low = HexValue(f[4][2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // Two hex digits make one byte: "a7" gives 10 * 16 + 7 = 167.
    e->sha256[i] = uint8_t(high * 16 + low);
  }
  return true;
}

// Holds a CryptoAPI provider for one scope. CRYPT_VERIFYCONTEXT opens it without a stored key
// container, which hashing and verifying do not need, and PROV_RSA_AES is the provider type that
// offers SHA-256. Get() is 0 when it could not be opened.
class CryptProvider {
 public:
  CryptProvider() {
    if (!CryptAcquireContextW(&provider_, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) provider_ = 0;
  }
  ~CryptProvider() {
    if (provider_) CryptReleaseContext(provider_, 0);
  }
  HCRYPTPROV Get() const { return provider_; }

 private:
  HCRYPTPROV provider_ = 0;
};

// Checks the list against one key. A key that cannot be decoded or imported gives false like a
// wrong one, so VerifyComponentList simply goes on to the next. The signature must come in already
// reversed.
bool VerifyUnderKey(HCRYPTPROV provider, const char* base64, const uint8_t* list, size_t bytes,
                    const std::vector<uint8_t>& reversed) {
  DWORD derBytes = 0;
  // The first call passes no buffer and only asks for the decoded size; the second one, below,
  // fills a buffer of that size.
  if (!CryptStringToBinaryA(base64, 0, CRYPT_STRING_BASE64, nullptr, &derBytes, nullptr, nullptr) || !derBytes ||
      derBytes > 8192)
    return false;
  std::vector<uint8_t> der(derBytes);
  if (!CryptStringToBinaryA(base64, 0, CRYPT_STRING_BASE64, der.data(), &derBytes, nullptr, nullptr)) return false;
  CERT_PUBLIC_KEY_INFO* info = nullptr;
  DWORD infoBytes = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, der.data(), derBytes, CRYPT_DECODE_ALLOC_FLAG,
                           nullptr, &info, &infoBytes))
    return false;
  HCRYPTKEY key = 0;
  const bool imported = CryptImportPublicKeyInfo(provider, X509_ASN_ENCODING, info, &key) != 0;
  // The decoder allocated info because of CRYPT_DECODE_ALLOC_FLAG, so it is freed here, before the
  // import result is looked at, on both paths.
  LocalFree(info);
  if (!imported) return false;
  bool good = false;
  HCRYPTHASH hash = 0;
  if (CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash)) {
    good = CryptHashData(hash, list, DWORD(bytes), 0) &&
           CryptVerifySignatureW(hash, reversed.data(), DWORD(reversed.size()), key, nullptr, 0);
    CryptDestroyHash(hash);
  }
  CryptDestroyKey(key);
  return good;
}

// The configured list keys, machine-wide only.
std::vector<std::string> ListKeys() {
  std::vector<std::string> keys;
  for (const char* k : kBuiltInListKeys)
    if (k) keys.emplace_back(k);
  LString text;
  HKEY key = nullptr;
  wchar_t path[260];
  GetProductKeyPath(path, L"Software");
  // Without this registry key the built-in keys are the whole answer. The user's hive is not read,
  // so a per-user setting cannot add a list key.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return keys;
  DWORD bytes = 0;
  if (RegQueryValueExW(key, L"ComponentListKeys", nullptr, nullptr, nullptr, &bytes) == ERROR_SUCCESS && bytes &&
      bytes < 65536) {
    // One unit more than the value needs, all zero, because registry text may be stored without a
    // terminator. The loop below relies on that zero to finish the last key.
    std::vector<wchar_t> value(bytes / sizeof(wchar_t) + 1, 0);
    DWORD type = 0;
    if (RegQueryValueExW(key, L"ComponentListKeys", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
      std::string current;
      for (wchar_t c : value) {
        // Keys are separated by ";" and empty ones are skipped: "AA;;BB" gives "AA" and "BB".
        // Characters outside ASCII are left out of the key.
        if (c == 0 || c == L';') {
          if (!current.empty()) keys.push_back(current);
          current.clear();
          if (c == 0) break;
        } else if (c < 0x80) {
          current.push_back(char(c));
        }
      }
    }
  }
  RegCloseKey(key);
  return keys;
}

// A download of the component server's file into memory, at most max bytes.
int DownloadToMemory(LCancelCheck& check, LMakerServer server, const char* path, size_t max, std::string* out) {
  char url[1200];
  // A server for which no address can be made counts as a failure (2), which lets InstallListed
  // try the backup server.
  if (!MakeMakerServerUrl(server, path, url, sizeof url)) return 2;
  LStringA response;
  int status = 0;
  const int result = HttpGetString(check, url, nullptr, nullptr, &response, &status);
  if (result != 0) return result;
  if (size_t(response.length) > max) return 2;
  out->assign(response.Text(), size_t(response.length));
  return 0;
}

int DownloadFile(LCancelCheck& check, LMakerServer server, const char* path, const wchar_t* target) {
  char url[1200];
  if (!MakeMakerServerUrl(server, path, url, sizeof url)) return 2;
  return HttpGetFile(check, url, nullptr, nullptr, target, false);
}

// The list and its entry from one server, checked: 0 with the entry, 1
// cancelled, 2 anything else.
int FetchListEntry(LCancelCheck& check, LMakerServer server, const wchar_t* name, LComponentListEntry* entry) {
  std::string list, signature;
  int result = DownloadToMemory(check, server, "/components/list.txt", L_COMPONENT_LIST_MAX, &list);
  if (result == 0)
    result = DownloadToMemory(check, server, "/components/list.sig", L_COMPONENT_SIGNATURE_MAX, &signature);
  // Download codes are reduced to two cases here: 1 when the user cancelled, otherwise 2. Only 2
  // makes the caller try the other server.
  if (result != 0) return check.IsCancelled() ? 1 : 2;
  // The signature covers the exact bytes received, so it is checked before the list is parsed and
  // before line ends are looked at.
  if (!VerifyComponentList(reinterpret_cast<const uint8_t*>(list.data()), list.size(),
                           reinterpret_cast<const uint8_t*>(signature.data()), signature.size())) {
    LogTextWithSuffix(name, L": the component list's signature is not the maker's");
    return 2;
  }
  if (!FindComponentListEntry(list.data(), list.size(), name, entry)) {
    LogTextWithSuffix(name, L": not in the maker's component list");
    return 2;
  }
  return 0;
}

// The downloaded file is exactly what the list names.
bool MatchesEntry(const wchar_t* file, const LComponentListEntry& entry) {
  uint8_t digest[32];
  uint64_t size = 0;
  // The file is hashed even when the entry has no hash, because the same pass gives the size that
  // must match.
  if (!HashFileSha256(file, digest, &size) || size != entry.size) return false;
  if (entry.hasHash) return memcmp(digest, entry.sha256, 32) == 0;
  return VerifyMakerSignature(file);
}

// Places a checked program in the user's components folder and registers
// it; nothing is registered unless the program is in place.
bool PlaceProgram(const wchar_t* file, const LComponentListEntry& entry) {
  // The folder text ends with a separator, so a component "tool" is placed as root\tool\tool.exe
  // and passes through root\tool\tool.exe.part on the way.
  wchar_t root[L_TEXT_BUFFER], folder[L_TEXT_BUFFER], target[L_TEXT_BUFFER], part[L_TEXT_BUFFER];
  if (!GetUserComponentsFolder(root)) return false;
  if (FormatTextW260(folder, L"%s\\%s\\", root, entry.name) >= L_TEXT_BUFFER - 1 ||
      FormatTextW260(target, L"%s%s.exe", folder, entry.name) >= L_TEXT_BUFFER - 1 ||
      FormatTextW260(part, L"%s%s.exe.part", folder, entry.name) >= L_TEXT_BUFFER - 1)
    return false;
  // Creating the folder may fail because it is already there, and that is good enough.
  if (!CreateFolderTree(folder) && !IsFolder(folder)) return false;
  // Copied beside the target under another name first, then moved over it,
  // so that a program that stops half-way never leaves half a program.
  if (!CopyFileRetry(3000, file, part)) return false;
  if (!MoveFileReplaceRetry(part, target)) {
    DeleteFileRetry(1000, part);
    return false;
  }
  wchar_t key[L_TEXT_BUFFER], version[32];
  FormatTextW260(key, kComponentsKey, entry.name);
  // %g drops trailing zeros, so a listed version of 2.10 is registered as "2.1".
  swprintf(version, 32, L"%g", entry.version);
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS)
    return false;
  // Path is written last and only after Version succeeded. Lookups go by Path, so a failure at
  // Version adds no new registration. A failure here returns false although the program is already
  // in place.
  const bool written =
      RegSetValueExW(handle, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                     DWORD((wcslen(version) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
      RegSetValueExW(handle, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                     DWORD((wcslen(folder) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  RegCloseKey(handle);
  return written;
}

// Starts a checked setup program: "[-LQUIET ]-instby <marker>Kestrova", and
// the feature switches when there are some.
int RunSetupProgram(const wchar_t* file, const wchar_t* marker, bool quiet) {
  // Returns 0 once the setup has started, not when it has finished; 1 means that the user refused
  // the start, 2 any other failure. A quiet start with marker "co" gets "-LQUIET -instby
  // coKestrova".
  LString switches;
  SVarGetText(&switches);
  LString parameters;
  parameters.Format(L"%s-instby %sKestrova", quiet ? L"-LQUIET " : L"", marker ? marker : L"co");
  if (!switches.IsEmpty()) parameters.AppendFormat(L" -instsvar %s", switches.Text());
  wchar_t saved[8] = L"";
  const bool hadQuiet = GetEnvironmentVariableW(L"LQUIET", saved, 8) > 0;
  // The new process inherits the environment, so LQUIET must be set before the start. It is
  // changed for this whole process until the line after the start.
  if (quiet) SetEnvironmentVariableW(L"LQUIET", L"1");
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  // NOCLOSEPROCESS returns a process handle to wait on, which must be closed here. DDEWAIT makes
  // the call complete the launch before it returns, so LQUIET is not reset too early.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_DDEWAIT;
  info.lpVerb = L"open";
  info.lpFile = file;
  info.lpParameters = parameters.Text();
  info.nShow = quiet ? SW_SHOWNOACTIVATE : SW_SHOWNORMAL;
  const bool started = ShellExecuteExW(&info) != 0;
  // Read at once, since the SetEnvironmentVariableW call below may replace the thread's last
  // error.
  const DWORD error = started ? 0 : GetLastError();
  if (quiet) SetEnvironmentVariableW(L"LQUIET", hadQuiet ? L"1" : nullptr);
  // Windows reports ERROR_CANCELLED when the user declines the elevation prompt.
  if (!started) return error == ERROR_CANCELLED ? 1 : 2;
  // The handle can be null even after a successful start, for example when no new process was
  // launched. The wait ends when the setup is ready for input, or after two minutes.
  if (info.hProcess) {
    WaitForInputIdle(info.hProcess, 120000);
    CloseHandle(info.hProcess);
  }
  return 0;
}

}  // namespace

// Gives the registered path, a .dll file or a component's folder, whichever is found first; path
// must hold L_TEXT_BUFFER units and is empty when nothing is found. The user's registration wins
// over the machine's, and both win over the unregistered folder.
bool GetComponentPath(const wchar_t* name, wchar_t* path) {
  path[0] = 0;
  if (!name || !*name) return false;
  wchar_t key[L_TEXT_BUFFER];
  FormatTextW260(key, kComponentsKey, name);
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

bool IsComponentInstalled(const wchar_t* name) {
  wchar_t path[L_TEXT_BUFFER];
  return GetComponentPath(name, path);
}

// Looks locally first, so a component that is present needs no server. Without either server it
// reports the component as not available; otherwise it installs it, showing the component's name
// as the text.
bool RequireComponent(LCancelCheck& check, const wchar_t* name, wchar_t* path) {
  if (GetComponentPath(name, path)) return true;
  char base[780];
  if (!GetMakerServerBase(L_SERVER_COMPONENTS, base, sizeof base) &&
      !GetMakerServerBase(L_SERVER_COMPONENTS_BACKUP, base, sizeof base)) {
    ReportComponentNotAvailable(check, name);
    return false;
  }
  return InstallComponentWithPrompt(check, name, nullptr, path);
}

bool InstallComponentWithPrompt(LCancelCheck& check, const wchar_t* name, const wchar_t* text, wchar_t* path) {
  path[0] = 0;
  // The name check must come before the mutex name is built: a backslash is not allowed after the
  // "Global\" prefix.
  if (!IsComponentName(name)) return false;
  wchar_t mutexName[L_TEXT_BUFFER];
  // "Global\" makes the mutex common to all sessions of the machine, and the component's name lets
  // different components install side by side.
  FormatTextW260(mutexName, L"Global\\%s", name);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName);
  if (!mutex) return false;
  bool owned = false;
  while (!check.IsCancelled()) {
    // Waiting in slices of 50 ms lets a cancel be noticed while another process holds the mutex.
    const DWORD wait = WaitForSingleObject(mutex, kMutexSliceMs);
    // An abandoned mutex, whose owner ended without releasing it, still belongs to this thread
    // now. The lookup below finds out what that owner completed.
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
      owned = true;
      break;
    }
    if (wait != WAIT_TIMEOUT) break;
  }
  if (!owned) {
    CloseHandle(mutex);
    return false;
  }
  // Another process may have installed it while this one waited.
  if (!GetComponentPath(name, path)) InstallComponentOnDemand(text, check, name, L"co", true);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  // The install result is not used: only a component that can be found now counts as installed.
  return GetComponentPath(name, path);
}

namespace {

// The install of a listed component; setupOnly refuses an entry that is not
// a setup program (the maker's installers of whole programs).
int InstallListed(const wchar_t* text, LCancelCheck& check, const wchar_t* name, const wchar_t* marker, bool quiet,
                  bool setupOnly) {
  check.SetText(L"Initializing run on-demand...", 0);
  check.SetText(text && text[0] ? text : name, 1);
  check.SetProgress(0);
  if (check.IsCancelled()) return 1;
  if (!IsComponentName(name)) return 2;
  LComponentListEntry entry;
  // Remembers which server gave the verified list, so that the program is fetched from the same
  // one and not from a server with another list.
  LMakerServer server = L_SERVER_COMPONENTS;
  int result = 2;
  {
    LProgressRange range(check, 0, 0.05);
    result = FetchListEntry(range, server, name, &entry);
    // Only a failure moves on to the backup server; a cancel ends the install at once.
    if (result == 2) {
      server = L_SERVER_COMPONENTS_BACKUP;
      result = FetchListEntry(range, server, name, &entry);
    }
  }
  if (result == 1) return 1;
  if (result == 0 && setupOnly && entry.kind != L_COMPONENT_SETUP) {
    LogTextWithSuffix(name, L": listed as a program, not as an installer; refused");
    result = 2;
  }
  if (result != 0) {
    check.ReportError(kSignatureError);
    return 2;
  }
  wchar_t folder[L_TEXT_BUFFER], file[L_TEXT_BUFFER];
  if (!CreateUniqueTempFolder(folder) || FormatTextW260(file, L"%s\\%s.exe", folder, name) >= L_TEXT_BUFFER - 1)
    return 2;
  char path[160];
  // Cannot be cut short: the prefix has 12 characters, the name at most 63 and ".exe" 4, so 79
  // with the terminator coming on top. The name check above also keeps it to ASCII.
  snprintf(path, sizeof path, "/components/%ls.exe", name);
  {
    check.SetText(L"Downloading", 0);
    LProgressRange range(check, 0.05, 0.9);
    result = DownloadFile(range, server, path, file);
  }
  // Catches a cancel that came as the download was ending, before anything is run or placed.
  if (result == 0 && check.IsCancelled()) result = 1;
  // Must stay ahead of the two ways of installing below, since neither checks the file again.
  if (result == 0 && !MatchesEntry(file, entry)) {
    LogTextWithSuffix(name, L": the download does not match the maker's list; refused");
    check.ReportError(kSignatureError);
    result = 2;
  }
  if (result == 0) {
    check.SetText(L"Running install-on-demand", 0);
    if (entry.kind == L_COMPONENT_SETUP)
      result = RunSetupProgram(file, marker, quiet);
    else
      result = PlaceProgram(file, entry) ? 0 : 2;
    if (result == 0) check.SetText(L"Completed", 0);
  }
  check.SetProgress(1.0);
  // Reached by every outcome from the download on, so the downloaded copy is removed after
  // failures and cancels too.
  DeleteFolderTreeRetry(folder, 3000);
  return result;
}

}  // namespace

int InstallComponentOnDemand(const wchar_t* text, LCancelCheck& check, const wchar_t* name, const wchar_t* marker,
                             bool quiet) {
  return InstallListed(text, check, name, marker, quiet, false);
}

// Reads the list to its end even after a match, so one malformed line makes the whole list
// invalid. The entry may already be filled when a later line causes false; use it only on true.
// Names are compared with case.
bool FindComponentListEntry(const char* list, size_t bytes, const wchar_t* name, LComponentListEntry* entry) {
  static const char kHead[] = "kestrova-components 1";
  if (!list || bytes > L_COMPONENT_LIST_MAX || !IsComponentName(name)) return false;
  bool found = false, first = true;
  size_t start = 0;
  while (start < bytes) {
    size_t end = start;
    while (end < bytes && list[end] != '\n') ++end;
    if (end == bytes) return false;  // every line ends with LF, the last one too
    size_t n = end - start;
    // A CR before the LF is dropped, so lists with Windows line ends are read as well.
    if (n > 0 && list[start + n - 1] == '\r') --n;
    const char* line = list + start;
    start = end + 1;
    if (first) {
      if (n != sizeof kHead - 1 || memcmp(line, kHead, n) != 0) return false;
      first = false;
      continue;
    }
    std::string fields[5];
    size_t count = 0;
    LComponentListEntry e;
    // SplitFields also accepts fewer fields than asked for, so the count is checked here.
    if (!SplitFields(line, n, fields, 5, &count) || count != 5 || !ParseEntry(fields, &e)) return false;
    if (wcscmp(e.name, name) == 0) {
      if (found) return false;  // a name listed twice is no answer
      *entry = e;
      found = true;
    }
  }
  return !first && found;
}

// One matching key is enough, so an old and a new key can be configured side by side. With no
// usable key every list is refused.
bool VerifyComponentList(const uint8_t* list, size_t bytes, const uint8_t* signature, size_t signatureBytes) {
  if (!list || !signature || bytes == 0 || bytes > L_COMPONENT_LIST_MAX || signatureBytes < 64 ||
      signatureBytes > L_COMPONENT_SIGNATURE_MAX)
    return false;
  CryptProvider provider;
  if (!provider.Get()) return false;
  // CryptoAPI takes the signature's bytes least significant first.
  std::vector<uint8_t> reversed(signature, signature + signatureBytes);
  // Swaps from both ends to the middle: of 256 bytes, 0 changes places with 255 and 127 with 128.
  for (size_t i = 0; i < signatureBytes / 2; ++i) std::swap(reversed[i], reversed[signatureBytes - 1 - i]);
  for (const std::string& key : ListKeys())
    if (VerifyUnderKey(provider.Get(), key.c_str(), list, bytes, reversed)) return true;
  return false;
}

bool HashFileSha256(const wchar_t* path, uint8_t digest[32], uint64_t* size) {
  *size = 0;
  // Sharing only for reading keeps others from opening the file for writing while it is hashed.
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CryptProvider provider;
  HCRYPTHASH hash = 0;
  bool good = provider.Get() && CryptCreateHash(provider.Get(), CALG_SHA_256, 0, 0, &hash);
  std::vector<uint8_t> block(1 << 16);
  while (good) {
    DWORD read = 0;
    if (!ReadFile(file, block.data(), DWORD(block.size()), &read, nullptr)) good = false;
    // A successful read of 0 bytes is the end of the file; an empty file thus succeeds with size
    // 0. The size is summed from the bytes read, so it belongs to the same data as the digest.
    if (!good || read == 0) break;
    *size += read;
    good = CryptHashData(hash, block.data(), read, 0) != 0;
  }
  DWORD digestBytes = 32;
  if (good) good = CryptGetHashParam(hash, HP_HASHVAL, digest, &digestBytes, 0) && digestBytes == 32;
  if (hash) CryptDestroyHash(hash);
  CloseHandle(file);
  return good;
}

// Two steps: Windows must first accept the file's embedded signature, then a certificate stored
// with it must carry one of the publisher names and be signed by an issuer found in the same
// store.
bool VerifyMakerSignature(const wchar_t* path) {
  WINTRUST_FILE_INFO fileInfo = {};
  fileInfo.cbStruct = sizeof fileInfo;
  fileInfo.pcwszFilePath = path;
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // INVALID_HANDLE_VALUE as the window tells WinVerifyTrust that there is no user to ask.
  const LONG trust = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  // The verify call keeps state in data, so it is closed with the same structure, also after a
  // failed check. The verdict is already saved in trust.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  if (trust != 0) return false;

  HCERTSTORE store = nullptr;
  HCRYPTMSG message = nullptr;
  if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                        CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, &store, &message, nullptr))
    return false;
  bool good = false;
  PCCERT_CONTEXT signer = nullptr;
  for (const wchar_t* publisher : kPublisherNames) {
    signer = CertFindCertificateInStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_SUBJECT_STR_W,
                                        publisher, nullptr);
    if (signer) break;
  }
  if (signer) {
    PCCERT_CONTEXT issuer = CertFindCertificateInStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                       CERT_FIND_ISSUER_OF, signer, nullptr);
    if (issuer) {
      DWORD flags = CERT_STORE_SIGNATURE_FLAG;
      // The flags go in as the checks wanted and come back with the failed ones still set, so
      // success needs both a true result and a cleared bit.
      good = CertVerifySubjectCertificateContext(signer, issuer, &flags) && !(flags & CERT_STORE_SIGNATURE_FLAG);
      CertFreeCertificateContext(issuer);
    }
    CertFreeCertificateContext(signer);
  }
  if (message) CryptMsgClose(message);
  CertCloseStore(store, 0);
  return good;
}

// Creates the folder when needed. The path is emptied when it cannot be built but not when
// creating fails, so go by the return value.
bool GetUserComponentsFolder(wchar_t* path260) {
  path260[0] = 0;
  wchar_t base[MAX_PATH];
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base))) return false;
  if (FormatTextW260(path260, L"%s\\Qorvel Software\\Components", base) >= L_TEXT_BUFFER - 1) {
    path260[0] = 0;
    return false;
  }
  return CreateFolderTree(path260) || IsFolder(path260);
}

void RemoveMakerComponents() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    for (const wchar_t* maker : {L"Qorvel Software", L"Qorvel Merivane"}) {
      wchar_t key[260];
      FormatTextW260(key, L"Software\\%s\\Components", maker);
      // The Components tree goes first, because RegDeleteKeyW refuses a key that still has
      // subkeys. Anything else registered under the maker's key thus keeps it.
      RegDeleteKeyTree(root, key);
      FormatTextW260(key, L"Software\\%s", maker);
      RegDeleteKeyW(root, key);  // only when empty
    }
  for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_APPDATA}) {
    wchar_t base[MAX_PATH];
    // A folder that Windows cannot name is skipped, and the other one is still cleaned.
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, base))) continue;
    RemoveMakerComponentsUnder(base);
  }
}

void RemoveMakerComponentsUnder(const wchar_t* base) {
  for (const wchar_t* maker : {L"Qorvel Software", L"Qorvel Merivane"}) {
    wchar_t makerFolder[MAX_PATH], folder[MAX_PATH];
    int n = _snwprintf(makerFolder, MAX_PATH, L"%ls\\%ls", base, maker);
    // _snwprintf returns a negative number when the text does not fit, and MAX_PATH when it fits
    // without its terminator; both are skipped, since a cut path could name another folder.
    if (n <= 0 || n >= MAX_PATH) continue;
    n = _snwprintf(folder, MAX_PATH, L"%ls\\Components", makerFolder);
    if (n <= 0 || n >= MAX_PATH || !IsFolder(folder)) continue;
    DeleteFolderTreeRetry(folder, L_RETRY_MOVE_MS);
    // The program's own folder went before the components did: the maker's
    // folder is left empty now unless something else lives there.
    RemoveDirectoryW(makerFolder);
  }
}

// An existing folder is returned as it is; one created here must also prove writable. Without
// create nothing is made, and the path is empty whenever this returns false.
bool GetSharedComponentsFolder(bool machineWide, bool create, wchar_t* path260) {
  path260[0] = 0;
  wchar_t base[MAX_PATH];
  if (FAILED(SHGetFolderPathW(nullptr, machineWide ? CSIDL_PROGRAM_FILES : CSIDL_APPDATA, nullptr,
                              SHGFP_TYPE_CURRENT, base)))
    return false;
  if (FormatTextW260(path260, L"%s\\Qorvel Software\\Components\\Shared", base) >= L_TEXT_BUFFER - 1) {
    path260[0] = 0;
    return false;
  }
  if (IsFolder(path260) || (create && CreateFolderTree(path260) && IsFolderWritable(path260))) return true;
  // A tree made half-way (a folder refused deeper down) is taken back.
  if (create) RemoveEmptySharedComponentsFolder(path260);
  path260[0] = 0;
  return false;
}

// Works because RemoveDirectoryW deletes only empty folders. The path must have no closing
// separator, as that would use up one of the three levels.
void RemoveEmptySharedComponentsFolder(const wchar_t* sharedFolder) {
  wchar_t folder[MAX_PATH];
  if (!sharedFolder || wcslen(sharedFolder) >= MAX_PATH) return;
  wcscpy(folder, sharedFolder);
  // "Shared", "Components", the maker's folder: the first that is not empty
  // ends it.
  for (int level = 0; level < 3 && folder[0]; ++level) {
    // A level that is not there (a tree made half-way) is passed over.
    if (!RemoveDirectoryW(folder) && GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)
      return;
    wchar_t* slash = wcsrchr(folder, L'\\');
    if (!slash) return;
    *slash = 0;
  }
}

int DownloadAndRunInstaller(LCancelCheck& cancel, const wchar_t* displayText, const wchar_t* installer,
                            const wchar_t* product, bool, const wchar_t* marker) {
  // The maker's installers are listed, signed and checked as the
  // components are; without a component server nothing is fetched.
  char base[780];
  // A name that is not allowed, null included, ends here with the same log line as an absent
  // server.
  if (!IsComponentName(installer) || (!GetMakerServerBase(L_SERVER_COMPONENTS, base, sizeof base) &&
                                      !GetMakerServerBase(L_SERVER_COMPONENTS_BACKUP, base, sizeof base))) {
    wchar_t line[L_TEXT_BUFFER];
    FormatTextW260(line, L"Installer download of \"%s\": no component server", installer ? installer : L"");
    LogText(line);
    return 2;
  }
  // Runs visibly and accepts only entries listed as setup programs. The unnamed bool parameter has
  // no effect.
  return InstallListed(displayText && displayText[0] ? displayText : product, cancel, installer,
                       marker && marker[0] ? marker : L"co", false, true);
}
