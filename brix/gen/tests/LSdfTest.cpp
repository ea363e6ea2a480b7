#include "gen/LSdf.h"

#include "gen/LFileStream.h"
#include "gen/LStream.h"
#include "gen/LString.h"

#include "KDamagedInput.h"
#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Hex(const char* text) {
  Bytes out;
  int high = -1;
  for (const char* p = text; *p; ++p) {
    int v;
    if (*p >= '0' && *p <= '9') v = *p - '0';
    else if (*p >= 'a' && *p <= 'f') v = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F') v = *p - 'A' + 10;
    else continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

// Bytes written by a writer into memory; the stream is released at the end.
class MemoryOut {
 public:
  MemoryOut() : stream_(new LMemoryWriteStream(&block_)) {}
  ~MemoryOut() {
    ReleaseRef(stream_);
    free(block_.data);
  }
  IStream* Stream() { return stream_; }
  Bytes Data() const { return Bytes(block_.data, block_.data + block_.length); }

 private:
  LByteBlock block_;
  LMemoryWriteStream* stream_;
};

// A reader over bytes in memory.
class MemoryIn {
 public:
  explicit MemoryIn(const Bytes& bytes) : bytes_(bytes), stream_(new LMemoryReadStream(bytes_.data(), bytes_.size())) {}
  ~MemoryIn() { ReleaseRef(stream_); }
  IStream* Stream() { return stream_; }

 private:
  Bytes bytes_;
  LMemoryReadStream* stream_;
};

// The small document whose bytes are fixed below.
bool WriteSmallDocument(LSdfWriter& w, IStream* stream) {
  const uint8_t blob[3] = {0x00, 0xFF, 0x10};
  return w.Open(stream, 25, 4) && w.WriteInt32(1, -2) && w.BeginGroup(2) && w.WriteDouble(3, 0.5) &&
         w.WriteStringUtf8(4, "h\xC3\xA9") && w.WriteBool(5, true) && w.BeginGroup(6) && w.EndChunk() &&
         w.EndChunk() && w.WriteBlob(7, blob, 3) && w.WriteInt64(8, 0x0102030405060708) &&
         w.WriteFloat(9, 1.0f) && w.WriteStringUtf8(10, "") && w.Close();
}

const Bytes& SmallDocumentBytes() {
  static const Bytes bytes = Hex(
      "6c736466 0100 19000000 0400"            // magic, container 1, format 25, version 4
      "0000 0000 9900000000000000"             // root: tag 0, group, 153 bytes
      "0100 0200 0400000000000000 feffffff"    // int32 -2
      "0200 0000 3d00000000000000"             // group 2, 61 bytes
      "  0300 0500 0800000000000000 000000000000e03f"  // double 0.5
      "  0400 0600 0400000000000000 68c3a900"          // text "hé" and NUL
      "  0500 0100 0100000000000000 01"                // bool true
      "  0600 0000 0000000000000000"                   // empty group
      "0700 0700 0300000000000000 00ff10"      // blob
      "0800 0300 0800000000000000 0807060504030201"
      "0900 0400 0400000000000000 0000803f"    // float 1.0
      "0a00 0600 0100000000000000 00"          // empty text
      "6c736466");                             // trailer
  return bytes;
}

TEST(LSdfWriter, EmptyDocumentIsTwentyEightBytes) {
  MemoryOut out;
  LSdfWriter w;
  ASSERT_TRUE(w.Open(out.Stream(), -1, 1));
  ASSERT_TRUE(w.Close());
  EXPECT_EQ(out.Data(), Hex("6c736466 0100 ffffffff 0100 0000 0000 0000000000000000 6c736466"));
  EXPECT_TRUE(w.Close());  // a second close writes nothing
  EXPECT_EQ(out.Data().size(), 28u);
}

TEST(LSdfWriter, FileStreamsCarryTheSameBytes) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"small.apj");
  LFileWriteStream* out = new LFileWriteStream;
  ASSERT_NE(out, nullptr);
  LSdfWriter w;
  EXPECT_FALSE(w.Open(out, 25, 4));  // no file open
  ASSERT_TRUE(out->File().Recreate(path.c_str()));
  ASSERT_TRUE(WriteSmallDocument(w, out));
  out->Release();
  std::string bytes;
  ASSERT_TRUE(ktest::ReadFileBytes(path, &bytes));
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), SmallDocumentBytes());

  LFileReadStream* in = new LFileReadStream;
  ASSERT_NE(in, nullptr);
  LSdfReader r;
  EXPECT_FALSE(r.Open(in, 25));  // no file open
  ASSERT_TRUE(in->Open(path.c_str()));
  ASSERT_TRUE(r.Open(in, 25));
  std::vector<uint16_t> tags;
  for (LSdfChildIterator it(r); it.IsValid(); it.Next()) tags.push_back(it.chunk.tag);  // nothing read: all skipped
  EXPECT_EQ(tags, (std::vector<uint16_t>{1, 2, 7, 8, 9, 10}));
  EXPECT_TRUE(r.Close());
  in->Release();
}

TEST(LSdfWriter, SmallDocumentIsByteExact) {
  MemoryOut out;
  LSdfWriter w;
  ASSERT_TRUE(WriteSmallDocument(w, out.Stream()));
  EXPECT_EQ(out.Data(), SmallDocumentBytes());
}

// Copies every chunk of a group through the typed readers and writers; an
// unknown type is kept whole. False as soon as anything is refused.
bool CopyChildren(LSdfReader& r, const LSdfChunk& parent, LSdfWriter& w) {
  for (LSdfChildIterator it(r, parent); it.IsValid(); it.Next()) {
    LSdfChunk& c = it.chunk;
    bool ok = false;
    switch (c.type) {
      case L_SDF_GROUP:
        ok = w.BeginGroup(c.tag) && CopyChildren(r, c, w) && w.EndChunk();
        break;
      case L_SDF_BYTE: {
        uint8_t v;
        ok = c.ReadByte(&v) && w.WriteByte(c.tag, v);
        break;
      }
      case L_SDF_INT32: {
        int32_t v;
        ok = c.ReadInt32(&v) && w.WriteInt32(c.tag, v);
        break;
      }
      case L_SDF_INT64: {
        int64_t v;
        ok = c.Read64(&v) && w.WriteInt64(c.tag, v);
        break;
      }
      case L_SDF_FLOAT: {
        float v;
        ok = c.Read32(&v) && w.WriteFloat(c.tag, v);
        break;
      }
      case L_SDF_DOUBLE: {
        uint64_t bits;
        double v;
        ok = c.Read64(&bits);
        memcpy(&v, &bits, 8);
        ok = ok && w.WriteDouble(c.tag, v);
        break;
      }
      case L_SDF_TEXT: {
        LStringA text;  // written back with any NUL inside it
        ok = c.ReadStringA(&text) && w.BeginChunk(c.tag, L_SDF_TEXT) && w.WriteRaw(text.buffer, text.length + 1) &&
             w.CloseTopChunk();
        break;
      }
      case L_SDF_BLOB: {
        LByteBlock b;
        ok = c.ReadBlob(&b) && w.WriteBlob(c.tag, b.data, b.length);
        free(b.data);
        break;
      }
      default: {
        LSdfRawChunk kept(c);
        if (c.size == 0)
          ok = w.BeginChunk(c.tag, c.type) && w.CloseTopChunk();
        else
          ok = kept.data && w.WriteRawChunk(kept);
        break;
      }
    }
    if (!ok) return false;
  }
  return r.IsOk();
}

// Reads a whole container and writes it again; true when the reader took
// it all (and then the copy must be the same bytes).
bool ReadAndRewrite(const Bytes& input, Bytes* output) {
  MemoryIn in(input);
  LSdfReader r;
  if (!r.Open(in.Stream(), 25)) return false;
  MemoryOut out;
  LSdfWriter w;
  const bool copied = w.Open(out.Stream(), 25, r.DocumentVersion()) && CopyChildren(r, r.Root(), w);
  const bool closed = r.Close();
  if (!copied || !closed) return false;
  EXPECT_TRUE(w.Close());
  *output = out.Data();
  return true;
}

TEST(LSdfReader, ReadsBackEveryValue) {
  MemoryIn in(SmallDocumentBytes());
  LSdfReader r;
  ASSERT_TRUE(r.Open(in.Stream(), 25));
  EXPECT_EQ(r.ContainerVersion(), 1);
  EXPECT_EQ(r.DocumentVersion(), 4);
  std::vector<uint16_t> tags;
  for (LSdfChildIterator it(r); it.IsValid(); it.Next()) {
    LSdfChunk& c = it.chunk;
    tags.push_back(c.tag);
    EXPECT_EQ(c.order, static_cast<int32_t>(tags.size()) - 1);
    switch (c.tag) {
      case 1: {
        int32_t v = 0;
        EXPECT_TRUE(c.ReadInt32(&v));
        EXPECT_EQ(v, -2);
        break;
      }
      case 2: {
        std::vector<uint16_t> inner;
        for (LSdfChildIterator child(r, c); child.IsValid(); child.Next()) {
          inner.push_back(child.chunk.tag);
          if (child.chunk.tag == 3) {
            double d = 0;
            EXPECT_TRUE(child.chunk.Read64(&d));
            EXPECT_EQ(d, 0.5);
          } else if (child.chunk.tag == 5) {
            bool b = false;
            EXPECT_TRUE(child.chunk.ReadBool(&b));
            EXPECT_TRUE(b);
          } else if (child.chunk.tag == 6) {
            LSdfChildIterator none(r, child.chunk);
            EXPECT_FALSE(none.IsValid());
          }
          // the text (tag 4) is left unread: the iterator moves past it
        }
        EXPECT_EQ(inner, (std::vector<uint16_t>{3, 4, 5, 6}));
        break;
      }
      case 7: {
        LByteBlock b;
        EXPECT_TRUE(c.ReadBlob(&b));
        EXPECT_EQ(Bytes(b.data, b.data + b.length), Hex("00ff10"));
        free(b.data);
        LSdfChildIterator none(r, c);  // a value chunk has no children
        EXPECT_FALSE(none.IsValid());
        break;
      }
      case 8: {
        int64_t v = 0;
        EXPECT_TRUE(c.Read64(&v));
        EXPECT_EQ(v, 0x0102030405060708);
        break;
      }
      case 9: {
        float f = 0;
        EXPECT_TRUE(c.Read32(&f));
        EXPECT_EQ(f, 1.0f);
        break;
      }
      default:
        EXPECT_TRUE(c.SkipData());
    }
  }
  EXPECT_EQ(tags, (std::vector<uint16_t>{1, 2, 7, 8, 9, 10}));
  EXPECT_TRUE(r.Close());
}

TEST(LSdfReader, WrongTypeOrWidthIsRefusedAndReadingGoesOn) {
  MemoryIn in(SmallDocumentBytes());
  LSdfReader r;
  ASSERT_TRUE(r.Open(in.Stream(), 25));
  LSdfChildIterator it(r);
  ASSERT_TRUE(it.IsValid());  // tag 1, an int32
  bool b;
  int64_t i64;
  double d;
  LByteBlock blob;
  EXPECT_FALSE(it.chunk.ReadBool(&b));
  EXPECT_FALSE(it.chunk.Read64(&i64));
  EXPECT_FALSE(it.chunk.Read64(&d));
  EXPECT_FALSE(it.chunk.ReadBlob(&blob));
  uint32_t raw = 0;
  EXPECT_TRUE(it.chunk.Read32(&raw));  // any 4-byte value
  EXPECT_EQ(raw, 0xFFFFFFFEu);
  ASSERT_TRUE(it.Next());  // group 2: no value reader takes a group
  int32_t i32;
  EXPECT_FALSE(it.chunk.ReadInt32(&i32));
  ASSERT_TRUE(it.Next());
  EXPECT_EQ(it.chunk.tag, 7);
  EXPECT_TRUE(r.IsOk());
  EXPECT_TRUE(r.Close());
}

TEST(LSdfReader, OpenChecksTheHeaderAndTheRoot) {
  const Bytes good = SmallDocumentBytes();
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
    int32_t expectedFormat;
    bool opens;
  } cases[] = {
      {"valid", 0, 'l', 25, true},
      {"other format id", 0, 'l', 24, false},
      {"wrong magic", 3, 'g', 25, false},
      {"container version 2", 4, 2, 25, false},
      {"root tag 1", 12, 1, 25, false},
      {"root of type text", 14, 6, 25, false},
      {"root larger than the file", 19, 0x10, 25, false},
      {"unknown document version", 10, 99, 25, true},  // the format decides
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    bytes[c.offset] = c.value;
    MemoryIn in(bytes);
    LSdfReader r;
    EXPECT_EQ(r.Open(in.Stream(), c.expectedFormat), c.opens) << c.what;
  }
  for (size_t n : {0, 4, 11, 12, 23}) {
    MemoryIn in(Bytes(good.begin(), good.begin() + n));
    LSdfReader r;
    EXPECT_FALSE(r.Open(in.Stream(), 25)) << n << " bytes";
    EXPECT_TRUE(r.Close());  // never opened
  }
  LSdfReader none;
  EXPECT_FALSE(none.Open(nullptr, 25));
}

TEST(LSdfReader, HostileSizesAndEndsFailCleanly) {
  const Bytes good = SmallDocumentBytes();
  struct Case {
    const char* what;
    size_t offset;  // little-endian 64-bit value written here (SIZE_MAX: none)
    uint64_t value;
    size_t keep;    // bytes kept from the start
  } cases[] = {
      {"child past its parent", 56, 100, good.size()},
      {"child past the file", 28, 1000, good.size()},
      {"blob of a terabyte", 117, uint64_t(1) << 40, good.size()},
      {"group too short for a header", 44, 5, good.size()},
      {"missing trailer", SIZE_MAX, 0, good.size() - 4},
      {"broken trailer", good.size() - 1, 'g', good.size()},
      {"cut inside a chunk", SIZE_MAX, 0, 100},
  };
  for (const Case& c : cases) {
    Bytes bytes(good.begin(), good.begin() + c.keep);
    if (c.offset != SIZE_MAX) {
      const int width = c.offset == good.size() - 1 ? 1 : 8;
      for (int i = 0; i < width; ++i) bytes[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
    }
    Bytes copy;
    EXPECT_FALSE(ReadAndRewrite(bytes, &copy)) << c.what;
  }
}

// A damaged container is refused, or read whole, and then writing what was
// read gives the same bytes. A container may begin a longer stream: the
// reader takes it through its trailer and leaves what follows, so bytes after
// the trailer are allowed only where the damage made the input longer than
// `original` bytes.
ktest::ReadOutcome ReadDamagedContainer(const std::string& input, size_t original) {
  const Bytes bytes(input.begin(), input.end());
  Bytes copy;
  if (!ReadAndRewrite(bytes, &copy)) return ktest::ReadOutcome::kRefused;
  if (bytes.size() <= original) {
    EXPECT_EQ(copy, bytes);
  } else {
    EXPECT_LE(copy.size(), bytes.size());
    EXPECT_EQ(copy, Bytes(bytes.begin(), bytes.begin() + std::min(copy.size(), bytes.size())));
  }
  return ktest::ReadOutcome::kAccepted;
}

TEST(LSdfReader, FlippedOrCutFilesFailCleanlyOrReadCorrectly) {
  // Every byte flipped, every shorter prefix (always refused) and seeded
  // damage, for the small document and one with nested groups and a blob.
  MemoryOut out;
  LSdfWriter w;
  std::vector<uint8_t> payload(300);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(w.Open(out.Stream(), 25, 4) && w.BeginGroup(1) && w.WriteInt32(2, 7) && w.BeginGroup(3) &&
              w.WriteDouble(4, -1.25) && w.WriteBlob(5, payload.data(), payload.size()) && w.EndChunk() &&
              w.WriteStringUtf8(6, "name") && w.EndChunk() && w.WriteInt64(7, -9) && w.Close());
  const Bytes documents[] = {SmallDocumentBytes(), out.Data()};
  for (const Bytes& original : documents) {
    Bytes copy;
    ASSERT_TRUE(ReadAndRewrite(original, &copy));
    ASSERT_EQ(copy, original);
    ktest::DamagedInputOptions options;
    options.reader = "sdf";
    const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(std::string(original.begin(), original.end()),
                                                                   options, [&original](const std::string& input) {
                                                                     return ReadDamagedContainer(input,
                                                                                                 original.size());
                                                                   });
    EXPECT_GE(tally.inputs, options.minimumInputs);
    EXPECT_GT(tally.accepted, 0u);
    EXPECT_GT(tally.refused, 0u);
  }
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\sdf"), "sdf",
                            [](const std::string& input) { return ReadDamagedContainer(input, 0); });
}

TEST(LSdfChunk, TextsReadThroughEveryReader) {
  std::string longText;
  for (int i = 0; i < 700; ++i) longText += "\xC3\xA9";  // 1,400 bytes, 700 units
  longText += std::string(400, 'x');                    // 1,800 bytes in all
  MemoryOut out;
  LSdfWriter w;
  ASSERT_TRUE(w.Open(out.Stream(), 25, 4) && w.WriteString(1, L"") && w.WriteString(2, L"h\u00e9 \u20ac") &&
              w.WriteStringUtf8(3, longText.c_str()) && w.WriteInt32(4, 44) && w.WriteString(5, nullptr) &&
              w.Close());
  MemoryIn in(out.Data());
  LSdfReader r;
  ASSERT_TRUE(r.Open(in.Stream(), 25));
  LSdfChildIterator it(r);
  ASSERT_TRUE(it.IsValid());
  EXPECT_EQ(it.chunk.size, 1u);  // "" is its NUL alone
  LStringA a("old");
  EXPECT_TRUE(it.chunk.ReadStringA(&a));
  EXPECT_STREQ(a.Text(), "");
  EXPECT_EQ(a.length, 0);

  ASSERT_TRUE(it.Next());
  LString wide;
  EXPECT_TRUE(it.chunk.ReadLString(&wide));
  EXPECT_STREQ(wide.Text(), L"h\u00e9 \u20ac");
  wchar_t fixed[L_TEXT_BUFFER];
  EXPECT_TRUE(it.chunk.ReadString(fixed));  // the same chunk read again
  EXPECT_STREQ(fixed, L"h\u00e9 \u20ac");

  ASSERT_TRUE(it.Next());
  EXPECT_TRUE(it.chunk.ReadString(fixed));
  EXPECT_EQ(wcslen(fixed), 259u);
  EXPECT_EQ(fixed[258], L'\u00e9');
  EXPECT_TRUE(it.chunk.ReadStringA(&a));
  EXPECT_EQ(a.length, 1800);

  ASSERT_TRUE(it.Next());  // the sibling after the long text reads correctly
  int32_t v = 0;
  EXPECT_TRUE(it.chunk.ReadInt32(&v));
  EXPECT_EQ(v, 44);
  EXPECT_FALSE(it.chunk.ReadString(fixed));  // not a text
  EXPECT_STREQ(fixed, L"");
  EXPECT_FALSE(it.chunk.ReadStringA(&a));
  EXPECT_FALSE(it.chunk.ReadLString(&wide));

  ASSERT_TRUE(it.Next());
  EXPECT_EQ(it.chunk.size, 1u);
  EXPECT_FALSE(it.Next());
  EXPECT_TRUE(r.Close());
}

TEST(LSdfChunk, MalformedTextsAreRefused) {
  // A text of size 0 and one without its NUL.
  const Bytes bytes[] = {
      Hex("6c736466 0100 19000000 0400 0000 0000 0c00000000000000 0100 0600 0000000000000000 6c736466"),
      Hex("6c736466 0100 19000000 0400 0000 0000 0e00000000000000 0100 0600 0200000000000000 6162 6c736466"),
  };
  for (const Bytes& b : bytes) {
    MemoryIn in(b);
    LSdfReader r;
    ASSERT_TRUE(r.Open(in.Stream(), 25));
    LSdfChildIterator it(r);
    ASSERT_TRUE(it.IsValid());
    LStringA a("keep");
    EXPECT_FALSE(it.chunk.ReadStringA(&a));
    EXPECT_STREQ(a.Text(), "");
    EXPECT_FALSE(it.Next());
    EXPECT_TRUE(r.Close());
  }
}

// A stream that takes a limited number of bytes, or refuses to seek.
class FailingStream : public LMemoryWriteStream {
 public:
  FailingStream(LByteBlock* block, size_t limit, bool seeks) : LMemoryWriteStream(block), limit_(limit), seeks_(seeks) {}
  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG n, ULONG* written) override {
    const ULONG take = n < limit_ ? n : static_cast<ULONG>(limit_);
    limit_ -= take;
    return LMemoryWriteStream::Write(data, take, written) == S_OK && take == n ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER offset, DWORD origin, ULARGE_INTEGER* position) override {
    if (!seeks_ && origin == STREAM_SEEK_SET) return STG_E_SEEKERROR;
    return LMemoryWriteStream::Seek(offset, origin, position);
  }

 private:
  size_t limit_;
  bool seeks_;
};

TEST(LSdfWriter, FirstFailureEndsTheWriting) {
  // The writer hands its output to the stream in 256 KB pieces, so a failed
  // write shows at the operation that passes bytes on: a large blob, a size
  // patch outside the buffer, or at the latest Close.
  struct Case {
    const char* what;
    size_t limit;
    bool seeks;
    bool bigBlob;
    bool chunksOk;
    bool closeOk;
  } cases[] = {
      {"short write of a large blob", 40, true, true, false, true},
      {"size patch that cannot seek", 1000000, false, true, false, true},
      {"short write of the last bytes", 60, true, false, true, false},
  };
  std::vector<uint8_t> blob(300000, 7);
  for (const Case& c : cases) {
    LByteBlock block;
    FailingStream* stream = new FailingStream(&block, c.limit, c.seeks);
    ASSERT_NE(stream, nullptr);
    LSdfWriter w;
    const bool ok = w.Open(stream, 25, 4) && w.WriteInt32(1, 5) && w.BeginGroup(2) && w.WriteDouble(3, 1) &&
                    w.WriteBlob(4, blob.data(), c.bigBlob ? blob.size() : 10) && w.EndChunk();
    EXPECT_EQ(ok, c.chunksOk) << c.what;
    if (!ok) {
      EXPECT_FALSE(w.IsOk());
      const size_t length = block.length;
      EXPECT_FALSE(w.WriteInt32(4, 1));
      EXPECT_FALSE(w.BeginGroup(5));
      EXPECT_EQ(block.length, length) << c.what;  // nothing written after the failure
    }
    EXPECT_EQ(w.Close(), c.closeOk) << c.what;
    EXPECT_TRUE(w.Close());  // a second close is harmless
    stream->Release();
    free(block.data);
  }
}

TEST(LSdfWriter, LargeDocumentPatchesSizesOnTheStream) {
  // Groups larger than the writer's buffer have their sizes patched on the
  // stream itself; the result is read back whole.
  MemoryOut out;
  LSdfWriter w;
  std::vector<uint8_t> blob(200000);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i);
  bool ok = w.Open(out.Stream(), 25, 4);
  for (int g = 0; ok && g < 3; ++g)
    ok = w.BeginGroup(static_cast<uint16_t>(g)) && w.WriteBlob(1, blob.data(), blob.size()) && w.BeginGroup(2) &&
         w.WriteBlob(3, blob.data(), blob.size()) && w.EndChunk() && w.WriteInt32(4, g) && w.EndChunk();
  ASSERT_TRUE(ok && w.Close());
  const Bytes bytes = out.Data();
  ASSERT_EQ(bytes.size(), 12 + 12 + 3 * (12 + (12 + blob.size()) + (12 + 12 + blob.size()) + 16) + 4u);
  Bytes copy;
  ASSERT_TRUE(ReadAndRewrite(bytes, &copy));
  EXPECT_EQ(copy, bytes);
}

TEST(LSdfWriter, CloseRefusesAGroupLeftOpen) {
  MemoryOut out;
  LSdfWriter w;
  ASSERT_TRUE(w.Open(out.Stream(), 25, 4) && w.BeginGroup(1));
  EXPECT_FALSE(w.Close());
  EXPECT_FALSE(w.EndChunk());
}

LSdfRawChunk* Kept(uint16_t tag, int32_t order, const char* text) {
  LSdfRawChunk* k = new LSdfRawChunk;
  k->tag = tag;
  k->type = L_SDF_TEXT;
  k->order = order;
  k->size = text ? strlen(text) + 1 : 0;
  if (text) {
    k->data = static_cast<uint8_t*>(malloc(k->size));
    memcpy(k->data, text, k->size);
  }
  return k;
}

std::vector<uint16_t> RootTags(const Bytes& bytes) {
  std::vector<uint16_t> tags;
  MemoryIn in(bytes);
  LSdfReader r;
  if (!r.Open(in.Stream(), 25)) return tags;
  for (LSdfChildIterator it(r); it.IsValid(); it.Next()) tags.push_back(it.chunk.tag);
  EXPECT_TRUE(r.Close());
  return tags;
}

TEST(LSdfWriter, KeptChunksReturnInTheirOrder) {
  // Kept chunks of orders 0, 1, 3 and 5 (and an empty one of order 4): 0 and
  // 1 are written at once, 3 before the chunk of order 4, the empty one is
  // dropped and 5 when the root closes.
  LSdfRawChunk* list = Kept(100, 0, "a");
  list->next = Kept(101, 1, "b");
  list->next->next = Kept(103, 3, "c");
  list->next->next->next = Kept(104, 4, nullptr);
  list->next->next->next->next = Kept(105, 5, "e");
  MemoryOut out;
  LSdfWriter w;
  ASSERT_TRUE(w.Open(out.Stream(), 25, 4));
  ASSERT_TRUE(w.CloseTopChunk());  // reopen the root with the kept list
  ASSERT_TRUE(w.BeginRoot(list));
  ASSERT_TRUE(w.BeginChunk(2, L_SDF_INT32, 2) && w.WriteUInt32Raw(9) && w.EndChunk());
  ASSERT_TRUE(w.BeginChunk(4, L_SDF_GROUP, 4) && w.EndChunk());
  ASSERT_TRUE(w.Close());
  const Bytes data = out.Data();
  // The first root was closed empty; the real root follows its header.
  Bytes second(data.begin(), data.begin() + 12);
  second.insert(second.end(), data.begin() + 24, data.end());
  EXPECT_EQ(RootTags(second), (std::vector<uint16_t>{100, 101, 2, 103, 4, 105}));
}

TEST(LSdfWriter, KeptChunkIsWrittenBackUnchanged) {
  MemoryIn in(SmallDocumentBytes());
  LSdfReader r;
  ASSERT_TRUE(r.Open(in.Stream(), 25));
  MemoryOut out;
  LSdfWriter w;
  ASSERT_TRUE(w.Open(out.Stream(), 25, 4));
  for (LSdfChildIterator it(r); it.IsValid(); it.Next()) {
    LSdfRawChunk kept(it.chunk);  // every child, the group among them, kept whole
    EXPECT_EQ(kept.size, it.chunk.size);
    ASSERT_TRUE(w.WriteRawChunk(kept));
  }
  EXPECT_TRUE(r.Close());
  ASSERT_TRUE(w.Close());
  EXPECT_EQ(out.Data(), SmallDocumentBytes());
}

}  // namespace
