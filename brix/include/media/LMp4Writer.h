// The MP4 writer: one H.264 (or HEVC, MPEG-4) video track and one AAC or MP3
// audio track in an ISO base media file. Packets go into one "mdat" box as
// they come; the sample tables stay in memory and "moov" follows "mdat" when
// the writer is closed. Box headers and integers are big-endian.
#pragma once

#include <cstdint>

#include "media/LContainerWriter.h"
#include "media/LFrameSource.h"

// What the writer takes from the output settings.
struct LMp4WriterSettings {
  int32_t videoCodec = L_MUX_CODEC_H264;
  int32_t audioCodec = L_MUX_CODEC_AAC;
  // Audio bit rate in bit/s.
  uint32_t audioBitRate = 128000;
};

// Largest packet the writer takes, in bytes.
constexpr uint32_t L_MP4_MAX_PACKET = 10000000;

class LMp4Writer : public LContainerWriter {
 public:
  LMp4Writer(LMuxFileStream* stream, const LMp4WriterSettings& settings);
  // Close, then frees the tables.
  ~LMp4Writer() override;

  bool WriteHeader() override;
  bool WritePacket(LEncodedPacket* packet, int32_t track) override;
  // "ftyp"; WriteHeader calls it first.
  virtual bool WriteFileType();

  // The track index (0 for the first track added, 1 for the second), -1 when
  // a video track exists or the codec is not one the writer carries. Odd
  // sizes are raised to even ones.
  int32_t AddVideoTrack(const LVideoFormat& format);
  // -1 when an audio track exists or the count or rate is not positive. The
  // sample entry says the channels and sample size given here.
  int32_t AddAudioTrack(int32_t sampleRate, int32_t channels, int32_t bitsPerSample = 16);
  // Replaces the track's private data (H.264: SPS and PPS in Annex B form or
  // an avcC record; AAC: the AudioSpecificConfig).
  bool SetCodecPrivateData(int32_t track, const uint8_t* data, uint32_t size);
  // Patches "mdat" and writes "moov"; once. False when a write failed.
  bool Close();

  // The timing of a video track at fps: the timescale and the duration of
  // one frame in it.
  static void VideoTiming(double fps, uint32_t* timescale, uint32_t* sampleDuration);

  struct Sample {
    uint64_t offset;
    uint32_t size;
    uint32_t chunk;
    uint32_t samplesInChunk;
    uint32_t key;
    int64_t dts;
    int64_t compositionOffset;
  };
  struct Track {
    int32_t number = 0;
    int32_t kind = 0;  // 0 video, 1 audio
    uint8_t* privateData = nullptr;
    uint32_t privateSize = 0;
    Sample* samples = nullptr;
    uint32_t capacity = 0;
    uint32_t count = 0;
    int64_t duration = 0;
    uint32_t keyCount = 0;
    bool hasCompositionOffsets = false;
    uint16_t language = 0x55C4;
    uint32_t entryCode = 0;
    uint32_t timescale = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t sampleDuration = 0;
    int64_t firstDts = L_NO_PACKET_TIME;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t bitsPerSample = 16;
    uint32_t samplesPerFrame = 0;
    uint32_t bitRate = 0;
    int64_t audioPosition = 0;
    uint64_t totalBytes = 0;
  };

  int32_t TrackCount() const { return trackCount_; }
  const Track& GetTrack(int32_t index) const { return tracks_[index]; }

 private:
  bool WriteSampleData(Track& track, const uint8_t* data, uint32_t size, uint32_t* written);
  bool TakeParameterSets(Track& track, const uint8_t* data, uint32_t size);
  bool WriteMovie();

  LMp4WriterSettings settings_;
  int32_t trackCount_ = 0;
  int32_t videoTrack_ = -1;
  int32_t audioTrack_ = -1;
  uint64_t mdatPosition_ = 0;
  uint64_t mdatBytes_ = 0;
  bool headerWritten_ = false;
  bool closed_ = false;
  Track tracks_[2];
};
