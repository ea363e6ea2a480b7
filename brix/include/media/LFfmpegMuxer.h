// A container writer that only muxes packets encoded elsewhere (H.264 from
// the H.264 encoder, AAC or MP3, VP8, Theora, Windows Media codecs) through
// FFmpeg's muxers: "psp", "ipod", "mp4", "mov", "flv", "matroska", "ogg",
// "webm" and "asf". The muxer's bytes go through the output file stream, so
// a short write fails the writer and the stream removes its partial file.
#pragma once

#include <cstdint>

#include "media/LContainerWriter.h"
#include "media/LFrameSource.h"

struct AVFormatContext;
struct AVStream;
struct AVIOContext;

// What the muxer takes from the output settings.
struct LFfmpegMuxerSettings {
  int32_t formatId = -1;   // output format id (4 MP4, 15 MKV, 17 WebM, ...)
  int32_t videoCodec = 0;  // stored codec ids
  int32_t audioCodec = 0;
  bool pspMuxer = false;   // MP4_PSPMuxer / M4V_PSPMuxer
  bool ipodMuxer = false;  // MP4_iPodMuxer / M4V_iPodMuxer
};

// The muxer name an output takes with these codecs; null when the FFmpeg
// muxer does not write it (the mux output then has no writer).
const char* FfmpegMuxerFormatName(const LFfmpegMuxerSettings& settings);

class LFfmpegMuxer : public LContainerWriter {
 public:
  // The stream is not owned and must outlive the muxer.
  LFfmpegMuxer(LMuxFileStream* stream, const LFfmpegMuxerSettings& settings);
  // Writes the trailer when the header was written, frees the context.
  ~LFfmpegMuxer() override;

  // False when no format could be chosen or allocated.
  bool IsUsable() const { return context_ != nullptr; }
  const char* FormatName() const { return formatName_; }

  // The stream index, -1 when a track of that kind exists or it could not be
  // made. Odd sizes are raised to even.
  int32_t AddVideoTrack(const LVideoFormat& format);
  // bitRateKbps in kbit/s (bit/s for Windows Media, format 1).
  int32_t AddAudioTrack(int32_t sampleRate, int32_t channels, int32_t bitRateKbps, int32_t frameSize = 0);
  // Global-header bytes of the stream (avcC / AudioSpecificConfig / ...).
  bool SetCodecPrivateData(int32_t streamIndex, const uint8_t* data, uint32_t size);

  bool WriteHeader() override;
  bool WritePacket(LEncodedPacket* packet, int32_t streamIndex) override;

 private:
  static int WriteCallback(void* opaque, uint8_t* data, int size);
  static int64_t SeekCallback(void* opaque, int64_t offset, int whence);

  LFfmpegMuxerSettings settings_;
  const char* formatName_ = nullptr;
  AVFormatContext* context_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  int32_t videoIndex_ = -1;
  int32_t audioIndex_ = -1;
  LRational videoTimeBase_ = {1, 30};
  bool headerWritten_ = false;
  bool ioFailed_ = false;
};
