/*
 * Checks the blend loops, the alpha helpers and the layer compositing by comparing exact pixels.
 * Expected values come from a table of worked pairs, from one-pixel reference functions written
 * out below, and from the plain kernels when wider ones are measured against them. Blends write
 * into their destination, so each run starts from a fresh copy or restored bytes. The chosen
 * kernel set and the dissolve generator are shared state; the helper that runs a mode on a given
 * kernel set seeds the one and puts the other back. The compositing tests use painters that fill
 * layers with flat colours.
 */
#include "render/ANBlendModes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "gen/LProcessorFeatures.h"
#include "model/ANObject.h"
#include "model/ANProject.h"

namespace {

// Pixels as 0xAARRGGBB words, premultiplied; the results come from
// tests/blend_reference.py, which works the formulas in Python.
const uint32_t kPairs[][13] = {
// columns: destination, layer, then Normal, Darken, Multiply, Lighten, Screen, Overlay, StencilAlpha, StencilLuma, SilhouetteAlpha, SilhouetteLuma, Dissolve
    {0x00000000, 0x281E140A, 0x281E140A, 0x281E140A, 0x281E140A, 0x281E140A, 0x281E140A, 0x281E140A, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0xFFBF7F3F},
    {0xC8463C32, 0x00000000, 0xC8463C32, 0xC8463C32, 0xC8463C32, 0xC8463C32, 0xC8463C32, 0xC8463C32, 0x00000000, 0x00000000, 0xC8463C32, 0xC8463C32, 0xC8463C32},
    {0xC8463C32, 0xFF070809, 0xFF070809, 0xFF070809, 0xFF030303, 0xFF221509, 0xFF4B4239, 0xFF050505, 0xC8463C32, 0x06020101, 0x00000000, 0xC1433A30, 0xFF070809},
    {0xFFFFFFFF, 0x80004080, 0xFF7FBFFF, 0xFF7FBEFF, 0xFF7FBEFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x80808080, 0x37373737, 0x7F7F7F7F, 0xC8C8C8C8, 0xFFFFFFFF},
    {0xFF000000, 0x80004080, 0xFF004080, 0xFF000000, 0xFF000000, 0xFF003F80, 0xFF003F80, 0xFF000000, 0x80000000, 0x37000000, 0x7F000000, 0xC8000000, 0xFF000000},
    {0xFF1E64C8, 0xFFC88064, 0xFFC88064, 0xFF1E6464, 0xFF17324E, 0xFFC880C8, 0xFFCFB2DE, 0xFF2F64BD, 0xFF1E64C8, 0x8D10376E, 0x00000000, 0x720D2C59, 0xFFC88064},
    {0xFF81807F, 0xFF81807F, 0xFF81807F, 0xFF81807F, 0xFF41403F, 0xFF81807F, 0xFFC1C0BF, 0xFF83817E, 0xFF81807F, 0x8040403F, 0x00000000, 0x7F403F3F, 0xFF81807F},
    {0x03030201, 0x01010101, 0x03030201, 0x03030201, 0x03030201, 0x03030201, 0x03030201, 0x03030201, 0x00000000, 0x00000000, 0x02020100, 0x02020100, 0x03030201},
    {0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000},
    {0x5A5A5A5A, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x5A5A5A5A, 0x5A5A5A5A, 0x00000000, 0x00000000, 0xFFFFFFFF},
    {0x785A3C1E, 0x783C5A78, 0xB76B7987, 0xB76B796D, 0xB764645D, 0xB76B7987, 0xB7818087, 0xB779796B, 0x382A1C0E, 0x281E140A, 0x3F2F1F0F, 0x4F3B2713, 0x785A3C1E},
    {0xA50C6526, 0x25170622, 0xB2215C42, 0xB2195C35, 0xB2135A31, 0xB2215F42, 0xB2216843, 0xB2146036, 0x17010E05, 0x07000401, 0x8D0A5620, 0x9D0B6024, 0xA50C6526},
    {0x1D06101D, 0x130D0D02, 0x2D121B1C, 0x2D121B1C, 0x2D111B1C, 0x2D121B1D, 0x2D121C1E, 0x2D111B1E, 0x02000102, 0x01000001, 0x1A050E1A, 0x1B050F1B, 0x1D06101D},
    {0x2323050F, 0xD990D30F, 0xDE95D311, 0xDE95D210, 0xDE95B90F, 0xDE95D210, 0xDE9FD31C, 0xDE9FBD0F, 0x1D1D040C, 0x1919030A, 0x05050002, 0x09090104, 0xFFA9F711},
    {0x3F32071C, 0x19110107, 0x513E0720, 0x513E0720, 0x513D071F, 0x513E0720, 0x513F0722, 0x513F0720, 0x06040002, 0x01000000, 0x382D0619, 0x3D31061B, 0x3F32071C},
    {0x44123525, 0x3C231324, 0x70303B40, 0x70303B40, 0x70293A3B, 0x70303B40, 0x70324443, 0x702C4141, 0x10040C08, 0x06010403, 0x340D281C, 0x3D103021, 0x44123525},
    {0x5C494A0D, 0x60460C2F, 0x99733A37, 0x99733936, 0x996D3828, 0x99733D36, 0x997B5239, 0x99784C2A, 0x221B1B04, 0x09070701, 0x392D2E08, 0x5241420B, 0xFFB91F7C},
    {0x201F0D03, 0xDA7750C6, 0xDE7B51C6, 0xDE7B51C5, 0xDE7A4BAE, 0xDE7B51C5, 0xDE8859C6, 0xDE874EB1, 0x1B1A0B02, 0x0C0B0401, 0x04040100, 0x13130801, 0xFF8B5DE7},
    {0xE83F4C5C, 0x5C0A1F59, 0xF0324F93, 0xF0324F67, 0xF02B3C62, 0xF0384F93, 0xF0466195, 0xF02D4582, 0x53161B21, 0x1C07090B, 0x9428303A, 0xCB374250, 0xE83F4C5C},
    {0x99577E86, 0xE5129B49, 0xF41AA756, 0xF41AA756, 0xF4159650, 0xF42FA77A, 0xF463CDA9, 0xF42CC49D, 0x894E7178, 0x48283B3F, 0x0F080C0D, 0x512E4246, 0xFF14AC51},
    {0x3C0A1A20, 0xAF6B7D26, 0xC16E8530, 0xC16D852F, 0xC158732A, 0xC16D852F, 0xC1708A41, 0xC15C8032, 0x29061115, 0x1B040B0E, 0x1203080A, 0x20050E11, 0xFF9BB637},
    {0x14121102, 0xA0985957, 0xA79E5F57, 0xA79E5E57, 0xA79D5D51, 0xA79E5E57, 0xA79F6357, 0xA79F6351, 0x0C0B0A01, 0x08070600, 0x07060600, 0x0C0A0A01, 0xFFF28D8A},
    {0xFE74CC94, 0x231E1105, 0xFE82C184, 0xFE74C084, 0xFE71BD82, 0xFE82CB93, 0xFE84CF96, 0xFE7FCB89, 0x220F1C14, 0x12080F0B, 0xDB64B07F, 0xEB6BBC88, 0xFE74CC94},
    {0x211C1303, 0x91055862, 0x9F116063, 0x9F105F63, 0x9F105A57, 0x9F105F63, 0x9F206463, 0x9F1D6058, 0x120F0A01, 0x09070500, 0x0E0C0801, 0x17140D02, 0x211C1303},
    {0xEC9C2B5A, 0x3B0D031F, 0xF0842464, 0xF0842360, 0xF0802152, 0xF09A2763, 0xF0A12D6D, 0xF092215D, 0x36240914, 0x06040102, 0xB5772145, 0xE5972957, 0xEC9C2B5A},
    {0x93653F21, 0xC82A147F, 0xE73F2186, 0xE73F2185, 0xE7371A4C, 0xE74A2185, 0xE77E4D8F, 0xE7611E5C, 0x734F3119, 0x120C0704, 0x1F150D07, 0x8058371C, 0xFF3519A1},
    {0xE5478C66, 0x46234637, 0xEC56AB81, 0xEC509770, 0xEC409365, 0xEC56AB80, 0xEC60AB86, 0xEC4AAB7B, 0x3E13261C, 0x36102118, 0xA633654A, 0xAE366A4D, 0xFF7FFFC8},
    {0xD461AE5B, 0x76160A13, 0xE74A6743, 0xE7496743, 0xE73F653A, 0xE755AA4F, 0xE76EB167, 0xE748A141, 0x622C502A, 0x0A040804, 0x71345D30, 0xC95CA556, 0xD461AE5B},
    {0x4D011D1D, 0xF82E96D4, 0xFA2E96D4, 0xFA2D96D3, 0xFA1F7AAB, 0xFA2D96D3, 0xFA2EA2D8, 0xFA208AC3, 0x4A001C1C, 0x27000F0F, 0x02000000, 0x25000D0D, 0xFF2F9AD9},
    {0x86250148, 0xD69C5E88, 0xEBA15E93, 0xEBA15E93, 0xEB652C71, 0xEBA15E93, 0xEBAA5EAA, 0xEB7C2C96, 0x701F003C, 0x390F001F, 0x1505000B, 0x4C150028, 0xFFB970A2},
    {0xA39E8320, 0x1B181B0E, 0xACA5902A, 0xACA5902A, 0xACA48C23, 0xACA5902A, 0xACA7902C, 0xACA79025, 0x11100D03, 0x0F0F0C03, 0x918D751C, 0x938E761C, 0xA39E8320},
    {0xFFCCCBC8, 0xC9A27B1A, 0xFFCDA544, 0xFFCCA543, 0xFFAC8C3E, 0xFFCCCBC8, 0xFFECE4CD, 0xFFE4D4A7, 0xC9A0A09D, 0x7C636261, 0x362B2A2A, 0x83686866, 0xFFCD9C20},
    {0xFF611FCD, 0x220A1C0D, 0xFF5E36BE, 0xFF5E1FBE, 0xFF571EBB, 0xFF6136CD, 0xFF6737CF, 0xFF5B21CB, 0x220C041B, 0x17080212, 0xDD541AB1, 0xE8581CBA, 0xFF611FCD},
    {0xFF1AAE38, 0x34092400, 0xFF1DAE2C, 0xFF1AAE2C, 0xFF15A22C, 0xFF1DAE38, 0xFF22B938, 0xFF16B42C, 0x3405230B, 0x1C021306, 0xCB148A2C, 0xE3179A31, 0xFF1AAE38},
    {0xFF0DBA33, 0x2409180D, 0xFF14B738, 0xFF0DB733, 0xFF0BB12E, 0xFF14BA38, 0xFF15C03D, 0xFF0CBD30, 0x24011A07, 0x14010E04, 0xDB0B9F2B, 0xEB0BAB2F, 0xFF0DBA33},
    {0xFFBAB181, 0xF2D91D1F, 0xFFE22625, 0xFFBA2524, 0xFFA71C15, 0xFFE1B181, 0xFFF4BA90, 0xFFEE7927, 0xF2B0A77A, 0x45322F22, 0x0D090906, 0xBA87815E, 0xFFE41E20},
    {0xFFF5EEF9, 0xF724154F, 0xFF2B1C56, 0xFF2B1B56, 0xFF291954, 0xFFF5EEF9, 0xFFF6EFFA, 0xFFEEE0F7, 0xF7EDE6F1, 0x1C1A1A1B, 0x08070707, 0xE3DAD3DD, 0xFF251551},
    {0xFF87AF34, 0xF529B1D4, 0xFF2EB7D6, 0xFF2DAF34, 0xFF1A7F2C, 0xFF87B7D5, 0xFF9AE6DD, 0xFF3AD157, 0xF581A831, 0x974F671E, 0x0A050602, 0x68374715, 0xFF2AB8DC},
    {0xFFB9690B, 0x4B430345, 0xFFC54D4C, 0xFFB94D0B, 0xFFB24B0A, 0xFFC5694C, 0xFFCB6A4C, 0xFFC94C0D, 0x4B361E03, 0x150F0800, 0xB4824A07, 0xEAA9600A, 0xFFB9690B},
    {0xFF852E98, 0xBB395B2A, 0xFF5C6752, 0xFF5B2E52, 0xFF401C40, 0xFF856798, 0xFFA078A9, 0xFF612C6E, 0xBB61216F, 0x50290E2F, 0x44230C28, 0xAF5B1F68, 0xFF4D7C39},};

// Taken from the array itself, so a row added to the table also widens the row images and
// lengthens the loops over them.
constexpr int kPairCount = sizeof(kPairs) / sizeof(kPairs[0]);

// Every kernel set: each runs where the processor has its instructions, and
// the next narrower one where it lacks them.
const ANBlendKernels kKernelSets[] = {AN_BLEND_KERNELS_PLAIN, AN_BLEND_KERNELS_256, AN_BLEND_KERNELS_512,
                                      AN_BLEND_KERNELS_BEST};

// Makes a one-row image whose pixel i is the given column of table row i. The words are copied as
// they lie in memory, so on a little-endian machine 0x281E140A becomes the bytes 0A 14 1E 28,
// which is blue, green, red, alpha.
bool RowImage(LImage& image, int column) {
  if (!image.Allocate(L_PIXEL_FORMAT_BGRA32, kPairCount, 1) || !image.GetBits()) return false;
  for (int i = 0; i < kPairCount; ++i) memcpy(image.GetBits() + 4 * i, &kPairs[i][column], 4);
  return true;
}

// Goes through the stride, so it also reads images with padded rows; memcpy avoids reading a word
// through a byte pointer.
uint32_t BlendPixelAt(LImage& image, int x, int y = 0) {
  uint32_t v;
  memcpy(&v, image.GetBits() + intptr_t(y) * image.stride0 + 4 * x, 4);
  return v;
}

TEST(BlendModes, EveryModeOverTheTableOfPairs) {
  struct Mode {
    int32_t value;
    int column;
  } modes[] = {
      {AN_BLEND_NORMAL, 2},           {AN_BLEND_DARKEN, 3},           {AN_BLEND_MULTIPLY, 4},
      {AN_BLEND_LIGHTEN, 5},          {AN_BLEND_SCREEN, 6},           {AN_BLEND_OVERLAY, 7},
      {AN_BLEND_STENCIL_ALPHA, 8},    {AN_BLEND_STENCIL_LUMA, 9},     {AN_BLEND_SILHOUETTE_ALPHA, 10},
      {AN_BLEND_SILHOUETTE_LUMA, 11}, {AN_BLEND_DISSOLVE, 12},
  };
  for (const Mode& m : modes) {
    // Made anew for each mode, because the blend overwrites the destination. As an example, Normal
    // of 0x80004080 over white keeps 127 of each white channel and adds the layer: 127, 127 + 64
    // and 127 + 128 with alpha 255, which is the table's 0xFF7FBFFF.
    LImage destination, layer;
    ASSERT_TRUE(RowImage(destination, 0) && RowImage(layer, 1));
    ASSERT_EQ(BlendImagesByMode(m.value, destination, layer), L_DONE) << m.value;
    for (int i = 0; i < kPairCount; ++i)
      EXPECT_EQ(BlendPixelAt(destination, i), kPairs[i][m.column]) << BlendModeText(m.value) << " pair " << i;
  }
}

TEST(BlendModes, DissolveRepeatsItsPatternAndDancingKeepsToLayerPixels) {
  LImage first, second, layer;
  ASSERT_TRUE(RowImage(first, 0) && RowImage(second, 0) && RowImage(layer, 1));
  // The second run follows the first at once, so equal results show that the pattern does not
  // depend on where an earlier blend left the generator.
  ASSERT_EQ(BlendImagesByMode(AN_BLEND_DISSOLVE, first, layer), L_DONE);
  ASSERT_EQ(BlendImagesByMode(AN_BLEND_DISSOLVE, second, layer), L_DONE);
  for (int i = 0; i < kPairCount; ++i) EXPECT_EQ(BlendPixelAt(first, i), BlendPixelAt(second, i)) << i;

  // Whatever the clock gives, each pixel is kept or replaced by the opaque
  // straight layer pixel.
  LImage dancing;
  ASSERT_TRUE(RowImage(dancing, 0));
  ASSERT_EQ(BlendImagesByMode(AN_BLEND_DANCING_DISSOLVE, dancing, layer), L_DONE);
  for (int i = 0; i < kPairCount; ++i) {
    const uint32_t got = BlendPixelAt(dancing, i), s = kPairs[i][1];
    if (got == kPairs[i][0]) continue;
    const uint32_t a = s >> 24;
    // A pixel that changed must have had some alpha: the generator's value is compared as below
    // alpha, and nothing is below 0. The check also guards the division that follows.
    ASSERT_GT(a, 0u) << i;
    uint32_t want = 0xFF000000u;
    // Takes the colour back to straight alpha, rounding down. For the first pair, alpha is 40 and
    // the layer 30, 20, 10, which gives 191, 127 and 63, or 0xFFBF7F3F.
    for (int c = 0; c < 3; ++c) want |= (((s >> (8 * c)) & 0xFF) * 255 / a & 0xFF) << (8 * c);
    EXPECT_EQ(got, want) << i;
  }
}

// The shifts give x / 255 rounded down for every product of two bytes: 254 gives 0, 255 gives 1
// and 65025 gives 255. With s no larger than sA the sum cannot pass 255, as the first part is at
// most 255 - sA.
uint8_t PlainNormal(uint8_t d, uint8_t s, uint8_t sA) {
  const uint32_t x = (255u - sA) * d;
  return static_cast<uint8_t>(((x + (x >> 8) + 1) >> 8) + s);
}

// The four-pixel path against the plain formula: every row length around the
// block size, runs of opaque and transparent pixels (the skipped and copied
// blocks), and sentinels after the row.
TEST(BlendModes, NormalBlocksMatchThePlainFormula) {
  std::mt19937 random(11);
  for (int width = 1; width <= 21; ++width) {
    // Patterns 0, 1 and 2 fill the whole layer with empty, opaque or random-alpha pixels, so that
    // complete blocks are of one kind; pattern 3 picks the kind for each pixel and mixes them
    // within a block.
    for (int pattern = 0; pattern < 4; ++pattern) {
      LImage destination, layer;
      LImageInfo header;
      header.Init(L_PIXEL_FORMAT_BGRA32, width, 2);
      // The stride leaves eight bytes after each row. They receive random values like the pixels
      // and serve as the sentinels, so a loop that writes a whole block at the end of a short row
      // is noticed.
      ASSERT_TRUE(destination.CreateWithStrides(header, width * 4 + 8, 0, 0));
      ASSERT_TRUE(layer.Allocate(L_PIXEL_FORMAT_BGRA32, width, 2));
      std::vector<uint8_t> before, source;
      for (int y = 0; y < 2; ++y) {
        uint8_t* d = destination.GetBits() + y * destination.stride0;
        uint8_t* s = layer.GetBits() + y * layer.stride0;
        for (int i = 0; i < width * 4 + 8; ++i) d[i] = static_cast<uint8_t>(random());
        for (int x = 0; x < width; ++x) {
          const int kind = pattern == 3 ? int(random() % 3) : pattern;
          const uint8_t a = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(random());
          // Keeps each colour between 0 and the alpha, as premultiplied pixels require; a larger
          // one could carry the sum past 255.
          for (int c = 0; c < 3; ++c) s[4 * x + c] = kind == 0 ? 0 : static_cast<uint8_t>(random() % (a + 1));
          s[4 * x + 3] = a;
        }
        // Both rows are recorded before the blend, since the formula needs the old destination
        // bytes and the blend replaces them.
        before.insert(before.end(), d, d + width * 4 + 8);
        source.insert(source.end(), s, s + width * 4);
      }
      ASSERT_EQ(BlendImagesNormal(destination, layer), L_DONE);
      for (int y = 0; y < 2; ++y) {
        const uint8_t* d = destination.GetBits() + y * destination.stride0;
        const uint8_t* was = before.data() + y * (width * 4 + 8);
        const uint8_t* s = source.data() + y * width * 4;
        // Works on bytes, the alpha included. The index i / 4 * 4 + 3 finds the alpha of the
        // byte's own pixel: byte 6 belongs to the second pixel, whose alpha is byte 7.
        for (int i = 0; i < width * 4; ++i)
          ASSERT_EQ(d[i], PlainNormal(was[i], s[i], s[i / 4 * 4 + 3])) << width << " " << pattern << " " << i;
        EXPECT_EQ(memcmp(d + width * 4, was + width * 4, 8), 0) << "wrote past the row, width " << width;
      }
    }
  }
}

// Rows with runs of empty, opaque and translucent pixels (the blocks the
// loops skip, copy or compute) give what the same pixels give one at a time
// through 1 x 1 images; the destination alphas mix 0, 255 and others.
TEST(BlendModes, WholeRowsMatchPixelByPixel) {
  std::mt19937 random(5);
  // Kind 0 is an empty pixel, kind 1 an opaque one, and other kinds take a random alpha with
  // colours no larger than it.
  const auto randomPixel = [&random](int kind, uint8_t* p) {
    const uint8_t a = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(random());
    for (int c = 0; c < 3; ++c) p[c] = kind == 0 ? 0 : static_cast<uint8_t>(random() % (a + 1));
    p[3] = a;
  };
  for (int width : {4, 7, 16, 33}) {
    LImage rowD, rowS;
    ASSERT_TRUE(rowD.Allocate(L_PIXEL_FORMAT_BGRA32, width, 1) && rowS.Allocate(L_PIXEL_FORMAT_BGRA32, width, 1));
    for (int x = 0; x < width; ++x) {
      // The kind changes every four pixels. Destination blocks 0, 3, 6 and so on are mixed and the
      // others opaque; the layer's blocks run through empty, opaque and translucent, and the width
      // shifts which of them is forced to be translucent.
      randomPixel(x / 4 % 3 == 0 ? int(random() % 3) : 1, rowD.GetBits() + 4 * x);
      randomPixel((x / 4 + width) % 3 == 0 ? 2 : x / 4 % 3, rowS.GetBits() + 4 * x);
    }
    std::vector<uint8_t> start(rowD.GetBits(), rowD.GetBits() + 4 * width);
    for (int32_t mode : kBlendModes) {
      // The dissolves draw one generator value per pixel, so a pixel blended alone in a new image
      // would not see the value it gets inside the row.
      if (mode == AN_BLEND_DISSOLVE || mode == AN_BLEND_DANCING_DISSOLVE) continue;
      for (int opacity : {255, 77}) {
        if (opacity != 255 && mode != AN_BLEND_NORMAL) continue;
        // Restores the destination for each mode and opacity, because the previous pass has
        // blended into it.
        memcpy(rowD.GetBits(), start.data(), start.size());
        // Normal also stands for the straight-alpha over with its opacity.
        const bool straight = opacity != 255;
        ASSERT_EQ(straight ? BlendImageOverStraight(rowD, rowS, opacity) : BlendImagesByMode(mode, rowD, rowS), L_DONE);
        for (int x = 0; x < width; ++x) {
          LImage d, s;
          ASSERT_TRUE(d.Allocate(L_PIXEL_FORMAT_BGRA32, 1, 1) && s.Allocate(L_PIXEL_FORMAT_BGRA32, 1, 1));
          memcpy(d.GetBits(), &start[4 * x], 4);
          memcpy(s.GetBits(), rowS.GetBits() + 4 * x, 4);
          ASSERT_EQ(straight ? BlendImageOverStraight(d, s, opacity) : BlendImagesByMode(mode, d, s), L_DONE);
          EXPECT_EQ(BlendPixelAt(rowD, x), BlendPixelAt(d, 0))
              << BlendModeText(mode) << " opacity " << opacity << " width " << width << " at " << x;
        }
      }
    }
    // The straight over at full opacity is BlendOverStraight on the row.
    memcpy(rowD.GetBits(), start.data(), start.size());
    std::vector<uint8_t> plain(start);
    // The count is in bytes, four for each pixel, which is why the size of the byte vector can be
    // passed as it is.
    BlendOverStraight(plain.data(), plain.size(), rowS.GetBits());
    ASSERT_EQ(BlendImageOverStraight(rowD, rowS, 255), L_DONE);
    EXPECT_EQ(memcmp(rowD.GetBits(), plain.data(), plain.size()), 0) << width;
  }
}

// Runs one mode as the compositing does, the dissolve seeded alike for both
// kernels, and answers the generator's state after it.
uint32_t BlendWith(ANBlendKernels kernels, int32_t mode, LImage& destination, LImage& layer) {
  // The order matters: select the kernels, seed, blend, restore the selection, and only then draw
  // the value to return. That value depends on how many steps the blend took, so two kernel sets
  // that agree on every pixel but step the generator differently are still told apart.
  const ANBlendKernels before = UseBlendKernels(kernels);
  SeedDissolve(mode == AN_BLEND_DANCING_DISSOLVE ? 0x9E3779B9u : 0);
  // Dissolves are called directly so that they start from the seed set just above. The reference
  // loops begin with the same seed and can follow the generator pixel by pixel.
  const bool dissolve = mode == AN_BLEND_DISSOLVE || mode == AN_BLEND_DANCING_DISSOLVE;
  const LResult result = dissolve ? BlendImagesDissolve(destination, layer)
                                  : BlendImagesByMode(mode, destination, layer);
  UseBlendKernels(before);
  EXPECT_EQ(result, L_DONE) << BlendModeText(mode);
  return static_cast<uint32_t>(NextDissolveValue());
}

// Without AVX2 the wider sets fall back to narrower ones, and the tests that ask this would only
// compare the plain kernels with themselves.
bool HasWideKernels() { return GetProcessorFeatures().avx2 != 0; }

// The kernels' formulas one pixel at a time, as simply as they can be
// written: the reference every kernel set is held to below.
uint32_t Div255(uint32_t x) { return (x + (x >> 8) + 1) >> 8; }
// The result may exceed 255 when a colour is above its alpha: 200 under an alpha of 100 gives 510.
// It stays an int so that Darken and Lighten compare the full value, while the arithmetic modes
// cut it to a byte.
int StraightOf(int c, int a) { return a == 0 ? 0 : c * 255 / a; }

// Gives one channel of the blended colour before the layer's alpha is applied. su and du are the
// straight layer and destination, dc is the premultiplied destination. Each formula already mixes
// in the plain layer colour for the part the destination does not cover, 255 - dA; the caller
// weighs the result with the layer's alpha.
int ModeValue(int32_t mode, int su, int du, int dc, int dA) {
  switch (mode) {
    // The uncovered part raises the destination's bound: du = 50 under dA = 100 gives 205, so su =
    // 220 is cut to 205 and su = 120 stays. With dA = 255 this is the plain minimum.
    case AN_BLEND_DARKEN: return su < du - dA + 255 ? su : du - dA + 255;
    case AN_BLEND_LIGHTEN: return su > du + dA - 255 ? su : du + dA - 255;
    // Here dc + 255 - dA is the covered colour plus the uncovered white. Over an opaque 30, a
    // layer of 200 gives 200 * 30 / 255 = 23.
    case AN_BLEND_MULTIPLY: return uint8_t(Div255(uint32_t(uint8_t(su)) * uint32_t(dc + 255 - dA)));
    case AN_BLEND_SCREEN: {
      const uint32_t g = 255 - uint8_t(su);
      return 255 - uint8_t(Div255(uint32_t(dA) * (255 - uint8_t(du)) * g / 255 + uint32_t(255 - dA) * g));
    }
    default: {  // Overlay
      // The straight destination picks the branch, not the layer. Over an opaque destination, a
      // layer of 200 on 30 gives 2 * 30 * 200 / 255 = 47, and a layer of 100 on 200 gives 255 - 2
      // * 55 * 155 / 255 = 189. The largest product, 255 * 255 * 255 * 2, still fits in 32 bits.
      const uint32_t b = uint8_t(su), a = uint8_t(du), o = 255 - dA;
      if (a >= 128) return 255 - uint8_t(Div255((255 - a) * (255 - b) * uint32_t(dA) * 2 / 255 + (255 - b) * o));
      return uint8_t(Div255(a * b * uint32_t(dA) * 2 / 255 + b * o));
    }
  }
}

// Bytes lie as blue, green, red, hence the index order. It weighs the premultiplied colours, so
// the alpha is already contained: 0x80004080 gives 45.77 + 9.24 = 55.01, rounded to 55, and that
// is the 0x37 the table has for StencilLuma over white.
int ReferenceLuma(const uint8_t* s) { return int(0.2126 * s[2] + 0.7152 * s[1] + 0.0722 * s[0] + 0.5); }

// One pixel of a mode; state is the dissolve generator's.
void ReferencePixel(int32_t mode, uint8_t* d, const uint8_t* s, uint32_t& state) {
  const int sA = s[3], dA = d[3];
  switch (mode) {
    case AN_BLEND_NORMAL:
      // The alpha goes through the same formula as the colours, which holds because all four are
      // premultiplied.
      for (int c = 0; c < 4; ++c) d[c] = uint8_t(Div255(uint32_t(255 - sA) * d[c]) + s[c]);
      return;
    case AN_BLEND_DISSOLVE:
    case AN_BLEND_DANCING_DISSOLVE:
      // Steps for every pixel, even an empty or opaque one. A kernel that skips a block must still
      // advance the generator by the block's length, or all later pixels change. The unsigned
      // arithmetic wraps at 32 bits by design of the recurrence.
      state = state * 214013u + 2531011u;
      // The remainder lies between 0 and 254, so an alpha of 255 replaces the pixel every time and
      // an alpha of 0 never does. From state 0 the first step gives 2531011, whose upper half is
      // 38; that is below the first pair's alpha of 40, and the pixel is replaced.
      if (int((state >> 16) & 32767) % 255 < sA) {
        for (int c = 0; c < 3; ++c) d[c] = uint8_t(StraightOf(s[c], sA));
        d[3] = 255;
      }
      return;
    case AN_BLEND_STENCIL_ALPHA:
    case AN_BLEND_SILHOUETTE_ALPHA:
    case AN_BLEND_STENCIL_LUMA:
    case AN_BLEND_SILHOUETTE_LUMA: {
      const bool luma = mode == AN_BLEND_STENCIL_LUMA || mode == AN_BLEND_SILHOUETTE_LUMA;
      const int k = luma ? ReferenceLuma(s) : sA;
      const bool invert = mode == AN_BLEND_SILHOUETTE_ALPHA || mode == AN_BLEND_SILHOUETTE_LUMA;
      // Scales all four destination channels and takes no colour from the layer. Over white, a
      // layer alpha of 128 leaves 128 for the stencil and 127 for the silhouette.
      for (int c = 0; c < 4; ++c) d[c] = uint8_t(Div255(uint32_t(d[c]) * uint32_t(invert ? 255 - k : k)));
      return;
    }
    default:
      // Tested before the layer's alpha, so when both pixels are empty the layer's bytes are
      // copied, including any colour left under an alpha of 0.
      if (dA == 0) {
        memcpy(d, s, 4);
        return;
      }
      if (sA == 0) return;
      for (int c = 0; c < 3; ++c) {
        const int m = ModeValue(mode, StraightOf(s[c], sA), StraightOf(d[c], dA), d[c], dA);
        // Weighs the uncovered part of the destination and the mode's value in one sum and divides
        // once. Dividing the two terms separately would round down twice and could come out one
        // lower.
        d[c] = uint8_t(Div255(uint32_t(255 - sA) * d[c] + uint32_t(m) * uint32_t(sA)));
      }
      // The usual coverage of two layers: 120 over 120 gives 120 + 135 * 120 / 255 = 120 + 63 =
      // 183, the 0xB7 in the table.
      d[3] = uint8_t(sA + Div255(uint32_t(255 - sA) * dA));
  }
}

// The straight-alpha over of one pixel, the layer alpha scaled by opacity.
void ReferenceStraightPixel(uint8_t* d, const uint8_t* s, int opacity) {
  // The scaled alpha is rounded down, so at opacity 1 only layer pixels with an alpha of 255 still
  // count, with an alpha of 1; from 254 down the product gives 0 and the destination stays as it
  // was.
  const uint32_t sA = Div255(uint32_t(s[3]) * uint32_t(opacity)), dA = d[3];
  if (sA == 0) return;
  if (sA == 255) {
    memcpy(d, s, 3);
    d[3] = 255;
  } else if (dA == 255) {
    // The general formula below reduces to this when dA is 255, so the branch gives the same
    // values with a simpler division.
    for (int c = 0; c < 3; ++c) d[c] = uint8_t((sA * s[c] + (255 - sA) * d[c]) / 255);
  } else {
    // g is the resulting alpha times 255. It cannot be 0 here because sA is at least 1. With an
    // empty destination the first term vanishes and the layer's colour comes back unchanged.
    const uint32_t g = (255 - sA) * dA + sA * 255;
    for (int c = 0; c < 3; ++c) d[c] = uint8_t((d[c] * dA * (255 - sA) + sA * s[c] * 255) / g);
    d[3] = uint8_t(g / 255);
  }
}

// A layer and a destination whose blocks of 32 pixels each lean one way (the
// blocks the kernels skip, copy or compute whole): empty, opaque,
// translucent with every colour from 0 to its alpha, colours above their
// alpha, colour under an alpha of 0, or a mixture of all.
void MakeLeaningImages(std::mt19937& random, int width, int height, LImage& destination, LImage& layer) {
  // Kind 0 is empty, 1 opaque, 2 translucent with colours up to the alpha, 3 translucent with free
  // colours, and 4 has colour under an alpha of 0. The modulus keeps translucent alphas between 1
  // and 254, apart from both special cases.
  const auto pixel = [&random](int kind) -> uint32_t {
    const uint32_t a = kind == 0 || kind == 4 ? 0 : kind == 1 ? 255 : 1 + random() % 254;
    uint32_t p = a << 24;
    for (int c = 0; c < 3; ++c) {
      const uint32_t edge = random() % 4;  // the premultiplied edges: 0 and the alpha itself
      // Half of the colours of the first three kinds are put on an edge, either 0 or the alpha
      // itself, where the straight value is exactly 0 or 255.
      const uint32_t v = kind >= 3 ? random() % 256 : edge == 0 ? 0 : edge == 1 ? a : random() % (a + 1);
      p |= v << (8 * c);
    }
    return p;
  };
  ASSERT_TRUE(destination.Allocate(L_PIXEL_FORMAT_BGRA32, width, height) &&
              layer.Allocate(L_PIXEL_FORMAT_BGRA32, width, height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Adding the row number shifts the pattern by one block per row, so over 24 rows each column
      // of blocks meets every one of the eight leanings three times. Leanings 0 to 3 fix the
      // layer's kind, 2, 4, 5 and 6 the destination's, and 7 leaves both mixed.
      const int lean = (x / 32 + y) % 8;
      const int layerKind = lean == 0 ? 0 : lean == 1 ? 1 : lean == 2 ? 2 : lean == 3 ? 3 : int(random() % 5);
      const int destKind = lean == 4 ? 0 : lean == 5 || lean == 2 ? 1 : lean == 6 ? 2 : int(random() % 5);
      const uint32_t s = pixel(layerKind), d = pixel(destKind);
      memcpy(layer.GetBits() + y * layer.stride0 + 4 * x, &s, 4);
      memcpy(destination.GetBits() + y * destination.stride0 + 4 * x, &d, 4);
    }
}

// Every mode and the straight over at several opacities, on every kernel
// set, against the reference pixel by pixel; the widths put every remainder
// after the 8-, 16-, 32- and 64-pixel blocks.
TEST(BlendModes, EveryKernelSetMatchesTheReferenceFormulas) {
  std::mt19937 random(2024);
  for (int width : {1, 7, 8, 15, 16, 17, 31, 33, 63, 64, 97, 129}) {
    LImage destination, layer;
    MakeLeaningImages(random, width, 24, destination, layer);
    for (ANBlendKernels kernels : kKernelSets) {
      // Modes, then the straight over at opacities 255, 200, 77, 1 and 0.
      const int opacities[] = {255, 200, 77, 1, 0};
      // Runs 0 to 11 take the entries of kBlendModes; runs 12 to 16 take the straight over with
      // opacities[0] to opacities[4].
      for (int run = 0; run < 12 + 5; ++run) {
        const bool straight = run >= 12;
        const int32_t mode = straight ? AN_BLEND_NORMAL : kBlendModes[run];
        const int opacity = straight ? opacities[run - 12] : 255;
        LImage got;
        // A copy for each run: the reference below reads the untouched destination while the
        // kernels write into the copy.
        ASSERT_TRUE(got.Assign(destination));
        if (straight) {
          const ANBlendKernels before = UseBlendKernels(kernels);
          ASSERT_EQ(BlendImageOverStraight(got, layer, opacity), L_DONE);
          UseBlendKernels(before);
        } else {
          BlendWith(kernels, mode, got, layer);
        }
        // Must equal the seed BlendWith sets. It is carried from pixel to pixel across all rows,
        // so the reference visits the pixels from left to right and top to bottom.
        uint32_t state = mode == AN_BLEND_DANCING_DISSOLVE ? 0x9E3779B9u : 0;
        for (int y = 0; y < destination.height; ++y)
          for (int x = 0; x < width; ++x) {
            uint8_t want[4];
            memcpy(want, destination.GetBits() + y * destination.stride0 + 4 * x, 4);
            const uint8_t* s = layer.GetBits() + y * layer.stride0 + 4 * x;
            if (straight)
              ReferenceStraightPixel(want, s, opacity);
            else
              ReferencePixel(mode, want, s, state);
            uint32_t w;
            memcpy(&w, want, 4);
            if (BlendPixelAt(got, x, y) != w) {
              ADD_FAILURE() << (straight ? L"straight over" : BlendModeText(mode)) << " opacity " << opacity
                            << " kernels " << kernels << " width " << width << " at " << x << "," << y << ": "
                            << std::hex << BlendPixelAt(got, x, y) << " not " << w << " (layer "
                            << BlendPixelAt(layer, x, y) << ", destination " << BlendPixelAt(destination, x, y) << ")";
              // Ends both loops after the first difference, so a broken kernel reports one pixel
              // per run instead of all of them.
              x = width;
              y = destination.height;
            }
          }
      }
    }
  }
}


// The plain kernels and each wider set over copies of one destination (the
// 512-bit ones where the processor has them); every byte of the rows and the
// dissolve generator's state after them agree.
void ExpectKernelsAgree(int32_t mode, const LImage& destination, LImage& layer, const char* what) {
  LImage plain;
  ASSERT_TRUE(plain.Assign(destination));
  // The plain result is made once, and every wider set is compared with it, so a fault shared by
  // all sets would pass here; the tests against the reference formulas cover that.
  const uint32_t plainNext = BlendWith(AN_BLEND_KERNELS_PLAIN, mode, plain, layer);
  for (ANBlendKernels kernels : {AN_BLEND_KERNELS_256, AN_BLEND_KERNELS_512, AN_BLEND_KERNELS_BEST}) {
    const char* name = kernels == AN_BLEND_KERNELS_256   ? "256-bit"
                       : kernels == AN_BLEND_KERNELS_512 ? "512-bit"
                                                         : "widest";
    LImage wide;
    ASSERT_TRUE(wide.Assign(destination));
    const uint32_t wideNext = BlendWith(kernels, mode, wide, layer);
    // Meaningful for the dissolves, where a kernel could produce the right pixels and still
    // consume too many or too few values. The other modes return the first value after the seed
    // unless a kernel touches the generator.
    EXPECT_EQ(plainNext, wideNext) << BlendModeText(mode) << " " << what << " " << name
                                   << ": the generator went astray";
    for (int y = 0; y < plain.height; ++y)
      for (int x = 0; x < plain.width; ++x)
        if (BlendPixelAt(plain, x, y) != BlendPixelAt(wide, x, y)) {
          ADD_FAILURE() << BlendModeText(mode) << " " << what << " " << name << " at " << x << "," << y << ": plain "
                        << std::hex << BlendPixelAt(plain, x, y) << " wide " << BlendPixelAt(wide, x, y) << " (layer "
                        << BlendPixelAt(layer, x, y) << ", destination "
                        << BlendPixelAt(const_cast<LImage&>(destination), x, y) << ")";
          // Leaves both loops at the first difference; the next kernel set is still tried.
          x = plain.width;
          y = plain.height;
        }
  }
}

// Random rows whose blocks of 32 pixels (the widest kernels' step, two of
// the 256-bit ones') each lean one way: an empty layer, an opaque
// destination, colours above their alpha (which the wide kernels leave to
// the plain ones), empty destination pixels, an opaque layer, or a mixture;
// the widths put every remainder after the blocks.
TEST(BlendModes, WideKernelsMatchThePlainOnes) {
  if (!HasWideKernels()) GTEST_SKIP() << "the processor has no AVX2";
  std::mt19937 random(37);
  const auto pixel = [&random](int kind) -> uint32_t {
    const uint32_t a = kind == 0 || kind == 4 ? 0 : kind == 1 ? 255 : 1 + random() % 254;
    uint32_t p = a << 24;
    for (int c = 0; c < 3; ++c) {
      // Kinds 3 and 4 break premultiplication: colours above the alpha, or
      // colour left under an alpha of 0.
      const uint32_t v = kind >= 3 ? random() % 256 : random() % (a + 1);
      p |= v << (8 * c);
    }
    return p;
  };
  for (int width : {1, 15, 16, 17, 31, 33, 48, 64, 71, 97}) {
    LImage destination, layer;
    ASSERT_TRUE(destination.Allocate(L_PIXEL_FORMAT_BGRA32, width, 24) &&
                layer.Allocate(L_PIXEL_FORMAT_BGRA32, width, 24));
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < width; ++x) {
        const int lean = (x / 32 + y) % 7;
        // Leaning 2 is translucent with about one pixel in eight drawn from the free colours, so
        // that an otherwise regular block can contain a stray pixel above its alpha. Leaning 6 is
        // the opaque layer.
        const int layerKind = lean == 0 ? 0 : lean == 2 ? (random() % 8 ? 2 : 3) : lean == 6 ? 1 : int(random() % 4);
        // Opaque for leaning 1 and for the odd rows of leaning 6, so an opaque layer meets both
        // opaque and mixed destinations. Leaning 3 mixes only empty and opaque pixels, and leaning
        // 5 is translucent throughout.
        const int destKind = lean == 1 || (lean == 6 && y % 2) ? 1
                             : lean == 3                       ? int(random() % 2)
                             : lean == 5                       ? 2
                                                               : int(random() % 5);
        uint32_t s = pixel(layerKind), d = pixel(destKind);
        if (lean == 4 && random() % 2) s = 0;  // blocks with some empty layer pixels
        memcpy(layer.GetBits() + y * layer.stride0 + 4 * x, &s, 4);
        memcpy(destination.GetBits() + y * destination.stride0 + 4 * x, &d, 4);
      }
    for (int32_t mode : kBlendModes)
      ExpectKernelsAgree(mode, destination, layer, ("width " + std::to_string(width)).c_str());
  }
}

// The wide kernels take the straight value floor(255 c / a) of every colour
// from a reciprocal and a correction: every premultiplied (c, a) pair in the
// layer, over destinations that run through every pair too, opaque ones and
// empty ones.
TEST(BlendModes, WideKernelsOverEveryColourAlphaPair) {
  if (!HasWideKernels()) GTEST_SKIP() << "the processor has no AVX2";
  std::vector<uint32_t> pairs;
  // Red takes c, green a - c and blue c / 2. None exceeds the alpha, so each pixel is properly
  // premultiplied, and red and green both run through all values from 0 to a, in opposite
  // directions.
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t c = 0; c <= a; ++c) pairs.push_back(a << 24 | c << 16 | (a - c) << 8 | c / 2);
  // There are 1 + 2 + ... + 256 = 32896 pairs, which need 129 rows of 256. The last 128 pixels
  // start again with the first pairs.
  const int width = 256, height = int((pairs.size() + width - 1) / width);
  LImage layer, destination;
  ASSERT_TRUE(layer.Allocate(L_PIXEL_FORMAT_BGRA32, width, height) &&
              destination.Allocate(L_PIXEL_FORMAT_BGRA32, width, height));
  for (size_t i = 0; i < size_t(width) * height; ++i) memcpy(layer.GetBits() + i * 4, &pairs[i % pairs.size()], 4);
  // The lambdas below capture nothing, so they convert to this plain function pointer. The first
  // one steps through the pairs by 7919, which shares no factor with 32896 = 128 * 257; every pair
  // therefore turns up in the destination, next to a layer pixel other than itself in most places.
  const struct {
    const char* what;
    uint32_t (*destination)(const std::vector<uint32_t>&, size_t);
  } destinations[] = {
      {"every pair, turned", [](const std::vector<uint32_t>& p, size_t i) { return p[(i * 7919) % p.size()]; }},
      {"opaque", [](const std::vector<uint32_t>&, size_t i) { return 0xFF000000u | uint32_t(i * 2654435761u >> 8); }},
      {"empty", [](const std::vector<uint32_t>&, size_t) { return 0u; }},
  };
  for (const auto& d : destinations) {
    for (size_t i = 0; i < size_t(width) * height; ++i) {
      const uint32_t v = d.destination(pairs, i);
      memcpy(destination.GetBits() + i * 4, &v, 4);
    }
    for (int32_t mode : kBlendModes) ExpectKernelsAgree(mode, destination, layer, d.what);
  }
}

// Opaque pixels over opaque ones, every pair of bytes, on both kernels: the
// arithmetic modes are the floored products.
TEST(BlendModes, OpaqueArithmeticOverEveryBytePair) {
  LImage layer, destination;
  ASSERT_TRUE(layer.Allocate(L_PIXEL_FORMAT_BGRA32, 256, 256) && destination.Allocate(L_PIXEL_FORMAT_BGRA32, 256, 256));
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      // Multiplying by 0x010101 puts the same byte into all three colours, so column x and row y
      // stand for one pair of bytes and the 65536 pixels cover them all.
      const uint32_t s = 0xFF000000u | uint32_t(x) * 0x010101u, d = 0xFF000000u | uint32_t(y) * 0x010101u;
      memcpy(layer.GetBits() + y * layer.stride0 + 4 * x, &s, 4);
      memcpy(destination.GetBits() + y * destination.stride0 + 4 * x, &d, 4);
    }
  // With both alphas at 255 the general formulas shrink to these. For s = 100 and d = 200,
  // Multiply gives 20000 / 255 = 78 and Screen 255 - 155 * 55 / 255 = 222. Overlay changes its
  // branch between d = 127 and d = 128.
  const struct {
    int32_t mode;
    int (*value)(int s, int d);
  } modes[] = {
      {AN_BLEND_MULTIPLY, [](int s, int d) { return s * d / 255; }},
      {AN_BLEND_SCREEN, [](int s, int d) { return 255 - (255 - s) * (255 - d) / 255; }},
      {AN_BLEND_DARKEN, [](int s, int d) { return s < d ? s : d; }},
      {AN_BLEND_LIGHTEN, [](int s, int d) { return s > d ? s : d; }},
      {AN_BLEND_OVERLAY,
       [](int s, int d) { return d < 128 ? 2 * s * d / 255 : 255 - 2 * (255 - s) * (255 - d) / 255; }},
  };
  for (ANBlendKernels kernels : kKernelSets) {
    for (const auto& m : modes) {
      LImage out;
      ASSERT_TRUE(out.Assign(destination));
      BlendWith(kernels, m.mode, out, layer);
      for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
          const uint32_t want = 0xFF000000u | uint32_t(m.value(x, y)) * 0x010101u;
          if (BlendPixelAt(out, x, y) != want) {
            ADD_FAILURE() << BlendModeText(m.mode) << " kernels " << kernels << " s " << x << " d " << y << ": "
                          << std::hex << BlendPixelAt(out, x, y) << " not " << want;
            // Ends the outer loop, and the break ends the inner one, so each mode reports one
            // difference per kernel set.
            y = 256;
            break;
          }
        }
    }
  }
}

// Every pair of layer and destination bytes (the layer's across, the
// destination's down) under a table of alphas, every mode on every kernel
// set against the reference pixel by pixel. Green and red take the bytes
// turned a little, so that a kernel that mixes up the planes shows; colours
// above their alpha put whole blocks on the plain kernels' road.
TEST(BlendModes, EveryBytePairUnderEachAlphaMatchesTheReference) {
  // Both lists hold the ends and their neighbours, where shortcuts for empty and opaque pixels
  // begin or stop; 127 and 128 surround the middle.
  const int layerAlphas[] = {0, 1, 2, 77, 127, 128, 200, 254, 255};
  const int destinationAlphas[] = {255, 254, 128, 1, 0};
  // Blue is the byte itself, green and red have low bits flipped: 8 becomes 11 and 15. Flipping
  // bits maps the 256 bytes onto themselves, so each plane still contains every value.
  const auto colours = [](int v, int a) { return uint32_t(a) << 24 | uint32_t(v ^ 7) << 16 | uint32_t(v ^ 3) << 8 | v; };
  LImage layer, destination;
  ASSERT_TRUE(layer.Allocate(L_PIXEL_FORMAT_BGRA32, 256, 256) && destination.Allocate(L_PIXEL_FORMAT_BGRA32, 256, 256));
  // Counts over all alphas, kernels and modes together. Only the first ten differences are
  // printed, which keeps a broken kernel from flooding the log; the test has failed by then.
  int failures = 0;
  for (int sA : layerAlphas)
    for (int dA : destinationAlphas) {
      for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
          const uint32_t s = colours(x, sA), d = colours(y, dA);
          memcpy(layer.GetBits() + y * layer.stride0 + 4 * x, &s, 4);
          memcpy(destination.GetBits() + y * destination.stride0 + 4 * x, &d, 4);
        }
      for (ANBlendKernels kernels : kKernelSets)
        for (int32_t mode : kBlendModes) {
          LImage got;
          ASSERT_TRUE(got.Assign(destination));
          BlendWith(kernels, mode, got, layer);
          // Starts anew for each kernel set and mode, in step with the seeding in BlendWith.
          uint32_t state = mode == AN_BLEND_DANCING_DISSOLVE ? 0x9E3779B9u : 0;
          for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
              uint8_t want[4];
              memcpy(want, destination.GetBits() + y * destination.stride0 + 4 * x, 4);
              ReferencePixel(mode, want, layer.GetBits() + y * layer.stride0 + 4 * x, state);
              uint32_t w;
              memcpy(&w, want, 4);
              if (BlendPixelAt(got, x, y) != w && failures++ < 10)
                ADD_FAILURE() << BlendModeText(mode) << " kernels " << kernels << " layer alpha " << sA
                              << " destination alpha " << dA << " layer byte " << x << " destination byte " << y << ": "
                              << std::hex << BlendPixelAt(got, x, y) << " not " << w;
            }
        }
    }
}

// The luma stencils over every colour: the wide kernels' integer luma must
// fall back to the doubles exactly where they round a tie.
TEST(BlendModes, LumaStencilsOverEveryColour) {
  if (!HasWideKernels()) GTEST_SKIP() << "the processor has no AVX2";
  LImage layer, destination;
  ASSERT_TRUE(layer.Allocate(L_PIXEL_FORMAT_BGRA32, 4096, 4096) &&
              destination.Allocate(L_PIXEL_FORMAT_BGRA32, 4096, 4096));
  // 4096 x 4096 is 2^24, so the pixel number itself serves as the colour and each one occurs once.
  // Each image takes 64 MiB, and the comparison holds copies besides. The destination colours are
  // only scattered by the multiplication.
  for (uint32_t i = 0; i < (1u << 24); ++i) {
    const uint32_t s = 0xFF000000u | i, d = 0xFF000000u | (i * 2654435761u >> 8);
    memcpy(layer.GetBits() + size_t(i) * 4, &s, 4);
    memcpy(destination.GetBits() + size_t(i) * 4, &d, 4);
  }
  ExpectKernelsAgree(AN_BLEND_STENCIL_LUMA, destination, layer, "every colour");
  ExpectKernelsAgree(AN_BLEND_SILHOUETTE_LUMA, destination, layer, "every colour");
}

TEST(BlendModes, LoopsRefuseLayersThatDoNotFit) {
  // Each layer breaks one condition: small lacks a row, grey has three bytes per pixel, and empty
  // was not allocated at all.
  LImage destination, small, grey, empty;
  ASSERT_TRUE(destination.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 4) && destination.GetBits());
  destination.Fill(0x80402010u);
  ASSERT_TRUE(small.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 3) && small.GetBits());
  ASSERT_TRUE(grey.Allocate(L_PIXEL_FORMAT_BGR24, 4, 4) && grey.GetBits());
  for (int32_t mode : kBlendModes) {
    EXPECT_EQ(BlendImagesByMode(mode, destination, small), L_FAILED) << mode;
    EXPECT_EQ(BlendImagesByMode(mode, destination, grey), L_FAILED) << mode;
    EXPECT_EQ(BlendImagesByMode(mode, destination, empty), L_FAILED) << mode;
    // A refusal must come before the first write, so the last pixel still has the colour it was
    // filled with. The same destination serves all modes for that reason.
    EXPECT_EQ(BlendPixelAt(destination, 3, 3), 0x80402010u) << mode;
  }
  LImage layer;
  ASSERT_TRUE(layer.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 4) && layer.GetBits());
  EXPECT_EQ(BlendImagesByMode(5, destination, layer), L_FAILED);  // no such mode
  EXPECT_EQ(BlendModeText(5), nullptr);

  // A destination with a header but no pixels yet gets them.
  LImageInfo header;
  header.Init(L_PIXEL_FORMAT_BGRA32, 4, 4);
  LImage fresh;
  // Sets the size and format without allocating pixels. The layer is opaque, so the result equals
  // it whatever the new pixels held before.
  fresh.SetInfo(header);
  layer.Fill(0xFF112233u);
  EXPECT_EQ(BlendImagesNormal(fresh, layer), L_DONE);
  EXPECT_EQ(BlendPixelAt(fresh, 2, 1), 0xFF112233u);
}

// Straight-alpha pixels as B, G, R, A.
TEST(BlendOverStraight, TableOfPixels) {
  struct Case {
    uint8_t d[4], s[4], want[4];
    const char* what;
  } cases[] = {
      {{10, 20, 30, 40}, {1, 2, 3, 0}, {10, 20, 30, 40}, "transparent source"},
      {{10, 20, 30, 40}, {1, 2, 3, 255}, {1, 2, 3, 255}, "opaque source"},
      // (128 x 200 + 127 x 100) / 255 = 150.2
      {{100, 0, 255, 255}, {200, 255, 0, 128}, {150, 128, 127, 255}, "opaque destination"},
      // g = 127 x 100 + 128 x 255 = 45340; blue (100 x 100 x 127 + 128 x 200 x 255) / g = 171.9,
      // red (100 x 100 x 127 + 128 x 255 x 255) / g = 211.6, alpha g / 255 = 177.8
      {{100, 100, 100, 100}, {200, 0, 255, 128}, {171, 28, 211, 177}, "both translucent"},
      {{9, 9, 9, 0}, {200, 0, 255, 128}, {200, 0, 255, 128}, "empty destination"},
  };
  // Each pixel is doubled and only four bytes are blended. The second copy would change in the
  // same way if the loop ran past its count, except in the case whose layer is transparent.
  for (const Case& c : cases) {
    uint8_t d[8];
    memcpy(d, c.d, 4);
    memcpy(d + 4, c.d, 4);
    uint8_t s[8];
    memcpy(s, c.s, 4);
    memcpy(s + 4, c.s, 4);
    BlendOverStraight(d, 4, s);  // the second pixel lies past the count
    EXPECT_EQ(memcmp(d, c.want, 4), 0) << c.what << ": " << int(d[0]) << " " << int(d[1]) << " " << int(d[2]) << " "
                                       << int(d[3]);
    EXPECT_EQ(memcmp(d + 4, c.d, 4), 0) << c.what;
  }
}

TEST(BlendOverStraight, LayerOpacityScalesTheLayerAlpha) {
  LImage frame, layer;
  ASSERT_TRUE(frame.Allocate(L_PIXEL_FORMAT_BGRA32, 3, 2) && layer.Allocate(L_PIXEL_FORMAT_BGRA32, 3, 2));
  struct Case {
    int opacity;
    uint32_t frame, layer, want;
  } cases[] = {
      {255, 0xFF0000FFu, 0xFF00FF00u, 0xFF00FF00u},
      {0, 0xFF0000FFu, 0xFF00FF00u, 0xFF0000FFu},
      // alpha div255(255 x 128) = 128: (128 x 255 + 127 x 0) / 255 = 128
      {128, 0xFF0000FFu, 0xFF00FF00u, 0xFF00807Fu},
      // alpha div255(200 x 100) = 78: (78 x 255 + 177 x 0) / 255 = 78
      {100, 0xFF000000u, 0xC8FFFFFFu, 0xFF4E4E4Eu},
  };
  // Fills both images anew, since the frame holds the last result, and reads the last pixel of the
  // last row, which a loop ending early would leave at the frame's colour.
  for (const Case& c : cases) {
    frame.Fill(c.frame);
    layer.Fill(c.layer);
    ASSERT_EQ(BlendImageOverStraight(frame, layer, c.opacity), L_DONE);
    EXPECT_EQ(BlendPixelAt(frame, 2, 1), c.want) << c.opacity;
  }
}

TEST(AlphaHelpers, FlattenUnpremultiplyTransparencyAndCheckerboard) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 3, 1) && image.GetBits());
  // Three premultiplied pixels as blue, green, red, alpha: an empty one, one with alpha 100 and an
  // opaque one. The outer two must pass through the unpremultiplying unchanged, and the empty one
  // must not divide by its alpha.
  const uint8_t pixels[12] = {0, 0, 0, 0, 40, 30, 20, 100, 9, 8, 7, 255};
  memcpy(image.GetBits(), pixels, 12);
  EXPECT_TRUE(HasTransparency(image));
  UnpremultiplyImage(image);
  // 40 x 255 / 100 = 102, 30 x 255 / 100 = 76, 20 x 255 / 100 = 51
  const uint8_t straight[12] = {0, 0, 0, 0, 102, 76, 51, 100, 9, 8, 7, 255};
  EXPECT_EQ(memcmp(image.GetBits(), straight, 12), 0);

  // The helper worked in place, so the premultiplied pixels are put back before flattening.
  memcpy(image.GetBits(), pixels, 12);
  ASSERT_EQ(FlattenOnColour(0x102030u, image), L_DONE);  // blue 0x30, green 0x20, red 0x10
  // 40 + div255(48 x 155) = 40 + 29; 30 + div255(32 x 155) = 30 + 19; 20 + div255(16 x 155) = 20 + 9
  const uint8_t flat[12] = {0x30, 0x20, 0x10, 255, 69, 49, 29, 255, 9, 8, 7, 255};
  EXPECT_EQ(memcmp(image.GetBits(), flat, 12), 0);
  EXPECT_FALSE(HasTransparency(image));
  LImage none;
  EXPECT_EQ(FlattenOnColour(0, none), L_FAILED);

  LImage board;
  ASSERT_TRUE(board.Allocate(L_PIXEL_FORMAT_BGRA32, 120, 6) && board.GetBits());
  DrawCheckerboard(board);  // cells of 120 / 50 = 2 pixels
  // Each entry is x, y and the grey expected there. A cell is light when its column and row add up
  // to an even number: (119, 5) lies in cell (59, 2), the sum 61 is odd, and the grey is 175.
  const int expected[][3] = {{0, 0, 220}, {1, 1, 220}, {2, 0, 175}, {0, 2, 175}, {2, 2, 220}, {119, 5, 175}};
  for (const auto& e : expected) EXPECT_EQ(BlendPixelAt(board, e[0], e[1]), 0xFF000000u | e[2] * 0x010101u) << e[0];
}

// Paints every object's layer in one flat premultiplied colour of its own and
// records the order.
class FlatPainter : public ANLayerPainter {
 public:
  bool PaintObjectLayer(ANObject* object, double, LImage& layer) override {
    order.push_back(object);
    const uint32_t colour = colours.at(object);
    return layer.Fill(colour) == L_DONE;
  }
  std::vector<ANObject*> order;
  std::vector<std::pair<ANObject*, uint32_t>> list;
  // Looks colours up through a pointer to the painter's own list, which is why list is declared
  // before it and may be filled later. A copied painter would still read the original's list.
  struct Map {
    std::vector<std::pair<ANObject*, uint32_t>>* list;
    uint32_t at(ANObject* o) const {
      for (auto& p : *list)
        if (p.first == o) return p.second;
      // An object that is not listed is painted as fully transparent.
      return 0;
    }
  } colours{&list};
};

TEST(CompositeWithBlendMode, LayersBottomUpThenTheBackground) {
  struct Case {
    int32_t kind;
    uint32_t colourRef;  // red in the low byte
    bool none;
    uint32_t want;
    const char* what;
  } cases[] = {
      // Bottom: half-transparent blue, Normal; top: a quarter-opaque white,
      // Multiply; together 0x9F1F1F9F (blend_reference.py's kernels), then
      // div255(colour x 96) added where the background is laid under.
      {0, 0x000000u, false, 0x9F1F1F9Fu, "a black background keeps the transparency"},
      {2, 0x000000u, false, 0x9F1F1F9Fu, "so does a picture background of black colour"},
      {0, 0x0000FFu, false, 0xFF7F1F9Fu, "a red background shows through"},
      {2, 0x0000FFu, false, 0xFF7F1F9Fu, "an image background flattens on its colour"},
      {3, 0x0000FFu, false, 0x9F1F1F9Fu, "no background keeps the transparency"},
      {0, 0x0000FFu, true, 0x9F1F1F9Fu, "the caller says none"},
      {1, 0x0000FFu, false, 0x9F1F1F9Fu, "gradients are not flattened here"},
  };
  // The first two layers by numbers: blue 0x80000080 lands on an empty frame. White at alpha 64
  // then multiplies: red gets 127 * 64 / 255 = 31, blue (191 * 128 + 255 * 64) / 255 = 159, and
  // alpha 64 + 191 * 128 / 255 = 159. Together this is 0x9F1F1F9F, before any background.
  for (const Case& c : cases) {
    ANComposition composition(L"Blend", 5000, 16, 9, 30);
    composition.backgroundKind = c.kind;
    composition.backgroundColor = ANColor::FromColorRef(c.colourRef);
    FlatPainter painter;
    ANObject* top = new ANObjectDummy(ANPoint{0, 0});
    ANObject* skipped = new ANObjectDummy(ANPoint{0, 0});
    ANObject* bottom = new ANObjectDummy(ANPoint{0, 0});
    top->blendMode = AN_BLEND_MULTIPLY;
    skipped->blendMode = 7;  // no such mode: left out
    // The first object appended is the topmost, and compositing starts with the last, as the
    // recorded order confirms below.
    composition.AppendObject(top);
    composition.AppendObject(skipped);
    composition.AppendObject(bottom);
    painter.list = {{top, 0x40404040u}, {skipped, 0xFF00FF00u}, {bottom, 0x80000080u}};
    LNeverCancel never;
    LImage frame;
    ASSERT_EQ(CompositeWithBlendMode(painter, never, frame, composition, 1000, 4, 3, c.none), L_DONE) << c.what;
    // Only two calls: an object whose mode is unknown is not even painted. The assertion also
    // guards the two indexed reads that follow.
    ASSERT_EQ(painter.order.size(), 2u);
    EXPECT_EQ(painter.order[0], bottom);
    EXPECT_EQ(painter.order[1], top);
    EXPECT_EQ(BlendPixelAt(frame, 3, 2), c.want) << c.what;
  }
}

// A painter that hands back images of its own: a smaller one, and nothing at
// all with a failure; the frame goes on with the objects that fit.
class SwappingPainter : public ANLayerPainter {
 public:
  bool PaintObjectLayer(ANObject* object, double, LImage& layer) override {
    ++calls;
    // Replaces the layer by an opaque white 2 x 2 image and still reports success, so the
    // compositing has to notice the wrong size by itself and drop only this object.
    if (object->blendMode == AN_BLEND_MULTIPLY) {
      LImage small;
      if (!small.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2)) return false;
      small.Fill(0xFFFFFFFFu);
      small.MoveTo(layer);
      return true;
    }
    if (object->blendMode == AN_BLEND_STENCIL_ALPHA) {
      // The opaque fill is deliberate: if these pixels were used despite the failure, the stencil
      // would keep the whole frame. An empty frame therefore shows that the layer counted as
      // transparent.
      layer.Fill(0xFF000000u);
      return false;  // undrawn: blends as transparent, which a stencil clears
    }
    return layer.Fill(0xFF204060u) == L_DONE;
  }
  int calls = 0;
};

TEST(CompositeWithBlendMode, LayersThePainterSpoilsAreLeftOut) {
  ANComposition composition(L"Blend", 5000, 16, 9, 30);
  composition.backgroundKind = 3;
  ANObject* stencil = new ANObjectDummy(ANPoint{0, 0});
  ANObject* swapped = new ANObjectDummy(ANPoint{0, 0});
  ANObject* plain = new ANObjectDummy(ANPoint{0, 0});
  stencil->blendMode = AN_BLEND_STENCIL_ALPHA;
  swapped->blendMode = AN_BLEND_MULTIPLY;
  composition.AppendObject(stencil);
  composition.AppendObject(plain);
  composition.AppendObject(swapped);
  // The painter sees swapped first, then plain, then stencil. With the stencil hidden, plain's
  // colour must survive although the object beneath it was dropped; with the stencil shown, the
  // frame is cleared.
  for (bool withStencil : {false, true}) {
    stencil->flags = withStencil ? 0 : AN_OBJECT_HIDDEN;
    SwappingPainter painter;
    LNeverCancel never;
    LImage frame;
    ASSERT_EQ(CompositeWithBlendMode(painter, never, frame, composition, 0, 64, 48, true), L_DONE);
    // A hidden object is not painted, hence two calls instead of three.
    EXPECT_EQ(painter.calls, withStencil ? 3 : 2);
    // The last pixel of the 64 x 48 frame lies far outside the 2 x 2 image, so it also shows that
    // the layers after the swapped one were full-sized again.
    EXPECT_EQ(BlendPixelAt(frame, 63, 47), withStencil ? 0u : 0xFF204060u);
  }
}

}  // namespace
