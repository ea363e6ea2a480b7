// DVD subpicture units: the run-length encoded 2-bit pictures and display
// commands of a disc's subtitle and menu highlight streams.
//
// Stand-in: disc authoring is not built yet. EncodeDvdSubpicture reports
// that the encoder is not available (-1) and writes nothing, so bitmap
// subtitles produce no packets.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

// The capacity of a subpicture packet buffer.
constexpr uint32_t L_SUBPICTURE_BUFFER_BYTES = 900000;

// Encodes a description with exactly one bitmap rectangle into buffer (of
// L_SUBPICTURE_BUFFER_BYTES); answers the size written, or -1 when it could
// not be encoded.
inline int EncodeDvdSubpicture(uint8_t* buffer, const AVSubtitle* description) {
  (void)buffer;
  (void)description;
  return -1;
}

// True while EncodeDvdSubpicture is a stand-in.
constexpr bool L_DVD_SUBPICTURE_STAND_IN = true;
