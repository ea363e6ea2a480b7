#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "audio/LMp3File.h"
#include "gen/LFile.h"
#include "gen/LProcessorFeatures.h"

namespace {

// Small files lame made from a few tones and a burst of noise: 44.1 kHz
// joint-stereo VBR with an ID3v2 tag and Xing and LAME headers (0.15 s, 6,615
// frames of sound); 8 kHz mono MPEG-2.5 at 8 kbit/s, too small for a header
// frame; 22.05 kHz stereo with CRCs.
const wchar_t* const kSeeds[] = {L"mp3\\stereo-vbr-id3.mp3", L"mp3\\mono-8khz.mp3", L"mp3\\stereo-22khz-crc.mp3"};

std::string Seed(const wchar_t* name) {
  std::string bytes;
  EXPECT_TRUE(ktest::ReadFileBytes(ktest::DataPath(name), &bytes)) << "missing fixture";
  return bytes;
}

struct Decoded {
  uint8_t status = 0;
  int32_t rate = 0;
  int channels = 0;
  int32_t length = 0;
  std::vector<float> samples;
};

Decoded DecodeBytes(const std::string& bytes, const std::wstring& path) {
  EXPECT_TRUE(ktest::OverwriteFileBytes(path, bytes));
  LSampleStreamRef ref = OpenMp3File(path.c_str());
  Decoded d;
  d.status = ref->Status();
  d.rate = ref->Rate();
  d.channels = ref->Channels();
  d.length = ref->GetLength();
  if (ref.IsBad()) return d;
  d.samples.resize(size_t(d.length) * size_t(d.channels));
  for (int32_t at = 0; at < d.length; at += 1000)
    ref->Read(d.samples.data() + size_t(at) * size_t(d.channels), std::min<int32_t>(1000, d.length - at));
  return d;
}

// Bits written most significant first, for the side information of frames
// made by hand.
class Mp3BitWriter {
 public:
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ % 8 == 0) bytes_.push_back('\0');
      if ((value >> i) & 1) bytes_.back() = char(uint8_t(bytes_.back()) | (0x80 >> (used_ % 8)));
      ++used_;
    }
  }
  std::string Bytes(size_t size) const {
    std::string out = bytes_;
    out.resize(size, '\0');
    return out;
  }

 private:
  std::string bytes_;
  int used_ = 0;
};

// One granule's side information of a long block.
struct Granule {
  uint32_t part23 = 0, bigValues = 0, globalGain = 150, tables[3] = {1, 1, 1};
};

// An MPEG-1 frame of 44.1 kHz mono at 128 kbit/s (417 bytes): header, 17
// bytes of side information and main data of the given byte.
std::string MonoFrame(uint32_t mainDataBegin, const Granule& g, char fill) {
  std::string frame("\xFF\xFB\x90\xC0", 4);
  Mp3BitWriter bits;
  bits.Put(mainDataBegin, 9);
  bits.Put(0, 5);
  bits.Put(0, 4);
  for (int gr = 0; gr < 2; ++gr) {
    bits.Put(g.part23, 12);
    bits.Put(g.bigValues, 9);
    bits.Put(g.globalGain, 8);
    bits.Put(0, 4);  // scalefac_compress
    bits.Put(0, 1);  // no window switching
    for (uint32_t t : g.tables) bits.Put(t, 5);
    bits.Put(3, 4);
    bits.Put(2, 3);
    bits.Put(0, 3);  // preflag, scale, count1 table
  }
  frame += bits.Bytes(17);
  frame += std::string(417 - frame.size(), fill);
  return frame;
}

std::string Id3v2(size_t bodySize, size_t claimed) {
  std::string tag("ID3\x03\x00\x00", 6);
  for (int shift : {21, 14, 7, 0}) tag += char((claimed >> shift) & 127);
  return tag + std::string(bodySize, '\0');
}

bool AllFinite(const std::vector<float>& samples) {
  for (float v : samples)
    if (!std::isfinite(v)) return false;
  return true;
}

// The encoder's delay and padding are cut: the stream is as long as the
// sound lame was given, and its frame count and header fields agree.
TEST(Mp3File, LameHeaderGivesTheGaplessLength) {
  ktest::TempDir dir;
  LSampleStreamRef ref = OpenMp3File(ktest::DataPath(kSeeds[0]).c_str());
  ASSERT_EQ(ref->Status(), 0);
  LMp3StreamInfo info;
  ASSERT_TRUE(GetMp3StreamInfo(ref.Get(), &info));
  EXPECT_TRUE(info.tagFrame);
  EXPECT_TRUE(info.vbr);
  EXPECT_EQ(info.encoderDelay, 576);
  EXPECT_EQ(ref->GetLength(), 6615);
  EXPECT_EQ(ref->GetLength(), info.frames * 1152 - info.encoderDelay - info.encoderPadding);
  EXPECT_EQ(ref->Rate(), 44100);
  EXPECT_EQ(ref->Channels(), 2);
  EXPECT_EQ(ref->GetPosition(), 0);

  LSampleStreamRef low = OpenMp3File(ktest::DataPath(kSeeds[1]).c_str());
  ASSERT_EQ(low->Status(), 0);
  EXPECT_EQ(low->Rate(), 8000);
  EXPECT_EQ(low->Channels(), 1);
  ASSERT_TRUE(GetMp3StreamInfo(low.Get(), &info));
  EXPECT_FALSE(info.tagFrame);
  EXPECT_EQ(info.samplesPerFrame, 576);
  EXPECT_EQ(low->GetLength(), info.frames * 576);
}

// ID3 tags before, between and after the frames change nothing of the
// sound; a tag that claims more bytes than the file holds is not skipped
// whole, and the frames after its real end are still found.
TEST(Mp3File, TagsAroundAndBetweenFramesDecodeTheSame) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"tags.mp3");
  const std::string plain = Seed(kSeeds[1]);  // frames of 72 bytes, no header frame
  ASSERT_EQ(plain.size() % 72, 0u);
  const Decoded reference = DecodeBytes(plain, path);
  ASSERT_EQ(reference.status, 0);
  ASSERT_GT(reference.length, 0);
  std::string v1 = "TAG" + std::string(125, 'x');
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"ID3v2 of 1,000 bytes and ID3v1", Id3v2(990, 990) + plain + v1},
      {"two ID3v2 tags before", Id3v2(20, 20) + Id3v2(300, 300) + plain},
      {"ID3v2 between frames", plain.substr(0, 72 * 4) + Id3v2(500, 500) + plain.substr(72 * 4)},
      {"ID3v2 claiming past the end", Id3v2(40, 1 << 27) + plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = DecodeBytes(c.bytes, path);
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.length, reference.length);
    EXPECT_EQ(d.samples, reference.samples);
  }
}

// A file cut inside a frame: the length is the whole frames that are left,
// their sound is the same as in the whole file, and the rest reads silence.
TEST(Mp3File, TruncatedFileKeepsItsWholeFrames) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"cut.mp3");
  const std::string plain = Seed(kSeeds[1]);  // frames of 72 bytes
  const Decoded whole = DecodeBytes(plain, path);
  ASSERT_EQ(whole.status, 0);
  const Decoded cut = DecodeBytes(plain.substr(0, 72 * 5 + 30), path);
  ASSERT_EQ(cut.status, 0);
  EXPECT_EQ(cut.length, 5 * 576);
  // The last frame's tail is the decoder delay, read past the frames.
  const size_t sound = 5 * 576 - 529;
  EXPECT_EQ(std::vector<float>(cut.samples.begin(), cut.samples.begin() + sound),
            std::vector<float>(whole.samples.begin(), whole.samples.begin() + sound));
  for (size_t i = sound; i < cut.samples.size(); ++i) ASSERT_EQ(cut.samples[i], 0.0f) << "sample " << i;
}

// Seek then read gives exactly the samples of the continuous read, also
// into the first frames, across frame edges and on the low rates whose
// frames have one granule; Seek(0) after reading starts over.
TEST(Mp3File, SeekThenReadEqualsTheContinuousRead) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"seek.mp3");
  for (const wchar_t* seed : kSeeds) {
    SCOPED_TRACE(std::string(seed, seed + wcslen(seed)));
    const Decoded whole = DecodeBytes(Seed(seed), path);
    ASSERT_EQ(whole.status, 0);
    LSampleStreamRef ref = OpenMp3File(path.c_str());
    const int channels = ref->Channels();
    const int32_t length = ref->GetLength();
    const int32_t points[] = {length / 2, 0, 1, 575, 576, 577, 1151, 1152, length - 700, 300, length / 3, 0};
    for (int32_t p : points) {
      p = std::max(0, std::min(p, length - 1));
      ref->Seek(p);
      EXPECT_EQ(ref->GetPosition(), p);
      const int32_t count = std::min<int32_t>(700, length - p);
      std::vector<float> got(size_t(count) * channels);
      ref->Read(got.data(), count);
      const std::vector<float> want(whole.samples.begin() + ptrdiff_t(p) * channels,
                                    whole.samples.begin() + ptrdiff_t(p + count) * channels);
      EXPECT_EQ(got, want) << "after Seek(" << p << ")";
    }
    // Past the end: silence, and the position goes on.
    ref->Seek(length);
    std::vector<float> tail(size_t(100) * channels, 1.0f);
    ref->Read(tail.data(), 100);
    EXPECT_EQ(tail, std::vector<float>(tail.size(), 0.0f));
    EXPECT_EQ(ref->GetPosition(), length + 100);
  }
}

// Side information that reaches outside the data: main data before the
// first frame, more big values than a granule has lines, the tables that do
// not exist, a part that runs past the frame. Each decodes to bounded
// samples (silence where the data cannot be reached), never a read outside a
// buffer (the guarded heap).
TEST(Mp3File, HostileSideInformationStaysInsideTheData) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"hostile.mp3");
  Granule normal;
  normal.part23 = 400;
  normal.bigValues = 100;
  Granule tooMany = normal;
  tooMany.bigValues = 511;
  tooMany.part23 = 4095;
  tooMany.tables[0] = tooMany.tables[1] = tooMany.tables[2] = 24;
  Granule missingTables = normal;
  missingTables.tables[0] = 4;
  missingTables.tables[1] = 14;
  missingTables.tables[2] = 4;
  const struct {
    const char* name;
    uint32_t firstBegin;
    Granule g;
    bool firstSilent;
  } cases[] = {
      {"main data 511 bytes before the first frame", 511, normal, true},
      {"511 big values of table 24 over 4,095 bits", 0, tooMany, false},
      {"tables 4 and 14", 0, missingTables, false},
      {"each frame reaching back 511 bytes", 511, tooMany, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = MonoFrame(c.firstBegin, c.g, '\x5A');
    for (int i = 0; i < 5; ++i) bytes += MonoFrame(c.firstBegin ? 300 : 0, c.g, char(0x31 * (i + 3)));
    const Decoded d = DecodeBytes(bytes, path);
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.length, 6 * 1152);
    EXPECT_TRUE(AllFinite(d.samples));
    if (c.firstSilent) {
      // The first frame's sound (less the decoder delay cut from it) is silence.
      for (int i = 0; i < 1152 - 529; ++i) ASSERT_EQ(d.samples[size_t(i)], 0.0f) << "sample " << i;
    }
  }
}

// A long file is read through a window as it is indexed and decoded, never
// held: opening one of 34 MB and reading it here and there commits less than
// an eighth of its size (the window and the index of its 470,000 frames).
// The sound far into it is the sound of the same place near its start.
TEST(Mp3File, LongFilesAreReadThroughAWindow) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"long.mp3");
  const std::string seed = Seed(kSeeds[1]);  // 9 frames of 72 bytes
  ASSERT_EQ(seed.size(), 9u * 72);
  std::string chunk;
  for (int i = 0; i < 1456; ++i) chunk += seed;
  const int chunks = 36;
  {
    LFile out = LFile::InitCreate(path.c_str());
    for (int i = 0; i < chunks; ++i) ASSERT_EQ(out.Write(chunk.data(), uint32_t(chunk.size())), chunk.size());
  }
  const uint64_t size = uint64_t(chunk.size()) * chunks;
  const int64_t copies = 1456 * chunks;
  const int32_t perCopy = 9 * 576;
  const uint64_t before = ktest::CommittedPrivateBytes();
  LSampleStreamRef ref = OpenMp3File(path.c_str());
  ASSERT_EQ(ref->Status(), 0);
  ASSERT_EQ(ref->GetLength(), copies * perCopy);
  std::vector<float> nearStart(size_t(2) * perCopy), farIn(size_t(2) * perCopy);
  ref->Seek(perCopy + 100);
  ref->Read(nearStart.data(), 2 * perCopy);
  ref->Seek(int32_t((copies - 3) * perCopy + 100));
  ref->Read(farIn.data(), 2 * perCopy);
  const uint64_t held = ktest::CommittedPrivateBytes() - before;
  EXPECT_EQ(farIn, nearStart);
  EXPECT_LT(held, size / 8) << "of a file of " << size << " bytes";
}

// Damaged copies of the seeds: refused (status 3 when no frame is left), or
// opened with a sane format and read to the end, also after a seek, with
// finite samples and a length the bytes can hold; never a crash or a read
// outside a buffer (the guarded heap).
TEST(Mp3File, DamagedFilesReadOrFailCleanly) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"damaged.mp3");
  // The first inputs of each run are read from a file, and from memory as
  // well, which must give the same; the rest from memory alone.
  size_t inputs = 0;
  auto read = [&](const std::string& bytes) {
    const bool onFile = inputs++ < ktest::kInputsOnFile;
    LSampleStreamRef ref = OpenMp3Memory(bytes.data(), bytes.size());
    if (onFile) {
      EXPECT_TRUE(ktest::OverwriteFileBytes(path, bytes));
      LSampleStreamRef file = OpenMp3File(path.c_str());
      EXPECT_EQ(file->Status(), ref->Status());
      if (!file.IsBad() && !ref.IsBad()) {
        EXPECT_EQ(file->Channels(), ref->Channels());
        EXPECT_EQ(file->Rate(), ref->Rate());
        EXPECT_EQ(file->GetLength(), ref->GetLength());
        const int frames = std::min<int32_t>(ref->GetLength(), 1 << 16) + 1;
        std::vector<float> fromFile(size_t(frames) * ref->Channels()), fromMemory(fromFile.size());
        file->Read(fromFile.data(), frames);
        ref->Read(fromMemory.data(), frames);
        EXPECT_TRUE(fromFile == fromMemory) << "the file and memory give other samples";
        ref = OpenMp3Memory(bytes.data(), bytes.size());  // the checks below read it afresh
      }
    }
    if (ref.IsBad()) {
      EXPECT_EQ(ref->Status(), L_STREAM_FORMAT_DEFAULTED);
      return ktest::ReadOutcome::kRefused;
    }
    const int32_t rate = ref->Rate();
    EXPECT_TRUE(rate == 8000 || rate == 11025 || rate == 12000 || rate == 16000 || rate == 22050 || rate == 24000 ||
                rate == 32000 || rate == 44100 || rate == 48000)
        << rate;
    EXPECT_TRUE(ref->Channels() == 1 || ref->Channels() == 2);
    // The smallest frame is 24 bytes and holds 576 samples.
    EXPECT_LE(int64_t(ref->GetLength()), int64_t(bytes.size()) / 24 * 1152);
    std::vector<float> block(size_t(1024) * ref->Channels());
    bool finite = true;
    for (int i = 0; !ref.IsAtEnd(); ++i) {
      ref->Read(block.data(), 1024);
      for (float v : block) finite = finite && std::isfinite(v);
      if (i > int(bytes.size())) {
        ADD_FAILURE() << "never reaches its end";
        break;
      }
    }
    ref->Seek(ref->GetLength() / 2);
    ref->Read(block.data(), 1024);
    for (float v : block) finite = finite && std::isfinite(v);
    EXPECT_TRUE(finite);
    return ktest::ReadOutcome::kAccepted;
  };
  uint32_t seed = 45;
  for (const wchar_t* name : kSeeds) {
    inputs = 0;
    ktest::DamagedInputOptions options;
    options.reader = "mp3";
    options.seed = seed++;
    options.minimumInputs = 10000;
    options.cutsRefused = false;  // a cut after the first frames leaves a shorter sound
    const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(Seed(name), options, read);
    EXPECT_GT(tally.accepted, 0u);
    EXPECT_GT(tally.refused, 0u);
  }
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\mp3"), "mp3", read);
}

// The filter bank's SSE2, AVX and AVX-512 paths give the same bits, the bits
// the decoder gave before the wider ones came (the checksums were taken from
// it): a stereo file with long and short blocks, mono MPEG-2.5 and stereo
// MPEG-2 with CRCs.
TEST(Mp3File, EveryFilterBankPathGivesTheBitsOfBefore) {
  const uint64_t expected[] = {0x7c251aabe15b8b9dull, 0x3b908d034b3ae044ull, 0xbadd8c62c34b4023ull};
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"paths.mp3");
  const LProcessorFeatures own = GetProcessorFeatures();
  LProcessorFeatures sse2 = own, avx = own;
  sse2.avx = sse2.avx2 = sse2.avx512bw = 0;
  avx.avx512bw = 0;
  for (size_t s = 0; s < 3; ++s) {
    SCOPED_TRACE(std::string(kSeeds[s], kSeeds[s] + wcslen(kSeeds[s])));
    for (const LProcessorFeatures& features : {sse2, avx, own}) {
      SetProcessorFeatures(features);
      const Decoded d = DecodeBytes(Seed(kSeeds[s]), path);
      EXPECT_EQ(ktest::SampleChecksum(d.samples), expected[s])
          << "avx " << int(features.avx) << ", avx-512 " << int(features.avx512bw);
    }
  }
  ProbeProcessorFeatures();
}

}  // namespace
