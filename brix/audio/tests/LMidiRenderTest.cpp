/*
 * Checks the rendering of a MIDI piece to a WAV file, mostly against fakes of DirectMusic, the
 * clock and the synthesizer. The clock advances a set step per reading, the sink turns times into
 * sample positions, and the fake synthesizer writes each position as the sample value, so the
 * output bytes prove both order and amount. The sink, header, duration and render loop are tested
 * one by one before FakeWorld joins the fakes for whole renders. Reference counts must end at 1,
 * and one FakeWorld at a time may hold the factory hook. Two tests use the system's own
 * synthesizer and DirectMusic.
 */
#include "audio/LMidiRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "KMidiStubs.h"
#include "KTestSupport.h"
#include "audio/LWavFile.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"

namespace {

// REFERENCE_TIME counts units of 100 ns, so ten million of them make one second.
constexpr REFERENCE_TIME kSecond = 10000000;

// A reference count that only counts: the fakes live on the test's stack,
// and a count back at 1 at the end shows that every reference the code
// took was given back.
template <class Stub>
class KMidiCounted : public Stub {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs)); }
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(InterlockedDecrement(&refs)); }
  // A match hands out a counted reference, which the code under test has to release or the closing
  // count check fails. A refused id clears the pointer, as COM requires.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualGUID(iid, IID_IUnknown) || Answers(iid)) {
      *out = static_cast<Stub*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Derived fakes override this to name the interface they stand for; without an override a fake
  // answers to IUnknown alone.
  virtual bool Answers(REFIID) { return false; }
  volatile LONG refs = 1;
};

// A master clock that moves on by a fixed step at every reading.
class FakeClock : public KMidiCounted<KMidiClockStub> {
 public:
  bool Answers(REFIID iid) override { return IsEqualGUID(iid, IID_IReferenceClock); }
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) override {
    *time = now;
    // The reading is handed out before the step is added, so the first caller sees exactly 1000 s
    // and the n-th reading after it lies n steps later. Tests rely on this to predict the frames
    // of each round.
    now += step;
    return S_OK;
  }
  REFERENCE_TIME now = 1000 * kSecond;
  REFERENCE_TIME step = kSecond / 4;
};

// A synthesizer whose every sample is the frame's position (mod 2^15), so
// that the file shows which positions were asked for, in which order.
class FakeSynth : public KMidiCounted<KMidiSynthStub> {
 public:
  // extra is what cbSize claims, and fetched is the size GetFormat reports and copies. Leaving
  // fetched at 0 means the whole format, so the two disagree only when a test asks for it.
  FakeSynth(DWORD rate, WORD channels, WORD extra = 0, DWORD fetched = 0) : fetched_(fetched) {
    format_.resize(sizeof(WAVEFORMATEX) + extra, 0xA5);
    auto* f = reinterpret_cast<WAVEFORMATEX*>(format_.data());
    f->wFormatTag = WAVE_FORMAT_PCM;
    f->nChannels = channels;
    f->nSamplesPerSec = rate;
    f->wBitsPerSample = 16;
    f->nBlockAlign = WORD(channels * 2);
    f->nAvgBytesPerSec = rate * f->nBlockAlign;
    f->cbSize = extra;
  }
  HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, LPDWORD size) override {
    // The caller asks twice: with a null format to learn the size, then with a buffer of at least
    // that size. With 22 extra bytes and fetched at 18 + 2, both answers say 20 although cbSize
    // still says 22.
    const DWORD whole = fetched_ ? fetched_ : DWORD(format_.size());
    if (!format) {
      *size = whole;
      return S_OK;
    }
    if (*size < whole) return E_INVALIDARG;
    memcpy(format, format_.data(), whole);
    *size = whole;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Render(short* buffer, DWORD frames, LONGLONG position) override {
    // The start of the request is compared, so a call that begins below failAt and runs past it
    // still succeeds. With failAt at 30,000 and rounds of 11,025 frames, the calls at 0, 11,025
    // and 22,050 pass and the one at 33,075 fails.
    if (failAt >= 0 && position >= failAt) return E_FAIL;
    const int channels = reinterpret_cast<WAVEFORMATEX*>(format_.data())->nChannels;
    for (DWORD i = 0; i < frames; ++i)
      for (int c = 0; c < channels; ++c) {
        // Samples are overwritten below, so a buffer reused without clearing would still hold the
        // ramp of the previous round and be noticed here.
        EXPECT_EQ(buffer[i * channels + c], 0) << "the buffer is cleared before each render";
        buffer[i * channels + c] = short((position + i) & 0x7fff);
      }
    // Reached by successful renders alone; a failed request leaves no entry.
    calls.push_back({int64_t(frames), position});
    return S_OK;
  }
  struct Call {
    int64_t frames;
    int64_t position;
  };
  std::vector<Call> calls;
  int64_t failAt = -1;

 private:
  std::vector<uint8_t> format_;
  DWORD fetched_;
};

// A segment with a length and tempo changes at ticks; GetParam answers the
// tempo in force and the ticks to the next change, and fails before the
// first change as DirectMusic does for a piece without tempo events.
class FakeSegment : public KMidiCounted<KMidiSegmentStub> {
 public:
  struct Change {
    MUSIC_TIME tick;
    double tempo;
  };
  bool Answers(REFIID iid) override { return IsEqualGUID(iid, IID_IDirectMusicSegment8); }
  HRESULT STDMETHODCALLTYPE GetLength(MUSIC_TIME* length) override {
    *length = length_;
    return lengthResult;
  }
  // The last change at or before the asked time wins, so changes must be listed by rising tick.
  // The distance to the next change is relative to that time: with changes at 0 and 3,840, asking
  // at 1,000 gives 2,840, and 0 means that no further change follows.
  HRESULT STDMETHODCALLTYPE GetParam(REFGUID type, DWORD, DWORD, MUSIC_TIME time, MUSIC_TIME* next,
                                     void* data) override {
    if (!IsEqualGUID(type, GUID_TempoParam)) return E_NOTIMPL;
    int found = -1;
    for (size_t i = 0; i < changes.size(); ++i)
      if (changes[i].tick <= time) found = int(i);
    if (found < 0) return DMUS_E_NOT_FOUND;
    const bool last = size_t(found + 1) == changes.size();
    *next = last ? 0 : changes[found + 1].tick - time;
    // Laid out like DMUS_TEMPO_PARAM, the time followed by the tempo as a double, because the
    // caller reads the copied bytes as that structure.
    struct {
      MUSIC_TIME time;
      double tempo;
    } param = {changes[found].tick, changes[found].tempo};
    memcpy(data, &param, sizeof(param));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetParam(REFGUID type, DWORD group, DWORD, MUSIC_TIME, void*) override {
    // Each call overwrites the flag, so it ends up true only if the last parameter set was the
    // Standard MIDI File one, for all groups.
    midiParamSet = IsEqualGUID(type, GUID_StandardMIDIFile) && group == 0xFFFFFFFF;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Download(IUnknown*) override { return S_OK; }

  MUSIC_TIME length_ = 0;
  HRESULT lengthResult = S_OK;
  std::vector<Change> changes;
  bool midiParamSet = false;
};

// Stands in for the user's cancel button and progress display. It can cancel at a chosen question
// or at a wait, and it records what it is told; the using lines keep the base class's other
// overloads visible beside the overrides.
class FakeCancel : public LCancelCheck {
 public:
  using LCancelCheck::Wait;
  using LCancelCheck::WaitFor;
  using LCancelCheck::WaitForAny;
  // Cancelled from the n-th IsCancelled on (never when negative).
  int cancelAt = -1;
  // Counts while cancelAt is not negative; otherwise the test in IsCancelled stops before the
  // increment.
  int asked = 0;
  bool cancelWaits = false;
  std::wstring text;
  std::vector<double> progress;

  // The count starts at zero: with cancelAt 0 the first question is already answered yes, with 3
  // the fourth, and so is each one after it.
  bool IsCancelled() override { return cancelAt >= 0 && ++asked > cancelAt; }
  // Returns at once, so a loop that pauses between rounds costs no real time; the fake clock alone
  // decides how much is due.
  int Wait(DWORD) override { return L_WAIT_SIGNALLED; }
  // Waits on the real handle unless told to cancel, so that the sink's event has to be set for a
  // render to start.
  int WaitFor(HANDLE handle, DWORD ms) override {
    if (cancelWaits) return L_WAIT_CANCELLED;
    return WaitForSingleObject(handle, ms) == WAIT_OBJECT_0 ? L_WAIT_SIGNALLED : L_WAIT_TIMEOUT;
  }
  int WaitForAny(LWaitHandleSet&, DWORD) override { return L_WAIT_TIMEOUT; }
  void SetText(const wchar_t* t, int level) override {
    // Keeps the text of the top level; deeper levels are dropped.
    if (level == 0) text = t;
  }
  void SetProgress(double fraction) override { progress.push_back(fraction); }
};

// Reads a little-endian value: the bytes 36 b1 02 00 give 0x2B136. Going through uint8_t keeps a
// byte of 0x80 or more from being sign-extended over the others.
uint32_t MidiU32At(const std::string& bytes, size_t at) {
  return uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8 | uint8_t(bytes[at + 2]) << 16 |
         uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// Checks that the data of a 16-bit WAV file holds the fake synthesizer's
// positions 0, 1, 2, ... in every channel.
void ExpectPositionRamp(const std::string& bytes, size_t dataOffset, int channels, int64_t frames) {
  // The size is checked first because the loop indexes the bytes without any check of its own. A
  // failed ASSERT leaves this function but not the calling test.
  ASSERT_EQ(bytes.size(), dataOffset + size_t(frames) * channels * 2);
  for (int64_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      const size_t at = dataOffset + size_t(i * channels + c) * 2;
      const int value = uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8;
      // Applies the same wrap as the synthesizer, so frame 32,768 holds 0 again. The return after
      // the first mismatch avoids thousands of failures from a single shift.
      if (value != (i & 0x7fff)) {
        ADD_FAILURE() << "frame " << i << " channel " << c << " holds " << value;
        return;
      }
    }
}

TEST(MidiSynthSink, AnswersItsInterfacesAndLivesByItsCount) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  FakeClock clock;
  auto* sink = new LMidiSynthSink(event);
  ASSERT_EQ(sink->SetMasterClock(&clock), S_OK);
  // One reference is the test's own, the other the sink's.
  EXPECT_EQ(clock.refs, 2);
  struct Case {
    const char* name;
    const GUID* iid;
    HRESULT result;
  } cases[] = {
      {"IUnknown", &IID_IUnknown, S_OK},
      {"the sink", &L_IID_MIDI_SYNTH_SINK, S_OK},
      {"DirectMusic", &IID_IDirectMusic8, E_NOINTERFACE},
      {"the clock", &IID_IReferenceClock, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    // Starts as a non-null value, so that the refused ids show that the sink really writes null.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(sink->QueryInterface(*c.iid, &out), c.result) << c.name;
    EXPECT_EQ(out, c.result == S_OK ? static_cast<IDirectMusicSynthSink*>(sink) : nullptr) << c.name;
    // Each accepted id added a reference; giving it back keeps the sink at 1, which the counts
    // further down depend on.
    if (out) sink->Release();
  }
  IReferenceClock* latency = nullptr;
  ASSERT_EQ(sink->GetLatencyClock(&latency), S_OK);
  EXPECT_EQ(latency, &clock);
  // GetLatencyClock returns a reference of its own. It has to go before the clock is replaced, or
  // clock.refs would stay at 2 there.
  latency->Release();

  // A second clock replaces the first and gives its reference back.
  FakeClock other;
  sink->SetMasterClock(&other);
  EXPECT_EQ(clock.refs, 1);
  EXPECT_EQ(sink->AddRef(), 2u);
  EXPECT_EQ(sink->Release(), 1u);
  // The sink deletes itself here and must not be touched again; what remains to be checked is the
  // clock it held.
  EXPECT_EQ(sink->Release(), 0u);
  EXPECT_EQ(other.refs, 1) << "the last release frees the sink and its clock reference";
  CloseHandle(event);
}

TEST(MidiSynthSink, FetchesTheFormatAndSignalsTheFirstRequest) {
  // A manual-reset event that starts unset. Polling it with a timeout of 0 therefore reads its
  // state without clearing it, which lets the checks below look at it repeatedly.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto* sink = new LMidiSynthSink(event);
  // The synthesizer names 22 extra bytes but hands over only 2 of them.
  FakeSynth synth(44100, 2, 22, sizeof(WAVEFORMATEX) + 2);
  ASSERT_EQ(sink->Init(&synth), S_OK);
  EXPECT_EQ(sink->Synth(), &synth);
  ASSERT_NE(sink->Format(), nullptr);
  EXPECT_EQ(sink->Format()->nSamplesPerSec, 44100u);
  // 20 bytes were fetched and WAVEFORMATEX takes 18 of them, so 2 remain for the extra data,
  // whatever the synthesizer claimed.
  EXPECT_EQ(sink->Format()->cbSize, 2) << "the extra size stays inside what was fetched";
  EXPECT_EQ(synth.refs, 1) << "the synthesizer owns the sink, not the other way round";

  // Activation sets the event and deactivation resets it, which also leaves it unset for the steps
  // below.
  sink->Activate(TRUE);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  sink->Activate(FALSE);
  EXPECT_NE(WaitForSingleObject(event, 0), WAIT_OBJECT_0);

  // A request at time 0 does not count as the first; the first real one
  // sets the event and becomes sample 0.
  struct Step {
    REFERENCE_TIME time;
    LONGLONG sample;
    bool signalled;
  } steps[] = {
      {0, 0, false},
      {50 * kSecond, 0, true},
      {50 * kSecond + kSecond / 2, 22050, true},
      {50 * kSecond + 3 * kSecond, 132300, true},
      {50 * kSecond - kSecond, -44100, true},
  };
  // The steps share one sink and must run in order, since the request at 50 s fixes the origin for
  // those after it. Half a second later is 0.5 x 44,100 = 22,050, three seconds later 132,300, and
  // one second before the origin gives -44,100 rather than being cut to 0.
  for (const Step& s : steps) {
    // A start value that no step expects shows that the sink writes a result for time 0 as well.
    LONGLONG sample = -1;
    ASSERT_EQ(sink->RefTimeToSample(s.time, &sample), S_OK);
    EXPECT_EQ(sample, s.sample) << s.time;
    EXPECT_EQ(WaitForSingleObject(event, 0) == WAIT_OBJECT_0, s.signalled) << s.time;
  }
  REFERENCE_TIME back = 0;
  // The way back uses the same origin: 22,050 / 44,100 = 0.5 s after the first request at 50 s.
  ASSERT_EQ(sink->SampleToRefTime(22050, &back), S_OK);
  EXPECT_EQ(back, 50 * kSecond + kSecond / 2);
  sink->Release();
  CloseHandle(event);
}

// The system's software synthesizer behind our sink, as its port would
// wire it: it takes the sink, hands it its format, activates it and renders
// through the loop (the clock is ours, so the test runs at once).
TEST(MidiSynthSink, DrivesTheSystemsSynthesizer) {
  // SUCCEEDED also accepts S_FALSE, which COM returns when this thread is initialized already;
  // that too must be matched by CoUninitialize.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  IDirectMusicSynth* synth = nullptr;
  // The synthesizer's interface id (the import library lacks it).
  const GUID synthIid = {0x09823661, 0x5c85, 0x11d2, {0xaf, 0xa6, 0x00, 0xaa, 0x00, 0x24, 0xd8, 0xb6}};
  ASSERT_EQ(CoCreateInstance(CLSID_DirectMusicSynth, nullptr, CLSCTX_INPROC_SERVER, synthIid,
                             reinterpret_cast<void**>(&synth)),
            S_OK);
  DMUS_PORTPARAMS8 params = {};
  // The size tells the synthesizer which version of the structure it gets. No flag is set in
  // dwValidParams, so rate and channels are its own choice, and the checks below read them from
  // the sink's format.
  params.dwSize = sizeof(params);
  ASSERT_EQ(synth->Open(reinterpret_cast<DMUS_PORTPARAMS*>(&params)), S_OK);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Wine's synthesizer keeps its reference to the sink when it goes, so the
  // sink may outlive the test: its clock and event are left to the process.
  auto* clock = new FakeClock;
  auto* sink = new LMidiSynthSink(event);
  sink->SetMasterClock(clock);
  // Setting the sink makes the synthesizer call the sink's Init, which is why Synth and Format can
  // be checked straight afterwards.
  ASSERT_EQ(synth->SetSynthSink(sink), S_OK);
  EXPECT_EQ(sink->Synth(), synth);
  const WAVEFORMATEX* format = sink->Format();
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(format->wBitsPerSample, 16);
  EXPECT_EQ(format->nBlockAlign, format->nChannels * 2);
  EXPECT_GE(format->nSamplesPerSec, 11025u);

  ASSERT_EQ(synth->Activate(TRUE), S_OK);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  {
    // This block ends before the synthesizer is deactivated and closed, and within it the file
    // goes before the folder that holds it.
    ktest::TempDir dir;
    LFile file = LFile::InitCreate(dir.File(L"synth.raw").c_str());
    FakeCancel cancel;
    int64_t written = 0;
    // As many frames as the sample rate make one second, which the fake clock reaches in four
    // steps of a quarter second.
    EXPECT_EQ(RenderMidiFrames(*sink, format->nSamplesPerSec, file, cancel, &written), L_DONE);
    EXPECT_EQ(written, int64_t(format->nSamplesPerSec));
    EXPECT_EQ(file.GetSize(), uint64_t(written) * format->nBlockAlign);
  }
  synth->Activate(FALSE);
  EXPECT_NE(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  synth->Close();
  synth->Release();
  sink->Release();
  CoUninitialize();
}

TEST(MidiWavHeader, WritesTheCanonicalHeaderWithTheFormatsExtraBytes) {
  ktest::TempDir dir;
  // WAVEFORMATEX is 18 bytes long, so the two extra bytes sit at offsets 18 and 19, directly
  // behind it.
  std::vector<uint8_t> raw(sizeof(WAVEFORMATEX) + 2);
  auto* format = reinterpret_cast<WAVEFORMATEX*>(raw.data());
  *format = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  raw[18] = 0x12;
  raw[19] = 0x34;
  struct Case {
    const char* name;
    WORD extra;
    uint32_t dataSize;
    std::string expected;
  };
  // The format fields without cbSize: PCM, 2 channels, 44,100 = 0xAC44, 176,400 = 0x2B110 bytes
  // per second, 4 bytes per frame and 16 bits. The lengths are spelled out because the literals
  // contain zero bytes, which would otherwise end the string.
  const std::string fmt = std::string("\x01\x00\x02\x00", 4) + std::string("\x44\xac\x00\x00", 4) +
                          std::string("\x10\xb1\x02\x00\x04\x00\x10\x00", 8);
  // Without extra bytes the header takes 46 bytes: 12 for RIFF and WAVE, 8 + 18 for the format and
  // 8 for the data chunk's head. The RIFF size leaves out its own first 8, hence data + 38 +
  // extra. For 0xFFFFFFF0 that sum no longer fits in 32 bits, and the field becomes all ones while
  // the data size stays exact.
  const Case cases[] = {
      {"open", 0, L_WAV_OPEN_SIZE,
       "RIFF\xff\xff\xff\xffWAVEfmt " + std::string("\x12\0\0\0", 4) + fmt + std::string("\0\0", 2) +
           "data\xff\xff\xff\xff"},
      // 176,400 + 38 = 176,438 = 0x2B136.
      {"finished", 0, 176400,
       "RIFF" + std::string("\x36\xb1\x02\x00", 4) + "WAVEfmt " + std::string("\x12\0\0\0", 4) + fmt +
           std::string("\0\0", 2) + "data" + std::string("\x10\xb1\x02\x00", 4)},
      // 100 + 38 + 2 = 140.
      {"extra bytes", 2, 100,
       "RIFF" + std::string("\x8c\0\0\0", 4) + "WAVEfmt " + std::string("\x14\0\0\0", 4) + fmt +
           std::string("\x02\x00\x12\x34", 4) + "data" + std::string("\x64\0\0\0", 4)},
      {"too large for the RIFF size", 0, 0xFFFFFFF0u,
       "RIFF\xff\xff\xff\xffWAVEfmt " + std::string("\x12\0\0\0", 4) + fmt + std::string("\0\0", 2) + "data" +
           std::string("\xf0\xff\xff\xff", 4)},
  };
  for (const Case& c : cases) {
    // The two bytes are present in every case; cbSize alone decides whether they belong in the
    // header.
    format->cbSize = c.extra;
    const std::wstring path = dir.File(L"header.wav");
    {
      LFile file = LFile::InitCreate(path.c_str());
      // Over a longer file: the header lands at offset 0 whatever the
      // position.
      file.Write("................................................................", 64);
      ASSERT_TRUE(WriteWavHeaderEx(c.dataSize, *format, file)) << c.name;
    }
    std::string bytes;
    ASSERT_TRUE(ktest::ReadFileBytes(path, &bytes));
    // Compares just the header's length, because the rest of the 64 dots is still behind it.
    EXPECT_EQ(bytes.substr(0, c.expected.size()), c.expected) << c.name;
  }
}

TEST(MidiDuration, FollowsTheTempoChangesOfTheSegment) {
  struct Case {
    const char* name;
    MUSIC_TIME length;
    std::vector<FakeSegment::Change> changes;
    double seconds;
  };
  // DirectMusic counts 768 ticks per quarter note, so 7,680 ticks are 10 beats: 5 s at 120. With
  // 60 from tick 3,840 on, 5 beats take 2.5 s and the other 5 take 5 s, together 7.5. The three
  // tempos last one beat each: 1 + 0.5 + 0.25 = 1.75 s. An unusable tempo keeps the 2.5 s summed
  // before it and still counts as success.
  const Case cases[] = {
      {"no tempo events: 120 beats per minute", 7680, {}, 5.0},
      {"120, then 60 after 3,840 ticks", 7680, {{0, 120}, {3840, 60}}, 7.5},
      {"a tempo of 0 ends the sum", 7680, {{0, 120}, {3840, 0}}, 2.5},
      {"a negative tempo ends it too", 7680, {{0, 120}, {3840, -60}}, 2.5},
      {"and one that is not a number", 7680, {{0, 120}, {3840, std::nan("")}}, 2.5},
      {"a change beyond the end", 7680, {{0, 120}, {20000, 60}}, 5.0},
      {"three tempos", 768 * 3, {{0, 60}, {768, 120}, {1536, 240}}, 1.75},
      {"empty", 0, {}, 0.0},
  };
  for (const Case& c : cases) {
    FakeSegment segment;
    segment.length_ = c.length;
    segment.changes = c.changes;
    double seconds = -1;
    ASSERT_TRUE(GetMidiDurationSeconds(&segment, &seconds)) << c.name;
    EXPECT_NEAR(seconds, c.seconds, 1e-9) << c.name;
  }
  // Unlike a bad tempo, a length that cannot be read makes the whole call fail.
  FakeSegment unreadable;
  unreadable.lengthResult = E_FAIL;
  double seconds = -1;
  EXPECT_FALSE(GetMidiDurationSeconds(&unreadable, &seconds));
}

struct LoopRun {
  LResult result;
  int64_t written;
  std::string bytes;
};

// Runs the render loop without DirectMusic: it wires synthesizer and clock to a new sink by hand,
// as a port would. Both are passed by reference so that the caller can look at the recorded calls
// and the counts afterwards.
LoopRun RunLoop(FakeSynth& synth, FakeClock& clock, int64_t total, FakeCancel& cancel) {
  ktest::TempDir dir;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto* sink = new LMidiSynthSink(event);
  sink->Init(&synth);
  sink->SetMasterClock(&clock);
  // Starts with values that a successful run cannot leave, so a result that was never written is
  // noticed.
  LoopRun run = {L_FAILED, -1, {}};
  const std::wstring path = dir.File(L"loop.raw");
  {
    LFile file = LFile::InitCreate(path.c_str());
    run.result = RenderMidiFrames(*sink, total, file, cancel, &run.written);
  }
  // Read after the block above has closed the file, so that everything written is in it.
  ktest::ReadFileBytes(path, &run.bytes);
  // Releasing the sink frees its clock reference, which callers check through clock.refs.
  sink->Release();
  CloseHandle(event);
  return run;
}

TEST(MidiRenderFrames, RendersAtThePaceOfTheClockUpToTheLength) {
  struct Case {
    const char* name;
    REFERENCE_TIME step;
    int64_t total;
    std::vector<int64_t> chunks;
  };
  // A quarter second at 44,100 is 11,025 frames, and 30,000 - 2 x 11,025 leaves 7,950. A 25-second
  // step makes 1,102,500 frames due, but a round stops at 10 s = 441,000, so a million frames take
  // two full rounds and one of 118,000. A total of 0 must not reach the synthesizer at all.
  const Case cases[] = {
      {"quarter seconds", kSecond / 4, 44100, {11025, 11025, 11025, 11025}},
      {"the last round cut to the length", kSecond / 4, 30000, {11025, 11025, 7950}},
      // A clock that jumps renders at most the buffer's 10 seconds a round.
      {"a jump of 25 seconds", 25 * kSecond, 1000000, {441000, 441000, 118000}},
      {"nothing to render", kSecond, 0, {}},
  };
  for (const Case& c : cases) {
    FakeSynth synth(44100, 2);
    FakeClock clock;
    clock.step = c.step;
    FakeCancel cancel;
    const LoopRun run = RunLoop(synth, clock, c.total, cancel);
    EXPECT_EQ(run.result, L_DONE) << c.name;
    EXPECT_EQ(run.written, c.total) << c.name;
    std::vector<int64_t> chunks;
    int64_t position = 0;
    for (const FakeSynth::Call& call : synth.calls) {
      // Each call has to begin where the previous one ended; a gap or an overlap would be heard as
      // a click or a repeat.
      EXPECT_EQ(call.position, position) << c.name << ": rendering continues where it stopped";
      position += call.frames;
      chunks.push_back(call.frames);
    }
    EXPECT_EQ(chunks, c.chunks) << c.name;
    ExpectPositionRamp(run.bytes, 0, 2, c.total);
    EXPECT_EQ(clock.refs, 1) << c.name;
  }
}

TEST(MidiRenderFrames, ReportsProgressEveryHalfSecondAndStopsOnCancelOrFailure) {
  {
    FakeSynth synth(8000, 1);
    FakeClock clock;
    // A step that does not divide half a second: the report falls on the first reading past the
    // mark, the third one, at 0.6 s of 3 s = 0.2.
    clock.step = kSecond / 5;
    FakeCancel cancel;
    const LoopRun run = RunLoop(synth, clock, 8000 * 3, cancel);
    EXPECT_EQ(run.result, L_DONE);
    // Clock readings every 0.2 s: progress after 0.6, 1.2, 1.8, 2.4 and 3 s.
    const std::vector<double> expected = {0.2, 0.4, 0.6, 0.8, 1.0};
    ASSERT_EQ(cancel.progress.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(cancel.progress[i], expected[i], 1e-9) << i;
  }
  {
    FakeSynth synth(8000, 1);
    FakeClock clock;
    FakeCancel cancel;
    // The fourth question is the first one answered yes. By then four rounds of a quarter second,
    // 2,000 frames each at 8,000 Hz, have been written.
    cancel.cancelAt = 3;
    const LoopRun run = RunLoop(synth, clock, 8000 * 10, cancel);
    EXPECT_EQ(run.result, L_CANCELLED);
    EXPECT_EQ(run.written, 4 * 2000) << "the round that saw the cancel had rendered";
    ExpectPositionRamp(run.bytes, 0, 1, run.written);
  }
  {
    FakeSynth synth(8000, 1);
    // The rounds at 0 and 2,000 succeed and the one at 4,000 is refused, so the count of written
    // frames has to be reported on failure as well.
    synth.failAt = 4000;
    FakeClock clock;
    FakeCancel cancel;
    const LoopRun run = RunLoop(synth, clock, 8000 * 10, cancel);
    EXPECT_EQ(run.result, L_FAILED);
    EXPECT_EQ(run.written, 4000);
  }
}

// The whole render through fakes of DirectMusic's objects: the performance
// creates a port whose property set takes our sink; the synthesizer
// behind it starts asking for samples when the segment plays.
class FakeWorld;
// The factory is a plain function without a context argument, so Create finds its world here. Two
// worlds alive at once would overwrite each other's entry.
FakeWorld* gWorld = nullptr;

class FakeWorld {
 public:
  class Ks : public KMidiCounted<KMidiKsControlStub> {
   public:
    explicit Ks(FakeWorld& w) : world(w) {}
    bool Answers(REFIID iid) override { return IsEqualGUID(iid, IID_IKsControl); }
    HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY property, ULONG, LPVOID data, ULONG size,
                                         ULONG* returned) override {
      // The renderer first asks whether the sink property is supported and then sets it; anything
      // else is refused.
      if (!IsEqualGUID(property->Set, L_MIDI_PROP_SET_SYNTH_SINK) || property->Id != 0) return E_NOTIMPL;
      if (property->Flags == KSPROPERTY_TYPE_BASICSUPPORT) {
        *static_cast<DWORD*>(data) = world.support;
        *returned = sizeof(DWORD);
        return S_OK;
      }
      // The value is an interface pointer handed over by address, so its size must be that of one
      // pointer.
      if (property->Flags != KSPROPERTY_TYPE_SET || size != sizeof(IUnknown*)) return E_INVALIDARG;
      IUnknown* unknown = *static_cast<IUnknown**>(data);
      // The reference taken by this query is the port's hold on the sink. It stays in world.sink
      // until CloseDown gives it back.
      if (FAILED(unknown->QueryInterface(L_IID_MIDI_SYNTH_SINK, reinterpret_cast<void**>(&world.sink))))
        return E_NOINTERFACE;
      world.sink->Init(&world.synth);
      world.sink->SetMasterClock(&world.clock);
      return S_OK;
    }
    FakeWorld& world;
  };
  class Port : public KMidiCounted<KMidiPortStub> {
   public:
    explicit Port(FakeWorld& w) : world(w) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
      // The control is a separate object with its own count, so a reference leaked through this
      // path shows up under "control" and not under "port".
      if (IsEqualGUID(iid, IID_IKsControl)) return world.ks.QueryInterface(iid, out);
      return KMidiCounted<KMidiPortStub>::QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE Activate(BOOL enable) override {
      // With activates off, the call succeeds but never reaches the sink, so its event is not set
      // from here.
      if (world.activates && world.sink) world.sink->Activate(enable);
      return S_OK;
    }
    FakeWorld& world;
  };
  class Music : public KMidiCounted<KMidiMusicStub> {
   public:
    explicit Music(FakeWorld& w) : world(w) {}
    bool Answers(REFIID iid) override { return IsEqualGUID(iid, IID_IDirectMusic8); }
    HRESULT STDMETHODCALLTYPE CreatePort(REFCLSID port, LPDMUS_PORTPARAMS params, LPDIRECTMUSICPORT* out,
                                         LPUNKNOWN) override {
      world.defaultPort = IsEqualGUID(port, GUID_NULL);
      auto* p = reinterpret_cast<DMUS_PORTPARAMS8*>(params);
      // 36 bytes are the nine 32-bit fields of DMUS_PORTPARAMS8. The effects field is marked valid
      // and is 0, which asks for a port without effects such as reverb.
      world.portParamsOk = p->dwSize == 36 && p->dwValidParams == DMUS_PORTPARAMS_EFFECTS && p->dwEffectFlags == 0;
      world.port.AddRef();
      *out = &world.port;
      return S_OK;
    }
    FakeWorld& world;
  };
  class State : public KMidiCounted<KMidiSegmentStateStub> {
   public:
    bool Answers(REFIID iid) override { return IsEqualGUID(iid, IID_IDirectMusicSegmentState8); }
  };
  class Loader : public KMidiCounted<KMidiLoaderStub> {
   public:
    explicit Loader(FakeWorld& w) : world(w) {}
    HRESULT STDMETHODCALLTYPE LoadObjectFromFile(REFGUID type, REFIID iid, WCHAR* path, void** out) override {
      world.loadedPath = path;
      // Records the path before refusing, and loads nothing but segments.
      if (!world.loads || !IsEqualGUID(type, CLSID_DirectMusicSegment)) return DMUS_E_LOADER_FAILEDOPEN;
      return world.segment.QueryInterface(iid, out);
    }
    FakeWorld& world;
  };
  class Performance : public KMidiCounted<KMidiPerformanceStub> {
   public:
    explicit Performance(FakeWorld& w) : world(w) {}
    HRESULT STDMETHODCALLTYPE Init(IDirectMusic** music, LPDIRECTSOUND sound, HWND window) override {
      // The performance has to be opened without DirectSound or a window, since the sound goes to
      // the sink and not to a device.
      if (sound || window || !music) return E_INVALIDARG;
      world.music.AddRef();
      *music = &world.music;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddPort(IDirectMusicPort* port) override { return port == &world.port ? S_OK : E_FAIL; }
    HRESULT STDMETHODCALLTYPE AssignPChannelBlock(DWORD block, IDirectMusicPort* port, DWORD group) override {
      // Accepts just the mapping of the first channel block to group 1 of our port.
      return block == 0 && group == 1 && port == &world.port ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE PlaySegmentEx(IUnknown* source, WCHAR*, IUnknown*, DWORD flags, __int64,
                                            IDirectMusicSegmentState** state, IUnknown*, IUnknown*) override {
      // The very segment that was loaded has to be played, with no flags.
      if (source != static_cast<IDirectMusicSegment8*>(&world.segment) || flags != 0) return E_FAIL;
      // The synthesizer's first request for samples.
      if (world.requests && world.sink) {
        // Uses clock.now directly instead of GetTime, so that this request does not advance the
        // clock. A time other than 0 makes the sink set its event, the second way to start besides
        // Activate.
        LONGLONG sample = 0;
        world.sink->RefTimeToSample(world.clock.now, &sample);
      }
      world.state.AddRef();
      *state = &world.state;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stop(IDirectMusicSegment*, IDirectMusicSegmentState*, MUSIC_TIME, DWORD) override {
      world.stopped = true;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CloseDown() override {
      world.closedDown = true;
      // The port lets go of its sink.
      if (world.sink) world.sink->Release();
      world.sink = nullptr;
      return S_OK;
    }
    FakeWorld& world;
  };

  // Stereo at 22,050 Hz with half-second steps gives rounds of 11,025 frames. The 7,680 ticks last
  // 5 s unless a test adds tempo changes.
  FakeWorld() : synth(22050, 2) {
    clock.step = kSecond / 2;
    segment.length_ = 7680;
    gWorld = this;
    SetMidiObjectFactory(&Create);
  }
  ~FakeWorld() {
    // Withdraws the factory before the world goes, so that a later render cannot call into
    // destroyed objects.
    SetMidiObjectFactory(nullptr);
    gWorld = nullptr;
  }
  static HRESULT Create(IDirectMusicLoader8** loader, IDirectMusicPerformance8** performance) {
    // Both objects leave with a reference that belongs to the caller, as if they had been newly
    // created.
    gWorld->loader.AddRef();
    *loader = &gWorld->loader;
    gWorld->performance.AddRef();
    *performance = &gWorld->performance;
    return S_OK;
  }
  // Every object is back to the test's one reference.
  void ExpectAllReleased(const char* name) {
    // Naming each object tells which reference was leaked; a bare total would not.
    const struct {
      const char* what;
      LONG refs;
    } counts[] = {{"loader", loader.refs}, {"performance", performance.refs},
                  {"music", music.refs},   {"port", port.refs},
                  {"control", ks.refs},    {"segment", segment.refs},
                  {"state", state.refs},   {"clock", clock.refs},
                  {"synth", synth.refs}};
    for (const auto& c : counts) EXPECT_EQ(c.refs, 1) << name << ": " << c.what;
    EXPECT_EQ(sink, nullptr) << name;
  }

  DWORD support = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
  bool activates = true;
  bool requests = true;
  bool loads = true;
  FakeClock clock;
  FakeSynth synth;
  FakeSegment segment;
  // These fakes receive the world while it is still being built. They merely store the reference,
  // and use it once they are called.
  Ks ks{*this};
  Port port{*this};
  Music music{*this};
  State state;
  Loader loader{*this};
  Performance performance{*this};
  // Null until the port's property is set; from then until CloseDown it holds a counted reference.
  IDirectMusicSynthSink* sink = nullptr;
  bool defaultPort = false;
  bool portParamsOk = false;
  bool stopped = false;
  bool closedDown = false;
  std::wstring loadedPath;
};

TEST(MidiRenderToWav, RendersThePieceThroughTheSinkIntoAReadableWav) {
  struct Case {
    const char* name;
    std::vector<FakeSegment::Change> changes;
    int64_t frames;
  };
  const Case cases[] = {
      {"7,680 ticks at 120", {}, 5 * 22050},
      {"120 then 60 at 3,840", {{0, 120}, {3840, 60}}, int64_t(7.5 * 22050)},
  };
  for (const Case& c : cases) {
    FakeWorld world;
    world.segment.changes = c.changes;
    FakeCancel cancel;
    MidiRenderRequest request;
    request.source = L"C:\\music\\piece.mid";
    request.cancel = &cancel;
    ASSERT_EQ(RenderMidiToWav(request), L_DONE) << c.name;
    EXPECT_EQ(cancel.text, L"Decoding MIDI File");
    EXPECT_EQ(world.loadedPath, L"C:\\music\\piece.mid");
    EXPECT_TRUE(world.defaultPort && world.portParamsOk && world.segment.midiParamSet && world.stopped &&
                world.closedDown)
        << c.name;
    world.ExpectAllReleased(c.name);

    const std::wstring output = request.output;
    ASSERT_GT(output.size(), 4u);
    EXPECT_EQ(output.substr(output.size() - 4), L".wav");
    std::string bytes;
    ASSERT_TRUE(ktest::ReadFileBytes(output, &bytes));
    ASSERT_GE(bytes.size(), 46u);
    // Offset 42 is the data size in a header of 46 bytes, and a frame of two 16-bit channels takes
    // 4 bytes: 5 s are 110,250 frames or 441,000 bytes. The RIFF size at offset 4 adds 38. Both
    // must be the final values, not the open marks.
    EXPECT_EQ(MidiU32At(bytes, 42), uint32_t(c.frames * 4)) << c.name;
    EXPECT_EQ(MidiU32At(bytes, 4), MidiU32At(bytes, 42) + 38) << c.name;
    ExpectPositionRamp(bytes, 46, 2, c.frames);

    // The stream over it deletes the file when it goes.
    {
      LSampleStreamRef stream = OpenTempWavFile(output.c_str());
      EXPECT_EQ(stream->Status(), L_STREAM_GOOD);
      EXPECT_EQ(stream->Rate(), 22050);
      EXPECT_EQ(stream->Channels(), 2);
      EXPECT_EQ(stream->GetLength(), c.frames);
    }
    EXPECT_FALSE(PathExists(output.c_str()));
  }
}

TEST(MidiRenderToWav, FailsOrStopsCleanlyAndLeavesNoFile) {
  struct Case {
    const char* name;
    // Changes the world or the cancel state before the render. The lambdas capture nothing, which
    // is what lets them convert to a plain function pointer.
    void (*set)(FakeWorld&, FakeCancel&);
    LResult result;
  };
  const Case cases[] = {
      {"a port without sink support", [](FakeWorld& w, FakeCancel&) { w.support = KSPROPERTY_SUPPORT_GET; }, L_FAILED},
      {"a file DirectMusic does not load", [](FakeWorld& w, FakeCancel&) { w.loads = false; }, L_FAILED},
      {"a segment without length", [](FakeWorld& w, FakeCancel&) { w.segment.lengthResult = E_FAIL; }, L_FAILED},
      {"a synthesizer that never starts",
       [](FakeWorld& w, FakeCancel&) {
         // Both ways of setting the sink's event have to be shut off, or the wait for the first
         // request would succeed.
         w.activates = false;
         w.requests = false;
       },
       L_FAILED},
      {"cancelled before starting", [](FakeWorld&, FakeCancel& c) { c.cancelAt = 0; }, L_CANCELLED},
      {"cancelled while waiting for the synthesizer", [](FakeWorld&, FakeCancel& c) { c.cancelWaits = true; },
       L_CANCELLED},
      {"cancelled while rendering", [](FakeWorld&, FakeCancel& c) { c.cancelAt = 2; }, L_CANCELLED},
      {"a synthesizer that fails", [](FakeWorld& w, FakeCancel&) { w.synth.failAt = 30000; }, L_FAILED},
  };
  for (const Case& c : cases) {
    FakeWorld world;
    FakeCancel cancel;
    c.set(world, cancel);
    MidiRenderRequest request;
    request.source = L"C:\\music\\piece.mid";
    request.cancel = &cancel;
    EXPECT_EQ(RenderMidiToWav(request), c.result) << c.name;
    // An empty path tells the caller that there is no file to open or delete.
    EXPECT_EQ(request.output[0], 0) << c.name;
    // Failure and cancellation have to release as much as success does, at whatever stage the
    // render stopped.
    world.ExpectAllReleased(c.name);
  }
  FakeWorld world;
  FakeCancel cancel;
  // The third question cancels. Through OpenMidiFile the outcome is a null stream instead of a
  // result code.
  cancel.cancelAt = 2;
  LSampleStreamRef stream = OpenMidiFile(L"C:\\music\\piece.mid", cancel);
  EXPECT_EQ(stream->Status(), L_STREAM_NULL);
}

// A small Standard MIDI File: format 0, 480 ticks per quarter note, one
// note over ten quarter notes (7,680 DirectMusic ticks).
std::string SmallMidiFile() {
  // Each event follows its delta time. The bytes a5 36 hold seven bits each: 0x25 x 128 + 0x36 =
  // 4,790, and 0a adds 10 to reach 4,800 ticks, ten quarters of 480.
  const std::string track = std::string("\x00\x90\x3c\x64", 4)        // note on at 0
                            + std::string("\xa5\x36\x80\x3c\x00", 5)  // note off at 4,790
                            + std::string("\x0a\xff\x2f\x00", 4);     // end of track at 4,800
  // The division 01 e0 is 480. The track is 13 bytes long, so its length fits in the last of the
  // four size bytes. With no tempo event the piece plays at 120, which makes 5 s.
  return std::string("MThd\0\0\0\x06\0\0\0\x01\x01\xe0", 14) + "MTrk" + std::string("\0\0\0", 3) + char(track.size()) +
         track;
}

// On the system's own DirectMusic. Wine's port answers no sink support, so
// the render fails there; on Windows the piece is rendered.
TEST(MidiRenderToWav, RunsOnTheSystemsDirectMusic) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"piece.mid");
  ASSERT_TRUE(ktest::WriteFileBytes(path, SmallMidiFile()));
  FakeCancel cancel;
  MidiRenderRequest request;
  request.source = path.c_str();
  request.cancel = &cancel;
  const LResult result = RenderMidiToWav(request);
  // Either outcome passes, as it depends on the system, but each has to be consistent: a finished
  // render opens with the right length, a failed one leaves no path and gives a null stream.
  if (result == L_DONE) {
    LSampleStreamRef stream = OpenTempWavFile(request.output);
    EXPECT_EQ(stream->Status(), L_STREAM_GOOD);
    // Compares seconds and not frames, because the system's synthesizer picks the rate.
    EXPECT_NEAR(double(stream->GetLength()) / stream->Rate(), 5.0, 0.01);
    return;
  }
  EXPECT_EQ(result, L_FAILED);
  EXPECT_EQ(request.output[0], 0);
  LSampleStreamRef stream = OpenMidiFile(path.c_str(), cancel);
  EXPECT_EQ(stream->Status(), L_STREAM_NULL);
}

}  // namespace
