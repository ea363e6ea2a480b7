// ".moh" files: parts of 11,025 Hz mono sound coded by a second-order
// adaptive predictor with residuals of a width given per group of eight.
//
// Opening decodes every part into a 16-bit PCM file of its own in a
// temporary folder and plays the parts one after the other. The part files
// get names no other opening uses (also in another process), and each is
// deleted when its stream goes (the system removes it even when the program
// ends without releasing it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/LSampleStream.h"

class LFile;

// The decoding state of one part; zeroed at the start of each part.
struct MohPredictor {
  int16_t x1 = 0;  // the last value
  int16_t x2 = 0;  // the value before it
  int16_t c1 = 0;
  int16_t c2 = 0;
  uint32_t bits = 0;  // the bit accumulator, most significant first
  int bitCount = 0;
  int groupLeft = 0;
  int width = 0;
  uint8_t checksum = 125;
  uint32_t samplesLeft = 0;
  bool wide = false;     // 16-bit mode
  bool checked = false;  // the checksum byte after the samples was taken
  bool error = false;    // the checksum did not match

  // A fresh predictor for a part header's count: 0 or more is the 8-bit
  // mode, a negative count the 16-bit mode with its magnitude.
  static MohPredictor ForCount(int32_t count);
  bool Done() const { return samplesLeft == 0 && checked; }
};

// Decodes what the chunk holds of the part into the output file (16-bit
// little-endian samples) and returns the bytes of the chunk it consumed.
// Stops at the end of the part, after its checksum byte.
uint32_t DecodeMohPart(MohPredictor& predictor, const uint8_t* chunk, uint32_t length, LFile& output);

// The file's parts as one sequence (LSampleStreamSequence): empty when the
// file cannot be opened or holds no complete part header. A checksum
// mismatch or an early end keeps the parts decoded up to it, the damaged
// one included.
LSampleStreamRef OpenMohFile(const wchar_t* path);
// The same with the part files in the given folder.
LSampleStreamRef OpenMohFile(const wchar_t* path, const wchar_t* partFolder);
// The same over the bytes of a .moh file in memory, which are read while
// it opens.
LSampleStreamRef OpenMohMemory(const void* data, size_t size, const wchar_t* partFolder);
