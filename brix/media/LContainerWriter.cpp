/*
 * Keeps a container writer's duration and first error text, and creates Media Foundation
 * transforms by class ID.
 */
#include "media/LContainerWriter.h"

#include <mftransform.h>
#include <objbase.h>

#include <cwchar>

#include "media/LMuxFileStream.h"

LContainerWriter::~LContainerWriter() = default;

void LContainerWriter::SetDuration(int64_t ms) {
  duration_ = ms;
  durationKnown_ = true;
}

bool LContainerWriter::Fail(const wchar_t* text) {
  if (!error_[0] && text) {
    wcsncpy(error_, text, sizeof error_ / sizeof error_[0] - 1);
    // An empty text still has to mark the failure, or a later one would take its place.
    if (!error_[0]) error_[0] = L'?';
  }
  return false;
}

bool LContainerWriter::FailWrite(const wchar_t* text) {
  // The stream's own error text wins, as it is nearer the cause than the caller's.
  if (stream_ && stream_->HasFailed() && stream_->GetErrorText()[0]) return Fail(stream_->GetErrorText());
  return Fail(text);
}

bool CreateMfTransform(LComPtr<IMFTransform>* holder, const CLSID& clsid) {
  if (!holder) return false;
  holder->Reset();
  void* object = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IMFTransform), &object)) || !object)
    return false;
  holder->Reset(static_cast<IMFTransform*>(object));
  return true;
}
