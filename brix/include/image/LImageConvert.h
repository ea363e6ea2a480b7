// Whole-image pixel-format conversion through a 13 x 13 table of converters,
// with BGRA32 as the pivot for pairs that have no converter of their own.
#pragma once

class LImage;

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
