// The two filters of our own at the end of the decode graph and what reads
// from them: the video sink holds one decoded picture at a time, the audio
// sink turns decoded PCM into float samples in a ring buffer, whole frames
// only (the part of a frame a buffer ends with waits for the next one). The frame
// source pulls pictures from the video sink, the sample stream reads sound
// from the audio sink. The graph's streaming threads and the consumer's
// thread meet only in manual-reset events.
#pragma once

#include <windows.h>
#include <mmreg.h>
#include <mmsystem.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <cstdint>
#include <mutex>

#include "audio/LSampleStream.h"
#include "gen/LRingBuffer.h"
#include "media/LDirectShow.h"
#include "media/LFrameSource.h"

class LDirectShowGraph;

constexpr int32_t kDirectShowAudioRingBytes = 1536000;
// Below this much free space the producer is held back.
constexpr int32_t kDirectShowAudioLowSpace = 768000;
// Below this many buffered frames the reader lets the producer go on.
constexpr int32_t kDirectShowAudioRefillFrames = 8192;
// Set in a frame's aux word for pictures the decoder marked as woven.
constexpr int32_t kDirectShowWeaveFlag = 0x100000;

// One input pin over a connection the filter keeps; the events are the graph
// object's (not owned). A seeking pass-through is made on the first request
// for IMediaSeeking or IMediaPosition.
class LDirectShowSinkFilter : public LDirectShowFilter {
 public:
  LDirectShowSinkFilter(HANDLE available, HANDLE stop);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;

  HRESULT PinReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type, LInPin* pin) override;
  HRESULT PinDisconnect(LInPin* pin) override;
  HRESULT PinConnectedTo(IPin** peer, LInPin* pin) override;
  HRESULT PinConnectionMediaType(AM_MEDIA_TYPE* type, LInPin* pin) override;
  HRESULT PinQueryAccept(const AM_MEDIA_TYPE* type, LInPin* pin) override;
  HRESULT PinEnumMediaTypes(IEnumMediaTypes** types, LInPin* pin) override;
  HRESULT PinEndOfStream(LInPin* pin) override;

  // The type check; the plain sink takes every type.
  virtual bool AcceptsType(const AM_MEDIA_TYPE* type);
  // The major type offered by EnumMediaTypes.
  virtual const GUID& OfferedMajorType() const;

  LInPin* InputPin() const { return GetPin(0); }
  bool IsPinConnected() const { return InputPin() && InputPin()->Peer(); }
  const AM_MEDIA_TYPE& ConnectionType() const { return InputPin()->MediaType(); }
  bool IsEndOfStream() const { return endOfStream_ != 0; }
  // The name of the filter upstream of the connected pin; false when none.
  bool GetUpstreamName(wchar_t* name128) const;

 protected:
  ~LDirectShowSinkFilter() override;

  HANDLE available_;
  HANDLE stop_;
  volatile uint8_t endOfStream_ = 1;

 private:
  IUnknown* passThru_ = nullptr;
};

// The duration (100-ns units) the upstream output pin of the sink reports,
// 0 when it cannot tell.
int64_t GetUpstreamDuration(LDirectShowSinkFilter* sink);

class LDirectShowVideoSink : public LDirectShowSinkFilter {
 public:
  LDirectShowVideoSink(HANDLE available, HANDLE stop);

  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;

  HRESULT PinBeginFlush(LInPin* pin) override;
  HRESULT PinEndFlush(LInPin* pin) override;
  HRESULT PinNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate, LInPin* pin) override;
  HRESULT PinReceive(IMediaSample* sample, LInPin* pin) override;
  HRESULT PinReceiveMultiple(IMediaSample** samples, long count, long* processed, LInPin* pin) override;

  // Major type video, a subtype of a pixel format of ours other than RGB32,
  // and while connected no larger picture than the current one.
  bool AcceptsType(const AM_MEDIA_TYPE* type) override;
  const GUID& OfferedMajorType() const override;

  // The consumer's side: copies the held picture into frame (its own
  // memory, so the frame may be kept as long as the consumer likes) and
  // frees the slot. False when nothing usable is held.
  bool HandOut(LVideoFrame* frame);
  int32_t LastTimeMs() const { return lastTimeMs_; }

 protected:
  ~LDirectShowVideoSink() override;

 private:
  void DropHeld();

  // The slot: the held sample changes together with the available and
  // ready events, under this lock, whichever thread (streaming, graph or
  // consumer) changes it.
  std::mutex slot_;
  IMediaSample* volatile held_ = nullptr;
  volatile int32_t lastTimeMs_ = 0;
  REFERENCE_TIME segmentStart_ = 0;
  HANDLE ready_;
  HANDLE gate_;
};

class LDirectShowAudioSink : public LDirectShowSinkFilter {
 public:
  LDirectShowAudioSink(HANDLE available, HANDLE stop);

  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;

  HRESULT PinEndOfStream(LInPin* pin) override;
  HRESULT PinBeginFlush(LInPin* pin) override;
  HRESULT PinEndFlush(LInPin* pin) override;
  HRESULT PinNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate, LInPin* pin) override;
  HRESULT PinReceive(IMediaSample* sample, LInPin* pin) override;

  // Major type audio, subtype PCM, a WAVEFORMATEX of at least 18 bytes with
  // tag 1 or an extensible PCM format.
  bool AcceptsType(const AM_MEDIA_TYPE* type) override;
  const GUID& OfferedMajorType() const override;

  void SetStreamChannels(int channels) { streamChannels_ = static_cast<uint8_t>(channels); }
  void EnableChannelMapping() { mappingOn_ = 1; }

  // The consumer's side: frames x channels samples (pending silence first,
  // then the ring, zeros for what is missing).
  void ReadSamples(float* dst, int frames, int channels);
  // Samples buffered (ring content less what is owed, plus the pending
  // silence); lets the producer go on when little is left.
  int32_t BufferedSamples(int channels);

 protected:
  ~LDirectShowAudioSink() override;

 private:
  int64_t previousEnd_ = -1;
  float* scratch_ = nullptr;
  size_t scratchCapacity_ = 0;
  // The start of a frame that a buffer ended inside (carryBytes_ of a frame
  // of carryFrameBytes_), completed by the next buffer.
  uint8_t* carry_ = nullptr;
  size_t carryCapacity_ = 0;
  int32_t carryBytes_ = 0;
  int64_t carryFrameBytes_ = 0;
  LRingBuffer ring_ = {};
  int64_t owed_ = 0;
  HANDLE space_;
  uint8_t remap_ = 0;
  uint8_t streamChannels_ = 1;
  uint8_t firstSample_ = 1;
  uint8_t dropping_ = 0;
  int32_t dropCount_ = 0;
  volatile int64_t pendingSilence_ = 0;
  uint8_t mappingOn_ = 0;
};

// The pictures of the video sink as a frame source.
class LDirectShowFrameSource : public LFrameSource {
 public:
  LDirectShowFrameSource(LDirectShowGraph* graph, const LVideoFormat& format, int32_t lengthMs);
  ~LDirectShowFrameSource() override;

  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;
  bool Seek(int32_t ms) override;

  void SetOutputFormat(const LVideoFormat& format) { format_ = format; }

 private:
  LDirectShowGraph* graph_;
};

// The sound of the audio sink as a sample stream.
class LDirectShowSampleStream : public LSampleStream {
 public:
  LDirectShowSampleStream(LDirectShowGraph* graph, int32_t rate, int channels);
  ~LDirectShowSampleStream() override;

  void Read(float* dst, int frames) override;
  int32_t GetPosition() override;
  int32_t GetLength() override;
  void Seek(int32_t frame) override;
  bool IsOpenEnded() override;
  // Waits up to ms for the audio sink's available event.
  virtual bool WaitForData(int ms);

  void SetFormat(int32_t rate, int channels) { ChangeFormat(rate, channels); }

 private:
  LDirectShowGraph* graph_;
  int32_t readCounter_ = 0;
  int32_t base_ = 0;
};
