#include "NotificationPoll.h"

#include "gen/LLog.h"

#include <atomic>
#include <cstring>

bool LNotificationPollThread::StartPolling() {
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) LogText(L"server notifications: not available");
  return false;
}

int NotificationActionIndex(const char* name) {
  static const char* const kActions[] = {"", "webpage", "install", "later"};
  if (!name) return -1;
  for (int i = 0; i < 4; ++i)
    if (strcmp(name, kActions[i]) == 0) return i;
  return -1;
}
