/*
 * Remembers which files were made from which media, so that a later run can find them again. The
 * constructor settles the folder and reads the saved list; FindEntry looks a file up, while
 * MakeEntry names a new one and AddEntry records it. The destructor saves the list and deletes the
 * cache's own files beyond the kept size. Entries stand with the latest added or looked up in
 * front, and that order decides what is kept. Entries and held files have a lock each; where both
 * are needed at once the entry lock comes first, and the reverse order could deadlock.
 */
#include "model/ANMediaCache.h"

#include <cwchar>

#include "gen/LArray.h"
#include "gen/LComPtr.h"
#include "gen/LFile.h"
#include "gen/LFileStream.h"
#include "gen/LPath.h"
#include "gen/LSdf.h"
#include "gen/LString.h"
#include "gen/LTextFormat.h"
#include "model/ANProject.h"

namespace {

const wchar_t* const kListName = L"cachelist.sdf";
constexpr int32_t kListFormatId = -1;
constexpr uint16_t kListVersion = 1;
// The list's chunks: one group per entry.
constexpr uint16_t kEntryGroup = 1;
// Tags inside an entry's group. They are stored in the file, so changing one makes saved lists
// lose that field; the reader takes them in any order and skips others.
constexpr uint16_t kEntrySource = 2;
constexpr uint16_t kEntryCached = 3;
constexpr uint16_t kEntryKind = 4;

// Used only to name new files. Entries store the whole path, so a changed extension does not
// affect files already listed.
const wchar_t* KindExtension(int32_t kind) {
  switch (kind) {
    case AN_CACHE_SOUND:
      return L".wav";
    case AN_CACHE_THUMBNAIL:
      return L".bmp";
    case AN_CACHE_VIDEO_INDEX:
      return L".sdf";
    default:
      return L".tmp";
  }
}

// Compares the text only, ignoring case and trailing separators: "C:\Temp\" matches "c:\temp", but
// a short 8.3 name does not match its long form.
bool SameFolder(const wchar_t* a, const wchar_t* b) {
  size_t na = wcslen(a), nb = wcslen(b);
  while (na > 0 && (a[na - 1] == L'\\' || a[na - 1] == L'/')) --na;
  while (nb > 0 && (b[nb - 1] == L'\\' || b[nb - 1] == L'/')) --nb;
  return na == nb && _wcsnicmp(a, b, na) == 0;
}

// The full long form of an existing path ("." and ".." resolved, short
// names expanded); false when there is none or it does not fit.
bool GetCanonicalPath(const wchar_t* path, wchar_t* out260) {
  wchar_t full[L_TEXT_BUFFER];
  const DWORD n = GetFullPathNameW(path, L_TEXT_BUFFER, full, nullptr);
  // Both calls return the size they need when the buffer is too small, so a result of
  // L_TEXT_BUFFER or more means nothing usable was written.
  if (n == 0 || n >= L_TEXT_BUFFER) return false;
  const DWORD m = GetLongPathNameW(full, out260, L_TEXT_BUFFER);
  return m > 0 && m < L_TEXT_BUFFER;
}

bool FilePresent(const wchar_t* path) { return path[0] && PathExists(path) && !IsFolder(path); }

// Keeps a critical section entered for the length of a scope, so every early return leaves it.
// Copying is barred because a copy would leave it a second time.
class Locked {
 public:
  explicit Locked(CRITICAL_SECTION* lock) : lock_(lock) { EnterCriticalSection(lock_); }
  ~Locked() { LeaveCriticalSection(lock_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  CRITICAL_SECTION* lock_;
};

}  // namespace

// A file kept open so that others cannot delete or rename it. Either handle or both may be open,
// and deleting the record closes them.
struct ANMediaCache::HeldFile {
  HeldFile* next = nullptr;
  wchar_t path[260] = {};
  HANDLE readOnly = INVALID_HANDLE_VALUE;     // shares reading only
  HANDLE withWriters = INVALID_HANDLE_VALUE;  // shares reading and writing

  ~HeldFile() {
    if (readOnly != INVALID_HANDLE_VALUE) CloseHandle(readOnly);
    if (withWriters != INVALID_HANDLE_VALUE) CloseHandle(withWriters);
  }
};

// Zero and negative counts get the "nothing deleted" texts. Both buffers must hold L_TEXT_BUFFER
// characters.
void FormatCleanCacheMessage(int deleted, wchar_t* text260, wchar_t* title260) {
  if (deleted <= 0) {
    CopyStringBoundedW260(L"No files in the cache folder was deleted because your cache folder is currently clean.",
                          text260);
    CopyStringBoundedW260(L"No Files Deleted", title260);
    return;
  }
  FormatStringW(L_TEXT_BUFFER, text260, L"%d files was removed from the cache folder.", deleted);
  FormatStringW(L_TEXT_BUFFER, title260, L"%d Files Deleted", deleted);
}

ANMediaCache::ANMediaCache(const wchar_t* folder, int keptMB) : keptMB_(keptMB) {
  InitializeCriticalSection(&entryLock_);
  InitializeCriticalSection(&heldLock_);
  wchar_t base[L_TEXT_BUFFER];
  wchar_t temp[L_TEXT_BUFFER];
  GetLongTempFolder(temp);
  CopyStringBoundedW260(folder ? folder : L"", base);
  // The temporary folder replaces an empty or unwritable choice, unless the choice already is that
  // folder.
  if (!base[0] || (!IsFolderWritable(base) && !SameFolder(base, temp))) CopyStringBoundedW260(temp, base);
  // An empty folder_ marks a cache without a folder: MakeEntry then returns null.
  if (!JoinPath(folder_, base, L"KestrovaCache")) folder_[0] = 0;
  if (folder_[0]) {
    CreateFolderTree(folder_);
    const DWORD attributes = GetFileAttributesW(folder_);
    // The call replaces all attributes, so the present ones are passed along with the hidden one.
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(folder_, attributes | FILE_ATTRIBUTE_HIDDEN);
    if (!JoinPath(listPath_, folder_, kListName)) listPath_[0] = 0;
    // This must follow the creation of the folder, as the long form can only be had for an
    // existing path. Trailing backslashes are then cut, because IsOwnCachedFile compares with the
    // part before a file name's separator.
    if (!GetCanonicalPath(folder_, canonicalFolder_)) canonicalFolder_[0] = 0;
    size_t n = wcslen(canonicalFolder_);
    while (n > 0 && canonicalFolder_[n - 1] == L'\\') canonicalFolder_[--n] = 0;
  }
  ReadList();
}

ANMediaCache::~ANMediaCache() {
  // Saving comes first: it needs the entries, and the locks must outlive every call that enters
  // them.
  WriteList();
  ReleaseFiles();
  FreeEntries();
  DeleteCriticalSection(&heldLock_);
  DeleteCriticalSection(&entryLock_);
}

bool ANMediaCache::FindEntry(const wchar_t* source, int32_t kind, wchar_t* cached260) {
  if (cached260) cached260[0] = 0;
  if (!source) return false;
  Locked lock(&entryLock_);
  ANMediaCacheEntry* before = nullptr;
  for (ANMediaCacheEntry* e = entries_; e; before = e, e = e->next) {
    if (e->kind != kind || wcscmp(e->source, source) != 0) continue;
    // A hit moves to the front, which marks it as recently used for WriteEntries. The path is
    // copied out under the lock, since the entry itself may be freed later.
    if (before) {
      before->next = e->next;
      e->next = entries_;
      entries_ = e;
    }
    if (cached260) CopyStringBoundedW260(e->cached, cached260);
    return true;
  }
  return false;
}

// Asking also moves the entry to the front, through FindEntry. An entry whose file has vanished
// gives false but stays in the list.
bool ANMediaCache::IsCached(const wchar_t* source, int32_t kind) {
  wchar_t cached[L_TEXT_BUFFER];
  return FindEntry(source, kind, cached) && FilePresent(cached);
}

// The new entry belongs to the caller and is not in the list. AddEntry stores its own copy, so the
// caller still has to delete this one.
ANMediaCacheEntry* ANMediaCache::MakeEntry(const wchar_t* source, int32_t kind) {
  if (!source || !folder_[0]) return nullptr;
  ANMediaCacheEntry* entry = new ANMediaCacheEntry;
  if (!entry) return nullptr;
  CopyStringBoundedW260(source, entry->source);
  entry->kind = kind;
  if (!MakeUniqueFilePath(folder_, entry->cached, KindExtension(kind))) {
    delete entry;
    return nullptr;
  }
  return entry;
}

bool ANMediaCache::AddEntry(const ANMediaCacheEntry& entry) {
  ANMediaCacheEntry* copy = new ANMediaCacheEntry(entry);
  if (!copy) return false;
  // Done before entering the entry lock, so the two locks are not nested here. The entry is added
  // even when the file cannot be held.
  HoldFile(copy->cached, true);
  Locked lock(&entryLock_);
  // An older entry for the same source and kind stays in the list, but FindEntry meets the newer
  // one first.
  copy->next = entries_;
  entries_ = copy;
  return true;
}

bool ANMediaCache::HoldFile(const wchar_t* path, bool allowWriters) {
  if (!path || !path[0]) return false;
  Locked lock(&heldLock_);
  HeldFile* before = nullptr;
  HeldFile* held = held_;
  for (; held; before = held, held = held->next) {
    if (wcscmp(held->path, path) == 0) break;
  }
  // A file held for the cache (writers allowed) and now asked to be kept
  // from writers gets the second, stricter handle.
  if (held && (allowWriters || held->readOnly != INVALID_HANDLE_VALUE)) return true;
  const bool fresh = held == nullptr;
  if (fresh) {
    held = new HeldFile;
    if (!held) return false;
    CopyStringBoundedW260(path, held->path);
  }
  // Neither mode shares deletion, so a held file cannot be removed even by this program until its
  // handles are closed.
  const DWORD sharing = allowWriters ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  HANDLE handle = CreateFileW(path, GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Only a record made in this call is dropped; an older one keeps the handle it already has.
    if (fresh) delete held;
    return false;
  }
  (allowWriters ? held->withWriters : held->readOnly) = handle;
  // A known record is unlinked here and put in front below; when it is already first there is
  // nothing to move.
  if (!fresh) {
    if (!before) return true;
    before->next = held->next;
  }
  held->next = held_;
  held_ = held;
  return true;
}

namespace {

// Guards the casts to ANMediaFile below, which are valid only for these three types.
bool IsMediaFileItem(const ANMediaItem* item) {
  return item->type == AN_TYPE_MEDIA_IMAGE || item->type == AN_TYPE_MEDIA_VIDEO || item->type == AN_TYPE_MEDIA_SOUND;
}

bool ProjectUsesFile(const ANProject& project, const LArray<ANMediaItem*>& embedded, const wchar_t* path) {
  for (ANMediaItem* i = project.items; i; i = i->NextItem()) {
    if (IsMediaFileItem(i) && wcscmp(static_cast<ANMediaFile*>(i)->path, path) == 0) return true;
  }
  for (uint32_t k = 0; k < embedded.count; ++k) {
    if (IsMediaFileItem(embedded[k]) && wcscmp(static_cast<ANMediaFile*>(embedded[k])->path, path) == 0) return true;
  }
  return false;
}

}  // namespace

// Holds against writers last only as long as the project uses the file:
// otherwise the files of a closed project, or of media taken out of it,
// would stay locked against the user's other programs until exit.
void ANMediaCache::ReleaseUnusedFiles(const ANProject& project) {
  LArray<ANMediaItem*> embedded;
  if (!project.CollectUsedMedia(&embedded)) return;  // out of memory: keep every hold
  Locked lock(&heldLock_);
  // link points at the pointer that leads to the current record, so removing the first record
  // needs no special case. A record that also has a handle allowing writers loses just the strict
  // one and stays.
  HeldFile** link = &held_;
  while (HeldFile* held = *link) {
    if (held->readOnly != INVALID_HANDLE_VALUE && !ProjectUsesFile(project, embedded, held->path)) {
      CloseHandle(held->readOnly);
      held->readOnly = INVALID_HANDLE_VALUE;
    }
    if (held->readOnly == INVALID_HANDLE_VALUE && held->withWriters == INVALID_HANDLE_VALUE) {
      *link = held->next;
      delete held;
    } else {
      link = &held->next;
    }
  }
}

void ANMediaCache::ReleaseFiles() {
  Locked lock(&heldLock_);
  while (held_) {
    HeldFile* next = held_->next;
    delete held_;
    held_ = next;
  }
}

// Only a plain file directly in the cache folder, other than the list, may
// be deleted or held as the cache's own: the list is outside input, and a
// damaged or crafted one must not reach any other file.
bool ANMediaCache::IsOwnCachedFile(const wchar_t* path) const {
  if (!path || !path[0] || !canonicalFolder_[0]) return false;
  // Paths with these prefixes bypass the usual Windows path handling, so they are refused before
  // being resolved.
  if (wcsncmp(path, L"\\\\?\\", 4) == 0 || wcsncmp(path, L"\\\\.\\", 4) == 0) return false;
  wchar_t canonical[L_TEXT_BUFFER];
  if (!GetCanonicalPath(path, canonical)) return false;
  const wchar_t* name = wcsrchr(canonical, L'\\');
  // A colon in the last part would name an alternate stream of a file, not a plain file.
  if (!name || wcschr(name, L'/') || wcschr(name, L':')) return false;
  const size_t folderUnits = static_cast<size_t>(name - canonical);
  ++name;
  if (!name[0] || wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0 || _wcsicmp(name, kListName) == 0) return false;
  // The lengths must agree as well as the text, which rules out subfolders: for C:\c, the file
  // C:\c\a.wav has a folder part of 4 characters, C:\c\s\a.wav one of 6.
  return folderUnits == wcslen(canonicalFolder_) && _wcsnicmp(canonical, canonicalFolder_, folderUnits) == 0 &&
         FilePresent(canonical);
}

void ANMediaCache::FreeEntries() {
  Locked lock(&entryLock_);
  while (entries_) {
    ANMediaCacheEntry* next = entries_->next;
    delete entries_;
    entries_ = next;
  }
}

int ANMediaCache::CountEntries() {
  Locked lock(&entryLock_);
  int n = 0;
  for (ANMediaCacheEntry* e = entries_; e; e = e->next) ++n;
  return n;
}

bool ANMediaCache::ReadList() {
  if (!listPath_[0]) return false;
  LComPtr<LFileReadStream> stream(new LFileReadStream);
  if (!stream || !stream->Open(listPath_)) return false;
  return ReadListFrom(stream.Get());
}

bool ANMediaCache::ReadListFrom(IStream* stream) {
  LSdfReader reader;
  if (!reader.Open(stream, kListFormatId)) return false;
  // The old entries go only once the stream has opened as a list, so an unreadable one leaves them
  // as they were.
  FreeEntries();
  ANMediaCacheEntry* last = nullptr;
  for (LSdfChildIterator it(reader); it.IsValid(); it.Next()) {
    if (it.chunk.tag != kEntryGroup) continue;
    ANMediaCacheEntry entry;
    for (LSdfChildIterator field(reader, it.chunk); field.IsValid(); field.Next()) {
      switch (field.chunk.tag) {
        case kEntrySource:
          if (!field.chunk.ReadString(entry.source)) entry.source[0] = 0;
          break;
        case kEntryCached:
          if (!field.chunk.ReadString(entry.cached)) entry.cached[0] = 0;
          break;
        case kEntryKind:
          if (!field.chunk.ReadInt32(&entry.kind)) entry.kind = -1;
          break;
        default:
          break;
      }
    }
    // A field that failed to read was set to an empty path or to -1 above, so such an entry is
    // dropped here too.
    if (entry.kind < 0 || !FilePresent(entry.source) || !FilePresent(entry.cached)) continue;
    // Converted videos may lie outside the cache folder; files of other kinds must be the cache's
    // own.
    if (entry.kind != AN_CACHE_CONVERTED_VIDEO && !IsOwnCachedFile(entry.cached)) continue;
    ANMediaCacheEntry* kept = new ANMediaCacheEntry(entry);
    if (!kept) break;
    // Entries are appended, not put in front, to keep the saved order of latest use.
    kept->next = nullptr;
    {
      Locked lock(&entryLock_);
      (last ? last->next : entries_) = kept;
    }
    last = kept;
    HoldFile(kept->cached, true);
  }
  reader.Close();
  return true;
}

// Writes the entries up to the kept size; *stoppedAt is the first entry not
// written (null when all were).
bool ANMediaCache::WriteEntries(ANMediaCacheEntry** stoppedAt) {
  *stoppedAt = nullptr;
  LComPtr<LFileWriteStream> stream(new LFileWriteStream);
  if (!stream || !listPath_[0] || !stream->File().Recreate(listPath_)) return false;
  LSdfWriter writer;
  if (!writer.Open(stream.Get(), kListFormatId, kListVersion)) return false;
  uint64_t total = 0;
  // Walks the list without locking, so the caller must hold the entry lock, also for as long as it
  // uses *stoppedAt.
  ANMediaCacheEntry* e = entries_;
  for (; e; e = e->next) {
    if (!FilePresent(e->cached) || !FilePresent(e->source)) continue;
    total += GetFileSizeByName(e->cached);
    // The size counts the current file and is cut to whole megabytes. With keptMB_ at 2, files of
    // 1, 0.5 and 0.5 MB reach 2 at the third, which is not written; with 0 nothing is kept.
    if (static_cast<int64_t>(total >> 20) >= keptMB_) break;
    if (!writer.BeginGroup(kEntryGroup) || !writer.WriteString(kEntrySource, e->source) ||
        !writer.WriteString(kEntryCached, e->cached) || !writer.WriteInt32(kEntryKind, e->kind) ||
        !writer.EndChunk()) {
      break;
    }
  }
  *stoppedAt = e;
  return writer.Close();
}

bool ANMediaCache::WriteList() {
  Locked lock(&entryLock_);
  ANMediaCacheEntry* stoppedAt = nullptr;
  const bool written = WriteEntries(&stoppedAt);
  // The handles must be closed first, or the removals below would fail on held files.
  ReleaseFiles();
  if (written) {
    // Runs only when the list was written. The entries from the stopping point on lose their
    // files, except those outside the cache folder, such as converted videos.
    for (ANMediaCacheEntry* e = stoppedAt; e; e = e->next) {
      if (IsOwnCachedFile(e->cached)) RemoveFile(e->cached);
    }
  }
  // The cache is empty after saving, so lookups find nothing until entries are added or read
  // again.
  while (entries_) {
    ANMediaCacheEntry* next = entries_->next;
    delete entries_;
    entries_ = next;
  }
  return written;
}

int ANMediaCache::Clean() {
  {
    // Empties the saved list before any file goes, so it does not name deleted files. The entries
    // in memory stay, and WriteList saves them later.
    LComPtr<LFileWriteStream> stream(new LFileWriteStream);
    if (stream && listPath_[0] && stream->File().Recreate(listPath_)) {
      LSdfWriter writer;
      if (writer.Open(stream.Get(), kListFormatId, kListVersion)) writer.Close();
    }
  }
  int deleted = 0;
  LFindFile find;
  for (bool found = find.First(folder_, L"*.*"); found; found = find.Next()) {
    if (find.IsDotEntry() || find.IsFolder() || _wcsicmp(find.Name(), kListName) == 0) continue;
    wchar_t path[L_TEXT_BUFFER];
    if (!JoinPath(path, folder_, find.Name())) continue;
    bool used = false;
    {
      Locked lock(&entryLock_);
      for (ANMediaCacheEntry* e = entries_; e && !used; e = e->next) used = wcscmp(e->cached, path) == 0;
    }
    // Files named by a current entry are kept, and those that cannot be removed, such as held
    // ones, are not counted.
    if (!used && RemoveFile(path)) ++deleted;
  }
  return deleted;
}
