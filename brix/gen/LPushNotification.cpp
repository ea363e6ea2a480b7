/*
 * Holds the targeting ranges, texts and buttons of a push notification, which can be chained into
 * a list through next. Reset leaves ranges that admit every non-negative number but empty texts,
 * so a notification fails IsValid until an identifier and a body are filled in.
 */
#include "gen/LPushNotification.h"

#include <climits>

LPushNotificationButton::LPushNotificationButton()
    : action(0),
      label{},
      data(),
      installer{},
      product{},
      formerMaker(0) {}

void LPushNotificationButton::Reset() {
  action = 0;
  label[0] = 0;
  // The buffer is kept for reuse and may not exist yet.
  if (data.buffer) data.buffer[0] = 0;
  data.length = 0;
  installer[0] = 0;
  product[0] = 0;
  formerMaker = 0;
}

LPushNotification::LPushNotification() : next(nullptr), identifier{}, firstDate{}, lastDate{}, body{} { Reset(); }

// Leaves next alone, so a notification can be reset while it is linked in a list.
void LPushNotification::Reset() {
  osVersionHigh = appVersionHigh = buildHigh = dayCountHigh = INT_MAX;
  identifier[0] = firstDate[0] = lastDate[0] = body[0] = 0;
  osKind = 0;
  osVersionLow = appVersionLow = buildLow = dayCountLow = 0;
  for (LPushNotificationButton& button : buttons) button.Reset();
}

bool LPushNotification::IsValid() const {
  if (!identifier[0] || !body[0]) return false;
  if (osKind != L_PUSH_OS_ANY && osKind != L_PUSH_OS_MAC && osKind != L_PUSH_OS_WIN) return false;
  if (osVersionHigh < osVersionLow || appVersionHigh < appVersionLow || buildHigh < buildLow ||
      dayCountHigh < dayCountLow)
    return false;
  // Buttons fill from the front: a second one without a first is invalid.
  return buttons[0].action != 0 || buttons[1].action == 0;
}

// Case-sensitive; a missing name means no restriction, while an unrecognised one gets its own
// value.
int LPushNotification::OsKindFromName(const wchar_t* name) {
  if (!name || !name[0]) return L_PUSH_OS_ANY;
  if (wcscmp(name, L"mac") == 0) return L_PUSH_OS_MAC;
  if (wcscmp(name, L"win") == 0) return L_PUSH_OS_WIN;
  return L_PUSH_OS_UNKNOWN;
}

void DeleteNotificationList(LPushNotification** head) {
  if (!head) return;
  // The head moves on before each delete, so the caller's pointer ends up null.
  while (LPushNotification* first = *head) {
    *head = first->next;
    delete first;
  }
}
