#include "audio/LWavFile.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "audio/LAcmSampleStream.h"
#include "audio/LPcmFileStream.h"
#include "audio/LSampleKernels.h"
#include "gen/LByteSource.h"
#include "gen/LFile.h"
#include "gen/LMemoryReader.h"
#include "gen/LString.h"

namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagAdpcm = 2;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagALaw = 6;
constexpr uint16_t kTagMuLaw = 7;
constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr uint32_t kFmtMax = 8192;
constexpr int32_t kWavRateMax = 196000;
// The data size of a writer that has not finished: with the header's 38
// bytes the RIFF size is 0xFFFFFFFF.
constexpr uint32_t kProvisionalDataSize = 0xFFFFFFD9u;

// xxxxxxxx-0000-0010-8000-00AA00389B71 with the format tag in front.
const uint8_t kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

void MakeSubFormat(uint16_t tag, uint8_t* out) {
  out[0] = uint8_t(tag);
  out[1] = uint8_t(tag >> 8);
  out[2] = out[3] = 0;
  memcpy(out + 4, kSubFormatTail, 12);
}

bool SkipBytes(LByteSource& file, uint64_t n) {
  const uint64_t at = file.Tell();
  return file.SeekTo(at + n);
}

bool IdIs(const uint8_t* id, const char* name) { return memcmp(id, name, 4) == 0; }

// What the chunks of a file say about its samples.
struct WavLayout {
  uint16_t tag = 0;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint16_t blockAlign = 0;
  uint16_t bits = 0;
  uint32_t dataSize = 0;
  std::vector<uint8_t> fmt;  // the whole "fmt " chunk, for the codec manager
};

// Finds "fmt " and "data" and leaves the file at the first sample; false for
// a file that is not a readable WAV.
bool FindChunks(LByteSource& file, WavLayout* layout) {
  uint8_t head[12];
  for (;;) {
    if (!file.ReadExactly(head, 12)) return false;
    if (IdIs(head, "RIFF") && IdIs(head + 8, "WAVE")) break;
    LMemoryReader reader;
    reader.Init(head, 12);
    reader.Skip(4);
    const uint64_t rounded = (uint64_t(reader.ReadU32LE()) + 1) & ~uint64_t(1);
    if (rounded <= 4) return false;
    if (!SkipBytes(file, rounded - 4)) return false;
  }
  bool haveFmt = false;
  uint8_t* fmt = new (std::nothrow) uint8_t[kFmtMax];
  if (!fmt) return false;
  uint32_t fmtSize = 0;
  bool found = false;
  for (;;) {
    if (!file.ReadExactly(head, 8)) break;
    LMemoryReader chunk;
    chunk.Init(head, 8);
    chunk.Skip(4);
    const uint32_t size = chunk.ReadU32LE();
    if (!haveFmt && IdIs(head, "fmt ")) {
      if (size < 16 || size > kFmtMax || !file.ReadExactly(fmt, size)) break;
      if ((size & 1) && !SkipBytes(file, 1)) break;
      fmtSize = size;
      haveFmt = true;
      continue;
    }
    if (haveFmt && IdIs(head, "data")) {
      layout->dataSize = size;
      found = true;
      break;
    }
    const uint64_t rounded = (uint64_t(size) + 1) & ~uint64_t(1);
    if (rounded > 0x7FFFFFFF || !SkipBytes(file, rounded)) break;
  }
  if (found) {
    layout->fmt.assign(fmt, fmt + fmtSize);
    LMemoryReader reader;
    reader.Init(fmt, fmtSize);
    layout->tag = reader.ReadU16LE();
    layout->channels = reader.ReadU16LE();
    layout->rate = reader.ReadU32LE();
    reader.Skip(4);
    layout->blockAlign = reader.ReadU16LE();
    layout->bits = reader.ReadU16LE();
    const uint16_t extraSize = fmtSize >= 18 ? reader.ReadU16LE() : 0;
    // The sub-format sits at 24..40: a chunk too short to hold it names none.
    if (layout->tag == kTagExtensible && extraSize >= 22 && fmtSize >= 40) {
      for (uint16_t tag : {kTagPcm, kTagFloat, kTagALaw, kTagMuLaw, kTagAdpcm}) {
        uint8_t guid[16];
        MakeSubFormat(tag, guid);
        if (memcmp(fmt + 24, guid, 16) == 0) {
          layout->tag = tag;
          break;
        }
      }
    }
  }
  delete[] fmt;
  if (!found) return false;
  return layout->channels >= 1 && layout->channels <= 255 && layout->rate >= 1 && layout->rate <= uint32_t(kWavRateMax);
}

// The container of one sample: what the block align gives when it is a
// whole number of bytes per channel that holds the bits, else the bits.
int ContainerBytes(const WavLayout& layout) {
  const int fromBits = (layout.bits + 7) / 8;
  if (layout.blockAlign % layout.channels == 0) {
    const int fromAlign = layout.blockAlign / layout.channels;
    if (fromAlign >= std::max(fromBits, 1) && fromAlign <= 8) return fromAlign;
  }
  return fromBits;
}

// The samples of a WAV's data chunk. Unlike the general PCM stream, a WAV
// whose size is not known yet (its writer is still at work) is open-ended:
// reads stop at the frames the file holds, and the final length appears once
// the writer has rewritten the header.
class LWavPcmStream : public LPcmFileStream {
 public:
  LWavPcmStream(LPcmFormat format, int32_t rate, LByteSource& file, int channels, uint32_t dataSize)
      : LPcmFileStream(format, rate, file, channels, dataSize) {
    // A damaged file that ends before its declared size ends where its
    // samples end, instead of trailing silence nobody recorded.
    if (length_ > 0) length_ = std::min<int64_t>(length_, FramesInFile());
  }

  void Read(float* dst, int frames) override {
    if (frames <= 0) return;
    const int channels = Channels();
    int done = 0;
    if (position_ < 0) {
      done = int(std::min<int64_t>(-int64_t(position_), frames));
      ZeroSampleFrames(channels, dst, done);
      position_ += done;
    }
    if (done < frames && (length_ < 0 || position_ < length_)) {
      const int want = int(length_ < 0 ? frames - done : std::min<int64_t>(frames - done, length_ - position_));
      const int64_t samples = ReadFrames(dst + int64_t(done) * channels, want);
      const int whole = int(samples / channels);
      position_ += whole;
      std::fill(dst + int64_t(done) * channels + samples, dst + int64_t(done + want) * channels, 0.0f);
      if (whole < want && length_ >= 0) {
        // The file shrank under a known length: the rest still counts as
        // delivered, so that a reader looping to the end gets there.
        position_ += want - whole;
      }
      done += want;
    }
    if (done < frames) {
      ZeroSampleFrames(channels, dst + int64_t(done) * channels, frames - done);
      if (length_ >= 0) position_ = int32_t(std::min<int64_t>(int64_t(position_) + frames - done, INT32_MAX));
    }
  }

  int32_t GetLength() override {
    if (length_ < 0 && file_.IsOpen() && dataStart_ >= 4) {
      const uint64_t at = file_.Tell();
      uint8_t size[4];
      if (file_.SeekTo(dataStart_ - 4) && file_.ReadExactly(size, 4)) {
        LMemoryReader reader;
        reader.Init(size, 4);
        const uint32_t dataSize = reader.ReadU32LE();
        if (dataSize < L_PCM_SIZE_UNKNOWN) length_ = dataSize / bytesPerFrame_;
      }
      file_.SeekTo(at);
    }
    return LPcmFileStream::GetLength();
  }

  bool IsOpenEnded() override { return length_ < 0; }
};

class LTempWavSampleStream : public LSampleStream {
 public:
  LTempWavSampleStream(const wchar_t* path, const LSampleStreamRef& inner)
      : LSampleStream(inner->Rate(), inner->Channels(), L_PEAK_FLOAT),
        inner_(inner) {
    CopyStringBoundedW260(path, path_);
    SetStatus(inner->Status());
  }
  ~LTempWavSampleStream() override {
    inner_.Release();
    DeleteFileRetry(L_RETRY_MOVE_MS, path_);
  }
  void Read(float* dst, int frames) override { inner_->Read(dst, frames); }
  int32_t GetPosition() override { return inner_->GetPosition(); }
  int32_t GetLength() override { return inner_->GetLength(); }
  void Seek(int32_t frame) override { inner_->Seek(frame); }
  bool IsOpenEnded() override { return inner_->IsOpenEnded(); }
  void Wait(int ms) override { inner_->Wait(ms); }

 private:
  wchar_t path_[MAX_PATH];
  LSampleStreamRef inner_;
};

class LWavFileSink : public LSampleSink {
 public:
  LWavFileSink(const wchar_t* path, int32_t rate, int channels) : LSampleSink(rate, channels) {
    bytesPerFrame_ = 2 * Channels();
    MakeWaveFormatPcm16(rate, Channels(), &format_);
    // Shared for reading and writing, so that the file can be read (as an
    // open-ended stream) while it is written.
    file_.Attach(CreateFileRetry(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS,
                                 L_RETRY_COPY_MS));
    buffer_ = new (std::nothrow) uint8_t[size_t(bytesPerFrame_) * L_SAMPLE_BLOCK_FRAMES];
    if (!file_.IsOpen() || !buffer_ || !WriteWavHeader(format_, kProvisionalDataSize, file_) ||
        !SetEndOfFile(file_.Handle())) {
      SetStatus(L_STREAM_NULL);
    }
  }

  ~LWavFileSink() override {
    if (file_.IsOpen()) {
      const uint64_t bytes = uint64_t(std::max(framesWritten_, 0)) * bytesPerFrame_;
      // A size that does not fit the header stays provisional: readers then
      // take the length from the file.
      const uint32_t dataSize = bytes < kProvisionalDataSize ? uint32_t(bytes) : kProvisionalDataSize;
      file_.SeekTo(0);
      WriteWavHeader(format_, dataSize, file_);
      if (dataSize & 1) {
        file_.SeekTo(L_WAV_HEADER_BYTES + uint64_t(dataSize));
        file_.WriteByte(0);
      }
    }
    delete[] buffer_;
  }

  void Write(const float* samples, int frames) override {
    if (!samples || frames <= 0) return;
    const int channels = Channels();
    framesWritten_ += frames;
    for (int done = 0; done < frames;) {
      const int n = std::min(frames - done, L_SAMPLE_BLOCK_FRAMES);
      if (buffer_) {
        FloatToPcm16(samples + int64_t(done) * channels, buffer_, n * channels);
        const uint32_t bytes = uint32_t(n) * bytesPerFrame_;
        if (!file_.IsOpen() || file_.Write(buffer_, bytes) != bytes) SetStatus(L_STREAM_NULL);
      }
      done += n;
    }
  }

  void Truncate(int frames) override {
    if (frames > framesWritten_) return;
    framesWritten_ = std::max(frames, 0);
    if (!file_.IsOpen()) return;
    file_.SeekTo(L_WAV_HEADER_BYTES + uint64_t(framesWritten_) * bytesPerFrame_);
    SetEndOfFile(file_.Handle());
  }

 private:
  LFile file_;
  LWaveFormatRecord format_;
  int bytesPerFrame_;
  uint8_t* buffer_ = nullptr;
};

void MakeWaveFormat(int32_t rate, int channels, bool isFloat, LWaveFormatRecord* out) {
  memset(out, 0, sizeof *out);
  const int bytes = isFloat ? 4 : 2;
  out->channels = uint16_t(channels);
  out->samplesPerSec = uint32_t(rate);
  out->bitsPerSample = uint16_t(bytes * 8);
  out->blockAlign = uint16_t(channels * bytes);
  out->avgBytesPerSec = uint32_t(out->blockAlign) * uint32_t(rate);
  if (channels <= 2) {
    out->formatTag = isFloat ? kTagFloat : kTagPcm;
    return;
  }
  static const uint32_t kMasks[] = {0x103, 0x107, 0x10F, 0x60F, 0x70F, 0x63F};
  out->formatTag = kTagExtensible;
  out->extraSize = 22;
  out->validBitsPerSample = out->bitsPerSample;
  out->channelMask = channels <= 8 ? kMasks[channels - 3] : 0x80000000u;
  MakeSubFormat(isFloat ? kTagFloat : kTagPcm, out->subFormat);
}

// The reader over the bytes of a file or a copy in memory, at the file's
// start; the bytes are taken over (closed when no stream takes them).
LSampleStreamRef OpenWavBytes(LByteSource& file) {
  WavLayout layout;
  if (!FindChunks(file, &layout)) {
    file.Close();
    return LSampleStreamRef::Error(L_STREAM_FORMAT_DEFAULTED);
  }
  const int32_t rate = int32_t(layout.rate);
  const int container = ContainerBytes(layout);
  auto refuse = [&file](uint8_t status) {
    file.Close();
    return LSampleStreamRef::Error(status);
  };
  LPcmFormat format;
  switch (layout.tag) {
    case kTagPcm:
      if (container > 4) return refuse(L_STREAM_NO_DECODER);
      format = container <= 1   ? LPcmFormat::kUnsigned8
               : container == 2 ? LPcmFormat::kInt16LE
               : container == 3 ? LPcmFormat::kInt24LE
                                : LPcmFormat::kInt32LE;
      break;
    case kTagFloat:
      if (container != 4 && container != 8) return refuse(L_STREAM_NO_DECODER);
      format = container == 4 ? LPcmFormat::kFloat32LE : LPcmFormat::kFloat64LE;
      break;
    case kTagALaw:
    case kTagMuLaw:
      return LSampleStreamRef::FromPointer(
          new (std::nothrow) LPcmFileStream(layout.tag == kTagALaw ? LPcmFormat::kALaw : LPcmFormat::kMuLaw, rate, file,
                                            layout.channels, layout.dataSize));
    case 0x0022:
    case 0x0045:
    case 0x0270: return refuse(L_STREAM_UNSUPPORTED_CODING);
    default: {
      // Other codings go to the system's codec manager, which decodes what
      // an installed codec converts to 16-bit PCM (status 5 without one).
      const int64_t size = layout.dataSize >= kProvisionalDataSize ? -1 : int64_t(layout.dataSize);
      return CreateAcmSampleStream(layout.fmt.data(), uint32_t(layout.fmt.size()), file, size);
    }
  }
  return LSampleStreamRef::FromPointer(new (std::nothrow)
                                           LWavPcmStream(format, rate, file, layout.channels, layout.dataSize));
}

}  // namespace

LSampleStreamRef OpenWavFile(const wchar_t* path) {
  LFile file = LFile::InitOpenShared(path);
  return OpenWavFile(file);
}

LSampleStreamRef OpenWavFile(LFile& file) {
  if (!file.IsOpen()) return LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN);
  LByteSource bytes(file);
  return OpenWavBytes(bytes);
}

LSampleStreamRef OpenWavMemory(const void* data, size_t size) {
  LByteSource bytes = LByteSource::CopyOf(data, size);
  if (!bytes.IsOpen()) return LSampleStreamRef::Error(L_STREAM_OUT_OF_MEMORY);
  return OpenWavBytes(bytes);
}

LSampleStreamRef OpenTempWavFile(const wchar_t* path) {
  const LSampleStreamRef inner = OpenWavFile(path);
  LTempWavSampleStream* stream = new (std::nothrow) LTempWavSampleStream(path, inner);
  if (!stream) return LSampleStreamRef();
  return LSampleStreamRef::FromPointer(stream);
}

LSampleSinkRef CreateWavFileSink(const wchar_t* path, int32_t rate, int channels) {
  return LSampleSinkRef::FromPointer(new (std::nothrow) LWavFileSink(path, rate, channels));
}

void MakeWaveFormatFloat(int32_t rate, int channels, LWaveFormatRecord* out) {
  MakeWaveFormat(rate, channels, true, out);
}

void MakeWaveFormatPcm16(int32_t rate, int channels, LWaveFormatRecord* out) {
  MakeWaveFormat(rate, channels, false, out);
}

bool WriteWavHeader(const LWaveFormatRecord& format, uint32_t dataSize, LFile& file) {
  uint8_t header[L_WAV_HEADER_BYTES];
  uint8_t* p = header;
  auto put = [&p](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *p++ = uint8_t(value >> (8 * i));
  };
  auto id = [&p](const char* name) {
    memcpy(p, name, 4);
    p += 4;
  };
  const uint32_t bytesPerSample = format.bitsPerSample / 8u;
  id("RIFF");
  put(dataSize + 38, 4);
  id("WAVE");
  id("fmt ");
  put(18, 4);
  put(kTagPcm, 2);
  put(format.channels, 2);
  put(format.samplesPerSec, 4);
  put(uint32_t(format.bitsPerSample) * format.channels * format.samplesPerSec / 8, 4);
  put(format.channels * bytesPerSample, 2);
  put(format.bitsPerSample, 2);
  put(0, 2);
  id("data");
  put(dataSize, 4);
  return file.Write(header, sizeof header) == sizeof header;
}
