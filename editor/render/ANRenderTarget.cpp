#include "render/ANRenderTarget.h"

#include <cmath>

uint8_t AlphaOfOpacity(double opacity) {
  const double a = std::round(opacity * 255);
  return static_cast<uint8_t>(a < 0 ? 0 : (a > 255 ? 255 : a));
}

int EraserDabAlphaAt(double fraction) {
  // Stops every 0.1 from the centre: 255 up to 0.6, 0 from 0.7 on, linear
  // between them.
  if (fraction <= 0.6) return 255;
  if (fraction >= 0.7) return 0;
  return static_cast<int>(std::lround((0.7 - fraction) / 0.1 * 255));
}

void MakeFlameGradient(ANGradient* gradient) {
  static const struct {
    float position;
    uint32_t argb;
  } kStops[5] = {{0.0f, 0xFF1CA8FF}, {0.4f, 0xFFFFD900}, {0.52f, 0xFFFF8352}, {0.65f, 0xFFF73D0A}, {1.0f, 0xFF020303}};
  gradient->ClearStops();
  for (const auto& s : kStops) {
    ANColor c;
    c.red = ((s.argb >> 16) & 0xFF) / 255.0;
    c.green = ((s.argb >> 8) & 0xFF) / 255.0;
    c.blue = (s.argb & 0xFF) / 255.0;
    if (!gradient->AppendStop(c, s.position)) return;
  }
}
