#include "media/LDecoderProgram.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

#include "gen/LLog.h"
#include "gen/LThread.h"

namespace {

constexpr uint8_t kDecoderAmrHeader[6] = {'#', '!', 'A', 'M', 'R', '\n'};
// Storage bytes after the header byte, by mode.
constexpr uint8_t kAmrModeBytes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};
constexpr size_t kDecoderCommandUnits = 4096;
constexpr DWORD kDecoderEndWaitMs = 5000;
// How often the feeding thread looks at a write of the caller's own.
constexpr DWORD kWatchMs = 250;
constexpr int kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
// No sound this program reads comes faster.
constexpr int kMaxSampleRate = 768000;

void LogProgram(const wchar_t* what, const wchar_t* component) {
  wchar_t text[300];
  swprintf(text, 300, L"The decoder program \"%ls\" %ls.", component, what);
  LogText(text);
}

// Feeds a program's input on a thread of its own: a program that stops
// taking its input then stops only this thread, and the caller, waiting a
// bounded time for samples, sees the stall and ends the program.
class LPacketFeeder : private LThread {
 public:
  explicit LPacketFeeder(LEncoderPipe* pipe) : LThread(L"decf"), pipe_(pipe) { InitializeCriticalSection(&lock_); }
  ~LPacketFeeder() {
    Finish();
    if (wake_) CloseHandle(wake_);
    DeleteCriticalSection(&lock_);
  }

  bool Begin() {
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return wake_ && Start();
  }

  // Queues the pieces as one write; false when the program's input broke or
  // more than L_DECODER_MAX_QUEUED_BYTES would wait.
  bool Queue(const uint8_t* a, size_t an, const uint8_t* b, size_t bn) {
    EnterCriticalSection(&lock_);
    const bool ok = !broken_ && queued_.size() + an + bn <= L_DECODER_MAX_QUEUED_BYTES;
    if (ok) {
      queued_.insert(queued_.end(), a, a + an);
      queued_.insert(queued_.end(), b, b + bn);
    }
    LeaveCriticalSection(&lock_);
    if (ok) SetEvent(wake_);
    return ok;
  }

  // The caller's own write straight into the pipe: one that has not
  // returned after ms ends the program, so that the write returns.
  void BeginDirectWrite(uint32_t ms) {
    EnterCriticalSection(&lock_);
    directSince_ = GetTickCount();
    directLimit_ = ms;
    direct_ = true;
    LeaveCriticalSection(&lock_);
  }
  void EndDirectWrite() {
    EnterCriticalSection(&lock_);
    direct_ = false;
    LeaveCriticalSection(&lock_);
  }

  // True while input waits or is being written.
  bool Busy() {
    EnterCriticalSection(&lock_);
    const bool busy = writing_ || !queued_.empty();
    LeaveCriticalSection(&lock_);
    return busy;
  }

  // Stops the thread. One blocked in a write to a program that does not
  // take its input returns once the program has been ended; when it does
  // not (another program inherited the pipe), its write is broken off.
  void Finish() {
    if (!IsRunning()) return;
    if (!Stop(kDecoderEndWaitMs)) {
      CancelSynchronousIo(ThreadHandle());
      WaitForSingleObject(ThreadHandle(), INFINITE);
    }
  }

 private:
  void Run() override {
    std::vector<uint8_t> block;
    for (;;) {
      const int woken = WaitFor(wake_, kWatchMs);
      if (woken == 1) return;
      EnterCriticalSection(&lock_);
      const bool stuck = direct_ && GetTickCount() - directSince_ > directLimit_;
      LeaveCriticalSection(&lock_);
      if (stuck) pipe_->EndProgram();
      if (woken != 0) continue;
      EnterCriticalSection(&lock_);
      block.swap(queued_);
      writing_ = !block.empty();
      LeaveCriticalSection(&lock_);
      if (block.empty()) continue;
      const bool ok = pipe_->Write(block.data(), uint32_t(block.size()));
      block.clear();
      EnterCriticalSection(&lock_);
      writing_ = false;
      if (!ok) {
        broken_ = true;
        queued_.clear();
      }
      LeaveCriticalSection(&lock_);
      if (!ok) return;
    }
  }

  LEncoderPipe* pipe_;
  CRITICAL_SECTION lock_;
  HANDLE wake_ = nullptr;
  std::vector<uint8_t> queued_;
  bool writing_ = false;
  bool broken_ = false;
  bool direct_ = false;
  DWORD directSince_ = 0;
  uint32_t directLimit_ = 0;
};

class LProgramDecoder : public LDecoderProgram {
 public:
  LProgramDecoder(LDecoderProgramKind kind, LEncoderPipe* pipe, int sampleRate, uint32_t directBytes)
      : LDecoderProgram(kind == L_DECODER_PROGRAM_AMR ? 1 : 2),
        kind_(kind),
        pipe_(pipe),
        feeder_(pipe),
        rate_(kind == L_DECODER_PROGRAM_AMR ? 8000 : sampleRate),
        directBytes_(directBytes) {}

  ~LProgramDecoder() override {
    // A program that failed, or that has not taken all its input, is not
    // waited for.
    if (Failed() || feeder_.Busy()) pipe_->EndProgram();
    feeder_.Finish();
    delete pipe_;
  }

  bool Begin() {
    if (!feeder_.Begin()) Fail();
    return !Failed();
  }

  bool Write(const uint8_t* data, size_t size) override {
    if (Failed()) return false;
    if (!data) size = 0;
    bool ok;
    if (kind_ == L_DECODER_PROGRAM_AMR) {
      // Only whole frames go in, so that the program's frames stay those
      // counted here whatever a damaged packet holds.
      const size_t whole = AmrWholeFrameBytes(data, size);
      const uint64_t frames = uint64_t(CountAmrFrames(data, whole));
      ok = (pendingFrames_ + frames) * L_AMR_FRAME_OUTPUT_BYTES <= L_DECODER_MAX_READ_BYTES &&
           Send(headerWritten_ ? nullptr : kDecoderAmrHeader, headerWritten_ ? 0 : sizeof kDecoderAmrHeader, data, whole,
                pendingFrames_ == 0);
      headerWritten_ = true;
      pendingFrames_ += uint32_t(frames);
    } else {
      ok = size <= L_DECODER_MAX_PACKET_BYTES;
      const uint32_t n = uint32_t(size);
      const uint8_t length[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
      ok = ok && Send(length, 4, data, size, pendingReplies_ == 0);
      ++pendingReplies_;
    }
    if (!ok) Fail();
    return ok;
  }

  bool Read(std::vector<uint8_t>* out) override {
    out->clear();
    if (Failed()) return false;
    bool ok = true;
    if (kind_ == L_DECODER_PROGRAM_AMR) {
      ok = Take(uint64_t(pendingFrames_) * L_AMR_FRAME_OUTPUT_BYTES, out);
      pendingFrames_ = 0;
    } else {
      for (; ok && pendingReplies_ > 0; --pendingReplies_) {
        uint8_t bytes[4];
        std::vector<uint8_t> length;
        ok = Take(4, &length);
        if (!ok) break;
        memcpy(bytes, length.data(), 4);
        const uint32_t n = uint32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24);
        // Outside bytes: a length no reply can have means the stream is
        // out of step, and nothing after it can be trusted.
        ok = n <= L_DECODER_MAX_REPLY_BYTES && Take(n, out);
      }
    }
    if (!ok) {
      out->clear();
      Fail();
    }
    return ok;
  }

  int GetSampleRate() const override { return rate_; }

 private:
  // A program that has answered everything written to it has taken all its
  // input, so a small write finds the pipe empty and cannot wait: it goes
  // straight in, sparing the feeding thread's hop. Anything else goes
  // through that thread.
  bool Send(const uint8_t* a, size_t an, const uint8_t* b, size_t bn, bool answeredAll) {
    if (!answeredAll || an + bn > directBytes_ || feeder_.Busy()) return feeder_.Queue(a, an, b, bn);
    if (an + bn == 0) return true;
    direct_.assign(a, a + an);
    direct_.insert(direct_.end(), b, b + bn);
    // A program that answers without taking its input could leave the pipe
    // full: the feeding thread watches the write.
    feeder_.BeginDirectWrite(ReplyWait());
    const bool ok = pipe_->Write(direct_.data(), uint32_t(direct_.size()));
    feeder_.EndDirectWrite();
    return ok;
  }

  // Appends n bytes of the program's output to out, waiting while they come:
  // false when the output ends first or no byte came for the reply wait.
  bool Take(uint64_t n, std::vector<uint8_t>* out) {
    if (n > L_DECODER_MAX_READ_BYTES) return false;
    const size_t at = out->size();
    out->resize(at + size_t(n));
    uint8_t* p = out->data() + at;
    uint32_t left = uint32_t(n);
    while (left > 0) {
      bool ended = false;
      const uint32_t ready = pipe_->WaitAvailable(left, ReplyWait(), &ended);
      if (ready == 0) return false;  // ended, or nothing for the whole wait
      const uint32_t take = ready < left ? ready : left;
      uint32_t done = 0;
      while (done < take) {
        const uint32_t got = pipe_->Read(p + done, take - done);
        if (got == 0) return false;
        done += got;
      }
      p += take;
      left -= take;
    }
    return true;
  }

  LDecoderProgramKind kind_;
  LEncoderPipe* pipe_;
  LPacketFeeder feeder_;
  int rate_;
  bool headerWritten_ = false;
  uint32_t pendingFrames_ = 0;
  uint32_t pendingReplies_ = 0;
  uint32_t directBytes_;
  std::vector<uint8_t> direct_;
};

bool AppendDecoderNumber(wchar_t* line, size_t capacity, const wchar_t* format, int value) {
  wchar_t text[64];
  swprintf(text, 64, format, value);
  return AppendCommandText(line, capacity, text);
}

// Bits of the AudioSpecificConfig, most significant first; past the end
// every read gives 0 and marks the reader failed.
class LConfigBits {
 public:
  LConfigBits(const uint8_t* data, size_t size) : data_(data), bits_(uint64_t(size) * 8) {}
  uint32_t Get(int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
      if (at_ >= bits_) {
        failed_ = true;
        return 0;
      }
      value = value << 1 | ((data_[at_ >> 3] >> (7 - (at_ & 7))) & 1);
      ++at_;
    }
    return value;
  }
  uint64_t Left() const { return bits_ - at_; }
  bool Failed() const { return failed_; }

 private:
  const uint8_t* data_;
  uint64_t bits_;
  uint64_t at_ = 0;
  bool failed_ = false;
};

int ConfigObjectType(LConfigBits& bits) {
  const int type = int(bits.Get(5));
  return type == 31 ? 32 + int(bits.Get(6)) : type;
}

// A rate index and, for index 15, the rate itself; 0 for a reserved index.
int ConfigRate(LConfigBits& bits) {
  const uint32_t index = bits.Get(4);
  if (index == 15) return int(bits.Get(24));
  return index < 13 ? kAacRates[index] : 0;
}

// The largest write that goes straight into an empty input pipe (and never
// more than the pipe holds).
constexpr uint32_t kDirectWriteBytes = 4096;

LDecoderProgram* StartDecoder(LDecoderProgramKind kind, const wchar_t* component, const wchar_t* line, uint32_t in,
                              uint32_t out, int sampleRate, bool quietStart) {
  LEncoderPipe* pipe = StartEncoderPipe(line, in, out);
  if (!pipe) {
    LogProgram(L"did not start", component);
    return nullptr;
  }
  // A program that ended or spoke before it was given anything is not the
  // program asked for.
  if (quietStart && (!pipe->IsRunning() || pipe->Available() > 0)) {
    LogProgram(L"ended or wrote output at its start", component);
    pipe->EndProgram();
    delete pipe;
    return nullptr;
  }
  LProgramDecoder* decoder = new (std::nothrow)
      LProgramDecoder(kind, pipe, sampleRate, in < kDirectWriteBytes ? in : kDirectWriteBytes);
  if (!decoder) {
    pipe->EndProgram();
    delete pipe;
    return nullptr;
  }
  if (!decoder->Begin()) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

}  // namespace

LDecoderProgram::~LDecoderProgram() = default;

size_t AmrWholeFrameBytes(const uint8_t* data, size_t size) {
  if (!data) return 0;
  size_t at = 0;
  while (at < size) {
    const size_t frame = 1 + size_t(kAmrModeBytes[(data[at] >> 3) & 15]);
    if (frame > size - at) break;
    at += frame;
  }
  return at;
}

int CountAmrFrames(const uint8_t* data, size_t size) {
  if (!data) return 0;
  int frames = 0;
  size_t at = 0;
  while (at < size) {
    const size_t frame = 1 + size_t(kAmrModeBytes[(data[at] >> 3) & 15]);
    if (frame > size - at) break;
    at += frame;
    ++frames;
  }
  return frames;
}

bool ReadAacAudioConfig(const uint8_t* extra, size_t size, int* objectType, int* sampleRate, int* channels) {
  if (!extra || size < 2) return false;
  LConfigBits bits(extra, size);
  int type = ConfigObjectType(bits);
  const int coreRate = ConfigRate(bits);
  const int channelConfig = int(bits.Get(4));
  if (bits.Failed() || coreRate <= 0 || coreRate > kMaxSampleRate) return false;
  int rate = coreRate;
  if (type == 5 || type == 29) {
    // Hierarchical SBR (and PS): the extension's rate, then the core's type.
    const int extensionRate = ConfigRate(bits);
    if (!bits.Failed() && extensionRate > 0 && extensionRate <= kMaxSampleRate) rate = extensionRate;
  } else if ((type == 1 || type == 2 || type == 3 || type == 4 || type == 6 || type == 7) && channelConfig != 0) {
    // The general-audio config, then the extension that declares SBR (and
    // PS) compatibly with decoders that ignore it. A program config element
    // (channel config 0) is not walked.
    bits.Get(1);                    // frame length
    if (bits.Get(1)) bits.Get(14);  // core coder delay
    bits.Get(1);                    // extension flag (of the error-resilient types only)
    if (type == 6) bits.Get(3);     // layer
    if (!bits.Failed() && bits.Left() >= 16 && bits.Get(11) == 0x2B7 && ConfigObjectType(bits) == 5 &&
        bits.Get(1) == 1) {
      const int extensionRate = ConfigRate(bits);
      if (!bits.Failed() && extensionRate > 0 && extensionRate <= kMaxSampleRate) {
        rate = extensionRate;
        type = 5;
        if (bits.Left() >= 12 && bits.Get(11) == 0x548 && bits.Get(1) == 1) type = 29;
      }
    }
  }
  *objectType = type;
  *sampleRate = rate;
  if (channels) *channels = channelConfig;
  return true;
}

bool BuildAmrDecoderCommand(wchar_t* line, size_t capacity, const wchar_t* programPath) {
  if (capacity == 0) return false;
  line[0] = 0;
  return AppendProgramPath(line, capacity, programPath) && AppendCommandText(line, capacity, L" - -");
}

bool BuildAacDecoderCommand(wchar_t* line, size_t capacity, const wchar_t* programPath, int sampleRate,
                            int objectType) {
  if (capacity == 0) return false;
  line[0] = 0;
  return AppendProgramPath(line, capacity, programPath) && AppendDecoderNumber(line, capacity, L" -s %d", sampleRate) &&
         AppendDecoderNumber(line, capacity, L" -l %d", objectType) && AppendCommandText(line, capacity, L" -d -w -");
}

bool BuildA52DecoderCommand(wchar_t* line, size_t capacity, const wchar_t* programPath) {
  if (capacity == 0) return false;
  line[0] = 0;
  return AppendProgramPath(line, capacity, programPath) && AppendCommandText(line, capacity, L" -o raw");
}

bool GetDecoderProgramPath(const wchar_t* componentName, wchar_t* path260) {
  return GetEncoderProgramPath(componentName, path260);
}

LDecoderProgram* CreateDecoderProgram(LDecoderProgramKind kind, LEncoderPipe* pipe, int sampleRate) {
  LProgramDecoder* decoder = new LProgramDecoder(kind, pipe, sampleRate, kDirectWriteBytes);
  decoder->Begin();
  return decoder;
}

LDecoderProgram* StartAmrDecoderProgram(const wchar_t* programPath) {
  wchar_t line[kDecoderCommandUnits];
  if (!BuildAmrDecoderCommand(line, kDecoderCommandUnits, programPath)) return nullptr;
  return StartDecoder(L_DECODER_PROGRAM_AMR, L"amrdec2", line, L_AMR_DECODER_INPUT_PIPE_BYTES,
                      L_AMR_DECODER_OUTPUT_PIPE_BYTES, 8000, false);
}

LDecoderProgram* StartAacDecoderProgram(const wchar_t* programPath, int sampleRate, int objectType) {
  wchar_t line[kDecoderCommandUnits];
  if (sampleRate <= 0 || sampleRate > kMaxSampleRate ||
      !BuildAacDecoderCommand(line, kDecoderCommandUnits, programPath, sampleRate, objectType))
    return nullptr;
  return StartDecoder(L_DECODER_PROGRAM_AAC, L"aacdec3", line, L_AAC_DECODER_INPUT_PIPE_BYTES,
                      L_AAC_DECODER_OUTPUT_PIPE_BYTES, sampleRate, true);
}

LDecoderProgram* StartA52DecoderProgram(const wchar_t* programPath, int sampleRate) {
  wchar_t line[kDecoderCommandUnits];
  if (sampleRate <= 0 || sampleRate > kMaxSampleRate || !BuildA52DecoderCommand(line, kDecoderCommandUnits, programPath))
    return nullptr;
  return StartDecoder(L_DECODER_PROGRAM_A52, L"a52dec3", line, L_A52_DECODER_INPUT_PIPE_BYTES,
                      L_A52_DECODER_OUTPUT_PIPE_BYTES, sampleRate, false);
}
