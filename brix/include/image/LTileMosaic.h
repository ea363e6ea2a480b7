// The tile-mosaic filter.
#pragma once

#include <cstdint>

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
// alpha). 0 done, 1 cancelled, 2 failed (invalid image, tile size not
// positive, no memory, or no GDI+ to draw the tile shape: GDI+ must have
// been started).
int ApplyTileMosaic(LImage& image, const LTileMosaicParams& params, LCancelCheck& cancel);
