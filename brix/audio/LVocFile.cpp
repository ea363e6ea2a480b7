#include <algorithm>
#include <cstring>
#include <new>

#include "audio/LAudioReaders.h"
#include "audio/LPcmFileStream.h"
#include "gen/LByteSource.h"
#include "gen/LMemoryReader.h"

namespace {

constexpr int kMaxRecords = 50;
constexpr int32_t kVocRateMax = 1000000;
constexpr uint32_t kVocChunkBytes = 4096;

enum VocCodec : uint16_t {
  kPcm8 = 0,
  kAdpcm4 = 1,
  kAdpcm26 = 2,
  kAdpcm2 = 3,
  kPcm16 = 4,
  kALaw = 6,
  kMuLaw = 7,
  kCtAdpcm4 = 0x0200,
  kUnknownCodec = 0xFFFF,
};

bool IsSoundCardAdpcm(uint16_t codec) { return codec == kAdpcm4 || codec == kAdpcm26 || codec == kAdpcm2; }
bool IsAdpcm(uint16_t codec) { return IsSoundCardAdpcm(codec) || codec == kCtAdpcm4; }
// Samples each byte of an ADPCM block holds after its reference byte (the
// 16-bit ADPCM has none).
int AdpcmPerByte(uint16_t codec) { return codec == kAdpcm4 || codec == kCtAdpcm4 ? 2 : codec == kAdpcm26 ? 3 : 4; }

struct VocRecord {
  uint64_t position = 0;  // the block's first sample byte
  uint32_t bytes = 0;     // within the file
  int64_t frames = 0;
  uint32_t repeats = 0;  // extra plays
  bool silence = false;
};

// What one file's blocks say. Each open walks its own: nothing is shared
// between readers.
struct VocParse {
  VocRecord records[kMaxRecords];
  int count = 0;
  int32_t rate = 0;  // 0 until a block gives it
  uint16_t codec = kUnknownCodec;
  int channels = 1;
  uint32_t repeats = 0;
  bool inLoop = false;
};

// The sound-card ADPCM: a reference byte, then 4, 3 or 2-bit codes that move
// an 8-bit value by the code's magnitude shifted by an adaptive step.
struct VocAdpcmState {
  int value = 128;
  int step = 0;
  int Expand(int code, int bits, int shift) {
    const int signBit = 1 << (bits - 1);
    const int delta = code & (signBit - 1);
    const int diff = delta << (step + shift);
    value = std::min(255, std::max(0, (code & signBit) ? value - diff : value + diff));
    if (delta >= 2 * bits - 3 && step < 3) {
      ++step;
    } else if (delta == 0 && step > 0) {
      --step;
    }
    return value;
  }
};

// The 4-bit ADPCM of 16-bit sound (codec 0x0200): no reference value; the
// predictor starts at 0 and decays by 254/256 before each step is added,
// and the step adapts by the code's magnitude within 511..32767.
struct VocCtAdpcmState {
  int predictor = 0;
  int step = 511;
  int Expand(int code) {
    static const int kAdapt[8] = {230, 230, 230, 230, 307, 409, 512, 614};
    const int delta = code & 7;
    const int diff = ((2 * delta + 1) * step) >> 3;
    predictor = std::min(32767, std::max(-32768, ((predictor * 254) >> 8) + ((code & 8) ? -diff : diff)));
    step = std::min(32767, std::max(511, (kAdapt[delta] * step) >> 8));
    return predictor;
  }
};

// The decoders of one ADPCM stream: the sound cards' 8-bit one, and one
// 16-bit one per channel.
struct VocAdpcmDecoders {
  VocAdpcmState card;
  VocCtAdpcmState ct[2];
};

// One byte of codes into samples (interleaved for two channels), scaled to
// the stream's floats; answers the sample count.
int DecodeAdpcmByte(VocAdpcmDecoders* d, uint16_t codec, int channels, uint8_t b, float* out) {
  constexpr float kCardScale = 1.0f / 128.0f;
  VocAdpcmState* s = &d->card;
  if (codec == kCtAdpcm4) {
    // The high code first; with two channels it is the left one's.
    out[0] = float(d->ct[0].Expand(b >> 4)) / 32767.0f;
    out[1] = float(d->ct[channels == 2 ? 1 : 0].Expand(b & 15)) / 32767.0f;
    return 2;
  }
  if (codec == kAdpcm4) {
    out[0] = float(s->Expand(b >> 4, 4, 0) - 128) * kCardScale;
    out[1] = float(s->Expand(b & 15, 4, 0) - 128) * kCardScale;
    return 2;
  }
  if (codec == kAdpcm26) {
    out[0] = float(s->Expand(b >> 5, 3, 0) - 128) * kCardScale;
    out[1] = float(s->Expand((b >> 2) & 7, 3, 0) - 128) * kCardScale;
    out[2] = float(s->Expand(b & 3, 2, 0) - 128) * kCardScale;
    return 3;
  }
  for (int i = 0; i < 4; ++i) out[i] = float(s->Expand((b >> (6 - 2 * i)) & 3, 2, 2) - 128) * kCardScale;
  return 4;
}

class LVocSampleStream : public LSampleStream {
 public:
  LVocSampleStream(const VocParse& parse, LByteSource& file, LPcmFormat format)
      : LSampleStream(parse.rate, parse.channels, L_PEAK_16_BIT),
        parse_(parse),
        format_(format) {
    file_ = std::move(file);
    for (int i = 0; i < parse_.count; ++i) {
      const VocRecord& r = parse_.records[i];
      length_ += int64_t(r.repeats + 1) * r.frames;
    }
    length_ = std::min<int64_t>(length_, INT32_MAX);
    bytesPerFrame_ = IsAdpcm(parse_.codec) ? 0 : PcmBytesPerSample(format_) * Channels();
    StartAt(0);
  }

  void Read(float* dst, int frames) override {
    if (frames <= 0) return;
    const int channels = Channels();
    int done = 0;
    if (position_ < 0) {
      done = int(std::min<int64_t>(-int64_t(position_), frames));
      ZeroSampleFrames(channels, dst, done);
      position_ += done;
      if (position_ == 0) StartAt(0);
    }
    while (done < frames && position_ < length_ && record_ < parse_.count) {
      const VocRecord& r = parse_.records[record_];
      const int n = int(std::min<int64_t>(frames - done, r.frames - offset_));
      float* out = dst + int64_t(done) * channels;
      if (n > 0 && !DecodeFrames(r, out, n)) {
        ZeroSampleFrames(channels, out, n);
      }
      done += std::max(n, 0);
      position_ += std::max(n, 0);
      offset_ += std::max(n, 0);
      if (offset_ >= r.frames) {
        offset_ = 0;
        adpcmAt_ = -1;
        if (++iteration_ > r.repeats) {
          iteration_ = 0;
          ++record_;
        }
      }
    }
    if (done < frames) {
      ZeroSampleFrames(channels, dst + int64_t(done) * channels, frames - done);
      position_ = int32_t(std::min<int64_t>(int64_t(position_) + frames - done, INT32_MAX));
    }
  }

  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return int32_t(length_); }
  void Seek(int32_t frame) override {
    position_ = frame;
    StartAt(std::max(frame, 0));
  }

 private:
  // Finds the record, repetition and offset that hold the frame.
  void StartAt(int64_t frame) {
    record_ = 0;
    iteration_ = 0;
    offset_ = 0;
    adpcmAt_ = -1;
    for (; record_ < parse_.count; ++record_) {
      const VocRecord& r = parse_.records[record_];
      const int64_t span = int64_t(r.repeats + 1) * r.frames;
      if (frame < span) {
        if (r.frames > 0) {
          iteration_ = uint32_t(frame / r.frames);
          offset_ = frame % r.frames;
        }
        return;
      }
      frame -= span;
    }
  }

  bool DecodeFrames(const VocRecord& r, float* out, int n) {
    const int channels = Channels();
    if (r.silence) {
      ZeroSampleFrames(channels, out, n);
      return true;
    }
    if (IsAdpcm(parse_.codec)) return DecodeAdpcm(r, out, n);
    if (!file_.SeekTo(r.position + uint64_t(offset_) * bytesPerFrame_)) return false;
    int done = 0;
    while (done < n) {
      const int take = std::min<int>(n - done, int(kVocChunkBytes / bytesPerFrame_));
      const uint32_t want = uint32_t(take * bytesPerFrame_);
      if (!file_.ReadExactly(chunk_, want)) return false;
      ConvertPcmSamples(format_, chunk_, out + int64_t(done) * channels, take * channels);
      done += take;
    }
    return true;
  }

  // The record's next byte, read into chunk_ a block at a time. False at
  // the record's end or when the file cannot be read.
  bool NextAdpcmByte(const VocRecord& r, uint8_t* b) {
    if (chunkUsed_ == chunkFill_) {
      const uint64_t end = r.position + r.bytes;
      if (byteAt_ >= end) return false;
      const uint32_t want = uint32_t(std::min<uint64_t>(kVocChunkBytes, end - byteAt_));
      if (!file_.SeekTo(byteAt_) || !file_.ReadExactly(chunk_, want)) return false;
      byteAt_ += want;
      chunkFill_ = want;
      chunkUsed_ = 0;
    }
    *b = chunk_[chunkUsed_++];
    return true;
  }

  // Decodes from the record's start (its reference byte for the sound-card
  // codings) when the decoder is not already at the offset, so that a seek
  // gives what a continuous read gives.
  bool DecodeAdpcm(const VocRecord& r, float* out, int n) {
    const int channels = Channels();
    if (adpcmAt_ != offset_) {
      adpcm_ = VocAdpcmDecoders();
      byteAt_ = r.position;
      chunkFill_ = chunkUsed_ = 0;
      pendingCount_ = pendingUsed_ = 0;
      if (IsSoundCardAdpcm(parse_.codec)) {
        uint8_t reference;
        if (!NextAdpcmByte(r, &reference)) return false;
        adpcm_.card.value = reference;
        pendingCount_ = 1;
        pending_[0] = float(int(reference) - 128) * (1.0f / 128.0f);
      }
      adpcmAt_ = 0;
    }
    int64_t skip = (offset_ - adpcmAt_) * channels;
    const int64_t samples = int64_t(n) * channels;
    int64_t done = 0;
    while (done < samples) {
      if (pendingUsed_ == pendingCount_) {
        uint8_t b;
        if (!NextAdpcmByte(r, &b)) return false;
        pendingCount_ = DecodeAdpcmByte(&adpcm_, parse_.codec, channels, b, pending_);
        pendingUsed_ = 0;
      }
      if (skip > 0) {
        const int dropped = int(std::min<int64_t>(skip, pendingCount_ - pendingUsed_));
        pendingUsed_ += dropped;
        skip -= dropped;
        continue;
      }
      out[done++] = pending_[pendingUsed_++];
    }
    adpcmAt_ = offset_ + n;
    return true;
  }

  LByteSource file_;
  VocParse parse_;
  LPcmFormat format_;
  int bytesPerFrame_ = 0;
  int64_t length_ = 0;
  int32_t position_ = 0;
  int record_ = 0;
  uint32_t iteration_ = 0;
  int64_t offset_ = 0;  // frames into the current repetition of the record
  VocAdpcmDecoders adpcm_;
  int64_t adpcmAt_ = -1;  // the offset the ADPCM decoder delivers next, -1 when not started
  uint64_t byteAt_ = 0;   // the file position after what chunk_ holds
  uint32_t chunkFill_ = 0;
  uint32_t chunkUsed_ = 0;
  float pending_[4] = {};  // samples of the last byte decoded
  int pendingCount_ = 0;
  int pendingUsed_ = 0;
  uint8_t chunk_[kVocChunkBytes];
};

// Records one sound, continuation or silence block (type, its body read
// into head, the samples at position with bytes of them in the file).
// False when the table is full.
bool AddVocBlock(VocParse* p, int type, const uint8_t* head, uint32_t headBytes, uint64_t position, uint32_t bytes) {
  LMemoryReader reader;
  reader.Init(head, headBytes);
  VocRecord r;
  r.position = position;
  r.bytes = bytes;
  r.repeats = p->inLoop ? p->repeats : 0;
  if (type == 1) {
    const int tc = reader.ReadU8();
    const uint16_t codec = reader.ReadU8();
    if (p->rate == 0) p->rate = 1000000 / (256 - tc);
    if (p->codec == kUnknownCodec) p->codec = codec;
  } else if (type == 3) {
    const uint32_t frames = uint32_t(reader.ReadU16LE()) + 1;
    const int tc = reader.ReadU8();
    if (p->rate == 0) p->rate = 1000000 / (256 - tc);
    r.silence = true;
    r.frames = frames;
  } else if (type == 9) {
    const uint32_t rate = reader.ReadU32LE();
    const int bits = reader.ReadU8();
    const int channels = reader.ReadU8();
    const uint16_t codec = reader.ReadU16LE();
    if (p->rate == 0) p->rate = int32_t(std::min<uint32_t>(rate, INT32_MAX));
    if (p->codec == kUnknownCodec) {
      // 8-bit unsigned data may be marked with either PCM codec.
      p->codec = codec == kPcm16 && bits == 8   ? uint16_t(kPcm8)
                 : codec == kPcm8 && bits == 16 ? uint16_t(kPcm16)
                                                : codec;
      p->channels = channels;
    }
  }
  if (p->count == kMaxRecords) return false;
  p->records[p->count++] = r;
  return true;
}

// Frames of a sound record once the format is known.
int64_t FramesOfRecord(const VocParse& p, const VocRecord& r, LPcmFormat format) {
  if (r.silence) return r.frames;
  if (p.codec == kCtAdpcm4) return int64_t(r.bytes) * AdpcmPerByte(p.codec) / p.channels;
  if (IsAdpcm(p.codec)) return r.bytes == 0 ? 0 : 1 + int64_t(r.bytes - 1) * AdpcmPerByte(p.codec);
  return r.bytes / (PcmBytesPerSample(format) * p.channels);
}

LSampleStreamRef OpenVocBytes(LByteSource& file) {
  uint8_t header[26];
  if (!file.ReadExactly(header, 26)) return LSampleStreamRef::Error(L_STREAM_FORMAT_DEFAULTED);
  if (memcmp(header + 6, "_VOC_File", 9) == 0) return LSampleStreamRef::Error(L_STREAM_NO_DECODER);
  if (memcmp(header, "Creative Voice File", 19) != 0) return LSampleStreamRef::Error(L_STREAM_FORMAT_DEFAULTED);
  VocParse* parse = new (std::nothrow) VocParse;
  if (!parse) return LSampleStreamRef::Error(L_STREAM_OUT_OF_MEMORY);
  const uint64_t fileSize = file.GetSize();
  uint64_t at = 26;
  uint8_t status = L_STREAM_GOOD;
  while (at < fileSize && status == L_STREAM_GOOD) {
    uint8_t head[16] = {};
    if (!file.SeekTo(at) || !file.ReadExactly(head, 1)) break;
    const int type = head[0];
    if (type == 0 || !file.ReadExactly(head, 3)) break;
    const uint32_t size = head[0] | head[1] << 8 | uint32_t(head[2]) << 16;
    if (size == 0) break;
    const uint64_t body = at + 4;
    const uint64_t inFile = std::min<uint64_t>(size, fileSize - std::min(body, fileSize));
    at = body + size;
    // The bytes before the samples of each kind of block.
    const uint32_t headBytes = type == 1 ? 2 : type == 3 ? 3 : type == 6 ? 2 : type == 8 ? 4 : type == 9 ? 12 : 0;
    if (headBytes > inFile || (headBytes > 0 && !file.ReadExactly(head, headBytes))) break;
    switch (type) {
      case 1:
      case 2:
      case 3:
      case 9:
        if (!AddVocBlock(parse, type, head, headBytes, body + headBytes,
                         type == 3 ? 0 : uint32_t(inFile - headBytes))) {
          status = L_STREAM_TOO_MANY_BLOCKS;
        }
        break;
      case 6: {
        const uint16_t count = uint16_t(head[0] | head[1] << 8);
        // An endless loop (0xFFFF) plays once: an import cannot be endless.
        parse->repeats = count == 0xFFFF ? 0 : count;
        parse->inLoop = true;
        break;
      }
      case 7: parse->inLoop = false; break;
      case 8: {
        const uint32_t tc = head[0] | head[1] << 8;
        const int channels = head[3] + 1;
        if (parse->rate == 0) parse->rate = int32_t(256000000u / ((65536 - tc) * channels));
        if (parse->codec == kUnknownCodec) parse->codec = head[2];
        if (parse->count == 0) parse->channels = channels;
        break;
      }
      default: break;  // skipped by its size
    }
  }
  if (status == L_STREAM_GOOD && parse->count == 0) status = L_STREAM_FORMAT_DEFAULTED;
  if (status == L_STREAM_GOOD && (parse->rate < 1 || parse->rate > kVocRateMax || parse->channels < 1 ||
                                  parse->channels > 255 || parse->codec == kUnknownCodec)) {
    status = L_STREAM_FORMAT_DEFAULTED;
  }
  LPcmFormat format = LPcmFormat::kUnsigned8;
  if (status == L_STREAM_GOOD) {
    switch (parse->codec) {
      case kPcm8: format = LPcmFormat::kUnsigned8; break;
      case kPcm16: format = LPcmFormat::kInt16LE; break;
      case kALaw: format = LPcmFormat::kALaw; break;
      case kMuLaw: format = LPcmFormat::kMuLaw; break;
      case kAdpcm4:
      case kAdpcm26:
      case kAdpcm2:
        // The sound-card ADPCM is mono only.
        if (parse->channels != 1) status = L_STREAM_UNSUPPORTED_CODING;
        break;
      case kCtAdpcm4:
        if (parse->channels > 2) status = L_STREAM_UNSUPPORTED_CODING;
        break;
      default: status = L_STREAM_UNSUPPORTED_CODING; break;
    }
  }
  LSampleStreamRef result;
  if (status == L_STREAM_GOOD) {
    for (int i = 0; i < parse->count; ++i) {
      VocRecord& r = parse->records[i];
      r.frames = FramesOfRecord(*parse, r, format);
    }
    result = LSampleStreamRef::FromPointer(new (std::nothrow) LVocSampleStream(*parse, file, format));
  } else {
    result = LSampleStreamRef::Error(status);
  }
  delete parse;
  return result;
}

}  // namespace

LSampleStreamRef OpenVocFile(const wchar_t* path) {
  LFile file = LFile::InitOpenShared(path);
  if (!file.IsOpen()) return LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN);
  LByteSource bytes(file);
  return OpenVocBytes(bytes);
}

LSampleStreamRef OpenVocMemory(const void* data, size_t size) {
  LByteSource bytes = LByteSource::CopyOf(data, size);
  if (!bytes.IsOpen()) return LSampleStreamRef::Error(L_STREAM_OUT_OF_MEMORY);
  return OpenVocBytes(bytes);
}
