// The file tree of a disc and the sector buffers its file systems are
// assembled in. A request tree (LDiscVolume) names the files on the computer
// that go on the disc; the ISO 9660, Joliet and UDF writers lay their
// structures out from it, and all of them share the file data sectors that
// are assigned once on the request tree.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

constexpr uint32_t L_DISC_SECTOR = 2048;
// A name of a single unit 0 stands for ".", 1 for "..".
constexpr size_t L_DISC_NAME_UNITS = 259;

// A growable byte store with a write position and a high-water mark.
class LSectorBuffer {
 public:
  explicit LSectorBuffer(size_t initialCapacity = 0);
  LSectorBuffer(const LSectorBuffer&) = delete;
  LSectorBuffer& operator=(const LSectorBuffer&) = delete;
  ~LSectorBuffer();

  // Copies n bytes at the position, growing the store (new bytes zero); a
  // source inside the store is followed when it moves. False, and nothing
  // changed, when the store cannot grow.
  bool Write(const void* data, size_t n);
  // Makes sure the store holds at least n bytes from offset 0 (zero-filled).
  bool Reserve(size_t n);
  // Rounds the position up to whole sectors.
  bool AlignToSector();
  // Any offset, forwards or backwards; the high-water mark follows upwards.
  bool SetPosition(size_t offset);
  // Raises the high-water mark to whole sectors without moving the position.
  bool PadToSectors(size_t sectors);

  size_t Position() const { return position_; }
  size_t HighWater() const { return highWater_; }
  size_t HighWaterSectors() const { return (highWater_ + L_DISC_SECTOR - 1) / L_DISC_SECTOR; }
  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  // A pointer to n bytes at offset, growing the store when needed; null on
  // failure. The high-water mark covers the bytes.
  uint8_t* At(size_t offset, size_t n);
  // Empties the store (capacity kept, bytes zeroed).
  void Clear();

 private:
  bool Grow(size_t needed);

  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
  size_t initialCapacity_ = 0;
  size_t position_ = 0;
  size_t highWater_ = 0;
};

class LDiscVolume;
class LDiscFileNode;

// Children are kept in the ordinal order of their UTF-16 units.
struct LDiscNameOrder {
  bool operator()(const std::wstring& a, const std::wstring& b) const;
};
using LDiscChildMap = std::map<std::wstring, LDiscFileNode*, LDiscNameOrder>;

class LDiscFileNode {
 public:
  LDiscFileNode() = default;
  LDiscFileNode(const LDiscFileNode&) = delete;
  LDiscFileNode& operator=(const LDiscFileNode&) = delete;
  virtual ~LDiscFileNode();

  std::wstring name;
  std::wstring sourcePath;
  uint8_t isFolder = 0;
  uint64_t size = 0;
  uint64_t roundedSize = 0;
  // For a node of a writer's tree: the request node it mirrors.
  LDiscFileNode* source = nullptr;
  uint32_t firstSector = 0;
  uint32_t uniqueId = 0;
  uint32_t subfolderCount = 0;
  FILETIME lastWrite = {};
  LDiscVolume* volume = nullptr;
  LDiscFileNode* parent = nullptr;
  LDiscChildMap children;

  // Takes ownership of the child. A name already present is rebuilt as base
  // + number + extension (2 to 1999); sizes add up to every ancestor. A file
  // node refuses children: the child is deleted and null returned.
  LDiscFileNode* AddChild(LDiscFileNode* child);
  void DeleteChildren();
  // The sectors the data occupy on the disc: at least one, even when empty.
  uint64_t DataSectors() const;
};

// The root of a request tree and its volume label.
class LDiscVolume {
 public:
  LDiscVolume();
  LDiscVolume(const LDiscVolume&) = delete;
  LDiscVolume& operator=(const LDiscVolume&) = delete;
  ~LDiscVolume();

  LDiscFileNode* Root() { return root_; }
  const wchar_t* Label() const { return label_; }
  void SetLabel(const wchar_t* label);
  void ResetRoot();
  // A file or folder of the computer under parent (the root when null): a
  // file with its size and last-write time, a folder empty with its own
  // time. Null when the path cannot be read.
  LDiscFileNode* AddPath(LDiscFileNode* parent, const wchar_t* path);
  // A folder that exists on the disc only.
  LDiscFileNode* AddFolder(LDiscFileNode* parent, const wchar_t* name);

 private:
  LDiscFileNode* root_ = nullptr;
  wchar_t label_[260] = {};
};

// Gives every file of the request tree its first data sector, from
// firstSector in tree order (files and subfolders of a folder in name order,
// subfolders entered where they stand); the sector after the last file.
uint32_t AssignDiscFileSectors(LDiscFileNode* root, uint32_t firstSector);
// The current time as a FILETIME.
FILETIME CurrentDiscTime();
