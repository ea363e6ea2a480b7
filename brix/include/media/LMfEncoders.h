// Media Foundation encoders of the export: H.264 and Windows Media video,
// AAC and Windows Media audio, as encoder transforms behind the encoder
// interfaces of LContainerWriter.h.
//
// Stand-in: no Media Foundation transform is bound. Every factory answers
// null, and the mux output goes on to its encoder programs ("x264enc5",
// "aacenc3") or, for the Windows Media codecs, fails the stream.
#pragma once

#include <cstdint>
#include <memory>

#include "media/LContainerWriter.h"
#include "media/LFrameSource.h"

extern const wchar_t kMfEncodersNotAvailable[];  // "Media Foundation encoders are not available."

constexpr bool L_MF_ENCODERS_STAND_IN = true;

// profile 77 Main or 66 Baseline; kbps the bit rate, quality 0..4 when
// useQuality is set.
std::unique_ptr<LVideoEncoder> CreateMfH264Encoder(const LVideoFormat& format, bool useQuality, int32_t quality,
                                                   int32_t kbps, int32_t profile);
// codec: 72 WMV3, 19 WMV2, 168 MSS2.
std::unique_ptr<LVideoEncoder> CreateMfWmvEncoder(const LVideoFormat& format, int32_t codec, int32_t bitsPerSecond);
std::unique_ptr<LAudioEncoder> CreateMfAacEncoder(int32_t sampleRate, int32_t channels, int32_t kbps, bool adts);
// codec: 86024, 86053 or 86054.
std::unique_ptr<LAudioEncoder> CreateMfWmaEncoder(int32_t codec, int32_t sampleRate, int32_t channels,
                                                  int32_t bitsPerSecond);
