// Runs a per-pixel colour routine over a 32-bit image in place.
#pragma once

#include "image/LImage.h"

#include <cstdint>

// The routine takes a pixel as a 32-bit word (bytes in the image's own
// order) and answers its new value.
using LPixelRoutine = uint32_t (*)(uint32_t pixel, void* context);

// Applies the routine to every pixel of a BGRA32 or RGBA32 image. 0 when
// done; 2 when the image is invalid, not 32-bit, or its pixels cannot be
// made.
int ApplyToEveryPixel(LImage* image, LPixelRoutine routine, void* context);
