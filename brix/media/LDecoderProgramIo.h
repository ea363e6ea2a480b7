// What the decoder programs "aacdec3" and "a52dec3" share: the length-framed
// exchange on the standard handles (each packet comes as a 32-bit
// little-endian length and its bytes, and is answered with one reply of the
// same framing, possibly empty) and the conversion of decoded frames to
// 16-bit interleaved stereo at one rate.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "LEncoderProgramIo.h"

namespace ldecoder_io {

using namespace lencoder_io;

// Exit code of a program whose input broke its framing.
constexpr int kBadInput = 4;
// The longest packet taken; a longer length means the input is out of step.
constexpr uint32_t kMaxPacketBytes = 1048576;

// Decoded frames as 16-bit stereo at one rate: more channels are mixed down,
// one channel is given to both sides at its own level, another rate is
// converted. The rate is the one given, or with 0 that of the first frame.
class StereoOutput {
 public:
  explicit StereoOutput(int rate) : rate_(rate) {}
  ~StereoOutput() {
    swr_free(&swr_);
    av_channel_layout_uninit(&layout_);
  }
  StereoOutput(const StereoOutput&) = delete;
  StereoOutput& operator=(const StereoOutput&) = delete;

  int Rate() const { return rate_; }

  // Appends the frame's samples (with any the converter held back) to out;
  // false when they cannot be converted.
  bool Add(const AVFrame* frame, std::vector<uint8_t>* out) {
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0) return true;
    AVChannelLayout layout;
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
      av_channel_layout_default(&layout, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : 1);
    else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0)
      return false;
    if (rate_ == 0) rate_ = frame->sample_rate;
    const bool same = swr_ && frame->sample_rate == inRate_ && frame->format == inFormat_ &&
                      av_channel_layout_compare(&layout, &layout_) == 0;
    if (!same && !Open(layout, frame->format, frame->sample_rate)) {
      av_channel_layout_uninit(&layout);
      return false;
    }
    av_channel_layout_uninit(&layout);
    const int room = swr_get_out_samples(swr_, frame->nb_samples);
    if (room < 0) return false;
    const size_t at = out->size();
    out->resize(at + size_t(room) * 2 * outChannels_);
    uint8_t* dst = out->data() + at;
    const int got = swr_convert(swr_, &dst, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (got < 0) {
      out->resize(at);
      return false;
    }
    if (outChannels_ == 1) {
      // One channel goes to both sides unchanged: widen in place from the end.
      out->resize(at + size_t(got) * 4);
      uint8_t* p = out->data() + at;
      for (int i = got - 1; i >= 0; --i) {
        const uint8_t lo = p[2 * i], hi = p[2 * i + 1];
        p[4 * i] = p[4 * i + 2] = lo;
        p[4 * i + 1] = p[4 * i + 3] = hi;
      }
    } else {
      out->resize(at + size_t(got) * 4);
    }
    return true;
  }

 private:
  bool Open(const AVChannelLayout& layout, int format, int rate) {
    swr_free(&swr_);
    av_channel_layout_uninit(&layout_);
    outChannels_ = layout.nb_channels == 1 ? 1 : 2;
    AVChannelLayout out;
    av_channel_layout_default(&out, outChannels_);
    const int made = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_S16, rate_, const_cast<AVChannelLayout*>(&layout),
                                         static_cast<AVSampleFormat>(format), rate, 0, nullptr);
    av_channel_layout_uninit(&out);
    if (made < 0 || !swr_ || swr_init(swr_) < 0) {
      swr_free(&swr_);
      return false;
    }
    inRate_ = rate;
    inFormat_ = format;
    return av_channel_layout_copy(&layout_, &layout) >= 0;
  }

  SwrContext* swr_ = nullptr;
  AVChannelLayout layout_ = {};
  int inRate_ = 0;
  int inFormat_ = -1;
  int outChannels_ = 2;
  int rate_;
};

// Every frame the decoder has for the packet (null: none, after a failed
// send) into out; false when the decoder refused the packet or a frame.
inline bool DecodePacket(AVCodecContext* context, AVPacket* packet, AVFrame* frame, StereoOutput* output,
                         std::vector<uint8_t>* out) {
  bool ok = avcodec_send_packet(context, packet) >= 0;
  for (;;) {
    const int got = avcodec_receive_frame(context, frame);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
    if (got < 0) {
      ok = false;
      break;
    }
    if (!output->Add(frame, out)) ok = false;
    av_frame_unref(frame);
  }
  return ok;
}

// Reads packets until the input ends and answers each with decode's samples.
// decode(data, size, out) appends to out; the packet is followed by FFmpeg's
// zeroed padding. The input is taken in blocks and each reply goes out in one
// write, so that a packet and its answer cost the caller as few wake-ups as
// can be.
template <class Decode>
int RunLengthFramed(const char* name, Decode decode) {
  std::vector<uint8_t> input(65536), packet, out;
  size_t start = 0, end = 0;
  // At least n unread bytes in input[start, end), reading more as needed;
  // false when the input ends first.
  auto fill = [&](size_t n) {
    if (end - start >= n) return true;
    memmove(input.data(), input.data() + start, end - start);
    end -= start;
    start = 0;
    if (input.size() < n) input.resize(n);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    while (end < n) {
      DWORD got = 0;
      if (!ReadFile(in, input.data() + end, DWORD(input.size() - end), &got, nullptr) || got == 0) return false;
      end += got;
    }
    return true;
  };
  for (;;) {
    if (!fill(4)) {
      if (end == start) return kDone;
      fprintf(stderr, "%s: the input ended inside a length\n", name);
      return kBadInput;
    }
    const uint8_t* length = input.data() + start;
    const uint32_t n = uint32_t(length[0] | length[1] << 8 | length[2] << 16 | uint32_t(length[3]) << 24);
    if (n > kMaxPacketBytes) {
      fprintf(stderr, "%s: a packet of %u bytes: the input is out of step\n", name, n);
      return kBadInput;
    }
    if (!fill(4 + size_t(n))) {
      fprintf(stderr, "%s: the input ended inside a packet\n", name);
      return kBadInput;
    }
    packet.assign(input.data() + start + 4, input.data() + start + 4 + n);
    packet.resize(size_t(n) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    start += 4 + size_t(n);
    out.assign(4, 0);
    decode(packet.data(), n, &out);
    const uint32_t bytes = uint32_t(out.size() - 4);
    out[0] = uint8_t(bytes);
    out[1] = uint8_t(bytes >> 8);
    out[2] = uint8_t(bytes >> 16);
    out[3] = uint8_t(bytes >> 24);
    if (!WriteOutput(out.data(), uint32_t(out.size()))) return Fail(kWriteFailed, "the output could not be written");
  }
}

}  // namespace ldecoder_io
