// The AVI encode graph: the writer filter, the graph with its two variants,
// the sinks over it and the opening of the output.
#include "media/LDirectShowEncodeGraph.h"

#include <amvideo.h>
#include <dvdmedia.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "gen/LCancelCheck.h"
#include "gen/LString.h"
#include "media/LDirectShowDevices.h"
#include "media/LEncodedPacket.h"

// Encodes video and optional sound into an AVI file through a DirectShow filter graph. Frames and
// samples enter through sinks, which push them into source filters; video passes a compressor or
// DV encoder, and both streams end in the writer filter. A graph object owns these filters, and
// its subclasses differ in how ConnectVideo joins source and writer. Sinks are created first, then
// the graph runs, and stopping it completes the file. Each sink holds a reference to the graph,
// which keeps it alive after the opening functions have released theirs.
const wchar_t kDirectShowOutputNotAvailable[] = L"DirectShow video output is not available.";

namespace {

const CLSID kColorSpaceConverter = {0x1643E180, 0x90F5, 0x11CE, {0x97, 0xD5, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
const CLSID kDvVideoEncoder = {0x13AA3650, 0xBB6F, 0x11D0, {0xAF, 0xB9, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42}};
const IID kDvEncoderSettingsIid = {0xD18E17A0, 0xAACB, 0x11D0, {0xAF, 0xB0, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42}};

// The DV encoder's settings interface (format, DV kind, resolution).
struct LDvEncoderSettings : public IUnknown {
  // COM calls these methods by their position after the three of IUnknown, so their order and
  // signatures must not change.
  virtual HRESULT STDMETHODCALLTYPE GetFormatResolution(int* videoFormat, int* dvFormat, int* resolution, BYTE withInfo,
                                                        void* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE PutFormatResolution(int videoFormat, int dvFormat, int resolution, BYTE withInfo,
                                                        void* info) = 0;
};

constexpr int kDvNtsc = 2000;
constexpr int kDvPal = 2001;
constexpr int kDvStandard = 2007;  // DVSD
constexpr int kDvFullSize = 2012;  // 720 x 480

const wchar_t kNoCompressor[] = L"The chosen video compressor is not installed.";
const wchar_t kCompressorRefused[] = L"The video compressor does not accept the video.";
const wchar_t kNoDvEncoder[] = L"The DV encoder is not available.";
const wchar_t kDvSizeRefused[] = L"DV video must be 720 x 480, 720 x 576 or 640 x 480 at 4:3.";
const wchar_t kAudioRefused[] = L"The sound could not be connected to the AVI writer.";
const wchar_t kNotStarted[] = L"The DirectShow graph could not be started.";

// The cast selects the IPin base of LInPin, which is what the graph's connection calls take.
IPin* AsPin(LInPin* pin) { return static_cast<IPin*>(pin); }

}  // namespace

// ---- the AVI writer filter --------------------------------------------------------

LDirectShowAviWriterFilter::LDirectShowAviWriterFilter(const wchar_t* path) {
  SetName(L"AVI Writer");
  // The order of the two pins fixes their meaning: index 0 takes video and index 1 takes sound, in
  // CheckType, PinEnumMediaTypes and PinReceive alike.
  AddInputPin(false);
  AddInputPin(false);
  file_ = new (std::nothrow) LMuxFileStream();
  if (!file_) return;
  file_->AddRef();
  // On failure writer_ stays null, and Run and PinReceive then refuse to work.
  if (!path || !file_->Create(path)) return;
  writer_.reset(new (std::nothrow) LAviWriter(file_));
}

LDirectShowAviWriterFilter::~LDirectShowAviWriterFilter() {
  // A file whose header was never written is of no use: it goes.
  const bool complete = writer_ && videoStream_ >= 0 && (closed_ || writer_->Close());
  // The writer was built on file_, so it goes before the file is closed, discarded or released.
  writer_.reset();
  if (file_) {
    if (complete)
      file_->Close();
    else if (file_->IsOpen())
      file_->Discard();
    file_->Release();
  }
}

// Checks the major type, the format type and the size of the format block, so that later code can
// read a VIDEOINFOHEADER or PCMWAVEFORMAT from it. The subtype is not checked, which leaves the
// choice of codec to the filter upstream.
HRESULT LDirectShowAviWriterFilter::CheckType(const AM_MEDIA_TYPE* type, int index) const {
  if (!type) return E_POINTER;
  if (index == 0)
    return type->majortype == MEDIATYPE_Video && type->formattype == FORMAT_VideoInfo && type->pbFormat &&
                   type->cbFormat >= sizeof(VIDEOINFOHEADER)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  if (index == 1)
    return type->majortype == MEDIATYPE_Audio && type->formattype == FORMAT_WaveFormatEx && type->pbFormat &&
                   type->cbFormat >= sizeof(PCMWAVEFORMAT)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  return VFW_E_TYPE_NOT_ACCEPTED;
}

// A pin that already has a peer refuses a second one. The end-of-stream mark is cleared so that a
// pin joined again, as ReconnectAudio does with the sound, starts afresh.
HRESULT LDirectShowAviWriterFilter::PinReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type, LInPin* pin) {
  const int index = PinIndex(pin);
  if (index < 0 || !connector) return E_POINTER;
  if (pin->Peer()) return VFW_E_ALREADY_CONNECTED;
  const HRESULT check = CheckType(type, index);
  if (check != S_OK) return check;
  const HRESULT hr = pin->SetConnection(connector, type);
  if (FAILED(hr)) return hr;
  endOfStream_[index] = 0;
  return S_OK;
}

HRESULT LDirectShowAviWriterFilter::PinDisconnect(LInPin* pin) {
  if (!pin) return E_POINTER;
  if (!pin->Peer()) return S_FALSE;
  pin->ClearConnection();
  return S_OK;
}

// On a connected pin this does more than answer: an accepted type is also stored as the
// connection's new type, so a format change in mid-stream takes effect here.
HRESULT LDirectShowAviWriterFilter::PinQueryAccept(const AM_MEDIA_TYPE* type, LInPin* pin) {
  const int index = PinIndex(pin);
  if (index < 0) return S_FALSE;
  if (CheckType(type, index) != S_OK) return S_FALSE;
  if (pin->Peer()) {
    IPin* peer = pin->Peer();
    // The extra reference keeps the peer alive should replacing the connection drop the pin's own.
    peer->AddRef();
    const HRESULT hr = pin->SetConnection(peer, type);
    peer->Release();
    if (FAILED(hr)) return S_FALSE;
  }
  return S_OK;
}

HRESULT LDirectShowAviWriterFilter::PinEnumMediaTypes(IEnumMediaTypes** types, LInPin* pin) {
  if (!types) return E_POINTER;
  const int index = PinIndex(pin);
  if (index < 0) return E_FAIL;
  // The list names only the major type, with GUID_NULL as subtype; the format itself is proposed
  // by the other side and judged by CheckType.
  auto* list = new (std::nothrow) LEnumMediaTypes(index == 0 ? MEDIATYPE_Video : MEDIATYPE_Audio, GUID_NULL);
  if (!list) return E_OUTOFMEMORY;
  list->AddRef();
  *types = list;
  return S_OK;
}

HRESULT LDirectShowAviWriterFilter::PinEndOfStream(LInPin* pin) {
  const int index = PinIndex(pin);
  if (index >= 0) endOfStream_[index] = 1;
  return S_OK;
}

// Declares the streams and writes the header on the first run only. Once videoStream_ is set, a
// later run, such as the one after ReconnectAudio, goes straight to the base class and continues
// the same file.
HRESULT STDMETHODCALLTYPE LDirectShowAviWriterFilter::Run(REFERENCE_TIME start) {
  if (state_ != L_DIRECTSHOW_RUNNING && videoStream_ < 0) {
    if (!writer_ || !IsVideoConnected()) return E_FAIL;
    const AM_MEDIA_TYPE& video = VideoInput()->MediaType();
    const BITMAPINFOHEADER* header = GetMediaTypeBitmapHeader(&video);
    if (!header) return E_FAIL;
    REFERENCE_TIME duration = 0;
    double fps = GetMediaTypeFrameRate(&video, &duration);
    // Written as a negated comparison so that NaN falls back to 30 as well as zero and negative
    // rates.
    if (!(fps >= 0.01)) fps = 30.0;
    const int32_t stream = writer_->SetVideoFormat(*header, fps);
    if (stream < 0) return E_FAIL;
    videoStream_ = stream;
    if (IsAudioConnected()) {
      const AM_MEDIA_TYPE& audio = AudioInput()->MediaType();
      if (audio.formattype != FORMAT_WaveFormatEx || audio.cbFormat < sizeof(PCMWAVEFORMAT) || !audio.pbFormat)
        return E_FAIL;
      // The extra bytes are taken only as far as the format block holds them.
      alignas(8) uint8_t block[1024 + sizeof(WAVEFORMATEX)] = {};
      // A longer format block is cut to the size of the local buffer; the checks above guarantee
      // at least a PCMWAVEFORMAT.
      const ULONG n = std::min<ULONG>(audio.cbFormat, sizeof(block));
      std::memcpy(block, audio.pbFormat, n);
      auto* wave = reinterpret_cast<WAVEFORMATEX*>(block);
      // A PCMWAVEFORMAT has 16 bytes and ends before cbSize, so that field is set to zero.
      // Otherwise the claim is limited to what was copied: a block of 50 bytes with cbSize 40
      // leaves 50 - 18 = 32.
      if (n < sizeof(WAVEFORMATEX))
        wave->cbSize = 0;
      else
        wave->cbSize = static_cast<WORD>(std::min<ULONG>(wave->cbSize, n - sizeof(WAVEFORMATEX)));
      audioStream_ = writer_->SetAudioFormat(wave);
      if (audioStream_ < 0) return E_FAIL;
    }
    // The header describes every stream, so it is written after both have been declared and before
    // any packet.
    if (!writer_->WriteHeader()) return E_FAIL;
  }
  return LDirectShowFilter::Run(start);
}

HRESULT STDMETHODCALLTYPE LDirectShowAviWriterFilter::Pause() { return LDirectShowFilter::Pause(); }

HRESULT STDMETHODCALLTYPE LDirectShowAviWriterFilter::Stop() {
  // The file is completed only if a stream was declared, it is not closed yet and video is still
  // connected. With holdOpen_ set the filter merely stops, which lets ReconnectAudio restart it on
  // the same file.
  if (holdOpen_ || videoStream_ < 0 || closed_ || !IsVideoConnected()) return LDirectShowFilter::Stop();
  // The writer finishes first because it still writes through file_.
  if (!writer_ || !writer_->Close()) return E_FAIL;
  closed_ = file_ && file_->Close();
  if (!closed_) return E_FAIL;
  return LDirectShowFilter::Stop();
}

// Turns a sample into a packet for the stream of its pin. Samples are refused before Run has
// declared that stream and after the file has been closed.
HRESULT LDirectShowAviWriterFilter::PinReceive(IMediaSample* sample, LInPin* pin) {
  if (!sample) return E_POINTER;
  if (!pin || !IsVideoConnected()) return E_FAIL;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return E_FAIL;
  const int index = PinIndex(pin);
  if (index < 0) return S_OK;
  const int32_t stream = index == 0 ? videoStream_ : audioStream_;
  if (stream < 0 || !writer_ || closed_) return E_FAIL;
  LEncodedPacket packet;
  InitPacket(&packet);
  REFERENCE_TIME start = 0, end = 0;
  // Sample times count units of 100 ns, hence the time base below: a start of 10000000 is one
  // second. A sample without a time takes defaultStart_.
  packet.pts = SUCCEEDED(sample->GetTime(&start, &end)) ? start : defaultStart_;
  packet.timeBase = LRational{1, 10000000};
  // A length beyond the sample's buffer is refused, not read past.
  const long length = sample->GetActualDataLength();
  if (length < 0 || length > sample->GetSize()) return E_FAIL;
  packet.size = static_cast<uint32_t>(length);
  packet.data = data;
  if (sample->IsSyncPoint() == S_OK) packet.flags |= L_PACKET_KEY;
  const bool written = writer_->WritePacket(&packet, stream);
  // The data belongs to the sample, so the packet lets go of it once it has been written.
  packet.data = nullptr;
  packet.size = 0;
  return written ? S_OK : E_FAIL;
}

// ---- the writer's node --------------------------------------------------------------

LDirectShowWriterNode::LDirectShowWriterNode(const wchar_t* path) {
  // The node holds one reference of its own, so the filter outlives its removal from the graph
  // until the node is destroyed.
  filter_ = new (std::nothrow) LDirectShowAviWriterFilter(path);
  if (filter_) filter_->AddRef();
}

LDirectShowWriterNode::~LDirectShowWriterNode() {
  if (filter_) filter_->Release();
}

bool LDirectShowWriterNode::AddToGraph(IGraphBuilder* graph) { return filter_ && filter_->AddToGraph(graph); }
bool LDirectShowWriterNode::RemoveFromGraph(IGraphBuilder* graph) { return filter_ && filter_->RemoveFromGraph(graph); }
bool LDirectShowWriterNode::GetFilter(IBaseFilter** filter) { return filter_ && filter_->GetFilter(filter); }

// ---- sinks over the graph -----------------------------------------------------------

namespace {

class LDirectShowGraphVideoSink : public LVideoSink {
 public:
  LDirectShowGraphVideoSink(LDirectShowEncodeGraph* graph, const LVideoFormat& format) : graph_(graph) {
    // This reference keeps the graph, and with it the filters, alive for as long as the sink
    // exists.
    graph_->AddRef();
    format_ = format;
  }
  ~LDirectShowGraphVideoSink() override { graph_->Release(); }

  // The times advance only when the graph has accepted the frame, so a failed frame leaves them at
  // the last good one.
  bool WriteFrame(LCancelCheck*, LVideoFrame* frame) override {
    if (!frame || !graph_->DeliverVideoFrame(*frame)) return false;
    lastFrameTime_ = frame->time;
    length_ = frame->time;
    return true;
  }
  // Stopping the graph writes the index.
  bool Finish(LCancelCheck*) override { return graph_->Stop(); }

 private:
  LDirectShowEncodeGraph* graph_;
};

class LDirectShowGraphAudioSink : public LSampleSink {
 public:
  LDirectShowGraphAudioSink(LDirectShowEncodeGraph* graph, int32_t rate, int channels)
      : LSampleSink(rate, channels),
        graph_(graph) {
    graph_->AddRef();
  }
  ~LDirectShowGraphAudioSink() override { graph_->Release(); }

  // DeliverAudio returns no result, so framesWritten_ counts the frames handed over rather than
  // those known to be written.
  void Write(const float* samples, int frames) override {
    graph_->DeliverAudio(samples, frames);
    framesWritten_ += frames;
  }

 private:
  LDirectShowEncodeGraph* graph_;
};

}  // namespace

// ---- the graph ------------------------------------------------------------------------

LDirectShowEncodeGraph::LDirectShowEncodeGraph(const wchar_t* path) {
  // Builds everything in order, each step depending on the one before: COM, the writer with its
  // open file, the filter graph, the control interface. A failure leaves the object alive with
  // failed_ and a text set, so callers test HasFailed rather than expect an exception.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE, for a thread already initialised, also counts as success and needs its own
  // CoUninitialize. If the thread uses another mode the call fails, and the destructor must then
  // not uninitialise.
  comStarted_ = SUCCEEDED(com);
  writer_.reset(new (std::nothrow) LDirectShowWriterNode(path));
  bool ok = writer_ && Writer() && Writer()->IsFileOpen();
  if (ok)
    ok = SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    reinterpret_cast<void**>(&graph_))) &&
         graph_;
  if (ok) ok = writer_->AddToGraph(graph_);
  if (ok) ok = SUCCEEDED(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_))) && control_;
  if (ok) {
    IMediaFilter* media = nullptr;
    ok = SUCCEEDED(graph_->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&media))) && media;
    if (ok) {
      // Without a reference clock the graph does not pace samples by their time stamps but handles
      // them as fast as they arrive.
      media->SetSyncSource(nullptr);
      media->Release();
    }
  }
  if (!ok) {
    failed_ = true;
    failureText_ = kDirectShowOutputNotAvailable;
    // After a failure both pointers are null, which the other methods rely on to refuse work.
    if (control_) control_->Release();
    control_ = nullptr;
    if (graph_) {
      if (writer_) writer_->RemoveFromGraph(graph_);
      graph_->Release();
    }
    graph_ = nullptr;
  }
}

// Tears down in a fixed order: the graph stops before its filters are taken out, the interfaces
// are released next, and COM is left last because every step before still needs it. Releasing the
// writer may still complete or discard the file.
LDirectShowEncodeGraph::~LDirectShowEncodeGraph() {
  if (control_) control_->Stop();
  if (graph_) {
    if (video_) video_->RemoveFromGraph(graph_);
    if (audio_) audio_->RemoveFromGraph(graph_);
    if (writer_) writer_->RemoveFromGraph(graph_);
    RemoveAllFilters(graph_);
  }
  if (video_) video_->Release();
  if (audio_) audio_->Release();
  if (control_) control_->Release();
  if (graph_) graph_->Release();
  writer_.reset();
  if (comStarted_) CoUninitialize();
}

bool LDirectShowEncodeGraph::AddFilter(IBaseFilter* filter, const wchar_t* name) {
  return graph_ && filter && SUCCEEDED(graph_->AddFilter(filter, name));
}

void LDirectShowEncodeGraph::RemoveFilter(IBaseFilter* filter) {
  if (!graph_ || !filter) return;
  // Both directions are disconnected before the removal, so that no neighbour keeps a connection
  // to the departing filter.
  DisconnectFilterPins(graph_, filter, GUID_NULL, PINDIR_INPUT);
  DisconnectFilterPins(graph_, filter, GUID_NULL, PINDIR_OUTPUT);
  graph_->RemoveFilter(filter);
}

// One video sink per graph, created before it runs: a second call finds video_ set and is refused.
// On failure the source filter is removed and video_ is null again, so another attempt is
// possible.
LVideoSinkRef LDirectShowEncodeGraph::CreateVideoSink(const LVideoFormat& format, uint32_t flags) {
  if (failed_ || running_ || !graph_ || !Writer() || video_) return LVideoSinkRef(L_SOURCE_UPSTREAM_FAILED);
  video_ = new (std::nothrow) LDirectShowVideoSourceFilter(format.frameFormat, format.frameRate, flags);
  if (!video_) return LVideoSinkRef(L_SOURCE_UPSTREAM_FAILED);
  video_->AddRef();
  if (!video_->AddToGraph(graph_)) {
    video_->Release();
    video_ = nullptr;
    failureText_ = kDirectShowOutputNotAvailable;
    return LVideoSinkRef(L_SOURCE_UPSTREAM_FAILED);
  }
  // ConnectVideo is supplied by the subclass, which also sets the failure text for a refused
  // connection.
  if (!ConnectVideo()) {
    video_->RemoveFromGraph(graph_);
    video_->Release();
    video_ = nullptr;
    return LVideoSinkRef(L_SOURCE_UPSTREAM_FAILED);
  }
  LVideoFormat delivered = format;
  // The sink reports the format and rate the source filter holds after connecting, not the ones
  // requested, since they may differ.
  delivered.frameFormat = video_->SourceFormat();
  delivered.frameRate = video_->FrameRate();
  LVideoSinkRef sink;
  sink.Attach(new (std::nothrow) LDirectShowGraphVideoSink(this, delivered));
  return sink;
}

// Follows the rules of CreateVideoSink, but the sound needs no subclass: the source joins the
// writer directly.
LSampleSinkRef LDirectShowEncodeGraph::CreateAudioSink(const LAudioFormat& format) {
  if (failed_ || running_ || !graph_ || !Writer() || audio_) return LSampleSinkRef();
  audio_ = new (std::nothrow) LDirectShowAudioSourceFilter(format);
  if (!audio_) return LSampleSinkRef();
  audio_->AddRef();
  if (!audio_->IsUsable() || !audio_->AddToGraph(graph_) || !ConnectAudio()) {
    audio_->RemoveFromGraph(graph_);
    audio_->Release();
    audio_ = nullptr;
    failureText_ = kAudioRefused;
    return LSampleSinkRef();
  }
  AM_MEDIA_TYPE type = {};
  // These defaults, mono at 44100, apply only if the connection's type cannot be read. Otherwise
  // the sink takes the rate and channels the two filters agreed on.
  int32_t rate = 44100;
  int channels = 1;
  if (audio_->ConnectionMediaType(&type) == S_OK) {
    rate = GetMediaTypeSampleRate(&type);
    channels = GetMediaTypeChannels(&type);
    // ConnectionMediaType hands over a copy of the format block that the caller must free.
    FreeMediaTypeFormat(&type);
  }
  return LSampleSinkRef::FromPointer(new (std::nothrow) LDirectShowGraphAudioSink(this, rate, channels));
}

bool LDirectShowEncodeGraph::ConnectAudio() {
  LDirectShowAviWriterFilter* writer = Writer();
  if (!graph_ || !audio_ || !writer || !writer->AudioInput()) return false;
  IPin* output = audio_->GetOutputPin();
  if (!output) return false;
  // ConnectDirect puts no other filter in between, so the writer must accept the source's own type
  // or the call fails.
  return SUCCEEDED(graph_->ConnectDirect(output, AsPin(writer->AudioInput()), nullptr));
}

bool LDirectShowEncodeGraph::Run() {
  if (failed_ || running_ || !control_) return false;
  if (FAILED(control_->Run())) {
    failureText_ = kNotStarted;
    return false;
  }
  running_ = true;
  return true;
}

// True means that a running graph was stopped and the writer reports its file closed. A second
// call returns false because running_ is already cleared.
bool LDirectShowEncodeGraph::Stop() {
  if (!control_) return false;
  const bool wasRunning = running_;
  running_ = false;
  control_->Stop();
  LDirectShowAviWriterFilter* writer = Writer();
  return wasRunning && writer && writer->IsClosed();
}

bool LDirectShowEncodeGraph::DeliverVideoFrame(const LVideoFrame& frame) {
  if (!running_ || !video_) return false;
  return video_->DeliverFrame(frame) == L_PUSH_DELIVERED;
}

// Rebuilds the link from the sound source to the writer in mid-recording. failed_ is raised first
// and lowered only after full success, so any failure on the way leaves it set and DeliverAudio
// drops the sound from then on.
bool LDirectShowEncodeGraph::ReconnectAudio() {
  failed_ = true;
  LDirectShowAviWriterFilter* writer = Writer();
  if (!writer || !control_) return false;
  // The graph stops only to reconnect: the file stays open.
  writer->HoldFileOpen(true);
  bool ok = SUCCEEDED(control_->Stop());
  if (ok) {
    // Both ends are disconnected, since the writer's pin refuses a new connection while it still
    // has a peer.
    DisconnectFilterPins(graph_, static_cast<IBaseFilter*>(audio_), GUID_NULL, PINDIR_OUTPUT);
    graph_->Disconnect(AsPin(writer->AudioInput()));
    ok = ConnectAudio() && SUCCEEDED(control_->Run());
  }
  // The hold ends on failure too; otherwise a later Stop could not complete the file.
  writer->HoldFileOpen(false);
  if (ok) failed_ = false;
  return ok;
}

void LDirectShowEncodeGraph::DeliverAudio(const float* samples, int frames) {
  if (failed_ || !running_ || !audio_) return;
  // Only L_PUSH_FAILED leads to a reconnection. The same samples are then sent once more, and
  // there is no further attempt if that fails as well.
  if (audio_->DeliverSamples(samples, frames) != L_PUSH_FAILED) return;
  if (ReconnectAudio()) audio_->DeliverSamples(samples, frames);
}

// ---- the compressor variant --------------------------------------------------------

namespace {

bool BindFromSystem(const wchar_t* displayName, IBaseFilter** filter) {
  return BindVideoCompressor(displayName, filter);
}

}  // namespace

LDirectShowCompressorGraph::LDirectShowCompressorGraph(const wchar_t* path, const wchar_t* moniker,
                                                       LCompressorBinder binder)
    : LDirectShowEncodeGraph(path),
      binder_(binder ? binder : BindFromSystem) {
  // With a null or empty moniker the object is still built; ConnectVideo then fails with
  // kNoCompressor.
  if (moniker) CopyStringBoundedW(moniker, moniker_, 260);
}

// Joins source, compressor and writer. The source is first connected to the compressor as it is;
// if that fails, a colour space converter is put between them. On failure the filters added here
// leave the graph again, so that CreateVideoSink can drop the source.
bool LDirectShowCompressorGraph::ConnectVideo() {
  usedConverter_ = false;
  IBaseFilter* compressor = nullptr;
  if (!graph_ || !video_ || !moniker_[0] || !binder_(moniker_, &compressor) || !compressor) {
    failureText_ = kNoCompressor;
    return false;
  }
  if (!AddFilter(compressor, L"Compressor")) {
    compressor->Release();
    failureText_ = kNoCompressor;
    return false;
  }
  // The state is loaded before any pin is connected, so the formats are negotiated with it in
  // place.
  LoadCompressorState(compressor, stateEnv_);
  IBaseFilter* converter = nullptr;
  bool ok = false;
  // This pin is not released here, unlike those FindFilterPin returns, which each carry a
  // reference.
  IPin* source = video_->GetOutputPin();
  IPin* input = nullptr;
  if (source && FindFilterPin(compressor, false, PINDIR_INPUT, GUID_NULL, &input)) {
    ok = SUCCEEDED(graph_->Connect(source, input));
    if (!ok &&
        SUCCEEDED(CoCreateInstance(kColorSpaceConverter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&converter))) &&
        converter && AddFilter(converter, L"Color Space Converter")) {
      IPin* converterIn = nullptr;
      IPin* converterOut = nullptr;
      ok = FindFilterPin(converter, false, PINDIR_INPUT, GUID_NULL, &converterIn) &&
           SUCCEEDED(graph_->Connect(source, converterIn)) &&
           FindFilterPin(converter, false, PINDIR_OUTPUT, GUID_NULL, &converterOut) &&
           SUCCEEDED(graph_->Connect(converterOut, input));
      usedConverter_ = ok;
      if (converterIn) converterIn->Release();
      if (converterOut) converterOut->Release();
    }
    input->Release();
  }
  if (ok) {
    IPin* output = nullptr;
    ok = FindFilterPin(compressor, false, PINDIR_OUTPUT, MEDIATYPE_Video, &output) &&
         SUCCEEDED(graph_->ConnectDirect(output, AsPin(Writer()->VideoInput()), nullptr));
    if (output) output->Release();
  }
  if (!ok) {
    RemoveFilter(compressor);
    if (converter) RemoveFilter(converter);
    failureText_ = kCompressorRefused;
  }
  // The graph holds its own references to the filters it kept, so the local ones are released on
  // success and failure alike.
  if (converter) converter->Release();
  compressor->Release();
  return ok;
}

// ---- the DV variant --------------------------------------------------------------------

LDirectShowDvGraph::LDirectShowDvGraph(const wchar_t* path) : LDirectShowEncodeGraph(path) {}

// Returns 0 for any size the encoder is not given. A 640 x 480 picture also needs a display aspect
// of exactly 4:3, because the size alone does not settle the shape.
int LDirectShowDvGraph::VideoFormatFor(const LImageInfo& source) {
  if (source.width == 720 && source.height == 480) return kDvNtsc;
  if (source.width == 720 && source.height == 576) return kDvPal;
  if (source.width == 640 && source.height == 480) {
    const LAspectRatio display = source.GetDisplayAspectRatio();
    if (display.numerator == 4 && display.denominator == 3) return kDvNtsc;
  }
  return 0;
}

bool LDirectShowDvGraph::ConnectVideo() {
  if (!graph_ || !video_) return false;
  const int videoFormat = VideoFormatFor(video_->SourceFormat());
  if (!videoFormat) {
    failureText_ = kDvSizeRefused;
    return false;
  }
  IBaseFilter* encoder = nullptr;
  if (FAILED(CoCreateInstance(kDvVideoEncoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&encoder))) ||
      !encoder) {
    failureText_ = kNoDvEncoder;
    return false;
  }
  if (!AddFilter(encoder, L"DV Encoder")) {
    encoder->Release();
    failureText_ = kNoDvEncoder;
    return false;
  }
  LDvEncoderSettings* settings = nullptr;
  bool ok = SUCCEEDED(encoder->QueryInterface(kDvEncoderSettingsIid, reinterpret_cast<void**>(&settings))) && settings;
  if (ok) {
    settings->PutFormatResolution(videoFormat, kDvStandard, kDvFullSize, FALSE, nullptr);
    settings->Release();
  }
  // Set before connecting, because the connection is where the media type is agreed.
  video_->SetVideoInfo2(true);
  IPin* input = nullptr;
  IPin* output = nullptr;
  // Each step runs only if the one before succeeded, including the query for the settings; pins
  // never reached stay null and are skipped below.
  ok = ok && FindFilterPin(encoder, false, PINDIR_INPUT, GUID_NULL, &input) &&
       SUCCEEDED(graph_->Connect(video_->GetOutputPin(), input)) &&
       FindFilterPin(encoder, false, PINDIR_OUTPUT, MEDIATYPE_Video, &output) &&
       SUCCEEDED(graph_->ConnectDirect(output, AsPin(Writer()->VideoInput()), nullptr));
  if (input) input->Release();
  if (output) output->Release();
  if (!ok) {
    RemoveFilter(encoder);
    failureText_ = kNoDvEncoder;
  }
  encoder->Release();
  return ok;
}

// ---- opening the output ------------------------------------------------------------------

bool OpenDirectShowGraph(LCancelCheck& progress, LDirectShowEncodeGraph* graph, const LVideoFormat& format,
                         uint32_t flags, int32_t sampleRate, int32_t channels, LVideoSinkRef* videoSink,
                         LSampleSinkRef* audioSink) {
  // The caller's references are emptied first and filled only after the graph runs, so on any
  // failure both are empty and the local sinks release the graph.
  if (videoSink) videoSink->Reset();
  if (audioSink) audioSink->Reset();
  // An empty or null text is replaced by the general message, so an error is always reported with
  // some wording.
  auto fail = [&](const wchar_t* text) {
    progress.ReportError(text && text[0] ? text : kDirectShowOutputNotAvailable);
    return false;
  };
  if (!graph) return fail(kDirectShowOutputNotAvailable);
  if (graph->HasFailed()) return fail(graph->FailureText());
  LVideoSinkRef video = graph->CreateVideoSink(format, flags);
  if (!video.IsGood()) return fail(graph->FailureText());
  LSampleSinkRef audio;
  // Either value at zero or below means a file without sound. Sound is offered to the writer as
  // 16-bit PCM.
  if (sampleRate > 0 && channels > 0) {
    LAudioFormat pcm;
    pcm.SetPcm(16, sampleRate, channels);
    audio = graph->CreateAudioSink(pcm);
    if (audio.IsBad()) return fail(kAudioRefused);
  }
  // The graph starts last, because it accepts no new sinks while running and the writer fixes its
  // streams on the first run.
  if (!graph->Run()) return fail(kNotStarted);
  if (videoSink) *videoSink = video;
  if (audioSink) *audioSink = audio;
  return true;
}

namespace {

// The pixel format the graph's source offers first: the frames' own when
// the source can offer it, else BGRA32.
LVideoFormat GraphFormat(const LVideoFormat& format) {
  LVideoFormat f = format;
  const int pixel = f.frameFormat.format;
  if (!(IsRgbPixelFormat(pixel) || pixel == L_PIXEL_FORMAT_YUY2 || pixel == L_PIXEL_FORMAT_I420))
    f.frameFormat.SetFormat(L_PIXEL_FORMAT_BGRA32, f.frameFormat.width, f.frameFormat.height);
  // The negated test also replaces a NaN rate by 30.
  if (!(f.frameRate > 0.01)) f.frameRate = 30.0;
  return f;
}

}  // namespace

bool OpenDirectShowCompressorGraph(LCancelCheck& progress, const wchar_t* path, const wchar_t* moniker,
                                   const LVideoFormat& format, int32_t sampleRate, int32_t channels,
                                   LVideoSinkRef* videoSink, LSampleSinkRef* audioSink) {
  auto* graph = new (std::nothrow) LDirectShowCompressorGraph(path, moniker);
  // The null graph is passed on so that this failure also empties the sinks and reports the error
  // in the usual way.
  if (!graph) return OpenDirectShowGraph(progress, nullptr, format, 0, 0, 0, videoSink, audioSink);
  graph->AddRef();
  const bool ok = OpenDirectShowGraph(progress, graph, GraphFormat(format), 0, sampleRate, channels, videoSink,
                                      audioSink);
  // After success the sinks keep the graph alive; after failure this is the last reference, and
  // its release clears up the graph and the unfinished file.
  graph->Release();
  return ok;
}

bool OpenDirectShowDvGraph(LCancelCheck& progress, const wchar_t* path, int32_t dvType, const LVideoFormat& format,
                           int32_t sampleRate, int32_t channels, LVideoSinkRef* videoSink, LSampleSinkRef* audioSink) {
  LVideoFormat dv = format;
  // Type 1 selects 640 x 480 at 30000 / 1001, about 29.97 frames a second; every other value
  // selects 720 x 576 at 25. Only the size, aspect and rate are replaced, so frames have to arrive
  // in this format and not in the caller's.
  if (dvType == 1) {
    dv.frameFormat.Init(L_PIXEL_FORMAT_BGR24, 640, 480);
    dv.frameRate = dv.nominalRate = 30000.0 / 1001.0;
  } else {
    dv.frameFormat.Init(L_PIXEL_FORMAT_BGR24, 720, 576);
    // Pixels of 16:15 make the picture 4:3: 720 x 16 / 15 = 768, and 768 to 576 is 4 to 3.
    dv.frameFormat.aspectNumerator = 16;
    dv.frameFormat.aspectDenominator = 15;
    dv.frameRate = dv.nominalRate = 25.0;
  }
  auto* graph = new (std::nothrow) LDirectShowDvGraph(path);
  if (!graph) return OpenDirectShowGraph(progress, nullptr, dv, 0, 0, 0, videoSink, audioSink);
  graph->AddRef();
  const bool ok = OpenDirectShowGraph(progress, graph, dv, L_PUSH_KEEP_PIXEL_ASPECT, sampleRate, channels, videoSink,
                                      audioSink);
  graph->Release();
  return ok;
}
