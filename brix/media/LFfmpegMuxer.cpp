#include "media/LFfmpegMuxer.h"

const char* FfmpegMuxerFormatName(const LFfmpegMuxerSettings&) { return nullptr; }

LFfmpegMuxer::LFfmpegMuxer(LMuxFileStream* stream, const LFfmpegMuxerSettings& settings)
    : LContainerWriter(stream), settings_(settings) {}
LFfmpegMuxer::~LFfmpegMuxer() = default;
int32_t LFfmpegMuxer::AddVideoTrack(const LVideoFormat&) { return -1; }
int32_t LFfmpegMuxer::AddAudioTrack(int32_t, int32_t, int32_t, int32_t) { return -1; }
bool LFfmpegMuxer::SetCodecPrivateData(int32_t, const uint8_t*, uint32_t) { return false; }
bool LFfmpegMuxer::WriteHeader() { return Fail(L"The FFmpeg muxer is not available."); }
bool LFfmpegMuxer::WritePacket(LEncodedPacket*, int32_t) { return Fail(L"The FFmpeg muxer is not available."); }
int LFfmpegMuxer::WriteCallback(void*, const uint8_t*, int) { return -1; }
int64_t LFfmpegMuxer::SeekCallback(void*, int64_t, int) { return -1; }
