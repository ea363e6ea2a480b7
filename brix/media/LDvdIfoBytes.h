// Big-endian byte helpers of the DVD information files, which are
// assembled in memory in whole 2048-byte sectors.
#pragma once

#include <cstdint>
#include <vector>

#include "media/LDvdAuthoring.h"

inline void IfoPut16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}

inline void IfoPut32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 24);
  b[at + 1] = uint8_t(v >> 16);
  b[at + 2] = uint8_t(v >> 8);
  b[at + 3] = uint8_t(v);
}

inline void IfoAppend16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

inline void IfoAppend32(std::vector<uint8_t>& b, uint32_t v) {
  IfoAppend16(b, v >> 16);
  IfoAppend16(b, v & 0xFFFF);
}

// Moves to the next sector boundary; the sector number there.
inline uint32_t IfoAlign(std::vector<uint8_t>& b) {
  b.resize((b.size() + L_DVD_SECTOR_BYTES - 1) / L_DVD_SECTOR_BYTES * L_DVD_SECTOR_BYTES);
  return uint32_t(b.size() / L_DVD_SECTOR_BYTES);
}

// Sectors of a byte count, rounded up.
inline uint32_t IfoSectors(uint64_t bytes) { return uint32_t((bytes + L_DVD_SECTOR_BYTES - 1) / L_DVD_SECTOR_BYTES); }
