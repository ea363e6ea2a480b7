/*
 * Builds dialog templates in memory and checks them byte by byte: their layout, the font size for
 * a text scale, and the replacement of the font inside a finished template. SegoeTemplate writes
 * the extended template that most rewriting tests start from, and U16, U32 and TemplateTextAt read
 * fields back at known offsets. A font of another length moves the items that follow it, which
 * must begin on a four-byte boundary, so the tests compare the moved items with the original
 * bytes. A rewrite returns the new size, or 0 when it refuses, and then the block must be
 * unchanged.
 */
#include "ui/window/LDialogTemplate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KDamagedInput.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Puts the value together from single bytes, low byte first, so an odd offset is fine too. The
// caller keeps at + 1 inside the vector.
uint16_t U16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t U32(const Bytes& b, size_t at) { return U16(b, at) | (uint32_t(U16(b, at + 2)) << 16); }
// Reads units up to the terminating zero, so the offset must be the start of a terminated string.
std::wstring TemplateTextAt(const Bytes& b, size_t at) {
  std::wstring text;
  while (U16(b, at)) {
    text += wchar_t(U16(b, at));
    at += 2;
  }
  return text;
}

// Copies the whole block, including what lies behind the template. The caller still owns the
// memory and can free it as soon as the copy is made.
Bytes BlockBytes(HGLOBAL memory) {
  const auto* p = static_cast<const uint8_t*>(GlobalLock(memory));
  Bytes bytes(p, p + GlobalSize(memory));
  GlobalUnlock(memory);
  return bytes;
}

TEST(DialogTemplate, TheInMemoryTemplateHoldsTheFrameAndTheDialogFont) {
  HGLOBAL memory = nullptr;
  ASSERT_TRUE(BuildDialogTemplate(WS_POPUP | WS_CAPTION, &memory, 82, 80, L"Ab", WS_EX_DLGMODALFRAME, false));
  const Bytes b = BlockBytes(memory);
  GlobalFree(memory);
  ASSERT_EQ(b.size(), 1024u);
  // Asked for at run time, so that the expected bytes follow the size the builder uses.
  const uint8_t font = static_cast<uint8_t>(GetDialogFontSize());
  const Bytes golden = {
      0x40, 0x00, 0xC0, 0x80,              // style: WS_POPUP | WS_CAPTION | DS_SETFONT
      0x01, 0x00, 0x00, 0x00,              // extended style: WS_EX_DLGMODALFRAME
      0x00, 0x00,                          // no items
      0x00, 0x00, 0x00, 0x00,              // x, y
      0x52, 0x00, 0x50, 0x00,              // cx 82, cy 80
      0x00, 0x00,                          // no menu
      0x00, 0x00,                          // the default dialog class
      'A',  0x00, 'b',  0x00, 0x00, 0x00,  // title
      font, 0x00,                          // point size
      'M',  0,    'S',  0,    ' ',  0,    'S', 0,   'h', 0,   'e', 0,   'l', 0, 'l',
      0,    ' ',  0,    'D',  0,    'l',  0,   'g', 0,   ' ', 0,   '2', 0,   0, 0,
  };
  EXPECT_EQ(Bytes(b.begin(), b.begin() + golden.size()), golden);
  // The template takes 60 of the 1024 bytes: 18 of header, 2 + 2 + 6 of names, 2 of point size and
  // 30 of typeface.
  EXPECT_EQ(b[golden.size()], 0) << "the rest of the block is zero";
  EXPECT_EQ(GetDialogTemplateSize(b.data(), b.size()), golden.size());

  // Sizes given in characters are turned into dialog units, 4 to a character across and 8 to a
  // line: 20.5 * 4 = 82 and 10 * 8 = 80. The last argument selects the drop shadow class, whose
  // name starts at 20, after the 18 header bytes and the empty menu.
  ASSERT_TRUE(BuildDialogTemplateChars(&memory, 20.5, 10, nullptr, WS_POPUP, 0, true));
  const Bytes chars = BlockBytes(memory);
  GlobalFree(memory);
  EXPECT_EQ(U16(chars, 14), 82);  // 20.5 characters
  EXPECT_EQ(U16(chars, 16), 80);  // 10 lines
  EXPECT_EQ(TemplateTextAt(chars, 20), L"LDropShadowDialog");
}

TEST(DialogTemplate, TheDialogFontFollowsTheTextScale) {
  // The size is 8 points times the scale, rounded to a whole number: 1.3 gives 10.4 and so 10.
  const struct {
    double scale;
    int points;
  } cases[] = {{1.0, 8}, {1.25, 10}, {1.3, 10}, {1.5625, 13} /* 12.5 rounds up */, {2.25, 18}};
  for (const auto& c : cases) EXPECT_EQ(DialogFontSizeForScale(c.scale), c.points) << c.scale;
  EXPECT_EQ(GetDialogFontSize(), 8) << "no text scale factor here";
}

// An extended template: no menu, class or title, the font "Segoe UI" bold
// italic, and three items, the last with four bytes of creation data.
Bytes SegoeTemplate(const wchar_t* typeface = L"Segoe UI", uint16_t points = 9) {
  // After the point size come weight 700, italic 1 and character set 0; a rewrite must leave these
  // three alone.
  const LDialogTemplateWriter::Font font = {points, 700, 1, 0, typeface};
  LDialogTemplateWriter w(true, WS_POPUP | WS_CAPTION, 0, 1, 2, 200, 100, nullptr, nullptr, L"", &font);
  w.AddItem(WS_CHILD | WS_VISIBLE, 0, 5, 5, 50, 10, 100, MAKEINTRESOURCEW(0x82), L"Name:");
  w.AddItem(WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 60, 5, 80, 12, 101, L"Edit", L"abc");
  const uint8_t data[4] = {1, 2, 3, 4};
  // The creation data makes the last item end in bytes that are neither header nor text, so a walk
  // that ignores their count finds the wrong end.
  w.AddItem(WS_CHILD | WS_VISIBLE, 0, 140, 80, 50, 14, IDOK, MAKEINTRESOURCEW(0x80), L"OK", data, 4);
  return w.Bytes();
}

TEST(DialogTemplate, AnExtendedTemplatesFontIsReplacedAndItsItemsMoveToFourByteBoundaries) {
  const Bytes before = SegoeTemplate();
  // Header 26 bytes, empty menu, class and title: the font at 32; point size,
  // weight, italic, character set, then "Segoe UI" (18 bytes): the first item
  // at 56. Items: 24 + 4 + 12 + 2 = 42 bytes to 98, pad to 100; 24 + 10 + 8 +
  // 2 = 44 to 144; 24 + 4 + 6 + 2 + 4 = 40 to 184.
  ASSERT_EQ(before.size(), 184u);
  ASSERT_TRUE(IsExtendedDialogTemplate(before.data(), before.size()));
  ASSERT_TRUE(DialogTemplateHasFont(before.data(), before.size()));
  size_t font = 0, items = 0;
  ASSERT_TRUE(FindDialogTemplateFont(before.data(), before.size(), &font, &items));
  EXPECT_EQ(font, 32u);
  EXPECT_EQ(items, 56u);
  EXPECT_EQ(GetDialogTemplateSize(before.data(), before.size()), 184u);

  Bytes block = before;
  // The 64 spare bytes are room to grow, since the new font needs 12 more. The 0xCD filling shows
  // whether anything is written behind the new end.
  block.resize(before.size() + 64, 0xCD);
  const size_t after = RewriteDialogTemplateFont(block.data(), before.size(), block.size(), 8, L"MS Shell Dlg 2");
  // "MS Shell Dlg 2" is 30 bytes: the font ends at 68, which is the items'
  // new boundary; they keep their 128 bytes.
  ASSERT_EQ(after, 68u + 128u);
  EXPECT_EQ(U16(block, 32), 8);
  EXPECT_EQ(U16(block, 34), 700) << "weight kept";
  EXPECT_EQ(block[36], 1) << "italic kept";
  EXPECT_EQ(block[37], 0) << "character set kept";
  EXPECT_EQ(TemplateTextAt(block, 38), L"MS Shell Dlg 2");
  // The items are the 128 bytes from 56 to 184, and they must arrive unchanged at 68 to 196.
  EXPECT_EQ(Bytes(block.begin() + 68, block.begin() + 196), Bytes(before.begin() + 56, before.end()));
  // In an extended item the id follows three 4-byte fields and four 2-byte coordinates, which puts
  // it at offset 20.
  EXPECT_EQ(U32(block, 68 + 20), 100u) << "the first item's id at its new place";
  EXPECT_EQ(block[196], 0xCD) << "nothing written past the template";
  // The same bytes as a template written with that font in the first place.
  const Bytes direct = SegoeTemplate(L"MS Shell Dlg 2", 8);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + after), direct);

  // And back: the items move down again.
  EXPECT_EQ(RewriteDialogTemplateFont(block.data(), after, block.size(), 9, L"Segoe UI"), before.size());
  // Moving 128 bytes down by 12 overlaps their old place, so this comparison also shows that the
  // copy copes with overlap.
  EXPECT_EQ(Bytes(block.begin(), block.begin() + before.size()), before);
}

TEST(DialogTemplate, APlainTemplateWithoutAFontGetsOne) {
  // The first argument chooses the plain layout, and the null font leaves the template without
  // font fields, so the rewrite has to insert them.
  LDialogTemplateWriter w(false, WS_POPUP, 0, 0, 0, 100, 50, nullptr, nullptr, L"T", nullptr);
  w.AddItem(WS_CHILD, 0, 1, 2, 3, 4, 7, MAKEINTRESOURCEW(0x80), L"Go");
  Bytes block = w.Bytes();
  // Header 18, names 2 + 2 + 4: the item at 28 (26 rounded up).
  ASSERT_EQ(block.size(), 28u + 18 + 4 + 6 + 2);
  // Copied before the rewrite, as the 30 bytes of the item are about to move within the block.
  const Bytes item(block.begin() + 28, block.end());
  block.resize(block.size() + 64);
  ASSERT_FALSE(DialogTemplateHasFont(block.data(), block.size()));
  const size_t after = RewriteDialogTemplateFont(block.data(), 58, block.size(), 8, L"MS Shell Dlg 2");
  // Font at 26: 2 + 30 bytes to 58, the item at 60.
  ASSERT_EQ(after, 60u + item.size());
  EXPECT_TRUE(DialogTemplateHasFont(block.data(), after));
  EXPECT_EQ(U16(block, 26), 8);
  EXPECT_EQ(TemplateTextAt(block, 28), L"MS Shell Dlg 2");
  EXPECT_EQ(U16(block, 58), 0) << "padding";
  EXPECT_EQ(Bytes(block.begin() + 60, block.begin() + after), item);
}

TEST(DialogTemplate, ARewriteThatCannotBeDoneChangesNothing) {
  const Bytes good = SegoeTemplate();
  struct Case {
    const char* name;
    size_t size;
    size_t capacity;
    const wchar_t* typeface;
  };
  // The new typeface needs 12 more bytes, so 11 are one too few. A typeface name may have 31
  // characters and its zero, so 32 are one too many. The other two cases give a size that does not
  // hold a whole template.
  const Case cases[] = {
      {"no room to grow", good.size(), good.size() + 11, L"MS Shell Dlg 2"},
      {"a typeface of 32 characters", good.size(), good.size() + 64, L"abcdefghijklmnopqrstuvwxyz012345"},
      {"a template cut short", good.size() - 1, good.size() + 64, L"MS Shell Dlg 2"},
      {"an empty template", 0, 64, L"MS Shell Dlg 2"},
  };
  for (const Case& c : cases) {
    Bytes block = good;
    // The block holds at least the whole good template, even where the stated capacity is only 64,
    // so a write beyond that capacity shows up in the comparison.
    block.resize(c.capacity > good.size() ? c.capacity : good.size());
    const Bytes untouched = block;
    EXPECT_EQ(RewriteDialogTemplateFont(block.data(), c.size, c.capacity, 8, c.typeface), 0u) << c.name;
    EXPECT_EQ(block, untouched) << c.name;
  }
  // Through a global block: the recorded size stays.
  const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, good.size() + 8);
  memcpy(GlobalLock(memory), good.data(), good.size());
  GlobalUnlock(memory);
  DialogTemplateInfo info;
  ASSERT_TRUE(GetDialogTemplateInfo(memory, &info));
  EXPECT_EQ(info.size, good.size());
  // Only 8 bytes are spare, too few for the default typeface; the failure must leave info.size at
  // the old value.
  EXPECT_FALSE(SetDialogTemplateFont(&info, 8));
  EXPECT_EQ(info.size, good.size());
  EXPECT_TRUE(SetDialogTemplateFont(&info, 8, L"Tahoma")) << "a shorter typeface fits";
  // "Tahoma" with its zero takes 14 bytes where "Segoe UI" took 18. The font then ends at 52,
  // already a four-byte boundary, so the items move down by 4.
  EXPECT_EQ(info.size, good.size() - 4);
  GlobalFree(memory);
}

TEST(DialogTemplate, DamagedTemplatesAreRewrittenOrRefusedSafely) {
  const Bytes good = SegoeTemplate();
  ktest::DamagedInputOptions options;
  options.reader = "dialog-template";
  const ktest::DamagedInputTally tally =
      ktest::RunDamagedInputs(std::string(good.begin(), good.end()), options, [](const std::string& input) {
        Bytes block(input.begin(), input.end());
        // The size is taken before the spare room is added, so the walk and the rewrite are told
        // only the length of the damaged input.
        const size_t size = block.size();
        block.resize(size + 64);
        const size_t walked = GetDialogTemplateSize(block.data(), size);
        // Whatever the damaged counts and lengths say, the walk must not report an end behind the
        // input.
        EXPECT_LE(walked, size);
        const size_t after = RewriteDialogTemplateFont(block.data(), size, block.size(), 8, L"MS Shell Dlg 2");
        if (!after) return ktest::ReadOutcome::kRefused;
        EXPECT_LE(after, block.size());
        EXPECT_EQ(GetDialogTemplateSize(block.data(), after), after) << "the rewritten template is whole";
        return ktest::ReadOutcome::kAccepted;
      });
  EXPECT_GE(tally.inputs, options.minimumInputs);
  // Both outcomes have to occur: if all inputs were refused, the checks on a rewritten template
  // would never run.
  EXPECT_GT(tally.accepted, 0u);
  EXPECT_GT(tally.refused, 0u);
}

}  // namespace
