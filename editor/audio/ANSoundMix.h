// The composition's sound: the sum of its audible objects' sounds, each
// placed at its own span of the time line, trimmed, sped up or reversed, and
// passed through its effects and volume envelope. Export and the preview
// player read it; both hear the same samples for the same time.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/LSampleStream.h"

class ANComposition;
class ANMediaCache;
class ANMediaItem;
class ANObject;
class ANProject;
class ANPropertyNumber;
struct ANSoundObjectParams;

// The media cache whose decoded copies the mixes read (the program's one
// cache, set by the main window); returns the previous one. Without one, or
// without a copy in it, a sound is read from its own file.
ANMediaCache* SetSoundMixMediaCache(ANMediaCache* cache);

// The mix at the rate and channel count, as long as the composition. Always
// a stream: objects that cannot sound are left out.
LSampleStreamRef CreateCompositionSoundMix(ANProject* project, ANComposition* composition, int32_t rate, int channels);

// -1 at -48 dB or less, +1 at +12 dB or more; dB / 48 below 0, dB / 12 from 0 up.
double MapVolumeDbToUnit(double db);
// The envelope of the volume property: without keys both gains take its
// value and there are no points; with keys the gains are 0 dB, a point at 0
// ms holds the value at 0, and each key after 0 adds a point.
void BuildVolumeEnvelope(ANSoundObjectParams* params, const ANPropertyNumber* volume);

// One object's sound on the composition's time line (silence outside its
// span), by object type: sound objects and video objects with a sound track
// read their media, composition objects the nested mix; any other object
// gives the shared null stream.
LSampleStreamRef CreateObjectSoundStream(ANProject* project, ANObject* object);
// projectCache: the project's media cache, asked after the mix's own.
LSampleStreamRef OpenMediaSoundStream(ANObject* object, ANMediaItem* media, ANMediaCache* projectCache = nullptr);
LSampleStreamRef OpenNestedCompositionSound(ANProject* project, ANObject* object);

// The sum of the object streams (each already at the mix's format). There
// is no clipping: the sum may exceed full scale (peak 16.0).
class ANSoundMixStream : public LSampleStream {
 public:
  ANSoundMixStream(ANProject* project, ANComposition* composition, int32_t rate, int channels);

  void Read(float* dst, int frames) override;
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return length_; }
  void Seek(int32_t frame) override;

  // The object streams that sound (for the tests).
  int StreamCount() const { return static_cast<int>(streams_.size()); }

 private:
  std::vector<LSampleStreamRef> streams_;
  int32_t position_ = 0;
  int32_t length_ = 0;
  std::vector<float> work_;
};

// One object's processed sound placed at its span: silence before
// startFrame, the inner stream's frames 0..durationFrames, silence after.
class ANObjectSoundStream : public LSampleStream {
 public:
  ANObjectSoundStream(int32_t rate, int channels, int32_t startFrame, int32_t durationFrames);

  void Read(float* dst, int frames) override;
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return startFrame_ + durationFrames_; }
  void Seek(int32_t frame) override { position_ = frame; }

  // Takes the object's processed sound (frame 0 is the object's first
  // heard frame); a bad one makes this stream bad.
  void SetInner(const LSampleStreamRef& inner);
  void MarkBad() { SetStatus(L_STREAM_UPSTREAM_BAD); }

 private:
  int32_t startFrame_;
  int32_t durationFrames_;
  LSampleStreamRef inner_;
  int32_t position_ = 0;
};
