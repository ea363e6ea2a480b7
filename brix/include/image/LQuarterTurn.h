// Block copies that turn pixels a quarter turn (rows and columns exchanged),
// for rotating images and rectangles by multiples of 90 degrees, and a
// small vector helper of the same raster code.
#pragma once

#include "gen/LGeometry.h"

#include <cstdint>

// Both kernels copy a source block of W columns and H rows into a
// destination block of H columns and W rows; `destinationRows` is W,
// `destinationColumns` H, `step` the pixel size in bytes (1 to 4; pixels are
// copied whole, no format change). Strides are in bytes and may be negative.
// False, copying nothing, for a step outside 1..4, a null address or a
// negative count.
//
// Clockwise: destination (x, y) = source (y, H - 1 - x); `source` is the
// block's bottom-left pixel.
bool RotateBlockClockwise(intptr_t sourceStride, intptr_t destinationStride, uint8_t* destination,
                          int destinationRows, int destinationColumns, const uint8_t* source, int step);
// Counter-clockwise: destination (x, y) = source (W - 1 - y, x); `source`
// is the block's top-right pixel.
bool RotateBlockCounterClockwise(intptr_t sourceStride, intptr_t destinationStride, uint8_t* destination,
                                 int destinationRows, int destinationColumns, const uint8_t* source, int step);

// (x, y) divided by its length (taken in extended precision); a zero vector
// comes back unchanged.
LPointF NormalizeVector2(float x, float y);
