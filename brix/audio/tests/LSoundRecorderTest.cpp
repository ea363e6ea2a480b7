// The sound recorder against a fake capture device and a fake mixer
// installed through SetCaptureApiHook: the voice-activation rule block by
// block, the order of formats tried when the device refuses the sink's, and
// the mixer settings of a recording input. (Wine's real waveIn and mixer run
// in check_recorder_capture.py.)
#include <windows.h>

#include <mmsystem.h>
// The driver messages need the multimedia types first.
#include <gtest/gtest.h>
#include <mmddk.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "KTestSupport.h"
#include "audio/LSoundRecorder.h"
#include "gen/LSettings.h"

namespace {

// Keeps what is written (interleaved) and honours Truncate.
class SoundRecorderTestSink : public LSampleSink {
 public:
  SoundRecorderTestSink(int32_t rate, int channels) : LSampleSink(rate, channels) {}
  void Write(const float* samples, int frames) override {
    samples_.insert(samples_.end(), samples, samples + size_t(frames) * Channels());
    framesWritten_ += frames;
  }
  void Truncate(int frames) override {
    if (frames < 0 || frames >= framesWritten_) return;
    framesWritten_ = frames;
    samples_.resize(size_t(frames) * Channels());
  }
  std::vector<float> samples_;
};

struct SoundRecorderTestOpen {
  DWORD rate;
  WORD channels;
  bool mapped;
  bool operator==(const SoundRecorderTestOpen& o) const {
    return rate == o.rate && channels == o.channels && mapped == o.mapped;
  }
};

// One block of the script: a constant level, or another level in its
// first half.
struct SoundRecorderTestBlock {
  SoundRecorderTestBlock(float level) : first(level), second(level) {}
  SoundRecorderTestBlock(float firstHalf, float secondHalf) : first(firstHalf), second(secondHalf) {}
  float first, second;
};

// One capture device. A buffer is filled with the next block of the script
// when it is handed over after the start, so the recorder gets the script
// as fast as it takes it.
struct SoundRecorderTestDevice {
  std::wstring name = L"Fake In";
  WORD mid = 2, pid = 7;
  // The formats the device opens: (rate, channels, needs WAVE_MAPPED).
  std::vector<SoundRecorderTestOpen> accepts;
  MMRESULT refusal = WAVERR_BADFORMAT;
  std::vector<SoundRecorderTestOpen> attempts;
  std::vector<SoundRecorderTestBlock> script;
  size_t next = 0;
  std::deque<WAVEHDR*> queue;
  bool started = false;
  bool noDriverOnAdd = false;
  HANDLE event = nullptr;
  WAVEFORMATEX format = {};
  // Buffers given back after the start (read by the test's thread).
  volatile LONG handedBack = 0;

  void Fill() {
    while (started && !queue.empty() && next < script.size()) {
      WAVEHDR* header = queue.front();
      queue.pop_front();
      const int channels = format.nChannels;
      const int frames = int(header->dwBufferLength / (2 * channels));
      int16_t* out = reinterpret_cast<int16_t*>(header->lpData);
      const SoundRecorderTestBlock block = script[next++];
      for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
          out[f * channels + c] = int16_t(std::lround((f < frames / 2 ? block.first : block.second) * 32767.0f));
      header->dwBytesRecorded = header->dwBufferLength;
      header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
      SetEvent(event);
    }
  }
};

SoundRecorderTestDevice* gDevice = nullptr;
HWAVEIN const kHandle = reinterpret_cast<HWAVEIN>(UINT_PTR(0x5150));

UINT WINAPI FakeWaveInNumDevs() { return 1; }
MMRESULT WINAPI FakeWaveInCaps(UINT_PTR device, WAVEINCAPSW* caps, UINT) {
  if (device != 0) return MMSYSERR_BADDEVICEID;
  *caps = WAVEINCAPSW{};
  caps->wMid = gDevice->mid;
  caps->wPid = gDevice->pid;
  wcsncpy(caps->szPname, gDevice->name.c_str(), MAXPNAMELEN - 1);
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI FakeWaveInOpen(HWAVEIN* handle, UINT, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR,
                         DWORD flags) {
  const bool mapped = (flags & WAVE_MAPPED) != 0;
  gDevice->attempts.push_back({format->nSamplesPerSec, format->nChannels, mapped});
  for (const SoundRecorderTestOpen& ok : gDevice->accepts)
    if (ok.rate == format->nSamplesPerSec && ok.channels == format->nChannels && (mapped || !ok.mapped)) {
      gDevice->format = *format;
      gDevice->event = reinterpret_cast<HANDLE>(callback);
      *handle = kHandle;
      return MMSYSERR_NOERROR;
    }
  return gDevice->refusal;
}
MMRESULT WINAPI FakeWaveInClose(HWAVEIN) { return MMSYSERR_NOERROR; }
MMRESULT WINAPI FakeWaveInPrepare(HWAVEIN, WAVEHDR* header, UINT) {
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI FakeWaveInUnprepare(HWAVEIN, WAVEHDR* header, UINT) {
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI FakeWaveInAdd(HWAVEIN, WAVEHDR* header, UINT) {
  if (gDevice->started) InterlockedIncrement(&gDevice->handedBack);
  if (gDevice->noDriverOnAdd && gDevice->started) return MMSYSERR_NODRIVER;
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  header->dwBytesRecorded = 0;
  gDevice->queue.push_back(header);
  gDevice->Fill();
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI FakeWaveInStart(HWAVEIN) {
  gDevice->started = true;
  gDevice->Fill();
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI FakeWaveInStop(HWAVEIN) { return MMSYSERR_NOERROR; }
MMRESULT WINAPI FakeWaveInReset(HWAVEIN) {
  gDevice->started = false;
  gDevice->queue.clear();
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI FakeWaveInMessage(HWAVEIN, UINT message, DWORD_PTR param1, DWORD_PTR) {
  if (message != DRVM_MAPPER_PREFERRED_GET) return MMSYSERR_NOTSUPPORTED;
  *reinterpret_cast<DWORD*>(param1) = 0;
  return MMSYSERR_NOERROR;
}

// The mixer: one recording destination (line id 100) with an on/off, a
// mute, a volume and a MUX control whose items name the source lines in
// reverse order, and three source lines (ids 200, 201, 202) with a volume
// and a mute each. Every value set is kept by control id.
std::map<DWORD, std::vector<LONG>> gMixerValues;
struct SoundRecorderTestControl {
  DWORD id;
  DWORD type;
  DWORD items;
};
const SoundRecorderTestControl kDestinationControls[] = {
    {1, MIXERCONTROL_CONTROLTYPE_ONOFF, 0},
    {2, MIXERCONTROL_CONTROLTYPE_MUTE, 0},
    {3, MIXERCONTROL_CONTROLTYPE_VOLUME, 0},
    {4, MIXERCONTROL_CONTROLTYPE_MUX, 3},
};

MMRESULT WINAPI FakeWaveInMixerId(HMIXEROBJ, UINT* id, DWORD flags) {
  if (!(flags & MIXER_OBJECTF_WAVEIN)) return MMSYSERR_INVALFLAG;
  *id = 0;
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI FakeWaveInLineInfo(HMIXEROBJ, MIXERLINEW* line, DWORD flags) {
  if ((flags & MIXER_GETLINEINFOF_QUERYMASK) == MIXER_GETLINEINFOF_COMPONENTTYPE) {
    if (line->dwComponentType != MIXERLINE_COMPONENTTYPE_DST_WAVEIN) return MIXERR_INVALLINE;
    line->dwDestination = 0;
    line->dwLineID = 100;
    line->cConnections = 3;
    line->cControls = 4;
    wcscpy(line->szName, L"Recording");
    return MMSYSERR_NOERROR;
  }
  if ((flags & MIXER_GETLINEINFOF_QUERYMASK) == MIXER_GETLINEINFOF_SOURCE) {
    if (line->dwSource >= 3) return MIXERR_INVALLINE;
    line->dwLineID = 200 + line->dwSource;
    line->cControls = 2;
    const wchar_t* names[] = {L"Microphone", L"Line In", L"Stereo Mix"};
    wcscpy(line->szName, names[line->dwSource]);
    return MMSYSERR_NOERROR;
  }
  return MMSYSERR_INVALFLAG;
}
MMRESULT WINAPI FakeWaveInLineControls(HMIXEROBJ, MIXERLINECONTROLSW* request, DWORD) {
  if (request->dwLineID == 100) {
    for (DWORD i = 0; i < 4 && i < request->cControls; ++i) {
      request->pamxctrl[i].dwControlID = kDestinationControls[i].id;
      request->pamxctrl[i].dwControlType = kDestinationControls[i].type;
      request->pamxctrl[i].cMultipleItems = kDestinationControls[i].items;
    }
    return MMSYSERR_NOERROR;
  }
  const DWORD source = request->dwLineID - 200;
  if (source >= 3 || request->cControls < 2) return MIXERR_INVALLINE;
  request->pamxctrl[0].dwControlID = 10 + 2 * source;
  request->pamxctrl[0].dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
  request->pamxctrl[1].dwControlID = 11 + 2 * source;
  request->pamxctrl[1].dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI FakeWaveInGetDetails(HMIXEROBJ, MIXERCONTROLDETAILS* details, DWORD flags) {
  if ((flags & MIXER_GETCONTROLDETAILSF_QUERYMASK) != MIXER_GETCONTROLDETAILSF_LISTTEXT || details->dwControlID != 4)
    return MMSYSERR_INVALPARAM;
  auto* texts = static_cast<MIXERCONTROLDETAILS_LISTTEXTW*>(details->paDetails);
  for (DWORD i = 0; i < details->cMultipleItems; ++i) texts[i].dwParam1 = 202 - i;
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI FakeWaveInSetDetails(HMIXEROBJ, MIXERCONTROLDETAILS* details, DWORD) {
  const DWORD count = details->cMultipleItems ? details->cMultipleItems : details->cChannels;
  const LONG* values = static_cast<const LONG*>(details->paDetails);
  gMixerValues[details->dwControlID].assign(values, values + count);
  return MMSYSERR_NOERROR;
}

const LCaptureApi kFakeWaveInApi = {
    FakeWaveInNumDevs, FakeWaveInCaps,  FakeWaveInOpen,    FakeWaveInClose,   FakeWaveInPrepare,  FakeWaveInUnprepare,    FakeWaveInAdd,        FakeWaveInStart,
    FakeWaveInStop,    FakeWaveInReset, FakeWaveInMessage, FakeWaveInMixerId, FakeWaveInLineInfo, FakeWaveInLineControls, FakeWaveInGetDetails, FakeWaveInSetDetails,
};

struct SoundRecorderTestEvents {
  void OnRecordActive(uint32_t) { events += "active "; }
  void OnRecordWaiting(uint32_t) { events += "waiting "; }
  void OnRecordStopped(uint32_t) { events += "stopped "; }
  void OnRecordTime(int32_t ms, uint32_t) { lastMs = ms; }
  void OnRecordLevels(const LSoundLevels& levels, uint32_t) { lastLevels = levels; }
  void OnRecordError(int32_t code, uint32_t) { events += "error" + std::to_string(code) + " "; }
  std::string events;
  int32_t lastMs = -1;
  LSoundLevels lastLevels;
};

void PumpRecorderMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

class SoundRecorderFake : public ::testing::Test {
 protected:
  void SetUp() override {
    gDevice = &device_;
    gMixerValues.clear();
    SetCaptureApiHook(&kFakeWaveInApi);
  }
  void TearDown() override {
    SetCaptureApiHook(nullptr);
    gDevice = nullptr;
  }
  // Records the whole script into the sink and stops.
  void RecordScript(LSoundRecorder<SoundRecorderTestEvents>& recorder, const LSampleSinkRef& sink, int startDb,
                    int32_t silenceMs) {
    ASSERT_TRUE(recorder.Start(sink, 0, startDb, silenceMs));
    const int total = int(device_.script.size());
    ASSERT_TRUE(ktest::PumpMessagesUntil([&] { return device_.handedBack >= total; }, 60000));
    recorder.Stop();
    PumpRecorderMessages();
  }
  SoundRecorderTestDevice device_;
};

constexpr int kBlock = 4410;  // a tenth of a second at 44,100 Hz

// The frames of the sink as runs of (level, frames) of the left channel.
std::vector<std::pair<float, int>> Runs(const SoundRecorderTestSink& sink) {
  std::vector<std::pair<float, int>> runs;
  const int channels = sink.Channels();
  for (size_t i = 0; i < sink.samples_.size(); i += channels) {
    const float level = std::round(std::fabs(sink.samples_[i]) * 1000) / 1000;
    if (!runs.empty() && runs.back().first == level)
      ++runs.back().second;
    else
      runs.push_back({level, 1});
  }
  return runs;
}

TEST_F(SoundRecorderFake, VoiceActivationWritesWhatTheThresholdsLetThrough) {
  // Levels meter as dB + 12: 0.5 meters 6, 0.4 meters 4, 0.25 meters 0,
  // 0.02 meters -22, 0.01 meters -28.
  const float L = 0.5f, q = 0.01f, p = 0.02f;
  const SoundRecorderTestBlock late(q, L);  // the sound begins in its second half
  struct Case {
    const char* what;
    std::vector<SoundRecorderTestBlock> script;  // after the five dropped blocks
    int startDb;
    int32_t silenceMs;
    std::vector<std::pair<float, int>> runs;
  } cases[] = {
      {"-127 dB takes everything from the sixth block on",
       {q, q, L, q},
       -127,
       216000000,
       {{q, 2 * kBlock}, {L, kBlock}, {q, kBlock}}},
      {"half a block of the quiet block before the sound",
       {q, p, L, L},
       0,
       216000000,
       {{p, kBlock / 2}, {L, 2 * kBlock}}},
      {"no pre-roll when the sound begins inside the block",
       {q, p, late, L},
       0,
       216000000,
       {{q, kBlock / 2}, {L, kBlock / 2 + kBlock}}},
      {"blocks above start - 4 dB keep writing",
       {L, 0.4f, 0.4f, L},
       6,
       100,
       {{L, kBlock}, {0.4f, 2 * kBlock}, {L, kBlock}}},
      {"below it writing waits once the silence passes its limit",
       {L, 0.25f, 0.25f, 0.25f, L},
       6,
       100,
       {{L, kBlock}, {0.25f, 2 * kBlock + kBlock / 2}, {L, kBlock}}},
      {"a long silence is cut to 450 ms after the last loud block",
       {L, L, q, q, q, q, q, q, q, q, q, q, q, p, L},
       0,
       1000,
       {{L, 2 * kBlock}, {q, 45 * kBlock / 10}, {p, kBlock / 2}, {L, kBlock}}},
      {"nothing at or above the start threshold writes nothing", {q, p, q}, 0, 1000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    device_ = SoundRecorderTestDevice();
    device_.accepts = {{44100, 2, false}};
    device_.script = {L, L, L, L, L};
    device_.script.insert(device_.script.end(), c.script.begin(), c.script.end());
    SoundRecorderTestEvents events;
    LSoundRecorder<SoundRecorderTestEvents> recorder(&events, 5);
    auto* sink = new SoundRecorderTestSink(44100, 2);
    LSampleSinkRef handle = LSampleSinkRef::FromPointer(sink);
    RecordScript(recorder, handle, c.startDb, c.silenceMs);
    EXPECT_EQ(Runs(*sink), c.runs);
    // (Phase changes between owner notifications are folded into one, so
    // only the ends are certain.)
    EXPECT_EQ(events.events.rfind("waiting ", 0), 0u) << events.events;
    EXPECT_EQ(events.events.substr(events.events.size() - 8), "stopped ") << events.events;
    EXPECT_TRUE(recorder.IsIdle());
  }
}

TEST_F(SoundRecorderFake, AutotrimCutsTheEndingSilenceOnlyWhenOn) {
  ktest::PrivateUserHive hive(L"SoundRecorderAutotrim");
  ASSERT_TRUE(hive.IsActive());
  const float L = 0.5f, q = 0.01f;
  const struct {
    bool autotrim;
    std::vector<std::pair<float, int>> runs;
  } cases[] = {
      {false, {{L, kBlock}, {q, 8 * kBlock}}},
      {true, {{L, kBlock}, {q, 45 * kBlock / 10}}},  // 450 ms after the last loud block
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.autotrim);
    WriteSettingBool(L"Recorder", L"Autotrim", c.autotrim);
    device_ = SoundRecorderTestDevice();
    device_.accepts = {{44100, 2, false}};
    device_.script = {L, L, L, L, L, L, q, q, q, q, q, q, q, q};
    SoundRecorderTestEvents events;
    LSoundRecorder<SoundRecorderTestEvents> recorder(&events, 0);
    auto* sink = new SoundRecorderTestSink(44100, 2);
    LSampleSinkRef handle = LSampleSinkRef::FromPointer(sink);
    RecordScript(recorder, handle, 0, 216000000);
    EXPECT_EQ(Runs(*sink), c.runs);
  }
}

TEST_F(SoundRecorderFake, SecondStartOnTheSameSinkAppends) {
  device_.accepts = {{44100, 2, false}};
  auto* sink = new SoundRecorderTestSink(44100, 2);
  LSampleSinkRef handle = LSampleSinkRef::FromPointer(sink);
  std::vector<float> ten(441000 * 2, 0.25f);
  sink->Write(ten.data(), 441000);
  SoundRecorderTestEvents events;
  LSoundRecorder<SoundRecorderTestEvents> recorder(&events, 0);
  device_.script.assign(8, 0.5f);
  ASSERT_TRUE(recorder.Start(handle, 0, -127, 216000000));
  EXPECT_EQ(recorder.RecordedMs(), 10000);
  ASSERT_TRUE(ktest::PumpMessagesUntil([&] { return events.lastMs >= 10300; }, 60000));
  recorder.Stop();
  EXPECT_EQ(sink->FramesWritten(), 441000 + 3 * kBlock);
  EXPECT_EQ(events.lastMs, 10300);
  EXPECT_EQ(events.lastLevels.channels, 2);
  EXPECT_EQ(events.lastLevels.levels[1], 6);
}

TEST_F(SoundRecorderFake, TimeLimitStopsAndDeviceErrorsReachTheOwner) {
  device_.accepts = {{44100, 2, false}};
  device_.script.assign(40, 0.5f);
  SoundRecorderTestEvents events;
  LSoundRecorder<SoundRecorderTestEvents> recorder(&events, 0);
  auto* sink = new SoundRecorderTestSink(44100, 2);
  LSampleSinkRef handle = LSampleSinkRef::FromPointer(sink);
  ASSERT_TRUE(recorder.Start(handle, 250, -127, 216000000));
  ASSERT_TRUE(ktest::PumpMessagesUntil([&] { return recorder.IsIdle(); }, 60000));
  EXPECT_EQ(events.events.substr(events.events.size() - 8), "stopped ") << events.events;
  EXPECT_GT(sink->FramesWritten(), 250 * 441 / 10);

  // The device stops taking buffers back once the recording runs.
  device_ = SoundRecorderTestDevice();
  device_.accepts = {{44100, 2, false}};
  device_.script.assign(8, 0.5f);
  SoundRecorderTestEvents failing;
  LSoundRecorder<SoundRecorderTestEvents> broken(&failing, 0);
  LSampleSinkRef second = LSampleSinkRef::FromPointer(new SoundRecorderTestSink(44100, 2));
  ASSERT_TRUE(broken.Start(second, 0, -127, 216000000));
  ASSERT_TRUE(ktest::PumpMessagesUntil([&] { return device_.handedBack >= 8; }, 60000));
  Sleep(50);  // the recorder waits for the next block now
  device_.noDriverOnAdd = true;
  device_.script.push_back(0.5f);
  device_.Fill();
  ASSERT_TRUE(ktest::PumpMessagesUntil([&] { return failing.events.find("error") != std::string::npos; }, 60000));
  EXPECT_EQ(failing.events.substr(failing.events.size() - 7), "error7 ") << failing.events;
  EXPECT_TRUE(broken.IsIdle());
  EXPECT_EQ(broken.ErrorCode(), L_RECORD_NOT_DELIVERING);
}

TEST_F(SoundRecorderFake, FormatsTriedWhenTheDeviceRefusesTheSinks) {
  const bool M = true, D = false;  // WAVE_MAPPED or direct
  struct Case {
    const char* what;
    const wchar_t* name;
    WORD mid, pid;
    int32_t rate;
    int channels;
    std::vector<SoundRecorderTestOpen> accepts;
    MMRESULT refusal;
    std::vector<SoundRecorderTestOpen> attempts;
    bool starts;
  } cases[] = {
      {"the sink's format directly",
       L"Fake In",
       2,
       7,
       48000,
       2,
       {{48000, 2, D}},
       WAVERR_BADFORMAT,
       {{48000, 2, D}},
       true},
      {"through the mapper",
       L"Fake In",
       2,
       7,
       48000,
       2,
       {{48000, 2, M}},
       WAVERR_BADFORMAT,
       {{48000, 2, D}, {48000, 2, M}},
       true},
      {"44,100 Hz mono only: every stereo rate, then mono",
       L"Fake In",
       2,
       7,
       48000,
       2,
       {{44100, 1, M}},
       WAVERR_BADFORMAT,
       {{48000, 2, D},
        {48000, 2, M},
        {44100, 2, M},
        {22050, 2, M},
        {11025, 2, M},
        {8000, 2, M},
        {48000, 1, M},
        {44100, 1, M}},
       true},
      {"a refusal other than the format is final",
       L"Fake In",
       2,
       7,
       48000,
       2,
       {{44100, 1, M}},
       MMSYSERR_ALLOCATED,
       {{48000, 2, D}, {48000, 2, M}},
       false},
      {"SigmaTel Audio is never opened at 8,000 Hz directly",
       L"SigmaTel Audio",
       1,
       101,
       8000,
       1,
       {{8000, 1, D}, {44100, 1, M}},
       WAVERR_BADFORMAT,
       {{44100, 1, M}},
       true},
      {"another maker's SigmaTel Audio is",
       L"SigmaTel Audio",
       1,
       102,
       8000,
       1,
       {{8000, 1, D}},
       WAVERR_BADFORMAT,
       {{8000, 1, D}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    device_ = SoundRecorderTestDevice();
    device_.name = c.name;
    device_.mid = c.mid;
    device_.pid = c.pid;
    device_.accepts = c.accepts;
    device_.refusal = c.refusal;
    device_.script.assign(8, 0.25f);
    SoundRecorderTestEvents events;
    LSoundRecorder<SoundRecorderTestEvents> recorder(&events, 0);
    auto* sink = new SoundRecorderTestSink(c.rate, c.channels);
    LSampleSinkRef handle = LSampleSinkRef::FromPointer(sink);
    const bool started = recorder.Start(handle, 0, -127, 216000000);
    EXPECT_EQ(started, c.starts);
    if (started) {
      ASSERT_TRUE(ktest::PumpMessagesUntil([&] { return device_.handedBack >= 8; }, 60000));
      recorder.Stop();
    }
    EXPECT_EQ(device_.attempts, c.attempts);
    if (!started) {
      EXPECT_EQ(events.events, "");
      continue;
    }
    // What reaches the sink is at its own rate and channel count: three
    // blocks of the device's rate, the level on every channel.
    const WAVEFORMATEX& opened = recorder.OpenedFormat();
    const int64_t expected = int64_t(3) * RecordBlockFrames(int32_t(opened.nSamplesPerSec)) * c.rate /
                             int32_t(opened.nSamplesPerSec);
    EXPECT_NEAR(sink->FramesWritten(), expected, c.rate / 100);
    const size_t middle = size_t(sink->FramesWritten() / 2) * c.channels;
    ASSERT_LT(middle + c.channels, sink->samples_.size());
    for (int ch = 0; ch < c.channels; ++ch) EXPECT_NEAR(std::fabs(sink->samples_[middle + ch]), 0.25f, 0.05f);
  }
}

TEST_F(SoundRecorderFake, RecordingInputSelectsTheLineAndSetsItsVolume) {
  const struct {
    int dB;
    LONG volume;
  } volumes[] = {{-40, 0}, {-36, 0}, {-35, 1424}, {0, 51264}, {10, 65504}, {11, 65535}, {12, 65535}};
  for (const auto& v : volumes) {
    SCOPED_TRACE(v.dB);
    gMixerValues.clear();
    SetRecordingInput(0, 1, v.dB);  // "Line In", id 201, the MUX's item 1
    EXPECT_EQ(gMixerValues[3], std::vector<LONG>{v.volume});
    EXPECT_EQ(gMixerValues[12], std::vector<LONG>{v.volume});
  }
  gMixerValues.clear();
  SetRecordingInput(0, 0, 0);  // "Microphone", id 200: the MUX's last item
  const std::map<DWORD, std::vector<LONG>> expected = {
      {1, {1}},      {2, {0}},  {3, {51264}}, {4, {0, 0, 1}},  // destination: on, unmuted, volume, MUX
      {10, {51264}}, {11, {0}},                                // the chosen line
      {12, {0}},     {13, {1}}, {14, {0}},    {15, {1}},       // the others: silent and muted
  };
  EXPECT_EQ(gMixerValues, expected);

  gMixerValues.clear();
  SetRecordingInput(-1, 0, 0);
  SetRecordingInput(0, -1, 0);
  EXPECT_TRUE(gMixerValues.empty());

  EXPECT_EQ(CountRecordingLines(0), 3);
  wchar_t name[L_CAPTURE_TEXT_CHARS];
  GetRecordingLineName(0, 2, name);
  EXPECT_STREQ(name, L"Stereo Mix");
  GetRecordingLineName(0, -1, name);
  EXPECT_STREQ(name, L"Windows Record Mixer");

  // The recorder applies its record's line (line n is source n - 1) and
  // nothing for line 0.
  SoundRecorderTestEvents events;
  LSoundRecorder<SoundRecorderTestEvents> recorder(&events, 0);
  gMixerValues.clear();
  recorder.SetDevice(MakeRecordDeviceRecord(1, 0));
  recorder.SetRecordVolume(0);
  EXPECT_TRUE(gMixerValues.empty());
  recorder.SetDevice(MakeRecordDeviceRecord(1, 3));
  recorder.SetRecordVolume(-35);
  EXPECT_EQ(gMixerValues[14], std::vector<LONG>{1424});
  EXPECT_EQ(gMixerValues[15], std::vector<LONG>{0});
}

TEST_F(SoundRecorderFake, DeviceRecordsAndTheirNames) {
  struct {
    int32_t device, line;
    bool valid;
  } records[] = {{0, 0, true}, {1, 0, true}, {1, 3, true}, {1, 4, false}, {2, 0, false}, {-1, 0, false}};
  for (const auto& r : records)
    EXPECT_EQ(IsRecordDeviceValid(MakeRecordDeviceRecord(r.device, r.line)), r.valid) << r.device << " " << r.line;
  wchar_t name[L_CAPTURE_TEXT_CHARS];
  GetCaptureDeviceName(0, name);
  EXPECT_STREQ(name, L"[Default Sound In]");
  GetCaptureDeviceName(1, name);
  EXPECT_STREQ(name, L"Fake In");
  GetCaptureDeviceName(2, name);
  EXPECT_STREQ(name, L"");
}

}  // namespace
