/*
 * Decodes the sound of a media file to a WAV file with a DirectShow graph. The graph manager first
 * builds a normal playback graph; the video filters and the sound renderer are then taken out, and
 * a sample grabber with a null renderer is connected behind the decoder. While the graph runs, the
 * grabber's callback appends each buffer to the output on the streaming thread, and the calling
 * thread waits, reports progress and watches for cancelling. The header is written twice: with a
 * length of zero before the run, and with the real length after the graph has stopped.
 */
#include "media/LDirectShowAudioJob.h"

#include <control.h>
#include <evcode.h>
#include <mmreg.h>
#include <mmsystem.h>
#include <qedit.h>
#include <strmif.h>
#include <uuids.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "audio/LAudioJobs.h"
#include "audio/LSoundPlayer.h"
#include "gen/LFile.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "media/LDirectShow.h"
#include "media/LDirectShowSinks.h"

namespace {

const CLSID kSampleGrabberClass = {0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
const CLSID kAudioJobNullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
const IID kSampleGrabberIid = {0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F}};
const IID kSampleGrabberCbIid = {0x0579154A, 0x2B53, 0x4994, {0xB0, 0xD0, 0xE7, 0x73, 0x14, 0x8E, 0xFF, 0x85}};
// The first field of these subtypes is the wave format tag, 1 for PCM and 3 for float.
const GUID kAudioJobPcmSubtype = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kFloatSubtype = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

using LSampleGrabberCallback = ISampleGrabberCB;
using LSampleGrabberControl = ISampleGrabber;

// The largest data chunk a RIFF file can describe after our header.
constexpr uint64_t kMaxWavData = 0xFFFFFFFFull - 4096;

// Appends every buffer the grabber sees to the output file.
class LGrabberWavWriter : public LSampleGrabberCallback {
 public:
  // The handle is borrowed: it must stay open until the callback has been taken off the grabber.
  explicit LGrabberWavWriter(HANDLE file) : file_(file) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, kSampleGrabberCbIid)) {
      *object = static_cast<LSampleGrabberCallback*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The writer is a local variable of DecodeWithDirectShow, so the counts are fixed and no Release
  // ever deletes it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Not used, because SetCallback is called with 1, which selects BufferCB.
  HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BufferCB(double time, BYTE* buffer, LONG length) override {
    // A failure is only remembered, and S_OK is still returned. The graph runs on without writing,
    // and the job sees Failed() at the end.
    if (!buffer || length <= 0 || failed_) return S_OK;
    // Checked before writing, so the total stays at or below 4294963199 and fits the 32-bit length
    // fields of the header.
    if (bytes_ + static_cast<uint64_t>(length) > kMaxWavData) {
      failed_ = true;
      return S_OK;
    }
    DWORD written = 0;
    if (!WriteFile(file_, buffer, static_cast<DWORD>(length), &written, nullptr) ||
        written != static_cast<DWORD>(length)) {
      failed_ = true;
      return S_OK;
    }
    bytes_ += static_cast<uint64_t>(length);
    lastTime_ = time;
    return S_OK;
  }

  uint64_t Bytes() const { return bytes_; }
  double LastTime() const { return lastTime_; }
  bool Failed() const { return failed_; }

 private:
  HANDLE file_;
  // The streaming thread sets these. The waiting loop reads only lastTime_ during the run; the
  // other two are read after Stop.
  volatile uint64_t bytes_ = 0;
  volatile double lastTime_ = 0;
  volatile bool failed_ = false;
};

// Takes decoded sound (PCM or float, whole samples) where no sound device
// exists, so that the graph manager still inserts the decoder.
class LDirectShowAudioPlaceholder : public LDirectShowSinkFilter {
 public:
  LDirectShowAudioPlaceholder() : LDirectShowSinkFilter(nullptr, nullptr) {}
  bool AcceptsType(const AM_MEDIA_TYPE* type) override {
    if (!IsEqualGUID(type->majortype, MEDIATYPE_Audio) || !IsEqualGUID(type->formattype, FORMAT_WaveFormatEx) ||
        !type->pbFormat || type->cbFormat < sizeof(WAVEFORMATEX))
      return false;
    return IsEqualGUID(type->subtype, kAudioJobPcmSubtype) || IsEqualGUID(type->subtype, kFloatSubtype);
  }
  const GUID& OfferedMajorType() const override { return MEDIATYPE_Audio; }
};

// Writes the value as it lies in memory, which on Windows is the little-endian order RIFF asks
// for.
bool PutU32(HANDLE file, uint32_t value) {
  DWORD written = 0;
  return WriteFile(file, &value, 4, &written, nullptr) && written == 4;
}
bool PutBytes(HANDLE file, const void* data, DWORD n) {
  DWORD written = 0;
  return WriteFile(file, data, n, &written, nullptr) && written == n;
}

// The header of the table: RIFF, fmt with the whole WAVEFORMATEX, data.
bool WriteHeader(HANDLE file, const WAVEFORMATEX* format, uint32_t dataBytes) {
  // The 20 in the RIFF length is "WAVE" (4) and the two chunk headers of fmt and data (8 each).
  // Plain PCM has cbSize 0, so fmt takes 18 bytes and the RIFF length is 38 plus the data. Both
  // calls must pass the same format: the second then covers exactly the first header and leaves
  // the samples alone.
  const uint32_t formatBytes = 18 + format->cbSize;
  return SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 && PutBytes(file, "RIFF", 4) &&
         PutU32(file, 20 + formatBytes + dataBytes) && PutBytes(file, "WAVE", 4) && PutBytes(file, "fmt ", 4) &&
         PutU32(file, formatBytes) && PutBytes(file, format, formatBytes) && PutBytes(file, "data", 4) &&
         PutU32(file, dataBytes);
}

// Filters with an input pin connected with a video type.
void RemoveVideoFilters(IGraphBuilder* builder) {
  // Filters are collected first and removed after the enumeration, because removing one changes
  // the graph under its enumerator.
  std::vector<IBaseFilter*> video;
  IEnumFilters* filters = nullptr;
  if (FAILED(builder->EnumFilters(&filters)) || !filters) return;
  IBaseFilter* filter = nullptr;
  while (filters->Next(1, &filter, nullptr) == S_OK) {
    bool isVideo = false;
    IEnumPins* pins = nullptr;
    if (SUCCEEDED(filter->EnumPins(&pins)) && pins) {
      IPin* pin = nullptr;
      while (!isVideo && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction = PINDIR_OUTPUT;
        AM_MEDIA_TYPE type = {};
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT &&
            pin->ConnectionMediaType(&type) == S_OK) {
          isVideo = IsEqualGUID(type.majortype, MEDIATYPE_Video);
          FreeMediaTypeFormat(&type);
        }
        pin->Release();
      }
      pins->Release();
    }
    // The vector keeps the reference that Next gave; the last loop releases it after the removal.
    if (isVideo)
      video.push_back(filter);
    else
      filter->Release();
  }
  filters->Release();
  for (IBaseFilter* f : video) {
    builder->RemoveFilter(f);
    f->Release();
  }
}

// Everything the job holds; released in one place.
struct LAudioJobGraph {
  // These members own one reference each and may be null, so a job abandoned at any step is
  // cleaned up by the destructor.
  IGraphBuilder* builder = nullptr;
  IBaseFilter* decoder = nullptr;
  IBaseFilter* grabber = nullptr;
  LSampleGrabberControl* control = nullptr;
  IBaseFilter* nullRenderer = nullptr;
  IMediaControl* mediaControl = nullptr;
  IMediaEvent* events = nullptr;
  IMediaSeeking* seeking = nullptr;
  LDirectShowFilter* placeholder = nullptr;  // kept until the graph is gone
  HANDLE file = INVALID_HANDLE_VALUE;

  ~LAudioJobGraph() {
    // The order matters: the graph stops before the callback goes, the filters leave before the
    // builder is released, and the placeholder and the file come last, when nothing in the graph
    // uses them.
    if (mediaControl) mediaControl->Stop();
    if (control) control->SetCallback(nullptr, 1);
    IUnknown* all[] = {seeking, events, mediaControl, control, nullRenderer, grabber, decoder};
    for (IUnknown* object : all)
      if (object) object->Release();
    if (builder) {
      RemoveAllFilters(builder);
      builder->Release();
    }
    if (placeholder) placeholder->Release();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
};

// The renderer that took the decoded sound and the output pin feeding it.
bool FindSoundRenderer(IGraphBuilder* builder, IBaseFilter** renderer, IPin** decoderPin) {
  *renderer = nullptr;
  *decoderPin = nullptr;
  // The real renderer is looked for first, and the placeholder only when there is none.
  const wchar_t* names[] = {kDirectShowSoundRendererName, kDirectShowAudioPlaceholderName};
  for (const wchar_t* name : names) {
    if (SUCCEEDED(builder->FindFilterByName(name, renderer)) && *renderer) break;
    *renderer = nullptr;
  }
  if (!*renderer) return false;
  IPin* input = nullptr;
  if (FindFilterPin(*renderer, true, PINDIR_INPUT, GUID_NULL, &input)) {
    input->ConnectedTo(decoderPin);
    input->Release();
  }
  // The renderer may be set even when this returns false, so the caller releases both pointers
  // whatever the result.
  return *decoderPin != nullptr;
}

}  // namespace

LResult DecodeWithDirectShow(LCancelCheck& context, const wchar_t* input, const wchar_t* output) {
  context.SetText(L"Decoding with DirectX", 0);
  const wchar_t* name = wcsrchr(input, L'\\');
  context.SetText(name ? name + 1 : input, 1);
  // Declared outside the inner block, so the job has released its interfaces before this object is
  // destroyed.
  LComInit com;
  // Ways out of the loop that set no result of their own therefore report failure.
  LResult result = L_FAILED;
  bool keepFile = false;
  {
    LAudioJobGraph job;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&job.builder))) ||
        !job.builder)
      return L_FAILED;
    IMediaFilter* mediaFilter = nullptr;
    if (SUCCEEDED(job.builder->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mediaFilter)))) {
      // Without a reference clock the graph runs as fast as the filters can work, not at playing
      // speed.
      mediaFilter->SetSyncSource(nullptr);
      mediaFilter->Release();
    }
    // Without a sound device the graph manager cannot render sound at all:
    // a placeholder for decoded sound takes the renderer's place.
    if (GetDirectSoundDeviceCount() <= 0) {
      auto* placeholder = new (std::nothrow) LDirectShowAudioPlaceholder();
      if (placeholder) {
        // The job's own reference, which the destructor releases after the graph.
        placeholder->AddRef();
        // FindSoundRenderer finds the placeholder by this name.
        placeholder->SetName(kDirectShowAudioPlaceholderName);
        placeholder->AddToGraph(job.builder);
        job.placeholder = placeholder;
      }
    }
    if (FAILED(job.builder->RenderFile(input, nullptr))) return L_FAILED;
    RemoveVideoFilters(job.builder);

    IBaseFilter* renderer = nullptr;
    IPin* decoderPin = nullptr;
    const bool found = FindSoundRenderer(job.builder, &renderer, &decoderPin);
    if (found) {
      PIN_INFO info = {};
      // QueryPinInfo returns the filter with a reference, which the job takes over. If no sound
      // was rendered, decoder stays null and the job fails below.
      if (SUCCEEDED(decoderPin->QueryPinInfo(&info))) job.decoder = info.pFilter;
      // Removing the renderer disconnects the decoder's output pin, which the grabber needs free.
      job.builder->RemoveFilter(renderer);
    }
    if (renderer) renderer->Release();
    if (decoderPin) decoderPin->Release();
    if (!job.decoder) return L_FAILED;

    if (FAILED(CoCreateInstance(kSampleGrabberClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&job.grabber))) ||
        !job.grabber || FAILED(job.builder->AddFilter(job.grabber, L"SampleGrabber")) ||
        FAILED(job.grabber->QueryInterface(kSampleGrabberIid, reinterpret_cast<void**>(&job.control))))
      return L_FAILED;
    job.control->SetOneShot(FALSE);
    job.control->SetBufferSamples(TRUE);
    // Tried in order of preference: PCM, then float, then any audio subtype, for which GUID_NULL
    // stands. ConnectDirect inserts no converter, so the decoder itself must offer the type.
    const GUID* modes[] = {&kAudioJobPcmSubtype, &kFloatSubtype, &GUID_NULL};
    bool connected = false;
    for (const GUID* subtype : modes) {
      AM_MEDIA_TYPE wanted = {};
      wanted.majortype = MEDIATYPE_Audio;
      wanted.subtype = *subtype;
      job.control->SetMediaType(&wanted);
      IPin* out = nullptr;
      IPin* in = nullptr;
      if (FindFilterPin(job.decoder, false, PINDIR_OUTPUT, MEDIATYPE_Audio, &out) &&
          FindFilterPin(job.grabber, false, PINDIR_INPUT, GUID_NULL, &in))
        connected = SUCCEEDED(job.builder->ConnectDirect(out, in, nullptr));
      if (out) out->Release();
      if (in) in->Release();
      if (connected) break;
    }
    if (!connected) return L_FAILED;
    // The graph needs a renderer at its end: this one discards the samples but reports the end of
    // the stream, from which EC_COMPLETE comes.
    if (FAILED(CoCreateInstance(kAudioJobNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&job.nullRenderer))) ||
        !job.nullRenderer || FAILED(job.builder->AddFilter(job.nullRenderer, L"Null Renderer")))
      return L_FAILED;
    {
      IPin* out = nullptr;
      IPin* in = nullptr;
      const bool linked = FindFilterPin(job.grabber, false, PINDIR_OUTPUT, GUID_NULL, &out) &&
                          FindFilterPin(job.nullRenderer, false, PINDIR_INPUT, GUID_NULL, &in) &&
                          SUCCEEDED(job.builder->ConnectDirect(out, in, nullptr));
      if (out) out->Release();
      if (in) in->Release();
      if (!linked) return L_FAILED;
    }

    // The file carries the format the grabber was connected with: the
    // samples that arrive are in that format, whichever mode connected.
    AM_MEDIA_TYPE connectedType = {};
    if (FAILED(job.control->GetConnectedMediaType(&connectedType))) return L_FAILED;
    std::vector<uint8_t> format;
    // 16 bytes are enough, since a PCM format may come without the cbSize field.
    if (IsEqualGUID(connectedType.formattype, FORMAT_WaveFormatEx) && connectedType.pbFormat &&
        connectedType.cbFormat >= 16) {
      const auto* given = reinterpret_cast<const WAVEFORMATEX*>(connectedType.pbFormat);
      size_t extra = 0;
      // The extra bytes are limited to what the block really holds: with cbSize 22, a block of 40
      // bytes gives 22 and one of 30 gives 12. PCM gets none, whatever its cbSize says.
      if (given->wFormatTag != WAVE_FORMAT_PCM && connectedType.cbFormat >= 18)
        extra = given->cbSize < connectedType.cbFormat - 18 ? given->cbSize : connectedType.cbFormat - 18;
      format.assign(18 + extra, 0);
      std::memcpy(format.data(), connectedType.pbFormat,
                  connectedType.cbFormat < format.size() ? connectedType.cbFormat : format.size());
      // WriteHeader takes the length of the format from cbSize, so it must match the bytes kept
      // here.
      reinterpret_cast<WAVEFORMATEX*>(format.data())->cbSize = static_cast<WORD>(extra);
    }
    FreeMediaTypeFormat(&connectedType);
    if (format.empty()) return L_FAILED;
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(format.data());

    // CREATE_ALWAYS empties an existing file, so this waits until the graph is connected; earlier
    // failures leave the old file as it was.
    job.file = CreateFileW(output, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (job.file == INVALID_HANDLE_VALUE) return L_FAILED;
    LGrabberWavWriter writer(job.file);
    LONGLONG duration = 0;
    // The header with length 0 must be written before the run, as it reserves the place after
    // which the callback appends samples.
    if (FAILED(job.builder->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&job.seeking))) ||
        FAILED(job.seeking->GetDuration(&duration)) ||
        FAILED(job.builder->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&job.events))) ||
        FAILED(job.builder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&job.mediaControl))) ||
        !WriteHeader(job.file, wave, 0) || FAILED(job.control->SetCallback(&writer, 1))) {
      // The file is open without sharing, so it must be closed before it can be deleted. The reset
      // keeps the destructor from closing it again.
      CloseHandle(job.file);
      job.file = INVALID_HANDLE_VALUE;
      DeleteFileW(output);
      return L_FAILED;
    }
    // The duration is in units of 100 nanoseconds, and the division drops the fraction: 125000000
    // gives 12. The minimum of 1 keeps the progress from dividing by zero.
    double seconds = static_cast<double>(duration / 10000000);
    if (seconds < 1) seconds = 1;
    LONGLONG start = 0, stop = duration;
    job.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning);
    bool finished = false;
    if (SUCCEEDED(job.mediaControl->Run())) {
      for (;;) {
        if (context.IsCancelled()) {
          result = L_CANCELLED;
          break;
        }
        long code = 0;
        // Waits at most 200 ms, so that cancelling is noticed during a long decode. E_ABORT only
        // says that this time ran out.
        const HRESULT waited = job.events->WaitForCompletion(200, &code);
        if (waited == E_ABORT || waited == VFW_E_WRONG_STATE) {
          context.Wait(200);
        } else if (FAILED(waited)) {
          break;
        } else if (code == EC_COMPLETE) {
          finished = true;
          break;
        } else if (code == EC_USERABORT) {
          result = L_CANCELLED;
          break;
        } else if (code == EC_ERRORABORT) {
          break;
        }
        // LastTime is the start, in seconds, of the last buffer written.
        context.SetProgress(writer.LastTime() / seconds);
      }
    }
    // The streaming thread stops before the header is completed.
    job.mediaControl->Stop();
    // The writer is destroyed before the job at the end of this block, so the grabber must let go
    // of it here.
    job.control->SetCallback(nullptr, 1);
    // Success needs all three: the end of the stream, no failed write and a completed header.
    if (finished && !writer.Failed() && WriteHeader(job.file, wave, static_cast<uint32_t>(writer.Bytes()))) {
      result = L_DONE;
      keepFile = true;
      context.SetProgress(1.0);
    }
    CloseHandle(job.file);
    job.file = INVALID_HANDLE_VALUE;
    // A cancelled or failed decode leaves no half-written file behind.
    if (!keepFile) DeleteFileW(output);
  }
  return result;
}

void InstallDirectShowAudioDecoding() { SetDirectShowAudioDecoder(DecodeWithDirectShow); }
