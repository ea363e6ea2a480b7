/*
 * Conversions between frame rates, durations, time bases and aspect ratios, followed by a small
 * reader for AVI headers. Most of the ratio functions build wide integer products or fractions and
 * let ReduceRational64 bring them down to 32-bit terms. The AVI part walks RIFF chunks:
 * ReadAviVideoHeader loads the start of a file and passes it to ReadAviVideoHeaderFrom, which
 * checks the fixed opening and searches the stream lists for the video handler. Unusable input is
 * answered with a marker value such as 0/0, 1/1 or handler -1.
 */
#include "media/LMediaFormat.h"

#include "gen/LNumbers.h"

// Divides both terms by their common divisor in place: 1920/1080 has the divisor 120 and becomes
// 16/9. A zero denominator is left as it is.
void ReduceFraction(LRational* ratio) {
  if (!ratio || ratio->den == 0) return;
  // A 64-bit divisor: that of INT32_MIN and itself, 2^31, does not fit 32 bits.
  const int64_t a = static_cast<int64_t>(GreatestCommonDivisor(ratio->num, ratio->den));
  if (a == 0) return;
  ratio->num = static_cast<int32_t>(ratio->num / a);
  ratio->den = static_cast<int32_t>(ratio->den / a);
}

#include <cmath>
#include <cstring>

#include "gen/LArray.h"
#include "gen/LFile.h"
#include "gen/LMediaRoutines.h"
#include "gen/LMemoryReader.h"
#include "gen/LPath.h"
#include "image/LImage.h"
#include "image/LPixelFormat.h"

namespace {

// Rates this close to zero are treated as zero before a division.
constexpr double kTolerance = 2.220446049250313e-16;  // 2^-52

LRational FromRatio(LRatio32 r) { return LRational{r.num, r.den}; }

}  // namespace

// Rounds to the nearest millisecond: at 30 fps frame 1 is at 33 and frame 2 at 67.
int FrameIndexToMs(int64_t frame, double fps) {
  if (std::fabs(fps) <= kTolerance) return 0;
  return static_cast<int>(std::floor(static_cast<double>(frame) * 1000.0 / fps + 0.5));
}

// The duration is in units of 100 ns, rounded to the nearest: 24000/1001 fps gives 417083.
int64_t FpsToFrameDuration(double fps) {
  if (std::fabs(fps) <= kTolerance) return 0;
  return static_cast<int64_t>(10000000.0 / fps + 0.5);
}

// The listed durations are rounded, so a plain division would miss the exact rate; 333333 would
// come out slightly above 30. Zero also means 30 here, which keeps it away from the division.
double FrameDurationToFps(int64_t units) {
  switch (units) {
    case 0:
    case 333333: return 30.0;
    case 166667: return 60.0;
    case 200000: return 50.0;
    case 333667: return 30000.0 / 1001.0;
    case 400000: return 25.0;
    case 416667: return 24.0;
    case 417083: return 24000.0 / 1001.0;
    default: return 10000000.0 / static_cast<double>(units);
  }
}

LRational DoubleToRational(double value, int32_t max) {
  // Not-a-number becomes 0/0, and a value beyond the 32-bit range becomes 1/0 or -1/0. Callers
  // have to check for a zero denominator.
  if (std::isnan(value)) return LRational{0, 0};
  if (std::fabs(value) > 2147483647.0 + 3.0) return LRational{value < 0 ? -1 : 1, 0};
  // Scale the value to a 61-bit integer fraction, then take the closest
  // fraction whose terms fit.
  int exponent = 0;
  std::frexp(value, &exponent);
  // The denominator shrinks by one bit for each doubling of the value above 1, so the scaled
  // numerator stays within 64 bits. For 25 the exponent is 4 and the denominator 2^57.
  exponent = exponent - 1 > 0 ? exponent - 1 : 0;
  const int64_t den = int64_t{1} << (61 - exponent);
  LRatio32 r = ReduceRational64(std::llrint(value * static_cast<double>(den)), den, max);
  // A nonzero value that lost a term under a tight limit, such as one too small for it, gets a
  // second try with the full 32-bit range.
  if ((!r.num || !r.den) && value != 0 && max > 0 && max < 2147483647)
    r = ReduceRational64(static_cast<int64_t>(std::floor(value * static_cast<double>(den) + 0.5)), den, 2147483647);
  return FromRatio(r);
}

LRational FpsToTimeBase(double fps) {
  LRational base = DoubleToRational(1.0 / fps, 1001000);
  // A denominator this large means the rate is no simple fraction, so it is cut to hundredths:
  // 59.9401 gives 10000/599401 at first, then 59.94 gives 50/2997.
  if (base.den > 65535) {
    const double hundredths = static_cast<int64_t>(fps * 100.0) * 0.01;
    base = DoubleToRational(1.0 / hundredths, 1001000);
  }
  // Also catches a rate of zero, whose reciprocal is infinite and comes back as 1/0.
  if (base.num == 0 || base.den == 0) base = DoubleToRational(1.0 / 30.0, 1001000);
  return base;
}

LRational GetDisplayAspectRatio(const LImageInfo& header) {
  if (header.width == 0 || header.height == 0) return LRational{0, 0};
  int64_t num = header.width;
  int64_t den = header.height;
  // Without a pixel aspect the pixels count as square. With 16/15, a 720x576 picture gives
  // 11520/8640, which reduces to 4/3.
  if (header.aspectNumerator != 0 && header.aspectDenominator != 0) {
    num *= header.aspectNumerator;
    den *= header.aspectDenominator;
  }
  return FromRatio(ReduceRational64(num, den, 2147483647));
}

bool HasSameDisplayAspect(const LImageInfo& a, const LImageInfo& b) {
  const LRational x = GetDisplayAspectRatio(a);
  const LRational y = GetDisplayAspectRatio(b);
  // Comparing term by term works because both ratios are fully reduced. Two pictures without a
  // size both give 0/0 and count as equal.
  return x.num == y.num && x.den == y.den;
}

// The reverse of GetDisplayAspectRatio: 720x576 shown at 4:3 gives 2304/2160, which is 16/15.
// Square pixels are the answer for zero input and for a size that already has the wanted shape.
LRational SampleAspectForDisplay(int width, int height, int darNum, int darDen) {
  if (darNum == 0 || darDen == 0 || width == 0 || height == 0) return LRational{1, 1};
  if (static_cast<int64_t>(width) * darDen == static_cast<int64_t>(height) * darNum) return LRational{1, 1};
  const LRatio32 r = ReduceRational64(static_cast<int64_t>(darNum) * height, static_cast<int64_t>(darDen) * width,
                                      2147483647);
  // Terms of 256 and more are given up in favour of square pixels.
  if (r.num >= 256 || r.den >= 256 || r.num <= -256 || r.den <= -256) return LRational{1, 1};
  return FromRatio(r);
}

// The fallback is used only for a ratio with a zero term. A result that is not positive or exceeds
// 32 bits gives 0 instead, and fractions are cut off.
int ScaleByRatio(int fallback, int value, int num, int den) {
  if (num == 0 || den == 0) return fallback;
  const int64_t scaled = static_cast<int64_t>(value) * num / den;
  return scaled > 0 && scaled <= 2147483647 ? static_cast<int>(scaled) : 0;
}

int64_t GetFrameByteSize(int width, int height, int format) {
  if (format == L_PIXEL_FORMAT_I420 || format == L_PIXEL_FORMAT_I420_FULL)
    return static_cast<int64_t>(width) * height + 2 * static_cast<int64_t>((width + 1) >> 1) * ((height + 1) >> 1);
  return static_cast<int64_t>(GetDefaultStride(width, format)) * height;
}

namespace {

// Puts the first letter in the lowest byte, so that a tag compares equal to what ReadU32LE returns
// for it.
uint32_t RiffTag(const char* t) {
  return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) | static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
}

uint32_t UpperTag(uint32_t tag) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t c = (tag >> (8 * i)) & 0xFF;
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    out |= c << (8 * i);
  }
  return out;
}

// The handler of the first video stream header among the "strl" lists of
// the header list [start, end); -1 when there is none.
int32_t FindVideoHandler(LMemoryReader& reader, uint64_t start, uint64_t end) {
  uint64_t at = start;
  while (at + 12 <= end) {
    reader.SetPosition(at);
    const uint32_t id = reader.ReadU32LE();
    const uint64_t size = reader.ReadU32LE();
    // Chunks are padded to an even length, and the padding byte is not part of the size. Computing
    // in 64 bits keeps a huge size from wrapping, and each step moves on by at least eight bytes,
    // so the walk ends.
    const uint64_t next = at + 8 + size + (size & 1);
    if (id == RiffTag("LIST") && size >= 4 && reader.ReadU32LE() == RiffTag("strl")) {
      // A list that claims to reach past the end is searched only up to the end.
      const uint64_t listEnd = next < end ? at + 8 + size : end;
      uint64_t inner = at + 12;
      while (inner + 8 <= listEnd) {
        reader.SetPosition(inner);
        const uint32_t innerId = reader.ReadU32LE();
        const uint64_t innerSize = reader.ReadU32LE();
        // Eight bytes of content are needed, four for the stream type and four for the handler.
        if (innerId == RiffTag("strh") && innerSize >= 8 && inner + 16 <= listEnd) {
          if (reader.ReadU32LE() == RiffTag("vids")) {
            const uint32_t handler = reader.ReadU32LE();
            return reader.Failed() ? -1 : static_cast<int32_t>(UpperTag(handler));
          }
        }
        inner += 8 + innerSize + (innerSize & 1);
      }
    }
    if (reader.Failed()) return -1;
    at = next;
  }
  return -1;
}

}  // namespace

// Expects the RIFF header, the header list and the main header in exactly this order. Anything
// else, including a file without a video stream, returns the result with handler -1, so that is
// the field to test.
LAviVideoHeader ReadAviVideoHeaderFrom(const uint8_t* data, size_t size) {
  const LAviVideoHeader none{0, 0, 0, -1};
  LMemoryReader reader;
  if (!data || !reader.Init(data, size)) return none;
  if (reader.ReadU32LE() != RiffTag("RIFF")) return none;
  reader.ReadU32LE();
  if (reader.ReadU32LE() != RiffTag("AVI ") || reader.ReadU32LE() != RiffTag("LIST")) return none;
  const uint64_t listSize = reader.ReadU32LE();
  if (reader.ReadU32LE() != RiffTag("hdrl") || reader.ReadU32LE() != RiffTag("avih")) return none;
  const uint64_t mainSize = reader.ReadU32LE();
  // The fields read below span 40 bytes: 4 for the frame time, 28 skipped, and 4 each for width
  // and height.
  if (reader.Failed() || mainSize < 40) return none;
  const uint64_t mainStart = reader.GetPosition();
  LAviVideoHeader header;
  header.microsecondsPerFrame = reader.ReadI32LE();
  reader.Skip(28);
  header.width = reader.ReadI32LE();
  header.height = reader.ReadI32LE();
  if (reader.Failed()) return none;
  // The list's content starts at byte 20, after the 12-byte RIFF header and the list's own tag and
  // size. Both the list and the available data limit the search.
  const uint64_t listEnd = 20 + listSize;
  header.handler = FindVideoHandler(reader, mainStart + mainSize + (mainSize & 1), listEnd < size ? listEnd : size);
  if (header.handler == -1) return none;
  return header;
}

LAviVideoHeader ReadAviVideoHeader(const wchar_t* path) {
  const LAviVideoHeader none{0, 0, 0, -1};
  LFile file = LFile::OpenForReadNoRetry(path);
  if (!file.IsOpen()) return none;
  // The header list comes first; its size bounds the read.
  uint8_t start[24];
  if (file.Read(start, sizeof(start)) != sizeof(start)) return none;
  uint32_t listSize;
  std::memcpy(&listSize, start + 16, 4);
  // The read covers the 20 bytes before the list content plus the content, capped at 16 MiB so
  // that a wrong size cannot demand a huge buffer.
  const uint32_t want = listSize > (16u << 20) ? (16u << 20) : listSize + 20;
  if (want < sizeof(start)) return none;
  LArray<uint8_t> bytes(want);
  if (!bytes.data) return none;
  std::memcpy(bytes.data, start, sizeof(start));
  const uint32_t rest = want > sizeof(start) ? want - static_cast<uint32_t>(sizeof(start)) : 0;
  const uint32_t got = rest ? file.Read(bytes.data + sizeof(start), rest) : 0;
  // A short read is no error here; the parser is told how many bytes really arrived.
  return ReadAviVideoHeaderFrom(bytes.data, sizeof(start) + got);
}

// Goes through the top-level chunks of a file named .avi, in upper or lower case, until it meets a
// RIFF chunk of type AVIX. Only twelve bytes are read per chunk. Running out of file ends the
// search with false.
bool IsOpenDmlAvi(const wchar_t* path) {
  if (!path) return false;
  const size_t n = wcslen(path);
  if (n < 4 || _wcsicmp(path + n - 4, L".avi") != 0) return false;
  LFile file = LFile::OpenForReadNoRetry(path);
  if (!file.IsOpen()) return false;
  LARGE_INTEGER at{};
  for (;;) {
    if (!SetFilePointerEx(file.Handle(), at, nullptr, FILE_BEGIN)) return false;
    uint8_t header[12];
    if (file.Read(header, sizeof(header)) != sizeof(header)) return false;
    uint32_t id, size, form;
    std::memcpy(&id, header, 4);
    std::memcpy(&size, header + 4, 4);
    std::memcpy(&form, header + 8, 4);
    if (id == RiffTag("RIFF") && form == RiffTag("AVIX")) return true;
    if (size < 5) return false;
    // The position is 64-bit because the chunks together can exceed 4 GB.
    at.QuadPart += 8 + static_cast<int64_t>(size) + (size & 1);
  }
}
