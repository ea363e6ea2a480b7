// The two source filters that feed the AVI encode graph: they push data
// downstream on the caller's thread. The video source wraps each rendered
// frame into a media sample of the negotiated format; the audio source turns
// float samples into 16-bit PCM or, for a compressed wave format, into the
// output of an ACM codec.
//
// Delivery results: 0 delivered (or skipped on purpose), 1 the downstream
// pin refused the sample, 2 failed (no buffer, a conversion failed, not
// connected on delivery), 3 not connected or no allocator when asking for a
// buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/LAcmFormats.h"
#include "gen/LRingBuffer.h"
#include "media/LDirectShow.h"
#include "media/LFrameSource.h"

enum : int {
  L_PUSH_DELIVERED = 0,
  L_PUSH_REFUSED = 1,
  L_PUSH_FAILED = 2,
  L_PUSH_NOT_CONNECTED = 3,
};

// Format flag bits of the video source.
enum : uint32_t {
  L_PUSH_KEEP_PIXEL_ASPECT = 1,  // never convert the width to square pixels
  L_PUSH_NO_TIMES = 2,           // deliver without time stamps
  L_PUSH_VIDEO_INFO2 = 4,        // offer VIDEOINFOHEADER2 from the start (RGB formats only)
};

class LDirectShowVideoSourceFilter : public LDirectShowSourceFilter {
 public:
  // The source image format (pixel format, size, pixel aspect) and rate.
  LDirectShowVideoSourceFilter(const LImageInfo& source, double frameRate, uint32_t flags);

  HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  // A wider line stride or another pixel format of the same height.
  HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

  // Converts the frame into a buffer of the delivered format and delivers
  // it. A frame whose index (by its time at the source rate) is below the
  // next one allowed is skipped (0).
  int DeliverFrame(const LVideoFrame& frame);

  // Offer VIDEOINFOHEADER2 (the DV graph sets it before connecting).
  void SetVideoInfo2(bool on) { videoInfo2_ = on; }
  bool UsesVideoInfo2() const { return videoInfo2_; }
  const LImageInfo& SourceFormat() const { return source_; }
  const LImageInfo& DeliveredFormat() const { return delivered_; }
  bool DeliversBottomUp() const { return bottomUp_; }
  double FrameRate() const { return frameRate_; }

 private:
  ~LDirectShowVideoSourceFilter() override = default;

  // One offer of the source format as it stands; the receive pin decides.
  HRESULT OfferSourceFormat(IPin* receivePin);
  HRESULT ConnectAndKeep(IPin* receivePin, const AM_MEDIA_TYPE* type);
  // The delivered format from the connection type.
  void UpdateDeliveredFormat();

  LImageInfo source_;
  double frameRate_;
  uint32_t flags_;
  LImageInfo delivered_;
  bool videoInfo2_ = false;
  bool bottomUp_ = false;
  int64_t nextIndex_ = 0;
};

// An ACM stream from 16-bit PCM into a compressed wave format; the coded
// bytes wait in a ring until delivered.
class LAcmEncoderStream : public LAcmEncoder {
 public:
  static constexpr int32_t kRingBytes = 100000;

  explicit LAcmEncoderStream(const LAcmDriverApi& api = SystemAcmDriverApi());
  ~LAcmEncoderStream() override;

  // Bytes waiting, and taking them out in order.
  int32_t Pending() const { return filled_; }
  int32_t Take(uint8_t* target, int32_t n);

 protected:
  // False (the encode stops) when the ring has no room for them.
  bool OnEncoded(const uint8_t* bytes, uint32_t size) override;

 private:
  LRingBuffer ring_ = {};
  int32_t filled_ = 0;
};

class LDirectShowAudioSourceFilter : public LDirectShowSourceFilter {
 public:
  // The wave format to deliver, with the ids of the ACM driver that offers
  // it (both 0 for PCM). A compressed format opens its ACM stream from
  // 16-bit PCM of the format's rate and channels.
  explicit LDirectShowAudioSourceFilter(const LAudioFormat& format, const LAcmDriverApi& api = SystemAcmDriverApi());

  HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

  // frames x channels interleaved floats. PCM larger than one buffer goes
  // out in as many samples as it takes; coded bytes that do not fit stay
  // for the next call.
  int DeliverSamples(const float* samples, int frames);

  const LAudioFormat& Format() const { return format_; }
  bool IsPcm() const { return format_.wfx.wFormatTag == WAVE_FORMAT_PCM; }
  // False for a compressed format whose codec could not be opened.
  bool IsUsable() const { return IsPcm() || encoder_.IsOpen(); }
  int64_t BytesDelivered() const { return delivered_; }

 private:
  ~LDirectShowAudioSourceFilter() override = default;
  // One buffer: n bytes filled by fill(buffer, n); delivered when filled.
  template <class Fill>
  int DeliverBuffer(int32_t bytes, int32_t* sent, Fill fill);

  LAudioFormat format_;
  LAcmEncoderStream encoder_;
  int64_t delivered_ = 0;
};
