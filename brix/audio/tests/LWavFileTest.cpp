/*
 * Builds WAV files byte by byte in a temporary folder, opens them through the WAV reader and
 * checks status, format, length, position and decoded samples. The sink tests go the other way:
 * they write floats, let the sink's handle go, then inspect the raw header and sample bytes.
 * Handle lifetime drives several tests, because a header becomes final and a temporary file
 * disappears when the last handle is released, so inner blocks mark where that happens. The
 * closing test feeds damaged copies of good files to the reader and accepts either a refusal or a
 * bounded read to the end.
 */
#include "audio/LWavFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "KDamagedInput.h"
#include "KFileAndMemory.h"
#include "KTestSupport.h"
#include "KWavBytes.h"
#include "audio/LAudioFile.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"

namespace {

using ktest::Chunk;
using ktest::FmtBody;
using ktest::PutLE;
using ktest::Riff;

// The cast to uint16_t keeps the two's complement pattern, so -1000 goes in as 0xFC18.
std::string Samples16(std::initializer_list<int16_t> values) {
  std::string out;
  for (int16_t v : values) PutLE(&out, uint16_t(v), 2);
  return out;
}

// Reads from the stream's current position and moves it on, so a second call continues where the
// first stopped. The result is interleaved: frame f, channel c is at f * Channels() + c.
std::vector<float> ReadWav(LSampleStreamRef& ref, int frames) {
  std::vector<float> samples(size_t(frames) * ref->Channels());
  ref->Read(samples.data(), frames);
  return samples;
}

// Full scale is 32767, not 32768: 32767 maps to exactly 1.0 and 16384 to slightly more than 0.5.
float Int16Value(int v) { return float(v) / 32767.0f; }

// Puts a 32-bit number together from its lowest byte up. The uint8_t casts stop bytes of 0x80 and
// above from being sign-extended, and the top byte is widened first so that its shift cannot reach
// the sign bit of an int. The caller must make sure that at + 3 lies inside the string.
uint32_t WavU32At(const std::string& bytes, size_t at) {
  return uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8 | uint8_t(bytes[at + 2]) << 16 |
         uint32_t(uint8_t(bytes[at + 3])) << 24;
}

TEST(WavFile, OpensWhatTheChunksAllowAndRefusesTheRest) {
  const std::string pcm = Chunk("fmt ", FmtBody(1, 2, 8000, 16));
  // Eight bytes of samples, which fix the lengths expected below: 2 frames of 16-bit stereo, 4 of
  // mono, and 0 for 255 channels, where one frame would take 510 bytes.
  const std::string data = Chunk("data", Samples16({1000, -1000, 2000, -2000}));
  struct Case {
    const char* name;
    std::string bytes;
    uint8_t status;
    int channels;
    int32_t rate;
    int32_t length;
  };
  // Rows with a nonzero status leave channels, rate and length at 0, as these are not compared.
  // Limits come in pairs, one value on each side: 8,192 and 8,193 bytes of format, 255 and 256
  // channels, 196,000 and 196,001 Hz. Where the declared data size exceeds the file, the length
  // comes from the bytes present: 16 declared but 8 there gives 2 stereo frames, and with size
  // 0xFFFFFFFF the 12 bytes there give 3.
  const Case cases[] = {
      {"plain", Riff(pcm + data), 0, 2, 8000, 2},
      {"chunks before, between and after",
       Riff(Chunk("JUNK", "abc") + pcm + Chunk("LIST", "odd") + data + Chunk("id3 ", "tail")), 0, 2, 8000, 2},
      {"another top-level chunk first", Chunk("XTRA", "12345") + Riff(pcm + data), 0, 2, 8000, 2},
      {"leading chunk of size 3", Chunk("XTRA", "123", false) + Riff(pcm + data), 3, 0, 0, 0},
      {"leading chunk of size 4", Chunk("XTRA", "1234") + Riff(pcm + data), 3, 0, 0, 0},
      {"odd format chunk with its pad", Riff(Chunk("fmt ", FmtBody(1, 1, 8000, 16) + "xyz") + data), 0, 1, 8000, 4},
      {"extensible PCM", Riff(Chunk("fmt ", ktest::ExtensibleFmtBody(1, 2, 8000, 16)) + data), 0, 2, 8000, 2},
      {"extensible, unknown sub-format", Riff(Chunk("fmt ", ktest::ExtensibleFmtBody(0x50, 2, 8000, 16)) + data), 5, 0,
       0, 0},
      {"data before the format", Riff(data + pcm), 3, 0, 0, 0},
      {"no data", Riff(pcm), 3, 0, 0, 0},
      {"format chunk of 15 bytes", Riff(Chunk("fmt ", FmtBody(1, 2, 8000, 16).substr(0, 15)) + data), 3, 0, 0, 0},
      {"format chunk of 8,193 bytes", Riff(Chunk("fmt ", FmtBody(1, 2, 8000, 16) + std::string(8177, '\0')) + data), 3,
       0, 0, 0},
      {"format chunk of 8,192 bytes", Riff(Chunk("fmt ", FmtBody(1, 2, 8000, 16) + std::string(8176, '\0')) + data), 0,
       2, 8000, 2},
      {"0 channels", Riff(Chunk("fmt ", FmtBody(1, 0, 8000, 16, 2)) + data), 3, 0, 0, 0},
      {"256 channels", Riff(Chunk("fmt ", FmtBody(1, 256, 8000, 16)) + data), 3, 0, 0, 0},
      {"255 channels", Riff(Chunk("fmt ", FmtBody(1, 255, 8000, 16)) + data), 0, 255, 8000, 0},
      {"196,001 Hz", Riff(Chunk("fmt ", FmtBody(1, 2, 196001, 16)) + data), 3, 0, 0, 0},
      {"196,000 Hz", Riff(Chunk("fmt ", FmtBody(1, 2, 196000, 16)) + data), 0, 2, 196000, 2},
      {"rate 0", Riff(Chunk("fmt ", FmtBody(1, 2, 0, 16)) + data), 3, 0, 0, 0},
      {"skipped chunk of negative size", Riff(pcm + "LIST\xff\xff\xff\xff" + data), 3, 0, 0, 0},
      {"empty data", Riff(pcm + Chunk("data", "")), 0, 2, 8000, 0},
      {"data shorter than declared", Riff(pcm + std::string("data\x10\0\0\0", 8) + Samples16({1, 2, 3, 4})), 0, 2, 8000,
       2},
      {"data size unknown", Riff(pcm + "data\xff\xff\xff\xff" + Samples16({1, 2, 3, 4, 5, 6})), 0, 2, 8000, 3},
      {"tag 0x0022", Riff(Chunk("fmt ", FmtBody(0x22, 1, 8000, 16)) + data), 7, 0, 0, 0},
      {"tag 0x0270", Riff(Chunk("fmt ", FmtBody(0x270, 1, 8000, 16)) + data), 7, 0, 0, 0},
      {"ADPCM (no decoder yet)", Riff(Chunk("fmt ", FmtBody(2, 1, 8000, 4)) + data), 5, 0, 0, 0},
      {"MPEG layer 3 (no decoder yet)", Riff(Chunk("fmt ", FmtBody(0x55, 1, 8000, 0, 1)) + data), 5, 0, 0, 0},
      {"PCM of 40 bits", Riff(Chunk("fmt ", FmtBody(1, 1, 8000, 40)) + data), 5, 0, 0, 0},
      {"float of 16 bits", Riff(Chunk("fmt ", FmtBody(3, 1, 8000, 16)) + data), 5, 0, 0, 0},
      {"not a RIFF file", "RIFX" + std::string(40, '\0'), 3, 0, 0, 0},
      {"empty file", "", 3, 0, 0, 0},
  };
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"case.wav");
  for (const Case& c : cases) {
    // The cases share one path, so a failed write must stop the test; otherwise the previous
    // case's bytes would be judged under this name.
    ASSERT_TRUE(ktest::WriteFileBytes(path, c.bytes)) << c.name;
    LSampleStreamRef ref = OpenWavFile(path.c_str());
    EXPECT_EQ(c.status, ref->Status()) << c.name;
    if (c.status != 0) continue;
    EXPECT_EQ(c.channels, ref->Channels()) << c.name;
    EXPECT_EQ(c.rate, ref->Rate()) << c.name;
    EXPECT_EQ(c.length, ref->GetLength()) << c.name;
  }
  // A missing file still yields a stream object that can be asked for its status, not a null
  // handle.
  EXPECT_EQ(L_STREAM_CANNOT_OPEN, OpenWavFile(dir.File(L"missing.wav").c_str())->Status());
}

// Every stored format a WAV may carry, as one frame of stereo at full scale
// down and half scale up; ours reads them all with its own kernels.
TEST(WavFile, ReadsEveryStoredFormat) {
  // Takes ints because values such as 0x80 in a braced list of char would be a narrowing error
  // where char is signed.
  auto bytes = [](std::initializer_list<int> b) {
    std::string out;
    for (int v : b) out.push_back(char(v));
    return out;
  };
  // Copies the float as it lies in memory, which matches the file's byte order only on a
  // little-endian machine.
  auto floatBytes = [](float a, float b) {
    std::string out(8, '\0');
    memcpy(&out[0], &a, 4);
    memcpy(&out[4], &b, 4);
    return out;
  };
  auto doubleBytes = [](double a, double b) {
    std::string out(16, '\0');
    memcpy(&out[0], &a, 8);
    memcpy(&out[8], &b, 8);
    return out;
  };
  struct Case {
    const char* name;
    std::string fmt;
    std::string frame;
    float left, right;
    float peak;
  };
  // Integers divide by the largest positive value of their width. 8-bit samples are centred on
  // 128: 0x01 is -127, giving -1, and 0xC0 is 64, giving 64/127. In 16 bits, 01 80 is 0x8001, or
  // -32767, giving -1. With 20 bits in 3 bytes or 24 in 4, the valid bits sit at the top of the
  // container. A-law and mu-law share the divisor 516096, so the mu-law code 0x00 reaches only
  // about -0.996.
  const Case cases[] = {
      {"8-bit", FmtBody(1, 2, 8000, 8), bytes({0x01, 0xC0}), -1.0f, 64 / 127.0f, L_PEAK_16_BIT},
      {"16-bit", FmtBody(1, 2, 8000, 16), bytes({0x01, 0x80, 0x00, 0x40}), -1.0f, 16384 / 32767.0f, L_PEAK_16_BIT},
      {"24-bit", FmtBody(1, 2, 8000, 24), bytes({0x01, 0x00, 0x80, 0x00, 0x00, 0x40}), -1.0f, 0.5f, L_PEAK_16_BIT},
      {"20 bits in 3 bytes", FmtBody(1, 2, 8000, 20), bytes({0x00, 0x00, 0x80, 0x00, 0x00, 0x40}), -1.0f, 0.5f,
       L_PEAK_16_BIT},
      {"32-bit", FmtBody(1, 2, 8000, 32), bytes({0x01, 0, 0, 0x80, 0, 0, 0, 0x40}), -1.0f, 0.5f, L_PEAK_16_BIT},
      {"24 bits in 4 bytes", FmtBody(1, 2, 8000, 24, 8), bytes({0, 0x01, 0, 0x80, 0, 0, 0, 0x40}), -1.0f, 0.5f,
       L_PEAK_16_BIT},
      {"extensible 24-bit", ktest::ExtensibleFmtBody(1, 2, 8000, 24), bytes({0x01, 0x00, 0x80, 0x00, 0x00, 0x40}),
       -1.0f, 0.5f, L_PEAK_16_BIT},
      {"float", FmtBody(3, 2, 8000, 32), floatBytes(-1.0f, 0.5f), -1.0f, 0.5f, L_PEAK_FLOAT},
      {"extensible float", ktest::ExtensibleFmtBody(3, 2, 8000, 32), floatBytes(-1.0f, 0.5f), -1.0f, 0.5f,
       L_PEAK_FLOAT},
      {"double", FmtBody(3, 2, 8000, 64), doubleBytes(-1.0, 0.5), -1.0f, 0.5f, L_PEAK_FLOAT},
      {"A-law", FmtBody(6, 2, 8000, 8), bytes({0x2A, 0xD5}), -1.0f, 128 / 516096.0f, 0.25118864f},
      {"mu-law", FmtBody(7, 2, 8000, 8), bytes({0x00, 0xFF}), -513984 / 516096.0f, 0.0f, 0.25118864f},
  };
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"format.wav");
  for (const Case& c : cases) {
    // The frame is stored twice so that the second can be compared with the first, which shows
    // that the reader steps by the right frame size.
    ASSERT_TRUE(ktest::WriteFileBytes(path, Riff(Chunk("fmt ", c.fmt) + Chunk("data", c.frame + c.frame))));
    LSampleStreamRef ref = OpenWavFile(path.c_str());
    ASSERT_EQ(0, ref->Status()) << c.name;
    EXPECT_EQ(2, ref->GetLength()) << c.name;
    EXPECT_EQ(c.peak, ref->Peak()) << c.name;
    // Asks for one frame more than the file holds: s[0] and s[1] are frame 0, s[2] starts frame 1,
    // and s[4] starts the frame past the end.
    const std::vector<float> s = ReadWav(ref, 3);
    // The tolerance is needed because half scale is not exact: in 24 bits, 0x400000 / 0x7FFFFF is
    // about 0.50000006.
    EXPECT_NEAR(c.left, s[0], 1e-6) << c.name;
    EXPECT_NEAR(c.right, s[1], 1e-6) << c.name;
    EXPECT_EQ(s[0], s[2]) << c.name;
    EXPECT_EQ(0.0f, s[4]) << c.name;  // past the end
  }
}

// A position may lie outside the sound on either side. Reading there gives silence and still
// advances, so 150 frames from -100 are 100 silent ones and samples 1 to 50, ending at position
// 50.
TEST(WavFile, SeeksBeforeTheStartAndAcrossTheEnd) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"ramp.wav");
  std::string data;
  // Values start at 1 so that no stored sample can be mistaken for silence.
  for (int i = 0; i < 200; ++i) PutLE(&data, uint16_t(i + 1), 2);
  ASSERT_TRUE(ktest::WriteFileBytes(path, Riff(Chunk("fmt ", FmtBody(1, 1, 8000, 16)) + Chunk("data", data))));
  LSampleStreamRef ref = OpenWavFile(path.c_str());
  ref->Seek(-100);
  std::vector<float> s = ReadWav(ref, 150);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(0.0f, s[i]) << i;
  for (int i = 0; i < 50; ++i) ASSERT_FLOAT_EQ(Int16Value(i + 1), s[100 + i]) << i;
  EXPECT_EQ(50, ref->GetPosition());
  // Ten frames are left at 190: s[9] is the last sample, s[10] is silence, and the position runs
  // on to 210, past the length of 200.
  ref->Seek(190);
  s = ReadWav(ref, 20);
  EXPECT_FLOAT_EQ(Int16Value(200), s[9]);
  EXPECT_EQ(0.0f, s[10]);
  EXPECT_EQ(210, ref->GetPosition());
  EXPECT_TRUE(ref.IsAtEnd());
  ref->Seek(1000);
  s = ReadWav(ref, 4);
  EXPECT_EQ(0.0f, s[0]);
}

TEST(WavFileSink, WritesAHeaderThatIsProvisionalUntilTheLastHandleGoes) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"out.wav");
  const float frames[] = {0.5f, -0.5f, 1.0f, -1.0f, 2.0f, -2.0f};  // the last frame is past full scale
  {
    LSampleSinkRef sink = CreateWavFileSink(path.c_str(), 22050, 2);
    ASSERT_EQ(0, sink->Status());
    sink->Write(frames, 3);
    // A null buffer adds no frames, so the count below stays at 3.
    sink->Write(nullptr, 3);
    EXPECT_EQ(3, sink->FramesWritten());

    // Opened while the sink is still alive, so the reader meets the provisional header and has to
    // follow the file as it grows.
    LSampleStreamRef reading = OpenWavFile(path.c_str());
    ASSERT_EQ(0, reading->Status());
    EXPECT_TRUE(reading->IsOpenEnded());
    EXPECT_EQ(3, reading->GetLength());
    // Frames 3 and 4 of this read come back silent. The position must stop at 3, or the frame
    // written next would be skipped by the following read.
    const std::vector<float> first = ReadWav(reading, 5);
    EXPECT_EQ(3, reading->GetPosition());  // frames not yet written are not counted
    // 0.5 * 32767 is 16383.5, which is stored as 16384.
    EXPECT_FLOAT_EQ(16384 / 32767.0f, first[0]);
    EXPECT_EQ(0.0f, first[6]);
    sink->Write(frames, 1);
    EXPECT_EQ(4, reading->GetLength());
    const std::vector<float> next = ReadWav(reading, 1);
    EXPECT_FLOAT_EQ(16384 / 32767.0f, next[0]);
    EXPECT_EQ(4, reading->GetPosition());
  }
  std::string bytes;
  ASSERT_TRUE(ktest::ReadFileBytes(path, &bytes));
  // A 46-byte header, then 4 frames of 2 channels at 2 bytes each. The RIFF size leaves out its
  // own first 8 bytes, 62 - 8 = 54, and the 18-byte format chunk puts the data size at 42 and the
  // samples at 46.
  ASSERT_EQ(46u + 16, bytes.size());
  EXPECT_EQ(std::string("RIFF"), bytes.substr(0, 4));
  EXPECT_EQ(16u + 38, WavU32At(bytes, 4));
  EXPECT_EQ(18u, WavU32At(bytes, 16));
  EXPECT_EQ(22050u * 4, WavU32At(bytes, 28));
  EXPECT_EQ(16u, WavU32At(bytes, 42));
  // 2.0 and -2.0 hold at full scale instead of wrapping.
  EXPECT_EQ(Samples16({16384, -16384, 32767, -32767, 32767, -32768, 16384, -16384}), bytes.substr(46));

  LSampleStreamRef done = OpenWavFile(path.c_str());
  EXPECT_FALSE(done->IsOpenEnded());
  EXPECT_EQ(4, done->GetLength());
}

TEST(WavFileSink, TruncatesWithinWhatWasWritten) {
  ktest::TempDir dir;
  struct Case {
    int written;
    int truncate;
    size_t bytes;
  };
  // Mono 16-bit, so 2 bytes a frame. A cut beyond the 5 written frames changes nothing, and a
  // negative one leaves the header alone with no samples.
  const Case cases[] = {{5, 10, 46 + 10}, {5, -1, 46}, {5, 2, 46 + 4}, {5, 5, 46 + 10}};
  const float samples[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  for (const Case& c : cases) {
    const std::wstring path = dir.File(L"cut.wav");
    {
      LSampleSinkRef sink = CreateWavFileSink(path.c_str(), 8000, 1);
      sink->Write(samples, c.written);
      sink->Truncate(c.truncate);
    }
    // Read only after the block above has released the sink, when the header's data size is final.
    std::string bytes;
    ASSERT_TRUE(ktest::ReadFileBytes(path, &bytes));
    EXPECT_EQ(c.bytes, bytes.size()) << c.truncate;
    EXPECT_EQ(c.bytes - 46, WavU32At(bytes, 42)) << c.truncate;
  }
  // A sink over a folder cannot open its file: status 1, and it keeps counting.
  LSampleSinkRef bad = CreateWavFileSink(dir.Path().c_str(), 8000, 1);
  EXPECT_EQ(1, bad->Status());
  bad->Write(samples, 5);
  EXPECT_EQ(5, bad->FramesWritten());
}

TEST(WavFile, TemporaryFilesGoWithTheirLastHandle) {
  ktest::TempDir dir;
  const std::wstring good = dir.File(L"good.wav"), bad = dir.File(L"bad.wav");
  ASSERT_TRUE(
      ktest::WriteFileBytes(good, Riff(Chunk("fmt ", FmtBody(1, 1, 8000, 16)) + Chunk("data", Samples16({1, 2})))));
  ASSERT_TRUE(ktest::WriteFileBytes(bad, "not a sound"));
  {
    LSampleStreamRef a = OpenTempWavFile(good.c_str());
    LSampleStreamRef b = OpenTempWavFile(bad.c_str());
    EXPECT_EQ(0, a->Status());
    // The same 16-bit PCM reports L_PEAK_16_BIT through OpenWavFile; opened as a temporary file it
    // reports the float peak.
    EXPECT_EQ(L_PEAK_FLOAT, a->Peak());
    EXPECT_EQ(2, a->GetLength());
    EXPECT_EQ(L_STREAM_FORMAT_DEFAULTED, b->Status());
    // The second handle is what keeps the file in place after a.Release(). The unreadable file
    // must go as well, although its stream never opened properly.
    LSampleStreamRef copy = a;
    a.Release();
    EXPECT_TRUE(PathExists(good.c_str()));
  }
  EXPECT_FALSE(PathExists(good.c_str()));
  EXPECT_FALSE(PathExists(bad.c_str()));
}

TEST(WavFile, WaveFormatRecordsOfThePlaybackDevices) {
  struct Case {
    int channels;
    bool isFloat;
    uint16_t tag;
    uint32_t mask;
  };
  // One and two channels use the plain tag, 1 for integers or 3 for floats, with no mask. From
  // three channels on the tag is 0xFFFE, and 22 extra bytes carry the mask and the sub-format,
  // whose first byte is the 1 or 3. Six float channels, for example, give 24 bytes a frame and
  // 1,152,000 bytes a second.
  const Case cases[] = {{1, false, 1, 0},          {2, true, 3, 0},           {3, true, 0xFFFE, 0x103},
                        {4, false, 0xFFFE, 0x107}, {5, false, 0xFFFE, 0x10F}, {6, true, 0xFFFE, 0x60F},
                        {7, false, 0xFFFE, 0x70F}, {8, true, 0xFFFE, 0x63F},  {9, false, 0xFFFE, 0x80000000}};
  for (const Case& c : cases) {
    LWaveFormatRecord r;
    (c.isFloat ? MakeWaveFormatFloat : MakeWaveFormatPcm16)(48000, c.channels, &r);
    const int bytes = c.isFloat ? 4 : 2;
    EXPECT_EQ(c.tag, r.formatTag) << c.channels;
    EXPECT_EQ(c.channels * bytes, r.blockAlign) << c.channels;
    EXPECT_EQ(uint32_t(c.channels * bytes * 48000), r.avgBytesPerSec) << c.channels;
    EXPECT_EQ(c.mask, r.channelMask) << c.channels;
    EXPECT_EQ(c.channels > 2 ? 22 : 0, r.extraSize) << c.channels;
    if (c.channels > 2) {
      EXPECT_EQ(bytes * 8, r.validBitsPerSample);
      EXPECT_EQ(c.isFloat ? 3 : 1, r.subFormat[0]);
      EXPECT_EQ(0x71, r.subFormat[15]);
    }
  }
}

// Damaged copies of a WAV with chunks on both sides of its samples: opened
// and read to the end within what the bytes could hold, or refused; never a
// crash or a read past a buffer (the guarded heap) or a reader that never
// reaches its end.
TEST(WavFile, DamagedFilesReadOrFailCleanly) {
  std::string data;
  for (int i = 0; i < 64; ++i) PutLE(&data, uint16_t(i * 977), 2);
  // The first sound is 128 bytes, 32 stereo frames. The second is cut to 117 bytes, 13 whole
  // frames of 3 channels at 3 bytes, which also makes its data chunk odd in size.
  const std::string fixtures[] = {
      Riff(Chunk("fmt ", FmtBody(1, 2, 8000, 16)) + Chunk("LIST", "INFOabc") + Chunk("data", data) +
           Chunk("cue ", "1234")),
      Riff(Chunk("fmt ", ktest::ExtensibleFmtBody(1, 3, 44100, 24)) + Chunk("data", data.substr(0, 117))),
  };
  ktest::TempDir dir;
  // The first inputs of each run are read from a file, and from memory as
  // well, which must give the same; the rest from memory alone.
  ktest::FileAndMemoryReads reads(dir.File(L"damaged.wav"));
  // Sorts one input into refused or accepted, and for an accepted one checks the limits that must
  // hold however the header was damaged.
  auto read = [&reads](const std::string& bytes) {
    LSampleStreamRef ref = reads.Open(bytes, [](const wchar_t* path) { return OpenWavFile(path); }, OpenWavMemory);
    if (ref.IsBad()) return ktest::ReadOutcome::kRefused;
    EXPECT_GE(ref->Rate(), 1);
    EXPECT_LE(ref->Rate(), 196000);
    // A sample takes at least one byte in the formats read here, so a length claiming more samples
    // than the file has bytes came from a damaged header. The product is taken in 64 bits so that
    // it cannot overflow.
    EXPECT_LE(int64_t(ref->GetLength()) * ref->Channels(), int64_t(bytes.size()));
    std::vector<float> block(size_t(1024) * ref->Channels());
    for (int i = 0; !ref.IsAtEnd(); ++i) {
      ref->Read(block.data(), 1024);
      // The length is at most bytes.size() frames and each read covers 1024, so a working reader
      // finishes far below this count; only one whose position stands still gets here.
      if (i > int(bytes.size())) {
        ADD_FAILURE() << "never reaches its end";
        break;
      }
    }
    return ktest::ReadOutcome::kAccepted;
  };
  uint32_t seed = 7;
  for (const std::string& good : fixtures) {
    reads.StartRun();
    ktest::DamagedInputOptions options;
    options.reader = "wav";
    // Each fixture gets its own fixed seed, 7 and then 8.
    options.seed = seed++;
    options.minimumInputs = 2000;
    options.cutsRefused = false;  // a cut in the samples leaves a shorter sound
    const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, read);
    // Both outcomes must occur: a reader that refused everything, or accepted everything, would
    // otherwise pass.
    EXPECT_GT(tally.accepted, 0u);
    EXPECT_GT(tally.refused, 0u);
  }
  reads.StartRun();
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\wav"), "wav", read);
}

}  // namespace
