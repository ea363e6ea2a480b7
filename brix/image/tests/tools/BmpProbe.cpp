// Writes and reads picture files with the BMP codec and the GDI+ bridge, for
// checks against outside tools. Raw pictures are tightly packed BGRA rows.
//
//   bmp_probe write FORMAT IN WIDTH HEIGHT OUT   BMP in pixel format FORMAT (0, 1 or 2)
//   bmp_probe read IN OUT                        a BMP file; prints width, height, bits
//   bmp_probe gdiplus IN OUT                     any GDI+ file; prints width, height, depth
//   bmp_probe gdiwrite ENCODER INDEXED IN WIDTH HEIGHT OUT
//                                                through the GDI+ encoder named "PNG", "JPEG" or
//                                                "TIFF", INDEXED a GDI+ indexed format or 0
//   bmp_probe batch JOBS                         each line of JOBS one of the above, fields
//                                                separated by tabs; prints "exit-code output" a line
#include "image/LBmpCodec.h"
#include "image/LGdiplusCodec.h"
#include "image/LImage.h"
#include "image/LPixelFormat.h"

#include "gen/LCancelCheck.h"
#include "gen/LFileStream.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

bool ReadRaw(LImage& image, const wchar_t* in, int width, int height);

bool WriteRawBgra(LImage& image, const wchar_t* path) {
  FILE* out = _wfopen(path, L"wb");
  if (!out) return false;
  const LPixelReadFn read = SelectPixelReader(image.format);
  const int step = GetPixelStep(image.format);
  std::vector<uint32_t> row(size_t(image.width));
  bool ok = true;
  for (int y = 0; y < image.height && ok; ++y) {
    const uint8_t* in = image.GetBits() + intptr_t(y) * image.stride0;
    for (int x = 0; x < image.width; ++x) row[size_t(x)] = read(in + x * step);
    ok = fwrite(row.data(), 4, row.size(), out) == row.size();
  }
  fclose(out);
  return ok;
}

int Write(int format, const wchar_t* in, int width, int height, const wchar_t* path) {
  LImage image;
  if (!ReadRaw(image, in, width, height)) return 2;
  image.resolutionX = image.resolutionY = 2835;
  LFileWriteStream* stream = new LFileWriteStream();
  if (!stream->File().Recreate(path)) {
    stream->Release();
    return 2;
  }
  LNeverCancel never;
  const LResult result = EncodeBmpFile(image, format, stream, never);
  stream->Release();
  return result == L_DONE ? 0 : 1;
}

bool ReadRaw(LImage& image, const wchar_t* in, int width, int height) {
  if (width <= 0 || height <= 0 || !image.Allocate(L_PIXEL_FORMAT_BGRA32, width, height)) return false;
  FILE* file = _wfopen(in, L"rb");
  if (!file) return false;
  bool ok = true;
  for (int row = 0; row < height && ok; ++row)
    ok = fread(image.GetBits() + row * image.stride0, 4, size_t(width), file) == size_t(width);
  fclose(file);
  return ok;
}

int GdiWrite(const wchar_t* encoder, int32_t indexed, const wchar_t* in, int width, int height, const wchar_t* path) {
  LImage image;
  if (!ReadRaw(image, in, width, height)) return 2;
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 2;
  CLSID clsid{};
  LResult result = L_FAILED;
  LFileWriteStream* stream = new LFileWriteStream();
  if (FindGdiplusEncoder(encoder, &clsid) && stream->File().Recreate(path)) {
    GdiplusQualityParameters quality;
    GdiplusEncodeRequest request;
    request.image = &image;
    request.encoder = &clsid;
    request.parameters = wcscmp(encoder, L"JPEG") == 0 ? quality.Set(100) : nullptr;
    request.stream = stream;
    request.indexedFormat = indexed;
    LNeverCancel never;
    result = EncodeImageGdiplus(request, never);
  }
  stream->Release();
  Gdiplus::GdiplusShutdown(token);
  return result == L_DONE ? 0 : 1;
}

int Read(bool gdiplus, const wchar_t* in, const wchar_t* out) {
  LFileReadStream* stream = new LFileReadStream();
  if (!stream->Open(in)) {
    stream->Release();
    return 2;
  }
  LImage image;
  LNeverCancel never;
  int32_t depth = 0;
  LResult result = L_FAILED;
  if (gdiplus) {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok) {
      GdiplusDecodeRequest request;
      request.stream = stream;
      request.resolutionSource = L_GDIPLUS_RESOLUTION_DPI;
      request.allPages = 1;
      request.image = &image;
      result = DecodeImageGdiplus(request, never);
      depth = request.sourceBitsPerPixel;
      Gdiplus::GdiplusShutdown(token);
    }
  } else {
    result = DecodeBmpFile(stream, &image, &depth, never);
  }
  stream->Release();
  if (result != L_DONE) return 1;
  if (!WriteRawBgra(image, out)) return 2;
  printf("%d %d %d ", image.width, image.height, depth);
  return 0;
}

int Run(int argc, wchar_t** argv);

// One start of the program runs many jobs: Wine takes seconds to start.
int Batch(const wchar_t* path) {
  FILE* jobs = _wfopen(path, L"rb");
  if (!jobs) return 2;
  char line[4096];
  while (fgets(line, sizeof line, jobs)) {
    std::vector<std::wstring> fields(1);
    for (const char* c = line; *c && *c != '\n' && *c != '\r'; ++c) {
      if (*c == '\t')
        fields.emplace_back();
      else
        fields.back() += wchar_t(static_cast<unsigned char>(*c));
    }
    std::vector<wchar_t*> args = {const_cast<wchar_t*>(L"bmp_probe")};
    for (std::wstring& f : fields) args.push_back(&f[0]);
    printf("%d ", Run(int(args.size()), args.data()));
    printf("\n");
    fflush(stdout);
  }
  fclose(jobs);
  return 0;
}

int Run(int argc, wchar_t** argv) {
  if (argc == 7 && wcscmp(argv[1], L"write") == 0)
    return Write(_wtoi(argv[2]), argv[3], _wtoi(argv[4]), _wtoi(argv[5]), argv[6]);
  if (argc == 8 && wcscmp(argv[1], L"gdiwrite") == 0)
    return GdiWrite(argv[2], int32_t(wcstol(argv[3], nullptr, 0)), argv[4], _wtoi(argv[5]), _wtoi(argv[6]), argv[7]);
  if (argc == 4 && wcscmp(argv[1], L"read") == 0) return Read(false, argv[2], argv[3]);
  if (argc == 4 && wcscmp(argv[1], L"gdiplus") == 0) return Read(true, argv[2], argv[3]);
  fwprintf(stderr,
           L"usage: bmp_probe write FORMAT IN WIDTH HEIGHT OUT | gdiwrite ENCODER INDEXED IN WIDTH HEIGHT OUT"
           L" | read IN OUT | gdiplus IN OUT | batch JOBS\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && wcscmp(argv[1], L"batch") == 0) return Batch(argv[2]);
  return Run(argc, argv);
}
