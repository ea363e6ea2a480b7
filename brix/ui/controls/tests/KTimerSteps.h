// Steps run one after the other from a timer of the thread (every 250 ms),
// inside whatever message loop runs then: a menu's or a balloon's own loop.
#pragma once

#include <windows.h>

#include <functional>
#include <utility>
#include <vector>

namespace ktest {

class TimerSteps {
 public:
  explicit TimerSteps(std::vector<std::function<void()>> steps, UINT everyMs = 250) : steps_(std::move(steps)) {
    current() = this;
    id_ = SetTimer(nullptr, 0, everyMs, &TimerSteps::Fire);
  }
  ~TimerSteps() {
    KillTimer(nullptr, id_);
    current() = nullptr;
  }
  TimerSteps(const TimerSteps&) = delete;
  TimerSteps& operator=(const TimerSteps&) = delete;

 private:
  static TimerSteps*& current() {
    static TimerSteps* steps = nullptr;
    return steps;
  }
  static void CALLBACK Fire(HWND, UINT, UINT_PTR, DWORD) {
    TimerSteps* self = current();
    if (!self || self->next_ >= self->steps_.size()) return;
    self->steps_[self->next_++]();
  }
  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
  UINT_PTR id_ = 0;
};

}  // namespace ktest
