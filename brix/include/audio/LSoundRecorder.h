// Recording from a capture device (WinMM waveIn) into a sample sink, in
// practice a WAV file sink, on a capture thread of the recorder's own.
//
// Voice activation: after Start the recorder waits until a block reaches
// the start threshold, writes from there (with half a block of pre-roll) and
// goes back to waiting after a stretch of silence below the stop threshold
// (start - 4 dB), cutting the silence to 450 ms. Meters, the recorded time,
// phase changes, errors and the end reach the owner through its listener on
// the thread that made the recorder (which must pump messages).
//
// Beside it: the capture device record kept in the settings, the device and
// input-line lists of the dialogs, and the recording mixer control that
// selects an input line and sets its volume.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <memory>

#include "audio/LSampleStream.h"
#include "audio/LSoundPlayer.h"
#include "gen/LNotifyWindow.h"

constexpr int L_CAPTURE_TEXT_CHARS = 260;

// A capture device as the settings keep it.
struct LRecordDeviceRecord {
  int32_t kind = 0;  // always 0: a waveIn device
  // 0 the preferred capture device, n waveIn device n - 1.
  int32_t deviceIndex = 0;
  // 0 "Windows Record Mixer" (the mixer is left alone), n source line n - 1
  // of the device's recording destination.
  int32_t inputLine = 0;
  int32_t flag = 0;
};

// Reads "RecordDevice" (a product name, matched exactly among the waveIn
// devices; no match is the preferred device), its "%sChannel" line value
// from section "Settings".
void LoadRecordDeviceSetting(LRecordDeviceRecord* record);
// Stores the device's name and the line into section "Settings".
void SaveRecordDeviceSetting(const LRecordDeviceRecord& record);
// The device index is at most the waveIn device count and the line below the
// device's line count plus 1.
bool IsRecordDeviceValid(const LRecordDeviceRecord& record);
LRecordDeviceRecord MakeRecordDeviceRecord(int32_t deviceIndex, int32_t inputLine);
// "RecordVolume" of section "Settings" in dB (0 by default; below -126
// reads as -127) and back.
int ReadRecordVolumeSetting();
void WriteRecordVolumeSetting(int dB);

// "[Default Sound In]" for 0 or less, else the product name of waveIn device
// index - 1 (empty when it has none or does not exist).
void GetCaptureDeviceName(int32_t deviceIndex, wchar_t* name260);
// "[Default Sound In]" and every device's product name ("(Unknown Device)"
// when empty), then selects the given device index.
void FillCaptureDeviceList(HWND dialog, int comboId, int32_t selectIndex);
// For the device index: "Windows Record Mixer" and the name of every source
// line of its recording destination; selects the first entry.
void FillInputLineList(HWND dialog, int comboId, int32_t deviceIndex);
// The waveIn device id of a record's device index (the preferred device for
// 0, -1 when there is none).
int32_t CaptureDeviceId(int32_t deviceIndex);

// The source lines of the waveIn device's recording destination, at most
// 127; 0 without a mixer.
int CountRecordingLines(int32_t waveInDevice);
// "Windows Record Mixer" for a negative line, else the source line's name.
void GetRecordingLineName(int32_t waveInDevice, int line, wchar_t* name260);
// The mixer volume of a recording level: 0 below -35 dB, 65535 above 10 dB,
// dB x 1424 + 51264 between.
uint32_t RecordingVolumeOfDb(int dB);
// Selects the source line as the only recording input and gives it the
// volume; nothing for a negative device or line. Mixer calls that fail are
// skipped.
void SetRecordingInput(int32_t waveInDevice, int line, int dB);

// The waveIn and mixer calls the recorder makes. The library calls WinMM;
// tests install fakes (null returns to WinMM).
struct LCaptureApi {
  UINT(WINAPI* waveInGetNumDevs)();
  MMRESULT(WINAPI* waveInGetDevCapsW)(UINT_PTR device, WAVEINCAPSW* caps, UINT size);
  MMRESULT(WINAPI* waveInOpen)
  (HWAVEIN* handle, UINT device, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
  MMRESULT(WINAPI* waveInClose)(HWAVEIN handle);
  MMRESULT(WINAPI* waveInPrepareHeader)(HWAVEIN handle, WAVEHDR* header, UINT size);
  MMRESULT(WINAPI* waveInUnprepareHeader)(HWAVEIN handle, WAVEHDR* header, UINT size);
  MMRESULT(WINAPI* waveInAddBuffer)(HWAVEIN handle, WAVEHDR* header, UINT size);
  MMRESULT(WINAPI* waveInStart)(HWAVEIN handle);
  MMRESULT(WINAPI* waveInStop)(HWAVEIN handle);
  MMRESULT(WINAPI* waveInReset)(HWAVEIN handle);
  MMRESULT(WINAPI* waveInMessage)(HWAVEIN handle, UINT message, DWORD_PTR param1, DWORD_PTR param2);
  MMRESULT(WINAPI* mixerGetID)(HMIXEROBJ object, UINT* id, DWORD flags);
  MMRESULT(WINAPI* mixerGetLineInfoW)(HMIXEROBJ mixer, MIXERLINEW* line, DWORD flags);
  MMRESULT(WINAPI* mixerGetLineControlsW)(HMIXEROBJ mixer, MIXERLINECONTROLSW* controls, DWORD flags);
  MMRESULT(WINAPI* mixerGetControlDetailsW)(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags);
  MMRESULT(WINAPI* mixerSetControlDetails)(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags);
};
void SetCaptureApiHook(const LCaptureApi* api);
const LCaptureApi& CaptureApi();

// Error codes of the recorder.
enum : int32_t {
  L_RECORD_OK = 0,
  L_RECORD_NO_FORMAT = 1,       // no format could be opened
  L_RECORD_NOT_DELIVERING = 7,  // capture stopped delivering
};

// The phases.
enum : int32_t {
  L_RECORD_IDLE = 0,
  L_RECORD_WAITING = 1,
  L_RECORD_WRITING = 2,
};

constexpr int L_RECORD_BUFFERS = 32;
// Blocks are a tenth of a second, within 32..8,192 frames.
int32_t RecordBlockFrames(int32_t rate);

class LSoundRecordThread;

// The recorder without its listener; LSoundRecorder<T> adds the listener.
class LSoundRecorderBase : private LNotifyWindow {
 public:
  LSoundRecorderBase();
  ~LSoundRecorderBase() override;

  // Stops a recording in progress and records into the sink (refused when
  // it is a null sink). The recorded time continues from what the sink
  // already holds, so a second Start on the same sink appends. maxMs 0 is no
  // limit. False, with the sink let go, when the device could not be opened.
  bool Start(const LSampleSinkRef& sink, int32_t maxMs, int startDb, int32_t silenceMs);
  void Stop();
  // Applies the volume to the device and input line of the record (nothing
  // for line 0).
  void SetRecordVolume(int dB);
  void SetDevice(const LRecordDeviceRecord& record) { device_ = record; }
  const LRecordDeviceRecord& Device() const { return device_; }

  int32_t Phase() const { return phase_; }
  bool IsIdle() const { return phase_ == L_RECORD_IDLE; }
  int32_t ErrorCode() const { return error_; }
  int32_t RecordedMs() const { return recordedMs_; }
  LSoundLevels CurrentLevels();

  // What the tests look at: the format the device was opened with.
  const WAVEFORMATEX& OpenedFormat() const { return opened_; }
  int32_t BlockFrames() const { return blockFrames_; }

 protected:
  virtual void NotifyActive() = 0;
  virtual void NotifyWaiting() = 0;
  virtual void NotifyStopped() = 0;
  virtual void NotifyTime(int32_t ms) = 0;
  virtual void NotifyLevels(const LSoundLevels& levels) = 0;
  virtual void NotifyError(int32_t code) = 0;

 private:
  friend class LSoundRecordThread;

  void OnNotify(uint32_t code, const void* data, uint32_t size) override;
  void Capture();
  bool OpenDevice();
  void CloseDevice();
  int NextBlock(float* block, int* frames);
  bool TakeBlock(float* block, int* frames);
  void PublishLevels(const float* block, int frames);
  void RaiseFlag(volatile LONG* flag);
  int64_t WrittenMs() const;
  void FinishThread();

  std::unique_ptr<LSoundRecordThread> thread_;
  LRecordDeviceRecord device_;
  HWAVEIN waveIn_ = nullptr;
  HGLOBAL headerMemory_ = nullptr;
  WAVEHDR* headers_ = nullptr;
  uint8_t* bufferBytes_ = nullptr;
  int32_t blockFrames_ = 0;
  int32_t bufferBytesEach_ = 0;
  int nextBuffer_ = 0;
  HANDLE deviceEvent_ = nullptr;
  HANDLE started_ = nullptr;
  WAVEFORMATEX opened_ = {};
  volatile int32_t error_ = L_RECORD_OK;

  LSampleSinkRef sink_;
  // What the capture thread writes into: the sink, or converting sinks in
  // front of it when the device opened in another format.
  LSampleSinkRef deviceSink_;
  int meterChannels_ = 1;
  volatile int32_t phase_ = L_RECORD_IDLE;
  volatile int32_t recordedMs_ = 0;
  int64_t lastLoudMs_ = 0;
  int64_t lastMs_ = 0;
  int32_t maxMs_ = 0;
  int8_t startDb_ = -127;
  int8_t stopDb_ = -127;
  int32_t silenceMs_ = 0;

  CRITICAL_SECTION levelLock_;
  LSoundLevels levels_;
  volatile LONG timeLimitFlag_ = 0;
  volatile LONG levelsFlag_ = 0;
  volatile LONG phaseFlag_ = 0;
};

// The listener the recorder calls when none is given: it ignores everything.
struct LSoundRecorderListener {
  void OnRecordActive(uint32_t) {}
  void OnRecordWaiting(uint32_t) {}
  void OnRecordStopped(uint32_t) {}
  void OnRecordTime(int32_t, uint32_t) {}
  void OnRecordLevels(const LSoundLevels&, uint32_t) {}
  void OnRecordError(int32_t, uint32_t) {}
};

template <class T = LSoundRecorderListener>
class LSoundRecorder : public LSoundRecorderBase {
 public:
  LSoundRecorder(T* listener, uint32_t user) : listener_(listener), user_(user) {}
  ~LSoundRecorder() override { Stop(); }

 protected:
  void NotifyActive() override {
    if (listener_) listener_->OnRecordActive(user_);
  }
  void NotifyWaiting() override {
    if (listener_) listener_->OnRecordWaiting(user_);
  }
  void NotifyStopped() override {
    if (listener_) listener_->OnRecordStopped(user_);
  }
  void NotifyTime(int32_t ms) override {
    if (listener_) listener_->OnRecordTime(ms, user_);
  }
  void NotifyLevels(const LSoundLevels& levels) override {
    if (listener_) listener_->OnRecordLevels(levels, user_);
  }
  void NotifyError(int32_t code) override {
    if (listener_) listener_->OnRecordError(code, user_);
  }

 private:
  T* listener_;
  uint32_t user_;
};
