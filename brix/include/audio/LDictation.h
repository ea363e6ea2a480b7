// Dictation recordings: DCT files read directly (a header with the
// dictation's details, notes, attachments and one WAV file per channel,
// optionally enciphered with Blowfish), DS2 files decoded by our own speech
// decoder into raw 16-bit samples, DSS files decoded by the install-on-demand
// library "dss322" inside the child job "DSSDecode" (audio/LAudioJobs.h), and
// DVS files decoded by the install-on-demand library "dvsdec2".
//
// The import never supplies a key: an enciphered DCT file gives a stream of
// status 6 and an enciphered DS2 file the error "This file is encrypted".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/LSampleStream.h"
#include "gen/LResult.h"

class LCancelCheck;

// ---------------------------------------------------------------------------
// Blowfish: 64-bit blocks in ECB mode, each block's two 32-bit halves stored
// big-endian (the byte order of the published test vectors).
struct BlowfishContext {
  uint32_t p[18];
  uint32_t s[4][256];
};
// Keys the cipher with the key text in the ANSI code page (at most 72 bytes
// are used), XORed into the P array cyclically.
void BlowfishInit(const wchar_t* key, BlowfishContext* context);
// The same with the key's bytes (1 to 72; an empty key leaves the initial
// tables).
void BlowfishInitBytes(const uint8_t* key, size_t length, BlowfishContext* context);
// Deciphers or enciphers length bytes in place; a tail shorter than a block
// is left as it is.
void BlowfishDecipher(const BlowfishContext* context, uint8_t* buffer, size_t length);
void BlowfishEncipher(const BlowfishContext* context, uint8_t* buffer, size_t length);

// ---------------------------------------------------------------------------
// DCT files.

// Flags of the header.
enum : uint32_t {
  L_DCT_NO_AUDIO = 1u << 0,
  L_DCT_ENCIPHERED = 1u << 1,  // versions 2 and up
  L_DCT_ATTACHMENTS = 1u << 2,
};
// The cipher state of a read header.
enum : uint8_t {
  L_DCT_PLAIN = 0,
  L_DCT_LOCKED = 1,     // enciphered and no key given
  L_DCT_UNLOCKED = 2,   // enciphered, the key matched
  L_DCT_WRONG_KEY = 3,  // enciphered, the key did not match
};
constexpr int L_DCT_TEXT_COUNT = 11;
constexpr int L_DCT_MAX_CHANNELS = 32;
constexpr uint16_t L_DCT_MAX_VERSION = 4;

struct DctAttachment {
  std::wstring name;
  std::vector<uint8_t> bytes;
};
struct DctChannel {
  std::vector<uint8_t> bytes;  // a whole WAV file
  std::wstring path;           // where it was copied instead (DctReadRequest::importing)
};
struct DctHeader {
  uint16_t version = 0;
  uint32_t length = 0;
  uint32_t flags = 0;
  uint32_t values[2] = {};
  uint8_t keyCheck = 0;
  uint32_t value = 0;
  std::wstring texts[L_DCT_TEXT_COUNT];
  uint8_t byte = 0;
  std::wstring notes;  // line breaks as CR LF
  std::vector<DctAttachment> attachments;
  std::vector<DctChannel> channels;
  uint8_t cipherState = L_DCT_PLAIN;
};

// The check byte a key gives: the first byte of the all-zero block
// enciphered with the key. The file stores it so that a wrong key is told
// from a right one before anything is deciphered.
uint8_t DctKeyCheckByte(const wchar_t* key);

struct DctReadRequest {
  const wchar_t* path = nullptr;
  // The bytes of a file in memory, read instead of path when data is set;
  // they must outlive the reading.
  const void* data = nullptr;
  size_t size = 0;
  wchar_t key[260] = {};  // empty: no key (the import's case)
  // For the import, which wants the sound only: the notes and the
  // attachments' bytes are skipped, and each channel is copied a piece at a
  // time into a temporary file of its own (DctChannel::path, also when the
  // reading fails on the way: the caller deletes them). Memory then stays
  // the same whatever sizes the file holds.
  bool importing = false;
  bool tempFileFailed = false;  // importing: a temporary file could not be made or written
  DctHeader header;
};
// Reads the header, notes, attachments and (unless locked) the channels.
// 0 done (also for a locked file: no channels then), 1 cancelled, 2 failed
// with the reason at the check.
LResult ReadDctFile(DctReadRequest& request, LCancelCheck& cancel);

// The stream of a DCT file: every channel's WAV interleaved, at the highest
// channel rate. Status 3 when the file cannot be read, 6 when it is
// enciphered and no key was given, 2 when a channel cannot be written to
// its temporary file or opened.
LSampleStreamRef OpenDctFile(const wchar_t* path, LCancelCheck& cancel);
// The same over the bytes of a DCT file in memory (the channels still go
// through temporary files).
LSampleStreamRef OpenDctMemory(const void* data, size_t size, LCancelCheck& cancel);

// ---------------------------------------------------------------------------
// DS2 files: 512-byte blocks; block 0 starts with the number of header
// blocks and "ds2" (plain) or "enc" (enciphered). Each audio block has a
// 6-byte header (bytes 0-1 the block's number, byte 2 the count of frames
// that start in the block, byte 3 zero, byte 4 the coding mode, byte 5 zero)
// and 506 bytes of frame data stored as byte-swapped 16-bit words.
constexpr int L_DS2_BLOCK_BYTES = 512;
constexpr int L_DS2_BLOCK_HEADER_BYTES = 6;
constexpr int L_DS2_BLOCK_DATA_BYTES = L_DS2_BLOCK_BYTES - L_DS2_BLOCK_HEADER_BYTES;

struct Ds2DecodeRequest {
  const wchar_t* source = nullptr;
  const wchar_t* output = nullptr;  // raw 16-bit little-endian mono samples
  int32_t sampleRate = 0;           // out: 16,000 Hz when the last block was mode 6, else 12,000 Hz
};
// 0 when at least one audio block was decoded, 1 cancelled, else 2.
LResult DecodeDs2File(LCancelCheck& cancel, Ds2DecodeRequest& request);
// The same walk over the bytes of a DS2 file in memory, its samples into
// samples (what the output file would hold) and the rate into sampleRate.
LResult DecodeDs2Memory(LCancelCheck& cancel, const void* data, size_t size, std::vector<int16_t>* samples,
                        int32_t* sampleRate);

// The DS2 speech decoder: a linear-prediction decoder with an adaptive and a
// fixed codebook per sub-frame. Mode 6: 56-byte frames of 256 samples at
// 16,000 Hz, order 16, sub-frames of 64, a history of 300 samples. Mode 0:
// 41-byte frames of 288 samples at 12,000 Hz, order 14, sub-frames of 72, a
// history of 186 samples.
//
// The bit allocations, quantisers and gain tables are our own: recorders'
// files decode with the right timing and block structure, not to their true
// sound.
class LDs2Decoder {
 public:
  static constexpr int kMaxFrameSamples = 288;
  static constexpr int kMaxFrameBytes = 56;
  // 0 for a mode other than 0 and 6.
  static int FrameBytes(int mode);
  static int FrameSamples(int mode);
  static int32_t SampleRate(int mode);

  LDs2Decoder() { SetMode(6); }
  // Switches the parameters and starts the synthesis afresh; the
  // post-processing's memory is kept. False for an unknown mode (kept).
  bool SetMode(int mode);
  int Mode() const { return mode_; }
  // One frame of FrameBytes() bytes into FrameSamples() 16-bit samples,
  // post-processed.
  void DecodeFrame(const uint8_t* frame, int16_t* out);
  // The post-processing alone: y[i] = x[i] + 0.1 y[i - 1] carried across
  // calls, rounded (floor of y + 0.5) and clamped to -32,767..32,767.
  void PostProcess(const float* x, int n, int16_t* out);

 private:
  int mode_ = -1;
  float history_[300 + kMaxFrameSamples] = {};
  float synthesis_[16] = {};  // lattice filter memory
  float post_ = 0;
};

// ---------------------------------------------------------------------------
// DSS files, through the install-on-demand library "dss322" (run inside the
// child job "DSSDecode"): the WAV written is 16-bit mono at 11,025 Hz, or
// 8,000 Hz for recordings of mode 2.
//
// The library's interface (our own, as every "dss322" is ours):
//   int DSSInitDecoder(int reserved, uint32_t* options)   0 when ready
//   int DSSActiveFolder(const char* folder)                0 when taken
//   int DSSActiveFile(const char* path, int32_t* durationMs, int32_t* mode)
//                                                           0 when opened
//   int DSSStartDecoding()                                 0 when started
//   int DSSDecodeToPCM(const uint8_t** buffer, int32_t* longFrame)
//       the next frame's 16-bit samples at *buffer; negative (or no buffer)
//       at the end. With *longFrame set a frame holds 30 ms (660 bytes in
//       mode 3, else 480), without it 24 ms (528 bytes).
// Paths are in the ANSI code page; the calls use the platform's standard
// calling convention.
constexpr int32_t L_DSS_MODE_G7231 = 2;  // 8,000 Hz
constexpr int32_t L_DSS_MODE_LONG = 3;
constexpr uint32_t L_DSS_OPTION_MODE3 = 1u << 6;
using DssInitDecoderProc = int(__stdcall*)(int reserved, uint32_t* options);
using DssActiveFolderProc = int(__stdcall*)(const char* folder);
using DssActiveFileProc = int(__stdcall*)(const char* path, int32_t* durationMs, int32_t* mode);
using DssStartDecodingProc = int(__stdcall*)();
using DssDecodeToPcmProc = int(__stdcall*)(const uint8_t** buffer, int32_t* longFrame);

struct DssDecodeRequest {
  const wchar_t* source = nullptr;
  const wchar_t* output = nullptr;
};
LResult DecodeDssFile(DssDecodeRequest& request, LCancelCheck& cancel);

// DVS files, through the install-on-demand library "dvsdec2" in this process:
//   int DVS_Decode(HMODULE library, DvsProgressProc progress,
//                  const char* source, const char* output)
// with ANSI paths; 0 is success, other answers are the library's error
// codes. The progress callback takes 0 to 100 and answers 0 to go on, 1 to
// stop (the user cancelled).
using DvsProgressProc = int(__stdcall*)(int percent);
using DvsDecodeProc = int(__stdcall*)(void* library, DvsProgressProc progress, const char* source, const char* output);
LResult DecodeDvsFile(LCancelCheck& cancel, const wchar_t* source, const wchar_t* output);
// Converts a path for a library that takes the ANSI code page (capacity
// bytes). A path the code page cannot spell is given by its short form;
// false when neither works, never a path to another file.
bool DictationAnsiPath(const wchar_t* path, char* out, int capacity);
// The error text of a "DVS_Decode" answer other than 0 (into 520 units).
void GetDvsAnswerText(int answer, wchar_t* text);
