/*
 * Tests the client that decodes AMR, AAC and A52 sound by passing packets to a separate decoder
 * program over pipes. Plain checks cover the AMR frame counter, the AAC config reader and the
 * command lines. The framing tests swap the program for a scripted pipe whose whole output is
 * fixed in advance, so broken and damaged replies can be played exactly. The fixture tests encode
 * a tone, send the packets through a real or a fake program and measure what returns. Both kinds
 * follow one order: write one or more packets, then a read that collects the replies still owed;
 * after a failure the client stays failed.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "KComponentsFolder.h"
#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "media/LDecoderProgram.h"
#include "media/LProgramAudioEncoder.h"
#include "product/LProductServices.h"

namespace {

// Splits a command line by the rules Windows itself applies, so a quoted path with spaces must
// come back as one argument. CommandLineToArgvW returns a single block holding the pointers and
// the text, so the strings are copied out before the one LocalFree.
std::vector<std::wstring> DecoderArguments(const wchar_t* line) {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(line, &count);
  std::vector<std::wstring> out(argv, argv + count);
  LocalFree(argv);
  return out;
}

// Puts a four-byte length, lowest byte first, before the bytes. Each char() keeps only the low 8
// bits of the shifted value: a size of 300 becomes 2C 01 00 00, and "bc" becomes 02 00 00 00 62
// 63.
std::string DecoderLengthFramed(const std::string& bytes) {
  const uint32_t n = uint32_t(bytes.size());
  return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + bytes;
}

// Builds the string from numbers so that zero bytes count. A literal turned into a std::string
// would end at its first zero, and {0x2B, 0x92, 0x08, 0x00} would lose its last byte.
std::string DecoderBytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += char(v);
  return s;
}

// The pointer lasts only as long as the string. Calls such as Data("p1") point into a temporary
// that dies at the end of the statement, so these tests rely on Write being finished with the
// caller's bytes when it returns.
const uint8_t* Data(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// A program's pipes as a script, safe for the client's feeding thread: what
// the program sends is all there from the start; when it has not ended, a
// wait for more lasts its whole time and gives nothing (a program that
// stalls).
class DecoderScriptedPipe : public LEncoderPipe {
 public:
  explicit DecoderScriptedPipe(std::string output, bool ended = true) : output_(std::move(output)), ended_(ended) {
    InitializeCriticalSection(&lock_);
  }
  ~DecoderScriptedPipe() override { DeleteCriticalSection(&lock_); }
  // Takes the bytes at once and in full, so the client's feeding thread is never held up here. The
  // lock is needed because the test reads written_ from its own thread.
  bool Write(const void* data, uint32_t n) override {
    EnterCriticalSection(&lock_);
    written_.append(static_cast<const char*>(data), n);
    LeaveCriticalSection(&lock_);
    return true;
  }
  uint32_t Available() override {
    EnterCriticalSection(&lock_);
    const uint32_t n = uint32_t(output_.size() - at_);
    LeaveCriticalSection(&lock_);
    return n;
  }
  // Gives at most what is left of the script and moves at_ past it. Asking for 10 bytes with 3
  // left returns 3, and the next call returns 0.
  uint32_t Read(void* buffer, uint32_t n) override {
    EnterCriticalSection(&lock_);
    const uint32_t got = uint32_t(std::min<size_t>(n, output_.size() - at_));
    memcpy(buffer, output_.data() + at_, got);
    at_ += got;
    LeaveCriticalSection(&lock_);
    return got;
  }
  void CloseInput() override {}
  bool EndedWell() override { return true; }
  // Returns how many bytes are left, which may be fewer than n. The end is reported only when the
  // request cannot be met, so bytes sent before the program ended can still be read. With 7 bytes
  // left, a wait for 4 reports no end; once those are read, a wait for 6 finds 3 and reports it.
  uint32_t WaitAvailable(uint32_t n, uint32_t ms, bool* ended) override {
    const uint32_t left = Available();
    if (left < n && !ended_) Sleep(ms);
    if (ended) *ended = ended_ && left < n;
    return left;
  }
  // What the client has written, once count bytes have come (or 2 s passed).
  std::string Written(size_t count) {
    // Polls, because the feeding thread may still be writing after the test has read its replies.
    // Each try copies the string under the lock and compares the copy.
    for (int i = 0; i < 2000; ++i) {
      EnterCriticalSection(&lock_);
      const std::string w = written_;
      LeaveCriticalSection(&lock_);
      if (w.size() >= count) return w;
      Sleep(1);
    }
    return written_;
  }

 private:
  CRITICAL_SECTION lock_;
  std::string output_;
  std::string written_;
  // Position of the next unread byte of output_. It never passes the end, so the subtraction in
  // Available cannot wrap round.
  size_t at_ = 0;
  bool ended_;
};

TEST(DecoderProgramTables, CountAmrFramesCountsWholeStorageFrames) {
  // One mode-7 storage frame: a header byte and 31 bytes of speech, 32 in all. The mode is in bits
  // 3 to 6 of the header, so 0x3c >> 3 gives 7.
  const std::string mode7 = "\x3c" + std::string(31, '\x11');
  struct Case {
    const char* name;
    std::string packet;
    int frames;
    size_t wholeBytes;
  };
  // Frames are counted by walking from header to header. In the mixed case 0x04 is mode 0 (1 + 12
  // bytes), 0x44 is mode 8 (1 + 5) and 0x7c is mode 15 (1 + 0): three frames in 20 bytes. A frame
  // cut short adds neither to the count nor to the whole bytes.
  const Case cases[] = {
      {"nothing", "", 0, 0},
      {"two mode-7 frames", mode7 + mode7, 2, 64},
      {"a mode-7 frame cut short", mode7.substr(0, 30), 0, 0},
      {"a whole frame and a cut one", mode7 + mode7.substr(0, 10), 1, 32},
      {"mode 0 (12 bytes), comfort noise (5), no data (0)",
       "\x04" + std::string(12, '\0') + "\x44" + std::string(5, '\0') + "\x7c", 3, 20},
      {"reserved modes take their header byte only", DecoderBytes({0x4c, 0x54, 0x5c, 0x64, 0x6c, 0x74}), 6, 6},
      {"the quality bit and padding bits change nothing", DecoderBytes({0x7f, 0x7b}), 2, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.frames, CountAmrFrames(Data(c.packet), c.packet.size())) << c.name;
    EXPECT_EQ(c.wholeBytes, AmrWholeFrameBytes(Data(c.packet), c.packet.size())) << c.name;
  }
  // A null pointer counts as no frames, even with a size given.
  EXPECT_EQ(0, CountAmrFrames(nullptr, 10));
}

TEST(DecoderProgramTables, ReadAacAudioConfigGivesTheDeclaredRate) {
  struct Case {
    const char* name;
    std::string config;
    bool ok;
    int objectType, rate, channels;
  };
  // The config is read as bits: 5 for the object type, 4 for the rate index, 4 for the channels.
  // 0x12 0x10 is 00010 0100 0010, so type 2, index 4 (44,100 Hz) and 2 channels. Index 15 means a
  // 24-bit rate follows, and type 31 means 6 more bits are added to 32: 0xF9 0x46 gives 32 + 10 =
  // 42. In the last case 3 bits remain where the second rate index needs 4, so the first rate,
  // 22,050, stands.
  const Case cases[] = {
      {"AAC LC 44.1 kHz stereo", DecoderBytes({0x12, 0x10}), true, 2, 44100, 2},
      {"AAC LC 22.05 kHz: no SBR is declared, so none is guessed", DecoderBytes({0x13, 0x90}), true, 2, 22050, 2},
      {"AAC LC 48 kHz mono", DecoderBytes({0x11, 0x88}), true, 2, 48000, 1},
      {"SBR declared hierarchically: its rate", DecoderBytes({0x2B, 0x92, 0x08, 0x00}), true, 5, 44100, 2},
      {"PS declared hierarchically: its rate", DecoderBytes({0xEB, 0x09, 0x88, 0x00}), true, 29, 48000, 1},
      {"SBR declared by the compatible extension", DecoderBytes({0x13, 0x90, 0x56, 0xE5, 0xA0}), true, 5, 44100, 2},
      {"SBR and PS by the compatible extension", DecoderBytes({0x13, 0x08, 0x56, 0xE5, 0x9D, 0x48, 0x80}), true, 29, 48000, 1},
      {"the extension saying SBR is absent", DecoderBytes({0x13, 0x90, 0x56, 0xE5, 0x00}), true, 2, 22050, 2},
      {"a rate written out", DecoderBytes({0x17, 0x80, 0x56, 0x22, 0x10}), true, 2, 44100, 2},
      {"an escaped object type", DecoderBytes({0xF9, 0x46, 0x40}), true, 42, 48000, 2},
      {"a reserved rate index", DecoderBytes({0x16, 0x90}), false, 0, 0, 0},
      {"one byte", DecoderBytes({0x12}), false, 0, 0, 0},
      {"a written-out rate cut short", DecoderBytes({0x17, 0x80}), false, 0, 0, 0},
      {"a hierarchical config cut before its rate keeps the core's", DecoderBytes({0x2B, 0x92}), true, 5, 22050, 2},
  };
  for (const Case& c : cases) {
    // No case expects -7, so a value the reader leaves unset on success shows up as a mismatch.
    int type = -7, rate = -7, channels = -7;
    ASSERT_EQ(c.ok, ReadAacAudioConfig(Data(c.config), c.config.size(), &type, &rate, &channels)) << c.name;
    // After a refusal the outputs are not looked at; the zeros in those rows are only fillers.
    if (!c.ok) continue;
    EXPECT_EQ(c.objectType, type) << c.name;
    EXPECT_EQ(c.rate, rate) << c.name;
    EXPECT_EQ(c.channels, channels) << c.name;
  }
  int type = 0, rate = 0;
  EXPECT_FALSE(ReadAacAudioConfig(nullptr, 2, &type, &rate));
}

TEST(DecoderProgramCommands, AreTheProgramsExactCommandLines) {
  const wchar_t* program = L"C:\\Program Files\\Comp\\dec.exe";
  wchar_t line[4096];
  // The path has a space, so it must be quoted in the line. The comparisons are exact because the
  // options and their order are what the program is started with.
  ASSERT_TRUE(BuildAmrDecoderCommand(line, 4096, program));
  EXPECT_STREQ(L"\"C:\\Program Files\\Comp\\dec.exe\" - -", line);
  ASSERT_TRUE(BuildAacDecoderCommand(line, 4096, program, 44100, 2));
  EXPECT_STREQ(L"\"C:\\Program Files\\Comp\\dec.exe\" -s 44100 -l 2 -d -w -", line);
  // Reading the line back the way Windows does shows that the quotes keep the path together as the
  // first argument.
  EXPECT_EQ(program, DecoderArguments(line)[0]);
  // An object type of -1 is accepted and written out as it is.
  ASSERT_TRUE(BuildAacDecoderCommand(line, 4096, program, 22050, -1));
  EXPECT_STREQ(L"\"C:\\Program Files\\Comp\\dec.exe\" -s 22050 -l -1 -d -w -", line);
  ASSERT_TRUE(BuildA52DecoderCommand(line, 4096, program));
  EXPECT_STREQ(L"\"C:\\Program Files\\Comp\\dec.exe\" -o raw", line);

  // A quote inside the path would end the quoted name early and turn the rest into arguments of
  // its own, so no command is built from it.
  EXPECT_FALSE(BuildAacDecoderCommand(line, 4096, L"C:\\a\" -x \"b.exe", 44100, 2));
  // The path alone is 29 characters, so 20 cannot hold the command. The builder reports this
  // rather than giving a shortened line.
  EXPECT_FALSE(BuildA52DecoderCommand(line, 20, program));
  // A rate of zero or below gives a null client.
  EXPECT_EQ(nullptr, StartAacDecoderProgram(program, 0, 2));
  EXPECT_EQ(nullptr, StartA52DecoderProgram(program, -48000));
}

TEST(DecoderProgramFraming, LengthFramedRepliesComeWholeAndInStep) {
  const std::string first(4096, 'a');
  // The replies are queued before any packet is written. Only the count of packets written tells
  // the client how many replies to take, so a miscount shows as bytes from the wrong reply. The
  // test never deletes the pipe: it is handed over to the program, and may be used here only while
  // the program lives.
  auto* pipe = new DecoderScriptedPipe(DecoderLengthFramed(first) + DecoderLengthFramed("") + DecoderLengthFramed("bc") + DecoderLengthFramed("def"));
  std::unique_ptr<LDecoderProgram> program(CreateDecoderProgram(L_DECODER_PROGRAM_AAC, pipe, 22050));
  EXPECT_EQ(22050, program->GetSampleRate());
  EXPECT_EQ(2, program->GetChannels());
  std::vector<uint8_t> out;
  ASSERT_TRUE(program->Write(Data("p1"), 2));
  ASSERT_TRUE(program->Read(&out));
  EXPECT_EQ(first, std::string(out.begin(), out.end()));
  ASSERT_TRUE(program->Write(Data("p22"), 3));
  ASSERT_TRUE(program->Read(&out));
  EXPECT_TRUE(out.empty()) << "a packet that gave no samples";
  // Two packets before a read: both replies, in order.
  ASSERT_TRUE(program->Write(Data("x"), 1));
  ASSERT_TRUE(program->Write(Data("y"), 1));
  ASSERT_TRUE(program->Read(&out));
  EXPECT_EQ("bcdef", std::string(out.begin(), out.end()));
  // With nothing written, nothing is waited for.
  ASSERT_TRUE(program->Read(&out));
  EXPECT_TRUE(out.empty());
  // Each packet goes out behind its own length: 6 + 7 + 5 + 5 = 23 bytes. Written waits for that
  // many, since sending runs on another thread.
  EXPECT_EQ(DecoderLengthFramed("p1") + DecoderLengthFramed("p22") + DecoderLengthFramed("x") + DecoderLengthFramed("y"), pipe->Written(23));
  EXPECT_FALSE(program->Failed());
}

TEST(DecoderProgramFraming, AmrGetsItsHeaderOnceAndWholeFramesOnly) {
  const std::string mode7 = "\x3c" + std::string(31, '\x22');
  // AMR replies carry no length. The client has to work out their size from the packets: 160
  // samples of 2 bytes, so 320 bytes a frame, here for three frames.
  const std::string samples(3 * 320, 's');
  auto* pipe = new DecoderScriptedPipe(samples);
  // The 44,100 passed in has no effect for AMR, which reports 8,000 Hz and one channel.
  std::unique_ptr<LDecoderProgram> program(CreateDecoderProgram(L_DECODER_PROGRAM_AMR, pipe, 44100));
  EXPECT_EQ(8000, program->GetSampleRate());
  EXPECT_EQ(1, program->GetChannels());
  std::vector<uint8_t> out;
  const std::string two = mode7 + mode7;
  ASSERT_TRUE(program->Write(Data(two), two.size()));
  ASSERT_TRUE(program->Read(&out));
  EXPECT_EQ(640u, out.size());
  // One whole frame and 9 bytes of a second. The cut piece must not be sent: the program would
  // take the start of the next packet as the rest of it, and the client would wait for samples of
  // a frame it did not count.
  const std::string cut = mode7 + mode7.substr(0, 9);
  ASSERT_TRUE(program->Write(Data(cut), cut.size()));
  ASSERT_TRUE(program->Read(&out));
  EXPECT_EQ(320u, out.size());
  // The six-byte file header goes out once, before the first frame, and is not repeated for the
  // second packet: 6 + 3 * 32 = 102 bytes.
  EXPECT_EQ("#!AMR\n" + two + mode7, pipe->Written(6 + 96));
}

// Every way a program can fail ends in a clear failure within the reply
// wait, and every later call fails too.
TEST(DecoderProgramFraming, BrokenRepliesFailTheProgram) {
  struct Case {
    const char* name;
    LDecoderProgramKind kind;
    std::string output;
    bool ended;
  };
  // The first length is 0x00100001, or 1,048,577 bytes, with three bytes behind it. Cutting the
  // framed "abcdef" at 7 leaves a full length of 6 and only 3 of its bytes. For AMR the packet
  // holds one frame, so 320 bytes are due and 319 are one too few.
  const Case cases[] = {
      {"a length past any reply", L_DECODER_PROGRAM_AAC, DecoderBytes({0x01, 0x00, 0x10, 0x00}) + "xyz", true},
      {"a reply cut short by the end of the output", L_DECODER_PROGRAM_A52, DecoderLengthFramed("abcdef").substr(0, 7), true},
      {"a length cut short", L_DECODER_PROGRAM_AAC, "\x10", true},
      {"no reply from a program that ended", L_DECODER_PROGRAM_AAC, "", true},
      {"no reply from a program that stalls", L_DECODER_PROGRAM_A52, "", false},
      {"half a reply from a program that stalls", L_DECODER_PROGRAM_AAC, DecoderLengthFramed("abcdef").substr(0, 6), false},
      {"AMR samples cut short", L_DECODER_PROGRAM_AMR, std::string(319, 's'), true},
      {"AMR from a program that stalls", L_DECODER_PROGRAM_AMR, std::string(100, 's'), false},
  };
  const std::string packet = "\x3c" + std::string(31, '\x22');
  for (const Case& c : cases) {
    std::unique_ptr<LDecoderProgram> program(CreateDecoderProgram(c.kind, new DecoderScriptedPipe(c.output, c.ended), 48000));
    // Must be set before the read. The stalling pipes sleep through the wait they are given, so a
    // short one keeps these cases quick.
    program->SetReplyWait(300);
    // Starts with five bytes so the check below proves that a failed read empties the buffer
    // instead of leaving old samples in it.
    std::vector<uint8_t> out(5, 1);
    // A read that waited for a reply that never comes would not return.
    ASSERT_TRUE(program->Write(Data(packet), packet.size())) << c.name;
    EXPECT_FALSE(program->Read(&out)) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
    EXPECT_TRUE(program->Failed()) << c.name;
    // The failure sticks: later writes are refused as well, so a caller cannot carry on with
    // replies that are out of step.
    EXPECT_FALSE(program->Write(Data(packet), packet.size())) << c.name;
    EXPECT_FALSE(program->Read(&out)) << c.name;
  }
  // A packet no program takes fails before it is sent.
  std::unique_ptr<LDecoderProgram> program(CreateDecoderProgram(L_DECODER_PROGRAM_AAC, new DecoderScriptedPipe(""), 48000));
  const std::vector<uint8_t> huge(L_DECODER_MAX_PACKET_BYTES + 1);
  EXPECT_FALSE(program->Write(huge.data(), huge.size()));
  EXPECT_TRUE(program->Failed());
}

// What a program sends back is outside bytes: damaged replies give samples
// from within them or a failed program, never a read past a buffer.
TEST(DecoderProgramFraming, DamagedReplies) {
  std::string good;
  // Five replies of different sizes, among them an empty one, come to 202 bytes of samples and 20
  // bytes of lengths. Damage can therefore fall on a length or on samples.
  for (int size : {40, 0, 64, 2, 96}) good += DecoderLengthFramed(std::string(size_t(size), char('a' + size % 26)));
  auto read = [](const std::string& bytes) {
    std::unique_ptr<LDecoderProgram> program(
        CreateDecoderProgram(L_DECODER_PROGRAM_AAC, new DecoderScriptedPipe(bytes), 44100));
    std::vector<uint8_t> out;
    size_t total = 0;
    // One packet for each reply in the undamaged script, stopping at the first failure. The
    // scripted pipe counts as ended, so a reply that is too short fails without a long wait.
    for (int i = 0; i < 5; ++i) {
      if (!program->Write(Data("pk"), 2) || !program->Read(&out)) break;
      total += out.size();
    }
    // Samples can only come from the input, so their total cannot exceed its size, whatever the
    // damaged lengths claim.
    EXPECT_LE(total, bytes.size());
    return program->Failed() ? ktest::ReadOutcome::kRefused : ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "decoder-replies";
  // Each input starts a client with its feeding thread: a thousand inputs
  // cover every byte of the replies.
  options.minimumInputs = 1000;
  options.seededInputs = 300;
  options.allBitFlipsUpTo = 0;
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, read);
  // Both results must occur. A changed sample byte still reads as a good reply, while a length
  // that grows past the data has to be refused; a reader that gave one answer to everything would
  // fail here.
  EXPECT_GT(tally.accepted, 0u);
  EXPECT_GT(tally.refused, 0u);
}

// --- The real programs ---------------------------------------------------------

class DecoderPrograms : public ::testing::Test {
 protected:
  // Runs once, before the first test of the fixture, whereas components_ is made anew for each
  // test.
  static void SetUpTestSuite() { InstallProductServices(); }

  // Gives an empty string when no path is found. The tests then notice at their check that the
  // started program is not null.
  static std::wstring Program(const wchar_t* component) {
    wchar_t path[260];
    return GetDecoderProgramPath(component, path) ? std::wstring(path) : std::wstring();
  }

  // The compressed packets of a tone (frequency Hz, amplitude 0.5) of the
  // given length through an encoder.
  static std::vector<std::string> Encode(LAudioEncoder* encoder, int32_t rate, int channels, double seconds,
                                         double frequency) {
    std::vector<std::string> packets;
    // A tenth of a second of interleaved samples. The rate should divide by 10, as the rates used
    // here do; 22,050 gives 2,205 frames a block.
    std::vector<float> block(size_t(rate / 10) * channels);
    LEncodedPacket packet;
    const int blocks = int(seconds * 10);
    for (int b = 0; b < blocks; ++b) {
      // The time comes from the frame's place in the whole sound, not in the block, so the wave
      // runs on without a jump between blocks. Dividing i by the channel count gives the channels
      // of one frame the same value.
      for (size_t i = 0; i < block.size(); ++i)
        block[i] = 0.5f * float(std::sin(2 * 3.14159265358979 * frequency *
                                         double(size_t(b) * (rate / 10) + i / size_t(channels)) / rate));
      EXPECT_TRUE(encoder->Encode(block.data(), rate / 10));
      while (encoder->GetPacket(&packet)) packets.emplace_back(reinterpret_cast<char*>(packet.data), packet.size);
    }
    // The result is not used. The second drain picks up packets that were not yet there after the
    // last block.
    encoder->HasPending();
    while (encoder->GetPacket(&packet)) packets.emplace_back(reinterpret_cast<char*>(packet.data), packet.size);
    return packets;
  }

  // Feeds the packets one at a time, reading after each: the samples.
  static bool Decode(LDecoderProgram* program, const std::vector<std::string>& packets, std::vector<int16_t>* pcm) {
    std::vector<uint8_t> out;
    pcm->clear();
    for (const std::string& p : packets) {
      // Stops at the first failure, leaving in pcm what was decoded before it. An empty reply is
      // no failure and adds nothing.
      if (!program->Write(Data(p), p.size()) || !program->Read(&out)) return false;
      const size_t at = pcm->size();
      pcm->resize(at + out.size() / 2);
      memcpy(pcm->data() + at, out.data(), out.size() / 2 * 2);
    }
    return true;
  }

  // The tone's frequency by its upward zero crossings on the first channel,
  // and its peak, over the middle of the sound.
  static void Measure(const std::vector<int16_t>& pcm, int channels, int rate, double* frequency, double* peak) {
    const size_t frames = pcm.size() / channels;
    // Uses the middle half, so that silence or a fade at either end does not count. At 48,000 Hz,
    // 1.5 s is 72,000 frames, of which 36,000 are measured; 750 crossings give 750 * 48,000 /
    // 36,000 = 1,000 Hz. At least two frames are needed, or the division below has nothing to
    // divide by.
    const size_t from = frames / 4, to = frames * 3 / 4;
    int crossings = 0;
    int top = 0;
    for (size_t i = from + 1; i < to; ++i) {
      const int16_t a = pcm[(i - 1) * channels], b = pcm[i * channels];
      if (a < 0 && b >= 0) ++crossings;
      // Widened to int first, because the positive of -32,768 does not fit in 16 bits.
      top = std::max(top, std::abs(int(b)));
    }
    *frequency = crossings * double(rate) / double(to - from);
    *peak = top / 32768.0;
  }

  ktest::KeptComponentsFolder components_;
};

// A second and a half of a tone through each encoder and back through the
// decoder program: every packet answered, the samples as long as the
// packets say, at the rate reported, and still the tone.
TEST_F(DecoderPrograms, DecodeWhatTheEncodersMake) {
  struct Case {
    const char* name;
    LDecoderProgramKind kind;
    int rate, channels;
    int frameSamples;  // samples per packet the decoder gives
  };
  const Case cases[] = {
      {"aacdec3 44.1 kHz stereo", L_DECODER_PROGRAM_AAC, 44100, 2, 1024},
      {"aacdec3 22.05 kHz mono: no doubled rate, mono to both sides", L_DECODER_PROGRAM_AAC, 22050, 1, 1024},
      {"aacdec3 48 kHz 5.1 mixed down", L_DECODER_PROGRAM_AAC, 48000, 6, 1024},
      {"a52dec3 48 kHz stereo", L_DECODER_PROGRAM_A52, 48000, 2, 1536},
      {"a52dec3 44.1 kHz mono", L_DECODER_PROGRAM_A52, 44100, 1, 1536},
      {"amrdec2", L_DECODER_PROGRAM_AMR, 8000, 1, 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> packets;
    std::unique_ptr<LDecoderProgram> program;
    const double frequency = c.kind == L_DECODER_PROGRAM_AMR ? 400 : 1000;
    if (c.kind == L_DECODER_PROGRAM_AAC) {
      // Starts as true, so the check passes only if the encoder's creator has cleared it.
      bool failed = true;
      std::unique_ptr<LProgramAudioEncoder> encoder(
          LProgramAudioEncoder::CreateAac(c.channels, c.rate, 128, true, &failed));
      ASSERT_FALSE(failed);
      packets = Encode(encoder.get(), c.rate, c.channels, 1.5, frequency);
      // Only the rate and the object type (2, AAC LC) are passed. The source's channel count is
      // not, and the output is two channels whatever the packets hold.
      program.reset(StartAacDecoderProgram(Program(L"aacdec3").c_str(), c.rate, 2));
    } else if (c.kind == L_DECODER_PROGRAM_A52) {
      LFfmpegAc3Encoder encoder(c.rate, c.channels, 192);
      ASSERT_TRUE(encoder.IsOpen());
      packets = Encode(&encoder, c.rate, c.channels, 1.5, frequency);
      program.reset(StartA52DecoderProgram(Program(L"a52dec3").c_str(), c.rate));
    } else {
      bool failed = true;
      std::unique_ptr<LProgramAudioEncoder> encoder(LProgramAudioEncoder::CreateAmr(12200, &failed));
      ASSERT_FALSE(failed);
      const std::vector<std::string> frames = Encode(encoder.get(), 8000, 1, 1.5, frequency);
      // Packets of up to seven frames, as a 3GP file holds them.
      for (size_t i = 0; i < frames.size(); i += 7) {
        std::string p;
        for (size_t j = i; j < frames.size() && j < i + 7; ++j) p += frames[j];
        packets.push_back(p);
      }
      program.reset(StartAmrDecoderProgram(Program(L"amrdec2").c_str()));
    }
    ASSERT_FALSE(packets.empty());
    ASSERT_NE(nullptr, program.get());
    EXPECT_EQ(c.rate, program->GetSampleRate());
    const int channels = program->GetChannels();
    EXPECT_EQ(c.kind == L_DECODER_PROGRAM_AMR ? 1 : 2, channels);
    std::vector<int16_t> pcm;
    ASSERT_TRUE(Decode(program.get(), packets, &pcm));
    // Counts sample frames, with the channels multiplied in afterwards. An AMR packet of seven
    // frames adds 7 * 160 = 1,120, while AAC and A52 add a fixed number for each packet.
    size_t expected = 0;
    for (const std::string& p : packets)
      expected += c.kind == L_DECODER_PROGRAM_AMR ? size_t(CountAmrFrames(Data(p), p.size())) * 160
                                                  : size_t(c.frameSamples);
    EXPECT_EQ(expected * channels, pcm.size());
    double measured = 0, peak = 0;
    Measure(pcm, channels, c.rate, &measured, &peak);
    EXPECT_NEAR(frequency, measured, frequency * 0.02);
    if (c.channels <= 2) {
      EXPECT_NEAR(0.5, peak, 0.08);
    } else {
      EXPECT_GT(peak, 0.2);  // the mix-down lowers the level
    }
    if (channels == 2 && c.channels == 1) {
      bool same = true;
      // Samples are interleaved left and right, so each pair must hold two equal values.
      for (size_t i = 0; i + 1 < pcm.size(); i += 2) same = same && pcm[i] == pcm[i + 1];
      EXPECT_TRUE(same) << "mono goes to both sides unchanged";
    }
  }
}

// An AAC stream whose samples carry another rate than declared still comes
// at the declared rate: the program and its caller agree on every sample.
TEST_F(DecoderPrograms, AacComesAtTheRateTheCallerWasGiven) {
  bool failed = true;
  std::unique_ptr<LProgramAudioEncoder> encoder(LProgramAudioEncoder::CreateAac(2, 24000, 96, true, &failed));
  ASSERT_FALSE(failed);
  const std::vector<std::string> packets = Encode(encoder.get(), 24000, 2, 1.5, 1000);
  // Told 48,000 Hz with SBR: the core runs at 24,000 and the SBR the
  // packets lack is made up by converting the rate.
  std::unique_ptr<LDecoderProgram> program(StartAacDecoderProgram(Program(L"aacdec3").c_str(), 48000, 5));
  ASSERT_NE(nullptr, program.get());
  EXPECT_EQ(48000, program->GetSampleRate());
  std::vector<int16_t> pcm;
  ASSERT_TRUE(Decode(program.get(), packets, &pcm));
  const double frames = double(pcm.size()) / 2;
  // A core packet of 1,024 samples at 24,000 Hz lasts as long as 2,048 at 48,000. The 64 frames of
  // leeway are for the whole stream, not for each packet.
  EXPECT_NEAR(double(packets.size()) * 2048, frames, 64);
  double frequency = 0, peak = 0;
  Measure(pcm, 2, 48000, &frequency, &peak);
  // The pitch shows that the rate was really converted. Samples merely relabelled as 48,000 Hz
  // would measure near 2,000.
  EXPECT_NEAR(1000, frequency, 20);
}

// Sound that comes back faster than the small pipes of "amrdec2" hold,
// while more packets are still going in: neither side waits for the other.
TEST_F(DecoderPrograms, LongAmrPacketsThroughSmallPipesDoNotStall) {
  bool failed = true;
  std::unique_ptr<LProgramAudioEncoder> encoder(LProgramAudioEncoder::CreateAmr(12200, &failed));
  ASSERT_FALSE(failed);
  const std::vector<std::string> frames = Encode(encoder.get(), 8000, 1, 10, 300);
  std::string big;
  for (const std::string& f : frames) big += f;
  ASSERT_GT(big.size(), 8u * L_AMR_DECODER_INPUT_PIPE_BYTES);
  std::unique_ptr<LDecoderProgram> program(StartAmrDecoderProgram(Program(L"amrdec2").c_str()));
  ASSERT_NE(nullptr, program.get());
  std::vector<uint8_t> out;
  // Both writes come before any read, so the client has to keep taking samples while it still has
  // packets to send. The one read then returns the sound of both: 320 bytes for each frame, twice
  // over.
  ASSERT_TRUE(program->Write(Data(big), big.size()));
  ASSERT_TRUE(program->Write(Data(big), big.size()));
  ASSERT_TRUE(program->Read(&out));
  EXPECT_EQ(2 * frames.size() * 320, out.size());
}

// Programs that end at once, speak first, stall, or answer out of step give
// a clear failure in bounded time, and closing them never hangs.
TEST_F(DecoderPrograms, MisbehavingProgramsFailWithoutHanging) {
  wchar_t fake[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"KESTROVA_FAKE_DECODER", fake, MAX_PATH), 0u);
  // The variable may hold the path with forward slashes; they are changed before the path goes
  // into a command line.
  for (wchar_t* p = fake; *p; ++p)
    if (*p == L'/') *p = L'\\';
  struct Case {
    const wchar_t* mode;
    LDecoderProgramKind kind;
    size_t packetBytes;  // 20,000 bytes are more than the input pipes hold
  };
  const Case cases[] = {
      {L"exit", L_DECODER_PROGRAM_AAC, 20000}, {L"exit", L_DECODER_PROGRAM_A52, 300},
      {L"print", L_DECODER_PROGRAM_AAC, 300},  {L"stall", L_DECODER_PROGRAM_AAC, 20000},
      {L"stall", L_DECODER_PROGRAM_A52, 300},  {L"stall", L_DECODER_PROGRAM_AMR, 20000},
      {L"silent", L_DECODER_PROGRAM_A52, 300}, {L"huge", L_DECODER_PROGRAM_AAC, 300},
      {L"once", L_DECODER_PROGRAM_A52, 300},   {L"chatter", L_DECODER_PROGRAM_AAC, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode, c.mode + wcslen(c.mode)) + " kind " + std::to_string(int(c.kind)));
    // Set before the start, because a new process gets its copy of the environment when it is
    // created.
    SetEnvironmentVariableW(L"KESTROVA_FAKE_DECODER_MODE", c.mode);
    const std::string packet(c.packetBytes, '\x3c');
    {
      // The client lives only in this inner block, so each case also closes a misbehaving program
      // before the next mode is set.
      std::unique_ptr<LDecoderProgram> program(c.kind == L_DECODER_PROGRAM_AAC ? StartAacDecoderProgram(fake, 44100, 2)
                                               : c.kind == L_DECODER_PROGRAM_A52 ? StartA52DecoderProgram(fake, 48000)
                                                                                 : StartAmrDecoderProgram(fake));
      // A start that gives null is accepted too, for a program that is found out that early. When
      // there is a client, it must fail within the ten packets.
      if (program) {
        program->SetReplyWait(1500);
        std::vector<uint8_t> out;
        bool ok = true;
        // A program that answers without reading is found out once its
        // input pipe is full: well within ten packets.
        for (int i = 0; i < 10 && ok; ++i) ok = program->Write(Data(packet), packet.size()) && program->Read(&out);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(program->Failed());
      }
    }
  }
  const std::string packet(20000, '\x3c');
  // The fake that answers properly works through the same client.
  SetEnvironmentVariableW(L"KESTROVA_FAKE_DECODER_MODE", L"echo");
  std::unique_ptr<LDecoderProgram> echo(StartA52DecoderProgram(fake, 48000));
  ASSERT_NE(nullptr, echo.get());
  std::vector<uint8_t> out;
  // Two packets of 20,000 bytes are sent before the read, which must join both replies in order.
  ASSERT_TRUE(echo->Write(Data(packet), packet.size()));
  ASSERT_TRUE(echo->Write(Data(packet), packet.size()));
  ASSERT_TRUE(echo->Read(&out));
  EXPECT_EQ(packet + packet, std::string(out.begin(), out.end()));
  // A null value removes the variable, so the mode does not carry over to later tests in this
  // process.
  SetEnvironmentVariableW(L"KESTROVA_FAKE_DECODER_MODE", nullptr);
}

// Damaged packets: the programs answer every one (possibly with nothing)
// and keep decoding; AMR answers every whole frame with its samples.
TEST_F(DecoderPrograms, DamagedPacketsNeitherCrashNorStall) {
  struct Case {
    const char* name;
    LDecoderProgramKind kind;
  };
  const Case cases[] = {{"aacdec3", L_DECODER_PROGRAM_AAC},
                        {"a52dec3", L_DECODER_PROGRAM_A52},
                        {"amrdec2", L_DECODER_PROGRAM_AMR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> packets;
    std::unique_ptr<LDecoderProgram> program;
    if (c.kind == L_DECODER_PROGRAM_AAC) {
      bool failed = true;
      std::unique_ptr<LProgramAudioEncoder> encoder(LProgramAudioEncoder::CreateAac(2, 44100, 128, true, &failed));
      ASSERT_FALSE(failed);
      packets = Encode(encoder.get(), 44100, 2, 1, 700);
      program.reset(StartAacDecoderProgram(Program(L"aacdec3").c_str(), 44100, 2));
    } else if (c.kind == L_DECODER_PROGRAM_A52) {
      LFfmpegAc3Encoder encoder(48000, 2, 192);
      packets = Encode(&encoder, 48000, 2, 1, 700);
      program.reset(StartA52DecoderProgram(Program(L"a52dec3").c_str(), 48000));
    } else {
      bool failed = true;
      std::unique_ptr<LProgramAudioEncoder> encoder(LProgramAudioEncoder::CreateAmr(7950, &failed));
      ASSERT_FALSE(failed);
      packets = Encode(encoder.get(), 8000, 1, 1, 700);
      program.reset(StartAmrDecoderProgram(Program(L"amrdec2").c_str()));
    }
    ASSERT_NE(nullptr, program.get());
    ASSERT_FALSE(packets.empty());
    // The fixed seed makes the choices repeat from run to run, so the round number in a failure
    // message leads back to the same damage.
    std::mt19937 random(7);
    std::vector<uint8_t> out;
    for (int round = 0; round < 400; ++round) {
      std::string p = packets[random() % packets.size()];
      // The kinds of damage take turns, 80 rounds each. Since whole packets come round every fifth
      // time, the program has to recover while damage continues.
      switch (round % 5) {
        case 0:  // bytes changed
          for (int k = 0; k < 4; ++k) p[random() % p.size()] = char(random());
          break;
        case 1:  // cut
          // The new length runs from 0 to one less than the old, so empty packets are tried as
          // well.
          p.resize(random() % p.size());
          break;
        case 2:  // noise
          for (char& ch : p) ch = char(random());
          break;
        case 3:  // two joined
          p += packets[random() % packets.size()];
          break;
        default:  // whole
          break;
      }
      ASSERT_TRUE(program->Write(Data(p), p.size())) << "round " << round;
      ASSERT_TRUE(program->Read(&out)) << "round " << round;
      if (c.kind == L_DECODER_PROGRAM_AMR) {
        // The count is taken from the damaged bytes, as a changed header changes where the frames
        // lie. A cut last frame adds nothing.
        EXPECT_EQ(size_t(CountAmrFrames(Data(p), p.size())) * 320, out.size()) << "round " << round;
      } else {
        // The size cannot be foretold for damaged AAC and A52, so only a ceiling is checked:
        // 32,768 bytes, or 8,192 frames of 16-bit stereo.
        EXPECT_LE(out.size(), 4u * 2 * 2048 * 2) << "round " << round;
      }
    }
    // Whole packets still decode afterwards.
    std::vector<int16_t> pcm;
    // Uses the same running program, not a fresh one, so lasting harm from the damaged rounds
    // would show here.
    ASSERT_TRUE(Decode(program.get(), packets, &pcm));
    EXPECT_GT(pcm.size(), 0u);
  }
}

}  // namespace
