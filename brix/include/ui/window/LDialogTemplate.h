// Dialog templates made in memory (DLGTEMPLATE and DLGTEMPLATEEX), and the
// font tools that replace the font of a template read from a resource.
//
// Layout of both forms (little-endian, UTF-16 texts zero-terminated):
//   plain:    style u32, exStyle u32, items u16, x y cx cy i16;
//   extended: version u16 (1), signature u16 (0xFFFF), helpId u32,
//             exStyle u32, style u32, items u16, x y cx cy i16;
//   then menu, class and title (each 0x0000, 0xFFFF + ordinal, or a text);
//   with DS_SETFONT the font: point size u16 (extended: weight u16, italic
//   u8, character set u8) and the typeface. Each item starts on a 4-byte
//   boundary: header 18 bytes plain (style, exStyle, x y cx cy, id u16) or
//   24 extended (helpId, exStyle, style, x y cx cy, id u32), class and
//   title as above, then the creation data counted by its leading u16.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

// The dialog font's point size: 8 times the system's text scale factor,
// rounded half away from zero; worked out once per process (1.0 where the
// scale factor cannot be read, as under Wine).
int GetDialogFontSize();
// The same for a given scale factor.
int DialogFontSizeForScale(double textScale);

// Builds a template of no items in a zero-filled movable block of 1,024
// bytes: the style with DS_SETFONT, at (0, 0) of size cx x cy dialog units,
// of class "LDropShadowDialog" when dropShadow, the title (empty for null),
// the dialog font "MS Shell Dlg 2". False (handle null) when the block
// cannot be made or the title does not fit; the caller frees the block.
bool BuildDialogTemplate(DWORD style, HGLOBAL* handle, int cx, int cy, const wchar_t* title, DWORD exStyle,
                         bool dropShadow);
// Characters and lines to dialog units (x 4 and x 8, truncated) first.
bool BuildDialogTemplateChars(HGLOBAL* handle, double widthChars, double heightLines, const wchar_t* title, DWORD style,
                              DWORD exStyle, bool dropShadow);
// Registers "LDropShadowDialog" (the system dialog class with a drop shadow)
// on first use; false when it cannot be registered.
bool RegisterDropShadowDialogClass();

// Writes a template with items, plain or extended, into bytes.
// Names (menu, class, title) are texts, or ordinals given as MAKEINTRESOURCE.
class LDialogTemplateWriter {
 public:
  struct Font {
    uint16_t pointSize;
    uint16_t weight;  // extended only
    uint8_t italic;   // extended only
    uint8_t charset;  // extended only
    const wchar_t* typeface;
  };
  // No font: DS_SETFONT is taken out of the style. The item count is filled
  // in by the items added.
  LDialogTemplateWriter(bool extended, DWORD style, DWORD exStyle, short x, short y, short cx, short cy,
                        const wchar_t* menu, const wchar_t* windowClass, const wchar_t* title, const Font* font);
  // creationData may be null (size 0).
  void AddItem(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, DWORD id, const wchar_t* windowClass,
               const wchar_t* title, const void* creationData = nullptr, uint16_t creationSize = 0, DWORD helpId = 0);
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  void Align4();
  void PutU16(uint16_t v);
  void PutU32(uint32_t v);
  void PutName(const wchar_t* name);
  bool extended_;
  size_t countOffset_;
  std::vector<uint8_t> bytes_;
};

// A template in a movable global block and the size of the template in it
// (the block may be larger: room to grow).
struct DialogTemplateInfo {
  HGLOBAL memory = nullptr;
  uint32_t size = 0;
};

// Fills the handle and the template's size (walked, at most the block's
// size); false when the block is not a whole template.
bool GetDialogTemplateInfo(HGLOBAL memory, DialogTemplateInfo* info);
// Version 1 and signature 0xFFFF at the start.
bool IsExtendedDialogTemplate(const void* bytes, size_t size);
// DS_SETFONT in the style (byte 0 plain, byte 12 extended).
bool DialogTemplateHasFont(const void* bytes, size_t size);
// The offset of the font block (after menu, class and title) and of the
// first item's 4-byte boundary; false for a template cut short.
bool FindDialogTemplateFont(const void* bytes, size_t size, size_t* fontOffset, size_t* itemsOffset);
// The template's size in bytes, walking all items; 0 when the bytes are not
// a whole template (cut short, a name or creation data past the end).
size_t GetDialogTemplateSize(const void* bytes, size_t size);
// Replaces the font (DS_SETFONT set, point size and typeface; an extended
// template keeps its weight, italic and character set) and moves the items
// to the 4-byte boundary after the new font block. Fails, changing nothing,
// for an empty or damaged template, a typeface of 32 characters or more, or
// when the grown template would not fit the block; info->size follows.
bool SetDialogTemplateFont(DialogTemplateInfo* info, uint16_t pointSize, const wchar_t* typeface = L"MS Shell Dlg 2");
// The same on bytes in memory of the given capacity; the new size or 0.
size_t RewriteDialogTemplateFont(uint8_t* bytes, size_t size, size_t capacity, uint16_t pointSize,
                                 const wchar_t* typeface);
