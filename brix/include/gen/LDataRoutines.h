// Small data routines of the base library: byte buffers, sort comparators
// for named list records, the d-string fields of disc descriptors, binary
// name trees, height trees, ratios, the 3-D rotation of the panorama view,
// the once-per-run animation question and the worker that opens a drive.
#pragma once

#include "gen/LThread.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

// --- Byte buffers -----------------------------------------------------------

// A byte block that grows only through SetCapacity.
struct LByteBuffer {
  uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t capacity = 0;

  LByteBuffer() = default;
  ~LByteBuffer() { delete[] data; }
  LByteBuffer(const LByteBuffer&) = delete;
  LByteBuffer& operator=(const LByteBuffer&) = delete;

  // Copies as much of the bytes as fits behind the length; never grows.
  // Answers the number of bytes taken.
  uint32_t Append(const void* bytes, uint32_t n);
  // A new block of exactly n bytes keeping the first min(length, n); the
  // buffer is unchanged (false) when the block cannot be had.
  bool SetCapacity(uint32_t n);
};

// Forward byte copy; nothing when either pointer is null or n is 0.
void CopyBytes(void* target, const void* source, size_t n);
// A block for n UTF-16 units (delete[] it); null when 2n does not fit in 32
// bits or memory is short.
wchar_t* AllocWideBuffer(uint32_t n);

// --- Comparators for qsort over arrays of record pointers -------------------
// Each element points at a record whose first field is its next link and
// whose name text follows that link directly. Ordinal order (UTF-16 code
// units, unsigned bytes); equal names compare 0, so the order is consistent.
int __cdecl CompareRecordNamesW(const void* a, const void* b);
int __cdecl CompareRecordNamesA(const void* a, const void* b);

// --- d-string fields of disc descriptors ------------------------------------
// Byte 0 the compression id (8 or 16), the last byte the count of bytes used
// (id included), the bytes between the characters, zero-filled. 16-bit
// characters are stored most significant byte first. A null or empty text
// only clears the characters and keeps the id and the length byte.
void SetDString16(uint8_t field[128], const wchar_t* text);
void SetDString8(uint8_t field[128], const char* text);
void SetShortDString16(uint8_t field[32], const wchar_t* text);
void SetShortDString8(uint8_t field[32], const char* text);
// The 8-bit form (text in the ANSI code page) when ansi is set, otherwise the
// 16-bit form.
void SetShortDString(uint8_t field[32], bool ansi, const wchar_t* text);

// --- Binary name tree of the disc file-system writer ------------------------

// What a name-tree node may own; deleted with its node.
class LNameTreePayload {
 public:
  virtual ~LNameTreePayload() = default;
};

// Names greater than a node's lie to its right, in ordinal UTF-16 order.
struct LNameTree {
  const wchar_t* name = nullptr;  // not owned
  LNameTreePayload* payload = nullptr;
  uint8_t spare = 0;
  LNameTree* left = nullptr;
  LNameTree* right = nullptr;
  LNameTree* parent = nullptr;

  // In-order successor; null past the last node or for a null node.
  static LNameTree* Next(LNameTree* node);
  // The node of that name under *root, or null.
  static LNameTree* Find(LNameTree* const* root, const wchar_t* name);
  // Frees the subtree post-order with the payloads; names are not freed.
  static void DeleteNodes(LNameTree* node);
};

// --- Height tree --------------------------------------------------------------

struct LHeightTreeNode {
  LHeightTreeNode* after = nullptr;   // keys that sort after this one
  LHeightTreeNode* before = nullptr;  // keys that sort before or equal
  LHeightTreeNode* parent = nullptr;
  int32_t height = 0;
  const wchar_t* key = nullptr;
};

struct LHeightTree {
  LHeightTreeNode* root = nullptr;
  uint32_t count = 0;

  // Links the node below start (the root when null) without rotating and
  // raises the heights of its ancestors; answers the height reached where
  // the raising stopped.
  static int32_t Insert(LHeightTreeNode* start, LHeightTreeNode* node, LHeightTree* tree);
};

// --- Numbers ----------------------------------------------------------------

struct LIntRatio {
  int32_t numerator = 0;
  int32_t denominator = 1;
};
// numerator / denominator; DBL_MAX for a zero denominator.
double GetRatioValue(const LIntRatio& ratio);

// Rotation of the panorama view: roll a and pitch b in radians, three rows of
// four floats (the fourth of each row is not written).
void MakeRotationMatrix(float matrix[12], double a, double b);
// (x, y, z) as a row vector times the 3x3 part, in place.
void RotatePoint(float* x, float* y, float* z, const float matrix[12]);

// True the first time in a run (the "Enable animation?" question may be
// asked), false ever after. User-interface thread only.
bool IsFirstAnimationPrompt();
// The "Enable animation?" question with the answer it got: asked once per
// run, and every later edit that would need it follows that answer.
class LAnimationPromptGate {
 public:
  // Whether animation is to be enabled for an edit: when first, ask(context)
  // is called and its answer kept; otherwise the kept answer comes back
  // without asking (false when the question was never answered).
  bool Decide(bool first, bool (*ask)(void* context), void* context);

 private:
  bool answer_ = false;
};
// The process's gate, asked once per run (IsFirstAnimationPrompt's turn).
// User-interface thread only.
bool DecideEnableAnimation(bool (*ask)(void* context), void* context);

// --- Drive opening worker -----------------------------------------------------

// Opens a drive device for overlapped sequential reading and writing on its
// own thread; the handle stays INVALID_HANDLE_VALUE when the open fails.
class LOpenDriveThread : public LThread {
 public:
  explicit LOpenDriveThread(const wchar_t* drivePath);
  ~LOpenDriveThread();
  void Run() override;
  // The opened handle, taken by the caller after the thread ended (the
  // object no longer closes it).
  HANDLE TakeHandle();
  HANDLE Handle() const { return handle_; }

 private:
  const wchar_t* drivePath_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};
