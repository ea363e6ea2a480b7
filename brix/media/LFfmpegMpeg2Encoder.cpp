/*
 * Encodes I420 pictures to MPEG-2 video through libavcodec, and opens subtitle encoders that take
 * over its time base. After Open, the caller feeds EncodeFrame and collects with GetPacket; both
 * work on one output slot, so a waiting packet must be taken before the next new picture goes in.
 * HasPending ends the input, after which GetPacket drains the pictures the codec still holds. On
 * the subtitle side, AddTrack collects tracks, SetUpSubtitleStreams gives them streams and codecs
 * in one format context, and Free releases them.
 */
#include "media/LFfmpegMpeg2Encoder.h"

#include <cmath>
#include <cstring>

#include "LFfmpegCalls.h"
#include "media/LFrameSource.h"

namespace {

// Picture type of an encoded packet from the encoder's statistics (1 I,
// 2 P, 3 B); 0 when the encoder gave none.
int PictureTypeOf(const LFfCalls* calls, const AVPacket* packet) {
  size_t size = 0;
  const uint8_t* stats = calls->av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &size);
  // The picture type byte follows a four-byte quality value, so fewer than five bytes cannot
  // contain it.
  return stats && size >= 5 ? stats[4] : 0;
}

// Text subtitle encoders split the events by the script header's styles and
// refuse to open without one; a track that brings none gets this one.
const char kDefaultSubtitleHeader[] =
    "[Script Info]\r\nScriptType: v4.00+\r\nPlayResX: 720\r\nPlayResY: 576\r\n\r\n"
    "[V4+ Styles]\r\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
    "MarginL, MarginR, MarginV, Encoding\r\n"
    "Style: Default,Arial,24,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0\r\n\r\n"
    "[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";

// Gives the context its own copy of the header text (the context frees it).
bool SetSubtitleHeader(const LFfCalls* calls, AVCodecContext* context, const char* header) {
  const size_t n = std::strlen(header);
  // The context frees this block with the library's own allocator, so it must come from there too.
  // The extra zeroed byte ends the string but is not counted in subtitle_header_size.
  uint8_t* copy = static_cast<uint8_t*>(calls->av_mallocz(n + 1));
  if (!copy) return false;
  std::memcpy(copy, header, n);
  context->subtitle_header = copy;
  context->subtitle_header_size = int(n);
  return true;
}

}  // namespace

LFfmpegMpeg2Encoder::~LFfmpegMpeg2Encoder() { Close(); }

// Also cleans up after an Open that stopped halfway, so each member is released only if it was
// set.
void LFfmpegMpeg2Encoder::Close() {
  const LFfCalls* calls = GetFfCalls();
  if (context_) {
    FfCloseCodec(context_);
    if (calls) calls->avcodec_free_context(&context_);
    context_ = nullptr;
  }
  if (picture_ && calls) calls->av_frame_free(&picture_);
  picture_ = nullptr;
  delete[] output_;
  output_ = nullptr;
  outputCapacity_ = 0;
  outputSize_ = 0;
}

bool LFfmpegMpeg2Encoder::Open(const LImageInfo& format, double fps, int32_t bitRateKbps, int32_t maxRateKbps, bool dvd,
                               int32_t maxBFrames) {
  // An encoder that is already open is refused, so a running stream is not replaced by accident.
  if (context_ || maxRateKbps > L_MPEG2_MAX_KBPS || bitRateKbps <= 0 || fps <= 0) return false;
  format_ = format;
  LRational tb = FpsToTimeBase(fps);
  // DVD takes two shapes only: 720x576 with a time base of 1/25, or 720x480 with 1001/30000. The
  // test is exact, so a rate that FpsToTimeBase turns into any other fraction is refused.
  if (dvd) {
    if (format.width != 720) return false;
    if (format.height == 576) {
      if (!(tb.num == 1 && tb.den == 25)) return false;
    } else if (format.height == 480) {
      if (!(tb.num == 1001 && tb.den == 30000)) return false;
    } else {
      return false;
    }
  }
  const LFfCalls* calls = GetFfCalls();
  if (!calls) return false;
  const AVCodec* codec = FfFindEncoder(L_CODEC_MPEG2);
  if (!codec) return false;
  picture_ = calls->av_frame_alloc();
  context_ = calls->avcodec_alloc_context3(codec);
  if (!picture_ || !context_) {
    Close();
    return false;
  }
  AVCodecContext* c = context_;
  c->codec_type = AVMEDIA_TYPE_VIDEO;
  c->codec_id = AV_CODEC_ID_MPEG2VIDEO;
  c->width = format.width;
  c->height = format.height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->bit_rate = int64_t(bitRateKbps) * 1000;
  c->rc_min_rate = 0;
  c->rc_max_rate = int64_t(maxRateKbps) * 1000;
  // Seven tenths of a second at the average rate: 6000 kbit/s gives about 4,200,000 bits. DVD
  // replaces this with a fixed size below.
  c->rc_buffer_size = int(double(c->bit_rate) * 0.7);
  c->bit_rate_tolerance = int(c->rc_max_rate);
  c->sample_aspect_ratio = {format.aspectNumerator, format.aspectDenominator};
  c->max_b_frames = maxBFrames;
  c->time_base = {tb.num, tb.den};
  c->framerate = {tb.den, tb.num};
  // Bits an average picture gets: 6,000,000 bit/s at 1/25 makes 240,000. The tolerance must not be
  // smaller than that, which matters at very low frame rates.
  const double frameBits = double(c->bit_rate) * tb.num / tb.den;
  if (c->bit_rate_tolerance < frameBits) c->bit_rate_tolerance = int(frameBits);
  if (dvd) {
    c->rc_buffer_size = L_MPEG2_DVD_BUFFER_BITS;
    // Interlaced DCT as DVD players expect it; the rate stays under the rate
    // control (a fixed quantiser would ignore the disc's maximum rate).
    c->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
    // Both lengths come to about 0.6 seconds: 15 pictures at 25 per second, 18 at 29.97.
    c->gop_size = format.height == 576 ? 15 : 18;
  } else {
    c->gop_size = 12;
    // The buffer has to hold at least one average picture. At one picture per second, 6000 kbit/s
    // needs 6,000,000 bits, more than the 4,200,000 from above, so the buffer grows.
    const int oneFrame = int(std::lround(frameBits));
    if (c->rc_buffer_size < oneFrame) c->rc_buffer_size = oneFrame;
  }
  c->rc_initial_buffer_occupancy = c->rc_buffer_size * 3 / 4;
  c->thread_count = ChooseCodecThreadCount(L_CODEC_MPEG2);
  if (FfOpenCodec(c, codec, nullptr) < 0) {
    // The context is freed here first so that Close finds it null and does not run FfCloseCodec on
    // a codec that never opened.
    calls->avcodec_free_context(&context_);
    context_ = nullptr;
    Close();
    return false;
  }
  // Very low rates end here: 20 kbit/s at 25 pictures per second gives a buffer of only 14,000
  // bits.
  if (c->rc_buffer_size < 16384) {
    Close();
    return false;
  }
  // The rate-control size is counted in bits but is used here as a number of bytes, so the output
  // buffer has eight times the room of the rate-control buffer.
  output_ = new (std::nothrow) uint8_t[size_t(c->rc_buffer_size)];
  if (!output_) {
    Close();
    return false;
  }
  outputCapacity_ = c->rc_buffer_size;
  timeBase_ = tb;
  return true;
}

int32_t LFfmpegMpeg2Encoder::GopSize() const { return context_ ? context_->gop_size : 0; }
int64_t LFfmpegMpeg2Encoder::RateControlBufferBits() const { return context_ ? context_->rc_buffer_size : 0; }

// One step of the encoder: the picture (null drains) in, at most one packet
// out into the output buffer.
static bool EncodeStep(const LFfCalls* calls, AVCodecContext* context, AVFrame* picture, uint8_t* output,
                       int32_t capacity, int32_t* size, int64_t* pts, int64_t* dts, bool* key, int* type) {
  *size = 0;
  // While draining, the null picture is sent again on every step. From the second time on the
  // codec answers AVERROR_EOF, which is no failure: the receive call below still yields the next
  // packet.
  int result = calls->avcodec_send_frame(context, picture);
  if (result < 0 && result != AVERROR_EOF) return false;
  AVPacket* packet = calls->av_packet_alloc();
  if (!packet) return false;
  result = calls->avcodec_receive_packet(context, packet);
  bool ok = true;
  if (result == 0) {
    // A packet larger than the buffer is not cut short; the step fails and the packet is dropped.
    if (packet->size > capacity) {
      ok = false;
    } else {
      std::memcpy(output, packet->data, size_t(packet->size));
      *size = packet->size;
      *pts = packet->pts;
      *dts = packet->dts;
      *key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
      *type = PictureTypeOf(calls, packet);
    }
  } else if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) {
    ok = false;
  }
  calls->av_packet_free(&packet);
  return ok;
}

bool LFfmpegMpeg2Encoder::EncodeFrame(LVideoFrame* frame) {
  if (ended_ || !context_ || !frame) return false;
  LImage& image = frame->image;
  if (image.format != L_PIXEL_FORMAT_I420 || image.width != context_->width || image.height != context_->height)
    return false;
  // Converts milliseconds to encoder ticks, rounding to the nearest: with a time base of 1/25,
  // 1000 ms becomes tick 25, and 1010 ms (25.25) becomes tick 25 too.
  const int64_t pts = FfRescaleRnd(frame->time, AV_ROUND_NEAR_INF, {1, 1000}, {timeBase_.num, timeBase_.den});
  // The codec needs rising times, so a picture that falls on a tick already used, or an earlier
  // one, is skipped and reported as success. This comes before the check for a waiting packet, so
  // a skipped picture succeeds even then.
  if (lastPts_ != INT64_MIN && pts <= lastPts_) return true;
  // A packet the caller did not take yet would be overwritten.
  if (outputSize_ > 0) return false;
  const LFfCalls* calls = GetFfCalls();
  if (!calls) return false;
  picture_->format = AV_PIX_FMT_YUV420P;
  picture_->width = image.width;
  picture_->height = image.height;
  // The frame only borrows the image's planes and carries no reference-counted buffer, so
  // libavcodec makes its own copy of a picture it has to keep.
  picture_->data[0] = image.GetBits();
  picture_->data[1] = image.GetPlane1();
  picture_->data[2] = image.GetPlane2();
  picture_->linesize[0] = image.stride0;
  picture_->linesize[1] = image.stride1;
  picture_->linesize[2] = image.stride2;
  if (!picture_->data[0] || !picture_->data[1] || !picture_->data[2]) return false;
  picture_->pts = pts;
  if (!EncodeStep(calls, context_, picture_, output_, outputCapacity_, &outputSize_, &outputPts_, &outputDts_,
                  &outputKey_, &outputPictType_))
    return false;
  // Moved on only after success, so a failed call does not make its time count as used.
  lastPts_ = pts;
  return true;
}

// Calling this changes state: EncodeFrame refuses pictures from now on, and GetPacket starts to
// drain. Call it only after the last picture.
bool LFfmpegMpeg2Encoder::HasPending() {
  ended_ = true;
  return true;
}

// Hands out the waiting packet, or, once the input has ended, runs one drain step to get the next.
// Call it until it returns false. The packet's data points into the encoder's own buffer, so it
// must be used before the next encoding step or Close.
bool LFfmpegMpeg2Encoder::GetPacket(LEncodedPacket* packet) {
  if (!context_ || failed_) return false;
  if (ended_ && outputSize_ == 0 && !drained_) {
    const LFfCalls* calls = GetFfCalls();
    if (!calls || !EncodeStep(calls, context_, nullptr, output_, outputCapacity_, &outputSize_, &outputPts_,
                              &outputDts_, &outputKey_, &outputPictType_)) {
      // The pictures still inside the codec are lost: the stream ends short.
      failed_ = true;
      return false;
    }
    // A drain step that succeeds without a packet means the codec is empty, so later calls do not
    // ask it again.
    if (outputSize_ == 0) drained_ = true;
  }
  if (outputSize_ == 0) return false;
  EmptyPacket(packet);
  packet->pts = outputPts_;
  packet->dts = outputDts_;
  packet->timeBase = timeBase_;
  packet->data = output_;
  packet->size = uint32_t(outputSize_);
  // Bit 2 marks a P-picture and bit 4 a B-picture; an I-picture shows only through the key flag.
  packet->flags = (outputKey_ ? L_PACKET_KEY : 0) | (outputPictType_ == AV_PICTURE_TYPE_P ? 2u : 0u) |
                  (outputPictType_ == AV_PICTURE_TYPE_B ? 4u : 0u);
  // Frees the slot for the next picture; the bytes themselves stay until then.
  outputSize_ = 0;
  return true;
}

LDvdSubtitleStreams::~LDvdSubtitleStreams() { Free(); }

void LDvdSubtitleStreams::Free() {
  const LFfCalls* calls = GetFfCalls();
  for (int32_t i = 0; i < count_; ++i) {
    if (tracks_[i].context) {
      FfCloseCodec(tracks_[i].context);
      if (calls) calls->avcodec_free_context(&tracks_[i].context);
    }
    // Streams belong to the format context, so the pointer is only dropped here and
    // avformat_free_context below releases the stream itself.
    tracks_[i].context = nullptr;
    tracks_[i].stream = nullptr;
  }
  count_ = 0;
  if (context_ && calls) calls->avformat_free_context(context_);
  context_ = nullptr;
}

bool LDvdSubtitleStreams::AddTrack(int32_t kind, const char* header) {
  if (count_ >= 32) return false;
  // Free resets only part of a slot, so a reused one starts from a fresh track.
  tracks_[count_] = LDvdSubtitleTrack();
  tracks_[count_].header = header ? header : "";
  tracks_[count_++].kind = kind;
  return true;
}

// Needs an open video encoder, whose time base the tracks take. It may be called again after more
// AddTrack calls, as tracks that already have a context are skipped. It stops at the first failure
// and leaves what was built for Free.
bool SetUpSubtitleStreams(const LFfmpegMpeg2Encoder& encoder, LDvdSubtitleStreams* set) {
  if (!set || !encoder.Context()) return false;
  const LFfCalls* calls = GetFfCalls();
  if (!calls) return false;
  if (!set->context_ && calls->avformat_alloc_output_context2(&set->context_, nullptr, "dvd", nullptr) < 0)
    return false;
  if (!set->context_) return false;
  set->timeBase_ = encoder.TimeBase();
  for (int32_t i = 0; i < set->count_; ++i) {
    LDvdSubtitleTrack& track = set->tracks_[i];
    if (track.context) continue;
    // Numbering starts at 2, so the first track becomes 2 and the second 3.
    track.index = i + 2;
    track.codec = track.kind == 2 ? L_CODEC_TEXT : track.kind == 3 ? L_CODEC_SSA : L_CODEC_DVD_SUBTITLE;
    const AVCodec* codec = FfFindEncoder(track.codec);
    // Today's libraries write SSA events with the ASS encoder.
    if (!codec && track.codec == L_CODEC_SSA) codec = calls->avcodec_find_encoder(AV_CODEC_ID_ASS);
    if (!codec) return false;
    track.stream = calls->avformat_new_stream(set->context_, nullptr);
    if (!track.stream) return false;
    track.stream->id = track.index;
    track.context = calls->avcodec_alloc_context3(codec);
    if (!track.context) return false;
    track.context->codec_type = AVMEDIA_TYPE_SUBTITLE;
    // Taken from the encoder that was found, since the fallback above may have chosen ASS in place
    // of SSA.
    track.context->codec_id = codec->id;
    track.context->time_base = {set->timeBase_.num, set->timeBase_.den};
    track.context->thread_count = ChooseCodecThreadCount(track.codec);
    if (track.kind == 2 || track.kind == 3) {
      // The header must be in place before the codec opens, because text encoders read it while
      // opening.
      if (!SetSubtitleHeader(calls, track.context, track.header[0] ? track.header : kDefaultSubtitleHeader))
        return false;
    }
    if (FfOpenCodec(track.context, codec, nullptr) < 0) {
      calls->avcodec_free_context(&track.context);
      track.context = nullptr;
      return false;
    }
  }
  return true;
}
