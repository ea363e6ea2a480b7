/*
 * Mixes each sample with two delayed copies whose delays are swept by sine waves, and keeps the
 * parameters and presets that shape the sound. CreateStream hands the effect to SweepOf, which
 * turns its values into frames and phase steps at the source's rate; they are fixed for that
 * stream, so later changes reach new streams only. Read pulls a block from upstream and Process
 * works on it in place, writing each sample to a ring and reading the taps back from it. Ring,
 * write position and frame number must agree, so Seek rebuilds them together.
 */
#include "audio/LChorusEffect.h"

#include "LAudioMath.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "gen/LSdf.h"

namespace {

// These numbers identify the fields in saved data; changing one makes LoadTagged miss values
// stored earlier.
constexpr uint16_t kChorusTagDelay = 8192;
constexpr uint16_t kChorusTagFrequency = 8193;
constexpr uint16_t kChorusTagDepth = 8194;
constexpr uint16_t kChorusTagGain = 8195;

using audio_math::kPi;

const LModulationPreset kChorusPresets[] = {
    {L"Strong", 40, 0.5, 5, 80},
    {L"Medium", 65, 0.5, 5, 80},
    {L"Soft", 40, 0.5, 5, 50},
};

int32_t ClampChorus(int32_t v, int32_t lo, int32_t hi) { return std::min(hi, std::max(lo, v)); }

// A frequency set or loaded as no number would make every sample one.
double UsableFrequency(double hz) { return std::isfinite(hz) ? hz : 0; }

}  // namespace

bool LModulationEffect::Save(LSdfWriter& writer) const {
  LSoundEffect::Save(writer);
  writer.WriteInt32(kChorusTagDelay, delay);
  writer.WriteFloat(kChorusTagFrequency, float(frequency));
  writer.WriteInt32(kChorusTagDepth, depth);
  return writer.WriteInt32(kChorusTagGain, gain);
}

// True means that the tag is known, even if its value could not be read and the old one stays.
bool LModulationEffect::LoadTagged(LSdfChunk& chunk) {
  int32_t i = 0;
  float f = 0;
  switch (chunk.tag) {
    case kChorusTagDelay:
      if (chunk.ReadInt32(&i)) delay = i;
      return true;
    case kChorusTagFrequency:
      if (chunk.Read32(&f) && std::isfinite(f)) frequency = f;
      return true;
    case kChorusTagDepth:
      if (chunk.ReadInt32(&i)) depth = i;
      return true;
    case kChorusTagGain:
      if (chunk.ReadInt32(&i)) gain = i;
      return true;
    default: return false;
  }
}

// Reads children by position instead of by tag, in the order delay, frequency, depth, gain. Where
// the list ends early, the remaining fields keep their values.
void LModulationEffect::LoadValues(LSdfReader& reader, const LSdfChunk& parent) {
  LSdfChildIterator it(reader, parent);
  int32_t i = 0;
  float f = 0;
  if (!it.IsValid()) return;
  if (it.chunk.ReadInt32(&i)) delay = i;
  if (!it.Next()) return;
  if (it.chunk.Read32(&f) && std::isfinite(f)) frequency = f;
  if (!it.Next()) return;
  if (it.chunk.ReadInt32(&i)) depth = i;
  if (!it.Next()) return;
  if (it.chunk.ReadInt32(&i)) gain = i;
}

int32_t LModulationEffect::GetPresetCount() const {
  int count = 0;
  Presets(&count);
  return count;
}

void LModulationEffect::GetPresetName(int index, wchar_t* name) const {
  int count = 0;
  const LModulationPreset* presets = Presets(&count);
  if (index >= 0 && index < count && name) CopyEffectText(name, presets[index].name);
}

void LModulationEffect::ApplyPreset(int index) {
  int count = 0;
  const LModulationPreset* presets = Presets(&count);
  if (index < 0 || index >= count) return;
  delay = presets[index].delay;
  frequency = presets[index].frequency;
  depth = presets[index].depth;
  gain = presets[index].gain;
}

int32_t LModulationEffect::GetCurrentPreset() const {
  int count = 0;
  const LModulationPreset* presets = Presets(&count);
  for (int i = 0; i < count; ++i) {
    const LModulationPreset& p = presets[i];
    // The frequency passes through a float when saved, so it is compared with a tolerance while
    // the integers must match exactly.
    if (p.delay == delay && p.depth == depth && p.gain == gain && std::fabs(p.frequency - frequency) <= 0.01) return i;
  }
  return -1;
}

// A gain of 70 matches none of the chorus presets, so GetCurrentPreset answers -1 for a fresh
// default.
void LChorusEffect::SetDefaults() {
  gain = 70;
  delay = 40;
  frequency = 0.5;
  depth = 5;
}

LSampleStreamRef LChorusEffect::CreateStream(const LSampleStreamRef& source) {
  return LSampleStreamRef::FromPointer(new (std::nothrow) LChorusStream(source, *this));
}

void LChorusEffect::GetName(wchar_t* name) const { CopyEffectText(name, L"Chorus"); }

LSoundEffect* LChorusEffect::Clone() const { return new (std::nothrow) LChorusEffect(*this); }

// The pointer must lead to a double for index 2 and to an int32_t for the others. Values are
// stored unchecked; SweepOf limits delay and depth later. The indexes have to stay in step with
// GetParamInfo.
void LChorusEffect::SetParam(int index, const void* value) {
  if (!value) return;
  switch (index) {
    case 0: gain = *static_cast<const int32_t*>(value); break;
    case 1: delay = *static_cast<const int32_t*>(value); break;
    case 2: frequency = *static_cast<const double*>(value); break;
    case 3: depth = *static_cast<const int32_t*>(value); break;
    default: break;
  }
}

void LChorusEffect::GetParamInfo(int index, LEffectParamInfo* info) const {
  if (!info) return;
  switch (index) {
    case 0: {
      const int32_t min = 1, max = 100;
      info->Fill(L_EFFECT_PARAM_INT, L"Gain Percentage", L"%", &min, &max, &gain);
      break;
    }
    case 1: {
      const int32_t min = 10, max = 100;
      info->Fill(L_EFFECT_PARAM_INT, L"Delay Time", L"ms", &min, &max, &delay);
      break;
    }
    case 2: {
      const double min = 0, max = 2;
      info->Fill(L_EFFECT_PARAM_DOUBLE, L"Modulation Frequency", L"Hz", &min, &max, &frequency);
      break;
    }
    case 3: {
      const int32_t min = 0, max = 30;
      info->Fill(L_EFFECT_PARAM_INT, L"Modulation Depth", L"%", &min, &max, &depth);
      break;
    }
    default: break;
  }
}

const LModulationPreset* LChorusEffect::Presets(int* count) const {
  *count = int(sizeof(kChorusPresets) / sizeof(kChorusPresets[0]));
  return kChorusPresets;
}

LModulatedDelayStream::LModulatedDelayStream(const LSampleStreamRef& source, const Sweep& sweep)
    : LSampleFilter(source),
      d_(sweep.d),
      a_(sweep.a),
      g_(sweep.g),
      twoTaps_(sweep.twoTaps),
      sineA_(sweep.incA),
      sineB_(sweep.incB) {
  // The longest delay is d + a frames; one more serves the interpolation and one the current
  // frame. With d 1764 and a 88 that makes 1854 frames, or 3708 floats in stereo.
  ringSize_ = size_t(d_ + a_ + 2) * size_t(Channels());
  ring_.reset(new (std::nothrow) float[ringSize_]());
  if (!ring_) {
    // A rate far beyond any sound card's asks for more than there is.
    ringSize_ = 0;
    SetStatus(L_STREAM_OUT_OF_MEMORY);
    return;
  }
  // Added taps can exceed the source's peak; with a gain of 0 the samples pass unchanged.
  if (g_ != 0) SetPeak(L_PEAK_FLOAT);
  frame_ = upstream_->GetPosition();
  // The source may already be under way, so the ring is filled with the frames before this point.
  if (frame_ > 0) LModulatedDelayStream::Seek(int32_t(frame_));
}

// The sines advance by repeated rotation, which gathers rounding errors; a fresh start at each
// multiple of this count keeps them small.
constexpr int64_t kSineAnchorFrames = 1024;

LModulatedDelayStream::Sine::Sine(double increment)
    : inc_(increment),
      cosStep_(std::cos(increment)),
      sinStep_(std::sin(increment)) {}

void LModulatedDelayStream::Sine::Anchor(int64_t frame) {
  // Starts from the multiple at or below the frame, so 2500 anchors at 2048. Each frame is thus
  // reached by the same steps, whether by playing or by seeking.
  next_ = frame - frame % kSineAnchorFrames;
  sin_ = std::sin(inc_ * double(next_));
  cos_ = std::cos(inc_ * double(next_));
}

// Consecutive frames cost one rotation each. A jump anchors again and steps forward, 452 times for
// frame 2500.
double LModulatedDelayStream::Sine::At(int64_t frame) {
  if (frame != next_ || frame % kSineAnchorFrames == 0) Anchor(frame);
  while (next_ < frame) {
    // The new sine waits in a temporary because the cosine's update still needs the old one.
    const double s = sin_ * cosStep_ + cos_ * sinStep_;
    cos_ = cos_ * cosStep_ - sin_ * sinStep_;
    sin_ = s;
    ++next_;
  }
  const double value = sin_;
  const double s = sin_ * cosStep_ + cos_ * sinStep_;
  cos_ = cos_ * cosStep_ - sin_ * sinStep_;
  sin_ = s;
  ++next_;
  return value;
}

void LModulatedDelayStream::Process(float* samples, int frames) {
  const int channels = Channels();
  const size_t b = ringSize_;
  const size_t step = size_t(channels);
  float* ring = ring_.get();
  const float half = g_ * 0.5f;
  for (int n = 0; n < frames; ++n, ++frame_) {
    // The sweep follows the frame's time, not a phase carried from read to
    // read, so a seek lands on the same sweep as playing there.
    const double pa = d_ + a_ * sineA_.At(frame_);
    const double pb = twoTaps_ ? d_ + a_ * sineB_.At(frame_) : 0;
    // Whole frames and remainder: a delay of 1800.25 blends 0.75 of the frame 1800 back with 0.25
    // of the one 1801 back. SweepOf keeps a at or below d, so the delay isn't negative when cast.
    const size_t ia = size_t(pa), ib = size_t(pb);
    const float fa = float(pa - double(ia)), fb = float(pb - double(ib));
    const size_t backA = ia * step, backB = ib * step;
    float* frame = samples + size_t(n) * step;
    for (int j = 0; j < channels; ++j) {
      const float x = frame[j];
      // Stored before the taps are read, so a delay of 0 finds the current sample and not one from
      // the ring's last round.
      ring[w_] = x;
      // w + b - back lies within 1..2b - 1: one subtraction wraps it.
      auto at = [&](size_t back) {
        const size_t i = w_ + b - back;
        return ring[i >= b ? i - b : i];
      };
      const float tapA = (1 - fa) * at(backA) + fa * at(backA + step);
      if (twoTaps_) {
        const float tapB = (1 - fb) * at(backB) + fb * at(backB + step);
        const bool even = (j & 1) == 0;
        // Even channels take the first tap in full and the second at half, odd channels the
        // reverse, which spreads the voices. At a gain of 0.7 the left channel gets 0.7 and 0.35.
        frame[j] = x + tapA * (even ? g_ : half) + tapB * (even ? half : g_);
      } else {
        frame[j] = x + g_ * tapA;
      }
      // Counts samples, not frames; the ring's size is a multiple of the channel count, so
      // channels stay aligned across the wrap.
      if (++w_ == b) w_ = 0;
    }
  }
}

void LModulatedDelayStream::Read(float* dst, int frames) {
  // Without a ring Process has nothing to write to, so the stream gives silence.
  if (!ring_) {
    ZeroSampleFrames(Channels(), dst, frames);
    return;
  }
  upstream_->Read(dst, frames);
  if (frames > 0) Process(dst, frames);
}

void LModulatedDelayStream::Seek(int32_t frame) {
  frame = std::max(0, frame);
  if (!ring_) {
    upstream_->Seek(frame);
    return;
  }
  std::fill(ring_.get(), ring_.get() + ringSize_, 0.0f);
  w_ = 0;
  // The taps reach back at most d + a + 1 frames: running those through the
  // ring again gives exactly the ring that playing up to the frame left.
  int32_t pre = std::min(frame, d_ + a_ + 1);
  std::vector<float> block(size_t(std::min(std::max(pre, 1), L_SAMPLE_BLOCK_FRAMES)) * size_t(Channels()));
  // A seek to 5000 with d 1764 and a 88 replays 1853 frames from 3147. Near the start there are
  // fewer, and the cleared ring stands for the silence before them.
  upstream_->Seek(frame - pre);
  // Set to the replay's start, since Process takes the sweep from this number and advances it.
  frame_ = frame - pre;
  while (pre > 0) {
    const int n = std::min(pre, L_SAMPLE_BLOCK_FRAMES);
    upstream_->Read(block.data(), n);
    Process(block.data(), n);
    pre -= n;
  }
  frame_ = frame;
}

LModulatedDelayStream::Sweep LChorusStream::SweepOf(int32_t rate, const LChorusEffect& effect) {
  Sweep s;
  s.d = int32_t(MsToSamples(ClampChorus(effect.delay, 0, 100), rate));
  // Limiting the depth to 100 percent keeps a within d. A depth of 5 on 1764 frames gives 88,
  // rounded down.
  s.a = s.d * ClampChorus(effect.depth, 0, 100) / 100;
  const double hz = UsableFrequency(effect.frequency);
  // Oscillators at 0.75 and 1.25 times the modulation frequency.
  s.incA = 1.5 * kPi * hz / rate;
  // A full turn is 2 pi, so 2.5 pi is 1.25 turns per modulation cycle. At 0.5 Hz the two sweeps
  // run at 0.375 and 0.625 Hz and drift against each other.
  s.incB = 2.5 * kPi * hz / rate;
  s.g = float(effect.gain * 0.01);
  s.twoTaps = true;
  return s;
}

// SweepOf runs before the base exists, so the rate has to come from the source, which must not be
// null.
LChorusStream::LChorusStream(const LSampleStreamRef& source, const LChorusEffect& effect)
    : LModulatedDelayStream(source, SweepOf(source->Rate(), effect)) {}
