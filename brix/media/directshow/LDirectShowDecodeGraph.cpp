/*
 * Builds, starts and tears down DirectShow graphs that decode a media file into frame and sample
 * handles. The openers run their work on a detached thread through OpenBounded and wait a limited
 * time for it. For video, BuildDirectShowDecodeGraph adds the sinks, renders the file and wraps
 * the sinks in sources; StartDirectShowGraph then runs the graph and corrects the formats. The
 * pending pointers in the graph carry the sources from the first step to the second. The audio
 * opener connects a single sink to a file node instead, and ReleaseDirectShowGraph takes either
 * kind of graph apart.
 */
#include "media/LDirectShowDecodeGraph.h"

#include <uuids.h>
#include <vfwmsgs.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "gen/LCancelCheck.h"
#include "gen/LLog.h"
#include "gen/LSystemInfo.h"
#include "media/LDeinterlace.h"
#include "media/LDirectShow.h"
#include "media/LDirectShowSinks.h"
#include "media/LVideoMediaType.h"

const wchar_t* const kDirectShowRefusedVideoDecoder = L"Pinnacle H.264 Decoder";
const wchar_t* const kDirectShowRefusedAudioDecoder = L"Microsoft DTV-DVD Audio Decoder";

namespace {

const CLSID kDecodeNullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
const GUID kAc3Subtype = {0xE06D802C, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
const GUID kDtsSubtype = {0x00002000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// 31 is the length of the whole refused audio name, so any text after it, such as a number added
// to tell filters apart, still matches.
constexpr size_t kAudioDecoderPrefix = 31;

bool FilterName(IBaseFilter* filter, wchar_t* name128) {
  FILTER_INFO info = {};
  name128[0] = 0;
  if (FAILED(filter->QueryFilterInfo(&info))) return false;
  if (info.pGraph) info.pGraph->Release();
  wcsncpy(name128, info.achName, kDirectShowFilterNameLength - 1);
  name128[kDirectShowFilterNameLength - 1] = 0;
  return true;
}

// COM guarantees a stable pointer only for IUnknown, so two interface pointers of one filter are
// compared through it. Null matches nothing, which lets callers pass absent sinks.
bool IsSameFilter(IBaseFilter* filter, IBaseFilter* other) {
  if (!filter || !other) return false;
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
  other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
  const bool same = a && a == b;
  if (a) a->Release();
  if (b) b->Release();
  return same;
}

// The filter that owns the pin connected to the sink's input, referenced.
IBaseFilter* UpstreamFilter(LDirectShowSinkFilter* sink) {
  if (!sink || !sink->IsPinConnected()) return nullptr;
  PIN_INFO info = {};
  // The reference that QueryPinInfo adds to pFilter passes on to the caller, who releases it.
  if (FAILED(sink->InputPin()->Peer()->QueryPinInfo(&info))) return nullptr;
  return info.pFilter;
}

// Interlaced pictures lose their bottom field's comb: DeinterlaceImage
// interpolates every odd row from its neighbours.
class LDeinterlaceFilter : public LFrameFilter {
 public:
  explicit LDeinterlaceFilter(const LFrameSourceRef& upstream) : LFrameFilter(upstream) {}

  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override {
    if (!PullUpstreamFrame(cancel, frame, waitMs)) return false;
    DeinterlaceImage(frame);
    return true;
  }

  void SetOutputFormat(const LVideoFormat& format) { format_ = format; }
};

void ResetHandles(LFrameSourceRef* video, LSampleStreamRef* audio) {
  if (video) video->Reset();
  if (audio) audio->Reset();
}

}  // namespace

// ---- the graph object ----------------------------------------------------------

LDirectShowGraph::LDirectShowGraph(const wchar_t* path) {
  if (path) wcsncpy(path_, path, 259);
  CreateEvents();
}

// The graph takes over the node, and ReleaseDirectShowGraph lets it go. A failed set-up leaves
// busy_ at 1, which makes the functions that open or start a graph refuse this one.
LDirectShowGraph::LDirectShowGraph(LDirectShowGraphNode* node) : node_(node) {
  CreateEvents();
  if (!InitDirectShowGraph(this)) busy_ = 1;
}

LDirectShowGraph::~LDirectShowGraph() { ReleaseDirectShowGraph(this); }

void LDirectShowGraph::CreateEvents() {
  // Manual-reset events stay signalled after a wait, so StartDirectShowGraph can wait on two of
  // them and still check afterwards which one fired.
  videoAvailable_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  videoStop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  audioAvailable_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  audioStop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

// Needs the builder and its media control; seeking may be missing here, and InitDirectShowGraph is
// what insists on it. Whatever was obtained before a failure stays in the fields for
// ReleaseDirectShowGraph.
bool LDirectShowGraph::CreateManager() {
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&builder_))) ||
      !builder_)
    return false;
  if (FAILED(builder_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_)))) return false;
  builder_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking_));
  // No clock: the graph runs as fast as the sinks take samples.
  IMediaFilter* filter = nullptr;
  if (SUCCEEDED(builder_->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter))) && filter) {
    filter->SetSyncSource(nullptr);
    filter->Release();
  }
  return true;
}

bool LDirectShowGraph::ConnectVideoSink() {
  if (!node_ || !videoSink_ || !builder_) return false;
  return node_->ConnectTo(builder_, videoSink_, MEDIATYPE_Video, false) ||
         node_->ConnectTo(builder_, videoSink_, GUID_NULL, false);
}

bool LDirectShowGraph::ConnectAudioSink() {
  if (!node_ || !audioSink_ || !builder_) return false;
  return node_->ConnectTo(builder_, audioSink_, MEDIATYPE_Audio, false) ||
         node_->ConnectTo(builder_, audioSink_, GUID_NULL, false);
}

bool InitDirectShowGraph(LDirectShowGraph* graph) {
  LComInit com;
  if (graph->CreateManager() && graph->node_ && graph->node_->AddToGraph(graph->builder_) && graph->seeking_)
    return true;
  ReleaseDirectShowGraph(graph);
  return false;
}

// ---- building ------------------------------------------------------------------

bool ReplaceDirectShowRenderers(IGraphBuilder* builder, IBaseFilter* keep1, IBaseFilter* keep2, bool replace) {
  // Becomes true when a connected output pin of an examined filter carries audio. With replace
  // false the graph is only looked at; with true each filter without an output pin is taken out
  // and its stream ended in a null renderer.
  bool hasSound = false;
  bool restart = true;
  int passes = 0;
  // Changing the graph makes the running enumeration stale, so each replacement starts a new pass.
  // The limit of 64 passes ends the loop should the graph keep changing.
  while (restart && passes++ < 64) {
    restart = false;
    IEnumFilters* filters = nullptr;
    if (FAILED(builder->EnumFilters(&filters)) || !filters) break;
    IBaseFilter* filter = nullptr;
    while (!restart && filters->Next(1, &filter, nullptr) == S_OK) {
      wchar_t name[kDirectShowFilterNameLength];
      // Null renderers are skipped by the first 13 characters of their name, so that those added
      // in earlier passes are not replaced again and numbered names match as well.
      if (IsSameFilter(filter, keep1) || IsSameFilter(filter, keep2) || !FilterName(filter, name) ||
          wcsncmp(name, L"Null Renderer", 13) == 0) {
        filter->Release();
        continue;
      }
      bool hasOutput = false;
      std::vector<IPin*> upstream;
      IEnumPins* pins = nullptr;
      if (SUCCEEDED(filter->EnumPins(&pins)) && pins) {
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
          PIN_DIRECTION direction = PINDIR_INPUT;
          pin->QueryDirection(&direction);
          if (direction == PINDIR_OUTPUT) {
            hasOutput = true;
            AM_MEDIA_TYPE type = {};
            if (pin->ConnectionMediaType(&type) == S_OK) {
              if (IsEqualGUID(type.majortype, MEDIATYPE_Audio)) hasSound = true;
              FreeMediaTypeFormat(&type);
            }
          } else if (!hasOutput) {
            // ConnectedTo adds a reference to the peer. The vector keeps it, since the pin is
            // needed after RemoveFilter has broken the connection; the loop at the end releases it
            // on every path.
            IPin* peer = nullptr;
            if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) upstream.push_back(peer);
          }
          pin->Release();
        }
        pins->Release();
      }
      if (!hasOutput && replace) {
        // A renderer the graph manager added for a stream our sinks did not
        // take: its stream ends in a Null Renderer instead, so that the graph
        // runs without showing or playing anything.
        builder->RemoveFilter(filter);
        for (IPin* peer : upstream) {
          IBaseFilter* nullRenderer = nullptr;
          if (FAILED(CoCreateInstance(kDecodeNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                      reinterpret_cast<void**>(&nullRenderer))) ||
              !nullRenderer)
            break;
          IPin* input = nullptr;
          const bool added = SUCCEEDED(builder->AddFilter(nullRenderer, L"Null Renderer")) &&
                             FindFilterPin(nullRenderer, false, PINDIR_INPUT, GUID_NULL, &input);
          if (added) {
            builder->ConnectDirect(peer, input, nullptr);
            input->Release();
          }
          nullRenderer->Release();
          if (!added) break;
        }
        restart = true;
      }
      for (IPin* peer : upstream) peer->Release();
      filter->Release();
    }
    filters->Release();
  }
  return hasSound;
}

bool BuildDirectShowDecodeGraph(LDirectShowGraph* graph, LFrameSourceRef* video, LSampleStreamRef* audio,
                                bool useFileSource) {
  if (!graph || graph->busy_ || graph->started_ || graph->videoSink_ || graph->audioSink_) return false;
  // busy_ is cleared only after both sinks are in the graph. A return before that leaves it set,
  // so that the graph cannot be started and the teardown does not try to stop it.
  graph->busy_ = 1;
  // The graph outlives this call: COM stays set up for the thread.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (!graph->builder_ && !graph->CreateManager()) return false;

  graph->videoSink_ = new (std::nothrow) LDirectShowVideoSink(graph->videoAvailable_, graph->videoStop_);
  if (!graph->videoSink_) return false;
  graph->videoSink_->AddRef();
  graph->videoSink_->SetName(L"Video Sink");
  graph->audioSink_ = new (std::nothrow) LDirectShowAudioSink(graph->audioAvailable_, graph->audioStop_);
  if (!graph->audioSink_) return false;
  graph->audioSink_->AddRef();
  graph->audioSink_->SetName(L"Audio Sink");
  // The sinks go in before anything is rendered, because the graph manager tries filters already
  // in the graph before it adds others, and so can end the streams in our sinks.
  if (!graph->videoSink_->AddToGraph(graph->builder_) || !graph->audioSink_->AddToGraph(graph->builder_) ||
      !graph->OnSinksAdded())
    return false;
  graph->busy_ = 0;

  HRESULT hr = E_FAIL;
  // RenderFile lets the graph manager choose the source filter. The other way loads the file into
  // the asynchronous reader and renders its output pins one by one; one that succeeds is enough.
  if (!useFileSource) {
    hr = graph->builder_->RenderFile(graph->path_, nullptr);
  } else {
    IBaseFilter* source = nullptr;
    IFileSourceFilter* file = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&source))) &&
        source && SUCCEEDED(source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(graph->path_, nullptr)) && SUCCEEDED(graph->builder_->AddFilter(source, L"File Source"))) {
      std::vector<IPin*> outputs;
      CollectFilterPins(false, PINDIR_OUTPUT, GUID_NULL, source, &outputs, true);
      for (IPin* pin : outputs)
        if (SUCCEEDED(graph->builder_->Render(pin))) hr = S_OK;
      ReleasePinList(&outputs);
    }
    if (file) file->Release();
    if (source) source->Release();
  }
  if (FAILED(hr)) return false;

  // The two not-rendered codes are success codes that pass the FAILED test, so each stream is
  // checked for its own.
  if (hr == VFW_S_VIDEO_NOT_RENDERED) {
    video->Reset();
  } else if (graph->videoSink_->IsPinConnected()) {
    LVideoFormat format;
    bool interlaced = false, bottomUp = false;
    if (!MediaTypeToImageInfo(&graph->videoSink_->ConnectionType(), &format, &interlaced, &bottomUp)) return false;
    const int64_t duration = GetUpstreamDuration(graph->videoSink_);
    // DirectShow counts in units of 100 ns, so 25,000,000 becomes 2500 ms.
    auto* source = new (std::nothrow) LDirectShowFrameSource(graph, format, static_cast<int32_t>(duration / 10000));
    if (!source) return false;
    LFrameSourceRef chain(source);
    // Remembered for StartDirectShowGraph, which corrects the format. pendingFrames_ is this
    // source too, unless a deinterlacer is put on top of it below.
    graph->pendingFrameSource_ = source;
    graph->pendingFrames_ = source;
    // The flip comes before the deinterlacer, which rebuilds odd rows: with an even height a flip
    // swaps odd and even rows, 480 rows sending row 0 to row 479.
    if (bottomUp) {
      LFrameSourceRef mirrored;
      CreateFlipFrameSource(&mirrored, chain, true);
      chain.Assign(mirrored);
    }
    if (interlaced) {
      auto* node = new (std::nothrow) LDeinterlaceFilter(chain);
      if (!node) return false;
      chain.Attach(node);
      graph->pendingFrames_ = node;
    }
    video->Assign(chain);
  }

  if (hr == VFW_S_AUDIO_NOT_RENDERED) {
    audio->Reset();
  } else if (graph->audioSink_->IsPinConnected()) {
    const AM_MEDIA_TYPE& type = graph->audioSink_->ConnectionType();
    auto* stream = new (std::nothrow)
        LDirectShowSampleStream(graph, GetMediaTypeSampleRate(&type), GetMediaTypeChannels(&type));
    if (!stream) return false;
    *audio = LSampleStreamRef::FromPointer(stream);
    graph->pendingStream_ = stream;
    graph->audioSink_->SetStreamChannels(stream->Channels());
  }

  if (!ReplaceDirectShowRenderers(graph->builder_, graph->videoSink_, graph->audioSink_, true))
    *audio = LSampleStreamRef::Error(L_STREAM_NO_AUDIO);
  return CheckDirectShowDecoders(graph);
}

// The video name may stand anywhere in the filter's name. The audio decoder is refused just for
// the two listed input subtypes and may handle others. A null name matches nothing.
bool IsRefusedDirectShowDecoder(const wchar_t* videoUpstream, const wchar_t* audioUpstream,
                                const GUID& audioInputSubtype) {
  if (videoUpstream && wcsstr(videoUpstream, kDirectShowRefusedVideoDecoder)) return true;
  return audioUpstream && wcsncmp(audioUpstream, kDirectShowRefusedAudioDecoder, kAudioDecoderPrefix) == 0 &&
         (IsEqualGUID(audioInputSubtype, kAc3Subtype) || IsEqualGUID(audioInputSubtype, kDtsSubtype));
}

// An audio sink that is missing or unconnected leaves its name empty, and an empty name matches no
// refused decoder.
bool CheckDirectShowDecoders(LDirectShowGraph* graph) {
  if (!graph) return false;
  wchar_t video[kDirectShowFilterNameLength] = {};
  if (graph->VideoSink()) graph->VideoSink()->GetUpstreamName(video);
  wchar_t audio[kDirectShowFilterNameLength] = {};
  GUID subtype = GUID_NULL;
  IBaseFilter* decoder = UpstreamFilter(graph->AudioSink());
  if (decoder && FilterName(decoder, audio)) {
    IPin* input = nullptr;
    // The refusal of audio depends on what the decoder is fed, so the subtype comes from its input
    // pin and not from the sink's connection, which carries the decoded sound.
    if (FindFilterPin(decoder, true, PINDIR_INPUT, GUID_NULL, &input)) {
      AM_MEDIA_TYPE type = {};
      if (SUCCEEDED(input->ConnectionMediaType(&type))) {
        subtype = type.subtype;
        FreeMediaTypeFormat(&type);
      }
      input->Release();
    }
  }
  if (decoder) decoder->Release();
  return !IsRefusedDirectShowDecoder(video, audio, subtype);
}

// ---- start and audio-only --------------------------------------------------------

bool StartDirectShowGraph(LDirectShowGraph* graph) {
  if (!graph || graph->busy_ || !graph->control_) return false;
  HRESULT hr = graph->control_->Run();
  if (hr == S_FALSE) hr = WaitForGraphState(graph->control_);
  if (FAILED(hr)) return false;

  if (graph->pendingFrames_ && graph->videoSink_) {
    HANDLE handles[2] = {graph->videoAvailable_, graph->videoStop_};
    WaitForMultipleObjects(2, handles, FALSE, kDirectShowStartWaitMs);
    // The wait may end by the stop event or by time as well, so the available event is checked on
    // its own.
    if (!IsHandleSignaled(graph->videoAvailable_)) return false;
    LVideoFormat format;
    bool interlaced = false, bottomUp = false;
    // The type is read again because a decoder can renegotiate it once data flows, after the build
    // took its first copy.
    if (!MediaTypeToImageInfo(&graph->videoSink_->ConnectionType(), &format, &interlaced, &bottomUp)) return false;
    LFrameSourceRef hold(graph->pendingFrames_);
    graph->pendingFrameSource_->SetOutputFormat(format);
    // The two pointers differ only when BuildDirectShowDecodeGraph put an LDeinterlaceFilter on
    // top, which is what makes the static_cast valid.
    if (graph->pendingFrames_ != graph->pendingFrameSource_)
      static_cast<LDeinterlaceFilter*>(graph->pendingFrames_)->SetOutputFormat(format);
    graph->pendingFrames_ = nullptr;
    graph->pendingFrameSource_ = nullptr;
  }

  if (graph->pendingStream_ && graph->audioSink_) {
    HANDLE handles[2] = {graph->audioAvailable_, graph->audioStop_};
    WaitForMultipleObjects(2, handles, FALSE, kDirectShowStartWaitMs);
    // Unlike for video, a wait that runs out is no failure here; the connected pin alone is
    // required.
    if (!graph->audioSink_->IsPinConnected()) return false;
    const AM_MEDIA_TYPE& type = graph->audioSink_->ConnectionType();
    graph->pendingStream_->SetFormat(GetMediaTypeSampleRate(&type), GetMediaTypeChannels(&type));
    graph->audioSink_->SetStreamChannels(graph->pendingStream_->Channels());
    graph->audioSink_->EnableChannelMapping();
    graph->pendingStream_ = nullptr;
  }
  graph->started_ = 1;
  return true;
}

// Three results: a stream that still has to be started, an error value when no sound was found in
// the graph, and an empty handle for other failures.
LSampleStreamRef OpenDirectShowAudioOnly(LDirectShowGraph* graph) {
  if (!graph || graph->busy_ || graph->started_ || !graph->builder_ || graph->audioSink_) return LSampleStreamRef();
  graph->audioSink_ = new (std::nothrow) LDirectShowAudioSink(graph->audioAvailable_, graph->audioStop_);
  if (!graph->audioSink_) return LSampleStreamRef();
  graph->audioSink_->AddRef();
  graph->audioSink_->SetName(L"Audio Sink");
  if (!graph->audioSink_->AddToGraph(graph->builder_) || !graph->ConnectAudioSink()) {
    // The failed sink is taken out and the field cleared before the search, so that it is neither
    // examined nor released twice.
    graph->audioSink_->RemoveFromGraph(graph->builder_);
    graph->audioSink_->Release();
    graph->audioSink_ = nullptr;
    // replace is false, so this only finds out whether there was sound that could not be connected
    // or none at all.
    const bool hasSound = ReplaceDirectShowRenderers(graph->builder_, graph->videoSink_, nullptr, false);
    return hasSound ? LSampleStreamRef() : LSampleStreamRef::Error(L_STREAM_NO_AUDIO);
  }
  if (!CheckDirectShowDecoders(graph)) return LSampleStreamRef();
  const AM_MEDIA_TYPE& type = graph->audioSink_->ConnectionType();
  auto* stream = new (std::nothrow)
      LDirectShowSampleStream(graph, GetMediaTypeSampleRate(&type), GetMediaTypeChannels(&type));
  if (!stream) return LSampleStreamRef();
  graph->pendingStream_ = stream;
  graph->audioSink_->SetStreamChannels(stream->Channels());
  return LSampleStreamRef::FromPointer(stream);
}

// ---- teardown ------------------------------------------------------------------

void ReleaseDirectShowGraph(LDirectShowGraph* graph) {
  if (!graph) return;
  if (!graph->busy_ && graph->control_) {
    // Streaming is stopped before the sinks go, since the graph's threads deliver into them;
    // S_FALSE means that the stop is still under way.
    if (graph->control_->Stop() == S_FALSE) WaitForGraphState(graph->control_);
  }
  LDirectShowFilter* sinks[2] = {graph->videoSink_, graph->audioSink_};
  for (LDirectShowFilter* sink : sinks) {
    if (!sink) continue;
    if (graph->builder_) sink->RemoveFromGraph(graph->builder_);
    sink->Release();
  }
  graph->videoSink_ = nullptr;
  graph->audioSink_ = nullptr;
  if (graph->node_) {
    if (graph->builder_) graph->node_->RemoveFromGraph(graph->builder_);
    graph->node_->ReleaseNode();
    graph->node_ = nullptr;
  }
  if (graph->builder_) RemoveAllFilters(graph->builder_);
  if (graph->control_) graph->control_->Release();
  if (graph->seeking_) graph->seeking_->Release();
  if (graph->builder_) graph->builder_->Release();
  // Cleared fields make a second call do nothing, as when InitDirectShowGraph has failed and the
  // destructor follows.
  graph->control_ = nullptr;
  graph->seeking_ = nullptr;
  graph->builder_ = nullptr;
  // Closed after the sinks are released, because the sinks were given these handles.
  HANDLE* events[4] = {&graph->videoAvailable_, &graph->videoStop_, &graph->audioAvailable_, &graph->audioStop_};
  for (HANDLE* event : events) {
    if (*event) CloseHandle(*event);
    *event = nullptr;
  }
}

// ---- the openers of the video dispatch -----------------------------------------

namespace {

// Members not listed, waitMs among them, take the defaults of the type.
LDirectShowOpenSteps g_openSteps = {BuildDirectShowDecodeGraph, StartDirectShowGraph};

// What an opening on its own thread hands back. The thread holds it too:
// when the caller has stopped waiting, the thread lets it go when (if ever)
// the opening ends.
struct LDirectShowOpening {
  // A copy, because after a timeout the thread can outlive the caller's string.
  std::wstring path;
  LFrameSourceRef video;
  LSampleStreamRef audio;
  int32_t duration = 0;
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~LDirectShowOpening() {
    if (done) CloseHandle(done);
  }
};

// Runs |open| on a thread of its own, in an apartment of its own that stays
// set up for the graph it makes, and waits at most the steps' wait. Null
// when the opening did not end in time or could not be started.
template <typename Open>
std::shared_ptr<LDirectShowOpening> OpenBounded(const wchar_t* path, Open open) {
  std::shared_ptr<LDirectShowOpening> opening(new (std::nothrow) LDirectShowOpening());
  if (!opening || !opening->done) return nullptr;
  opening->path = path ? path : L"";
  try {
    std::thread([opening, open] {
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      open(opening.get());
      // Signalled after open has stored its results, so a caller woken by the event may read them.
      SetEvent(opening->done);
    }).detach();
  } catch (...) {
    return nullptr;
  }
  if (WaitForSingleObject(opening->done, g_openSteps.waitMs) == WAIT_OBJECT_0) return opening;
  LogTextWithSuffix(L"DirectShow: the file did not open in time and is left unopened: ", opening->path.c_str());
  return nullptr;
}

void OpenGraphOnThisThread(const wchar_t* path, LFrameSourceRef* video, LSampleStreamRef* audio) {
  // The first attempt uses RenderFile, the second the file source. Each takes a new graph, since
  // BuildDirectShowDecodeGraph refuses one that already has sinks.
  for (int attempt = 0; attempt < 2; ++attempt) {
    ResetHandles(video, audio);
    if (!path || !*path) return;
    LDirectShowGraph* graph = new (std::nothrow) LDirectShowGraph(path);
    if (!graph) return;
    graph->AddRef();
    // A picture is required: a file with sound alone fails both attempts and leaves both handles
    // reset.
    const bool ok = g_openSteps.build(graph, video, audio, attempt == 1) && video->IsGood() && g_openSteps.start(graph);
    if (!ok) ResetHandles(video, audio);
    graph->Release();
    if (ok) return;
  }
}

LSampleStreamRef OpenAudioOnThisThread(const wchar_t* path);
int32_t GetDurationOnThisThread(const wchar_t* path);

}  // namespace

// Returns the steps in force before, so that the caller can put them back; null restores the
// built-in ones.
LDirectShowOpenSteps SetDirectShowOpenSteps(const LDirectShowOpenSteps* steps) {
  const LDirectShowOpenSteps old = g_openSteps;
  g_openSteps = steps ? *steps : LDirectShowOpenSteps{BuildDirectShowDecodeGraph, StartDirectShowGraph};
  return old;
}

void OpenWithDirectShow(const wchar_t* path, LFrameSourceRef* video, LSampleStreamRef* audio) {
  ResetHandles(video, audio);
  if (!path || !*path) return;
  std::shared_ptr<LDirectShowOpening> opening = OpenBounded(path, [](LDirectShowOpening* o) {
    OpenGraphOnThisThread(o->path.c_str(), &o->video, &o->audio);
  });
  if (!opening) return;
  // The handles move out: the graph is never let go on the opening's thread.
  video->Assign(opening->video);
  audio->Assign(opening->audio);
  opening->video.Reset();
  opening->audio.Reset();
}

LSampleStreamRef OpenDirectShowAudio(const wchar_t* path) {
  std::shared_ptr<LDirectShowOpening> opening =
      OpenBounded(path, [](LDirectShowOpening* o) { o->audio = OpenAudioOnThisThread(o->path.c_str()); });
  if (!opening) return LSampleStreamRef();
  LSampleStreamRef stream = opening->audio;
  opening->audio.Reset();
  return stream;
}

// Milliseconds; 0 when the duration is unknown or the probe did not end in time.
int32_t GetDirectShowDuration(const wchar_t* path) {
  std::shared_ptr<LDirectShowOpening> opening =
      OpenBounded(path, [](LDirectShowOpening* o) { o->duration = GetDurationOnThisThread(o->path.c_str()); });
  return opening ? opening->duration : 0;
}

namespace {

LSampleStreamRef OpenAudioOnThisThread(const wchar_t* path) {
  auto* node = new (std::nothrow) LDirectShowFileNode(path ? path : L"");
  if (!node) return LSampleStreamRef();
  if (node->IsEmpty()) {
    delete node;
    return LSampleStreamRef();
  }
  LDirectShowGraph* graph = new (std::nothrow) LDirectShowGraph(node);
  // The node belongs to the graph once its constructor has run, so it is deleted here just when
  // there is no graph.
  if (!graph) {
    delete node;
    return LSampleStreamRef();
  }
  graph->AddRef();
  LSampleStreamRef stream = OpenDirectShowAudioOnly(graph);
  // A bad stream, such as the one for no sound, goes back unchanged; one whose graph fails to
  // start becomes an empty handle.
  if (!stream.IsBad() && !StartDirectShowGraph(graph)) stream.Reset();
  graph->Release();
  return stream;
}

// The probe's sink takes any decoded stream; a byte stream would connect
// straight to the file source, which cannot tell a duration.
class LDirectShowProbeSink : public LDirectShowSinkFilter {
 public:
  LDirectShowProbeSink(HANDLE available, HANDLE stop) : LDirectShowSinkFilter(available, stop) {}
  bool AcceptsType(const AM_MEDIA_TYPE* type) override { return !IsEqualGUID(type->majortype, MEDIATYPE_Stream); }
};

// Connects a probe sink to the file and asks upstream for the length; the graph is never run.
// Every failure gives 0.
int32_t GetDurationOnThisThread(const wchar_t* path) {
  LComInit com;
  IGraphBuilder* builder = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&builder))) ||
      !builder)
    return 0;
  int64_t duration = 0;
  HANDLE available = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    // The inner scope destroys the node while the builder still exists.
    LDirectShowFileNode node(path ? path : L"");
    auto* sink = new (std::nothrow) LDirectShowProbeSink(available, stop);
    if (sink) {
      sink->AddRef();
      sink->SetName(L"Probe Sink");
      if (!node.IsEmpty() && node.AddToGraph(builder) && sink->AddToGraph(builder) &&
          node.ConnectTo(builder, sink, GUID_NULL, false))
        duration = GetUpstreamDuration(sink);
      sink->RemoveFromGraph(builder);
      node.RemoveFromGraph(builder);
      sink->Release();
    }
    RemoveAllFilters(builder);
  }
  builder->Release();
  CloseHandle(available);
  CloseHandle(stop);
  // 100 ns units rounded to the nearest millisecond: 25,006,000 gives 2501 and 25,004,000 gives
  // 2500.
  return duration > 0 ? static_cast<int32_t>((duration + 5000) / 10000) : 0;
}

}  // namespace
