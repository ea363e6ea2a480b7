#include "media/LTsPacket.h"

#include <algorithm>
#include <cstring>

#include "gen/LHash.h"
#include "media/LMuxFileStream.h"

uint32_t Crc32Mpeg2(const void* data, size_t n) { return Crc32Mpeg(0xFFFFFFFFu, data, n); }

void InitTsPacket(LTsPacket* packet, bool hasArrivalTime) {
  *packet = LTsPacket();
  packet->hasArrivalTime = hasArrivalTime;
}

uint32_t SetArrivalTime(LTsPacket* packet, uint32_t value, int enable) {
  const uint32_t masked = value & 0x3FFFFFFF;
  if (enable >= 0) packet->arrivalTime = masked;
  return masked;
}

void AddPatProgram(LTsPacket* packet, uint16_t program, uint16_t pmtPid) {
  packet->programs.insert(packet->programs.begin(), LTsProgram{program, pmtPid});
}

void AddPmtStream(LTsPacket* packet, uint8_t streamType, uint16_t pid, const uint8_t* descriptors,
                  uint32_t descriptorLength) {
  LTsStream stream;
  stream.streamType = streamType;
  stream.pid = pid;
  if (descriptors && descriptorLength) stream.descriptors.assign(descriptors, descriptors + descriptorLength);
  packet->streams.insert(packet->streams.begin(), std::move(stream));
}

void FreePmtStreams(LTsPacket* packet) {
  packet->streams.clear();
  packet->streams.shrink_to_fit();
}

bool AddTsStuffing(LTsPacket* packet, uint32_t count) {
  if (count == 0) return true;
  // The adaptation field with its length byte may take at most 184 bytes.
  const uint32_t current = packet->hasAdaptation ? 1u + packet->adaptationLength : 0u;
  if (current + count > 184) return false;
  uint32_t add = count;
  if (!packet->hasAdaptation) {
    packet->hasAdaptation = true;
    packet->adaptationLength = 0;
    --add;  // the length byte
  }
  if (add && packet->adaptationLength == 0) {
    packet->adaptation[packet->adaptationLength++] = 0;  // flags byte
    --add;
  }
  memset(packet->adaptation + packet->adaptationLength, 0xFF, add);
  packet->adaptationLength = uint8_t(packet->adaptationLength + add);
  return true;
}

bool SetTsPcr(LTsPacket* packet, uint64_t pcr27MHz) {
  if (!packet->hasAdaptation) {
    packet->hasAdaptation = true;
    packet->adaptationLength = 0;
  }
  if (packet->adaptationLength == 0) packet->adaptation[packet->adaptationLength++] = 0;
  uint8_t* a = packet->adaptation;
  // The PCR follows the flags byte; stuffing or other fields move behind it.
  if (!(a[0] & 0x10)) {
    if (packet->adaptationLength + 6 > 183) return false;
    memmove(a + 7, a + 1, packet->adaptationLength - 1u);
    packet->adaptationLength = uint8_t(packet->adaptationLength + 6);
    a[0] |= 0x10;
  }
  const uint64_t base = (pcr27MHz / 300) & ((uint64_t(1) << 33) - 1);
  const uint32_t ext = uint32_t(pcr27MHz % 300);
  const uint32_t high = uint32_t(base >> 1);
  a[1] = uint8_t(high >> 24);
  a[2] = uint8_t(high >> 16);
  a[3] = uint8_t(high >> 8);
  a[4] = uint8_t(high);
  a[5] = uint8_t(((base & 1) << 7) | 0x7E | ((ext >> 8) & 1));
  a[6] = uint8_t(ext);
  return true;
}

uint32_t WriteTsHeader(const LTsPacket& p, uint8_t* out) {
  out[0] = 0x47;
  uint16_t word = uint16_t(p.pid & 0x1FFF);
  if (p.transportError) word |= 0x8000;
  if (p.unitStart) word |= 0x4000;
  if (p.priority) word |= 0x2000;
  out[1] = uint8_t(word >> 8);
  out[2] = uint8_t(word);
  uint8_t flags = uint8_t((p.scrambling & 3) << 6) | (p.continuity & 15);
  if (p.hasAdaptation) flags |= 0x20;
  if (p.hasPayload && (!p.hasAdaptation || p.adaptationLength < 183)) flags |= 0x10;
  out[3] = flags;
  if (!p.hasAdaptation) return 4;
  out[4] = p.adaptationLength;
  memcpy(out + 5, p.adaptation, p.adaptationLength);
  return 5u + p.adaptationLength;
}

uint32_t SerializeTsPacket(const LTsPacket& p, uint8_t* out) {
  uint32_t at = 0;
  if (p.hasArrivalTime) {
    out[0] = uint8_t(p.arrivalTime >> 24);
    out[1] = uint8_t(p.arrivalTime >> 16);
    out[2] = uint8_t(p.arrivalTime >> 8);
    out[3] = uint8_t(p.arrivalTime);
    at = 4;
  }
  const uint32_t header = WriteTsHeader(p, out + at);
  const uint32_t room = L_TS_PACKET_SIZE - header;
  const uint32_t n = p.hasPayload ? std::min(p.payloadLength, room) : 0;
  memcpy(out + at + header, p.payload, n);
  memset(out + at + header + n, 0xFF, room - n);
  return at + L_TS_PACKET_SIZE;
}

namespace {

// Starts a table: pointer field 0, table id, section syntax, length later.
uint32_t BeginSection(LTsPacket* packet, uint16_t pid, uint8_t tableId) {
  const bool arrival = packet->hasArrivalTime;
  const uint32_t arrivalTime = packet->arrivalTime;
  const uint8_t continuity = packet->continuity;
  packet->pid = pid;
  packet->unitStart = true;
  packet->hasPayload = true;
  packet->hasAdaptation = false;
  packet->adaptationLength = 0;
  packet->hasArrivalTime = arrival;
  packet->arrivalTime = arrivalTime;
  packet->continuity = continuity;
  uint8_t* s = packet->payload;
  s[0] = 0;
  s[1] = tableId;
  s[2] = 0xB0;
  s[3] = 0;
  return 4;
}

// Fills in the section length and the CRC, and pads the payload.
void EndSection(LTsPacket* packet, uint32_t end) {
  uint8_t* s = packet->payload;
  const uint32_t length = end - 4 + 4;  // after the length field, with the CRC
  s[2] = uint8_t(0xB0 | ((length >> 8) & 0x0F));
  s[3] = uint8_t(length);
  const uint32_t crc = Crc32Mpeg2(s + 1, end - 1);
  s[end] = uint8_t(crc >> 24);
  s[end + 1] = uint8_t(crc >> 16);
  s[end + 2] = uint8_t(crc >> 8);
  s[end + 3] = uint8_t(crc);
  memset(s + end + 4, 0xFF, L_TS_PAYLOAD_SIZE - end - 4);
  packet->payloadLength = L_TS_PAYLOAD_SIZE;
}

// Bytes of section (table id to CRC end) once `end` payload bytes and the CRC
// are there.
uint32_t SectionBytes(uint32_t end) { return end - 1 + 4; }

}  // namespace

void BuildPat(LTsPacket* packet) {
  uint32_t at = BeginSection(packet, L_TS_PID_PAT, 0x00);
  uint8_t* s = packet->payload;
  const uint8_t fixed[] = {0x00, 0x01, 0xC1, 0x00, 0x00};
  memcpy(s + at, fixed, sizeof fixed);
  at += sizeof fixed;
  for (const LTsProgram& program : packet->programs) {
    if (SectionBytes(at + 4) > L_TS_MAX_SECTION) break;
    s[at++] = uint8_t(program.number >> 8);
    s[at++] = uint8_t(program.number);
    s[at++] = uint8_t(0xE0 | ((program.pmtPid >> 8) & 0x1F));
    s[at++] = uint8_t(program.pmtPid);
  }
  EndSection(packet, at);
}

void BuildPmt(LTsPacket* packet, const uint8_t* programDescriptors, uint32_t descriptorLength) {
  uint32_t at = BeginSection(packet, L_TS_PID_PMT, 0x02);
  uint8_t* s = packet->payload;
  const uint8_t fixed[] = {0x00, 0x01, 0xC1, 0x00, 0x00, 0xF0, 0x01};
  memcpy(s + at, fixed, sizeof fixed);
  at += sizeof fixed;
  // Program descriptors that would not leave room for the CRC are left out.
  if (!programDescriptors || SectionBytes(at + 2 + descriptorLength) > L_TS_MAX_SECTION) descriptorLength = 0;
  s[at++] = uint8_t(0xF0 | ((descriptorLength >> 8) & 0x0F));
  s[at++] = uint8_t(descriptorLength);
  if (descriptorLength) memcpy(s + at, programDescriptors, descriptorLength);
  at += descriptorLength;
  for (const LTsStream& stream : packet->streams) {
    const uint32_t n = uint32_t(stream.descriptors.size());
    if (n > 0x3FF || SectionBytes(at + 5 + n) > L_TS_MAX_SECTION) break;
    s[at++] = stream.streamType;
    s[at++] = uint8_t(0xE0 | ((stream.pid >> 8) & 0x1F));
    s[at++] = uint8_t(stream.pid);
    s[at++] = uint8_t(0xF0 | ((n >> 8) & 0x0F));
    s[at++] = uint8_t(n);
    if (n) memcpy(s + at, stream.descriptors.data(), n);
    at += n;
  }
  EndSection(packet, at);
}

void BuildSit(LTsPacket* packet) {
  BeginSection(packet, L_TS_PID_SIT, 0x7F);
  static const uint8_t kSit[] = {0x00, 0x7F, 0xF0, 0x19, 0xFF, 0xFF, 0xC1, 0x00, 0x00, 0xF0,
                                 0x0A, 0x63, 0x08, 0xC1, 0x5A, 0xAE, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0x00, 0x01, 0x80, 0x00, 0x34, 0x1E, 0xE7, 0x4E};
  memcpy(packet->payload, kSit, sizeof kSit);
  memset(packet->payload + sizeof kSit, 0xFF, L_TS_PAYLOAD_SIZE - sizeof kSit);
  packet->payloadLength = L_TS_PAYLOAD_SIZE;
}

uint32_t WritePesTimestamp(uint8_t* out, uint8_t prefix, uint64_t value) {
  out[0] = uint8_t((prefix << 4) | ((value >> 29) & 0x0E) | 1);
  out[1] = uint8_t(value >> 22);
  out[2] = uint8_t(((value >> 14) & 0xFE) | 1);
  out[3] = uint8_t(value >> 7);
  out[4] = uint8_t(((value << 1) & 0xFE) | 1);
  return 5;
}

uint32_t BuildPesHeaderOnly(uint8_t* h, uint32_t payloadLength, uint8_t streamId, uint64_t pts, uint64_t dts) {
  const bool hasPts = pts != L_NO_PES_TIME;
  const bool hasDts = hasPts && dts != L_NO_PES_TIME && dts != pts;
  const uint32_t stamps = hasPts ? (hasDts ? 10u : 5u) : 0u;
  const uint32_t headerLength = 9 + stamps;
  const uint64_t total = uint64_t(headerLength) + payloadLength;
  uint64_t lengthField = total - 6;
  // A length that does not fit the field would wrap and cut the packet:
  // only video streams may say "unbounded" (0) in a transport stream; any
  // other stream is refused and its writer splits the payload.
  if (lengthField > 65535) {
    if (streamId < 0xE0 || streamId > 0xEF) return 0;
    lengthField = 0;
  }
  h[0] = 0;
  h[1] = 0;
  h[2] = 1;
  h[3] = streamId;
  h[4] = uint8_t(lengthField >> 8);
  h[5] = uint8_t(lengthField);
  h[6] = 0x84;
  h[7] = hasPts ? (hasDts ? 0xC0 : 0x80) : 0x00;
  h[8] = uint8_t(stamps);
  if (hasPts) WritePesTimestamp(h + 9, hasDts ? 3 : 2, pts);
  if (hasDts) WritePesTimestamp(h + 14, 1, dts);
  return headerLength;
}

uint32_t BuildPesHeader(uint8_t* pes, uint32_t capacity, const uint8_t* payload, uint32_t payloadLength,
                        uint8_t streamId, uint64_t pts, uint64_t dts) {
  uint8_t header[19];
  const uint32_t n = BuildPesHeaderOnly(header, payloadLength, streamId, pts, dts);
  if (!n || uint64_t(n) + payloadLength > capacity) return 0;
  memcpy(pes, header, n);
  if (payloadLength) memcpy(pes + n, payload, payloadLength);
  return n + payloadLength;
}

// ---- LM2tsWriter ----

namespace {

// Every time stamp is written this much after the clock that reaches the
// decoder, so that a picture arrives before it is due.
constexpr int64_t kMuxDelay90kHz = 63000;  // 0.7 s
// Tables and the clock are repeated at least this often.
constexpr uint64_t kTablesEvery27MHz = 27000000 / 10;
constexpr uint64_t kPcrEvery27MHz = 27000000 / 25;

int64_t To90kHz(int64_t value, LRational timeBase) {
  if (value == L_NO_PACKET_TIME || timeBase.den <= 0 || timeBase.num <= 0) return L_NO_PACKET_TIME;
  // Split to keep the product within 64 bits for long files.
  const int64_t den = timeBase.den;
  const int64_t scaled = int64_t(timeBase.num) * 90000;
  const int64_t whole = value / den;
  const int64_t part = value % den;
  return whole * scaled + part * scaled / den;
}

bool IsVideoCodec(int32_t codec) { return codec == L_CODEC_H264 || codec == L_CODEC_MPEG2 || codec == L_CODEC_MPEG1; }

}  // namespace

LM2tsWriter::LM2tsWriter(LMuxFileStream* stream, bool bdav) : LContainerWriter(stream), bdav_(bdav) {}

LM2tsWriter::~LM2tsWriter() = default;

int32_t LM2tsWriter::AddStream(const LM2tsStreamInfo& given) {
  if (headerWritten_ || streams_.size() >= 16) return -1;
  Stream s;
  s.info = given;
  LM2tsStreamInfo& i = s.info;
  const bool video = IsVideoCodec(i.codec);
  if (!i.streamType) {
    switch (i.codec) {
      case L_CODEC_H264: i.streamType = 0x1B; break;
      case L_CODEC_MPEG2: i.streamType = 0x02; break;
      case L_CODEC_MPEG1: i.streamType = 0x01; break;
      case L_CODEC_PCM_BLURAY: i.streamType = 0x80; break;
      case L_CODEC_AC3: i.streamType = 0x81; break;
      case L_CODEC_MP2: i.streamType = 0x03; break;
      case L_CODEC_AAC: i.streamType = 0x0F; break;
      default: return -1;
    }
  }
  if (!i.streamId) {
    i.streamId = video ? 0xE0 : (i.codec == L_CODEC_MP2 || i.codec == L_CODEC_AAC) ? 0xC0 : 0xBD;
    for (const Stream& other : streams_)
      if (other.info.streamId == i.streamId && i.streamId != 0xBD) ++i.streamId;
  }
  if (!i.pid) {
    uint16_t pid = video ? 0x1011 : 0x1100;
    for (bool taken = true; taken;) {
      taken = false;
      for (const Stream& other : streams_)
        if (other.info.pid == pid) {
          taken = true;
          ++pid;
        }
    }
    i.pid = pid;
  }
  streams_.push_back(std::move(s));
  return int32_t(streams_.size() - 1);
}

bool LM2tsWriter::WriteTsPacket(LTsPacket& packet, uint64_t pcr27MHz) {
  SetArrivalTime(&packet, uint32_t(pcr27MHz), 0);
  uint8_t bytes[L_M2TS_PACKET_SIZE];
  const uint32_t n = SerializeTsPacket(packet, bytes);
  if (!stream_->WriteAll(bytes, n)) return FailWrite(L"The transport stream could not be written.");
  ++packetsWritten_;
  return true;
}

bool LM2tsWriter::WriteTables(uint64_t pcr27MHz) {
  LTsPacket packet;
  InitTsPacket(&packet, bdav_);
  AddPatProgram(&packet, 1, L_TS_PID_PMT);
  packet.continuity = patContinuity_++ & 15;
  BuildPat(&packet);
  if (!WriteTsPacket(packet, pcr27MHz)) return false;

  InitTsPacket(&packet, bdav_);
  for (size_t i = streams_.size(); i-- > 0;) {
    const LM2tsStreamInfo& info = streams_[i].info;
    AddPmtStream(&packet, info.streamType, info.pid, info.descriptors.data(), uint32_t(info.descriptors.size()));
  }
  packet.continuity = pmtContinuity_++ & 15;
  // The registration descriptor names the disc format's stream types
  // (0x80 LPCM, 0x81 AC-3).
  static const uint8_t kHdmv[] = {0x05, 0x04, 'H', 'D', 'M', 'V'};
  BuildPmt(&packet, bdav_ ? kHdmv : nullptr, bdav_ ? uint32_t(sizeof kHdmv) : 0u);
  if (!WriteTsPacket(packet, pcr27MHz)) return false;

  if (bdav_) {
    InitTsPacket(&packet, true);
    packet.continuity = sitContinuity_++ & 15;
    BuildSit(&packet);
    if (!WriteTsPacket(packet, pcr27MHz)) return false;
  }
  lastTablesPcr_ = pcr27MHz;
  return true;
}

bool LM2tsWriter::WriteHeader() {
  if (headerWritten_) return true;
  if (streams_.empty()) return Fail(L"The transport stream has no streams.");
  headerWritten_ = true;
  return WriteTables(0);
}

bool LM2tsWriter::WritePes(Stream& stream, const uint8_t* pes, uint32_t size, bool, uint64_t pcr27MHz) {
  uint32_t done = 0;
  bool first = true;
  while (done < size) {
    LTsPacket packet;
    InitTsPacket(&packet, bdav_);
    packet.pid = stream.info.pid;
    packet.unitStart = first;
    packet.continuity = stream.continuity++ & 15;
    const uint32_t n = std::min(size - done, L_TS_PAYLOAD_SIZE);
    // The last packet's room is taken by the adaptation field's stuffing.
    if (n < L_TS_PAYLOAD_SIZE && !AddTsStuffing(&packet, L_TS_PAYLOAD_SIZE - n)) return Fail(L"Stuffing failed.");
    memcpy(packet.payload, pes + done, n);
    packet.payloadLength = n;
    if (!WriteTsPacket(packet, pcr27MHz)) return false;
    done += n;
    first = false;
  }
  return true;
}

bool LM2tsWriter::WritePacket(LEncodedPacket* packet, int32_t streamIndex) {
  if (HasFailed()) return false;
  if (!packet || packet->size == 0) return true;
  if (streamIndex < 0 || size_t(streamIndex) >= streams_.size()) return Fail(L"The packet names no stream.");
  if (!headerWritten_ && !WriteHeader()) return false;
  Stream& stream = streams_[size_t(streamIndex)];
  const bool video = IsVideoCodec(stream.info.codec);

  int64_t pts = To90kHz(packet->pts, packet->timeBase);
  int64_t dts = To90kHz(packet->dts, packet->timeBase);
  if (dts == L_NO_PACKET_TIME) dts = pts;
  if (pts == L_NO_PACKET_TIME) pts = dts;
  // The decoder's clock runs at the decode time, never backwards.
  uint64_t pcr = lastPcr_;
  if (dts != L_NO_PACKET_TIME && dts + ptsOffset_ >= 0) pcr = std::max(lastPcr_, uint64_t(dts + ptsOffset_) * 300);
  const bool key = (packet->flags & L_PACKET_KEY) != 0;
  if ((video && key) || pcr - lastTablesPcr_ >= kTablesEvery27MHz) {
    if (!WriteTables(pcr)) return false;
  }
  if (pcr == 0 || pcr - lastPcr_ >= kPcrEvery27MHz || video) {
    LTsPacket clock;
    InitTsPacket(&clock, bdav_);
    clock.pid = L_TS_PID_PCR;
    clock.hasPayload = false;
    clock.continuity = pcrContinuity_ & 15;
    SetTsPcr(&clock, pcr);
    AddTsStuffing(&clock, L_TS_PAYLOAD_SIZE - 1u - clock.adaptationLength);
    if (!WriteTsPacket(clock, pcr)) return false;
  }
  lastPcr_ = pcr;

  auto stamp = [&](int64_t t) -> uint64_t {
    if (t == L_NO_PACKET_TIME) return L_NO_PES_TIME;
    return uint64_t(t + ptsOffset_ + kMuxDelay90kHz) & ((uint64_t(1) << 33) - 1);
  };
  const uint64_t ptsStamp = stamp(pts);
  const uint64_t dtsStamp = stamp(dts);

  // Video may say "unbounded"; other streams are cut into PES packets whose
  // length fits the field, the time stamps on the first.
  const uint32_t maxPayload = video ? packet->size : 65535u - 13u;
  uint32_t done = 0;
  bool first = true;
  while (done < packet->size) {
    const uint32_t n = std::min(packet->size - done, maxPayload);
    uint8_t header[19];
    const uint32_t h = BuildPesHeaderOnly(header, n, stream.info.streamId, first ? ptsStamp : L_NO_PES_TIME,
                                          first ? dtsStamp : L_NO_PES_TIME);
    if (!h) return Fail(L"The packet is too long for one PES packet.");
    pesBuffer_.resize(size_t(h) + n);
    memcpy(pesBuffer_.data(), header, h);
    memcpy(pesBuffer_.data() + h, packet->data + done, n);
    if (!WritePes(stream, pesBuffer_.data(), uint32_t(pesBuffer_.size()), key, pcr)) return false;
    done += n;
    first = false;
  }
  return true;
}
