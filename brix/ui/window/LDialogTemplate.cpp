/*
 * Writes, measures and edits dialog templates in memory, in both the classic and the extended
 * layout. The writer appends fields to a byte vector, and the builder copies its result into a
 * movable global block of fixed size. On the reading side one header parser finds the font block
 * and the first item; the size walk and the font rewrite rest on it. The handle functions lock a
 * block, call these byte functions and unlock it again, with the size kept in a DialogTemplateInfo
 * that must be filled before a font can be set.
 */
#include "ui/window/LDialogTemplate.h"

#include <cmath>
#include <cstring>
#include <cwchar>

#include "gen/LMemoryReader.h"
#include "ui/dialogs/LTextScale.h"

namespace {

const wchar_t kDialogTypeface[] = L"MS Shell Dlg 2";
const wchar_t kDropShadowClass[] = L"LDropShadowDialog";
constexpr size_t kTemplateBlockSize = 1024;

// Null would pass IS_INTRESOURCE too, so it is ruled out first: it means an absent name, not
// ordinal 0.
bool IsOrdinal(const wchar_t* name) { return name && IS_INTRESOURCE(name); }

// Skips a menu, class or title field; false when it runs past the end.
bool SkipName(LMemoryReader& reader) {
  // A first word of 0 is an empty field, 0xFFFF announces one ordinal word, and anything else is
  // the first unit of a terminated string.
  const uint16_t first = reader.ReadU16LE();
  if (first == 0xFFFF) {
    reader.ReadU16LE();
  } else if (first != 0) {
    while (reader.IsOk() && reader.ReadU16LE() != 0) {
    }
  }
  return reader.IsOk();
}

// Unlike SkipName this gives 0xFFFF no special meaning. The count leaves out the terminator.
bool SkipText(LMemoryReader& reader, size_t* units) {
  size_t n = 0;
  while (reader.IsOk() && reader.ReadU16LE() != 0) ++n;
  if (units) *units = n;
  return reader.IsOk();
}

// Rounds up to a multiple of four: 21 becomes 24, and 24 stays.
size_t Align4(size_t offset) { return (offset + 3) & ~size_t(3); }

// Offsets are in bytes from the start of the template.
struct TemplateHeader {
  bool extended = false;
  DWORD style = 0;
  uint16_t items = 0;
  size_t fontOffset = 0;   // where the font block is or would be
  size_t fontEnd = 0;      // after the font block (fontOffset without a font)
  size_t itemsOffset = 0;  // the first item's boundary
};

bool ReadHeader(const void* bytes, size_t size, TemplateHeader* header) {
  LMemoryReader reader;
  if (!reader.Init(bytes, size)) return false;
  header->extended = IsExtendedDialogTemplate(bytes, size);
  if (header->extended) {
    // The first 8 bytes are version, signature and help id. After them the extended layout has the
    // extended style before the style, the reverse of the classic one.
    reader.SetPosition(8);
    reader.ReadU32LE();  // extended style
    header->style = reader.ReadU32LE();
  } else {
    header->style = reader.ReadU32LE();
    reader.ReadU32LE();
  }
  header->items = reader.ReadU16LE();
  // Position and size, four words.
  for (int i = 0; i < 4; ++i) reader.ReadU16LE();
  if (!SkipName(reader) || !SkipName(reader)) return false;
  size_t titleUnits = 0;
  if (!SkipText(reader, &titleUnits)) return false;
  header->fontOffset = reader.GetPosition();
  // Without DS_SETFONT there is no font block at all, and fontEnd stays equal to fontOffset.
  if (header->style & DS_SETFONT) {
    reader.ReadU16LE();
    if (header->extended) {
      reader.ReadU16LE();
      reader.ReadU8();
      reader.ReadU8();
    }
    if (!SkipText(reader, nullptr)) return false;
  }
  header->fontEnd = reader.GetPosition();
  // Only computed, not checked against the size: it can lie past the end when the template stops
  // right after its header.
  header->itemsOffset = Align4(header->fontEnd);
  return reader.IsOk();
}

}  // namespace

int DialogFontSizeForScale(double textScale) {
  const double points = 8.0 * textScale;
  return static_cast<int>(points < 0 ? std::ceil(points - 0.5) : std::floor(points + 0.5));
}

// Worked out at the first call and kept, so a later change of the text scale has no effect in this
// process.
int GetDialogFontSize() {
  static const int size = DialogFontSizeForScale(GetTextScaleFactor());
  return size;
}

// Copies the system's dialog class under a new name and adds the shadow to the copy, which leaves
// other dialogs as they are. The outcome, failure included, is kept for the life of the process.
bool RegisterDropShadowDialogClass() {
  static const bool registered = [] {
    WNDCLASSEXW dialogClass = {};
    dialogClass.cbSize = sizeof dialogClass;
    if (!GetClassInfoExW(nullptr, MAKEINTRESOURCEW(0x8002), &dialogClass)) return false;
    dialogClass.hInstance = GetModuleHandleW(nullptr);
    dialogClass.lpszClassName = kDropShadowClass;
    dialogClass.style |= CS_DROPSHADOW;
    // A class registered earlier under this name counts as success.
    return RegisterClassExW(&dialogClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

LDialogTemplateWriter::LDialogTemplateWriter(bool extended, DWORD style, DWORD exStyle, short x, short y, short cx,
                                             short cy, const wchar_t* menu, const wchar_t* windowClass,
                                             const wchar_t* title, const Font* font)
    : extended_(extended) {
  // The flag has to agree with the font block: a reader that finds it set takes the bytes after
  // the title as a font.
  style = font ? (style | DS_SETFONT) : (style & ~DWORD(DS_SETFONT));
  if (extended) {
    PutU16(1);
    PutU16(0xFFFF);
    PutU32(0);  // help id
    PutU32(exStyle);
    PutU32(style);
  } else {
    PutU32(style);
    PutU32(exStyle);
  }
  // The item count starts at 0 and is patched by AddItem, so its place is remembered: offset 8 in
  // the classic layout, 16 in the extended one.
  countOffset_ = bytes_.size();
  PutU16(0);
  PutU16(static_cast<uint16_t>(x));
  PutU16(static_cast<uint16_t>(y));
  PutU16(static_cast<uint16_t>(cx));
  PutU16(static_cast<uint16_t>(cy));
  PutName(menu);
  PutName(windowClass);
  PutName(title ? title : L"");
  if (font) {
    PutU16(font->pointSize);
    if (extended) {
      PutU16(font->weight);
      bytes_.push_back(font->italic);
      bytes_.push_back(font->charset);
    }
    PutName(font->typeface ? font->typeface : L"");
  }
}

// Appends one control and raises the count in the header, so the bytes form a complete template
// after each call. The classic layout has no help id and keeps only the low 16 bits of the id.
void LDialogTemplateWriter::AddItem(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, DWORD id,
                                    const wchar_t* windowClass, const wchar_t* title, const void* creationData,
                                    uint16_t creationSize, DWORD helpId) {
  // Items start on 4-byte boundaries; the padding belongs before an item, so none follows the last
  // one.
  Align4();
  if (extended_) {
    PutU32(helpId);
    PutU32(exStyle);
    PutU32(style);
  } else {
    PutU32(style);
    PutU32(exStyle);
  }
  PutU16(static_cast<uint16_t>(x));
  PutU16(static_cast<uint16_t>(y));
  PutU16(static_cast<uint16_t>(cx));
  PutU16(static_cast<uint16_t>(cy));
  if (extended_) {
    PutU32(id);
  } else {
    PutU16(static_cast<uint16_t>(id));
  }
  PutName(windowClass);
  PutName(title ? title : L"");
  // Without data the size must be 0, or a reader would skip bytes that were not written.
  if (!creationData) creationSize = 0;
  PutU16(creationSize);
  const auto* data = static_cast<const uint8_t*>(creationData);
  if (creationSize) bytes_.insert(bytes_.end(), data, data + creationSize);
  const uint16_t count = static_cast<uint16_t>(bytes_[countOffset_] | (bytes_[countOffset_ + 1] << 8)) + 1;
  bytes_[countOffset_] = static_cast<uint8_t>(count);
  bytes_[countOffset_ + 1] = static_cast<uint8_t>(count >> 8);
}

void LDialogTemplateWriter::Align4() {
  while (bytes_.size() % 4) bytes_.push_back(0);
}

// Low byte first, as the template format wants it.
void LDialogTemplateWriter::PutU16(uint16_t v) {
  bytes_.push_back(static_cast<uint8_t>(v));
  bytes_.push_back(static_cast<uint8_t>(v >> 8));
}

void LDialogTemplateWriter::PutU32(uint32_t v) {
  PutU16(static_cast<uint16_t>(v));
  PutU16(static_cast<uint16_t>(v >> 16));
}

// The counterpart of SkipName: null becomes a single 0 word, an ordinal becomes 0xFFFF and its
// number, and a string is written with its terminator.
void LDialogTemplateWriter::PutName(const wchar_t* name) {
  if (!name) {
    PutU16(0);
  } else if (IsOrdinal(name)) {
    PutU16(0xFFFF);
    PutU16(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name)));
  } else {
    for (; *name; ++name) PutU16(static_cast<uint16_t>(*name));
    PutU16(0);
  }
}

// Makes a classic template without items. On success the caller owns the global block; on failure
// the handle is null.
bool BuildDialogTemplate(DWORD style, HGLOBAL* handle, int cx, int cy, const wchar_t* title, DWORD exStyle,
                         bool dropShadow) {
  *handle = nullptr;
  if (dropShadow && !RegisterDropShadowDialogClass()) return false;
  // The zeros for weight, italic and character set are not written in the classic layout.
  const LDialogTemplateWriter::Font font = {static_cast<uint16_t>(GetDialogFontSize()), 0, 0, 0, kDialogTypeface};
  const LDialogTemplateWriter writer(false, style, exStyle, 0, 0, static_cast<short>(cx), static_cast<short>(cy),
                                     nullptr, dropShadow ? kDropShadowClass : nullptr, title, &font);
  const std::vector<uint8_t>& bytes = writer.Bytes();
  if (bytes.size() > kTemplateBlockSize) return false;
  // The block is larger than the template needs, which leaves room for a longer typeface name
  // later. Zeroed memory keeps the unused rest defined.
  const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kTemplateBlockSize);
  if (!memory) return false;
  void* block = GlobalLock(memory);
  if (!block) {
    GlobalFree(memory);
    return false;
  }
  memcpy(block, bytes.data(), bytes.size());
  GlobalUnlock(memory);
  *handle = memory;
  return true;
}

// A character is 4 horizontal dialog units and a line is 8 vertical ones, with fractions cut off:
// 30.5 by 2.5 becomes 122 by 20.
bool BuildDialogTemplateChars(HGLOBAL* handle, double widthChars, double heightLines, const wchar_t* title, DWORD style,
                              DWORD exStyle, bool dropShadow) {
  return BuildDialogTemplate(style, handle, static_cast<int>(widthChars * 4), static_cast<int>(heightLines * 8), title,
                             exStyle, dropShadow);
}

bool IsExtendedDialogTemplate(const void* bytes, size_t size) {
  if (!bytes || size < 4) return false;
  const auto* b = static_cast<const uint8_t*>(bytes);
  return b[0] == 1 && b[1] == 0 && b[2] == 0xFF && b[3] == 0xFF;
}

// DS_SETFONT is in the lowest byte of the style, so one byte is enough to test; the style is at
// offset 12 in the extended layout.
bool DialogTemplateHasFont(const void* bytes, size_t size) {
  const size_t at = IsExtendedDialogTemplate(bytes, size) ? 12 : 0;
  if (!bytes || size < at + 4) return false;
  return (static_cast<const uint8_t*>(bytes)[at] & DS_SETFONT) != 0;
}

// Either result pointer may be null, and neither target is written on failure.
bool FindDialogTemplateFont(const void* bytes, size_t size, size_t* fontOffset, size_t* itemsOffset) {
  TemplateHeader header;
  if (!ReadHeader(bytes, size, &header)) return false;
  if (fontOffset) *fontOffset = header.fontOffset;
  if (itemsOffset) *itemsOffset = header.itemsOffset;
  return true;
}

// Walks over every item to find where the last one ends, without padding after it. Returns 0 when
// the template runs past the given size.
size_t GetDialogTemplateSize(const void* bytes, size_t size) {
  TemplateHeader header;
  if (!ReadHeader(bytes, size, &header)) return 0;
  if (header.items == 0) return header.fontEnd;
  LMemoryReader reader;
  reader.Init(bytes, size);
  size_t end = header.fontEnd;
  for (unsigned i = 0; i < header.items; ++i) {
    const size_t start = Align4(end);
    if (start > size) return 0;
    reader.SetPosition(start);
    // The fixed part of an item, up to its class name: 24 bytes extended, 18 classic.
    for (int b = 0; b < (header.extended ? 24 : 18); ++b) reader.ReadU8();
    if (!SkipName(reader) || !SkipName(reader)) return 0;
    const uint16_t extra = reader.ReadU16LE();
    for (uint16_t b = 0; b < extra && reader.IsOk(); ++b) reader.ReadU8();
    if (!reader.IsOk()) return 0;
    end = reader.GetPosition();
  }
  return end;
}

// Replaces or inserts the font block in place and returns the new size, or 0 with the bytes
// unchanged, as every check comes before the first write. Example: a classic template with empty
// menu, class and title has its font at 24. Going from "MS Shell Dlg 2" to "Tahoma" moves the
// font's end from 56 to 24 + 4 + 12 = 40, and the items with it.
size_t RewriteDialogTemplateFont(uint8_t* bytes, size_t size, size_t capacity, uint16_t pointSize,
                                 const wchar_t* typeface) {
  if (!bytes || size == 0 || size > capacity || !typeface) return 0;
  const size_t typefaceUnits = wcslen(typeface);
  // At most 31 units, so that the name and its terminator fit a LOGFONT face name.
  if (typefaceUnits >= 32) return 0;
  const size_t total = GetDialogTemplateSize(bytes, size);
  TemplateHeader header;
  if (total == 0 || !ReadHeader(bytes, size, &header)) return 0;
  const bool hadFont = (header.style & DS_SETFONT) != 0;
  // The 8 or 4 bytes are the fields before the name plus its two-byte terminator.
  const size_t newFontEnd = header.fontOffset + (header.extended ? 8 : 4) + 2 * typefaceUnits;
  const size_t newItemsOffset = Align4(newFontEnd);
  const size_t itemBytes = header.items ? total - header.itemsOffset : 0;
  const size_t newTotal = header.items ? newItemsOffset + itemBytes : newFontEnd;
  if (newTotal > capacity) return 0;

  uint8_t* const font = bytes + header.fontOffset;
  // The items move before the font is written, or a longer name would overwrite the first of them.
  // Old and new places can overlap, hence memmove.
  if (header.items) memmove(bytes + newItemsOffset, bytes + header.itemsOffset, itemBytes);
  // A shorter template leaves old item bytes behind its new end; they are cleared.
  if (newTotal < total) memset(bytes + newTotal, 0, total - newTotal);
  if (header.items) memset(bytes + newFontEnd, 0, newItemsOffset - newFontEnd);
  bytes[header.extended ? 12 : 0] |= DS_SETFONT;
  font[0] = static_cast<uint8_t>(pointSize);
  font[1] = static_cast<uint8_t>(pointSize >> 8);
  uint8_t* text = font + 2;
  if (header.extended) {
    // Weight, italic and character set stay; a template without a font
    // gets the default weight and character set.
    if (!hadFont) {
      memset(font + 2, 0, 3);
      font[5] = DEFAULT_CHARSET;
    }
    text = font + 6;
  }
  // The extra round writes the terminator.
  for (size_t i = 0; i <= typefaceUnits; ++i) {
    const wchar_t unit = i < typefaceUnits ? typeface[i] : 0;
    text[2 * i] = static_cast<uint8_t>(unit);
    text[2 * i + 1] = static_cast<uint8_t>(unit >> 8);
  }
  return newTotal;
}

// The memory handle is stored even on failure; a size of 0 marks the info as unusable.
bool GetDialogTemplateInfo(HGLOBAL memory, DialogTemplateInfo* info) {
  info->memory = memory;
  info->size = 0;
  const size_t blockSize = memory ? GlobalSize(memory) : 0;
  const void* bytes = blockSize ? GlobalLock(memory) : nullptr;
  if (!bytes) return false;
  info->size = static_cast<uint32_t>(GetDialogTemplateSize(bytes, blockSize));
  GlobalUnlock(memory);
  return info->size != 0;
}

// The font can grow only within the block's present size, so the handle stays the same. On failure
// the old size remains valid.
bool SetDialogTemplateFont(DialogTemplateInfo* info, uint16_t pointSize, const wchar_t* typeface) {
  if (!info || !info->memory || info->size == 0) return false;
  const size_t capacity = GlobalSize(info->memory);
  auto* bytes = static_cast<uint8_t*>(GlobalLock(info->memory));
  if (!bytes) return false;
  const size_t size = RewriteDialogTemplateFont(bytes, info->size, capacity, pointSize, typeface);
  GlobalUnlock(info->memory);
  if (!size) return false;
  info->size = static_cast<uint32_t>(size);
  return true;
}
