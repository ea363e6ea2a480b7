/*
 * The base of the pull chain: frames, sources, the counted handles that hold them, and filters
 * that forward to an upstream. A handle adds a reference when it takes a source and releases it
 * when it lets go, and the last release deletes the source. Where no source is given the handle
 * points at one shared null source, so its pointer can be followed without a null check. Filters
 * forward the calls they do not override and combine their own status with the upstream's.
 */
#include "media/LFrameSource.h"

#include <new>

#include "gen/LCancelCheck.h"
#include "image/LImageFlip.h"

namespace {

// An image whose pixels belong to someone else is let go before it receives
// a copy, so that the copy never writes into the owner's memory.
void DropBorrowedPixels(LImage& image) {
  if (image.GetStore() && !image.GetStore()->mayHandOver) image.Clear();
}

}  // namespace

void LVideoFrame::MoveTo(LVideoFrame& destination) {
  // Without this check the lines below would clear the times of the frame being kept.
  if (&destination == this) return;
  DropBorrowedPixels(destination.image);
  image.MoveTo(destination.image);
  destination.time = time;
  destination.aux = aux;
  time = 0;
  aux = 0;
}

bool LVideoFrame::CopyFrom(const LVideoFrame& source) {
  // The times are taken even if the pixel copy then fails.
  time = source.time;
  aux = source.aux;
  if (&source == this) return true;
  DropBorrowedPixels(image);
  return image.Assign(source.image);
}

void LVideoFrame::Clear() {
  image.Clear();
  time = 0;
  aux = 0;
}

LFrameSource::~LFrameSource() = default;

bool LFrameSource::HasFailed() { return status_ != L_SOURCE_GOOD; }

uint8_t LFrameSource::GetStatus() { return status_; }

bool LFrameSource::Hint(int32_t) { return true; }

bool LFrameSource::Probe() { return true; }

bool LFrameSource::Query(int32_t, void*) { return false; }

void LFrameSource::SetStatus(uint8_t code) {
  // A failed node also loses its announced size and format, so a caller that still needs them must
  // read them first.
  status_ = code;
  format_.frameFormat.Reset();
  format_.frameRate = 30.0;
}

LFrameSourceRef::LFrameSourceRef() : source_(LNullFrameSource::Get()) { AddReference(source_); }

LFrameSourceRef::LFrameSourceRef(LFrameSource* source) : source_(source ? source : LNullFrameSource::Get()) {
  AddReference(source_);
}

LFrameSourceRef::LFrameSourceRef(const LFrameSourceRef& other) : source_(other.source_) { AddReference(source_); }

LFrameSourceRef& LFrameSourceRef::operator=(const LFrameSourceRef& other) {
  Assign(other);
  return *this;
}

LFrameSourceRef::~LFrameSourceRef() { ReleaseReference(source_); }

void LFrameSourceRef::AddReference(LFrameSource* source) { source->references_.fetch_add(1); }

void LFrameSourceRef::ReleaseReference(LFrameSource* source) {
  // fetch_sub returns the count before the subtraction, so 1 marks the last reference.
  if (source->references_.fetch_sub(1) == 1) delete source;
}

void LFrameSourceRef::Attach(LFrameSource* source) {
  LFrameSource* held = source ? source : LNullFrameSource::Get();
  // Adding before releasing keeps a source alive when it is attached again to the handle that
  // already holds it.
  AddReference(held);
  LFrameSource* old = source_;
  source_ = held;
  ReleaseReference(old);
}

void LFrameSourceRef::Assign(const LFrameSourceRef& other) {
  if (other.source_ == source_) return;
  // The new reference first: other may be held only by a node that our
  // release deletes.
  LFrameSource* held = other.source_;
  AddReference(held);
  LFrameSource* old = source_;
  source_ = held;
  ReleaseReference(old);
}

void LFrameSourceRef::Reset() { Attach(nullptr); }

bool LFrameSourceRef::IsGood() const { return !source_->HasFailed(); }

LNullFrameSource::LNullFrameSource(uint8_t status) {
  status_ = status;
  length_ = 0;
}

LNullFrameSource* LNullFrameSource::Get() {
  // Made exactly once even when threads race for the first use (the
  // compiler guards a local static's initialisation), in static memory so
  // that it cannot fail to be made and is never destroyed: handles that live
  // until the process ends still find it.
  alignas(LNullFrameSource) static unsigned char storage[sizeof(LNullFrameSource)];
  static LNullFrameSource* const shared = [] {
    LNullFrameSource* made = new (storage) LNullFrameSource(L_SOURCE_NULL);
    // Handles add and release in pairs; they never bring this count to 0.
    made->references_.store(1024);
    return made;
  }();
  return shared;
}

bool LNullFrameSource::GetFrame(LCancelCheck*, LVideoFrame*, uint32_t) { return false; }

bool LNullFrameSource::Seek(int32_t) { return false; }

bool LNullFrameSource::Hint(int32_t) { return true; }

bool LNullFrameSource::Probe() { return true; }

bool LNullFrameSource::Query(int32_t, void*) { return false; }

LFrameFilter::LFrameFilter(const LFrameSourceRef& upstream) : upstream_(upstream) {
  // The format is a copy, so a filter can change what it announces without touching the
  // upstream's.
  format_ = upstream.Get()->GetFormat();
  length_ = upstream.Get()->GetLength();
}

bool LFrameFilter::HasFailed() { return status_ != L_SOURCE_GOOD || upstream_->HasFailed(); }

uint8_t LFrameFilter::GetStatus() { return status_ != L_SOURCE_GOOD ? status_ : upstream_->GetStatus(); }

bool LFrameFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  return upstream_->GetFrame(cancel, frame, waitMs);
}

bool LFrameFilter::Seek(int32_t ms) { return upstream_->Seek(ms); }

bool LFrameFilter::Hint(int32_t value) { return upstream_->Hint(value); }

bool LFrameFilter::Probe() { return upstream_->Probe(); }

bool LFrameFilter::Query(int32_t kind, void* record) { return upstream_->Query(kind, record); }

// A pull counts as good only if the image is valid, so callers need not test that again. An
// unknown length is asked for again after a failed pull, when the upstream may have reached its
// end and learned it.
bool LFrameFilter::PullUpstreamFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (upstream_->GetFrame(cancel, frame, waitMs)) return frame->image.IsValid();
  if (length_ == L_LENGTH_UNKNOWN) length_ = upstream_->GetLength();
  return false;
}

int GetFlipMode(bool mirror, bool vertical) { return (mirror ? L_FLIP_MIRROR : 0) | (vertical ? L_FLIP_VERTICAL : 0); }

LFlipFrameSource::LFlipFrameSource(const LFrameSourceRef& upstream, bool mirror, bool vertical)
    : LFrameFilter(upstream),
      mirror_(mirror ? 1 : 0),
      vertical_(vertical ? 1 : 0) {}

bool LFlipFrameSource::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!PullUpstreamFrame(cancel, frame, waitMs)) return false;
  // The flip takes its check by reference, so a null cancel is replaced by a local object.
  LNeverCancel never;
  LCancelCheck& check = cancel ? *cancel : never;
  return FlipImage(check, frame->image, frame->image, GetFlipMode(mirror_ != 0, vertical_ != 0)) == L_DONE;
}

void CreateFlipFrameSource(LFrameSourceRef* out, const LFrameSourceRef& upstream, bool vertical) {
  if (!out) return;
  if (vertical) {
    // A failed allocation gives null, which Attach turns into the null source. Without a vertical
    // flip no node is made and out shares the upstream.
    out->Attach(new (std::nothrow) LFlipFrameSource(upstream, false, true));
  } else {
    out->Assign(upstream);
  }
}
