#include "audio/LPcmFileStream.h"

#include <gtest/gtest.h>

#include <vector>

#include "KTestSupport.h"

namespace {

// A file of a 4-byte prefix and then 16-bit stereo frames whose samples are
// 100, 101, 102, ... (so every sample tells where it came from).
struct PcmFixture {
  ktest::TempDir dir;
  std::wstring path = dir.File(L"samples.raw");
  explicit PcmFixture(int frames, size_t extraBytes = 0) {
    std::string bytes = "HEAD";
    for (int i = 0; i < frames * 2; ++i) {
      const int16_t v = int16_t(100 + i);
      bytes.push_back(char(v & 0xFF));
      bytes.push_back(char(v >> 8));
    }
    bytes.append(extraBytes, '\x7f');
    EXPECT_TRUE(ktest::WriteFileBytes(path, bytes));
  }
  LSampleStreamRef Open(uint32_t dataSize) {
    LFile file = LFile::InitOpenShared(path.c_str());
    file.SeekTo(4);
    LSampleStreamRef ref = LSampleStreamRef::FromPointer(
        new LPcmFileStream(LPcmFormat::kInt16LE, 8000, file, 2, dataSize));
    EXPECT_FALSE(file.IsOpen());  // taken over
    return ref;
  }
};

// The sample values of a read, as the integers the fixture stored (0 for
// silence).
std::vector<int> Values(LSampleStreamRef& ref, int frames) {
  std::vector<float> samples(size_t(frames) * 2 + 1, 99.0f);
  ref->Read(samples.data(), frames);
  EXPECT_EQ(99.0f, samples.back()) << "wrote past the request";
  std::vector<int> out;
  for (int i = 0; i < frames * 2; ++i) out.push_back(int(samples[i] * 32767.0f + (samples[i] < 0 ? -0.5f : 0.5f)));
  return out;
}

TEST(PcmFileStream, ReadsAroundTheDataWithSilence) {
  PcmFixture fixture(6);
  LSampleStreamRef ref = fixture.Open(6 * 4);
  EXPECT_EQ(6, ref->GetLength());
  EXPECT_EQ(L_PEAK_16_BIT, ref->Peak());
  EXPECT_FALSE(ref->IsOpenEnded());

  ref->Seek(-10);
  EXPECT_EQ((std::vector<int>(8, 0)), Values(ref, 4));
  EXPECT_EQ(-6, ref->GetPosition());
  std::vector<int> want(12, 0);
  for (int i = 0; i < 8; ++i) want.push_back(100 + i);
  EXPECT_EQ(want, Values(ref, 10));
  EXPECT_EQ(4, ref->GetPosition());

  // Past the length: the last two frames, then silence; the position grows.
  EXPECT_EQ((std::vector<int>{108, 109, 110, 111, 0, 0, 0, 0, 0, 0}), Values(ref, 5));
  EXPECT_EQ(9, ref->GetPosition());
  EXPECT_EQ((std::vector<int>(6, 0)), Values(ref, 3));
  EXPECT_EQ(12, ref->GetPosition());

  ref->Seek(5);
  EXPECT_EQ((std::vector<int>{110, 111, 0, 0}), Values(ref, 2));
  ref->Seek(100);  // beyond the end: silence, and the file is not read past it
  EXPECT_EQ((std::vector<int>(4, 0)), Values(ref, 2));
}

TEST(PcmFileStream, UnknownSizeFollowsTheFileAndPartialFramesKeepWholeSamples) {
  // 5 frames and one more sample and a half: the whole sample of the last
  // frame is kept, its missing one is silence.
  PcmFixture fixture(5, 3);
  LSampleStreamRef ref = fixture.Open(0xFFFFFFFF);
  EXPECT_EQ(5, ref->GetLength());
  ref->Seek(4);
  EXPECT_EQ((std::vector<int>{108, 109, 32639, 0, 0, 0}), Values(ref, 3));
  EXPECT_EQ(7, ref->GetPosition());

  LFile grow;
  ASSERT_TRUE(grow.OpenForAppend(fixture.path.c_str()));
  ASSERT_EQ(9u, grow.Write("\0\0\0\0\0\0\0\0", 9));
  EXPECT_EQ(8, ref->GetLength());  // 20 + 3 + 9 bytes after the prefix, 4 per frame
}

TEST(PcmFileStream, MembersDeclareTheirSizeAndPeak) {
  struct Case {
    LPcmFormat format;
    int bytes;
    float peak;
  };
  const Case cases[] = {
      {LPcmFormat::kUnsigned8, 1, L_PEAK_16_BIT}, {LPcmFormat::kSigned8, 1, L_PEAK_16_BIT},
      {LPcmFormat::kInt16BE, 2, L_PEAK_16_BIT},   {LPcmFormat::kInt24LE, 3, L_PEAK_16_BIT},
      {LPcmFormat::kInt32BE, 4, L_PEAK_16_BIT},   {LPcmFormat::kFloat32LE, 4, L_PEAK_FLOAT},
      {LPcmFormat::kFloat64BE, 8, L_PEAK_FLOAT},  {LPcmFormat::kALaw, 1, 0.25118864f},
      {LPcmFormat::kMuLaw, 1, 0.25118864f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.bytes, PcmBytesPerSample(c.format)) << int(c.format);
    EXPECT_EQ(c.peak, PcmPeak(c.format)) << int(c.format);
  }
  LFile closed;
  LSampleStreamRef ref = LSampleStreamRef::FromPointer(new LPcmFileStream(LPcmFormat::kInt16LE, 8000, closed, 1, 100));
  EXPECT_EQ(L_STREAM_CANNOT_OPEN, ref->Status());
  float samples[4] = {1, 1, 1, 1};
  ref->Read(samples, 4);
  EXPECT_EQ((std::vector<float>(4, 0.0f)), std::vector<float>(samples, samples + 4));
}

}  // namespace
