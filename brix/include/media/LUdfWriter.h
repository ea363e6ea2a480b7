// The UDF file system of a disc image, revision 1.02 or 2.50 (with its
// metadata partition): recognition sequence, volume descriptor sequences,
// integrity sequence, anchors, file set, file entries and file identifier
// descriptors. File data are those the ISO volumes of the same image point
// at; their sectors are assigned on the request tree before the entries are
// laid out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/LDiscTree.h"

constexpr uint16_t L_UDF_102 = 0x0102;
constexpr uint16_t L_UDF_250 = 0x0250;
// One allocation extent holds at most this many bytes.
constexpr uint32_t L_UDF_MAX_EXTENT = 0x3FFFF800;

// CRC-CCITT (0x1021), initial 0, no final inversion.
uint16_t UdfCrc16(const uint8_t* data, size_t n);
// Fills the 16-byte tag at d for a descriptor of length bytes (CRC over the
// rest, checksum over the tag).
void SetUdfTag(uint8_t* d, uint16_t id, uint16_t version, uint32_t location, uint32_t length);
// The length of a descriptor already written, from its tag and fields.
uint32_t GetUdfDescriptorLength(const uint8_t* d);

// The revision-dependent rules of the metadata area.
class LUdfVolume {
 public:
  explicit LUdfVolume(uint16_t revision) : revision_(revision) {}
  virtual ~LUdfVolume() = default;
  virtual uint32_t RoundMetadata(uint32_t sectors) const = 0;
  virtual uint32_t GetMetadataAlignment() const = 0;
  uint16_t Revision() const { return revision_; }

 private:
  uint16_t revision_;
};

class LUdfVolume102 : public LUdfVolume {
 public:
  LUdfVolume102() : LUdfVolume(L_UDF_102) {}
  uint32_t RoundMetadata(uint32_t sectors) const override { return sectors; }
  uint32_t GetMetadataAlignment() const override { return 1; }
};

class LUdfVolume250 : public LUdfVolume {
 public:
  LUdfVolume250() : LUdfVolume(L_UDF_250) {}
  uint32_t RoundMetadata(uint32_t sectors) const override;
  uint32_t GetMetadataAlignment() const override { return 32; }
};

class LUdfWriter {
 public:
  explicit LUdfWriter(uint16_t revision);
  LUdfWriter(const LUdfWriter&) = delete;
  LUdfWriter& operator=(const LUdfWriter&) = delete;
  virtual ~LUdfWriter();

  virtual void SetRoot(LDiscFileNode* root) { root_ = root; }
  // Counts the tree, places the partition after *sectorCount sectors of
  // ISO and Joliet directories (from sector 257) and writes the
  // recognition sequence from recognitionSector, the volume descriptor
  // sequences, the integrity sequence and the anchor at 256 into the header
  // buffer (whose first byte is the base sector). Adds the metadata sectors
  // to *sectorCount. False when a buffer cannot grow.
  virtual bool BuildDescriptors(LSectorBuffer& header, uint32_t* sectorCount, uint32_t recognitionSector);
  // Writes the file set, the metadata files (2.50) and every file entry and
  // identifier descriptor at the partition start, into the directory
  // buffer whose first byte lies at directorySector. File sectors must have
  // been assigned from FirstFileSector(). Returns the sector after them.
  virtual uint32_t LayOutFileEntries(LSectorBuffer& directories, uint32_t directorySector);
  // The closing anchor at sector, in the tail buffer whose first byte lies
  // at tailSector. Returns the sector.
  virtual uint32_t WriteClosingAnchor(LSectorBuffer& tail, uint32_t tailSector, uint32_t sector);
  virtual void SetVolumeLabel(const wchar_t* label);

  void SetEightBitNames(bool on) { eightBit_ = on; }
  void SetBaseSector(uint32_t base) { base_ = base; }
  uint16_t Revision() const { return volume_->Revision(); }
  uint32_t PartitionStart() const { return partitionStart_; }
  uint32_t MetadataSectors() const { return metadataSectors_; }
  uint32_t FirstFileSector() const { return partitionStart_ + metadataSectors_; }
  uint32_t FileCount() const { return fileCount_; }
  uint32_t FolderCount() const { return folderCount_; }
  bool Failed() const { return failed_; }
  // The identifier bytes (compression id first) of a name (tests).
  static std::string EncodeName(const std::wstring& name, bool eightBit);

 private:
  struct Context;
  void Count(const LDiscFileNode* folder);
  // The identifiers of a folder's children in name order, unique.
  std::vector<std::string> ChildIdentifiers(const LDiscFileNode* folder) const;
  uint32_t FidBytes(const LDiscFileNode* folder) const;
  void WriteSequence(LSectorBuffer& header, uint32_t firstSector);
  void WriteIntegrity(uint8_t* d, uint32_t location);
  uint32_t WriteDirectory(Context& c, LDiscFileNode* folder, uint32_t parentBlock, uint32_t parentUid);
  void WriteFileEntry(Context& c, uint32_t block, const LDiscFileNode* node, uint32_t fidBlock, uint32_t fidBytes);
  void WriteMetadataFile(Context& c, uint32_t block, uint8_t fileType);
  uint8_t* Block(Context& c, uint32_t block);
  uint16_t TagVersion() const { return Revision() == L_UDF_250 ? 3 : 2; }

  LDiscFileNode* root_ = nullptr;
  LUdfVolume* volume_;
  bool eightBit_ = false;
  bool failed_ = false;
  wchar_t label_[260] = {};
  uint32_t base_ = 0;
  uint32_t fileCount_ = 0;
  uint32_t folderCount_ = 0;
  uint32_t fileDataSectors_ = 0;
  uint32_t metadataSectors_ = 0;
  uint32_t partitionStart_ = 0;
  uint32_t nextUniqueId_ = 16;
  uint8_t recordingTime_[12] = {};
  char volumeSetId_[64] = {};
};
