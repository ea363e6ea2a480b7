// Sound effects: small value objects that hold an effect's parameters and
// build the sample stream that applies them. An effect holds no audio state;
// it may be discarded as soon as its stream exists, and changing it later
// does not change streams already made.
//
// Effects describe their parameters for a generic editor (LEffectParamInfo),
// offer built-in presets, and save their parameters as tagged chunks: a base
// group (tag 4096) followed by the effect's own value chunks as siblings.
#pragma once

#include <cstdint>

#include "audio/LSampleStream.h"

class LSdfWriter;
class LSdfReader;
struct LSdfChunk;

// Kinds of effect parameters and the type of their value cells.
enum : int32_t {
  L_EFFECT_PARAM_INT = 0,        // int32; "%", "ms" or "Hz"
  L_EFFECT_PARAM_DIFFUSION = 2,  // uint8 percent
  L_EFFECT_PARAM_DOUBLE = 3,     // double
  L_EFFECT_PARAM_DB = 4,         // int8 decibels, -127 is silence
  L_EFFECT_PARAM_MS = 7,         // int32 milliseconds
};

// Tags of the saved form shared by every effect.
constexpr uint16_t L_EFFECT_TAG_BASE = 4096;
constexpr uint16_t L_EFFECT_TAG_BASE_FLAG = 8192;
constexpr uint16_t L_EFFECT_TAG_BASE_VALUE = 12288;

constexpr int L_EFFECT_TEXT_CHARS = 260;

// The byte size of a kind's value type; 0 for an unknown kind.
int32_t EffectParamValueSize(int32_t kind);

// What a generic editor asks about one parameter. The three cells hold the
// kind's value type and belong to the descriptor.
struct LEffectParamInfo {
  int32_t kind = 0;
  wchar_t name[L_EFFECT_TEXT_CHARS] = {};
  wchar_t unit[L_EFFECT_TEXT_CHARS] = {};
  int32_t valueSize = 0;
  void* minimum = nullptr;
  void* maximum = nullptr;
  void* value = nullptr;
  uint8_t valid = 0;

  LEffectParamInfo() = default;
  LEffectParamInfo(const LEffectParamInfo&) = delete;
  LEffectParamInfo& operator=(const LEffectParamInfo&) = delete;
  ~LEffectParamInfo() { Clear(); }

  // Frees the cells of a valid descriptor, then fills it; the texts are cut
  // to 259 characters. False (and the descriptor cleared) for an unknown
  // kind or when the cells cannot be allocated.
  bool Fill(int32_t kind, const wchar_t* name, const wchar_t* unit, const void* minimum, const void* maximum,
            const void* value);
  void Clear();

  // The cells read as the kind's type; 0 when the descriptor is not valid or
  // the type does not match.
  int32_t IntValue() const { return Get<int32_t>(value); }
  int32_t IntMin() const { return Get<int32_t>(minimum); }
  int32_t IntMax() const { return Get<int32_t>(maximum); }
  double DoubleValue() const { return Get<double>(value); }
  int8_t DbValue() const { return Get<int8_t>(value); }
  int8_t DbMin() const { return Get<int8_t>(minimum); }
  int8_t DbMax() const { return Get<int8_t>(maximum); }
  uint8_t ByteValue() const { return Get<uint8_t>(value); }

 private:
  template <class T>
  T Get(const void* cell) const {
    return valid && cell && valueSize == int32_t(sizeof(T)) ? *static_cast<const T*>(cell) : T(0);
  }
};

class LSoundEffect {
 public:
  LSoundEffect() = default;
  virtual ~LSoundEffect() = default;

  // A stream over the source that applies the effect; a copy of the source
  // handle when the effect has nothing to do; the shared null stream when the
  // stream cannot be allocated.
  virtual LSampleStreamRef CreateStream(const LSampleStreamRef& source) = 0;
  // Fills a buffer of L_EFFECT_TEXT_CHARS characters.
  virtual void GetName(wchar_t* name) const;
  // The library's own effect number (not the project's effect type).
  virtual int32_t GetTypeId() const { return 0; }
  // A new effect of the same class and parameters, owned by the caller; null
  // for classes that cannot be copied.
  virtual LSoundEffect* Clone() const { return nullptr; }

  virtual int32_t GetParamCount() const { return 0; }
  // value points to the kind's type; an index out of range changes nothing.
  virtual void SetParam(int index, const void* value);
  // An index out of range leaves the descriptor unchanged.
  virtual void GetParamInfo(int index, LEffectParamInfo* info) const;

  // The base group, then the effect's own value chunks.
  virtual bool Save(LSdfWriter& writer) const;
  // Reads the children of parent: the base group and the effect's tags;
  // other chunks are skipped and parameters not met keep their values.
  bool Load(LSdfReader& reader, const LSdfChunk& parent);
  // The older form: one value from each consecutive child of parent,
  // whatever its tag.
  virtual void LoadValues(LSdfReader& reader, const LSdfChunk& parent);

  virtual int32_t GetPresetCount() const { return 0; }
  // Copies at most 259 characters into a buffer of L_EFFECT_TEXT_CHARS and
  // always terminates; an index out of range leaves the buffer unchanged.
  virtual void GetPresetName(int index, wchar_t* name) const;
  virtual void ApplyPreset(int index);
  // The first preset equal to the current parameters, or -1.
  virtual int32_t GetCurrentPreset() const { return -1; }
  virtual void SetDefaults() {}

  bool BaseFlag() const { return baseFlag_ != 0; }
  void SetBaseFlag(bool on) { baseFlag_ = on ? 1 : 0; }
  int32_t BaseValue() const { return baseValue_; }
  void SetBaseValue(int32_t value) { baseValue_ = value; }

 protected:
  LSoundEffect(const LSoundEffect&) = default;
  LSoundEffect& operator=(const LSoundEffect&) = default;

  // Reads one of the effect's own tagged chunks; false for a tag the effect
  // does not know (the chunk is then skipped).
  virtual bool LoadTagged(LSdfChunk& chunk);
  // Copies a preset name under the rule of GetPresetName.
  static void CopyEffectText(wchar_t* dst, const wchar_t* src);

 private:
  int32_t reserved_ = 0;
  uint8_t baseFlag_ = 0;
  int32_t baseValue_ = 0;
};

// Decibel bytes: -127 is silence (gain 0), every other v is 10^(v/20).
float DbByteToGain(int8_t db);
// 10^(v/10), 0 for -127.
float DbByteToPower(int8_t db);
// 20 log10(x), or -127 when x <= 0.
float GainToDbFloat(double gain);
// The level of a block: 10 log10(31.69786 x mean square), truncated toward
// zero and held within -127..127; -127 for a silent block. A full-scale sine
// measures 11.
int8_t MeasureLevelDb(int channels, const float* samples, int frames);
// 10^((v - 12)/20): the level scale whose top byte, 12, is full scale.
float LevelDbToGain(int8_t db);
