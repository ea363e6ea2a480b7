#include "media/LVideoSink.h"

bool LVideoSink::HasFailed() { return status_ != L_SOURCE_GOOD; }

uint8_t LVideoSink::GetStatus() { return status_; }

LVideoSink::~LVideoSink() = default;

bool LVideoSink::Finish(LCancelCheck*) { return true; }

bool LNullVideoSink::WriteFrame(LCancelCheck*, LVideoFrame*) { return status_ == L_SOURCE_GOOD; }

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
  other.sink_->references_.fetch_add(1);
  LVideoSink* old = sink_;
  sink_ = other.sink_;
  Release(old);
}

void LVideoSinkRef::Release(LVideoSink* sink) {
  if (sink->references_.fetch_sub(1) == 1) delete sink;
}

LVideoSinkFilter::LVideoSinkFilter(const LVideoSinkRef& downstream) : downstream_(downstream) {
  format_ = downstream->GetFormat();
  length_ = downstream->GetLength();
}

bool LVideoSinkFilter::HasFailed() { return status_ != L_SOURCE_GOOD || downstream_->HasFailed(); }

uint8_t LVideoSinkFilter::GetStatus() { return status_ != L_SOURCE_GOOD ? status_ : downstream_->GetStatus(); }

bool LVideoSinkFilter::WriteFrame(LCancelCheck* cancel, LVideoFrame* frame) {
  const bool written = downstream_->WriteFrame(cancel, frame);
  length_ = downstream_->GetLength();
  return written;
}

bool LVideoSinkFilter::Finish(LCancelCheck* cancel) { return downstream_->Finish(cancel); }
