// The thread that polls the maker's server for notifications shown in the
// info bar. The server protocol and its reader are not built: the thread
// exists so that the frame's start and stop sequence is in place, but it is
// never started and says so.
#pragma once

#include "gen/LThread.h"

class LMainFrame;

class LNotificationPollThread : public LThread {
 public:
  LNotificationPollThread() : LThread(L"LPNC") {}

  void SetOwner(LMainFrame* owner) { owner_ = owner; }
  LMainFrame* Owner() const { return owner_; }
  // Not available: logs it once and starts nothing (false).
  bool StartPolling();
  void Run() override {}

 private:
  LMainFrame* owner_ = nullptr;
};

// The index of a notification button's action among "" (0), "webpage" (1),
// "install" (2) and "later" (3); -1 for any other name or null.
int NotificationActionIndex(const char* name);
