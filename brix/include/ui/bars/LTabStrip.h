// The tab strip: a row of tabs with scroll arrows at its ends and a close box
// on each tab. What exists so far is the part its metrics, colours, tab
// records and arrow auto-repeat need; painting and input come with the rest
// of the strip.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LString.h"
#include "ui/window/LWindowRoutines.h"

class LWindow;

// One tab of the strip, in the strip's list.
struct LTabStripTab {
  LTabStripTab* next = nullptr;
  uint8_t flag = 0;
  int32_t field = 0;
  RECT tabRect = {};
  RECT closeRect = {};
  wchar_t title[260] = {};
  LString text1;
  LString text2;
};

class LTabStrip : public LTimerTarget {
 public:
  LTabStrip() = default;
  virtual ~LTabStrip();
  LTabStrip(const LTabStrip&) = delete;
  LTabStrip& operator=(const LTabStrip&) = delete;

  // The strip's window, the owner whose dark-theme switch it follows, and
  // its height in pixels.
  void SetWindow(HWND window, LWindow* owner, int height);
  HWND Window() const { return window_; }
  int Height() const { return height_; }

  // Metrics from the strip's height h, each rounded half away from zero;
  // those marked "at least 1" are raised to 1.0 before rounding.
  int ArrowTopInset() const;     // 0.03 h, at least 1
  int ArrowTopWidth() const;     // 0.9 h
  int ArrowBottomWidth() const;  // 1.2 h
  int TabHeight() const;         // 0.78 h, at least 1
  int SelectedTabTop() const;    // 0.05 h, at least 1
  int BottomInset() const;       // 0.1 h
  int TabPadding() const;        // 0.1 h, at least 1
  // 0.7 and 0.2 x (TabHeight - 2 TabPadding), at least 1.
  int CloseBoxSize() const;
  int CloseBoxGap() const;

  // COLORREFs by the owner's dark-theme switch and whether the strip's window
  // is enabled (system colours in the light theme where the look follows
  // the system).
  COLORREF ArrowFaceColour() const;
  COLORREF ArrowGlyphColour() const;
  COLORREF TabFaceColour() const;
  COLORREF SelectedTabStartColour() const;
  COLORREF SelectedTabEndColour() const;
  COLORREF TextColour() const;

  // A new tab record: flag 1, no successor, the field and rectangles
  // cleared, the title copied (cut to 259 units), both further texts empty.
  static void InitTab(LTabStripTab* tab, const wchar_t* title);

  // Kills the arrow timer and sets it again at 10 ms; each tick runs one
  // auto-repeat step of the held arrow (AutoRepeatStep), which starts the
  // timer again while the arrow is held. False when the timer cannot be set.
  bool StartRepeatTimer();
  void StopRepeatTimer();
  void OnTimerTick() override;
  // One scroll step of the held arrow; the strip's input code overrides it.
  virtual void AutoRepeatStep() {}

 private:
  bool Dark() const;
  bool Enabled() const;

  HWND window_ = nullptr;
  LWindow* owner_ = nullptr;
  int height_ = 0;
  LTimerRecord repeatTimer_;
};
