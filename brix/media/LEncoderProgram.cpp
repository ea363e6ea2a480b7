/*
 * Runs an audio encoder as a child process and cuts its output back into frames. The builders make
 * a command line, the pipe starts the program and gathers its output on a thread, and
 * LEncoderProgram writes sound in and reads frames out. AMR output is one header followed by
 * frames of a fixed size; the other kinds put a 32-bit little-endian length before each frame. The
 * input must be closed before waiting for the last frames, since the program finishes at the end
 * of its input. The first failure sticks: later reads return 0 and later writes false.
 */
#include "media/LEncoderProgram.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "gen/LLog.h"
#include "gen/LString.h"
#include "gen/LThread.h"
#include "product/LComponents.h"

namespace {

constexpr uint8_t kEncoderAmrHeader[6] = {'#', '!', 'A', 'M', 'R', '\n'};
constexpr size_t kEncoderCommandUnits = 4096;
constexpr DWORD kEncoderEndWaitMs = 5000;

// The program's output is taken off its pipe as soon as it comes, by a
// thread of the wrapper's own, and kept until read. A program whose output
// pipe filled would stop reading its input, and a caller that writes much
// sound before it reads any frames (the pipes hold 1 MiB in and 16 KiB out)
// would then wait on it for ever.
class LChildPipe : public LEncoderPipe, private LThread {
 public:
  LChildPipe() : LThread(L"encp") { InitializeCriticalSection(&lock_); }
  ~LChildPipe() override {
    process_.CloseInput();
    // The program flushes and ends at the end of its input; one that does
    // not is ended, so that its output ends and the thread with it.
    const HANDLE process = process_.Process();
    if (process != INVALID_HANDLE_VALUE && WaitForSingleObject(process, kEncoderEndWaitMs) != WAIT_OBJECT_0)
      process_.Terminate();
    // The output ends when the program has gone, unless a program started
    // meanwhile on another thread inherited its pipe's write end: then the
    // thread's read is broken off.
    if (IsRunning() && !Stop(kEncoderEndWaitMs)) {
      CancelSynchronousIo(ThreadHandle());
      WaitForSingleObject(ThreadHandle(), INFINITE);
    }
    process_.Close();
    if (arrived_) CloseHandle(arrived_);
    DeleteCriticalSection(&lock_);
  }

  bool Begin(const wchar_t* commandLine, uint32_t in, uint32_t out) {
    // The event must exist before the thread starts, since Run signals it. It resets itself after
    // each wait, which suits one reading thread.
    arrived_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return arrived_ && process_.Start(commandLine, in, out) && Start();
  }
  bool Write(const void* data, uint32_t n) override { return process_.Write(data, n); }
  uint32_t Available() override {
    EnterCriticalSection(&lock_);
    const uint32_t n = uint32_t(kept_.size() - at_);
    LeaveCriticalSection(&lock_);
    return n;
  }
  // Blocks until a byte is kept or the output has ended, then returns what is there, up to n. With
  // 10 bytes kept and n of 4 it returns 4, and at_ moves on to leave 6. After the end it hands out
  // the rest, then returns 0.
  uint32_t Read(void* buffer, uint32_t n) override {
    for (;;) {
      EnterCriticalSection(&lock_);
      const size_t left = kept_.size() - at_;
      const bool ended = ended_;
      if (left > 0 || ended) {
        const uint32_t got = uint32_t(left < n ? left : n);
        memcpy(buffer, kept_.data() + at_, got);
        at_ += got;
        if (at_ == kept_.size()) {
          kept_.clear();
          at_ = 0;
        }
        LeaveCriticalSection(&lock_);
        return got;
      }
      LeaveCriticalSection(&lock_);
      // Bytes that come between the unlock and this wait leave the event set, so the wait returns
      // at once. A signal left over from bytes already read only costs another turn of the loop.
      WaitForSingleObject(arrived_, INFINITE);
    }
  }
  void CloseInput() override { process_.CloseInput(); }
  // Waits up to ms for n bytes without taking them out. ended becomes true only when the output
  // has ended with fewer than n left, so a last whole frame still counts as available.
  uint32_t WaitAvailable(uint32_t n, uint32_t ms, bool* ended) override {
    const DWORD start = GetTickCount();
    for (;;) {
      EnterCriticalSection(&lock_);
      const uint32_t left = uint32_t(kept_.size() - at_);
      const bool done = ended_;
      LeaveCriticalSection(&lock_);
      // Unsigned subtraction keeps the elapsed time right when the tick count wraps.
      const DWORD spent = GetTickCount() - start;
      if (left >= n || done || spent >= ms) {
        if (ended) *ended = done && left < n;
        return left;
      }
      WaitForSingleObject(arrived_, ms - spent);
    }
  }
  bool IsRunning() override { return process_.IsRunning(); }
  void EndProgram() override { process_.Terminate(); }
  // Blocks up to kEncoderEndWaitMs for the program to go. One still running after that has not
  // ended well, nor has one with an exit code other than 0.
  bool EndedWell() override {
    DWORD code = STILL_ACTIVE;
    const HANDLE process = process_.Process();
    return process != INVALID_HANDLE_VALUE && WaitForSingleObject(process, kEncoderEndWaitMs) == WAIT_OBJECT_0 &&
           GetExitCodeProcess(process, &code) && code == 0;
  }

 private:
  // Thread body: moves each block from the pipe into kept_. The pipe is read outside the lock, so
  // the caller is not held up while the program is silent. The end is signalled too, as a waiting
  // reader would otherwise sleep on.
  void Run() override {
    uint8_t block[L_ENCODER_OUTPUT_PIPE_BYTES];
    for (;;) {
      const DWORD got = process_.Read(block, sizeof block);
      EnterCriticalSection(&lock_);
      if (got == 0)
        ended_ = true;
      else
        kept_.insert(kept_.end(), block, block + got);
      LeaveCriticalSection(&lock_);
      SetEvent(arrived_);
      if (got == 0) return;
    }
  }

  LPipedProcess process_;
  // Guards kept_, at_ and ended_, which the thread and the caller share.
  CRITICAL_SECTION lock_;
  HANDLE arrived_ = nullptr;
  std::vector<uint8_t> kept_;
  size_t at_ = 0;
  bool ended_ = false;
};

bool AppendEncoderNumber(wchar_t* line, size_t capacity, const wchar_t* format, int value) {
  wchar_t text[64];
  swprintf(text, 64, format, value);
  return AppendCommandText(line, capacity, text);
}

// Returns an object even when the program cannot start: it then has no pipe, and its constructor
// marks it failed. The caller has to look at failed, not for null.
LEncoderProgram* StartEncoderProgram(const wchar_t* component, const wchar_t* commandLine, LEncoderProgramKind kind,
                              int32_t rate, int channels, int frameSamples, uint32_t frameBytes, bool* failed) {
  LEncoderPipe* pipe = nullptr;
  if (commandLine) {
    pipe = StartEncoderPipe(commandLine, L_ENCODER_INPUT_PIPE_BYTES, L_ENCODER_OUTPUT_PIPE_BYTES);
    if (!pipe) {
      wchar_t text[300];
      swprintf(text, 300, L"The encoder program \"%ls\" did not start.", component);
      LogText(text);
    }
  }
  LEncoderProgram* program = new LEncoderProgram(kind, pipe, rate, channels, frameSamples, frameBytes);
  if (failed) *failed = program->Failed();
  return program;
}

}  // namespace

// Fallback that polls every millisecond. It cannot tell the end of the output, so ended is
// reported false.
uint32_t LEncoderPipe::WaitAvailable(uint32_t n, uint32_t ms, bool* ended) {
  const DWORD start = GetTickCount();
  uint32_t left = Available();
  while (left < n && GetTickCount() - start < ms) {
    Sleep(1);
    left = Available();
  }
  if (ended) *ended = false;
  return left;
}

LEncoderPipe* StartEncoderPipe(const wchar_t* commandLine, uint32_t inputPipeBytes, uint32_t outputPipeBytes) {
  LChildPipe* pipe = new (std::nothrow) LChildPipe;
  if (pipe && !pipe->Begin(commandLine, inputPipeBytes, outputPipeBytes)) {
    delete pipe;
    pipe = nullptr;
  }
  return pipe;
}

// --- LEncoderProgram ---------------------------------------------------------

LEncoderProgram::LEncoderProgram(LEncoderProgramKind kind, LEncoderPipe* pipe, int32_t rate, int channels,
                                 int frameSamples, uint32_t frameBytes)
    : pipe_(pipe),
      kind_(kind),
      failed_(false),
      rate_(rate),
      channels_(channels),
      frameSamples_(frameSamples),
      frameBytes_(frameBytes) {
  // No pipe means failed from the start; WriteInput and both frame readers test failed_ before
  // they touch pipe_, so they need no null test.
  if (!pipe) Fail(L"The encoder program did not start.");
}

LEncoderProgram::~LEncoderProgram() { delete pipe_; }

// Keeps the first reason, since later failures often follow from it. The 0 lets a frame reader
// write return Fail(...).
uint32_t LEncoderProgram::Fail(const wchar_t* why) {
  if (!failed_) CopyStringBoundedW(why, error_, 128);
  failed_ = true;
  return 0;
}

// The programs never send an empty frame, nor one past the largest: either
// means the two sides no longer agree where a frame begins, and skipping it
// would hand out the bytes that follow as frames.
bool LEncoderProgram::TakeLength(int32_t length) {
  // The length is signed, so four bytes with the top bit set arrive negative and are refused here
  // too.
  if (length > 0 && static_cast<uint32_t>(length) <= L_ENCODER_MAX_FRAME_BYTES) {
    pendingLength_ = length;
    return true;
  }
  wchar_t why[128];
  swprintf(why, 128, L"The encoder program sent a frame length of %d, which no frame has.", length);
  Fail(why);
  return false;
}

bool LEncoderProgram::WriteInput(const void* bytes, uint32_t size) {
  if (failed_ || inputClosed_) return false;
  if (size == 0) return true;
  if (!pipe_->Write(bytes, size)) Fail(L"The encoder program stopped taking sound.");
  return !failed_;
}

// May be called again: the pipe's input is closed once, and WriteInput refuses sound from then on.
void LEncoderProgram::CloseInput() {
  if (pipe_ && !inputClosed_) pipe_->CloseInput();
  inputClosed_ = true;
}

// A read waits until bytes come or the program's output has ended, so an
// empty read is the end: waiting and asking again would only delay the
// failure.
bool LEncoderProgram::ReadExact(uint8_t* dst, uint32_t n) {
  while (n > 0) {
    const uint32_t got = pipe_->Read(dst, n);
    if (got == 0) return false;
    dst += got;
    n -= got;
  }
  return true;
}

// Takes one frame if it has arrived whole, without waiting for more. 0 means that no whole frame
// is there yet, or a failure, which Failed() shows.
uint32_t LEncoderProgram::ReadFrame(uint8_t* dst, uint32_t capacity) {
  if (failed_) return 0;
  if (kind_ == L_ENCODER_PROGRAM_AMR) {
    // Header and first frame are awaited together, so the reads below do not block: for MR122 the
    // first call needs 6 + 32 = 38 bytes, later ones 32.
    const uint32_t need = (headerSkipped_ ? 0 : sizeof kEncoderAmrHeader) + frameBytes_;
    if (frameBytes_ == 0 || frameBytes_ > capacity || pipe_->Available() < need) return 0;
    if (!headerSkipped_) {
      uint8_t header[sizeof kEncoderAmrHeader];
      if (!ReadExact(header, sizeof header) || memcmp(header, kEncoderAmrHeader, sizeof header) != 0)
        return Fail(L"The encoder program's output does not start with the AMR header.");
      headerSkipped_ = true;
    }
    if (!ReadExact(dst, frameBytes_)) return Fail(L"The encoder program's output ended inside a frame.");
    return frameBytes_;
  }
  // The length is taken once its 4 bytes are there and kept in pendingLength_ over calls until the
  // body has come. Reading a length again would take the frame's first bytes for one.
  if (pendingLength_ == 0) {
    if (pipe_->Available() < 4) return 0;
    uint8_t bytes[4];
    if (!ReadExact(bytes, 4)) return Fail(L"The encoder program's output ended inside a frame length.");
    // Little-endian: the bytes 0, 2, 0, 0 give 512.
    if (!TakeLength(static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                         static_cast<uint32_t>(bytes[3]) << 24)))
      return 0;
  }
  const uint32_t length = static_cast<uint32_t>(pendingLength_);
  if (length > capacity) return Fail(L"The encoder program sent a frame larger than the buffer for it.");
  if (pipe_->Available() < length) return 0;
  pendingLength_ = 0;
  if (!ReadExact(dst, length)) return Fail(L"The encoder program's output ended inside a frame.");
  return length;
}

// Waiting form of ReadFrame. The two share headerSkipped_ and pendingLength_, so a length that
// ReadFrame has already taken is used here. 0 without a failure is the end of the stream or, for
// AMR, a buffer too small for a frame.
uint32_t LEncoderProgram::ReadFrameWait(uint8_t* dst, uint32_t capacity) {
  if (failed_) return 0;
  if (kind_ == L_ENCODER_PROGRAM_AMR) {
    if (frameBytes_ == 0 || frameBytes_ > capacity) return 0;
    if (!headerSkipped_) {
      uint8_t header[sizeof kEncoderAmrHeader];
      // Unlike an end between frames, an end before the header is a failure even when the exit
      // code is 0.
      if (!ReadExact(header, sizeof header)) return EndOfOutput(L"The encoder program's output ended at once.");
      if (memcmp(header, kEncoderAmrHeader, sizeof header) != 0)
        return Fail(L"The encoder program's output does not start with the AMR header.");
      headerSkipped_ = true;
    }
    // The end of the output between frames is the end of the stream.
    if (ReadExact(dst, frameBytes_)) return frameBytes_;
    return EndOfOutput(nullptr);
  }
  if (pendingLength_ == 0) {
    uint8_t bytes[4];
    // One byte is read first to tell a clean end between frames from an output cut off inside a
    // length.
    const uint32_t got = pipe_->Read(bytes, 1);
    if (got == 0) return EndOfOutput(nullptr);  // the program ended its output
    if (!ReadExact(bytes + 1, 3)) return Fail(L"The encoder program's output ended inside a frame length.");
    if (!TakeLength(static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                         static_cast<uint32_t>(bytes[3]) << 24)))
      return 0;
  }
  const uint32_t length = static_cast<uint32_t>(pendingLength_);
  pendingLength_ = 0;
  if (length > capacity) return Fail(L"The encoder program sent a frame larger than the buffer for it.");
  if (!ReadExact(dst, length)) return Fail(L"The encoder program's output ended inside a frame.");
  return length;
}

// Looks at the exit code before an end counts as clean, so a program that failed between two
// frames does not pass for a shorter stream. A null why then gives 0 without a failure.
uint32_t LEncoderProgram::EndOfOutput(const wchar_t* why) {
  if (!pipe_->EndedWell()) return Fail(L"The encoder program ended with an error: its sound is not complete.");
  return why ? Fail(why) : 0;
}

uint32_t LEncoderProgram::GetCodecConfig(uint8_t* out, uint32_t capacity) const {
  if (kind_ != L_ENCODER_PROGRAM_AAC || capacity < 2) return 0;
  AacAudioSpecificConfig(rate_, channels_, out);
  return 2;
}

// --- Tables and command lines --------------------------------------------------

void AacAudioSpecificConfig(int32_t rate, int channels, uint8_t out[2]) {
  // Each index covers a band around a standard rate, so a rate slightly off still gets one: 47000
  // is above 46008 and gives 3, the index of 48000.
  int index;
  if (rate >= 92017)
    index = 0;
  else if (rate > 75131)
    index = 1;
  else if (rate > 55425)
    index = 2;
  else if (rate > 46008)
    index = 3;
  else if (rate > 37565)
    index = 4;
  else if (rate > 27712)
    index = 5;
  else if (rate > 23003)
    index = 6;
  else if (rate > 18782)
    index = 7;
  else if (rate > 13855)
    index = 8;
  else if (rate >= 11502)
    index = 9;
  else if (rate >= 9391)
    index = 10;
  else
    index = 11;
  // The position is the configuration: it equals the channel count up to 6, while 8 channels sit
  // at 7.
  static const int kCounts[] = {0, 1, 2, 3, 4, 5, 6, 8};
  int configuration = 8;
  for (int i = 0; i < 8; ++i) {
    if (kCounts[i] == channels) {
      configuration = i;
      break;
    }
  }
  // 5 bits of object type (2, AAC LC), 4 of rate index, 4 of channel configuration, then 3 zero
  // bits. 44100 Hz stereo has index 4 and configuration 2: 0x1000 | 0x200 | 0x10 = 0x1210, stored
  // as 0x12, 0x10.
  const unsigned value = 2u << 11 | static_cast<unsigned>(index) << 7 | static_cast<unsigned>(configuration) << 3;
  out[0] = static_cast<uint8_t>(value >> 8);
  out[1] = static_cast<uint8_t>(value);
}

// The table runs from high to low and the comparison is strict, so a tie goes to the higher rate:
// 28000 is 4000 away from both 32000 and 24000 and gives 32000.
int32_t NearestAacSampleRate(int32_t rate) {
  static const int32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
  int32_t best = kRates[0];
  int64_t bestDistance = INT64_MAX;
  for (int32_t candidate : kRates) {
    if (candidate == rate) return rate;
    const int64_t distance = candidate > rate ? int64_t{candidate} - rate : int64_t{rate} - candidate;
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

// Matches exactly; another bit rate falls back to 7400. The last number is the bytes of a stored
// frame: 20 ms of bits rounded up to whole bytes, plus one type byte. 12200 has 244 bits, so 31 +
// 1 = 32.
LAmrMode AmrModeForBitRate(int32_t bitRate) {
  static const struct {
    int32_t bitRate;
    LAmrMode mode;
  } kModes[] = {
      {4750, {0, L"MR475", 13}}, {5150, {1, L"MR515", 14}}, {5900, {2, L"MR59", 16}},   {6700, {3, L"MR67", 18}},
      {7400, {4, L"MR74", 20}},  {7950, {5, L"MR795", 21}}, {10200, {6, L"MR102", 27}}, {12200, {7, L"MR122", 32}},
  };
  for (const auto& entry : kModes)
    if (entry.bitRate == bitRate) return entry.mode;
  return kModes[4].mode;
}

// The name here and the frame size StartAmrEncoder hands to the reader come from the same lookup,
// so the two agree.
bool BuildAmrEncoderCommand(wchar_t* line, size_t capacity, const wchar_t* programPath, int32_t bitRate) {
  if (capacity == 0) return false;
  line[0] = 0;
  const LAmrMode mode = AmrModeForBitRate(bitRate);
  return AppendProgramPath(line, capacity, programPath) && AppendCommandText(line, capacity, L" ") &&
         AppendCommandText(line, capacity, mode.name) && AppendCommandText(line, capacity, L" - -");
}

// Stops at the first append that fails and leaves part of a command in line, which must not be run
// then. 44100 Hz, 2 channels, 128 and raw false append -C 2 -R 44100 -b 128 -X -Z -o - - to the
// path.
bool BuildAacEncoderCommand(wchar_t* line, size_t capacity, const wchar_t* programPath, int32_t rate, int channels,
                            int bitRateKbps, bool raw) {
  if (capacity == 0) return false;
  line[0] = 0;
  if (channels == 7) channels = 6;
  if (bitRateKbps > 320) bitRateKbps = 320;
  return AppendProgramPath(line, capacity, programPath) && AppendEncoderNumber(line, capacity, L" -C %d", channels) &&
         AppendEncoderNumber(line, capacity, L" -R %d", rate) && AppendEncoderNumber(line, capacity, L" -b %d", bitRateKbps) &&
         (!raw || AppendCommandText(line, capacity, L" -r")) && AppendCommandText(line, capacity, L" -X") &&
         AppendCommandText(line, capacity, L" -Z -o - -");
}

bool BuildMp3ProgramCommand(wchar_t* line, size_t capacity, const wchar_t* programPath, int32_t rate, int channels,
                            int bitRateKbps) {
  if (capacity == 0) return false;
  line[0] = 0;
  wchar_t kHz[64];
  // The rate in kHz with a padded fraction: 22050 gives 22.050, where an unpadded 50 would read as
  // 22.50. Whole numbers also keep the decimal point independent of the locale.
  swprintf(kHz, 64, L" -s %d.%03d", rate / 1000, rate % 1000);
  const wchar_t* mode = channels == 0 ? L"" : channels == 1 ? L" -m m" : L" -m j";
  return AppendProgramPath(line, capacity, programPath) && AppendCommandText(line, capacity, L" -r") &&
         AppendCommandText(line, capacity, L" -x") && AppendCommandText(line, capacity, kHz) &&
         AppendCommandText(line, capacity, mode) && AppendCommandText(line, capacity, L" -S") &&
         AppendEncoderNumber(line, capacity, L" -b %d --cbr --nores --qorvelvideo - -", bitRateKbps);
}

bool GetEncoderProgramPath(const wchar_t* componentName, wchar_t* path260) {
  wchar_t found[260];
  if (!GetComponentPath(componentName, found)) {
    path260[0] = 0;
    return false;
  }
  const size_t n = wcslen(found);
  // A component of programs is its folder; a registered path may also name
  // the program itself.
  if (n > 0 && (found[n - 1] == L'\\' || found[n - 1] == L'/')) {
    if (swprintf(path260, 260, L"%ls%ls.exe", found, componentName) < 0) {
      path260[0] = 0;
      return false;
    }
    return true;
  }
  wcscpy(path260, found);
  return true;
}

// The sound has to be 8000 Hz mono; a frame is 160 samples, or 20 ms.
LEncoderProgram* StartAmrEncoder(int32_t bitRate, bool* failed) {
  const LAmrMode mode = AmrModeForBitRate(bitRate);
  wchar_t program[260];
  wchar_t* line = new wchar_t[kEncoderCommandUnits];
  const bool ok = GetEncoderProgramPath(L"amrenc2", program) &&
                  BuildAmrEncoderCommand(line, kEncoderCommandUnits, program, bitRate);
  LEncoderProgram* encoder = StartEncoderProgram(L"amrenc2", ok ? line : nullptr, L_ENCODER_PROGRAM_AMR, 8000, 1, 160,
                                          mode.frameBytes, failed);
  delete[] line;
  return encoder;
}

LEncoderProgram* StartAacEncoder(int32_t rate, int channels, int bitRateKbps, bool raw, bool* failed) {
  wchar_t program[260];
  wchar_t* line = new wchar_t[kEncoderCommandUnits];
  const bool ok = GetEncoderProgramPath(L"aacenc3", program) &&
                  BuildAacEncoderCommand(line, kEncoderCommandUnits, program, rate, channels, bitRateKbps, raw);
  LEncoderProgram* encoder = StartEncoderProgram(L"aacenc3", ok ? line : nullptr, L_ENCODER_PROGRAM_AAC, rate, channels, 1024,
                                          0, failed);
  delete[] line;
  return encoder;
}

LEncoderProgram* StartMp3Encoder(int32_t rate, int channels, int bitRateKbps, bool* failed) {
  wchar_t program[260];
  wchar_t* line = new wchar_t[kEncoderCommandUnits];
  const bool ok = GetEncoderProgramPath(L"mp3el2", program) &&
                  BuildMp3ProgramCommand(line, kEncoderCommandUnits, program, rate, channels, bitRateKbps);
  // MPEG-1 rates, from 32000 up, have 1152 samples a frame and lower ones 576, so 22050 gives 576.
  // The frame size is 0 because these frames carry their length.
  LEncoderProgram* encoder = StartEncoderProgram(L"mp3el2", ok ? line : nullptr, L_ENCODER_PROGRAM_MP3, rate, channels,
                                          rate < 32000 ? 576 : 1152, 0, failed);
  delete[] line;
  return encoder;
}
