// A sink that hands sound to a program: the program is started with a pipe
// as its standard input, and every block written goes into the pipe as raw
// interleaved 16-bit little-endian PCM at the sink's rate and channels (no
// header). The encoder programs read their input this way.
#pragma once

#include <cstdint>

#include "audio/LSampleStream.h"
#include "gen/LProcess.h"

class LProcessStdinSink : public LSampleSink {
 public:
  // Starts the program (hidden, its output and errors where ours go); status
  // 1 when it cannot be started.
  LProcessStdinSink(int32_t rate, int channels, const wchar_t* commandLine);
  // Closes the pipe, so the program sees the end of its input, and waits up
  // to 5,000 ms for it to end.
  ~LProcessStdinSink() override;

  // Blocks while the pipe is full; a broken pipe (the program ended early)
  // sets status 1. Frames written count every frame handed over.
  void Write(const float* samples, int frames) override;
  // Closes the pipe and waits for the program as the destructor does; a
  // program that does not end in time or ends with an error (it could not
  // write its output) sets status 1. True when all went well.
  bool Finish();

 private:
  LInputPipedProcess process_;
  uint8_t* buffer_ = nullptr;
  bool finished_ = false;
};

LSampleSinkRef CreateProcessStdinSink(int32_t rate, int channels, const wchar_t* commandLine);
