// Surround sound: the channels of a sound become sources placed among a
// layout of speakers. A source is either panned over the speakers by its
// distance to each of them or routed to one output channel; the output has
// one channel per speaker.
//
// The pieces are effects of their own: LChannelPickEffect takes one channel
// of a stream, LChannelPlaceEffect puts a mono stream into one channel of
// many, LSpeakerPanEffect spreads a mono stream over the speakers, and
// LStreamMixStream adds streams. CreateSurroundStream joins them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/LSoundEffect.h"

// The most speakers (and output channels) a surround stream has.
constexpr int L_SURROUND_MAX_SPEAKERS = 255;

struct LSurroundSpeaker {
  double x = 0;
  double y = 0;
  double weight = 1;
  uint8_t lfe = 0;  // a low-frequency speaker: never receives panned sources
};

// One input channel of a surround stream.
struct LSurroundSource {
  LSampleStreamRef stream;  // the picked channel, once the stream is built
  double x = 0;
  double y = 0;
  wchar_t name[L_EFFECT_TEXT_CHARS] = {};
  // Only stored and written back: the surround stream opens no files.
  wchar_t fileName[L_EFFECT_TEXT_CHARS] = {};
  uint8_t selected = 1;
  // -1 (any negative): panned by position; 0 or more: routed to that output
  // channel (silence when there is no such channel).
  int32_t channelAssign = -1;
};

// The gain of each speaker for a source at (x, y) with the listener at
// height h: w_i / (sqrt(S) d_i) with d_i the distance to speaker i and S the
// sum of w^2/d^2 over the speakers that are not LFE, so that the squares
// add up to 1; 0 for LFE speakers. A source at a speaker's place (distance
// 0) gives its whole gain to the speakers at that place. Never NaN or
// infinite: without any speaker that can sound every gain is 0.
std::vector<double> ComputeSpeakerGains(double x, double y, double height,
                                        const std::vector<LSurroundSpeaker>& speakers);

// Takes one channel of a stream: the stream is mono. Its parameter is the
// channel index (uint8).
class LChannelPickEffect : public LSoundEffect {
 public:
  explicit LChannelPickEffect(uint8_t channel) : channel_(channel) {}
  // Always a new stream (the shared null stream when out of memory).
  LSampleStreamRef CreateStream(const LSampleStreamRef& source) override;
  int32_t GetParamCount() const override { return 1; }
  void SetParam(int index, const void* value) override;
  uint8_t Channel() const { return channel_; }

 private:
  uint8_t channel_;
};

// Picks of channels 0..count-1 of one input that share its reads (a channel
// the input does not have reads silence): the input
// is read once per block for all of them, so effects before it see one
// continuous read however many channels are taken. Each pick keeps its own
// position and seeks the input only when it reads elsewhere.
std::vector<LSampleStreamRef> CreateChannelPicks(const LSampleStreamRef& input, int count);

// Puts a mono stream into one channel of `channels`; the others are silent.
// Parameters: the target channel (uint8) and the channel count (uint8).
class LChannelPlaceEffect : public LSoundEffect {
 public:
  LChannelPlaceEffect(uint8_t target, uint8_t channels) : target_(target), channels_(channels) {}
  LSampleStreamRef CreateStream(const LSampleStreamRef& source) override;
  int32_t GetParamCount() const override { return 2; }
  void SetParam(int index, const void* value) override;

 private:
  uint8_t target_;
  uint8_t channels_;
};

// Spreads a mono stream over the speakers with the gains of the source's
// position (ComputeSpeakerGains).
class LSpeakerPanEffect : public LSoundEffect {
 public:
  LSpeakerPanEffect(const LSurroundSource& source, const std::vector<LSurroundSpeaker>& speakers, double height);
  // Always a new stream over `source` (the shared null stream when out of
  // memory or with no speakers or more than L_SURROUND_MAX_SPEAKERS).
  LSampleStreamRef CreateStream(const LSampleStreamRef& source) override;

 private:
  LSurroundSource source_;
  std::vector<LSurroundSpeaker> speakers_;
  double height_;
};

// One channel per speaker: channel i of each frame is gain i x the mono input
// (the first channel of the input when it has more).
class LSpeakerPanStream : public LSampleFilter {
 public:
  LSpeakerPanStream(const LSampleStreamRef& source, const std::vector<double>& gains);
  void Read(float* dst, int frames) override;
  const std::vector<double>& Gains() const { return gains_; }

 private:
  std::vector<double> gains_;
  std::unique_ptr<float[]> buffer_;
};

// The sum of several streams, with the first input's rate and channel count
// (inputs of another format are converted to it) and peak 16. Its length is
// the longest input's; an input adds nothing past its own length. The mix
// counts its own position; inputs are sought to 0 at construction.
class LStreamMixStream : public LSampleStream {
 public:
  explicit LStreamMixStream(const std::vector<LSampleStreamRef>& inputs);
  void Read(float* dst, int frames) override;
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return length_; }
  void Seek(int32_t frame) override;

 private:
  std::vector<LSampleStreamRef> inputs_;
  int32_t length_ = 0;
  int32_t position_ = 0;
  std::unique_ptr<float[]> buffer_;
};

// The surround stream of an input: source j takes input channel j (sources
// beyond the input's channels take silence of the input's rate and length); every selected source is panned
// over the speakers or placed into its assigned channel, and the results are
// mixed. The input itself when there are no sources, no speakers, no
// selected source, more than L_SURROUND_MAX_SPEAKERS speakers, or when the
// input is bad. Fills each source's stream with its pick.
LSampleStreamRef CreateSurroundStream(const LSampleStreamRef& input, std::vector<LSurroundSource>& sources,
                                      const std::vector<LSurroundSpeaker>& speakers, double height);
