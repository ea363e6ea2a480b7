#include "ui/theme/LClipboard.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gen/LString.h"

namespace {

// Fills the clipboard with one raw block of the format, as another program
// might have written it.
void PutRaw(UINT format, const void* bytes, size_t count) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, count);
  ASSERT_NE(block, nullptr);
  memcpy(GlobalLock(block), bytes, count);
  GlobalUnlock(block);
  EXPECT_NE(SetClipboardData(format, block), nullptr);
  CloseClipboard();
}

void Empty() {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
}

TEST(Clipboard, TextRoundTripsAndEndsAtItsFirstZero) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  EXPECT_TRUE(SetClipboardUnicodeText(L"caf\u00e9 \u20ac 1"));
  CloseClipboard();
  LString text;
  ASSERT_TRUE(GetClipboardUnicodeText(&text));
  EXPECT_STREQ(text.Text(), L"caf\u00e9 \u20ac 1");
  EXPECT_EQ(text.length, 8);

  // Another writer's block with a zero early, or nothing but the zero: what
  // follows the first zero is not part of the text.
  struct Case {
    const wchar_t* units;
    size_t count;
    const wchar_t* expected;
  } const cases[] = {
      {L"ab\0cd", 6, L"ab"},  // a zero inside
      {L"", 1, L""},          // only the terminator
  };
  for (const Case& c : cases) {
    PutRaw(CF_UNICODETEXT, c.units, c.count * sizeof(wchar_t));
    LString got;
    ASSERT_TRUE(GetClipboardUnicodeText(&got)) << c.count;
    EXPECT_STREQ(got.Text(), c.expected);
    EXPECT_EQ(got.length, int(wcslen(c.expected)));
  }
}

TEST(Clipboard, RichTextKeepsEveryByteOfAnUnterminatedBlock) {
  const char rtf[] = "{\\rtf1 hello}";
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  EXPECT_FALSE(SetClipboardRtf(rtf, 0));
  EXPECT_TRUE(SetClipboardRtf(rtf, sizeof rtf));
  EXPECT_TRUE(SetClipboardUnicodeText(L"hello"));
  CloseClipboard();
  EXPECT_TRUE(IsClipboardRtfAvailable());
  LStringA got;
  ASSERT_TRUE(GetClipboardRtf(&got));
  EXPECT_STREQ(got.Text(), rtf);
  LString plain;
  ASSERT_TRUE(GetClipboardUnicodeText(&plain));
  EXPECT_STREQ(plain.Text(), L"hello");

  // Without the terminator the closing brace must survive.
  PutRaw(GetRtfClipboardFormat(), rtf, strlen(rtf));
  ASSERT_TRUE(GetClipboardRtf(&got));
  EXPECT_STREQ(got.Text(), rtf);
}

TEST(Clipboard, EmptyClipboardReadsNothingAndLeavesTheStrings) {
  Empty();
  LString text(L"kept");
  LStringA rtf("kept");
  EXPECT_FALSE(GetClipboardUnicodeText(&text));
  EXPECT_FALSE(IsClipboardRtfAvailable());
  EXPECT_FALSE(GetClipboardRtf(&rtf));
  EXPECT_STREQ(text.Text(), L"kept");
  EXPECT_STREQ(rtf.Text(), "kept");
  // The readers closed the clipboard behind them.
  ASSERT_TRUE(OpenClipboard(nullptr));
  CloseClipboard();
}

}  // namespace

namespace {

TEST(Clipboard, OtherFormatsRoundTripAndOversizedBlocksAreNotRead) {
  const UINT format = RegisterClipboardFormatW(L"Kestrova Clipboard Test Bytes");
  const unsigned char bytes[] = {0, 1, 2, 0xFF, 0, 7};
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  EXPECT_FALSE(SetClipboardBytes(format, bytes, 0));
  EXPECT_TRUE(SetClipboardBytes(format, bytes, sizeof bytes));
  CloseClipboard();

  struct Case {
    size_t limit;
    bool read;
  } const cases[] = {{sizeof bytes, true}, {sizeof bytes - 1, false}};
  for (const Case& c : cases) {
    size_t count = 99;
    unsigned char* got = GetClipboardBytes(format, c.limit, &count);
    EXPECT_EQ(got != nullptr, c.read) << c.limit;
    if (got) {
      ASSERT_GE(count, sizeof bytes);  // the block may be rounded up
      EXPECT_EQ(memcmp(got, bytes, sizeof bytes), 0);
    } else {
      EXPECT_EQ(count, 0u);
    }
    delete[] got;
  }
  // An absent format reads nothing, and the clipboard is closed behind.
  size_t count = 5;
  EXPECT_EQ(GetClipboardBytes(CF_UNICODETEXT, 100, &count), nullptr);
  EXPECT_EQ(count, 0u);
  ASSERT_TRUE(OpenClipboard(nullptr));
  CloseClipboard();
}

}  // namespace

TEST(Clipboard, TheFootageFormatIsRegisteredOnceUnderItsName) {
  const unsigned format = GetFootageClipboardFormat();
  ASSERT_NE(format, 0u);
  EXPECT_EQ(GetFootageClipboardFormat(), format);
  wchar_t name[128] = L"";
  ASSERT_GT(GetClipboardFormatNameW(format, name, 128), 0);
  EXPECT_STREQ(name, L"Footage drag and drop operations for Kestrova (Qorvel Software)");
}
