// The component "aacenc3": AAC LC through the FFmpeg libraries' own encoder.
// Command line "<program> -C CHANNELS -R RATE -b KBPS [-r] -X -Z -o - -":
// reads 16-bit little-endian interleaved samples on the standard input and
// writes each AAC frame as a 32-bit little-endian length and its bytes; with
// -r the frames are raw, without it each carries its ADTS header. -X and -Z
// are accepted for the caller's sake and change nothing here.
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include "../LEncoderProgramIo.h"

using namespace lencoder_io;

namespace {

constexpr int kAdtsBytes = 7;

// The position in the table is the index the ADTS header stores, so the order must stay: 44100
// gives 4. Only exact rates match; wmain refuses the -1 of others.
int FrequencyIndex(int rate) {
  static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  for (int i = 0; i < 13; ++i)
    if (kRates[i] == rate) return i;
  return -1;
}

// The length field counts the header too and has 13 bits spread over three bytes. A payload of 500
// gives 507: h[3] takes the top bits 0, h[4] takes 63, and h[5] takes the low bits 3, which makes
// it 0x7F.
void AdtsHeader(uint8_t* h, int frequencyIndex, int channels, int payload) {
  const int length = payload + kAdtsBytes;
  h[0] = 0xFF;
  h[1] = 0xF1;                                                                            // MPEG-4, layer 0, no CRC
  // The profile is stored as the object type less one, hence 1 for LC. The channel count is split:
  // for 6 the top bit goes here and the lower two, 2, into h[3].
  h[2] = static_cast<uint8_t>((1 << 6) | (frequencyIndex << 2) | ((channels >> 2) & 1));  // AAC LC
  h[3] = static_cast<uint8_t>(((channels & 3) << 6) | ((length >> 11) & 3));
  h[4] = static_cast<uint8_t>((length >> 3) & 0xFF);
  // The low five bits here and the upper six of h[6] form a buffer fullness of all ones, which
  // marks a variable rate.
  h[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1F);
  h[6] = 0xFC;
}

// Has no destructor: wmain frees the context, frame and packet after the last Send.
struct Encoder {
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  bool raw = false;
  int frequencyIndex = 0;
  int channels = 0;
  std::vector<uint8_t> out;

  // Sends a frame (null flushes) and writes every packet that comes out.
  int Send(AVFrame* input) {
    if (avcodec_send_frame(context, input) < 0) return kEncoderFailed;
    for (;;) {
      // The encoder holds samples back, so a frame may yield no packet at all. EAGAIN means it
      // wants more input, EOF that the flush is complete; both are success.
      const int got = avcodec_receive_packet(context, packet);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return kDone;
      if (got < 0) return kEncoderFailed;
      const int header = raw ? 0 : kAdtsBytes;
      out.resize(static_cast<size_t>(packet->size) + header);
      if (!raw) AdtsHeader(out.data(), frequencyIndex, channels, packet->size);
      memcpy(out.data() + header, packet->data, static_cast<size_t>(packet->size));
      av_packet_unref(packet);
      if (!WriteLengthFramed(out.data(), static_cast<uint32_t>(out.size()))) return kWriteFailed;
    }
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int channels = 0, rate = 0, kbps = 0;
  bool raw = false;
  // Counts a lone "-" only. "-o -" is consumed as a pair, so "-o - -" leaves exactly one, the
  // input.
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const wchar_t* a = argv[i];
    // An option that needs a value but comes last matches no branch and ends as an unknown
    // argument.
    const bool hasValue = i + 1 < argc;
    if (wcscmp(a, L"-C") == 0 && hasValue)
      channels = _wtoi(argv[++i]);
    else if (wcscmp(a, L"-R") == 0 && hasValue)
      rate = _wtoi(argv[++i]);
    else if (wcscmp(a, L"-b") == 0 && hasValue)
      kbps = _wtoi(argv[++i]);
    else if (wcscmp(a, L"-r") == 0)
      raw = true;
    else if (wcscmp(a, L"-X") == 0 || wcscmp(a, L"-Z") == 0)
      continue;
    else if (wcscmp(a, L"-o") == 0 && hasValue && wcscmp(argv[i + 1], L"-") == 0)
      ++i;
    else if (wcscmp(a, L"-") == 0)
      ++positional;
    else
      return Fail(kBadArguments, "aacenc3: unknown argument (input and output are the standard handles, \"-\")");
  }
  const int frequencyIndex = FrequencyIndex(rate);
  // _wtoi gives 0 for text that is no number, so these checks catch that as well. Up to 6
  // channels, the ADTS channel configuration equals the channel count.
  if (channels < 1 || channels > 6 || frequencyIndex < 0 || kbps <= 0 || positional != 1)
    return Fail(kBadArguments, "usage: aacenc3 -C CHANNELS -R RATE -b KBPS [-r] -X -Z -o - -");

  // The caller reads our output, not our chatter: errors only.
  av_log_set_level(AV_LOG_ERROR);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  Encoder e;
  e.raw = raw;
  e.frequencyIndex = frequencyIndex;
  e.channels = channels;
  e.context = codec ? avcodec_alloc_context3(codec) : nullptr;
  e.frame = av_frame_alloc();
  e.packet = av_packet_alloc();
  if (!e.context || !e.frame || !e.packet) return Fail(kEncoderFailed, "aacenc3: no AAC encoder");
  e.context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  e.context->sample_rate = rate;
  // One tick is one sample, so pts below simply counts samples.
  e.context->time_base = AVRational{1, rate};
  e.context->bit_rate = int64_t{kbps} * 1000;
  e.context->profile = FF_PROFILE_AAC_LOW;
  av_channel_layout_default(&e.context->ch_layout, channels);
  if (avcodec_open2(e.context, codec, nullptr) < 0) return Fail(kEncoderFailed, "aacenc3: the encoder did not open");

  // For stereo frames of 1024 samples the buffer holds 4096 bytes, one encoder frame per read.
  const int frameSize = e.context->frame_size > 0 ? e.context->frame_size : 1024;
  std::vector<uint8_t> input(static_cast<size_t>(frameSize) * channels * 2);
  int result = kDone;
  int64_t pts = 0;
  while (result == kDone) {
    const uint32_t got = ReadInput(input.data(), static_cast<uint32_t>(input.size()));
    // Bytes short of a sample for every channel are dropped: 10 bytes of stereo make 2 samples.
    const int samples = static_cast<int>(got / (2u * channels));
    if (samples == 0) break;
    // The encoder may still hold a reference to the last buffer, so each round allocates a new one
    // instead of overwriting it.
    av_frame_unref(e.frame);
    e.frame->nb_samples = samples;
    e.frame->format = AV_SAMPLE_FMT_FLTP;
    e.frame->sample_rate = rate;
    av_channel_layout_copy(&e.frame->ch_layout, &e.context->ch_layout);
    if (av_frame_get_buffer(e.frame, 0) < 0) {
      result = kEncoderFailed;
      break;
    }
    // The encoder takes one float plane per channel, so the interleaved samples are separated and
    // scaled: -32768 becomes -1.0.
    for (int c = 0; c < channels; ++c) {
      float* plane = reinterpret_cast<float*>(e.frame->extended_data[c]);
      for (int i = 0; i < samples; ++i) {
        const uint8_t* s = &input[(static_cast<size_t>(i) * channels + c) * 2];
        plane[i] = static_cast<int16_t>(s[0] | s[1] << 8) / 32768.0f;
      }
    }
    e.frame->pts = pts;
    pts += samples;
    result = e.Send(e.frame);
    // A short read is the end of the input. Only the last frame may have fewer samples than the
    // encoder's frame size.
    if (got < input.size()) break;
  }
  // Fetches the packets still held back; skipped after a failure, whose code must survive.
  if (result == kDone) result = e.Send(nullptr);
  av_frame_free(&e.frame);
  av_packet_free(&e.packet);
  avcodec_free_context(&e.context);
  return result == kWriteFailed ? Fail(result, "aacenc3: the output could not be written") : result;
}
