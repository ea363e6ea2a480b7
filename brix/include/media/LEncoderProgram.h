// The encoder programs: small install-on-demand programs ("amrenc2",
// "aacenc3", "mp3el2") run as child processes. 16-bit little-endian PCM goes
// into a program's standard input and compressed frames come back on its
// standard output:
// - "amrenc2": the 6-byte header "#!AMR\n" once, then frames of a fixed size
//   by mode (the mode byte included);
// - "aacenc3" and "mp3el2": each frame is a 32-bit little-endian length and
//   that many bytes; a length of 0 or less (or past the largest frame) is a
//   stream out of step and fails the wrapper.
// A program is found through the component lookup as the file
// "<name>.exe" of the component's folder. A missing component or a program that does not start marks the
// wrapper failed, and every later call answers failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gen/LProcess.h"

// Pipe sizes the programs are started with.
constexpr uint32_t L_ENCODER_INPUT_PIPE_BYTES = 1048576;
constexpr uint32_t L_ENCODER_OUTPUT_PIPE_BYTES = 16384;
// The largest frame a program may send; a longer one breaks the stream.
constexpr uint32_t L_ENCODER_MAX_FRAME_BYTES = 65536;

enum LEncoderProgramKind : uint8_t {
  L_ENCODER_PROGRAM_AMR = 0,
  L_ENCODER_PROGRAM_AAC = 1,
  L_ENCODER_PROGRAM_MP3 = 2,
};

// The two pipe ends of a running program, as the wrapper uses them. The
// program's own form runs a child process; tests give scripted bytes.
class LEncoderPipe {
 public:
  virtual ~LEncoderPipe() = default;
  // All n bytes into the program's input (blocks while the pipe is full).
  virtual bool Write(const void* data, uint32_t n) = 0;
  // Bytes waiting in the program's output, without blocking.
  virtual uint32_t Available() = 0;
  // One read of at most n bytes; 0 at the end of the output or on failure.
  virtual uint32_t Read(void* buffer, uint32_t n) = 0;
  // The program sees the end of its input.
  virtual void CloseInput() = 0;
  // Once its output has ended: true when the program ended (within 5,000
  // ms) with exit code 0; a program that could not encode or write says so
  // by its exit code.
  virtual bool EndedWell() = 0;
  // Waits up to ms for at least n bytes of output: the bytes waiting then,
  // fewer than n when the time passed or the output ended (*ended tells).
  // This form asks Available every millisecond.
  virtual uint32_t WaitAvailable(uint32_t n, uint32_t ms, bool* ended);
  // True while the program runs.
  virtual bool IsRunning() { return true; }
  // Ends the program at once, so that a write or read that waits on it
  // returns.
  virtual void EndProgram() {}
};

// A child process started from the command line with pipes of the given
// sizes; null when it does not start. A thread of its own takes the output
// off the pipe as it comes, so the program never stops for a full output
// pipe however much is written before frames are read; Read waits for bytes
// or the end. Destroying it closes the input, waits up to 5,000 ms for the
// program and ends one that is still running.
LEncoderPipe* StartEncoderPipe(const wchar_t* commandLine, uint32_t inputPipeBytes, uint32_t outputPipeBytes);

class LEncoderProgram {
 public:
  // Takes the pipe (null: failed). frameBytes is the AMR frame size.
  LEncoderProgram(LEncoderProgramKind kind, LEncoderPipe* pipe, int32_t rate, int channels, int frameSamples,
                  uint32_t frameBytes = 0);
  // Closes the pipes and waits up to 5,000 ms for the program to end.
  virtual ~LEncoderProgram();
  LEncoderProgram(const LEncoderProgram&) = delete;
  LEncoderProgram& operator=(const LEncoderProgram&) = delete;

  int FrameSamples() const { return frameSamples_; }
  // The protocol generation the wrapper speaks.
  int ProtocolVersion() const { return 1; }
  // 16-bit PCM to the program's input (nothing for size 0); false on failure.
  bool WriteInput(const void* bytes, uint32_t size);
  // One whole frame into dst (capacity bytes) without blocking: its size, or
  // 0 while no whole frame has arrived yet (or on failure).
  uint32_t ReadFrame(uint8_t* dst, uint32_t capacity);
  // One frame, waiting for it: its size, 0 at the end of the output (and
  // failed when the program ended with an error).
  uint32_t ReadFrameWait(uint8_t* dst, uint32_t capacity);
  // The codec configuration (AAC: the 2-byte AudioSpecificConfig; none for
  // the others); its size.
  uint32_t GetCodecConfig(uint8_t* out, uint32_t capacity) const;
  // The program sees the end of its input and flushes.
  void CloseInput();

  bool Failed() const { return failed_; }
  // Why it failed first ("" while it has not).
  const wchar_t* GetError() const { return error_; }
  LEncoderProgramKind Kind() const { return kind_; }
  int32_t Rate() const { return rate_; }
  int Channels() const { return channels_; }

 private:
  bool ReadExact(uint8_t* dst, uint32_t n);
  // Marks the wrapper failed, keeping the first reason; answers 0.
  uint32_t Fail(const wchar_t* why);
  // A frame length read from the program: true when usable, else failed.
  bool TakeLength(int32_t length);
  // The program's output ended (ReadFrameWait): failed when the program
  // ended with an error, or with why when given; answers 0.
  uint32_t EndOfOutput(const wchar_t* why);

  LEncoderPipe* pipe_;
  LEncoderProgramKind kind_;
  bool failed_;
  bool headerSkipped_ = false;
  bool inputClosed_ = false;
  int32_t rate_;
  int channels_;
  int frameSamples_;
  int32_t pendingLength_ = 0;  // AAC and MP3: a length read, its frame not yet
  uint32_t frameBytes_;        // AMR
  wchar_t error_[128] = {};
};

// The 2-byte MPEG-4 AudioSpecificConfig of AAC LC at that rate and channel
// count (0x12 0x10 for 44,100 Hz stereo).
void AacAudioSpecificConfig(int32_t rate, int channels, uint8_t out[2]);
// The AAC sampling rate nearest to rate; the higher one wins a tie.
int32_t NearestAacSampleRate(int32_t rate);

// AMR-NB mode by bit rate (bit/s): mode number, name ("MR122", ...) and frame
// bytes with the header byte. Other rates take mode 4 ("MR74").
struct LAmrMode {
  int mode;
  const wchar_t* name;
  uint32_t frameBytes;
};
LAmrMode AmrModeForBitRate(int32_t bitRate);

// Command lines, programPath being the program's file. Every argument is
// quoted so that no path can add an argument; false when the line does not
// fit or the program path holds a double quote.
bool BuildAmrEncoderCommand(wchar_t* line, size_t capacity, const wchar_t* programPath, int32_t bitRate);
bool BuildAacEncoderCommand(wchar_t* line, size_t capacity, const wchar_t* programPath, int32_t rate, int channels,
                            int bitRateKbps, bool raw);
bool BuildMp3ProgramCommand(wchar_t* line, size_t capacity, const wchar_t* programPath, int32_t rate, int channels,
                            int bitRateKbps);

// The program file of an encoder component ("aacenc3" gives the file
// "aacenc3.exe" of its folder); false when the component is not installed.
bool GetEncoderProgramPath(const wchar_t* componentName, wchar_t* path260);

// Start the programs; *failed (and the wrapper's Failed) is true when the
// component is missing or the program did not start. Never null.
LEncoderProgram* StartAmrEncoder(int32_t bitRate, bool* failed);
LEncoderProgram* StartAacEncoder(int32_t rate, int channels, int bitRateKbps, bool raw, bool* failed);
LEncoderProgram* StartMp3Encoder(int32_t rate, int channels, int bitRateKbps, bool* failed);
