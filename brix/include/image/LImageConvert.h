// Whole-image pixel-format conversion through a 13 x 13 table of converters,
// with BGRA32 as the pivot for pairs that have no converter of their own.
#pragma once

#include "gen/LResult.h"

class LCancelCheck;
class LImage;
class LPixelIterator;

// A converter of the table: (destination, source) -> success.
using LImageConverter = bool (*)(LImage& destination, LImage& source);

// The table entry for a pair of formats; null for pairs without their own
// converter and for values outside 0..12.
LImageConverter GetImageConverter(int sourceFormat, int destinationFormat);

// Converts the source into the destination, whose header (format, width,
// height, strides) the caller has set; the destination gets pixel memory
// for that header. False without a message when the source has no pixels,
// the sizes differ, a format is out of range, the pair is refused or a
// converter fails. The source is not changed.
bool ConvertImage(LImage& source, LImage& destination);

// Copies a width x height block pixel by pixel from one RGB format to
// another, both iterators bound to their rectangles. When cancelled, the rows
// written so far stay; L_FAILED when an iterator is already exhausted.
// The cancel check is polled about once per 100 ms of work.
using LCopyRectConvertLoop = LResult (*)(LPixelIterator& source, LPixelIterator& destination, int width, int height,
                                         LCancelCheck& cancel);

// The loop for an ordered pair of distinct RGB formats (0..6); null for any
// other pair.
LCopyRectConvertLoop SelectCopyRectConvertLoop(int sourceFormat, int destinationFormat);
