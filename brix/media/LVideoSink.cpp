/*
 * Gives video sinks their default behaviour and their shared ownership. Handles add to a sink's
 * count when they take it, and the handle that drops the last count deletes the sink. A handle
 * given no sink gets a null sink with a failed status instead, so its users can call through it
 * without testing for null. Filters sit in front of another sink: frames and calls go downstream,
 * and the filter then copies back the length and last frame time.
 */
#include "media/LVideoSink.h"

#include <windows.h>

#include "gen/LTextFormat.h"
#include "product/LComponents.h"

bool LVideoSink::HasFailed() { return status_ != L_SOURCE_GOOD; }

uint8_t LVideoSink::GetStatus() { return status_; }

LVideoSink::~LVideoSink() = default;

bool LVideoSink::Finish(LCancelCheck*) { return true; }

void LVideoSink::SetDuration(int32_t) {}

bool LNullVideoSink::WriteFrame(LCancelCheck*, LVideoFrame* frame) {
  // With a good status this sink accepts frames and drops their pixels, keeping just the time;
  // with any other status it refuses them.
  if (status_ != L_SOURCE_GOOD) return false;
  if (frame) lastFrameTime_ = frame->time;
  return true;
}

LVideoSinkRef::LVideoSinkRef(uint8_t status) : sink_(new LNullVideoSink(status)) { sink_->references_.fetch_add(1); }

LVideoSinkRef::LVideoSinkRef(LVideoSink* sink) : sink_(sink ? sink : new LNullVideoSink(L_SOURCE_UPSTREAM_FAILED)) {
  sink_->references_.fetch_add(1);
}

LVideoSinkRef::LVideoSinkRef(const LVideoSinkRef& other) : sink_(other.sink_) { sink_->references_.fetch_add(1); }

LVideoSinkRef& LVideoSinkRef::operator=(const LVideoSinkRef& other) {
  Assign(other);
  return *this;
}

LVideoSinkRef::~LVideoSinkRef() { Release(sink_); }

void LVideoSinkRef::Assign(const LVideoSinkRef& other) {
  if (other.sink_ == sink_) return;
  // The new count is taken before the old sink is released, because that release may delete a sink
  // which in turn holds the new one.
  other.sink_->references_.fetch_add(1);
  LVideoSink* old = sink_;
  sink_ = other.sink_;
  Release(old);
}

void LVideoSinkRef::Attach(LVideoSink* sink) {
  LVideoSink* old = sink_;
  sink_ = sink ? sink : new LNullVideoSink(L_SOURCE_UPSTREAM_FAILED);
  sink_->references_.fetch_add(1);
  Release(old);
}

void LVideoSinkRef::Reset() { Attach(nullptr); }

void LVideoSinkRef::Release(LVideoSink* sink) {
  // fetch_sub returns the value before the subtraction, so 1 means this was the last count.
  if (sink->references_.fetch_sub(1) == 1) delete sink;
}

LVideoSinkFilter::LVideoSinkFilter(const LVideoSinkRef& downstream) : downstream_(downstream) {
  format_ = downstream->GetFormat();
  length_ = downstream->GetLength();
  lastFrameTime_ = downstream->GetLastFrameTime();
}

bool LVideoSinkFilter::HasFailed() { return status_ != L_SOURCE_GOOD || downstream_->HasFailed(); }

// The filter's own failure hides the downstream status; while the filter is good, the downstream
// status shows through.
uint8_t LVideoSinkFilter::GetStatus() { return status_ != L_SOURCE_GOOD ? status_ : downstream_->GetStatus(); }

bool LVideoSinkFilter::WriteFrame(LCancelCheck* cancel, LVideoFrame* frame) {
  const bool written = downstream_->WriteFrame(cancel, frame);
  // Read again even after a failed write, so the cached values follow the downstream sink.
  length_ = downstream_->GetLength();
  lastFrameTime_ = downstream_->GetLastFrameTime();
  return written;
}

bool LVideoSinkFilter::Finish(LCancelCheck* cancel) { return downstream_->Finish(cancel); }

void LVideoSinkFilter::SetDuration(int32_t ms) { downstream_->SetDuration(ms); }

void GetVideoSinkStatusMessage(uint8_t status, wchar_t* text, size_t units) {
  if (!text || units == 0) return;
  if (status == L_SINK_OUT_OF_MEMORY) {
    FormatStringW(int(units), text, L"Ran out of memory. Please close some other apps and retry.");
  } else if (status == L_SINK_COMPONENT_UNUSABLE) {
    wchar_t path[MAX_PATH] = {};
    // An unregistered component is still named, so the user knows what to delete.
    if (!GetComponentPath(L"x264enc5", path) || !path[0]) FormatStringW(MAX_PATH, path, L"x264enc5");
    FormatStringW(int(units), text,
                  L"Codec component is corrupted, missing or inaccessible. Please delete the component %s and retry.",
                  path);
  } else {
    FormatStringW(int(units), text, L"Unknown error.");
  }
}
