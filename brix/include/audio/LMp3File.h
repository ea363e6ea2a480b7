// The program's own MPEG audio Layer III decoder (MPEG-1, MPEG-2 low sample
// rates and MPEG-2.5) as a sample stream.
//
// The encoder's delay and padding from a LAME tag are trimmed (gapless), so
// the first sample is the first the encoder was given, and the decoder's own
// delay of 529 samples is always cut. Every frame is indexed when the file
// is opened, so the length is the frames that exist and a seek lands on the
// exact sample: seek then read gives what a continuous read gives. The file
// is read through a window of 64 KiB as it is indexed and decoded: what a
// stream holds is that window and 4 bytes of index per frame.
//
// The bytes are hostile: every tag length, side-information field, Huffman
// table index, region and bit-reservoir reach is checked against the data;
// a damaged frame is skipped by re-syncing or decodes as silence.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/LSampleStream.h"

class LFile;

// Status of the error streams:
//   4 (L_STREAM_CANNOT_OPEN)        the file cannot be opened or read
//   3 (L_STREAM_FORMAT_DEFAULTED)   no Layer III frame is found
//   9 (L_STREAM_OUT_OF_MEMORY)      the file is 4 GiB or larger, or no memory for the window
LSampleStreamRef OpenMp3File(const wchar_t* path);
// The same over an open file from its current position to its end (the data
// chunk of a WAV file with tag 0x0055); the reader takes the file over.
LSampleStreamRef OpenMp3File(LFile& file);
// The same over the bytes of an MP3 file in memory, which must outlive the
// stream (status 3 or 9 as above).
LSampleStreamRef OpenMp3Memory(const void* data, size_t size);

// What opening found, for tests and tools.
struct LMp3StreamInfo {
  int32_t frames = 0;  // audio frames indexed (a tag frame aside)
  int32_t samplesPerFrame = 0;
  int32_t encoderDelay = 0;  // from a LAME tag, else 0
  int32_t encoderPadding = 0;
  bool vbr = false;       // a Xing or VBRI header, or changing bitrates
  bool tagFrame = false;  // the first frame carried a Xing, Info or VBRI header
};
// False when the stream is not one of this decoder's.
bool GetMp3StreamInfo(LSampleStream* stream, LMp3StreamInfo* info);
