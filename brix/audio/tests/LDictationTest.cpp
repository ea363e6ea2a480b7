// Dictation recordings: Blowfish against the published vectors, DCT files
// written here field by field (plain and enciphered, every version), the DS2
// block walk against the decoder fed frame by frame, and DVS decoding
// through a stand-in "dvsdec2" library that answers every code.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KGuardedHeap.h"
#include "KRecordingCheck.h"
#include "KTestSupport.h"
#include "audio/LDictation.h"
#include "audio/LWavFile.h"
#include "gen/LFile.h"
#include "product/LComponents.h"

namespace {

// Takes two digits at a time, so "4ef9" gives the bytes 4e and f9. A lone last digit is dropped,
// and an empty text gives an empty string.
std::string Hex(const char* hex) {
  std::string bytes;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) bytes += char(std::stoi(std::string(hex + i, 2), nullptr, 16));
  return bytes;
}

// A file that cannot be read is recorded as a failure but does not stop the test, which goes on
// with whatever bytes came back.
std::string DataBytes(const wchar_t* name) {
  std::string bytes;
  EXPECT_TRUE(ktest::ReadFileBytes(ktest::DataPath(std::wstring(L"dictation\\") + name), &bytes)) << name;
  return bytes;
}

// ---------------------------------------------------------------------------
// Blowfish

TEST(Blowfish, PublishedVectorsEncipherAndDecipher) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
      {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
      {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
      {"7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b"},
      {"0131d9619dc1376e", "5cd54ca83def57da", "b1b8cc0b250f09a0"},
  };
  for (const Case& c : cases) {
    const std::string key = Hex(c.key);
    BlowfishContext context;
    BlowfishInitBytes(reinterpret_cast<const uint8_t*>(key.data()), key.size(), &context);
    // Two blocks and a 3-byte tail that no block covers.
    std::string data = Hex(c.plain) + Hex(c.plain) + "xyz";
    // The length is 19 bytes, of which 16 are enciphered. Two equal plain blocks must give two
    // equal cipher blocks: each block stands alone, with no chaining between them, and the tail
    // comes through unchanged.
    BlowfishEncipher(&context, reinterpret_cast<uint8_t*>(data.data()), data.size());
    EXPECT_EQ(data, Hex(c.cipher) + Hex(c.cipher) + "xyz") << c.key;
    // Deciphers with the context used for enciphering, so the first call must leave the key
    // schedule as it was.
    BlowfishDecipher(&context, reinterpret_cast<uint8_t*>(data.data()), data.size());
    EXPECT_EQ(data, Hex(c.plain) + Hex(c.plain) + "xyz") << c.key;
  }
}

// The keys are wide texts here, but the vectors are those for the same letters as single bytes.
// Feeding in two bytes a character would give other cipher texts.
TEST(Blowfish, KeyTextsAreKeyedByTheirBytes) {
  struct Case {
    const wchar_t* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {L"abcdefghijklmnopqrstuvwxyz", "424c4f5746495348", "324ed0fef413a203"},
      {L"Who is John Galt?", "fedcba9876543210", "cc91732b8022f684"},
  };
  for (const Case& c : cases) {
    BlowfishContext context;
    BlowfishInit(c.key, &context);
    std::string data = Hex(c.plain);
    BlowfishEncipher(&context, reinterpret_cast<uint8_t*>(data.data()), data.size());
    EXPECT_EQ(data, Hex(c.cipher));
  }
  // A single byte can tell only 256 keys apart, so some wrong keys have the same check byte as the
  // right one. The test picks two that do not.
  EXPECT_NE(DctKeyCheckByte(L"secret"), DctKeyCheckByte(L"Secret")) << "the check byte tells these keys apart";
}

// ---------------------------------------------------------------------------
// DCT files, written here field by field.

struct DctPlan {
  // A plan describes one file for BuildDct. With its defaults the sizes and counts stored are the
  // real ones; the fields that override them make files that contradict themselves.
  uint16_t version = 3;
  // Extra flags only: BuildDct adds those for enciphering and attachments by itself.
  uint32_t flags = 0;
  std::wstring key;            // sets the enciphered flag and enciphers the blocks
  std::string extension;       // version 4
  // Wider than the 32-bit field it fills, so that -1 can mean "not set" while 0xFFFFFFF9 is still
  // a value that can be stored.
  int64_t extensionSize = -1;  // stored instead of the real size when set
  std::string notes;
  std::vector<std::pair<std::string, std::string>> attachments;
  // The bytes of one whole WAV file per channel.
  std::vector<std::string> channels;
  int channelCount = -1;  // stored instead of the real count when set
  // Added to the length field alone; the bytes of the file stay as they are.
  int64_t lengthDelta = 0;
  uint32_t lastChannelSizeExtra = 0;  // a channel size reaching past the end
};

// Lowest byte first: 0x11223344 is stored as 44 33 22 11.
void PutU32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) *s += char(v >> (8 * i));
}

// Some texts are empty on purpose, so a length byte of 0 in the middle of the list is read too.
// The tests look at the first and the last: a slip anywhere between them would move the last.
const char* const kDctTexts[L_DCT_TEXT_COUNT] = {"Ann Author", "Job 7",    "Work",   "", "Dept", "x",
                                                 "",           "Priority", "Typist", "", "Last"};

// The order of the statements is the file layout, so a line moved here changes the format. Sizes,
// names and texts are in the clear; the extension, notes, attachments and channels go through
// block.
std::string BuildDct(const DctPlan& plan) {
  const bool cipher = !plan.key.empty();
  BlowfishContext context;
  if (cipher) BlowfishInit(plan.key.c_str(), &context);
  auto block = [&](const std::string& bytes) {
    std::string b = bytes;
    if (cipher) {
      // Blowfish works on 8 bytes at a time, so 13 bytes are padded to 16 and 17 to 24. The size
      // stored beside a block is the one before padding, and a reader has to round it up to find
      // the next field and cut the result back.
      b.resize((b.size() + 7) / 8 * 8, '\0');
      BlowfishEncipher(&context, reinterpret_cast<uint8_t*>(b.data()), b.size());
    }
    return b;
  };
  std::string s;
  s += char(plan.version);
  s += char(plan.version >> 8);
  PutU32(&s, 0);  // the length, set at the end
  PutU32(&s, plan.flags | (cipher ? uint32_t(L_DCT_ENCIPHERED) : 0u) | (plan.attachments.empty() ? 0u : uint32_t(L_DCT_ATTACHMENTS)));
  PutU32(&s, 0x11111111);
  PutU32(&s, 0x22222222);
  // Present in enciphered files only, so everything after it lies one byte further on than in a
  // plain file.
  if (cipher) s += char(DctKeyCheckByte(plan.key.c_str()));
  if (plan.version == 4) {
    PutU32(&s, uint32_t(plan.extensionSize >= 0 ? plan.extensionSize : int64_t(plan.extension.size())));
    s += block(plan.extension);
  }
  PutU32(&s, 0x33333333);
  for (const char* text : kDctTexts) {
    // The length is a single byte, so a text here may have at most 255 characters.
    s += char(strlen(text));
    s += text;
  }
  s += char(0x5A);
  PutU32(&s, uint32_t(plan.notes.size()));
  s += block(plan.notes);
  if (!plan.attachments.empty()) {
    s += char(plan.attachments.size());
    for (const auto& [name, bytes] : plan.attachments) {
      s += char(name.size());
      s += name;
      PutU32(&s, uint32_t(bytes.size()));
      s += block(bytes);
    }
  }
  if (!(plan.flags & L_DCT_NO_AUDIO)) {
    s += char(plan.channelCount >= 0 ? plan.channelCount : int(plan.channels.size()));
    for (size_t i = 0; i < plan.channels.size(); ++i) {
      // Only the last channel gets the extra size: there is no data after it, so the size leads
      // past the end of the file.
      const uint32_t extra = i + 1 == plan.channels.size() ? plan.lastChannelSizeExtra : 0;
      // Version 0 stores no size, so a reader can tell where the channel ends only by the end of
      // the file.
      if (plan.version > 0) PutU32(&s, uint32_t(plan.channels[i].size()) + extra);
      s += block(plan.channels[i]);
    }
  }
  const uint32_t length = uint32_t(int64_t(s.size()) + plan.lengthDelta);
  // Fills in the placeholder at offset 2, behind the two version bytes. The length counts the
  // whole file, header included.
  for (int i = 0; i < 4; ++i) s[size_t(2 + i)] = char(length >> (8 * i));
  return s;
}

DctPlan FullPlan(uint16_t version, const std::wstring& key) {
  DctPlan plan;
  plan.version = version;
  plan.key = key;
  plan.extension = version == 4 ? "extension" : "";
  // All three kinds of line end, which the reader has to bring to one.
  plan.notes = "first\nsecond\rthird\r\nend";
  // 13 and 17 bytes, neither a multiple of 8, so padding left on by the reader would show.
  plan.attachments = {{"memo.txt", "thirteen byte"}, {"b", std::string(17, '\x7f')}};
  plan.channels = {DataBytes(L"tiny.wav")};
  return plan;
}

struct DctRead {
  LResult result;
  DctHeader header;
  std::vector<std::wstring> errors;
};

// Reads through a real file in a folder that is gone on return, so the result carries the header
// and the errors by value. The request only points at the path, which therefore has to outlive the
// call.
DctRead ReadDct(const std::string& bytes, const std::wstring& key = L"") {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"file.dct");
  EXPECT_TRUE(ktest::WriteFileBytes(path, bytes));
  DctReadRequest request;
  request.path = path.c_str();
  wcsncpy(request.key, key.c_str(), 259);
  ktest::RecordingCheck check;
  const LResult result = ReadDctFile(request, check);
  return {result, request.header, check.errors};
}

TEST(DctFile, RefusedFilesGiveTheirTexts) {
  struct Case {
    const char* what;
    DctPlan plan;
    const wchar_t* key;
    const wchar_t* text;
    // How far the key check got before the refusal; 0 in the rows for plain files.
    uint8_t state;
    uint8_t openStatus = L_STREAM_FORMAT_DEFAULTED;  // opened without a key
  };
  DctPlan plain = FullPlan(3, L"");
  DctPlan locked4 = FullPlan(4, L"right key");
  DctPlan locked3 = FullPlan(3, L"right key");
  // Takes the plan by value, so a row changes its own copy and has just one defect against the
  // full file.
  auto with = [](DctPlan p, auto change) {
    change(p);
    return p;
  };
  const Case cases[] = {
      {"version 5", with(plain, [](DctPlan& p) { p.version = 5; }), L"", L"Unsupported DCT file format version", 0},
      {"length one byte short", with(plain, [](DctPlan& p) { p.lengthDelta = -1; }), L"", L"Invalid file length", 0},
      {"length one byte long", with(plain, [](DctPlan& p) { p.lengthDelta = 1; }), L"", L"Invalid file length", 0},
      {"wrong key", locked3, L"wrong key", L"Decryption key is incorrect", L_DCT_WRONG_KEY, L_STREAM_ENCIPHERED},
      {"extension block of a locked file", locked4, L"",
       L"Attempting to skip extensible data in an encrypted dictation without the correct decryption key", L_DCT_LOCKED,
       L_STREAM_ENCIPHERED},
      {"no channels", with(plain, [](DctPlan& p) { p.channels.clear(); }), L"", L"File contains no audio channels", 0},
      {"33 channels", with(plain, [](DctPlan& p) { p.channelCount = 33; }), L"",
       L"File contains too many audio channels", 0},
      {"channel size past the end", with(plain, [](DctPlan& p) { p.lastChannelSizeExtra = 1; }), L"",
       L"File read failed", 0},
      {"extension block past the end (enciphered: rounded up beyond 32 bits)",
       with(FullPlan(4, L"right key"), [](DctPlan& p) { p.extensionSize = 0xFFFFFFF9; }), L"right key",
       L"File read failed", L_DCT_UNLOCKED, L_STREAM_ENCIPHERED},
      {"a second channel missing", with(plain, [](DctPlan& p) { p.channelCount = 2; }), L"", L"File read failed", 0},
  };
  // The size 0xFFFFFFF9 rounded up to a multiple of 8 is 0x100000000, which is 0 in 32 bits; such
  // a wrap would make the block look empty instead of too long. The row with 33 channels holds
  // only one, so it is refused by the count alone.
  for (const Case& c : cases) {
    const std::string bytes = BuildDct(c.plan);
    const DctRead read = ReadDct(bytes, c.key);
    EXPECT_EQ(read.result, L_FAILED) << c.what;
    // Exactly one text, so a failure is not reported a second time on the way out.
    EXPECT_EQ(read.errors, std::vector<std::wstring>{c.text}) << c.what;
    EXPECT_EQ(read.header.cipherState, c.state) << c.what;

    ktest::TempDir dir;
    ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"x.dct"), bytes));
    ktest::RecordingCheck check;
    // OpenDctFile takes no key. Locked files thus give the enciphered status here, even in the row
    // where the right key was used above.
    EXPECT_EQ(OpenDctFile(dir.File(L"x.dct").c_str(), check)->Status(), c.openStatus) << c.what;
  }
}

// Builds the same content in each version and expects the same header back, apart from what the
// version itself changes.
TEST(DctFile, DetailsNotesAttachmentsAndChannelsOfEveryVersion) {
  struct Case {
    uint16_t version;
    const wchar_t* key;
    uint8_t state;
  } cases[] = {{0, L"", L_DCT_PLAIN},
               {1, L"", L_DCT_PLAIN},
               {2, L"", L_DCT_PLAIN},
               {2, L"key two", L_DCT_UNLOCKED},
               {3, L"Schlüssel", L_DCT_UNLOCKED},
               {4, L"", L_DCT_PLAIN},
               {4, L"key four", L_DCT_UNLOCKED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " key " << (c.key[0] ? "given" : "none"));
    const DctPlan plan = FullPlan(c.version, c.key);
    const DctRead read = ReadDct(BuildDct(plan), c.key);
    ASSERT_EQ(read.result, L_DONE) << (read.errors.empty() ? L"" : read.errors[0]);
    const DctHeader& h = read.header;
    EXPECT_EQ(h.cipherState, c.state);
    EXPECT_EQ(h.version, c.version);
    EXPECT_EQ(h.values[0], 0x11111111u);
    EXPECT_EQ(h.values[1], 0x22222222u);
    EXPECT_EQ(h.value, 0x33333333u);
    EXPECT_EQ(h.byte, 0x5A);
    EXPECT_EQ(h.texts[0], L"Ann Author");
    EXPECT_EQ(h.texts[10], L"Last");
    // A lone line feed and a lone carriage return both become a pair, and the pair already there
    // is not doubled.
    EXPECT_EQ(h.notes, L"first\r\nsecond\r\nthird\r\nend");
    ASSERT_EQ(h.attachments.size(), 2u);
    // Below version 3 the reader puts "Attachment" and a number counted from 1 before the stored
    // name.
    EXPECT_EQ(h.attachments[0].name, c.version < 3 ? L"Attachment1memo.txt" : L"memo.txt");
    EXPECT_EQ(h.attachments[1].name, c.version < 3 ? L"Attachment2b" : L"b");
    // For enciphered files this also shows that the three bytes of padding were cut off.
    EXPECT_EQ(std::string(h.attachments[0].bytes.begin(), h.attachments[0].bytes.end()), "thirteen byte");
    EXPECT_EQ(h.attachments[1].bytes, std::vector<uint8_t>(17, 0x7f));
    ASSERT_EQ(h.channels.size(), 1u);
    EXPECT_EQ(std::string(h.channels[0].bytes.begin(), h.channels[0].bytes.end()), plan.channels[0]);
  }
}

TEST(DctFile, EncipheredWithoutKeyIsReadUpToTheAudioAndGivesStatus6) {
  const std::string bytes = BuildDct(FullPlan(3, L"their key"));
  const DctRead read = ReadDct(bytes);
  // A missing key is no failure here: reading stops at the first enciphered block and keeps what
  // came before. In version 4 that block is the extension, ahead of the details, which is why the
  // same case is refused in the test above.
  EXPECT_EQ(read.result, L_DONE);
  EXPECT_EQ(read.header.cipherState, L_DCT_LOCKED);
  EXPECT_EQ(read.header.texts[0], L"Ann Author") << "the details are not enciphered";
  EXPECT_TRUE(read.header.notes.empty());
  EXPECT_TRUE(read.header.channels.empty());

  ktest::TempDir dir;
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"locked.dct"), bytes));
  ktest::RecordingCheck check;
  EXPECT_EQ(OpenDctFile(dir.File(L"locked.dct").c_str(), check)->Status(), L_STREAM_ENCIPHERED);
}

// Reads the whole stream with one call from where it stands, so callers pass a stream that has
// just been opened. An empty stream is not read at all.
std::vector<float> ReadDictation(LSampleStreamRef& s) {
  std::vector<float> samples(size_t(s->GetLength()) * size_t(s->Channels()));
  if (!samples.empty()) s->Read(samples.data(), s->GetLength());
  return samples;
}

// Points the process's temporary folder (TMP and TEMP) at a folder of the
// test's own while it lives: the test programs of other modules run beside
// this one and make temporary files of the same names in the shared one.
class OwnTempFolder {
 public:
  explicit OwnTempFolder(const std::wstring& folder) {
    for (int i = 0; i < 2; ++i) {
      wchar_t value[MAX_PATH];
      const DWORD n = GetEnvironmentVariableW(kNames[i], value, MAX_PATH);
      // 0 means the variable is unset or empty, and MAX_PATH or more means that the text did not
      // fit and value does not hold it.
      had_[i] = n > 0 && n < MAX_PATH;
      if (had_[i]) old_[i] = value;
      // Both are set because Windows looks at TMP before TEMP when asked for the temporary folder.
      SetEnvironmentVariableW(kNames[i], folder.c_str());
    }
  }
  ~OwnTempFolder() {
    // A null value removes the variable, which puts back the state of one that was not there.
    for (int i = 0; i < 2; ++i) SetEnvironmentVariableW(kNames[i], had_[i] ? old_[i].c_str() : nullptr);
  }
  // A copy would put the old values back a second time, and too early.
  OwnTempFolder(const OwnTempFolder&) = delete;
  OwnTempFolder& operator=(const OwnTempFolder&) = delete;

 private:
  static constexpr const wchar_t* kNames[2] = {L"TMP", L"TEMP"};
  std::wstring old_[2];
  bool had_[2] = {false, false};
};

int CountTempFiles(const wchar_t* pattern) {
  // The folder comes back with its closing backslash, so the pattern can be added directly.
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((std::wstring(folder) + pattern).c_str(), &data);
  // No match is reported as an invalid handle, which here means a count of 0 and leaves nothing to
  // close.
  if (find == INVALID_HANDLE_VALUE) return 0;
  int n = 0;
  // The first match came with FindFirstFileW, so it is counted before the next is asked for.
  do ++n;
  while (FindNextFileW(find, &data));
  FindClose(find);
  return n;
}

TEST(DctFile, ChannelsOfDifferentRatesMakeOneStreamAtTheHighestRate) {
  ktest::TempDir dir;
  OwnTempFolder temp(dir.Path());
  // Later counts are compared with this one, so a file left over from before cannot upset them.
  const int tempFilesBefore = CountTempFiles(L"dct*.tmp");
  {
    DctPlan plan;
    // The two files have different rates, so the stream has to choose one and convert the other
    // channel to it.
    plan.channels = {DataBytes(L"ch8000.wav"), DataBytes(L"ch11025.wav")};
    ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"two.dct"), BuildDct(plan)));
    ktest::RecordingCheck check;
    LSampleStreamRef s = OpenDctFile(dir.File(L"two.dct").c_str(), check);
    ASSERT_EQ(s->Status(), L_STREAM_GOOD);
    EXPECT_EQ(s->Rate(), 11025);
    EXPECT_EQ(s->Channels(), 2);
    // Both channels last 0.1 s: the 8,000 Hz one is brought to 11,025 Hz.
    EXPECT_NEAR(s->GetLength(), 1102, 2);
    const std::vector<float> all = ReadDictation(s);
    // Each channel carries its tone from start to end.
    for (int c = 0; c < 2; ++c) {
      for (int part = 0; part < 4; ++part) {
        double energy = 0;
        // Four parts of 250 frames cover the first 1,000 of about 1,102. A resampled channel that
        // stopped early or began late would have a part with hardly any energy.
        const int from = part * 250, to = from + 250;
        for (int i = from; i < to; ++i) energy += double(all[size_t(i) * 2 + c]) * all[size_t(i) * 2 + c];
        EXPECT_GT(std::sqrt(energy / 250), 0.2) << "channel " << c << " quarter " << part;
      }
    }
    s->Seek(500);
    EXPECT_EQ(s->GetPosition(), 500);
    // One temporary file per channel, both there for as long as the stream lives. The inner block
    // ends the stream so that the next count can see them gone.
    EXPECT_EQ(CountTempFiles(L"dct*.tmp"), tempFilesBefore + 2);
  }
  EXPECT_EQ(CountTempFiles(L"dct*.tmp"), tempFilesBefore) << "the channels' temporary files go with the stream";

  // One stereo channel file: the stream is that file's.
  DctPlan plan;
  plan.channels = {DataBytes(L"stereo.wav")};
  ktest::RecordingCheck check;
  {
    ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"one.dct"), BuildDct(plan)));
    ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"one.wav"), plan.channels[0]));
    LSampleStreamRef s = OpenDctFile(dir.File(L"one.dct").c_str(), check);
    // The same bytes opened as a plain WAV file serve as the reference, so every sample is
    // compared and not only the format.
    LSampleStreamRef wav = OpenWavFile(dir.File(L"one.wav").c_str());
    ASSERT_EQ(s->Status(), L_STREAM_GOOD);
    EXPECT_EQ(s->Channels(), 2);
    EXPECT_EQ(s->Rate(), 11025);
    EXPECT_EQ(ReadDictation(s), ReadDictation(wav));
  }

  // A channel that is no WAV file.
  plan.channels = {"not a wave file at all"};
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"bad.dct"), BuildDct(plan)));
  // The stream returned here is a temporary that ends with the statement, so the count below also
  // shows that a failed open leaves no file behind.
  EXPECT_EQ(OpenDctFile(dir.File(L"bad.dct").c_str(), check)->Status(), L_STREAM_UPSTREAM_BAD);
  EXPECT_EQ(CountTempFiles(L"dct*.tmp"), tempFilesBefore);
}

// The import copies each channel into its temporary file a piece at a time
// and skips the notes and attachments: a file of 40 MB (a channel of 24 MB,
// an attachment of 12 MB, notes of 4 MB) opens and reads with no block of
// memory above 1 MiB (the guarded heap refuses larger ones).
TEST(DctFile, ImportHoldsNoChannelOrAttachmentWhole) {
  ktest::TempDir dir;
  OwnTempFolder temp(dir.Path());
  // 12 x 2^20 frames of two bytes make 24 MiB of sound.
  const uint32_t frames = 12u << 20;
  std::string wav = "RIFF";
  // The RIFF size leaves out its own 8 bytes: 36 bytes of header follow it, then the data.
  PutU32(&wav, 36 + 2 * frames);
  wav += "WAVEfmt ";
  PutU32(&wav, 16);
  // Each number packs two 16-bit fields or holds one of 32 bits: PCM and one channel, 44,100
  // frames a second, 88,200 bytes a second, then 2 bytes a frame and 16 bits a sample.
  for (uint32_t v : {0x00010001u, 44100u, 88200u, 0x00100002u}) PutU32(&wav, v);
  wav += "data";
  PutU32(&wav, 2 * frames);
  const size_t header = wav.size();
  wav.resize(header + 2 * size_t(frames));
  for (uint32_t i = 0; i < frames; ++i) {
    // The sample follows from the frame number, wrapping at 16 bits, so the end of the file can be
    // checked without keeping a copy to compare with.
    const uint16_t v = uint16_t(i * 7);
    wav[header + 2 * i] = char(v);
    wav[header + 2 * i + 1] = char(v >> 8);
  }
  DctPlan plan;
  plan.notes = std::string(size_t(4) << 20, 'n');
  plan.attachments = {{"big.bin", std::string(size_t(12) << 20, 'a')}};
  plan.channels = {wav};
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"big.dct"), BuildDct(plan)));
  const int tempFilesBefore = CountTempFiles(L"dct*.tmp");
  // A refused block might be handled quietly inside the reader, so the count of refusals is
  // compared as well as the outcome.
  const uint64_t refusedBefore = ktest::GetGuardedHeapCounts().refused;
  {
    // The limit begins only now, because building the file above needs far larger blocks.
    ktest::GuardedHeapScope heap(size_t(1) << 20);
    ktest::RecordingCheck check;
    LSampleStreamRef s = OpenDctFile(dir.File(L"big.dct").c_str(), check);
    ASSERT_EQ(s->Status(), L_STREAM_GOOD);
    ASSERT_EQ(s->GetLength(), int32_t(frames));
    // The last 1,000 frames, so the check reaches the end of the copied channel.
    const int32_t at = int32_t(frames) - 1000;
    s->Seek(at);
    std::vector<float> tail(1000);
    s->Read(tail.data(), 1000);
    for (int i = 0; i < 1000; ++i) {
      ASSERT_NEAR(tail[size_t(i)], float(int16_t(uint16_t((at + i) * 7))) / 32767.0f, 1e-6) << "frame " << at + i;
    }
  }
  EXPECT_EQ(ktest::GetGuardedHeapCounts().refused, refusedBefore);
  EXPECT_EQ(CountTempFiles(L"dct*.tmp"), tempFilesBefore);

  // Enciphered channels are deciphered piece by piece and cut to their size.
  DctPlan locked = FullPlan(3, L"their key");
  // 200,003 bytes is 3 more than a multiple of 8, so the enciphered channel takes 200,008 and the
  // copy must lose the last 5. A second channel follows, so its start depends on the same
  // rounding.
  locked.channels = {wav.substr(0, 200000 + 3), DataBytes(L"tiny.wav")};
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"locked.dct"), BuildDct(locked)));
  const std::wstring path = dir.File(L"locked.dct");
  DctReadRequest request;
  request.path = path.c_str();
  wcsncpy(request.key, L"their key", 259);
  // Importing leaves the notes empty and gives each channel as the path of a temporary file, with
  // its bytes field empty.
  request.importing = true;
  ktest::RecordingCheck check;
  ASSERT_EQ(ReadDctFile(request, check), L_DONE);
  EXPECT_TRUE(request.header.notes.empty());
  ASSERT_EQ(request.header.channels.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    std::string copied;
    EXPECT_TRUE(ktest::ReadFileBytes(request.header.channels[i].path, &copied));
    EXPECT_EQ(copied, locked.channels[i]) << "channel " << i;
    EXPECT_TRUE(request.header.channels[i].bytes.empty());
    // No stream was made from this request, so nobody else removes the channel files.
    DeleteFileW(request.header.channels[i].path.c_str());
  }
}

// Damaged copies of a plain and an enciphered file: refused, or read whole;
// never a read past a buffer (the guarded heap).
TEST(DctFile, DamagedFilesReadOrFailCleanly) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"damaged.dct");
  // The first inputs of each run are read from a file, and from memory as
  // well, which must give the same; the rest from memory alone.
  size_t inputs = 0;
  auto read = [&](const std::string& bytes) {
    ktest::RecordingCheck check;
    LSampleStreamRef s = OpenDctMemory(bytes.data(), bytes.size(), check);
    // The counter goes up for every input, and only the first kInputsOnFile of them also take the
    // slower way through the disk.
    if (inputs++ < ktest::kInputsOnFile) {
      EXPECT_TRUE(ktest::OverwriteFileBytes(path, bytes));
      ktest::RecordingCheck fileCheck;
      LSampleStreamRef file = OpenDctFile(path.c_str(), fileCheck);
      EXPECT_EQ(file->Status(), s->Status());
      EXPECT_EQ(fileCheck.errors, check.errors);
      // A bad stream has no samples worth comparing; for those, equal status and equal error texts
      // are enough.
      if (!file.IsBad() && !s.IsBad()) {
        EXPECT_EQ(file->Channels(), s->Channels());
        EXPECT_EQ(file->Rate(), s->Rate());
        EXPECT_EQ(file->GetLength(), s->GetLength());
        // One frame more than the stream has when it is short, so both ways must also agree on
        // what a read past the end gives.
        const int frames = std::min<int32_t>(s->GetLength(), 4096) + 1;
        std::vector<float> fromFile(size_t(frames) * size_t(s->Channels())), fromMemory(fromFile.size());
        file->Read(fromFile.data(), frames);
        s->Read(fromMemory.data(), frames);
        EXPECT_TRUE(fromFile == fromMemory) << "the file and memory give other samples";
        // The comparison has moved the stream on, and the checks below want to start at its first
        // frame.
        s = OpenDctMemory(bytes.data(), bytes.size(), check);  // the checks below read it afresh
      }
    }
    if (s.IsBad()) return ktest::ReadOutcome::kRefused;
    EXPECT_GE(s->Channels(), 1);
    EXPECT_LE(s->Channels(), L_DCT_MAX_CHANNELS);
    const int frames = std::min<int32_t>(s->GetLength(), 4096);
    // Room for one frame past the end, so that such a read lands in a buffer large enough for it.
    std::vector<float> samples(size_t(frames + 1) * size_t(s->Channels()));
    s->Read(samples.data(), frames + 1);
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "dct";
  options.seed = 53;
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(BuildDct(FullPlan(3, L"")), options, read);
  EXPECT_GT(tally.accepted, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\dct"), "dct", read);

  auto readWithKey = [&](const std::string& bytes) {
    DctReadRequest request;
    // The request points at the caller's bytes and does not hold a copy, so they must stay alive
    // until the call returns.
    request.data = bytes.data();
    request.size = bytes.size();
    wcscpy(request.key, L"their key");
    ktest::RecordingCheck check;
    const LResult result = ReadDctFile(request, check);
    if (inputs++ < ktest::kInputsOnFile) {
      EXPECT_TRUE(ktest::OverwriteFileBytes(path, bytes));
      DctReadRequest fromFile;
      fromFile.path = path.c_str();
      wcscpy(fromFile.key, L"their key");
      ktest::RecordingCheck fileCheck;
      EXPECT_EQ(ReadDctFile(fromFile, fileCheck), result);
      EXPECT_EQ(fileCheck.errors, check.errors);
      EXPECT_EQ(fromFile.header.notes, request.header.notes);
      EXPECT_EQ(fromFile.header.attachments.size(), request.header.attachments.size());
      EXPECT_EQ(fromFile.header.channels.size(), request.header.channels.size());
      for (size_t i = 0; i < std::min(fromFile.header.channels.size(), request.header.channels.size()); ++i)
        EXPECT_TRUE(fromFile.header.channels[i].bytes == request.header.channels[i].bytes) << "channel " << i;
    }
    return result == L_DONE ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  };
  // Starts the count again, so that the run with a key has its own share of inputs compared
  // through a file.
  inputs = 0;
  options.seed = 54;
  options.minimumInputs = 3000;
  EXPECT_GT(ktest::RunDamagedInputs(BuildDct(FullPlan(4, L"their key")), options, readWithKey).accepted, 0u);
}

// ---------------------------------------------------------------------------
// DS2 files: blocks written here around frames of random bytes; the walk
// must give what the decoder gives fed the same frames one by one.

struct Ds2Run {
  // The decoder's mode for the whole run; it sets the bytes and samples per frame as well as the
  // rate.
  int mode;
  int frames;
  bool dropLastBlock = false;  // the run's last block is not written: its partial frame is cut off
};

// A built file together with what decoding it must give.
struct Ds2Made {
  std::string file;
  std::vector<int16_t> expected;
  // The rate of the last run, which is what decoding reports for a file whose mode changes.
  int32_t rate = 0;
};

// Lays out random frame bytes in blocks and decodes the same frames one by one for the expected
// samples. The walk under test thus has to find the frames, while the decoding itself is taken as
// given.
Ds2Made MakeDs2(const std::vector<Ds2Run>& runs, int headerBlocks, const char* magic = "ds2") {
  Ds2Made made;
  std::string file(size_t(headerBlocks) * L_DS2_BLOCK_BYTES, '\0');
  // The first byte says how many header blocks to skip; the three letters of the mark follow it.
  file[0] = char(headerBlocks);
  memcpy(&file[1], magic, 3);
  uint32_t seed = 12345;
  // One decoder for all runs, since its memory carries on from frame to frame and over a change of
  // mode.
  LDs2Decoder oracle;
  int blockNumber = 0;
  for (const Ds2Run& run : runs) {
    const int bytes = LDs2Decoder::FrameBytes(run.mode);
    std::string stream;
    for (int i = 0; i < run.frames * bytes; ++i) {
      seed = seed * 1664525u + 1013904223u;
      stream += char(seed >> 24);
    }
    // Rounded up, so a last block that is only partly filled is written too.
    const int blocks = (int(stream.size()) + L_DS2_BLOCK_DATA_BYTES - 1) / L_DS2_BLOCK_DATA_BYTES;
    const int written = run.dropLastBlock ? blocks - 1 : blocks;
    for (int b = 0; b < written; ++b) {
      const int from = b * L_DS2_BLOCK_DATA_BYTES, to = from + L_DS2_BLOCK_DATA_BYTES;
      int count = 0;
      // Counts the frames that begin in this block. One that runs on into the next block belongs
      // to the block where it starts.
      for (int f = 0; f < run.frames; ++f) count += f * bytes >= from && f * bytes < to;
      std::string data = stream.substr(size_t(from), L_DS2_BLOCK_DATA_BYTES);
      data.resize(L_DS2_BLOCK_DATA_BYTES, '\0');
      // The bytes of each 16-bit pair are stored the other way round, so the walk has to swap them
      // back before a frame can be cut out.
      for (size_t i = 0; i + 1 < data.size(); i += 2) std::swap(data[i], data[i + 1]);
      std::string header(L_DS2_BLOCK_HEADER_BYTES, '\0');
      header[0] = char(blockNumber & 0xFF);
      // The number takes two bytes, low one first, and goes on counting through all runs.
      header[1] = char(blockNumber++ >> 8);
      header[2] = char(count);
      header[4] = char(run.mode);
      file += header + data;
    }
    // The frames wholly inside the written blocks are decoded.
    const int whole = std::min(run.frames, written * L_DS2_BLOCK_DATA_BYTES / bytes);
    oracle.SetMode(run.mode);
    for (int f = 0; f < whole; ++f) {
      int16_t samples[LDs2Decoder::kMaxFrameSamples];
      oracle.DecodeFrame(reinterpret_cast<const uint8_t*>(stream.data()) + f * bytes, samples);
      made.expected.insert(made.expected.end(), samples, samples + LDs2Decoder::FrameSamples(run.mode));
    }
    made.rate = LDs2Decoder::SampleRate(run.mode);
  }
  made.file = file;
  return made;
}

struct Ds2Result {
  LResult result;
  int32_t rate;
  std::vector<int16_t> samples;
  std::vector<std::wstring> errors;
};

// Goes from file to file as the program does, and reads the raw output back as 16-bit samples.
// When no output was written the samples stay empty, which is what the tests of failure look for.
Ds2Result DecodeDs2(const std::string& file, bool cancelled = false) {
  ktest::TempDir dir;
  const std::wstring source = dir.File(L"in.ds2"), output = dir.File(L"out.raw");
  EXPECT_TRUE(ktest::WriteFileBytes(source, file));
  ktest::RecordingCheck check;
  check.cancelled = cancelled;
  Ds2DecodeRequest request;
  request.source = source.c_str();
  request.output = output.c_str();
  Ds2Result r;
  r.result = DecodeDs2File(check, request);
  // The rate is an answer: decoding stores it in the request.
  r.rate = request.sampleRate;
  r.errors = check.errors;
  std::string raw;
  if (ktest::ReadFileBytes(output, &raw)) {
    r.samples.resize(raw.size() / 2);
    memcpy(r.samples.data(), raw.data(), r.samples.size() * 2);
  }
  return r;
}

TEST(Ds2File, BlocksGiveTheFramesTheyCarry) {
  struct Case {
    const char* what;
    std::vector<Ds2Run> runs;
    int headerBlocks;
  } cases[] = {
      {"one header block and three audio blocks of mode 6 (frames across blocks)", {{6, 27}}, 1},
      {"mode 0 after two header blocks", {{0, 30}}, 2},
      {"a change of mode drops the partial frame", {{6, 10, true}, {0, 13}, {6, 9}}, 1},
      {"a frame ending exactly at a block's end", {{0, 37}}, 1},
  };
  for (const Case& c : cases) {
    const Ds2Made made = MakeDs2(c.runs, c.headerBlocks);
    const Ds2Result r = DecodeDs2(made.file);
    EXPECT_EQ(r.result, L_DONE) << c.what;
    EXPECT_EQ(r.rate, made.rate) << c.what;
    EXPECT_EQ(r.samples.size(), made.expected.size()) << c.what;
    // Compared inside EXPECT_TRUE, so a mismatch does not print thousands of samples; the sizes
    // are compared on their own first.
    EXPECT_TRUE(r.samples == made.expected) << c.what;
  }
}

// Every audio block of the file set to the mode.
std::string WithMode(std::string file, int mode) {
  // Begins at the second block, at the mode byte with offset 4, so the file must have exactly one
  // header block.
  for (size_t at = L_DS2_BLOCK_BYTES + 4; at < file.size(); at += L_DS2_BLOCK_BYTES) file[at] = char(mode);
  return file;
}

TEST(Ds2File, FilesWithoutAudioFail) {
  // Only the mark "enc" comes with a text for the user. The other files fail without one, and the
  // empty lists hold that in place.
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::wstring> errors;
    LResult result;
  } cases[] = {
      {"enciphered", MakeDs2({{6, 20}}, 1, "enc").file, {L"This file is encrypted"}, L_FAILED},
      {"another mark", MakeDs2({{6, 20}}, 1, "xyz").file, {}, L_FAILED},
      {"header blocks only", MakeDs2({}, 3).file, {}, L_FAILED},
      {"shorter than a block",
       std::string("\x01"
                   "ds2",
                   4),
       {},
       L_FAILED},
      {"blocks of an unknown mode", WithMode(MakeDs2({{6, 20}}, 1).file, 3), {}, L_FAILED},
  };
  for (const Case& c : cases) {
    const Ds2Result r = DecodeDs2(c.file);
    EXPECT_EQ(r.result, c.result) << c.what;
    EXPECT_EQ(r.errors, c.errors) << c.what;
    EXPECT_TRUE(r.samples.empty()) << c.what;
  }
  // The file itself is good, so the result comes from the cancelled check alone.
  EXPECT_EQ(DecodeDs2(MakeDs2({{6, 20}}, 1).file, true).result, L_CANCELLED);
}

TEST(Ds2Decoder, PostProcessingCarriesRoundsAndClamps) {
  struct Case {
    std::vector<float> x;
    std::vector<int16_t> y;
  } cases[] = {
      {{100.4f, 0, 0}, {100, 10, 1}},       // y[i] = x[i] + 0.1 y[i - 1]
      {{2.5f, -1.5f, -0.25f}, {3, -1, 0}},  // floor(y + 0.5): 2.5, -1.25, -0.375
      {{40000, 0}, {32767, 4000}},          // the output is clamped, the memory is not
      {{-40000, -32768}, {-32767, -32767}},
  };
  for (const Case& c : cases) {
    // A new decoder for each row, since the memory of the row before would add to the first
    // sample.
    LDs2Decoder decoder;
    std::vector<int16_t> y;
    for (float x : c.x) {
      int16_t out;
      // One sample per call, so the memory has to last between calls. It is kept unrounded: 100.4
      // leaves 10.04 and then 1.004. It is also kept unclamped: 40000 goes out as 32767 but leaves
      // 4000. The lower limit is -32767, not -32768.
      decoder.PostProcess(&x, 1, &out);
      y.push_back(out);
    }
    EXPECT_EQ(y, c.y) << c.x[0];
  }
  // Zero frames of either mode are silence.
  for (int mode : {0, 6}) {
    LDs2Decoder decoder;
    ASSERT_TRUE(decoder.SetMode(mode));
    const uint8_t zeros[LDs2Decoder::kMaxFrameBytes] = {};
    int16_t out[LDs2Decoder::kMaxFrameSamples];
    decoder.DecodeFrame(zeros, out);
    EXPECT_EQ(std::vector<int16_t>(out, out + LDs2Decoder::FrameSamples(mode)),
              std::vector<int16_t>(size_t(LDs2Decoder::FrameSamples(mode)), 0));
  }
  LDs2Decoder decoder;
  // A refused mode changes nothing: the new decoder still has the mode 6 it began with.
  EXPECT_FALSE(decoder.SetMode(3));
  EXPECT_EQ(decoder.Mode(), 6);
}

TEST(Ds2File, DamagedFilesDecodeOrFailCleanly) {
  const Ds2Made made = MakeDs2({{6, 12}, {0, 14}}, 1);
  ktest::TempDir dir;
  const std::wstring source = dir.File(L"d.ds2"), output = dir.File(L"d.raw");
  // The first inputs of a run are decoded from a file, and from memory as
  // well, which must give the same; the rest from memory alone.
  size_t inputs = 0;
  auto read = [&](const std::string& bytes) {
    ktest::RecordingCheck check;
    std::vector<int16_t> samples;
    int32_t rate = 0;
    const LResult result = DecodeDs2Memory(check, bytes.data(), bytes.size(), &samples, &rate);
    if (inputs++ < ktest::kInputsOnFile) {
      EXPECT_TRUE(ktest::OverwriteFileBytes(source, bytes));
      ktest::RecordingCheck fileCheck;
      Ds2DecodeRequest request;
      request.source = source.c_str();
      request.output = output.c_str();
      // Decoding into memory and decoding into a file must agree on the result, the texts, the
      // rate and every byte of the samples.
      EXPECT_EQ(DecodeDs2File(fileCheck, request), result);
      EXPECT_EQ(fileCheck.errors, check.errors);
      if (result == L_DONE) {
        std::string written;
        EXPECT_TRUE(ktest::ReadFileBytes(output, &written));
        EXPECT_TRUE(written == std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2))
            << "the file and memory give other samples";
        EXPECT_EQ(request.sampleRate, rate);
      }
    }
    if (result != L_DONE) return ktest::ReadOutcome::kRefused;
    // The rates of the two modes there are; damage must not lead to a third.
    EXPECT_TRUE(rate == 12000 || rate == 16000) << rate;
    // Never more samples than the blocks can carry frames.
    const uint64_t blocks = bytes.size() / L_DS2_BLOCK_BYTES;
    // Holds the output in proportion to the input: ten of the longest frames per block is the most
    // allowed, so a damaged count byte cannot make the decoder invent sound.
    EXPECT_LE(samples.size(), blocks * 10 * LDs2Decoder::kMaxFrameSamples);
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "ds2";
  options.seed = 62;
  options.minimumInputs = 4000;
  options.cutsRefused = false;  // a cut after the first audio block leaves a shorter recording
  EXPECT_GT(ktest::RunDamagedInputs(made.file, options, read).accepted, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\ds2"), "ds2", read);
}

// ---------------------------------------------------------------------------
// DVS files through a stand-in "dvsdec2" (tests/tools/FakeDvsDecoder.cpp)
// placed in a components folder of the test's own.

class DvsComponents {
 public:
  // Points the components folder at an empty one of its own. Without a call to Install the library
  // is therefore missing, which some tests want.
  DvsComponents() {
    wchar_t old[MAX_PATH] = {};
    hadOld_ = GetEnvironmentVariableW(L"KESTROVA_COMPONENTS_DIR", old, MAX_PATH) > 0;
    old_ = old;
    SetEnvironmentVariableW(L"KESTROVA_COMPONENTS_DIR", dir_.Path().c_str());
  }
  ~DvsComponents() { SetEnvironmentVariableW(L"KESTROVA_COMPONENTS_DIR", hadOld_ ? old_.c_str() : nullptr); }
  // The library file: the stand-in built beside this program, or another.
  bool Install(const std::wstring& from) {
    // Copies under the name the program looks for, whatever the source is called, and replaces a
    // file that is there already.
    return CopyFileW(from.c_str(), dir_.File(L"dvsdec2.dll").c_str(), FALSE) != 0;
  }
  static std::wstring BesideProgram(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    // Keeps the last backslash, so the name can follow it directly.
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
  }
  const ktest::TempDir& Dir() const { return dir_; }

 private:
  // Declared first, so the folder exists before the constructor's body uses its path, and is
  // removed only after the destructor's body has put the variable back.
  ktest::TempDir dir_;
  std::wstring old_;
  bool hadOld_ = false;
};

struct DvsRun {
  LResult result;
  std::vector<std::wstring> errors;
  std::vector<double> progress;
};

// The stand-in answers the number the source file holds.
DvsRun RunDvs(const std::string& answer, bool cancelled = false, const wchar_t* name = L"in.dvs") {
  ktest::TempDir dir;
  const std::wstring source = dir.File(name), output = dir.File(L"out.wav");
  EXPECT_TRUE(ktest::WriteFileBytes(source, answer));
  ktest::RecordingCheck check;
  // Set before the call, so the library is told of the cancelling as soon as it reports progress.
  check.cancelled = cancelled;
  const LResult result = DecodeDvsFile(check, source.c_str(), output.c_str());
  // Only a finished run has an output to look at; the fake library writes 800 frames.
  if (result == L_DONE) {
    LSampleStreamRef wav = OpenWavFile(output.c_str());
    EXPECT_EQ(wav->Status(), L_STREAM_GOOD);
    EXPECT_EQ(wav->GetLength(), 800);
  }
  return {result, check.errors, check.progress};
}

TEST(DvsFile, EveryAnswerOfTheLibraryHasItsText) {
  DvsComponents components;
  ASSERT_TRUE(components.Install(DvsComponents::BesideProgram(L"fake_dvsdec2.dll")));
  // The index is the library's answer. 0 stands for success and has no text, so that place is null
  // and the loop below starts at 1.
  const wchar_t* const texts[] = {
      nullptr,
      L"Unable to find the decoder DLL in the resources.",
      L"Unable to load the decoder DLL from the resources.",
      L"Unable to write the temporary decoder DLL file.",
      L"Unable to open the DVS file.",
      L"The file is not a valid DVS file.",
      L"Unrecognized DVS format variant.",
      L"Invalid temporary file path.",
      L"DVS file header removal failed.\r\n\r\nUnable to open the input file.",
      L"DVS file header removal failed.\r\n\r\nUnable to read from the input file.",
      L"DVS file header removal failed.\r\n\r\nUnable to open the output file.",
      L"DVS file header removal failed.\r\n\r\nUnable to write to the output file.",
      L"DVS file header removal failed.\r\n\r\nInvalid write buffer size.",
      L"Unable to load s520.dll.",
      L"Unable to load decoder from s520.dll.",
      L"S520 DVS decoding failed.\r\n\r\nPlease check that the DVS file is valid and complete.",
      L"Unable to load a1600.dll.",
      L"Unable to load decoder from a1600.dll.",
      L"A1600 DVS decoding failed.\r\n\r\nPlease check that the DVS file is valid and complete.",
      L"Unable to load a1800.dll.",
      L"Unable to load decoder from a1800.dll.",
      L"A1800 DVS decoding failed.\r\n\r\nPlease check that the DVS file is valid and complete.",
      L"Unable to load a4800.dll.",
      L"Unable to load decoder from a4800.dll.",
      L"A4800 DVS decoding failed.\r\n\r\nPlease check that the DVS file is valid and complete.",
      L"DVS decoding failed.\r\n\r\nNo further information is available.",
  };
  for (int answer = 1; answer <= 25; ++answer) {
    const DvsRun run = RunDvs(std::to_string(answer));
    EXPECT_EQ(run.result, L_FAILED) << answer;
    EXPECT_EQ(run.errors, std::vector<std::wstring>{texts[answer]}) << answer;
  }
  // An answer outside the list gets the general text, the last one, and is not used as an index.
  EXPECT_EQ(RunDvs("-3").errors, std::vector<std::wstring>{texts[25]});

  const DvsRun done = RunDvs("0");
  EXPECT_EQ(done.result, L_DONE);
  EXPECT_TRUE(done.errors.empty());
  EXPECT_EQ(done.progress, (std::vector<double>{0.0, 0.5, 1.0})) << "the library's progress reaches the check";
  // A name the ANSI code page cannot spell reaches the library by its short form.
  EXPECT_EQ(RunDvs("0", false, L"\x3a9\x3b1 dictation.dvs").result, L_DONE);
  // The callback tells the library that the user cancelled.
  const DvsRun cancelled = RunDvs("0", true);
  EXPECT_EQ(cancelled.result, L_CANCELLED);
  EXPECT_TRUE(cancelled.errors.empty());
}

TEST(DvsFile, MissingOrUnusableLibraryIsReported) {
  DvsComponents components;
  // Nothing is installed yet, so the library cannot be found at all. The steps below go on to a
  // file that cannot be loaded and then to one that loads, each with its own text.
  DvsRun run = RunDvs("0");
  EXPECT_EQ(run.result, L_FAILED);
  EXPECT_EQ(run.errors, std::vector<std::wstring>{L"The install-on-demand component \"dvsdec2\" is not available."});
  // With the user's cancel and a missing library together, the result is the cancel.
  EXPECT_EQ(RunDvs("0", true).result, L_CANCELLED);

  ASSERT_TRUE(ktest::WriteFileBytes(components.Dir().File(L"dvsdec2.dll"), "MZ but not a library"));
  EXPECT_EQ(RunDvs("0").errors, std::vector<std::wstring>{L"Unable to load the installed DVS decoder component."});

  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  // A real library of the system: it loads, but does not offer the functions of a decoder.
  ASSERT_TRUE(components.Install(std::wstring(system) + L"\\version.dll"));
  EXPECT_EQ(RunDvs("0").errors, std::vector<std::wstring>{L"Unable to initiate the installed DVS decoder component."});
}

// ---------------------------------------------------------------------------
// DSS: decoding is checked against ffmpeg's under Wine (check_dss_tools.py);
// here the library the build places in the components folder decodes files
// of random frames in this process, whole and damaged.

// A DSS file: the header ffmpeg's demuxer reads (two blocks, the coding byte
// at 0x2a4), then 512-byte blocks of a 6-byte header and random frame bytes.
std::string MakeDss(int coding, int blocks, uint32_t seed) {
  std::string file(1024, '\0');
  // The literal is split because the d of "dss" is a hex digit: written in one piece it would be
  // taken into the escape before it.
  memcpy(&file[0],
         "\x02"
         "dss",
         4);
  memcpy(&file[0x26], "250101120000", 12);
  memcpy(&file[0x32], "250101120130", 12);
  file[0x2a4] = char(coding);
  for (int b = 0; b < blocks; ++b) {
    // The block headers are all zeros, so the frame bytes are the only random part.
    file += std::string(L_DS2_BLOCK_HEADER_BYTES, '\0');
    for (int i = 0; i < L_DS2_BLOCK_DATA_BYTES; ++i) {
      seed = seed * 1664525u + 1013904223u;
      // G.723.1 frames never start with 0xff (the end mark); keep it out.
      file += char(std::min<uint32_t>(seed >> 24, 0xfe));
    }
  }
  return file;
}

// The request only points into the two paths, which the caller keeps alive during the call.
LResult DecodeDss(const std::wstring& source, const std::wstring& output, ktest::RecordingCheck& check) {
  DssDecodeRequest request;
  request.source = source.c_str();
  request.output = output.c_str();
  return DecodeDssFile(request, check);
}

// The library stays loaded while a test decodes many files in one process:
// the program loads it once per child process, and loading FFmpeg's DLLs
// anew for each of thousands of files is not what is tested here.
class DssLibraryHold {
 public:
  DssLibraryHold() {
    wchar_t path[MAX_PATH];
    // The altered search path makes Windows look for the libraries this one needs in its own
    // folder instead of the program's. If the component is not found or does not load, module_
    // stays null and Loaded() tells the test.
    if (GetComponentPath(L"dss322", path)) module_ = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  ~DssLibraryHold() {
    if (module_) FreeLibrary(module_);
  }
  bool Loaded() const { return module_ != nullptr; }

 private:
  HMODULE module_ = nullptr;
};

TEST(DssFile, RandomFramesOfBothCodingsDecodeToWholeFrames) {
  DssLibraryHold library;
  ASSERT_TRUE(library.Loaded()) << "the build places dss322.dll in KESTROVA_COMPONENTS_DIR";
  // The coding decides the rate and the samples per frame: 264 at 11,025 Hz and 240 at 8,000 Hz.
  struct Case {
    int coding;
    int32_t rate;
    int frameSamples;
  } cases[] = {{0, 11025, 264}, {2, 8000, 240}};
  ktest::TempDir dir;
  const std::wstring source = dir.File(L"r.dss"), output = dir.File(L"r.wav");
  for (const Case& c : cases) {
    ASSERT_TRUE(ktest::WriteFileBytes(source, MakeDss(c.coding, 6, 99)));
    ktest::RecordingCheck check;
    ASSERT_EQ(DecodeDss(source, output, check), L_DONE) << (check.errors.empty() ? L"" : check.errors[0]);
    LSampleStreamRef wav = OpenWavFile(output.c_str());
    ASSERT_EQ(wav->Status(), L_STREAM_GOOD);
    EXPECT_EQ(wav->Rate(), c.rate);
    EXPECT_EQ(wav->Channels(), 1);
    EXPECT_GT(wav->GetLength(), 0);
    // A remainder would mean that part of a frame was written. The exact number of frames is left
    // open, since the bytes are random.
    EXPECT_EQ(wav->GetLength() % c.frameSamples, 0);
  }
  ASSERT_TRUE(ktest::WriteFileBytes(source, "no DSS file"));
  ktest::RecordingCheck check;
  EXPECT_EQ(DecodeDss(source, output, check), L_FAILED);
  EXPECT_EQ(check.errors, std::vector<std::wstring>{L"Unable to open DSS file.\r\nThis means the file might not be a "
                                                    L"true DSS file or the file is corrupt."});
}

TEST(DssFile, DamagedFilesDecodeOrFailCleanly) {
  DssLibraryHold library;
  ASSERT_TRUE(library.Loaded()) << "the build places dss322.dll in KESTROVA_COMPONENTS_DIR";
  ktest::TempDir dir;
  const std::wstring source = dir.File(L"d.dss"), output = dir.File(L"d.wav");
  auto read = [&](const std::string& bytes) {
    EXPECT_TRUE(ktest::OverwriteFileBytes(source, bytes));
    ktest::RecordingCheck check;
    if (DecodeDss(source, output, check) != L_DONE) {
      // Exactly one text for a refused file: neither silence nor the same failure told twice.
      EXPECT_EQ(check.errors.size(), 1u) << "a failure says why";
      return ktest::ReadOutcome::kRefused;
    }
    EXPECT_EQ(OpenWavFile(output.c_str())->Status(), L_STREAM_GOOD);
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "dss";
  options.seed = 71;
  options.minimumInputs = 1000;
  options.seededInputs = 300;
  options.allBitFlipsUpTo = 0;
  // The other damage runs that leave this at its default expect a cut file to be refused; here a
  // shorter recording is a good result.
  options.cutsRefused = false;  // a cut inside the blocks leaves a shorter recording
  EXPECT_GT(ktest::RunDamagedInputs(MakeDss(0, 3, 7), options, read).accepted, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\dss"), "dss", read);
}

TEST(DssFile, MissingLibraryIsReported) {
  // Used only for its empty folder, which hides the library that the tests above load.
  DvsComponents emptyComponents;
  ktest::TempDir dir;
  const std::wstring source = dir.File(L"x.dss"), output = dir.File(L"x.wav");
  ASSERT_TRUE(ktest::WriteFileBytes(source, MakeDss(0, 2, 1)));
  for (bool cancelled : {false, true}) {
    ktest::RecordingCheck check;
    check.cancelled = cancelled;
    // Cancelling changes the result but not the report: the text about the missing component is
    // recorded both times.
    EXPECT_EQ(DecodeDss(source, output, check), cancelled ? L_CANCELLED : L_FAILED);
    EXPECT_EQ(check.errors, std::vector<std::wstring>{L"The install-on-demand component \"dss322\" is not available."});
  }
}

}  // namespace
