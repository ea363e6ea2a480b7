// Media Foundation encoders of the export: H.264 and Windows Media video,
// AAC and Windows Media audio, as encoder transforms behind the encoder
// interfaces of LContainerWriter.h. A configuration that fails marks the
// encoder failed; the factories then answer null and the mux output goes on
// to its encoder programs ("x264enc5", "aacenc3") or, for the Windows Media
// codecs, fails the stream.
#pragma once

#include <cstdint>
#include <memory>

#include "media/LContainerWriter.h"
#include "media/LFrameSource.h"

struct LMediaFoundationLibrary;
struct IMFTransform;
struct IMFMediaType;
struct IMFSample;
struct IMFMediaBuffer;
class LImage;

extern const wchar_t kMfEncodersNotAvailable[];  // "Media Foundation encoders are not available."

constexpr bool L_MF_ENCODERS_STAND_IN = false;

// Media Foundation's time unit: 100 ns.
constexpr int64_t L_MF_TIME_UNITS = 10000000;

// What every encoder here shares: the transform, the waiting packet, the
// codec private data and the failed flag.
class LMfEncoderBase {
 public:
  LMfEncoderBase(const LMfEncoderBase&) = delete;
  LMfEncoderBase& operator=(const LMfEncoderBase&) = delete;

  bool HasFailed() const { return failed_; }
  const uint8_t* GetCodecPrivateData() const { return privateData_; }
  uint32_t GetCodecPrivateSize() const { return privateSize_; }

 protected:
  // mf may be null (the encoder is then failed). transform, when given, is
  // used instead of searching (its reference is taken over).
  LMfEncoderBase(const LMediaFoundationLibrary* mf, IMFTransform* transform);
  virtual ~LMfEncoderBase();

  // ProcessInput of one sample of `bytes` bytes; a full transform is drained
  // into waiting packets and the sample given again. False on failure.
  bool FeedSample(const uint8_t* data, uint32_t bytes, int64_t time, int64_t duration);
  bool FeedPlanes(LImage& image, int64_t time);
  bool DrainOutput();
  bool FetchPacket(LEncodedPacket* packet);
  bool SetPrivateData(const uint8_t* data, uint32_t size);
  bool SendMessage(uint32_t message);
  bool MakeSample(uint32_t bytes, IMFSample** sample, IMFMediaBuffer** buffer);
  // One ProcessOutput into a new waiting packet; false when none came.
  bool PullOutput();

  const LMediaFoundationLibrary* mf_;
  IMFTransform* transform_ = nullptr;
  LRational packetTimeBase_ = {1, 1000};
  uint8_t* privateData_ = nullptr;
  uint32_t privateSize_ = 0;
  bool failed_ = true;
  // Packets made while the transform was drained to take more input.
  LEncodedPacket* queue_ = nullptr;
  uint32_t queueCount_ = 0;
  uint32_t queueCapacity_ = 0;
  uint32_t queueHead_ = 0;
  bool draining_ = false;
};

class LMfH264Encoder : public LVideoEncoder, public LMfEncoderBase {
 public:
  // profile 77 Main, anything else Baseline; quality 0..4 when useQuality.
  LMfH264Encoder(const LVideoFormat& format, bool useQuality, int32_t quality, int32_t kbps, int32_t profile,
                 const LMediaFoundationLibrary* mf, IMFTransform* transform = nullptr);
  bool EncodeFrame(LVideoFrame* frame) override;
  bool HasPending() override;
  bool GetPacket(LEncodedPacket* packet) override;
  bool HasFailed() const override { return LMfEncoderBase::HasFailed(); }

 private:
  void Configure(bool useQuality, int32_t quality, int32_t kbps, int32_t profile, bool searched);
  LVideoFormat format_;
};

class LMfWmvEncoder : public LVideoEncoder, public LMfEncoderBase {
 public:
  // codec: 72 WMV3, 19 WMV2, 168 MSS2 (the settings' codec words).
  LMfWmvEncoder(const LVideoFormat& format, int32_t codec, int32_t bitsPerSecond, int32_t quality,
                const LMediaFoundationLibrary* mf, IMFTransform* transform = nullptr);
  bool EncodeFrame(LVideoFrame* frame) override;
  bool HasPending() override;
  bool GetPacket(LEncodedPacket* packet) override;
  bool HasFailed() const override { return LMfEncoderBase::HasFailed(); }

 private:
  void Configure(uint32_t fourcc, int32_t bitsPerSecond, int32_t quality, bool searched);
  LVideoFormat format_;
};

class LMfAudioEncoderBase : public LAudioEncoder, public LMfEncoderBase {
 public:
  bool HasPending() override;
  bool GetPacket(LEncodedPacket* packet) override;
  bool HasFailed() const override { return LMfEncoderBase::HasFailed(); }
  void Begin() override {}
  bool Consumed(int32_t) override { return true; }

 protected:
  LMfAudioEncoderBase(int32_t rate, int32_t channels, int32_t bitsPerSecond, const LMediaFoundationLibrary* mf,
                      IMFTransform* transform);
  bool FeedAudio(const uint8_t* data, uint32_t bytes, int32_t frames);

  int32_t rate_;
  int32_t channels_;
  int32_t bitsPerSecond_;
  int64_t runningTime_ = 0;
};

class LMfAacEncoder : public LMfAudioEncoderBase {
 public:
  LMfAacEncoder(int32_t rate, int32_t channels, int32_t kbps, bool adts, const LMediaFoundationLibrary* mf,
                IMFTransform* transform = nullptr);
  bool Encode(const float* samples, int32_t frames) override;
};

class LMfWmaEncoder : public LMfAudioEncoderBase {
 public:
  // formatTag 0x161, 0x162 or 0x000A.
  LMfWmaEncoder(uint16_t formatTag, int32_t rate, int32_t channels, int32_t bitsPerSecond,
                const LMediaFoundationLibrary* mf, IMFTransform* transform = nullptr);
  bool Encode(const float* samples, int32_t frames) override;

  int32_t GetBlockAlign() const { return blockAlign_; }
  int32_t GetBitsPerSample() const { return bitsPerSample_; }

 private:
  int32_t blockAlign_ = 0;
  int32_t bitsPerSample_ = 0;
};

// The pieces of the configuration that are plain arithmetic.
// Average bytes per second of the AAC encoder for a bit rate in kbit/s:
// one of 12,000, 16,000, 20,000 and 24,000.
int32_t MfAacBytesPerSecond(int32_t kbps);
// The 2-byte AudioSpecificConfig of AAC LC.
void MakeAacAudioSpecificConfig(int32_t rate, int32_t channels, uint8_t out[2]);
// True when the H.264 transform takes frames of this size.
bool MfH264FrameFits(int32_t width, int32_t height, bool windows8OrLater);
// The Windows Media audio tag of a settings codec word (86024 -> 0x161,
// 86054 -> 0x162 Professional, 86053 -> 0x000A Voice); 0 for others.
uint16_t MfWmaFormatTag(int32_t codec);
// The FOURCC of a settings video codec word (72, 19, 168); 0 for others.
uint32_t MfWmvFourcc(int32_t codec);

// The codec private data of an encoder made here (the H.264 parameter
// sets, the AAC AudioSpecificConfig, the WMA or WMV extra bytes); 0 when it
// has none or it does not fit.
uint32_t GetMfCodecPrivateData(LVideoEncoder* encoder, uint8_t* out, uint32_t capacity);
uint32_t GetMfCodecPrivateData(LAudioEncoder* encoder, uint8_t* out, uint32_t capacity);

// The factories: null when Media Foundation or the transform is not usable.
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
