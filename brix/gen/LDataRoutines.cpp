/*
 * Holds small, mostly independent helpers: a byte buffer, name comparators, fixed-size text
 * fields, two binary trees, rotation maths and a worker that opens a drive. Both trees rely on the
 * ordering of CompareWideStrings. The worker opens its handle in Run and keeps it until TakeHandle
 * passes it on or the destructor closes it.
 */
#include "gen/LDataRoutines.h"

#include "gen/LString.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

// --- Byte buffers -----------------------------------------------------------

uint32_t LByteBuffer::Append(const void* bytes, uint32_t n) {
  // Also keeps capacity - length from wrapping. Input that does not fit is cut: with 3 bytes free,
  // 10 offered bytes store 3 and return 3.
  if (length >= capacity || !bytes) return 0;
  const uint32_t take = n < capacity - length ? n : capacity - length;
  CopyBytes(data + length, bytes, take);
  length += take;
  return take;
}

bool LByteBuffer::SetCapacity(uint32_t n) {
  if (n == capacity) return true;
  uint8_t* block = nullptr;
  if (n) {
    block = new (std::nothrow) uint8_t[n];
    // On failure the old block, length and capacity remain as they were.
    if (!block) return false;
  }
  // Shrinking cuts the contents. For n of 0, block is null and CopyBytes does nothing.
  const uint32_t keep = length < n ? length : n;
  CopyBytes(block, data, keep);
  delete[] data;
  data = block;
  length = keep;
  capacity = n;
  return true;
}

void CopyBytes(void* target, const void* source, size_t n) {
  if (!target || !source) return;
  uint8_t* to = static_cast<uint8_t*>(target);
  const uint8_t* from = static_cast<const uint8_t*>(source);
  for (size_t i = 0; i < n; i++) to[i] = from[i];
}

wchar_t* AllocWideBuffer(uint32_t n) {
  // Keeps the size of n two-byte units within 32 bits; a zero count still yields a one-unit block.
  if (n > UINT32_MAX / 2) return nullptr;
  return new (std::nothrow) wchar_t[n ? n : 1];
}

// --- Comparators --------------------------------------------------------------

namespace {

template <typename T>
const T* RecordName(const void* element) {
  // The element is the address of an array slot that holds the record's pointer, hence two levels.
  // The name starts after one pointer-sized slot in the record.
  const uint8_t* record = *static_cast<const uint8_t* const*>(element);
  return reinterpret_cast<const T*>(record + sizeof(void*));
}

}  // namespace

int __cdecl CompareRecordNamesW(const void* a, const void* b) {
  return CompareWideStrings(RecordName<wchar_t>(a), RecordName<wchar_t>(b));
}

int __cdecl CompareRecordNamesA(const void* a, const void* b) {
  const unsigned char* x = RecordName<unsigned char>(a);
  const unsigned char* y = RecordName<unsigned char>(b);
  while (*x && *x == *y) x++, y++;
  return *x < *y ? -1 : *x > *y ? 1 : 0;
}

// --- d-strings ----------------------------------------------------------------

namespace {

// Byte 0 takes the bits per character, the last byte the used length counting byte 0, and the text
// lies between, high byte first. AB in a 32-byte field gives 16, 0, 65, 0, 66, then zeros and a
// final 5. Empty text clears only the middle and leaves both end bytes alone.
void SetDString16Sized(uint8_t* field, size_t size, const wchar_t* text) {
  std::memset(field + 1, 0, size - 2);
  if (!text || !*text) return;
  const size_t most = (size - 2) / 2;
  size_t units = 0;
  for (; units < most && text[units]; units++) {
    field[1 + 2 * units] = uint8_t(uint16_t(text[units]) >> 8);
    field[2 + 2 * units] = uint8_t(text[units]);
  }
  field[size - 1] = uint8_t(2 * units + 1);
  field[0] = 16;
}

void SetDString8Sized(uint8_t* field, size_t size, const char* text) {
  std::memset(field + 1, 0, size - 2);
  if (!text || !*text) return;
  field[size - 1] = 0;
  size_t n = 0;
  for (; n < size - 2 && text[n]; n++) field[1 + n] = uint8_t(text[n]);
  field[size - 1] = uint8_t(n + 1);
  field[0] = 8;
}

}  // namespace

void SetDString16(uint8_t field[128], const wchar_t* text) { SetDString16Sized(field, 128, text); }
void SetDString8(uint8_t field[128], const char* text) { SetDString8Sized(field, 128, text); }
void SetShortDString16(uint8_t field[32], const wchar_t* text) { SetDString16Sized(field, 32, text); }
void SetShortDString8(uint8_t field[32], const char* text) { SetDString8Sized(field, 32, text); }

void SetShortDString(uint8_t field[32], bool ansi, const wchar_t* text) {
  if (!text) {
    std::memset(field + 1, 0, 30);
    return;
  }
  if (!ansi) {
    SetShortDString16(field, text);
    return;
  }
  // The 8-bit field holds at most 30 bytes; a double-byte character that
  // does not fit whole is cut by the converter.
  char bytes[31] = {};
  WideToAnsi(int(sizeof bytes), bytes, text);
  bytes[30] = 0;
  SetShortDString8(field, bytes);
}

// --- Name tree ----------------------------------------------------------------

LNameTree* LNameTree::Next(LNameTree* node) {
  if (!node) return nullptr;
  // The in-order successor is the leftmost node of the right subtree, or else the first ancestor
  // reached from its left side; after the last node that is null.
  if (node->right) {
    node = node->right;
    while (node->left) node = node->left;
    return node;
  }
  while (node->parent && node->parent->right == node) node = node->parent;
  return node->parent;
}

LNameTree* LNameTree::Find(LNameTree* const* root, const wchar_t* name) {
  LNameTree* node = root ? *root : nullptr;
  while (node) {
    const int order = CompareWideStrings(node->name, name);
    if (order == 0) return node;
    node = order > 0 ? node->left : node->right;
  }
  return nullptr;
}

void LNameTree::DeleteNodes(LNameTree* node) {
  if (!node) return;
  DeleteNodes(node->left);
  DeleteNodes(node->right);
  delete node->payload;
  delete node;
}

// --- Height tree --------------------------------------------------------------

int32_t LHeightTree::Insert(LHeightTreeNode* start, LHeightTreeNode* node, LHeightTree* tree) {
  LHeightTreeNode* parent = nullptr;
  bool sortsBefore = false;
  // Descends from start, or from the root when start is null, to a free place. Equal keys go to
  // the before side, so duplicates are kept.
  for (LHeightTreeNode* at = start ? start : tree->root; at;) {
    parent = at;
    sortsBefore = CompareWideStrings(at->key, node->key) < 0;
    at = sortsBefore ? at->after : at->before;
  }
  node->parent = parent;
  tree->count++;
  if (!parent)
    tree->root = node;
  else if (sortsBefore)
    parent->after = node;
  else
    parent->before = node;
  int32_t h = node->height + 1;
  // Raises ancestors until one is already tall enough. A node of height 0 under a root of height 0
  // raises the root to 1 and returns 2, one more than the last height set. Nothing is rebalanced.
  for (LHeightTreeNode* at = parent; at && at->height < h; at = at->parent) at->height = h++;
  return h;
}

// --- Numbers ----------------------------------------------------------------

double GetRatioValue(const LIntRatio& ratio) {
  if (ratio.denominator == 0) return DBL_MAX;
  return double(ratio.numerator) / double(ratio.denominator);
}

void MakeRotationMatrix(float matrix[12], double a, double b) {
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  // Turns about x by a, then about y by b, in the layout RotatePoint reads. With a = 0 and b = 90
  // degrees, (1, 0, 0) becomes (0, 0, -1). Elements 3, 7 and 11 are not written.
  matrix[0] = float(cb);
  matrix[1] = 0.0f;
  matrix[2] = float(-sb);
  matrix[4] = float(sa * sb);
  matrix[5] = float(ca);
  matrix[6] = float(sa * cb);
  matrix[8] = float(ca * sb);
  matrix[9] = float(-sa);
  matrix[10] = float(ca * cb);
}

void RotatePoint(float* x, float* y, float* z, const float matrix[12]) {
  // Copies are needed because the outputs overwrite inputs that later lines still use.
  const float px = *x, py = *y, pz = *z;
  *x = matrix[0] * px + matrix[4] * py + matrix[8] * pz;
  *y = matrix[1] * px + matrix[5] * py + matrix[9] * pz;
  *z = matrix[2] * px + matrix[6] * py + matrix[10] * pz;
}

namespace {
int32_t g_animationPrompts = 0;
}

bool IsFirstAnimationPrompt() {
  if (g_animationPrompts > 0) return false;
  g_animationPrompts++;
  return true;
}

bool LAnimationPromptGate::Decide(bool first, bool (*ask)(void* context), void* context) {
  // Asks only when first is true and otherwise returns the stored answer; a null ask counts as no.
  if (first) answer_ = ask && ask(context);
  return answer_;
}

bool DecideEnableAnimation(bool (*ask)(void* context), void* context) {
  static LAnimationPromptGate gate;
  return gate.Decide(IsFirstAnimationPrompt(), ask, context);
}

// --- Drive opening worker -----------------------------------------------------

LOpenDriveThread::LOpenDriveThread(const wchar_t* drivePath) : LThread(L"OpenDriveThread"), drivePath_(drivePath) {}

LOpenDriveThread::~LOpenDriveThread() {
  // The worker must end before handle_ is read, since Run writes it.
  Stop(INFINITE);
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

void LOpenDriveThread::Run() {
  // A failed open yields INVALID_HANDLE_VALUE, the same mark as no handle.
  handle_ = CreateFileW(drivePath_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

HANDLE LOpenDriveThread::TakeHandle() {
  // Ownership passes to the caller; resetting handle_ stops the destructor from closing it. Call
  // this after the thread has ended, as no lock orders it against Run.
  HANDLE handle = handle_;
  handle_ = INVALID_HANDLE_VALUE;
  return handle;
}
