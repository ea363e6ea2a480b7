// The chain a sound object's sound passes before it is mixed: the object's
// audio effects in list order, then its volume envelope. The processor reads
// one segment of its source (a sound file's decoded copy or a nested
// composition's mix) and is what the composition mix places on the time line.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/LAmplifyEffect.h"
#include "audio/LSampleStream.h"

class ANEffectParam;
class ANParamNode;

// A point of the volume envelope: a time in ms of the source's time line and
// a value of the volume scale -1..+1 (VolumeValueToDb: -48..0..+12 dB).
struct ANVolumePoint {
  int32_t ms = 0;
  double value = 0;
};

// What the processor is given for one object.
struct ANSoundObjectParams {
  ANSoundObjectParams() = default;
  ANSoundObjectParams(const ANSoundObjectParams&) = delete;
  ANSoundObjectParams& operator=(const ANSoundObjectParams&) = delete;
  // Deletes the effect chain.
  ~ANSoundObjectParams();

  // The object's enabled audio effect settings, linked through next in the
  // object's effect order; owned.
  ANParamNode* effects = nullptr;
  std::vector<ANVolumePoint> points;
  // dB; both take the static volume when the volume has no keys, else 0.
  float firstGain = 0;
  float secondGain = 0;
  double speed = 1.0;
  uint8_t speedFlag = 0;
};

// The timed points of an amplify parameter over a segment of durationMs
// starting at offsetMs of the source: its value at 0, each key within the
// segment, its value at the end; percent p becomes the volume value p/100 - 1.
std::vector<LGainPoint> MakeGainPoints(const ANEffectParam& param, int32_t durationMs, int32_t offsetMs);

// The source after every effect of the list, in list order (start and end
// are the segment in ms of the source). A chain element that cannot be
// allocated leaves the shared null stream in its place.
LSampleStreamRef BuildSoundEffectChain(const ANSoundObjectParams& params, const LSampleStreamRef& source,
                                       int32_t startMs, int32_t endMs);

// The segment startMs..endMs of the source after the effect chain, with the
// volume envelope and the static gains applied. Frame 0 is the segment's
// first frame. Rate and channels are the source's, peak 16.0.
class ANAudioEffectProcessor : public LSampleStream {
 public:
  ANAudioEffectProcessor(int32_t startMs, int32_t endMs, const ANSoundObjectParams& params,
                         const LSampleStreamRef& source);

  void Read(float* dst, int frames) override;
  int32_t GetPosition() override;
  int32_t GetLength() override { return endFrame_ - startFrame_; }
  void Seek(int32_t frame) override;
  bool GetInfo(int key, int32_t* value) override { return source_->GetInfo(key, value); }
  bool IsOpenEnded() override { return false; }

 private:
  struct Point {
    int64_t frame;
    float gain;
  };
  int32_t startFrame_ = 0;
  int32_t endFrame_ = 0;
  LSampleStreamRef source_;
  std::vector<Point> points_;
  // The source frame the next Read delivers first.
  int64_t frame_ = 0;
  // The first point after the frames read last (points_.size() for none).
  size_t next_ = 0;
  float firstChannelGain_ = 1.0f;
  float secondChannelGain_ = 1.0f;
  // Streams of more than two channels take the first gain on every channel.
  float otherGain_ = 1.0f;
};

// A processor over the source; the shared null stream when out of memory.
LSampleStreamRef CreateAudioEffectProcessor(int32_t startMs, int32_t endMs, const ANSoundObjectParams& params,
                                            const LSampleStreamRef& source);
