// A parent for the scroll view and list tests without a window: it measures
// 6 pixels per character and 13 per line (a custom window's counts without a
// dialog), and records the reports, scroll requests and invalidations that
// reach it.
#pragma once

#include <functional>
#include <vector>

#include "KWidgetTestSupport.h"

class KScrollTestParent : public KTestTopWidget {
 public:
  struct Scroll {
    bool horizontal;
    int distance;
    LWidgetRect rect;
  };

  KScrollTestParent() : KTestTopWidget(LWidgetRect{0, 0, 800, 600}) {}

  void ChildNotify(int childId, int code) override {
    reports.push_back({childId, code});
    if (onReport) onReport();
  }
  void ScrollArea(bool horizontal, int distance, const LWidgetRect& rect) override {
    scrolls.push_back({horizontal, distance, rect});
  }
  void InvalidateArea(const LWidgetRect& rect) override { invalid = invalid.Union(rect); }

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
