// Encodes a tone through one of the system's codecs into a WAV file for
// outside tools to read: acm_encode_probe OUTPUT CODING RATE CHANNELS FRAMES.
// The codec's listed format of that rate and channel count is taken through
// the format lists; the tone is that of KAcmWav.h (440 Hz on the first
// channel, 660 Hz on the others, half scale). Says "ok", or "failed: REASON"
// with exit status 1.
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "../KAcmWav.h"
#include "audio/LAcmFormats.h"
#include "gen/LFile.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 6) {
    printf("failed: usage\n");
    return 1;
  }
  const uint32_t coding = uint32_t(wcstoul(argv[2], nullptr, 0));
  const int rate = _wtoi(argv[3]), channels = _wtoi(argv[4]), frames = _wtoi(argv[5]);
  LAcmFormatTagList tags;
  EnumerateAcmFormatTags(&tags);
  LAudioFormat format;
  bool picked = false;
  for (int t = 1; t <= int(tags.size()) && !picked; ++t) {
    if (tags[size_t(t) - 1].formatTag != coding) continue;
    std::vector<std::wstring> strings;
    FillAcmFormatList(tags, t, &strings);
    for (int p = 0; p < int(strings.size()) && !picked; ++p) {
      picked = AcmFormatFromListIndex(&format, tags, t, p) && int(format.wfx.nSamplesPerSec) == rate &&
               format.wfx.nChannels == channels;
    }
  }
  if (!picked) {
    printf("failed: no listed format\n");
    return 1;
  }
  ktest::AcmBytesEncoder encoder;
  if (!encoder.Open(format, rate, channels, &tags)) {
    printf("failed: the codec refuses the stream\n");
    return 1;
  }
  const std::vector<float> tone = ktest::AcmTone(rate, channels, frames);
  for (int done = 0; done < frames; done += 4096) {
    if (!encoder.Write(tone.data() + size_t(done) * channels, std::min(4096, frames - done))) {
      printf("failed: conversion\n");
      return 1;
    }
  }
  if (!encoder.Finish()) {
    printf("failed: the end\n");
    return 1;
  }
  const std::string file = ktest::AcmWavFile(format, uint32_t(frames), encoder.bytes);
  LFile out = LFile::InitCreate(argv[1]);
  if (!out.IsOpen() || out.Write(file.data(), uint32_t(file.size())) != file.size()) {
    printf("failed: cannot write\n");
    return 1;
  }
  printf("ok\n");
  return 0;
}
