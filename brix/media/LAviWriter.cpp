/*
 * Writes one video stream and an optional audio stream into an AVI file that can grow past its
 * first RIFF segment by adding AVIX segments. The formats are set first, WriteHeader reserves a
 * zeroed header, packets follow through WritePacket, and Close goes back to fill in what is only
 * known at the end. Chunks pass through WriteChunk, which starts segments and flushes indexes
 * before it appends, then records the chunk in its stream's index. The index, segment and size
 * arithmetic relies on position_, so it has to grow by exactly what was written. WriteHeader,
 * WritePacket and Close share one lock.
 */
#include "media/LAviWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "LMuxMath.h"
#include "gen/LMemory.h"
#include "media/LMuxFileStream.h"

namespace {

// Packs the first character into the lowest byte, so that a little-endian write puts the four into
// the file in reading order; "RIFF" becomes 0x46464952.
constexpr uint32_t Id(const char (&text)[5]) {
  return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
         uint32_t(uint8_t(text[3])) << 24;
}

// Content size of a super index chunk: 24 bytes of fixed fields plus kSuperBytes. The two have to
// agree, which takes 1000 entries of 16 bytes; otherwise WriteHeaderRegion misses its reserved
// size.
constexpr uint32_t kIndxBytes = 16024;
constexpr uint32_t kSuperBytes = L_AVI_SUPER_ENTRIES * 16;
constexpr uint32_t kKeyFlag = 16;
constexpr uint32_t kNotKey = 0x80000000u;

// Little-endian bytes built in memory, written in one piece.
class LeBuilder {
 public:
  void U16(uint32_t v) {
    bytes_.push_back(uint8_t(v));
    bytes_.push_back(uint8_t(v >> 8));
  }
  void U32(uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  void U64(uint64_t v) {
    U32(uint32_t(v));
    U32(uint32_t(v >> 32));
  }
  void Bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
  }
  void Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  const std::vector<uint8_t>& Data() const { return bytes_; }
  size_t Size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

// Holds the critical section for a scope, so that early returns release it too.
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

LAviWriter::LAviWriter(LMuxFileStream* stream) : LContainerWriter(stream) { InitializeCriticalSection(&lock_); }

// Close has to run first, because it still writes out the pending index entries held in the arrays
// freed here. free accepts null, so a writer that was never started passes through as well.
LAviWriter::~LAviWriter() {
  Close();
  for (Stream* s : {&video_, &audio_}) {
    free(s->index);
    free(s->super);
    s->index = nullptr;
    s->super = nullptr;
  }
  DeleteCriticalSection(&lock_);
}

// Returns the stream's index, 0, or -1 when refused. The negated comparison also turns away NaN. A
// rate of 25 gives a duration of 400000 units of 100 ns.
int32_t LAviWriter::SetVideoFormat(const BITMAPINFOHEADER& header, double fps) {
  if (hasVideo_ || !(fps >= 0.01) || fps > 1000000) return -1;
  const int64_t duration = int64_t(std::llround(10000000.0 / fps));
  if (duration <= 0) return -1;
  LRational rate = lmux::DoubleToRational(fps, 1001000);
  if (rate.num <= 0 || rate.den <= 0) return -1;
  videoFormat_ = header;
  // biSize becomes the length of the "strf" chunk, and WriteHeaderRegion copies just this
  // structure into it, so a larger size from the caller must not survive.
  videoFormat_.biSize = sizeof(BITMAPINFOHEADER);
  video_.rate = uint32_t(rate.num);
  video_.scale = uint32_t(rate.den);
  frameDuration100ns_ = duration;
  hasVideo_ = true;
  return 0;
}

// Returns the stream's index, 1, or -1 when refused. The structure must be followed by its cbSize
// extra bytes, since they are copied with it.
int32_t LAviWriter::SetAudioFormat(const WAVEFORMATEX* format) {
  if (hasAudio_ || !format || format->nChannels == 0 || format->nSamplesPerSec == 0 || format->nBlockAlign == 0)
    return -1;
  const size_t bytes = sizeof(WAVEFORMATEX) + format->cbSize;
  audioFormat_.assign(reinterpret_cast<const uint8_t*>(format), reinterpret_cast<const uint8_t*>(format) + bytes);
  sampleRate_ = format->nSamplesPerSec;
  blockAlign_ = format->nBlockAlign;
  blockSize_ = 0;
  // For MP3 with a stated block size, WriteAudio regroups packets into chunks of that size. A
  // blockSize_ of 0 turns this off, and each packet becomes its own chunk.
  if (format->wFormatTag == WAVE_FORMAT_MPEGLAYER3 && format->cbSize >= MPEGLAYER3_WFX_EXTRA_BYTES) {
    const auto* mp3 = reinterpret_cast<const MPEGLAYER3WAVEFORMAT*>(format);
    blockSize_ = mp3->nBlockSize;
    block_.assign(blockSize_, 0);
    blockFill_ = 0;
  }
  hasAudio_ = true;
  return 1;
}

// Counts all the bytes WriteHeaderRegion produces, up to and including the 12-byte head of the
// first "movi" list. Video alone with a 40-byte format takes 16256. WriteHeader and Close must get
// the same result, so the formats have to be set before the header is written.
uint32_t LAviWriter::ReservedHeaderSize() const {
  const uint32_t strf = videoFormat_.biSize;
  if (!hasAudio_) return strf + 16216;
  return strf + uint32_t(audioFormat_.size() - sizeof(WAVEFORMATEX)) + 32350;
}

bool LAviWriter::WriteHeader() {
  Locked locked(&lock_);
  if (headerWritten_ || !hasVideo_ || closed_ || !stream_ || !stream_->IsOpen())
    return Fail(L"The AVI file cannot be started.");
  for (Stream* s : {&video_, &audio_}) {
    s->index = static_cast<IndexEntry*>(AllocGuarded(L_AVI_INDEX_ENTRIES, sizeof(IndexEntry)));
    s->super = static_cast<SuperEntry*>(AllocGuarded(L_AVI_SUPER_ENTRIES, sizeof(SuperEntry)));
    if (!s->index || !s->super) return Fail(L"Out of memory for the AVI index.");
    memset(s->index, 0, L_AVI_INDEX_ENTRIES * sizeof(IndexEntry));
    memset(s->super, 0, kSuperBytes);
  }
  // The zeros hold the header's place until Close overwrites them. Since the space includes the
  // head of the "movi" list, the first chunk can follow directly.
  const std::vector<uint8_t> zeros(ReservedHeaderSize(), 0);
  if (!stream_->WriteAll(zeros.data(), uint32_t(zeros.size()))) return FailWrite(L"Could not write the AVI header.");
  position_ = zeros.size();
  riffStart_ = 0;
  headerWritten_ = true;
  return true;
}

// Ends the current segment by noting where its size field lies and what belongs there, then starts
// an AVIX segment. Its two sizes are written as 0 and patched in Close.
bool LAviWriter::BeginSegment() {
  segments_.push_back({riffStart_ + 4, position_ - riffStart_ - 8});
  riffStart_ = position_;
  LeBuilder b;
  b.U32(Id("RIFF"));
  b.U32(0);
  b.U32(Id("AVIX"));
  b.U32(Id("LIST"));
  b.U32(0);
  b.U32(Id("movi"));
  if (!stream_->WriteAll(b.Data().data(), uint32_t(b.Size()))) return FailWrite(L"Could not write the AVI file.");
  position_ += b.Size();
  return true;
}

// Makes room for the next chunk; nextBytes must include the chunk's 8-byte head and its padding.
// The first segment is the one that carries "idx1", and leaving it turns legacyIndex_ off for
// good.
bool LAviWriter::CheckSegment(uint32_t nextBytes) {
  if (legacyIndex_) {
    // The space "idx1" would need if the coming chunk were added: 16 bytes for each entry, that
    // chunk's included, and 8 for the head. With 99 entries so far this is 1608.
    const uint64_t legacyBytes = 16 * uint64_t(legacyEntries_.size() + 1) + 8;
    if (position_ + nextBytes + legacyBytes <= L_AVI_FIRST_LIMIT) return true;
    if (!WriteLegacyIndex()) return false;
    legacyIndex_ = false;
    return BeginSegment();
  }
  if (position_ - riffStart_ + nextBytes > L_AVI_SEGMENT_LIMIT) return BeginSegment();
  return true;
}

// The "movi" list of the first segment ends where "idx1" begins, so the position is kept for
// WriteHeaderRegion before anything is written.
bool LAviWriter::WriteLegacyIndex() {
  firstMoviEnd_ = position_;
  LeBuilder b;
  b.U32(Id("idx1"));
  b.U32(uint32_t(16 * legacyEntries_.size()));
  for (const LegacyEntry& e : legacyEntries_) {
    b.U32(e.id);
    b.U32(e.flags);
    b.U32(e.position);
    b.U32(e.size);
  }
  if (!stream_->WriteAll(b.Data().data(), uint32_t(b.Size()))) return FailWrite(L"Could not write the AVI index.");
  position_ += b.Size();
  legacyEntries_.clear();
  legacyEntries_.shrink_to_fit();
  return true;
}

bool LAviWriter::WriteStandardIndex() {
  // Both streams' pending indexes go out together.
  for (int n = 0; n < (hasAudio_ ? 2 : 1); ++n) {
    Stream& s = n == 0 ? video_ : audio_;
    if (!s.indexCount) continue;
    if (s.superCount >= L_AVI_SUPER_ENTRIES) {
      indexFull_ = true;
      return Fail(L"The AVI index is full.");
    }
    LeBuilder b;
    b.U32(n == 0 ? Id("ix00") : Id("ix01"));
    // 24 bytes of fields, then 8 for each entry. Three entries give a chunk size of 48, while the
    // super entry records 56 because it counts the chunk head too.
    b.U32(8 * s.indexCount + 24);
    b.U16(2);
    b.Bytes("\0\1", 2);
    b.U32(s.indexCount);
    b.U32(n == 0 ? Id("00dc") : Id("01wb"));
    b.U64(s.indexBase);
    b.U32(0);
    b.Bytes(s.index, size_t(s.indexCount) * sizeof(IndexEntry));
    const uint64_t at = position_;
    if (!stream_->WriteAll(b.Data().data(), uint32_t(b.Size()))) return FailWrite(L"Could not write the AVI index.");
    position_ += b.Size();
    // Close needs these positions if the file never leaves its first segment and the chunks have
    // to be renamed to "JUNK".
    ixChunks_.push_back(at);
    SuperEntry& entry = s.super[s.superCount++];
    entry.offset = at;
    entry.size = uint32_t(b.Size());
    // Video duration counts chunks, dropped frames included; audio duration counts blocks of
    // blockAlign_ bytes.
    entry.duration = n == 0 ? s.indexCount : uint32_t(s.indexBytes / std::max<uint32_t>(blockAlign_, 1));
    s.indexCount = 0;
    s.indexBytes = 0;
    // The super table has no slot left, so WritePacket refuses packets from now on. The loop still
    // goes on to the audio stream's pending entries.
    if (s.superCount >= L_AVI_SUPER_ENTRIES) indexFull_ = true;
  }
  return true;
}

// WriteChunk has to make sure there is a free slot and a valid indexBase before this is called.
bool LAviWriter::AddIndexEntry(int n, uint64_t position, uint32_t size, bool key) {
  Stream& s = n == 0 ? video_ : audio_;
  IndexEntry& entry = s.index[s.indexCount++];
  // Offsets point at the data behind the 8-byte chunk head, so the chunk that set the base gets
  // offset 8. The legacy entry below stores the position of the head itself, counted from the
  // start of the file.
  entry.offset = uint32_t(position - s.indexBase + 8);
  entry.size = size | (n == 0 && !key ? kNotKey : 0);
  if (n == 1) s.indexBytes += size;
  if (legacyIndex_) {
    legacyEntries_.push_back(
        {n == 0 ? Id("00dc") : Id("01wb"), (n == 1 || key) ? kKeyFlag : 0, uint32_t(position), size});
  }
  return true;
}

bool LAviWriter::WriteChunk(uint32_t id, const uint8_t* data, uint32_t size, int n, bool key) {
  // Chunks start on even offsets, so odd data gets one zero byte behind it, while the size field
  // keeps the real length. Five bytes of data take 8 + 6 = 14 in the file.
  const uint32_t padded = size + (size & 1);
  if (!CheckSegment(8 + padded)) return false;
  Stream& s = n == 0 ? video_ : audio_;
  // A full standard index, or one whose base is too far behind for 32-bit
  // offsets, is written out first; a new one starts at this chunk.
  if (s.indexCount == L_AVI_INDEX_ENTRIES || (s.indexCount && position_ + 8 + padded - s.indexBase > UINT32_MAX)) {
    if (indexFull_) return Fail(L"The AVI index is full.");
    if (!WriteStandardIndex()) return false;
  }
  if (indexFull_) return Fail(L"The AVI index is full.");
  if (!s.indexCount) s.indexBase = position_;
  const uint64_t at = position_;
  const uint8_t pad = 0;
  if (!stream_->WriteLe32(id) || !stream_->WriteLe32(size) || (size && !stream_->WriteAll(data, size)) ||
      ((size & 1) && !stream_->WriteAll(&pad, 1)))
    return FailWrite(L"Could not write a packet.");
  position_ += 8 + padded;
  s.chunks += 1;
  s.bytes += size;
  s.largestChunk = std::max(s.largestChunk, size);
  return AddIndexEntry(n, at, size, key);
}

// Converts the packet's time to a frame number by using scale/rate as the time base. With one
// chunk written and a frame due at number 3, two empty chunks are added and the frame becomes
// chunk 3, counted from 0. A time at or behind the count adds nothing, and the frame is simply
// appended.
bool LAviWriter::WriteVideo(LEncodedPacket* packet) {
  int64_t time = packet->pts != L_NO_PACKET_TIME ? packet->pts : packet->dts;
  if (time != L_NO_PACKET_TIME) {
    const LRational base = {int32_t(video_.scale), int32_t(video_.rate)};
    if (packet->timeBase.num != base.num || packet->timeBase.den != base.den) {
      const LRational from = packet->timeBase.num > 0 && packet->timeBase.den > 0 ? packet->timeBase : LRational{1, 1};
      time = lmux::RescaleTime(time, from, base);
    }
    // Skipped times become dropped frames, so that later frames keep their
    // place in time.
    while (int64_t(video_.chunks) < time)
      if (!WriteChunk(Id("00dc"), nullptr, 0, 0, false)) return false;
  }
  return WriteChunk(Id("00dc"), packet->data, packet->size, 0, (packet->flags & L_PACKET_KEY) != 0);
}

// Between calls blockFill_ stays below blockSize_. With blocks of 400 bytes and 300 waiting, a
// packet of 250 completes one chunk with its first 100 bytes and leaves 150 for later.
bool LAviWriter::WriteAudio(LEncodedPacket* packet) {
  if (!blockSize_) return WriteChunk(Id("01wb"), packet->data, packet->size, 1, true);
  const uint8_t* data = packet->data;
  uint32_t left = packet->size;
  while (left) {
    const uint32_t take = std::min(left, blockSize_ - blockFill_);
    memcpy(block_.data() + blockFill_, data, take);
    blockFill_ += take;
    data += take;
    left -= take;
    if (blockFill_ == blockSize_) {
      blockFill_ = 0;
      if (!WriteChunk(Id("01wb"), block_.data(), blockSize_, 1, true)) return false;
    }
  }
  return true;
}

bool LAviWriter::WritePacket(LEncodedPacket* packet, int32_t streamIndex) {
  Locked locked(&lock_);
  if (!packet || !hasVideo_ || (streamIndex != 0 && streamIndex != 1) || (streamIndex == 1 && !hasAudio_))
    return Fail(L"A packet for a stream that does not exist.");
  if (!headerWritten_ || closed_ || !stream_->IsOpen()) return Fail(L"The AVI file is not open.");
  if (indexFull_) return Fail(L"The AVI index is full.");
  if (HasFailed()) return false;
  // An empty video chunk stands for a dropped frame, so an empty packet is accepted without
  // writing one.
  if (packet->size == 0) return true;
  return streamIndex == 0 ? WriteVideo(packet) : WriteAudio(packet);
}

// Builds the whole header in memory and puts it over the reserved zeros. It needs the final
// counts, the super tables and firstMoviEnd_, so Close calls it after the indexes are out.
bool LAviWriter::WriteHeaderRegion() {
  const bool legacy = legacyIndex_;
  const uint32_t reserved = ReservedHeaderSize();
  const uint32_t strf = videoFormat_.biSize;
  const uint32_t audioExtra = hasAudio_ ? uint32_t(audioFormat_.size() - sizeof(WAVEFORMATEX)) : 0;
  // "idx1" always ends the first segment, after its "movi" list.
  const uint64_t moviEnd = firstMoviEnd_;
  LeBuilder b;
  b.U32(Id("RIFF"));
  b.U32(uint32_t(segments_.empty() ? position_ - 8 : segments_[0].size));
  b.U32(Id("AVI "));
  b.U32(Id("LIST"));
  // The "hdrl" list spans the reserved space without the 12-byte RIFF head, the 12-byte "movi"
  // head and its own 8 bytes of id and size.
  b.U32(reserved - 32);
  b.U32(Id("hdrl"));
  b.U32(Id("avih"));
  b.U32(56);
  b.U32(uint32_t(frameDuration100ns_ / 10));
  b.U32(0);
  b.U32(2);
  b.U32(0x10810);
  b.U32(0);
  b.U32(0);
  b.U32(hasAudio_ ? 2 : 1);
  b.U32(0x100000);
  b.U32(uint32_t(videoFormat_.biWidth));
  // A negative biHeight marks a top-down bitmap; the header takes the plain height.
  b.U32(uint32_t(std::abs(videoFormat_.biHeight)));
  b.Zeros(16);

  auto superIndex = [&](const Stream& s, uint32_t chunkId) {
    // In a file of a single segment the super index is labelled as filler but keeps its size, so
    // the layout is the same either way.
    b.U32(legacy ? Id("JUNK") : Id("indx"));
    b.U32(kIndxBytes);
    b.U16(4);
    b.Bytes("\0\0", 2);
    b.U32(s.superCount);
    b.U32(chunkId);
    b.Zeros(12);
    b.Bytes(s.super, kSuperBytes);
  };

  b.U32(Id("LIST"));
  b.U32(strf + 16108);
  b.U32(Id("strl"));
  b.U32(Id("strh"));
  b.U32(56);
  b.U32(Id("vids"));
  b.U32(videoFormat_.biCompression);
  b.U32(0);
  b.U32(0);
  b.U32(0);
  b.U32(video_.scale);
  b.U32(video_.rate);
  b.U32(0);
  b.U32(video_.chunks > UINT32_MAX ? UINT32_MAX : uint32_t(video_.chunks));
  b.U32(video_.largestChunk + 8);
  b.U32(0);
  b.U32(0);
  b.Zeros(8);
  b.U32(Id("strf"));
  b.U32(strf);
  b.Bytes(&videoFormat_, sizeof videoFormat_);
  superIndex(video_, Id("00dc"));

  if (hasAudio_) {
    const uint64_t blocks = audio_.bytes / blockAlign_;
    b.U32(Id("LIST"));
    b.U32(audioExtra + 16126);
    b.U32(Id("strl"));
    b.U32(Id("strh"));
    b.U32(56);
    b.U32(Id("auds"));
    b.U32(0);
    b.U32(0);
    b.U32(0);
    b.U32(0);
    // Scale and rate together give blocks per second. With 4-byte blocks and 192000 bytes a second
    // that is 48000, and the length below is counted in the same blocks.
    b.U32(blockAlign_);
    b.U32(reinterpret_cast<const WAVEFORMATEX*>(audioFormat_.data())->nAvgBytesPerSec);
    b.U32(0);
    b.U32(blocks > UINT32_MAX ? UINT32_MAX : uint32_t(blocks));
    b.U32(audio_.largestChunk + 8);
    b.U32(0);
    b.U32(blockAlign_);
    b.Zeros(8);
    b.U32(Id("strf"));
    b.U32(audioExtra + 18);
    b.Bytes(audioFormat_.data(), 18 + audioExtra);
    superIndex(audio_, Id("01wb"));
  }
  b.U32(Id("LIST"));
  b.U32(uint32_t(moviEnd - (reserved - 12) - 8));
  b.U32(Id("movi"));
  // A header of another length would overwrite the first chunk or leave a gap before it, so
  // nothing is written then.
  if (b.Size() != reserved) return Fail(L"The AVI header does not fit its space.");
  if (!stream_->SeekTo(0) || !stream_->WriteAll(b.Data().data(), uint32_t(b.Size())))
    return FailWrite(L"Could not write the AVI header.");
  return true;
}

// Finishes the file; the order matters. Pending audio and indexes are appended while position_ is
// still the end of the file, and only then does the code seek back to patch. A second call, such
// as the destructor's, does no work.
bool LAviWriter::Close() {
  Locked locked(&lock_);
  if (closed_) return !HasFailed();
  closed_ = true;
  if (!headerWritten_ || !hasVideo_ || !video_.index || !stream_ || !stream_->IsOpen()) return false;
  if (stream_->HasFailed()) return FailWrite(L"Could not write the AVI file.");
  // The sound short of a whole block at the end is written as a shorter
  // last chunk rather than dropped.
  if (blockFill_ && !HasFailed() && !indexFull_) {
    const uint32_t rest = blockFill_;
    blockFill_ = 0;
    if (!WriteChunk(Id("01wb"), block_.data(), rest, 1, true)) return false;
  }
  if (!WriteStandardIndex()) return false;
  if (legacyIndex_ && !WriteLegacyIndex()) return false;
  // The last segment ends here, after its indexes, so its size covers them. From this point
  // segments_ has at least one entry.
  segments_.push_back({riffStart_ + 4, position_ - riffStart_ - 8});
  if (legacyIndex_) {
    // A file that stayed below the first limit is a plain AVI file: its
    // standard indexes become filler that older readers skip.
    for (uint64_t at : ixChunks_)
      if (!stream_->SeekTo(at) || !stream_->WriteLe32(Id("JUNK"))) return FailWrite(L"Could not write the AVI index.");
  }
  if (!WriteHeaderRegion()) return false;
  for (size_t i = 1; i < segments_.size(); ++i) {
    const Segment& segment = segments_[i];
    // Segment 0 has its sizes in the header region, so the loop starts at 1. The list's size field
    // lies 12 bytes behind the RIFF one, and its value is 12 smaller because it leaves out "AVIX",
    // "LIST" and the field itself.
    if (!stream_->SeekTo(segment.sizePosition) || !stream_->WriteLe32(uint32_t(segment.size)) ||
        !stream_->SeekTo(segment.sizePosition + 12) || !stream_->WriteLe32(uint32_t(segment.size - 12)))
      return FailWrite(L"Could not write the AVI file.");
  }
  return true;
}
