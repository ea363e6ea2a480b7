#include "media/LConcatStreams.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <new>

#include "audio/LSampleConvert.h"
#include "gen/LCancelCheck.h"
#include "media/LForwardingVideoSink.h"
#include "media/LVideoInput.h"

namespace {

int32_t ClampConcatToInt32(int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

bool ConcatCancelled(LCancelCheck* cancel) { return cancel && cancel->IsCancelled(); }

// Frames of a stream not read yet; 0 for the null or a bad stream.
int64_t FramesAhead(const LSampleStreamRef& stream) {
  if (stream.IsBad()) return 0;
  return std::max<int64_t>(0, int64_t(stream->GetLength()) - stream->GetPosition());
}

}  // namespace

void LConcatItem::SetName(const wchar_t* path) {
  name[0] = 0;
  if (!path) return;
  wcsncpy(name, path, L_CONCAT_NAME_UNITS - 1);
  name[L_CONCAT_NAME_UNITS - 1] = 0;
}

LConcatState::LConcatState(const LConcatItem* items, LConcatListener* listener) : listener_(listener) {
  LConcatItem** tail = &items_;
  for (const LConcatItem* item = items; item; item = item->next) {
    LConcatItem* copy = new LConcatItem;
    wmemcpy(copy->name, item->name, L_CONCAT_NAME_UNITS);
    copy->name[L_CONCAT_NAME_UNITS - 1] = 0;
    copy->video = item->video;
    copy->audio = item->audio;
    *tail = copy;
    tail = &copy->next;
  }
}

LConcatState::~LConcatState() {
  currentVideo_.Reset();
  currentAudio_.Reset();
  nextVideo_.Reset();
  nextAudio_.Reset();
  while (items_) {
    LConcatItem* next = items_->next;
    delete items_;
    items_ = next;
  }
}

void LConcatState::Open(LCancelCheck* cancel) {
  sampleRate_ = L_CONCAT_SAMPLE_RATE;
  channels_ = L_CONCAT_CHANNELS;
  if (!items_) return;
  int64_t total = 0;
  for (LConcatItem* item = items_; item; item = item->next) {
    LVideoFormat format;
    int32_t length = 0;
    if (item->video.IsGood()) {
      format = item->video->GetFormat();
      length = item->video->GetLength();
    } else {
      OpenVideoFile(cancel, item->name, &currentVideo_, &currentAudio_);
      // The raw streams stay in the slots: the caller sees the cancel and
      // drops everything.
      if (ConcatCancelled(cancel)) return;
      format = currentVideo_->GetFormat();
      length = currentVideo_->GetLength();
      currentVideo_.Reset();
      currentAudio_.Reset();
    }
    total = std::min<int64_t>(total + std::max(length, 0), L_LENGTH_UNKNOWN);
    totalLength_ = int32_t(total);
    const LImageInfo& size = format.frameFormat;
    const LImageInfo& held = combined_.frameFormat;
    if (item == items_ || uint32_t(size.height) > uint32_t(held.height) || uint32_t(size.width) > uint32_t(held.width))
      combined_ = format;
  }
  PrepareItem(items_, &currentVideo_, &currentAudio_, cancel);
  hasCurrent_ = true;
  cursor_ = items_->next;
  if (cursor_) PrepareItem(cursor_, &nextVideo_, &nextAudio_, cancel);
  if (listener_) listener_->OnItemStart(0);
}

void LConcatState::OpenItem(const LConcatItem* item, LFrameSourceRef* video, LSampleStreamRef* audio,
                            LCancelCheck* cancel) {
  if (item->video.IsGood()) {
    video->Assign(item->video);
    audio->Assign(item->audio);
  } else {
    OpenVideoFile(cancel, item->name, video, audio);
  }
}

void LConcatState::PrepareItem(const LConcatItem* item, LFrameSourceRef* video, LSampleStreamRef* audio,
                               LCancelCheck* cancel) {
  OpenItem(item, video, audio, cancel);
  video->Assign(FitFrameSourceToFormat(*video, combined_.frameFormat, false, false));
  LResampleEffect resample(sampleRate_, false);
  LSampleStreamRef fitted = resample.CreateStream(*audio);
  if (!fitted.IsBad() && fitted->Channels() != channels_) {
    LChannelMapEffect map(channels_);
    fitted = map.CreateStream(fitted);
  }
  audio->Assign(fitted);
}

void LConcatState::Advance(LCancelCheck* cancel) {
  const int64_t finished = SamplesToMs(framesRead_, sampleRate_);
  baseTime_ = ClampConcatToInt32(int64_t(baseTime_) + finished);
  videoPosition_ = 0;
  framesRead_ = 0;
  videoEnded_ = false;
  hadFrame_ = false;
  currentVideo_.Assign(nextVideo_);
  currentAudio_.Assign(nextAudio_);
  nextVideo_.Reset();
  nextAudio_.Reset();
  hasCurrent_ = cursor_ != nullptr;
  if (cursor_) cursor_ = cursor_->next;
  if (cursor_) PrepareItem(cursor_, &nextVideo_, &nextAudio_, cancel);
  // One call per item, in list order, with the time the item starts at, so
  // that a listener counting items places each at its own start.
  if (hasCurrent_ && listener_) listener_->OnItemStart(baseTime_);
}

bool LConcatState::VideoUsedUp() { return videoEnded_ || videoPosition_ >= currentVideo_->GetLength(); }

bool LConcatState::HasNoMoreFrames(uint32_t waitMs) {
  if (currentVideo_->HasFailed() || waitMs == L_NO_WAIT_LIMIT) return true;
  // A request with a time limit may only have come too early (a source
  // still rendering): the item is used up only when its frames reached its
  // end, within a frame and a half.
  const int32_t length = currentVideo_->GetLength();
  if (length == L_LENGTH_UNKNOWN) return false;
  if (length <= 0) return true;
  if (!hadFrame_) return false;
  const double rate = currentVideo_->GetFormat().frameRate;
  const double frameMs = 1000.0 / (rate > 0 ? rate : 30.0);
  return double(length) - double(videoPosition_) <= 1.5 * frameMs + 1.0;
}

bool LConcatState::SoundCaughtUp() {
  // Sound still being written may grow past the pictures of an item of
  // unknown length: that item waits for it.
  if (currentVideo_->GetLength() == L_LENGTH_UNKNOWN && currentAudio_->IsOpenEnded()) return false;
  return SamplesToMs(framesRead_, sampleRate_) >= videoPosition_;
}

bool LConcatState::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  for (;;) {
    while (hasCurrent_ && VideoUsedUp()) {
      // The item stays current until its sound has been read as far as its
      // pictures reached: the next item's sound and pictures then start at
      // one base time.
      if (!SoundCaughtUp()) return false;
      Advance(cancel);
    }
    if (!hasCurrent_) return false;
    if (currentVideo_->GetFrame(cancel, frame, waitMs)) break;
    if (ConcatCancelled(cancel) || !HasNoMoreFrames(waitMs)) return false;
    // Its last frame's time is where that frame starts: the pictures reach
    // the item's length. The next item may come up at once.
    videoEnded_ = true;
    const int32_t length = currentVideo_->GetLength();
    if (length != L_LENGTH_UNKNOWN) videoPosition_ = std::max(videoPosition_, length);
  }
  hadFrame_ = true;
  videoPosition_ = frame->time;
  frame->time = ClampConcatToInt32(int64_t(frame->time) + baseTime_);
  return true;
}

int32_t LConcatState::GetRemainingAudio() {
  if (!hasCurrent_) return 0;
  const int32_t length = currentVideo_->GetLength();
  if (length != L_LENGTH_UNKNOWN) {
    // An item's sound is as long as its pictures: shorter sound is read on
    // past its end (the stream gives what it gives there; an item without
    // sound gives silence), longer sound is cut where the pictures end. The
    // next item then starts exactly where this one's pictures end, so the
    // joined time is the sum of the items' lengths, as the joined source
    // reports.
    int64_t remaining = std::max<int64_t>(0, MsToSamples(length, sampleRate_) - framesRead_);
    // Sound still being written is read only as far as it is there.
    if (currentAudio_->IsOpenEnded()) remaining = std::min(remaining, FramesAhead(currentAudio_));
    return ClampConcatToInt32(remaining);
  }
  int64_t remaining = FramesAhead(currentAudio_);
  if (!currentAudio_->IsOpenEnded() && SamplesToMs(remaining + framesRead_, sampleRate_) < videoPosition_)
    remaining = MsToSamples(int64_t(videoPosition_) - SamplesToMs(framesRead_, sampleRate_), sampleRate_);
  return ClampConcatToInt32(remaining);
}

void LConcatState::ReadAudio(float* dst, int frames) {
  if (frames <= 0) return;
  // A bad stream answers in its own channel count: silence is written here.
  if (!currentAudio_.IsBad()) {
    currentAudio_->Read(dst, frames);
  } else {
    ZeroSampleFrames(channels_, dst, frames);
  }
  framesRead_ = ClampConcatToInt32(int64_t(framesRead_) + frames);
}

bool LConcatState::IsAudioOpenEnded() { return currentAudio_->IsOpenEnded() || nextAudio_->IsOpenEnded(); }

LConcatFrameSource::LConcatFrameSource(LConcatState* state) : state_(state) {
  state_->AddRef();
  format_ = state_->GetCombinedFormat();
  length_ = state_->GetTotalLength();
}

LConcatFrameSource::~LConcatFrameSource() { state_->Release(); }

bool LConcatFrameSource::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  return state_->GetFrame(cancel, frame, waitMs);
}

bool LConcatFrameSource::Seek(int32_t) { return false; }

bool LConcatFrameSource::Query(int32_t, void*) { return false; }

LConcatSampleStream::LConcatSampleStream(LConcatState* state)
    : LSampleStream(state->GetSampleRate(), state->GetChannels(), L_PEAK_FLOAT),
      state_(state) {
  state_->AddRef();
}

LConcatSampleStream::~LConcatSampleStream() { state_->Release(); }

void LConcatSampleStream::Read(float* dst, int frames) {
  if (frames <= 0) return;
  state_->ReadAudio(dst, frames);
  position_ = ClampConcatToInt32(int64_t(position_) + frames);
}

int32_t LConcatSampleStream::GetLength() { return ClampConcatToInt32(int64_t(state_->GetRemainingAudio()) + position_); }

void LConcatSampleStream::Seek(int32_t) {}

bool LConcatSampleStream::IsOpenEnded() { return state_->IsAudioOpenEnded(); }

void LConcatSampleStream::Wait(int ms) {
  if (ms > 0) Sleep(DWORD(ms));
}

void CreateConcatenatedStreams(const LConcatItem* items, LCancelCheck* cancel, LFrameSourceRef* video,
                               LSampleStreamRef* audio, LConcatListener* listener) {
  LConcatState* state = new LConcatState(items, listener);
  state->Open(cancel);
  if (video) video->Attach(new LConcatFrameSource(state));
  if (audio) *audio = LSampleStreamRef::FromPointer(new LConcatSampleStream(state));
  state->Release();
}
