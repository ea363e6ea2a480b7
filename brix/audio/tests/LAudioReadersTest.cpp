// The readers of AIFF, .au, VOC, GSM and VOX files and of audio-editor
// projects on files built byte by byte: what their headers mean, the damaged
// files they must survive, and reads after seeks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KDamagedInput.h"
#include "KFileAndMemory.h"
#include "KFileCalls.h"
#include "KTestSupport.h"
#include "audio/LAudioCache.h"
#include "audio/LAudioReaders.h"
#include "gen/LCancelCheck.h"

namespace {

// Assembles small sound files and project texts as byte strings, opens them through the readers
// and compares status, rate, channels, length and samples with values worked out by hand. The
// helpers nest: samples go into a chunk or block, chunks into a form, and the fixture writes the
// result to a temporary folder and hands its path to an open function. Status is checked before
// samples are read. The seek tests take one continuous read as the reference for reads from other
// positions. The tests on damaged input pass a lambda to a shared runner, which needs to hear
// whether the input was accepted or refused.
void PutBE(std::string* out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(char(uint8_t(value >> (8 * i))));
}
// Writes the lowest byte first. Negative values arrive cast to unsigned, so their low bytes are
// the two's complement: -1000 in two bytes becomes 18 FC.
void PutLE(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(char(uint8_t(value >> (8 * i))));
}

// The size field counts the body alone, while the chunk takes an even number of bytes: a body of
// 27 bytes is stored with size 27 and followed by one zero. Counting the pad byte in the size
// would make it part of the body.
std::string ChunkBE(const char* id, const std::string& body) {
  std::string out(id, 4);
  PutBE(&out, uint32_t(body.size()), 4);
  out += body;
  if (body.size() & 1) out.push_back('\0');
  return out;
}

// The 80-bit extended value of a whole rate; exponentHigh replaces the
// exponent's high byte.
std::string Extended(uint32_t rate, int exponentHigh = -1) {
  // The mantissa is shifted until its top bit is set, and the exponent drops by one for each
  // shift. 22050 is 0x5622 and needs 17 shifts, which gives exponent 16383 + 31 - 17 = 0x400D and
  // mantissa 0xAC440000. The rate must not be zero, as no shift would ever bring up a top bit.
  int exponent = 16383 + 31;
  uint32_t mantissa = rate;
  while (!(mantissa & 0x80000000u)) {
    mantissa <<= 1;
    --exponent;
  }
  std::string out;
  PutBE(&out, uint32_t(exponent), 2);
  // Done after the exponent is written, so its low byte stays valid: for 22050, 0x41 gives 0x410D,
  // a far larger power of two, and 0xC0 gives 0xC00D, which has the sign bit set.
  if (exponentHigh >= 0) out[0] = char(exponentHigh);
  PutBE(&out, mantissa, 4);
  PutBE(&out, 0, 4);
  return out;
}

// The rate comes as the ten bytes of Extended, so the plain body is 2 + 4 + 2 + 10 = 18 bytes. A
// compression adds its four-letter code and a name led by its length byte, 27 bytes in all, which
// ChunkBE then pads.
std::string Common(uint16_t channels, uint32_t frames, uint16_t bits, const std::string& rate,
                   const char* compression = nullptr) {
  std::string body;
  PutBE(&body, channels, 2);
  PutBE(&body, frames, 4);
  PutBE(&body, bits, 2);
  body += rate;
  if (compression) body += std::string(compression, 4) + std::string("\x04name", 5);
  return ChunkBE("COMM", body);
}

// The offset is only written into the field. A caller that passes one must put that many bytes in
// front of its samples itself.
std::string SoundData(const std::string& samples, uint32_t offset = 0) {
  std::string body;
  PutBE(&body, offset, 4);
  PutBE(&body, 0, 4);
  return ChunkBE("SSND", body + samples);
}

// The form's size includes the four letters of the type, but not the word FORM or the size field.
std::string Form(const char* type, const std::string& chunks) {
  std::string out = "FORM";
  PutBE(&out, uint32_t(4 + chunks.size()), 4);
  return out + type + chunks;
}

// The cast to unsigned wraps negative values, and the low two bytes are kept: -1000 becomes FC 18.
std::string Be16(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) PutBE(&out, uint32_t(v), 2);
  return out;
}

// Reads from the reader's current position, so a second call goes on where the first stopped. The
// result is interleaved: two stereo frames give four values.
std::vector<float> ReadReaderFrames(LSampleStreamRef& ref, int frames) {
  std::vector<float> out(size_t(frames) * ref->Channels());
  ref->Read(out.data(), frames);
  return out;
}

// The scale is 32767 on both sides, so -32768 comes out slightly below -1. Results are compared
// for exact equality, so the expected value must be one float division by this same number.
float I16(int v) { return float(v) / 32767.0f; }

class Readers : public testing::Test {
 protected:
  // Returns the full path for the open functions. The check is an EXPECT because an ASSERT can't
  // be used in a function that returns a value.
  std::wstring Write(const wchar_t* name, const std::string& bytes) {
    const std::wstring path = dir_.File(name);
    EXPECT_TRUE(ktest::WriteFileBytes(path, bytes));
    return path;
  }
  // GoogleTest builds a new fixture object for each test, so tests can reuse file names without
  // meeting each other's files.
  ktest::TempDir dir_;
};

TEST_F(Readers, AiffHeadersOpenAsTheFormatDefines) {
  const std::string rate = Extended(22050);
  // The same eight bytes serve as two stereo frames or four mono frames, depending on the common
  // chunk they are paired with.
  const std::string samples = Be16({1000, -1000, 2000, -2000});
  struct Case {
    const char* name;
    std::string bytes;
    uint8_t status;
    int channels;
    int32_t rate;
    std::vector<float> first;  // the first frames read
  };
  // Four bytes of padding between the chunk's fields and the samples.
  const std::string padded = SoundData(std::string("\x7f\x7f\x7f\x7f", 4) + samples, 4);
  // The first two samples again with the low byte first. Read as big-endian they would give other
  // numbers, so the sowt case can't pass by chance.
  std::string sowt;
  for (int v : {1000, -1000}) PutLE(&sowt, uint32_t(v), 2);
  // Several mono cases declare two frames over eight bytes of samples, so the length has to come
  // from the common chunk: 2, not 4. The long common chunk is made by cutting the eight bytes of
  // id and size from a finished one and adding six bytes, 24 in all. The A-law values are the
  // smallest steps of that code: 0xD5 is +8 and 0x55 is -8 on a full scale of 32256, which equals
  // 128 / 516096.
  const Case cases[] = {
      {"plain",
       Form("AIFF", Common(2, 2, 16, rate) + SoundData(samples)),
       0,
       2,
       22050,
       {I16(1000), I16(-1000), I16(2000), I16(-2000)}},
      {"the sound data offset skips bytes before the samples",
       Form("AIFF", Common(2, 2, 16, rate) + padded),
       0,
       2,
       22050,
       {I16(1000), I16(-1000), I16(2000), I16(-2000)}},
      {"sound data before the common chunk",
       Form("AIFF", SoundData(samples) + Common(1, 4, 16, rate)),
       0,
       1,
       22050,
       {I16(1000), I16(-1000), I16(2000), I16(-2000)}},
      {"a long common chunk is skipped whole",
       Form("AIFF", ChunkBE("COMM", Common(1, 2, 16, rate).substr(8) + "xyzwvu") + SoundData(samples)),
       0,
       1,
       22050,
       {I16(1000), I16(-1000)}},
      {"twos is big-endian",
       Form("AIFC", Common(1, 2, 16, rate, "twos") + SoundData(samples)),
       0,
       1,
       22050,
       {I16(1000), I16(-1000)}},
      {"sowt is little-endian",
       Form("AIFC", Common(1, 2, 16, rate, "sowt") + SoundData(sowt)),
       0,
       1,
       22050,
       {I16(1000), I16(-1000)}},
      // G.711 samples are one byte: all four frames are there, not two.
      {"A-law frames",
       Form("AIFC", Common(1, 4, 8, Extended(8000), "alaw") + SoundData("\xd5\x55\xd5\x55")),
       0,
       1,
       8000,
       {128.0f / 516096, -128.0f / 516096, 128.0f / 516096, -128.0f / 516096}},
      {"an exponent whose high byte is not that of a rate",
       Form("AIFF", Common(1, 2, 16, Extended(22050, 0x41)) + SoundData(samples)),
       3,
       1,
       0,
       {}},
      {"a negative rate", Form("AIFF", Common(1, 2, 16, Extended(22050, 0xC0)) + SoundData(samples)), 3, 1, 0, {}},
      {"no sound data", Form("AIFF", Common(1, 2, 16, rate)), 3, 1, 0, {}},
      {"no channels", Form("AIFF", Common(0, 2, 16, rate) + SoundData(samples)), 3, 1, 0, {}},
      {"another compression", Form("AIFC", Common(1, 2, 16, rate, "ima4") + SoundData(samples)), 7, 1, 0, {}},
      {"not a form", "RIFF" + Form("AIFF", Common(1, 2, 16, rate) + SoundData(samples)).substr(4), 3, 1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LSampleStreamRef ref = OpenAiffFile(Write(L"case.aif", c.bytes).c_str());
    ASSERT_EQ(ref->Status(), c.status);
    // For a refused file the status is all that is checked. The channels, rate and samples in its
    // row are fillers.
    if (c.status != 0) continue;
    EXPECT_EQ(ref->Channels(), c.channels);
    EXPECT_EQ(ref->Rate(), c.rate);
    // The list holds interleaved values, so dividing by the channels gives frames: four values in
    // stereo are a length of 2.
    EXPECT_EQ(ref->GetLength(), int32_t(c.first.size()) / c.channels);
    EXPECT_EQ(ReadReaderFrames(ref, int(c.first.size()) / c.channels), c.first);
  }
  EXPECT_EQ(OpenAiffFile(dir_.File(L"missing.aif").c_str())->Status(), L_STREAM_CANNOT_OPEN);
}

TEST(AiffRate, ExtendedValuesGiveTheirRates) {
  // The rates run from 1, which needs the full 31 shifts, to 0x7FFFFFFF, the largest that fits a
  // signed 32-bit rate.
  for (uint32_t rate : {1u, 8000u, 11025u, 22050u, 44100u, 96000u, 0x7FFFFFFFu}) {
    EXPECT_EQ(AiffExtendedToRate(reinterpret_cast<const uint8_t*>(Extended(rate).data())), int64_t(rate));
  }
  // 44,100.5 rounds up; the exponent's high byte counts.
  const uint8_t half[10] = {0x40, 0x0E, 0xAC, 0x44, 0x80, 0, 0, 0, 0, 0};
  // Exponent 0x400E is 15 above the bias, so the mantissa 0xAC448000 is divided by 2^16: 0xAC44 is
  // 44100 and the 0x8000 below it is the half.
  EXPECT_EQ(AiffExtendedToRate(half), 44101);
  const uint8_t huge[10] = {0x41, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  // 0x410E is 271 above the bias, far beyond a 32-bit rate. A reader that looked at the low byte
  // 0x0E alone would answer 44100 instead of 0.
  EXPECT_EQ(AiffExtendedToRate(huge), 0);
}

TEST_F(Readers, AuFilesStartAtTheirDataOffset) {
  std::string header = ".snd";
  PutBE(&header, 32, 4);  // eight bytes of annotation
  PutBE(&header, 4, 4);
  PutBE(&header, 3, 4);  // 16-bit
  PutBE(&header, 8000, 4);
  PutBE(&header, 1, 4);
  // The six header fields take 24 bytes and the annotation eight, which makes the data offset of
  // 32. Samples taken straight after the fields would be the letters of the annotation.
  LSampleStreamRef ref = OpenAuFile(
      Write(L"note.au", header + std::string("note\0\0\0\0", 8) + Be16({300, -300})).c_str());
  ASSERT_EQ(ref->Status(), 0);
  EXPECT_EQ(ref->GetLength(), 2);
  EXPECT_EQ(ReadReaderFrames(ref, 2), (std::vector<float>{I16(300), I16(-300)}));

  // A block file: little-endian, the mark, then floats.
  std::string block = "dns.";
  // The offset 52 is 24 bytes of fields, 20 of mark and 8 zeros. The other numbers are the 8 data
  // bytes, encoding 6 for floats, the rate and one channel.
  for (uint32_t v : {52u, 8u, 6u, 44100u, 1u}) PutLE(&block, v, 4);
  block += "AudacityBlockFile112" + std::string(8, '\0');
  // -2 lies outside the usual range of -1 to 1 and must come back unclipped.
  const float values[2] = {0.25f, -2.0f};
  block.append(reinterpret_cast<const char*>(values), 8);
  ref = OpenAuFile(Write(L"block.au", block).c_str());
  ASSERT_EQ(ref->Status(), 0);
  EXPECT_EQ(ReadReaderFrames(ref, 2), (std::vector<float>{0.25f, -2.0f}));

  std::string odd = header;
  // Byte 15 is the low byte of the big-endian encoding field, which fills bytes 12 to 15, so the
  // encoding changes from 3 to 23.
  odd[15] = 23;  // an encoding without a reader
  EXPECT_EQ(OpenAuFile(Write(L"odd.au", odd + std::string("note\0\0\0\0", 8)).c_str())->Status(), L_STREAM_NO_DECODER);
  std::string past = header;
  // Byte 7 is the low byte of the data offset. It now says 99, while the file written here ends
  // after its 24 bytes of fields.
  past[7] = 99;  // the data would start past the end
  EXPECT_EQ(OpenAuFile(Write(L"past.au", past).c_str())->Status(), L_STREAM_FORMAT_DEFAULTED);
}

// The 20 bytes of text and three 16-bit numbers make 26 bytes, the value of the first number,
// where the blocks begin. The last number checks the version: the complement of 0x010A plus 0x1234
// is 0x1129 in 16 bits.
std::string VocHeader() {
  std::string out = "Creative Voice File\x1a";
  PutLE(&out, 26, 2);
  PutLE(&out, 0x010A, 2);
  PutLE(&out, 0x1129, 2);
  return out;
}

// One type byte and a three-byte length that leaves out these four bytes. The block that ends a
// file has no length, so callers append it as a single zero byte instead of calling this.
std::string VocBlock(int type, const std::string& body) {
  std::string out(1, char(type));
  PutLE(&out, uint32_t(body.size()), 3);
  return out + body;
}

TEST_F(Readers, VocBlocksGiveRatesChannelsAndLengths) {
  struct Case {
    const char* name;
    std::string blocks;
    uint8_t status;
    int32_t rate;
    int channels;
    // Counted in frames after repeats and silence are laid out, not in bytes of the file.
    int32_t length;
  };
  // Time constant 0x9C is 156, and 1000000 / (256 - 156) gives 10000 Hz. The zero after it selects
  // plain 8-bit samples.
  const std::string sound = VocBlock(1, std::string("\x9c\x00", 2) + std::string(10, '\x80'));
  // Lengths follow from the blocks. A repeat count of 3 means four passes, 4 * 10 = 40. The
  // silence stores its length less one, 99 for 100, so 10 + 100 + 4 = 114. In 2.6-bit ADPCM the
  // first byte is a sample and each further byte holds three, 1 + 99 * 3 = 298. In the extended
  // block, 256000000 / (65536 - 59731) is 44099 for both channels together, hence 22049 each.
  const Case cases[] = {
      {"time constant 156", sound, 0, 10000, 1, 10},
      {"extended stereo",
       VocBlock(8, std::string("\x53\xe9\x00\x01", 4)) + VocBlock(1, std::string("\x00\x00", 2) + std::string(10, 1)),
       0, 22049, 2, 5},
      {"a block played four times", VocBlock(6, std::string("\x03\x00", 2)) + sound + VocBlock(7, ""), 0, 10000, 1, 40},
      {"silence and continuation", sound + VocBlock(3, std::string("\x63\x00\x9c", 3)) + VocBlock(2, "abcd"), 0, 10000,
       1, 114},
      {"2.6-bit ADPCM: 100 bytes hold 298 samples", VocBlock(1, std::string("\x9c\x02", 2) + std::string(100, '\x80')),
       0, 10000, 1, 298},
      {"new format 16-bit stereo",
       VocBlock(9, std::string("\x44\xac\x00\x00\x10\x02\x04\x00\x00\x00\x00\x00", 12) + std::string(8, 1)), 0, 44100,
       2, 2},
      {"16-bit ADPCM mono: 10 bytes hold 20 samples",
       VocBlock(9, std::string("\x40\x1f\x00\x00\x04\x01\x00\x02\x00\x00\x00\x00", 12) + std::string(10, 1)), 0,
       8000, 1, 20},
      {"16-bit ADPCM stereo: 10 bytes hold 10 frames",
       VocBlock(9, std::string("\x40\x1f\x00\x00\x04\x02\x00\x02\x00\x00\x00\x00", 12) + std::string(10, 1)), 0,
       8000, 2, 10},
      {"16-bit ADPCM of three channels",
       VocBlock(9, std::string("\x40\x1f\x00\x00\x04\x03\x00\x02\x00\x00\x00\x00", 12) + std::string(9, 1)), 7,
       0, 1, 0},
      {"no sound", VocBlock(5, "text"), 3, 0, 1, 0},
      {"a coding without a decoder", VocBlock(1, std::string("\x9c\x05", 2) + "ab"), 7, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The single zero byte is the block that ends the file.
    LSampleStreamRef ref = OpenVocFile(Write(L"case.voc", VocHeader() + c.blocks + std::string(1, '\0')).c_str());
    ASSERT_EQ(ref->Status(), c.status);
    if (c.status != 0) continue;
    EXPECT_EQ(ref->Rate(), c.rate);
    EXPECT_EQ(ref->Channels(), c.channels);
    EXPECT_EQ(ref->GetLength(), c.length);
  }
  // Each of the 51 blocks is valid on its own, so it is their number that gets the file refused,
  // with a status of its own.
  std::string many;
  for (int i = 0; i < 51; ++i) many += sound;
  EXPECT_EQ(OpenVocFile(Write(L"many.voc", VocHeader() + many).c_str())->Status(), L_STREAM_TOO_MANY_BLOCKS);
  std::string variant = VocHeader();
  // Overwrites nine bytes in place, so the header keeps its 26 bytes and the block after it still
  // starts where the header says.
  memcpy(&variant[6], "_VOC_File", 9);
  EXPECT_EQ(OpenVocFile(Write(L"variant.voc", variant + sound).c_str())->Status(), L_STREAM_NO_DECODER);
}

// Builds the 12 bytes that open a type 9 block: the rate, 4 bits per sample, the channels, coding
// 0x0200 and four reserved zeros. The codes follow directly, two to a byte.
std::string VocCtAdpcm(int channels, const std::string& codes) {
  std::string head;
  PutLE(&head, 8000, 4);
  head += std::string(1, 4) + std::string(1, char(channels));
  PutLE(&head, 0x0200, 2);
  PutLE(&head, 0, 4);
  return VocHeader() + VocBlock(9, head + codes) + std::string(1, '\0');
}

// The 4-bit ADPCM of 16-bit sound: the samples ffmpeg's decoder gives for
// the same codes (the high code first, the left channel's in stereo; the
// predictor decays, clips at both ends, and the step adapts and stays within
// 511..32767).
TEST_F(Readers, VocCtAdpcmGivesTheSamplesOfItsCodes) {
  struct Case {
    const char* name;
    int channels;
    std::string codes;
    std::vector<int> samples;  // 16-bit, as ffmpeg decodes them
  };
  // From the starting step of 511, code 7 moves the predictor by 15 * 511 / 8 = 958 and code 0 by
  // 511 / 8 = 63. In mono the byte 0x70 is therefore two samples in a row, 958 and then 1103 with
  // the step already grown. In stereo it is one frame, 958 on the left and 63 on the right, each
  // from a fresh decoder.
  const Case cases[] = {
      {"mono, up to the top and down to the bottom", 1,
       std::string("\x70\x8f\x77\x77\x77\x77\x77\x77\x80\x08\xf0\x0f", 12),
       {958, 1103, 957, -903, 3545, 14168, 32767, 32767, 32767, 32767, 32767, 32767,
        32767, 32767, 32767, 32767, 28416, 31873, 32767, 29541, -10717, -6539, -2809, -32768}},
      {"stereo, a decoder per channel", 2, std::string("\x70\x8f\x77\x77\xf9\x1a", 6),
       {958, 63, 797, -896, 2852, 1407, 7775, 6904, -4149, 4208, 1573, 219}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LSampleStreamRef ref = OpenVocFile(Write(L"ct.voc", VocCtAdpcm(c.channels, c.codes)).c_str());
    ASSERT_EQ(ref->Status(), 0);
    ASSERT_EQ(ref->Channels(), c.channels);
    const int frames = int(c.samples.size()) / c.channels;
    ASSERT_EQ(ref->GetLength(), frames);
    std::vector<float> want;
    for (int v : c.samples) want.push_back(I16(v));
    const std::vector<float> all = ReadReaderFrames(ref, frames);
    EXPECT_EQ(all, want);
    // Each sample depends on the codes before it, so a seek has to restore the predictor and step
    // of that frame. The order jumps to the last frame, back to the second, forward to the middle
    // and back to the start, so state left from the previous read would show.
    for (int32_t at : {frames - 1, 1, frames / 2, 0}) {
      ref->Seek(at);
      EXPECT_EQ(ReadReaderFrames(ref, frames - at), std::vector<float>(all.begin() + at * c.channels, all.end())) << at;
    }
  }
}

// ADPCM is read a block of bytes at a time: the calls a whole read makes
// are a small fraction of its bytes (a byte at a time, they were two per
// byte), and a file four times as long takes about four times the calls.
TEST_F(Readers, VocAdpcmIsReadInBlocks) {
  struct Case {
    const char* name;
    int codec;
    int channels;
  };
  const Case cases[] = {
      {"4-bit", 1, 1},
      {"2.6-bit", 2, 1},
      {"2-bit", 3, 1},
      {"16-bit ADPCM mono", 0x0200, 1},
      {"16-bit ADPCM stereo", 0x0200, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t calls[2] = {};
    // The two sizes differ by a factor of four, so the calls of the second run can be compared
    // with those of the first.
    for (int size = 0; size < 2; ++size) {
      const int bytes = size == 0 ? 64 * 1024 : 256 * 1024;
      std::string codes(size_t(bytes), '\0');
      // Varies the codes along the file, so the decoders run through changing steps rather than a
      // constant input.
      for (int i = 0; i < bytes; ++i) codes[size_t(i)] = char((i * 151 + (i >> 5)) & 0xFF);
      std::string head;
      PutLE(&head, 8000, 4);
      // Coding 0x0200 stores 4 bits for each sample. The other three codings are declared here
      // with 8.
      head += std::string(1, c.codec == 0x0200 ? 4 : 8) + std::string(1, char(c.channels));
      PutLE(&head, uint32_t(c.codec), 2);
      PutLE(&head, 0, 4);
      const std::wstring path =
          Write(L"long.voc", VocHeader() + VocBlock(9, head + codes) + std::string(1, '\0'));
      // Created after the file is written, so the calls made by Write stay out of the count. The
      // open itself is included.
      ktest::FileCallCounter counter;
      LSampleStreamRef ref = OpenVocFile(path.c_str());
      ASSERT_EQ(ref->Status(), 0);
      std::vector<float> block(size_t(4096) * ref->Channels());
      for (int32_t done = 0; done < ref->GetLength(); done += 4096) ref->Read(block.data(), 4096);
      const ktest::FileCallCounts counts = counter.Counts();
      // Shows that the codes really were read through the counted calls. Without it, a reader that
      // stopped early would pass the limits below.
      EXPECT_GE(counts.bytesRead, uint64_t(bytes));
      calls[size] = counts.reads + counts.seeks;
      // The limit is one call for each 1024 bytes: fewer than 64 for the small file and fewer than
      // 256 for the large one.
      EXPECT_LT(calls[size], uint64_t(bytes / 1024)) << counts.reads << " reads, " << counts.seeks << " seeks";
    }
    // Four times the bytes may cost up to five times the calls, which leaves some room above
    // straight proportion. A reader that started over from the beginning for each block would grow
    // about sixteenfold.
    EXPECT_LT(calls[1], 5 * calls[0]);
  }
}

// Each open walks its own blocks: readers opened side by side, also on two
// threads at once, keep their own formats and tables.
TEST_F(Readers, VocReadersKeepTheirOwnBlocks) {
  // Six samples played twice give the length of 12. The byte 0xC0 is 192, and 192 - 128 = 64 gives
  // the expected value 64 / 127.
  const std::wstring mono = Write(L"mono.voc", VocHeader() + VocBlock(6, std::string("\x01\x00", 2)) +
                                                   VocBlock(1, std::string("\x9c\x00", 2) + std::string(6, '\xc0')) +
                                                   VocBlock(7, ""));
  const std::wstring stereo = Write(
      L"stereo.voc", VocHeader() + VocBlock(9, std::string("\x40\x1f\x00\x00\x10\x02\x04\x00\x00\x00\x00\x00", 12) +
                                                   std::string(4, '\x10')));
  LSampleStreamRef a = OpenVocFile(mono.c_str());
  // The second file is opened before the first is asked anything, so a table shared between
  // readers would show up as the wrong length or channels in the first.
  LSampleStreamRef b = OpenVocFile(stereo.c_str());
  ASSERT_EQ(a->Status(), 0);
  ASSERT_EQ(b->Status(), 0);
  EXPECT_EQ(a->GetLength(), 12);
  EXPECT_EQ(a->Channels(), 1);
  EXPECT_EQ(b->Channels(), 2);
  EXPECT_EQ(ReadReaderFrames(a, 12), std::vector<float>(12, 64.0f / 127));
  std::vector<std::thread> threads;
  // The threads only count mismatches. The total is checked once, after both have ended.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 2; ++t) {
    // The thread number is captured by value because the loop changes it while the thread runs.
    // The paths and the counter are captured by reference and stay alive until the join below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        LSampleStreamRef ref = OpenVocFile((t ? stereo : mono).c_str());
        if (ref->Channels() != (t ? 2 : 1) || ref->GetLength() != (t ? 1 : 12)) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Readers, GsmLengthsAndSeeks) {
  std::string frames;
  for (int f = 0; f < 3; ++f) {
    // A GSM frame is 33 bytes and opens with the four bits 0xD. The frame number goes into the low
    // four bits and into the bytes below, so the three frames differ.
    frames.push_back(char(0xD0 | f));
    for (int i = 1; i < 33; ++i) frames.push_back(char((i * 37 + f * 11) & 0xFF));
  }
  EXPECT_EQ(OpenGsmFile(Write(L"one.gsm", frames.substr(0, 33)).c_str())->GetLength(), 160);
  // 65 bytes are one whole frame and 32 bytes of the next. The incomplete frame is dropped, so the
  // length stays 160.
  EXPECT_EQ(OpenGsmFile(Write(L"partial.gsm", frames.substr(0, 65)).c_str())->GetLength(), 160);
  LSampleStreamRef ref = OpenGsmFile(Write(L"three.gsm", frames).c_str());
  ASSERT_EQ(ref->Status(), 0);
  EXPECT_EQ(ref->Rate(), 8000);
  EXPECT_FLOAT_EQ(ref->Peak(), 32767.0f / 16384);
  const std::vector<float> all = ReadReaderFrames(ref, 480);
  // Frame 170 lies inside the second block of 160, so the reader must restore the decoder as the
  // first block left it and then skip ten samples.
  ref->Seek(170);
  EXPECT_EQ(ReadReaderFrames(ref, 10), std::vector<float>(all.begin() + 170, all.begin() + 180));
  // Positions before the start are silent: 160 frames from -80 are 80 zeros and then the first 80
  // samples.
  ref->Seek(-80);
  std::vector<float> want(80, 0.0f);
  want.insert(want.end(), all.begin(), all.begin() + 80);
  EXPECT_EQ(ReadReaderFrames(ref, 160), want);
  // Past the end: silence, the position keeps counting.
  ref->Seek(470);
  const std::vector<float> tail = ReadReaderFrames(ref, 20);
  EXPECT_EQ(std::vector<float>(tail.begin(), tail.begin() + 10), std::vector<float>(all.begin() + 470, all.end()));
  EXPECT_EQ(std::vector<float>(tail.begin() + 10, tail.end()), std::vector<float>(10, 0.0f));
  EXPECT_EQ(ref->GetPosition(), 490);
}

// Damaged GSM frames (no encoder writes them) drive every stage of the
// decoder to its limits; the de-emphasis saturates as the reference's does,
// so that every sample stays within -2 to the stream's peak.
TEST_F(Readers, GsmDamagedFramesStayWithinThePeak) {
  auto repeat = [](const std::string& frame, int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += frame;
    return bytes;
  };
  std::string noise;
  uint32_t seed = 2024;
  for (int i = 0; i < 33 * 200; ++i) {
    // The unsigned arithmetic wraps by definition and the seed is fixed, so each run gets the same
    // noise. The top byte is used because the low bits of such a generator repeat after short
    // periods.
    seed = seed * 1664525u + 1013904223u;
    noise.push_back(char(seed >> 24));
  }
  // The largest block amplitude and pulses, the longest lag at full gain.
  std::string loud = "\xDF" + std::string(32, '\xFF');
  // The same with the pulses alternating, every other frame.
  std::string swing = loud;
  // The first six bytes stay those of the loud frame, including the 0xD that opens it.
  for (int i = 6; i < 33; ++i) swing[size_t(i)] = char(0x92);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"every bit set", repeat(std::string(33, '\xFF'), 100)},
      {"loudest pulses", repeat(loud, 100)},
      {"loudest pulses swinging", repeat(loud + swing, 50)},
      {"noise", noise},
  };
  for (const Case& c : cases) {
    LSampleStreamRef ref = OpenGsmFile(Write(L"damaged.gsm", c.bytes).c_str());
    // The frames with every bit set begin with 0xF instead of 0xD, and still the file has to open
    // with status 0.
    ASSERT_EQ(ref->Status(), 0) << c.name;
    float low = 0, high = 0;
    for (int32_t done = 0; done < ref->GetLength(); done += 160) {
      for (float v : ReadReaderFrames(ref, 160)) {
        low = std::min(low, v);
        high = std::max(high, v);
      }
    }
    // The limits are those of a 16-bit sample divided by 16384. They are not symmetric: -32768
    // gives exactly -2, while 32767 gives the peak, just under 2.
    EXPECT_GE(low, -2.0f) << c.name;
    EXPECT_LE(high, ref->Peak()) << c.name;
  }
}

// Checks the returned value and the stored predictor together: the output is the predictor times a
// fixed scale. Codes 0 and 8 don't cancel out: the second moves the predictor by -260, from 256 to
// -4 instead of back to 0.
TEST(VoxDecoder, CodesMoveThePredictorByTheTable) {
  VoxDecoderState state;
  EXPECT_EQ(DecodeVoxNibble(&state, 0), 256 * (0.25118864f / 131072.0f));
  EXPECT_EQ(state.predictor, 256);
  EXPECT_EQ(DecodeVoxNibble(&state, 8), -4 * (0.25118864f / 131072.0f));
  EXPECT_EQ(state.predictor, -4);
}

// After a seek the samples are those a continuous read gives at that frame,
// whatever was read before.
TEST_F(Readers, VoxSeeksGiveTheContinuousSamples) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes.push_back(char((i * 73 + (i >> 3)) & 0xFF));
  LSampleStreamRef ref = OpenVoxFile(8000, Write(L"a.vox", bytes).c_str());
  ASSERT_EQ(ref->Status(), 0);
  // Each byte holds two codes, so 1000 bytes are 2000 frames.
  EXPECT_EQ(ref->GetLength(), 2000);
  const std::vector<float> all = ReadReaderFrames(ref, 2000);
  ref->Seek(0);
  // Three is odd on purpose: the second read has to begin with the second code of a byte.
  std::vector<float> pieces = ReadReaderFrames(ref, 3);
  const std::vector<float> more = ReadReaderFrames(ref, 3);
  pieces.insert(pieces.end(), more.begin(), more.end());
  EXPECT_EQ(pieces, std::vector<float>(all.begin(), all.begin() + 6));
  // Goes back and forth through the file. The odd positions 1501, 7 and 1999 start in the middle
  // of a byte, and at 1999 just one frame is left to read.
  for (int32_t at : {1501, 0, 700, 7, 1999, 64}) {
    SCOPED_TRACE(at);
    ref->Seek(at);
    const int n = std::min(100, 2000 - at);
    EXPECT_EQ(ReadReaderFrames(ref, n), std::vector<float>(all.begin() + at, all.begin() + at + n));
  }
}

// Names in a project lead only into its data folder.
TEST_F(Readers, AupNamesStayInsideTheDataFolder) {
  // The setting outlasts this test, so it is pointed into the temporary folder here and cleared at
  // the end.
  SetAudioCacheFolder(dir_.File(L"cache").c_str());
  // Each file gets 100 floats of one value, 400 bytes, so the value read back tells which file it
  // came from.
  auto block = [](float value) {
    std::string out = "dns.";
    for (uint32_t v : {52u, 400u, 6u, 44100u, 1u}) PutLE(&out, v, 4);
    out += "AudacityBlockFile112" + std::string(8, '\0');
    for (int i = 0; i < 100; ++i) out.append(reinterpret_cast<const char*>(&value), 4);
    return out;
  };
  // proj\p.aup with its data in proj\p_data; sounds beside the project,
  // beside its folder and in a folder of their own.
  for (const wchar_t* folder : {L"proj", L"proj\\p_data", L"proj\\p_data\\e00", L"proj\\p_data\\e00\\d00", L"e00",
                                L"e00\\d00", L"elsewhere", L"elsewhere\\e00", L"elsewhere\\e00\\d00"}) {
    // CreateDirectoryW makes a single level, so the list names each parent before its children.
    CreateDirectoryW(dir_.File(folder).c_str(), nullptr);
  }
  // The folders follow from the file name: e0000aa.au is looked for in e00\d00. The other three
  // sounds lie outside the data folder under names the project will try to reach.
  Write(L"proj\\p_data\\e00\\d00\\e0000aa.au", block(0.5f));
  Write(L"proj\\e0000bb.au", block(0.25f));
  Write(L"elsewhere\\e00\\d00\\e0000cc.au", block(0.125f));
  Write(L"e00\\d00\\e0000dd.au", block(0.0625f));
  const std::wstring top = dir_.Path();
  // Takes one byte from each wide character, so the temporary path has to be ASCII.
  const std::string topUtf8(top.begin(), top.end());
  // The names go into the text unescaped, so they must not contain quotes or ampersands.
  auto project = [](const std::string& projname, const std::string& file) {
    return "<?xml version=\"1.0\"?><project projname=\"" + projname +
           "\"><wavetrack rate=\"44100\"><waveclip><sequence><waveblock start=\"0\"><simpleblockfile filename=\"" +
           file + "\"/></waveblock></sequence></waveclip></wavetrack></project>";
  };
  struct Case {
    const char* name;
    std::string projname;
    std::string file;
    float value;  // 0: nothing imported
  };
  // The climbing names lead to sounds that exist, so a refusal can't come from a missing file.
  // From p_data\e00\d00\e0000, four steps up end in proj, where e0000bb.au lies. The data folder
  // of dots would likewise reach e00\d00\e0000dd.au beside the project's folder.
  const Case cases[] = {
      {"inside", "p_data", "e0000aa.au", 0.5f},
      {"a file name climbing out", "p_data", "e0000\\..\\..\\..\\..\\e0000bb.au", 0.0f},
      {"a file name climbing out with slashes", "p_data", "e0000/../../../../e0000bb.au", 0.0f},
      {"an absolute file name", "p_data", "e0000" + topUtf8 + "\\proj\\e0000bb.au", 0.0f},
      {"a data folder climbing out", "..\\elsewhere", "e0000cc.au", 0.0f},
      {"a data folder of dots", "..", "e0000dd.au", 0.0f},
      {"an absolute data folder", topUtf8 + "\\elsewhere", "e0000cc.au", 0.0f},
  };
  LNeverCancel never;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LSampleStreamRef ref = OpenAupFile(Write(L"proj\\p.aup", project(c.projname, c.file)).c_str(), never);
    // Zero can stand for a refusal because none of the blocks holds that value. The ones used are
    // powers of two, exact as floats, so the comparison below needs no tolerance.
    if (c.value == 0.0f) {
      EXPECT_TRUE(ref.IsBad());
      continue;
    }
    ASSERT_EQ(ref->Status(), 0);
    ASSERT_EQ(ref->GetLength(), 100);
    EXPECT_EQ(ReadReaderFrames(ref, 100), std::vector<float>(100, c.value));
  }
  SetAudioCacheFolder(nullptr);
}

// Damaged copies of each reader's files: opened and read to the end within
// what the bytes could hold, or refused; never a crash, a read past a buffer
// (the guarded heap) or a reader that never reaches its end.
struct DamagedCase {
  // Also the name of the folder below damaged that holds this reader's stored fixtures, so the two
  // must match.
  const char* reader;
  const wchar_t* file;
  std::string good;
  bool headerless;  // every byte string is a sound: nothing is refused
  // Plain function pointers, so one loop can drive all the readers. They can't carry arguments of
  // their own.
  LSampleStreamRef (*open)(const wchar_t* path);
  LSampleStreamRef (*openMemory)(const void* data, size_t size);
};

// Fixes the rate, which a VOX file doesn't store, to give the opener the signature the table
// needs.
LSampleStreamRef OpenVox8000(const wchar_t* path) { return OpenVoxFile(8000, path); }
LSampleStreamRef OpenVox8000Memory(const void* data, size_t size) { return OpenVoxMemory(8000, data, size); }

std::vector<DamagedCase> DamagedCases() {
  std::string pcm;
  // The values stay below 65536, as 23 * 2711 is 62353, and from the fourteenth on they read as
  // negative samples.
  for (int i = 0; i < 24; ++i) PutBE(&pcm, uint32_t(i * 2711), 2);
  std::string au = ".snd";
  for (uint32_t v : {32u, uint32_t(pcm.size()), 3u, 8000u, 2u}) PutBE(&au, v, 4);
  std::string adpcm = VocBlock(1, std::string("\x9c\x01", 2) + std::string("\x80\x17\xe3\x5a\x99\x04", 6));
  std::string gsm;
  for (int i = 0; i < 66; ++i) gsm.push_back(char((i * 101 + 7) & 0xFF));
  // The good files are tiny but touch many paths. The first VOC file combines stereo, a repeat,
  // silence and a continuation, and the AIFF and .au files both hold the 48 bytes as 12 stereo
  // frames.
  return {
      {"aiff", L"d.aif",
       Form("AIFC", ChunkBE("FVER", "\xa2\x80\x51\x40") + Common(2, 12, 16, Extended(44100), "NONE") +
                        SoundData("pad!" + pcm, 4)),
       false, OpenAiffFile, OpenAiffMemory},
      {"au", L"d.au", au + std::string("note\0\0\0\0", 8) + pcm, false, OpenAuFile, OpenAuMemory},
      {"voc", L"d.voc",
       VocHeader() + VocBlock(8, std::string("\x53\xe9\x00\x01", 4)) +
           VocBlock(1, std::string("\x00\x00", 2) + pcm.substr(0, 8)) + VocBlock(6, std::string("\x02\x00", 2)) +
           VocBlock(3, std::string("\x09\x00\x9c", 3)) + VocBlock(7, "") + VocBlock(2, pcm.substr(8, 6)) +
           std::string(1, '\0'),
       false, OpenVocFile, OpenVocMemory},
      {"voc-adpcm", L"d.voc", VocHeader() + adpcm + VocBlock(2, "\x12\x34\x56") + std::string(1, '\0'), false,
       OpenVocFile, OpenVocMemory},
      {"voc-ct-adpcm", L"d.voc", VocCtAdpcm(2, "\x70\x8f\x77\x77\xf9\x1a\x33\x0c"), false, OpenVocFile,
       OpenVocMemory},
      {"gsm", L"d.gsm", gsm, true, OpenGsmFile, OpenGsmMemory},
      {"vox", L"d.vox", pcm, true, OpenVox8000, OpenVox8000Memory},
  };
}

TEST_F(Readers, DamagedFilesReadOrFailCleanly) {
  // Fixed seeds, one higher for each reader, make a failure repeatable.
  uint32_t seed = 45;
  for (const DamagedCase& c : DamagedCases()) {
    SCOPED_TRACE(c.reader);
    // The first inputs of each run are read from a file, and from memory as
    // well, which must give the same; the rest from memory alone.
    ktest::FileAndMemoryReads reads(dir_.File(c.file));
    std::vector<float> block;
    // Opens one input, reads it in blocks of 256 frames and reports the outcome to the runner. The
    // limits on rate and length hold for whatever the reader accepts, however the header was
    // changed.
    auto read = [&](const std::string& bytes) {
      LSampleStreamRef ref = reads.Open(bytes, c.open, c.openMemory);
      if (ref.IsBad()) return ktest::ReadOutcome::kRefused;
      EXPECT_GE(ref->Rate(), 1);
      EXPECT_LE(ref->Rate(), 1000000);
      EXPECT_GE(ref->GetLength(), 0);
      block.resize(size_t(256) * ref->Channels());
      // A changed header may still claim a very long sound, so at most 4096 frames are read in
      // sequence.
      const int32_t length = std::min<int32_t>(ref->GetLength(), 4096);
      for (int32_t done = 0; done < length; done += 256) ref->Read(block.data(), 256);
      ref->Seek(length / 3);
      ref->Read(block.data(), 256);
      // Starts three frames before the sound, so the read of seven crosses from silence into the
      // samples.
      ref->Seek(-3);
      ref->Read(block.data(), 7);
      return ktest::ReadOutcome::kAccepted;
    };
    ktest::DamagedInputOptions options;
    options.reader = c.reader;
    options.seed = seed++;
    options.cutsRefused = false;  // a cut in the samples leaves a shorter sound
    const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(c.good, options, read);
    // Both outcomes must occur, otherwise the run would prove little: a reader that refused all
    // input would pass the checks above without reading a sample.
    EXPECT_GT(tally.accepted, 0u);
    if (!c.headerless) {
      EXPECT_GT(tally.refused, 0u);
    }
    // Starts a new run, so the first of the stored fixtures are read from a file as well as from
    // memory.
    reads.StartRun();
    ktest::RunDamagedFixtures(ktest::DataPath(std::wstring(L"damaged\\") +
                                              std::wstring(c.reader, c.reader + strlen(c.reader))),
                              c.reader, read);
  }
}

}  // namespace

namespace {

// Damaged project texts over good block files: imported or refused, never a
// crash, and never a block read from outside the data folder.
TEST_F(Readers, DamagedProjectsReadOrFailCleanly) {
  SetAudioCacheFolder(dir_.File(L"cache").c_str());
  for (const wchar_t* folder : {L"p_data", L"p_data\\e00", L"p_data\\e00\\d01"}) {
    CreateDirectoryW(dir_.File(folder).c_str(), nullptr);
  }
  // Two blocks of six floats, 24 bytes each. The second starts 0.1 higher, so their contents
  // differ.
  for (int i = 0; i < 2; ++i) {
    std::string out = "dns.";
    for (uint32_t v : {52u, 24u, 6u, 8000u, 1u}) PutLE(&out, v, 4);
    out += "AudacityBlockFile112" + std::string(8, '\0');
    for (int k = 0; k < 6; ++k) {
      const float v = 0.1f * float(k + i);
      out.append(reinterpret_cast<const char*>(&v), 4);
    }
    Write(i ? L"p_data\\e00\\d01\\e0001bb.au" : L"p_data\\e00\\d01\\e0001aa.au", out);
  }
  // The first track has a gap: its first block covers frames 0 to 5 and the next starts at 9. The
  // second track starts at 2 and overlaps the first. Both tracks use the same second file.
  const std::string good =
      "<?xml version=\"1.0\"?>\n<project projname=\"p_data\">\n"
      "<wavetrack rate=\"8000\"><waveclip><sequence>"
      "<waveblock start=\"0\"><simpleblockfile filename=\"e0001aa.au\"/></waveblock>"
      "<waveblock start=\"9\"><simpleblockfile filename=\"e0001bb.au\"/></waveblock>"
      "</sequence></waveclip></wavetrack>\n"
      "<wavetrack rate=\"8000\"><waveclip><sequence>"
      "<waveblock start=\"2\"><simpleblockfile filename=\"e0001bb.au\"/></waveblock>"
      "</sequence></waveclip></wavetrack>\n</project>\n";
  const std::wstring path = dir_.File(L"d.aup");
  // The closing backslash matters: without it, a neighbouring folder whose name merely begins the
  // same would pass the prefix test. Its size is also where the part under test begins.
  const std::wstring data = dir_.Path() + L"\\";
  // Every damaged text through the project reader: each block it names lies
  // in a data folder beside the project (the damage may rename it), two
  // levels down.
  auto parse = [&](const std::string& bytes) {
    EXPECT_TRUE(ktest::OverwriteFileBytes(path, bytes));
    std::vector<LAupTrack> tracks;
    if (!ReadAupProject(path.c_str(), &tracks)) return ktest::ReadOutcome::kRefused;
    for (const LAupTrack& t : tracks) {
      for (const LAupBlock& b : t.blocks) {
        EXPECT_EQ(b.path.compare(0, data.size(), data), 0) << std::string(b.path.begin(), b.path.end());
        // A good path such as p_data\e00\d01\e0001aa.au has three separators after the prefix, one
        // for the data folder and two for the levels below it.
        EXPECT_EQ(std::count(b.path.begin() + data.size(), b.path.end(), L'\\'), 3);
        EXPECT_EQ(b.path.find_first_of(L":/", data.size()), std::wstring::npos);
        // Cuts the rest of the path at each backslash and looks at the parts one by one. The test
        // is at most, not below, the size, so that a path ending in a backslash still yields its
        // empty last part and fails.
        for (size_t at = data.size(), end; at <= b.path.size(); at = end + 1) {
          end = std::min(b.path.find(L'\\', at), b.path.size());
          const std::wstring part = b.path.substr(at, end - at);
          EXPECT_TRUE(part != L"." && part != L".." && !part.empty());
        }
        EXPECT_GE(b.start, 0);
      }
    }
    return ktest::ReadOutcome::kAccepted;
  };
  // Fewer through the whole import, which copies each block into the cache.
  LNeverCancel never;
  // Opens the text as a sound. Both tracks of the good project are mixed to one channel, which is
  // why 1024 floats are enough for the reads below.
  auto import = [&](const std::string& bytes) {
    EXPECT_TRUE(ktest::OverwriteFileBytes(path, bytes));
    LSampleStreamRef ref = OpenAupFile(path.c_str(), never);
    if (ref.IsBad()) return ktest::ReadOutcome::kRefused;
    EXPECT_EQ(ref->Channels(), 1);
    // A changed start may place a block very far along, so no more than 65536 frames are read.
    const int32_t length = std::min<int32_t>(ref->GetLength(), 1 << 16);
    std::vector<float> block(1024);
    for (int32_t done = 0; done < length; done += 1024) ref->Read(block.data(), 1024);
    ref->Seek(length / 2);
    ref->Read(block.data(), 5);
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "aup";
  options.seed = 1045;
  options.cutsRefused = false;  // a cut after the last block keeps the blocks before it
  options.numberWords = true;
  ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, parse);
  EXPECT_GT(tally.accepted, 0u);
  EXPECT_GT(tally.refused, 0u);
  // The whole import runs with a seed of its own and smaller counts, and with the limit for trying
  // all bit flips set to 0, because each accepted text also copies its blocks.
  options.seed = 2045;
  options.minimumInputs = 600;
  options.seededInputs = 300;
  options.allBitFlipsUpTo = 0;
  tally = ktest::RunDamagedInputs(good, options, import);
  EXPECT_GT(tally.accepted, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\aup"), "aup", import);
  SetAudioCacheFolder(nullptr);
}

}  // namespace
