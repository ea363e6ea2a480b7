#include "render/ANTextOutline.h"

#include <cmath>

#include "model/ANObjectText.h"
#include "ui/draw/LGraphicsPath.h"

bool IsTextSpace(wchar_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

double PopInScale(double t, double peak) {
  const double c = t < 0 ? 0 : (t > 1 ? 1 : t);
  if (c <= 0.7) {
    const double u = c * 1.4285715;
    return peak * u * u * u * (4 - 3 * u);
  }
  const double g = (c - 0.7) * 3.3333333;
  return 1 + (peak - 1) * (1 - g * g * (3 - 2 * g));
}

int FillRunBuffer(const wchar_t* text, int count, wchar_t* buffer, int capacity, int* column, int* written) {
  int out = 0;
  int used = 0;
  const int room = capacity - 1;
  while (used < count) {
    const wchar_t c = text[used];
    if (c == 9) {
      const int spaces = AN_TEXT_TAB_STOP - *column % AN_TEXT_TAB_STOP;
      if (out + spaces > room) break;
      for (int i = 0; i < spaces; ++i) buffer[out++] = L' ';
      *column += spaces;
    } else {
      if (out >= room) break;
      buffer[out++] = c;
      ++*column;
    }
    ++used;
  }
  if (capacity > 0) buffer[out < room ? out : (room > 0 ? room : 0)] = 0;
  *written = out;
  return used;
}

bool PointAtDistance(const LPointF* points, int count, ANPathPosition* position, float distance) {
  if (!points || count < 2) return false;
  float total = 0;
  for (int i = 1; i < count; ++i) {
    const float dx = points[i].x - points[i - 1].x;
    const float dy = points[i].y - points[i - 1].y;
    const float d = std::sqrt(dx * dx + dy * dy);
    total += d;
    if (total < distance || d <= 0) continue;
    const float t = (distance - (total - d)) / d;
    position->x = points[i - 1].x + t * dx;
    position->y = points[i - 1].y + t * dy;
    position->tangentX = dx / d;
    position->tangentY = dy / d;
    position->normalX = dy / d;
    position->normalY = -dx / d;
    position->degrees = std::atan2(dy, dx) * 57.29578f;
    return true;
  }
  return false;
}

bool BuildTextOutline(const LRichText&, LGraphicsPath*, const ANTextFont&, int32_t, int32_t, double, double, double) {
  return false;
}
