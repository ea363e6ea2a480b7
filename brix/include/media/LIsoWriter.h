// ISO 9660 volumes of a disc image: the plain volume (8.3 identifiers), the
// Joliet volume (UCS-2 identifiers, level 3) and the El Torito boot record
// and catalog. The writer mirrors the request tree with converted names,
// lays out its directories and path tables in sector buffers and, once the
// file data sectors are known, patches every record.
#pragma once

#include <cstdint>

#include "gen/LFile.h"
#include "media/LDiscTree.h"

// The boot system identifier the bootable-disc format fixes for its boot
// record (bytes 7 to 29 of the record).
constexpr char kElToritoSystemId[] = "EL TORITO \x53\x50\x45\x43\x49\x46\x49\x43\x41\x54\x49\x4F\x4E";

// Keeps A-Z, 0-9 and "_" (and spaces when allowed), a-z raised, up to
// count - 1 characters; always terminated.
void FilterDCharacters(wchar_t* destination, const wchar_t* text, int count, bool spaces);
// The same on 8-bit text into a 32-byte field padded with spaces.
void FilterVolumeLabel(char* field32, const char* text);

class LIsoNode : public LDiscFileNode {
 public:
  size_t recordOffset = 0;  // of its record in the directory buffer
  size_t extentOffset = 0;  // of its own directory extent
  uint32_t directorySize = 0;
  uint32_t directoryNumber = 0;
  uint32_t parentNumber = 0;
};

// A boot image for El Torito (no emulation): its open file and size.
struct LBootImage {
  LFile* file = nullptr;
  uint64_t size = 0;
};

class LIsoWriter {
 public:
  explicit LIsoWriter(bool joliet);
  LIsoWriter(const LIsoWriter&) = delete;
  LIsoWriter& operator=(const LIsoWriter&) = delete;
  virtual ~LIsoWriter();

  // Mirrors the request tree below root with converted identifiers.
  virtual void AddTree(LDiscFileNode* root);
  // Measures the directories (added to *sectorCount), reserves the volume
  // descriptor at descriptorSector and, with bootRecordSector non-zero, the
  // boot record; writes both path tables from pathTableSector. Sector
  // numbers are counted from the start of the header buffer. Returns the
  // path-table sectors; 0, and Failed() true, when a buffer cannot grow.
  virtual uint32_t BuildDescriptors(LSectorBuffer& header, uint32_t* sectorCount, uint32_t descriptorSector,
                                    uint32_t bootRecordSector, uint32_t pathTableSector);
  // Writes every directory extent into the directory buffer, whose first
  // byte lies at firstSector (absolute); returns the sector after them.
  virtual uint32_t LayOutDirectories(LSectorBuffer& directories, uint32_t firstSector);
  virtual void SetVolumeLabel(const wchar_t* label);
  // Patches file extents, the volume size, the path tables and the
  // descriptor (the first pass; the second rewrites the descriptor with
  // the final size). With a boot image the catalog takes tailSector, the
  // first sector after the file data, and the image the sectors after it,
  // in the tail buffer whose first byte lies at tailSector. Returns the new
  // last sector.
  virtual uint32_t Finalise(LSectorBuffer& header, LSectorBuffer& directories, LSectorBuffer& tail,
                            uint32_t lastSector, uint32_t tailSector, const LBootImage* boot, bool firstPass);

  bool IsJoliet() const { return joliet_; }
  uint32_t PathTableBytes() const { return pathTableBytes_; }
  uint32_t PathTableSectors() const { return pathTableSectors_; }
  // Sessions after the first: every sector number gains this base.
  void SetBaseSector(uint32_t base) { base_ = base; }
  bool Failed() const { return failed_; }
  LIsoNode* Root() { return root_; }
  // The identifier the writer gave a request node's mirror (tests).
  static std::wstring ConvertName(const std::wstring& name, bool joliet, bool isFolder);

 private:
  void Mirror(LDiscFileNode* from, LIsoNode* to);
  bool WriteDirectory(LSectorBuffer& buffer, LIsoNode* folder, uint32_t firstSector);
  bool WriteRecord(LSectorBuffer& buffer, const LIsoNode* node, int special, uint32_t extent, uint32_t size);
  void WritePathTables(uint8_t* at);
  void BuildPathOrder();
  void FillDescriptor(uint8_t* d, uint32_t volumeSectors);
  void PatchFiles(LSectorBuffer& directories, LIsoNode* folder);

  LIsoNode* root_ = nullptr;
  bool joliet_;
  bool failed_ = false;
  wchar_t label_[260] = {};
  uint32_t base_ = 0;
  uint32_t firstDirectorySector_ = 0;
  uint32_t pathTableBytes_ = 0;
  uint32_t pathTableSectors_ = 0;  // one table's sectors
  uint32_t pathTableSector_ = 0;
  uint32_t descriptorSector_ = 0;
  uint32_t bootRecordSector_ = 0;
  uint32_t bootCatalogSector_ = 0;
  uint32_t bootImageSector_ = 0;
  size_t lastRecord_ = 0;  // offset of the record written last
  LIsoNode** pathOrder_ = nullptr;
  uint32_t pathCount_ = 0;
};

// The volume descriptor set terminator into a 2,048-byte sector.
void WriteIsoTerminator(uint8_t* sector);
