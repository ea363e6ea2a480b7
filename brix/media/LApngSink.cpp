/*
 * Writes frames to disk as an animated PNG. WriteFrame encodes each picture as a still PNG in
 * memory, CopyFramePng moves its compressed data into the file behind a control chunk, and Finish
 * fills in what is known only at the end. A frame's duration shows when the next one arrives, so
 * its control chunk goes out with delay 0 and is overwritten later at the position kept for it.
 * The first failed write sets writeFailed_, which blocks all further output.
 */
#include "media/LApngSink.h"

#include <cstring>

#include "gen/LCancelCheck.h"
#include "gen/LMemoryReader.h"
#include "gen/LStream.h"
#include "image/LImageFile.h"
#include "image/LPixelFormat.h"

namespace {

const uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kControlDataSize = 26;
constexpr uint32_t kHeaderDataSize = 13;

// The cast drops the fraction: 30 frames per second give 33 ms.
int32_t ApngFrameDurationMs(double fps) { return fps > 0 ? int32_t(1000.0 / fps) : 0; }

// The CRC-32 of PNG chunks (reflected 0xEDB88320), continued from crc.
struct PngCrcTable {
  uint32_t entries[256];
  PngCrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[i] = c;
    }
  }
};

// The inversions at both ends cancel out between calls, so a chunk can be summed in pieces: start
// with 0 and pass each result on to the next call.
uint32_t PngCrcUpdate(uint32_t crc, const void* data, size_t n) {
  static const PngCrcTable crcTable;
  const uint32_t* table = crcTable.entries;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void PutApngBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// One chunk of an encoded PNG: where its data lies in the block.
struct PngChunk {
  char type[4];
  const uint8_t* data;
  uint32_t size;
};

// Walks the chunks after the signature up to "IEND"; false when a chunk
// runs past the block or the block ends without "IEND".
template <typename Visit>
bool WalkPngChunks(const uint8_t* png, size_t size, Visit visit) {
  if (size < 8 || memcmp(png, kPngSignature, 8) != 0) return false;
  LMemoryReader reader;
  if (!reader.Init(png, size)) return false;
  reader.SetPosition(8);
  for (;;) {
    const uint32_t length = reader.ReadU32BE();
    PngChunk chunk;
    if (reader.Read(chunk.type, 4) != 4 || reader.Failed()) return false;
    // Added in 64 bits, because a length near 0xFFFFFFFF would wrap in 32 and pass the test. The 4
    // bytes are the chunk's CRC.
    if (uint64_t(length) + 4 > reader.remaining) return false;
    chunk.data = png + reader.GetPosition();
    chunk.size = length;
    reader.Skip(int64_t(length) + 4);
    if (!visit(chunk)) return false;
    if (memcmp(chunk.type, "IEND", 4) == 0) return true;
  }
}

}  // namespace

// Rounds to the nearest unit: 40 ms gives 40/1000, while 70000 ms does not fit 16 bits and becomes
// 7000/100. Negative delays count as 0.
void GetApngDelayFraction(int64_t ms, uint16_t* numerator, uint16_t* denominator) {
  if (ms < 0) ms = 0;
  // Milliseconds first; a delay that would wrap the 16-bit numerator keeps
  // its length in the first coarser unit that holds it.
  for (const int64_t unitMs : {1, 10, 100}) {
    const int64_t count = (ms + unitMs / 2) / unitMs;
    if (count <= 0xFFFF) {
      *numerator = uint16_t(count);
      *denominator = uint16_t(1000 / unitMs);
      return;
    }
  }
  // Reached from 6553550 ms on; whole seconds are then capped at 65535.
  const int64_t seconds = (ms + 500) / 1000;
  *numerator = uint16_t(seconds > 0xFFFF ? 0xFFFF : seconds);
  *denominator = 1;
}

LApngSink::LApngSink(const LVideoFormat& format, const wchar_t* path) {
  format_ = format;
  LImageInfo& info = format_.frameFormat;
  info.SetFormat(L_PIXEL_FORMAT_BGRA32, info.width, info.height);
  stream_.Reset(new LFileWriteStream);
  if (!path || !stream_->File().Create(path) || !Write(kPngSignature, 8)) {
    status_ = L_SOURCE_UPSTREAM_FAILED;
    return;
  }
  // Length and type stay as set here; CopyFramePng sets the other fields anew for each frame.
  control_.length = kControlDataSize;
  memcpy(control_.type, "fcTL", 4);
  control_.width = uint32_t(info.width);
  control_.height = uint32_t(info.height);
  control_.delayDen = 1000;
}

// Completes a file whose owner did not call Finish; after an earlier Finish this does nothing.
LApngSink::~LApngSink() { Finish(nullptr); }

bool LApngSink::Write(const void* data, uint32_t n) {
  if (writeFailed_) return false;
  if (stream_->File().Write(data, n) != n) writeFailed_ = true;
  return !writeFailed_;
}

bool LApngSink::WriteChunk(const char type[4], const uint8_t* data, uint32_t size) {
  uint8_t head[8];
  PutApngBe32(head, size);
  memcpy(head + 4, type, 4);
  uint8_t tail[4];
  PutApngBe32(tail, PngCrcUpdate(PngCrcUpdate(0, type, 4), data, size));
  return Write(head, 8) && (size == 0 || Write(data, size)) && Write(tail, 4);
}

// The chunk bytes of control_ (38 in all) with a fresh CRC.
bool LApngSink::WriteFrameControl() {
  // The bytes are swapped in a copy, since control_ must keep its values for the later rewrite.
  LApngFrameControl chunk = control_;
  SwapFrameControlChunk(&chunk);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&chunk);
  // The sum covers the type and the 26 data bytes, but not the length in front of them.
  const uint32_t crc = PngCrcUpdate(0, bytes + 4, 4 + kControlDataSize);
  PutApngBe32(reinterpret_cast<uint8_t*>(&chunk.crc), crc);
  return Write(&chunk, sizeof chunk);
}

// Overwrites the latest frame's control chunk in place and returns to the end of the file. It must
// run while control_ still describes that frame, so before CopyFramePng fills in the next one.
bool LApngSink::RewriteFrameControl(int64_t delayMs) {
  GetApngDelayFraction(delayMs, &control_.delayNum, &control_.delayDen);
  LFile& file = stream_->File();
  const uint64_t end = file.Tell();
  if (!file.SeekTo(controlPosition_) || !WriteFrameControl() || !file.SeekTo(end)) writeFailed_ = true;
  return !writeFailed_;
}

bool LApngSink::CopyFramePng(const uint8_t* png, size_t size, int32_t width, int32_t height, int32_t time) {
  // A first pass checks the layout and sums the image data, which goes out
  // as one chunk.
  uint64_t dataSize = 0;
  const uint8_t* header = nullptr;
  const bool valid = WalkPngChunks(png, size, [&](const PngChunk& chunk) {
    if (memcmp(chunk.type, "IHDR", 4) == 0) {
      if (chunk.size != kHeaderDataSize || header) return false;
      header = chunk.data;
    } else if (memcmp(chunk.type, "IDAT", 4) == 0) {
      dataSize += chunk.size;
    }
    return true;
  });
  // The limit leaves room for the 4 sequence bytes of an "fdAT" chunk, as PNG chunk lengths must
  // stay below 2^31.
  if (!valid || !header || dataSize == 0 || dataSize > 0x7FFFFFF0u) return false;
  // Every frame's data is read with the first frame's header: the depth,
  // colour type, compression, filter and interlace must agree.
  if (frameCount_ > 0 && memcmp(header + 8, header_ + 8, 5) != 0) return false;

  LFile& file = stream_->File();
  if (frameCount_ == 0) {
    memcpy(header_, header, kHeaderDataSize);
    if (!WriteChunk("IHDR", header, kHeaderDataSize)) return false;
    actlPosition_ = file.Tell();
    // Holds the place of the "acTL" chunk (8 bytes of head, 8 of data, 4 of CRC), which must
    // precede the image data although the frame count is not known yet.
    const uint8_t reserved[20] = {};
    if (!Write(reserved, sizeof reserved)) return false;
  } else if (!RewriteFrameControl(int64_t(time) - lastTime_)) {
    return false;
  }

  // Control and "fdAT" chunks share one running number, and "IDAT" takes none: the first frame
  // uses 0, the second 1 and 2, the third 3 and 4.
  control_.sequence = sequence_++;
  control_.width = uint32_t(width);
  control_.height = uint32_t(height);
  control_.xOffset = 0;
  control_.yOffset = 0;
  control_.delayNum = 0;
  control_.delayDen = 1000;
  control_.dispose = 0;
  control_.blend = 0;
  controlPosition_ = file.Tell();
  if (!WriteFrameControl()) return false;

  const bool first = frameCount_ == 0;
  const char* type = first ? "IDAT" : "fdAT";
  uint8_t head[12];
  const uint32_t chunkSize = uint32_t(dataSize) + (first ? 0 : 4);
  PutApngBe32(head, chunkSize);
  memcpy(head + 4, type, 4);
  uint32_t headBytes = 8;
  if (!first) {
    PutApngBe32(head + 8, sequence_++);
    headBytes = 12;
  }
  // Starts at the type, so for "fdAT" the sequence number is summed too.
  uint32_t crc = PngCrcUpdate(0, head + 4, headBytes - 4);
  if (!Write(head, headBytes)) return false;
  const bool copied = WalkPngChunks(png, size, [&](const PngChunk& chunk) {
    if (memcmp(chunk.type, "IDAT", 4) != 0) return true;
    crc = PngCrcUpdate(crc, chunk.data, chunk.size);
    return Write(chunk.data, chunk.size);
  });
  uint8_t tail[4];
  PutApngBe32(tail, crc);
  return copied && Write(tail, 4);
}

bool LApngSink::WriteFrame(LCancelCheck*, LVideoFrame* frame) {
  if (HasFailed() || finished_ || writeFailed_ || !frame || !frame->image.IsValid()) return false;
  LByteBlock png;
  // A failed encoding has not touched the file, so later frames are still accepted.
  if (!SaveImageToMemoryAsPng(frame->image, &png)) {
    free(png.data);
    return false;
  }
  const bool written = CopyFramePng(png.data, png.length, frame->image.width, frame->image.height, frame->time);
  free(png.data);
  if (!written) {
    // The file may now end in a partial chunk, so nothing more may be appended.
    writeFailed_ = true;
    return false;
  }
  if (frame->image.width > maxWidth_) maxWidth_ = frame->image.width;
  if (frame->image.height > maxHeight_) maxHeight_ = frame->image.height;
  ++frameCount_;
  lastTime_ = frame->time;
  lastFrameTime_ = frame->time;
  // Assumes the nominal duration for the newest frame until another one follows.
  length_ = frame->time + ApngFrameDurationMs(format_.frameRate);
  return true;
}

bool LApngSink::Finish(LCancelCheck*) {
  if (finished_) return !writeFailed_ && !HasFailed() && frameCount_ > 0;
  finished_ = true;
  if (!stream_ || !stream_->File().IsOpen()) return false;
  LFile& file = stream_->File();
  if (frameCount_ > 0 && !writeFailed_) {
    // The last frame has no successor to measure against and gets the nominal duration, 40 ms at
    // 25 frames per second.
    RewriteFrameControl(ApngFrameDurationMs(format_.frameRate));
    const uint64_t end = file.Tell();
    uint8_t actl[20];
    PutApngBe32(actl, 8);
    memcpy(actl + 4, "acTL", 4);
    PutApngBe32(actl + 8, frameCount_);
    PutApngBe32(actl + 12, 0);  // plays without end
    PutApngBe32(actl + 16, PngCrcUpdate(0, actl + 4, 12));
    uint8_t header[kHeaderDataSize];
    memcpy(header, header_, kHeaderDataSize);
    // The canvas must hold the largest frame, so the first frame's size is replaced. The new
    // header has the same 13 data bytes and exactly covers the old chunk at offset 8, right after
    // the signature.
    PutApngBe32(header, uint32_t(maxWidth_));
    PutApngBe32(header + 4, uint32_t(maxHeight_));
    if (!file.SeekTo(actlPosition_) || !Write(actl, sizeof actl) || !file.SeekTo(8) ||
        !WriteChunk("IHDR", header, kHeaderDataSize) || !file.SeekTo(end) || !WriteChunk("IEND", nullptr, 0))
      writeFailed_ = true;
  }
  file.Close();
  return frameCount_ > 0 && !writeFailed_ && !HasFailed();
}
