// Menu button highlights: the full-frame overlay that outlines a menu's
// buttons (its sub-picture), the commands that select the default button,
// and the highlight information each VOBU of the menu carries in its PCI.
#include <algorithm>
#include <cstring>

#include "media/LDvdAuthoring.h"

namespace {

// PCI offsets of the highlight information.
constexpr uint32_t kHliHighlightStatus = 0x60;
constexpr uint32_t kHliHighlightStart = 0x62;
constexpr uint32_t kHliHighlightEnd = 0x66;
constexpr uint32_t kHliSelectionEnd = 0x6A;
constexpr uint32_t kHliButtonMode = 0x6E;
constexpr uint32_t kHliButtonOffset = 0x70;
constexpr uint32_t kHliButtonCount = 0x71;
constexpr uint32_t kHliNumericButtons = 0x72;
constexpr uint32_t kHliForcedAction = 0x75;
constexpr uint32_t kHliColourSelection = 0x76;
constexpr uint32_t kHliColourAction = 0x7A;
constexpr uint32_t kHliButtons = 0x8E;
// One entry is 18 bytes: six for the packed rectangle, four for the neighbouring buttons and eight
// for the command.
constexpr uint32_t kHliButtonBytes = 18;

// Colour group 1: a selected button shows its border in palette colour 2 and
// its interior in colour 0 at contrast 4; an activated one the other way.
const uint8_t kHliSelectionColours[4] = {0x10, 0x23, 0x04, 0xF0};
const uint8_t kHliActionColours[4] = {0x32, 0x01, 0x04, 0xF0};

void HliPut32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// The product is formed in 64 bits and truncated after the division. With a 640-wide layout, x =
// 100 becomes 72000 / 640 = 112.
int32_t HliToFrameX(int32_t x, int32_t layoutWidth) { return int32_t(int64_t(x) * 720 / layoutWidth); }

// Clips the rectangle to the image first, so parts that lie outside are dropped and a zero or
// negative size paints nothing.
void HliFillRect(std::vector<uint8_t>& image, int32_t width, int32_t height, int32_t x, int32_t y, int32_t w, int32_t h,
              uint8_t value) {
  const int32_t x0 = std::max(0, x), y0 = std::max(0, y);
  const int32_t x1 = std::min(width, x + w), y1 = std::min(height, y + h);
  for (int32_t r = y0; r < y1; ++r)
    if (x1 > x0) memset(&image[size_t(r) * size_t(width) + size_t(x0)], value, size_t(x1 - x0));
}

}  // namespace

// The widths are those of square pixels at the frame's shape: 576 lines give 1024 at 16:9 and 768
// at 4:3, 480 lines give 853 and 640.
int32_t DvdMenuLayoutWidth(bool pal, bool wide) { return wide ? (pal ? 1024 : 853) : (pal ? 768 : 640); }

// Fills the highlight block in place. `pci` must have room for the full button table, since the
// whole of it is cleared even for a few buttons. A layout width of zero or less leaves the PCI
// untouched.
void WriteDvdHighlight(uint8_t* pci, const LDvdMenu& menu, uint32_t startTime, int32_t layoutWidth) {
  if (layoutWidth <= 0) return;
  const size_t count = std::min<size_t>(menu.buttons.size(), L_DVD_MAX_BUTTONS);
  memset(pci + kHliHighlightStatus, 0, kHliButtons + L_DVD_MAX_BUTTONS * kHliButtonBytes - kHliHighlightStatus);
  pci[kHliHighlightStatus + 1] = 0x01;
  HliPut32(pci + kHliHighlightStart, startTime);
  HliPut32(pci + kHliHighlightEnd, 0xFFFFFFFF);
  HliPut32(pci + kHliSelectionEnd, 0xFFFFFFFF);
  pci[kHliButtonMode] = 0x10;  // one button group
  pci[kHliButtonOffset] = 0;
  pci[kHliButtonCount] = uint8_t(count);
  pci[kHliNumericButtons] = uint8_t(count);
  pci[kHliForcedAction] = 0;
  memcpy(pci + kHliColourSelection, kHliSelectionColours, 4);
  memcpy(pci + kHliColourAction, kHliActionColours, 4);
  for (size_t i = 0; i < count; ++i) {
    const LDvdButton& b = menu.buttons[i];
    const uint32_t x = uint32_t(std::max(0, HliToFrameX(b.x, layoutWidth))) & 0x3FF;
    // The right edge is inclusive. Position and width are scaled separately, as for the overlay,
    // so that both round alike: x = 100 and width 50 in a 640 layout give 112 and 56, hence 112 +
    // 56 - 1 = 167.
    const uint32_t x2 = uint32_t(std::max(0, HliToFrameX(b.x, layoutWidth) + HliToFrameX(b.width, layoutWidth) - 1)) & 0x3FF;
    const uint32_t y = uint32_t(std::max(0, b.y)) & 0x3FF;
    const uint32_t y2 = uint32_t(std::max(0, b.y + b.height - 1)) & 0x3FF;
    uint8_t* e = pci + kHliButtons + kHliButtonBytes * i;
    // Two 10-bit coordinates are packed across three bytes below the group bits: 112 (0x070) and
    // 167 (0x0A7) become 47 00 A7.
    e[0] = uint8_t(0x40 | x >> 4);  // colour group 1
    e[1] = uint8_t((x & 0xF) << 4 | x2 >> 8);
    e[2] = uint8_t(x2);
    e[3] = uint8_t(y >> 4);  // no auto action
    e[4] = uint8_t((y & 0xF) << 4 | y2 >> 8);
    e[5] = uint8_t(y2);
    e[6] = b.up;
    e[7] = b.down;
    e[8] = b.left;
    e[9] = b.right;
    memcpy(e + 10, b.command.bytes, 8);
  }
}

// Draws the overlay and adds the menu's commands. `startY` and `endY` are only widened, so the
// caller must set them beforehand. Commands are appended, so a second call on the same menu would
// add them again. A false return comes before anything is changed.
bool PrepareDvdMenuHighlight(LDvdMenu& menu, int32_t frameHeight, int32_t layoutWidth, int32_t* startY,
                             int32_t* endY, std::vector<uint8_t>* overlay) {
  if (menu.buttons.empty() || frameHeight <= 0 || layoutWidth <= 0) return false;
  overlay->assign(size_t(720) * size_t(frameHeight), L_DVD_OVERLAY_OUTSIDE);
  for (size_t i = 0; i < menu.buttons.size(); ++i) {
    const LDvdButton& b = menu.buttons[i];
    const int32_t x = HliToFrameX(b.x, layoutWidth), w = HliToFrameX(b.width, layoutWidth);
    HliFillRect(*overlay, 720, frameHeight, x, b.y, w, b.height, L_DVD_OVERLAY_BORDER);
    // The smaller rectangle leaves a border two pixels wide; a button no more than four pixels
    // wide or high stays all border.
    HliFillRect(*overlay, 720, frameHeight, x + 2, b.y + 2, w - 4, b.height - 4, L_DVD_OVERLAY_INTERIOR);
    // Button numbers count from 1, so index 0 is loaded as 1, and the register is set before the
    // command that reads it.
    if (b.isDefault) {
      menu.commands.pre.push_back(DvdSetButtonRegister(uint16_t(i + 1)));
      menu.commands.pre.push_back(DvdSetHighlightFromRegister());
    }
    *startY = std::min(*startY, b.y);
    *endY = std::max(*endY, b.y + b.height);
  }
  menu.commands.post.push_back(DvdLinkFirstProgram());
  return true;
}
