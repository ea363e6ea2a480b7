/*
 * Provides a growable, zero-filled byte buffer that can be aligned to disc sectors, and an
 * in-memory tree of the folders and files meant for a disc. The volume owns the root and each
 * folder owns its children, so deleting a node deletes everything below it. Nodes enter through
 * AddChild, which settles name clashes and carries sizes up to the root. AssignDiscFileSectors
 * then walks the tree and numbers the data sectors; files added after that stay unnumbered until
 * it runs again.
 */
#include "media/LDiscTree.h"

#include <cstdlib>
#include <cstring>

#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LString.h"
#include "LDiscBytes.h"

LSectorBuffer::LSectorBuffer(size_t initialCapacity) : initialCapacity_(initialCapacity) {
  if (initialCapacity) {
    data_ = static_cast<uint8_t*>(calloc(initialCapacity, 1));
    if (data_) capacity_ = initialCapacity;
  }
}

LSectorBuffer::~LSectorBuffer() { free(data_); }

// data_ is replaced only after realloc succeeds, so a failure leaves the contents intact. New
// bytes are zeroed, because realloc leaves them undefined and SetPosition and At can skip over
// them. With 4096 bytes held, a need of 5000 gives 8192 and a need of 10000 gives exactly 10000.
bool LSectorBuffer::Grow(size_t needed) {
  if (needed <= capacity_) return true;
  size_t target = capacity_ * 2 > needed ? capacity_ * 2 : needed;
  uint8_t* grown = static_cast<uint8_t*>(realloc(data_, target));
  if (!grown) return false;
  memset(grown + capacity_, 0, target - capacity_);
  data_ = grown;
  capacity_ = target;
  return true;
}

bool LSectorBuffer::Write(const void* data, size_t n) {
  const uint8_t* from = static_cast<const uint8_t*>(data);
  // The source may lie inside this buffer, and Grow can move the buffer, so the offset is kept and
  // the pointer rebuilt afterwards.
  const bool inside = data_ && from >= data_ && from < data_ + capacity_;
  const size_t insideOffset = inside ? static_cast<size_t>(from - data_) : 0;
  if (!Grow(position_ + n)) return false;
  if (inside) from = data_ + insideOffset;
  if (n) memmove(data_ + position_, from, n);
  position_ += n;
  if (position_ > highWater_) highWater_ = position_;
  return true;
}

bool LSectorBuffer::Reserve(size_t n) { return Grow(n); }

// Moving forward counts the skipped bytes as written, since highWater_ follows; moving back leaves
// highWater_ alone.
bool LSectorBuffer::SetPosition(size_t offset) {
  if (!Grow(offset)) return false;
  position_ = offset;
  if (position_ > highWater_) highWater_ = position_;
  return true;
}

bool LSectorBuffer::AlignToSector() {
  return SetPosition((position_ + L_DISC_SECTOR - 1) / L_DISC_SECTOR * L_DISC_SECTOR);
}

// Raises highWater_ without moving position_, and leaves content that is already longer as it is.
bool LSectorBuffer::PadToSectors(size_t sectors) {
  const size_t bytes = sectors * L_DISC_SECTOR;
  if (!Grow(bytes)) return false;
  if (bytes > highWater_) highWater_ = bytes;
  return true;
}

// The returned pointer holds only until the next call that grows the buffer.
uint8_t* LSectorBuffer::At(size_t offset, size_t n) {
  if (!Grow(offset + n)) return nullptr;
  if (offset + n > highWater_) highWater_ = offset + n;
  return data_ + offset;
}

void LSectorBuffer::Clear() {
  if (data_) memset(data_, 0, capacity_);
  position_ = 0;
  highWater_ = 0;
}

bool LDiscNameOrder::operator()(const std::wstring& a, const std::wstring& b) const {
  return CompareWideStrings(a.c_str(), b.c_str()) < 0;
}

LDiscFileNode::~LDiscFileNode() { DeleteChildren(); }

void LDiscFileNode::DeleteChildren() {
  for (auto& entry : children) delete entry.second;
  children.clear();
}

// An empty file still takes one sector, so each file gets a first sector of its own.
uint64_t LDiscFileNode::DataSectors() const {
  const uint64_t sectors = (size + L_DISC_SECTOR - 1) / L_DISC_SECTOR;
  return sectors ? sectors : 1;
}

// Takes ownership of child. When this node is a file, child is deleted and null returned, so the
// caller must go on with the return value and not with its old pointer.
LDiscFileNode* LDiscFileNode::AddChild(LDiscFileNode* child) {
  if (!isFolder) {
    delete child;
    return nullptr;
  }
  if (child->name.size() > L_DISC_NAME_UNITS) child->name.resize(L_DISC_NAME_UNITS);
  if (children.count(child->name)) {
    std::wstring base, extension;
    DiscSplitName(child->name, &base, &extension);
    std::wstring tried = child->name;
    // Past 1999 the numbering goes on rather than drop the file.
    for (int number = 2; number < 10000000; ++number) {
      const std::wstring digits = std::to_wstring(number);
      // The base is shortened to make room for the number: with two digits it keeps at most 248
      // units.
      const size_t keep = 250 - digits.size();
      tried = base.substr(0, keep) + digits + extension;
      if (tried.size() > L_DISC_NAME_UNITS) tried.resize(L_DISC_NAME_UNITS);
      if (!children.count(tried)) break;
    }
    child->name = tried;
  }
  child->parent = this;
  child->volume = volume;
  children[child->name] = child;
  // The child brings its whole subtotal, so a folder that was filled before being added is counted
  // correctly in each ancestor.
  for (LDiscFileNode* up = this; up; up = up->parent) {
    up->size += child->size;
    up->roundedSize += child->roundedSize;
  }
  if (child->isFolder) ++subfolderCount;
  return child;
}

FILETIME CurrentDiscTime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return now;
}

LDiscVolume::LDiscVolume() {
  CopyStringBoundedW(L"Label", label_, 260);
  ResetRoot();
}

LDiscVolume::~LDiscVolume() { delete root_; }

void LDiscVolume::SetLabel(const wchar_t* label) { CopyStringBoundedW(label ? label : L"", label_, 260); }

// Destroys the whole old tree, so node pointers handed out earlier are dead after this call.
void LDiscVolume::ResetRoot() {
  delete root_;
  root_ = new LDiscFileNode;
  root_->name = L"Label";
  root_->isFolder = 1;
  root_->lastWrite = CurrentDiscTime();
  root_->volume = this;
}

LDiscFileNode* LDiscVolume::AddFolder(LDiscFileNode* parent, const wchar_t* name) {
  LDiscFileNode* node = new LDiscFileNode;
  node->name = name ? name : L"";
  node->isFolder = 1;
  node->lastWrite = CurrentDiscTime();
  return (parent ? parent : root_)->AddChild(node);
}

LDiscFileNode* LDiscVolume::AddPath(LDiscFileNode* parent, const wchar_t* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!path || !GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return nullptr;
  wchar_t name[MAX_PATH];
  GetFileNameOfPath(name, path);
  LDiscFileNode* node = new LDiscFileNode;
  node->name = name;
  node->sourcePath = path;
  node->lastWrite = data.ftLastWriteTime;
  // A folder is added by itself; its contents are not read here.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    node->isFolder = 1;
  } else {
    node->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    node->roundedSize = (node->size + L_DISC_SECTOR - 1) / L_DISC_SECTOR * L_DISC_SECTOR;
  }
  return (parent ? parent : root_)->AddChild(node);
}

namespace {

// Goes depth first in the name order of each map. From sector 100, files of 3 and 1 sectors get
// 100 and 103, and 104 is returned as the next free one.
uint32_t AssignDiscFileSectorsFrom(LDiscFileNode* folder, uint32_t next) {
  for (auto& entry : folder->children) {
    LDiscFileNode* child = entry.second;
    if (child->isFolder) {
      next = AssignDiscFileSectorsFrom(child, next);
    } else {
      child->firstSector = next;
      next += static_cast<uint32_t>(child->DataSectors());
    }
  }
  return next;
}

}  // namespace

uint32_t AssignDiscFileSectors(LDiscFileNode* root, uint32_t firstSector) { return AssignDiscFileSectorsFrom(root, firstSector); }
