// Small window routines of the toolkit, the shell, the timeline and the
// panels: scroll-bar visibility, the recent-files submenu, one-shot timers
// that their targets re-arm, and a reference to a child window object.
#pragma once

#include <windows.h>

class LWindow;

// False when the window object has no window or no such scroll-bar style, or
// the system query fails; else true unless the bar is invisible or off
// screen.
bool IsHorzScrollBarVisible(const LWindow* window);
bool IsVertScrollBarVisible(const LWindow* window);

// The command whose item carries the recent-files submenu.
constexpr UINT L_COMMAND_RECENT_FILES = 9049;
// In the window's menu, destroys the submenu the recent-files item holds (if
// any) and sets the new one. True when the menu accepted it; false without a
// menu or the item (the caller then still owns the new submenu).
bool ReplaceRecentFilesSubmenu(HWND window, HMENU submenu);

// One-shot timers kept in a record {target, window}: the record's address is
// the timer's id on the window. Its procedure kills the timer and runs the
// target's tick; a repeating timer re-arms itself afterwards. The record
// must outlive its timer: stop it before the record goes.
class LTimerTarget {
 public:
  virtual void OnTimerTick() = 0;

 protected:
  ~LTimerTarget() = default;
};
struct LTimerRecord {
  LTimerTarget* target = nullptr;
  HWND window = nullptr;
};
// Kills the record's timer, stores the target and sets the timer again at
// 50 ms; each tick re-arms it, so the target ticks every 50 ms until
// stopped. False when the window refuses the timer.
bool RestartTickTimer(LTimerRecord* record, LTimerTarget* target);
// Kills the timer and sets it again at ms for one tick (the target may
// start it again from its tick). False when the window refuses the timer.
bool StartOneShotTimer(LTimerRecord* record, LTimerTarget* target, UINT ms);
// Kills the record's timer and clears its target, which is not run again
// (also when called from the target's own tick).
void StopTimerRecord(LTimerRecord* record);

// A reference to a child window object, held by the panels. Every operation
// checks that the window still exists.
class LChildWindowRef {
 public:
  explicit LChildWindowRef(LWindow* window) : window_(window) {}
  virtual ~LChildWindowRef() = default;

  // Moves and sizes the window (client of its parent); false when it is gone.
  virtual bool SetPosSize(int x, int y, int width, int height);
  // Shows or hides the window; 0 when it is gone, else the system's answer
  // (non-zero when it was visible before).
  virtual int Show(bool show);
  virtual bool IsVisible() const;
  // A new reference of the same class to the same window; null when out of
  // memory.
  virtual LChildWindowRef* Clone() const;

  LWindow* Window() const { return window_; }

 private:
  HWND Handle() const;

  LWindow* window_;
};
