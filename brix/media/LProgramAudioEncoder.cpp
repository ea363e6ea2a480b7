/*
 * Offers two audio encoders with the same pattern of use: feed samples with Encode, collect
 * packets with GetPacket, call HasPending after the last samples, then collect the rest.
 * LProgramAudioEncoder converts floats to 16-bit samples and pipes them through an external
 * program for MP3, AAC or AMR. LFfmpegAc3Encoder collects floats in a ring buffer and encodes them
 * in fixed frames with FFmpeg. Both count emitted frames to give packets their times in units of
 * one sample.
 */
#include "media/LProgramAudioEncoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/LSampleKernels.h"
#include "gen/LMemory.h"
#include "media/LFfmpegLibrary.h"

namespace {

constexpr uint32_t kPacketReserve = 65536;
constexpr int kAc3OutputBytes = 16384;

}  // namespace

// --- LProgramAudioEncoder ----------------------------------------------------

LProgramAudioEncoder::LProgramAudioEncoder(int channels, int32_t rate, bool* failed, int bitRateKbps)
    : LProgramAudioEncoder(StartMp3Encoder(rate, channels, bitRateKbps, nullptr), channels, rate,
                           bitRateKbps * 1000 / 8) {
  if (failed) *failed = failed_;
}

// Takes ownership of the program, which the destructor deletes. The null test comes first in
// failed_, so a program that could not be started gives a failed object that can still be queried
// and deleted.
LProgramAudioEncoder::LProgramAudioEncoder(LEncoderProgram* program, int channels, int32_t rate, int32_t bytesPerSecond)
    : channels_(static_cast<uint8_t>(channels)),
      rate_(rate),
      program_(program),
      bytesPerSecond_(bytesPerSecond),
      failed_(!program || program->Failed() || channels <= 0 || rate <= 0) {}

LProgramAudioEncoder::~LProgramAudioEncoder() {
  delete program_;
  free(pcm_);
}

// An encoder is returned even if it failed to start, so the caller must look at *failed or
// HasFailed and still delete the object.
LProgramAudioEncoder* LProgramAudioEncoder::CreateAac(int channels, int32_t rate, int bitRateKbps, bool raw,
                                                      bool* failed) {
  LProgramAudioEncoder* encoder = new LProgramAudioEncoder(StartAacEncoder(rate, channels, bitRateKbps, raw, nullptr),
                                                           channels, rate, bitRateKbps * 1000 / 8);
  if (failed) *failed = encoder->failed_;
  return encoder;
}

// Unlike the other two, this rate is in bits per second, so it is divided by 8 alone: 12200 gives
// 1525 bytes per second. The sound must be mono at 8000 Hz.
LProgramAudioEncoder* LProgramAudioEncoder::CreateAmr(int32_t bitRate, bool* failed) {
  LProgramAudioEncoder* encoder = new LProgramAudioEncoder(StartAmrEncoder(bitRate, nullptr), 1, 8000, bitRate / 8);
  if (failed) *failed = encoder->failed_;
  return encoder;
}

bool LProgramAudioEncoder::Encode(const float* samples, int32_t frames) {
  if (failed_ || program_->Failed()) return false;
  if (frames <= 0) return true;
  if (!samples) return false;
  // The buffer only grows, and its old contents are not needed, so it is freed before the new
  // allocation. If that fails, pcmFrames_ becomes 0 and a later call tries again instead of using
  // a null buffer.
  if (frames > pcmFrames_) {
    free(pcm_);
    pcm_ = static_cast<uint8_t*>(AllocGuarded(static_cast<size_t>(frames) * channels_, 2));
    pcmFrames_ = pcm_ ? frames : 0;
    if (!pcm_) return false;
  }
  const int count = frames * channels_;
  FloatToPcm16(samples, pcm_, count);
  return program_->WriteInput(pcm_, static_cast<uint32_t>(count) * 2);
}

// Not a plain query: it closes the program's input, so it must follow the last Encode. True tells
// the caller to go on collecting packets.
bool LProgramAudioEncoder::HasPending() {
  if (failed_ || program_->Failed()) return false;
  program_->CloseInput();
  inputClosed_ = true;
  return true;
}

bool LProgramAudioEncoder::GetPacket(LEncodedPacket* packet) {
  if (failed_ || program_->Failed() || bytesPerSecond_ <= 0) return false;
  if (!EnsurePacketBuffer(packet, kPacketReserve)) {
    failed_ = true;
    return false;
  }
  // While the input is open, the program may need more samples before it yields a frame, so the
  // caller must stay free to supply them. Once it is closed, waiting for the remaining output can
  // come to an end.
  const uint32_t size = inputClosed_ ? program_->ReadFrameWait(packet->data, kPacketReserve)
                                     : program_->ReadFrame(packet->data, kPacketReserve);
  packet->size = size;
  if (size == 0) return false;
  // One tick is one sample, so with 1152 samples per frame the third packet gets the time 2304.
  packet->timeBase = LRational{1, rate_};
  packet->flags = L_PACKET_KEY;
  // Each packet is one frame of the program's fixed length, so counting
  // frames gives exact times also where frame sizes vary (AAC, padded MP3
  // frames), which a time from the bytes so far would not.
  packet->pts = framesEmitted_ * program_->FrameSamples();
  packet->dts = packet->pts;
  ++framesEmitted_;
  bytesEmitted_ += size;
  return true;
}

bool LProgramAudioEncoder::HasFailed() const { return failed_ || !program_ || program_->Failed(); }

const wchar_t* LProgramAudioEncoder::GetError() const {
  // The program's own message is preferred; the result is an empty string, not null, when there is
  // no error.
  if (program_ && program_->GetError()[0]) return program_->GetError();
  return failed_ ? L"The audio encoder failed." : L"";
}

uint32_t LProgramAudioEncoder::GetCodecConfig(uint8_t* out, uint32_t capacity) const {
  return program_ ? program_->GetCodecConfig(out, capacity) : 0;
}

int LProgramAudioEncoder::FrameSamples() const { return program_ ? program_->FrameSamples() : 0; }

// --- LFfmpegAc3Encoder -------------------------------------------------------

LFfmpegAc3Encoder::LFfmpegAc3Encoder(int32_t rate, int channels, int bitRateKbps, int32_t ringFrames)
    : channels_(channels),
      rate_(rate),
      bytesPerSecond_(bitRateKbps > 0 ? bitRateKbps * 1000 / 8 : 0) {
  // Each early return leaves context_ null, and the other methods take that as the sign of an
  // unusable encoder.
  if (rate <= 0 || channels <= 0 || bitRateKbps <= 0 || ringFrames <= 0 || !CreateFfmpegLibrary()) return;
  const AVCodec* codec = FfFindEncoder(L_CODEC_AC3);
  if (!codec || !codec->sample_fmts) return;
  bool planarFloat = false;
  for (const AVSampleFormat* format = codec->sample_fmts; *format != AV_SAMPLE_FMT_NONE; ++format)
    planarFloat = planarFloat || *format == AV_SAMPLE_FMT_FLTP;
  if (!planarFloat) return;
  AVCodecContext* context = FfAllocContext();
  if (!context) return;
  context->codec_type = AVMEDIA_TYPE_AUDIO;
  context->codec_id = codec->id;
  context->bit_rate = int64_t{bitRateKbps} * 1000;
  // Equal minimum and maximum rates ask the encoder for a constant bit rate.
  context->rc_min_rate = context->bit_rate;
  context->rc_max_rate = context->bit_rate;
  context->sample_rate = rate;
  context->time_base = AVRational{1, rate};
  context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  context->ch_layout.order = AV_CHANNEL_ORDER_NATIVE;
  context->ch_layout.nb_channels = channels;
  context->ch_layout.u.mask = channels == 1   ? AV_CH_FRONT_CENTER
                              : channels == 2 ? AV_CH_FRONT_LEFT | AV_CH_FRONT_RIGHT
                                              : static_cast<uint64_t>(FfDefaultChannelLayout(channels));
  if (FfOpenCodec(context, codec, nullptr) < 0 || context->frame_size <= 0) {
    FfFreeContext(&context);
    return;
  }
  const size_t frameSamples = static_cast<size_t>(context->frame_size) * channels;
  // A ring whose sample count would overflow int32_t becomes 0, which the check below rejects.
  ringSamples_ = ringFrames > INT32_MAX / channels ? 0 : ringFrames * channels;
  ring_ = static_cast<float*>(AllocGuarded(static_cast<size_t>(ringSamples_), sizeof(float)));
  output_ = static_cast<uint8_t*>(malloc(kAc3OutputBytes));
  planar_ = static_cast<float*>(AllocGuarded(frameSamples, sizeof(float)));
  interleaved_ = static_cast<float*>(AllocGuarded(frameSamples, sizeof(float)));
  if (!ring_ || !output_ || !planar_ || !interleaved_ || ringSamples_ == 0) {
    FfCloseCodec(context);
    FfFreeContext(&context);
    return;
  }
  // Set last, so a non-null context means that all four buffers exist too. On the failure above,
  // the destructor frees those that were allocated.
  context_ = context;
}

LFfmpegAc3Encoder::~LFfmpegAc3Encoder() {
  if (context_) {
    FfCloseCodec(context_);
    FfFreeContext(&context_);
  }
  free(ring_);
  free(output_);
  free(planar_);
  free(interleaved_);
}

int LFfmpegAc3Encoder::FrameSamples() const { return context_ ? context_->frame_size : 0; }

bool LFfmpegAc3Encoder::Encode(const float* samples, int32_t frames) {
  if (!context_ || ended_ || frames < 0) return false;
  if (frames == 0) return true;
  // Samples are taken as a whole or not at all. A call that does not fit returns false without
  // marking a failure, so the caller should drain packets and offer them again.
  if (!samples || frames > (ringSamples_ - ringCount_) / channels_) return false;
  int32_t count = frames * channels_;
  int32_t at = (ringStart_ + ringCount_) % ringSamples_;
  while (count > 0) {
    // Copies up to the end of the ring and then goes on at its start: with 8 places, position 6
    // and 4 samples, 2 go to the end and 2 to the front.
    const int32_t n = std::min(count, ringSamples_ - at);
    memcpy(ring_ + at, samples, static_cast<size_t>(n) * sizeof(float));
    samples += n;
    count -= n;
    ringCount_ += n;
    at = (at + n) % ringSamples_;
  }
  return true;
}

bool LFfmpegAc3Encoder::HasPending() {
  // From here on Encode refuses samples, and GetPacket may send out a last frame that is not full.
  ended_ = true;
  return true;
}

bool LFfmpegAc3Encoder::GetPacket(LEncodedPacket* packet) {
  if (!context_ || failed_) return false;
  const int32_t frameSamples = context_->frame_size * channels_;
  // Before the end only full frames are encoded. Afterwards any remainder is enough, and it is
  // padded with silence because the encoder needs its fixed frame size.
  if (ringCount_ < frameSamples && (!ended_ || ringCount_ == 0)) return false;
  const int32_t take = std::min(ringCount_, frameSamples);
  for (int32_t i = 0; i < take; ++i) interleaved_[i] = ring_[(ringStart_ + i) % ringSamples_];
  std::fill(interleaved_ + take, interleaved_ + frameSamples, 0.0f);
  ringStart_ = (ringStart_ + take) % ringSamples_;
  ringCount_ -= take;
  // The encoder takes one plane per channel, one after the other.
  const int frameSize = context_->frame_size;
  // For stereo with 1536 samples per frame, the first right sample moves from index 1 to index
  // 1536.
  for (int c = 0; c < channels_; ++c)
    for (int i = 0; i < frameSize; ++i) planar_[c * frameSize + i] = interleaved_[i * channels_ + c];
  const int size = FfEncodeAudio(context_, output_, kAc3OutputBytes, planar_);
  if (size < 0) failed_ = true;  // the samples taken from the ring are lost
  if (size <= 0) return false;
  EmptyPacket(packet);
  // The packet borrows output_, which the next GetPacket overwrites and the destructor frees, so
  // its bytes must be used or copied before then.
  packet->data = output_;
  packet->size = static_cast<uint32_t>(size);
  packet->timeBase = LRational{1, rate_};
  packet->flags = L_PACKET_KEY;
  packet->pts = framesEmitted_ * frameSize;
  packet->dts = packet->pts;
  ++framesEmitted_;
  bytesEmitted_ += size;
  return true;
}
