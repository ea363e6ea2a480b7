// The sink filters of the DirectShow decode graph driven through their pins
// by a fake upstream pin, and the graph's table of refused decoders. The
// real graph manager is exercised by check_directshow_decode.py.
#include <gtest/gtest.h>

#include <mmreg.h>
#include <uuids.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "media/LDirectShowDecodeGraph.h"
#include "media/LDirectShowSinks.h"
#include "media/LVideoMediaType.h"

namespace {

// An output pin that only says who it is: no filter behind it.
class KFakeUpstreamPin : public IPin {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IPin)) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Disconnect() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override {
    std::memset(info, 0, sizeof(*info));
    info->dir = PINDIR_OUTPUT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override {
    *direction = PINDIR_OUTPUT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
};

struct KEvents {
  HANDLE available = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~KEvents() {
    CloseHandle(available);
    CloseHandle(stop);
  }
};

AM_MEDIA_TYPE* VideoType(int pixelFormat, int width, int height) {
  return BuildVideoMediaType(FindVideoSubtypeRow(pixelFormat), width, height, false, false, 25.0);
}

AM_MEDIA_TYPE* AudioType(WORD tag, WORD bits, WORD channels, DWORD rate) {
  WAVEFORMATEX wave = {};
  wave.wFormatTag = tag;
  wave.nChannels = channels;
  wave.nSamplesPerSec = rate;
  wave.wBitsPerSample = bits;
  wave.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  wave.nAvgBytesPerSec = rate * wave.nBlockAlign;
  return CreateAudioMediaType(&wave);
}

IMediaSample* Sample(long bytes, const REFERENCE_TIME* start, const REFERENCE_TIME* end) {
  auto* sample = new LMediaSample(bytes);
  sample->AddRef();
  sample->SetActualDataLength(bytes);
  if (start) sample->SetTime(const_cast<REFERENCE_TIME*>(start), const_cast<REFERENCE_TIME*>(end));
  return sample;
}

}  // namespace

TEST(LDirectShowSinks, TypeChecksOfBothSinks) {
  KEvents events;
  auto* video = new LDirectShowVideoSink(events.available, events.stop);
  auto* audio = new LDirectShowAudioSink(events.available, events.stop);
  video->AddRef();
  audio->AddRef();
  struct Case {
    const char* what;
    AM_MEDIA_TYPE* type;
    bool video, audio;
  } cases[] = {
      {"I420 pictures", VideoType(L_PIXEL_FORMAT_I420, 160, 120), true, false},
      {"YUY2 pictures", VideoType(L_PIXEL_FORMAT_YUY2, 160, 120), true, false},
      {"RGB24 pictures", VideoType(L_PIXEL_FORMAT_BGR24, 160, 120), true, false},
      {"RGB32 pictures are refused", VideoType(L_PIXEL_FORMAT_BGRA32, 160, 120), false, false},
      {"16-bit PCM", AudioType(WAVE_FORMAT_PCM, 16, 2, 44100), false, true},
      {"float sound is refused", AudioType(WAVE_FORMAT_IEEE_FLOAT, 32, 2, 44100), false, false},
  };
  for (Case& c : cases) {
    ASSERT_NE(c.type, nullptr) << c.what;
    EXPECT_EQ(video->InputPin()->QueryAccept(c.type), c.video ? S_OK : S_FALSE) << c.what;
    EXPECT_EQ(audio->InputPin()->QueryAccept(c.type), c.audio ? S_OK : S_FALSE) << c.what;
  }
  // Connected, the video sink takes no larger picture than it has.
  KFakeUpstreamPin upstream;
  ASSERT_EQ(video->InputPin()->ReceiveConnection(&upstream, cases[0].type), S_OK);
  EXPECT_EQ(video->InputPin()->ReceiveConnection(&upstream, cases[0].type), VFW_E_ALREADY_CONNECTED);
  AM_MEDIA_TYPE* larger = VideoType(L_PIXEL_FORMAT_I420, 320, 240);
  EXPECT_EQ(video->InputPin()->QueryAccept(larger), S_FALSE);
  FreeVideoMediaType(larger);
  DeleteMediaType(cases[4].type);
  DeleteMediaType(cases[5].type);
  for (int i = 0; i < 4; ++i) FreeVideoMediaType(cases[i].type);
  video->Release();
  audio->Release();
}

TEST(LDirectShowSinks, VideoSinkTimesTypeChangesAndOwnCopies) {
  KEvents events;
  auto* sink = new LDirectShowVideoSink(events.available, events.stop);
  sink->AddRef();
  KFakeUpstreamPin upstream;
  AM_MEDIA_TYPE* type = VideoType(L_PIXEL_FORMAT_I420, 160, 120);
  ASSERT_EQ(sink->InputPin()->ReceiveConnection(&upstream, type), S_OK);
  ASSERT_EQ(sink->Run(0), S_OK);
  const long bytes = 160 * 120 * 3 / 2;

  REFERENCE_TIME start = 400000, end = 800000;
  IMediaSample* first = Sample(bytes, &start, &end);
  BYTE* pixels = nullptr;
  first->GetPointer(&pixels);
  std::memset(pixels, 77, bytes);
  ASSERT_EQ(sink->InputPin()->Receive(first), S_OK);
  LVideoFrame frame;
  ASSERT_TRUE(sink->HandOut(&frame));
  EXPECT_EQ(frame.time, 40);
  // The frame is a copy: the decoder may reuse its buffer at once.
  std::memset(pixels, 1, bytes);
  EXPECT_EQ(frame.image.GetBits()[0], 77);
  first->Release();

  // A picture without a time follows the last one by one frame (25 fps).
  IMediaSample* untimed = Sample(bytes, nullptr, nullptr);
  ASSERT_EQ(sink->InputPin()->Receive(untimed), S_OK);
  ASSERT_TRUE(sink->HandOut(&frame));
  EXPECT_EQ(frame.time, 80);
  untimed->Release();

  // A new type: another width of the same height goes on, another height
  // is refused.
  struct Case {
    int width, height;
    HRESULT expected;
  } cases[] = {{128, 120, S_OK}, {128, 96, VFW_E_INVALIDMEDIATYPE}};
  for (const Case& c : cases) {
    AM_MEDIA_TYPE* changed = VideoType(L_PIXEL_FORMAT_I420, c.width, c.height);
    IMediaSample* sample = Sample(bytes, &start, &end);
    sample->SetMediaType(changed);
    EXPECT_EQ(sink->InputPin()->Receive(sample), c.expected) << c.width << "x" << c.height;
    if (c.expected == S_OK) {
      EXPECT_TRUE(sink->HandOut(&frame));
    }
    sample->Release();
    FreeVideoMediaType(changed);
  }
  // Stopped, nothing is taken and nothing waits.
  sink->Stop();
  IMediaSample* late = Sample(bytes, &start, &end);
  EXPECT_EQ(sink->InputPin()->Receive(late), VFW_E_WRONG_STATE);
  late->Release();
  FreeVideoMediaType(type);
  sink->Release();
}

TEST(LDirectShowSinks, AudioSinkStartOffsetsAndEarlyReads) {
  KEvents events;
  auto* sink = new LDirectShowAudioSink(events.available, events.stop);
  sink->AddRef();
  KFakeUpstreamPin upstream;
  AM_MEDIA_TYPE* type = AudioType(WAVE_FORMAT_PCM, 16, 1, 1000);
  ASSERT_EQ(sink->InputPin()->ReceiveConnection(&upstream, type), S_OK);
  sink->SetStreamChannels(1);
  ASSERT_EQ(sink->Run(0), S_OK);
  // 1,000 samples counting up from 0 (16-bit).
  auto deliver = [&](REFERENCE_TIME start) {
    REFERENCE_TIME end = start + 10000000;
    IMediaSample* sample = Sample(2000, &start, &end);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    for (int i = 0; i < 1000; ++i) reinterpret_cast<int16_t*>(data)[i] = static_cast<int16_t>(i * 32);
    const HRESULT hr = sink->InputPin()->Receive(sample);
    sample->Release();
    return hr;
  };
  struct Case {
    const char* what;
    REFERENCE_TIME start;
    int readEarly;    // frames read before the sample arrives
    int silence;      // frames of silence before the first sample
    int firstSample;  // index of the first sample delivered
  } cases[] = {
      {"starting at 0", 0, 0, 0, 0},
      {"starting at -0.5 s loses half a second", -5000000, 0, 0, 500},
      {"starting at 0.25 s is preceded by silence", 2500000, 0, 250, 0},
      {"reading ahead of the decoder gives zeros", 0, 10, 0, 0},
  };
  for (const Case& c : cases) {
    sink->InputPin()->NewSegment(0, 0, 1.0);
    std::vector<float> early(c.readEarly + 1, 1.0f);
    if (c.readEarly) sink->ReadSamples(early.data(), c.readEarly, 1);
    for (int i = 0; i < c.readEarly; ++i) EXPECT_EQ(early[i], 0.0f) << c.what;
    ASSERT_EQ(deliver(c.start), S_OK) << c.what;
    const int delivered = 1000 - c.firstSample;
    // The length known so far is what was decoded, whatever was read early.
    EXPECT_EQ(sink->BufferedSamples(1) + c.readEarly, c.silence + delivered) << c.what;
    std::vector<float> out(c.silence + 1);
    sink->ReadSamples(out.data(), c.silence + 1, 1);
    for (int i = 0; i < c.silence; ++i) EXPECT_EQ(out[i], 0.0f) << c.what;
    EXPECT_NEAR(out[c.silence], c.firstSample * 32 / 32768.0f, 1e-4) << c.what;
  }
  DeleteMediaType(type);
  sink->Release();
}

// The audio sink keeps whole frames: the part of a frame a buffer ends with
// waits for the next buffer, and sound cut before the start is cut in whole
// frames. Either fault swapped the channels from there on (the priming of
// an AAC decoder ends with a time rounded to 100 ns: 1,023.99 frames).
TEST(LDirectShowSinks, AudioSinkKeepsWholeFramesAcrossBuffers) {
  constexpr int kFrames = 2000;
  constexpr long kBytes = kFrames * 4;  // 16-bit stereo
  // Frame i: left +v, right -v (steps of 16 / 32,768, far apart from the
  // conversion's rounding).
  auto value = [](int i) { return static_cast<int16_t>((i % 1000 + 1) * 16); };
  std::vector<uint8_t> pcm(kBytes);
  for (int i = 0; i < kFrames; ++i) {
    const int16_t both[2] = {value(i), static_cast<int16_t>(-value(i))};
    std::memcpy(&pcm[static_cast<size_t>(i) * 4], both, 4);
  }
  struct Case {
    const char* what;
    REFERENCE_TIME start;     // of the first buffer
    std::vector<long> split;  // the buffers' sizes in bytes
    int mapTo;                // the stream's channels with mapping on, 0 for none
    int firstFrame;           // the first frame read back
  } cases[] = {
      {"whole frames", 0, {kBytes}, 0, 0},
      {"a buffer ending inside a sample", 0, {5, kBytes - 5}, 0, 0},
      {"a buffer ending inside a frame, mapped to 4 channels", 0, {6, kBytes - 6}, 4, 0},
      {"a frame over three buffers", 0, {6, 1, 1, kBytes - 8}, 0, 0},
      {"AAC priming of 1,024 frames at 44,100 Hz", -232199, {kBytes}, 0, 1024},
      {"AAC priming, mapped to 4 channels", -232199, {kBytes}, 4, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KEvents events;
    auto* sink = new LDirectShowAudioSink(events.available, events.stop);
    sink->AddRef();
    KFakeUpstreamPin upstream;
    AM_MEDIA_TYPE* type = AudioType(WAVE_FORMAT_PCM, 16, 2, 44100);
    ASSERT_EQ(sink->InputPin()->ReceiveConnection(&upstream, type), S_OK);
    sink->SetStreamChannels(c.mapTo ? c.mapTo : 2);
    if (c.mapTo) sink->EnableChannelMapping();
    ASSERT_EQ(sink->Run(0), S_OK);
    long at = 0;
    for (size_t b = 0; b < c.split.size(); ++b) {
      REFERENCE_TIME start = c.start, end = c.start + 10000000;
      IMediaSample* sample = Sample(c.split[b], b == 0 ? &start : nullptr, &end);
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      std::memcpy(data, &pcm[static_cast<size_t>(at)], static_cast<size_t>(c.split[b]));
      at += c.split[b];
      EXPECT_EQ(sink->InputPin()->Receive(sample), S_OK) << "buffer " << b;
      sample->Release();
    }
    const int channels = c.mapTo ? c.mapTo : 2;
    const int frames = kFrames - c.firstFrame;
    EXPECT_EQ(sink->BufferedSamples(channels), frames * channels);
    std::vector<float> out(static_cast<size_t>(frames) * channels);
    sink->ReadSamples(out.data(), frames, channels);
    int wrong = 0, firstWrong = -1;
    for (int f = 0; f < frames; ++f) {
      const float left = value(c.firstFrame + f) / 32768.0f;
      for (int ch = 0; ch < channels; ++ch) {
        const float want = ch % 2 ? -left : left;
        if (std::fabs(out[static_cast<size_t>(f) * channels + ch] - want) > 1e-4f) {
          if (firstWrong < 0) firstWrong = f;
          ++wrong;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "from frame " << firstWrong;
    DeleteMediaType(type);
    sink->Release();
  }
}

TEST(LDirectShowDecodeGraph, RefusedDecoders) {
  const GUID ac3 = {0xE06D802C, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
  const GUID dts = {0x00002000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  const GUID mp3 = {0x00000055, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  struct Case {
    const wchar_t* video;
    const wchar_t* audio;
    GUID subtype;
    bool refused;
  } cases[] = {
      {L"Pinnacle H.264 Decoder", L"", GUID_NULL, true},
      {L"The Pinnacle H.264 Decoder 2", L"", GUID_NULL, true},
      {L"GStreamer splitter filter", L"GStreamer splitter filter", ac3, false},
      {L"", L"Microsoft DTV-DVD Audio Decoder", ac3, true},
      {L"", L"Microsoft DTV-DVD Audio Decoder 2", dts, true},
      {L"", L"Microsoft DTV-DVD Audio Decoder", mp3, false},
      {L"", L"Microsoft DTV-DVD Audio Decode", ac3, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsRefusedDirectShowDecoder(c.video, c.audio, c.subtype), c.refused) << c.video << " / " << c.audio;
}

namespace {

// What the fake steps of OpenWithDirectShow do and saw.
struct KOpenScript {
  bool build[2];      // the answer of the build, RenderFile then file source
  bool video[2];      // whether that build yields a good picture source
  bool start[2];      // the answer of the start after that build
  std::string calls;  // "b0", "b1", "s"
  int attempt = 0;
};
KOpenScript* g_script = nullptr;

bool FakeBuild(LDirectShowGraph*, LFrameSourceRef* video, LSampleStreamRef* audio, bool useFileSource) {
  g_script->attempt = useFileSource ? 1 : 0;
  g_script->calls += useFileSource ? "b1 " : "b0 ";
  if (g_script->video[g_script->attempt]) video->Attach(new LNullFrameSource(L_SOURCE_GOOD));
  *audio = LSampleStreamRef::Error(L_STREAM_NO_AUDIO);
  return g_script->build[g_script->attempt];
}

bool FakeStart(LDirectShowGraph*) {
  g_script->calls += "s ";
  return g_script->start[g_script->attempt];
}

}  // namespace

TEST(LDirectShowDecodeGraph, OpeningTriesRenderFileThenTheFileSource) {
  struct Case {
    const char* what;
    KOpenScript script;
    const char* calls;
    bool opened;
  } cases[] = {
      {"RenderFile builds and starts", {{true, true}, {true, true}, {true, true}, {}}, "b0 s ", true},
      {"RenderFile fails", {{false, true}, {true, true}, {true, true}, {}}, "b0 b1 s ", true},
      {"RenderFile gives no picture", {{true, true}, {false, true}, {true, true}, {}}, "b0 b1 s ", true},
      {"the RenderFile graph does not start", {{true, true}, {true, true}, {false, true}, {}}, "b0 s b1 s ", true},
      {"both fail", {{false, false}, {true, true}, {true, true}, {}}, "b0 b1 ", false},
      {"neither starts", {{true, true}, {true, true}, {false, false}, {}}, "b0 s b1 s ", false},
  };
  const LDirectShowOpenSteps fakes = {FakeBuild, FakeStart};
  const LDirectShowOpenSteps real = SetDirectShowOpenSteps(&fakes);
  for (Case& c : cases) {
    g_script = &c.script;
    LFrameSourceRef video;
    LSampleStreamRef audio;
    OpenWithDirectShow(L"C:\\clip.avi", &video, &audio);
    EXPECT_EQ(c.script.calls, c.calls) << c.what;
    EXPECT_EQ(video.IsGood(), c.opened) << c.what;
    // A failed opening leaves both handles on their null objects.
    if (c.opened) {
      EXPECT_EQ(audio->Status(), L_STREAM_NO_AUDIO) << c.what;
    } else {
      EXPECT_EQ(audio.Get(), GetNullSampleStream()) << c.what;
    }
  }
  g_script = nullptr;
  SetDirectShowOpenSteps(&real);
}

namespace {

HANDLE g_release = nullptr;
HANDLE g_started = nullptr;

// A parser that waits on a damaged file until it is let go.
bool StuckBuild(LDirectShowGraph*, LFrameSourceRef* video, LSampleStreamRef*, bool) {
  WaitForSingleObject(g_release, INFINITE);
  video->Attach(new LNullFrameSource(L_SOURCE_GOOD));
  return true;
}

bool StartAtOnce(LDirectShowGraph*) {
  SetEvent(g_started);
  return true;
}

}  // namespace

TEST(LDirectShowDecodeGraph, AnOpeningThatNeverEndsIsGivenUpAfterTheWait) {
  g_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  LDirectShowOpenSteps stuck = {StuckBuild, StartAtOnce};
  stuck.waitMs = 200;
  const LDirectShowOpenSteps real = SetDirectShowOpenSteps(&stuck);
  LFrameSourceRef video;
  LSampleStreamRef audio;
  OpenWithDirectShow(L"C:\\damaged.mp4", &video, &audio);
  EXPECT_FALSE(video.IsGood());
  EXPECT_EQ(audio.Get(), GetNullSampleStream());
  // Once the parser ends, the opening it finishes is let go, not handed out.
  SetEvent(g_release);
  ASSERT_EQ(WaitForSingleObject(g_started, 10000), WAIT_OBJECT_0);
  EXPECT_FALSE(video.IsGood());

  // An opening that ends in time hands its handles out.
  const LDirectShowOpenSteps quick = {StuckBuild, StartAtOnce};
  SetDirectShowOpenSteps(&quick);
  OpenWithDirectShow(L"C:\\clip.avi", &video, &audio);
  EXPECT_TRUE(video.IsGood());
  SetDirectShowOpenSteps(&real);
  CloseHandle(g_release);
  CloseHandle(g_started);
}
