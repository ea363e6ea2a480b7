// Decodes files through our DirectShow decode graph and the audio decoding
// job, for check_directshow_decode.py.
//
//   directshow_decode_probe read PATH OUTDIR [SEEK-MS...]
//     JSON: the frame source's format, length and frame times, the times of
//     the frames after each seek, the sound's format; OUTDIR gets
//     frames.raw (I420 planes or packed rows) and sound.f32.
//   directshow_decode_probe audio PATH OUTDIR      the sound opened alone
//   directshow_decode_probe duration PATH          {"ms":N}
//   directshow_decode_probe job PATH OUT.wav [cancel]
//     {"result":N}: the decoding job in this process; with cancel the job
//     is cancelled as soon as its graph runs.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gen/LCancelCheck.h"
#include "media/LDirectShowAudioJob.h"
#include "media/LDirectShowDecodeGraph.h"

namespace {

// Reads what the stream holds now; with untilEnd, waits for the rest of an
// open-ended stream.
int32_t ReadSound(LSampleStreamRef& sound, FILE* f, bool untilEnd) {
  std::vector<float> block(4096 * sound->Channels());
  int32_t frames = 0;
  for (int guard = 0; guard < 200000; ++guard) {
    const int32_t left = sound->GetLength() - sound->GetPosition();
    if (left <= 0) {
      if (!untilEnd || !sound->IsOpenEnded()) break;
      Sleep(2);
      continue;
    }
    const int n = left < 4096 ? left : 4096;
    sound->Read(block.data(), n);
    if (f) fwrite(block.data(), sizeof(float), static_cast<size_t>(n) * sound->Channels(), f);
    frames += n;
  }
  return frames;
}

void PrintSound(LSampleStreamRef& sound, int32_t frames, const char* key) {
  printf("\"%s\":{\"rate\":%d,\"channels\":%d,\"frames\":%d,\"status\":%d}", key, sound->Rate(), sound->Channels(),
         frames, sound->Status());
}

void WriteFrame(LVideoFrame& frame, FILE* f) {
  LImage& image = frame.image;
  const LImageInfo& info = image.Info();
  if (info.format == L_PIXEL_FORMAT_I420 || info.format == L_PIXEL_FORMAT_I420_FULL) {
    const int cw = (info.width + 1) / 2, ch = (info.height + 1) / 2;
    for (int y = 0; y < info.height; ++y)
      fwrite(image.GetBits() + static_cast<size_t>(y) * info.stride0, 1, info.width, f);
    for (int y = 0; y < ch; ++y) fwrite(image.GetPlane1() + static_cast<size_t>(y) * info.stride1, 1, cw, f);
    for (int y = 0; y < ch; ++y) fwrite(image.GetPlane2() + static_cast<size_t>(y) * info.stride2, 1, cw, f);
    return;
  }
  const int bytes = info.format == L_PIXEL_FORMAT_YUY2 ? 2 : info.format == L_PIXEL_FORMAT_BGR24 ? 3 : 4;
  for (int y = 0; y < info.height; ++y)
    fwrite(image.GetBits() + static_cast<size_t>(y) * info.stride0, 1, static_cast<size_t>(info.width) * bytes, f);
}

// With cancel set, the first question after the graph runs is answered yes.
class ProbeCheck : public LNeverCancel {
 public:
  bool IsCancelled() override { return cancel; }
  bool cancel = false;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::wstring mode = argc >= 2 ? argv[1] : L"";
  if (mode == L"duration" && argc >= 3) {
    printf("{\"ms\":%d}\n", GetDirectShowDuration(argv[2]));
    return 0;
  }
  if (mode == L"job" && argc >= 4) {
    ProbeCheck check;
    check.cancel = argc >= 5 && std::wstring(argv[4]) == L"cancel";
    const LResult result = DecodeWithDirectShow(check, argv[2], argv[3]);
    printf("{\"result\":%d}\n", static_cast<int>(result));
    return 0;
  }
  if (mode == L"audio" && argc >= 4) {
    LSampleStreamRef sound = OpenDirectShowAudio(argv[2]);
    FILE* f = _wfopen((std::wstring(argv[3]) + L"\\sound.f32").c_str(), L"wb");
    const int32_t frames = sound.IsBad() ? 0 : ReadSound(sound, f, true);
    if (f) fclose(f);
    printf("{");
    PrintSound(sound, frames, "sound");
    printf("}\n");
    return 0;
  }
  if (mode != L"read" || argc < 4) return 2;
  LFrameSourceRef video;
  LSampleStreamRef sound;
  OpenWithDirectShow(argv[2], &video, &sound);
  const std::wstring out = argv[3];
  const LVideoFormat& format = video->GetFormat();
  printf("{\"status\":%d,\"format\":%d,\"width\":%d,\"height\":%d,\"fps\":%.4f,\"length\":%d,\"times\":[",
         video->GetStatus(), format.frameFormat.format, format.frameFormat.width, format.frameFormat.height,
         format.frameRate, video->GetLength());
  FILE* f = _wfopen((out + L"\\frames.raw").c_str(), L"wb");
  FILE* a = _wfopen((out + L"\\sound.f32").c_str(), L"wb");
  int32_t soundFrames = 0;
  LVideoFrame frame;
  std::vector<LVideoFrame*> kept;
  // Pictures and sound come from one graph: both are read as they come.
  for (int i = 0; i < 10000 && video->GetFrame(nullptr, &frame, 10000); ++i) {
    printf("%s%d", i ? "," : "", frame.time);
    if (f) WriteFrame(frame, f);
    // Frames kept beyond the call stay intact while the decoder goes on.
    if (i < 3) {
      kept.push_back(new LVideoFrame());
      kept.back()->CopyFrom(frame);
    }
    if (!sound.IsBad()) soundFrames += ReadSound(sound, a, false);
  }
  if (!sound.IsBad()) soundFrames += ReadSound(sound, a, true);
  if (f) fclose(f);
  if (a) fclose(a);
  FILE* k = _wfopen((out + L"\\kept.raw").c_str(), L"wb");
  for (LVideoFrame* held : kept) {
    if (k) WriteFrame(*held, k);
    delete held;
  }
  if (k) fclose(k);
  printf("],\"seeks\":[");
  for (int i = 4; i < argc; ++i) {
    const int ms = _wtoi(argv[i]);
    const bool moved = video->Seek(ms);
    const bool got = moved && video->GetFrame(nullptr, &frame, 10000);
    printf("%s%d", i > 4 ? "," : "", got ? frame.time : -1);
  }
  printf("],");
  PrintSound(sound, soundFrames, "sound");
  printf("}\n");
  return 0;
}
