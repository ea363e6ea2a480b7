// The compressed packet that every encoder hands to every container writer,
// and the array helpers the encoders and writers share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/LMediaFormat.h"

// A time of no value: only the top bit set.
constexpr int64_t L_NO_PACKET_TIME = INT64_MIN;
// Packet flag bit 0: the packet is a key frame.
constexpr uint32_t L_PACKET_KEY = 1;

// data may point into memory the packet does not own (an encoder's output
// buffer, valid until the encoder's next call) or at ownBuffer. A packet of
// size 0 is skipped by every writer.
struct LEncodedPacket {
  LEncodedPacket();
  ~LEncodedPacket();
  LEncodedPacket(const LEncodedPacket&) = delete;
  LEncodedPacket& operator=(const LEncodedPacket&) = delete;

  int64_t pts;
  int64_t dts;
  LRational timeBase;
  uint32_t flags;
  uint8_t* data;
  uint32_t size;
  uint8_t* ownBuffer;
  uint32_t ownCapacity;
};

// Both times of no value, time base 1/1, everything else 0. Frees nothing.
void InitPacket(LEncodedPacket* packet);
// Frees the own buffer and empties data, size and capacity; the times stay.
void EmptyPacket(LEncodedPacket* packet);
// Copies times, time base, flags, data and size to target, frees target's
// own buffer and hands source's own buffer over; source ends without data.
void MovePacket(LEncodedPacket* target, LEncodedPacket* source);
// Makes the own buffer hold at least n bytes (a smaller one is replaced, its
// bytes not kept), points data at it and sets size to n. False, with
// capacity and size 0, when the block was refused.
bool EnsurePacketBuffer(LEncodedPacket* packet, uint32_t n);

// Reallocates *items to exactly newCapacity elements of elementSize bytes,
// keeping the first min(count, newCapacity); false (the array untouched) when
// the block was refused or the byte count overflows.
bool SetBlockCapacity(void** items, uint32_t* capacity, uint32_t count, uint32_t newCapacity, size_t elementSize);
// Raises the capacity to the larger of twice the old one and `needed`, when it
// is below needed; true when the array holds at least `needed` afterwards.
bool GrowBlockCapacity(void** items, uint32_t* capacity, uint32_t count, uint32_t needed, size_t elementSize);

// The two forms for arrays of 8-byte and 16-byte elements.
template <class T>
bool SetArrayCapacity(T** items, uint32_t* capacity, uint32_t count, uint32_t newCapacity) {
  static_assert(sizeof(T) == 8 || sizeof(T) == 16, "8-byte and 16-byte elements");
  return SetBlockCapacity(reinterpret_cast<void**>(items), capacity, count, newCapacity, sizeof(T));
}
template <class T>
bool GrowArrayCapacity(T** items, uint32_t* capacity, uint32_t count, uint32_t needed) {
  static_assert(sizeof(T) == 8 || sizeof(T) == 16, "8-byte and 16-byte elements");
  return GrowBlockCapacity(reinterpret_cast<void**>(items), capacity, count, needed, sizeof(T));
}
