/*
 * Fetches a text file of notifications from the content server, parses it line by line and offers
 * the first one that is due. RunPushNotificationWorker drives it all: it waits, calls
 * FetchNotificationsFile, builds a list through ReadNotificationRecord and tests the entries with
 * IsNotificationDue until the host can take one. The settings carry the state between runs: the
 * time of the last poll, and for a notification the time it was viewed or postponed. The Mark
 * functions write those times, and IsNotificationDue reads them.
 */
#include "product/LPushNotifications.h"

#include <climits>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <new>

#include "gen/LCancelCheck.h"
#include "gen/LDate.h"
#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LStringMap.h"
#include "gen/LSystemInfo.h"
#include "gen/LTextFile.h"
#include "net/LHttpClient.h"
#include "product/LMakerServers.h"

namespace {

constexpr wchar_t kPushSection[] = L"PushNotifications";
constexpr wchar_t kPushFilePath[] = L"/components/notifications/kestrova.txt";
// Five minutes before the first fetch, then one minute between looks at the list.
constexpr DWORD kPushStartDelayMs = 300000;
constexpr DWORD kPushRetryMs = 60000;

// The keys of a line; any other key is unknown to this program.
const wchar_t* const kPushKnownKeys[] = {L"id",        L"os",        L"osmin",     L"osmax",    L"appmin",
                                     L"appmax",    L"svnmin",    L"svnmax",    L"datemin",  L"datemax",
                                     L"vital",     L"body",      L"btn1act",   L"btn2act",  L"btn1label",
                                     L"btn2label", L"btn1data",  L"btn2data"};

bool IsKnownPushKey(const wchar_t* key) {
  for (const wchar_t* known : kPushKnownKeys)
    if (wcscmp(key, known) == 0) return true;
  return false;
}

// The field must hold 260 units; longer values are cut to 259, and the explicit terminator is
// needed because wcsncpy writes none when it cuts.
void CopyPushField(wchar_t* field, const wchar_t* value) {
  wcsncpy(field, value, 259);
  field[259] = 0;
}

int PushActionFromName(const wchar_t* name) {
  // The position in this array is the action value, so its order must agree with the action
  // constants. Matching is exact and case-sensitive.
  static const wchar_t* const kActions[] = {L"", L"webpage", L"install", L"later"};
  for (int i = 0; i < 4; ++i)
    if (wcscmp(name, kActions[i]) == 0) return i;
  return L_PUSH_ACTION_UNKNOWN;
}

// The per-notification settings section, "PushNotifications\<id>"; false
// for an id that would not name exactly one subkey.
bool PushNotificationSection(const LPushNotification& n, wchar_t* section260) {
  if (!n.identifier[0] || wcschr(n.identifier, L'\\')) return false;
  // The section name has 17 characters, so with the 2 added here an id may have up to 181.
  if (wcslen(n.identifier) + wcslen(kPushSection) + 2 > 200) return false;
  swprintf(section260, 260, L"%ls\\%ls", kPushSection, n.identifier);
  return true;
}

// A value that was never written reads as 0, which callers take as no time recorded.
time_t ReadPushSeconds(const wchar_t* section, const wchar_t* name) {
  wchar_t text[260];
  ReadSetting(section, name, L"0", text);
  return static_cast<time_t>(_wcstoi64(text, nullptr, 10));
}

// Stored as decimal text, so the full 64-bit time survives.
void WritePushSeconds(const wchar_t* section, const wchar_t* name, time_t seconds) {
  wchar_t text[32];
  swprintf(text, 32, L"%lld", static_cast<long long>(seconds));
  WriteSetting(section, name, text);
}

bool PushSectionExists(const wchar_t* section) {
  wchar_t path[260];
  GetProductKeyPath(path, section);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The date at the given time of day in local time; false when it cannot be
// read.
bool PushDateAt(const wchar_t* date, const wchar_t* timeOfDay, time_t* out) {
  int y = 0, m = 0, d = 0;
  if (swscanf(date, L"%d-%d-%d", &y, &m, &d) != 3) return false;
  time_t t = -1;
  if (!ParseDateTime(date, &t, timeOfDay) || t == -1) return false;
  *out = t;
  return true;
}

// For an install button the data is itself a parameter string, holding the installer, the product
// key and a flag that counts only if it begins with 1. Other actions keep their data as plain
// text.
void ReadPushButtonData(LPushNotificationButton* button) {
  if (button->action != L_PUSH_ACTION_INSTALL) return;
  LStringMap data;
  ParseParamStringW(&data, button->data.Text());
  CopyPushField(button->installer, data.GetString(L"comp", L""));
  CopyPushField(button->product, data.GetString(L"key", L""));
  button->formerMaker = data.GetString(L"merivane", L"")[0] == L'1';
}

// Viewed and RemindLater exclude each other: setting one deletes the other. A notification whose
// id can't form a section is silently left unmarked.
void MarkPushNotification(const LPushNotification& n, const wchar_t* mark, const wchar_t* other, time_t now) {
  wchar_t section[260];
  if (!PushNotificationSection(n, section)) return;
  WritePushSeconds(section, mark, now);
  DeleteSetting(section, other);
}

}  // namespace

bool GetNotificationsAddress(wchar_t* address520) { return MakeMakerPageUrl(L_SERVER_CONTENT, kPushFilePath, address520, 520); }

// Fails with an empty path if the data folder is unknown or doesn't exist; the folder isn't
// created here.
bool GetNotificationsFilePath(wchar_t* path260) {
  wchar_t folder[260] = L"";
  GetAppDataFolder(folder);
  if (!folder[0] || !PathExists(folder)) {
    path260[0] = 0;
    return false;
  }
  JoinPath(path260, folder, L"notifications-en.txt");
  return true;
}

// Returns true when a file is ready to read, either fetched now or kept from a recent poll.
// Failure to store a new download gives false, even if an older file is still there.
bool FetchNotificationsFile(LCancelCheck& cancel, wchar_t* path260) {
  if (!GetNotificationsFilePath(path260)) return false;
  const time_t polled = ReadPushSeconds(kPushSection, L"Polled");
  const time_t now = time(nullptr);
  // Within the poll interval the server isn't asked again and the stored file, if there is one, is
  // used.
  if (polled > 0 && now - polled <= L_PUSH_POLL_SECONDS) return PathExists(path260);
  // Without a content server nothing is asked and nothing is noted.
  wchar_t address[520];
  if (!GetNotificationsAddress(address)) return false;
  wchar_t folder[260], temporary[260];
  GetParentFolder(folder, path260);
  // The download goes to a temporary file in the same folder and replaces the old one only when
  // complete, so a broken transfer can't damage the stored list.
  if (!MakeUniqueFilePath(folder, temporary, L".tmp")) return false;
  const int result = HttpDownloadUrl(cancel, address, temporary, true);
  bool stored = false;
  if (result != 1) {
    // Any result but 1 notes the poll, so a failed download also waits out the interval. Result 1
    // leaves the old time, and the next run may ask at once.
    WritePushSeconds(kPushSection, L"Polled", now);
    if (result == 0) stored = MoveFileReplace(temporary, path260);
    if (result != 0) LogText(L"Notifications: the download failed");
  }
  // Runs for every download result, so an unfinished temporary file is not left behind.
  DeleteFileRetry(500, temporary);
  return stored;
}

// Fills n from one line of parameters and clears *keep if the line depends on a key this program
// doesn't know.
void ParseNotificationLine(LPushNotification* n, const wchar_t* line, bool* keep) {
  n->Reset();
  *keep = true;
  LStringMap entries;
  ParseParamStringW(&entries, line);
  // Points into entries, which must stay alive until the list of names has been checked below.
  const wchar_t* vital = L"";
  LStringMap unknown;
  LStringMapIterator it;
  for (bool more = it.Begin(entries); more; more = it.Next()) {
    const wchar_t* key = it.GetKey();
    const wchar_t* value = it.GetValue();
    if (wcscmp(key, L"id") == 0) CopyPushField(n->identifier, value);
    else if (wcscmp(key, L"os") == 0) n->osKind = LPushNotification::OsKindFromName(value);
    else if (wcscmp(key, L"osmin") == 0) n->osVersionLow = _wtoi(value);
    else if (wcscmp(key, L"osmax") == 0) n->osVersionHigh = _wtoi(value);
    else if (wcscmp(key, L"appmin") == 0) n->appVersionLow = _wtoi(value);
    else if (wcscmp(key, L"appmax") == 0) n->appVersionHigh = _wtoi(value);
    else if (wcscmp(key, L"svnmin") == 0) n->buildLow = _wtoi(value);
    else if (wcscmp(key, L"svnmax") == 0) n->buildHigh = _wtoi(value);
    else if (wcscmp(key, L"datemin") == 0) CopyPushField(n->firstDate, value);
    else if (wcscmp(key, L"datemax") == 0) CopyPushField(n->lastDate, value);
    else if (wcscmp(key, L"vital") == 0) vital = value;
    else if (wcscmp(key, L"body") == 0) CopyPushField(n->body, value);
    else if (wcsncmp(key, L"btn", 3) == 0 && (key[3] == L'1' || key[3] == L'2') && IsKnownPushKey(key)) {
      // The digit selects the button, so btn1act goes to index 0, and key + 4 is the remainder,
      // here act. The exact check above sends a name such as btn1foo to the unknown keys.
      LPushNotificationButton& button = n->buttons[key[3] - L'1'];
      if (wcscmp(key + 4, L"act") == 0) button.action = PushActionFromName(value);
      else if (wcscmp(key + 4, L"label") == 0) CopyPushField(button.label, value);
      else button.data.Assign(value);
    } else {
      unknown.Insert(key, L"");
    }
  }
  // Done after the loop because a button's action and data may arrive in either order.
  for (LPushNotificationButton& button : n->buttons) ReadPushButtonData(&button);
  // Every entry of "vital" that this line holds but this program does not
  // know hides the whole line.
  const wchar_t* cursor = vital;
  while (*cursor) {
    const wchar_t* end = wcschr(cursor, L',');
    const size_t length = end ? size_t(end - cursor) : wcslen(cursor);
    wchar_t name[260];
    // Names longer than the buffer are compared by their first 259 characters.
    const size_t take = length < 259 ? length : 259;
    wmemcpy(name, cursor, take);
    name[take] = 0;
    // Blanks around a name do not count.
    wchar_t* first = name;
    while (*first && iswspace(*first)) ++first;
    for (size_t k = wcslen(first); k > 0 && iswspace(first[k - 1]); --k) first[k - 1] = 0;
    // A line with a key color and vital set to "osmin, color" is hidden: osmin is known, but color
    // is in the unknown set. A vital name that the line doesn't contain has no effect.
    if (first[0] && unknown.Find(first)) *keep = false;
    cursor = end ? end + 1 : cursor + length;
  }
}

// False means the end of the list, which is the end of the file or the first empty line. A line
// that can't be converted returns true with n reset, so reading goes on.
bool ReadNotificationRecord(LPushNotification* n, LFile& file, bool* keep) {
  n->Reset();
  *keep = true;
  LStringA line;
  if (!ReadLineA(file, &line) || line.length == 0) return false;
  const int units = MultiByteToWideChar(CP_UTF8, 0, line.buffer, line.length, nullptr, 0);
  LString wide;
  // One extra unit holds the terminator, since converting by explicit length doesn't write one.
  if (units <= 0 || !wide.InitCapacity(units + 1)) return true;
  MultiByteToWideChar(CP_UTF8, 0, line.buffer, line.length, wide.buffer, units);
  wide.buffer[units] = 0;
  wide.length = units;
  ParseNotificationLine(n, wide.Text(), keep);
  return true;
}

// All conditions must hold: not yet viewed, no reminder pending, and the system, version, build
// and dates within the ranges given. An id that is empty or contains a backslash is never due, as
// its answer couldn't be recorded.
bool IsNotificationDue(const LPushNotification& n, time_t now) {
  wchar_t section[260];
  if (!PushNotificationSection(n, section)) return false;
  if (PushSectionExists(section)) {
    if (ReadPushSeconds(section, L"Viewed") > 0) return false;
    const time_t later = ReadPushSeconds(section, L"RemindLater");
    // A postponed notification stays quiet until L_PUSH_REMIND_SECONDS have passed since it was
    // marked.
    if (later > 0 && later + L_PUSH_REMIND_SECONDS > now) return false;
  }
  if (n.osKind != L_PUSH_OS_ANY && n.osKind != L_PUSH_OS_WIN) return false;
  // Versions are written as major * 100 + minor, so 601 means 6.1.
  if (n.osVersionLow > 0 && !IsWindowsVersionOrLater(DWORD(n.osVersionLow / 100), DWORD(n.osVersionLow % 100)))
    return false;
  if (n.osVersionHigh != INT_MAX &&
      IsWindowsVersionOrLater(DWORD(n.osVersionHigh / 100), DWORD(n.osVersionHigh % 100 + 1)))
    return false;
  if (n.appVersionLow > 0 && L_PUSH_APP_VERSION < n.appVersionLow) return false;
  if (L_PUSH_APP_VERSION > n.appVersionHigh) return false;
  if (n.buildLow > 0 && L_PUSH_BUILD < n.buildLow) return false;
  if (n.buildHigh != INT_MAX && L_PUSH_BUILD > n.buildHigh) return false;
  time_t limit = 0;
  if (n.firstDate[0] && (!PushDateAt(n.firstDate, L"0:0:0", &limit) || now < limit)) return false;
  // The last date counts through 23:59:59 local time, so the whole day is included. A date that
  // can't be read makes the notification not due.
  if (n.lastDate[0] && (!PushDateAt(n.lastDate, L"23:59:59", &limit) || now > limit)) return false;
  return true;
}

void MarkNotificationViewed(const LPushNotification& n, time_t now) {
  MarkPushNotification(n, L"Viewed", L"RemindLater", now);
}

void MarkNotificationRemindLater(const LPushNotification& n, time_t now) {
  MarkPushNotification(n, L"RemindLater", L"Viewed", now);
}

// Offers at most one notification per run. It is copied into shared before the host is told, so
// the host can read it there after the worker's own list is gone.
void RunPushNotificationWorker(LCancelCheck& stop, LPushNotificationHost& host, LPushNotification* shared) {
  const int delay = ReadSettingInt(kPushSection, L"StartDelayMs", int(kPushStartDelayMs));
  // A configured delay outside 0 to 3600000 ms, one hour, falls back to the default.
  if (stop.Wait(delay >= 0 && delay <= 3600000 ? DWORD(delay) : kPushStartDelayMs) == L_WAIT_CANCELLED) return;
  wchar_t path[260];
  if (!FetchNotificationsFile(stop, path)) return;
  LPushNotification* kept = nullptr;
  // Tail points at the link to fill next, which keeps the list in file order; that order decides
  // which due notification comes first.
  LPushNotification** tail = &kept;
  {
    LFile file;
    if (!file.OpenForRead(path, 1000)) return;
    while (!stop.IsCancelled()) {
      LPushNotification* n = new (std::nothrow) LPushNotification;
      bool keep = false;
      if (!n || !ReadNotificationRecord(n, file, &keep)) {
        delete n;
        break;
      }
      if (!keep) {
        delete n;
        continue;
      }
      *tail = n;
      tail = &n->next;
    }
  }
  while (!stop.IsCancelled()) {
    const LPushNotification* due = nullptr;
    // Tested afresh in each round, since dates and reminder times can come due while the worker
    // waits.
    for (const LPushNotification* n = kept; n && !due; n = n->next)
      if (IsNotificationDue(*n, time(nullptr))) due = n;
    if (due && host.CanOfferNotification()) {
      // Shared keeps its own link across the assignment, so it can't end up pointing into the list
      // deleted below.
      LPushNotification* link = shared->next;
      *shared = *due;
      shared->next = link;
      host.OfferNotification();
      break;
    }
    if (stop.Wait(kPushRetryMs) == L_WAIT_CANCELLED) break;
  }
  DeleteNotificationList(&kept);
}
