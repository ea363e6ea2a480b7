// The timeline's waveform of a long sound, through the road a sound row
// takes: a sound object over the whole file in a composition, its sound
// opened as the mix plays it (CreateObjectSoundStream) and handed to the
// waveform renderer, whose worker (lowest priority) computes the columns;
// the published columns are then drawn into a picture as a row draws them.
//
//   bench_waveform.exe FILE COLUMNS SPAN_S...
//     for each span (seconds; 0 = the whole file) the time from opening the
//     sound to the first screen of COLUMNS columns over [0, span) drawn,
//     wall and processor time, then the columns of the last span as hex
//     lines ("positive HEX", "negative HEX") for the script to compare.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "KDibCanvas.h"
#include "audio/ANSoundMix.h"
#include "audio/LWavFile.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "timeline/ANWaveformRenderer.h"

namespace {

void PrintHex(const char* what, const std::vector<uint8_t>& bytes) {
  std::string text;
  static const char kHex[] = "0123456789abcdef";
  for (uint8_t b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  printf("%s %s\n", what, text.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: bench_waveform FILE COLUMNS SPAN_S...\n");
    return 2;
  }
  const int columns = _wtoi(argv[2]);
  int32_t rate = 0;
  int channels = 0;
  int64_t frames = 0;
  {
    LSampleStreamRef probe = OpenWavFile(argv[1]);
    if (probe.IsBad()) {
      fprintf(stderr, "cannot read the file: status %d\n", probe->Status());
      return 1;
    }
    rate = probe->Rate(), channels = probe->Channels(), frames = probe->GetLength();
  }
  ANProject project;
  const int32_t ms = ANMediaSound::FramesToMs(frames, rate);
  ANComposition* composition = new ANComposition(L"Bench", ms, 16, 9, 30);
  project.AppendItem(composition);
  ANMediaSound* sound = new ANMediaSound(argv[1], rate, uint8_t(channels), frames);
  project.AppendItem(sound);
  ANObject* object = sound->CreateObject();
  object->start = 0;
  object->inPoint = 0;
  object->duration = ms;
  composition->AppendObject(object);

  const int height = 64;
  ktest::DibCanvas picture(columns, height);
  HDC dc = picture.Dc();

  ANWaveformPeaks last;
  for (int i = 3; i < argc; ++i) {
    const int64_t spanMs = _wtoi(argv[i]) > 0 ? int64_t(_wtoi(argv[i])) * 1000 : ms;
    const double wall = Now(), processor = ProcessorNow();
    ANWaveformRenderer renderer;
    LSampleStreamRef stream = CreateObjectSoundStream(&project, object);
    const double opened = Now();
    renderer.SetSource(stream, false, 0, int32_t(MsToSamples(spanMs, stream->Rate())));
    // The row's window asks for one column per pixel as it first paints.
    renderer.PaintOwnWindow(dc, columns, height);
    if (HANDLE worker = renderer.ThreadHandle()) WaitForSingleObject(worker, INFINITE);
    const double computed = Now();
    renderer.DrawInto(dc, 0, 0, height, columns);
    GdiFlush();
    const double wallSeconds = Now() - wall, processorSeconds = ProcessorNow() - processor;
    last = renderer.Published();
    printf("span %lld s: %d columns over %d frames drawn in %.1f ms (processor %.1f ms; opening %.1f ms, "
           "the worker's run %.1f ms, drawing %.1f ms)\n",
           static_cast<long long>(spanMs / 1000), last.count, int(last.end - last.start), wallSeconds * 1000,
           processorSeconds * 1000, (opened - wall) * 1000, (computed - opened) * 1000, (Now() - computed) * 1000);
  }
  printf("frames %d %d columns %d\n", int(last.start), int(last.end), last.count);
  PrintHex("positive", last.positive);
  PrintHex("negative", last.negative);
  return 0;
}
