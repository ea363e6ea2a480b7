// The decoder programs: small install-on-demand programs ("amrdec2",
// "aacdec3", "a52dec3") that decode AMR-NB, AAC and AC-3 sound for the FFmpeg
// reader when its FFmpeg build cannot. Each runs as a child process:
// compressed packets go into its standard input and 16-bit little-endian
// interleaved samples come back on its standard output.
// - "amrdec2", command line "\"PROGRAM\" - -": the 6-byte header "#!AMR\n"
//   once, then the storage-format frames of the packets; 320 bytes (160
//   samples of 8,000 Hz mono) come back for every frame.
// - "aacdec3", "\"PROGRAM\" -s RATE -l OBJECTTYPE -d -w -", and "a52dec3",
//   "\"PROGRAM\" -o raw": each packet as a 32-bit little-endian length and
//   its bytes; every packet is answered with one reply of the same framing
//   holding the stereo samples it gave (possibly none). "aacdec3" answers at
//   RATE whatever the stream turns out to carry, so that the rate the reader
//   was told holds for every sample.
//
// The program's output is taken off its pipe by a thread of its own, and any
// input that might have to wait for the program is fed by another (a small
// packet to a program that has answered everything goes straight in, under
// that thread's watch), so a program that holds samples back never stops the
// caller, and the caller's waits are bounded: a program that ends, stalls or
// sends a reply out of step fails the object, and every later call answers
// failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/LEncoderProgram.h"

// Pipe sizes the programs are started with (input, output).
constexpr uint32_t L_AMR_DECODER_INPUT_PIPE_BYTES = 1024;
constexpr uint32_t L_AMR_DECODER_OUTPUT_PIPE_BYTES = 1024;
constexpr uint32_t L_AAC_DECODER_INPUT_PIPE_BYTES = 16384;
constexpr uint32_t L_AAC_DECODER_OUTPUT_PIPE_BYTES = 4587520;
constexpr uint32_t L_A52_DECODER_INPUT_PIPE_BYTES = 16384;
constexpr uint32_t L_A52_DECODER_OUTPUT_PIPE_BYTES = 1048576;
// The longest reply a program may send for one packet (a packet of the
// largest AAC or AC-3 frame gives under 40 KB); a longer length means the
// stream is out of step and fails the program.
constexpr uint32_t L_DECODER_MAX_REPLY_BYTES = 1048576;
// The longest packet handed to a program, and the most input that may wait
// for a program that is not taking it.
constexpr uint32_t L_DECODER_MAX_PACKET_BYTES = 1048576;
constexpr uint32_t L_DECODER_MAX_QUEUED_BYTES = 8388608;
// The most samples one read may wait for (AMR packets of many frames).
constexpr uint32_t L_DECODER_MAX_READ_BYTES = 16777216;
// How long a read waits for a program's samples before the program counts
// as stalled.
constexpr uint32_t L_DECODER_REPLY_WAIT_MS = 10000;
// Bytes of 16-bit samples one AMR-NB frame gives.
constexpr uint32_t L_AMR_FRAME_OUTPUT_BYTES = 320;

enum LDecoderProgramKind : uint8_t {
  L_DECODER_PROGRAM_AMR = 0,
  L_DECODER_PROGRAM_AAC = 1,
  L_DECODER_PROGRAM_A52 = 2,
};

class LDecoderProgram {
 public:
  // Closes the program's input and ends the program (at once when it
  // failed; else it is given up to 5,000 ms to end on its own).
  virtual ~LDecoderProgram();
  LDecoderProgram(const LDecoderProgram&) = delete;
  LDecoderProgram& operator=(const LDecoderProgram&) = delete;

  // Hands one packet to the program without waiting for it to be taken;
  // false when the program failed (also before).
  virtual bool Write(const uint8_t* data, size_t size) = 0;
  // The samples the packets written since the last read gave, waiting for
  // them (at most the reply wait for each piece): out holds exactly those
  // bytes, 16-bit little-endian interleaved, possibly none. False when the
  // program failed; out is then empty.
  virtual bool Read(std::vector<uint8_t>* out) = 0;
  // The rate of the samples Read gives.
  virtual int GetSampleRate() const = 0;
  // The channel count of the samples Read gives: 1 for AMR, 2 for the others.
  int GetChannels() const { return channels_; }
  bool Failed() const { return failed_; }
  // How long Read waits for a piece of a reply (L_DECODER_REPLY_WAIT_MS).
  void SetReplyWait(uint32_t ms) { replyWaitMs_ = ms; }

 protected:
  explicit LDecoderProgram(int channels) : channels_(channels) {}
  void Fail() { failed_ = true; }
  uint32_t ReplyWait() const { return replyWaitMs_; }

 private:
  int channels_;
  bool failed_ = false;
  uint32_t replyWaitMs_ = L_DECODER_REPLY_WAIT_MS;
};

// Number of whole AMR-NB storage-format frames in a packet: from byte 0, each
// frame is its header byte and the bytes of its mode (mode = (byte >> 3) &
// 15; modes 0 to 15 take 12, 13, 15, 17, 19, 20, 26, 31, 5 and then 0
// bytes). A frame cut off by the end of the packet does not count (and is
// not handed to the program).
int CountAmrFrames(const uint8_t* data, size_t size);
// The bytes of those whole frames.
size_t AmrWholeFrameBytes(const uint8_t* data, size_t size);

// Reads an MPEG-4 AudioSpecificConfig (the codec extra data of AAC in MP4
// and Matroska; at least 2 bytes). *objectType: the audio object type,
// except that 5 (SBR) or 29 (PS) is given when the config declares
// either, hierarchically or through its extension; *sampleRate: the rate
// the decoded sound has, the extension's rate when SBR is declared, else the
// core rate; *channels (may be null): the channel configuration (0 when a
// program config element gives it). False for a config too short or with
// a reserved rate index.
bool ReadAacAudioConfig(const uint8_t* extra, size_t size, int* objectType, int* sampleRate, int* channels = nullptr);

// Command lines, programPath being the program's file; false when the line
// does not fit or the path holds a double quote.
bool BuildAmrDecoderCommand(wchar_t* line, size_t capacity, const wchar_t* programPath);
bool BuildAacDecoderCommand(wchar_t* line, size_t capacity, const wchar_t* programPath, int sampleRate, int objectType);
bool BuildA52DecoderCommand(wchar_t* line, size_t capacity, const wchar_t* programPath);

// The program file of a decoder component ("aacdec3" gives "aacdec3.exe" of
// its folder); false when the component is not installed.
bool GetDecoderProgramPath(const wchar_t* componentName, wchar_t* path260);

// Wraps the pipes of a running program (taken, may not be null). Tests give
// scripted pipes; the Start functions give a child process.
LDecoderProgram* CreateDecoderProgram(LDecoderProgramKind kind, LEncoderPipe* pipe, int sampleRate);

// Start the programs: null when the path or rate is unusable or the program
// does not start. "aacdec3" that has ended or written anything right after
// its start counts as not started. objectType -1 when the stream has no
// AudioSpecificConfig. The AMR program gives 8,000 Hz; "aacdec3"
// sampleRate; "a52dec3" sampleRate (the rate the container gives).
LDecoderProgram* StartAmrDecoderProgram(const wchar_t* programPath);
LDecoderProgram* StartAacDecoderProgram(const wchar_t* programPath, int sampleRate, int objectType);
LDecoderProgram* StartA52DecoderProgram(const wchar_t* programPath, int sampleRate);
