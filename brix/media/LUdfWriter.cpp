/*
 * Writes the UDF 1.02 or 2.50 file system of a disc into sector buffers. BuildDescriptors comes
 * first: it walks the file tree to count and size it, fixes where the partition starts, and writes
 * the volume descriptors and the anchor. Once the files have their sectors, LayOutFileEntries
 * writes the file set, the directories and one entry per file, using the same counts and partition
 * start; WriteClosingAnchor repeats the anchor at the end. The sizing pass and the writing pass
 * must agree on block numbers and unique ids. Errors collect in failed_.
 */
#include "media/LUdfWriter.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "gen/LDataRoutines.h"
#include "gen/LString.h"
#include "LDiscBytes.h"

namespace {

constexpr uint32_t kUdfFileEntry102 = 176;
constexpr uint32_t kUdfFileEntry250 = 216;
// One 24-byte header plus two attributes of 52 and 56 bytes; a change to either attribute changes
// this sum.
constexpr uint32_t kUdfExtendedAttributes = 132;
// Sectors 0 to 256, as the anchor has to stand at sector 256.
constexpr uint32_t kUdfHeaderSectors = 257;

void UdfPutTimestamp(uint8_t* p, const FILETIME& time) {
  SYSTEMTIME st = {};
  // The third value is the day of the week and the fourth the day, so a time that can't be
  // converted becomes 1 January 1980.
  if (!FileTimeToSystemTime(&time, &st)) st = {1980, 1, 0, 1, 0, 0, 0, 0};
  DiscPutLe16(p, 0x1801);
  DiscPutLe16(p + 2, st.wYear);
  p[4] = static_cast<uint8_t>(st.wMonth);
  p[5] = static_cast<uint8_t>(st.wDay);
  p[6] = static_cast<uint8_t>(st.wHour);
  p[7] = static_cast<uint8_t>(st.wMinute);
  p[8] = static_cast<uint8_t>(st.wSecond);
  p[9] = p[10] = p[11] = 0;
}

void UdfPutCharSpec(uint8_t* p) {
  memset(p, 0, 64);
  memcpy(p + 1, "OSTA Compressed Unicode", 23);
}

// An entity identifier; suffix kinds: 0 implementation (zero), 1 domain,
// 2 UDF identifier.
void UdfPutEntity(uint8_t* p, const char* id, int kind, uint16_t revision) {
  memset(p, 0, 32);
  // The name field has 23 bytes, between the flags byte at 0 and the suffix at 24. A longer name
  // is cut, and a shorter one keeps zeros behind it.
  memcpy(p + 1, id, strlen(id) > 23 ? 23 : strlen(id));
  if (kind == 1) {
    DiscPutLe16(p + 24, revision);
    p[26] = 3;
  } else if (kind == 2) {
    DiscPutLe16(p + 24, revision);
  }
}

// A 32- or 128-byte d-string of the label, 8-bit (ANSI) or 16-bit.
void UdfPutDString(uint8_t* p, size_t field, const wchar_t* text, bool eightBit) {
  memset(p, 0, field);
  if (field == 32) {
    SetShortDString(p, eightBit, text);
  } else if (eightBit) {
    char bytes[127] = {};
    WideToAnsi(static_cast<int>(sizeof bytes), bytes, text ? text : L"");
    SetDString8(p, bytes);
  } else {
    SetDString16(p, text);
  }
}

void UdfPutShortAd(uint8_t* p, uint32_t length, uint32_t block) {
  DiscPutLe32(p, length);
  DiscPutLe32(p + 4, block);
}

void UdfPutLongAd(uint8_t* p, uint32_t length, uint32_t block, uint16_t partition) {
  memset(p, 0, 16);
  DiscPutLe32(p, length);
  DiscPutLe32(p + 4, block);
  DiscPutLe16(p + 8, partition);
}

uint16_t UdfCrcTableEntry(int i) {
  uint16_t crc = static_cast<uint16_t>(i << 8);
  for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  return crc;
}

// An implementation use attribute: its 48-byte header, its checksum (the
// sum of those bytes) and useBytes - 2 zero bytes of its own.
void UdfPutImplementationAttribute(uint8_t* p, const char* id, uint32_t useBytes, uint16_t revision) {
  DiscPutLe32(p, 2048);
  p[4] = 1;
  // A reader steps to the next attribute by this length: 48 + 4 = 52 bytes from offset 24 lead to
  // the second one at 76.
  DiscPutLe32(p + 8, 48 + useBytes);
  DiscPutLe32(p + 12, useBytes);
  UdfPutEntity(p + 16, id, 2, revision);
  // Taken last, because it covers the header fields written above.
  uint16_t sum = 0;
  for (int i = 0; i < 48; ++i) sum = static_cast<uint16_t>(sum + p[i]);
  DiscPutLe16(p + 48, sum);
}

// The implementation-use extended attributes every file entry carries.
void UdfPutExtendedAttributes(uint8_t* p, uint16_t version, uint32_t location, uint16_t revision) {
  // The attribute writer skips bytes that are to be 0, so the area must be cleared first.
  memset(p, 0, kUdfExtendedAttributes);
  DiscPutLe32(p + 16, 24);
  DiscPutLe32(p + 20, revision == L_UDF_250 ? 0xFFFFFFFFu : kUdfExtendedAttributes);
  // The tag covers the 24-byte header alone; the attributes behind it carry their own checksums.
  SetUdfTag(p, 262, version, location, 24);
  UdfPutImplementationAttribute(p + 24, "*UDF FreeEASpace", 4, revision);
  UdfPutImplementationAttribute(p + 76, "*UDF DVD CGMS Info", 8, revision);
}

}  // namespace

// CRC with polynomial 0x1021 and a start value of 0, computed through a table filled on the first
// call. No data gives 0.
uint16_t UdfCrc16(const uint8_t* data, size_t n) {
  static uint16_t table[256];
  static bool ready = false;
  if (!ready) {
    for (int i = 0; i < 256; ++i) table[i] = UdfCrcTableEntry(i);
    ready = true;
  }
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) crc = static_cast<uint16_t>((crc << 8) ^ table[((crc >> 8) ^ data[i]) & 0xFF]);
  return crc;
}

// Must be the last write to a descriptor: the CRC covers the bytes from 16 up to length, and any
// later change would break it. length must be at least 16. location is the sector on the disc for
// volume descriptors, but the block within the partition for descriptors inside it.
void SetUdfTag(uint8_t* d, uint16_t id, uint16_t version, uint32_t location, uint32_t length) {
  DiscPutLe16(d, id);
  DiscPutLe16(d + 2, version);
  d[5] = 0;
  DiscPutLe16(d + 6, 1);
  DiscPutLe16(d + 8, UdfCrc16(d + 16, length - 16));
  DiscPutLe16(d + 10, static_cast<uint16_t>(length - 16));
  DiscPutLe32(d + 12, location);
  // The checksum leaves out its own byte, 4, and needs the other tag fields in place, the CRC
  // among them.
  uint8_t sum = 0;
  for (int i = 0; i < 16; ++i)
    if (i != 4) sum = static_cast<uint8_t>(sum + d[i]);
  d[4] = sum;
}

// Reads the sizes of variable parts from the descriptor itself, so its fixed part must be there. A
// logical volume descriptor with 6 bytes of maps has 446 bytes, with 70 it has 510, as
// WriteSequence tags them. An unknown id gives 0.
uint32_t GetUdfDescriptorLength(const uint8_t* d) {
  switch (DiscGetLe16(d)) {
    case 1: case 2: case 3: case 4: case 5: case 8: case 256: case 265: return 512;
    case 6: return 440 + DiscGetLe32(d + 264);
    case 7: return 24 + 8 * DiscGetLe32(d + 20);
    case 9: return 80 + 8 * DiscGetLe32(d + 72) + DiscGetLe32(d + 76);
    // Rounded up to four bytes: an identifier of 11 bytes gives 49, so 52.
    case 257: return (38 + d[19] + DiscGetLe16(d + 36) + 3) & ~3u;
    case 258: case 262: return 24;
    case 259: return 52;
    case 260: return 36;
    case 261: return 176 + DiscGetLe32(d + 168) + DiscGetLe32(d + 172);
    case 266: return 216 + DiscGetLe32(d + 208) + DiscGetLe32(d + 212);
    case 263: return 40 + DiscGetLe32(d + 36);
    case 264: return 24 + DiscGetLe32(d + 20);
    default: return 0;
  }
}

// For example, 31 sectors give an area of 64, of which 64 - 33 = 31 are usable; 32 sectors no
// longer fit and give 96.
uint32_t LUdfVolume250::RoundMetadata(uint32_t sectors) const {
  // The metadata file's extent runs from block 32 to the block before the
  // mirror's entry, so the area must hold every sector plus those 33.
  return (sectors + 1 + 31) / 32 * 32 + 32;
}

LUdfWriter::LUdfWriter(uint16_t revision) {
  if (revision == L_UDF_250)
    volume_ = new LUdfVolume250;
  else
    volume_ = new LUdfVolume102;
  SetVolumeLabel(L"Label");
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  UdfPutTimestamp(recordingTime_, now);
  time_t t = time(nullptr);
  struct tm local = {};
  localtime_s(&local, &t);
  // The local time packed into 32 bits, with years counted from 1980 and seconds halved to fit
  // five bits. As eight hex digits it opens the volume set id, so discs made at different times
  // get different ids.
  const uint32_t packed = (static_cast<uint32_t>(local.tm_year + 1900 - 1980) << 25) |
                          (static_cast<uint32_t>(local.tm_mon + 1) << 21) | (static_cast<uint32_t>(local.tm_mday) << 16) |
                          (static_cast<uint32_t>(local.tm_hour) << 11) | (static_cast<uint32_t>(local.tm_min) << 5) |
                          static_cast<uint32_t>(local.tm_sec / 2);
  snprintf(volumeSetId_, sizeof volumeSetId_, "%08x Kestrova Animation Software", packed);
}

LUdfWriter::~LUdfWriter() { delete volume_; }

void LUdfWriter::SetVolumeLabel(const wchar_t* label) { CopyStringBoundedW(label ? label : L"", label_, 260); }

std::string LUdfWriter::EncodeName(const std::wstring& name, bool eightBit) {
  // The first byte tells how the characters are stored, in 8 or 16 bits; it counts toward the
  // identifier's length of 255.
  std::string out(1, static_cast<char>(eightBit ? 8 : 16));
  // The identifier length is one byte: 254 8-bit or 127 UCS-2 characters.
  const size_t limit = eightBit ? 254 : 127;
  size_t n = name.size() > limit ? limit : name.size();
  // If the cut falls inside a surrogate pair, its first half is dropped too, so no half character
  // ends the name.
  if (!eightBit && n < name.size() && n > 0 && name[n - 1] >= 0xD800 && name[n - 1] < 0xDC00) --n;
  for (size_t i = 0; i < n; ++i) {
    const wchar_t c = name[i];
    if (eightBit) {
      // Characters outside the 8-bit range all become the same sign, so different names can turn
      // out equal; ChildIdentifiers sorts that out.
      out.push_back(static_cast<char>(c > 0xFF ? '_' : c));
    } else {
      out.push_back(static_cast<char>(c >> 8));
      out.push_back(static_cast<char>(c & 0xFF));
    }
  }
  return out;
}

// Mirrors the blocks WriteDirectory uses: the identifier sectors of a folder plus one entry sector
// for each child. The root's own entry isn't counted here but in the starting value of 3. A change
// to either method needs the same change in the other.
void LUdfWriter::Count(const LDiscFileNode* folder) {
  ++folderCount_;
  metadataSectors_ += (FidBytes(folder) + L_DISC_SECTOR - 1) / L_DISC_SECTOR;
  for (const auto& entry : folder->children) {
    const LDiscFileNode* child = entry.second;
    ++metadataSectors_;
    if (child->isFolder) {
      Count(child);
    } else {
      ++fileCount_;
      fileDataSectors_ += static_cast<uint32_t>(child->DataSectors());
    }
  }
}

// Results are in the order of the children and depend on nothing but the tree and eightBit_, so
// the sizing pass and the writing pass get the same identifiers.
std::vector<std::string> LUdfWriter::ChildIdentifiers(const LDiscFileNode* folder) const {
  std::vector<std::string> ids;
  ids.reserve(folder->children.size());
  std::set<std::string> used;
  const size_t unit = eightBit_ ? 1 : 2;
  for (const auto& entry : folder->children) {
    std::string id = EncodeName(entry.first, eightBit_);
    if (used.count(id)) {
      // A name cut to the identifier's length, or made 8-bit, met a
      // sibling: its end gives way to a number.
      const std::string whole = id;
      for (uint32_t number = 2; used.count(id); ++number) {
        const std::string digits = std::to_string(number);
        // Two 8-bit names that share their first 254 characters: the first keeps 255 bytes, the
        // second is cut to 254 and ends in "2". In 16-bit names a digit takes two bytes, so the
        // room stays odd: the leading byte and whole characters.
        const size_t room = 255 - digits.size() * unit;
        id = whole.substr(0, whole.size() < room ? whole.size() : room);
        for (char ch : digits) {
          if (unit == 2) id.push_back('\0');
          id.push_back(ch);
        }
      }
    }
    used.insert(id);
    ids.push_back(id);
  }
  return ids;
}

uint32_t LUdfWriter::FidBytes(const LDiscFileNode* folder) const {
  uint32_t bytes = 40;  // the parent entry
  // The same formula as in WriteDirectory: 38 fixed bytes and the identifier, rounded up to four.
  // An empty identifier gives the 40 above.
  for (const std::string& id : ChildIdentifiers(folder)) bytes += (38 + static_cast<uint32_t>(id.size()) + 3) & ~3u;
  return bytes;
}

// State of one layout run, passed down the recursion. Blocks count from areaStart, and nextBlock
// is the first one not yet taken.
struct LUdfWriter::Context {
  LSectorBuffer* buffer;
  uint32_t directorySector;  // absolute sector of the buffer's first byte
  uint32_t areaStart;        // absolute sector of block 0 of the entries' partition
  uint32_t nextBlock;
};

bool LUdfWriter::BuildDescriptors(LSectorBuffer& header, uint32_t* sectorCount, uint32_t recognitionSector) {
  fileCount_ = folderCount_ = fileDataSectors_ = 0;
  // Blocks for the file set descriptor, its terminator and the root's entry.
  metadataSectors_ = 3;
  if (!root_) {
    failed_ = true;
    return false;
  }
  Count(root_);
  metadataSectors_ = volume_->RoundMetadata(metadataSectors_);
  const uint32_t alignment = volume_->GetMetadataAlignment();
  // *sectorCount comes in as the sectors already used behind the header, and goes out with the
  // padding and the metadata added.
  const uint32_t start = base_ + kUdfHeaderSectors + *sectorCount;
  partitionStart_ = (start + alignment - 1) / alignment * alignment;
  // The root takes id 0 and the others count from 16. With two files, the root and one more
  // folder, 16 to 18 are used and this gives 19. The integrity descriptor needs the value now,
  // before LayOutFileEntries assigns the ids.
  nextUniqueId_ = 16 + fileCount_ + folderCount_ - 1;
  *sectorCount += metadataSectors_ + (partitionStart_ - start);

  // Claims the whole header at once, since the code below writes through Data() at fixed sectors
  // up to 256.
  if (!header.At(0, kUdfHeaderSectors * static_cast<size_t>(L_DISC_SECTOR))) {
    failed_ = true;
    return false;
  }
  // The recognition sequence: readers look for these marks, and the middle one tells the UDF
  // generation.
  const char* ids[3] = {"BEA01", Revision() == L_UDF_250 ? "NSR03" : "NSR02", "TEA01"};
  for (int i = 0; i < 3; ++i) {
    uint8_t* d = header.Data() + static_cast<size_t>(recognitionSector + i) * L_DISC_SECTOR;
    memset(d, 0, L_DISC_SECTOR);
    memcpy(d + 1, ids[i], 5);
    d[6] = 1;
  }
  // Main and reserve copies of the same descriptors. They differ in their tags, which hold the
  // sector each one stands in.
  WriteSequence(header, 32);
  WriteSequence(header, 48);
  WriteIntegrity(header.Data() + 64 * static_cast<size_t>(L_DISC_SECTOR), base_ + 64);
  uint8_t* terminator = header.Data() + 65 * static_cast<size_t>(L_DISC_SECTOR);
  memset(terminator, 0, 512);
  SetUdfTag(terminator, 8, TagVersion(), base_ + 65, 512);
  uint8_t* anchor = header.Data() + 256 * static_cast<size_t>(L_DISC_SECTOR);
  memset(anchor, 0, 512);
  // Both sequences get 16 sectors (32768 bytes), which is the distance from 32 to 48; moving
  // either one means changing the anchor here and in WriteClosingAnchor.
  DiscPutLe32(anchor + 16, 32768);
  DiscPutLe32(anchor + 20, base_ + 32);
  DiscPutLe32(anchor + 24, 32768);
  DiscPutLe32(anchor + 28, base_ + 48);
  SetUdfTag(anchor, 2, TagVersion(), base_ + 256, 512);
  return header.SetPosition(kUdfHeaderSectors * static_cast<size_t>(L_DISC_SECTOR));
}

void LUdfWriter::WriteSequence(LSectorBuffer& header, uint32_t firstSector) {
  const uint16_t version = TagVersion();
  const uint16_t revision = Revision();
  const bool v250 = revision == L_UDF_250;
  auto sector = [&](uint32_t i) {
    uint8_t* d = header.Data() + static_cast<size_t>(firstSector + i) * L_DISC_SECTOR;
    // Fields not set below have to read as 0, so each sector is wiped before use.
    memset(d, 0, L_DISC_SECTOR);
    return d;
  };
  // The partition holds the metadata area and the file data, in sectors.
  const uint32_t partitionLength = fileDataSectors_ + metadataSectors_;

  uint8_t* d = sector(0);  // primary volume descriptor
  DiscPutLe32(d + 16, 0);
  UdfPutDString(d + 24, 32, label_, eightBit_);
  DiscPutLe16(d + 56, 1);
  DiscPutLe16(d + 58, 1);
  DiscPutLe16(d + 60, 2);
  DiscPutLe16(d + 62, 2);
  DiscPutLe32(d + 64, 1);
  DiscPutLe32(d + 68, 1);
  wchar_t setId[64];
  AnsiToWide(64, setId, volumeSetId_);
  UdfPutDString(d + 72, 128, setId, eightBit_);
  UdfPutCharSpec(d + 200);
  UdfPutCharSpec(d + 264);
  memcpy(d + 376, recordingTime_, 12);
  UdfPutEntity(d + 388, "*Ardentor", 0, revision);
  SetUdfTag(d, 1, version, base_ + firstSector, 512);

  d = sector(1);  // implementation use volume descriptor
  DiscPutLe32(d + 16, 1);
  UdfPutEntity(d + 20, "*UDF LV Info", 2, revision);
  UdfPutCharSpec(d + 52);
  UdfPutDString(d + 116, 128, label_, eightBit_);
  UdfPutEntity(d + 352, "*Ardentor", 0, revision);
  SetUdfTag(d, 4, version, base_ + firstSector + 1, 512);

  d = sector(2);  // partition descriptor
  DiscPutLe32(d + 16, 2);
  DiscPutLe16(d + 20, 1);
  DiscPutLe16(d + 22, 0);
  UdfPutEntity(d + 24, v250 ? "+NSR03" : "+NSR02", 2, revision);
  DiscPutLe32(d + 184, 1);
  DiscPutLe32(d + 188, partitionStart_);
  DiscPutLe32(d + 192, partitionLength);
  UdfPutEntity(d + 196, "*Ardentor", 0, revision);
  SetUdfTag(d, 5, version, base_ + firstSector + 2, 512);

  d = sector(3);  // logical volume descriptor
  DiscPutLe32(d + 16, 3);
  UdfPutCharSpec(d + 20);
  UdfPutDString(d + 84, 128, label_, eightBit_);
  DiscPutLe32(d + 212, L_DISC_SECTOR);
  UdfPutEntity(d + 216, "*OSTA UDF Compliant", 1, revision);
  // Leads to the file set descriptor and its terminator, 4096 bytes from block 0. Under 2.50 they
  // lie in the metadata partition, which is number 1 in the map table.
  UdfPutLongAd(d + 248, 4096, 0, v250 ? 1 : 0);
  // Length of the partition maps: 6 bytes for the plain map, plus 64 for the metadata map in 2.50.
  DiscPutLe32(d + 264, v250 ? 70 : 6);
  DiscPutLe32(d + 268, v250 ? 2 : 1);
  UdfPutEntity(d + 272, "*Ardentor", 0, revision);
  DiscPutLe32(d + 432, 4096);
  DiscPutLe32(d + 436, base_ + 64);
  d[440] = 1;
  d[441] = 6;
  DiscPutLe16(d + 442, 1);
  DiscPutLe16(d + 444, 0);
  if (v250) {
    uint8_t* map = d + 446;
    map[0] = 2;
    map[1] = 64;
    UdfPutEntity(map + 4, "*UDF Metadata Partition", 2, revision);
    DiscPutLe16(map + 36, 1);
    // Where the metadata file, its mirror and its bitmap have their entries. The first two must
    // match the blocks LayOutFileEntries passes to WriteMetadataFile; 0xFFFFFFFF means there is no
    // bitmap.
    DiscPutLe16(map + 38, 0);
    DiscPutLe32(map + 40, 0);
    DiscPutLe32(map + 44, metadataSectors_ - 1);
    DiscPutLe32(map + 48, 0xFFFFFFFFu);
    DiscPutLe32(map + 52, 32);
    DiscPutLe16(map + 56, 32);
  }
  SetUdfTag(d, 6, version, base_ + firstSector + 3, v250 ? 510 : 446);

  d = sector(4);  // unallocated space descriptor
  DiscPutLe32(d + 16, 4);
  SetUdfTag(d, 7, version, base_ + firstSector + 4, 24);

  d = sector(5);  // terminating descriptor
  SetUdfTag(d, 8, version, base_ + firstSector + 5, 512);
}

void LUdfWriter::WriteIntegrity(uint8_t* d, uint32_t location) {
  const bool v250 = Revision() == L_UDF_250;
  const uint32_t partitions = v250 ? 2 : 1;
  memset(d, 0, L_DISC_SECTOR);
  memcpy(d + 16, recordingTime_, 12);
  DiscPutLe32(d + 28, 1);
  DiscPutLe64(d + 40, nextUniqueId_);
  DiscPutLe32(d + 72, partitions);
  DiscPutLe32(d + 76, 46);
  // Two tables with one 4-byte number per partition: free space, which stays 0, then the sizes.
  // With two partitions, the sizes begin at 88 and the implementation use at 96.
  uint8_t* sizes = d + 80 + 4 * partitions;
  DiscPutLe32(sizes, fileDataSectors_ + metadataSectors_);
  if (v250) DiscPutLe32(sizes + 4, metadataSectors_ - 33);
  uint8_t* use = sizes + 4 * partitions;
  UdfPutEntity(use, "*Ardentor", 0, Revision());
  DiscPutLe32(use + 32, fileCount_);
  DiscPutLe32(use + 36, folderCount_);
  DiscPutLe16(use + 40, Revision());
  DiscPutLe16(use + 42, Revision());
  DiscPutLe16(use + 44, Revision());
  SetUdfTag(d, 9, TagVersion(), location, 80 + 8 * partitions + 46);
}

// Turns a block of the entries' partition into its place in the buffer. A null result also sets
// failed_, so callers just skip the write.
uint8_t* LUdfWriter::Block(Context& c, uint32_t block) {
  const size_t offset = static_cast<size_t>(c.areaStart + block - c.directorySector) * L_DISC_SECTOR;
  uint8_t* p = c.buffer->At(offset, L_DISC_SECTOR);
  if (!p) failed_ = true;
  return p;
}

void LUdfWriter::WriteFileEntry(Context& c, uint32_t block, const LDiscFileNode* node, uint32_t fidBlock,
                                uint32_t fidBytes) {
  const bool v250 = Revision() == L_UDF_250;
  const bool folder = node->isFolder != 0;
  const uint32_t fixed = v250 ? kUdfFileEntry250 : kUdfFileEntry102;
  // Under 2.50 the entries lie in the metadata partition but file data in partition 0, and a short
  // descriptor can't name another partition. Identifiers of a folder lie beside its entry, so
  // short ones do.
  const bool longAds = v250 && !folder;
  // An empty file still gets one descriptor, with a length of 0.
  uint32_t extents = 1;
  if (!folder && node->size > L_UDF_MAX_EXTENT)
    extents = static_cast<uint32_t>((node->size + L_UDF_MAX_EXTENT - 1) / L_UDF_MAX_EXTENT);
  const uint32_t adBytes = extents * (longAds ? 16 : 8);
  const uint32_t length = fixed + kUdfExtendedAttributes + adBytes;
  if (length > L_DISC_SECTOR) {
    // More extents than one sector holds: refuse rather than cut the file.
    failed_ = true;
    return;
  }
  uint8_t* d = Block(c, block);
  if (!d) return;
  memset(d, 0, L_DISC_SECTOR);
  uint8_t* icb = d + 16;
  DiscPutLe16(icb + 4, 4);
  DiscPutLe16(icb + 8, 1);
  icb[11] = folder ? 4 : 5;
  // The low three bits name the kind of allocation descriptor, 0 for short and 1 for long, and
  // must agree with longAds.
  DiscPutLe16(icb + 18, v250 ? (folder ? 0x20 : 0x21) : 0x230);
  DiscPutLe32(d + 36, 0xFFFFFFFFu);
  DiscPutLe32(d + 40, 0xFFFFFFFFu);
  DiscPutLe32(d + 44, 0x14A5);
  DiscPutLe16(d + 48, 1);
  const uint64_t information = folder ? fidBytes : node->size;
  const uint64_t recorded = (information + L_DISC_SECTOR - 1) / L_DISC_SECTOR;
  DiscPutLe64(d + 56, information);
  uint32_t timeAt;
  // The 2.50 entry has an extra size field at 64 and a fourth timestamp, so the fields behind them
  // sit at other offsets.
  if (v250) {
    DiscPutLe64(d + 64, information);
    DiscPutLe64(d + 72, recorded);
    timeAt = 80;
    for (int i = 0; i < 4; ++i) UdfPutTimestamp(d + timeAt + 12 * i, node->lastWrite);
    DiscPutLe32(d + 128, 1);
    UdfPutEntity(d + 168, "*Ardentor", 0, Revision());
    DiscPutLe64(d + 200, node->uniqueId);
    DiscPutLe32(d + 208, kUdfExtendedAttributes);
    DiscPutLe32(d + 212, adBytes);
  } else {
    DiscPutLe64(d + 64, recorded);
    for (int i = 0; i < 3; ++i) UdfPutTimestamp(d + 72 + 12 * i, node->lastWrite);
    DiscPutLe32(d + 108, 1);
    UdfPutEntity(d + 128, "*Ardentor", 0, Revision());
    DiscPutLe64(d + 160, node->uniqueId);
    DiscPutLe32(d + 168, kUdfExtendedAttributes);
    DiscPutLe32(d + 172, adBytes);
  }
  UdfPutExtendedAttributes(d + fixed, TagVersion(), block, Revision());
  uint8_t* ad = d + fixed + kUdfExtendedAttributes;
  if (folder) {
    UdfPutShortAd(ad, fidBytes, fidBlock);
  } else {
    uint64_t left = node->size;
    // File data is addressed from the start of partition 0 in both revisions. The file's sector
    // must be assigned by now and must not lie before partitionStart_.
    uint32_t at = node->firstSector - partitionStart_;
    for (uint32_t i = 0; i < extents; ++i) {
      const uint32_t piece = static_cast<uint32_t>(left > L_UDF_MAX_EXTENT ? L_UDF_MAX_EXTENT : left);
      if (longAds)
        UdfPutLongAd(ad + 16 * i, piece, at, 0);
      else
        UdfPutShortAd(ad + 8 * i, piece, at);
      left -= piece;
      // The next piece starts this many blocks on, which requires the largest extent to be a whole
      // number of sectors.
      at += L_UDF_MAX_EXTENT / L_DISC_SECTOR;
    }
  }
  SetUdfTag(d, v250 ? 266 : 261, TagVersion(), block, length);
}

// Takes its own block first, then writes the children, then their identifiers, and its own entry
// last, when the place and size of the identifiers are known. If the root at block 2 holds an
// empty folder and then a file, the folder takes 3 and 4, the file 5 and the root's identifiers 6:
// seven blocks, as Count finds.
uint32_t LUdfWriter::WriteDirectory(Context& c, LDiscFileNode* folder, uint32_t parentBlock, uint32_t parentUid) {
  const bool v250 = Revision() == L_UDF_250;
  const uint32_t ownBlock = c.nextBlock++;
  struct Item {
    std::string id;
    uint32_t block;
    uint32_t uid;
    bool folder;
  };
  std::vector<Item> items;
  items.reserve(folder->children.size());
  const std::vector<std::string> ids = ChildIdentifiers(folder);
  size_t index = 0;
  for (auto& entry : folder->children) {
    LDiscFileNode* child = entry.second;
    const std::string& id = ids[index++];
    // Set before the recursion, because the child folder reads its own id for its entry and hands
    // it to its children as the parent's.
    child->uniqueId = nextUniqueId_++;
    uint32_t block;
    if (child->isFolder) {
      block = WriteDirectory(c, child, ownBlock, folder->uniqueId);
    } else {
      block = c.nextBlock++;
      WriteFileEntry(c, block, child, 0, 0);
    }
    items.push_back({id, block, child->uniqueId, child->isFolder != 0});
  }
  // The identifier descriptors, from the next block, without gaps.
  const uint32_t fidBlock = c.nextBlock;
  uint32_t bytes = 0;
  auto putFid = [&](const std::string& id, uint8_t characteristics, uint32_t block, uint32_t uid) {
    const uint32_t length = (38 + static_cast<uint32_t>(id.size()) + 3) & ~3u;
    // Descriptors run on across sector borders, and the tag names the block where one starts: at
    // byte 2040 with 2048-byte sectors that is still the first block.
    const uint32_t at = fidBlock + bytes / L_DISC_SECTOR;
    const size_t offset = static_cast<size_t>(c.areaStart + fidBlock - c.directorySector) * L_DISC_SECTOR + bytes;
    uint8_t* d = c.buffer->At(offset, length);
    if (!d) {
      failed_ = true;
      return;
    }
    memset(d, 0, length);
    DiscPutLe16(d + 16, 1);
    d[18] = characteristics;
    d[19] = static_cast<uint8_t>(id.size());
    UdfPutLongAd(d + 20, L_DISC_SECTOR, block, v250 ? 1 : 0);
    if (v250) DiscPutLe32(d + 20 + 12, uid);
    memcpy(d + 38, id.data(), id.size());
    SetUdfTag(d, 257, TagVersion(), at, length);
    bytes += length;
  };
  // The parent entry comes first, without a name; 10 marks it as both folder (2) and parent (8).
  putFid(std::string(), 10, parentBlock, parentUid);
  for (const Item& item : items) putFid(item.id, item.folder ? 2 : 0, item.block, item.uid);
  c.nextBlock = fidBlock + (bytes + L_DISC_SECTOR - 1) / L_DISC_SECTOR;
  WriteFileEntry(c, ownBlock, folder, fidBlock, bytes);
  return ownBlock;
}

void LUdfWriter::WriteMetadataFile(Context& c, uint32_t block, uint8_t fileType) {
  // Counts from partitionStart_ and not from areaStart, because these two entries lie outside the
  // metadata partition they describe.
  const size_t offset = static_cast<size_t>(partitionStart_ + block - c.directorySector) * L_DISC_SECTOR;
  uint8_t* d = c.buffer->At(offset, L_DISC_SECTOR);
  if (!d) {
    failed_ = true;
    return;
  }
  memset(d, 0, L_DISC_SECTOR);
  // Without the 32 blocks in front and the mirror's entry at the end. WriteIntegrity gives the
  // same number as the partition's size.
  const uint32_t blocks = metadataSectors_ - 33;
  uint8_t* icb = d + 16;
  DiscPutLe16(icb + 4, 4);
  DiscPutLe16(icb + 8, 1);
  icb[11] = fileType;
  DiscPutLe16(icb + 18, 0x230);
  DiscPutLe32(d + 36, 0xFFFFFFFFu);
  DiscPutLe32(d + 40, 0xFFFFFFFFu);
  DiscPutLe32(d + 44, 0x14A5);
  DiscPutLe16(d + 48, 1);
  DiscPutLe64(d + 56, static_cast<uint64_t>(blocks) * L_DISC_SECTOR);
  DiscPutLe64(d + 64, static_cast<uint64_t>(blocks) * L_DISC_SECTOR);
  DiscPutLe64(d + 72, blocks);
  for (int i = 0; i < 4; ++i) memcpy(d + 80 + 12 * i, recordingTime_, 12);
  DiscPutLe32(d + 128, 1);
  UdfPutEntity(d + 168, "*Ardentor", 0, Revision());
  DiscPutLe32(d + 208, kUdfExtendedAttributes);
  DiscPutLe32(d + 212, 8);
  UdfPutExtendedAttributes(d + kUdfFileEntry250, TagVersion(), block, Revision());
  // The main entry and the mirror name the same extent, so the metadata itself is stored once.
  UdfPutShortAd(d + kUdfFileEntry250 + kUdfExtendedAttributes, blocks * L_DISC_SECTOR, 32);
  SetUdfTag(d, 266, TagVersion(), block, kUdfFileEntry250 + kUdfExtendedAttributes + 8);
}

uint32_t LUdfWriter::LayOutFileEntries(LSectorBuffer& directories, uint32_t directorySector) {
  const bool v250 = Revision() == L_UDF_250;
  Context c{&directories, directorySector, v250 ? partitionStart_ + 32 : partitionStart_, 0};
  // Needs a finished BuildDescriptors, which sets the partition start, and a buffer that begins at
  // or before it; otherwise the offsets would wrap.
  if (!root_ || partitionStart_ < directorySector) {
    failed_ = true;
    return directorySector;
  }
  if (v250) {
    WriteMetadataFile(c, 0, 250);
    WriteMetadataFile(c, metadataSectors_ - 1, 251);
  }
  // Restarts the numbering at the first id after the root, so that it ends at the value already
  // written in the integrity descriptor.
  nextUniqueId_ = 16;
  root_->uniqueId = 0;
  // Blocks 0 and 1 are written last, so the root starts at 2. It has no folder above it and is
  // passed its own block as parent.
  c.nextBlock = 2;
  const uint32_t rootBlock = WriteDirectory(c, root_, 2, 0);
  uint8_t* fsd = Block(c, 0);
  if (fsd) {
    memset(fsd, 0, L_DISC_SECTOR);
    memcpy(fsd + 16, recordingTime_, 12);
    DiscPutLe16(fsd + 28, 3);
    DiscPutLe16(fsd + 30, 3);
    DiscPutLe32(fsd + 32, 1);
    DiscPutLe32(fsd + 36, 1);
    UdfPutCharSpec(fsd + 48);
    UdfPutDString(fsd + 112, 128, label_, eightBit_);
    UdfPutCharSpec(fsd + 240);
    UdfPutDString(fsd + 304, 32, label_, eightBit_);
    UdfPutLongAd(fsd + 400, L_DISC_SECTOR, rootBlock, v250 ? 1 : 0);
    UdfPutEntity(fsd + 416, "*OSTA UDF Compliant", 1, Revision());
    SetUdfTag(fsd, 256, TagVersion(), 0, 512);
  }
  uint8_t* terminator = Block(c, 1);
  if (terminator) {
    memset(terminator, 0, 512);
    SetUdfTag(terminator, 8, TagVersion(), 1, 512);
  }
  const uint32_t end = FirstFileSector();
  // Moves the end to the first file sector, so the whole metadata area is covered even where
  // rounding left blocks unused.
  if (!directories.SetPosition(static_cast<size_t>(end - directorySector) * L_DISC_SECTOR)) failed_ = true;
  return end;
}

// The same pointers as in the anchor at sector 256, with a tag for this sector, so that a reader
// can start from the end of the disc. sector must not lie before tailSector.
uint32_t LUdfWriter::WriteClosingAnchor(LSectorBuffer& tail, uint32_t tailSector, uint32_t sector) {
  uint8_t* anchor = tail.At(static_cast<size_t>(sector - tailSector) * L_DISC_SECTOR, L_DISC_SECTOR);
  if (!anchor) {
    failed_ = true;
    return sector;
  }
  memset(anchor, 0, L_DISC_SECTOR);
  DiscPutLe32(anchor + 16, 32768);
  DiscPutLe32(anchor + 20, base_ + 32);
  DiscPutLe32(anchor + 24, 32768);
  DiscPutLe32(anchor + 28, base_ + 48);
  SetUdfTag(anchor, 2, TagVersion(), sector, 512);
  return sector;
}
