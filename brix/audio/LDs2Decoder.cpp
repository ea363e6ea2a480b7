// The DS2 speech decoder: per frame a set of reflection coefficients for the
// synthesis lattice, and per sub-frame a pitch lag and gain into the past
// excitation and signed pulses with a gain.
//
// The bit allocations and tables below are ours. The recorders' own tables
// are not known here, so their files decode with the right frame timing and
// block structure but not to their true sound. All-zero frames decode to
// silence; every table keeps the synthesis stable (reflection coefficients
// below 0.95 in magnitude, pitch gains below 1).
#include <cmath>
#include <cstring>

#include "audio/LDictation.h"

namespace {

struct Ds2ModeTable {
  int mode;
  int frameBytes;
  int frameSamples;
  int32_t rate;
  int order;
  int subFrame;
  int history;
  int coefficientBits;
  int lagBits;
  int lagMin;
  int pitchGainBits;
  int pulses;
  int positionBits;
  int fixedGainBits;
};

// Mode 6: 96 + 4 x (8 + 4 + 5 + 10 x 7) = 444 of 448 bits.
// Mode 0: 70 + 4 x (7 + 4 + 5 + 6 x 8) = 326 of 328 bits.
constexpr Ds2ModeTable kModes[] = {
    {6, 56, 256, 16000, 16, 64, 300, 6, 8, 36, 4, 10, 6, 5},
    {0, 41, 288, 12000, 14, 72, 186, 5, 7, 40, 4, 6, 7, 5},
};

const Ds2ModeTable* FindMode(int mode) {
  for (const Ds2ModeTable& m : kModes)
    if (m.mode == mode) return &m;
  return nullptr;
}

class Ds2BitReader {
 public:
  Ds2BitReader(const uint8_t* bytes, int count) : bytes_(bytes), bits_(count * 8) {}
  // Most significant bit first; zeros past the end.
  uint32_t Read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++at_) {
      const uint32_t bit = at_ < bits_ ? (bytes_[at_ >> 3] >> (7 - (at_ & 7))) & 1 : 0;
      v = v << 1 | bit;
    }
    return v;
  }

 private:
  const uint8_t* bytes_;
  int bits_;
  int at_ = 0;
};

// Index q of bits gives a reflection coefficient spread evenly over
// -0.95..0.95, the middle index nearest zero.
float ReflectionCoefficient(uint32_t q, int bits) {
  const float levels = float(1u << bits);
  return 0.95f * ((float(q) + 0.5f) / levels * 2.0f - 1.0f);
}

// Pitch gains 0 to 0.9 in 16 steps.
float PitchGain(uint32_t q) { return 0.06f * float(q); }

// Fixed-codebook gains: 0, then 8 x 1.25^(q - 1), 8 to about 8,000.
float FixedGain(uint32_t q) { return q == 0 ? 0.0f : 8.0f * std::pow(1.25f, float(q - 1)); }

}  // namespace

int LDs2Decoder::FrameBytes(int mode) {
  const Ds2ModeTable* m = FindMode(mode);
  return m ? m->frameBytes : 0;
}

int LDs2Decoder::FrameSamples(int mode) {
  const Ds2ModeTable* m = FindMode(mode);
  return m ? m->frameSamples : 0;
}

int32_t LDs2Decoder::SampleRate(int mode) {
  const Ds2ModeTable* m = FindMode(mode);
  return m ? m->rate : 0;
}

bool LDs2Decoder::SetMode(int mode) {
  if (!FindMode(mode)) return false;
  mode_ = mode;
  memset(history_, 0, sizeof(history_));
  memset(synthesis_, 0, sizeof(synthesis_));
  return true;
}

void LDs2Decoder::DecodeFrame(const uint8_t* frame, int16_t* out) {
  const Ds2ModeTable& m = *FindMode(mode_);
  Ds2BitReader bits(frame, m.frameBytes);
  float k[16];
  for (int i = 0; i < m.order; ++i) k[i] = ReflectionCoefficient(bits.Read(m.coefficientBits), m.coefficientBits);

  // history_ holds the past excitation, then this frame's.
  float* excitation = history_ + m.history;
  for (int s = 0; s < m.frameSamples / m.subFrame; ++s) {
    const int lag = m.lagMin + int(bits.Read(m.lagBits));
    const float pitchGain = PitchGain(bits.Read(m.pitchGainBits));
    const float fixedGain = FixedGain(bits.Read(m.fixedGainBits));
    float* e = excitation + s * m.subFrame;
    // A lag shorter than the sub-frame repeats what this sub-frame made.
    for (int i = 0; i < m.subFrame; ++i) e[i] = pitchGain * e[i - lag];
    for (int p = 0; p < m.pulses; ++p) {
      const int position = int(bits.Read(m.positionBits)) % m.subFrame;
      const float sign = bits.Read(1) ? -1.0f : 1.0f;
      e[position] += sign * fixedGain;
    }
  }

  float samples[kMaxFrameSamples];
  for (int n = 0; n < m.frameSamples; ++n) {
    float f = excitation[n];
    for (int i = m.order; i >= 1; --i) {
      f -= k[i - 1] * synthesis_[i - 1];
      if (i < m.order) synthesis_[i] = k[i - 1] * f + synthesis_[i - 1];
    }
    synthesis_[0] = f;
    samples[n] = f;
  }
  memmove(history_, history_ + m.frameSamples, sizeof(float) * size_t(m.history));
  PostProcess(samples, m.frameSamples, out);
}

void LDs2Decoder::PostProcess(const float* x, int n, int16_t* out) {
  for (int i = 0; i < n; ++i) {
    post_ = x[i] + 0.1f * post_;
    if (!std::isfinite(post_)) post_ = 0.0f;
    float v = std::floor(post_ + 0.5f);
    if (v < -32767.0f) v = -32767.0f;
    if (v > 32767.0f) v = 32767.0f;
    out[i] = int16_t(v);
  }
}
