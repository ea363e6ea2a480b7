// AVI output through DirectShow: a filter graph in which our push sources
// (media/LDirectShowPushSources.h) deliver the rendered frames and the
// mixed sound, a video compressor of the system's compressor category (with
// a Color Space Converter when it needs one) or the DV Video Encoder
// compresses the video, and our AVI writer filter stores both streams with
// LAviWriter.
//
// The graph is made as LDirectShowCompressorGraph or LDirectShowDvGraph,
// gets its video sink, then its audio sink, and is run once; stopping or
// destroying it writes the AVI index.
//
// Compressor state files: what a Video for Windows compressor's
// configuration dialog chose is kept in the user data folder's subfolder
// "Compressors" as "vidc-<fourcc in hex>.cfg": FOURCC (uint32 little-endian), state size n
// (uint32), n bytes of driver state. Files are keyed by the driver's FOURCC,
// which the configuring and the restoring both read from the driver. A file
// is used only when its size is exactly 8 + n, 1 <= n < 32,000,000, and its
// FOURCC is the driver's.
#pragma once

#include <windows.h>
#include <control.h>
#include <mmsystem.h>
#include <strmif.h>
#include <vfw.h>

#include <cstdint>
#include <memory>

#include "audio/LSampleStream.h"
#include "media/LAviWriter.h"
#include "media/LDirectShow.h"
#include "media/LDirectShowPushSources.h"
#include "media/LMuxFileStream.h"
#include "media/LVideoSink.h"

class LCancelCheck;

// "DirectShow video output is not available." (no filter graph can be made)
extern const wchar_t kDirectShowOutputNotAvailable[];

constexpr bool L_DIRECTSHOW_OUTPUT_STAND_IN = false;

// ---- the AVI writer filter ------------------------------------------------------

// Two inputs, video (pin 0) and audio (pin 1); samples become packets of
// LAviWriter on the output path, created (truncated) at construction.
class LDirectShowAviWriterFilter : public LDirectShowFilter {
 public:
  explicit LDirectShowAviWriterFilter(const wchar_t* path);

  bool IsFileOpen() const { return file_ && file_->IsOpen(); }
  LInPin* VideoInput() const { return GetPin(0); }
  LInPin* AudioInput() const { return GetPin(1); }
  bool IsVideoConnected() const { return VideoInput() && VideoInput()->Peer(); }
  bool IsAudioConnected() const { return AudioInput() && AudioInput()->Peer(); }
  bool IsEndOfStream(int pin) const { return endOfStream_[pin & 1] != 0; }
  // True once Stop closed the file completely.
  bool IsClosed() const { return closed_; }
  // While held, Stop leaves the file open (the graph stops only to
  // reconnect a pin and runs on).
  void HoldFileOpen(bool hold) { holdOpen_ = hold; }

  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;

  HRESULT PinReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type, LInPin* pin) override;
  HRESULT PinDisconnect(LInPin* pin) override;
  HRESULT PinQueryAccept(const AM_MEDIA_TYPE* type, LInPin* pin) override;
  HRESULT PinEnumMediaTypes(IEnumMediaTypes** types, LInPin* pin) override;
  HRESULT PinEndOfStream(LInPin* pin) override;
  HRESULT PinReceive(IMediaSample* sample, LInPin* pin) override;

 private:
  ~LDirectShowAviWriterFilter() override;
  int PinIndex(LInPin* pin) const { return pin == VideoInput() ? 0 : pin == AudioInput() ? 1 : -1; }
  // The checks of ReceiveConnection and QueryAccept: S_OK or
  // VFW_E_TYPE_NOT_ACCEPTED.
  HRESULT CheckType(const AM_MEDIA_TYPE* type, int index) const;

  LMuxFileStream* file_ = nullptr;  // referenced
  std::unique_ptr<LAviWriter> writer_;
  uint8_t endOfStream_[2] = {1, 1};
  int32_t videoStream_ = -1;
  int32_t audioStream_ = -1;
  int64_t defaultStart_ = 0;
  bool closed_ = false;
  bool holdOpen_ = false;
};

// The graph's node for the writer filter: node operations go to the filter.
class LDirectShowWriterNode : public LDirectShowGraphNode {
 public:
  explicit LDirectShowWriterNode(const wchar_t* path);
  ~LDirectShowWriterNode() override;
  LDirectShowWriterNode(const LDirectShowWriterNode&) = delete;
  LDirectShowWriterNode& operator=(const LDirectShowWriterNode&) = delete;

  bool AddToGraph(IGraphBuilder* graph) override;
  bool RemoveFromGraph(IGraphBuilder* graph) override;
  bool GetFilter(IBaseFilter** filter) override;
  LDirectShowAviWriterFilter* Filter() const { return filter_; }

 private:
  LDirectShowAviWriterFilter* filter_ = nullptr;  // referenced
};

// The three entry points of "msvfw32.dll" the configuration uses.
struct LVfwDriverApi {
  HIC(VFWAPI* open)(DWORD type, DWORD handler, UINT mode);
  LRESULT(VFWAPI* send)(HIC driver, UINT message, DWORD_PTR first, DWORD_PTR second);
  LRESULT(VFWAPI* close)(HIC driver);
};

// Where state files live and how the driver is reached. folder null: the
// user's data folder; vfw null: "msvfw32.dll" loaded by name.
struct LCompressorStateEnv {
  const wchar_t* folder = nullptr;
  const LVfwDriverApi* vfw = nullptr;
};

// ---- the encode graph --------------------------------------------------------------

class LDirectShowEncodeGraph {
 public:
  void AddRef() { InterlockedIncrement(&refs_); }
  void Release() {
    if (InterlockedDecrement(&refs_) == 0) delete this;
  }

  virtual bool Run();
  // False unless running with a video source that delivers the frame.
  virtual bool DeliverVideoFrame(const LVideoFrame& frame);
  virtual bool ConnectVideo() = 0;
  // The audio source straight to the writer's audio input.
  virtual bool ConnectAudio();

  // Sinks over the graph; a refusal gives a null sink (status 2 for video).
  LVideoSinkRef CreateVideoSink(const LVideoFormat& format, uint32_t flags);
  LSampleSinkRef CreateAudioSink(const LAudioFormat& format);
  // The audio sink's Write: delivery, and after a refused buffer one
  // reconnection of the audio source and a second delivery.
  void DeliverAudio(const float* samples, int frames);

  bool HasFailed() const { return failed_; }
  bool IsRunning() const { return running_; }
  // Stops the graph (the writer closes the file); true when it stopped.
  bool Stop();
  IGraphBuilder* Graph() const { return graph_; }
  // Why the last step failed, for the user ("" while nothing did).
  const wchar_t* FailureText() const { return failureText_; }
  LDirectShowAviWriterFilter* Writer() const { return writer_ ? writer_->Filter() : nullptr; }
  LDirectShowVideoSourceFilter* VideoSource() const { return video_; }
  LDirectShowAudioSourceFilter* AudioSource() const { return audio_; }

  LDirectShowEncodeGraph(const LDirectShowEncodeGraph&) = delete;
  LDirectShowEncodeGraph& operator=(const LDirectShowEncodeGraph&) = delete;

 protected:
  // The writer for the path, the filter graph manager with the writer in it
  // and no reference clock; the failed flag tells whether that worked.
  explicit LDirectShowEncodeGraph(const wchar_t* path);
  // Stops the graph, removes the sources, the writer and every other filter.
  virtual ~LDirectShowEncodeGraph();
  // Adds the filter under the name; false when the graph refuses it.
  bool AddFilter(IBaseFilter* filter, const wchar_t* name);
  void RemoveFilter(IBaseFilter* filter);

  std::unique_ptr<LDirectShowWriterNode> writer_;
  IGraphBuilder* graph_ = nullptr;
  IMediaControl* control_ = nullptr;
  LDirectShowVideoSourceFilter* video_ = nullptr;  // referenced
  LDirectShowAudioSourceFilter* audio_ = nullptr;  // referenced
  bool failed_ = false;
  bool running_ = false;
  const wchar_t* failureText_ = L"";

 private:
  bool ReconnectAudio();

  alignas(4) volatile LONG refs_ = 0;
  bool comStarted_ = false;
};

// Binds a compressor by its moniker display name (a reference on success).
using LCompressorBinder = bool (*)(const wchar_t* displayName, IBaseFilter** filter);

class LDirectShowCompressorGraph : public LDirectShowEncodeGraph {
 public:
  // binder null: the system's compressor category.
  LDirectShowCompressorGraph(const wchar_t* path, const wchar_t* moniker, LCompressorBinder binder = nullptr);
  bool ConnectVideo() override;
  const wchar_t* Moniker() const { return moniker_; }
  // Whether the last ConnectVideo needed the Color Space Converter.
  bool UsedConverter() const { return usedConverter_; }
  // Where the compressor's saved state is looked for (default: the user's).
  void SetStateEnv(const LCompressorStateEnv& env) { stateEnv_ = env; }

 private:
  ~LDirectShowCompressorGraph() override = default;
  wchar_t moniker_[260] = {};
  LCompressorStateEnv stateEnv_;
  LCompressorBinder binder_;
  bool usedConverter_ = false;
};

class LDirectShowDvGraph : public LDirectShowEncodeGraph {
 public:
  explicit LDirectShowDvGraph(const wchar_t* path);
  bool ConnectVideo() override;

  // The IDVEnc video format for a source: 2000 NTSC (720 x 480, or 640 x 480
  // at a display aspect of exactly 4:3), 2001 PAL (720 x 576), 0 refused.
  static int VideoFormatFor(const LImageInfo& source);

 private:
  ~LDirectShowDvGraph() override = default;
};

// ---- compressor configuration ------------------------------------------------------

constexpr uint32_t kCompressorStateLimit = 32000000;  // state sizes stay below it

// The driver's FOURCC of a Video for Windows compressor filter (ICM_GETINFO
// through IAMVfwCompressDialogs); 0 when it has none.
uint32_t GetCompressorFourCC(IBaseFilter* filter);
// The state file of the FOURCC; false without a folder.
bool GetCompressorStatePath(uint32_t fourcc, wchar_t* path, const LCompressorStateEnv& env = {});
// Checks a state file's bytes: true with the state's offset and size when
// they are exactly a header with that FOURCC and 1 to 31,999,999 bytes.
bool ParseCompressorState(const uint8_t* bytes, size_t size, uint32_t fourcc, size_t* offset, uint32_t* stateSize);
// Reads the state file of the FOURCC (checked as above).
bool ReadCompressorState(uint32_t fourcc, std::unique_ptr<uint8_t[]>* state, uint32_t* size,
                         const LCompressorStateEnv& env = {});

// The filter's property pages, or a VfW compressor's configuration dialog
// (the saved state restored before, the new state saved when it answers
// non-zero).
void ConfigureVideoCompressor(IBaseFilter* filter, HWND owner, const LCompressorStateEnv& env = {});
bool HasCompressorDialog(IBaseFilter* filter);
// Hands a saved state to the filter (IAMVfwCompressDialogs SetState and
// ICM_SETSTATE); true when either answered S_OK.
bool LoadCompressorState(IBaseFilter* filter, const LCompressorStateEnv& env = {});

// The same for a compressor named by its moniker display name (the codec
// dialog's hooks).
bool HasVideoCompressorDialog(const wchar_t* moniker);
bool ConfigureVideoCompressorByName(HWND owner, const wchar_t* moniker);

// ---- opening the output ---------------------------------------------------------------

// The compressor graph for the compressor's moniker display name; audio
// 16-bit PCM at sampleRate and channels (0: none). False with the sinks
// reset and the reason told to progress.
bool OpenDirectShowCompressorGraph(LCancelCheck& progress, const wchar_t* path, const wchar_t* moniker,
                                   const LVideoFormat& format, int32_t sampleRate, int32_t channels,
                                   LVideoSinkRef* videoSink, LSampleSinkRef* audioSink);
// The DV graph: PAL 720 x 576 at 25 fps (dvType 0) or NTSC 640 x 480 at
// 30000/1001 fps (1). As above.
bool OpenDirectShowDvGraph(LCancelCheck& progress, const wchar_t* path, int32_t dvType, const LVideoFormat& format,
                           int32_t sampleRate, int32_t channels, LVideoSinkRef* videoSink, LSampleSinkRef* audioSink);

// Opens a graph already made (one reference taken by the sinks): video sink,
// audio sink when sampleRate and channels are given, Run. Shared by both
// variants and by whoever brings a graph of their own.
bool OpenDirectShowGraph(LCancelCheck& progress, LDirectShowEncodeGraph* graph, const LVideoFormat& format,
                         uint32_t flags, int32_t sampleRate, int32_t channels, LVideoSinkRef* videoSink,
                         LSampleSinkRef* audioSink);
