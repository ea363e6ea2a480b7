// A Linux program over Debian's PGF library for the PGF checks: it writes a
// PGF file from raw pixels and reads one back to raw pixels, so that what
// the program writes is read by the library itself and the other way round.
//
//   PgfNativeCheck write WIDTH HEIGHT CHANNELS QUALITY RAW OUT.pgf
//   PgfNativeCheck read IN.pgf RAW      (prints "WIDTH HEIGHT CHANNELS")
//
// Raw pixels: rows top-down without padding, blue, green, red (and alpha).
#include <PGFimage.h>
#include <PGFstream.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool ReadRaw(const char* path, std::vector<UINT8>* bytes) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  UINT8 buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
  fclose(f);
  return true;
}

int Write(int width, int height, int channels, int quality, const char* raw, const char* out) {
  std::vector<UINT8> pixels;
  if (!ReadRaw(raw, &pixels) || pixels.size() != size_t(width) * height * channels) return 2;
  FILE* f = fopen(out, "w+b");
  if (!f) return 2;
  CPGFFileStream stream(fileno(f));
  CPGFImage image;
  PGFHeader header;
  header.width = width;
  header.height = height;
  header.nLevels = 0;
  header.quality = UINT8(quality);
  header.bpp = UINT8(channels * 8);
  header.channels = UINT8(channels);
  header.mode = channels == 4 ? ImageModeRGBA : ImageModeRGBColor;
  header.usedBitsPerChannel = 0;
  try {
    image.SetHeader(header);
    image.ImportBitmap(width * channels, pixels.data(), UINT8(channels * 8));
    UINT32 written = 0;
    image.Write(&stream, &written);
  } catch (IOException& e) {
    fprintf(stderr, "write failed: 0x%x\n", e.error);
    return 1;
  }
  fclose(f);
  return 0;
}

int Read(const char* in, const char* raw) {
  FILE* f = fopen(in, "rb");
  if (!f) return 2;
  CPGFFileStream stream(fileno(f));
  CPGFImage image;
  try {
    image.Open(&stream);
    image.Read();
    const int width = int(image.Width()), height = int(image.Height());
    const int channels = image.Mode() == ImageModeRGBA ? 4 : 3;
    if (image.Mode() != ImageModeRGBA && image.Mode() != ImageModeRGBColor) return 1;
    std::vector<UINT8> pixels(size_t(width) * height * channels);
    image.GetBitmap(width * channels, pixels.data(), UINT8(channels * 8));
    FILE* o = fopen(raw, "wb");
    if (!o || fwrite(pixels.data(), 1, pixels.size(), o) != pixels.size()) return 2;
    fclose(o);
    printf("%d %d %d\n", width, height, channels);
  } catch (IOException& e) {
    fprintf(stderr, "read failed: 0x%x\n", e.error);
    return 1;
  }
  fclose(f);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 8 && std::string(argv[1]) == "write")
    return Write(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), argv[6], argv[7]);
  if (argc == 4 && std::string(argv[1]) == "read") return Read(argv[2], argv[3]);
  fprintf(stderr, "usage: PgfNativeCheck write W H CHANNELS QUALITY RAW OUT | read IN RAW\n");
  return 2;
}
