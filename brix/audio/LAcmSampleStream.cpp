#include "audio/LAcmSampleStream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "audio/LAcmFormats.h"
#include "audio/LSampleKernels.h"

namespace {

MMRESULT WINAPI SystemOpen(HACMSTREAM* stream, WAVEFORMATEX* source, WAVEFORMATEX* target, DWORD flags) {
  return acmStreamOpen(stream, nullptr, source, target, nullptr, 0, 0, flags);
}
MMRESULT WINAPI SystemSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags) {
  return acmStreamSize(stream, input, output, flags);
}
MMRESULT WINAPI SystemPrepare(HACMSTREAM stream, ACMSTREAMHEADER* header) {
  return acmStreamPrepareHeader(stream, header, 0);
}
MMRESULT WINAPI SystemConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags) {
  return acmStreamConvert(stream, header, flags);
}
MMRESULT WINAPI SystemUnprepare(HACMSTREAM stream, ACMSTREAMHEADER* header) {
  return acmStreamUnprepareHeader(stream, header, 0);
}
MMRESULT WINAPI SystemClose(HACMSTREAM stream) { return acmStreamClose(stream, 0); }

constexpr int32_t kAcmRateMax = 1000000;

class LAcmSampleStream : public LSampleStream {
 public:
  LAcmSampleStream(const WAVEFORMATEX* source, uint32_t formatBytes, LByteSource& file, int64_t dataSize,
                   const LAcmApi& api)
      : LSampleStream(int32_t(source->nSamplesPerSec), source->nChannels, L_PEAK_16_BIT),
        api_(api) {
    file_ = std::move(file);
    if (!file_.IsOpen()) {
      SetStatus(L_STREAM_CANNOT_OPEN);
      return;
    }
    dataStart_ = file_.Tell();
    const uint64_t inFile = file_.GetSize() - std::min(dataStart_, file_.GetSize());
    dataSize_ = dataSize < 0 ? -1 : int64_t(std::min<uint64_t>(uint64_t(dataSize), inFile));
    blockAlign_ = std::max<uint32_t>(source->nBlockAlign, 1);
    independentBlocks_ = source->wFormatTag == WAVE_FORMAT_ADPCM || source->wFormatTag == WAVE_FORMAT_IMA_ADPCM ||
                         source->wFormatTag == WAVE_FORMAT_ALAW || source->wFormatTag == WAVE_FORMAT_MULAW;
    format_.assign(reinterpret_cast<const uint8_t*>(source), reinterpret_cast<const uint8_t*>(source) + formatBytes);
    target_.wFormatTag = WAVE_FORMAT_PCM;
    target_.nChannels = source->nChannels;
    target_.nSamplesPerSec = source->nSamplesPerSec;
    target_.wBitsPerSample = 16;
    target_.nBlockAlign = WORD(2 * source->nChannels);
    target_.nAvgBytesPerSec = target_.nBlockAlign * target_.nSamplesPerSec;
    target_.cbSize = 0;
    WAVEFORMATEX* src = reinterpret_cast<WAVEFORMATEX*>(format_.data());
    if (Call(api_.open, &acm_, src, &target_, 0) != 0 &&
        Call(api_.open, &acm_, src, &target_, ACM_STREAMOPENF_NONREALTIME) != 0) {
      acm_ = nullptr;
    }
    dstCap_ = uint32_t(L_SAMPLE_BLOCK_FRAMES) * target_.nBlockAlign;
    DWORD srcCap = 0, blockOut = 0;
    if (!acm_ || Call(api_.size, acm_, dstCap_, &srcCap, ACM_STREAMSIZEF_DESTINATION) != 0 || srcCap == 0) {
      SetStatus(L_STREAM_NO_DECODER);
      return;
    }
    // Whole blocks only, at least one.
    srcCap_ = std::max<uint32_t>(uint32_t(srcCap) / blockAlign_ * blockAlign_, blockAlign_);
    if (Call(api_.size, acm_, blockAlign_, &blockOut, ACM_STREAMSIZEF_SOURCE) == 0 && blockOut > 0) {
      framesPerBlock_ = int64_t(blockOut) / target_.nBlockAlign;
    }
    dstCap_ = std::max(dstCap_, uint32_t(blockOut));
    src_ = new (std::nothrow) uint8_t[srcCap_];
    dst_ = new (std::nothrow) uint8_t[dstCap_];
    if (!src_ || !dst_) {
      SetStatus(L_STREAM_OUT_OF_MEMORY);
      return;
    }
    header_.cbStruct = sizeof(header_);
    header_.pbSrc = src_;
    header_.cbSrcLength = srcCap_;
    header_.pbDst = dst_;
    header_.cbDstLength = dstCap_;
    if (Call(api_.prepare, acm_, &header_) != 0) {
      SetStatus(L_STREAM_NO_DECODER);
      return;
    }
    prepared_ = true;
  }

  ~LAcmSampleStream() override {
    if (prepared_) {
      header_.cbSrcLength = srcCap_;
      header_.cbDstLength = dstCap_;
      Call(api_.unprepare, acm_, &header_);
    }
    if (acm_) Call(api_.close, acm_);
    delete[] src_;
    delete[] dst_;
  }

  void Read(float* dst, int frames) override {
    if (frames <= 0) return;
    const int channels = Channels();
    int done = 0;
    if (position_ < 0) {
      done = int(std::min<int64_t>(-int64_t(position_), frames));
      ZeroSampleFrames(channels, dst, done);
    }
    done += Decode(dst + int64_t(done) * channels, frames - done);
    if (done < frames) ZeroSampleFrames(channels, dst + int64_t(done) * channels, frames - done);
    position_ = int32_t(std::min<int64_t>(int64_t(position_) + frames, INT32_MAX));
  }

  int32_t GetPosition() override { return position_; }

  int32_t GetLength() override {
    if (Status() != L_STREAM_GOOD) return 0;
    if (ended_) return int32_t(length_);
    const int64_t left = std::max<int64_t>(DataBytes() - bytesRead_, 0);
    const int64_t waiting = (srcFill_ / blockAlign_) * framesPerBlock_ + (dstFill_ - dstUsed_) / target_.nBlockAlign;
    const int64_t frames = decoded_ + left / blockAlign_ * framesPerBlock_ + waiting;
    return int32_t(std::min<int64_t>(frames, INT32_MAX));
  }

  // A seek gives the samples of a continuous read. Codings whose blocks
  // decode on their own restart at the block that holds the frame; the
  // others (GSM 6.10 carries its predictor from block to block) decode on
  // from where they are, or from the data's start for a frame behind it.
  void Seek(int32_t frame) override {
    if (Status() != L_STREAM_GOOD) return;
    const int64_t target = std::max(frame, 0);
    if (!independentBlocks_ && target >= decoded_ && !ended_ && position_ >= 0) {
      // Frames waiting in the output buffer and after it are skipped.
      position_ = frame;
      Skip(target - decoded_);
      return;
    }
    Restart();
    position_ = frame;
    if (Status() != L_STREAM_GOOD) return;
    file_.SeekTo(dataStart_);
    if (target == 0) return;
    if (!independentBlocks_ || framesPerBlock_ <= 0) {
      Skip(target);
      return;
    }
    const int64_t block = target / framesPerBlock_;
    const int64_t offset = block * blockAlign_;
    const int64_t total = DataBytes();
    if (offset >= total) {
      file_.SeekTo(dataStart_ + uint64_t(total));
      bytesRead_ = total;
      decoded_ = total / blockAlign_ * framesPerBlock_;
      Skip(target - decoded_);
      return;
    }
    file_.SeekTo(dataStart_ + uint64_t(offset));
    bytesRead_ = offset;
    decoded_ = block * framesPerBlock_;
    Skip(target - decoded_);
  }

  bool IsOpenEnded() override { return dataSize_ < 0 && !ended_; }

 private:
  // A codec call; a fault inside the codec answers a failure.
  template <typename Function, typename... Args>
  static MMRESULT Call(Function function, Args&&... args) {
    return AcmDriverGuarded([&] { return function(args...); });
  }

  int64_t DataBytes() {
    return dataSize_ >= 0 ? dataSize_ : int64_t(file_.GetSize() - std::min(file_.GetSize(), dataStart_));
  }

  void Restart() {
    // Codecs need not clear their memory on the start flag: a fresh stream
    // decodes from a seek as from the file's start.
    if (prepared_) {
      header_.cbSrcLength = srcCap_;
      header_.cbDstLength = dstCap_;
      Call(api_.unprepare, acm_, &header_);
      prepared_ = false;
      Call(api_.close, acm_);
      acm_ = nullptr;
      WAVEFORMATEX* src = reinterpret_cast<WAVEFORMATEX*>(format_.data());
      if ((Call(api_.open, &acm_, src, &target_, 0) != 0 &&
           Call(api_.open, &acm_, src, &target_, ACM_STREAMOPENF_NONREALTIME) != 0) ||
          !acm_) {
        acm_ = nullptr;
        SetStatus(L_STREAM_NO_DECODER);
      } else if (Call(api_.prepare, acm_, &header_) != 0) {
        SetStatus(L_STREAM_NO_DECODER);
      } else {
        prepared_ = true;
      }
    }
    srcFill_ = 0;
    dstFill_ = dstUsed_ = 0;
    ended_ = false;
    length_ = -1;
    bytesRead_ = 0;
    start_ = true;
    endTried_ = false;
    decoded_ = 0;
  }

  void Skip(int64_t frames) {
    std::vector<float> scratch(size_t(1024) * Channels());
    while (frames > 0 && !ended_) {
      const int n = int(std::min<int64_t>(frames, 1024));
      const int got = Decode(scratch.data(), n);
      if (got == 0) break;
      frames -= got;
    }
  }

  // Delivers up to frames decoded frames; fewer only at the end.
  int Decode(float* out, int frames) {
    if (Status() != L_STREAM_GOOD) return 0;
    const int channels = Channels();
    int done = 0;
    while (done < frames) {
      if (dstUsed_ + target_.nBlockAlign <= dstFill_) {
        const int n = std::min<int>(frames - done, int((dstFill_ - dstUsed_) / target_.nBlockAlign));
        Int16ToFloat(dst_ + dstUsed_, out + int64_t(done) * channels, n * channels);
        dstUsed_ += uint32_t(n) * target_.nBlockAlign;
        done += n;
        decoded_ += n;
        continue;
      }
      if (ended_ || !Convert()) {
        if (!ended_) {
          ended_ = true;
          length_ = decoded_;
        }
        break;
      }
    }
    return done;
  }

  // One conversion of what the source buffer holds after topping it up;
  // false at the end of the data.
  bool Convert() {
    if (srcFill_ < srcCap_) {
      uint32_t want = srcCap_ - srcFill_;
      if (dataSize_ >= 0) want = uint32_t(std::min<int64_t>(want, std::max<int64_t>(dataSize_ - bytesRead_, 0)));
      uint32_t got = 0;
      while (got < want) {
        const uint32_t r = file_.Read(src_ + srcFill_ + got, want - got);
        if (r == 0) break;
        got += r;
      }
      srcFill_ += got;
      bytesRead_ += got;
    }
    const bool last = srcFill_ < srcCap_;  // the data has no more
    uint32_t made = 0;
    const uint32_t used = Run(ACM_STREAMCONVERTF_BLOCKALIGN, &made);
    if (made > 0) return true;
    if (!last) return used > 0;  // a full buffer that gives nothing ends the sound
    if (used > 0) return true;
    // What is left is less than a block: one final conversion with the end flag.
    if (srcFill_ > 0 && !endTried_) {
      endTried_ = true;
      Run(ACM_STREAMCONVERTF_END, &made);
      srcFill_ = 0;
      return made > 0;
    }
    return false;
  }

  // One call of the codec over the source buffer; the bytes it used are
  // taken from the buffer's front, what it made fills the output buffer.
  uint32_t Run(DWORD flags, uint32_t* made) {
    header_.cbSrcLength = srcFill_;
    header_.cbDstLength = dstCap_;
    header_.cbSrcLengthUsed = header_.cbDstLengthUsed = 0;
    if (start_) flags |= ACM_STREAMCONVERTF_START;
    start_ = false;
    uint32_t used = 0;
    *made = 0;
    if (Call(api_.convert, acm_, &header_, flags) == 0) {
      used = std::min<uint32_t>(header_.cbSrcLengthUsed, srcFill_);
      *made = std::min<uint32_t>(header_.cbDstLengthUsed, dstCap_) / target_.nBlockAlign * target_.nBlockAlign;
    } else if (srcFill_ > 0) {
      // Damaged blocks are passed over a quarter of the buffer at a time.
      used = std::max<uint32_t>(srcFill_ / 4, std::min<uint32_t>(srcFill_, blockAlign_));
    }
    memmove(src_, src_ + used, srcFill_ - used);
    srcFill_ -= used;
    dstFill_ = *made;
    dstUsed_ = 0;
    return used;
  }

  const LAcmApi& api_;
  LByteSource file_;
  std::vector<uint8_t> format_;
  WAVEFORMATEX target_ = {};
  HACMSTREAM acm_ = nullptr;
  ACMSTREAMHEADER header_ = {};
  bool prepared_ = false;
  bool start_ = true;
  uint8_t* src_ = nullptr;
  uint8_t* dst_ = nullptr;
  uint32_t srcCap_ = 0, dstCap_ = 0;
  uint32_t srcFill_ = 0, dstFill_ = 0, dstUsed_ = 0;
  uint32_t blockAlign_ = 1;
  int64_t framesPerBlock_ = 0;
  uint64_t dataStart_ = 0;
  int64_t dataSize_ = -1;
  int64_t bytesRead_ = 0;
  int32_t position_ = 0;
  int64_t length_ = -1;
  bool ended_ = false;
  bool endTried_ = false;
  int64_t decoded_ = 0;  // the frame of the data the decoder delivers next
  bool independentBlocks_ = false;
};

}  // namespace

const LAcmApi& SystemAcmApi() {
  static const LAcmApi api = {SystemOpen, SystemSize, SystemPrepare, SystemConvert, SystemUnprepare, SystemClose};
  return api;
}

namespace {

LByteSource TakeOver(LFile& file) { return LByteSource(file); }
LByteSource TakeOver(LByteSource& bytes) { return std::move(bytes); }

// The stream over a file or a byte source; the bytes are taken over only
// when the record is usable.
template <class Bytes>
LSampleStreamRef CreateAcmStream(const void* format, uint32_t formatBytes, Bytes& file, int64_t dataSize,
                                 const LAcmApi& api) {
  if (!file.IsOpen()) return LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN);
  if (!format || formatBytes < 16) return LSampleStreamRef::Error(L_STREAM_FORMAT_DEFAULTED);
  // The codec reads the record's extra bytes by its own size field: a
  // record always carries what that field claims.
  std::vector<uint8_t> record(static_cast<const uint8_t*>(format), static_cast<const uint8_t*>(format) + formatBytes);
  if (record.size() < sizeof(WAVEFORMATEX)) record.resize(sizeof(WAVEFORMATEX), 0);
  WAVEFORMATEX* wfx = reinterpret_cast<WAVEFORMATEX*>(record.data());
  if (formatBytes < sizeof(WAVEFORMATEX)) wfx->cbSize = 0;
  wfx->cbSize = WORD(std::min<size_t>(wfx->cbSize, record.size() - sizeof(WAVEFORMATEX)));
  if (wfx->nChannels < 1 || wfx->nChannels > 255 || wfx->nSamplesPerSec < 1 ||
      wfx->nSamplesPerSec > uint32_t(kAcmRateMax)) {
    return LSampleStreamRef::Error(L_STREAM_FORMAT_DEFAULTED);
  }
  // The ADPCM codecs take the frames per block from the record and read as
  // many codes, even past the block: a count the block cannot hold is
  // refused here.
  if ((wfx->wFormatTag == WAVE_FORMAT_IMA_ADPCM || wfx->wFormatTag == WAVE_FORMAT_ADPCM) && wfx->cbSize >= 2) {
    const uint32_t frames = uint32_t(record[sizeof(WAVEFORMATEX)]) | uint32_t(record[sizeof(WAVEFORMATEX) + 1]) << 8;
    const uint32_t header = (wfx->wFormatTag == WAVE_FORMAT_IMA_ADPCM ? 4u : 7u) * wfx->nChannels;
    const uint32_t inHeader = wfx->wFormatTag == WAVE_FORMAT_IMA_ADPCM ? 1u : 2u;
    if (wfx->nBlockAlign < header || frames > (uint32_t(wfx->nBlockAlign) - header) * 2 / wfx->nChannels + inHeader) {
      return LSampleStreamRef::Error(L_STREAM_FORMAT_DEFAULTED);
    }
  }
  LByteSource bytes = TakeOver(file);
  return LSampleStreamRef::FromPointer(
      new (std::nothrow) LAcmSampleStream(wfx, uint32_t(sizeof(WAVEFORMATEX) + wfx->cbSize), bytes, dataSize, api));
}

}  // namespace

LSampleStreamRef CreateAcmSampleStream(const void* format, uint32_t formatBytes, LFile& file, int64_t dataSize,
                                       const LAcmApi& api) {
  return CreateAcmStream(format, formatBytes, file, dataSize, api);
}

LSampleStreamRef CreateAcmSampleStream(const void* format, uint32_t formatBytes, LByteSource& bytes, int64_t dataSize,
                                       const LAcmApi& api) {
  return CreateAcmStream(format, formatBytes, bytes, dataSize, api);
}
