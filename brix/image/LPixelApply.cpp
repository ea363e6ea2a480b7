/*
 * Passes each pixel of a 32-bit image through a callback and stores the result in place, returning
 * 0, or 2 if the arguments or image are refused before any pixel changes.
 */
#include "image/LPixelApply.h"

#include <cstring>

int ApplyToEveryPixel(LImage* image, LPixelRoutine routine, void* context) {
  if (!image || !routine || !image->IsValid()) return 2;
  if (image->format != L_PIXEL_FORMAT_BGRA32 && image->format != L_PIXEL_FORMAT_RGBA32) return 2;
  uint8_t* bits = image->GetBits();
  if (!bits || image->stride0 < image->width * 4) return 2;
  for (int y = 0; y < image->height; y++) {
    uint8_t* row = bits + size_t(y) * size_t(image->stride0);
    for (int x = 0; x < image->width; x++) {
      uint32_t pixel;
      memcpy(&pixel, row + 4 * x, 4);
      pixel = routine(pixel, context);
      memcpy(row + 4 * x, &pixel, 4);
    }
  }
  return 0;
}
