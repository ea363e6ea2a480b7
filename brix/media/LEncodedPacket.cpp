/*
 * Keeps a packet's bytes either borrowed, with data pointing elsewhere, or owned through
 * ownBuffer, the one packet pointer that is freed here. Moving hands both pointers over, and an
 * owned buffer is reused while its capacity suffices. The block helpers resize untyped arrays by
 * allocating, copying and then freeing, so a failed allocation leaves the old array as it was.
 */
#include "media/LEncodedPacket.h"

#include <cstdlib>
#include <cstring>

#include "gen/LMemory.h"

LEncodedPacket::LEncodedPacket() { InitPacket(this); }

LEncodedPacket::~LEncodedPacket() { EmptyPacket(this); }

void InitPacket(LEncodedPacket* packet) {
  packet->pts = L_NO_PACKET_TIME;
  packet->dts = L_NO_PACKET_TIME;
  packet->timeBase = {1, 1};
  packet->flags = 0;
  packet->data = nullptr;
  packet->size = 0;
  packet->ownBuffer = nullptr;
  packet->ownCapacity = 0;
}

void EmptyPacket(LEncodedPacket* packet) {
  free(packet->ownBuffer);
  packet->ownBuffer = nullptr;
  packet->ownCapacity = 0;
  packet->data = nullptr;
  packet->size = 0;
}

void MovePacket(LEncodedPacket* target, LEncodedPacket* source) {
  // Moving a packet onto itself would free its buffer and then clear it.
  if (target == source) return;
  target->pts = source->pts;
  target->dts = source->dts;
  target->timeBase = source->timeBase;
  target->flags = source->flags;
  target->data = source->data;
  target->size = source->size;
  free(target->ownBuffer);
  target->ownBuffer = source->ownBuffer;
  target->ownCapacity = source->ownCapacity;
  source->data = nullptr;
  source->size = 0;
  source->ownBuffer = nullptr;
  source->ownCapacity = 0;
}

bool EnsurePacketBuffer(LEncodedPacket* packet, uint32_t n) {
  if (packet->ownCapacity < n || !packet->ownBuffer) {
    free(packet->ownBuffer);
    // The old bytes are not kept. A request for 0 still allocates 1 byte, so that a non-null
    // buffer means success.
    packet->ownBuffer = static_cast<uint8_t*>(AllocGuarded(n ? n : 1, 1));
    packet->ownCapacity = packet->ownBuffer ? n : 0;
  }
  packet->data = packet->ownBuffer;
  packet->size = packet->ownBuffer ? n : 0;
  return packet->ownBuffer != nullptr;
}

bool SetBlockCapacity(void** items, uint32_t* capacity, uint32_t count, uint32_t newCapacity, size_t elementSize) {
  void* block = nullptr;
  if (newCapacity) {
    block = AllocGuarded(newCapacity, elementSize);
    if (!block) return false;
    const uint32_t kept = count < newCapacity ? count : newCapacity;
    if (kept && *items) memcpy(block, *items, size_t(kept) * elementSize);
  }
  free(*items);
  *items = block;
  *capacity = newCapacity;
  return true;
}

bool GrowBlockCapacity(void** items, uint32_t* capacity, uint32_t count, uint32_t needed, size_t elementSize) {
  if (*capacity >= needed) return true;
  // In 64 bits, as doubling 3000000000 would wrap in 32. Growing from 100 for 101 takes 200, for
  // 500 takes 500.
  const uint64_t twice = uint64_t(*capacity) * 2;
  uint64_t wanted = twice > needed ? twice : needed;
  if (wanted > UINT32_MAX) wanted = UINT32_MAX;
  return SetBlockCapacity(items, capacity, count, static_cast<uint32_t>(wanted), elementSize);
}
