// DS2 files: the block walk. The source is first copied to a temporary
// file (so that a recorder still writing it cannot change it under us);
// every audio block's frames go through LDs2Decoder into raw 16-bit samples.
#include <windows.h>

#include <cstring>
#include <utility>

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

bool WriteSamples(LFile& out, const int16_t* samples, int n) {
  uint8_t bytes[LDs2Decoder::kMaxFrameSamples * 2];
  for (int i = 0; i < n; ++i) {
    bytes[2 * i] = uint8_t(uint16_t(samples[i]));
    bytes[2 * i + 1] = uint8_t(uint16_t(samples[i]) >> 8);
  }
  return out.Write(bytes, uint32_t(2 * n)) == uint32_t(2 * n);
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

  LFile out;
  if (!out.Recreate(request.output)) {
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
    if (WriteSamples(out, samples, LDs2Decoder::FrameSamples(mode))) return true;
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
  request.sampleRate = lastMode == 6 ? 16000 : 12000;
  return decodedBlocks > 0 ? L_DONE : L_FAILED;
}
