// Memory rules: allocation never throws. A failed allocation leaves a trace
// for the crash and usage reports (through the hook below) and returns null,
// except in the plain operator new that the containers call without a test:
// it ends the program with a one-line reason instead. Blocks whose size comes
// from outside data are taken under the large-block rule below, refused up
// front when they would leave too little memory for the rest of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// Blocks above this size are checked against the memory currently available.
constexpr uint64_t L_LARGE_BLOCK_BYTES = 1000000;

// Called after every failed allocation (never allocates). The usage
// statistics install theirs at start-up (InstallProductServices,
// product/LProductServices.h); without one a failure leaves no trace.
// Answers the hook it replaces.
using LAllocationFailureHook = void (*)();
LAllocationFailureHook SetAllocationFailureHook(LAllocationFailureHook hook);

// The smaller of the free address space and the free page file, in bytes;
// all bits set when the system cannot tell.
uint64_t GetAvailableMemory();
// Installed physical memory in bytes; all bits set when the system cannot tell.
uint64_t GetTotalPhysicalMemory();
// Size in bytes of the largest free region of the process's address space.
uint64_t GetLargestFreeAddressRange();
// Commit total and limit of the system and private bytes of the process, in
// bytes; false when psapi.dll or its functions are missing.
bool GetCommitFigures(uint64_t* commitTotal, uint64_t* privateBytes, uint64_t* commitLimit);

// n elements of elementSize bytes through the large-block rule: null when the
// byte count overflows, or when it is over L_LARGE_BLOCK_BYTES and more than
// half of the available memory. Free with free().
void* AllocGuarded(size_t n, size_t elementSize);
// n pointer-sized elements under the same rule.
void** AllocPointerArrayChecked(size_t n);
// Frees *holder, then allocates n zeroed 8-byte elements under the same rule
// into it; false (with *holder null) when refused.
bool AllocPairArrayChecked(size_t n, uint64_t** holder);

// Frees *holder and allocates a new block of n bytes (or n 4-byte elements)
// into it under the same rule; the old content is not kept. Returns the new
// block, null (with *holder null) when refused.
void* ReallocBytesGuarded(void** holder, size_t n);
template <typename T>
T* ReallocArray32Guarded(T** holder, size_t n) {
  static_assert(sizeof(T) == 4, "4-byte elements");
  free(*holder);
  *holder = static_cast<T*>(AllocGuarded(n, sizeof(T)));
  return *holder;
}
// Replaces *holder by a block of n elements under the same rule that starts
// with the first `kept` elements of the old block, then frees the old block.
// The caller chooses n, and so the growth. False, with the old block left as
// it was, when refused.
template <typename T>
bool GrowBlockGuarded(T** holder, size_t kept, size_t n) {
  static_assert(std::is_trivially_copyable<T>::value, "the elements are moved with memcpy");
  T* block = static_cast<T*>(AllocGuarded(n, sizeof(T)));
  if (!block) return false;
  if (kept && *holder) memcpy(static_cast<void*>(block), *holder, kept * sizeof(T));
  free(*holder);
  *holder = block;
  return true;
}
// n 32-bit pixels under the same rule, each set to opaque black (bytes 0, 0,
// 0, 255); false (with *out null) when refused.
bool AllocOpaqueBlackPixels(size_t n, uint32_t** out);

// Blocks aligned to 16 bytes for vector code; free with FreeAligned.
void* AlignedAlloc16(size_t size);
void FreeAligned(void* block);

// Clears n 32-bit words; nothing for n <= 0.
void ZeroInt32s(int n, int32_t* words);
// Clears frames * channels 32-bit samples; nothing when that is not positive.
void ZeroSampleFrames(uint8_t channels, float* samples, int frames);

namespace lmemory_detail {
// The large-block rule against a given amount of available memory; exposed
// so that the rule can be checked without exhausting the machine.
bool AllowedWith(uint64_t bytes, uint64_t available);
}
