// Test-side readers of the elementary streams an outside encoder makes: an
// H.264 Annex B stream split into access units and an ADTS AAC stream split
// into raw frames. The writer tests feed their packets to the container
// writers, so these read outside bytes and refuse what they cannot split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ktest {

struct EsUnit {
  size_t offset = 0;  // of the unit's bytes in the stream
  size_t size = 0;
  bool key = false;
};

// One unit per coded picture, with the start codes and the parameter sets
// in front of it; key for a picture with an IDR slice. False for bytes that
// do not start with a start code, carry an empty or forbidden NAL unit, or
// end in units without a slice.
bool SplitH264AccessUnits(const uint8_t* data, size_t size, std::vector<EsUnit>* units);

struct AdtsFormat {
  int rate = 0;
  int channels = 0;
  uint8_t config[2] = {};  // the AudioSpecificConfig
};

// The raw frames (headers taken off). False for a frame whose header is
// damaged, whose length runs past the end, or whose format differs from the
// first frame's.
bool SplitAdtsFrames(const uint8_t* data, size_t size, std::vector<EsUnit>* frames, AdtsFormat* format);

}  // namespace ktest
