#include <gtest/gtest.h>

#include <memory>

#include "net/LWebletServer.h"

namespace {

// Addresses in network byte order: a.b.c.d as a sockaddr_in holds it.
uint32_t Ip(int a, int b, int c, int d) {
  return static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 8 | static_cast<uint32_t>(c) << 16 |
         static_cast<uint32_t>(d) << 24;
}

std::unique_ptr<LIpRateTable> FreshTable() { return std::unique_ptr<LIpRateTable>(new LIpRateTable()); }

TEST(IpRateTable, ConnectionLimitOverTheShortWindowAndItsHalving) {
  struct Case {
    bool trusted;
    uint32_t limit;
  };
  for (const Case& c : {Case{false, 75}, Case{true, 375}}) {
    auto table = FreshTable();
    const uint32_t peer = Ip(10, 0, 0, 7);
    uint32_t now = 5000;
    if (c.trusted) TrustIp(*table, peer, now);
    for (uint32_t i = 1; i <= c.limit; ++i) {
      ASSERT_FALSE(IsConnectionLimitExceeded(*table, peer, now += 10)) << i;
    }
    EXPECT_TRUE(IsConnectionLimitExceeded(*table, peer, now += 10));
    // Refused connections still count, up to eight times the limit.
    for (uint32_t i = 0; i < c.limit * 8 + 100; ++i) IsConnectionLimitExceeded(*table, peer, now);
    EXPECT_EQ(PeekIpRateCounter(*table, peer)->shortCount, c.limit * 8);
    // 30 quiet seconds after the window began halve the count: the client is
    // at its limit again...
    const uint32_t windowStart = PeekIpRateCounter(*table, peer)->shortStart;
    EXPECT_TRUE(IsConnectionLimitExceeded(*table, peer, windowStart + 30000));  // 8L/2 + 1
    // ...and more than 90 s clear it.
    EXPECT_FALSE(IsConnectionLimitExceeded(*table, peer, windowStart + 200000));
    EXPECT_EQ(PeekIpRateCounter(*table, peer)->shortCount, 1u);
    // Another address of the same bucket is not affected.
    EXPECT_FALSE(IsConnectionLimitExceeded(*table, Ip(74, 1, 2, 3), now));
  }
}

TEST(IpRateTable, LongWindowRefusesSteadyClients) {
  auto table = FreshTable();
  const uint32_t peer = Ip(192, 168, 1, 20);
  uint32_t now = 1000;
  // One connection every 2 s stays far below the short limit.
  for (int i = 1; i <= 3000; ++i) ASSERT_FALSE(IsConnectionLimitExceeded(*table, peer, now += 2000)) << i;
  EXPECT_TRUE(IsConnectionLimitExceeded(*table, peer, now += 2000));
  // Twelve hours after the window began the long count halves.
  const uint32_t longStart = PeekIpRateCounter(*table, peer)->longStart;
  EXPECT_FALSE(IsConnectionLimitExceeded(*table, peer, longStart + 43200000));
  EXPECT_EQ(PeekIpRateCounter(*table, peer)->longCount, 3001u / 2 + 1);
}

TEST(IpRateTable, FullBucketGivesUpStaleThenOldestEntry) {
  auto table = FreshTable();
  // Sixteen addresses of one bucket (same first octet).
  const uint32_t start = 200000000;
  for (int i = 0; i < 16; ++i) CountIpRequest(*table, Ip(3, 0, 0, i), start + i * 1000);
  // Entry 5 was last touched 37 hours before the newcomer arrives; the
  // others are newer.
  const uint32_t now = start + 37u * 3600 * 1000;
  for (int i = 0; i < 16; ++i) {
    if (i != 5) CountIpRequest(*table, Ip(3, 0, 0, i), now - 60000 + i);
  }
  CountIpRequest(*table, Ip(67, 9, 9, 9), now);
  EXPECT_EQ(PeekIpRateCounter(*table, Ip(3, 0, 0, 5)), nullptr);
  ASSERT_NE(PeekIpRateCounter(*table, Ip(67, 9, 9, 9)), nullptr);
  EXPECT_EQ(PeekIpRateCounter(*table, Ip(67, 9, 9, 9))->shortCount, 1u);
  // No stale entry: the one whose short window began longest ago goes.
  CountIpRequest(*table, Ip(131, 1, 1, 1), now + 1000);
  EXPECT_EQ(PeekIpRateCounter(*table, Ip(3, 0, 0, 0)), nullptr);
  EXPECT_NE(PeekIpRateCounter(*table, Ip(3, 0, 0, 1)), nullptr);
}

TEST(IpRateTable, BotPenaltyAndLoginLimits) {
  auto table = FreshTable();
  const uint32_t bot = Ip(45, 1, 2, 3);
  // A fresh entry, and one that has already counted connections.
  ApplyIpBotPenalty(*table, bot, 1000);
  EXPECT_EQ(PeekIpRateCounter(*table, bot)->shortCount, 16u);
  EXPECT_EQ(PeekIpRateCounter(*table, bot)->longCount, 64u);
  for (int i = 0; i < 8; ++i) CountIpRequest(*table, Ip(46, 1, 1, 1), 1000);
  ApplyIpBotPenalty(*table, Ip(46, 1, 1, 1), 1000);
  EXPECT_EQ(PeekIpRateCounter(*table, Ip(46, 1, 1, 1))->shortCount, 32u);
  EXPECT_EQ(PeekIpRateCounter(*table, Ip(46, 1, 1, 1))->longCount, 64u);
  // Five penalties are enough to refuse the scanner's next connection.
  for (int i = 0; i < 4; ++i) ApplyIpBotPenalty(*table, bot, 1000);
  EXPECT_TRUE(IsConnectionLimitExceeded(*table, bot, 1100));

  // Logins: unknown addresses pass without being counted.
  const uint32_t user = Ip(9, 9, 9, 9);
  EXPECT_FALSE(IsLoginLimitExceeded(*table, user, 5000));
  EXPECT_EQ(PeekIpRateCounter(*table, user), nullptr);
  for (int i = 0; i < 36; ++i) CountIpRequest(*table, user, 5000);
  EXPECT_TRUE(IsLoginLimitExceeded(*table, user, 6000));
  // After 90 s the short count starts again.
  EXPECT_FALSE(IsLoginLimitExceeded(*table, user, 5000 + 90000));
  EXPECT_EQ(PeekIpRateCounter(*table, user)->shortCount, 0u);
  // A trusted address gets five times the attempts.
  for (int i = 0; i < 36; ++i) CountIpRequest(*table, user, 100000);
  TrustIp(*table, user, 100000);
  EXPECT_FALSE(IsLoginLimitExceeded(*table, user, 100001));
}

TEST(IpRateTable, TrustTakesOverTheOldestMark) {
  auto table = FreshTable();
  // 96 trusted addresses fill the bucket of first octet 8; the second is
  // marked again later, so the first is the oldest.
  for (int i = 0; i < 96; ++i) TrustIp(*table, Ip(8, 0, 1, i), 1000 + i);
  TrustIp(*table, Ip(8, 0, 1, 1), 9000);
  TrustIp(*table, Ip(72, 5, 5, 5), 9500);
  EXPECT_TRUE(IsIpTrusted(*table, Ip(72, 5, 5, 5)));
  EXPECT_FALSE(IsIpTrusted(*table, Ip(8, 0, 1, 0)));
  EXPECT_TRUE(IsIpTrusted(*table, Ip(8, 0, 1, 1)));
  EXPECT_TRUE(IsIpTrusted(*table, Ip(8, 0, 1, 2)));
}

}  // namespace
