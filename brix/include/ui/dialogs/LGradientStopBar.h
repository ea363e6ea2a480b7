// The gradient stop bar of the fill dialogs: a vertical strip that shows the
// gradient, with a marker per colour stop in a column on its right. A click
// on the strip adds a stop in the current colour (at most 18), a marker is
// selected and dragged along the strip, Delete removes the selected stop
// (never the last one). Every change reaches the owner as a child
// notification (LWM_NOTIFY_BASE + code, wParam the control id) with codes the
// owner chooses; a code of 0 is not sent.
//
// The bar holds its own stops: the owner copies them from its gradient and
// back, so the toolkit knows nothing of the project's gradient type.
#pragma once

#include <windows.h>

#include "ui/draw/LColourAlpha.h"
#include "ui/draw/LCustomWindow.h"

// One stop; the bar owns the list.
struct LGradientStopBarStop {
  LGradientStopBarStop* next;
  float position;
  LColourAlpha colour;
};

class LGradientStopBar : public LCustomWindow {
 public:
  static constexpr int kMaxStops = 18;
  // The strip's blend: the stops sorted, the first colour added at 0 and the
  // last at 1.
  static constexpr int kMaxBlend = kMaxStops + 2;

  LGradientStopBar() = default;
  ~LGradientStopBar() override;

  // Binds the window and clears the stops and the selection.
  void Attach(LWindow* owner, UINT id) override;
  void SetNotifyCodes(LWindow* owner, UINT dragBegins, UINT addedOrMoved, UINT dragEnds, UINT removed);

  // A stop at the front of the list (position clamped to 0..1); null at 18
  // stops or when out of memory.
  LGradientStopBarStop* AddStop(float position, LColourAlpha colour);
  void ClearStops();
  int StopCount() const;
  LGradientStopBarStop* Stops() const { return stops_; }
  LGradientStopBarStop* Selected() const { return selected_; }
  LGradientStopBarStop* Hovered() const { return hovered_; }
  void Select(LGradientStopBarStop* stop);
  // Removes the selected stop unless dragging or it is the only one; the
  // first remaining stop becomes selected. Sends the removed code.
  bool RemoveSelected();

  // The strip: a = 0.31 lines + 3 pixels from the top and the bottom; the
  // marker column 1.67 characters wide on the right.
  int StripInset() const;
  RECT StripRect() const;
  int MarkerColumnWidth() const;
  // The strip position of a client y (not clamped).
  float PositionAtY(int y) const;
  int YOfPosition(float position) const;

  // The blend of a list of stops: up to 18 stops by position, completed with
  // the first colour at 0 and the last at 1, all opaque. The number of
  // entries; 0 without stops.
  static int BuildBlend(const LGradientStopBarStop* stops, LColourAlpha colours[kMaxBlend], float positions[kMaxBlend]);

  void Draw(LDrawContext* context) override;
  void OnMouseMove(int x, int y) override;
  void OnMouseLeave() override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  bool OnKeyDown(uint32_t key) override;

  // The colour of new stops.
  LColourAlpha newColour = {0, 255};
  bool dragging = false;
  LWindow* notifyOwner = nullptr;
  UINT dragBeginsCode = 0;
  UINT addedOrMovedCode = 0;
  UINT dragEndsCode = 0;
  UINT removedCode = 0;

 private:
  void Notify(UINT code);

  LGradientStopBarStop* stops_ = nullptr;
  LGradientStopBarStop* hovered_ = nullptr;
  LGradientStopBarStop* selected_ = nullptr;
};
