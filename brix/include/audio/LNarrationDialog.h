// The narration dialog "My Audio": records the user's voice into a WAV file
// (44,100 Hz stereo) with Record, Pause (Resume) and Stop, an elapsed-time
// display and a level meter; the capture device, the input line with its
// recording volume, the file name and the folder are chosen in it. Each
// finished file goes to the parent as the child notification
// L_NARRATION_RECORDED_CODE (LWM_NOTIFY_BASE + code, wParam the path).
#pragma once

#include <windows.h>

#include <cstdint>

#include "audio/LSampleStream.h"
#include "audio/LSoundRecorder.h"
#include "ui/window/LDialog.h"

class LLevelMeter;

constexpr UINT L_NARRATION_RECORDED_CODE = 5024;

// The controls.
enum : UINT {
  L_NARRATION_RECORD = 7010,
  L_NARRATION_PAUSE = 7011,
  L_NARRATION_STOP = 7012,
  L_NARRATION_TIME = 7013,
  L_NARRATION_METER = 7014,
  L_NARRATION_DEVICE_LABEL = 7030,
  L_NARRATION_DEVICE = 7031,
  L_NARRATION_LINE_LABEL = 7032,
  L_NARRATION_LINE = 7033,
  L_NARRATION_MIXER = 7035,
  L_NARRATION_VOLUME = 7036,
  L_NARRATION_NAME_LABEL = 7037,
  L_NARRATION_NAME = 7038,
  L_NARRATION_FOLDER_LABEL = 7039,
  L_NARRATION_FOLDER = 7040,
  L_NARRATION_BROWSE = 7041,
  L_NARRATION_NOTE = 7042,
};

// The pictures of the three buttons (RCDATA PNG resources of the program).
enum : int {
  L_NARRATION_RECORD_PICTURE = 556,
  L_NARRATION_PAUSE_PICTURE = 557,
  L_NARRATION_STOP_PICTURE = 558,
};

// The default name and folder of the recordings ("My Audio" in the user's
// Music folder, or Documents when there is none).
extern const wchar_t kNarrationDefaultName[];  // "My Audio"
void GetDefaultNarrationFolder(wchar_t* folder260);

// The path of the next recording: folder\name.wav, or "name - 0001.wav",
// "name - 0002.wav" ... while that file exists. False when no path fits.
bool MakeNarrationPath(const wchar_t* folder, const wchar_t* name, wchar_t* path260);
// "%ld:%.2ld:%.2d.%.3d" of the recorded milliseconds.
void FormatRecordedTime(int32_t ms, wchar_t* text, size_t size);

class LNarrationDialog : public LDialog {
 public:
  // Registers the dB edit's window class.
  LNarrationDialog();
  ~LNarrationDialog() override;

  // Runs the dialog modally over the parent.
  bool RunModal(HWND parent);

  void OnInitDialog() override;
  void OnDestroy() override;
  void OnHelp() override;
  bool OnCancel() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  void UpdateControls() override;

  // The recorder's listener.
  void OnRecordActive(uint32_t user);
  void OnRecordWaiting(uint32_t user);
  void OnRecordStopped(uint32_t user);
  void OnRecordTime(int32_t ms, uint32_t user);
  void OnRecordLevels(const LSoundLevels& levels, uint32_t user);
  void OnRecordError(int32_t code, uint32_t user);

  // Record, Pause and Stop as the buttons run them.
  void Record();
  void Pause();
  void StopRecording();
  bool HasOpenFile() const { return !sink_.IsBad(); }
  const wchar_t* CurrentPath() const { return path_; }
  LSoundRecorder<LNarrationDialog>& Recorder() { return recorder_; }

 private:
  bool BuildPath();
  void ShowLineControls();
  void SaveSettings();
  void SetButtonTip(UINT id, const wchar_t* text);

  LSoundRecorder<LNarrationDialog> recorder_;
  LSampleSinkRef sink_;
  wchar_t path_[260] = {};
  LRecordDeviceRecord device_;
  int8_t levels_[256] = {};
  LLevelMeter* meter_ = nullptr;
  HBITMAP pictures_[3] = {};
  HWND tips_ = nullptr;
  HWND parent_ = nullptr;
  bool awake_ = false;
};
