/*
 * Holds the common part of sound effects: parameter descriptions with owned value cells, saving
 * and loading of the base settings, and conversions between decibels and gain. The base methods do
 * nothing or return defaults, for effects that have no parameters or presets. Loading walks a
 * tagged chunk tree, keeps the base group for itself and offers each other chunk to LoadTagged.
 */
#include "audio/LSoundEffect.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "audio/LSampleKernels.h"
#include "gen/LSdf.h"

// The number of bytes a value of this kind takes behind a void pointer; 0 marks an unknown kind,
// which Fill refuses.
int32_t EffectParamValueSize(int32_t kind) {
  switch (kind) {
    case L_EFFECT_PARAM_INT:
    case L_EFFECT_PARAM_MS: return 4;
    case L_EFFECT_PARAM_DIFFUSION:
    case L_EFFECT_PARAM_DB: return 1;
    case L_EFFECT_PARAM_DOUBLE: return 8;
    default: return 0;
  }
}

namespace {

void CopyText(wchar_t* dst, const wchar_t* src) {
  size_t n = src ? wcslen(src) : 0;
  // Longer text is cut so that the terminator still fits; dst must have room for
  // L_EFFECT_TEXT_CHARS characters. A null source gives an empty string.
  if (n > L_EFFECT_TEXT_CHARS - 1) n = L_EFFECT_TEXT_CHARS - 1;
  if (n) memcpy(dst, src, n * sizeof(wchar_t));
  dst[n] = 0;
}

void* CopyCell(const void* src, int32_t size) {
  void* cell = malloc(size_t(size));
  if (cell) {
    if (src)
      memcpy(cell, src, size_t(size));
    else
      memset(cell, 0, size_t(size));
  }
  return cell;
}

}  // namespace

bool LEffectParamInfo::Fill(int32_t newKind, const wchar_t* newName, const wchar_t* newUnit, const void* min,
                            const void* max, const void* current) {
  // The old cells are freed before the new values are copied, so min, max and current must not
  // point into this object.
  Clear();
  const int32_t size = EffectParamValueSize(newKind);
  if (size == 0) return false;
  minimum = CopyCell(min, size);
  maximum = CopyCell(max, size);
  value = CopyCell(current, size);
  if (!minimum || !maximum || !value) {
    // Clear frees the cells only when valid is set, so it is set here to release those that were
    // allocated.
    valid = 1;
    Clear();
    return false;
  }
  kind = newKind;
  valueSize = size;
  CopyText(name, newName);
  CopyText(unit, newUnit);
  valid = 1;
  return true;
}

void LEffectParamInfo::Clear() {
  if (valid) {
    free(minimum);
    free(maximum);
    free(value);
  }
  minimum = maximum = value = nullptr;
  valueSize = 0;
  valid = 0;
}

void LSoundEffect::GetName(wchar_t* name) const { CopyText(name, L"Unnamed Effect"); }
void LSoundEffect::SetParam(int, const void*) {}
void LSoundEffect::GetParamInfo(int, LEffectParamInfo*) const {}
void LSoundEffect::GetPresetName(int, wchar_t*) const {}
void LSoundEffect::ApplyPreset(int) {}
void LSoundEffect::CopyEffectText(wchar_t* dst, const wchar_t* src) { CopyText(dst, src); }

bool LSoundEffect::Save(LSdfWriter& writer) const {
  writer.BeginGroup(L_EFFECT_TAG_BASE);
  writer.WriteBool(L_EFFECT_TAG_BASE_FLAG, baseFlag_ != 0);
  writer.WriteInt32(L_EFFECT_TAG_BASE_VALUE, baseValue_);
  return writer.EndChunk();
}

bool LSoundEffect::Load(LSdfReader& reader, const LSdfChunk& parent) {
  for (LSdfChildIterator it(reader, parent); it.IsValid(); it.Next()) {
    if (it.chunk.tag == L_EFFECT_TAG_BASE && it.chunk.type == L_SDF_GROUP) {
      for (LSdfChildIterator base(reader, it.chunk); base.IsValid(); base.Next()) {
        bool flag = false;
        int32_t value = 0;
        if (base.chunk.tag == L_EFFECT_TAG_BASE_FLAG && base.chunk.ReadBool(&flag)) {
          baseFlag_ = flag ? 1 : 0;
        } else if (base.chunk.tag == L_EFFECT_TAG_BASE_VALUE && base.chunk.ReadInt32(&value)) {
          baseValue_ = value;
        } else {
          // A chunk with an unknown tag, or whose value could not be read as the expected type, is
          // skipped, and the setting keeps its value.
          base.chunk.SkipData();
        }
      }
    } else if (!LoadTagged(it.chunk)) {
      it.chunk.SkipData();
    }
  }
  return reader.IsOk();
}

void LSoundEffect::LoadValues(LSdfReader&, const LSdfChunk&) {}
bool LSoundEffect::LoadTagged(LSdfChunk&) { return false; }

namespace {

struct DecibelTables {
  float gain[256];
  float power[256];
  DecibelTables() {
    for (int v = -128; v <= 127; ++v) {
      // -127 and -128 both stand for silence and give exactly 0 in both tables, not a tiny gain.
      const bool silent = v <= -127;
      gain[v + 128] = silent ? 0.0f : float(std::pow(10.0, v / 20.0));
      power[v + 128] = silent ? 0.0f : float(std::pow(10.0, v / 10.0));
    }
  }
};

const DecibelTables& GetDecibelTables() {
  static const DecibelTables tables;
  return tables;
}

}  // namespace

// Adding 128 moves the range -128 to 127 onto the indexes 0 to 255.
float DbByteToGain(int8_t db) { return GetDecibelTables().gain[db + 128]; }
float DbByteToPower(int8_t db) { return GetDecibelTables().power[db + 128]; }

// -127 is returned only for gains that have no logarithm; a tiny positive gain can give less, such
// as -140 for 1e-7.
float GainToDbFloat(double gain) { return gain > 0 ? float(20 * std::log10(gain)) : -127.0f; }

int8_t MeasureLevelDb(int channels, const float* samples, int frames) {
  const double m = GetMeanSquare(channels, samples, frames);
  if (!(m > 0)) return -127;
  // A mean square of 1 gives 10 * log10(31.69786) = 15.01, cut toward zero to 15.
  const double db = std::trunc(10 * std::log10(31.69786 * m));
  if (db < -127) return -127;
  if (db > 127) return 127;
  return int8_t(db);
}

// 0.25118864 is 10^(-12/20), the reverse of the meter's offset: 0 gives about a quarter of full
// scale and 12 gives 1.0.
float LevelDbToGain(int8_t db) { return float(std::pow(10.0, db / 20.0) * 0.25118864); }
