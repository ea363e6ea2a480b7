// MIDI files (".mid", ".midi", ".smf") as sample streams: DirectMusic's
// software synthesizer plays the piece once into a temporary WAV file, which
// is then read back and deleted when its stream goes.
//
// The synthesizer does not play to a sound device: its port gets our own
// synthesizer sink (LMidiSynthSink), and the renderer pulls the samples
// itself at the pace of DirectMusic's master clock, so rendering takes as
// long as the piece plays.
#pragma once

#include <windows.h>

#include <dmusici.h>
#include <dmusics.h>
#include <mmreg.h>

#include <cstdint>

#include "audio/LSampleStream.h"
#include "gen/LResult.h"

class LCancelCheck;
class LFile;

struct MidiRenderRequest {
  const wchar_t* source = nullptr;  // the MIDI file
  wchar_t output[260] = {};         // the temporary WAV file, filled by the renderer
  LCancelCheck* cancel = nullptr;
};

// The piece as a stream over its rendered WAV file (deleted when the stream
// goes); a stream with status 1 when rendering fails, is cancelled or
// DirectMusic is missing.
LSampleStreamRef OpenMidiFile(const wchar_t* path, LCancelCheck& cancel);

// Renders the request's source into a new temporary ".wav" file named in
// request.output: L_DONE, L_CANCELLED or L_FAILED (no DirectMusic, a port
// without sink support, a file DirectMusic does not load, a failed write).
LResult RenderMidiToWav(MidiRenderRequest& request);

// The segment's playing time in seconds, following its tempo changes (120
// beats per minute where it has no tempo); false when its length cannot be
// read.
bool GetMidiDurationSeconds(IDirectMusicSegment8* segment, double* seconds);

// A data size still open: the header of a file being written.
constexpr uint32_t L_WAV_OPEN_SIZE = 0xFFFFFFFFu;

// Writes the WAV header for the format (with its extra bytes) at the start of
// the file: RIFF size data + 38 + extra (or open), an 18 + extra byte "fmt "
// chunk, then the "data" chunk's header. The format's cbSize extra bytes
// must follow it in memory. False when a write falls short.
bool WriteWavHeaderEx(uint32_t dataSize, const WAVEFORMATEX& format, LFile& file);

// The sink's interface id and the port property that takes a sink, which
// the import library does not carry.
extern const GUID L_IID_MIDI_SYNTH_SINK;
extern const GUID L_MIDI_PROP_SET_SYNTH_SINK;

// The synthesizer sink that hands the synthesizer's output to the renderer.
// DirectMusic calls Activate and RefTimeToSample on its own threads; the
// event (owned by the caller) tells the renderer that the synthesizer has
// started asking for samples.
class LMidiSynthSink final : public IDirectMusicSynthSink {
 public:
  // The event is a manual-reset event; the new sink holds one reference.
  explicit LMidiSynthSink(HANDLE event);
  LMidiSynthSink(const LMidiSynthSink&) = delete;
  LMidiSynthSink& operator=(const LMidiSynthSink&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Init(IDirectMusicSynth* synth) override;
  HRESULT STDMETHODCALLTYPE SetMasterClock(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE GetLatencyClock(IReferenceClock** clock) override;
  HRESULT STDMETHODCALLTYPE Activate(BOOL enable) override;
  HRESULT STDMETHODCALLTYPE SampleToRefTime(LONGLONG sample, REFERENCE_TIME* time) override;
  HRESULT STDMETHODCALLTYPE RefTimeToSample(REFERENCE_TIME time, LONGLONG* sample) override;
  HRESULT STDMETHODCALLTYPE SetDirectSound(IDirectSound* sound, IDirectSoundBuffer* buffer) override;
  HRESULT STDMETHODCALLTYPE GetDesiredBufferSize(DWORD* samples) override;

  // What Init and SetMasterClock gave; null before.
  IDirectMusicSynth* Synth() const { return synth_; }
  IReferenceClock* MasterClock() const { return clock_; }
  // The synthesizer's format; null before Init.
  const WAVEFORMATEX* Format() const { return format_; }

 private:
  ~LMidiSynthSink();

  volatile LONG refs_ = 1;
  HANDLE event_;
  IDirectMusicSynth* synth_ = nullptr;
  WAVEFORMATEX* format_ = nullptr;
  IReferenceClock* clock_ = nullptr;
  // The time of the first sample request, in two halves; 0 until then.
  volatile LONG firstTimeLow_ = 0;
  volatile LONG firstTimeHigh_ = 0;
  CRITICAL_SECTION lock_;
};

// Where the renderer gets DirectMusic's loader and performance: null (the
// default) creates the system's in-process objects; tests put in their own.
using LMidiObjectFactory = HRESULT (*)(IDirectMusicLoader8** loader, IDirectMusicPerformance8** performance);
void SetMidiObjectFactory(LMidiObjectFactory factory);

// The render loop (steps after the header is written): pulls totalFrames
// frames from the sink's synthesizer at the pace of its master clock into
// the file, reporting progress through the cancel check. L_DONE with
// *written == totalFrames, L_CANCELLED, or L_FAILED when the synthesizer or
// a write fails.
LResult RenderMidiFrames(LMidiSynthSink& sink, int64_t totalFrames, LFile& file, LCancelCheck& cancel,
                         int64_t* written);
