// Drives the modal message boxes and dialogs of the tests as a user would:
// a thread timer on the UI thread (it runs inside every modal loop, nested
// ones too) looks for a visible window of the thread with the expected
// title, reads what it shows, and then presses keys (through the system's
// input queue) or clicks (mouse input at the control's centre).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "KMouseInput.h"

namespace ktest {

// A key or a click for a box, which is brought to the front first.
inline void Press(HWND box, WORD key) {
  if (GetForegroundWindow() != box) SetForegroundWindow(box);
  PressKey(key);
}

inline void Click(HWND box, HWND control) {
  if (GetForegroundWindow() != box) SetForegroundWindow(box);
  ClickControl(control);
}

inline std::wstring TextOf(HWND window) {
  wchar_t text[1024] = {};
  if (window) GetWindowTextW(window, text, 1024);
  return text;
}

inline std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  if (window) GetClassNameW(window, name, 64);
  return name;
}

// The child windows of class "Button" (all depths), in enumeration order.
inline std::vector<HWND> ButtonsOf(HWND box) {
  std::vector<HWND> found;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM data) -> BOOL {
        if (_wcsicmp(ClassOf(child).c_str(), L"Button") == 0)
          reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// A child (any depth) by id.
inline HWND ChildById(HWND box, int id) {
  struct Search {
    int id;
    HWND found;
  } search = {id, nullptr};
  EnumChildWindows(
      box,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (GetDlgCtrlID(child) == s->id && IsWindowVisible(child)) {
          s->found = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A control's rectangle in its top-level window's client coordinates.
inline RECT ClientRectOf(HWND control, HWND box) {
  RECT r = {};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

class BoxDriver {
 public:
  // Called on every tick (30 ms) while the box of that title is shown; tick
  // counts from 0 for that box. A box still open after about 6 s is ended
  // with IDCANCEL and counted as stuck.
  using Step = std::function<void(HWND box, int tick)>;

  BoxDriver() {
    Current() = this;
    timer_ = SetTimer(nullptr, 0, 30, &Tick);
  }
  ~BoxDriver() {
    KillTimer(nullptr, timer_);
    Current() = nullptr;
  }
  BoxDriver(const BoxDriver&) = delete;
  BoxDriver& operator=(const BoxDriver&) = delete;

  void Expect(const std::wstring& title, Step step) { entries_.push_back({title, std::move(step)}); }
  // The boxes that were found, and those that had to be ended.
  int Seen() const {
    int n = 0;
    for (const Entry& e : entries_) n += e.box != nullptr;
    return n;
  }
  int Stuck() const { return stuck_; }

 private:
  struct Entry {
    std::wstring title;
    Step step;
    HWND box = nullptr;
    int ticks = 0;
    bool done = false;
    bool running = false;
  };

  static BoxDriver*& Current() {
    static BoxDriver* current = nullptr;
    return current;
  }

  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    BoxDriver* driver = Current();
    if (!driver) return;
    for (size_t i = 0; i < driver->entries_.size(); ++i) {
      Entry& e = driver->entries_[i];
      if (e.done || e.running) continue;
      if (e.box && !IsWindow(e.box)) {
        e.done = true;  // the box has closed
        continue;
      }
      if (!e.box) e.box = driver->Find(e.title);
      if (!e.box || !IsWindowVisible(e.box)) continue;
      const int tick = e.ticks++;
      if (tick > 200) {
        ++driver->stuck_;
        e.done = true;
        EndDialog(e.box, IDCANCEL);
        continue;
      }
      // A step may open a nested box, whose modal loop runs this timer again.
      e.running = true;
      driver->entries_[i].step(e.box, tick);
      driver->entries_[i].running = false;
      return;
    }
  }

  HWND Find(const std::wstring& title) const {
    struct Search {
      const std::wstring* title;
      HWND found;
    } search = {&title, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
          auto* s = reinterpret_cast<Search*>(data);
          if (IsWindowVisible(window) && TextOf(window) == *s->title) {
            s->found = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  std::vector<Entry> entries_;
  UINT_PTR timer_ = 0;
  int stuck_ = 0;
};

}  // namespace ktest
