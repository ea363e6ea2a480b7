#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "LMp3Tables.h"
#include "audio/LMp3File.h"
#include "gen/LFile.h"
#include "gen/LProcessorFeatures.h"

namespace {

constexpr int kDecoderDelay = 529;
constexpr int kMaxGranuleLines = 576;
// The most a file may hold: the frame index keeps 32-bit offsets.
constexpr uint64_t kMaxFileBytes = UINT32_MAX;
// Main data reaches back at most 511 bytes (9 bits of main_data_begin).
constexpr size_t kReservoirKeep = 512;
// Zeros after the main data, so that a code read past the end of a damaged
// granule reads silence and never past the buffer.
constexpr size_t kBitPadding = 64;

const int kBitratesMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
const int kBitratesLow[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
const int kMp3Rates[3] = {44100, 48000, 32000};

// Scale-factor band edges, long (23) and short (14), per rate: MPEG-1
// 44.1, 48, 32 kHz; MPEG-2 22.05, 24, 16 kHz; MPEG-2.5 11.025, 12, 8 kHz.
const int16_t kBandsLong[9][23] = {
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 330, 394, 464, 540, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
};
const int16_t kBandsShort[9][14] = {
    {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192},
    {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192},
    {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192},
    {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192},
};
const uint8_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
const uint8_t kSlenMpeg1[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {3, 0}, {1, 1}, {1, 2}, {1, 3},
                                   {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}, {4, 2}, {4, 3}};
// Scale factors per slen group for the low rates: [compression table][long,
// short, mixed][group].
const uint8_t kLowSfbCounts[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},       {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},     {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

// --- Process-wide tables ---------------------------------------------------------

struct HuffTable {
  int root = 0;  // offset of the first-level lookup in the shared array
  int rootBits = 0;
};

struct Mp3Tables {
  // Lookups of every Huffman table: a leaf is (x << 4 | y) | length << 16, a
  // link is 0x80000000 | offset << 5 | bits of the next level.
  std::vector<uint32_t> lookup;
  HuffTable bigValue[32];  // by table_select; size 0 marks a table that does not exist
  int size[32] = {};
  int linbits[32] = {};
  HuffTable count1A;
  float pow43[8207];
  float pow2Quarter[1024];  // 2^((q - 768) / 4)
  float dctIv[18][20];  // (two zeros of padding) cos(pi / 72 (2n + 1)(2k + 1)), [k][n]: the DCT-IV under the long IMDCT
  float imdctShort[6][12];
  float windowLong[4][36];
  float windowShort[12];
  // 1 / (2 cos(pi (2k + 1) / 2n)) of the fast 32-point DCT, per size n.
  float dct32[16], dct16[8], dct8[4], dct4[2], dct2[1];
  float window[512];
  float antialiasCs[8], antialiasCa[8];
  float isRatioLeft[7], isRatioRight[7];
  float lowIs[2][32][2];
};

Mp3Tables* g_tables = nullptr;
std::once_flag g_tablesOnce;

struct Code {
  uint32_t code;
  int length;
  uint32_t symbol;
};

// Builds one level of a lookup from the codes that remain below a prefix.
int BuildLevel(std::vector<uint32_t>& lookup, const std::vector<Code>& codes, int bits) {
  const int base = int(lookup.size());
  lookup.resize(lookup.size() + (size_t(1) << bits), 0);
  std::vector<std::vector<Code>> longer(size_t(1) << bits);
  std::vector<int> longestBelow(size_t(1) << bits, 0);
  for (const Code& c : codes) {
    if (c.length <= bits) {
      const uint32_t first = c.code << (bits - c.length);
      for (uint32_t i = 0; i < (1u << (bits - c.length)); ++i)
        lookup[base + first + i] = c.symbol | uint32_t(c.length) << 16;
    } else {
      const uint32_t prefix = c.code >> (c.length - bits);
      const int rest = c.length - bits;
      longer[prefix].push_back({c.code & ((1u << rest) - 1), rest, c.symbol});
      longestBelow[prefix] = std::max(longestBelow[prefix], rest);
    }
  }
  for (uint32_t p = 0; p < (1u << bits); ++p) {
    if (longer[p].empty()) continue;
    const int subBits = std::min(longestBelow[p], 8);
    const int offset = BuildLevel(lookup, longer[p], subBits);
    lookup[base + p] = 0x80000000u | uint32_t(offset) << 5 | uint32_t(subBits);
  }
  return base;
}

HuffTable BuildTable(std::vector<uint32_t>& lookup, const uint32_t* words, int count, int size, bool quads) {
  std::vector<Code> codes;
  int longest = 0;
  for (int s = 0; s < count; ++s) {
    const int length = int(words[s] >> 24);
    const uint32_t symbol = quads ? uint32_t(s) : uint32_t((s / size) << 4 | (s % size));
    codes.push_back({words[s] & 0xFFFFFF, length, symbol});
    longest = std::max(longest, length);
  }
  HuffTable t;
  t.rootBits = std::min(longest, 10);
  t.root = BuildLevel(lookup, codes, t.rootBits);
  return t;
}

void BuildTables() {
  Mp3Tables* t = new Mp3Tables();
  struct Source {
    const uint32_t* words;
    int count;
    int size;
  };
  const Source sources[16] = {{nullptr, 0, 0},         {kMp3Huffman1, 4, 2},     {kMp3Huffman2, 9, 3},
                              {kMp3Huffman3, 9, 3},    {nullptr, 0, 0},          {kMp3Huffman5, 16, 4},
                              {kMp3Huffman6, 16, 4},   {kMp3Huffman7, 36, 6},    {kMp3Huffman8, 36, 6},
                              {kMp3Huffman9, 36, 6},   {kMp3Huffman10, 64, 8},   {kMp3Huffman11, 64, 8},
                              {kMp3Huffman12, 64, 8},  {kMp3Huffman13, 256, 16}, {nullptr, 0, 0},
                              {kMp3Huffman15, 256, 16}};
  for (int i = 0; i < 16; ++i) {
    if (!sources[i].words) continue;
    t->bigValue[i] = BuildTable(t->lookup, sources[i].words, sources[i].count, sources[i].size, false);
    t->size[i] = sources[i].size;
  }
  const HuffTable t16 = BuildTable(t->lookup, kMp3Huffman16, 256, 16, false);
  const HuffTable t24 = BuildTable(t->lookup, kMp3Huffman24, 256, 16, false);
  const int linbits16[8] = {1, 2, 3, 4, 6, 8, 10, 13};
  const int linbits24[8] = {4, 5, 6, 7, 8, 9, 11, 13};
  for (int i = 0; i < 8; ++i) {
    t->bigValue[16 + i] = t16;
    t->size[16 + i] = 16;
    t->linbits[16 + i] = linbits16[i];
    t->bigValue[24 + i] = t24;
    t->size[24 + i] = 16;
    t->linbits[24 + i] = linbits24[i];
  }
  t->count1A = BuildTable(t->lookup, kMp3Huffman32, 16, 4, true);

  for (int n = 0; n < 8207; ++n) t->pow43[n] = float(std::pow(double(n), 4.0 / 3.0));
  for (int q = 0; q < 1024; ++q) t->pow2Quarter[q] = float(std::pow(2.0, (q - 768) / 4.0));
  const double pi = 3.14159265358979323846;
  for (int k = 0; k < 18; ++k)
    for (int n = 0; n < 18; ++n) t->dctIv[k][n] = float(std::cos(pi / 72 * (2 * n + 1) * (2 * k + 1)));
  for (int k = 0; k < 6; ++k)
    for (int i = 0; i < 12; ++i) t->imdctShort[k][i] = float(std::cos(pi / 24 * (2 * i + 1 + 6) * (2 * k + 1)));
  for (int i = 0; i < 36; ++i) {
    const float sine = float(std::sin(pi / 36 * (i + 0.5)));
    t->windowLong[0][i] = sine;
    t->windowLong[1][i] = i < 18 ? sine : i < 24 ? 1.0f : i < 30 ? float(std::sin(pi / 12 * (i - 18 + 0.5))) : 0.0f;
    t->windowLong[3][i] = i < 6 ? 0.0f : i < 12 ? float(std::sin(pi / 12 * (i - 6 + 0.5))) : i < 18 ? 1.0f : sine;
    t->windowLong[2][i] = sine;  // not used: short blocks take the short window
  }
  for (int i = 0; i < 12; ++i) t->windowShort[i] = float(std::sin(pi / 12 * (i + 0.5)));
  auto factors = [pi](float* out, int n) {
    for (int k = 0; k < n / 2; ++k) out[k] = float(0.5 / std::cos(pi * (2 * k + 1) / (2 * n)));
  };
  factors(t->dct32, 32);
  factors(t->dct16, 16);
  factors(t->dct8, 8);
  factors(t->dct4, 4);
  factors(t->dct2, 2);
  for (int i = 0; i < 512; ++i) t->window[i] = float(kMp3SynthesisWindow[i] / 65536.0);
  const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
  for (int i = 0; i < 8; ++i) {
    t->antialiasCs[i] = float(1.0 / std::sqrt(1.0 + c[i] * c[i]));
    t->antialiasCa[i] = float(c[i] / std::sqrt(1.0 + c[i] * c[i]));
  }
  for (int p = 0; p < 7; ++p) {
    const double ratio = std::tan(p * pi / 12);
    t->isRatioLeft[p] = float(p == 6 ? 1.0 : ratio / (1 + ratio));
    t->isRatioRight[p] = float(p == 6 ? 0.0 : 1 / (1 + ratio));
  }
  for (int scale = 0; scale < 2; ++scale) {
    const double io = scale ? std::sqrt(0.5) : std::pow(2.0, -0.25);
    for (int p = 0; p < 32; ++p) {
      const double k = p == 0 ? 1.0 : std::pow(io, (p + 1) / 2);
      t->lowIs[scale][p][0] = float(p % 2 ? k : 1.0);
      t->lowIs[scale][p][1] = float(p % 2 || p == 0 ? 1.0 : std::pow(io, p / 2));
    }
  }
  g_tables = t;
}

const Mp3Tables& GetTables() {
  std::call_once(g_tablesOnce, BuildTables);
  return *g_tables;
}

// --- Frame headers ------------------------------------------------------------

struct Mp3FrameHeader {
  int rateShift = 0;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  int rateIndex = 0;
  int rate = 0;
  int bitrate = 0;  // kbit/s
  bool crc = false;
  bool padding = false;
  int mode = 0;  // 3 mono, 1 joint stereo
  int modeExtension = 0;
  int length = 0;  // bytes of the whole frame
  int sideInfoBytes = 0;
  int channels = 0;

  bool Mpeg1() const { return rateShift == 0; }
  int SamplesPerFrame() const { return Mpeg1() ? 1152 : 576; }
  int Granules() const { return Mpeg1() ? 2 : 1; }
  // The offset of the main data in the frame.
  int MainDataStart() const { return 4 + (crc ? 2 : 0) + sideInfoBytes; }
  int BandTable() const { return rateShift * 3 + rateIndex; }
  bool SameStream(const Mp3FrameHeader& o) const {
    return rateShift == o.rateShift && rateIndex == o.rateIndex && (mode == 3) == (o.mode == 3);
  }
};

bool ParseHeader(const uint8_t* b, Mp3FrameHeader* h) {
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
  const int version = (b[1] >> 3) & 3;
  if (version == 1) return false;
  if (((b[1] >> 1) & 3) != 1) return false;  // Layer III only
  const int bitrateIndex = b[2] >> 4;
  const int rateIndex = (b[2] >> 2) & 3;
  if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
  h->rateShift = version == 3 ? 0 : version == 2 ? 1 : 2;
  h->rateIndex = rateIndex;
  h->rate = kMp3Rates[rateIndex] >> h->rateShift;
  h->bitrate = h->rateShift == 0 ? kBitratesMpeg1[bitrateIndex] : kBitratesLow[bitrateIndex];
  h->crc = (b[1] & 1) == 0;
  h->padding = (b[2] >> 1) & 1;
  h->mode = b[3] >> 6;
  h->modeExtension = (b[3] >> 4) & 3;
  h->channels = h->mode == 3 ? 1 : 2;
  h->length = (h->Mpeg1() ? 144 : 72) * h->bitrate * 1000 / h->rate + (h->padding ? 1 : 0);
  h->sideInfoBytes = h->Mpeg1() ? (h->channels == 1 ? 17 : 32) : (h->channels == 1 ? 9 : 17);
  return h->length >= h->MainDataStart();
}

// The bytes of a whole ID3v2 tag at p (header, body and footer), or 0.
size_t Id3v2Length(const uint8_t* p, size_t available) {
  if (available < 10 || p[0] != 'I' || p[1] != 'D' || p[2] != '3' || p[3] == 0xFF || p[4] == 0xFF) return 0;
  if ((p[6] | p[7] | p[8] | p[9]) & 0x80) return 0;
  const size_t size = size_t(p[6]) << 21 | size_t(p[7]) << 14 | size_t(p[8]) << 7 | p[9];
  const size_t whole = size + 10 + ((p[5] & 0x10) ? 10 : 0);
  return whole <= available ? whole : 0;
}

// --- Bit reading --------------------------------------------------------------

// Reads bits from a buffer that has kBitPadding zero bytes after its end;
// reads past that read zeros.
class Mp3BitReader {
 public:
  Mp3BitReader(const uint8_t* data, size_t bytes) : data_(data), limit_(bytes + kBitPadding) {}
  // Up to 24 bits.
  uint32_t Peek(int n) {
    if (cached_ < 32) Fill();
    return PeekHeld(n);
  }
  uint32_t Get(int n) {
    if (n == 0) return 0;
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  void Skip(int n) {
    if (cached_ < n) Fill();
    SkipHeld(n);
  }
  size_t Position() const { return next_ * 8 - size_t(cached_); }
  void SetPosition(size_t pos) {
    next_ = pos >> 3;
    cache_ = 0;
    cached_ = 0;
    Fill();
    Skip(int(pos & 7));
  }

  // At least 56 bits into the cache: the whole bytes that fit after the
  // bits it holds. The bits below them are the bytes after, read ahead (a
  // later fill puts the same bits there again); past the padding the bytes
  // read as zeros.
  void Fill() {
    if (next_ + 8 <= limit_) {
      uint64_t word;
      std::memcpy(&word, data_ + next_, 8);
      cache_ |= __builtin_bswap64(word) >> cached_;
      const int bytes = (63 - cached_) >> 3;
      next_ += size_t(bytes);
      cached_ += bytes * 8;
      return;
    }
    while (cached_ <= 56) {
      const uint64_t byte = next_ < limit_ ? data_[next_] : 0;
      cache_ |= byte << (56 - cached_);
      ++next_;
      cached_ += 8;
    }
  }
  // n (1..32) of the bits a Fill holds, without a check.
  uint32_t PeekHeld(int n) const { return uint32_t(cache_ >> (64 - n)); }
  void SkipHeld(int n) {
    cache_ <<= n;
    cached_ -= n;
  }
  uint32_t GetHeld(int n) {
    if (n == 0) return 0;
    const uint32_t v = PeekHeld(n);
    SkipHeld(n);
    return v;
  }

 private:
  const uint8_t* data_;
  size_t limit_;
  size_t next_ = 0;     // the next byte to load
  uint64_t cache_ = 0;  // the next bits, from the top
  int cached_ = 0;      // how many of them count
};

// A code of up to 19 bits from the bits held (a Fill before it); a lookup of
// up to 10 bits, then of up to 8 for the longer codes.
inline uint32_t DecodeSymbol(Mp3BitReader& bits, const uint32_t* lookup, const HuffTable& t) {
  int offset = t.root;
  int width = t.rootBits;
  for (;;) {
    const uint32_t e = lookup[size_t(offset) + bits.PeekHeld(width)];
    if (!(e & 0x80000000u)) {
      bits.SkipHeld(int(e >> 16));
      return e & 0xFF;
    }
    bits.SkipHeld(width);
    offset = int((e >> 5) & 0xFFFFFF);
    width = int(e & 31);
  }
}

// --- Side information -----------------------------------------------------------

struct GranuleChannel {
  int part23Length = 0;
  int bigValues = 0;
  int globalGain = 0;
  int scalefacCompress = 0;
  bool windowSwitching = false;
  int blockType = 0;
  bool mixed = false;
  int tableSelect[3] = {};
  int subblockGain[3] = {};
  int region0Count = 0;
  int region1Count = 0;
  bool preflag = false;
  int scalefacScale = 0;
  int count1Table = 0;
};

struct SideInfo {
  int mainDataBegin = 0;
  int scfsi[2][4] = {};
  GranuleChannel gr[2][2];
};

void ParseSideInfo(const Mp3FrameHeader& h, const uint8_t* p, SideInfo* si) {
  Mp3BitReader bits(p, size_t(h.sideInfoBytes));
  const int channels = h.channels;
  if (h.Mpeg1()) {
    si->mainDataBegin = int(bits.Get(9));
    bits.Skip(channels == 1 ? 5 : 3);
    for (int ch = 0; ch < channels; ++ch)
      for (int g = 0; g < 4; ++g) si->scfsi[ch][g] = int(bits.Get(1));
  } else {
    si->mainDataBegin = int(bits.Get(8));
    bits.Skip(channels == 1 ? 1 : 2);
  }
  for (int gr = 0; gr < h.Granules(); ++gr) {
    for (int ch = 0; ch < channels; ++ch) {
      GranuleChannel& g = si->gr[gr][ch];
      g = GranuleChannel();
      g.part23Length = int(bits.Get(12));
      g.bigValues = std::min(int(bits.Get(9)), 288);
      g.globalGain = int(bits.Get(8));
      g.scalefacCompress = int(bits.Get(h.Mpeg1() ? 4 : 9));
      g.windowSwitching = bits.Get(1) != 0;
      if (g.windowSwitching) {
        g.blockType = int(bits.Get(2));
        g.mixed = bits.Get(1) != 0;
        g.tableSelect[0] = int(bits.Get(5));
        g.tableSelect[1] = int(bits.Get(5));
        for (int w = 0; w < 3; ++w) g.subblockGain[w] = int(bits.Get(3));
        // A switched window of the normal type is not a valid block: take it
        // as long so that it decodes to something bounded.
        if (g.blockType == 0) g.windowSwitching = false;
        g.region0Count = (g.blockType == 2 && !g.mixed) ? 8 : 7;
        g.region1Count = 20 - g.region0Count;
      } else {
        for (int r = 0; r < 3; ++r) g.tableSelect[r] = int(bits.Get(5));
        g.region0Count = int(bits.Get(4));
        g.region1Count = int(bits.Get(3));
      }
      if (h.Mpeg1()) g.preflag = bits.Get(1) != 0;
      g.scalefacScale = int(bits.Get(1));
      g.count1Table = int(bits.Get(1));
    }
  }
}

// --- Filter-bank kernels -----------------------------------------------------------
// The wider paths hold more of the same lanes: each output is the same sum
// of the same products in the same order, so every path gives the same bits.

// The long-block IMDCT's DCT-IV: 18 inputs to 20 sums (two of them padding).
inline void DctIvSse2(const float* in, const float (*dctIv)[20], float* z) {
  __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, s4 = s0;
  for (int k = 0; k < 18; ++k) {
    const __m128 v = _mm_set1_ps(in[k]);
    const float* c = dctIv[k];
    s0 = _mm_add_ps(s0, _mm_mul_ps(v, _mm_loadu_ps(c)));
    s1 = _mm_add_ps(s1, _mm_mul_ps(v, _mm_loadu_ps(c + 4)));
    s2 = _mm_add_ps(s2, _mm_mul_ps(v, _mm_loadu_ps(c + 8)));
    s3 = _mm_add_ps(s3, _mm_mul_ps(v, _mm_loadu_ps(c + 12)));
    s4 = _mm_add_ps(s4, _mm_mul_ps(v, _mm_loadu_ps(c + 16)));
  }
  _mm_storeu_ps(z, s0);
  _mm_storeu_ps(z + 4, s1);
  _mm_storeu_ps(z + 8, s2);
  _mm_storeu_ps(z + 12, s3);
  _mm_storeu_ps(z + 16, s4);
}

__attribute__((target("avx"))) void DctIvAvx(const float* in, const float (*dctIv)[20], float* z) {
  __m256 s0 = _mm256_setzero_ps(), s1 = s0;
  __m128 s2 = _mm_setzero_ps();
  for (int k = 0; k < 18; ++k) {
    const __m256 v = _mm256_set1_ps(in[k]);
    const float* c = dctIv[k];
    s0 = _mm256_add_ps(s0, _mm256_mul_ps(v, _mm256_loadu_ps(c)));
    s1 = _mm256_add_ps(s1, _mm256_mul_ps(v, _mm256_loadu_ps(c + 8)));
    s2 = _mm_add_ps(s2, _mm_mul_ps(_mm256_castps256_ps128(v), _mm_loadu_ps(c + 16)));
  }
  _mm256_storeu_ps(z, s0);
  _mm256_storeu_ps(z + 8, s1);
  _mm_storeu_ps(z + 16, s2);
}

// The synthesis window: 32 outputs, each the sum over 16 taps of the
// window and the buffer read from base.
inline void WindowSse2(const float* base, const float* window, float* out) {
  for (int j = 0; j < 32; j += 4) {
    __m128 sum = _mm_setzero_ps();
    for (int i = 0; i < 8; ++i) {
      const float* da = window + 64 * i + j;
      sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(base + 128 * i + j), _mm_loadu_ps(da)));
      sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(base + 128 * i + 96 + j), _mm_loadu_ps(da + 32)));
    }
    _mm_storeu_ps(out + j, sum);
  }
}

__attribute__((target("avx"))) void WindowAvx(const float* base, const float* window, float* out) {
  for (int j = 0; j < 32; j += 8) {
    __m256 sum = _mm256_setzero_ps();
    for (int i = 0; i < 8; ++i) {
      const float* da = window + 64 * i + j;
      sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(base + 128 * i + j), _mm256_loadu_ps(da)));
      sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(base + 128 * i + 96 + j), _mm256_loadu_ps(da + 32)));
    }
    _mm256_storeu_ps(out + j, sum);
  }
}

// AVX-512 brings fused multiply-adds, which round once: the file is built
// with products and sums apart (brix/audio/CMakeLists.txt).
__attribute__((target("avx512f"))) void WindowAvx512(const float* base, const float* window, float* out) {
  for (int j = 0; j < 32; j += 16) {
    __m512 sum = _mm512_setzero_ps();
    for (int i = 0; i < 8; ++i) {
      const float* da = window + 64 * i + j;
      sum = _mm512_add_ps(sum, _mm512_mul_ps(_mm512_loadu_ps(base + 128 * i + j), _mm512_loadu_ps(da)));
      sum = _mm512_add_ps(sum, _mm512_mul_ps(_mm512_loadu_ps(base + 128 * i + 96 + j), _mm512_loadu_ps(da + 32)));
    }
    _mm512_storeu_ps(out + j, sum);
  }
}

// The widest of those paths this processor runs (0 SSE2, 1 AVX, 2 AVX-512),
// chosen when a decoder is made.
int FilterBankLevel() {
  const LProcessorFeatures& f = GetProcessorFeatures();
  return f.avx512bw ? 2 : f.avx ? 1 : 0;
}

// --- The decoder ------------------------------------------------------------------

typedef float Float4 __attribute__((vector_size(16)));

struct ChannelState {
  float overlap[32][18];
};

class Mp3Decoder {
 public:
  Mp3Decoder() : t_(GetTables()), level_(FilterBankLevel()) { Reset(); }

  void Reset() {
    reservoir_.clear();
    std::memset(overlap_, 0, sizeof(overlap_));
    std::memset(synth_, 0, sizeof(synth_));
    synthOffset_[0] = synthOffset_[1] = 0;
  }

  // Appends a frame's main data to the reservoir without decoding it (the
  // frames before a seek target).
  void Prime(const Mp3FrameHeader& h, const uint8_t* frame) {
    AppendMainData(frame + h.MainDataStart(), size_t(h.length - h.MainDataStart()));
  }

  // Decodes one whole frame into pcm (samples per frame x channels,
  // interleaved). A frame whose main data reaches before what the reservoir
  // holds decodes as silence (the filter bank still runs, so the following
  // frames join without a click).
  void DecodeFrame(const Mp3FrameHeader& h, const uint8_t* frame, float* pcm) {
    SideInfo si;
    ParseSideInfo(h, frame + 4 + (h.crc ? 2 : 0), &si);
    // Only the last 511 bytes can be reached; the older ones go before the
    // frame's own bytes come in, so that the start found here stays valid.
    if (reservoir_.size() > 4 * kReservoirKeep) reservoir_.erase(reservoir_.begin(), reservoir_.end() - kReservoirKeep);
    const size_t held = reservoir_.size();
    const bool reachable = size_t(si.mainDataBegin) <= held;
    const size_t start = reachable ? held - size_t(si.mainDataBegin) : held;
    reservoir_.insert(reservoir_.end(), frame + h.MainDataStart(), frame + h.length);
    const size_t end = reservoir_.size();
    // The zeros after the main data that every bit read may touch.
    reservoir_.resize(end + kBitPadding, 0);
    Mp3BitReader bits(reservoir_.data() + start, end - start);
    const size_t availableBits = (end - start) * 8;
    size_t granuleStart = 0;
    const int channels = h.channels;
    for (int gr = 0; gr < h.Granules(); ++gr) {
      for (int ch = 0; ch < channels; ++ch) {
        const GranuleChannel& g = si.gr[gr][ch];
        float* xr = spectrum_[ch];
        std::memset(xr, 0, sizeof(spectrum_[ch]));
        nonzero_[ch] = 0;
        size_t part3End = granuleStart + size_t(g.part23Length);
        if (reachable && granuleStart < availableBits) {
          part3End = std::min(part3End, availableBits);
          bits.SetPosition(granuleStart);
          if (h.Mpeg1())
            ReadScalefactorsMpeg1(bits, si, gr, ch);
          else
            ReadScalefactorsLow(bits, g, ch, ch == 1 && h.mode == 1 && (h.modeExtension & 1));
          DecodeSpectrum(bits, h, g, ch, part3End);
        }
        granuleStart += size_t(g.part23Length);
      }
      if (h.mode == 1 && channels == 2) JointStereo(h, si.gr[gr][1]);
      for (int ch = 0; ch < channels; ++ch) {
        const GranuleChannel& g = si.gr[gr][ch];
        Reorder(h, g, spectrum_[ch]);
        Antialias(g, spectrum_[ch]);
        Hybrid(g, ch);
        Synthesis(ch, pcm + size_t(gr) * 576 * channels + ch, channels);
      }
    }
    reservoir_.resize(end);
  }

 private:
  void AppendMainData(const uint8_t* p, size_t n) {
    reservoir_.insert(reservoir_.end(), p, p + n);
    if (reservoir_.size() > 4 * kReservoirKeep) reservoir_.erase(reservoir_.begin(), reservoir_.end() - kReservoirKeep);
  }

  void ReadScalefactorsMpeg1(Mp3BitReader& bits, const SideInfo& si, int gr, int ch) {
    const GranuleChannel& g = si.gr[gr][ch];
    const int slen1 = kSlenMpeg1[g.scalefacCompress][0];
    const int slen2 = kSlenMpeg1[g.scalefacCompress][1];
    int* sl = scaleLong_[ch];
    int(*ss)[3] = scaleShort_[ch];
    if (g.windowSwitching && g.blockType == 2) {
      int sfb = 0;
      if (g.mixed) {
        for (; sfb < 8; ++sfb) sl[sfb] = int(bits.Get(slen1));
        for (int s = 3; s < 6; ++s)
          for (int w = 0; w < 3; ++w) ss[s][w] = int(bits.Get(slen1));
      } else {
        for (int s = 0; s < 6; ++s)
          for (int w = 0; w < 3; ++w) ss[s][w] = int(bits.Get(slen1));
      }
      for (int s = 6; s < 12; ++s)
        for (int w = 0; w < 3; ++w) ss[s][w] = int(bits.Get(slen2));
      for (int w = 0; w < 3; ++w) ss[12][w] = 0;
      return;
    }
    const int groups[5] = {0, 6, 11, 16, 21};
    for (int k = 0; k < 4; ++k) {
      if (gr == 1 && si.scfsi[ch][k]) continue;  // kept from the first granule
      for (int sfb = groups[k]; sfb < groups[k + 1]; ++sfb) sl[sfb] = int(bits.Get(k < 2 ? slen1 : slen2));
    }
    sl[21] = 0;
  }

  void ReadScalefactorsLow(Mp3BitReader& bits, const GranuleChannel& g, int ch, bool intensityRight) {
    int slen[4] = {};
    int table = 0;
    preflagLow_ = false;
    int sfc = g.scalefacCompress;
    if (!intensityRight) {
      if (sfc < 400) {
        slen[0] = (sfc >> 4) / 5;
        slen[1] = (sfc >> 4) % 5;
        slen[2] = (sfc & 15) >> 2;
        slen[3] = sfc & 3;
      } else if (sfc < 500) {
        sfc -= 400;
        slen[0] = (sfc >> 2) / 5;
        slen[1] = (sfc >> 2) % 5;
        slen[2] = sfc & 3;
        table = 1;
      } else {
        sfc -= 500;
        slen[0] = sfc / 3;
        slen[1] = sfc % 3;
        table = 2;
        preflagLow_ = true;
      }
    } else {
      intensityScale_ = sfc & 1;
      sfc >>= 1;
      if (sfc < 180) {
        slen[0] = sfc / 36;
        slen[1] = (sfc % 36) / 6;
        slen[2] = (sfc % 36) % 6;
        table = 3;
      } else if (sfc < 244) {
        sfc -= 180;
        slen[0] = (sfc & 63) >> 4;
        slen[1] = (sfc & 15) >> 2;
        slen[2] = sfc & 3;
        table = 4;
      } else {
        sfc -= 244;
        slen[0] = sfc / 3;
        slen[1] = sfc % 3;
        table = 5;
      }
    }
    const int kind = !(g.windowSwitching && g.blockType == 2) ? 0 : g.mixed ? 2 : 1;
    int values[40] = {};
    int maxima[40] = {};
    int n = 0;
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; i < kLowSfbCounts[table][kind][k] && n < 40; ++i, ++n) {
        values[n] = int(bits.Get(std::min(slen[k], 24)));
        maxima[n] = (1 << std::min(slen[k], 24)) - 1;
      }
    }
    int* sl = scaleLong_[ch];
    int(*ss)[3] = scaleShort_[ch];
    int(*ms)[3] = maxShort_;
    n = 0;
    if (kind == 0) {
      for (int sfb = 0; sfb < 21; ++sfb, ++n) {
        sl[sfb] = values[n];
        maxLong_[sfb] = maxima[n];
      }
      sl[21] = 0;
      maxLong_[21] = maxLong_[20];
    } else {
      int s = 0;
      if (kind == 2) {
        for (int sfb = 0; sfb < 6; ++sfb, ++n) {
          sl[sfb] = values[n];
          maxLong_[sfb] = maxima[n];
        }
        s = 3;
      }
      for (; s < 12; ++s)
        for (int w = 0; w < 3; ++w, ++n) {
          ss[s][w] = values[n];
          ms[s][w] = maxima[n];
        }
      for (int w = 0; w < 3; ++w) {
        ss[12][w] = 0;
        ms[12][w] = ms[11][w];
      }
    }
  }

  // The gain of every line from the global gain, the subblock gains and the
  // scale factors: 2^(quarter / 4), lines in the order they are coded.
  void BuildGains(const Mp3FrameHeader& h, const GranuleChannel& g, int ch, float* gain) {
    const int16_t* longBands = kBandsLong[h.BandTable()];
    const int16_t* shortBands = kBandsShort[h.BandTable()];
    const int shift = 1 + g.scalefacScale;
    const bool preflag = h.Mpeg1() ? g.preflag : preflagLow_;
    auto quarterGain = [this](int quarter) { return t_.pow2Quarter[std::max(0, std::min(1023, quarter + 768))]; };
    const bool shortBlock = g.windowSwitching && g.blockType == 2;
    if (!shortBlock || g.mixed) {
      const int longEnd = shortBlock ? (h.Mpeg1() ? 8 : 6) : 22;
      for (int sfb = 0; sfb < longEnd; ++sfb) {
        const int pre = preflag ? kPretab[sfb] : 0;
        const float v = quarterGain(g.globalGain - 210 - ((scaleLong_[ch][sfb] + pre) << shift));
        for (int i = longBands[sfb]; i < longBands[sfb + 1]; ++i) gain[i] = v;
      }
      if (!shortBlock) return;
    }
    for (int sfb = g.mixed ? 3 : 0; sfb < 13; ++sfb) {
      const int width = shortBands[sfb + 1] - shortBands[sfb];
      for (int w = 0; w < 3; ++w) {
        const float v = quarterGain(g.globalGain - 210 - 8 * g.subblockGain[w] - (scaleShort_[ch][sfb][w] << shift));
        const int start = shortBands[sfb] * 3 + w * width;
        for (int k = 0; k < width; ++k) gain[start + k] = v;
      }
    }
  }

  // The value negated when the sign bit is set, without a branch on it.
  static float WithSign(float v, uint32_t sign) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    u ^= sign << 31;
    std::memcpy(&v, &u, 4);
    return v;
  }

  // Huffman decoding of one granule of one channel, each value requantised
  // as it comes: |x|^(4/3) times its line's gain.
  void DecodeSpectrum(Mp3BitReader& bits, const Mp3FrameHeader& h, const GranuleChannel& g, int ch, size_t part3End) {
    const int bandTable = h.BandTable();
    const int16_t* longBands = kBandsLong[bandTable];
    const int16_t* shortBands = kBandsShort[bandTable];
    float gain[kMaxGranuleLines];
    BuildGains(h, g, ch, gain);
    float* xr = spectrum_[ch];
    const float* pow43 = t_.pow43;
    const uint32_t* lookup = t_.lookup.data();
    const int bigEnd = g.bigValues * 2;
    int region1, region2;
    if (g.windowSwitching) {
      region1 = g.blockType == 2 ? shortBands[3] * 3 : longBands[8];
      region2 = kMaxGranuleLines;
    } else {
      region1 = longBands[std::min(g.region0Count + 1, 22)];
      region2 = longBands[std::min(g.region0Count + g.region1Count + 2, 22)];
    }
    int i = 0;
    for (int r = 0; r < 3 && i < bigEnd; ++r) {
      const int regionEnd = std::min(bigEnd, r == 0 ? region1 : r == 1 ? region2 : kMaxGranuleLines);
      const int table = g.tableSelect[r];
      if (table == 0 || t_.size[table] == 0) {
        // Table 0 codes zeros; 4 and 14 do not exist: a damaged granule
        // whose region stays silent.
        i = std::max(i, regionEnd);
        continue;
      }
      const HuffTable& ht = t_.bigValue[table];
      const int linbits = t_.linbits[table];
      for (; i < regionEnd; i += 2) {
        if (bits.Position() >= part3End) {
          i = regionEnd;
          break;
        }
        // A pair takes at most 19 + 2 x (13 + 1) bits: one fill holds them.
        bits.Fill();
        const uint32_t sym = DecodeSymbol(bits, lookup, ht);
        int x = int(sym >> 4), y = int(sym & 15);
        if (x) {
          if (linbits && x == 15) x += int(bits.GetHeld(linbits));
          xr[i] = WithSign(pow43[x] * gain[i], bits.GetHeld(1));
        }
        if (y) {
          if (linbits && y == 15) y += int(bits.GetHeld(linbits));
          xr[i + 1] = WithSign(pow43[y] * gain[i + 1], bits.GetHeld(1));
        }
      }
    }
    i = std::min(std::max(i, bigEnd), kMaxGranuleLines);
    // Count1 quadruples up to the end of the granule's bits; a quadruple that
    // runs past it is dropped.
    while (i + 4 <= kMaxGranuleLines && bits.Position() < part3End) {
      bits.Fill();  // 6 bits of code and 4 signs at most
      uint32_t quad;
      if (g.count1Table)
        quad = (~bits.GetHeld(4)) & 15;
      else
        quad = DecodeSymbol(bits, lookup, t_.count1A);
      float v[4];
      for (int k = 0; k < 4; ++k) {
        v[k] = 0.0f;
        if ((quad >> (3 - k)) & 1) v[k] = WithSign(gain[i + k], bits.GetHeld(1));
      }
      if (bits.Position() > part3End) break;
      for (int k = 0; k < 4; ++k) xr[i + k] = v[k];
      i += 4;
    }
    int last = i;
    while (last > 0 && xr[last - 1] == 0.0f) --last;
    nonzero_[ch] = last;
  }

  // Mid/side and intensity stereo of a granule; side is the right channel's
  // side information (its scale factors carry the intensity positions).
  void JointStereo(const Mp3FrameHeader& h, const GranuleChannel& side) {
    float* l = spectrum_[0];
    float* r = spectrum_[1];
    const bool ms = (h.modeExtension & 2) != 0;
    const bool intensity = (h.modeExtension & 1) != 0;
    int msEnd = std::max(nonzero_[0], nonzero_[1]);
    if (intensity) {
      const int16_t* longBands = kBandsLong[h.BandTable()];
      const int16_t* shortBands = kBandsShort[h.BandTable()];
      const bool shortBlock = side.windowSwitching && side.blockType == 2;
      // Intensity covers the bands above the right channel's last non-zero line.
      auto apply = [&](int start, int end, int pos, int maxPos, int step) {
        if (h.Mpeg1()) {
          if (pos >= 7) {
            if (ms) MidSide(l, r, start, end, step);
            return;
          }
          for (int k = start; k < end; k += step) {
            const float v = l[k];
            l[k] = v * t_.isRatioLeft[pos];
            r[k] = v * t_.isRatioRight[pos];
          }
        } else {
          if (pos == maxPos) {
            if (ms) MidSide(l, r, start, end, step);
            return;
          }
          const float* k2 = t_.lowIs[intensityScale_][std::min(pos, 31)];
          for (int k = start; k < end; k += step) {
            const float v = l[k];
            l[k] = v * k2[0];
            r[k] = v * k2[1];
          }
        }
      };
      if (!shortBlock) {
        int sfb = 0;
        while (sfb < 22 && longBands[sfb + 1] <= nonzero_[1]) ++sfb;
        if (sfb < 22 && longBands[sfb] < nonzero_[1]) ++sfb;
        msEnd = std::min(msEnd, int(longBands[sfb]));
        for (int b = sfb; b < 22; ++b) {
          const int pos = scaleLong_[1][std::min(b, 20)];
          apply(longBands[b], longBands[b + 1], pos, maxLong_[std::min(b, 21)], 1);
        }
      } else {
        // Per window: the first band above that window's last non-zero line.
        int firstBand[3];
        for (int w = 0; w < 3; ++w) {
          int sfb = 12;
          for (int b = 12; b >= (side.mixed ? 3 : 0); --b) {
            const int width = shortBands[b + 1] - shortBands[b];
            const int start = shortBands[b] * 3 + w * width;
            bool zero = true;
            for (int k = 0; k < width && zero; ++k) zero = r[start + k] == 0.0f;
            if (!zero) break;
            sfb = b;
          }
          firstBand[w] = sfb;
        }
        msEnd = kMaxGranuleLines;
        for (int w = 0; w < 3; ++w) {
          for (int b = firstBand[w]; b < 13; ++b) {
            const int width = shortBands[b + 1] - shortBands[b];
            const int start = shortBands[b] * 3 + w * width;
            const int pos = scaleShort_[1][std::min(b, 11)][w];
            apply(start, start + width, pos, maxShort_[std::min(b, 12)][w], 1);
          }
          for (int b = side.mixed ? 3 : 0; b < firstBand[w]; ++b) {
            const int width = shortBands[b + 1] - shortBands[b];
            const int start = shortBands[b] * 3 + w * width;
            if (ms) MidSide(l, r, start, start + width, 1);
          }
        }
        if (side.mixed && ms) MidSide(l, r, 0, shortBands[3] * 3, 1);
        return;
      }
    }
    if (ms) MidSide(l, r, 0, msEnd, 1);
  }

  static void MidSide(float* l, float* r, int start, int end, int step) {
    const float s = 0.70710678118654752f;
    for (int k = start; k < end; k += step) {
      const float m = l[k], d = r[k];
      l[k] = (m + d) * s;
      r[k] = (m - d) * s;
    }
  }

  // Short windows are coded band by band; the filter bank takes them
  // interleaved, three lines a step.
  void Reorder(const Mp3FrameHeader& h, const GranuleChannel& g, float* xr) {
    if (!(g.windowSwitching && g.blockType == 2)) return;
    const int16_t* shortBands = kBandsShort[h.BandTable()];
    float tmp[kMaxGranuleLines];
    const int first = g.mixed ? 3 : 0;
    const int from = shortBands[first] * 3;
    for (int sfb = first; sfb < 13; ++sfb) {
      const int width = shortBands[sfb + 1] - shortBands[sfb];
      const int start = shortBands[sfb] * 3;
      for (int w = 0; w < 3; ++w)
        for (int k = 0; k < width; ++k) tmp[start + 3 * k + w] = xr[start + w * width + k];
    }
    std::memcpy(xr + from, tmp + from, sizeof(float) * size_t(kMaxGranuleLines - from));
  }

  void Antialias(const GranuleChannel& g, float* xr) {
    int bands = 31;
    if (g.windowSwitching && g.blockType == 2) {
      if (!g.mixed) return;
      bands = 1;
    }
    // The eight butterflies of a boundary four at a time: the lines below
    // it are read and written reversed.
    const __m128 cs[2] = {_mm_loadu_ps(t_.antialiasCs), _mm_loadu_ps(t_.antialiasCs + 4)};
    const __m128 ca[2] = {_mm_loadu_ps(t_.antialiasCa), _mm_loadu_ps(t_.antialiasCa + 4)};
    for (int sb = 1; sb <= bands; ++sb) {
      float* a = xr + 18 * sb;
      for (int h = 0; h < 2; ++h) {
        float* below = a - 4 - 4 * h;
        const __m128 loStored = _mm_loadu_ps(below);
        const __m128 lo = _mm_shuffle_ps(loStored, loStored, _MM_SHUFFLE(0, 1, 2, 3));
        const __m128 hi = _mm_loadu_ps(a + 4 * h);
        const __m128 newLo = _mm_sub_ps(_mm_mul_ps(lo, cs[h]), _mm_mul_ps(hi, ca[h]));
        _mm_storeu_ps(a + 4 * h, _mm_add_ps(_mm_mul_ps(hi, cs[h]), _mm_mul_ps(lo, ca[h])));
        _mm_storeu_ps(below, _mm_shuffle_ps(newLo, newLo, _MM_SHUFFLE(0, 1, 2, 3)));
      }
    }
  }

  // IMDCT with overlap-add, then the frequency inversion of odd subbands.
  void Hybrid(const GranuleChannel& g, int ch) {
    const float* xr = spectrum_[ch];
    const bool shortBlock = g.windowSwitching && g.blockType == 2;
    const int longType = g.windowSwitching ? g.blockType : 0;
    // Subbands above the last non-zero line only hand on their overlap.
    int lastLine = kMaxGranuleLines;
    while (lastLine > 0 && _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(xr + lastLine - 4), _mm_setzero_ps())) == 15)
      lastLine -= 4;
    while (lastLine > 0 && xr[lastLine - 1] == 0.0f) --lastLine;
    const int bands = (lastLine + 17) / 18;
    for (int sb = bands; sb < 32; ++sb) {
      float* ov = overlap_[ch][sb];
      float* dst = hybrid_[ch][sb];
      for (int i = 0; i < 18; ++i) {
        dst[i] = ov[i];
        ov[i] = 0.0f;
      }
      if (sb & 1)
        for (int i = 1; i < 18; i += 2) dst[i] = -dst[i];
    }
    for (int sb = 0; sb < bands; ++sb) {
      const float* in = xr + 18 * sb;
      float out[36];
      const bool useShort = shortBlock && !(g.mixed && sb < 2);
      if (!useShort) {
        const float* win = t_.windowLong[useShort ? 0 : (shortBlock ? 0 : longType)];
        // The 36 outputs are the 18 of a DCT-IV, folded: y[i] = z[i + 9],
        // -z[26 - i] from 9 on and -z[i - 27] from 27 on.
        float z[20];
        if (level_ > 0)
          DctIvAvx(in, t_.dctIv, z);
        else
          DctIvSse2(in, t_.dctIv, z);
        // Four at a time, the reversed runs through a shuffle.
        const __m128 negate = _mm_set1_ps(-0.0f);
        auto forward = [&](int at, int from, bool negative) {
          const __m128 v = _mm_loadu_ps(z + from);
          _mm_storeu_ps(out + at, _mm_mul_ps(negative ? _mm_xor_ps(v, negate) : v, _mm_loadu_ps(win + at)));
        };
        auto backward = [&](int at, int from) {  // out[at + k] from -z[from + 3 - k]
          const __m128 v = _mm_loadu_ps(z + from);
          const __m128 r = _mm_xor_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)), negate);
          _mm_storeu_ps(out + at, _mm_mul_ps(r, _mm_loadu_ps(win + at)));
        };
        forward(0, 9, false);
        forward(4, 13, false);
        out[8] = z[17] * win[8];
        backward(9, 14);
        backward(13, 10);
        backward(17, 6);
        backward(21, 2);
        out[25] = -z[1] * win[25];
        out[26] = -z[0] * win[26];
        forward(27, 0, true);
        forward(31, 4, true);
        out[35] = -z[8] * win[35];
      } else {
        for (int i = 0; i < 36; ++i) out[i] = 0.0f;
        for (int w = 0; w < 3; ++w) {
          float y[12] = {};
          for (int k = 0; k < 6; ++k) {
            const float v = in[3 * k + w];
            if (v == 0.0f) continue;
            for (int i = 0; i < 12; ++i) y[i] += v * t_.imdctShort[k][i];
          }
          for (int i = 0; i < 12; ++i) out[6 + 6 * w + i] += y[i] * t_.windowShort[i];
        }
      }
      float* ov = overlap_[ch][sb];
      float* dst = hybrid_[ch][sb];
      const __m128 flip = (sb & 1) ? _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f) : _mm_setzero_ps();
      for (int i = 0; i < 16; i += 4) {
        _mm_storeu_ps(dst + i, _mm_xor_ps(_mm_add_ps(_mm_loadu_ps(out + i), _mm_loadu_ps(ov + i)), flip));
        _mm_storeu_ps(ov + i, _mm_loadu_ps(out + 18 + i));
      }
      dst[16] = out[16] + ov[16];
      dst[17] = out[17] + ov[17];
      if (sb & 1) dst[17] = -dst[17];
      ov[16] = out[34];
      ov[17] = out[35];
    }
  }

  // DCT-II of n values (X[m] = sum x[k] cos(pi (2k + 1) m / 2n)) by halving:
  // the sums give the even outputs, the scaled differences the odd ones. T
  // is a float or a vector of four, whose lanes are four transforms that
  // each take the very steps of the single one.
  template <int N, typename T>
  static void Dct(T* x, const float* const* factors) {
    if constexpr (N == 1) {
      return;
    } else {
      T a[N / 2], b[N / 2];
      const float* f = factors[0];
      for (int k = 0; k < N / 2; ++k) {
        a[k] = x[k] + x[N - 1 - k];
        b[k] = (x[k] - x[N - 1 - k]) * f[k];
      }
      Dct<N / 2>(a, factors + 1);
      Dct<N / 2>(b, factors + 1);
      for (int m = 0; m < N / 2 - 1; ++m) {
        x[2 * m] = a[m];
        x[2 * m + 1] = b[m] + b[m + 1];
      }
      x[N - 2] = a[N / 2 - 1];
      x[N - 1] = b[N / 2 - 1];
    }
  }

  // The polyphase synthesis of 18 steps of 32 subband samples: the 64
  // values of each step come from a 32-point DCT of the subband samples
  // (cos((16 + i)(2k + 1) pi / 64) folds onto the DCT's outputs). Four steps
  // go through the DCT together, one a lane (the rows of hybrid_ are padded
  // to 20, so the last four read two zero lanes).
  void Synthesis(int ch, float* pcm, int stride) {
    float* v = synth_[ch];
    const float* factors[5] = {t_.dct32, t_.dct16, t_.dct8, t_.dct4, t_.dct2};
    const __m128 negate = _mm_set1_ps(-0.0f);
    for (int first = 0; first < 18; first += 4) {
      Float4 x[32];
      for (int k = 0; k < 32; ++k) std::memcpy(&x[k], &hybrid_[ch][k][first], sizeof(Float4));
      Dct<32>(x, factors);
      // Four outputs of each step a vector: y[s][j] holds outputs 4j..4j+3
      // of step first + s.
      __m128 y[4][8];
      for (int j = 0; j < 8; ++j) {
        __m128 r0 = __m128(x[4 * j]), r1 = __m128(x[4 * j + 1]), r2 = __m128(x[4 * j + 2]), r3 = __m128(x[4 * j + 3]);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        y[0][j] = r0;
        y[1][j] = r1;
        y[2][j] = r2;
        y[3][j] = r3;
      }
      for (int s = 0; s < 4 && first + s < 18; ++s) {
        const int step = first + s;
        synthOffset_[ch] = (synthOffset_[ch] + 1024 - 64) & 1023;
        const int off = synthOffset_[ch];
        // The 64 values: x[16..31], 0, -x[31..1], -x[0..15]. The outputs
        // with a zero after them read the reversed ones four at a time.
        alignas(16) float out33[36];
        for (int j = 0; j < 8; ++j) _mm_store_ps(out33 + 4 * j, y[s][j]);
        out33[32] = -0.0f;
        float* const copies[2] = {v + off, v + 1024 + off};
        for (float* acc : copies) {
          for (int j = 0; j < 4; ++j) _mm_storeu_ps(acc + 4 * j, y[s][4 + j]);
          for (int j = 0; j < 8; ++j) {
            const __m128 r = _mm_loadu_ps(out33 + 29 - 4 * j);
            _mm_storeu_ps(acc + 16 + 4 * j, _mm_xor_ps(_mm_shuffle_ps(r, r, _MM_SHUFFLE(0, 1, 2, 3)), negate));
          }
          for (int j = 0; j < 4; ++j) _mm_storeu_ps(acc + 48 + 4 * j, _mm_xor_ps(y[s][j], negate));
        }
        // The buffer is kept twice over so that every window read is straight.
        float out[32];
        const float* base = v + off;
        if (level_ > 1)
          WindowAvx512(base, t_.window, out);
        else if (level_ > 0)
          WindowAvx(base, t_.window, out);
        else
          WindowSse2(base, t_.window, out);
        float* dst = pcm + size_t(step * 32) * size_t(stride);
        for (int j = 0; j < 32; ++j) dst[size_t(j) * size_t(stride)] = out[j];
      }
    }
  }

  const Mp3Tables& t_;
  const int level_;  // the filter bank's vector path
  std::vector<uint8_t> reservoir_;
  float spectrum_[2][kMaxGranuleLines];
  int nonzero_[2] = {};
  int scaleLong_[2][22] = {};
  int scaleShort_[2][13][3] = {};
  int maxLong_[22] = {};
  int maxShort_[13][3] = {};
  bool preflagLow_ = false;
  int intensityScale_ = 0;
  float hybrid_[2][32][20] = {};  // 18 samples a subband and two zeros
  float overlap_[2][32][18];
  float synth_[2][2048];
  int synthOffset_[2] = {};
};

// --- The file's bytes --------------------------------------------------------------

// The bytes of the stream's part of the file (from where it starts to the
// file's end) through a window that moves over the file: a reader holds the
// window, never the file. Past the end the bytes are zeros, so that reads of
// a frame's side information never leave the buffer; a part that cannot be
// read reads as zeros too. Bytes in memory go through the same window, so
// that a read from memory meets the same ends as a read from the file.
class Mp3Window {
 public:
  // The most bytes one At() may ask for.
  static constexpr size_t kMost = 8192;

  Mp3Window(LFile&& file, uint64_t base, uint64_t size) : file_(std::move(file)), base_(base), size_(size) {}
  Mp3Window(const uint8_t* memory, uint64_t size) : memory_(memory), base_(0), size_(size) {}

  bool IsReady() const { return buffer_ != nullptr; }
  uint64_t Size() const { return size_; }

  // n bytes (at most kMost) at pos; valid until the next call.
  const uint8_t* At(uint64_t pos, size_t n) {
    if (pos < start_ || pos + n > start_ + kWindowBytes) Fill(pos);
    return buffer_.get() + (pos - start_);
  }

  bool Allocate() {
    buffer_.reset(new (std::nothrow) uint8_t[kWindowBytes]);
    start_ = UINT64_MAX / 2;
    return buffer_ != nullptr;
  }

 private:
  static constexpr size_t kWindowBytes = size_t(1) << 16;

  void Fill(uint64_t pos) {
    start_ = pos;
    const size_t want = size_t(std::min<uint64_t>(kWindowBytes, size_ - std::min(pos, size_)));
    size_t got = 0;
    if (memory_) {
      if (want > 0) std::memcpy(buffer_.get(), memory_ + pos, want);
      got = want;
    } else if (want > 0 && file_.SeekTo(base_ + pos)) {
      while (got < want) {
        const uint32_t n = file_.Read(buffer_.get() + got, uint32_t(want - got));
        if (n == 0) break;
        got += n;
      }
    }
    std::memset(buffer_.get() + got, 0, kWindowBytes - got);
  }

  LFile file_;
  const uint8_t* memory_ = nullptr;  // the bytes, when they are read from memory instead of the file
  uint64_t base_;
  uint64_t size_;
  uint64_t start_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
};

// --- The stream ----------------------------------------------------------------

class LMp3SampleStream : public LSampleStream {
 public:
  LMp3SampleStream(Mp3Window&& bytes, std::vector<uint32_t>&& frames, const Mp3FrameHeader& first,
                   const LMp3StreamInfo& info)
      : LSampleStream(first.rate, first.channels, L_PEAK_FLOAT),
        bytes_(std::move(bytes)),
        frames_(std::move(frames)),
        first_(first),
        info_(info),
        spf_(first.SamplesPerFrame()),
        pcm_(size_t(first.SamplesPerFrame()) * size_t(first.channels)) {
    Restart(0);
  }

  void Read(float* dst, int frames) override {
    const int channels = Channels();
    // Past the length lies the encoder's padding: silence is delivered there.
    const int64_t left = std::max<int64_t>(0, Length() - Position());
    const int sound = int(std::min<int64_t>(frames, left));
    ReadDecoded(dst, sound);
    const int rest = frames - sound;
    if (rest > 0) {
      std::memset(dst + size_t(sound) * size_t(channels), 0, sizeof(float) * size_t(rest) * size_t(channels));
      offset_ += rest;
      frame_ += offset_ / spf_;
      offset_ %= spf_;
    }
  }

  int32_t GetPosition() override {
    return int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, Position())));
  }

  int32_t GetLength() override { return int32_t(std::min<int64_t>(INT32_MAX, Length())); }

  void Seek(int32_t frame) override {
    if (frame == GetPosition()) return;
    Restart(std::max<int64_t>(0, frame));
  }

  bool GetInfo(int, int32_t*) override { return false; }

  const LMp3StreamInfo& Info() const { return info_; }

 private:
  int64_t Skip() const { return kDecoderDelay + info_.encoderDelay; }
  int64_t Position() const { return frame_ * spf_ + offset_ - Skip(); }
  int64_t Length() const {
    return std::max<int64_t>(0, int64_t(frames_.size()) * spf_ - info_.encoderDelay - info_.encoderPadding);
  }

  // Decoded samples from the current position (frames past the last one
  // read as silence).
  void ReadDecoded(float* dst, int frames) {
    const int channels = Channels();
    while (frames > 0) {
      if (frame_ >= int64_t(frames_.size())) {
        std::memset(dst, 0, sizeof(float) * size_t(frames) * size_t(channels));
        offset_ += frames;
        frame_ += offset_ / spf_;
        offset_ %= spf_;
        return;
      }
      if (decoded_ != frame_) DecodeAt(frame_);
      const int n = std::min(frames, spf_ - int(offset_));
      std::memcpy(dst, pcm_.data() + size_t(offset_) * size_t(channels), sizeof(float) * size_t(n) * size_t(channels));
      dst += size_t(n) * size_t(channels);
      frames -= n;
      offset_ += n;
      if (offset_ >= spf_) {
        offset_ = 0;
        ++frame_;
      }
    }
  }

  // Positions the stream at an output sample: the frame before the target
  // is decoded (its reservoir primed from the raw frames before it), which
  // leaves the filter bank exactly as a continuous read would.
  void Restart(int64_t sample) {
    const int64_t internal = sample + Skip();
    frame_ = internal / spf_;
    offset_ = internal % spf_;
    decoded_ = -1;
    lastDecoded_ = -2;
  }

  // The bytes of an indexed frame and the padding after it (the file's next
  // bytes, or zeros past its end), its header in h.
  const uint8_t* Frame(int64_t index, Mp3FrameHeader* h) {
    const uint8_t* p = bytes_.At(frames_[size_t(index)], Mp3Window::kMost);
    ParseHeader(p, h);
    return p;
  }

  void DecodeAt(int64_t index) {
    Mp3FrameHeader h;
    if (lastDecoded_ != index - 1) {
      decoder_.Reset();
      // The two frames before are decoded for the state: the synthesis of
      // the last one reads the overlap the one before it left (a frame of
      // the low rates has a single granule). Their reservoir is primed with
      // the raw main data of the frames before them.
      const int64_t first = std::max<int64_t>(0, index - 2);
      int64_t k = first;
      size_t bytes = 0;
      while (k > 0 && bytes < kReservoirKeep) {
        --k;
        Frame(k, &h);
        bytes += size_t(h.length - h.MainDataStart());
      }
      for (int64_t j = k; j < index; ++j) {
        const uint8_t* frame = Frame(j, &h);
        if (j < first)
          decoder_.Prime(h, frame);
        else
          decoder_.DecodeFrame(h, frame, pcm_.data());
      }
    }
    const uint8_t* frame = Frame(index, &h);
    decoder_.DecodeFrame(h, frame, pcm_.data());
    lastDecoded_ = index;
    decoded_ = index;
  }

  Mp3Window bytes_;
  std::vector<uint32_t> frames_;  // offset of every audio frame in bytes_
  Mp3FrameHeader first_;
  LMp3StreamInfo info_;
  int spf_;
  std::vector<float> pcm_;
  Mp3Decoder decoder_;
  int64_t frame_ = 0;
  int64_t offset_ = 0;
  int64_t decoded_ = -1;
  int64_t lastDecoded_ = -2;
};

// The frames of the stream: every header that matches the first frame's
// version, rate and channel mode and whose whole frame lies before the end;
// ID3v2 tags between frames are skipped, anything else is re-synced over.
// Whether the bitrate changes is noted in vbr.
std::vector<uint32_t> IndexFrames(Mp3Window& bytes, uint64_t start, uint64_t end, const Mp3FrameHeader& first, bool* vbr) {
  std::vector<uint32_t> frames;
  int firstBitrate = -1;
  uint64_t pos = start;
  while (pos + 4 <= end) {
    const uint8_t* p = bytes.At(pos, 10);
    Mp3FrameHeader h;
    if (ParseHeader(p, &h) && h.SameStream(first) && pos + uint64_t(h.length) <= end) {
      frames.push_back(uint32_t(pos));
      if (firstBitrate < 0) firstBitrate = h.bitrate;
      if (h.bitrate != firstBitrate) *vbr = true;
      pos += uint64_t(h.length);
      continue;
    }
    const size_t tag = Id3v2Length(p, size_t(std::min<uint64_t>(end - pos, SIZE_MAX)));
    pos += tag ? tag : 1;
  }
  return frames;
}

// A header at pos that a second header of the same stream follows (or the
// data ends after it): a lone 0xFFE pattern in other bytes is not a frame.
bool IsFrameAt(Mp3Window& bytes, uint64_t pos, uint64_t end, Mp3FrameHeader* h) {
  if (pos + 4 > end || !ParseHeader(bytes.At(pos, 4), h)) return false;
  const uint64_t next = pos + uint64_t(h->length);
  if (next > end) return false;
  if (next + 4 > end) return true;
  Mp3FrameHeader n;
  return ParseHeader(bytes.At(next, 4), &n) && n.SameStream(*h);
}

void ReadLameTag(Mp3Window& bytes, uint64_t at, uint64_t frameEnd, LMp3StreamInfo* info) {
  if (at < 1 || at + 24 > frameEnd) return;
  const uint8_t* p = bytes.At(at, 24);
  if (std::memcmp(p, "LAME", 4) != 0 && std::memcmp(p, "Lavc", 4) != 0 && std::memcmp(p, "Lavf", 4) != 0) return;
  info->encoderDelay = int(p[21]) << 4 | p[22] >> 4;
  info->encoderPadding = (int(p[22]) & 15) << 8 | p[23];
}

LSampleStreamRef OpenMp3Bytes(Mp3Window&& bytes) {
  uint64_t start = 0;
  uint64_t end = bytes.Size();
  while (size_t tag = Id3v2Length(bytes.At(start, 10), size_t(std::min<uint64_t>(end - start, SIZE_MAX)))) start += tag;
  if (end - start >= 128 && std::memcmp(bytes.At(end - 128, 3), "TAG", 3) == 0) end -= 128;
  Mp3FrameHeader first;
  uint64_t pos = start;
  while (pos + 4 <= end && !IsFrameAt(bytes, pos, end, &first)) {
    const size_t tag = Id3v2Length(bytes.At(pos, 10), size_t(std::min<uint64_t>(end - pos, SIZE_MAX)));
    pos += tag ? tag : 1;
  }
  if (pos + 4 > end) return LSampleStreamRef::Error(L_STREAM_FORMAT_DEFAULTED);
  LMp3StreamInfo info;
  info.samplesPerFrame = first.SamplesPerFrame();
  // The first frame whole (a frame is under 3,000 bytes), with the bytes
  // after it that the checks below may touch.
  const uint8_t* f = bytes.At(pos, Mp3Window::kMost);
  // A first frame whose side information is all zeros carries a header of
  // the encoder instead of sound.
  const size_t sideAt = 4 + (first.crc ? 2 : 0);
  const size_t frameEnd = size_t(first.length);
  bool zeros = true;
  for (int i = 0; i < first.sideInfoBytes; ++i) zeros = zeros && f[sideAt + size_t(i)] == 0;
  // Encoders write the header after the side information as if no CRC came
  // before it; some count the CRC. Both places are tried.
  size_t tagAt = 4 + size_t(first.sideInfoBytes);
  auto isXing = [&](size_t at) {
    return at + 8 <= frameEnd && (std::memcmp(&f[at], "Xing", 4) == 0 || std::memcmp(&f[at], "Info", 4) == 0);
  };
  if (!isXing(tagAt) && first.crc) tagAt += 2;
  if (first.crc) {
    zeros = true;
    for (size_t i = 6; i < tagAt - 2 && i < frameEnd; ++i) zeros = zeros && f[i] == 0;
  }
  const size_t vbriAt = 36;
  if (zeros && isXing(tagAt)) {
    info.tagFrame = true;
    info.vbr = std::memcmp(&f[tagAt], "Xing", 4) == 0;
    ReadLameTag(bytes, pos + tagAt + 120, pos + frameEnd, &info);
  } else if (vbriAt + 18 <= frameEnd && std::memcmp(&f[vbriAt], "VBRI", 4) == 0) {
    info.tagFrame = true;
    info.vbr = true;
  }
  const uint64_t dataStart = info.tagFrame ? pos + frameEnd : pos;
  std::vector<uint32_t> frames = IndexFrames(bytes, dataStart, end, first, &info.vbr);
  if (frames.empty()) return LSampleStreamRef::Error(L_STREAM_FORMAT_DEFAULTED);
  // Delay and padding beyond the frames would cut more than the stream holds.
  const int64_t total = int64_t(frames.size()) * first.SamplesPerFrame();
  if (info.encoderDelay + info.encoderPadding > total) info.encoderDelay = info.encoderPadding = 0;
  info.frames = int32_t(std::min<size_t>(frames.size(), INT32_MAX));
  auto* stream = new (std::nothrow) LMp3SampleStream(std::move(bytes), std::move(frames), first, info);
  if (!stream) return LSampleStreamRef::Error(L_STREAM_OUT_OF_MEMORY);
  return LSampleStreamRef::FromPointer(stream);
}

}  // namespace

LSampleStreamRef OpenMp3File(const wchar_t* path) {
  LFile file = LFile::InitOpenShared(path);
  return OpenMp3File(file);
}

LSampleStreamRef OpenMp3File(LFile& file) {
  if (!file.IsOpen()) return LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN);
  const uint64_t at = file.Tell();
  const uint64_t size = file.GetSize();
  if (size < at) {
    file.Close();
    return LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN);
  }
  if (size - at > kMaxFileBytes) {
    file.Close();
    return LSampleStreamRef::Error(L_STREAM_OUT_OF_MEMORY);
  }
  Mp3Window bytes(std::move(file), at, size - at);
  if (!bytes.Allocate()) return LSampleStreamRef::Error(L_STREAM_OUT_OF_MEMORY);
  return OpenMp3Bytes(std::move(bytes));
}

LSampleStreamRef OpenMp3Memory(const void* data, size_t size) {
  if (!data) size = 0;
  if (uint64_t(size) > kMaxFileBytes) return LSampleStreamRef::Error(L_STREAM_OUT_OF_MEMORY);
  Mp3Window bytes(static_cast<const uint8_t*>(data), size);
  if (!bytes.Allocate()) return LSampleStreamRef::Error(L_STREAM_OUT_OF_MEMORY);
  return OpenMp3Bytes(std::move(bytes));
}

bool GetMp3StreamInfo(LSampleStream* stream, LMp3StreamInfo* info) {
  auto* mp3 = dynamic_cast<LMp3SampleStream*>(stream);
  if (!mp3) return false;
  *info = mp3->Info();
  return true;
}
