/*
 * Checks disc image planning from the small lookup tables up to whole plans. The early tests call
 * the layout, name, buffer and descriptor helpers directly; the later ones fill a request tree,
 * set the layout and volume on a plan and run PlanDiscImage. The results are then read back as raw
 * bytes from the plan's header, directories and tail buffers, which sit at different places in the
 * image, so an absolute sector must first be made relative to the start of its buffer. Expected
 * offsets and sector numbers are written out by hand, so a change in image structure has to be
 * matched here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gen/LCancelCheck.h"
#include "media/LDiscPlanner.h"

namespace {

uint16_t DiscTestLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The high half is widened before the shift; as a promoted int, a value of 0x8000 or more would be
// shifted into the sign bit.
uint32_t DiscTestLe32(const uint8_t* p) { return DiscTestLe16(p) | (static_cast<uint32_t>(DiscTestLe16(p + 2)) << 16); }
uint32_t DiscTestBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Wraps the fill-a-buffer call so that EXPECT_EQ compares text, not pointers. The returned string
// is a copy, so the local array may go away.
std::wstring DiscLayoutNameOf(int layout) {
  wchar_t name[260];
  GetDiscLayoutName(layout, name);
  return name;
}

std::wstring DiscMediaNameOf(int media) {
  wchar_t name[260];
  GetMediaTypeName(media, name);
  return name;
}

TEST(DiscLayouts, NamesFamiliesAndFileSystems) {
  struct DiscCase {
    int layout;
    const wchar_t* name;
    int family;
    bool iso, joliet, udf;
    uint16_t revision;
  };
  // Rows 10, 24, 27 and -1 pin the answer for numbers that are not layouts: an empty name, family
  // 0 and no file system. Family 0 alone does not tell them apart, because the CD layouts 0 and 4
  // report it too.
  const DiscCase cases[] = {
      {0, L"Audio CD", 0, false, false, false, 0},
      {1, L"Video DVD", 1, true, true, true, L_UDF_102},
      {2, L"Video Blu-ray", 3, false, false, true, L_UDF_250},
      {4, L"ISO+Joliet CD", 0, true, false, false, 0},
      {10, L"", 0, false, false, false, 0},
      {17, L"UDF Blu-ray", 3, false, false, true, L_UDF_250},
      {19, L"Hybrid Blu-ray", 3, true, true, true, L_UDF_102},  // the Blu-ray family's one 1.02 layout
      {20, L"ISO Disc", 0, true, true, false, 0},
      {22, L"Bootable UDF Disc", 0, true, true, true, L_UDF_102},
      {24, L"", 0, false, false, false, 0},
      {26, L"MP3 DVD", 1, true, true, true, L_UDF_102},
      {27, L"", 0, false, false, false, 0},
      {-1, L"", 0, false, false, false, 0},
  };
  for (const DiscCase& c : cases) {
    SCOPED_TRACE(c.layout);
    EXPECT_EQ(DiscLayoutNameOf(c.layout), c.name);
    EXPECT_EQ(GetDiscLayoutFamily(c.layout), c.family);
    const LDiscFileSystems fs = GetDiscLayoutFileSystems(c.layout);
    EXPECT_EQ(fs.iso, c.iso);
    EXPECT_EQ(fs.joliet, c.joliet);
    EXPECT_EQ(fs.udf, c.udf);
    EXPECT_EQ(fs.udfRevision, c.revision);
    // Of the layouts listed, Video DVD is the one expected to ask for 8-bit names; the UDF name
    // test further down relies on that.
    EXPECT_EQ(fs.eightBitNames, c.layout == 1);
  }
  EXPECT_EQ(DiscMediaNameOf(5), L"DVD_R DL");
  EXPECT_EQ(DiscMediaNameOf(15), L"BD-ROM");
  EXPECT_EQ(DiscMediaNameOf(18), L"Image File");
  EXPECT_EQ(DiscMediaNameOf(20), L"");
  // The loop also takes in -1 and 20, one step beyond the media numbers at either end, which must
  // count as not rewritable.
  for (int media = -1; media <= 20; ++media)
    EXPECT_EQ(IsRewritableMedia(media), media == 1 || media == 4 || media == 8 || media == 9 || media == 17) << media;
}

TEST(DiscLayouts, MediaSuitabilityAndAdjustment) {
  struct Suitable {
    int layout, media;
    bool ok;
  };
  // Several layouts appear with both an accepted and a refused medium, so a check that gives one
  // answer for all media fails: layout 7 takes 9 but not 10, and 13 takes 14 but not 12.
  const Suitable suitable[] = {
      {20, 2, true},  {21, 18, true}, {23, 19, false}, {22, 0, true}, {22, 3, false}, {3, 0, true},  {3, 3, false},
      {7, 9, true},   {7, 10, false}, {13, 12, false}, {13, 14, true}, {16, 15, false}, {17, 17, true},
  };
  for (const Suitable& s : suitable)
    EXPECT_EQ(IsMediaSuitableForLayout(s.layout, s.media), s.ok) << s.layout << " on " << s.media;

  struct Adjust {
    int layout, media, result;
  };
  // A generic layout turns into the one for the medium's family: 20 becomes 7 on medium 6, 12 on
  // medium 13 and 16 on medium 16. Rows whose result equals the input, such as 20 on 18, check
  // that the layout is left alone.
  const Adjust adjust[] = {
      {21, 0, 3},    // CDs never get UDF through the generic UDF layouts
      {20, 16, 16},  {24, 16, 16}, {20, 6, 7}, {20, 13, 12}, {21, 17, 17}, {22, 8, 9},
      {22, 14, 13},  {23, 0, 23},  {20, 18, 20}, {21, 19, 21}, {5, 3, 5},
  };
  for (const Adjust& a : adjust) {
    // The call rewrites its argument in place, so it gets a copy; the table is const and the
    // failure message needs the starting layout.
    int layout = a.layout;
    AdjustLayoutForMedia(&layout, a.media);
    EXPECT_EQ(layout, a.result) << a.layout << " on " << a.media;
  }
}

TEST(IsoNames, PlainAndJolietIdentifiers) {
  struct DiscCase {
    const wchar_t* name;
    bool joliet;
    const wchar_t* identifier;
  };
  const std::wstring longBase(70, L'b');
  const std::wstring longExtension = L"." + std::wstring(66, L'e');
  const DiscCase cases[] = {
      {L"readme", false, L"README"},
      {L"report.\u00e9", false, L"REPORT_."},
      {L"Long file name.txt", false, L"LONGFILE.TXT"},
      {L"a.tar.gz", false, L"ATAR.GZ"},
      {L"\u65e5\u672c.txt", false, L"_.TXT"},
      {L".hidden", false, L"HIDDEN"},
      {L"Long file name.txt", true, L"Long file name.txt"},
      {L"\u65e5\u672c\u8a9e.txt", true, L"\u65e5\u672c\u8a9e.txt"},
  };
  // Plain names are upper-cased, lose their spaces and are cut to 8.3, so "Long file name.txt"
  // ends as LONGFILE.TXT. With several dots the last one separates the extension, and the two CJK
  // characters in a row give a single underscore.
  for (const DiscCase& c : cases)
    EXPECT_EQ(LIsoWriter::ConvertName(c.name, c.joliet, false), c.identifier) << c.identifier;
  // Joliet keeps 63 characters: the base gives way to the extension, or
  // both are cut when the extension alone is that long.
  EXPECT_EQ(LIsoWriter::ConvertName(longBase + L".txt", true, false), std::wstring(59, L'b') + L".txt");
  // With 16-bit wchar_t each emoji takes two units. The extension leaves room for 59, and the 59th
  // would be the first half of a pair, so it is dropped and the result is 62 long.
  const std::wstring pairs = std::wstring(58, L'p') + L"\U0001F600\U0001F600.txt";
  EXPECT_EQ(LIsoWriter::ConvertName(pairs, true, false), std::wstring(58, L'p') + L".txt");  // no half pair
  // Here the base is 70 long and the extension 67 with its dot. Both are cut: 56 characters of
  // base plus the dot and six letters make 63.
  EXPECT_EQ(LIsoWriter::ConvertName(longBase + longExtension, true, false),
            std::wstring(56, L'b') + longExtension.substr(0, 7));
}

// A request tree of files that exist only as sizes: planning needs no data.
struct DiscSizeTree {
  LDiscVolume volume;
  // The size also selects the kind of node: negative makes a folder, zero an empty file, positive
  // a file of that many bytes. A null parent means the root. The result is whatever AddChild
  // returns, so callers can hang further nodes below it.
  LDiscFileNode* Add(LDiscFileNode* parent, const wchar_t* name, int64_t size) {
    LDiscFileNode* node = new LDiscFileNode;
    node->name = name;
    node->isFolder = size < 0;
    if (size > 0) {
      node->size = static_cast<uint64_t>(size);
      // Rounds up to whole sectors: 5000 bytes become 6144, while 2048 stays 2048.
      node->roundedSize = (node->size + 2047) / 2048 * 2048;
    }
    return (parent ? parent : volume.Root())->AddChild(node);
  }
};

TEST(Udf, EightBitNamesThatMeetAreNumbered) {
  // Video DVD names are 8-bit: twelve CJK names all become "_".
  DiscSizeTree tree;
  for (int i = 0; i < 12; ++i) tree.Add(nullptr, std::wstring(1, static_cast<wchar_t>(0x4E00 + i)).c_str(), 1);
  LDiscImagePlan plan;
  plan.layout = 1;
  plan.volume = &tree.volume;
  LNeverCancel never;
  ASSERT_EQ(PlanDiscImage(&plan, never), L_DONE);
  const uint32_t area = plan.udf->PartitionStart();
  // Turns a block number inside the UDF partition into an address in the directories buffer. The
  // buffer starts at firstDirectorySector, not at the partition, so that difference has to come
  // off.
  auto block = [&](uint32_t b) { return plan.directories.Data() + (area + b - plan.firstDirectorySector) * 2048; };
  // Block 0 holds the file set descriptor, and offset 404 in it gives the block of the root's file
  // entry.
  const uint8_t* root = block(DiscTestLe32(block(0) + 404));
  const uint32_t bytes = DiscTestLe32(root + 56);
  // Skips the 176 fixed bytes of the file entry and 132 bytes of extended attributes to reach the
  // first allocation descriptor; its block number follows a four-byte length.
  const uint8_t* fid = block(DiscTestLe32(root + 176 + 132 + 4));
  std::vector<std::string> names;
  for (uint32_t at = 0; at < bytes;) {
    const uint8_t* d = fid + at;
    // These checks must stop the test at once, because the step to the next record uses a length
    // taken from this one.
    ASSERT_EQ(DiscTestLe16(d), 257);
    ASSERT_EQ(DiscTestLe16(d + 8), UdfCrc16(d + 16, GetUdfDescriptorLength(d) - 16));
    // Byte 19 is the length of the name. It is zero for the entry that points to the parent, which
    // is therefore not collected.
    if (d[19]) names.emplace_back(reinterpret_cast<const char*>(d + 38), d[19]);
    at += GetUdfDescriptorLength(d);
  }
  // The leading 8 marks 8-bit characters and is part of the stored name. The order is that of the
  // original names, so number 10 follows 9 and not the bare underscore, as sorting the finished
  // names would have it.
  const std::vector<std::string> expected = {"\x08_", "\x08_2", "\x08_3", "\x08_4", "\x08_5", "\x08_6",
                                             "\x08_7", "\x08_8", "\x08_9", "\x08_10", "\x08_11", "\x08_12"};
  EXPECT_EQ(names, expected);
}

TEST(IsoNames, DuplicatesAfterConversionAreNumbered) {
  LDiscVolume volume;
  LDiscFileNode* root = volume.Root();
  // All three names shorten to ABCDEFGH.TXT. The first keeps it, and the others give up their last
  // letter for a number.
  for (const wchar_t* name : {L"abcdefghij.txt", L"abcdefghik.txt", L"abcdefghil.txt"}) {
    LDiscFileNode* node = new LDiscFileNode;
    node->name = name;
    root->AddChild(node);
  }
  // Past 1999 the numbering goes on instead of hiding files behind one name.
  for (int i = 0; i < 2100; ++i) {
    LDiscFileNode* node = new LDiscFileNode;
    node->name = L"photo_from_the_trip_" + std::to_wstring(i) + L".jpg";
    root->AddChild(node);
  }
  LIsoWriter plain(false);
  plain.AddTree(root);
  const LDiscChildMap& children = plain.Root()->children;
  // Equal counts prove that no file was lost to a clash: a map holds one node per name, so two
  // files with the same converted name would leave it smaller.
  EXPECT_EQ(children.size(), root->children.size());
  EXPECT_TRUE(children.count(L"ABCDEFGH.TXT"));
  EXPECT_TRUE(children.count(L"ABCDEFG2.TXT"));
  EXPECT_TRUE(children.count(L"ABCDEFG3.TXT"));
  EXPECT_TRUE(children.count(L"PHOTO_FR.JPG"));
  EXPECT_TRUE(children.count(L"PHOTO_F9.JPG"));
  // The base stays at eight characters, so a longer number takes more of it: PHOTO_F9, then
  // PHOTO_10, then PHOT1999.
  EXPECT_TRUE(children.count(L"PHOTO_10.JPG"));
  EXPECT_TRUE(children.count(L"PHOT1999.JPG"));
  EXPECT_TRUE(children.count(L"PHOT2100.JPG"));

  // A request tree renames a second child of the same name.
  LDiscFileNode* again = new LDiscFileNode;
  again->name = L"abcdefghij.txt";
  EXPECT_EQ(root->AddChild(again)->name, L"abcdefghij2.txt");
  LDiscFileNode* file = root->children[L"abcdefghij.txt"];
  // A file cannot take children, and AddChild reports that with null.
  EXPECT_EQ(file->AddChild(new LDiscFileNode), nullptr);
}

TEST(SectorBuffer, GrowsZeroFilledAndFollowsInnerSources) {
  LSectorBuffer buffer(16);
  ASSERT_TRUE(buffer.Write("abcdefgh", 8));
  ASSERT_TRUE(buffer.Write(buffer.Data() + 2, 8));  // inside the store, which grows during the copy
  // The second write reads bytes 2 to 9, of which 8 and 9 were still zero before it. The copy must
  // end in those zeros; a simple forward copy over the overlap would pick up the freshly written
  // "cd" instead.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.Data()), 16), std::string("abcdefghcdefgh\0\0", 16));
  EXPECT_EQ(memcmp(buffer.Data() + 8, "cdefgh", 6), 0);
  ASSERT_TRUE(buffer.AlignToSector());
  EXPECT_EQ(buffer.Position(), 2048u);
  EXPECT_EQ(buffer.HighWater(), 2048u);
  ASSERT_TRUE(buffer.SetPosition(100));
  // Moving back to 100 must not lower the high-water mark, or data already written behind the
  // position would no longer count.
  EXPECT_EQ(buffer.HighWater(), 2048u);
  for (size_t i = 16; i < 2048; ++i) ASSERT_EQ(buffer.Data()[i], 0) << i;
}

TEST(Udf, CrcTagAndDescriptorLengths) {
  // CRC-CCITT with initial value 0 over "123456789".
  EXPECT_EQ(UdfCrc16(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x31C3);
  uint8_t d[512] = {};
  // Set before the tag is made, because byte 20 lies in the range 16 to 23 that the CRC covers.
  // GetUdfDescriptorLength later reads it as the number of 8-byte entries.
  d[20] = 7;
  // The last argument is the descriptor length with the 16-byte tag included, so 24 gives a CRC
  // over 8 bytes.
  SetUdfTag(d, 7, 2, 36, 24);
  EXPECT_EQ(DiscTestLe16(d), 7);
  EXPECT_EQ(DiscTestLe16(d + 2), 2);
  EXPECT_EQ(DiscTestLe16(d + 6), 1);
  EXPECT_EQ(DiscTestLe16(d + 8), UdfCrc16(d + 16, 8));
  EXPECT_EQ(DiscTestLe16(d + 10), 8);
  EXPECT_EQ(DiscTestLe32(d + 12), 36u);
  uint8_t sum = 0;
  // Byte 4 holds the checksum itself and is left out of the sum.
  for (int i = 0; i < 16; ++i)
    if (i != 4) sum = static_cast<uint8_t>(sum + d[i]);
  EXPECT_EQ(d[4], sum);
  EXPECT_EQ(GetUdfDescriptorLength(d), 24u + 8 * 7);

  // The literal is split because A and b are hex digits and would otherwise be read as part of the
  // \x escape.
  EXPECT_EQ(LUdfWriter::EncodeName(L"Ab", true), std::string("\x08" "Ab"));
  // Outside 8-bit mode a name starts with 16 and stores two bytes per character, high byte first.
  // The zeros inside it are why the expected string needs an explicit length.
  EXPECT_EQ(LUdfWriter::EncodeName(L"A\u00e9", false), std::string("\x10\0A\0\xe9", 5));
  // The limit is 255 bytes with the leading mark included: 127 two-byte characters here, 254
  // single-byte ones in the next check.
  EXPECT_EQ(LUdfWriter::EncodeName(std::wstring(200, L'x'), false).size(), 255u);
  EXPECT_EQ(LUdfWriter::EncodeName(std::wstring(300, L'x'), true).size(), 255u);
}

TEST(DiscPlanner, SizesPerLayoutAndMedia) {
  struct DiscCase {
    int layout, media;
    uint32_t firstDirectory;
    uint32_t block;
  };
  const DiscCase cases[] = {
      {3, 0, 23, 16},   // ISO and Joliet: path tables from 19, 2 sectors each writer
      {4, 0, 20, 16},   // ISO only: terminator 17, path tables 18
      {8, 6, 20, 16},   {16, 16, 23, 32}, {17, 17, 257, 32}, {2, 16, 257, 32},
      {11, 3, 257, 16}, {21, 18, 257, 16}, {23, 18, 257, 16}, {19, 16, 257, 32},
  };
  for (const DiscCase& c : cases) {
    // Layout and medium are joined into one number for the trace, so 806 means layout 8 on medium
    // 6.
    SCOPED_TRACE(c.layout * 100 + c.media);
    DiscSizeTree tree;
    LDiscFileNode* folder = tree.Add(nullptr, L"folder", -1);
    tree.Add(folder, L"a.bin", 5000);
    tree.Add(nullptr, L"empty", 0);
    tree.Add(nullptr, L"z.bin", 2048);
    LDiscImagePlan plan;
    plan.layout = c.layout;
    plan.media = c.media;
    plan.volume = &tree.volume;
    LNeverCancel never;
    ASSERT_EQ(PlanDiscImage(&plan, never), L_DONE);
    EXPECT_EQ(plan.firstDirectorySector, c.firstDirectory);
    // The image must end on a whole recording block of 16 or 32 sectors, depending on the medium.
    EXPECT_EQ((plan.lastSector + 1) % c.block, 0u);
    // Files follow in tree order, each at least one sector.
    EXPECT_EQ(tree.volume.Root()->children[L"empty"]->firstSector, plan.firstFileSector);
    // The walk goes by name and enters the folder where it stands: empty takes sector 0, a.bin
    // with 5000 bytes takes 1 to 3, z.bin takes 4, and the tail starts at 5.
    EXPECT_EQ(folder->children[L"a.bin"]->firstSector, plan.firstFileSector + 1);
    EXPECT_EQ(tree.volume.Root()->children[L"z.bin"]->firstSector, plan.firstFileSector + 4);
    EXPECT_EQ(plan.tailSector, plan.firstFileSector + 5);
    const LDiscFileSystems fs = GetDiscLayoutFileSystems(c.layout);
    if (fs.udf) {
      // The closing anchor fills the last sector, one block after the rest.
      const uint8_t* anchor = plan.tail.Data() + (plan.lastSector - plan.tailSector) * 2048;
      EXPECT_EQ(DiscTestLe16(anchor), 2);
      EXPECT_EQ(DiscTestLe32(anchor + 12), plan.lastSector);
      EXPECT_GE(plan.lastSector + 1 - plan.tailSector, c.block);
      // Revision 2.50 needs the partition to start on a multiple of 32 sectors; for 1.02 the
      // modulo by 1 accepts any start.
      EXPECT_EQ(plan.udf->PartitionStart() % (fs.udfRevision == L_UDF_250 ? 32 : 1), 0u);
    }
    if (fs.iso) {
      const uint8_t* pvd = plan.header.Data() + 16 * 2048;
      // The volume size is stored twice, little-endian at 80 and big-endian at 84, and both copies
      // must count the whole image, padding included.
      EXPECT_EQ(DiscTestLe32(pvd + 80), plan.lastSector + 1);
      EXPECT_EQ(DiscTestBe32(pvd + 84), plan.lastSector + 1);
      EXPECT_EQ(plan.header.Data()[(fs.joliet ? 18 : 17) * 2048], 255);
      // The first path table directly follows the terminator unless UDF is present; then it moves
      // to 70, behind the UDF descriptors in the sectors before it.
      EXPECT_EQ(DiscTestLe32(pvd + 140), fs.udf ? 70u : (fs.joliet ? 19u : 18u));
    }
  }
}

TEST(DiscPlanner, ExistingImageAndRefusedLayouts) {
  DiscSizeTree tree;
  LNeverCancel never;
  wchar_t folder[MAX_PATH], path[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"img", 0, path);
  {
    LFile file = LFile::InitCreate(path);
    // Ends 100 bytes short of ten sectors, so the last partial sector must be counted. The ten
    // sectors then round up to a block of 16 or 32, which makes the last sector 15 or 31.
    std::vector<uint8_t> bytes(10 * 2048 - 100, 1);
    ASSERT_EQ(file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
  }
  for (int media : {6, 16}) {
    LDiscImagePlan plan;
    plan.media = media;
    plan.sourceImagePath = path;
    ASSERT_EQ(PlanDiscImage(&plan, never), L_DONE);
    EXPECT_EQ(plan.lastSector, media == 16 ? 31u : 15u);
  }
  DeleteFileW(path);
  // Audio CD has no file system to plan, and 10 is not a layout; such requests must fail rather
  // than give an empty image.
  for (int layout : {0, 10, 30}) {
    LDiscImagePlan plan;
    plan.layout = layout;
    plan.volume = &tree.volume;
    EXPECT_EQ(PlanDiscImage(&plan, never), L_FAILED) << layout;
  }
}

TEST(DiscPlanner, UdfStructuresOfBothRevisions) {
  for (int layout : {21, 17, 1}) {
    SCOPED_TRACE(layout);
    DiscSizeTree tree;
    tree.Add(nullptr, L"empty folder", -1);
    // The size does not fit in 32 bits and is too large for a single extent, so the file's entry
    // needs several allocation descriptors.
    tree.Add(nullptr, L"big.bin", 5000000000LL);
    LDiscImagePlan plan;
    plan.layout = layout;
    plan.media = layout == 17 ? 16 : 18;
    plan.volume = &tree.volume;
    LNeverCancel never;
    ASSERT_EQ(PlanDiscImage(&plan, never), L_DONE);
    const bool v250 = layout == 17;
    const uint8_t* header = plan.header.Data();
    // Recognition sequence right after the ISO terminator, or at 16.
    const uint32_t vrs = layout == 1 ? 19 : 16;
    EXPECT_EQ(memcmp(header + vrs * 2048 + 1, "BEA01", 5), 0);
    EXPECT_EQ(memcmp(header + (vrs + 1) * 2048 + 1, v250 ? "NSR03" : "NSR02", 5), 0);
    EXPECT_EQ(memcmp(header + (vrs + 2) * 2048 + 1, "TEA01", 5), 0);
    // Every descriptor of both sequences carries a valid tag and CRC.
    const uint16_t expectTags[] = {1, 4, 5, 6, 7, 8};
    // The same six descriptors are stored twice, 16 sectors apart. Each tag holds its own sector
    // number, so the second set is not a byte-for-byte copy of the first.
    for (uint32_t sequence : {32u, 48u}) {
      for (int i = 0; i < 6; ++i) {
        const uint8_t* d = header + (sequence + i) * 2048;
        EXPECT_EQ(DiscTestLe16(d), expectTags[i]);
        EXPECT_EQ(DiscTestLe16(d + 2), v250 ? 3 : 2);
        EXPECT_EQ(DiscTestLe32(d + 12), sequence + i);
        const uint32_t length = GetUdfDescriptorLength(d);
        EXPECT_EQ(DiscTestLe16(d + 10), length - 16);
        EXPECT_EQ(DiscTestLe16(d + 8), UdfCrc16(d + 16, length - 16));
        // The first five descriptors carry their sequence number at offset 16; the terminator, tag
        // 8, has none.
        if (i < 5) {
          EXPECT_EQ(DiscTestLe32(d + 16), static_cast<uint32_t>(i));
        }
      }
    }
    // Sector 35 is the logical volume descriptor. Revision 2.50 adds a second partition map of 64
    // bytes, hence 510 instead of 446.
    EXPECT_EQ(GetUdfDescriptorLength(header + 35 * 2048), v250 ? 510u : 446u);
    EXPECT_EQ(header[32 * 2048 + 24], layout == 1 ? 8 : 16);  // label dstring compression
    const uint8_t* lvid = header + 64 * 2048;
    EXPECT_EQ(DiscTestLe16(lvid), 9);
    EXPECT_EQ(GetUdfDescriptorLength(lvid), v250 ? 142u : 134u);
    EXPECT_EQ(DiscTestLe32(lvid + 40), 16u + 2);  // next unique id after two entries
    const uint32_t partitions = v250 ? 2 : 1;
    // Two tables with one 32-bit value per partition come first, so this area starts at 88 with
    // one partition and at 96 with two.
    const uint8_t* use = lvid + 80 + 8 * partitions;
    EXPECT_EQ(DiscTestLe32(use + 32), 1u);  // files
    EXPECT_EQ(DiscTestLe32(use + 36), 2u);  // folders, the root included
    EXPECT_EQ(DiscTestLe16(header + 256 * 2048), 2);

    // The root's entry and its identifiers.
    const uint32_t area = plan.udf->PartitionStart() + (v250 ? 32 : 0);
    auto block = [&](uint32_t b) {
      return plan.directories.Data() + (area + b - plan.firstDirectorySector) * 2048;
    };
    const uint8_t* fsd = block(0);
    EXPECT_EQ(DiscTestLe16(fsd), 256);
    const uint32_t rootBlock = DiscTestLe32(fsd + 404);
    const uint8_t* rootEntry = block(rootBlock);
    EXPECT_EQ(DiscTestLe16(rootEntry), v250 ? 266 : 261);
    EXPECT_EQ(DiscTestLe16(rootEntry + 8), UdfCrc16(rootEntry + 16, GetUdfDescriptorLength(rootEntry) - 16));
    // Revision 2.50 uses the longer extended file entry, so everything behind the fixed part lies
    // 40 bytes further on.
    const uint32_t fixed = v250 ? 216 : 176;
    // Its extended attributes: the header, then the two implementation
    // use attributes with their header checksums.
    const uint8_t* attributes = rootEntry + fixed;
    EXPECT_EQ(DiscTestLe16(attributes), 262);
    EXPECT_EQ(DiscTestLe16(attributes + 8), UdfCrc16(attributes + 16, 8));
    // The attribute header takes 24 bytes, and the attributes of 52 and 56 bytes follow it: 24,
    // 76, then 132, which is the distance skipped to reach the allocation descriptors.
    for (uint32_t at : {24u, 76u}) {
      const uint8_t* attribute = attributes + at;
      EXPECT_EQ(DiscTestLe32(attribute), 2048u);
      EXPECT_EQ(DiscTestLe32(attribute + 8), at == 24 ? 52u : 56u);
      uint16_t sum = 0;
      for (int i = 0; i < 48; ++i) sum = static_cast<uint16_t>(sum + attribute[i]);
      EXPECT_EQ(DiscTestLe16(attribute + 48), sum);
    }
    EXPECT_EQ(memcmp(attributes + 24 + 17, "*UDF FreeEASpace", 16), 0);
    EXPECT_EQ(memcmp(attributes + 76 + 17, "*UDF DVD CGMS Info", 18), 0);
    const uint8_t* ad = rootEntry + fixed + 132;
    const uint8_t* fid = block(DiscTestLe32(ad + 4));
    EXPECT_EQ(DiscTestLe16(fid), 257);
    EXPECT_EQ(fid[18], 10);                  // parent entry
    EXPECT_EQ(DiscTestLe32(fid + 24), rootBlock);    // the root's parent is itself
    // An identifier without a name has 38 bytes and is padded to a multiple of four, so the next
    // one starts at 40.
    EXPECT_EQ(GetUdfDescriptorLength(fid), 40u);
    // Children in name order: big.bin, then the empty folder.
    const uint8_t* first = fid + 40;
    EXPECT_EQ(DiscTestLe16(first), 257);
    EXPECT_EQ(first[38], layout == 1 ? 8 : 16);
    const uint8_t* bigEntry = block(DiscTestLe32(first + 24));
    if (v250) {
      EXPECT_EQ(DiscTestLe32(first + 32), 16u);  // unique id in the long_ad
    }
    // The length of the allocation descriptors is the last field of the fixed part, four bytes
    // before its end.
    const uint32_t adLength = DiscTestLe32(bigEntry + (v250 ? 212 : 172));
    // 5 GB: four extents of 0x3FFFF800 bytes and the rest.
    EXPECT_EQ(adLength, 5u * (v250 ? 16 : 8));
    const uint8_t* ads = bigEntry + fixed + 132;
    // The 2.50 entry uses 16-byte descriptors and the other one 8-byte ones; in both, the length
    // comes first and the block number four bytes later.
    const size_t step = v250 ? 16 : 8;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(DiscTestLe32(ads + step * i), L_UDF_MAX_EXTENT);
    // Four full extents cover 4,294,959,104 bytes, so the fifth holds 705,040,896.
    EXPECT_EQ(DiscTestLe32(ads + step * 4), static_cast<uint32_t>(5000000000ULL - 4ULL * L_UDF_MAX_EXTENT));
    EXPECT_EQ(DiscTestLe32(ads + 4) + plan.udf->PartitionStart(), tree.volume.Root()->children[L"big.bin"]->firstSector);
    const uint8_t* second = first + GetUdfDescriptorLength(first);
    const uint8_t* emptyEntry = block(DiscTestLe32(second + 24));
    EXPECT_EQ(emptyEntry[16 + 11], 4);  // a folder
    // An empty folder still has 40 bytes of content, so code that looks for empty folders cannot
    // test for size zero.
    EXPECT_EQ(DiscTestLe32(emptyEntry + 56), 40u);  // only its parent entry
  }
}

TEST(DiscPlanner, ElToritoBootCatalogue) {
  wchar_t folder[MAX_PATH], path[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"boo", 0, path);
  std::vector<uint8_t> image(3000);
  // Neighbouring bytes differ, so a boot image copied one byte off fails the comparison below.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
  {
    LFile file = LFile::InitCreate(path);
    ASSERT_EQ(file.Write(image.data(), 3000), 3000u);
  }
  for (int layout : {20, 22}) {
    SCOPED_TRACE(layout);
    DiscSizeTree tree;
    tree.Add(nullptr, L"a.txt", 10);
    LDiscImagePlan plan;
    plan.layout = layout;
    plan.volume = &tree.volume;
    plan.bootImagePath = path;
    LNeverCancel never;
    ASSERT_EQ(PlanDiscImage(&plan, never), L_DONE);
    const uint8_t* record = plan.header.Data() + 18 * 2048;  // after the Joliet descriptor
    EXPECT_EQ(record[0], 0);
    EXPECT_EQ(memcmp(record + 7, kElToritoSystemId, 23), 0);
    EXPECT_EQ(plan.header.Data()[19 * 2048], 255);
    const uint32_t catalogSector = DiscTestLe32(record + 71);
    // The catalogue opens the tail and the boot image follows one sector later, both behind the
    // ordinary files.
    EXPECT_EQ(catalogSector, plan.tailSector);
    const uint8_t* catalog = plan.tail.Data();
    uint16_t sum = 0;
    // The sixteen words of the first catalogue entry, its checksum word included, must add up to
    // zero in 16 bits.
    for (int i = 0; i < 32; i += 2) sum = static_cast<uint16_t>(sum + DiscTestLe16(catalog + i));
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(catalog[0], 1);
    EXPECT_EQ(memcmp(catalog + 4, "Microsoft", 9), 0);
    EXPECT_EQ(catalog[30], 0x55);
    EXPECT_EQ(catalog[31], 0xAA);
    EXPECT_EQ(catalog[32], 0x88);
    EXPECT_EQ(DiscTestLe16(catalog + 38), 6);  // 3,000 bytes in 512-byte units
    EXPECT_EQ(DiscTestLe32(catalog + 40), catalogSector + 1);
    EXPECT_EQ(memcmp(plan.tail.Data() + 2048, image.data(), image.size()), 0);
    // The 3,000 bytes reach into a second sector, so the image has to go on past the sector where
    // the boot image starts.
    EXPECT_GT(plan.lastSector, catalogSector + 1);
  }
  DeleteFileW(path);
}

}  // namespace

namespace {

// Reports a stop from the very first question, so planning has to end as cancelled even for a tiny
// tree.
class DiscCancelledCheck : public LNeverCancel {
 public:
  bool IsCancelled() override { return true; }
};

TEST(DiscPlanner, FoldersOnlyStopAndChangedSources) {
  // Without any file the image still holds every directory.
  for (int layout : {20, 23, 8}) {
    DiscSizeTree tree;
    LDiscFileNode* folder = tree.Add(nullptr, L"a", -1);
    // Two hundred names need more than one sector of directory data, so the planned directory area
    // has to grow with its content.
    for (int i = 0; i < 200; ++i) tree.Add(folder, (L"folder number " + std::to_wstring(i)).c_str(), -1);
    LDiscImagePlan plan;
    plan.layout = layout;
    plan.volume = &tree.volume;
    LNeverCancel never;
    ASSERT_EQ(PlanDiscImage(&plan, never), L_DONE);
    // With no file data, the tail begins exactly where the first file would have gone.
    EXPECT_EQ(plan.tailSector, plan.firstFileSector) << layout;
    EXPECT_GT(plan.firstFileSector, plan.firstDirectorySector + 2) << layout;
    EXPECT_GE(plan.lastSector + 1, plan.tailSector) << layout;
  }

  DiscSizeTree tree;
  tree.Add(nullptr, L"a.txt", 10);
  LDiscImagePlan stopped;
  stopped.volume = &tree.volume;
  DiscCancelledCheck cancelled;
  EXPECT_EQ(PlanDiscImage(&stopped, cancelled), L_CANCELLED);

  // A source that grew after planning fails the write rather than shift
  // every later file.
  wchar_t folder[MAX_PATH], source[MAX_PATH], image[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"src", 0, source);
  GetTempFileNameW(folder, L"iso", 0, image);
  {
    LFile file = LFile::InitCreate(source);
    ASSERT_EQ(file.Write("0123456789", 10), 10u);
  }
  LDiscVolume volume;
  ASSERT_NE(volume.AddPath(nullptr, source), nullptr);
  LDiscImagePlan plan;
  plan.volume = &volume;
  LNeverCancel never;
  ASSERT_EQ(PlanDiscImage(&plan, never), L_DONE);
  {
    // The file grows from 10 to 14 bytes and still fits its one planned sector, so the write has
    // to notice the changed size itself, not just a different number of sectors.
    LFile file = LFile::OpenReadWrite(source);
    ASSERT_TRUE(file.SeekTo(10));
    ASSERT_EQ(file.Write("more", 4), 4u);
  }
  EXPECT_EQ(WriteDiscImageFile(plan, image, never), L_FAILED);
  DeleteFileW(source);
  // GetTempFileNameW has already created this file, so it is there to delete even though the write
  // was refused.
  DeleteFileW(image);
}

}  // namespace
