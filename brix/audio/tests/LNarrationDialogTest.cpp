// The narration dialog's file names and time display, and the capture
// device setting it keeps (through a fake device list). The dialog itself is
// driven under Wine in check_narration_dialog.py.
#include <windows.h>

#include <gtest/gtest.h>
#include <mmsystem.h>

#include <cwchar>
#include <string>

#include "KTestSupport.h"
#include "audio/LNarrationDialog.h"
#include "audio/LSoundRecorder.h"
#include "gen/LFile.h"
#include "gen/LSettings.h"

namespace {

void Touch(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

TEST(NarrationDialog, NextFileNameSkipsTheTakenOnes) {
  ktest::TempDir dir;
  struct {
    const wchar_t* existing[3];
    const wchar_t* name;
    const wchar_t* expected;
  } cases[] = {
      {{}, L"My Audio", L"My Audio.wav"},
      {{L"My Audio.wav"}, L"My Audio", L"My Audio - 0001.wav"},
      {{L"My Audio.wav", L"My Audio - 0001.wav"}, L"My Audio", L"My Audio - 0002.wav"},
      // A gap is filled, never a later number skipped to.
      {{L"Talk.wav", L"Talk - 0002.wav"}, L"Talk", L"Talk - 0001.wav"},
      // Another extension does not take the name.
      {{L"Voice.mp3"}, L"Voice", L"Voice.wav"},
  };
  int round = 0;
  for (const auto& c : cases) {
    const std::wstring folder = dir.File(std::to_wstring(round++));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    for (const wchar_t* name : c.existing)
      if (name) Touch(folder + L"\\" + name);
    wchar_t path[260];
    ASSERT_TRUE(MakeNarrationPath(folder.c_str(), c.name, path)) << c.expected;
    EXPECT_EQ(std::wstring(path), folder + L"\\" + c.expected);
    // A folder given with its separator gives the same path.
    wchar_t again[260];
    ASSERT_TRUE(MakeNarrationPath((folder + L"\\").c_str(), c.name, again));
    EXPECT_STREQ(again, path);
  }
  wchar_t path[260];
  EXPECT_FALSE(MakeNarrationPath(L"", L"My Audio", path));
  EXPECT_FALSE(MakeNarrationPath(dir.Path().c_str(), L"", path));
  // A path that does not fit 260 units is refused, never cut short.
  const std::wstring longName(250, L'n');
  EXPECT_FALSE(MakeNarrationPath(dir.Path().c_str(), longName.c_str(), path));
  EXPECT_STREQ(path, L"");
}

TEST(NarrationDialog, RecordedTimeDisplay) {
  const struct {
    int32_t ms;
    const wchar_t* text;
  } cases[] = {
      {0, L"0:00:00.000"},       {999, L"0:00:00.999"}, {61001, L"0:01:01.001"},       {3599999, L"0:59:59.999"},
      {3600000, L"1:00:00.000"}, {-5, L"0:00:00.000"},  {INT32_MAX, L"596:31:23.647"},
  };
  for (const auto& c : cases) {
    wchar_t text[64];
    FormatRecordedTime(c.ms, text, 64);
    EXPECT_STREQ(text, c.text) << c.ms;
  }
}

// Two capture devices for the setting's name look-up.
UINT WINAPI TwoDevices() { return 2; }
MMRESULT WINAPI TwoDeviceCaps(UINT_PTR device, WAVEINCAPSW* caps, UINT) {
  if (device > 1) return MMSYSERR_BADDEVICEID;
  *caps = WAVEINCAPSW{};
  wcscpy(caps->szPname, device == 0 ? L"Line Capture" : L"USB Microphone");
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI NoMixer(HMIXEROBJ, UINT*, DWORD) { return MMSYSERR_NODRIVER; }
MMRESULT WINAPI PreferredFirst(HWAVEIN, UINT, DWORD_PTR param1, DWORD_PTR) {
  *reinterpret_cast<DWORD*>(param1) = 0;
  return MMSYSERR_NOERROR;
}

TEST(NarrationDialog, CaptureDeviceSettingFindsTheDeviceByName) {
  ktest::PrivateUserHive hive(L"NarrationDialogTest");
  ASSERT_TRUE(hive.IsActive());
  LCaptureApi api = CaptureApi();
  api.waveInGetNumDevs = TwoDevices;
  api.waveInGetDevCapsW = TwoDeviceCaps;
  api.mixerGetID = NoMixer;
  api.waveInMessage = PreferredFirst;
  SetCaptureApiHook(&api);
  const struct {
    const wchar_t* stored;  // null: nothing stored
    int line;
    int32_t device;
  } cases[] = {
      {nullptr, 0, 0},
      {L"USB Microphone", 0, 2},
      {L"Line Capture", 0, 1},
      {L"usb microphone", 0, 0},  // names are compared exactly
      {L"Gone Device", 0, 0},
      // Without a mixer there is no line but "Windows Record Mixer".
      {L"USB Microphone", 2, 2},
  };
  for (const auto& c : cases) {
    DeleteSetting(L"Settings", L"RecordDevice");
    if (c.stored) WriteSetting(L"Settings", L"RecordDevice", c.stored);
    WriteSettingInt(L"Settings", L"RecordDeviceChannel", c.line);
    LRecordDeviceRecord record;
    LoadRecordDeviceSetting(&record);
    EXPECT_EQ(record.deviceIndex, c.device) << (c.stored ? c.stored : L"(none)");
    EXPECT_EQ(record.inputLine, 0);
    EXPECT_EQ(record.kind, 0);
  }
  SaveRecordDeviceSetting(MakeRecordDeviceRecord(2, 0));
  wchar_t text[260];
  ReadSetting(L"Settings", L"RecordDevice", L"", text);
  EXPECT_STREQ(text, L"USB Microphone");
  SaveRecordDeviceSetting(MakeRecordDeviceRecord(0, 0));
  ReadSetting(L"Settings", L"RecordDevice", L"", text);
  EXPECT_STREQ(text, L"[Default Sound In]");

  const struct { int stored, read; } volumes[] = {{0, 0}, {-126, -126}, {-127, -127}, {-300, -127}, {12, 12}};
  for (const auto& v : volumes) {
    WriteRecordVolumeSetting(v.stored);
    EXPECT_EQ(ReadRecordVolumeSetting(), v.read) << v.stored;
  }
  SetCaptureApiHook(nullptr);
}

}  // namespace
