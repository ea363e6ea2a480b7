/*
 * Gives typed int and bool access on top of virtual text operations, so one set of conversions
 * serves both the registry-backed store and the in-memory one. Integers are written in decimal and
 * flags as 1 or 0; empty text reads back as the caller's default.
 */
#include "gen/LSettingsStore.h"

#include <cwchar>

#include "gen/LSettings.h"

int LSettingsStore::ReadInt(const wchar_t* section, const wchar_t* name, int defaultValue) {
  wchar_t text[260];
  // The result is ignored, so an implementation of ReadText must leave an empty string in the
  // buffer when it fails.
  ReadText(section, name, text);
  return lsettings_detail::IntFromText(text, defaultValue);
}

bool LSettingsStore::ReadBool(const wchar_t* section, const wchar_t* name, bool defaultValue) {
  wchar_t text[260];
  ReadText(section, name, text);
  if (!text[0]) return defaultValue;
  return wcscmp(text, L"0") != 0;
}

bool LSettingsStore::WriteInt(const wchar_t* section, const wchar_t* name, int value) {
  wchar_t text[16];
  swprintf(text, 16, L"%d", value);
  return WriteText(section, name, text);
}

bool LSettingsStore::WriteBool(const wchar_t* section, const wchar_t* name, bool value) {
  return WriteText(section, name, value ? L"1" : L"0");
}

namespace {

class LUserSettingsStore : public LSettingsStore {
 public:
  bool ReadText(const wchar_t* section, const wchar_t* name, wchar_t* text260) override {
    // A value stored as empty counts as missing here, as it does in LMemorySettingsStore.
    return ReadSetting(section, name, L"", text260) && text260[0];
  }
  bool WriteText(const wchar_t* section, const wchar_t* name, const wchar_t* text) override {
    return WriteSetting(section, name, text);
  }
  bool Exists(const wchar_t* section, const wchar_t* name) override { return SettingExists(section, name); }
};

}  // namespace

LSettingsStore& UserSettingsStore() {
  static LUserSettingsStore store;
  return store;
}

bool LMemorySettingsStore::ReadText(const wchar_t* section, const wchar_t* name, wchar_t* text260) {
  text260[0] = 0;
  auto it = values_.find({section, name});
  // As the registry's fixed-buffer readers: a value too long counts as missing.
  if (it == values_.end() || it->second.size() > 259) return false;
  wcscpy(text260, it->second.c_str());
  return text260[0] != 0;
}

bool LMemorySettingsStore::WriteText(const wchar_t* section, const wchar_t* name, const wchar_t* text) {
  ++writes_;
  // Null is stored as empty text: Exists then returns true while ReadText returns false.
  values_[{section, name}] = text ? text : L"";
  return true;
}

bool LMemorySettingsStore::Exists(const wchar_t* section, const wchar_t* name) {
  return values_.count({section, name}) != 0;
}
