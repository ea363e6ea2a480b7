// Conversions between stored sample formats and the float samples of the
// streams. Stored samples are read from bytes (no alignment is assumed).
// Integer sources are multiplied by the reciprocal of their positive full
// scale (1/127, 1/32767, 1/2147483647), so the most negative code maps
// slightly below -1.0.
#pragma once

#include <cstdint>

// One sample.
float Int16ToFloat(int16_t sample);
float Int24LEToFloat(const uint8_t* bytes);
float Int24BEToFloat(const uint8_t* bytes);
double ReadDoubleBE(const uint8_t* bytes);
// x * 32767 rounded half away from zero, held within -32768..32767 (NaN
// gives 0): a sample past full scale is cut at full scale, never wrapped to
// the other sign.
int16_t FloatToInt16(float x);
void FloatToInt16BE(float x, uint8_t* bytes);

// Kernels over count samples: (source, destination, count).
void Pcm8UnsignedToFloat(const uint8_t* src, float* dst, int count);  // 128 = 0
void Pcm8SignedToFloat(const uint8_t* src, float* dst, int count);
void Int16ToFloat(const uint8_t* src, float* dst, int count);  // little-endian
void Pcm16BeToFloat(const uint8_t* src, float* dst, int count);
void Pcm24LeToFloat(const uint8_t* src, float* dst, int count);
void Pcm24BeToFloat(const uint8_t* src, float* dst, int count);
void Pcm32LeToFloat(const uint8_t* src, float* dst, int count);
void Pcm32BeToFloat(const uint8_t* src, float* dst, int count);
void CopyFloatSamples(const uint8_t* src, float* dst, int count);  // little-endian IEEE single
void Float32BeToFloat(const uint8_t* src, float* dst, int count);
void Float64LeToFloat(const uint8_t* src, float* dst, int count);
void Float64BeToFloat(const uint8_t* src, float* dst, int count);
// G.711: the standard expansion divided by 32256, so the largest A-law code
// gives +-1.0 and the largest mu-law code +-0.9959.
void ALawToFloat(const uint8_t* src, float* dst, int count);
void MuLawToFloat(const uint8_t* src, float* dst, int count);

// Float to stored samples; past full scale they hold at full scale.
void FloatToPcm16(const float* src, uint8_t* dst, int count);  // little-endian
void FloatToPcm16Be(const float* src, uint8_t* dst, int count);
void FloatToPcm8Unsigned(const float* src, uint8_t* dst, int count);  // x * 127 + 128, truncated

// Levels of the audio effects: a whole dB to a gain, and a gain to whole dB
// (-127 for a gain of 0 or less, else rounded half away from zero and held
// within -127..127).
double DbToGain(int8_t db);
int8_t GainToDbByte(double gain);
int8_t GainToDbByte(float gain);
