// Our own small DirectShow objects: filters with one or two pins whose pin
// calls go to the owning filter, a media sample and a memory allocator, the
// pin and media-type enumerators, the graph node through which graph code
// adds, connects and removes filters, pin search and connection helpers, and
// the AM_MEDIA_TYPE helpers. The decode graph and the AVI encode graph are
// built from these.
//
// Reference counts start at 0: the creator takes the first reference
// (AddRef after new). The last Release deletes the object. Unsupported
// operations answer E_NOTIMPL, null out pointers E_POINTER.
#pragma once

#include <windows.h>
#include <mmreg.h>
#include <strmif.h>

#include <cstdint>
#include <vector>

#include "media/LFrameSource.h"

class LInPin;
class LOutPin;

// ---- graph nodes -------------------------------------------------------------

// One filter as graph code handles it. Nodes that are COM objects end with
// their last reference: graph code lets a node go with ReleaseNode, never
// with delete.
class LDirectShowGraphNode {
 public:
  virtual ~LDirectShowGraphNode() = default;
  virtual bool AddToGraph(IGraphBuilder* graph) = 0;
  // Disconnects the node's connected pins from their peers, then removes it.
  virtual bool RemoveFromGraph(IGraphBuilder* graph) = 0;
  // The filter with a reference taken.
  virtual bool GetFilter(IBaseFilter** filter) = 0;
  // A second filter behind the node; none of ours has one.
  virtual bool GetSecondFilter(IBaseFilter** filter);
  // ConnectFilterPins (graph, this node's filter, target's filter, ...).
  virtual bool ConnectTo(IGraphBuilder* graph, LDirectShowGraphNode* target, const GUID& majorType, bool direct);
  // With outputSide, disconnects the filter's output pins of the major type
  // (and their peers); false otherwise.
  virtual bool DisconnectPins(IGraphBuilder* graph, const GUID& majorType, bool outputSide);
  // Lets the node go: delete for plain nodes, Release for filters.
  virtual void ReleaseNode() { delete this; }
};

// A file's source filter as the graph chooses it (AddSourceFilter with the
// path as the filter's name). A path that is empty, longer than 259 units
// or unreadable gives an empty node (AddToGraph false).
class LDirectShowFileNode : public LDirectShowGraphNode {
 public:
  explicit LDirectShowFileNode(const wchar_t* path);
  ~LDirectShowFileNode() override;
  LDirectShowFileNode(const LDirectShowFileNode&) = delete;
  LDirectShowFileNode& operator=(const LDirectShowFileNode&) = delete;

  bool IsEmpty() const { return path_[0] == 0; }
  const wchar_t* GetPath() const { return path_; }

  bool AddToGraph(IGraphBuilder* graph) override;
  bool RemoveFromGraph(IGraphBuilder* graph) override;
  bool GetFilter(IBaseFilter** filter) override;

 private:
  wchar_t path_[260] = {};
  IBaseFilter* filter_ = nullptr;
};

// ---- filters -----------------------------------------------------------------

constexpr int kDirectShowFilterNameLength = 128;

enum LDirectShowFilterState : int32_t {
  L_DIRECTSHOW_STOPPED = 0,
  L_DIRECTSHOW_PAUSED = 1,
  L_DIRECTSHOW_RUNNING = 2,
};

// What every filter of ours shares: IUnknown (IBaseFilter, also answered as
// IMediaFilter and IPersist) with its reference count, the name, the graph
// the filter joined and the state the derived filter's Stop, Pause and Run
// keep. Derived filters add their pins and the state changes.
class LDirectShowBaseFilter : public IBaseFilter, public LDirectShowGraphNode {
 public:
  LDirectShowBaseFilter();
  LDirectShowBaseFilter(const LDirectShowBaseFilter&) = delete;
  LDirectShowBaseFilter& operator=(const LDirectShowBaseFilter&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IPersist
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override;
  // IMediaFilter
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeoutMs, FILTER_STATE* state) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
  // IBaseFilter
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;

  // LDirectShowGraphNode: AddFilter with the name field.
  bool AddToGraph(IGraphBuilder* graph) override;
  bool GetFilter(IBaseFilter** filter) override;
  void ReleaseNode() override { Release(); }

  const wchar_t* GetName() const { return name_; }
  void SetName(const wchar_t* name);
  int32_t GetFilterState() const { return state_; }

 protected:
  ~LDirectShowBaseFilter() override;

  wchar_t name_[kDirectShowFilterNameLength] = {};
  IFilterGraph* graph_ = nullptr;  // not referenced
  int32_t state_ = L_DIRECTSHOW_STOPPED;

 private:
  alignas(4) volatile LONG refs_ = 0;
};

// The base of the sink filters and the writer filter: IBaseFilter over up
// to two input pins. Pin
// calls arrive at the Pin... operations with the calling pin last; the
// defaults keep the pin's connection (LInPin::Peer, LInPin::MediaType).
class LDirectShowFilter : public LDirectShowBaseFilter {
 public:
  LDirectShowFilter();
  LDirectShowFilter(const LDirectShowFilter&) = delete;
  LDirectShowFilter& operator=(const LDirectShowFilter&) = delete;

  // IMediaFilter
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  // IBaseFilter
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;

  // Pin callbacks.
  virtual HRESULT PinReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type, LInPin* pin);
  virtual HRESULT PinDisconnect(LInPin* pin);
  virtual HRESULT PinConnectedTo(IPin** peer, LInPin* pin);
  virtual HRESULT PinConnectionMediaType(AM_MEDIA_TYPE* type, LInPin* pin);
  virtual HRESULT PinQueryAccept(const AM_MEDIA_TYPE* type, LInPin* pin);   // default S_OK
  virtual HRESULT PinEnumMediaTypes(IEnumMediaTypes** types, LInPin* pin);  // default E_NOTIMPL
  virtual HRESULT PinEndOfStream(LInPin* pin);                              // default S_OK
  virtual HRESULT PinBeginFlush(LInPin* pin);                               // default S_OK
  virtual HRESULT PinEndFlush(LInPin* pin);                                 // default S_OK
  virtual HRESULT PinNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate, LInPin* pin);
  virtual HRESULT PinReceive(IMediaSample* sample, LInPin* pin);  // default S_OK
  // Default: PinReceive for each sample until one fails.
  virtual HRESULT PinReceiveMultiple(IMediaSample** samples, long count, long* processed, LInPin* pin);
  virtual HRESULT PinRead(void* data, ULONG size, ULONG* read, LInPin* pin);
  virtual HRESULT PinWrite(const void* data, ULONG size, ULONG* written, LInPin* pin);
  virtual HRESULT PinSeek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position, LInPin* pin);

  // LDirectShowGraphNode: removal disconnects the connected input pins first.
  bool RemoveFromGraph(IGraphBuilder* graph) override;

  IFilterGraph* GetGraph() const { return graph_; }
  IReferenceClock* GetClock() const { return clock_; }
  int GetPinCount() const { return pinCount_; }
  LInPin* GetPin(int index) const { return index >= 0 && index < pinCount_ ? pins_[index] : nullptr; }

 protected:
  // Clears every pin's enabled flag and lets the pins go.
  ~LDirectShowFilter() override;
  // A new input pin (at most two), held by the filter; with streamInterface
  // the pin also answers IStream and ISequentialStream. Null past two.
  LInPin* AddInputPin(bool streamInterface);

  IReferenceClock* clock_ = nullptr;  // referenced

 private:
  LInPin* pins_[2] = {};
  int pinCount_ = 0;
};

// The base of the push-source filters: IBaseFilter over one output pin, the
// connected input pin's IMemInputPin, the connection type and the allocator.
// Derived filters offer and accept types and size the buffers; the base
// connects, decides the allocator and delivers.
class LDirectShowSourceFilter : public LDirectShowBaseFilter {
 public:
  LDirectShowSourceFilter();
  LDirectShowSourceFilter(const LDirectShowSourceFilter&) = delete;
  LDirectShowSourceFilter& operator=(const LDirectShowSourceFilter&) = delete;

  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  // S_OK; nothing kept.
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;

  // The output pin's operations. Connect is the derived filter's: it picks
  // a type (QueryAccept, EnumMediaTypes) and calls ConnectWithType.
  virtual HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT Disconnect();
  virtual HRESULT ConnectedTo(IPin** peer);
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type);
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT EnumMediaTypes(IEnumMediaTypes** types) = 0;
  // The input pin's allocator, else a new LMemAllocator; DecideBufferSize,
  // NotifyAllocator and Commit.
  virtual HRESULT DecideAllocator(IMemInputPin* input, IMemAllocator** allocator);
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;

  // LDirectShowGraphNode: removal disconnects the connected output pin.
  bool RemoveFromGraph(IGraphBuilder* graph) override;

  IPin* GetOutputPin() const;
  bool IsConnected() const { return peer_ != nullptr; }
  bool WasRefused() const { return refused_; }

  // Delivery on the streaming thread: a buffer of the allocator, a sample
  // to the connected input pin (a refusal sets the refused flag), the end of
  // the stream. VFW_E_NOT_CONNECTED while not connected.
  HRESULT GetDeliveryBuffer(IMediaSample** sample);
  HRESULT Deliver(IMediaSample* sample);
  HRESULT DeliverEndOfStream();

 protected:
  ~LDirectShowSourceFilter() override;
  // ReceiveConnection on the receiving pin, its IMemInputPin, the allocator;
  // on success the connection is kept.
  HRESULT ConnectWithType(IPin* receivePin, const AM_MEDIA_TYPE* type);

  CRITICAL_SECTION lock_;
  IPin* peer_ = nullptr;
  IMemInputPin* input_ = nullptr;
  AM_MEDIA_TYPE type_ = {};
  IMemAllocator* allocator_ = nullptr;
  bool refused_ = false;

 private:
  LOutPin* pin_ = nullptr;
};

// ---- pins --------------------------------------------------------------------

// The input pin of an LDirectShowFilter: IPin, IMemInputPin and, when the
// owner asks for it, IStream (also as ISequentialStream). The owner is not
// referenced; it clears the enabled flag before it lets the pin go, after
// which the forwarders answer without calling it.
class LInPin final : public IPin, public IMemInputPin, public IStream {
 public:
  LInPin(LDirectShowFilter* owner, bool streamInterface);
  LInPin(const LInPin&) = delete;
  LInPin& operator=(const LInPin&) = delete;

  // IUnknown (one object for all three interfaces)
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IPin
  HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** peer) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  // IMemInputPin
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, WINBOOL readOnly) override;
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;
  // IStream (Read, Write, Seek go to the owner)
  HRESULT STDMETHODCALLTYPE Read(void* data, ULONG size, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* written) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* stream, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override;
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Revert() override;
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) override;
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) override;
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream** stream) override;

  bool IsEnabled() const { return enabled_ != 0; }
  void Disable() { enabled_ = 0; }
  LDirectShowFilter* GetOwner() const { return owner_; }

  // The connection the owner's default callbacks keep: the peer (referenced)
  // and the type. SetConnection copies the type; ClearConnection lets both go.
  IPin* Peer() const { return peer_; }
  const AM_MEDIA_TYPE& MediaType() const { return type_; }
  HRESULT SetConnection(IPin* peer, const AM_MEDIA_TYPE* type);
  void ClearConnection();

 private:
  ~LInPin();

  alignas(4) volatile LONG refs_ = 0;
  LDirectShowFilter* owner_;
  uint8_t enabled_ = 1;
  bool streamInterface_;
  IPin* peer_ = nullptr;
  AM_MEDIA_TYPE type_ = {};
};

// The output pin of an LDirectShowSourceFilter (IPin only); the owner is not
// referenced and clears the enabled flag before it lets the pin go.
class LOutPin final : public IPin {
 public:
  explicit LOutPin(LDirectShowSourceFilter* owner);
  LOutPin(const LOutPin&) = delete;
  LOutPin& operator=(const LOutPin&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** peer) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  bool IsEnabled() const { return enabled_ != 0; }
  void Disable() { enabled_ = 0; }

 private:
  ~LOutPin();

  alignas(4) volatile LONG refs_ = 0;
  LDirectShowSourceFilter* owner_;
  uint8_t enabled_ = 1;
};

// ---- enumerators ---------------------------------------------------------------

// Over at most two pins given at construction (referenced).
class LEnumPins final : public IEnumPins {
 public:
  LEnumPins(IPin* first, IPin* second);
  LEnumPins(const LEnumPins&) = delete;
  LEnumPins& operator=(const LEnumPins&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // One pin per call.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** copy) override;

 private:
  ~LEnumPins();

  alignas(4) volatile LONG refs_ = 0;
  IPin* pins_[2] = {};
  ULONG count_ = 0;
  ULONG index_ = 0;
};

// One media type: major type and subtype, no format block.
class LEnumMediaTypes final : public IEnumMediaTypes {
 public:
  LEnumMediaTypes(const GUID& majorType, const GUID& subtype);
  LEnumMediaTypes(const LEnumMediaTypes&) = delete;
  LEnumMediaTypes& operator=(const LEnumMediaTypes&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** copy) override;

 private:
  ~LEnumMediaTypes() = default;

  alignas(4) volatile LONG refs_ = 0;
  GUID majorType_;
  GUID subtype_;
  ULONG index_ = 0;
};

// ---- samples and allocator -----------------------------------------------------

// A sample over its own buffer of the given size (IMediaSample, IMediaSample2).
class LMediaSample final : public IMediaSample2 {
 public:
  explicit LMediaSample(long size);
  LMediaSample(const LMediaSample&) = delete;
  LMediaSample& operator=(const LMediaSample&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override;
  long STDMETHODCALLTYPE GetSize() override;
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT STDMETHODCALLTYPE IsSyncPoint() override;
  HRESULT STDMETHODCALLTYPE SetSyncPoint(WINBOOL value) override;
  HRESULT STDMETHODCALLTYPE IsPreroll() override;
  HRESULT STDMETHODCALLTYPE SetPreroll(WINBOOL value) override;
  long STDMETHODCALLTYPE GetActualDataLength() override;
  HRESULT STDMETHODCALLTYPE SetActualDataLength(long length) override;
  HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override;
  HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE IsDiscontinuity() override;
  HRESULT STDMETHODCALLTYPE SetDiscontinuity(WINBOOL value) override;
  HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* end) override;
  HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* end) override;
  HRESULT STDMETHODCALLTYPE GetProperties(DWORD size, BYTE* properties) override;
  HRESULT STDMETHODCALLTYPE SetProperties(DWORD size, const BYTE* properties) override;

  // A new buffer of size bytes (contents not kept), actual length 0. False
  // when the memory cannot be had (the sample then has no buffer).
  bool Resize(long size);

 private:
  ~LMediaSample();

  alignas(4) volatile LONG refs_ = 0;
  BYTE* buffer_ = nullptr;
  long size_ = 0;
  long length_ = 0;
  REFERENCE_TIME start_ = 0;
  REFERENCE_TIME end_ = 0;
  bool timeValid_ = false;
  bool stopValid_ = false;
  bool syncPoint_ = false;
  bool preroll_ = false;
  bool discontinuity_ = false;
  AM_MEDIA_TYPE type_ = {};
  bool typeValid_ = false;
};

// IMemAllocator without a pool: every GetBuffer is a new LMediaSample of
// size + prefix bytes.
class LMemAllocator final : public IMemAllocator {
 public:
  explicit LMemAllocator(const ALLOCATOR_PROPERTIES& properties);
  LMemAllocator(const LMemAllocator&) = delete;
  LMemAllocator& operator=(const LMemAllocator&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT STDMETHODCALLTYPE Commit() override;
  HRESULT STDMETHODCALLTYPE Decommit() override;
  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                      DWORD flags) override;
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override;

 private:
  ~LMemAllocator() = default;

  alignas(4) volatile LONG refs_ = 0;
  ALLOCATOR_PROPERTIES properties_ = {};
};

// ---- pins and graphs -------------------------------------------------------------

// The first pin of the filter with that direction whose connection state
// matches and (unless majorType is GUID_NULL) that offers that major type;
// referenced.
bool FindFilterPin(IBaseFilter* filter, bool connected, PIN_DIRECTION direction, const GUID& majorType, IPin** pin);
// Appends (referenced) the matching pins to list, emptied first with
// resetList; a connected pin is matched by its connection type. Looking for
// free output pins of any type and finding none, follows the connected
// output pins downstream.
bool CollectFilterPins(bool connected, PIN_DIRECTION direction, const GUID& majorType, IBaseFilter* filter,
                       std::vector<IPin*>* list, bool resetList);
void ReleasePinList(std::vector<IPin*>* list);
// Connects the free output pins (of majorType) of outputFilter to the free
// input pins of inputFilter: ConnectDirect without a type when direct, else
// the graph's intelligent Connect. True when one connection succeeded.
bool ConnectFilterPins(IGraphBuilder* graph, IBaseFilter* outputFilter, IBaseFilter* inputFilter, const GUID& majorType,
                       bool direct);
// Disconnects the filter's connected pins of that direction and major type
// and their peers.
bool DisconnectFilterPins(IGraphBuilder* graph, IBaseFilter* filter, const GUID& majorType, PIN_DIRECTION direction);
// Removes every filter of the graph.
void RemoveAllFilters(IGraphBuilder* graph);
// The name (128 units) of the filter that owns the pin.
bool GetPinFilterName(IPin* pin, wchar_t* name);
// The system's seeking pass-through object initialised for a renderer pin;
// null when it cannot be made.
IUnknown* CreateSeekingPassThru(IPin* rendererPin);

// ---- AM_MEDIA_TYPE helpers ---------------------------------------------------------

void FreeMediaTypeFormat(AM_MEDIA_TYPE* type);
void DeleteMediaType(AM_MEDIA_TYPE* type);
AM_MEDIA_TYPE* CreateMediaTypeCopy(const AM_MEDIA_TYPE* source);
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
AM_MEDIA_TYPE* CreateMediaTypeWithFormat(ULONG formatSize);
AM_MEDIA_TYPE* CreateAudioMediaType(const WAVEFORMATEX* format);

// Width and |height| of a VIDEOINFOHEADER, VIDEOINFOHEADER2 or MPEG-2 video
// type; false for other formats.
bool GetMediaTypeVideoSize(const AM_MEDIA_TYPE* type, int* width, int* height);
// Frames per second (0 when unknown) and the frame duration (100-ns units).
double GetMediaTypeFrameRate(const AM_MEDIA_TYPE* type, REFERENCE_TIME* duration);
bool MediaTypeToImageInfo(const AM_MEDIA_TYPE* type, LVideoFormat* format, bool* interlaced, bool* bottomUp);
const BITMAPINFOHEADER* GetMediaTypeBitmapHeader(const AM_MEDIA_TYPE* type);
// Free with DeleteMediaType; null for formats without a video subtype.
AM_MEDIA_TYPE* ImageInfoToMediaType(const LImageInfo& format, double frameRate);
bool IsYuvFourCC(uint32_t fourcc);
int32_t GetMediaTypeSampleRate(const AM_MEDIA_TYPE* type);
int32_t GetMediaTypeChannels(const AM_MEDIA_TYPE* type);
