#include "ANTimelinePictures.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ui/controls/LDialogUnits.h"
#include "ui/draw/LBitmap.h"
#include "ui/theme/LThemedButton.h"

namespace {

// The picture a button shows and its size, kept on the button so that a
// change of its enabled state can show the picture again in that state.
constexpr wchar_t kPictureIdProperty[] = L"ANTimelinePicture";
constexpr wchar_t kPictureSizeProperty[] = L"ANTimelinePictureSize";

// A quarter of the picture's opacity, for a disabled button.
void Dim(HBITMAP bitmap) {
  DIBSECTION section = {};
  if (!GetObjectW(bitmap, sizeof(section), &section) || section.dsBm.bmBitsPixel != 32 || !section.dsBm.bmBits)
    return;
  GdiFlush();
  uint8_t* bits = static_cast<uint8_t*>(section.dsBm.bmBits);
  const size_t bytes = size_t(section.dsBm.bmWidthBytes) * size_t(std::abs(section.dsBm.bmHeight));
  for (size_t i = 3; i < bytes; i += 4) bits[i] = uint8_t(bits[i] / 4);
}

// The icon's AND mask from the picture's alpha: set (the screen stays)
// where the picture is less than half opaque. Drawing uses the alpha; the
// system's disabled look of a plain button embosses the mask's shape, which
// an all-opaque mask would make a filled square.
std::vector<uint8_t> MaskFromAlpha(HBITMAP bitmap, int size) {
  const size_t stride = size_t((size + 15) / 16 * 2);
  std::vector<uint8_t> mask(stride * size_t(size), 0);
  DIBSECTION section = {};
  if (!GetObjectW(bitmap, sizeof(section), &section) || section.dsBm.bmBitsPixel != 32 || !section.dsBm.bmBits ||
      section.dsBm.bmWidth != size || std::abs(section.dsBm.bmHeight) != size)
    return mask;
  GdiFlush();
  const uint8_t* bits = static_cast<const uint8_t*>(section.dsBm.bmBits);
  const bool bottomUp = section.dsBm.bmHeight > 0;
  for (int y = 0; y < size; ++y) {
    const uint8_t* row = bits + size_t(bottomUp ? size - 1 - y : y) * size_t(section.dsBm.bmWidthBytes);
    for (int x = 0; x < size; ++x)
      if (row[size_t(x) * 4 + 3] < 128) mask[size_t(y) * stride + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
  }
  return mask;
}

}  // namespace

HICON LoadTimelinePicture(int id, int size, bool dimmed) {
  LBitmap colour;
  if (size < 1 || !colour.LoadScaled(MAKEINTRESOURCEW(id), size, size)) return nullptr;
  std::vector<uint8_t> maskBits = MaskFromAlpha(colour.Handle(), size);
  if (dimmed) Dim(colour.Handle());
  const HBITMAP mask = CreateBitmap(size, size, 1, 1, maskBits.data());
  if (!mask) return nullptr;
  ICONINFO info = {};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = colour.Handle();
  const HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  return icon;
}

bool ShowButtonPicture(HWND button, int id, int size) {
  if (!button) return false;
  const HICON icon = LoadTimelinePicture(id, size, !IsWindowEnabled(button));
  if (!icon) return false;
  SetPropW(button, kPictureIdProperty, reinterpret_cast<HANDLE>(INT_PTR(id)));
  SetPropW(button, kPictureSizeProperty, reinterpret_cast<HANDLE>(INT_PTR(size)));
  // The picture carries the disabled look itself: a drawn button paints it
  // as it is.
  SetPropW(button, L_BUTTON_DISABLED_IMAGES_PROPERTY, reinterpret_cast<HANDLE>(INT_PTR(1)));
  const LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
  if (!(style & BS_ICON)) SetWindowLongPtrW(button, GWL_STYLE, (style & ~LONG_PTR(BS_BITMAP)) | BS_ICON);
  const HICON old = reinterpret_cast<HICON>(SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)));
  if (old && old != icon) DestroyIcon(old);
  // The picture stands for the text (the tool-tip names the button): a
  // drawn button with both would show them side by side.
  SetWindowTextW(button, L"");
  InvalidateRect(button, nullptr, TRUE);
  return true;
}

void EnablePictureButton(HWND button, bool on) {
  if (!button || (IsWindowEnabled(button) != FALSE) == on) return;
  EnableWindow(button, on);
  const int id = int(INT_PTR(GetPropW(button, kPictureIdProperty)));
  const int size = int(INT_PTR(GetPropW(button, kPictureSizeProperty)));
  if (id > 0 && size > 0) ShowButtonPicture(button, id, size);
}

int TimelinePictureSize(HWND window) { return window ? std::max(LinesToPixelsY(window, 1.3f), 8) : 16; }
