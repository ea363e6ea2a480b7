// The sound player. Under tools/test the players play for real, in real time,
// on the null output of a private sound server (tools/null-audio.sh): Wine's
// waveOut and DirectSound run whole. The DirectSound failures Wine never
// shows (lost buffers, a device in use, no float buffers) run against a fake
// device installed through SetDirectSoundCreateHook.
#include <windows.h>

#include <mmreg.h>
#include <mmsystem.h>
// DirectSound's header needs the wave format types declared first.
#include <dsound.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "KSampleStreams.h"
#include "audio/LLimiterEffect.h"
#include "audio/LSampleKernels.h"
#include "audio/LSoundPlayer.h"

namespace {

struct Recorder {
  void OnPlayStarted(uint32_t user) {
    events.push_back("started");
    lastUser = user;
  }
  void OnPlayStopped(uint32_t) { events.push_back("stopped"); }
  void OnPlayPosition(int32_t ms, uint32_t) { positions.push_back(ms); }
  void OnPlayLevels(const LSoundLevels& l, uint32_t) {
    levels = l;
    ++levelCalls;
  }
  std::vector<std::string> events;
  std::vector<int32_t> positions;
  LSoundLevels levels;
  int levelCalls = 0;
  uint32_t lastUser = 0;
};

using Player = LSoundPlayer<Recorder>;

void PumpPlayerMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

template <class F>
bool PumpUntil(F done, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    PumpPlayerMessages();
    if (done()) return true;
    if (GetTickCount() - start > ms) return false;
    Sleep(5);
  }
}

void PumpFor(DWORD ms) {
  PumpUntil([] { return false; }, ms);
}

// Each channel holds its own constant level, so that every block meters the
// same.
class LevelStream : public LSampleStream {
 public:
  LevelStream(int32_t rate, std::vector<float> levels, int32_t length, float peak = L_PEAK_16_BIT)
      : LSampleStream(rate, int(levels.size()), peak),
        levels_(std::move(levels)),
        length_(length) {}
  void Read(float* dst, int frames) override {
    for (int f = 0; f < frames; ++f)
      for (size_t c = 0; c < levels_.size(); ++c)
        dst[size_t(f) * levels_.size() + c] = position_ + f < length_ ? levels_[c] : 0.0f;
    position_ += frames;
  }
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return length_; }
  void Seek(int32_t frame) override { position_ = frame; }

 private:
  std::vector<float> levels_;
  int32_t position_ = 0, length_;
};

// An open-ended stream that has stopped growing: it records how long each
// wait for more was asked to take.
class StalledStream : public ktest::RampStream {
 public:
  StalledStream() : RampStream(44100, 2, 4410) {}
  bool IsOpenEnded() override { return true; }
  void Wait(int ms) override {
    ++waits;
    if (ms != 150) otherWaits = true;
    Sleep(DWORD(std::min(ms, 20)));
  }
  std::atomic<int> waits{0};
  std::atomic<bool> otherWaits{false};
};

LSampleStreamRef PlayerRamp(int32_t rate, int channels, int32_t frames, float peak = L_PEAK_16_BIT) {
  return LSampleStreamRef::FromPointer(new ktest::RampStream(rate, channels, frames, 0.5f, peak));
}

const char* KindName(int32_t kind) { return kind == L_SOUND_DEVICE_MME ? "waveOut" : "DirectSound"; }

void RequireDevices() {
  LSoundDeviceRecord refresh;
  ASSERT_GT(GetWaveOutDeviceCount(), 0) << "no playback device: tools/test plays on a null output of its own";
  ASSERT_GT(GetDirectSoundDeviceCount(), 0) << "no DirectSound device";
}

}  // namespace

TEST(MeterLevelDb, PeakAsDecibelsPlusTwelve) {
  struct Case {
    float peak;
    int8_t level;
  } cases[] = {
      {1.0f, 12},       // full scale
      {0.25f, 0},       // a quarter of full scale
      {0.0f, -127},     // silence
      {1.0e-7f, -127},  // below the floor of the meter
      {1.5e-7f, -124},  // just above it
      {16.0f, 36},      // a mix louder than full scale
  };
  for (const Case& c : cases) {
    const float block[6] = {0.0f, -c.peak, 0.1f, c.peak / 2, 0.0f, 0.0f};  // channel 1 of 2 holds the peak
    EXPECT_EQ(MeterLevelDb(block, 1, 3, 2), c.level) << "peak " << c.peak;
  }
}

TEST(SoundPlayer, BlockSizes) {
  struct Case {
    int32_t rate, waveOut, directSound;
  } cases[] = {{44100, 4410, 1323}, {8000, 800, 240}, {100, 20, 3}, {48000, 4800, 1440}, {192000, 8192, 5760}};
  for (const Case& c : cases) {
    EXPECT_EQ(WaveOutBlockFrames(c.rate), c.waveOut) << c.rate;
    EXPECT_EQ(DirectSoundBlockFrames(c.rate), c.directSound) << c.rate;
  }
}

TEST(SoundPlayerDevice, DefaultDeviceRecords) {
  RequireDevices();
  const LSoundDeviceRecord mme = MakeDefaultPlaybackDevice(L_SOUND_DEVICE_MME);
  EXPECT_STREQ(mme.name, L"[MME] Default Playback Device");
  EXPECT_STREQ(mme.displayName, L"Default Playback Device");
  EXPECT_EQ(mme.deviceIndex, 0);
  const LSoundDeviceRecord ds = MakeDefaultPlaybackDevice(L_SOUND_DEVICE_DIRECTSOUND);
  EXPECT_STREQ(ds.name, L"[DirectSound] Default Playback Device");
  EXPECT_STREQ(ds.displayName, L"Default Playback Device");
  EXPECT_EQ(ds.deviceIndex, GetWaveOutDeviceCount() + 1);
  const GUID zero = {};
  EXPECT_EQ(memcmp(&ds.guid, &zero, sizeof(GUID)), 0);
}

// Opens, plays, reports a position that moves on, holds it while paused,
// goes on after Resume and stops, on the real devices. The pace against the
// wall clock is not judged: on a busy machine Wine's mixer falls behind.
TEST(SoundPlayerDevice, PlaysPausesAndStops) {
  RequireDevices();
  for (int32_t kind : {L_SOUND_DEVICE_MME, L_SOUND_DEVICE_DIRECTSOUND}) {
    SCOPED_TRACE(KindName(kind));
    Recorder recorder;
    Player player(&recorder, 77, kind);
    ASSERT_TRUE(player.IsIdle());
    ASSERT_TRUE(player.Play(PlayerRamp(44100, 2, 44100 * 8)));
    EXPECT_FALSE(player.IsIdle());
    EXPECT_FALSE(player.HasFailed());
    EXPECT_EQ(player.BlockFrames(), kind == L_SOUND_DEVICE_MME ? 4410 : 1323);
    EXPECT_EQ(player.BufferBytes(), kind == L_SOUND_DEVICE_MME ? 35280 : 32 * 1323 * 8);
    ASSERT_EQ(recorder.events, std::vector<std::string>{"started"});
    EXPECT_EQ(recorder.lastUser, 77u);

    // What is heard moves as the device hands buffers back.
    ASSERT_TRUE(PumpUntil([&] { return player.HeardFrames() > 22050; }, 60000));
    const int64_t h1 = player.HeardFrames();
    ASSERT_TRUE(PumpUntil([&] { return player.HeardFrames() > h1; }, 60000)) << "the position stood still";

    player.Pause();
    const int64_t paused = player.HeardFrames();
    PumpFor(400);
    EXPECT_EQ(player.HeardFrames(), paused);
    player.Resume();
    EXPECT_FALSE(player.IsPaused());
    EXPECT_TRUE(PumpUntil([&] { return player.HeardFrames() > paused + 44100 / 5; }, 60000))
        << "resumed play did not go on";
    EXPECT_LE(player.HeardFrames(), 44100 * 8) << "more was heard than was played";

    player.Stop();
    EXPECT_TRUE(player.IsIdle());
    PumpFor(100);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"started", "stopped"}));
  }
}

// The feeding thread reports the end of a playback that Stop or a new Play
// ended; that report must not stop (or be told to) the owner again.
TEST(SoundPlayerDevice, StopRightAfterPlayTellsStartAndStopOnce) {
  RequireDevices();
  for (int32_t kind : {L_SOUND_DEVICE_MME, L_SOUND_DEVICE_DIRECTSOUND}) {
    SCOPED_TRACE(KindName(kind));
    Recorder recorder;
    Player player(&recorder, 1, kind);
    ASSERT_TRUE(player.Play(PlayerRamp(44100, 2, 44100)));
    player.Stop();
    PumpFor(300);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"started", "stopped"}));
    EXPECT_TRUE(recorder.positions.empty());

    // Play over a playback: the first one's end must not stop the second.
    ASSERT_TRUE(player.Play(PlayerRamp(44100, 2, 44100 * 4)));
    ASSERT_TRUE(player.Play(PlayerRamp(44100, 2, 44100 * 4)));
    PumpFor(300);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"started", "stopped", "started", "stopped", "started"}));
    EXPECT_FALSE(player.IsIdle());
    player.Stop();
  }
}

// A short stream plays to its end: the owner hears positions and levels
// while it drains, the length at the end, then the stop.
TEST(SoundPlayerDevice, EndsByItselfWithLevelsAndFinalPosition) {
  RequireDevices();
  for (int32_t kind : {L_SOUND_DEVICE_MME, L_SOUND_DEVICE_DIRECTSOUND}) {
    SCOPED_TRACE(KindName(kind));
    Recorder recorder;
    Player player(&recorder, 1, kind);
    ASSERT_TRUE(player.Play(LSampleStreamRef::FromPointer(new LevelStream(44100, {1.0f, 0.25f}, 22050))));
    ASSERT_TRUE(PumpUntil([&] { return recorder.events.size() == 2; }, 60000));
    PumpFor(100);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"started", "stopped"}));
    ASSERT_FALSE(recorder.positions.empty());
    EXPECT_EQ(recorder.positions.back(), 500);
    ASSERT_GT(recorder.levelCalls, 0);
    EXPECT_EQ(recorder.levels.channels, 2);
    EXPECT_EQ(recorder.levels.levels[0], 12);
    EXPECT_EQ(recorder.levels.levels[1], 0);
    EXPECT_TRUE(player.IsIdle());
  }
}

TEST(SoundPlayerDevice, LimiterOnlyAboveSixteenBitPeak) {
  RequireDevices();
  struct Case {
    float peak;
    bool limited;
  } cases[] = {{16.0f, true}, {L_PEAK_16_BIT, false}, {1.0f, true}};
  for (const Case& c : cases) {
    Player player(nullptr, 0, L_SOUND_DEVICE_MME);
    const LSampleStreamRef stream = PlayerRamp(44100, 2, 44100, c.peak);
    ASSERT_TRUE(player.Play(stream));
    const LSampleStreamRef played = player.PlayedStream();
    EXPECT_EQ(dynamic_cast<LLimiterStream*>(played.Get()) != nullptr, c.limited) << c.peak;
    EXPECT_EQ(played.Get() == stream.Get(), !c.limited) << c.peak;
    player.Stop();
  }
}

TEST(SoundPlayerDevice, OpenEndedStreamIsWaitedForAndNeverEndsByItself) {
  RequireDevices();
  for (int32_t kind : {L_SOUND_DEVICE_MME, L_SOUND_DEVICE_DIRECTSOUND}) {
    SCOPED_TRACE(KindName(kind));
    Recorder recorder;
    Player player(&recorder, 1, kind);
    auto* stalled = new StalledStream;
    const LSampleStreamRef stream = LSampleStreamRef::FromPointer(stalled);
    ASSERT_TRUE(player.Play(stream));
    EXPECT_TRUE(PumpUntil([&] { return stalled->waits.load() >= 4; }, 60000)) << "the stream was not waited for";
    EXPECT_FALSE(stalled->otherWaits.load());
    EXPECT_FALSE(player.IsIdle());
    EXPECT_EQ(recorder.events, std::vector<std::string>{"started"});
    player.Stop();
  }
}

// The feeding thread runs time-critical while it waits for an open-ended
// stream, the completion thread while the device is full. Neither may keep
// that priority once playback stops, and the next playback raises them again.
TEST(SoundPlayerDevice, RaisedPrioritiesEndWithPlayback) {
  RequireDevices();
  struct Case {
    const char* name;
    bool openEnded;
    int (LSoundPlayerBase::*priority)() const;
  } cases[] = {
      {"feeding thread waiting for an open-ended stream", true, &LSoundPlayerBase::FeedPriority},
      {"completion thread of a full device", false, &LSoundPlayerBase::DonePriority},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Player player(nullptr, 0, L_SOUND_DEVICE_MME);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      const LSampleStreamRef stream = c.openEnded ? LSampleStreamRef::FromPointer(new StalledStream)
                                                  : PlayerRamp(44100, 2, 44100 * 20);
      ASSERT_TRUE(player.Play(stream));
      EXPECT_TRUE(PumpUntil([&] { return (player.*c.priority)() == THREAD_PRIORITY_TIME_CRITICAL; }, 60000));
      player.Stop();
      EXPECT_EQ(player.FeedPriority(), THREAD_PRIORITY_NORMAL);
      EXPECT_EQ(player.DonePriority(), THREAD_PRIORITY_NORMAL);
    }
  }
}

TEST(SoundPlayerDevice, TenChannelsPlayAsEightOnDirectSound) {
  RequireDevices();
  Player player(nullptr, 0, L_SOUND_DEVICE_DIRECTSOUND);
  ASSERT_TRUE(player.Play(PlayerRamp(44100, 10, 44100 * 2)));
  EXPECT_EQ(player.PlayedStream()->Channels(), 8);
  EXPECT_EQ(player.BufferBytes(), 32 * 1323 * 8 * 4);
  EXPECT_TRUE(PumpUntil([&] { return player.HeardFrames() > 4410; }, 60000));
  EXPECT_FALSE(player.HasFailed());
  player.Stop();
}

TEST(SoundPlayer, OtherKindsPlayNothing) {
  Player player(nullptr, 0, 7);
  EXPECT_FALSE(player.Play(PlayerRamp(44100, 2, 4410)));
  EXPECT_TRUE(player.IsIdle());
  EXPECT_TRUE(player.HasFailed());
}

TEST(SoundPlayer, BadStreamPlaysNothing) {
  Player player(nullptr, 0, L_SOUND_DEVICE_MME);
  EXPECT_FALSE(player.Play(LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN)));
  EXPECT_FALSE(player.Play(LSampleStreamRef()));
  EXPECT_TRUE(player.IsIdle());
}

// ---------------------------------------------------- a fake DirectSound

namespace {

struct FakeConfig {
  HRESULT createForGuid = S_OK;  // DirectSoundCreate8 for a named device
  HRESULT createDefault = S_OK;  // ... for the default device
  HRESULT floatBuffer = S_OK;    // CreateSoundBuffer in the float format
  HRESULT play = S_OK;
  int loseBufferAtLock = -1;  // the n-th Lock (from 0) answers DSERR_BUFFERLOST
  // What the fake saw.
  int creates = 0;
  const GUID* lastGuid = nullptr;
  WORD bufferChannels = 0;
  WORD bufferBits = 0;
  std::vector<uint8_t> firstBlock;
  std::atomic<int> locks{0};
};
FakeConfig* gFake = nullptr;

class FakeBuffer : public IDirectSoundBuffer, public IDirectSoundNotify {
 public:
  FakeBuffer(DWORD bytes, DWORD bytesPerSecond) : memory_(bytes), bytesPerSecond_(bytesPerSecond) {}
  virtual ~FakeBuffer() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IDirectSoundNotify)) {
      *out = static_cast<IDirectSoundNotify*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) override {
    const DWORD cursor = Cursor();
    if (play) *play = cursor;
    if (write) *write = (cursor + 512) % DWORD(memory_.size());
    if (event_) SetEvent(event_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetVolume(LPLONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPan(LPLONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override {
    *status = playing_ ? DSBSTATUS_PLAYING | DSBSTATUS_LOOPING : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* p1, LPDWORD n1, LPVOID* p2, LPDWORD n2,
                                 DWORD) override {
    const int lock = gFake->locks++;
    if (lock == gFake->loseBufferAtLock) return DSERR_BUFFERLOST;
    const DWORD size = DWORD(memory_.size());
    if (offset >= size || bytes > size) return DSERR_INVALIDPARAM;
    *p1 = memory_.data() + offset;
    *n1 = std::min(bytes, size - offset);
    if (p2) *p2 = *n1 < bytes ? memory_.data() : nullptr;
    if (n2) *n2 = bytes - *n1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Play(DWORD, DWORD, DWORD) override {
    if (FAILED(gFake->play)) return gFake->play;
    playing_ = true;
    start_ = GetTickCount();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetVolume(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetPan(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFrequency(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stop() override {
    stopCursor_ = Cursor();
    playing_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unlock(LPVOID p1, DWORD n1, LPVOID, DWORD) override {
    if (gFake->firstBlock.empty()) gFake->firstBlock.assign(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + n1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Restore() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) override {
    if (count > 0) event_ = positions[0].hEventNotify;
    return S_OK;
  }

 private:
  // The cursor moves with the clock while playing.
  DWORD Cursor() const {
    if (!playing_) return stopCursor_;
    const uint64_t bytes = uint64_t(GetTickCount() - start_) * bytesPerSecond_ / 1000;
    return DWORD((stopCursor_ + bytes) % memory_.size()) & ~DWORD(7);
  }

  std::vector<uint8_t> memory_;
  DWORD bytesPerSecond_;
  std::atomic<ULONG> refs_{1};
  volatile bool playing_ = false;
  DWORD start_ = 0, stopCursor_ = 0;
  HANDLE event_ = nullptr;
};

class FakeDirectSound : public IDirectSound8 {
 public:
  virtual ~FakeDirectSound() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, LPLPDIRECTSOUNDBUFFER out, IUnknown*) override {
    const WAVEFORMATEX* format = desc->lpwfxFormat;
    const bool isFloat = format->wBitsPerSample == 32;
    if (isFloat && FAILED(gFake->floatBuffer)) return gFake->floatBuffer;
    gFake->bufferChannels = format->nChannels;
    gFake->bufferBits = format->wBitsPerSample;
    *out = new FakeBuffer(desc->dwBufferBytes, format->nAvgBytesPerSec);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER, LPLPDIRECTSOUNDBUFFER) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Compact() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Initialize(LPCGUID) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE VerifyCertification(LPDWORD) override { return E_NOTIMPL; }

 private:
  std::atomic<ULONG> refs_{1};
};

HRESULT WINAPI CreateFake(const GUID* guid, IDirectSound8** out, IUnknown*) {
  ++gFake->creates;
  gFake->lastGuid = guid;
  const HRESULT hr = guid ? gFake->createForGuid : gFake->createDefault;
  if (FAILED(hr)) return hr;
  *out = new FakeDirectSound;
  return S_OK;
}

class FakeDirectSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFake = &fake;
    SetDirectSoundCreateHook(CreateFake);
  }
  void TearDown() override {
    SetDirectSoundCreateHook(nullptr);
    gFake = nullptr;
  }
  FakeConfig fake;
};

}  // namespace

TEST_F(FakeDirectSoundTest, PlayFailuresAreRefusedWithTheirCodes) {
  struct Case {
    HRESULT play;
    int32_t error;
  } cases[] = {
      {HRESULT(0x8889000AL), L_PLAYER_DEVICE_IN_USE},
      {DSERR_PRIOLEVELNEEDED, L_PLAYER_PRIORITY_NEEDED},
      {DSERR_BUFFERLOST, L_PLAYER_BUFFER_LOST},
      {E_FAIL, L_PLAYER_PLAY_FAILED},
  };
  for (const Case& c : cases) {
    fake.play = c.play;
    Recorder recorder;
    Player player(&recorder, 0, L_SOUND_DEVICE_DIRECTSOUND);
    const LSampleStreamRef stream = PlayerRamp(44100, 2, 44100);
    EXPECT_FALSE(player.Play(stream)) << std::hex << c.play;
    EXPECT_EQ(player.ErrorCode(), c.error) << std::hex << c.play;
    EXPECT_TRUE(player.HasFailed());
    EXPECT_TRUE(player.IsIdle());
    EXPECT_EQ(stream->RefCount(), 1) << "the failed player still holds the stream";
    PumpFor(50);
    EXPECT_TRUE(recorder.events.empty());
  }
}

// A buffer lost while playing ends playback the ordinary way: the owner
// hears the stop after the start.
TEST_F(FakeDirectSoundTest, LostBufferEndsPlayback) {
  fake.loseBufferAtLock = 24;  // after the start, which fills half the buffer
  Recorder recorder;
  Player player(&recorder, 0, L_SOUND_DEVICE_DIRECTSOUND);
  ASSERT_TRUE(player.Play(PlayerRamp(44100, 2, 44100 * 4)));
  ASSERT_TRUE(PumpUntil([&] { return recorder.events.size() == 2; }, 60000));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"started", "stopped"}));
  EXPECT_EQ(player.ErrorCode(), L_PLAYER_BUFFER_LOST);
  EXPECT_TRUE(recorder.positions.empty()) << "a failed playback does not claim to have reached the end";
}

TEST_F(FakeDirectSoundTest, DevicesWithoutFloatBuffersGetSixteenBitSamples) {
  fake.floatBuffer = E_NOTIMPL;
  Player player(nullptr, 0, L_SOUND_DEVICE_DIRECTSOUND);
  ASSERT_TRUE(player.Play(PlayerRamp(44100, 2, 44100)));
  player.Stop();
  EXPECT_EQ(fake.bufferBits, 16);
  const int samples = 1323 * 2;
  ASSERT_EQ(fake.firstBlock.size(), size_t(samples) * 2);
  std::vector<int16_t> got(samples);
  memcpy(got.data(), fake.firstBlock.data(), fake.firstBlock.size());
  for (int i = 0; i < samples; ++i) ASSERT_EQ(got[i], FloatToInt16(ktest::RampSample(i, 0.5f))) << i;
}

TEST_F(FakeDirectSoundTest, TenChannelsPlayAsEight) {
  Player player(nullptr, 0, L_SOUND_DEVICE_DIRECTSOUND);
  ASSERT_TRUE(player.Play(PlayerRamp(44100, 10, 44100)));
  EXPECT_EQ(player.PlayedStream()->Channels(), 8);
  EXPECT_EQ(fake.bufferChannels, 8);
  EXPECT_EQ(fake.bufferBits, 32);
  player.Stop();
}

TEST_F(FakeDirectSoundTest, DeviceChoiceFallsBackToTheDefault) {
  LSoundDeviceRecord named = MakeDefaultPlaybackDevice(L_SOUND_DEVICE_DIRECTSOUND);
  named.guid = GUID{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  struct Case {
    HRESULT forGuid, forDefault;
    bool plays;
  } cases[] = {{S_OK, S_OK, true}, {E_FAIL, S_OK, true}, {E_FAIL, E_FAIL, false}};
  for (const Case& c : cases) {
    fake.createForGuid = c.forGuid;
    fake.createDefault = c.forDefault;
    Player player(nullptr, 0, L_SOUND_DEVICE_DIRECTSOUND);
    player.SetDevice(named);
    EXPECT_EQ(player.Play(PlayerRamp(44100, 2, 4410)), c.plays);
    if (!c.plays) {
      EXPECT_EQ(player.ErrorCode(), L_PLAYER_CREATE_FAILED);
    }
    player.Stop();
  }
}
