// Byte order helpers and the name split shared by the disc image writers.
#pragma once

#include <cstdint>
#include <string>

inline void DiscPutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void DiscPutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void DiscPutLe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void DiscPutBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

inline uint16_t DiscGetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t DiscGetLe32(const uint8_t* p) {
  return DiscGetLe16(p) | (static_cast<uint32_t>(DiscGetLe16(p + 2)) << 16);
}

// A name split at its last dot, the dot going with the extension; a
// leading dot belongs to the base.
inline void DiscSplitName(const std::wstring& name, std::wstring* base, std::wstring* extension) {
  const size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos || dot == 0) {
    *base = name;
    extension->clear();
  } else {
    *base = name.substr(0, dot);
    *extension = name.substr(dot);
  }
}
