// Writes and reads GIF files with the GIF writer and reader, for checks
// against outside tools. Pictures on disk are raw BGRA32, rows tightly
// packed.
//
//   gif_probe write OUT LOOPS DISPOSAL FILE WIDTH HEIGHT DELAY_MS [FILE WIDTH HEIGHT DELAY_MS ...]
//                   [next OUT LOOPS ...]
//     one frame per group of four; LOOPS -1 writes no loop block; "next"
//     starts another file. Prints "ok" or "failed" per file.
//   gif_probe read IN OUT [IN OUT ...]
//     prints "width height depth frames" of each file (or "failed") and
//     writes its first image drawn on the screen.
#include "image/LGifReader.h"
#include "image/LGifWriter.h"
#include "image/LImage.h"

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LFileStream.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

bool LoadRaw(const wchar_t* path, int width, int height, LImage* image) {
  if (width <= 0 || height <= 0 || !image->Allocate(L_PIXEL_FORMAT_BGRA32, width, height)) return false;
  FILE* in = _wfopen(path, L"rb");
  if (!in) return false;
  bool ok = true;
  for (int row = 0; row < height && ok; ++row) {
    ok = fread(image->GetBits() + intptr_t(row) * image->stride0, 4, size_t(width), in) == size_t(width);
  }
  fclose(in);
  return ok;
}

// One file from args[0..count): OUT LOOPS DISPOSAL and groups of four.
bool WriteOne(wchar_t** args, int count) {
  if (count < 7 || (count - 3) % 4 != 0) return false;
  const int loops = _wtoi(args[1]);
  const uint32_t disposal = uint32_t(_wtoi(args[2]));
  LFile file = LFile::InitCreate(args[0]);
  if (!file.IsOpen()) return false;
  GifWriter gif;
  bool started = false;
  LNeverCancel never;
  for (int at = 3; at < count; at += 4) {
    LImage frame;
    if (!LoadRaw(args[at], _wtoi(args[at + 1]), _wtoi(args[at + 2]), &frame)) return false;
    if (!started && !gif.Start(GifByteSink(&file), uint32_t(frame.width), uint32_t(frame.height), loops)) return false;
    started = true;
    if (gif.WriteFrame(frame, uint32_t(_wtoi(args[at + 3])), disposal, never) != L_DONE) return false;
  }
  return gif.Finish();
}

int Write(int argc, wchar_t** argv) {
  for (int first = 2; first < argc;) {
    int end = first;
    while (end < argc && wcscmp(argv[end], L"next") != 0) ++end;
    printf(WriteOne(argv + first, end - first) ? "ok\n" : "failed\n");
    first = end + 1;
  }
  return 0;
}

bool ReadOne(const wchar_t* gifPath, const wchar_t* rawPath) {
  LBufferedFileReader reader;
  if (!reader.Open(gifPath, 0)) return false;
  GifDocument document{GifByteSource(&reader)};
  LNeverCancel never;
  if (ParseGif(&document, never) != L_DONE) return false;
  LImage image;
  int depth = 0;
  if (DrawGifFirstFrame(&document, never, &image, &depth) != L_DONE) return false;
  FILE* out = _wfopen(rawPath, L"wb");
  if (!out) return false;
  bool ok = true;
  for (int row = 0; row < image.height && ok; ++row) {
    ok = fwrite(image.GetBits() + intptr_t(row) * image.stride0, 4, size_t(image.width), out) == size_t(image.width);
  }
  fclose(out);
  if (ok) printf("%d %d %d %u\n", image.width, image.height, depth, document.frameCount);
  return ok;
}

int Read(int argc, wchar_t** argv) {
  if (argc < 4 || argc % 2 != 0) return 2;
  for (int at = 2; at < argc; at += 2) {
    if (!ReadOne(argv[at], argv[at + 1])) printf("failed\n");
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && wcscmp(argv[1], L"write") == 0) return Write(argc, argv);
  if (argc >= 2 && wcscmp(argv[1], L"read") == 0) return Read(argc, argv);
  fwprintf(stderr, L"usage: gif_probe write OUT LOOPS DISPOSAL FILE WIDTH HEIGHT DELAY_MS ... | read IN OUT\n");
  return 2;
}
