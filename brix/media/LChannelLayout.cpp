#include "media/LChannelLayout.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/LSampleConvert.h"
#include "media/LFfmpegLibrary.h"

namespace {

// The layout numbers are stored in settings and passed between parts of
// the program, so the order is fixed.
constexpr uint64_t kLayoutMasks[L_CHANNEL_LAYOUT_COUNT] = {
    0x4,   0x3,   0xB,   0x103, 0x7,   0xF,   0x107, 0x10F, 0x603, 0x33,  0x607, 0x60F, 0x37,       0x3F,
    0x707, 0x6C3, 0x137, 0x70F, 0x13F, 0x6CB, 0x637, 0x6C7, 0x63F, 0x6CF, 0xFF,  0x737, 0x60000000,
};

int BitCount(uint64_t mask) {
  int n = 0;
  for (; mask; mask &= mask - 1) ++n;
  return n;
}

}  // namespace

int32_t ChannelLayoutFromMask(uint64_t mask) {
  if (mask >> 32) return -1;
  for (int32_t i = 0; i < L_CHANNEL_LAYOUT_COUNT; ++i)
    if (kLayoutMasks[i] == mask) return i;
  return -1;
}

uint64_t ChannelLayoutToMask(int32_t layout) {
  return layout >= 0 && layout < L_CHANNEL_LAYOUT_COUNT ? kLayoutMasks[layout] : 0;
}

int32_t ChannelLayoutChannels(int32_t layout) { return BitCount(ChannelLayoutToMask(layout)); }

int32_t GetChannelLayoutIndex(int32_t channels) {
  const int64_t mask = FfDefaultChannelLayout(channels);
  return mask <= 0 ? -1 : ChannelLayoutFromMask(uint64_t(mask));
}

LSampleStreamRef LChannelLayoutEffect::CreateStream(const LSampleStreamRef& source) {
  if (source.IsBad()) return source;
  return LSampleStreamRef::FromPointer(new (std::nothrow) LChannelLayoutStream(source, from_, to_));
}

LChannelLayoutStream::LChannelLayoutStream(const LSampleStreamRef& source, int32_t from, int32_t to)
    : LSampleFilter(source, source.Get() ? source->Rate() : 44100,
                    ChannelLayoutToMask(to) ? ChannelLayoutChannels(to) : (source.Get() ? source->Channels() : 1),
                    L_PEAK_FLOAT) {
  const int sourceChannels = source.Get() ? std::max(1, source->Channels()) : 1;
  buffer_.reset(new (std::nothrow) float[size_t(sourceChannels) * L_SAMPLE_BLOCK_FRAMES]);
  const uint64_t in = ChannelLayoutToMask(from);
  const uint64_t out = ChannelLayoutToMask(to);
  if (!in || !out || !buffer_) return;
  const int inChannels = FfChannelLayoutChannels(in);
  const int outChannels = FfChannelLayoutChannels(out);
  // A source whose channel count is not that of its layout would be mixed
  // as the wrong speakers.
  if (inChannels != sourceChannels || outChannels != Channels()) return;
  inChannels_ = uint8_t(inChannels);
  outChannels_ = uint8_t(outChannels);
  resampler_ = FfSwrAllocSetOpts(nullptr, int64_t(out), AV_SAMPLE_FMT_FLT, Rate(), int64_t(in), AV_SAMPLE_FMT_FLT,
                                 Rate());
  ready_ = resampler_ && FfSwrInit(resampler_) >= 0;
}

LChannelLayoutStream::~LChannelLayoutStream() {
  if (resampler_) FfSwrFree(&resampler_);
}

void LChannelLayoutStream::Read(float* dst, int frames) {
  if (frames <= 0) return;
  frames = std::min(frames, L_SAMPLE_BLOCK_FRAMES);
  if (Status() != L_STREAM_GOOD || !ready_) {
    // Nothing to convert with: the position still moves on, so the sound
    // after it stays in step with the video.
    if (buffer_ && upstream_.Get() && upstream_->Channels() > 0) upstream_->Read(buffer_.get(), frames);
    ZeroSampleFrames(Channels(), dst, frames);
    return;
  }
  upstream_->Read(buffer_.get(), frames);
  const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(buffer_.get())};
  uint8_t* out[1] = {reinterpret_cast<uint8_t*>(dst)};
  const int got = FfSwrConvert(resampler_, out, frames, in, frames);
  // The rate does not change, so every frame comes out at once; anything
  // the resampler held back or refused is silence rather than stale bytes.
  const int done = std::max(0, std::min(got, frames));
  if (done < frames) ZeroSampleFrames(Channels(), dst + size_t(done) * Channels(), frames - done);
}

LSampleStreamRef CreateChannelMixStream(const LSampleStreamRef& source, int32_t from, int32_t to) {
  if (source.IsBad() || from == to) return source;
  auto* stream = new (std::nothrow) LChannelLayoutStream(source, from, to);
  if (stream && stream->IsReady()) return LSampleStreamRef::FromPointer(stream);
  delete stream;
  const int channels = ChannelLayoutChannels(to);
  return LChannelMapEffect(uint8_t(channels > 0 ? channels : source->Channels())).CreateStream(source);
}
