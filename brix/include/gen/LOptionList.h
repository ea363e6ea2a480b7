// Option lists: ordered name and value texts with change tracking, kept in
// preset files (".dat" parameter strings in a presets folder). Saving merges
// with the file's current content, so that two editors of the same preset
// keep each other's other values.
#pragma once

#include <cstdint>

#include "gen/LString.h"

class LOptionList;

// Saves a list (for example into its presets folder); owned by the list.
class LOptionSaver {
 public:
  virtual ~LOptionSaver() = default;
  virtual bool Save(LOptionList& list) = 0;
};

struct LOptionEntry {
  LOptionEntry* next = nullptr;
  wchar_t name[64] = {};
  LString value;
  bool changed = false;
  bool deleted = false;  // dropped at the next save when also changed
};

class LOptionList {
 public:
  LOptionList() = default;
  ~LOptionList() { Destroy(); }
  LOptionList(const LOptionList&) = delete;
  LOptionList& operator=(const LOptionList&) = delete;

  // Saves when dirty and a saver exists, deletes the saver, clears the names
  // and the entries.
  void Reset();
  // Saves when dirty, deletes the saver and frees the entries.
  void Destroy();
  // Takes ownership (an earlier saver is deleted).
  void SetSaver(LOptionSaver* saver);

  // False when nothing changed (same value, entry not deleted).
  bool SetString(const wchar_t* name, const wchar_t* value);
  bool SetInt(const wchar_t* name, int value);
  bool SetBool(const wchar_t* name, bool value);
  // Marks the entry deleted; false when there is none to delete.
  bool Remove(const wchar_t* name);
  // The value (at most 259 units) or the default, for a missing or deleted entry.
  void GetString(wchar_t* destination260, const wchar_t* name, const wchar_t* fallback) const;
  // The value as a decimal integer; the default when missing, deleted or empty.
  int GetInt(const wchar_t* name, int fallback) const;
  bool GetBool(const wchar_t* name, bool fallback) const;
  // "M2TS_PTSOffset", "%I64d"; 0 when absent or empty.
  int64_t GetPtsOffset() const;
  void SetPtsOffset(int64_t value);

  const wchar_t* Name() const { return name_; }
  const wchar_t* SavedName() const { return savedName_; }
  void SetName(const wchar_t* name);
  void SetSavedName(const wchar_t* name);
  bool IsDirty() const { return dirty_; }
  const LOptionEntry* First() const { return first_; }
  LOptionEntry* Find(const wchar_t* name) const;

  // Replaces the entries with the pairs of a parameter string (UTF-8, URL-
  // encoded); pairs with an empty name are skipped. With merge, the text's
  // pairs are taken into the list as a save merges them instead. False when
  // out of memory.
  bool ReadText(const char* text, size_t n, bool merge);
  // The parameter string of the entries, leaving out those changed and
  // deleted. False when out of memory.
  bool WriteText(LStringA* text) const;
  // After a save: drops the entries changed and deleted, clears every
  // changed flag and the dirty flag.
  void MarkSaved();

 private:
  void FreeEntries();
  LOptionEntry* Append(const wchar_t* name);

  LOptionSaver* saver_ = nullptr;
  wchar_t name_[260] = {};
  wchar_t savedName_[260] = {};
  LOptionEntry* first_ = nullptr;
  bool dirty_ = false;
};

// The preset file of a name: folder, the name URL-encoded, ".dat".
bool GetPresetFilePath(const wchar_t* folder, const wchar_t* name, wchar_t* path260);
// Reads the preset of the name into the list; false (list unchanged) for an
// empty name or a file that can't be opened within 10,000 ms.
bool LoadPresetFile(const wchar_t* folder, LOptionList* list, const wchar_t* name);
// Saves the list into its preset file, merged with the file's current content
// (a renamed list's file is moved first; a nameless list takes the first free
// number as its name). False when the file can't be written.
bool SavePresetFile(const wchar_t* folder, LOptionList* list);

// The saver of lists kept in a presets folder.
class LPresetSaver : public LOptionSaver {
 public:
  explicit LPresetSaver(const wchar_t* folder);
  bool Save(LOptionList& list) override { return SavePresetFile(folder_, &list); }

 private:
  wchar_t folder_[260];
};
