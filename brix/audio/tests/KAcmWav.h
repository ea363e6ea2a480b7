// Test helper: an encoder that keeps the coded bytes, and the WAV file
// (format with its extra bytes, fact and data chunks) that holds them.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "audio/LAcmFormats.h"

namespace ktest {

class AcmBytesEncoder : public LAcmEncoder {
 public:
  using LAcmEncoder::LAcmEncoder;
  std::string bytes;
  bool refuse = false;

 protected:
  bool OnEncoded(const uint8_t* data, uint32_t size) override {
    if (refuse) return false;
    bytes.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
};

inline std::string AcmWavFile(const LAudioFormat& format, uint32_t frames, const std::string& data) {
  auto le = [](std::string* out, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out->push_back(char(uint8_t(v >> (8 * i))));
  };
  std::string body = "WAVEfmt ";
  le(&body, format.FormatBytes(), 4);
  body.append(reinterpret_cast<const char*>(&format.wfx), format.FormatBytes());
  if (format.FormatBytes() % 2) body.push_back(0);
  body += "fact";
  le(&body, 4, 4);
  le(&body, frames, 4);
  body += "data";
  le(&body, uint32_t(data.size()), 4);
  body += data;
  if (data.size() % 2) body.push_back(0);
  std::string out = "RIFF";
  le(&out, uint32_t(body.size()), 4);
  return out + body;
}

// A tone of 440 Hz on the first channel and 660 Hz on the others, at half
// scale.
inline std::vector<float> AcmTone(int rate, int channels, int frames) {
  std::vector<float> out(size_t(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      out[size_t(i) * channels + c] = 0.5f * float(std::sin(2 * 3.14159265358979 * (c ? 660 : 440) * i / rate));
    }
  }
  return out;
}

}  // namespace ktest
