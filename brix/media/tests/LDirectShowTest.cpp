// Our DirectShow objects: a tiny source and sink built on the filter bases,
// connected, run, flushed and ended by Wine's filter graph manager; the
// enumerators, samples, allocator and media type helpers; the compressor
// category of Wine's system device enumerator and of a fake one holding the
// compressors Wine lacks.
#include <gtest/gtest.h>

#include "media/LDirectShow.h"

#include <amvideo.h>
#include <control.h>
#include <dvdmedia.h>
#include <mmreg.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "image/LPixelFormat.h"
#include "media/LDirectShowDevices.h"
#include "media/LVideoMediaType.h"

namespace {

// Joins the multithreaded apartment for the length of one test. Each test declares it first, so
// CoUninitialize runs last, also when an ASSERT macro leaves the test early.
struct LDirectShowTestCom {
  LDirectShowTestCom() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  ~LDirectShowTestCom() { CoUninitialize(); }
};

// Raised by the destructors of both test filters. Other tests in the process destroy filters too,
// so a test that reads it sets it to 0 first.
int gDestroyed = 0;

// Offers and accepts RGB32 video only; 2 buffers of 128 bytes.
class LDirectShowTestSource final : public LDirectShowSourceFilter {
 public:
  // A caller's type must pass QueryAccept, while a null type means the source offers its own. That
  // one is 8 x 4 pixels at 4 bytes each, which gives the 128 bytes that DecideBufferSize asks for.
  HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override {
    if (!receivePin) return E_POINTER;
    if (type && QueryAccept(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    AM_MEDIA_TYPE* ours = BuildVideoMediaType(1, 8, 4, false, false, 25.0);
    const HRESULT result = ConnectWithType(receivePin, type ? type : ours);
    // Built whether or not it was used, so it is freed on both paths, and not before
    // ConnectWithType has finished reading it.
    FreeVideoMediaType(ours);
    return result;
  }
  // A refusal is S_FALSE, which is still a success code: callers must compare with S_OK, as
  // Connect does, and not use SUCCEEDED.
  HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override {
    return type && IsEqualGUID(type->majortype, MEDIATYPE_Video) && IsEqualGUID(type->subtype, MEDIASUBTYPE_RGB32)
               ? S_OK
               : S_FALSE;
  }
  // The new enumerator starts with no references, so the AddRef here makes the one that the caller
  // has to release.
  HRESULT EnumMediaTypes(IEnumMediaTypes** types) override {
    if (!types) return E_POINTER;
    *types = new LEnumMediaTypes(MEDIATYPE_Video, MEDIASUBTYPE_RGB32);
    (*types)->AddRef();
    return S_OK;
  }
  // The downstream wishes in the second parameter are ignored. An allocator may grant other values
  // than requested, so the granted size is checked: a larger buffer is fine, anything below 128
  // fails the connection.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
    ALLOCATOR_PROPERTIES request{2, 128, 1, 0}, actual{};
    const HRESULT result = allocator->SetProperties(&request, &actual);
    return SUCCEEDED(result) && actual.cbBuffer >= 128 ? S_OK : E_FAIL;
  }

 private:
  // Private, so the filter cannot live on the stack or be deleted from outside; it ends through
  // its last Release.
  ~LDirectShowTestSource() override { ++gDestroyed; }
};

// Takes video; counts what arrives and refuses samples while flushing.
class LDirectShowTestSink final : public LDirectShowFilter {
 public:
  // The one input pin made here is what the tests reach as GetPin(0).
  LDirectShowTestSink() { AddInputPin(false); }
  HRESULT PinQueryAccept(const AM_MEDIA_TYPE* type, LInPin*) override {
    return type && IsEqualGUID(type->majortype, MEDIATYPE_Video) ? S_OK : S_FALSE;
  }
  // The flushing test comes before any counting, so a refused sample leaves received, bytes and
  // lastStart as they were. S_FALSE tells the sender that no more data is wanted, without being an
  // error.
  HRESULT PinReceive(IMediaSample* sample, LInPin*) override {
    if (flushing) return S_FALSE;
    ++received;
    bytes += sample->GetActualDataLength();
    REFERENCE_TIME start = 0, stop = 0;
    // A sample with a start but no stop time also passes, because VFW_S_NO_STOP_TIME is a success
    // code.
    if (SUCCEEDED(sample->GetTime(&start, &stop))) lastStart = start;
    return S_OK;
  }
  HRESULT PinEndOfStream(LInPin*) override {
    ++ends;
    return S_OK;
  }
  // From here until PinEndFlush the flag makes PinReceive turn samples away.
  HRESULT PinBeginFlush(LInPin*) override {
    flushing = true;
    return S_OK;
  }
  HRESULT PinEndFlush(LInPin*) override {
    flushing = false;
    return S_OK;
  }
  HRESULT PinNewSegment(REFERENCE_TIME, REFERENCE_TIME, double r, LInPin*) override {
    rate = r;
    return S_OK;
  }

  int received = 0;
  long bytes = 0;
  // Starts at -1 so that a first sample stamped 0 can be told from no stamped sample.
  REFERENCE_TIME lastStart = -1;
  int ends = 0;
  bool flushing = false;
  double rate = 0;

 private:
  ~LDirectShowTestSink() override { ++gDestroyed; }
};

// Release returns the count that is left, so after the extra AddRef it equals the count before the
// call. The object must hold at least one reference, or this Release would destroy it.
ULONG RefsOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// Walks one connection through its whole life: join the graph, connect, run, stream, flush, stop,
// remove, and lastly outlive its filter. The steps build on each other, and the reference counts
// at the end hold only if each earlier step gave back what it took.
TEST(DirectShowFilters, WinesGraphConnectsRunsFlushesAndRemovesOurFilters) {
  LDirectShowTestCom com;
  gDestroyed = 0;
  auto* source = new LDirectShowTestSource;
  // New filters start at zero references. This one belongs to the test and keeps the filter alive
  // after the graph has let go of it.
  source->AddRef();
  source->SetName(L"LDirectShowTestSource");
  auto* sink = new LDirectShowTestSink;
  sink->AddRef();
  sink->SetName(L"LDirectShowTestSink");

  IGraphBuilder* graph = nullptr;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                            reinterpret_cast<void**>(&graph)));
  ASSERT_TRUE(source->AddToGraph(graph));
  ASSERT_TRUE(sink->AddToGraph(graph));
  EXPECT_STREQ(sink->GetName(), L"LDirectShowTestSink");
  EXPECT_EQ(sink->GetGraph(), static_cast<IFilterGraph*>(graph));

  // Nothing connects an audio pin; the video pins connect directly.
  EXPECT_FALSE(source->ConnectTo(graph, sink, MEDIATYPE_Audio, true));
  ASSERT_TRUE(source->ConnectTo(graph, sink, MEDIATYPE_Video, true));
  EXPECT_TRUE(source->IsConnected());
  // A borrowed pointer: GetPin adds no reference for the caller. The test takes its own reference
  // further down, before the sink goes away.
  LInPin* pin = sink->GetPin(0);
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(pin->Peer(), source->GetOutputPin());
  EXPECT_TRUE(IsEqualGUID(pin->MediaType().subtype, MEDIASUBTYPE_RGB32));
  IPin* found = nullptr;
  // The second argument selects connected pins (true) or free ones (false). A pin that is found
  // comes with a reference, hence the Release below.
  ASSERT_TRUE(FindFilterPin(sink, true, PINDIR_INPUT, MEDIATYPE_Video, &found));
  EXPECT_EQ(found, static_cast<IPin*>(pin));
  found->Release();
  EXPECT_FALSE(FindFilterPin(sink, true, PINDIR_INPUT, MEDIATYPE_Audio, &found));
  // The sink's single pin is connected, so a search for a free input finds nothing, even with
  // GUID_NULL as the media type.
  EXPECT_FALSE(FindFilterPin(sink, false, PINDIR_INPUT, GUID_NULL, &found));
  wchar_t name[kDirectShowFilterNameLength];
  ASSERT_TRUE(GetPinFilterName(pin, name));
  EXPECT_STREQ(name, L"LDirectShowTestSink");
  // Our sink offers no allocator to this upstream filter: the source uses its own.
  IMemAllocator* offered = nullptr;
  EXPECT_EQ(static_cast<IMemInputPin*>(pin)->GetAllocator(&offered), VFW_E_NO_ALLOCATOR);

  IMediaControl* control = nullptr;
  ASSERT_HRESULT_SUCCEEDED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)));
  ASSERT_HRESULT_SUCCEEDED(control->Run());
  // Run may return while filters are still changing state, so the states are read after this wait.
  EXPECT_EQ(WaitForGraphState(control), S_OK);
  EXPECT_EQ(sink->GetFilterState(), L_DIRECTSHOW_RUNNING);
  EXPECT_EQ(source->GetFilterState(), L_DIRECTSHOW_RUNNING);

  // Sends one full buffer stamped from start to start + 400000, which is 40 ms in units of 100 ns
  // or one frame at 25 per second. It returns the sink's answer as the source passes it on.
  auto deliver = [&](REFERENCE_TIME start) {
    IMediaSample* sample = nullptr;
    EXPECT_HRESULT_SUCCEEDED(source->GetDeliveryBuffer(&sample));
    // The EXPECT above does not leave the lambda, so a missing sample has to be caught here before
    // it is used.
    if (!sample) return E_FAIL;
    EXPECT_GE(sample->GetSize(), 128);
    BYTE* bytes = nullptr;
    EXPECT_EQ(sample->GetPointer(&bytes), S_OK);
    std::memset(bytes, 0x5A, 128);
    sample->SetActualDataLength(128);
    REFERENCE_TIME stop = start + 400000;
    sample->SetTime(&start, &stop);
    const HRESULT result = source->Deliver(sample);
    // Gives the buffer back whatever the sink answered; the source's allocator was asked for just
    // 2 of them.
    sample->Release();
    return result;
  };
  EXPECT_EQ(deliver(0), S_OK);
  EXPECT_EQ(deliver(400000), S_OK);
  IPin* downstream = nullptr;
  ASSERT_EQ(source->ConnectedTo(&downstream), S_OK);
  // The flush calls go straight to the sink's pin, as an upstream filter would make them. The
  // delivery inside the flush is refused with S_FALSE, and the one after EndFlush is taken again.
  EXPECT_EQ(downstream->BeginFlush(), S_OK);
  EXPECT_EQ(deliver(800000), S_FALSE);
  EXPECT_TRUE(source->WasRefused());
  EXPECT_EQ(downstream->EndFlush(), S_OK);
  EXPECT_EQ(downstream->NewSegment(0, 4000000, 1.5), S_OK);
  EXPECT_EQ(deliver(1200000), S_OK);
  EXPECT_EQ(source->DeliverEndOfStream(), S_OK);
  downstream->Release();
  // Four samples were sent and the one at 800000 was refused. That leaves 3 samples, 384 bytes and
  // a last start of 1200000.
  EXPECT_EQ(sink->received, 3);
  EXPECT_EQ(sink->bytes, 3 * 128);
  EXPECT_EQ(sink->lastStart, 1200000);
  EXPECT_EQ(sink->ends, 1);
  EXPECT_EQ(sink->rate, 1.5);
  // Our output pin is not a place for stream calls.
  EXPECT_EQ(source->GetOutputPin()->EndOfStream(), E_UNEXPECTED);

  // Streaming is stopped before any filter is taken out of the graph.
  ASSERT_HRESULT_SUCCEEDED(control->Stop());
  EXPECT_EQ(sink->GetFilterState(), L_DIRECTSHOW_STOPPED);
  control->Release();

  // The sink leaves with its connection; the graph then empties.
  EXPECT_TRUE(sink->RemoveFromGraph(graph));
  // Removing the sink clears both ends of the connection: the source's output pin here and the
  // sink's pin in the next check.
  EXPECT_FALSE(source->IsConnected());
  EXPECT_EQ(pin->Peer(), nullptr);
  EXPECT_EQ(sink->GetGraph(), nullptr);
  RemoveAllFilters(graph);
  IEnumFilters* filters = nullptr;
  ASSERT_HRESULT_SUCCEEDED(graph->EnumFilters(&filters));
  IBaseFilter* left = nullptr;
  // S_FALSE for the first filter asked for means the graph holds none, so RemoveAllFilters has
  // taken the source out as well.
  EXPECT_EQ(filters->Next(1, &left, nullptr), S_FALSE);
  filters->Release();
  // The graph goes before the counts are read, so that a reference it might still hold cannot blur
  // them.
  graph->Release();

  // Only our own references are left.
  EXPECT_EQ(RefsOf(sink), 1u);
  EXPECT_EQ(RefsOf(source), 1u);
  // This one reference is the sink's own, since the test has borrowed the pin so far.
  EXPECT_EQ(RefsOf(static_cast<IPin*>(pin)), 1u);
  // A pin kept past its filter no longer calls it.
  pin->AddRef();
  // Destroys the sink, which drops its reference to the pin. The pin lives on through the AddRef
  // just made and must now answer without a filter behind it.
  sink->Release();
  EXPECT_EQ(gDestroyed, 1);
  PIN_INFO info{};
  ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
  // With no filter in the answer there is also no reference for the caller to release.
  EXPECT_EQ(info.pFilter, nullptr);
  EXPECT_STREQ(info.achName, L"LInPin");
  // A null sample is enough here: an orphaned pin answers S_FALSE, the same refusal a flushing
  // sink gives.
  EXPECT_EQ(pin->Receive(nullptr), S_FALSE);
  EXPECT_EQ(pin->ReceiveConnection(source->GetOutputPin(), nullptr), E_FAIL);
  // A non-null junk value shows that ConnectedTo clears the output itself when it fails.
  IPin* peer = reinterpret_cast<IPin*>(1);
  EXPECT_EQ(pin->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(peer, nullptr);
  EXPECT_EQ(pin->EndOfStream(), S_OK);
  // Zero proves that the test held the last reference and that the orphaned pin frees itself.
  EXPECT_EQ(pin->Release(), 0u);
  source->Release();
  EXPECT_EQ(gDestroyed, 2);
}

// The first half connects through the graph's own Connect and takes the pins apart again. The
// second half works with no graph at all and sets the connection on the pin by hand, to see how
// the upstream filter's name decides about the allocator.
TEST(DirectShowFilters, IntelligentConnectAndTheLargeBufferForTwoAudioDecoders) {
  LDirectShowTestCom com;
  // The graph's own Connect finds the direct connection first.
  auto* source = new LDirectShowTestSource;
  source->AddRef();
  auto* sink = new LDirectShowTestSink;
  sink->AddRef();
  IGraphBuilder* graph = nullptr;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                            reinterpret_cast<void**>(&graph)));
  ASSERT_TRUE(source->AddToGraph(graph));
  ASSERT_TRUE(sink->AddToGraph(graph));
  // GUID_NULL leaves the media type open, and false hands the work to the graph rather than
  // connecting the pins directly.
  EXPECT_TRUE(source->ConnectTo(graph, sink, GUID_NULL, false));
  EXPECT_EQ(sink->GetPin(0)->Peer(), source->GetOutputPin());
  EXPECT_TRUE(source->DisconnectPins(graph, MEDIATYPE_Video, true));
  EXPECT_FALSE(source->IsConnected());
  EXPECT_EQ(sink->GetPin(0)->Peer(), nullptr);
  // The pins are already apart, so this call has nothing to disconnect and answers false.
  EXPECT_FALSE(source->DisconnectPins(graph, MEDIATYPE_Video, false));
  EXPECT_TRUE(source->RemoveFromGraph(graph));
  EXPECT_TRUE(sink->RemoveFromGraph(graph));
  graph->Release();

  // Upstream filters by name: two audio decoders get one large buffer of ours.
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Audio;
  LInPin* pin = sink->GetPin(0);
  // The third name merely begins like the first and gets no allocator, which shows that the whole
  // name is compared and not a prefix.
  const struct {
    const wchar_t* upstream;
    HRESULT answer;
  } cases[] = {{L"LAV Audio Decoder", S_OK},
               {L"ffdshow Audio Decoder", S_OK},
               {L"LAV Audio Decoder 2", VFW_E_NO_ALLOCATOR}};
  for (const auto& c : cases) {
    source->SetName(c.upstream);
    // Stores the peer and type without any negotiation, so the audio type gets past a sink that
    // would accept video only. GetAllocator then finds the upstream name through this peer.
    ASSERT_EQ(pin->SetConnection(source->GetOutputPin(), &type), S_OK);
    IMemAllocator* allocator = nullptr;
    EXPECT_EQ(static_cast<IMemInputPin*>(pin)->GetAllocator(&allocator), c.answer) << c.upstream;
    if (allocator) {
      ALLOCATOR_PROPERTIES properties{};
      allocator->GetProperties(&properties);
      EXPECT_EQ(properties.cBuffers, 1);
      EXPECT_EQ(properties.cbBuffer, 768000);
      EXPECT_EQ(properties.cbAlign, 1);
      EXPECT_EQ(properties.cbPrefix, 0);
      // The caller holds the only reference; the pin keeps none for itself.
      EXPECT_EQ(allocator->Release(), 0u);
    }
    // Returns the pin to its unconnected state so that the next name can be set up on it.
    pin->ClearConnection();
  }
  EXPECT_EQ(static_cast<IMemInputPin*>(pin)->GetAllocator(nullptr), E_POINTER);
  sink->Release();
  source->Release();
}

// A file's source as Wine chooses it; its splitter is reached through the
// source's connected pin when a second sink is connected later.
TEST(DirectShowFilters, FileNodeThroughWinesSplitterAndSeekingPassThrough) {
  LDirectShowTestCom com;
  // An empty path and a file that does not exist both give an empty node rather than a failure in
  // the constructor.
  EXPECT_TRUE(LDirectShowFileNode(L"").IsEmpty());
  EXPECT_TRUE(LDirectShowFileNode(ktest::DataPath(L"avi\\missing.avi").c_str()).IsEmpty());
  const std::wstring path = ktest::DataPath(L"directshow\\raw.avi");
  // Made with new because it is given up through ReleaseNode below, not by leaving a scope.
  auto* file = new LDirectShowFileNode(path.c_str());
  ASSERT_FALSE(file->IsEmpty());
  auto* first = new LDirectShowTestSink;
  first->AddRef();
  auto* second = new LDirectShowTestSink;
  second->AddRef();
  IGraphBuilder* graph = nullptr;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                            reinterpret_cast<void**>(&graph)));
  ASSERT_TRUE(file->AddToGraph(graph));
  ASSERT_TRUE(first->AddToGraph(graph));
  ASSERT_TRUE(second->AddToGraph(graph));
  // False lets the graph add the filters it needs between file and sink, here the splitter.
  ASSERT_TRUE(file->ConnectTo(graph, first, GUID_NULL, false));
  EXPECT_TRUE(IsEqualGUID(first->GetPin(0)->MediaType().majortype, MEDIATYPE_Video));

  // The helper returns a plain IUnknown with one reference; seeking is reached by querying it, and
  // both references are released separately.
  IUnknown* passThru = CreateSeekingPassThru(first->GetPin(0));
  ASSERT_NE(passThru, nullptr);
  IMediaSeeking* seeking = nullptr;
  EXPECT_EQ(passThru->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
  if (seeking) seeking->Release();
  passThru->Release();

  EXPECT_TRUE(first->RemoveFromGraph(graph));
  // True asks for a direct connection this time. It can work because the splitter from the first
  // connection is still in the graph.
  EXPECT_TRUE(file->ConnectTo(graph, second, GUID_NULL, true));
  EXPECT_TRUE(IsEqualGUID(second->GetPin(0)->MediaType().majortype, MEDIATYPE_Video));
  EXPECT_TRUE(file->RemoveFromGraph(graph));
  // The file node removed itself above; this clears what the graph added on its own, together with
  // the second sink.
  RemoveAllFilters(graph);
  EXPECT_EQ(second->GetPin(0)->Peer(), nullptr);
  graph->Release();
  file->ReleaseNode();
  // Zero for both sinks proves that the graph and the node have returned each reference they took.
  EXPECT_EQ(first->Release(), 0u);
  EXPECT_EQ(second->Release(), 0u);
}

// Covers the small COM objects without a graph: end-of-list answers of the enumerators, then the
// allocator's rounding, then one sample taken through its times, flags, length and media type.
TEST(DirectShowObjects, EnumeratorsSamplesAndAllocator) {
  LDirectShowTestCom com;
  auto* sink = new LDirectShowTestSink;
  sink->AddRef();
  IEnumPins* pins = nullptr;
  ASSERT_EQ(sink->EnumPins(&pins), S_OK);
  IPin* pin = nullptr;
  // Starts at a value no call should answer, so the checks below prove that Next writes the count,
  // including 0 at the end.
  ULONG fetched = 9;
  EXPECT_EQ(pins->Next(1, &pin, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  pin->Release();
  EXPECT_EQ(pins->Next(1, &pin, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  // Asking for 2 without a place for the count is refused, since the caller could not tell how
  // many it got. With a count of 1 the return code says enough, as the media type enumerator shows
  // below.
  EXPECT_EQ(pins->Next(2, &pin, nullptr), E_POINTER);
  pins->Reset();
  // Skipping exactly to the end still succeeds; it is skipping past it, as in Skip(2) with one
  // pin, that gives S_FALSE.
  EXPECT_EQ(pins->Skip(1), S_OK);
  EXPECT_EQ(pins->Next(1, &pin, &fetched), S_FALSE);
  pins->Reset();
  EXPECT_EQ(pins->Skip(2), S_FALSE);
  EXPECT_EQ(pins->Release(), 0u);

  IEnumMediaTypes* types = new LEnumMediaTypes(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
  types->AddRef();
  AM_MEDIA_TYPE* type = nullptr;
  ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
  EXPECT_TRUE(IsEqualGUID(type->subtype, MEDIASUBTYPE_YUY2));
  // The enumerator offers major type and subtype without a format block. The type still belongs to
  // the caller and needs DeleteMediaType.
  EXPECT_EQ(type->cbFormat, 0u);
  DeleteMediaType(type);
  EXPECT_EQ(types->Next(1, &type, &fetched), S_FALSE);
  types->Reset();
  EXPECT_EQ(types->Skip(1), S_OK);
  EXPECT_EQ(types->Skip(1), S_FALSE);
  EXPECT_EQ(types->Release(), 0u);

  // The allocator keeps the larger request; every buffer is a new sample.
  IMemAllocator* allocator = new LMemAllocator(ALLOCATOR_PROPERTIES{0, 0, 0, 16});
  allocator->AddRef();
  // Asks for 3 buffers of 50 bytes, alignment 4 and prefix 8. The size comes back raised to
  // 100000, while the prefix is the requested 8 and not the 16 given to the constructor.
  ALLOCATOR_PROPERTIES request{3, 50, 4, 8}, actual{};
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  EXPECT_EQ(actual.cBuffers, 3);
  EXPECT_EQ(actual.cbBuffer, 100000);
  EXPECT_EQ(actual.cbAlign, 4);
  EXPECT_EQ(actual.cbPrefix, 8);
  IMediaSample* first = nullptr;
  IMediaSample* second = nullptr;
  // Buffers are handed out without a Commit call first, and the second is taken while the first is
  // still held.
  ASSERT_EQ(allocator->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(allocator->GetBuffer(&second, nullptr, nullptr, 0), S_OK);
  EXPECT_NE(first, second);
  // The prefix counts as part of the sample's size: 100000 + 8 = 100008. The overflow check
  // further down uses this same limit.
  EXPECT_EQ(first->GetSize(), 100008);
  EXPECT_EQ(allocator->Release(), 0u);  // samples outlive it
  second->Release();

  IMediaSample2* sample = nullptr;
  ASSERT_EQ(first->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample)), S_OK);
  REFERENCE_TIME start = 5, stop = 9;
  EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
  // A null stop time stores the start alone, so GetTime then succeeds with VFW_S_NO_STOP_TIME.
  EXPECT_EQ(sample->SetTime(&start, nullptr), S_OK);
  EXPECT_EQ(sample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
  // The GetTime call before may have written to stop, so the value is set again before it is
  // stored.
  stop = 9;
  sample->SetTime(&start, &stop);
  EXPECT_EQ(sample->GetTime(&start, &stop), S_OK);
  EXPECT_EQ(stop, 9);
  EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
  sample->SetSyncPoint(TRUE);
  sample->SetDiscontinuity(TRUE);
  EXPECT_EQ(sample->IsSyncPoint(), S_OK);
  // A negative length is taken as 0 instead of being refused.
  EXPECT_EQ(sample->SetActualDataLength(-4), S_OK);
  EXPECT_EQ(sample->GetActualDataLength(), 0);
  // One byte more than the 100008 the sample holds, the smallest length that must fail.
  EXPECT_EQ(sample->SetActualDataLength(100009), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(sample->SetActualDataLength(20), S_OK);
  AM_SAMPLE2_PROPERTIES properties{};
  ASSERT_EQ(sample->GetProperties(sizeof(properties), reinterpret_cast<BYTE*>(&properties)), S_OK);
  // The four flags come from separate calls: splice point and discontinuity from their setters,
  // the two time flags from SetTime with both a start and a stop.
  EXPECT_EQ(properties.dwSampleFlags,
            DWORD(AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_DATADISCONTINUITY | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID));
  EXPECT_EQ(properties.lActual, 20);
  EXPECT_EQ(properties.tStop, 9);
  // Junk again, to show that a sample without a type of its own answers S_FALSE and clears the
  // pointer.
  AM_MEDIA_TYPE* got = reinterpret_cast<AM_MEDIA_TYPE*>(1);
  EXPECT_EQ(sample->GetMediaType(&got), S_FALSE);
  EXPECT_EQ(got, nullptr);
  AM_MEDIA_TYPE* video = BuildVideoMediaType(2, 4, 4, true, false, 30.0);
  EXPECT_EQ(sample->SetMediaType(video), S_OK);
  // The caller's type is freed before the sample is asked for it, so this works only because
  // SetMediaType made a deep copy. GetMediaType in turn gives a copy that the caller deletes.
  FreeVideoMediaType(video);
  ASSERT_EQ(sample->GetMediaType(&got), S_OK);
  EXPECT_EQ(got->cbFormat, sizeof(VIDEOINFOHEADER));
  DeleteMediaType(got);
  EXPECT_EQ(sample->GetMediaTime(&start, &stop), VFW_E_MEDIA_TIME_NOT_SET);
  sample->Release();
  // The sample interface was the same object with one more reference, so zero is reached here and
  // not at the Release above.
  EXPECT_EQ(first->Release(), 0u);
  sink->Release();
}

// A reference-counted IUnknown that tells how many references it holds.
struct LDirectShowTestUnknown : IUnknown {
  // Starts at 1 for the test itself. Release never deletes, so the object can sit on the stack and
  // its count can be read after others have let go.
  LONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

// Goes from plain copies through audio types and DV blocks to video types, which are built,
// altered in place and read back.
TEST(DirectShowMediaTypes, CopiesAudioTypesAndVideoReaders) {
  LDirectShowTestUnknown unknown;
  AM_MEDIA_TYPE source{};
  source.majortype = MEDIATYPE_Video;
  source.pUnk = &unknown;
  AM_MEDIA_TYPE copy{};
  ASSERT_EQ(CopyMediaType(&copy, &source), S_OK);
  EXPECT_EQ(copy.pbFormat, nullptr);
  // The copy takes its own reference to pUnk, and FreeMediaTypeFormat gives that one back without
  // touching the source's.
  EXPECT_EQ(unknown.refs, 2);
  FreeMediaTypeFormat(&copy);
  EXPECT_EQ(unknown.refs, 1);
  EXPECT_EQ(CopyMediaType(&copy, nullptr), E_INVALIDARG);

  // PCM: 18 bytes with cbSize 0; others keep their extra bytes.
  WAVEFORMATEX pcm{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 22};
  AM_MEDIA_TYPE* audio = CreateAudioMediaType(&pcm);
  ASSERT_NE(audio, nullptr);
  EXPECT_TRUE(IsEqualGUID(audio->subtype, MEDIASUBTYPE_PCM));
  // The stated cbSize of 22 is dropped for PCM: 18 bytes are copied and the copy's cbSize is 0, so
  // nothing is read behind the plain structure.
  EXPECT_EQ(audio->cbFormat, 18u);
  EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(audio->pbFormat)->cbSize, 0);
  // Taken from the block alignment: 2 channels of 2 bytes make 4.
  EXPECT_EQ(audio->lSampleSize, 4u);
  EXPECT_EQ(GetMediaTypeSampleRate(audio), 48000);
  EXPECT_EQ(GetMediaTypeChannels(audio), 2);
  DeleteMediaType(audio);
  WAVEFORMATEXTENSIBLE wide{};
  wide.Format = WAVEFORMATEX{WAVE_FORMAT_EXTENSIBLE, 6, 44100, 44100 * 12, 12, 16, 22};
  wide.SubFormat = MEDIASUBTYPE_IEEE_FLOAT;
  audio = CreateAudioMediaType(&wide.Format);
  EXPECT_TRUE(IsEqualGUID(audio->subtype, MEDIASUBTYPE_IEEE_FLOAT));
  // Here cbSize counts: 18 + 22 = 40 bytes. The subtype comes from SubFormat, as the format tag
  // merely says that the real format is stored there.
  EXPECT_EQ(audio->cbFormat, 40u);
  audio->majortype = MEDIATYPE_Video;  // not audio: the defaults
  EXPECT_EQ(GetMediaTypeSampleRate(audio), 44100);
  // The block still says 6 channels, so the answer 1 shows that the major type is checked before
  // the block is read.
  EXPECT_EQ(GetMediaTypeChannels(audio), 1);
  DeleteMediaType(audio);

  // DV: PAL, NTSC and anything else.
  const struct {
    uint32_t words[6];
    double fps;
    REFERENCE_TIME duration;
  } dv[] = {
      {{0xC0E00040, 0xFFA0CF3F, 0xC0E00140, 0xFFA0CF3F, 0xFFA0FFFF, 0xFFFCC83F}, 25.0, 400000},
      {{0xC0C00040, 0xFFA0CF3F, 0xC0C00140, 0xFFA0CF3F, 0xFF80FFFF, 0xFFFCC83F}, 30000.0 / 1001, 333667},
      {{0xC0C00040, 0xFFA0CF3F, 0xC0C00140, 0xFFA0CF3F, 0xFFA0FFFF, 0xFFFCC83F}, 0, 0},
  };
  for (const auto& c : dv) {
    // The block is longer than the six words in the table; the remaining two stay zero.
    uint32_t block[8] = {};
    std::memcpy(block, c.words, sizeof(c.words));
    AM_MEDIA_TYPE type{};
    type.formattype = FORMAT_DvInfo;
    type.cbFormat = sizeof(block);
    type.pbFormat = reinterpret_cast<BYTE*>(block);
    REFERENCE_TIME duration = -1;
    EXPECT_NEAR(GetMediaTypeFrameRate(&type, &duration), c.fps, 1e-9);
    // Durations are in units of 100 ns: 10000000 / 25 = 400000, and 10000000 x 1001 / 30000 =
    // 333666.67, rounded to 333667. The -1 set before shows that 0 is really written for an
    // unknown system.
    EXPECT_EQ(duration, c.duration);
  }

  // 720 x 576 shown 16:9: pixels 64:45, interlaced, YUV rows top-down.
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_YUY2, 720, 576);
  // 720 x 64 to 576 x 45 is 46080 to 25920, which reduces to 16:9.
  info.SetPixelAspect(64, 45);
  AM_MEDIA_TYPE* video = ImageInfoToMediaType(info, 25.0);
  ASSERT_NE(video, nullptr);
  ASSERT_TRUE(IsEqualGUID(video->formattype, FORMAT_VideoInfo2));
  auto* header = reinterpret_cast<VIDEOINFOHEADER2*>(video->pbFormat);
  // Multiplied crosswise, so the check holds for any multiple of 16:9 the header may carry.
  EXPECT_EQ(header->dwPictAspectRatioX * 9, header->dwPictAspectRatioY * 16);
  // The header points into the type's own format block, so these writes change what
  // MediaTypeToImageInfo reads. From 16:9 it must get the pixel shape back: 16 x 576 to 9 x 720 is
  // 9216 to 6480, or 64:45.
  header->dwPictAspectRatioX = 16;
  header->dwPictAspectRatioY = 9;
  header->dwInterlaceFlags = 1;
  LVideoFormat format;
  // Both start as the opposite of the expected answer, so a flag that is never written would be
  // noticed.
  bool interlaced = false, bottomUp = true;
  ASSERT_TRUE(MediaTypeToImageInfo(video, &format, &interlaced, &bottomUp));
  EXPECT_EQ(format.frameFormat.format, L_PIXEL_FORMAT_YUY2);
  EXPECT_EQ(format.frameFormat.aspectNumerator, 64);
  EXPECT_EQ(format.frameFormat.aspectDenominator, 45);
  EXPECT_DOUBLE_EQ(format.frameRate, 25.0);
  EXPECT_TRUE(interlaced);
  EXPECT_FALSE(bottomUp);
  int width = 0, height = 0;
  EXPECT_TRUE(GetMediaTypeVideoSize(video, &width, &height));
  // Joins both sizes into one number, 7200576, so a single check covers width and height.
  EXPECT_EQ(width * 10000 + height, 720 * 10000 + 576);
  DeleteMediaType(video);
  // Square pixels: a VIDEOINFOHEADER; RGB with a positive height is bottom-up.
  info.Init(L_PIXEL_FORMAT_BGR24, 16, 8);
  video = ImageInfoToMediaType(info, 30.0);
  ASSERT_TRUE(IsEqualGUID(video->formattype, FORMAT_VideoInfo));
  reinterpret_cast<VIDEOINFOHEADER*>(video->pbFormat)->bmiHeader.biHeight = 8;
  ASSERT_TRUE(MediaTypeToImageInfo(video, &format, &interlaced, &bottomUp));
  EXPECT_TRUE(bottomUp);
  // 16 pixels of 3 bytes are 48, already a multiple of 4, so the row needs no padding.
  EXPECT_EQ(format.frameFormat.stride0, 48);
  // A subtype that is not an uncompressed pixel format makes the reader answer false, yet it still
  // fills in the frame rate and sets the format to L_PIXEL_FORMAT_NONE. Callers can use the rate
  // in spite of the refusal.
  video->subtype = MEDIASUBTYPE_MJPG;
  EXPECT_FALSE(MediaTypeToImageInfo(video, &format, &interlaced, &bottomUp));
  EXPECT_EQ(format.frameFormat.format, L_PIXEL_FORMAT_NONE);
  EXPECT_EQ(format.frameRate, 30.0);
  DeleteMediaType(video);

  for (const char* code : {"I420", "IMC1", "NV12", "YV12", "YUY2", "IMC2", "IMC3", "IMC4", "AYUV", "IYUV", "UYVY"}) {
    uint32_t fourcc;
    // Copies the four letters in memory order, which on a little-endian machine puts the first
    // letter in the lowest byte, as a FourCC stores it.
    std::memcpy(&fourcc, code, 4);
    EXPECT_TRUE(IsYuvFourCC(fourcc)) << code;
  }
  EXPECT_FALSE(IsYuvFourCC(BI_RGB));
  EXPECT_FALSE(IsYuvFourCC(0x32767579));  // "yuv2" in lower case
}

// Format blocks come from other filters: the readers stay inside the block
// and answer sizes and rates a frame can have.
TEST(DirectShowMediaTypes, DamagedVideoFormatBlocks) {
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_I420, 720, 576);
  info.SetPixelAspect(16, 15);
  AM_MEDIA_TYPE* good = ImageInfoToMediaType(info, 25.0);
  ASSERT_NE(good, nullptr);
  // A copy of the intact block serves as the seed, so no damaged input ever alters the good type.
  const std::string bytes(reinterpret_cast<const char*>(good->pbFormat), good->cbFormat);
  // Runs the three readers on one damaged block. Major type, subtype and format type are those of
  // the good type, so just the block's bytes and its length vary. Refusing is always allowed;
  // accepting obliges the reader to give a usable format.
  auto read = [&](const std::string& damaged) {
    // The vector has exactly the size of the input, so a read past the block also leaves the
    // allocation. An empty input becomes a null pointer with length 0.
    std::vector<BYTE> block(damaged.begin(), damaged.end());
    AM_MEDIA_TYPE type = *good;
    type.cbFormat = ULONG(block.size());
    type.pbFormat = block.empty() ? nullptr : block.data();
    int width = 0, height = 0;
    // These two results are not judged: the calls just have to get through any block.
    GetMediaTypeVideoSize(&type, &width, &height);
    GetMediaTypeFrameRate(&type, nullptr);
    LVideoFormat format;
    bool interlaced, bottomUp;
    if (!MediaTypeToImageInfo(&type, &format, &interlaced, &bottomUp)) return ktest::ReadOutcome::kRefused;
    EXPECT_TRUE(format.frameFormat.IsValid());
    // Rows that fit their strides are what later code relies on when it walks an image of this
    // format.
    EXPECT_TRUE(format.frameFormat.StridesHoldRows());
    EXPECT_GT(format.frameFormat.aspectNumerator, 0);
    EXPECT_GT(format.frameFormat.aspectDenominator, 0);
    EXPECT_TRUE(std::isfinite(format.frameRate) && format.frameRate > 0);
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "directshow_video_type";
  options.minimumInputs = 3000;
  options.seededInputs = 1000;
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(bytes, options, read);
  // Both outcomes must occur. If everything were refused, the checks on accepted formats would
  // never have run.
  EXPECT_GT(tally.accepted, 0u);
  EXPECT_GT(tally.refused, 0u);
  DeleteMediaType(good);
}

// ---- the compressor category ----------------------------------------------------------

TEST(DirectShowDevices, WinesVideoCompressorCategory) {
  LDirectShowTestCom com;
  // The whole category as Wine lists it, then what the settings offer.
  LDeviceEnumerator category(CLSID_VideoCompressorCategory);
  wchar_t display[260], name[260];
  size_t all = 0;
  while (NextMoniker(category, display, name)) {
    std::printf("video compressor category: %ls = %ls\n", name, display);
    ++all;
  }
  EXPECT_TRUE(category.Restart());
  // After Restart the first moniker must come again, or none if the category is empty. The
  // friendly name may be left out by passing null.
  EXPECT_EQ(NextMoniker(category, display, nullptr), all > 0);
  const std::vector<LVideoCompressorItem> items = ListVideoCompressors();
  EXPECT_LE(items.size(), all);
  // Every listed compressor is found again by its display name.
  for (const LVideoCompressorItem& item : items) {
    EXPECT_EQ(item.displayName.rfind(L"@device:", 0), 0u);
    wchar_t friendly[260];
    ASSERT_TRUE(GetVideoCompressorName(item.displayName.c_str(), friendly));
    // The label begins with the friendly name but may go on, as with the code added in "Planar YUV
    // (iyuv)" in the fake list below.
    EXPECT_EQ(item.label.rfind(friendly, 0), 0u);
  }
  if (!items.empty()) {
    IBaseFilter* filter = nullptr;
    ASSERT_TRUE(BindVideoCompressor(items[0].displayName.c_str(), &filter));
    IPin* pin = nullptr;
    EXPECT_TRUE(FindFilterPin(filter, false, PINDIR_INPUT, GUID_NULL, &pin));
    if (pin) pin->Release();
    filter->Release();
  }
  // Starts as a non-empty string to show that a failed lookup empties the buffer instead of
  // leaving old text.
  wchar_t friendly[260] = L"x";
  EXPECT_FALSE(GetVideoCompressorName(L"@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\none", friendly));
  EXPECT_EQ(friendly[0], 0);
  IBaseFilter* filter = nullptr;
  EXPECT_FALSE(BindVideoCompressor(L"@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\none", &filter));
}

// The fake category: monikers by display and friendly name (null: that
// name cannot be read), and how binding them goes.
struct LDirectShowTestDevice {
  const wchar_t* display;
  const wchar_t* friendly;
};

// Stands in for a moniker's storage and knows a single property, FriendlyName. It starts at zero
// references, and the successful QueryInterface in BindToStorage gives the first.
class LDirectShowTestBag final : public IPropertyBag {
 public:
  explicit LDirectShowTestBag(const wchar_t* name) : name_(name) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IPropertyBag)) return E_NOINTERFACE;
    *object = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG refs = --refs_;
    if (!refs) delete this;
    return refs;
  }
  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR property, VARIANT* value, IErrorLog*) override {
    if (wcscmp(property, L"FriendlyName") != 0) return E_INVALIDARG;
    value->vt = VT_BSTR;
    // A fresh string for each read, which the caller frees with the VARIANT.
    value->bstrVal = SysAllocString(name_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

 private:
  ULONG refs_ = 0;
  const wchar_t* name_;
};

// One device of the fake list. Its two counters live in LDirectShowTestSystem, because the
// monikers themselves are gone by the time a test wants to read them.
class LDirectShowTestMoniker final : public IMoniker {
 public:
  LDirectShowTestMoniker(const LDirectShowTestDevice& device, LONG* live, int* binds)
      : device_(device),
        live_(live),
        binds_(binds) {
    // Balanced in the last Release, so a live count of 0 proves that the code under test released
    // each moniker it was given.
    ++*live_;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG refs = --refs_;
    if (!refs) {
      --*live_;
      delete this;
    }
    return refs;
  }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Load(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Save(IStream*, WINBOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  // The first bind fails with E_FAIL, as some codecs do while they load.
  HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** object) override {
    // The counter is shared by the whole fake system, so the very first bind fails whichever
    // moniker makes it, and a retry succeeds even on a new moniker for the same device.
    if (++*binds_ == 1) return E_FAIL;
    auto* sink = new LDirectShowTestSink;
    // Gives the filter the device's name, so the test can tell which device was really bound.
    sink->SetName(device_.friendly);
    return sink->QueryInterface(iid, object);
  }
  HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx*, IMoniker*, REFIID iid, void** object) override {
    // A null friendly name shows up as storage that cannot be opened, not as an empty name.
    if (!device_.friendly) return E_FAIL;
    return (new LDirectShowTestBag(device_.friendly))->QueryInterface(iid, object);
  }
  HRESULT STDMETHODCALLTYPE Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ComposeWith(IMoniker*, WINBOOL, IMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Enum(WINBOOL, IEnumMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsEqual(IMoniker*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Hash(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Inverse(IMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
    if (!device_.display) return E_FAIL;
    // Includes the terminating zero. The string is allocated with CoTaskMemAlloc because the
    // caller of GetDisplayName frees it with CoTaskMemFree.
    const size_t bytes = (wcslen(device_.display) + 1) * sizeof(wchar_t);
    *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    std::memcpy(*name, device_.display, bytes);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE IsSystemMoniker(DWORD*) override { return E_NOTIMPL; }

 private:
  ULONG refs_ = 0;
  // A copy of the two pointers, so the moniker does not depend on the device vector. The strings
  // themselves are literals and outlive it.
  LDirectShowTestDevice device_;
  LONG* live_;
  int* binds_;
};

// The fake system: its device list, whether the enumerator only answers
// errors, and what was asked of it.
struct LDirectShowTestSystem {
  std::vector<LDirectShowTestDevice> devices;
  bool broken = false;
  // Counts requests for a category enumerator, including those that end without one.
  int enumerators = 0;
  int binds = 0;
  LONG liveMonikers = 0;
};
// The factory is a plain function without a context argument, so the fakes find their system here.
// It must be set before the fake enumerator is used and points to a local of the test.
LDirectShowTestSystem* gSystem = nullptr;

class LDirectShowTestMonikers final : public IEnumMoniker {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG refs = --refs_;
    if (!refs) delete this;
    return refs;
  }
  // Hands out one moniker per call whatever count is asked for. The fetched count is cleared
  // first, so the error and the end both report 0.
  HRESULT STDMETHODCALLTYPE Next(ULONG, IMoniker** moniker, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    // Comes before the end-of-list test, so a broken enumerator never answers S_FALSE. A caller
    // that waited for that code to stop would loop forever.
    if (gSystem->broken) return E_FAIL;
    if (index_ >= gSystem->devices.size()) return S_FALSE;
    *moniker = new LDirectShowTestMoniker(gSystem->devices[index_++], &gSystem->liveMonikers, &gSystem->binds);
    (*moniker)->AddRef();
    if (fetched) *fetched = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reset() override {
    index_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumMoniker**) override { return E_NOTIMPL; }

 private:
  ULONG refs_ = 0;
  size_t index_ = 0;
};

class LDirectShowTestDevEnum final : public ICreateDevEnum {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG refs = --refs_;
    if (!refs) delete this;
    return refs;
  }
  // An empty category gives S_FALSE and a null enumerator, as the system's own device enumerator
  // does. S_FALSE passes SUCCEEDED, so callers must look for S_OK or check the pointer.
  HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID category, IEnumMoniker** monikers, DWORD) override {
    ++gSystem->enumerators;
    *monikers = nullptr;
    if (!IsEqualGUID(category, CLSID_VideoCompressorCategory) || gSystem->devices.empty()) return S_FALSE;
    *monikers = new LDirectShowTestMonikers;
    (*monikers)->AddRef();
    return S_OK;
  }

 private:
  ULONG refs_ = 0;
};

HRESULT CreateTestDevEnum(ICreateDevEnum** enumerator) {
  *enumerator = new LDirectShowTestDevEnum;
  (*enumerator)->AddRef();
  return S_OK;
}

// Relies on adjacent string literals being joined: L_TEST_CM L"XVID" is one complete display name.
#define L_TEST_CM L"@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\"

TEST(DirectShowDevices, CompressorListNamesAndBindingThroughAFakeEnumerator) {
  LDirectShowTestCom com;
  LDirectShowTestSystem system;
  gSystem = &system;
  // The previous factory is kept so that the end of the test can put it back for the tests that
  // use Wine's real enumerator.
  const LDeviceEnumFactory before = SetDeviceEnumFactory(CreateTestDevEnum);
  // Of these 16 devices 4 are listed: the i420 entry named "Planar 4:2:0", iyuv, XVID and cvid.
  // The others drop out by display name, by friendly name (the Intel i420 entry, DMO in either
  // letter case) or because one of the names cannot be read.
  system.devices = {
      {L"@device:sw:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\DV Video Encoder", L"DV Video Encoder"},
      {L_TEST_CM L"ffds", L"Decoder Set"},
      {L_TEST_CM L"mrle", L"Run Length"},
      {L_TEST_CM L"i420", L"Intel 4:2:0 Video V2.50"},
      {L_TEST_CM L"i420", L"Planar 4:2:0"},
      {L_TEST_CM L"iyuv", L"Planar YUV"},
      {L_TEST_CM L"m263", L"H.263"},
      {L_TEST_CM L"fps1", L"Fraps"},
      {L_TEST_CM L"yv12", L"YV12"},
      {L_TEST_CM L"m261", L"H.261"},
      {L"@device:dmo:{ABC}", L"Video Encoder DMO"},
      {L"@device:dmo:{DEF}", L"Screen encoder dmo"},
      {nullptr, L"No display name"},
      {L_TEST_CM L"nofn", nullptr},
      {L_TEST_CM L"XVID", L"Test MPEG-4"},
      {L_TEST_CM L"cvid", L"Radius Cinepak"},
  };
  const std::vector<LVideoCompressorItem> items = ListVideoCompressors();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].label, L"Planar 4:2:0 (i420)");
  EXPECT_EQ(items[1].label, L"Planar YUV (iyuv)");
  EXPECT_EQ(items[2].label, L"Test MPEG-4");
  EXPECT_EQ(items[3].displayName, L_TEST_CM L"cvid");
  EXPECT_EQ(system.liveMonikers, 0);

  // The combo box: labels, display names as item data, enabled.
  const HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  // Carries control id 100, through which FillVideoCompressorList finds it in the parent.
  const HWND box = CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 200, 100, parent,
                                   reinterpret_cast<HMENU>(100), nullptr, nullptr);
  FillVideoCompressorList(parent, 100);
  ASSERT_EQ(SendMessageW(box, CB_GETCOUNT, 0, 0), 4);
  wchar_t text[260];
  SendMessageW(box, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, L"Test MPEG-4");
  // The item data points to a string kept for the list, so it is read before
  // FreeVideoCompressorList runs.
  EXPECT_STREQ(reinterpret_cast<const wchar_t*>(SendMessageW(box, CB_GETITEMDATA, 2, 0)), L_TEST_CM L"XVID");
  EXPECT_TRUE(IsWindowEnabled(box));
  FreeVideoCompressorList(parent, 100);
  // Empties the box after its strings are freed, so no item is left pointing at one.
  SendMessageW(box, CB_RESETCONTENT, 0, 0);

  // Names and binding by exact display name; the failed first bind is tried again.
  wchar_t friendly[260];
  EXPECT_TRUE(GetVideoCompressorName(L_TEST_CM L"i420", friendly));
  // Two devices share this display name, and the first in category order wins, even though the
  // list shows the second.
  EXPECT_STREQ(friendly, L"Intel 4:2:0 Video V2.50");
  // The comparison is case-sensitive: the device is spelled XVID.
  EXPECT_FALSE(GetVideoCompressorName(L_TEST_CM L"xvid", friendly));
  // The display name does match here, but without a friendly name there is nothing to return.
  EXPECT_FALSE(GetVideoCompressorName(L_TEST_CM L"nofn", friendly));
  IBaseFilter* filter = nullptr;
  ASSERT_TRUE(BindVideoCompressor(L_TEST_CM L"XVID", &filter));
  // One failed bind plus one successful one.
  EXPECT_EQ(system.binds, 2);
  FILTER_INFO info{};
  filter->QueryFilterInfo(&info);
  EXPECT_STREQ(info.achName, L"Test MPEG-4");
  filter->Release();
  // Taken before the calls with an empty name; the unchanged count afterwards shows that they
  // return before any category is opened.
  const int enumerators = system.enumerators;
  EXPECT_FALSE(BindVideoCompressor(L"", &filter));
  EXPECT_FALSE(GetVideoCompressorName(L"", friendly));
  EXPECT_EQ(system.enumerators, enumerators);
  EXPECT_EQ(system.liveMonikers, 0);

  // Only the DV encoder and DMO wrappers: an empty, disabled list.
  system.devices = {{L"@device:sw:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\DV Video Encoder", L"DV Video Encoder"},
                    {L"@device:dmo:{ABC}", L"Video Encoder DMO"}};
  FillVideoCompressorList(parent, 100);
  EXPECT_EQ(SendMessageW(box, CB_GETCOUNT, 0, 0), 0);
  EXPECT_FALSE(IsWindowEnabled(box));
  // An empty category and an enumerator that only answers errors end at once.
  system.devices.clear();
  EXPECT_TRUE(ListVideoCompressors().empty());
  system.devices = {{L_TEST_CM L"XVID", L"Test MPEG-4"}};
  // There is a valid device in the list, but each Next call now fails. Listing and binding must
  // both stop at the error and report nothing found.
  system.broken = true;
  EXPECT_TRUE(ListVideoCompressors().empty());
  EXPECT_FALSE(BindVideoCompressor(L_TEST_CM L"XVID", &filter));
  // Takes the child combo box down with it.
  DestroyWindow(parent);

  // Put back before the local system goes out of scope, so no later test reaches the fakes through
  // a dead pointer.
  SetDeviceEnumFactory(before);
  gSystem = nullptr;
}

}  // namespace
