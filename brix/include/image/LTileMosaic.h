// The tile-mosaic filter.
#pragma once

#include <cstdint>

#include "gen/LResult.h"

class LCancelCheck;
class LImage;

// Tile-mosaic filter: bricks or hexagons with a bevelled edge, each tile in
// the mean colour of the picture under it.
struct LTileMosaicParams {
  float tileSize = 10.0f;  // tiles per image height
  float bevel = 0.1f;      // bevel radius as a fraction of the tile height
  int32_t shape = 0;       // 0 bricks, 1 hexagons
};

// Replaces the image by its mosaic (BGRA32; a BGRA32 source keeps its
// alpha). L_FAILED for an invalid image, a tile size that is not positive,
// no memory, or no GDI+ to draw the tile shape (GDI+ must have been started).
LResult ApplyTileMosaic(LImage& image, const LTileMosaicParams& params, LCancelCheck& cancel);

// The tile mosaic as an operation: L_CANCELLED when the check says so before
// the start, L_FAILED for an invalid image, else the mosaic's result after
// progress 1.0.
LResult RunTilesOperation(const LTileMosaicParams& tiles, LCancelCheck& cancel, LImage& image);
