// Builds WAV files byte by byte for the reader's tests.
#pragma once

#include <cstdint>
#include <string>

namespace ktest {

// Builds RIFF data as strings: PutLE appends the low bytes of a value, lowest first, the two
// format bodies are written with it, Chunk puts an id and a size in front of a body, and Riff
// wraps finished chunks in the outer one.
inline void PutLE(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(char(uint8_t(value >> (8 * i))));
}

inline std::string Chunk(const char* id, const std::string& body, bool pad = true) {
  std::string out(id, 4);
  // The size leaves out the pad byte: a body of 3 bytes records 3 but takes up 4.
  PutLE(&out, uint32_t(body.size()), 4);
  out += body;
  if (pad && (body.size() & 1)) out.push_back('\0');
  return out;
}

// A "fmt " body of 16 bytes (18 with an extra size, 40 when extensible).
inline std::string FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign = 0) {
  // Zero asks for whole-byte samples: 2 channels of 20 bits give 2 * 3 = 6.
  if (!blockAlign) blockAlign = uint16_t(channels * ((bits + 7) / 8));
  std::string out;
  PutLE(&out, tag, 2);
  PutLE(&out, channels, 2);
  PutLE(&out, rate, 4);
  PutLE(&out, blockAlign * rate, 4);
  PutLE(&out, blockAlign, 2);
  PutLE(&out, bits, 2);
  return out;
}

inline std::string ExtensibleFmtBody(uint16_t subTag, uint16_t channels, uint32_t rate, uint16_t bits) {
  std::string out = FmtBody(0xFFFE, channels, rate, bits);
  // Counts what follows: 2 + 4 + 2 + 14 bytes.
  PutLE(&out, 22, 2);
  PutLE(&out, bits, 2);
  PutLE(&out, 0, 4);
  PutLE(&out, subTag, 2);
  out += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  return out;
}

inline std::string Riff(const std::string& chunks) { return Chunk("RIFF", "WAVE" + chunks); }

}  // namespace ktest
