// The H.264 encoder program's records byte for byte, its command line, and
// the encoder's side of the conversation against a scripted program.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "gen/LSettings.h"
#include "media/LFrameSource.h"
#include "media/LX264Encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends v low byte first, whatever the byte order of the machine running the test: 1280 (0x500)
// becomes 00 05 00 00. The expected records are put together from these helpers rather than copied
// from a struct, so padding or a misplaced field in the builders shows up as a difference.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
// The low half goes first, which keeps all eight bytes in little-endian order: 0x100000028 becomes
// 28 00 00 00 01 00 00 00.
void Put64(Bytes& b, uint64_t v) {
  Put32(b, uint32_t(v));
  Put32(b, uint32_t(v >> 32));
}
// Fills a fixed-width field: the text, then zeros up to size. Text as long as the field or longer
// is cut at size and gets no closing zero.
void PutText(Bytes& b, const char* text, size_t size) {
  const size_t n = strlen(text);
  for (size_t i = 0; i < size; i++) b.push_back(i < n ? uint8_t(text[i]) : 0);
}
// Reads back what Put32 writes. The top byte is widened to unsigned before its shift because a
// value of 0x80 or more moved up 24 bits would reach the sign bit of int; the two middle bytes
// stay well below it.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Compares the builder with bytes laid out by hand, then runs the result through the reader. A
// round trip alone would miss a mistake that builder and reader share. The offsets noted beside
// the fields count from the end of the 4-byte command word, so offset 323 of the record is out[4 +
// 323].
TEST(LX264Protocol, StartCommandIsTheRecordFieldByField) {
  LX264StartRecord r;
  r.globalHeaders = 1;
  r.width = 1280;
  r.height = 720;
  r.aspectNumerator = 4;
  r.aspectDenominator = 3;
  r.quality = 23.0;
  r.threads = 6;
  strcpy(r.windowPath, "C:\\users\\x\\Temp\\shmf1-2-3.bin.tmp");
  r.bluRay = 1;
  strcpy(r.profile, "main");
  r.bluRay2 = 1;
  r.bitRate = 0;

  Bytes expected;
  Put32(expected, 1);           // command
  expected.push_back(1);        // 0: flag byte
  Put32(expected, 1280);        // 1: width
  Put32(expected, 720);         // 5: height
  Put32(expected, 4);           // 9: pixel aspect
  Put32(expected, 3);           // 13
  Put32(expected, 1);           // 17: time base 1/1000
  Put32(expected, 1000);        // 21
  // 23.0 is 1.4375 times 2 to the 4th. The exponent is stored as 1023 + 4 = 0x403 and the fraction
  // .4375 is 7/16, which gives the leading digits 0x4037.
  Put64(expected, 0x4037000000000000ull);  // 25: 23.0 as a double
  Put32(expected, 6);           // 33: threads
  PutText(expected, "C:\\users\\x\\Temp\\shmf1-2-3.bin.tmp", 256);  // 37
  expected.push_back(1);        // 293: Blu-ray
  PutText(expected, "main", 20);  // 294
  expected.push_back(1);        // 314: second Blu-ray flag
  Put32(expected, 0);           // 315: bit rate
  // The test never sets this field. The -1 comes from the record's own default, and the reader has
  // to return it as a signed -1 further down.
  Put32(expected, 0xFFFFFFFFu);  // 319: -1
  Put32(expected, 0x12345);     // 323
  ASSERT_EQ(expected.size(), 4 + L_X264_START_SIZE);

  uint8_t out[4 + L_X264_START_SIZE];
  ASSERT_EQ(BuildX264StartCommand(r, out), expected.size());
  EXPECT_EQ(Bytes(out, out + sizeof(out)), expected);

  LX264StartRecord back;
  ASSERT_TRUE(ReadX264StartRecord(out + 4, L_X264_START_SIZE, &back));
  EXPECT_EQ(back.width, 1280);
  EXPECT_EQ(back.aspectDenominator, 3);
  EXPECT_EQ(back.quality, 23.0);
  EXPECT_STREQ(back.windowPath, r.windowPath);
  EXPECT_STREQ(back.profile, "main");
  EXPECT_EQ(back.reserved, -1);
  // A path that fills its field has no zero of its own; the reader ends it.
  memset(r.windowPath, 'a', 256);
  // The array in memory is longer than the 256 bytes that travel, so the terminator at index 256
  // keeps the source a proper string while the sent field is full of letters. The length of 256
  // read back shows that neither side drops the last character.
  r.windowPath[256] = 0;
  BuildX264StartCommand(r, out);
  ASSERT_TRUE(ReadX264StartRecord(out + 4, L_X264_START_SIZE, &back));
  EXPECT_EQ(strlen(back.windowPath), 256u);
  // Flips the lowest bit of the closing 0x12345, turning its first byte from 0x45 into 0x44. The
  // other fields are still valid, so only the check of the end value can refuse the record.
  out[4 + 323] ^= 1;
  EXPECT_FALSE(ReadX264StartRecord(out + 4, L_X264_START_SIZE, &back)) << "the end value is checked";
}

TEST(LX264Protocol, PictureCommandsAndReplies) {
  LX264EncodeRecord e;
  // Three plane offsets, three sizes, three strides, the end of the picture and the room after it,
  // for 1280x720 I420. Luma takes 1280 * 720 = 921600 bytes and each chroma plane 640 * 360 =
  // 230400, so the third plane starts at 1152000 and the picture ends at 1382400.
  const uint32_t fields[11] = {0, 921600, 1152000, 921600, 230400, 230400, 1280, 640, 640, 1382400, 1382400};
  // Each copy of 12 bytes moves three 32-bit values, so the order of the list above has to match
  // the order of the fields in the record.
  memcpy(e.planeOffset, fields, 12);
  memcpy(e.planeSize, fields + 3, 12);
  memcpy(e.planeStride, fields + 6, 12);
  e.dataEnd = fields[9];
  e.room = fields[10];
  // A time beyond 32 bits: if the builder or the reader narrowed it, 0x100000028 would come back
  // as 40.
  e.time = 0x100000028ll;
  Bytes expected;
  Put32(expected, 2);
  for (uint32_t f : fields) Put32(expected, f);
  Put64(expected, 0x100000028ull);
  Put32(expected, 0x12345);
  uint8_t out[4 + L_X264_ENCODE_SIZE];
  // 4 bytes of command, 11 * 4 of fields, 8 of time and 4 of end value make 60.
  ASSERT_EQ(BuildX264EncodeCommand(e, out), 60u);
  EXPECT_EQ(Bytes(out, out + 60), expected);
  LX264EncodeRecord back;
  ASSERT_TRUE(ReadX264EncodeRecord(out + 4, L_X264_ENCODE_SIZE, &back));
  EXPECT_EQ(back.planeOffset[2], 1152000u);
  EXPECT_EQ(back.time, 0x100000028ll);

  uint8_t flush[4 + L_X264_FLUSH_SIZE];
  // A flush carries no picture, so encoded data may start at offset 0 and use the whole window: 2
  // * 1382400 = 2764800 bytes of room.
  ASSERT_EQ(BuildX264FlushCommand(2764800, flush), 16u);
  Bytes flushExpected;
  for (uint32_t v : {3u, 0u, 2764800u, 0x12345u}) Put32(flushExpected, v);
  EXPECT_EQ(Bytes(flush, flush + 16), flushExpected);
  uint8_t close[4 + L_X264_CLOSE_SIZE];
  ASSERT_EQ(BuildX264CloseCommand(close), 8u);
  Bytes closeExpected;
  for (uint32_t v : {4u, 0x12345u}) Put32(closeExpected, v);
  EXPECT_EQ(Bytes(close, close + 8), closeExpected);

  LX264PictureReply reply;
  reply.size = 4321;
  reply.pts = 80;
  // Decoding times can lie before zero. -40 travels as its 64-bit two's complement pattern and has
  // to come back signed.
  reply.dts = -40;
  reply.key = 1;
  uint8_t bytes[L_X264_PICTURE_REPLY_SIZE];
  BuildX264PictureReply(reply, bytes);
  Bytes replyExpected;
  Put32(replyExpected, 4321);
  // A zero word sits between the size and the times, which puts pts at offset 8, dts at 16 and the
  // key byte at 24, 25 bytes in all.
  Put32(replyExpected, 0);
  Put64(replyExpected, 80);
  Put64(replyExpected, uint64_t(-40));
  replyExpected.push_back(1);
  EXPECT_EQ(Bytes(bytes, bytes + 25), replyExpected);
  LX264PictureReply read;
  ReadX264PictureReply(bytes, &read);
  EXPECT_EQ(read.size, 4321u);
  EXPECT_EQ(read.dts, -40);
  EXPECT_EQ(read.key, 1);

  uint8_t start[8];
  BuildX264StartReply(27, start);
  EXPECT_EQ(ReadX264StartReply(start), 27u);
  // Only the first four bytes, the length, are overwritten; read as signed they are -1. The reader
  // returns 0, so a caller is not asked to read or allocate some four billion bytes of
  // configuration.
  memset(start, 0xFF, 4);
  EXPECT_EQ(ReadX264StartReply(start), 0u) << "a negative length carries nothing";
}

// A profile number without a name gives an empty string, not a null pointer, so the result can be
// copied into the record as it is. The scripted test with profile 88 shows that the encoder still
// starts with an empty name.
TEST(LX264Protocol, ProfileNames) {
  const struct {
    int32_t profile;
    const char* name;
  } rows[] = {{66, "baseline"}, {77, "main"}, {100, "high"}, {110, "high10"}, {122, "high422"},
              {244, "high444"}, {88, ""}, {0, ""}, {-1, ""}};
  for (const auto& row : rows) EXPECT_STREQ(X264ProfileName(row.profile), row.name) << row.profile;
}

TEST(LX264Encoder, QualityValues) {
  const int32_t expected[] = {50, 37, 28, 23, 17};
  for (int32_t i = 0; i < 5; i++) EXPECT_EQ(X264QualityValue(i), expected[i]);
  EXPECT_EQ(X264QualityValue(7), 23) << "out of range counts as the default index";
  EXPECT_EQ(X264QualityValue(-1), 23);
}

// The rate control of the start record comes from the output settings' codec
// record: the generic video group for MP4, the AVI H.264 group, the M2TS
// group for Blu-ray.
TEST(LX264Encoder, SettingsFromTheOutputSettings) {
  // One output format with a change to its defaults, and what should come out. The bit rate is
  // expected even when quality is in use, because the settings carry both and the choice is made
  // only when the start record is built. The quality of a row with useQuality off is not compared.
  struct Row {
    int32_t format;
    void (*change)(LVideoOutputSettings&);
    bool useQuality;
    int32_t quality;
    int32_t bitRate;
  } rows[] = {
      {L_OUTPUT_MP4, [](LVideoOutputSettings&) {}, true, 23, 1024},
      {L_OUTPUT_MP4,
       [](LVideoOutputSettings& s) {
         s.video.useQualityScale = false;
         s.video.bitrateKbps = 3000;
       },
       false, 0, 3000},
      {L_OUTPUT_MKV, [](LVideoOutputSettings& s) { s.video.qualityIndex = 4; }, true, 17, 1024},
      {L_OUTPUT_AVI, [](LVideoOutputSettings& s) { s.aviH264.qualityIndex = 0; }, true, 50, 8192},
      {L_OUTPUT_M2TS, [](LVideoOutputSettings&) {}, true, 23, 20000},
  };
  for (const Row& row : rows) {
    LVideoOutputSettings output(row.format, L"VideoOutput");
    row.change(output);
    LCodecSettings codec;
    ASSERT_TRUE(output.GetCodecSettings(&codec)) << row.format;
    ASSERT_EQ(codec.videoCodec, L_MUX_CODEC_H264) << row.format;
    const LX264Settings settings = X264SettingsFromCodec(codec);
    EXPECT_EQ(settings.useQualityScale, row.useQuality) << row.format;
    EXPECT_EQ(settings.bitRate, row.bitRate) << row.format;
    if (row.useQuality) {
      EXPECT_EQ(X264QualityValue(settings.qualityIndex), row.quality) << row.format;
    }
  }
}

// Windows splits an unquoted command line at spaces, so a path under "Program Files" has to be
// quoted to arrive as one program name.
TEST(LX264Encoder, CommandLineIsThePathQuotedAndNothingElse) {
  wchar_t line[300];
  ASSERT_TRUE(BuildX264CommandLine(L"C:\\Program Files\\Comp\\x264enc5\\x264enc5.exe", line, 300));
  EXPECT_STREQ(line, L"\"C:\\Program Files\\Comp\\x264enc5\\x264enc5.exe\"");
  // A path that would end the quoted argument early, or escape its closing
  // quote, could smuggle in arguments of its own: refused, never passed.
  const wchar_t* refused[] = {
      L"C:\\x\" --output C:\\Windows\\evil.exe \"C:\\y.exe",
      L"C:\\x264enc5\\",
      L"",
  };
  for (const wchar_t* path : refused) {
    // The buffer starts with other text in each round, so the empty string expected afterwards
    // proves that a refusal clears it and leaves no earlier command line behind for a caller to
    // run.
    wcscpy(line, L"unchanged");
    EXPECT_FALSE(BuildX264CommandLine(path, line, 300)) << path;
    EXPECT_STREQ(line, L"") << path;
  }
  // The path has 8 characters, 10 with its quotes and 11 with the closing zero. A buffer of 11 is
  // therefore the smallest that works.
  EXPECT_FALSE(BuildX264CommandLine(L"C:\\a.exe", line, 9)) << "too long for the buffer: refused, not cut";
  EXPECT_TRUE(BuildX264CommandLine(L"C:\\a.exe", line, 11));
}

// A program that records what it is sent and answers from a script. Replies
// are queued as bytes; a write can be made to fail.
struct ScriptedX264Program {
  std::wstring commandLine;
  DWORD pipeIn = 0, pipeOut = 0;
  Bytes sent;
  std::deque<uint8_t> replies;
  // What IsRunning reports. Tests clear it before the encoder is destroyed when they have scripted
  // no answer to a close command.
  bool running = true;
  bool startFails = false;
  int writesBeforeFailure = -1;  // -1: never fails
  int starts = 0;
};

// Stands in for the pipes to a real program. The channel only points at the script: the test keeps
// the script alive longer than the encoder and can still inspect what was sent after the encoder
// has gone.
class ScriptedChannel : public LX264Channel {
 public:
  explicit ScriptedChannel(ScriptedX264Program* program) : p_(program) {}
  bool Start(const wchar_t* commandLine, DWORD in, DWORD out) override {
    p_->starts++;
    p_->commandLine = commandLine;
    p_->pipeIn = in;
    p_->pipeOut = out;
    return !p_->startFails;
  }
  bool Write(const void* data, DWORD n) override {
    // A count of 2 lets two writes through and fails those that follow, since the counter stays at
    // 0. A failed write records nothing in sent.
    if (p_->writesBeforeFailure == 0) return false;
    if (p_->writesBeforeFailure > 0) p_->writesBeforeFailure--;
    const uint8_t* b = static_cast<const uint8_t*>(data);
    p_->sent.insert(p_->sent.end(), b, b + n);
    return true;
  }
  bool ReadExact(void* buffer, DWORD n) override {
    // Asking for more than is queued fails and throws the remainder away, as when a pipe closes in
    // the middle of a reply. Leftover bytes would otherwise be taken for the start of the next
    // reply.
    if (p_->replies.size() < n) {
      p_->replies.clear();
      return false;
    }
    uint8_t* b = static_cast<uint8_t*>(buffer);
    for (DWORD i = 0; i < n; i++) {
      b[i] = p_->replies.front();
      p_->replies.pop_front();
    }
    return true;
  }
  bool IsRunning() override { return p_->running; }

 private:
  ScriptedX264Program* p_;
};

// The eight-byte header gives the length and the configuration follows directly. An empty
// configuration queues the header alone.
void QueueStartReply(ScriptedX264Program& p, const Bytes& config) {
  uint8_t reply[8];
  BuildX264StartReply(uint32_t(config.size()), reply);
  p.replies.insert(p.replies.end(), reply, reply + 8);
  p.replies.insert(p.replies.end(), config.begin(), config.end());
}

// Queues only the reply header. Encoded data would lie in the shared window, where the script
// writes nothing, so tests can check a packet's size, times and position but not its contents.
void QueuePictureReply(ScriptedX264Program& p, uint32_t size, int64_t pts, int64_t dts, uint8_t key) {
  LX264PictureReply r;
  r.size = size;
  r.pts = pts;
  r.dts = dts;
  r.key = key;
  uint8_t bytes[L_X264_PICTURE_REPLY_SIZE];
  BuildX264PictureReply(r, bytes);
  p.replies.insert(p.replies.end(), bytes, bytes + sizeof(bytes));
}

LImageInfo I420(int width, int height) {
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_I420, width, height);
  return info;
}

// Gives each plane its own fill value, with both chroma planes at half the height. ASSERT_TRUE
// needs a void function and returns only from this helper, so the calling test goes on after a
// failed allocation.
void MakeFrame(LVideoFrame& frame, int width, int height, int32_t time) {
  ASSERT_TRUE(frame.image.Allocate(L_PIXEL_FORMAT_I420, width, height));
  uint8_t* y = frame.image.GetBits();
  memset(y, 0x11, size_t(frame.image.stride0) * height);
  memset(frame.image.GetPlane1(), 0x22, size_t(frame.image.stride1) * (height / 2));
  memset(frame.image.GetPlane2(), 0x33, size_t(frame.image.stride2) * (height / 2));
  frame.time = time;
}

const wchar_t kProgram[] = L"C:\\components\\x264enc5\\x264enc5.exe";

class LX264EncoderScripted : public ::testing::Test {
 protected:
  // The constructor holds the whole start conversation, so the start reply has to be queued before
  // this call. A failed start still returns an object; callers learn of it from HasFailed.
  std::unique_ptr<LX264Encoder> Open(int width, int height, const LX264Settings& settings, int32_t profile = 77,
                                     uint8_t flag = 1) {
    return std::make_unique<LX264Encoder>(new ScriptedChannel(&program_), kProgram, I420(width, height), settings,
                                          4, flag, 0, profile, 0);
  }
  // The bytes sent from offset on, then forgets them.
  Bytes TakeSent() {
    Bytes b;
    b.swap(program_.sent);
    return b;
  }

  ScriptedX264Program program_;
};

TEST_F(LX264EncoderScripted, StartSendsTheRecordAndKeepsTheConfiguration) {
  const Bytes config = {0, 0, 0, 1, 0x67, 0x4D, 0, 0x1F, 0, 0, 0, 1, 0x68, 0xEE};
  QueueStartReply(program_, config);
  // Cleared first, so that the name read back below can only come from this start.
  ASSERT_TRUE(WriteSetting(L"Software", L"RunningEncoder", L""));
  auto encoder = Open(1280, 720, LX264Settings{});
  ASSERT_FALSE(encoder->HasFailed());
  wchar_t running[260];
  ReadSetting(L"Software", L"RunningEncoder", L"", running);
  EXPECT_STREQ(running, L"X264") << "the program in use is named for the next start";
  EXPECT_EQ(program_.commandLine, std::wstring(L"\"") + kProgram + L"\"");
  EXPECT_EQ(program_.pipeIn, 32768u);
  EXPECT_EQ(program_.pipeOut, 32768u);
  // One picture is 1280 * 720 * 3 / 2 = 1382400 bytes. The window holds the picture and the same
  // amount again for the encoded data.
  EXPECT_EQ(encoder->GetWindowSize(), 2u * 1382400u);
  ASSERT_EQ(encoder->GetCodecPrivateSize(), config.size());
  EXPECT_EQ(Bytes(encoder->GetCodecPrivateData(), encoder->GetCodecPrivateData() + config.size()), config);

  const Bytes sent = TakeSent();
  ASSERT_EQ(sent.size(), 4 + L_X264_START_SIZE);
  LX264StartRecord r;
  ASSERT_EQ(Get32(sent.data()), 1u);
  ASSERT_TRUE(ReadX264StartRecord(sent.data() + 4, L_X264_START_SIZE, &r));
  EXPECT_EQ(r.globalHeaders, 1);
  EXPECT_EQ(r.width, 1280);
  EXPECT_EQ(r.height, 720);
  EXPECT_EQ(r.timeBaseDenominator, 1000);
  EXPECT_EQ(r.quality, 23.0) << "quality index 3";
  EXPECT_EQ(r.bitRate, 0);
  EXPECT_EQ(r.threads, 4);
  EXPECT_STREQ(r.profile, "main");
  // The window is a real file the program can open by that path.
  wchar_t path[300];
  // The record carries the path as UTF-8, and it has to be converted before the wide-character
  // file functions can look it up.
  ASSERT_GT(MultiByteToWideChar(CP_UTF8, 0, r.windowPath, -1, path, 300), 0);
  EXPECT_NE(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES) << r.windowPath;
  EXPECT_NE(wcsstr(path, L"shmf"), nullptr);

  // Closing asks the program to close and deletes the window.
  uint8_t close[8];
  BuildX264CloseCommand(close);
  // The answer to the close command, queued before reset() because the destructor holds that
  // conversation.
  program_.replies.insert(program_.replies.end(), 4, 0);
  encoder.reset();
  EXPECT_EQ(TakeSent(), Bytes(close, close + 8));
  EXPECT_EQ(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
}

// Quality and bit rate exclude each other in the record: with quality on, the 5000 in the settings
// is sent as 0, and with it off the quality is 0.0 and the rate goes out unchanged. Index 9 is out
// of range and gives 23.0.
TEST_F(LX264EncoderScripted, RateControlAndProfileInTheRecord) {
  struct Row {
    bool useQuality;
    int32_t index;
    int32_t bitRate;
    int32_t profile;
    double quality;
    int32_t sentRate;
    const char* name;
  } rows[] = {
      {true, 0, 5000, 66, 50.0, 0, "baseline"},
      {true, 9, 5000, 100, 23.0, 0, "high"},
      {false, 3, 5000, 77, 0.0, 5000, "main"},
      {false, 3, 800, 88, 0.0, 800, ""},
  };
  for (const Row& row : rows) {
    QueueStartReply(program_, {});
    LX264Settings settings;
    settings.useQualityScale = row.useQuality;
    settings.qualityIndex = row.index;
    settings.bitRate = row.bitRate;
    auto encoder = Open(64, 48, settings, row.profile);
    EXPECT_FALSE(encoder->HasFailed());
    EXPECT_EQ(encoder->GetCodecPrivateSize(), 0u);
    const Bytes sent = TakeSent();
    LX264StartRecord r;
    ASSERT_TRUE(ReadX264StartRecord(sent.data() + 4, L_X264_START_SIZE, &r));
    EXPECT_EQ(r.quality, row.quality) << row.profile;
    EXPECT_EQ(r.bitRate, row.sentRate) << row.profile;
    EXPECT_STREQ(r.profile, row.name);
    program_.running = false;  // nothing to close
    encoder.reset();
    // The script is shared by all rows, so the next encoder has to find its program running again.
    program_.running = true;
  }
}

TEST_F(LX264EncoderScripted, FormatsThatCannotStart) {
  // An odd width, an odd height, no width, and a pixel format other than I420. I420 halves both
  // dimensions for chroma, so 721 or 481 would leave half a sample over.
  const LImageInfo bad[] = {I420(721, 480), I420(720, 481), I420(0, 480), [] {
                              LImageInfo rgb;
                              rgb.Init(L_PIXEL_FORMAT_BGRA32, 64, 48);
                              return rgb;
                            }()};
  for (const LImageInfo& format : bad) {
    LX264Encoder encoder(new ScriptedChannel(&program_), kProgram, format, LX264Settings{}, 1, 0, 0, 0, 0);
    EXPECT_TRUE(encoder.HasFailed()) << format.width << "x" << format.height;
    LVideoFrame frame;
    MakeFrame(frame, 64, 48, 0);
    EXPECT_FALSE(encoder.EncodeFrame(&frame));
    LEncodedPacket packet;
    // True even for a failed encoder, so a caller must not take it as a promise of a packet;
    // GetPacket is what ends a draining loop.
    EXPECT_TRUE(encoder.HasPending());
    EXPECT_FALSE(encoder.GetPacket(&packet));
  }
  EXPECT_EQ(program_.starts, 0) << "no program for a format it cannot take";
  EXPECT_TRUE(program_.sent.empty());

  // A program that does not start, or answers the start short, fails too.
  program_.startFails = true;
  EXPECT_TRUE(Open(64, 48, LX264Settings{})->HasFailed());
  program_.startFails = false;
  // Three bytes of an eight-byte start reply.
  program_.replies = {1, 0, 0};
  program_.running = false;
  EXPECT_TRUE(Open(64, 48, LX264Settings{})->HasFailed());
}

TEST_F(LX264EncoderScripted, PicturesTravelThroughTheWindow) {
  QueueStartReply(program_, {});
  auto encoder = Open(1280, 720, LX264Settings{});
  ASSERT_FALSE(encoder->HasFailed());
  TakeSent();

  LVideoFrame frame;
  MakeFrame(frame, 1280, 720, 40);
  // A size of 0 means the program took the picture but has no output yet. That counts as success
  // for EncodeFrame.
  QueuePictureReply(program_, 0, 0, 0, 0);  // held back
  ASSERT_TRUE(encoder->EncodeFrame(&frame));
  Bytes sent = TakeSent();
  ASSERT_EQ(sent.size(), 4 + L_X264_ENCODE_SIZE);
  LX264EncodeRecord r;
  ASSERT_TRUE(ReadX264EncodeRecord(sent.data() + 4, L_X264_ENCODE_SIZE, &r));
  EXPECT_EQ(r.planeOffset[0], 0u);
  EXPECT_EQ(r.planeOffset[1], 921600u);
  EXPECT_EQ(r.planeOffset[2], 1152000u);
  EXPECT_EQ(r.planeSize[0], 921600u);
  EXPECT_EQ(r.planeSize[1], 230400u);
  EXPECT_EQ(r.planeStride[1], 640u);
  EXPECT_EQ(r.dataEnd, 1382400u);
  EXPECT_EQ(r.room, 1382400u);
  EXPECT_EQ(r.time, 40);
  LEncodedPacket packet;
  EXPECT_FALSE(encoder->GetPacket(&packet)) << "nothing came out yet";

  // The same time again is skipped without a word to the program.
  EXPECT_TRUE(encoder->EncodeFrame(&frame));
  EXPECT_TRUE(TakeSent().empty());

  frame.time = 80;
  // The reply to the picture at 80 carries the one from 40. Packet times therefore come from the
  // reply and not from the frame just handed in.
  QueuePictureReply(program_, 1000, 40, -40, 1);
  ASSERT_TRUE(encoder->EncodeFrame(&frame));
  TakeSent();
  // While a packet waits, no picture is taken.
  frame.time = 120;
  // False here means "take the packet first" and is no failure: the encoder goes on working below.
  // A caller that gets false has to ask HasFailed to tell the two apart.
  EXPECT_FALSE(encoder->EncodeFrame(&frame));
  EXPECT_TRUE(TakeSent().empty());
  ASSERT_TRUE(encoder->GetPacket(&packet));
  EXPECT_EQ(packet.size, 1000u);
  EXPECT_EQ(packet.pts, 40);
  EXPECT_EQ(packet.dts, -40);
  EXPECT_EQ(packet.flags, L_PACKET_KEY);
  EXPECT_EQ(packet.timeBase.num, 1);
  EXPECT_EQ(packet.timeBase.den, 1000);
  // Packets point into the window instead of owning a copy, so this address can be compared with
  // that of a flushed packet. It also means a later exchange may overwrite the data.
  const uint8_t* afterPicture = packet.data;
  EXPECT_FALSE(encoder->GetPacket(&packet)) << "taken once";

  // Flushing drains what the program holds, from the start of the window.
  EXPECT_TRUE(encoder->HasPending());
  QueuePictureReply(program_, 500, 80, 0, 0);
  ASSERT_TRUE(encoder->GetPacket(&packet));
  Bytes flush(16);
  BuildX264FlushCommand(2 * 1382400, flush.data());
  EXPECT_EQ(TakeSent(), flush);
  EXPECT_EQ(packet.size, 500u);
  EXPECT_EQ(packet.flags, 0u);
  EXPECT_EQ(afterPicture - packet.data, 1382400) << "encoded data follows the picture";
  QueuePictureReply(program_, 0, 0, 0, 0);
  EXPECT_FALSE(encoder->GetPacket(&packet)) << "nothing left";
  program_.replies.insert(program_.replies.end(), 4, 0);
}

TEST_F(LX264EncoderScripted, RepliesOutsideTheWindowFail) {
  QueueStartReply(program_, {});
  auto encoder = Open(64, 48, LX264Settings{});
  LVideoFrame frame;
  MakeFrame(frame, 64, 48, 0);
  // Luma is 64 * 48 = 3072 bytes and each chroma plane 768, together 4608. The reply claims one
  // byte more than fits, and that fails the encoder for good, not just this picture.
  QueuePictureReply(program_, 4609, 0, 0, 1);  // room after a 4,608-byte picture is 4,608
  EXPECT_FALSE(encoder->EncodeFrame(&frame));
  EXPECT_TRUE(encoder->HasFailed());
  LEncodedPacket packet;
  EXPECT_FALSE(encoder->GetPacket(&packet));
}

TEST_F(LX264EncoderScripted, PicturesOfAnotherSizeOrFormatAreRefused) {
  QueueStartReply(program_, {});
  auto encoder = Open(64, 48, LX264Settings{});
  TakeSent();
  LVideoFrame other;
  // 64x50 is a valid I420 size but not the one the program was started with. Nothing is sent for
  // either picture below, so both sides stay in step and the encoder remains usable.
  MakeFrame(other, 64, 50, 0);
  EXPECT_FALSE(encoder->EncodeFrame(&other));
  LVideoFrame rgb;
  ASSERT_TRUE(rgb.image.Allocate(L_PIXEL_FORMAT_BGRA32, 64, 48));
  EXPECT_FALSE(encoder->EncodeFrame(&rgb));
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_FALSE(encoder->HasFailed()) << "a wrong picture fails the frame, not the encoder";
}

// A command that could not be written, or a reply cut short, leaves the two
// sides out of step: every later call fails, so the export ends with an
// error instead of sending pictures the program reads as something else.
TEST_F(LX264EncoderScripted, AFailedExchangeEndsTheEncoder) {
  const struct {
    const char* what;
    int writesBeforeFailure;
    bool shortReply;
  } rows[] = {{"write fails", 0, false}, {"reply cut short", -1, true}};
  for (const auto& row : rows) {
    program_ = ScriptedX264Program();
    QueueStartReply(program_, {});
    auto encoder = Open(64, 48, LX264Settings{});
    ASSERT_FALSE(encoder->HasFailed());
    LVideoFrame frame;
    MakeFrame(frame, 64, 48, 0);
    // Set only after the start has succeeded, so the failure falls on the encode command.
    program_.writesBeforeFailure = row.writesBeforeFailure;
    if (row.shortReply) program_.replies = {1, 2, 3};
    EXPECT_FALSE(encoder->EncodeFrame(&frame)) << row.what;
    // The program would answer the next one in full.
    program_.writesBeforeFailure = -1;
    program_.replies.clear();
    // With a complete reply waiting, a second failure can only come from the encoder remembering
    // the first.
    QueuePictureReply(program_, 10, 40, 40, 1);
    frame.time = 40;
    EXPECT_FALSE(encoder->EncodeFrame(&frame)) << row.what;
    EXPECT_TRUE(encoder->HasFailed()) << row.what;
    LEncodedPacket packet;
    // Called for its effect, the switch to draining; GetPacket has to fail on that path too.
    encoder->HasPending();
    EXPECT_FALSE(encoder->GetPacket(&packet)) << row.what;
    program_.running = false;
  }
}

// The program's replies are outside bytes: whatever they say, a packet never
// points outside the window and a reply that does not fit fails the encoder.
// The good conversation: the start reply with its configuration, four
// pictures (two held back), then two pictures drained and the empty reply.
TEST(LX264EncoderReplies, DamagedRepliesStayInsideTheWindow) {
  ScriptedX264Program script;
  QueueStartReply(script, {0, 0, 0, 1, 0x67, 0x64, 0, 0x0A, 0, 0, 0, 1, 0x68, 0xEB});
  QueuePictureReply(script, 0, 0, 0, 0);
  QueuePictureReply(script, 0, 0, 0, 0);
  QueuePictureReply(script, 3000, 0, -80, 1);
  QueuePictureReply(script, 200, 80, -40, 0);
  QueuePictureReply(script, 150, 40, 0, 0);
  // As large as a whole picture, which is allowed: while draining, the room is the full window of
  // 9216 bytes.
  QueuePictureReply(script, 4608, 120, 40, 0);
  QueuePictureReply(script, 0, 0, 0, 0);
  const std::string good(script.replies.begin(), script.replies.end());

  // Plays one set of replies against a fresh program and encoder, so no input affects the next. It
  // counts as accepted only if the encoder did not fail, every reply byte was used and exactly
  // four packets came out.
  auto read = [](const std::string& bytes) {
    ScriptedX264Program program;
    program.replies.assign(bytes.begin(), bytes.end());
    auto encoder = std::make_unique<LX264Encoder>(new ScriptedChannel(&program), kProgram, I420(64, 48),
                                                  LX264Settings{}, 1, 1, 0, 100, 0);
    const uint8_t* window = encoder->GetWindow();
    const uint64_t windowSize = encoder->GetWindowSize();
    int packets = 0;
    auto inside = [&](const LEncodedPacket& packet) {
      EXPECT_GE(packet.data, window);
      // The sum is done in 64 bits, so a damaged size near four billion cannot wrap round to a
      // small number and pass.
      EXPECT_LE(uint64_t(packet.data - window) + packet.size, windowSize);
      packets++;
    };
    LVideoFrame frame;
    MakeFrame(frame, 64, 48, 0);
    LEncodedPacket packet;
    for (int i = 0; i < 4; i++) {
      frame.time = i * 40;
      // Each packet is taken at once, because a waiting one would make the encoder turn down the
      // next picture.
      if (encoder->EncodeFrame(&frame) && encoder->GetPacket(&packet)) inside(packet);
    }
    encoder->HasPending();
    // The good conversation needs three calls here. The limit of 8 keeps damaged replies from
    // prolonging the loop.
    for (int i = 0; i < 8 && encoder->GetPacket(&packet); i++) inside(packet);
    const bool whole = !encoder->HasFailed() && program.replies.empty() && packets == 4;
    program.running = false;
    return whole ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  };
  // The undamaged replies go first: if they were refused, refusals of damaged ones would prove
  // nothing.
  EXPECT_EQ(read(good), ktest::ReadOutcome::kAccepted);
  ktest::DamagedInputOptions options;
  options.reader = "x264_replies";
  options.minimumInputs = 3000;
  options.seededInputs = 500;
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, read);
  // Only some refusals are required. Damage to a time, for instance, need not change the number of
  // packets or the bytes used; the bounds checks in inside apply to accepted and refused inputs
  // alike.
  EXPECT_GT(tally.refused, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\x264_replies"), "x264_replies", read);
}

}  // namespace
