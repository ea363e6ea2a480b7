// Standard input and output of the encoder programs (the components
// "aacenc3", "amrenc2", "mp3el", "mp3el2"): raw bytes through the process's
// own handles, with every failed write reported to the caller, so that a
// program whose output cannot be written ends with an error instead of a
// short stream.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace lencoder_io {

// Program exit codes.
enum : int { kDone = 0, kWriteFailed = 1, kBadArguments = 2, kEncoderFailed = 3 };

// Fills buffer with up to n bytes, reading until n arrived or the input
// ended: the bytes read.
inline uint32_t ReadInput(void* buffer, uint32_t n) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  uint8_t* p = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < n) {
    DWORD got = 0;
    if (!ReadFile(input, p + done, n - done, &got, nullptr) || got == 0) break;
    done += got;
  }
  return done;
}

// All n bytes to the standard output; false when any of them failed.
inline bool WriteOutput(const void* data, uint32_t n) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    DWORD written = 0;
    if (!WriteFile(output, p, n, &written, nullptr) || written == 0) return false;
    p += written;
    n -= written;
  }
  return true;
}

// A frame as a 32-bit little-endian length and its bytes.
inline bool WriteLengthFramed(const uint8_t* frame, uint32_t n) {
  const uint8_t length[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  return WriteOutput(length, 4) && WriteOutput(frame, n);
}

inline int Fail(int code, const char* text) {
  fprintf(stderr, "%s\n", text);
  return code;
}

}  // namespace lencoder_io
