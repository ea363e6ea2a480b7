// Nearest-neighbour resampling of a source rectangle into a whole image.
#pragma once

#include "gen/LResult.h"

class LCancelCheck;
class LImage;

// Fills the destination (already made, of the source's format) from the
// source rectangle (x, y, width, height), which is first shortened to end
// inside the source: destination column i reads source column
// (int)(width x (i + 0.5) / destination width + x), rows likewise. Formats
// 0..5; others, a negative origin or a position outside the source fail.
// Checks the cancel once before starting; reports the progress 1 when done.
LResult SampleNearest(LCancelCheck& cancel, LImage& source, LImage& destination, double x, double y, double width,
                      double height);
