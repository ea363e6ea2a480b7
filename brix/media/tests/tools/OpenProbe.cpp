// Opens an output through LEncodeJob::OpenOutput for a format id and runs the
// encode, for checks by outside tools (check_open_output.py). Prints
// "ok" or "failed: REASON" (the errors the progress object was told, else the
// job's failure message).
//
//   open_probe FORMAT OUT [NAME=VALUE ...]
//     a moving bar of WIDTH x HEIGHT (160 x 120) at FPS (25) for FRAMES (50)
//     frames, and a 440 Hz sine at RATE (44,100) Hz with CHANNELS (2) for as
//     long as the frames, through the output settings of FORMAT with their
//     defaults and these changes: aviType, aviFfmpegType, resize (W x H as
//     resizeWidth, resizeHeight, resizeType), changeFrameRate (frameRate),
//     forceFixed, psp, vobPal, vobWide, dvPal, dvWide, gifLoop, keepChannels
//     (channelCount), audioCodec, videoCodec, amvFrameRate. RATE=0 writes no sound.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "../KMuxSinks.h"
#include "../KProbeTools.h"
#include "gen/LCancelCheck.h"
#include "media/LEncodeJob.h"
#include "media/LVideoOutputSettings.h"
#include "product/LProductServices.h"

int wmain(int argc, wchar_t** argv) {
  InstallProductServices();
  if (argc < 3) {
    printf("failed: usage\n");
    return 2;
  }
  const int32_t format = _wtoi(argv[1]);
  const wchar_t* out = argv[2];
  int width = 160, height = 120, frames = 50, rate = 44100, channels = 2;
  double fps = 25.0;
  LVideoOutputSettings settings(format, L"VideoOutput");
  for (int i = 3; i < argc; ++i) {
    const wchar_t* eq = wcschr(argv[i], L'=');
    if (!eq) continue;
    const std::wstring name(argv[i], size_t(eq - argv[i]));
    const wchar_t* value = eq + 1;
    const int v = _wtoi(value);
    if (name == L"WIDTH")
      width = v;
    else if (name == L"HEIGHT")
      height = v;
    else if (name == L"FPS")
      fps = _wtof(value);
    else if (name == L"FRAMES")
      frames = v;
    else if (name == L"RATE")
      rate = v;
    else if (name == L"CHANNELS")
      channels = v;
    else if (name == L"aviType")
      settings.aviType = v;
    else if (name == L"aviFfmpegType")
      settings.aviFfmpegType = v;
    else if (name == L"resizeWidth")
      settings.resize = true, settings.width = v;
    else if (name == L"resizeHeight")
      settings.resize = true, settings.height = v;
    else if (name == L"resizeType")
      settings.resizeType = v;
    else if (name == L"frameRate")
      settings.changeFrameRate = true, settings.frameRate = _wtof(value);
    else if (name == L"forceFixed")
      settings.forceFixedFrameRate = v != 0;
    else if (name == L"psp")
      settings.mp4PspMuxer = settings.m4vPspMuxer = v != 0;
    else if (name == L"vobPal")
      settings.vobPal = v != 0;
    else if (name == L"vobWide")
      settings.vobWideScreen = v != 0;
    else if (name == L"dvPal")
      settings.dvPal = v != 0;
    else if (name == L"dvWide")
      settings.dvWideScreen = v != 0;
    else if (name == L"gifLoop")
      settings.gifLoopTimes = v;
    else if (name == L"channelCount")
      settings.keepChannels = false, settings.channels = uint8_t(v);
    else if (name == L"audioCodec")
      settings.audioCodec = v;
    else if (name == L"videoCodec")
      settings.videoCodec = v;
    else if (name == L"amvFrameRate")
      settings.amvFrameRate = v;
  }
  LEncodeJob job;
  job.frameSource = LFrameSourceRef(new ktest::MovingBar(width, height, fps, frames, 16));
  if (rate > 0)
    job.audioStream = LSampleStreamRef::FromPointer(
        new ktest::SineStream(rate, channels, int32_t(int64_t(frames) * rate / fps)));
  ktest::ProbeErrors check;
  if (!job.OpenOutput(check, out, settings)) {
    printf("failed: %ls\n", check.errors.empty() ? L"(no reason given)" : check.errors.c_str());
    return 0;
  }
  const LResult result = job.Run(check);
  if (result != L_DONE) {
    wchar_t text[300];
    GetEncodeJobFailureMessage(job, text, 300);
    printf("failed: run %d: %ls %ls\n", int(result), text, check.errors.c_str());
    return 0;
  }
  printf("ok\n");
  return 0;
}
