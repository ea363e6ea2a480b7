// Writes the WAV file of the MIDI renderer's loop from a synthesizer of sines
// and a clock that moves half a second at every reading, for outside tools to
// read: midi_render_probe OUTPUT RATE CHANNELS SECONDS EXTENSIBLE(0|1).
// Channel c of frame i holds round(12000 * sin(2 pi 441 (c + 1) i / rate)).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../KMidiStubs.h"
#include "audio/LMidiRender.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"

namespace {

// Time moves only when it is read, so every run sees the same sequence of times however long the
// rendering takes.
class ProbeClock : public KMidiClockStub {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The counts are constants because the object lives on the stack of wmain: Release must never
  // delete it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) override {
    *time = now;
    // REFERENCE_TIME counts units of 100 ns, so the first reading gives 123456789 and the second
    // 128456789.
    now += 5000000;
    return S_OK;
  }
  REFERENCE_TIME now = 123456789;
};

class ProbeSynth : public KMidiSynthStub {
 public:
  ProbeSynth(DWORD rate, WORD channels, bool extensible) {
    // Zeroing leaves cbSize at 0 for plain PCM, and GetFormat takes its copy size from that field.
    memset(&format, 0, sizeof(format));
    format.Format.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
    format.Format.nChannels = channels;
    format.Format.nSamplesPerSec = rate;
    format.Format.wBitsPerSample = 16;
    format.Format.nBlockAlign = WORD(channels * 2);
    format.Format.nAvgBytesPerSec = rate * format.Format.nBlockAlign;
    if (extensible) {
      // The extensible record is 22 bytes longer than WAVEFORMATEX: 40 against 18.
      format.Format.cbSize = 22;
      format.Samples.wValidBitsPerSample = 16;
      // Stereo gets front left and front right (1 | 2); any other channel count gets front centre.
      format.dwChannelMask = channels == 2 ? 3 : 4;
      // The PCM sub-format: tag 1 in the first field of the base GUID.
      format.SubFormat = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    }
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX out, LPDWORD size) override {
    const DWORD whole = DWORD(sizeof(WAVEFORMATEX)) + format.Format.cbSize;
    // With a null out only the size is reported.
    if (out) memcpy(out, &format, whole);
    *size = whole;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Render(short* buffer, DWORD frames, LONGLONG position) override {
    const int channels = format.Format.nChannels;
    // The phase comes from position + i and not from a running state, so the samples don't depend
    // on how the frames are split into calls. At 44100 Hz, frame 25 of channel 0 is a quarter
    // cycle in and gives 12000.
    for (DWORD i = 0; i < frames; ++i)
      for (int c = 0; c < channels; ++c)
        buffer[i * channels + c] = short(lround(12000.0 * sin(2 * 3.14159265358979323846 * 441.0 * (c + 1) *
                                                              double(position + i) / format.Format.nSamplesPerSec)));
    return S_OK;
  }
  WAVEFORMATEXTENSIBLE format;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 6) {
    printf("failed: usage\n");
    return 2;
  }
  const DWORD rate = DWORD(_wtoi(argv[2]));
  const WORD channels = WORD(_wtoi(argv[3]));
  const double seconds = _wtof(argv[4]);
  ProbeSynth synth(rate, channels, _wtoi(argv[5]) != 0);
  ProbeClock clock;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto* sink = new LMidiSynthSink(event);
  sink->Init(&synth);
  sink->SetMasterClock(&clock);
  LNeverCancel never;
  LFile file = LFile::InitCreate(argv[1]);
  int64_t written = 0;
  const WAVEFORMATEX& format = *sink->Format();
  // The length is unknown at first, so the header goes out with the open size and again with the
  // byte count once rendering is done: 44100 stereo frames make 176400. A failed step skips the
  // rest.
  bool ok = file.IsOpen() && WriteWavHeaderEx(L_WAV_OPEN_SIZE, format, file) &&
            RenderMidiFrames(*sink, int64_t(seconds * rate), file, never, &written) == L_DONE &&
            WriteWavHeaderEx(uint32_t(written * format.nBlockAlign), format, file);
  file.Close();
  // The sink was given the event, so it is released before the handle is closed.
  sink->Release();
  CloseHandle(event);
  printf(ok ? "ok\n" : "failed: render\n");
  return ok ? 0 : 1;
}
