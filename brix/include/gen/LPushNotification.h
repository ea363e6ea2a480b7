// One notification of the maker's notification feed, as the product layer
// parses it (the feed's key names belong there).
#pragma once

#include <cstdint>

#include "gen/LString.h"

enum : int {
  L_PUSH_ACTION_NONE = 0,
  L_PUSH_ACTION_WEBPAGE = 1,
  L_PUSH_ACTION_INSTALL = 2,
  L_PUSH_ACTION_LATER = 3,
  L_PUSH_ACTION_UNKNOWN = -1
};

struct LPushNotificationButton {
  int32_t action;  // L_PUSH_ACTION_...
  wchar_t label[260];
  LString data;  // the address of a web page, the parameters of an installation
  wchar_t installer[260];
  wchar_t product[260];
  uint8_t formerMaker;  // the product may be registered under the maker's former name

  // Action 0, empty label and data, the installation cleared.
  LPushNotificationButton();
  // As constructed, but the data keeps its buffer.
  void Reset();
};

enum : int { L_PUSH_OS_ANY = 0, L_PUSH_OS_MAC = 1, L_PUSH_OS_WIN = 2, L_PUSH_OS_UNKNOWN = -1 };

struct LPushNotification {
  LPushNotification* next;
  wchar_t identifier[260];
  int32_t osKind;  // L_PUSH_OS_...
  int32_t osVersionLow, osVersionHigh;
  int32_t appVersionLow, appVersionHigh;
  int32_t buildLow, buildHigh;
  wchar_t firstDate[260];
  wchar_t lastDate[260];
  int32_t dayCountLow, dayCountHigh;
  wchar_t body[260];
  LPushNotificationButton buttons[2];

  LPushNotification();
  // Ranges 0..INT_MAX, OS kind 0, texts empty, buttons reset.
  void Reset();
  // An identifier and a body, a known OS kind, ordered ranges, and no second
  // button without a first.
  bool IsValid() const;
  // "mac" 1, "win" 2, "" 0, anything else -1.
  static int OsKindFromName(const wchar_t* name);
};

// Deletes every notification of the list (heap records), front to back; the
// head ends null.
void DeleteNotificationList(LPushNotification** head);
