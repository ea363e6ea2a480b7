// Thumbnails of small PNG files, as the media bin makes them, and the parts
// of the road: the PNG files (160 x 120, each its own colours, written by
// the image library) are read from a folder, decoded and composed into the
// 64 x 48 thumbnail. Processor time (user and kernel, as the script takes
// Python's) per file of: the whole thumbnail (MakeMediaFileThumbnail), the
// file's bytes alone, the decoding from those bytes (LoadImageFromMemory),
// the plain-PNG reader alone and the platform codec alone on those bytes,
// zlib's inflate of the pixel data alone, and the composing alone. The
// script runs Python's PIL over the same files beside it.
//
//   bench_png_read FOLDER [FILES]   (writes the files when FOLDER lacks them)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <zlib.h>

#include "BenchClock.h"
#include "BenchPictures.h"
#include "gen/LCancelCheck.h"
#include "gen/LComPtr.h"
#include "gen/LStream.h"
#include "gen/LZlib.h"
#include "image/LImage.h"
#include "image/LGdiplusCodec.h"
#include "image/LImageFile.h"
#include "image/LPngReader.h"
#include "panels/ANMediaThumbnails.h"
#include "product/LProductServices.h"

namespace {

bool ReadBytes(const std::wstring& path, std::string* bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const DWORD size = GetFileSize(file, nullptr);
  bytes->resize(size);
  DWORD read = 0;
  const bool ok = ReadFile(file, bytes->data(), size, &read, nullptr) && read == size;
  CloseHandle(file);
  return ok;
}

// The IDAT chunks' bytes, joined.
std::string PixelData(const std::string& png) {
  std::string data;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(png.data()) + at;
    const size_t length = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
    if (memcmp(p + 4, "IDAT", 4) == 0) data.append(png, at + 8, length);
    at += 12 + length;
  }
  return data;
}

// Milliseconds of processor time per file of work(i) over every file,
// repeated until at least two seconds passed.
template <typename Work>
double PerFile(int files, Work work) {
  const double start = ProcessorNow();
  int done = 0;
  double spent = 0;
  while (done < files || spent < 2.0) {
    if (!work(done % files)) return -1;
    ++done;
    spent = ProcessorNow() - start;
  }
  return 1000 * spent / done;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: bench_png_read FOLDER [FILES]\n");
    return 2;
  }
  InstallProductServices();
  const int files = argc > 2 ? _wtoi(argv[2]) : 200;
  std::vector<std::wstring> paths;
  if (!WriteBenchPictures(argv[1], files, &paths)) {
    fprintf(stderr, "cannot write the pictures\n");
    return 1;
  }
  std::vector<std::string> bytes{size_t(files)}, pixelData{size_t(files)};
  for (int i = 0; i < files; ++i) {
    if (!ReadBytes(paths[size_t(i)], &bytes[size_t(i)])) return 1;
    pixelData[size_t(i)] = PixelData(bytes[size_t(i)]);
  }
  LImage decoded;
  if (!LoadImageFromMemory(L_IMAGE_MEMORY_PNG, &decoded, bytes[0].data(), bytes[0].size())) return 1;
  const LZlibLibrary* zlib = PlainPngZlib();
  const bool haveZlib = zlib != nullptr;
  std::vector<uint8_t> inflated(size_t(decoded.height) * (size_t(decoded.width) * 4 + 1));

  if (argc > 3 && wcscmp(argv[3], L"decode") == 0) {
    // Only the decoding from the bytes, for a profiler's run.
    const double ms = PerFile(files, [&](int i) {
      LImage image;
      return LoadImageFromMemory(L_IMAGE_MEMORY_PNG, &image, bytes[size_t(i)].data(), bytes[size_t(i)].size()) != 0;
    });
    printf("kestrova  decoding from the bytes: %7.3f ms\n", ms);
    return 0;
  }
  const double whole = PerFile(files, [&](int i) {
    LImage thumbnail;
    return MakeMediaFileThumbnail(paths[size_t(i)].c_str(), &thumbnail);
  });
  const double reading = PerFile(files, [&](int i) {
    std::string b;
    return ReadBytes(paths[size_t(i)], &b);
  });
  const double decoding = PerFile(files, [&](int i) {
    LImage image;
    return LoadImageFromMemory(L_IMAGE_MEMORY_PNG, &image, bytes[size_t(i)].data(), bytes[size_t(i)].size()) != 0;
  });
  // The same bytes through the platform codec alone (the road before plain
  // files were read here).
  const double platform = PerFile(files, [&](int i) {
    LComPtr<LMemoryReadStream> stream(new LMemoryReadStream(bytes[size_t(i)].data(), bytes[size_t(i)].size()));
    LImage image;
    GdiplusDecodeRequest request;
    request.stream = stream.Get();
    request.resolutionSource = L_GDIPLUS_RESOLUTION_PROPERTY;
    request.allPages = 1;
    request.image = &image;
    LNeverCancel check;
    const bool ok = DecodeImageGdiplus(request, check) == L_DONE;
    return ok;
  });
  const double plain = PerFile(files, [&](int i) {
    LImage image;
    int32_t depth = 0;
    return DecodePlainPngFile(reinterpret_cast<const uint8_t*>(bytes[size_t(i)].data()), bytes[size_t(i)].size(),
                              &image, &depth, PlainPngZlib());
  });
  const double inflating = !haveZlib ? -1 : PerFile(files, [&](int i) {
    z_stream z{};
    if (zlib->inflateInit_(&z, ZLIB_VERSION, int(sizeof z)) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(pixelData[size_t(i)].data());
    z.avail_in = uInt(pixelData[size_t(i)].size());
    z.next_out = inflated.data();
    z.avail_out = uInt(inflated.size());
    const int status = zlib->inflate(&z, Z_FINISH);
    zlib->inflateEnd(&z);
    return status == Z_STREAM_END;
  });
  const double composing = PerFile(files, [&](int) {
    LImage thumbnail;
    return ComposeThumbnail(&thumbnail, decoded, 48);
  });
  printf("kestrova  %d PNG files %dx%d, processor ms a file\n", files, decoded.width, decoded.height);
  printf("kestrova  thumbnail (read, decode, compose): %7.3f ms\n", whole);
  printf("kestrova    file bytes alone:                %7.3f ms\n", reading);
  printf("kestrova    decoding from the bytes:         %7.3f ms\n", decoding);
  printf("kestrova      of which the plain-PNG reader:  %7.3f ms\n", plain);
  printf("kestrova      the platform codec instead:    %7.3f ms\n", platform);
  printf("kestrova      zlib inflate alone:            %7.3f ms\n", inflating);
  printf("kestrova    composing the 64x48 thumbnail:   %7.3f ms\n", composing);
  return whole > 0 ? 0 : 1;
}
