// MPEG-2 transport stream packets and their tables: a packet model with
// header fields, adaptation field, stuffing and PCR; the program association
// table (PAT), program map table (PMT) and selection information table
// (SIT); PES headers with PTS and DTS. Blu-ray (BDAV) packets carry a 4-byte
// arrival time in front of the 188 bytes. LM2tsWriter (media/LM2tsWriter.h),
// the transport-stream container writer, fills its packets through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>


constexpr uint32_t L_TS_PACKET_SIZE = 188;
constexpr uint32_t L_M2TS_PACKET_SIZE = 192;
constexpr uint32_t L_TS_PAYLOAD_SIZE = 184;
// Tables end within this many bytes of section (pointer field and stuffing
// aside), so that every table fits one packet.
constexpr uint32_t L_TS_MAX_SECTION = 176;

constexpr uint16_t L_TS_PID_PAT = 0x0000;
constexpr uint16_t L_TS_PID_SIT = 0x001F;
constexpr uint16_t L_TS_PID_PMT = 0x0100;
constexpr uint16_t L_TS_PID_PCR = 0x1001;

// A PES time stamp that is left out.
constexpr uint64_t L_NO_PES_TIME = UINT64_MAX;

struct LTsProgram {
  uint16_t number;
  uint16_t pmtPid;
};

struct LTsStream {
  uint8_t streamType;
  uint16_t pid;
  std::vector<uint8_t> descriptors;
};

struct LTsPacket {
  bool hasArrivalTime = false;
  uint32_t arrivalTime = 0;  // low 30 bits; the copy-permission bits stay 0
  // Header.
  bool transportError = false;
  bool unitStart = false;
  bool priority = false;
  uint16_t pid = 0;
  uint8_t scrambling = 0;  // two bits
  bool hasPayload = true;
  bool hasAdaptation = false;
  uint8_t continuity = 0;  // low 4 bits
  uint8_t adaptationLength = 0;
  uint8_t adaptation[183] = {};  // flags byte first
  // Payload.
  uint8_t payload[L_TS_PAYLOAD_SIZE] = {};
  uint32_t payloadLength = 0;
  // Table entries, newest first.
  std::vector<LTsProgram> programs;
  std::vector<LTsStream> streams;
};

// CRC-32/MPEG-2 of a section: initial 0xFFFFFFFF, no final inversion.
uint32_t Crc32Mpeg2(const void* data, size_t n);

// Sync byte 0x47, payload present, everything else empty.
void InitTsPacket(LTsPacket* packet, bool hasArrivalTime);
// Stores value & 0x3FFFFFFF when enable is not negative; the masked value.
uint32_t SetArrivalTime(LTsPacket* packet, uint32_t value, int enable);
void AddPatProgram(LTsPacket* packet, uint16_t program, uint16_t pmtPid);
void AddPmtStream(LTsPacket* packet, uint8_t streamType, uint16_t pid, const uint8_t* descriptors,
                  uint32_t descriptorLength);
void FreePmtStreams(LTsPacket* packet);
// count 0: nothing; 1: an adaptation field of length 0; otherwise the
// adaptation field grows by count bytes (created with a flags byte 0, then
// 0xFF), its length at most 183. False when it would pass that.
bool AddTsStuffing(LTsPacket* packet, uint32_t count);
// Appends the 6-byte PCR (27 MHz) to the adaptation field (flag 0x10).
// False when the adaptation field has no room for it.
bool SetTsPcr(LTsPacket* packet, uint64_t pcr27MHz);
// The 4-byte header and the adaptation field: 4, or 5 + its length.
uint32_t WriteTsHeader(const LTsPacket& packet, uint8_t* out);
// The arrival-time word (when present), the header and the payload: 188 or
// 192. A payload that does not fill the packet is padded with 0xFF.
uint32_t SerializeTsPacket(const LTsPacket& packet, uint8_t* out);

// One-packet tables (PID, unit start and the payload up to 184 bytes).
void BuildPat(LTsPacket* packet);
void BuildPmt(LTsPacket* packet, const uint8_t* programDescriptors, uint32_t descriptorLength);
void BuildSit(LTsPacket* packet);

// The 5-byte time stamp: prefix 2 for a lone PTS, 3 for a PTS followed by a
// DTS, 1 for the DTS. Returns 5.
uint32_t WritePesTimestamp(uint8_t* out, uint8_t prefix, uint64_t value);
// The PES header before the payload, then the payload: the total length, or
// 0 when it does not fit `capacity` or the PES packet length field cannot
// hold it (more than 65,535 bytes after the length field: only video
// streams 0xE0 to 0xEF may say 0, "unbounded"; any other stream is refused
// and the caller splits its payload). A PTS of L_NO_PES_TIME leaves both
// time stamps out; a DTS of L_NO_PES_TIME or equal to the PTS is left out.
uint32_t BuildPesHeader(uint8_t* pes, uint32_t capacity, const uint8_t* payload, uint32_t payloadLength,
                        uint8_t streamId, uint64_t pts, uint64_t dts);
// The header alone (payloadLength counts toward the length field): its
// length, or 0 when refused as above.
uint32_t BuildPesHeaderOnly(uint8_t* header19, uint32_t payloadLength, uint8_t streamId, uint64_t pts, uint64_t dts);
