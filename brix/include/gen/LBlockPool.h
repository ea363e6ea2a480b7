// Blocks of one size, handed out from 64 KB chunks and kept on a free list
// when given back. For small objects that a program makes and drops by the
// hundred thousand at a time (the keys of a project, rebuilt on every load
// and undo): taking a block costs a few instructions and, once the pool has
// grown to its working size, touches no memory the process has not used
// before. The chunks are never handed back to the system; the pool keeps
// what it held at its busiest. Safe to use from several threads.
#pragma once

#include <windows.h>

#include <cstddef>

class LBlockPool {
 public:
  // Blocks of at least blockBytes bytes, aligned for any scalar type.
  explicit LBlockPool(size_t blockBytes);
  LBlockPool(const LBlockPool&) = delete;
  LBlockPool& operator=(const LBlockPool&) = delete;
  // Blocks still taken keep their chunks: a pool that can outlive them is
  // made once and never destroyed (see ANKey).
  ~LBlockPool();

  // A block, or null when no memory is left (through the allocation-failure
  // hook of gen/LMemory.h).
  void* Take();
  // Gives a block of this pool back; null is ignored.
  void Give(void* block);

  size_t BlockBytes() const { return blockBytes_; }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  struct Chunk {
    Chunk* next;
  };

  size_t blockBytes_;
  SRWLOCK lock_ = SRWLOCK_INIT;
  FreeBlock* free_ = nullptr;
  Chunk* chunks_ = nullptr;
  char* unused_ = nullptr;  // the rest of the newest chunk
  char* end_ = nullptr;
};
