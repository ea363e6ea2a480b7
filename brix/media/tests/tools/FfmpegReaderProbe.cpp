// Reads videos through the FFmpeg reader for check_ffmpeg_reader.py. Each
// command prints one line of JSON (or "failed: REASON") and writes what it
// decoded to OUT: pictures as their planes packed row after row (Y, U, V for
// I420; the pixels of a row for packed formats), sound as 32-bit floats.
//
//   ffmpeg_reader_probe frames FILE OUT [MAX]
//     every frame: {"format": f, "width": w, "height": h, "length": ms,
//     "rate": fps, "rotation": deg, "times": [...], "audio": 0|1}
//   ffmpeg_reader_probe seek FILE OUT MS[,MS...]
//     a seek and one frame for each: {"ok": [1, 0, ...], "times": [...]}
//   ffmpeg_reader_probe audio FILE OUT [SEEK_MS [programs]]
//     the whole sound: {"rate": r, "channels": c, "frames": n, "program":
//     name}; "programs" decodes AMR-NB, AAC and AC-3 with the decoder
//     programs instead of FFmpeg's decoders
//   ffmpeg_reader_probe videoonly FILE QUEUE_LIMIT OUT
//     every frame while the sound stream exists but is not read, then the
//     sound: {"frames": n, "maxQueued": bytes, "audioFrames": n}
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gen/LCancelCheck.h"
#include "image/LPixelFormat.h"
#include "media/LFfmpegReader.h"
#include "product/LProductServices.h"

namespace {

struct Opened {
  LFfmpegReader* reader = nullptr;
  LFrameSourceRef video;
  LSampleStreamRef audio;
  ~Opened() {
    if (reader) reader->Release();
  }
};

// As the dispatch opens a file: the video source, the sound, then the first
// frame.
bool OpenFile(const wchar_t* path, Opened* opened, bool withVideo = true) {
  opened->reader = new LFfmpegReader;
  opened->reader->AddRef();
  if (!opened->reader->Open(path)) return false;
  if (withVideo) opened->video = CreateFfmpegVideoSource(opened->reader);
  wchar_t component[16];
  GetAudioDecoderComponent(opened->reader, -1, component, true);
  opened->audio = CreateFfmpegAudioStream(opened->reader, -1, true);
  if (withVideo && !opened->video.IsGood()) return false;
  return opened->reader->PrepareVideoOutput();
}

bool WritePicture(FILE* out, LVideoFrame& frame) {
  LImage& image = frame.image;
  const int format = image.format, width = image.width, height = image.height;
  if (IsPlanarYuvFormat(format)) {
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const uint8_t* planes[3] = {image.GetBits(), image.GetPlane1(), image.GetPlane2()};
    const int strides[3] = {image.stride0, image.stride1, image.stride2};
    for (int p = 0; p < 3; ++p) {
      if (!planes[p]) return false;
      const int rows = p ? ch : height, bytes = p ? cw : width;
      for (int y = 0; y < rows; ++y) fwrite(planes[p] + intptr_t(strides[p]) * y, 1, bytes, out);
    }
    return true;
  }
  const uint8_t* bits = image.GetBits();
  if (!bits) return false;
  const int bytes = width * GetPixelFormatBits(format) / 8;
  for (int y = 0; y < height; ++y) fwrite(bits + intptr_t(image.stride0) * y, 1, bytes, out);
  return true;
}

int Frames(const wchar_t* path, const wchar_t* outPath, int most) {
  Opened opened;
  if (!OpenFile(path, &opened)) {
    printf("failed: open\n");
    return 1;
  }
  FILE* out = _wfopen(outPath, L"wb");
  if (!out) return 1;
  const LVideoFormat& format = opened.video->GetFormat();
  std::string times;
  LVideoFrame frame;
  int count = 0;
  while (count < most && opened.video->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) {
    if (!WritePicture(out, frame)) {
      printf("failed: picture %d\n", count);
      fclose(out);
      return 1;
    }
    times += (count ? ", " : "") + std::to_string(frame.time);
    ++count;
  }
  fclose(out);
  printf(
      "{\"format\": %d, \"width\": %d, \"height\": %d, \"length\": %d, \"rate\": %.6f, \"rotation\": %d, "
      "\"aspect\": [%d, %d], \"audio\": %d, \"times\": [%s]}\n",
      format.frameFormat.format, format.frameFormat.width, format.frameFormat.height, opened.video->GetLength(),
      format.frameRate, GetRotationAngle(opened.reader->GetFormatContext(), opened.reader->GetVideoStreamIndex()),
      format.frameFormat.aspectNumerator, format.frameFormat.aspectDenominator, opened.audio.IsBad() ? 0 : 1,
      times.c_str());
  return 0;
}

int Seeks(const wchar_t* path, const wchar_t* outPath, const wchar_t* list) {
  Opened opened;
  if (!OpenFile(path, &opened)) {
    printf("failed: open\n");
    return 1;
  }
  FILE* out = _wfopen(outPath, L"wb");
  if (!out) return 1;
  std::string oks, times;
  LVideoFrame frame;
  for (const wchar_t* p = list; *p;) {
    wchar_t* end = nullptr;
    const long ms = wcstol(p, &end, 10);
    if (end == p) break;
    p = *end == L',' ? end + 1 : end;
    const bool ok = opened.video->Seek(ms) && opened.video->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT) &&
                    WritePicture(out, frame);
    oks += (oks.empty() ? "" : ", ") + std::string(ok ? "1" : "0");
    times += (times.empty() ? "" : ", ") + std::to_string(ok ? frame.time : -1);
  }
  fclose(out);
  printf("{\"ok\": [%s], \"times\": [%s]}\n", oks.c_str(), times.c_str());
  return 0;
}

// Reads the whole sound in blocks until the stream is at its end.
int64_t ReadAllSound(LSampleStream* stream, FILE* out) {
  std::vector<float> block(size_t(4096) * stream->Channels());
  int64_t frames = 0;
  // The length is what is decoded so far: reading on until none is left
  // reads the whole sound.
  for (int guard = 0; guard < 10000000; ++guard) {
    int n = stream->GetLength() - stream->GetPosition();
    if (n <= 0) break;
    if (n > 4096) n = 4096;
    stream->Read(block.data(), n);
    if (out) fwrite(block.data(), sizeof(float), size_t(n) * stream->Channels(), out);
    frames += n;
  }
  return frames;
}

int Audio(const wchar_t* path, const wchar_t* outPath, int seekMs, bool programs) {
  RefuseFfmpegAudioDecodersForTest(programs);
  Opened opened;
  wchar_t program[16] = L"";
  if (programs) {
    LFfmpegReader* probe = new LFfmpegReader;
    probe->AddRef();
    if (probe->Open(path)) GetAudioDecoderComponent(probe, -1, program, true);
    probe->Release();
  }
  if (!OpenFile(path, &opened, false) || opened.audio.IsBad()) {
    printf("failed: open\n");
    return 1;
  }
  FILE* out = _wfopen(outPath, L"wb");
  if (!out) return 1;
  if (seekMs > 0) opened.audio->Seek(static_cast<int32_t>(MsToSamples(seekMs, opened.audio->Rate())));
  const int64_t frames = ReadAllSound(opened.audio.Get(), out);
  fclose(out);
  printf("{\"rate\": %d, \"channels\": %d, \"frames\": %lld, \"program\": \"%ls\"}\n", opened.audio->Rate(),
         opened.audio->Channels(), static_cast<long long>(frames), program);
  return 0;
}

int VideoOnly(const wchar_t* path, int64_t limit, const wchar_t* outPath) {
  Opened opened;
  if (!OpenFile(path, &opened) || opened.audio.IsBad()) {
    printf("failed: open\n");
    return 1;
  }
  opened.reader->SetAudioQueueLimit(limit);
  LVideoFrame frame;
  int frames = 0;
  int64_t most = 0;
  while (opened.video->GetFrame(nullptr, &frame, 2000)) {
    ++frames;
    const int64_t queued = opened.reader->QueuedAudioBytes();
    if (queued > most) most = queued;
  }
  opened.video->Seek(0);
  FILE* out = _wfopen(outPath, L"wb");
  const int64_t audioFrames = ReadAllSound(opened.audio.Get(), out);
  if (out) fclose(out);
  printf("{\"frames\": %d, \"maxQueued\": %lld, \"audioFrames\": %lld}\n", frames, static_cast<long long>(most),
         static_cast<long long>(audioFrames));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  InstallProductServices();
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc < 4) {
    printf("usage: ffmpeg_reader_probe frames|seek|audio|videoonly FILE ...\n");
    return 2;
  }
  const std::wstring command = argv[1];
  if (command == L"frames") return Frames(argv[2], argv[3], argc > 4 ? _wtoi(argv[4]) : 1000000);
  if (command == L"seek" && argc > 4) return Seeks(argv[2], argv[3], argv[4]);
  if (command == L"audio")
    return Audio(argv[2], argv[3], argc > 4 ? _wtoi(argv[4]) : 0, argc > 5 && std::wstring(argv[5]) == L"programs");
  if (command == L"videoonly" && argc > 4) return VideoOnly(argv[2], _wtoi64(argv[3]), argv[4]);
  printf("failed: unknown command\n");
  return 2;
}
