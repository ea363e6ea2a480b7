// Decodes a video through the indexed reader, as the renderer pulls it, and
// prints the processor and wall time of each part:
//
//   video_decode_bench FILE sequential
//     every frame from the start (the index built first, not counted)
//   video_decode_bench FILE seeks MS...
//     one seek and one frame per time, in the order given
//
// The decoder takes the thread count the reader chooses for it.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "BenchClock.h"
#include "gen/LCancelCheck.h"
#include "media/LIndexedVideo.h"
#include "media/LVideoPacketIndex.h"
#include "product/LProductServices.h"

namespace {

double ProcessorSeconds() {
  FILETIME create, exit, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &create, &exit, &kernel, &user);
  const ULONGLONG u = ULONGLONG(user.dwHighDateTime) << 32 | user.dwLowDateTime;
  return double(u) / 1e7;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  InstallProductServices();
  if (argc < 3) {
    fprintf(stderr, "usage: video_decode_bench FILE sequential|seeks MS...\n");
    return 2;
  }
  LNeverCancel never;
  LVideoPacketIndex index;
  LBuildIndexRequest request;
  request.videoPath = argv[1];
  request.index = &index;
  const double indexStart = Now();
  if (BuildVideoPacketIndex(never, request) != L_DONE) {
    fprintf(stderr, "the index was not built\n");
    return 1;
  }
  const double indexSeconds = Now() - indexStart;
  const double cpu0 = ProcessorSeconds();
  const double wall0 = Now();
  LFrameSourceRef source;
  if (!CreateIndexedVideoSource(index, &source, argv[1])) {
    fprintf(stderr, "the indexed source did not open\n");
    return 1;
  }
  LVideoFrame frame;
  int frames = 0;
  bool ok = true;
  if (wcscmp(argv[2], L"sequential") == 0) {
    while (source->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) ++frames;
  } else {
    for (int i = 3; i < argc; ++i) {
      if (!source->Seek(_wtoi(argv[i])) || !source->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) ok = false;
      ++frames;
    }
  }
  const double cpu = ProcessorSeconds() - cpu0;
  const double wall = Now() - wall0;
  printf("kestrova %ls: %d frames, processor %.3f s, wall %.3f s (index %.3f s, %u entries)%s\n", argv[2], frames, cpu,
         wall, indexSeconds, index.Count(), ok ? "" : " FAILED");
  return ok ? 0 : 1;
}
