// The component "a52dec3": AC-3 through the FFmpeg libraries' own decoder.
// Command line "<program> -o raw" (other arguments are accepted and change
// nothing; input and output are the standard handles). Each packet comes as
// a 32-bit little-endian length and its bytes and is answered with one reply
// of the same framing: the 16-bit stereo samples it gave (more channels
// mixed down) at the rate of the stream's first frame.
#include "../LDecoderProgramIo.h"

extern "C" {
#include <libavutil/log.h>
}

using namespace ldecoder_io;

int wmain(int, wchar_t**) {
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AC3);
  AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  if (!context || !frame || !packet || avcodec_open2(context, codec, nullptr) < 0)
    return Fail(kEncoderFailed, "a52dec3: no AC-3 decoder");
  StereoOutput output(0);
  const int result = RunLengthFramed("a52dec3", [&](uint8_t* data, uint32_t size, std::vector<uint8_t>* out) {
    if (size == 0) return;
    packet->data = data;
    packet->size = int(size);
    DecodePacket(context, packet, frame, &output, out);
  });
  avcodec_free_context(&context);
  av_frame_free(&frame);
  av_packet_free(&packet);
  return result;
}
