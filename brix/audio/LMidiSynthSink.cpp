/*
 * Provides a DirectMusic synthesizer sink that plays to no device and converts between reference
 * time in 100 ns units and sample frames. Init fetches the wave format whose rate the conversions
 * and the buffer size need, and SetMasterClock stores the clock that GetLatencyClock hands out. A
 * RefTimeToSample call that finds the origin unset takes its time as the origin, and
 * SampleToRefTime adds that origin back. One critical section guards format, clock and origin.
 */
#include <cstdlib>
#include <cstring>

#include "audio/LMidiRender.h"

// The import library carries neither id.
const GUID L_IID_MIDI_SYNTH_SINK = {0x09823663, 0x5c85, 0x11d2, {0xaf, 0xa6, 0x00, 0xaa, 0x00, 0x24, 0xd8, 0xb6}};
const GUID L_MIDI_PROP_SET_SYNTH_SINK = {0x0a3a5ba5, 0x37b6, 0x11d2, {0xb9, 0xf9, 0x00, 0x00, 0xf8, 0x75, 0xac, 0x12}};

namespace {

constexpr int64_t kSynthUnitsPerSecond = 10000000;

// units x rate / 10^7 without overflowing for long clock readings.
int64_t SynthUnitsToFrames(int64_t units, int64_t rate) {
  // At rate 22050, 15000000 units give 1 x 22050 for the whole second plus 5000000 x 22050 /
  // 10000000 = 11025, so 33075 frames.
  return units / kSynthUnitsPerSecond * rate + units % kSynthUnitsPerSecond * rate / kSynthUnitsPerSecond;
}

}  // namespace

LMidiSynthSink::LMidiSynthSink(HANDLE event) : event_(event) { InitializeCriticalSection(&lock_); }

// The event is not closed here: its handle stays with the code that passed it in.
LMidiSynthSink::~LMidiSynthSink() {
  if (clock_) clock_->Release();
  free(format_);
  DeleteCriticalSection(&lock_);
}

HRESULT STDMETHODCALLTYPE LMidiSynthSink::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, L_IID_MIDI_SYNTH_SINK)) {
    *out = static_cast<IDirectMusicSynthSink*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE LMidiSynthSink::AddRef() { return ULONG(InterlockedIncrement(&refs_)); }

ULONG STDMETHODCALLTYPE LMidiSynthSink::Release() {
  // The count is kept in a local because refs_ is gone with the object after the delete.
  const LONG left = InterlockedDecrement(&refs_);
  if (left == 0) delete this;
  return ULONG(left);
}

// The synthesizer owns its sink, so the sink keeps no reference back.
HRESULT STDMETHODCALLTYPE LMidiSynthSink::Init(IDirectMusicSynth* synth) {
  if (!synth) return E_POINTER;
  DWORD size = 0;
  HRESULT result = synth->GetFormat(nullptr, &size);
  if (FAILED(result)) return result;
  // A format reported shorter than WAVEFORMATEX still gets a whole zeroed one, so that cbSize can
  // be read below.
  if (size < sizeof(WAVEFORMATEX)) size = sizeof(WAVEFORMATEX);
  auto* format = static_cast<WAVEFORMATEX*>(calloc(1, size));
  if (!format) return E_OUTOFMEMORY;
  DWORD filled = size;
  result = synth->GetFormat(format, &filled);
  if (FAILED(result)) {
    free(format);
    return result;
  }
  // The extra bytes named must lie inside what was fetched: the header
  // writer copies them.
  const DWORD room = size - DWORD(sizeof(WAVEFORMATEX));
  if (format->cbSize > room) format->cbSize = WORD(room);
  EnterCriticalSection(&lock_);
  free(format_);
  format_ = format;
  synth_ = synth;
  LeaveCriticalSection(&lock_);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE LMidiSynthSink::SetMasterClock(IReferenceClock* clock) {
  if (!clock) return E_POINTER;
  // The new reference is taken before the old one is dropped, so setting the clock already held
  // cannot destroy it.
  clock->AddRef();
  EnterCriticalSection(&lock_);
  IReferenceClock* old = clock_;
  clock_ = clock;
  LeaveCriticalSection(&lock_);
  if (old) old->Release();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE LMidiSynthSink::GetLatencyClock(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  *clock = nullptr;
  EnterCriticalSection(&lock_);
  HRESULT result = clock_ ? clock_->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(clock)) : E_FAIL;
  LeaveCriticalSection(&lock_);
  return result;
}

HRESULT STDMETHODCALLTYPE LMidiSynthSink::Activate(BOOL enable) {
  if (enable)
    SetEvent(event_);
  else
    ResetEvent(event_);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE LMidiSynthSink::SampleToRefTime(LONGLONG sample, REFERENCE_TIME* time) {
  if (!time) return E_POINTER;
  EnterCriticalSection(&lock_);
  const int64_t rate = format_ ? format_->nSamplesPerSec : 0;
  // Each half passes through uint32_t, since a low half with its top bit set would otherwise
  // sign-extend over the high half.
  const int64_t first = int64_t(uint64_t(uint32_t(firstTimeHigh_)) << 32 | uint32_t(firstTimeLow_));
  LeaveCriticalSection(&lock_);
  if (rate <= 0) return E_FAIL;
  *time = first + sample / rate * kSynthUnitsPerSecond + sample % rate * kSynthUnitsPerSecond / rate;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE LMidiSynthSink::RefTimeToSample(REFERENCE_TIME time, LONGLONG* sample) {
  if (!sample) return E_POINTER;
  EnterCriticalSection(&lock_);
  int64_t first = int64_t(uint64_t(uint32_t(firstTimeHigh_)) << 32 | uint32_t(firstTimeLow_));
  // Zero stands for an unset origin. A time of 0 leaves it unset and the event unsignalled, so the
  // next call tries again.
  if (first == 0) {
    first = time;
    firstTimeLow_ = LONG(uint32_t(uint64_t(time)));
    firstTimeHigh_ = LONG(uint32_t(uint64_t(time) >> 32));
    if (time != 0) SetEvent(event_);
  }
  const int64_t rate = format_ ? format_->nSamplesPerSec : 0;
  LeaveCriticalSection(&lock_);
  *sample = SynthUnitsToFrames(time - first, rate);
  return S_OK;
}

// The sink plays to no device.
HRESULT STDMETHODCALLTYPE LMidiSynthSink::SetDirectSound(IDirectSound*, IDirectSoundBuffer*) { return S_OK; }

HRESULT STDMETHODCALLTYPE LMidiSynthSink::GetDesiredBufferSize(DWORD* samples) {
  if (!samples) return E_POINTER;
  EnterCriticalSection(&lock_);
  *samples = format_ ? format_->nSamplesPerSec : 0;
  LeaveCriticalSection(&lock_);
  return *samples ? S_OK : E_FAIL;
}
