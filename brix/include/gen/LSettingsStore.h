// A settings store as an object, so that records which read and write many
// keys (the video output settings, the export presets) can be pointed at
// the user's registry store or, in tests and previews, at a store in memory.
// The encodings are those of gen/LSettings.h: texts of at most 259 units,
// integers "%d", booleans "1"/"0" (exactly "0" reads false); a missing or
// empty value reads as the caller's default.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

class LSettingsStore {
 public:
  virtual ~LSettingsStore() = default;
  // The text (at most 259 units) or "" and false when missing.
  virtual bool ReadText(const wchar_t* section, const wchar_t* name, wchar_t* text260) = 0;
  virtual bool WriteText(const wchar_t* section, const wchar_t* name, const wchar_t* text) = 0;
  virtual bool Exists(const wchar_t* section, const wchar_t* name) = 0;

  int ReadInt(const wchar_t* section, const wchar_t* name, int defaultValue);
  bool ReadBool(const wchar_t* section, const wchar_t* name, bool defaultValue);
  bool WriteInt(const wchar_t* section, const wchar_t* name, int value);
  bool WriteBool(const wchar_t* section, const wchar_t* name, bool value);
};

// The user's registry store (gen/LSettings.h); one process-wide object.
LSettingsStore& UserSettingsStore();

// Values kept in memory by section and name; counts the writes it takes, so
// a test can tell that an operation wrote nothing.
class LMemorySettingsStore : public LSettingsStore {
 public:
  bool ReadText(const wchar_t* section, const wchar_t* name, wchar_t* text260) override;
  bool WriteText(const wchar_t* section, const wchar_t* name, const wchar_t* text) override;
  bool Exists(const wchar_t* section, const wchar_t* name) override;

  using Values = std::map<std::pair<std::wstring, std::wstring>, std::wstring>;
  const Values& GetValues() const { return values_; }
  uint32_t WriteCount() const { return writes_; }
  void Clear() { values_.clear(); }

 private:
  Values values_;
  uint32_t writes_ = 0;
};
