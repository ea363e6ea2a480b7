/*
 * Checks the settings of the surround sound effect: two lists, of speakers and of sources, that
 * are written as one parameter text, read back, compared and turned into a sample stream. Most
 * tests start from SurroundLayout, and kLayoutText is the exact text that layout writes, so the
 * two must be changed together. The text is also the seed for the damaged inputs. The last test
 * builds the stream and compares its samples with worked-out gains.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KDamagedSettingsTexts.h"
#include "KSampleStreams.h"
#include "effects/ANAudioEffectSettings.h"
#include "effects/ANEffectCatalogue.h"
#include "gen/LString.h"

namespace {

LSurroundSpeaker Speaker(double x, double y, double weight, bool lfe = false) {
  LSurroundSpeaker s;
  s.x = x;
  s.y = y;
  s.weight = weight;
  s.lfe = lfe ? 1 : 0;
  return s;
}

LSurroundSource Source(double x, double y, int32_t assign, bool selected, const wchar_t* fileName) {
  LSurroundSource s;
  s.x = x;
  s.y = y;
  s.channelAssign = assign;
  s.selected = selected ? 1 : 0;
  // wcsncpy fills the rest of the field with zeros after a shorter name but writes no terminator
  // for one that reaches the limit, so names passed here must stay below it.
  wcsncpy(s.fileName, fileName, L_EFFECT_TEXT_CHARS - 1);
  return s;
}

// Two front speakers and a low-frequency one; a panned source from a file and
// an unselected one routed to channel 2.
ANSurroundSettings SurroundLayout() {
  // The coordinates and weights are exact both in binary and in six decimals, so writing them as
  // text loses nothing. The two sources differ in each field that is written, which shows up
  // values stored under the wrong index.
  ANSurroundSettings s;
  s.speakers = {Speaker(-1, -1, 1), Speaker(1, -1, 0.75), Speaker(0, 0.5, 0.5, true)};
  s.sources = {Source(0.25, -0.5, -1, true, L"C:\\Sounds\\rain.wav"), Source(0, 0, 2, false, L"")};
  return s;
}

// Each count comes before its items, and the names carry the item's index from 0. Flags are
// written only when set: bLFEChannel appears for speaker 2 alone and bSelected for source 0 alone,
// so a missing flag has to read as clear.
const char kLayoutText[] =
    "nSpeaks=3"
    "&dWeight0=1.000000&posx0=-1.000000&posy0=-1.000000"
    "&dWeight1=0.750000&posx1=1.000000&posy1=-1.000000"
    "&bLFEChannel2=1&dWeight2=0.500000&posx2=0.000000&posy2=0.500000"
    "&nSource=2"
    "&bSelected0=1&iChannelAssign0=-1&szFileName0=C:\\Sounds\\rain.wav&dSourceX0=0.250000&dSourceY0=-0.500000"
    "&iChannelAssign1=2&szFileName1=&dSourceX1=0.000000&dSourceY1=0.000000";

TEST(ANSurroundSettings, WritesAndReadsItsText) {
  std::unique_ptr<ANParamNode> made(CreateEffectSettings(AN_FX_SURROUND_SOUND));
  ASSERT_NE(dynamic_cast<ANSurroundSettings*>(made.get()), nullptr);
  // With both lists empty nothing is written, not even a count of 0.
  EXPECT_EQ(ktest::SettingsText(*made), "");

  const ANSurroundSettings layout = SurroundLayout();
  EXPECT_EQ(ktest::SettingsText(layout), kLayoutText);
  ANSurroundSettings read;
  read.ParseText(kLayoutText);
  EXPECT_TRUE(read.Equals(&layout));
  EXPECT_EQ(ktest::SettingsText(read), kLayoutText);

  // The source part brings its own leading "&", which stays in place even when no speaker part
  // comes before it.
  ANSurroundSettings sourcesOnly;
  sourcesOnly.sources = {Source(0, 0, -1, false, L"")};
  EXPECT_EQ(ktest::SettingsText(sourcesOnly),
            "&nSource=1&iChannelAssign0=-1&szFileName0=&dSourceX0=0.000000&dSourceY0=0.000000");
}

TEST(ANSurroundSettings, FileNamesComeBackAsTheyWere) {
  // Names a parameter string would otherwise take apart or decode.
  for (const wchar_t* name : {L"C:\\Tom & Jerry.wav", L"a+b=c.wav", L"100%25 loud.wav", L"\u00e9t\u00e9 \u97f3.wav"}) {
    // The third name shows the danger best: its %25 is part of the name, so decoding it once too
    // often would give "100% loud.wav". In the first two, an "&" or "=" taken as a separator would
    // cut the name short.
    ANSurroundSettings s;
    s.sources = {Source(0, 0, -1, true, name)};
    ANSurroundSettings read;
    read.ParseText(ktest::SettingsText(s).c_str());
    ASSERT_EQ(read.sources.size(), 1u) << ktest::SettingsText(s);
    EXPECT_STREQ(read.sources[0].fileName, name) << ktest::SettingsText(s);
    EXPECT_NEAR(read.sources[0].x, 0, 0) << ktest::SettingsText(s);
  }
}

TEST(ANSurroundSettings, ReadsDefaultsAndKeepsListsItIsNotGiven) {
  // Every case is read into a filled layout of three speakers and two sources, so a list that was
  // kept can be told from one that was rebuilt. An accepted count rebuilds its list from defaults
  // and not from the old items: nSpeaks=2 gives two speakers at (1, 1) with weight 1, though the
  // layout had them at (-1, -1) and (1, -1). A count of 256 is refused outright and not cut down
  // to 255.
  struct Case {
    const char* what;
    const char* text;
    std::vector<LSurroundSpeaker> speakers;
    size_t sources;
  };
  const Case cases[] = {
      {"absent values take their defaults", "nSpeaks=2&bLFEChannel1=1", {Speaker(1, 1, 1), Speaker(1, 1, 1, true)}, 2},
      {"an LFE flag other than 1 is clear", "nSpeaks=1&bLFEChannel0=2&posx0=-3.5", {Speaker(-3.5, 1, 1)}, 2},
      {"no counts keep both lists", "", SurroundLayout().speakers, 2},
      {"a count of 0 or below keeps the list", "nSpeaks=0&nSource=-4", SurroundLayout().speakers, 2},
      {"a count past what a stream carries is refused", "nSpeaks=256&nSource=100000", SurroundLayout().speakers, 2},
      {"the largest count is read", "nSpeaks=255&nSource=1", std::vector<LSurroundSpeaker>(255, Speaker(1, 1, 1)), 1},
  };
  for (const Case& c : cases) {
    ANSurroundSettings s = SurroundLayout();
    s.ParseText(c.text);
    // The sizes must agree before the loop, which indexes both lists by the same number.
    ASSERT_EQ(s.speakers.size(), c.speakers.size()) << c.what;
    for (size_t i = 0; i < s.speakers.size(); ++i) {
      EXPECT_EQ(s.speakers[i].x, c.speakers[i].x) << c.what << ", speaker " << i;
      EXPECT_EQ(s.speakers[i].y, c.speakers[i].y) << c.what << ", speaker " << i;
      EXPECT_EQ(s.speakers[i].weight, c.speakers[i].weight) << c.what << ", speaker " << i;
      EXPECT_EQ(s.speakers[i].lfe, c.speakers[i].lfe) << c.what << ", speaker " << i;
    }
    EXPECT_EQ(s.sources.size(), c.sources) << c.what;
  }
  ANSurroundSettings s = SurroundLayout();
  // The old first source was selected, stood at (0.25, -0.5) and had a file name. Only y is given
  // here, so the checks below show that none of the old values survive.
  s.ParseText("nSource=1&dSourceY0=2.5");
  ASSERT_EQ(s.sources.size(), 1u);
  EXPECT_EQ(s.sources[0].selected, 0);  // cleared unless written as 1
  EXPECT_EQ(s.sources[0].channelAssign, -1);
  EXPECT_EQ(s.sources[0].x, 0);
  EXPECT_EQ(s.sources[0].y, 2.5);
  EXPECT_STREQ(s.sources[0].fileName, L"");
}

TEST(ANSurroundSettings, EqualWhenEveryStoredFieldMatches) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; each one makes a
    // single change to a fresh copy of the layout.
    void (*change)(ANSurroundSettings*);
    bool equal;
  };
  // Equals is finer than the text: a place moved by 1e-9 makes the settings unequal, though six
  // decimals would still write it as 1.000000.
  const Case cases[] = {
      {"unchanged", [](ANSurroundSettings*) {}, true},
      {"a source's name is not stored", [](ANSurroundSettings* s) { s->sources[0].name[0] = L'x'; }, true},
      {"a place moved within 2^-52", [](ANSurroundSettings* s) { s->speakers[1].x += std::ldexp(1.0, -53); }, true},
      {"a place moved", [](ANSurroundSettings* s) { s->speakers[1].x += 1e-9; }, false},
      {"a weight", [](ANSurroundSettings* s) { s->speakers[0].weight = 2; }, false},
      {"an LFE flag", [](ANSurroundSettings* s) { s->speakers[0].lfe = 1; }, false},
      {"a speaker fewer", [](ANSurroundSettings* s) { s->speakers.pop_back(); }, false},
      {"a source's place", [](ANSurroundSettings* s) { s->sources[1].y = 0.5; }, false},
      {"a selected flag", [](ANSurroundSettings* s) { s->sources[1].selected = 1; }, false},
      {"a channel assignment", [](ANSurroundSettings* s) { s->sources[0].channelAssign = 0; }, false},
      {"a file name", [](ANSurroundSettings* s) { s->sources[1].fileName[0] = L'x'; }, false},
      {"a source more", [](ANSurroundSettings* s) { s->sources.push_back(LSurroundSource()); }, false},
      {"the listener height", [](ANSurroundSettings* s) { s->listenerHeight = 1; }, false},
  };
  const ANSurroundSettings base = SurroundLayout();
  for (const Case& c : cases) {
    ANSurroundSettings changed(base);
    c.change(&changed);
    EXPECT_EQ(changed.Equals(&base), c.equal) << c.what;
    EXPECT_EQ(base.Equals(&changed), c.equal) << c.what;
  }
  // Settings of another effect must compare as unequal even though they arrive through the same
  // base type.
  std::unique_ptr<ANParamNode> other(CreateEffectSettings(AN_FX_PAN));
  EXPECT_FALSE(base.Equals(other.get()));
}

TEST(ANSurroundSettings, DamagedTextsReadIntoSettingsThatRoundTrip) {
  auto make = [] { return CreateEffectSettings(AN_FX_SURROUND_SOUND); };
  // Text is never refused, so this reader always reports it as accepted, and the expectations
  // inside do the judging: list sizes within the limit, finite numbers, and a stable result when
  // written and read again.
  auto read = [&](const std::string& bytes) {
    std::unique_ptr<ANParamNode> s(make());
    // c_str() makes the parser stop at the first zero byte, so damage placed after one has no
    // effect on these settings.
    s->ParseText(bytes.c_str());
    const ANSurroundSettings& typed = dynamic_cast<const ANSurroundSettings&>(*s);
    EXPECT_LE(typed.speakers.size(), size_t(L_SURROUND_MAX_SPEAKERS));
    EXPECT_LE(typed.sources.size(), size_t(L_SURROUND_MAX_SPEAKERS));
    for (const LSurroundSpeaker& p : typed.speakers)
      EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.weight));
    for (const LSurroundSource& p : typed.sources) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    ktest::CheckReadWriteRead(make, bytes);
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "surround_text";
  options.cutsRefused = false;  // a shortened text is a text with fewer names
  options.numberWords = true;
  // The count of inputs is checked so that a run which tried too few of them cannot pass
  // unnoticed.
  EXPECT_GE(ktest::RunDamagedInputs(kLayoutText, options, read).inputs, options.minimumInputs);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\surround_text"), "surround_text", read);
}

TEST(ANSurroundSettings, CreateAudioFilterBuildsTheSurroundStream) {
  ANSurroundSettings s;
  const LSampleStreamRef mono = LSampleStreamRef::FromPointer(new ktest::RampStream(44100, 1, 5000));
  LSampleStreamRef out;
  ASSERT_TRUE(s.CreateAudioFilter(&out, mono, 0, 1000));
  // With nothing to mix, the call still succeeds and returns the same stream object, not a copy or
  // a wrapper.
  EXPECT_EQ(out.Get(), mono.Get()) << "no sources and no speakers: the source itself";

  // The source sits midway between the two speakers, so both get the same gain, 1/√2 or about
  // 0.7071; the squares of the two add up to 1.
  s.speakers = {Speaker(-1, 0, 1), Speaker(1, 0, 1)};
  s.sources = {Source(0, 0, -1, true, L"")};
  ASSERT_TRUE(s.CreateAudioFilter(&out, mono, 0, 1000));
  ASSERT_NE(out.Get(), mono.Get());
  ASSERT_EQ(out->Channels(), 2);
  EXPECT_EQ(out->GetLength(), 5000);
  // Building the filter must leave the settings as they were: the source in the list still has the
  // null stream, not the one that was passed in.
  EXPECT_TRUE(s.sources[0].stream.Get() == GetNullSampleStream()) << "the settings keep no stream";
  // Samples are interleaved, two floats to a frame, so frame i has its first channel at 2i and its
  // second at 2i + 1.
  std::vector<float> frames(2 * 100);
  out->Read(frames.data(), 100);
  for (int i = 0; i < 100; ++i) {
    // The tolerance covers float rounding of the gain, while the two channels have to agree
    // exactly.
    EXPECT_NEAR(frames[size_t(i) * 2], 0.70710678 * ktest::RampSample(i, 0.5f), 1e-6) << i;
    EXPECT_EQ(frames[size_t(i) * 2], frames[size_t(i) * 2 + 1]) << i;
  }
}

}  // namespace
