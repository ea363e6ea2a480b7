/*
 * Plays short excerpts of a source on request and silence in between, as a stream that does not
 * run out. Another thread can replace the excerpt through LScrubQueue, while LSnippetStream pulls
 * frames from it; the queue's lock covers both. The source is moved to the excerpt's position
 * before each read, so it should not be shared with a reader that relies on its position.
 */
#include "audio/LSnippetStream.h"

#include <algorithm>
#include <new>

LScrubQueue::LScrubQueue() { InitializeCriticalSection(&lock_); }

LScrubQueue::~LScrubQueue() {
  FreeAll();
  DeleteCriticalSection(&lock_);
}

// Callers hold the lock, except the destructor, when nobody else may still use the queue.
void LScrubQueue::FreeAll() {
  while (head_) {
    Snippet* next = head_->next;
    delete head_;
    head_ = next;
  }
  playing_ = nullptr;
}

bool LScrubQueue::Append(int32_t start, int32_t frames) {
  if (frames <= 0) return false;
  // Allocated before the lock is taken, so a reader is not held up by the allocation.
  Snippet* snippet = new (std::nothrow) Snippet;
  if (!snippet) return false;
  snippet->start = snippet->current = start;
  snippet->left = frames;
  EnterCriticalSection(&lock_);
  // The new snippet replaces whatever was playing or waiting, so the list holds at most one after
  // this call.
  FreeAll();
  head_ = playing_ = snippet;
  LeaveCriticalSection(&lock_);
  return true;
}

void LScrubQueue::Clear() {
  EnterCriticalSection(&lock_);
  FreeAll();
  LeaveCriticalSection(&lock_);
}

int64_t LScrubQueue::FramesLeft() {
  EnterCriticalSection(&lock_);
  int64_t left = 0;
  for (Snippet* s = playing_; s; s = s->next) left += s->left;
  LeaveCriticalSection(&lock_);
  return left;
}

void LScrubQueue::Read(LSampleStream* source, float* dst, int frames) {
  const int channels = source->Channels();
  // The whole block is silenced first; whatever the snippets do not cover stays silent.
  ZeroSampleFrames(channels, dst, frames);
  // Held across the source's read: the snippet being played must not be
  // freed under it by an append.
  EnterCriticalSection(&lock_);
  while (playing_ && frames > 0) {
    // A request may end inside a snippet, whose current and left then carry on at the next call,
    // or run past its end, which frees it.
    const int n = int(std::min<int64_t>(frames, playing_->left));
    source->Seek(playing_->current);
    source->Read(dst, n);
    playing_->current += n;
    playing_->left -= n;
    dst += size_t(n) * channels;
    frames -= n;
    if (playing_->left <= 0) {
      Snippet* done = playing_;
      playing_ = done->next;
      if (head_ == done) head_ = done->next;
      delete done;
    }
  }
  LeaveCriticalSection(&lock_);
}

LSnippetStream::LSnippetStream(const LSampleStreamRef& source, LScrubQueue* queue)
    : LSampleFilter(source),
      queue_(queue) {}

void LSnippetStream::Read(float* dst, int frames) {
  if (frames <= 0) return;
  if (queue_ && !upstream_.IsBad()) {
    queue_->Read(upstream_.Get(), dst, frames);
  } else {
    ZeroSampleFrames(Channels(), dst, frames);
  }
  // Stops short of the unbounded length, so that a player never sees it
  // end, however long it idles.
  position_ = int32_t(std::min<int64_t>(int64_t(position_) + frames, INT32_MAX - L_SAMPLE_BLOCK_FRAMES));
}
