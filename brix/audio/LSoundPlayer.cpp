/*
 * Plays a sample stream through waveOut or DirectSound, chosen by the player's kind. Play opens
 * the back end and starts a feeding thread, which pulls blocks from the stream under feedLock_ and
 * hands them to the device until the stream is used up and the device has drained. waveOut has a
 * second thread that collects finished buffers and wakes the feeder. Results come back to the
 * owner as posted notifications stamped with a serial, so those from an earlier playback can be
 * dropped. Pausing differs: DirectSound holds the feeding lock, waveOut ends the threads and
 * rewinds.
 */
#include "audio/LSoundPlayer.h"

#include <windows.h>

#include <mmreg.h>
#include <mmsystem.h>
// DirectSound's header needs the wave format types declared first.
#include <dsound.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/LLimiterEffect.h"
#include "audio/LSampleConvert.h"
#include "audio/LSampleKernels.h"
#include "audio/LWavFile.h"
#include "gen/LThread.h"

namespace {

enum : uint32_t {
  kNotifyEnded = 1,
  kNotifyDraining = 2,
};

// Waits for the device are bounded, so a lost event delays the next pass by at most a second.
constexpr DWORD kFeedWaitMs = 1000;
constexpr int kOpenEndedWaitMs = 150;
// Polls are 5 ms apart, so waiting for a device to move takes about half a second at most.
constexpr int kStartPolls = 100;
constexpr DWORD kGoAheadMs = 5000;
constexpr DWORD kPrefillMs = 1000;
// Not in every SDK's headers: the shared-mode audio engine's answer when a
// device is held exclusively by another program.
constexpr HRESULT kDeviceInUse = HRESULT(0x8889000AL);

LDirectSoundCreateFn gCreateHook = nullptr;

// What the meters show before the first block is heard.
LSoundLevels SilentLevels(int channels) {
  LSoundLevels levels;
  levels.channels = uint8_t(channels);
  for (int c = 0; c < channels; ++c) levels.levels[c] = -127;
  return levels;
}

}  // namespace

// Must be set before a DirectSound player is constructed, because the back end reads the hook in
// its constructor.
void SetDirectSoundCreateHook(LDirectSoundCreateFn create) { gCreateHook = create; }

// What the player needs of a device; one per kind.
class LSoundBackEnd {
 public:
  explicit LSoundBackEnd(LSoundPlayerBase* player) : player_(player) {}
  virtual ~LSoundBackEnd() = default;

  virtual void SetDevice(const LSoundDeviceRecord& device, bool running) {
    (void)running;
    // Only remembered here; the waveOut back end uses it the next time it opens.
    device_ = device;
  }
  // Opens the device for the stream, which it may replace (a mapped one).
  virtual bool Open(LSampleStreamRef& stream) = 0;
  // Before the threads start.
  virtual void Prepare() {}
  // After the feeding thread started: until the device plays.
  virtual void Start() = 0;
  virtual bool Failed() = 0;
  // Asked on the feeding thread right before Fill, which relies on the answer and does not check
  // for space itself.
  virtual bool HasRoom() = 0;
  virtual void Fill(LSampleStream* stream, int frames) = 0;
  // True while handed sound remains to be heard.
  virtual bool StillPlaying() = 0;
  // What the feeding thread sleeps on while the device is full or draining.
  virtual HANDLE WakeEvent() = 0;
  // On the feeding thread, under the feeding lock, after each pass.
  virtual void Track(LSampleStream*) {}
  virtual void FeedingEnded() {}
  virtual void Close() = 0;
  virtual bool IsIdle() = 0;
  virtual int32_t Error() = 0;
  // In frames of the stream, not of the device.
  virtual int64_t Heard() = 0;
  virtual LSoundLevels Levels() = 0;
  virtual int32_t BlockFrames() = 0;
  virtual int32_t BufferBytes() = 0;

 protected:
  LSoundPlayerBase* player_;
  LSoundDeviceRecord device_;
};

class LSoundFeedThread : public LThread {
 public:
  explicit LSoundFeedThread(LSoundPlayerBase* player) : LThread(L"sndf"), player_(player) {}
  // Run works on the player, so the thread has to end before this object goes away.
  ~LSoundFeedThread() { Stop(INFINITE); }
  void Run() override { player_->Feed(); }
  // Set before the thread starts. Feed copies it for its draining messages, while EndFeeding posts
  // it from here.
  uint32_t serial = 0;

 private:
  LSoundPlayerBase* player_;
};

// ---------------------------------------------------------------- waveOut

class LSoundDoneThread : public LThread {
 public:
  explicit LSoundDoneThread(LSoundPlayerBase* player) : LThread(L"sndd"), player_(player) {}
  ~LSoundDoneThread() { Stop(INFINITE); }
  void Run() override;

 private:
  LSoundPlayerBase* player_;
};

class LWaveOutBackEnd : public LSoundBackEnd {
 public:
  explicit LWaveOutBackEnd(LSoundPlayerBase* player) : LSoundBackEnd(player) {
    // Auto-reset: one signal may stand for several finished buffers, which is why CollectDone
    // loops.
    event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    InitializeCriticalSection(&levelLock_);
    device_ = MakeDefaultPlaybackDevice(L_SOUND_DEVICE_MME);
  }
  ~LWaveOutBackEnd() override {
    Close();
    DeleteCriticalSection(&levelLock_);
    if (event_) CloseHandle(event_);
  }

  bool Open(LSampleStreamRef& stream) override {
    Close();
    channels_ = stream->Channels();
    block_ = WaveOutBlockFrames(stream->Rate());
    LWaveFormatRecord format;
    MakeWaveFormatFloat(stream->Rate(), channels_, &format);
    const UINT index = UINT(device_.deviceIndex - 1);  // 0 - 1 is the wave mapper
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(&format);
    // The second attempt lets the wave mapper convert the format for a device that does not take
    // floats itself.
    if (waveOutOpen(&handle_, index, wave, DWORD_PTR(event_), 0, CALLBACK_EVENT) != MMSYSERR_NOERROR &&
        waveOutOpen(&handle_, index, wave, DWORD_PTR(event_), 0, CALLBACK_EVENT | WAVE_MAPPED) != MMSYSERR_NOERROR) {
      handle_ = nullptr;
      return false;
    }
    const size_t slotFloats = size_t(block_) * channels_;
    // One allocation holds the samples of all slots; slot i starts at i * slotFloats.
    memory_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, L_WAVEOUT_SLOTS * slotFloats * sizeof(float));
    buffers_ = memory_ ? static_cast<float*>(GlobalLock(memory_)) : nullptr;
    scratch_.assign(slotFloats, 0.0f);
    if (!buffers_) {
      // The device is already open here, and Close handles this half-built state: no header is
      // marked prepared yet.
      Close();
      return false;
    }
    for (int i = 0; i < L_WAVEOUT_SLOTS; ++i) {
      Slot& slot = slots_[i];
      slot.header = WAVEHDR{};
      slot.header.lpData = reinterpret_cast<LPSTR>(buffers_ + i * slotFloats);
      slot.header.dwBufferLength = DWORD(slotFloats * sizeof(float));
      waveOutPrepareHeader(handle_, &slot.header, sizeof(WAVEHDR));
    }
    write_ = done_ = 0;
    error_ = 0;
    levels_ = SilentLevels(channels_);
    // Starting from the stream's own position lets a pause before the first finished buffer rewind
    // to where playback began.
    heard_ = stream->GetPosition();
    heardTime_ = GetTickCount();
    return true;
  }

  void Prepare() override {
    for (Slot& slot : slots_) slot.free = true;
    write_ = done_ = 0;
  }

  void Start() override { WaitUntilPlaying(); }

  // Returns once the position is positive and has changed, or when the polls run out. A device
  // that reports -1 does not pass the test, so it takes the full wait.
  void WaitUntilPlaying() {
    const int64_t from = DevicePosition();
    for (int i = 0; i < kStartPolls; ++i) {
      const int64_t now = DevicePosition();
      if (now > 0 && now != from) return;
      Sleep(5);
    }
  }

  bool Failed() override { return !handle_ || error_ != 0; }
  // Slots are used in ring order, so only the next one to be written matters.
  bool HasRoom() override { return slots_[write_].free; }
  // Looks at the slot written last: buffers finish in order, so once it is free they all are.
  // Adding L_WAVEOUT_SLOTS keeps the index from going negative when write_ is 0.
  bool StillPlaying() override { return !slots_[(write_ + L_WAVEOUT_SLOTS - 1) % L_WAVEOUT_SLOTS].free; }
  // Not the device's own event: the completion thread consumes that one and sets wake_ after it
  // has freed a slot.
  HANDLE WakeEvent() override { return player_->wake_; }

  void Fill(LSampleStream* stream, int frames) override {
    Slot& slot = slots_[write_];
    const int n = std::min(frames, block_);
    stream->Read(scratch_.data(), n);
    memcpy(slot.header.lpData, scratch_.data(), size_t(n) * channels_ * sizeof(float));
    slot.levels.channels = uint8_t(channels_);
    for (int c = 0; c < channels_; ++c) slot.levels.levels[c] = MeterLevelDb(scratch_.data(), c, n, channels_);
    // The stream's position after the read, so a finished slot tells how far the listener has got.
    slot.position = stream->GetPosition();
    // The length may differ from the last use, and a header must not be changed while it is
    // prepared, so it is unprepared, refilled and prepared again.
    if (slot.header.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(handle_, &slot.header, sizeof(WAVEHDR));
    slot.header.dwBufferLength = DWORD(size_t(n) * channels_ * sizeof(float));
    slot.header.dwFlags = 0;
    waveOutPrepareHeader(handle_, &slot.header, sizeof(WAVEHDR));
    // Taken before the write: the completion thread may see it done at once.
    slot.free = false;
    if (waveOutWrite(handle_, &slot.header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      // The device did not take the buffer, so no completion will come for it; left taken, the
      // slot would look as if it were still playing.
      slot.free = true;
      error_ = L_PLAYER_BUFFER_LOST;
    }
    write_ = (write_ + 1) % L_WAVEOUT_SLOTS;
  }

  // On the completion thread.
  void CollectDone(LSampleStream* stream, CRITICAL_SECTION* feedLock) {
    for (;;) {
      Slot& slot = slots_[done_];
      // Stops at the first slot the device still holds, so slots are given back in the order they
      // were written.
      if (slot.free || !(slot.header.dwFlags & WHDR_DONE)) return;
      heard_ = slot.position;
      heardTime_ = GetTickCount();
      // The stream is the feeding thread's; when it is busy the report waits
      // for the next buffer.
      if (stream && TryEnterCriticalSection(feedLock)) {
        int32_t position = slot.position;
        stream->GetInfo(L_STREAM_INFO_HEARD, &position);
        LeaveCriticalSection(feedLock);
      }
      EnterCriticalSection(&levelLock_);
      levels_ = slot.levels;
      LeaveCriticalSection(&levelLock_);
      // The flags are cleared before the slot is marked free, because the feeding thread may fill
      // it the moment it sees that.
      slot.header.dwFlags &= ~DWORD(WHDR_DONE | WHDR_BEGINLOOP | WHDR_ENDLOOP);
      slot.free = true;
      done_ = (done_ + 1) % L_WAVEOUT_SLOTS;
      SetEvent(player_->wake_);
    }
  }

  void FeedingEnded() override {
    if (handle_) waveOutReset(handle_);
  }

  void Close() override {
    if (!handle_) {
      FreeMemory();
      return;
    }
    // The reset makes the device give back its queued buffers, so that the headers can be
    // unprepared. Each gets up to 20 tries 50 ms apart, about a second, before the memory is
    // freed.
    waveOutReset(handle_);
    for (Slot& slot : slots_) {
      if (!(slot.header.dwFlags & WHDR_PREPARED)) continue;
      for (int tries = 0; tries < 20; ++tries) {
        if (waveOutUnprepareHeader(handle_, &slot.header, sizeof(WAVEHDR)) != WAVERR_STILLPLAYING) break;
        Sleep(50);
      }
    }
    FreeMemory();
    waveOutClose(handle_);
    handle_ = nullptr;
  }

  // Before feeding again after a pause: every slot comes back and the
  // stream goes back to the end of the last buffer that was heard (the
  // device's own position runs ahead of what is heard under Wine, so that a
  // pause there would lose sound).
  void Rewind(LSampleStream* stream) {
    // Called with both threads ended and the device reset, so nothing else touches the slots.
    for (Slot& slot : slots_) {
      if (slot.header.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(handle_, &slot.header, sizeof(WAVEHDR));
      slot.header.dwFlags = 0;
      slot.free = true;
    }
    write_ = done_ = 0;
    stream->Seek(int32_t(heard_));
  }

  // The frames the device has played since it was opened or reset; -1 when
  // it does not say.
  int64_t DevicePosition() {
    MMTIME time{};
    time.wType = TIME_SAMPLES;
    // A driver may answer in another unit and change wType to say so; such an answer is not a
    // frame count.
    if (waveOutGetPosition(handle_, &time, sizeof(time)) != MMSYSERR_NOERROR || time.wType != TIME_SAMPLES) return -1;
    return time.u.sample;
  }

  bool IsIdle() override { return !handle_; }
  int32_t Error() override { return error_; }
  int64_t Heard() override { return heard_; }
  LSoundLevels Levels() override {
    EnterCriticalSection(&levelLock_);
    LSoundLevels copy = levels_;
    LeaveCriticalSection(&levelLock_);
    return copy;
  }
  int32_t BlockFrames() override { return block_; }
  int32_t BufferBytes() override { return int32_t(size_t(block_) * channels_ * sizeof(float)); }
  HANDLE DeviceEvent() const { return event_; }

 private:
  // While free is false the slot belongs to the device and the completion thread; while it is
  // true, to the feeding thread.
  struct Slot {
    WAVEHDR header{};
    int32_t position = 0;
    LSoundLevels levels;
    volatile bool free = true;
  };

  void FreeMemory() {
    if (memory_) {
      GlobalUnlock(memory_);
      GlobalFree(memory_);
    }
    memory_ = nullptr;
    buffers_ = nullptr;
    // Clearing the flags keeps a later Close from unpreparing headers whose memory is gone.
    for (Slot& slot : slots_) slot.header = WAVEHDR{};
  }

  HWAVEOUT handle_ = nullptr;
  HANDLE event_ = nullptr;
  Slot slots_[L_WAVEOUT_SLOTS];
  HGLOBAL memory_ = nullptr;
  float* buffers_ = nullptr;
  std::vector<float> scratch_;
  int block_ = 0, channels_ = 1;
  volatile int write_ = 0, done_ = 0;
  volatile int64_t heard_ = 0;
  volatile DWORD heardTime_ = 0;
  volatile int32_t error_ = 0;
  CRITICAL_SECTION levelLock_;
  LSoundLevels levels_;
};

void LSoundDoneThread::Run() {
  auto* backEnd = static_cast<LWaveOutBackEnd*>(player_->waveOut_.get());
  LSampleStream* stream = player_->stream_.Get();
  for (;;) {
    // A result of 1 ends the thread. Every other result leads to a pass over the slots, so a
    // missed signal is caught up on the next wake.
    const int woke = WaitFor(backEnd->DeviceEvent(), kFeedWaitMs);
    if (woke == 1) return;
    backEnd->CollectDone(stream, &player_->feedLock_);
  }
}

// ------------------------------------------------------------ DirectSound

class LDirectSoundBackEnd : public LSoundBackEnd {
 public:
  explicit LDirectSoundBackEnd(LSoundPlayerBase* player) : LSoundBackEnd(player) {
    event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    InitializeCriticalSection(&lock_);
    device_ = MakeDefaultPlaybackDevice(L_SOUND_DEVICE_DIRECTSOUND);
    if (gCreateHook) {
      create_ = gCreateHook;
    } else {
      library_ = LoadLibraryW(L"dSound.dll");
      if (library_) {
        create_ = reinterpret_cast<LDirectSoundCreateFn>(
            reinterpret_cast<void*>(GetProcAddress(library_, "DirectSoundCreate8")));
      }
    }
    if (!create_) error_ = L_PLAYER_NO_CREATE_ENTRY;
  }
  ~LDirectSoundBackEnd() override {
    Close();
    // The buffer and device objects run code from the library, so they are released before it is
    // unloaded.
    ReleaseDevice();
    if (library_) FreeLibrary(library_);
    DeleteCriticalSection(&lock_);
    if (event_) CloseHandle(event_);
  }

  void SetDevice(const LSoundDeviceRecord& device, bool running) override {
    device_ = device;
    if (running || !create_) return;
    ReleaseDevice();
    MakeDevice();
  }

  bool Open(LSampleStreamRef& stream) override {
    Close();
    if (!create_) {
      error_ = L_PLAYER_NO_CREATE_ENTRY;
      return false;
    }
    if (stream.IsBad()) return false;
    if (stream->Channels() > L_DIRECTSOUND_MAX_CHANNELS) {
      // The stream handed in is replaced, so the player keeps, measures and pauses the mapped
      // stream and not the original.
      stream = LChannelMapEffect(L_DIRECTSOUND_MAX_CHANNELS).CreateStream(stream);
      if (stream.IsBad()) return false;
    }
    error_ = 0;
    if (!device_object_ && !MakeDevice()) return false;
    rate_ = stream->Rate();
    channels_ = stream->Channels();
    blockFrames_ = DirectSoundBlockFrames(rate_);
    // Feed offers at most L_SAMPLE_BLOCK_FRAMES at a time, so scratch need not hold a longer
    // block; Fill loops over it instead.
    scratch_.assign(size_t(std::min(blockFrames_, L_SAMPLE_BLOCK_FRAMES)) * channels_, 0.0f);
    return MakeBuffer();
  }

  void Start() override {
    if (!buffer_ || error_ == L_PLAYER_RECREATE_BUFFER || error_ == L_PLAYER_CREATE_FAILED) {
      if (!device_object_ && !MakeDevice()) return;
      if (!MakeBuffer()) return;
    }
    HANDLE events[2] = {player_->filled_, player_->done_};
    // Waits until the feeding thread has written a first block or has ended. When both are
    // signalled the lower index wins, so a very short stream is still played.
    DWORD woke = WaitForMultipleObjects(2, events, FALSE, kGoAheadMs);
    if (woke == WAIT_TIMEOUT) {
      error_ = L_PLAYER_NO_GO_AHEAD;
      return;
    }
    if (woke != WAIT_OBJECT_0) return;
    // Wine's play cursor runs a mixing period or more ahead of what is heard:
    // started on one block, it overtakes the feeding at once and leaves a
    // gap. Half the buffer (or all the stream has) goes in before the start.
    const DWORD start = GetTickCount();
    // Goes on when half the blocks are queued, when the stream has no more for now, or after
    // kPrefillMs. The unsigned difference stays right when the tick count wraps.
    while (QueuedBlocks() < L_DIRECTSOUND_BLOCKS / 2 && !player_->starved_ && GetTickCount() - start < kPrefillMs) {
      woke = WaitForMultipleObjects(2, events, FALSE, kPrefillMs);
      if (woke == WAIT_OBJECT_0 + 1) return;
      if (woke != WAIT_OBJECT_0) break;
    }
    // The buffer loops endlessly; the feeding thread has to keep ahead of the play cursor.
    const HRESULT played = buffer_->Play(0, 0, DSBPLAY_LOOPING);
    if (FAILED(played)) {
      error_ = played == kDeviceInUse            ? L_PLAYER_DEVICE_IN_USE
               : played == DSERR_PRIOLEVELNEEDED ? L_PLAYER_PRIORITY_NEEDED
               : played == DSERR_BUFFERLOST      ? L_PLAYER_BUFFER_LOST
                                                 : L_PLAYER_PLAY_FAILED;
      return;
    }
    for (int i = 0; i < kStartPolls; ++i) {
      DWORD play = 0, write = 0;
      if (FAILED(buffer_->GetCurrentPosition(&play, &write))) {
        error_ = L_PLAYER_BUFFER_LOST;
        return;
      }
      // The cursor starts at 0, so a different value shows that the device runs. If it does not
      // move in time, Start returns without setting an error.
      if (play != 0) return;
      Sleep(5);
    }
  }

  bool Failed() override { return error_ != 0 || !buffer_; }

  int64_t QueuedBlocks() {
    EnterCriticalSection(&lock_);
    const int64_t blocks = (written_ - played_) / blockBytes_;
    LeaveCriticalSection(&lock_);
    return blocks;
  }

  bool HasRoom() override {
    if (!UpdateCursor()) return false;
    // Requires more than two free blocks, so that after the fill more than one block still
    // separates the end of the new sound from the play cursor.
    return bufferBytes_ - (written_ - played_) > 2 * int64_t(blockBytes_);
  }

  bool StillPlaying() override { return UpdateCursor() && written_ > played_; }
  HANDLE WakeEvent() override { return event_; }

  void Fill(LSampleStream* stream, int frames) override {
    void* parts[2] = {};
    DWORD sizes[2] = {};
    // The block may wrap round the end of the buffer, because UpdateCursor and Resume can move the
    // write offset off a block boundary; Lock then returns two parts. Offset and buffer size are
    // whole frames, so each part is too.
    const HRESULT locked = buffer_->Lock(writeOffset_, DWORD(blockBytes_), &parts[0], &sizes[0], &parts[1], &sizes[1],
                                         0);
    if (FAILED(locked)) {
      buffer_->Stop();
      error_ = L_PLAYER_BUFFER_LOST;
      return;
    }
    const int frameBytes = channels_ * sampleBytes_;
    int left = frames;
    // Levels are kept for the block the offset falls in, so Track can show those of the block
    // under the play cursor.
    LSoundLevels& levels = ring_[(writeOffset_ / DWORD(blockBytes_)) % L_DIRECTSOUND_BLOCKS];
    levels.channels = uint8_t(channels_);
    for (int c = 0; c < channels_; ++c) levels.levels[c] = -127;
    for (int p = 0; p < 2; ++p) {
      if (!parts[p]) continue;
      // When the stream has fewer frames than the block, the rest stays silent, yet the whole
      // block counts as written.
      memset(parts[p], 0, sizes[p]);
      const int partFrames = int(sizes[p] / DWORD(frameBytes));
      for (int done = 0; done < partFrames && left > 0;) {
        const int n = std::min({partFrames - done, left, int(scratch_.size() / size_t(channels_))});
        stream->Read(scratch_.data(), n);
        for (int c = 0; c < channels_; ++c)
          levels.levels[c] = std::max(levels.levels[c], MeterLevelDb(scratch_.data(), c, n, channels_));
        uint8_t* at = static_cast<uint8_t*>(parts[p]) + size_t(done) * frameBytes;
        if (pcm16_) {
          auto* out = reinterpret_cast<int16_t*>(at);
          // The same conversion as for files, so samples beyond full scale saturate and do not
          // wrap.
          for (size_t i = 0; i < size_t(n) * channels_; ++i) out[i] = FloatToInt16(scratch_[i]);
        } else {
          memcpy(at, scratch_.data(), size_t(n) * frameBytes);
        }
        done += n;
        left -= n;
      }
    }
    buffer_->Unlock(parts[0], sizes[0], parts[1], sizes[1]);
    EnterCriticalSection(&lock_);
    writeOffset_ = (writeOffset_ + DWORD(blockBytes_)) % DWORD(bufferBytes_);
    written_ += blockBytes_;
    LeaveCriticalSection(&lock_);
    // The looping buffer would play what it held before once it reaches the
    // end of what was written: clear everything not yet queued.
    if (stream->IsOpenEnded() || stream->GetPosition() >= stream->GetLength()) ClearUnqueued();
  }

  void Track(LSampleStream* stream) override {
    if (!buffer_ || !UpdateCursor()) return;
    EnterCriticalSection(&lock_);
    int32_t queued = int32_t((written_ - played_) / (channels_ * sampleBytes_));
    const DWORD play = lastPlay_;
    LeaveCriticalSection(&lock_);
    // Streams that change the speed say how many of their source's frames
    // that is.
    int32_t converted = queued;
    if (stream->GetInfo(L_STREAM_INFO_SPEED_FRAMES, &converted)) queued = converted;
    const int64_t length = stream->GetLength();
    // What the stream has delivered minus what is still queued: at position 10000 with 3000 frames
    // queued, frame 7000 is being heard. The result is held between 0 and the length, if the
    // stream has one.
    const int64_t heard = int64_t(stream->GetPosition()) - queued;
    heard_ = std::max<int64_t>(0, stream->IsOpenEnded() ? heard : std::min(heard, length));
    EnterCriticalSection(&lock_);
    levels_ = ring_[(play / DWORD(blockBytes_)) % L_DIRECTSOUND_BLOCKS];
    LeaveCriticalSection(&lock_);
  }

  // Pausing: the buffer stops where it is (so that it does not go on into
  // old sound), feeding is frozen by the player's lock, and the frame being
  // heard is noted.
  int64_t Freeze(LSampleStream* stream) {
    if (!buffer_) return heard_;
    buffer_->Stop();
    Track(stream);
    return heard_;
  }

  // Resuming: what was queued beyond the write cursor is taken back (the
  // stream goes back by it) so that what the owner changed is heard next;
  // what lies between the cursors is heard first, and the stream goes on
  // right after it, so nothing is lost or heard twice.
  void Resume(LSampleStream* stream) {
    if (!buffer_ || !UpdateCursor()) return;
    DWORD play = 0, write = 0;
    if (FAILED(buffer_->GetCurrentPosition(&play, &write))) {
      error_ = L_PLAYER_BUFFER_LOST;
      return;
    }
    const int frameBytes = channels_ * sampleBytes_;
    EnterCriticalSection(&lock_);
    const int64_t queued = written_ - played_;
    // Rounded down to a whole frame, since writing from the middle of one would shift the
    // channels.
    const DWORD offset = write - write % DWORD(frameBytes);
    // Bytes from the play cursor to the write cursor, round the end if needed: play 9000, offset
    // 1000 and a buffer of 10000 give 2000.
    const int64_t lead = (int64_t(offset) - int64_t(play) + bufferBytes_) % bufferBytes_;
    int32_t takeBack = 0;
    if (lead < queued) {
      // With 8000 bytes queued, a lead of 2000 and 8 bytes a frame, 750 frames go back to the
      // stream. If the lead covers all that is queued, nothing is taken back.
      takeBack = int32_t((queued - lead) / frameBytes);
      writeOffset_ = offset;
      written_ = played_ + lead;
    }
    LeaveCriticalSection(&lock_);
    if (takeBack > 0) stream->Seek(std::max<int32_t>(0, stream->GetPosition() - takeBack));
    const HRESULT played = buffer_->Play(0, 0, DSBPLAY_LOOPING);
    if (FAILED(played)) error_ = played == DSERR_BUFFERLOST ? L_PLAYER_BUFFER_LOST : L_PLAYER_PLAY_FAILED;
  }

  // Can be called repeatedly, as the pointers are cleared. The device object stays for the next
  // Open.
  void Close() override {
    if (buffer_) buffer_->Stop();
    if (notify_) notify_->Release();
    if (buffer_) buffer_->Release();
    notify_ = nullptr;
    buffer_ = nullptr;
  }

  bool IsIdle() override {
    if (error_ != 0 || !buffer_) return true;
    DWORD status = 0;
    return FAILED(buffer_->GetStatus(&status)) || !(status & DSBSTATUS_PLAYING);
  }
  int32_t Error() override { return error_; }
  int64_t Heard() override { return heard_; }
  LSoundLevels Levels() override {
    EnterCriticalSection(&lock_);
    LSoundLevels copy = levels_;
    LeaveCriticalSection(&lock_);
    return copy;
  }
  int32_t BlockFrames() override { return blockFrames_; }
  int32_t BufferBytes() override { return bufferBytes_; }
  bool IsPcm16() const { return pcm16_; }
  int32_t Volume() const { return volumeDb_; }

 private:
  bool MakeDevice() {
    const GUID zero = {};
    // A chosen device that cannot be created, for instance because it was unplugged, falls back to
    // the default one. With no GUID the default was already tried, so the first failure is final.
    const bool anyGuid = memcmp(&device_.guid, &zero, sizeof(GUID)) != 0;
    IDirectSound8* device = nullptr;
    if (FAILED(create_(anyGuid ? &device_.guid : nullptr, &device, nullptr)) || !device) {
      device = nullptr;
      if (!anyGuid || FAILED(create_(nullptr, &device, nullptr)) || !device) {
        device = nullptr;
        error_ = L_PLAYER_CREATE_FAILED;
        return false;
      }
    }
    device_object_ = device;
    // DirectSound wants a window here and the player has none, so the desktop's is given.
    // DSBCAPS_GLOBALFOCUS below keeps the sound going when another window has the focus.
    device_object_->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY);
    return true;
  }

  void ReleaseDevice() {
    if (device_object_) device_object_->Release();
    device_object_ = nullptr;
  }

  bool MakeBuffer() {
    Close();
    LWaveFormatRecord format;
    MakeWaveFormatFloat(rate_, channels_, &format);
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME |
                   DSBCAPS_LOCSOFTWARE;
    pcm16_ = false;
    sampleBytes_ = 4;
    blockBytes_ = blockFrames_ * channels_ * sampleBytes_;
    bufferBytes_ = L_DIRECTSOUND_BLOCKS * blockBytes_;
    desc.dwBufferBytes = DWORD(bufferBytes_);
    desc.lpwfxFormat = reinterpret_cast<WAVEFORMATEX*>(&format);
    IDirectSoundBuffer* buffer = nullptr;
    HRESULT made = device_object_->CreateSoundBuffer(&desc, &buffer, nullptr);
    // Only this answer leads to the 16-bit attempt; other failures are reported. Sample size,
    // block and buffer bytes must change together, as the cursor arithmetic is built on them.
    if (made == E_NOTIMPL) {
      // Devices without float buffers take 16-bit samples.
      MakeWaveFormatPcm16(rate_, channels_, &format);
      pcm16_ = true;
      sampleBytes_ = 2;
      blockBytes_ = blockFrames_ * channels_ * sampleBytes_;
      bufferBytes_ = L_DIRECTSOUND_BLOCKS * blockBytes_;
      desc.dwBufferBytes = DWORD(bufferBytes_);
      buffer = nullptr;
      made = device_object_->CreateSoundBuffer(&desc, &buffer, nullptr);
    }
    if (FAILED(made) || !buffer) {
      error_ = L_PLAYER_RECREATE_BUFFER;
      return false;
    }
    buffer_ = buffer;
    // SetVolume counts in hundredths of a decibel, from -10000 to 0, and cannot amplify.
    buffer_->SetVolume(std::max<LONG>(-10000, std::min<LONG>(0, LONG(volumeDb_) * 100)));
    void* notify = nullptr;
    // The event is signalled as the cursor enters each block, which wakes the feeding thread.
    // Without this interface the feeder still runs on its bounded waits.
    if (SUCCEEDED(buffer_->QueryInterface(IID_IDirectSoundNotify, &notify)) && notify) {
      notify_ = static_cast<IDirectSoundNotify*>(notify);
      DSBPOSITIONNOTIFY positions[L_DIRECTSOUND_BLOCKS];
      for (int i = 0; i < L_DIRECTSOUND_BLOCKS; ++i) {
        positions[i].dwOffset = DWORD(i * blockBytes_);
        positions[i].hEventNotify = event_;
      }
      notify_->SetNotificationPositions(L_DIRECTSOUND_BLOCKS, positions);
    }
    writeOffset_ = 0;
    lastPlay_ = 0;
    written_ = played_ = 0;
    heard_ = 0;
    for (LSoundLevels& levels : ring_) levels = SilentLevels(channels_);
    levels_ = SilentLevels(channels_);
    return true;
  }

  // Moves the played count on by the distance the play cursor went.
  bool UpdateCursor() {
    if (!buffer_) return false;
    DWORD play = 0, write = 0;
    if (FAILED(buffer_->GetCurrentPosition(&play, &write))) {
      error_ = L_PLAYER_BUFFER_LOST;
      return false;
    }
    EnterCriticalSection(&lock_);
    // The cursor is an offset in a ring, so the step is taken modulo its size: from 900 to 100 in
    // a buffer of 1000 is 200 bytes. A full lap between two calls would go unnoticed, so this must
    // run more than once a lap.
    played_ += (int64_t(play) - int64_t(lastPlay_) + bufferBytes_) % bufferBytes_;
    lastPlay_ = play;
    if (played_ > written_) {
      // The cursor ran past what was written: whatever it passed was old
      // sound or silence, and new sound goes in just after the write cursor.
      // Nothing counts as queued until it comes, so that a drained buffer
      // reads as drained.
      played_ = written_;
      const int frameBytes = channels_ * sampleBytes_;
      writeOffset_ = write - write % DWORD(frameBytes);
    }
    LeaveCriticalSection(&lock_);
    return true;
  }

  void ClearUnqueued() {
    EnterCriticalSection(&lock_);
    const int64_t queued = written_ - played_;
    const DWORD from = writeOffset_;
    // Everything from the write offset round to the play cursor, which is the buffer less what is
    // queued.
    const DWORD bytes = DWORD(std::max<int64_t>(0, bufferBytes_ - queued));
    LeaveCriticalSection(&lock_);
    if (bytes == 0) return;
    void* parts[2] = {};
    DWORD sizes[2] = {};
    if (FAILED(buffer_->Lock(from, bytes, &parts[0], &sizes[0], &parts[1], &sizes[1], 0))) return;
    for (int p = 0; p < 2; ++p)
      if (parts[p]) memset(parts[p], 0, sizes[p]);
    buffer_->Unlock(parts[0], sizes[0], parts[1], sizes[1]);
  }

  HMODULE library_ = nullptr;
  LDirectSoundCreateFn create_ = nullptr;
  IDirectSound8* device_object_ = nullptr;
  IDirectSoundBuffer* buffer_ = nullptr;
  IDirectSoundNotify* notify_ = nullptr;
  HANDLE event_ = nullptr;
  CRITICAL_SECTION lock_;
  int32_t rate_ = 44100;
  // The sizes start at 1 so that divisions by them are defined before a buffer exists.
  int channels_ = 2, blockFrames_ = 0, sampleBytes_ = 4, blockBytes_ = 1, bufferBytes_ = 1;
  bool pcm16_ = false;
  std::vector<float> scratch_;
  LSoundLevels ring_[L_DIRECTSOUND_BLOCKS];
  LSoundLevels levels_;
  DWORD writeOffset_ = 0, lastPlay_ = 0;
  // Bytes counted since the buffer was made and not wrapped; their difference is what is still
  // queued, and UpdateCursor keeps it from going negative.
  int64_t written_ = 0, played_ = 0;
  int32_t volumeDb_ = 0;
  volatile int64_t heard_ = 0;
  volatile int32_t error_ = 0;
};

// ----------------------------------------------------------------- player

LSoundPlayerBase::LSoundPlayerBase(int32_t kind) : kind_(kind) {
  InitializeCriticalSection(&feedLock_);
  wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  filled_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Manual-reset, unlike the other two: once feeding has ended it stays signalled until the next
  // Play or Resume, however often it is waited for.
  done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  feeder_.reset(new LSoundFeedThread(this));
  // Made for both kinds, because the feeding code asks it whether it runs, but started only for
  // waveOut.
  doneHandler_.reset(new LSoundDoneThread(this));
  if (kind == L_SOUND_DEVICE_MME) waveOut_.reset(new LWaveOutBackEnd(this));
  if (kind == L_SOUND_DEVICE_DIRECTSOUND) directSound_.reset(new LDirectSoundBackEnd(this));
}

LSoundPlayerBase::~LSoundPlayerBase() {
  // The listener is gone by now: stop without telling it.
  if (pauseHoldsLock_) LeaveCriticalSection(&feedLock_);
  pauseHoldsLock_ = false;
  // The threads use the back end, the stream and the lock, so they end before those are destroyed.
  StopThreads();
  waveOut_.reset();
  directSound_.reset();
  feeder_.reset();
  doneHandler_.reset();
  stream_.Reset();
  DeleteCriticalSection(&feedLock_);
  for (HANDLE h : {wake_, filled_, done_})
    if (h) CloseHandle(h);
}

LSoundBackEnd* LSoundPlayerBase::BackEnd() const {
  return kind_ == L_SOUND_DEVICE_MME           ? waveOut_.get()
         : kind_ == L_SOUND_DEVICE_DIRECTSOUND ? directSound_.get()
                                               : nullptr;
}

bool LSoundPlayerBase::Play(const LSampleStreamRef& stream) {
  Stop();
  if (stream.IsBad()) return false;
  LSampleStreamRef played = stream;
  // Streams that may exceed the 16-bit peak go through a limiter, so loud passages are held down
  // and not clipped by the device.
  if (played->Peak() > L_PEAK_16_BIT) {
    played = LLimiterEffect(L_PEAK_16_BIT).CreateStream(played);
    if (played.IsBad()) return false;
  }
  LSoundBackEnd* backEnd = BackEnd();
  if (!backEnd) return false;
  if (!backEnd->Open(played)) {
    backEnd->Close();
    return false;
  }
  stream_ = played;
  ended_ = draining_ = false;
  paused_ = false;
  starved_ = false;
  // Signals left from an earlier playback would let Start go ahead before this one has filled a
  // block.
  ResetEvent(done_);
  ResetEvent(filled_);
  ResetEvent(wake_);
  RestorePriorities();
  backEnd->Prepare();
  // The new serial is set before the feeding thread starts, as the thread copies it at once.
  feeder_->serial = ++serial_;
  if (kind_ == L_SOUND_DEVICE_MME) doneHandler_->StartWithPriority(THREAD_PRIORITY_NORMAL);
  feeder_->StartWithPriority(THREAD_PRIORITY_NORMAL);
  // The feeder already runs by now: DirectSound waits for its first blocks before it starts the
  // device.
  backEnd->Start();
  if (backEnd->Failed()) {
    // A device that refuses to start is a failed Play, not a playback that
    // ends at once.
    Stop();
    return false;
  }
  if (!playing_) {
    playing_ = true;
    NotifyStarted();
  }
  return true;
}

void LSoundPlayerBase::StopThreads() {
  // The feeder goes first, as it stops the completion thread itself on its way out.
  if (feeder_) feeder_->Stop(INFINITE);
  if (doneHandler_) doneHandler_->Stop(INFINITE);
}

void LSoundPlayerBase::Stop() {
  if (pauseHoldsLock_) {
    LeaveCriticalSection(&feedLock_);
    pauseHoldsLock_ = false;
  }
  // Notifications still queued belong to the playback that ends here.
  ++serial_;
  StopThreads();
  if (LSoundBackEnd* backEnd = BackEnd()) backEnd->Close();
  stream_.Reset();
  ended_ = draining_ = false;
  paused_ = false;
  RestorePriorities();
  // Listeners hear of a stop only if they heard of a start, so a failed Play or a second Stop
  // stays quiet.
  if (playing_) {
    playing_ = false;
    NotifyStopped();
  }
}

void LSoundPlayerBase::Pause() {
  if (paused_ || stream_.IsBad()) return;
  if (kind_ == L_SOUND_DEVICE_DIRECTSOUND) {
    // Taken by the calling thread and kept until Resume or Stop. A critical section belongs to its
    // thread, so the same thread has to make those calls.
    EnterCriticalSection(&feedLock_);
    pauseHoldsLock_ = true;
    pausedFrames_ = static_cast<LDirectSoundBackEnd*>(directSound_.get())->Freeze(stream_.Get());
  } else if (kind_ == L_SOUND_DEVICE_MME) {
    // Tells the feeding thread that this cancellation is a pause, so it posts no end of playback.
    pausing_ = true;
    feeder_->Stop(INFINITE);
    pausing_ = false;
    pausedFrames_ = waveOut_->Heard();
  }
  paused_ = true;
}

void LSoundPlayerBase::Resume() {
  if (!paused_) return;
  paused_ = false;
  if (kind_ == L_SOUND_DEVICE_DIRECTSOUND) {
    // The cursor and the stream are set back while the lock is still held, so the feeder cannot
    // write at the old offset in between.
    static_cast<LDirectSoundBackEnd*>(directSound_.get())->Resume(stream_.Get());
    if (pauseHoldsLock_) {
      pauseHoldsLock_ = false;
      LeaveCriticalSection(&feedLock_);
    }
  } else if (kind_ == L_SOUND_DEVICE_MME && !waveOut_->IsIdle()) {
    auto* waveOut = static_cast<LWaveOutBackEnd*>(waveOut_.get());
    waveOut->Rewind(stream_.Get());
    ResetEvent(done_);
    // The playback is the same one, so it keeps its serial and its notifications stay valid.
    feeder_->serial = serial_;
    doneHandler_->StartWithPriority(THREAD_PRIORITY_NORMAL);
    feeder_->StartWithPriority(THREAD_PRIORITY_NORMAL);
    waveOut->WaitUntilPlaying();
  }
}

bool LSoundPlayerBase::IsIdle() {
  // A paused DirectSound buffer is stopped, but the playback goes on.
  if (paused_) return false;
  LSoundBackEnd* backEnd = BackEnd();
  return !backEnd || backEnd->IsIdle();
}

bool LSoundPlayerBase::HasFailed() {
  LSoundBackEnd* backEnd = BackEnd();
  return !backEnd || backEnd->Error() != 0;
}

int32_t LSoundPlayerBase::ErrorCode() {
  LSoundBackEnd* backEnd = BackEnd();
  return backEnd ? backEnd->Error() : -1;
}

void LSoundPlayerBase::SetDevice(const LSoundDeviceRecord& device) {
  LSoundBackEnd* target = device.kind == L_SOUND_DEVICE_MME           ? waveOut_.get()
                          : device.kind == L_SOUND_DEVICE_DIRECTSOUND ? directSound_.get()
                                                                      : nullptr;
  // Only the back end of the player's own kind exists; a device of the other kind is ignored.
  if (target) target->SetDevice(device, playing_);
}

int64_t LSoundPlayerBase::HeardFrames() {
  if (paused_) return pausedFrames_;
  LSoundBackEnd* backEnd = BackEnd();
  return backEnd && !stream_.IsBad() ? backEnd->Heard() : 0;
}

LSampleStreamRef LSoundPlayerBase::PlayedStream() { return stream_; }

LSoundLevels LSoundPlayerBase::CurrentLevels() {
  LSoundBackEnd* backEnd = BackEnd();
  return backEnd ? backEnd->Levels() : LSoundLevels();
}

int32_t LSoundPlayerBase::BlockFrames() {
  LSoundBackEnd* backEnd = BackEnd();
  return backEnd ? backEnd->BlockFrames() : 0;
}

int32_t LSoundPlayerBase::BufferBytes() {
  LSoundBackEnd* backEnd = BackEnd();
  return backEnd ? backEnd->BufferBytes() : 0;
}

// Runs on the feeding thread, when an open-ended stream has run dry and new data must be passed on
// quickly. The completion thread gives up its raised priority in return.
void LSoundPlayerBase::RaiseFeedThread() {
  if (!feedRaised_) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    feedRaised_ = true;
    feedPriority_ = THREAD_PRIORITY_TIME_CRITICAL;
  }
  if (doneRaised_ && doneHandler_->IsRunning()) {
    SetThreadPriority(doneHandler_->ThreadHandle(), THREAD_PRIORITY_NORMAL);
    donePriority_ = THREAD_PRIORITY_NORMAL;
  }
}

// Also runs on the feeding thread, when the device is full: finished buffers now matter most, so
// the completion thread is raised and the feeder lowered.
void LSoundPlayerBase::RaiseDoneThread() {
  if (!doneRaised_ && doneHandler_->IsRunning()) {
    SetThreadPriority(doneHandler_->ThreadHandle(), THREAD_PRIORITY_TIME_CRITICAL);
    doneRaised_ = true;
    donePriority_ = THREAD_PRIORITY_TIME_CRITICAL;
  }
  if (feedPriority_ != THREAD_PRIORITY_NORMAL) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    feedPriority_ = THREAD_PRIORITY_NORMAL;
  }
}

// A thread raised to time-critical for one playback must not keep that
// priority (or the flag that stops it being raised again) into the next.
void LSoundPlayerBase::RestorePriorities() {
  if (feeder_ && feeder_->IsRunning()) SetThreadPriority(feeder_->ThreadHandle(), THREAD_PRIORITY_NORMAL);
  if (doneHandler_ && doneHandler_->IsRunning())
    SetThreadPriority(doneHandler_->ThreadHandle(), THREAD_PRIORITY_NORMAL);
  feedRaised_ = doneRaised_ = false;
  feedPriority_ = donePriority_ = THREAD_PRIORITY_NORMAL;
}

void LSoundPlayerBase::EndFeeding(bool notify) {
  ended_ = true;
  // Posted and not called directly, because the handler calls Stop, which waits for this very
  // thread.
  if (notify) PostData(sizeof(uint32_t), kNotifyEnded, &feeder_->serial);
}

void LSoundPlayerBase::Feed() {
  LSoundBackEnd* backEnd = BackEnd();
  LSampleStream* stream = stream_.Get();
  const uint32_t serial = feeder_->serial;
  for (;;) {
    if (!backEnd || backEnd->Failed()) {
      EndFeeding(true);
      break;
    }
    if (feeder_->IsCancelled()) {
      EndFeeding(!pausing_);
      break;
    }
    EnterCriticalSection(&feedLock_);
    // Asked again because the wait for the lock may have lasted a whole pause, and Stop may have
    // come meanwhile.
    if (feeder_->IsCancelled()) {
      LeaveCriticalSection(&feedLock_);
      EndFeeding(!pausing_);
      break;
    }
    const int64_t remaining = int64_t(stream->GetLength()) - stream->GetPosition();
    // Cut to one block and never negative, so a stream already past its length counts as empty.
    const int left = int(std::max<int64_t>(0, std::min<int64_t>(remaining, L_SAMPLE_BLOCK_FRAMES)));
    if (left == 0) {
      // Nothing more to hand over for now: a start waiting for the buffer
      // to fill goes ahead with what there is.
      starved_ = true;
      SetEvent(filled_);
      if (stream->IsOpenEnded()) {
        RaiseFeedThread();
        // Waits for new data with the lock held, so a pause can be held up by about this long.
        stream->Wait(kOpenEndedWaitMs);
        backEnd->Track(stream);
        LeaveCriticalSection(&feedLock_);
        Sleep(5);
        continue;
      }
      if (backEnd->StillPlaying()) {
        draining_ = true;
        backEnd->Track(stream);
        LeaveCriticalSection(&feedLock_);
        // Sent on every pass while the last sound plays out, so position and meters keep moving
        // after the stream has ended.
        PostData(sizeof(serial), kNotifyDraining, &serial);
        feeder_->WaitFor(backEnd->WakeEvent(), kFeedWaitMs);
        Sleep(5);
        continue;
      }
      backEnd->Track(stream);
      LeaveCriticalSection(&feedLock_);
      EndFeeding(true);
      break;
    }
    if (!backEnd->HasRoom()) {
      RaiseDoneThread();
      backEnd->Track(stream);
      LeaveCriticalSection(&feedLock_);
      feeder_->WaitFor(backEnd->WakeEvent(), kFeedWaitMs);
      continue;
    }
    backEnd->Fill(stream, left);
    backEnd->Track(stream);
    SetEvent(filled_);
    LeaveCriticalSection(&feedLock_);
    Sleep(5);
  }
  // The completion thread ends before FeedingEnded resets the device. The reset marks unplayed
  // buffers as done, and collecting them would count them as heard and spoil the position a pause
  // rewinds to.
  if (doneHandler_->IsRunning()) doneHandler_->Stop(INFINITE);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  feedRaised_ = doneRaised_ = false;
  feedPriority_ = donePriority_ = THREAD_PRIORITY_NORMAL;
  SetEvent(done_);
  backEnd->FeedingEnded();
}

void LSoundPlayerBase::OnNotify(uint32_t code, const void* data, uint32_t size) {
  uint32_t serial = 0;
  if (data && size >= sizeof(serial)) memcpy(&serial, data, sizeof(serial));
  // Messages of an ended playback carry an older serial, since Stop raises it, and are dropped.
  if (serial != serial_ || stream_.IsBad()) return;
  if (code == kNotifyEnded) {
    // A playback that ended without an error reports the full length, so the last position shown
    // is the end and not the last one tracked.
    if (!HasFailed()) NotifyPosition(int32_t(SamplesToMs(stream_->GetLength(), stream_->Rate())));
    Stop();
  } else if (code == kNotifyDraining) {
    NotifyPosition(int32_t(SamplesToMs(HeardFrames(), stream_->Rate())));
    NotifyLevels(CurrentLevels());
  }
}
