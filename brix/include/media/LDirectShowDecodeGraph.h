// Video input through DirectShow: the graph manager builds a playback graph
// for the file with the source filters and decoders installed, our two sink
// filters take the place of the renderers, and what they receive is one
// frame source and one sample stream. The same graph object serves the
// audio-only opening and the duration probe.
#pragma once

#include <windows.h>
#include <control.h>
#include <strmif.h>

#include <atomic>
#include <cstdint>

#include "audio/LSampleStream.h"
#include "media/LFrameSource.h"

class LDirectShowGraphNode;
class LDirectShowVideoSink;
class LDirectShowAudioSink;
class LDirectShowFrameSource;
class LDirectShowSampleStream;

constexpr bool L_DIRECTSHOW_INPUT_STAND_IN = false;

// Waits of the start: the first picture and the first sound.
constexpr DWORD kDirectShowStartWaitMs = 3000;

// The refusals of decoders the program does not use: a video decoder whose
// name contains the first, and the audio decoder whose name begins with the
// second when it decodes Dolby AC-3 or DTS.
extern const wchar_t* const kDirectShowRefusedVideoDecoder;
extern const wchar_t* const kDirectShowRefusedAudioDecoder;

// One DirectShow filter graph and the state shared with its sinks. Reference
// counted: the caller's holder, the frame source and the sample stream each
// hold one; the last release tears the graph down.
class LDirectShowGraph {
 public:
  // The node-less graph: the build creates the filter graph for the path
  // (at most 259 units are kept).
  explicit LDirectShowGraph(const wchar_t* path);
  // The node graph: the filter graph is created now and the node adds its
  // source filter; on failure the graph stays busy for good. The graph owns
  // the node.
  explicit LDirectShowGraph(LDirectShowGraphNode* node);
  LDirectShowGraph(const LDirectShowGraph&) = delete;
  LDirectShowGraph& operator=(const LDirectShowGraph&) = delete;

  void AddRef() { refs_.fetch_add(1); }
  void Release() {
    if (refs_.fetch_sub(1) == 1) delete this;
  }

  virtual bool ConnectVideoSink();
  virtual bool ConnectAudioSink();
  virtual bool OnSinksAdded() { return true; }

  bool IsBusy() const { return busy_ != 0; }
  bool IsStarted() const { return started_ != 0; }
  IGraphBuilder* Builder() const { return builder_; }
  IMediaSeeking* Seeking() const { return seeking_; }
  IMediaControl* Control() const { return control_; }
  LDirectShowVideoSink* VideoSink() const { return videoSink_; }
  LDirectShowAudioSink* AudioSink() const { return audioSink_; }
  HANDLE VideoAvailable() const { return videoAvailable_; }
  HANDLE VideoStop() const { return videoStop_; }
  HANDLE AudioAvailable() const { return audioAvailable_; }
  HANDLE AudioStop() const { return audioStop_; }
  const wchar_t* Path() const { return path_; }

 protected:
  virtual ~LDirectShowGraph();

 private:
  friend bool InitDirectShowGraph(LDirectShowGraph* graph);
  friend bool BuildDirectShowDecodeGraph(LDirectShowGraph* graph, LFrameSourceRef* video, LSampleStreamRef* audio,
                                         bool useFileSource);
  friend bool StartDirectShowGraph(LDirectShowGraph* graph);
  friend LSampleStreamRef OpenDirectShowAudioOnly(LDirectShowGraph* graph);
  friend void ReleaseDirectShowGraph(LDirectShowGraph* graph);
  void CreateEvents();
  bool CreateManager();

  std::atomic<int32_t> refs_{0};
  LDirectShowGraphNode* node_ = nullptr;
  IGraphBuilder* builder_ = nullptr;
  IMediaControl* control_ = nullptr;
  IMediaSeeking* seeking_ = nullptr;
  uint8_t busy_ = 0;
  LDirectShowVideoSink* videoSink_ = nullptr;
  HANDLE videoAvailable_ = nullptr;
  HANDLE videoStop_ = nullptr;
  LDirectShowAudioSink* audioSink_ = nullptr;
  HANDLE audioAvailable_ = nullptr;
  HANDLE audioStop_ = nullptr;
  uint8_t started_ = 0;
  LFrameSource* pendingFrames_ = nullptr;
  LDirectShowFrameSource* pendingFrameSource_ = nullptr;
  LDirectShowSampleStream* pendingStream_ = nullptr;
  wchar_t path_[260] = {};
};

// Creates the filter graph manager of a node graph and lets the node add
// its source; false (the graph torn down) on any failure.
bool InitDirectShowGraph(LDirectShowGraph* graph);
// Builds the node-less graph: the sinks first, then the playback part by
// RenderFile or, with useFileSource, by the asynchronous file source whose
// output pins are rendered; renderers the sinks did not replace give way to
// Null Renderers. The handles get what the sinks received (the null frame
// source or stream where the file has none of that kind; the stream with
// status 18 when no filter has sound).
bool BuildDirectShowDecodeGraph(LDirectShowGraph* graph, LFrameSourceRef* video, LSampleStreamRef* audio,
                                bool useFileSource);
// Runs the graph and settles the formats from the first picture and sound.
bool StartDirectShowGraph(LDirectShowGraph* graph);
// Adds only the audio sink to a node graph.
LSampleStreamRef OpenDirectShowAudioOnly(LDirectShowGraph* graph);
// False when the graph uses a decoder the program refuses.
bool CheckDirectShowDecoders(LDirectShowGraph* graph);
// The refusal by names: the filter upstream of the video sink, the one
// upstream of the audio sink and the subtype of that one's input.
bool IsRefusedDirectShowDecoder(const wchar_t* videoUpstream, const wchar_t* audioUpstream,
                                const GUID& audioInputSubtype);
// Stops the graph, removes the sinks, the node's source and every other
// filter, lets the interfaces and events go. Run by the destructor.
void ReleaseDirectShowGraph(LDirectShowGraph* graph);

// Replaces the filters that have no output pin (renderers), other than the
// two given, by Null Renderers on their upstream pins; true when some
// output pin carries sound. Used by the build and the audio-only opening.
bool ReplaceDirectShowRenderers(IGraphBuilder* builder, IBaseFilter* keep1, IBaseFilter* keep2, bool replace);

// How long an opening may take before the file is given up as unopened.
// The system's parsers can wait forever on a damaged file; the opening then
// runs on a thread of its own that is left waiting, and the caller goes on.
constexpr uint32_t kDirectShowOpenWaitMs = 60000;

// The two steps OpenWithDirectShow takes on each graph and the wait for an
// opening; tests put fakes in their place (null restores the real ones).
// Answers the steps replaced.
struct LDirectShowOpenSteps {
  bool (*build)(LDirectShowGraph* graph, LFrameSourceRef* video, LSampleStreamRef* audio, bool useFileSource);
  bool (*start)(LDirectShowGraph* graph);
  uint32_t waitMs = kDirectShowOpenWaitMs;
};
LDirectShowOpenSteps SetDirectShowOpenSteps(const LDirectShowOpenSteps* steps);

// RenderFile first, then the file source filter: both handles reset when
// the graph fails, yields no good video, does not start or takes longer
// than the wait. The openings below are bounded the same way.
void OpenWithDirectShow(const wchar_t* path, LFrameSourceRef* video, LSampleStreamRef* audio);
// The sound alone; status L_STREAM_NO_AUDIO when the file has none, the null
// stream on other failures.
LSampleStreamRef OpenDirectShowAudio(const wchar_t* path);
// The file's duration in ms as the graph reports it; 0 on any failure.
int32_t GetDirectShowDuration(const wchar_t* path);
