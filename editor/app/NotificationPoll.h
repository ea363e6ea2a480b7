// The worker "LPNC" that fetches the maker's notifications and hands one to
// the main window (product/LPushNotifications.h), and the main window's side
// of it: the info bar's commands 810 (show), 811 and 812 (the buttons) and
// 813 (close).
#pragma once

#include <windows.h>

#include "gen/LPushNotification.h"
#include "gen/LThread.h"
#include "product/LPushNotifications.h"

class LMainFrame;

class LNotificationPollThread : public LThread, private LPushNotificationHost {
 public:
  LNotificationPollThread() : LThread(L"LPNC") {}
  ~LNotificationPollThread();

  void SetOwner(LMainFrame* owner);
  LMainFrame* Owner() const { return owner_; }
  // Starts the worker at the lowest priority for the owner's window; false
  // without an owner window or when the thread cannot start.
  bool StartPolling();
  void Run() override;

  // The notification handed to the main window (written by the worker
  // before it posts 810, read on the UI thread after).
  LPushNotification& Shared() { return shared_; }

 private:
  bool CanOfferNotification() override;
  void OfferNotification() override;

  LMainFrame* owner_ = nullptr;
  HWND window_ = nullptr;
  LPushNotification shared_;
};

// The commands 810 to 813 of the info bar for the frame; false for any other
// id.
bool OnNotificationCommand(UINT id, LMainFrame* frame);

// The index of a notification button's action among "" (0), "webpage" (1),
// "install" (2) and "later" (3); -1 for any other name or null.
int NotificationActionIndex(const char* name);
