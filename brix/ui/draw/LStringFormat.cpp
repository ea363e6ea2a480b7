/*
 * Turns the plain record of text options into a GDI+ string format, either a fresh one or a clone
 * of GDI+'s typographic one. Both methods apply the shared options through SetOptions and then the
 * flags. The caller must delete the returned format. A format can come back together with a
 * failing status, when it was made but a later setting was refused; only null means there is no
 * format.
 */
#include "ui/draw/LStringFormat.h"

#include <objidl.h>
#include <gdiplus.h>

namespace flat = Gdiplus::DllExports;

namespace {

Gdiplus::StringAlignment AlignmentOf(int32_t a) {
  return a == 1 ? Gdiplus::StringAlignmentCenter : a == 2 ? Gdiplus::StringAlignmentFar : Gdiplus::StringAlignmentNear;
}

Gdiplus::StringTrimming TrimmingOf(int32_t t) {
  // The GDI+ trimmings 4 and 5 are not passed on and become no trimming.
  return t >= 0 && t <= 3 ? static_cast<Gdiplus::StringTrimming>(t) : Gdiplus::StringTrimmingNone;
}

int HotkeyPrefixOf(int32_t h) { return h == 1 || h == 2 ? h : Gdiplus::HotkeyPrefixNone; }

// Sets the four options on the format; the first failing status, else 0.
int SetOptions(Gdiplus::GpStringFormat* format, const LStringFormat& record, bool setHotkeyPrefix) {
  int first = Gdiplus::Ok;
  const auto keep = [&first](int status) {
    if (first == Gdiplus::Ok) first = status;
  };
  keep(flat::GdipSetStringFormatAlign(format, AlignmentOf(record.align)));
  keep(flat::GdipSetStringFormatLineAlign(format, AlignmentOf(record.lineAlign)));
  keep(flat::GdipSetStringFormatTrimming(format, TrimmingOf(record.trimming)));
  if (setHotkeyPrefix) keep(flat::GdipSetStringFormatHotkeyPrefix(format, HotkeyPrefixOf(record.hotkeyPrefix)));
  return first;
}

}  // namespace

Gdiplus::GpStringFormat* LStringFormat::CreateGdiplusFormat(int* status, bool setHotkeyPrefix) const {
  Gdiplus::GpStringFormat* format = nullptr;
  int made = flat::GdipCreateStringFormat(0, LANG_NEUTRAL, &format);
  if (made != Gdiplus::Ok || !format) {
    *status = made != Gdiplus::Ok ? made : int(Gdiplus::OutOfMemory);
    return nullptr;
  }
  int result = SetOptions(format, *this, setHotkeyPrefix);
  int flags = 0;
  if (wrap == 0) flags |= Gdiplus::StringFormatFlagsNoWrap;
  if (!clip) flags |= Gdiplus::StringFormatFlagsNoClip;
  const int set = flat::GdipSetStringFormatFlags(format, flags);
  if (result == Gdiplus::Ok) result = set;
  *status = result;
  return format;
}

Gdiplus::GpStringFormat* LStringFormat::CreateTypographicFormat(int* status, bool setHotkeyPrefix) const {
  Gdiplus::GpStringFormat* generic = nullptr;
  Gdiplus::GpStringFormat* format = nullptr;
  int made = flat::GdipStringFormatGetGenericTypographic(&generic);
  // The generic typographic format is one shared object inside GDI+, so the options go on a clone.
  if (made == Gdiplus::Ok && generic) made = flat::GdipCloneStringFormat(generic, &format);
  if (made != Gdiplus::Ok || !format) {
    *status = made != Gdiplus::Ok ? made : int(Gdiplus::OutOfMemory);
    return nullptr;
  }
  int result = SetOptions(format, *this, setHotkeyPrefix);
  int flags = 0;
  const int got = flat::GdipGetStringFormatFlags(format, &flags);
  if (result == Gdiplus::Ok) result = got;
  flags &= ~Gdiplus::StringFormatFlagsLineLimit;
  // The clone's own flags are the starting point, so bits not named here survive. Trailing spaces
  // are measured, so a range ending in a space gets its full width.
  flags |= Gdiplus::StringFormatFlagsMeasureTrailingSpaces;
  // Both cases are written out because the clone may already carry the flag.
  if (wrap == 0)
    flags |= Gdiplus::StringFormatFlagsNoWrap;
  else
    flags &= ~Gdiplus::StringFormatFlagsNoWrap;
  if (!clip)
    flags |= Gdiplus::StringFormatFlagsNoClip;
  else
    flags &= ~Gdiplus::StringFormatFlagsNoClip;
  const int set = flat::GdipSetStringFormatFlags(format, flags);
  if (result == Gdiplus::Ok) result = set;
  *status = result;
  return format;
}
