/*
 * Hands out equal-sized blocks cut from larger chunks. Take reuses a block from the free list
 * before cutting a new one, and Give pushes blocks onto that list. Chunks are freed only by the
 * destructor, so blocks must not outlive the pool. One lock guards the list and the chunk bounds
 * in Take and Give.
 */
#include "gen/LBlockPool.h"

#include <new>

namespace {

constexpr size_t kChunkBytes = 64 * 1024;
constexpr size_t kAlign = alignof(std::max_align_t);

size_t RoundedBlockBytes(size_t bytes) {
  // A free block holds the list link in its own bytes, so it needs room for a pointer. Rounding
  // keeps the next block aligned: with kAlign 16, 20 bytes become 32.
  if (bytes < sizeof(void*)) bytes = sizeof(void*);
  return (bytes + kAlign - 1) / kAlign * kAlign;
}

// The chunk's own link takes the first aligned slot.
constexpr size_t kChunkHeader = kAlign;

}  // namespace

LBlockPool::LBlockPool(size_t blockBytes) : blockBytes_(RoundedBlockBytes(blockBytes)) {}

LBlockPool::~LBlockPool() {
  while (chunks_) {
    Chunk* next = chunks_->next;
    operator delete(chunks_);
    chunks_ = next;
  }
}

void* LBlockPool::Take() {
  AcquireSRWLockExclusive(&lock_);
  void* block = nullptr;
  if (free_) {
    block = free_;
    free_ = free_->next;
  } else {
    if (static_cast<size_t>(end_ - unused_) < blockBytes_) {
      // Blocks too large for a shared chunk get a chunk of their own.
      const size_t bytes = kChunkHeader + (blockBytes_ > kChunkBytes / 4 ? blockBytes_ : kChunkBytes);
      char* chunk = static_cast<char*>(operator new(bytes));
      if (chunk) {
        Chunk* link = reinterpret_cast<Chunk*>(chunk);
        // The old chunk stays linked for the destructor, but its uncut tail is not used again.
        link->next = chunks_;
        chunks_ = link;
        unused_ = chunk + kChunkHeader;
        end_ = chunk + bytes;
      }
    }
    if (static_cast<size_t>(end_ - unused_) >= blockBytes_) {
      block = unused_;
      unused_ += blockBytes_;
    }
  }
  ReleaseSRWLockExclusive(&lock_);
  return block;
}

void LBlockPool::Give(void* block) {
  if (!block) return;
  AcquireSRWLockExclusive(&lock_);
  FreeBlock* freed = static_cast<FreeBlock*>(block);
  freed->next = free_;
  free_ = freed;
  ReleaseSRWLockExclusive(&lock_);
}
