// A GDI+ path's steps as text for comparisons in tests: "type:x,y x,y|..."
// with the coordinates in %g form, "unreadable" when the path cannot be read.
#pragma once

#include <cstdio>
#include <string>

#include "ui/draw/LGraphicsPath.h"

namespace ktest {

inline std::string PathSteps(const LGraphicsPath& path) {
  LGraphicsPathWalker walker;
  if (!walker.Attach(path)) return "unreadable";
  std::string out;
  LPathStep step;
  char text[64];
  while (walker.Next(&step)) {
    out += std::to_string(step.type) + ":";
    for (int i = 0; i < step.count; ++i) {
      snprintf(text, sizeof text, "%g,%g%s", step.points[i].x, step.points[i].y,
               i + 1 < step.count ? " " : "");
      out += text;
    }
    out += "|";
  }
  return out;
}

}  // namespace ktest
