// A parent for the scroll view and list tests without a window: it measures
// 6 pixels per character and 13 per line (a custom window's counts without a
// dialog), and records the reports, scroll requests and invalidations that
// reach it.
#pragma once

#include <functional>
#include <vector>

#include "ui/widgets/LWidgetContainer.h"
#include "ui/widgets/LWidgetRegistry.h"

class KScrollTestParent : public LWidgetContainer {
 public:
  struct Scroll {
    bool horizontal;
    int distance;
    LWidgetRect rect;
  };

  KScrollTestParent() : LWidgetContainer(GetDesktopWidget(), 0, LWidgetRect{0, 0, 800, 600}) {
    handle = registry->Register(this);
  }
  ~KScrollTestParent() override {
    DeleteChildren();
    registry->Unregister(handle);
  }

  int ScaleX(float chars) override { return static_cast<int>(chars * 6); }
  int ScaleY(float lines) override { return static_cast<int>(lines * 13); }
  void ChildNotify(int childId, int code) override {
    reports.push_back({childId, code});
    if (onReport) onReport();
  }
  void ScrollArea(bool horizontal, int distance, const LWidgetRect& rect) override {
    scrolls.push_back({horizontal, distance, rect});
  }
  void InvalidateArea(const LWidgetRect& rect) override { invalid = invalid.Union(rect); }
  bool SetCapture(LWidgetHandle h) override {
    captureChild = h;
    captureActive = 1;
    return true;
  }
  bool ReleaseCapture() override {
    bool was = captureActive != 0;
    captureChild = 0;
    captureActive = 0;
    return was;
  }

  // Mouse events at a point of the parent's coordinates, routed as the host
  // routes them.
  int Mouse(uint32_t code, int x, int y) { return SendWidgetEvent(code, this, x, y); }
  int Click(int x, int y) {
    Mouse(L_WEVENT_LEFT_DOWN, x, y);
    return Mouse(L_WEVENT_LEFT_UP, x, y);
  }
  int Wheel(int x, int y, int delta) {
    LWidgetWheelRecord record = {x, y, delta};
    return SendWidgetEvent(L_WEVENT_WHEEL, this, reinterpret_cast<intptr_t>(&record), sizeof record);
  }

  std::vector<std::pair<int, int>> reports;
  // Run at each report (a test's owner reacting to it).
  std::function<void()> onReport;
  std::vector<Scroll> scrolls;
  LWidgetRect invalid;
};

// A plain content leaf of a given size.
class KScrollTestBox : public LWidget {
 public:
  KScrollTestBox(LWidgetContainer* parent, int userId, const LWidgetRect& bounds) : LWidget(parent, userId, bounds) {}
  void Paint(LDrawContext&) override {}
};
