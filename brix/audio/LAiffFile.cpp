/*
 * Opens AIFF and AIFC sound, from disk or from memory, as a PCM sample stream. Both entry points
 * wrap their input in a byte source and share one opener. It walks the chunks into a layout
 * record, turns the 80-bit sample rate into a whole number, picks the sample format from the
 * compression code and bit depth, and seeks to the first sample before it builds the stream.
 * Failures come back as error references whose status tells a malformed file from a coding without
 * a format here.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/LAudioReaders.h"
#include "audio/LPcmFileStream.h"
#include "gen/LByteSource.h"
#include "gen/LMemoryReader.h"

namespace {

constexpr uint32_t kCommonMax = 282;
constexpr int64_t kAiffRateMax = 1000000;

struct AiffLayout {
  bool compressed = false;  // "AIFC"
  uint16_t channels = 0;
  uint32_t frames = 0;
  uint16_t bits = 0;
  uint8_t rate[10] = {};
  char compression[4] = {'N', 'O', 'N', 'E'};
  // Can lie past the end of the file, because the offset is taken as stated; dataBytes is then 0.
  uint64_t dataStart = 0;
  uint64_t dataBytes = 0;  // what the sound data chunk holds after its offset, within the file
};

// Walks the chunks for the common and the sound data chunk, in either order.
uint8_t ReadAiffLayout(LByteSource& file, AiffLayout* layout) {
  uint8_t head[12];
  if (!file.ReadExactly(head, 12)) return L_STREAM_FORMAT_DEFAULTED;
  if (memcmp(head, "FORM", 4) != 0) return L_STREAM_FORMAT_DEFAULTED;
  if (memcmp(head + 8, "AIFC", 4) == 0) {
    layout->compressed = true;
  } else if (memcmp(head + 8, "AIFF", 4) != 0) {
    return L_STREAM_FORMAT_DEFAULTED;
  }
  const uint64_t fileSize = file.GetSize();
  uint64_t at = 12;
  bool haveCommon = false, haveSound = false;
  // The bound on at also keeps fileSize - body below from wrapping under zero.
  while (!(haveCommon && haveSound) && at + 8 <= fileSize) {
    if (!file.SeekTo(at) || !file.ReadExactly(head, 8)) break;
    LMemoryReader chunk;
    chunk.Init(head + 4, 4);
    const uint64_t size = chunk.ReadU32BE();
    const uint64_t body = at + 8;
    const uint64_t inFile = std::min(size, fileSize - body);
    if (!haveCommon && memcmp(head, "COMM", 4) == 0) {
      uint8_t common[kCommonMax];
      const uint32_t want = uint32_t(std::min<uint64_t>(inFile, kCommonMax));
      // Channels, frame count, bit depth and rate take 2 + 4 + 2 + 10 = 18 bytes; the compression
      // code of AIFC brings that to 22.
      if (want < 18 || !file.ReadExactly(common, want)) return L_STREAM_FORMAT_DEFAULTED;
      LMemoryReader reader;
      reader.Init(common, want);
      layout->channels = reader.ReadU16BE();
      layout->frames = reader.ReadU32BE();
      layout->bits = reader.ReadU16BE();
      reader.Read(layout->rate, 10);
      if (layout->compressed) {
        if (want < 22) return L_STREAM_FORMAT_DEFAULTED;
        reader.Read(layout->compression, 4);
      }
      haveCommon = true;
    } else if (!haveSound && memcmp(head, "SSND", 4) == 0) {
      uint8_t fields[8];
      if (inFile < 8 || !file.ReadExactly(fields, 8)) return L_STREAM_FORMAT_DEFAULTED;
      LMemoryReader reader;
      reader.Init(fields, 8);
      // The offset skips the bytes before the first sample (block alignment
      // of the writer); they are not sound.
      const uint64_t offset = reader.ReadU32BE();
      const uint64_t samples = body + 8 + offset;
      layout->dataStart = samples;
      // With body at 100, 1008 bytes in the chunk and offset 0, the samples start at 108 and 1000
      // bytes remain. An offset reaching past the chunk leaves 0 instead of a wrapped difference.
      layout->dataBytes = samples >= body + inFile ? 0 : body + inFile - samples;
      haveSound = true;
    }
    // Chunks are padded to an even length, so a size of 23 moves on by 24. A declared size that
    // runs past the file ends the loop.
    at = body + size + (size & 1);
  }
  if (!haveCommon || !haveSound) return L_STREAM_FORMAT_DEFAULTED;
  return L_STREAM_GOOD;
}

bool CompressionIs(const AiffLayout& layout, const char* a, const char* b = nullptr) {
  return memcmp(layout.compression, a, 4) == 0 || (b && memcmp(layout.compression, b, 4) == 0);
}

// The reader member for the layout; false for a coding without one.
bool ChooseFormat(const AiffLayout& layout, LPcmFormat* format) {
  const int bytes = (layout.bits + 7) / 8;
  // Keeps the table index within 0 to 3: 12 bits need 2 bytes and take entry 1, while 0 bits would
  // give -1. The float and G.711 codings below ignore the bit depth.
  const bool integer = layout.bits >= 1 && layout.bits <= 32;
  if (!layout.compressed || CompressionIs(layout, "NONE", "twos")) {
    static const LPcmFormat kBig[] = {LPcmFormat::kSigned8, LPcmFormat::kInt16BE, LPcmFormat::kInt24BE,
                                      LPcmFormat::kInt32BE};
    if (!integer) return false;
    *format = kBig[bytes - 1];
    return true;
  }
  if (CompressionIs(layout, "sowt")) {
    static const LPcmFormat kLittle[] = {LPcmFormat::kSigned8, LPcmFormat::kInt16LE, LPcmFormat::kInt24LE,
                                         LPcmFormat::kInt32LE};
    if (!integer) return false;
    *format = kLittle[bytes - 1];
    return true;
  }
  if (CompressionIs(layout, "fl32", "FL32")) {
    *format = LPcmFormat::kFloat32BE;
    return true;
  }
  if (CompressionIs(layout, "fl64", "FL64")) {
    *format = LPcmFormat::kFloat64BE;
    return true;
  }
  if (CompressionIs(layout, "alaw", "ALAW")) {
    *format = LPcmFormat::kALaw;
    return true;
  }
  if (CompressionIs(layout, "ulaw", "ULAW")) {
    *format = LPcmFormat::kMuLaw;
    return true;
  }
  return false;
}

}  // namespace

// The ten bytes are a sign and a 15-bit exponent, then a 64-bit mantissa, high byte first. For 40
// 0E AC 44 followed by zeros the exponent is 16398, the shift 48, and the mantissa shifted down
// gives 44100. Zero stands for a rate that is negative, infinite, not a number or out of range.
int64_t AiffExtendedToRate(const uint8_t* extended) {
  const int exponent = (extended[0] & 0x7F) << 8 | extended[1];
  if (extended[0] & 0x80) return 0;
  uint64_t mantissa = 0;
  for (int i = 0; i < 8; ++i) mantissa = mantissa << 8 | extended[2 + i];
  if (mantissa == 0 || exponent == 0x7FFF) return 0;
  // value = mantissa x 2^(exponent - 16383 - 63)
  const int shift = 16383 + 63 - exponent;
  if (shift <= 32) return 0;      // at least 2^31
  if (shift >= 64 + 1) return 0;  // below 0.5
  // Shifting a 64-bit value by 64 is undefined in C++, so that case is set to 0 by hand; the half
  // bit can still round it up to 1.
  const uint64_t whole = shift >= 64 ? 0 : mantissa >> shift;
  const uint64_t half = (mantissa >> (shift - 1)) & 1;
  const uint64_t rate = whole + half;
  return rate > 0x7FFFFFFF ? 0 : int64_t(rate);
}

namespace {

LSampleStreamRef OpenAiffBytes(LByteSource& file) {
  AiffLayout layout;
  const uint8_t status = ReadAiffLayout(file, &layout);
  if (status != L_STREAM_GOOD) return LSampleStreamRef::Error(status);
  const int64_t rate = AiffExtendedToRate(layout.rate);
  if (rate < 1 || rate > kAiffRateMax || layout.channels < 1 || layout.channels > 255) {
    return LSampleStreamRef::Error(L_STREAM_FORMAT_DEFAULTED);
  }
  LPcmFormat format;
  if (!ChooseFormat(layout, &format)) return LSampleStreamRef::Error(L_STREAM_UNSUPPORTED_CODING);
  // The common chunk counts the frames; G.711 samples are one byte each
  // whatever sample size it states.
  const uint64_t declared = uint64_t(layout.frames) * layout.channels * PcmBytesPerSample(format);
  // The smallest of the stated length, the bytes present and the largest signed 32-bit value wins,
  // so a truncated file is opened with what it holds.
  const uint64_t dataSize = std::min<uint64_t>({declared, layout.dataBytes, 0x7FFFFFFF});
  if (!file.SeekTo(layout.dataStart > file.GetSize() ? file.GetSize() : layout.dataStart)) {
    return LSampleStreamRef::Error(L_STREAM_FORMAT_DEFAULTED);
  }
  return LSampleStreamRef::FromPointer(
      new (std::nothrow) LPcmFileStream(format, int32_t(rate), file, layout.channels, uint32_t(dataSize)));
}

}  // namespace

LSampleStreamRef OpenAiffFile(const wchar_t* path) {
  LFile file = LFile::InitOpenShared(path);
  if (!file.IsOpen()) return LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN);
  LByteSource bytes(file);
  return OpenAiffBytes(bytes);
}

LSampleStreamRef OpenAiffMemory(const void* data, size_t size) {
  LByteSource bytes = LByteSource::CopyOf(data, size);
  if (!bytes.IsOpen()) return LSampleStreamRef::Error(L_STREAM_OUT_OF_MEMORY);
  return OpenAiffBytes(bytes);
}
