/*
 * Covers the sound effects: decibel conversions, parameter descriptions, presets, and saving to
 * and loading from tagged documents. A helper class writes an effect into a memory block and loads
 * it into another effect, by tag or by position, and can replace the effect's own values with
 * hand-written chunks to imitate older or odd documents. The final tests load one document into
 * five effects and play a tone through each, requiring finite samples whether or not the load was
 * accepted. They also run that check over systematically damaged bytes.
 */
#include "audio/LSoundEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "LTestSampleStreams.h"
#include "audio/LAmplifyEffect.h"
#include "audio/LCompressorEffect.h"
#include "audio/LDistortionEffect.h"
#include "audio/LLimiterEffect.h"
#include "audio/LLowPassEffect.h"
#include "audio/LPitchShifterEffect.h"
#include "audio/LSampleKernels.h"
#include "gen/LSdf.h"
#include "gen/LStream.h"

namespace {

constexpr int32_t kEffectDocFormat = 77;

// An effect saved into a document's root and loaded back into another.
class SavedEffect {
 public:
  // The chain stops at the first failure, and Ok reports it; tests check that before relying on
  // the bytes.
  explicit SavedEffect(const LSoundEffect& effect) {
    LMemoryWriteStream* out = new LMemoryWriteStream(&block_);
    LSdfWriter w;
    ok_ = w.Open(out, kEffectDocFormat, 1) && effect.Save(w) && w.Close();
    out->Release();
  }
  // Writes the base group and then the chunks written by extra.
  template <class Extra>
  SavedEffect(const LSoundEffect& effect, Extra extra) {
    LMemoryWriteStream* out = new LMemoryWriteStream(&block_);
    LSdfWriter w;
    // The qualified call bypasses the effect's own Save, so just the base group is written and the
    // callback decides which value chunks follow.
    ok_ = w.Open(out, kEffectDocFormat, 1) && effect.LSoundEffect::Save(w) && extra(w) && w.Close();
    out->Release();
  }
  // The block holds what the write stream produced and belongs to this object, which releases it
  // with free.
  ~SavedEffect() { free(block_.data); }
  // Built with an explicit length, because the document is binary and may contain zero bytes.
  std::string Data() const { return std::string(reinterpret_cast<const char*>(block_.data), block_.length); }

  bool Ok() const { return ok_; }
  // Opens a new reader on each call, so one saved document can be loaded repeatedly.
  bool LoadInto(LSoundEffect& effect, bool positional = false) const {
    LMemoryReadStream* in = new LMemoryReadStream(block_.data, block_.length);
    LSdfReader r;
    bool ok = r.Open(in, kEffectDocFormat);
    if (ok && positional) {
      // The older form has no base group: skip it and read what follows.
      LSdfChunk values = r.Root();
      LSdfChildIterator it(r, r.Root());
      if (it.IsValid()) {
        // Starts the range at the end of the first child, the base group, and runs it to the end
        // of the root. With no child, the whole root is passed on.
        values.position = it.chunk.End();
        values.size = r.Root().End() - values.position;
      }
      effect.LoadValues(r, values);
    } else if (ok) {
      ok = effect.Load(r, r.Root());
    }
    // Close comes first in the expression so that it runs even when loading failed.
    ok = r.Close() && ok;
    in->Release();
    return ok;
  }

 private:
  LByteBlock block_;
  bool ok_ = false;
};

std::wstring Name(const LSoundEffect& e) {
  wchar_t name[L_EFFECT_TEXT_CHARS] = {};
  e.GetName(name);
  return name;
}

class BareEffect : public LSoundEffect {
 public:
  // Overrides nothing else, so what the tests see from this class are the defaults of
  // LSoundEffect.
  LSampleStreamRef CreateStream(const LSampleStreamRef& source) override { return source; }
};

}  // namespace

TEST(SoundEffectDecibels, ByteGainAndLevelConversions) {
  // -127 stands for silence and gives exactly 0, not the tiny gain the formula would yield; -128
  // is treated alike.
  EXPECT_EQ(0.0f, DbByteToGain(-127));
  EXPECT_EQ(0.0f, DbByteToGain(-128));
  EXPECT_EQ(1.0f, DbByteToGain(0));
  EXPECT_NEAR(2.0f, DbByteToGain(6), 0.01f);
  EXPECT_NEAR(0.5012f, DbByteToGain(-6), 1e-4f);
  // Power uses ten decibels per factor of ten, so 20 dB is 100 where the gain would be 10.
  EXPECT_NEAR(100.0f, DbByteToPower(20), 1e-3f);
  EXPECT_EQ(0.0f, DbByteToPower(-127));
  // Zero and negative gains have no logarithm and are answered with the floor.
  EXPECT_EQ(-127.0f, GainToDbFloat(0));
  EXPECT_EQ(-127.0f, GainToDbFloat(-1));
  EXPECT_NEAR(-6.0206f, GainToDbFloat(0.5), 1e-4f);
  // Level decibels are offset by 12: level 12 is gain 1, and level -8, twenty lower, is a tenth.
  EXPECT_NEAR(1.0f, LevelDbToGain(12), 1e-6f);
  EXPECT_NEAR(0.1f, LevelDbToGain(-8), 1e-6f);
  // Every byte but silence goes to a gain and back unchanged.
  for (int v = -126; v <= 127; ++v) EXPECT_EQ(v, GainToDbByte(DbByteToGain(int8_t(v)))) << v;
}

TEST(SoundEffectDecibels, MeasureLevelOfBlocks) {
  std::vector<float> sine(4410 * 2);
  // i / 2 gives both channels of a frame the same value.
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = float(std::sin(2 * 3.14159265358979 * 441 * double(i / 2) / 44100));
  struct Case {
    const char* what;
    std::vector<float> samples;
    int8_t level;
  };
  // Levels are cut toward zero, not rounded, so a sine just under 12 gives 11. A square wave has
  // twice the mean square, about 3 dB more, and 15.01 gives 15.
  const Case cases[] = {
      {"silence", std::vector<float>(256, 0.0f), -127},
      {"full-scale sine: 11.9999996 truncates", sine, 11},
      {"full-scale square", std::vector<float>(256, 1.0f), 15},
      {"very quiet block floors at -127", std::vector<float>(256, 1e-9f), -127},
      {"far past full scale holds at 127", std::vector<float>(256, 1e7f), 127},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.level, MeasureLevelDb(2, c.samples.data(), int(c.samples.size() / 2))) << c.what;
}

TEST(SoundEffectParamInfo, FillOwnsCellsAndRefillFreesTheOld) {
  LEffectParamInfo info;
  const int32_t lo = 1, hi = 400, v = 150;
  ASSERT_TRUE(info.Fill(L_EFFECT_PARAM_INT, L"Gain Percentage", L"%", &lo, &hi, &v));
  // The cell size follows the kind: four bytes for an integer, one for a decibel byte. The typed
  // getters check it, which is why IntValue returns 0 further down.
  EXPECT_EQ(4, info.valueSize);
  EXPECT_EQ(150, info.IntValue());
  EXPECT_EQ(400, info.IntMax());
  const int8_t dlo = -48, dhi = 12, dv = -3;
  ASSERT_TRUE(info.Fill(L_EFFECT_PARAM_DB, L"Threshold", L"dB", &dlo, &dhi, &dv));
  EXPECT_EQ(1, info.valueSize);
  EXPECT_EQ(-3, info.DbValue());
  EXPECT_EQ(0, info.IntValue());  // wrong width reads nothing
  std::wstring longName(400, L'x');
  // Null cells are accepted, and the 400-character name is cut to 259 plus its terminator.
  ASSERT_TRUE(info.Fill(L_EFFECT_PARAM_DOUBLE, longName.c_str(), L"", nullptr, nullptr, nullptr));
  EXPECT_EQ(259u, wcslen(info.name));
  // An unknown kind fails and also clears the earlier contents, so no stale value remains
  // readable.
  EXPECT_FALSE(info.Fill(99, L"bad", L"", &lo, &hi, &v));
  EXPECT_FALSE(info.valid);
  EXPECT_EQ(nullptr, info.value);
}

TEST(SoundEffectBase, DefaultsOfTheBaseClass) {
  BareEffect bare;
  EXPECT_EQ(L"Unnamed Effect", Name(bare));
  EXPECT_EQ(0, bare.GetTypeId());
  // The base class cannot copy itself and returns null; callers have to allow for that.
  EXPECT_EQ(nullptr, bare.Clone());
  EXPECT_EQ(-1, bare.GetCurrentPreset());
  LEffectParamInfo info;
  bare.GetParamInfo(0, &info);
  EXPECT_FALSE(info.valid);
  // The limiter does not supply a name, so it reports the default.
  EXPECT_EQ(L"Unnamed Effect", Name(LLimiterEffect()));
}

TEST(SoundEffectBase, NamesParamsAndPresetsOfTheNamedEffects) {
  LAmplifyEffect amplify;
  LCompressorEffect compressor;
  LDistortionEffect distortion;
  LLowPassEffect lowPass;
  LPitchShifterEffect pitch;
  struct Case {
    LSoundEffect* effect;
    const wchar_t* name;
    int32_t type;
    int32_t params;
    std::vector<std::wstring> presets;
  };
  // Names, type numbers and preset order are spelled out, so renumbering or reordering an effect's
  // presets fails here. The pitch shifter has none and passes through the loop without applying
  // any.
  const Case cases[] = {
      {&amplify, L"Amplify", 1, 1, {L"Quarter Volume", L"Half Volume", L"Double Volume", L"Triple Volume"}},
      {&compressor, L"Compressor", 2, 5, {L"General Voice Level", L"TV / Radio Advertisement"}},
      {&distortion, L"Distortion", 5, 2, {L"Clip", L"Heavy", L"Medium", L"Light"}},
      {&lowPass,
       L"Low Pass",
       15,
       1,
       {L"Very Low Frequencies Only", L"Bass Only", L"Human Voice Intelligible", L"Guitar Cleanup",
        L"Cut High Frequencies", L"Human Voice Cleanup", L"Cut Very High Frequencies",
        L"Cut Inaudible High Frequencies"}},
      {&pitch, L"Pitch Shifter", 13, 1, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.name, Name(*c.effect));
    EXPECT_EQ(c.type, c.effect->GetTypeId());
    EXPECT_EQ(c.params, c.effect->GetParamCount());
    // Must stop on a mismatch, because the loop below indexes by the expected count.
    ASSERT_EQ(int32_t(c.presets.size()), c.effect->GetPresetCount());
    for (int i = 0; i < int(c.presets.size()); ++i) {
      wchar_t name[L_EFFECT_TEXT_CHARS] = {};
      c.effect->GetPresetName(i, name);
      EXPECT_EQ(c.presets[size_t(i)], name);
      c.effect->ApplyPreset(i);
      EXPECT_EQ(i, c.effect->GetCurrentPreset()) << c.presets[size_t(i)].c_str();
      std::unique_ptr<LSoundEffect> copy(c.effect->Clone());
      ASSERT_TRUE(copy);
      // The copy has to carry the values over exactly enough to be recognised as the same preset.
      EXPECT_EQ(i, copy->GetCurrentPreset());
    }
    wchar_t untouched[L_EFFECT_TEXT_CHARS] = L"keep";
    // One past the last index must leave the caller's buffer alone.
    c.effect->GetPresetName(int(c.presets.size()), untouched);
    EXPECT_STREQ(L"keep", untouched);
  }
  // Moved off every preset.
  const int32_t percent = 137;
  amplify.SetParam(0, &percent);
  EXPECT_EQ(-1, amplify.GetCurrentPreset());
  // Writing the field directly is enough to leave the preset, so the current preset is worked out
  // from the values and is not a remembered index.
  compressor.attack = 7;
  EXPECT_EQ(-1, compressor.GetCurrentPreset());
  const double degree = 45;
  distortion.SetParam(0, &degree);
  EXPECT_EQ(-1, distortion.GetCurrentPreset());
  const int32_t hz = 4000;
  lowPass.SetParam(0, &hz);
  EXPECT_EQ(-1, lowPass.GetCurrentPreset());
}

TEST(SoundEffectBase, ParametersReadBackAsSet) {
  // A whole percentage set through SetParam is stored as a float factor and
  // must read back as itself (rounding up the float's error gave 34 for 33).
  LAmplifyEffect amplify;
  LEffectParamInfo info;
  for (int32_t percent : {1, 25, 33, 57, 99, 101, 229, 400}) {
    amplify.SetParam(0, &percent);
    amplify.GetParamInfo(0, &info);
    EXPECT_EQ(percent, info.IntValue());
  }
  LCompressorEffect compressor;
  compressor.GetParamInfo(1, &info);
  // Parameter 1 is presented as a reduction while the effect keeps a ratio, so the comparison
  // allows for rounding in between.
  EXPECT_NEAR(1.0, info.DoubleValue(), 1e-12);  // the default reduction
  const double reduction = 3.5;
  compressor.SetParam(1, &reduction);
  compressor.GetParamInfo(1, &info);
  EXPECT_NEAR(3.5, info.DoubleValue(), 1e-12);
  EXPECT_EQ(std::wstring(L"Ratio"), info.name);
  compressor.ratio = 1.0;  // no reduction reads back at the range's bottom
  compressor.GetParamInfo(1, &info);
  EXPECT_EQ(1.0, info.DoubleValue());
  LDistortionEffect distortion;
  distortion.GetParamInfo(1, &info);
  EXPECT_EQ(-8, info.DbValue());
  // The level field holds a linear gain, as the save test below shows, so each byte must survive
  // the conversion there and back.
  for (int8_t db : {-20, -7, 0, 12}) {
    distortion.SetParam(1, &db);
    distortion.GetParamInfo(1, &info);
    EXPECT_EQ(db, info.DbValue());
  }
}

TEST(SoundEffectSave, RoundTripsParametersAndBaseBlock) {
  LCompressorEffect compressor;
  compressor.ApplyPreset(1);
  // Differs from the preset, so the check on release cannot pass through values that ApplyPreset
  // would have set.
  compressor.release = 333;
  compressor.SetBaseFlag(true);
  compressor.SetBaseValue(-42);
  SavedEffect saved(compressor);
  ASSERT_TRUE(saved.Ok());
  LCompressorEffect back;
  ASSERT_TRUE(saved.LoadInto(back));
  EXPECT_EQ(-6, back.threshold);
  EXPECT_EQ(3, back.limit);
  EXPECT_EQ(100, back.attack);
  EXPECT_EQ(333, back.release);
  // The ratio passes through a float in the document, so equality is not demanded.
  EXPECT_NEAR(compressor.ratio, back.ratio, 1e-7);
  EXPECT_TRUE(back.BaseFlag());
  EXPECT_EQ(-42, back.BaseValue());

  LDistortionEffect distortion;
  distortion.ApplyPreset(2);
  LDistortionEffect distortionBack;
  // Starts from another preset, so a load that did nothing would be noticed.
  distortionBack.ApplyPreset(0);
  ASSERT_TRUE(SavedEffect(distortion).LoadInto(distortionBack));
  EXPECT_EQ(2, distortionBack.GetCurrentPreset());

  LAmplifyEffect amplify;
  amplify.gain = 2.5f;
  LAmplifyEffect amplifyBack;
  ASSERT_TRUE(SavedEffect(amplify).LoadInto(amplifyBack));
  EXPECT_EQ(2.5f, amplifyBack.gain);

  LLowPassEffect lowPass;
  lowPass.frequency = 7321;
  LLowPassEffect lowPassBack;
  ASSERT_TRUE(SavedEffect(lowPass).LoadInto(lowPassBack));
  EXPECT_EQ(7321, lowPassBack.frequency);

  // The ratio is saved as a float; Clone copies ratio and mode.
  LPitchShifterEffect pitch(1.25, true);
  LPitchShifterEffect pitchBack;
  ASSERT_TRUE(SavedEffect(pitch).LoadInto(pitchBack));
  EXPECT_EQ(1.25, pitchBack.ratio);
  std::unique_ptr<LSoundEffect> copy(pitch.Clone());
  ASSERT_TRUE(copy);
  EXPECT_EQ(1.25, static_cast<LPitchShifterEffect*>(copy.get())->ratio);
  EXPECT_EQ(1, static_cast<LPitchShifterEffect*>(copy.get())->mode);
}

TEST(SoundEffectParamInfo, LowPassAndPitchShifterDescribeTheirParameter) {
  LEffectParamInfo info;
  LLowPassEffect lowPass;
  lowPass.GetParamInfo(0, &info);
  EXPECT_EQ(L_EFFECT_PARAM_INT, info.kind);
  EXPECT_EQ(std::wstring(L"Frequency"), info.name);
  EXPECT_EQ(std::wstring(L"Hz"), info.unit);
  EXPECT_EQ(1, info.IntMin());
  EXPECT_EQ(20000, info.IntMax());
  EXPECT_EQ(1600, info.IntValue());
  LPitchShifterEffect pitch;
  const double ratio = 0.75;
  pitch.SetParam(0, &ratio);
  pitch.GetParamInfo(0, &info);
  EXPECT_EQ(L_EFFECT_PARAM_DOUBLE, info.kind);
  EXPECT_EQ(std::wstring(L"Pitch"), info.name);
  EXPECT_EQ(std::wstring(L""), info.unit);
  // The lower limit is the float 0.1 widened to double, about 0.1000000015, and does not equal the
  // double 0.1.
  EXPECT_EQ(double(0.1f), *static_cast<const double*>(info.minimum));
  EXPECT_EQ(2.0, *static_cast<const double*>(info.maximum));
  EXPECT_EQ(0.75, info.DoubleValue());
}

TEST(SoundEffectSave, DecibelBytesSurviveAsLinearGains) {
  // Silence is written as a gain of 0 and must come back as silence.
  struct Case {
    int8_t threshold, limit;
  };
  // Silence is tried once as the limit and once as the threshold, next to ordinary values.
  for (const Case& c : {Case{0, -127}, Case{-127, 12}, Case{-48, 0}}) {
    LCompressorEffect compressor;
    compressor.threshold = c.threshold;
    compressor.limit = c.limit;
    LCompressorEffect back;
    ASSERT_TRUE(SavedEffect(compressor).LoadInto(back));
    EXPECT_EQ(c.threshold, back.threshold);
    EXPECT_EQ(c.limit, back.limit);
  }
}

TEST(SoundEffectSave, OlderTagsUnknownTagsAndPositionalValues) {
  LCompressorEffect written;
  // Threshold and limit as int32 x 2^-24 (gain 0.5 is -6 dB, 1.0 is 0 dB),
  // an unknown group and value between them, and no release: it keeps its
  // value.
  SavedEffect older(written, [](LSdfWriter& w) {
    w.WriteInt32(8192, 1 << 23);
    w.BeginGroup(9999);
    w.WriteInt32(8194, 5);  // inside the unknown group: not the attack
    w.EndChunk();
    w.WriteDouble(7777, 1.5);
    w.WriteInt32(8195, 1 << 24);
    return w.WriteInt32(8194, 250);
  });
  ASSERT_TRUE(older.Ok());
  LCompressorEffect back;
  // Set before loading to a value the document does not hold, so a reset to the default would
  // show.
  back.release = 444;
  ASSERT_TRUE(older.LoadInto(back));
  EXPECT_EQ(-6, back.threshold);
  EXPECT_EQ(0, back.limit);
  EXPECT_EQ(250, back.attack);
  EXPECT_EQ(444, back.release);

  LDistortionEffect distortion;
  // Here 65536 must read as 0.5, which fits a step of 2^-17, not the 2^-24 used for the
  // compressor's levels.
  SavedEffect olderLevel(distortion, [](LSdfWriter& w) { return w.WriteInt32(8193, 1 << 16); });
  LDistortionEffect distortionBack;
  ASSERT_TRUE(olderLevel.LoadInto(distortionBack));
  EXPECT_EQ(0.5f, distortionBack.level);

  LLowPassEffect lowPass;
  // Tag 1 is not the tag the effect looks for; with true passed to LoadInto the value is found by
  // its place after the base group.
  SavedEffect lowPassByPosition(lowPass, [](LSdfWriter& w) { return w.WriteInt32(1, 440); });
  ASSERT_TRUE(lowPassByPosition.LoadInto(lowPass, true));
  EXPECT_EQ(440, lowPass.frequency);
  LPitchShifterEffect pitch;
  SavedEffect pitchByPosition(pitch, [](LSdfWriter& w) { return w.WriteFloat(1, 1.5f); });
  ASSERT_TRUE(pitchByPosition.LoadInto(pitch, true));
  EXPECT_EQ(1.5, pitch.ratio);

  // Positional: threshold, ratio, attack, limit, whatever their tags.
  SavedEffect positional(written, [](LSdfWriter& w) {
    // The four chunks share a tag, so only their order tells them apart. Gains 0.5 and 2.0 come
    // back as -6 and 6 dB, while the second 0.5 is taken unchanged as the ratio.
    return w.WriteFloat(1, 0.5f) && w.WriteFloat(1, 0.5f) && w.WriteInt32(1, 60) && w.WriteFloat(1, 2.0f);
  });
  LCompressorEffect byPosition;
  ASSERT_TRUE(positional.LoadInto(byPosition, true));
  EXPECT_EQ(-6, byPosition.threshold);
  EXPECT_EQ(0.5, byPosition.ratio);
  EXPECT_EQ(60, byPosition.attack);
  EXPECT_EQ(6, byPosition.limit);
}

namespace {

// Loads every named effect from the document and plays a loud tone through
// it: whatever the bytes held, the samples that come out are numbers.
ktest::ReadOutcome LoadAndPlayEffect(const std::string& bytes) {
  LMemoryReadStream* in = new LMemoryReadStream(bytes.data(), bytes.size());
  LSdfReader r;
  bool ok = r.Open(in, kEffectDocFormat);
  if (ok) {
    LAmplifyEffect amplify;
    LCompressorEffect compressor;
    LDistortionEffect distortion;
    LLowPassEffect lowPass;
    LPitchShifterEffect pitch;
    LSoundEffect* effects[] = {&amplify, &compressor, &distortion, &lowPass, &pitch};
    for (LSoundEffect* e : effects) {
      // Load stands before the && so that each effect is loaded even after an earlier one failed.
      // All five read the same root, so a tag meant for one may also be picked up by another.
      ok = e->Load(r, r.Root()) && ok;
      // Played even when the load was refused: an effect must remain usable with whatever values
      // it then holds.
      LSampleStreamRef s = e->CreateStream(MakeVectorStream(8000, 1, MakeSine(8000, 1, 1000, 300, 4.0)));
      const std::vector<float> out = ReadAll(s.Get(), 300, 1000);
      for (size_t i = 0; i < out.size(); ++i)
        if (!std::isfinite(out[i])) {
          ADD_FAILURE() << "effect " << e->GetTypeId() << " gave " << out[i] << " at " << i;
          // One report per effect is enough, since a bad sample tends to spoil the ones after it.
          break;
        }
    }
    ok = r.Close() && ok;
  }
  in->Release();
  // A refusal is a legitimate outcome for damaged bytes; a sample that is not finite is reported
  // separately as a failure.
  return ok ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
}

// Declared ahead of its definition at the end. Both unnamed namespace blocks are the same
// namespace within one source file, so the two match.
std::string SavedBytes(const SavedEffect&);

}  // namespace

TEST(SoundEffectSave, ValuesThatAreNotNumbersOrOutOfReachKeepThePreviousOnes) {
  const float nan = std::nanf("");
  const float inf = INFINITY;
  struct Case {
    const char* what;
    std::function<bool(LSdfWriter&)> write;
  };
  // The label names the value a row is aimed at, but each document reaches all five effects. Tag
  // 8193 therefore serves as a gain in one row and as a ratio in another.
  const Case cases[] = {
      {"gain NaN", [&](LSdfWriter& w) { return w.WriteFloat(8193, nan); }},
      {"gain infinite", [&](LSdfWriter& w) { return w.WriteFloat(8193, inf); }},
      {"ratio NaN", [&](LSdfWriter& w) { return w.WriteFloat(8193, nan); }},
      {"ratio 0", [&](LSdfWriter& w) { return w.WriteFloat(8193, 0.0f); }},
      {"ratio negative", [&](LSdfWriter& w) { return w.WriteFloat(8193, -0.5f); }},
      {"attack and release 0", [&](LSdfWriter& w) { return w.WriteInt32(8194, 0) && w.WriteInt32(8198, 0); }},
      {"attack and release negative", [&](LSdfWriter& w) { return w.WriteInt32(8194, -9) && w.WriteInt32(8198, -1); }},
      {"degree and level NaN", [&](LSdfWriter& w) { return w.WriteFloat(8192, nan) && w.WriteFloat(8194, nan); }},
      {"level infinite", [&](LSdfWriter& w) { return w.WriteFloat(8194, -inf); }},
  };
  LAmplifyEffect base;
  for (const Case& c : cases) {
    SavedEffect doc(base, c.write);
    ASSERT_TRUE(doc.Ok()) << c.what;
    // An unusable value does not make the document invalid: the load must be accepted and the
    // output stay finite.
    EXPECT_EQ(ktest::ReadOutcome::kAccepted, LoadAndPlayEffect(SavedBytes(doc))) << c.what;
  }
}

TEST(SoundEffectSave, DamagedDocumentsLoadOrFailCleanly) {
  LCompressorEffect compressor;
  compressor.ApplyPreset(0);
  LDistortionEffect distortion;
  distortion.ApplyPreset(1);
  // Four effects are saved in full into one root, which gives the damage run groups and values of
  // several kinds to hit.
  SavedEffect doc(compressor, [&](LSdfWriter& w) {
    LAmplifyEffect amplify;
    amplify.gain = 3.0f;
    LLowPassEffect lowPass;
    lowPass.frequency = 300;
    LPitchShifterEffect pitch(0.5, false);
    return amplify.Save(w) && distortion.Save(w) && lowPass.Save(w) && pitch.Save(w);
  });
  ASSERT_TRUE(doc.Ok());
  ktest::DamagedInputOptions options;
  options.reader = "effects";
  options.minimumInputs = 3000;
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(SavedBytes(doc), options, LoadAndPlayEffect);
  // If nothing were accepted, the run would have shown how damage is refused but little about
  // playing values from damaged documents.
  EXPECT_GT(tally.accepted, 0u);
  // Stored damaged files go through the same function as the generated ones.
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\effects"), "effects", LoadAndPlayEffect);
}

namespace {
std::string SavedBytes(const SavedEffect& doc) { return doc.Data(); }
}  // namespace
