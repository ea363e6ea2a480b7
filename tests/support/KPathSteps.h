// A GDI+ path's steps as text for comparisons in tests: "type:x,y x,y|..."
// with the coordinates in %g form, "unreadable" when the path cannot be read.
#pragma once

#include <cstdio>
#include <string>

#include "ui/draw/LGraphicsPath.h"

namespace ktest {

inline std::string PathSteps(const LGraphicsPath& path) {
  LPathIterator walk(path);
  if (!walk.IsReadable()) return "unreadable";
  std::string out;
  char text[64];
  for (; !walk.AtEnd(); walk.Next()) {
    out += std::to_string(walk.SegmentType()) + ":";
    const int count = walk.SegmentPointCount();
    for (int i = 0; i < count; ++i) {
      snprintf(text, sizeof text, "%g,%g%s", walk.SegmentPoints()[i].x, walk.SegmentPoints()[i].y,
               i + 1 < count ? " " : "");
      out += text;
    }
    out += "|";
  }
  return out;
}

}  // namespace ktest
