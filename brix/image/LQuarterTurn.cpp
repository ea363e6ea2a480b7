#include "image/LQuarterTurn.h"

#include <cmath>
#include <cstring>

namespace {

// Tiles of this many pixels a side keep both the reads and the writes in
// short runs, so that neither image is walked a whole column at a time.
constexpr int kTile = 6;

// Copies destination pixels (x, y) for x in [x0, x1) and y in [y0, y1) from
// source + y * along + x * across, where `along` steps one destination row
// in the source and `across` one destination column.
template <int N>
void CopyArea(uint8_t* destination, intptr_t destinationStride, const uint8_t* source, intptr_t along,
              intptr_t across, int x0, int x1, int y0, int y1) {
  for (int y = y0; y < y1; ++y) {
    uint8_t* out = destination + intptr_t(y) * destinationStride + intptr_t(x0) * N;
    const uint8_t* in = source + intptr_t(y) * along + intptr_t(x0) * across;
    for (int x = x0; x < x1; ++x, out += N, in += across) memcpy(out, in, N);
  }
}

template <int N>
void TurnBlock(uint8_t* destination, intptr_t destinationStride, int rows, int columns, const uint8_t* source,
               intptr_t along, intptr_t across) {
  const int tiledRows = rows / kTile * kTile, tiledColumns = columns / kTile * kTile;
  for (int y = 0; y < tiledRows; y += kTile) {
    for (int x = 0; x < tiledColumns; x += kTile) {
      CopyArea<N>(destination, destinationStride, source, along, across, x, x + kTile, y, y + kTile);
    }
  }
  // What the tiles left: the right-hand columns of the tiled rows, then the
  // rows below them.
  CopyArea<N>(destination, destinationStride, source, along, across, tiledColumns, columns, 0, tiledRows);
  CopyArea<N>(destination, destinationStride, source, along, across, 0, columns, tiledRows, rows);
}

bool Turn(uint8_t* destination, intptr_t destinationStride, int rows, int columns, const uint8_t* source,
          intptr_t along, intptr_t across, int step) {
  if (!destination || !source || rows < 0 || columns < 0) return false;
  switch (step) {
    case 1: TurnBlock<1>(destination, destinationStride, rows, columns, source, along, across); return true;
    case 2: TurnBlock<2>(destination, destinationStride, rows, columns, source, along, across); return true;
    case 3: TurnBlock<3>(destination, destinationStride, rows, columns, source, along, across); return true;
    case 4: TurnBlock<4>(destination, destinationStride, rows, columns, source, along, across); return true;
    default: return false;
  }
}

}  // namespace

bool RotateBlockClockwise(intptr_t sourceStride, intptr_t destinationStride, uint8_t* destination,
                          int destinationRows, int destinationColumns, const uint8_t* source, int step) {
  // From the bottom-left pixel: a destination row runs up a source column,
  // the next row is the next column to the right.
  return Turn(destination, destinationStride, destinationRows, destinationColumns, source, step, -sourceStride,
              step);
}

bool RotateBlockCounterClockwise(intptr_t sourceStride, intptr_t destinationStride, uint8_t* destination,
                                 int destinationRows, int destinationColumns, const uint8_t* source, int step) {
  // From the top-right pixel: a destination row runs down a source column,
  // the next row is the next column to the left.
  return Turn(destination, destinationStride, destinationRows, destinationColumns, source, -intptr_t(step),
              sourceStride, step);
}

LPointF NormalizeVector2(float x, float y) {
  const long double length = std::sqrt(static_cast<long double>(x) * x + static_cast<long double>(y) * y);
  if (length == 0) return {x, y};
  return {static_cast<float>(x / length), static_cast<float>(y / length)};
}

