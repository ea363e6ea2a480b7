/*
 * Pins down how the typed accessors of a widget message or event interpret the key, the value word
 * and the record size it was built with. An accessor checks that the key is of its own type and
 * direction, then reads or writes through the value, and the outcome is left in status. A refused
 * read answers a fallback, and a refused get leaves the caller's memory alone. The high-address
 * test alone sends its messages through a host and a child widget; the others call the accessors
 * directly.
 */
#include "ui/widgets/LWidgetMessage.h"

#include "gen/LString.h"
#include "ui/widgets/LWidget.h"

#include <gtest/gtest.h>

#include "KWidgetTestSupport.h"

#include <cstring>

namespace {

// The message holds just the address, so the pointee has to stay alive until the last accessor
// call that uses it.
intptr_t MessagePtr(const void* p) { return reinterpret_cast<intptr_t>(p); }

TEST(WidgetMessage, SetAccessorsFallBackOnTheWrongTypeOrAMissingValue) {
  COLORREF red = 0x0000FF;
  struct Case {
    const char* what;
    uint32_t key;
    intptr_t value;
    COLORREF colour;
    const char* text;
    uint32_t status;
  };
  const Case cases[] = {
      {"a colour", 0x16000101, MessagePtr(&red), 0x0000FF, "", L_WSTATUS_SENT},
      {"a colour read from an integer key reads as white", 0x0E000101, MessagePtr(&red), 0xFFFFFF, "", L_WSTATUS_WRONG_TYPE},
      {"a colour get is not a set", 0x14000101, MessagePtr(&red), 0xFFFFFF, "", L_WSTATUS_WRONG_TYPE},
      {"a colour without its value block", 0x16000101, 0, 0xFFFFFF, "", L_WSTATUS_WRONG_SIZE},
  };
  for (const Case& c : cases) {
    // GetColour runs before status is looked at, because a wrong type shows up only once an
    // accessor of a particular type is called on the key. White is the fallback, so the red input
    // tells a real read from a refused one.
    LWidgetMessage m(c.key, c.value);
    EXPECT_EQ(m.GetColour(), c.colour) << c.what;
    EXPECT_EQ(m.status, c.status) << c.what;
  }

  LWidgetMessage text(0x0A000401, MessagePtr(L"abc"));
  EXPECT_STREQ(text.GetText(), L"abc");
  // The colour's address must not be read as characters; the accessor answers an empty string
  // rather than null.
  LWidgetMessage textFromColour(0x16000101, MessagePtr(&red));
  EXPECT_STREQ(textFromColour.GetText(), L"") << "the wrong type reads as the empty text";
  EXPECT_EQ(textFromColour.status, L_WSTATUS_WRONG_TYPE);

  // Integers and booleans fall back to the unchanged value word.
  LWidgetMessage intFromBool(0x1A000101, -7);
  EXPECT_EQ(intFromBool.GetInt(), -7);
  EXPECT_EQ(intFromBool.status, L_WSTATUS_WRONG_TYPE);
  // 0x100 is nonzero as a whole word but its low byte is 0, so the answer is false. The key does
  // hold a boolean, hence the status stays at sent.
  LWidgetMessage boolLowByte(0x1A000101, 0x100);
  EXPECT_FALSE(boolLowByte.GetBool()) << "only the low byte carries the boolean";
  EXPECT_EQ(boolLowByte.status, L_WSTATUS_SENT);

  // Floats travel in two ways, told apart by the key: as raw bits in the value word, or behind a
  // pointer. memcpy takes the bits (2.5 is 0x40200000) without converting the number; a plain cast
  // to an integer would give 2.
  float f = 2.5f;
  uint32_t bits;
  memcpy(&bits, &f, sizeof bits);
  LWidgetMessage inlineFloat(0x22000101, intptr_t(bits));
  EXPECT_EQ(inlineFloat.GetFloat(), 2.5f);
  LWidgetMessage pointedFloat(0x1E000101, MessagePtr(&f));
  EXPECT_EQ(pointedFloat.GetFloat(), 2.5f);

  LString copy;
  LWidgetMessage string(0x26000101, MessagePtr(L"copied"));
  EXPECT_TRUE(string.GetString(&copy));
  EXPECT_STREQ(copy.Text(), L"copied");

  // The list ends at its null entry, as no count is passed. The accessor hands back the sender's
  // own array, not a copy.
  const wchar_t* list[] = {L"a", L"b", nullptr};
  LWidgetMessage textList(0x36000101, MessagePtr(list));
  EXPECT_EQ(textList.GetTextList(), list);
}

TEST(WidgetMessage, RecordsAreRefusedWithTheWrongSizeAndGetsWriteNothingOnAMismatch) {
  LWidgetRect r = {1, 2, 3, 4};
  // A rectangle is four 4-byte edges, so 16 bytes pass and 12 are refused, although the pointer is
  // good in both messages.
  LWidgetMessage good(0x12000101, MessagePtr(&r), 16);
  EXPECT_EQ(good.GetRect(), &r);
  LWidgetMessage small(0x12000101, MessagePtr(&r), 12);
  EXPECT_EQ(small.GetRect(), nullptr);
  EXPECT_EQ(small.status, L_WSTATUS_WRONG_SIZE);
  LWidgetMessage wrongType(0x16000101, MessagePtr(&r), 16);
  EXPECT_EQ(wrongType.GetRect(), nullptr);
  EXPECT_EQ(wrongType.status, L_WSTATUS_WRONG_TYPE);

  // The nines differ from every edge of r, so even a partial write would show. Both refused
  // messages point at the same rectangle, and the one comparison after them covers both.
  LWidgetRect out = {9, 9, 9, 9};
  LWidgetMessage setNotGet(0x12000102, MessagePtr(&out), 16);
  EXPECT_FALSE(setNotGet.PutRect(r));
  EXPECT_EQ(setNotGet.status, L_WSTATUS_WRONG_TYPE);
  LWidgetMessage shortOut(0x10000102, MessagePtr(&out), 8);
  EXPECT_FALSE(shortOut.PutRect(r));
  EXPECT_EQ(shortOut.status, L_WSTATUS_WRONG_SIZE);
  EXPECT_EQ(out, (LWidgetRect{9, 9, 9, 9})) << "a refused get writes nothing";

  // 7 is neither 0 nor 1, so a boolean written despite the integer key would be noticed.
  uint8_t flag = 7;
  LWidgetMessage boolIntoInt(0x0C000101, MessagePtr(&flag));
  EXPECT_FALSE(boolIntoInt.PutBool(true));
  EXPECT_EQ(flag, 7);
}

TEST(WidgetMessage, TextGetsAreCutTo259UnitsAndTerminated) {
  wchar_t buffer[262];
  // No terminator is left in the buffer, so the one found later must come from PutText. The 300
  // units are cut to 259 plus a terminator at index 259, and units 260 and 261 serve as guards.
  for (wchar_t& unit : buffer) unit = L'#';
  std::wstring longText(300, L'x');
  LWidgetMessage m(0x08000402, MessagePtr(buffer));
  ASSERT_TRUE(m.PutText(longText.c_str()));
  EXPECT_EQ(wcslen(buffer), 259u);
  EXPECT_EQ(buffer[259], 0);
  EXPECT_EQ(buffer[260], L'#') << "nothing is written past the 260-unit buffer";
}

// The value word holds a whole pointer: a record far above 4 GiB is reached
// through it (a 32-bit word would cut the address and write elsewhere).
TEST(WidgetMessage, PointersAboveFourGigabytesTravelWhole) {
  void* high = nullptr;
  // VirtualAlloc fails when the requested address is taken, so the loop tries 12 GiB, then 24, 48
  // and so on until one succeeds.
  for (uintptr_t base = uintptr_t(0x300000000ull); base < uintptr_t(0x7F0000000000ull) && !high; base <<= 1)
    high = VirtualAlloc(reinterpret_cast<void*>(base), 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(high, nullptr) << "no memory above 4 GiB could be committed";
  ASSERT_GT(reinterpret_cast<uintptr_t>(high), uintptr_t(0xFFFFFFFFull));

  KWidgetLog log;
  KTestWidgetHost host(&log);
  KTestWidget* w = CreateWidget<KTestWidget>(&host, 5, LWidgetRect{10, 20, 30, 40}, &log);
  ASSERT_NE(w, nullptr);
  w->text = L"far away";
  auto* rect = static_cast<LWidgetRect*>(high);
  EXPECT_EQ(SendWidgetRecord(L_WKEY_GET_BOUNDS, w, rect), 1);
  EXPECT_EQ(*rect, (LWidgetRect{10, 20, 30, 40}));
  // The page is shared by three records: the rectangle at 0, the text at 64 and the wheel record
  // at 1024. Even a full text of 260 two-byte units ends at 584, short of the wheel record.
  auto* text = reinterpret_cast<wchar_t*>(static_cast<char*>(high) + 64);
  EXPECT_EQ(SendWidgetMessage(L_WKEY_GET_TEXT, w, MessagePtr(text)), 1);
  EXPECT_STREQ(text, L"far away");
  // An event's record travels whole too.
  auto* wheel = reinterpret_cast<LWidgetWheelRecord*>(static_cast<char*>(high) + 1024);
  *wheel = {15, 25, 120};
  LWidgetEvent e(L_WEVENT_WHEEL, MessagePtr(wheel), sizeof *wheel);
  EXPECT_EQ(host.HandleEvent(e), 1);
  // The widget sees the point relative to its own corner: 15 - 10 and 25 - 20 give 5,5.
  EXPECT_EQ(log.back(), "5 wheel 5,5");
  VirtualFree(high, 0, MEM_RELEASE);
}

TEST(WidgetEvent, PointAccessorsReadAndMoveBothPointKinds) {
  LWidgetEvent inlinePoint(L_WEVENT_LEFT_DOWN, 7, -3);
  int x = 0, y = 0;
  ASSERT_TRUE(inlinePoint.GetPoint(&x, &y));
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, -3);
  // An inline point is kept in the event itself: 7 - 10 = -3 and -3 + 5 = 2.
  inlinePoint.MovePoint(-10, 5);
  inlinePoint.GetPoint(&x, &y);
  EXPECT_EQ(x, -3);
  EXPECT_EQ(y, 2);

  LWidgetWheelRecord record = {100, 50, -240};
  LWidgetEvent wheel(L_WEVENT_HWHEEL, MessagePtr(&record), sizeof record);
  // Here the event only points at the record, so the move changes the sender's copy too: 100 - 40
  // = 60 and 50 - 20 = 30.
  wheel.MovePoint(-40, -20);
  EXPECT_EQ(record.x, 60) << "the record's point is moved in place";
  EXPECT_EQ(record.y, 30);
  EXPECT_EQ(wheel.Wheel(), &record);

  LWidgetEvent key(L_WEVENT_KEY_DOWN, 0x20041);
  EXPECT_FALSE(key.GetPoint(&x, &y));
  EXPECT_EQ(key.status, L_WSTATUS_WRONG_TYPE);
  EXPECT_EQ(key.KeyCode(), 0x20041u);

  LWidgetEvent shortRecord(L_WEVENT_WHEEL, MessagePtr(&record), 4);
  EXPECT_FALSE(shortRecord.GetPoint(&x, &y)) << "a record too small for a point is not read";
  EXPECT_EQ(shortRecord.Wheel(), nullptr);
}

}  // namespace
