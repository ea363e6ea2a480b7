// Records from the capture device through the sound recorder into a
// 44,100 Hz stereo WAV file, for the file to be measured outside Wine:
//   record_tone devices
//       the waveIn devices (count, product names), the preferred one, each
//       device's recording lines, and whether 44,100 Hz stereo 16-bit opens
//       and gives buffers back
//   record_tone record <wav> <ms> [startDb] [maxMs] [silenceMs]
//       one recording of at most ms (pumping messages), then Stop
//   record_tone pause <wav> <ms> <gapMs> <ms2>
//       record, Stop (the file stays open), wait, record again on the same
//       sink (it appends), Stop, finish the file
//   record_tone mixer <dB>
//       SetRecordingInput on every line of the preferred device
// Each line of output is "key value" for the script to read.
#include <windows.h>

#include <mmsystem.h>

#include <cstdio>
#include <cwchar>

#include "audio/LSoundRecorder.h"
#include "audio/LWavFile.h"

namespace {

struct Events {
  void OnRecordActive(uint32_t) { ++active; }
  void OnRecordWaiting(uint32_t) { ++waiting; }
  void OnRecordStopped(uint32_t) { ++stopped; }
  void OnRecordTime(int32_t ms, uint32_t) { lastMs = ms; }
  void OnRecordLevels(const LSoundLevels& levels, uint32_t) {
    ++levelCalls;
    if (levels.levels[0] > peakLevel) peakLevel = levels.levels[0];
  }
  void OnRecordError(int32_t code, uint32_t) { error = code; }
  int active = 0, waiting = 0, stopped = 0, levelCalls = 0, error = 0;
  int32_t lastMs = 0;
  int peakLevel = -127;
};

void Pump(DWORD ms, const bool* until = nullptr) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms && !(until && *until)) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

void Report(const Events& events, LSoundRecorder<Events>& recorder) {
  const WAVEFORMATEX& f = recorder.OpenedFormat();
  printf("opened %lu %u\nwaiting %d\nactive %d\nstopped %d\nlevels %d\npeak_level %d\ntime_ms %ld\nerror %d\n",
         f.nSamplesPerSec, f.nChannels, events.waiting, events.active, events.stopped, events.levelCalls,
         events.peakLevel, long(events.lastMs), events.error);
}

int Devices() {
  const UINT count = waveInGetNumDevs();
  printf("count %u\n", count);
  for (int32_t i = 0; i <= int32_t(count); ++i) {
    wchar_t name[L_CAPTURE_TEXT_CHARS];
    GetCaptureDeviceName(i, name);
    printf("name %d %ls\n", i, name);
    const int32_t id = CaptureDeviceId(i);
    const int lines = CountRecordingLines(id);
    printf("lines %d %d\n", i, lines);
    for (int line = 0; line < lines; ++line) {
      GetRecordingLineName(id, line, name);
      printf("line %d %d %ls\n", i, line, name);
    }
  }
  printf("preferred %ld\n", long(CaptureDeviceId(0)));
  LRecordDeviceRecord record = MakeRecordDeviceRecord(0, 0);
  printf("valid %d\n", IsRecordDeviceValid(record) ? 1 : 0);
  // The plain WinMM path on every device: 44,100 Hz stereo 16-bit, four
  // buffers of 50 ms given back within 3 s.
  WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  for (int32_t id = -1; id < int32_t(count); ++id) {
    HWAVEIN in = nullptr;
    MMRESULT r = waveInOpen(&in, UINT(id), &format, DWORD_PTR(event), 0, CALLBACK_EVENT);
    printf("open44100 %ld %u\n", long(id), r);
    if (r != MMSYSERR_NOERROR) continue;
    static char data[4][8820];
    WAVEHDR headers[4] = {};
    for (int i = 0; i < 4; ++i) {
      headers[i].lpData = data[i];
      headers[i].dwBufferLength = sizeof(data[i]);
      waveInPrepareHeader(in, &headers[i], sizeof(WAVEHDR));
      waveInAddBuffer(in, &headers[i], sizeof(WAVEHDR));
    }
    waveInStart(in);
    const DWORD start = GetTickCount();
    while (!(headers[3].dwFlags & WHDR_DONE) && GetTickCount() - start < 3000) WaitForSingleObject(event, 100);
    int done = 0;
    for (int i = 0; i < 4; ++i) done += (headers[i].dwFlags & WHDR_DONE) ? 1 : 0;
    printf("buffers_done %ld %d %lu ms %lu\n", long(id), done, headers[0].dwBytesRecorded, GetTickCount() - start);
    waveInReset(in);
    for (int i = 0; i < 4; ++i) waveInUnprepareHeader(in, &headers[i], sizeof(WAVEHDR));
    waveInClose(in);
  }
  CloseHandle(event);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fprintf(stderr,
            "usage: record_tone devices | record <wav> <ms> [startDb] [maxMs] [silenceMs] | "
            "pause <wav> <ms> <gapMs> <ms2> | mixer <dB>\n");
    return 2;
  }
  if (!wcscmp(argv[1], L"devices")) return Devices();
  if (!wcscmp(argv[1], L"mixer") && argc >= 3) {
    const int32_t id = CaptureDeviceId(0);
    const int lines = CountRecordingLines(id);
    for (int line = 0; line < lines; ++line) SetRecordingInput(id, line, _wtoi(argv[2]));
    printf("mixer_lines %d\nmixer_device %ld\n", lines, long(id));
    return 0;
  }
  if (argc < 4) return 2;
  Events events;
  LSoundRecorder<Events> recorder(&events, 0);
  LSampleSinkRef sink = CreateWavFileSink(argv[2], 44100, 2);
  if (sink.IsBad()) {
    printf("sink_failed 1\n");
    return 1;
  }
  if (!wcscmp(argv[1], L"record")) {
    const int startDb = argc > 4 ? _wtoi(argv[4]) : -127;
    const int32_t maxMs = argc > 5 ? _wtoi(argv[5]) : 0;
    const int32_t silenceMs = argc > 6 ? _wtoi(argv[6]) : 216000000;
    if (!recorder.Start(sink, maxMs, startDb, silenceMs)) {
      printf("start_failed 1\n");
      Report(events, recorder);
      return 1;
    }
    const DWORD ms = DWORD(_wtoi(argv[3]));
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms && !recorder.IsIdle()) Pump(20);
    printf("stopped_by_limit %d\n", recorder.IsIdle() ? 1 : 0);
    recorder.Stop();
    Pump(100);
  } else if (!wcscmp(argv[1], L"pause") && argc >= 6) {
    if (!recorder.Start(sink, 0, -127, 216000000)) {
      printf("start_failed 1\n");
      return 1;
    }
    Pump(DWORD(_wtoi(argv[3])));
    recorder.Stop();
    printf("first_frames %ld\n", long(sink->FramesWritten()));
    Pump(DWORD(_wtoi(argv[4])));
    if (!recorder.Start(sink, 0, -127, 216000000)) {
      printf("start_failed 2\n");
      return 1;
    }
    printf("resumed_at_ms %ld\n", long(recorder.RecordedMs()));
    Pump(DWORD(_wtoi(argv[5])));
    recorder.Stop();
    Pump(100);
  } else {
    return 2;
  }
  printf("frames %ld\n", long(sink->FramesWritten()));
  Report(events, recorder);
  sink.Reset();
  return 0;
}
