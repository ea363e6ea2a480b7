// The component "amrdec2": AMR-NB through the FFmpeg libraries' own decoder.
// Command line "<program> - -" (input and output the standard handles; other
// arguments change nothing). Reads the 6-byte header "#!AMR\n", then
// storage-format frames (a header byte whose bits 3 to 6 give the mode, and
// the mode's bytes), and writes 160 16-bit samples of 8,000 Hz for every
// frame: silence for a frame that does not decode (comfort noise, no data,
// reserved modes, damage), so that the caller, who counts the frames it
// sends, always gets as many samples back.
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include "../LEncoderProgramIo.h"

using namespace lencoder_io;

namespace {

constexpr uint8_t kModeBytes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};
constexpr int kFrameSamples = 160;

int16_t ToSample(float v) {
  const long s = lrintf(v * 32768.0f);
  return int16_t(s > 32767 ? 32767 : s < -32768 ? -32768 : s);
}

}  // namespace

int wmain(int, wchar_t**) {
  av_log_set_level(AV_LOG_QUIET);
  uint8_t header[6];
  if (ReadInput(header, 6) != 6 || memcmp(header, "#!AMR\n", 6) != 0)
    return Fail(kBadArguments, "amrdec2: the input is not AMR-NB (\"#!AMR\\n\")");
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AMR_NB);
  AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  if (!context || !frame || !packet) return Fail(kEncoderFailed, "amrdec2: no AMR-NB decoder");
  context->sample_rate = 8000;
  av_channel_layout_default(&context->ch_layout, 1);
  if (avcodec_open2(context, codec, nullptr) < 0) return Fail(kEncoderFailed, "amrdec2: the decoder did not open");

  uint8_t bytes[32 + AV_INPUT_BUFFER_PADDING_SIZE] = {};
  uint8_t pcm[kFrameSamples * 2];
  int result = kDone;
  while (result == kDone && ReadInput(bytes, 1) == 1) {
    const uint32_t size = kModeBytes[(bytes[0] >> 3) & 15];
    if (ReadInput(bytes + 1, size) < size) break;  // the input ended inside a frame
    memset(pcm, 0, sizeof pcm);
    if (((bytes[0] >> 3) & 15) < 8) {
      packet->data = bytes;
      packet->size = int(size + 1);
      if (avcodec_send_packet(context, packet) >= 0 && avcodec_receive_frame(context, frame) >= 0) {
        const bool floats = frame->format == AV_SAMPLE_FMT_FLT || frame->format == AV_SAMPLE_FMT_FLTP;
        const int n = frame->nb_samples < kFrameSamples ? frame->nb_samples : kFrameSamples;
        const float* samples = reinterpret_cast<const float*>(frame->data[0]);
        for (int i = 0; floats && i < n; ++i) {
          const int16_t s = ToSample(samples[i]);
          pcm[2 * i] = uint8_t(s);
          pcm[2 * i + 1] = uint8_t(uint16_t(s) >> 8);
        }
        av_frame_unref(frame);
      }
    }
    if (!WriteOutput(pcm, sizeof pcm)) result = kWriteFailed;
  }
  avcodec_free_context(&context);
  av_frame_free(&frame);
  av_packet_free(&packet);
  return result == kWriteFailed ? Fail(result, "amrdec2: the output could not be written") : result;
}
