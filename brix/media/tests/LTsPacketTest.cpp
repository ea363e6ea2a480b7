/*
 * Checks transport packets and PES headers byte for byte against literal values. A packet starts
 * with InitTsPacket, then takes its fields, stuffing or clock reference, and is written out at the
 * end. For tables the entries are added first, then a Build call lays the section and its CRC into
 * the payload, which the tests read directly. PES headers go into a plain buffer without a packet.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/LDvdProgramStream.h"
#include "media/LTsPacket.h"

namespace {

std::vector<uint8_t> TsBytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

TEST(TsPacket, HeaderFlagsAndArrivalTime) {
  struct Case {
    uint16_t pid;
    bool error, start, priority;
    uint8_t scrambling, continuity;
    bool payload;
    // Counts the whole adaptation field, its length byte included: 1 gives just a length of 0, 2
    // adds the flags byte, 4 adds two 0xFF bytes as well.
    uint32_t stuffing;
    std::vector<uint8_t> header;
  };
  // Byte 1 mixes flags with the top five PID bits. In the second row, 0x80 for error, 0x20 for
  // priority and 0x1F make 0xBF.
  const Case cases[] = {
      {0x0000, false, true, false, 0, 0, true, 0, {0x47, 0x40, 0x00, 0x10}},
      {0x1FFF, true, false, true, 3, 15, true, 0, {0x47, 0xBF, 0xFF, 0xDF}},
      {0x1011, false, true, false, 0, 5, true, 1, {0x47, 0x50, 0x11, 0x35, 0x00}},
      {0x1011, false, false, false, 0, 7, true, 2, {0x47, 0x10, 0x11, 0x37, 0x01, 0x00}},
      {0x1011, false, false, false, 0, 7, true, 4, {0x47, 0x10, 0x11, 0x37, 0x03, 0x00, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    LTsPacket p;
    InitTsPacket(&p, false);
    p.pid = c.pid;
    p.transportError = c.error;
    p.unitStart = c.start;
    p.priority = c.priority;
    p.scrambling = c.scrambling;
    p.continuity = c.continuity;
    p.hasPayload = c.payload;
    ASSERT_TRUE(AddTsStuffing(&p, c.stuffing));
    uint8_t out[188];
    const uint32_t n = WriteTsHeader(p, out);
    EXPECT_EQ(TsBytes(out, n), c.header) << "pid " << c.pid << " stuffing " << c.stuffing;
  }
  // A full adaptation field (183 bytes) leaves no payload: the payload bit
  // is cleared even though the model says payload.
  LTsPacket full;
  InitTsPacket(&full, false);
  // The 4-byte header leaves 184 of the 188 bytes: one length byte and 183 more, so a further byte
  // must be refused.
  ASSERT_TRUE(AddTsStuffing(&full, 184));
  EXPECT_FALSE(AddTsStuffing(&full, 1));
  uint8_t out[192];
  EXPECT_EQ(WriteTsHeader(full, out), 188u);
  EXPECT_EQ(out[3] & 0x30, 0x20);
  EXPECT_EQ(out[4], 183);

  LTsPacket m2ts;
  InitTsPacket(&m2ts, true);
  EXPECT_EQ(SetArrivalTime(&m2ts, 0xFFFFFFFF, -1), 0x3FFFFFFFu);
  EXPECT_EQ(m2ts.arrivalTime, 0u);  // not enabled: not stored
  // The stamp keeps 30 bits: 0xC1234567 loses its top two and goes out as 01 23 45 67 ahead of the
  // sync byte.
  SetArrivalTime(&m2ts, 0xC1234567, 0);
  EXPECT_EQ(SerializeTsPacket(m2ts, out), 192u);
  EXPECT_EQ(TsBytes(out, 5), (std::vector<uint8_t>{0x01, 0x23, 0x45, 0x67, 0x47}));
  EXPECT_EQ(out[191], 0xFF);
}

TEST(TsPacket, ProgramClockReference) {
  struct Case {
    uint64_t pcr;
    std::vector<uint8_t> bytes;  // flags and the 6 PCR bytes
  };
  // The base is pcr / 300 (33 bits), the extension pcr % 300 (9 bits). For 27000000 the upper 32
  // base bits are 45000 = 0xAFC8; the fifth byte holds the last base bit, six set bits and the top
  // extension bit, here 0x7E.
  const Case cases[] = {
      {27000000, {0x10, 0x00, 0x00, 0xAF, 0xC8, 0x7E, 0x00}},            // one second: base 90,000, extension 0
      {27000299, {0x10, 0x00, 0x00, 0xAF, 0xC8, 0x7F, 0x2B}},            // extension 299 carries bit 8
      {300 * 90001ull + 1, {0x10, 0x00, 0x00, 0xAF, 0xC8, 0xFE, 0x01}},  // odd base: bit 0 in the fifth byte
      {((uint64_t(1) << 33) - 1) * 300, {0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x00}},
  };
  for (const Case& c : cases) {
    LTsPacket p;
    InitTsPacket(&p, false);
    ASSERT_TRUE(SetTsPcr(&p, c.pcr));
    EXPECT_EQ(TsBytes(p.adaptation, p.adaptationLength), c.bytes) << c.pcr;
  }
  // Stuffing added before the PCR stays behind it.
  LTsPacket p;
  InitTsPacket(&p, false);
  // The adaptation array starts at the flags, so it holds 3 bytes here. The PCR reuses the flags
  // byte and pushes the two 0xFF back by six, which makes 9.
  AddTsStuffing(&p, 4);
  SetTsPcr(&p, 27000000);
  EXPECT_EQ(TsBytes(p.adaptation, p.adaptationLength),
            (std::vector<uint8_t>{0x10, 0x00, 0x00, 0xAF, 0xC8, 0x7E, 0x00, 0xFF, 0xFF}));
}

// Without the cast, a top byte of 0x80 or more would be shifted into the sign bit of an int.
uint32_t ReadBe32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

TEST(TsPacket, TablesCarryTheirLengthsAndCrcs) {
  LTsPacket pat;
  InitTsPacket(&pat, false);
  AddPatProgram(&pat, 1, 0x0100);
  BuildPat(&pat);
  EXPECT_TRUE(pat.unitStart);
  EXPECT_EQ(pat.pid, 0);
  const uint8_t expected[] = {0x00, 0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE1, 0x00};
  EXPECT_EQ(TsBytes(pat.payload, sizeof expected), TsBytes(expected, sizeof expected));
  // Payload byte 0 is the pointer field, so the section starts at 1. This line alone would still
  // pass if Crc32Mpeg2 were wrong; the literal below pins the value.
  EXPECT_EQ(ReadBe32(pat.payload + 13), Crc32Mpeg2(pat.payload + 1, 12));
  EXPECT_EQ(ReadBe32(pat.payload + 13), 0xE8F95E7Du);  // worked out apart from the code
  EXPECT_EQ(pat.payload[17], 0xFF);
  EXPECT_EQ(pat.payloadLength, 184u);

  // Programs past the 176-byte section are left out, never cut.
  LTsPacket big;
  InitTsPacket(&big, false);
  for (uint16_t i = 0; i < 60; ++i) AddPatProgram(&big, i, 0x100 + i);
  BuildPat(&big);
  const uint32_t length = ((big.payload[2] & 0x0F) << 8) | big.payload[3];
  EXPECT_LE(3 + length, 176u);
  // The length counts 5 header bytes, 4 per program and 4 of CRC, so a remainder would mean a cut
  // entry. All 60 programs would need 252 bytes.
  EXPECT_EQ((length - 9) % 4, 0u);
  EXPECT_EQ(ReadBe32(big.payload + 1 + 3 + length - 4), Crc32Mpeg2(big.payload + 1, 3 + length - 4));

  LTsPacket pmt;
  InitTsPacket(&pmt, false);
  const uint8_t d[] = {0x05, 0x04, 'H', 'D', 'M', 'V'};
  AddPmtStream(&pmt, 0x80, 0x1100, nullptr, 0);
  AddPmtStream(&pmt, 0x1B, 0x1011, d, sizeof d);  // newest first
  BuildPmt(&pmt, d, sizeof d);
  // Length 0x23 is 35: 9 header bytes, 6 of program descriptors, 16 of streams and 4 of CRC. The
  // streams therefore begin at 13 + 6 = 19 and the CRC at 35.
  const uint8_t head[] = {0x00, 0x02, 0xB0, 0x23, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xF0, 0x01, 0xF0, 0x06};
  EXPECT_EQ(TsBytes(pmt.payload, sizeof head), TsBytes(head, sizeof head));
  const uint8_t streams[] = {0x1B, 0xF0, 0x11, 0xF0, 0x06, 0x05, 0x04, 'H',
                             'D',  'M',  'V',  0x80, 0xF1, 0x00, 0xF0, 0x00};
  EXPECT_EQ(TsBytes(pmt.payload + 19, sizeof streams), TsBytes(streams, sizeof streams));
  EXPECT_EQ(ReadBe32(pmt.payload + 35), Crc32Mpeg2(pmt.payload + 1, 34));
  FreePmtStreams(&pmt);
  EXPECT_TRUE(pmt.streams.empty());

  LTsPacket sit;
  InitTsPacket(&sit, true);
  BuildSit(&sit);
  EXPECT_EQ(sit.pid, 0x1F);
  EXPECT_EQ(ReadBe32(sit.payload + 25), Crc32Mpeg2(sit.payload + 1, 24));
  EXPECT_EQ(ReadBe32(sit.payload + 25), 0x341EE74Eu);
}

TEST(TsPacket, PesTimestampsRoundTrip) {
  struct Case {
    uint8_t prefix;
    uint64_t value;
    std::vector<uint8_t> bytes;
  };
  // The 33 bits split into 3, 15 and 15, each part followed by a 1 bit. For 90000 the middle part
  // is 2, giving 00 05, and the low part 24464, giving BF 21.
  const Case cases[] = {
      {2, 0, {0x21, 0x00, 0x01, 0x00, 0x01}},
      {2, 90000, {0x21, 0x00, 0x05, 0xBF, 0x21}},
      {3, (uint64_t(1) << 33) - 1, {0x3F, 0xFF, 0xFF, 0xFF, 0xFF}},
      {1, uint64_t(1) << 32, {0x19, 0x00, 0x01, 0x00, 0x01}},
  };
  for (const Case& c : cases) {
    uint8_t out[5];
    EXPECT_EQ(WritePesTimestamp(out, c.prefix, c.value), 5u);
    EXPECT_EQ(TsBytes(out, 5), c.bytes) << c.value;
    EXPECT_EQ(DecodePesTimestamp(out), c.value);
  }
}

// The PES packet length is a 16-bit field: a longer packet may say 0
// ("unbounded") only for video; any other stream is refused so that its
// writer splits the payload, rather than a length that wrapped.
TEST(TsPacket, PesLengthStaysWithinItsField) {
  struct Case {
    uint8_t streamId;
    uint32_t payload;
    bool accepted;
    uint32_t lengthField;
  };
  // The field counts 3 fixed bytes, two 5-byte time stamps and the payload, so a payload of 65522
  // just fits.
  const Case cases[] = {
      {0xE0, 65535 - 13, true, 65535},  // the largest bounded video packet (PTS and DTS)
      {0xE0, 65535 - 12, true, 0},     {0xE0, 200000, true, 0},
      {0xE1, 200000, true, 0},  // every video stream, not just the first
      {0xEF, 70000, true, 0},          {0xC0, 65535 - 13, true, 65535},
      {0xC0, 65535 - 12, false, 0},    {0xBD, 70000, false, 0},
      {0xBD, 1000, true, 1013},
  };
  std::vector<uint8_t> payload(200000, 0x5A), pes(200100);
  for (const Case& c : cases) {
    const uint32_t n = BuildPesHeader(pes.data(), uint32_t(pes.size()), payload.data(), c.payload, c.streamId, 90000,
                                      87000);
    EXPECT_EQ(n != 0, c.accepted) << std::hex << int(c.streamId) << std::dec << " " << c.payload;
    if (!n) continue;
    EXPECT_EQ(n, 19 + c.payload);
    EXPECT_EQ((uint32_t(pes[4]) << 8) | pes[5], c.lengthField)
        << std::hex << int(c.streamId) << std::dec << " " << c.payload;
    EXPECT_EQ(pes[7], 0xC0);
    EXPECT_EQ(DecodePesTimestamp(&pes[9]), 90000u);
    EXPECT_EQ(DecodePesTimestamp(&pes[14]), 87000u);
  }
  // No time stamps, a lone PTS, and too small a buffer.
  EXPECT_EQ(BuildPesHeader(pes.data(), 100, payload.data(), 10, 0xBD, L_NO_PES_TIME, L_NO_PES_TIME), 19u);
  EXPECT_EQ(pes[7], 0x00);
  EXPECT_EQ(pes[8], 0);
  EXPECT_EQ(BuildPesHeader(pes.data(), 100, payload.data(), 10, 0xBD, 1234, L_NO_PES_TIME), 24u);
  EXPECT_EQ(pes[7], 0x80);
  EXPECT_EQ(pes[9] >> 4, 2);
  EXPECT_EQ(BuildPesHeader(pes.data(), 23, payload.data(), 10, 0xBD, 1234, L_NO_PES_TIME), 0u);
}

}  // namespace
