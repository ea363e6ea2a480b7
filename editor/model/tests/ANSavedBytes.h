// Saved project bytes made comparable: every int64 chunk holds a node's
// address, which differs from run to run, so the addresses are renumbered in
// order of first appearance. Two saves of equal projects then compare byte
// for byte.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "gen/LSdf.h"

namespace ansaved {

inline uint64_t GetU64(const std::string& b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}

inline void MaskAddresses(std::string* b, size_t at, size_t end, std::map<uint64_t, uint64_t>* seen) {
  while (at + 12 <= end) {
    const uint16_t type =
        static_cast<uint16_t>(static_cast<uint8_t>((*b)[at + 2]) | (static_cast<uint8_t>((*b)[at + 3]) << 8));
    const uint64_t size = GetU64(*b, at + 4);
    const size_t data = at + 12;
    if (size > end - data) return;
    if (type == L_SDF_GROUP) MaskAddresses(b, data, data + size, seen);
    if (type == L_SDF_INT64 && size == 8) {
      const uint64_t v = GetU64(*b, data);
      if (v) {
        auto it = seen->emplace(v, seen->size() + 1).first;
        for (int i = 0; i < 8; ++i) (*b)[data + i] = static_cast<char>(it->second >> (8 * i));
      }
    }
    at = data + size;
  }
}

// The bytes of a saved project with its addresses renumbered.
inline std::string Masked(std::string bytes) {
  std::map<uint64_t, uint64_t> seen;
  if (bytes.size() > 16) MaskAddresses(&bytes, 12, bytes.size() - 4, &seen);
  return bytes;
}

}  // namespace ansaved
