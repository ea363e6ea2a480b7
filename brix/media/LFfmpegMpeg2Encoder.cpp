#include "media/LFfmpegMpeg2Encoder.h"

LFfmpegMpeg2Encoder::~LFfmpegMpeg2Encoder() { Close(); }
void LFfmpegMpeg2Encoder::Close() {}
bool LFfmpegMpeg2Encoder::Open(const LImageInfo&, double, int32_t, int32_t, bool, int32_t) { return false; }
bool LFfmpegMpeg2Encoder::EncodeFrame(LVideoFrame*) { return false; }
bool LFfmpegMpeg2Encoder::HasPending() {
  ended_ = true;
  return true;
}
bool LFfmpegMpeg2Encoder::GetPacket(LEncodedPacket*) { return false; }
int32_t LFfmpegMpeg2Encoder::GopSize() const { return 0; }
int64_t LFfmpegMpeg2Encoder::RateControlBufferBits() const { return 0; }

LDvdSubtitleStreams::~LDvdSubtitleStreams() { Free(); }
void LDvdSubtitleStreams::Free() {}
bool LDvdSubtitleStreams::AddTrack(int32_t kind) {
  if (count_ >= 32) return false;
  tracks_[count_++].kind = kind;
  return true;
}
bool SetUpSubtitleStreams(const LFfmpegMpeg2Encoder&, LDvdSubtitleStreams*) { return false; }
