// Test-side sinks that hand an encode's frames and samples through encoders
// to a container writer, as the program's mux output will: one shared core
// owns the file stream, the writer and the encoders; a video sink and a
// sample sink feed it. Finish (or the last release) flushes the encoders,
// closes the writer and the file; a file whose write failed is removed.
//
// Encoders: bottom-up 24-bit DIB frames and 16-bit PCM need no codec (AVI);
// for MP4 the pictures of an H.264 stream and the frames of an AAC stream
// made by an outside encoder are handed out in order, one picture per frame
// and one AAC frame per 1,024 sample frames taken. A file stream whose disk
// fills up shows what a short write does to the writers.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/LSampleStream.h"
#include "media/LContainerWriter.h"
#include "media/LMuxFileStream.h"
#include "media/LVideoSink.h"

namespace ktest {

// A stream whose disk fills up once the file would pass `room` bytes.
class FillingDisk : public LMuxFileStream {
 public:
  explicit FillingDisk(uint64_t room) : room_(room) {}

 protected:
  uint32_t RawWrite(const void* data, uint32_t n) override {
    const uint64_t at = Tell();
    const uint32_t fits = at >= room_ ? 0 : uint32_t(std::min<uint64_t>(n, room_ - at));
    const uint32_t done = fits ? LMuxFileStream::RawWrite(data, fits) : 0;
    if (done < n) SetLastError(ERROR_DISK_FULL);
    return done;
  }

 private:
  uint64_t room_;
};

// A sine of 440 Hz at 0.25 of full scale on every channel, `length` frames.
class SineStream : public LSampleStream {
 public:
  SineStream(int32_t rate, int channels, int32_t length) : LSampleStream(rate, channels, 1.0f), length_(length) {}
  static float Sample(int64_t frame, int32_t rate) {
    return float(0.25 * std::sin(2 * 3.14159265358979323846 * 440 * double(frame) / rate));
  }
  void Read(float* dst, int frames) override {
    for (int i = 0; i < frames; ++i)
      for (int c = 0; c < Channels(); ++c)
        dst[size_t(i) * Channels() + c] = position_ + i < length_ ? Sample(position_ + i, Rate()) : 0.0f;
    position_ += frames;
  }
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return length_; }
  void Seek(int32_t frame) override { position_ = frame; }

 private:
  int32_t position_ = 0;
  int32_t length_;
};

// Frames (BGR24 or BGRA32) as bottom-up 24-bit DIBs; times in ms.
class DibEncoder : public LVideoEncoder {
 public:
  bool EncodeFrame(LVideoFrame* frame) override {
    LImage& image = frame->image;
    const int bytes = image.format == L_PIXEL_FORMAT_BGRA32 ? 4 : 3;
    const uint8_t* bits = image.GetBits();
    if (!bits || (image.format != L_PIXEL_FORMAT_BGR24 && image.format != L_PIXEL_FORMAT_BGRA32)) return false;
    const int stride = (image.width * 3 + 3) & ~3;
    if (!EnsurePacketBuffer(&packet_, uint32_t(stride * image.height))) return false;
    memset(packet_.data, 0, packet_.size);
    for (int y = 0; y < image.height; ++y) {
      const uint8_t* row = bits + size_t(y) * image.stride0;
      uint8_t* out = packet_.data + size_t(image.height - 1 - y) * stride;
      for (int x = 0; x < image.width; ++x) memcpy(out + 3 * x, row + bytes * x, 3);
    }
    packet_.pts = packet_.dts = frame->time;
    packet_.timeBase = {1, 1000};
    packet_.flags = L_PACKET_KEY;
    ready_ = true;
    return true;
  }
  bool HasPending() override { return false; }
  bool GetPacket(LEncodedPacket* packet) override {
    if (!ready_) return false;
    ready_ = false;
    MovePacket(packet, &packet_);
    return true;
  }

 private:
  LEncodedPacket packet_;
  bool ready_ = false;
};

// The pictures of a stream, one per frame, with their times in frames.
class PictureEncoder : public LVideoEncoder {
 public:
  struct Picture {
    const uint8_t* data;
    uint32_t size;
    int64_t pts, dts;
    bool key;
  };
  PictureEncoder(std::vector<Picture> pictures, LRational frameTime)
      : pictures_(std::move(pictures)),
        frameTime_(frameTime) {}
  bool EncodeFrame(LVideoFrame*) override {
    if (next_ >= pictures_.size()) return false;
    ++ready_;
    return true;
  }
  bool HasPending() override { return false; }
  bool GetPacket(LEncodedPacket* packet) override {
    if (!ready_) return false;
    --ready_;
    const Picture& p = pictures_[next_++];
    EmptyPacket(packet);
    packet->data = const_cast<uint8_t*>(p.data);
    packet->size = p.size;
    packet->pts = p.pts;
    packet->dts = p.dts;
    packet->timeBase = frameTime_;
    packet->flags = p.key ? L_PACKET_KEY : 0;
    return true;
  }
  size_t Handed() const { return next_; }

 private:
  std::vector<Picture> pictures_;
  LRational frameTime_;
  size_t next_ = 0;
  int ready_ = 0;
};

// Float samples as 16-bit PCM, one packet per block.
class PcmEncoder : public LAudioEncoder {
 public:
  explicit PcmEncoder(int channels) : channels_(channels) {}
  bool Encode(const float* samples, int32_t frames) override {
    if (!EnsurePacketBuffer(&packet_, uint32_t(frames * channels_ * 2))) return false;
    auto* out = reinterpret_cast<int16_t*>(packet_.data);
    for (int32_t i = 0; i < frames * channels_; ++i)
      out[i] = int16_t(std::lround(std::max(-1.0f, std::min(1.0f, samples[i])) * 32767.0f));
    packet_.flags = L_PACKET_KEY;
    taken_ += frames;
    ready_ = true;
    return true;
  }
  bool HasPending() override { return false; }
  bool GetPacket(LEncodedPacket* packet) override {
    if (!ready_) return false;
    ready_ = false;
    MovePacket(packet, &packet_);
    return true;
  }
  void Begin() override { taken_ = 0; }
  bool Consumed(int32_t frames) override { return taken_ >= frames; }

 private:
  int channels_;
  LEncodedPacket packet_;
  bool ready_ = false;
  int32_t taken_ = 0;
};

// One coded frame of a stream per `frameSamples` sample frames taken.
class FrameStreamEncoder : public LAudioEncoder {
 public:
  struct Frame {
    const uint8_t* data;
    uint32_t size;
  };
  FrameStreamEncoder(std::vector<Frame> frames, int32_t frameSamples)
      : frames_(std::move(frames)),
        frameSamples_(frameSamples) {}
  bool Encode(const float*, int32_t frames) override {
    samples_ += frames;
    taken_ += frames;
    return true;
  }
  bool HasPending() override { return samples_ > 0 && next_ < frames_.size(); }
  bool GetPacket(LEncodedPacket* packet) override {
    // At the end the part of a frame that is left goes out too.
    if (next_ >= frames_.size() || samples_ <= 0 || (samples_ < frameSamples_ && !flushing_)) return false;
    samples_ -= frameSamples_;
    const Frame& f = frames_[next_];
    EmptyPacket(packet);
    packet->data = const_cast<uint8_t*>(f.data);
    packet->size = f.size;
    packet->pts = packet->dts = int64_t(next_++) * frameSamples_;
    packet->flags = L_PACKET_KEY;
    return true;
  }
  void Begin() override { taken_ = 0; }
  bool Consumed(int32_t frames) override { return taken_ >= frames; }
  void Flush() { flushing_ = true; }

 private:
  std::vector<Frame> frames_;
  int32_t frameSamples_;
  size_t next_ = 0;
  int64_t samples_ = 0;
  int32_t taken_ = 0;
  bool flushing_ = false;
};

// The file, writer and encoders of one output, shared by its two sinks.
class MuxCore {
 public:
  // Takes the stream's creator reference and owns writer and encoders.
  MuxCore(LMuxFileStream* stream, LContainerWriter* writer) : stream_(stream), writer_(writer) {}
  void SetVideo(LVideoEncoder* encoder, int32_t index) {
    video_ = encoder;
    videoIndex_ = index;
  }
  void SetAudio(LAudioEncoder* encoder, int32_t index) {
    audio_ = encoder;
    audioIndex_ = index;
  }
  void AddRef() { ++refs_; }
  void Release() {
    if (--refs_ == 0) delete this;
  }

  bool WriteFrame(LVideoFrame* frame) {
    if (finished_ || !video_ || !video_->EncodeFrame(frame)) return false;
    return Drain(video_, videoIndex_);
  }
  bool WriteSamples(const float* samples, int frames) {
    if (finished_ || !audio_) return false;
    audio_->Begin();
    if (!audio_->Encode(samples, frames)) return false;
    return Drain(audio_, audioIndex_) && audio_->Consumed(frames);
  }
  // Flushes the encoders and closes the writer and the file: true when the
  // file is complete.
  bool Finish() {
    if (finished_) return complete_;
    finished_ = true;
    bool ok = !writer_->HasFailed();
    if (ok && video_ && video_->HasPending()) ok = Drain(video_, videoIndex_);
    if (auto* frames = dynamic_cast<FrameStreamEncoder*>(audio_)) frames->Flush();
    if (ok && audio_) ok = Drain(audio_, audioIndex_);
    error_ = writer_->GetError();
    delete writer_;  // writes the index
    writer_ = nullptr;
    if (stream_->HasFailed() && error_.empty()) error_ = stream_->GetErrorText();
    complete_ = stream_->Close() && ok;
    return complete_;
  }
  const std::wstring& Error() const { return error_; }

 private:
  ~MuxCore() {
    Finish();
    delete video_;
    delete audio_;
    stream_->Release();
  }
  template <class Encoder>
  bool Drain(Encoder* encoder, int32_t index) {
    LEncodedPacket packet;
    while (encoder->GetPacket(&packet))
      if (!writer_->WritePacket(&packet, index)) return false;
    return true;
  }

  LMuxFileStream* stream_;
  LContainerWriter* writer_;
  LVideoEncoder* video_ = nullptr;
  LAudioEncoder* audio_ = nullptr;
  int32_t videoIndex_ = -1, audioIndex_ = -1;
  int refs_ = 0;
  bool finished_ = false, complete_ = false;
  std::wstring error_;
};

class MuxVideoSink : public LVideoSink {
 public:
  MuxVideoSink(MuxCore* core, const LVideoFormat& format) : core_(core) {
    core_->AddRef();
    format_ = format;
  }
  ~MuxVideoSink() override { core_->Release(); }
  bool WriteFrame(LCancelCheck*, LVideoFrame* frame) override {
    if (status_ != L_SOURCE_GOOD) return false;
    if (!core_->WriteFrame(frame)) {
      SetStatus(L_SOURCE_UPSTREAM_FAILED);
      return false;
    }
    lastFrameTime_ = frame->time;
    return true;
  }
  bool Finish(LCancelCheck*) override { return core_->Finish(); }

 private:
  MuxCore* core_;
};

class MuxAudioSink : public LSampleSink {
 public:
  MuxAudioSink(MuxCore* core, int32_t rate, int channels) : LSampleSink(rate, channels), core_(core) {
    core_->AddRef();
  }
  ~MuxAudioSink() override { core_->Release(); }
  void Write(const float* samples, int frames) override {
    if (Status() != 0) return;
    if (!core_->WriteSamples(samples, frames)) {
      SetStatus(L_STREAM_CANNOT_OPEN);
      return;
    }
    framesWritten_ += frames;
  }

 private:
  MuxCore* core_;
};

}  // namespace ktest
