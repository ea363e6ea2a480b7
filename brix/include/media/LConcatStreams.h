// Several media items played one after another as one frame source and one
// sample stream, the way a disc's titles become one continuous program
// stream. Every item is fitted to one frame format (the largest of the
// items) and to 48,000 Hz stereo, and a listener hears where each item
// starts in the joined time, so that chapter marks and subtitles of an item
// can be placed.
//
// The sound read decides where an item ends: the item stays current until
// its video is used up and its sound has been read at least as far as its
// video reached, so that sound and pictures start together in every item.
// The joined sound offers each item's sound up to its video's length, so
// items follow each other without gaps and the joined time is the sum of
// the items' lengths. An item's video is used up when it has no more
// frames: it failed, or a request without time limit found none, or its
// frames reached its length; a request that ran out of time before then
// only found a late frame. The joined streams play once, in order: there is
// no seeking.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/LSampleStream.h"
#include "media/LFrameSource.h"

class LCancelCheck;

constexpr int32_t L_CONCAT_SAMPLE_RATE = 48000;
constexpr int L_CONCAT_CHANNELS = 2;
constexpr int L_CONCAT_NAME_UNITS = 260;

// One media item of the caller's list: either already opened streams (a good
// frame source is used as it is, with the sample stream beside it) or a file
// opened by name when it comes up.
struct LConcatItem {
  LConcatItem* next = nullptr;
  wchar_t name[L_CONCAT_NAME_UNITS] = {};  // empty for an item given by streams
  LFrameSourceRef video;
  LSampleStreamRef audio;

  // Copies the name, cut to 259 units.
  void SetName(const wchar_t* path);
};

// Told where each item starts in the joined time (ms), once per item of the
// list and in its order: 0 after the opening, then at each switch the start
// of the item that comes up (also of an item that could not be opened, which
// takes no time), so that a listener counting the calls places each item at
// its own start.
class LConcatListener {
 public:
  virtual ~LConcatListener() = default;
  virtual void OnItemStart(int32_t ms) = 0;
};

// The state the joined frame source and sample stream share; it lives as
// long as either of them. Read by one thread, alternating between video and
// audio; only the reference count is shared between threads.
class LConcatState {
 public:
  // Copies the items (names and handles); listener may be null (nobody is
  // told then).
  LConcatState(const LConcatItem* items, LConcatListener* listener);
  ~LConcatState();
  LConcatState(const LConcatState&) = delete;
  LConcatState& operator=(const LConcatState&) = delete;

  void AddRef() { references_.fetch_add(1); }
  void Release() {
    if (references_.fetch_sub(1) == 1) delete this;
  }

  // Reads every item's format and length, prepares the first two items and
  // tells the listener that the first starts at 0. Stops at once when the
  // cancel check reports cancellation while an item's file is opened.
  void Open(LCancelCheck* cancel);

  // The joined source's next frame, its time in the joined time.
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs);
  // Sample frames of the current item still to come: as far as its video's
  // length (the item's sound is read on past its end when shorter, and cut
  // there when longer); for a video of unknown length the rest of its sound,
  // at least as far as its video has reached. 0 after the last item.
  int32_t GetRemainingAudio();
  // Reads from the current item's audio (silence without one).
  void ReadAudio(float* dst, int frames);
  // True when the current or the next audio is still being written.
  bool IsAudioOpenEnded();

  const LVideoFormat& GetCombinedFormat() const { return combined_; }
  int32_t GetTotalLength() const { return totalLength_; }
  int32_t GetBaseTime() const { return baseTime_; }
  int32_t GetSampleRate() const { return sampleRate_; }
  int GetChannels() const { return channels_; }

 private:
  void PrepareItem(const LConcatItem* item, LFrameSourceRef* video, LSampleStreamRef* audio, LCancelCheck* cancel);
  void OpenItem(const LConcatItem* item, LFrameSourceRef* video, LSampleStreamRef* audio, LCancelCheck* cancel);
  void Advance(LCancelCheck* cancel);
  bool VideoUsedUp();
  // After a request that brought no frame: whether the current item's video
  // has ended, rather than being late.
  bool HasNoMoreFrames(uint32_t waitMs);
  // The current item's sound has been read as far as its pictures reached.
  bool SoundCaughtUp();

  std::atomic<int32_t> references_{1};
  LConcatItem* items_ = nullptr;
  LConcatItem* cursor_ = nullptr;
  LVideoFormat combined_;
  int32_t sampleRate_ = L_CONCAT_SAMPLE_RATE;
  uint8_t channels_ = L_CONCAT_CHANNELS;
  LFrameSourceRef currentVideo_;
  LSampleStreamRef currentAudio_;
  int32_t videoPosition_ = 0;
  int32_t framesRead_ = 0;
  int32_t totalLength_ = 0;
  int32_t baseTime_ = 0;
  LFrameSourceRef nextVideo_;
  LSampleStreamRef nextAudio_;
  LConcatListener* listener_ = nullptr;
  bool hasCurrent_ = false;  // an item is in the current slots
  bool videoEnded_ = false;  // the current item's video gave no more frames
  bool hadFrame_ = false;    // the current item's video gave a frame
};

// The joined video: the combined format and the total length; cannot seek.
class LConcatFrameSource : public LFrameSource {
 public:
  explicit LConcatFrameSource(LConcatState* state);
  ~LConcatFrameSource() override;

  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;
  bool Seek(int32_t ms) override;
  bool Query(int32_t kind, void* record) override;

 private:
  LConcatState* state_;
};

// The joined sound: 48,000 Hz stereo, peak 16.0. Its length is its position
// plus what is still to come of the current item, so it grows item by item;
// Seek does nothing.
class LConcatSampleStream : public LSampleStream {
 public:
  explicit LConcatSampleStream(LConcatState* state);
  ~LConcatSampleStream() override;

  void Read(float* dst, int frames) override;
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override;
  void Seek(int32_t frame) override;
  bool IsOpenEnded() override;
  void Wait(int ms) override;

 private:
  LConcatState* state_;
  int32_t position_ = 0;
};

// Builds the state over a copy of the list, opens it and fills both handles,
// also after a cancellation during the opening (the caller tests its cancel
// check before using them). listener may be null.
void CreateConcatenatedStreams(const LConcatItem* items, LCancelCheck* cancel, LFrameSourceRef* video,
                               LSampleStreamRef* audio, LConcatListener* listener);
