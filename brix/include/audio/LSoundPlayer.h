// Playing a sample stream on a playback device, through waveOut ("MME") or
// through DirectSound 8, which is loaded by name when first needed.
//
// A feeding thread pulls the stream in blocks and hands them to the device;
// for waveOut a completion thread tracks the buffers the device has played.
// The owner hears about start, stop, the position being heard and the levels
// through its listener, always on the thread that made the player (through
// the player's notification window, so that thread must pump messages).
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstdint>
#include <memory>

#include "audio/LSampleStream.h"
#include "gen/LNotifyWindow.h"

struct IDirectSound8;

enum : int32_t {
  L_SOUND_DEVICE_MME = 0,
  L_SOUND_DEVICE_DIRECTSOUND = 1,
};

constexpr int L_SOUND_DEVICE_TEXT_CHARS = 260;

// A playback device as the settings keep it. Building or copying a record
// refreshes the process's counts of waveOut and DirectSound devices.
struct LSoundDeviceRecord {
  int32_t kind = L_SOUND_DEVICE_MME;
  // DirectSound's device; all zero for the default device.
  GUID guid = {};
  wchar_t name[L_SOUND_DEVICE_TEXT_CHARS] = {};
  wchar_t displayName[L_SOUND_DEVICE_TEXT_CHARS] = {};
  // MME: the waveOut device number plus 1, 0 for the wave mapper. The
  // DirectSound default keeps the waveOut device count plus 1.
  int32_t deviceIndex = 0;

  LSoundDeviceRecord();
  LSoundDeviceRecord(const LSoundDeviceRecord& other);
  LSoundDeviceRecord& operator=(const LSoundDeviceRecord& other);
};

// The default playback device of the kind ("[MME] Default Playback Device"
// or "[DirectSound] Default Playback Device").
LSoundDeviceRecord MakeDefaultPlaybackDevice(int32_t kind);
// The counts as the last record built or copied found them.
int32_t GetWaveOutDeviceCount();
int32_t GetDirectSoundDeviceCount();

// Error codes of the back ends (HasFailed is true for any but 0).
enum : int32_t {
  L_PLAYER_OK = 0,
  L_PLAYER_NO_CREATE_ENTRY = 6,   // "dSound.dll" has no DirectSoundCreate8
  L_PLAYER_DEVICE_IN_USE = 11,    // Play answered AUDCLNT_E_DEVICE_IN_USE
  L_PLAYER_NO_GO_AHEAD = 12,      // the feeding thread filled nothing within 5,000 ms
  L_PLAYER_CREATE_FAILED = 13,    // the device object could not be made
  L_PLAYER_BUFFER_LOST = 14,      // lost buffer, unreadable cursor, or a refused waveOutWrite
  L_PLAYER_PRIORITY_NEEDED = 15,  // Play answered DSERR_PRIOLEVELNEEDED
  L_PLAYER_RECREATE_BUFFER = 16,  // the buffer must be made again before the next start
  L_PLAYER_PLAY_FAILED = 20,      // any other Play failure
};

// The levels of one block: a channel count and one MeterLevelDb per channel.
struct LSoundLevels {
  uint8_t channels = 1;
  int8_t levels[256] = {};
};

// The channel's peak as dB + 12 (so a full-scale channel meters 12 and a
// peak of 0.25 meters 0), rounded half away from zero; -127 for silence and
// anything below -126.
int8_t MeterLevelDb(const float* samples, int channel, int frames, int channels);

// waveOut blocks are a tenth of a second, within 20..8,192 frames; 64 of
// them are queued at most.
int32_t WaveOutBlockFrames(int32_t rate);
constexpr int L_WAVEOUT_SLOTS = 64;
// DirectSound blocks are 30 ms; the looping buffer holds 32 of them.
int32_t DirectSoundBlockFrames(int32_t rate);
constexpr int L_DIRECTSOUND_BLOCKS = 32;
// DirectSound plays at most 8 channels; more are mapped down to 8.
constexpr int L_DIRECTSOUND_MAX_CHANNELS = 8;

// Where DirectSound devices come from. The player loads "dSound.dll" and
// takes its DirectSoundCreate8; tests install a maker of fake devices here
// (null returns to the library).
using LDirectSoundCreateFn = HRESULT(WINAPI*)(const GUID* device, IDirectSound8** out, IUnknown* outer);
void SetDirectSoundCreateHook(LDirectSoundCreateFn create);

class LSoundBackEnd;
class LSoundFeedThread;
class LSoundDoneThread;

// The player without its listener; LSoundPlayer<T> adds the listener.
class LSoundPlayerBase : private LNotifyWindow {
 public:
  // kind: L_SOUND_DEVICE_MME or L_SOUND_DEVICE_DIRECTSOUND; any other plays
  // nothing. Make the player on the thread that is to hear from it.
  explicit LSoundPlayerBase(int32_t kind);
  ~LSoundPlayerBase() override;

  // Stops what plays and plays the stream (through the limiter when its peak
  // is above 32767/32768). False, with nothing held, when the stream is bad,
  // the device cannot be opened or it fails to start.
  bool Play(const LSampleStreamRef& stream);
  void Stop();
  // Freeze and release feeding while the owner changes what the stream will
  // deliver. Sound handed to the device but not yet heard is taken back on
  // Resume, so it is heard again from where the pause found it.
  void Pause();
  void Resume();
  bool IsIdle();
  bool HasFailed();
  int32_t ErrorCode();
  // Copies the record into the back end of its kind; for DirectSound, unless
  // playing, the device object is made again for it.
  void SetDevice(const LSoundDeviceRecord& device);

  int32_t Kind() const { return kind_; }
  // The frame of the stream being heard, at the stream's rate (the paused
  // position while paused).
  int64_t HeardFrames();
  // The stream as played (limited, mapped to 8 channels for DirectSound);
  // the null stream when idle.
  LSampleStreamRef PlayedStream();
  LSoundLevels CurrentLevels();
  bool IsPlaying() const { return playing_; }
  bool IsPaused() const { return paused_; }

  // What the tests look at.
  int32_t BlockFrames();
  int32_t BufferBytes();
  // The priorities of the feeding and completion threads as the player
  // last set them (THREAD_PRIORITY_NORMAL unless raised).
  int FeedPriority() const { return feedPriority_; }
  int DonePriority() const { return donePriority_; }

 protected:
  virtual void NotifyStarted() = 0;
  virtual void NotifyStopped() = 0;
  virtual void NotifyPosition(int32_t ms) = 0;
  virtual void NotifyLevels(const LSoundLevels& levels) = 0;

 private:
  friend class LSoundFeedThread;
  friend class LSoundDoneThread;
  friend class LWaveOutBackEnd;
  friend class LDirectSoundBackEnd;

  void OnNotify(uint32_t code, const void* data, uint32_t size) override;
  void Feed();
  void EndFeeding(bool notify);
  void RaiseFeedThread();
  void RaiseDoneThread();
  void RestorePriorities();
  void StopThreads();
  LSoundBackEnd* BackEnd() const;

  int32_t kind_;
  std::unique_ptr<LSoundBackEnd> waveOut_, directSound_;
  std::unique_ptr<LSoundFeedThread> feeder_;
  std::unique_ptr<LSoundDoneThread> doneHandler_;
  LSampleStreamRef stream_;
  HANDLE wake_ = nullptr;
  HANDLE filled_ = nullptr;
  HANDLE done_ = nullptr;
  CRITICAL_SECTION feedLock_;
  bool playing_ = false;
  volatile bool ended_ = false;
  volatile bool draining_ = false;
  // Set by the feeding thread once the stream had nothing more to give.
  volatile bool starved_ = false;
  bool paused_ = false;
  bool pauseHoldsLock_ = false;
  // Set while a waveOut pause ends the feeding thread, which must not then
  // report the end of playback.
  volatile bool pausing_ = false;
  bool feedRaised_ = false, doneRaised_ = false;
  volatile int feedPriority_ = THREAD_PRIORITY_NORMAL;
  volatile int donePriority_ = THREAD_PRIORITY_NORMAL;
  int64_t pausedFrames_ = 0;
  // Counts playbacks, so that a notification of an earlier one is ignored.
  volatile uint32_t serial_ = 0;
};

// The listener the player calls when none is given: it ignores everything.
struct LSoundPlayerListener {
  void OnPlayStarted(uint32_t) {}
  void OnPlayStopped(uint32_t) {}
  void OnPlayPosition(int32_t, uint32_t) {}
  void OnPlayLevels(const LSoundLevels&, uint32_t) {}
};

// T has OnPlayStarted (user), OnPlayStopped (user), OnPlayPosition (ms,
// user) and OnPlayLevels (levels, user); the user value comes back in each.
template <class T = LSoundPlayerListener>
class LSoundPlayer : public LSoundPlayerBase {
 public:
  LSoundPlayer(T* listener, uint32_t user, int32_t kind) : LSoundPlayerBase(kind), listener_(listener), user_(user) {}
  ~LSoundPlayer() override { Stop(); }

 protected:
  void NotifyStarted() override {
    if (listener_) listener_->OnPlayStarted(user_);
  }
  void NotifyStopped() override {
    if (listener_) listener_->OnPlayStopped(user_);
  }
  void NotifyPosition(int32_t ms) override {
    if (listener_) listener_->OnPlayPosition(ms, user_);
  }
  void NotifyLevels(const LSoundLevels& levels) override {
    if (listener_) listener_->OnPlayLevels(levels, user_);
  }

 private:
  T* listener_;
  uint32_t user_;
};
