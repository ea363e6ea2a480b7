// Reads a Windows Media file through our reader for check_wm_reader.py.
//   wm_reader_probe read FILE OUTDIR [SEEK_MS...]
// prints one JSON line: the flags, the video format, the frame times, and
// per seek the time of the first frame after it; writes the frames in
// order to OUTDIR/frames.raw (rows top-down as delivered) and the sound as
// interleaved 32-bit floats to OUTDIR/sound.f32.
//   wm_reader_probe sound FILE OUTDIR
// opens the sound alone (as sound-file import does) and writes it.
//   wm_reader_probe version
// prints the runtime's profile version.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/LWmReader.h"

namespace {

void WriteSound(LSampleStreamRef& sound, const std::wstring& out, const char* key) {
  FILE* f = _wfopen(out.c_str(), L"wb");
  std::vector<float> block(4096 * sound->Channels());
  int32_t frames = 0;
  for (int guard = 0; guard < 100000 && (sound->IsOpenEnded() || sound->GetPosition() < sound->GetLength()); ++guard) {
    const int32_t before = sound->GetLength() - sound->GetPosition();
    const int n = before < 4096 ? (before > 0 ? before : 4096) : 4096;
    sound->Read(block.data(), n);
    if (f) fwrite(block.data(), sizeof(float), static_cast<size_t>(n) * sound->Channels(), f);
    frames += n;
    if (!sound->IsOpenEnded() && sound->GetPosition() >= sound->GetLength()) break;
  }
  if (f) fclose(f);
  printf("\"%s\":{\"rate\":%d,\"channels\":%d,\"frames\":%d,\"status\":%d}", key, sound->Rate(), sound->Channels(),
         frames, sound->Status());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wstring(argv[1]) == L"version") {
    printf("{\"version\":%u}\n", GetWindowsMediaVersion());
    return 0;
  }
  if (argc >= 4 && std::wstring(argv[1]) == L"sound") {
    bool isProtected = true;
    LSampleStreamRef sound = OpenWindowsMediaAudio(argv[2], &isProtected);
    printf("{\"protected\":%s,", isProtected ? "true" : "false");
    WriteSound(sound, std::wstring(argv[3]) + L"\\sound.f32", "sound");
    printf("}\n");
    return 0;
  }
  if (argc < 4 || std::wstring(argv[1]) != L"read") return 2;
  LFrameSourceRef video;
  LSampleStreamRef sound;
  bool isProtected = true, codecMissing = true;
  OpenWithWindowsMedia(argv[2], &video, &sound, &isProtected, &codecMissing);
  const std::wstring out = argv[3];
  const LVideoFormat& format = video->GetFormat();
  printf(
      "{\"protected\":%s,\"codecMissing\":%s,\"status\":%d,\"format\":%d,\"width\":%d,\"height\":%d,"
      "\"aspect\":[%d,%d],\"fps\":%.4f,\"length\":%d,\"times\":[",
      isProtected ? "true" : "false", codecMissing ? "true" : "false", video->GetStatus(), format.frameFormat.format,
      format.frameFormat.width, format.frameFormat.height, format.frameFormat.aspectNumerator,
      format.frameFormat.aspectDenominator, format.frameRate, video->GetLength());
  FILE* f = _wfopen((out + L"\\frames.raw").c_str(), L"wb");
  LVideoFrame frame;
  for (int i = 0; i < 10000 && video->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT); ++i) {
    printf("%s%d", i ? "," : "", frame.time);
    const LImageInfo& info = frame.image.Info();
    if (f) {
      if (info.format == L_PIXEL_FORMAT_I420) {
        fwrite(frame.image.GetBits(), 1, info.GetDataSize(), f);
      } else {
        const int rowBytes = info.width * (info.format == L_PIXEL_FORMAT_BGRA32 ? 4 : 3);
        for (int y = 0; y < info.height; ++y)
          fwrite(frame.image.GetBits() + static_cast<size_t>(y) * info.stride0, 1, rowBytes, f);
      }
    }
  }
  if (f) fclose(f);
  printf("],\"seeks\":[");
  for (int i = 4; i < argc; ++i) {
    const int ms = _wtoi(argv[i]);
    const bool moved = video->Seek(ms);
    const bool got = moved && video->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT);
    printf("%s%d", i > 4 ? "," : "", got ? frame.time : -1);
  }
  printf("],");
  // The sound of its own reader: the seeks above moved the shared one.
  LFrameSourceRef unused;
  LSampleStreamRef fresh;
  OpenWithWindowsMedia(argv[2], &unused, &fresh, &isProtected, &codecMissing);
  unused.Reset();
  WriteSound(fresh, out + L"\\sound.f32", "sound");
  printf("}\n");
  return 0;
}
