// The component "aacdec3": AAC through the FFmpeg libraries' own decoder.
// Command line "<program> -s RATE -l OBJECTTYPE -d -w -" (-d and -w and any
// other flag are accepted and change nothing; input and output are the
// standard handles). Each packet comes as a 32-bit little-endian length and
// its bytes, raw or with its ADTS header, and is answered with one reply of
// the same framing: the 16-bit stereo samples it gave, at RATE.
//
// RATE is the rate of the decoded sound as the stream declares it (the SBR
// rate for object types 5 and 29, whose core runs at half of it). Whatever
// the packets turn out to carry (SBR nobody declared, another rate in an ADTS
// header), the samples come at RATE, so that the caller's timing holds.
#include <cstdlib>
#include <cwchar>

#include "../LDecoderProgramIo.h"

extern "C" {
#include <libavutil/log.h>
}

using namespace ldecoder_io;

namespace {

constexpr int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
// Channel configurations tried, in order, while no packet has decoded: a
// raw stream without its config says nothing of its channels. A packet that
// begins with a single channel element is mono or (its centre first) more
// than stereo; one that begins with a channel pair is stereo.
constexpr int kSingleFirst[] = {1, 6, 3, 4, 5, 7, 2};
constexpr int kPairFirst[] = {2, 6, 3, 4, 5, 7, 1};
constexpr int kConfigCount = 7;

// The first channel element of a raw data block (0 single, 1 pair, 3 low
// frequency), past any fill and data stream elements; -1 when there is none
// within the packet.
int FirstChannelElement(const uint8_t* data, uint32_t size) {
  const uint64_t bits = uint64_t(size) * 8;
  uint64_t at = 0;
  auto get = [&](int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++at) v = v << 1 | (at < bits ? (data[at >> 3] >> (7 - (at & 7))) & 1 : 0);
    return v;
  };
  while (at + 3 <= bits) {
    const uint32_t id = get(3);
    if (id == 0 || id == 1 || id == 3) return int(id);
    if (id == 6) {  // fill: a count of bytes
      uint32_t count = get(4);
      if (count == 15) count += get(8) - 1;
      at += uint64_t(count) * 8;
    } else if (id == 4) {  // data stream: tag, alignment flag, a count of bytes
      get(4);
      const bool align = get(1) != 0;
      uint32_t count = get(8);
      if (count == 255) count += get(8);
      if (align) at = (at + 7) & ~uint64_t(7);
      at += uint64_t(count) * 8;
    } else {
      return -1;
    }
  }
  return -1;
}

int RateIndex(int rate) {
  int best = 0;
  for (int i = 1; i < 13; ++i)
    if (std::abs(kRates[i] - rate) < std::abs(kRates[best] - rate)) best = i;
  return best;
}

class AacDecoder {
 public:
  AacDecoder(int rate, int objectType) : output_(rate) {
    // The core's own object type; SBR and PS are found in the packets.
    core_ = objectType >= 1 && objectType <= 4 ? objectType : 2;
    coreRate_ = rate;
    if ((objectType == 5 || objectType == 29) && kRates[RateIndex(rate / 2)] == rate / 2) coreRate_ = rate / 2;
  }
  ~AacDecoder() {
    avcodec_free_context(&context_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
  }

  bool Open(int channelConfig) {
    avcodec_free_context(&context_);
    config_ = channelConfig;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    context_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!frame_) frame_ = av_frame_alloc();
    if (!packet_) packet_ = av_packet_alloc();
    if (!context_ || !frame_ || !packet_) return false;
    const int index = RateIndex(coreRate_);
    context_->sample_rate = kRates[index];
    context_->extradata = static_cast<uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context_->extradata) return false;
    // AudioSpecificConfig: object type, rate index, channel configuration.
    const unsigned config = unsigned(core_) << 11 | unsigned(index) << 7 | unsigned(channelConfig) << 3;
    context_->extradata[0] = uint8_t(config >> 8);
    context_->extradata[1] = uint8_t(config);
    context_->extradata_size = 2;
    return avcodec_open2(context_, codec, nullptr) >= 0;
  }

  void Decode(uint8_t* data, uint32_t size, std::vector<uint8_t>* out) {
    if (size == 0) return;
    packet_->data = data;
    packet_->size = int(size);
    if (decoded_) {
      DecodePacket(context_, packet_, frame_, &output_, out);
      return;
    }
    // Nothing has decoded yet: find the channel configuration that takes
    // the packet. When none does, the first one stays.
    const int* order = FirstChannelElement(data, size) == 0 ? kSingleFirst : kPairFirst;
    const size_t before = out->size();
    for (int i = 0; i < kConfigCount; ++i) {
      if (config_ != order[i] && !Open(order[i])) break;
      packet_->data = data;
      packet_->size = int(size);
      if (DecodePacket(context_, packet_, frame_, &output_, out) && out->size() > before) {
        decoded_ = true;
        return;
      }
      out->resize(before);
    }
    if (config_ != order[0]) Open(order[0]);
  }

 private:
  StereoOutput output_;
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int core_ = 2;
  int coreRate_ = 44100;
  int config_ = 0;
  bool decoded_ = false;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int rate = 0, objectType = -1;
  for (int i = 1; i < argc; ++i) {
    const wchar_t* a = argv[i];
    if (wcscmp(a, L"-s") == 0 && i + 1 < argc)
      rate = _wtoi(argv[++i]);
    else if (wcscmp(a, L"-l") == 0 && i + 1 < argc)
      objectType = _wtoi(argv[++i]);
  }
  if (rate < 1000 || rate > 768000) return Fail(kBadArguments, "usage: aacdec3 -s RATE -l OBJECTTYPE -d -w -");

  // The caller reads our output, not our chatter.
  av_log_set_level(AV_LOG_QUIET);
  AacDecoder decoder(rate, objectType);
  if (!decoder.Open(kPairFirst[0])) return Fail(kEncoderFailed, "aacdec3: no AAC decoder");
  return RunLengthFramed("aacdec3", [&](uint8_t* data, uint32_t size, std::vector<uint8_t>* out) {
    decoder.Decode(data, size, out);
  });
}
