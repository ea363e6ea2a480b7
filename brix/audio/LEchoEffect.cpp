/*
 * Adds repeating echoes to a sound by scaling delayed output and mixing it back into the input.
 * The effect object holds a gain in percent and a time in milliseconds, and hands copies of both
 * to each stream it creates. The stream keeps past output in a circular line of interleaved
 * samples, which Process reads and rewrites. An echo depends on what came before, so a seek has to
 * rebuild that line from earlier source frames.
 */
#include "audio/LEchoEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "gen/LSdf.h"

namespace {

constexpr uint16_t kEchoTagGain = 8193;
constexpr uint16_t kEchoTagTime = 8194;

constexpr int32_t kMinTime = 1;
constexpr int32_t kMaxTime = 4000;
constexpr int32_t kMinLineSamples = 20;

struct EchoPreset {
  const wchar_t* name;
  int32_t gain;
  int32_t time;
};
const EchoPreset kEchoPresets[] = {
    {L"Living Room", 10, 50},
    {L"Cave", 40, 400},
    {L"Grand Canyon", 75, 750},
};
constexpr int kEchoPresetCount = int(sizeof(kEchoPresets) / sizeof(kEchoPresets[0]));

int32_t LimitTime(int32_t ms) { return std::min(kMaxTime, std::max(kMinTime, ms)); }

}  // namespace

LEchoEffect::LEchoEffect(int32_t gainPercent, int32_t timeMs) : gain(gainPercent), time(LimitTime(timeMs)) {}

void LEchoEffect::SetDefaults() {
  gain = 50;
  time = LimitTime(1000);
}

LSampleStreamRef LEchoEffect::CreateStream(const LSampleStreamRef& source) {
  return LSampleStreamRef::FromPointer(new (std::nothrow) LEchoStream(source, gain, time));
}

void LEchoEffect::GetName(wchar_t* name) const { CopyEffectText(name, L"Echo"); }

LSoundEffect* LEchoEffect::Clone() const {
  LEchoEffect* copy = new (std::nothrow) LEchoEffect(*this);
  if (copy) copy->time = LimitTime(time);
  return copy;
}

// Stores the number as given, even past the ranges GetParamInfo reports; LEchoStream limits both
// values when it is built.
void LEchoEffect::SetParam(int index, const void* value) {
  if (!value) return;
  if (index == 0) gain = *static_cast<const int32_t*>(value);
  if (index == 1) time = *static_cast<const int32_t*>(value);
}

void LEchoEffect::GetParamInfo(int index, LEffectParamInfo* info) const {
  if (!info) return;
  if (index == 0) {
    const int32_t min = 1, max = 99;
    info->Fill(L_EFFECT_PARAM_INT, L"Gain", L"%", &min, &max, &gain);
  } else if (index == 1) {
    info->Fill(L_EFFECT_PARAM_MS, L"Time", L"ms", &kMinTime, &kMaxTime, &time);
  }
}

bool LEchoEffect::Save(LSdfWriter& writer) const {
  LSoundEffect::Save(writer);
  writer.WriteInt32(kEchoTagGain, gain);
  return writer.WriteInt32(kEchoTagTime, time);
}

// Returns true for a tag it knows even if the read fails; the member then keeps its former value.
bool LEchoEffect::LoadTagged(LSdfChunk& chunk) {
  int32_t value = 0;
  switch (chunk.tag) {
    case kEchoTagGain:
      if (chunk.ReadInt32(&value)) gain = value;
      return true;
    case kEchoTagTime:
      if (chunk.ReadInt32(&value)) time = value;
      return true;
    default: return false;
  }
}

// Children count by order, gain first and time second. A missing or unreadable one leaves its
// member as it was.
void LEchoEffect::LoadValues(LSdfReader& reader, const LSdfChunk& parent) {
  LSdfChildIterator it(reader, parent);
  int32_t value = 0;
  if (!it.IsValid()) return;
  if (it.chunk.ReadInt32(&value)) gain = value;
  if (!it.Next()) return;
  if (it.chunk.ReadInt32(&value)) time = value;
}

int32_t LEchoEffect::GetPresetCount() const { return kEchoPresetCount; }

void LEchoEffect::GetPresetName(int index, wchar_t* name) const {
  if (index >= 0 && index < kEchoPresetCount && name) CopyEffectText(name, kEchoPresets[index].name);
}

void LEchoEffect::ApplyPreset(int index) {
  if (index < 0 || index >= kEchoPresetCount) return;
  gain = kEchoPresets[index].gain;
  time = kEchoPresets[index].time;
}

int32_t LEchoEffect::GetCurrentPreset() const {
  for (int i = 0; i < kEchoPresetCount; ++i)
    if (kEchoPresets[i].gain == gain && kEchoPresets[i].time == time) return i;
  return -1;
}

LEchoStream::LEchoStream(const LSampleStreamRef& source, int32_t gainPercent, int32_t timeMs) : LSampleFilter(source) {
  // Values set or loaded past the parameter ranges: a feedback of 1 or more
  // would grow without end, and a longer time is a line nobody asked for.
  g_ = float(std::min(99, std::max(0, gainPercent)) * 0.01);
  const int channels = Channels();
  const int64_t delay = std::max<int64_t>(1, MsToSamples(LimitTime(timeMs), Rate()));
  size_t size = size_t(delay) * size_t(channels);
  // The line must hold whole frames, or the wrap would feed one channel's echo into another: for
  // six channels, 20 samples round up to 24.
  if (size < size_t(kMinLineSamples)) size = (size_t(kMinLineSamples) + channels - 1) / channels * channels;
  line_.reset(new (std::nothrow) float[size]());
  // If the long line cannot be had, the shortest is tried, with a shorter delay; without either,
  // Process leaves the samples unchanged.
  if (!line_) {
    size = (size_t(kMinLineSamples) + channels - 1) / channels * channels;
    line_.reset(new (std::nothrow) float[size]());
  }
  lineSize_ = line_ ? size : 0;
  if (g_ > 0) {
    SetPeak(L_PEAK_FLOAT);
    // Repeats until the tail has fallen below -90 dB.
    const int64_t lineFrames = int64_t(lineSize_ / size_t(channels));
    // Solves g^n = 2^-15 for n and rounds up: a gain of 40% gives 10.40 / 0.916 = 11.35, so 12
    // repeats.
    const int64_t repeats = int64_t(std::ceil(std::log(std::pow(2.0, -15)) / std::log(double(g_))));
    prime_ = int32_t(std::min<int64_t>(repeats * lineFrames, MsToSamples(L_ECHO_PRIME_MS, Rate())));
  }
  const int32_t at = upstream_->GetPosition();
  if (at > 0) LEchoStream::Seek(at);
}

void LEchoStream::Process(float* samples, int frames) {
  if (!line_ || frames <= 0) return;
  const size_t count = size_t(frames) * size_t(Channels());
  float* line = line_.get();
  for (size_t i = 0; i < count; ++i) {
    // The slot at w_ still holds the output from lineSize_ samples ago, so it must be read before
    // the new output replaces it.
    const float y = line[w_] * g_ + samples[i];
    samples[i] = y;
    line[w_] = y;
    if (++w_ == lineSize_) w_ = 0;
  }
}

void LEchoStream::Read(float* dst, int frames) {
  upstream_->Read(dst, frames);
  Process(dst, frames);
}

// Starts up to prime_ frames early and runs them through Process into a scratch block that is
// thrown away, so that the line holds the echoes due at the target. Without the block it goes
// straight there with an empty line.
void LEchoStream::Seek(int32_t frame) {
  frame = std::max(0, frame);
  if (line_) std::memset(line_.get(), 0, lineSize_ * sizeof(float));
  w_ = 0;
  int32_t pre = std::min(frame, prime_);
  std::unique_ptr<float[]> block;
  if (pre > 0) block.reset(new (std::nothrow) float[size_t(L_SAMPLE_BLOCK_FRAMES) * size_t(Channels())]);
  if (!block) pre = 0;
  upstream_->Seek(frame - pre);
  while (pre > 0) {
    const int n = std::min(pre, L_SAMPLE_BLOCK_FRAMES);
    upstream_->Read(block.get(), n);
    Process(block.get(), n);
    pre -= n;
  }
}
