#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "audio/LFlacFile.h"
#include "gen/LProcessorFeatures.h"

namespace {

// ---- a small writer of FLAC files: constant and verbatim subframes ----------

class FlacBitWriter {
 public:
  void Put(uint64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      acc_ = uint8_t(acc_ << 1 | ((value >> i) & 1));
      if (++count_ == 8) {
        out_ += char(acc_);
        acc_ = 0;
        count_ = 0;
      }
    }
  }
  void Align() {
    while (count_) Put(0, 1);
  }
  std::string& Bytes() { return out_; }

 private:
  std::string out_;
  uint8_t acc_ = 0;
  int count_ = 0;
};

uint8_t Crc8(const std::string& s) {
  uint8_t crc = 0;
  for (char ch : s) {
    crc ^= uint8_t(ch);
    for (int b = 0; b < 8; ++b) crc = uint8_t((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

uint16_t Crc16(const std::string& s) {
  uint16_t crc = 0;
  for (char ch : s) {
    crc ^= uint16_t(uint8_t(ch) << 8);
    for (int b = 0; b < 8; ++b) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
  }
  return crc;
}

struct FlacPlan {
  int rate = 8000;
  int channels = 1;
  int bits = 16;
  int block = 64;
  bool seekTable = false;
  // STREAMINFO's block range and total when not the block and the samples'
  // (a total of 0: unknown).
  int infoMinBlock = 0;
  int infoMaxBlock = 0;
  int64_t infoTotal = -1;
  std::vector<int32_t> samples;  // interleaved
};

struct FlacImage {
  std::string bytes;
  std::vector<size_t> frameOffsets;  // of each frame in bytes
};

FlacImage WriteFlac(const FlacPlan& plan) {
  const int frames = int(plan.samples.size() / size_t(plan.channels));
  const int frameCount = (frames + plan.block - 1) / plan.block;
  std::vector<std::string> frameBytes;
  for (int f = 0; f < frameCount; ++f) {
    const int first = f * plan.block;
    const int n = std::min(plan.block, frames - first);
    FlacBitWriter w;
    w.Put(0xFFF8, 16);
    w.Put(7, 4);  // block size in 16 bits after the number
    w.Put(0, 4);  // rate from STREAMINFO
    w.Put(uint32_t(plan.channels - 1), 4);
    const int code = plan.bits == 8 ? 1 : plan.bits == 12 ? 2 : plan.bits == 16 ? 4 : plan.bits == 20 ? 5 : 6;
    w.Put(uint32_t(code), 3);
    w.Put(0, 1);
    if (f < 0x80) {
      w.Put(uint32_t(f), 8);
    } else if (f < 0x800) {
      w.Put(0xC0 | (uint32_t(f) >> 6), 8);
      w.Put(0x80 | (uint32_t(f) & 0x3F), 8);
    } else {
      w.Put(0xE0 | (uint32_t(f) >> 12), 8);
      w.Put(0x80 | ((uint32_t(f) >> 6) & 0x3F), 8);
      w.Put(0x80 | (uint32_t(f) & 0x3F), 8);
    }
    w.Put(uint32_t(n - 1), 16);
    w.Put(Crc8(w.Bytes()), 8);
    for (int c = 0; c < plan.channels; ++c) {
      bool constant = true;
      for (int i = 1; i < n; ++i)
        constant = constant && plan.samples[size_t(first + i) * plan.channels + c] ==
                                   plan.samples[size_t(first) * plan.channels + c];
      w.Put(0, 1);
      w.Put(constant ? 0 : 1, 6);
      w.Put(0, 1);
      for (int i = 0; i < (constant ? 1 : n); ++i)
        w.Put(uint32_t(plan.samples[size_t(first + i) * plan.channels + c]) & ((1u << plan.bits) - 1), plan.bits);
    }
    w.Align();
    w.Put(Crc16(w.Bytes()), 16);
    frameBytes.push_back(w.Bytes());
  }
  FlacBitWriter info;
  info.Put(uint32_t(plan.infoMinBlock ? plan.infoMinBlock : plan.block), 16);
  info.Put(uint32_t(plan.infoMaxBlock ? plan.infoMaxBlock : plan.block), 16);
  info.Put(0, 24);
  info.Put(0, 24);
  info.Put(uint32_t(plan.rate), 20);
  info.Put(uint32_t(plan.channels - 1), 3);
  info.Put(uint32_t(plan.bits - 1), 5);
  info.Put(uint64_t(plan.infoTotal >= 0 ? plan.infoTotal : frames), 36);
  for (int i = 0; i < 16; ++i) info.Put(0, 8);
  FlacImage image;
  image.bytes = "fLaC";
  image.bytes += char(plan.seekTable ? 0x00 : 0x80);
  image.bytes += std::string("\0\0\x22", 3) + info.Bytes();
  if (plan.seekTable) {
    FlacBitWriter table;
    size_t offset = 0;
    int points = 0;
    for (int f = 0; f < frameCount; ++f) {
      if (f % 16 == 0) {
        table.Put(uint64_t(f) * plan.block, 64);
        table.Put(offset, 64);
        table.Put(uint32_t(plan.block), 16);
        ++points;
      }
      offset += frameBytes[size_t(f)].size();
    }
    const uint32_t length = uint32_t(points * 18);
    image.bytes += char(0x83);
    image.bytes += char(length >> 16);
    image.bytes += char(length >> 8);
    image.bytes += char(length);
    image.bytes += table.Bytes();
  }
  for (const std::string& f : frameBytes) {
    image.frameOffsets.push_back(image.bytes.size());
    image.bytes += f;
  }
  return image;
}

float Expected(int32_t v, int bits) {
  if (bits <= 16) return float(v) / float((1 << (bits - 1)) - 1);
  return float(int32_t(uint32_t(v) << (32 - bits))) / 2147483647.0f;
}

std::vector<float> ReadFlacFrames(LSampleStreamRef& ref, int frames) {
  std::vector<float> out(size_t(frames) * ref->Channels());
  for (int done = 0; done < frames;) {
    const int n = std::min(777, frames - done);
    ref->Read(out.data() + size_t(done) * ref->Channels(), n);
    done += n;
  }
  return out;
}

LSampleStreamRef OpenBytes(const ktest::TempDir& dir, const std::string& bytes, const wchar_t* name = L"t.flac") {
  const std::wstring path = dir.File(name);
  EXPECT_TRUE(ktest::OverwriteFileBytes(path, bytes));
  return OpenFlacFile(path.c_str());
}

LFlacSampleStream* Flac(LSampleStreamRef& ref) { return static_cast<LFlacSampleStream*>(ref.Get()); }

std::string ReadSeed() {
  std::string bytes;
  EXPECT_TRUE(ktest::ReadFileBytes(ktest::DataPath(L"flac\\stereo16.flac"), &bytes));
  return bytes;
}

// A ramp over the full range of the width, with both extremes.
std::vector<int32_t> FlacRamp(int bits, int channels, int frames) {
  const int32_t high = int32_t((1u << (bits - 1)) - 1);
  std::vector<int32_t> s;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      int64_t v = (int64_t(i) * 2654435761u + c * 977) % (2 * int64_t(high) + 1) - high;
      if (i == 1) v = high;
      if (i == 2) v = -high - 1;
      s.push_back(int32_t(v));
    }
  return s;
}

TEST(FlacFile, OpensWhatTheHeadersAllowAndRefusesTheRest) {
  FlacPlan plan;
  plan.samples = FlacRamp(16, 1, 100);
  const std::string good = WriteFlac(plan).bytes;
  std::string notFirst = good;  // an APPLICATION block where STREAMINFO belongs
  notFirst[4] = char(0x02);
  std::string twice = good;
  twice[4] = 0x00;
  twice.insert(42, std::string("\x80\0\0\x22", 4) + good.substr(8, 34));
  std::string wide = good;
  wide[20] = char((wide[20] & 0xFE) | 0x01);  // 32 bits per sample
  wide[21] = char(wide[21] | 0xF0);
  std::string id3 = std::string("ID3\x04\0\0\0\0\0\x05", 10) + "abcde" + good;
  struct Case {
    const char* name;
    std::string bytes;
    uint8_t status;
  } cases[] = {
      {"plain", good, L_STREAM_GOOD},
      {"behind an ID3v2 tag", id3, L_STREAM_GOOD},
      {"first block not STREAMINFO", notFirst, L_STREAM_FORMAT_DEFAULTED},
      {"a second STREAMINFO", twice, L_STREAM_FORMAT_DEFAULTED},
      {"no marker", "RIFF" + good.substr(4), L_STREAM_FORMAT_DEFAULTED},
      {"cut in STREAMINFO", good.substr(0, 20), L_STREAM_FORMAT_DEFAULTED},
      {"32-bit samples", wide, L_STREAM_UNSUPPORTED_CODING},
  };
  ktest::TempDir dir;
  for (const Case& c : cases) {
    LSampleStreamRef ref = OpenBytes(dir, c.bytes);
    EXPECT_EQ(ref->Status(), c.status) << c.name;
    if (c.status == L_STREAM_GOOD) {
      EXPECT_EQ(ref->Rate(), 8000) << c.name;
      EXPECT_EQ(ref->GetLength(), 100) << c.name;
      const std::vector<float> got = ReadFlacFrames(ref, 100);
      EXPECT_EQ(got[1], 1.0f) << c.name;
    }
  }
  const std::wstring missing = dir.File(L"missing.flac");
  EXPECT_EQ(OpenFlacFile(missing.c_str())->Status(), L_STREAM_CANNOT_OPEN);
}

// Every width is scaled as 8 and 16-bit samples are up to 16 bits, and as
// 24-bit samples are above: 12 and 20-bit streams come out in full scale.
TEST(FlacFile, EveryWidthComesOutInFullScale) {
  ktest::TempDir dir;
  for (int bits : {8, 12, 16, 20, 24}) {
    for (int channels : {1, 3}) {
      FlacPlan plan;
      plan.bits = bits;
      plan.channels = channels;
      plan.block = 50;
      plan.samples = FlacRamp(bits, channels, 333);
      LSampleStreamRef ref = OpenBytes(dir, WriteFlac(plan).bytes);
      ASSERT_EQ(ref->Status(), L_STREAM_GOOD) << bits;
      ASSERT_EQ(ref->GetLength(), 333);
      const std::vector<float> got = ReadFlacFrames(ref, 340);
      for (size_t i = 0; i < plan.samples.size(); ++i) {
        ASSERT_EQ(got[i], Expected(plan.samples[i], bits)) << bits << "-bit, " << channels << " channels, sample " << i;
      }
      for (size_t i = plan.samples.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0.0f) << "past the end";
      EXPECT_EQ(ref->GetPosition(), 340);
    }
  }
}

// Frames larger than STREAMINFO's largest block break the format's rules but
// pass their checksums: they are decoded whole into buffers grown for them
// (up to the format's largest block, 65,536), never written past the
// buffers made for STREAMINFO's blocks (the guarded heap of the test program
// faults at once), and they keep their places.
TEST(FlacFile, FramesLargerThanStreamInfoSaysPlayWhole) {
  struct Case {
    const char* name;
    int channels;
    int block;
    int minBlock;
    int maxBlock;
    int frames;
  } cases[] = {
      {"one size, smaller than the frames", 1, 64, 16, 16, 300},
      {"one size, three channels", 3, 100, 40, 40, 333},
      {"a range below the frames", 2, 64, 16, 32, 200},
      {"a single frame, larger", 1, 48, 16, 16, 40},
      {"frames of the format's largest block", 2, 65536, 4096, 4096, 65536 * 2 + 100},
  };
  ktest::TempDir dir;
  for (const Case& c : cases) {
    FlacPlan plan;
    plan.channels = c.channels;
    plan.block = c.block;
    plan.infoMinBlock = c.minBlock;
    plan.infoMaxBlock = c.maxBlock;
    plan.samples = FlacRamp(16, c.channels, c.frames);
    LSampleStreamRef ref = OpenBytes(dir, WriteFlac(plan).bytes);
    ASSERT_EQ(ref->Status(), L_STREAM_GOOD) << c.name;
    ASSERT_EQ(ref->GetLength(), c.frames) << c.name;
    const std::vector<float> got = ReadFlacFrames(ref, c.frames);
    for (size_t i = 0; i < plan.samples.size(); ++i) {
      ASSERT_EQ(got[i], Expected(plan.samples[i], 16)) << c.name << ", sample " << i;
    }
    EXPECT_EQ(Flac(ref)->FramesDropped(), 0) << c.name;
    const int target = c.frames - c.block / 2 - 3;
    ref->Seek(target);
    const std::vector<float> tail = ReadFlacFrames(ref, c.frames - target);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), got.begin() + size_t(target) * c.channels)) << c.name;
  }
  // The reference encoder's file with STREAMINFO's blocks (192) set to 16.
  const std::string seed = ReadSeed();
  std::string small = seed;
  for (int at : {8, 10}) {
    small[size_t(at)] = 0;
    small[size_t(at) + 1] = 16;
  }
  LSampleStreamRef whole = OpenBytes(dir, seed, L"whole.flac");
  LSampleStreamRef ref = OpenBytes(dir, small, L"small.flac");
  ASSERT_EQ(ref->Status(), L_STREAM_GOOD);
  EXPECT_EQ(ReadFlacFrames(ref, 700), ReadFlacFrames(whole, 700));
  EXPECT_EQ(Flac(ref)->Md5Result(), LFlacMd5::kMatched);
}

// A bit changed inside a verbatim sample leaves a frame that parses: only its
// CRC-16 tells. The frame is dropped: its samples are silence, and the frames
// after it keep their places.
TEST(FlacFile, FrameFailingItsChecksumIsDropped) {
  FlacPlan plan;
  plan.channels = 2;
  plan.block = 40;
  plan.samples = FlacRamp(16, 2, 200);
  const FlacImage image = WriteFlac(plan);
  std::string damaged = image.bytes;
  damaged[image.frameOffsets[2] + 20] ^= 0x10;
  ktest::TempDir dir;
  LSampleStreamRef ref = OpenBytes(dir, damaged);
  ASSERT_EQ(ref->Status(), L_STREAM_GOOD);
  const std::vector<float> got = ReadFlacFrames(ref, 200);
  std::vector<float> want;
  for (size_t i = 0; i < plan.samples.size(); ++i) want.push_back(i / 80 == 2 ? 0.0f : Expected(plan.samples[i], 16));
  EXPECT_EQ(got, want);
  EXPECT_EQ(Flac(ref)->FramesDropped(), 1);
}

// Seeks place every sample where a read from the start places it, also
// around and inside frames dropped for their checksums (the first, one in the
// middle, two in a row, the last), and decode a few frames to get there: a
// dropped frame sends no seek back to decode from the file start.
TEST(FlacFile, SeeksAgreeWithAReadAcrossDroppedFrames) {
  const int block = 16;
  const int frameCount = 2000;
  const int dropped[] = {0, 1000, 1500, 1501, 1999};
  for (bool seekTable : {true, false}) {
    FlacPlan plan;
    plan.block = block;
    plan.seekTable = seekTable;
    for (int i = 0; i < block * frameCount; ++i) plan.samples.push_back(i % 1999 - 999);
    const FlacImage image = WriteFlac(plan);
    std::string damaged = image.bytes;
    for (int f : dropped) damaged[image.frameOffsets[size_t(f)] + 12] ^= 0x10;  // a sample bit
    ktest::TempDir dir;
    LSampleStreamRef ref = OpenBytes(dir, damaged);
    ASSERT_EQ(ref->Status(), L_STREAM_GOOD);
    ASSERT_EQ(ref->GetLength(), block * frameCount);
    const std::vector<float> all = ReadFlacFrames(ref, block * frameCount);
    for (int i = 0; i < block * frameCount; ++i) {
      const bool gone = std::find(std::begin(dropped), std::end(dropped), i / block) != std::end(dropped);
      ASSERT_EQ(all[size_t(i)], gone ? 0.0f : Expected(plan.samples[size_t(i)], 16)) << "sample " << i;
    }
    ASSERT_EQ(Flac(ref)->FramesDropped(), 5);
    for (int target : {0, 5, 16, 1000 * 16 - 1, 1000 * 16, 1000 * 16 + 7, 1001 * 16, 1500 * 16 + 3, 1501 * 16 + 15,
                       1502 * 16, 1999 * 16 - 1, 1999 * 16 + 2, 12345, 700 * 16 + 9}) {
      const int64_t work = Flac(ref)->FramesDecoded() + Flac(ref)->FramesDropped();
      ref->Seek(target);
      const int64_t seekWork = Flac(ref)->FramesDecoded() + Flac(ref)->FramesDropped() - work;
      const int count = std::min(100, block * frameCount - target);
      const std::vector<float> got = ReadFlacFrames(ref, count);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + target))
          << "seek to " << target << (seekTable ? " (seek table)" : "");
      EXPECT_EQ(ref->GetPosition(), target + count);
      EXPECT_LT(seekWork, frameCount / 4) << "seek to " << target << (seekTable ? " (seek table)" : "");
    }
  }
}

// Seeks land on the sample asked for, and find it through the seek table or
// by halving the file over frame headers: a seek decodes a few frames, not
// every frame before the target.
TEST(FlacFile, SeekLandsOnItsSampleWithoutDecodingFromTheStart) {
  const int frames = 16 * 3000;
  for (bool seekTable : {true, false}) {
    FlacPlan plan;
    plan.block = 16;
    plan.seekTable = seekTable;
    for (int i = 0; i < frames; ++i) plan.samples.push_back((i / 16) % 1000 - 500 + (i % 16 == 5 ? 3 : 0));
    ktest::TempDir dir;
    LSampleStreamRef ref = OpenBytes(dir, WriteFlac(plan).bytes);
    ASSERT_EQ(ref->Status(), L_STREAM_GOOD);
    for (int target : {frames - 17, 12345, 16 * 1500, 1, 40000, 0, 47999}) {
      const int64_t before = Flac(ref)->FramesDecoded();
      ref->Seek(target);
      EXPECT_EQ(ref->GetPosition(), target);
      const int count = std::min(100, frames - target);
      const std::vector<float> got = ReadFlacFrames(ref, count);
      for (int i = 0; i < count; ++i)
        ASSERT_EQ(got[size_t(i)], Expected(plan.samples[size_t(target + i)], 16))
            << "seek to " << target << ", frame " << i << (seekTable ? " (seek table)" : "");
      EXPECT_LT(Flac(ref)->FramesDecoded() - before, 3000 / 8) << "seek to " << target;
    }
  }
}

// A file of the reference encoder (LPC subframes, stereo decorrelation, a
// seek table) read through matches its MD5 signature; a changed signature
// is told apart; a seek leaves the signature unchecked; seek then read
// equals a continuous read.
TEST(FlacFile, SignatureAndSeeksOverAnEncodedFile) {
  const std::string seed = ReadSeed();
  ASSERT_GT(seed.size(), 42u);
  ktest::TempDir dir;
  LSampleStreamRef ref = OpenBytes(dir, seed);
  ASSERT_EQ(ref->Status(), L_STREAM_GOOD);
  ASSERT_EQ(ref->Channels(), 2);
  const int length = ref->GetLength();
  ASSERT_EQ(length, 700);
  const std::vector<float> all = ReadFlacFrames(ref, length);
  EXPECT_EQ(Flac(ref)->Md5Result(), LFlacMd5::kMatched);
  for (int target : {0, 1, 191, 192, 193, 500, 699}) {
    ref->Seek(target);
    const std::vector<float> got = ReadFlacFrames(ref, length - target);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + target * 2)) << "seek to " << target;
  }
  LSampleStreamRef sought = OpenBytes(dir, seed, L"sought.flac");
  sought->Seek(5);
  ReadFlacFrames(sought, length);
  EXPECT_EQ(Flac(sought)->Md5Result(), LFlacMd5::kUnchecked);

  std::string otherSignature = seed;
  otherSignature[8 + 18 + 3] ^= 1;
  LSampleStreamRef other = OpenBytes(dir, otherSignature, L"other.flac");
  EXPECT_EQ(ReadFlacFrames(other, length), all);
  EXPECT_EQ(Flac(other)->Md5Result(), LFlacMd5::kMismatched);
}

// A total of 0 in STREAMINFO (unknown: what an encoder writing into a pipe
// leaves) is read to where the last good frame ends, found in the file's
// tail, or in a longer tail when the last one holds no frame.
TEST(FlacFile, UnknownTotalIsReadToTheLastFrame) {
  const std::string seed = ReadSeed();
  std::string seedUnknown = seed;
  for (int i = 0; i < 4; ++i) seedUnknown[8 + 14 + i] = 0;
  seedUnknown[8 + 13] = char(seedUnknown[8 + 13] & 0xF0);
  FlacPlan shortPlan;
  shortPlan.samples = FlacRamp(16, 1, 1000);
  shortPlan.infoTotal = 0;
  FlacPlan longPlan;  // frames of 4,096 over more than the first tail read
  longPlan.channels = 2;
  longPlan.block = 4096;
  longPlan.infoTotal = 0;
  longPlan.samples = FlacRamp(16, 2, 60000);
  const FlacImage longImage = WriteFlac(longPlan);
  std::string lastDamaged = longImage.bytes;
  lastDamaged[longImage.frameOffsets.back() + 40] ^= 0x01;
  ktest::TempDir dir;
  LSampleStreamRef known = OpenBytes(dir, seed, L"known.flac");
  const std::vector<float> seedSamples = ReadFlacFrames(known, 700);
  std::vector<float> longSamples;
  for (int32_t v : longPlan.samples) longSamples.push_back(Expected(v, 16));
  std::vector<float> shortSamples;
  for (int32_t v : shortPlan.samples) shortSamples.push_back(Expected(v, 16));
  struct Case {
    const char* name;
    std::string bytes;
    const std::vector<float>& want;  // interleaved, of the length expected
    int length;
  } cases[] = {
      {"the reference encoder's file", seedUnknown, seedSamples, 700},
      {"one tail read", WriteFlac(shortPlan).bytes, shortSamples, 1000},
      {"a longer file", longImage.bytes, longSamples, 60000},
      {"its last frame damaged", lastDamaged, longSamples, 14 * 4096},
      {"zeros after the frames", longImage.bytes + std::string(300000, '\0'), longSamples, 60000},
  };
  for (const Case& c : cases) {
    LSampleStreamRef ref = OpenBytes(dir, c.bytes);
    ASSERT_EQ(ref->Status(), L_STREAM_GOOD) << c.name;
    ASSERT_EQ(ref->GetLength(), c.length) << c.name;
    const int channels = ref->Channels();
    const std::vector<float> all = ReadFlacFrames(ref, c.length + 10);
    EXPECT_TRUE(std::equal(all.begin(), all.begin() + size_t(c.length) * channels, c.want.begin())) << c.name;
    EXPECT_TRUE(std::all_of(all.begin() + size_t(c.length) * channels, all.end(), [](float v) { return v == 0; }))
        << c.name;
    EXPECT_EQ(Flac(ref)->Md5Result(), LFlacMd5::kUnchecked) << c.name;
    for (int target : {1, c.length / 3, c.length - 5}) {
      ref->Seek(target);
      const std::vector<float> got = ReadFlacFrames(ref, c.length - target);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + size_t(target) * channels))
          << c.name << ", seek to " << target;
    }
  }
}

// The residuals are read with LZCNT and BMI2 where the processor has them;
// the plain path gives the same samples.
TEST(FlacFile, PlainAndFastBitReadingAgree) {
  const LProcessorFeatures own = GetProcessorFeatures();
  if (!own.lzcnt || !own.bmi2) GTEST_SKIP() << "the processor has no LZCNT and BMI2";
  ktest::TempDir dir;
  LSampleStreamRef fast = OpenBytes(dir, ReadSeed(), L"fast.flac");
  LProcessorFeatures plain = own;
  plain.lzcnt = plain.bmi2 = 0;
  SetProcessorFeatures(plain);
  LSampleStreamRef slow = OpenBytes(dir, ReadSeed(), L"plain.flac");
  ProbeProcessorFeatures();
  ASSERT_EQ(fast->Status(), L_STREAM_GOOD);
  const std::vector<float> a = ReadFlacFrames(fast, fast->GetLength());
  EXPECT_EQ(ReadFlacFrames(slow, slow->GetLength()), a);
  EXPECT_EQ(Flac(slow)->Md5Result(), LFlacMd5::kMatched);
}

// Damaged copies of an encoded file and of a written one: refused, or read
// to their end and sought within what they hold; never a read past a buffer
// (the guarded heap) or a decoder that never comes back. The encoded file is
// also damaged with STREAMINFO's smallest block at 16, as encoders of
// variable blocks write it, so that a damaged largest block can fall below
// the frames' size without falling below the smallest.
TEST(FlacFile, DamagedFilesReadOrFailCleanly) {
  FlacPlan plan;
  plan.channels = 3;
  plan.bits = 20;
  plan.block = 16;
  plan.seekTable = true;
  plan.samples = FlacRamp(20, 3, 40);
  std::string blockRange = ReadSeed();
  blockRange[8] = 0;
  blockRange[9] = 16;
  const std::string fixtures[] = {ReadSeed(), WriteFlac(plan).bytes, blockRange};
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"damaged.flac");
  // The first inputs of each run are read from a file, and from memory as
  // well, which must give the same; the rest from memory alone.
  size_t inputs = 0;
  auto read = [&](const std::string& bytes) {
    const bool onFile = inputs++ < ktest::kInputsOnFile;
    LSampleStreamRef ref = OpenFlacMemory(bytes.data(), bytes.size());
    if (onFile) {
      EXPECT_TRUE(ktest::OverwriteFileBytes(path, bytes));
      LSampleStreamRef file = OpenFlacFile(path.c_str());
      EXPECT_EQ(file->Status(), ref->Status());
      if (!file.IsBad() && !ref.IsBad()) {
        EXPECT_EQ(file->Channels(), ref->Channels());
        EXPECT_EQ(file->Rate(), ref->Rate());
        EXPECT_EQ(file->GetLength(), ref->GetLength());
        const int frames = std::min<int32_t>(ref->GetLength(), 4096) + 1;
        std::vector<float> fromFile(size_t(frames) * ref->Channels()), fromMemory(fromFile.size());
        file->Read(fromFile.data(), frames);
        ref->Read(fromMemory.data(), frames);
        EXPECT_TRUE(fromFile == fromMemory) << "the file and memory give other samples";
        ref = OpenFlacMemory(bytes.data(), bytes.size());  // the checks below read it afresh
      }
    }
    if (ref.IsBad()) return ktest::ReadOutcome::kRefused;
    EXPECT_GE(ref->Channels(), 1);
    EXPECT_LE(ref->Channels(), 8);
    EXPECT_GE(ref->Rate(), 1);
    EXPECT_GE(ref->GetLength(), 0);
    // A damaged total may claim hours: the bytes cannot hold more frames
    // than this.
    const int frames = std::min<int32_t>(ref->GetLength(), 4096);
    std::vector<float> block(size_t(std::max(frames + 1, 7)) * ref->Channels());
    ref->Read(block.data(), frames + 1);
    for (float v : block) EXPECT_TRUE(v >= -1.01f && v <= 1.0f) << v;
    ref->Seek(frames / 2);
    ref->Read(block.data(), frames + 1 - frames / 2);
    EXPECT_EQ(ref->GetPosition(), frames + 1);
    ref->Seek(-3);
    ref->Read(block.data(), 7);
    EXPECT_EQ(ref->GetPosition(), 7);
    return ktest::ReadOutcome::kAccepted;
  };
  uint32_t seed = 41;
  for (const std::string& good : fixtures) {
    inputs = 0;
    ktest::DamagedInputOptions options;
    options.reader = "flac";
    options.seed = seed++;
    options.minimumInputs = 10000;
    options.cutsRefused = false;  // a cut in the frames leaves a shorter sound
    const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, read);
    EXPECT_GT(tally.accepted, 0u);
    EXPECT_GT(tally.refused, 0u);
  }
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\flac"), "flac", read);
}

}  // namespace
