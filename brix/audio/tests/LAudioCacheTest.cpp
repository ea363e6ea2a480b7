/*
 * Drives the audio cache through its public calls and checks the files each slot leaves on disk:
 * samples (.aud), waveform (.grf) and description (.audinfo). Most tests fill a slot through
 * CacheStreamToSlot or a sink, look at or damage its files, then release it and compare the folder
 * listing. The slot's reference count is the shared state: callers, sinks and open readers each
 * hold one, and a set normally goes with its last reference. The cache folder is a global setting,
 * so the fixture points it at a temporary folder before each test and resets it afterwards.
 */
#include "audio/LAudioCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "KCancelAfter.h"
#include "KDamagedInput.h"
#include "KSampleStreams.h"
#include "KTestSupport.h"
#include "gen/LComPtr.h"
#include "gen/LFile.h"
#include "gen/LFileStream.h"
#include "gen/LPath.h"
#include "gen/LSdf.h"

using ktest::RampStream;

namespace {

// The path depends on the cache folder set at the moment of the call, so it is only good until
// SetAudioCacheFolder changes it.
std::wstring SlotFile(uint16_t slot, const wchar_t* extension) {
  wchar_t path[L_PATH_UNITS];
  GetAudioCacheFilePath(slot, extension, path);
  return path;
}

// The names of the folder's files, sorted.
std::vector<std::wstring> CacheFilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  LFindFile find;
  for (find.First(folder.c_str(), L"*"); find.IsOpen(); find.Next())
    if (!find.IsDotEntry() && !find.IsFolder()) names.push_back(find.Name());
  // Listings are compared with whole expected vectors, so the order must not depend on how the
  // file system enumerates.
  std::sort(names.begin(), names.end());
  return names;
}

// An ".audinfo" as the program writes it, optionally without the channel
// count, or naming a source file of the given size and time.
bool WriteInfo(const std::wstring& path, int32_t rate, int32_t channels, bool withChannels,
               const wchar_t* source = nullptr, int64_t sourceSize = 0, int64_t sourceTime = 0) {
  LComPtr<LFileWriteStream> stream(new LFileWriteStream);
  if (!stream->File().Recreate(path.c_str())) return false;
  LSdfWriter writer;
  // The conditions stop at the first failed write. With withChannels false the rate is still
  // written, which gives a well-formed description that lacks just one value.
  if (!writer.Open(stream.Get(), L_AUDIO_CACHE_INFO_FORMAT, L_AUDIO_CACHE_INFO_VERSION) ||
      !writer.WriteInt32(L_AUDINFO_RATE, rate) || (withChannels && !writer.WriteInt32(L_AUDINFO_CHANNELS, channels))) {
    return false;
  }
  // The source fields sit in a group of their own, which EndChunk must close before the writer
  // itself is closed.
  if (source && (!writer.BeginGroup(L_AUDINFO_SOURCE) || !writer.WriteString(L_AUDINFO_SOURCE_PATH, source) ||
                 !writer.WriteInt64(L_AUDINFO_SOURCE_SIZE, sourceSize) ||
                 !writer.WriteInt64(L_AUDINFO_SOURCE_TIME64, sourceTime) || !writer.EndChunk())) {
    return false;
  }
  return writer.Close();
}

// Each test works in a folder of its own, which it expects to find empty
// again at its end.
class AudioCache : public testing::Test {
 protected:
  void SetUp() override { SetAudioCacheFolder(dir_.Path().c_str()); }
  // Runs before dir_ is destroyed, so the cache no longer points at the temporary folder when that
  // goes away.
  void TearDown() override { SetAudioCacheFolder(nullptr); }
  ktest::TempDir dir_;
};

TEST(AudioCacheFolder, LiesUnderTheTemporaryFolderAndIsLeftEmpty) {
  SetAudioCacheFolder(nullptr);
  wchar_t folder[L_PATH_UNITS], temp[L_PATH_UNITS];
  GetAudioCacheFolder(folder);
  GetLongTempFolder(temp);
  // An empty temp path would make the prefix comparison below succeed for every folder.
  ASSERT_TRUE(temp[0]);
  ASSERT_EQ(0, _wcsnicmp(folder, temp, wcslen(temp))) << folder;
  ASSERT_TRUE(IsFolder(folder)) << folder;

  uint16_t slot = L_CACHE_NO_FILE;
  int32_t frames = 0;
  LNeverCancel check;
  ASSERT_EQ(L_DONE,
            CacheStreamToSlot(check, LSampleStreamRef::FromPointer(new RampStream(8000, 2, 1000)), &slot, &frames));
  EXPECT_EQ(1000, frames);
  // AssignCacheSlot overwrites the handle with L_CACHE_NO_FILE, so the number is copied to name
  // the files afterwards.
  const uint16_t index = slot;
  const std::wstring aud = SlotFile(slot, L".aud");
  ASSERT_EQ(0, _wcsnicmp(aud.c_str(), folder, wcslen(folder))) << aud;
  for (const wchar_t* extension : {L".aud", L".grf", L".audinfo"})
    EXPECT_TRUE(PathExists(SlotFile(slot, extension).c_str())) << extension;
  {
    LSampleStreamRef cached = OpenAudioCacheFile(aud.c_str());
    ASSERT_FALSE(cached.IsBad());
    // The reader holds the slot: the files outlive the caller's handle.
    AssignCacheSlot(&slot, L_CACHE_NO_FILE);
    EXPECT_TRUE(PathExists(aud.c_str()));
  }
  // The block's end dropped the reader's reference, the last one, and the files go with it.
  for (const wchar_t* extension : {L".aud", L".grf", L".audinfo"})
    EXPECT_FALSE(PathExists(SlotFile(index, extension).c_str())) << extension;
}

TEST_F(AudioCache, SinkWritesSamplesWaveformAndDescription) {
  // 1,000 stereo frames: three full waveform groups and one of 232 frames.
  std::vector<float> samples = ktest::RampSamples(2, 1000);
  // Samples are interleaved, so index 600 is the left sample of frame 300. Groups hold 256 frames,
  // which puts it in frames 256 to 511; frame 900 falls in 768 to 999.
  samples[2 * 300] = 1.7f;         // left high in the second group
  samples[2 * 900 + 1] = -0.001f;  // right low in the last group
  uint16_t slot = L_CACHE_NO_FILE;
  int32_t frames = -1;
  {
    LSampleSinkRef sink = CreateAudioCacheSink(8000, 2, &slot, &frames);
    ASSERT_FALSE(sink.IsBad());
    // One reference belongs to the caller's handle and one to the sink; the count drops to 1 when
    // the sink is gone.
    EXPECT_EQ(2, GetCacheSlotCount(slot));
    sink->Write(samples.data(), 600);
    // 600 stereo frames are 1,200 floats. The split falls inside the third group (frames 512 to
    // 767), so the sink has to carry a half-filled group from one write to the next.
    sink->Write(samples.data() + 1200, 400);
  }
  EXPECT_EQ(1000, frames);
  EXPECT_EQ(1, GetCacheSlotCount(slot));

  std::string aud, grf;
  ASSERT_TRUE(ktest::ReadFileBytes(SlotFile(slot, L".aud"), &aud));
  // The sample file is bare 32-bit floats without a header: 2,000 samples make 8,000 bytes.
  ASSERT_EQ(samples.size() * 4, aud.size());
  EXPECT_EQ(0, memcmp(aud.data(), samples.data(), aud.size()));
  ASSERT_TRUE(ktest::ReadFileBytes(SlotFile(slot, L".grf"), &grf));
  // Four groups of two channels with a high and a low byte each.
  ASSERT_EQ(16u, grf.size());
  // Per group: left high, minus left low, right high, minus right low. The
  // ramp (0.0005 to 0.5) never goes below 0, so each low is 0 except the one
  // planted.
  const uint8_t expected[16] = {65, 0, 65, 0, 255, 0, 127, 0, 68, 0, 68, 0, 127, 0, 127, 1};
  // Bytes are the value times 255, cut down: 0.5 gives 127. The planted 1.7 is capped at 255, and
  // the planted low of -0.001 gives 1, not 0, so that a faint signal still shows.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(expected), 16), grf);

  int32_t rate = 0, channels = 0;
  EXPECT_TRUE(ReadAudioCacheInfo(SlotFile(slot, L".audinfo").c_str(), &rate, &channels));
  EXPECT_EQ(8000, rate);
  EXPECT_EQ(2, channels);
  ReleaseCacheSlot(slot);
  EXPECT_EQ(std::vector<std::wstring>(), CacheFilesIn(dir_.Path()));
}

TEST(AudioCacheWaveform, MapsValuesToBytes) {
  const struct {
    float value;
    // 0.9999 x 255 is 254.97 and is cut to 254, so 255 is kept for full scale and above. Only 0
    // itself maps to 0: 0.001 would be cut to 0 but is raised to 1, and the negative value gives 1
    // too.
    uint8_t byte;
  } cases[] = {{0.0f, 0}, {0.5f, 127}, {0.001f, 1}, {1.0f, 255}, {1.7f, 255}, {0.9999f, 254}, {-0.25f, 1}};
  for (const auto& c : cases) EXPECT_EQ(c.byte, CacheWaveformByte(c.value)) << c.value;
}

TEST_F(AudioCache, ReaderDeliversSilenceOutsideTheFileAndRefusesMissingParts) {
  uint16_t slot = L_CACHE_NO_FILE;
  int32_t frames = 0;
  LNeverCancel check;
  ASSERT_EQ(L_DONE,
            CacheStreamToSlot(check, LSampleStreamRef::FromPointer(new RampStream(8000, 1, 1000)), &slot, &frames));
  const std::wstring aud = SlotFile(slot, L".aud");
  const std::vector<float> ramp = ktest::RampSamples(1, 1000);
  {
    LSampleStreamRef cached = OpenAudioCacheFile(aud.c_str());
    ASSERT_FALSE(cached.IsBad());
    EXPECT_EQ(8000, cached->Rate());
    EXPECT_EQ(1000, cached->GetLength());
    EXPECT_EQ(L_PEAK_FLOAT, cached->Peak());
    const struct {
      int32_t seek;
      int32_t silenceBefore, data, dataFrom;
    } cases[] = {{900, 0, 100, 900}, {-10, 10, 990, 0}, {1500, 0, 0, 0}, {0, 0, 1000, 0}};
    // A read of 1,000 frames from -10 gives 10 silent frames, then ramp frames 0 to 989; from 900
    // it gives the last 100 frames, then 900 silent ones.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.seek);
      // The filler -9 is no ramp value and no silence, so a frame the reader leaves untouched
      // fails the comparison.
      std::vector<float> got(1000, -9.0f);
      cached->Seek(c.seek);
      cached->Read(got.data(), 1000);
      // The position moves by the full request even where there is no data: from -10 it ends at
      // 990, from 1500 at 2500.
      EXPECT_EQ(c.seek + 1000, cached->GetPosition());
      std::vector<float> want(1000, 0.0f);
      std::copy(ramp.begin() + c.dataFrom, ramp.begin() + c.dataFrom + c.data, want.begin() + c.silenceBefore);
      EXPECT_EQ(want, got);
    }
  }

  // Damaged sets: no description, a description without the channel count,
  // a description without the samples.
  const std::wstring info = SlotFile(slot, L".audinfo");
  ASSERT_TRUE(WriteInfo(info, 8000, 1, false));
  EXPECT_EQ(L_STREAM_NO_CACHE_INFO, OpenAudioCacheFile(aud.c_str())->Status());
  DeleteFileW(info.c_str());
  EXPECT_EQ(L_STREAM_NO_CACHE_INFO, OpenAudioCacheFile(aud.c_str())->Status());
  // A complete description is put back first, so the failure that follows comes from the absent
  // samples alone and has its own status.
  ASSERT_TRUE(WriteInfo(info, 8000, 1, true));
  DeleteFileW(aud.c_str());
  EXPECT_EQ(L_STREAM_CANNOT_OPEN, OpenAudioCacheFile(aud.c_str())->Status());
  ReleaseCacheSlot(slot);
}

TEST_F(AudioCache, SlotsAreCountedAndTheLowestFreeOneIsTaken) {
  const uint16_t a = AllocateCacheSlot();
  const uint16_t b = AllocateCacheSlot();
  EXPECT_EQ(a + 1, b);
  uint16_t handle = L_CACHE_NO_FILE;
  // Assigning takes a reference on the new slot and gives up the one on the old: a goes from 1 to
  // 2 here, then back to 1 when the handle moves to b.
  AssignCacheSlot(&handle, a);
  EXPECT_EQ(2, GetCacheSlotCount(a));
  AssignCacheSlot(&handle, b);
  EXPECT_EQ(1, GetCacheSlotCount(a));
  EXPECT_EQ(2, GetCacheSlotCount(b));
  ReleaseCacheSlot(a);
  // With its count at 0 and its files gone, a is free again and lower than b, so it is the next
  // one handed out.
  EXPECT_EQ(a, AllocateCacheSlot());
  ReleaseCacheSlot(a);
  AssignCacheSlot(&handle, L_CACHE_NO_FILE);
  ReleaseCacheSlot(b);
  EXPECT_EQ(0, GetCacheSlotCount(b));
  // A file another run left in the folder keeps its slot from being reused.
  ASSERT_TRUE(ktest::WriteFileBytes(SlotFile(a, L".aud"), "x"));
  const uint16_t c = AllocateCacheSlot();
  EXPECT_NE(a, c);
  ReleaseCacheSlot(c);
  CleanCache();
}

// Three threads take slots in bursts and hold them together: a slot handed
// out twice while held shows up as a second owner.
TEST_F(AudioCache, ThreadsNeverShareASlot) {
  // One entry per valid slot number; 0 means nobody holds it, which is why the thread ids start at
  // 1.
  std::vector<std::atomic<int>> owner(L_CACHE_NO_SLOT);
  std::atomic<int> shared{0};
  auto work = [&](int id) {
    for (int round = 0; round < 20; ++round) {
      uint16_t held[64];
      for (uint16_t& slot : held) {
        slot = AllocateCacheSlot();
        // The test for L_CACHE_NO_SLOT comes first because that value lies just past the end of
        // owner. Running out of slots counts as a failure too: the threads hold at most 3 x 64 =
        // 192 at once.
        if (slot == L_CACHE_NO_SLOT || owner[slot].exchange(id) != 0) ++shared;
      }
      for (uint16_t slot : held) {
        if (slot == L_CACHE_NO_SLOT) continue;
        // The mark must be cleared before the release. The other way round, another thread could
        // take the freed slot while the old id still stands and be counted as a second owner.
        owner[slot] = 0;
        ReleaseCacheSlot(slot);
      }
    }
  };
  std::thread a(work, 1), b(work, 2);
  work(3);
  a.join();
  b.join();
  EXPECT_EQ(0, shared.load());
  EXPECT_EQ(std::vector<std::wstring>(), CacheFilesIn(dir_.Path()));
}

TEST_F(AudioCache, FilesAlreadyInTheFolderKeepTheirSlotsAndContentFlags) {
  // Written as a tagged-chunk file: the content tags with byte values.
  LComPtr<LFileWriteStream> stream(new LFileWriteStream);
  ASSERT_TRUE(stream->File().Recreate(dir_.File(L"3.audinfo").c_str()));
  LSdfWriter writer;
  ASSERT_TRUE(writer.Open(stream.Get(), L_AUDIO_CACHE_INFO_FORMAT, L_AUDIO_CACHE_INFO_VERSION));
  // Tags and flag bits are not matched one to one: these four tags give the three bits expected
  // below.
  for (uint16_t tag : {16, 32, 112, 208}) ASSERT_TRUE(writer.WriteByte(tag, 1));
  ASSERT_TRUE(writer.Close());
  // Lets go of the description file before the cache has to read it.
  stream.Reset();
  ASSERT_TRUE(ktest::WriteFileBytes(dir_.File(L"3.aud"), ""));
  ASSERT_TRUE(ktest::WriteFileBytes(dir_.File(L"0.aud"), ""));

  uint16_t taken[3];
  for (uint16_t& slot : taken) slot = AllocateCacheSlot();
  // The files present occupy slots 0 and 3, even though the sample files are empty, so the lowest
  // free numbers are 1, 2 and 4.
  EXPECT_EQ(1, taken[0]);
  EXPECT_EQ(2, taken[1]);
  EXPECT_EQ(4, taken[2]);
  EXPECT_EQ(0x2 | 0x20 | 0x400, GetCacheSlotFlags(3));
  EXPECT_EQ(0, GetCacheSlotFlags(0));
  for (uint16_t slot : taken) ReleaseCacheSlot(slot);
  CleanCache();
  EXPECT_EQ(std::vector<std::wstring>(), CacheFilesIn(dir_.Path()));
}

TEST_F(AudioCache, CleanUpRemovesIncompleteAndUnreferencedSetsAndKeepsTheRest) {
  LNeverCancel check;
  uint16_t held = L_CACHE_NO_FILE, kept = L_CACHE_NO_FILE, broken = L_CACHE_NO_FILE;
  int32_t frames = 0;
  for (uint16_t* slot : {&held, &kept, &broken})
    ASSERT_EQ(L_DONE,
              CacheStreamToSlot(check, LSampleStreamRef::FromPointer(new RampStream(8000, 1, 300)), slot, &frames));
  // The mark has to be set before the release, which would otherwise drop the last reference and
  // delete the files.
  SetCacheSlotKept(kept, true);
  ReleaseCacheSlot(kept);
  DeleteFileW(SlotFile(broken, L".grf").c_str());  // held, but incomplete
  ASSERT_TRUE(ktest::WriteFileBytes(dir_.File(L"77.aud"), "stray"));
  ASSERT_TRUE(ktest::WriteFileBytes(dir_.File(L"77.audinfo"), "stray"));
  ASSERT_TRUE(ktest::WriteFileBytes(dir_.File(L"notes.txt"), "not ours"));

  // The held set stays because it is referenced and complete, the kept one because of its mark.
  // The broken set goes in spite of its reference, slot 77 has neither a reference nor a waveform,
  // and files with foreign names are not touched.
  CleanCache();
  std::vector<std::wstring> left;
  for (uint16_t slot : {held, kept})
    for (const wchar_t* extension : {L".aud", L".audinfo", L".grf"}) left.push_back(std::to_wstring(slot) + extension);
  left.push_back(L"notes.txt");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, CacheFilesIn(dir_.Path()));

  // Clearing the mark leaves this set with no reference, so the next clean-up takes it.
  SetCacheSlotKept(kept, false);
  ReleaseCacheSlot(held);
  ReleaseCacheSlot(broken);
  CleanCache();
  EXPECT_EQ(std::vector<std::wstring>({L"notes.txt"}), CacheFilesIn(dir_.Path()));
}

TEST_F(AudioCache, FailedOrRefusedCachingLeavesNothingBehind) {
  struct Case {
    const char* what;
    int32_t length;
    int channels;
    int32_t failAt;
    int cancelAfter;
    LResult expected;
  };
  const Case cases[] = {
      // Far more than any disk holds: refused before a byte is written.
      {"not enough disk space", INT32_MAX, 255, -1, 1 << 30, L_FAILED},
      {"source fails on the way", 200000, 1, 100000, 1 << 30, L_FAILED},
      {"cancelled on the way", 200000, 1, -1, 1, L_CANCELLED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RampStream* source = new RampStream(8000, c.channels, c.length);
    // Set through the raw pointer before the stream is handed over to the reference passed below.
    source->failAt_ = c.failAt;
    uint16_t slot = L_CACHE_NO_FILE;
    int32_t frames = 0;
    ktest::CancelAfter check(c.cancelAfter);
    EXPECT_EQ(c.expected, CacheStreamToSlot(check, LSampleStreamRef::FromPointer(source), &slot, &frames));
    // After a failure the caller has no slot to release; the handle reads as empty.
    EXPECT_EQ(L_CACHE_NO_FILE, slot);
    EXPECT_EQ(std::vector<std::wstring>(), CacheFilesIn(dir_.Path()));
  }
}

TEST_F(AudioCache, ReleaseKeepsTheSoundOfAnUnchangedSourceFile) {
  const std::wstring source = dir_.File(L"song.src");
  ASSERT_TRUE(ktest::WriteFileBytes(source, "twelve bytes"));
  const int64_t size = 12, time = GetFileModifiedTime(source.c_str());
  const struct {
    const char* what;
    int64_t size, time;
    bool kept;
  } cases[] = {
      {"unchanged", size, time, true},
      {"another size", size + 1, time, false},
      {"another time", size, time - 7, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint16_t slot = L_CACHE_NO_FILE;
    int32_t frames = 0;
    LNeverCancel check;
    ASSERT_EQ(L_DONE,
              CacheStreamToSlot(check, LSampleStreamRef::FromPointer(new RampStream(8000, 1, 100)), &slot, &frames));
    // Replaces the description that caching wrote with one naming the source file, whose recorded
    // size and time are compared with the real file on release.
    ASSERT_TRUE(WriteInfo(SlotFile(slot, L".audinfo"), 8000, 1, true, source.c_str(), c.size, c.time));
    // The first case leaves its files behind, so the later cases get a different slot number.
    const uint16_t index = slot;
    AssignCacheSlot(&slot, L_CACHE_NO_FILE);
    EXPECT_EQ(c.kept, PathExists(SlotFile(index, L".aud").c_str()));
    EXPECT_EQ(c.kept, PathExists(SlotFile(index, L".audinfo").c_str()));
  }
  // Clean-up takes what release kept.
  CleanCache();
  EXPECT_EQ(std::vector<std::wstring>({L"song.src"}), CacheFilesIn(dir_.Path()));
}

// Damaged descriptions beside a good sample file: refused with status 19, or
// a stream of a usable format that reads to its end.
TEST_F(AudioCache, DamagedDescriptionsOpenOrFailCleanly) {
  uint16_t slot = L_CACHE_NO_FILE;
  int32_t frames = 0;
  LNeverCancel check;
  ASSERT_EQ(L_DONE,
            CacheStreamToSlot(check, LSampleStreamRef::FromPointer(new RampStream(8000, 2, 700)), &slot, &frames));
  const std::wstring aud = SlotFile(slot, L".aud"), info = SlotFile(slot, L".audinfo");
  ASSERT_TRUE(WriteInfo(info, 44100, 2, true, L"C:\\music\\a.mp3", 4000, 1700000000));
  std::string good;
  ASSERT_TRUE(ktest::ReadFileBytes(info, &good));
  auto read = [&](const std::string& bytes) {
    EXPECT_TRUE(ktest::OverwriteFileBytes(info, bytes));
    LSampleStreamRef stream = OpenAudioCacheFile(aud.c_str());
    if (stream.IsBad()) {
      EXPECT_EQ(L_STREAM_NO_CACHE_INFO, stream->Status());
      return ktest::ReadOutcome::kRefused;
    }
    EXPECT_GT(stream->Rate(), 0);
    // The file holds 700 stereo frames, 1,400 samples. A damaged channel count may divide them
    // differently, but the frames claimed must never need more samples than are there.
    EXPECT_LE(int64_t(stream->GetLength()) * stream->Channels(), 1400);
    std::vector<float> block(size_t(512) * stream->Channels());
    for (int i = 0; !stream.IsAtEnd(); ++i) {
      stream->Read(block.data(), 512);
      // Even as mono the file has 1,400 frames and every read asks for 512, so a stream that is
      // still going after this many reads is not advancing.
      if (i > 1400) {
        ADD_FAILURE() << "never reaches its end";
        break;
      }
    }
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "audinfo";
  options.minimumInputs = 2000;
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, read);
  // Both outcomes must occur, or the run would have exercised only one of the two branches above.
  EXPECT_GT(tally.accepted, 0u);
  EXPECT_GT(tally.refused, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\audinfo"), "audinfo", read);
  // Released last, since the reader above keeps rewriting this slot's description and opening its
  // samples.
  ReleaseCacheSlot(slot);
}

}  // namespace
