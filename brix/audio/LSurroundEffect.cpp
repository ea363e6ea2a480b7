/*
 * Spreads the channels of one input over a set of speakers, either by a source's position or by a
 * fixed speaker assignment. CreateSurroundStream makes one mono pick per source, rewinds each
 * selected pick, wraps it in a pan or place stream as wide as the speaker list, and sums the
 * results in LStreamMixStream. Audio is pulled: a Read on the mix runs down through those wrappers
 * to the picks, in steps of at most L_SAMPLE_BLOCK_FRAMES. The picks share one PickReader over the
 * input, so reading them in step lets one input read serve them all.
 */
#include "audio/LSurroundEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/LSampleConvert.h"

namespace {

LSampleStreamRef Adopt(LSampleStream* stream) {
  return stream ? LSampleStreamRef::FromPointer(stream) : LSampleStreamRef();
}

// Null when the allocation fails, so each user tests the buffer before reading into it. The
// contents start uninitialised.
std::unique_ptr<float[]> BlockBuffer(int channels) {
  return std::unique_ptr<float[]>(new (std::nothrow) float[size_t(L_SAMPLE_BLOCK_FRAMES) * std::max(channels, 1)]);
}

// The reads of one input shared by the picks of its channels. The last
// block read is kept, so that the picks of one block read the input once:
// an effect before the input then sees one continuous read instead of a
// seek back for every channel.
class PickReader {
 public:
  explicit PickReader(const LSampleStreamRef& input) : input_(input), buffer_(BlockBuffer(input->Channels())) {}

  // The frames at..at+frames of the input (frames at most a block); null
  // without a buffer.
  const float* Fetch(int32_t at, int frames) {
    if (!buffer_) return nullptr;
    // A held block also serves a shorter request from the same start: after 100 frames at 0, a
    // request for 60 at 0 reuses them, while one for 120 seeks back and reads again. The pointer
    // handed out is good only until a later Fetch refills the buffer.
    if (held_ >= frames && start_ == at) return buffer_.get();
    if (input_->GetPosition() != at) input_->Seek(at);
    input_->Read(buffer_.get(), frames);
    start_ = at;
    held_ = frames;
    return buffer_.get();
  }
  void SeekTo(int32_t frame) {
    // Dropping the held block makes the next Fetch read the input again, even for the same frames.
    held_ = 0;
    if (input_->GetPosition() != frame) input_->Seek(frame);
  }
  int Channels() const { return input_->Channels(); }

 private:
  LSampleStreamRef input_;
  std::unique_ptr<float[]> buffer_;
  int32_t start_ = 0;
  int held_ = 0;
};

class LChannelPickStream : public LSampleFilter {
 public:
  LChannelPickStream(const LSampleStreamRef& input, const std::shared_ptr<PickReader>& reader, int channel)
      : LSampleFilter(input, input->Rate(), 1, input->Peak()),
        reader_(reader),
        channel_(channel) {}

  void Read(float* dst, int frames) override {
    const int channels = reader_->Channels();
    while (frames > 0) {
      const int n = std::min(frames, L_SAMPLE_BLOCK_FRAMES);
      const float* src = reader_->Fetch(position_, n);
      // Samples are interleaved: with 6 channels, channel 2 of frame 3 is src[20]. A channel the
      // input lacks, or a missing buffer, gives silence while the position still advances.
      for (int i = 0; i < n; ++i) dst[i] = src && channel_ < channels ? src[size_t(i) * channels + channel_] : 0.0f;
      position_ += n;
      dst += n;
      frames -= n;
    }
  }
  // Each pick keeps its own position, because the shared input stands wherever the last pick to
  // read left it.
  int32_t GetPosition() override { return position_; }
  void Seek(int32_t frame) override {
    position_ = frame;
    reader_->SeekTo(frame);
  }

 private:
  std::shared_ptr<PickReader> reader_;
  int channel_;
  int32_t position_ = 0;
};

class LChannelPlaceStream : public LSampleFilter {
 public:
  LChannelPlaceStream(const LSampleStreamRef& source, int target, int channels)
      : LSampleFilter(source, source->Rate(), channels, source->Peak()),
        target_(target),
        buffer_(BlockBuffer(source->Channels())) {}

  void Read(float* dst, int frames) override {
    const int channels = Channels();
    const int inChannels = upstream_->Channels();
    // Only the target channel is written below, so the other channels need this clearing.
    ZeroSampleFrames(channels, dst, frames);
    while (frames > 0) {
      const int n = std::min(frames, L_SAMPLE_BLOCK_FRAMES);
      if (buffer_) {
        upstream_->Read(buffer_.get(), n);
        // A target outside the output leaves silence, but the source has still been read and so
        // keeps its place in time. Only the source's first channel is used.
        if (target_ < channels)
          for (int i = 0; i < n; ++i) dst[size_t(i) * channels + target_] = buffer_[size_t(i) * inChannels];
      }
      dst += size_t(n) * channels;
      frames -= n;
    }
  }

 private:
  int target_;
  std::unique_ptr<float[]> buffer_;
};

}  // namespace

std::vector<double> ComputeSpeakerGains(double x, double y, double height,
                                        const std::vector<LSurroundSpeaker>& speakers) {
  const size_t count = speakers.size();
  std::vector<double> gains(count, 0.0);
  std::vector<double> distance(count, 0.0);
  // The speakers that can sound: not LFE, with a finite weight that is not 0.
  auto sounds = [&](size_t i) {
    // Reads distance[i], so that entry must be filled in before the call.
    return !speakers[i].lfe && speakers[i].weight != 0 && std::isfinite(speakers[i].weight) && !std::isnan(distance[i]);
  };
  double nearest = INFINITY, heaviest = 0;
  for (size_t i = 0; i < count; ++i) {
    // hypot: the squares of far places would overflow.
    distance[i] = std::hypot(std::hypot(speakers[i].x - x, speakers[i].y - y), height);
    if (!sounds(i)) continue;
    nearest = std::min(nearest, distance[i]);
    heaviest = std::max(heaviest, std::fabs(speakers[i].weight));
  }
  // With every usable speaker infinitely far away, the ratio below would be infinity over
  // infinity.
  if (heaviest == 0 || std::isnan(nearest) || std::isinf(nearest)) return gains;
  // w_i / (sqrt(S) d_i) with S = sum w^2 / d^2, taken relative to the nearest
  // speaker and the heaviest weight: the same gains, but a distance of 0
  // (a source at a speaker's place) gives that speaker everything instead
  // of dividing by zero, and no square overflows.
  double sum = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!sounds(i)) continue;
    // The comparison comes before the division, so a nearest distance of 0 never becomes 0/0;
    // speakers at that same spot share the sound by weight.
    const double nearness = distance[i] <= nearest ? 1.0 : nearest / distance[i];
    gains[i] = speakers[i].weight / heaviest * nearness;
    sum += gains[i] * gains[i];
  }
  const double norm = std::sqrt(sum);
  for (double& g : gains) {
    g = norm > 0 ? g / norm : 0;
    if (!std::isfinite(g)) g = 0;
  }
  return gains;
}

void LChannelPickEffect::SetParam(int index, const void* value) {
  // The value is read as a single byte, so channels 0 to 255 can be chosen; other indexes and null
  // change nothing.
  if (index == 0 && value) channel_ = *static_cast<const uint8_t*>(value);
}

LSampleStreamRef LChannelPickEffect::CreateStream(const LSampleStreamRef& source) {
  // Each stream made here gets its own reader, unlike those of CreateChannelPicks, which share a
  // block.
  std::shared_ptr<PickReader> reader(new (std::nothrow) PickReader(source));
  if (!reader) return LSampleStreamRef();
  return Adopt(new (std::nothrow) LChannelPickStream(source, reader, channel_));
}

// Entry j picks channel j. The list has count entries even when an allocation fails, with empty
// references in the failed places, so callers can index it by source.
std::vector<LSampleStreamRef> CreateChannelPicks(const LSampleStreamRef& input, int count) {
  std::vector<LSampleStreamRef> picks;
  std::shared_ptr<PickReader> reader(new (std::nothrow) PickReader(input));
  for (int j = 0; j < count; ++j)
    picks.push_back(reader ? Adopt(new (std::nothrow) LChannelPickStream(input, reader, j)) : LSampleStreamRef());
  return picks;
}

// Affects only streams created afterwards, since each stream copies the target and channel count.
void LChannelPlaceEffect::SetParam(int index, const void* value) {
  if (!value) return;
  if (index == 0) target_ = *static_cast<const uint8_t*>(value);
  if (index == 1) channels_ = *static_cast<const uint8_t*>(value);
}

LSampleStreamRef LChannelPlaceEffect::CreateStream(const LSampleStreamRef& source) {
  return Adopt(new (std::nothrow) LChannelPlaceStream(source, target_, channels_));
}

LSpeakerPanEffect::LSpeakerPanEffect(const LSurroundSource& source, const std::vector<LSurroundSpeaker>& speakers,
                                     double height)
    : source_(source),
      speakers_(speakers),
      height_(height) {}

LSampleStreamRef LSpeakerPanEffect::CreateStream(const LSampleStreamRef& source) {
  if (speakers_.empty() || speakers_.size() > size_t(L_SURROUND_MAX_SPEAKERS)) return LSampleStreamRef();
  // The gains are computed once here and stay fixed for the life of the stream.
  return Adopt(new (std::nothrow)
                   LSpeakerPanStream(source, ComputeSpeakerGains(source_.x, source_.y, height_, speakers_)));
}

LSpeakerPanStream::LSpeakerPanStream(const LSampleStreamRef& source, const std::vector<double>& gains)
    : LSampleFilter(source, source->Rate(), int(gains.size()), source->Peak()),
      gains_(gains),
      buffer_(BlockBuffer(source->Channels())) {
  // Read indexes gains_ by output channel, so its size must match Channels().
  gains_.resize(size_t(Channels()), 0.0);
}

void LSpeakerPanStream::Read(float* dst, int frames) {
  const int channels = Channels();
  const int inChannels = upstream_->Channels();
  while (frames > 0) {
    const int n = std::min(frames, L_SAMPLE_BLOCK_FRAMES);
    if (buffer_) {
      upstream_->Read(buffer_.get(), n);
      for (int i = 0; i < n; ++i) {
        // Only the first channel of the source is panned.
        const double sample = buffer_[size_t(i) * inChannels];
        for (int c = 0; c < channels; ++c) dst[size_t(i) * channels + c] = float(gains_[c] * sample);
      }
    } else {
      ZeroSampleFrames(channels, dst, n);
    }
    dst += size_t(n) * channels;
    frames -= n;
  }
}

// The first input sets the rate and channel count, and inputs that differ are converted to them,
// since Read adds samples one to one. The mix lasts as long as its longest input.
LStreamMixStream::LStreamMixStream(const std::vector<LSampleStreamRef>& inputs)
    : LSampleStream(inputs.empty() ? 44100 : inputs[0]->Rate(), inputs.empty() ? 1 : inputs[0]->Channels(),
                    L_PEAK_FLOAT),
      inputs_(inputs),
      buffer_(BlockBuffer(Channels())) {
  if (!buffer_) SetStatus(L_STREAM_OUT_OF_MEMORY);
  for (LSampleStreamRef& input : inputs_) {
    if (input->Rate() != Rate() || input->Channels() != Channels()) ConvertSampleStream(Rate(), Channels(), input);
    input->Seek(0);
    length_ = std::max(length_, input->GetLength());
  }
}

void LStreamMixStream::Read(float* dst, int frames) {
  const int channels = Channels();
  ZeroSampleFrames(channels, dst, frames);
  while (frames > 0) {
    const int n = std::min(frames, L_SAMPLE_BLOCK_FRAMES);
    for (LSampleStreamRef& input : inputs_) {
      const int32_t length = input->GetLength();
      if (!buffer_ || length <= position_) continue;
      // An input that ends inside the block adds only what it has left: with length 1000, position
      // 900 and n 256, it gives 100 frames and the other 156 come from the longer inputs. The
      // 64-bit subtraction keeps a negative position from overflowing.
      const int k = int(std::min<int64_t>(n, int64_t(length) - position_));
      input->Read(buffer_.get(), k);
      const size_t samples = size_t(k) * channels;
      for (size_t s = 0; s < samples; ++s) dst[s] += buffer_[s];
    }
    position_ += n;
    dst += size_t(n) * channels;
    frames -= n;
  }
}

void LStreamMixStream::Seek(int32_t frame) {
  // Ended inputs are no longer read and fall behind position_, so moving the mix must reposition
  // every input.
  for (LSampleStreamRef& input : inputs_) input->Seek(frame);
  position_ = frame;
}

// Overwrites the stream of each source, selected or not, with its pick. The input itself comes
// back when there is nothing to mix or the speaker count is out of range.
LSampleStreamRef CreateSurroundStream(const LSampleStreamRef& input, std::vector<LSurroundSource>& sources,
                                      const std::vector<LSurroundSpeaker>& speakers, double height) {
  if (input.IsBad() || sources.empty() || speakers.empty() || speakers.size() > size_t(L_SURROUND_MAX_SPEAKERS))
    return input;
  const int speakerCount = int(speakers.size());
  // A source beyond the input's channels picks silence of the input's rate
  // and length, so that it keeps the mix in the input's format.
  std::vector<LSampleStreamRef> picks = CreateChannelPicks(input, int(sources.size()));
  for (size_t j = 0; j < sources.size(); ++j) sources[j].stream = picks[j];
  std::vector<LSampleStreamRef> outputs;
  for (LSurroundSource& source : sources) {
    if (!source.selected) continue;
    source.stream->Seek(0);
    // A negative assignment means panning by position; otherwise it is the index of the one
    // speaker to use. The effects are temporaries, as the streams they create hold what they need.
    if (source.channelAssign < 0) {
      LSpeakerPanEffect pan(source, speakers, height);
      outputs.push_back(pan.CreateStream(source.stream));
    } else {
      // An assignment past the speakers is silence.
      const int target = std::min(source.channelAssign, int32_t(speakerCount));
      LChannelPlaceEffect place(uint8_t(std::min(target, 255)), uint8_t(speakerCount));
      outputs.push_back(place.CreateStream(source.stream));
    }
  }
  if (outputs.empty()) return input;
  return Adopt(new (std::nothrow) LStreamMixStream(outputs));
}
