// DVD sub-picture units (SPUs): the run-length coded 2-bit pictures and
// display commands of a disc's subtitle and menu highlight streams, and the
// highlight information that a menu VOBU's PCI carries for its buttons.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

// The capacity of a subpicture packet buffer.
constexpr uint32_t L_SUBPICTURE_BUFFER_BYTES = 900000;

// One SPU from a 4-colour picture (one byte a pixel, 0..3; other values
// count as 0; rows `stride` bytes apart) shown at x, y: the top field
// (rows 0, 2, ...) and bottom field (rows 1, 3, ...) of height / 2 rows
// each, coded as colour code 3 - value, and one control sequence that shows
// it at once, fully transparent outside the highlights. The display area
// covers the rows coded (an odd last row is left out). Answers the bytes
// written to out, or -1 when the picture is empty, lies outside the 12-bit
// coordinates, or the unit would not fit `capacity` with room to spare
// (half the pixel count plus 21).
int EncodeDvdSpu(uint8_t* out, size_t capacity, const uint8_t* pixels, int32_t stride, int32_t x, int32_t y,
                 int32_t width, int32_t height);

// Encodes a description with exactly one bitmap rectangle into buffer (of
// L_SUBPICTURE_BUFFER_BYTES); answers the size written, or -1 when it could
// not be encoded (several rectangles, none, or not a bitmap).
int EncodeDvdSubpicture(uint8_t* buffer, const AVSubtitle* description);
