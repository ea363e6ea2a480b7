// DS2 files: the block walk. The source is first copied to a temporary
// file (so that a recorder still writing it cannot change it under us);
// every audio block's frames go through LDs2Decoder into raw 16-bit samples.
#include <windows.h>

#include <cstring>
#include <utility>
#include <vector>

#include "audio/LDictation.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LPath.h"

namespace {

constexpr uint32_t kRetryMs = 3000;

// A temporary copy of the source, deleted when it goes.
class Ds2TempCopy {
 public:
  bool Make(const wchar_t* source) {
    wchar_t folder[L_PATH_UNITS];
    const DWORD n = GetTempPathW(L_PATH_UNITS, folder);
    if (n == 0 || n >= L_PATH_UNITS || !GetTempFileNameW(folder, L"ds2", 0, path_)) {
      path_[0] = 0;
      return false;
    }
    return CopyFileRetry(kRetryMs, source, path_);
  }
  ~Ds2TempCopy() {
    if (path_[0]) DeleteFileRetry(kRetryMs, path_);
  }
  const wchar_t* Path() const { return path_; }

 private:
  wchar_t path_[L_PATH_UNITS] = {};
};

// The bytes of a DS2 file in memory, read as the walk reads its copy of a
// file: a read that the bytes cannot fill fails, a position past the end
// is kept (and the next read fails).
class Ds2MemoryBytes {
 public:
  Ds2MemoryBytes(const uint8_t* data, uint64_t size) : data_(data), size_(data ? size : 0) {}
  uint64_t GetSize() const { return size_; }
  uint64_t Tell() const { return at_; }
  bool SeekTo(uint64_t position) {
    at_ = position;
    return true;
  }
  bool ReadExactly(void* buffer, uint32_t n) {
    if (at_ > size_ || n > size_ - at_) return false;
    memcpy(buffer, data_ + at_, n);
    at_ += n;
    return true;
  }

 private:
  const uint8_t* data_;
  uint64_t size_;
  uint64_t at_ = 0;
};

// The block walk over the bytes of a file (in the file or in memory): once
// the first block shows a DS2 file, begin makes the output ready; every
// audio block's frames are decoded and their samples given to write. Both
// answer false when the output cannot take what they are given.
template <class Bytes, class Begin, class Write>
LResult WalkDs2Blocks(LCancelCheck& cancel, Bytes& in, Begin begin, Write write, int32_t* sampleRate) {
  const uint64_t size = in.GetSize();
  uint8_t block[L_DS2_BLOCK_BYTES];
  if (!in.ReadExactly(block, sizeof(block))) return L_FAILED;
  if (memcmp(block + 1, "enc", 3) == 0) {
    cancel.ReportError(L"This file is encrypted");
    return L_FAILED;
  }
  if (memcmp(block + 1, "ds2", 3) != 0) return L_FAILED;
  // The count includes block 0 itself.
  const int headerBlocks = block[0] ? block[0] : 1;
  if (!in.SeekTo(uint64_t(headerBlocks) * L_DS2_BLOCK_BYTES)) return L_FAILED;
  if (!begin()) {
    cancel.ReportError(L"The output file could not be written.");
    return L_FAILED;
  }

  LDs2Decoder decoder;
  int mode = -1;
  uint8_t pending[LDs2Decoder::kMaxFrameBytes];
  int pendingBytes = 0;
  int16_t samples[LDs2Decoder::kMaxFrameSamples];
  int decodedBlocks = 0;
  int lastMode = -1;
  auto decode = [&](const uint8_t* frame) {
    decoder.DecodeFrame(frame, samples);
    if (write(samples, LDs2Decoder::FrameSamples(mode))) return true;
    cancel.ReportError(L"The output file could not be written.");
    return false;
  };

  while (in.ReadExactly(block, sizeof(block))) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    const int blockMode = block[4];
    const int frameBytes = LDs2Decoder::FrameBytes(blockMode);
    if (frameBytes == 0) {
      // A block of a mode we do not know: nothing of it is decoded, and no
      // frame continues across it.
      pendingBytes = 0;
      continue;
    }
    if (blockMode != mode) {
      decoder.SetMode(blockMode);
      mode = blockMode;
      pendingBytes = 0;
    }
    uint8_t* data = block + L_DS2_BLOCK_HEADER_BYTES;
    for (int i = 0; i + 1 < L_DS2_BLOCK_DATA_BYTES; i += 2) std::swap(data[i], data[i + 1]);

    int at = 0;
    if (pendingBytes > 0) {
      const int need = frameBytes - pendingBytes;
      memcpy(pending + pendingBytes, data, size_t(need));
      pendingBytes = 0;
      if (!decode(pending)) return L_FAILED;
      at = need;
    }
    for (int f = 0; f < block[2] && at < L_DS2_BLOCK_DATA_BYTES; ++f, at += frameBytes) {
      if (at + frameBytes > L_DS2_BLOCK_DATA_BYTES) {
        pendingBytes = L_DS2_BLOCK_DATA_BYTES - at;
        memcpy(pending, data + at, size_t(pendingBytes));
        break;
      }
      if (!decode(data + at)) return L_FAILED;
    }
    ++decodedBlocks;
    lastMode = mode;
    if (size > 0) cancel.SetProgress(double(in.Tell()) / double(size));
  }
  *sampleRate = lastMode == 6 ? 16000 : 12000;
  return decodedBlocks > 0 ? L_DONE : L_FAILED;
}

}  // namespace

LResult DecodeDs2File(LCancelCheck& cancel, Ds2DecodeRequest& request) {
  wchar_t name[L_PATH_UNITS];
  GetFileNameOfPath(name, request.source);
  cancel.SetText(L"Decoding DSS File", 0);
  cancel.SetText(name, 1);

  Ds2TempCopy copy;
  if (!copy.Make(request.source)) {
    cancel.ReportError(L"File could not be opened");
    return L_FAILED;
  }
  LFile in;
  if (!in.OpenForRead(copy.Path(), kRetryMs)) {
    cancel.ReportError(L"File could not be opened");
    return L_FAILED;
  }
  LFile out;
  auto begin = [&] { return out.Recreate(request.output); };
  auto write = [&](const int16_t* samples, int n) {
    uint8_t bytes[LDs2Decoder::kMaxFrameSamples * 2];
    for (int i = 0; i < n; ++i) {
      bytes[2 * i] = uint8_t(uint16_t(samples[i]));
      bytes[2 * i + 1] = uint8_t(uint16_t(samples[i]) >> 8);
    }
    return out.Write(bytes, uint32_t(2 * n)) == uint32_t(2 * n);
  };
  return WalkDs2Blocks(cancel, in, begin, write, &request.sampleRate);
}

LResult DecodeDs2Memory(LCancelCheck& cancel, const void* data, size_t size, std::vector<int16_t>* samples,
                        int32_t* sampleRate) {
  samples->clear();
  Ds2MemoryBytes in(static_cast<const uint8_t*>(data), size);
  auto begin = [] { return true; };
  auto write = [samples](const int16_t* frame, int n) {
    samples->insert(samples->end(), frame, frame + n);
    return true;
  };
  return WalkDs2Blocks(cancel, in, begin, write, sampleRate);
}
