// WAV files: the reader that every decode-to-file import, the media cache
// and the recorder's files go through, and the 16-bit PCM writer.
//
// Reading: PCM of 8 to 32 bits, 32 and 64-bit float, A-law and mu-law, from
// 1 to 255 channels, plain or extensible format chunks, with any chunks
// around them; other codings (ADPCM, GSM 6.10, ...) through the system's
// codec manager (audio/LAcmSampleStream.h). A file whose data size is still the provisional one of an
// open writer is open-ended: its length follows the file as it grows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/LSampleStream.h"

class LFile;

// Status of the reader's error streams.
//   4 (L_STREAM_CANNOT_OPEN)        the file cannot be opened
//   3 (L_STREAM_FORMAT_DEFAULTED)   no RIFF/WAVE, no readable "fmt " or
//                                   "data", bad sizes, channels or rate
//   5 (L_STREAM_NO_DECODER)         a coding no reader here and no installed
//                                   codec decodes
//   7 (L_STREAM_UNSUPPORTED_CODING) tags 0x0022, 0x0045, 0x0270
LSampleStreamRef OpenWavFile(const wchar_t* path);
// The same over an open file positioned at its start; the reader takes the
// file over (it is closed when no reader takes it).
LSampleStreamRef OpenWavFile(LFile& file);
// The same over a copy of a file's bytes in memory, through the same
// decoding; status 9 when the copy cannot be made.
LSampleStreamRef OpenWavMemory(const void* data, size_t size);

// A WAV file that is deleted when the last handle to its stream goes, also
// when it could not be read (the stream then carries the reader's status).
LSampleStreamRef OpenTempWavFile(const wchar_t* path);

// A 16-bit PCM WAV writer. The file is readable at every moment (with a
// provisional, open-ended size); the true sizes are written when the last
// handle goes. Status 1 when the file cannot be opened or a write falls
// short; frames written keep counting.
LSampleSinkRef CreateWavFileSink(const wchar_t* path, int32_t rate, int channels);

// The 40-byte wave format record of the playback devices (the layout of the
// extensible wave format).
#pragma pack(push, 1)
struct LWaveFormatRecord {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
  uint16_t validBitsPerSample;
  uint32_t channelMask;
  uint8_t subFormat[16];
};
#pragma pack(pop)
static_assert(sizeof(LWaveFormatRecord) == 40, "the wave format record is 40 bytes");

void MakeWaveFormatFloat(int32_t rate, int channels, LWaveFormatRecord* out);
void MakeWaveFormatPcm16(int32_t rate, int channels, LWaveFormatRecord* out);

// The 46-byte header (an 18-byte "fmt " chunk) at the file's position.
constexpr uint32_t L_WAV_HEADER_BYTES = 46;
bool WriteWavHeader(const LWaveFormatRecord& format, uint32_t dataSize, LFile& file);
