/*
 * Records from a Windows wave-in device into a sound sink, writing only while the input is loud
 * enough. The owner calls Start and Stop, while a capture thread opens the device, takes filled
 * buffers in turn, measures their level and switches between waiting and writing. The thread
 * changes phase, times and levels, then posts a code; OnNotify turns the raised flags into
 * notifications for the owner. The device and its buffers live and die on that thread, so the
 * owner ends the thread before it touches the sink or starts again.
 */
#include "audio/LSoundRecorder.h"

#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/LSampleConvert.h"
#include "audio/LSampleKernels.h"
#include "gen/LSettings.h"
#include "gen/LThread.h"

namespace {

enum : uint32_t {
  kNotifyFlags = 1,
  kNotifyError = 2,
};

constexpr DWORD kRecorderStartWaitMs = 5000;
// Waited in slices of 100 ms, so capture gives up after 250 waits without a filled buffer.
constexpr DWORD kBlockWaitMs = 25000;
constexpr DWORD kBlockWaitSliceMs = 100;
// The first blocks after the device starts are neither written nor metered; at 44,100 Hz that is 5
// * 4,410 frames, or half a second.
constexpr int kDroppedBlocks = 5;
// What is kept of a silence when writing pauses or the end is trimmed.
constexpr int64_t kSilenceTailMs = 450;
constexpr int64_t kStopTailMs = 50;
// The gap keeps a level near the threshold from toggling the phase: with a start level of -40, a
// block at -42 cannot begin the writing but does keep it going.
constexpr int kStopBelowStartDb = 4;

const int32_t kFallbackRates[] = {44100, 22050, 11025, 8000};

int8_t ClampDb(int dB) { return int8_t(std::min(127, std::max(-127, dB))); }

// The capture device that is never opened directly at 8,000 Hz.
bool IsSigmaTelDevice(UINT device) {
  WAVEINCAPSW caps = {};
  if (CaptureApi().waveInGetDevCapsW(device, &caps, sizeof(caps)) != MMSYSERR_NOERROR) return false;
  caps.szPname[MAXPNAMELEN - 1] = 0;
  return caps.wMid == 1 && caps.wPid == 101 && !wcscmp(caps.szPname, L"SigmaTel Audio");
}

// The loudest channel decides, so sound on one side of a stereo input is enough to start or keep
// the writing.
int8_t BlockLevel(const float* samples, int frames, int channels) {
  int8_t level = -127;
  for (int c = 0; c < channels; ++c) level = std::max(level, MeterLevelDb(samples, c, frames, channels));
  return level;
}

}  // namespace

// A tenth of a second, held between 32 and 8,192 frames: 44,100 Hz gives 4,410, while 96,000 Hz
// would give 9,600 and is cut to 8,192.
int32_t RecordBlockFrames(int32_t rate) { return std::min(8192, std::max(32, rate / 10)); }

class LSoundRecordThread : public LThread {
 public:
  explicit LSoundRecordThread(LSoundRecorderBase* recorder) : LThread(L"srec"), recorder_(recorder) {}
  // Waits for the thread here, while recorder_ and this class's Run still exist.
  ~LSoundRecordThread() { Stop(INFINITE); }
  void Run() override { recorder_->Capture(); }

 private:
  LSoundRecorderBase* recorder_;
};

LSoundRecorderBase::LSoundRecorderBase() {
  InitializeCriticalSection(&levelLock_);
  deviceEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Manual reset, so the signal lasts until Start clears it; deviceEvent_ resets itself with each
  // wait.
  started_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_.reset(new LSoundRecordThread(this));
  for (int c = 0; c < 256; ++c) levels_.levels[c] = -127;
}

LSoundRecorderBase::~LSoundRecorderBase() {
  // The thread goes first because it uses the events, the lock and the device released below.
  thread_.reset();
  CloseDevice();
  if (deviceEvent_) CloseHandle(deviceEvent_);
  if (started_) CloseHandle(started_);
  DeleteCriticalSection(&levelLock_);
}

// Returns true only once the device is running. A maxMs of 0 or less means no limit, and negative
// silenceMs counts as 0.
bool LSoundRecorderBase::Start(const LSampleSinkRef& sink, int32_t maxMs, int startDb, int32_t silenceMs) {
  if (!IsIdle() || thread_->IsRunning()) Stop();
  if (sink.IsBad() || (sink->Status() & 1)) return false;
  sink_ = sink;
  meterChannels_ = std::max(1, std::min(256, sink->Channels()));
  maxMs_ = std::max(0, maxMs);
  startDb_ = ClampDb(startDb);
  stopDb_ = ClampDb(startDb - kStopBelowStartDb);
  silenceMs_ = std::max(0, silenceMs);
  const int64_t held = SamplesToMs(sink->FramesWritten(), sink->Rate());
  recordedMs_ = int32_t(std::min<int64_t>(held, INT32_MAX));
  // Times begin at the length the sink already holds, so a stop before any sound does not cut into
  // earlier audio.
  lastLoudMs_ = lastMs_ = recordedMs_;
  error_ = L_RECORD_OK;
  timeLimitFlag_ = levelsFlag_ = phaseFlag_ = 0;
  {
    LSoundLevels silent;
    silent.channels = uint8_t(meterChannels_);
    for (int c = 0; c < 256; ++c) silent.levels[c] = -127;
    EnterCriticalSection(&levelLock_);
    levels_ = silent;
    LeaveCriticalSection(&levelLock_);
  }
  phase_ = L_RECORD_WAITING;
  ResetEvent(started_);
  bool came = false;
  if (thread_->Start()) came = WaitForSingleObject(started_, kRecorderStartWaitMs) == WAIT_OBJECT_0;
  // The capture thread sets started_ both on success and on failure; a failed one has put phase_
  // back to idle first, which tells the two apart.
  if (came && phase_ != L_RECORD_IDLE) {
    NotifyWaiting();
    return true;
  }
  thread_->Stop(INFINITE);
  sink_.Reset();
  phase_ = L_RECORD_IDLE;
  return false;
}

void LSoundRecorderBase::Stop() {
  // The thread must have ended before the sink is measured and cut, since it writes to the same
  // sink.
  thread_->Stop(INFINITE);
  if (!sink_.IsBad()) {
    const int64_t length = SamplesToMs(sink_->FramesWritten(), sink_->Rate());
    if (lastMs_ + kStopTailMs < length) sink_.TruncateMs(lastMs_ + kStopTailMs);
  }
  const bool had = !sink_.IsBad();
  sink_.Reset();
  const bool wasActive = phase_ != L_RECORD_IDLE;
  phase_ = L_RECORD_IDLE;
  // Notifications still queued then find no flag set and do nothing.
  timeLimitFlag_ = levelsFlag_ = phaseFlag_ = 0;
  // The ending thread has already made phase_ idle, so holding a sink is the usual sign that there
  // was something to stop. A repeated call stays silent.
  if (had || wasActive) NotifyStopped();
}

void LSoundRecorderBase::SetRecordVolume(int dB) {
  // Input lines count from 1 here and from 0 in the call below; 0 or less means no line is chosen.
  if (device_.inputLine <= 0) return;
  SetRecordingInput(CaptureDeviceId(device_.deviceIndex), device_.inputLine - 1, dB);
}

LSoundLevels LSoundRecorderBase::CurrentLevels() {
  EnterCriticalSection(&levelLock_);
  LSoundLevels levels = levels_;
  LeaveCriticalSection(&levelLock_);
  return levels;
}

// ---------------------------------------------------------------- device

bool LSoundRecorderBase::OpenDevice() {
  // Tries the sink's own format first, then others with an adapter in front of the sink, and last
  // queues the buffers. On failure error_ changes only when no format could be used.
  const LCaptureApi& api = CaptureApi();
  CloseDevice();
  const int32_t id = CaptureDeviceId(device_.deviceIndex);
  const UINT device = id < 0 ? WAVE_MAPPER : UINT(id);
  const int32_t rate = sink_->Rate();
  const int channels = sink_->Channels();
  auto tryOpen = [&](int32_t r, int c, DWORD flags) {
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = WORD(c);
    format.nSamplesPerSec = DWORD(r);
    format.wBitsPerSample = 16;
    format.nBlockAlign = WORD(2 * c);
    format.nAvgBytesPerSec = DWORD(r) * format.nBlockAlign;
    HWAVEIN handle = nullptr;
    const MMRESULT result = api.waveInOpen(&handle, device, &format, reinterpret_cast<DWORD_PTR>(deviceEvent_), 0,
                                           CALLBACK_EVENT | flags);
    if (result == MMSYSERR_NOERROR) {
      waveIn_ = handle;
      opened_ = format;
    }
    return result;
  };

  deviceSink_ = sink_;
  bool opened = false;
  // Preset so that a skipped direct open goes on to the fallback formats.
  MMRESULT result = WAVERR_BADFORMAT;
  if (!(rate == 8000 && IsSigmaTelDevice(device))) {
    result = tryOpen(rate, channels, 0);
    if (result != MMSYSERR_NOERROR) result = tryOpen(rate, channels, WAVE_MAPPED);
    opened = result == MMSYSERR_NOERROR;
    // Only a refused format or flag is worth another format; a device that is in use, for example,
    // fails at once.
    if (!opened && result != MMSYSERR_INVALFLAG && result != WAVERR_BADFORMAT) return false;
  }
  if (!opened) {
    // Keeps channels before rate: for 48,000 Hz stereo it tries stereo at the four fallback rates,
    // then mono at 48,000, then mono at the fallback rates.
    for (int c = channels; c >= 1 && !opened; --c) {
      if (c != channels && tryOpen(rate, c, WAVE_MAPPED) == MMSYSERR_NOERROR) {
        opened = true;
        break;
      }
      for (int32_t r : kFallbackRates)
        if (tryOpen(r, c, WAVE_MAPPED) == MMSYSERR_NOERROR) {
          opened = true;
          break;
        }
    }
    if (opened) {
      AdaptSinkToFormat(int32_t(opened_.nSamplesPerSec), opened_.nChannels, deviceSink_);
      if (deviceSink_.IsBad()) {
        CloseDevice();
        opened = false;
      }
    }
    if (!opened) {
      error_ = L_RECORD_NO_FORMAT;
      return false;
    }
  }

  api.waveInStop(waveIn_);
  blockFrames_ = RecordBlockFrames(int32_t(opened_.nSamplesPerSec));
  bufferBytesEach_ = opened_.nChannels * blockFrames_ * 2;
  // One allocation holds all headers followed by all sample buffers. For 44,100 Hz stereo each
  // buffer takes 4,410 * 2 * 2 = 17,640 bytes.
  const SIZE_T total = SIZE_T(L_RECORD_BUFFERS) * (sizeof(WAVEHDR) + SIZE_T(bufferBytesEach_));
  headerMemory_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, total);
  headers_ = headerMemory_ ? static_cast<WAVEHDR*>(GlobalLock(headerMemory_)) : nullptr;
  if (!headers_) {
    CloseDevice();
    return false;
  }
  bufferBytes_ = reinterpret_cast<uint8_t*>(headers_ + L_RECORD_BUFFERS);
  for (int i = 0; i < L_RECORD_BUFFERS; ++i) {
    WAVEHDR& header = headers_[i];
    header.lpData = reinterpret_cast<LPSTR>(bufferBytes_ + SIZE_T(i) * bufferBytesEach_);
    header.dwBufferLength = DWORD(bufferBytesEach_);
    api.waveInPrepareHeader(waveIn_, &header, sizeof(WAVEHDR));
    api.waveInAddBuffer(waveIn_, &header, sizeof(WAVEHDR));
  }
  // The driver fills buffers in the order they were queued, so reading starts at the first and
  // goes round.
  nextBuffer_ = 0;
  return true;
}

// Copes with a device that is only partly set up, and with repeated calls, as each handle is
// checked and then cleared.
void LSoundRecorderBase::CloseDevice() {
  const LCaptureApi& api = CaptureApi();
  if (waveIn_) {
    // The reset makes the driver hand back all queued buffers; without it they could not be
    // unprepared, and the memory freed below would still be in use.
    api.waveInReset(waveIn_);
    if (headers_)
      for (int i = 0; i < L_RECORD_BUFFERS; ++i) api.waveInUnprepareHeader(waveIn_, &headers_[i], sizeof(WAVEHDR));
    api.waveInClose(waveIn_);
    waveIn_ = nullptr;
  }
  if (headerMemory_) {
    if (headers_) GlobalUnlock(headerMemory_);
    GlobalFree(headerMemory_);
  }
  headerMemory_ = nullptr;
  headers_ = nullptr;
  bufferBytes_ = nullptr;
}

// ---------------------------------------------------------------- capture

// 1 a block (its frame count in *frames), 0 a stop request, -1 capture
// stopped delivering.
int LSoundRecorderBase::NextBlock(float* block, int* frames) {
  WAVEHDR& header = headers_[nextBuffer_];
  DWORD waited = 0;
  // The header's done flag decides, not the event, because the driver also signals the event when
  // the device opens.
  while (!(header.dwFlags & WHDR_DONE)) {
    if (waited >= kBlockWaitMs) return -1;
    if (thread_->WaitFor(deviceEvent_, kBlockWaitSliceMs) == 1) return 0;
    waited += kBlockWaitSliceMs;
  }
  return TakeBlock(block, frames) ? 1 : -1;
}

bool LSoundRecorderBase::TakeBlock(float* block, int* frames) {
  WAVEHDR& header = headers_[nextBuffer_];
  const int channels = opened_.nChannels;
  const DWORD bytes = std::min<DWORD>(header.dwBytesRecorded, DWORD(bufferBytesEach_));
  *frames = int(bytes / DWORD(2 * channels));
  Int16ToFloat(reinterpret_cast<const uint8_t*>(header.lpData), block, *frames * channels);
  // The samples are already converted into block, so the buffer can go straight back to the
  // driver, which clears its done flag.
  const MMRESULT result = CaptureApi().waveInAddBuffer(waveIn_, &header, sizeof(WAVEHDR));
  nextBuffer_ = (nextBuffer_ + 1) % L_RECORD_BUFFERS;
  return result != MMSYSERR_NODRIVER;
}

void LSoundRecorderBase::PublishLevels(const float* block, int frames) {
  const int channels = opened_.nChannels;
  LSoundLevels levels;
  levels.channels = uint8_t(meterChannels_);
  for (int c = 0; c < 256; ++c) levels.levels[c] = -127;
  for (int c = 0; c < meterChannels_; ++c)
    levels.levels[c] = MeterLevelDb(block, std::min(c, channels - 1), frames, channels);
  EnterCriticalSection(&levelLock_);
  levels_ = levels;
  LeaveCriticalSection(&levelLock_);
  RaiseFlag(&levelsFlag_);
}

void LSoundRecorderBase::RaiseFlag(volatile LONG* flag) {
  // Posts only when the flag goes from 0 to 1, so a slow owner has at most one pending post per
  // flag instead of one per block.
  if (InterlockedExchange(flag, 1) == 0) PostCode(kNotifyFlags);
}

int64_t LSoundRecorderBase::WrittenMs() const { return SamplesToMs(deviceSink_->FramesWritten(), deviceSink_->Rate()); }

void LSoundRecorderBase::Capture() {
  const LCaptureApi& api = CaptureApi();
  if (thread_->IsCancelled()) {
    FinishThread();
    return;
  }
  bool opened = OpenDevice();
  if (!opened && error_ == L_RECORD_NO_FORMAT) opened = OpenDevice();
  if (!opened) {
    FinishThread();
    return;
  }
  const int channels = opened_.nChannels;
  std::vector<float> block(size_t(blockFrames_) * channels), previous(size_t(blockFrames_) * channels);
  int previousFrames = 0;
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  api.waveInStart(waveIn_);
  // Releases Start, which waits for this before it reports success.
  SetEvent(started_);

  int blocks = 0;
  while (!thread_->IsCancelled()) {
    int frames = 0;
    const int got = NextBlock(block.data(), &frames);
    if (got == 0) break;
    if (got < 0) {
      error_ = L_RECORD_NOT_DELIVERING;
      if (!thread_->IsCancelled()) PostCode(kNotifyError);
      api.waveInReset(waveIn_);
      break;
    }
    if (++blocks <= kDroppedBlocks || frames <= 0) continue;
    const int8_t level = BlockLevel(block.data(), frames, channels);
    if (phase_ == L_RECORD_WRITING) {
      deviceSink_->Write(block.data(), frames);
      const int64_t t = WrittenMs();
      if (level >= stopDb_) {
        lastLoudMs_ = lastMs_ = t;
      } else if (t - lastLoudMs_ > silenceMs_) {
        // 450 ms of the silence after the last loud block stay. (Cutting
        // after the last quiet block that was kept would never cut: it lies
        // less than a block before the end.)
        const int64_t cut = lastLoudMs_ + kSilenceTailMs;
        // With a short silence limit the 450 ms may reach past the end, and then nothing is cut.
        if (cut < t) {
          deviceSink_.TruncateMs(cut);
          lastMs_ = cut;
        }
        std::copy(block.begin(), block.begin() + size_t(frames) * channels, previous.begin());
        previousFrames = frames;
        phase_ = L_RECORD_WAITING;
        RaiseFlag(&phaseFlag_);
      } else {
        lastMs_ = t;
      }
      // The owner does the stopping, as this thread cannot wait for its own end; blocks go on
      // being written until then.
      if (maxMs_ > 0 && t > maxMs_) RaiseFlag(&timeLimitFlag_);
    } else if (level < startDb_) {
      // Only the latest quiet block is kept, as a lead-in for when sound begins.
      std::copy(block.begin(), block.begin() + size_t(frames) * channels, previous.begin());
      previousFrames = frames;
    } else {
      // Half a block of what came before, when the sound did not just begin
      // in the second half of this block.
      const int half = frames / 2;
      if (previousFrames > 0 && BlockLevel(block.data(), half, channels) >= startDb_) {
        // The later half is used, the part next to the new block: 2,205 of 4,410 frames, or 50 ms
        // at 44,100 Hz.
        const int tail = previousFrames / 2;
        deviceSink_->Write(previous.data() + size_t(previousFrames - tail) * channels, tail);
      }
      deviceSink_->Write(block.data(), frames);
      // The block that started the writing is loud: the silence is counted
      // from it, not from before the wait.
      lastLoudMs_ = lastMs_ = WrittenMs();
      phase_ = L_RECORD_WRITING;
      RaiseFlag(&phaseFlag_);
    }
    recordedMs_ = int32_t(std::min<int64_t>(WrittenMs(), INT32_MAX));
    PublishLevels(block.data(), frames);
  }

  if (phase_ == L_RECORD_WRITING && error_ == L_RECORD_OK) {
    // Saves blocks that were already filled when the stop came. TakeBlock requeues each one and
    // moves nextBuffer_ on, so the count is needed to end the loop while the device is still
    // recording.
    for (int i = 0; i < L_RECORD_BUFFERS && (headers_[nextBuffer_].dwFlags & WHDR_DONE); ++i) {
      int frames = 0;
      TakeBlock(block.data(), &frames);
      if (frames > 0) deviceSink_->Write(block.data(), frames);
    }
    if (ReadSettingBool(L"Recorder", L"Autotrim", false) && lastLoudMs_ + kSilenceTailMs < WrittenMs())
      deviceSink_.TruncateMs(lastLoudMs_ + kSilenceTailMs);
  }
  // Must come before FinishThread, which lets go of the sink that WrittenMs measures.
  recordedMs_ = int32_t(std::min<int64_t>(WrittenMs(), INT32_MAX));
  FinishThread();
}

void LSoundRecorderBase::FinishThread() {
  CloseDevice();
  deviceSink_.Reset();
  // Set before started_ is signalled, since Start reads the phase as soon as it wakes.
  phase_ = L_RECORD_IDLE;
  timeLimitFlag_ = levelsFlag_ = phaseFlag_ = 0;
  SetEvent(started_);
}

// ---------------------------------------------------------------- owner

void LSoundRecorderBase::OnNotify(uint32_t code, const void*, uint32_t) {
  if (code == kNotifyError) {
    thread_->Stop(INFINITE);
    const int32_t error = error_;
    // An empty sink means Stop has already dealt with this recording, so the late error is not
    // reported.
    if (!sink_.IsBad()) {
      sink_.Reset();
      phase_ = L_RECORD_IDLE;
      NotifyError(error);
    }
    return;
  }
  if (code != kNotifyFlags) return;
  // Handled first, because Stop clears the other flags and sends its own notification.
  if (InterlockedExchange(&timeLimitFlag_, 0)) {
    Stop();
    return;
  }
  if (InterlockedExchange(&levelsFlag_, 0)) {
    NotifyTime(recordedMs_);
    NotifyLevels(CurrentLevels());
  }
  // The flag is cleared before phase_ is read, so a change after that posts again; quick changes
  // in between merge into the latest phase.
  if (InterlockedExchange(&phaseFlag_, 0)) {
    if (phase_ == L_RECORD_WAITING) NotifyWaiting();
    if (phase_ == L_RECORD_WRITING) NotifyActive();
  }
}
