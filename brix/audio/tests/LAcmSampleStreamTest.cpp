// The codec-manager stream: through a fake of the manager's calls for what
// the stream itself decides (buffers, ends, seeks, failing codecs), and
// through Wine's own IMA ADPCM codec for a real WAV file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KFileAndMemory.h"
#include "KTestSupport.h"
#include "audio/LAcmSampleStream.h"
#include "audio/LWavFile.h"

namespace {

// A made-up coding 0x7777: each byte b is one 16-bit sample (b - 128) x 256;
// the byte 0xEE is damage that makes a conversion fail, 0xEF damage that
// makes the codec fault.
constexpr WORD kFakeTag = 0x7777;
struct FakeConverterAcm {
  bool opens = true;
  int converts = 0;
} fake;

MMRESULT WINAPI FakeConverterOpen(HACMSTREAM* stream, WAVEFORMATEX* source, WAVEFORMATEX* target, DWORD) {
  if (!fake.opens || source->wFormatTag != kFakeTag || target->wBitsPerSample != 16) return ACMERR_NOTPOSSIBLE;
  *stream = reinterpret_cast<HACMSTREAM>(uintptr_t(1));
  return 0;
}
MMRESULT WINAPI FakeConverterSize(HACMSTREAM, DWORD input, DWORD* output, DWORD flags) {
  *output = flags == ACM_STREAMSIZEF_DESTINATION ? input / 2 : input * 2;
  return 0;
}
MMRESULT WINAPI FakeConverterPrepare(HACMSTREAM, ACMSTREAMHEADER* header) {
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
  return 0;
}
int* volatile gConverterNowhere = reinterpret_cast<int*>(uintptr_t(16));
MMRESULT WINAPI FakeConverterConvert(HACMSTREAM, ACMSTREAMHEADER* header, DWORD) {
  ++fake.converts;
  const DWORD n = std::min(header->cbSrcLength, header->cbDstLength / 2);
  for (DWORD i = 0; i < n; ++i) {
    if (header->pbSrc[i] == 0xEE) return ACMERR_NOTPOSSIBLE;
    if (header->pbSrc[i] == 0xEF) *gConverterNowhere = 1;
    const int16_t v = int16_t((int(header->pbSrc[i]) - 128) * 256);
    memcpy(header->pbDst + 2 * i, &v, 2);
  }
  header->cbSrcLengthUsed = n;
  header->cbDstLengthUsed = 2 * n;
  return 0;
}
MMRESULT WINAPI FakeConverterUnprepare(HACMSTREAM, ACMSTREAMHEADER*) { return 0; }
MMRESULT WINAPI FakeConverterClose(HACMSTREAM) { return 0; }
const LAcmApi kFakeAcmApi = {FakeConverterOpen, FakeConverterSize, FakeConverterPrepare, FakeConverterConvert, FakeConverterUnprepare, FakeConverterClose};

WAVEFORMATEX FakeConverterFormat() {
  WAVEFORMATEX f = {};
  f.wFormatTag = kFakeTag;
  f.nChannels = 1;
  f.nSamplesPerSec = 8000;
  f.nAvgBytesPerSec = 8000;
  f.nBlockAlign = 1;
  f.wBitsPerSample = 8;
  return f;
}

std::vector<float> ReadAcmFrames(LSampleStreamRef& ref, int frames) {
  std::vector<float> out(size_t(frames) * ref->Channels());
  ref->Read(out.data(), frames);
  return out;
}

class AcmStream : public testing::Test {
 protected:
  void SetUp() override { fake = FakeConverterAcm(); }
  LSampleStreamRef Open(const std::string& bytes, int64_t dataSize, size_t skip = 0) {
    const std::wstring path = dir_.File(L"data.bin");
    EXPECT_TRUE(ktest::WriteFileBytes(path, bytes));
    LFile file = LFile::InitOpenShared(path.c_str());
    file.SeekTo(skip);
    const WAVEFORMATEX format = FakeConverterFormat();
    return CreateAcmSampleStream(&format, sizeof format, file, dataSize, kFakeAcmApi);
  }
  ktest::TempDir dir_;
};

TEST_F(AcmStream, DecodesToTheEndAndSeeksToTheContinuousSamples) {
  std::string bytes = "head";
  for (int i = 0; i < 20000; ++i) bytes.push_back(char(i * 7 % 200 + 20));
  for (int64_t size : {int64_t(20000), int64_t(-1), int64_t(12345)}) {
    SCOPED_TRACE(size);
    LSampleStreamRef ref = Open(bytes + "tail", size, 4);
    ASSERT_EQ(ref->Status(), 0);
    EXPECT_EQ(ref->IsOpenEnded(), size < 0);
    const int32_t length = size < 0 ? 20004 : int32_t(size);
    std::vector<float> all;
    for (int done = 0; done < length; done += 3000) {
      const std::vector<float> part = ReadAcmFrames(ref, std::min(3000, length - done));
      all.insert(all.end(), part.begin(), part.end());
    }
    EXPECT_FLOAT_EQ(all[1], float((20 + 7 - 128) * 256) / 32767);
    ReadAcmFrames(ref, 10);
    EXPECT_EQ(ref->GetLength(), length);
    for (int32_t at : {length - 5, 0, 8191, 8192, 100, 9000}) {
      ref->Seek(at);
      const int n = std::min(500, length - at);
      EXPECT_EQ(ReadAcmFrames(ref, n), std::vector<float>(all.begin() + at, all.begin() + at + n)) << at;
    }
    ref->Seek(-3);
    const std::vector<float> lead = ReadAcmFrames(ref, 5);
    EXPECT_EQ(lead, (std::vector<float>{0, 0, 0, all[0], all[1]}));
  }
}

TEST_F(AcmStream, WithoutACodecTheStreamSaysSo) {
  fake.opens = false;
  EXPECT_EQ(Open("abcd", 4)->Status(), L_STREAM_NO_DECODER);
  LFile closed;
  const WAVEFORMATEX format = FakeConverterFormat();
  EXPECT_EQ(CreateAcmSampleStream(&format, sizeof format, closed, 4, kFakeAcmApi)->Status(), L_STREAM_CANNOT_OPEN);
  WAVEFORMATEX noRate = format;
  noRate.nSamplesPerSec = 0;
  LFile file = LFile::InitOpenShared(dir_.File(L"data.bin").c_str());
  EXPECT_EQ(CreateAcmSampleStream(&noRate, sizeof noRate, file, 4, kFakeAcmApi)->Status(), L_STREAM_FORMAT_DEFAULTED);
}

// A codec that fails or faults on damaged bytes: the stream passes over
// them and still comes to an end.
TEST_F(AcmStream, FailingConversionsStillReachTheEnd) {
  for (char damage : {'\xEE', '\xEF'}) {
    SCOPED_TRACE(int(uint8_t(damage)));
    fake = FakeConverterAcm();
    std::string bytes(30000, '\x90');
    for (size_t i = 0; i < bytes.size(); i += 997) bytes[i] = damage;
    LSampleStreamRef ref = Open(bytes, -1);
    ASSERT_EQ(ref->Status(), 0);
    int reads = 0;
    while (ref->GetPosition() < ref->GetLength() && reads < 1000) {
      ReadAcmFrames(ref, 4096);
      ++reads;
    }
    EXPECT_LT(reads, 1000);
    EXPECT_LT(fake.converts, 2000);
  }
}

// IMA ADPCM decoded by the codec that runs under Wine: blocks of 256 bytes
// hold 505 frames each, and damaged copies read or fail cleanly.
std::string ImaAdpcmWav() {
  std::string fmt;
  auto le = [](std::string* out, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out->push_back(char(uint8_t(v >> (8 * i))));
  };
  for (uint32_t v : {0x11u, 1u}) le(&fmt, v, 2);
  le(&fmt, 8000, 4);
  le(&fmt, 4055, 4);
  for (uint32_t v : {256u, 4u, 2u, 505u}) le(&fmt, v, 2);
  std::string data;
  for (int block = 0; block < 4; ++block) {
    le(&data, uint32_t(block * 1000), 2);
    data.push_back(char(block * 10));
    data.push_back(0);
    for (int i = 0; i < 252; ++i) data.push_back(char((i * 37 + block) & 0xFF));
  }
  std::string body = "WAVEfmt ";
  le(&body, uint32_t(fmt.size()), 4);
  body += fmt + "data";
  le(&body, uint32_t(data.size()), 4);
  body += data;
  std::string out = "RIFF";
  le(&out, uint32_t(body.size()), 4);
  return out + body;
}

TEST(AcmSystemCodec, ImaAdpcmWavDecodesAndSurvivesDamage) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"ima.wav");
  ASSERT_TRUE(ktest::WriteFileBytes(path, ImaAdpcmWav()));
  LSampleStreamRef ref = OpenWavFile(path.c_str());
  ASSERT_EQ(ref->Status(), 0);
  const std::vector<float> all = ReadAcmFrames(ref, 4 * 505);
  EXPECT_EQ(ref->GetLength(), 4 * 505);
  EXPECT_FLOAT_EQ(all[505], 1000.0f / 32767);  // a block's first sample is its header's
  for (int32_t at : {1500, 3, 505, 1010}) {
    ref->Seek(at);
    EXPECT_EQ(ReadAcmFrames(ref, 300), std::vector<float>(all.begin() + at, all.begin() + at + 300)) << at;
  }
  ref.Reset();  // the damaged copies are written over the file
  // The first inputs of the run are read from a file, and from memory as
  // well, which must give the same; the rest from memory alone.
  ktest::FileAndMemoryReads reads(path);
  auto read = [&reads](const std::string& bytes) {
    LSampleStreamRef damaged =
        reads.Open(bytes, [](const wchar_t* at) { return OpenWavFile(at); }, OpenWavMemory);
    if (damaged.IsBad()) return ktest::ReadOutcome::kRefused;
    std::vector<float> block(size_t(1024) * damaged->Channels());
    for (int i = 0; !damaged.IsAtEnd(); ++i) {
      damaged->Read(block.data(), 1024);
      if (i > int(bytes.size())) {
        ADD_FAILURE() << "never reaches its end";
        break;
      }
    }
    damaged->Seek(700);
    damaged->Read(block.data(), 100);
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "wav-acm";
  options.seed = 4545;
  options.cutsRefused = false;
  // Each accepted copy opens a codec, which takes Wine about three
  // milliseconds: fewer copies than for the readers of our own.
  options.minimumInputs = 2000;
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(ImaAdpcmWav(), options, read);
  EXPECT_GT(tally.accepted, 0u);
  EXPECT_GT(tally.refused, 0u);
  reads.StartRun();
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\wav-acm"), "wav-acm", read);
}

}  // namespace
