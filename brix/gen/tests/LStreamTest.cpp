/*
 * Exercises COM stream objects over memory blocks and files, together with the byte writer that
 * grows a block. Streams are created with new and given up through Release, so a test holds one
 * reference from the start and does not delete a stream itself. Write streams over memory fill an
 * LByteBlock that belongs to the test, which frees its data after releasing the stream. The seek
 * and file tests run as one sequence per stream: the position left by one call is where the next
 * begins, so their steps cannot be reordered freely.
 */
#include "gen/LStream.h"

#include "gen/LFileStream.h"
#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Seek takes its offset as a LARGE_INTEGER, a union without a constructor from an integer, so the
// value goes in through QuadPart.
LARGE_INTEGER Offset(int64_t v) {
  LARGE_INTEGER o;
  o.QuadPart = v;
  return o;
}

ULARGE_INTEGER Count(uint64_t v) {
  ULARGE_INTEGER c;
  c.QuadPart = v;
  return c;
}

// A memory write stream that records the size of every Write.
class PieceRecorder : public LMemoryWriteStream {
 public:
  explicit PieceRecorder(LByteBlock* block) : LMemoryWriteStream(block) {}
  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG n, ULONG* written) override {
    // The size is noted before the base class writes, so a Write that fails would be listed too.
    pieces.push_back(n);
    return LMemoryWriteStream::Write(data, n, written);
  }
  std::vector<ULONG> pieces;
};

class WatchedStream : public LMemoryReadStream {
 public:
  explicit WatchedStream(bool* deleted) : deleted_(deleted) {}
  // The flag belongs to the test and has to outlive the stream, since the object itself can no
  // longer be asked once it is gone.
  ~WatchedStream() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

TEST(LStream, CountStartsAtOneAndLastReleaseDeletes) {
  bool deleted = false;
  IStream* stream = new WatchedStream(&deleted);
  ASSERT_NE(stream, nullptr);

  // Each successful QueryInterface adds a reference: one from new and three from here make 4,
  // which is why AddRef below returns 5.
  IStream* again = nullptr;
  EXPECT_EQ(stream->QueryInterface(IID_IStream, reinterpret_cast<void**>(&again)), S_OK);
  EXPECT_EQ(again, stream);
  ISequentialStream* sequential = nullptr;
  EXPECT_EQ(stream->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&sequential)), S_OK);
  IUnknown* unknown = nullptr;
  EXPECT_EQ(stream->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  // A value other than null at the start shows that a refused QueryInterface clears the result
  // pointer.
  void* factory = reinterpret_cast<void*>(1);
  EXPECT_EQ(stream->QueryInterface(IID_IClassFactory, &factory), E_NOINTERFACE);
  EXPECT_EQ(factory, nullptr);

  EXPECT_EQ(stream->AddRef(), 5u);
  EXPECT_EQ(stream->Release(), 4u);
  // These three calls give back the references from QueryInterface, 4 down to 1, so the object
  // must still exist afterwards.
  unknown->Release();
  sequential->Release();
  again->Release();
  EXPECT_FALSE(deleted);
  // Drops the last reference and also sets the variable to null, as the last check shows.
  ReleaseRef(stream);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(stream, nullptr);
}

TEST(LStream, MemoryReadSeekAppliesOrFailsWithoutMoving) {
  // Only positions are checked here, so the bytes are left uninitialised.
  uint8_t data[100];
  LMemoryReadStream* stream = new LMemoryReadStream(data, sizeof data);
  ASSERT_NE(stream, nullptr);
  // The rows build on each other: 100 - 10 gives 90, then 90 - 5 gives 85. After the seek to 7 the
  // remaining rows fail, and each must leave the stream at 7.
  struct Case {
    int64_t offset;
    DWORD origin;
    HRESULT result;
    uint64_t position;  // reported and kept afterwards
  } cases[] = {
      {0, STREAM_SEEK_END, S_OK, 100},
      {0, STREAM_SEEK_CUR, S_OK, 100},
      {-10, STREAM_SEEK_END, S_OK, 90},
      {-5, STREAM_SEEK_CUR, S_OK, 85},
      {7, STREAM_SEEK_SET, S_OK, 7},
      {101, STREAM_SEEK_SET, STG_E_SEEKERROR, 7},     // past the block
      {-8, STREAM_SEEK_CUR, STG_E_SEEKERROR, 7},      // before the start
      {1, STREAM_SEEK_END, STG_E_SEEKERROR, 7},
      {INT64_MIN, STREAM_SEEK_END, STG_E_SEEKERROR, 7},
      {0, 3, STG_E_INVALIDFUNCTION, 7},                // no such origin
  };
  for (const Case& c : cases) {
    // The preset 12345 shows that Seek fills in the position even when it fails: the unchanged
    // one, not the one asked for.
    ULARGE_INTEGER position = Count(12345);
    EXPECT_EQ(stream->Seek(Offset(c.offset), c.origin, &position), c.result) << c.offset << " from " << c.origin;
    EXPECT_EQ(position.QuadPart, c.position) << c.offset << " from " << c.origin;
    EXPECT_EQ(stream->Tell(), c.position);
  }
  stream->Release();
}

TEST(LStream, MemoryReadDeliversWhatRemains) {
  uint8_t data[100];
  for (int i = 0; i < 100; ++i) data[i] = static_cast<uint8_t>(i);
  LMemoryReadStream* stream = new LMemoryReadStream(data, sizeof data);
  ASSERT_NE(stream, nullptr);
  // From 95 in a block of 100 only 5 bytes remain, so a read of 10 delivers bytes 95 to 99 and
  // returns S_FALSE.
  stream->SeekTo(95);
  uint8_t buffer[10] = {};
  ULONG got = 0;
  EXPECT_EQ(stream->Read(buffer, 10, &got), S_FALSE);
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(buffer[0], 95);
  EXPECT_EQ(buffer[4], 99);
  // At the end a read is still no error: it returns S_FALSE with a count of 0.
  EXPECT_EQ(stream->Read(buffer, 1, &got), S_FALSE);
  EXPECT_EQ(got, 0u);
  stream->SeekTo(1000);  // the direct form clamps
  EXPECT_EQ(stream->Tell(), 100u);
  stream->SeekTo(0);
  // The count pointer may be null. A read that delivers all it was asked for returns S_OK.
  EXPECT_EQ(stream->Read(buffer, 10, nullptr), S_OK);
  EXPECT_EQ(buffer[9], 9);
  stream->Release();
}

TEST(LStream, ByteWriterGrowsByHalfOrToWhatIsNeeded) {
  LByteBlock block;
  LByteWriter writer;
  ASSERT_TRUE(writer.Attach(&block));
  const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Half as much again of an empty block is still 0, so the first write allocates exactly the 8
  // bytes it needs.
  EXPECT_EQ(writer.Write(bytes, 8), 8u);
  EXPECT_EQ(writer.Capacity(), 8u);
  ASSERT_TRUE(writer.SeekTo(4));
  EXPECT_EQ(writer.Write(bytes, 10), 10u);  // needs 14, more than 1.5 x 8
  EXPECT_EQ(writer.Capacity(), 14u);
  EXPECT_EQ(block.length, 14u);
  // The escapes are octal, so \10\11\12 are the bytes 8, 9 and 10. The first four bytes survive
  // and the ten new ones follow from offset 4.
  EXPECT_EQ(memcmp(block.data, "\1\2\3\4\1\2\3\4\5\6\7\10\11\12", 14), 0);
  ASSERT_TRUE(writer.SeekTo(14));
  EXPECT_EQ(writer.Write(bytes, 1), 1u);    // 1.5 x 14 is more than needed
  EXPECT_EQ(writer.Capacity(), 21u);
  EXPECT_EQ(block.length, 15u);
  ASSERT_TRUE(writer.SeekTo(0));
  EXPECT_EQ(writer.Write(bytes + 8, 2), 2u);  // inside: the length stays
  EXPECT_EQ(block.length, 15u);
  EXPECT_EQ(block.data[0], 9);

  EXPECT_FALSE(writer.SeekTo(16));  // beyond the written length
  EXPECT_EQ(writer.Tell(), 2u);
  // The position is 2 and the length 15. Going back 3 would end at -1 and is refused, while 13
  // forward lands exactly on the end, which is allowed; one more is not.
  EXPECT_FALSE(writer.Skip(-3));
  EXPECT_TRUE(writer.Skip(13));
  EXPECT_FALSE(writer.Skip(1));
  EXPECT_TRUE(writer.Skip(-15));
  EXPECT_EQ(writer.Tell(), 0u);
  // A null source writes nothing and returns 0.
  EXPECT_EQ(writer.Write(nullptr, 4), 0u);

  // Attaching again frees the old contents and starts empty.
  ASSERT_TRUE(writer.Attach(&block));
  EXPECT_EQ(block.data, nullptr);
  EXPECT_EQ(block.length, 0u);
  // A writer that was never attached to a block accepts calls and reports 0.
  LByteWriter detached;
  EXPECT_EQ(detached.Write(bytes, 4), 0u);
  EXPECT_EQ(detached.Tell(), 0u);
}

TEST(LStream, MemoryWriteSeekStaysInsideTheWrittenLength) {
  LByteBlock block;
  LMemoryWriteStream* stream = new LMemoryWriteStream(&block);
  ASSERT_NE(stream, nullptr);
  ULONG written = 0;
  EXPECT_EQ(stream->Write("abcdefgh", 8, &written), S_OK);
  EXPECT_EQ(written, 8u);
  ULARGE_INTEGER position;
  // Eight bytes are written, so 3 before the end is position 5. The later "XY" therefore replaces
  // "fg" and keeps the "h".
  EXPECT_EQ(stream->Seek(Offset(-3), STREAM_SEEK_END, &position), S_OK);
  EXPECT_EQ(position.QuadPart, 5u);
  EXPECT_EQ(stream->Seek(Offset(9), STREAM_SEEK_SET, &position), STG_E_SEEKERROR);
  EXPECT_EQ(position.QuadPart, 5u);  // not applied, and not reported as if it were
  EXPECT_EQ(stream->Seek(Offset(0), 9, &position), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(stream->Write("XY", 2, nullptr), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data), block.length), "abcdeXYh");

  STATSTG stat;
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
  EXPECT_EQ(stat.cbSize.QuadPart, 8u);
  // Without STATFLAG_NONAME the name comes back as an allocated empty string, which the caller
  // must give to CoTaskMemFree. With the flag it is null and there is nothing to free.
  ASSERT_NE(stat.pwcsName, nullptr);
  EXPECT_EQ(stat.pwcsName[0], 0);
  CoTaskMemFree(stat.pwcsName);
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.pwcsName, nullptr);

  uint8_t buffer[4];
  // The preset 7 shows that the unsupported Read still sets the count to 0.
  ULONG got = 7;
  EXPECT_EQ(stream->Read(buffer, 4, &got), E_NOTIMPL);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(stream->SetSize(Count(0)), E_NOTIMPL);
  EXPECT_EQ(stream->CopyTo(stream, Count(1), nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(stream->Commit(0), E_NOTIMPL);
  // Clone has to overwrite this pointer with null. It was copied without AddRef, so no reference
  // is lost.
  IStream* clone = stream;
  EXPECT_EQ(stream->Clone(&clone), E_NOTIMPL);
  EXPECT_EQ(clone, nullptr);
  stream->Release();
  EXPECT_EQ(block.length, 8u);  // the block stays the caller's
  free(block.data);
}

TEST(LStream, CopyToMovesPiecesAndReportsShortSource) {
  std::vector<uint8_t> data(10000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  LMemoryReadStream* source = new LMemoryReadStream(data.data(), data.size());
  LByteBlock block;
  PieceRecorder* target = new PieceRecorder(&block);
  ASSERT_TRUE(source && target);

  ULARGE_INTEGER read, written;
  // The copy goes through pieces of at most 8192 bytes: 10000 is 8192 + 1808. S_FALSE tells that
  // the source ended before the 20000 asked for.
  EXPECT_EQ(source->CopyTo(target, Count(20000), &read, &written), S_FALSE);
  EXPECT_EQ(read.QuadPart, 10000u);
  EXPECT_EQ(written.QuadPart, 10000u);
  EXPECT_EQ(target->pieces, (std::vector<ULONG>{8192, 1808}));
  ASSERT_EQ(block.length, data.size());
  EXPECT_EQ(memcmp(block.data, data.data(), data.size()), 0);

  source->SeekTo(0);
  // The target is not rewound, so these 100 bytes land behind the first 10000. Only the counts
  // matter from here on.
  EXPECT_EQ(source->CopyTo(target, Count(100), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 100u);
  // Without a target the copy reports 0 bytes read and S_FALSE.
  EXPECT_EQ(source->CopyTo(nullptr, Count(100), &read, &written), S_FALSE);
  EXPECT_EQ(read.QuadPart, 0u);

  source->Release();
  target->Release();
  free(block.data);
}

TEST(LFileStream, ReadSeekAndCopyFromAFile) {
  ktest::TempDir dir;
  std::string data(10000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"in.bin"), data));

  LFileReadStream* stream = new LFileReadStream;
  ASSERT_NE(stream, nullptr);
  // A failed Open leaves the object usable: the same stream opens the real file below.
  EXPECT_FALSE(stream->Open(dir.File(L"missing.bin").c_str()));
  ULARGE_INTEGER position;
  EXPECT_EQ(stream->Seek(Offset(0), STREAM_SEEK_CUR, &position), STG_E_INVALIDHANDLE);  // no file
  ASSERT_TRUE(stream->Open(dir.File(L"in.bin").c_str()));

  uint8_t byte = 0;
  // Reading one byte fetches more from the file than that, so the file's own pointer runs ahead of
  // the stream. Seek must allow for the difference and report 1.
  ASSERT_TRUE(stream->ReadByte(&byte));  // fills the buffer
  EXPECT_EQ(byte, 0);
  EXPECT_EQ(stream->Seek(Offset(0), STREAM_SEEK_CUR, &position), S_OK);
  EXPECT_EQ(position.QuadPart, 1u);  // the logical position, not the file's
  // Again each row starts where the last one ended: 10000 - 10 = 9990, then 9995. Going back 9996
  // from there would give -1, so it fails and 9995 stays.
  struct Case {
    int64_t offset;
    DWORD origin;
    HRESULT result;
    uint64_t position;
  } cases[] = {
      {-10, STREAM_SEEK_END, S_OK, 9990},
      {5, STREAM_SEEK_CUR, S_OK, 9995},
      {-9996, STREAM_SEEK_CUR, STG_E_SEEKERROR, 9995},
      {100, STREAM_SEEK_SET, S_OK, 100},
      {0, 4, STG_E_INVALIDFUNCTION, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stream->Seek(Offset(c.offset), c.origin, &position), c.result) << c.offset;
    EXPECT_EQ(position.QuadPart, c.position) << c.offset;
  }
  // The refused last row left the stream at 100. The byte there is 100 x 13 = 1300, cut to 8 bits:
  // 20.
  ASSERT_TRUE(stream->ReadByte(&byte));
  EXPECT_EQ(byte, static_cast<uint8_t>(100 * 13));

  ASSERT_TRUE(stream->SeekTo(9995));
  uint8_t buffer[10];
  ULONG got = 0;
  EXPECT_EQ(stream->Read(buffer, 10, &got), S_FALSE);  // past the end
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(buffer[4], static_cast<uint8_t>(9999 * 13));

  STATSTG stat;
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 10000u);

  // The read above ran to the end, so the stream has to go back to 0 for CopyTo to see the whole
  // file.
  ASSERT_TRUE(stream->SeekTo(0));
  LByteBlock block;
  PieceRecorder* target = new PieceRecorder(&block);
  ASSERT_NE(target, nullptr);
  ULARGE_INTEGER read, written;
  EXPECT_EQ(stream->CopyTo(target, Count(20000), &read, &written), S_FALSE);
  EXPECT_EQ(read.QuadPart, 10000u);
  EXPECT_EQ(written.QuadPart, 10000u);
  EXPECT_EQ(target->pieces, (std::vector<ULONG>{8192, 1808}));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data), block.length), data);
  target->Release();
  free(block.data);
  stream->Release();
}

TEST(LFileStream, WriteSeekAndGrowAFile) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"out.bin");
  LFileWriteStream* stream = new LFileWriteStream;
  ASSERT_NE(stream, nullptr);
  ULONG written = 0;
  EXPECT_EQ(stream->Write("x", 1, &written), S_FALSE);  // no file yet
  EXPECT_EQ(written, 0u);
  ASSERT_TRUE(stream->File().Recreate(path.c_str()));
  EXPECT_EQ(stream->Write("abcdef", 6, &written), S_OK);
  ULARGE_INTEGER position;
  // Six bytes are written, so 4 back is position 2, and "CD" then replaces "cd".
  EXPECT_EQ(stream->Seek(Offset(-4), STREAM_SEEK_CUR, &position), S_OK);
  EXPECT_EQ(position.QuadPart, 2u);
  EXPECT_EQ(stream->Seek(Offset(-3), STREAM_SEEK_SET, &position), STG_E_SEEKERROR);
  EXPECT_EQ(position.QuadPart, 2u);
  EXPECT_EQ(stream->Write("CD", 2, nullptr), S_OK);
  // The file is 6 bytes long, so this is position 8. Writing one byte there makes 9 and leaves
  // zeros at 6 and 7.
  EXPECT_EQ(stream->Seek(Offset(2), STREAM_SEEK_END, &position), S_OK);  // past the end grows on writing
  EXPECT_EQ(stream->Write("!", 1, nullptr), S_OK);
  STATSTG stat;
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 9u);
  ASSERT_TRUE(stream->SeekTo(0));
  EXPECT_EQ(stream->Write("A", 1, nullptr), S_OK);
  uint8_t buffer[1];
  EXPECT_EQ(stream->Read(buffer, 1, nullptr), E_NOTIMPL);
  stream->Release();  // closes the file
  std::string bytes;
  ASSERT_TRUE(ktest::ReadFileBytes(path, &bytes));
  // The length 9 is given explicitly because the expected text holds zero bytes, at which a plain
  // literal would end.
  EXPECT_EQ(bytes, std::string("AbCDef\0\0!", 9));
}

}  // namespace
