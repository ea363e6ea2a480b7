/*
 * Opens AU sound, from disk or from memory, as a PCM sample stream. One shared opener checks the
 * magic, whose spelling also settles the byte order of the header, reads five 32-bit fields, maps
 * the encoding number to a sample format and seeks to the data. A header out of range and an
 * encoding without a format give different error statuses.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "audio/LAudioReaders.h"
#include "audio/LPcmFileStream.h"
#include "gen/LByteSource.h"
#include "gen/LMemoryReader.h"

namespace {

constexpr uint32_t kHeaderBytes = 24;
constexpr char kBlockFileMark[] = "AudacityBlockFile112";
constexpr uint32_t kBlockFileMarkBytes = 20;
constexpr uint32_t kAuRateMax = 1000000;

// The same number means a different byte order in a block file: 3 is little-endian 16-bit there
// and big-endian elsewhere. On false the format is left unset.
bool FormatOfEncoding(bool blockFile, uint32_t encoding, LPcmFormat* format) {
  if (blockFile) {
    switch (encoding) {
      case 3: *format = LPcmFormat::kInt16LE; return true;
      case 4: *format = LPcmFormat::kInt24LE; return true;
      case 6: *format = LPcmFormat::kFloat32LE; return true;
      default: return false;
    }
  }
  switch (encoding) {
    case 1: *format = LPcmFormat::kMuLaw; return true;
    case 2: *format = LPcmFormat::kSigned8; return true;
    case 3: *format = LPcmFormat::kInt16BE; return true;
    case 4: *format = LPcmFormat::kInt24BE; return true;
    case 5: *format = LPcmFormat::kInt32BE; return true;
    case 6: *format = LPcmFormat::kFloat32BE; return true;
    case 7: *format = LPcmFormat::kFloat64BE; return true;
    case 27: *format = LPcmFormat::kALaw; return true;
    default: return false;
  }
}

LSampleStreamRef OpenAuBytes(LByteSource& file) {
  uint8_t head[kHeaderBytes + kBlockFileMarkBytes] = {};
  if (!file.ReadExactly(head, kHeaderBytes)) return LSampleStreamRef::Error(L_STREAM_FORMAT_DEFAULTED);
  const bool little = memcmp(head, "dns.", 4) == 0;
  if (!little && memcmp(head, ".snd", 4) != 0) return LSampleStreamRef::Error(L_STREAM_FORMAT_DEFAULTED);
  // Only the little-endian block files carry the mark; a short file simply
  // lacks it.
  const bool blockFile = little && file.ReadExactly(head + kHeaderBytes, kBlockFileMarkBytes) &&
                         memcmp(head + kHeaderBytes, kBlockFileMark, kBlockFileMarkBytes) == 0;
  LMemoryReader reader;
  // Skips the four magic bytes, leaving 20 for the five fields, which are offset, size, encoding,
  // rate and channels in that order.
  reader.Init(head + 4, kHeaderBytes - 4);
  uint32_t values[5];
  for (uint32_t& v : values) v = little ? reader.ReadU32LE() : reader.ReadU32BE();
  const uint32_t dataOffset = values[0], dataSize = values[1], encoding = values[2], rate = values[3],
                 channels = values[4];
  const uint64_t fileSize = file.GetSize();
  // An offset no greater than the file size keeps the subtraction for inFile from wrapping.
  if (dataOffset < kHeaderBytes || dataOffset > fileSize || rate < 1 || rate > kAuRateMax || channels < 1 ||
      channels > 255) {
    return LSampleStreamRef::Error(L_STREAM_FORMAT_DEFAULTED);
  }
  LPcmFormat format;
  if (!FormatOfEncoding(blockFile, encoding, &format)) return LSampleStreamRef::Error(L_STREAM_NO_DECODER);
  // An unknown size (all ones, as a writer to a pipe leaves it) or one past
  // the file's end reads what the file holds.
  const uint64_t inFile = fileSize - dataOffset;
  // For a declared size of 0xFFFFFFFF, an offset of 24 and a file of 1024 bytes this gives 1000.
  const uint32_t size = uint32_t(std::min<uint64_t>({uint64_t(dataSize), inFile, 0x7FFFFFFF}));
  // Needed because the test for the mark may have read past the header, and the data need not
  // follow it directly.
  if (!file.SeekTo(dataOffset)) return LSampleStreamRef::Error(L_STREAM_FORMAT_DEFAULTED);
  return LSampleStreamRef::FromPointer(new (std::nothrow)
                                           LPcmFileStream(format, int32_t(rate), file, int(channels), size));
}

}  // namespace

LSampleStreamRef OpenAuFile(const wchar_t* path) {
  LFile file = LFile::InitOpenShared(path);
  if (!file.IsOpen()) return LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN);
  LByteSource bytes(file);
  return OpenAuBytes(bytes);
}

LSampleStreamRef OpenAuMemory(const void* data, size_t size) {
  LByteSource bytes = LByteSource::CopyOf(data, size);
  if (!bytes.IsOpen()) return LSampleStreamRef::Error(L_STREAM_OUT_OF_MEMORY);
  return OpenAuBytes(bytes);
}
