/*
 * Ends a DirectShow graph in sinks that turn pushed samples into data a consumer pulls as video
 * frames or float audio. The upstream enters through PinReceive: the video sink parks one sample
 * in a slot until HandOut copies it, while the audio sink converts to float and queues it in a
 * ring that ReadSamples drains. Events pace both sides: available_ tells the consumer that data
 * has come, ready_ or space_ lets the next sample in, and stop_ wakes whoever waits. Leaving the
 * stopped state through Pause rearms these events, so it has to come before samples can flow. The
 * frame source and sample stream at the end hold a reference on the graph and reach the sinks
 * through it.
 */
#include "media/LDirectShowSinks.h"

#include <control.h>
#include <mmreg.h>
#include <uuids.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/LPcmFileStream.h"
#include "gen/LCancelCheck.h"
#include "media/LDirectShowDecodeGraph.h"
#include "media/LVideoMediaType.h"

namespace {

const GUID kSinkPcmSubtype = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kRgb32Subtype = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// DirectShow times count in units of 100 ns, so 3600 s is 36,000,000,000.
constexpr REFERENCE_TIME kOneHour = 36000000000LL;
// About 33.3 ms, or 30 frames a second, for a type that states no usable frame rate.
constexpr REFERENCE_TIME kDefaultFrameDuration = 333333;
constexpr DWORD kWeaveTypeFlag = 0x8;

// The 18 bytes are the packed size of WAVEFORMATEX, so a caller may read its fields through
// pbFormat once this returns true.
bool HasWaveFormat(const AM_MEDIA_TYPE* type) {
  return IsEqualGUID(type->majortype, MEDIATYPE_Audio) && IsEqualGUID(type->formattype, FORMAT_WaveFormatEx) &&
         type->pbFormat && type->cbFormat >= 18;
}

// Image size in bytes of a video type, 0 when unknown.
uint64_t ImageBytes(const AM_MEDIA_TYPE* type) {
  LVideoFormat format;
  bool interlaced = false, bottomUp = false;
  if (!MediaTypeToImageInfo(type, &format, &interlaced, &bottomUp)) return 0;
  return format.frameFormat.GetDataSize64();
}

// A sink may be built without an available or a stop event, and these two helpers then do nothing.
void SignalIf(HANDLE event) {
  if (event) SetEvent(event);
}
void ResetIf(HANDLE event) {
  if (event) ResetEvent(event);
}

// Keeps the pin's peer with the type a sample brought along.
HRESULT ReconnectWithType(LInPin* pin, const AM_MEDIA_TYPE* type) {
  // The extra reference keeps the peer alive across SetConnection, whatever that does with the
  // connection the pin already holds.
  IPin* peer = pin->Peer();
  if (peer) peer->AddRef();
  const HRESULT hr = pin->SetConnection(peer, type);
  if (peer) peer->Release();
  return hr;
}

}  // namespace

// ---- the plain sink ----------------------------------------------------------

LDirectShowSinkFilter::LDirectShowSinkFilter(HANDLE available, HANDLE stop) : available_(available), stop_(stop) {
  AddInputPin(false);
}

LDirectShowSinkFilter::~LDirectShowSinkFilter() {
  if (passThru_) passThru_->Release();
}

HRESULT STDMETHODCALLTYPE LDirectShowSinkFilter::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualGUID(iid, IID_IMediaSeeking) || IsEqualGUID(iid, IID_IMediaPosition)) {
    *object = nullptr;
    // Seeking is passed on through the input pin. The helper is made at the first request and kept
    // until the destructor, so later requests get the same object.
    if (!passThru_ && InputPin()) passThru_ = CreateSeekingPassThru(InputPin());
    return passThru_ ? passThru_->QueryInterface(iid, object) : E_NOINTERFACE;
  }
  return LDirectShowFilter::QueryInterface(iid, object);
}

// The type is tested while the pin has no peer yet, so the size limit that the video sink sets for
// a connected pin does not apply to the first type.
HRESULT LDirectShowSinkFilter::PinReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type, LInPin* pin) {
  if (!connector || !type) return E_POINTER;
  if (pin->Peer()) return VFW_E_ALREADY_CONNECTED;
  if (!AcceptsType(type)) return VFW_E_TYPE_NOT_ACCEPTED;
  const HRESULT hr = pin->SetConnection(connector, type);
  if (FAILED(hr)) return hr;
  endOfStream_ = 0;
  return S_OK;
}

HRESULT LDirectShowSinkFilter::PinDisconnect(LInPin* pin) {
  if (!pin->Peer()) return S_FALSE;
  pin->ClearConnection();
  return S_OK;
}

// The caller gets a reference of its own and has to release it.
HRESULT LDirectShowSinkFilter::PinConnectedTo(IPin** peer, LInPin* pin) {
  if (!peer) return E_POINTER;
  *peer = pin->Peer();
  if (!*peer) return VFW_E_NOT_CONNECTED;
  (*peer)->AddRef();
  return S_OK;
}

HRESULT LDirectShowSinkFilter::PinConnectionMediaType(AM_MEDIA_TYPE* type, LInPin* pin) {
  if (!type) return E_POINTER;
  if (!pin->Peer()) {
    // The cleared type has a null format pointer, so a caller that frees it after the error has
    // nothing to free.
    std::memset(type, 0, sizeof(*type));
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(type, &pin->MediaType());
}

HRESULT LDirectShowSinkFilter::PinQueryAccept(const AM_MEDIA_TYPE* type, LInPin*) {
  return type && AcceptsType(type) ? S_OK : S_FALSE;
}

// The enumerator is built from OfferedMajorType, through which a derived sink says what it wants.
// The caller owns the reference added here.
HRESULT LDirectShowSinkFilter::PinEnumMediaTypes(IEnumMediaTypes** types, LInPin*) {
  if (!types) return E_POINTER;
  *types = new (std::nothrow) LEnumMediaTypes(OfferedMajorType(), GUID_NULL);
  if (!*types) return E_OUTOFMEMORY;
  (*types)->AddRef();
  return S_OK;
}

// The stop event also wakes a consumer that waits for data, which would otherwise sleep on after
// the last sample.
HRESULT LDirectShowSinkFilter::PinEndOfStream(LInPin*) {
  endOfStream_ = 1;
  SignalIf(stop_);
  return S_OK;
}

// The plain sink takes any type. The video and audio sinks narrow this, and PinReceiveConnection
// and PinQueryAccept follow their answer.
bool LDirectShowSinkFilter::AcceptsType(const AM_MEDIA_TYPE*) { return true; }

const GUID& LDirectShowSinkFilter::OfferedMajorType() const { return GUID_NULL; }

bool LDirectShowSinkFilter::GetUpstreamName(wchar_t* name128) const {
  // Without a peer the caller still gets a terminated, empty string along with false.
  name128[0] = 0;
  return InputPin() && InputPin()->Peer() && GetPinFilterName(InputPin()->Peer(), name128);
}

// Zero stands for every way of not knowing: no connection, no seeking interface, no such
// capability or a failed call. The value is in the time format the upstream currently uses, as
// nothing is converted here.
int64_t GetUpstreamDuration(LDirectShowSinkFilter* sink) {
  if (!sink || !sink->IsPinConnected()) return 0;
  IMediaSeeking* seeking = nullptr;
  if (FAILED(sink->InputPin()->Peer()->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking))) ||
      !seeking)
    return 0;
  DWORD capabilities = 0;
  LONGLONG duration = 0;
  if (FAILED(seeking->GetCapabilities(&capabilities)) || !(capabilities & AM_SEEKING_CanGetDuration) ||
      FAILED(seeking->GetDuration(&duration)))
    duration = 0;
  seeking->Release();
  return duration;
}

// ---- video -------------------------------------------------------------------

LDirectShowVideoSink::LDirectShowVideoSink(HANDLE available, HANDLE stop)
    : LDirectShowSinkFilter(available, stop),
      ready_(CreateEventW(nullptr, TRUE, TRUE, nullptr)),
      gate_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

LDirectShowVideoSink::~LDirectShowVideoSink() {
  DropHeld();
  if (ready_) CloseHandle(ready_);
  if (gate_) CloseHandle(gate_);
}

// The callers hold slot_, except for the destructor. The pointer is cleared before Release, so
// whatever the release sets off finds the slot empty already.
void LDirectShowVideoSink::DropHeld() {
  IMediaSample* sample = held_;
  held_ = nullptr;
  if (sample) sample->Release();
}

const GUID& LDirectShowVideoSink::OfferedMajorType() const { return MEDIATYPE_Video; }

bool LDirectShowVideoSink::AcceptsType(const AM_MEDIA_TYPE* type) {
  if (!IsEqualGUID(type->majortype, MEDIATYPE_Video)) return false;
  if (FindPixelFormatBySubtype(type->subtype) < 0 || IsEqualGUID(type->subtype, kRgb32Subtype)) return false;
  // Once connected, a type may not need more bytes than the current one, and a type of unknown
  // size is refused. At 2 bytes a pixel, a 640 x 480 connection has 614,400 bytes and so turns
  // down 1280 x 720 with 1,843,200.
  if (IsPinConnected()) {
    const uint64_t bytes = ImageBytes(type);
    if (bytes == 0 || bytes > ImageBytes(&ConnectionType())) return false;
  }
  return true;
}

HRESULT STDMETHODCALLTYPE LDirectShowVideoSink::Stop() {
  std::lock_guard<std::mutex> lock(slot_);
  ResetIf(available_);
  DropHeld();
  // This goes before the stop signal: when both events are set, the wait in PinReceive reports the
  // first handle, ready_, and the sample would pass instead of leaving by the stop.
  ResetEvent(ready_);
  SignalIf(stop_);
  // From here on gate_ means that no sample has come since the stop, which Run tests.
  ResetEvent(gate_);
  state_ = L_DIRECTSHOW_STOPPED;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE LDirectShowVideoSink::Pause() {
  // Leaving the stopped state the slot is free and the stop is over:
  // samples that come while paused are held, not refused or left waiting.
  if (state_ == L_DIRECTSHOW_STOPPED) {
    std::lock_guard<std::mutex> lock(slot_);
    ResetIf(stop_);
    // With a picture in the slot ready_ stays reset, or the next sample would replace one that
    // nobody has taken.
    if (!held_) SetEvent(ready_);
  }
  state_ = L_DIRECTSHOW_PAUSED;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE LDirectShowVideoSink::Run(REFERENCE_TIME) {
  std::unique_lock<std::mutex> lock(slot_);
  // No sample came while paused: what the slot holds is from before.
  if (WaitForSingleObject(gate_, 0) != WAIT_OBJECT_0) {
    ResetIf(available_);
    DropHeld();
    ResetIf(stop_);
    SetEvent(ready_);
    // Stop needs this mutex to signal stop_, and the streaming thread needs it to store a sample.
    // Kept during the wait below, it would shut both out for up to 30 seconds.
    lock.unlock();
    wchar_t upstream[kDirectShowFilterNameLength];
    // One decoder delivers its first picture only some time after the start.
    if (GetUpstreamName(upstream) && wcscmp(upstream, L"FunBox Video Codec Filter") == 0) {
      HANDLE handles[2] = {gate_, stop_};
      // state_ is changed only after the wait, because PinReceive sets gate_ only while the sink
      // is not running. A time-out still goes on to the running state; only the stop event makes
      // the call fail.
      const DWORD wait = WaitForMultipleObjects(2, handles, FALSE, 30000);
      if (wait == WAIT_OBJECT_0 + 1) return E_FAIL;
    }
  }
  state_ = L_DIRECTSHOW_RUNNING;
  return S_OK;
}

// The slot is empty afterwards, so ready_ is set even though the flush is on. A sample that gets
// past its wait that way is turned away by the last check in PinReceive, which sees stop_
// signalled.
HRESULT LDirectShowVideoSink::PinBeginFlush(LInPin*) {
  std::lock_guard<std::mutex> lock(slot_);
  SignalIf(stop_);
  ResetIf(available_);
  DropHeld();
  SetEvent(ready_);
  return S_OK;
}

HRESULT LDirectShowVideoSink::PinEndFlush(LInPin*) {
  // A flush that ends after Stop (the upstream's own stop) keeps the stop:
  // a sample that still comes must not wait for a slot no one frees.
  if (state_ != L_DIRECTSHOW_STOPPED) ResetIf(stop_);
  return S_OK;
}

HRESULT LDirectShowVideoSink::PinNewSegment(REFERENCE_TIME start, REFERENCE_TIME, double, LInPin*) {
  // The held picture stays: a seek has flushed it already, and a segment
  // that only updates the start (an ASF file's preroll) must not lose it.
  segmentStart_ = start;
  endOfStream_ = 0;
  return S_OK;
}

HRESULT LDirectShowVideoSink::PinReceive(IMediaSample* sample, LInPin* pin) {
  if (!sample) return E_POINTER;
  // Run looks at this event to learn whether the slot holds a fresh picture, and its wait for the
  // first picture ends here.
  if (state_ != L_DIRECTSHOW_RUNNING) SetEvent(gate_);
  if (state_ == L_DIRECTSHOW_STOPPED) return VFW_E_WRONG_STATE;
  // An empty sample is swallowed as a success: the upstream goes on, and the slot keeps its
  // picture.
  if (sample->GetActualDataLength() <= 0) return S_OK;
  HANDLE handles[2] = {ready_, stop_};
  // This is the back pressure: the streaming thread sleeps here until HandOut has emptied the
  // slot. slot_ must not be held meanwhile, since HandOut needs it to do so. S_FALSE tells the
  // upstream to send no more.
  const DWORD wait = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  if (wait != WAIT_OBJECT_0) return S_FALSE;

  AM_MEDIA_TYPE* newType = nullptr;
  if (sample->GetMediaType(&newType) == S_OK && newType) {
    const AM_MEDIA_TYPE& current = ConnectionType();
    int newWidth = 0, newHeight = 0, width = 0, height = 0;
    // In mid-stream the pixel format and the height must stay, and AcceptsType keeps the image
    // from growing. So 720 x 576 may become 704 x 576, but not 720 x 480.
    const bool accepted = AcceptsType(newType) &&
                          FindPixelFormatBySubtype(newType->subtype) == FindPixelFormatBySubtype(current.subtype) &&
                          GetMediaTypeVideoSize(newType, &newWidth, &newHeight) &&
                          GetMediaTypeVideoSize(&current, &width, &height) && newHeight == height;
    HRESULT hr = VFW_E_INVALIDMEDIATYPE;
    if (accepted) {
      hr = ReconnectWithType(pin, newType);
    }
    // GetMediaType hands over an allocated copy, which is freed here whether or not the change was
    // accepted.
    DeleteMediaType(newType);
    if (FAILED(hr)) return VFW_E_INVALIDMEDIATYPE;
  }

  REFERENCE_TIME start = 0, end = 0;
  const HRESULT timed = sample->GetTime(&start, &end);
  // S_OK means that both times are there. Another success code means a start without an end, and a
  // failure means no time at all.
  if (timed == S_OK) {
    start += segmentStart_;
    end += segmentStart_;
    // An end before the start, or an hour or more after it, is not believed: the sample then keeps
    // only its start.
    if (end < start || end - start >= kOneHour || FAILED(sample->SetTime(&start, &end)))
      sample->SetTime(&start, nullptr);
  } else {
    if (FAILED(timed)) {
      REFERENCE_TIME duration = 0;
      GetMediaTypeFrameRate(&ConnectionType(), &duration);
      if (duration <= 0) duration = kDefaultFrameDuration;
      start = static_cast<REFERENCE_TIME>(lastTimeMs_) * 10000 + duration;
    }
    start += segmentStart_;
    sample->SetTime(&start, nullptr);
  }
  std::lock_guard<std::mutex> lock(slot_);
  // A stop or flush that came while this sample was prepared wins.
  if (state_ == L_DIRECTSHOW_STOPPED || IsHandleSignaled(stop_)) return S_FALSE;
  if (held_) held_->Release();
  // The sink's own reference keeps the sample, and with it the decoder's buffer, beyond this call
  // until DropHeld.
  sample->AddRef();
  held_ = sample;
  // The two events change over under the lock: ready_ stands for an empty slot and available_ for
  // a full one.
  ResetEvent(ready_);
  SignalIf(available_);
  return S_OK;
}

// Batches are refused with a count of zero, so samples get in only through PinReceive.
HRESULT LDirectShowVideoSink::PinReceiveMultiple(IMediaSample**, long, long* processed, LInPin*) {
  if (processed) *processed = 0;
  return E_NOTIMPL;
}

// Never waits for a picture: without one it returns false at once. A sample that was found is
// dropped whether or not the copy worked, so one that cannot be used does not block those behind
// it.
bool LDirectShowVideoSink::HandOut(LVideoFrame* frame) {
  std::lock_guard<std::mutex> lock(slot_);
  if (!available_ || WaitForSingleObject(available_, 0) != WAIT_OBJECT_0) return false;
  IMediaSample* sample = held_;
  if (!sample) return false;
  bool done = false;
  LVideoFormat format;
  bool interlaced = false, bottomUp = false;
  BYTE* buffer = nullptr;
  REFERENCE_TIME start = 0, end = 0;
  // GetTime also succeeds for a sample that has only a start, which is how PinReceive leaves those
  // without a usable end.
  if (MediaTypeToImageInfo(&ConnectionType(), &format, &interlaced, &bottomUp) &&
      SUCCEEDED(sample->GetPointer(&buffer)) && buffer && SUCCEEDED(sample->GetTime(&start, &end))) {
    const LImageInfo& info = format.frameFormat;
    // The picture is copied out of the decoder's buffer: the buffer goes
    // back to the decoder now, however long the consumer keeps the frame.
    if (info.GetDataSize64() <= static_cast<uint64_t>(sample->GetActualDataLength())) {
      LImage view;
      view.AttachStore(info, new (std::nothrow) LBorrowedImageStore(buffer));
      if (view.IsValid() && frame->image.Create(info) && LImage::CopyPixels(frame->image, view)) {
        // From 100 ns units to milliseconds: 15,000,000 becomes 1500.
        frame->time = static_cast<int32_t>(start / 10000);
        frame->aux = 0;
        IMediaSample2* sample2 = nullptr;
        // This interface is optional. Without it, aux stays 0 and the frame is not marked as
        // woven.
        if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2))) && sample2) {
          AM_SAMPLE2_PROPERTIES properties = {};
          if (SUCCEEDED(sample2->GetProperties(sizeof(properties), reinterpret_cast<BYTE*>(&properties))) &&
              (properties.dwTypeSpecificFlags & kWeaveTypeFlag))
            frame->aux |= kDirectShowWeaveFlag;
          sample2->Release();
        }
        done = true;
      }
    }
  }
  // PinReceive starts from this time when a later sample carries none.
  if (done) lastTimeMs_ = frame->time;
  DropHeld();
  ResetIf(available_);
  SetEvent(ready_);
  return done;
}

// ---- audio -------------------------------------------------------------------

LDirectShowAudioSink::LDirectShowAudioSink(HANDLE available, HANDLE stop)
    : LDirectShowSinkFilter(available, stop),
      space_(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {
  ring_.size = kDirectShowAudioRingBytes;
  ring_.data = static_cast<uint8_t*>(std::malloc(kDirectShowAudioRingBytes));
  // Without memory the sink still works as a filter: PinReceive throws the sound away, and
  // ReadSamples finds an empty ring and returns silence.
  if (!ring_.data) ring_.size = 0;
}

LDirectShowAudioSink::~LDirectShowAudioSink() {
  std::free(ring_.data);
  std::free(scratch_);
  std::free(carry_);
  if (space_) CloseHandle(space_);
}

const GUID& LDirectShowAudioSink::OfferedMajorType() const { return MEDIATYPE_Audio; }

// PCM may come with the plain tag or as an extensible format whose SubFormat says so, and the
// length is checked before that field is read. The sample width is not judged here; PinReceive
// refuses any but 8, 16, 24 and 32 bits.
bool LDirectShowAudioSink::AcceptsType(const AM_MEDIA_TYPE* type) {
  if (!IsEqualGUID(type->subtype, kSinkPcmSubtype) || !HasWaveFormat(type)) return false;
  const WAVEFORMATEX* wave = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
  if (wave->wFormatTag == WAVE_FORMAT_PCM) return true;
  if (wave->wFormatTag != WAVE_FORMAT_EXTENSIBLE || type->cbFormat < sizeof(WAVEFORMATEXTENSIBLE)) return false;
  return IsEqualGUID(reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wave)->SubFormat, kSinkPcmSubtype);
}

HRESULT STDMETHODCALLTYPE LDirectShowAudioSink::Pause() {
  if (state_ == L_DIRECTSHOW_STOPPED) {
    // A part of a frame from before the stop must not be joined to the first buffer after it.
    carryBytes_ = 0;
    ResetIf(stop_);
    SetEvent(space_);
  }
  state_ = L_DIRECTSHOW_PAUSED;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE LDirectShowAudioSink::Stop() {
  // Reset before the stop is signalled, because space_ is the first handle in the wait of
  // PinReceive and would win if both were set.
  ResetEvent(space_);
  SignalIf(stop_);
  state_ = L_DIRECTSHOW_STOPPED;
  return S_OK;
}

HRESULT LDirectShowAudioSink::PinEndOfStream(LInPin*) {
  endOfStream_ = 1;
  SignalIf(stop_);
  return S_OK;
}

HRESULT LDirectShowAudioSink::PinBeginFlush(LInPin*) {
  SignalIf(stop_);
  carryBytes_ = 0;
  dropCount_ = 0;
  // From here samples are dropped until the flush ends or PinReceive itself decides that new sound
  // has begun.
  dropping_ = 1;
  return S_OK;
}

HRESULT LDirectShowAudioSink::PinEndFlush(LInPin*) {
  dropping_ = 0;
  if (state_ != L_DIRECTSHOW_STOPPED) ResetIf(stop_);
  return S_OK;
}

HRESULT LDirectShowAudioSink::PinNewSegment(REFERENCE_TIME, REFERENCE_TIME, double, LInPin*) {
  pendingSilence_ = 0;
  carryBytes_ = 0;
  owed_ = 0;
  // Moving the read position up to the write position empties the ring, so sound from before the
  // segment is not played. The ring then has room again, hence the event.
  ring_.readPosition = ring_.writePosition;
  SetEvent(space_);
  // Rearms the handling of the start time: cutting for a negative one, silence for a positive one.
  firstSample_ = 1;
  endOfStream_ = 0;
  return S_OK;
}

HRESULT LDirectShowAudioSink::PinReceive(IMediaSample* sample, LInPin* pin) {
  if (!sample) return E_POINTER;
  if (state_ == L_DIRECTSHOW_STOPPED) return VFW_E_WRONG_STATE;
  if (dropping_) {
    // A discontinuity marks the new sound and ends the dropping at once. Failing that, 50 samples
    // are dropped and the 51st is let through, so a missing mark cannot silence the stream for
    // good.
    if (sample->IsDiscontinuity() != S_OK && ++dropCount_ <= 50) return S_OK;
    dropping_ = 0;
  }
  if (streamChannels_ < 1) streamChannels_ = 1;
  HANDLE handles[2] = {space_, stop_};
  // Sleeps while the ring is nearly full, until BufferedSamples sees that enough has been read or
  // the stop event is set.
  if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) return S_FALSE;

  AM_MEDIA_TYPE* newType = nullptr;
  if (sample->GetMediaType(&newType) == S_OK && newType) {
    HRESULT hr = VFW_E_INVALIDMEDIATYPE;
    if (AcceptsType(newType)) {
      hr = ReconnectWithType(pin, newType);
    }
    DeleteMediaType(newType);
    if (FAILED(hr)) return VFW_E_INVALIDMEDIATYPE;
  }
  const AM_MEDIA_TYPE& type = ConnectionType();
  if (!HasWaveFormat(&type)) return VFW_E_INVALIDMEDIATYPE;
  const WAVEFORMATEX* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  const int bits = wave->wBitsPerSample;
  const int channels = wave->nChannels > 0 ? wave->nChannels : 1;
  const int64_t rate = wave->nSamplesPerSec;
  // Remapping is needed only when the incoming channel count differs from the stream's, and a type
  // change just above may have altered it.
  if (mappingOn_) remap_ = channels != streamChannels_;

  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
  int64_t bytes = sample->GetActualDataLength();
  if (bytes <= 0) return S_OK;
  const int bytesPerSample = bits / 8;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return VFW_E_INVALIDMEDIATYPE;

  const int64_t frameBytes = static_cast<int64_t>(bytesPerSample) * channels;
  REFERENCE_TIME start = 0, end = 0;
  if (SUCCEEDED(sample->GetTime(&start, &end))) {
    // firstSample_ stays set while the start is negative, so several buffers in a row can be cut.
    // The first one at zero or later ends this.
    if (firstSample_) {
      if (start < 0) {
        // Sound before the start of the stream is cut off, in whole frames
        // (the nearest count: the time is rounded to 100 ns): a cut inside a
        // frame would swap the channels from there on.
        const double cutFrames = std::floor(static_cast<double>(-start) * static_cast<double>(rate) / 1e7 + 0.5);
        // At 48,000 Hz a start of -100,000 is 10 ms, or 480 frames; with 4-byte frames 1920 bytes
        // go. A buffer of only 1000 bytes is dropped whole. The comparison is made in floating
        // point, so a huge cut is never converted to an integer.
        const int64_t drop = cutFrames * static_cast<double>(frameBytes) >= static_cast<double>(bytes)
                                 ? bytes
                                 : static_cast<int64_t>(cutFrames) * frameBytes;
        data += drop;
        bytes -= drop;
      } else {
        firstSample_ = 0;
        if (start > 0) {
          // Counted in frames: a start of 5,000,000 (0.5 s) at 44,100 Hz gives 22,050. ReadSamples
          // plays them before the ring, so the consumer is woken although nothing may have been
          // written yet.
          pendingSilence_ += start * rate / 10000000;
          SignalIf(available_);
        }
      }
    }
    previousEnd_ = end;
  } else {
    firstSample_ = 0;
  }
  if (bytes <= 0) return S_OK;

  // A buffer may end inside a frame (a decoder's odd count after its
  // priming): the part waits here for the rest, which starts the next
  // buffer. Dropped, every frame after it would have its channels swapped.
  if (carryBytes_ > 0 && carryFrameBytes_ != frameBytes) carryBytes_ = 0;
  int64_t carried = 0;  // a whole frame in carry_, converted first
  if (carryBytes_ > 0) {
    // With 4-byte frames and 3 bytes waiting, a buffer of 1001 bytes gives 1 to complete the frame
    // and leaves 250 whole ones. With 6-byte frames and 2 waiting, a buffer of 3 bytes only brings
    // the part to 5, and it goes on waiting.
    const int64_t n = std::min<int64_t>(frameBytes - carryBytes_, bytes);
    std::memcpy(carry_ + carryBytes_, data, static_cast<size_t>(n));
    carryBytes_ += static_cast<int32_t>(n);
    data += n;
    bytes -= n;
    carried = carryBytes_ == frameBytes ? 1 : 0;
  }
  const int64_t whole = bytes / frameBytes;
  const int64_t frames = carried + whole;
  const int64_t samples = frames * channels;
  const int outChannels = remap_ ? streamChannels_ : channels;
  // Remapping is done in place, so the buffer must hold the larger of the two layouts: 100 frames
  // need 600 floats for 2 to 6 channels as well as for 6 to 2.
  const size_t need = static_cast<size_t>(samples > frames * outChannels ? samples : frames * outChannels);
  if (need > scratchCapacity_) {
    // A failed realloc leaves the old block valid, so scratch_ is replaced only after success.
    float* grown = static_cast<float*>(std::realloc(scratch_, need * sizeof(float)));
    if (!grown) return E_OUTOFMEMORY;
    scratch_ = grown;
    scratchCapacity_ = need;
  }
  // Indexed by bytes per sample less one: 16 bits are 2 bytes and pick entry 1. The check of the
  // bit width above keeps the index within the table.
  static const LPcmFormat kFormats[] = {LPcmFormat::kUnsigned8, LPcmFormat::kInt16LE, LPcmFormat::kInt24LE,
                                        LPcmFormat::kInt32LE};
  // The completed frame is older than the rest of the buffer, so it goes to the front, and the
  // conversion below starts one frame further on.
  if (carried) {
    ConvertPcmSamples(kFormats[bytesPerSample - 1], carry_, scratch_, channels);
    carryBytes_ = 0;
  }
  ConvertPcmSamples(kFormats[bytesPerSample - 1], data, scratch_ + carried * channels,
                    static_cast<int>(whole * channels));
  const int64_t rest = bytes - whole * frameBytes;
  if (rest > 0) {
    // carry_ gets room for a whole frame, not just for the rest, because the next buffer completes
    // the frame in the same place.
    if (static_cast<size_t>(frameBytes) > carryCapacity_) {
      auto* grown = static_cast<uint8_t*>(std::realloc(carry_, static_cast<size_t>(frameBytes)));
      if (!grown) return E_OUTOFMEMORY;
      carry_ = grown;
      carryCapacity_ = static_cast<size_t>(frameBytes);
    }
    std::memcpy(carry_, data + whole * frameBytes, static_cast<size_t>(rest));
    carryBytes_ = static_cast<int32_t>(rest);
    carryFrameBytes_ = frameBytes;
  }
  if (frames == 0) return S_OK;
  int64_t outSamples = samples;
  if (remap_) {
    // In place: widening walks backwards, narrowing forwards.
    if (outChannels > channels) {
      // From 2 to 3 channels, frame 1 fills index 5 from 2, then 4 from 3, then 3 from 2: sample 3
      // is read before it is overwritten. Extra channels repeat the input ones in turn, so mono
      // goes to every output.
      for (int64_t f = frames - 1; f >= 0; --f)
        for (int c = outChannels - 1; c >= 0; --c)
          scratch_[f * outChannels + c] = scratch_[f * channels + c % channels];
    } else {
      // Only the first channels survive and nothing is mixed: 6 to 2 keeps channels 0 and 1.
      for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < outChannels; ++c) scratch_[f * outChannels + c] = scratch_[f * channels + c % channels];
    }
    outSamples = frames * outChannels;
  }
  if (!ring_.data) return S_OK;
  // One byte always stays unused, as equal positions mean an empty ring. With a size of 100 and
  // both positions at 0, this gives -1 and then 99.
  int32_t free = ring_.readPosition - ring_.writePosition - 1;
  if (free < 0) free += ring_.size;
  int64_t writeBytes = outSamples * 4;
  // A full ring takes whole frames only, so that what follows stays aligned.
  const int32_t outFrameBytes = outChannels * 4;
  // With 99 bytes free and 8-byte frames, 96 are written. What does not fit is discarded.
  if (writeBytes > free) writeBytes = free / outFrameBytes * outFrameBytes;
  if (writeBytes > 0) ring_.Write(scratch_, static_cast<int32_t>(writeBytes));
  // The sample just handled is not held back; the next one waits until BufferedSamples opens
  // space_ again.
  if (free - writeBytes < kDirectShowAudioLowSpace) ResetEvent(space_);
  if (writeBytes > 0) SignalIf(available_);
  return S_OK;
}

// Fills the whole request without waiting: first the silence due before the stream, then what the
// ring holds, then zeros.
void LDirectShowAudioSink::ReadSamples(float* dst, int frames, int channels) {
  int64_t total = static_cast<int64_t>(frames) * channels;
  while (total > 0 && pendingSilence_ > 0) {
    for (int c = 0; c < channels; ++c) *dst++ = 0.0f;
    total -= channels;
    --pendingSilence_;
  }
  if (total <= 0) return;
  int32_t filled = ring_.writePosition - ring_.readPosition;
  if (filled < 0) filled += ring_.size;
  int64_t take = filled / 4;
  if (take > total) take = total;
  if (take > 0) ring_.Read(dst, static_cast<int32_t>(take * 4));
  if (take < total) {
    std::memset(dst + take, 0, static_cast<size_t>(total - take) * sizeof(float));
    // If 2048 samples are wanted and 1500 are there, 548 zeros are added and owed. The stream's
    // position counts them as read, so BufferedSamples takes them off again to keep position plus
    // buffer equal to the sound really received.
    owed_ += total - take;
  }
}

// More than a query: it lets the producer on when little is left, and it resets available_, so
// that a later wait answers only to new sound. The result is in samples, not frames, and includes
// the pending silence; owed samples can make it negative.
int32_t LDirectShowAudioSink::BufferedSamples(int channels) {
  if (channels < 1) channels = 1;
  int32_t filled = ring_.writePosition - ring_.readPosition;
  if (filled < 0) filled += ring_.size;
  const int64_t available = filled / 4 - owed_;
  if (available / channels < kDirectShowAudioRefillFrames) SetEvent(space_);
  ResetIf(available_);
  return static_cast<int32_t>(available + channels * pendingSilence_);
}

// ---- consumers ---------------------------------------------------------------

LDirectShowFrameSource::LDirectShowFrameSource(LDirectShowGraph* graph, const LVideoFormat& format, int32_t lengthMs)
    : graph_(graph) {
  // Held until the destructor, so the graph outlives each source that reads from it.
  graph_->AddRef();
  format_ = format;
  length_ = lengthMs;
}

LDirectShowFrameSource::~LDirectShowFrameSource() { graph_->Release(); }

bool LDirectShowFrameSource::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!frame || graph_->IsBusy() || !graph_->IsStarted() || !graph_->VideoSink()) return false;
  LWaitHandleSet set;
  set.Add(graph_->VideoAvailable());
  set.Add(graph_->VideoStop());
  LNeverCancel never;
  LCancelCheck& check = cancel ? *cancel : never;
  // A picture that is already there is taken without waiting, even if the stop event is set too.
  // When the wait ends by the stop instead, HandOut finds nothing available and returns false.
  if (!IsHandleSignaled(graph_->VideoAvailable())) {
    if (check.WaitForAny(set, waitMs == L_NO_WAIT_LIMIT ? INFINITE : waitMs) != L_WAIT_SIGNALLED) return false;
  }
  return graph_->VideoSink()->HandOut(frame);
}

bool LDirectShowFrameSource::Seek(int32_t ms) {
  IMediaSeeking* seeking = graph_->Seeking();
  IMediaControl* control = graph_->Control();
  if (!seeking || !control || graph_->IsBusy()) return false;
  // Milliseconds to 100 ns units: 1500 becomes 15,000,000. The conversion below is needed only
  // when the graph counts in another format.
  LONGLONG position = static_cast<LONGLONG>(ms) * 10000;
  GUID format = TIME_FORMAT_MEDIA_TIME;
  if (SUCCEEDED(seeking->GetTimeFormat(&format)) && !IsEqualGUID(format, TIME_FORMAT_MEDIA_TIME)) {
    LONGLONG converted = 0;
    if (FAILED(seeking->ConvertTimeFormat(&converted, &format, position, &TIME_FORMAT_MEDIA_TIME))) return false;
    position = converted;
  }
  // The graph is stopped around the move: a splitter that is moved while it
  // runs may keep a streaming thread in its flush, and the graph would then
  // never stop again.
  HRESULT hr = control->Stop();
  // S_FALSE means that the change of state is still under way. The position must not be moved
  // before it is complete.
  if (hr == S_FALSE) hr = WaitForGraphState(control);
  if (FAILED(hr)) return false;
  // Stopping the graph made the sinks signal these events. Left set, they would end the consumer's
  // waits early and make the video sink turn samples away.
  ResetEvent(graph_->VideoStop());
  ResetEvent(graph_->AudioStop());
  // Only the start is moved and the stop position is left alone. If this fails, the graph stays
  // stopped.
  if (FAILED(seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning)))
    return false;
  hr = control->Run();
  if (hr == S_FALSE) hr = WaitForGraphState(control);
  return SUCCEEDED(hr);
}

LDirectShowSampleStream::LDirectShowSampleStream(LDirectShowGraph* graph, int32_t rate, int channels)
    : LSampleStream(rate, channels, L_PEAK_FLOAT),
      graph_(graph) {
  graph_->AddRef();
}

LDirectShowSampleStream::~LDirectShowSampleStream() { graph_->Release(); }

void LDirectShowSampleStream::Read(float* dst, int frames) {
  if (frames <= 0) return;
  LDirectShowAudioSink* sink = graph_->AudioSink();
  if (graph_->IsBusy() || !graph_->IsStarted() || !sink) {
    // The position follows the frames asked for, whether or not the graph could deliver them.
    readCounter_ += frames;
    return;
  }
  sink->ReadSamples(dst, frames, Channels());
  readCounter_ += frames;
  // Called for its side effects, not its result: it reopens space_ once the ring has run low.
  // Without it, a producer that filled the ring could stay asleep.
  sink->BufferedSamples(Channels());
}

int32_t LDirectShowSampleStream::GetPosition() { return base_ + readCounter_; }

// The length is what has arrived so far, so it grows while the graph delivers: 4800 frames
// buffered at position 48,000 make 52,800.
int32_t LDirectShowSampleStream::GetLength() {
  LDirectShowAudioSink* sink = graph_->AudioSink();
  if (graph_->IsBusy() || !graph_->IsStarted() || !sink) return 0;
  return sink->BufferedSamples(Channels()) / Channels() + GetPosition();
}

// Sets only the counter behind GetPosition. The graph itself is moved by the Seek of the frame
// source.
void LDirectShowSampleStream::Seek(int32_t frame) {
  base_ = frame;
  readCounter_ = 0;
}

bool LDirectShowSampleStream::IsOpenEnded() {
  LDirectShowAudioSink* sink = graph_->AudioSink();
  if (graph_->IsBusy() || !graph_->IsStarted() || !sink) return false;
  // Until the end of the stream has come, GetLength is not final and more sound may follow.
  return !sink->IsEndOfStream();
}

bool LDirectShowSampleStream::WaitForData(int ms) {
  if (graph_->IsBusy() || !graph_->IsStarted() || !graph_->AudioSink()) return false;
  // A negative time waits without limit. As each read resets this event, the wait is for sound
  // that arrives after the last one.
  return WaitForSingleObject(graph_->AudioAvailable(), ms < 0 ? INFINITE : static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
}
