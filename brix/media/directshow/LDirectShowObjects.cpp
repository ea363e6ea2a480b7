// The enumerators, the media sample and the memory allocator.
#include "media/LDirectShow.h"

#include <vfwmsgs.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// ---- LEnumPins ---------------------------------------------------------------------

LEnumPins::LEnumPins(IPin* first, IPin* second) {
  // Null pins are skipped, so pins_ stays packed from index 0 and count_ says how many references
  // the destructor has to give back.
  for (IPin* pin : {first, second}) {
    if (!pin) continue;
    pin->AddRef();
    pins_[count_++] = pin;
  }
}

LEnumPins::~LEnumPins() {
  for (ULONG i = 0; i < count_; ++i) pins_[i]->Release();
}

HRESULT LEnumPins::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IEnumPins)) {
    *object = static_cast<IEnumPins*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG LEnumPins::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG LEnumPins::Release() {
  // The new count is kept in a local, because after the delete the member refs_ no longer exists.
  const LONG refs = InterlockedDecrement(&refs_);
  if (refs == 0) delete this;
  return static_cast<ULONG>(refs);
}

HRESULT LEnumPins::Next(ULONG count, IPin** pins, ULONG* fetched) {
  if (!pins || (count > 1 && !fetched)) return E_POINTER;
  // One pin is handed out per call, whatever count asks for, so callers go by fetched. Asking for
  // 0 succeeds even at the end of the list.
  if (count == 0 || index_ >= count_) {
    if (fetched) *fetched = 0;
    return count == 0 ? S_OK : S_FALSE;
  }
  pins[0] = pins_[index_++];
  pins[0]->AddRef();
  if (fetched) *fetched = 1;
  return S_OK;
}

HRESULT LEnumPins::Skip(ULONG count) {
  // Capping count at 2 before adding prevents wraparound, and capping the sum at 3 leaves index_
  // just past two pins. With one pin, Skip(1) from the start gives index 1 and S_OK, Skip(2) gives
  // 2 and S_FALSE.
  index_ = std::min<ULONG>(index_ + std::min<ULONG>(count, 2), 3);
  return index_ > count_ ? S_FALSE : S_OK;
}

HRESULT LEnumPins::Reset() {
  index_ = 0;
  return S_OK;
}

HRESULT LEnumPins::Clone(IEnumPins**) { return E_NOTIMPL; }

// ---- LEnumMediaTypes -----------------------------------------------------------------

LEnumMediaTypes::LEnumMediaTypes(const GUID& majorType, const GUID& subtype)
    : majorType_(majorType),
      subtype_(subtype) {}

HRESULT LEnumMediaTypes::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IEnumMediaTypes)) {
    *object = static_cast<IEnumMediaTypes*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG LEnumMediaTypes::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG LEnumMediaTypes::Release() {
  const LONG refs = InterlockedDecrement(&refs_);
  if (refs == 0) delete this;
  return static_cast<ULONG>(refs);
}

HRESULT LEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
  if (!types || (count > 1 && !fetched)) return E_POINTER;
  // The list has a single entry, so an index_ of 1 or more means the end.
  if (count == 0 || index_ >= 1) {
    if (fetched) *fetched = 0;
    return count == 0 ? S_OK : S_FALSE;
  }
  // The entry names just a major type and a subtype, with no format block. It is a fresh
  // allocation that the caller frees with DeleteMediaType.
  AM_MEDIA_TYPE* type = CreateMediaTypeWithFormat(0);
  if (!type) {
    if (fetched) *fetched = 0;
    return E_FAIL;
  }
  type->majortype = majorType_;
  type->subtype = subtype_;
  types[0] = type;
  ++index_;
  if (fetched) *fetched = 1;
  return S_OK;
}

HRESULT LEnumMediaTypes::Skip(ULONG count) {
  // Works as LEnumPins::Skip does, for one entry: from the start, Skip(1) ends at index 1 with
  // S_OK and Skip(2) at 2 with S_FALSE.
  index_ = std::min<ULONG>(index_ + std::min<ULONG>(count, 2), 2);
  return index_ > 1 ? S_FALSE : S_OK;
}

HRESULT LEnumMediaTypes::Reset() {
  index_ = 0;
  return S_OK;
}

HRESULT LEnumMediaTypes::Clone(IEnumMediaTypes**) { return E_NOTIMPL; }

// ---- LMediaSample ------------------------------------------------------------------

LMediaSample::LMediaSample(long size) { Resize(size); }

LMediaSample::~LMediaSample() {
  std::free(buffer_);
  FreeMediaTypeFormat(&type_);
}

bool LMediaSample::Resize(long size) {
  // The old content is not carried over: buffer, size and data length start afresh, and a failed
  // allocation leaves them at null and 0. A size of 0 or less is a valid request for no buffer.
  std::free(buffer_);
  buffer_ = nullptr;
  size_ = 0;
  length_ = 0;
  if (size <= 0) return true;
  buffer_ = static_cast<BYTE*>(std::malloc(static_cast<size_t>(size)));
  if (!buffer_) return false;
  size_ = size;
  return true;
}

HRESULT LMediaSample::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMediaSample) || IsEqualIID(iid, IID_IMediaSample2)) {
    *object = static_cast<IMediaSample2*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG LMediaSample::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG LMediaSample::Release() {
  const LONG refs = InterlockedDecrement(&refs_);
  if (refs == 0) delete this;
  return static_cast<ULONG>(refs);
}

HRESULT LMediaSample::GetPointer(BYTE** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = buffer_;
  return buffer_ ? S_OK : E_FAIL;
}

long LMediaSample::GetSize() { return size_; }

// A sample given only a start time answers VFW_S_NO_STOP_TIME with the end
// one unit past the start; with both, S_OK.
HRESULT LMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (!start || !end) return E_POINTER;
  if (!timeValid_) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = start_;
  *end = stopValid_ ? end_ : start_ + 1;
  return stopValid_ ? S_OK : VFW_S_NO_STOP_TIME;
}

HRESULT LMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  // Without a start the sample has no time at all, and an end given alone is ignored.
  timeValid_ = start != nullptr;
  stopValid_ = start && end;
  start_ = start ? *start : 0;
  end_ = stopValid_ ? *end : 0;
  return S_OK;
}

HRESULT LMediaSample::IsSyncPoint() { return syncPoint_ ? S_OK : S_FALSE; }

HRESULT LMediaSample::SetSyncPoint(WINBOOL value) {
  // Compares with TRUE, so only the value 1 sets the flag. SetPreroll and SetDiscontinuity do the
  // same.
  syncPoint_ = value == TRUE;
  return S_OK;
}

HRESULT LMediaSample::IsPreroll() { return preroll_ ? S_OK : S_FALSE; }

HRESULT LMediaSample::SetPreroll(WINBOOL value) {
  preroll_ = value == TRUE;
  return S_OK;
}

long LMediaSample::GetActualDataLength() { return length_; }

// A length past the buffer would have readers run off its end.
HRESULT LMediaSample::SetActualDataLength(long length) {
  if (length > size_) return VFW_E_BUFFER_OVERFLOW;
  length_ = std::max(length, 0L);
  return S_OK;
}

HRESULT LMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  // S_FALSE with a null pointer means that no type is attached. Otherwise the caller gets a copy
  // of its own to delete.
  if (!typeValid_) return S_FALSE;
  *type = CreateMediaTypeCopy(&type_);
  return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT LMediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
  // The old type goes before the new one is copied, so if the copy fails the sample is left with
  // no type, not the previous one. Null just clears it.
  FreeMediaTypeFormat(&type_);
  std::memset(&type_, 0, sizeof(type_));
  typeValid_ = false;
  if (!type) return S_OK;
  const HRESULT result = CopyMediaType(&type_, type);
  typeValid_ = SUCCEEDED(result);
  return result;
}

HRESULT LMediaSample::IsDiscontinuity() { return discontinuity_ ? S_OK : S_FALSE; }

HRESULT LMediaSample::SetDiscontinuity(WINBOOL value) {
  discontinuity_ = value == TRUE;
  return S_OK;
}

HRESULT LMediaSample::GetMediaTime(LONGLONG*, LONGLONG*) { return VFW_E_MEDIA_TIME_NOT_SET; }
HRESULT LMediaSample::SetMediaTime(LONGLONG*, LONGLONG*) { return E_NOTIMPL; }

HRESULT LMediaSample::GetProperties(DWORD size, BYTE* properties) {
  if (!properties) return E_POINTER;
  AM_SAMPLE2_PROPERTIES all{};
  // The properties are built whole in a local and then cut to the caller's size, so a caller that
  // passes a smaller size gets only the leading bytes, and cbData tells how many.
  all.cbData = std::min<DWORD>(size, sizeof(all));
  if (syncPoint_) all.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
  if (preroll_) all.dwSampleFlags |= AM_SAMPLE_PREROLL;
  if (discontinuity_) all.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
  if (timeValid_) {
    all.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
    if (stopValid_) all.dwSampleFlags |= AM_SAMPLE_STOPVALID;
    all.tStart = start_;
    all.tStop = stopValid_ ? end_ : start_ + 1;
  }
  all.lActual = length_;
  all.pbBuffer = buffer_;
  all.cbBuffer = size_;
  std::memcpy(properties, &all, all.cbData);
  return S_OK;
}

HRESULT LMediaSample::SetProperties(DWORD, const BYTE*) { return E_NOTIMPL; }

// ---- LMemAllocator ---------------------------------------------------------------

LMemAllocator::LMemAllocator(const ALLOCATOR_PROPERTIES& properties) : properties_(properties) {
  // Zero or negative values are replaced, so GetBuffer always has a positive size to allocate. The
  // prefix starts at 0 whatever was passed, which leaves it to SetProperties.
  if (properties_.cBuffers <= 0) properties_.cBuffers = 1;
  if (properties_.cbBuffer <= 0) properties_.cbBuffer = 100000;
  if (properties_.cbAlign < 0) properties_.cbAlign = 0;
  properties_.cbPrefix = 0;
}

HRESULT LMemAllocator::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMemAllocator)) {
    *object = static_cast<IMemAllocator*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG LMemAllocator::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG LMemAllocator::Release() {
  const LONG refs = InterlockedDecrement(&refs_);
  if (refs == 0) delete this;
  return static_cast<ULONG>(refs);
}

HRESULT LMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  // Count and size only grow: after a request for 144000 bytes, a later one for 50000 still
  // answers 144000. Alignment and prefix stay as they are once they are positive, so the first
  // such request wins.
  properties_.cBuffers = std::max(properties_.cBuffers, request->cBuffers);
  properties_.cbBuffer = std::max(properties_.cbBuffer, request->cbBuffer);
  if (properties_.cbAlign == 0 && request->cbAlign > 0) properties_.cbAlign = request->cbAlign;
  if (properties_.cbPrefix == 0 && request->cbPrefix > 0) properties_.cbPrefix = request->cbPrefix;
  *actual = properties_;
  return S_OK;
}

HRESULT LMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
  if (!properties) return E_POINTER;
  *properties = properties_;
  return S_OK;
}

// There is nothing to reserve in advance, because GetBuffer allocates each sample when asked.
HRESULT LMemAllocator::Commit() { return S_OK; }
HRESULT LMemAllocator::Decommit() { return S_OK; }

HRESULT LMemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  // Added in 64 bits, so that the sum cannot overflow before it is compared with the largest
  // 32-bit long.
  const int64_t size = static_cast<int64_t>(properties_.cbBuffer) + properties_.cbPrefix;
  if (size > 0x7FFFFFFF) return E_OUTOFMEMORY;
  auto* made = new LMediaSample(static_cast<long>(size));
  made->AddRef();
  // The constructor cannot report a failed allocation, but Resize then leaves the size at 0, which
  // never equals the positive size asked for.
  if (made->GetSize() != size) {
    made->Release();
    return E_OUTOFMEMORY;
  }
  *sample = made;
  return S_OK;
}

// Samples are not pooled; each one is destroyed by its own last Release, so nothing has to come
// back here.
HRESULT LMemAllocator::ReleaseBuffer(IMediaSample*) { return S_OK; }
