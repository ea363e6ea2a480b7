// MPEG-2 video for the program-stream writer (MPEG files and DVD titles),
// encoded by FFmpeg's MPEG-2 encoder; and the subtitle streams of a DVD
// title, set up in an FFmpeg "dvd" format context.
#pragma once

#include <cstdint>

#include "image/LImage.h"
#include "media/LContainerWriter.h"
#include "media/LFrameSource.h"
#include "media/LMediaFormat.h"

struct AVCodecContext;
struct AVFrame;
struct AVFormatContext;
struct AVStream;

// The highest maximum bit rate a DVD player reads, kbit/s.
constexpr int32_t L_MPEG2_MAX_KBPS = 9800;
// The DVD rate-control buffer, bits.
constexpr int32_t L_MPEG2_DVD_BUFFER_BITS = 1835008;

class LFfmpegMpeg2Encoder : public LVideoEncoder {
 public:
  LFfmpegMpeg2Encoder() = default;
  ~LFfmpegMpeg2Encoder() override;

  // Configures and opens the codec for frames of this format (I420, with
  // the frame rate given). False when the rates, the DVD geometry or the
  // codec refuse.
  bool Open(const LImageInfo& format, double fps, int32_t bitRateKbps, int32_t maxRateKbps, bool dvd,
            int32_t maxBFrames);
  // Takes an I420 frame of the opened size; a frame not later than the last
  // one is accepted without encoding.
  bool EncodeFrame(LVideoFrame* frame) override;
  bool HasPending() override;
  bool GetPacket(LEncodedPacket* packet) override;
  // True once the codec refused to give the pictures it held back.
  bool HasFailed() const override { return failed_; }

  AVCodecContext* Context() const { return context_; }
  LRational TimeBase() const { return timeBase_; }
  int32_t GopSize() const;
  int64_t RateControlBufferBits() const;

  LFfmpegMpeg2Encoder(const LFfmpegMpeg2Encoder&) = delete;
  LFfmpegMpeg2Encoder& operator=(const LFfmpegMpeg2Encoder&) = delete;

 private:
  void Close();

  AVCodecContext* context_ = nullptr;
  AVFrame* picture_ = nullptr;
  LImageInfo format_;
  LRational timeBase_ = {0, 1};
  int64_t lastPts_ = INT64_MIN;
  bool ended_ = false;
  bool drained_ = false;
  bool failed_ = false;
  int32_t outputSize_ = 0;
  int64_t outputPts_ = 0;
  int64_t outputDts_ = 0;
  bool outputKey_ = false;
  int32_t outputPictType_ = 0;
  uint8_t* output_ = nullptr;
  int32_t outputCapacity_ = 0;
};

// One subtitle track of a DVD title: its kind (1 bitmap, 2 text, 3 SSA),
// then what the set-up made for it.
struct LDvdSubtitleTrack {
  int32_t kind = 1;
  // The script header of a text track (a default one when empty).
  const char* header = "";
  int32_t index = -1;
  int32_t codec = 0;  // stored codec id
  AVCodecContext* context = nullptr;
  AVStream* stream = nullptr;
};

// The subtitle streams of a DVD title in an FFmpeg "dvd" format context:
// one stream per track, index i + 2, each codec opened. Owns the context.
class LDvdSubtitleStreams {
 public:
  LDvdSubtitleStreams() = default;
  ~LDvdSubtitleStreams();
  LDvdSubtitleStreams(const LDvdSubtitleStreams&) = delete;
  LDvdSubtitleStreams& operator=(const LDvdSubtitleStreams&) = delete;

  // Tracks to set up (kinds), at most 32; header: a text track's script
  // header, kept by pointer (null or "" for the default).
  bool AddTrack(int32_t kind, const char* header = nullptr);
  int32_t TrackCount() const { return count_; }
  const LDvdSubtitleTrack& Track(int32_t i) const { return tracks_[i]; }
  LRational TimeBase() const { return timeBase_; }
  AVFormatContext* Context() const { return context_; }

 private:
  friend bool SetUpSubtitleStreams(const LFfmpegMpeg2Encoder& encoder, LDvdSubtitleStreams* set);
  void Free();

  AVFormatContext* context_ = nullptr;
  LRational timeBase_ = {0, 1};
  LDvdSubtitleTrack tracks_[32];
  int32_t count_ = 0;
};

// Runs when the output has an opened video encoder: the set takes the
// encoder's time base and every track gets its stream and codec. False on
// any failure (the set keeps what was made, freed with it).
bool SetUpSubtitleStreams(const LFfmpegMpeg2Encoder& encoder, LDvdSubtitleStreams* set);
