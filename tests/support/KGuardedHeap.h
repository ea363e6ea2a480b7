// A guarded heap for the test programs: while a GuardedHeapScope exists,
// every malloc, calloc and realloc of the test program (and so operator new,
// the containers and the project's allocation rule, which all end there)
// gets a block of its own pages that ends exactly at a page boundary, with a
// no-access page after it. A read or write one byte past any block faults at
// once instead of landing in the heap's slack. A freed block is overwritten
// with 0xFD bytes and its slot kept from reuse for a while; a freed block of
// more than 64 KiB is made no-access (above 256 KiB its pages are given
// back), so that a use after free faults.
//
// The test program's imports of the C runtime's allocation functions are
// pointed at the heap the first time a scope opens and stay there: free and
// realloc take blocks of the normal heap (made before the scope, or inside the
// C runtime) as well and hand them back to it. The shipped program never links
// this file and keeps the C runtime's own functions.
//
// A block is aligned to the largest power of two that divides its size, at
// most 16: enough for any object of that size. Blocks above 1 GiB, and blocks
// past the heap's room for live blocks (the system's limit on mappings), come
// from the normal heap unguarded.
//
// A fault inside the heap's pages ends the test program at once, with the
// access violation's code, after a line that says what was touched ("write 1
// byte past the end of a 2400-byte block") and in which test; a damaged-input
// run adds the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ktest {

// Switches the guarded heap on for the current scope (on every thread);
// scopes nest. Blocks above largestBlock bytes are refused (malloc answers
// null) as when memory runs out, so that a test can show how code meets a
// refusal without exhausting the machine.
class GuardedHeapScope {
 public:
  explicit GuardedHeapScope(size_t largestBlock = SIZE_MAX);
  ~GuardedHeapScope();
  GuardedHeapScope(const GuardedHeapScope&) = delete;
  GuardedHeapScope& operator=(const GuardedHeapScope&) = delete;

 private:
  size_t outerLargest_ = SIZE_MAX;
};

struct GuardedHeapCounts {
  uint64_t guarded = 0;    // blocks placed against a no-access page
  uint64_t unguarded = 0;  // blocks from the normal heap while the heap was on
  uint64_t live = 0;       // guarded blocks not yet freed
  uint64_t refused = 0;    // blocks above a scope's largest block
  uint64_t liveBytes = 0;  // bytes of the guarded blocks not yet freed
};
GuardedHeapCounts GetGuardedHeapCounts();

// The private memory the program holds: the pages it has committed outside
// the guarded heap's range (CommittedPrivateBytes less that range) and the
// bytes of the guarded heap's live blocks. The heap commits at least a page
// for each fresh slot and keeps small slots' pages after a free, so until
// its slots are all in use (the first sixteen thousand blocks of the
// process) CommittedPrivateBytes counts a page for every block ever freed;
// a delta of this figure around a call counts what the call keeps, whatever
// ran before it in the process.
uint64_t HeldPrivateBytes();

// Whether the block came from the guarded heap and is still live.
bool IsGuardedBlock(const void* block);

}  // namespace ktest
