/*
 * Keeps decoded sound in a folder of numbered slots, each with raw float samples, a waveform of
 * peaks and a description. A process-wide table under one lock counts the references to each slot;
 * when the last one goes, the files are deleted unless the slot is kept or its source file is
 * unchanged. A sink fills a new slot and writes the description only as it is destroyed, so it
 * must be gone before the sound is opened for reading. The reader holds a reference of its own for
 * its lifetime.
 */
#include "audio/LAudioCache.h"

#include <windows.h>

#include <cwchar>
#include <new>

#include "audio/LAudioTask.h"
#include "gen/LComPtr.h"
#include "gen/LFile.h"
#include "gen/LFileStream.h"
#include "gen/LPath.h"
#include "gen/LSdf.h"

namespace {

constexpr int kSlots = 65536;
// A count that reaches this value sticks: acquiring no longer raises it and releasing no longer
// lowers it, so the slot stays for the rest of the run instead of being freed too early.
constexpr uint16_t kSaturated = 65534;
constexpr const wchar_t* kExtensions[] = {L".aud", L".grf", L".audinfo"};
constexpr uint64_t kSpareBytes = 104857600;  // 100 MB left free beside the sound

// Content tags of ".audinfo" and the slot flag each sets.
constexpr struct {
  uint16_t tag;
  int32_t flag;
} kContentTags[] = {{32, 0x2},   {53, 0x4},   {64, 0x8},    {112, 0x20}, {128, 0x10},
                    {144, 0x40}, {160, 0x80}, {192, 0x200}, {208, 0x400}};

// The arrays are indexed by slot. count holds references, kept blocks deletion at the last
// release, and onDisk marks a number as used by files even when nothing refers to it, so that it
// is not handed out again.
struct LCacheSlots {
  CRITICAL_SECTION lock;
  uint16_t count[kSlots];
  uint8_t kept[kSlots];
  uint8_t onDisk[kSlots];
  int32_t flags[kSlots];
  wchar_t folder[L_PATH_UNITS];
  bool scanned;

  LCacheSlots() : count(), kept(), onDisk(), flags(), folder(), scanned(false) { InitializeCriticalSection(&lock); }
};

LCacheSlots& Slots() {
  static LCacheSlots* const slots = new LCacheSlots;
  return *slots;
}

class LCacheLock {
 public:
  LCacheLock() { EnterCriticalSection(&Slots().lock); }
  ~LCacheLock() { LeaveCriticalSection(&Slots().lock); }
  LCacheLock(const LCacheLock&) = delete;
  LCacheLock& operator=(const LCacheLock&) = delete;
};

// Called under the lock.
void ChooseDefaultFolder() {
  LCacheSlots& s = Slots();
  if (s.folder[0]) return;
  wchar_t temp[L_PATH_UNITS];
  GetLongTempFolder(temp);
  if (!temp[0]) return;
  JoinPath(s.folder, temp, L"KestrovaAudioCache");
  CreateFolder(s.folder);
}

// The slot a cache file's base name stands for, or L_CACHE_NO_SLOT.
uint16_t SlotOfName(const wchar_t* path) {
  wchar_t base[L_PATH_UNITS];
  wchar_t name[L_PATH_UNITS];
  GetFileNameOfPath(name, path);
  GetFileBaseName(name, base);
  if (!base[0]) return L_CACHE_NO_SLOT;
  uint32_t value = 0;
  for (const wchar_t* p = base; *p; ++p) {
    // Testing value before the multiplication keeps it at 655359 or less, so a long row of digits
    // cannot overflow.
    if (*p < L'0' || *p > L'9' || value >= kSlots) return L_CACHE_NO_SLOT;
    value = value * 10 + uint32_t(*p - L'0');
  }
  return value < L_CACHE_NO_SLOT ? uint16_t(value) : L_CACHE_NO_SLOT;
}

struct LCacheInfo {
  int32_t rate = 0;
  int32_t channels = 0;
  int32_t flags = 0;
  bool hasSource = false;
  wchar_t sourcePath[L_PATH_UNITS] = {};
  int64_t sourceSize = -1;
  int64_t sourceTime = 0;
};

// On false, info still holds whatever was read before the failure; ScanFolder uses the flags
// regardless, while the other callers report failure.
bool ReadInfoFile(const wchar_t* path, LCacheInfo* info) {
  LComPtr<LFileReadStream> stream(new LFileReadStream);
  if (!stream || !stream->Open(path, L_RETRY_MOVE_MS)) return false;
  LSdfReader reader;
  if (!reader.Open(stream.Get(), L_AUDIO_CACHE_INFO_FORMAT)) return false;
  for (LSdfChildIterator it(reader); it.IsValid(); it.Next()) {
    switch (it.chunk.tag) {
      case L_AUDINFO_RATE:
        if (!it.chunk.ReadInt32(&info->rate)) info->rate = 0;
        break;
      case L_AUDINFO_CHANNELS:
        if (!it.chunk.ReadInt32(&info->channels)) info->channels = 0;
        break;
      case L_AUDINFO_SOURCE:
        info->hasSource = true;
        for (LSdfChildIterator field(reader, it.chunk); field.IsValid(); field.Next()) {
          int32_t time32 = 0;
          switch (field.chunk.tag) {
            case L_AUDINFO_SOURCE_PATH:
              if (!field.chunk.ReadString(info->sourcePath)) info->sourcePath[0] = 0;
              break;
            case L_AUDINFO_SOURCE_TIME32:
              // The 32-bit time only fills in while no 64-bit one has been read, and the 64-bit
              // one overwrites it, so their order in the file does not matter.
              if (field.chunk.ReadInt32(&time32) && !info->sourceTime) info->sourceTime = time32;
              break;
            case L_AUDINFO_SOURCE_SIZE:
              if (!field.chunk.Read64(&info->sourceSize)) info->sourceSize = -1;
              break;
            case L_AUDINFO_SOURCE_TIME64:
              if (!field.chunk.Read64(&info->sourceTime)) info->sourceTime = 0;
              break;
            default: break;
          }
        }
        break;
      default:
        for (const auto& content : kContentTags)
          if (content.tag == it.chunk.tag) info->flags |= content.flag;
        break;
    }
  }
  // A description without its trailer was never finished by its writer.
  const bool ok = reader.IsOk();
  return reader.Close() && ok;
}

// The slot's description names a source file whose size and time still
// match, so the decoded sound is worth keeping for the next import of it.
bool SourceStillMatches(uint16_t index) {
  wchar_t path[L_PATH_UNITS];
  GetAudioCacheFilePath(index, L".audinfo", path);
  LCacheInfo info;
  // The descriptions WriteInfo makes have no source section, so a slot left as the sink wrote it
  // fails here and is deleted at its last release unless kept.
  if (!PathExists(path) || !ReadInfoFile(path, &info) || !info.hasSource || !info.sourcePath[0]) return false;
  if (!PathExists(info.sourcePath)) return false;
  return int64_t(GetFileSizeByName(info.sourcePath)) == info.sourceSize &&
         int64_t(GetFileModifiedTime(info.sourcePath)) == info.sourceTime;
}

void DeleteSlotFiles(uint16_t index) {
  for (const wchar_t* extension : kExtensions) {
    wchar_t path[L_PATH_UNITS];
    GetAudioCacheFilePath(index, extension, path);
    if (!path[0]) continue;
    // DeleteFileW refuses read-only files, so the attribute is cleared first.
    SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path);
  }
}

// Marks the slots of the ".aud" files already in the folder, once.
void ScanFolder() {
  wchar_t folder[L_PATH_UNITS];
  {
    LCacheLock lock;
    if (Slots().scanned) return;
    // Set before the walk, so another thread that comes now returns without waiting; TakeFreeSlot
    // looks for the file itself and still avoids numbers in use.
    Slots().scanned = true;
    ChooseDefaultFolder();
    wcscpy(folder, Slots().folder);
  }
  LFindFile find;
  for (find.First(folder, L"*.aud"); find.IsOpen(); find.Next()) {
    if (find.IsDotEntry() || find.IsFolder()) continue;
    const uint16_t index = SlotOfName(find.Name());
    if (index >= L_CACHE_NO_SLOT) continue;
    wchar_t info[L_PATH_UNITS];
    GetAudioCacheFilePath(index, L".audinfo", info);
    LCacheInfo parsed;
    ReadInfoFile(info, &parsed);
    LCacheLock lock;
    Slots().onDisk[index] = 1;
    Slots().flags[index] = parsed.flags;
  }
}

// Returns the lowest free slot with one reference, which the caller must release.
uint16_t TakeFreeSlot() {
  for (uint32_t i = 0; i < L_CACHE_NO_SLOT; ++i) {
    uint16_t index = uint16_t(i);
    {
      LCacheLock lock;
      LCacheSlots& s = Slots();
      if (s.count[index] || s.onDisk[index]) continue;
      // Claiming under the lock, before the disk is looked at, keeps two threads from getting the
      // same slot.
      s.count[index] = 1;
      s.onDisk[index] = 1;
    }
    // Another run of the program may share the folder: never take over a
    // file that appeared after the scan.
    wchar_t path[L_PATH_UNITS];
    GetAudioCacheFilePath(index, L".aud", path);
    if (!PathExists(path)) return index;
    LCacheLock lock;
    // onDisk stays set, so later searches pass over this number without touching the disk.
    Slots().count[index] = 0;
  }
  return L_CACHE_NO_SLOT;
}

// Writes one slot: samples go to .aud as they come, the peaks of each group to .grf, and the
// destructor adds the last short group and the description. framesOut is filled only there, so its
// target must outlive the sink.
class LAudioCacheSink : public LSampleSink {
 public:
  LAudioCacheSink(int32_t rate, int channels, uint16_t* slotHandle, int32_t* framesOut)
      : LSampleSink(rate, channels),
        framesOut_(framesOut) {
    slot_ = AllocateCacheSlot();
    if (slot_ == L_CACHE_NO_SLOT) {
      SetStatus(L_STREAM_NULL);
      return;
    }
    // The handle takes a second reference, so the slot survives the sink's own release.
    if (slotHandle) AssignCacheSlot(slotHandle, slot_);
    wchar_t path[L_PATH_UNITS];
    GetAudioCacheFilePath(slot_, L".aud", path);
    const bool samples = aud_.Recreate(path);
    GetAudioCacheFilePath(slot_, L".grf", path);
    const bool waveform = grf_.Recreate(path);
    if (!samples || !waveform) SetStatus(L_STREAM_NULL);
    ClearGroup();
  }

  ~LAudioCacheSink() override {
    if (slot_ == L_CACHE_NO_SLOT) return;
    if (grouped_ > 0) WriteGroup();
    if (framesOut_) *framesOut_ = framesWritten_;
    if (!WriteInfo()) SetStatus(L_STREAM_NULL);
    // Both files are closed before the release, which may delete them.
    aud_.Close();
    grf_.Close();
    ReleaseCacheSlot(slot_);
  }

  void Write(const float* samples, int frames) override {
    if (frames <= 0 || Status() != L_STREAM_GOOD) return;
    const int channels = Channels();
    const uint64_t bytes = uint64_t(frames) * channels * sizeof(float);
    if (bytes > UINT32_MAX || aud_.Write(samples, uint32_t(bytes)) != bytes) SetStatus(L_STREAM_NULL);
    framesWritten_ += frames;
    for (int f = 0; f < frames; ++f) {
      for (int c = 0; c < channels; ++c) {
        const float v = samples[size_t(f) * channels + c];
        if (v > high_[c]) high_[c] = v;
        if (v < low_[c]) low_[c] = v;
      }
      // The group count carries over between calls, so the groups do not depend on how the samples
      // are split into blocks.
      if (++grouped_ == L_CACHE_WAVEFORM_GROUP) WriteGroup();
    }
  }

 private:
  void ClearGroup() {
    grouped_ = 0;
    // Starting from 0 keeps high at or above zero and low at or below it, even for a group whose
    // samples share one sign.
    for (int c = 0; c < 256; ++c) high_[c] = low_[c] = 0;
  }

  void WriteGroup() {
    uint8_t record[512];
    const int channels = Channels();
    for (int c = 0; c < channels; ++c) {
      // The low peak is negated before it is stored: a high of 0.5 and a low of -1 give 127 and
      // 255.
      record[2 * c] = CacheWaveformByte(high_[c]);
      record[2 * c + 1] = CacheWaveformByte(-low_[c]);
    }
    if (grf_.Write(record, uint32_t(2 * channels)) != uint32_t(2 * channels)) SetStatus(L_STREAM_NULL);
    ClearGroup();
  }

  bool WriteInfo() {
    wchar_t path[L_PATH_UNITS];
    GetAudioCacheFilePath(slot_, L".audinfo", path);
    LComPtr<LFileWriteStream> stream(new LFileWriteStream);
    if (!stream || !stream->File().Recreate(path)) return false;
    LSdfWriter writer;
    return writer.Open(stream.Get(), L_AUDIO_CACHE_INFO_FORMAT, L_AUDIO_CACHE_INFO_VERSION) &&
           writer.WriteInt32(L_AUDINFO_RATE, Rate()) && writer.WriteInt32(L_AUDINFO_CHANNELS, Channels()) &&
           writer.Close();
  }

  LFile aud_;
  LFile grf_;
  int grouped_ = 0;
  float high_[256];
  float low_[256];
  uint16_t slot_ = L_CACHE_NO_SLOT;
  int32_t* framesOut_;
};

class LAudioCacheReader : public LSampleStream {
 public:
  LAudioCacheReader(const wchar_t* path, int32_t rate, int channels)
      : LSampleStream(rate, channels, L_PEAK_FLOAT),
        frameBytes_(uint32_t(Channels()) * sizeof(float)) {
    slot_ = SlotOfName(path);
    // Taken before the file is opened, so that a release elsewhere cannot delete the sound in
    // between. A path whose name is not a slot number is read without a reference.
    if (slot_ != L_CACHE_NO_SLOT) AcquireCacheSlot(slot_);
    if (!file_.OpenForRead(path, L_RETRY_MOVE_MS)) {
      SetStatus(L_STREAM_CANNOT_OPEN);
      return;
    }
    // Part of a frame at the end is dropped: 80004 bytes of stereo are 10000 frames. The division
    // needs at least one channel, which OpenAudioCacheFile checks beforehand.
    const uint64_t frames = file_.GetSize() / frameBytes_;
    length_ = frames > INT32_MAX ? INT32_MAX : int32_t(frames);
  }
  ~LAudioCacheReader() override {
    file_.Close();
    if (slot_ != L_CACHE_NO_SLOT) ReleaseCacheSlot(slot_);
  }

  void Read(float* dst, int frames) override {
    const int channels = Channels();
    // Each pass handles one stretch: silence before frame 0, file data, or silence past the end.
    // From position -10 with length 50, a request for 100 frames gives 10 silent, 50 read and 40
    // silent.
    while (frames > 0) {
      int run = frames;
      bool data = false;
      if (position_ < 0) {
        run = int(-int64_t(position_) < run ? -int64_t(position_) : run);
      } else if (file_.IsOpen() && position_ < length_) {
        run = int(int64_t(length_) - position_ < run ? int64_t(length_) - position_ : run);
        data = true;
      }
      if (data) {
        const uint32_t want = uint32_t(run) * frameBytes_;
        const uint32_t got = file_.Read(dst, want);
        // A file cut short under us reads as silence from where it ended.
        if (got < want) memset(reinterpret_cast<uint8_t*>(dst) + got, 0, want - got);
      } else {
        ZeroSampleFrames(channels, dst, run);
      }
      dst += size_t(run) * channels;
      position_ += run;
      frames -= run;
    }
  }
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return length_; }
  void Seek(int32_t frame) override {
    position_ = frame;
    if (!file_.IsOpen()) return;
    // position_ keeps the frame asked for, while the file is placed within its bounds, so reading
    // from a negative position finds the file at 0 when the silence ends.
    const int32_t at = frame < 0 ? 0 : frame > length_ ? length_ : frame;
    file_.SeekTo(uint64_t(at) * frameBytes_);
  }

 private:
  LFile file_;
  uint32_t frameBytes_;
  int32_t length_ = 0;
  int32_t position_ = 0;
  uint16_t slot_ = L_CACHE_NO_SLOT;
};

}  // namespace

void SetAudioCacheFolder(const wchar_t* folder) {
  LCacheLock lock;
  LCacheSlots& s = Slots();
  s.folder[0] = 0;
  // The next AllocateCacheSlot scans the new folder. Reference counts and kept marks carry over
  // unchanged.
  s.scanned = false;
  for (int i = 0; i < kSlots; ++i) s.onDisk[i] = 0, s.flags[i] = 0;
  if (folder && folder[0]) {
    wcsncpy(s.folder, folder, L_PATH_UNITS - 1);
    s.folder[L_PATH_UNITS - 1] = 0;
    CreateFolder(s.folder);
  } else {
    ChooseDefaultFolder();
  }
}

void GetAudioCacheFolder(wchar_t* folder260) {
  LCacheLock lock;
  ChooseDefaultFolder();
  wcscpy(folder260, Slots().folder);
}

// Slot 12 with .aud becomes 12.aud in the cache folder, the form SlotOfName reads back. The path
// is empty for an index that stands for no slot. Takes the lock itself.
void GetAudioCacheFilePath(uint16_t index, const wchar_t* extension, wchar_t* path260) {
  path260[0] = 0;
  if (index >= L_CACHE_NO_SLOT) return;
  wchar_t folder[L_PATH_UNITS];
  GetAudioCacheFolder(folder);
  wchar_t name[16];
  FormatStringW(16, name, L"%d", int(index));
  JoinPathWithSuffix(path260, folder, name, extension);
}

void AcquireCacheSlot(uint16_t index) {
  if (index >= L_CACHE_NO_SLOT) return;
  LCacheLock lock;
  if (Slots().count[index] < kSaturated) ++Slots().count[index];
}

void ReleaseCacheSlot(uint16_t index) {
  if (index >= L_CACHE_NO_SLOT) return;
  {
    LCacheLock lock;
    LCacheSlots& s = Slots();
    if (!s.folder[0]) return;
    if (s.count[index] >= 2) {
      if (s.count[index] < kSaturated) --s.count[index];
      return;
    }
    s.count[index] = 0;
    if (s.kept[index]) return;
  }
  // The source check and the deletion run outside the lock, so other threads need not wait for the
  // disk.
  if (SourceStillMatches(index)) return;
  DeleteSlotFiles(index);
  LCacheLock lock;
  // A new reference may have come while the files went; its holder keeps
  // the marks.
  if (Slots().count[index] == 0) {
    Slots().onDisk[index] = 0;
    Slots().flags[index] = 0;
  }
}

uint16_t AllocateCacheSlot() {
  ScanFolder();
  uint16_t index = TakeFreeSlot();
  if (index != L_CACHE_NO_SLOT) return index;
  // Numbers can run out through files nothing refers to any more; cleaning removes those and
  // clears their marks, then the search runs once more.
  CleanCache();
  return TakeFreeSlot();
}

void AssignCacheSlot(uint16_t* handle, uint16_t index) {
  // The new slot is acquired before the old one is released; the other way round, assigning a
  // handle its own slot could drop the count to zero and delete the files.
  AcquireCacheSlot(index);
  const uint16_t old = *handle;
  *handle = index;
  ReleaseCacheSlot(old);
}

void SetCacheSlotKept(uint16_t index, bool kept) {
  if (index >= L_CACHE_NO_SLOT) return;
  LCacheLock lock;
  Slots().kept[index] = kept ? 1 : 0;
}

uint16_t GetCacheSlotCount(uint16_t index) {
  if (index >= L_CACHE_NO_SLOT) return 0;
  LCacheLock lock;
  return Slots().count[index];
}

int32_t GetCacheSlotFlags(uint16_t index) {
  if (index >= L_CACHE_NO_SLOT) return 0;
  LCacheLock lock;
  return Slots().flags[index];
}

// First removes slots whose description exists but whose samples or waveform do not, then the
// files of slots neither referenced nor kept. Unlike ReleaseCacheSlot it does not ask whether the
// source still matches, so sounds held for a later import go as well.
void CleanCache() {
  wchar_t folder[L_PATH_UNITS];
  GetAudioCacheFolder(folder);
  if (!folder[0]) return;
  LFindFile find;
  for (find.First(folder, L"*.audinfo"); find.IsOpen(); find.Next()) {
    const uint16_t index = SlotOfName(find.Name());
    if (find.IsDotEntry() || find.IsFolder() || index >= L_CACHE_NO_SLOT) continue;
    bool whole = true;
    for (const wchar_t* extension : kExtensions) {
      wchar_t path[L_PATH_UNITS];
      GetAudioCacheFilePath(index, extension, path);
      whole = whole && PathExists(path);
    }
    if (!whole) DeleteSlotFiles(index);
  }
  for (const wchar_t* extension : kExtensions) {
    wchar_t pattern[16];
    FormatStringW(16, pattern, L"*%s", extension);
    for (find.First(folder, pattern); find.IsOpen(); find.Next()) {
      const uint16_t index = SlotOfName(find.Name());
      if (find.IsDotEntry() || find.IsFolder() || index >= L_CACHE_NO_SLOT) continue;
      {
        LCacheLock lock;
        if (Slots().count[index] || Slots().kept[index]) continue;
      }
      // "*.aud" also finds ".audinfo" names: delete only the exact extension.
      wchar_t path[L_PATH_UNITS];
      GetAudioCacheFilePath(index, extension, path);
      wchar_t name[L_PATH_UNITS];
      GetFileNameOfPath(name, path);
      if (_wcsicmp(name, find.Name()) != 0) continue;
      SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(path);
      LCacheLock lock;
      // Looked at again because the slot may have been acquired while the file was being deleted.
      if (!Slots().count[index]) Slots().onDisk[index] = 0;
    }
  }
}

// Only an exact 0 gives 0, so faint sound stays distinct from silence: 0.001 comes to 0.255 and is
// raised to 1, while 0.5 gives 127.
uint8_t CacheWaveformByte(float value) {
  if (value == 0) return 0;
  if (value >= 1) return 255;
  const int byte = int(value * 255);
  return byte < 1 ? 1 : uint8_t(byte);
}

LSampleSinkRef CreateAudioCacheSink(int32_t rate, int channels, uint16_t* slotHandle, int32_t* framesOut) {
  return LSampleSinkRef::FromPointer(new LAudioCacheSink(rate, channels, slotHandle, framesOut));
}

LResult CacheStreamToSlot(LCancelCheck& progress, const LSampleStreamRef& stream, uint16_t* slotHandle,
                          int32_t* framesOut) {
  wchar_t folder[L_PATH_UNITS];
  GetAudioCacheFolder(folder);
  const uint64_t frames = uint64_t(stream->GetLength() > 0 ? stream->GetLength() : 0);
  // Ten seconds of stereo at 44100 need 441000 x 2 x 4 = 3528000 bytes, plus the spare space.
  const uint64_t needed = frames * stream->Channels() * sizeof(float) + kSpareBytes;
  uint64_t freeKb = 0;
  // If the free space cannot be found out, the conversion goes ahead.
  if (QueryFreeDiskSpaceKB(folder, &freeKb) && needed > freeKb * 1024) {
    AssignCacheSlot(slotHandle, L_CACHE_NO_FILE);
    return L_FAILED;
  }
  LAudioTask task;
  task.source = stream;
  LResult result = L_FAILED;
  {
    task.target = CreateAudioCacheSink(stream->Rate(), stream->Channels(), slotHandle, framesOut);
    if (!task.target.IsBad()) result = RunAudioTask(progress, task);
    // The sink writes the description when its last handle goes.
    task.target.Reset();
  }
  // Half a sound in the cache would pass for the whole one.
  if (result != L_DONE) AssignCacheSlot(slotHandle, L_CACHE_NO_FILE);
  return result;
}

bool ReadAudioCacheInfo(const wchar_t* path, int32_t* rate, int32_t* channels) {
  LCacheInfo info;
  const bool read = ReadInfoFile(path, &info);
  *rate = info.rate;
  *channels = info.channels;
  return read && info.rate > 0 && info.channels > 0;
}

LSampleStreamRef OpenAudioCacheFile(const wchar_t* path) {
  wchar_t info[L_PATH_UNITS];
  // The format appends to the extension: 12.aud becomes 12.audinfo.
  FormatStringW(int(L_PATH_UNITS), info, L"%sinfo", path);
  int32_t rate = 0, channels = 0;
  if (!ReadAudioCacheInfo(info, &rate, &channels) || channels > 255) {
    return LSampleStreamRef::Error(L_STREAM_NO_CACHE_INFO);
  }
  return LSampleStreamRef::FromPointer(new LAudioCacheReader(path, rate, channels));
}
