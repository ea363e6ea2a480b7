// Real input from a driver thread to the windows of a test's own thread,
// settled instead of slept on: after each press the driver waits until the
// windows' thread has taken the release from its queue and handled it, so
// that a loaded machine only makes the steps slower.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

namespace ktest {

// Waits (sleeping on the calling thread) until done() answers true or the
// limit, a minute unless told, has passed; answers done().
template <class Done>
bool WaitUntil(Done done, DWORD limitMs = 60000) {
  const ULONGLONG start = GetTickCount64();
  while (!done()) {
    if (GetTickCount64() - start >= limitMs) return done();
    Sleep(10);
  }
  return true;
}

// Made on the windows' thread, for as long as the driver runs; one at a time.
class InputSettler {
 public:
  InputSettler() {
    releases_ = 0;
    markersSeen_ = 0;
    finished_ = false;
    hook_ = SetWindowsHookExW(WH_GETMESSAGE, &Watch, nullptr, GetCurrentThreadId());
    // A window of this thread that outlives the dialogs the input ends.
    window_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    active_ = this;
  }
  ~InputSettler() {
    active_ = nullptr;
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
    if (hook_) UnhookWindowsHookEx(hook_);
  }
  InputSettler(const InputSettler&) = delete;
  InputSettler& operator=(const InputSettler&) = delete;

  // The settler that exists now, or null.
  static InputSettler* Active() { return active_; }

  // On the windows' thread, once it no longer pumps for the driver (its
  // dialog returned): the driver's settling waits end.
  void Finish() { finished_ = true; }

  // From the driver thread: sends the input (which ends with a release of a
  // button or a key), waits until the windows' thread has taken that
  // release, and then until it asks for messages again (a modal loop the
  // release opened asks too): a marker posted then is taken only after the
  // release was handled.
  void Settle(const std::function<void()>& send) {
    const long before = releases_;
    send();
    WaitUntil([&] { return releases_ > before || finished_; });
    Drain();
  }

  // From the driver thread: waits until the windows' thread has taken every
  // message posted to it before (a marker posted now is taken after them).
  void Drain() {
    const long marker = ++markersPosted_;
    if (window_ && PostMessageW(window_, WM_NULL, kMarker, marker)) {
      WaitUntil([&] { return markersSeen_ >= marker || finished_; });
    }
  }

 private:
  static constexpr WPARAM kMarker = 0x4B53;

  static LRESULT CALLBACK Watch(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE) {
      if (message->message == WM_LBUTTONUP || message->message == WM_KEYUP || message->message == WM_SYSKEYUP) {
        ++releases_;
      } else if (message->message == WM_NULL && message->hwnd == window_ && message->wParam == kMarker) {
        markersSeen_ = static_cast<long>(message->lParam);
      }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }

  static inline std::atomic<long> releases_{0};
  static inline std::atomic<long> markersSeen_{0};
  static inline std::atomic<bool> finished_{false};
  static inline HWND window_ = nullptr;
  static inline std::atomic<InputSettler*> active_{nullptr};
  long markersPosted_ = 0;
  HHOOK hook_ = nullptr;
};

// Sends input from a driver thread, settled when a settler exists.
inline void SettleInput(const std::function<void()>& send) {
  if (InputSettler* settler = InputSettler::Active())
    settler->Settle(send);
  else
    send();
}

// Runs a dialog on this thread (run) and its driver (drive) on a second
// thread, with a settler for the driver's input while the dialog runs.
template <class Run>
void RunDriven(Run run, const std::function<void()>& drive) {
  InputSettler settler;
  std::thread driver(drive);
  run();
  settler.Finish();
  driver.join();
}

}  // namespace ktest
