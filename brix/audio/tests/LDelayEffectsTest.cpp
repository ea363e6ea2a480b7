/*
 * Checks the echo, chorus, flanger and reverb effects from their parameter texts and presets
 * through saving and loading to the samples they give. The document tests write values through
 * SavedDoc, hand its bytes to LoadFrom and compare effects as the text lines Describe makes of
 * them. The stream tests wrap a vector source in an effect's stream, pull frames through
 * ReadDelayFrames and compare them with values worked out by hand or with a second stream. Signal
 * and Impulse give the same samples on each run, so exact comparisons are possible. The damage
 * tests join both halves: LoadAndPlayDelay loads arbitrary bytes and then plays the effects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "LTestSampleStreams.h"
#include "audio/LChorusEffect.h"
#include "audio/LEchoEffect.h"
#include "audio/LFlangerEffect.h"
#include "audio/LReverbEffect.h"
#include "gen/LSdf.h"
#include "gen/LStream.h"

namespace {

// SavedDoc writes this format number and LoadFrom opens with it, so both must go on using the one
// constant.
constexpr int32_t kDelayDocFormat = 77;

// Effects saved one after another into a document's root.
class SavedDoc {
 public:
  // All the work happens here, so write may capture locals of the caller by reference. The &&
  // chain stops at the first failure: a failed Open means write is not called, and a failed write
  // leaves the writer without its Close and Ok() false.
  explicit SavedDoc(std::function<bool(LSdfWriter&)> write) {
    LMemoryWriteStream* out = new LMemoryWriteStream(&block_);
    LSdfWriter w;
    ok_ = w.Open(out, kDelayDocFormat, 1) && write(w) && w.Close();
    // Gives up the reference that new made. The bytes stay behind in block_, which belongs to this
    // object and not to the stream.
    out->Release();
  }
  // The stream leaves the block to its caller, and the block goes back through free, not delete.
  ~SavedDoc() { free(block_.data); }
  bool Ok() const { return ok_; }
  // Copies by length, so zero bytes inside the document are kept. The string stays valid after
  // this object is gone.
  std::string Data() const { return std::string(reinterpret_cast<const char*>(block_.data), block_.length); }

 private:
  LByteBlock block_;
  bool ok_ = false;
};

// Opens the bytes and hands the root to load; false when they do not open
// or close cleanly.
bool LoadFrom(const std::string& bytes, const std::function<void(LSdfReader&, const LSdfChunk&)>& load) {
  LMemoryReadStream* in = new LMemoryReadStream(bytes.data(), bytes.size());
  LSdfReader r;
  bool ok = r.Open(in, kDelayDocFormat);
  // When Open fails load is not run, so variables that a caller's lambda would set keep their
  // earlier values. Callers have to look at the returned bool before they trust them.
  if (ok) load(r, r.Root());
  // Close stands on the left so that it runs after a failed Open too. With the operands the other
  // way round, && would skip it.
  ok = r.Close() && ok;
  in->Release();
  return ok;
}

std::wstring Text(const std::function<void(wchar_t*)>& get) {
  // Zeroed first, so a getter that writes nothing gives an empty string instead of stray
  // characters.
  wchar_t text[L_EFFECT_TEXT_CHARS] = {};
  get(text);
  return text;
}

// Every parameter as the generic editor sees it: "name unit kind min..max=value".
std::vector<std::wstring> Describe(const LSoundEffect& e) {
  // Goes through the parameters in index order, the same index that SetParam takes, so a line's
  // place in the result is part of what the tests compare.
  std::vector<std::wstring> out;
  for (int i = 0; i < e.GetParamCount(); ++i) {
    LEffectParamInfo info;
    e.GetParamInfo(i, &info);
    std::wstring s = std::wstring(info.name) + L" " + info.unit + L" " + std::to_wstring(info.kind) + L" ";
    // The kind decides what type the minimum, maximum and value pointers lead to. Reading a
    // one-byte value as a double would run past it, so a kind with a new storage type needs its
    // own case here.
    switch (info.kind) {
      case L_EFFECT_PARAM_DOUBLE: {
        // to_wstring prints six decimals, so 0.5 becomes 0.500000 and two values that differ only
        // beyond the sixth decimal compare as equal.
        auto cell = [](const void* p) { return std::to_wstring(*static_cast<const double*>(p)); };
        s += cell(info.minimum) + L".." + cell(info.maximum) + L"=" + cell(info.value);
        break;
      }
      case L_EFFECT_PARAM_DB:
        s += std::to_wstring(info.DbMin()) + L".." + std::to_wstring(info.DbMax()) + L"=" +
             std::to_wstring(info.DbValue());
        break;
      case L_EFFECT_PARAM_DIFFUSION: {
        // The byte is promoted to int, so 20 comes out as the digits 20 and not as a character.
        auto cell = [](const void* p) { return std::to_wstring(*static_cast<const uint8_t*>(p)); };
        s += cell(info.minimum) + L".." + cell(info.maximum) + L"=" + cell(info.value);
        break;
      }
      default:
        s += std::to_wstring(info.IntMin()) + L".." + std::to_wstring(info.IntMax()) + L"=" +
             std::to_wstring(info.IntValue());
    }
    out.push_back(s);
  }
  return out;
}

// Deterministic noise with a tone in it, different in each channel.
std::vector<float> Signal(int32_t rate, int channels, int frames) {
  // Interleaved samples: frame i of channel c lies at i * channels + c. One noise sequence runs
  // across the channels, so the same frame gets a different noise value in each of them.
  std::vector<float> out(size_t(frames) * channels);
  uint32_t seed = 99;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      // The multiplication wraps modulo 2^32, which is defined for unsigned numbers, so the
      // sequence is the same everywhere.
      seed = seed * 1664525u + 1013904223u;
      // The shift leaves 24 bits, 0 to 2^24 - 1. Taking away 2^23 and dividing by it gives a value
      // from -1 up to just below 1.
      const double noise = (int32_t(seed >> 8) - (1 << 23)) / double(1 << 23);
      // Channel 0 carries 300 Hz and channel 1 carries 470 Hz, so swapped channels are noticed.
      // The sum stays within 0.6 of zero.
      out[size_t(i) * channels + c] = float(0.4 * std::sin(2 * 3.14159265358979 * (300 + 170 * c) * i / rate) +
                                            0.2 * noise);
    }
  return out;
}

// Sets frame 0 alone, in all channels, so at least one frame is needed. Whatever an effect puts
// out later is its own echo of that frame.
std::vector<float> Impulse(int channels, int frames, float value = 1.0f) {
  std::vector<float> out(size_t(frames) * channels, 0.0f);
  for (int c = 0; c < channels; ++c) out[size_t(c)] = value;
  return out;
}

// ReadAll takes the piece before the frame count, the reverse of the order here. Callers pass
// pieces such as 777 or 1111 that do not divide the delay lengths, so reads end in the middle of a
// delay line.
std::vector<float> ReadDelayFrames(LSampleStream* s, int32_t frames, int piece = 1000) { return ReadAll(s, piece, frames); }

}  // namespace

// Pins the texts, type ids, parameter order and presets. The ids matter beyond display:
// SavedParametersLoadBack picks the class to create by them.
TEST(DelayEffects, NamesParametersAndPresets) {
  LEchoEffect echo;
  LChorusEffect chorus;
  LFlangerEffect flanger;
  LReverbEffect reverb;
  struct Case {
    LSoundEffect* effect;
    const wchar_t* name;
    int32_t type;
    std::vector<std::wstring> params;  // at the defaults
    std::vector<std::wstring> presets;
  };
  const Case cases[] = {
      {&echo,
       L"Echo",
       3,
       {L"Gain % 0 1..99=50", L"Time ms 7 1..4000=1000"},
       {L"Living Room", L"Cave", L"Grand Canyon"}},
      {&chorus,
       L"Chorus",
       4,
       {L"Gain Percentage % 0 1..100=70", L"Delay Time ms 0 10..100=40",
        L"Modulation Frequency Hz 3 0.000000..2.000000=0.500000", L"Modulation Depth % 0 0..30=5"},
       {L"Strong", L"Medium", L"Soft"}},
      {&flanger,
       L"Flanger",
       7,
       {L"Delay ms 0 0..100=5", L"Modulation Frequency Hz 3 0.000000..10.000000=0.500000",
        L"Modulation Depth % 0 0..100=70", L"Gain % 0 0..100=60"},
       {L"Strong", L"Medium", L"Soft"}},
      {&reverb,
       L"Reverb",
       8,
       {L"Decay ms 0 1..4000=100", L"Diffusion % 2 0..100=20", L"Wet dB 4 -127..40=0", L"Dry dB 4 -127..40=0"},
       {L"Living Room", L"Bathroom", L"Auditorium", L"Hangar"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
    EXPECT_EQ(c.name, Text([&](wchar_t* t) { c.effect->GetName(t); }));
    EXPECT_EQ(c.type, c.effect->GetTypeId());
    EXPECT_EQ(c.params, Describe(*c.effect));
    // The defaults of all four effects differ from each of their presets, so a new effect reports
    // -1.
    EXPECT_EQ(-1, c.effect->GetCurrentPreset());
    ASSERT_EQ(int32_t(c.presets.size()), c.effect->GetPresetCount());
    for (int i = 0; i < int(c.presets.size()); ++i) {
      EXPECT_EQ(c.presets[size_t(i)], Text([&](wchar_t* t) { c.effect->GetPresetName(i, t); }));
      c.effect->ApplyPreset(i);
      EXPECT_EQ(i, c.effect->GetCurrentPreset());
      // The clone belongs to the caller. It is taken after each preset, so values away from the
      // defaults are copied too.
      std::unique_ptr<LSoundEffect> copy(c.effect->Clone());
      ASSERT_TRUE(copy);
      EXPECT_EQ(Describe(*c.effect), Describe(*copy));
    }
    // The last preset is still applied here, so this shows that SetDefaults brings every listed
    // value back to what construction gave.
    c.effect->SetDefaults();
    EXPECT_EQ(c.params, Describe(*c.effect));
  }
  // Only the reverb names a preset past its last.
  EXPECT_EQ(L"Error", Text([&](wchar_t* t) { reverb.GetPresetName(4, t); }));
  // Index 3 is one past the echo's three presets. The text put in first tells a buffer left alone
  // from one that was emptied.
  EXPECT_EQ(L"keep", Text([&](wchar_t* t) {
              wcscpy(t, L"keep");
              echo.GetPresetName(3, t);
            }));
}

// The current preset is worked out from the values and not remembered: rows that set the fields by
// hand get a preset number without calling ApplyPreset.
TEST(DelayEffects, PresetValuesAndWhatKeepsThemCurrent) {
  // Each row moves one value of a preset's effect and says whether the
  // preset stays current.
  struct Case {
    const char* what;
    std::function<int32_t()> run;
    int32_t current;
  };
  const Case cases[] = {
      {"echo Cave is 40 %, 400 ms",
       [] {
         LEchoEffect e(40, 400);
         return e.GetCurrentPreset();
       },
       1},
      {"echo Grand Canyon off by 1 ms",
       [] {
         // The echo's match has no tolerance in time, so a single millisecond is enough to lose
         // the preset.
         LEchoEffect e(75, 751);
         return e.GetCurrentPreset();
       },
       -1},
      {"chorus Medium is 65 ms",
       [] {
         LChorusEffect e;
         e.delay = 65, e.frequency = 0.5, e.depth = 5, e.gain = 80;
         return e.GetCurrentPreset();
       },
       1},
      {"chorus frequency within 0.01",
       [] {
         LChorusEffect e;
         e.ApplyPreset(2);
         // The frequency is compared with a tolerance: 0.509 is 0.009 away from the preset's 0.5
         // and still counts, while 0.52 in the next row is 0.02 away and does not.
         e.frequency = 0.509;
         return e.GetCurrentPreset();
       },
       2},
      {"chorus frequency 0.02 off",
       [] {
         LChorusEffect e;
         e.ApplyPreset(2);
         e.frequency = 0.52;
         return e.GetCurrentPreset();
       },
       -1},
      {"flanger gain 90 is Medium",
       [] {
         LFlangerEffect e;
         const int32_t g = 90;
         // SetParam takes a pointer to the value, an int32 for this parameter. Index 3 is the
         // gain, and the other three values stay at their defaults, which are those of Medium; 60
         // against 90 is the only difference.
         e.SetParam(3, &g);
         return e.GetCurrentPreset();
       },
       1},
      {"flanger depth off",
       [] {
         LFlangerEffect e;
         e.ApplyPreset(0);
         e.depth = 69;
         return e.GetCurrentPreset();
       },
       -1},
      {"reverb ignores wet and dry",
       [] {
         LReverbEffect e;
         e.ApplyPreset(3);
         // Wet and dry take no part in the match, so a user can change the mix without losing the
         // preset's name.
         e.wet = -20, e.dry = 6;
         return e.GetCurrentPreset();
       },
       3},
      {"reverb Hangar is 1000 ms, 50 %",
       [] {
         LReverbEffect e;
         e.decay = 1000, e.diffusion = 50;
         return e.GetCurrentPreset();
       },
       3},
  };
  for (const Case& c : cases) EXPECT_EQ(c.current, c.run()) << c.what;

  // The echo's constructor and clone hold the time within 1..4000 ms;
  // SetParam stores what it is given.
  EXPECT_EQ(4000, LEchoEffect(50, 9000).time);
  EXPECT_EQ(1, LEchoEffect(50, -3).time);
  LEchoEffect echo;
  const int32_t longTime = 7000;
  // 7000 ms is beyond the 4000 ms limit. SetParam keeps it and Clone brings it down to 4000, so a
  // clone can differ from the effect it came from.
  echo.SetParam(1, &longTime);
  EXPECT_EQ(7000, echo.time);
  std::unique_ptr<LSoundEffect> copy(echo.Clone());
  EXPECT_EQ(4000, static_cast<LEchoEffect*>(copy.get())->time);
}

// Saves each effect into a document of its own and loads it into a new object of the same class.
// Only the echo has a changed base flag and value; the others compare theirs at what construction
// gave.
TEST(DelayEffects, SavedParametersLoadBack) {
  LEchoEffect echo(33, 1234);
  echo.SetBaseFlag(true);
  echo.SetBaseValue(-5);
  LChorusEffect chorus;
  chorus.delay = 77, chorus.frequency = 1.25, chorus.depth = 21, chorus.gain = 44;
  LFlangerEffect flanger;
  flanger.delay = 12, flanger.frequency = 7.5, flanger.depth = 3, flanger.gain = 100;
  struct Case {
    // Signed bytes, which hold the whole range of -127 to 40 dB.
    int8_t wet, dry;
  };
  // Decibel bytes are written as linear gains: 0 as 1.0, -127 as 0.
  for (const Case& db : {Case{0, -127}, Case{-127, 0}, Case{-40, 40}, Case{-6, 12}}) {
    LReverbEffect reverb;
    reverb.decay = 2500, reverb.diffusion = 66, reverb.wet = db.wet, reverb.dry = db.dry;
    const LSoundEffect* effects[] = {&echo, &chorus, &flanger, &reverb};
    for (const LSoundEffect* e : effects) {
      SavedDoc doc([&](LSdfWriter& w) { return e->Save(w); });
      ASSERT_TRUE(doc.Ok());
      std::unique_ptr<LSoundEffect> back;
      // Load fills an object that exists already, so the class has to be chosen first. The default
      // branch stands for the reverb, type 8.
      switch (e->GetTypeId()) {
        case 3: back.reset(new LEchoEffect); break;
        case 4: back.reset(new LChorusEffect); break;
        case 7: back.reset(new LFlangerEffect); break;
        default: back.reset(new LReverbEffect); break;
      }
      ASSERT_TRUE(LoadFrom(doc.Data(), [&](LSdfReader& r, const LSdfChunk& root) { back->Load(r, root); }));
      EXPECT_EQ(Describe(*e), Describe(*back)) << e->GetTypeId();
      EXPECT_EQ(e->BaseFlag(), back->BaseFlag());
      EXPECT_EQ(e->BaseValue(), back->BaseValue());
    }
  }
}

TEST(DelayEffects, OlderAndPositionalFormsAndUnknownTags) {
  // The reverb's older wet and dry: int32 x 2^-24 (0.5 is -6 dB). An unknown
  // group between the values is skipped, tags inside it are not read.
  SavedDoc older([](LSdfWriter& w) {
    // 2^23 x 2^-24 is 0.5, which is -6.02 dB and rounds to -6. The dry value below, 2^24, is a
    // gain of exactly 1 and so 0 dB.
    w.WriteInt32(8195, 1 << 23);
    w.BeginGroup(9999);
    // Uses the decay's own tag inside the unknown group. If the reader went into the group, or
    // lost its place after it, the decay would not be the 3000 written last.
    w.WriteInt32(8193, 5);
    w.EndChunk();
    w.WriteDouble(7777, 1.5);
    return w.WriteInt32(8196, 1 << 24) && w.WriteInt32(8193, 3000);
  });
  LReverbEffect reverb;
  // 9 is not the default of 20, so finding it afterwards proves that Load leaves a value alone
  // when its tag is absent, instead of resetting it.
  reverb.diffusion = 9;
  ASSERT_TRUE(LoadFrom(older.Data(), [&](LSdfReader& r, const LSdfChunk& root) { reverb.Load(r, root); }));
  EXPECT_EQ(-6, reverb.wet);
  EXPECT_EQ(0, reverb.dry);
  EXPECT_EQ(3000, reverb.decay);
  EXPECT_EQ(9, reverb.diffusion);  // not met: kept

  // Positional: one value per chunk, whatever the tags.
  struct Case {
    const char* what;
    std::function<bool(LSdfWriter&)> write;
    std::function<LSoundEffect*()> make;
    std::vector<std::wstring> params;
  };
  const Case cases[] = {
      {"echo gain, time",
       [](LSdfWriter& w) { return w.WriteInt32(1, 20) && w.WriteInt32(1, 300); },
       [] { return new LEchoEffect; },
       {L"Gain % 0 1..99=20", L"Time ms 7 1..4000=300"}},
      {"chorus delay, frequency, depth, gain",
       [](LSdfWriter& w) {
         // All chunks carry tag 1, so only their order says which value is which. The order is the
         // saved one, delay first and gain last, and not that of the parameter list.
         return w.WriteInt32(1, 90) && w.WriteFloat(1, 1.5f) && w.WriteInt32(1, 25) && w.WriteInt32(1, 15);
       },
       [] { return new LChorusEffect; },
       {L"Gain Percentage % 0 1..100=15", L"Delay Time ms 0 10..100=90",
        L"Modulation Frequency Hz 3 0.000000..2.000000=1.500000", L"Modulation Depth % 0 0..30=25"}},
      {"reverb decay, diffusion, wet and dry as whole gains",
       [](LSdfWriter& w) {
         // The gains here are whole numbers: 0 has no logarithm and becomes the floor of -127 dB,
         // and 2 is 6.02 dB, which becomes 6.
         return w.WriteInt32(1, 700) && w.WriteInt32(1, 35) && w.WriteInt32(1, 0) && w.WriteInt32(1, 2);
       },
       [] { return new LReverbEffect; },
       {L"Decay ms 0 1..4000=700", L"Diffusion % 2 0..100=35", L"Wet dB 4 -127..40=-127", L"Dry dB 4 -127..40=6"}},
  };
  for (const Case& c : cases) {
    SavedDoc doc(c.write);
    std::unique_ptr<LSoundEffect> e(c.make());
    // LoadValues reads by position, where Load in the tests above goes by tag.
    ASSERT_TRUE(LoadFrom(doc.Data(), [&](LSdfReader& r, const LSdfChunk& root) { e->LoadValues(r, root); }));
    EXPECT_EQ(c.params, Describe(*e)) << c.what;
  }
}

TEST(EchoStream, ImpulseRepeatsEveryDelayAtHalfTheLevel) {
  // 100 ms at 44.1 kHz is 4,410 frames; a gain of 50 % halves each repeat.
  for (int channels : {1, 2}) {
    LEchoEffect echo(50, 100);
    // Six delay lengths hold the impulse and five repeats, the last of them at 1/32.
    const int32_t frames = 4410 * 6;
    LSampleStreamRef s = echo.CreateStream(MakeVectorStream(44100, channels, Impulse(channels, frames), 1.0f));
    EXPECT_EQ(L_PEAK_FLOAT, s->Peak());
    // The line is measured in samples over all channels, not in frames: 8,820 for stereo.
    EXPECT_EQ(4410 * channels, static_cast<LEchoStream*>(s.Get())->LineSamples());
    const std::vector<float> out = ReadDelayFrames(s.Get(), frames, 777);
    for (int32_t i = 0; i < frames; ++i)
      for (int c = 0; c < channels; ++c) {
        // Frame 13,230 is 3 x 4,410, so 2^-3 = 0.125 is wanted there. Halving a float is exact,
        // which is why the comparison below needs no tolerance.
        const float want = i % 4410 == 0 ? std::ldexp(1.0f, -(i / 4410)) : 0.0f;
        ASSERT_EQ(want, out[size_t(i) * channels + c]) << "frame " << i << " channel " << c;
      }
  }
  // A seek runs repeats through the line until they fall below -90 dB, but
  // never more than 10 s; none without feedback.
  struct Prime {
    int32_t gain, ms, rate, frames;
  };
  // At 50 % a repeat loses 6.02 dB, so 90 dB takes 15 repeats of 4,410 frames; at 10 % it loses 20
  // dB, so 5 repeats of 400. The gains of 99 % and 250 % run into the limit of 10 s, which is
  // 441,000 or 80,000 frames.
  for (const Prime& p : {Prime{50, 100, 44100, 15 * 4410}, Prime{99, 4000, 44100, 441000}, Prime{10, 50, 8000, 5 * 400},
                         Prime{0, 100, 8000, 0}, Prime{250, 100, 8000, 80000}}) {
    LSampleStreamRef s = LEchoEffect(p.gain, p.ms).CreateStream(MakeVectorStream(p.rate, 2, {}));
    EXPECT_EQ(p.frames, static_cast<LEchoStream*>(s.Get())->PrimeFrames()) << p.gain << " % " << p.ms << " ms";
  }
  // A line shorter than 20 samples is 20 long: 1 ms at 8 kHz mono.
  LSampleStreamRef tiny = LEchoEffect(50, 1).CreateStream(MakeVectorStream(8000, 1, Impulse(1, 100)));
  // 1 ms at 8 kHz would be 8 samples.
  EXPECT_EQ(20, static_cast<LEchoStream*>(tiny.Get())->LineSamples());
}

TEST(ModulatedDelay, WithoutDepthTheTapsAreFixedDelaysMixedWithTheDrySound) {
  const std::vector<float> in = Signal(8000, 2, 3000);
  // Frames before the start count as silence, since a new delay line holds zeros.
  auto dry = [&](int32_t i, int c) { return i >= 0 ? in[size_t(i) * 2 + c] : 0.0f; };
  struct Case {
    const char* what;
    std::function<LSampleStreamRef(const LSampleStreamRef&)> make;
    std::function<float(int32_t, int)> want;
  };
  const Case cases[] = {
      {"chorus 40 ms (320 frames), 60 %: both taps on the same delay",
       [](const LSampleStreamRef& src) {
         LChorusEffect e;
         // With no depth the frequency has no effect, so an uneven 1.7 Hz must leave no trace. The
         // second tap has half the gain of the first: 0.6 and 0.3.
         e.delay = 40, e.depth = 0, e.gain = 60, e.frequency = 1.7;
         return e.CreateStream(src);
       },
       [&](int32_t i, int c) { return dry(i, c) + dry(i - 320, c) * 0.6f + dry(i - 320, c) * 0.3f; }},
      {"flanger 10 ms (80 frames), 50 %",
       [](const LSampleStreamRef& src) {
         LFlangerEffect e;
         e.delay = 10, e.depth = 0, e.gain = 50;
         return e.CreateStream(src);
       },
       [&](int32_t i, int c) { return dry(i, c) + 0.5f * dry(i - 80, c); }},
      {"flanger 0 ms adds the input to itself",
       [](const LSampleStreamRef& src) {
         LFlangerEffect e;
         // With no delay the tap has to read the sample written in the same step, which gives 1.7
         // times the input. A line read before it is written would give an older sample.
         e.delay = 0, e.depth = 0, e.gain = 70;
         return e.CreateStream(src);
       },
       [&](int32_t i, int c) { return dry(i, c) + 0.7f * dry(i, c); }},
  };
  for (const Case& c : cases) {
    LSampleStreamRef s = c.make(MakeVectorStream(8000, 2, in));
    const std::vector<float> out = ReadDelayFrames(s.Get(), 3000, 999);
    for (int32_t i = 0; i < 3000; ++i)
      for (int ch = 0; ch < 2; ++ch)
        ASSERT_NEAR(c.want(i, ch), out[size_t(i) * 2 + ch], 1e-6f) << c.what << ", frame " << i << ", channel " << ch;
  }
}

// The sources are empty: both sizes are fixed when the stream is made, before a frame is read.
// Fractions of a frame are dropped, so a sweep of 88.2 frames is 88.
TEST(ModulatedDelay, SweepAndRingSizes) {
  LChorusEffect chorus;  // 40 ms at 44.1 kHz: 1,764 frames, swept by 5 %: 88
  LSampleStreamRef c = chorus.CreateStream(MakeVectorStream(44100, 2, {}));
  EXPECT_EQ(1764, static_cast<LModulatedDelayStream*>(c.Get())->DelayFrames());
  EXPECT_EQ(88, static_cast<LModulatedDelayStream*>(c.Get())->SweepFrames());
  chorus.delay = 500, chorus.depth = 300;  // held to 100 ms and 100 %
  c = chorus.CreateStream(MakeVectorStream(8000, 1, {}));
  EXPECT_EQ(800, static_cast<LModulatedDelayStream*>(c.Get())->DelayFrames());
  EXPECT_EQ(800, static_cast<LModulatedDelayStream*>(c.Get())->SweepFrames());
  LFlangerEffect flanger;  // 5 ms at 22,050 Hz: 110.25, whole 110; 70 %: 77
  LSampleStreamRef f = flanger.CreateStream(MakeVectorStream(22050, 1, {}));
  EXPECT_EQ(110, static_cast<LModulatedDelayStream*>(f.Get())->DelayFrames());
  EXPECT_EQ(77, static_cast<LModulatedDelayStream*>(f.Get())->SweepFrames());
}

TEST(ReverbStream, DelayLengthsSilenceAndDryPath) {
  int32_t lengths[12];
  // The second argument picks the channel. The right one's first length is 1139 against the left's
  // 1116 at the same rate, and other rates scale these numbers and drop the fraction.
  LReverbStream::DelayLengths(44100, 1, lengths);
  const int32_t right44[12] = {1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640, 579, 464, 364, 248};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(right44[i], lengths[i]) << i;
  LReverbStream::DelayLengths(22050, 0, lengths);
  EXPECT_EQ(558, lengths[0]);
  EXPECT_EQ(112, lengths[11]);
  LReverbStream::DelayLengths(48000, 0, lengths);
  EXPECT_EQ(1214, lengths[0]);  // 1116 x 1.0884354 = 1214.69

  // Silence gives exact silence, and a tail dies to exact silence: values
  // too small for a float's normal range are flushed, not kept ringing.
  for (int32_t decay : {1, 1000}) {
    LReverbEffect reverb;
    reverb.decay = decay;
    std::vector<float> burst = Signal(8000, 2, 800);
    // 0.1 s of sound followed by silence up to 60 s, long enough for the tail of either decay to
    // end.
    burst.resize(size_t(8000) * 2 * 60, 0.0f);
    LSampleStreamRef s = reverb.CreateStream(MakeVectorStream(8000, 2, burst));
    const std::vector<float> out = ReadDelayFrames(s.Get(), 8000 * 60, 8000);
    EXPECT_GT(GetSamplePeak(2, out.data() + 900 * 2, 100), 1e-3f) << decay;  // a tail after the burst
    // The last second is compared with exactly zero: a tolerance would let through the tiny values
    // that this part is about.
    EXPECT_EQ(0.0f, GetSamplePeak(2, out.data() + size_t(8000) * 2 * 59, 8000)) << decay;
  }
  std::vector<float> out;

  // No wet: twice the input (the wet gain of -127 dB is 4.5e-7 x 3); past
  // two channels the others carry the dry sound alone.
  for (int channels : {1, 2, 4}) {
    LReverbEffect dry;
    dry.wet = -127;
    const std::vector<float> in = Signal(44100, channels, 5000);
    LSampleStreamRef d = dry.CreateStream(MakeVectorStream(44100, channels, in));
    out = ReadDelayFrames(d.Get(), 5000, 4096);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(2 * in[i], out[i], 1e-5f) << i;
  }
}

namespace {

// Remembers where it was sent and how many frames were read after.
class WatchedStream : public LVectorSampleStream {
 public:
  using LVectorSampleStream::LVectorSampleStream;
  // Counts before passing the call on. Seek sets the count back to zero, so after a seek of the
  // reverb it holds just the frames run through to fill its lines.
  void Read(float* dst, int frames) override {
    readSinceSeek += frames;
    LVectorSampleStream::Read(dst, frames);
  }
  void Seek(int32_t frame) override {
    seeks.push_back(frame);
    readSinceSeek = 0;
    LVectorSampleStream::Seek(frame);
  }
  std::vector<int32_t> seeks;
  int32_t readSinceSeek = 0;
};

}  // namespace

TEST(ReverbStream, SeekRunsTheFramesBeforeTheTargetThroughTheReverb) {
  struct Case {
    int32_t target, from, frames;
  };
  // The run-up is at most 8,192 frames and cannot begin before frame 0: target 1000 starts from 0,
  // target 100,000 from 91,808, and target 0 reads nothing.
  for (const Case& c : {Case{1000, 0, 1000}, Case{100000, 100000 - 8192, 8192}, Case{0, 0, 0}}) {
    auto* src = new WatchedStream(44100, 2, Signal(44100, 2, 120000));
    // The plain pointer src stays in use for the checks below, so this reference has to live as
    // long as they do.
    LSampleStreamRef hold = LSampleStreamRef::FromPointer(src);
    LSampleStreamRef s = LReverbEffect().CreateStream(hold);
    s->Seek(c.target);
    ASSERT_FALSE(src->seeks.empty());
    EXPECT_EQ(c.from, src->seeks.back());
    EXPECT_EQ(c.frames, src->readSinceSeek);
    // The stream reports the place asked for, not the earlier frame that its source was sent to.
    EXPECT_EQ(c.target, s->GetPosition());
  }
}

// The same time gives the same samples: after any reads, a seek to a frame
// gives what a new stream seeked there gives, and (where the delay line can
// be rebuilt from the frames before it) what playing on from the start gave.
TEST(DelayStreams, ASeekGivesTheSameSamplesAsPlayingThere) {
  struct Case {
    const char* what;
    std::function<LSampleStreamRef(const LSampleStreamRef&)> make;
    int32_t rate;
    int channels;
    float playedOn;  // how near to playing on; negative: not compared
  };
  // Chorus and flanger look back over a limited delay, so a seek can rebuild it exactly. The echo
  // leaves out repeats below -90 dB, about 3e-5 of full level, which is what the 1e-4 allows for.
  // The reverb's run-up is limited, so it is not held against playing on.
  const Case cases[] = {
      {"echo 50 %, 100 ms", [](const LSampleStreamRef& s) { return LEchoEffect(50, 100).CreateStream(s); }, 44100, 2,
       1e-4f},
      {"echo 90 %, 7 ms, mono", [](const LSampleStreamRef& s) { return LEchoEffect(90, 7).CreateStream(s); }, 8000, 1,
       1e-4f},
      {"chorus",
       [](const LSampleStreamRef& s) {
         LChorusEffect e;
         e.depth = 30, e.frequency = 2;
         return e.CreateStream(s);
       },
       22050, 2, 0.0f},
      {"flanger",
       [](const LSampleStreamRef& s) {
         LFlangerEffect e;
         e.frequency = 3;
         return e.CreateStream(s);
       },
       44100, 1, 0.0f},
      {"reverb",
       [](const LSampleStreamRef& s) {
         LReverbEffect e;
         e.ApplyPreset(2);
         return e.CreateStream(s);
       },
       44100, 2, -1.0f},
  };
  for (const Case& c : cases) {
    const int32_t frames = c.rate * 3;
    const std::vector<float> in = Signal(c.rate, c.channels, frames);
    LSampleStreamRef played = c.make(MakeVectorStream(c.rate, c.channels, in));
    const std::vector<float> whole = ReadDelayFrames(played.Get(), frames, 1111);
    // The targets are an uneven place in the first second, a whole second, and frame 5, which has
    // hardly any frames before it to fill the line from.
    for (int32_t target : {c.rate / 2 + 17, c.rate * 2, 5}) {
      const int32_t rest = frames - target;
      const size_t from = size_t(target) * c.channels;
      // A stream that has played on past the target, then seeks back.
      played->Seek(target);
      const std::vector<float> again = ReadDelayFrames(played.Get(), rest, 1111);
      LSampleStreamRef fresh = c.make(MakeVectorStream(c.rate, c.channels, in));
      fresh->Seek(target);
      const std::vector<float> fromFresh = ReadDelayFrames(fresh.Get(), rest, 1111);
      // A stream made over a source that is already there.
      LSampleStreamRef source = MakeVectorStream(c.rate, c.channels, in);
      source->Seek(target);
      // Here nobody calls Seek on the effect's stream. It has to take its position from the source
      // and fill its line for that place by itself.
      LSampleStreamRef late = c.make(source);
      const std::vector<float> fromLate = ReadDelayFrames(late.Get(), rest, 1111);
      size_t differ = 0;
      float worst = 0;
      for (size_t i = 0; i < again.size(); ++i) {
        // Compared bit for bit: all three ways must run the same frames through the line, so
        // rounding is no excuse for a difference.
        if (again[i] != fromFresh[i] || fromLate[i] != fromFresh[i]) ++differ;
        worst = std::max(worst, std::fabs(again[i] - whole[from + i]));
      }
      EXPECT_EQ(0u, differ) << c.what << ": seek to " << target << " after playing or made there, against a new stream";
      if (c.playedOn >= 0) {
        EXPECT_LE(worst, c.playedOn) << c.what << ": seek to " << target << " against playing on";
      }
    }
  }
}

namespace {

// Loads every delay effect from the document and plays a loud signal
// through it: whatever the bytes held, the samples that come out are numbers.
ktest::ReadOutcome LoadAndPlayDelay(const std::string& bytes) {
  LEchoEffect echo;
  LChorusEffect chorus;
  LFlangerEffect flanger;
  LReverbEffect reverb;
  LSoundEffect* effects[] = {&echo, &chorus, &flanger, &reverb};
  bool loaded = true;
  const bool ok = LoadFrom(bytes, [&](LSdfReader& r, const LSdfChunk& root) {
    // Load stands before && loaded so that it runs for the remaining effects even after one has
    // failed.
    for (LSoundEffect* e : effects) loaded = e->Load(r, root) && loaded;
  });
  if (!ok) return ktest::ReadOutcome::kRefused;
  // Effects are played even when one of the loads failed, so half-loaded values are covered as
  // well.
  for (LSoundEffect* e : effects) {
    LSampleStreamRef s = e->CreateStream(MakeVectorStream(8000, 2, MakeSine(8000, 2, 2000, 300, 4.0)));
    const std::vector<float> out = ReadAll(s.Get(), 700, 2000);
    for (size_t i = 0; i < out.size(); ++i)
      if (!std::isfinite(out[i])) {
        ADD_FAILURE() << "effect " << e->GetTypeId() << " gave " << out[i] << " at " << i;
        break;
      }
  }
  return loaded ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
}

}  // namespace

// The four effects read the same root, so a row reaches more than the effect it names: 8194 is the
// echo's time, the modulation depth and the reverb's diffusion.
TEST(DelayEffects, ValuesOutOfReachStillGiveNumbers) {
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    std::function<bool(LSdfWriter&)> write;
  };
  const Case cases[] = {
      {"echo gain past 100 %, time 0",
       [](LSdfWriter& w) { return w.WriteInt32(8193, 100000) && w.WriteInt32(8194, 0); }},
      {"echo time far past 4 s", [](LSdfWriter& w) { return w.WriteInt32(8194, 2000000000); }},
      {"negative delay and depth", [](LSdfWriter& w) { return w.WriteInt32(8192, -50) && w.WriteInt32(8194, -9); }},
      {"huge delay and depth",
       [](LSdfWriter& w) { return w.WriteInt32(8192, 1 << 30) && w.WriteInt32(8194, 1 << 30); }},
      {"frequency NaN, gain huge",
       [&](LSdfWriter& w) { return w.WriteFloat(8193, nan) && w.WriteInt32(8195, 1 << 30); }},
      {"reverb decay past 4000 ms", [](LSdfWriter& w) { return w.WriteInt32(8193, 5000); }},
      {"reverb wet and dry NaN", [&](LSdfWriter& w) { return w.WriteFloat(8197, nan) && w.WriteFloat(8198, nan); }},
      {"reverb diffusion 255", [](LSdfWriter& w) { return w.WriteInt32(8194, 255); }},
  };
  for (const Case& c : cases) {
    SavedDoc doc(c.write);
    ASSERT_TRUE(doc.Ok()) << c.what;
    // Accepted is the right outcome: a value out of range is no reason to refuse a document.
    // Keeping the sound finite is up to the streams.
    EXPECT_EQ(ktest::ReadOutcome::kAccepted, LoadAndPlayDelay(doc.Data())) << c.what;
  }
  // A reverb past 4000 ms would grow without end; it is held there.
  LReverbEffect reverb;
  reverb.decay = 5000;
  std::vector<float> burst = Signal(8000, 1, 800);
  burst.resize(8000 * 30, 0.0f);
  LSampleStreamRef s = reverb.CreateStream(MakeVectorStream(8000, 1, burst));
  const std::vector<float> out = ReadDelayFrames(s.Get(), 8000 * 30, 8000);
  // The first second holds the burst itself and the last one only its tail, so a feedback of 1 or
  // more would turn the comparison round.
  EXPECT_LT(GetSamplePeak(1, out.data() + 8000 * 29, 8000), GetSamplePeak(1, out.data(), 8000));
}

TEST(DelayEffects, DamagedDocumentsLoadOrFailCleanly) {
  // Two effects carry a preset and the reverb a changed wet level, so the document to be damaged
  // holds more than default values.
  LReverbEffect reverb;
  reverb.ApplyPreset(1);
  reverb.wet = -12;
  SavedDoc doc([&](LSdfWriter& w) {
    LChorusEffect chorus;
    chorus.ApplyPreset(1);
    return LEchoEffect(40, 400).Save(w) && chorus.Save(w) && LFlangerEffect().Save(w) && reverb.Save(w);
  });
  ASSERT_TRUE(doc.Ok());
  ktest::DamagedInputOptions options;
  options.reader = "delay-effects";
  options.minimumInputs = 2000;
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(doc.Data(), options, LoadAndPlayDelay);
  // Without this, a reader that refused everything would pass.
  EXPECT_GT(tally.accepted, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\delay-effects"), "delay-effects", LoadAndPlayDelay);
}
