/*
 * Converts float samples to 16-bit PCM and feeds them to a process started from a command line.
 * Write works in blocks that fit buffer_, and failures are kept in the status. Finish comes after
 * the last Write: it closes the process and reports whether everything went well.
 */
#include "audio/LProcessStdinSink.h"

#include <algorithm>
#include <new>

#include "audio/LSampleKernels.h"

LProcessStdinSink::LProcessStdinSink(int32_t rate, int channels, const wchar_t* commandLine)
    : LSampleSink(rate, channels) {
  buffer_ = new (std::nothrow) uint8_t[size_t(2) * Channels() * L_SAMPLE_BLOCK_FRAMES];
  if (!buffer_ || !commandLine || !process_.Start(commandLine)) SetStatus(L_STREAM_NULL);
}

LProcessStdinSink::~LProcessStdinSink() {
  process_.Close();
  delete[] buffer_;
}

bool LProcessStdinSink::Finish() {
  DWORD exitCode = 0;
  // Only the first Finish closes the process; later calls just repeat the status.
  if (!finished_ && !process_.Close(&exitCode)) SetStatus(L_STREAM_NULL);
  finished_ = true;
  return Status() == L_STREAM_GOOD;
}

void LProcessStdinSink::Write(const float* samples, int frames) {
  if (!samples || frames <= 0) return;
  // Counts the frames handed in, before it is known whether the process takes them.
  framesWritten_ += frames;
  const int channels = Channels();
  for (int done = 0; done < frames;) {
    const int n = std::min(frames - done, L_SAMPLE_BLOCK_FRAMES);
    if (!buffer_) {
      SetStatus(L_STREAM_NULL);
      return;
    }
    FloatToPcm16(samples + int64_t(done) * channels, buffer_, n * channels);
    if (!process_.Write(buffer_, DWORD(n) * channels * 2)) SetStatus(L_STREAM_NULL);
    done += n;
  }
}

LSampleSinkRef CreateProcessStdinSink(int32_t rate, int channels, const wchar_t* commandLine) {
  return LSampleSinkRef::FromPointer(new (std::nothrow) LProcessStdinSink(rate, channels, commandLine));
}
