/*
 * Plays a MIDI file through DirectMusic into a temporary WAV file and opens that as a stream.
 * RenderMidiToWav picks the output path and sets up COM, then RenderSession starts the piece on a
 * synthesizer port with our own sink, measures its length and pulls the samples out as the master
 * clock advances. The WAV header is written twice: first with an open size, then with the real
 * one. The session object owns the DirectMusic objects, and the cancel check is consulted
 * throughout.
 */
#include <dmksctrl.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "audio/LMidiRender.h"
#include "audio/LWavFile.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LPath.h"

namespace {

constexpr int64_t kMidiUnitsPerSecond = 10000000;
// Half a second in the clock's 100-nanosecond units.
constexpr int64_t kProgressUnits = 5000000;
constexpr DWORD kMidiStartWaitMs = 1000;
// DirectMusic's music time runs at 768 ticks per quarter note.
constexpr double kTicksPerQuarter = 768.0;
constexpr double kDefaultTempo = 120.0;
constexpr int kBufferSeconds = 10;

// Null means the system's own DirectMusic objects. It is shared by every render and has no lock,
// so set it before a render starts.
LMidiObjectFactory gObjectFactory = nullptr;

// The tempo parameter's record (the import headers lack it).
struct LMidiTempoParam {
  // GetParam fills this record through an untyped pointer, so the order and types of the fields
  // must stay as DirectMusic lays them out.
  MUSIC_TIME time;
  double tempo;
};

int64_t MidiUnitsToFrames(int64_t units, int64_t rate) {
  // Whole seconds and the remainder are scaled apart to keep the products small on long times.
  // 15000000 units at 44100 Hz give 44100 + 22050 = 66150 frames; a part frame is dropped.
  return units / kMidiUnitsPerSecond * rate + units % kMidiUnitsPerSecond * rate / kMidiUnitsPerSecond;
}

// Lowest byte first, as WAV files need, whatever the byte order of the machine.
void PutMidiU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

void PutMidiU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// If the second object fails, the loader is already stored in the caller's pointer, and the
// session's destructor releases it.
HRESULT CreateSystemObjects(IDirectMusicLoader8** loader, IDirectMusicPerformance8** performance) {
  HRESULT result = CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectMusicLoader8,
                                    reinterpret_cast<void**>(loader));
  if (FAILED(result)) return result;
  return CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectMusicPerformance8,
                          reinterpret_cast<void**>(performance));
}

template <class T>
void ReleaseInterface(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// Every DirectMusic object of one render, released in reverse order of
// creation whichever way the render ends.
class LMidiRenderSession {
 public:
  ~LMidiRenderSession() {
    // CloseDown is called before the port and sink go, and just when Init has succeeded.
    if (initialised) performance->CloseDown();
    ReleaseInterface(state8);
    ReleaseInterface(state);
    ReleaseInterface(segment);
    ReleaseInterface(sink);
    ReleaseInterface(control);
    ReleaseInterface(port);
    ReleaseInterface(music8);
    ReleaseInterface(music);
    ReleaseInterface(performance);
    ReleaseInterface(loader);
    // The sink was given this handle, so it is closed after the sink's release.
    if (event) CloseHandle(event);
  }

  IDirectMusicLoader8* loader = nullptr;
  IDirectMusicPerformance8* performance = nullptr;
  bool initialised = false;
  IDirectMusic* music = nullptr;
  IDirectMusic8* music8 = nullptr;
  IDirectMusicPort* port = nullptr;
  IKsControl* control = nullptr;
  HANDLE event = nullptr;
  LMidiSynthSink* sink = nullptr;
  IDirectMusicSegment8* segment = nullptr;
  IDirectMusicSegmentState* state = nullptr;
  IDirectMusicSegmentState8* state8 = nullptr;
};

// Steps 3 to 7: the performance with our sink on its synthesizer port, the
// piece loaded and playing.
LResult StartPlaying(LMidiRenderSession& s, const wchar_t* source, LCancelCheck& cancel) {
  if (cancel.IsCancelled()) return L_CANCELLED;
  if (FAILED(s.performance->Init(&s.music, nullptr, nullptr)) || !s.music) return L_FAILED;
  s.initialised = true;
  if (FAILED(s.music->QueryInterface(IID_IDirectMusic8, reinterpret_cast<void**>(&s.music8)))) return L_FAILED;

  DMUS_PORTPARAMS8 params = {};
  params.dwSize = sizeof(params);
  // Marks the effects field as the one to be read from this record; the port then runs with no
  // effects such as reverb.
  params.dwValidParams = DMUS_PORTPARAMS_EFFECTS;
  params.dwEffectFlags = DMUS_EFFECT_NONE;
  if (FAILED(s.music8->CreatePort(GUID_NULL, reinterpret_cast<DMUS_PORTPARAMS*>(&params), &s.port, nullptr)) || !s.port)
    return L_FAILED;
  if (FAILED(s.port->QueryInterface(IID_IKsControl, reinterpret_cast<void**>(&s.control)))) return L_FAILED;

  KSPROPERTY property = {};
  property.Set = L_MIDI_PROP_SET_SYNTH_SINK;
  property.Id = 0;
  // First ask whether the port lets its sink be set; the answer is a mask of support bits.
  property.Flags = KSPROPERTY_TYPE_BASICSUPPORT;
  DWORD support = 0;
  ULONG returned = 0;
  if (FAILED(s.control->KsProperty(&property, sizeof(property), &support, sizeof(support), &returned)) ||
      !(support & KSPROPERTY_SUPPORT_SET))
    return L_FAILED;

  // Manual reset, so a wait that succeeds does not clear it: RenderSession waits on it twice.
  s.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!s.event) return L_FAILED;
  s.sink = new LMidiSynthSink(s.event);
  // The property's value is the interface pointer itself, passed by address as raw bytes. The
  // conversion to IUnknown has to happen here, because the call cannot do it.
  IUnknown* sinkUnknown = s.sink;
  property.Flags = KSPROPERTY_TYPE_SET;
  if (FAILED(s.control->KsProperty(&property, sizeof(property), &sinkUnknown, sizeof(sinkUnknown), &returned)))
    return L_FAILED;
  // The sink is in place before the port is activated. Block 0 then maps the first sixteen
  // performance channels, enough for MIDI's sixteen, to the port's group 1.
  if (FAILED(s.port->Activate(TRUE)) || FAILED(s.performance->AddPort(s.port)) ||
      FAILED(s.performance->AssignPChannelBlock(0, s.port, 1)))
    return L_FAILED;

  // The loader takes whole paths only.
  wchar_t path[L_PATH_UNITS];
  const DWORD n = GetFullPathNameW(source, L_PATH_UNITS, path, nullptr);
  // A result of L_PATH_UNITS or more is the size that would have been needed: the path did not
  // fit.
  if (n == 0 || n >= L_PATH_UNITS) return L_FAILED;
  if (FAILED(s.loader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8, path,
                                          reinterpret_cast<void**>(&s.segment))) ||
      !s.segment)
    return L_FAILED;
  // The segment is marked as a MIDI file before Download, which sends its instruments to the
  // synthesizer.
  if (FAILED(s.segment->SetParam(GUID_StandardMIDIFile, 0xFFFFFFFF, 0, 0, nullptr)) ||
      FAILED(s.segment->Download(s.performance)))
    return L_FAILED;
  if (FAILED(s.performance->PlaySegmentEx(s.segment, nullptr, nullptr, 0, 0, &s.state, nullptr, nullptr)) || !s.state)
    return L_FAILED;
  if (FAILED(s.state->QueryInterface(IID_IDirectMusicSegmentState8, reinterpret_cast<void**>(&s.state8))))
    return L_FAILED;
  return L_DONE;
}

// A wait through the cancel check as a result: the start came (L_DONE), a
// cancel (L_CANCELLED), or the time ran out (L_FAILED).
LResult WaitForStart(HANDLE event, LCancelCheck& cancel) {
  switch (cancel.WaitFor(event, kMidiStartWaitMs)) {
    case L_WAIT_SIGNALLED: return L_DONE;
    case L_WAIT_CANCELLED: return L_CANCELLED;
    default: return L_FAILED;
  }
}

LResult RenderSession(LMidiRenderSession& s, MidiRenderRequest& request, LCancelCheck& cancel, LFile& file) {
  if (FAILED(gObjectFactory ? gObjectFactory(&s.loader, &s.performance)
                            : CreateSystemObjects(&s.loader, &s.performance)) ||
      !s.loader || !s.performance)
    return L_FAILED;
  LResult result = StartPlaying(s, request.source, cancel);
  if (result != L_DONE) return result;
  result = WaitForStart(s.event, cancel);
  if (result != L_DONE) return result;
  double seconds = 0;
  if (!GetMidiDurationSeconds(s.segment, &seconds)) return L_FAILED;
  result = WaitForStart(s.event, cancel);
  if (result != L_DONE) return result;

  const WAVEFORMATEX* format = s.sink->Format();
  // The format's rate and block size are divisors further on, so zeros are turned away here.
  if (!format || !s.sink->Synth() || !s.sink->MasterClock() || format->nSamplesPerSec == 0 || format->nBlockAlign == 0)
    return L_FAILED;
  // The open size stands in the header until the number of frames written is known.
  if (!file.Recreate(request.output) || !WriteWavHeaderEx(L_WAV_OPEN_SIZE, *format, file)) return L_FAILED;
  // A piece is cut where a WAV file could no longer say its size.
  const int64_t limit = int64_t((L_WAV_OPEN_SIZE - 1u - 38u - format->cbSize) / format->nBlockAlign);
  const double frames = seconds * format->nSamplesPerSec;
  // Written so that NaN gives 0, and compared as a double first because casting one that is too
  // large is undefined. 2.5 seconds at 44100 Hz give 110250 frames.
  const int64_t total = !(frames > 0) ? 0 : frames < double(limit) ? int64_t(frames) : limit;
  int64_t written = 0;
  result = RenderMidiFrames(*s.sink, total, file, cancel, &written);
  // Stopped before the result is looked at, so a cancelled or failed render stops too.
  s.performance->Stop(nullptr, nullptr, 0, 0);
  if (result != L_DONE) return result;
  const uint32_t dataSize = uint32_t(uint64_t(written) * format->nBlockAlign);
  return WriteWavHeaderEx(dataSize, *format, file) ? L_DONE : L_FAILED;
}

}  // namespace

void SetMidiObjectFactory(LMidiObjectFactory factory) { gObjectFactory = factory; }

bool WriteWavHeaderEx(uint32_t dataSize, const WAVEFORMATEX& format, LFile& file) {
  const uint32_t extra = format.cbSize;
  uint8_t header[46];
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 8 + 18 for the format chunk and 8
  // for the data chunk's head make 38. So 1000 data bytes with no extra give 1038. The comparison
  // subtracts on the right so that the sum cannot wrap.
  const uint32_t riffSize = dataSize == L_WAV_OPEN_SIZE || dataSize > L_WAV_OPEN_SIZE - 38u - extra
                                ? L_WAV_OPEN_SIZE
                                : dataSize + 38u + extra;
  memcpy(header, "RIFF", 4);
  PutMidiU32(header + 4, riffSize);
  memcpy(header + 8, "WAVEfmt ", 8);
  PutMidiU32(header + 16, 18u + extra);
  PutMidiU16(header + 20, format.wFormatTag);
  PutMidiU16(header + 22, format.nChannels);
  PutMidiU32(header + 24, format.nSamplesPerSec);
  PutMidiU32(header + 28, format.nAvgBytesPerSec);
  PutMidiU16(header + 32, format.nBlockAlign);
  PutMidiU16(header + 34, format.wBitsPerSample);
  PutMidiU16(header + 36, format.cbSize);
  uint8_t tail[8];
  memcpy(tail, "data", 4);
  PutMidiU32(tail + 4, dataSize);
  // These 38 bytes are the 20 before the format plus its 18. The extra bytes are read from memory
  // right behind the structure, so the caller's format must really be followed by cbSize bytes. A
  // rewrite must use the same cbSize, or the header would no longer end where the samples begin.
  return file.SeekTo(0) && file.Write(header, 38) == 38 &&
         (extra == 0 || file.Write(reinterpret_cast<const uint8_t*>(&format) + sizeof(WAVEFORMATEX), extra) == extra) &&
         file.Write(tail, 8) == 8;
}

// Adds up the stretches between tempo changes. 7680 ticks at tempo 120 are 10 quarter notes of
// half a second, so 5 seconds. An empty piece succeeds with 0.
bool GetMidiDurationSeconds(IDirectMusicSegment8* segment, double* seconds) {
  *seconds = 0;
  MUSIC_TIME length = 0;
  if (!segment || FAILED(segment->GetLength(&length))) return false;
  double sum = 0;
  MUSIC_TIME now = 0;
  while (now < length) {
    LMidiTempoParam param = {};
    MUSIC_TIME next = 0;
    double tempo = kDefaultTempo;
    if (SUCCEEDED(segment->GetParam(GUID_TempoParam, 0xFFFFFFFF, 0, now, &next, &param)))
      tempo = param.tempo;
    else
      next = 0;
    // A tempo of 0 (or a nonsensical one) ends the piece there.
    if (!(tempo > 0)) break;
    // next is a distance from now, not a time, and 0 means no further change. Comparing it with
    // what is left avoids an overflowing sum, and end is always past now, so the loop finishes.
    const MUSIC_TIME end = next > 0 && next < length - now ? now + next : length;
    sum += double(end - now) / kTicksPerQuarter * (60.0 / tempo);
    now = end;
  }
  *seconds = sum;
  return true;
}

LResult RenderMidiFrames(LMidiSynthSink& sink, int64_t totalFrames, LFile& file, LCancelCheck& cancel,
                         int64_t* written) {
  *written = 0;
  const WAVEFORMATEX* format = sink.Format();
  IDirectMusicSynth* synth = sink.Synth();
  IReferenceClock* clock = sink.MasterClock();
  if (!format || !synth || !clock || format->nSamplesPerSec == 0 || format->nBlockAlign == 0) return L_FAILED;
  const int64_t rate = format->nSamplesPerSec;
  const uint32_t blockAlign = format->nBlockAlign;
  // The most one pass can render, however far the clock has jumped.
  const int64_t maxFrames = rate * kBufferSeconds;
  const size_t bufferBytes = size_t(maxFrames) * blockAlign;
  auto* buffer = static_cast<uint8_t*>(malloc(bufferBytes));
  if (!buffer) return L_FAILED;

  REFERENCE_TIME last = 0;
  LResult result = SUCCEEDED(clock->GetTime(&last)) ? L_DONE : L_FAILED;
  REFERENCE_TIME lastProgress = last;
  while (result == L_DONE && *written < totalFrames) {
    REFERENCE_TIME now = last;
    if (FAILED(clock->GetTime(&now))) {
      result = L_FAILED;
      break;
    }
    // A clock that stood still or went back yields no frames.
    int64_t frames = now > last ? MidiUnitsToFrames(now - last, rate) : 0;
    if (frames > maxFrames) frames = maxFrames;
    if (frames > totalFrames - *written) frames = totalFrames - *written;
    if (frames > 0) {
      // Cleared so that whatever Render leaves untouched is silence and not the previous pass.
      memset(buffer, 0, size_t(frames) * blockAlign);
      const uint32_t bytes = uint32_t(frames) * blockAlign;
      if (FAILED(synth->Render(reinterpret_cast<short*>(buffer), DWORD(frames), *written)) ||
          file.Write(buffer, bytes) != bytes) {
        result = L_FAILED;
        break;
      }
      *written += frames;
      // Moves on only when frames were rendered, so short gaps add up: 200 units at 44100 Hz are
      // less than one frame and wait for the next pass.
      last = now;
    }
    if (now - lastProgress > kProgressUnits) {
      cancel.SetProgress(double(*written) / double(totalFrames));
      lastProgress = now;
    }
    if (cancel.IsCancelled()) {
      result = L_CANCELLED;
      break;
    }
    // Nothing due yet: give the clock time instead of spinning on it.
    if (frames == 0 && cancel.Wait(10) == L_WAIT_CANCELLED) result = L_CANCELLED;
  }
  // The loop leaves by break, not return, so the buffer is freed on every way out.
  free(buffer);
  return result;
}

// On L_DONE request.output names the finished file, which the caller then owns; on any other
// result it is empty.
LResult RenderMidiToWav(MidiRenderRequest& request) {
  LNeverCancel never;
  LCancelCheck& cancel = request.cancel ? *request.cancel : never;
  cancel.SetText(L"Decoding MIDI File", 0);
  request.output[0] = 0;
  if (!request.source || !request.source[0]) return L_FAILED;
  wchar_t folder[L_PATH_UNITS];
  GetLongTempFolder(folder);
  if (!folder[0] || !MakeUniqueFilePath(folder, request.output, L".wav")) return L_FAILED;

  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  LResult result;
  LFile file;
  {
    // The inner scope releases the DirectMusic objects before COM is shut down below.
    LMidiRenderSession session;
    result = RenderSession(session, request, cancel, file);
  }
  file.Close();
  // Only a successful initialisation is balanced. It fails when the thread already uses COM in
  // another mode, and the render goes on regardless.
  if (SUCCEEDED(com)) CoUninitialize();
  // A cancelled or failed render leaves no half-written file behind.
  if (result != L_DONE) {
    DeleteFileW(request.output);
    request.output[0] = 0;
  }
  return result;
}

// The caller cannot tell a cancel from a failure here: both come back as L_STREAM_NULL.
LSampleStreamRef OpenMidiFile(const wchar_t* path, LCancelCheck& cancel) {
  MidiRenderRequest request;
  request.source = path;
  request.cancel = &cancel;
  if (RenderMidiToWav(request) != L_DONE || !request.output[0]) return LSampleStreamRef::Error(L_STREAM_NULL);
  return OpenTempWavFile(request.output);
}
