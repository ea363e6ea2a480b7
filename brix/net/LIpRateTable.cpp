// Per-address counters of the web server. The tables are shared by the
// listener and the connection threads without a lock: every field is a plain
// 32-bit value and a lost update only shifts a count.
#include "net/LWebletServer.h"

namespace {

constexpr uint32_t kStaleMs = 129600000;  // 36 hours
constexpr uint32_t kShortMs = 30000;
constexpr uint32_t kLongMs = 43200000;  // 12 hours

// The low six bits pick one of 64 buckets, so 0x0A000041 lands in bucket 1. Addresses that share
// those bits compete for the same few slots.
LIpRateBucket& BucketOf(LIpRateTable& table, uint32_t address) { return table.buckets[address & 63]; }

// Halves the count at most once per call and moves the start by one window, not to now, so
// leftover time counts towards the next halving. With a window of 30000 and a limit of 90000, a
// count of 80 after 65000 ms becomes 40, and the next call halves it again. Unsigned subtraction
// keeps the age right when the tick counter wraps.
void Decay(uint32_t* count, uint32_t* start, uint32_t now, uint32_t window, uint32_t limit) {
  const uint32_t passed = now - *start;
  if (passed < window) return;
  if (passed < limit) {
    *count /= 2;
    *start += window;
  } else {
    *count = 0;
    *start = now;
  }
}

}  // namespace

// The static table starts zeroed, which the lookups rely on as the mark of an unused slot.
LIpRateTable& LIpRateTable::Connections() {
  static LIpRateTable table = {};
  return table;
}

LIpRateTable& LIpRateTable::Logins() {
  static LIpRateTable table = {};
  return table;
}

// Never claims a slot, so a mere check cannot evict another address.
LIpRateCounter* PeekIpRateCounter(LIpRateTable& table, uint32_t address) {
  LIpRateBucket& bucket = BucketOf(table, address);
  for (LIpRateCounter& entry : bucket.counters) {
    // An unused slot holds address 0, so a match also needs some non-zero field.
    if (entry.address == address && (entry.shortStart || entry.longStart || entry.shortCount || entry.longCount))
      return &entry;
  }
  return nullptr;
}

// Never returns null. The pointer refers to a table slot that a later call may hand to another
// address.
LIpRateCounter* FindIpRateCounter(LIpRateTable& table, uint32_t address, uint32_t now) {
  if (LIpRateCounter* found = PeekIpRateCounter(table, address)) return found;
  LIpRateBucket& bucket = BucketOf(table, address);
  LIpRateCounter* taken = nullptr;
  for (LIpRateCounter& entry : bucket.counters) {
    if (now - entry.shortStart > kStaleMs) {
      taken = &entry;
      break;
    }
  }
  // With no stale slot, the one with the oldest short window is evicted and its counts are lost.
  if (!taken) {
    taken = &bucket.counters[0];
    for (LIpRateCounter& entry : bucket.counters) {
      if (now - entry.shortStart > now - taken->shortStart) taken = &entry;
    }
  }
  taken->address = address;
  taken->shortCount = 0;
  taken->longCount = 0;
  taken->shortStart = now;
  taken->longStart = now;
  return taken;
}

LIpRateCounter* CountIpRequest(LIpRateTable& table, uint32_t address, uint32_t now) {
  LIpRateCounter* entry = FindIpRateCounter(table, address, now);
  // Decay runs before the increment so that the new request counts in full.
  Decay(&entry->shortCount, &entry->shortStart, now, kShortMs, 90000);
  entry->shortCount++;
  Decay(&entry->longCount, &entry->longStart, now, kLongMs, kStaleMs);
  entry->longCount++;
  return entry;
}

bool IsIpTrusted(const LIpRateTable& table, uint32_t address) {
  const LIpRateBucket& bucket = table.buckets[address & 63];
  for (const LIpRateTrusted& entry : bucket.trusted) {
    if (entry.address == address && entry.marked) return true;
  }
  return false;
}

void TrustIp(LIpRateTable& table, uint32_t address, uint32_t now) {
  LIpRateBucket& bucket = BucketOf(table, address);
  // A mark of 0 is kept for "never used".
  const uint32_t mark = now ? now : 1;
  LIpRateTrusted* oldest = nullptr;
  for (LIpRateTrusted& entry : bucket.trusted) {
    if (entry.marked && entry.address == address) {
      entry.marked = mark;
      return;
    }
    if (!oldest) {
      oldest = &entry;
    } else if (oldest->marked && (!entry.marked || now - entry.marked > now - oldest->marked)) {
      oldest = &entry;
    }
  }
  oldest->address = address;
  oldest->marked = mark;
}

// Refused requests are counted too. Exactly 75 still passes, and a marked address gets 375.
bool IsConnectionLimitExceeded(LIpRateTable& table, uint32_t address, uint32_t now) {
  LIpRateCounter* entry = CountIpRequest(table, address, now);
  const uint32_t scale = IsIpTrusted(table, address) ? 5 : 1;
  if (entry->shortCount > 75 * scale) {
    // The cap is eight times the limit, so three halvings bring 600 back to 75 however long the
    // flood lasted.
    if (entry->shortCount > 600 * scale) entry->shortCount = 600 * scale;
    return true;
  }
  if (entry->longCount > 3000 * scale) {
    if (entry->longCount > 24000 * scale) entry->longCount = 24000 * scale;
    return true;
  }
  return false;
}

bool IsConnectionLimitExceeded(uint32_t address) {
  return IsConnectionLimitExceeded(LIpRateTable::Connections(), address, GetTickCount());
}

// Only checks: the attempt itself is not counted here, and an address without an entry passes.
bool IsLoginLimitExceeded(LIpRateTable& table, uint32_t address, uint32_t now) {
  LIpRateCounter* entry = PeekIpRateCounter(table, address);
  if (!entry) return false;
  const uint32_t scale = IsIpTrusted(table, address) ? 5 : 1;
  if (entry->longCount > 2000 * scale) {
    if (now - entry->longStart < kStaleMs) {
      if (entry->longCount > 16000 * scale) entry->longCount = 16000 * scale;
      return true;
    }
    // After 36 hours the long count restarts, but the short limit below still applies.
    entry->longCount = 0;
    entry->longStart = now;
  }
  if (entry->shortCount > 35 * scale) {
    if (now - entry->shortStart > 89999) {
      entry->shortCount = 0;
      entry->shortStart = now;
      return false;
    }
    if (entry->shortCount > 280 * scale) entry->shortCount = 280 * scale;
    return true;
  }
  return false;
}

// The floors make repeated penalties bite on a new address: its short count goes from 0 to 16,
// then 64, which is over the login limit of 35.
void ApplyIpBotPenalty(LIpRateTable& table, uint32_t address, uint32_t now) {
  LIpRateCounter* entry = FindIpRateCounter(table, address, now);
  entry->shortCount = (entry->shortCount < 4 ? 4 : entry->shortCount) * 4;
  entry->longCount = (entry->longCount < 16 ? 16 : entry->longCount) * 4;
}
