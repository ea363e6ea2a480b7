/*
 * Builds MPEG transport stream packets and the PES headers carried in them. A caller sets up an
 * LTsPacket, may add programs, streams, a PCR or stuffing, lets a Build function write a table
 * into the payload if one is wanted, and then serializes it into bytes. The table builders share
 * one pattern: begin the section, append entries while they fit, then set the length and the CRC.
 * The PES functions work on plain buffers and touch no packet. Sizes are bounded by the 188 bytes
 * of a packet, so several functions refuse or leave out what doesn't fit.
 */
#include "media/LTsPacket.h"

#include <algorithm>
#include <cstring>

#include "gen/LHash.h"
#include "media/LMuxFileStream.h"

uint32_t Crc32Mpeg2(const void* data, size_t n) { return Crc32Mpeg(0xFFFFFFFFu, data, n); }

// The assignment resets the whole packet, including its program and stream lists and the
// continuity counter, so a running counter has to be set again afterwards.
void InitTsPacket(LTsPacket* packet, bool hasArrivalTime) {
  *packet = LTsPacket();
  packet->hasArrivalTime = hasArrivalTime;
}

uint32_t SetArrivalTime(LTsPacket* packet, uint32_t value, int enable) {
  // Keeps the low 30 bits, so the top two bits of the four-byte prefix stay 0. A negative enable
  // leaves the packet alone and just returns the masked value; 0 stores it like 1.
  const uint32_t masked = value & 0x3FFFFFFF;
  if (enable >= 0) packet->arrivalTime = masked;
  return masked;
}

void AddPatProgram(LTsPacket* packet, uint16_t program, uint16_t pmtPid) {
  // Inserted at the front, so the entry added last comes first in the table.
  packet->programs.insert(packet->programs.begin(), LTsProgram{program, pmtPid});
}

void AddPmtStream(LTsPacket* packet, uint8_t streamType, uint16_t pid, const uint8_t* descriptors,
                  uint32_t descriptorLength) {
  LTsStream stream;
  stream.streamType = streamType;
  stream.pid = pid;
  // The bytes are copied, so the caller's buffer may go away; a null pointer or a length of 0
  // means no descriptors.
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
  // Refused before anything is changed. The limit also keeps adaptationLength at 183 or less,
  // which the serializer relies on when it works out the room for the payload.
  if (current + count > 184) return false;
  // count includes the length and flags bytes. On a packet without the field, 1 writes a length of
  // 0, 2 adds the flags byte, and 10 gives a length of 9: flags and eight 0xFF bytes.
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
  // The PCR flag lives in the flags byte, so that byte has to exist before it is tested. A length
  // of 0 means there is none yet.
  if (packet->adaptationLength == 0) packet->adaptation[packet->adaptationLength++] = 0;
  uint8_t* a = packet->adaptation;
  // The PCR follows the flags byte; stuffing or other fields move behind it.
  if (!(a[0] & 0x10)) {
    // A PCR takes six bytes. Where the flag is already set, nothing moves and the old value is
    // overwritten.
    if (packet->adaptationLength + 6 > 183) return false;
    memmove(a + 7, a + 1, packet->adaptationLength - 1u);
    packet->adaptationLength = uint8_t(packet->adaptationLength + 6);
    a[0] |= 0x10;
  }
  // The clock splits into a 33-bit count of 90 kHz ticks and a rest from 0 to 299: 27000301 gives
  // 90001 and 1.
  const uint64_t base = (pcr27MHz / 300) & ((uint64_t(1) << 33) - 1);
  const uint32_t ext = uint32_t(pcr27MHz % 300);
  const uint32_t high = uint32_t(base >> 1);
  a[1] = uint8_t(high >> 24);
  a[2] = uint8_t(high >> 16);
  a[3] = uint8_t(high >> 8);
  a[4] = uint8_t(high);
  // Lowest bit of the base, six reserved bits set to 1, then the ninth bit of the extension.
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
  // An adaptation field of length 183 fills the packet (4 + 1 + 183 = 188), so the payload flag
  // must stay off even if a payload is set.
  if (p.hasPayload && (!p.hasAdaptation || p.adaptationLength < 183)) flags |= 0x10;
  out[3] = flags;
  if (!p.hasAdaptation) return 4;
  out[4] = p.adaptationLength;
  memcpy(out + 5, p.adaptation, p.adaptationLength);
  return 5u + p.adaptationLength;
}

// out needs room for a whole packet, plus four bytes when there is an arrival time. Returns the
// number of bytes written.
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
  // Payload beyond the room is cut without notice. A short one is filled with 0xFF: with a header
  // of 88 bytes and a payload of 60, 40 bytes follow. That suits tables; PES data should be made
  // to fit with AddTsStuffing, or the filler would count as its data.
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
  // A table gets the full payload area, so an adaptation field set earlier is dropped.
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
  // The CRC runs from the table id to the last entry, without the pointer byte, so the length must
  // be in place first. A PAT with one program has end at 13, hence a length of 13 and a CRC over
  // 12 bytes.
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
    // Tables here fit one packet; programs beyond the limit are left out.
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
    // A stream that doesn't fit ends the loop, so the ones after it are dropped as well, even if
    // they are smaller.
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
  // Called for the packet fields it sets; the constant section then replaces the bytes it wrote,
  // and EndSection isn't used.
  BeginSection(packet, L_TS_PID_SIT, 0x7F);
  static const uint8_t kSit[] = {0x00, 0x7F, 0xF0, 0x19, 0xFF, 0xFF, 0xC1, 0x00, 0x00, 0xF0,
                                 0x0A, 0x63, 0x08, 0xC1, 0x5A, 0xAE, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0x00, 0x01, 0x80, 0x00, 0x34, 0x1E, 0xE7, 0x4E};
  memcpy(packet->payload, kSit, sizeof kSit);
  memset(packet->payload + sizeof kSit, 0xFF, L_TS_PAYLOAD_SIZE - sizeof kSit);
  packet->payloadLength = L_TS_PAYLOAD_SIZE;
}

// Spreads 33 bits over five bytes with a marker bit of 1 after each of its three parts. With
// prefix 2, 90000 becomes 21 00 05 BF 21 in hex.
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
  // A DTS counts only next to a PTS and where it differs, because readers take a missing DTS as
  // equal to the PTS.
  const bool hasDts = hasPts && dts != L_NO_PES_TIME && dts != pts;
  const uint32_t stamps = hasPts ? (hasDts ? 10u : 5u) : 0u;
  const uint32_t headerLength = 9 + stamps;
  const uint64_t total = uint64_t(headerLength) + payloadLength;
  // The field counts the bytes after itself: a payload of 1000 with a PTS has a 14-byte header, so
  // it says 1008.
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
  // 0 stands for a refused length or a buffer that is too small, and pes is untouched in both
  // cases. The sum is taken in 64 bits so that a huge payload can't wrap past the test.
  if (!n || uint64_t(n) + payloadLength > capacity) return 0;
  memcpy(pes, header, n);
  if (payloadLength) memcpy(pes + n, payload, payloadLength);
  return n + payloadLength;
}
