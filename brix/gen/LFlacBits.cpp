#include "gen/LFlacBits.h"

#include <cstring>

namespace {

// Moves the bytes still holding unread bits and the waiting ring bytes so
// that the unread bits end at the end of the cache again. Only the bytes
// taken are counted: a short ring leaves fewer bits, never invented ones.
bool Refill(LFlacBitCache* cache) {
  LRingBuffer* ring = cache->ring;
  if (!ring || ring->size <= 0) return false;
  int32_t waiting = ring->writePosition - ring->readPosition;
  if (waiting < 0) waiting += ring->size;
  const int32_t kept = (cache->unread + 7) / 8;
  const int32_t room = 32 - kept;
  const int32_t take = waiting < room ? waiting : room;
  if (take <= 0) return false;
  std::memmove(cache->cache + 32 - kept - take, cache->cache + 32 - kept, static_cast<size_t>(kept));
  ring->Read(cache->cache + 32 - take, take);
  cache->unread += 8 * take;
  return true;
}

}  // namespace

bool ReadBitsMsbFirst(LFlacBitCache* cache, uint32_t* value, int n) {
  if (!cache || !value || n < 0 || n > 32) return false;
  *value = 0;
  if (n == 0) return true;
  if (cache->unread < n && (!Refill(cache) || cache->unread < n)) return false;
  uint32_t result = 0;
  int remaining = n;
  while (remaining > 0) {
    const int position = 256 - cache->unread;
    const int bit = position % 8;
    const uint32_t byte = (static_cast<uint32_t>(cache->cache[position / 8]) << bit) & 0xFF;
    const int available = 8 - bit;
    int taken;
    if (remaining <= 8) {
      result |= byte >> (8 - remaining);
      taken = available < remaining ? available : remaining;
    } else {
      result |= byte << (remaining - 8);
      taken = available;
    }
    cache->unread -= taken;
    remaining -= taken;
  }
  *value = result;
  return true;
}
