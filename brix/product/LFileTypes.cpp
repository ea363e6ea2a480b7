/*
 * Writes and removes the registry entries behind the program's file types, context menu verbs and
 * URL scheme. Registering an extension gives it a ProgID of its own, declares it under the
 * capabilities key, then makes that ProgID the owner and the user's choice, keeping the displaced
 * value in a backup value beside it. Unregistering runs back from those backups, and acts on an
 * owner or choice only while it still names our ProgID. FileTypeRegistrationRoot picks the hive
 * afresh on each call, so the install setting it reads must not change between registering and
 * removing. The shell is notified after the registry work, since Explorer caches associations.
 */
#include "product/LFileTypes.h"

#include "gen/LLog.h"
#include "gen/LProcess.h"
#include "gen/LRegistry.h"
#include "gen/LSettings.h"
#include "gen/LSystemInfo.h"
#include "product/LSuiteShell.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kApplicationName = L"Kestrova";
constexpr const wchar_t* kApplicationDescription = L"Kestrova Animation Software";
constexpr const wchar_t* kCapabilitiesKey = L"Software\\Qorvel Software\\Kestrova\\Capabilities";
constexpr const wchar_t* kApplicationKey = L"Software\\Classes\\Applications\\kestrova.exe";
constexpr const wchar_t* kChoiceKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";

std::wstring Classes(const std::wstring& name) { return L"Software\\Classes\\" + name; }

// Callers take an empty result to mean that nothing is recorded, so a missing key and an empty
// value are handled alike.
std::wstring ReadText(HKEY root, const std::wstring& key, const wchar_t* value) {
  wchar_t text[260];
  RegReadString(root, key.c_str(), value, L"", text);
  return text;
}

bool WriteText(HKEY root, const std::wstring& key, const wchar_t* value, const std::wstring& text) {
  return RegWriteString(root, key.c_str(), value, text.c_str());
}

// Opens the key instead of creating it, so clearing a value never leaves a new empty key behind. A
// missing key or value is not an error.
void DeleteValue(HKEY root, const std::wstring& key, const wchar_t* value) {
  HKEY k;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return;
  RegDeleteValueW(k, value);
  RegCloseKey(k);
}

// Deletes the key when it has neither subkeys nor values.
void DeleteKeyWhenEmpty(HKEY root, const std::wstring& key) {
  HKEY k;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return;
  DWORD subkeys = 0, values = 0;
  const bool empty = RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                      nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                     subkeys == 0 && values == 0;
  // The handle is closed before the delete. Values are counted too because RegDeleteKeyW refuses
  // only keys with subkeys and would drop remaining values without complaint. If the query fails
  // the key stays.
  RegCloseKey(k);
  if (empty) RegDeleteKeyW(root, key.c_str());
}

// The names of a key's values (or of its subkeys), in registry order.
std::vector<std::wstring> KeyNames(HKEY root, const std::wstring& key, bool subkeys) {
  // Names are gathered before anything is returned, so callers may delete the entries while
  // walking the list; deleting during the enumeration itself would shift the indexes and skip
  // entries.
  std::vector<std::wstring> names;
  HKEY k;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return names;
  for (DWORD i = 0;; ++i) {
    wchar_t name[260];
    // Reset on each pass, because the enumeration call overwrites it with the length of the name
    // it returned. A value name too long for the buffer gives another error code and is left out
    // of the list.
    DWORD units = 260;
    const LONG r = subkeys ? RegEnumKeyExW(k, i, name, &units, nullptr, nullptr, nullptr, nullptr)
                           : RegEnumValueW(k, i, name, &units, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r == ERROR_SUCCESS) names.emplace_back(name);
  }
  RegCloseKey(k);
  return names;
}

std::vector<std::wstring> ValueNames(HKEY root, const std::wstring& key) { return KeyNames(root, key, false); }

// Creates the key if needed and stores a name with no data. OpenWithProgIds lists its ProgIDs as
// value names, so the name alone carries the information.
bool WriteNoneValue(HKEY root, const std::wstring& key, const std::wstring& name) {
  HKEY k;
  if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) != ERROR_SUCCESS)
    return false;
  const bool ok = RegSetValueExW(k, name.c_str(), 0, REG_NONE, nullptr, 0) == ERROR_SUCCESS;
  RegCloseKey(k);
  return ok;
}

// Deletes the value; true when it was there.
bool DeleteValueFound(HKEY root, const std::wstring& key, const std::wstring& name) {
  HKEY k;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return false;
  const bool ok = RegDeleteValueW(k, name.c_str()) == ERROR_SUCCESS;
  RegCloseKey(k);
  return ok;
}

// The quotes enclose the path only and the index follows them: D:\K\k.exe with icon 2 gives
// "D:\K\k.exe",2.
std::wstring IconLocation(const wchar_t* program, int icon) {
  return L"\"" + std::wstring(program) + L"\"," + std::to_wstring(icon);
}

std::wstring OpenCommand(const wchar_t* program) {
  wchar_t command[260];
  FormatOpenCommand(program, command);
  return command;
}

// This event requires SHCNF_IDLIST with both items null. It refreshes associations as a whole, so
// one call after a batch of changes is enough.
void NotifyShell() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

// Strips blanks and tabs at both ends, not line breaks. Text made only of blanks becomes empty,
// which the callers skip.
std::wstring Trimmed(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return L"";
  const size_t last = text.find_last_not_of(L" \t");
  return text.substr(first, last - first + 1);
}

// Each character of separators splits on its own, and empty parts are kept: "a;;b" split at ";"
// gives "a", "" and "b". Null or empty text gives one empty part, so callers must test for empty
// parts themselves. Keeping them lets a list such as the descriptions hold its positions.
std::vector<std::wstring> Split(const wchar_t* text, const wchar_t* separators) {
  std::vector<std::wstring> parts;
  std::wstring part;
  for (const wchar_t* p = text ? text : L""; *p; ++p) {
    if (wcschr(separators, *p)) {
      parts.push_back(part);
      part.clear();
    } else {
      part += *p;
    }
  }
  parts.push_back(part);
  return parts;
}

// Returns null before Vista or when COM can't create the object, for instance on a thread where
// COM isn't initialised; callers then fall back to the registry. A non-null result belongs to the
// caller, who must Release it.
IApplicationAssociationRegistration* AssociationRegistration() {
  if (!IsWindowsVistaOrLater()) return nullptr;
  IApplicationAssociationRegistration* registration = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ApplicationAssociationRegistration, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IApplicationAssociationRegistration, reinterpret_cast<void**>(&registration))))
    return nullptr;
  return registration;
}

// The returned string is allocated by COM, so it is copied and then released with CoTaskMemFree. A
// failed query gives an empty text. The registration pointer must not be null.
std::wstring CurrentDefault(IApplicationAssociationRegistration* registration, const wchar_t* extension) {
  LPWSTR current = nullptr;
  std::wstring text;
  if (SUCCEEDED(registration->QueryCurrentDefault(extension, AT_FILEEXTENSION, AL_EFFECTIVE, &current)) && current)
    text = current;
  if (current) CoTaskMemFree(current);
  return text;
}

// The registered application that declares progId for the extension.
std::wstring ApplicationDeclaring(const wchar_t* extension, const std::wstring& progId) {
  // 13 is the length of the prefix including its backslash. Such a ProgID names a program
  // directly, so the text of its own class key is used and the registered applications are not
  // searched.
  if (progId.compare(0, 13, L"Applications\\") == 0) return ReadText(HKEY_CLASSES_ROOT, progId, L"");
  const std::wstring registered = L"Software\\RegisteredApplications";
  for (const std::wstring& name : ValueNames(HKEY_LOCAL_MACHINE, registered)) {
    // Under RegisteredApplications the value name is the application and its data is the path of
    // that application's capabilities key. The search goes from there to the FileAssociations
    // entry for the extension and returns the first application whose entry matches, ignoring
    // case.
    const std::wstring capabilities = ReadText(HKEY_LOCAL_MACHINE, registered, name.c_str());
    if (capabilities.empty()) continue;
    const std::wstring declared = ReadText(HKEY_LOCAL_MACHINE, capabilities + L"\\FileAssociations", extension);
    if (!declared.empty() && _wcsicmp(declared.c_str(), progId.c_str()) == 0) return name;
  }
  return L"";
}

}  // namespace

// Non-empty text in either setting selects the machine hive; the content isn't examined, so even
// "0" would count. Registering and removing both ask here, which is what makes them meet in the
// same hive.
HKEY FileTypeRegistrationRoot() {
  wchar_t byAdmin[260];
  const bool machine = (ReadSetting(L"Settings", L"InstalledByAdmin", L"", byAdmin) && byAdmin[0]) ||
                       (ReadMachineSetting(L"Settings", L"InstalledByAdmin", L"", byAdmin) && byAdmin[0]);
  return machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// The extension is passed with its dot, which also separates the parts: ".xyz" gives
// Qorvel.Kestrova.xyz. RemoveFileTypeCapabilities relies on the fixed beginning to recognise our
// ProgIDs.
void FileTypeProgId(const wchar_t* extension, wchar_t* progId260) {
  JoinTexts260(progId260, L"Qorvel.Kestrova", extension);
}

// The shell replaces %L with the long path of the file; the quotes around it keep a path with
// spaces in one argument. IsApjAssociated compares against this exact text, so a change of format
// makes existing registrations look foreign.
void FormatOpenCommand(const wchar_t* program, wchar_t* command260) {
  JoinTexts260(command260, L"\"", program, L"\" \"%L\"");
}

// The arguments go in unquoted so that they can hold several switches, and %%L comes out of the
// formatting as %L.
void FormatVerbCommand(const wchar_t* program, const wchar_t* arguments, wchar_t* command, size_t units) {
  if (arguments && *arguments)
    _snwprintf(command, units, L"\"%ls\" %ls \"%%L\"", program, arguments);
  else
    _snwprintf(command, units, L"\"%ls\" \"%%L\"", program);
  // _snwprintf writes no terminator when the text fills the buffer, so the last unit is always
  // set. units must be at least 1.
  command[units - 1] = 0;
}

// Declares the type and offers the program under "Open with" without changing the extension's
// owner, which is why AddShellVerbs can use it alone. From the ProgID's texts on, each write
// stands to the left of "&& ok", so a failure is remembered but the remaining writes still run.
bool RegisterFileTypeProgId(const wchar_t* extension, const wchar_t* description, const wchar_t* program, int icon) {
  const HKEY root = FileTypeRegistrationRoot();
  wchar_t id[260];
  FileTypeProgId(extension, id);
  const std::wstring progId = id;
  bool ok = WriteText(root, std::wstring(kCapabilitiesKey) + L"\\FileAssociations", extension, progId) &&
            WriteText(root, kCapabilitiesKey, L"ApplicationDescription", kApplicationDescription);
  if (IsWindowsVistaOrLater())
    ok = WriteText(root, L"Software\\RegisteredApplications", kApplicationName, kCapabilitiesKey) && ok;

  // Without a description, the text is borrowed from the class that now owns the extension. If
  // there is no owner, the conventional name is tried: ".xyz" leads to "xyzfile". The result may
  // still be empty and is written as it is.
  std::wstring text = description ? description : L"";
  if (text.empty()) {
    std::wstring owner = ReadText(HKEY_CLASSES_ROOT, extension, L"");
    if (owner.empty()) owner = std::wstring(extension[0] == L'.' ? extension + 1 : extension) + L"file";
    text = ReadText(HKEY_CLASSES_ROOT, owner, L"");
  }
  const std::wstring key = Classes(progId);
  ok = WriteText(root, key, L"", text) && ok;
  ok = WriteText(root, key + L"\\DefaultIcon", L"", IconLocation(program, icon)) && ok;
  ok = WriteText(root, key + L"\\shell", L"", L"Open") && ok;
  ok = WriteText(root, key + L"\\shell\\open\\command", L"", OpenCommand(program)) && ok;

  // This key is shared by all the program's extensions, so the icon of the last type registered is
  // the one that stays.
  ok = WriteText(root, kApplicationKey, L"", kApplicationDescription) && ok;
  ok = WriteText(root, std::wstring(kApplicationKey) + L"\\DefaultIcon", L"", IconLocation(program, icon)) && ok;
  ok = WriteText(root, std::wstring(kApplicationKey) + L"\\shell", L"", L"Open") && ok;
  ok = WriteText(root, std::wstring(kApplicationKey) + L"\\shell\\open\\command", L"", OpenCommand(program)) && ok;
  return WriteNoneValue(root, Classes(extension) + L"\\OpenWithProgIds", progId) && ok;
}

// The result covers the declaration and the ownership of the extension key. Whether the user's own
// choice could be changed is not part of it.
bool RegisterFileType(const wchar_t* extension, const wchar_t* description, const wchar_t* program, int icon) {
  const bool ok = RegisterFileTypeProgId(extension, description, program, icon);
  // Must follow RegisterFileTypeProgId: SetAppAsDefault finds the program through
  // RegisteredApplications and the FileAssociations entry written there.
  TakeUserChoice(extension);
  const HKEY root = FileTypeRegistrationRoot();
  wchar_t progId[260];
  FileTypeProgId(extension, progId);
  const std::wstring key = Classes(extension);
  // Read from the chosen hive and not from the merged HKEY_CLASSES_ROOT, so the backup holds what
  // this very key contained and can be put back there.
  const std::wstring owner = ReadText(root, key, L"");
  bool taken = owner == progId;
  if (!taken) {
    // Only the first owner is remembered: our own ProgID is never a backup.
    if (!RegValueExists(root, key.c_str(), L_FILE_TYPE_BACKUP)) WriteText(root, key, L_FILE_TYPE_BACKUP, owner);
    taken = WriteText(root, key, L"", progId);
  }
  NotifyShell();
  return ok && taken;
}

// Tries the association interface first and falls back to writing the Explorer choice directly.
// Both ways store the displaced ProgID in the same HKEY_CURRENT_USER backup value, where
// RestoreUserChoice looks for it.
void TakeUserChoice(const wchar_t* extension) {
  wchar_t id[260];
  FileTypeProgId(extension, id);
  const std::wstring progId = id, choice = std::wstring(kChoiceKey) + extension;
  if (IApplicationAssociationRegistration* registration = AssociationRegistration()) {
    // Has to be read before SetAppAsDefault, after which the query would return our own ProgID.
    const std::wstring previous = CurrentDefault(registration, extension);
    const bool set = SUCCEEDED(registration->SetAppAsDefault(kApplicationName, extension, AT_FILEEXTENSION));
    registration->Release();
    if (set) {
      // A later choice replaces an older backup here: if the backup says A and the user has since
      // moved to B, B is stored. The fallback below instead keeps the first backup. Our own ProgID
      // is never stored, or restoring would lead back to us.
      if (!previous.empty() && previous != progId &&
          previous != ReadText(HKEY_CURRENT_USER, choice, L_FILE_TYPE_BACKUP))
        WriteText(HKEY_CURRENT_USER, choice, L_FILE_TYPE_BACKUP, previous);
      return;
    }
  }
  const std::wstring current = ReadText(HKEY_CURRENT_USER, choice, L"Progid");
  // With the choice already ours there is nothing to displace, and the earlier backup must stay as
  // it is.
  if (current == progId) return;
  if (!current.empty() && !RegValueExists(HKEY_CURRENT_USER, choice.c_str(), L_FILE_TYPE_BACKUP))
    WriteText(HKEY_CURRENT_USER, choice, L_FILE_TYPE_BACKUP, current);
  WriteText(HKEY_CURRENT_USER, choice, L"Progid", progId);
}

// Hands the choice back to the program in the backup, first through the association interface,
// then in the registry. The registry steps touch only entries that name our ProgID, so a choice
// the user has made since then survives.
void RestoreUserChoice(const wchar_t* extension) {
  wchar_t id[260];
  FileTypeProgId(extension, id);
  const std::wstring progId = id, choice = std::wstring(kChoiceKey) + extension;
  std::wstring backup = ReadText(HKEY_CURRENT_USER, choice, L_FILE_TYPE_BACKUP);
  // The backup is used up whichever way the restore goes, so a later registration starts with a
  // fresh one.
  DeleteValue(HKEY_CURRENT_USER, choice, L_FILE_TYPE_BACKUP);
  if (backup == progId) backup.clear();
  if (!backup.empty()) {
    // SetAppAsDefault wants the registered application's name while the backup holds a ProgID,
    // hence the lookup. With no match the registry steps below take over.
    const std::wstring application = ApplicationDeclaring(extension, backup);
    if (!application.empty())
      if (IApplicationAssociationRegistration* registration = AssociationRegistration()) {
        const bool set = SUCCEEDED(registration->SetAppAsDefault(application.c_str(), extension, AT_FILEEXTENSION));
        registration->Release();
        if (set) return;
      }
  }
  if (ReadText(HKEY_CURRENT_USER, choice + L"\\UserChoice", L"Progid") == progId)
    RegDeleteKeyTree(HKEY_CURRENT_USER, (choice + L"\\UserChoice").c_str());
  if (ReadText(HKEY_CURRENT_USER, choice, L"Progid") == progId) {
    if (backup.empty())
      DeleteValue(HKEY_CURRENT_USER, choice, L"Progid");
    else
      WriteText(HKEY_CURRENT_USER, choice, L"Progid", backup);
  }
}

// The choice and the owner are moved away from our ProgID before its class is deleted, so that
// they don't point at a class that is gone.
void UnregisterFileType(const wchar_t* extension) {
  RestoreUserChoice(extension);
  const HKEY root = FileTypeRegistrationRoot();
  wchar_t id[260];
  FileTypeProgId(extension, id);
  const std::wstring progId = id, key = Classes(extension);
  // If another program has taken the extension since, its entry is left alone. When it is still
  // ours, the backup is written back and then deleted; without a usable backup the owner is set to
  // empty text.
  if (ReadText(root, key, L"") == progId) {
    std::wstring backup = ReadText(root, key, L_FILE_TYPE_BACKUP);
    if (backup == progId) backup.clear();
    WriteText(root, key, L"", backup);
    DeleteValue(root, key, L_FILE_TYPE_BACKUP);
  }
  RegDeleteKeyTree(root, (key + L"\\" + progId).c_str());
  RegDeleteKeyTree(root, Classes(progId).c_str());
  NotifyShell();
}

// A recorded user choice decides alone: another ProgID means no, except for the program's
// Applications entry, and our own counts only while its class exists. With no choice recorded, the
// open command of our ProgID must equal the one built for program, ignoring case, so a copy in
// another folder gives false.
bool IsApjAssociated(const wchar_t* program) {
  wchar_t id[260];
  FileTypeProgId(L_PROJECT_EXTENSION, id);
  const std::wstring progId = id;
  std::wstring choice = std::wstring(kChoiceKey) + L_PROJECT_EXTENSION;
  // From Vista on Explorer keeps the choice in a UserChoice subkey; before that it is a value in
  // the extension's key itself.
  if (IsWindowsVistaOrLater()) choice += L"\\UserChoice";
  const std::wstring chosen = ReadText(HKEY_CURRENT_USER, choice, L"Progid");
  if (!chosen.empty()) {
    if (chosen != progId) return _wcsicmp(chosen.c_str(), L"Applications\\kestrova.exe") == 0;
    return RegKeyExists(HKEY_CLASSES_ROOT, progId.c_str());
  }
  std::wstring command = ReadText(HKEY_CLASSES_ROOT, progId + L"\\shell\\open\\command", L"");
  if (command.empty()) command = ReadText(HKEY_CURRENT_USER, Classes(progId) + L"\\shell\\open\\command", L"");
  return !command.empty() && _wcsicmp(command.c_str(), OpenCommand(program).c_str()) == 0;
}

// Finds the class to hang verbs on, preferring existing ones: the merged owner, then the first
// named OpenWithProgIds entry, then the user's own hive. Only when all are empty is our ProgID
// made the owner.
bool GetOrCreateProgId(const wchar_t* extension, wchar_t* progId260) {
  std::wstring progId = ReadText(HKEY_CLASSES_ROOT, extension, L"");
  if (progId.empty()) {
    const std::vector<std::wstring> names = ValueNames(HKEY_CLASSES_ROOT,
                                                       std::wstring(extension) + L"\\OpenWithProgIds");
    for (const std::wstring& name : names)
      if (!name.empty()) {
        progId = name;
        break;
      }
  }
  if (progId.empty()) progId = ReadText(HKEY_CURRENT_USER, Classes(extension), L"");
  if (progId.empty()) {
    wchar_t own[260];
    FileTypeProgId(extension, own);
    progId = own;
    WriteText(HKEY_CURRENT_USER, Classes(extension), L"", progId);
  }
  // Also makes a ProgID found in the later places the owner, so that verbs added to it apply. The
  // write may be refused without machine rights; the result rests on the ProgID alone.
  WriteText(HKEY_CLASSES_ROOT, extension, L"", progId);
  JoinTexts260(progId260, progId.c_str(), nullptr);
  return !progId.empty();
}

// Tries the class root first and the user's hive when that is refused. The FileTypes record goes
// to the matching hive and notes which ProgID got the verb, so RemoveShellVerbEverywhere can find
// it after the extension has changed owner.
void AddShellVerb(const wchar_t* extension, const wchar_t* progId, const wchar_t* verb, const wchar_t* program,
                  const wchar_t* arguments) {
  wchar_t command[520];
  FormatVerbCommand(program, arguments, command, 520);
  const std::wstring verbKey = std::wstring(L"\\Shell\\") + verb + L"\\command";
  const std::wstring types = std::wstring(kCapabilitiesKey) + L"\\FileTypes";
  if (WriteText(HKEY_CLASSES_ROOT, progId + verbKey, L"", command)) {
    WriteText(HKEY_LOCAL_MACHINE, types, extension, progId);
  } else if (WriteText(HKEY_CURRENT_USER, Classes(progId) + verbKey, L"", command)) {
    WriteText(HKEY_CURRENT_USER, types, extension, progId);
  }
  if (!extension || !*extension) return;
  // Verbs under SystemFileAssociations show whichever ProgID is the default, so the command
  // survives a change of owner.
  const std::wstring system = std::wstring(L"SystemFileAssociations\\") + extension + verbKey;
  if (!WriteText(HKEY_CLASSES_ROOT, system, L"", command))
    WriteText(HKEY_CURRENT_USER, L"Software\\Classes\\" + system, L"", command);
}

// keys and roots are parallel arrays and must stay in step. AddShellVerb may have written to
// either hive, so all four places are tried and missing ones simply fail. extension must not be
// null.
void RemoveShellVerb(const wchar_t* extension, const wchar_t* progId, const wchar_t* verb) {
  const std::wstring verbKey = std::wstring(L"\\Shell\\") + verb;
  const std::wstring system = std::wstring(L"SystemFileAssociations\\") + extension + verbKey;
  const std::wstring keys[] = {progId + verbKey, L"software\\classes\\" + (progId + verbKey), system,
                               L"Software\\Classes\\" + system};
  const HKEY roots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_CURRENT_USER};
  for (int i = 0; i < 4; ++i) RegDeleteKeyW(roots[i], (keys[i] + L"\\command").c_str());
  for (int i = 0; i < 4; ++i) RegDeleteKeyTree(roots[i], keys[i].c_str());
}

// Collects the ProgID from the current owner and from the records of AddShellVerb, in both hives.
// The same one may turn up several times; later passes then find nothing left to delete.
void RemoveShellVerbEverywhere(const wchar_t* extension, const wchar_t* verb) {
  const std::wstring types = std::wstring(kCapabilitiesKey) + L"\\FileTypes";
  const std::wstring found[] = {ReadText(HKEY_CLASSES_ROOT, extension, L""),
                                ReadText(HKEY_CURRENT_USER, Classes(extension), L""),
                                ReadText(HKEY_LOCAL_MACHINE, types, extension),
                                ReadText(HKEY_CURRENT_USER, types, extension)};
  for (const std::wstring& progId : found)
    if (!progId.empty()) RemoveShellVerb(extension, progId.c_str(), verb);
}

// verbs has the form "Convert=-c;Edit": Convert gets the arguments -c and Edit gets none. Only the
// first "=" divides, so later ones belong to the arguments. Extensions are separated by commas and
// may have blanks around them.
void AddShellVerbs(const wchar_t* verbs, const wchar_t* extensions, const wchar_t* program, int icon) {
  for (const std::wstring& entry : Split(verbs, L";")) {
    if (entry.empty()) continue;
    const size_t equals = entry.find(L'=');
    const std::wstring verb = entry.substr(0, equals);
    const std::wstring arguments = equals == std::wstring::npos ? L"" : entry.substr(equals + 1);
    if (verb.empty()) continue;
    for (const std::wstring& part : Split(extensions, L",")) {
      const std::wstring extension = Trimmed(part);
      if (extension.empty()) continue;
      wchar_t progId[260];
      if (!GetOrCreateProgId(extension.c_str(), progId)) continue;
      AddShellVerb(extension.c_str(), progId, verb.c_str(), program, arguments.c_str());
      // Comes after GetOrCreateProgId on purpose: it adds our ProgID to OpenWithProgIds, where
      // that search could otherwise pick it up for an extension without an owner. The empty
      // description makes it borrow the existing type's text.
      RegisterFileTypeProgId(extension.c_str(), L"", program, icon);
      // The suite's shared menu shows the same verb (Windows 10 and later).
      AddSuiteExtension(extension.c_str(), verb.c_str(), program, arguments.c_str());
    }
  }
  NotifyShell();
}

// Expects bare verb names; unlike AddShellVerbs it doesn't cut an entry at "=". The ProgIDs and
// capabilities registered along with the verbs stay.
void RemoveShellVerbs(const wchar_t* verbs, const wchar_t* extensions) {
  for (const std::wstring& verb : Split(verbs, L";")) {
    if (Trimmed(verb).empty()) continue;
    for (const std::wstring& part : Split(extensions, L",")) {
      const std::wstring extension = Trimmed(part);
      if (extension.empty()) continue;
      RemoveShellVerbEverywhere(extension.c_str(), Trimmed(verb).c_str());
      RemoveSuiteExtension(extension.c_str(), Trimmed(verb).c_str());
    }
  }
  NotifyShell();
}

// When the machine hive is needed without administrator rights, the same lists are passed to an
// elevated run of the program and nothing is changed in this process.
void RegisterFileTypesElevated(const wchar_t* add, const wchar_t* remove, const wchar_t* descriptions,
                               const wchar_t* program, int icon) {
  if (IsWindowsVistaOrLater() && !IsUserAdmin() && FileTypeRegistrationRoot() == HKEY_LOCAL_MACHINE) {
    wchar_t parameters[2048];
    _snwprintf(parameters, 2048, L"-addremfiletyperun \"%ls\" \"%ls\" \"%ls\" \"%ls\" %d", add, remove, descriptions,
               program, icon);
    parameters[2047] = 0;
    RunSelfElevated(parameters, SW_SHOWNORMAL);
    return;
  }
  // Descriptions pair by position with the non-empty extensions: ".a  .b" with "First;Second"
  // gives .b the text Second, because the empty part between the two blanks doesn't advance next.
  // "First;;Third" leaves the second type without text, and so do missing descriptions.
  const std::vector<std::wstring> texts = Split(descriptions, L";");
  size_t next = 0;
  for (const std::wstring& extension : Split(add, L" \t\r\n")) {
    if (extension.empty()) continue;
    const std::wstring description = next < texts.size() ? texts[next] : L"";
    ++next;
    RegisterFileType(extension.c_str(), description.c_str(), program, icon);
  }
  for (const std::wstring& extension : Split(remove, L" \t\r\n"))
    if (!extension.empty()) UnregisterFileType(extension.c_str());
}

// Works in three passes: the types recorded with verbs, then every extension key in the hive that
// lists our ProgID, then the classes named in FileAssociations. The last pass needs the
// association records, so they are read before anything could clear them.
void RemoveFileTypeCapabilities() {
  const HKEY root = FileTypeRegistrationRoot();
  wchar_t own[260];
  FileTypeProgId(L"", own);
  const std::wstring types = std::wstring(kCapabilitiesKey) + L"\\FileTypes";
  for (const std::wstring& extension : ValueNames(root, types)) {
    wchar_t progId[260];
    FileTypeProgId(extension.c_str(), progId);
    const std::wstring openWith = Classes(extension) + L"\\OpenWithProgIds";
    DeleteValueFound(root, openWith, progId);
    DeleteKeyWhenEmpty(root, openWith);
    UnregisterFileType(extension.c_str());
  }
  for (const std::wstring& name : KeyNames(root, L"Software\\Classes", true)) {
    if (name.empty() || name[0] != L'.') continue;
    wchar_t progId[260];
    FileTypeProgId(name.c_str(), progId);
    const std::wstring openWith = Classes(name) + L"\\OpenWithProgIds";
    // Extension keys where our ProgID wasn't listed are left untouched, and so is an
    // OpenWithProgIds key that still lists other programs.
    if (!DeleteValueFound(root, openWith, progId) || !ValueNames(root, openWith).empty()) continue;
    RegDeleteKeyW(root, openWith.c_str());
    // The extension key goes with it only when nothing else is left in it.
    HKEY k;
    if (RegOpenKeyExW(root, Classes(name).c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS && !RegKeyHasSubkeys(k))
      RegDeleteKeyW(root, Classes(name).c_str());
  }
  DeleteValue(root, L"Software\\RegisteredApplications", kApplicationName);
  RegDeleteKeyTree(root, kApplicationKey);
  const std::wstring associations = std::wstring(kCapabilitiesKey) + L"\\FileAssociations";
  for (const std::wstring& extension : ValueNames(root, associations)) {
    const std::wstring progId = ReadText(root, associations, extension.c_str());
    // Only our own ProgIDs: a damaged record never names another program's class.
    if (progId.compare(0, wcslen(own), own) == 0 && progId.size() > wcslen(own))
      RegDeleteKeyTree(root, Classes(progId).c_str());
  }
  NotifyShell();
}

// The "URL Protocol" value marks the class as a scheme by its mere presence, and %1 receives the
// full address. The writes stop at the first failure, so false can leave a partial entry.
bool RegisterUrlScheme(HKEY root, const wchar_t* program) {
  const std::wstring key = Classes(L_URL_SCHEME);
  const std::wstring quoted = L"\"" + std::wstring(program) + L"\"";
  return WriteText(root, key, L"", L"URL:Kestrova Protocol") && WriteText(root, key, L"URL Protocol", L"") &&
         WriteText(root, key + L"\\DefaultIcon", L"", quoted + L",1") &&
         WriteText(root, key + L"\\shell\\open\\command", L"", quoted + L" \"%1\"");
}

// The root was the registering caller's choice and isn't recorded, so both hives are cleared.
void UnregisterUrlScheme() {
  const std::wstring key = Classes(L_URL_SCHEME);
  RegDeleteKeyTree(HKEY_LOCAL_MACHINE, key.c_str());
  RegDeleteKeyTree(HKEY_CURRENT_USER, key.c_str());
}
