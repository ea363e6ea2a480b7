// The packet record, the output file stream and the MP4 and AVI writers.
// The files themselves are checked by outside tools (check_mux_tools.py);
// these tests hold what a small fixture shows best: timing tables, the
// sample entries, a disk that fills up, and the readers of the encoder
// output the tools feed in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <mftransform.h>

#include "KDamagedInput.h"
#include "KElementaryStreams.h"
#include "KMuxSinks.h"
#include "KNumberedFrames.h"
#include "KTestSupport.h"
#include "gen/LFile.h"
#include "media/LAviWriter.h"
#include "media/LEncodeJob.h"
#include "media/LMp4Writer.h"
#include "media/LMuxFileStream.h"

namespace {

using ktest::FillingDisk;

// ------------------------------------------------------------------ packets

TEST(EncodedPacket, OwnBufferMovesAndGrows) {
  LEncodedPacket a;
  EXPECT_EQ(L_NO_PACKET_TIME, a.pts);
  EXPECT_EQ(L_NO_PACKET_TIME, a.dts);
  EXPECT_EQ(1, a.timeBase.num);
  EXPECT_EQ(1, a.timeBase.den);
  ASSERT_TRUE(EnsurePacketBuffer(&a, 100));
  EXPECT_EQ(a.ownBuffer, a.data);
  EXPECT_EQ(100u, a.size);
  uint8_t* first = a.ownBuffer;
  ASSERT_TRUE(EnsurePacketBuffer(&a, 40));  // fits: the same block
  EXPECT_EQ(first, a.ownBuffer);
  EXPECT_EQ(40u, a.size);
  EXPECT_EQ(100u, a.ownCapacity);
  a.pts = 7;
  a.flags = L_PACKET_KEY;

  LEncodedPacket b;
  ASSERT_TRUE(EnsurePacketBuffer(&b, 8));  // freed by the move
  MovePacket(&b, &a);
  EXPECT_EQ(first, b.ownBuffer);
  EXPECT_EQ(first, b.data);
  EXPECT_EQ(40u, b.size);
  EXPECT_EQ(7, b.pts);
  EXPECT_EQ(L_PACKET_KEY, b.flags);
  EXPECT_EQ(nullptr, a.data);
  EXPECT_EQ(nullptr, a.ownBuffer);
  EXPECT_EQ(0u, a.size);
  EXPECT_EQ(0u, a.ownCapacity);

  // A packet over an encoder's buffer owns nothing and frees nothing.
  uint8_t outside[4] = {1, 2, 3, 4};
  LEncodedPacket c;
  c.data = outside;
  c.size = 4;
  MovePacket(&b, &c);
  EXPECT_EQ(nullptr, b.ownBuffer);
  EXPECT_EQ(outside, b.data);
}

TEST(EncodedPacket, ArrayCapacity) {
  struct Case {
    uint32_t capacity, count, needed;
    bool grow;
    uint32_t expected;
  };
  const Case cases[] = {
      {0, 0, 5, true, 5},     // from nothing: what is needed
      {8, 8, 9, true, 16},    // twice the old capacity
      {8, 8, 40, true, 40},   // or what is needed, when larger
      {16, 3, 10, true, 16},  // enough already: unchanged
      {16, 12, 4, false, 4},  // exact capacity; the first 4 stay
      {4, 4, 0, false, 0},    // nothing at all
  };
  for (const Case& c : cases) {
    uint64_t* items = nullptr;
    uint32_t capacity = 0;
    if (c.capacity) {
      ASSERT_TRUE(SetArrayCapacity(&items, &capacity, 0, c.capacity));
    }
    for (uint32_t i = 0; i < c.count; ++i) items[i] = 1000 + i;
    const bool ok = c.grow ? GrowArrayCapacity(&items, &capacity, c.count, c.needed)
                           : SetArrayCapacity(&items, &capacity, c.count, c.needed);
    EXPECT_TRUE(ok);
    EXPECT_EQ(c.expected, capacity) << c.capacity << " " << c.needed;
    const uint32_t kept = std::min(c.count, capacity);
    for (uint32_t i = 0; i < kept; ++i) EXPECT_EQ(1000 + i, items[i]);
    free(items);
  }
  struct Pair {
    uint64_t a, b;
  };
  Pair* pairs = nullptr;
  uint32_t capacity = 0;
  ASSERT_TRUE(GrowArrayCapacity(&pairs, &capacity, 0, 3));
  EXPECT_EQ(3u, capacity);
  free(pairs);
}

// --------------------------------------------------------------- MP4 timing

TEST(Mp4Writer, VideoTimingTable) {
  struct Case {
    double fps;
    uint32_t timescale, duration;
  };
  const Case cases[] = {
      {30.0, 15360, 512},
      {30000.0 / 1001, 30000, 1001},
      {24000.0 / 1001, 24000, 1001},
      {23.976, 11988, 500},  // 2997/125 as typed
      {25.0, 12800, 512},
      {60.0, 15360, 256},
      {60000.0 / 1001, 60000, 1001},
      {12.5, 12800, 1024},
      {7.3, 18688, 2560},  // 10/73 s, 73 doubled seven times
      {1.0, 16384, 16384},
      // 1/29.97002 needs a denominator beyond 65,535: the rate is first cut
      // to 29.97.
      {29.97002, 11988, 400},
  };
  for (const Case& c : cases) {
    uint32_t timescale = 0, duration = 0;
    LMp4Writer::VideoTiming(c.fps, &timescale, &duration);
    EXPECT_EQ(c.timescale, timescale) << c.fps;
    EXPECT_EQ(c.duration, duration) << c.fps;
  }
}

// ------------------------------------------------------------ test inputs

std::string Fixture(const wchar_t* name) {
  std::string bytes;
  EXPECT_TRUE(ktest::ReadFileBytes(ktest::DataPath(std::wstring(L"mux\\") + name), &bytes)) << "no fixture";
  return bytes;
}

struct EsInput {
  std::string h264, aac;
  std::vector<ktest::EsUnit> pictures, frames;
  ktest::AdtsFormat format;
};

// tiny.h264: 8 pictures of 64 x 48 at 25 fps, a key picture every 4;
// tiny.aac: 0.2 s of a 440 Hz sine, mono at 22,050 Hz. Made by
//   ffmpeg -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 8 -c:v libx264
//     -preset ultrafast -x264-params bframes=2:keyint=4:scenecut=0 -bf 2
//     -f h264 tiny.h264
//   ffmpeg -f lavfi -i sine=frequency=440:sample_rate=22050 -t 0.2 -ac 1
//     -c:a aac -b:a 32k -f adts tiny.aac
const EsInput& Inputs() {
  static EsInput input = [] {
    EsInput in;
    in.h264 = Fixture(L"tiny.h264");
    in.aac = Fixture(L"tiny.aac");
    EXPECT_TRUE(
        ktest::SplitH264AccessUnits(reinterpret_cast<const uint8_t*>(in.h264.data()), in.h264.size(), &in.pictures));
    EXPECT_TRUE(
        ktest::SplitAdtsFrames(reinterpret_cast<const uint8_t*>(in.aac.data()), in.aac.size(), &in.frames, &in.format));
    return in;
  }();
  return input;
}

TEST(ElementaryStreams, SplitTheFixtures) {
  const EsInput& in = Inputs();
  ASSERT_EQ(8u, in.pictures.size());
  for (size_t i = 0; i < in.pictures.size(); ++i) EXPECT_EQ(i % 4 == 0, in.pictures[i].key) << i;
  EXPECT_EQ(0u, in.pictures[0].offset);
  EXPECT_EQ(in.h264.size(), in.pictures.back().offset + in.pictures.back().size);
  EXPECT_EQ(22050, in.format.rate);
  EXPECT_EQ(1, in.format.channels);
  EXPECT_EQ(0x13, in.format.config[0]);  // AAC LC, rate index 7
  EXPECT_EQ(0x88, in.format.config[1]);  // mono
  EXPECT_GE(in.frames.size(), 5u);
}

TEST(ElementaryStreams, DamagedH264) {
  const std::string& good = Inputs().h264;
  auto read = [](const std::string& bytes) {
    std::vector<ktest::EsUnit> units;
    if (!ktest::SplitH264AccessUnits(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &units))
      return ktest::ReadOutcome::kRefused;
    size_t end = 0;
    for (const ktest::EsUnit& unit : units) {
      EXPECT_EQ(end, unit.offset);
      end = unit.offset + unit.size;
    }
    EXPECT_EQ(bytes.size(), end);
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "h264";
  // A stream cut after a whole unit is still a stream.
  options.cutsRefused = false;
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, read);
  EXPECT_GT(tally.accepted, 0u);
  EXPECT_GT(tally.refused, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\h264"), "h264", read);
}

TEST(ElementaryStreams, DamagedAdts) {
  const std::string& good = Inputs().aac;
  auto read = [](const std::string& bytes) {
    std::vector<ktest::EsUnit> frames;
    ktest::AdtsFormat format;
    if (!ktest::SplitAdtsFrames(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &frames, &format))
      return ktest::ReadOutcome::kRefused;
    for (const ktest::EsUnit& frame : frames) EXPECT_LE(frame.offset + frame.size, bytes.size());
    EXPECT_GT(format.rate, 0);
    EXPECT_GT(format.channels, 0);
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "adts";
  // A cut on a frame boundary leaves whole frames.
  options.cutsRefused = false;
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, read);
  EXPECT_GT(tally.accepted, 0u);
  EXPECT_GT(tally.refused, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\adts"), "adts", read);
}

// -------------------------------------------------------- reading boxes back

// The payload of the n-th box of that name in scope; "" when absent.
std::string Box(const std::string& scope, const char* name, int n = 1) {
  size_t at = 0;
  while (at + 8 <= scope.size()) {
    const auto* p = reinterpret_cast<const uint8_t*>(scope.data() + at);
    const uint32_t size = uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    if (size < 8 || at + size > scope.size()) break;
    if (scope.compare(at + 4, 4, name) == 0 && --n == 0) return scope.substr(at + 8, size - 8);
    at += size;
  }
  return "";
}

// The payload of the box at a path of names; a sample description holds its
// entries after 8 bytes. The first box of each name, or the n-th "trak".
std::string FindBox(const std::string& file, std::vector<std::string> path, int trak = 1) {
  std::string scope = file;
  for (const std::string& name : path) {
    std::string found = Box(scope, name.c_str(), name == "trak" ? trak : 1);
    scope = name == "stsd" && found.size() >= 8 ? found.substr(8) : found;
  }
  return scope;
}

uint32_t MuxBe16(const std::string& s, size_t at) { return uint8_t(s[at]) << 8 | uint8_t(s[at + 1]); }
uint32_t MuxBe32(const std::string& s, size_t at) { return MuxBe16(s, at) << 16 | MuxBe16(s, at + 2); }

LEncodedPacket* Packet(LEncodedPacket* packet, const std::string& bytes, const ktest::EsUnit& unit, int64_t time,
                       LRational base) {
  InitPacket(packet);
  packet->data = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())) + unit.offset;
  packet->size = uint32_t(unit.size);
  packet->pts = packet->dts = time;
  packet->timeBase = base;
  packet->flags = unit.key ? L_PACKET_KEY : 0;
  return packet;
}

// Writes the fixtures into an MP4 file; false when a packet was refused.
bool WriteMp4(LMuxFileStream* stream, int channels, int bits, bool audio, bool video, LMp4Writer** out) {
  const EsInput& in = Inputs();
  auto* writer = new LMp4Writer(stream, LMp4WriterSettings());
  *out = writer;
  LVideoFormat format;
  format.frameFormat.width = 64;
  format.frameFormat.height = 48;
  format.frameRate = 25;
  const int32_t v = video ? writer->AddVideoTrack(format) : -1;
  const int32_t a = audio ? writer->AddAudioTrack(in.format.rate, channels, bits) : -1;
  if (a >= 0) writer->SetCodecPrivateData(a, in.format.config, 2);
  if (!writer->WriteHeader()) return false;
  LEncodedPacket packet;
  for (size_t i = 0; v >= 0 && i < in.pictures.size(); ++i)
    if (!writer->WritePacket(Packet(&packet, in.h264, in.pictures[i], int64_t(i), {1, 25}), v)) return false;
  for (size_t i = 0; a >= 0 && i < in.frames.size(); ++i)
    if (!writer->WritePacket(Packet(&packet, in.aac, in.frames[i], int64_t(i) * 1024, {1, in.format.rate}), a))
      return false;
  return true;
}

TEST(Mp4Writer, MovieHeaderWithoutDuration) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"empty.mp4");
  auto* stream = new LMuxFileStream();
  ASSERT_TRUE(stream->Create(path.c_str()));
  LMp4Writer* writer = nullptr;
  ASSERT_TRUE(WriteMp4(stream, 1, 16, false, false, &writer));  // tracks without a sample
  EXPECT_TRUE(writer->Close());
  delete writer;
  EXPECT_TRUE(stream->Close());
  stream->Release();
  std::string file;
  ASSERT_TRUE(ktest::ReadFileBytes(path, &file));
  const std::string mvhd = FindBox(file, {"moov", "mvhd"});
  ASSERT_EQ(100u, mvhd.size()) << "moov has no movie header";
  EXPECT_EQ(1000u, MuxBe32(mvhd, 12));  // timescale
  EXPECT_EQ(0u, MuxBe32(mvhd, 16));     // duration
  EXPECT_EQ(1u, MuxBe32(mvhd, 96));     // next track id
}

TEST(Mp4Writer, AudioEntrySaysWhatTheStreamIs) {
  struct Case {
    int channels, bits;
  };
  const Case cases[] = {{1, 16}, {6, 16}, {2, 24}};
  for (const Case& c : cases) {
    ktest::TempDir dir;
    const std::wstring path = dir.File(L"sound.mp4");
    auto* stream = new LMuxFileStream();
    ASSERT_TRUE(stream->Create(path.c_str()));
    LMp4Writer* writer = nullptr;
    ASSERT_TRUE(WriteMp4(stream, c.channels, c.bits, true, true, &writer));
    delete writer;
    EXPECT_TRUE(stream->Close());
    stream->Release();
    std::string file;
    ASSERT_TRUE(ktest::ReadFileBytes(path, &file));
    // The audio track is the second.
    const std::string entry = FindBox(file, {"moov", "trak", "mdia", "minf", "stbl", "stsd", "mp4a"}, 2);
    ASSERT_GE(entry.size(), 28u) << c.channels;
    EXPECT_EQ(uint32_t(c.channels), MuxBe16(entry, 16)) << "channels";
    EXPECT_EQ(uint32_t(c.bits), MuxBe16(entry, 18)) << "sample size";
    EXPECT_EQ(uint32_t(Inputs().format.rate) << 16, MuxBe32(entry, 24));
  }
}

TEST(Mp4Writer, SyncTableOnlyWhenSomeSamplesAreNotKey) {
  const EsInput& in = Inputs();
  for (bool allKey : {false, true}) {
    ktest::TempDir dir;
    const std::wstring path = dir.File(L"sync.mp4");
    auto* stream = new LMuxFileStream();
    ASSERT_TRUE(stream->Create(path.c_str()));
    {
      LMp4Writer writer(stream, LMp4WriterSettings());
      LVideoFormat format;
      format.frameFormat.width = 64;
      format.frameFormat.height = 48;
      format.frameRate = 25;
      ASSERT_EQ(0, writer.AddVideoTrack(format));
      ASSERT_TRUE(writer.WriteHeader());
      LEncodedPacket packet;
      for (size_t i = 0; i < in.pictures.size(); ++i) {
        Packet(&packet, in.h264, in.pictures[i], int64_t(i), {1, 25});
        if (allKey) packet.flags = L_PACKET_KEY;
        ASSERT_TRUE(writer.WritePacket(&packet, 0));
      }
    }
    EXPECT_TRUE(stream->Close());
    stream->Release();
    std::string file;
    ASSERT_TRUE(ktest::ReadFileBytes(path, &file));
    const std::string stbl = FindBox(file, {"moov", "trak", "mdia", "minf", "stbl"});
    ASSERT_FALSE(stbl.empty());
    const std::string stss = Box(stbl, "stss");
    if (allKey) {
      EXPECT_EQ("", stss) << "an all-intra track has a sync table";
    } else {
      // Key pictures 1 and 5 of 8.
      ASSERT_EQ(16u, stss.size());
      EXPECT_EQ(2u, MuxBe32(stss, 4));
      EXPECT_EQ(1u, MuxBe32(stss, 8));
      EXPECT_EQ(5u, MuxBe32(stss, 12));
    }
    EXPECT_EQ("", Box(stbl, "ctts")) << "no reordering, no offsets";
  }
}

// ------------------------------------------------------------ a full disk

struct WriteOutcome {
  bool written = true;
  bool closed = true;
  std::wstring error;
};

// The fixtures through an MP4 (kind 0) or AVI writer (kind 1).
WriteOutcome WriteFixtures(int kind, LMuxFileStream* stream) {
  WriteOutcome out;
  if (kind == 0) {
    LMp4Writer* writer = nullptr;
    out.written = WriteMp4(stream, 1, 16, true, true, &writer);
    out.closed = writer->Close();
    out.error = writer->GetError();
    delete writer;
    return out;
  }
  const EsInput& in = Inputs();
  LAviWriter writer(stream);
  BITMAPINFOHEADER bih = {};
  bih.biSize = sizeof bih;
  bih.biWidth = 64;
  bih.biHeight = 48;
  bih.biPlanes = 1;
  bih.biBitCount = 12;
  bih.biCompression = 'H' | '2' << 8 | '6' << 16 | '4' << 24;
  EXPECT_EQ(0, writer.SetVideoFormat(bih, 25));
  out.written = writer.WriteHeader();
  LEncodedPacket packet;
  for (size_t i = 0; out.written && i < in.pictures.size(); ++i)
    out.written = writer.WritePacket(Packet(&packet, in.h264, in.pictures[i], int64_t(i), {1, 25}), 0);
  out.closed = writer.Close();
  out.error = writer.GetError();
  return out;
}

TEST(MuxWriters, FullDiskRemovesThePartialFile) {
  for (int kind = 0; kind < 2; ++kind) {
    ktest::TempDir dir;
    const std::wstring path = dir.File(kind == 0 ? L"full.mp4" : L"full.avi");
    auto* whole = new LMuxFileStream();
    ASSERT_TRUE(whole->Create(path.c_str()));
    const WriteOutcome fits = WriteFixtures(kind, whole);
    ASSERT_TRUE(fits.written && fits.closed);
    const uint64_t size = GetFileSizeByName(path.c_str());
    EXPECT_TRUE(whole->Close());
    whole->Release();
    // Room for: part of the header; part of the packets; all but the end of
    // the index that closing writes.
    for (uint64_t room : {uint64_t(10), size / 2, size - 20}) {
      SCOPED_TRACE((kind == 0 ? "mp4, room " : "avi, room ") + std::to_string(room));
      auto* stream = new FillingDisk(room);
      ASSERT_TRUE(stream->Create(path.c_str()));
      const WriteOutcome out = WriteFixtures(kind, stream);
      EXPECT_FALSE(out.written && out.closed) << "a write past the room succeeded";
      EXPECT_EQ(L"Could not write the output file: the disk is full.", out.error);
      EXPECT_TRUE(stream->HasFailed());
      EXPECT_FALSE(stream->Close());
      stream->Release();
      EXPECT_FALSE(PathExists(path.c_str())) << "the partial file was left behind";
    }
  }
}

// An encode of 20 frames and a sine into an AVI through the one loop, on a
// disk with room for `room` bytes (0: no limit). The job's result, the
// writer's reason and the failure message come back.
LResult EncodeAvi(const std::wstring& path, uint64_t room, std::wstring* error, std::wstring* message) {
  LMuxFileStream* stream = room ? new FillingDisk(room) : new LMuxFileStream();
  EXPECT_TRUE(stream->Create(path.c_str()));
  auto* writer = new LAviWriter(stream);
  auto* core = new ktest::MuxCore(stream, writer);
  core->AddRef();
  LVideoFormat format;
  format.frameFormat.Init(L_PIXEL_FORMAT_BGR24, 32, 24);
  format.frameRate = format.nominalRate = 25;
  BITMAPINFOHEADER bih = {};
  bih.biSize = sizeof bih;
  bih.biWidth = 32;
  bih.biHeight = 24;
  bih.biPlanes = 1;
  bih.biBitCount = 24;
  WAVEFORMATEX wave = {};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = 1;
  wave.nSamplesPerSec = 8000;
  wave.wBitsPerSample = 16;
  wave.nBlockAlign = 2;
  wave.nAvgBytesPerSec = 16000;
  writer->SetVideoFormat(bih, 25);
  writer->SetAudioFormat(&wave);
  core->SetVideo(new ktest::DibEncoder(), 0);
  core->SetAudio(new ktest::PcmEncoder(1), 1);
  LResult result = L_FAILED;
  if (writer->WriteHeader()) {
    LEncodeJob job;
    job.frameSource = LFrameSourceRef(new ktest::KNumberedFrames(L_PIXEL_FORMAT_BGR24, 32, 24, 25, 20));
    job.videoSink = LVideoSinkRef(new ktest::MuxVideoSink(core, format));
    job.audioStream = LSampleStreamRef::FromPointer(new ktest::SineStream(8000, 1, 6400));
    job.audioSink = LSampleSinkRef::FromPointer(new ktest::MuxAudioSink(core, 8000, 1));
    LNeverCancel never;
    result = job.Run(never);
    wchar_t text[300];
    GetEncodeJobFailureMessage(job, text, 300);
    *message = text;
  }
  core->Finish();
  *error = core->Error();
  core->Release();
  return result;
}

TEST(MuxWriters, FullDiskEndsTheEncode) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"loop.avi");
  std::wstring error, message;
  ASSERT_EQ(L_DONE, EncodeAvi(path, 0, &error, &message)) << message;
  EXPECT_EQ(L"", error);
  const uint64_t size = GetFileSizeByName(path.c_str());
  ASSERT_GT(size, 20000u);
  // Room for part of the frames; for all but the end of the index.
  for (uint64_t room : {size / 2, size - 20}) {
    SCOPED_TRACE("room " + std::to_string(room));
    EXPECT_EQ(L_FAILED, EncodeAvi(path, room, &error, &message));
    EXPECT_EQ(L"Could not write the output file: the disk is full.", error);
    EXPECT_NE(L"", message);
    EXPECT_FALSE(PathExists(path.c_str())) << "the partial file was left behind";
  }
}

TEST(MuxFileStream, CompleteFileIsKept) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"kept.bin");
  auto* stream = new LMuxFileStream();
  ASSERT_TRUE(stream->Create(path.c_str()));
  EXPECT_TRUE(stream->WriteBe32(0x01020304));
  EXPECT_TRUE(stream->WriteLe32(0x01020304));
  EXPECT_TRUE(stream->WriteBe16(0x0506));
  EXPECT_TRUE(stream->SeekTo(2));
  EXPECT_TRUE(stream->WriteBe16(0xAABB));
  EXPECT_EQ(4u, stream->Tell());
  EXPECT_EQ(12u, stream->BytesWritten());
  EXPECT_TRUE(stream->Close());
  stream->Release();
  std::string bytes;
  ASSERT_TRUE(ktest::ReadFileBytes(path, &bytes));
  EXPECT_EQ(std::string("\x01\x02\xAA\xBB\x04\x03\x02\x01\x05\x06", 10), bytes);
}

// A stream that takes every write and keeps nothing.
class DiscardingStream : public LMuxFileStream {
 protected:
  uint32_t RawWrite(const void*, uint32_t n) override { return n; }
  bool RawSeek(uint64_t) override { return true; }
};

// The MP4 writer reads the pictures an encoder hands it: it finds the
// parameter sets in the first key picture, rewrites start codes as lengths
// and builds the avcC record from the SPS. Damaged pictures must neither
// crash it nor make it read past them.
TEST(Mp4Writer, DamagedPictures) {
  const EsInput& in = Inputs();
  const std::string good = in.h264.substr(0, in.pictures[0].size);
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"damaged.mp4");
  auto read = [&](const std::string& bytes) {
    auto* stream = new DiscardingStream();
    EXPECT_TRUE(stream->Create(path.c_str()));
    bool ok = true;
    {
      LMp4Writer writer(stream, LMp4WriterSettings());
      LVideoFormat format;
      writer.AddVideoTrack(format);
      EXPECT_TRUE(writer.WriteHeader());
      std::string copy = bytes;  // exactly as long as the damaged picture
      LEncodedPacket packet;
      ktest::EsUnit unit;
      unit.size = copy.size();
      unit.key = true;
      ok = writer.WritePacket(Packet(&packet, copy, unit, 0, {1, 25}), 0);
      for (size_t i = 1; ok && i < in.pictures.size(); ++i)
        ok = writer.WritePacket(Packet(&packet, in.h264, in.pictures[i], int64_t(i), {1, 25}), 0);
      ok = writer.Close() && ok;
    }
    stream->Close();
    stream->Release();
    return ok ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  };
  ktest::DamagedInputOptions options;
  options.reader = "mp4-pictures";
  options.minimumInputs = 3000;
  options.cutsRefused = false;
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, read);
  EXPECT_GT(tally.accepted, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\mp4-pictures"), "mp4-pictures", read);
}

TEST(MuxFileStream, ReportsEveryMebibyteToItsWindow) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"progress.bin");
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, window);
  auto* stream = new LMuxFileStream();
  ASSERT_TRUE(stream->Create(path.c_str()));
  stream->SetNotifyWindow(window);
  const std::vector<uint8_t> block(700000, 1);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(stream->WriteAll(block.data(), uint32_t(block.size())));
  EXPECT_TRUE(stream->Close());
  stream->Release();
  // Writes of 700,000 bytes pass 1 MiB at the second write and 2 MiB at
  // the third; the fourth stays below 3 MiB.
  std::vector<uint64_t> totals;
  MSG message;
  while (PeekMessageW(&message, window, WM_USER, WM_USER, PM_REMOVE)) {
    EXPECT_EQ(L_MUX_PROGRESS_CODE, message.wParam);
    auto* data = reinterpret_cast<uint8_t*>(message.lParam);
    uint32_t size = 0;
    uint64_t total = 0;
    memcpy(&size, data, 4);
    memcpy(&total, data + 4, 8);
    EXPECT_EQ(8u, size);
    totals.push_back(total);
    free(data);
  }
  EXPECT_EQ((std::vector<uint64_t>{1400000, 2100000}), totals);
  DestroyWindow(window);
}

TEST(CreateMfTransform, UnknownClassLeavesTheHolderEmpty) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  const CLSID unknown = {0x1b2c3d4e, 0x1234, 0x5678, {0x9a, 0xbc, 0xde, 0xf0, 0x12, 0x34, 0x56, 0x78}};
  LComPtr<IMFTransform> holder;
  EXPECT_FALSE(CreateMfTransform(&holder, unknown));
  EXPECT_FALSE(holder);
  CoUninitialize();
}

}  // namespace
