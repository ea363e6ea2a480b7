// Real input from a driver thread to the windows of a test's own thread,
// settled instead of slept on: after each press the driver waits until the
// windows' thread has taken the release from its queue and handled it, so
// that a loaded machine only makes the steps slower.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>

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
    hook_ = SetWindowsHookExW(WH_GETMESSAGE, &CountReleases, nullptr, GetCurrentThreadId());
    // A window of this thread that outlives the dialogs the input ends.
    window_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }
  ~InputSettler() {
    if (window_) DestroyWindow(window_);
    if (hook_) UnhookWindowsHookEx(hook_);
  }
  InputSettler(const InputSettler&) = delete;
  InputSettler& operator=(const InputSettler&) = delete;

  // From the driver thread: sends the input (which ends with a release of a
  // button or a key) and waits until the windows' thread has taken that
  // release and asks for messages again (a modal loop the release opened
  // answers too).
  void Settle(const std::function<void()>& send) const {
    const long before = releases_;
    send();
    WaitUntil([&] { return releases_ > before; });
    DWORD_PTR ignored;
    if (window_) SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &ignored);
  }

 private:
  static LRESULT CALLBACK CountReleases(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE &&
        (message->message == WM_LBUTTONUP || message->message == WM_KEYUP || message->message == WM_SYSKEYUP)) {
      ++releases_;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }

  static inline std::atomic<long> releases_{0};
  HHOOK hook_ = nullptr;
  HWND window_ = nullptr;
};

}  // namespace ktest
