/*
 * Runs a real child program, stdin_copy.exe, behind the sink and compares the file it writes with
 * the samples sent, converted to 16-bit PCM. The path goes to the child on its command line and
 * the sound through its standard input. The sink must be released before the file is read, as only
 * then is the child's output complete.
 */
#include "audio/LProcessStdinSink.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "KTestSupport.h"
#include "audio/LSampleKernels.h"

namespace {

// The child is expected beside the test program: the part up to and including the last backslash
// is kept and the name added.
std::wstring ChildPath() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, n);
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"stdin_copy.exe";
}

// Both paths are quoted because they may hold spaces. A negative limit adds no argument, so the
// child copies all it gets.
std::wstring CommandLine(const std::wstring& out, long long limit = -1) {
  std::wstring line = L"\"" + ChildPath() + L"\" \"" + out + L"\"";
  if (limit >= 0) line += L" " + std::to_wstring(limit);
  return line;
}

std::string Pcm16(const std::vector<float>& samples) {
  std::string out(samples.size() * 2, '\0');
  FloatToPcm16(samples.data(), reinterpret_cast<uint8_t*>(&out[0]), int(samples.size()));
  return out;
}

TEST(ProcessStdinSink, TheProgramReceivesExactlyTheSamplesAsPcm) {
  ktest::TempDir dir;
  struct Case {
    const char* name;
    int channels;
    std::vector<int> blocks;  // frames per Write
  };
  // The long case is 16 * 8192 + 1 = 131,073 frames, or 524,292 bytes, about eight times what the
  // pipe holds.
  const Case cases[] = {
      {"nothing written", 2, {}},
      {"100 stereo frames", 2, {100}},
      // More than the 65,536-byte pipe holds: the writes wait for the child.
      {"three seconds of stereo in full blocks",
       2,
       {8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 1}},
      {"six channels in odd blocks", 6, {1, 7, 8191, 333}},
  };
  for (const Case& c : cases) {
    const std::wstring out = dir.File(L"received.raw");
    std::vector<float> all;
    {
      LSampleSinkRef sink = CreateProcessStdinSink(44100, c.channels, CommandLine(out).c_str());
      ASSERT_EQ(0, sink->Status()) << c.name;
      int at = 0;
      for (int frames : c.blocks) {
        std::vector<float> block(size_t(frames) * c.channels);
        // The peak of 1.2 goes beyond full scale, so the conversion's limits are covered too. The
        // phase runs on from block to block through at, so a lost or repeated block shows.
        for (size_t i = 0; i < block.size(); ++i) block[i] = 1.2f * std::sin(0.01f * float(at * c.channels + i));
        sink->Write(block.data(), frames);
        all.insert(all.end(), block.begin(), block.end());
        at += frames;
      }
      EXPECT_EQ(at, sink->FramesWritten()) << c.name;
      EXPECT_EQ(0, sink->Status()) << c.name;
    }
    std::string received;
    // The file must exist even when nothing was written: the child still has to start and see an
    // empty input.
    ASSERT_TRUE(ktest::ReadFileBytes(out, &received)) << c.name;
    EXPECT_EQ(all.size() * 2, received.size()) << c.name;
    EXPECT_TRUE(Pcm16(all) == received) << c.name;
  }
}

TEST(ProcessStdinSink, AProgramThatEndsEarlyOrNeverStartsLeavesStatusOne) {
  ktest::TempDir dir;
  const std::wstring out = dir.File(L"short.raw");
  std::vector<float> block(size_t(8192) * 2, 0.25f);
  {
    LSampleSinkRef sink = CreateProcessStdinSink(44100, 2, CommandLine(out, 1000).c_str());
    ASSERT_EQ(0, sink->Status());
    // The child reads 1,000 bytes and ends; the pipe then breaks, at the
    // latest once its buffer is full.
    for (int i = 0; i < 40 && sink->Status() == 0; ++i) sink->Write(block.data(), 8192);
    EXPECT_EQ(1, sink->Status());
  }
  std::string received;
  ASSERT_TRUE(ktest::ReadFileBytes(out, &received));
  EXPECT_EQ(1000u, received.size());

  // A program that cannot start still gives a usable sink: it takes writes and counts their
  // frames, and only its status tells of the failure.
  LSampleSinkRef missing = CreateProcessStdinSink(44100, 2, (L"\"" + dir.File(L"none.exe") + L"\"").c_str());
  EXPECT_EQ(1, missing->Status());
  missing->Write(block.data(), 10);
  EXPECT_EQ(10, missing->FramesWritten());
}

}  // namespace
