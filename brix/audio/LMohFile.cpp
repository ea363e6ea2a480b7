/*
 * Decodes a .moh file, from disk or memory, into mono 16-bit sound at 11025 Hz. DecodeMohParts
 * walks the parts and feeds each one in chunks to DecodeMohPart, which writes samples to a
 * temporary part file while a MohPredictor carries the state from chunk to chunk. The part files
 * become the segments of one stream sequence. Damaged or short input ends the sequence early with
 * what was decoded so far.
 */
#include "audio/LMohFile.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "audio/LCompoundStreams.h"
#include "audio/LPcmFileStream.h"
#include "gen/LFile.h"

namespace {

constexpr int32_t kMohRate = 11025;
constexpr uint32_t kMohChunkBytes = 4096;
constexpr int kOutputSamples = 4096;
// Every part holds a file handle while the sequence lives; a damaged count
// of tiny parts must not exhaust them.
constexpr int kMaxParts = 1024;

uint32_t LittleEndian32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A part file of a name no other decoding uses, removed by the system when
// its last handle closes.
LFile CreatePartFile(const wchar_t* folder) {
  wchar_t name[MAX_PATH + 16];
  // The 0 makes the system pick an unused name and create the empty file, hence OPEN_EXISTING
  // below and the delete when that open fails.
  if (!GetTempFileNameW(folder, L"moh", 0, name)) return LFile();
  HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DeleteFileW(name);
    return LFile();
  }
  return LFile(h);
}

}  // namespace

// The sign of the count selects the sample width: -1000 means 1000 wide samples. Negating in 64
// bits keeps the lowest int32_t value from overflowing.
MohPredictor MohPredictor::ForCount(int32_t count) {
  MohPredictor m;
  m.wide = count < 0;
  m.samplesLeft = count < 0 ? uint32_t(-int64_t(count)) : uint32_t(count);
  return m;
}

// Returns the bytes used, which is less than length when the part ends inside the chunk. When the
// bytes run out, the state in m lets the next call go on at the same bit.
uint32_t DecodeMohPart(MohPredictor& m, const uint8_t* chunk, uint32_t length, LFile& output) {
  int16_t buffer[kOutputSamples];
  int filled = 0;
  uint32_t at = 0;
  auto take = [&]() -> bool {
    if (at >= length) return false;
    const uint8_t b = chunk[at++];
    m.checksum = uint8_t(m.checksum + b);
    m.bits = m.bits << 8 | b;
    m.bitCount += 8;
    return true;
  };
  bool starved = false;
  while (m.samplesLeft > 0) {
    if (m.groupLeft == 0) {
      while (m.bitCount < 4 && (starved = !take()) == false) {
      }
      if (starved) break;
      m.bitCount -= 4;
      m.width = int(m.bits >> m.bitCount) & 15;
      m.groupLeft = 8;
    }
    while (m.bitCount < m.width && (starved = !take()) == false) {
    }
    if (starved) break;
    // A residual is stored with an offset of half its range: at width 4 the bits 13 give 13 - 8 =
    // 5. Width 0 takes no bits and leaves 0.
    int32_t r = 0;
    if (m.width > 0) {
      m.bitCount -= m.width;
      const int32_t u = int32_t(m.bits >> m.bitCount) & ((1 << m.width) - 1);
      r = u - (1 << (m.width - 1));
    }
    const int64_t x1 = m.x1;
    const int64_t x2 = m.x2;
    // The coefficients have 8 fraction bits and 128 rounds: c1 = 256, c2 = 128, x1 = 100, x2 = 40
    // give (25600 - 5120 + 128) >> 8 = 80.
    const int64_t p = (m.c1 * x1 + (int64_t(m.c2) - m.c1) * x2 + 128) >> 8;
    const int16_t v = m.wide ? int16_t(p + r) : int16_t(int8_t(p + r));
    // Dividing by the energy keeps each step within 11 either way, and the + 1 avoids a division
    // by zero in silence. With r and x1 both 100 the step is 240000 / 20001 = 11.
    m.c1 = int16_t(m.c1 + 24 * int64_t(r) * x1 / (x1 * x1 + int64_t(r) * r + 1));
    m.c2 = int16_t(m.c2 + 24 * int64_t(r) * x2 / (x2 * x2 + int64_t(r) * r + 1));
    m.x2 = m.x1;
    m.x1 = v;
    if (filled == kOutputSamples) {
      output.Write(buffer, sizeof(buffer));
      filled = 0;
    }
    buffer[filled++] = int16_t(uint16_t(int32_t(v) * (m.wide ? 16 : 128)));
    --m.groupLeft;
    --m.samplesLeft;
  }
  // The checksum byte is read directly, not through take, so it does not count in its own sum. If
  // the chunk ends just before it, it waits for the next call.
  if (m.samplesLeft == 0 && !m.checked && at < length) {
    if (chunk[at++] != m.checksum) m.error = true;
    m.checked = true;
  }
  if (filled) output.Write(buffer, uint32_t(filled * sizeof(int16_t)));
  return at;
}

LSampleStreamRef OpenMohFile(const wchar_t* path) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH) return MakeSampleStreamSequence({});
  return OpenMohFile(path, folder);
}

namespace {

// The bytes of a .moh file in memory, read as the decoding reads the file:
// a read gives what is left up to n, a position past the end reads nothing.
class MohMemoryBytes {
 public:
  MohMemoryBytes(const uint8_t* data, uint64_t size) : data_(data), size_(data ? size : 0) {}
  uint32_t Read(void* buffer, uint32_t n) {
    const uint32_t got = at_ < size_ ? uint32_t(std::min<uint64_t>(n, size_ - at_)) : 0;
    if (got) memcpy(buffer, data_ + at_, got);
    at_ += got;
    return got;
  }
  bool SeekTo(uint64_t position) {
    at_ = position;
    return true;
  }
  bool Skip(int64_t offset) {
    if (offset < 0 && uint64_t(-offset) > at_) return false;
    at_ = uint64_t(int64_t(at_) + offset);
    return true;
  }

 private:
  const uint8_t* data_;
  uint64_t size_;
  uint64_t at_ = 0;
};

// Decodes the parts of the file's bytes (in the file or in memory) into
// part files in the folder.
template <class Bytes>
LSampleStreamRef DecodeMohParts(Bytes& in, const wchar_t* partFolder) {
  std::vector<LSampleSegment> segments;
  uint8_t header[22];
  if (in.Read(header, sizeof(header)) != sizeof(header) ||
      !in.SeekTo(sizeof(header) + uint64_t(LittleEndian32(header + 4)))) {
    return MakeSampleStreamSequence(segments);
  }
  std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kMohChunkBytes]);
  if (!chunk) return MakeSampleStreamSequence(segments);
  for (int i = 0; i < kMaxParts; ++i) {
    uint8_t partHeader[12];
    if (in.Read(partHeader, sizeof(partHeader)) != sizeof(partHeader)) break;
    MohPredictor m = MohPredictor::ForCount(int32_t(LittleEndian32(partHeader + 4)));
    LFile part = CreatePartFile(partFolder);
    if (!part.IsOpen()) break;
    bool stop = false;
    while (!m.Done()) {
      const uint32_t got = in.Read(chunk.get(), kMohChunkBytes);
      const uint32_t used = DecodeMohPart(m, chunk.get(), got, part);
      // The next part's header follows directly: with 4096 bytes read and 1000 used, the input
      // steps back 3096.
      if (got > used) in.Skip(-int64_t(got - used));
      if (m.Done()) break;
      if (got < kMohChunkBytes) {
        stop = true;
        break;
      }
    }
    // A part with a wrong checksum is still kept, but nothing after it is read.
    if (m.error) stop = true;
    part.SeekTo(0);
    LSampleSegment segment;
    segment.stream = LSampleStreamRef::FromPointer(
        new (std::nothrow) LPcmFileStream(LPcmFormat::kInt16LE, kMohRate, part, 1, L_PCM_SIZE_UNKNOWN));
    segments.push_back(segment);
    if (stop) break;
  }
  return MakeSampleStreamSequence(segments);
}

}  // namespace

LSampleStreamRef OpenMohFile(const wchar_t* path, const wchar_t* partFolder) {
  LFile in;
  if (!in.OpenForRead(path, 1000)) return MakeSampleStreamSequence({});
  return DecodeMohParts(in, partFolder);
}

// The data is needed only during the call, since the returned stream reads from the part files.
LSampleStreamRef OpenMohMemory(const void* data, size_t size, const wchar_t* partFolder) {
  MohMemoryBytes in(static_cast<const uint8_t*>(data), size);
  return DecodeMohParts(in, partFolder);
}
