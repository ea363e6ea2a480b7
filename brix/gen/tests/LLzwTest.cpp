/*
 * Runs the LZW encoder and decoder against each other and against code streams packed by hand.
 * Encode and Decode wrap the two routines, turning their malloc-style blocks into vectors and
 * passing the result code back through a pointer: 0 for success, 1 for cancelled, 2 for refused
 * input. The remaining tests cover truncated and damaged streams, the output limit and
 * cancellation. Results are preset to -1 before the first call, so a routine that never sets its
 * result is noticed.
 */
#include "gen/LLzw.h"

#include "gen/LCancelCheck.h"

#include "KDamagedInput.h"
#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Derives the special codes from the literal width. For 8 bits, literals take 0 to 255, clear is
// 256, end is 257, the first free code is 258 and codes start at 9 bits.
LLzwParams Gif(int minCodeSize) {
  LLzwParams p;
  p.initialWidth = minCodeSize + 1;
  p.clearCode = 1 << minCodeSize;
  p.endCode = p.clearCode + 1;
  p.widthOffset = 0;
  return p;
}

// The block's buffer is copied out and then released with free, so the returned vector owns its
// bytes independently of the encoder.
std::vector<uint8_t> Encode(const LLzwParams& p, const std::vector<uint8_t>& data, LResult* result) {
  LNeverCancel never;
  LByteBlock block;
  LzwEncode(p, result, never, &block, data.data(), data.size());
  std::vector<uint8_t> out(block.data, block.data + block.length);
  free(block.data);
  return out;
}

// The bytes written before a failure are returned too, so a caller has to look at result to tell a
// whole output from a partial one.
std::vector<uint8_t> Decode(const LLzwParams& p, const std::vector<uint8_t>& codes, LResult* result,
                            size_t* consumed = nullptr) {
  LNeverCancel never;
  LByteBlock block;
  LByteWriter writer;
  writer.Attach(&block);
  size_t used = 0;
  LzwDecode(p, result, never, codes.data(), codes.size(), writer, &used);
  if (consumed) *consumed = used;
  std::vector<uint8_t> out(block.data, block.data + block.length);
  free(block.data);
  return out;
}

// Packs codes of the given widths least significant bit first.
std::vector<uint8_t> Pack(const std::vector<std::pair<int, int>>& codes) {
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0;
  for (auto [code, width] : codes) {
    // At most 7 bits are left over from the previous code, so the next one fits easily in 32 bits.
    // Codes 256, 65 and 257 at 9 bits give the bytes 00 83 04 04: 256 leaves one set bit, which
    // joins 65 shifted left by one to make 0x83.
    bits |= uint32_t(code) << count;
    for (count += width; count >= 8; count -= 8, bits >>= 8) out.push_back(uint8_t(bits));
  }
  // The last byte is padded with zero bits at its high end.
  if (count) out.push_back(uint8_t(bits));
  return out;
}

TEST(LLzwTest, RoundTripsData) {
  std::mt19937 random(7);
  std::vector<uint8_t> noise, small, text;
  for (int i = 0; i < 100000; i++) noise.push_back(uint8_t(random()));
  for (int i = 0; i < 30000; i++) small.push_back(uint8_t(random() % 4));
  for (int i = 0; i < 2000; i++) text.insert(text.end(), {'a', 'b', 'r', 'a', uint8_t('0' + i % 10)});
  // Noise fills the dictionary with hardly any repeats, and the run of 70000 equal bytes makes the
  // decoder meet codes it is only just about to define. Gif(2) starts at 3-bit codes, and the last
  // case sets widthOffset, which both directions have to apply alike.
  struct Case {
    LLzwParams params;
    std::vector<uint8_t> data;
  } cases[] = {
      {Gif(8), noise},
      {Gif(8), text},
      {Gif(8), std::vector<uint8_t>(70000, 9)},
      {Gif(2), small},
      {Gif(8), {42}},
      {[] { LLzwParams p = Gif(8); p.widthOffset = 1; return p; }(), noise},
  };
  for (const Case& c : cases) {
    LResult result = LResult(-1);
    const std::vector<uint8_t> codes = Encode(c.params, c.data, &result);
    ASSERT_EQ(result, 0);
    size_t consumed = 0;
    EXPECT_EQ(Decode(c.params, codes, &result, &consumed), c.data) << c.data.size() << " bytes";
    EXPECT_EQ(result, 0);
    // The decoder has to count the end code and its padding as consumed, leaving nothing of the
    // stream.
    EXPECT_EQ(consumed, codes.size());
  }
}

TEST(LLzwTest, WritesClearLiteralAndEndCodes) {
  LResult result = LResult(-1);
  EXPECT_EQ(Encode(Gif(8), {65}, &result), Pack({{256, 9}, {65, 9}, {257, 9}}));
  // 255 different bytes: the decoder widens its codes after the last one, so
  // the end code must come at 10 bits.
  std::vector<uint8_t> distinct(255);
  for (int i = 0; i < 255; i++) distinct[i] = uint8_t(i);
  std::vector<std::pair<int, int>> expected = {{256, 9}};
  for (int i = 0; i < 255; i++) expected.push_back({i, 9});
  // No pair of bytes repeats, so each byte is written as a literal. The first adds no entry and
  // the other 254 add codes 258 to 511, which uses up the 9-bit range.
  expected.push_back({257, 10});
  EXPECT_EQ(Encode(Gif(8), distinct, &result), Pack(expected));

  LNeverCancel never;
  LByteBlock block;
  // An empty input is refused with 2 even though its pointer is valid.
  LzwEncode(Gif(8), &result, never, &block, distinct.data(), 0);
  EXPECT_EQ(result, 2);
}

TEST(LLzwTest, RefusesCorruptStreamsAndKeepsTruncatedOnes) {
  LResult result = LResult(-1);
  // A run must start with a literal.
  Decode(Gif(8), Pack({{256, 9}, {300, 9}, {257, 9}}), &result);
  EXPECT_EQ(result, 2);
  // After A the next free code is 258: 259 is beyond it.
  Decode(Gif(8), Pack({{256, 9}, {65, 9}, {259, 9}, {257, 9}}), &result);
  EXPECT_EQ(result, 2);
  // 258 is the entry about to be made: A then AA.
  EXPECT_EQ(Decode(Gif(8), Pack({{256, 9}, {65, 9}, {258, 9}, {257, 9}}), &result),
            std::vector<uint8_t>({65, 65, 65}));
  EXPECT_EQ(result, 0);
  // Unusable parameters.
  LLzwParams bad = Gif(8);
  // One bit more than the 12 that codes can grow to.
  bad.initialWidth = 13;
  Decode(bad, {0, 0}, &result);
  EXPECT_EQ(result, 2);

  std::vector<uint8_t> data(5000);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 % 251);
  std::vector<uint8_t> codes = Encode(Gif(8), data, &result);
  // Cutting the stream in half loses the end code. Running out of input is still a success, and
  // the output must be a non-empty proper prefix of the data.
  codes.resize(codes.size() / 2);
  const std::vector<uint8_t> part = Decode(Gif(8), codes, &result);
  EXPECT_EQ(result, 0);
  ASSERT_GT(part.size(), 0u);
  ASSERT_LT(part.size(), data.size());
  EXPECT_TRUE(std::equal(part.begin(), part.end(), data.begin()));
}

// Reports cancellation from the first question on, so a routine that polls it has to stop early.
class CancelAtOnce : public LNeverCancel {
 public:
  bool IsCancelled() override { return true; }
};

TEST(LLzwTest, DecodingEndsOnceTheOutputLimitIsReached) {
  std::vector<uint8_t> data(200000);
  // Each seventh byte varies and the others are 3, which gives the dictionary strings of different
  // lengths, so a limit is likely to fall inside one.
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i % 7 == 0 ? i / 7 : 3);
  LResult result = LResult(-1);
  LLzwParams p = Gif(8);
  const std::vector<uint8_t> codes = Encode(p, data, &result);
  ASSERT_EQ(result, 0);
  // The limits lie below, exactly at and just above the data's size; with the last one the stream
  // ends before the limit does.
  for (size_t limit : {size_t(1), size_t(1000), size_t(150000), data.size(), data.size() + 1}) {
    p.outputLimit = limit;
    const std::vector<uint8_t> out = Decode(p, codes, &result);
    EXPECT_EQ(result, 0) << limit;
    // The whole string of the code that crossed the limit, never a code more.
    EXPECT_GE(out.size(), std::min(limit, data.size())) << limit;
    // A single code expands to fewer bytes than the dictionary has entries, which bounds how far
    // the output can overshoot.
    EXPECT_LT(out.size(), std::min(limit, data.size()) + L_LZW_DICTIONARY) << limit;
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << limit;
  }
}

TEST(LLzwTest, StopsWhenCancelled) {
  CancelAtOnce cancel;
  const std::vector<uint8_t> data(100, 1);
  LByteBlock block;
  LResult result = LResult(-1);
  LzwEncode(Gif(8), &result, cancel, &block, data.data(), data.size());
  EXPECT_EQ(result, 1);
  // A cancelled encoder leaves no buffer behind, so the same block can be attached to the writer
  // below.
  EXPECT_EQ(block.data, nullptr);

  const std::vector<uint8_t> codes = Pack({{256, 9}, {65, 9}, {65, 9}, {257, 9}});
  LByteWriter writer;
  writer.Attach(&block);
  // The count of consumed bytes is optional; null is accepted here.
  LzwDecode(Gif(8), &result, cancel, codes.data(), codes.size(), writer, nullptr);
  EXPECT_EQ(result, 1);
  free(block.data);
}

TEST(LLzwTest, DamagedCodeStreamsDecodeOrFailCleanly) {
  // Text with repeats, so that the codes widen up to 12 bits and the
  // dictionary is cleared.
  std::vector<uint8_t> data;
  // The phrase repeats every 13 bytes, and its letters shift up by one after each 500 bytes, so
  // new strings keep entering the dictionary.
  for (int i = 0; i < 3000; i++) data.push_back(uint8_t("kestrova lzw "[i % 13] + (i / 500)));
  for (int i = 0; i < 3000; i++) data.push_back(uint8_t(i * 31 % 253));
  LResult result = LResult(-1);
  const std::vector<uint8_t> codes = Encode(Gif(8), data, &result);
  ASSERT_EQ(result, 0);
  const std::string good(codes.begin(), codes.end());
  // Any stream decodes (0) or is corrupt (2) without reading past its end;
  // the first bytes of the real codes decode to the first bytes of the data.
  auto read = [&](const std::string& bytes) {
    LResult r = LResult(-1);
    size_t consumed = 0;
    const std::vector<uint8_t> out = Decode(Gif(8), std::vector<uint8_t>(bytes.begin(), bytes.end()), &r, &consumed);
    if (r == 2) return ktest::ReadOutcome::kRefused;
    EXPECT_EQ(r, 0);
    EXPECT_LE(consumed, bytes.size());
    // Output is compared only for streams that are a plain prefix of the good one. A changed byte
    // can still form a valid stream that decodes to different data.
    if (bytes.size() <= good.size() && good.compare(0, bytes.size(), bytes) == 0) {
      EXPECT_LE(out.size(), data.size());
      // A failed EXPECT_LE does not stop the function, so the length is clamped to keep the
      // comparison inside data.
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + std::min(out.size(), data.size()), data.begin()));
    }
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "lzw";
  options.cutsRefused = false;  // a stream cut short keeps what it decoded
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, read);
  EXPECT_GE(tally.inputs, options.minimumInputs);
  // Both outcomes have to occur; otherwise the damage would be exercising only one path of the
  // reader.
  EXPECT_GT(tally.accepted, 0u);
  EXPECT_GT(tally.refused, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\lzw"), "lzw", read);
}

}  // namespace
