// Writes and reads the small raster formats through the image file front
// end (memory blocks, by the file name's extension) for the checks with
// outside programs (check_raster_tools.py). Pictures on disk are raw RGBA.
//
//   raster_probe write PNM_TYPE RAW WIDTH HEIGHT OUT [PNM_TYPE RAW WIDTH HEIGHT OUT ...]
//     prints "ok" or "failed" per file
//   raster_probe read IN OUT [IN OUT ...]
//     prints "width height depth" (or "failed") per file and writes its
//     pixels as RGBA
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "gen/LStream.h"
#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LImageFile.h"

namespace {

int KindOf(const wchar_t* path) {
  const wchar_t* dot = wcsrchr(path, L'.');
  if (!dot) return -1;
  struct Row {
    const wchar_t* ext;
    int kind;
  };
  const Row rows[] = {{L".pcx", 3}, {L".pnm", 5},  {L".pbm", 6},  {L".pgm", 7},  {L".ppm", 8},
                      {L".psd", 9}, {L".ras", 10}, {L".tga", 12}, {L".wbmp", 15}};
  for (const Row& r : rows)
    if (_wcsicmp(dot, r.ext) == 0) return r.kind;
  return -1;
}

bool ReadAll(const wchar_t* path, std::string* bytes) {
  FILE* f = _wfopen(path, L"rb");
  if (!f) return false;
  char buffer[65536];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
  fclose(f);
  return true;
}

bool WriteAll(const wchar_t* path, const void* data, size_t size) {
  FILE* f = _wfopen(path, L"wb");
  if (!f) return false;
  const bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

bool WriteOne(int pnmType, const wchar_t* raw, int width, int height, const wchar_t* out) {
  std::string rgba;
  LImage image;
  if (!ReadAll(raw, &rgba) || width <= 0 || height <= 0 || rgba.size() != size_t(width) * height * 4 ||
      !image.Allocate(L_PIXEL_FORMAT_BGRA32, width, height))
    return false;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* s = reinterpret_cast<const uint8_t*>(rgba.data()) + (size_t(y) * width + x) * 4;
      uint8_t* p = image.GetBits() + y * image.stride0 + x * 4;
      p[0] = s[2];
      p[1] = s[1];
      p[2] = s[0];
      p[3] = s[3];
    }
  LImageEncoderSettings settings;
  settings.PNMType = pnmType;
  LByteBlock block;
  const bool made = SaveImageToMemory(image, &block, KindOf(out), &settings);
  const bool ok = made && WriteAll(out, block.data, block.length);
  free(block.data);
  return ok;
}

bool ReadOne(const wchar_t* in, const wchar_t* out) {
  std::string bytes;
  LImage image, bgra;
  if (!ReadAll(in, &bytes)) return false;
  const uint32_t depth = LoadImageFromMemory(KindOf(in), &image, bytes.data(), bytes.size());
  if (!depth) return false;
  bgra.Init(L_PIXEL_FORMAT_BGRA32, image.width, image.height);
  if (!ConvertImage(image, bgra)) return false;
  std::string rgba;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = bgra.GetBits() + y * bgra.stride0 + x * 4;
      rgba += char(p[2]);
      rgba += char(p[1]);
      rgba += char(p[0]);
      rgba += char(p[3]);
    }
  if (!WriteAll(out, rgba.data(), rgba.size())) return false;
  printf("%d %d %u\n", image.width, image.height, depth);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && wcscmp(argv[1], L"write") == 0 && (argc - 2) % 5 == 0) {
    for (int at = 2; at < argc; at += 5)
      printf(WriteOne(_wtoi(argv[at]), argv[at + 1], _wtoi(argv[at + 2]), _wtoi(argv[at + 3]), argv[at + 4])
                 ? "ok\n"
                 : "failed\n");
    return 0;
  }
  if (argc >= 2 && wcscmp(argv[1], L"read") == 0 && (argc - 2) % 2 == 0) {
    for (int at = 2; at < argc; at += 2)
      if (!ReadOne(argv[at], argv[at + 1])) printf("failed\n");
    return 0;
  }
  fwprintf(stderr, L"usage: raster_probe write PNM_TYPE RAW WIDTH HEIGHT OUT ... | read IN OUT ...\n");
  return 2;
}
