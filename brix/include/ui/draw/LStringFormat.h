// The text-layout options of the GDI+ text operations, and the two ways they
// become a GDI+ string format.
#pragma once

#include <cstdint>

namespace Gdiplus {
class GpStringFormat;
}  // namespace Gdiplus

struct LStringFormat {
  // 0 near (left), 1 centre, 2 far (right); other values near.
  int32_t align = 0;
  // 0 near (top), 1 centre, 2 far (bottom); other values near.
  int32_t lineAlign = 0;
  // Non-zero: lines wrap at the box width.
  int32_t wrap = 0;
  // 0 none, 1 character, 2 word, 3 ellipsis character; other values none.
  int32_t trimming = 0;
  // 0 none, 1 show, 2 hide; other values none.
  int32_t hotkeyPrefix = 0;
  // True: text is clipped to the box.
  bool clip = false;

  // A new GDI+ format with no flags but NoWrap (wrap 0) and NoClip (clip
  // false); the hotkey prefix is left at GDI+'s default when setHotkeyPrefix
  // is false. Null, with *status set, when GDI+ cannot make it. The caller
  // deletes it (GdipDeleteStringFormat).
  Gdiplus::GpStringFormat* CreateGdiplusFormat(int* status, bool setHotkeyPrefix = true) const;
  // A copy of GDI+'s generic typographic format with LineLimit cleared,
  // MeasureTrailingSpaces set, and NoWrap and NoClip set or cleared by the
  // record. Null, with *status set, when GDI+ cannot make it.
  Gdiplus::GpStringFormat* CreateTypographicFormat(int* status, bool setHotkeyPrefix = true) const;
};
