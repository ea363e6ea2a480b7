// The packet index of a video file: for every video packet from the first
// key frame on, its decode time, presentation time, byte position and key
// flag, so that a reader can seek to any frame with one container seek and
// the decoding of one group of pictures (LFfmpegIndexedReader,
// media/LIndexedVideo.h).
//
// The index is built once by scanning the file (BuildVideoPacketIndex) and
// kept in the media cache as a tagged-chunk document (gen/LSdf.h), format
// id 15, document version 1:
//
//   tag 0  int32  entry count
//   tag 1  int32  duration in ms
//   tag 5  blob   count x 25 bytes, one packed entry each, little-endian:
//                 decode time (int64), presentation time (int64), byte
//                 position (int64), key flag (1 byte, 1 = key frame)
//
// The older layout (format id 1819698296, document version 0) keeps chunk 5
// as a group with one sub-chunk per entry: tag 6 holding tag 7 (16 bytes:
// decode and presentation time), tag 8 (8 bytes: position) and tag 9 (a
// byte: key). Loading reads both; saving writes the current one.
//
// An index file is outside input: a count or a length that does not agree
// with the file refuses the whole file (L_FAILED), so that the caller builds
// the index again instead of seeking with a damaged one.
#pragma once

#include <objidl.h>

#include <climits>
#include <cstddef>
#include <cstdint>

#include "gen/LResult.h"

class LCancelCheck;

// Times are in the time base of the video stream; a decode time of
// L_INDEX_NO_TIME means "not known".
constexpr int64_t L_INDEX_NO_TIME = INT64_MIN;

constexpr int32_t L_PACKET_INDEX_FORMAT = 15;
constexpr uint16_t L_PACKET_INDEX_VERSION = 1;
constexpr int32_t L_PACKET_INDEX_OLD_FORMAT = 1819698296;
constexpr uint16_t L_PACKET_INDEX_OLD_VERSION = 0;
constexpr size_t L_PACKET_ENTRY_BYTES = 25;

// Chunk tags of the index document.
enum : uint16_t {
  L_PACKET_INDEX_COUNT = 0,
  L_PACKET_INDEX_DURATION = 1,
  L_PACKET_INDEX_ENTRIES = 5,
  L_PACKET_INDEX_OLD_ENTRY = 6,
  L_PACKET_INDEX_OLD_TIMES = 7,
  L_PACKET_INDEX_OLD_POSITION = 8,
  L_PACKET_INDEX_OLD_KEY = 9,
};

// One packet in memory (the file packs it into 25 bytes).
struct LVideoPacketEntry {
  int64_t dts = L_INDEX_NO_TIME;
  int64_t pts = L_INDEX_NO_TIME;
  int64_t position = -1;
  bool key = false;
};

class LVideoPacketIndex {
 public:
  LVideoPacketIndex() = default;
  ~LVideoPacketIndex();
  LVideoPacketIndex(const LVideoPacketIndex&) = delete;
  LVideoPacketIndex& operator=(const LVideoPacketIndex&) = delete;

  // A copy of other's entries and duration; false (this index emptied) when
  // the memory for them is refused.
  bool CopyFrom(const LVideoPacketIndex& other);
  // Removes every entry (the capacity stays) and zeroes the duration.
  void Clear();
  // Room for n entries; refused under the large-block rule (gen/LMemory.h).
  bool Reserve(size_t n);
  // Appends one entry, growing to the larger of twice the capacity and the
  // count needed; false when the memory is refused.
  bool Append(const LVideoPacketEntry& entry);
  // Keeps the first count entries.
  void Truncate(uint32_t count);
  // Gives back the capacity beyond the count.
  void ShrinkToFit();

  uint32_t Count() const { return count_; }
  size_t Capacity() const { return capacity_; }
  const LVideoPacketEntry* Entries() const { return entries_; }
  const LVideoPacketEntry& operator[](uint32_t i) const { return entries_[i]; }
  LVideoPacketEntry& operator[](uint32_t i) { return entries_[i]; }

  int32_t durationMs = 0;

 private:
  LVideoPacketEntry* entries_ = nullptr;
  uint32_t count_ = 0;
  size_t capacity_ = 0;
};

// Reads an index file: L_DONE, L_CANCELLED or L_FAILED (missing or unreadable
// file, another format, counts or lengths that disagree with the file). On
// anything but L_DONE the index is left empty.
LResult LoadVideoPacketIndex(LVideoPacketIndex* index, LCancelCheck& cancel, const wchar_t* path);
// The same from a stream standing at the start of the document.
LResult LoadVideoPacketIndex(LVideoPacketIndex* index, LCancelCheck& cancel, IStream* stream);

// Writes the index as a version 1 document: L_DONE or L_FAILED (a file cut
// short by a failed write is removed).
LResult SaveVideoPacketIndex(const LVideoPacketIndex& index, LCancelCheck& cancel, const wchar_t* path);
LResult SaveVideoPacketIndex(const LVideoPacketIndex& index, LCancelCheck& cancel, IStream* stream);

// Scans the video file once with the FFmpeg libraries and fills index with
// its video packets from the first key frame on and the duration: L_DONE,
// L_CANCELLED or L_FAILED (the file cannot be opened, has no decodable video,
// or cannot be sought back to its start afterwards: such a file is converted
// first, see IndexOrConvertVideo). Status text and progress go to cancel.
struct LBuildIndexRequest {
  const wchar_t* videoPath = nullptr;
  LVideoPacketIndex* index = nullptr;
};
LResult BuildVideoPacketIndex(LCancelCheck& cancel, const LBuildIndexRequest& request);

// FindIndexEntry modes, combined as bits.
enum : int {
  L_FIND_KEY_AT_OR_BEFORE = 1,  // then walk back to the nearest key entry
  L_FIND_KEY_AFTER = 2,         // then walk forward to the next key entry
  L_FIND_BY_POSITION = 4,       // search byte positions instead of decode times
};
// The last entry whose decode time (or byte position) is at or before value,
// then moved to a key entry as the mode asks; clamped to 0 .. count - 1
// (0 for an empty index).
uint32_t FindIndexEntry(const LVideoPacketIndex& index, int64_t value, int mode);
