/*
 * Checks that a packet index can be written as an SDF document and read back, that both document
 * layouts give the same entries, and that lookups by time or position land on the expected entry.
 * Documents come from literal hex, from the index's own saver or from LSdfWriter chunk by chunk,
 * and mostly reach the loader through LoadBytes, which wraps them in a memory stream. kTwo is the
 * shared pair of entries: GoldenV1 spells it out in the current layout, and OldDocument writes it
 * in the older one. A load that is refused or cancelled must leave the index empty, even if it
 * held entries before.
 */
#include "media/LVideoPacketIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KCancelAfter.h"
#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "gen/LSdf.h"
#include "gen/LStream.h"

// Entries compare field by field (found by the containers' comparisons).
inline bool operator==(const LVideoPacketEntry& a, const LVideoPacketEntry& b) {
  return a.dts == b.dts && a.pts == b.pts && a.position == b.position && a.key == b.key;
}

namespace {

using IndexBytes = std::string;

// Characters other than 0-9 and a-f are skipped, so spaces can separate the fields. Capital A-F
// are skipped as well, so the digits must be lower case. An unpaired last digit is dropped.
IndexBytes Hex(const char* text) {
  IndexBytes out;
  // -1 means that no first digit is waiting; 0 could not mark this because it is a valid digit.
  // For "e8", high becomes 14 and the byte is then 14 * 16 + 8 = 232.
  int high = -1;
  for (const char* p = text; *p; ++p) {
    int v;
    if (*p >= '0' && *p <= '9')
      v = *p - '0';
    else if (*p >= 'a' && *p <= 'f')
      v = *p - 'a' + 10;
    else
      continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(char(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

// Bytes written into memory.
class MemoryOut {
 public:
  MemoryOut() : stream_(new LMemoryWriteStream(&block_)) {}
  ~MemoryOut() {
    // The stream was given the address of block_, so it goes before the block's data is freed.
    stream_->Release();
    free(block_.data);
  }
  IStream* Stream() { return stream_; }
  // Copies the bytes out, so the result stays valid after the block is freed. OldDocument and the
  // document lambda below rely on this when they return.
  IndexBytes Data() const { return IndexBytes(reinterpret_cast<const char*>(block_.data), block_.length); }

 private:
  LByteBlock block_;
  LMemoryWriteStream* stream_;
};

// The reference held from new is dropped only after the loader has returned, and bytes belongs to
// the caller, so it outlives the stream.
LResult LoadBytes(const IndexBytes& bytes, LVideoPacketIndex* index, LCancelCheck& cancel) {
  LMemoryReadStream* stream = new LMemoryReadStream(bytes.data(), bytes.size());
  const LResult result = LoadVideoPacketIndex(index, cancel, stream);
  stream->Release();
  return result;
}

LResult LoadBytes(const IndexBytes& bytes, LVideoPacketIndex* index) {
  LNeverCancel never;
  return LoadBytes(bytes, index, never);
}

// ASSERT_TRUE returns from this function only, which is why it is void. After a failed Append the
// calling test goes on with a partly filled index and the duration not set.
void Fill(LVideoPacketIndex* index, const std::vector<LVideoPacketEntry>& entries, int32_t durationMs) {
  index->Clear();
  for (const LVideoPacketEntry& e : entries) ASSERT_TRUE(index->Append(e));
  index->durationMs = durationMs;
}

std::vector<LVideoPacketEntry> EntriesOf(const LVideoPacketIndex& index) {
  return std::vector<LVideoPacketEntry>(index.Entries(), index.Entries() + index.Count());
}

// The values exercise the field widths: a negative decode time, a presentation time ahead of its
// decode time, and a position above 32 bits that would change if it were cut to an int32.
const std::vector<LVideoPacketEntry> kTwo = {{-1001, 0, 48, true}, {0, 3003, 1234567890123, false}};

// The two entries above as a document of the current layout.
const IndexBytes& GoldenV1() {
  // Numbers are little-endian: e8030000 is 0x3e8, or 1,000. An entry takes 8 + 8 + 8 + 1 = 25
  // bytes, so two take 50. With 12 bytes of chunk header each, the root group holds 16 + 16 + 62 =
  // 94 bytes. A change to a field means working out both lengths again.
  static const IndexBytes bytes = Hex(
      "6c736466 0100 0f000000 0100"                              // magic, container 1, format 15, version 1
      "0000 0000 5e00000000000000"                               // root group, 94 bytes
      "0000 0200 0400000000000000 02000000"                      // tag 0: count 2
      "0100 0200 0400000000000000 e8030000"                      // tag 1: 1,000 ms
      "0500 0700 3200000000000000"                               // tag 5: 50 bytes of entries
      "  17fcffffffffffff 0000000000000000 3000000000000000 01"  // dts -1001, pts 0, at 48, key
      "  0000000000000000 bb0b000000000000 cb04fb711f010000 00"  // dts 0, pts 3003, at 1234567890123
      "6c736466");
  return bytes;
}

// A document of the older layout: one group per entry, written with a
// chunk the loader does not know and one entry more than counted.
IndexBytes OldDocument(const std::vector<LVideoPacketEntry>& entries, int32_t count, int32_t durationMs) {
  MemoryOut out;
  LSdfWriter w;
  bool ok = w.Open(out.Stream(), L_PACKET_INDEX_OLD_FORMAT, 0) && w.WriteInt32(0, count) &&
            w.WriteInt32(1, durationMs) && w.WriteStringUtf8(3, "unknown") && w.BeginGroup(5);
  for (const LVideoPacketEntry& e : entries) {
    // Decode and presentation time share one 16-byte blob, in this order. The current layout has
    // them as separate fields of a 25-byte entry instead.
    int64_t times[2] = {e.dts, e.pts};
    ok = ok && w.BeginGroup(6) && w.WriteBlob(7, times, 16) && w.WriteInt64(8, e.position) && w.WriteBool(9, e.key) &&
         w.WriteInt32(10, 7) && w.EndChunk();
  }
  // Ends group 5, which was opened before the loop; the group of each entry was ended inside it.
  ok = ok && w.EndChunk() && w.Close();
  // EXPECT and not ASSERT, because a function that returns a value cannot use the ASSERT macros.
  EXPECT_TRUE(ok);
  return out.Data();
}

// The bytes loaded are the literal ones and not those just saved. A change made to the saver and
// the loader alike would still round-trip, but it fails here.
TEST(VideoPacketIndexFile, CurrentLayoutIsByteExactAndReadsBack) {
  LVideoPacketIndex index;
  Fill(&index, kTwo, 1000);
  MemoryOut out;
  LNeverCancel never;
  ASSERT_EQ(SaveVideoPacketIndex(index, never, out.Stream()), L_DONE);
  EXPECT_EQ(out.Data(), GoldenV1());

  LVideoPacketIndex loaded;
  ASSERT_EQ(LoadBytes(GoldenV1(), &loaded), L_DONE);
  EXPECT_EQ(EntriesOf(loaded), kTwo);
  EXPECT_EQ(loaded.durationMs, 1000);
}

TEST(VideoPacketIndexFile, OlderLayoutGivesTheSameEntries) {
  std::vector<LVideoPacketEntry> stored = kTwo;
  stored.push_back({5000, 5000, 99, true});  // beyond the count: ignored
  LVideoPacketIndex loaded;
  // The older layout tolerates a surplus entry, while the current one refuses it, as the case
  // "entries beyond the count" shows further down.
  ASSERT_EQ(LoadBytes(OldDocument(stored, 2, 1000), &loaded), L_DONE);
  EXPECT_EQ(EntriesOf(loaded), kTwo);
  EXPECT_EQ(loaded.durationMs, 1000);
}

TEST(VideoPacketIndexFile, FilesOnDiskRoundTripAndMissingOnesFail) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"clip.sdf");
  LVideoPacketIndex index;
  std::vector<LVideoPacketEntry> many;
  for (int i = 0; i < 3000; ++i) many.push_back({i * 512LL, i * 512LL + 1024, 4096LL * i, i % 12 == 0});
  Fill(&index, many, 120000);
  LNeverCancel never;
  ASSERT_EQ(SaveVideoPacketIndex(index, never, path.c_str()), L_DONE);
  LVideoPacketIndex loaded;
  ASSERT_EQ(LoadVideoPacketIndex(&loaded, never, path.c_str()), L_DONE);
  EXPECT_EQ(EntriesOf(loaded), many);
  EXPECT_EQ(loaded.durationMs, 120000);

  // loaded still holds the 3,000 entries from the load above, so a count of 0 shows that a failed
  // open clears the index too.
  EXPECT_EQ(LoadVideoPacketIndex(&loaded, never, dir.File(L"none.sdf").c_str()), L_FAILED);
  EXPECT_EQ(loaded.Count(), 0u);
  EXPECT_EQ(SaveVideoPacketIndex(index, never, dir.File(L"no\\such\\folder.sdf").c_str()), L_FAILED);
}

TEST(VideoPacketIndexFile, CancelStopsALongLoad) {
  LVideoPacketIndex index;
  std::vector<LVideoPacketEntry> many;
  for (int i = 0; i < 20000; ++i) many.push_back({i, i, i, i == 0});
  Fill(&index, many, 800);
  MemoryOut out;
  LNeverCancel never;
  ASSERT_EQ(SaveVideoPacketIndex(index, never, out.Stream()), L_DONE);
  ktest::CancelAfter cancel(0);
  LVideoPacketIndex loaded;
  // Cancelling has its own result, apart from L_FAILED, and no partly read entries remain. The
  // save above used a check that never cancels, so the document itself is complete.
  EXPECT_EQ(LoadBytes(out.Data(), &loaded, cancel), L_CANCELLED);
  EXPECT_EQ(loaded.Count(), 0u);
}

// Documents that disagree with themselves: each must be refused, so that the
// caller builds the index again.
TEST(VideoPacketIndexFile, RefusesDocumentsThatDisagreeWithThemselves) {
  // The body runs between Open and Close, so each case supplies only its chunks. A failing write
  // shows up here and is not mistaken for a refusal by the loader.
  auto document = [](int32_t format, uint16_t version, const std::function<bool(LSdfWriter&)>& body) {
    MemoryOut out;
    LSdfWriter w;
    EXPECT_TRUE(w.Open(out.Stream(), format, version) && body(w) && w.Close());
    return out.Data();
  };
  auto entries = [](LSdfWriter& w, const IndexBytes& bytes) { return w.WriteBlob(5, bytes.data(), bytes.size()); };
  // one is a 25-byte entry with times and position 0 and key 1; two adds an entry with times 1 and
  // key 0. Both are valid alone, so a refusal comes from what a case changes around them.
  const IndexBytes one = Hex("0000000000000000 0000000000000000 0000000000000000 01");
  const IndexBytes two = one + Hex("0100000000000000 0100000000000000 0000000000000000 00");
  struct Case {
    const char* name;
    IndexBytes bytes;
  };
  // Most cases break one rule. "one + one" repeats decode time 0, so equal times are refused as
  // well as falling ones, and substr(0, 24) swaps just the key byte. The last case cuts off the
  // four trailer bytes.
  const Case cases[] = {
      {"another format", document(16, 1, [&](LSdfWriter& w) { return w.WriteInt32(0, 1) && entries(w, one); })},
      {"a later version", document(15, 2, [&](LSdfWriter& w) { return w.WriteInt32(0, 1) && entries(w, one); })},
      {"count above the entries",
       document(15, 1, [&](LSdfWriter& w) { return w.WriteInt32(0, 3) && entries(w, two); })},
      {"entries beyond the count",
       document(15, 1, [&](LSdfWriter& w) { return w.WriteInt32(0, 1) && entries(w, two); })},
      {"a negative count", document(15, 1, [&](LSdfWriter& w) { return w.WriteInt32(0, -1) && entries(w, two); })},
      {"no count", document(15, 1, [&](LSdfWriter& w) { return entries(w, two); })},
      {"entries not a whole number",
       document(15, 1, [&](LSdfWriter& w) { return w.WriteInt32(0, 1) && entries(w, one + "x"); })},
      {"a key byte other than 0 or 1",
       document(15, 1, [&](LSdfWriter& w) { return w.WriteInt32(0, 1) && entries(w, one.substr(0, 24) + "\x02"); })},
      {"decode times that do not rise",
       document(15, 1, [&](LSdfWriter& w) { return w.WriteInt32(0, 2) && entries(w, one + one); })},
      {"the count as a wider number",
       document(15, 1, [&](LSdfWriter& w) { return w.WriteInt64(0, 1) && entries(w, one); })},
      {"two entry arrays",
       document(15, 1, [&](LSdfWriter& w) { return w.WriteInt32(0, 1) && entries(w, one) && entries(w, one); })},
      {"count above the older entries", OldDocument(kTwo, 3, 0)},
      {"an older entry without times", document(L_PACKET_INDEX_OLD_FORMAT, 0,
                                                [](LSdfWriter& w) {
                                                  return w.WriteInt32(0, 1) && w.BeginGroup(5) && w.BeginGroup(6) &&
                                                         w.WriteInt64(8, 0) && w.EndChunk() && w.EndChunk();
                                                })},
      {"older times of 15 bytes", document(L_PACKET_INDEX_OLD_FORMAT, 0,
                                           [&](LSdfWriter& w) {
                                             return w.WriteInt32(0, 1) && w.BeginGroup(5) && w.BeginGroup(6) &&
                                                    w.WriteBlob(7, one.data(), 15) && w.EndChunk() && w.EndChunk();
                                           })},
      {"current entries in an older document",
       document(L_PACKET_INDEX_OLD_FORMAT, 0, [&](LSdfWriter& w) { return w.WriteInt32(0, 1) && entries(w, one); })},
      {"no trailer", GoldenV1().substr(0, GoldenV1().size() - 4)},
  };
  for (const Case& c : cases) {
    LVideoPacketIndex index;
    // The index starts with an entry, so the count of 0 below proves that the refused load cleared
    // it.
    ASSERT_TRUE(index.Append({7, 7, 7, true}));
    EXPECT_EQ(LoadBytes(c.bytes, &index), L_FAILED) << c.name;
    EXPECT_EQ(index.Count(), 0u) << c.name;
  }
  // An empty index is a document too.
  LVideoPacketIndex index;
  // This document has neither entries nor a duration, yet it loads. A count of 0 needs no entry
  // chunk, and a missing duration is not by itself a reason to refuse.
  EXPECT_EQ(LoadBytes(document(15, 1, [](LSdfWriter& w) { return w.WriteInt32(0, 0); }), &index), L_DONE);
}

TEST(VideoPacketIndexFile, DamagedFilesAreRefusedOrReadWhole) {
  // Damage may go unnoticed when the result is still consistent, so both outcomes are allowed.
  // What is checked is that a refusal leaves nothing behind and that accepted entries have
  // strictly rising decode times.
  auto read = [](const std::string& bytes) {
    LVideoPacketIndex index;
    if (LoadBytes(bytes, &index) != L_DONE) {
      EXPECT_EQ(index.Count(), 0u);
      return ktest::ReadOutcome::kRefused;
    }
    for (uint32_t i = 1; i < index.Count(); ++i) EXPECT_GT(index[i].dts, index[i - 1].dts);
    // Whatever was accepted is searched within its entries.
    EXPECT_LT(FindIndexEntry(index, 1 << 20, L_FIND_KEY_AFTER), std::max<uint32_t>(index.Count(), 1));
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "packet-index";
  ktest::DamagedInputTally tally = ktest::RunDamagedInputs(GoldenV1(), options, read);
  // At least one refusal is required; otherwise a loader that accepted any bytes could pass.
  EXPECT_GT(tally.refused, 0u);
  options.reader = "packet-index-old";
  options.seed = 2;
  options.minimumInputs = 3000;
  tally = ktest::RunDamagedInputs(OldDocument(kTwo, 2, 40), options, read);
  EXPECT_GT(tally.refused, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\packet-index"), "packet-index", read);
}

TEST(FindIndexEntry, SearchesDecodeTimesAndPositions) {
  // dts:  0  10  20  30  40  50  60
  // pos:  0 100 200 300 400 500 500
  // key:  K   .   .   K   .   .   .
  LVideoPacketIndex index;
  // Presentation times are out of order on purpose. Searching for 10 must give entry 1 by decode
  // time; a search by presentation time would meet entry 2, whose pts is 10.
  Fill(&index,
       {{0, 0, 0, true},
        {10, 20, 100, false},
        {20, 10, 200, false},
        {30, 30, 300, true},
        {40, 50, 400, false},
        {50, 40, 500, false},
        {60, 60, 500, false}},
       70);
  struct Case {
    int64_t value;
    int mode;
    uint32_t expected;
  };
  // Key modes first find the entry and then move to a key: 25 finds entry 2 and goes back to key
  // 0. L_FIND_KEY_AFTER counts an exact match, so 30 gives 3. Position 500 is shared by entries 5
  // and 6, and the later one is given.
  const Case cases[] = {
      {-5, 0, 0},  // before the first: clamped
      {0, 0, 0},
      {9, 0, 0},
      {10, 0, 1},
      {35, 0, 3},    // the last at or before
      {1000, 0, 6},  // past the end: the last
      {25, L_FIND_KEY_AT_OR_BEFORE, 0},
      {30, L_FIND_KEY_AT_OR_BEFORE, 3},
      {59, L_FIND_KEY_AT_OR_BEFORE, 3},
      {10, L_FIND_KEY_AFTER, 3},
      {30, L_FIND_KEY_AFTER, 3},
      {45, L_FIND_KEY_AFTER, 6},  // no key after: clamped to the last
      {250, L_FIND_BY_POSITION, 2},
      {500, L_FIND_BY_POSITION, 6},
      {450, L_FIND_BY_POSITION | L_FIND_KEY_AT_OR_BEFORE, 3},
      {99, L_FIND_BY_POSITION, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindIndexEntry(index, c.value, c.mode), c.expected) << c.value << " mode " << c.mode;
  LVideoPacketIndex empty;
  // An empty index gives 0 as well, so a caller must look at Count before using the result as an
  // entry number.
  EXPECT_EQ(FindIndexEntry(empty, 10, L_FIND_KEY_AFTER), 0u);
}

TEST(VideoPacketIndex, CopiesAndGrows) {
  LVideoPacketIndex index;
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(index.Append({i, i, i, false}));
  EXPECT_GE(index.Capacity(), 1000u);
  index.durationMs = 40;
  LVideoPacketIndex copy;
  ASSERT_TRUE(copy.CopyFrom(index));
  EXPECT_EQ(EntriesOf(copy), EntriesOf(index));
  EXPECT_EQ(copy.durationMs, 40);
  // Growing may leave spare room, hence the looser check above. Shrinking must bring the capacity
  // to exactly the count and keep the entries.
  copy.ShrinkToFit();
  EXPECT_EQ(copy.Capacity(), 1000u);
  EXPECT_EQ(copy[999].dts, 999);
}

}  // namespace
