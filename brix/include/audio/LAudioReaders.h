// The program's own readers of sound files other than WAV: AIFF and AIFF-C,
// Sun/NeXT ".au" (also the block files of audio-editor projects), the
// projects themselves, Creative Voice ".voc", headerless GSM 06.10 ".gsm"
// and headerless 4-bit VOX ADPCM.
//
// Each reader also reads a copy of a file's bytes from memory ("...Memory"),
// through the same decoding and with the same answers as from the file; a
// copy that cannot be made gives status 9.
//
// Every reader takes its file as hostile: sizes, offsets and counts are
// checked against the bytes that are there, and a damaged file gives a bad
// stream (a status byte) or silence, never a read outside a buffer.
// OpenAudioFile (audio/LAudioFile.h) chooses among them by extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/LSampleStream.h"
#include "gen/LFile.h"

class LCancelCheck;

// AIFF and AIFF-C: big-endian integers of 1 to 32 bits ("NONE", "twos"),
// little-endian integers ("sowt"), big-endian floats ("fl32", "fl64") and
// G.711 ("alaw", "ulaw"). The samples start where the sound data chunk's
// offset field says and end at the common chunk's frame count or the chunk's
// end, whichever comes first.
//   4 the file cannot be opened
//   3 not AIFF, a missing or short chunk, a bad rate or channel count
//   7 another compression or sample size
LSampleStreamRef OpenAiffFile(const wchar_t* path);
LSampleStreamRef OpenAiffMemory(const void* data, size_t size);
// The sample rate of an 80-bit extended value (10 bytes, big-endian),
// rounded to the nearest integer; 0 for a negative, zero, non-finite or
// out-of-range value (above 2^31 - 1).
int64_t AiffExtendedToRate(const uint8_t* extended);

// Sun/NeXT audio: mu-law, A-law, 8 to 32-bit integers and floats of a
// big-endian file, and the little-endian 16, 24-bit and float samples of an
// audio-editor block file (magic "dns." with "AudacityBlockFile112" after
// the header).
//   4 cannot open; 3 not such a file or bad header values; 5 another encoding
LSampleStreamRef OpenAuFile(const wchar_t* path);
LSampleStreamRef OpenAuMemory(const void* data, size_t size);

// An audio-editor project (".aup"): every block file of every wave track is
// copied into the audio cache and placed at its start; the tracks are mixed
// into one mono stream. Names in the project that would lead outside the
// project's data folder (separators, "..", drive letters) are not followed.
// The empty handle when there is no "project" or the user cancels.
LSampleStreamRef OpenAupFile(const wchar_t* path, LCancelCheck& cancel);
// What a project names: per wave track its rate and the block files (full
// paths inside the data folder) with their starts in frames. Blocks whose
// names are unusable are left out. False without a readable "project".
struct LAupBlock {
  std::wstring path;
  int32_t start = 0;
};
struct LAupTrack {
  int32_t rate = 44100;
  std::vector<LAupBlock> blocks;
};
bool ReadAupProject(const wchar_t* path, std::vector<LAupTrack>* tracks);

// Creative Voice files: 8-bit unsigned and 16-bit signed PCM, A-law, mu-law,
// the 4, 2.6 and 2-bit ADPCM of the sound cards (mono) and the 4-bit ADPCM
// of 16-bit sound (codec 0x0200, mono or stereo, its decoders starting
// afresh at each sound or continuation block), over sound, continuation and
// silence blocks with repeat loops. ADPCM is read a block of bytes at a
// time; a seek decodes again from the start of its block.
//   4 cannot open; 3 not a voice file or no sound; 5 the "_VOC_File"
//   variant; 7 a coding without a decoder here; 8 more than 50 blocks
LSampleStreamRef OpenVocFile(const wchar_t* path);
LSampleStreamRef OpenVocMemory(const void* data, size_t size);
constexpr uint8_t L_STREAM_TOO_MANY_BLOCKS = 8;

// GSM 06.10 full rate, 33-byte frames of 160 samples, 8,000 Hz mono. The
// peak is 32767/16384: the decoder's de-emphasis output is not cut to 16 bits
// (its sum saturates at 16 bits, as the reference's does), so samples lie
// within -2 to the peak, also those of damaged frames.
LSampleStreamRef OpenGsmFile(const wchar_t* path);
LSampleStreamRef OpenGsmMemory(const void* data, size_t size);
constexpr float L_GSM_PEAK = 32767.0f / 16384.0f;
struct GsmDecoderState {
  int16_t history[280];  // long-term predictor history (120 past samples, then the current 160)
  int16_t larpp[2][8];   // decoded log-area ratios of this frame and the last
  int current = 0;       // which larpp is this frame's
  int16_t lastLag = 40;
  int16_t v[9];  // short-term synthesis lattice memory
  int32_t emphasis = 0;
  GsmDecoderState() { Reset(); }
  void Reset();
};
// One 33-byte frame into 160 samples.
void DecodeGsmFrame(GsmDecoderState* state, const uint8_t* frame, float* out);

// Headerless 4-bit VOX (OKI) ADPCM, one channel at the given rate; two frames
// per byte, the high nibble first. A seek restarts the decoder from its
// initial state, so that what is heard after it does not depend on what was
// decoded before.
LSampleStreamRef OpenVoxFile(int32_t rate, const wchar_t* path);
LSampleStreamRef OpenVoxMemory(int32_t rate, const void* data, size_t size);
constexpr float L_VOX_PEAK = 2097152.0f;
struct VoxDecoderState {
  int stepIndex = 0;
  int32_t predictor = 0;
};
float DecodeVoxNibble(VoxDecoderState* state, int code);
