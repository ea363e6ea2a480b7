/*
 * Builds small SWF movies byte by byte and checks what the reader makes of them: header fields,
 * tags with their offsets and nesting, and the status of refused files. The builders stack up: LE
 * and Rect give fields, Tag wraps a body, Movie puts rectangle, rate and frame count in front of
 * the tags, and Fws or Cws adds the file header, plain or compressed. GoldenTags and
 * ExpectGoldenTags are a pair tied together by tag index, so a change to one needs the same change
 * in the other. The fixture's Read passes in a loaded zlib and clears the error log before each
 * call.
 */
#include "media/LSwfFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "gen/LZlib.h"
#include "product/LProductServices.h"

namespace {

using std::string_literals::operator""s;

// Cancels on demand and collects messages. Reports are appended, so a test that looks at errors
// after several reads needs them cleared in between, which the fixture's Read does.
class ErrorLog : public LNeverCancel {
 public:
  std::wstring errors;
  bool cancel = false;
  bool IsCancelled() override { return cancel; }
  void ReportError(const wchar_t* text) override { errors += text; }
};

// Low byte first: LE(0x0C80, 2) gives 80 0C. Bits above the given number of bytes are dropped, so
// a negative 16-bit field is passed as uint16_t(-40) and comes out as D8 FF.
std::string LE(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += char(value >> (8 * i));
  return out;
}

// The rectangle: a 5-bit width n and four signed n-bit fields, padded to
// whole bytes.
std::string Rect(int n, int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax) {
  // Bits are gathered high bit first and then cut into bytes. With n = 15 there are 5 + 4 * 15 =
  // 65 bits, padded to 72, so nine bytes; n fills the top five bits of the first one.
  std::vector<int> bits;
  for (int i = 4; i >= 0; --i) bits.push_back((n >> i) & 1);
  for (int32_t v : {xMin, xMax, yMin, yMax})
    for (int i = n - 1; i >= 0; --i) bits.push_back((uint32_t(v) >> i) & 1);
  while (bits.size() % 8) bits.push_back(0);
  std::string out;
  for (size_t i = 0; i < bits.size(); i += 8) {
    int byte = 0;
    for (int j = 0; j < 8; ++j) byte = byte << 1 | bits[i + j];
    out += char(byte);
  }
  return out;
}

// A tag with the short header when it fits, else the long one.
std::string Tag(uint16_t code, const std::string& body) {
  // The two header bytes hold the code above a 6-bit length. The length 63 is the mark for a long
  // header, so 62 is the longest body a short one can state. Code 9 with 3 bytes is 0x0243, stored
  // as 43 02.
  if (body.size() < 63) return LE(uint32_t(code) << 6 | uint32_t(body.size()), 2) + body;
  return LE(uint32_t(code) << 6 | 63, 2) + LE(body.size(), 4) + body;
}
// Forces the long header on a body that would fit the short one, which a reader has to accept too.
std::string LongTag(uint16_t code, const std::string& body) {
  return LE(uint32_t(code) << 6 | 63, 2) + LE(body.size(), 4) + body;
}

// The movie after the 8-byte header: 550 x 400 pixels (in twips), the rate
// and count given.
std::string Movie(const std::string& tags, uint16_t rate = 0x0C80, uint16_t count = 3) {
  // A twip is a twentieth of a pixel, so 550 pixels are 11000. No end tag is added; the caller
  // supplies it where the test wants one.
  return Rect(15, 0, 11000, 0, 8000) + LE(rate, 2) + LE(count, 2) + tags;
}

// The length field counts the eight header bytes as well as the movie. The byte 0A is the version,
// 10.
std::string Fws(const std::string& movie) { return "FWS" + std::string(1, '\x0A') + LE(8 + movie.size(), 4) + movie; }

std::string Compress(const std::string& data) {
  LNeverCancel never;
  LZlibLibrary zlib;
  EXPECT_TRUE(zlib.Load(never));
  LByteBlock packed;
  EXPECT_TRUE(zlib.Compress(data.data(), data.size(), &packed));
  std::string out(reinterpret_cast<char*>(packed.data), packed.length);
  // The packed block belongs to the caller and is released with free once its bytes are copied.
  free(packed.data);
  return out;
}

// The header itself stays uncompressed, and its length is that of the file after unpacking. A
// declared value of 0 stands for the true length; any other value lets a test state a wrong one.
std::string Cws(const std::string& movie, uint32_t declared = 0) {
  return "CWS" + std::string(1, '\x0A') + LE(declared ? declared : 8 + movie.size(), 4) + Compress(movie);
}

// Every kind of tag the walk reads fields from, annotated.
std::string GoldenTags() {
  // The number at the end of a line is the tag's index after reading, in file order, with nested
  // tags counted directly behind their sprite. Inserting a tag shifts all later indexes in
  // ExpectGoldenTags.
  std::string t;
  t += Tag(9, "\x10\x20\x30");                                        // 0 SetBackgroundColor: raw
  t += Tag(4, LE(7, 2) + LE(3, 2) + "MX");                            // 1 PlaceObject: id 7 depth 3
  t += Tag(26, "\x06" + LE(2, 2) + LE(8, 2) + std::string(2, '\0'));  // 2 PlaceObject2: matrix, character 8
  t += Tag(26, "\x01" + LE(2, 2));                                    // 3 moves depth 2
  t += Tag(26, "\x10" + LE(5, 2) + LE(9, 2));                         // 4 ratio only: changes depth 5
  // The strings are given with their lengths so that the zero ending the class name is kept. The
  // reader has to step over the name to find the character id behind it.
  t += Tag(70, std::string("\x02\x08", 2) + LE(6, 2) + std::string("Cls\0", 4) +
                   LE(12, 2));       // 5 PlaceObject3 with a class name
  t += Tag(5, LE(7, 2) + LE(3, 2));  // 6 RemoveObject
  t += Tag(28, LE(6, 2));            // 7 RemoveObject2
  // The high four bits of the format byte name the compression: 2 in 0x2E is MP3, 3 in 0x3A is
  // little-endian PCM. MP3 alone of the two carries a 16-bit seek before its data.
  t += Tag(14, LE(21, 2) + "\x2E" + LE(1152, 4) + LE(uint16_t(-40), 2) + "mp3data");  // 8 DefineSound MP3
  t += Tag(14, LE(22, 2) + "\x3A" + LE(4, 4) + "pcmpcmpc");                           // 9 DefineSound PCM LE
  // The flags 0x0F announce in point, out point, loop count and envelope. The fixed part is 2 + 1
  // + 4 + 4 + 2 + 1 = 14 bytes, followed by two envelope points of 8 bytes, the 16 bytes of
  // filler.
  t += Tag(15, LE(21, 2) + "\x0F" + LE(100, 4) + LE(9000, 4) + LE(3, 2) + "\x02" + std::string(16, '\x55'));  // 10
  t += Tag(19, "raw?");                                          // 11 block before any head
  t += Tag(45, "\x0E\x2E" + LE(576, 2) + LE(uint16_t(-12), 2));  // 12 SoundStreamHead2 MP3
  // In an MP3 stream each block starts with its sample count and seek, four bytes that do not
  // belong to the sound data.
  t += Tag(19, LE(576, 2) + LE(5, 2) + "frame");                 // 13 SoundStreamBlock MP3
  t += Tag(1, "");                                               // 14 ShowFrame, frame 0
  // The sprite has an id, a frame count and its own tag list with its own end tag.
  std::string sprite = LE(30, 2) + LE(2, 2) + Tag(1, "") + Tag(9, "abc") + Tag(1, "") + Tag(0, "");
  t += Tag(39, sprite);                   // 15 DefineSprite, 16..19 nested
  t += LongTag(77, "0123456789");         // 20 long header, 10 bytes
  t += Tag(1, "");                        // 21 ShowFrame, frame 1
  // A later head replaces the earlier one: the block behind it is no longer read as MP3, so all
  // five of its bytes are data.
  t += Tag(18, "\x08\x18" + LE(441, 2));  // 22 SoundStreamHead ADPCM
  t += Tag(19, "adpcm");                  // 23 raw by its head
  t += Tag(1, "") + Tag(0, "");           // 24, 25
  return t;
}

class SwfFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InstallProductServices(); }
  void SetUp() override { ASSERT_TRUE(zlib_.Load(log_)); }

  LResult Read(const std::string& bytes, LSwfFile* swf, bool keepTags = true) {
    LSwfReadOptions options;
    options.zlib = &zlib_;
    options.keepTags = keepTags;
    // Cleared here so that the log afterwards holds the messages of this read alone.
    log_.errors.clear();
    return ReadSwfBytes(swf, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), log_, options);
  }
  // Needs a movie read with keepTags on, since otherwise neither bytes nor tags are kept.
  std::string Body(const LSwfFile& swf, uint32_t i) {
    return std::string(reinterpret_cast<const char*>(swf.bytes + swf.tags[i].bodyOffset), swf.tags[i].bodyLength);
  }

  ErrorLog log_;
  LZlibLibrary zlib_;
};

void ExpectGoldenTags(const LSwfFile& swf) {
  // Must stop here on a wrong count, because the checks below index up to tag 25. ASSERT leaves
  // just this helper, so the calling test carries on.
  ASSERT_EQ(swf.tags.count, 26u);
  const LSwfTag* t = swf.tags.data;
  EXPECT_EQ(t[0].kind, LSwfTagKind::kRaw);
  EXPECT_EQ(t[0].bodyLength, 3u);

  EXPECT_EQ(t[1].kind, LSwfTagKind::kPlace);
  EXPECT_EQ(t[1].characterId, 7);
  EXPECT_EQ(t[1].depth, 3);
  EXPECT_EQ(t[1].bodyLength, 6u);
  EXPECT_TRUE(t[2].hasCharacter);
  EXPECT_EQ(t[2].characterId, 8);
  EXPECT_EQ(t[2].depth, 2);
  EXPECT_FALSE(t[3].hasCharacter);
  EXPECT_FALSE(t[3].changesExisting);  // a move
  // Tag 4 has neither the move bit nor a character, so it alters what is already at its depth. Tag
  // 3 has the move bit and is not counted as such a change.
  EXPECT_TRUE(t[4].changesExisting);
  EXPECT_EQ(t[4].depth, 5);
  EXPECT_TRUE(t[5].hasCharacter);  // the flags of the first byte
  EXPECT_EQ(t[5].depth, 6);
  EXPECT_EQ(t[5].characterId, 12);  // after the class name

  EXPECT_EQ(t[6].kind, LSwfTagKind::kRemove);
  EXPECT_EQ(t[6].characterId, 7);
  EXPECT_EQ(t[6].depth, 3);
  EXPECT_EQ(t[7].depth, 6);

  EXPECT_EQ(t[8].kind, LSwfTagKind::kSoundDefinition);
  EXPECT_EQ(t[8].soundId, 21);
  EXPECT_EQ(t[8].compression, L_SWF_SOUND_MP3);
  EXPECT_EQ(t[8].soundFormat, 0x2E);
  EXPECT_EQ(t[8].sampleCount, 1152u);
  EXPECT_EQ(t[8].seekSamples, -40);
  EXPECT_EQ(t[8].dataLength, 7u);
  // Id 2, format 1, sample count 4 and seek 2 make the 9 bytes before the data; the remaining 7
  // are "mp3data".
  EXPECT_EQ(t[8].dataOffset, t[8].bodyOffset + 9);
  EXPECT_EQ(t[9].compression, L_SWF_SOUND_PCM_LE);
  EXPECT_EQ(t[9].dataLength, 8u);

  EXPECT_EQ(t[10].kind, LSwfTagKind::kSoundStart);
  EXPECT_EQ(t[10].startFlags, 0x0F);
  EXPECT_EQ(t[10].inPoint, 100u);
  EXPECT_EQ(t[10].outPoint, 9000u);
  EXPECT_EQ(t[10].loopCount, 3);
  EXPECT_EQ(t[10].envelopeCount, 2);
  EXPECT_EQ(t[10].envelopeOffset, t[10].bodyOffset + 14);

  EXPECT_EQ(t[11].kind, LSwfTagKind::kStreamBlock);
  EXPECT_EQ(t[11].dataLength, 4u);  // no head yet: raw
  EXPECT_EQ(t[12].kind, LSwfTagKind::kStreamHead);
  EXPECT_EQ(t[12].playbackFormat, 0x0E);
  EXPECT_EQ(t[12].compression, L_SWF_SOUND_MP3);
  EXPECT_EQ(t[12].sampleCount, 576u);
  EXPECT_EQ(t[12].seekSamples, -12);
  EXPECT_EQ(t[13].sampleCount, 576u);
  EXPECT_EQ(t[13].seekSamples, 5);
  EXPECT_EQ(t[13].dataLength, 5u);
  EXPECT_EQ(t[13].dataOffset, t[13].bodyOffset + 4);

  // A ShowFrame tag still belongs to the frame it ends; the count goes up for the tags after it,
  // so tag 15 is in frame 1.
  EXPECT_EQ(t[14].frame, 0u);
  EXPECT_EQ(t[15].kind, LSwfTagKind::kSprite);
  EXPECT_EQ(t[15].frame, 1u);
  EXPECT_EQ(t[15].spriteId, 30);
  EXPECT_EQ(t[15].spriteFrameCount, 2);
  EXPECT_EQ(t[15].nestedCount, 4u);
  // The sprite numbers its own frames from 0.
  const uint32_t nestedFrames[] = {0, 1, 1, 2};
  // The nested tags are ShowFrame, a raw tag, ShowFrame and End: the first is in frame 0, the next
  // two in frame 1, and End comes after both frames, in 2.
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(t[16 + i].parent, 15u);
    EXPECT_EQ(t[16 + i].frame, nestedFrames[i]) << i;
  }
  EXPECT_EQ(t[19].code, L_SWF_END);

  // The short length keeps the mark 63, and the real length of 10 is in the long field.
  EXPECT_EQ(t[20].shortLength, 63);
  EXPECT_EQ(t[20].longLength, 10u);
  EXPECT_EQ(t[20].bodyLength, 10u);
  EXPECT_EQ(t[20].parent, L_SWF_NONE);
  // Still 1: the two ShowFrame tags inside the sprite do not advance the movie's own count.
  EXPECT_EQ(t[20].frame, 1u);
  EXPECT_EQ(t[22].compression, L_SWF_SOUND_ADPCM);
  EXPECT_EQ(t[23].dataLength, 5u);
  // The three ShowFrame tags of the movie itself, 14, 21 and 24, come before it.
  EXPECT_EQ(t[25].frame, 3u);
}

TEST_F(SwfFile, ReadsEveryTagOfPlainAndCompressedFiles) {
  const std::string movie = Movie(GoldenTags());
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "CWS" : "FWS");
    LSwfFile swf;
    ASSERT_EQ(Read(compressed ? Cws(movie) : Fws(movie), &swf), L_DONE)
        << std::string(log_.errors.begin(), log_.errors.end());
    EXPECT_EQ(swf.status, LSwfStatus::kOk);
    EXPECT_EQ(swf.compressed, compressed);
    EXPECT_EQ(swf.version, 10);
    // Both lengths are those of the unpacked file, so the compressed copy gives the same numbers
    // as the plain one.
    EXPECT_EQ(swf.fileLength, 8 + movie.size());
    EXPECT_EQ(swf.byteCount, 8 + movie.size());
    // The field width sits in the top five bits; the other eight of the rectangle's nine bytes are
    // the rest.
    EXPECT_EQ(swf.rectFirstByte >> 3, 15);
    EXPECT_EQ(swf.rectRestLength, 8u);
    EXPECT_EQ(swf.xMax, 11000);
    EXPECT_EQ(swf.yMax, 8000);
    EXPECT_EQ(swf.frameRate, 0x0C80);
    EXPECT_EQ(swf.frameCount, 3);
    ExpectGoldenTags(swf);
    EXPECT_EQ(Body(swf, 0), "\x10\x20\x30");
    EXPECT_EQ(Body(swf, 20), "0123456789");
    EXPECT_EQ(log_.errors, L"");

    // The video reader's walk keeps nothing but the header.
    LSwfFile walked;
    ASSERT_EQ(Read(compressed ? Cws(movie) : Fws(movie), &walked, false), L_DONE);
    EXPECT_EQ(walked.frameCount, 3);
    EXPECT_EQ(walked.tags.count, 0u);
    EXPECT_EQ(walked.bytes, nullptr);
  }
}

// Negative rectangle fields, the empty rectangle and the widest fields.
TEST_F(SwfFile, RectangleFieldsAreSigned) {
  struct Case {
    int n;
    int32_t xMin, xMax, yMin, yMax;
  };
  // Width 0 leaves no field bits at all, just one padded byte. Width 2 spans -2 to 1, and width
  // 31, the largest a 5-bit number can state, spans -2^30 to 2^30 - 1, so the sign must be
  // extended from bit 30.
  const Case cases[] = {{0, 0, 0, 0, 0},
                        {2, -1, 1, -2, 0},
                        {16, -32768, 32767, -1, 200},
                        {31, -1073741824, 1073741823, 5, -5}};
  for (const Case& c : cases) {
    LSwfFile swf;
    // Nothing follows the frame count, not even an end tag, and the movie is still read, with no
    // tags.
    const std::string bytes = Fws(Rect(c.n, c.xMin, c.xMax, c.yMin, c.yMax) + LE(0x1800, 2) + LE(1, 2));
    ASSERT_EQ(Read(bytes, &swf), L_DONE) << c.n;
    EXPECT_EQ(swf.xMin, c.xMin) << c.n;
    EXPECT_EQ(swf.xMax, c.xMax) << c.n;
    EXPECT_EQ(swf.yMin, c.yMin) << c.n;
    EXPECT_EQ(swf.yMax, c.yMax) << c.n;
    EXPECT_EQ(swf.frameRate, 0x1800);
    EXPECT_EQ(swf.tags.count, 0u);
  }
}

// Empty bodies: a sound stream block with no bytes (raw, before any head)
// points at its own place in the file.
TEST_F(SwfFile, EmptyBodiesPointIntoTheFile) {
  LSwfFile swf;
  ASSERT_EQ(Read(Fws(Movie(Tag(19, "") + Tag(0, ""))), &swf), L_DONE);
  ASSERT_EQ(swf.tags.count, 2u);
  EXPECT_EQ(swf.tags[0].bodyLength, 0u);
  EXPECT_EQ(swf.tags[0].dataOffset, swf.tags[0].bodyOffset);
  EXPECT_EQ(swf.tags[0].dataLength, 0u);
}

// Each row breaks one rule of the file; the reader refuses with the status
// and keeps nothing.
TEST_F(SwfFile, RefusesDamagedFilesWithAClearStatus) {
  const std::string movie = Movie(Tag(9, "abc") + Tag(1, "") + Tag(0, ""));
  // Just the first letter changes, so the status must come from the signature and not from the
  // content.
  std::string lzma = Fws(movie);
  lzma[0] = 'Z';
  std::string cut = Cws(movie);
  cut.resize(cut.size() - 5);
  std::string flipped = Cws(movie);
  // Byte 12 lies in the compressed data, behind the eight header bytes and the two bytes that open
  // a zlib stream.
  flipped[12] ^= 0x40;
  struct Case {
    const char* name;
    std::string bytes;
    LSwfStatus status;
  };
  // The suffix s keeps zero bytes that a plain literal would end at. Many rows miss by a single
  // byte: the envelope has 15 bytes for two points of 8, the MP3 sound 8 bytes of the 9 it needs,
  // and the declared lengths are one below and one above the true movie.size() + 8. The nested tag
  // that claims 5 bytes would fit the file thanks to the "cde" behind it, but its sprite has 2
  // left.
  const Case cases[] = {
      {"another format", "GIF89a\x01\x00\x01\x00"s, LSwfStatus::kNotSwf},
      {"header cut short", "FWS\x0A\x10\x00"s, LSwfStatus::kNotSwf},
      {"LZMA", lzma, LSwfStatus::kLzmaNotSupported},
      {"rectangle cut short", Fws(Rect(31, 1, 2, 3, 4).substr(0, 9)), LSwfStatus::kDamaged},
      {"frame count missing", Fws(Rect(15, 0, 1, 0, 1) + LE(0x1800, 2) + "\x01"), LSwfStatus::kDamaged},
      {"tag header cut short", Fws(Movie("\x40")), LSwfStatus::kDamaged},
      {"long header cut short", Fws(Movie(LE(9 << 6 | 63, 2) + "\x05\x00")), LSwfStatus::kDamaged},
      {"tag one byte past the end", Fws(Movie(Tag(9, "abc").substr(0, 4))), LSwfStatus::kDamaged},
      {"long length past the end", Fws(Movie(LE(9 << 6 | 63, 2) + LE(0xFFFFFFFF, 4) + "abc")), LSwfStatus::kDamaged},
      {"sound definition of 6 bytes", Fws(Movie(Tag(14, "\x01\x00\x3A\x00\x00\x00"s))), LSwfStatus::kDamaged},
      {"MP3 sound without its seek", Fws(Movie(Tag(14, "\x01\x00\x2E\x00\x00\x00\x00\x01"s))), LSwfStatus::kDamaged},
      {"envelope past its tag", Fws(Movie(Tag(15, "\x01\x00\x08\x02"s + std::string(15, 'e')) + Tag(0, ""))),
       LSwfStatus::kDamaged},
      {"PlaceObject2 without depth", Fws(Movie(Tag(26, "\x02\x01"))), LSwfStatus::kDamaged},
      {"class name without its end", Fws(Movie(Tag(70, std::string("\x00\x08", 2) + LE(1, 2) + "Cls"))),
       LSwfStatus::kDamaged},
      {"RemoveObject of 3 bytes", Fws(Movie(Tag(5, "\x01\x00\x02"s))), LSwfStatus::kDamaged},
      {"MP3 block without its counts", Fws(Movie(Tag(18, "\x00\x20\x00\x00"s) + Tag(19, "\x01\x00\x02"s))),
       LSwfStatus::kDamaged},
      {"sprite of 3 bytes", Fws(Movie(Tag(39, "\x01\x00\x01"s))), LSwfStatus::kDamaged},
      {"sprite without its end tag", Fws(Movie(Tag(39, LE(1, 2) + LE(1, 2) + Tag(1, "")) + Tag(0, ""))),
       LSwfStatus::kDamaged},
      {"sprite that goes on after its end tag",
       Fws(Movie(Tag(39, LE(1, 2) + LE(1, 2) + Tag(0, "") + Tag(1, "")) + Tag(0, ""))), LSwfStatus::kDamaged},
      {"nested tag past its sprite", Fws(Movie(Tag(39, LE(1, 2) + LE(1, 2) + LE(9 << 6 | 5, 2) + "ab") + "cde")),
       LSwfStatus::kDamaged},
      {"compressed, cut short", cut, LSwfStatus::kBadCompressedData},
      {"compressed, damaged", flipped, LSwfStatus::kBadCompressedData},
      {"compressed, longer than declared", Cws(movie, uint32_t(movie.size() + 7)), LSwfStatus::kBadCompressedData},
      {"compressed, shorter than declared", Cws(movie, uint32_t(movie.size() + 9)), LSwfStatus::kBadCompressedData},
      {"compressed, declared shorter than its header", Cws(movie, 7), LSwfStatus::kBadCompressedData},
  };
  for (const Case& c : cases) {
    LSwfFile swf;
    EXPECT_EQ(Read(c.bytes, &swf), L_FAILED) << c.name;
    EXPECT_EQ(swf.status, c.status) << c.name;
    // A refusal has to leave a message as well as a status.
    EXPECT_NE(log_.errors, L"") << c.name;
    EXPECT_EQ(swf.tags.count, 0u) << c.name;
    EXPECT_EQ(swf.bytes, nullptr) << c.name;
  }
}

// Sprites nested a hundred thousand deep are walked without recursion.
TEST_F(SwfFile, DeeplyNestedSpritesAreWalked) {
  const int depth = 100000;
  std::vector<uint32_t> lengths(depth);
  uint64_t inner = 0;
  // Lengths are worked out from the innermost sprite outwards, as each body contains the whole
  // next one. The innermost body is 4 bytes of id and frame count plus a 2-byte end tag, 6; with
  // its 6-byte header it takes 12, so the one around it has 4 + 12 + 2 = 18.
  for (int i = depth - 1; i >= 0; --i) {
    lengths[i] = uint32_t(4 + inner + 2);
    inner = 6 + lengths[i];
  }
  std::string tags;
  // Long headers are written even for the short bodies, to match the fixed 6 bytes counted above.
  // The id keeps 16 bits, so ids repeat past 65535.
  for (int i = 0; i < depth; ++i) tags += LE(39 << 6 | 63, 2) + LE(lengths[i], 4) + LE(i, 2) + LE(1, 2);
  // The first end tag closes the innermost sprite and the last one the outermost, which is why tag
  // depth has parent depth - 1 and the final tag has parent 0.
  for (int i = 0; i < depth; ++i) tags += Tag(0, "");
  LSwfFile swf;
  ASSERT_EQ(Read(Fws(Movie(tags)), &swf), L_DONE);
  ASSERT_EQ(swf.tags.count, uint32_t(2 * depth));
  EXPECT_EQ(swf.tags[0].nestedCount, uint32_t(2 * depth - 1));
  EXPECT_EQ(swf.tags[depth - 1].nestedCount, 1u);
  EXPECT_EQ(swf.tags[depth].parent, uint32_t(depth - 1));
  EXPECT_EQ(swf.tags[2 * depth - 1].parent, 0u);
}

TEST(SwfFrameRate, IsEightDotEightFixedPoint) {
  struct Case {
    uint16_t fixed;
    double fps;
  };
  // The high byte is whole frames and the low byte 256ths: 0x1DF8 is 29 + 248 / 256 = 29.96875. A
  // rate of 0 is taken as 25.
  const Case cases[] = {{0x0C80, 12.5}, {0x1800, 24.0}, {0x1DF8, 29.96875}, {0x00FF, 255.0 / 256}, {0, 25.0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(GetSwfFrameRate(c.fixed), c.fps) << c.fixed;
  LSwfFile swf;
  swf.frameRate = 0x0C80;
  swf.frameCount = 50;
  // 50 frames at 12.5 a second.
  EXPECT_DOUBLE_EQ(GetSwfDuration(swf), 4.0);
}

TEST_F(SwfFile, ReadsFilesAndReportsWhatStopsIt) {
  ktest::TempDir dir;
  const std::string movie = Movie(GoldenTags());
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"a.swf"), Cws(movie)));
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"empty.swf"), ""));
  // The same object is used for all the reads below, so the checks also show that a failed read
  // drops the tags of the one before.
  LSwfFile swf;
  // zlib comes from the component when the caller has none loaded.
  ASSERT_EQ(ReadSwfFile(&swf, dir.File(L"a.swf").c_str(), log_), L_DONE);
  ExpectGoldenTags(swf);

  EXPECT_EQ(ReadSwfFile(&swf, dir.File(L"none.swf").c_str(), log_), L_FAILED);
  EXPECT_EQ(swf.status, LSwfStatus::kCannotOpen);
  EXPECT_EQ(swf.tags.count, 0u);
  EXPECT_EQ(ReadSwfFile(&swf, dir.File(L"empty.swf").c_str(), log_), L_FAILED);
  EXPECT_EQ(swf.status, LSwfStatus::kNotSwf);

  // Stays set to the end of the test, so the read from memory below is cancelled too, though its
  // plain bytes need no unpacking.
  log_.cancel = true;
  EXPECT_EQ(ReadSwfFile(&swf, dir.File(L"a.swf").c_str(), log_), L_CANCELLED);
  EXPECT_EQ(swf.status, LSwfStatus::kCancelled);
  EXPECT_EQ(Read(Fws(movie), &swf), L_CANCELLED);
}

// Damaged copies of a plain and a compressed file: refused, or read with
// every offset inside the bytes and every tag inside its parent.
TEST_F(SwfFile, DamagedFilesAreRefusedOrReadWithinTheirBytes) {
  const std::string movie = Movie(GoldenTags());
  // Judges one damaged input. Being refused is fine if no tags are left behind; an accepted one
  // must pass the bounds checks for all its tags.
  auto read = [this](const std::string& bytes) {
    LSwfFile swf;
    if (Read(bytes, &swf) != L_DONE) {
      EXPECT_EQ(swf.tags.count, 0u);
      return ktest::ReadOutcome::kRefused;
    }
    for (uint32_t i = 0; i < swf.tags.count; ++i) {
      const LSwfTag& t = swf.tags[i];
      // A top-level tag may reach to the end of the file, a nested one to the end of its parent's
      // body.
      uint64_t end = swf.byteCount;
      if (t.parent != L_SWF_NONE) {
        EXPECT_LT(t.parent, i);
        end = swf.tags[t.parent].bodyOffset + swf.tags[t.parent].bodyLength;
        // The tags inside a sprite follow it directly, so their indexes run from parent + 1 to
        // parent + nestedCount.
        EXPECT_LE(i, t.parent + swf.tags[t.parent].nestedCount);
      }
      EXPECT_LE(t.bodyOffset + t.bodyLength, end) << i;
      EXPECT_LE(t.dataOffset + t.dataLength, end) << i;
      // An envelope point takes 8 bytes.
      EXPECT_LE(t.envelopeOffset + 8u * t.envelopeCount, end) << i;
    }
    EXPECT_LE(swf.rectRestOffset + swf.rectRestLength, swf.byteCount);
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "swf";
  options.minimumInputs = 3000;
  options.cutsRefused = false;  // a plain file cut between two tags is a shorter file
  ktest::DamagedInputTally tally = ktest::RunDamagedInputs(Fws(movie), options, read);
  // Both outcomes must occur: with nothing accepted the offset checks would never have run, and
  // with nothing refused the damage would have had no effect.
  EXPECT_GT(tally.accepted, 0u);
  EXPECT_GT(tally.refused, 0u);

  // The reader name and the minimum number of inputs carry over from the first run; a new seed is
  // set for the compressed copy.
  options.seed = 2;
  options.cutsRefused = true;  // the compressed stream and its length tell
  tally = ktest::RunDamagedInputs(Cws(movie), options, read);
  EXPECT_GT(tally.refused, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\swf"), "swf", read);
}

}  // namespace
