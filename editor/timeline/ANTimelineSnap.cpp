/*
 * Finds the offset that pulls dragged times onto nearby targets, and answers whether to snap at
 * all. A check function decides while one is set; otherwise the stored setting is read at each
 * call.
 */
#include "ANTimelineSnap.h"

#include <windows.h>

#include <cstdlib>

#include "gen/LSettings.h"
#include "ui/controls/LTimeRuler.h"

namespace {

ANSnappingCheck gSnappingCheck = nullptr;

}  // namespace

int32_t SnapTimes(const std::vector<int32_t>& dragged, const LTimeRuler& view, const std::vector<int32_t>& targets) {
  if (dragged.empty() || targets.empty()) return 0;
  // The reach is a time, so it shrinks as the ruler zooms in. With a reach of 200 ms, a dragged
  // 1000 and targets 900 and 1150 give -100.
  const int64_t reach = int64_t(view.XToTime(10)) - view.XToTime(0);
  int32_t result = 0;
  bool found = false;
  int32_t chosen = 0;
  for (const int32_t a : dragged) {
    for (const int32_t b : targets) {
      if (a == b) continue;
      const int64_t f = std::llabs(int64_t(a) - b);
      if (f > reach) continue;
      if (!found || f < std::llabs(int64_t(a) - chosen)) {
        result = b - a;
        chosen = b;
        found = true;
      }
    }
  }
  return result;
}

bool TimelineSnappingOn() {
  return gSnappingCheck ? gSnappingCheck() : ReadSettingBool(L"Settings", L"EnableSnapping", true);
}

// GetKeyState is negative while the key is down.
bool TimelineSnaps() { return TimelineSnappingOn() && GetKeyState(VK_SHIFT) >= 0; }

void SetTimelineSnapping(bool on) {
  WriteSettingBool(L"Settings", L"EnableSnapping", on);
  // From now on the setting as stored decides, for the timeline and the
  // canvas alike.
  gSnappingCheck = nullptr;
}

ANSnappingCheck SetTimelineSnappingCheck(ANSnappingCheck check) {
  const ANSnappingCheck previous = gSnappingCheck;
  gSnappingCheck = check;
  return previous;
}
