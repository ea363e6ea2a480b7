/*
 * Keeps named text options in insertion order, with a red-black tree for lookup, and stores them
 * in preset files as URL-encoded "name=value" parts joined by '&'. Setters and Remove only mark
 * entries; SavePresetFile merges the file's present contents around those marks, writes the result
 * and then lets MarkSaved clear them. LParamFile instead keeps its file open while a map is in use
 * and writes the map back on Close. LIniFile collects sections and entries and rewrites its whole
 * file when dirty.
 */
#include "gen/LOptionList.h"

#include <windows.h>

#include <climits>
#include <cwchar>

#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LParamText.h"
#include "gen/LPath.h"
#include "gen/LRedBlack.h"
#include "gen/LSettings.h"
#include "gen/LStringMap.h"
#include "gen/LTextFormat.h"

namespace {

constexpr uint32_t kPresetRetryMs = 10000;
constexpr int kNameUnits = 64;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;  // not a hexadecimal digit: counts as 0
}

// URL-decodes the n bytes and reads the result as UTF-8.
bool DecodeRange(const char* text, size_t n, LString* out) {
  LStringA bytes;
  // Decoding never lengthens the text, so n bytes and a terminator are enough.
  if (!bytes.Reserve(static_cast<int>(n) + 1)) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%') {
      // The count n - i includes the '%' itself: a final "%4" leaves 2 and stops, while "%41"
      // leaves 3 and gives 'A'.
      if (n - i < 3) break;  // a '%' without two characters ends the text
      c = static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
      // A zero byte would end the string early, so it is dropped: "a%00b" gives "ab".
      if (c == 0) continue;
    }
    if (!bytes.AppendChar(c)) return false;
  }
  return out->AssignUtf8(bytes.Text());
}

bool AppendEncoded(LStringA* target, const wchar_t* text) {
  LUtf8Text utf8(text);
  const char* bytes = utf8.Text() ? utf8.Text() : "";
  return AppendUrlEncodedBytes(target, bytes, static_cast<int>(strlen(bytes)));
}

bool ReadWholeFile(LFile& file, LStringA* text) {
  const uint64_t size = file.GetSize();
  // The limit keeps size + 1 within an int.
  if (size > 0x7FFFFFF0u || !file.SeekTo(0)) return false;
  if (!text->InitCapacity(static_cast<int>(size) + 1)) return false;
  uint32_t done = 0;
  while (done < size) {
    const uint32_t got = file.Read(text->buffer + done, static_cast<uint32_t>(size) - done);
    // A read that ends before the announced size is a failure, because callers write the file
    // again from what was read here.
    if (got == 0) return false;
    done += got;
  }
  text->buffer[done] = 0;
  text->UpdateLength();
  return true;
}

}  // namespace

void LOptionList::FreeEntries() {
  while (first_) {
    LOptionEntry* next = first_->next;
    delete first_;
    first_ = next;
  }
  last_ = nullptr;
  root_ = nullptr;
}

// Save is handed this list, so it has to run before the names and entries are cleared.
void LOptionList::Reset() {
  if (saver_) {
    if (dirty_) saver_->Save(*this);
    delete saver_;
    saver_ = nullptr;
  }
  name_[0] = 0;
  savedName_[0] = 0;
  FreeEntries();
  dirty_ = false;
}

void LOptionList::Destroy() {
  if (saver_ && dirty_) saver_->Save(*this);
  delete saver_;
  saver_ = nullptr;
  FreeEntries();
  dirty_ = false;
}

// The list owns its saver. A replaced saver is deleted without a save; passing the present one
// again keeps it.
void LOptionList::SetSaver(LOptionSaver* saver) {
  if (saver_ != saver) delete saver_;
  saver_ = saver;
}

// Names are stored cut to 63 units, so a longer name is looked up cut the same way.
LOptionEntry* LOptionList::Find(const wchar_t* name) const {
  if (!name) return nullptr;
  wchar_t shortName[kNameUnits];
  CopyStringBoundedW(name, shortName, kNameUnits);
  return FindShort(shortName);
}

LOptionEntry* LOptionList::FindShort(const wchar_t* shortName) const {
  LOptionEntry* node = root_;
  while (node) {
    // Must compare the same way as the insertion in Index, or the walk would turn down the wrong
    // branch.
    const int c = wcscmp(shortName, node->name);
    if (c == 0) return node;
    node = c < 0 ? node->left : node->right;
  }
  return nullptr;
}

// Links the entry into the name index unless an earlier entry has its name:
// lookups answer the first entry of a name, as a walk from the head would.
void LOptionList::Index(LOptionEntry* entry) {
  if (FindShort(entry->name)) return;
  RedBlackInsert(root_, entry, [](const LOptionEntry* a, const LOptionEntry* b) { return wcscmp(a->name, b->name); });
}

void LOptionList::Reindex() {
  root_ = nullptr;
  for (LOptionEntry* e = first_; e; e = e->next) Index(e);
}

LOptionEntry* LOptionList::Append(const wchar_t* name) {
  LOptionEntry* entry = new LOptionEntry;
  if (!entry) return nullptr;
  CopyStringBoundedW(name, entry->name, kNameUnits);
  if (last_)
    last_->next = entry;
  else
    first_ = entry;
  last_ = entry;
  // A repeated name joins the list but not the index, so WriteText still writes it while Find
  // answers the earlier entry.
  Index(entry);
  return entry;
}

// False covers both a failure and a value that is already set, so it does not by itself mean an
// error. Null value text is stored as empty.
bool LOptionList::SetString(const wchar_t* name, const wchar_t* value) {
  if (!name || !name[0]) return false;
  if (!value) value = L"";
  LOptionEntry* entry = Find(name);
  if (entry && !entry->deleted && wcscmp(entry->value.Text(), value) == 0) return false;
  if (!entry) entry = Append(name);
  if (!entry || !entry->value.Assign(value)) return false;
  entry->changed = true;
  // A removed entry is reused, so setting its name again brings it back in its old place.
  entry->deleted = false;
  dirty_ = true;
  return true;
}

bool LOptionList::SetInt(const wchar_t* name, int value) {
  wchar_t text[32];
  FormatStringW(32, text, L"%d", value);
  return SetString(name, text);
}

bool LOptionList::SetBool(const wchar_t* name, bool value) { return SetString(name, value ? L"1" : L"0"); }

// The entry stays as a marker. If it were unlinked now, the next merge from the file would bring
// the name back; MarkSaved drops it once the file has been written.
bool LOptionList::Remove(const wchar_t* name) {
  LOptionEntry* entry = Find(name);
  if (!entry || entry->deleted) return false;
  entry->deleted = true;
  entry->changed = true;
  dirty_ = true;
  return true;
}

void LOptionList::GetString(wchar_t* destination260, const wchar_t* name, const wchar_t* fallback) const {
  const LOptionEntry* entry = Find(name);
  CopyStringBoundedW260(entry && !entry->deleted ? entry->value.Text() : fallback, destination260);
}

int LOptionList::GetInt(const wchar_t* name, int fallback) const {
  const LOptionEntry* entry = Find(name);
  if (!entry || entry->deleted) return fallback;
  return IntFromSettingText(entry->value.Text(), INT_MIN, INT_MAX, fallback);
}

bool LOptionList::GetBool(const wchar_t* name, bool fallback) const { return GetInt(name, fallback ? 1 : 0) != 0; }

int64_t LOptionList::GetPtsOffset() const {
  const LOptionEntry* entry = Find(L"M2TS_PTSOffset");
  // A missing, removed or empty option means no offset.
  if (!entry || entry->deleted || !entry->value.Text()[0]) return 0;
  return ParseInt64W(entry->value.Text());
}

void LOptionList::SetPtsOffset(int64_t value) {
  wchar_t text[32];
  FormatStringW(32, text, L"%I64d", value);
  SetString(L"M2TS_PTSOffset", text);
}

void LOptionList::SetName(const wchar_t* name) { CopyStringBoundedW260(name ? name : L"", name_); }
void LOptionList::SetSavedName(const wchar_t* name) { CopyStringBoundedW260(name ? name : L"", savedName_); }

// Without merge the text replaces the entries. With merge it updates those not changed here and
// appends names the list lacks. Neither sets the changed marks or the dirty flag, so reading alone
// causes no save. If it fails midway, the entries read so far stay.
bool LOptionList::ReadText(const char* text, size_t n, bool merge) {
  if (!merge) FreeEntries();
  size_t i = 0;
  while (i < n) {
    size_t nameEnd = i;
    while (nameEnd < n && text[nameEnd] != '=' && text[nameEnd] != '&') ++nameEnd;
    size_t valueStart = nameEnd, valueEnd = nameEnd;
    if (nameEnd < n && text[nameEnd] == '=') {
      valueStart = nameEnd + 1;
      valueEnd = valueStart;
      while (valueEnd < n && text[valueEnd] != '&') ++valueEnd;
    }
    LString name, value;
    if (!DecodeRange(text + i, nameEnd - i, &name) || !DecodeRange(text + valueStart, valueEnd - valueStart, &value)) {
      return false;
    }
    // Steps over the '&'. In "a=1&b" the first value ends at 3 and i becomes 4; the part "b" has
    // no '=', so its value is empty.
    i = valueEnd < n ? valueEnd + 1 : n;
    if (!name.Text()[0]) continue;
    wchar_t shortName[kNameUnits];
    CopyStringBoundedW(name.Text(), shortName, kNameUnits);
    // A plain read does no lookup, so repeated names in the text become separate entries.
    LOptionEntry* entry = merge ? Find(shortName) : nullptr;
    if (entry && entry->changed) continue;  // this list's own change wins
    if (!entry) entry = Append(shortName);
    if (!entry || !entry->value.Assign(value.Text())) return false;
  }
  return true;
}

bool LOptionList::WriteText(LStringA* text) const {
  text->Assign("");
  bool first = true;
  for (const LOptionEntry* e = first_; e; e = e->next) {
    if (e->changed && e->deleted) continue;
    if (!first && !text->AppendChar('&')) return false;
    first = false;
    if (!AppendEncoded(text, e->name) || !text->AppendChar('=') || !AppendEncoded(text, e->value.Text())) return false;
  }
  return true;
}

// To be called only after the file has been written, since the marks it clears are what protect
// local changes in a merge. link points at the pointer leading to the current entry, so dropping
// the head needs no special case, and last_ ends at the last entry kept.
void LOptionList::MarkSaved() {
  LOptionEntry** link = &first_;
  bool dropped = false;
  last_ = nullptr;
  while (LOptionEntry* e = *link) {
    if (e->changed && e->deleted) {
      *link = e->next;
      delete e;
      dropped = true;
      continue;
    }
    e->changed = false;
    last_ = e;
    link = &e->next;
  }
  // A dropped entry may have stood for a later one of the same name.
  if (dropped) Reindex();
  dirty_ = false;
}

LPresetSaver::LPresetSaver(const wchar_t* folder) { CopyStringBoundedW260(folder ? folder : L"", folder_); }

// Loading, saving and renaming all build their paths here, so a name leads to the same file in
// each of them.
bool GetPresetFilePath(const wchar_t* folder, const wchar_t* name, wchar_t* path260) {
  wchar_t encoded[L_TEXT_BUFFER];
  UrlEncodeW260(encoded, name);
  return JoinPathWithSuffix(path260, folder, encoded, L".dat") != nullptr;
}

bool LoadPresetFile(const wchar_t* folder, LOptionList* list, const wchar_t* name) {
  if (!list || !name || !name[0]) return false;
  wchar_t path[L_TEXT_BUFFER];
  if (!GetPresetFilePath(folder, name, path)) return false;
  LFile file;
  if (!file.OpenForRead(path, kPresetRetryMs)) return false;
  LStringA text;
  if (!ReadWholeFile(file, &text)) return false;
  file.Close();
  // Replaces the entries only; the list's name and saved name are left as they were.
  return list->ReadText(text.Text(), strlen(text.Text()), false);
}

// Picks the file in one of three ways: a changed name renames the saved file, an empty name falls
// back to the saved one, and a list with neither gets the first free number. It then writes the
// entries, and a failure at any step returns before the changed marks are cleared.
bool SavePresetFile(const wchar_t* folder, LOptionList* list) {
  if (!list) return false;
  wchar_t name[L_TEXT_BUFFER];
  CopyStringBoundedW260(list->Name(), name);
  if (list->SavedName()[0] && name[0] && wcscmp(list->SavedName(), name) != 0) {
    wchar_t from[L_TEXT_BUFFER], to[L_TEXT_BUFFER];
    // The file moves before the merge, so the merge reads the old values under the new name. If
    // the move fails, the two names still differ and the next save tries again.
    const bool moved = GetPresetFilePath(folder, list->SavedName(), from) && GetPresetFilePath(folder, name, to) &&
                       MoveFileRetry(from, to);
    if (moved) {
      list->SetSavedName(name);
    } else {
      CopyStringBoundedW260(list->SavedName(), name);  // the values stay in the old file
    }
  } else if (!name[0] && list->SavedName()[0]) {
    CopyStringBoundedW260(list->SavedName(), name);
  }
  LFile file;
  if (name[0]) {
    wchar_t path[L_TEXT_BUFFER];
    if (!GetPresetFilePath(folder, name, path) || !file.ReopenReadWriteWithRetry(path)) return false;
    LStringA current;
    // Picks up values written to the file since this list was loaded, except where an entry was
    // changed or removed here. A failure returns before anything is written, leaving the file's
    // contents alone.
    if (!ReadWholeFile(file, &current) || !list->ReadText(current.Text(), strlen(current.Text()), true)) return false;
    if (!list->SavedName()[0]) list->SetSavedName(name);
  } else {
    for (int number = 1;; ++number) {
      wchar_t path[L_TEXT_BUFFER];
      FormatStringW(L_TEXT_BUFFER, name, L"%d", number);
      if (!GetPresetFilePath(folder, name, path)) return false;
      // CREATE_NEW tests and creates in one step, so two savers cannot get the same number. With
      // "1.dat" and "2.dat" present, the third try creates "3.dat".
      HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        file.Attach(handle);
        break;
      }
      // Only a taken name moves on to the next number; another error, such as a missing folder,
      // would repeat for each of them.
      if (GetLastError() != ERROR_FILE_EXISTS || number == INT32_MAX) return false;
    }
    list->SetName(name);
    list->SetSavedName(name);
  }
  LStringA text;
  if (!list->WriteText(&text) || !file.SeekTo(0)) return false;
  const uint32_t n = static_cast<uint32_t>(strlen(text.Text()));
  // Cuts the file at the write position: 60 new bytes over 100 old ones leave 60. With no text the
  // position is 0 and the file becomes empty.
  if ((n && file.Write(text.Text(), n) != n) || !SetEndOfFile(file.Handle())) return false;
  list->MarkSaved();
  return true;
}

// A failed insert is remembered while the remaining parts are still read, but a failed decode
// returns at once. The map keeps what was inserted before that.
bool ParseParamStringToMap(LStringMap* map, const char* text) {
  if (!map || !text) return false;
  bool ok = true;
  while (*text) {
    const char* end = strchr(text, '&');
    const size_t n = end ? static_cast<size_t>(end - text) : strlen(text);
    // Only the first '=' splits a part, so "a=b=c" gives the name "a" and the value "b=c".
    const char* equals = static_cast<const char*>(memchr(text, '=', n));
    const size_t nameUnits = equals ? static_cast<size_t>(equals - text) : n;
    LString name, value;
    if (!DecodeRange(text, nameUnits, &name) ||
        !DecodeRange(equals ? equals + 1 : text + n, equals ? n - nameUnits - 1 : 0, &value)) {
      return false;
    }
    if (name.Text()[0] && !map->Insert(name.Text(), value.Text())) ok = false;
    text += n;
    if (*text == '&') ++text;
  }
  return ok;
}

bool LParamFile::Open(const wchar_t* path) {
  Close();
  // Share mode 0, with the handle held until Close, keeps others from opening the file between the
  // read and the write back. OPEN_ALWAYS creates a missing file, which then reads as an empty map.
  HANDLE handle = CreateFileRetry(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS, L_RETRY_PRESET_MS);
  if (handle == INVALID_HANDLE_VALUE) return false;
  map_ = new LStringMap;
  LFile file(handle);
  LStringA text;
  const bool read = map_ && ReadWholeFile(file, &text) && ParseParamStringToMap(map_, text.Text());
  if (!read) {
    // Closed unwritten: writing back what little was read would wipe the file.
    delete map_;
    map_ = nullptr;
    return false;
  }
  // Hands the handle from the local LFile to file_, where Close finds it for writing.
  file_ = file.Detach();
  return true;
}

// Writes the map back whether or not it was changed. Without an open file there is nothing to
// write and the result is true.
bool LParamFile::Close() {
  bool ok = true;
  if (file_ != INVALID_HANDLE_VALUE) {
    LFile file(file_);
    // Forgotten before the write, so a second Close cannot write through the same handle.
    file_ = INVALID_HANDLE_VALUE;
    LStringA text;
    if (map_) map_->ToParamString(&text);
    const uint32_t n = static_cast<uint32_t>(strlen(text.Text()));
    ok = file.SeekTo(0) && (n == 0 || file.Write(text.Text(), n) == n) && SetEndOfFile(file.Handle());
  }
  delete map_;
  map_ = nullptr;
  return ok;
}

void LIniSection::Delete(LIniSection* section) {
  if (!section) return;
  while (LIniEntry* entry = section->entries) {
    section->entries = entry->next;
    delete entry;
  }
  delete section;
}

LIniFile::~LIniFile() {
  while (LIniSection* section = sections) {
    sections = section->next;
    LIniSection::Delete(section);
  }
}

// The document is deleted even if its last write fails; the failure is only logged. Null is
// accepted.
void LIniFile::Delete(LIniFile* document) {
  if (!document) return;
  if (document->dirty && !WriteIniFile(document)) LogTextWithSuffix(L"Settings file not written: ", document->path);
  delete document;
}

bool LIniFile::Set(const wchar_t* section, const wchar_t* name, const wchar_t* value) {
  if (!section || !name) return false;
  // link stops at the matching section or at the null pointer ending the chain, so a new section
  // is added last. Entries below are found the same way, and the file keeps the order of first
  // use.
  LIniSection** link = &sections;
  while (*link && wcscmp((*link)->name, section) != 0) link = &(*link)->next;
  if (!*link) {
    *link = new LIniSection;
    if (!*link) return false;
    CopyStringBoundedW260(section, (*link)->name);
  }
  wchar_t shortName[131];
  // Cut to 130 units before the search, so a longer name finds the entry it was stored under.
  CopyStringBoundedW(name, shortName, 131);
  LIniEntry** entry = &(*link)->entries;
  while (*entry && wcscmp((*entry)->name, shortName) != 0) entry = &(*entry)->next;
  if (!*entry) {
    *entry = new LIniEntry;
    if (!*entry) return false;
    wcscpy((*entry)->name, shortName);
  }
  CopyStringBoundedW(value ? value : L"", (*entry)->value, 131);
  dirty = true;
  return true;
}

bool WriteIniFile(LIniFile* ini) {
  if (!ini) return false;
  LString text;
  for (const LIniSection* s = ini->sections; s; s = s->next) {
    text.AppendFormat(L"[%s]\r\n", s->name);
    for (const LIniEntry* e = s->entries; e; e = e->next) text.AppendFormat(L"%s=%s\r\n", e->name, e->value);
    text.Append(L"\r\n");
  }
  LUtf8Text utf8(text.Text());
  const char* bytes = utf8.Text() ? utf8.Text() : "";
  LFile file;
  // The text is complete before the file is recreated, which keeps the time without valid contents
  // short.
  if (!file.RecreateWithRetry(ini->path, L_RETRY_COPY_MS)) return false;
  const uint32_t n = static_cast<uint32_t>(strlen(bytes));
  if ((n && file.Write(bytes, n) != n) || !SetEndOfFile(file.Handle())) return false;
  // Time and size are taken after the write through the same handle, so they describe the file
  // just written.
  GetFileTime(file.Handle(), nullptr, nullptr, &ini->modified);
  ini->size = file.GetSize();
  file.Close();
  // Cleared last: a failed write returns earlier and leaves the document dirty for another try.
  ini->dirty = false;
  return true;
}
