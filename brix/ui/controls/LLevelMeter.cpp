/*
 * Sets up a level meter's starting scale, from -48 to 12 with ticks every 3, and releases its pen
 * and font at the end.
 */
#include "ui/controls/LLevelMeter.h"

#include "gen/LNumbers.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LGdiFont.h"

#include <new>

LLevelMeter::LLevelMeter()
    : lowestLevel(ToLevelByte(-48)),
      highestLevel(ToLevelByte(12)),
      tickStep(ToLevelByte(3)),
      markLevel(ToLevelByte(-6)),
      pen(new (std::nothrow) LPen(1, 0xA0A0A0)),
      font(MakeClearTypeFont(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)))) {
  levels[0] = -127;
}

LLevelMeter::~LLevelMeter() {
  delete pen;
  if (font) DeleteObject(font);
}
