// Hidden windows through which other threads call into the thread that
// created the window. The callbacks run on the creating thread while it
// pumps messages; the posting thread only allocates the copy of the data.
#pragma once

#include <windows.h>

#include <cstdint>

// A hidden window of class "LQueuedNotifyDataHandler". Window objects embed
// one and override OnNotify.
class LNotifyWindow {
 public:
  // The largest data block PostData accepts, in bytes.
  static constexpr uint32_t kMaxDataSize = 50000;

  LNotifyWindow();
  // Frees the blocks of notifications still queued for the window, then
  // destroys it. Call on the thread that created the object.
  virtual ~LNotifyWindow();
  LNotifyWindow(const LNotifyWindow&) = delete;
  LNotifyWindow& operator=(const LNotifyWindow&) = delete;

  // From any thread: copies size bytes of data and has OnNotify (code, the
  // copy, size) called on the window's thread. False (nothing posted) for
  // null data, more than kMaxDataSize bytes, no window or a failed post.
  bool PostData(uint32_t size, uint32_t code, const void* data);
  // From any thread: has OnNotify (code, null, 0) called on the window's
  // thread. False when there is no window or the post failed.
  bool PostCode(uint32_t code);

  HWND Window() const { return window_; }

 protected:
  // Runs on the window's thread; data is valid during the call only.
  virtual void OnNotify(uint32_t code, const void* data, uint32_t size) = 0;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
};

// A message-only window of class "LTQN": Post from any thread has
// OnQueueNotify run on the window's thread.
class LThreadQueueNotify {
 public:
  LThreadQueueNotify();
  virtual ~LThreadQueueNotify();
  LThreadQueueNotify(const LThreadQueueNotify&) = delete;
  LThreadQueueNotify& operator=(const LThreadQueueNotify&) = delete;

  // False when there is no window or the post failed.
  bool Post();

  HWND Window() const { return window_; }

 protected:
  virtual void OnQueueNotify() = 0;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
};
