#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "KSoundProject.h"
#include "audio/ANAudioEffectProcessor.h"
#include "audio/ANSoundMix.h"
#include "model/ANMediaCache.h"
#include "model/ANProperty.h"

using ktest::ClockMs;
using ktest::ClockSample;
using ktest::ReadAll;
using ktest::SoundProject;

namespace {

// What a level may differ by after a 16-bit file.
constexpr float kQuantum = 1e-4f;

LSampleStreamRef Mix(SoundProject& p, int32_t rate = 1000, int channels = 1) {
  return CreateCompositionSoundMix(&p.project, p.composition, rate, channels);
}

int ChildCount(ANObject* object) {
  int n = 0;
  for (ANNode* c = object->children; c; c = c->next) ++n;
  return n;
}

// The file millisecond each mix millisecond plays, or -1 for silence.
std::vector<int32_t> Clock(const std::vector<float>& samples) {
  std::vector<int32_t> ms;
  for (float s : samples) ms.push_back(s == 0 ? -1 : ClockMs(s));
  return ms;
}

}  // namespace

TEST(ANSoundMix, MapVolumeDbToUnit) {
  const double cases[][2] = {{-100, -1}, {-48, -1}, {-24, -0.5}, {-6, -0.125}, {0, 0}, {3, 0.25}, {12, 1}, {40, 1}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(MapVolumeDbToUnit(c[0]), c[1]) << c[0];
}

TEST(ANSoundMix, BuildVolumeEnvelope) {
  struct Case {
    double constant;
    std::vector<std::pair<double, double>> keys;  // time ms, dB
    float gain;
    std::vector<std::pair<int32_t, double>> points;
  };
  const Case cases[] = {
      {-6, {}, -6, {}},
      {0, {{0, -48}, {1000, 12}}, 0, {{0, -1}, {1000, 1}}},
      {0, {{250, -24}, {1000.7, 0}}, 0, {{0, -0.5}, {250, -0.5}, {1000, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.size());
    ANPropertyNumber volume(50, 1, c.constant, -48, 12, 1);
    for (auto& k : c.keys) volume.AddKey(k.first, k.second);
    ANSoundObjectParams params;
    params.points = {{5, 5}};  // cleared first
    BuildVolumeEnvelope(&params, &volume);
    EXPECT_EQ(params.firstGain, c.gain);
    EXPECT_EQ(params.secondGain, c.gain);
    ASSERT_EQ(params.points.size(), c.points.size());
    for (size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_EQ(params.points[i].ms, c.points[i].first);
      EXPECT_DOUBLE_EQ(params.points[i].value, c.points[i].second);
    }
  }
}

// An object's sound starts at its start plus its in-point, with the file
// time its picture would show there (the in-point trims the file's head);
// before it the mix is silent, after its duration again.
TEST(ANSoundMix, ObjectSpans) {
  struct Case {
    int32_t start, inPoint, duration;
  };
  for (const Case& c : {Case{2000, 500, 1000}, Case{0, 0, 3000}, Case{0, 2500, 500}, Case{9500, 0, 2000}}) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.inPoint << " " << c.duration);
    SoundProject p;
    p.Place(p.AddClock(L"clock.wav", 10000), c.start, c.inPoint, c.duration);
    LSampleStreamRef mix = Mix(p);
    ASSERT_FALSE(mix.IsBad());
    EXPECT_EQ(mix->GetLength(), 10000);
    const std::vector<int32_t> clock = Clock(ReadAll(mix.Get()));
    const int32_t first = c.start + c.inPoint;
    for (int32_t ms = 0; ms < 10000; ++ms) {
      const int32_t expected = ms >= first && ms < first + c.duration ? ms - c.start : -1;
      if (clock[ms] != expected && expected != 0) {
        ADD_FAILURE() << "at " << ms << " ms: file ms " << clock[ms] << ", expected " << expected;
        break;
      }
    }
  }
}

// Which objects are heard: muted never; when a sound-carrying object is
// solo only solo ones; a solo object without sound silences nobody; hidden
// objects are heard; objects of duration 0 are left out.
TEST(ANSoundMix, AudibleObjects) {
  struct Case {
    uint32_t flagsA, flagsB;
    bool soloShape;
    int32_t durationB;
    float level;  // A is 0.25, B 0.5
  };
  const Case cases[] = {
      {0, 0, false, 1000, 0.75f},
      {AN_OBJECT_MUTED, 0, false, 1000, 0.5f},
      {AN_OBJECT_SOLO, 0, false, 1000, 0.25f},
      {AN_OBJECT_SOLO, AN_OBJECT_SOLO, false, 1000, 0.75f},
      {AN_OBJECT_SOLO | AN_OBJECT_MUTED, 0, false, 1000, 0.0f},
      {0, 0, true, 1000, 0.75f},
      {AN_OBJECT_HIDDEN, 0, false, 1000, 0.75f},
      {0, 0, false, 0, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flagsA << " " << c.flagsB << " " << c.soloShape << " " << c.durationB);
    SoundProject p;
    ANObject* a = p.Place(p.AddSound(L"a.wav", 1000, 1, 1000, [](int32_t, int) { return 0.25f; }), 0, 0, 1000);
    ANObject* b = p.Place(p.AddSound(L"b.wav", 1000, 1, 1000, [](int32_t, int) { return 0.5f; }), 0, 0, c.durationB);
    a->flags = c.flagsA;
    b->flags = c.flagsB;
    if (c.soloShape) {
      ANObject* shape = new ANObjectRectangle(L"box", ANPoint{0, 0});
      shape->flags = AN_OBJECT_SOLO;
      p.composition->AppendObject(shape);
    }
    LSampleStreamRef mix = Mix(p);
    float s[10];
    mix->Read(s, 10);
    EXPECT_NEAR(s[5], c.level, kQuantum);
  }
}

// Two full-scale sounds at once sum to 2.0 (no clipping); a 10-second
// composition at 44,100 Hz is 441,000 frames whatever its objects, and an
// object whose file is missing is left out.
TEST(ANSoundMix, SumLengthAndMissingFiles) {
  SoundProject p;
  ANMediaSound* full = p.AddSound(L"full.wav", 44100, 2, 44100, [](int32_t, int) { return 1.0f; });
  p.Place(full, 0, 0, 1000);
  p.Place(full, 500, 0, 1000);
  ANMediaSound* gone = new ANMediaSound(p.dir.File(L"gone.wav").c_str(), 44100, 2, 44100);
  p.project.AppendItem(gone);
  p.Place(gone, 0, 0, 1000);
  LSampleStreamRef mix = Mix(p, 44100, 2);
  EXPECT_EQ(static_cast<ANSoundMixStream*>(mix.Get())->StreamCount(), 2);
  EXPECT_EQ(mix->GetLength(), 441000);
  EXPECT_EQ(mix->Peak(), L_PEAK_FLOAT);
  const std::vector<float> all = ReadAll(mix.Get());
  EXPECT_FLOAT_EQ(all[2 * 100], 1.0f);
  EXPECT_FLOAT_EQ(all[2 * 30000 + 1], 2.0f);
  EXPECT_FLOAT_EQ(all[2 * 60000], 1.0f);
  EXPECT_FLOAT_EQ(all[2 * 70000], 0.0f);

  SoundProject empty;
  empty.Place(gone, 0, 0, 1000);
  LSampleStreamRef silent = Mix(empty, 44100, 2);
  EXPECT_FALSE(silent.IsBad());
  EXPECT_EQ(silent->GetLength(), 441000);
}

// Volume keys shape the object's sound on its own time line: silent at the
// key of -48 dB at 0 ms, unity at the key of 0 dB at 1,000 ms.
TEST(ANSoundMix, VolumeKeys) {
  SoundProject p;
  ANObject* o = p.Place(p.AddSound(L"flat.wav", 1000, 1, 3000, [](int32_t, int) { return 0.5f; }), 1000, 0, 3000);
  o->GetVolume()->AddKey(0, -48);
  o->GetVolume()->AddKey(1000, 0);
  const std::vector<float> all = ReadAll(Mix(p).Get());
  EXPECT_FLOAT_EQ(all[999], 0.0f);
  EXPECT_FLOAT_EQ(all[1000], 0.0f);
  EXPECT_NEAR(all[1500], 0.25f, kQuantum);
  EXPECT_NEAR(all[2000], 0.5f, kQuantum);
  EXPECT_NEAR(all[3999], 0.5f, kQuantum);
  o->GetVolume()->ClearKeys();
  o->GetVolume()->track.value = -6;
  EXPECT_NEAR(ReadAll(Mix(p).Get())[1500], 0.5f * std::pow(10.0, -6.0 / 20), kQuantum);
}

// A composition object plays the nested composition's mix over its own span,
// with the nested objects' own spans inside it: nested time is the object's
// time since its start, as the picture of the nested composition shows.
TEST(ANSoundMix, NestedComposition) {
  SoundProject p;
  ANComposition* inner = new ANComposition(L"Inner", 5000, 16, 9, 30);
  p.project.AppendItem(inner);
  p.Place(p.AddSound(L"a.wav", 44100, 2, 44100, [](int32_t, int) { return 0.25f; }), 1000, 0, 1000, inner);
  p.Place(p.AddSound(L"b.wav", 44100, 2, 44100 * 3, [](int32_t, int) { return 0.5f; }), 2000, 0, 3000, inner);
  ANObject* nest = p.Place(inner, 3000, 500, 3000);
  const std::vector<float> all = ReadAll(Mix(p, 44100, 2).Get());
  const struct {
    int32_t ms;
    float level;
  } expected[] = {{0, 0}, {3999, 0}, {4000, 0.25f}, {4999, 0.25f}, {5000, 0.5f}, {6499, 0.5f}, {6500, 0}};
  for (const auto& e : expected) {
    const size_t at = size_t(MsToSamples(e.ms, 44100)) * 2;
    EXPECT_NEAR(all[at], e.level, kQuantum) << e.ms;
    EXPECT_NEAR(all[at + 2 * 44 + 1], e.level, kQuantum) << e.ms;
    if (e.ms > 0) {
      EXPECT_NEAR(all[at - 1],
                  e.ms == 4000   ? 0
                  : e.ms == 5000 ? 0.25f
                  : e.ms == 6500 ? 0.5f
                                 : e.level,
                  kQuantum)
          << e.ms;
    }
  }
  nest->flags = AN_OBJECT_MUTED;
  EXPECT_EQ(static_cast<ANSoundMixStream*>(Mix(p).Get())->StreamCount(), 0);
}

// The media cache's decoded copy is read in place of the file.
TEST(ANSoundMix, ReadsTheCachedCopy) {
  SoundProject p;
  ANMediaSound* sound = p.AddSound(L"file.wav", 1000, 1, 1000, [](int32_t, int) { return 0.25f; });
  p.Place(sound, 0, 0, 1000);
  ANMediaCache cache(p.dir.Path().c_str(), 1000);
  ANMediaCacheEntry* entry = cache.MakeEntry(sound->path, AN_CACHE_SOUND);
  ASSERT_NE(entry, nullptr);
  ktest::WriteWav(entry->cached, 1000, 1, 1000, [](int32_t, int) { return 0.5f; });
  ASSERT_TRUE(cache.AddEntry(*entry));
  delete entry;
  ANMediaCache* before = SetSoundMixMediaCache(&cache);
  const float cached = ReadAll(Mix(p).Get())[10];
  SetSoundMixMediaCache(before);
  EXPECT_NEAR(cached, 0.5f, kQuantum);
  EXPECT_NEAR(ReadAll(Mix(p).Get())[10], 0.25f, kQuantum);
  cache.ReleaseFiles();
}

// A sound file that is not a WAV file and has no decoded copy is opened by
// its own reader: a Sun audio file of 16-bit samples plays the clock.
TEST(ANSoundMix, ReadsOtherSoundFilesThroughTheirReaders) {
  SoundProject p;
  const std::wstring path = p.dir.File(L"clock.AU");
  std::string bytes = ".snd";
  auto put32 = [&bytes](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += char(v >> shift);
  };
  put32(24);
  put32(2000);
  put32(3);  // 16-bit linear samples
  put32(1000);
  put32(1);
  for (int32_t ms = 0; ms < 1000; ++ms) {
    const int16_t v = int16_t(std::lround(ClockSample(ms) * 32768.0f));
    bytes += char(v >> 8);
    bytes += char(v & 0xFF);
  }
  ASSERT_TRUE(ktest::WriteFileBytes(path, bytes));
  ANMediaSound* sound = new ANMediaSound(path.c_str(), 1000, 1, 1000);
  p.project.AppendItem(sound);
  p.Place(sound, 200, 0, 500);
  const std::vector<int32_t> clock = Clock(ReadAll(Mix(p).Get()));
  EXPECT_EQ(clock[150], -1);
  EXPECT_EQ(clock[250], 50);
  EXPECT_EQ(clock[699], 499);
  EXPECT_EQ(clock[750], -1);
}

// The same composition gives the same samples twice, and after seeks to
// any frame, at the export's format.
TEST(ANSoundMix, SameTimeSameSamples) {
  SoundProject p(4000);
  ANMediaSound* tone = p.AddSound(L"tone.wav", 22050, 1, 22050 * 3,
                                  [](int32_t f, int) { return float(0.5 * std::sin(f * 0.05)); });
  ANObject* a = p.Place(tone, 250, 100, 2500);
  a->GetVolume()->AddKey(0, -30);
  a->GetVolume()->AddKey(2000, 6);
  p.Place(p.AddClock(L"clock.wav", 4000), 1000, 0, 3000);
  const std::vector<float> first = ReadAll(Mix(p, 44100, 2).Get());
  EXPECT_EQ(ReadAll(Mix(p, 44100, 2).Get(), 1000), first);
  LSampleStreamRef mix = Mix(p, 44100, 2);
  for (int32_t at : {0, 11025, 12000, 44099, 100000, 150000, 176399}) {
    mix->Seek(at);
    std::vector<float> got(2 * 2000);
    const int n = std::min(2000, 176400 - at);
    mix->Read(got.data(), n);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 2 * n, first.begin() + 2 * at)) << at;
  }
}

// Speed plays a range of the file as the picture does: at 2.0 with in-point
// 1,000 ms and duration 3,000 ms the file's 2,000 to 8,000 ms; at -1.0 over a
// 10,000 ms file, in-point 1,000 and duration 3,000, its 9,000 ms back to
// 6,000 ms.
TEST(ANSoundMix, SpeedRanges) {
  struct Case {
    double speed;
    int32_t firstMs, lastMs;  // file times heard at the span's ends
    int tolerance;
  };
  for (const Case& c : {Case{2.0, 2000, 7998, 12}, Case{-1.0, 8999, 6000, 0}}) {
    SCOPED_TRACE(c.speed);
    SoundProject p;
    ANObject* o = p.Place(p.AddClock(L"clock.wav", 10000), 500, 1000, 3000);
    o->speed = c.speed;
    const std::vector<int32_t> clock = Clock(ReadAll(Mix(p).Get()));
    EXPECT_EQ(clock[1499], -1);
    EXPECT_NEAR(clock[1500 + 50], c.firstMs + 50 * c.speed, c.tolerance);
    EXPECT_NEAR(clock[1500 + 1500], c.firstMs + 1500 * c.speed, c.tolerance);
    EXPECT_NEAR(clock[4499 - 50], c.lastMs - 50 * c.speed, c.tolerance);
    EXPECT_EQ(clock[4500], -1);
  }
}

// Volume keys sit on the object's own time line at every speed: a fade in
// from -48 dB at 0 ms to 0 dB at 2,000 ms of the object is half-way at
// 1,000 ms whether the file plays at 2.0 or backwards.
TEST(ANSoundMix, VolumeKeysKeepTheirTimesAtOtherSpeeds) {
  for (double speed : {1.0, 2.0, -1.0, -0.5}) {
    SCOPED_TRACE(speed);
    SoundProject p;
    ANObject* o = p.Place(p.AddSound(L"flat.wav", 1000, 1, 10000, [](int32_t, int) { return 0.5f; }), 0, 0, 4000);
    o->speed = speed;
    o->GetVolume()->AddKey(0, -48);
    o->GetVolume()->AddKey(2000, 0);
    const std::vector<float> all = ReadAll(Mix(p).Get());
    EXPECT_NEAR(all[1000], 0.25f, 0.01f);
    EXPECT_NEAR(all[3000], 0.5f, 0.01f);
  }
}

// A composition object at speed 2 plays its nested composition twice as
// fast, as its picture does, and building that sound leaves the nested
// composition exactly as it was (times that halve and double again with
// rounding would drift by a millisecond each time).
TEST(ANSoundMix, NestedCompositionAtSpeed) {
  SoundProject p;
  ANComposition* inner = new ANComposition(L"Inner", 8000, 16, 9, 30);
  p.project.AppendItem(inner);
  ANObject* sound = p.Place(p.AddClock(L"clock.wav", 10000), 1001, 0, 5001, inner);
  ANObject* nest = p.Place(inner, 1000, 0, 3000);
  nest->speed = 2.0;
  const uint32_t ids = GetNodeIdCounter();
  const int properties = ChildCount(sound);
  // The nested mix is stereo: read the first channel.
  const std::vector<int32_t> stereo = Clock(ReadAll(Mix(p, 1000, 2).Get()));
  std::vector<int32_t> clock;
  for (size_t i = 0; i < stereo.size(); i += 2) clock.push_back(stereo[i]);
  EXPECT_EQ(sound->start, 1001);
  EXPECT_EQ(sound->inPoint, 0);
  EXPECT_EQ(sound->duration, 5001);
  EXPECT_EQ(sound->speed, 1.0);
  EXPECT_EQ(GetNodeIdCounter(), ids);
  EXPECT_EQ(ChildCount(sound), properties);  // no volume or effect list made
  // Outer 2,000 ms is the object's 1,000 ms, nested 2,000 ms: the clock's
  // 999 ms; outer 3,500 ms is nested 5,000 ms: the clock's 3,999 ms.
  EXPECT_EQ(clock[1400], -1);
  EXPECT_NEAR(clock[2000], 999, 12);
  EXPECT_NEAR(clock[3500], 3999, 12);
  EXPECT_EQ(clock[4100], -1);  // past the resampler's ring after the end
}

// A damaged project whose composition shows itself gives a mix that leaves
// the loop out instead of building it without end.
TEST(ANSoundMix, CompositionThatShowsItself) {
  SoundProject p;
  p.Place(p.AddClock(L"clock.wav", 10000), 0, 0, 1000);
  p.Place(p.composition, 2000, 0, 1000);
  LSampleStreamRef mix = Mix(p);
  ASSERT_FALSE(mix.IsBad());
  const std::vector<int32_t> clock = Clock(ReadAll(mix.Get()));
  EXPECT_EQ(clock[500], 500);
}

// A video object is heard through its sound track, and one without a track
// is not heard at all.
TEST(ANSoundMix, VideoObjectsSoundThroughTheirTrack) {
  for (bool track : {true, false}) {
    SCOPED_TRACE(track);
    SoundProject p;
    ANMediaSound* sound = p.AddClock(L"track.wav", 5000);
    ANMediaVideo* video = new ANMediaVideo(p.dir.File(L"film.avi").c_str(), 320, 240, 5000);
    if (track) video->SetAudioTrack(static_cast<ANMediaSound*>(sound->Copy()));
    p.project.AppendItem(video);
    p.Place(video, 1000, 500, 2000);
    LSampleStreamRef mix = Mix(p);
    EXPECT_EQ(static_cast<ANSoundMixStream*>(mix.Get())->StreamCount(), track ? 1 : 0);
    const std::vector<int32_t> clock = Clock(ReadAll(mix.Get()));
    EXPECT_EQ(clock[1499], -1);
    EXPECT_EQ(clock[2000], track ? 1000 : -1);
  }
}
