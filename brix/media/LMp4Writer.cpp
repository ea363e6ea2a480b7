/*
 * Writes an MP4 file holding up to one video and one audio track. Tracks are added first;
 * WriteHeader then puts down the file type and an open "mdat" box, and WritePacket appends packet
 * data to it while recording a Sample per packet in the track's table. Close patches the "mdat"
 * size and calls WriteMovie, which turns the sample tables into the "moov" index behind the media
 * data. Sample offsets, mdatPosition_ and mdatBytes_ tie these steps together, so the media bytes
 * must stay contiguous from the header to Close. The index is built in memory with BoxBuilder and
 * written in one pass.
 */
#include "media/LMp4Writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "LMuxMath.h"
#include "gen/LLog.h"
#include "gen/LMemory.h"
#include "media/LMuxFileStream.h"

namespace {

// Packs four characters with the first in the top byte, so that U32, which writes big-endian, puts
// the letters into the file in reading order: "avc1" becomes 0x61766331. The array type char[5]
// admits four characters plus the terminator and rejects other lengths at compile time.
constexpr uint32_t BoxTag(const char (&text)[5]) {
  return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
         uint32_t(uint8_t(text[3]));
}

// Upper limit for the bytes BuildChunks gathers in one chunk; a single larger sample still gets a
// chunk of its own.
constexpr uint32_t kMaxChunkBytes = 0xFFFFF;
constexpr uint32_t kMovieWritePiece = 65536;

// Boxes are built in memory; Begin/End pairs patch the sizes.
class BoxBuilder {
 public:
  void U8(uint32_t v) { bytes_.push_back(uint8_t(v)); }
  void U16(uint32_t v) {
    U8(v >> 8);
    U8(v);
  }
  void U24(uint32_t v) {
    U8(v >> 16);
    U16(v);
  }
  void U32(uint32_t v) {
    U16(v >> 16);
    U16(v);
  }
  void U64(uint64_t v) {
    U32(uint32_t(v >> 32));
    U32(uint32_t(v));
  }
  void Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  void Bytes(const uint8_t* data, size_t n) { bytes_.insert(bytes_.end(), data, data + n); }
  // The terminating zero is written too, as the handler name in "hdlr" must be null-terminated.
  void Text(const char* text) { Bytes(reinterpret_cast<const uint8_t*>(text), strlen(text) + 1); }
  // Returns an offset and not a pointer, because later appends may move the vector's storage. The
  // size stays zero until End is called with this offset; nested boxes must be ended before the
  // box around them, or the outer size misses their last bytes.
  size_t Begin(uint32_t type) {
    const size_t at = bytes_.size();
    U32(0);
    U32(type);
    return at;
  }
  // Version takes the top byte and flags the lower 24 bits, so flags must stay below 0x1000000 or
  // they would spill into the version.
  size_t BeginFull(uint32_t type, uint32_t version, uint32_t flags) {
    const size_t at = Begin(type);
    U32(version << 24 | flags);
    return at;
  }
  void Patch32(size_t at, uint32_t value) {
    bytes_[at] = uint8_t(value >> 24);
    bytes_[at + 1] = uint8_t(value >> 16);
    bytes_[at + 2] = uint8_t(value >> 8);
    bytes_[at + 3] = uint8_t(value);
  }
  // A box size counts its own 8-byte header, hence the distance from the size field itself to the
  // current end.
  void End(size_t at) { Patch32(at, uint32_t(bytes_.size() - at)); }
  // An MPEG-4 descriptor: the tag and a length in four 7-bit bytes, the
  // first three with bit 7 set.
  size_t BeginDescriptor(uint32_t tag) {
    U8(tag);
    const size_t at = bytes_.size();
    U32(0);
    return at;
  }
  void EndDescriptor(size_t at) {
    // Unlike a box size, a descriptor length leaves out the tag and the four length bytes. A
    // length of 300 is 2 * 128 + 44 and is stored as 80 80 82 2C.
    const uint32_t length = uint32_t(bytes_.size() - at - 4);
    bytes_[at] = uint8_t(0x80 | ((length >> 21) & 0x7F));
    bytes_[at + 1] = uint8_t(0x80 | ((length >> 14) & 0x7F));
    bytes_[at + 2] = uint8_t(0x80 | ((length >> 7) & 0x7F));
    bytes_[at + 3] = uint8_t(length & 0x7F);
  }
  void Matrix() {
    const uint32_t unity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (uint32_t v : unity) U32(v);
  }
  const std::vector<uint8_t>& Data() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// The NAL units of an Annex B run: start (after the start code) and length
// without trailing zero bytes.
struct NalUnit {
  // Points into the buffer given to SplitNalUnits, so a unit is valid just as long as that buffer.
  const uint8_t* data;
  uint32_t size;
  uint32_t codeStart;  // offset of the start code in the run
};

// The next start code (00 00 01) at or after from; size when none.
uint32_t FindStartCode(const uint8_t* data, uint32_t size, uint32_t from) {
  // Looks for the 01 byte with memchr and then checks the two bytes before it. For 00 00 00 01 the
  // hit is at 3 and the result is 1, so the extra leading zero of a four-byte start code lies
  // before the returned offset.
  uint32_t i = from;
  while (size >= 3 && i + 2 < size) {
    const void* hit = memchr(data + i + 2, 1, size - i - 2);
    if (!hit) return size;
    const uint32_t one = uint32_t(static_cast<const uint8_t*>(hit) - data);
    if (data[one - 1] == 0 && data[one - 2] == 0) return one - 2;
    // The next search starts at i + 2, one past the rejected 01 byte, so the loop makes progress
    // on every pass.
    i = one - 1;
  }
  return size;
}

// Cuts an Annex B run at its start codes. Bytes before the first start code are ignored, and a run
// without one yields an empty list.
std::vector<NalUnit> SplitNalUnits(const uint8_t* data, uint32_t size) {
  std::vector<NalUnit> units;
  uint32_t code = FindStartCode(data, size, 0);
  while (code < size) {
    const uint32_t begin = code + 3;
    uint32_t next = FindStartCode(data, size, begin);
    // Trimming zeros from the end removes padding and also the leading zero of a following
    // four-byte start code, which FindStartCode leaves at the end of this unit. A NAL unit cannot
    // itself end in a zero byte, so no payload is lost.
    uint32_t end = next;
    while (end > begin && data[end - 1] == 0) --end;
    // Steps back over the extra zero of a four-byte start code, so that a copy taken from
    // codeStart includes the whole code.
    const uint32_t codeStart = code > 0 && data[code - 1] == 0 ? code - 1 : code;
    // Empty units are dropped, which lets callers read data[0] of a unit without checking its
    // size.
    if (end > begin) units.push_back({data + begin, end - begin, codeStart});
    code = next;
  }
  return units;
}

bool StartsWithStartCode(const uint8_t* data, uint32_t size) {
  return (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) ||
         (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
}

// Reads the type from the first NAL byte, so the unit must not be empty: 0x67 gives 7 in H.264 and
// 0x40 gives 32 in HEVC. For H.264, type 6 (SEI) counts as well, so such a unit between SPS and
// PPS does not break the run that TakeParameterSets collects.
bool IsParameterSet(int32_t codec, const uint8_t* nal) {
  if (codec == L_MUX_CODEC_HEVC) {
    const int type = (nal[0] >> 1) & 0x3F;
    return type == 32 || type == 33 || type == 34;
  }
  const int type = nal[0] & 0x1F;
  return type == 6 || type == 7 || type == 8;
}

// Converts track ticks to milliseconds and rounds up, so that the movie duration does not cut off
// the last sample: 1024 ticks at 48000 are 21.3 ms and give 22. Zero or negative durations and a
// zero timescale give 0.
uint64_t MsRoundedUp(int64_t duration, uint32_t timescale) {
  if (duration <= 0 || !timescale) return 0;
  return (uint64_t(duration) * 1000 + timescale - 1) / timescale;
}

}  // namespace

LMp4Writer::LMp4Writer(LMuxFileStream* stream, const LMp4WriterSettings& settings)
    : LContainerWriter(stream),
      settings_(settings) {}

LMp4Writer::~LMp4Writer() {
  // Must come before the tables are freed, since Close may still write the index from them. After
  // an explicit Close this call does nothing more.
  Close();
  for (Track& track : tracks_) {
    free(track.privateData);
    free(track.samples);
  }
}

void LMp4Writer::VideoTiming(double fps, uint32_t* timescale, uint32_t* sampleDuration) {
  // The negated comparison also catches NaN, which would pass a plain "fps < 0.01" test.
  if (!(fps >= 0.01) || fps > 1000000) fps = 30.0;
  LRational step = lmux::DoubleToRational(1.0 / fps, 1001000);
  // A frame time that needs a large denominator is approximated again from the rate cut down to
  // two decimals, which keeps the timescale small.
  if (step.den > 65535) {
    fps = std::floor(fps * 100) * 0.01;
    step = lmux::DoubleToRational(1.0 / fps, 1001000);
  }
  if (step.num <= 0 || step.den <= 0) step = {1, 30};
  // Doubling keeps the timescale a multiple of the denominator, so the frame duration is a whole
  // number of ticks. A step of 1/30 grows from 30 to 15360, and each frame then lasts 512 ticks.
  uint64_t scale = uint64_t(step.den);
  while (scale < 10000) scale *= 2;
  *timescale = uint32_t(scale);
  *sampleDuration = uint32_t((scale * uint64_t(step.num) * 2 + uint64_t(step.den)) / (2 * uint64_t(step.den)));
}

int32_t LMp4Writer::AddVideoTrack(const LVideoFormat& format) {
  const int32_t codec = settings_.videoCodec;
  if (videoTrack_ >= 0 || trackCount_ >= 2) return -1;
  if (codec != L_MUX_CODEC_H264 && codec != L_MUX_CODEC_HEVC && codec != L_MUX_CODEC_MPEG4) return -1;
  const int32_t index = trackCount_++;
  Track& track = tracks_[index];
  track.kind = 0;
  track.entryCode = codec == L_MUX_CODEC_H264 ? BoxTag("avc1") : codec == L_MUX_CODEC_HEVC ? BoxTag("hev1") : BoxTag("mp4v");
  // Rounds odd sizes up to even ones: 1919 becomes 1920, and 1920 stays. Negative sizes count as
  // 0.
  track.width = (std::max(0, format.frameFormat.width) + 1) & ~1;
  track.height = (std::max(0, format.frameFormat.height) + 1) & ~1;
  VideoTiming(format.frameRate, &track.timescale, &track.sampleDuration);
  videoTrack_ = index;
  return index;
}

int32_t LMp4Writer::AddAudioTrack(int32_t sampleRate, int32_t channels, int32_t bitsPerSample) {
  if (audioTrack_ >= 0 || trackCount_ >= 2 || sampleRate <= 0 || channels <= 0 || channels > 255) return -1;
  const int32_t index = trackCount_++;
  Track& track = tracks_[index];
  track.kind = 1;
  track.entryCode = BoxTag("mp4a");
  track.sampleRate = sampleRate;
  track.channels = channels;
  track.bitsPerSample = bitsPerSample > 0 ? bitsPerSample : 16;
  // With the sample rate as timescale one tick is one audio sample, so a frame's duration equals
  // its sample count.
  track.timescale = uint32_t(sampleRate);
  track.samplesPerFrame = settings_.audioCodec == L_MUX_CODEC_MP3 ? 1152 : 1024;
  track.sampleDuration = track.samplesPerFrame;
  track.bitRate = settings_.audioBitRate;
  audioTrack_ = index;
  return index;
}

bool LMp4Writer::SetCodecPrivateData(int32_t index, const uint8_t* data, uint32_t size) {
  if (index < 0 || index >= trackCount_) return false;
  Track& track = tracks_[index];
  // The copy is made before the old data is freed, so a failed allocation leaves the track
  // unchanged and data may even point into the old block. A size of 0 clears the codec data.
  uint8_t* copy = nullptr;
  if (size) {
    copy = static_cast<uint8_t*>(AllocGuarded(size, 1));
    if (!copy) return Fail(L"Out of memory for the codec data.");
    memcpy(copy, data, size);
  }
  free(track.privateData);
  track.privateData = copy;
  track.privateSize = size;
  return true;
}

bool LMp4Writer::WriteFileType() {
  BoxBuilder box;
  const size_t at = box.Begin(BoxTag("ftyp"));
  box.U32(BoxTag("isom"));
  box.U32(512);
  box.U32(BoxTag("isom"));
  box.U32(BoxTag("iso2"));
  // The brand list depends on whether a video track exists, so tracks have to be added before
  // WriteHeader.
  if (videoTrack_ >= 0) {
    const int32_t codec = settings_.videoCodec;
    box.U32(codec == L_MUX_CODEC_H264 ? BoxTag("avc1") : codec == L_MUX_CODEC_HEVC ? BoxTag("hevc") : BoxTag("mpg4"));
  }
  box.U32(BoxTag("mp41"));
  box.End(at);
  if (!stream_->WriteAll(box.Data().data(), uint32_t(box.Data().size())))
    return FailWrite(L"Could not write the file header.");
  return true;
}

bool LMp4Writer::WriteHeader() {
  if (headerWritten_ || closed_ || !stream_ || !stream_->IsOpen()) return Fail(L"The MP4 file is not open.");
  if (!WriteFileType()) return false;
  // An empty 8-byte "free" box followed by an "mdat" header whose size is still zero. Close either
  // fills in the 32-bit size or overwrites all 16 bytes with one 64-bit header; the media data
  // starts at the same offset in both cases, so the recorded sample offsets stay right.
  const uint8_t boxes[16] = {0, 0, 0, 8, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 'm', 'd', 'a', 't'};
  const uint64_t freeAt = stream_->Tell();
  if (!stream_->WriteAll(boxes, sizeof boxes)) return FailWrite(L"Could not write the file header.");
  mdatPosition_ = freeAt + 8;
  headerWritten_ = true;
  return true;
}

// Copies the first unbroken run of parameter sets, start codes included, into the track's codec
// data. Finding none is no error: privateData stays null and WritePacket tries again at the next
// key packet. The track must be an element of tracks_, as its index is computed from its address.
bool LMp4Writer::TakeParameterSets(Track& track, const uint8_t* data, uint32_t size) {
  const std::vector<NalUnit> units = SplitNalUnits(data, size);
  size_t first = 0;
  while (first < units.size() && !IsParameterSet(settings_.videoCodec, units[first].data)) ++first;
  if (first == units.size()) return true;
  size_t last = first;
  while (last < units.size() && IsParameterSet(settings_.videoCodec, units[last].data)) ++last;
  const uint32_t begin = units[first].codeStart;
  const uint32_t end = last < units.size() ? units[last].codeStart
                                           : uint32_t(units[last - 1].data + units[last - 1].size - data);
  return SetCodecPrivateData(int32_t(&track - tracks_), data + begin, end - begin);
}

bool LMp4Writer::WriteSampleData(Track& track, const uint8_t* data, uint32_t size, uint32_t* written) {
  *written = 0;
  // Decides whether the packet carries start codes that must be replaced by lengths. Codec data
  // beginning with 1 is a ready configuration record, whose packets already hold lengths; other
  // codec data means Annex B. Without codec data the packet's own first bytes decide.
  const bool annexB = track.kind == 0 && settings_.videoCodec != L_MUX_CODEC_MPEG4 &&
                      ((track.privateData && track.privateSize && track.privateData[0] != 1) ||
                       (!track.privateData && StartsWithStartCode(data, size)));
  if (!annexB) {
    if (!stream_->WriteAll(data, size)) return false;
    *written = size;
    return true;
  }
  // Each start code is replaced by a 4-byte big-endian length, so the stored size can differ from
  // the packet size. Units of 10 and 20 bytes take 14 + 24 = 38 bytes, which is what written
  // reports for the sample table.
  for (const NalUnit& unit : SplitNalUnits(data, size)) {
    if (!stream_->WriteBe32(unit.size) || !stream_->WriteAll(unit.data, unit.size)) return false;
    *written += 4 + unit.size;
  }
  return true;
}

bool LMp4Writer::WritePacket(LEncodedPacket* packet, int32_t index) {
  if (!packet || index < 0 || index >= trackCount_) return Fail(L"A packet for a track that does not exist.");
  if (!headerWritten_ || closed_) return Fail(L"The MP4 file is not open.");
  if (HasFailed()) return false;
  // An empty packet is accepted without adding a sample, so it takes no time in the track either.
  if (packet->size == 0) return true;
  Track& track = tracks_[index];
  // This must run before the data is written, because WriteSampleData chooses the packet's layout
  // by the track's codec data.
  if (track.kind == 0 && (packet->flags & L_PACKET_KEY) && !track.privateData &&
      settings_.videoCodec != L_MUX_CODEC_MPEG4 && !TakeParameterSets(track, packet->data, packet->size))
    return false;

  const LRational trackBase = {1, int32_t(track.timescale)};
  // A packet without a usable time base is taken to count in whole seconds.
  const LRational packetBase = packet->timeBase.num > 0 && packet->timeBase.den > 0 ? packet->timeBase
                                                                                    : LRational{1, 1};
  int64_t pts = packet->pts == L_NO_PACKET_TIME ? L_NO_PACKET_TIME
                                                : lmux::RescaleTime(packet->pts, packetBase, trackBase);
  int64_t dts = packet->dts == L_NO_PACKET_TIME ? L_NO_PACKET_TIME
                                                : lmux::RescaleTime(packet->dts, packetBase, trackBase);
  // Audio ignores the packet times: frames are laid end to end, so gaps or jitter in the incoming
  // times do not reach the file.
  if (track.kind == 1) {
    pts = dts = track.audioPosition;
    track.audioPosition += track.sampleDuration;
  } else {
    // A single missing time is copied from the other one, giving a composition offset of 0 unless
    // the decoding time has to be raised below.
    if (dts == L_NO_PACKET_TIME) dts = pts;
    if (pts == L_NO_PACKET_TIME) pts = dts;
    // A packet without any time follows the previous one.
    if (dts == L_NO_PACKET_TIME)
      pts = dts = track.count ? track.samples[track.count - 1].dts + track.sampleDuration : 0;
  }
  // Decoding times must rise, or the durations between samples turn
  // negative; the presentation time stays where the encoder put it.
  if (track.count && dts <= track.samples[track.count - 1].dts) dts = track.samples[track.count - 1].dts + 1;

  if (packet->size > L_MP4_MAX_PACKET) {
    LogFormat(L"%s: %d", 0, L"PKT_SZ", int(packet->size));
    return Fail(L"A packet is too large for the MP4 writer.");
  }
  // The table is grown before the data is written, so running out of memory leaves no media bytes
  // without an entry. Starting from an empty table, the requested capacities are 2048, then 6144.
  if (track.count == track.capacity && !SetBlockCapacity(reinterpret_cast<void**>(&track.samples), &track.capacity,
                                                         track.count, track.count * 2 + 2048, sizeof(Sample)))
    return Fail(L"Out of memory for the MP4 sample table.");

  uint32_t written = 0;
  if (!WriteSampleData(track, packet->data, packet->size, &written)) return FailWrite(L"Could not write a packet.");
  Sample& sample = track.samples[track.count++];
  // The stream now stands behind the data, so the start is found by going back over the bytes
  // really written, not over packet->size.
  sample.offset = stream_->Tell() - written;
  sample.size = written;
  sample.chunk = 0;
  sample.samplesInChunk = 1;
  sample.dts = dts;
  // Negative when the decoding time was raised past the presentation time: a pts of 512 with a dts
  // moved to 513 gives -1. WriteMovie then picks the signed form of "ctts".
  sample.compositionOffset = pts - dts;
  if (sample.compositionOffset) track.hasCompositionOffsets = true;
  sample.key = (packet->flags & L_PACKET_KEY) ? 1 : 0;
  if (sample.key) ++track.keyCount;
  if (track.firstDts == L_NO_PACKET_TIME) track.firstDts = dts;
  // The last sample has no successor to measure against, so it is given the nominal duration. The
  // span is recomputed for each packet and thus includes gaps between the decoding times.
  track.duration = dts + track.sampleDuration - track.firstDts;
  track.totalBytes += written;
  mdatBytes_ += written;
  return true;
}

bool LMp4Writer::Close() {
  if (closed_) return !HasFailed();
  // Set before any writing, so that a second call, such as the one from the destructor, cannot
  // write the index twice.
  closed_ = true;
  if (!headerWritten_ || !stream_ || !stream_->IsOpen()) return false;
  // Derived from the counted bytes, not from the stream position, because the size patch below
  // moves the stream away from the end.
  const uint64_t end = mdatPosition_ + 8 + mdatBytes_;
  if (mdatBytes_ + 8 <= UINT32_MAX) {
    if (!stream_->SeekTo(mdatPosition_) || !stream_->WriteBe32(uint32_t(mdatBytes_ + 8)))
      return FailWrite(L"Could not finish the MP4 file.");
  } else {
    // The 8-byte "free" box before "mdat" becomes its 64-bit header.
    const uint64_t size = mdatBytes_ + 16;
    if (!stream_->SeekTo(mdatPosition_ - 8) || !stream_->WriteBe32(1) || !stream_->WriteBe32(BoxTag("mdat")) ||
        !stream_->WriteBe32(uint32_t(size >> 32)) || !stream_->WriteBe32(uint32_t(size)))
      return FailWrite(L"Could not finish the MP4 file.");
  }
  if (!stream_->SeekTo(end)) return FailWrite(L"Could not finish the MP4 file.");
  return WriteMovie();
}

namespace {

// The two lists run in parallel: counts[c] belongs to the chunk at offsets[c].
struct ChunkTable {
  std::vector<uint64_t> offsets;
  std::vector<uint32_t> counts;  // samples in each chunk
};

// Groups samples that lie back to back in the file. A new chunk starts where the other track's
// data comes between, or when the limit would be passed: adjacent samples of 500000 and 600000
// bytes make 1100000, above 1048575, and so go into two chunks.
ChunkTable BuildChunks(LMp4Writer::Sample* samples, uint32_t count) {
  ChunkTable table;
  uint64_t chunkEnd = 0;
  uint32_t chunkBytes = 0;
  for (uint32_t i = 0; i < count; ++i) {
    LMp4Writer::Sample& sample = samples[i];
    if (i == 0 || sample.offset != chunkEnd || uint64_t(chunkBytes) + sample.size > kMaxChunkBytes) {
      table.offsets.push_back(sample.offset);
      table.counts.push_back(0);
      chunkBytes = 0;
    }
    ++table.counts.back();
    chunkBytes += sample.size;
    chunkEnd = sample.offset + sample.size;
    // Taken after a possible push, so chunk numbers start at 1, as MP4 tables count them.
    sample.chunk = uint32_t(table.offsets.size());
  }
  return table;
}

void WriteEsds(BoxBuilder& box, uint32_t esId, uint32_t objectType, uint32_t maxRate, uint32_t averageRate,
               const uint8_t* info, uint32_t infoSize) {
  const size_t esds = box.BeginFull(BoxTag("esds"), 0, 0);
  const size_t es = box.BeginDescriptor(3);
  box.U16(esId);
  box.U8(0);
  const size_t config = box.BeginDescriptor(4);
  box.U8(objectType);
  box.U8(0x15);
  box.U24(0);
  box.U32(maxRate);
  box.U32(averageRate);
  // Without codec data the decoder-specific descriptor is left out altogether rather than written
  // empty.
  if (info && infoSize) {
    const size_t specific = box.BeginDescriptor(5);
    box.Bytes(info, infoSize);
    box.EndDescriptor(specific);
  }
  box.EndDescriptor(config);
  const size_t sl = box.BeginDescriptor(6);
  box.U8(2);
  box.EndDescriptor(sl);
  box.EndDescriptor(es);
  box.End(esds);
}

}  // namespace

// Writes the "moov" box from the tables in tracks_. The stream must already stand behind the media
// data. Movie, track and edit durations are in milliseconds, the movie timescale being 1000, while
// the media header and the sample tables count in the track's own timescale.
bool LMp4Writer::WriteMovie() {
  BoxBuilder box;
  const size_t moov = box.Begin(BoxTag("moov"));

  int32_t number = 0;
  uint64_t longest = 0;
  for (int32_t i = 0; i < trackCount_; ++i) {
    Track& track = tracks_[i];
    // Tracks without samples get no "trak" box and no number, so the numbers in the file run from
    // 1 without gaps. The loop below relies on the same test, which also ensures that samples[0]
    // and the last chunk exist there.
    track.number = track.count ? ++number : 0;
    if (track.count) longest = std::max(longest, MsRoundedUp(track.duration, track.timescale));
  }
  const uint64_t movieMs = durationKnown_ && duration_ > 0 ? uint64_t(duration_) : longest;

  // "mvhd" is written whatever the duration: a file without one has no
  // movie timescale and is refused by readers.
  const bool longMovie = movieMs >= 0xFFFFFFFFull;
  // Version 1 widens the times and the duration to 64 bits. The switch comes already at
  // 0xFFFFFFFF, since all ones in the 32-bit field mean an unknown duration.
  const size_t mvhd = box.BeginFull(BoxTag("mvhd"), longMovie ? 1 : 0, 0);
  if (longMovie) {
    box.U64(0);
    box.U64(0);
    box.U32(1000);
    box.U64(movieMs);
  } else {
    box.U32(0);
    box.U32(0);
    box.U32(1000);
    box.U32(uint32_t(movieMs));
  }
  box.U32(0x10000);
  box.U16(0x0100);
  box.Zeros(10);
  box.Matrix();
  box.Zeros(24);
  box.U32(uint32_t(number + 1));
  box.End(mvhd);

  for (int32_t i = 0; i < trackCount_; ++i) {
    Track& track = tracks_[i];
    if (!track.count) continue;
    const bool video = track.kind == 0;
    const uint64_t durationMs = MsRoundedUp(track.duration, track.timescale);
    const ChunkTable chunks = BuildChunks(track.samples, track.count);
    const size_t trak = box.Begin(BoxTag("trak"));

    const bool longTrack = durationMs > 0x7FFFFFFE;
    const size_t tkhd = box.BeginFull(BoxTag("tkhd"), longTrack ? 1 : 0, 3);
    if (longTrack) {
      box.U64(0);
      box.U64(0);
      box.U32(uint32_t(track.number));
      box.U32(0);
      box.U64(durationMs);
    } else {
      box.U32(0);
      box.U32(0);
      box.U32(uint32_t(track.number));
      box.U32(0);
      box.U32(uint32_t(durationMs));
    }
    box.Zeros(8);
    box.U16(0);
    box.U16(uint32_t(track.kind));
    box.U16(video ? 0 : 0x0100);
    box.U16(0);
    box.Matrix();
    // Width and height are 16.16 fixed-point numbers here, unlike the plain 16-bit values in the
    // sample entry.
    box.U32(video ? uint32_t(track.width) << 16 : 0);
    box.U32(video ? uint32_t(track.height) << 16 : 0);
    box.End(tkhd);

    const Sample& first = track.samples[0];
    const int64_t firstPts = first.dts + first.compositionOffset;
    // The sample tables hold only differences and so cannot express when the track starts; the
    // edit list does that. A first presentation time of 1024 at timescale 15360 gives a delay of
    // 66 ms.
    const int64_t delay = firstPts > 0 ? int64_t(uint64_t(firstPts) * 1000 / track.timescale) : 0;
    // The media time is signed, and -1 marks an empty edit, so the 32-bit form is kept to values
    // within the positive signed range.
    const bool longEdit = durationMs > 0x7FFFFFFE || uint64_t(delay) > 0x7FFFFFFE;
    const size_t edts = box.Begin(BoxTag("edts"));
    const size_t elst = box.BeginFull(BoxTag("elst"), longEdit ? 1 : 0, 0);
    auto entry = [&](uint64_t duration, int64_t mediaTime) {
      if (longEdit) {
        box.U64(duration);
        box.U64(uint64_t(mediaTime));
      } else {
        box.U32(uint32_t(duration));
        box.U32(uint32_t(int32_t(mediaTime)));
      }
      box.U32(0x10000);
    };
    if (delay > 0) {
      box.U32(2);
      // An empty edit holds the track back for the delay. The next entry starts at the first
      // sample's composition offset, because media time counts from that sample's decoding time as
      // zero.
      entry(uint64_t(delay), -1);
      entry(durationMs, first.compositionOffset);
    } else {
      box.U32(1);
      // A track that begins before zero skips ahead instead: with a first decoding time of -1024,
      // playback starts at media time 1024, which is time zero of the packets.
      entry(durationMs + uint64_t(delay), track.firstDts < 0 ? -track.firstDts : 0);
    }
    box.End(elst);
    box.End(edts);

    const size_t mdia = box.Begin(BoxTag("mdia"));
    const bool longMedia = track.duration >= 0x7FFFFFFF;
    const size_t mdhd = box.BeginFull(BoxTag("mdhd"), longMedia ? 1 : 0, 0);
    if (longMedia) {
      box.U64(0);
      box.U64(0);
      box.U32(track.timescale);
      box.U64(uint64_t(track.duration));
    } else {
      box.U32(0);
      box.U32(0);
      box.U32(track.timescale);
      box.U32(uint32_t(track.duration));
    }
    box.U16(track.language);
    box.U16(0);
    box.End(mdhd);
    const size_t hdlr = box.BeginFull(BoxTag("hdlr"), 0, 0);
    box.U32(0);
    box.U32(video ? BoxTag("vide") : BoxTag("soun"));
    box.Zeros(12);
    box.Text(video ? "VideoHandler" : "SoundHandler");
    box.End(hdlr);

    const size_t minf = box.Begin(BoxTag("minf"));
    if (video) {
      const size_t vmhd = box.BeginFull(BoxTag("vmhd"), 0, 1);
      box.Zeros(8);
      box.End(vmhd);
    } else {
      const size_t smhd = box.BeginFull(BoxTag("smhd"), 0, 0);
      box.Zeros(4);
      box.End(smhd);
    }
    const size_t dinf = box.Begin(BoxTag("dinf"));
    const size_t dref = box.BeginFull(BoxTag("dref"), 0, 0);
    box.U32(1);
    // Flag 1 says that the media data is in this same file, so the box holds no location.
    const size_t url = box.BeginFull(BoxTag("url "), 0, 1);
    box.End(url);
    box.End(dref);
    box.End(dinf);

    const size_t stbl = box.Begin(BoxTag("stbl"));
    const size_t stsd = box.BeginFull(BoxTag("stsd"), 0, 0);
    box.U32(1);
    const size_t sampleEntry = box.Begin(track.entryCode);
    box.Zeros(6);
    box.U16(1);
    if (video) {
      box.Zeros(16);
      box.U16(uint32_t(track.width));
      box.U16(uint32_t(track.height));
      box.U32(0x00480000);
      box.U32(0x00480000);
      box.U32(0);
      box.U16(1);
      box.Zeros(32);
      box.U16(24);
      box.U16(0xFFFF);
      const uint8_t* data = track.privateData;
      const uint32_t size = track.privateSize;
      if (settings_.videoCodec == L_MUX_CODEC_H264 && data && size) {
        const size_t avcc = box.Begin(BoxTag("avcC"));
        // Codec data without a start code is taken as a finished record and copied as it is. Annex
        // B data is turned into a record from its first SPS and first PPS.
        if (!StartsWithStartCode(data, size)) {
          box.Bytes(data, size);
        } else {
          const NalUnit* sps = nullptr;
          const NalUnit* pps = nullptr;
          const std::vector<NalUnit> units = SplitNalUnits(data, size);
          for (const NalUnit& unit : units) {
            if ((unit.data[0] & 0x1F) == 7 && !sps) sps = &unit;
            if ((unit.data[0] & 0x1F) == 8 && !pps) pps = &unit;
          }
          // The record repeats the three bytes after the SPS header (profile, compatibility and
          // level), so the SPS needs at least 4 bytes.
          if (sps && sps->size >= 4 && pps) {
            box.U8(1);
            box.U8(sps->data[1]);
            box.U8(sps->data[2]);
            box.U8(sps->data[3]);
            // The low two bits hold the NAL length size minus one. The value 3 stands for the
            // 4-byte lengths that WriteSampleData puts before each unit, so the two must change
            // together.
            box.U8(0xFF);
            box.U8(0xE1);
            box.U16(sps->size);
            box.Bytes(sps->data, sps->size);
            box.U8(1);
            box.U16(pps->size);
            box.Bytes(pps->data, pps->size);
          }
        }
        box.End(avcc);
      } else if (settings_.videoCodec == L_MUX_CODEC_HEVC && data && size && !StartsWithStartCode(data, size)) {
        const size_t hvcc = box.Begin(BoxTag("hvcC"));
        box.Bytes(data, size);
        box.End(hvcc);
      } else if (settings_.videoCodec == L_MUX_CODEC_MPEG4) {
        WriteEsds(box, uint32_t(track.number), 0x20, 0, 0, data, size);
      }
    } else {
      box.U16(0);
      box.U16(0);
      box.U32(0);
      box.U16(uint32_t(track.channels));
      box.U16(uint32_t(track.bitsPerSample));
      box.U16(0);
      box.U16(0);
      // The 16.16 field has no room for rates above 65535, so 96000 is capped here; the true rate
      // is still given by the timescale in "mdhd".
      box.U32(uint32_t(std::min(track.sampleRate, 65535)) << 16);
      // Bytes * 8 over the duration in seconds: 16000 bytes in 48000 ticks at timescale 48000 give
      // 128000 bits per second. The maximum written below is never less than this average, even
      // when the configured rate is.
      const uint64_t average = track.duration > 0 ? track.totalBytes * 8 * track.timescale / uint64_t(track.duration)
                                                  : 0;
      const uint32_t averageRate = uint32_t(std::min<uint64_t>(average, UINT32_MAX));
      WriteEsds(box, uint32_t(track.number), settings_.audioCodec == L_MUX_CODEC_MP3 ? 0x6B : 0x40,
                std::max(track.bitRate, averageRate), averageRate, track.privateData, track.privateSize);
    }
    box.End(sampleEntry);
    box.End(stsd);

    // stts: runs of equal durations; the last sample lasts to the track's end.
    {
      std::vector<std::pair<uint32_t, uint32_t>> runs;
      for (uint32_t s = 0; s < track.count; ++s) {
        // Track end minus last decoding time is the nominal sample duration, so a steady track
        // folds into one run: times 0, 512 and 1024 with a duration of 512 give the single row 3 x
        // 512.
        const int64_t next = s + 1 < track.count ? track.samples[s + 1].dts : track.firstDts + track.duration;
        const uint32_t delta = uint32_t(next - track.samples[s].dts);
        if (!runs.empty() && runs.back().second == delta)
          ++runs.back().first;
        else
          runs.push_back({1, delta});
      }
      const size_t stts = box.BeginFull(BoxTag("stts"), 0, 0);
      box.U32(uint32_t(runs.size()));
      for (const auto& run : runs) {
        box.U32(run.first);
        box.U32(run.second);
      }
      box.End(stts);
    }
    // When every sample is a key sample the table is left out, as a track without "stss" counts
    // all its samples as sync samples. Entries are sample numbers starting at 1.
    if (video && track.keyCount > 0 && track.keyCount < track.count) {
      const size_t stss = box.BeginFull(BoxTag("stss"), 0, 0);
      box.U32(track.keyCount);
      for (uint32_t s = 0; s < track.count; ++s)
        if (track.samples[s].key) box.U32(s + 1);
      box.End(stss);
    }
    if (video && track.hasCompositionOffsets) {
      std::vector<std::pair<uint32_t, int64_t>> runs;
      bool negative = false;
      for (uint32_t s = 0; s < track.count; ++s) {
        const int64_t offset = track.samples[s].compositionOffset;
        negative = negative || offset < 0;
        if (!runs.empty() && runs.back().second == offset)
          ++runs.back().first;
        else
          runs.push_back({1, offset});
      }
      // Version 0 stores unsigned offsets, so a single negative one requires version 1, where -1
      // is written as 0xFFFFFFFF and read back as signed.
      const size_t ctts = box.BeginFull(BoxTag("ctts"), negative ? 1 : 0, 0);
      box.U32(uint32_t(runs.size()));
      for (const auto& run : runs) {
        box.U32(run.first);
        box.U32(uint32_t(int32_t(run.second)));
      }
      box.End(ctts);
    }
    {
      const size_t stsc = box.BeginFull(BoxTag("stsc"), 0, 0);
      // The number of rows is known only after the loop, so its place is remembered and patched
      // afterwards.
      const size_t countAt = box.Data().size();
      box.U32(0);
      uint32_t rows = 0;
      for (size_t c = 0; c < chunks.counts.size(); ++c) {
        // A row applies until the next row's first chunk, so chunks with the same count as their
        // predecessor need none. Counts of 5, 5 and 3 give two rows, starting at chunks 1 and 3.
        if (c > 0 && chunks.counts[c] == chunks.counts[c - 1]) continue;
        box.U32(uint32_t(c + 1));
        box.U32(chunks.counts[c]);
        box.U32(1);
        ++rows;
      }
      box.End(stsc);
      box.Patch32(countAt, rows);
    }
    {
      bool equal = true;
      for (uint32_t s = 1; s < track.count && equal; ++s) equal = track.samples[s].size == track.samples[0].size;
      const size_t stsz = box.BeginFull(BoxTag("stsz"), 0, 0);
      // When all samples have one size it is stored once and the per-sample list is omitted; a
      // zero here tells readers that the list follows.
      box.U32(equal ? track.samples[0].size : 0);
      box.U32(track.count);
      if (!equal)
        for (uint32_t s = 0; s < track.count; ++s) box.U32(track.samples[s].size);
      box.End(stsz);
    }
    {
      // Samples are appended to the file in order, so the last chunk has the highest offset and
      // decides for the whole table whether 64 bits are needed.
      const bool wide = chunks.offsets.back() > UINT32_MAX;
      const size_t stco = box.BeginFull(wide ? BoxTag("co64") : BoxTag("stco"), 0, 0);
      box.U32(uint32_t(chunks.offsets.size()));
      for (uint64_t offset : chunks.offsets) {
        if (wide)
          box.U64(offset);
        else
          box.U32(uint32_t(offset));
      }
      box.End(stco);
    }
    box.End(stbl);
    box.End(minf);
    box.End(mdia);
    box.End(trak);
  }
  box.End(moov);

  const std::vector<uint8_t>& bytes = box.Data();
  // The index goes out in pieces of at most 65536 bytes, the last one being whatever remains.
  for (size_t at = 0; at < bytes.size(); at += kMovieWritePiece) {
    const uint32_t piece = uint32_t(std::min<size_t>(kMovieWritePiece, bytes.size() - at));
    if (!stream_->WriteAll(bytes.data() + at, piece)) return FailWrite(L"Could not write the MP4 index.");
  }
  return true;
}
