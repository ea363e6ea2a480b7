/*
 * Checks the classes that hand sound to external encoder programs and cut their output back into
 * frames, and an FFmpeg AC-3 encoder beside them. Most tests swap the real process for a scripted
 * pipe: the test fills its output, decides how many bytes have arrived, hands it to an
 * LEncoderProgram and reads frames directly or through an LProgramAudioEncoder on top. Input flows
 * first, HasPending then closes it, and the remaining packets are drained with GetPacket. The
 * fixture tests at the end use the component folder and, except where it is emptied, start the
 * real programs.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KComponentsFolder.h"
#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "media/LEncoderProgram.h"
#include "media/LProgramAudioEncoder.h"
#include "product/LProductServices.h"

namespace {

// The program's arguments as the standard reading of a command line gives
// them (the first is the program).
std::vector<std::wstring> EncoderArguments(const wchar_t* line) {
  // The array and its strings are one block from the system, so a single LocalFree releases them,
  // and only after the vector has copied every string.
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(line, &count);
  std::vector<std::wstring> out(argv, argv + count);
  LocalFree(argv);
  return out;
}

// A program's pipes as a script: what it will send (made available a piece
// at a time by the test) and what it was given.
class EncoderScriptedPipe : public LEncoderPipe {
 public:
  // The string is borrowed and must outlive the pipe. It belongs to the test because the pipe
  // itself is handed to an LEncoderProgram; several pipes of one test may append to the same
  // string.
  explicit EncoderScriptedPipe(std::string* written) : written_(written) {}
  // The bytes are recorded even when the input is broken; only the answer tells the caller that
  // the write failed.
  bool Write(const void* data, uint32_t n) override {
    written_->append(static_cast<const char*>(data), n);
    return !brokenInput;
  }
  // The subtraction is unsigned, so `at` must never pass `released`. With 37 bytes released and a
  // 6-byte header read, 31 are available. A test must therefore only raise `released`, and give it
  // as a total from the start of the script, not as an addition.
  uint32_t Available() override { return uint32_t(std::min(released, output.size()) - at); }
  uint32_t Read(void* buffer, uint32_t n) override {
    // A blocking read waits for what the program sends; at the end of the
    // script the output has ended.
    const size_t end = blocking ? output.size() : std::min(released, output.size());
    // An answer of 0 has two meanings: without blocking nothing more has arrived yet, with
    // blocking the output has ended.
    const uint32_t got = uint32_t(std::min<size_t>(n, end - at));
    memcpy(buffer, output.data() + at, got);
    at += got;
    // A blocking read may go beyond what was released. Raising the mark to the read position keeps
    // Available from wrapping round to a huge count afterwards.
    released = std::max(released, at);
    return got;
  }
  void CloseInput() override { inputClosed = true; }
  bool EndedWell() override { return endedWell; }

  std::string output;
  size_t released = 0;  // bytes the program has sent so far
  size_t at = 0;
  bool blocking = false;
  bool brokenInput = false;
  bool inputClosed = false;
  bool endedWell = true;

 private:
  std::string* written_;
};

// Puts the frame's size before it as four bytes, lowest first: 300 is 0x12C and gives 2C 01 00 00.
// The braces build the string from a list of characters, so the zero bytes stay in it; a C string
// would end at the first one.
std::string EncoderLengthFramed(const std::string& frame) {
  const uint32_t n = uint32_t(frame.size());
  return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + frame;
}

// The product services are installed once, before the first test of this group, while the
// components member is built and destroyed anew around each test, so a folder chosen in one test
// is set through that test's own object.
class EncoderPrograms : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InstallProductServices(); }
  ktest::KeptComponentsFolder components_;
};

TEST(EncoderProgramCommands, AreTheProgramsExactCommandLines) {
  const wchar_t* program = L"C:\\Program Files\\Comp\\enc.exe";
  wchar_t line[4096];
  // Each builder in turn, with the line it must give.
  struct Golden {
    const char* name;
    std::function<bool(wchar_t*)> build;
    const wchar_t* want;
  };
  // The rows fix the derived arguments as well as the plain ones: a rate in Hz becomes kHz with
  // three decimals (22,050 gives 22.050, 8,000 gives 8.000), one channel gives mode m, two or more
  // give j. The lambdas capture `program` by reference, which holds because they run inside this
  // test.
  const Golden golden[] = {
      {"AAC at 44,100 Hz stereo 128 kbit/s",
       [&](wchar_t* l) { return BuildAacEncoderCommand(l, 4096, program, 44100, 2, 128, false); },
       L"\"C:\\Program Files\\Comp\\enc.exe\" -C 2 -R 44100 -b 128 -X -Z -o - -"},
      {"AAC raw, 7 channels sent as 6, rate capped at 320",
       [&](wchar_t* l) { return BuildAacEncoderCommand(l, 4096, program, 48000, 7, 400, true); },
       L"\"C:\\Program Files\\Comp\\enc.exe\" -C 6 -R 48000 -b 320 -r -X -Z -o - -"},
      {"AMR 12,200 bit/s", [&](wchar_t* l) { return BuildAmrEncoderCommand(l, 4096, program, 12200); },
       L"\"C:\\Program Files\\Comp\\enc.exe\" MR122 - -"},
      {"AMR of an unknown rate keeps mode 4",
       [&](wchar_t* l) { return BuildAmrEncoderCommand(l, 4096, program, 9000); },
       L"\"C:\\Program Files\\Comp\\enc.exe\" MR74 - -"},
      {"MP3 at 22,050 Hz stereo", [&](wchar_t* l) { return BuildMp3ProgramCommand(l, 4096, program, 22050, 2, 64); },
       L"\"C:\\Program Files\\Comp\\enc.exe\" -r -x -s 22.050 -m j -S -b 64 --cbr --nores --qorvelvideo - -"},
      {"MP3 mono", [&](wchar_t* l) { return BuildMp3ProgramCommand(l, 4096, program, 44100, 1, 128); },
       L"\"C:\\Program Files\\Comp\\enc.exe\" -r -x -s 44.100 -m m -S -b 128 --cbr --nores --qorvelvideo - -"},
      {"MP3 of six channels counts as two",
       [&](wchar_t* l) { return BuildMp3ProgramCommand(l, 4096, program, 8000, 6, 32); },
       L"\"C:\\Program Files\\Comp\\enc.exe\" -r -x -s 8.000 -m j -S -b 32 --cbr --nores --qorvelvideo - -"},
      {"MP3 of no channels names no mode",
       [&](wchar_t* l) { return BuildMp3ProgramCommand(l, 4096, program, 48000, 0, 192); },
       L"\"C:\\Program Files\\Comp\\enc.exe\" -r -x -s 48.000 -S -b 192 --cbr --nores --qorvelvideo - -"},
  };
  for (const Golden& g : golden) {
    wchar_t out[4096];
    ASSERT_TRUE(g.build(out)) << g.name;
    EXPECT_STREQ(g.want, out) << g.name;
    // Reading the line back shows that the quotes do their work: the path has a space in it and
    // must still come out as one argument.
    EXPECT_EQ(program, EncoderArguments(out)[0]) << g.name;
  }

  // A program path that would end its own quotes is refused; a line that
  // does not fit is refused, never cut.
  EXPECT_FALSE(BuildAacEncoderCommand(line, 4096, L"C:\\a\" -o \"x.exe", 44100, 2, 128, false));
  // The quoted path alone takes 31 characters, so 20 cannot hold even the first argument.
  EXPECT_FALSE(BuildAmrEncoderCommand(line, 20, program, 12200));
}

TEST(EncoderProgramTables, AudioSpecificConfigNearestRateAndAmrModes) {
  struct Config {
    int32_t rate;
    int channels;
    uint8_t b0, b1;
  };
  // The two bytes hold, from the top bit down, 5 bits of object type, 4 of rate index and 4 of
  // channel configuration. For 44,100 Hz stereo these are 2, 4 and 2: 00010 0100 0010 000, which
  // is 0x12 0x10. Eight channels are written as configuration 7, so the field is not simply the
  // channel count.
  const Config configs[] = {
      {44100, 2, 0x12, 0x10}, {48000, 1, 0x11, 0x88}, {96000, 2, 0x10, 0x10}, {8000, 1, 0x15, 0x88},
      {22050, 6, 0x13, 0xB0}, {32000, 8, 0x12, 0xB8}, {44100, 7, 0x12, 0x40},  // 7 is not listed: 8
  };
  for (const Config& c : configs) {
    uint8_t out[2];
    AacAudioSpecificConfig(c.rate, c.channels, out);
    EXPECT_EQ(c.b0, out[0]) << c.rate << " Hz, " << c.channels << " channels";
    EXPECT_EQ(c.b1, out[1]) << c.rate << " Hz, " << c.channels << " channels";
  }

  // 46,050 lies exactly between 44,100 and 48,000, 1,950 from each, and the tie goes to the higher
  // rate. Rates outside the table are held at its ends, 8,000 and 96,000.
  const int32_t nearest[][2] = {{45000, 44100}, {46050, 48000}, {44100, 44100}, {200000, 96000},
                                {1, 8000},      {11025, 11025}, {13000, 12000}, {90000, 88200}};
  for (const auto& n : nearest) EXPECT_EQ(n[1], NearestAacSampleRate(n[0])) << n[0];

  struct Amr {
    int32_t bitRate;
    int mode;
    const wchar_t* name;
    uint32_t bytes;
  };
  // A frame covers 20 ms and is stored as one header byte plus the speech bits rounded up to
  // bytes. 12,200 bit/s gives 244 bits, 31 bytes, 32 with the header; 7,950 gives 159 bits, 20
  // bytes, 21 in all. The last row is no AMR rate and falls back to mode 4.
  const Amr modes[] = {{4750, 0, L"MR475", 13},  {5150, 1, L"MR515", 14},  {5900, 2, L"MR59", 16},
                       {6700, 3, L"MR67", 18},   {7400, 4, L"MR74", 20},   {7950, 5, L"MR795", 21},
                       {10200, 6, L"MR102", 27}, {12200, 7, L"MR122", 32}, {12, 4, L"MR74", 20}};
  for (const Amr& a : modes) {
    const LAmrMode m = AmrModeForBitRate(a.bitRate);
    EXPECT_EQ(a.mode, m.mode) << a.bitRate;
    EXPECT_STREQ(a.name, m.name) << a.bitRate;
    EXPECT_EQ(a.bytes, m.frameBytes) << a.bitRate;
  }
}

TEST(EncoderProgramFraming, AmrSkipsItsHeaderOnceAndReadsWholeFrames) {
  std::string written;
  auto* pipe = new EncoderScriptedPipe(&written);
  const std::string frame1(32, 'a'), frame2(32, 'b');
  pipe->output = "#!AMR\n" + frame1 + frame2 + std::string(5, 'c');
  // AMR frames carry no length before them, so the reader has to be told their size: 32 bytes
  // here, the last argument.
  LEncoderProgram program(L_ENCODER_PROGRAM_AMR, pipe, 8000, 1, 160, 32);
  uint8_t buffer[64];
  pipe->released = 6 + 31;  // the header and all but a byte of the first frame
  EXPECT_EQ(0u, program.ReadFrame(buffer, sizeof buffer));
  pipe->released = 6 + 32;
  ASSERT_EQ(32u, program.ReadFrame(buffer, sizeof buffer));
  EXPECT_EQ(frame1, std::string(reinterpret_cast<char*>(buffer), 32));
  EXPECT_EQ(0u, program.ReadFrame(buffer, sizeof buffer));  // no more released yet
  pipe->blocking = true;
  ASSERT_EQ(32u, program.ReadFrameWait(buffer, sizeof buffer));
  EXPECT_EQ(frame2, std::string(reinterpret_cast<char*>(buffer), 32));
  EXPECT_EQ(0u, program.ReadFrameWait(buffer, sizeof buffer));  // a short frame at the end
  EXPECT_FALSE(program.Failed());
  // The five stray bytes ended the stream without a failure, unlike a length-framed frame that is
  // cut short. How the program ended is looked at again on the next read, so changing the answer
  // now turns the same empty read into a failure.
  pipe->endedWell = false;
  EXPECT_EQ(0u, program.ReadFrameWait(buffer, sizeof buffer));
  EXPECT_TRUE(program.Failed()) << "the program ended with an error";
  uint8_t config[2];
  EXPECT_EQ(0u, program.GetCodecConfig(config, 2));

  // A stream that does not start with the header is not AMR.
  auto* wrong = new EncoderScriptedPipe(&written);
  // As long as the real header, six bytes, so only comparing the content can tell them apart.
  wrong->output = "RIFF!!" + frame1;
  wrong->released = wrong->output.size();
  LEncoderProgram bad(L_ENCODER_PROGRAM_AMR, wrong, 8000, 1, 160, 32);
  EXPECT_EQ(0u, bad.ReadFrame(buffer, sizeof buffer));
  EXPECT_TRUE(bad.Failed());
}

TEST(EncoderProgramFraming, LengthFramedReadsWaitForWholeFramesAndRefuseBrokenLengths) {
  std::string written;
  auto* pipe = new EncoderScriptedPipe(&written);
  const std::string first(300, 'x'), second(7, 'y');
  pipe->output = EncoderLengthFramed(first) + EncoderLengthFramed(second);
  LEncoderProgram program(L_ENCODER_PROGRAM_AAC, pipe, 44100, 2, 1024);
  uint8_t buffer[1024];
  pipe->released = 3;
  EXPECT_EQ(0u, program.ReadFrame(buffer, sizeof buffer));  // not even a length yet
  pipe->released = 4 + 299;
  EXPECT_EQ(0u, program.ReadFrame(buffer, sizeof buffer));  // the length, the frame not whole
  // Asking again with nothing new must change nothing. If the four length bytes were taken by the
  // first call and then forgotten, this one would read frame content as a length.
  EXPECT_EQ(0u, program.ReadFrame(buffer, sizeof buffer));
  pipe->released = 4 + 300;
  ASSERT_EQ(300u, program.ReadFrame(buffer, sizeof buffer));
  EXPECT_EQ(first, std::string(reinterpret_cast<char*>(buffer), 300));
  pipe->released = pipe->output.size();
  ASSERT_EQ(7u, program.ReadFrame(buffer, sizeof buffer));
  EXPECT_FALSE(program.Failed());
  uint8_t config[2];
  ASSERT_EQ(2u, program.GetCodecConfig(config, 2));
  EXPECT_EQ(0x12, config[0]);
  EXPECT_EQ(0x10, config[1]);

  // Blocking: the end of the output ends cleanly, and a length past any
  // frame the programs send (a stream out of step) fails instead of asking
  // for gigabytes.
  struct Case {
    const char* name;
    std::string output;
    uint32_t want;
    bool failed;
    bool endedWell;
  };
  // The huge length is 0x7FFFFFFF, still positive as a signed number, so a test for negative
  // lengths would not catch it. The frame cut short has its 4 length bytes and 96 of the 300 it
  // promises. An empty output fails only when the program itself ended badly.
  const Case cases[] = {
      {"a frame", EncoderLengthFramed(second), 7, false, true},
      {"the end of the output", "", 0, false, true},
      {"the end of the output of a program that failed", "", 0, true, false},
      {"a huge length", std::string{'\xff', '\xff', '\xff', '\x7f'} + second, 0, true, true},
      {"a frame cut short", EncoderLengthFramed(first).substr(0, 100), 0, true, true},
  };
  for (const Case& c : cases) {
    auto* p = new EncoderScriptedPipe(&written);
    p->output = c.output;
    p->blocking = true;
    p->endedWell = c.endedWell;
    LEncoderProgram mp3(L_ENCODER_PROGRAM_MP3, p, 44100, 2, 1152);
    EXPECT_EQ(c.want, mp3.ReadFrameWait(buffer, sizeof buffer)) << c.name;
    EXPECT_EQ(c.failed, mp3.Failed()) << c.name;
  }
}

// A length of 0 or less is no frame: the stream is out of step, and the
// bytes after it are not frames. Both reading forms fail with the length in
// the reason, where they used to skip it and read on.
TEST(EncoderProgramFraming, ALengthOfNoFrameFailsTheStream) {
  const std::string first(10, 'x'), second(7, 'y');
  auto lengthBytes = [](uint32_t n) { return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)}; };
  struct Case {
    // Given unsigned but reported as a signed 32-bit number, hence -1 for 0xFFFFFFFF. The last row
    // is one above the limit of 65,536, the smallest length that is too large.
    uint32_t length;
    const wchar_t* reason;
  } cases[] = {
      {0, L"frame length of 0,"},
      {0xFFFFFFFFu, L"frame length of -1,"},
      {0x80000000u, L"frame length of -2147483648,"},
      {L_ENCODER_MAX_FRAME_BYTES + 1, L"frame length of 65537,"},
  };
  for (const Case& c : cases) {
    for (bool blocking : {false, true}) {
      SCOPED_TRACE(testing::Message() << "length " << c.length << (blocking ? ", waiting" : ", not waiting"));
      std::string written;
      auto* pipe = new EncoderScriptedPipe(&written);
      // A good frame on each side of the bad length: the first proves that reading worked, the
      // second would be returned if the reader merely skipped the bad length.
      pipe->output = EncoderLengthFramed(first) + lengthBytes(c.length) + EncoderLengthFramed(second);
      pipe->released = pipe->output.size();
      pipe->blocking = blocking;
      LEncoderProgram program(L_ENCODER_PROGRAM_AAC, pipe, 44100, 2, 1024);
      uint8_t buffer[256];
      auto read = [&] {
        return blocking ? program.ReadFrameWait(buffer, sizeof buffer) : program.ReadFrame(buffer, sizeof buffer);
      };
      ASSERT_EQ(read(), 10u);
      EXPECT_FALSE(program.Failed());
      EXPECT_EQ(read(), 0u);
      EXPECT_TRUE(program.Failed());
      EXPECT_NE(std::wstring(program.GetError()).find(c.reason), std::wstring::npos) << program.GetError();
      EXPECT_EQ(read(), 0u) << "the frame after it is not read";
      // The encoder over the program says why the sound stopped.
      auto* again = new EncoderScriptedPipe(&written);
      // The first pipe has been read, so the encoder gets a fresh one with the same script.
      again->output = pipe->output;
      again->released = again->output.size();
      again->blocking = blocking;
      LProgramAudioEncoder encoder(new LEncoderProgram(L_ENCODER_PROGRAM_AAC, again, 44100, 2, 1024), 2, 44100,
                                   16000);
      // HasPending closes the input and begins the draining stage, the one in which GetPacket may
      // wait for output. Without this call the waiting form would not be tried through the
      // encoder.
      if (blocking) encoder.HasPending();
      LEncodedPacket packet;
      int packets = 0;
      while (encoder.GetPacket(&packet)) ++packets;
      EXPECT_EQ(packets, 1);
      EXPECT_TRUE(encoder.HasFailed());
      EXPECT_NE(std::wstring(encoder.GetError()).find(c.reason), std::wstring::npos) << encoder.GetError();
    }
  }
}

// What a program sends is outside bytes: damaged streams give frames that
// lie within them, or a failed encoder, never a read past a buffer.
TEST(EncoderProgramFraming, DamagedProgramOutput) {
  struct Form {
    const char* reader;
    LEncoderProgramKind kind;
    uint32_t frameBytes;
    std::string good;
  };
  std::string framed;
  // Sizes from a single byte to 2,048, each frame filled with a letter derived from its size. With
  // five lengths of 4 bytes the stream is 3,204 bytes long.
  for (int size : {417, 418, 1, 300, 2048}) framed += EncoderLengthFramed(std::string(size_t(size), char('a' + size % 26)));
  const Form forms[] = {
      {"encoder-frames", L_ENCODER_PROGRAM_MP3, 0, framed},
      {"encoder-amr", L_ENCODER_PROGRAM_AMR, 32, "#!AMR\n" + std::string(32 * 4, '\x3c')},
  };
  for (const Form& form : forms) {
    // Runs one damaged stream through both reading forms and calls it refused if either form
    // failed.
    auto read = [&form](const std::string& bytes) {
      std::string written;
      bool failed = false;
      uint64_t total = 0;
      for (bool blocking : {false, true}) {
        auto* pipe = new EncoderScriptedPipe(&written);
        pipe->output = bytes;
        pipe->released = bytes.size();
        LEncoderProgram* program = new LEncoderProgram(form.kind, pipe, 44100, 2, 1152, form.frameBytes);
        LProgramAudioEncoder encoder(program, 2, 44100, 16000);
        if (blocking) encoder.HasPending();
        LEncodedPacket packet;
        while (encoder.GetPacket(&packet)) {
          EXPECT_LE(packet.size, L_ENCODER_MAX_FRAME_BYTES);
          total += packet.size;
        }
        // The program is asked through the raw pointer while the encoder built on it still exists,
        // so this has to stay inside the loop body.
        failed = failed || encoder.Failed() || program->Failed();
      }
      // Both passes add to the total, hence twice the input: frames can never hold more bytes than
      // were sent.
      EXPECT_LE(total, 2 * uint64_t(bytes.size()));
      return failed ? ktest::ReadOutcome::kRefused : ktest::ReadOutcome::kAccepted;
    };
    ktest::DamagedInputOptions options;
    options.reader = form.reader;
    // A stream cut between frames is a shorter stream.
    options.cutsRefused = false;
    const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(form.good, options, read);
    // Both outcomes must occur. A reader that refused everything, or noticed nothing, would
    // otherwise pass.
    EXPECT_GT(tally.accepted, 0u) << form.reader;
    EXPECT_GT(tally.refused, 0u) << form.reader;
    ktest::RunDamagedFixtures(ktest::DataPath(std::wstring(L"damaged\\") +
                                              std::wstring(form.reader, form.reader + strlen(form.reader))),
                              form.reader, read);
  }
}

TEST(ProgramAudioEncoder, SendsPcmAndTimesPacketsByFrames) {
  std::string written;
  auto* pipe = new EncoderScriptedPipe(&written);
  pipe->output = EncoderLengthFramed(std::string(417, 'a')) + EncoderLengthFramed(std::string(418, 'b')) +
                 EncoderLengthFramed(std::string(417, 'c'));
  pipe->released = 4 + 417;
  LProgramAudioEncoder encoder(new LEncoderProgram(L_ENCODER_PROGRAM_MP3, pipe, 44100, 2, 1152), 2, 44100,
                               128 * 1000 / 8);
  const float samples[] = {0.5f, -0.5f, 1.5f, -1.0f};
  ASSERT_TRUE(encoder.Encode(samples, 2));
  // Past full scale holds at full scale; -1 is -32,767, as every 16-bit output of the program.
  const std::string pcm{'\x00', '\x40', '\x00', '\xc0', '\xff', '\x7f', '\x01', '\x80'};
  EXPECT_EQ(pcm, written);

  LEncodedPacket packet;
  ASSERT_TRUE(encoder.GetPacket(&packet));
  EXPECT_EQ(417u, packet.size);
  EXPECT_EQ(0, packet.pts);
  EXPECT_EQ(1, packet.timeBase.num);
  EXPECT_EQ(44100, packet.timeBase.den);
  EXPECT_EQ(L_PACKET_KEY, packet.flags & L_PACKET_KEY);
  EXPECT_FALSE(encoder.GetPacket(&packet));  // not blocking while input flows
  EXPECT_TRUE(encoder.HasPending());
  EXPECT_TRUE(pipe->inputClosed);
  pipe->blocking = true;
  ASSERT_TRUE(encoder.GetPacket(&packet));
  // The time is the number of frames before this packet times 1,152 samples, in units of 1/44,100
  // s; it does not depend on when the packet was read.
  EXPECT_EQ(1152, packet.pts);
  ASSERT_TRUE(encoder.GetPacket(&packet));
  EXPECT_EQ(2304, packet.pts);
  EXPECT_FALSE(encoder.GetPacket(&packet));
  // Only frame content counts, 1,252 bytes, without the 4-byte lengths.
  EXPECT_EQ(417 + 418 + 417, encoder.BytesEmitted());

  // A program whose input broke fails every call from then on.
  auto* broken = new EncoderScriptedPipe(&written);
  broken->brokenInput = true;
  LProgramAudioEncoder failing(new LEncoderProgram(L_ENCODER_PROGRAM_AAC, broken, 44100, 2, 1024), 2, 44100, 16000);
  EXPECT_FALSE(failing.Encode(samples, 2));
  EXPECT_FALSE(failing.Encode(samples, 2));
  EXPECT_FALSE(failing.HasPending());
  EXPECT_FALSE(failing.GetPacket(&packet));
}

TEST_F(EncoderPrograms, AMissingComponentFailsEveryCall) {
  ktest::TempDir empty;
  components_.Use(empty.Path());
  bool failed = false;
  std::unique_ptr<LProgramAudioEncoder> mp3(new LProgramAudioEncoder(2, 44100, &failed, 128));
  EXPECT_TRUE(failed);
  // Cleared before each set-up, so that every one has to report its own failure. The objects exist
  // even then and answer false to each call.
  failed = false;
  std::unique_ptr<LProgramAudioEncoder> aac(LProgramAudioEncoder::CreateAac(2, 44100, 128, true, &failed));
  EXPECT_TRUE(failed);
  failed = false;
  std::unique_ptr<LProgramAudioEncoder> amr(LProgramAudioEncoder::CreateAmr(12200, &failed));
  EXPECT_TRUE(failed);
  const float samples[4] = {};
  LEncodedPacket packet;
  for (LProgramAudioEncoder* e : {mp3.get(), aac.get(), amr.get()}) {
    EXPECT_FALSE(e->Encode(samples, 2));
    EXPECT_FALSE(e->HasPending());
    EXPECT_FALSE(e->GetPacket(&packet));
  }
}

// The real programs: a second of a tone in, every frame out.
TEST_F(EncoderPrograms, TheProgramsEncodeASecondOfSound) {
  struct Case {
    const char* name;
    std::function<LProgramAudioEncoder*(bool*)> make;
    int32_t rate;
    int channels;
    int frameSamples;
    uint32_t exactSize;  // 0 where frame sizes vary
  };
  const Case cases[] = {
      {"aacenc3 44,100 Hz stereo", [](bool* f) { return LProgramAudioEncoder::CreateAac(2, 44100, 128, true, f); },
       44100, 2, 1024, 0},
      {"amrenc2 12,200 bit/s", [](bool* f) { return LProgramAudioEncoder::CreateAmr(12200, f); }, 8000, 1, 160, 32},
      {"mp3el2 22,050 Hz mono", [](bool* f) { return new LProgramAudioEncoder(1, 22050, f, 64); }, 22050, 1, 576, 0},
  };
  for (const Case& c : cases) {
    // Starts as true, so the set-up must clear it to pass.
    bool failed = true;
    std::unique_ptr<LProgramAudioEncoder> encoder(c.make(&failed));
    ASSERT_FALSE(failed) << c.name;
    EXPECT_EQ(c.frameSamples, encoder->FrameSamples()) << c.name;
    std::vector<float> block(size_t(c.rate / 10) * c.channels);
    LEncodedPacket packet;
    int packets = 0;
    int64_t lastPts = -1;
    bool ordered = true, sized = true;
    auto take = [&] {
      // The first packet must be at 0, which is -1 + 1; each later one follows by exactly one
      // frame of samples.
      ordered = ordered && packet.pts == lastPts + (lastPts < 0 ? 1 : c.frameSamples);
      sized = sized && (c.exactSize == 0 || packet.size == c.exactSize);
      lastPts = packet.pts;
      ++packets;
    };
    for (int b = 0; b < 10; ++b) {
      // The angle comes from the frame's position in the whole second, so the tone runs on without
      // a jump between blocks. Dividing the index by the channel count gives both samples of a
      // stereo frame the same value.
      for (size_t i = 0; i < block.size(); ++i)
        block[i] = 0.5f *
                   float(std::sin(2 * 3.14159265 * 440 * double(b * c.rate / 10 + int(i) / c.channels) / c.rate));
      ASSERT_TRUE(encoder->Encode(block.data(), c.rate / 10)) << c.name;
      while (encoder->GetPacket(&packet)) take();
    }
    ASSERT_TRUE(encoder->HasPending()) << c.name;
    while (encoder->GetPacket(&packet)) take();
    EXPECT_FALSE(encoder->Failed()) << c.name;
    EXPECT_TRUE(ordered) << c.name;
    EXPECT_TRUE(sized) << c.name;
    // Every input frame is covered; encoders add at most a few frames of delay.
    EXPECT_GE(int64_t(packets) * c.frameSamples, c.rate) << c.name;
    // For AAC, 44,100 samples need at least 44 packets of 1,024, and the upper bound allows 47.
    EXPECT_LE(int64_t(packets) * c.frameSamples, c.rate + 4 * c.frameSamples) << c.name;
  }
}

// Half a minute of sound written before any frame is read: more than both
// pipes hold. The program never stops for a full output pipe, so writing
// never waits for ever.
TEST_F(EncoderPrograms, MuchSoundBeforeAnyFrameIsReadDoesNotStall) {
  bool failed = true;
  std::unique_ptr<LProgramAudioEncoder> encoder(LProgramAudioEncoder::CreateAac(2, 44100, 128, true, &failed));
  ASSERT_FALSE(failed);
  std::vector<float> block(8192 * 2);
  // 160 blocks of 8,192 frames are 1,310,720 frames, 29.7 seconds, or about 5.2 million bytes of
  // 16-bit stereo. They fill exactly 1,280 AAC frames; the check below allows three more for the
  // encoder's delay.
  const int blocks = 160;
  for (int b = 0; b < blocks; ++b) {
    for (size_t i = 0; i < block.size(); ++i) block[i] = 0.5f * float(std::sin(0.05 * double(i + size_t(b) * 777)));
    ASSERT_TRUE(encoder->Encode(block.data(), 8192)) << "block " << b;
  }
  ASSERT_TRUE(encoder->HasPending());
  LEncodedPacket packet;
  int64_t packets = 0;
  while (encoder->GetPacket(&packet)) ++packets;
  EXPECT_FALSE(encoder->Failed());
  EXPECT_GE(packets * 1024, int64_t(blocks) * 8192);
  EXPECT_LE(packets * 1024, int64_t(blocks) * 8192 + 3 * 1024);
}

TEST(FfmpegAc3Encoder, RefusesBadSetUpsAndEncodesWholeFrames) {
  // This test does not use the fixture, so it installs the services itself.
  InstallProductServices();
  const int bad[][3] = {{0, 2, 192}, {48000, 0, 192}, {48000, 2, 0}, {-1, 2, 192}};
  for (const auto& b : bad) EXPECT_FALSE(LFfmpegAc3Encoder(b[0], b[1], b[2]).IsOpen());

  LFfmpegAc3Encoder encoder(48000, 2, 192, 8192);
  ASSERT_TRUE(encoder.IsOpen());
  ASSERT_EQ(1536, encoder.FrameSamples());
  std::vector<float> block(4000 * 2, 0.25f);
  LEncodedPacket packet;
  EXPECT_FALSE(encoder.GetPacket(&packet));  // nothing yet
  ASSERT_TRUE(encoder.Encode(block.data(), 4000));
  // 4,000 frames are waiting and 4,200 more would make 8,200, over the 8,192 asked for. The block
  // is refused as a whole: the packet counts below come from the first 4,000 frames alone.
  EXPECT_FALSE(encoder.Encode(block.data(), 4200)) << "more than the ring holds";
  int packets = 0;
  while (encoder.GetPacket(&packet)) {
    EXPECT_EQ(int64_t(packets) * 1536, packet.pts);
    EXPECT_EQ(768u, packet.size);  // 192 kbit/s x 1,536 / 48,000 Hz / 8
    // 0B 77 is the sync word that begins every AC-3 frame, so each packet starts on a frame
    // boundary.
    EXPECT_EQ(0x0B, packet.data[0]);
    EXPECT_EQ(0x77, packet.data[1]);
    ++packets;
  }
  EXPECT_EQ(2, packets);  // 4,000 frames hold two whole AC-3 frames
  // Two frames used 3,072 of the 4,000 samples per channel. Ending the input lets the last 928
  // out, with 608 of silence to fill the third frame.
  EXPECT_TRUE(encoder.HasPending());
  while (encoder.GetPacket(&packet)) ++packets;
  EXPECT_EQ(3, packets);  // the rest, padded with silence
  EXPECT_EQ(3 * 768, encoder.BytesEmitted());
}

}  // namespace
