/*
 * Builds the directory side of an ISO 9660 disc image, plain or Joliet, from a tree of disc files:
 * volume descriptor, path tables, directory records and an El Torito boot catalog. AddTree mirrors
 * the tree under converted names and sizes the path tables. BuildDescriptors then reserves the
 * header sectors, LayOutDirectories writes the records, and Finalise fills in what depends on file
 * positions. The order matters, because the steps pass sizes and offsets on through the nodes and
 * members. A step that goes wrong sets failed_, after which Finalise does no more work.
 */
#include "media/LIsoWriter.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include "gen/LString.h"
#include "LDiscBytes.h"

namespace {

// A record has 33 fixed bytes, and the folder's own entry and its parent entry have a one-byte
// identifier: 33 + 1 = 34. WriteDirectory uses this to find the second record.
constexpr uint32_t kIsoDotRecordBytes = 34;

// ISO 9660 stores many numbers twice, low byte first and then high byte first: 0x0102 becomes 02
// 01 01 02.
void IsoPutBoth16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

void IsoPutBoth32(uint8_t* p, uint32_t v) {
  DiscPutLe32(p, v);
  DiscPutBe32(p + 4, v);
}

bool IsIsoDCharacter(wchar_t c, bool spaces) {
  return (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' || (spaces && c == L' ');
}

// Cuts to n units without leaving half of a surrogate pair.
std::wstring IsoCutUnits(const std::wstring& text, size_t n) {
  if (text.size() <= n) return text;
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] < 0xDC00) --n;
  return text.substr(0, n);
}

// The count includes the ending zero, so 9 keeps at most eight characters.
std::wstring IsoFilterD(const std::wstring& text, int count) {
  std::vector<wchar_t> out(count + 1);
  FilterDCharacters(out.data(), text.c_str(), count, false);
  return out.data();
}

// The identifier bytes of a record or path-table entry.
std::string IsoIdentifierBytes(const std::wstring& identifier, bool joliet) {
  // Joliet identifiers are 16-bit units with the high byte first, so their length in bytes is
  // twice the length of the name.
  std::string bytes;
  if (joliet) {
    for (wchar_t c : identifier) {
      bytes.push_back(static_cast<char>(c >> 8));
      bytes.push_back(static_cast<char>(c & 0xFF));
    }
  } else {
    std::vector<char> ansi(identifier.size() * 2 + 2);
    WideToAnsi(static_cast<int>(ansi.size()), ansi.data(), identifier.c_str());
    bytes = ansi.data();
  }
  return bytes;
}

// The year is stored as years since 1900 in one byte (2024 gives 124) and stops at 255. A time
// that cannot be converted, or lies before 1900, becomes 1 January 1980. The last byte is the
// offset from GMT, zero because the system time is UTC.
void IsoPutRecordDate(uint8_t* p, const FILETIME& time) {
  SYSTEMTIME st = {};
  if (!FileTimeToSystemTime(&time, &st) || st.wYear < 1900) st = {1980, 1, 0, 1, 0, 0, 0, 0};
  p[0] = static_cast<uint8_t>(st.wYear - 1900 > 255 ? 255 : st.wYear - 1900);
  p[1] = static_cast<uint8_t>(st.wMonth);
  p[2] = static_cast<uint8_t>(st.wDay);
  p[3] = static_cast<uint8_t>(st.wHour);
  p[4] = static_cast<uint8_t>(st.wMinute);
  p[5] = static_cast<uint8_t>(st.wSecond);
  p[6] = 0;
}

void IsoPutDescriptorDate(uint8_t* p, const char* digits) {
  memcpy(p, digits, 16);
  p[16] = 0;
}

// A Joliet space is the byte pair 00 20; in a field of odd length the byte left over is zero.
void IsoFillSpaces(uint8_t* p, size_t n, bool joliet) {
  if (!joliet) {
    memset(p, ' ', n);
    return;
  }
  for (size_t i = 0; i + 1 < n; i += 2) {
    p[i] = 0;
    p[i + 1] = ' ';
  }
  if (n & 1) p[n - 1] = 0;
}

}  // namespace

// Characters outside the set are dropped, not replaced, after small letters are raised: "My-File"
// gives "MYFILE". The count is the size of the destination with its ending zero, and null text
// gives an empty string.
void FilterDCharacters(wchar_t* destination, const wchar_t* text, int count, bool spaces) {
  if (count <= 0) return;
  int n = 0;
  for (const wchar_t* c = text ? text : L""; *c && n < count - 1; ++c) {
    wchar_t u = (*c >= L'a' && *c <= L'z') ? static_cast<wchar_t>(*c - 32) : *c;
    if (IsIsoDCharacter(u, spaces)) destination[n++] = u;
  }
  destination[n] = 0;
}

// The field is filled to exactly 32 bytes with spaces and gets no ending zero.
void FilterVolumeLabel(char* field32, const char* text) {
  int n = 0;
  for (const char* c = text ? text : ""; *c && n < 32; ++c) {
    char u = (*c >= 'a' && *c <= 'z') ? static_cast<char>(*c - 32) : *c;
    if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == ' ') field32[n++] = u;
  }
  while (n < 32) field32[n++] = ' ';
}

// Type 255 marks the end of the list of volume descriptors. The caller must provide a whole
// sector.
void WriteIsoTerminator(uint8_t* sector) {
  memset(sector, 0, L_DISC_SECTOR);
  sector[0] = 255;
  memcpy(sector + 1, "CD001", 5);
  sector[6] = 1;
}

LIsoWriter::LIsoWriter(bool joliet) : joliet_(joliet) { SetVolumeLabel(L"Label"); }

// The path order array only points at nodes of the tree, so just the array itself is freed.
LIsoWriter::~LIsoWriter() {
  delete root_;
  delete[] pathOrder_;
}

// A plain label is cut to 32 filtered characters here. A Joliet label is kept longer, but
// FillDescriptor uses only its first 16 units.
void LIsoWriter::SetVolumeLabel(const wchar_t* label) {
  if (joliet_)
    CopyStringBoundedW(label ? label : L"", label_, 260);
  else
    FilterDCharacters(label_, label, 33, false);
}

// Joliet names keep their characters and are cut to 63 units in all. Plain names become at most
// eight and three characters: "Holiday photos.jpeg" gives "HOLIDAYP.JPE". A base with nothing left
// becomes "_", so that no name starts out empty.
std::wstring LIsoWriter::ConvertName(const std::wstring& name, bool joliet, bool isFolder) {
  (void)isFolder;
  std::wstring base, extension;
  DiscSplitName(name, &base, &extension);
  if (joliet) {
    if (base.size() + extension.size() > 63) {
      // With an extension this long, 63 minus its length would leave no base or wrap around, so
      // both parts are cut: 56 + 7 = 63.
      if (extension.size() >= 63) {
        base = IsoCutUnits(base, 56);
        extension = IsoCutUnits(extension, 7);
      } else {
        base = IsoCutUnits(base, 63 - extension.size());
      }
    }
    return base + extension;
  }
  std::wstring out = IsoFilterD(base, 9);
  if (out.empty()) out = L"_";
  if (!extension.empty()) {
    const std::wstring kept = IsoFilterD(extension.substr(1), 4);
    if (kept.empty())
      out += L"_.";
    else
      out += L"." + kept;
  }
  return out;
}

// Copies one folder level and calls itself for subfolders. Each node keeps a pointer to its
// source, whose first sector is read only in Finalise, so the source tree must live until then.
void LIsoWriter::Mirror(LDiscFileNode* from, LIsoNode* to) {
  // The next number to try for each base and extension that met a
  // duplicate, so that a folder of thousands of alike names stays linear.
  std::map<std::wstring, uint32_t> nextNumber;
  for (auto& entry : from->children) {
    LDiscFileNode* child = entry.second;
    std::wstring id = ConvertName(child->name, joliet_, child->isFolder != 0);
    if (to->children.count(id)) {
      std::wstring base, extension;
      DiscSplitName(id, &base, &extension);
      const size_t room = joliet_ ? 57 : 8;
      // The first duplicate gets number 2. The number stays at the one last used, and the next
      // duplicate finds that taken and steps on.
      uint32_t& number = nextNumber.emplace(base + L'/' + extension, 2).first->second;
      // Past 1999 the numbering goes on: a name left taken would hide a file.
      for (; number < 100000000; ++number) {
        // Digits replace the end of the base so that the name does not outgrow its room: after
        // "HOLIDAYP.JPE" come "HOLIDAY2.JPE" and, at ten, "HOLIDA10.JPE". The loop's limit keeps
        // the number to eight digits, which just fill a plain base.
        const std::wstring digits = std::to_wstring(number);
        const size_t keep = room > digits.size() ? room - digits.size() : 0;
        id = IsoCutUnits(base, keep) + digits + extension;
        if (!to->children.count(id)) break;
      }
    }
    LIsoNode* node = new LIsoNode;
    node->name = id;
    node->isFolder = child->isFolder;
    node->size = child->size;
    node->roundedSize = child->roundedSize;
    node->lastWrite = child->lastWrite;
    node->source = child;
    node->parent = to;
    to->children[id] = node;
    if (node->isFolder) {
      ++to->subfolderCount;
      Mirror(child, node);
    }
  }
}

// An earlier tree and its path order are dropped first, so the writer can be given a new tree. The
// path tables are sized here because BuildDescriptors needs their sector count.
void LIsoWriter::AddTree(LDiscFileNode* root) {
  delete root_;
  delete[] pathOrder_;
  pathOrder_ = nullptr;
  pathCount_ = 0;
  root_ = new LIsoNode;
  root_->isFolder = 1;
  root_->source = root;
  root_->lastWrite = root->lastWrite;
  Mirror(root, root_);
  BuildPathOrder();
}

// Numbers the folders level by level from the root, which is 1 and its own parent. A parent thus
// comes before its subfolders, as the path table requires.
void LIsoWriter::BuildPathOrder() {
  std::vector<LIsoNode*> order{root_};
  root_->directoryNumber = 1;
  root_->parentNumber = 1;
  // The list grows while it is read, so it is walked by index: appending would invalidate
  // iterators.
  for (size_t i = 0; i < order.size(); ++i) {
    for (auto& entry : order[i]->children) {
      LIsoNode* child = static_cast<LIsoNode*>(entry.second);
      if (!child->isFolder) continue;
      order.push_back(child);
      child->directoryNumber = static_cast<uint32_t>(order.size());
      child->parentNumber = order[i]->directoryNumber;
    }
  }
  pathCount_ = static_cast<uint32_t>(order.size());
  pathOrder_ = new LIsoNode*[pathCount_];
  memcpy(pathOrder_, order.data(), sizeof(LIsoNode*) * pathCount_);
  pathTableBytes_ = 0;
  for (uint32_t i = 0; i < pathCount_; ++i) {
    // These lengths must match what WritePathTables writes. An entry is 8 bytes plus the
    // identifier, padded to an even length: the root takes 10 bytes in both modes, and a plain
    // folder "MUSIC" takes 8 + 5 + 1 = 14.
    uint32_t idLength = i == 0 ? (joliet_ ? 2 : 1) : static_cast<uint32_t>(IsoIdentifierBytes(pathOrder_[i]->name, joliet_).size());
    pathTableBytes_ += 8 + idLength + (idLength & 1);
  }
  pathTableSectors_ = (pathTableBytes_ + L_DISC_SECTOR - 1) / L_DISC_SECTOR;
}

// A special value of 0 or 1 is itself the one-byte identifier, for the folder's own entry and its
// parent's. With -1 the node's name is used, and files get the version ";1".
bool LIsoWriter::WriteRecord(LSectorBuffer& buffer, const LIsoNode* node, int special, uint32_t extent,
                             uint32_t size) {
  std::string id;
  if (special >= 0)
    id.assign(1, static_cast<char>(special));
  else
    id = IsoIdentifierBytes(node->isFolder ? node->name : node->name + L";1", joliet_);
  // The padding makes the length even: "README.TXT;1" has 12 bytes, so 33 + 12 + 1 = 46.
  const uint32_t length = 33 + static_cast<uint32_t>(id.size()) + ((id.size() & 1) ? 0 : 1);
  const size_t inSector = buffer.Position() % L_DISC_SECTOR;
  // A record must not cross a sector boundary; one that does not fit starts the next sector.
  if (inSector + length > L_DISC_SECTOR && !buffer.AlignToSector()) return false;
  uint8_t record[256] = {};
  record[0] = static_cast<uint8_t>(length);
  IsoPutBoth32(record + 2, extent);
  IsoPutBoth32(record + 10, size);
  IsoPutRecordDate(record + 18, node->lastWrite);
  record[25] = node->isFolder ? 2 : 0;
  IsoPutBoth16(record + 28, 1);
  record[32] = static_cast<uint8_t>(id.size());
  memcpy(record + 33, id.data(), id.size());
  // Taken after any move to a new sector, so that the caller can find the record again and patch
  // it.
  lastRecord_ = buffer.Position();
  return buffer.Write(record, length);
}

// Writes all records of one folder, then the subfolders after it. A folder's size and its
// children's positions are not known when its records are written, so they are patched in
// afterwards. The offsets stay in the nodes for the later steps.
bool LIsoWriter::WriteDirectory(LSectorBuffer& buffer, LIsoNode* folder, uint32_t firstSector) {
  if (!buffer.AlignToSector()) return false;
  folder->extentOffset = buffer.Position();
  const uint32_t extent = firstSector + static_cast<uint32_t>(folder->extentOffset / L_DISC_SECTOR);
  LIsoNode* parent = folder->parent ? static_cast<LIsoNode*>(folder->parent) : folder;
  const uint32_t parentExtent =
      parent == folder ? extent : firstSector + static_cast<uint32_t>(parent->extentOffset / L_DISC_SECTOR);
  if (!WriteRecord(buffer, folder, 0, extent, 0)) return false;
  // The parent's size is already known here, because a folder finishes its own records before it
  // goes down into subfolders. The root is its own parent and is corrected below.
  if (!WriteRecord(buffer, parent, 1, parentExtent, parent->directorySize)) return false;
  for (auto& entry : folder->children) {
    LIsoNode* child = static_cast<LIsoNode*>(entry.second);
    // The extent is 0 for now: folders get theirs at the end of this method, files theirs in
    // PatchFiles.
    if (!WriteRecord(buffer, child, -1, 0, static_cast<uint32_t>(child->size))) return false;
    child->recordOffset = lastRecord_;
  }
  const size_t bytes = buffer.Position() - folder->extentOffset;
  // A directory's size counts whole sectors, including the unused end of the last one.
  folder->directorySize = static_cast<uint32_t>((bytes + L_DISC_SECTOR - 1) / L_DISC_SECTOR * L_DISC_SECTOR);
  if (!buffer.AlignToSector()) return false;
  uint8_t* dot = buffer.Data() + folder->extentOffset;
  IsoPutBoth32(dot + 10, folder->directorySize);
  if (parent == folder) IsoPutBoth32(dot + kIsoDotRecordBytes + 10, folder->directorySize);
  for (auto& entry : folder->children) {
    LIsoNode* child = static_cast<LIsoNode*>(entry.second);
    if (!child->isFolder) continue;
    if (!WriteDirectory(buffer, child, firstSector)) return false;
    uint8_t* record = buffer.Data() + child->recordOffset;
    IsoPutBoth32(record + 2, firstSector + static_cast<uint32_t>(child->extentOffset / L_DISC_SECTOR));
    IsoPutBoth32(record + 10, child->directorySize);
  }
  return true;
}

// The first sector is the disc position of the buffer's first byte, even when the buffer already
// holds other data: records three sectors in, with first sector 25, lie at 28. The result is the
// sector after all that the buffer holds. Call it after BuildDescriptors, whose trial run
// overwrites the offsets in the nodes.
uint32_t LIsoWriter::LayOutDirectories(LSectorBuffer& directories, uint32_t firstSector) {
  if (!root_ || !directories.AlignToSector()) {
    failed_ = true;
    return firstSector;
  }
  firstDirectorySector_ = firstSector;
  if (!WriteDirectory(directories, root_, firstSector)) failed_ = true;
  return firstSector + static_cast<uint32_t>(directories.Position() / L_DISC_SECTOR);
}

// Adds the directory sectors to the caller's count and returns the sectors of both path tables, or
// 0 after a failure. A boot record sector of 0 means that there is none.
uint32_t LIsoWriter::BuildDescriptors(LSectorBuffer& header, uint32_t* sectorCount, uint32_t descriptorSector,
                                      uint32_t bootRecordSector, uint32_t pathTableSector) {
  if (!root_) {
    failed_ = true;
    return 0;
  }
  // A trial run into a throwaway buffer gives the number of directory sectors before their place
  // on the disc is known.
  LSectorBuffer scratch(204800);
  if (!WriteDirectory(scratch, root_, 0)) failed_ = true;
  *sectorCount += static_cast<uint32_t>(scratch.Position() / L_DISC_SECTOR);
  descriptorSector_ = descriptorSector;
  bootRecordSector_ = bootRecordSector;
  pathTableSector_ = pathTableSector;
  // The sectors are reserved now and filled by Finalise.
  if (!header.At(static_cast<size_t>(descriptorSector) * L_DISC_SECTOR, L_DISC_SECTOR)) failed_ = true;
  if (bootRecordSector && !header.At(static_cast<size_t>(bootRecordSector) * L_DISC_SECTOR, L_DISC_SECTOR))
    failed_ = true;
  if (!header.At(static_cast<size_t>(pathTableSector) * L_DISC_SECTOR, 2 * pathTableSectors_ * L_DISC_SECTOR))
    failed_ = true;
  return failed_ ? 0 : 2 * pathTableSectors_;
}

// Writes the same entries twice, low byte first and then high byte first, with the second table
// starting on its own sector. An entry has the same offset in both. The extents come from
// LayOutDirectories, which must have run.
void LIsoWriter::WritePathTables(uint8_t* at) {
  uint8_t* little = at;
  uint8_t* big = at + static_cast<size_t>(pathTableSectors_) * L_DISC_SECTOR;
  size_t offset = 0;
  for (uint32_t i = 0; i < pathCount_; ++i) {
    const LIsoNode* node = pathOrder_[i];
    // The root has no name; its identifier is zero bytes, one for plain and two for Joliet, as
    // counted in BuildPathOrder.
    std::string id = i == 0 ? std::string(joliet_ ? 2 : 1, '\0') : IsoIdentifierBytes(node->name, joliet_);
    const uint32_t extent = firstDirectorySector_ + static_cast<uint32_t>(node->extentOffset / L_DISC_SECTOR);
    for (int table = 0; table < 2; ++table) {
      uint8_t* r = (table ? big : little) + offset;
      r[0] = static_cast<uint8_t>(id.size());
      r[1] = 0;
      if (table) {
        DiscPutBe32(r + 2, extent);
        r[6] = static_cast<uint8_t>(node->parentNumber >> 8);
        r[7] = static_cast<uint8_t>(node->parentNumber);
      } else {
        DiscPutLe32(r + 2, extent);
        r[6] = static_cast<uint8_t>(node->parentNumber);
        r[7] = static_cast<uint8_t>(node->parentNumber >> 8);
      }
      memcpy(r + 8, id.data(), id.size());
      if (id.size() & 1) r[8 + id.size()] = 0;
    }
    offset += 8 + id.size() + (id.size() & 1);
  }
}

// Clears the sector first, so fields not set below stay zero. Type 1 is the primary descriptor and
// type 2 the supplementary one that Joliet uses.
void LIsoWriter::FillDescriptor(uint8_t* d, uint32_t volumeSectors) {
  memset(d, 0, L_DISC_SECTOR);
  d[0] = joliet_ ? 2 : 1;
  memcpy(d + 1, "CD001", 5);
  d[6] = 1;
  IsoFillSpaces(d + 8, 32, joliet_);
  if (joliet_) {
    IsoFillSpaces(d + 40, 32, true);
    // The field has 32 bytes and a unit takes two, hence at most 16 units; the rest keeps its
    // spaces.
    for (int i = 0; i < 16 && label_[i]; ++i) {
      d[40 + 2 * i] = static_cast<uint8_t>(label_[i] >> 8);
      d[41 + 2 * i] = static_cast<uint8_t>(label_[i]);
    }
    // This escape sequence declares Joliet level 3; without it a reader would not take the names
    // as 16-bit text.
    d[88] = '%';
    d[89] = '/';
    d[90] = 'E';
  } else {
    char ansi[260] = {};
    WideToAnsi(260, ansi, label_);
    FilterVolumeLabel(reinterpret_cast<char*>(d + 40), ansi);
  }
  IsoPutBoth32(d + 80, volumeSectors);
  IsoPutBoth16(d + 120, 1);
  IsoPutBoth16(d + 124, 1);
  IsoPutBoth16(d + 128, static_cast<uint16_t>(L_DISC_SECTOR));
  IsoPutBoth32(d + 132, pathTableBytes_);
  DiscPutLe32(d + 140, base_ + pathTableSector_);
  DiscPutBe32(d + 148, base_ + pathTableSector_ + pathTableSectors_);
  const uint32_t rootExtent = firstDirectorySector_ + static_cast<uint32_t>(root_->extentOffset / L_DISC_SECTOR);
  // The descriptor holds a copy of the root's own record, with the same layout as in WriteRecord.
  // Its identifier byte is the zero left by the clearing.
  uint8_t* r = d + 156;
  r[0] = kIsoDotRecordBytes;
  IsoPutBoth32(r + 2, rootExtent);
  IsoPutBoth32(r + 10, root_->directorySize);
  IsoPutRecordDate(r + 18, root_->lastWrite);
  r[25] = 2;
  IsoPutBoth16(r + 28, 1);
  r[32] = 1;
  IsoFillSpaces(d + 190, 4 * 128, joliet_);
  for (int i = 0; i < 3; ++i) {
    // Three file name fields of 37 bytes follow, ending at 702 + 111 = 813, where the dates begin.
    // The odd last byte cannot hold a 16-bit space, so Joliet gets a zero there.
    IsoFillSpaces(d + 702 + 37 * i, 36, joliet_);
    d[702 + 37 * i + 36] = joliet_ ? 0 : ' ';
  }
  time_t now = time(nullptr);
  struct tm local = {};
  localtime_s(&local, &now);
  char digits[32];
  // Year, five pairs of digits and "00" for the hundredths make the 16 digits that
  // IsoPutDescriptorDate copies.
  snprintf(digits, sizeof digits, "%.4d%.2d%.2d%.2d%.2d%.2d00", local.tm_year + 1900, local.tm_mon + 1,
           local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  IsoPutDescriptorDate(d + 813, digits);
  IsoPutDescriptorDate(d + 830, digits);
  // Sixteen "0" digits with a zero offset mean that the date is not given; here these are the
  // expiry and effective dates.
  IsoPutDescriptorDate(d + 847, "0000000000000000");
  IsoPutDescriptorDate(d + 864, "0000000000000000");
  d[881] = 1;
}

// The files' first sectors must be set in the source tree by now. The buffer must be the one
// LayOutDirectories filled, since the record offsets point into it.
void LIsoWriter::PatchFiles(LSectorBuffer& directories, LIsoNode* folder) {
  for (auto& entry : folder->children) {
    LIsoNode* child = static_cast<LIsoNode*>(entry.second);
    if (child->isFolder) {
      PatchFiles(directories, child);
    } else {
      uint8_t* record = directories.Data() + child->recordOffset;
      IsoPutBoth32(record + 2, child->source->firstSector);
      IsoPutBoth32(record + 10, static_cast<uint32_t>(child->size));
    }
  }
}

namespace {

// The last sector belongs to the file: one of three sectors starting at 100 ends at 102.
uint32_t IsoLastFileSector(const LDiscFileNode* folder, uint32_t last) {
  for (const auto& entry : folder->children) {
    const LDiscFileNode* child = entry.second;
    if (child->isFolder) {
      last = IsoLastFileSector(child, last);
    } else {
      const uint32_t end = child->firstSector + static_cast<uint32_t>(child->DataSectors()) - 1;
      if (end > last) last = end;
    }
  }
  return last;
}

}  // namespace

// The first pass patches file positions and writes the boot data and path tables. A later call
// without it only rewrites the descriptor, for the last sector then passed in. The result is the
// last sector in use, raised where files or the boot image reach further.
uint32_t LIsoWriter::Finalise(LSectorBuffer& header, LSectorBuffer& directories, LSectorBuffer& tail,
                              uint32_t lastSector, uint32_t tailSector, const LBootImage* boot, bool firstPass) {
  if (!root_ || failed_) {
    failed_ = true;
    return lastSector;
  }
  if (firstPass) {
    PatchFiles(directories, root_);
    lastSector = IsoLastFileSector(root_->source, lastSector);
    if (boot && boot->file && bootRecordSector_) {
      // The catalog takes the first sector of the tail and the boot image starts right after it.
      bootCatalogSector_ = tailSector;
      bootImageSector_ = tailSector + 1;
      const uint64_t imageSectors = (boot->size + L_DISC_SECTOR - 1) / L_DISC_SECTOR;
      uint8_t* catalog = tail.At(0, L_DISC_SECTOR + imageSectors * L_DISC_SECTOR + 67584);
      if (!catalog) {
        failed_ = true;
        return lastSector;
      }
      memset(catalog, 0, 64);
      catalog[0] = 1;
      memcpy(catalog + 4, "Microsoft", 9);
      catalog[30] = 0x55;
      catalog[31] = 0xAA;
      // The 16 words of this entry, low byte first, must add up to 0 modulo 65,536. The check
      // field is still zero while they are added: the sum here is 0x6058, so the check is 0x9FA8,
      // stored as A8 9F.
      uint16_t sum = 0;
      for (int i = 0; i < 32; i += 2) sum = static_cast<uint16_t>(sum + (catalog[i] | (catalog[i + 1] << 8)));
      const uint16_t check = static_cast<uint16_t>(0x10000 - sum);
      catalog[28] = static_cast<uint8_t>(check);
      catalog[29] = static_cast<uint8_t>(check >> 8);
      uint8_t* initial = catalog + 32;
      initial[0] = 0x88;
      // The load size counts units of 512 bytes, rounded up: 2,049 bytes give 5. The field has 16
      // bits, so the count stops at 65,535.
      const uint64_t units = (boot->size + 511) / 512;
      const uint16_t count = static_cast<uint16_t>(units > 0xFFFF ? 0xFFFF : units);
      initial[6] = static_cast<uint8_t>(count);
      initial[7] = static_cast<uint8_t>(count >> 8);
      DiscPutLe32(initial + 8, bootImageSector_);
      uint8_t* image = tail.Data() + L_DISC_SECTOR;
      if (!boot->file->SeekTo(0) || (boot->size && !boot->file->ReadExactly(image, static_cast<uint32_t>(boot->size)))) {
        failed_ = true;
        return lastSector;
      }
      // An empty image still takes one sector, both here and in the tail's length.
      const uint32_t bootEnd = bootImageSector_ + static_cast<uint32_t>(imageSectors ? imageSectors : 1) - 1;
      if (bootEnd > lastSector) lastSector = bootEnd;
      if (!tail.SetPosition((1 + (imageSectors ? imageSectors : 1)) * L_DISC_SECTOR)) failed_ = true;
      uint8_t* record = header.At(static_cast<size_t>(bootRecordSector_) * L_DISC_SECTOR, L_DISC_SECTOR);
      memset(record, 0, L_DISC_SECTOR);
      memcpy(record + 1, "CD001", 5);
      record[6] = 1;
      memcpy(record + 7, kElToritoSystemId, 23);
      DiscPutLe32(record + 71, bootCatalogSector_);
    }
    // This needs the folder positions from LayOutDirectories and the space that BuildDescriptors
    // reserved.
    WritePathTables(header.At(static_cast<size_t>(pathTableSector_) * L_DISC_SECTOR,
                              2 * static_cast<size_t>(pathTableSectors_) * L_DISC_SECTOR));
  }
  // Sectors count from 0, so a last sector of 999 means a volume of 1,000.
  FillDescriptor(header.At(static_cast<size_t>(descriptorSector_) * L_DISC_SECTOR, L_DISC_SECTOR), lastSector + 1);
  return lastSector;
}
