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

int32_t ClampToInt32(int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

bool IsCancelled(LCancelCheck* cancel) { return cancel && cancel->IsCancelled(); }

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
      if (IsCancelled(cancel)) return;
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
  baseTime_ = ClampToInt32(int64_t(baseTime_) + finished);
  videoPosition_ = 0;
  framesRead_ = 0;
  videoEnded_ = false;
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

bool LConcatState::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  while (hasCurrent_ && VideoUsedUp()) {
    // The item stays current until its sound has been read as far as its
    // pictures reached: the next item's sound and pictures then start at
    // one base time.
    if (currentAudio_->IsOpenEnded()) return false;
    if (SamplesToMs(framesRead_, sampleRate_) < videoPosition_) return false;
    Advance(cancel);
  }
  if (!hasCurrent_) return false;
  if (!currentVideo_->GetFrame(cancel, frame, waitMs)) {
    // A source that has no more frames is used up, also when its last frame
    // lies before its length (a frame's time is its start): its pictures
    // reached the length.
    if (!IsCancelled(cancel)) {
      videoEnded_ = true;
      videoPosition_ = std::max(videoPosition_, currentVideo_->GetLength() == L_LENGTH_UNKNOWN
                                                    ? videoPosition_
                                                    : currentVideo_->GetLength());
    }
    return false;
  }
  videoPosition_ = frame->time;
  frame->time = ClampToInt32(int64_t(frame->time) + baseTime_);
  return true;
}

int32_t LConcatState::GetRemainingAudio() {
  int64_t remaining = FramesAhead(currentAudio_);
  // Sound shorter than the pictures so far is read on past its end (the
  // stream gives what it gives there), so the next item starts aligned. An
  // item without sound counts as silence as long as its pictures.
  if (hasCurrent_ && !currentAudio_->IsOpenEnded() &&
      SamplesToMs(remaining + framesRead_, sampleRate_) < videoPosition_)
    remaining = MsToSamples(int64_t(videoPosition_) - SamplesToMs(framesRead_, sampleRate_), sampleRate_);
  remaining += FramesAhead(nextAudio_);
  return ClampToInt32(remaining);
}

void LConcatState::ReadAudio(float* dst, int frames) {
  if (frames <= 0) return;
  // A bad stream answers in its own channel count: silence is written here.
  if (!currentAudio_.IsBad()) {
    currentAudio_->Read(dst, frames);
  } else {
    ZeroSampleFrames(channels_, dst, frames);
  }
  framesRead_ = ClampToInt32(int64_t(framesRead_) + frames);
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
  position_ = ClampToInt32(int64_t(position_) + frames);
}

int32_t LConcatSampleStream::GetLength() { return ClampToInt32(int64_t(state_->GetRemainingAudio()) + position_); }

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
