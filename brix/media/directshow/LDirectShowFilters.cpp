// The filter bases and their pins.
#include "media/LDirectShow.h"

#include <uuids.h>
#include <vfwmsgs.h>

#include <cstring>
#include <cwchar>

namespace {

// The target must hold kDirectShowFilterNameLength characters. wcsncpy fills the unused rest with
// zeros but writes no terminator when the source fills the whole count, so the last slot is set by
// hand. Longer names are cut.
void CopyFilterName(wchar_t* target, const wchar_t* source) {
  wcsncpy(target, source, kDirectShowFilterNameLength - 1);
  target[kDirectShowFilterNameLength - 1] = 0;
}

// Upstream audio decoders that deliver into a buffer we offer (one large
// buffer) rather than into their own.
bool WantsOurAllocator(const wchar_t* upstream) {
  // The whole name must match, case included. It is the name the upstream filter has in its graph,
  // so "LAV Audio Decoder 2" would not count.
  return wcscmp(upstream, L"ffdshow Audio Decoder") == 0 || wcscmp(upstream, L"LAV Audio Decoder") == 0;
}

}  // namespace

// ---- LDirectShowBaseFilter ------------------------------------------------------

LDirectShowBaseFilter::LDirectShowBaseFilter() = default;
LDirectShowBaseFilter::~LDirectShowBaseFilter() = default;

void LDirectShowBaseFilter::SetName(const wchar_t* name) { CopyFilterName(name_, name ? name : L""); }

// The four interfaces form one inheritance chain ending in IBaseFilter, so a single pointer serves
// them all. A successful query hands the caller a reference.
HRESULT LDirectShowBaseFilter::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IBaseFilter) || IsEqualIID(iid, IID_IMediaFilter) ||
      IsEqualIID(iid, IID_IPersist)) {
    *object = static_cast<IBaseFilter*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG LDirectShowBaseFilter::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG LDirectShowBaseFilter::Release() {
  // The count is kept in a local because refs_ is gone once the object has deleted itself.
  const LONG refs = InterlockedDecrement(&refs_);
  if (refs == 0) delete this;
  return static_cast<ULONG>(refs);
}

HRESULT LDirectShowBaseFilter::GetClassID(CLSID*) { return E_NOTIMPL; }

// The timeout is ignored because the state methods here set state_ before they return, so no
// transition is ever pending. The cast needs the L_DIRECTSHOW_ state values to equal those of
// FILTER_STATE.
HRESULT LDirectShowBaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = static_cast<FILTER_STATE>(state_);
  return S_OK;
}

HRESULT LDirectShowBaseFilter::GetSyncSource(IReferenceClock**) { return E_NOTIMPL; }

HRESULT LDirectShowBaseFilter::FindPin(LPCWSTR, IPin**) { return E_NOTIMPL; }

HRESULT LDirectShowBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  // Copies the whole array, so name_ must not be larger than achName.
  std::memcpy(info->achName, name_, sizeof(name_));
  info->pGraph = graph_;
  // The caller gets its own reference to the graph and has to release pGraph. It is null while the
  // filter is in no graph.
  if (graph_) graph_->AddRef();
  return S_OK;
}

// The graph pointer is kept without a reference, as DirectShow expects: the graph already holds
// its filters, and a reference back would keep both alive for good. The graph passes null here
// when it removes the filter. A null name leaves the current one in place.
HRESULT LDirectShowBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  graph_ = graph;
  if (name) CopyFilterName(name_, name);
  return S_OK;
}

HRESULT LDirectShowBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

bool LDirectShowBaseFilter::AddToGraph(IGraphBuilder* graph) {
  if (!graph) return false;
  // With a null name the graph makes one up and hands it back through JoinFilterGraph, which
  // stores it in name_.
  return SUCCEEDED(graph->AddFilter(this, name_[0] ? name_ : nullptr));
}

bool LDirectShowBaseFilter::GetFilter(IBaseFilter** filter) {
  return filter && SUCCEEDED(QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter)));
}

// ---- LDirectShowFilter ----------------------------------------------------------

LDirectShowFilter::LDirectShowFilter() = default;

// Others may still hold references to the pins, so a pin can outlive its filter. Each one is
// therefore cut off from the filter and from its peer before the filter drops its own reference.
LDirectShowFilter::~LDirectShowFilter() {
  for (int i = 0; i < pinCount_; ++i) {
    pins_[i]->Disable();
    pins_[i]->ClearConnection();
    pins_[i]->Release();
    pins_[i] = nullptr;
  }
  if (clock_) clock_->Release();
}

// Returns null once both slots are in use. The reference taken here belongs to the filter and is
// dropped in the destructor. The returned pointer is not counted, so a caller that keeps it beyond
// the filter's life must add its own reference.
LInPin* LDirectShowFilter::AddInputPin(bool streamInterface) {
  if (pinCount_ >= 2) return nullptr;
  auto* pin = new LInPin(this, streamInterface);
  pin->AddRef();
  pins_[pinCount_++] = pin;
  return pin;
}

HRESULT LDirectShowFilter::Stop() {
  state_ = L_DIRECTSHOW_STOPPED;
  return S_OK;
}

HRESULT LDirectShowFilter::Pause() {
  state_ = L_DIRECTSHOW_PAUSED;
  return S_OK;
}

HRESULT LDirectShowFilter::Run(REFERENCE_TIME) {
  state_ = L_DIRECTSHOW_RUNNING;
  return S_OK;
}

HRESULT LDirectShowFilter::SetSyncSource(IReferenceClock* clock) {
  // The new clock is referenced before the old one is released. If both are the same object, the
  // other order could destroy it in between.
  if (clock) clock->AddRef();
  if (clock_) clock_->Release();
  clock_ = clock;
  return S_OK;
}

HRESULT LDirectShowFilter::EnumPins(IEnumPins** pins) {
  if (!pins) return E_POINTER;
  // Slots not yet filled are passed as null. The reference taken on the list goes to the caller.
  auto* list = new LEnumPins(pins_[0], pins_[1]);
  list->AddRef();
  *pins = list;
  return S_OK;
}

// Reached from LInPin::ReceiveConnection when an upstream output pin proposes a connection. The
// checks come before SetConnection because that call clears whatever the pin holds, so a refused
// attempt leaves an existing connection untouched.
HRESULT LDirectShowFilter::PinReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type, LInPin* pin) {
  if (!connector || !type) return E_POINTER;
  if (pin->Peer()) return VFW_E_ALREADY_CONNECTED;
  // Only S_OK counts as acceptance. PinQueryAccept may refuse with S_FALSE, which SUCCEEDED would
  // take for a yes.
  if (PinQueryAccept(type, pin) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  return pin->SetConnection(connector, type);
}

HRESULT LDirectShowFilter::PinDisconnect(LInPin* pin) {
  if (!pin->Peer()) return S_FALSE;
  pin->ClearConnection();
  return S_OK;
}

// On success the caller receives a counted pointer and must release it, as LInPin::GetAllocator
// does.
HRESULT LDirectShowFilter::PinConnectedTo(IPin** peer, LInPin* pin) {
  if (!peer) return E_POINTER;
  *peer = pin->Peer();
  if (!*peer) return VFW_E_NOT_CONNECTED;
  (*peer)->AddRef();
  return S_OK;
}

HRESULT LDirectShowFilter::PinConnectionMediaType(AM_MEDIA_TYPE* type, LInPin* pin) {
  if (!type) return E_POINTER;
  if (!pin->Peer()) {
    // Clears the caller's structure so that it holds no stray format pointer when there is no
    // connection to describe.
    std::memset(type, 0, sizeof(*type));
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(type, &pin->MediaType());
}

// From here to PinReceive are the defaults for a filter that does not handle the event itself:
// every type is accepted, and samples and stream notices are dropped with S_OK, which lets the
// upstream filter carry on.
HRESULT LDirectShowFilter::PinQueryAccept(const AM_MEDIA_TYPE*, LInPin*) { return S_OK; }
HRESULT LDirectShowFilter::PinEnumMediaTypes(IEnumMediaTypes**, LInPin*) { return E_NOTIMPL; }
HRESULT LDirectShowFilter::PinEndOfStream(LInPin*) { return S_OK; }
HRESULT LDirectShowFilter::PinBeginFlush(LInPin*) { return S_OK; }
HRESULT LDirectShowFilter::PinEndFlush(LInPin*) { return S_OK; }
HRESULT LDirectShowFilter::PinNewSegment(REFERENCE_TIME, REFERENCE_TIME, double, LInPin*) { return S_OK; }
HRESULT LDirectShowFilter::PinReceive(IMediaSample*, LInPin*) { return S_OK; }

// Feeds the samples one by one through PinReceive and stops at the first answer other than S_OK.
// With three samples and S_FALSE for the second, processed is 1 and the result S_FALSE. A count of
// zero gives S_OK and processed 0.
HRESULT LDirectShowFilter::PinReceiveMultiple(IMediaSample** samples, long count, long* processed, LInPin* pin) {
  if (!samples || !processed) return E_POINTER;
  *processed = 0;
  HRESULT result = S_OK;
  for (long i = 0; i < count; ++i) {
    result = PinReceive(samples[i], pin);
    if (result != S_OK) break;
    ++*processed;
  }
  return result;
}

HRESULT LDirectShowFilter::PinRead(void*, ULONG, ULONG*, LInPin*) { return E_NOTIMPL; }
HRESULT LDirectShowFilter::PinWrite(const void*, ULONG, ULONG*, LInPin*) { return E_NOTIMPL; }
HRESULT LDirectShowFilter::PinSeek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*, LInPin*) { return E_NOTIMPL; }

bool LDirectShowFilter::RemoveFromGraph(IGraphBuilder* graph) {
  if (!graph) return false;
  AddRef();  // the graph may hold the last reference
  DisconnectFilterPins(graph, this, GUID_NULL, PINDIR_INPUT);
  const bool removed = SUCCEEDED(graph->RemoveFilter(this));
  Release();
  return removed;
}

// ---- LInPin ---------------------------------------------------------------------

LInPin::LInPin(LDirectShowFilter* owner, bool streamInterface) : owner_(owner), streamInterface_(streamInterface) {}

LInPin::~LInPin() { ClearConnection(); }

// The old peer and type are dropped first, so type must not point at this pin's own type_. The
// peer is stored only after the type was copied, so a failed copy leaves the pin unconnected.
HRESULT LInPin::SetConnection(IPin* peer, const AM_MEDIA_TYPE* type) {
  ClearConnection();
  if (type) {
    const HRESULT copied = CopyMediaType(&type_, type);
    if (FAILED(copied)) return copied;
  }
  peer_ = peer;
  if (peer_) peer_->AddRef();
  return S_OK;
}

void LInPin::ClearConnection() {
  if (peer_) peer_->Release();
  peer_ = nullptr;
  FreeMediaTypeFormat(&type_);
  // Zeroing type_ and peer_ makes a repeated call harmless. That happens in practice, since the
  // filter's destructor, SetConnection and the pin's destructor all come through here.
  std::memset(&type_, 0, sizeof(type_));
}

HRESULT LInPin::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // The pin inherits from several COM interfaces, and each cast may give a different address.
  // IUnknown must keep going through IPin, because COM compares that pointer to tell whether two
  // interfaces belong to one object.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPin)) {
    *object = static_cast<IPin*>(this);
  } else if (IsEqualIID(iid, IID_IMemInputPin)) {
    *object = static_cast<IMemInputPin*>(this);
  } else if (streamInterface_ && (IsEqualIID(iid, IID_IStream) || IsEqualIID(iid, IID_ISequentialStream))) {
    *object = static_cast<IStream*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG LInPin::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG LInPin::Release() {
  const LONG refs = InterlockedDecrement(&refs_);
  if (refs == 0) delete this;
  return static_cast<ULONG>(refs);
}

HRESULT LInPin::Connect(IPin*, const AM_MEDIA_TYPE*) { return S_OK; }

// Like the other forwarding methods, this one touches owner_ only while the pin is enabled. owner_
// is not a counted reference, so a pin that outlives its filter has to answer by itself.
HRESULT LInPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  return enabled_ ? owner_->PinReceiveConnection(connector, type, this) : E_FAIL;
}

HRESULT LInPin::Disconnect() { return enabled_ ? owner_->PinDisconnect(this) : S_OK; }

HRESULT LInPin::ConnectedTo(IPin** peer) {
  if (enabled_) return owner_->PinConnectedTo(peer, this);
  if (peer) *peer = nullptr;
  return VFW_E_NOT_CONNECTED;
}

HRESULT LInPin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  return enabled_ ? owner_->PinConnectionMediaType(type, this) : VFW_E_NOT_CONNECTED;
}

HRESULT LInPin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  std::memset(info, 0, sizeof(*info));
  wcscpy(info->achName, L"LInPin");
  info->dir = PINDIR_INPUT;
  // The caller has to release pFilter. On a disabled pin it stays null from the memset, so no
  // pointer to a destroyed filter gets out.
  if (enabled_) {
    info->pFilter = owner_;
    owner_->AddRef();
  }
  return S_OK;
}

HRESULT LInPin::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = PINDIR_INPUT;
  return S_OK;
}

HRESULT LInPin::QueryId(LPWSTR*) { return E_NOTIMPL; }

HRESULT LInPin::QueryAccept(const AM_MEDIA_TYPE* type) {
  return enabled_ ? owner_->PinQueryAccept(type, this) : S_FALSE;
}

HRESULT LInPin::EnumMediaTypes(IEnumMediaTypes** types) {
  return enabled_ ? owner_->PinEnumMediaTypes(types, this) : E_FAIL;
}

HRESULT LInPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
HRESULT LInPin::EndOfStream() { return enabled_ ? owner_->PinEndOfStream(this) : S_OK; }
HRESULT LInPin::BeginFlush() { return enabled_ ? owner_->PinBeginFlush(this) : S_OK; }
HRESULT LInPin::EndFlush() { return enabled_ ? owner_->PinEndFlush(this) : S_OK; }

HRESULT LInPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return enabled_ ? owner_->PinNewSegment(start, stop, rate, this) : S_OK;
}

// Called by the upstream pin after ReceiveConnection, so the peer is already known. Unless that
// peer belongs to one of the decoders in WantsOurAllocator, the answer is VFW_E_NO_ALLOCATOR and
// the upstream side supplies its own allocator.
HRESULT LInPin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  *allocator = nullptr;
  if (!enabled_) return VFW_E_NO_ALLOCATOR;
  IPin* peer = nullptr;
  if (owner_->PinConnectedTo(&peer, this) != S_OK || !peer) return VFW_E_NO_ALLOCATOR;
  wchar_t upstream[kDirectShowFilterNameLength] = {};
  const bool named = GetPinFilterName(peer, upstream);
  // The name has been copied into upstream, so the reference from PinConnectedTo can go before the
  // decision and no later return has to release it.
  peer->Release();
  if (!named || !WantsOurAllocator(upstream)) return VFW_E_NO_ALLOCATOR;
  // One buffer of 768000 bytes, with alignment 1 and no prefix. With a single buffer, upstream
  // cannot get the next one until the current sample is released.
  const ALLOCATOR_PROPERTIES properties{1, 768000, 1, 0};
  auto* ours = new LMemAllocator(properties);
  ours->AddRef();
  *allocator = ours;
  return S_OK;
}

// Any allocator is accepted and none is remembered, because samples reach this pin complete
// through Receive.
HRESULT LInPin::NotifyAllocator(IMemAllocator*, WINBOOL) { return S_OK; }
HRESULT LInPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }
HRESULT LInPin::Receive(IMediaSample* sample) { return enabled_ ? owner_->PinReceive(sample, this) : S_FALSE; }

HRESULT LInPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
  if (enabled_) return owner_->PinReceiveMultiple(samples, count, processed, this);
  // The caller may read the count even when the call is refused, so it is set to zero here.
  if (processed) *processed = 0;
  return S_FALSE;
}

// S_OK means that Receive may block, so upstream must not rely on a quick return.
HRESULT LInPin::ReceiveCanBlock() { return S_OK; }

HRESULT LInPin::Read(void* data, ULONG size, ULONG* read) {
  return enabled_ ? owner_->PinRead(data, size, read, this) : E_FAIL;
}

HRESULT LInPin::Write(const void* data, ULONG size, ULONG* written) {
  return enabled_ ? owner_->PinWrite(data, size, written, this) : E_FAIL;
}

HRESULT LInPin::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
  return enabled_ ? owner_->PinSeek(move, origin, position, this) : E_FAIL;
}

HRESULT LInPin::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }
HRESULT LInPin::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) { return E_NOTIMPL; }
HRESULT LInPin::Commit(DWORD) { return E_NOTIMPL; }
HRESULT LInPin::Revert() { return E_NOTIMPL; }
HRESULT LInPin::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT LInPin::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT LInPin::Stat(STATSTG*, DWORD) { return E_NOTIMPL; }
HRESULT LInPin::Clone(IStream**) { return E_NOTIMPL; }

// ---- LDirectShowSourceFilter -----------------------------------------------------

LDirectShowSourceFilter::LDirectShowSourceFilter() {
  InitializeCriticalSection(&lock_);
  pin_ = new LOutPin(this);
  pin_->AddRef();
}

// The pin is disabled first so that no outside holder can call into the filter while it goes away.
// Disconnect uses lock_, so the critical section is deleted last.
LDirectShowSourceFilter::~LDirectShowSourceFilter() {
  pin_->Disable();
  LDirectShowSourceFilter::Disconnect();
  pin_->Release();
  DeleteCriticalSection(&lock_);
}

IPin* LDirectShowSourceFilter::GetOutputPin() const { return pin_; }

HRESULT LDirectShowSourceFilter::Stop() {
  EnterCriticalSection(&lock_);
  state_ = L_DIRECTSHOW_STOPPED;
  // The allocator is referenced under the lock and decommitted outside it, so a Disconnect on
  // another thread cannot free it in between.
  IMemAllocator* allocator = allocator_;
  if (allocator) allocator->AddRef();
  LeaveCriticalSection(&lock_);
  // Wakes a streaming thread that waits for a buffer.
  if (allocator) {
    allocator->Decommit();
    allocator->Release();
  }
  return S_OK;
}

HRESULT LDirectShowSourceFilter::Pause() {
  EnterCriticalSection(&lock_);
  // Only a start from the stopped state commits the allocator and clears refused_. Going from
  // running to paused, or back, leaves buffers and flag alone. Run follows the same rule.
  if (state_ == L_DIRECTSHOW_STOPPED) {
    refused_ = false;
    if (allocator_) allocator_->Commit();
  }
  state_ = L_DIRECTSHOW_PAUSED;
  LeaveCriticalSection(&lock_);
  return S_OK;
}

HRESULT LDirectShowSourceFilter::Run(REFERENCE_TIME) {
  EnterCriticalSection(&lock_);
  if (state_ == L_DIRECTSHOW_STOPPED) {
    refused_ = false;
    if (allocator_) allocator_->Commit();
  }
  state_ = L_DIRECTSHOW_RUNNING;
  LeaveCriticalSection(&lock_);
  return S_OK;
}

HRESULT LDirectShowSourceFilter::SetSyncSource(IReferenceClock*) { return S_OK; }

HRESULT LDirectShowSourceFilter::EnumPins(IEnumPins** pins) {
  if (!pins) return E_POINTER;
  auto* list = new LEnumPins(pin_, nullptr);
  list->AddRef();
  *pins = list;
  return S_OK;
}

// Makes the connection in a fixed order: the receiving pin accepts, its IMemInputPin is fetched,
// an allocator is agreed on and the type is copied. The members are set only when all of that has
// worked.
HRESULT LDirectShowSourceFilter::ConnectWithType(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  if (!receivePin || !type) return E_POINTER;
  EnterCriticalSection(&lock_);
  HRESULT result = S_OK;
  IMemInputPin* input = nullptr;
  IMemAllocator* allocator = nullptr;
  if (peer_) {
    result = VFW_E_ALREADY_CONNECTED;
  } else if (state_ != L_DIRECTSHOW_STOPPED) {
    result = VFW_E_NOT_STOPPED;
  } else {
    // The lock is held during this call. The receiving pin may call back on the same thread, since
    // a critical section can be entered again by its owner, but peer_ is still null then and
    // ConnectedTo reports no connection.
    result = receivePin->ReceiveConnection(pin_, type);
    if (SUCCEEDED(result)) {
      result = receivePin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
      if (SUCCEEDED(result)) result = DecideAllocator(input, &allocator);
      if (SUCCEEDED(result)) result = CopyMediaType(&type_, type);
      // The receiving pin has already stored the connection, so it must be told to drop it.
      // Otherwise it would refuse the next attempt as already connected.
      if (FAILED(result)) receivePin->Disconnect();
    }
  }
  if (SUCCEEDED(result)) {
    // input and allocator arrive with a reference each, which simply moves into the members.
    // receivePin is only borrowed from the caller and needs one of its own.
    peer_ = receivePin;
    peer_->AddRef();
    input_ = input;
    allocator_ = allocator;
    refused_ = false;
    // Other success codes, such as S_FALSE, are turned into a plain S_OK.
    result = S_OK;
  } else {
    if (input) input->Release();
    if (allocator) allocator->Release();
  }
  LeaveCriticalSection(&lock_);
  return result;
}

// Clears this side only; the peer is not told and has to be disconnected separately. A second call
// finds nothing to release and returns S_FALSE.
HRESULT LDirectShowSourceFilter::Disconnect() {
  EnterCriticalSection(&lock_);
  const bool was = peer_ != nullptr;
  if (allocator_) {
    allocator_->Decommit();
    allocator_->Release();
  }
  if (input_) input_->Release();
  if (peer_) peer_->Release();
  allocator_ = nullptr;
  input_ = nullptr;
  peer_ = nullptr;
  FreeMediaTypeFormat(&type_);
  std::memset(&type_, 0, sizeof(type_));
  LeaveCriticalSection(&lock_);
  return was ? S_OK : S_FALSE;
}

HRESULT LDirectShowSourceFilter::ConnectedTo(IPin** peer) {
  if (!peer) return E_POINTER;
  EnterCriticalSection(&lock_);
  *peer = peer_;
  if (peer_) peer_->AddRef();
  LeaveCriticalSection(&lock_);
  return *peer ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT LDirectShowSourceFilter::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  EnterCriticalSection(&lock_);
  HRESULT result;
  if (peer_) {
    result = CopyMediaType(type, &type_);
  } else {
    std::memset(type, 0, sizeof(*type));
    result = VFW_E_NOT_CONNECTED;
  }
  LeaveCriticalSection(&lock_);
  return result;
}

// Settles on an allocator that both DecideBufferSize and the input pin accept, and returns it with
// a reference for the caller.
HRESULT LDirectShowSourceFilter::DecideAllocator(IMemInputPin* input, IMemAllocator** allocator) {
  if (!input || !allocator) return E_POINTER;
  *allocator = nullptr;
  ALLOCATOR_PROPERTIES request{};
  // The result is not checked because a pin may leave this unimplemented, as LInPin does. The
  // request then stays all zero, and the alignment is raised to 1, the smallest valid value.
  input->GetAllocatorRequirements(&request);
  if (request.cbAlign == 0) request.cbAlign = 1;
  IMemAllocator* chosen = nullptr;
  // The input pin's allocator first, then ours.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 0) {
      if (FAILED(input->GetAllocator(&chosen)) || !chosen) continue;
    } else {
      chosen = new LMemAllocator(request);
      chosen->AddRef();
    }
    // Each attempt starts from a fresh copy, so sizes adjusted for the input pin's allocator do
    // not carry over to ours.
    ALLOCATOR_PROPERTIES sized = request;
    HRESULT result = DecideBufferSize(chosen, &sized);
    if (SUCCEEDED(result)) result = input->NotifyAllocator(chosen, FALSE);
    if (SUCCEEDED(result)) {
      *allocator = chosen;
      return S_OK;
    }
    chosen->Release();
    chosen = nullptr;
    // A failure with the input pin's allocator is forgotten and ours is tried; only the second
    // failure reaches the caller.
    if (attempt == 1) return result;
  }
  return VFW_E_NO_ALLOCATOR;
}

HRESULT LDirectShowSourceFilter::GetDeliveryBuffer(IMediaSample** sample) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  EnterCriticalSection(&lock_);
  // GetBuffer can wait until a sample comes back, so it runs outside the lock. Otherwise Stop
  // could not enter the lock to decommit the allocator and end the wait. The extra reference keeps
  // the allocator alive meanwhile.
  IMemAllocator* allocator = allocator_;
  if (allocator) allocator->AddRef();
  LeaveCriticalSection(&lock_);
  if (!allocator) return VFW_E_NOT_CONNECTED;
  const HRESULT result = allocator->GetBuffer(sample, nullptr, nullptr, 0);
  allocator->Release();
  return result;
}

HRESULT LDirectShowSourceFilter::Deliver(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  EnterCriticalSection(&lock_);
  // Receive may block downstream, so it too runs outside the lock on a reference of its own.
  IMemInputPin* input = input_;
  if (input) input->AddRef();
  LeaveCriticalSection(&lock_);
  if (!input) return VFW_E_NOT_CONNECTED;
  const HRESULT result = input->Receive(sample);
  input->Release();
  // S_FALSE counts as a refusal as well, since a receiver uses it to say that it wants no more
  // samples. The flag stays set until the next start from stopped or the next connection.
  if (result != S_OK) refused_ = true;
  return result;
}

HRESULT LDirectShowSourceFilter::DeliverEndOfStream() {
  EnterCriticalSection(&lock_);
  // End of stream goes through the peer's IPin, whereas samples go through its IMemInputPin.
  IPin* peer = peer_;
  if (peer) peer->AddRef();
  LeaveCriticalSection(&lock_);
  if (!peer) return VFW_E_NOT_CONNECTED;
  const HRESULT result = peer->EndOfStream();
  peer->Release();
  return result;
}

bool LDirectShowSourceFilter::RemoveFromGraph(IGraphBuilder* graph) {
  if (!graph) return false;
  // Keeps the filter alive until the local reference is released, even if the graph held the last
  // one.
  AddRef();
  DisconnectFilterPins(graph, this, GUID_NULL, PINDIR_OUTPUT);
  const bool removed = SUCCEEDED(graph->RemoveFilter(this));
  Release();
  return removed;
}

// ---- LOutPin ---------------------------------------------------------------------

LOutPin::LOutPin(LDirectShowSourceFilter* owner) : owner_(owner) {}
LOutPin::~LOutPin() = default;

HRESULT LOutPin::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPin)) {
    *object = static_cast<IPin*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG LOutPin::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG LOutPin::Release() {
  const LONG refs = InterlockedDecrement(&refs_);
  if (refs == 0) delete this;
  return static_cast<ULONG>(refs);
}

// The output pin keeps no connection state. Peer, type and allocator live in the source filter, so
// the pin forwards while enabled and otherwise answers as unconnected.
HRESULT LOutPin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  return enabled_ ? owner_->Connect(receivePin, type) : E_FAIL;
}

HRESULT LOutPin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) { return S_OK; }
HRESULT LOutPin::Disconnect() { return enabled_ ? owner_->Disconnect() : S_OK; }

HRESULT LOutPin::ConnectedTo(IPin** peer) {
  if (enabled_) return owner_->ConnectedTo(peer);
  if (peer) *peer = nullptr;
  return VFW_E_NOT_CONNECTED;
}

HRESULT LOutPin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  return enabled_ ? owner_->ConnectionMediaType(type) : VFW_E_NOT_CONNECTED;
}

HRESULT LOutPin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  std::memset(info, 0, sizeof(*info));
  wcscpy(info->achName, L"LOutPin");
  info->dir = PINDIR_OUTPUT;
  if (enabled_) {
    info->pFilter = owner_;
    owner_->AddRef();
  }
  return S_OK;
}

HRESULT LOutPin::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = PINDIR_OUTPUT;
  return S_OK;
}

HRESULT LOutPin::QueryId(LPWSTR*) { return E_NOTIMPL; }
HRESULT LOutPin::QueryAccept(const AM_MEDIA_TYPE* type) { return enabled_ ? owner_->QueryAccept(type) : S_FALSE; }

HRESULT LOutPin::EnumMediaTypes(IEnumMediaTypes** types) { return enabled_ ? owner_->EnumMediaTypes(types) : E_FAIL; }

HRESULT LOutPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
// Stream notices travel downstream, from an output pin to an input pin, so a call to one of these
// four on an output pin is an error by the caller.
HRESULT LOutPin::EndOfStream() { return E_UNEXPECTED; }
HRESULT LOutPin::BeginFlush() { return E_UNEXPECTED; }
HRESULT LOutPin::EndFlush() { return E_UNEXPECTED; }
HRESULT LOutPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return E_UNEXPECTED; }
