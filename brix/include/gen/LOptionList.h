// Option lists: ordered name and value texts with change tracking, kept in
// preset files (".dat" parameter strings in a presets folder). Saving merges
// with the file's current content, so that two editors of the same preset
// keep each other's other values.
#pragma once

#include <windows.h>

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
  // The list's name index, a red-black tree that links the first entry of
  // each name only.
  LOptionEntry* left = nullptr;
  LOptionEntry* right = nullptr;
  LOptionEntry* parent = nullptr;
  uint8_t colour = 0;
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
  // The value as a decimal integer; the default when missing, deleted, empty
  // or outside the int range.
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
  LOptionEntry* FindShort(const wchar_t* shortName) const;
  void Index(LOptionEntry* entry);
  void Reindex();

  LOptionSaver* saver_ = nullptr;
  wchar_t name_[260] = {};
  wchar_t savedName_[260] = {};
  LOptionEntry* first_ = nullptr;
  LOptionEntry* last_ = nullptr;
  LOptionEntry* root_ = nullptr;  // the name index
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

class LStringMap;

// Reads the pairs of a parameter string in UTF-8 (names up to the first '=',
// URL-decoded) into the map, each with a non-empty name (a repeated name is
// added again). False when out of memory.
bool ParseParamStringToMap(LStringMap* map, const char* text);

// A parameter-string file read into a string map and written back whole.
class LParamFile {
 public:
  LParamFile() = default;
  ~LParamFile() { Close(); }
  LParamFile(const LParamFile&) = delete;
  LParamFile& operator=(const LParamFile&) = delete;

  // Opens (or creates) the file for reading and writing, kept from other
  // writers, and reads its pairs into a fresh map. False when it can't be
  // opened within 10,000 ms or read.
  bool Open(const wchar_t* path);
  // The map, null when none is open.
  LStringMap* Map() { return map_; }
  // Writes the map as one parameter string over the file's content and
  // closes the file; frees the map. False when the write failed.
  bool Close();

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  LStringMap* map_ = nullptr;
};

// A settings file of sections of name and value lines, in order.
struct LIniEntry {
  LIniEntry* next = nullptr;
  wchar_t name[131] = {};
  wchar_t value[131] = {};
};
struct LIniSection {
  LIniSection* next = nullptr;
  wchar_t name[260] = {};
  LIniEntry* entries = nullptr;

  // Frees every entry front to back, then the section (a heap record).
  static void Delete(LIniSection* section);
};
class LIniFile {
 public:
  LIniFile() = default;
  ~LIniFile();
  LIniFile(const LIniFile&) = delete;
  LIniFile& operator=(const LIniFile&) = delete;

  // Replaces or appends the value (names and values cut to 130 units);
  // marks the object dirty. False when out of memory.
  bool Set(const wchar_t* section, const wchar_t* name, const wchar_t* value);
  // Writes a changed document (WriteIniFile) before it is freed, so that no
  // change is lost when it goes; then frees it (a heap object).
  static void Delete(LIniFile* document);

  wchar_t path[260] = {};
  LIniSection* sections = nullptr;
  bool dirty = false;
  FILETIME modified = {};
  uint64_t size = 0;
};
// Writes every section as "[name]" and "name=value" lines in UTF-8 with an
// empty line after each section, over the file's old content; records the
// file's time and size and clears the dirty flag. False when it can't be
// written.
bool WriteIniFile(LIniFile* ini);
