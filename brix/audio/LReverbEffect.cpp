/*
 * Adds reverberation to a sample stream and keeps, saves and loads the four parameters that shape
 * it. LReverbEffect holds the parameters, and CreateStream hands them to an LReverbStream, whose
 * constructor turns them into coefficients and allocates the delay lines. Each block is mixed down
 * to one input, run through eight parallel combs and then four allpasses in series for each side,
 * and added to the scaled original. The delay lines carry the tail from one block to the next, so
 * a seek clears them and runs some earlier frames through to build it up again.
 */
#include "audio/LReverbEffect.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "audio/LSampleKernels.h"
#include "gen/LSdf.h"

namespace {

// These numbers identify the fields in saved data and must stay as they are. The two Old tags hold
// integer gains and are only read; Save writes the float ones.
constexpr uint16_t kReverbTagDecay = 8193;
constexpr uint16_t kReverbTagDiffusion = 8194;
constexpr uint16_t kReverbTagWetOld = 8195;
constexpr uint16_t kReverbTagDryOld = 8196;
constexpr uint16_t kReverbTagWet = 8197;
constexpr uint16_t kReverbTagDry = 8198;

// Delays in frames at 44100 Hz; DelayLengths scales them to the stream's rate.
constexpr int32_t kCombLengths[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int32_t kAllpassLengths[4] = {556, 441, 341, 225};
// Lengthens every delay of the right side, so that the two sides give different tails from the
// same mixed input.
constexpr int32_t kRightSpread = 23;

// Offsets the build-up in the combs: at the highest feedback, 0.98, a steady input grows 50-fold
// in each, and eight of them are summed.
constexpr float kInputGain = 0.015f;
constexpr float kAllpassFeedback = 0.5f;

struct ReverbPreset {
  const wchar_t* name;
  int32_t decay;
};
const ReverbPreset kReverbPresets[] = {
    {L"Living Room", 50},
    {L"Bathroom", 250},
    {L"Auditorium", 500},
    {L"Hangar", 1000},
};
constexpr int kReverbPresetCount = int(sizeof(kReverbPresets) / sizeof(kReverbPresets[0]));
constexpr uint8_t kPresetDiffusion = 50;

// Zero and denormal values are taken as 0: a decaying tail would otherwise
// end in denormals, which are slow and never quite silent.
inline float Flush(float v) { return std::fabs(v) < FLT_MIN ? 0.0f : v; }

int8_t DbOfGain(float gain) { return std::isfinite(gain) ? GainToDbByte(gain) : int8_t(-127); }

}  // namespace

void LReverbEffect::SetDefaults() {
  decay = 100;
  diffusion = 20;
  wet = 0;
  dry = 0;
}

LSampleStreamRef LReverbEffect::CreateStream(const LSampleStreamRef& source) {
  return LSampleStreamRef::FromPointer(new (std::nothrow) LReverbStream(source, *this));
}

void LReverbEffect::GetName(wchar_t* name) const { CopyEffectText(name, L"Reverb"); }

LSoundEffect* LReverbEffect::Clone() const { return new (std::nothrow) LReverbEffect(*this); }

// The pointer must lead to the type of the indexed field: int32_t for 0, uint8_t for 1, int8_t for
// 2 and 3. Values are stored as given; the stream's constructor limits decay and diffusion for its
// own use.
void LReverbEffect::SetParam(int index, const void* value) {
  if (!value) return;
  switch (index) {
    case 0: decay = *static_cast<const int32_t*>(value); break;
    case 1: diffusion = *static_cast<const uint8_t*>(value); break;
    case 2: wet = *static_cast<const int8_t*>(value); break;
    case 3: dry = *static_cast<const int8_t*>(value); break;
    default: break;
  }
}

// Indices and value types must stay in step with SetParam.
void LReverbEffect::GetParamInfo(int index, LEffectParamInfo* info) const {
  if (!info) return;
  const int8_t dbMin = -127, dbMax = 40;
  switch (index) {
    case 0: {
      const int32_t min = 1, max = 4000;
      info->Fill(L_EFFECT_PARAM_INT, L"Decay", L"ms", &min, &max, &decay);
      break;
    }
    case 1: {
      const uint8_t min = 0, max = 100;
      info->Fill(L_EFFECT_PARAM_DIFFUSION, L"Diffusion", L"%", &min, &max, &diffusion);
      break;
    }
    case 2: info->Fill(L_EFFECT_PARAM_DB, L"Wet", L"dB", &dbMin, &dbMax, &wet); break;
    case 3: info->Fill(L_EFFECT_PARAM_DB, L"Dry", L"dB", &dbMin, &dbMax, &dry); break;
    default: break;
  }
}

bool LReverbEffect::Save(LSdfWriter& writer) const {
  LSoundEffect::Save(writer);
  writer.WriteInt32(kReverbTagDecay, decay);
  writer.WriteInt32(kReverbTagDiffusion, diffusion);
  writer.WriteFloat(kReverbTagWet, DbByteToGain(wet));
  return writer.WriteFloat(kReverbTagDry, DbByteToGain(dry));
}

// Answers whether the tag is known, not whether its value could be read; an unreadable value
// leaves the field unchanged.
bool LReverbEffect::LoadTagged(LSdfChunk& chunk) {
  int32_t i = 0;
  float f = 0;
  switch (chunk.tag) {
    case kReverbTagDecay:
      if (chunk.ReadInt32(&i)) decay = i;
      return true;
    case kReverbTagDiffusion:
      // Limited before the narrowing: 300 becomes 100, where a bare cast to uint8_t would give 44.
      if (chunk.ReadInt32(&i)) diffusion = uint8_t(std::min(100, std::max(0, i)));
      return true;
    case kReverbTagWet:
      if (chunk.Read32(&f) && std::isfinite(f)) wet = DbOfGain(f);
      return true;
    case kReverbTagDry:
      if (chunk.Read32(&f) && std::isfinite(f)) dry = DbOfGain(f);
      return true;
    case kReverbTagWetOld:
      // The old form has 24 fraction bits: 16777216 is a gain of 1, 8388608 a gain of 0.5.
      if (chunk.ReadInt32(&i)) wet = GainToDbByte(std::ldexp(double(i), -24));
      return true;
    case kReverbTagDryOld:
      if (chunk.ReadInt32(&i)) dry = GainToDbByte(std::ldexp(double(i), -24));
      return true;
    default: return false;
  }
}

// Reads values by position, not by tag: decay, diffusion, wet, dry. A list that ends early leaves
// the remaining fields as they were, and the gains here are whole numbers without fraction bits.
void LReverbEffect::LoadValues(LSdfReader& reader, const LSdfChunk& parent) {
  LSdfChildIterator it(reader, parent);
  int32_t i = 0;
  if (!it.IsValid()) return;
  if (it.chunk.ReadInt32(&i)) decay = i;
  if (!it.Next()) return;
  if (it.chunk.ReadInt32(&i)) diffusion = uint8_t(std::min(100, std::max(0, i)));
  if (!it.Next()) return;
  if (it.chunk.ReadInt32(&i)) wet = GainToDbByte(double(i));
  if (!it.Next()) return;
  if (it.chunk.ReadInt32(&i)) dry = GainToDbByte(double(i));
}

int32_t LReverbEffect::GetPresetCount() const { return kReverbPresetCount; }

void LReverbEffect::GetPresetName(int index, wchar_t* name) const {
  if (index < 0 || !name) return;
  CopyEffectText(name, index < kReverbPresetCount ? kReverbPresets[index].name : L"Error");
}

void LReverbEffect::ApplyPreset(int index) {
  if (index < 0 || index >= kReverbPresetCount) return;
  decay = kReverbPresets[index].decay;
  diffusion = kPresetDiffusion;
  wet = 0;
  dry = 0;
}

// Wet and dry are not compared, so a preset still counts as current after its levels are changed.
int32_t LReverbEffect::GetCurrentPreset() const {
  for (int i = 0; i < kReverbPresetCount; ++i)
    if (kReverbPresets[i].decay == decay && diffusion == kPresetDiffusion) return i;
  return -1;
}

// Fills 0 to 7 with comb lengths and 8 to 11 with allpass lengths. At 48000 Hz the first comb gets
// 1214 frames on the left and 1239 on the right. The minimum of 1 matters: with an empty line the
// loops in ProcessBlock would get runs of 0 frames and never advance.
void LReverbStream::DelayLengths(int32_t rate, int side, int32_t lengths[12]) {
  const float scale = float(double(rate) / 44100.0);
  const int32_t spread = side ? kRightSpread : 0;
  for (int i = 0; i < 8; ++i) lengths[i] = std::max(1, int32_t(scale * float(kCombLengths[i] + spread)));
  for (int i = 0; i < 4; ++i) lengths[8 + i] = std::max(1, int32_t(scale * float(kAllpassLengths[i] + spread)));
}

LReverbStream::LReverbStream(const LSampleStreamRef& source, const LReverbEffect& effect) : LSampleFilter(source) {
  // A decay past 4000 ms would give the combs a feedback of 1 or more, and a
  // diffusion past 100 % a negative damping: the tail would grow without end.
  const int32_t decay = std::min(4000, std::max(0, effect.decay));
  const int32_t diffusion = std::min<int32_t>(100, effect.diffusion);
  // Decay 0 gives a feedback of 0.7, 1000 gives 0.77 and 4000 gives 0.98.
  feedback_ = float(decay * 0.00025 * 0.28 + 0.7);
  damp1_ = float(diffusion * 0.01 * 0.4);
  // The two damping factors add up to 1, so the low-pass in the comb loop passes a steady value
  // unchanged and the feedback alone sets the loop gain.
  damp2_ = 1 - damp1_;
  // Computed directly: -127 dB is about 4.5e-7, not silence.
  wet_ = float(std::pow(10.0, effect.wet / 20.0) * 3);
  // At 0 dB the original is doubled; about -6 dB brings it back to its own level.
  dry_ = float(std::pow(10.0, effect.dry / 20.0) * 2);
  SetPeak(L_PEAK_FLOAT);
  bool had = true;
  for (int side = 0; side < 2; ++side) {
    int32_t lengths[12];
    DelayLengths(Rate(), side, lengths);
    // The trailing parentheses zero the new line, so the first pass reads silence. One failed
    // allocation keeps had false for good.
    auto line = [&](size_t n, std::unique_ptr<float[]>* into, size_t* size) {
      into->reset(new (std::nothrow) float[n]());
      *size = *into ? n : 0;
      had = had && *into;
    };
    for (int i = 0; i < 8; ++i) line(size_t(lengths[i]), &combs_[side][i].line, &combs_[side][i].size);
    for (int i = 0; i < 4; ++i) line(size_t(lengths[8 + i]), &allpasses_[side][i].line, &allpasses_[side][i].size);
  }
  if (had) {
    scratch_.resize(size_t(L_SAMPLE_BLOCK_FRAMES) * size_t(Channels()));
    input_.resize(L_SAMPLE_BLOCK_FRAMES);
    side_[0].resize(L_SAMPLE_BLOCK_FRAMES);
    side_[1].resize(L_SAMPLE_BLOCK_FRAMES);
  }
  if (!had) {
    // A rate far beyond any sound card's asks for more than there is.
    SetStatus(L_STREAM_OUT_OF_MEMORY);
    return;
  }
  // A source already under way gets its tail primed as after a seek. The call is qualified because
  // virtual dispatch does not reach a further derived class from a constructor.
  const int32_t at = upstream_->GetPosition();
  if (at > 0) LReverbStream::Seek(at);
}

void LReverbStream::Reset() {
  for (auto& side : combs_)
    for (Comb& c : side) {
      if (c.line) std::fill(c.line.get(), c.line.get() + c.size, 0.0f);
      c.p = 0;
      // The damping stores are cleared too: kept, they would make what a
      // seek gives depend on what was played before it.
      c.store = 0;
    }
  for (auto& side : allpasses_)
    for (Allpass& a : side) {
      if (a.line) std::fill(a.line.get(), a.line.get() + a.size, 0.0f);
      a.p = 0;
    }
}

// Works in place, in pieces no longer than input_ and side_ can hold. Positions and damping stores
// carry over, so the split does not affect the result.
void LReverbStream::ProcessBlock(float* samples, int frames) {
  const int channels = Channels();
  const bool stereo = channels >= 2;
  const float fb = feedback_, d1 = damp1_, d2 = damp2_;
  for (int done = 0; done < frames;) {
    const int count = std::min(frames - done, L_SAMPLE_BLOCK_FRAMES);
    float* block = samples + size_t(done) * size_t(channels);
    float* in = input_.data();
    for (int n = 0; n < count; ++n) {
      const float* frame = block + size_t(n) * size_t(channels);
      in[n] = (frame[0] + (stereo ? frame[1] : 0.0f)) * kInputGain;
    }
    // A mono stream needs only its left side: the cross gain is 0, so
    // neither side hears the other's reverberation.
    for (int s = 0; s < (stereo ? 2 : 1); ++s) {
      float* sum = side_[s].data();
      // The eight combs run side by side (each one's damping store is a
      // chain from sample to sample; eight of them keep the processor busy)
      // in stretches in which no line wraps.
      Comb* combs = combs_[s];
      float* at[8];
      float store[8];
      for (int i = 0; i < 8; ++i) store[i] = combs[i].store;
      for (int n = 0; n < count;) {
        // The longest stretch before any comb reaches its end: one of 1116 frames standing at 1100
        // limits the run to 16, after which its position returns to 0.
        size_t run = size_t(count - n);
        for (int i = 0; i < 8; ++i) {
          run = std::min(run, combs[i].size - combs[i].p);
          at[i] = combs[i].line.get() + combs[i].p;
        }
        for (size_t k = 0; k < run; ++k, ++n) {
          const float x = in[n];
          float total = 0;
          for (int i = 0; i < 8; ++i) {
            // The slot is read before it is overwritten, so out is what went in one line length
            // ago.
            const float out = Flush(at[i][k]);
            store[i] = Flush(out * d2 + store[i] * d1);
            at[i][k] = x + store[i] * fb;
            total += out;
          }
          sum[n] = total;
        }
        for (int i = 0; i < 8; ++i) {
          combs[i].p += run;
          if (combs[i].p == combs[i].size) combs[i].p = 0;
        }
      }
      for (int i = 0; i < 8; ++i) combs[i].store = store[i];
      // The allpasses are chained: each rewrites sum, which the next takes as its input.
      for (Allpass& a : allpasses_[s]) {
        float* line = a.line.get();
        for (int n = 0; n < count;) {
          const int run = int(std::min<size_t>(size_t(count - n), a.size - a.p));
          float* at = line + a.p;
          for (int k = 0; k < run; ++k, ++n) {
            const float out = Flush(at[k]);
            // The line must take sum[n] before the next statement replaces it. A lone 1 comes out
            // as -1 at once, 1 after one line length and 0.5 after two.
            at[k] = sum[n] + out * kAllpassFeedback;
            sum[n] = out - sum[n];
          }
          a.p += size_t(run);
          if (a.p == a.size) a.p = 0;
        }
      }
    }
    for (int n = 0; n < count; ++n) {
      float* frame = block + size_t(n) * size_t(channels);
      frame[0] = frame[0] * dry_ + side_[0][size_t(n)] * wet_;
      if (stereo) frame[1] = frame[1] * dry_ + side_[1][size_t(n)] * wet_;
      // Channels past the second neither feed the reverberation nor receive it, but are scaled to
      // keep their balance with the first two.
      for (int c = 2; c < channels; ++c) frame[c] *= dry_;
    }
    done += count;
  }
}

void LReverbStream::Read(float* dst, int frames) {
  if (Status() == L_STREAM_OUT_OF_MEMORY) {
    ZeroSampleFrames(Channels(), dst, frames);
    return;
  }
  upstream_->Read(dst, frames);
  if (frames > 0) ProcessBlock(dst, frames);
}

// Moves the source back by up to L_REVERB_PRIME_FRAMES and processes those frames unheard, which
// leaves it at the requested frame with a tail in the lines. Sound before that stretch has no part
// in the tail.
void LReverbStream::Seek(int32_t frame) {
  frame = std::max(0, frame);
  // Without delay lines there is nothing to prime, but the source still has to follow the
  // position.
  if (Status() == L_STREAM_OUT_OF_MEMORY) {
    upstream_->Seek(frame);
    return;
  }
  Reset();
  // Near the start there is less to prime with: a seek to frame 10 can use at most 10. The priming
  // length must not exceed L_SAMPLE_BLOCK_FRAMES, the size of scratch_.
  const int32_t pre = std::min(frame, L_REVERB_PRIME_FRAMES);
  upstream_->Seek(frame - pre);
  if (pre > 0) {
    upstream_->Read(scratch_.data(), pre);
    ProcessBlock(scratch_.data(), pre);
  }
}
