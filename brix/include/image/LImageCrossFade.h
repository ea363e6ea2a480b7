// Mixing two images of one format and size into a third.
#pragma once

#include "gen/LResult.h"

class LImage;

// Every channel (every sample for I420) becomes first x (1 - x) + second x x,
// truncated toward zero. All three images must share one format and size and
// x must lie in 0..1, else L_FAILED. BGRA32, BGR24, RGB565 and I420 mix in
// their own format; other formats mix in BGRA32, and the destination becomes
// a BGRA32 image of its size.
LResult CrossFadeImages(LImage& first, LImage& second, LImage& destination, float x);
