#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "audio/LMohFile.h"
#include "audio/LPcmFileStream.h"
#include "gen/LFile.h"

namespace {

// ---- a writer of .moh parts: runs the decoder's predictor and codes the
// residual that reaches each wanted value ----------------------------------

void PutLE32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) *out += char(v >> (8 * i));
}

struct MohPart {
  bool wide = false;            // 16-bit mode
  std::vector<int16_t> values;  // the predictor's values (8-bit mode: -128..127)
  int forceWidth = -1;          // every group coded with this width (0: no residual)
  bool badChecksum = false;
  size_t cutDataTo = std::string::npos;  // the file ends inside the coded data
};

std::string EncodePart(const MohPart& part) {
  int32_t x1 = 0, x2 = 0, c1 = 0, c2 = 0;
  std::string data;
  uint32_t acc = 0;
  int count = 0;
  auto put = [&](uint32_t v, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      acc = acc << 1 | ((v >> i) & 1);
      if (++count == 8) {
        data += char(acc & 0xFF);
        count = 0;
        acc = 0;
      }
    }
  };
  const size_t n = part.values.size();
  for (size_t g = 0; g < n; g += 8) {
    // The residuals depend on the values reached before them: run the group
    // once to find them, then code it.
    std::vector<int32_t> residuals;
    int32_t s1 = x1, s2 = x2, k1 = c1, k2 = c2;
    for (size_t i = g; i < std::min(n, g + 8); ++i) {
      const int64_t p = (int64_t(k1) * s1 + (int64_t(k2) - k1) * s2 + 128) >> 8;
      int32_t r = int32_t(part.values[i] - p);
      const int32_t span = part.wide ? 65536 : 256;
      r = ((r % span) + span + span / 2) % span - span / 2;  // the cut to 8 or 16 bits wraps
      residuals.push_back(r);
      k1 = int16_t(k1 + 24 * int64_t(r) * s1 / (int64_t(s1) * s1 + int64_t(r) * r + 1));
      k2 = int16_t(k2 + 24 * int64_t(r) * s2 / (int64_t(s2) * s2 + int64_t(r) * r + 1));
      s2 = s1;
      s1 = part.values[i];
    }
    int width = 0;
    auto fits = [](int32_t r, int w) { return w == 0 ? r == 0 : r >= -(1 << (w - 1)) && r < (1 << (w - 1)); };
    for (int32_t r : residuals)
      while (width < 15 && !fits(r, width)) ++width;
    if (part.forceWidth >= 0) width = part.forceWidth;
    put(uint32_t(width), 4);
    for (int32_t r : residuals)
      if (width) put(uint32_t(r + (1 << (width - 1))), width);
    x1 = s1;
    x2 = s2;
    c1 = k1;
    c2 = k2;
  }
  if (count) put(0, 8 - count);
  uint8_t checksum = 125;
  for (char ch : data) checksum = uint8_t(checksum + uint8_t(ch));
  std::string out(4, 'p');
  PutLE32(&out, uint32_t(part.wide ? -int32_t(n) : int32_t(n)));
  out += std::string(4, '\0');
  if (part.cutDataTo != std::string::npos) return out + data.substr(0, part.cutDataTo);
  return out + data + char(part.badChecksum ? checksum + 1 : checksum);
}

std::string MohFile(const std::vector<MohPart>& parts) {
  std::string out = "MOH1";
  PutLE32(&out, 5);
  out += std::string(14, 'h');
  out += "skip!";
  for (const MohPart& p : parts) out += EncodePart(p);
  return out;
}

std::vector<int16_t> Wave(size_t n, double amplitude, double step) {
  std::vector<int16_t> v;
  for (size_t i = 0; i < n; ++i) v.push_back(int16_t(std::lround(amplitude * std::sin(double(i) * step))));
  return v;
}

// The samples the parts play: values x 128 (8-bit mode) or x 16, as 16-bit
// PCM.
std::vector<float> Played(const std::vector<MohPart>& parts) {
  std::vector<int16_t> pcm;
  for (const MohPart& p : parts)
    for (int16_t v : p.values) pcm.push_back(int16_t(v * (p.wide ? 16 : 128)));
  std::vector<float> out(pcm.size());
  ConvertPcmSamples(LPcmFormat::kInt16LE, reinterpret_cast<const uint8_t*>(pcm.data()), out.data(), int(pcm.size()));
  return out;
}

std::vector<float> ReadMoh(LSampleStreamRef& ref) {
  std::vector<float> out(size_t(std::max(ref->GetLength(), 0)));
  if (!out.empty()) ref->Read(out.data(), int(out.size()));
  return out;
}

int CountFilesIn(const std::wstring& folder) {
  int n = 0;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return 0;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++n;
  } while (FindNextFileW(h, &data));
  FindClose(h);
  return n;
}

TEST(MohFile, PartsDecodeInOrderInBothModes) {
  MohPart quiet;  // width 0 from a fresh predictor: all zeros
  quiet.values.assign(8, 0);
  quiet.forceWidth = 0;
  MohPart narrow;
  narrow.values = Wave(1001, 100, 0.05);
  MohPart wide;
  wide.wide = true;
  wide.values = Wave(9000, 1800, 0.013);  // more than a chunk of coded data
  MohPart empty;
  const std::vector<MohPart> parts = {quiet, narrow, empty, wide};
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"a.moh");
  ASSERT_TRUE(ktest::WriteFileBytes(path, MohFile(parts)));
  LSampleStreamRef ref = OpenMohFile(path.c_str(), dir.Path().c_str());
  ASSERT_EQ(ref->Status(), L_STREAM_GOOD);
  EXPECT_EQ(ref->Rate(), 11025);
  EXPECT_EQ(ref->Channels(), 1);
  EXPECT_EQ(ReadMoh(ref), Played(parts));
}

// A wrong checksum ends decoding after its part; an early end keeps the
// samples decoded up to it.
TEST(MohFile, DamagedPartEndsTheSequence) {
  MohPart first;
  first.values = Wave(300, 90, 0.1);
  MohPart second = first;
  second.values = Wave(200, 50, 0.2);
  second.badChecksum = true;
  const MohPart third = first;
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"b.moh");
  ASSERT_TRUE(ktest::WriteFileBytes(path, MohFile({first, second, third})));
  LSampleStreamRef ref = OpenMohFile(path.c_str(), dir.Path().c_str());
  EXPECT_EQ(ReadMoh(ref), Played({first, second}));

  MohPart cut = first;
  cut.values = Wave(64, 100, 0.3);
  cut.forceWidth = 8;  // one byte per residual, 4 bits of width per group
  cut.cutDataTo = 20;  // two groups of 68 bits, then a width and two samples of the third
  ASSERT_TRUE(ktest::WriteFileBytes(path, MohFile({first, cut})));
  ref = OpenMohFile(path.c_str(), dir.Path().c_str());
  std::vector<float> want = Played({first});
  const std::vector<float> cutPlayed = Played({cut});
  want.insert(want.end(), cutPlayed.begin(), cutPlayed.begin() + 18);
  EXPECT_EQ(ReadMoh(ref), want);
}

// Two files decoded at the same time keep their parts apart, and the part
// files go with their streams.
TEST(MohFile, PartFilesAreOwnedByTheirStreams) {
  MohPart a;
  a.values = Wave(500, 60, 0.07);
  MohPart b;
  b.wide = true;
  b.values = Wave(700, 900, 0.03);
  ktest::TempDir dir;
  ktest::TempDir parts;
  const std::wstring pathA = dir.File(L"a.moh");
  const std::wstring pathB = dir.File(L"b.moh");
  ASSERT_TRUE(ktest::WriteFileBytes(pathA, MohFile({a, a})));
  ASSERT_TRUE(ktest::WriteFileBytes(pathB, MohFile({b})));
  {
    LSampleStreamRef first = OpenMohFile(pathA.c_str(), parts.Path().c_str());
    LSampleStreamRef second = OpenMohFile(pathB.c_str(), parts.Path().c_str());
    EXPECT_EQ(ReadMoh(first), Played({a, a}));
    EXPECT_EQ(ReadMoh(second), Played({b}));
  }
  EXPECT_EQ(CountFilesIn(parts.Path()), 0);
  EXPECT_EQ(OpenMohFile(dir.File(L"missing.moh").c_str(), parts.Path().c_str())->GetLength(), 0);
}

// Damaged copies: a sequence of what could be decoded, read to its end,
// never a read past a buffer (the guarded heap) and no part file left.
TEST(MohFile, DamagedFilesReadOrFailCleanly) {
  MohPart narrow;
  narrow.values = Wave(90, 100, 0.05);
  MohPart wide;
  wide.wide = true;
  wide.values = Wave(60, 2000, 0.1);
  const std::string good = MohFile({narrow, wide});
  ktest::TempDir dir;
  ktest::TempDir parts;
  const std::wstring path = dir.File(L"damaged.moh");
  // The first inputs of a run are read from a file, and from memory as
  // well, which must give the same; the rest from memory alone.
  size_t inputs = 0;
  auto read = [&](const std::string& bytes) {
    {
      LSampleStreamRef ref = OpenMohMemory(bytes.data(), bytes.size(), parts.Path().c_str());
      if (inputs++ < ktest::kInputsOnFile) {
        EXPECT_TRUE(ktest::OverwriteFileBytes(path, bytes));
        LSampleStreamRef file = OpenMohFile(path.c_str(), parts.Path().c_str());
        EXPECT_EQ(file->GetLength(), ref->GetLength());
        EXPECT_TRUE(ReadMoh(file) == ReadMoh(ref)) << "the file and memory give other samples";
        file.Reset();
        ref = OpenMohMemory(bytes.data(), bytes.size(), parts.Path().c_str());  // the checks below read it afresh
      }
      EXPECT_EQ(ref->Rate(), 11025);
      // A damaged count may claim millions of samples, but decoding stops
      // where the coded data ends: at most 16 samples from a byte.
      EXPECT_LE(ref->GetLength(), int32_t(bytes.size()) * 16 + 16);
      ReadMoh(ref);
    }
    EXPECT_EQ(CountFilesIn(parts.Path()), 0);
    return bytes == good ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  };
  ktest::DamagedInputOptions options;
  options.reader = "moh";
  options.seed = 3;
  options.minimumInputs = 10000;
  options.cutsRefused = false;  // a cut part still plays what it holds
  ktest::RunDamagedInputs(good, options, read);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\moh"), "moh", read);
}

}  // namespace
