// Scrubbing: short snippets of a stream, heard while the user drags the time
// cursor, with silence between them so that the player keeps running.
#pragma once

#include <windows.h>

#include <cstdint>

#include "audio/LSampleStream.h"

// The snippets still to be heard. The UI thread appends while the player's
// feeding thread reads, so both sides take the queue's lock; the reader
// holds it across its whole read, so an append never lands in the middle of
// one.
class LScrubQueue {
 public:
  LScrubQueue();
  ~LScrubQueue();
  LScrubQueue(const LScrubQueue&) = delete;
  LScrubQueue& operator=(const LScrubQueue&) = delete;

  // A snippet of `frames` frames from `start` becomes the one being played;
  // what was left of earlier ones is dropped, since the cursor has moved on.
  // False (nothing queued) when frames is not positive or memory runs out.
  bool Append(int32_t start, int32_t frames);
  void Clear();
  // The frames still to be played.
  int64_t FramesLeft();

  // Reads `frames` frames into dst: the snippets' frames of the source from
  // the front, silence after them.
  void Read(LSampleStream* source, float* dst, int frames);

 private:
  struct Snippet {
    int32_t start = 0;
    int32_t current = 0;
    int32_t left = 0;
    Snippet* next = nullptr;
  };
  void FreeAll();

  CRITICAL_SECTION lock_;
  Snippet* head_ = nullptr;     // the list, oldest first
  Snippet* playing_ = nullptr;  // the snippet being played, or null
};

// A stream that plays the queue's snippets of its source and silence
// between them. It never ends by itself: its length is unbounded and its
// position counts the frames it delivered (Seek moves only that count, for
// a player taking back sound it had queued).
class LSnippetStream : public LSampleFilter {
 public:
  LSnippetStream(const LSampleStreamRef& source, LScrubQueue* queue);
  void Read(float* dst, int frames) override;
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return INT32_MAX; }
  void Seek(int32_t frame) override { position_ = frame > 0 ? frame : 0; }
  bool GetInfo(int, int32_t*) override { return false; }
  bool IsOpenEnded() override { return false; }

 private:
  LScrubQueue* queue_;
  int32_t position_ = 0;
};
