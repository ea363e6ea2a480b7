/*
 * Turns an object's effect settings into a chain of streams and plays one segment of the result
 * under a volume envelope. The constructor runs BuildSoundEffectChain, which hands the output of
 * each ApplyEffect call to the next, then converts times to frames and volumes to gains. Read
 * pulls frames from the end of that chain and scales them in place. The envelope points and frame_
 * count in the source's frames, while callers count from the segment's start; Seek and GetPosition
 * convert between the two by startFrame_. Seek must also reset next_, because Read moves it only
 * forward.
 */
#include "audio/ANAudioEffectProcessor.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "audio/ANPanPoints.h"
#include "audio/LAmplifyEffect.h"
#include "audio/LChorusEffect.h"
#include "audio/LCompressorEffect.h"
#include "audio/LDistortionEffect.h"
#include "audio/LEchoEffect.h"
#include "audio/LFlangerEffect.h"
#include "audio/LHighPassEffect.h"
#include "audio/LLowPassEffect.h"
#include "audio/LNoiseRemovalEffect.h"
#include "audio/LPanEnvelope.h"
#include "audio/LReverbEffect.h"
#include "effects/ANAudioEffectSettings.h"
#include "effects/ANEffectCatalogue.h"

ANSoundObjectParams::~ANSoundObjectParams() { DeleteEffectChain(effects); }

namespace {

// The fraction is cut toward zero, so -6.9 becomes -6. The range tests must come before the cast,
// which is undefined for a value that does not fit.
int8_t ClampDbByte(double v) {
  if (!(v > -127)) return -127;  // NaN and below
  if (v > 127) return 127;
  return static_cast<int8_t>(std::trunc(v));
}

// Decibel bytes of the compressor and the distortion: anything below -126
// is silence.
int8_t SilenceBelow126(double v) { return v < -126 ? int8_t(-127) : ClampDbByte(v); }

// Gives 0 for an index that has no parameter or one of another type. It reads the plain track
// value; keys are not evaluated here.
double Value(const ANParamNode* settings, int index) {
  const ANEffectParam* p = dynamic_cast<const ANEffectParam*>(const_cast<ANParamNode*>(settings)->GetParam(index));
  return p ? p->track.value : 0;
}

// Cuts the fraction and saturates: 3e9 gives INT32_MAX.
int32_t Int(const ANParamNode* settings, int index) {
  const double v = std::trunc(Value(settings, index));
  return v > 2147483647.0 ? INT32_MAX : v < -2147483648.0 ? INT32_MIN : static_cast<int32_t>(v);
}

// Chorus and flanger: delay, modulation in mHz, depth and gain.
LSampleStreamRef Modulate(LModulationEffect&& effect, const ANParamNode* settings, const LSampleStreamRef& s) {
  effect.delay = Int(settings, 0);
  effect.frequency = Value(settings, 1) * 0.001;
  effect.depth = Int(settings, 2);
  effect.gain = Int(settings, 3);
  return effect.CreateStream(s);
}

LSampleStreamRef Wrap(LSampleStream* stream) { return LSampleStreamRef::FromPointer(stream); }

// The compressor's choice 1..6 as the reduction in dB per dB above the
// threshold (1 - 1/ratio for 1.5:1, 2:1, 3:1, 4:1, 5:1 and limiting).
double CompressorReduction(int choice) {
  static const double kReduction[] = {0, 0.333333, 0.5, 0.666666, 0.75, 0.8, 1.0};
  // A choice outside 1..6 gives 0, no reduction. Choice 3 is 3:1, hence 1 - 1/3 = 0.666666.
  return choice >= 1 && choice <= 6 ? kReduction[choice] : 0;
}

// Amplify, Pan and Normalize hand s back when their parameter object is missing or of another
// type, which drops the effect and keeps the rest of the chain working.
LSampleStreamRef ApplyEffect(const ANParamNode* settings, const LSampleStreamRef& s, int32_t startMs, int32_t endMs) {
  switch (settings->kind) {
    case AN_FX_AMPLIFY: {
      const ANEffectParam* p = dynamic_cast<const ANEffectParam*>(const_cast<ANParamNode*>(settings)->GetParam(0));
      if (!p) return s;
      return Wrap(new (std::nothrow) LGainEnvelopeStream(s, MakeGainPoints(*p, endMs - startMs, startMs)));
    }
    case AN_FX_CHORUS: return Modulate(LChorusEffect(), settings, s);
    case AN_FX_FLANGER: return Modulate(LFlangerEffect(), settings, s);
    case AN_FX_ECHO: return LEchoEffect(Int(settings, 0), Int(settings, 1)).CreateStream(s);
    case AN_FX_HIGH_PASS: return LHighPassEffect(Int(settings, 0)).CreateStream(s);
    case AN_FX_LOW_PASS: {
      LLowPassEffect effect;
      effect.frequency = Int(settings, 0);
      return effect.CreateStream(s);
    }
    case AN_FX_PAN: {
      // Pan's settings node is itself the parameter, so it is cast directly instead of being
      // fetched through GetParam.
      const ANEffectParam* p = dynamic_cast<const ANEffectParam*>(settings);
      // The pan law is made for 1 to 8 channels; wider streams pass.
      if (!p || s->Channels() < 1 || s->Channels() > 8) return s;
      return Wrap(new (std::nothrow) LPanEnvelopeStream(s, MakePanPoints(*p, endMs - startMs, startMs)));
    }
    case AN_FX_REVERB: {
      LReverbEffect effect;
      effect.decay = std::min(Int(settings, 0), 4000);  // the reverb's own range
      // Clamped before the narrowing: 300 would otherwise wrap to 44 in a uint8_t.
      effect.diffusion = static_cast<uint8_t>(std::max(0, std::min(Int(settings, 1), 100)));
      effect.wet = ClampDbByte(Value(settings, 2));
      effect.dry = ClampDbByte(Value(settings, 3));
      return effect.CreateStream(s);
    }
    case AN_FX_COMPRESSOR: {
      LCompressorEffect effect;
      const int8_t threshold = SilenceBelow126(Value(settings, 0));
      const int8_t limit = SilenceBelow126(Value(settings, 2));
      const double reduction = CompressorReduction(static_cast<int>(Value(settings, 1)));
      const int32_t attack = 45, release = 500;
      effect.SetParam(0, &threshold);
      effect.SetParam(1, &reduction);
      effect.SetParam(2, &attack);
      effect.SetParam(3, &limit);
      effect.SetParam(4, &release);
      return effect.CreateStream(s);
    }
    case AN_FX_DISTORTION: {
      LDistortionEffect effect;
      const double degree = Value(settings, 0);
      const int8_t level = SilenceBelow126(Value(settings, 1));
      effect.SetParam(0, &degree);
      effect.SetParam(1, &level);
      effect.mix = 100;
      return effect.CreateStream(s);
    }
    case AN_FX_NOISE_REMOVAL: {
      LNoiseRemovalEffect effect;
      const int level = ClampDbByte(Value(settings, 0));
      const int offsets[4] = {3, 0, -3, 0};
      // Clamped again because the offset can leave the byte range: a level of -126 gives -123,
      // -126, -127 (from -129) and -126.
      for (int i = 0; i < 4; ++i) effect.thresholds[i] = ClampDbByte(level + offsets[i]);
      return effect.CreateStream(s);
    }
    case AN_FX_NORMALIZE: {
      const ANNormalizeSettings* n = dynamic_cast<const ANNormalizeSettings*>(settings);
      if (!n) return s;
      // A gainPercent of 150 and a peak value of 80 give 120, a gain of 1.2. The division drops
      // the remainder, so 67 and 150 give 100 and the stream passes unchanged.
      const int64_t g = int64_t(n->gainPercent) * int64_t(n->peak.track.value) / 100;
      if (g == 100) return s;
      LAmplifyEffect effect;
      effect.gain = static_cast<float>(double(g) * 0.01);
      return effect.CreateStream(s);
    }
    default: {
      // Equalizer and Surround Sound make their own streams.
      LSampleStreamRef out;
      // A filter that fails gives a default reference, not s, so the input does not go on
      // unfiltered.
      if (!settings->CreateAudioFilter(&out, s, startMs, endMs)) return LSampleStreamRef();
      return out;
    }
  }
}

}  // namespace

std::vector<LGainPoint> MakeGainPoints(const ANEffectParam& param, int32_t durationMs, int32_t offsetMs) {
  std::vector<LGainPoint> points;
  points.push_back({0, param.track.ValueAt(0) / 100 - 1});
  for (const auto* k = param.track.keys; k; k = k->next) {
    // With a duration of 1000 and an offset of 500, a key at 200 with 150 percent becomes {700,
    // 0.5}. A key at 999 is left out, since its place at 1499 belongs to the end point added
    // below.
    if (k->time + offsetMs >= 0 && k->time < durationMs - 1)
      points.push_back({static_cast<int32_t>(k->time + offsetMs), k->value / 100 - 1});
  }
  points.push_back({durationMs + offsetMs - 1, param.track.ValueAt(durationMs) / 100 - 1});
  // A negative offset can put the end point before the one at 0: duration 100 and offset -200
  // place it at -101. Points of equal time keep the order they were added in.
  if (points.size() >= 2)
    std::stable_sort(points.begin(), points.end(),
                     [](const LGainPoint& a, const LGainPoint& b) { return a.ms < b.ms; });
  return points;
}

LSampleStreamRef BuildSoundEffectChain(const ANSoundObjectParams& params, const LSampleStreamRef& source,
                                       int32_t startMs, int32_t endMs) {
  LSampleStreamRef s = source;
  // Each stream reads from the one built before it, so list order is audible. An empty list
  // returns the source itself.
  for (const ANParamNode* e = params.effects; e; e = e->next) {
    LSampleStreamRef next = ApplyEffect(e, s, startMs, endMs);
    s = next;
  }
  return s;
}

// The base takes rate and channels from the source, not from the finished chain, so the frame
// arithmetic here relies on the effects keeping both.
ANAudioEffectProcessor::ANAudioEffectProcessor(int32_t startMs, int32_t endMs, const ANSoundObjectParams& params,
                                               const LSampleStreamRef& source)
    : LSampleStream(source->Rate(), source->Channels(), L_PEAK_FLOAT),
      source_(BuildSoundEffectChain(params, source, startMs, endMs)) {
  startFrame_ = static_cast<int32_t>(MsToSamples(startMs, Rate()));
  endFrame_ = static_cast<int32_t>(MsToSamples(endMs, Rate()));
  // An end before the start makes an empty segment instead of a negative length.
  if (endFrame_ < startFrame_) endFrame_ = startFrame_;
  points_.reserve(params.points.size());
  for (const ANVolumePoint& p : params.points)
    points_.push_back({MsToSamples(p.ms, Rate()), DbByteToGain(VolumeValueToDb(p.value))});
  // Read walks the points forward and needs them in frame order. Where several share a frame the
  // last one listed sets the gain, since Read steps past all of them.
  std::stable_sort(points_.begin(), points_.end(), [](const Point& a, const Point& b) { return a.frame < b.frame; });
  // Decibels to a linear factor: -20 dB gives 0.1 and 6 dB about 2.
  firstChannelGain_ = static_cast<float>(std::pow(10.0, params.firstGain / 20.0));
  secondChannelGain_ = static_cast<float>(std::pow(10.0, params.secondGain / 20.0));
  otherGain_ = firstChannelGain_;
  if (source_.IsBad()) SetStatus(L_STREAM_UPSTREAM_BAD);
  // Needs startFrame_, so it comes after the conversions above; it moves the source to the
  // segment's first frame.
  Seek(0);
}

int32_t ANAudioEffectProcessor::GetPosition() { return source_->GetPosition() - startFrame_; }

void ANAudioEffectProcessor::Read(float* dst, int frames) {
  if (frames <= 0) return;
  // Nothing is cut at endFrame_; keeping within GetLength is up to the caller.
  source_->Read(dst, frames);
  const int channels = Channels();
  int64_t f = frame_;
  frame_ += frames;
  // The gain of each frame is worked out from the frame's own place between
  // two points, so that it never depends on how the reads were cut (or on a
  // seek): the same time always gives the same samples.
  for (int i = 0; i < frames;) {
    while (next_ < points_.size() && points_[next_].frame <= f) ++next_;
    // On the line between the previous point and the next one; after the
    // last point its gain holds, and so does the first point's before it
    // (the envelope always has a point at the object's 0 ms, which a
    // reversed object finds at the file's end). No points: unity.
    Point from = next_ > 0 ? points_[next_ - 1] : next_ < points_.size() ? points_[0] : Point{0, 1.0f};
    int64_t segmentEnd = INT64_MAX;
    double slope = 0;
    if (next_ < points_.size()) {
      const Point& to = points_[next_];
      segmentEnd = to.frame;
      // Before the first point, from and to are the same point: the test then leaves the slope at
      // 0 and avoids a division by zero.
      if (to.frame > from.frame) slope = (double(to.gain) - from.gain) / double(to.frame - from.frame);
    }
    // At least 1, because the loop above has passed every point at or before f; the outer loop
    // therefore moves on each turn.
    const int k = static_cast<int>(std::min<int64_t>(frames - i, segmentEnd - f));
    float* d = dst + int64_t(i) * channels;
    for (int j = 0; j < k; ++j, ++f, d += channels) {
      // Between gain 1.0 at frame 0 and 0.5 at frame 100 the slope is -0.005, so frame 40 gets
      // 0.8.
      const float g = static_cast<float>(from.gain + slope * double(f - from.frame));
      if (channels == 1) {
        // A mono stream takes the mean of both gains: 1.0 and 0.5 give 0.75.
        d[0] *= g * (firstChannelGain_ + secondChannelGain_) / 2;
      } else if (channels == 2) {
        d[0] *= g * firstChannelGain_;
        d[1] *= g * secondChannelGain_;
      } else {
        for (int c = 0; c < channels; ++c) d[c] *= g * otherGain_;
      }
    }
    i += k;
  }
}

void ANAudioEffectProcessor::Seek(int32_t frame) {
  source_->Seek(frame + startFrame_);
  frame_ = int64_t(frame) + startFrame_;
  // The next Read searches from the first point again, which makes backward seeks work.
  next_ = 0;
}

LSampleStreamRef CreateAudioEffectProcessor(int32_t startMs, int32_t endMs, const ANSoundObjectParams& params,
                                            const LSampleStreamRef& source) {
  return LSampleStreamRef::FromPointer(new (std::nothrow) ANAudioEffectProcessor(startMs, endMs, params, source));
}
