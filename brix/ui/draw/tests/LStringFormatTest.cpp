/*
 * Creates GDI+ string formats from records and reads each property back through the flat GDI+
 * functions. Every record is turned into both a new format and a typographic one, which must agree
 * in all but their flags.
 */
#include "ui/draw/LStringFormat.h"

#include <gtest/gtest.h>

#include "KTestSupport.h"

#include <objidl.h>
#include <gdiplus.h>

namespace flat = Gdiplus::DllExports;

namespace {

class StringFormat : public testing::Test {
 protected:
  // GDI+ has to be running before a format can be created.
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }
  ktest::GdiplusSession gdiplus_;
};

// Starts at -1, which none of the expected values is, so a property that was never read fails the
// comparison.
struct FormatReadBack {
  int flags = -1, align = -1, lineAlign = -1, trimming = -1, hotkey = -1;
};

// Takes over the format and deletes it, so a caller must not use the pointer afterwards. A null
// format gives back all -1.
FormatReadBack Read(Gdiplus::GpStringFormat* format) {
  FormatReadBack r;
  if (!format) return r;
  flat::GdipGetStringFormatFlags(format, &r.flags);
  Gdiplus::StringAlignment a;
  flat::GdipGetStringFormatAlign(format, &a);
  r.align = a;
  flat::GdipGetStringFormatLineAlign(format, &a);
  r.lineAlign = a;
  Gdiplus::StringTrimming t;
  flat::GdipGetStringFormatTrimming(format, &t);
  r.trimming = t;
  flat::GdipGetStringFormatHotkeyPrefix(format, &r.hotkey);
  flat::GdipDeleteStringFormat(format);
  return r;
}

// GDI+ format flag bits as plain numbers. The all-zero record gives 0x1000 | 0x4000 = 0x5000 on a
// new format and 0x5804 on a typographic one.
const int kNoWrap = 0x1000, kNoClip = 0x4000, kTrailing = 0x800, kNoFitBlackBox = 0x4;

TEST_F(StringFormat, NewAndTypographicFormats) {
  // The third record value is the wrap setting: 7 turns wrapping on just as 1 does.
  struct Row {
    LStringFormat record;
    int newFlags, typographicFlags;
    int align, lineAlign, trimming, hotkey;
  } rows[] = {
      // The all-zero record: no wrap, no clip.
      {{0, 0, 0, 0, 0, false}, kNoWrap | kNoClip, kNoFitBlackBox | kTrailing | kNoWrap | kNoClip, 0, 0, 0, 0},
      // Wrapped and clipped: no flags at all on a new format; the generic
      // format's NoClip and LineLimit are cleared.
      {{1, 2, 1, 1, 1, true}, 0, kNoFitBlackBox | kTrailing, 1, 2, 1, 1},
      {{2, 1, 7, 3, 2, false}, kNoClip, kNoFitBlackBox | kTrailing | kNoClip, 2, 1, 3, 2},
      {{0, 0, 0, 2, 0, true}, kNoWrap, kNoFitBlackBox | kTrailing | kNoWrap, 0, 0, 2, 0},
      // Out-of-range values: near, near, no trimming, no prefix.
      {{3, -1, 1, 4, 3, true}, 0, kNoFitBlackBox | kTrailing, 0, 0, 0, 0},
      {{-2, 9, 1, -1, -1, true}, 0, kNoFitBlackBox | kTrailing, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "align " << row.record.align << " wrap " << row.record.wrap << " clip "
                                    << row.record.clip);
    // Set to -1 before each creation, so that the 0 must come from the call itself.
    int status = -1;
    FormatReadBack made = Read(row.record.CreateGdiplusFormat(&status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(made.flags, row.newFlags);
    EXPECT_EQ(made.align, row.align);
    EXPECT_EQ(made.lineAlign, row.lineAlign);
    EXPECT_EQ(made.trimming, row.trimming);
    EXPECT_EQ(made.hotkey, row.hotkey);

    status = -1;
    made = Read(row.record.CreateTypographicFormat(&status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(made.flags, row.typographicFlags);
    EXPECT_EQ(made.align, row.align);
    EXPECT_EQ(made.lineAlign, row.lineAlign);
    EXPECT_EQ(made.trimming, row.trimming);
    EXPECT_EQ(made.hotkey, row.hotkey);
  }
}

TEST_F(StringFormat, HotkeyPrefixCanBeLeftAlone) {
  LStringFormat record;
  record.hotkeyPrefix = 1;
  int status = -1;
  // With false the record's prefix 1 is not applied and the format keeps none; the last check
  // leaves the argument out and gets it applied.
  EXPECT_EQ(Read(record.CreateGdiplusFormat(&status, false)).hotkey, Gdiplus::HotkeyPrefixNone);
  EXPECT_EQ(Read(record.CreateTypographicFormat(&status, false)).hotkey, Gdiplus::HotkeyPrefixNone);
  EXPECT_EQ(Read(record.CreateGdiplusFormat(&status)).hotkey, Gdiplus::HotkeyPrefixShow);
}

}  // namespace
