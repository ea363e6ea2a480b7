// The maker's short messages inside the running program: a worker fetches
// "notifications-en.txt" from the content server at most once a week, keeps
// the lines that apply to this machine, version and date, and hands at most
// one per run to the main window, which shows it in its info bar with up to
// two buttons. What the user did with a message is remembered per id under
// the settings key "PushNotifications".
//
// File: UTF-8, one notification a line, a parameter string each ("id",
// "os", "osmin", "osmax", "appmin", "appmax", "svnmin", "svnmax", "datemin",
// "datemax", "vital", "body", "btn1act", "btn1label", "btn1data", and the
// same for "btn2"); reading stops at the first empty line.
//
// The file comes from the maker's content server ("ContentHost", see
// product/LMakerServers.h); the worker's first wait is the setting
// "StartDelayMs" of "PushNotifications" (5 minutes when unset).
#pragma once

#include <ctime>

#include "gen/LPushNotification.h"

class LCancelCheck;
class LFile;

// This program's version (major x 100 + minor) and build as the filters see
// them.
constexpr int L_PUSH_APP_VERSION = 948;
constexpr int L_PUSH_BUILD = 819587;
// How long a download serves, and how long "remind me later" hides.
constexpr time_t L_PUSH_POLL_SECONDS = 604800;
constexpr time_t L_PUSH_REMIND_SECONDS = 43200;

// The file's address on the content server (product/LMakerServers.h), into
// 520 units; false ("" out) when no content server is configured.
bool GetNotificationsAddress(wchar_t* address520);
// The downloaded file's path in the user's product folder (260 units).
bool GetNotificationsFilePath(wchar_t* path260);

// Makes the user's product folder; within 7 days of the last download
// ("Polled" above 0) answers whether the file is there; without a content
// server answers false and notes nothing; otherwise downloads
// it to a temporary file (a cancel stores nothing and answers false), notes
// the attempt as "Polled" and moves a complete download onto the file.
// The temporary file never stays.
bool FetchNotificationsFile(LCancelCheck& cancel, wchar_t* path260);

// Reads the next line into the notification (reset first). False at the end
// of the file or at an empty line. *keep is false when the line names, in
// "vital", a key this program does not know that the line also holds.
bool ReadNotificationRecord(LPushNotification* notification, LFile& file, bool* keep);
// The same on one line of text (UTF-16), for the line reader and the tests.
void ParseNotificationLine(LPushNotification* notification, const wchar_t* line, bool* keep);

// Whether the notification may be shown at `now`: not viewed, not reminded
// within 12 hours, meant for Windows (or any system), and the Windows
// version, program version, build and dates within its limits. An id that
// cannot name a registry key (empty, or holding a backslash) is never due.
bool IsNotificationDue(const LPushNotification& notification, time_t now);
// Both also delete the other mark. Nothing for an id that is never due.
void MarkNotificationViewed(const LPushNotification& notification, time_t now);
void MarkNotificationRemindLater(const LPushNotification& notification, time_t now);

// What the worker asks of the main window.
class LPushNotificationHost {
 public:
  virtual ~LPushNotificationHost() = default;
  // True when the main window is the foreground window and its info bar is
  // not shown.
  virtual bool CanOfferNotification() = 0;
  // The shared notification now holds the one to show: posts WM_COMMAND
  // 810 to the main window. Called from the worker.
  virtual void OfferNotification() = 0;
};

// The worker's run: waits the start delay for the stop request, fetches and
// reads the file, then every minute looks for the first due notification
// until the host can take it, copies it into *shared, offers it and ends.
// Ends at once when stopped.
void RunPushNotificationWorker(LCancelCheck& stop, LPushNotificationHost& host, LPushNotification* shared);
