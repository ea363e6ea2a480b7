// The packet index in memory and in its file, and the search over it.
#include "media/LVideoPacketIndex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gen/LCancelCheck.h"
#include "gen/LComPtr.h"
#include "gen/LFile.h"
#include "gen/LFileStream.h"
#include "gen/LMemory.h"
#include "gen/LMemoryReader.h"
#include "gen/LSdf.h"

// Holds a growable array of packet entries, finds entries in it by decode time or byte position,
// and moves it to and from a structured file. Loading tries two container formats in turn, then
// lets the document version choose between a packed blob and the older layout of one group per
// entry; both paths feed Append, and the result is checked before it is accepted. Saving writes
// only the packed layout. Loading empties the index first and again on failure or cancellation, so
// a caller gets a whole index or an empty one. The search needs its keys in rising order, which
// loading enforces for decode times.
LVideoPacketIndex::~LVideoPacketIndex() { free(entries_); }

bool LVideoPacketIndex::CopyFrom(const LVideoPacketIndex& other) {
  // Without this test a self-copy would lose everything, as Clear sets the shared count to 0
  // before it is read.
  if (&other == this) return true;
  // Emptying first means a failed Reserve leaves an empty index, not the old entries.
  Clear();
  if (!Reserve(other.count_)) return false;
  if (other.count_) std::memcpy(static_cast<void*>(entries_), other.entries_, other.count_ * sizeof(LVideoPacketEntry));
  count_ = other.count_;
  durationMs = other.durationMs;
  return true;
}

// Only ever lowers the count; the block, its capacity and durationMs stay as they are.
void LVideoPacketIndex::Truncate(uint32_t count) {
  if (count < count_) count_ = count;
}

// Keeps the allocated block, so refilling up to the same capacity needs no new allocation.
void LVideoPacketIndex::Clear() {
  count_ = 0;
  durationMs = 0;
}

bool LVideoPacketIndex::Reserve(size_t n) {
  if (n <= capacity_) return true;
  // Counts and entry numbers are 32-bit, so a larger block could not be addressed.
  if (n > UINT32_MAX) return false;
  if (!GrowBlockGuarded(&entries_, count_, n)) return false;
  capacity_ = n;
  return true;
}

bool LVideoPacketIndex::Append(const LVideoPacketEntry& entry) {
  if (count_ == UINT32_MAX) return false;
  // Doubling keeps the number of regrowths small; the count + 1 term matters when capacity is 0,
  // where doubling gives 0. From empty, the capacity goes 1, 2, 4, 8.
  if (count_ == capacity_ && !Reserve(std::max<size_t>(capacity_ * 2, size_t(count_) + 1))) return false;
  entries_[count_++] = entry;
  return true;
}

void LVideoPacketIndex::ShrinkToFit() {
  if (capacity_ == count_) return;
  if (count_ == 0) {
    free(entries_);
    entries_ = nullptr;
    capacity_ = 0;
    return;
  }
  // A refused copy keeps the larger block, which is as good.
  if (GrowBlockGuarded(&entries_, count_, count_)) capacity_ = count_;
}

// Searching.

uint32_t FindIndexEntry(const LVideoPacketIndex& index, int64_t value, int mode) {
  const uint32_t count = index.Count();
  // An empty index also answers 0, so the caller has to check Count before using the result as an
  // entry number.
  if (count == 0) return 0;
  const bool byPosition = (mode & L_FIND_BY_POSITION) != 0;
  auto key = [&](uint32_t i) { return byPosition ? index[i].position : index[i].dts; };
  // The first entry past value; the one before it is the last at or before.
  uint32_t low = 0;
  // With decode times 0, 40, 80, 120 and value 90, middle 2 (80) moves low to 3, then middle 3
  // (120) moves high to 3. The loop ends with low 3, and the answer is entry 2. Among equal
  // positions, the last one is found.
  uint32_t high = count;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (key(middle) <= value)
      low = middle + 1;
    else
      high = middle;
  }
  // Signed 64-bit, so that low 0 gives -1 instead of wrapping; a value before the first entry is
  // then answered with entry 0.
  int64_t i = int64_t(low) - 1;
  if (i < 0) i = 0;
  // The backward search wins if both flags are set. It stops at entry 0 even when that is no key
  // entry.
  if (mode & L_FIND_KEY_AT_OR_BEFORE) {
    while (i > 0 && !index[uint32_t(i)].key) --i;
  } else if (mode & L_FIND_KEY_AFTER) {
    while (i < int64_t(count) && !index[uint32_t(i)].key) ++i;
  }
  // The forward search runs to count when no key entry follows; the last entry is returned then,
  // key or not.
  if (i >= int64_t(count)) i = count - 1;
  return uint32_t(i);
}

// The file.

namespace {

constexpr uint32_t kCancelEvery = 4096;

// Writes 25 bytes, low byte first: decode time, presentation time, position, key flag.
// ReadEntriesBlob reads the fields in this same order, so the two must change together.
void PackEntry(const LVideoPacketEntry& entry, uint8_t* out) {
  auto put64 = [](uint8_t* p, int64_t value) {
    for (int b = 0; b < 8; ++b) p[b] = uint8_t(uint64_t(value) >> (8 * b));
  };
  put64(out, entry.dts);
  put64(out + 8, entry.pts);
  put64(out + 16, entry.position);
  out[24] = entry.key ? 1 : 0;
}

// The raw bytes of a value chunk of exactly n bytes, whatever its value type
// (the older writer stored the times as bytes and the position as a number).
bool ReadExactChunk(LSdfChunk& chunk, void* out, size_t n) {
  if (chunk.type == L_SDF_GROUP || chunk.size != n || !chunk.reader) return false;
  return chunk.reader->MoveTo(chunk.position) && chunk.reader->ReadExact(out, n);
}

// One entry of the older layout: tag 7 the two times (required), tag 8 the
// position, tag 9 the key flag.
bool ReadOldEntry(LSdfReader& reader, const LSdfChunk& group, LVideoPacketEntry* entry) {
  // Times are required and may appear once. Position and key may be absent, leaving the entry's
  // initial values, and a repeated one overwrites the earlier.
  bool haveTimes = false;
  for (LSdfChildIterator it(reader, group); it.IsValid(); it.Next()) {
    uint8_t bytes[16];
    switch (it.chunk.tag) {
      case L_PACKET_INDEX_OLD_TIMES: {
        if (haveTimes || !ReadExactChunk(it.chunk, bytes, 16)) return false;
        LMemoryReader r;
        r.Init(bytes, 16);
        entry->dts = r.ReadI64LE();
        entry->pts = r.ReadI64LE();
        haveTimes = true;
        break;
      }
      case L_PACKET_INDEX_OLD_POSITION: {
        if (!ReadExactChunk(it.chunk, bytes, 8)) return false;
        LMemoryReader r;
        r.Init(bytes, 8);
        entry->position = r.ReadI64LE();
        break;
      }
      case L_PACKET_INDEX_OLD_KEY:
        if (!ReadExactChunk(it.chunk, bytes, 1)) return false;
        entry->key = bytes[0] != 0;
        break;
      default: break;
    }
  }
  return haveTimes && reader.IsOk();
}

LResult ReadEntriesBlob(LSdfChunk& chunk, LCancelCheck& cancel, LVideoPacketIndex* index) {
  // A size that is no whole number of entries means a damaged or foreign blob, refused before
  // anything is read.
  if (chunk.type != L_SDF_BLOB || chunk.size % L_PACKET_ENTRY_BYTES != 0) return L_FAILED;
  const uint64_t count = chunk.size / L_PACKET_ENTRY_BYTES;
  if (count > UINT32_MAX || !index->Reserve(size_t(count))) return L_FAILED;
  if (!chunk.reader->MoveTo(chunk.position)) return L_FAILED;
  uint8_t block[L_PACKET_ENTRY_BYTES * 256];
  for (uint64_t done = 0; done < count;) {
    // Reads go in blocks of up to 256 entries; 600 entries are read as 256, 256 and 88.
    const size_t n = size_t(std::min<uint64_t>(256, count - done));
    if (!chunk.reader->ReadExact(block, n * L_PACKET_ENTRY_BYTES)) return L_FAILED;
    LMemoryReader r;
    r.Init(block, n * L_PACKET_ENTRY_BYTES);
    for (size_t i = 0; i < n; ++i) {
      LVideoPacketEntry entry;
      entry.dts = r.ReadI64LE();
      entry.pts = r.ReadI64LE();
      entry.position = r.ReadI64LE();
      const uint8_t key = r.ReadU8();
      // The writer stores only 0 or 1 here, so any other value shows that the data is not what it
      // should be.
      if (key > 1) return L_FAILED;
      entry.key = key == 1;
      if (!index->Append(entry)) return L_FAILED;
    }
    done += n;
    // True when this block reached or crossed a multiple of 4096. At done 4096 the remainder 0 is
    // below 256, so cancel is asked; at 4352 the remainder is 256, so it is not.
    if (done % kCancelEvery < n && cancel.IsCancelled()) return L_CANCELLED;
  }
  return L_DONE;
}

LResult ReadEntriesOld(LSdfReader& reader, const LSdfChunk& group, LCancelCheck& cancel, LVideoPacketIndex* index) {
  uint32_t seen = 0;
  for (LSdfChildIterator it(reader, group); it.IsValid(); it.Next()) {
    if (it.chunk.tag != L_PACKET_INDEX_OLD_ENTRY) continue;
    if (it.chunk.type != L_SDF_GROUP) return L_FAILED;
    LVideoPacketEntry entry;
    if (!ReadOldEntry(reader, it.chunk, &entry)) return L_FAILED;
    if (!index->Append(entry)) return L_FAILED;
    // Counts entries accepted, not chunks visited, so skipped tags do not affect how often cancel
    // is asked.
    if (++seen % kCancelEvery == 0 && cancel.IsCancelled()) return L_CANCELLED;
  }
  return reader.IsOk() ? L_DONE : L_FAILED;
}

// Reads the document whose header the reader has accepted.
LResult ReadDocument(LSdfReader& reader, bool oldLayout, LCancelCheck& cancel, LVideoPacketIndex* index) {
  bool haveCount = false;
  bool haveDuration = false;
  bool haveEntries = false;
  int32_t count = 0;
  int32_t duration = 0;
  // Chunks may come in any order, since the count is compared with the entries only after the
  // loop. Unknown tags are skipped.
  for (LSdfChildIterator it(reader); it.IsValid(); it.Next()) {
    switch (it.chunk.tag) {
      case L_PACKET_INDEX_COUNT:
        if (haveCount || !it.chunk.ReadInt32(&count) || count < 0) return L_FAILED;
        haveCount = true;
        break;
      case L_PACKET_INDEX_DURATION:
        if (haveDuration || !it.chunk.ReadInt32(&duration) || duration < 0) return L_FAILED;
        haveDuration = true;
        break;
      case L_PACKET_INDEX_ENTRIES: {
        if (haveEntries) return L_FAILED;
        haveEntries = true;
        LResult result = L_FAILED;
        if (oldLayout && it.chunk.type == L_SDF_GROUP)
          result = ReadEntriesOld(reader, it.chunk, cancel, index);
        else if (!oldLayout)
          result = ReadEntriesBlob(it.chunk, cancel, index);
        // Passes L_CANCELLED on unchanged, so that cancelling is not mistaken for a bad file.
        if (result != L_DONE) return result;
        break;
      }
      default: break;
    }
  }
  // The iterator also stops on a read error, so the reader's state is what tells a complete walk
  // from a broken one. A missing duration is accepted and stays 0.
  if (!reader.IsOk() || !haveCount) return L_FAILED;
  // The current layout's array holds exactly the counted entries; the older
  // one may hold more, which are ignored. Fewer than counted is a file cut
  // short either way.
  if (oldLayout ? index->Count() < uint32_t(count) : index->Count() != uint32_t(count)) return L_FAILED;
  // The search relies on decode times that rise from entry to entry; an
  // index without them was not written by the scan.
  for (uint32_t i = 0; i < uint32_t(count); ++i)
    if ((*index)[i].dts == L_INDEX_NO_TIME || (i > 0 && (*index)[i].dts <= (*index)[i - 1].dts)) return L_FAILED;
  // Drops the surplus entries of an older file, which the time check above did not cover.
  index->Truncate(uint32_t(count));
  index->durationMs = duration;
  return L_DONE;
}

}  // namespace

LResult LoadVideoPacketIndex(LVideoPacketIndex* index, LCancelCheck& cancel, IStream* stream) {
  if (!index) return L_FAILED;
  index->Clear();
  if (!stream) return L_FAILED;
  LARGE_INTEGER zero{};
  ULARGE_INTEGER start{};
  // The document may begin partway into the stream, so the starting point is kept and each attempt
  // returns to it.
  if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &start))) return L_FAILED;
  LResult result = L_FAILED;
  for (int attempt = 0; attempt < 2 && result == L_FAILED; ++attempt) {
    const int32_t format = attempt == 0 ? L_PACKET_INDEX_FORMAT : L_PACKET_INDEX_OLD_FORMAT;
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(start.QuadPart);
    if (FAILED(stream->Seek(at, STREAM_SEEK_SET, nullptr))) break;
    LSdfReader reader;
    // Only a refused header leads to the second format. Once a header is accepted, every path
    // leaves the loop, so damaged contents are not retried.
    if (!reader.Open(stream, format)) continue;
    const uint16_t version = reader.DocumentVersion();
    if (version != L_PACKET_INDEX_VERSION && version != L_PACKET_INDEX_OLD_VERSION) break;
    index->Clear();
    result = ReadDocument(reader, version == L_PACKET_INDEX_OLD_VERSION, cancel, index);
    // A document that read well but fails to close counts as failed, and its entries are cleared
    // below.
    if (result == L_DONE && !reader.Close()) result = L_FAILED;
    break;
  }
  if (result != L_DONE) index->Clear();
  return result;
}

LResult LoadVideoPacketIndex(LVideoPacketIndex* index, LCancelCheck& cancel, const wchar_t* path) {
  if (!index) return L_FAILED;
  // Cleared here too, so the index is empty even when the file cannot be opened.
  index->Clear();
  if (!path) return L_FAILED;
  LComPtr<LFileReadStream> stream(new LFileReadStream);
  if (!stream || !stream->Open(path, L_RETRY_MOVE_MS)) return L_FAILED;
  return LoadVideoPacketIndex(index, cancel, stream.Get());
}

LResult SaveVideoPacketIndex(const LVideoPacketIndex& index, LCancelCheck& cancel, IStream* stream) {
  (void)cancel;
  // The count is stored as a signed 32-bit number, and ReadDocument refuses negative ones.
  if (!stream || index.Count() > uint32_t(INT32_MAX)) return L_FAILED;
  LSdfWriter writer;
  bool ok = writer.Open(stream, L_PACKET_INDEX_FORMAT, L_PACKET_INDEX_VERSION) &&
            writer.WriteInt32(L_PACKET_INDEX_COUNT, int32_t(index.Count())) &&
            writer.WriteInt32(L_PACKET_INDEX_DURATION, index.durationMs) &&
            writer.BeginChunk(L_PACKET_INDEX_ENTRIES, L_SDF_BLOB);
  uint8_t block[L_PACKET_ENTRY_BYTES * 256];
  // The first failed write clears ok, which ends this loop and skips the closing calls.
  for (uint32_t done = 0; ok && done < index.Count();) {
    const uint32_t n = std::min<uint32_t>(256, index.Count() - done);
    for (uint32_t i = 0; i < n; ++i) PackEntry(index[done + i], block + i * L_PACKET_ENTRY_BYTES);
    ok = writer.WriteRaw(block, n * L_PACKET_ENTRY_BYTES);
    done += n;
  }
  ok = ok && writer.EndChunk() && writer.Close();
  return ok ? L_DONE : L_FAILED;
}

LResult SaveVideoPacketIndex(const LVideoPacketIndex& index, LCancelCheck& cancel, const wchar_t* path) {
  if (!path) return L_FAILED;
  LResult result = L_FAILED;
  {
    // The inner scope releases this stream before the delete below, as Windows can refuse to
    // delete a file that is still open.
    LComPtr<LFileWriteStream> stream(new LFileWriteStream);
    if (!stream || !stream->File().RecreateWithRetry(path, L_RETRY_MOVE_MS)) return L_FAILED;
    result = SaveVideoPacketIndex(index, cancel, stream.Get());
  }
  // A file cut short by a failed write would be refused on the next load
  // anyway; removing it keeps the cache from holding it.
  if (result != L_DONE) DeleteFileRetry(L_RETRY_MOVE_MS, path);
  return result;
}
