/*
 * Checks the equaliser settings from their text form to the sound they produce. The text tests
 * parse into fresh settings and write them out again, expecting a text that no longer changes when
 * read and written once more. The curve has two forms, drawn points and sliders, and iDisplayIndex
 * in the text decides which is read and written. Other tests cover equality and damaged texts, and
 * one sends an impulse through the audio filter made from the settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "KDamagedSettingsTexts.h"
#include "audio/LFirEqualizerEffect.h"
#include "effects/ANAudioEffectSettings.h"
#include "effects/ANEffectCatalogue.h"
#include "gen/LString.h"

namespace {

using Settings = std::unique_ptr<ANParamNode>;

// A failed write is recorded as a test failure, but the text is still returned, with null turned
// into an empty string.
std::string EqualizerTextOf(const ANParamNode& s) {
  LStringA text;
  EXPECT_TRUE(s.WriteText(&text));
  return text.Text() ? text.Text() : "";
}

ANEqualizerSettings ParsedEqualizer(const std::string& text) {
  ANEqualizerSettings s;
  s.ParseText(text.c_str());
  return s;
}

// Writes straight into the curve without a bounds check, so the points must fit the valuePoints
// array. Values are in Hz and dB, not in the thousandths of the text form.
void SetPoints(ANEqualizerSettings* s, const std::vector<LCurveValuePoint>& points) {
  s->curve.pointCount = uint32_t(points.size());
  for (size_t i = 0; i < points.size(); ++i) s->curve.valuePoints[i] = points[i];
}

}  // namespace

TEST(ANEqualizerSettings, MadeByTheCatalogueWithTheFlatCurve) {
  Settings made(CreateEffectSettings(AN_FX_EQUALIZER));
  ASSERT_TRUE(dynamic_cast<ANEqualizerSettings*>(made.get()));
  EXPECT_EQ(AN_FX_EQUALIZER, made->kind);
  // Two points at 0 dB, at 10 Hz and 20000 Hz, written as 10000 and 20000000 thousandths.
  EXPECT_EQ("iPresetIndex=0&iDisplayIndex=0&nPoints=2&Point0X=10000&Point0Y=0&Point1X=20000000&Point1Y=0",
            EqualizerTextOf(*made));
  EXPECT_EQ(0, made->GetParamCount());
  // A flat curve still counts as active, and the equaliser shows no parameters through
  // GetParamCount.
  EXPECT_TRUE(made->IsActive());
}

// The written text, and what reading it gives back.
TEST(ANEqualizerSettings, TextsWrittenAndRead) {
  struct Case {
    const char* what;
    const char* text;     // read into fresh settings
    const char* written;  // what those settings write
  };
  const Case cases[] = {
      {"drawn points in thousandths",
       "iPresetIndex=3&iDisplayIndex=0&nPoints=3&Point0X=20000&Point0Y=-6500&Point1X=1000000&Point1Y=3000&Point2X="
       "15000000&Point2Y=0",
       "iPresetIndex=3&iDisplayIndex=0&nPoints=3&Point0X=20000&Point0Y=-6500&Point1X=1000000&Point1Y=3000&Point2X="
       "15000000&Point2Y=0"},
      {"no nPoints reads no points", "iDisplayIndex=0", "iPresetIndex=0&iDisplayIndex=0&nPoints=0"},
      {"nPoints above 64 reads no points", "nPoints=65&Point0X=5", "iPresetIndex=0&iDisplayIndex=0&nPoints=0"},
      {"a missing point coordinate is 0", "nPoints=1&Point0Y=2000",
       "iPresetIndex=0&iDisplayIndex=0&nPoints=1&Point0X=0&Point0Y=2000"},
      {"sliders: defaults are not written", "iDisplayIndex=1&nSliders=10",
       "iPresetIndex=0&iDisplayIndex=1&nSliders=10"},
      {"sliders: depth, Q and a moved centre",
       "iDisplayIndex=2&nSliders=10&Depth0=6&fQ1=2&Feq2=130&Depth9=-12&Feq9=15360",
       "iPresetIndex=0&iDisplayIndex=2&nSliders=10&Depth0=6&fQ1=2&Feq2=130&Depth9=-12"},
      {"no nSliders reads 20", "iDisplayIndex=1&Depth19=3", "iPresetIndex=0&iDisplayIndex=1&nSliders=20&Depth19=3"},
      {"nSliders above 20 reads none", "iDisplayIndex=1&nSliders=21&Depth0=3",
       "iPresetIndex=0&iDisplayIndex=1&nSliders=0"},
  };
  for (const Case& c : cases) {
    const ANEqualizerSettings s = ParsedEqualizer(c.text);
    EXPECT_EQ(c.written, EqualizerTextOf(s)) << c.what;
    // What was written must read back to the same text, also where the first reading dropped or
    // filled in something.
    EXPECT_EQ(c.written, EqualizerTextOf(ParsedEqualizer(EqualizerTextOf(s)))) << c.what;
  }
  const ANEqualizerSettings sliders = ParsedEqualizer("iDisplayIndex=1&nSliders=10&Depth0=6&fQ1=2&Feq2=130");
  // Any nonzero iDisplayIndex in the cases above gives the slider form; 1 is stored here as
  // sliderMode 1.
  EXPECT_EQ(1, sliders.curve.sliderMode);
  EXPECT_EQ(10, sliders.curve.sliderCount);
  EXPECT_EQ(6, sliders.curve.sliders[0].depth);
  EXPECT_EQ(2.0f, sliders.curve.sliders[1].q);
  // A Q given for slider 1 leaves slider 0 at the default of 5. Writing skips defaults: the
  // Feq9=15360 above is not written back because it is already the default centre of that band,
  // while the moved centre 130 is.
  EXPECT_EQ(5.0f, sliders.curve.sliders[0].q);
  EXPECT_EQ(130, sliders.curve.sliders[2].centre);
  EXPECT_EQ(60, sliders.curve.sliders[1].centre);  // the default band centre
  const ANEqualizerSettings points = ParsedEqualizer("nPoints=1&Point0X=1234567&Point0Y=-2500");
  EXPECT_EQ(0, points.curve.sliderMode);
  // 1234567 thousandths are 1234.567 Hz, and -2500 are -2.5 dB.
  EXPECT_FLOAT_EQ(1234.567f, points.curve.valuePoints[0].x);
  EXPECT_FLOAT_EQ(-2.5f, points.curve.valuePoints[0].y);
}

// Hz and dB read from thousandths are floats that may lie just below the
// number read: written back truncated, a value would lose a thousandth on
// every save. Below 8,192 a float holds every thousandth, so the text comes
// back exactly; above, it settles after the first save.
TEST(ANEqualizerSettings, PointsSurviveRepeatedSaves) {
  struct Case {
    int32_t value;
    bool exact;
  };
  // From 4096 to 8192 neighbouring floats are about 0.0005 apart, so rounding finds the right
  // thousandth again. Near 20000 they are about 0.002 apart, and some thousandths have no float of
  // their own. The float nearest 2147483.647 is 2147483.75, which in thousandths is beyond int32,
  // so the last case also tests that the end of the range settles.
  const Case cases[] = {{15, true},        {-15, true},        {99, true},         {12345, true},
                        {-2345, true},     {4000002, true},    {8191999, true},    {19999999, false},
                        {16777217, false}, {-20000001, false}, {2147483647, false}};
  for (const Case& c : cases) {
    const std::string v = std::to_string(c.value);
    // The same number serves as frequency and gain, so both coordinates are tested, with negative
    // values too.
    const std::string first = "iPresetIndex=0&iDisplayIndex=0&nPoints=1&Point0X=" + v + "&Point0Y=" + v;
    const std::string once = EqualizerTextOf(ParsedEqualizer(first));
    if (c.exact) {
      EXPECT_EQ(first, once) << v;
    }
    std::string text = once;
    // Three more rounds show that the text stands still and does not creep by a thousandth with
    // each save.
    for (int save = 0; save < 3; ++save) text = EqualizerTextOf(ParsedEqualizer(text));
    EXPECT_EQ(once, text) << v;
  }
}

TEST(ANEqualizerSettings, EqualityFollowsTheCurveItShows) {
  // Point0Y is left out and reads as 0, so only the second point has a gain.
  const ANEqualizerSettings base = ParsedEqualizer("nPoints=2&Point0X=10000&Point1X=20000000&Point1Y=3000");
  struct Case {
    const char* what;
    const char* text;
    bool equal;
  };
  const Case cases[] = {
      {"same text", "nPoints=2&Point0X=10000&Point1X=20000000&Point1Y=3000", true},
      {"another gain", "nPoints=2&Point0X=10000&Point1X=20000000&Point1Y=2000", false},
      {"another frequency", "nPoints=2&Point0X=11000&Point1X=20000000&Point1Y=3000", false},
      {"another count", "nPoints=1&Point0X=10000", false},
      {"another preset", "iPresetIndex=1&nPoints=2&Point0X=10000&Point1X=20000000&Point1Y=3000", false},
      {"sliders shown", "iDisplayIndex=1&nPoints=2&Point0X=10000&Point1X=20000000&Point1Y=3000", false},
  };
  // Each case differs from the base in one respect, and that alone must make the two unequal.
  for (const Case& c : cases) EXPECT_EQ(c.equal, ParsedEqualizer(c.text).Equals(&base)) << c.what;
  const ANEqualizerSettings depth4 = ParsedEqualizer("iDisplayIndex=1&Depth3=4");
  EXPECT_TRUE(ParsedEqualizer("iDisplayIndex=1&Depth3=4").Equals(&depth4));
  EXPECT_FALSE(ParsedEqualizer("iDisplayIndex=1&Depth3=5").Equals(&depth4));
  ANEqualizerSettings moved = base;
  // Only an editor point changes here while the value points stay the same, so equality has to
  // look at both arrays.
  moved.curve.editorPoints[1].y = 7;
  EXPECT_FALSE(moved.Equals(&base));
  // Settings of another effect must be turned down by their kind before any curve is compared.
  ANEffectSettings other(AN_FX_SURROUND_SOUND);
  EXPECT_FALSE(base.Equals(&other));
}

TEST(ANEqualizerSettings, MakesTheEqualiserStream) {
  std::vector<float> impulse(2 * 20000, 0.0f);
  // Samples are interleaved in stereo, so frame 5000 takes elements 10000 and 10001. A single 1
  // among zeros makes the output the filter's own response.
  impulse[2 * 5000] = impulse[2 * 5000 + 1] = 1.0f;
  // A stereo source at 32000 Hz over a vector. Reading past the end gives silence and still moves
  // the position on, so a filter may read ahead of the last sample without running out of the
  // vector.
  struct Source : LSampleStream {
    explicit Source(std::vector<float> s) : LSampleStream(32000, 2, L_PEAK_FLOAT), samples(std::move(s)) {}
    void Read(float* dst, int frames) override {
      for (int i = 0; i < frames * 2; ++i) {
        const size_t k = size_t(position) * 2 + size_t(i);
        dst[i] = k < samples.size() ? samples[k] : 0.0f;
      }
      position += frames;
    }
    int32_t GetPosition() override { return position; }
    int32_t GetLength() override { return int32_t(samples.size() / 2); }
    void Seek(int32_t f) override { position = f < 0 ? 0 : f; }
    std::vector<float> samples;
    int32_t position = 0;
  };
  const LSampleStreamRef source = LSampleStreamRef::FromPointer(new Source(impulse));
  ANEqualizerSettings settings;
  SetPoints(&settings, {{1000, -12}});  // one point: the whole curve at -12 dB
  LSampleStreamRef out;
  ASSERT_TRUE(settings.CreateAudioFilter(&out, source, 0, 1000));
  ASSERT_NE(out.Get(), source.Get());
  EXPECT_EQ(32000, out->Rate());
  std::vector<float> got(2 * 8192);
  // The 8192 frames read reach past the impulse at frame 5000, so its whole peak is in the buffer.
  out->Read(got.data(), 8192);
  // -12 dB is a factor of 10^(-12/20), about 0.251. The peak must stay at frame 5000 with nothing
  // in the next frame: a level curve is a plain gain, without delay or smearing.
  EXPECT_NEAR(std::pow(10.0, -12 / 20.0), got[2 * 5000], 1e-4);
  EXPECT_NEAR(0.0, got[2 * 5001], 1e-4);

  LSampleStreamRef pass;
  ANEffectSettings plain(AN_FX_ECHO);
  ASSERT_TRUE(plain.CreateAudioFilter(&pass, source, 0, 1000));
  // Settings of the base class make no filter: the call succeeds and hands back the source itself.
  EXPECT_EQ(pass.Get(), source.Get());
}

// Damaged equaliser texts read into settings that settle on one text.
TEST(ANEqualizerSettings, DamagedTextsSettle) {
  const auto points = [](ANParamNode* s) {
    // The cast relies on the catalogue making ANEqualizerSettings for AN_FX_EQUALIZER, the kind
    // passed to the check below.
    SetPoints(static_cast<ANEqualizerSettings*>(s), {{10, 0}, {250.5f, -6.25f}, {4000, 3}, {16000, -24}});
  };
  const auto sliders = [](ANParamNode* s) {
    ANEqualizerSettings* e = static_cast<ANEqualizerSettings*>(s);
    e->ParseText("iPresetIndex=2&iDisplayIndex=1&nSliders=5&Depth0=6&fQ1=3&Feq2=900&Depth4=-9");
  };
  // The same set of damaged texts is run twice, since points and sliders are written with
  // different fields and either form alone would leave the other untested.
  ktest::CheckDamagedSettingsTexts(AN_FX_EQUALIZER, "equalizer_settings", L"damaged\\equalizer_settings", points);
  ktest::CheckDamagedSettingsTexts(AN_FX_EQUALIZER, "equalizer_settings", L"damaged\\equalizer_settings", sliders);
}
