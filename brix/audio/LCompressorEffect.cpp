/*
 * Evens out loudness by giving each block of about 20 ms a gain looked up from its measured level
 * in dB. The effect holds the settings, converts them for parameters, presets and saved files, and
 * hands them to a stream, which builds a 256-entry gain table from them once. The stream holds the
 * block being played and the one after it, so the gain can begin to move before the block that
 * calls for it is heard. Read pulls blocks through NextBlock and ramps the gain frame by frame.
 */
#include "audio/LCompressorEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/LSampleKernels.h"
#include "gen/LSdf.h"

namespace {

// The two old tags hold gains as integers with 24 fractional bits, so 16777216 stands for 1.0.
// They are still loaded, while Save writes the float tags below.
constexpr uint16_t kCompressorTagThresholdOld = 8192;
constexpr uint16_t kCompressorTagRatio = 8193;
constexpr uint16_t kCompressorTagAttack = 8194;
constexpr uint16_t kCompressorTagLimitOld = 8195;
constexpr uint16_t kCompressorTagThreshold = 8196;
constexpr uint16_t kCompressorTagLimit = 8197;
constexpr uint16_t kCompressorTagRelease = 8198;

struct CompressorPreset {
  const wchar_t* name;
  int8_t threshold;
  double reduction;
  int32_t attack;
  int32_t release;
  int8_t limit;
};
const CompressorPreset kCompressorPresets[] = {
    {L"General Voice Level", -10, 1.0, 100, 500, 4},
    {L"TV / Radio Advertisement", -6, 1.0, 100, 500, 3},
};
constexpr int kCompressorPresetCount = int(sizeof(kCompressorPresets) / sizeof(kCompressorPresets[0]));

// A saved ratio factor the gain table can be built from: a NaN, an infinity
// or a factor of 0 or less would fill it with gains that are no numbers.
bool IsFactor(float f) { return std::isfinite(f) && f > 0; }

// Turns a reduction in dB into the gain factor applied per dB of level; 1 dB gives about 0.891.
// The effect's ratio holds this factor, not the dB number.
double FactorOf(double reduction) { return std::pow(10.0, -reduction / 20); }

}  // namespace

void LCompressorEffect::SetDefaults() {
  threshold = -48;
  ratio = FactorOf(1);
  attack = 20;
  release = 500;
  limit = 12;
}

LSampleStreamRef LCompressorEffect::CreateStream(const LSampleStreamRef& source) {
  if (BaseFlag() || (threshold > 11 && limit > 11 && ratio == 1.0)) return source;
  return LSampleStreamRef::FromPointer(new (std::nothrow) LCompressorStream(source, *this));
}

void LCompressorEffect::GetName(wchar_t* name) const { CopyEffectText(name, L"Compressor"); }

LSoundEffect* LCompressorEffect::Clone() const { return new (std::nothrow) LCompressorEffect(*this); }

// The index decides the type behind the pointer: int8_t for 0 and 3, double for 1, int32_t for 2
// and 4. Values are stored without a range check.
void LCompressorEffect::SetParam(int index, const void* value) {
  if (!value) return;
  switch (index) {
    case 0: threshold = *static_cast<const int8_t*>(value); break;
    case 1: ratio = FactorOf(*static_cast<const double*>(value)); break;
    case 2: attack = *static_cast<const int32_t*>(value); break;
    case 3: limit = *static_cast<const int8_t*>(value); break;
    case 4: release = *static_cast<const int32_t*>(value); break;
    default: break;
  }
}

void LCompressorEffect::GetParamInfo(int index, LEffectParamInfo* info) const {
  if (!info) return;
  const int8_t dbMin = -48, dbMax = 12;
  const int32_t msMin = 1, msMax = 1000;
  switch (index) {
    case 0: info->Fill(L_EFFECT_PARAM_DB, L"Threshold", L"dB", &dbMin, &dbMax, &threshold); break;
    case 1: {
      const double min = 1, max = 5;
      double value = ratio > 0 ? -20 * std::log10(ratio) : max;
      value = std::min(max, std::max(min, value));
      info->Fill(L_EFFECT_PARAM_DOUBLE, L"Ratio", L"", &min, &max, &value);
      break;
    }
    case 2: info->Fill(L_EFFECT_PARAM_MS, L"Attack Time", L"ms", &msMin, &msMax, &attack); break;
    case 3: info->Fill(L_EFFECT_PARAM_DB, L"Limit", L"dB", &dbMin, &dbMax, &limit); break;
    case 4: info->Fill(L_EFFECT_PARAM_MS, L"Release Time", L"ms", &msMin, &msMax, &release); break;
    default: break;
  }
}

bool LCompressorEffect::Save(LSdfWriter& writer) const {
  LSoundEffect::Save(writer);
  writer.WriteFloat(kCompressorTagThreshold, DbByteToGain(threshold));
  writer.WriteFloat(kCompressorTagRatio, float(ratio));
  writer.WriteInt32(kCompressorTagAttack, attack);
  writer.WriteInt32(kCompressorTagRelease, release);
  return writer.WriteFloat(kCompressorTagLimit, DbByteToGain(limit));
}

// A known tag answers true even when its value can't be read or is rejected, which leaves the
// setting as it was; false is for tags this effect does not know.
bool LCompressorEffect::LoadTagged(LSdfChunk& chunk) {
  float f = 0;
  int32_t i = 0;
  switch (chunk.tag) {
    case kCompressorTagThreshold:
      if (chunk.Read32(&f) && std::isfinite(f)) threshold = GainToDbByte(f);
      return true;
    case kCompressorTagLimit:
      if (chunk.Read32(&f) && std::isfinite(f)) limit = GainToDbByte(f);
      return true;
    case kCompressorTagThresholdOld:
      if (chunk.ReadInt32(&i)) threshold = GainToDbByte(std::ldexp(double(i), -24));
      return true;
    case kCompressorTagLimitOld:
      if (chunk.ReadInt32(&i)) limit = GainToDbByte(std::ldexp(double(i), -24));
      return true;
    case kCompressorTagRatio:
      if (chunk.Read32(&f) && IsFactor(f)) ratio = f;
      return true;
    case kCompressorTagAttack:
      if (chunk.ReadInt32(&i)) attack = i;
      return true;
    case kCompressorTagRelease:
      if (chunk.ReadInt32(&i)) release = i;
      return true;
    default: return false;
  }
}

// Reads the values by position instead of by tag: threshold, ratio, attack, limit. Release is not
// among them and keeps its value, as do the settings left over when the children run out.
void LCompressorEffect::LoadValues(LSdfReader& reader, const LSdfChunk& parent) {
  LSdfChildIterator it(reader, parent);
  float f = 0;
  int32_t i = 0;
  if (!it.IsValid()) return;
  if (it.chunk.Read32(&f) && std::isfinite(f)) threshold = GainToDbByte(f);
  if (!it.Next()) return;
  if (it.chunk.Read32(&f) && IsFactor(f)) ratio = f;
  if (!it.Next()) return;
  if (it.chunk.ReadInt32(&i)) attack = i;
  if (!it.Next()) return;
  if (it.chunk.Read32(&f) && std::isfinite(f)) limit = GainToDbByte(f);
}

int32_t LCompressorEffect::GetPresetCount() const { return kCompressorPresetCount; }

void LCompressorEffect::GetPresetName(int index, wchar_t* name) const {
  if (index >= 0 && index < kCompressorPresetCount && name) CopyEffectText(name, kCompressorPresets[index].name);
}

void LCompressorEffect::ApplyPreset(int index) {
  if (index < 0 || index >= kCompressorPresetCount) return;
  const CompressorPreset& p = kCompressorPresets[index];
  threshold = p.threshold;
  ratio = FactorOf(p.reduction);
  attack = p.attack;
  release = p.release;
  limit = p.limit;
}

int32_t LCompressorEffect::GetCurrentPreset() const {
  for (int i = 0; i < kCompressorPresetCount; ++i) {
    const CompressorPreset& p = kCompressorPresets[i];
    // The ratio gets a tolerance because a saved one comes back through a float and need not equal
    // the computed double.
    if (p.threshold == threshold && p.attack == attack && p.release == release && p.limit == limit &&
        std::fabs(FactorOf(p.reduction) - ratio) <= 0.01)
      return i;
  }
  return -1;
}

// The entry for a level is at level + 128. Below the threshold the gain is a constant make-up;
// from there it shrinks by ratio per dB and reaches 1 at the limit, and above that it drops about
// 1 dB per dB, so louder input comes out near the limit. With threshold -10, limit 4 and a
// reduction of 1 dB, the make-up is 14 dB: level -30 gets +14 dB, level 0 gets +4 and level 6 gets
// -2.
void MakeCompressorTable(int8_t threshold, int8_t limit, double ratio, float table[256]) {
  const int32_t span = std::min(127, std::max(-127, int32_t(limit) - threshold));
  const double makeUp = std::pow(ratio, -span);
  double value = makeUp;
  for (int level = -128; level <= 127; ++level) {
    float& entry = table[level + 128];
    if (level < threshold) {
      entry = float(makeUp);
    } else if (level <= limit) {
      entry = float(value);
      value *= ratio;
    } else {
      entry = float(level == -128 ? makeUp : table[level + 127] * 0.8913);
    }
  }
}

LCompressorStream::LCompressorStream(const LSampleStreamRef& source, const LCompressorEffect& effect)
    : LSampleFilter(source),
      attack_(effect.attack),
      release_(effect.release) {
  MakeCompressorTable(effect.threshold, effect.limit, effect.ratio, table_);
  block_ = std::max(1, std::min(4096, int(int64_t(Rate()) * 20 / 1000)));
  current_.assign(size_t(block_) * Channels(), 0.0f);
  next_.assign(size_t(block_) * Channels(), 0.0f);
  // Standing at the block's end makes the first Read call NextBlock.
  position_ = block_;
  SetPeak(8.038034f);
}

int8_t LCompressorStream::LevelOf(const float* samples) const {
  const int8_t m = MeasureLevelDb(Channels(), samples, block_);
  return m <= -127 ? int8_t(-127) : m;
}

void LCompressorStream::NextBlock() {
  // At the start or after a seek there is no earlier gain to move from, so the first block's own
  // level sets it at once.
  if (first_) {
    upstream_->Read(current_.data(), block_);
    level_ = LevelOf(current_.data());
    const int8_t g = GainToDbByte(table_[level_ + 128]);
    gainDb_ = g;
    startGain_ = gain_ = DbByteToGain(g);
    first_ = false;
  } else {
    std::swap(current_, next_);
    startGain_ = target_;
  }
  const int64_t left = int64_t(upstream_->GetLength()) - upstream_->GetPosition();
  upstream_->Read(next_.data(), block_);
  if (left >= block_) {
    const int8_t c = LevelOf(next_.data());
    const int8_t h = GainToDbByte(table_[c + 128]);
    // Release or attack is told by where the gain goes, not by the level:
    // two equally quiet blocks in a row would otherwise count as an attack
    // and let the gain jump all the way up at once.
    double f;
    // With blocks of 20 ms, release and attack are the times for a move of 10 dB: a release of 500
    // allows 0.4 dB per block, an attack of 20 allows 10 dB. The min and max keep the move from
    // passing the table's gain h.
    if (h > gainDb_)
      f = std::min<double>(h, gainDb_ + 20.0 / release_ * 10);
    else
      f = std::max<double>(h, gainDb_ - 20.0 / attack_ * 10);
    level_ = c;
    // The gain keeps its fraction of a dB: rounded to whole dB, a move of
    // less than half a dB per block (release or attack above 400 ms) would
    // round back to where it was, and the gain would never move at all.
    gainDb_ = f <= -127 ? -127 : std::min(127.0, f);
    target_ = gainDb_ <= -127 ? 0.0f : float(std::pow(10.0, gainDb_ / 20));
    // A falling gain is timed to arrive after one and a quarter blocks, so it covers 80% of the
    // way in this one. A rising gain heads only for the midpoint of the old and new targets, over
    // two blocks: from 1 towards 2 it reaches 1.25 by the block's end.
    if (target_ < gain_)
      step_ = (target_ - gain_) / float(block_ + block_ / 4);
    else
      step_ = ((target_ + startGain_) / 2 - gain_) / float(2 * block_);
  }
  position_ = 0;
}

void LCompressorStream::Read(float* dst, int frames) {
  if (frames <= 0) return;
  const int channels = Channels();
  if (Status() != L_STREAM_GOOD) {
    ZeroSampleFrames(channels, dst, frames);
    return;
  }
  while (frames > 0) {
    if (position_ >= block_) NextBlock();
    const int n = std::min(block_ - position_, frames);
    const float* src = current_.data() + size_t(position_) * channels;
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < channels; ++c) dst[i * channels + c] = src[i * channels + c] * gain_;
      gain_ += step_;
    }
    position_ += n;
    dst += size_t(n) * channels;
    frames -= n;
  }
}

int32_t LCompressorStream::GetPosition() {
  const int32_t p = upstream_->GetPosition();
  // Upstream is two blocks ahead of the start of the current one. With blocks of 882 frames, 100
  // frames into the first block upstream stands at 1764, and 1764 - 1764 + 100 gives 100.
  return first_ ? p : p - 2 * block_ + position_;
}

int32_t LCompressorStream::GetLength() {
  const int32_t length = upstream_->GetLength();
  return upstream_->IsOpenEnded() ? length - 2 * block_ : length;
}

void LCompressorStream::Seek(int32_t frame) {
  upstream_->Seek(frame);
  position_ = block_;
  first_ = true;
}
